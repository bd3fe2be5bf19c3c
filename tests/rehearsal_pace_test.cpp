// The window's time, through its driver on a real session: a paused
// handheld steps a frame at a time or on until it waits, and what the
// program draws straight onto the screen is held like a frame.
#include "fixture.h"
#include "rehearsal_fixture.h"
#include "scenario.h"

#include "display/console.h"
#include "graphics/screen.h"
#include "sim/window/window_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace rt;

// The console's text row the search's reset message goes to, below the two
// search lines.
const int32_t MESSAGE_ROW = 9;

// The bytes of a text line (12 pixel rows) on the model's screen.
size_t lineBytes(sim::Model model) {
    return 12 * sim::modelFrameBytes(model) / SCREEN_HEIGHT;
}

TEST(Rehearsal, PausedHandheldStepsAFrameAtATimeOrOnUntilItWaits) {
    zt::TempDir store;
    sim::DeviceConfig config;
    config.storeDir = store.path();
    config.freezeAtMHz = 204;
    sim::Session session(config, std::make_unique<sim::NativeEngine>());
    sim::WindowDriver driver(session, nullptr, false);
    driver.submit(parsed("install /documents/ndless/startup/zorpa.tns"));
    settled(driver);
    driver.setPaused(true);
    driver.submit(parsed("power-on")); // the search, held at its first frame
    ASSERT_TRUE(waitFor(driver, [](const sim::WindowView& v) { return v.frames == 1; }));
    // The window reads the view meanwhile; the handheld stays where it is.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sim::WindowView held = driver.view();
    EXPECT_EQ(held.frames, 1);
    EXPECT_TRUE(held.paused);
    EXPECT_TRUE(held.busy);
    for (int frame = 2; frame <= 4; ++frame) {
        driver.step();
        ASSERT_TRUE(
            waitFor(driver, [frame](const sim::WindowView& v) { return v.frames == frame; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(driver.view().frames, frame);
    }
    // On until it waits: the search runs to its freeze, and the handheld is
    // held again for the next command.
    driver.setSpeed(sim::Speed::Fastest);
    driver.stepToWait();
    sim::WindowView frozen = settled(driver);
    EXPECT_EQ(frozen.state, sim::RunState::Frozen);
    EXPECT_TRUE(frozen.paused);
    // After a reset the handheld is held first on what the program writes
    // straight onto the screen (the reset message), then a step at a time.
    driver.submit(parsed("reset"));
    ASSERT_TRUE(waitFor(driver, [&](const sim::WindowView& v) { return v.frame != frozen.frame; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(driver.view().frames, frozen.frames);
    driver.step();
    ASSERT_TRUE(
        waitFor(driver, [&](const sim::WindowView& v) { return v.frames == frozen.frames + 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(driver.view().frames, frozen.frames + 1);
    driver.setPaused(false);
    EXPECT_EQ(settled(driver).state, sim::RunState::Frozen);
    driver.stop();
}

// The search's message after a reset, as the program's console draws it on
// the screen a reset leaves (the device's cleared screen) at its text row
// (the one below the two search lines): the pixel rows of that line.
std::vector<uint8_t> resetMessageLine(sim::Model model) {
    zt::Handheld h(model); // the font routines run on a handheld of their own
    mode_bits = 4;         // initScr finds the depth; a previous test may have left 16
    initScr();
    std::vector<uint8_t> screen(sim::modelFrameBytes(model), sim::modelClearByte(model));
    setConsoleRow(MESSAGE_ROW);
    displnBuf(screen.data(), "Reset detected - recovering...", 0, 1);
    auto first = screen.begin() + MESSAGE_ROW * lineBytes(model);
    return std::vector<uint8_t>(first, first + lineBytes(model));
}

std::vector<uint8_t> lineOf(sim::Model model, const std::vector<uint8_t>& frame) {
    auto first = frame.begin() + MESSAGE_ROW * lineBytes(model);
    return std::vector<uint8_t>(first, first + lineBytes(model));
}

// A screen the window was shown, and when.
struct Shown {
    sim::FrameSnapshot frame;
    int frames; // the program's frame copies so far
    std::chrono::steady_clock::time_point at;
};

// What the program draws straight onto the screen after a reset (black text
// over the light screen a reset leaves, on every model) is held like a
// frame: for the speed's frame time, and while paused until a step. The
// frame copied after it covers it.
class ResetMessage : public ::testing::TestWithParam<sim::Model> {};

TEST_P(ResetMessage, IsHeldOnTheScreenUntilTheFrameCoversIt) {
    const sim::Model model = GetParam();
    const std::vector<uint8_t> message = resetMessageLine(model);
    auto lineOf = [model](const std::vector<uint8_t>& frame) { return ::lineOf(model, frame); };
    const sim::Speed speed = sim::Speed::Eighth;
    const auto frameTime = std::chrono::duration<double>(1.0 / sim::frameCap(speed));
    for (const auto& engine : zt::allEngines()) {
        SCOPED_TRACE(engine.name);
        zt::TempDir store;
        sim::DeviceConfig config;
        config.model = model;
        config.storeDir = store.path();
        config.freezeAtMHz = model == sim::Model::Grey ? 150 : 204;
        std::mutex m;
        std::vector<Shown> shown; // outlives the driver, which adds to it
        sim::Session session(config, zt::makeEngineFor(engine));
        sim::WindowDriver driver(session, nullptr, false);
        driver.setWake([&] {
            sim::WindowView v = driver.view();
            std::lock_guard<std::mutex> lock(m);
            if (shown.empty() || shown.back().frame != v.frame) {
                shown.push_back({v.frame, v.frames, std::chrono::steady_clock::now()});
            }
        });
        driver.setSpeed(sim::Speed::Fastest);
        driver.submit(parsed("install /documents/ndless/startup/zorpa.tns"));
        driver.submit(parsed("power-on"));
        ASSERT_EQ(settled(driver).state, sim::RunState::Frozen);

        // At a capped speed: the message's screen, held a frame time, then
        // the next frame without it.
        driver.setSpeed(speed);
        driver.submit(parsed("reset"));
        ASSERT_EQ(settled(driver).state, sim::RunState::Frozen) << "the retry freezes again";
        std::vector<Shown> seen;
        {
            std::lock_guard<std::mutex> lock(m);
            seen.swap(shown);
        }
        auto held = std::find_if(seen.begin(), seen.end(),
                                 [&](const Shown& s) { return lineOf(s.frame) == message; });
        ASSERT_NE(held, seen.end()) << "the message was never on the screen";
        ASSERT_NE(held + 1, seen.end());
        const Shown& next = *(held + 1);
        EXPECT_EQ(next.frames, held->frames + 1);
        EXPECT_NE(lineOf(next.frame), message);
        EXPECT_GE(next.at - held->at, 0.9 * frameTime);

        // Paused: a reset runs onto the message's screen and holds it there;
        // a step shows the frame that covers it.
        driver.setPaused(true);
        driver.submit(parsed("reset"));
        ASSERT_TRUE(
            waitFor(driver, [&](const sim::WindowView& v) { return lineOf(v.frame) == message; }));
        const int frames = driver.view().frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(lineOf(driver.view().frame), message);
        EXPECT_EQ(driver.view().frames, frames);
        driver.step();
        ASSERT_TRUE(
            waitFor(driver, [&](const sim::WindowView& v) { return v.frames == frames + 1; }));
        EXPECT_NE(lineOf(driver.view().frame), message);
        driver.setSpeed(sim::Speed::Fastest);
        driver.setPaused(false);
        sim::WindowView done = settled(driver);
        EXPECT_EQ(done.state, sim::RunState::Returned);
        EXPECT_EQ(done.announcement.rfind("The search settled at Base ", 0), 0u)
            << done.announcement;
        driver.stop();
    }
}

INSTANTIATE_TEST_SUITE_P(BothScreens, ResetMessage,
                         ::testing::Values(sim::Model::Grey, sim::Model::Colour),
                         [](const auto& info) { return sim::modelName(info.param); });

} // namespace
