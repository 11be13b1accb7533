// The thread primitives on POSIX: the standard library's, and a signal mask for the threads.
#include <signal.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/threads.h"

namespace plat {

struct Lock::Impl {
    std::mutex mutex;
};

Lock::Lock() : impl_(new Impl) {}
Lock::~Lock() { delete impl_; }
void Lock::Enter() { impl_->mutex.lock(); }
void Lock::Leave() { impl_->mutex.unlock(); }

struct Event::Impl {
    std::mutex mutex;
    std::condition_variable changed;
    bool raised = false;
};

Event::Event() : impl_(new Impl) {}
Event::~Event() { delete impl_; }

void Event::Raise() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->raised = true;
    impl_->changed.notify_all();
}

void Event::Reset() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->raised = false;
}

bool Event::Wait(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    return impl_->changed.wait_for(lock, limit, [this] { return impl_->raised; });
}

void Event::WaitForever() {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    impl_->changed.wait(lock, [this] { return impl_->raised; });
}

uint32_t TickNow() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SleepBriefly() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

bool StartThread(void (*body)(void*), void* arg) {
    // The thread takes no signal: a signal meant for the program (a logout, Ctrl+C) is handled by the window's
    // thread, and one stuck in a system call on a drive is not the place to run it. It inherits the mask.
    sigset_t all, saved;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &saved);
    bool started = true;
    try {
        std::thread(body, arg).detach();
    } catch (const std::system_error&) {
        started = false;
    }
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return started;
}

}  // namespace plat
