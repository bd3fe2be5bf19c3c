// The launcher's choice of loader for a program file (sim/device/zehn_loader.h):
// zorpa.tns as the packer writes it on every revision, and small files with
// one fault each planted in a header.
#include "common/program_file.h"
#include "common/stand_in_program.h"
#include "common/zehn_format.h"
#include "sim/device/zehn_loader.h"
#include "sim/shared/host_file.h"
#include "zorpa_version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using sim::LauncherSetting;
using sim::LoadPath;
using sim::Model;
using sim::ProgramLoad;

namespace {

// The program file under test: zorpa.tns when it is built, else the native
// engine's stand-in, which the packer's layout shapes too.
std::vector<uint8_t> programFile() {
#ifdef ZORPA_TNS_PATH
    return sim::readHostFile(ZORPA_TNS_PATH, "zorpa.tns");
#else
    return sim::standInProgramFile("a stand-in\n", ZORPA_VERSION);
#endif
}

void putWordAt(std::vector<uint8_t>& file, size_t at, uint32_t word) {
    for (int i = 0; i < 4; ++i) {
        file[at + i] = static_cast<uint8_t>(word >> (8 * i));
    }
}

// A file with a plain program's start and one Zehn header: `flags` and
// `relocs` as given, executable bytes of 64 zeros.
std::vector<uint8_t> smallZehn(const std::vector<uint32_t>& flags,
                               const std::vector<uint32_t>& relocs = {0}) {
    std::vector<uint8_t> file(PROGRAM_SIGNATURE, PROGRAM_SIGNATURE + PROGRAM_SIGNATURE_BYTES);
    uint32_t part = zehn::ZEHN_HEADER_BYTES + 4 * uint32_t(relocs.size() + flags.size());
    for (uint32_t w : {zehn::ZEHN_SIGNATURE, zehn::ZEHN_VERSION, part + 64, uint32_t(relocs.size()),
                       uint32_t(flags.size()), 0u, part + 64, 0u}) {
        zehn::putWord(file, w);
    }
    for (uint32_t w : relocs) {
        zehn::putWord(file, w);
    }
    for (uint32_t w : flags) {
        zehn::putWord(file, w);
    }
    file.resize(file.size() + 64, 0);
    return file;
}

uint32_t flag(uint8_t type, uint32_t value) {
    return zehn::zehnWord(type, value);
}

} // namespace

// zorpa.tns on each model as a current launcher takes it: through its Zehn
// header, the panel declared, with what the information box shows and the
// one relocation, within the image's early part.
TEST(ZehnLoader, TakesTheProgramByItsHeaderOnEveryModel) {
    std::vector<uint8_t> file = programFile();
    for (Model model : {Model::Grey, Model::Colour, Model::CM, Model::CXW, Model::CX2}) {
        SCOPED_TRACE(sim::modelName(model));
        ProgramLoad load = sim::takeProgram(file, LauncherSetting{model});
        ASSERT_EQ(load.path, LoadPath::Zehn);
        EXPECT_TRUE(load.messageBox.empty()) << load.messageBox;
        EXPECT_TRUE(load.notModelled.empty());
        EXPECT_TRUE(load.passedOver.empty());
        EXPECT_TRUE(load.declaresPanel);
        EXPECT_EQ(load.headerOffset, 8u);
        EXPECT_EQ(load.headerOffset + load.headerPartBytes + load.executableBytes, file.size());
        EXPECT_EQ(load.allocationBytes, load.executableBytes);
        EXPECT_EQ(load.entryOffset, 0u);
        ASSERT_EQ(load.relocations.size(), 1u);
        EXPECT_LT(load.headerOffset + load.headerPartBytes + load.relocations[0] + 4,
                  uint32_t(PROGRAM_EARLY_BYTES));
        EXPECT_EQ(load.name, "zorpa");
        EXPECT_EQ(load.author, "the zorpa developers");
        EXPECT_EQ(load.notice, "Clock tuning. MIT License");
        EXPECT_EQ(load.version, zehn::versionNumber(ZORPA_VERSION));
    }
    // The plain loader's entry at offset 4 branches to the same image.
    ProgramLoad load = sim::takeProgram(file, LauncherSetting{});
    uint32_t branch = zehn::readWord(&file[4]);
    EXPECT_EQ(branch >> 24, 0xEAu);
    EXPECT_EQ(4 + 8 + 4 * (branch & 0xFFFFFFu), load.headerOffset + load.headerPartBytes);
    EXPECT_EQ(sim::imageFileOffset(file), load.headerOffset + load.headerPartBytes);
}

// Revisions: before Zehn the plain loader; before the flag the panel is not
// declared (compatibility mode on the handhelds that have it).
TEST(ZehnLoader, RevisionsBeforeZehnOrTheFlag) {
    std::vector<uint8_t> file = programFile();
    struct Case {
        int32_t revision;
        LoadPath path;
        bool declares;
    } cases[] = {{1999, LoadPath::Plain, false},
                 {2000, LoadPath::Zehn, false},
                 {2004, LoadPath::Zehn, false},
                 {2005, LoadPath::Zehn, true},
                 {sim::LAUNCHER_REVISION_DEFAULT, LoadPath::Zehn, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.revision);
        ProgramLoad load = sim::takeProgram(file, LauncherSetting{Model::CXW, {}, c.revision});
        EXPECT_EQ(load.path, c.path);
        EXPECT_EQ(load.declaresPanel, c.declares);
    }
}

// A copy cut short by a reset, at any chunk, is refused by the Zehn loader
// (a short read) and runs as a plain program.
TEST(ZehnLoader, ACopyCutShortFallsBackToThePlainLoader) {
    std::vector<uint8_t> file = programFile();
    for (size_t cut = PROGRAM_EARLY_BYTES; cut < file.size(); cut += PROGRAM_EARLY_BYTES) {
        std::vector<uint8_t> shortCopy(file.begin(), file.begin() + cut);
        ProgramLoad load = sim::takeProgram(shortCopy, LauncherSetting{Model::CXW});
        ASSERT_EQ(load.path, LoadPath::Plain) << cut;
        ASSERT_EQ(load.passedOver.size(), 1u) << cut;
        EXPECT_NE(load.passedOver[0].find("comes up short"), std::string::npos);
    }
}

// The scan: a pair found by accident before the real header is tried first
// and passed over when invalid; a header beyond the first 20 KiB is never
// seen.
TEST(ZehnLoader, TheScanTriesEveryPairInTheFirst20KiB) {
    std::vector<uint8_t> file = smallZehn({flag(zehn::FLAG_RUNS_ON_HWW, 1)});
    std::vector<uint8_t> accidental(file.begin(), file.begin() + 4);
    for (uint32_t w : {zehn::ZEHN_SIGNATURE, zehn::ZEHN_VERSION, 0xFFFFFFFFu, 0u}) {
        zehn::putWord(accidental, w); // file size beyond its allocation
    }
    accidental.insert(accidental.end(), file.begin() + 4, file.end());
    ProgramLoad load = sim::takeProgram(accidental, LauncherSetting{Model::CXW});
    EXPECT_EQ(load.path, LoadPath::Zehn);
    EXPECT_EQ(load.headerOffset, 20u);
    ASSERT_EQ(load.passedOver.size(), 1u);
    EXPECT_NE(load.passedOver[0].find("exceeds its allocation"), std::string::npos)
        << load.passedOver[0];

    std::vector<uint8_t> far(PROGRAM_SIGNATURE, PROGRAM_SIGNATURE + PROGRAM_SIGNATURE_BYTES);
    far.resize(zehn::ZEHN_SCAN_BYTES - 4, 0);
    far.insert(far.end(), file.begin() + 4, file.end());
    EXPECT_EQ(sim::takeProgram(far, LauncherSetting{Model::CXW}).path, LoadPath::Plain);
}

// Headers the loader refuses (the scan goes on: here to the plain loader),
// flags that end in a message box, and what the model does not know.
TEST(ZehnLoader, RefusedHeadersMessageBoxesAndWhatIsNotModelled) {
    using zehn::zehnWord;
    struct Case {
        const char* what;
        std::vector<uint32_t> flags, relocs;
        int32_t revision;
        Model model;
        LoadPath path;
        const char* box;         // the message box's text, "" for none
        const char* notModelled; // "" for nothing
    } cases[] = {
        {"relocation past the allocation",
         {},
         {zehnWord(zehn::RELOC_ADD_BASE, 64)},
         2040,
         Model::CXW,
         LoadPath::Plain,
         "",
         ""},
        {"unaligned marker, old launcher",
         {},
         {zehnWord(zehn::RELOC_UNALIGNED, 0)},
         2005,
         Model::CXW,
         LoadPath::Plain,
         "",
         ""},
        {"unaligned marker",
         {},
         {zehnWord(zehn::RELOC_UNALIGNED, 0)},
         2006,
         Model::CXW,
         LoadPath::Zehn,
         "",
         ""},
        {"no relocation, old launcher",
         {},
         {},
         2016,
         Model::CXW,
         LoadPath::Zehn,
         "",
         "without relocations"},
        {"no relocation", {}, {}, 2017, Model::CXW, LoadPath::Zehn, "", ""},
        {"compressed",
         {},
         {zehnWord(zehn::RELOC_FILE_COMPRESSED, 0)},
         2040,
         Model::CXW,
         LoadPath::Zehn,
         "",
         "compressed"},
        {"not on colour",
         {flag(zehn::FLAG_RUNS_ON_COLOUR, 0)},
         {0},
         2040,
         Model::CXW,
         LoadPath::Zehn,
         "This program doesn't support colour handhelds",
         ""},
        {"not on colour, grey",
         {flag(zehn::FLAG_RUNS_ON_COLOUR, 0)},
         {0},
         2040,
         Model::Grey,
         LoadPath::Zehn,
         "",
         ""},
        {"not on 32 MiB, CM",
         {flag(zehn::FLAG_RUNS_ON_32MB, 0)},
         {0},
         2040,
         Model::CM,
         LoadPath::Zehn,
         "This program doesn't support handhelds with 32 MiB of RAM",
         ""},
        {"revision too old",
         {flag(zehn::FLAG_REVISION_MIN, 2041)},
         {0},
         2040,
         Model::CX2,
         LoadPath::Zehn,
         "This program needs launcher revision 2041 or later",
         ""},
        {"launcher version",
         {flag(zehn::FLAG_LAUNCHER_VERSION_MIN, 1)},
         {0},
         2040,
         Model::CX2,
         LoadPath::Zehn,
         "",
         "launcher-version"},
        {"unknown flag", {flag(99, 1)}, {0}, 2040, Model::CX2, LoadPath::Zehn, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramLoad load = sim::takeProgram(smallZehn(c.flags, c.relocs),
                                            LauncherSetting{c.model, {}, c.revision});
        EXPECT_EQ(load.path, c.path);
        EXPECT_EQ(load.messageBox, c.box);
        EXPECT_NE(load.notModelled.find(c.notModelled), std::string::npos) << load.notModelled;
        EXPECT_EQ(load.notModelled.empty(), std::string(c.notModelled).empty());
    }
    // A wrong version.
    std::vector<uint8_t> file = smallZehn({});
    putWordAt(file, 8, 2);
    EXPECT_EQ(sim::takeProgram(file, LauncherSetting{}).path, LoadPath::Plain);
}

// Holding CAT: the information box instead of the program.
TEST(ZehnLoader, CatShowsTheInformationBox) {
    LauncherSetting setting{Model::CXW};
    setting.catHeld = true;
    ProgramLoad load = sim::takeProgram(programFile(), setting);
    EXPECT_EQ(load.messageBox,
              "Name: zorpa\nVersion: " + std::to_string(zehn::versionNumber(ZORPA_VERSION)) +
                  "\nAuthor: the zorpa developers\nNotice: Clock tuning. MIT "
                  "License");
}

// The allocation: executable bytes, zeros to its size, the base added.
TEST(ZehnLoader, TheAllocationIsZeroFilledAndRelocated) {
    std::vector<uint8_t> file = smallZehn({}, {zehn::zehnWord(zehn::RELOC_ADD_BASE_TABLE, 8)});
    uint32_t part = zehn::ZEHN_HEADER_BYTES + 4;
    putWordAt(file, 4 + 8, part + 32);    // file_size: 32 executable bytes
    putWordAt(file, 4 + part + 8, 0x100); // the table: 0x100, 0x200, end
    putWordAt(file, 4 + part + 12, 0x200);
    putWordAt(file, 4 + part + 16, 0xFFFFFFFFu);
    putWordAt(file, 4 + part + 20, 0xA5A5A5A5u); // after the table
    ProgramLoad load = sim::takeProgram(file, LauncherSetting{});
    ASSERT_EQ(load.path, LoadPath::Zehn);
    EXPECT_EQ(load.executableBytes, 32u);
    EXPECT_EQ(load.allocationBytes, 64u);
    std::vector<uint8_t> out = sim::zehnAllocation(file, load, 0x10400000u);
    ASSERT_EQ(out.size(), 64u);
    EXPECT_EQ(zehn::readWord(&out[8]), 0x10400100u);
    EXPECT_EQ(zehn::readWord(&out[12]), 0x10400200u);
    EXPECT_EQ(zehn::readWord(&out[16]), 0xFFFFFFFFu);
    EXPECT_EQ(zehn::readWord(&out[20]), 0xA5A5A5A5u);
    for (size_t i = 32; i < 64; ++i) {
        EXPECT_EQ(out[i], 0) << i;
    }
}
