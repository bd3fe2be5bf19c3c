// zorpa-window-bench: the window's key-to-frame time, the time from a key
// going down (the driver's command, as the window submits it) to the view
// holding the program's next frame, at each speed that matters, on the
// native engine and, given zorpa.tns, on the ARM engine. Prints figures;
// the goal is 50 ms at 1x.
//
//   zorpa-window-bench [zorpa.tns]
#include "sim/session/options.h"
#include "sim/engines/engines.h"
#include "sim/window/window_driver.h"
#include "sim/window/window_picture.h"

#include "common/temp_folder.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Key presses measured per row.
const int PRESSES = 24;
const double GOAL_MS = 50;

// Milliseconds from each key's hold to the frame it brings, in order.
std::vector<double> keyToFrame(const sim::Options& options, sim::Speed speed) {
    sim::TempFolder store("zorpa-window-bench-");
    sim::DeviceConfig config;
    config.storeDir = store.path();
    sim::Session session(config, sim::makeEngine(options));
    sim::WindowDriver driver(session, nullptr, false);
    std::mutex m;
    std::condition_variable changed;
    driver.setWake([&] { changed.notify_all(); });
    driver.setSpeed(speed);
    auto waitUntil = [&](auto ready) {
        std::unique_lock<std::mutex> lock(m);
        while (!ready()) {
            changed.wait_for(lock, std::chrono::milliseconds(1));
        }
    };
    sim::Command c;
    c.kind = sim::Command::Kind::Launch;
    driver.submit(c);
    waitUntil([&] { return driver.idle() && driver.view().frames > 0; });
    std::vector<double> out;
    for (int i = 0; i < PRESSES; ++i) {
        int before = driver.view().frames;
        c.key = i % 2 == 0 ? sim::Key::Right : sim::Key::Left; // up one step, down again
        c.kind = sim::Command::Kind::Hold;
        auto t0 = Clock::now();
        driver.submit(c);
        waitUntil([&] { return driver.view().frames > before; });
        out.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        c.kind = sim::Command::Kind::Release;
        driver.submit(c);
        waitUntil([&] { return driver.idle(); });
    }
    driver.stop();
    return out;
}

// Milliseconds to draw the window's picture (scale 2) of a running
// handheld: the window's own part of a key's way to the screen.
double drawTime() {
    sim::TempFolder store("zorpa-window-bench-");
    sim::DeviceConfig config;
    config.storeDir = store.path();
    sim::Session session(config, sim::makeEngine(sim::Options{}));
    sim::WindowDriver driver(session, nullptr, false);
    sim::Command c;
    c.kind = sim::Command::Kind::Launch;
    driver.submit(c);
    while (!driver.idle() || driver.view().frames == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sim::WindowView view = driver.view();
    driver.stop();
    auto size = sim::windowSizeFor(2);
    sim::WindowLayout layout = sim::layoutFor(size.first, size.second, true);
    std::vector<uint32_t> pixels;
    const int times = 20;
    auto t0 = Clock::now();
    for (int i = 0; i < times; ++i) {
        sim::drawWindow(view, layout, sim::WindowExtras{}, pixels);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / times;
}

void row(const char* engine, sim::Speed speed, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    double median = ms[ms.size() / 2], worst = ms.back();
    std::printf("%-7s %-8s median %8.1f ms   worst %8.1f ms   goal %.0f ms at 1x: %s\n", engine,
                sim::speedName(speed).c_str(), median, worst, GOAL_MS,
                speed != sim::Speed::One ? "-" : (worst <= GOAL_MS ? "met" : "NOT met"));
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: zorpa-window-bench [zorpa.tns]\n");
        return 2;
    }
    try {
        std::printf("key-to-frame in the window's driver, %d presses a row\n", PRESSES);
        std::printf("drawing the window's picture (scale 2): %.1f ms\n", drawTime());
        for (sim::Speed speed : {sim::Speed::One, sim::Speed::Fastest}) {
            sim::Options native;
            row("native", speed, keyToFrame(native, speed));
            if (argc == 2) {
                sim::Options arm;
                arm.program = argv[1];
                row("arm", speed, keyToFrame(arm, speed));
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zorpa-window-bench: %s\n", e.what());
        return 2;
    }
    return 0;
}
