// Bounded questions to a drive on every system: a worker thread per drive that runs its calls in order, the wait
// for an answer with the window's events, the drives whose question is still out, and each drive's answer times.
#include "platform/drive_questions.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <map>

#include "platform/message_pump.h"
#include "platform/threads.h"

namespace plat {
namespace {

using std::chrono::milliseconds;

// An answer within this time needs no event pass: a local disk answers in microseconds (a busy one in a few
// milliseconds), and a report or a chunk should not run the window's handlers in the middle of it for nothing.
constexpr std::chrono::milliseconds kQuietWait{20};
// How often the window's events are handled while a slow drive is waited for.
constexpr std::chrono::milliseconds kPumpInterval{10};
// How much longer a wait goes on once a handler in its event pass asked that the work end (STOP, the window closed):
// this, and three times the quickest of the drive's last answers for each question still to be answered before the
// one waited for. A chunk on a healthy drive, even a slow share, is written by then; a drive that has stopped
// answering is given up on, whatever its bound.
constexpr std::chrono::milliseconds kStopGrace{500};
// How many of a drive's last answers its bound follows: a bound learned from one slow answer (a share that stalled
// and came back) is the base bound again once the drive has answered this many times in time.
constexpr std::size_t kAnswersRemembered = 4;

// A thread that runs one drive's calls in order, and its queue.
struct Worker {
    Lock lock;
    Event work;  // raised while jobs wait
    // Under lock.
    std::deque<std::function<void()>> jobs;
    bool retired = false;  // ends once its queue is empty; it frees itself then
};

// One drive's worker and what it and the window's thread share. Never freed: a worker stuck in a call on a dead
// share may outlive everything else, even the end of main().
struct Drive {
    Lock lock;
    Event answered;  // raised whenever a question returns
    // Under lock.
    uint64_t sent = 0;        // questions sent so far; each one's ticket is its number
    uint64_t returned = 0;    // questions returned so far, in the order they were sent
    uint64_t givenUp = 0;     // the drive refuses questions until this many have returned
    std::array<milliseconds, kAnswersRemembered> recent{};  // how long the last questions took
    std::size_t answers = 0;                                  // how many answers that has seen
    milliseconds Slowest() const { return *std::max_element(recent.begin(), recent.end()); }
    milliseconds Quickest() const {
        return *std::min_element(recent.begin(), recent.begin() + std::min(answers, kAnswersRemembered));
    }
    // The window's thread alone.
    Worker* worker = nullptr;
    bool noThread = false;
};

void Work(void* arg) {
    Worker* w = static_cast<Worker*>(arg);
    for (;;) {
        w->work.WaitForever();
        std::function<void()> job;
        {
            Locked locked(w->lock);
            if (w->jobs.empty()) {
                if (w->retired) break;
                w->work.Reset();
                continue;
            }
            job = std::move(w->jobs.front());
            w->jobs.pop_front();
        }
        try {
            job();
        } catch (...) {
            // Nothing of a question may end its drive's worker; the question itself has said what failed.
        }
    }
    delete w;
}

std::map<std::string, Drive*>& Drives() {
    // Touched by the window's thread alone.
    static auto* drives = new std::map<std::string, Drive*>;
    return *drives;
}

Drive& DriveNamed(const std::string& name) {
    Drive*& d = Drives()[name];
    if (d == nullptr) d = new Drive;
    return *d;
}

// False when there is no thread to be had (a process limit): the caller then asks directly, without the bound,
// rather than not at all.
bool HasWorker(Drive& d) {
    if (d.worker == nullptr && !d.noThread) {
        auto* w = new Worker;
        if (StartThread(&Work, w)) {
            d.worker = w;
        } else {
            delete w;
            d.noThread = true;
        }
    }
    return d.worker != nullptr;
}

void Post(Worker& w, std::function<void()> job) {
    // Raised under the lock that the worker resets it under, so that no job is left waiting unseen.
    Locked locked(w.lock);
    w.jobs.push_back(std::move(job));
    w.work.Raise();
}

// The window's thread alone.
milliseconds& BaseBound() {
    static milliseconds base = kDriveAnswerLimit;
    return base;
}

std::chrono::milliseconds BoundFor(milliseconds seen) {
    const milliseconds base = BaseBound();
    // Half again what it took, and a quarter second: a drive that took 3 s once takes a little more another time.
    const std::chrono::milliseconds withMargin = seen + seen / 2 + std::chrono::milliseconds(250);
    if (seen <= std::chrono::milliseconds(0)) return base;
    return std::clamp(withMargin, base, std::max(base, kDriveAnswerCeiling));
}

// How much longer a wait for `ticket` goes on once a stop is asked for (kStopGrace).
milliseconds StopGrace(Drive& d, DriveTicket ticket) {
    Locked locked(d.lock);
    const uint64_t ahead = ticket.number > d.returned ? ticket.number - d.returned : 0;
    const milliseconds quickest = d.answers > 0 ? d.Quickest() : milliseconds(0);
    return kStopGrace + 3 * quickest * static_cast<int64_t>(ahead);
}

}  // namespace

bool DriveStillAsked(const std::string& drive) {
    Drive& d = DriveNamed(drive);
    Locked locked(d.lock);
    return d.returned < d.sent;
}

std::chrono::milliseconds DriveAnswerBound(const std::string& drive) {
    Drive& d = DriveNamed(drive);
    Locked locked(d.lock);
    return BoundFor(d.Slowest());
}

void LeaveWithDrive(const std::string& drive, std::function<void()> job) {
    Drive& d = DriveNamed(drive);
    if (!HasWorker(d)) {
        job();
        return;
    }
    Post(*d.worker, std::move(job));
}

void SetBaseDriveBound(std::chrono::milliseconds base) { BaseBound() = std::max(base, milliseconds(1)); }

void StartDriveWorkersAfresh() {
    for (auto& [name, d] : Drives()) {
        if (d->worker == nullptr) continue;
        {
            Locked locked(d->worker->lock);
            d->worker->retired = true;
            d->worker->work.Raise();
        }
        d->worker = nullptr;
    }
}

std::optional<DriveTicket> SendToDrive(const std::string& drive, std::function<void()> question, bool measured) {
    Drive& d = DriveNamed(drive);
    if (!HasWorker(d)) {
        question();
        return DriveTicket{0};
    }
    uint64_t mine = 0;
    {
        Locked locked(d.lock);
        // Another wait on a drive that has not answered a question given up on would only stack up seconds. A
        // handler run inside a wait's event pass (a report during a fill) asks after the questions out, and its wait
        // ends once they and its own have returned, or its bound is over.
        if (d.returned < d.givenUp) return std::nullopt;
        mine = ++d.sent;
    }
    Post(*d.worker, [&d, measured, question = std::move(question)] {
        const uint32_t start = TickNow();
        try {
            question();
        } catch (...) {
        }
        const milliseconds took(static_cast<uint32_t>(TickNow() - start));
        Locked locked(d.lock);
        // A late answer counts as well: the drive is slow, not gone, and is waited for longer for a while.
        if (measured) d.recent[d.answers++ % kAnswersRemembered] = took;
        ++d.returned;
        d.answered.Raise();
    });
    return DriveTicket{mine};
}

bool AwaitDrive(const std::string& drive, DriveTicket ticket, std::chrono::milliseconds atLeast,
                std::chrono::milliseconds atMost) {
    Drive& d = DriveNamed(drive);
    if (ticket.number == 0) return true;  // asked directly, without a thread
    std::chrono::milliseconds bound{};
    // Read under the lock each time; the event is lowered only while the answer is still to come, so that no
    // answer raises it unseen.
    auto back = [&] {
        Locked locked(d.lock);
        if (d.returned >= ticket.number) return true;
        d.answered.Reset();
        return false;
    };
    {
        Locked locked(d.lock);
        bound = std::min(std::max(BoundFor(d.Slowest()), atLeast), std::max(atMost, milliseconds(0)));
    }
    // Once a stop is asked for, the drive gets only a moment more than it lately takes, from then or from the start
    // of a wait begun after it; a wait with a long bound of its own (a whole file's flush) keeps it.
    const bool stops = atLeast <= milliseconds(0);
    bool stopSeen = stops && StopWanted();
    if (stopSeen) bound = std::min(bound, StopGrace(d, ticket));
    auto done = [&](bool answered) {
        Locked locked(d.lock);
        // Given up on: every question out now has to return before the drive is asked again.
        if (!answered) d.givenUp = std::max(d.givenUp, d.sent);
        return answered;
    };
    const uint32_t start = TickNow();
    auto left = [&] { return bound - milliseconds(static_cast<uint32_t>(TickNow() - start)); };
    try {
        // The event is raised by every answer, one sent before this question's among them.
        while (!back() && milliseconds(static_cast<uint32_t>(TickNow() - start)) < kQuietWait)
            d.answered.Wait(kQuietWait - milliseconds(static_cast<uint32_t>(TickNow() - start)));
        for (;;) {
            if (back()) return done(true);
            if (left() <= milliseconds(0)) return done(false);
            // The one event pass inside a question. A handler that throws leaves the question out, given up on, as
            // if its time had run out; the drive refuses further questions until it has returned.
            PumpMessages();
            if (stops && !stopSeen && StopWanted()) {
                stopSeen = true;
                bound = std::min(bound, milliseconds(static_cast<uint32_t>(TickNow() - start)) + StopGrace(d, ticket));
            }
            d.answered.Wait(std::clamp(left(), milliseconds(0), kPumpInterval));
        }
    } catch (...) {
        done(false);
        throw;
    }
}

bool AskDrive(const std::string& drive, std::function<void()> question, std::chrono::milliseconds atLeast) {
    // A call given a longer bound of its own (a whole file's flush) says nothing of how long the drive takes to answer.
    const std::optional<DriveTicket> ticket = SendToDrive(drive, std::move(question), atLeast <= milliseconds(0));
    return ticket && AwaitDrive(drive, *ticket, atLeast);
}

}  // namespace plat
