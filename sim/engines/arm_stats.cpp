// What the run loop and its hooks tell one start's figures (start_figures.h)
// and the engine's counts: instructions, key reads, frames, the stack, the
// heap and the handheld's time.
#include "sim/engines/arm_run.h"

#include <algorithm>
#include <cstring>

namespace sim {

// Instructions up to and including the one executing now.
uint64_t ArmRun::instructionsSoFar() const {
    if (lastPc_ < blockAddress_) {
        return instructions_;
    }
    return std::min<uint64_t>(instructions_, beforeBlock_ + (lastPc_ - blockAddress_) / 4 + 1);
}

// The program's own heap: every live block but its image.
void ArmRun::noteHeap() {
    uint32_t total = device_.heapInUse();
    auto image = device_.allocations().find(load_);
    if (image != device_.allocations().end()) {
        total -= image->second;
    }
    figures_.heapInUse(total);
}

void ArmRun::publish() {
    reportInstructions();
    kept_.instructionsRun.store(kept_.instructionsBeforeStart + instructions_,
                                std::memory_order_relaxed);
    timeHandheld();
    figures_.publish(device_.boots(), load_, instructions_, runStateName(device_.runState()),
                     static_cast<uint32_t>(file_.size()));
}

// Brings the handheld's time up to date: the device's virtual time since
// the last time (the instructions it was told, the frame copies and the
// waits, sim/device/handheld_time.h). A renewed handheld starts its time
// afresh; the engine's goes on from there.
void ArmRun::timeHandheld() {
    ArmKept& e = kept_;
    uint64_t ticks = device_.virtualTime();
    if (ticks > e.timedTicks) {
        double seconds = static_cast<double>(ticks - e.timedTicks) / VIRTUAL_TICKS_A_SECOND;
        e.handheldSeconds.store(e.handheldSeconds.load(std::memory_order_relaxed) + seconds,
                                std::memory_order_relaxed);
    }
    e.timedTicks = ticks;
}

void ArmRun::scanStack() {
    if (uc_ != nullptr) {
        figures_.scanStack(memory_.peek(ProgramMemory::STACK_BASE, ARM_STACK_BUDGET));
    }
}

// The program read a key, drew a frame or wrote a file: it is not hung.
void ArmRun::progress() {
    lastProgress_ = instructionsSoFar();
}

void ArmRun::keyRead() {
    progress();
    figures_.keyRead(instructionsSoFar());
}

void ArmRun::frameDrawn() {
    progress();
    timeHandheld();
    figures_.frameDrawn(instructionsSoFar());
}

} // namespace sim
