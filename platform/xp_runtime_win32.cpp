// What the C++ runtime of GCC 13 and later (win32 thread model) takes from Windows Vista on, given here on what
// Windows XP has, so that it does not keep the program from loading on XP. This file is linked into every program
// as an object, so the runtime's own versions are never pulled in where they are whole functions.
//
// The guards of function-local statics (the C++ ABI's __cxa_guard_* functions): the runtime's wait on a condition
// variable. A static's first initialisation is rare and short: one spin lock serves them all, and it is never held
// while a static is being initialised, so that one initialisation may start another; a thread that finds a static
// being initialised by another thread waits until that one is done.
//
// GetThreadId: the runtime's threading support (one object, which its exception allocator needs for its mutex)
// imports it to compare two threads. Here the import's entry points to a function that calls kernel32's where
// there is one and otherwise asks ntdll, as XP's own.
#include <windows.h>

#include <exception>

namespace {

// A guard is 64 bits: byte 0 is set once the static is initialised (the compiler reads it before calling here),
// byte 1 while a thread initialises it, and bytes 4 to 7 hold that thread's id.
struct Guard {
    volatile unsigned char done;
    volatile unsigned char busy;
    unsigned char unused[2];
    volatile DWORD owner;
};
static_assert(sizeof(Guard) == 8);

volatile LONG guardLock = 0;

void Lock() {
    while (InterlockedCompareExchange(&guardLock, 1, 0) != 0) Sleep(0);
}

void Unlock() { InterlockedExchange(&guardLock, 0); }

// ntdll's answer to ThreadBasicInformation (0), the part up to the thread's id.
struct ThreadBasicInformation {
    LONG exitStatus;
    void* tebBaseAddress;
    HANDLE processId;
    HANDLE threadId;
    ULONG_PTR affinityMask;
    LONG priority;
    LONG basePriority;
};

// A function looked up by name in a module that every process has loaded; null where that module lacks it.
template <typename Fn>
Fn Lookup(const wchar_t* module, const char* name) {
    HMODULE handle = ::GetModuleHandleW(module);
    FARPROC proc = handle != nullptr ? ::GetProcAddress(handle, name) : nullptr;
    // FARPROC's declared signature is unrelated to the real one: the cast goes through void.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

DWORD WINAPI ThreadIdOf(HANDLE thread) {
    using GetThreadIdFn = DWORD(WINAPI*)(HANDLE);
    using QueryFn = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    if (auto getThreadId = Lookup<GetThreadIdFn>(L"kernel32.dll", "GetThreadId")) return getThreadId(thread);
    ThreadBasicInformation info{};
    auto query = Lookup<QueryFn>(L"ntdll.dll", "NtQueryInformationThread");
    if (query == nullptr || query(thread, 0, &info, sizeof info, nullptr) < 0) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(info.threadId));
}

}  // namespace

extern "C" {

// 1: the caller initialises the static and then calls __cxa_guard_release (or __cxa_guard_abort when that throws);
// 0: the static is initialised already.
int __cxa_guard_acquire(long long* guard) {
    Guard* g = reinterpret_cast<Guard*>(guard);
    for (;;) {
        Lock();
        if (g->done != 0) {
            Unlock();
            return 0;
        }
        if (g->busy == 0) {
            g->busy = 1;
            g->owner = GetCurrentThreadId();
            Unlock();
            return 1;
        }
        const bool recursive = g->owner == GetCurrentThreadId();
        Unlock();
        // A static whose initialisation needs itself would wait for ever.
        if (recursive) std::terminate();
        Sleep(1);
    }
}

void __cxa_guard_release(long long* guard) {
    Guard* g = reinterpret_cast<Guard*>(guard);
    Lock();
    g->done = 1;
    g->busy = 0;
    Unlock();
}

void __cxa_guard_abort(long long* guard) {
    Guard* g = reinterpret_cast<Guard*>(guard);
    Lock();
    g->busy = 0;
    Unlock();
}

// The import entry that the runtime's threading support calls through, so that the linker takes this one and
// imports no GetThreadId.
extern DWORD(WINAPI* const getThreadIdImport)(HANDLE) __asm__("__imp__GetThreadId@4");
DWORD(WINAPI* const getThreadIdImport)(HANDLE) = ThreadIdOf;
}
