// The benchmark's system calls on Windows (and under Wine).
#include <windows.h>
// After windows.h.
#include <process.h>

#include <stdexcept>

#include "bench/bench_system.h"

namespace bench {

Clock::time_point Clock::now() {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER count;
    ::QueryPerformanceCounter(&count);
    const LONGLONG seconds = count.QuadPart / frequency, rest = count.QuadPart % frequency;
    return time_point(duration(seconds * 1000000000 + rest * 1000000000 / frequency));
}

int RunProgram(const std::vector<std::string>& argv) {
    // The C runtime joins the arguments with blanks: one that holds a blank is quoted.
    std::vector<std::string> quoted;
    for (const std::string& arg : argv) quoted.push_back(arg.find(' ') == std::string::npos ? arg : "\"" + arg + "\"");
    std::vector<const char*> args;
    for (const std::string& arg : quoted) args.push_back(arg.c_str());
    args.push_back(nullptr);
    const intptr_t status = _spawnvp(_P_WAIT, argv[0].c_str(), args.data());
    return status < 0 ? -1 : static_cast<int>(status);
}

// Each handle's FlushFileBuffers is all there is; the filler and the loop both call it.
void SyncAll() {}
void SyncFolder(const std::string&) {}

bool EvictFromCache(const std::string&) { return false; }

long long DirtyAndWritebackBytes() { return -1; }
long long FileDirtyAndWritebackBytes(const std::string&) { return -1; }

// WriteFile leaves the writing behind to the system's cache manager.
int ChunksInFlight() { return 0; }

// Wine names every folder of the Unix side NTFS: the name would mislead more than it tells.
std::string FolderKind(const std::string&) { return ""; }

void SleepMicroseconds(long microseconds) { ::Sleep(static_cast<DWORD>((microseconds + 999) / 1000)); }

struct Background::Thread {
    std::function<void()> work;
    HANDLE handle = nullptr;
    static DWORD WINAPI Run(LPVOID self) {
        static_cast<Thread*>(self)->work();
        return 0;
    }
};

Background::Background(std::function<void()> work) : thread_(new Thread{std::move(work)}) {
    thread_->handle = ::CreateThread(nullptr, 0, &Thread::Run, thread_.get(), 0, nullptr);
    if (thread_->handle == nullptr) throw std::runtime_error("no second thread");
}

Background::~Background() {
    ::WaitForSingleObject(thread_->handle, INFINITE);
    ::CloseHandle(thread_->handle);
}

}  // namespace bench
