// The time figures: key presses and the search rehearsal with the busy
// wait fast-forwarded and not, a power-on start, and a press's time on
// the handheld.
#include "bench/zorpa_bench.h"

#include <algorithm>

namespace bench {

namespace {

// Key presses timed a row, and power-on starts timed for the cost of one.
const int TIMED_PRESSES = 8;
const int TIMED_STARTS = 100;
const double PRESS_GOAL_MS = 5;         // a key's press in fast mode
const double PRESS_STRICT_GOAL_MS = 30; // and in strict mode

double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Key presses that change the panel (Right and Left in turn, each a step
// of Base, each followed by the busy wait), each to its frame and on until
// the program waits again: the median wall time in milliseconds. Adds the
// handheld's estimated time of a press and the instructions to `f` for
// fast mode with the fast-forward on.
double keyPresses(Model model, const std::string& tns, sim::ArmMode mode, bool fastForward,
                  TimeFigures& f) {
    Bench b(model, tns, 0, mode);
    b.arm->setFastForward(fastForward);
    b.timed([&] { b.session->launch(); });
    std::vector<double> ms;
    double handheld = 0;
    for (int i = 0; i < TIMED_PRESSES; ++i) {
        double before = b.arm->handheldSeconds().value_or(0);
        auto t0 = Clock::now();
        b.timed([&] { b.session->press(i % 2 == 0 ? Key::Right : Key::Left); });
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        handheld += b.arm->handheldSeconds().value_or(0) - before;
    }
    if (mode == sim::ArmMode::Fast && fastForward) {
        f.pressHandheld = handheld / TIMED_PRESSES;
        f.counted += b.instructions();
        f.executed += b.executed();
    }
    return medianOf(ms);
}

// The search rehearsal's wall time in seconds, the best of a few runs (a
// run is a tenth of a second, which a moment's load on the machine doubles).
double rehearsalSeconds(Model model, const std::string& tns, bool fastForward, TimeFigures& f) {
    const int runs = 3;
    double best = 0;
    for (int i = 0; i < runs; ++i) {
        Bench search(model, tns, freezeAt(model));
        search.arm->setFastForward(fastForward);
        rehearse(search);
        best = i == 0 ? search.seconds : std::min(best, search.seconds);
        if (fastForward && i == 0) {
            f.counted += search.instructions();
            f.executed += search.executed();
        }
    }
    return best;
}

// The wall time of a start in milliseconds: the startup program finding a
// saved word and putting it in force (about a thousand instructions), one
// power-on after another on one session.
double startCost(Model model, const std::string& tns) {
    Bench b(model, tns);
    b.session->launch();
    b.session->press(Key::Var); // saves the word
    b.session->press(Key::Esc);
    b.session->install(std::string(sim::STARTUP_DIR) + "/zorpa.tns");
    size_t before = b.stats().starts.size();
    b.timed([&] {
        for (int i = 0; i < TIMED_STARTS; ++i) {
            b.session->powerOn();
        }
    });
    b.expectReturned("power-on start");
    if (b.stats().starts.size() != before + TIMED_STARTS) {
        throw Failure(std::string(modelName(model)) + ": the power-on starts did not all run");
    }
    return 1000 * b.seconds / TIMED_STARTS;
}

} // namespace

TimeFigures measureTime(Model model, const std::string& tns) {
    TimeFigures f;
    for (int strict = 0; strict < 2; ++strict) {
        for (int off = 0; off < 2; ++off) {
            f.pressMs[strict][off] = keyPresses(
                model, tns, strict != 0 ? sim::ArmMode::Strict : sim::ArmMode::Fast, off == 0, f);
        }
    }
    f.rehearsal[0] = rehearsalSeconds(model, tns, true, f);
    f.rehearsal[1] = rehearsalSeconds(model, tns, false, f);
    f.startMs = startCost(model, tns);
    return f;
}

void timeRows(const TimeFigures& c, const TimeFigures& g) {
    auto ms = [](double v) { return fixed(v, 1) + " ms"; };
    auto goal = [&](double goalMs, double colour, double grey) {
        return both(colour <= goalMs, grey <= goalMs);
    };
    row("instructions counted (key presses and search rehearsal)", grouped(c.counted),
        grouped(g.counted), "", "");
    row("instructions executed (counted less the busy wait's rounds skipped)", grouped(c.executed),
        grouped(g.executed), "", "");
    row("key press, wall time (median of " + std::to_string(TIMED_PRESSES) + "), fast mode",
        ms(c.pressMs[0][0]), ms(g.pressMs[0][0]), "<= " + ms(PRESS_GOAL_MS),
        goal(PRESS_GOAL_MS, c.pressMs[0][0], g.pressMs[0][0]));
    row("key press, wall time, strict mode", ms(c.pressMs[1][0]), ms(g.pressMs[1][0]),
        "<= " + ms(PRESS_STRICT_GOAL_MS),
        goal(PRESS_STRICT_GOAL_MS, c.pressMs[1][0], g.pressMs[1][0]));
    row("key press, wall time, fast mode, no fast-forward", ms(c.pressMs[0][1]),
        ms(g.pressMs[0][1]), "", "");
    row("key press, wall time, strict mode, no fast-forward", ms(c.pressMs[1][1]),
        ms(g.pressMs[1][1]), "", "");
    row("key press on the handheld at the power-on clock (estimate)",
        fixed(c.pressHandheld, 3) + " s", fixed(g.pressHandheld, 3) + " s", "", "");
    row("search rehearsal, wall time", fixed(c.rehearsal[0], 3) + " s",
        fixed(g.rehearsal[0], 3) + " s", "", "");
    row("search rehearsal, wall time, no fast-forward", fixed(c.rehearsal[1], 3) + " s",
        fixed(g.rehearsal[1], 3) + " s", "", "");
    row("start (power-on apply), wall time", ms(c.startMs), ms(g.startMs), "", "");
}

} // namespace bench
