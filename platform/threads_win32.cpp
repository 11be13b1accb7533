// The thread primitives on Win32, as Windows XP has them: critical sections, manual-reset events and CreateThread.
// The C++ runtime's own threads, mutexes and condition variables are not used: the program is built with the win32
// thread model, whose runtime has none that load on XP.
#include <windows.h>

#include "platform/threads.h"

namespace plat {

struct Lock::Impl {
    CRITICAL_SECTION section;
};

Lock::Lock() : impl_(new Impl) { ::InitializeCriticalSection(&impl_->section); }
Lock::~Lock() {
    ::DeleteCriticalSection(&impl_->section);
    delete impl_;
}
void Lock::Enter() { ::EnterCriticalSection(&impl_->section); }
void Lock::Leave() { ::LeaveCriticalSection(&impl_->section); }

struct Event::Impl {
    HANDLE event;
};

// A system without a handle to spare leaves the event null: every wait then returns at once, as if raised, and
// the questions turn into plain calls on the worker that are polled for.
Event::Event() : impl_(new Impl{::CreateEventW(nullptr, TRUE, FALSE, nullptr)}) {}
Event::~Event() {
    if (impl_->event != nullptr) ::CloseHandle(impl_->event);
    delete impl_;
}
void Event::Raise() {
    if (impl_->event != nullptr) ::SetEvent(impl_->event);
}
void Event::Reset() {
    if (impl_->event != nullptr) ::ResetEvent(impl_->event);
}
bool Event::Wait(std::chrono::milliseconds limit) {
    if (impl_->event == nullptr) {
        ::Sleep(static_cast<DWORD>(limit.count() > 1 ? 1 : limit.count()));
        return false;
    }
    return ::WaitForSingleObject(impl_->event, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
}
void Event::WaitForever() {
    if (impl_->event == nullptr) {
        ::Sleep(1);
        return;
    }
    ::WaitForSingleObject(impl_->event, INFINITE);
}

// The C runtime's steady clock is its time of day here, which the user may set back.
uint32_t TickNow() { return ::GetTickCount(); }

namespace {
struct Start {
    void (*body)(void*);
    void* arg;
};

DWORD WINAPI RunThread(void* param) {
    const Start start = *static_cast<Start*>(param);
    delete static_cast<Start*>(param);
    start.body(start.arg);
    return 0;
}
}  // namespace

bool StartThread(void (*body)(void*), void* arg) {
    // CreateThread serves: the C runtime is the system's msvcrt.dll, which sets up its per-thread data for any
    // thread. A smaller stack than the default megabyte, reserved rather than committed: it runs one call at a time.
    auto* start = new Start{body, arg};
    HANDLE thread = ::CreateThread(nullptr, 256 * 1024, &RunThread, start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        delete start;
        return false;
    }
    ::CloseHandle(thread);
    return true;
}

}  // namespace plat
