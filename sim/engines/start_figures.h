// One start's figures under the ARM engine, apart from the run loop and its
// hooks, which tell them what happened and at which instruction count: the
// main-loop passes (from the key reads, the frames and the clock writes),
// the power-on apply, the stack's peak and the program's heap, kept in the
// engine's statistics (ArmStats, arm_engine.h).
#ifndef ZORPA_SIM_ENGINES_START_FIGURES_H
#define ZORPA_SIM_ENGINES_START_FIGURES_H

#include "sim/engines/arm_engine.h"

#include <cstdint>
#include <optional>
#include <string>

namespace sim {

class StartFigures {
  public:
    // A start of its own in `stats`, "running" until published otherwise.
    explicit StartFigures(ArmStats& stats);

    // A key read at instruction count `at` begins the next main-loop pass;
    // the frame before it, if no clock write came first, ended an
    // interactive pass.
    void keyRead(uint64_t at);
    // A frame drawn at `at` ends the pass begun by the last key read.
    void frameDrawn(uint64_t at);
    // The device put a clock word in force right after a frame: that pass
    // was a step of the search.
    void clockWritten();
    // The program wrote a clock register at `at`: the first such write of
    // a start that has drawn no frame yet is its power-on apply.
    void clockRegisterWritten(uint64_t at);

    // The program reached `address` of the stack.
    void stackReached(uint32_t address) {
        lowestStack_ = address < lowestStack_ ? address : lowestStack_;
    }
    // The lowest word of the stack (`stack`: its ARM_STACK_BUDGET bytes on
    // the host) that lost the paint of the entry, as reached.
    void scanStack(const uint8_t* stack);
    // The program's own heap blocks hold `bytes` now.
    void heapInUse(uint32_t bytes);
    // This start's entry brought up to date: its boot, where it was loaded,
    // its instructions so far and how it stands (runStateName); the image's
    // size and the stack's peak.
    void publish(int boot, uint32_t loadAddress, uint64_t instructions, const std::string& end,
                 uint32_t imageBytes);

  private:
    ArmStats& stats_;
    size_t index_;                         // this start's entry in stats_.starts
    uint32_t lowestStack_ = ARM_STACK_TOP; // the lowest stack address reached
    std::optional<uint64_t> lastKeyRead_;  // since the last frame
    std::optional<uint64_t> pendingPass_;  // drawn, not yet known which kind
    bool frameSeen_ = false;               // a frame drawn this start
    bool clockRegisterWritten_ = false;    // the clock registers written this start
};

} // namespace sim

#endif
