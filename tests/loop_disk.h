// A disk that takes writes at once and fails them late: a small filesystem on a loop device whose image
// lies, sparse, on a tmpfs with less room than the filesystem claims. write() lands in the page cache and
// succeeds; only when the system writes those pages to the image does the device run out, as
// thin-provisioned storage or a network share does. Mounted for as long as the object lives.
#pragma once

#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "small_tmpfs.h"

extern char** environ;

class LoopDisk {
public:
    // `room`: what the image may really take; the filesystem on it claims 64 MB. Needs root (mounts, a loop
    // device) and mke2fs; where anything fails, Ready() is false and Why() says what.
    LoopDisk(const std::filesystem::path& at, std::uint64_t room) : at_(at) {
        EnterPrivateMounts();
        backing_.emplace(at_ / "image", room);
        if (!backing_->Mounted()) {
            Fail("mounting the tmpfs for the image: " + backing_->Why());
            return;
        }
        image_ = (at_ / "image" / "disk.img").string();
        if (!MakeFilesystem() || !AttachLoop()) return;
        std::filesystem::create_directories(Folder());
        mounted_ = ::mount(device_.c_str(), Folder().c_str(), "ext4", MS_NOSUID | MS_NODEV, nullptr) == 0;
        if (!mounted_) Fail("mounting " + device_ + ": " + std::strerror(errno));
    }
    ~LoopDisk() {
        // A plain unmount, not a lazy one: the loop device (set to clear itself) is free again once it returns.
        if (mounted_) ::umount2(Folder().c_str(), 0);
        if (loopFd_ >= 0) {
            if (!mounted_) ::ioctl(loopFd_, LOOP_CLR_FD, 0);
            ::close(loopFd_);
        }
        backing_.reset();
    }
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    bool Ready() const { return mounted_; }
    const std::string& Why() const { return why_; }
    std::filesystem::path Folder() const { return at_ / "mnt"; }

    // What the device has written to the image so far.
    std::uint64_t BytesOnDevice() const {
        struct stat st {};
        return ::stat(image_.c_str(), &st) == 0 ? std::uint64_t(st.st_blocks) * 512 : 0;
    }

private:
    static constexpr off_t kClaimedBytes = off_t{64} << 20;

    bool Fail(const std::string& why) {
        why_ = why;
        return false;
    }

    // Once per process: the test's mounts stay out of everybody else's view and go with the process.
    static void EnterPrivateMounts() {
        static const bool entered =
            ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        (void)entered;  // where it fails, the mounts are made where everybody sees them, briefly
    }

    // No journal and one block group: the few kilobytes of metadata fit in any room.
    bool MakeFilesystem() {
        const int fd = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || ::ftruncate(fd, kClaimedBytes) != 0) {
            const int error = errno;
            if (fd >= 0) ::close(fd);
            return Fail("creating the image: " + std::string(std::strerror(error)));
        }
        ::close(fd);
        std::vector<std::string> args{"mke2fs", "-q",   "-F", "-t", "ext4", "-O", "^has_journal",
                                      "-b",     "4096", "-N", "16", "-m",   "0",  image_};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (const char* program : {"/usr/sbin/mke2fs", "/sbin/mke2fs"}) {
            pid_t pid = 0;
            if (::posix_spawn(&pid, program, nullptr, nullptr, argv.data(), environ) != 0) continue;
            int status = 0;
            if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
            return Fail("mke2fs failed");
        }
        return Fail("mke2fs is not installed (package e2fsprogs)");
    }

    // Another process may take the free device between asking and attaching: then ask again.
    bool AttachLoop() {
        const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (control < 0) return Fail("/dev/loop-control: " + std::string(std::strerror(errno)));
        const int image = ::open(image_.c_str(), O_RDWR | O_CLOEXEC);
        for (int attempt = 0; attempt < 20 && image >= 0 && loopFd_ < 0; ++attempt) {
            const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
            if (number < 0) break;
            device_ = "/dev/loop" + std::to_string(number);
            const int fd = ::open(device_.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0) continue;
            if (::ioctl(fd, LOOP_SET_FD, image) == 0) {
                loopFd_ = fd;
                break;
            }
            ::close(fd);
        }
        const int error = errno;
        if (image >= 0) ::close(image);
        ::close(control);
        if (loopFd_ < 0) return Fail("no loop device: " + std::string(std::strerror(error)));
        struct loop_info64 info {};
        info.lo_flags = LO_FLAGS_AUTOCLEAR;
        ::ioctl(loopFd_, LOOP_SET_STATUS64, &info);
        return true;
    }

    std::filesystem::path at_;
    std::optional<SmallTmpfs> backing_;
    std::string image_, device_, why_;
    int loopFd_ = -1;
    bool mounted_ = false;
};
