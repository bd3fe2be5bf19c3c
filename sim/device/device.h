// The device model of the simulated handheld: registers, memory, keypad,
// touchpad, LCD, timers, file store, freeze and reset, and the operating
// system's and launcher's services. One library, used by both engines (the
// native build of the program and the ARM emulation of zorpa.tns).
#ifndef ZORPA_SIM_DEVICE_H
#define ZORPA_SIM_DEVICE_H

#include "sim/device/bus.h"
#include "sim/device/filestore.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The handhelds the model knows: the grey-scale model, the colour model (CX),
// the CM, and the CX II, whose clock controller is elsewhere (a converter
// sits at 0x900B0000; docs/handheld.md).
enum class Model { Grey, Colour, CM, CX2 };
// True for every model with the 16-bit colour screen and colour keypad.
inline bool colourScreen(Model model) {
    return model != Model::Grey;
}
// "grey", "colour", "cm" or "cx2", as --model spells them.
std::string modelName(Model model);
// What the model id register 0x900A0000 reads on each model.
uint32_t modelId(Model model);
// What the subtype service 0x200009 answers: 0 CX or grey-scale, 1 CM, 2 CX II.
int32_t modelSubtype(Model model);
enum class KeypadKind { Touchpad, Clickpad };

// The keys a user can press; on the touchpad keypad the arrows and Click
// touch the pad's zones instead of keypad bits.
enum class Key {
    Var,
    Shift,
    Up,
    Down,
    Left,
    Right,
    Plus,
    Minus,
    Two,
    Four,
    Five,
    Six,
    Eight,
    Enter,
    Click,
    Esc
};

// Parses a key name as scripts spell it ("var", "up", "2", "esc", ...).
std::optional<Key> parseKey(const std::string& name);
std::string keyName(Key key);
const std::vector<std::string>& keyNames();

// When a program stops.
// Hung: the program ran its whole budget without reading a key, drawing a
// frame or calling a service; the handheld is stuck until reset.
enum class RunState { Off, Running, Returned, Frozen, Fault, Hung };
std::string runStateName(RunState state);

// A clock word put in force by a write of 4 to the apply register.
struct ClockWrite {
    int boot;
    uint32_t address; // 0x900B0000 or 0x900B000C
    uint32_t value;
    int32_t interrupts; // interrupt state at the moment of the write
};

// Decoded frequencies of a clock word, by the hardware's rules.
struct Frequencies {
    int32_t base = 0, cpu = 0, ahb = 0;
};
Frequencies frequenciesOf(Model model, uint32_t word);

// Usual clock word after power-on.
uint32_t powerOnClock(Model model);

// How a handheld near its limit freezes, beyond the plain rule "a word whose
// CPU frequency is freezeAtMHz or more freezes it as it goes in force". Both
// rules below are drawn from a generator seeded with `seed`, so one seed and
// one sequence of clock writes always give the same freezes.
struct FreezeModel {
    // Flaky: a word whose CPU frequency lies at most flakyMarginMHz below
    // the threshold freezes the handheld, each time it goes in force, with a
    // chance of flakyPercent in 100.
    int32_t flakyMarginMHz = 0;
    int32_t flakyPercent = 0;
    // Delayed: a word at or above the threshold does not freeze the handheld
    // as it goes in force; the freeze comes at the delayApplies-th apply
    // after it, before that apply's word takes effect. 0: at once.
    int32_t delayApplies = 0;
    uint64_t seed = 0;
};

struct DeviceConfig {
    Model model = Model::Colour;
    KeypadKind keypad = KeypadKind::Touchpad;
    std::string storeDir;      // host folder that holds the handheld's files
    uint32_t powerOnClock = 0; // 0: the model's usual word
    int32_t freezeAtMHz = 0;   // 0: never freezes
    FreezeModel freeze;        // used only with a threshold
};

// Something the program did that a test or the trace wants to see.
struct Event {
    enum class Kind {
        Boot,
        ProgramStart,
        ProgramEnd,
        Freeze,
        ClockWrite,
        FileCreated,
        FileWritten,
        FileRemoved,
        DirCreated,
        DirRemoved,
        Frame,
        Fault,
        Print,
        // Something the simulator itself did or noticed (a program file
        // replaced, a hung handheld), in plain words.
        Note
    };
    Kind kind;
    int boot;
    std::string text;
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
    uint32_t openFile(const char* path, const char* mode) override;
    int32_t readFile(void* buffer, int32_t size, int32_t count, uint32_t f) override;
    int32_t writeFile(const void* buffer, int32_t size, int32_t count, uint32_t f) override;
    void closeFile(uint32_t f) override;
    uint32_t allocMem(uint32_t bytes) override;
    void releaseMem(uint32_t address) override;
    void fillMem(void* dst, int32_t byte, uint32_t count) override;
    void copyMem(void* dst, const void* src, uint32_t count) override;
    int32_t printText(const char* format, PrintArgs& args) override;
    int32_t printInto(char* buffer, size_t room, const char* format, PrintArgs& args) override;
    int32_t setInterrupts(int32_t state) override;
    int32_t makeDir(const char* path, int32_t mode) override;
    int32_t removeDir(const char* path) override;
    char* copyStr(char* dst, const char* src) override;
    int32_t lenStr(const char* text) override;
    char* appendStr(char* dst, const char* src) override;
    int32_t deleteFile(const char* path) override;
    int32_t readTouchpad(uint8_t first, uint8_t last, uint8_t* buffer) override;
    int32_t writeTouchpad(uint8_t first, uint8_t last, const uint8_t* buffer) override;
    int32_t askHwType() override;
    int32_t askSubtype() override;
    int32_t askStartup() override;
    uint32_t askKeypadType() override;
    void idle() override;
    bool halted() override { return halt_ != RunState::Running; }

    // ---- The world around the program ----

    // Starts a boot of the program: fresh OS state, startup flag as given,
    // current folder the documents folder. Returns the boot number.
    int beginBoot(bool startedAtPowerOn);
    // The program returned `code` from main.
    void endBoot(int32_t code);
    // Stops the program where it is (freeze, reset, power off or fault).
    void halt(RunState why, const std::string& reason = "");
    RunState runState() const { return state_; }
    int boots() const { return boots_; }
    int freezes() const { return freezes_; }
    // For each freeze, in order, the clock word whose going in force caused
    // it (under a delayed freeze, an earlier word than the one in force).
    const std::vector<uint32_t>& freezeCauses() const { return freezeCauses_; }
    int frames() const { return frames_; }
    // A hash of the screen at every LCD copy, in order.
    const std::vector<uint64_t>& frameHashes() const { return frameHashes_; }
    std::optional<int32_t> exitCode() const { return exitCode_; }
    const std::string& faultReason() const { return faultReason_; }

    // The reset button: the clock returns to the power-on word, the screen is
    // cleared. The caller then runs the startup programs.
    void pressReset();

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
    uint32_t clockInForce() const { return clockInForce_; }
    uint32_t clockRegister() const { return clockRegister_; }
    const std::vector<ClockWrite>& clockWrites() const { return clockWrites_; }
    int32_t interrupts() const { return interrupts_; }
    // Accesses of either kind the program made to the clock controller's
    // page 0x900B0000-0x900BFFFF (on a CX II: its converter's).
    long clockPageAccesses() const { return clockPageAccesses_; }

    // The LCD: its handheld address, byte count and bytes.
    uint32_t frameAddress() const;
    uint32_t frameBytes() const;
    const uint8_t* frame() const;

    // Adds a note from the simulator to the events (Event::Kind::Note).
    void note(const std::string& text) { record(Event::Kind::Note, text); }

    // Everything that happened, in order.
    const std::vector<Event>& events() const { return events_; }
    // Observers see each event as it comes (the trace, the window's log);
    // addObserver returns the id removeObserver takes.
    int addObserver(std::function<void(const Event&)> observer);
    void removeObserver(int id);

    // Called on the program's thread at points where it may pause: every key
    // or pad read, and every LCD copy. The engine's session decides.
    void setPausePoint(std::function<void(bool frameCopied)> pausePoint) {
        pausePoint_ = std::move(pausePoint);
    }
    // Key or pad reads since the last input change or LCD copy.
    int pollsSinceChange() const { return pollsSinceChange_; }

    // Called before every service call and register write, numbered from 1
    // across the whole run; used to inject resets at any instant.
    void setActionHook(std::function<void(long action)> hook) { actionHook_ = std::move(hook); }

    // ---- Handheld memory, for the engines ----
    struct Region {
        uint32_t base;
        uint32_t size;
        uint8_t* bytes;
    };
    const std::vector<Region>& memory() const { return regions_; }
    // Live heap blocks: address -> size.
    const std::map<uint32_t, uint32_t>& allocations() const { return allocations_; }
    uint32_t heapInUse() const;
    uint32_t heapPeak() const { return heapPeak_; }
    // Room the OS keeps for the launcher's data: argv strings, the keypad byte.
    uint32_t osDataAddress() const;
    uint32_t osDataSize() const;
    // The LCD frame memory lies here (not a heap block).
    bool inFrame(uint32_t address, uint32_t length) const;
    // Allocates `bytes` with the given alignment offset (for the ARM loader).
    uint32_t allocAligned(uint32_t bytes, uint32_t alignment, uint32_t offset);

  private:
    struct Timer;
    void record(Event::Kind kind, const std::string& text);
    bool action();
    void pollPoint(bool frameCopied);
    void fault(const std::string& what);
    void applyClock();
    bool freezeChance();
    void freezeOn(uint32_t cause, const std::string& reason);
    int32_t transfer(void* buffer, int32_t size, int32_t count, uint32_t f, bool writing);
    uint32_t readAt(uint32_t address, int width);
    void writeAt(uint32_t address, uint32_t value, int width);
    uint32_t readRegister(uint32_t address, int width);
    void writeRegister(uint32_t address, uint32_t value, int width);
    uint16_t keypadRow(int row) const;
    uint8_t* regionBytes(uint32_t address, uint32_t length);

    DeviceConfig config_;
    FileStore store_;
    std::vector<Region> regions_;
    std::vector<std::unique_ptr<uint8_t[]>> regionStore_;
    std::map<uint32_t, uint32_t> allocations_;
    uint32_t heapPeak_ = 0;
    uint32_t heapNext_ = 0;

    uint32_t clockRegister_ = 0;
    uint32_t clockInForce_ = 0;
    std::vector<ClockWrite> clockWrites_;
    int32_t interrupts_ = 0;
    long clockPageAccesses_ = 0;
    bool startupFlag_ = false;

    bool keys_[16] = {};
    bool touching_ = false;
    uint16_t touchX_ = 0, touchY_ = 0;
    uint8_t padPage_ = 0x04;

    std::unique_ptr<Timer> timer_;
    uint32_t intcEnabled_ = 0;
    uint64_t now_ = 0; // virtual time, in 32768 Hz ticks

    RunState state_ = RunState::Off;
    RunState halt_ = RunState::Off;
    std::string faultReason_;
    int boots_ = 0;
    int freezes_ = 0;
    std::vector<uint32_t> freezeCauses_;
    uint64_t freezeRandom_ = 0;  // state of the freeze model's generator
    int32_t pendingApplies_ = 0; // applies until a delayed freeze; 0: none pending
    uint32_t pendingCause_ = 0;  // the word that set the delayed freeze going
    int frames_ = 0;
    std::vector<uint64_t> frameHashes_;
    std::optional<int32_t> exitCode_;
    int pollsSinceChange_ = 0;
    long actions_ = 0;

    std::vector<Event> events_;
    std::vector<std::pair<int, std::function<void(const Event&)>>> observers_;
    int nextObserver_ = 1;
    std::function<void(bool)> pausePoint_;
    std::function<void(long)> actionHook_;
};

} // namespace sim

#endif
