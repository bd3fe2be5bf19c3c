// The ARM engine's reading of load and store instructions (ARMv5TE): which
// addresses an instruction touches, how wide, in which form, and what it
// leaves in the registers. Used where the engine must look at an access
// itself: a register of the LCD controller (only plain 32-bit `ldr`/`str`
// are allowed there), every access the virtual TLB hands back to the engine
// (register pages and pages the program owns only in part), which the
// engine then carries out, and strict mode's alignment checks.
#ifndef ZORPA_SIM_ENGINES_ARM_ACCESS_H
#define ZORPA_SIM_ENGINES_ARM_ACCESS_H

#include <cstdint>
#include <optional>
#include <string>

namespace sim {

// The form of a load or store; each is one instruction class of the ARM926.
enum class AccessForm {
    Word,       // ldr / str
    Byte,       // ldrb / strb
    Half,       // ldrh / strh
    SignedByte, // ldrsb
    SignedHalf, // ldrsh
    Double,     // ldrd / strd
    Multiple,   // ldm / stm
    Swap        // swp / swpb (a load, then a store to the same address)
};

struct MemoryOp {
    AccessForm form = AccessForm::Word;
    bool load = false;
    bool swapByte = false;  // swpb
    bool writeback = false; // the base register is updated
    bool postIndexed = false;
    unsigned base = 0;    // Rn
    unsigned target = 0;  // Rd (the first of the pair for ldrd/strd)
    unsigned source = 0;  // Rm of swp: the value stored
    uint16_t list = 0;    // ldm/stm register list
    uint32_t address = 0; // the first (lowest) address accessed
    uint32_t newBase = 0; // the base register after writeback
    unsigned unit = 4;    // bytes of each access
    unsigned count = 1;   // accesses, one after the other from `address`

    // "32-bit load", "ldrd", "stm" and so on, for reports.
    std::string describe() const;
    // A plain single 32-bit ldr/str without writeback or post-indexing, and
    // no load into pc (the compatibility mode's abort handler emulates only
    // these; docs/handheld.md, "Facts the simulator leans on").
    bool plainWord() const {
        return form == AccessForm::Word && !writeback && !postIndexed && !(load && target == 15);
    }
};

// r0-r15 as a carried-out instruction leaves them; a write to r15 sets the
// address of the next instruction.
struct CoreRegisters {
    uint32_t r[16] = {};
    uint32_t next = 0;
    void set(unsigned reg, uint32_t value) {
        if (reg == 15) {
            next = value;
        } else {
            r[reg] = value;
        }
    }
};

// How strict mode finds the first address an ARM word accesses, and what
// it must check of it, from one or two registers as the word runs: made
// once a word (recipeOf) and kept, since most of a program's time goes to
// a few loops.
struct AccessRecipe {
    enum class Kind : uint8_t {
        Unknown,   // not made yet
        None,      // nothing to check: no access, or bytes only
        Immediate, // base + offset
        Shifted,   // base + or - (Rm << shift)
        Decode     // any other form: decodeMemoryOp with the registers
    };
    uint32_t word = 0;  // the word it was made of
    int32_t offset = 0; // Immediate: from the base to the lowest address
    Kind kind = Kind::Unknown;
    uint8_t cond = 0xE;
    uint8_t base = 0;  // Rn (15: the word's address + 8)
    uint8_t index = 0; // Rm
    uint8_t shift = 0;
    bool subtract = false;
    bool flags = false; // the CPSR is needed: a condition, or a word that may be Thumb
    uint8_t unit = 4;   // bytes of each access
    uint8_t count = 1;  // accesses, 4 bytes apart
    bool load = false;
    bool doubleword = false; // ldrd / strd
};

// The recipe of an ARM word: a word, halfword or doubleword transfer or an
// ldm/stm (not swp, whose word the emulator checks itself).
AccessRecipe recipeOf(uint32_t insn);

// Decodes `insn` (ARM state, its condition already passed) as a load or
// store, with `r` the registers as the instruction sees them (r[15] is its
// address + 8) and `carry` the C flag (for an RRX offset). Nothing for an
// instruction that is not a load or store of memory through the core's
// registers (coprocessor transfers included).
std::optional<MemoryOp> decodeMemoryOp(uint32_t insn, const uint32_t (&r)[16], bool carry);

} // namespace sim

#endif
