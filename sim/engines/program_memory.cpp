// The program's memory under the ARM engine: which area an address is in.
#include "sim/engines/program_memory.h"

#include <cstring>

namespace sim {

// The image, the stack, a live heap block, the frame or the launcher's data,
// the block found last looked at before the heap's map.
bool ProgramMemory::findArea(uint32_t address, uint32_t length, Area& area) {
    uint64_t end = static_cast<uint64_t>(address) + length;
    auto within = [&](uint32_t base, uint64_t areaEnd, const char* what) {
        if (address >= base && end <= areaEnd) {
            area = Area{base, static_cast<uint32_t>(areaEnd), what};
            return true;
        }
        return false;
    };
    if (within(image_.base, image_.end, image_.what) ||
        within(STACK_BASE, ARM_STACK_TOP, "the stack") ||
        within(heapCache_.base, heapCache_.end, "a heap block") ||
        within(device_.frameAddress(),
               static_cast<uint64_t>(device_.frameAddress()) + device_.frameBytes(),
               "the LCD frame") ||
        within(device_.osDataAddress(),
               static_cast<uint64_t>(device_.osDataAddress()) + device_.osDataSize(),
               "the launcher's data")) {
        return true;
    }
    const auto& blocks = device_.allocations();
    auto it = blocks.upper_bound(address);
    if (it != blocks.begin()) {
        --it;
        if (within(it->first, static_cast<uint64_t>(it->first) + it->second, "a heap block")) {
            heapCache_ = area;
            return true;
        }
    }
    return false;
}

// Walks the page area by area: each byte not yet covered must begin one.
bool ProgramMemory::pageOwned(uint32_t page, uint32_t pageSize) {
    uint64_t at = page;
    while (at < static_cast<uint64_t>(page) + pageSize) {
        Area area;
        if (!findArea(static_cast<uint32_t>(at), 1, area)) {
            return false;
        }
        at = area.end == 0 ? 0x100000000ull : area.end;
    }
    return true;
}

// The stack first (the commonest), then the program's other areas; what is
// neither is told apart for the fault report.
ProgramMemory::Reach ProgramMemory::reach(uint32_t address, uint32_t size) {
    if (inStack(address) && address + size <= ARM_STACK_TOP) {
        return Reach::Stack;
    }
    Area area;
    if (findArea(address, size, area)) {
        return Reach::Area;
    }
    if (!isMemory(address)) {
        return Reach::NotHandheld;
    }
    if (address < STACK_BASE && address >= STACK_BASE - STACK_GUARD) {
        return Reach::BelowStack;
    }
    return Reach::Outside;
}

const uint8_t* ProgramMemory::peek(uint32_t address, uint32_t length) const {
    for (const auto& r : device_.memory()) {
        if (address >= r.base && length <= r.size && address - r.base <= r.size - length) {
            return r.bytes + (address - r.base);
        }
    }
    return nullptr;
}

uint32_t ProgramMemory::wordAt(uint32_t address) const {
    uint32_t w = 0;
    if (const uint8_t* p = peek(address, 4)) {
        std::memcpy(&w, p, 4);
    }
    return w;
}

// The mirror is mapped by the engine, not kept by the device: it is
// SRAM's size at hw::SRAM_MIRROR.
bool ProgramMemory::isMemory(uint32_t address) const {
    bool mirror = false;
    for (const auto& r : device_.memory()) {
        mirror = mirror || (r.base == hw::SRAM_BASE && address - hw::SRAM_MIRROR < r.size);
    }
    return mirror || peek(address, 1) != nullptr;
}

} // namespace sim
