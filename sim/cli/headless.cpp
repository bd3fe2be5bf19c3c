/*
 * Runs a whole script, or a single launch, without a window. readScript opens the source and hands
 * it to parseScript; runHeadless takes the resulting commands to the session one after another.
 * With tracing on, device events pass through an observer to the Narrator, then through the
 * LineFolder, and reach the caller's trace function as text. What the folder still holds is
 * printed on both ways out.
 */
#include "sim/cli/headless.h"
#include "sim/session/narrate.h"
#include "sim/session/report.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sys/stat.h>

namespace sim {

std::vector<Command> readScript(const std::string& script) {
    if (script == "-") {
        struct stat st;
        if (fstat(0, &st) == 0 && S_ISDIR(st.st_mode)) {
            throw InputError("<stdin>: the script is a folder");
        }
        return parseScript(std::cin, "<stdin>");
    }
    std::ifstream in(script);
    std::error_code ec;
    if (!in) {
        throw InputError(shown(script) + ": cannot open the script: " + std::strerror(errno));
    }
    // An ifstream can open a folder successfully on Linux and fail only when read, so a good
    // stream is no proof of a file.
    if (std::filesystem::is_directory(script, ec)) {
        throw InputError(shown(script) + ": the script is a folder");
    }
    return parseScript(in, script);
}

void runHeadless(Session& session, const Options& o, const std::vector<Command>& commands,
                 const std::function<void(const std::string&)>& trace) {
    Device& device = session.device();
    // The trace tells what happened, as the window's log does.
    Narrator narrator(device);
    LineFolder folder;
    auto print = [&](const std::vector<Told>& lines) {
        for (const auto& line : lines) {
            trace(toldLine(line));
        }
    };
    auto tell = [&](const std::vector<Told>& lines) { print(folder.add(lines)); };
    int observer = 0;
    if (o.trace) {
        // The lambda refers to locals of this function, so the observer must be removed before it
        // returns or throws.
        observer = device.addObserver([&](const Event& e) { tell(narrator.tell(e)); });
    }
    auto screenshot = [&](const std::string& file) { writeScreen(device, file, "screenshot"); };
    try {
        for (const auto& c : commands) {
            try {
                runCommand(session, c, screenshot);
            } catch (const SetupError& e) {
                throw InputError(c.where + ": " + e.what());
            }
            if (o.trace && (c.kind == Command::Kind::Install || c.kind == Command::Kind::Copy)) {
                // The user's copy, which the device does not report itself.
                tell(narrator.tellCopiedIn(c.file));
            }
        }
        // Tests the script's name, not the command count, so a script without commands launches
        // nothing.
        if (o.script.empty()) {
            session.launch();
        }
    } catch (...) {
        if (o.trace) {
            device.removeObserver(observer);
            print(folder.flush());
        }
        throw;
    }
    if (o.trace) {
        tell(narrator.finish());
        device.removeObserver(observer);
        print(folder.flush());
    }
}

} // namespace sim
