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

// The event's state is kept in the process, and the system's event is touched only while a wait may be blocked in
// it: under Wine every call on an event is a round trip to its server, and a fill raises and lowers two events per
// chunk. The interlocked calls are full barriers, so that a raise either sees a wait that is about to block or that
// wait sees the raise.
struct Event::Impl {
    HANDLE event;
    volatile LONG raised = 0;    // the state the event's users see
    volatile LONG sleepers = 0;  // waits that may be blocked in the system's wait
    volatile LONG set = 0;       // the system's event is set
};

namespace {
LONG Read(volatile LONG& value) { return ::InterlockedCompareExchange(&value, 0, 0); }
}  // namespace

// A system without a handle to spare leaves the event null: every wait then returns at once, as if raised, and
// the questions turn into plain calls on the worker that are polled for.
Event::Event() : impl_(new Impl{::CreateEventW(nullptr, TRUE, FALSE, nullptr)}) {}
Event::~Event() {
    if (impl_->event != nullptr) ::CloseHandle(impl_->event);
    delete impl_;
}
void Event::Raise() {
    ::InterlockedExchange(&impl_->raised, 1);
    if (impl_->event != nullptr && Read(impl_->sleepers) > 0 && ::InterlockedExchange(&impl_->set, 1) == 0)
        ::SetEvent(impl_->event);
}
void Event::Reset() {
    ::InterlockedExchange(&impl_->raised, 0);
    if (impl_->event != nullptr && ::InterlockedExchange(&impl_->set, 0) == 1) ::ResetEvent(impl_->event);
}
bool Event::Wait(std::chrono::milliseconds limit) {
    if (Read(impl_->raised) != 0) return true;
    if (impl_->event == nullptr) {
        ::Sleep(static_cast<DWORD>(limit.count() > 1 ? 1 : limit.count()));
        return Read(impl_->raised) != 0;
    }
    ::InterlockedIncrement(&impl_->sleepers);
    const DWORD start = ::GetTickCount();
    const DWORD total = static_cast<DWORD>(limit.count());
    bool raised = Read(impl_->raised) != 0;
    for (;;) {
        if (raised) break;
        const DWORD passed = ::GetTickCount() - start;
        if (passed >= total && total != INFINITE) break;
        // Woken by a raise that a reset took back since: the system's event is lowered at once, and waited for anew.
        ::WaitForSingleObject(impl_->event, total == INFINITE ? INFINITE : total - passed);
        raised = Read(impl_->raised) != 0;
        if (!raised && total != INFINITE && ::GetTickCount() - start >= total) break;
        if (!raised) ::Sleep(0);
    }
    ::InterlockedDecrement(&impl_->sleepers);
    return raised;
}
void Event::WaitForever() { Wait(std::chrono::milliseconds(INFINITE)); }

// The C runtime's steady clock is its time of day here, which the user may set back.
uint32_t TickNow() { return ::GetTickCount(); }

void SleepBriefly() { ::Sleep(1); }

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
