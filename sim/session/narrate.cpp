#include "sim/session/narrate.h"
#include "sim/device/handheld_map.h"
#include "sim/session/session.h"
#include "sim/shared/text.h"

#include <cstdio>

namespace sim {

namespace {

bool searching(int32_t phase) {
    return phase != PHASE_IDLE;
}

} // namespace

std::string phaseName(int32_t phase) {
    switch (phase) {
    case PHASE_IDLE:
        return "idle";
    case PHASE_BEGIN:
        return "begin";
    case PHASE_SEARCHING:
        return "searching";
    case PHASE_SEARCHING | PHASE_STEPPED_BACK:
        return "searching, stepped back";
    default:
        return std::to_string(phase);
    }
}

std::string wordText(Model model, uint32_t word) {
    Frequencies f = frequenciesOf(model, word);
    char b[80];
    std::snprintf(b, sizeof b, "%s (Base %d, CPU %d, AHB %d MHz)", hexWord(word).c_str(), f.base,
                  f.cpu, f.ahb);
    return b;
}

std::string recordText(Model model, const StateRecord& r) {
    return "phase " + phaseName(r.phase) + ", word " + wordText(model, uint32_t(r.config)) +
           ", test word " + wordText(model, uint32_t(r.testConfig)) + ", ceiling " +
           std::to_string(r.baseCeiling) + " MHz, freeze Base " + std::to_string(r.freezeBase) +
           " MHz";
}

bool wouldStopClock(Model model, uint32_t word) {
    Frequencies f = frequenciesOf(model, word);
    return f.base == 0 || f.cpu == 0 || f.ahb == 0;
}

std::string eventWords(Model model, const Event& e) {
    switch (e.kind) {
    case Event::Kind::Boot:
        return "boot (reset)";
    case Event::Kind::ProgramStart:
        return std::string("program start (") + (e.atPowerOn ? "startup" : "launch") + ")";
    case Event::Kind::ProgramEnd:
        return "program end, returned " + std::to_string(e.number);
    case Event::Kind::Freeze:
        return "freeze: " + e.text;
    case Event::Kind::ClockWrite: {
        Frequencies f = frequenciesOf(model, e.word);
        char b[96];
        std::snprintf(b, sizeof b, "clock write: clock %s (%d/%d/%d MHz) interrupts %d",
                      hexWord(e.word).c_str(), f.base, f.cpu, f.ahb, e.interrupts);
        return b;
    }
    case Event::Kind::FileCreated:
        return "file created: " + printable(e.path);
    case Event::Kind::FileWritten:
        return "file written: " + printable(e.path);
    case Event::Kind::FileRemoved:
        return "file removed: " + printable(e.path);
    case Event::Kind::DirCreated:
        return "folder created: " + printable(e.path);
    case Event::Kind::DirRemoved:
        return "folder removed: " + printable(e.path);
    case Event::Kind::FileClosed:
        return "file closed: " + printable(e.path) + " (" + std::to_string(e.size) + " bytes)";
    case Event::Kind::Frame:
        return "frame " + std::to_string(e.number);
    case Event::Kind::ScreenDrawn:
        return "drawn on the screen: " +
               (e.firstRow == e.lastRow
                    ? "pixel row " + std::to_string(e.firstRow)
                    : "pixel rows " + std::to_string(e.firstRow) + "-" + std::to_string(e.lastRow));
    case Event::Kind::Fault:
        return "fault: " + e.text;
    case Event::Kind::Print:
        return "print: " + e.text;
    case Event::Kind::Note:
        return e.text;
    case Event::Kind::Dialog:
        return "the launcher's dialog: " + e.text;
    }
    return "";
}

std::string toldLine(const Told& told) {
    return "[boot " + std::to_string(told.boot) + "] " + told.text;
}

std::string eventText(Model model, const Event& e) {
    return toldLine({e.boot, eventWords(model, e), false});
}

// Announcements that a change of the state file's record makes: the search
// begun, a freeze to be retried, the search settled, a word saved.
// `e` is the file's opening for writing, `size` and `bytes` what it held
// as it closed.
void Narrator::tellStateFile(const Event& e, uint64_t size, const std::vector<uint8_t>& bytes,
                             std::vector<Told>& out) {
    std::optional<StateRecord> r = decodeStateFile(bytes);
    const int boot = e.boot;
    if (!r) {
        out.push_back({e.boot,
                       eventWords(device_.model(), e) + " (" + std::to_string(size) +
                           " bytes, not a state record)",
                       false});
        lastRecord_.reset();
        return;
    }
    Model m = device_.model();
    out.push_back({e.boot, eventWords(m, e) + ": " + recordText(m, *r), false});
    std::optional<StateRecord> before = lastRecord_;
    lastRecord_ = r;
    bool wasSearching = before && searching(before->phase);
    Frequencies test = frequenciesOf(m, uint32_t(r->testConfig));
    if (!searching(r->phase)) {
        Frequencies f = frequenciesOf(m, uint32_t(r->config));
        if (wasSearching) {
            out.push_back({boot,
                           "The search settled at Base " + std::to_string(f.base) + " MHz (word " +
                               hexWord(uint32_t(r->config)) + ")",
                           true});
            settledBoot_ = e.boot;
        } else if (!before || before->config != r->config) {
            out.push_back({boot,
                           "Saved the word " + hexWord(uint32_t(r->config)) + " (Base " +
                               std::to_string(f.base) +
                               " MHz): a start at power-on puts it in force",
                           true});
        }
        return;
    }
    if (!wasSearching) {
        out.push_back({boot,
                       "The search began: it raises Base one step a pass, from " +
                           std::to_string(test.base) + " MHz",
                       true});
    }
    if (r->freezeBase != 0 && (!before || before->freezeBase != r->freezeBase)) {
        out.push_back(
            {boot,
             "The freeze at Base " + std::to_string(r->freezeBase) + " MHz is tried once more",
             true});
    }
    bool steppedBack = (r->phase & PHASE_STEPPED_BACK) != 0;
    if (steppedBack && (!before || (before->phase & PHASE_STEPPED_BACK) == 0)) {
        out.push_back(
            {boot, "The search stepped back below Base " + std::to_string(r->baseCeiling) + " MHz",
             true});
    }
}

// A start of the program: at power-on, what the state file holds decides
// what it should do (begin a search, recover from a reset, apply a word).
void Narrator::tellStart(const Event& e, std::vector<Told>& out) {
    waitingWord_.reset();
    waitingApplied_ = false;
    if (!e.atPowerOn) {
        return;
    }
    const int boot = e.boot;
    auto bytes = device_.store().readAll(STATE_FILE);
    std::optional<StateRecord> r = bytes ? decodeStateFile(*bytes) : std::nullopt;
    lastRecord_ = r;
    if (!bytes) {
        out.push_back({boot, "A start at power-on with no state file: the search begins", true});
    } else if (r && searching(r->phase)) {
        Frequencies f = frequenciesOf(device_.model(), uint32_t(r->testConfig));
        out.push_back({boot,
                       "Reset detected during the search: the program recovers (word "
                       "under test " +
                           hexWord(uint32_t(r->testConfig)) + ", Base " + std::to_string(f.base) +
                           " MHz)",
                       true});
    } else if (r && r->config != 0) {
        waitingWord_ = uint32_t(r->config);
    }
}

// The end of a start: a saved word that a power-on start left out is said.
void Narrator::tellEnd(const Event& e, std::vector<Told>& out) {
    if (waitingWord_ && !waitingApplied_) {
        uint32_t w = *waitingWord_;
        Frequencies f = frequenciesOf(device_.model(), w);
        std::string why = f.base == 0 ? "Base 0 MHz" : "a zero divisor";
        std::string because =
            wouldStopClock(device_.model(), w) ? ": it would stop the clock (" + why + ")" : "";
        out.push_back(
            {e.boot, "The saved word " + hexWord(w) + " was not applied" + because, true});
    }
    waitingWord_.reset();
}

std::vector<Told> Narrator::tellCopiedIn(const std::string& path) {
    std::vector<Told> out = finish();
    auto bytes = device_.store().readAll(path);
    const int boot = device_.boots();
    if (!bytes) {
        out.push_back({boot, "file not copied in: " + printable(path), true});
        return out;
    }
    out.push_back(
        {boot,
         "file copied in: " + printable(path) + " (" + std::to_string(bytes->size()) + " bytes)",
         false});
    const std::string startup = std::string(STARTUP_DIR) + "/";
    if (path.compare(0, startup.size(), startup) == 0) {
        out.push_back({boot,
                       "In the startup folder: " + printable(path.substr(startup.size())) +
                           " runs at every power-on (F5 resets)",
                       true});
    }
    return out;
}

// A state file still open when the device comes to rest is told as it
// stands in the store.
std::vector<Told> Narrator::finish() {
    std::vector<Told> out;
    if (pendingState_) {
        Event e = *pendingState_;
        pendingState_.reset();
        auto bytes = device_.store().readAll(STATE_FILE);
        tellStateFile(e, bytes ? bytes->size() : 0, bytes ? *bytes : std::vector<uint8_t>(), out);
    }
    return out;
}

std::vector<Told> Narrator::tell(const Event& e) {
    std::vector<Told> out;
    const int boot = e.boot;
    const Model m = device_.model();
    switch (e.kind) {
    case Event::Kind::Frame:
    case Event::Kind::ScreenDrawn:
        // Screens are shown, not told; the reset the program notices is
        // told from its state file.
        if (frames_) {
            out.push_back({boot, eventWords(m, e), false});
        }
        break;
    case Event::Kind::FileCreated:
    case Event::Kind::FileWritten:
        if (e.path == STATE_FILE) {
            pendingState_ = e;
        } else {
            out.push_back({boot, eventWords(m, e), false});
        }
        break;
    case Event::Kind::FileClosed:
        // Not told itself: it completes the state file's write it closes.
        if (pendingState_ && e.path == STATE_FILE) {
            Event opened = *pendingState_;
            pendingState_.reset();
            tellStateFile(opened, e.size, e.bytes, out);
        }
        break;
    case Event::Kind::FileRemoved:
        if (e.path == STATE_FILE) {
            lastRecord_.reset();
        }
        out.push_back({boot, eventWords(m, e), false});
        break;
    case Event::Kind::ClockWrite:
        out.push_back({boot, eventWords(m, e), false});
        if (waitingWord_ && !waitingApplied_ && e.word == *waitingWord_) {
            waitingApplied_ = true;
            // Right after the search settled, the settling stays the news.
            out.push_back({boot,
                           "The saved word " + wordText(device_.model(), *waitingWord_) +
                               " is in force, as at every power-on",
                           e.boot != settledBoot_});
        }
        break;
    case Event::Kind::Freeze: {
        out.push_back({boot, eventWords(m, e), false});
        const uint32_t cause = e.word;
        Frequencies f = frequenciesOf(m, cause);
        out.push_back({boot,
                       "The handheld froze at Base " + std::to_string(f.base) + " MHz (word " +
                           hexWord(cause) + "): press reset to go on",
                       true});
        break;
    }
    case Event::Kind::ProgramStart:
        out.push_back({boot, eventWords(m, e), false});
        tellStart(e, out);
        break;
    case Event::Kind::ProgramEnd:
        out.push_back({boot, eventWords(m, e), false});
        tellEnd(e, out);
        break;
    case Event::Kind::Fault:
        // Told once, as news: the event's own line would say it again.
        out.push_back({boot, "The program faulted: " + e.text, true});
        break;
    case Event::Kind::Note:
        out.push_back({boot, eventWords(m, e), true});
        break;
    case Event::Kind::Dialog:
        out.push_back({boot, eventWords(m, e), false});
        out.push_back({boot, "The launcher shows \"" + e.text + "\": press enter to go on", true});
        break;
    default:
        out.push_back({boot, eventWords(m, e), false});
        break;
    }
    return out;
}

} // namespace sim
