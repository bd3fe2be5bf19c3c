/*
 * Plays one whole search on a simulated handheld with an empty store of its own and gathers every
 * broken rule as a line of text. The session is powered on once, then reset after each stop until
 * the search is over, a boot cannot go on or the boot limit is reached. After each stop checkBoot
 * judges what that boot added, through counters kept across boots, and the loop then uses the run
 * state and the state file to choose between another reset and the end.
 */
#include "tests/reliability.h"
#include "sim/session/narrate.h"
#include "sim/device/handheld_map.h"
#include "common/temp_folder.h"
#include "sim/shared/text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace sim {

const char STARTUP_COPY_DIR[] = "/documents/ndless/startup/z";
const char STARTUP_PROGRAM[] = "/documents/ndless/startup/zorpa.tns";

namespace {

// The closing slash matters to the prefix test: a path such as /documents/ndless2/x counts as
// outside.
const char PROGRAM_FOLDER[] = "/documents/ndless/";

bool isFileEvent(Event::Kind k) {
    return k == Event::Kind::FileCreated || k == Event::Kind::FileWritten ||
           k == Event::Kind::FileRemoved || k == Event::Kind::DirCreated ||
           k == Event::Kind::DirRemoved;
}

} // namespace

SearchOutcome runSearch(const SearchRun& run) {
    SearchOutcome out;
    // Declared before the session, so the store's folder outlives the session that works in it. It
    // replaces whatever storeDir the caller's device settings carried.
    TempFolder folder("zorpa-rel-");
    DeviceConfig config = run.device;
    config.storeDir = folder.path();
    std::unique_ptr<Engine> engine = run.engine();
    // Read before the engine is moved into the session, after which this pointer is null. The same
    // bytes later serve as the measure of a whole startup copy.
    std::vector<uint8_t> program =
        run.programFile.empty() ? engine->programFile() : run.programFile;
    Session session(config, std::move(engine));
    Device& dev = session.device();
    FileStore& store = dev.store();
    const Model model = dev.model();

    auto problem = [&](const std::string& text) {
        out.problems.push_back("boot " + std::to_string(dev.boots()) + ": " + text);
    };
    // writeAll makes the folders on the way without counting as the program's doing.
    if (!store.writeAll(STARTUP_PROGRAM, program)) {
        problem("cannot place the program in the startup folder");
        return out;
    }

    // The errors the program's self-check found, as the narrator tells them.
    Narrator narrator(dev);
    int told = dev.addObserver([&narrator](const Event& e) { narrator.tell(e); });

    // Set by the action hook while a boot runs and read once it has stopped, so it must keep its
    // value until just before the next reset.
    bool resetThisBoot = false;
    dev.setActionHook([&](long action) {
        out.actions = action;
        if (action == run.resetAt) {
            // The reset button, pressed as the program runs: the program
            // stops before this action takes place.
            dev.halt(RunState::Off, "reset");
            out.resetPressed = true;
            resetThisBoot = true;
        }
    });

    uint64_t eventsSeen = 0; // counted from the run's first event, kept or not
    size_t writesSeen = 0;
    // Checks what happened in the boot that has just stopped.
    auto checkBoot = [&]() {
        bool programStarted = false;
        int frames = 0;
        const auto& events = dev.events();
        // The device may drop old events, so the counter is absolute and the index relative. With
        // 100 dropped and 50 kept, a counter of 120 goes on at events[20]; a counter of 80 is
        // first lifted to 100, as those events are gone.
        eventsSeen = std::max(eventsSeen, dev.eventsDropped());
        for (; eventsSeen < dev.eventsDropped() + events.size(); ++eventsSeen) {
            const Event& e = events[eventsSeen - dev.eventsDropped()];
            if (isFileEvent(e.kind) && e.path.rfind(PROGRAM_FOLDER, 0) != 0) {
                problem("touched " + e.path + ", outside " + PROGRAM_FOLDER);
            } else if (e.kind == Event::Kind::Fault) {
                problem("the program faulted: " + e.text);
            } else if (e.kind == Event::Kind::ProgramStart) {
                programStarted = true;
            } else if (e.kind == Event::Kind::Frame) {
                ++frames;
            }
        }
        // Each boot starts from the power-on word, so an apply with no clock write before it is
        // judged by that word. A written word is judged only when an apply follows.
        uint32_t reg = config.powerOnClock != 0 ? config.powerOnClock : powerOnClock(model);
        const auto& writes = dev.clockWrites();
        for (; writesSeen < writes.size(); ++writesSeen) {
            const ClockWrite& w = writes[writesSeen];
            if (w.address == hw::CLOCK) {
                reg = w.value;
            } else if (w.address == hw::CLOCK_APPLY) {
                Frequencies f = frequenciesOf(model, reg);
                if (f.base <= 0 || f.cpu <= 0 || f.ahb <= 0) {
                    problem("put in force " + hexWord(reg) + " (" + std::to_string(f.base) + "/" +
                            std::to_string(f.cpu) + "/" + std::to_string(f.ahb) +
                            " MHz), which stops the clock");
                }
            }
        }
        auto copy = store.readAll(STARTUP_COPY);
        bool copyWhole = copy && *copy == program;
        // A missing copy is no problem here, nor is a fragment too broken for isProgramFile to
        // accept.
        if (copy && isProgramFile(*copy) && !copyWhole) {
            if (resetThisBoot) {
                // The reset cut the copy short while it was written; the
                // next power-on must find it so and remove it.
                out.truncatedCopyLeft = true;
            } else {
                problem("the startup copy is a truncated program of " +
                        std::to_string(copy->size()) + " of " + std::to_string(program.size()) +
                        " bytes after a power-on: the handheld would crash at every power-on");
            }
        }
        auto bytes = store.readAll(STATE_FILE);
        // This holds after a reset too, at whatever action it fell. The program must therefore
        // finish the copy before it records a search under way, and record the end before it
        // removes the copy.
        if (bytes && searchUnderWay(stateReadFrom(*bytes).phase) && !copyWhole) {
            problem("the state file says a search is under way (phase " +
                    std::to_string(stateReadFrom(*bytes).phase) + ") but the startup copy is " +
                    (copy ? "not whole" : "missing"));
        }
        return std::make_pair(programStarted, frames);
    };

    bool searchOverSeen = false;
    bool endOnFile = false;
    session.powerOn();
    for (;;) {
        auto [programStarted, frames] = checkBoot();
        RunState state = dev.runState();
        // Taken once, at the first stop where the file shows phase 0 and the copy is gone. If that
        // boot froze as the third freeze, 2 are counted as the search's own.
        if (!endOnFile) {
            auto bytes = store.readAll(STATE_FILE);
            if (bytes && stateReadFrom(*bytes).phase == 0 && !store.exists(STARTUP_COPY)) {
                // A freeze that stopped this boot came after the last record.
                endOnFile = true;
                out.freezesInSearch = dev.freezes() - (state == RunState::Frozen ? 1 : 0);
            }
        }
        // Nothing in this run presses keys, so a program still running would never go on.
        if (state == RunState::Running) {
            problem("the program waits for a key");
            break;
        }
        // No problem is added here, since checkBoot reports the fault from its event.
        if (state == RunState::Fault) {
            break;
        }
        bool halted = state == RunState::Frozen || (state == RunState::Off && resetThisBoot);
        if (!halted) {
            // Every startup program returned, or none ran.
            auto bytes = store.readAll(STATE_FILE);
            std::optional<StateFile> st;
            if (bytes) {
                st = stateReadFrom(*bytes);
            }
            bool over = st && st->phase == 0 && !store.exists(STARTUP_COPY);
            if (!over) {
                problem(
                    std::string("the search is stalled: ") +
                    (st ? "phase " + std::to_string(st->phase) : "no state file") +
                    (store.exists(STARTUP_COPY) ? ", startup copy present" : ", no startup copy"));
                break;
            }
            // The end takes two boots: the first that finds the search over only sets
            // searchOverSeen, and a later one that is not cut short must apply the saved word
            // without drawing a frame.
            if (searchOverSeen) {
                // The power-on after the end: the result goes in force, nothing is drawn.
                Frequencies f = frequenciesOf(model, static_cast<uint32_t>(st->config));
                if (f.base <= 0 || f.cpu <= 0 || f.ahb <= 0) {
                    problem("the search saved " + hexWord(static_cast<uint32_t>(st->config)) +
                            ", which stops the clock");
                } else if (!programStarted || frames != 0 ||
                           dev.clockInForce() != static_cast<uint32_t>(st->config)) {
                    problem("the power-on after the search did not just apply its result " +
                            hexWord(static_cast<uint32_t>(st->config)));
                }
                // One problem from any earlier boot is enough to keep this false.
                out.ended = out.problems.empty();
                break;
            }
            searchOverSeen = true;
        }
        // Tested after the boot has been judged: with a limit of 10, a search that proves its end
        // in the tenth boot still passes, and no eleventh is started.
        if (dev.boots() >= run.maxBoots) {
            problem("the search did not end within " + std::to_string(run.maxBoots) + " boots");
            break;
        }
        // Cleared before the reset, not after it, because the hook may set it again while the new
        // boot runs.
        resetThisBoot = false;
        session.reset();
    }

    out.boots = dev.boots();
    out.freezes = dev.freezes();
    // The end was never seen on file, so all freezes belong to the search.
    if (!endOnFile) {
        out.freezesInSearch = out.freezes;
    }
    out.freezeCauses = dev.freezeCauses();
    for (uint32_t w : out.freezeCauses) {
        out.frozenBases.push_back(frequenciesOf(model, w).base);
    }
    if (auto bytes = store.readAll(STATE_FILE)) {
        out.state = stateReadFrom(*bytes);
    }
    out.copyFolderLeft = store.exists(STARTUP_COPY_DIR);
    narrator.finish();
    out.errorBases = narrator.errorsFound();
    out.bitsFlipped = static_cast<long>(dev.bitFlips().size());
    // The observer and the hook hold references to locals that are destroyed before the session,
    // so both are detached first.
    dev.removeObserver(told);
    dev.setActionHook(nullptr);
    return out;
}

} // namespace sim
