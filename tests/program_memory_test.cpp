// The program's memory under the ARM engine, without the emulator: a colour
// handheld with the image and two adjacent heap blocks at known addresses,
// and tables of addresses with the answers expected.
#include "common/temp_folder.h"
#include "sim/device/device.h"
#include "sim/device/handheld_map.h"
#include "sim/engines/program_memory.h"
#include "sim/shared/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using sim::ProgramMemory;
namespace hw = sim::hw;

// The image at IMAGE, and blocks A and B one after the other, filling the
// 4 KiB page at BLOCK_A between them.
const uint32_t IMAGE = hw::HEAP_BASE + 0x2100u;
// With the image at offset 0x2100 from the heap base, its end is at 0x2400, so it takes only
// offsets 0x100 to 0x3FF of its page. The page test needs that partial cover.
const uint32_t IMAGE_BYTES = 0x300u;
const uint32_t BLOCK_A = hw::HEAP_BASE + 0x4000u;
const uint32_t BLOCK_B = BLOCK_A + 0x800u;
const uint32_t BLOCK_BYTES = 0x800u;
const uint32_t PAGE = 0x1000u;
const uint32_t STACK = ProgramMemory::STACK_BASE;
// One past the frame's last byte, like the other ends in these tables: FRAME_END - 1 is inside and
// FRAME_END is not.
const uint32_t FRAME_END = hw::FRAME_COLOUR + hw::FRAME_BYTES_COLOUR;

class ProgramMemoryTest : public ::testing::Test {
  protected:
    // Members are built in declaration order, so the folder exists before dev_ takes its path, and
    // dev_ before memory_ is built from it. The blocks are allocated after memory_, so its answers
    // can't rest on the heap as it was at construction.
    ProgramMemoryTest() : dev_(config(tmp_.path())), memory_(dev_) {
        place(IMAGE, IMAGE_BYTES);
        place(BLOCK_A, BLOCK_BYTES);
        place(BLOCK_B, BLOCK_BYTES);
        // The image's bytes are a heap block too; once the range is placed, a lookup must call it
        // the program's image instead.
        memory_.placeImage(IMAGE, IMAGE + IMAGE_BYTES);
    }
    static sim::DeviceConfig config(const std::string& store) {
        sim::DeviceConfig c;
        // The expected frame and SDRAM bounds below are the colour model's, so another model here
        // would need other tables.
        c.model = sim::Model::Colour;
        c.storeDir = store;
        return c;
    }
    // A heap block at exactly `address`, as --load-address asks for one.
    void place(uint32_t address, uint32_t bytes) {
        // Only one address in any 16 MiB has a given remainder modulo 1 << 24, so asking for that
        // of `address` rules out its neighbours. The assertion catches a block that still lands
        // elsewhere; it leaves only this function, but googletest then skips the test's body.
        const uint32_t exact = 1u << 24;
        ASSERT_EQ(dev_.allocAligned(bytes, exact, address % exact), address);
    }

    // Destruction runs in reverse, so the folder outlives the device that stores into it.
    sim::TempFolder tmp_;
    sim::Device dev_;
    ProgramMemory memory_;
};

TEST_F(ProgramMemoryTest, AnAreaHoldsAllOfAnAccessOrNoneDoes) {
    struct Case {
        uint32_t address;
        uint32_t length;
        const char* what; // nullptr: in no one area
        // Bounds of the whole area expected, not of the access; rows with no area leave them 0 and
        // they aren't compared.
        uint32_t base;
        uint32_t end;
    };
    const char* image = "the program's image";
    const char* heap = "a heap block";
    // Each area is tried at its edges. Four bytes from two before the image's end put two inside
    // and two outside, so no area is found. In the last row 0xFFFFFFFE + 4 wraps to 2 in 32 bits,
    // which a plain comparison of that sum with an area's end would accept.
    const Case cases[] = {
        {IMAGE, 1, image, IMAGE, IMAGE + IMAGE_BYTES},
        {IMAGE + IMAGE_BYTES - 1, 1, image, IMAGE, IMAGE + IMAGE_BYTES},
        {IMAGE - 1, 1, nullptr, 0, 0},
        {IMAGE + IMAGE_BYTES, 1, nullptr, 0, 0},
        {IMAGE + IMAGE_BYTES - 2, 4, nullptr, 0, 0},
        {STACK, 4, "the stack", STACK, sim::ARM_STACK_TOP},
        {sim::ARM_STACK_TOP - 1, 1, "the stack", STACK, sim::ARM_STACK_TOP},
        {sim::ARM_STACK_TOP - 2, 4, nullptr, 0, 0},
        {STACK - 1, 2, nullptr, 0, 0},
        {BLOCK_A, 1, heap, BLOCK_A, BLOCK_B},
        {BLOCK_B - 1, 1, heap, BLOCK_A, BLOCK_B},
        {BLOCK_B, BLOCK_BYTES, heap, BLOCK_B, BLOCK_B + BLOCK_BYTES},
        {BLOCK_B - 2, 4, nullptr, 0, 0}, // straddles two adjacent blocks
        {hw::FRAME_COLOUR, 1, "the LCD frame", hw::FRAME_COLOUR, FRAME_END},
        {FRAME_END - 1, 1, "the LCD frame", hw::FRAME_COLOUR, FRAME_END},
        {FRAME_END, 1, nullptr, 0, 0},
        {hw::OS_DATA, 1, "the launcher's data", hw::OS_DATA, hw::OS_DATA + hw::OS_DATA_SIZE},
        {hw::OS_DATA + hw::OS_DATA_SIZE - 4, 4, "the launcher's data", hw::OS_DATA,
         hw::OS_DATA + hw::OS_DATA_SIZE},
        {hw::OS_DATA + hw::OS_DATA_SIZE - 2, 4, nullptr, 0, 0},
        {hw::SDRAM_BASE, 4, nullptr, 0, 0},
        {0xFFFFFFFEu, 4, nullptr, 0, 0}, // past the address space
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(sim::hexWord(c.address) + " +" + std::to_string(c.length));
        ProgramMemory::Area area;
        bool found = memory_.findArea(c.address, c.length, area);
        // Stops the test on a mismatch, so `area` is read only after a lookup that filled it.
        ASSERT_EQ(found, c.what != nullptr);
        if (found) {
            EXPECT_STREQ(area.what, c.what);
            EXPECT_EQ(area.base, c.base);
            EXPECT_EQ(area.end, c.end);
        }
    }
}

TEST_F(ProgramMemoryTest, APageIsOwnedWhenItsAreasCoverEveryByte) {
    // No single area covers the page at BLOCK_A: 0x800 bytes of each block add up to its 0x1000,
    // so the answer has to join neighbouring areas.
    const struct {
        uint32_t page;
        bool owned;
    } cases[] = {
        {BLOCK_A, true},              // two adjacent blocks fill it
        {IMAGE & ~(PAGE - 1), false}, // the image, and bytes no one owns
        {STACK, true},
        {sim::ARM_STACK_TOP - PAGE, true},
        {sim::ARM_STACK_TOP, false},
        {hw::OS_DATA, true},
        {hw::SDRAM_BASE, false},
        {FRAME_END & ~(PAGE - 1), false}, // the frame's last page, part of it
    };
    for (const auto& c : cases) {
        EXPECT_EQ(memory_.pageOwned(c.page, PAGE), c.owned) << sim::hexWord(c.page);
    }
}

TEST_F(ProgramMemoryTest, AnAccessReachesTheStackAnAreaOrWhatItsFaultNames) {
    using Reach = ProgramMemory::Reach;
    // The guard strip runs from STACK - STACK_GUARD up to STACK: its lowest word is BelowStack,
    // and the word 4 bytes lower is Outside. Outside also covers addresses the handheld does have,
    // such as the SRAM mirror, when no one area of the program holds the access.
    const struct {
        uint32_t address;
        uint32_t size;
        Reach reach;
    } cases[] = {
        {sim::ARM_STACK_TOP - 4, 4, Reach::Stack},
        {STACK, 1, Reach::Stack},
        {sim::ARM_STACK_TOP - 2, 4, Reach::Outside},
        {IMAGE, 4, Reach::Area},
        {BLOCK_B - 2, 4, Reach::Outside},
        {STACK - 4, 4, Reach::BelowStack},
        {STACK - ProgramMemory::STACK_GUARD, 4, Reach::BelowStack},
        {STACK - ProgramMemory::STACK_GUARD - 4, 4, Reach::Outside},
        {hw::SRAM_MIRROR + 0x20u, 4, Reach::Outside},
        {0x20000000u, 4, Reach::NotHandheld},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(memory_.reach(c.address, c.size), c.reach) << sim::hexWord(c.address);
    }
}

TEST_F(ProgramMemoryTest, MemoryAndRegisterSpacesByAddress) {
    // Each range is probed at its last byte and one past it. The gaps are neither memory nor
    // registers, so a false from one check doesn't imply a true from the other.
    const struct {
        uint32_t address;
        bool memory;
        bool registers;
    } cases[] = {
        {hw::SRAM_MIRROR, true, false},
        {hw::SRAM_MIRROR + hw::SRAM_SIZE - 1, true, false},
        {hw::SRAM_MIRROR + hw::SRAM_SIZE, false, false},
        {hw::SDRAM_BASE, true, false},
        {hw::SDRAM_BASE + hw::SDRAM_SIZE_COLOUR - 1, true, false},
        {hw::SDRAM_BASE + hw::SDRAM_SIZE_COLOUR, false, false},
        {hw::SRAM_BASE + hw::SRAM_SIZE - 1, true, false},
        {hw::APB_BASE - 1, false, false},
        {hw::APB_BASE, false, true},
        {hw::APB_BASE + hw::APB_SIZE - 1, false, true},
        {hw::APB_BASE + hw::APB_SIZE, false, false},
        {hw::LCD + hw::LCD_SIZE - 1, false, true},
        {hw::LCD + hw::LCD_SIZE, false, false},
        {hw::INTC, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sim::hexWord(c.address));
        EXPECT_EQ(memory_.isMemory(c.address), c.memory);
        EXPECT_EQ(ProgramMemory::inRegisterPage(c.address), c.registers);
    }
}

TEST_F(ProgramMemoryTest, PeekGivesHostBytesOnlyWithinOneRegion) {
    const uint32_t sdramEnd = hw::SDRAM_BASE + hw::SDRAM_SIZE_COLOUR;
    // The same pointer as the device gives, so peek shows the live bytes and not a copy.
    EXPECT_EQ(memory_.peek(IMAGE, 4), dev_.hostPointer(IMAGE, 4));
    EXPECT_NE(memory_.peek(sdramEnd - 4, 4), nullptr);
    // Starts inside SDRAM but has two bytes past its end; a valid first byte isn't enough.
    EXPECT_EQ(memory_.peek(sdramEnd - 2, 4), nullptr);
    EXPECT_EQ(memory_.peek(0x20000000u, 1), nullptr);
    // Written lowest byte first, 78 56 34 12, which wordAt must read as little-endian 0x12345678.
    uint8_t* bytes = dev_.hostPointer(BLOCK_A, 4);
    bytes[0] = 0x78;
    bytes[1] = 0x56;
    bytes[2] = 0x34;
    bytes[3] = 0x12;
    EXPECT_EQ(memory_.wordAt(BLOCK_A), 0x12345678u);
    // A word that crosses the end reads as 0, so a caller can't tell it from a stored zero by the
    // value alone.
    EXPECT_EQ(memory_.wordAt(sdramEnd - 2), 0u);
}

} // namespace
