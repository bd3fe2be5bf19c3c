// The device's register router and the interrupts the OS owns: each access
// goes to the peripheral whose page of the register map holds its address,
// and whatever no peripheral models faults, naming the address, the width
// and the kind of access. With the CPU's IRQ unmasked, a raised and enabled line is taken
// at once by "the OS's handler", which acknowledges it at its source.
#include "sim/device/device.h"
#include "sim/device/handheld_map.h"
#include "sim/device/peripheral.h"
#include "sim/shared/text.h"

#include <cstring>

namespace sim {

namespace {

// The register map: every page a part of the model answers. An address in
// no page faults.
const RegisterPage REGISTER_PAGES[] = {
    {hw::SYSTEM_PAGE, hw::APB_PAGE_SIZE, &SYSTEM_CONTROL},
    {hw::CLOCK_PAGE, hw::APB_PAGE_SIZE, &CLOCK_CONTROL},
    {hw::TIMER, hw::APB_PAGE_SIZE, &TIMER_BLOCK},
    {hw::KEYPAD_PAGE, hw::APB_PAGE_SIZE, &KEYPAD},
    {hw::LCD, hw::LCD_SIZE, &LCD_CONTROLLER},
    {hw::INTC, hw::INTC_SIZE, &INTERRUPT_CONTROLLER},
};

} // namespace

const RegisterPage* registerPageOf(uint32_t address) {
    for (const RegisterPage& page : REGISTER_PAGES) {
        if (address >= page.base && address - page.base < page.size) {
            return &page;
        }
    }
    return nullptr;
}

// The lines raised at their sources now: the timer's, and the power
// management's after a clock apply until the OS takes it.
uint32_t Device::raisedInterrupts() {
    uint32_t lines = 0;
    if (parts_.timer->interrupting(parts_.now)) {
        lines |= hw::IRQ_TIMER;
    }
    if (parts_.clockLine) {
        lines |= hw::IRQ_CLOCK;
    }
    return lines;
}

// The OS's IRQ handler: whenever the CPU's IRQ is unmasked and the
// controller asserts a line, it runs and acknowledges every raised, enabled
// source at the source (the timer as 0x900A0020 or IntClr would), so the
// controller stops asserting. A program never sees such an interrupt except
// by what it leaves behind: a timer flag already cleared.
// On the grey-scale model a latched IRQ is taken too, and the handler reads
// 0xDC000028, which releases the latch once nothing is pending.
void Device::takeInterrupts() {
    uint32_t asserted = parts_.intc.sample(raisedInterrupts());
    if (counts_.state != RunState::Running || (parts_.interrupts & hw::CPSR_IRQ_MASK) != 0 ||
        (asserted == 0 && !parts_.intc.latched())) {
        return;
    }
    if ((asserted & hw::IRQ_TIMER) != 0) {
        parts_.timer->acknowledge(parts_.now);
    }
    if ((asserted & hw::IRQ_CLOCK) != 0) {
        parts_.clockLine = false;
    }
    parts_.intc.handled(raisedInterrupts());
}

// The CPU's masks as the ARM engine reports them, then the OS's handler.
void Device::noteCpuInterrupts(int32_t cpsrBits) {
    parts_.interrupts = cpsrBits & hw::CPSR_INTERRUPT_MASKS;
    takeInterrupts();
}

// Wait for interrupt: the CPU sleeps until the controller asserts a line,
// whatever the CPU's own masks (they stay as they are), and returns at once
// while the grey-scale controller's latch holds the IRQ. Virtual time moves
// on to the timer's next interrupt when its line is enabled; with nothing
// that could come, the handheld would sleep forever: a fault here.
void Device::idle() {
    if (haltedAtAction()) {
        return;
    }
    takeInterrupts();
    if (parts_.intc.sample(raisedInterrupts()) == 0 && !parts_.intc.latched()) {
        std::optional<uint64_t> next;
        if ((parts_.intc.enabled() & hw::IRQ_TIMER) != 0) {
            next = parts_.timer->nextInterrupt(parts_.now);
        }
        if (!next) {
            fault("idle with no interrupt that could wake the processor: enabled lines " +
                  hexWord(parts_.intc.enabled()) + ", none raised, and the timer at " +
                  hexWord(hw::TIMER) +
                  ((parts_.intc.enabled() & hw::IRQ_TIMER) != 0 ? " counts towards no interrupt"
                                                                : " has its line disabled"));
            return;
        }
        parts_.now = *next;
    }
    takeInterrupts(); // with IRQ unmasked the OS takes it as the CPU wakes
}

// One access of `width` bits: memory of the handheld, else a register.
uint32_t Device::readAt(uint32_t address, int width) {
    if (counts_.state != RunState::Running) {
        return 0;
    }
    takeInterrupts();
    uint32_t bytes = static_cast<uint32_t>(width) / 8;
    if (address % bytes != 0) {
        fault("unaligned " + std::to_string(width) + "-bit read at " + hexWord(address));
        return 0;
    }
    if (uint8_t* p = memory_.bytes(address, bytes)) {
        uint32_t v = 0;
        std::memcpy(&v, p, bytes); // the host is little-endian, as the handheld
        return v;
    }
    return readRegister(address, width);
}

// One write of `width` bits, counted as an action: memory, else a register.
void Device::writeAt(uint32_t address, uint32_t value, int width) {
    if (haltedAtAction()) {
        return;
    }
    takeInterrupts();
    uint32_t bytes = static_cast<uint32_t>(width) / 8;
    if (address % bytes != 0) {
        fault("unaligned " + std::to_string(width) + "-bit write at " + hexWord(address));
        return;
    }
    if (uint8_t* p = memory_.bytes(address, bytes)) {
        std::memcpy(p, &value, bytes);
        return;
    }
    writeRegister(address, value, width);
    takeInterrupts(); // a line the write raised is taken at once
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

// The fault of an access no peripheral models: "<width>-bit read of A" or
// "<width>-bit write of V to A", then what the peripheral had to say.
void Device::unknownAccess(uint32_t address, int width, const uint32_t* written,
                           const std::string& detail) {
    std::string what =
        std::to_string(width) + "-bit " +
        (written != nullptr ? "write of " + hexWord(*written) + " to " : "read of ") +
        hexWord(address);
    fault(what + (detail.empty() ? ", which the device model does not know" : ": " + detail));
}

// A read of a register by address: the part whose page holds it answers;
// anything else faults (0 comes back).
uint32_t Device::readRegister(uint32_t address, int width) {
    const RegisterPage* page = registerPageOf(address);
    RegisterAccess access{page != nullptr ? address - page->base : 0, width, 0, ""};
    if (page == nullptr || !page->peripheral->read(*this, access)) {
        unknownAccess(address, width, nullptr, access.detail);
        return 0;
    }
    return access.value;
}

void Device::clockWritten(const ClockController::Written& w) {
    frameStoredCheck();
    if (w.inForce) {
        Event e;
        e.kind = Event::Kind::ClockWrite;
        e.word = *w.inForce;
        e.interrupts = w.interrupts;
        record(std::move(e));
    }
    if (w.applied && !w.frozen) {
        parts_.clockLine = true; // the power-management interrupt (IRQ 15)
        parts_.errors.inForce(parts_.clock.inForce());
    }
    if (w.frozen) {
        counts_.freezeCauses.push_back(w.cause);
        halt(RunState::Frozen, w.reason);
    }
}

// A write of a register by address, handed to the part whose page holds it;
// anything else faults.
void Device::writeRegister(uint32_t address, uint32_t value, int width) {
    const RegisterPage* page = registerPageOf(address);
    RegisterAccess access{page != nullptr ? address - page->base : 0, width, value, ""};
    if (page == nullptr || !page->peripheral->write(*this, access)) {
        unknownAccess(address, width, &value, access.detail);
    }
}

} // namespace sim
