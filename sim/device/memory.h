// The handheld's memory as the device model keeps it: SDRAM and internal
// SRAM, the OS heap the loader and the program allocate from, the LCD frame
// and the launcher's data area.
#ifndef ZORPA_SIM_DEVICE_MEMORY_H
#define ZORPA_SIM_DEVICE_MEMORY_H

#include "sim/device/models.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace sim {

class Memory {
  public:
    struct Region {
        uint32_t base;
        uint32_t size;
        uint8_t* bytes;
    };

    // The model's SDRAM and SRAM, zeroed, with a cleared screen. Throws
    // std::runtime_error when the host cannot give the memory.
    explicit Memory(Model model);
    ~Memory();
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    const std::vector<Region>& regions() const { return regions_; }
    // Host bytes of `length` bytes at `address`, or null when the range is
    // not memory of the handheld.
    uint8_t* bytes(uint32_t address, uint32_t length);
    // Handheld address of a host pointer into handheld memory; 0 if it is not.
    uint32_t addressOf(const void* pointer) const;

    // The memory as made, at the same host addresses (an engine may have
    // mapped them): zeroed, no heap block, a cleared screen.
    void renew();

    // ---- The OS heap ----
    // First fit from the bottom with the given alignment offset; the block
    // comes filled with 0xA5, as the OS heap is not zeroed. 0 when it does
    // not fit.
    uint32_t allocate(uint32_t bytes, uint32_t alignment, uint32_t offset);
    // False when `address` is not a live block.
    bool release(uint32_t address);
    // Every block is gone (a new boot, a reset).
    void releaseAll();
    const std::map<uint32_t, uint32_t>& allocations() const { return allocations_; }
    uint32_t inUse() const { return inUse_; }
    uint32_t peak() const { return peak_; }

    // ---- The screen ----
    uint32_t frameAddress() const { return modelFrameAddress(model_); }
    uint32_t frameBytes() const { return modelFrameBytes(model_); }
    const uint8_t* frame() const;
    bool inFrame(uint32_t address, uint32_t length) const;
    // The screen as after power-on; it is also what the next frame copy is
    // compared with (keepFrame).
    void clearFrame();
    // Keeps the screen's bytes as they are now: what the last frame copy
    // left there.
    void keepFrame();
    // The first and last pixel rows (0..239) where the screen differs from
    // what was kept; nothing when it does not. A memcmp while nothing was
    // drawn, so that it can run at every frame copy.
    std::optional<std::pair<uint32_t, uint32_t>> rowsDrawnSinceKept() const;

  private:
    uint32_t freeSlotFrom(uint32_t at) const;

    Model model_;
    std::vector<Region> regions_;
    std::vector<std::unique_ptr<uint8_t[]>> store_;
    std::map<uint32_t, uint32_t> allocations_; // live heap blocks: address -> size
    uint32_t peak_ = 0;                        // most heap bytes in use at once
    uint32_t inUse_ = 0;                       // heap bytes in use now
    // No 8-aligned address below this is free: a plain allocation (8-aligned,
    // as the program's own are) looks from here, so that a program that
    // takes block after block does not scan every block at each one.
    uint32_t freeFrom_;
    // The screen as the last frame copy (or a clearing) left it, to tell a
    // drawing straight onto the screen from the copies.
    std::vector<uint8_t> keptFrame_;
};

} // namespace sim

#endif
