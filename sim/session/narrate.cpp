/*
 * Turns device events, the state file's records and the models' settings into English lines, some
 * of them marked as announcements. The free functions word one value at a time and keep nothing
 * between calls. Narrator::tell takes events in the order they happened and keeps what it has
 * heard in heard_, so that a close is told with its opening and a record is compared with the one
 * before it. finish tells the writes still open, and forget starts the memory anew. LineFolder
 * joins equal neighbouring lines into one with a count, and its flush must follow the last add.
 */
#include "sim/session/narrate.h"
#include "sim/device/handheld_map.h"
#include "sim/session/session.h"
#include "sim/shared/text.h"

#include <cstdio>

namespace sim {

namespace {

// Gives the state-file and power-on paths one shared test for a running search, as a bool over
// searchUnderWay's number.
bool searching(int32_t phase) {
    return searchUnderWay(phase) != 0;
}

// Why a handheld's clock cannot be told.
const char UNKNOWN_CLOCK[] = "the CX II's clock controller is elsewhere";

} // namespace

// Matches whole values, not single flags: the stepped-back flag is named only together with
// PHASE_SEARCHING, and any other combination comes out as its plain number.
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
    case PHASE_STOPPED:
        return "stopped, damaged";
    default:
        return std::to_string(phase);
    }
}

// The model is asked first, so a word is decoded into frequencies only where its layout is known;
// elsewhere the raw word stands with the reason.
std::string wordText(Model model, uint32_t word) {
    if (!clockWordKnown(model)) {
        return hexWord(word) + " (not decoded: " + UNKNOWN_CLOCK + ")";
    }
    Frequencies f = frequenciesOf(model, word);
    // snprintf is bounded by the buffer: a longer text would be cut, not overrun it.
    char b[80];
    std::snprintf(b, sizeof b, "%s (Base %d, CPU %d, AHB %d MHz)", hexWord(word).c_str(), f.base,
                  f.cpu, f.ahb);
    return b;
}

// ", errors from 186 MHz" with the error model's rate and tries when it has
// them; nothing without an error model.
std::string errorModelText(const ErrorModel& e) {
    // A threshold of 0 MHz stands for no error model, so the caller can append the result without
    // a test of its own.
    if (e.fromMHz == 0) {
        return "";
    }
    // Indexed by the number of e.kind: the strings must stay in the order of ErrorKind's values,
    // and a new kind needs its string here. The first kind adds no words.
    static const char* const kinds[] = {"", ": bits anywhere in the program's memory flip",
                                        ": adds and subtracts with carry one too high",
                                        ": a weak memory cell"};
    std::string out =
        ", errors from " + std::to_string(e.fromMHz) + " MHz" + kinds[static_cast<int>(e.kind)];
    // A rate in instructions takes precedence over a percentage, and a percentage of 100 is left
    // unsaid: 30 gives " (30% an action)", 100 gives nothing.
    if (e.every > 0) {
        out += " (one every " + std::to_string(e.every) +
               " instructions on average; actions, on the native engine)";
    } else if (e.percent < 100) {
        out += " (" + std::to_string(e.percent) + "% an action)";
    }
    // Only the first try gets the introducing words: tries 1 and 3 read " on tries 1,3". An empty
    // list adds nothing.
    for (size_t i = 0; i < e.tries.size(); ++i) {
        out += (i == 0 ? " on tries " : ",") + std::to_string(e.tries[i]);
    }
    return out;
}

// One silent error in words: what went wrong, where, and under what.
std::string errorText(const BitFlip& f) {
    std::string under =
        ", CPU " + std::to_string(f.cpuMHz) + " MHz, try " + std::to_string(f.attempt);
    // For a carry error f.bit holds the number of the register written, not a bit's position, and
    // f.wrong the value it got. This case must therefore come before the wording below, which
    // reads f.bit as a bit.
    if (f.kind == ErrorKind::Carry) {
        return "carry error: the add or subtract with carry at " + hexWord(f.address) + " (byte " +
               std::to_string(f.offset) + " of the image) wrote " + hexWord(f.wrong) + " to r" +
               std::to_string(f.bit) + ", one too high" + under;
    }
    std::string where = " of " + hexWord(f.address) + " (byte " + std::to_string(f.offset) +
                        " of a block of " + std::to_string(f.block) + ")";
    if (f.kind == ErrorKind::WeakCell) {
        return "weak cell: bit " + std::to_string(f.bit) + where + " took its neighbours' value" +
               under;
    }
    return "memory error: bit " + std::to_string(f.bit) + where + under;
}

// Freeze model first, error model after it. That the search climbs to the top is said only when
// both are absent, since errors too can hold it back.
std::string modelsText(const DeviceConfig& c) {
    if (c.freezeAtMHz == 0) {
        return c.errors.fromMHz == 0 ? "no freeze model: the search climbs to the top"
                                     : "no freeze model" + errorModelText(c.errors);
    }
    std::string out = "freeze model: a CPU of " + std::to_string(c.freezeAtMHz) +
                      " MHz or more freezes the handheld";
    // Both the margin and the percentage must be above 0: either one alone would describe a flaky
    // zone that has no width or no effect.
    if (c.freeze.flakyPercent > 0 && c.freeze.flakyMarginMHz > 0) {
        out += ", up to " + std::to_string(c.freeze.flakyMarginMHz) + " MHz below it " +
               std::to_string(c.freeze.flakyPercent) + "% of the time";
    }
    if (c.freeze.delayApplies > 0) {
        out += ", " + std::to_string(c.freeze.delayApplies) + " applies later";
    }
    return out + errorModelText(c.errors);
}

// The record keeps its words as signed numbers; the casts hand their bits unchanged to wordText,
// which takes them unsigned.
std::string recordText(Model model, const StateRecord& r) {
    return "phase " + phaseName(r.phase) + ", word " + wordText(model, uint32_t(r.config)) +
           ", test word " + wordText(model, uint32_t(r.testConfig)) + ", ceiling " +
           std::to_string(r.baseCeiling) + " MHz, freeze Base " + std::to_string(r.freezeBase) +
           " MHz";
}

// Gives an event's words without its boot, which toldLine puts in front. The fields mean different
// things by kind: e.number is main's return value for a program end but the frame's number for a
// frame. Paths go through printable, while e.text is used as it stands.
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
        // One row is told in the singular: rows 5 to 5 give "pixel row 5", rows 5 to 9 "pixel rows
        // 5-9".
        return "drawn on the screen: " +
               (e.firstRow == e.lastRow
                    ? "pixel row " + std::to_string(e.firstRow)
                    : "pixel rows " + std::to_string(e.firstRow) + "-" + std::to_string(e.lastRow));
    case Event::Kind::Fault:
        return "fault: " + e.text;
    case Event::Kind::Print:
        return "print: " + e.text;
    case Event::Kind::BitFlip:
        return errorText(e.flip);
    case Event::Kind::Note:
        return e.text;
    case Event::Kind::Dialog:
        return "the launcher's dialog: " + e.text;
    case Event::Kind::Renewed:
        return "a new handheld: its boots and freezes are counted afresh";
    }
    // Reached only by a kind that has no case above; the switch has no default.
    return "";
}

// The count goes before the first ": ", so that it belongs to the kind of event and not to its
// detail: "print: hi" told 3 times in boot 2 becomes "[boot 2] print x3: hi". Without a colon it
// goes at the end.
std::string toldLine(const Told& told) {
    std::string text = told.text;
    if (told.count > 1) {
        const std::string times = " x" + std::to_string(told.count);
        size_t colon = text.find(": ");
        text.insert(colon == std::string::npos ? text.size() : colon, times);
    }
    return "[boot " + std::to_string(told.boot) + "] " + text;
}

// Merges only lines of the same boot, text and announcement mark, and leaves `last` untouched when
// it returns false.
bool foldInto(Told& last, const Told& next) {
    if (last.boot != next.boot || last.text != next.text ||
        last.announcement != next.announcement) {
        return false;
    }
    // Adds the whole count, not 1, because `next` may itself stand for several lines.
    last.count += next.count;
    return true;
}

// Keeps the newest line back, since the next one may repeat it, even in a later call. For A, A, B
// it returns A with count 2 and holds B.
std::vector<Told> LineFolder::add(const std::vector<Told>& told) {
    std::vector<Told> out;
    for (const auto& t : told) {
        if (held_ && foldInto(*held_, t)) {
            continue;
        }
        if (held_) {
            out.push_back(*held_);
        }
        held_ = t;
    }
    return out;
}

// Hands out the line that add still holds; without this call the last line would not be shown. A
// second call returns nothing.
std::vector<Told> LineFolder::flush() {
    std::vector<Told> out;
    if (held_) {
        out.push_back(*held_);
        held_.reset();
    }
    return out;
}

// Words an event on its own, with no Narrator: nothing is remembered and no announcement is made.
std::string eventText(Model model, const Event& e) {
    return toldLine({e.boot, eventWords(model, e), false});
}

// A file the program has written (`opened`: its opening for writing), told
// once with its `size` (the state file as its record, from the `bytes` its
// close carried); `how` adds ", still open" for one not closed yet.
void Narrator::tellClosed(const Event& opened, uint64_t size, const std::vector<uint8_t>& bytes,
                          const std::string& how, std::vector<Told>& out) {
    // The state file is told by its record instead of by its size alone. In both cases the boot
    // and the choice of created or written come from the opening, the contents from the close.
    if (opened.path == STATE_FILE) {
        tellStateFile(opened, how, &bytes, out);
        return;
    }
    out.push_back(
        {opened.boot,
         eventWords(device_.model(), opened) + " (" + std::to_string(size) + " bytes" + how + ")",
         false});
}

// The state file as written, with the announcements that a change of its
// record makes: the search begun, a freeze to be retried, the search
// settled, a word saved.
void Narrator::tellStateFile(const Event& e, const std::string& how,
                             const std::vector<uint8_t>* bytes, std::vector<Told>& out) {
    std::optional<StateRecord> r = bytes ? decodeStateFile(*bytes) : std::nullopt;
    const int boot = e.boot;
    Model m = device_.model();
    std::string size = std::to_string(bytes ? bytes->size() : 0) + " bytes" + how;
    // Contents that do not decode also clear the remembered record, so the next readable one is
    // compared with nothing rather than with a record from before the damage.
    if (!r) {
        out.push_back({boot, eventWords(m, e) + " (" + size + ", not a state record)", false});
        heard_.lastRecord.reset();
        return;
    }
    out.push_back({boot, eventWords(m, e) + " (" + size + "): " + recordText(m, *r), false});
    // The old record and the flag are taken before both are overwritten: everything below compares
    // `r` with `before`, and `sameStart` must tell whether an earlier record came in this start.
    std::optional<StateRecord> before = heard_.lastRecord;
    bool sameStart = heard_.recordThisStart;
    heard_.lastRecord = r;
    heard_.recordThisStart = true;
    bool wasSearching = before && searching(before->phase);
    Frequencies test = frequenciesOf(m, uint32_t(r->testConfig));
    if (!searching(r->phase)) {
        Frequencies f = frequenciesOf(m, uint32_t(r->config));
        // A stop is news only when it ends a search that was heard of; a stopped record that
        // follows one without a search falls through to the check for a changed word.
        if (wasSearching && r->phase == PHASE_STOPPED) {
            out.push_back({boot,
                           "The search stopped: its self-check failed under the power-on word "
                           "(the program or the handheld is damaged); the power-on word " +
                               hexWord(uint32_t(r->config)) + " is back in force",
                           true});
        } else if (wasSearching) {
            out.push_back({boot,
                           "The search settled at Base " + std::to_string(f.base) + " MHz (word " +
                               hexWord(uint32_t(r->config)) + ")",
                           true});
            // Remembered for the clock write in tell: in this same boot, the saved word coming
            // into force is then told as a plain line, not as an announcement.
            heard_.settledBoot = e.boot;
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
    // Within one start, only the self-check changes what counts as a failure.
    bool newFreeze = r->freezeBase != 0 && (!before || before->freezeBase != r->freezeBase);
    // A changed ceiling needs an earlier record to differ from, whereas a nonzero freeze Base
    // counts as new even without one.
    bool newCeiling = before && r->baseCeiling != before->baseCeiling;
    // `sameStart` separates an error from a freeze: after a freeze the next record comes from a
    // new start, so a failure recorded there is not put down to the self-check.
    bool found = wasSearching && sameStart && (newFreeze || newCeiling);
    if (found) {
        // The word that failed is the one under test in the record before, as the new record may
        // already name another. `before` surely holds a value here, because `found` requires
        // `wasSearching`.
        int32_t failed = frequenciesOf(m, uint32_t(before->testConfig)).base;
        heard_.errorsFound.push_back(failed);
        out.push_back({boot,
                       "The self-check found an error at Base " + std::to_string(failed) + " MHz",
                       true});
    }
    // The same change in the record is worded by its cause: "error" when the self-check found it
    // within this start, "freeze" otherwise.
    if (newFreeze) {
        out.push_back({boot,
                       std::string("The ") + (found ? "error" : "freeze") + " at Base " +
                           std::to_string(r->freezeBase) + " MHz is tried once more",
                       true});
    }
    bool steppedBack = (r->phase & PHASE_STEPPED_BACK) != 0;
    // Told when the flag first appears; later records that still carry it say nothing.
    if (steppedBack && (!before || (before->phase & PHASE_STEPPED_BACK) == 0)) {
        out.push_back(
            {boot, "The search stepped back below Base " + std::to_string(r->baseCeiling) + " MHz",
             true});
    }
}

// A start of the program: at power-on, what the state file holds decides
// what it should do (begin a search, recover from a reset, apply a word).
// On a handheld whose clock the program does not know, it should do
// nothing: what it did is told at its end.
void Narrator::tellStart(const Event& e, std::vector<Told>& out) {
    // These resets come before the early return below, since tellEnd needs the two baselines,
    // clock accesses and store changes, most of all on the model whose clock is unknown.
    heard_.waitingWord.reset();
    heard_.waitingApplied = false;
    heard_.recordThisStart = false;
    heard_.clockAccessesAtStart = device_.clockPageAccesses();
    heard_.storeChangesSinceStart = 0;
    if (!clockWordKnown(device_.model()) || !e.atPowerOn) {
        return;
    }
    const int boot = e.boot;
    auto bytes = device_.store().readAll(STATE_FILE);
    std::optional<StateRecord> r = bytes ? decodeStateFile(*bytes) : std::nullopt;
    // What the store holds now becomes the record to compare with, so a change made between starts
    // is not taken for the program's. A missing or unreadable file clears it.
    heard_.lastRecord = r;
    // Tests the bytes, not the record: a file that exists but does not decode starts no search
    // announcement, and none of the branches below applies to it.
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
        // From here the word waits: a clock write with the same value marks it as applied in tell,
        // and tellEnd reports it if none came. A word of 0 means nothing to wait for.
        heard_.waitingWord = uint32_t(r->config);
    }
}

// The end of a start: a saved word that a power-on start left out is said;
// on a handheld whose clock the program does not know, whether it left the
// handheld as it found it.
void Narrator::tellEnd(const Event& e, std::vector<Told>& out) {
    if (!clockWordKnown(device_.model())) {
        const std::string refused =
            std::string("The program refused the handheld (") + UNKNOWN_CLOCK + ")";
        // The counter runs on across starts, so only its difference from the value at this start
        // counts. An access outweighs any change in the store, which is looked at only when the
        // clock page was left alone.
        if (device_.clockPageAccesses() != heard_.clockAccessesAtStart) {
            out.push_back({e.boot,
                           "The program reached 0x900B0000 on the CX II, which is not a clock "
                           "controller there",
                           true});
        } else if (heard_.storeChangesSinceStart == 0) {
            out.push_back({e.boot, refused + " and changed nothing", true});
        } else {
            out.push_back({e.boot,
                           refused + ": it touched no clock register, and removed its startup copy",
                           true});
        }
        return;
    }
    if (heard_.waitingWord && !heard_.waitingApplied) {
        uint32_t w = *heard_.waitingWord;
        Frequencies f = frequenciesOf(device_.model(), w);
        // Used only when f.stops is set: a Base of 0 or less is the first reason given, and
        // otherwise the divisor is.
        std::string why = f.base <= 0 ? "Base 0 MHz" : "a zero divisor";
        std::string because = f.stops ? ": it would stop the clock (" + why + ")" : "";
        out.push_back(
            {e.boot, "The saved word " + hexWord(w) + " was not applied" + because, true});
    }
    // Ends the wait with the start, so that a later clock write or freeze is not matched against
    // this word.
    heard_.waitingWord.reset();
}

std::vector<Told> Narrator::tellCopiedIn(const std::string& path) {
    // Writes still open are told first, so that the copy's line follows what the program did
    // before it.
    std::vector<Told> out = finish();
    // The copy is judged by reading it back from the store: no bytes there means that it failed,
    // while an empty file counts as copied with 0 bytes.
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
    // The slash keeps out a folder whose name merely begins like the startup folder's, and makes
    // the substr below start at the file's own name.
    const std::string startup = std::string(STARTUP_DIR) + "/";
    if (path.compare(0, startup.size(), startup) == 0) {
        Told told{boot,
                  "In the startup folder: " + printable(path.substr(startup.size())) +
                      " runs at every power-on",
                  true};
        told.windowKey = "F5 resets";
        out.push_back(told);
    }
    return out;
}

// A state file still open when the device comes to rest is told as it
// stands in the store.
std::vector<Told> Narrator::finish() {
    std::vector<Told> out;
    std::map<std::string, Event> open;
    // Swapping empties the remembered openings, so a close that comes later finds none and the
    // file is not told twice.
    open.swap(heard_.openWrites);
    // The map is sorted by path, so several open files are told in that order, not in the order of
    // their opening.
    for (const auto& [path, opened] : open) {
        auto bytes = device_.store().readAll(path);
        // A file no longer in the store is told with 0 bytes.
        std::vector<uint8_t> now = bytes ? *bytes : std::vector<uint8_t>();
        tellClosed(opened, now.size(), now, ", still open", out);
    }
    return out;
}

// Replaces the whole memory at once, open writes and the settled boot included; the device and the
// choice to tell frames are not part of it.
void Narrator::forget() {
    heard_ = Heard{};
}

// Returns the event's own line first, where it has one, and then the announcements that follow
// from it. Events must come in the order they happened, as most cases read what earlier ones left
// in heard_.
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
        // Counted for tellEnd, which says "changed nothing" only at 0. The emplace below keeps the
        // first opening of a path: a file created and then written before its close is told as
        // created.
        ++heard_.storeChangesSinceStart;
        // Told when it is closed, as created or written.
        heard_.openWrites.emplace(e.path, e);
        break;
    case Event::Kind::FileClosed: {
        auto opened = heard_.openWrites.find(e.path);
        // A close without a remembered opening is passed over in silence, such as one whose write
        // finish has already told.
        if (opened != heard_.openWrites.end()) {
            // Copied out before the erase, which makes the iterator and the event behind it
            // invalid.
            Event how = opened->second;
            heard_.openWrites.erase(opened);
            tellClosed(how, e.size, e.bytes, "", out);
        }
        break;
    }
    case Event::Kind::FileRemoved:
        ++heard_.storeChangesSinceStart;
        // The opening goes with the file, so a close after the removal tells nothing; for the
        // state file the record goes too, and a new one is compared with nothing.
        heard_.openWrites.erase(e.path);
        if (e.path == STATE_FILE) {
            heard_.lastRecord.reset();
        }
        out.push_back({boot, eventWords(m, e), false});
        break;
    case Event::Kind::ClockWrite:
        out.push_back({boot, eventWords(m, e), false});
        // Only the first write of exactly the waiting word counts; other words put in force
        // meanwhile leave it waiting.
        if (heard_.waitingWord && !heard_.waitingApplied && e.word == *heard_.waitingWord) {
            heard_.waitingApplied = true;
            // Right after the search settled, the settling stays the news.
            out.push_back({boot,
                           "The saved word " + wordText(device_.model(), *heard_.waitingWord) +
                               " is in force, as at every power-on",
                           e.boot != heard_.settledBoot});
        }
        break;
    case Event::Kind::Freeze: {
        out.push_back({boot, eventWords(m, e), false});
        const uint32_t cause = e.word;
        Frequencies f = frequenciesOf(m, cause);
        std::string froze = "The handheld froze at Base " + std::to_string(f.base) + " MHz (word " +
                            hexWord(cause) + ")";
        // Blames the saved word only if it was seen to come into force in this start and is the
        // very word that froze; a freeze under a word being tested gets the plain advice to reset.
        if (heard_.waitingWord && heard_.waitingApplied && cause == *heard_.waitingWord) {
            // The saved word, put in force at every power-on: each reset
            // freezes again until the startup programs are skipped.
            out.push_back({boot,
                           froze + ", the saved word put in force at power-on: a reset freezes "
                                   "again; reset holding Esc (F4) to skip the startup "
                                   "programs",
                           true});
        } else {
            out.push_back({boot, froze + ": press reset to go on", true});
        }
        break;
    }
    case Event::Kind::ProgramStart:
        out.push_back({boot, eventWords(m, e), false});
        // Runs after the start's own line, so that what the state file implies reads as its
        // consequence.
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
        // A note has no separate announcement: its one line is itself marked as news.
        out.push_back({boot, eventWords(m, e), true});
        break;
    case Event::Kind::Dialog:
        out.push_back({boot, eventWords(m, e), false});
        out.push_back({boot, "The launcher shows \"" + e.text + "\": press enter to go on", true});
        break;
    case Event::Kind::Renewed:
        // Nothing is added to `out`, so this event yields no line at all from here.
        forget(); // the window says so in its own words
        break;
    // Kinds that need no memory, such as boots, prints, folders and bit flips, get their words as
    // a plain line.
    default:
        out.push_back({boot, eventWords(m, e), false});
        break;
    }
    return out;
}

} // namespace sim
