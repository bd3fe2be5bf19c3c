// Strict mode's alignment checks, made as each instruction of the image
// begins (the code hook, onCode): a word, halfword or doubleword load or
// store and an ldm/stm are read from the instruction's word and the few
// registers that make its address, and their first access checked before
// any of it runs. No access of the program reaches the engine for this:
// whose memory an access is goes through the virtual TLB as in fast mode
// (arm_fast.cpp), so pages the program owns whole take the emulator's
// fast path. Byte accesses need no check; swp's word the emulator checks
// itself (a processor data abort).
#include "sim/engines/arm_run.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

const uint32_t CPSR_CARRY = 1u << 29;

// The condition `cond` (not 0xF) under the flags of `cpsr`.
bool conditionPassed(uint32_t cond, uint32_t cpsr) {
    bool n = (cpsr >> 31) & 1u, z = (cpsr >> 30) & 1u, c = (cpsr >> 29) & 1u, v = (cpsr >> 28) & 1u;
    bool holds = true;
    switch (cond >> 1) {
    case 0: // eq / ne
        holds = z;
        break;
    case 1: // cs / cc
        holds = c;
        break;
    case 2: // mi / pl
        holds = n;
        break;
    case 3: // vs / vc
        holds = v;
        break;
    case 4: // hi / ls
        holds = c && !z;
        break;
    case 5: // ge / lt
        holds = n == v;
        break;
    case 6: // gt / le
        holds = !z && n == v;
        break;
    default: // al
        return true;
    }
    return (cond & 1u) != 0 ? !holds : holds;
}

} // namespace

// The instruction at `pc` (`size` bytes, as the code hook tells it) about to
// run: its accesses' alignment, and the stack's lowest word it reaches.
void ArmRun::checkAlignment(uint32_t pc, uint32_t size) {
    if (stopping_ || pc - codeStart_ >= codeBytes_ || imageEnd_ - pc < size) {
        return;
    }
    AlignedAccess access;
    if (size == 2 || pc % 4 != 0) {
        uint16_t half = 0;
        std::memcpy(&half, imageHost_ + (pc - load_), 2);
        if (thumbAccess(half, access)) {
            checkAccess(pc, access);
        }
        return;
    }
    uint32_t insn = 0;
    std::memcpy(&insn, imageHost_ + (pc - load_), 4);
    // The recipe of the word there now: the program may have stored another.
    AccessRecipe& recipe = recipes_[(pc - codeStart_) / 4];
    if (recipe.kind == AccessRecipe::Kind::Unknown || recipe.word != insn) {
        recipe = recipeOf(insn);
    }
    if (recipe.kind != AccessRecipe::Kind::None) {
        checkRecipe(pc, recipe);
    }
}

void ArmRun::checkRecipe(uint32_t pc, const AccessRecipe& recipe) {
    AlignedAccess access;
    if (armAccess(pc, recipe, access)) {
        checkAccess(pc, access);
    }
}

// An ARM-state load or store at `pc`, by its recipe, when it passes its
// condition: what it accesses.
bool ArmRun::armAccess(uint32_t pc, const AccessRecipe& recipe, AlignedAccess& access) {
    uint32_t cpsr = 0;
    if (recipe.flags || recipe.kind == AccessRecipe::Kind::Decode) {
        uc_reg_read(uc_, UC_ARM_REG_CPSR, &cpsr);
        if ((cpsr & CPSR_THUMB) != 0 || !conditionPassed(recipe.cond, cpsr)) {
            return false;
        }
    }
    uint32_t base = recipe.base == 15 ? pc + 8 : coreRegister(recipe.base);
    if (recipe.kind == AccessRecipe::Kind::Immediate) {
        access.address = base + static_cast<uint32_t>(recipe.offset);
    } else if (recipe.kind == AccessRecipe::Kind::Shifted) {
        uint32_t moved = coreRegister(recipe.index) << recipe.shift;
        access.address = recipe.subtract ? base - moved : base + moved;
    } else {
        uint32_t r[16] = {};
        r[15] = pc + 8;
        r[recipe.base] = base;
        if (recipe.index != 15) {
            r[recipe.index] = coreRegister(recipe.index);
        }
        auto op = decodeMemoryOp(recipe.word, r, (cpsr & CPSR_CARRY) != 0);
        if (!op) {
            return false;
        }
        access.address = op->address;
    }
    access.unit = recipe.unit;
    access.count = recipe.count;
    access.load = recipe.load;
    access.doubleword = recipe.doubleword;
    return true;
}

// A Thumb-state load or store (`insn`, a 16-bit instruction): what it
// accesses. False for any other instruction, for byte accesses, and for
// pc-relative loads (always aligned).
bool ArmRun::thumbAccess(uint16_t insn, AlignedAccess& access) {
    auto low = [&](unsigned at) { return coreRegister((insn >> at) & 7u); };
    unsigned imm5 = (insn >> 6) & 31u;
    access.load = (insn & 0x800u) != 0;
    switch (insn & 0xF000u) {
    case 0x5000: { // str, strh, strb, ldrsb, ldr, ldrh, ldrb, ldrsh [Rn, Rm]
        static const uint8_t UNIT[8] = {4, 2, 1, 1, 4, 2, 1, 2};
        unsigned op = (insn >> 9) & 7u;
        access.unit = UNIT[op];
        access.load = op >= 3;
        access.address = low(3) + low(6);
        break;
    }
    case 0x6000: // ldr / str [Rn, #imm5 * 4]
        access.address = low(3) + 4 * imm5;
        break;
    case 0x8000: // ldrh / strh [Rn, #imm5 * 2]
        access.unit = 2;
        access.address = low(3) + 2 * imm5;
        break;
    case 0x9000: // ldr / str [sp, #imm8 * 4]
        access.address = coreRegister(13) + 4 * (insn & 0xFFu);
        break;
    case 0xB000: { // push / pop (the other 0xB... instructions move nothing)
        if ((insn & 0x0600u) != 0x0400u) {
            return false;
        }
        access.count = static_cast<unsigned>(__builtin_popcount(insn & 0x1FFu));
        uint32_t sp = coreRegister(13);
        access.address = access.load ? sp : sp - 4 * access.count;
        break;
    }
    case 0xC000: // ldmia / stmia
        access.count = static_cast<unsigned>(__builtin_popcount(insn & 0xFFu));
        access.address = low(8);
        break;
    default:
        return false;
    }
    return access.unit > 1 && access.count > 0;
}

// The first access of `access` outside the register pages (whose own rules
// the register hooks apply) must be aligned to its unit, a doubleword's to
// 8; the accesses after it follow 4 bytes apart, aligned as it is.
void ArmRun::checkAccess(uint32_t pc, const AlignedAccess& access) {
    const char* kind = access.load ? "load" : "store";
    for (unsigned i = 0; i < access.count; ++i) {
        uint32_t at = access.address + 4 * i;
        if (!ProgramMemory::inStack(at) && ProgramMemory::inRegisterPage(at)) {
            continue;
        }
        if (at % access.unit != 0) {
            fault("unaligned " + std::to_string(8 * access.unit) + "-bit " + kind, pc, at);
        } else if (access.doubleword && i == 0 && at % 8 == 4) {
            fault(std::string(access.load ? "ldrd" : "strd") +
                      " at an address that is not 8-aligned",
                  pc, at);
        } else if (ProgramMemory::inStack(at)) {
            figures_.stackReached(at);
        }
        return;
    }
}

} // namespace sim
