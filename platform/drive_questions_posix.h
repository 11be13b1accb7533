// Questions to a drive that may never answer (a network share whose server is gone, a FUSE mount whose
// process hangs): each is asked on a thread of its own and waited for a bounded time, the window's events
// running meanwhile.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace plat {

// How long one question to a drive may take before the action that asked it gives up on the drive.
inline constexpr std::chrono::milliseconds kDriveAnswerLimit{2000};

// Runs `question` (system calls on one drive's files) on a thread of its own and waits for it to return, at
// most kDriveAnswerLimit, with the message pump running after the first 20 milliseconds. True once it has
// returned. False when it did not return in time: it is left to finish on its own, and every later question
// to the same drive fails at once, without touching the drive, until it has. `drive` names the drive: its
// mount point, or the path itself for a path outside every drive. `late`, if given, runs on the question's
// thread after a question given up on has returned after all (to close what it opened).
bool AskDrive(const std::string& drive, std::function<void()> question, std::function<void()> late = {});

// The same for a question with an answer: nullopt when the drive did not answer in time. An answer that comes
// too late is handed to `discard`, if given.
template <class Answer>
std::optional<Answer> AskDriveFor(const std::string& drive, std::function<Answer()> question,
                                  std::function<void(Answer&)> discard = {}) {
    // Owned jointly with the question: a question left behind writes its late answer here, not into a caller
    // that has moved on.
    auto answer = std::make_shared<std::optional<Answer>>();
    std::function<void()> late;
    if (discard) late = [answer, discard = std::move(discard)] {
        if (*answer) discard(**answer);
    };
    if (!AskDrive(drive, [answer, question = std::move(question)] { *answer = question(); }, std::move(late)))
        return std::nullopt;
    return std::move(*answer);
}

// Whether a question to the drive is still unanswered from an earlier action.
bool DriveStillAsked(const std::string& drive);

}  // namespace plat
