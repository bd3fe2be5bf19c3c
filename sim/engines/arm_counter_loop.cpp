// Finding counter loops in a program image (arm_counter_loop.h): each word
// is tried as a head, its round followed through the branches and then run
// once over symbols (the counter at the head, plus so much) to check the
// shape.
#include "sim/engines/arm_counter_loop.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace sim {

namespace {

const uint32_t COND_ALWAYS = 0xEu;
const uint32_t COND_LT = 0xBu; // taken while the value is below the limit
const uint32_t COND_GE = 0xAu; // taken once it is not
const unsigned PC = 15;

enum class Kind { Load, Store, AddOne, Compare, Branch, CondBranch };

// One instruction of a round, decoded.
struct Step {
    Kind kind = Kind::Branch;
    unsigned d = 0;         // the register written (load, add) or stored (store)
    unsigned n = 0;         // base, added or compared register
    unsigned m = 0;         // compare: the limit register
    bool immediate = false; // compare: against `value`
    int32_t value = 0;      // the load's or store's offset, the compare's limit
    uint32_t next = 0;      // image offset the round goes on at
};

uint32_t field(uint32_t w, unsigned high, unsigned low) {
    return (w >> low) & ((1u << (high - low + 1)) - 1);
}

// Decodes the word at image offset `at` as one of the round's instructions,
// with `next` the way the round goes on; false for anything else.
bool decodeStep(uint32_t w, uint32_t at, Step& s) {
    uint32_t cond = field(w, 31, 28);
    s.next = at + 4;
    if ((w & 0x0F000000u) == 0x0A000000u &&
        (cond == COND_ALWAYS || cond == COND_LT || cond == COND_GE)) { // b<cond> (not bl)
        auto words = static_cast<int32_t>(w << 8) >> 8;
        uint32_t target = at + 8 + static_cast<uint32_t>(words) * 4u;
        s.kind = cond == COND_ALWAYS ? Kind::Branch : Kind::CondBranch;
        s.next = cond == COND_GE ? at + 4 : target;
        return true;
    }
    if (cond != COND_ALWAYS) {
        return false;
    }
    s.n = field(w, 19, 16);
    s.d = field(w, 15, 12);
    if ((w & 0x0F600000u) == 0x05000000u) { // ldr/str rT, [rB, #+-imm12]
        s.kind = (w & 0x00100000u) != 0 ? Kind::Load : Kind::Store;
        auto imm = static_cast<int32_t>(field(w, 11, 0));
        s.value = (w & 0x00800000u) != 0 ? imm : -imm;
        return true;
    }
    if ((w & 0x0FF00FFFu) == 0x02800001u) { // add rD, rS, #1
        s.kind = Kind::AddOne;
        return true;
    }
    if ((w & 0x0FF0FFF0u) == 0x01500000u) { // cmp rX, rL
        s.kind = Kind::Compare;
        s.m = field(w, 3, 0);
        return true;
    }
    if ((w & 0x0FF0F000u) == 0x03500000u) { // cmp rX, #imm
        s.kind = Kind::Compare;
        s.immediate = true;
        uint32_t imm = field(w, 7, 0);
        uint32_t rotate = 2 * field(w, 11, 8);
        s.value =
            static_cast<int32_t>(rotate == 0 ? imm : (imm >> rotate) | (imm << (32 - rotate)));
        return true;
    }
    return false;
}

uint32_t wordAt(const uint8_t* image, uint32_t at) {
    uint32_t w;
    std::memcpy(&w, image + at, 4);
    return w;
}

// The round from `head`, followed through its branches back to the head.
bool followRound(const uint8_t* image, uint32_t bytes, uint32_t head, CounterLoop& loop,
                 std::vector<Step>& steps) {
    uint32_t at = head;
    do {
        if (steps.size() == COUNTER_LOOP_MOST || at % 4 != 0 || at > bytes - 4) {
            return false;
        }
        Step s;
        uint32_t w = wordAt(image, at);
        if (!decodeStep(w, at, s)) {
            return false;
        }
        loop.offsets.push_back(at);
        loop.words.push_back(w);
        steps.push_back(s);
        at = s.next;
    } while (at != head);
    return true;
}

// The round run once over symbols: every register it writes holds the
// counter at the head plus so much. False unless it has the shape.
bool checkRound(const std::vector<Step>& steps, CounterLoop& loop) {
    uint32_t written = 0; // registers the round writes
    for (const Step& s : steps) {
        if (s.kind == Kind::Load || s.kind == Kind::AddOne) {
            written |= 1u << s.d;
        }
    }
    bool known[16] = {};
    int32_t plus[16] = {};
    int32_t memory = 0; // the counter word, counter at the head plus this
    bool addressed = false, compared = false, branched = false;
    auto invariant = [&](unsigned r) { return r != PC && (written & (1u << r)) == 0; };
    auto counterValue = [&](unsigned r) { return r != PC && known[r]; };
    for (const Step& s : steps) {
        switch (s.kind) {
        case Kind::Load:
        case Kind::Store:
            if (!invariant(s.n) || s.d == PC || s.d == s.n ||
                (addressed && (s.n != loop.base || s.value != loop.offset))) {
                return false;
            }
            addressed = true;
            loop.base = s.n;
            loop.offset = s.value;
            if (s.kind == Kind::Load) {
                known[s.d] = true;
                plus[s.d] = memory;
            } else if (counterValue(s.d)) {
                memory = plus[s.d];
            } else {
                return false;
            }
            break;
        case Kind::AddOne:
            if (!counterValue(s.n) || s.d == PC) {
                return false;
            }
            known[s.d] = true;
            plus[s.d] = plus[s.n] + 1;
            break;
        case Kind::Compare:
            if (compared || !counterValue(s.n) || (!s.immediate && !invariant(s.m))) {
                return false;
            }
            compared = true;
            loop.limitInRegister = !s.immediate;
            loop.limitRegister = s.m;
            loop.limitValue = s.value;
            loop.comparedPlus = plus[s.n];
            break;
        case Kind::CondBranch:
            if (!compared || branched) {
                return false;
            }
            branched = true;
            break;
        case Kind::Branch:
            break;
        }
        for (int r = 0; r < 16; ++r) {
            loop.highestPlus = std::max(loop.highestPlus, known[r] ? plus[r] : 0);
        }
    }
    return branched && memory == 1;
}

} // namespace

int64_t CounterLoop::fullRounds(int32_t counter, int32_t limit) const {
    const int64_t most = std::numeric_limits<int32_t>::max();
    int64_t rounds = std::max<int64_t>(0, int64_t{limit} - comparedPlus - counter);
    if (int64_t{counter} + comparedPlus > most ||
        (rounds > 0 && int64_t{counter} + (rounds - 1) + highestPlus > most)) {
        return -1;
    }
    return rounds;
}

std::vector<CounterLoop> findCounterLoops(const uint8_t* image, uint32_t bytes) {
    std::vector<CounterLoop> loops;
    for (uint32_t head = 0; bytes >= 4 && head <= bytes - 4; head += 4) {
        CounterLoop loop;
        loop.head = head;
        std::vector<Step> steps;
        if (followRound(image, bytes, head, loop, steps) && checkRound(steps, loop)) {
            loops.push_back(std::move(loop));
        }
    }
    return loops;
}

} // namespace sim
