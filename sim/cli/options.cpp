/*
 * Turns the argument list into an Options value, refuses settings that cannot work, and supplies
 * the help text. parseOptions goes through the arguments once, from left to right, converting
 * values as it meets them and noting in local flags which error and clock options were written.
 * Checks that join several options wait until the loop has ended, because the model or the clock
 * word may come after an option that depends on it. checkErrorEngine stands outside parseOptions,
 * as it needs the engine besides the parsed error model. A refusal is thrown as InputError, so no
 * half-checked Options value is returned.
 */
#include "sim/cli/options.h"
#include "sim/session/script.h"
#include "sim/device/handheld_map.h"
#include "sim/shared/text.h"

#include <sys/stat.h>

namespace sim {

namespace {

// --load-address must lie in the SDRAM every model has (32 MiB from its base).
const uint32_t LOAD_SDRAM_BYTES = 32u << 20;

// Refuses a clock word under which a clock of `model` would stand still, by
// the clock model's one rule (Frequencies::stops).
void checkClockWord(Model model, uint32_t word) {
    Frequencies f = frequenciesOf(model, word);
    // The verdict comes from the stops flag, not from the MHz figures, which serve the message. A
    // figure can round down to 0 MHz for a clock that still runs, so testing for 0 here would
    // refuse words the help text allows.
    if (f.stops) {
        throw InputError("--clock " + hexWord(word) + ": the word stops a clock of the " +
                         modelName(model) + " model (Base " + std::to_string(f.base) +
                         " MHz, CPU " + std::to_string(f.cpu) + " MHz, AHB " +
                         std::to_string(f.ahb) + " MHz)");
    }
}

// A --model name.
Model parseModel(const std::string& v) {
    // An unknown name gives an empty result, and the message then takes the accepted names from
    // modelNames(), so this function needs no change when a model is added.
    if (auto m = modelNamed(v, true)) {
        return *m;
    }
    throw InputError("--model: " + shown(v) + " is not " + modelNames());
}

// A --keypad name.
KeypadKind parseKeypad(const std::string& v) {
    if (auto k = keypadNamed(v)) {
        return *k;
    }
    throw InputError("--keypad: " + shown(v) + " is not " + keypadNames());
}

// A --error-tries list (readTries).
std::vector<int32_t> parseTries(const std::string& v) {
    std::vector<int32_t> tries;
    // readTries reports trouble as text: an empty string means the list was read into tries, and
    // anything else becomes the end of the message, with the list dropped.
    std::string problem = readTries(v, tries);
    if (!problem.empty()) {
        throw InputError("--error-tries: " + problem);
    }
    return tries;
}

// Refuses a threshold at or below the power-on CPU frequency, which every
// boot would meet.
void checkThreshold(const Options& o, int32_t mhz, const std::string& option,
                    const std::string& what) {
    const DeviceConfig& d = o.device;
    // Zero stands for no --clock word, and the model's own power-on word is used. Both the model
    // and the clock word must be final by now, so this may be called after the argument loop but
    // not within it.
    uint32_t word = d.powerOnClock != 0 ? d.powerOnClock : powerOnClock(d.model);
    int32_t cpu = frequenciesOf(d.model, word).cpu;
    // Equality is refused too, since a threshold takes effect at its own MHz or more. With a
    // power-on CPU frequency of 90 MHz, 90 would already be met at boot and is refused, while 91
    // passes. The what text completes the message, as in "every boot would freeze".
    if (mhz <= cpu) {
        throw InputError(option + " " + std::to_string(mhz) +
                         ": at or below the power-on CPU frequency of " + std::to_string(cpu) +
                         " MHz, every boot would " + what);
    }
}

// The error model's options together: its variants only with a threshold,
// and a chance or a mean, not both.
void checkErrorOptions(const Options& o, bool variantGiven, bool rateGiven) {
    const ErrorModel& e = o.device.errors;
    // The parser accepts --errors-at from 1 upward, so 0 here means the option was left out. The
    // variants then have nothing to vary, and are refused instead of being silently ignored.
    if (e.fromMHz != 0) {
        checkThreshold(o, e.fromMHz, "--errors-at", "err");
    } else if (variantGiven) {
        throw InputError("--error-rate, --error-every, --error-kind, --error-seed and "
                         "--error-tries need --errors-at");
    }
    // The two options are detected differently. A rate has a default, so its value cannot show
    // whether it was written and the caller passes a flag; a gap is at least 1 when given, so a
    // nonzero value is enough. For example, --error-rate 100 with --error-every 50 is refused
    // although 100 is the default.
    if (rateGiven && e.every != 0) {
        throw InputError("--error-rate and --error-every: give a chance an action or a mean "
                         "gap, not both");
    }
}

// An --error-kind name.
ErrorKind parseErrorKind(const std::string& v) {
    if (auto kind = errorKindNamed(v)) {
        return *kind;
    }
    // The kinds are spelled out in this message, not fetched as for models and keypads, so a name
    // added to errorKindNamed must be added here by hand.
    throw InputError("--error-kind: " + shown(v) + " is not buffer, memory, carry or weak-cell");
}

} // namespace

std::string helpText() {
    // This is a raw string literal: line breaks and backslashes are printed as they stand, and a
    // closing parenthesis directly followed by a double quote would end the text early. The ranges
    // and defaults are typed in, not taken from the constants that parseOptions uses, so a changed
    // limit has to be changed here as well.
    return R"(usage: zorpa-sim [OPTIONS] [SCRIPT]

Runs zorpa on a simulated handheld. SCRIPT is a file of commands, one a line
('-' reads standard input; '#' starts a comment).

Without a script and with a display, a window opens (see README.md for its
keys, its files panel and log, pause, step and speed); it runs the zorpa.tns
this build made under ARM emulation unless --program says otherwise, and
keeps each model's handheld files in a folder of its own,
$XDG_DATA_HOME/zorpa/stores/MODEL (~/.local/share/zorpa/stores/colour, ...),
unless --store says otherwise. Without a script and without a display (or with --headless) the
program is launched from the file browser and runs until it waits for a key.
With a script, the native build runs unless --program is given, on a fresh
temporary store unless --store is given.

Options:
  --model colour|grey|cm|cx-w|cx2
                            hardware model (default colour); cx-w is a CX of
                            hardware W or later, whose 240x320 panel the
                            launcher drives in its compatibility mode for a
                            program that does not declare it; cx2 is the CX
                            II, whose clock controller zorpa does not support
  --launcher-revision N     the launcher's revision (1000..9999, default
                            2040): before 2000 it runs every file as a plain
                            program; before 2005 it does not know a
                            program's declaration of the 240x320 panel
  --keypad touchpad|clickpad
                            keypad kind (default touchpad); on the touchpad
                            keypad the arrows and click touch the pad's zones
  --store DIR               host folder holding the handheld's files: handheld
                            path /documents/x is DIR/documents/x (created if
                            missing; default: a fresh temporary folder,
                            removed at exit; for the window, see above);
                            one session a store: a store in use is refused
  --clock WORD              clock word after power-on or reset, hex (0x...) or
                            decimal (default: 0x00561002 colour, 0x00141002
                            grey);
                            a word that stops a clock (Base 0 MHz or a zero
                            divider) is refused; one whose CPU or AHB only
                            rounds down to 0 MHz runs, as on the device
  --freeze-at MHZ           putting in force a word whose CPU frequency is MHZ
                            or more freezes the handheld (1..10000, above the
                            power-on CPU frequency; default: never)
  --errors-at MHZ           while a word whose CPU frequency is MHZ or more is
                            in force, bits of the handheld's memory that the
                            program allocated flip silently: at each service
                            call or register write, one bit of its largest
                            block (the search's self-check buffer) with the
                            chance of --error-rate (1..10000, above the
                            power-on CPU frequency; default: never)
  --error-rate PERCENT      that chance, 1..100 (default 100)
  --error-every N           instead of a chance an action, errors at random
                            gaps of N on average (1..4294967295): N
                            instructions under the ARM engine, N actions
                            (service calls, register writes, waits) under
                            the native one, which runs no instructions
  --error-kind KIND         what goes wrong (default buffer): buffer, a bit
                            of the largest block; memory, a bit anywhere in
                            the program's memory, its code included; carry,
                            the next ADC, SBC or RSC writes a result one too
                            high; weak-cell, one bit of that block takes its
                            neighbours' value when the same bit of the words
                            on either side both hold the other; memory and
                            carry need the ARM engine
  --error-seed N            seed of the draws of chances, gaps and bits
                            (default 0)
  --error-tries LIST        only these tries err, e.g. 1 or 1,3: a try is one
                            going in force of a word at or above --errors-at,
                            counted from 1 over the run (default: every try)
  --program FILE            run this handheld program file (zorpa.tns, at most
                            2 MiB) under ARM emulation instead of the native
                            build; launch replaces another program file in
                            the store with it
  --load-address ADDR       ARM engine: load the program here (4-aligned, in
                            0x10000000..0x11FFFFFC)
  --strict                  ARM engine: strict mode, which also faults on an
                            unaligned word or halfword access and an
                            ldrd/strd off an 8-byte boundary (several times
                            slower); the default fast mode checks everything
                            else: memory ownership by 1 KiB page and exactly
                            on pages the program owns in part, the stack's
                            budget, registers, services, instructions
  --no-fast-forward         ARM engine: run the program's busy wait round by
                            round instead of moving its counter on at once
                            (every count, frame and report is the same)
  --stats FILE.json         ARM engine: instruction counts, stack and heap
  --screenshot FILE.png     the screen at the end of the run
  --summary FILE.json       clock word in force, boots, freezes, frames, state
                            and exit code at the end, and with --errors-at
                            each error made (its kind when not buffer) and
                            each error the program's self-check found
  --trace                   tell what happens as it happens: boots, program
                            starts and ends, freezes, clock words in MHz, file
                            changes (the state file as its record), errors
                            made, and the search's moments in plain words
  --record FILE             window: write the session as a script, with a copy
                            of the store as it was at the start (FILE.store)
                            and of each file dropped on it (FILE.files);
                            these two are replaced only when FILE is an
                            earlier recording, and none lies in the store
  --shots DIR               window: screenshots go here (default
                            $XDG_PICTURES_DIR/zorpa, or ~/Pictures/zorpa)
  --headless                never open a window
  --version                 the version of zorpa
  --help                    this text

Numbers are decimal or 0x and hexadecimal digits, without sign or spaces.

Script commands (a line holds at most 1024 bytes, a script 100000 lines and
at most 10000 key presses in all):
  launch                    start the program from the file browser
  power-on                  run the startup programs (./ndless/startup)
  reset                     the reset button: power-on clock word, cleared
                            screen, then power-on
  press KEY [N]             press and release KEY, N times (1..1000)
  hold KEY | release KEY    keep a key down, let it go
  hold cat | release cat    keep CAT down, which the launcher reads as a
                            program starts: it shows the program's
                            information box instead of running it
  touch X Y | untouch       press the touchpad down at X Y (pad units,
                            0..2327 across, 0..1690 upward) and let it go
  run                       run until the program waits for a key, freezes
                            or ends
  screenshot FILE.png       the screen now
  install PATH              copy the program file to PATH in the store, e.g.
                            /documents/ndless/startup/zorpa.tns
  remove PATH               remove a file or an empty folder of the handheld
  copy HOSTFILE PATH        copy a host file (a regular file of at most 2 MiB)
                            to PATH below /documents/ in the store
  save-state FILE           the handheld's state: its options, the store as
                            the first command found it, the commands since
                            (each copy with the bytes it copied); FILE is
                            new or a regular file, replaced whole
  load-state FILE           first, on an empty store with the same options:
                            rebuild that store and run the commands again
Words may be double-quoted to hold blanks or '#' ("my dir/a b.tns"); inside
the quotes \" and \\ stand for a quote and a backslash, \xNN for any byte
(\x0a a line break, \x09 a tab). A file name may not
hold a NUL; install and copy may not name /documents/ndless or its startup
folder, which the launcher needs as folders.
Keys: var shift up down left right plus minus 2 4 5 6 8 enter click esc

A pressed key goes down, the program runs until it has drawn its next frame
or has read the keys 400 times without reacting, the key goes up, and the
program runs until it waits again. A run stops after 2000 frames at most.
A program that reads no key, draws no frame and writes no file for a
million service calls and register writes is hung, whatever it calls; under
the ARM engine so is one that runs 200 million instructions without one,
or whose script command runs 10 billion instructions (about half a minute).
The store touches only its own regular files: a symbolic link, a hard link,
a FIFO, device or socket, or a folder where a file should be is refused
(the program's open fails) and reported. A write replaces its file whole
when the file is closed; one that fails (a full disk, a read-only store,
ulimit -f) leaves the old bytes and is reported. A signal that ends a process
(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, ...) lets the write in
progress finish, drops the writes not closed, removes the temporary store and
ends zorpa-sim by the same signal.
Exit status: 0 when everything asked was done (the program may be frozen,
hung or have returned), 1 when the program faulted at any point of the run
(even if later commands ran normally), 2 for bad input or setup:
an option, script line or file that is refused, a write that fails (the
store, --summary, --stats, screenshots, the trace), a store entry refused,
an ARM emulator that cannot start (ulimit -v), a display that goes away.
)";
}

// Every component the user named is checked, so "lnk/." and "lnk/sub"
// are refused like "lnk"; the store then resolves and opens the folder once.
void checkStoreFolder(const std::string& dir) {
    // parseOptions cannot get here with an empty name, as its value() refuses one first; the test
    // serves direct calls, where the loop below would otherwise find no component and accept the
    // name.
    if (dir.empty()) {
        throw InputError("--store: the folder name is empty");
    }
    // Holds the path checked so far. An absolute name starts from the root; a relative one starts
    // empty, so lstat resolves it against the current folder. For "/a//b/." the loop looks at "/a"
    // and then "/a/b".
    std::string at = dir[0] == '/' ? "/" : "";
    size_t start = 0;
    while (start <= dir.size()) {
        size_t end = dir.find('/', start);
        // The last component has no slash after it. Without this, end + 1 would wrap from npos to
        // 0 and the walk would start over without end; with it, start ends up one past the size
        // and the loop stops.
        if (end == std::string::npos) {
            end = dir.size();
        }
        std::string part = dir.substr(start, end - start);
        start = end + 1;
        if (part == "..") {
            throw InputError("--store " + shown(dir) +
                             ": a store folder may not be given with \"..\"");
        }
        // Empty parts come from a leading, doubled or trailing slash. They and "." add nothing to
        // the path, and leaving them out matters: lstat on "lnk/." would look through the link at
        // its target instead of at the link.
        if (part.empty() || part == ".") {
            continue;
        }
        at += (at.empty() || at.back() == '/' ? "" : "/") + part;
        struct stat st;
        // lstat describes the link itself, where stat would describe its target and let a link to
        // a folder pass for a folder.
        if (lstat(at.c_str(), &st) != 0) {
            break; // the rest is made when the store is opened
        }
        if (S_ISLNK(st.st_mode)) {
            throw InputError("--store " + shown(dir) + ": " + shown(at) + " is a symbolic link");
        }
        if (!S_ISDIR(st.st_mode)) {
            throw InputError("--store " + shown(dir) + ": " + shown(at) + " is not a folder");
        }
    }
}

// An option given twice keeps its last value. --help and --version only set a flag: the arguments
// after them are still read, so an error further on is thrown all the same, and acting on the flag
// is left to the caller.
Options parseOptions(const std::vector<std::string>& args) {
    Options o;
    DeviceConfig& d = o.device;
    bool haveScript = false;
    bool clockGiven = false;
    // Needed because a written value can equal the default, as with --error-seed 0, and the
    // Options value alone would not show that the user asked for a variant.
    bool errorVariant = false;
    bool rateGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the argument after the option and moves i onto it, so the loop's own ++i then
        // steps past it. With --model grey --trace, i goes from 0 to 1 here and to 2 in the loop.
        // Call it once per option, as a second call would take another argument. The next argument
        // is taken whatever it looks like: --store --trace names a folder called --trace.
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) {
                throw InputError(a + ": a value is missing");
            }
            // An empty value names no file and no setting: refused, not
            // taken for the option left out.
            if (args[i + 1].empty()) {
                throw InputError(a + ": the value is empty");
            }
            return args[++i];
        };
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--model") {
            d.model = parseModel(value());
        } else if (a == "--keypad") {
            d.keypad = parseKeypad(value());
        } else if (a == "--store") {
            d.storeDir = value();
            checkStoreFolder(d.storeDir);
        } else if (a == "--clock") {
            // No range is given, because whether a word is usable depends on the model;
            // checkClockWord decides that after the loop.
            d.powerOnClock = parseNumber(value(), "--clock");
            clockGiven = true;
        } else if (a == "--launcher-revision") {
            d.launcherRevision = static_cast<int32_t>(parseNumber(
                value(), "--launcher-revision", LAUNCHER_REVISION_MIN, LAUNCHER_REVISION_MAX));
        } else if (a == "--freeze-at") {
            // A lower bound of 1 keeps 0 free to mean that no threshold was given, which the
            // checks after the loop rely on.
            d.freezeAtMHz =
                static_cast<int32_t>(parseNumber(value(), "--freeze-at", 1, THRESHOLD_MHZ_MAX));
        } else if (a == "--errors-at") {
            d.errors.fromMHz =
                static_cast<int32_t>(parseNumber(value(), "--errors-at", 1, THRESHOLD_MHZ_MAX));
        } else if (a == "--error-rate") {
            d.errors.percent = static_cast<int32_t>(parseNumber(value(), "--error-rate", 1, 100));
            // Both flags are set: the first ties the option to --errors-at, the second lets
            // checkErrorOptions see a clash with --error-every.
            errorVariant = rateGiven = true;
        } else if (a == "--error-every") {
            d.errors.every = parseNumber(value(), "--error-every", 1, ERROR_EVERY_MAX);
            errorVariant = true;
        } else if (a == "--error-kind") {
            d.errors.kind = parseErrorKind(value());
            errorVariant = true;
        } else if (a == "--error-seed") {
            d.errors.seed = parseNumber(value(), "--error-seed");
            errorVariant = true;
        } else if (a == "--error-tries") {
            d.errors.tries = parseTries(value());
            errorVariant = true;
        } else if (a == "--screenshot") {
            o.screenshot = value();
        } else if (a == "--summary") {
            o.summary = value();
        } else if (a == "--trace") {
            o.trace = true;
        } else if (a == "--program") {
            o.program = value();
        } else if (a == "--load-address") {
            // The upper bound is the last aligned word of the 32 MiB: with the base at 0x10000000,
            // that is 0x10000000 + 0x02000000 - 4 = 0x11FFFFFC. Whether the program fits from
            // there on is not checked here.
            uint32_t v = parseNumber(value(), "--load-address", hw::SDRAM_BASE,
                                     hw::SDRAM_BASE + LOAD_SDRAM_BYTES - 4);
            if (v % 4 != 0) {
                throw InputError("--load-address: the address must be a multiple of 4");
            }
            o.loadAddress = v;
        } else if (a == "--strict") {
            o.strict = true;
        } else if (a == "--no-fast-forward") {
            o.fastForward = false;
        } else if (a == "--stats") {
            o.stats = value();
        } else if (a == "--record") {
            o.record = value();
        } else if (a == "--shots") {
            o.shots = value();
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" fails the length test above and goes on to the script branch, where it
            // stands for standard input. A script file whose own name begins with a dash can be
            // given with a folder in front, as "./-x".
            throw InputError(shown(a) + ": unknown option (see --help)");
        } else {
            if (haveScript) {
                throw InputError(shown(a) + ": only one script may be given");
            }
            o.script = a;
            haveScript = true;
        }
    }
    // The words depend on the model, which may come after them.
    if (clockGiven) {
        // Comes before the thresholds, so a word that stops a clock is reported as that, before
        // its CPU frequency is compared with anything.
        checkClockWord(d.model, d.powerOnClock);
    }
    if (d.freezeAtMHz != 0) {
        checkThreshold(o, d.freezeAtMHz, "--freeze-at", "freeze");
    }
    // Called without a condition, because the variants must be refused exactly when --errors-at is
    // missing.
    checkErrorOptions(o, errorVariant, rateGiven);
    return o;
}

void checkErrorEngine(const ErrorModel& errors, const Engine& engine) {
    // Nothing is lost by returning when no threshold is set: checkErrorOptions has already refused
    // a kind given without one. Buffer and weak-cell errors are not named below, so they pass on
    // either engine.
    if (errors.fromMHz == 0 || engine.instructionsRun()) {
        return;
    }
    if (errors.kind == ErrorKind::Memory) {
        throw InputError("--error-kind memory: the native engine runs the program's code from "
                         "the host's memory, which no error can reach; run zorpa.tns with "
                         "--program");
    }
    if (errors.kind == ErrorKind::Carry) {
        throw InputError("--error-kind carry: the native engine runs no ARM instructions that "
                         "could err; run zorpa.tns with --program");
    }
}

} // namespace sim
