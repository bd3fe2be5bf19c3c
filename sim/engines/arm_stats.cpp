// One start's figures under the ARM engine: instruction counts, the
// main-loop passes (from the device's frames and clock writes and the key
// reads the engine sees), the stack's peak and the heap.
#include "sim/engines/arm_run.h"
#include "sim/device/handheld_time.h"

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
    engine_.stats_.heapInUseBytes = total;
    engine_.stats_.heapPeakBytes = std::max(engine_.stats_.heapPeakBytes, total);
}

void ArmRun::publish() {
    reportInstructions();
    ArmStats& s = engine_.stats_;
    ArmStats::Start& start = s.starts[startIndex_];
    start.boot = device_.boots();
    start.loadAddress = load_;
    start.instructions = instructions_;
    engine_.instructionsRun_.store(engine_.instructionsBeforeStart_ + instructions_,
                                   std::memory_order_relaxed);
    timeHandheld();
    start.end = runStateName(device_.runState());
    s.imageBytes = static_cast<uint32_t>(file_.size());
    s.peakStackBytes = std::max(s.peakStackBytes, ARM_STACK_TOP - lowestStack_);
}

// Brings the handheld's time up to date: the device's virtual time since
// the last time (the instructions it was told, the frame copies and the
// waits, sim/device/handheld_time.h). A renewed handheld starts its time
// afresh; the engine's goes on from there.
void ArmRun::timeHandheld() {
    ArmEngine& e = engine_;
    uint64_t ticks = device_.virtualTime();
    if (ticks > e.timedTicks_) {
        double seconds = static_cast<double>(ticks - e.timedTicks_) / VIRTUAL_TICKS_A_SECOND;
        e.handheldSeconds_.store(e.handheldSeconds_.load(std::memory_order_relaxed) + seconds,
                                 std::memory_order_relaxed);
    }
    e.timedTicks_ = ticks;
}

// The virtual TLB shows no stack access but those the engine carries out
// (and, in strict mode, those the alignment checks see): the lowest word
// that lost the paint of the entry gives the peak.
void ArmRun::scanStack() {
    if (uc_ == nullptr) {
        return;
    }
    const uint8_t* stack = peek(stackBase_, ARM_STACK_BUDGET);
    for (uint32_t at = 0; stackBase_ + at < lowestStack_; at += 4) {
        uint32_t w;
        std::memcpy(&w, stack + at, 4);
        if (w != ARM_STACK_PAINT) {
            lowestStack_ = stackBase_ + at;
            break;
        }
    }
    engine_.stats_.peakStackBytes =
        std::max(engine_.stats_.peakStackBytes, ARM_STACK_TOP - lowestStack_);
}

// The program read a key, drew a frame or wrote a file: it is not hung.
void ArmRun::progress() {
    lastProgress_ = instructionsSoFar();
}

// A key read begins the next main-loop pass; the frame before it, if no
// clock write came first, ended an interactive pass.
void ArmRun::keyRead() {
    progress();
    lastKeyRead_ = instructionsSoFar();
    if (pendingPass_) {
        engine_.stats_.interactivePasses.push_back(*pendingPass_);
        pendingPass_.reset();
    }
}

// A frame ends the pass begun by the last key read.
void ArmRun::frameDrawn() {
    progress();
    timeHandheld();
    frameSeen_ = true;
    if (pendingPass_) {
        engine_.stats_.interactivePasses.push_back(*pendingPass_);
    }
    pendingPass_.reset();
    if (lastKeyRead_) {
        pendingPass_ = instructionsSoFar() - *lastKeyRead_;
        lastKeyRead_.reset();
    }
}

// A clock write right after a frame: that pass was a step of the search.
void ArmRun::clockWritten() {
    if (pendingPass_) {
        engine_.stats_.searchPasses.push_back(*pendingPass_);
        pendingPass_.reset();
    }
}

} // namespace sim
