// The self-check's processor kernel on the host: mixRound itself
// (platform/mix.h), which the handheld's assembly follows step for step.
#include "platform/host/host.h"
#include "platform/mix.h"
#include "platform/platform.h"

// The handheld's instructions for a round of its kernel (kernel.S, counted
// in docs/benchmarks.md, the self-check's time): an ldm and an stm of eight
// registers, the multiplies, loads, adds and the branch. The round's time on
// the handheld passes on the device as the host runs it.
const uint64_t KERNEL_INSTRUCTIONS_A_ROUND = 40;

extern "C" void mixWords(uint32_t* block, int32_t rounds) {
    for (int32_t r = 0; r < rounds; ++r) {
        mixRound(block);
    }
    if (rounds > 0) {
        hostWorkDone(static_cast<uint64_t>(rounds) * KERNEL_INSTRUCTIONS_A_ROUND);
    }
}
