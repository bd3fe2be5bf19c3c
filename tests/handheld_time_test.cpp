// The handheld's time by the ARM engine's model, and the window's pace that
// keeps the frames to it: worked figures, no clocks read.
#include "arm_fixture.h"
#include "sim/device/clock_controller.h"
#include "sim/device/handheld_time.h"
#include "sim/window/window_speed.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using sim::Model;

const uint32_t COLOUR_132 = 0x00561002u; // Base 264, CPU 132, AHB 66 MHz
const uint32_t COLOUR_264 = 0x00361002u; // Base 264, CPU 264, AHB 132 MHz
const uint32_t GREY_90 = 0x00141002u;    // Base 180, CPU 90, AHB 90 MHz

// The busy wait of a change, 2,000,000 rounds of 7 instructions at 13
// cycles a round; a colour frame (153,600 bytes) at 2 AHB cycles a word.
TEST(HandheldTime, WorkedFigures) {
    struct Case {
        Model model;
        uint32_t word;
        double busyWait, colourFrame; // seconds
    };
    const Case cases[] = {
        {Model::Colour, COLOUR_132, 26e6 / 132e6, 76800 / 66e6},
        {Model::Colour, COLOUR_264, 26e6 / 264e6, 76800 / 132e6},
        {Model::Grey, GREY_90, 26e6 / 90e6, 76800 / 90e6},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(sim::instructionSeconds(14000000, c.model, c.word), c.busyWait, 1e-9);
        EXPECT_NEAR(sim::frameCopySeconds(153600, c.model, c.word), c.colourFrame, 1e-9);
    }
    // A word that stops the clock runs nothing.
    EXPECT_EQ(sim::instructionSeconds(1000, Model::Colour, 0), 0);
}

// The pace: a frame is due its handheld time after the start, stretched by
// the speed; at once at fastest; a new start at a change of speed and when
// the window falls behind by more than the slack.
TEST(HandheldPace, DueAtTheHandheldsTimeOverTheSpeed) {
    using namespace std::chrono;
    using sim::Speed;
    const steady_clock::time_point t0{};
    auto at = [&](double s) {
        return t0 + duration_cast<steady_clock::duration>(duration<double>(s));
    };
    auto near = [&](steady_clock::time_point a, double s) {
        return std::abs(duration<double>(a - t0).count() - s) < 1e-6;
    };
    sim::HandheldPace pace;
    pace.restart(10.0, t0);
    EXPECT_TRUE(near(pace.due(10.2, at(0.01), Speed::One), 0.2));
    EXPECT_TRUE(near(pace.due(10.4, at(0.3), Speed::One), 0.4));
    // Half speed: a new start at the change, then twice the time.
    EXPECT_TRUE(near(pace.due(10.4, at(0.4), Speed::Half), 0.4));
    EXPECT_TRUE(near(pace.due(10.5, at(0.45), Speed::Half), 0.6));
    EXPECT_TRUE(near(pace.due(11.0, at(0.5), Speed::Fastest), 0.5));
    // Behind by more than the slack: from here on, not in a rush.
    pace.restart(20.0, t0);
    EXPECT_TRUE(near(pace.due(20.1, at(0.1 + sim::PACE_SLACK + 0.05), Speed::One),
                     0.1 + sim::PACE_SLACK + 0.05));
    EXPECT_TRUE(near(pace.due(20.2, at(0.3), Speed::One), 0.35));
}

#ifdef ZORPA_TNS_PATH

// The handheld's time of a key that changes the panel, on the ARM engine,
// under two clock words: twice the CPU frequency, half the time; the same
// with the fast-forward and without.
TEST(HandheldTime, KeyPressFollowsTheClockWord) {
    auto press = [](uint32_t word, bool fastForward) {
        auto engine = sim::ArmEngine::fromFile(ZORPA_TNS_PATH, std::nullopt, sim::ArmMode::Fast);
        engine->setFastForward(fastForward);
        sim::ArmEngine* arm = engine.get();
        armt::TempStore store;
        sim::DeviceConfig c;
        c.model = Model::Colour;
        c.storeDir = store.path();
        c.powerOnClock = word;
        sim::Session session(c, std::move(engine));
        session.device().store().makeDir("/documents/ndless");
        session.launch();
        double before = arm->handheldSeconds().value_or(0);
        session.press(sim::Key::Right);
        return arm->handheldSeconds().value_or(0) - before;
    };
    double slow = press(COLOUR_132, true);
    double fast = press(COLOUR_264, true);
    EXPECT_GT(slow, 0.2);
    EXPECT_LT(slow, 0.22);
    EXPECT_NEAR(fast, slow / 2, slow * 0.01);
    EXPECT_EQ(press(COLOUR_132, false), slow);
}

#endif

} // namespace
