#include "sim/device/errors.h"
#include "sim/device/clock_controller.h"

#include <algorithm>

namespace sim {

SilentErrors::SilentErrors(Model model, const ErrorModel& errors)
    : model_(model), errors_(errors), random_(errors.seed) {}

// A word at or above the threshold begins a new try; the try errs when it is
// one of the tries asked for (every one when none are named).
void SilentErrors::inForce(uint32_t word) {
    cpuMHz_ = frequenciesOf(model_, word).cpu;
    erring_ = false;
    if (errors_.fromMHz <= 0 || cpuMHz_ < errors_.fromMHz) {
        return;
    }
    ++tries_;
    erring_ = errors_.tries.empty() ||
              std::find(errors_.tries.begin(), errors_.tries.end(), tries_) != errors_.tries.end();
}

void SilentErrors::allocated(uint32_t address, uint32_t bytes) {
    if (address != 0) {
        blocks_[address] = bytes;
    }
}

void SilentErrors::released(uint32_t address) {
    blocks_.erase(address);
}

// SplitMix64, as the freeze model's generator: one seed, the same draws on
// every host.
uint64_t SilentErrors::draw() {
    uint64_t z = (random_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The chance is drawn only at actions under a word that errs: a run without
// errors draws nothing.
std::optional<BitFlip> SilentErrors::act() {
    if (!erring_ || blocks_.empty()) {
        return std::nullopt;
    }
    if (static_cast<int32_t>(draw() % 100) >= errors_.percent) {
        return std::nullopt;
    }
    // The largest block; of equal ones, the lowest.
    auto block = blocks_.begin();
    for (auto b = blocks_.begin(); b != blocks_.end(); ++b) {
        if (b->second > block->second) {
            block = b;
        }
    }
    uint64_t bit = draw() % (uint64_t(block->second) * 8);
    uint32_t offset = static_cast<uint32_t>(bit / 8);
    return BitFlip{block->first + offset,         offset,  block->second,
                   static_cast<int32_t>(bit % 8), cpuMHz_, tries_};
}

} // namespace sim
