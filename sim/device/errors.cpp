#include "sim/device/errors.h"
#include "sim/device/clock_controller.h"
#include "sim/shared/text.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

const char* const KIND_NAMES[] = {"buffer", "memory", "carry", "weak-cell"};

} // namespace

std::string errorKindName(ErrorKind kind) {
    return KIND_NAMES[static_cast<int>(kind)];
}

std::optional<ErrorKind> errorKindNamed(const std::string& name) {
    for (int k = 0; k < 4; ++k) {
        if (name == KIND_NAMES[k]) {
            return static_cast<ErrorKind>(k);
        }
    }
    return std::nullopt;
}

std::string triesText(const std::vector<int32_t>& tries) {
    std::string text;
    for (int32_t t : tries) {
        text += (text.empty() ? "" : ",") + std::to_string(t);
    }
    return text;
}

std::string readTries(const std::string& text, std::vector<int32_t>& tries) {
    tries.clear();
    for (size_t at = 0;;) {
        size_t comma = std::min(text.find(',', at), text.size());
        uint64_t t = 0;
        std::string problem = readNumber(text.substr(at, comma - at), 1, ERROR_TRIES_MAX, t);
        if (!problem.empty()) {
            return problem;
        }
        tries.push_back(static_cast<int32_t>(t));
        if (comma == text.size()) {
            return "";
        }
        at = comma + 1;
    }
}

// Charge leaks from the neighbours into the weak cell when both hold the
// other value.
bool weakCellMisreads(uint32_t before, uint32_t cell, uint32_t after, int bit) {
    uint32_t mask = 1u << bit;
    return (before & mask) == (after & mask) && (before & mask) != (cell & mask);
}

SilentErrors::SilentErrors(Model model, const ErrorModel& errors)
    : model_(model), errors_(errors), random_(errors.seed) {}

// A word at or above the threshold begins a new try; the try errs when it is
// one of the tries asked for (every one when none are named). Under a mean,
// an erring try draws the gap to its first error.
void SilentErrors::inForce(uint32_t word) {
    cpuMHz_ = frequenciesOf(model_, word).cpu;
    erring_ = false;
    if (errors_.fromMHz <= 0 || cpuMHz_ < errors_.fromMHz) {
        return;
    }
    ++tries_;
    erring_ = errors_.tries.empty() ||
              std::find(errors_.tries.begin(), errors_.tries.end(), tries_) != errors_.tries.end();
    if (erring_ && errors_.every > 0) {
        untilNext_ = gap();
    }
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

// A geometric gap of mean `every`, at least 1: the clock's units until the
// next error, each of them erring alike.
uint64_t SilentErrors::gap() {
    double u = (static_cast<double>(draw() >> 11) + 1.0) / 9007199254740992.0; // (0, 1]
    double g = std::ceil(-std::log(u) * static_cast<double>(errors_.every));
    return g < 1 ? 1 : g > 1e18 ? uint64_t(1e18) : static_cast<uint64_t>(g);
}

// The chance is drawn only at actions under a word that errs, and only with
// a block to err in (the buffer's and the memory's flips, the weak cell) or
// an instruction to err (carry): a run without errors draws nothing.
bool SilentErrors::chance() {
    if (!erring_ || errors_.every > 0 || (blocks_.empty() && errors_.kind != ErrorKind::Carry)) {
        return false;
    }
    return static_cast<int32_t>(draw() % 100) < errors_.percent;
}

uint64_t SilentErrors::due(uint64_t units) {
    if (!erring_ || errors_.every == 0) {
        return 0;
    }
    uint64_t errors = 0;
    while (units >= untilNext_) {
        units -= untilNext_;
        ++errors;
        untilNext_ = gap();
    }
    untilNext_ -= units;
    return errors;
}

uint64_t SilentErrors::untilNext() const {
    return erring_ && errors_.every > 0 ? untilNext_ : UINT64_MAX;
}

BitFlip SilentErrors::made(uint32_t address, uint32_t offset, uint32_t block, int bit) const {
    return BitFlip{address, offset, block, bit, cpuMHz_, tries_, errors_.kind, 0};
}

std::optional<BitFlip> SilentErrors::flip(const std::map<uint32_t, uint32_t>& memory) {
    if (errors_.kind == ErrorKind::Memory) {
        uint64_t total = 0;
        for (const auto& b : memory) {
            total += b.second;
        }
        if (total == 0) {
            return std::nullopt;
        }
        uint64_t bit = draw() % (total * 8);
        for (const auto& b : memory) {
            if (bit < uint64_t(b.second) * 8) {
                auto offset = static_cast<uint32_t>(bit / 8);
                return made(b.first + offset, offset, b.second, static_cast<int>(bit % 8));
            }
            bit -= uint64_t(b.second) * 8;
        }
    }
    if (blocks_.empty()) {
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
    auto offset = static_cast<uint32_t>(bit / 8);
    return made(block->first + offset, offset, block->second, static_cast<int>(bit % 8));
}

// A word of the largest block with a word on either side, and a bit of it.
std::optional<BitFlip> SilentErrors::weakCell() {
    if (!weak_) {
        auto block = blocks_.begin();
        for (auto b = blocks_.begin(); b != blocks_.end(); ++b) {
            if (b->second > block->second) {
                block = b;
            }
        }
        if (block == blocks_.end() || block->second < 12) {
            return std::nullopt;
        }
        uint32_t words = block->second / 4 - 2;
        uint32_t offset = 4 + static_cast<uint32_t>(draw() % words) * 4;
        int bit = static_cast<int>(draw() % 32);
        weak_ = made(block->first + offset + bit / 8, offset + bit / 8, block->second, bit % 8);
    }
    BitFlip cell = *weak_;
    cell.cpuMHz = cpuMHz_;
    cell.attempt = tries_;
    return cell;
}

BitFlip SilentErrors::carry(uint32_t pc, uint32_t offset, uint32_t imageBytes, int reg,
                            uint32_t wrong) const {
    BitFlip f = made(pc, offset, imageBytes, reg);
    f.wrong = wrong;
    return f;
}

} // namespace sim
