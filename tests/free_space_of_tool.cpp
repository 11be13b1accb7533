// Prints what kernel32's two free-space queries say of a drive when a program of its own asks them directly, as the
// database engine does: the cluster query's figures multiplied in 32-bit arithmetic, and the 64-bit query's total
// free bytes, on one line. Tests compare the program's report with it; a failed query prints -1 in its place.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: korrimel_free_space_of ROOT (for example q:\\)\n");
        return 2;
    }
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    long long wrapped = -1;
    if (::GetDiskFreeSpaceA(argv[1], &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters))
        wrapped = static_cast<DWORD>(freeClusters * sectorsPerCluster * bytesPerSector);
    ULARGE_INTEGER caller{}, total{}, free{};
    long long ex = -1;
    if (::GetDiskFreeSpaceExA(argv[1], &caller, &total, &free)) ex = static_cast<long long>(free.QuadPart);
    std::printf("%lld %lld\n", wrapped, ex);
    return 0;
}
