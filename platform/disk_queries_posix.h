// The one system call behind the free-space queries on POSIX, replaceable so that tests can give any figures.
#pragma once

struct statvfs;

namespace plat {

using StatVfsFn = int (*)(const char* path, struct statvfs* out);

// The call the free-space queries make, ::statvfs unless a test has put another in.
StatVfsFn& StatVfsCall();

}  // namespace plat
