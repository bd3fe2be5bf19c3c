// Silent errors: how a handheld pushed too far can go wrong without
// freezing. While a clock word whose CPU frequency is at or above the
// threshold is in force, bits of the SDRAM the program owns flip, at a
// seeded rate; nothing else tells the program.
//
// The rate's clock is the program's actions (service calls, register writes
// and waits for interrupt, Device::action), which both engines make in the
// same order: the ARM engine's instructions are not seen by the native one,
// and virtual time moves only in waits. So the same seed gives the same flips
// at the same points of the program on both engines: in the ARM engine, at
// the instruction that makes the call.
//
// Where flips land: in the largest heap block the program allocated through
// the allocation service (the search's self-check buffer, 1 MiB; with the
// check off, the frame buffer), at a bit drawn over the whole block. Blocks
// the loader made (zorpa.tns itself, under the ARM engine) are never hit, so
// the program's code runs the same on both engines.
#ifndef ZORPA_SIM_DEVICE_ERRORS_H
#define ZORPA_SIM_DEVICE_ERRORS_H

#include "sim/device/models.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace sim {

struct ErrorModel {
    int32_t fromMHz = 0;   // CPU MHz from which words err; 0: never
    int32_t percent = 100; // chance, in 100, that an action flips one bit
    uint64_t seed = 0;     // of the generator that draws chances and bits
    // The tries that err, counted from 1 over the run: a try is one going in
    // force of a word at or above the threshold. Empty: every try.
    std::vector<int32_t> tries;
};

// One bit flipped in the program's memory.
struct BitFlip {
    uint32_t address; // handheld address of the byte
    uint32_t offset;  // the byte's offset in its block: the same on both engines
    uint32_t block;   // the block's size in bytes
    int32_t bit;      // 0..7 within it
    int32_t cpuMHz;   // the CPU frequency of the word in force
    int32_t attempt;  // the try it belongs to
};

class SilentErrors {
  public:
    SilentErrors(Model model, const ErrorModel& errors);

    // A word went in force (an apply, or the power-on word after a reset).
    void inForce(uint32_t word);
    // The program's heap blocks, as the allocation service made and released
    // them; all gone at a new start.
    void allocated(uint32_t address, uint32_t bytes);
    void released(uint32_t address);
    void forgetBlocks() { blocks_.clear(); }

    // One action of the program: the bit to flip, if this action flips one.
    std::optional<BitFlip> act();

  private:
    uint64_t draw();

    Model model_;
    ErrorModel errors_;
    uint64_t random_;
    std::map<uint32_t, uint32_t> blocks_; // the program's heap blocks: address -> bytes
    int32_t tries_ = 0;                   // erring words put in force so far
    bool erring_ = false;                 // the word in force errs on this try
    int32_t cpuMHz_ = 0;                  // CPU frequency of the word in force
};

} // namespace sim

#endif
