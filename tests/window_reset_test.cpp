// The window's reset and Fresh act at once, as the handheld's reset button
// does: a search running at the slowest speed is stopped where it is, not
// waited for, on every engine.
#include "fixture.h"
#include "rehearsal_fixture.h"
#include "scenario.h"

#include "sim/window/window_driver.h"

#include <gtest/gtest.h>

namespace {

using zt::EngineChoice;
using zt::Sim;

class WindowResetOn : public ::testing::TestWithParam<EngineChoice> {};

// The search under way at 1/32x (it would take minutes): `driver` holds the
// program a frame into the reset that began it.
void searchAtTheSlowestSpeed(Sim& sim, sim::WindowDriver& driver) {
    sim.install("/documents/ndless/startup/zorpa.tns");
    driver.setSpeed(sim::Speed::ThirtySecond);
    driver.submit(rt::parsed("reset"));
    ASSERT_TRUE(rt::waitFor(driver, [](const sim::WindowView& v) { return v.frames >= 1; }));
}

// F5 stops the search at once: the next boot comes before the search has
// drawn more than the frame it was at, and the handheld goes on from there.
TEST_P(WindowResetOn, F5InterruptsTheRunningCommand) {
    Sim sim(GetParam(), sim::Model::Colour, sim::KeypadKind::Touchpad, 204);
    sim::WindowDriver driver(sim.session(), nullptr, false);
    searchAtTheSlowestSpeed(sim, driver);
    const sim::WindowView before = driver.view();
    driver.pressReset();
    ASSERT_TRUE(rt::waitFor(driver, [&](const sim::WindowView& v) {
        return v.boots == before.boots + 1;
    })) << "the reset waited for the search";
    EXPECT_LE(driver.view().frames, before.frames + 1);
    driver.setSpeed(sim::Speed::Fastest);
    rt::settled(driver);
    driver.stop();
}

// Fresh stops it as well, then empties the store: nothing is left to run.
TEST_P(WindowResetOn, FreshInterruptsTheRunningCommand) {
    Sim sim(GetParam(), sim::Model::Colour, sim::KeypadKind::Touchpad, 204);
    sim::WindowDriver driver(sim.session(), nullptr, false);
    searchAtTheSlowestSpeed(sim, driver);
    driver.freshHandheld();
    ASSERT_TRUE(rt::waitFor(driver, [](const sim::WindowView& v) {
        return !v.busy && v.files.empty() && v.note.rfind("fresh handheld", 0) == 0;
    })) << "Fresh waited for the search";
    rt::settled(driver);
    driver.stop();
    EXPECT_FALSE(sim.file("/documents/ndless/startup/zorpa.tns"));
}

INSTANTIATE_TEST_SUITE_P(EveryEngine, WindowResetOn, ::testing::ValuesIn(zt::allEngines()),
                         [](const auto& info) { return info.param.name; });

} // namespace
