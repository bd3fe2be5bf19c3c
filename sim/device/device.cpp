// The device's facade: boots, halts, events and the world's input. The
// register map and its router are in registers.cpp, the OS's services in
// services.cpp, the peripherals in their own files.
#include "sim/device/device.h"
#include "sim/device/handheld_map.h"

#include <algorithm>
#include <cstring>

namespace sim {

using hw::hex;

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

} // namespace

Device::Device(const DeviceConfig& config)
    : config_(config), store_(config.storeDir), memory_(config.model),
      clock_(config.model, powerOnWord(config), config.freezeAtMHz, config.freeze),
      errors_(config.model, config.errors), keypad_(config.model, config.keypad),
      timer_(makeTimer(config.model)), intc_(config.model), lcd_(config.model) {
    config_.powerOnClock = powerOnWord(config);
    errors_.inForce(config_.powerOnClock);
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
    boots_ = 1;
}

Device::~Device() = default;

// Keeps the event (the newest are kept) and hands it to every observer.
void Device::record(Event e) {
    e.boot = boots_;
    Event kept = e;
    kept.bytes = {};
    events_.push(std::move(kept));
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
    if (halt_ == RunState::Running) {
        halt(RunState::Fault, what);
    }
}

// The program stops for `why`; a freeze and a fault are recorded as events.
void Device::halt(RunState why, const std::string& reason) {
    if (halt_ != RunState::Running && state_ != RunState::Running) {
        return;
    }
    halt_ = why;
    state_ = why;
    if (why == RunState::Frozen) {
        ++freezes_;
        Event e;
        e.kind = Event::Kind::Freeze;
        e.word = freezeCauses_.empty() ? clockInForce() : freezeCauses_.back();
        e.text = reason;
        record(std::move(e));
    } else if (why == RunState::Fault) {
        ++faults_;
        faultReason_ = reason;
        Event e;
        e.kind = Event::Kind::Fault;
        e.text = reason;
        record(std::move(e));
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
    if (offRequested_) {
        halt(RunState::Off, "the simulator closed");
    }
    if (resetRequested_.exchange(false)) {
        halt(RunState::Off, "reset");
    }
    if (++quietActions_ > HUNG_ACTIONS && halt_ == RunState::Running) {
        std::string why = "hung: " + std::to_string(HUNG_ACTIONS) +
                          " service calls and register writes without reading a key, drawing a "
                          "frame or writing a file";
        note(why);
        halt(RunState::Hung, why);
    }
    if (halt_ != RunState::Running) {
        return true;
    }
    if (auto flip = errors_.act()) {
        flipBit(*flip);
    }
    return false;
}

// A bit of the program's memory goes wrong, unseen by the program.
void Device::flipBit(const BitFlip& flip) {
    if (uint8_t* p = memory_.bytes(flip.address, 1)) {
        *p ^= static_cast<uint8_t>(1u << flip.bit);
        bitFlips_.push_back(flip);
        Event e;
        e.kind = Event::Kind::BitFlip;
        e.flip = flip;
        record(std::move(e));
    }
}

// Progress a user could see: the hung rule counts afresh.
void Device::progressMade() {
    ++progressMarks_;
    quietActions_ = 0;
}

// A key or pad read (or an LCD copy): counted for the idle rule, then the
// session may pause the program here.
void Device::pollPoint(bool frameCopied) {
    progressMade();
    if (frameCopied) {
        pollsSinceChange_ = 0;
    } else {
        ++pollsSinceChange_;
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
    ++frames_;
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
    frameHashes_.push(h);
    memory_.keepFrame();
    Event e;
    e.kind = Event::Kind::Frame;
    e.number = frames_;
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
    state_ = halt_ = RunState::Running;
    exitCode_.reset();
    startupFlag_ = startedAtPowerOn;
    // The loader masks IRQ and FIQ around the program's start.
    interrupts_ = hw::CPSR_INTERRUPT_MASKS;
    store_.closeAll();
    store_.setCurrentFolder("/documents");
    memory_.releaseAll();
    errors_.forgetBlocks();
    pollsSinceChange_ = 0;
    quietActions_ = 0;
    Event e;
    e.kind = Event::Kind::ProgramStart;
    e.atPowerOn = startedAtPowerOn;
    record(std::move(e));
    return boots_;
}

// The dialog stays until a key that closes it goes down (one held since
// before does not); then the launcher waits until every key is up, so the
// program never sees that key.
void Device::launcherStart() {
    if (!compatibilityMode(config_.model) || halt_ != RunState::Running) {
        return;
    }
    dialog_ = COMPATIBILITY_DIALOG;
    Event e;
    e.kind = Event::Kind::Dialog;
    e.text = dialog_;
    record(std::move(e));
    auto closing = [this] { return keypad_.down(Key::Enter) || keypad_.down(Key::Esc); };
    while (halt_ == RunState::Running && closing()) {
        pollPoint(false);
    }
    while (halt_ == RunState::Running && !closing()) {
        pollPoint(false);
    }
    dialog_.clear();
    while (halt_ == RunState::Running && keypad_.anyDown()) {
        pollPoint(false);
    }
}

void Device::endBoot(int32_t code) {
    if (state_ != RunState::Running) {
        return;
    }
    state_ = halt_ = RunState::Returned;
    exitCode_ = code;
    // The OS redraws its own screen when a program returns to it; the
    // cleared screen stands for it, as after a reset.
    memory_.clearFrame();
    Event e;
    e.kind = Event::Kind::ProgramEnd;
    e.number = code;
    record(std::move(e));
}

void Device::restartCounts() {
    boots_ = 0;
    freezes_ = 0;
    freezeCauses_.clear();
    Event e;
    e.kind = Event::Kind::Renewed;
    record(std::move(e));
}

void Device::renew() {
    memory_.renew();
    clock_ =
        ClockController(config_.model, config_.powerOnClock, config_.freezeAtMHz, config_.freeze);
    errors_ = SilentErrors(config_.model, config_.errors);
    errors_.inForce(config_.powerOnClock);
    bitFlips_.clear();
    keypad_ = Keypad(config_.model, config_.keypad);
    pad_ = Touchpad();
    timer_ = makeTimer(config_.model);
    intc_ = InterruptController(config_.model);
    lcd_ = LcdPage(config_.model);
    clockLine_ = false;
    interrupts_ = 0;
    now_ = 0;
    startupFlag_ = false;
    dialog_.clear();
    state_ = halt_ = RunState::Off;
    faultReason_.clear();
    faults_ = 0;
    boots_ = 1;
    freezes_ = 0;
    freezeCauses_.clear();
    frames_ = 0;
    frameHashes_ = NewestOf<uint64_t>{FRAME_HASHES_KEPT};
    exitCode_.reset();
    pollsSinceChange_ = 0;
    actions_ = 0;
    progressMarks_ = 0;
    quietActions_ = 0;
    offRequested_ = false;
    resetRequested_ = false;
    events_ = NewestOf<Event>{EVENTS_KEPT};
    Event e;
    e.kind = Event::Kind::Renewed;
    record(std::move(e));
}

// The reset button: every part back to its power-on state but the memory
// (the screen cleared) and the file store.
void Device::pressReset() {
    resetRequested_ = false;
    if (state_ == RunState::Running) {
        halt(RunState::Off, "reset");
    }
    state_ = halt_ = RunState::Off;
    ++boots_;
    clock_.reset();
    errors_.inForce(clock_.inForce());
    errors_.forgetBlocks();
    store_.closeAll();
    memory_.releaseAll();
    timer_ = makeTimer(config_.model);
    intc_.reset();
    lcd_.reset(); // the launcher does not survive a reset
    clockLine_ = false;
    pad_.reset();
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
        fault("access to " + std::to_string(length) + " bytes at " + hex(address) +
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
    keypad_.set(key, down);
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
    return keypad_.down(key);
}

void Device::touch(uint16_t x, uint16_t y) {
    pad_.touch(x, y);
    pollsSinceChange_ = 0;
}

void Device::untouch() {
    pad_.untouch();
    pollsSinceChange_ = 0;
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
