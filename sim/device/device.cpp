#include "sim/device/device.h"
#include "sim/device/format.h"
#include "sim/device/handheld_map.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace sim {

namespace {

// ---- Memory map (hardware.md; sizes we had to choose are marked) ----
const uint32_t SDRAM_BASE = 0x10000000u;
const uint32_t SDRAM_SIZE_GREY = 32u << 20;
const uint32_t SDRAM_SIZE_COLOUR = 64u << 20;
const uint32_t SRAM_BASE = 0xA4000000u;
// Not published: we model 256 KiB, enough for the grey-scale frame at +0x100.
const uint32_t SRAM_SIZE = 256u << 10;
// Our choice: the launcher's data (argv strings, the keypad-type byte).
const uint32_t OS_DATA = SDRAM_BASE + 0x00001000u;
const uint32_t OS_DATA_SIZE = 0x1000u;
// Our choice: the OS heap, from which the loader and the program allocate.
const uint32_t HEAP_BASE = SDRAM_BASE + 0x00400000u;
const uint32_t HEAP_SIZE = 16u << 20;
// The frame: the OS uses SRAM on the grey-scale model; any SDRAM address on
// the colour model (ours is above the heap).
const uint32_t FRAME_GREY = SRAM_BASE + 0x100u;
const uint32_t FRAME_COLOUR = SDRAM_BASE + 0x01F00000u;
// Heap blocks come back filled with this, as the OS heap is not zeroed.
const uint8_t HEAP_FILL = 0xA5;

// ---- Registers ----
const uint32_t REG_MODEL_ID = 0x900A0000u;
const uint32_t REG_RESET = 0x900A0008u;
const uint32_t REG_TIMER_ACK = 0x900A0020u;
const uint32_t REG_CLOCK = 0x900B0000u;
const uint32_t REG_CLOCK_APPLY = 0x900B000Cu;
const uint32_t REG_CLOCK_IN_FORCE = 0x900B0024u;
const uint32_t REG_ON_KEY = 0x900B0028u;
const uint32_t REG_KEYPAD_ROW0 = 0x900E0010u;
const uint32_t REG_TIMER = 0x900D0000u;
const uint32_t REG_INTC = 0xDC000000u;
const uint32_t REG_LCD_FRAME = 0xC0000010u;
const uint32_t TIMER_IRQ = 1u << 19;
const int32_t INTERRUPTS_OFF = 0xC0; // IRQ and FIQ masked, as the loader leaves them
// Our guess at the lines the OS keeps enabled: its timer tick and the keypad.
const uint32_t OS_IRQ_LINES = TIMER_IRQ | (1u << 16);

// Touchpad dimensions (page 0x10).
const uint16_t PAD_WIDTH = 0x0918;
const uint16_t PAD_HEIGHT = 0x069B;

struct KeyBit {
    int row; // row offset 0x10..0x1E
    uint16_t bit;
};

// Where each key sits on the two keypads; nothing for a pad zone.
struct KeyPlace {
    Key key;
    const char* name;
    KeyBit touchpad; // row 0 means: a touchpad zone, not a key
    KeyBit clickpad;
};

const KeyPlace KEYS[] = {
    {Key::Var, "var", {0x1A, 0x0002}, {0x1A, 0x0080}},
    {Key::Shift, "shift", {0x1E, 0x0100}, {0x1A, 0x0200}},
    {Key::Up, "up", {0, 0}, {0x1E, 0x0001}},
    {Key::Down, "down", {0, 0}, {0x1E, 0x0010}},
    {Key::Left, "left", {0, 0}, {0x1E, 0x0040}},
    {Key::Right, "right", {0, 0}, {0x1E, 0x0004}},
    {Key::Plus, "plus", {0x1C, 0x0004}, {0x12, 0x0002}},
    {Key::Minus, "minus", {0x1A, 0x0004}, {0x14, 0x0002}},
    {Key::Two, "2", {0x1C, 0x0010}, {0x12, 0x0020}},
    {Key::Four, "4", {0x14, 0x0080}, {0x14, 0x0080}},
    {Key::Five, "5", {0x1A, 0x0040}, {0x14, 0x0020}},
    {Key::Six, "6", {0x14, 0x0008}, {0x14, 0x0008}},
    {Key::Eight, "8", {0x1C, 0x0040}, {0x16, 0x0020}},
    {Key::Enter, "enter", {0x10, 0x0002}, {0x10, 0x0002}},
    {Key::Click, "click", {0, 0}, {0x1C, 0x0002}},
    {Key::Esc, "esc", {0x1C, 0x0080}, {0x1C, 0x0080}},
};

using hw::hex;

} // namespace

// ---- Free functions ----

std::optional<Key> parseKey(const std::string& name) {
    for (const auto& k : KEYS) {
        if (name == k.name) {
            return k.key;
        }
    }
    return std::nullopt;
}

std::string keyName(Key key) {
    for (const auto& k : KEYS) {
        if (k.key == key) {
            return k.name;
        }
    }
    return "?";
}

const std::vector<std::string>& keyNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const auto& k : KEYS) {
            n.push_back(k.name);
        }
        return n;
    }();
    return names;
}

std::string modelName(Model model) {
    switch (model) {
    case Model::Grey:
        return "grey";
    case Model::Colour:
        return "colour";
    case Model::CM:
        return "cm";
    case Model::CX2:
        return "cx2";
    }
    return "?";
}

uint32_t modelId(Model model) {
    switch (model) {
    case Model::Grey:
        return 0x01000010u;
    case Model::Colour:
    case Model::CM:
        return 0x00000101u;
    case Model::CX2:
        return 0x00000202u;
    }
    return 0;
}

int32_t modelSubtype(Model model) {
    switch (model) {
    case Model::CM:
        return 1;
    case Model::CX2:
        return 2;
    default:
        return 0;
    }
}

std::string runStateName(RunState state) {
    switch (state) {
    case RunState::Off:
        return "off";
    case RunState::Running:
        return "running";
    case RunState::Returned:
        return "returned";
    case RunState::Frozen:
        return "frozen";
    case RunState::Fault:
        return "fault";
    case RunState::Hung:
        return "hung";
    }
    return "?";
}

// The hardware's own reading of a clock word: base from the PLL step, CPU
// and AHB from the two dividers. A zero divider stops that clock (0 MHz).
Frequencies frequenciesOf(Model model, uint32_t word) {
    Frequencies f;
    bool fixed = (word >> 8) & 1;
    uint32_t cpuDiv = (word >> 1) & 0x7F;
    uint32_t ahbDiv = (word >> 12) & 7;
    uint32_t div1, div2;
    if (colourScreen(model)) {
        uint32_t step = (word >> 15) & 0x3F;
        uint32_t mode = (word >> 21) & 3;
        f.base = fixed ? 48 : static_cast<int32_t>(6 * step);
        div1 = mode == 1 ? cpuDiv : 2 * cpuDiv;
        div2 = ahbDiv + 1;
    } else {
        uint32_t step = (word >> 16) & 0x1F;
        f.base = fixed ? 27 : static_cast<int32_t>(300 - 6 * step);
        div1 = 2 * cpuDiv;
        div2 = ahbDiv;
    }
    f.cpu = div1 == 0 ? 0 : f.base / static_cast<int32_t>(div1);
    f.ahb = div2 == 0 ? 0 : f.cpu / static_cast<int32_t>(div2);
    return f;
}

uint32_t powerOnClock(Model model) {
    return colourScreen(model) ? 0x00561002u : 0x00141002u;
}

// ---- Timer ----

// Timer 1 of the block at 0x900D0000, in virtual time. Grey-scale model: a
// 16-bit down-counter (value, divider, control); only control 0 (count down
// to 0 and stop) counts, other modes are the OS's tick, which we do not run.
// Colour model: an SP804 timer; only one-shot and periodic 32-bit modes count.
struct Device::Timer {
    // Registers as last written.
    uint32_t value = 32, divider = 9, control = 7; // grey: the OS's 100 Hz tick
    uint32_t load = 0, bgload = 0;                 // colour
    bool pending = false;                          // the timer's interrupt is raised
    uint64_t start = 0;                            // virtual time the count began
    uint32_t startValue = 0;

    bool grey;
    explicit Timer(bool g) : grey(g) {
        if (!grey) {
            control = 0x20; // disabled, interrupt enabled: our guess at the OS state
        }
    }
    uint64_t ticksPerCount() const {
        if (grey) {
            return divider + 1;
        }
        uint32_t prescale = (control >> 2) & 3;
        return prescale == 0 ? 1 : prescale == 1 ? 16 : 256;
    }
    bool counting() const {
        return grey ? (control & 7) == 0 && startValue > 0 : (control & 0x80) != 0;
    }
    // Updates value and the pending flag to virtual time `now`.
    void update(uint64_t now) {
        if (!counting()) {
            return;
        }
        uint64_t counts = (now - start) / ticksPerCount();
        if (counts >= startValue) {
            value = 0;
            pending = true;
            if (!grey && (control & 0x40) != 0 && startValue > 0) {
                // Periodic: reload and go on.
                uint64_t periods = counts / startValue;
                start += periods * startValue * ticksPerCount();
                startValue = bgload == 0 ? load : bgload;
                value = startValue;
            } else if (!grey) {
                control &= ~0x80u; // one-shot: stops
            }
        } else {
            value = startValue - static_cast<uint32_t>(counts);
        }
    }
    // Virtual time at which the count reaches 0.
    uint64_t expiry() const { return start + static_cast<uint64_t>(startValue) * ticksPerCount(); }
};

// ---- Device ----

Device::Device(const DeviceConfig& config) : config_(config), store_(config.storeDir) {
    if (config_.powerOnClock == 0) {
        config_.powerOnClock = powerOnClock(config_.model);
    }
    uint32_t sdram = colourScreen(config_.model) ? SDRAM_SIZE_COLOUR : SDRAM_SIZE_GREY;
    for (auto [base, size] : {std::pair<uint32_t, uint32_t>{SDRAM_BASE, sdram},
                              std::pair<uint32_t, uint32_t>{SRAM_BASE, SRAM_SIZE}}) {
        // calloc: the pages of the big SDRAM are only touched when used.
        uint8_t* bytes = static_cast<uint8_t*>(std::calloc(size, 1));
        if (bytes == nullptr) {
            throw std::runtime_error("cannot allocate the handheld's memory");
        }
        regionStore_.emplace_back(bytes);
        regions_.push_back(Region{base, size, bytes});
    }
    store_.setChangeSink([this](FileStore::Change c, const std::string& path) {
        // In the order of FileStore::Change.
        static const Event::Kind kinds[] = {Event::Kind::FileCreated, Event::Kind::FileWritten,
                                            Event::Kind::FileRemoved, Event::Kind::DirCreated,
                                            Event::Kind::DirRemoved};
        record(kinds[static_cast<int>(c)], path);
    });
    timer_ = std::make_unique<Timer>(config_.model == Model::Grey);
    clockRegister_ = clockInForce_ = config_.powerOnClock;
    freezeRandom_ = config_.freeze.seed;
    intcEnabled_ = OS_IRQ_LINES;
    boots_ = 1;
    uint8_t clear = config_.model == Model::Grey ? 0xFF : 0x00;
    std::memset(regionBytes(frameAddress(), frameBytes()), clear, frameBytes());
}

Device::~Device() {
    for (auto& r : regionStore_) {
        std::free(r.release());
    }
}

void Device::record(Event::Kind kind, const std::string& text) {
    events_.push_back(Event{kind, boots_, text});
    for (const auto& observer : observers_) {
        observer.second(events_.back());
    }
}

void Device::fault(const std::string& what) {
    if (halt_ == RunState::Running) {
        halt(RunState::Fault, what);
    }
}

void Device::halt(RunState why, const std::string& reason) {
    if (halt_ != RunState::Running && state_ != RunState::Running) {
        return;
    }
    halt_ = why;
    state_ = why;
    if (why == RunState::Frozen) {
        ++freezes_;
        record(Event::Kind::Freeze, reason);
    } else if (why == RunState::Fault) {
        faultReason_ = reason;
        record(Event::Kind::Fault, reason);
    }
}

// Counts one service call or register write and lets the reset-injection
// hook act on it. True when the program has been halted and the action must
// not take place.
bool Device::action() {
    if (halt_ != RunState::Running) {
        return true;
    }
    ++actions_;
    if (actionHook_) {
        actionHook_(actions_);
    }
    return halt_ != RunState::Running;
}

void Device::pollPoint(bool frameCopied) {
    if (frameCopied) {
        pollsSinceChange_ = 0;
    } else {
        ++pollsSinceChange_;
    }
    if (pausePoint_) {
        pausePoint_(frameCopied);
    }
}

int Device::beginBoot(bool startedAtPowerOn) {
    state_ = halt_ = RunState::Running;
    exitCode_.reset();
    startupFlag_ = startedAtPowerOn;
    interrupts_ = INTERRUPTS_OFF;
    store_.closeAll();
    store_.setCurrentFolder("/documents");
    allocations_.clear();
    pollsSinceChange_ = 0;
    record(Event::Kind::ProgramStart, startedAtPowerOn ? "startup" : "launch");
    return boots_;
}

void Device::endBoot(int32_t code) {
    if (state_ != RunState::Running) {
        return;
    }
    state_ = halt_ = RunState::Returned;
    exitCode_ = code;
    record(Event::Kind::ProgramEnd, std::to_string(code));
}

void Device::pressReset() {
    if (state_ == RunState::Running) {
        halt(RunState::Off, "reset");
    }
    state_ = halt_ = RunState::Off;
    ++boots_;
    clockRegister_ = clockInForce_ = config_.powerOnClock;
    pendingApplies_ = 0; // the handheld starts afresh at the power-on word
    store_.closeAll();
    allocations_.clear();
    timer_ = std::make_unique<Timer>(config_.model == Model::Grey);
    intcEnabled_ = OS_IRQ_LINES;
    padPage_ = 0x04;
    uint8_t clear = config_.model == Model::Grey ? 0xFF : 0x00;
    std::memset(regionBytes(frameAddress(), frameBytes()), clear, frameBytes());
    record(Event::Kind::Boot, "reset");
}

// ---- Memory ----

uint8_t* Device::regionBytes(uint32_t address, uint32_t length) {
    for (auto& r : regions_) {
        if (address >= r.base && length <= r.size && address - r.base <= r.size - length) {
            return r.bytes + (address - r.base);
        }
    }
    return nullptr;
}

uint8_t* Device::hostPointer(uint32_t address, uint32_t length) {
    uint8_t* p = regionBytes(address, length);
    if (p == nullptr) {
        fault("access to " + std::to_string(length) + " bytes at " + hex(address) +
              ", which is not memory of the handheld");
    }
    return p;
}

uint32_t Device::handheldAddress(const void* pointer) {
    auto p = static_cast<const uint8_t*>(pointer);
    for (auto& r : regions_) {
        if (p >= r.bytes && p < r.bytes + r.size) {
            return r.base + static_cast<uint32_t>(p - r.bytes);
        }
    }
    return 0;
}

uint32_t Device::frameAddress() const {
    return colourScreen(config_.model) ? FRAME_COLOUR : FRAME_GREY;
}

uint32_t Device::frameBytes() const {
    return colourScreen(config_.model) ? 153600u : 38400u;
}

const uint8_t* Device::frame() const {
    return const_cast<Device*>(this)->regionBytes(frameAddress(), frameBytes());
}

bool Device::inFrame(uint32_t address, uint32_t length) const {
    return address < frameAddress() + frameBytes() && address + length > frameAddress();
}

uint32_t Device::osDataAddress() const {
    return OS_DATA;
}
uint32_t Device::osDataSize() const {
    return OS_DATA_SIZE;
}

uint32_t Device::heapInUse() const {
    uint32_t total = 0;
    for (auto& [a, s] : allocations_) {
        total += s;
    }
    return total;
}

// First fit from the bottom of the heap, so that the same calls give the
// same addresses on both engines.
uint32_t Device::allocAligned(uint32_t bytes, uint32_t alignment, uint32_t offset) {
    if (bytes == 0 || bytes > HEAP_SIZE) {
        return 0;
    }
    uint32_t candidate = HEAP_BASE;
    auto fit = [&](uint32_t at) {
        uint32_t a = (at - offset + alignment - 1) / alignment * alignment + offset;
        return a < at ? a + alignment : a;
    };
    candidate = fit(candidate);
    for (auto& [a, s] : allocations_) {
        if (candidate + bytes <= a) {
            break;
        }
        if (a + s > candidate) {
            candidate = fit(a + s);
        }
    }
    if (candidate + bytes > HEAP_BASE + HEAP_SIZE) {
        return 0;
    }
    allocations_[candidate] = bytes;
    heapPeak_ = std::max(heapPeak_, heapInUse());
    std::memset(regionBytes(candidate, bytes), HEAP_FILL, bytes);
    return candidate;
}

// ---- Registers ----

uint16_t Device::keypadRow(int rowOffset) const {
    uint16_t pressed = 0;
    for (const auto& k : KEYS) {
        const KeyBit& kb = config_.keypad == KeypadKind::Touchpad ? k.touchpad : k.clickpad;
        if (kb.row == rowOffset && keys_[static_cast<int>(k.key)]) {
            pressed |= kb.bit;
        }
    }
    // Grey-scale model: pressed keys read 0, idle rows all ones.
    return config_.model == Model::Grey ? static_cast<uint16_t>(~pressed) : pressed;
}

namespace {

// On a CX II the clock controller's page holds an analogue-to-digital
// converter (docs/handheld.md): firebird reads 0x6969 there.
const uint32_t CX2_CONVERTER_READING = 0x6969u;

bool inClockPage(uint32_t address) {
    return (address & 0xFFFF0000u) == hw::CLOCK_PAGE;
}

} // namespace

uint32_t Device::readRegister(uint32_t address, int width) {
    const bool grey = config_.model == Model::Grey;
    if (inClockPage(address)) {
        ++clockPageAccesses_;
        if (config_.model == Model::CX2) {
            if (width == 32 && address == REG_CLOCK) {
                return CX2_CONVERTER_READING;
            }
            fault(std::to_string(width) + "-bit read of " + hex(address) +
                  ", in the CX II's analogue-to-digital converter, which the device model does "
                  "not know");
            return 0;
        }
    }
    // Keypad rows: 16-bit registers; a 32-bit read takes two rows.
    if (address >= REG_KEYPAD_ROW0 && address < REG_KEYPAD_ROW0 + 16 && address % 2 == 0 &&
        (width == 16 || address % 4 == 0)) {
        int row = static_cast<int>(address - 0x900E0000u);
        uint32_t v = keypadRow(row);
        if (width == 32) {
            v |= static_cast<uint32_t>(keypadRow(row + 2)) << 16;
        }
        pollPoint(false);
        return v;
    }
    if (width == 32) {
        switch (address) {
        case REG_CLOCK:
            return clockRegister_;
        case REG_CLOCK_IN_FORCE:
            return clockInForce_;
        case REG_ON_KEY:
            return 0x10; // bit 4 set: the ON key is up (we never press it)
        case REG_LCD_FRAME:
            return frameAddress();
        case REG_MODEL_ID:
            return modelId(config_.model);
        default:
            break;
        }
        if (address >= REG_TIMER && address < REG_TIMER + 0x20) {
            timer_->update(now_);
            uint32_t off = address - REG_TIMER;
            if (grey) {
                switch (off) {
                case 0x00:
                    return timer_->value;
                case 0x04:
                    return timer_->divider;
                case 0x08:
                    return timer_->control;
                default:
                    break;
                }
            } else {
                switch (off) {
                case 0x00:
                    return timer_->load;
                case 0x04:
                    return timer_->value;
                case 0x08:
                    return timer_->control;
                case 0x10:
                    return timer_->pending ? 1 : 0;
                case 0x14:
                    return timer_->pending && (timer_->control & 0x20) ? 1 : 0;
                case 0x18:
                    return timer_->bgload;
                default:
                    break;
                }
            }
        }
        if (address == REG_INTC + (grey ? 0x08u : 0x10u)) {
            return intcEnabled_;
        }
    }
    fault(std::to_string(width) + "-bit read of " + hex(address) +
          ", which the device model does not know");
    return 0;
}

void Device::writeRegister(uint32_t address, uint32_t value, int width) {
    const bool grey = config_.model == Model::Grey;
    if (inClockPage(address)) {
        ++clockPageAccesses_;
        if (config_.model == Model::CX2) {
            fault(std::to_string(width) + "-bit write of " + hex(value) + " to " + hex(address) +
                  ": a write into the CX II's analogue-to-digital converter (this handheld's "
                  "clock controller is not at 0x900B0000)");
            return;
        }
    }
    if (width == 32) {
        switch (address) {
        case REG_CLOCK:
            clockRegister_ = value;
            clockWrites_.push_back(ClockWrite{boots_, address, value, interrupts_});
            return;
        case REG_CLOCK_APPLY:
            if (value != 4) {
                break;
            }
            clockWrites_.push_back(ClockWrite{boots_, address, value, interrupts_});
            applyClock();
            return;
        case REG_RESET:
            if (value != 2) {
                break;
            }
            // The handheld resets: the program stops here.
            halt(RunState::Off, "reset register");
            return;
        case REG_TIMER_ACK:
            if (!grey || value != 1) {
                break;
            }
            timer_->pending = false;
            return;
        default:
            break;
        }
        if (address >= REG_TIMER && address < REG_TIMER + 0x20) {
            timer_->update(now_);
            uint32_t off = address - REG_TIMER;
            auto restart = [&](uint32_t count) {
                timer_->start = now_;
                timer_->startValue = count;
                timer_->value = count;
            };
            if (grey) {
                switch (off) {
                case 0x00:
                    timer_->pending = false;
                    restart(value & 0xFFFF);
                    return;
                case 0x04:
                    timer_->divider = value & 0xFFFF;
                    restart(timer_->value);
                    return;
                case 0x08:
                    timer_->control = value & 0x1F;
                    restart(timer_->value);
                    return;
                default:
                    break;
                }
            } else {
                switch (off) {
                case 0x00:
                    timer_->load = value;
                    restart(value);
                    return;
                case 0x08: {
                    bool wasOn = (timer_->control & 0x80) != 0;
                    timer_->control = value & 0xFF;
                    if ((value & 0x02) == 0 && (value & 0x80) != 0) {
                        break; // 16-bit mode is not modelled
                    }
                    if (!wasOn && (value & 0x80) != 0) {
                        restart(timer_->load);
                    }
                    return;
                }
                case 0x0C:
                    timer_->pending = false;
                    return;
                case 0x18:
                    timer_->bgload = value;
                    return;
                default:
                    break;
                }
            }
        }
        if (address == REG_INTC + (grey ? 0x08u : 0x10u)) {
            intcEnabled_ |= value;
            return;
        }
        if (address == REG_INTC + (grey ? 0x0Cu : 0x14u)) {
            intcEnabled_ &= ~value;
            return;
        }
    }
    fault(std::to_string(width) + "-bit write of " + hex(value) + " to " + hex(address) +
          ", which the device model does not know");
}

// The write of 4 to the apply register: the word in the clock register goes
// in force. A word at or above the freeze threshold freezes the handheld, at
// once or, under a delayed freeze, some applies later; a word just below it
// may freeze it under a flaky freeze (FreezeModel).
void Device::applyClock() {
    const FreezeModel& model = config_.freeze;
    if (pendingApplies_ > 0 && --pendingApplies_ == 0) {
        freezeOn(pendingCause_,
                 "clock " + hex(clockInForce_) + ", delayed from " + hex(pendingCause_));
        return;
    }
    clockInForce_ = clockRegister_;
    Frequencies f = frequenciesOf(config_.model, clockInForce_);
    char text[96];
    std::snprintf(text, sizeof text, "clock %s (%d/%d/%d MHz) interrupts %d",
                  hex(clockInForce_).c_str(), f.base, f.cpu, f.ahb, interrupts_);
    record(Event::Kind::ClockWrite, text);
    if (config_.freezeAtMHz <= 0) {
        return;
    }
    std::string reason = "clock " + hex(clockInForce_) + " at " + std::to_string(f.cpu) + " MHz";
    if (f.cpu >= config_.freezeAtMHz) {
        if (model.delayApplies <= 0) {
            freezeOn(clockInForce_, reason);
        } else if (pendingApplies_ == 0) {
            pendingApplies_ = model.delayApplies;
            pendingCause_ = clockInForce_;
        }
    } else if (f.cpu >= config_.freezeAtMHz - model.flakyMarginMHz && freezeChance()) {
        freezeOn(clockInForce_, reason + ", flaky");
    }
}

// One draw of the flaky freeze: true with a chance of flakyPercent in 100.
// SplitMix64, so that a seed gives the same draws on every host.
bool Device::freezeChance() {
    uint64_t z = (freezeRandom_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<int32_t>(z % 100) < config_.freeze.flakyPercent;
}

void Device::freezeOn(uint32_t cause, const std::string& reason) {
    pendingApplies_ = 0;
    freezeCauses_.push_back(cause);
    halt(RunState::Frozen, reason);
}

// One access of `width` bits: memory of the handheld, else a register.
uint32_t Device::readAt(uint32_t address, int width) {
    if (halt_ != RunState::Running) {
        return 0;
    }
    uint32_t bytes = static_cast<uint32_t>(width) / 8;
    if (address % bytes != 0) {
        fault("unaligned " + std::to_string(width) + "-bit read at " + hex(address));
        return 0;
    }
    if (uint8_t* p = regionBytes(address, bytes)) {
        uint32_t v = 0;
        std::memcpy(&v, p, bytes); // the host is little-endian, as the handheld
        return v;
    }
    return readRegister(address, width);
}

void Device::writeAt(uint32_t address, uint32_t value, int width) {
    if (action()) {
        return;
    }
    uint32_t bytes = static_cast<uint32_t>(width) / 8;
    if (address % bytes != 0) {
        fault("unaligned " + std::to_string(width) + "-bit write at " + hex(address));
        return;
    }
    if (uint8_t* p = regionBytes(address, bytes)) {
        std::memcpy(p, &value, bytes);
        return;
    }
    writeRegister(address, value, width);
}

uint32_t Device::read32(uint32_t address) {
    return readAt(address, 32);
}
uint16_t Device::read16(uint32_t address) {
    return static_cast<uint16_t>(readAt(address, 16));
}
void Device::write32(uint32_t address, uint32_t value) {
    writeAt(address, value, 32);
}
void Device::write16(uint32_t address, uint16_t value) {
    writeAt(address, value, 16);
}

// ---- Services ----

uint32_t Device::openFile(const char* path, const char* mode) {
    if (action()) {
        return 0;
    }
    try {
        return store_.open(path, mode);
    } catch (const std::invalid_argument& e) {
        fault(e.what());
        return 0;
    }
}

// Reads or writes `count` items of `size` bytes; returns the whole items done.
int32_t Device::transfer(void* buffer, int32_t size, int32_t count, uint32_t f, bool writing) {
    if (action()) {
        return 0;
    }
    if (!store_.isOpen(f)) {
        fault(std::string(writing ? "write to" : "read from") +
              " a file that is not open (handle " + std::to_string(f) + ")");
        return 0;
    }
    if (size <= 0 || count <= 0) {
        return 0;
    }
    size_t bytes = static_cast<size_t>(size) * count;
    size_t done = writing ? store_.write(f, buffer, bytes) : store_.read(f, buffer, bytes);
    return static_cast<int32_t>(done / size);
}

int32_t Device::readFile(void* buffer, int32_t size, int32_t count, uint32_t f) {
    return transfer(buffer, size, count, f, false);
}

int32_t Device::writeFile(const void* buffer, int32_t size, int32_t count, uint32_t f) {
    return transfer(const_cast<void*>(buffer), size, count, f, true);
}

void Device::closeFile(uint32_t f) {
    if (action()) {
        return;
    }
    if (!store_.close(f)) {
        fault("close of a file that is not open (handle " + std::to_string(f) + ")");
    }
}

uint32_t Device::allocMem(uint32_t bytes) {
    if (action()) {
        return 0;
    }
    return allocAligned(bytes, 8, 0);
}

void Device::releaseMem(uint32_t address) {
    if (action()) {
        return;
    }
    if (address == 0) {
        return;
    }
    auto it = allocations_.find(address);
    if (it == allocations_.end()) {
        fault("release of " + hex(address) + ", which is not a live heap block");
        return;
    }
    allocations_.erase(it);
}

void Device::fillMem(void* dst, int32_t byte, uint32_t count) {
    if (action()) {
        return;
    }
    std::memset(dst, byte & 0xFF, count);
}

void Device::copyMem(void* dst, const void* src, uint32_t count) {
    if (action()) {
        return;
    }
    auto d = static_cast<uint8_t*>(dst);
    auto s = static_cast<const uint8_t*>(src);
    if (count > 0 && d < s + count && s < d + count && d != s) {
        fault("copy between overlapping areas");
        return;
    }
    std::memcpy(dst, src, count);
    uint32_t at = handheldAddress(dst);
    if (at != 0 && inFrame(at, count)) {
        ++frames_;
        // FNV-1a over the whole screen, so that engines can be compared frame by frame.
        uint64_t h = 0xcbf29ce484222325ull;
        const uint8_t* f = frame();
        for (uint32_t i = 0; i < frameBytes(); ++i) {
            h = (h ^ f[i]) * 0x100000001b3ull;
        }
        frameHashes_.push_back(h);
        record(Event::Kind::Frame, std::to_string(frames_));
        pollPoint(true);
    }
}

int32_t Device::printText(const char* format, PrintArgs& args) {
    if (action()) {
        return 0;
    }
    std::string out, error;
    if (!formatText(format, args, out, error)) {
        fault(error);
        return 0;
    }
    record(Event::Kind::Print, out);
    return static_cast<int32_t>(out.size());
}

int32_t Device::printInto(char* buffer, size_t room, const char* format, PrintArgs& args) {
    if (action()) {
        return 0;
    }
    std::string out, error;
    if (!formatText(format, args, out, error)) {
        fault(error);
        return 0;
    }
    if (out.size() + 1 > room) {
        fault("print of " + std::to_string(out.size() + 1) + " bytes into " + std::to_string(room) +
              " bytes of memory");
        return 0;
    }
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    return static_cast<int32_t>(out.size());
}

int32_t Device::setInterrupts(int32_t state) {
    if (action()) {
        return 0;
    }
    int32_t previous = interrupts_;
    interrupts_ = state & INTERRUPTS_OFF;
    return previous;
}

int32_t Device::makeDir(const char* path, int32_t mode) {
    if (action()) {
        return -1;
    }
    (void)mode;
    return store_.makeDir(path) ? 0 : -1;
}

int32_t Device::removeDir(const char* path) {
    if (action()) {
        return -1;
    }
    return store_.removeDir(path) ? 0 : -1;
}

char* Device::copyStr(char* dst, const char* src) {
    if (action()) {
        return dst;
    }
    return std::strcpy(dst, src);
}

int32_t Device::lenStr(const char* text) {
    if (action()) {
        return 0;
    }
    return static_cast<int32_t>(std::strlen(text));
}

char* Device::appendStr(char* dst, const char* src) {
    if (action()) {
        return dst;
    }
    return std::strcat(dst, src);
}

int32_t Device::deleteFile(const char* path) {
    if (action()) {
        return -1;
    }
    return store_.remove(path) ? 0 : -1;
}

// The pad's registers, page 0x04 (report) and 0x10 (dimensions); register
// 0xFF selects the page on every page.
int32_t Device::readTouchpad(uint8_t first, uint8_t last, uint8_t* buffer) {
    if (action()) {
        return 0;
    }
    if (config_.keypad != KeypadKind::Touchpad) {
        return 0;
    }
    if (first > last) {
        fault("touchpad read of registers in the wrong order");
        return 0;
    }
    for (int r = first; r <= last; ++r) {
        uint8_t v = 0;
        if (r == 0xFF) {
            v = padPage_;
        } else if (padPage_ == 0x04 && r <= 0x0B) {
            switch (r) {
            case 0x00:
                v = touching_ ? 1 : 0;
                break;
            case 0x01:
                v = touching_ ? 100 : 0;
                break;
            case 0x02:
                v = touchX_ >> 8;
                break;
            case 0x03:
                v = touchX_ & 0xFF;
                break;
            case 0x04:
                v = touchY_ >> 8;
                break;
            case 0x05:
                v = touchY_ & 0xFF;
                break;
            case 0x0A:
                v = touching_ ? 1 : 0;
                break;
            default:
                v = 0; // relative motion and status: always still
                break;
            }
        } else if (padPage_ == 0x10 && r >= 0x04 && r <= 0x07) {
            uint16_t dim = r < 0x06 ? PAD_WIDTH : PAD_HEIGHT;
            v = (r % 2 == 0) ? dim >> 8 : dim & 0xFF;
        } else {
            fault("touchpad register " + hex(r) + " of page " + hex(padPage_) + " is not modelled");
            return 0;
        }
        buffer[r - first] = v;
    }
    if (padPage_ == 0x04 && first <= 0x0A) {
        pollPoint(false);
    }
    return 1;
}

int32_t Device::writeTouchpad(uint8_t first, uint8_t last, const uint8_t* buffer) {
    if (action()) {
        return 0;
    }
    if (config_.keypad != KeypadKind::Touchpad) {
        return 0;
    }
    if (first != 0xFF || last != 0xFF || (buffer[0] != 0x04 && buffer[0] != 0x10)) {
        fault("touchpad write to registers " + hex(first) + ".." + hex(last) + " is not modelled");
        return 0;
    }
    padPage_ = buffer[0];
    return 1;
}

int32_t Device::askHwType() {
    if (action()) {
        return 0;
    }
    return colourScreen(config_.model) ? 1 : 0;
}

int32_t Device::askSubtype() {
    if (!action()) {
        return 0;
    }
    return modelSubtype(config_.model);
}

int Device::addObserver(std::function<void(const Event&)> observer) {
    observers_.emplace_back(nextObserver_, std::move(observer));
    return nextObserver_++;
}

void Device::removeObserver(int id) {
    observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                    [id](const auto& o) { return o.first == id; }),
                     observers_.end());
}

int32_t Device::askStartup() {
    if (action()) {
        return 0;
    }
    return startupFlag_ ? 1 : 0;
}

uint32_t Device::askKeypadType() {
    if (action()) {
        return 0;
    }
    // The byte lives in the launcher's data; 4 touchpad, 1 clickpad.
    uint8_t* p = regionBytes(OS_DATA, 1);
    *p = config_.keypad == KeypadKind::Touchpad ? 4 : 1;
    return OS_DATA;
}

// Wait-for-interrupt: virtual time moves on to the timer's next interrupt.
// With no enabled interrupt that could come, the handheld would sleep
// forever: that is a fault here.
void Device::idle() {
    if (action()) {
        return;
    }
    timer_->update(now_);
    bool lineEnabled = (intcEnabled_ & TIMER_IRQ) != 0;
    bool timerIrqEnabled = config_.model == Model::Grey || (timer_->control & 0x20) != 0;
    if (lineEnabled && timer_->pending && timerIrqEnabled) {
        return;
    }
    if (!lineEnabled || !timerIrqEnabled || !timer_->counting()) {
        fault("idle with no interrupt that could wake the processor");
        return;
    }
    now_ = std::max(now_, timer_->expiry());
    timer_->update(now_);
}

// ---- Input ----

void Device::setKey(Key key, bool down) {
    keys_[static_cast<int>(key)] = down;
    pollsSinceChange_ = 0;
    if (config_.keypad == KeypadKind::Touchpad) {
        if (auto point = padPointOf(key)) {
            if (down) {
                touch(point->first, point->second);
            } else {
                untouch();
            }
        }
    }
}

bool Device::keyDown(Key key) const {
    return keys_[static_cast<int>(key)];
}

void Device::touch(uint16_t x, uint16_t y) {
    touching_ = true;
    touchX_ = x;
    touchY_ = y;
    pollsSinceChange_ = 0;
}

void Device::untouch() {
    touching_ = false;
    pollsSinceChange_ = 0;
}

uint16_t Device::padWidth() const {
    return PAD_WIDTH;
}
uint16_t Device::padHeight() const {
    return PAD_HEIGHT;
}

// The middle of each zone of the three-by-three grid; y grows upward.
std::optional<std::pair<uint16_t, uint16_t>> Device::padPointOf(Key key) const {
    const uint16_t cx = PAD_WIDTH / 2, cy = PAD_HEIGHT / 2;
    switch (key) {
    case Key::Up:
        return std::make_pair(cx, static_cast<uint16_t>(PAD_HEIGHT * 5 / 6));
    case Key::Down:
        return std::make_pair(cx, static_cast<uint16_t>(PAD_HEIGHT / 6));
    case Key::Left:
        return std::make_pair(static_cast<uint16_t>(PAD_WIDTH / 6), cy);
    case Key::Right:
        return std::make_pair(static_cast<uint16_t>(PAD_WIDTH * 5 / 6), cy);
    case Key::Click:
        return std::make_pair(cx, cy);
    default:
        return std::nullopt;
    }
}

} // namespace sim
