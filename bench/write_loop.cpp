// The second reference for the fill, the program's own file scheme without the window: a loop that appends the same
// 1 MB chunks through the same file calls as the filler (create when missing, open for append, one write per chunk,
// flush, close), with no event pass and no progress lines. Whatever the file calls do (writeback while writing, the
// wait for the chunks in flight, the flush), it does too, so ours / this loop is the window's share.
//
// Usage: korrimel_write_loop FILE CHUNKS RESULT
// Writes the seconds from the first call to the close, as a decimal number, to the file RESULT.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_system.h"
#include "platform/files.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FILE CHUNKS RESULT\n", argv[0]);
        return 2;
    }
    const std::string name = argv[1];
    const long chunks = std::strtol(argv[2], nullptr, 10);
    // Zeroed and allocated once before the clock starts, as the window allocates the filler's chunk at start-up.
    const std::vector<unsigned char> chunk(1048576);

    const auto start = bench::Clock::now();
    if (!plat::FileExists(name) && !plat::CreateEmptyFile(name)) return 1;
    plat::FileHandle* file = plat::OpenForAppend(name);
    if (file == nullptr) return 1;
    bool ok = true;
    for (long i = 0; i < chunks && ok; ++i) ok = plat::WriteAll(file, chunk.data(), chunk.size());
    ok = ok && plat::FlushFile(file);
    ok = plat::CloseFile(file) && ok;
    const double seconds = std::chrono::duration<double>(bench::Clock::now() - start).count();
    if (!ok) return 1;

    std::FILE* result = std::fopen(argv[3], "w");
    if (result == nullptr) return 1;
    std::fprintf(result, "%.9f\n", seconds);
    return std::fclose(result) == 0 ? 0 : 1;
}
