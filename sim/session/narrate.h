// What happened, told: the device's events as lines a user can follow, with
// clock words in MHz and the state file decoded as its record, and plain
// announcements at the moments that matter (a freeze, a reset noticed, the
// search's end, a saved word). One narrator serves --trace and the window's
// log, so a headless rehearsal tells the same story as the window.
#ifndef ZORPA_SIM_SESSION_NARRATE_H
#define ZORPA_SIM_SESSION_NARRATE_H

#include "common/state_file.h"
#include "sim/device/device.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// "idle", "begin", "searching", "searching, stepped back", or the number.
std::string phaseName(int32_t phase);
// "0x00302002 (Base 192, CPU 192, AHB 64 MHz)".
std::string wordText(Model model, uint32_t word);
// The record in words: "phase searching, word 0x… (…), test word 0x… (…),
// ceiling 0 MHz, freeze Base 204 MHz".
std::string recordText(Model model, const StateRecord& record);

// The models of the simulated handheld that shape a rehearsal, in one line:
// "freeze model: a CPU of 204 MHz or more freezes the handheld" (with its
// flaky margin and delay when set), or "no freeze model: the search climbs
// to the top". Every model the device gains is told here, so that the
// window's strip and title show them all.
std::string modelsText(const DeviceConfig& config);

// One line told: in which boot, and what, in words.
struct Told {
    Told() = default;
    Told(int atBoot, std::string words, bool isAnnouncement)
        : boot(atBoot), text(std::move(words)), announcement(isAnnouncement) {}

    int boot = 0;
    std::string text;          // the words, without the boot
    bool announcement = false; // plain words for the moment that matters
    int count = 1;             // identical consecutive lines folded into this one
    // The window's key for what the line offers ("F5 resets"): the window's
    // strip shows it after the words; a trace and the log do not.
    std::string windowKey;
};

// The line as --trace prints it and the window's log shows it:
// "[boot N] " and the words, with the count of a folded line after its
// first words ("[boot 1] file written x24: ...") or at its end.
std::string toldLine(const Told& told);

// Adds `next` to `last` when it is the same line again (boot, words, kind),
// counting it there; false when it is another line.
bool foldInto(Told& last, const Told& next);

// Folds identical consecutive lines for a stream: the program repeats
// itself on purpose (a held Var writes the state file in every poll cycle,
// docs/simulator.md), and one line with a count tells that better than 24.
// The last line is held back until another comes or the stream ends.
class LineFolder {
  public:
    // The lines that `told` lets out: those before the last one, folded.
    std::vector<Told> add(const std::vector<Told>& told);
    // The line held back, if any.
    std::vector<Told> flush();

  private:
    std::optional<Told> held_;
};
// An event in words, without its boot ("clock write: clock 0x… (…) interrupts
// 0"): the one place an event is put in words.
std::string eventWords(Model model, const Event& event);
// An event as its trace line: "[boot N] " and its words.
std::string eventText(Model model, const Event& event);

// Turns events into lines, from what each event carries; it reads the store
// only for what no event carries (the state file a start finds, a file the
// user copied in), so it must see every event as it happens, on the thread
// that drives the device.
class Narrator {
  public:
    explicit Narrator(Device& device, bool frames = false) : device_(device), frames_(frames) {}

    // The lines an event tells, in order: the event's own line (none for a
    // frame or a screen drawn on straight unless frames were asked for),
    // then any announcement. A file the program writes is told once, when
    // it is closed: its path and bytes (the state file as its record).
    std::vector<Told> tell(const Event& event);
    // A file the user copied onto the handheld (an install, a dropped file),
    // which the device does not report as the program's own writes.
    std::vector<Told> tellCopiedIn(const std::string& path);
    // What is still held back: a file still open for writing (told with
    // its bytes so far, as it stands in the store). Call it with the
    // device at rest (the end of a command or of the run).
    std::vector<Told> finish();
    // The Base (MHz) of each word in which the program's self-check found an
    // error, in order: a record of this start of the program that names a
    // new failure with no reset before it.
    const std::vector<int32_t>& errorsFound() const { return heard_.errorsFound; }

  private:
    void tellClosed(const Event& opened, uint64_t size, const std::vector<uint8_t>& bytes,
                    const std::string& how, std::vector<Told>& out);
    void tellStateFile(const Event& event, const std::string& how,
                       const std::vector<uint8_t>* bytes, std::vector<Told>& out);
    void tellStart(const Event& event, std::vector<Told>& out);
    void tellEnd(const Event& event, std::vector<Told>& out);
    // Everything told of the handheld so far, as a new one has come in its
    // place: a narrator as made.
    void forget();

    Device& device_;
    bool frames_;
    // What the narrator holds of the handheld in place: as declared here
    // for a new one, and all forgotten when another comes in its place.
    struct Heard {
        std::map<std::string, Event> openWrites; // files open for writing: how each was opened
        std::optional<StateRecord> lastRecord;   // as last written or read at a start
        std::optional<uint32_t> waitingWord;     // a saved word a power-on start should apply
        bool waitingApplied = false;
        int settledBoot = 0; // the boot in which the search last settled
        // At the last start: the clock page's accesses, and the program's
        // changes of the store since (files written or removed).
        long clockAccessesAtStart = 0;
        int storeChangesSinceStart = 0;
        bool recordThisStart = false;     // lastRecord was written by this start
        std::vector<int32_t> errorsFound; // Bases at which the self-check found errors
    };
    Heard heard_;
};

} // namespace sim

#endif
