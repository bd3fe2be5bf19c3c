// The device model on its own: the registers it knows and the faults for
// those it does not, the keypad's polarity, what the program draws straight
// onto the screen, the bounded event log and the freeze model (each model's
// answers and its memory: device_models_test; the file store:
// filestore_test; timers and interrupts: device_timers_test).
#include "fixture.h"

#include "display/console.h"
#include "graphics/screen.h"
#include "platform/platform.h"
#include "sim/device/handheld_map.h"
#include "sim/shared/text.h"

#include <functional>
#include <iterator>
#include <optional>
#include <utility>

namespace {

using sim::Model;

class DeviceTest : public zt::ModelTest {};

// Pressed keys read 1 on the colour model and 0 on the grey-scale model.
TEST_P(DeviceTest, KeypadPolarityAndWidths) {
    sim::Device& d = hh().dev;
    uint16_t idle = colour() ? 0x0000 : 0xFFFF;
    EXPECT_EQ(readReg16(0x900E001C), idle);
    d.setKey(sim::Key::Esc, true);
    EXPECT_EQ(readReg16(0x900E001C), colour() ? 0x0080 : 0xFF7F);
    // A 32-bit read takes two rows, the lower address in the low half.
    uint32_t both = readReg32(0x900E001C);
    EXPECT_EQ(both & 0xFFFF, colour() ? 0x0080u : 0xFF7Fu);
    EXPECT_EQ(both >> 16, idle);
    d.setKey(sim::Key::Esc, false);
    EXPECT_EQ(readReg16(0x900E001C), idle);
}

TEST_P(DeviceTest, ClockRegistersAndTheWordInForce) {
    sim::Device& d = hh().dev;
    uint32_t start = sim::powerOnClock(GetParam());
    EXPECT_EQ(readReg32(0x900B0000), start);
    writeReg32(0x900B0000, 0x00109002);
    EXPECT_EQ(d.clockInForce(), start) << "only the write of 4 puts it in force";
    EXPECT_EQ(readReg32(0x900B0024), start);
    writeReg32(0x900B000C, 4);
    EXPECT_EQ(d.clockInForce(), 0x00109002u);
    EXPECT_EQ(readReg32(0x900B0024), 0x00109002u);
    ASSERT_EQ(d.clockWrites().size(), 2u);
    EXPECT_EQ(d.clockWrites()[1].address, 0x900B000Cu);
}

TEST(EventLog, KeepsTheNewestEvents) {
    zt::Handheld h(Model::Colour);
    sim::Device& d = h.dev;
    uint64_t seen = 0;
    d.addObserver([&](const sim::Event&) { ++seen; });
    const uint64_t before = d.eventsDropped() + d.events().size();
    const uint64_t notes = 3 * sim::Device::EVENTS_KEPT + 5;
    for (uint64_t i = 0; i < notes; ++i) {
        d.note(std::to_string(i));
    }
    EXPECT_EQ(seen, notes);
    EXPECT_GE(d.events().size(), sim::Device::EVENTS_KEPT);
    EXPECT_LE(d.events().size(), 2 * sim::Device::EVENTS_KEPT);
    EXPECT_EQ(d.eventsDropped() + d.events().size(), before + notes);
    EXPECT_EQ(d.events().back().text, std::to_string(notes - 1));
    EXPECT_EQ(d.events().front().text,
              std::to_string(d.eventsDropped() - before)); // none lost in between
}

// What a test sees of the frame copies: the screen as it stood at each
// drawing the device noticed, with the pixel rows its event names.
struct DrawnScreens {
    std::vector<std::vector<uint8_t>> screens;
    std::vector<std::pair<int, int>> rows;
};

void watchDrawnScreens(sim::Device& d, DrawnScreens& seen) {
    d.addObserver([&d, &seen](const sim::Event& e) {
        if (e.kind == sim::Event::Kind::ScreenDrawn) {
            seen.screens.emplace_back(d.frame(), d.frame() + d.frameBytes());
            seen.rows.emplace_back(e.firstRow, e.lastRow);
        }
    });
}

// A drawing straight into the LCD's memory is seen as the next frame copy
// begins, with the screen as it stood; a copy over a screen nothing drew on
// since the last copy, or since a reset cleared it, is not.
TEST_P(DeviceTest, DrawingStraightOntoTheScreenIsSeenAsTheFrameCopyBegins) {
    sim::Device& d = hh().dev;
    DrawnScreens seen;
    watchDrawnScreens(d, seen);
    mode_bits = 4; // a previous test's colour handheld leaves 16 behind
    initScr();
    const uint32_t bytes = d.frameBytes();
    const uint32_t rowBytes = bytes / SCREEN_HEIGHT;
    std::vector<uint8_t> frame(bytes, 0x5A);
    auto copyFrame = [&] { copyMem(SCREEN_BASE_ADDR, frame.data(), bytes); };

    copyFrame();
    copyFrame();
    EXPECT_TRUE(seen.rows.empty()) << "nothing drawn since power-on or the last copy";

    struct Case {
        const char* what;
        std::function<void()> draw;
        std::optional<std::pair<int, int>> rows; // the pixel rows drawn on
    };
    const Case cases[] = {
        {"the console's line at text row 2",
         [] {
             setConsoleRow(2);
             displn("Reset detected - recovering...", 0, 1);
         },
         std::nullopt},
        {"pixel rows 24 to 35, whole",
         [&] { fillMem(SCREEN_BASE_ADDR + 24 * rowBytes, 0x00, 12 * rowBytes); },
         std::make_pair(24, 35)},
        {"one pixel", [] { setBufPixel(SCREEN_BASE_ADDR, 7, 200, 12); }, std::make_pair(200, 200)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        seen = DrawnScreens{};
        c.draw();
        std::vector<uint8_t> drawn(d.frame(), d.frame() + bytes);
        ASSERT_NE(drawn, frame);
        copyFrame();
        ASSERT_EQ(seen.screens.size(), 1u);
        EXPECT_EQ(seen.screens[0], drawn);
        if (c.rows) {
            EXPECT_EQ(seen.rows[0], *c.rows);
        }
        EXPECT_EQ(std::vector<uint8_t>(d.frame(), d.frame() + bytes), frame);
        copyFrame();
        EXPECT_EQ(seen.screens.size(), 1u) << "the copy's own bytes are not a drawing";
    }

    // A reset clears the screen: the first copy of the next boot reports
    // nothing stale, a drawing on the cleared screen is seen.
    displn("drawn before the reset", 0, 1);
    d.pressReset();
    d.beginBoot(true);
    seen = DrawnScreens{};
    copyFrame();
    EXPECT_TRUE(seen.rows.empty());
    d.pressReset();
    d.beginBoot(true);
    setConsoleRow(0);
    // Opaque: the console's black transparent text on the colour model's
    // black cleared screen would change no byte.
    displn("drawn after the reset", 0, 0);
    copyFrame();
    EXPECT_EQ(seen.screens.size(), 1u);
    // One hash a frame copy, the drawings aside.
    EXPECT_EQ(d.frameHashes().size(), 2u + 2u * std::size(cases) + 2u);
}

TEST_P(DeviceTest, IdleWithNothingToWakeItIsAFault) {
    sim::Device& d = hh().dev;
    // The OS's interrupt lines off: no interrupt can come.
    writeReg32(0xDC000000 + (colour() ? 0x14 : 0x0C), 0xFFFFFFFF);
    zt::silence(d);
    d.idle();
    EXPECT_EQ(d.runState(), sim::RunState::Fault);
    EXPECT_NE(d.faultReason().find("idle"), std::string::npos);
}

TEST_P(DeviceTest, UnknownRegistersFaultLoudly) {
    struct Case {
        const char* what;
        std::function<void(sim::Device&)> access;
        const char* reason;
    };
    const Case cases[] = {
        {"read", [](sim::Device& d) { d.read32(0x90000000); }, "read of 0x90000000"},
        {"write", [](sim::Device& d) { d.write32(0x900B0010, 1); }, "write of 0x00000001"},
        {"apply value", [](sim::Device& d) { d.write32(0x900B000C, 5); }, "0x900B000C"},
        {"16-bit clock", [](sim::Device& d) { d.read16(0x900B0000); }, "16-bit read"},
        {"unaligned", [](sim::Device& d) { d.read32(0x900E0012); }, "unaligned"},
        {"pad page",
         [](sim::Device& d) {
             uint8_t b[4];
             uint8_t page = 0x10;
             d.writeTouchpad(0xFF, 0xFF, &page);
             d.readTouchpad(0x00, 0x03, b);
         },
         "page 0x00000010"},
        {"file", [](sim::Device& d) { d.closeFile(77); }, "not open"},
        {"release", [](sim::Device& d) { d.releaseMem(0x10000000); }, "not a live heap block"},
        {"print",
         [](sim::Device& d) {
             struct NoArgs : sim::PrintArgs {
                 int32_t nextInt() override { return 0; }
                 const char* nextString() override { return ""; }
             } a;
             char out[16];
             d.printInto(out, sizeof out, "%f", a);
         },
         "not modelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zt::Handheld h(GetParam());
        zt::silence(h.dev);
        c.access(h.dev);
        EXPECT_EQ(h.dev.runState(), sim::RunState::Fault);
        EXPECT_NE(h.dev.faultReason().find(c.reason), std::string::npos) << h.dev.faultReason();
    }
}

// Every page of the register map answers what its part models and faults,
// naming the access, on the rest of the page; an address in no page faults
// the same way. The ON key's register in the clock page reads the keypad.
TEST_P(DeviceTest, RegisterMapFaultsOnWhatNoPartModels) {
    struct Case {
        uint32_t address;
        int width;
        std::optional<uint32_t> written; // nothing: a read
        const char* reason;
    };
    const Case cases[] = {
        {0x900A0004, 32, std::nullopt, "32-bit read of 0x900A0004, which"},
        {0x900A0000, 16, std::nullopt, "16-bit read of 0x900A0000, which"},
        {0x900A0008, 32, 3, "32-bit write of 0x00000003 to 0x900A0008, which"},
        {0x900BFFFC, 32, std::nullopt, "32-bit read of 0x900BFFFC, which"},
        {0x900C0000, 32, std::nullopt, "32-bit read of 0x900C0000, which"},
        {0x900D0000, 16, std::nullopt, "16-bit read of 0x900D0000, which"},
        {0x900E0020, 16, std::nullopt, "16-bit read of 0x900E0020, which"},
        {0x900E0010, 16, 1, "16-bit write of 0x00000001 to 0x900E0010, which"},
        {0xC0000000, 32, std::nullopt, "32-bit read of 0xC0000000, which"},
        {0xC0000010, 32, 0x10000000, "to 0xC0000010, which"},
        {0xC0001000, 32, std::nullopt, "32-bit read of 0xC0001000, which"},
        {0xDC000000, 16, std::nullopt, "16-bit read of 0xDC000000, which"},
        {0xDC001000, 32, std::nullopt, "32-bit read of 0xDC001000, which"},
        {0x90140030, 32, std::nullopt, "32-bit read of 0x90140030, which"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sim::hexWord(c.address));
        zt::Handheld h(GetParam());
        zt::silence(h.dev);
        if (c.written && c.width == 32) {
            h.dev.write32(c.address, *c.written);
        } else if (c.written) {
            h.dev.write16(c.address, static_cast<uint16_t>(*c.written));
        } else if (c.width == 32) {
            h.dev.read32(c.address);
        } else {
            h.dev.read16(c.address);
        }
        EXPECT_EQ(h.dev.runState(), sim::RunState::Fault);
        EXPECT_NE(h.dev.faultReason().find(c.reason), std::string::npos) << h.dev.faultReason();
    }
    zt::Handheld h(GetParam());
    EXPECT_EQ(h.dev.read32(0x900B0028), 0x10u) << "ON is up: bit 4 set";
    EXPECT_EQ(h.dev.read32(0xC0000010), h.dev.frameAddress());
    EXPECT_EQ(h.dev.runState(), sim::RunState::Running) << h.dev.faultReason();
}

TEST_P(DeviceTest, FreezeModelStopsTheProgramAtTheThreshold) {
    zt::TempDir store;
    sim::DeviceConfig c = zt::configFor(GetParam(), store.path());
    // Colour: 0x00309002 runs the CPU at 198 MHz, 0x00329002 at 222.
    // Grey: 0x00141002 at 90 MHz, 0x00001002 at 150.
    c.freezeAtMHz = colour() ? 200 : 140;
    uint32_t below = colour() ? 0x00309002u : 0x00141002u;
    uint32_t above = colour() ? 0x00329002u : 0x00001002u;
    sim::Device d(c);
    d.beginBoot(false);
    d.write32(0x900B0000, below);
    d.write32(0x900B000C, 4);
    EXPECT_EQ(d.runState(), sim::RunState::Running);
    d.write32(0x900B0000, above);
    d.write32(0x900B000C, 4);
    EXPECT_EQ(d.runState(), sim::RunState::Frozen);
    EXPECT_EQ(d.freezes(), 1);
    // A frozen handheld takes nothing more until reset.
    d.write32(0x900B0000, below);
    EXPECT_EQ(d.clockRegister(), above);
    d.pressReset();
    EXPECT_EQ(d.clockInForce(), sim::powerOnClock(GetParam()));
    EXPECT_EQ(d.boots(), 2);
}

ZT_ON_BOTH_MODELS(DeviceTest);

} // namespace
