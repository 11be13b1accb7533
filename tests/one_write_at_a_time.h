// Makes a fill write its chunks one at a time for as long as the guard lives.
#pragma once

#include <memory>

// Where the system hands a fill's chunks to writers of the file's own (direct writes on POSIX), a chunk is counted
// once it is under way and the file is made longer ahead of the writes; tests that count the chunks by the file's
// size put this in. Elsewhere it does nothing.
class OneWriteAtATime {
public:
    OneWriteAtATime();
    ~OneWriteAtATime();
    OneWriteAtATime(const OneWriteAtATime&) = delete;
    OneWriteAtATime& operator=(const OneWriteAtATime&) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};
