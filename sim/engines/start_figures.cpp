// One start's figures under the ARM engine: the passes told apart, the
// stack's peak and the heap.
#include "sim/engines/start_figures.h"
#include "sim/engines/program_memory.h"

#include <algorithm>
#include <cstring>

namespace sim {

StartFigures::StartFigures(ArmStats& stats) : stats_(stats), index_(stats.starts.size()) {
    stats_.starts.emplace_back();
}

void StartFigures::keyRead(uint64_t at) {
    lastKeyRead_ = at;
    if (pendingPass_) {
        stats_.interactivePasses.push_back(*pendingPass_);
        pendingPass_.reset();
    }
}

void StartFigures::frameDrawn(uint64_t at) {
    frameSeen_ = true;
    if (pendingPass_) {
        stats_.interactivePasses.push_back(*pendingPass_);
    }
    pendingPass_.reset();
    if (lastKeyRead_) {
        pendingPass_ = at - *lastKeyRead_;
        lastKeyRead_.reset();
    }
}

void StartFigures::clockWritten() {
    if (pendingPass_) {
        stats_.searchPasses.push_back(*pendingPass_);
        pendingPass_.reset();
    }
}

void StartFigures::clockRegisterWritten(uint64_t at) {
    if (clockRegisterWritten_) {
        return;
    }
    clockRegisterWritten_ = true;
    if (!frameSeen_) {
        stats_.powerOnApply.push_back(at);
    }
}

// The virtual TLB shows no stack access but those the engine carries out
// (and, in strict mode, those the alignment checks see): the paint of the
// entry tells where the program went.
void StartFigures::scanStack(const uint8_t* stack) {
    const uint32_t base = ProgramMemory::STACK_BASE;
    for (uint32_t at = 0; base + at < lowestStack_; at += 4) {
        uint32_t w;
        std::memcpy(&w, stack + at, 4);
        if (w != ARM_STACK_PAINT) {
            lowestStack_ = base + at;
            break;
        }
    }
    stats_.peakStackBytes = std::max(stats_.peakStackBytes, ARM_STACK_TOP - lowestStack_);
}

void StartFigures::heapInUse(uint32_t bytes) {
    stats_.heapInUseBytes = bytes;
    stats_.heapPeakBytes = std::max(stats_.heapPeakBytes, bytes);
}

void StartFigures::publish(int boot, uint32_t loadAddress, uint64_t instructions,
                           const std::string& end, uint32_t imageBytes) {
    ArmStats::Start& start = stats_.starts[index_];
    start.boot = boot;
    start.loadAddress = loadAddress;
    start.instructions = instructions;
    start.end = end;
    stats_.imageBytes = imageBytes;
    stats_.peakStackBytes = std::max(stats_.peakStackBytes, ARM_STACK_TOP - lowestStack_);
}

} // namespace sim
