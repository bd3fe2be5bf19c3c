// Scenario tests: the whole program on the simulated handheld, driven by
// zorpa-sim's scripts, on every engine: the native build and zorpa.tns
// under ARM emulation at two load addresses (one 8-aligned, one only
// 4-aligned). Each scenario runs on every engine and must give the same
// bytes everywhere.
#ifndef ZORPA_TESTS_SCENARIO_H
#define ZORPA_TESTS_SCENARIO_H

#include "app/state.h"
#include "fixture.h"
#include "sim/engines/engines.h"
#include "sim/session/options.h"
#include "sim/engines/native_engine.h"
#include "sim/session/script.h"
#include "sim/session/session.h"
#include "zorpa_version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zt {

struct EngineChoice {
    std::string name;        // "native", "arm8", "arm4"
    uint32_t loadAddress;    // 0 for native
    bool strict = false;     // the ARM engine's strict mode
    bool fastForward = true; // the ARM engine's fast-forward of the busy wait
};

// The words put in force, in order: the clock word last written to the
// clock register at each write of the apply register.
inline std::vector<uint32_t> wordsPutInForce(const sim::Device& dev) {
    std::vector<uint32_t> words;
    uint32_t last = 0;
    for (const auto& w : dev.clockWrites()) {
        if (w.address == 0x900B0000u) {
            last = w.value;
        } else {
            words.push_back(last);
        }
    }
    return words;
}

inline std::vector<EngineChoice> allEngines() {
    std::vector<EngineChoice> engines{{"native", 0}};
#ifdef ZORPA_TNS_PATH
    engines.push_back({"arm8", 0x10800008u});
    engines.push_back({"arm4", 0x10A00004u});
#endif
    return engines;
}

inline std::unique_ptr<sim::Engine> makeEngineFor(const EngineChoice& e) {
    if (e.loadAddress == 0) {
        return std::make_unique<sim::NativeEngine>();
    }
    sim::Options o;
#ifdef ZORPA_TNS_PATH
    o.program = ZORPA_TNS_PATH;
#endif
    o.loadAddress = e.loadAddress;
    o.strict = e.strict;
    o.fastForward = e.fastForward;
    return sim::makeEngine(o);
}

// The engine `e` running a program file that does not declare the 240x320
// panel, as the program files of before, which only the plain loader takes:
// zorpa.tns with its Zehn header's signature cleared (the branch at offset 4
// is the same), or the native engine's stand-in without its header.
inline std::unique_ptr<sim::Engine> makeUndeclaredEngineFor(const EngineChoice& e) {
    if (e.loadAddress == 0) {
        return std::make_unique<sim::NativeEngine>(
            "", sim::standInProgramFile("zorpa, native build, undeclared panel\n", ZORPA_VERSION,
                                        false));
    }
    std::vector<uint8_t> file = makeEngineFor(e)->programFile();
    file[8] = 0; // the Zehn signature's first byte
    TempDir folder;
    std::string path = folder.path() + "/undeclared.tns";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    sim::Options o;
    o.program = path;
    o.loadAddress = e.loadAddress;
    o.strict = e.strict;
    o.fastForward = e.fastForward;
    return sim::makeEngine(o);
}

// A fresh temporary store folder.
using StoreDir = TempDir;

// Runs script lines on `session`, closing the launcher's compatibility-mode
// dialog with Enter whenever one shows after a command, as the user does on
// the handheld (the dialog itself is tested on its own); a script error
// ends the run with an InputError.
inline void runClosingDialogs(sim::Session& session, const std::string& script) {
    std::istringstream in(script);
    for (const auto& command : sim::parseScript(in, "scenario")) {
        sim::runCommand(session, command, [](const std::string&) {});
        for (int presses = 0; presses < 100 && !session.device().dialog().empty(); ++presses) {
            session.press(sim::Key::Enter, 1);
        }
    }
}

// One simulated handheld with the program on it.
class Sim {
  public:
    Sim(const EngineChoice& engine, sim::Model model,
        sim::KeypadKind keypad = sim::KeypadKind::Clickpad, int32_t freezeAt = 0,
        uint32_t clock = 0)
        : Sim(engine, configOf(model, keypad, freezeAt, clock)) {}
    // A handheld with any options; its store is the test's own folder.
    Sim(const EngineChoice& engine, sim::DeviceConfig c) : Sim(makeEngineFor(engine), c) {}
    // The same with an engine of its own and the launcher's revision.
    Sim(std::unique_ptr<sim::Engine> engine, sim::Model model, int32_t launcherRevision,
        sim::KeypadKind keypad = sim::KeypadKind::Clickpad, int32_t freezeAt = 0,
        uint32_t clock = 0)
        : Sim(std::move(engine),
              revised(configOf(model, keypad, freezeAt, clock), launcherRevision)) {}
    Sim(std::unique_ptr<sim::Engine> engine, sim::DeviceConfig c) {
        c.storeDir = store_.path();
        session_ = std::make_unique<sim::Session>(c, std::move(engine));
        session_->device().store().makeDir("/documents");
        session_->device().store().makeDir("/documents/ndless");
    }
    sim::Session& session() { return *session_; }
    sim::Device& dev() { return session_->device(); }

    // Runs script lines, closing the launcher's dialogs (runClosingDialogs).
    void run(const std::string& script) { runClosingDialogs(*session_, script); }

    // Places the program file at a handheld path (the engine's own file).
    void install(const std::string& path) {
        ASSERT_TRUE(dev().store().writeAll(path, session_->engine().programFile())) << path;
    }
    std::vector<uint8_t> programFile() { return session_->engine().programFile(); }

    std::optional<std::vector<uint8_t>> file(const std::string& path) {
        return dev().store().readAll(path);
    }
    void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(dev().store().writeAll(path, bytes)) << path;
    }
    void writeState(const StateRecord& r) {
        std::vector<uint8_t> bytes(sizeof r);
        std::memcpy(bytes.data(), &r, sizeof r);
        writeFile(STATE_FILE_PATH, bytes);
    }
    // The state file as a record; nothing when it is missing.
    std::optional<StateRecord> state() {
        auto bytes = file(STATE_FILE_PATH);
        if (!bytes) {
            return std::nullopt;
        }
        StateRecord r{};
        std::memcpy(&r, bytes->data(), std::min(bytes->size(), sizeof r));
        return r;
    }
    bool startupCopyPresent() { return dev().store().exists(STARTUP_COPY_PATH); }
    sim::Frequencies inForce() { return sim::frequenciesOf(dev().model(), dev().clockInForce()); }

  private:
    static sim::DeviceConfig revised(sim::DeviceConfig c, int32_t launcherRevision) {
        c.launcherRevision = launcherRevision;
        return c;
    }
    static sim::DeviceConfig configOf(sim::Model model, sim::KeypadKind keypad, int32_t freezeAt,
                                      uint32_t clock) {
        sim::DeviceConfig c;
        c.model = model;
        c.keypad = keypad;
        c.freezeAtMHz = freezeAt;
        c.powerOnClock = clock;
        return c;
    }

    StoreDir store_;
    std::unique_ptr<sim::Session> session_;
};

struct ScenarioParam {
    EngineChoice engine;
    sim::Model model;
};

inline std::vector<ScenarioParam> scenarioParams(std::vector<sim::Model> models) {
    std::vector<ScenarioParam> out;
    for (const auto& e : allEngines()) {
        for (auto m : models) {
            out.push_back({e, m});
        }
    }
    return out;
}

// Test names say the engine and model, and so does gtest's parameter print.
inline void PrintTo(const ScenarioParam& p, std::ostream* os) {
    *os << p.engine.name << " " << sim::modelName(p.model);
}

inline std::string scenarioName(const ::testing::TestParamInfo<ScenarioParam>& info) {
    std::string model = sim::modelName(info.param.model);
    model.erase(std::remove(model.begin(), model.end(), '-'), model.end()); // "cxw"
    model[0] = static_cast<char>(model[0] - 'a' + 'A');
    return info.param.engine.name + "_" + model;
}

} // namespace zt

#endif
