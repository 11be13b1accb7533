// The main reference for the fill: the loop a user would write, with nothing of the program's own file layer. It
// opens the file for append (creating it when missing), writes each 1 MiB chunk with one write, calls fdatasync and
// closes it: no range writeback, so the page cache holds what the system lets it until the fdatasync.
//
// Usage: korrimel_plain_loop FILE CHUNKS RESULT
// Writes the seconds from the open to the close, as a decimal number, to the file RESULT.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FILE CHUNKS RESULT\n", argv[0]);
        return 2;
    }
    const long chunks = std::strtol(argv[2], nullptr, 10);
    const std::vector<unsigned char> chunk(1048576);

    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(argv[1], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return 1;
    bool ok = true;
    for (long i = 0; i < chunks && ok; ++i) {
        ssize_t n;
        do {
            n = ::write(fd, chunk.data(), chunk.size());
        } while (n < 0 && errno == EINTR);
        ok = n == static_cast<ssize_t>(chunk.size());
    }
    ok = ok && ::fdatasync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) return 1;

    std::FILE* result = std::fopen(argv[3], "w");
    if (result == nullptr) return 1;
    std::fprintf(result, "%.9f\n", seconds);
    return std::fclose(result) == 0 ? 0 : 1;
}
