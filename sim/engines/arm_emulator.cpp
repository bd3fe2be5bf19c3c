// The emulator an engine keeps from start to start (arm_run.h): what each
// start takes over from the last and what it leaves for the next. Opening
// Unicorn, mapping the device and translating the image's blocks again cost
// more than most starts of a search run; a start that finds the image where
// the last one left it, with the same bytes, runs on the blocks already
// translated.
#include "sim/engines/arm_run.h"

#include <algorithm>
#include <cstring>

namespace sim {

ArmEmulator::~ArmEmulator() {
    if (uc == nullptr) {
        return;
    }
    // Unicorn 2.0.1 frees the code bitmap it keeps for a page that holds
    // both translated code and data written often (the early part of
    // zorpa.tns) when that page's translations go, not on close: drop the
    // image's translations first.
    if (imageEnd > imageAt) {
        dropping = true;
        uc_ctl_remove_cache(uc, imageAt, imageEnd);
    }
    if (fresh != nullptr) {
        uc_context_free(fresh);
    }
    uc_close(uc);
}

// This start's emulator: the CPU as opened, no page mapped in the TLB (the
// heap's blocks are not those of the last start), and no translation of
// bytes that are no longer there. Unicorn sees the program's own stores
// into its code, but not the loader's copy of the file: blocks stay only
// where the file's bytes are those the last start left at the same place.
bool ArmRun::prepareEmulator() {
    ArmEmulator& e = *emulator_;
    if (uc_context_restore(uc_, e.fresh) != UC_ERR_OK) {
        return false;
    }
    e.dropping = true;
    dropBlocks();
    e.dropping = false;
    flushTlb();
    e.imageAt = load_;
    e.imageEnd = imageEnd_;
    if (tlb_ && !strict_) {
        return true;
    }
    // Strict mode's code hook (and without the virtual TLB fast mode's)
    // watches the image, here.
    if (e.codeHooked && uc_hook_del(uc_, e.codeHook) != UC_ERR_OK) {
        return false;
    }
    e.codeHooked = uc_hook_add(uc_, &e.codeHook, UC_HOOK_CODE, reinterpret_cast<void*>(onCode),
                               emulator_, load_, imageEnd_ - 1) == UC_ERR_OK;
    return e.codeHooked;
}

// Drops the blocks translated from bytes that are not there any more: all
// of the last start's image when this one is placed elsewhere, else those of
// the pages whose bytes the last start left other than the file's.
void ArmRun::dropBlocks() {
    const ArmEmulator& e = *emulator_;
    bool samePlace = e.imageAt == load_ && e.imageEnd == imageEnd_;
    if (!samePlace && e.imageEnd > e.imageAt) {
        uc_ctl_remove_cache(uc_, e.imageAt, e.imageEnd);
    }
    if (samePlace && pageSize_ != 0 && e.imageLeft.size() == placed_.size()) {
        for (uint32_t page = load_ & ~(pageSize_ - 1); page < imageEnd_; page += pageSize_) {
            uint32_t from = std::max(page, load_) - load_;
            uint32_t to = std::min(page + pageSize_, imageEnd_) - load_;
            if (std::memcmp(e.imageLeft.data() + from, placed_.data() + from, to - from) != 0) {
                uc_ctl_remove_cache(uc_, load_ + from, load_ + to);
            }
        }
    } else if (samePlace) {
        uc_ctl_remove_cache(uc_, load_, imageEnd_);
    }
}

// At the end of a start: the image's bytes as left, for the next start. A
// start that faulted may have had code translated outside its image, or
// left the emulator in a state not worth reasoning about: its emulator goes.
void ArmRun::leaveEmulator() {
    if (emulator_ == nullptr) {
        return;
    }
    if (device_.runState() == RunState::Fault) {
        kept_.emulator.reset();
    } else {
        const uint8_t* left = memory_.peek(load_, imageEnd_ - load_);
        emulator_->imageLeft.assign(left, left + (left != nullptr ? imageEnd_ - load_ : 0));
        emulator_->run = nullptr;
    }
    emulator_ = nullptr;
    uc_ = nullptr;
}

} // namespace sim
