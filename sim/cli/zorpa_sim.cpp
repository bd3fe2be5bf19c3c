// zorpa-sim: the simulated handheld, driven by a script or a window.
#include "sim/engines/engines.h"
#include "sim/cli/narrate.h"
#include "sim/cli/options.h"
#include "sim/cli/report.h"
#include "sim/cli/script.h"
#include "sim/engines/session.h"
#include "common/temp_folder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <unistd.h>

namespace {

// The folder that keeps the window's handheld files between runs, so that a
// saved word survives as it does on a handheld.
std::string userStore() {
    // An empty XDG_DATA_HOME counts as unset. With HOME=/home/u and no XDG_DATA_HOME the result is
    // /home/u/.local/share/zorpa/store.
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::string base = data != nullptr && *data != 0 ? data
                       : home != nullptr             ? std::string(home) + "/.local/share"
                                                     : std::string();
    if (base.empty()) {
        throw sim::InputError("--store: no HOME to keep the handheld's files in; give --store DIR");
    }
    return base + "/zorpa/store";
}

// Takes the options by value because it fills in the window's defaults. Returns 0, 1 when the
// program faulted, 2 when the summary cannot be written, or the window's own nonzero code; bad
// input leaves as InputError.
int run(sim::Options o) {
    if (!o.record.empty() && (o.headless || !o.script.empty())) {
        throw sim::InputError("--record: only a window session can be recorded");
    }
    if (!o.shots.empty() && (o.headless || !o.script.empty())) {
        throw sim::InputError("--shots: only the window takes screenshots (use --screenshot)");
    }
    // Without a script the window opens, with its own defaults: the
    // zorpa.tns this build made, and a store that persists.
    bool window = o.script.empty() && !o.headless && sim::windowAvailable();
    if (window) {
        // Without a built file the program stays empty, and makeEngine gets the options that way.
        if (o.program.empty() && std::filesystem::exists(ZORPA_BUILT_TNS)) {
            o.program = ZORPA_BUILT_TNS;
        }
        if (o.store.empty()) {
            o.store = userStore();
            sim::checkStoreFolder(o.store);
        }
    } else if (!o.record.empty()) {
        throw sim::InputError("--record: no display to open the window on");
    }
    // Read and check the whole script before anything runs.
    std::vector<sim::Command> commands;
    if (!o.script.empty()) {
        if (o.script == "-") {
            commands = sim::parseScript(std::cin, "<stdin>");
        } else {
            std::ifstream in(o.script);
            if (!in) {
                throw sim::InputError(o.script + ": cannot open the script");
            }
            commands = sim::parseScript(in, o.script);
        }
    }
    // Comes after the window's defaults, since the engine is made from the options they change.
    auto engine = sim::makeEngine(o);

    // Declared before the session: locals are destroyed in reverse order, so the temporary
    // folder's object outlives the session that uses its path.
    std::unique_ptr<sim::TempFolder> temp;
    sim::DeviceConfig config;
    config.model = o.model;
    config.keypad = o.keypad;
    config.powerOnClock = o.clock;
    config.freezeAtMHz = o.freezeAt;
    if (o.store.empty()) {
        try {
            temp = std::make_unique<sim::TempFolder>("zorpa-store-");
        } catch (const std::runtime_error& e) {
            throw sim::InputError(e.what());
        }
        config.storeDir = temp->path();
    } else {
        config.storeDir = o.store;
    }
    std::unique_ptr<sim::Session> session;
    try {
        // The engine moves into the session here, and `engine` is empty from now on.
        session = std::make_unique<sim::Session>(config, std::move(engine));
    } catch (const std::runtime_error& e) {
        throw sim::InputError(std::string("--store: ") + e.what());
    }
    sim::Device& device = session->device();
    // The trace tells what happened, as the window's log does; the window's
    // driver tells it itself, on the thread that runs the program.
    sim::Narrator narrator(device);
    if (o.trace && !window) {
        // Held by reference, so that the events, the install lines and finish() below all go
        // through the same narrator.
        device.addObserver([&narrator](const sim::Event& e) {
            for (const auto& line : narrator.tell(e)) {
                std::printf("%s\n", line.text.c_str());
            }
            // stdout is usually buffered in full when piped; flushing per event lets a reader
            // follow the run as it happens.
            std::fflush(stdout);
        });
    }
    // A picture that cannot be written gives a message but neither stops the run nor changes the
    // exit code.
    auto screenshot = [&](const std::string& file) {
        if (!sim::writeScreenshot(device, file)) {
            std::fprintf(stderr, "zorpa-sim: cannot write %s\n", file.c_str());
        }
    };

    // Tests the script's name, not its commands: a script of nothing but comments runs nothing,
    // not even a launch. The loop calls runCommand itself so that it can add trace lines after
    // each install.
    if (!o.script.empty()) {
        for (const auto& c : commands) {
            sim::runCommand(*session, c, screenshot);
            if (o.trace && c.kind == sim::Command::Kind::Install) {
                // The user's copy, which the device does not report itself.
                for (const auto& line : narrator.tellCopiedIn(c.file)) {
                    std::printf("%s\n", line.text.c_str());
                }
            }
        }
    } else if (window) {
        int rc = sim::runWindow(*session, o);
        // A nonzero code returns at once, without the final screenshot, stats or summary.
        if (rc != 0) {
            return rc;
        }
    } else {
        session->launch();
    }

    if (o.trace && !window) {
        for (const auto& line : narrator.finish()) {
            std::printf("%s\n", line.text.c_str());
        }
        std::fflush(stdout);
    }
    // Taken after the last command or the window's end, so it shows the state the run finished in.
    if (!o.screenshot.empty()) {
        screenshot(o.screenshot);
    }
    if (!o.stats.empty()) {
        sim::writeStats(*session, o.stats);
    }
    if (!o.summary.empty()) {
        std::ofstream out(o.summary);
        out << sim::summaryJson(device) << "\n";
        // A failed open leaves the stream failed as well, so this one test covers both. Returning
        // here puts code 2 ahead of the fault's 1.
        if (!out) {
            std::fprintf(stderr, "zorpa-sim: cannot write %s\n", o.summary.c_str());
            return 2;
        }
    }
    // Tested last, so that a faulted run still leaves its screenshot, stats and summary.
    if (device.runState() == sim::RunState::Fault) {
        std::fprintf(stderr, "zorpa-sim: fault: %s\n", device.faultReason().c_str());
        return 1;
    }
    return 0;
}

} // namespace

// Exceptions end in code 2, which keeps bad input apart from the 1 that run() returns for a fault.
int main(int argc, char** argv) {
    try {
        sim::Options o = sim::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
        if (o.help) {
            std::fputs(sim::helpText().c_str(), stdout);
            return 0;
        }
        return run(o);
    } catch (const sim::InputError& e) {
        std::fprintf(stderr, "zorpa-sim: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zorpa-sim: %s\n", e.what());
        return 2;
    }
}
