// The ARM engine: runs the handheld program file (zorpa.tns) under Unicorn's
// ARM926 emulation on the device model, as the launcher would start it.
//
// The device owns the handheld's memory; the engine maps the same host bytes
// into the emulator, so the program and the device model see one memory.
// Register pages go to the device's read32/read16/write32/write16, `swi`
// services through its table of services. The engine is stricter than the handheld: an
// access outside the program's own memory, an ARMv6/v7 instruction, an
// unknown service, a stack beyond its budget, and anything but a plain
// 32-bit ldr/str on the LCD controller's registers each stop the boot with
// a fault report (docs/handheld.md, "ARM engine"). Strict mode also faults
// on an unaligned word or halfword access and an ldrd/strd off an 8-byte
// boundary; fast mode does not (Unicorn does not model alignment faults,
// and strict mode checks them in a hook on every instruction of the image).
#ifndef ZORPA_SIM_ENGINES_ARM_ENGINE_H
#define ZORPA_SIM_ENGINES_ARM_ENGINE_H

#include "sim/engines/arm_access.h"
#include "sim/engines/arm_counter_loop.h"
#include "sim/engines/engine.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorpa {
class ElfFile;
}

namespace sim {

struct ArmEmulator;

// The stack the engine gives the program: 8-aligned, in SDRAM below the
// heap. The OS task's stack size is not published; the program needs well
// under this budget (docs/handheld.md), and going below it is a fault.
const uint32_t ARM_STACK_TOP = 0x10200000u;
const uint32_t ARM_STACK_BUDGET = 8u << 10;
// The word the stack is filled with at the entry; the stack's peak is the
// lowest word that lost it (fast mode sees no stack access of its own).
const uint32_t ARM_STACK_PAINT = 0x57ACC0DEu;

// How closely the engine watches the program. Fast: Unicorn 2.1's virtual
// TLB checks ownership a page at a time, and only accesses to register pages
// and to pages the program owns in part come back to the engine. Strict: a
// hook on every instruction and every access, alignment included.
enum class ArmMode { Fast, Strict };

// A program that runs this many instructions without reading a key,
// drawing a frame or writing a file is hung, whatever services it calls
// (the device's own rule, HUNG_ACTIONS, counts those). The longest stretch zorpa
// runs without one is its busy wait after a change, about 14 million.
const uint64_t ARM_HUNG_INSTRUCTIONS = 200000000u;
// The instructions one script command may run (on the handheld, about a
// minute; under fast mode about half of that): a command that would run
// longer ends with the handheld hung, so that `press right 100000` stops
// in about the time the native engine takes.
const uint64_t ARM_COMMAND_BUDGET = 10000000000u;

// Figures gathered over every start of the program (--stats).
struct ArmStats {
    struct Start {
        int boot = 0;
        uint32_t loadAddress = 0;
        uint64_t instructions = 0;
        std::string end; // "returned", "frozen", "fault", "off", or "running"
    };
    std::vector<Start> starts;
    // ARM instructions of a main-loop pass: from the key read that begins
    // it to the frame it draws. A pass whose frame is followed by a clock
    // write before the next key read is a search pass.
    std::vector<uint64_t> interactivePasses;
    std::vector<uint64_t> searchPasses;
    // From the entry to the first clock register write, for starts that
    // write the clock before any main-loop pass (the power-on apply).
    std::vector<uint64_t> powerOnApply;
    uint32_t peakStackBytes = 0;
    uint32_t heapPeakBytes = 0;  // the program's own blocks, not its image
    uint32_t heapInUseBytes = 0; // the same, at the last service call
    uint32_t imageBytes = 0;
};

// What the engine keeps from one start to the next and each start brings up
// to date (arm_run.h): handed to the start, which touches nothing else of
// the engine's but its public settings.
struct ArmKept {
    // Instructions run since the last script command began.
    uint64_t commandInstructions = 0;
    // Instructions of every start before the current one, and of all of
    // them with the current one as far as it is published. Atomic: the
    // window reads the count from its own thread.
    uint64_t instructionsBeforeStart = 0;
    std::atomic<uint64_t> instructionsRun{0};
    // The handheld's time, read from the window's thread, and the device's
    // virtual time it covers.
    std::atomic<double> handheldSeconds{0};
    uint64_t timedTicks = 0;
    ArmStats stats;
    // The emulator kept from one start to the next (arm_emulator.cpp).
    std::unique_ptr<ArmEmulator> emulator;
    // Of instructionsRun, those charged for rounds the fast-forward skipped.
    uint64_t instructionsSkipped = 0;
    // The counter loops of the image (found at the first start with the
    // fast-forward on; loopsFound then) and, for each word of the image,
    // 1 + the index of the loop headed there, or 0.
    bool loopsFound = false;
    std::vector<uint8_t> loopsOf; // the file they were found in
    std::vector<CounterLoop> loops;
    std::vector<uint16_t> loopAt;
    // Strict mode: the recipe of each word of the image (arm_alignment.cpp),
    // made as the word first runs, kept from start to start.
    std::vector<AccessRecipe> recipes;

    ArmKept();
    ~ArmKept(); // where ArmEmulator is known
    ArmKept(const ArmKept&) = delete;
    ArmKept& operator=(const ArmKept&) = delete;
};

class ArmEngine : public Engine {
  public:
    // Runs `file` (a program file's bytes). `loadAddress`: where the loader
    // puts the file; by default a heap address that changes from start to
    // start.
    explicit ArmEngine(std::vector<uint8_t> file,
                       std::optional<uint32_t> loadAddress = std::nullopt,
                       ArmMode mode = ArmMode::Fast);
    // Reads the program file at `path`, and the ELF file next to it (same
    // name, ".elf") when its loaded bytes are the program file's: fault
    // reports then name the function. Throws InputError for a file that is
    // not a program file.
    static std::unique_ptr<ArmEngine> fromFile(const std::string& path,
                                               std::optional<uint32_t> loadAddress,
                                               ArmMode mode = ArmMode::Fast);
    ~ArmEngine() override;

    std::string name() const override { return "arm"; }
    std::vector<uint8_t> programFile() const override { return file_; }
    void runProgram(Device& device, const std::vector<uint8_t>& file,
                    const std::vector<std::string>& argv) override;
    void beginCommand() override { kept_.commandInstructions = 0; }
    std::optional<uint64_t> instructionsRun() const override {
        return kept_.instructionsRun.load(std::memory_order_relaxed);
    }
    std::optional<double> handheldSeconds() const override {
        return kept_.handheldSeconds.load(std::memory_order_relaxed);
    }

    ArmMode mode() const { return mode_; }
    // False when this build's Unicorn has no virtual TLB (2.0): fast mode
    // then watches the program as strict mode does, only without the
    // alignment checks.
    static bool fastModeAvailable();
    // The hung limit and the command budget, ARM_HUNG_INSTRUCTIONS and
    // ARM_COMMAND_BUDGET unless set (tests use smaller ones).
    void setLimits(uint64_t hung, uint64_t commandBudget) {
        hungLimit_ = hung;
        commandBudget_ = commandBudget;
    }
    uint64_t hungLimit() const { return hungLimit_; }
    uint64_t commandBudget() const { return commandBudget_; }
    // Where the loader must put the file (--load-address), if anywhere.
    std::optional<uint32_t> loadAddress() const { return loadAddress_; }
    // The starts run so far: the number of the one running.
    int starts() const { return starts_; }

    // Whether the busy wait is fast-forwarded (arm_fastforward.cpp): on
    // unless turned off. Every figure, frame and report is the same either
    // way; only the time a counter loop takes changes.
    void setFastForward(bool on) { fastForward_ = on; }
    bool fastForward() const { return fastForward_; }
    // Of instructionsRun(), those charged for rounds the fast-forward
    // skipped rather than ran; kept apart from the statistics, which are
    // the same either way.
    uint64_t instructionsSkipped() const { return kept_.instructionsSkipped; }

    // The function of the program's ELF file at `imageOffset` (an offset
    // into the image, linked at 0), or "" without one.
    std::string functionAt(uint32_t imageOffset) const;

    const ArmStats& stats() const { return kept_.stats; }
    std::string statsJson() const override;

  private:
    std::vector<uint8_t> file_;
    std::optional<uint32_t> loadAddress_;
    ArmMode mode_;
    int starts_ = 0;
    uint64_t hungLimit_ = ARM_HUNG_INSTRUCTIONS;
    uint64_t commandBudget_ = ARM_COMMAND_BUDGET;
    std::unique_ptr<zorpa::ElfFile> elf_; // the program's symbols, when known
    bool fastForward_ = true;
    ArmKept kept_; // what each start brings up to date (ArmRun)
};

} // namespace sim

#endif
