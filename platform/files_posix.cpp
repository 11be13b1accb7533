// File operations for the filler on POSIX: unbuffered descriptors that never follow a link at the name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/drive_map_posix.h"
#include "platform/files.h"

namespace plat {

struct FileHandle {
    int fd;
};

namespace {

// O_NOFOLLOW: a link planted at the name must not redirect the fill to another file.
// O_NONBLOCK: a FIFO at the name must not hang the window in open().
constexpr int kSafeOpen = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

int OpenRegular(const std::string& name, int extraFlags) {
    auto path = ResolveDriveName(name);
    if (!path) return -1;
    int fd;
    do {
        fd = ::open(path->c_str(), kSafeOpen | extraFlags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    // A second name for the file (a hard link from a snapshot folder, a user's own data) would grow with it.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool FileExists(const std::string& name) {
    auto path = ResolveDriveName(name);
    struct stat st {};
    return path && ::lstat(path->c_str(), &st) == 0;
}

bool CreateEmptyFile(const std::string& name) {
    const int fd = OpenRegular(name, O_CREAT);
    return fd >= 0 && ::close(fd) == 0;
}

FileHandle* OpenForAppend(const std::string& name) {
    const int fd = OpenRegular(name, O_APPEND);
    if (fd < 0) return nullptr;
    return new FileHandle{fd};
}

bool WriteAll(FileHandle* file, const void* data, std::size_t size) {
    if (file == nullptr) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(file->fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool FlushFile(FileHandle* file) {
    if (file == nullptr) return false;
    int result;
    do {
        result = ::fdatasync(file->fd);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool CloseFile(FileHandle* file) {
    if (file == nullptr) return false;
    const int result = ::close(file->fd);
    delete file;
    return result == 0;
}

}  // namespace plat
