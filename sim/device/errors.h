// Silent errors: how a handheld pushed too far can go wrong without
// freezing. While a clock word whose CPU frequency is at or above the
// threshold is in force, the handheld errs in one of four kinds, at a seeded
// rate; nothing else tells the program.
//
// Kinds (ErrorKind):
//   - buffer: a bit flips in the largest heap block the program allocated
//     through the allocation service (the search's self-check buffer, 1 MiB;
//     with the check off, the frame buffer), drawn over the whole block;
//   - memory: a bit flips anywhere in the program's memory, drawn over every
//     live heap block by size: under the ARM engine the loader's block,
//     zorpa.tns itself with its code and constants, included. The native
//     engine runs the program's code from the host's memory, which the
//     device cannot reach: there the kind is refused;
//   - carry: the next add or subtract with carry (ADC, SBC, RSC) the program
//     runs writes a result one too high. Only the ARM engine runs the
//     program's instructions: the native engine refuses the kind;
//   - weak cell: one bit of SDRAM, at a fixed address drawn from the seed in
//     the largest heap block when the first error comes, that takes the
//     value of its neighbours (the same bit of the words before and after)
//     when both hold the other value. It errs only under that pattern: a
//     fill that is the same at every word never shows it.
//
// The rate's clock. With a chance (`percent`), at each action of the
// program (service calls, register writes and waits for interrupt,
// Device::action), which both engines make in the same order, so the same
// seed errs at the same points of the program on both. With a mean
// (`every`), the gaps between errors are drawn from a geometric law of that
// mean in the clock's units: instructions under the ARM engine (which
// counts them), actions under the native engine (which runs none).
#ifndef ZORPA_SIM_DEVICE_ERRORS_H
#define ZORPA_SIM_DEVICE_ERRORS_H

#include "sim/device/models.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

enum class ErrorKind { Buffer, Memory, Carry, WeakCell };

// "buffer", "memory", "carry", "weak-cell": the names --error-kind takes.
std::string errorKindName(ErrorKind kind);
std::optional<ErrorKind> errorKindNamed(const std::string& name);
// The most --error-every takes (about 40 s of the handheld's instructions).
const uint32_t ERROR_EVERY_MAX = 0xFFFFFFFFu;
// The highest try number --error-tries takes.
const int32_t ERROR_TRIES_MAX = 1000000;
// Tries as one word, the way the command line and a saved state spell them:
// their numbers separated by commas ("1,3").
std::string triesText(const std::vector<int32_t>& tries);
// The tries of a word triesText writes: try numbers from 1 to
// ERROR_TRIES_MAX (readNumber, sim/shared/text.h), separated by commas, at
// least one. Returns what is wrong with the first one that is not (empty
// when none is); the tries in `tries`.
std::string readTries(const std::string& text, std::vector<int32_t>& tries);

struct ErrorModel {
    int32_t fromMHz = 0;   // CPU MHz from which words err; 0: never
    int32_t percent = 100; // chance, in 100, that an action errs (when `every` is 0)
    uint64_t seed = 0;     // of the generator that draws chances, gaps and bits
    // The tries that err, counted from 1 over the run: a try is one going in
    // force of a word at or above the threshold. Empty: every try.
    std::vector<int32_t> tries;
    ErrorKind kind = ErrorKind::Buffer;
    uint64_t every = 0; // mean gap between errors in the clock's units; 0: `percent` an action
};

// One silent error made. For the flips and the weak cell, the bit of the
// byte at `address`; for a carry error, the instruction at `address`.
struct BitFlip {
    uint32_t address; // handheld address of the byte (carry: of the instruction)
    uint32_t offset;  // its offset in its block: the same on both engines
    uint32_t block;   // the block's size in bytes
    int32_t bit;      // 0..7 within the byte (carry: the register written)
    int32_t cpuMHz;   // the CPU frequency of the word in force
    int32_t attempt;  // the try it belongs to
    ErrorKind kind = ErrorKind::Buffer;
    uint32_t wrong = 0; // carry: the result written, one above the right one
};

// True when the weak cell, bit `bit` of `cell`, misreads: the same bit of
// the words before and after it both hold the other value.
bool weakCellMisreads(uint32_t before, uint32_t cell, uint32_t after, int bit);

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

    // One action of the program under a chance: true when it errs.
    bool chance();
    // `units` of the clock ran under a mean: the errors that fall in them.
    uint64_t due(uint64_t units);
    // Units of the clock before the next error; UINT64_MAX when the word in
    // force does not err or the rate is a chance.
    uint64_t untilNext() const;
    bool erring() const { return erring_; }

    // The bit a flip turns over: in the largest block (buffer), or over
    // `memory`, every live block of the program (memory). None without one.
    std::optional<BitFlip> flip(const std::map<uint32_t, uint32_t>& memory);
    // The weak cell (its address is the byte that holds it), chosen at the
    // first call that finds a heap block; none before.
    std::optional<BitFlip> weakCell();
    // A carry error at `pc`, an offset into the image of `imageBytes`.
    BitFlip carry(uint32_t pc, uint32_t offset, uint32_t imageBytes, int reg, uint32_t wrong) const;

  private:
    uint64_t draw();
    uint64_t gap();
    BitFlip made(uint32_t address, uint32_t offset, uint32_t block, int bit) const;

    Model model_;
    ErrorModel errors_;
    uint64_t random_;
    std::map<uint32_t, uint32_t> blocks_; // the program's heap blocks: address -> bytes
    int32_t tries_ = 0;                   // erring words put in force so far
    bool erring_ = false;                 // the word in force errs on this try
    int32_t cpuMHz_ = 0;                  // CPU frequency of the word in force
    uint64_t untilNext_ = 0;              // under a mean: units left before the next error
    std::optional<BitFlip> weak_;         // the weak cell, once chosen
};

} // namespace sim

#endif
