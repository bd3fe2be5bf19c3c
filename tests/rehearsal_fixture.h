// The window's driver on a real session, as the rehearsal tests drive it:
// script lines, waiting for the driver, a store with leftovers, a store's
// files and the log's lines.
#ifndef ZORPA_TESTS_REHEARSAL_FIXTURE_H
#define ZORPA_TESTS_REHEARSAL_FIXTURE_H

#include "sim/session/script.h"
#include "sim/engines/native_engine.h"
#include "sim/session/session.h"
#include "sim/window/window_driver.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace rt {

namespace fs = std::filesystem;

inline const char STATE_FILE[] = "/documents/ndless/zorpa.cfg.tns";
inline const char STARTUP_PROGRAM[] = "/documents/ndless/startup/zorpa.tns";

inline sim::Command parsed(const std::string& line) {
    std::istringstream in(line + "\n");
    return sim::parseScript(in, "test")[0];
}

// Waits until every command submitted so far has run.
inline sim::WindowView settled(sim::WindowDriver& driver) {
    std::promise<sim::WindowView> done;
    auto view = done.get_future();
    driver.submitTask([&done](const sim::WindowView& v) { done.set_value(v); });
    return view.get();
}

// Polls the view until `ready` holds (at most 20 s).
inline bool waitFor(sim::WindowDriver& driver,
                    const std::function<bool(const sim::WindowView&)>& ready) {
    for (int i = 0; i < 2000; ++i) {
        if (ready(driver.view())) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A store a user has used before: a saved word and the program in the
// startup folder, so a power-on only applies the word and returns.
inline void leaveLeftovers(const std::string& dir, sim::Model model = sim::Model::Colour) {
    sim::DeviceConfig config;
    config.model = model;
    config.storeDir = dir;
    sim::Session session(config, std::make_unique<sim::NativeEngine>());
    session.launch();
    session.press(sim::Key::Var); // saves the power-on word
    session.press(sim::Key::Esc);
    session.install(STARTUP_PROGRAM);
}

// Every file of a store folder, by its path inside it, with its bytes.
inline std::map<std::string, std::string> filesOf(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            out[fs::relative(e.path(), dir).string()] =
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return out;
}

// Runs a shell command; its standard output, or nothing when it failed.
inline std::optional<std::string> shell(const std::string& command) {
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) {
        return std::nullopt;
    }
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) {
        out.append(buffer, n);
    }
    return pclose(p) == 0 ? std::optional<std::string>(out) : std::nullopt;
}

inline std::vector<std::string> logTexts(const sim::WindowView& v) {
    std::vector<std::string> out;
    for (const auto& t : v.log) {
        out.push_back(sim::toldLine(t));
    }
    return out;
}

inline bool logHas(const sim::WindowView& v, const std::string& text) {
    for (const auto& t : v.log) {
        if (sim::toldLine(t).find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace rt

#endif
