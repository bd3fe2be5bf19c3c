// Both modes on Unicorn 2.1's virtual TLB. Every page the program touches
// comes through the TLB-fill hook once (until the heap changes): a page that
// lies wholly in the program's memory is mapped as it is, with no hook on
// its accesses, so loads and stores take the emulator's fast path; a
// register page, a page the program owns only in part and any other page
// is refused, which stops emulation at the very instruction, and the engine
// carries that access out itself with the exact checks (arm_registers.cpp).
// Only pages that hold some of the image may run code.
#include "sim/engines/arm_run.h"

// Unicorn 2.1.1 loses one 32-byte array (g_array_new in uc_init_engine)
// of every emulator it starts, which uc_close does not free: LeakSanitizer,
// in the sanitizer build, is told to pass over it. Unicorn is built without
// frame pointers, so the stack LeakSanitizer records often stops at
// g_array_new: that is Unicorn's own copy of glib's function, linked in
// with it (nothing else in the simulator uses glib). Without a sanitizer
// nothing calls this.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:uc_init_engine\nleak:g_array_new\n";
}

namespace sim {

bool ArmEngine::fastModeAvailable() {
    return true;
}

bool ArmRun::setUpVirtualTlb() {
    if (uc_ctl_tlb_mode(uc_, UC_TLB_VIRTUAL) != UC_ERR_OK ||
        uc_ctl_get_page_size(uc_, &pageSize_) != UC_ERR_OK || pageSize_ == 0) {
        return false;
    }
    uc_hook hook;
    return uc_hook_add(uc_, &hook, UC_HOOK_TLB_FILL, reinterpret_cast<void*>(onTlbFill), emulator_,
                       1, 0) == UC_ERR_OK;
}

// Every mapping goes when the heap's blocks change: a page may have become
// the program's, or stopped being so.
void ArmRun::flushTlb() {
    if (tlb_) {
        uc_ctl_flush_tlb(uc_);
    }
}

bool ArmRun::onTlbFill(uc_engine*, uint64_t address, uc_mem_type type, void* entry, void* self) {
    auto* emulator = static_cast<ArmEmulator*>(self);
    auto* e = static_cast<uc_tlb_entry*>(entry);
    if (emulator->dropping) {
        // Unicorn looks the pages up to drop their blocks: the page as it
        // is, mapped until the TLB is flushed right after.
        e->paddr = address & ~uint64_t{emulator->pageSize - 1};
        e->perms = UC_PROT_ALL;
        return true;
    }
    auto run = emulator->run;
    auto page = static_cast<uint32_t>(address) & ~(run->pageSize_ - 1);
    bool code = page < run->imageEnd_ && page + run->pageSize_ > run->codeStart_;
    bool owned =
        !ProgramMemory::inRegisterPage(page) && run->memory_.pageOwned(page, run->pageSize_);
    uint32_t perms = (owned ? UC_PROT_READ | UC_PROT_WRITE : 0) | (code ? UC_PROT_EXEC : 0);
    if (type == UC_MEM_FETCH ? !code : !owned) {
        return false;
    }
    e->paddr = page;
    e->perms = static_cast<uc_prot>(perms);
    return true;
}

} // namespace sim
