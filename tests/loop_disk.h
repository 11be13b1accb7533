// A small filesystem of a given kind (ext4, xfs, btrfs) on a loop device whose image lies, sparse, on a tmpfs of
// `room` bytes, mounted for as long as the object lives. With less room than the filesystem claims it is a disk
// that takes writes at once and fails them late: write() lands in the page cache and succeeds; only when the system
// writes those pages to the image does the device run out, as thin-provisioned storage or a network share does.
// With room for all of it, a real disk of that kind that fills up as disks do.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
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
#include <utility>
#include <vector>

#include "small_tmpfs.h"

extern char** environ;

class LoopDisk {
public:
    // `room`: what the image may really take; the filesystem on it claims `claimed` bytes. Needs root (mounts, a
    // loop device), the filesystem's mkfs and mount; where anything fails, Ready() is false and Why() says what.
    // `options` are the mount's own beside loop, nosuid and nodev.
    LoopDisk(const std::filesystem::path& at, std::uint64_t room, std::string type = "ext4",
             std::uint64_t claimed = std::uint64_t{64} << 20, const std::string& options = "")
        : at_(at), type_(std::move(type)), claimed_(static_cast<off_t>(claimed)) {
        EnterPrivateMounts();
        backing_.emplace(at_ / "image", room);
        if (!backing_->Mounted()) {
            Fail("mounting the tmpfs for the image: " + backing_->Why());
            return;
        }
        image_ = (at_ / "image" / "disk.img").string();
        if (!MakeImage()) return;
        std::filesystem::create_directories(Folder());
        // mount(8) sets the loop device up, race-free against other users of loop devices, and has it
        // released when the filesystem is unmounted.
        mounted_ = Run("mount", {"-t", type_, "-o", "loop,nosuid,nodev" + (options.empty() ? "" : "," + options),
                                 image_, Folder().string()});
    }
    ~LoopDisk() {
        // A plain unmount, not a lazy one: the loop device is free again once it returns.
        if (mounted_) ::umount2(Folder().c_str(), 0);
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
    bool Fail(const std::string& why) {
        why_ = why;
        return false;
    }

    // Once per process: the test's mounts stay out of everybody else's view and go with the process.
    static void EnterPrivateMounts() {
        static const bool entered =
            ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) == 0;
        (void)entered;  // where it fails, the mounts are made where everybody sees them, briefly
    }

    // Runs a system tool from the usual folders, waiting for it; false (and Why()) when it fails.
    bool Run(const std::string& tool, std::vector<std::string> args) {
        args.insert(args.begin(), tool);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
            const std::string program = folder + tool;
            if (::access(program.c_str(), X_OK) != 0) continue;
            pid_t pid = 0;
            if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) break;
            int status = 0;
            if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
            return Fail(tool + " failed");
        }
        return Fail(tool + " is not installed");
    }

    // Sparse. ext4 without a journal and with one block group: its few kilobytes of metadata fit any room.
    bool MakeImage() {
        const int fd = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || ::ftruncate(fd, claimed_) != 0) {
            const int error = errno;
            if (fd >= 0) ::close(fd);
            return Fail("creating the image: " + std::string(std::strerror(error)));
        }
        ::close(fd);
        if (type_ == "ext4")
            return Run("mke2fs",
                       {"-q", "-F", "-t", "ext4", "-O", "^has_journal", "-b", "4096", "-N", "16", "-m", "0", image_});
        return Run("mkfs." + type_, {"-q", "-f", image_});
    }

    std::filesystem::path at_;
    std::string type_;
    off_t claimed_;
    std::optional<SmallTmpfs> backing_;
    std::string image_, why_;
    bool mounted_ = false;
};
