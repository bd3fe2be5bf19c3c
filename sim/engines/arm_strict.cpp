// The ARM engine's hooks: the block hook both modes count instructions and
// watch for a hung program in, the interrupt hook of `swi` and processor
// exceptions, the register pages' callbacks, the hook on every instruction
// of the image (strict mode's alignment, arm_alignment.cpp) and, without a
// virtual TLB, the hooks on every access.
#include "sim/device/handheld_map.h"
#include "sim/engines/arm_run.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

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

// Without a virtual TLB: the access hooks cover everything (the code hook
// covers the image, wherever this start placed it: prepareEmulator).
bool ArmRun::installStrictHooks() {
    uc_hook hook;
    return uc_hook_add(uc_, &hook, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                       reinterpret_cast<void*>(onMemory), emulator_, 1, 0) == UC_ERR_OK &&
           uc_hook_add(uc_, &hook, UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_PROT,
                       reinterpret_cast<void*>(onUnmapped), emulator_, 1, 0) == UC_ERR_OK;
}

// Runs before every instruction of the image: in strict mode the hottest
// code, so a word whose recipe is made goes straight to it.
void ArmRun::onCode(uc_engine*, uint64_t address, uint32_t size, void* self) {
    auto run = runOf(self);
    auto pc = static_cast<uint32_t>(address);
    run->lastPc_ = pc;
    if (!run->strict_) {
        return;
    }
    uint32_t at = pc - run->codeStart_;
    if (size == 4 && at < run->codeBytes_ && run->codeBytes_ - at >= 4) {
        const AccessRecipe& recipe = run->recipes_[at / 4];
        uint32_t insn;
        std::memcpy(&insn, run->imageHost_ + run->codeOffset_ + at, 4);
        if (recipe.word == insn && recipe.kind != AccessRecipe::Kind::Unknown) {
            if (recipe.kind != AccessRecipe::Kind::None) {
                run->checkRecipe(pc, recipe);
            }
            return;
        }
    }
    run->checkAlignment(pc, size);
}

void ArmRun::onMemory(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t,
                      void* self) {
    runOf(self)->memoryAccessed(type == UC_MEM_WRITE, static_cast<uint32_t>(address), size);
}

bool ArmRun::onUnmapped(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t,
                        void* self) {
    auto run = runOf(self);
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
    auto run = runOf(self);
    if (intno != SWI_INTERRUPT) {
        uint32_t pc = 0;
        uc_reg_read(run->uc_, UC_ARM_REG_PC, &pc);
        run->fault("processor " + exceptionName(intno), pc, std::nullopt);
        return;
    }
    run->service();
}

uint64_t ArmRun::onRegisterRead(uc_engine*, uint64_t offset, unsigned size, void* page) {
    auto p = static_cast<ArmEmulator::Page*>(page);
    ArmRun* run = p->emulator->run;
    auto address = p->base + static_cast<uint32_t>(offset);
    auto op = run->decodeAt(run->lastPc_);
    if (!run->registerAllowed(op ? &*op : nullptr, false, address, size)) {
        return 0;
    }
    return run->registerRead(address, size);
}

void ArmRun::onRegisterWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value,
                             void* page) {
    auto p = static_cast<ArmEmulator::Page*>(page);
    ArmRun* run = p->emulator->run;
    auto address = p->base + static_cast<uint32_t>(offset);
    auto op = run->decodeAt(run->lastPc_);
    if (run->registerAllowed(op ? &*op : nullptr, true, address, size)) {
        run->registerWrite(address, size, value);
    }
}

// The hottest code of fast mode (a block is a few instructions of the
// program's busy wait): a leaf with one test, all else in blockAside.
void ArmRun::onBlock(uc_engine*, uint64_t address, uint32_t size, void* self) {
    auto* run = runOf(self);
    auto a = static_cast<uint32_t>(address);
    run->beforeBlock_ = run->instructions_;
    run->blockAddress_ = a;
    run->blockEnd_ = a + size;
    run->instructions_ += size >> 2;
    if (((a | size) & 3) != 0 || a - run->codeStart_ >= run->codeBytes_ ||
        run->instructions_ >= run->checkAt_ || run->loopAt_[(a - run->codeStart_) >> 2] != 0) {
        run->blockAside(a, size);
    }
}

// A block in Thumb state, outside the image, at the next look at the
// limits, or at the head of a counter loop.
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
    if (instructions_ >= errorAt_) {
        // The block runs once the run loop has made the errors due: it is
        // counted then.
        dueAt_ = errorAt_;
        errorAt_ = UINT64_MAX;
        instructions_ = beforeBlock_;
        stopToChangeEmulator();
        return;
    }
    if (instructions_ >= checkAt_) {
        checkLimits(address);
    }
    if (!stopping_ && address - codeStart_ < codeBytes_ && loopAt_[(address - codeStart_) >> 2]) {
        fastForward(address);
    }
}

// A hung program, or a script command past its budget: the handheld is
// hung, with the block the program is in as the place. Otherwise the next
// instruction count to look again at.
void ArmRun::checkLimits(uint32_t address) {
    kept_.commandInstructions += instructions_ - counted_;
    counted_ = instructions_;
    uint64_t quiet = instructions_ - lastProgress_;
    if (quiet >= engine_.hungLimit()) {
        halt(RunState::Hung,
             "hung: " + std::to_string(quiet) +
                 " instructions without reading a key, drawing a frame or writing a file",
             address);
        return;
    }
    if (kept_.commandInstructions >= engine_.commandBudget()) {
        halt(RunState::Hung,
             "hung: the script command ran its budget of " +
                 std::to_string(engine_.commandBudget()) + " instructions",
             address);
        return;
    }
    checkAt_ = instructions_ + std::min(engine_.hungLimit() - quiet,
                                        engine_.commandBudget() - kept_.commandInstructions);
    checkAt_ = std::min(checkAt_, errorAt_);
}

// Without a virtual TLB, the check of every access outside the register
// pages: whose memory it is (its alignment was checked as the instruction
// began: onCode).
void ArmRun::memoryAccessed(bool write, uint32_t address, int size) {
    if (stopping_ || ProgramMemory::inRegisterPage(address)) {
        return; // the register callbacks check these
    }
    dataAccessAllowed(write, address, static_cast<uint32_t>(size));
}

} // namespace sim
