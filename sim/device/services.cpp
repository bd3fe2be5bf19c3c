// The operating system's and the launcher's services, as the device model
// provides them: files through the FileStore, memory, strings, print,
// interrupt control, the touchpad's registers and the launcher's queries.
// Every service is one action (for reset injection); the launcher clears the
// FIQ mask on its way out of each one, the interrupt-control service aside.
#include "sim/device/device.h"
#include "sim/device/format.h"
#include "sim/device/handheld_map.h"
#include "sim/shared/text.h"

#include <cstring>
#include <stdexcept>

namespace sim {

// One service call: counts it as an action, lets the OS take a pending
// interrupt first (IRQ unmasked), and on the way out clears the FIQ mask as
// the launcher's dispatcher does after every service ("FIQ always enabled"),
// unless the service sets the masks itself.
class Device::ServiceCall {
  public:
    explicit ServiceCall(Device& d, bool setsMasks = false) : d_(d), setsMasks_(setsMasks) {
        halted_ = d_.haltedAtAction();
        if (!halted_) {
            d_.takeInterrupts();
        }
    }
    ~ServiceCall() {
        if (!halted_ && !setsMasks_) {
            d_.parts_.interrupts &= ~hw::CPSR_FIQ_MASK;
        }
    }
    ServiceCall(const ServiceCall&) = delete;
    ServiceCall& operator=(const ServiceCall&) = delete;
    // True when the program is halted and the service must not take place.
    bool halted() const { return halted_; }

  private:
    Device& d_;
    bool setsMasks_;
    bool halted_;
};

uint32_t Device::openFile(const char* path, const char* mode) {
    ServiceCall call(*this);
    if (call.halted()) {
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
    ServiceCall call(*this);
    if (call.halted()) {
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
    ServiceCall call(*this);
    if (call.halted()) {
        return;
    }
    if (!store_.close(f)) {
        fault("close of a file that is not open (handle " + std::to_string(f) + ")");
    }
}

uint32_t Device::allocMem(uint32_t bytes) {
    ServiceCall call(*this);
    if (call.halted()) {
        return 0;
    }
    uint32_t block = memory_.allocate(bytes, 8, 0);
    parts_.errors.allocated(block, bytes);
    return block;
}

void Device::releaseMem(uint32_t address) {
    ServiceCall call(*this);
    if (call.halted() || address == 0) {
        return;
    }
    if (!memory_.release(address)) {
        fault("release of " + hexWord(address) + ", which is not a live heap block");
    }
    parts_.errors.released(address);
}

void Device::fillMem(void* dst, int32_t byte, uint32_t count) {
    ServiceCall call(*this);
    if (call.halted()) {
        return;
    }
    std::memset(dst, byte & 0xFF, count);
}

void Device::copyMem(void* dst, const void* src, uint32_t count) {
    ServiceCall call(*this);
    if (call.halted()) {
        return;
    }
    auto d = static_cast<uint8_t*>(dst);
    auto s = static_cast<const uint8_t*>(src);
    if (count > 0 && d < s + count && s < d + count && d != s) {
        fault("copy between overlapping areas");
        return;
    }
    uint32_t at = handheldAddress(dst);
    bool toFrame = at != 0 && inFrame(at, count);
    if (toFrame && panelTransposed()) {
        fault("a frame written untransposed: the 240x320 panel takes a 320x240 picture "
              "transposed, pixel (x, y) at frame index x * 240 + y");
        return;
    }
    if (toFrame) {
        screenDrawnCheck();
    }
    std::memcpy(dst, src, count);
    if (toFrame) {
        frameCopied();
    }
}

int32_t Device::printText(const char* format, PrintArgs& args) {
    ServiceCall call(*this);
    if (call.halted()) {
        return 0;
    }
    std::string out, error;
    if (!formatText(format, args, out, error)) {
        fault(error);
        return 0;
    }
    Event e;
    e.kind = Event::Kind::Print;
    e.text = out;
    record(std::move(e));
    return static_cast<int32_t>(out.size());
}

int32_t Device::printInto(char* buffer, size_t room, const char* format, PrintArgs& args) {
    ServiceCall call(*this);
    if (call.halted()) {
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

// Interrupt control: the CPSR's I and F bits of `state` become the masks (0
// unmasks both, -1 masks both); the previous masks come back. With IRQ now
// unmasked the OS takes a pending interrupt at once.
int32_t Device::setInterrupts(int32_t state) {
    ServiceCall call(*this, true);
    if (call.halted()) {
        return 0;
    }
    int32_t previous = parts_.interrupts;
    parts_.interrupts = state & hw::CPSR_INTERRUPT_MASKS;
    takeInterrupts();
    return previous;
}

int32_t Device::makeDir(const char* path, int32_t mode) {
    ServiceCall call(*this);
    if (call.halted()) {
        return -1;
    }
    (void)mode;
    return store_.makeDir(path) ? 0 : -1;
}

int32_t Device::removeDir(const char* path) {
    ServiceCall call(*this);
    if (call.halted()) {
        return -1;
    }
    return store_.removeDir(path) ? 0 : -1;
}

char* Device::copyStr(char* dst, const char* src) {
    ServiceCall call(*this);
    if (call.halted()) {
        return dst;
    }
    return std::strcpy(dst, src);
}

int32_t Device::lenStr(const char* text) {
    ServiceCall call(*this);
    if (call.halted()) {
        return 0;
    }
    return static_cast<int32_t>(std::strlen(text));
}

char* Device::appendStr(char* dst, const char* src) {
    ServiceCall call(*this);
    if (call.halted()) {
        return dst;
    }
    return std::strcat(dst, src);
}

int32_t Device::deleteFile(const char* path) {
    ServiceCall call(*this);
    if (call.halted()) {
        return -1;
    }
    return store_.remove(path) ? 0 : -1;
}

// The pad's registers; 0 on a clickpad keypad, which has no pad.
int32_t Device::readTouchpad(uint8_t first, uint8_t last, uint8_t* buffer) {
    ServiceCall call(*this);
    if (call.halted() || config_.keypad != KeypadKind::Touchpad) {
        return 0;
    }
    std::string error;
    if (!parts_.pad.read(first, last, buffer, error)) {
        fault(error);
        return 0;
    }
    if (parts_.pad.readsReport(first)) {
        pollPoint(false);
    }
    return 1;
}

int32_t Device::writeTouchpad(uint8_t first, uint8_t last, const uint8_t* buffer) {
    ServiceCall call(*this);
    if (call.halted() || config_.keypad != KeypadKind::Touchpad) {
        return 0;
    }
    std::string error;
    if (!parts_.pad.write(first, last, buffer, error)) {
        fault(error);
        return 0;
    }
    return 1;
}

int32_t Device::askHwType() {
    ServiceCall call(*this);
    if (call.halted()) {
        return 0;
    }
    return modelHwType(config_.model);
}

int32_t Device::askSubtype() {
    ServiceCall call(*this);
    if (call.halted()) {
        return 0;
    }
    return modelSubtype(config_.model);
}

int32_t Device::askRevision() {
    ServiceCall call(*this);
    if (call.halted()) {
        return 0;
    }
    return config_.launcherRevision;
}

// 0 = 320x240 RGB565, 1 = 320x240 4-bit, 2 = 240x320 RGB565: the CX of
// hardware W says 2 under the compatibility mode too. Revisions before 2004
// lack the service, and the handheld crashes.
int32_t Device::askLcdType() {
    ServiceCall call(*this);
    if (call.halted()) {
        return 0;
    }
    if (config_.launcherRevision < LAUNCHER_REVISION_LCD_TYPE) {
        fault("the LCD type service (swi 0x20000e), which launcher revision " +
              std::to_string(config_.launcherRevision) + " does not have");
        return 0;
    }
    return modelLcdType(config_.model);
}

int32_t Device::askStartup() {
    ServiceCall call(*this);
    if (call.halted()) {
        return 0;
    }
    return parts_.startupFlag ? 1 : 0;
}

// The keypad-type variable: its address, in the launcher's data. It goes
// through the launcher's dispatcher like a service, so the FIQ rule holds.
uint32_t Device::askKeypadType() {
    ServiceCall call(*this);
    if (call.halted()) {
        return 0;
    }
    *memory_.bytes(hw::OS_DATA, 1) = modelKeypadType(config_.model, config_.keypad);
    return hw::OS_DATA;
}

} // namespace sim
