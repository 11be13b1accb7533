// The guards of function-local statics that platform/xp_runtime_win32.cpp gives the Windows programs in place of the
// C++ runtime's: one initialisation however many threads arrive at once, and another try after one that threw.
#include <gtest/gtest.h>
#include <windows.h>

#include <stdexcept>

namespace {

constexpr int kThreads = 8;
volatile LONG arrived = 0;
volatile LONG initialisations = 0;

int InitialisedOnce() {
    static const int value = [] {
        InterlockedIncrement(&initialisations);
        // The other threads are on their way to this static meanwhile: it is still being initialised when they
        // get there.
        for (int i = 0; i < 10000 && arrived < kThreads; ++i) ::Sleep(1);
        ::Sleep(50);
        return 42;
    }();
    return value;
}

DWORD WINAPI CallInitialisedOnce(void* result) {
    InterlockedIncrement(&arrived);
    *static_cast<int*>(result) = InitialisedOnce();
    return 0;
}

TEST(StaticGuards, ThreadsArrivingTogetherInitialiseOnceAndAllSeeTheValue) {
    HANDLE threads[kThreads];
    int results[kThreads] = {};
    for (int i = 0; i < kThreads; ++i) {
        threads[i] = ::CreateThread(nullptr, 0, CallInitialisedOnce, &results[i], 0, nullptr);
        ASSERT_NE(threads[i], nullptr);
    }
    ASSERT_EQ(::WaitForMultipleObjects(kThreads, threads, TRUE, 60000), WAIT_OBJECT_0);
    for (HANDLE thread : threads) ::CloseHandle(thread);
    EXPECT_EQ(initialisations, 1);
    for (int result : results) EXPECT_EQ(result, 42);
}

int attempts = 0;

int ThrowsTheFirstTime() {
    static const int value = [] {
        if (++attempts == 1) throw std::runtime_error("the first initialisation fails");
        return attempts;
    }();
    return value;
}

TEST(StaticGuards, AnInitialisationThatThrewIsTriedAgainOnTheNextCall) {
    EXPECT_THROW(ThrowsTheFirstTime(), std::runtime_error);
    EXPECT_EQ(ThrowsTheFirstTime(), 2);
    EXPECT_EQ(ThrowsTheFirstTime(), 2);
}

}  // namespace
