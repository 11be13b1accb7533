// Swaps entries of one of the process's system-call tables (plat::Disk(), plat::Pump(), ...) for as long as the
// guard lives: the whole table is saved when it is made and put back when it goes, however the test ends.
#pragma once

template <typename Calls>
class SwappedCalls {
public:
    explicit SwappedCalls(Calls& calls) : calls_(calls), saved_(calls) {}
    ~SwappedCalls() { calls_ = saved_; }
    SwappedCalls(const SwappedCalls&) = delete;
    SwappedCalls& operator=(const SwappedCalls&) = delete;

    Calls* operator->() { return &calls_; }
    // What the table held when the guard was made.
    const Calls& Saved() const { return saved_; }

private:
    Calls& calls_;
    Calls saved_;
};
