// The references for the fill: the loop a user would write, with nothing of the program's own file layer. It opens
// the file for append (creating it when missing), writes each 1 MiB chunk with one write, calls fdatasync and closes
// it. Plain, through the page cache, which holds what the system lets it until the fdatasync; or with "direct", each
// chunk straight to the device (O_DIRECT from a page-aligned buffer), one write after another: the most that one
// write at a time gets from the device.
//
// Usage: korrimel_plain_loop FILE CHUNKS RESULT [direct]
// Writes the seconds from the open to the close, as a decimal number, to the file RESULT.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const bool direct = argc == 5 && std::strcmp(argv[4], "direct") == 0;
    if (argc != 4 && !direct) {
        std::fprintf(stderr, "usage: %s FILE CHUNKS RESULT [direct]\n", argv[0]);
        return 2;
    }
    const long chunks = std::strtol(argv[2], nullptr, 10);
    constexpr std::size_t kChunk = 1048576;
    void* chunk = std::aligned_alloc(4096, kChunk);
    if (chunk == nullptr) return 1;
    std::memset(chunk, 0, kChunk);

    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(argv[1], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | (direct ? O_DIRECT : 0), 0644);
    if (fd < 0) return 1;
    bool ok = true;
    for (long i = 0; i < chunks && ok; ++i) {
        ssize_t n;
        do {
            n = ::write(fd, chunk, kChunk);
        } while (n < 0 && errno == EINTR);
        ok = n == static_cast<ssize_t>(kChunk);
    }
    ok = ok && ::fdatasync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::free(chunk);
    if (!ok) return 1;

    std::FILE* result = std::fopen(argv[3], "w");
    if (result == nullptr) return 1;
    std::fprintf(result, "%.9f\n", seconds);
    return std::fclose(result) == 0 ? 0 : 1;
}
