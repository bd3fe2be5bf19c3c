// The device's facade: boots, halts, events and the world's input. The
// register map and its router are in registers.cpp, the OS's services in
// services.cpp, the peripherals in their own files.
#include "sim/device/device.h"
#include "sim/device/handheld_map.h"
#include "sim/device/handheld_time.h"
#include "sim/shared/text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim {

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

namespace {

uint32_t powerOnWord(const DeviceConfig& c) {
    return c.powerOnClock != 0 ? c.powerOnClock : powerOnClock(c.model);
}

// The options with the power-on word made explicit (the model's usual one
// when none was given).
DeviceConfig withPowerOnWord(DeviceConfig c) {
    c.powerOnClock = powerOnWord(c);
    return c;
}

} // namespace

HandheldParts::HandheldParts(const DeviceConfig& c)
    : clock(c.model, powerOnWord(c), c.freezeAtMHz, c.freeze), errors(c.model, c.errors),
      keypad(c.model, c.keypad), timer(makeTimer(c.model)), intc(c.model), lcd(c.model) {
    errors.inForce(powerOnWord(c));
}

void HandheldParts::reset(Model model) {
    clock.reset();
    errors.inForce(clock.inForce());
    errors.forgetBlocks();
    carryPending = false;
    timer = makeTimer(model);
    intc.reset();
    lcd.reset(); // the launcher does not survive a reset
    clockLine = false;
    pad.reset();
}

Device::Device(const DeviceConfig& config)
    : config_(withPowerOnWord(config)), store_(config.storeDir), memory_(config.model),
      parts_(config_) {
    store_.setChangeSink([this](FileStore::Change c, const std::string& path) {
        // In the order of FileStore::Change.
        static const Event::Kind kinds[] = {Event::Kind::FileCreated, Event::Kind::FileWritten,
                                            Event::Kind::FileRemoved, Event::Kind::DirCreated,
                                            Event::Kind::DirRemoved};
        progressMade();
        Event e;
        e.kind = kinds[static_cast<int>(c)];
        e.path = path;
        record(std::move(e));
    });
    store_.setClosedSink(
        [this](const std::string& path, uint64_t size, const std::vector<uint8_t>& bytes) {
            Event e;
            e.kind = Event::Kind::FileClosed;
            e.path = path;
            e.size = size;
            e.bytes = bytes;
            record(std::move(e));
        });
}

Device::~Device() = default;

// Keeps the event (the newest are kept) and hands it to every observer.
void Device::record(Event e) {
    e.boot = counts_.boots;
    Event kept = e;
    kept.bytes = {};
    counts_.events.push(std::move(kept));
    for (const auto& observer : observers_) {
        observer.second(e);
    }
}

void Device::note(const std::string& text) {
    Event e;
    e.kind = Event::Kind::Note;
    e.text = text;
    record(std::move(e));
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

// Stops a running program with a fault; a halted one keeps its first reason.
void Device::fault(const std::string& what) {
    if (counts_.state == RunState::Running) {
        halt(RunState::Fault, what);
    }
}

// The program stops for `why`; a freeze and a fault are recorded as events.
void Device::halt(RunState why, const std::string& reason) {
    if (counts_.state != RunState::Running) {
        return;
    }
    counts_.state = why;
    if (why == RunState::Frozen) {
        ++counts_.freezes;
        Event e;
        e.kind = Event::Kind::Freeze;
        e.word = counts_.freezeCauses.empty() ? clockInForce() : counts_.freezeCauses.back();
        e.text = reason;
        record(std::move(e));
    } else if (why == RunState::Fault) {
        ++counts_.faults;
        counts_.faultReason = reason;
        Event e;
        e.kind = Event::Kind::Fault;
        e.text = reason;
        record(std::move(e));
    }
}

// Counts one service call or register write and lets the reset-injection
// hook act on it. True when the program has been halted and the action must
// not take place.
bool Device::haltedAtAction() {
    if (counts_.state != RunState::Running) {
        return true;
    }
    ++counts_.actions;
    if (actionHook_) {
        actionHook_(counts_.actions);
    }
    if (offRequested_) {
        halt(RunState::Off, "the simulator closed");
    }
    if (resetRequested_.exchange(false)) {
        halt(RunState::Off, "reset");
    }
    if (++counts_.quietActions > HUNG_ACTIONS && counts_.state == RunState::Running) {
        std::string why = "hung: " + std::to_string(HUNG_ACTIONS) +
                          " service calls and register writes without reading a key, drawing a "
                          "frame or writing a file";
        note(why);
        halt(RunState::Hung, why);
    }
    if (counts_.state != RunState::Running) {
        return true;
    }
    if (parts_.errors.chance()) {
        makeError();
    } else if (!instructionClock_) {
        for (uint64_t n = parts_.errors.due(1); n > 0 && counts_.state == RunState::Running; --n) {
            makeError();
        }
    }
    return false;
}

void Device::instructionsRan(uint64_t instructions) {
    instructionClock_ = true;
    passTime(instructionSeconds(instructions, config_.model, clockInForce()));
    for (uint64_t n = parts_.errors.due(instructions); n > 0 && counts_.state == RunState::Running;
         --n) {
        makeError();
    }
}

// The host build's work passes the time the handheld's instructions for it
// take, at the word in force, as told instructions do; the error model keeps
// counting actions.
void Device::workDone(uint64_t instructions) {
    if (counts_.state == RunState::Running) {
        passTime(instructionSeconds(instructions, config_.model, clockInForce()));
    }
}

// `seconds` of the handheld pass: whole ticks move virtual time, the
// fraction left is carried to the next time, so none is lost or counted
// twice however finely the time comes.
void Device::passTime(double seconds) {
    double ticks = parts_.nowFraction + seconds * VIRTUAL_TICKS_A_SECOND;
    double whole = std::floor(ticks);
    parts_.now += static_cast<uint64_t>(whole);
    parts_.nowFraction = ticks - whole;
}

// One error of the model's kind, now. A weak cell errs only while its
// neighbours hold its pattern; a carry error waits for the engine to run an
// add or subtract with carry.
void Device::makeError() {
    switch (config_.errors.kind) {
    case ErrorKind::Buffer:
    case ErrorKind::Memory:
        if (auto flip = parts_.errors.flip(memory_.allocations())) {
            flipBit(*flip);
        }
        return;
    case ErrorKind::WeakCell:
        if (auto cell = parts_.errors.weakCell()) {
            uint32_t word = cell->address & ~3u;
            const uint8_t* p = memory_.bytes(word - 4, 12);
            if (p != nullptr) {
                uint32_t w[3];
                std::memcpy(w, p, sizeof w);
                if (weakCellMisreads(w[0], w[1], w[2], int(cell->address & 3) * 8 + cell->bit)) {
                    flipBit(*cell);
                }
            }
        }
        return;
    case ErrorKind::Carry:
        parts_.carryPending = true;
        return;
    }
}

void Device::carryErrorMade(uint32_t pc, uint32_t offset, uint32_t imageBytes, int reg,
                            uint32_t wrong) {
    parts_.carryPending = false;
    BitFlip made = parts_.errors.carry(pc, offset, imageBytes, reg, wrong);
    counts_.bitFlips.push_back(made);
    Event e;
    e.kind = Event::Kind::BitFlip;
    e.flip = made;
    record(std::move(e));
}

// A bit of the program's memory goes wrong, unseen by the program.
void Device::flipBit(const BitFlip& flip) {
    if (uint8_t* p = memory_.bytes(flip.address, 1)) {
        *p ^= static_cast<uint8_t>(1u << flip.bit);
        counts_.bitFlips.push_back(flip);
        Event e;
        e.kind = Event::Kind::BitFlip;
        e.flip = flip;
        record(std::move(e));
    }
}

// Progress a user could see: the hung rule counts afresh.
void Device::progressMade() {
    ++counts_.progressMarks;
    counts_.quietActions = 0;
}

// On the native 240x320 panel the program writes the frame itself with its
// own stores, transposed, right after it reads the frame's address: that
// read begins a copy (observers first see a screen drawn on straight, as
// at a platform copy), which is over by the next key read, clock write,
// read of the address or end of the program. The screen's set-up reads the
// address too, before anything is drawn: a boot's first copy counts only
// when it changed the screen.
void Device::frameAddressRead() {
    if (!panelTransposed() || counts_.state != RunState::Running) {
        return;
    }
    frameStoredCheck();
    screenDrawnCheck();
    counts_.frameCopyPending = true;
}

void Device::frameStoredCheck() {
    if (!counts_.frameCopyPending || counts_.state != RunState::Running) {
        return;
    }
    counts_.frameCopyPending = false;
    if (counts_.frames != counts_.framesAtBoot || memory_.rowsDrawnSinceKept()) {
        frameCopied();
    }
}

// A key or pad read (or an LCD copy): counted for the idle rule, then the
// session may pause the program here.
void Device::pollPoint(bool frameCopied) {
    if (!frameCopied) {
        frameStoredCheck();
    }
    progressMade();
    if (frameCopied) {
        counts_.pollsSinceChange = 0;
    } else {
        ++counts_.pollsSinceChange;
    }
    if (pausePoint_) {
        pausePoint_(frameCopied ? PauseAt::FrameCopied : PauseAt::KeyRead);
    }
}

// A copy into the LCD's memory: one more frame, hashed whole (FNV-1a over
// its 64-bit words, then any bytes left: an eighth of the multiplies of a
// byte at a time, for the searches that copy thousands of frames) so that
// engines can be compared frame by frame.
void Device::frameCopied() {
    if (instructionClock_) {
        passTime(frameCopySeconds(frameBytes(), config_.model, clockInForce()));
    }
    ++counts_.frames;
    const uint64_t prime = 0x100000001b3ull;
    uint64_t h = 0xcbf29ce484222325ull;
    const uint8_t* f = frame();
    const uint32_t bytes = frameBytes();
    uint32_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t w;
        std::memcpy(&w, f + i, 8);
        h = (h ^ w) * prime;
    }
    for (; i < bytes; ++i) {
        h = (h ^ f[i]) * prime;
    }
    counts_.frameHashes.push(h);
    memory_.keepFrame();
    Event e;
    e.kind = Event::Kind::Frame;
    e.number = counts_.frames;
    record(std::move(e));
    pollPoint(true);
}

// As a copy into the LCD's memory begins: a screen that is no longer what
// the last frame copy left there was drawn on straight (the program's
// console writes there), and observers see it before the copy covers it.
void Device::screenDrawnCheck() {
    if (auto rows = memory_.rowsDrawnSinceKept()) {
        Event e;
        e.kind = Event::Kind::ScreenDrawn;
        e.firstRow = rows->first;
        e.lastRow = rows->second;
        record(std::move(e));
        if (pausePoint_) {
            pausePoint_(PauseAt::ScreenDrawn);
        }
    }
}

int Device::beginBoot(bool startedAtPowerOn) {
    counts_.state = RunState::Running;
    counts_.exitCode.reset();
    parts_.startupFlag = startedAtPowerOn;
    // The loader masks IRQ and FIQ around the program's start.
    parts_.interrupts = hw::CPSR_INTERRUPT_MASKS;
    store_.closeAll();
    store_.setCurrentFolder("/documents");
    memory_.releaseAll();
    parts_.errors.forgetBlocks();
    counts_.pollsSinceChange = 0;
    counts_.quietActions = 0;
    counts_.frameCopyPending = false;
    counts_.framesAtBoot = counts_.frames;
    Event e;
    e.kind = Event::Kind::ProgramStart;
    e.atPowerOn = startedAtPowerOn;
    record(std::move(e));
    return counts_.boots;
}

bool Device::launcherStart(const std::vector<uint8_t>& file) {
    if (counts_.state != RunState::Running) {
        return false;
    }
    counts_.load = takeProgram(file, LauncherSetting{config_.model, config_.keypad,
                                                     config_.launcherRevision, parts_.catHeld});
    for (const auto& why : counts_.load.passedOver) {
        note("launcher: " + why);
    }
    if (!counts_.load.notModelled.empty()) {
        fault("the program file asks the launcher for " + counts_.load.notModelled +
              ", which the device model does not model");
        return false;
    }
    if (!counts_.load.messageBox.empty()) {
        showDialog(counts_.load.messageBox);
        if (counts_.state == RunState::Running) {
            // The launcher returns to the OS without running the program.
            counts_.state = RunState::Returned;
            memory_.clearFrame();
            note("launcher: the program is not run");
        }
        return false;
    }
    parts_.lcd.setCompatibility(compatibilityMode(config_.model) && !counts_.load.declaresPanel);
    if (parts_.lcd.compatibility()) {
        showDialog(COMPATIBILITY_DIALOG);
    }
    return counts_.state == RunState::Running;
}

bool Device::panelTransposed() const {
    return config_.model == Model::CXW && counts_.load.declaresPanel;
}

std::vector<uint8_t> Device::shownFrame() const {
    const uint8_t* f = frame();
    std::vector<uint8_t> out(f, f + frameBytes());
    if (panelTransposed()) {
        // Frame index x * 240 + y holds the picture's pixel (x, y).
        for (uint32_t y = 0; y < hw::SCREEN_HEIGHT; ++y) {
            for (uint32_t x = 0; x < hw::SCREEN_WIDTH; ++x) {
                std::memcpy(&out[2 * (y * hw::SCREEN_WIDTH + x)],
                            f + 2 * (x * hw::SCREEN_HEIGHT + y), 2);
            }
        }
    }
    return out;
}

// The dialog stays until a key that closes it goes down (one held since
// before does not); then the launcher waits until every key is up, so the
// program never sees that key.
void Device::showDialog(const std::string& text) {
    parts_.dialog = text;
    Event e;
    e.kind = Event::Kind::Dialog;
    e.text = parts_.dialog;
    record(std::move(e));
    auto closing = [this] {
        return parts_.keypad.down(Key::Enter) || parts_.keypad.down(Key::Esc);
    };
    while (counts_.state == RunState::Running && closing()) {
        pollPoint(false);
    }
    while (counts_.state == RunState::Running && !closing()) {
        pollPoint(false);
    }
    parts_.dialog.clear();
    while (counts_.state == RunState::Running && parts_.keypad.anyDown()) {
        pollPoint(false);
    }
}

void Device::endBoot(int32_t code) {
    if (counts_.state != RunState::Running) {
        return;
    }
    frameStoredCheck();
    counts_.state = RunState::Returned;
    counts_.exitCode = code;
    // The OS redraws its own screen when a program returns to it; the
    // cleared screen stands for it, as after a reset.
    memory_.clearFrame();
    Event e;
    e.kind = Event::Kind::ProgramEnd;
    e.number = code;
    record(std::move(e));
}

void Device::renew() {
    memory_.renew();
    parts_ = HandheldParts(config_);
    counts_ = RunCounts{};
    offRequested_ = false;
    resetRequested_ = false;
    Event e;
    e.kind = Event::Kind::Renewed;
    record(std::move(e));
}

// The reset button: every part back to its power-on state but the memory
// (the screen cleared) and the file store.
void Device::pressReset() {
    resetRequested_ = false;
    if (counts_.state == RunState::Running) {
        halt(RunState::Off, "reset");
    }
    counts_.state = RunState::Off;
    ++counts_.boots;
    parts_.reset(config_.model);
    store_.closeAll();
    memory_.releaseAll();
    memory_.clearFrame();
    Event e;
    e.kind = Event::Kind::Boot;
    record(std::move(e));
}

// ---- Memory ----

uint8_t* Device::hostPointer(uint32_t address, uint32_t length) {
    takeInterrupts(); // a bus call like any other
    uint8_t* p = memory_.bytes(address, length);
    if (p == nullptr) {
        fault("access to " + std::to_string(length) + " bytes at " + hexWord(address) +
              ", which is not memory of the handheld");
    }
    return p;
}

uint32_t Device::handheldAddress(const void* pointer) {
    takeInterrupts();
    return memory_.addressOf(pointer);
}

uint32_t Device::frameAddress() const {
    return memory_.frameAddress();
}

uint32_t Device::frameBytes() const {
    return memory_.frameBytes();
}

const uint8_t* Device::frame() const {
    return memory_.frame();
}

bool Device::inFrame(uint32_t address, uint32_t length) const {
    return memory_.inFrame(address, length);
}

uint32_t Device::osDataAddress() const {
    return hw::OS_DATA;
}

uint32_t Device::osDataSize() const {
    return hw::OS_DATA_SIZE;
}

uint32_t Device::allocAligned(uint32_t bytes, uint32_t alignment, uint32_t offset) {
    return memory_.allocate(bytes, alignment, offset);
}

// ---- Input ----

// A key goes down or up; on the touchpad keypad the arrows and click touch
// the pad instead.
void Device::setKey(Key key, bool down) {
    parts_.keypad.set(key, down);
    counts_.pollsSinceChange = 0;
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
    return parts_.keypad.down(key);
}

void Device::touch(uint16_t x, uint16_t y) {
    parts_.pad.touch(x, y);
    counts_.pollsSinceChange = 0;
}

void Device::untouch() {
    parts_.pad.untouch();
    counts_.pollsSinceChange = 0;
}

uint16_t Device::padWidth() const {
    return hw::PAD_WIDTH;
}

uint16_t Device::padHeight() const {
    return hw::PAD_HEIGHT;
}

std::optional<std::pair<uint16_t, uint16_t>> Device::padPointOf(Key key) const {
    return padPointOfKey(key);
}

} // namespace sim
