// A small tmpfs mounted on a fresh folder for as long as the object lives, so that a disk fills up for real.
// It is mounted in the test process's own mount namespace: in the machine's table it would show up as a new
// drive in every other program's drive list, the suite's own window tests among them.
#pragma once

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "private_mounts.h"

class SmallTmpfs {
public:
    // Mounting needs root; where it fails, Mounted() is false and Why() says why. Never mounts where
    // other processes would see it.
    SmallTmpfs(const std::filesystem::path& at, std::uint64_t bytes) : at_(at) {
        std::filesystem::create_directories(at_);
        if (!UsePrivateMounts(&why_)) return;
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        if (!mounted_) why_ = std::strerror(errno);
    }
    ~SmallTmpfs() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }
    const std::filesystem::path& Path() const { return at_; }

    // What a user may still write there.
    std::uint64_t FreeBytes() const {
        struct statvfs st {};
        return ::statvfs(at_.c_str(), &st) == 0 ? std::uint64_t{st.f_bavail} * st.f_frsize : 0;
    }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
    std::string why_;
};
