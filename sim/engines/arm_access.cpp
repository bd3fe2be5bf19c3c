#include "sim/engines/arm_access.h"

namespace sim {

namespace {

uint32_t bits(uint32_t insn, unsigned high, unsigned low) {
    // The field must be narrower than 32 bits, or the mask's shift is undefined. For 15..12 the
    // mask is (1 << 4) - 1 = 0xF.
    return (insn >> low) & ((1u << (high - low + 1)) - 1);
}

bool bit(uint32_t insn, unsigned n) {
    return ((insn >> n) & 1u) != 0;
}

// The shifted register offset of a single data transfer (an immediate shift
// amount only: register-specified shifts do not exist in this class).
uint32_t shiftedOffset(uint32_t insn, const uint32_t (&r)[16], bool carry) {
    uint32_t rm = r[bits(insn, 3, 0)];
    uint32_t amount = bits(insn, 11, 7);
    switch (bits(insn, 6, 5)) {
    case 0: // LSL
        return rm << amount;
    case 1: // LSR, 0 meaning 32
        return amount == 0 ? 0 : rm >> amount;
    case 2: // ASR, 0 meaning 32
        // Shifting by 31 already fills the word with the sign bit, the same result as 32, which
        // C++ does not allow as a shift count.
        return static_cast<uint32_t>(static_cast<int32_t>(rm) >> (amount == 0 ? 31 : amount));
    default: // ROR, 0 meaning RRX
        if (amount == 0) {
            return (carry ? 0x80000000u : 0u) | (rm >> 1);
        }
        // The amount is 1 to 31 here, so the left shift by 32 - amount also stays in range.
        return (rm >> amount) | (rm << (32 - amount));
    }
}

// Address and base update of a single or halfword transfer.
void index(MemoryOp& op, uint32_t insn, const uint32_t (&r)[16], uint32_t offset) {
    bool pre = bit(insn, 24);
    bool up = bit(insn, 23);
    uint32_t base = r[op.base];
    // With base 0x1000 and offset 4 upwards, pre-indexing accesses 0x1004 and post-indexing
    // 0x1000, while newBase is 0x1004 in both. newBase is set even without writeback, so it counts
    // only when that flag is set. op.base must be filled in before the call.
    uint32_t moved = up ? base + offset : base - offset;
    op.address = pre ? moved : base;
    op.newBase = moved;
    op.postIndexed = !pre;
    op.writeback = !pre || bit(insn, 21);
}

std::optional<MemoryOp> singleTransfer(uint32_t insn, const uint32_t (&r)[16], bool carry) {
    if (bit(insn, 25) && bit(insn, 4)) {
        return std::nullopt; // the media / undefined space
    }
    MemoryOp op;
    op.load = bit(insn, 20);
    op.form = bit(insn, 22) ? AccessForm::Byte : AccessForm::Word;
    op.unit = op.form == AccessForm::Byte ? 1 : 4;
    op.base = bits(insn, 19, 16);
    op.target = bits(insn, 15, 12);
    // Bit 25 set means a register offset here, the reverse of its sense in data-processing
    // instructions.
    uint32_t offset = bit(insn, 25) ? shiftedOffset(insn, r, carry) : bits(insn, 11, 0);
    index(op, insn, r, offset);
    return op;
}

std::optional<MemoryOp> extraTransfer(uint32_t insn, const uint32_t (&r)[16]) {
    // The caller has ruled out 0. For loads 1, 2 and 3 are halfword, signed byte and signed
    // halfword; with L clear, 2 and 3 are ldrd and strd.
    uint32_t sh = bits(insn, 6, 5);
    MemoryOp op;
    op.load = bit(insn, 20);
    op.base = bits(insn, 19, 16);
    op.target = bits(insn, 15, 12);
    if (op.load) {
        op.form = sh == 1   ? AccessForm::Half
                  : sh == 2 ? AccessForm::SignedByte
                            : AccessForm::SignedHalf;
    } else if (sh == 1) {
        op.form = AccessForm::Half;
    } else {
        op.form = AccessForm::Double;
        op.load = sh == 2; // ldrd has L clear
    }
    op.unit = op.form == AccessForm::SignedByte ? 1 : op.form == AccessForm::Double ? 4 : 2;
    op.count = op.form == AccessForm::Double ? 2 : 1;
    // The immediate is split around the sh bits: upper nibble 1 and lower nibble 4 give 0x14.
    uint32_t offset =
        bit(insn, 22) ? (bits(insn, 11, 8) << 4) | bits(insn, 3, 0) : r[bits(insn, 3, 0)];
    index(op, insn, r, offset);
    return op;
}

std::optional<MemoryOp> multipleTransfer(uint32_t insn, const uint32_t (&r)[16]) {
    if (bit(insn, 22)) {
        return std::nullopt; // user-bank transfer or CPSR restore
    }
    MemoryOp op;
    op.form = AccessForm::Multiple;
    op.load = bit(insn, 20);
    op.base = bits(insn, 19, 16);
    op.list = static_cast<uint16_t>(bits(insn, 15, 0));
    op.count = static_cast<unsigned>(__builtin_popcount(op.list));
    if (op.count == 0) {
        return std::nullopt;
    }
    // The address is the lowest word of the block in all four modes, also when the base moves
    // down. With base 0x1000 and three registers the span is 12: upwards it starts at 0x1000
    // (post) or 0x1004 (pre), downwards at 0xFF8 (post) or 0xFF4 (pre), and newBase is 0x100C or
    // 0xFF4.
    uint32_t base = r[op.base];
    uint32_t span = 4 * op.count;
    bool pre = bit(insn, 24);
    bool up = bit(insn, 23);
    if (up) {
        op.address = pre ? base + 4 : base;
        op.newBase = base + span;
    } else {
        op.address = pre ? base - span : base - span + 4;
        op.newBase = base - span;
    }
    op.writeback = bit(insn, 21);
    return op;
}

// The classes of ARM word that may need strict mode's check, and whether
// the address may take a register offset (Rm, bits 3-0).
bool checkedClass(uint32_t insn, bool& registerOffset) {
    switch (bits(insn, 27, 25)) {
    case 2: // ldr / str, immediate offset (not ldrb / strb)
        registerOffset = false;
        return !bit(insn, 22);
    case 3: // ldr / str, register offset (bit 4 set: the media space)
        registerOffset = true;
        return !bit(insn, 22) && !bit(insn, 4);
    case 4: // ldm / stm
        registerOffset = false;
        return bits(insn, 15, 0) != 0;
    case 0: // halfword, signed and doubleword transfers, but ldrsb
        registerOffset = !bit(insn, 22);
        return bit(insn, 7) && bit(insn, 4) && bits(insn, 6, 5) != 0 &&
               !(bit(insn, 20) && bits(insn, 6, 5) == 2);
    default:
        return false;
    }
}

} // namespace

AccessRecipe recipeOf(uint32_t insn) {
    AccessRecipe r;
    r.word = insn;
    r.kind = AccessRecipe::Kind::None;
    bool registerOffset = false;
    uint32_t cond = bits(insn, 31, 28);
    if (cond == 0xF || !checkedClass(insn, registerOffset)) {
        return r;
    }
    bool multiple = bits(insn, 27, 25) == 4;
    // The S bit of ldm/stm (user bank, CPSR restore) moves no address.
    uint32_t plain = multiple ? insn & ~(1u << 22) : insn;
    const uint32_t zero[16] = {};
    auto op = decodeMemoryOp(plain, zero, false);
    if (!op || op->unit < 2) {
        return r;
    }
    r.cond = static_cast<uint8_t>(cond);
    // A Thumb bl/blx pair at a word boundary reads, as a word, like an ldm.
    r.flags = cond != 0xE || (insn & 0xF800u) == 0xF000u;
    r.base = static_cast<uint8_t>(bits(insn, 19, 16));
    r.index = static_cast<uint8_t>(bits(insn, 3, 0));
    r.unit = static_cast<uint8_t>(op->unit);
    r.count = static_cast<uint8_t>(op->count);
    r.load = op->load;
    r.doubleword = op->form == AccessForm::Double;
    bool shiftLeft = bits(insn, 27, 25) != 3 || bits(insn, 6, 5) == 0; // LSL, or no shift
    if (!registerOffset || !bit(insn, 24)) {
        // The base plus a constant (post-indexed: the base itself), which
        // the decoding of a zero base gives.
        r.kind = AccessRecipe::Kind::Immediate;
        r.offset = static_cast<int32_t>(op->address);
    } else if (shiftLeft && r.index != 15) {
        r.kind = AccessRecipe::Kind::Shifted;
        r.shift = static_cast<uint8_t>(bits(insn, 27, 25) == 3 ? bits(insn, 11, 7) : 0);
        r.subtract = !bit(insn, 23);
    } else {
        r.kind = AccessRecipe::Kind::Decode;
    }
    return r;
}

std::string MemoryOp::describe() const {
    const char* way = load ? "load" : "store";
    switch (form) {
    case AccessForm::Word:
        // Post-indexed is asked first, since such an access has writeback set as well.
        return std::string(postIndexed ? "post-indexed "
                           : writeback ? "writeback "
                                       : "") +
               "32-bit " + way;
    case AccessForm::Byte:
    case AccessForm::SignedByte:
        return std::string("8-bit ") + way;
    case AccessForm::Half:
    case AccessForm::SignedHalf:
        return std::string("16-bit ") + way;
    case AccessForm::Double:
        return load ? "ldrd" : "strd";
    case AccessForm::Multiple:
        return load ? "ldm" : "stm";
    case AccessForm::Swap:
        return swapByte ? "swpb" : "swp";
    }
    return way;
}

// r[15] is used as it stands, so for pc-relative accesses it must already hold the instruction's
// address plus 8.
std::optional<MemoryOp> decodeMemoryOp(uint32_t insn, const uint32_t (&r)[16], bool carry) {
    if (bits(insn, 31, 28) == 0xF) {
        return std::nullopt; // pld and the unconditional space
    }
    switch (bits(insn, 27, 25)) {
    case 2:
    case 3:
        return singleTransfer(insn, r, carry);
    case 4:
        return multipleTransfer(insn, r);
    case 0:
        // The mask leaves the condition, bit 22 and the three registers free: 0xE1001092 matches
        // as swp r1, r2, [r0]. Bits 6-5 are 0 in a swap, so the test below would not catch it.
        if ((insn & 0x0FB00FF0u) == 0x01000090u) { // swp / swpb
            MemoryOp op;
            op.form = AccessForm::Swap;
            op.load = true;
            op.swapByte = bit(insn, 22);
            op.unit = op.swapByte ? 1 : 4;
            op.base = bits(insn, 19, 16);
            op.target = bits(insn, 15, 12);
            op.source = bits(insn, 3, 0);
            op.address = r[op.base];
            op.newBase = op.address;
            return op;
        }
        // This class is shared with data processing, which never has bits 7 and 4 both set in its
        // register forms; 0 in bits 6-5 leaves the multiplies out.
        if (bit(insn, 7) && bit(insn, 4) && bits(insn, 6, 5) != 0) {
            return extraTransfer(insn, r);
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace sim
