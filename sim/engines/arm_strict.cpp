// The ARM engine's hooks: the block hook both modes count instructions and
// watch for a hung program in, the interrupt hook of `swi` and processor
// exceptions, the register pages' callbacks, and strict mode's hooks on
// every instruction and every access.
#include "sim/device/handheld_map.h"
#include "sim/engines/arm_run.h"

#include <algorithm>

namespace sim {

namespace {

const uint32_t CPSR_THUMB = 0x20u;
const uint32_t SWI_INTERRUPT = 2;

std::string exceptionName(uint32_t intno) {
    switch (intno) {
    case 1:
        return "undefined instruction";
    case 3:
        return "prefetch abort";
    case 4:
        return "data abort";
    case 5:
        return "interrupt";
    case 6:
        return "fast interrupt";
    case 7:
        return "breakpoint";
    default:
        return "exception " + std::to_string(intno);
    }
}

} // namespace

bool ArmRun::installStrictHooks() {
    uc_hook hook;
    return uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(onCode), this, load_,
                       imageEnd_ - 1) == UC_ERR_OK &&
           uc_hook_add(uc_, &hook, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                       reinterpret_cast<void*>(onMemory), this, 1, 0) == UC_ERR_OK &&
           uc_hook_add(uc_, &hook, UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_PROT,
                       reinterpret_cast<void*>(onUnmapped), this, 1, 0) == UC_ERR_OK;
}

void ArmRun::onCode(uc_engine*, uint64_t address, uint32_t, void* self) {
    auto run = static_cast<ArmRun*>(self);
    run->lastPc_ = static_cast<uint32_t>(address);
    run->accessIndex_ = 0;
}

void ArmRun::onMemory(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t,
                      void* self) {
    static_cast<ArmRun*>(self)->memory(type == UC_MEM_WRITE, static_cast<uint32_t>(address), size);
}

bool ArmRun::onUnmapped(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t,
                        void* self) {
    auto run = static_cast<ArmRun*>(self);
    auto a = static_cast<uint32_t>(address);
    bool fetch = type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT;
    std::string what =
        fetch ? "execution at an address that is not the handheld's"
              : std::to_string(8 * size) + "-bit " +
                    (type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT ? "store to"
                                                                                : "load from") +
                    " an address that is not the handheld's";
    run->fault(what, fetch ? a : run->lastPc_, a);
    return false;
}

void ArmRun::onInterrupt(uc_engine*, uint32_t intno, void* self) {
    auto run = static_cast<ArmRun*>(self);
    if (intno != SWI_INTERRUPT) {
        uint32_t pc = 0;
        uc_reg_read(run->uc_, UC_ARM_REG_PC, &pc);
        run->fault("processor " + exceptionName(intno), pc, std::nullopt);
        return;
    }
    run->service();
}

uint64_t ArmRun::onRegisterRead(uc_engine*, uint64_t offset, unsigned size, void* page) {
    auto p = static_cast<MmioPage*>(page);
    ArmRun* run = p->run;
    auto address = p->base + static_cast<uint32_t>(offset);
    auto op = run->decodeAt(run->lastPc_);
    if (!run->registerAllowed(op ? &*op : nullptr, false, address, size)) {
        return 0;
    }
    return run->registerRead(address, size);
}

void ArmRun::onRegisterWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value,
                             void* page) {
    auto p = static_cast<MmioPage*>(page);
    ArmRun* run = p->run;
    auto address = p->base + static_cast<uint32_t>(offset);
    auto op = run->decodeAt(run->lastPc_);
    if (run->registerAllowed(op ? &*op : nullptr, true, address, size)) {
        run->registerWrite(address, size, value);
    }
}

// The hottest code of fast mode (a block is a few instructions of the
// program's busy wait): a leaf with one test, all else in blockAside.
void ArmRun::onBlock(uc_engine*, uint64_t address, uint32_t size, void* self) {
    auto* run = static_cast<ArmRun*>(self);
    auto a = static_cast<uint32_t>(address);
    run->beforeBlock_ = run->instructions_;
    run->blockAddress_ = a;
    run->blockEnd_ = a + size;
    run->instructions_ += size >> 2;
    if (((a | size) & 3) != 0 || a - run->codeStart_ >= run->codeBytes_ ||
        run->instructions_ >= run->checkAt_) {
        run->blockAside(a, size);
    }
}

// A block in Thumb state, outside the image, or at the next look at the
// limits.
void ArmRun::blockAside(uint32_t address, uint32_t size) {
    if (stopping_) {
        return;
    }
    if (((address | size) & 3) != 0) {
        // Should the program enter Thumb state, its blocks count two bytes
        // an instruction.
        uint32_t cpsr = 0;
        uc_reg_read(uc_, UC_ARM_REG_CPSR, &cpsr);
        instructions_ = beforeBlock_ + ((cpsr & CPSR_THUMB) != 0 ? size >> 1 : size >> 2);
    }
    if (!inImage(address) && address != trap_) {
        fault("execution outside the program's image", address, address);
        return;
    }
    if (instructions_ >= checkAt_) {
        checkLimits(address);
    }
}

// A hung program, or a script command past its budget: the handheld is
// hung, with the block the program is in as the place. Otherwise the next
// instruction count to look again at.
void ArmRun::checkLimits(uint32_t address) {
    engine_.commandInstructions_ += instructions_ - counted_;
    counted_ = instructions_;
    uint64_t quiet = instructions_ - lastProgress_;
    if (quiet >= engine_.hungLimit_) {
        halt(RunState::Hung,
             "hung: " + std::to_string(quiet) +
                 " instructions without reading a key, drawing a frame or writing a file",
             address);
        return;
    }
    if (engine_.commandInstructions_ >= engine_.commandBudget_) {
        halt(RunState::Hung,
             "hung: the script command ran its budget of " +
                 std::to_string(engine_.commandBudget_) + " instructions",
             address);
        return;
    }
    checkAt_ = instructions_ + std::min(engine_.hungLimit_ - quiet,
                                        engine_.commandBudget_ - engine_.commandInstructions_);
}

// Strict mode's check of every access outside the register pages: its
// alignment, then whose memory it is.
void ArmRun::memory(bool write, uint32_t address, int size) {
    if (stopping_) {
        return;
    }
    int index = accessIndex_++;
    if (inRegisterPage(address)) {
        return; // the register callbacks check these
    }
    if (strict_) {
        const char* kind = write ? "store" : "load";
        if ((size == 4 && address % 4 != 0) || (size == 2 && address % 2 != 0) ||
            (size == 8 && address % 8 != 0)) {
            fault("unaligned " + std::to_string(8 * size) + "-bit " + kind, lastPc_, address);
            return;
        }
        if (size == 4 && address % 8 == 4 && index == 0 && lastPc_ >= load_ &&
            (lastPc_ - load_) / 4 < doubleword_.size() && doubleword_[(lastPc_ - load_) / 4]) {
            fault(std::string(write ? "strd" : "ldrd") + " at an address that is not 8-aligned",
                  lastPc_, address);
            return;
        }
    }
    dataAccessAllowed(write, address, static_cast<uint32_t>(size));
}

} // namespace sim
