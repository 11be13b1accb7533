// The reference for the Windows program's fill: the loop a user would write on the Win32 file API, with nothing of the
// program's own file layer. It opens the file for append (creating it when missing), writes each 1 MiB chunk with one
// WriteFile, flushes it (FlushFileBuffers) and closes it, through the system's cache.
//
// Usage: korrimel_write_loop FILE CHUNKS RESULT
// Writes the seconds from the open to the close and the process's CPU seconds (user + system) meanwhile, as two
// decimal numbers, to the file RESULT: the process's own, without what starting it under Wine took.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double CpuSeconds() {
    FILETIME created, ended, kernel, user;
    if (!::GetProcessTimes(::GetCurrentProcess(), &created, &ended, &kernel, &user)) return -1;
    const auto seconds = [](const FILETIME& t) {
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FILE CHUNKS RESULT\n", argv[0]);
        return 2;
    }
    const long chunks = std::strtol(argv[2], nullptr, 10);
    // Zeroed and allocated once before the clock starts, as the window allocates the filler's chunk at start-up. The
    // performance counter times it: the win32 thread model's steady clock is the wall clock, in steps of 16 ms.
    const std::vector<unsigned char> chunk(1048576);

    LARGE_INTEGER frequency, start, end;
    ::QueryPerformanceFrequency(&frequency);
    const double cpu0 = CpuSeconds();
    ::QueryPerformanceCounter(&start);
    HANDLE file =
        ::CreateFileA(argv[1], FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    bool ok = true;
    for (long i = 0; i < chunks && ok; ++i) {
        DWORD written = 0;
        ok = ::WriteFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr) &&
             written == chunk.size();
    }
    ok = ok && ::FlushFileBuffers(file);
    ok = ::CloseHandle(file) && ok;
    ::QueryPerformanceCounter(&end);
    const double cpu = CpuSeconds() - cpu0;
    const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    if (!ok) return 1;

    std::FILE* result = std::fopen(argv[3], "w");
    if (result == nullptr) return 1;
    std::fprintf(result, "%.9f %.6f\n", seconds, cpu);
    return std::fclose(result) == 0 ? 0 : 1;
}
