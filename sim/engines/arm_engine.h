// The ARM engine: runs the handheld program file (zorpa.tns) under Unicorn's
// ARM926 emulation on the device model, as the launcher would start it.
//
// The device owns the handheld's memory; the engine maps the same host bytes
// into the emulator, so the program and the device model see one memory.
// Register pages go to the device's read32/read16/write32/write16, `swi`
// services to its Bus methods. The engine is stricter than the handheld: an
// access outside the program's own memory, an unaligned word or halfword
// access, an ldrd/strd off an 8-byte boundary, an ARMv6/v7 instruction, an
// unknown service and a stack beyond its budget each stop the boot with a
// fault report (docs/handheld.md, "ARM engine").
#ifndef ZORPA_SIM_ARM_ENGINE_H
#define ZORPA_SIM_ARM_ENGINE_H

#include "sim/engines/session.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The stack the engine gives the program: 8-aligned, in SDRAM below the
// heap. The OS task's stack size is not published; the program needs well
// under this budget (docs/handheld.md), and going below it is a fault.
const uint32_t ARM_STACK_TOP = 0x10200000u;
const uint32_t ARM_STACK_BUDGET = 8u << 10;

// Where the functions that mark a main-loop pass lie, as offsets into the
// image (the file from offset 4, linked at 0). Read from the ELF file the
// handheld build writes next to zorpa.tns.
struct ProgramSymbols {
    std::optional<uint32_t> resetConsole; // a pass starts with its call
    std::optional<uint32_t> searchBegin;  // a pass that reaches one of these two
    std::optional<uint32_t> searchStep;   // is a search pass
    std::string source;                   // the ELF file they came from
};

// Reads the symbols of `elfPath`, checking that its loaded bytes are those of
// `programFile`. Nothing (with the reason in `why`) when the file is missing,
// is not the program's ELF file or does not match.
std::optional<ProgramSymbols> readProgramSymbols(const std::string& elfPath,
                                                 const std::vector<uint8_t>& programFile,
                                                 std::string* why = nullptr);

// Figures gathered over every start of the program (--stats).
struct ArmStats {
    struct Start {
        int boot = 0;
        uint32_t loadAddress = 0;
        uint64_t instructions = 0;
        std::string end; // "returned", "frozen", "fault", "off", or "running"
    };
    std::vector<Start> starts;
    // ARM instructions from a pass's call of resetConsole to its LCD copy.
    std::vector<uint64_t> interactivePasses;
    std::vector<uint64_t> searchPasses;
    // From the entry to the first clock register write, for starts that
    // write the clock before any main-loop pass (the power-on apply).
    std::vector<uint64_t> powerOnApply;
    uint32_t peakStackBytes = 0;
    uint32_t heapPeakBytes = 0;  // the program's own blocks, not its image
    uint32_t heapInUseBytes = 0; // the same, at the last service call
    uint32_t imageBytes = 0;
    std::string symbols; // where the pass markers came from, or why there are none
};

class ArmEngine : public Engine {
  public:
    // Runs `file` (a program file's bytes); `symbols` mark the main-loop
    // passes for the statistics. `loadAddress`: where the loader puts the
    // file; by default a heap address that changes from start to start.
    ArmEngine(std::vector<uint8_t> file, std::optional<uint32_t> loadAddress = std::nullopt,
              std::optional<ProgramSymbols> symbols = std::nullopt);
    // Reads the program file at `path` and the symbols of the ELF file next
    // to it (same name, ".elf"). Throws InputError for a file that is not a
    // program file.
    static std::unique_ptr<ArmEngine> fromFile(const std::string& path,
                                               std::optional<uint32_t> loadAddress);
    ~ArmEngine() override;

    std::string name() const override { return "arm"; }
    std::vector<uint8_t> programFile() const override { return file_; }
    void runProgram(Device& device, const std::vector<uint8_t>& file,
                    const std::vector<std::string>& argv) override;

    const ArmStats& stats() const { return stats_; }
    std::string statsJson() const;

  private:
    friend class ArmRun;
    std::vector<uint8_t> file_;
    std::optional<uint32_t> loadAddress_;
    std::optional<ProgramSymbols> symbols_;
    int starts_ = 0;
    ArmStats stats_;
};

} // namespace sim

#endif
