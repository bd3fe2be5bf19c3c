// The device model on its own: the file store's refusals, the registers it
// knows and the faults for those it does not, the keypad's polarity, what
// the program draws straight onto the screen, each model's answers, the
// bounded event log and the freeze model (timers and interrupts:
// device_timers_test).
#include "fixture.h"

#include "display/console.h"
#include "graphics/screen.h"
#include "platform/platform.h"
#include "sim/device/filestore.h"
#include "sim/device/handheld_map.h"
#include "sim/device/memory.h"

#include <sys/stat.h>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <utility>
#include <unistd.h>

namespace {

using sim::Model;

TEST(FileStore, PathsStayInsideTheRoot) {
    zt::TempDir root;
    sim::FileStore store(root.path() + "/store");
    struct Case {
        const char* path;
        const char* normalised; // nullptr: refused
    };
    const Case cases[] = {
        {"/documents/ndless/zorpa.cfg.tns", "/documents/ndless/zorpa.cfg.tns"},
        {"./ndless/startup/z/z.tns", "/documents/ndless/startup/z/z.tns"},
        {"ndless//x", "/documents/ndless/x"},
        {"/documents/../documents/a", "/documents/a"},
        {"../..", nullptr},
        {"/..", nullptr},
        {"/documents/../../etc/passwd", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto n = store.normalise(c.path);
        if (c.normalised == nullptr) {
            EXPECT_FALSE(n);
            EXPECT_EQ(store.open(c.path, "w"), 0u);
        } else {
            ASSERT_TRUE(n);
            EXPECT_EQ(*n, c.normalised);
        }
    }
}

TEST(FileStore, SymbolicLinksAreRefused) {
    zt::TempDir root;
    zt::TempDir outside;
    sim::FileStore store(root.path());
    ASSERT_TRUE(store.makeDir("/documents"));
    ASSERT_EQ(symlink(outside.path().c_str(), (root.path() + "/documents/out").c_str()), 0);
    ASSERT_EQ(symlink("/etc/hostname", (root.path() + "/documents/host").c_str()), 0);
    EXPECT_EQ(store.open("/documents/out/x", "w"), 0u);
    EXPECT_EQ(store.open("/documents/host", "r"), 0u);
    EXPECT_FALSE(store.makeDir("/documents/out/sub"));
    EXPECT_FALSE(store.remove("/documents/host"));
    EXPECT_FALSE(store.writeAll("/documents/out/y", {1}));
    EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
}

TEST(FileStore, OpenReadWriteAndFolders) {
    zt::TempDir root;
    sim::FileStore store(root.path());
    std::vector<std::pair<sim::FileStore::Change, std::string>> changes;
    store.setChangeSink(
        [&](sim::FileStore::Change c, const std::string& p) { changes.emplace_back(c, p); });
    EXPECT_EQ(store.open("/documents/a", "w"), 0u) << "no folder yet";
    ASSERT_TRUE(store.makeDir("/documents"));
    EXPECT_FALSE(store.makeDir("/documents")) << "exists already";
    uint32_t f = store.open("/documents/a", "wb");
    ASSERT_NE(f, 0u);
    EXPECT_EQ(store.write(f, "abc", 3), 3u);
    EXPECT_EQ(store.read(f, nullptr, 0), 0u) << "opened for writing";
    EXPECT_TRUE(store.close(f));
    EXPECT_FALSE(store.close(f));
    f = store.open("a", "r"); // relative to the current folder, /documents
    char buf[8] = {};
    EXPECT_EQ(store.read(f, buf, 8), 3u);
    EXPECT_STREQ(buf, "abc");
    store.close(f);
    EXPECT_EQ(store.open("/documents", "r"), 0u) << "a folder is no file";
    EXPECT_THROW(store.open("/documents/a", "a+"), std::invalid_argument);
    EXPECT_FALSE(store.removeDir("/documents")) << "not empty";
    EXPECT_TRUE(store.remove("/documents/a"));
    EXPECT_FALSE(store.remove("/documents/a"));
    EXPECT_TRUE(store.removeDir("/documents"));
    using C = sim::FileStore::Change;
    std::vector<std::pair<C, std::string>> expected{{C::DirCreated, "/documents"},
                                                    {C::Created, "/documents/a"},
                                                    {C::Removed, "/documents/a"},
                                                    {C::DirRemoved, "/documents"}};
    EXPECT_EQ(changes, expected);
}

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
        SCOPED_TRACE(sim::hw::hex(c.address));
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

// Each model's answers: the launcher's hardware type and subtype, the id
// register, the keypad-type byte on both keypads (the CX II's launcher
// says touchpad whatever is fitted), what sits at 0x900B0000, and the
// SDRAM's size (the CM's 32 MiB: firebird, Hackspire's SDRAM-size byte).
TEST(Models, AnswerAsTheirHardware) {
    struct Case {
        Model model;
        int32_t hwType, subtype;
        uint32_t id;
        uint8_t touchpadByte, clickpadByte;
        bool converter; // the CX II's converter instead of the clock controller
        uint32_t sdramMiB;
    };
    const Case cases[] = {
        {Model::Grey, 0, 0, 0x01000010u, 4, 1, false, 32},
        {Model::Colour, 1, 0, 0x00000101u, 4, 1, false, 64},
        {Model::CM, 1, 1, 0x00000101u, 4, 1, false, 32},
        {Model::CXW, 1, 0, 0x00000101u, 4, 1, false, 64},
        {Model::CX2, 1, 2, 0x00000202u, 4, 4, true, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sim::modelName(c.model));
        for (auto keypad : {sim::KeypadKind::Touchpad, sim::KeypadKind::Clickpad}) {
            zt::TempDir store;
            sim::DeviceConfig config = zt::configFor(c.model, store.path());
            config.keypad = keypad;
            sim::Device d(config);
            d.beginBoot(false);
            EXPECT_EQ(d.askHwType(), c.hwType);
            EXPECT_EQ(d.askSubtype(), c.subtype);
            EXPECT_EQ(d.read32(0x900A0000), c.id);
            uint8_t* byte = d.hostPointer(d.askKeypadType(), 1);
            ASSERT_NE(byte, nullptr);
            EXPECT_EQ(*byte, keypad == sim::KeypadKind::Touchpad ? c.touchpadByte : c.clickpadByte);
            EXPECT_EQ(d.read32(0x900B0000), c.converter ? 0x6969u : sim::powerOnClock(c.model));
            EXPECT_EQ(d.runState(), sim::RunState::Running) << d.faultReason();
            zt::silence(d);
            d.write32(0x900B0000 + (c.converter ? 0x8000u : 0u), 0x00309002u);
            if (c.converter) {
                EXPECT_EQ(d.runState(), sim::RunState::Fault);
                EXPECT_NE(d.faultReason().find("32-bit write of 0x00309002 to 0x900B8000"),
                          std::string::npos)
                    << d.faultReason();
                EXPECT_NE(d.faultReason().find("converter"), std::string::npos);
            } else {
                EXPECT_EQ(d.runState(), sim::RunState::Running) << d.faultReason();
            }
            EXPECT_EQ(d.clockPageAccesses(), 2);
            const uint32_t end = 0x10000000u + (c.sdramMiB << 20);
            EXPECT_NE(d.hostPointer(end - 4, 4), nullptr);
            EXPECT_EQ(d.hostPointer(end, 4), nullptr);
        }
    }
}

// The LCD controller's page under the launcher's compatibility mode (the
// CX of hardware W, the CX II) and without it, access by access as the
// native engine makes them: dropped writes to 0xC0000000-0xC000000C, the
// frame address at 0xC0000010, every access counted, the controller mapped
// back after 12 (of which a CX II's launcher spends 3), and a reset that
// starts the count afresh. What is not modelled faults, naming it.
TEST(CompatibilityMode, AccessKindsAndTheCount) {
    enum Op { R32, W32, R16, RESET };
    struct Step {
        Op op;
        uint32_t address = 0;
        int times = 1;
        bool faults = false;
        const char* reason = "";
    };
    struct Case {
        const char* what;
        Model model;
        std::vector<Step> steps;
        int counted; // emulated accesses at the end
    };
    const uint32_t TIMING0 = 0xC0000000, TIMING3 = 0xC000000C, FRAME = 0xC0000010,
                   OTHER = 0xC0000018;
    const char* EMULATED = "as the launcher's compatibility mode emulates it";
    const Case cases[] = {
        {"CX of hardware W: timing writes dropped, the frame read",
         Model::CXW,
         {{W32, TIMING0}, {W32, TIMING3}, {R32, FRAME, 3}},
         5},
        {"CX of hardware W: an unknown register faults",
         Model::CXW,
         {{R32, OTHER, 1, true, EMULATED}},
         1},
        {"CX of hardware W: a timing register read faults",
         Model::CXW,
         {{R32, TIMING0, 1, true, EMULATED}},
         1},
        {"CX of hardware W: a write of the frame register faults",
         Model::CXW,
         {{W32, FRAME, 1, true, EMULATED}},
         1},
        {"CX of hardware W: a 16-bit read faults",
         Model::CXW,
         {{R16, FRAME, 1, true, "16-bit read"}},
         0},
        {"CX of hardware W: mapped back after 12, the timings reach the controller",
         Model::CXW,
         {{W32, TIMING0, 12}, {R32, FRAME}, {W32, TIMING0, 1, true, "does not know"}},
         12},
        {"CX II: the launcher has spent 3",
         Model::CX2,
         {{W32, TIMING3, 9}, {W32, TIMING3, 1, true, "does not know"}},
         12},
        {"a reset starts the count afresh",
         Model::CXW,
         {{W32, TIMING0, 12}, {RESET}, {W32, TIMING0, 2}},
         2},
        {"CX: no compatibility mode, a timing write faults",
         Model::Colour,
         {{R32, FRAME}, {W32, TIMING0, 1, true, "does not know"}},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zt::TempDir store;
        sim::Device d(zt::configFor(c.model, store.path()));
        d.beginBoot(false);
        for (const Step& s : c.steps) {
            for (int i = 0; i < s.times; ++i) {
                switch (s.op) {
                case R32:
                    EXPECT_EQ(d.read32(s.address), s.faults ? 0u : sim::modelFrameAddress(c.model));
                    break;
                case W32:
                    d.write32(s.address, 0x12345678u);
                    break;
                case R16:
                    d.read16(s.address);
                    break;
                case RESET:
                    d.pressReset();
                    d.beginBoot(false);
                    break;
                }
            }
            if (s.faults) {
                EXPECT_EQ(d.runState(), sim::RunState::Fault);
                EXPECT_NE(d.faultReason().find(s.reason), std::string::npos) << d.faultReason();
            } else {
                ASSERT_EQ(d.runState(), sim::RunState::Running) << d.faultReason();
            }
        }
        EXPECT_EQ(d.lcdEmulatedAccesses(), c.counted);
    }
}

// The hardware's reading of a clock word agrees with the examples a user
// reads off the panel.
TEST(Frequencies, OfKnownWords) {
    struct Case {
        Model model;
        uint32_t word;
        int32_t base, cpu, ahb;
    };
    const Case cases[] = {
        {Model::Grey, 0x142002, 180, 90, 45},    {Model::Grey, 0x1F1102, 27, 13, 13},
        {Model::Colour, 0x142002, 240, 120, 40}, {Model::Colour, 0x2B1002, 132, 132, 66},
        {Model::Colour, 0x10A103, 48, 24, 8},    {Model::Colour, 0x561002, 264, 132, 66},
        {Model::Grey, 0x140000, 180, 0, 0},
    };
    for (const auto& c : cases) {
        sim::Frequencies f = sim::frequenciesOf(c.model, c.word);
        EXPECT_EQ(f.base, c.base) << std::hex << c.word;
        EXPECT_EQ(f.cpu, c.cpu) << std::hex << c.word;
        EXPECT_EQ(f.ahb, c.ahb) << std::hex << c.word;
    }
}

} // namespace

namespace {

// First fit from the heap's bottom, block by block: what the heap's
// allocation must give, however it finds it.
uint32_t firstFit(const std::map<uint32_t, uint32_t>& blocks, uint32_t bytes, uint32_t alignment,
                  uint32_t offset) {
    auto fit = [&](uint32_t at) {
        uint32_t a = (at - offset + alignment - 1) / alignment * alignment + offset;
        return a < at ? a + alignment : a;
    };
    uint32_t candidate = fit(sim::hw::HEAP_BASE);
    for (const auto& [a, s] : blocks) {
        if (candidate + bytes <= a) {
            break;
        }
        if (a + s > candidate) {
            candidate = fit(a + s);
        }
    }
    return candidate + bytes > sim::hw::HEAP_BASE + sim::hw::HEAP_SIZE ? 0 : candidate;
}

} // namespace

// Allocations and releases in a seeded mix of sizes, alignments and orders
// land where a plain first fit puts them.
TEST(HeapAllocation, IsFirstFitFromTheBottom) {
    sim::Memory memory(sim::Model::Colour);
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    std::vector<uint32_t> live;
    for (int i = 0; i < 20000; ++i) {
        uint64_t r = next();
        if (r % 3 == 0 && !live.empty()) {
            size_t k = static_cast<size_t>(next() % live.size());
            ASSERT_TRUE(memory.release(live[k]));
            live.erase(live.begin() + static_cast<long>(k));
            continue;
        }
        uint32_t bytes = r % 5 == 0 ? static_cast<uint32_t>(next() % 40000) + 1
                                    : static_cast<uint32_t>(next() % 24) + 1;
        bool plain = r % 11 != 0;
        uint32_t alignment = plain ? 8 : 32, offset = plain ? 0 : 4;
        uint32_t expected = firstFit(memory.allocations(), bytes, alignment, offset);
        uint32_t got = memory.allocate(bytes, alignment, offset);
        ASSERT_EQ(got, expected) << "allocation " << i;
        if (got != 0) {
            live.push_back(got);
        }
    }
    uint32_t total = 0;
    for (const auto& [a, s] : memory.allocations()) {
        total += s;
    }
    EXPECT_EQ(memory.inUse(), total);
}
