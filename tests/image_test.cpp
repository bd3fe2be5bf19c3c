// The program's check of its own file (ownFileWhole) and the start-up check
// before main (startCheck), on the device model's file store.
#include "app/image.h"
#include "common/program_file.h"
#include "app/state.h"
#include "tests/fixture.h"

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A program file of `size` bytes: "PRG\0", a pattern, the end marker.
Bytes wholeFile(size_t size) {
    Bytes b(size);
    const char signature[4] = {'P', 'R', 'G', '\0'};
    for (size_t i = 0; i < size; ++i) {
        b[i] = i < 4 ? static_cast<uint8_t>(signature[i]) : static_cast<uint8_t>(i * 13 + i / 256);
    }
    for (size_t i = 0; i < 4; ++i) {
        b[size - 4 + i] = static_cast<uint8_t>(PROGRAM_END_MARKER >> (8 * i));
    }
    return b;
}

Bytes cut(const Bytes& b, size_t size) {
    return Bytes(b.begin(), b.begin() + static_cast<long>(size));
}

class Image : public ::testing::Test {
  protected:
    Image() : hh(sim::Model::Colour) {}
    void expectNothingOpen() {
        for (uint32_t handle = 1; handle < 32; ++handle) {
            EXPECT_FALSE(hh.dev.store().isOpen(handle)) << "handle " << handle;
        }
    }
    zt::Handheld hh;
};

// The marker is found at the end whatever the file's length, also when the
// 1024-byte reads split it; a file cut anywhere else never ends with it.
TEST_F(Image, OwnFileWholeOnlyWhenItEndsWithTheMarker) {
    struct Case {
        const char* what;
        Bytes file;
        int32_t whole;
    };
    const Bytes big = wholeFile(5000);
    Bytes markerThenByte = wholeFile(2000);
    markerThenByte.push_back(0);
    const Case cases[] = {
        {"signature and marker", wholeFile(8), 1},
        {"1023 bytes", wholeFile(1023), 1},
        {"1024 bytes", wholeFile(1024), 1},
        {"1025 bytes, marker split 1+3", wholeFile(1025), 1},
        {"1026 bytes, marker split 2+2", wholeFile(1026), 1},
        {"1027 bytes, marker split 3+1", wholeFile(1027), 1},
        {"2048 bytes", wholeFile(2048), 1},
        {"5000 bytes", big, 1},
        {"cut at 1024", cut(big, 1024), 0},
        {"cut at 2048", cut(big, 2048), 0},
        {"last byte missing", cut(big, 4999), 0},
        {"marker missing", cut(big, 4996), 0},
        {"a byte after the marker", markerThenByte, 0},
        {"empty", {}, 0},
        {"three bytes of the marker", Bytes(big.end() - 3, big.end()), 0},
        {"the marker alone", Bytes(big.end() - 4, big.end()), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hh.write("/documents/ndless/startup/z/z.tns", c.file);
        EXPECT_EQ(ownFileWhole("/documents/ndless/startup/z/z.tns"), c.whole);
        expectNothingOpen();
    }
}

// The launcher gives startup programs their path relative to /documents.
TEST_F(Image, OwnFileWholeTakesTheLaunchersRelativePath) {
    hh.write(STARTUP_COPY_PATH, wholeFile(3000));
    EXPECT_EQ(ownFileWhole("./ndless/startup/z/z.tns"), 1);
    hh.write(STARTUP_COPY_PATH, cut(wholeFile(3000), 2048));
    EXPECT_EQ(ownFileWhole("./ndless/startup/z/z.tns"), 0);
    EXPECT_EQ(ownFileWhole("./ndless/startup/z/missing.tns"), 0);
    EXPECT_EQ(hh.dev.runState(), sim::RunState::Running);
}

// Only the startup copy, started at power-on, reads its file; only a copy
// cut short stops the program, and it removes the copy and its folder.
TEST_F(Image, StartCheckStopsOnlyATruncatedCopyAtPowerOn) {
    struct Case {
        const char* what;
        bool atPowerOn;
        const char* path;
        bool whole;
        int32_t result;
    };
    const Case cases[] = {
        {"copy cut short, power-on", true, "./ndless/startup/z/z.tns", false, 0},
        {"copy cut short, absolute path", true, "/documents/ndless/startup/z/z.tns", false, 0},
        {"whole copy, power-on", true, "./ndless/startup/z/z.tns", true, 1},
        {"copy cut short, file browser", false, "/documents/ndless/startup/z/z.tns", false, 1},
        {"another program cut short, power-on", true, "./ndless/startup/zorpa.tns", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = c.whole ? wholeFile(3000) : cut(wholeFile(3000), 1024);
        hh.write(STARTUP_COPY_PATH, file);
        hh.write("/documents/ndless/startup/zorpa.tns", file);
        hh.dev.beginBoot(c.atPowerOn);
        char path[64];
        std::snprintf(path, sizeof path, "%s", c.path);
        char* argv[] = {path, nullptr};
        EXPECT_EQ(startCheck(1, argv), c.result);
        EXPECT_EQ(hh.exists(STARTUP_COPY_PATH), c.result == 1);
        EXPECT_EQ(hh.exists(STARTUP_COPY_DIR), c.result == 1);
        EXPECT_EQ(hh.read("/documents/ndless/startup/zorpa.tns"), file);
        EXPECT_TRUE(hh.exists("/documents/ndless/startup"));
        EXPECT_TRUE(hh.dev.clockWrites().empty());
        expectNothingOpen();
    }
}

} // namespace
