// Process set-up on Windows: nothing for the window (a write past any limit already fails as a call); for the
// command line, the standard streams of a program of the window subsystem, and Ctrl+C in its console.
#include <windows.h>

#include <atomic>
#include <string>

#include "platform/process.h"

namespace plat {
namespace {

// kernel32's AttachConsole, found by name: a kernel32 without it (older than XP) leaves the program without a console.
using AttachConsoleFn = BOOL(WINAPI*)(DWORD processId);
#ifndef ATTACH_PARENT_PROCESS
#define ATTACH_PARENT_PROCESS static_cast<DWORD>(-1)
#endif

struct ProcessState {
    // Written on the thread that the system starts for a console event, read on the main one.
    std::atomic<int> endRequested{0};
    HANDLE output = INVALID_HANDLE_VALUE;
    HANDLE error = INVALID_HANDLE_VALUE;
    bool streamsFound = false;
};

ProcessState& State() {
    static ProcessState state;
    return state;
}

// Ctrl+C and Ctrl+Break stop a fill after its chunk; asked again while that is under way, the default handler ends
// the program at once. Closing the console, logging off and shutting down are left to the system too.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    return State().endRequested.exchange(1) == 0 ? TRUE : FALSE;
}

// A handle the program was started with: a pipe, a file, a device or its console. A program of the window subsystem
// started from a console without a redirection has none, or the number of one that is not its own.
bool Inherited(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

HANDLE HandleOf(StandardStream stream) {
    ProcessState& state = State();
    return stream == StandardStream::Output ? state.output : state.error;
}

}  // namespace

void PrepareProcess() {}

bool EndRequested() { return State().endRequested != 0; }

void UseStandardStreams() {
    ProcessState& state = State();
    if (state.streamsFound) return;
    state.streamsFound = true;
    state.output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    state.error = ::GetStdHandle(STD_ERROR_HANDLE);
    const bool outputInherited = Inherited(state.output), errorInherited = Inherited(state.error);
    HMODULE kernel32 = ::GetModuleHandleA("kernel32.dll");
    const auto attach = reinterpret_cast<AttachConsoleFn>(
        reinterpret_cast<void*>(kernel32 != nullptr ? ::GetProcAddress(kernel32, "AttachConsole") : nullptr));
    // Attached to the console it was started from even where both streams are redirected: Ctrl+C there reaches it.
    // Refused where there is none (a service, Task Scheduler, Explorer) or where it has one already (under Wine).
    const bool attached = attach != nullptr && attach(ATTACH_PARENT_PROCESS) != 0;
    if (attached && (!outputInherited || !errorInherited)) {
        // Read and write: a console's output buffer opened for writing only refuses some systems' writes.
        HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
        if (!outputInherited) state.output = console;
        if (!errorInherited) state.error = console;
    }
    ::SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
}

bool WriteStandard(StandardStream stream, const std::string& text) {
    HANDLE handle = HandleOf(stream);
    if (!Inherited(handle)) return false;
    std::string lines;
    lines.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') lines += '\r';
        lines += c;
    }
    std::size_t done = 0;
    while (done < lines.size()) {
        DWORD written = 0;
        if (!::WriteFile(handle, lines.data() + done, static_cast<DWORD>(lines.size() - done), &written, nullptr) ||
            written == 0)
            return false;
        done += written;
    }
    return true;
}

bool StandardStreamIsTerminal(StandardStream stream) {
    DWORD mode = 0;
    return ::GetConsoleMode(HandleOf(stream), &mode) != 0;
}

}  // namespace plat
