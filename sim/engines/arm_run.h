// One start of the program under the ARM engine (arm_engine.h), inside the
// engine: the set-up and run loop (arm_run.cpp), the hooks (arm_strict.cpp),
// the virtual TLB of fast mode (arm_fast.cpp), the registers
// (arm_registers.cpp), the services (arm_services.cpp), the silent errors
// (arm_errors.cpp) and the busy wait fast-forwarded (arm_fastforward.cpp).
// The program's memory areas are ProgramMemory's (program_memory.h), the
// start's figures StartFigures' (start_figures.h), told from arm_stats.cpp.
#ifndef ZORPA_SIM_ENGINES_ARM_RUN_H
#define ZORPA_SIM_ENGINES_ARM_RUN_H

#include "common/program_file.h"
#include "sim/engines/arm_access.h"
#include "sim/engines/arm_engine.h"
#include "sim/engines/program_memory.h"
#include "sim/engines/start_figures.h"

#include <unicorn/unicorn.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The plain loader's entry, in the program file's heap block: "PRG\0"
// comes first.
const uint32_t ARM_IMAGE_OFFSET = PROGRAM_SIGNATURE_BYTES;
// The CPSR's Thumb state bit.
const uint32_t CPSR_THUMB = 0x20u;

class ArmRun;

// The emulator an engine keeps from one start to the next (arm_emulator.cpp):
// Unicorn with the device's memory and register pages mapped and the hooks
// in place, each hook handed this, and through `run` the start it serves.
// Its translated blocks stay while the image is placed at the same address
// with the same bytes; every start begins from the CPU as Unicorn opened it.
struct ArmEmulator {
    struct Page {
        ArmEmulator* emulator;
        uint32_t base;
    };
    uc_engine* uc = nullptr;
    ArmRun* run = nullptr;        // the start now running
    const void* device = nullptr; // the device whose memory is mapped
    std::vector<std::unique_ptr<Page>> pages;
    bool tlb = false; // on the virtual TLB (Unicorn 2.1)
    uint32_t pageSize = 0;
    uc_context* fresh = nullptr; // the CPU as opened
    uc_hook codeHook = 0;        // the hook over the image (strict mode, or no TLB)
    bool codeHooked = false;
    bool dropping = false; // blocks being dropped: the TLB maps any page
    uint32_t imageAt = 0;  // the image's place at the last start
    uint32_t imageEnd = 0;
    std::vector<uint8_t> imageLeft; // its bytes as that start left them

    ArmEmulator() = default;
    ArmEmulator(const ArmEmulator&) = delete;
    ArmEmulator& operator=(const ArmEmulator&) = delete;
    ~ArmEmulator();
};

class ArmRun {
  public:
    // A start of `engine`'s program, which brings `kept` (the engine's) up to
    // date and reads nothing else of the engine but its settings.
    ArmRun(const ArmEngine& engine, ArmKept& kept, Device& device,
           const std::vector<uint8_t>& file);
    ~ArmRun();
    ArmRun(const ArmRun&) = delete;
    ArmRun& operator=(const ArmRun&) = delete;

    // Runs the program from its entry until it returns or the device halts.
    void execute(const std::vector<std::string>& argv);

  private:
    // What strict mode checks of an instruction before it runs: `count`
    // accesses of `unit` bytes each from `address` up.
    struct AlignedAccess {
        uint32_t address = 0;
        unsigned unit = 4;
        unsigned count = 1;
        bool load = false;
        bool doubleword = false; // ldrd / strd
    };
    using Area = ProgramMemory::Area;
    class PrintArgsFromRegisters;
    class ArmServiceArgs;

    // Setting up (arm_run.cpp).
    bool placeImage();
    bool setUpEmulator();
    bool openEmulator();
    static bool emulatorHasRoom();
    bool installHooks();
    bool prepareEmulator();
    void dropBlocks();
    void leaveEmulator();
    bool placeArguments(const std::vector<std::string>& argv, uint32_t& argvAddress);
    bool stackIsFree();
    void enterProgram(uint32_t argc, uint32_t argvAddress);
    void loop();
    bool goOnAfterStop(uc_err err, uint32_t pc);
    bool waitedAt(uint32_t pc) const;
    void finish();

    // Memory of the program (arm_run.cpp; the areas: program_memory.h).
    bool inImage(uint32_t address) const { return address >= codeStart_ && address < imageEnd_; }
    // Checks a data access the program makes outside the register pages;
    // false (after a fault) when it is not the program's memory.
    bool dataAccessAllowed(bool write, uint32_t address, uint32_t size);

    // Faults: the device is halted with a report, emulation stops.
    void fault(const std::string& what, uint32_t pc, std::optional<uint32_t> address);
    void halt(RunState state, const std::string& what, uint32_t pc);
    std::string context(uint32_t pc);
    void stop();
    // After every device call: when the device halted the program, stops
    // emulation and returns true.
    bool stopIfHalted();

    // Service arguments, checked; null (after a fault) when not the program's
    // (arm_services.cpp).
    uint8_t* bytes(uint32_t address, uint64_t length, const std::string& what);
    const char* text(uint32_t address, const std::string& what);
    uint32_t roomAt(uint32_t address);
    void service();
    bool scribbleBelow(uint32_t sp, const uint32_t (&r)[4]);
    bool dispatch(uint32_t number, const uint32_t (&r)[4], uint32_t sp,
                  std::optional<uint32_t>& result);

    // Hooks of both modes and of strict mode (arm_strict.cpp).
    // `self` is the ArmEmulator; runOf gives the start it serves.
    static ArmRun* runOf(void* self) { return static_cast<ArmEmulator*>(self)->run; }
    static void onBlock(uc_engine* uc, uint64_t address, uint32_t size, void* self);
    static void onCode(uc_engine* uc, uint64_t address, uint32_t size, void* self);
    static void onMemory(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t value,
                         void* self);
    static bool onUnmapped(uc_engine* uc, uc_mem_type type, uint64_t address, int size,
                           int64_t value, void* self);
    static void onInterrupt(uc_engine* uc, uint32_t intno, void* self);
    static uint64_t onRegisterRead(uc_engine* uc, uint64_t offset, unsigned size, void* page);
    static void onRegisterWrite(uc_engine* uc, uint64_t offset, unsigned size, uint64_t value,
                                void* page);
    bool installStrictHooks();
    void blockAside(uint32_t address, uint32_t size);
    void checkLimits(uint32_t address);
    void memoryAccessed(bool write, uint32_t address, int size);
    void checkAlignment(uint32_t pc, uint32_t size);
    bool armAccess(uint32_t pc, const AccessRecipe& recipe, AlignedAccess& access);
    bool thumbAccess(uint16_t insn, AlignedAccess& access);
    // The word at `pc` by its recipe (not Unknown, not None).
    void checkRecipe(uint32_t pc, const AccessRecipe& recipe);
    void checkAccess(uint32_t pc, const AlignedAccess& access);

    // Fast mode: the virtual TLB (arm_fast.cpp) and the accesses it hands
    // back, carried out here (arm_registers.cpp).
    bool setUpVirtualTlb();
    void flushTlb();
    // The TLB-fill hook; `entry` is Unicorn 2.1's uc_tlb_entry.
    static bool onTlbFill(uc_engine* uc, uint64_t address, uc_mem_type type, void* entry,
                          void* self);
    bool carryOut(uint32_t pc);
    bool transferMultiple(const MemoryOp& op, CoreRegisters& regs, uint32_t pc);
    bool transferSingle(const MemoryOp& op, CoreRegisters& regs);
    bool access(const MemoryOp& op, bool write, uint32_t address, uint32_t& value);

    // The busy wait fast-forwarded (arm_fastforward.cpp).
    void findLoops();
    void fastForward(uint32_t address);
    bool counterLoopIntact(const CounterLoop& loop, uint32_t counter);

    // Registers (arm_registers.cpp).
    uint32_t coreRegister(unsigned n);
    bool registerAllowed(const MemoryOp* op, bool write, uint32_t address, unsigned size);
    uint64_t registerRead(uint32_t address, unsigned size);
    void registerWrite(uint32_t address, unsigned size, uint64_t value);
    std::optional<MemoryOp> decodeAt(uint32_t pc);
    void noteInterrupts();

    // The device model's silent errors (arm_errors.cpp).
    void reportInstructions();
    void reportInstructionsTo(uint64_t to);
    void hookCarry(bool wanted);
    void aimErrors();
    void errorMade(const BitFlip& flip);
    void stopToChangeEmulator();
    void prepareRun();
    static void onCarryCode(uc_engine* uc, uint64_t address, uint32_t size, void* self);

    // Statistics and progress (arm_stats.cpp).
    uint64_t instructionsSoFar() const;
    void noteHeap();
    void progress();
    void keyRead();
    void frameDrawn();
    void scanStack();
    // Before every device call: tells the device the instructions run (which
    // may make silent errors due), and brings the engine's counts, the
    // handheld's time and this start's figures up to date, since the session
    // may read them while the program waits inside the call.
    void publish();
    void timeHandheld();

    const ArmEngine& engine_; // its settings, its symbols
    ArmKept& kept_;           // what it keeps from start to start
    Device& device_;
    const std::vector<uint8_t>& file_;
    // The block's bytes as the loader leaves them (the whole file, or the
    // Zehn allocation relocated), the offset of its first code word (the
    // plain loader's entry, or the allocation's start) and that of the
    // image's link address 0 (for the function names of zorpa.elf).
    std::vector<uint8_t> placed_;
    uint32_t codeOffset_ = ARM_IMAGE_OFFSET;
    uint32_t linkOffset_ = ARM_IMAGE_OFFSET;
    uint32_t entry_ = 0;
    ArmEmulator* emulator_ = nullptr; // the engine's, while this start has it
    uc_engine* uc_ = nullptr;         // its Unicorn
    bool strict_;                     // alignment checked at every instruction
    bool tlb_ = false;                // on the virtual TLB (Unicorn 2.1)
    uint32_t pageSize_ = 0;
    int observer_ = 0;     // the device observer that sees frames and clock writes
    ProgramMemory memory_; // the areas the program may use
    StartFigures figures_; // this start's figures in the engine's statistics

    uint32_t load_ = 0;               // the heap block holding the file
    uint32_t imageEnd_ = 0;           // one past its last byte
    uint32_t codeStart_ = 0;          // the image's first instruction (load_ + 4)
    uint32_t codeBytes_ = 0;          // from there to the image's end
    uint8_t* imageHost_ = nullptr;    // the file's bytes in the device's memory
    AccessRecipe* recipes_ = nullptr; // strict mode: the engine's, a word of the image each
    uint32_t trap_ = 0;               // the return address handed to the program

    uint32_t lastPc_ = 0; // the instruction executing now (strict mode, traps, services)
    uint32_t blockAddress_ = 0;
    uint32_t blockEnd_ = 0;    // one past the current block's last instruction
    uint64_t beforeBlock_ = 0; // instructions before the current block
    uint64_t instructions_ = 0;
    bool stopping_ = false;
    bool ownFault_ = false;

    // Hung and budget: the block hook looks when instructions_ reaches checkAt_.
    uint64_t checkAt_ = 0;
    uint64_t lastProgress_ = 0;
    uint64_t counted_ = 0; // instructions_ already added to the command's count

    // Fast-forward: the engine's loop table (all zero when it is off), and
    // the counter loop's head seen last, the count after its block and the
    // counter's value there.
    const uint16_t* loopAt_ = nullptr;
    uint32_t loopHeadSeen_ = 0;
    uint64_t loopSeenAt_ = 0;
    int64_t loopCounterSeen_ = 0;

    // Silent errors: the instructions told to the device, the count at
    // which the next error is due, the words of the image flipped since the
    // emulator last ran, a change of the emulator asked for, and the carry
    // hook with the carry instruction it saw last (its pc, 0 for none, and
    // the register it wrote).
    uint64_t reported_ = 0;
    uint64_t errorAt_ = UINT64_MAX;
    uint64_t dueAt_ = 0; // errors due at this count, stopped for before their block
    std::vector<uint32_t> flippedCode_;
    bool changing_ = false;
    bool carryHooked_ = false;
    uc_hook carryHook_ = 0;
    uint32_t carryAt_ = 0;
    unsigned carryRegister_ = 0;
};

} // namespace sim

#endif
