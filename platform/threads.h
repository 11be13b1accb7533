// The few thread primitives that the questions to a drive need, one implementation per system: a lock, an event
// that one thread raises and another waits for, and a thread that runs until the program ends.
#pragma once

#include <chrono>
#include <cstdint>

namespace plat {

class Lock {
public:
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    void Enter();
    void Leave();

private:
    struct Impl;
    Impl* impl_;
};

class Locked {
public:
    explicit Locked(Lock& lock) : lock_(lock) { lock_.Enter(); }
    ~Locked() { lock_.Leave(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    Lock& lock_;
};

// Stays raised until reset; every wait returns at once while it is. Raise and Reset are called under one lock of the
// caller's, never at the same time; waits may be under way on any thread meanwhile.
class Event {
public:
    Event();
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    void Raise();
    void Reset();
    // True once raised, false when `limit` passed first.
    bool Wait(std::chrono::milliseconds limit);
    void WaitForever();

private:
    struct Impl;
    Impl* impl_;
};

// Milliseconds on a clock that the system's time of day does not move, wrapping at 2^32 (49 days): what the
// Windows of old has (GetTickCount). Differences between two readings are right as long as they are under that.
uint32_t TickNow();

// Gives up the processor for about a millisecond.
void SleepBriefly();

// Starts body(arg) on a thread of its own that takes no signal and is never waited for: it ends with the
// program. False when the system gives no thread.
bool StartThread(void (*body)(void*), void* arg);

}  // namespace plat
