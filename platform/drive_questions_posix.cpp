// Bounded questions to a drive: a thread per question, a wait with the window's events, and the drives whose
// last question is still out.
#include "platform/drive_questions_posix.h"

#include <signal.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/message_pump.h"

namespace plat {
namespace {

// What the asking thread and the question's thread share; it outlives whichever of them ends first.
struct Question {
    std::mutex mutex;
    std::condition_variable done;
    bool answered = false;
    bool givenUp = false;
};

struct QuestionState {
    // Drives whose question was given up on, until it returns. Touched by the window's thread alone.
    std::map<std::string, std::shared_ptr<Question>> unanswered;
};

QuestionState& State() {
    static QuestionState state;
    return state;
}

// An answer within this time needs no event pass: a local disk answers in microseconds (a busy one in a few
// milliseconds), and a report should not run the window's handlers in the middle of it for nothing.
constexpr std::chrono::milliseconds kQuietWait{20};
// How often the window's events are handled while a slow drive is waited for.
constexpr std::chrono::milliseconds kPumpInterval{10};

std::thread StartQuestion(const std::shared_ptr<Question>& q, std::function<void()> question,
                          std::function<void()> late) {
    // The question's thread takes no signal: a signal meant for the program (a logout, Ctrl+C) is handled by
    // the window's thread, and one stuck in a system call is not the place to run it.
    sigset_t all, saved;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &saved);
    struct Restore {
        sigset_t* mask;
        ~Restore() { ::pthread_sigmask(SIG_SETMASK, mask, nullptr); }
    } restore{&saved};
    return std::thread([q, question = std::move(question), late = std::move(late)] {
        question();
        bool givenUp = false;
        {
            std::lock_guard<std::mutex> lock(q->mutex);
            q->answered = true;
            givenUp = q->givenUp;
            q->done.notify_all();
        }
        if (givenUp && late) late();
    });
}

}  // namespace

bool DriveStillAsked(const std::string& drive) {
    auto& unanswered = State().unanswered;
    const auto it = unanswered.find(drive);
    if (it == unanswered.end()) return false;
    {
        std::lock_guard<std::mutex> lock(it->second->mutex);
        if (!it->second->answered) return true;
    }
    unanswered.erase(it);
    return false;
}

bool AskDrive(const std::string& drive, std::function<void()> question, std::function<void()> late) {
    // Another wait on a drive that has not answered the last one would only stack up threads and seconds.
    if (DriveStillAsked(drive)) return false;
    auto q = std::make_shared<Question>();
    std::thread worker;
    try {
        worker = StartQuestion(q, question, std::move(late));
    } catch (const std::system_error&) {
        // No thread to be had (a process limit): asked directly, without the bound, rather than not at all.
        question();
        return true;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + kDriveAnswerLimit;
    Clock::time_point until = start + kQuietWait;
    bool answered = false;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(q->mutex);
            answered = q->done.wait_until(lock, until < deadline ? until : deadline, [&] { return q->answered; });
        }
        const Clock::time_point now = Clock::now();
        if (answered || now >= deadline) break;
        PumpMessages();
        until = Clock::now() + kPumpInterval;
    }
    {
        // It may have answered between the last look and now.
        std::lock_guard<std::mutex> lock(q->mutex);
        answered = q->answered;
        q->givenUp = !answered;
    }
    if (answered) {
        worker.join();
        return true;
    }
    worker.detach();
    State().unanswered[drive] = std::move(q);
    return false;
}

}  // namespace plat
