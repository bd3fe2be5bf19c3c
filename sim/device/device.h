// The device model of the simulated handheld: registers, memory, keypad,
// touchpad, LCD, timers, file store, freeze and reset, and the operating
// system's and launcher's services. One library, used by both engines (the
// native build of the program and the ARM emulation of zorpa.tns).
#ifndef ZORPA_SIM_DEVICE_DEVICE_H
#define ZORPA_SIM_DEVICE_DEVICE_H

#include "sim/device/bus.h"
#include "sim/device/clock_controller.h"
#include "sim/device/errors.h"
#include "sim/device/event_log.h"
#include "sim/device/filestore.h"
#include "sim/device/interrupts.h"
#include "sim/device/keypad.h"
#include "sim/device/lcd_compat.h"
#include "sim/device/memory.h"
#include "sim/device/models.h"
#include "sim/device/timers.h"
#include "sim/device/touchpad.h"
#include "sim/device/zehn_loader.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// Ticks of the device's virtual time a second: the 32768 Hz of the timers.
const double VIRTUAL_TICKS_A_SECOND = 32768;

// When a program stops.
// Hung: the program made no progress a user could see (it read no key,
// drew no frame and wrote no file) for longer than the hung rule allows,
// whatever services it called; the handheld is stuck until reset.
enum class RunState { Off, Running, Returned, Frozen, Fault, Hung };
std::string runStateName(RunState state);

// A program that makes this many service calls and register writes without
// reading a key, drawing a frame or writing a file is hung, on either
// engine (a loop of services, prints or allocations). zorpa's longest such
// stretch, its busy wait after a change, is far shorter.
const long HUNG_ACTIONS = 1000000;

// A freeze or error threshold (--freeze-at, --errors-at, a saved state's
// line) is at most this many MHz.
const int32_t THRESHOLD_MHZ_MAX = 10000;

// The handheld's options: every field but the store folder is one of a saved
// state's option lines (sim/session/saved_state_options.cpp).
struct DeviceConfig {
    Model model = Model::Colour;
    KeypadKind keypad = KeypadKind::Touchpad;
    std::string storeDir;      // host folder that holds the handheld's files
    uint32_t powerOnClock = 0; // 0: the model's usual word
    int32_t freezeAtMHz = 0;   // 0: never freezes
    FreezeModel freeze;        // used only with a threshold
    ErrorModel errors;         // silent errors (sim/device/errors.h); none by default
    // The launcher's revision (service 0x200006): before 2000 it knows only
    // plain program files (sim/device/zehn_loader.h).
    int32_t launcherRevision = LAUNCHER_REVISION_DEFAULT;
};

// Frame hashes and events a device keeps: the newest this many to twice
// that (Device::frameHashes(), Device::events()).
constexpr size_t FRAME_HASHES_KEPT = size_t(1) << 16;
constexpr size_t EVENTS_KEPT = size_t(1) << 15;

// Something the program did that a test or the trace wants to see, with
// what it carries as data: the narrator (sim/session/narrate.h) is the one
// that puts it in words.
struct Event {
    enum class Kind {
        Boot, // the reset button: `text` is none
        ProgramStart,
        ProgramEnd,
        Freeze,
        ClockWrite,
        FileCreated,
        FileWritten,
        FileRemoved,
        DirCreated,
        DirRemoved,
        // A file the program opened for writing is closed (by the program,
        // or by a reboot): `path`, `size`, and `bytes` when they are few.
        FileClosed,
        Frame,
        // A copy into the LCD's memory is about to begin over a screen the
        // program drew on straight since the last frame copy: observers see
        // that screen as it stood. `firstRow`..`lastRow` are its pixel rows
        // that changed.
        ScreenDrawn,
        Fault,
        Print,
        // A silent error under a word that errs (sim/device/errors.h): a
        // bit of the program's memory flipped, or a wrong result: `flip`.
        BitFlip,
        // Something the simulator itself did or noticed (a program file
        // replaced, a hung handheld), in plain words.
        Note,
        // The launcher shows a dialog (its text) before the program starts.
        Dialog,
        // A new handheld in place of this one (the window's Fresh, a saved
        // state loaded): its counts start again, and what was told of the
        // old one no longer holds.
        Renewed
    };
    Kind kind = Kind::Note;
    int boot = 0;
    // ClockWrite: the word put in force; Freeze: the word whose going in
    // force froze the handheld (its cause).
    uint32_t word = 0;
    int32_t interrupts = 0;        // ClockWrite: the interrupt mask bits at the write
    std::string path;              // file and folder events: the handheld path
    bool atPowerOn = false;        // ProgramStart: the launcher's start at power-on
    int32_t number = 0;            // ProgramEnd: the exit code; Frame: frames copied
    int firstRow = 0, lastRow = 0; // ScreenDrawn
    BitFlip flip{};                // BitFlip: where, which bit, under what
    // Freeze, Fault, Print, Note, Dialog: the reason, the printed text, the
    // note or the dialog's text.
    std::string text;
    // FileClosed: the file's size, and its bytes when it holds at most
    // FileStore::CLOSED_BYTES_TOLD (for the observers only: the events kept
    // for reading afterwards drop them).
    uint64_t size = 0;
    std::vector<uint8_t> bytes;
};

// The parts of one handheld, each as it is at power-on: built from the
// options in one place, so that a device made, a handheld renewed in place
// and the window's Fresh are the same handheld. The memory and the file
// store, which stay while a new handheld takes the place of the old, are
// apart.
struct HandheldParts {
    explicit HandheldParts(const DeviceConfig& config);
    // The reset button, as each part knows it: the clock at its power-on
    // word, the launcher, timer, interrupt controller and pad afresh. The
    // keys stay as held, the silent errors keep their draws, virtual time
    // goes on.
    void reset(Model model);

    ClockController clock;
    SilentErrors errors;
    bool carryPending = false; // see Device::carryErrorPending
    Keypad keypad;
    Touchpad pad;
    std::unique_ptr<Timer> timer;
    InterruptController intc;
    LcdPage lcd;
    bool clockLine = false; // the power-management line, raised by an apply
    int32_t interrupts = 0; // the CPU's I and F masks (CPSR bits)
    uint64_t now = 0;       // virtual time, in 32768 Hz ticks
    double nowFraction = 0; // ... and the fraction of a tick passed beyond it, in [0, 1)
    bool startupFlag = false;
    std::string dialog;   // the launcher's dialog shown, if any
    bool catHeld = false; // CAT held as the launcher takes the program
};

// What a handheld has counted and recorded since it was made: as declared
// here, a new handheld's (its first boot under way).
struct RunCounts {
    RunState state = RunState::Off; // also whether the program is halted
    std::string faultReason;
    int faults = 0; // the program's faults, see Device::faults()
    int boots = 1;
    int freezes = 0;
    std::vector<uint32_t> freezeCauses;
    std::vector<BitFlip> bitFlips;
    int frames = 0;
    NewestOf<uint64_t> frameHashes{FRAME_HASHES_KEPT};
    std::optional<int32_t> exitCode;
    int pollsSinceChange = 0;
    long actions = 0;
    uint64_t progressMarks = 0; // see Device::progressMarks()
    long quietActions = 0;      // actions since the last progress mark
    NewestOf<Event> events{EVENTS_KEPT};
    ProgramLoad load; // how the launcher took this start's program
    // The native 240x320 panel: a copy of the program's own begun since the
    // last frame counted, and the frame count at this boot's start.
    bool frameCopyPending = false;
    int framesAtBoot = 0;
};

class Device : public Bus {
  public:
    explicit Device(const DeviceConfig& config);
    ~Device() override;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const DeviceConfig& config() const { return config_; }
    Model model() const { return config_.model; }
    FileStore& store() { return store_; }

    // ---- Bus (what the program reaches) ----
    uint32_t read32(uint32_t address) override;
    uint16_t read16(uint32_t address) override;
    void write32(uint32_t address, uint32_t value) override;
    void write16(uint32_t address, uint16_t value) override;
    uint8_t* hostPointer(uint32_t address, uint32_t length) override;
    uint32_t handheldAddress(const void* pointer) override;
    bool service(uint32_t number, ServiceArgs& args) override;
    void idle() override;
    void workDone(uint64_t instructions) override;
    bool halted() override { return counts_.state != RunState::Running; }
    bool placedByZehn() override { return counts_.load.path == LoadPath::Zehn; }

    // ---- The services, as the table of services calls them (services.cpp) ----
    uint32_t openFile(const char* path, const char* mode);
    int32_t readFile(void* buffer, int32_t size, int32_t count, uint32_t f);
    int32_t writeFile(const void* buffer, int32_t size, int32_t count, uint32_t f);
    void closeFile(uint32_t f);
    uint32_t allocMem(uint32_t bytes);
    void releaseMem(uint32_t address);
    void fillMem(void* dst, int32_t byte, uint32_t count);
    void copyMem(void* dst, const void* src, uint32_t count);
    int32_t printText(const char* format, PrintArgs& args);
    int32_t printInto(char* buffer, size_t room, const char* format, PrintArgs& args);
    int32_t setInterrupts(int32_t state);
    int32_t makeDir(const char* path, int32_t mode);
    int32_t removeDir(const char* path);
    char* copyStr(char* dst, const char* src);
    int32_t lenStr(const char* text);
    char* appendStr(char* dst, const char* src);
    int32_t deleteFile(const char* path);
    int32_t readTouchpad(uint8_t first, uint8_t last, uint8_t* buffer);
    int32_t writeTouchpad(uint8_t first, uint8_t last, const uint8_t* buffer);
    int32_t askHwType();
    int32_t askSubtype();
    int32_t askStartup();
    int32_t askRevision();
    int32_t askLcdType();
    uint32_t askKeypadType();

    // ---- The world around the program ----

    // Starts a boot of the program: fresh OS state, startup flag as given,
    // current folder the documents folder. Returns the boot number.
    int beginBoot(bool startedAtPowerOn);
    // What the launcher does between beginBoot and the program's entry, on
    // the program's thread: it takes the program `file` (takeProgram: the
    // Zehn header or the plain loader, named in a Note when a header is
    // passed over); a message box (a flag that refuses this handheld, the
    // information box while CAT is held) shows as a Dialog until Enter or
    // Esc goes down, and the program is not run; a program that does not
    // declare the 240x320 panel runs in the compatibility mode of the
    // handhelds that have it, behind the modal dialog COMPATIBILITY_DIALOG,
    // at every start. After a dialog the launcher waits until no key is
    // pressed (docs/handheld.md). Key reads there are pause points, as the
    // program's are. True when the program is to run.
    bool launcherStart(const std::vector<uint8_t>& file);
    // How the launcher took the program of this start.
    const ProgramLoad& programLoad() const { return counts_.load; }
    // The launcher's dialog on the screen now; empty while there is none.
    const std::string& dialog() const { return parts_.dialog; }
    // CAT held down as a program starts: the launcher shows the program's
    // information box instead (the keypad's rows do not model CAT, which the
    // program never reads).
    void holdCat(bool held) { parts_.catHeld = held; }
    bool catHeld() const { return parts_.catHeld; }
    // True while the 240x320 panel of the CX of hardware W runs natively:
    // a program that declared it started through the Zehn loader. Its frame
    // is 240 pixels a row and 320 rows; a 320x240 picture goes there
    // transposed.
    bool panelTransposed() const;
    // The screen as the user sees it, 320x240 in rows (the frame itself
    // elsewhere; un-transposed on the native 240x320 panel).
    std::vector<uint8_t> shownFrame() const;
    // The program returned `code` from main.
    void endBoot(int32_t code);
    // Stops the program where it is (freeze, reset, power off or fault).
    void halt(RunState why, const std::string& reason = "");
    // From any thread (the window closing): the program is switched off at
    // its next service call or register write, on its own thread.
    void requestOff() { offRequested_ = true; }
    // From any thread (the window's reset button): the running program is
    // stopped as by a reset at its next service call or register write. The
    // reset that follows (pressReset) takes the request back if no action
    // came first.
    void requestReset() { resetRequested_ = true; }
    void takeBackResetRequest() { resetRequested_ = false; }
    RunState runState() const { return counts_.state; }
    int boots() const { return counts_.boots; }
    int freezes() const { return counts_.freezes; }
    // For each freeze, in order, the clock word whose going in force caused
    // it (under a delayed freeze, an earlier word than the one in force).
    const std::vector<uint32_t>& freezeCauses() const { return counts_.freezeCauses; }
    // Every error the error model made, in order (a handful a try).
    const std::vector<BitFlip>& bitFlips() const { return counts_.bitFlips; }
    // An engine that counts instructions: `instructions` more ran since it
    // last told, under the clock word in force. Virtual time moves on by
    // their time on the handheld (handheld_time.h), and from the first call
    // on a frame copy takes its time too and a mean rate of errors
    // (ErrorModel::every) counts instructions, not actions.
    void instructionsRan(uint64_t instructions);
    // Instructions before the next error under a mean rate; UINT64_MAX when
    // none will come under the word in force.
    uint64_t instructionsToNextError() const { return parts_.errors.untilNext(); }
    // Carry errors: true when the next add or subtract with carry the
    // engine runs is to write a result one too high; the engine tells the
    // one it made (`pc`, its `offset` in the image of `imageBytes`, the
    // register `reg` and the `wrong` result written).
    bool carryErrorPending() const { return parts_.carryPending; }
    void carryErrorMade(uint32_t pc, uint32_t offset, uint32_t imageBytes, int reg, uint32_t wrong);
    int frames() const { return counts_.frames; }
    // A hash of the screen at every LCD copy, in order: the newest
    // FRAME_HASHES_KEPT to twice that (8 bytes each), with the older ones
    // counted in frameHashesDropped().
    const std::vector<uint64_t>& frameHashes() const { return counts_.frameHashes.items(); }
    uint64_t frameHashesDropped() const { return counts_.frameHashes.dropped(); }
    static constexpr size_t FRAME_HASHES_KEPT = sim::FRAME_HASHES_KEPT;
    std::optional<int32_t> exitCode() const { return counts_.exitCode; }
    // The reason of the latest fault, kept after later starts ran (a fault
    // earlier in a run is still the run's outcome); empty when none.
    const std::string& faultReason() const { return counts_.faultReason; }
    // The program's faults since the device was made or renewed.
    int faults() const { return counts_.faults; }
    // Adds `more` to the reason of a fault (the engine's account of where
    // the program was when the device found it).
    void addToFault(const std::string& more) { counts_.faultReason += more; }

    // The reset button: the clock returns to the power-on word, the screen is
    // cleared. The caller then runs the startup programs.
    void pressReset();
    // A handheld as made in place of this one (the window's Fresh, a saved
    // state loaded): every part, count, event and random draw of the models
    // as a new device with this one's options has them, and a Renewed event
    // as its first; the store's files, the observers and the hooks are kept.
    // Call it with no program running.
    void renew();

    // Keys and pad. Changing them counts as new input for the idle rule.
    void setKey(Key key, bool down);
    bool keyDown(Key key) const;
    void touch(uint16_t x, uint16_t y);
    void untouch();
    uint16_t padWidth() const;
    uint16_t padHeight() const;
    // Where a key touches the pad on the touchpad keypad, if it does.
    std::optional<std::pair<uint16_t, uint16_t>> padPointOf(Key key) const;

    // The clock word currently in force and the register's value.
    uint32_t clockInForce() const { return parts_.clock.inForce(); }
    uint32_t clockRegister() const { return parts_.clock.word(); }
    // Every write to the clock and apply registers of the run (two per
    // apply, 16 bytes each: small enough to keep whole).
    const std::vector<ClockWrite>& clockWrites() const { return parts_.clock.writes(); }
    // The CPU's interrupt masks as the device knows them (CPSR I and F bits,
    // 0xC0 both masked).
    int32_t interrupts() const { return parts_.interrupts; }
    // Accesses of either kind the program made to the clock controller's
    // page 0x900B0000-0x900BFFFF (on a CX II: its converter's).
    long clockPageAccesses() const { return parts_.clock.pageAccesses(); }

    // The ARM engine reports the CPU's I and F bits (CPSR & 0xC0) before
    // each register access, service call and wait for interrupt: the device
    // takes them as its interrupt state and, with IRQ unmasked and an
    // enabled line raised, runs the OS's interrupt handler.
    void noteCpuInterrupts(int32_t cpsrBits);
    // The interrupt lines raised by their sources now (before the
    // controller's enable mask), and those the controller enables.
    uint32_t raisedInterrupts();
    uint32_t enabledInterrupts() const { return parts_.intc.enabled(); }
    // Virtual time, in ticks of VIRTUAL_TICKS_A_SECOND (32768 Hz): the
    // instructions an engine tells (instructionsRan) and the frame copies
    // under it move it, a wait for interrupt moves it on to the timer's next
    // interrupt, and elapse() moves it.
    uint64_t virtualTime() const { return parts_.now; }
    // `ticks` of 32768 Hz pass while the program computes, so that a test's
    // next step comes at any phase of a timer.
    void elapse(uint64_t ticks) { parts_.now += ticks; }

    // Accesses to the LCD controller's registers the launcher's
    // compatibility mode has emulated since it started (its own included),
    // and whether it still emulates them (LcdPage).
    int lcdEmulatedAccesses() const { return parts_.lcd.emulatedAccesses(); }
    bool lcdEmulated() const { return parts_.lcd.emulated(); }

    // The LCD: its handheld address, byte count and bytes.
    uint32_t frameAddress() const;
    uint32_t frameBytes() const;
    const uint8_t* frame() const;

    // Adds a note from the simulator to the events (Event::Kind::Note).
    void note(const std::string& text);

    // What happened, in order: the newest EVENTS_KEPT to twice that; older
    // ones are counted in eventsDropped() (observers see every event).
    const std::vector<Event>& events() const { return counts_.events.items(); }
    uint64_t eventsDropped() const { return counts_.events.dropped(); }
    static constexpr size_t EVENTS_KEPT = sim::EVENTS_KEPT;
    // Observers see each event as it comes (the trace, the window's log);
    // addObserver returns the id removeObserver takes.
    int addObserver(std::function<void(const Event&)> observer);
    void removeObserver(int id);

    // Where the program may pause: a key or pad read, an LCD copy
    // just made, or one about to begin over a screen the program drew on
    // straight (after its ScreenDrawn event).
    enum class PauseAt { KeyRead, FrameCopied, ScreenDrawn };
    // Called, as the program runs, at each of those points. The session
    // decides whether to pause, and paces the screens there.
    void setPausePoint(std::function<void(PauseAt at)> pausePoint) {
        pausePoint_ = std::move(pausePoint);
    }
    // Key or pad reads since the last input change or LCD copy.
    int pollsSinceChange() const { return counts_.pollsSinceChange; }
    // Grows at every progress a user could see: a key or pad read, a frame,
    // a file written, created or removed, a folder made or removed.
    uint64_t progressMarks() const { return counts_.progressMarks; }

    // Called before every service call and register write, numbered from 1
    // across the whole run; used to inject resets at any instant.
    void setActionHook(std::function<void(long action)> hook) { actionHook_ = std::move(hook); }

    // ---- For the parts behind the register pages (peripheral.h) ----
    ClockController& clockController() { return parts_.clock; }
    const Keypad& keypad() const { return parts_.keypad; }
    Timer& timer() { return *parts_.timer; }
    InterruptController& interruptController() { return parts_.intc; }
    LcdPage& lcdPage() { return parts_.lcd; }
    // The frame's address was read (LCD_CONTROLLER): on the native 240x320
    // panel the program's own frame copy begins.
    void frameAddressRead();
    // A read of the keypad's rows: the program polled the keys.
    void keysPolled() { pollPoint(false); }
    // What a write to the clock page did: an apply recorded, or the freeze.
    void clockWritten(const ClockController::Written& w);

    // ---- Handheld memory, for the engines ----
    using Region = Memory::Region;
    const std::vector<Region>& memory() const { return memory_.regions(); }
    // Live heap blocks: address -> size.
    const std::map<uint32_t, uint32_t>& allocations() const { return memory_.allocations(); }
    uint32_t heapInUse() const { return memory_.inUse(); }
    uint32_t heapPeak() const { return memory_.peak(); }
    // Room the OS keeps for the launcher's data: argv strings, the keypad byte.
    uint32_t osDataAddress() const;
    uint32_t osDataSize() const;
    // The LCD frame memory lies here (not a heap block).
    bool inFrame(uint32_t address, uint32_t length) const;
    // Allocates `bytes` with the given alignment offset (for the ARM loader).
    uint32_t allocAligned(uint32_t bytes, uint32_t alignment, uint32_t offset);

  private:
    class ServiceCall;
    // Keeps `event`, stamped with the boot, and hands it to every observer.
    void record(Event event);
    bool haltedAtAction();
    void pollPoint(bool frameCopied);
    void progressMade();
    void fault(const std::string& what);
    void takeInterrupts();
    void frameCopied();
    void frameStoredCheck();
    void screenDrawnCheck();
    int32_t transfer(void* buffer, int32_t size, int32_t count, uint32_t f, bool writing);
    uint32_t readAt(uint32_t address, int width);
    void writeAt(uint32_t address, uint32_t value, int width);
    uint32_t readRegister(uint32_t address, int width);
    void writeRegister(uint32_t address, uint32_t value, int width);
    void passTime(double seconds);
    void flipBit(const BitFlip& flip);
    void makeError();
    void unknownAccess(uint32_t address, int width, const uint32_t* written,
                       const std::string& detail);
    void showDialog(const std::string& text);

    DeviceConfig config_;
    FileStore store_;
    Memory memory_;
    HandheldParts parts_;
    RunCounts counts_;
    bool instructionClock_ = false;           // an engine tells instructions: see instructionsRan
    std::atomic<bool> offRequested_{false};   // see requestOff()
    std::atomic<bool> resetRequested_{false}; // see requestReset()

    std::vector<std::pair<int, std::function<void(const Event&)>>> observers_;
    int nextObserver_ = 1;
    std::function<void(PauseAt)> pausePoint_;
    std::function<void(long)> actionHook_;
};

} // namespace sim

#endif
