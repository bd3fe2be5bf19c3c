// The ARM engine's register accesses, and on the virtual TLB the accesses it
// hands back (register pages and pages the program owns only in
// part), which the engine carries out itself with the exact checks.
#include "sim/device/handheld_map.h"
#include "sim/engines/arm_run.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

// The LCD controller's registers: under the launcher's compatibility mode a
// data-abort handler emulates them, and only for plain 32-bit ldr/str.
const uint32_t LCD_REGISTERS_END = hw::LCD + 0x100u;
const uint32_t CPSR_CARRY = 1u << 29;
const unsigned PC = 15;

// Keys are read from the keypad rows and the ON key's bit.
bool isKeyRegister(uint32_t address) {
    return (address >= hw::KEYPAD_ROW0 && address < hw::KEYPAD_ROW0 + 0x10u) ||
           address == hw::ON_KEY;
}

// r0-r15, as Unicorn names them.
const int CORE_REGISTERS[] = {UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
                              UC_ARM_REG_R4,  UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
                              UC_ARM_REG_R8,  UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                              UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR,  UC_ARM_REG_PC};

} // namespace

uint32_t ArmRun::coreRegister(unsigned n) {
    uint32_t value = 0;
    uc_reg_read(uc_, CORE_REGISTERS[n & 15], &value);
    return value;
}

// Tells the device the interrupt bits the program runs with now, before
// every register access, service and wait for interrupt.
void ArmRun::noteInterrupts() {
    uint32_t cpsr = 0;
    uc_reg_read(uc_, UC_ARM_REG_CPSR, &cpsr);
    device_.noteCpuInterrupts(static_cast<int32_t>(cpsr)); // the device keeps the I and F bits
}

// The load or store at `pc`, read with the registers as they are now.
std::optional<MemoryOp> ArmRun::decodeAt(uint32_t pc) {
    uint32_t r[16] = {};
    for (unsigned i = 0; i < 15; ++i) {
        uc_reg_read(uc_, CORE_REGISTERS[i], &r[i]);
    }
    r[PC] = pc + 8;
    uint32_t cpsr = 0;
    uc_reg_read(uc_, UC_ARM_REG_CPSR, &cpsr);
    return decodeMemoryOp(memory_.wordAt(pc), r, (cpsr & CPSR_CARRY) != 0);
}

// The handheld's rules for a register access of `size` bytes by `op` (null
// when the instruction is not known): true when the device may see it.
bool ArmRun::registerAllowed(const MemoryOp* op, bool write, uint32_t address, unsigned size) {
    if (stopping_) {
        return false;
    }
    const char* kind = write ? "store to" : "load from";
    if (address >= hw::LCD && address < LCD_REGISTERS_END && (op == nullptr || !op->plainWord())) {
        fault("a " + (op != nullptr ? op->describe() : std::to_string(8 * size) + "-bit access") +
                  " of the LCD controller's registers (compatibility mode emulates only plain "
                  "32-bit ldr and str there)",
              lastPc_, address);
        return false;
    }
    if (size != 4 && size != 2) {
        fault(std::to_string(8 * size) + "-bit " + kind + " a register", lastPc_, address);
        return false;
    }
    return true;
}

uint64_t ArmRun::registerRead(uint32_t address, unsigned size) {
    publish();
    noteInterrupts();
    uint64_t v = size == 4 ? device_.read32(address) : device_.read16(address);
    if (!stopIfHalted() && isKeyRegister(address)) {
        keyRead();
    }
    return v;
}

void ArmRun::registerWrite(uint32_t address, unsigned size, uint64_t value) {
    if (address == hw::CLOCK || address == hw::CLOCK_APPLY) {
        figures_.clockRegisterWritten(instructionsSoFar());
    }
    publish();
    noteInterrupts();
    if (size == 4) {
        device_.write32(address, static_cast<uint32_t>(value));
    } else {
        device_.write16(address, static_cast<uint16_t>(value));
    }
    if (address == hw::LCD_FRAME) {
        flushTlb(); // the frame the program may use has moved
    }
    stopIfHalted();
}

// One word, halfword or byte of `op` at `address`, to or from `value`;
// false after a fault.
bool ArmRun::access(const MemoryOp& op, bool write, uint32_t address, uint32_t& value) {
    unsigned size = op.unit;
    if (ProgramMemory::inRegisterPage(address)) {
        if (!registerAllowed(&op, write, address, size)) {
            return false;
        }
        if (write) {
            registerWrite(address, size, value);
        } else {
            value = static_cast<uint32_t>(registerRead(address, size));
        }
        return !stopping_;
    }
    if (!dataAccessAllowed(write, address, size)) {
        return false;
    }
    uint8_t* p = device_.hostPointer(address, size);
    if (write) {
        std::memcpy(p, &value, size);
        return true;
    }
    value = 0;
    std::memcpy(&value, p, size);
    return true;
}

// Carries out the load or store at `pc` that the virtual TLB refused: every
// access checked exactly, then the registers as the instruction leaves them,
// and pc at the next instruction (or where a load into pc sends it).
bool ArmRun::carryOut(uint32_t pc) {
    // The TLB stopped the block at this instruction: those after it are
    // counted again when emulation goes on.
    instructions_ = beforeBlock_ + (pc - blockAddress_) / 4 + 1;
    counted_ = std::min(counted_, instructions_);
    lastPc_ = pc;
    auto op = decodeAt(pc);
    if (!op) {
        fault("an access the engine cannot carry out", pc, std::nullopt);
        return false;
    }
    CoreRegisters regs;
    for (unsigned i = 0; i < 16; ++i) {
        uc_reg_read(uc_, CORE_REGISTERS[i], &regs.r[i]);
    }
    regs.r[PC] = pc + 8;
    regs.next = pc + 4;
    bool done = false;
    if (op->form == AccessForm::Swap) {
        uint32_t old = 0, value = regs.r[op->source];
        done = access(*op, false, op->address, old) && access(*op, true, op->address, value);
        regs.set(op->target, old);
    } else if (op->form == AccessForm::Multiple) {
        done = transferMultiple(*op, regs, pc);
    } else {
        done = transferSingle(*op, regs);
    }
    if (!done) {
        return false;
    }
    for (unsigned i = 0; i < 15; ++i) {
        uc_reg_write(uc_, CORE_REGISTERS[i], &regs.r[i]);
    }
    if ((regs.next & 1) != 0) {
        // A load into pc with bit 0 set enters Thumb state (ARMv5).
        uint32_t cpsr = 0;
        uc_reg_read(uc_, UC_ARM_REG_CPSR, &cpsr);
        cpsr |= CPSR_THUMB;
        uc_reg_write(uc_, UC_ARM_REG_CPSR, &cpsr);
        regs.next &= ~1u;
    }
    uc_reg_write(uc_, UC_ARM_REG_PC, &regs.next);
    return true;
}

// ldm / stm: the listed registers from the lowest address up, the base
// written back before the loaded registers (a loaded base wins).
bool ArmRun::transferMultiple(const MemoryOp& op, CoreRegisters& regs, uint32_t pc) {
    uint32_t at = op.address;
    uint32_t loaded[16] = {};
    for (unsigned reg = 0; reg < 16; ++reg) {
        if ((op.list & (1u << reg)) == 0) {
            continue;
        }
        uint32_t value = reg == PC ? pc + 12 : regs.r[reg];
        if (!access(op, !op.load, at, op.load ? loaded[reg] : value)) {
            return false;
        }
        at += 4;
    }
    if (op.writeback) {
        regs.r[op.base] = op.newBase;
    }
    for (unsigned reg = 0; reg < 16; ++reg) {
        if (op.load && (op.list & (1u << reg)) != 0) {
            regs.set(reg, loaded[reg]);
        }
    }
    return true;
}

// A word, byte, halfword or doubleword load or store.
bool ArmRun::transferSingle(const MemoryOp& op, CoreRegisters& regs) {
    uint32_t values[2] = {regs.r[op.target], regs.r[(op.target + 1) & 15]};
    for (unsigned i = 0; i < op.count; ++i) {
        if (!access(op, !op.load, op.address + 4 * i, values[i])) {
            return false;
        }
    }
    if (op.writeback) {
        regs.r[op.base] = op.newBase;
    }
    if (!op.load) {
        return true;
    }
    uint32_t v = values[0];
    if (op.form == AccessForm::Word && (op.address & 3) != 0 &&
        !ProgramMemory::inRegisterPage(op.address)) {
        // The ARM926 loads the aligned word, rotated.
        uint32_t rot = 8 * (op.address & 3);
        uint32_t aligned = 0;
        std::memcpy(&aligned, device_.hostPointer(op.address & ~3u, 4), 4);
        v = (aligned >> rot) | (aligned << (32 - rot));
    } else if (op.form == AccessForm::SignedByte) {
        v = static_cast<uint32_t>(static_cast<int8_t>(v));
    } else if (op.form == AccessForm::SignedHalf) {
        v = static_cast<uint32_t>(static_cast<int16_t>(v));
    }
    regs.set(op.target, v);
    if (op.form == AccessForm::Double) {
        regs.set(op.target + 1, values[1]);
    }
    return true;
}

} // namespace sim
