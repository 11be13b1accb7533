// The one system call behind the free-space queries on POSIX, replaceable so that tests can give any figures.
#pragma once

#include <functional>

struct statvfs;

namespace plat {

struct StatCalls {
    // The call the free-space queries make: ::statvfs unless a test has put another in.
    std::function<int(const char* path, struct statvfs* out)> statVfs;
};

// The process's one table.
StatCalls& Stat();

}  // namespace plat
