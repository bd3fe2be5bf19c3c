// Fuzz target (a): whatever is in the state file (0..64 bytes, or no file),
// started by a launch or at power-on, on either model and keypad, as the
// user's program or as the startup copy, then a short key script; the whole
// program runs on the device model. A handheld that froze is reset until it
// runs again. Any of these aborts (a finding):
//   - a fault of the device model, or a sanitizer report;
//   - a clock word that stops a clock (Base 0 MHz or a zero divider) put in
//     force, other than by the user's own apply key in an interactive
//     session (a CPU or AHB that only rounds down to 0 MHz still runs);
//   - a file or folder outside /documents/ndless/ created, written or removed;
//   - a handheld that still freezes after 140 resets (a boot loop), unless
//     what freezes it is the power-on apply of a word the user saved.
//
// Input: byte 0 flags (bit 0 colour, bit 1 power-on, bit 2 touchpad keypad,
// bit 3 the program is the startup copy); byte 1 the freeze threshold; byte
// 2 the state file's length (more than 64: no file), then its bytes; then
// up to 8 script bytes, each an action (top 3 bits: press, press three
// times, run, reset, launch, power-on) on a key (the rest, modulo 16).
#include "common/program_file.h"
#include "common/state_file.h"
#include "platform/host/host.h"
#include "program_data.h"
#include "zorpa_version.h"
#include "common/temp_folder.h"
#include "sim/session/narrate.h"
#include "sim/session/session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace {

using sim::STARTUP_COPY;
using sim::STATE_FILE;
const char STARTUP_PROGRAM[] = "/documents/ndless/startup/zorpa.tns";
const size_t MAX_STATE_BYTES = 64;
const size_t MAX_SCRIPT = 8;
// A damaged record may name a word far above where the handheld freezes; the
// search then comes down one Base step for every two freezes, at most 63
// steps: bounded, but slow.
const int MAX_RESETS = 140;

// The program library run in this process; its globals are put back before
// every start.
class LibraryEngine : public sim::Engine {
  public:
    std::string name() const override { return "fuzz"; }
    std::vector<uint8_t> programFile() const override {
        return sim::standInProgramFile("zorpa, the fuzz target's build\n", ZORPA_VERSION);
    }
    void runProgram(sim::Device& device, const std::vector<uint8_t>&,
                    const std::vector<std::string>& argv) override {
        restoreProgramData();
        std::vector<std::string> args = argv;
        std::vector<char*> ptrs;
        for (auto& a : args) {
            ptrs.push_back(a.data());
        }
        ptrs.push_back(nullptr);
        int result = zorpaNativeRun(&device, static_cast<int>(args.size()), ptrs.data());
        if (result != HOST_HALTED) {
            device.endBoot(result);
        }
    }
};

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "state_fuzz: %s\n", what.c_str());
    std::abort();
}

using sim::TempFolder;

// Boots started from the file browser in which the script pressed an apply
// key: the user may put in force whatever word the panel shows, even one
// that stops the clock (say, loaded from an empty state file); that is the
// user's choice, so the zero-frequency rule leaves these boots out.
std::set<int> userApplies;

void check(sim::Device& dev) {
    const char folder[] = "/documents/ndless/";
    for (const auto& e : dev.events()) {
        bool file =
            e.kind == sim::Event::Kind::FileCreated || e.kind == sim::Event::Kind::FileWritten ||
            e.kind == sim::Event::Kind::FileRemoved || e.kind == sim::Event::Kind::DirCreated ||
            e.kind == sim::Event::Kind::DirRemoved;
        if (file && e.path.rfind(folder, 0) != 0) {
            finding("touched " + e.path);
        }
        if (e.kind == sim::Event::Kind::Fault) {
            finding("device fault: " + e.text);
        }
    }
    uint32_t reg = sim::powerOnClock(dev.model());
    int boot = 0;
    for (const auto& w : dev.clockWrites()) {
        if (w.boot != boot) {
            boot = w.boot;
            reg = sim::powerOnClock(dev.model());
        }
        if (w.address == 0x900B0000u) {
            reg = w.value;
        } else if (userApplies.count(w.boot) == 0) {
            sim::Frequencies f = sim::frequenciesOf(dev.model(), reg);
            if (f.stops) {
                if (std::getenv("STATE_FUZZ_TRACE") != nullptr) {
                    for (const auto& e : dev.events()) {
                        std::fprintf(stderr, "  %s\n", sim::eventText(dev.model(), e).c_str());
                    }
                }
                char text[96];
                std::snprintf(text, sizeof text, "put in force 0x%08X (%d/%d/%d MHz) at boot %d",
                              reg, f.base, f.cpu, f.ahb, w.boot);
                finding(text);
            }
        }
    }
}

// True when the last freeze is the power-on apply of a saved word (phase 0)
// that freezes this handheld: the user saved it, and it is applied at every
// power-on as asked (holding Esc at power-on skips it). Not the search's doing.
bool savedWordFreezes(sim::Device& dev) {
    auto bytes = dev.store().readAll(STATE_FILE);
    if (!bytes || bytes->empty() || dev.freezeCauses().empty()) {
        return false;
    }
    StateRecord r = sim::stateReadFrom(*bytes);
    return r.phase == PHASE_IDLE && dev.freezeCauses().back() == static_cast<uint32_t>(r.config);
}

// True when the program running now was started from the file browser. A
// program start carries how it was started as data (atPowerOn); its text is
// empty.
bool launched(sim::Device& dev) {
    for (auto e = dev.events().rbegin(); e != dev.events().rend(); ++e) {
        if (e->kind == sim::Event::Kind::ProgramStart) {
            return e->boot == dev.boots() && !e->atPowerOn;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    keepProgramData();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    const uint8_t flags = data[0];
    TempFolder folder("zorpa-fuzz-");
    sim::DeviceConfig config;
    config.model = (flags & 1) ? sim::Model::Colour : sim::Model::Grey;
    config.keypad = (flags & 4) ? sim::KeypadKind::Touchpad : sim::KeypadKind::Clickpad;
    config.storeDir = folder.path();
    // A threshold above the CPU frequency of the word the handheld boots
    // with (132 or 90 MHz): the handheld runs until the program raises it.
    const int32_t bootCpu = sim::frequenciesOf(config.model, sim::powerOnClock(config.model)).cpu;
    config.freezeAtMHz = data[1] == 0 ? 0 : bootCpu + 1 + data[1];

    userApplies.clear();
    sim::Session session(config, std::make_unique<LibraryEngine>());
    sim::Device& dev = session.device();
    auto program = session.engine().programFile();
    dev.store().writeAll((flags & 8) ? STARTUP_COPY : STARTUP_PROGRAM, program);
    size_t at = 3;
    if (data[2] <= MAX_STATE_BYTES) {
        size_t n = std::min<size_t>(data[2], size - at);
        dev.store().writeAll(STATE_FILE, std::vector<uint8_t>(data + at, data + at + n));
        at += n;
    }

    if (flags & 2) {
        session.powerOn();
    } else {
        session.launch();
    }
    const auto& keys = sim::keyNames();
    for (size_t i = 0; at < size && i < MAX_SCRIPT; ++i, ++at) {
        sim::Key key = *sim::parseKey(keys[data[at] % keys.size()]);
        if (std::getenv("STATE_FUZZ_TRACE") != nullptr) {
            std::fprintf(stderr, "script: action %d key %s (events %zu)\n", data[at] >> 5,
                         sim::keyName(key).c_str(), dev.events().size());
        }
        bool applyKey = key == sim::Key::Enter || key == sim::Key::Five || key == sim::Key::Click;
        int action = data[at] >> 5;
        if (applyKey && action <= 2 && launched(dev)) {
            userApplies.insert(dev.boots());
        }
        switch (action) {
        case 0:
        case 1:
            session.press(key);
            break;
        case 2:
            // No key stays down past its command: a held key keeps an
            // interactive program redrawing up to the session's frame limit.
            session.press(key, 3);
            break;
        case 3:
            session.run();
            break;
        case 4:
            session.reset();
            break;
        case 5:
            session.launch();
            break;
        case 6:
            session.powerOn();
            break;
        default:
            session.run();
            break;
        }
    }
    // The user resets a frozen handheld until it runs again.
    for (int r = 0; dev.runState() == sim::RunState::Frozen; ++r) {
        if (r == MAX_RESETS) {
            check(dev);
            if (savedWordFreezes(dev)) {
                return 0;
            }
            if (std::getenv("STATE_FUZZ_TRACE") != nullptr) {
                for (const auto& e : dev.events()) {
                    if (e.kind == sim::Event::Kind::ClockWrite ||
                        e.kind == sim::Event::Kind::Freeze ||
                        e.kind == sim::Event::Kind::ProgramStart) {
                        std::fprintf(stderr, "  %s\n", sim::eventText(dev.model(), e).c_str());
                    }
                }
            }
            finding("still freezing after " + std::to_string(MAX_RESETS) + " resets");
        }
        session.reset();
    }
    check(dev);
    return 0;
}
