// The memory a program may use under the ARM engine, as pure address logic
// over the device's memory: its image, the engine's stack, its live heap
// blocks, the LCD frame and the launcher's data; which addresses are the
// handheld's memory at all, and which lie in the register spaces
// (docs/handheld.md, "Memory map"). Nothing here runs the emulator: the
// engine asks, and turns the answers into faults.
#ifndef ZORPA_SIM_ENGINES_PROGRAM_MEMORY_H
#define ZORPA_SIM_ENGINES_PROGRAM_MEMORY_H

#include "sim/device/device.h"
#include "sim/device/handheld_map.h"
#include "sim/engines/arm_engine.h"

#include <cstdint>

namespace sim {

class ProgramMemory {
  public:
    // A piece of memory the program may use: [base, end).
    struct Area {
        uint32_t base = 0;
        uint32_t end = 0; // one past the last byte (0: the end of the address space)
        const char* what = "";
    };
    // What a data access outside the register spaces reaches.
    enum class Reach {
        Stack,       // the engine's stack
        Area,        // another area of the program's
        NotHandheld, // no memory of the handheld
        BelowStack,  // the handheld's, just below the stack's budget: an overflow
        Outside      // the handheld's, but not the program's
    };

    // The stack the engine gives the program: its lowest byte.
    static constexpr uint32_t STACK_BASE = ARM_STACK_TOP - ARM_STACK_BUDGET;
    // Accesses this far below the stack's budget are taken as an overflow.
    static constexpr uint32_t STACK_GUARD = 1u << 20;

    explicit ProgramMemory(const Device& device) : device_(device) {}

    // The heap block the loader placed the program file in: [base, end).
    void placeImage(uint32_t base, uint32_t end) {
        image_ = Area{base, end, "the program's image"};
    }
    // The heap blocks changed (a service call ran): the one found last is
    // looked up afresh.
    void forgetHeapBlock() { heapCache_ = Area{}; }

    // The area holding all of [address, address + length); false when no
    // one area holds it (an access straddling two areas is in neither).
    bool findArea(uint32_t address, uint32_t length, Area& area);
    // Every byte of the `pageSize` bytes at `page` belongs to one area or
    // another.
    bool pageOwned(uint32_t page, uint32_t pageSize);
    // What a data access of `size` bytes at `address` reaches.
    Reach reach(uint32_t address, uint32_t size);

    // Host bytes of handheld memory, without any check of who owns them;
    // null when [address, address + length) is not all in one region.
    const uint8_t* peek(uint32_t address, uint32_t length) const;
    // The word at `address`, 0 where it is not memory.
    uint32_t wordAt(uint32_t address) const;
    // SDRAM, SRAM or SRAM's mirror at 0: the handheld's, whoever owns it.
    bool isMemory(uint32_t address) const;

    static bool inStack(uint32_t address) {
        return address >= STACK_BASE && address < ARM_STACK_TOP;
    }
    // In one of the register spaces (hw::REGISTER_SPACES).
    static bool inRegisterPage(uint32_t address) {
        if (address < hw::REGISTER_SPACES[0].base) {
            return false; // the lowest of them: most accesses are below
        }
        for (const auto& space : hw::REGISTER_SPACES) {
            if (address - space.base < space.size) {
                return true;
            }
        }
        return false;
    }

  private:
    const Device& device_;
    Area image_;     // the program file's heap block
    Area heapCache_; // the heap block found last
};

} // namespace sim

#endif
