// The device model's silent errors under the ARM engine (sim/device/errors.h):
// a mean rate counted in instructions, code the errors flipped, and the
// carry errors, which only an engine that runs the instructions can make.
//
// Whatever must change the emulator (its translated blocks, its hooks) is
// done between two runs of it: an error due in the block hook, a flip in
// the image or a carry error asked for inside a service stops emulation at
// once, and the run loop goes on at the same pc after the change.
#include "sim/engines/arm_run.h"

#include <algorithm>

namespace sim {

namespace {

const unsigned OPCODE_ADC = 0x5, OPCODE_SBC = 0x6, OPCODE_RSC = 0x7;

// True when condition `cond` (bits 31-28 of an instruction) holds under the
// flags of `cpsr`.
bool conditionHolds(uint32_t cond, uint32_t cpsr) {
    bool n = (cpsr >> 31) & 1u, z = (cpsr >> 30) & 1u, c = (cpsr >> 29) & 1u, v = (cpsr >> 28) & 1u;
    bool holds = true;
    switch (cond >> 1) {
    case 0:
        holds = z;
        break;
    case 1:
        holds = c;
        break;
    case 2:
        holds = n;
        break;
    case 3:
        holds = v;
        break;
    case 4:
        holds = c && !z;
        break;
    case 5:
        holds = n == v;
        break;
    case 6:
        holds = !z && n == v;
        break;
    default:
        return cond != 0xF; // AL; 0xF is the unconditional space
    }
    return (cond & 1u) ? !holds : holds;
}

// An ADC, SBC or RSC whose condition holds, writing a register other than
// pc: its destination in `rd`.
bool carryInstruction(uint32_t insn, uint32_t cpsr, unsigned& rd) {
    if ((insn & 0x0C000000u) != 0 || (insn & 0x02000090u) == 0x00000090u) {
        return false; // not data processing, or the multiply and extra-load space
    }
    unsigned opcode = (insn >> 21) & 0xFu;
    if (opcode != OPCODE_ADC && opcode != OPCODE_SBC && opcode != OPCODE_RSC) {
        return false;
    }
    rd = (insn >> 12) & 0xFu;
    return rd != 15 && conditionHolds(insn >> 28, cpsr);
}

} // namespace

// Before each device call: the instructions run since the last one, which
// may bring errors due.
void ArmRun::reportInstructions() {
    reportInstructionsTo(instructions_);
}

// Tells the device of the instructions up to the count `to`, if it has not
// heard of them yet.
void ArmRun::reportInstructionsTo(uint64_t to) {
    if (to > reported_) {
        device_.instructionsRan(to - reported_);
        reported_ = to;
    }
}

// The carry hook over the image in place (or gone), and the blocks
// translated without it (or with it) dropped.
void ArmRun::hookCarry(bool wanted) {
    if (wanted == carryHooked_) {
        return;
    }
    if (wanted) {
        uc_hook_add(uc_, &carryHook_, UC_HOOK_CODE, reinterpret_cast<void*>(onCarryCode), emulator_,
                    codeStart_, imageEnd_ - 1);
    } else {
        uc_hook_del(uc_, carryHook_);
    }
    carryHooked_ = wanted;
    uc_ctl_flush_tb(uc_);
}

// The block hook looks at the next error as it looks at the limits.
void ArmRun::aimErrors() {
    uint64_t next = device_.instructionsToNextError();
    errorAt_ = next == UINT64_MAX ? UINT64_MAX : reported_ + next;
    checkAt_ = std::min(checkAt_, errorAt_);
}

// An error was made: a flip in the image changes code the emulator may have
// translated, which it must translate again (and the strict mode's recipe
// of that word made again).
void ArmRun::errorMade(const BitFlip& flip) {
    if (flip.kind == ErrorKind::Carry || flip.address < codeStart_ || flip.address >= imageEnd_) {
        return;
    }
    flippedCode_.push_back(flip.address & ~3u);
    if (strict_) {
        recipes_[(flip.address - codeStart_) / 4] = AccessRecipe{};
    }
    stopToChangeEmulator();
}

// Emulation stops at once so that the run loop changes the emulator before
// the next instruction (nothing happens when it is not running).
void ArmRun::stopToChangeEmulator() {
    if (!stopping_) {
        changing_ = true;
        uc_emu_stop(uc_);
    }
}

// Between two runs of the emulator: flipped code translated afresh, the
// carry hook in place while a carry error is asked for and gone once it is
// made, and the next error aimed at.
void ArmRun::prepareRun() {
    changing_ = false;
    reportInstructionsTo(dueAt_);
    dueAt_ = 0;
    reportInstructions();
    for (uint32_t word : flippedCode_) {
        uc_ctl_remove_cache(uc_, word, word + 4);
    }
    flippedCode_.clear();
    hookCarry(device_.carryErrorPending());
    aimErrors();
}

// At each instruction of the image while a carry error is asked for: the
// instruction after an ADC, SBC or RSC finds its result and makes it one
// too high.
void ArmRun::onCarryCode(uc_engine* uc, uint64_t address, uint32_t, void* self) {
    auto* run = runOf(self);
    if (run->carryAt_ != 0) {
        uint32_t value = 0;
        unsigned n = run->carryRegister_;
        int reg = n == 13 ? UC_ARM_REG_SP : n == 14 ? UC_ARM_REG_LR : UC_ARM_REG_R0 + int(n);
        uc_reg_read(uc, reg, &value);
        ++value;
        uc_reg_write(uc, reg, &value);
        uint32_t at = run->carryAt_;
        run->carryAt_ = 0;
        run->device_.carryErrorMade(at, at - run->codeStart_, run->codeBytes_,
                                    static_cast<int>(run->carryRegister_), value);
        run->stopToChangeEmulator();
        return;
    }
    uint32_t cpsr = 0;
    uc_reg_read(uc, UC_ARM_REG_CPSR, &cpsr);
    auto pc = static_cast<uint32_t>(address);
    unsigned rd = 0;
    if ((cpsr & CPSR_THUMB) == 0 && carryInstruction(run->memory_.wordAt(pc), cpsr, rd)) {
        run->carryAt_ = pc;
        run->carryRegister_ = rd;
    }
}

} // namespace sim
