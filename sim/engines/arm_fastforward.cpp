// The busy wait fast-forwarded. A counter loop of the image
// (arm_counter_loop.h) runs its rounds one after the other, each moving only
// the counter word on by one: at the head of a round nothing else carries
// over. So when the block hook meets the head, the engine may move the
// counter on by k rounds and charge k rounds of instructions, and the state
// is the one k rounds of running would have left, but for registers and
// flags the next round writes before it reads them.
//
// Before each skip the engine checks, from the state as it is:
//   - the round before ran in full: the head was met last exactly one round
//     of instructions ago, with the counter one lower (so the counter's
//     load and store went through the engine's checks and were allowed);
//   - the loop's words in memory are those it was found with, in ARM state;
//   - the counter is an aligned word of the program's plain memory (its
//     image, the stack, a heap block, the launcher's data; not the frame,
//     not a register page, not the loop's own code);
//   - the skip stops short of the next look at the hung and budget limits
//     by at least a round, so every look sees the state of a round that ran
//     as the program's, as it would without the skip.
// Nothing in a round reaches the device: its time and events do not move
// with instructions. Where any of this does not hold, the loop just runs.
#include "sim/engines/arm_run.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace sim {

// The engine's loops of its file, found once; the start's table points at
// them, or at no loop when the fast-forward is off.
void ArmRun::findLoops() {
    ArmKept& e = kept_;
    uint32_t words = (codeBytes_ + 3) / 4;
    if (e.loopAt.size() != words || e.loopsFound != engine_.fastForward() || e.loopsOf != placed_) {
        e.loops.clear();
        e.loopAt.assign(words, 0);
        if (engine_.fastForward()) {
            e.loops = findCounterLoops(placed_.data() + codeOffset_, codeBytes_);
            // The table holds 16-bit indices: loops beyond them just run.
            e.loops.resize(std::min<size_t>(e.loops.size(), UINT16_MAX));
            for (size_t i = 0; i < e.loops.size(); ++i) {
                e.loopAt[e.loops[i].head / 4] = static_cast<uint16_t>(i + 1);
            }
        }
        e.loopsFound = engine_.fastForward();
        e.loopsOf = placed_;
    }
    loopAt_ = e.loopAt.data();
    loopHeadSeen_ = 0;
}

// The loop's words as found, in ARM state, and its counter at `counter` in
// the program's plain memory, apart from the loop's code.
bool ArmRun::counterLoopIntact(const CounterLoop& loop, uint32_t counter) {
    uint32_t cpsr = 0;
    uc_reg_read(uc_, UC_ARM_REG_CPSR, &cpsr);
    if ((cpsr & CPSR_THUMB) != 0 || counter % 4 != 0 || ProgramMemory::inRegisterPage(counter) ||
        device_.inFrame(counter, 4)) {
        return false;
    }
    for (size_t i = 0; i < loop.offsets.size(); ++i) {
        uint32_t at = codeStart_ + loop.offsets[i];
        if (memory_.wordAt(at) != loop.words[i] || (counter + 4 > at && counter < at + 4)) {
            return false;
        }
    }
    Area area;
    return memory_.findArea(counter, 4, area) && memory_.peek(counter, 4) != nullptr;
}

// At the block hook of a loop's head at `address`: skips what rounds may be
// skipped (see above).
void ArmRun::fastForward(uint32_t address) {
    const CounterLoop& loop = kept_.loops[loopAt_[(address - codeStart_) / 4] - 1];
    uint32_t counter = coreRegister(loop.base) + static_cast<uint32_t>(loop.offset);
    int32_t value = 0;
    if (const uint8_t* p = memory_.peek(counter & ~3u, 4)) {
        std::memcpy(&value, p, 4);
    }
    uint64_t round = loop.round();
    bool ranOne = loopHeadSeen_ == address && instructions_ - loopSeenAt_ == round &&
                  int64_t{value} == loopCounterSeen_ + 1;
    loopHeadSeen_ = address;
    loopSeenAt_ = instructions_;
    loopCounterSeen_ = value;
    if (!ranOne || !counterLoopIntact(loop, counter)) {
        return;
    }
    auto limit = loop.limitInRegister ? static_cast<int32_t>(coreRegister(loop.limitRegister))
                                      : loop.limitValue;
    int64_t rounds = loop.fullRounds(value, limit);
    uint64_t room = checkAt_ > instructions_ ? (checkAt_ - instructions_) / round : 0;
    if (rounds <= 0 || room < 2) {
        return;
    }
    uint64_t skip = std::min<uint64_t>(static_cast<uint64_t>(rounds), room - 1);
    auto moved = static_cast<int32_t>(value + static_cast<int64_t>(skip));
    std::memcpy(device_.hostPointer(counter, 4), &moved, 4);
    instructions_ += skip * round;
    beforeBlock_ += skip * round;
    kept_.instructionsSkipped += skip * round;
    loopSeenAt_ = instructions_;
    loopCounterSeen_ = moved;
}

} // namespace sim
