// Handheld implementation of the register access and the wait for interrupt of
// platform/platform.h. The services themselves are the `swi` wrappers in
// services.S.
#include "platform/platform.h"

// Each access goes through a volatile pointer of the register's width, so the
// compiler makes exactly one load or store of that width, in program order.

uint32_t readReg32(uint32_t address) {
    return *reinterpret_cast<volatile uint32_t*>(address);
}

void writeReg32(uint32_t address, uint32_t value) {
    *reinterpret_cast<volatile uint32_t*>(address) = value;
}

uint16_t readReg16(uint32_t address) {
    return *reinterpret_cast<volatile uint16_t*>(address);
}

void writeReg16(uint32_t address, uint16_t value) {
    *reinterpret_cast<volatile uint16_t*>(address) = value;
}

// Handheld addresses are the program's own addresses: no translation.
uint8_t* framePointer(uint32_t frameAddress) {
    return reinterpret_cast<uint8_t*>(frameAddress);
}

// The start-up code's word (start.S): the Zehn loader's relocation made it 1.
extern "C" uint32_t zehnEntered;

int32_t enteredByZehn() {
    return zehnEntered != 0 ? 1 : 0;
}

// The ARM926's wait for interrupt (a CP15 operation, allowed in the
// supervisor mode the program runs in). It wakes on a pending interrupt even
// while interrupts are masked and leaves the masks alone. The "memory"
// clobber keeps register reads from moving across the wait.
void waitForInterrupt() {
    uint32_t zero = 0;
    asm volatile("mcr p15, 0, %0, c7, c0, 4" : : "r"(zero) : "memory");
}
