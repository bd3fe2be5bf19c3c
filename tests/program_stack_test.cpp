// The program's own stack, switched to and from on one thread: turns taken
// strictly in order, an exception handed back to the caller, and a stack
// run over stopped at its guard page.
#include "sim/session/program_stack.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace {

TEST(ProgramStack, TurnsAlternateWithTheCallerOnItsThread) {
    sim::ProgramStack stack;
    std::string turns;
    std::thread::id bodyThread;
    stack.start([&] {
        bodyThread = std::this_thread::get_id();
        turns += "a";
        stack.yield();
        turns += "c";
        stack.yield();
        turns += "e";
    });
    turns += "b";
    ASSERT_TRUE(stack.suspended());
    stack.resume();
    turns += "d";
    stack.resume();
    EXPECT_FALSE(stack.suspended());
    EXPECT_EQ(turns, "abcde");
    EXPECT_EQ(bodyThread, std::this_thread::get_id());
    // Idle again: a second body runs on the same stack.
    stack.start([&] { turns += "f"; });
    EXPECT_EQ(turns, "abcdef");
}

TEST(ProgramStack, AnExceptionOfTheBodyReachesTheCallerOnce) {
    sim::ProgramStack stack;
    EXPECT_THROW(stack.start([] { throw std::runtime_error("cannot load the program"); }),
                 std::runtime_error);
    EXPECT_FALSE(stack.suspended());
    EXPECT_NO_THROW(stack.resume());
}

// Recurses far past the stack's end (a million frames of 4 KiB); the
// volatile buffer keeps every frame.
int deeper(int n) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(n);
    return n > (1 << 20) ? 0 : deeper(n + 1) + frame[0];
}

TEST(ProgramStackDeathTest, AStackRunOverFaultsAtItsGuard) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            sim::ProgramStack stack;
            stack.start([] { deeper(0); });
        },
        "");
}

} // namespace
