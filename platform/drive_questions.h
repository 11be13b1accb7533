// Questions to a drive that may never answer (a network share whose server is gone, a FUSE mount whose process
// hangs): each is asked on the drive's own worker thread and waited for a bounded time, the window's events
// running meanwhile. The one place where the window's thread waits for a drive, on every system.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace plat {

// How long a question to a drive may take before the action that asked it gives up on the drive, for a drive
// that has never been seen to need longer.
inline constexpr std::chrono::milliseconds kDriveAnswerLimit{2000};
// The longest a drive that has been seen to answer slowly (a distant share, a disk spinning up) is waited for.
inline constexpr std::chrono::milliseconds kDriveAnswerCeiling{30000};

// Runs `question` (system calls on one drive's files) on the drive's worker thread and waits for it to return, at
// most DriveAnswerBound(drive), with the window's event pass running after the first 20 milliseconds. True once
// it has returned. False when it did not return in time: it is left to finish on its own, and every later
// question to the same drive fails at once, without touching the drive, until it has. Questions are answered in the
// order they were sent: one sent ahead and not waited for yet, or one a caller further up waits for (a handler run
// inside that wait's event pass asks too), is answered first, then this one. Once a
// handler asks that the work end (StopWanted, message_pump.h: STOP, the window closed), the drive is given half a
// second more than it has lately taken at its quickest, whatever its bound, in the wait under way and in every wait
// begun after it; a wait given a long bound of its own (`atLeast`) keeps that. `drive`
// names the drive (its mount point or root). An exception from the event pass gives the question up and goes on to the
// caller. Nothing that a handler run in the event pass may change (the drive map, a file's state) may be held by
// reference across this call: look it up again afterwards. `atLeast` raises the bound for a call that may take
// long on a healthy drive (the one flush of a whole file's cache).
bool AskDrive(const std::string& drive, std::function<void()> question,
              std::chrono::milliseconds atLeast = std::chrono::milliseconds(0));

// A question sent to a drive and not waited for yet.
struct DriveTicket {
    uint64_t number;  // 0: there was no thread, and the question was asked at once
};

// AskDrive in two steps, for a caller that keeps the drive busy while it does something else (the next chunk of a
// fill sent while the window's events are handled): `question` goes to the drive's thread, after every question sent
// before it; nullopt, without sending, where AskDrive would fail at once. The question counts towards how long the
// drive takes to answer if `measured`.
std::optional<DriveTicket> SendToDrive(const std::string& drive, std::function<void()> question, bool measured = true);
// Waits for a sent question as AskDrive does, from now on: true once it has returned, false when it did not in time
// (every question out to the drive is then given up on) or at once when it was; an exception from the event pass
// gives it up and goes on to the caller. Each ticket is waited for once. `atMost` caps the bound, for a caller that
// waits for several drives within one time of its own (the drive list).
bool AwaitDrive(const std::string& drive, DriveTicket ticket,
                std::chrono::milliseconds atLeast = std::chrono::milliseconds(0),
                std::chrono::milliseconds atMost = std::chrono::milliseconds::max());

// Runs `job` on the drive's worker thread once it is done with what it has now (a question given up on, which
// may be never), without waiting for it: how what a late question opened gets closed.
void LeaveWithDrive(const std::string& drive, std::function<void()> job);

// The same for a question with an answer: nullopt when the drive did not answer in time. An answer that comes
// too late is handed to `discard`, if given, on the drive's thread.
template <class Answer>
std::optional<Answer> AskDriveFor(const std::string& drive, std::function<Answer()> question,
                                  std::function<void(Answer&)> discard = {}) {
    // Owned jointly with the question: a question left behind writes its late answer here, not into a caller
    // that has moved on.
    auto answer = std::make_shared<std::optional<Answer>>();
    auto leaveLate = [&] {
        if (discard)
            LeaveWithDrive(drive, [answer, discard = std::move(discard)] {
                if (*answer) discard(**answer);
            });
    };
    bool answered = false;
    try {
        answered = AskDrive(drive, [answer, question = std::move(question)] { *answer = question(); });
    } catch (...) {
        leaveLate();
        throw;
    }
    if (!answered) {
        leaveLate();
        return std::nullopt;
    }
    return std::move(*answer);
}

// Runs `call` as AskDrive does; true when it returned in time and said so. When it did not return in time, or the
// wait's event pass threw (which goes on to the caller), `giveUp` runs first.
inline bool AskDriveWhether(const std::string& drive, std::function<bool()> call, const std::function<void()>& giveUp,
                            std::chrono::milliseconds atLeast = std::chrono::milliseconds(0)) {
    // Shared with the call: one given up on may answer long after this has returned.
    auto ok = std::make_shared<bool>(false);
    bool answered = false;
    try {
        answered = AskDrive(
            drive, [ok, call = std::move(call)] { *ok = call(); }, atLeast);
    } catch (...) {
        giveUp();
        throw;
    }
    if (!answered) giveUp();
    return answered && *ok;
}

// Whether a question to the drive is still out.
bool DriveStillAsked(const std::string& drive);

// How long the next question to the drive is waited for: the base bound (kDriveAnswerLimit unless set below), or,
// for a drive seen to take longer in one of its last few answers, a margin above the longest of those, at most
// kDriveAnswerCeiling.
std::chrono::milliseconds DriveAnswerBound(const std::string& drive);

// Sets the base bound for every drive, for a run that is told how long to wait (the check's -t); the window keeps
// kDriveAnswerLimit. A base above kDriveAnswerCeiling is the ceiling as well.
void SetBaseDriveBound(std::chrono::milliseconds base);

// Lets each drive's worker end once it is done and starts new ones at the next question. For tests that move the
// process into a mount namespace of its own: a thread started before stays in the namespace it was started in.
void StartDriveWorkersAfresh();

}  // namespace plat
