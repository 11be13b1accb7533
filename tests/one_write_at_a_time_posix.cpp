// One write at a time on POSIX: no room can be set aside ahead, so the chunk writer keeps its direct writes to itself.
#include "tests/one_write_at_a_time.h"

#include <cerrno>

#include "platform/files_posix.h"
#include "tests/swapped_calls.h"

struct OneWriteAtATime::Saved {
    SwappedCalls<plat::FileCalls> files{plat::Files()};
};

OneWriteAtATime::OneWriteAtATime() : saved_(std::make_unique<Saved>()) {
    saved_->files->allocate = [](int, off_t, off_t) {
        errno = EOPNOTSUPP;
        return -1;
    };
}

OneWriteAtATime::~OneWriteAtATime() = default;
