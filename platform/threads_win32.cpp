// The thread primitives on Win32, as Windows XP has them: critical sections, manual-reset events and CreateThread,
// with waits on a word of memory where the system has them (threads_win32.h). The C++ runtime's own threads, mutexes
// and condition variables are not used: the program is built with the win32 thread model, whose runtime has none
// that load on XP.
#include <windows.h>

#include "platform/threads.h"
#include "platform/threads_win32.h"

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

AddressWaitCalls& AddressWaits() {
    static AddressWaitCalls calls = [] {
        AddressWaitCalls found;
        // Kernel32 passes its calls on to KernelBase from Windows 7 on, so KernelBase is loaded wherever it exists.
        HMODULE base = ::GetModuleHandleW(L"kernelbase.dll");
        if (base == nullptr) return found;
        FARPROC wait = ::GetProcAddress(base, "WaitOnAddress");
        FARPROC wake = ::GetProcAddress(base, "WakeByAddressAll");
        if (wait == nullptr || wake == nullptr) return found;
        found.waitOnAddress = reinterpret_cast<decltype(found.waitOnAddress)>(reinterpret_cast<void*>(wait));
        found.wakeByAddressAll = reinterpret_cast<decltype(found.wakeByAddressAll)>(reinterpret_cast<void*>(wake));
        return found;
    }();
    return calls;
}

// The event's state is kept in the process. A wait that finds it lowered sleeps on that word where the system can
// (no system call at all for a raise or reset with nobody waiting, and under Wine no round trip to its server for
// any of them); elsewhere the system's event is touched only while a wait may be blocked in it. The interlocked calls
// are full barriers, so that a raise either sees a wait that is about to block or that wait sees the raise.
struct Event::Impl {
    AddressWaitCalls address;  // both null: the system's event
    HANDLE event = nullptr;
    volatile LONG raised = 0;    // the state the event's users see
    volatile LONG sleepers = 0;  // waits that may be blocked in the system's wait
    volatile LONG set = 0;       // the system's event is set
};

namespace {
LONG Read(volatile LONG& value) { return ::InterlockedCompareExchange(&value, 0, 0); }

bool OnAddress(const AddressWaitCalls& calls) {
    return calls.waitOnAddress != nullptr && calls.wakeByAddressAll != nullptr;
}
}  // namespace

// A system without a handle to spare leaves the event null: every wait then returns at once, as if raised, and
// the questions turn into plain calls on the worker that are polled for.
Event::Event() : impl_(new Impl{AddressWaits()}) {
    if (!OnAddress(impl_->address)) impl_->event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}
Event::~Event() {
    if (impl_->event != nullptr) ::CloseHandle(impl_->event);
    delete impl_;
}
void Event::Raise() {
    ::InterlockedExchange(&impl_->raised, 1);
    if (Read(impl_->sleepers) == 0) return;
    if (OnAddress(impl_->address)) {
        impl_->address.wakeByAddressAll(const_cast<LONG*>(&impl_->raised));
    } else if (impl_->event != nullptr && ::InterlockedExchange(&impl_->set, 1) == 0) {
        ::SetEvent(impl_->event);
    }
}
void Event::Reset() {
    ::InterlockedExchange(&impl_->raised, 0);
    if (impl_->event != nullptr && ::InterlockedExchange(&impl_->set, 0) == 1) ::ResetEvent(impl_->event);
}
bool Event::Wait(std::chrono::milliseconds limit) {
    if (Read(impl_->raised) != 0) return true;
    const bool onAddress = OnAddress(impl_->address);
    if (!onAddress && impl_->event == nullptr) {
        ::Sleep(static_cast<DWORD>(limit.count() > 1 ? 1 : limit.count()));
        return Read(impl_->raised) != 0;
    }
    ::InterlockedIncrement(&impl_->sleepers);
    const DWORD start = ::GetTickCount();
    const DWORD total = static_cast<DWORD>(limit.count());
    bool raised = Read(impl_->raised) != 0;
    while (onAddress && !raised) {
        const DWORD passed = ::GetTickCount() - start;
        if (passed >= total && total != INFINITE) break;
        // Sleeps only while the word still says lowered; wakes at a raise, at the limit, or for no reason at all.
        LONG lowered = 0;
        impl_->address.waitOnAddress(&impl_->raised, &lowered, sizeof lowered,
                                     total == INFINITE ? INFINITE : total - passed);
        raised = Read(impl_->raised) != 0;
    }
    while (!onAddress && !raised) {
        const DWORD passed = ::GetTickCount() - start;
        if (passed >= total && total != INFINITE) break;
        // Woken by a raise that a reset took back since: the system's event is lowered at once, and waited for anew.
        ::WaitForSingleObject(impl_->event, total == INFINITE ? INFINITE : total - passed);
        raised = Read(impl_->raised) != 0;
        if (raised || (total != INFINITE && ::GetTickCount() - start >= total)) break;
        ::Sleep(0);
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
