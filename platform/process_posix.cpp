// Process set-up on POSIX: the signals that would otherwise end the program in the middle of a fill, no session bus
// started on the program's behalf, and the standard streams of the command line.
#include "platform/process_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/process.h"

namespace plat {
namespace {

// All the handler touches: a flag and a pipe, both set up before it is installed. The flag is written on whichever
// thread takes the signal and read on the window's: a lock-free atomic is both async-signal-safe and race-free.
std::atomic<int> endRequested{0};
static_assert(std::atomic<int>::is_always_lock_free);
int wakeRead = -1;
int wakeWrite = -1;

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Async-signal-safe throughout: no allocation, no lock, nothing of the toolkit. The event loop, woken by the
// byte, closes the window; the filler, seeing the flag after its chunk, stops and flushes the file.
extern "C" void OnEndSignal(int signal) {
    if (endRequested != 0) {
        // Asked again while the first is being handled (a long flush, say): ended at once, as by default. The
        // signal is blocked while its handler runs; it is delivered with its default action once this returns.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    endRequested = 1;
    const int saved = errno;
    const char byte = 1;
    // Non-blocking: a full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t ignored = ::write(wakeWrite, &byte, 1);
    errno = saved;
}

bool MakeWakePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    wakeRead = fds[0];
    wakeWrite = fds[1];
    return true;
}

// Without a session bus (a login over ssh -X), the toolkit's accessibility support would have the D-Bus library
// start one, a dbus-launch and a dbus-daemon that outlive the program and leave files in the home folder. An
// address the library refuses keeps it from doing so; where a bus is there, nothing changes.
void NeverStartASessionBus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && address[0] != '\0') return;
    // The library finds the bus of a systemd login by this socket alone, with no address set.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        struct stat st {};
        if (::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

}  // namespace

void PrepareProcess() {
    // Ignored, the signal turns into an EFBIG from write(), and the file keeps every byte written before it.
    ::signal(SIGXFSZ, SIG_IGN);
    NeverStartASessionBus();
    if (wakeRead >= 0 || !MakeWakePipe()) return;
    struct sigaction action {};
    action.sa_handler = &OnEndSignal;
    // The others wait while one is handled; a system call that it interrupts goes on.
    sigemptyset(&action.sa_mask);
    for (int signal : kEndSignals) sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (int signal : kEndSignals) {
        struct sigaction before {};
        // Started with the signal ignored (nohup, a job that a shell put in the background): kept so.
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

bool EndRequested() { return endRequested != 0; }

void UseStandardStreams() { ::signal(SIGPIPE, SIG_IGN); }

bool WriteStandard(StandardStream stream, const std::string& text) {
    const int fd = stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool StandardStreamIsTerminal(StandardStream stream) {
    return ::isatty(stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

int EndRequestFd() { return wakeRead; }

void ForgetEndRequest() {
    char bytes[64];
    while (wakeRead >= 0 && ::read(wakeRead, bytes, sizeof bytes) > 0) {
    }
    endRequested = 0;
}

}  // namespace plat
