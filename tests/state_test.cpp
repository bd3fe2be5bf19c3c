// The state file, the file copy and the startup copy, on the device
// model's file store.
#include "app/state.h"
#include "common/state_file.h"
#include "tests/fixture.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A device that also notes the byte count of every file write.
class WriteLogDevice : public sim::Device {
  public:
    using sim::Device::Device;
    bool service(uint32_t number, sim::ServiceArgs& args) override {
        if (number == sim::SVC_WRITE_FILE) {
            writes.push_back(static_cast<int32_t>(args.word(1) * args.word(2)));
        }
        return sim::Device::service(number, args);
    }
    std::vector<int32_t> writes;
};

class State : public ::testing::Test {
  protected:
    State() : hh(sim::Model::Colour) {}

    // No file is left open (handles are numbered from 1).
    void expectNothingOpen() {
        for (uint32_t handle = 1; handle < 32; ++handle) {
            EXPECT_FALSE(hh.dev.store().isOpen(handle)) << "handle " << handle;
        }
    }
    void expectNoFault() { EXPECT_EQ(hh.dev.runState(), sim::RunState::Running); }

    zt::BasicHandheld<WriteLogDevice> hh;
};

Bytes pattern(size_t size, uint8_t seed) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) {
        b[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
    }
    return b;
}

// A record with every byte distinct, to see each word land in its place.
const StateRecord SAMPLE = {0x11223344, 0x55667788, static_cast<int32_t>(0x99AABBCC), 0x0D0E0F10,
                            0x01020304};
const Bytes SAMPLE_BYTES = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0xCC, 0xBB,
                            0xAA, 0x99, 0x10, 0x0F, 0x0E, 0x0D, 0x04, 0x03, 0x02, 0x01};

// A record already holding something, to see what a read leaves.
StateRecord filled() {
    return StateRecord{-1, -1, -1, -1, -1};
}

void expectRecord(const StateRecord& r, const StateRecord& expected) {
    EXPECT_EQ(r.config, expected.config);
    EXPECT_EQ(r.phase, expected.phase);
    EXPECT_EQ(r.testConfig, expected.testConfig);
    EXPECT_EQ(r.baseCeiling, expected.baseCeiling);
    EXPECT_EQ(r.freezeBase, expected.freezeBase);
}

TEST_F(State, PathsAreTheProgramsOwn) {
    EXPECT_STREQ(STATE_FILE_PATH, "/documents/ndless/zorpa.cfg.tns");
    EXPECT_STREQ(STARTUP_DIR_PATH, "/documents/ndless/startup/");
    EXPECT_STREQ(STARTUP_COPY_DIR, "/documents/ndless/startup/z/");
    EXPECT_STREQ(STARTUP_COPY_PATH, "/documents/ndless/startup/z/z.tns");
}

// The host side (the narrator, the window, the fuzzers) names the program's
// files and reads its record through one definition of its own, which must
// agree with the program's.
TEST_F(State, HostSideReadsWhatTheProgramWrites) {
    EXPECT_STREQ(sim::STATE_FILE, STATE_FILE_PATH);
    EXPECT_STREQ(sim::STARTUP_COPY, STARTUP_COPY_PATH);
    EXPECT_EQ(setState(&SAMPLE), 1);
    auto bytes = hh.read(sim::STATE_FILE);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), sim::STATE_FILE_BYTES);
    auto decoded = sim::decodeStateFile(*bytes);
    ASSERT_TRUE(decoded);
    expectRecord(*decoded, SAMPLE);
    EXPECT_EQ(sim::encodeStateFile(SAMPLE), *bytes);
    bytes->pop_back();
    EXPECT_FALSE(sim::decodeStateFile(*bytes)) << "a record is whole or none";
}

TEST_F(State, SetStateWritesTheTwentyBytesLittleEndian) {
    EXPECT_EQ(setState(&SAMPLE), 1);
    EXPECT_EQ(hh.read(STATE_FILE_PATH), SAMPLE_BYTES);
    StateRecord back = filled();
    EXPECT_EQ(getState(&back), 1);
    expectRecord(back, SAMPLE);
    expectNothingOpen();
}

TEST_F(State, ShortFileLeavesTheMissingWordsZero) {
    hh.write(STATE_FILE_PATH, Bytes(SAMPLE_BYTES.begin(), SAMPLE_BYTES.begin() + 8));
    StateRecord r = filled();
    EXPECT_EQ(getState(&r), 1);
    expectRecord(r, StateRecord{SAMPLE.config, SAMPLE.phase, 0, 0, 0});
}

TEST_F(State, EmptyFileReadsAsAllZero) {
    hh.write(STATE_FILE_PATH, {});
    StateRecord r = filled();
    EXPECT_EQ(getState(&r), 1);
    expectRecord(r, StateRecord{0, 0, 0, 0, 0});
}

TEST_F(State, LongFileUsesTheFirstTwentyBytesAndIsRewrittenShort) {
    Bytes longer = SAMPLE_BYTES;
    for (uint8_t extra = 0; extra < 10; ++extra) {
        longer.push_back(0xE0 + extra);
    }
    hh.write(STATE_FILE_PATH, longer);
    StateRecord r = filled();
    EXPECT_EQ(getState(&r), 1);
    expectRecord(r, SAMPLE);
    EXPECT_EQ(setState(&r), 1);
    EXPECT_EQ(hh.read(STATE_FILE_PATH), SAMPLE_BYTES);
}

TEST_F(State, MissingFileLeavesTheRecordUntouched) {
    StateRecord r = SAMPLE;
    EXPECT_EQ(getState(&r), 0);
    expectRecord(r, SAMPLE);
    expectNoFault();
}

TEST_F(State, MissingFolderFailsBothWays) {
    std::filesystem::remove_all(hh.host("/documents/ndless"));
    StateRecord r = SAMPLE;
    EXPECT_EQ(setState(&r), 0);
    EXPECT_FALSE(hh.exists(STATE_FILE_PATH));
    EXPECT_EQ(getState(&r), 0);
    expectRecord(r, SAMPLE);
    expectNoFault();
}

// ---- copy ----

// Sizes around the 1024-byte chunk. Each chunk is one write of its length;
// an exact multiple of 1024 ends without an empty write.
TEST_F(State, CopyMovesEveryByteInChunks) {
    for (size_t size : {0, 1, 1023, 1024, 1025, 2048, 3072, 5000}) {
        SCOPED_TRACE(size);
        Bytes content = pattern(size, static_cast<uint8_t>(size));
        hh.write("/documents/a.tns", content);
        hh.dev.writes.clear();

        EXPECT_EQ(copy("/documents/a.tns", "/documents/b.tns"), 1);

        EXPECT_EQ(hh.read("/documents/b.tns"), content);
        std::vector<int32_t> chunks;
        for (size_t left = size; left > 0; left -= std::min<size_t>(left, 1024)) {
            chunks.push_back(static_cast<int32_t>(std::min<size_t>(left, 1024)));
        }
        EXPECT_EQ(hh.dev.writes, chunks);
        expectNothingOpen();
    }
}

TEST_F(State, CopyOverwritesALongerDestination) {
    hh.write("/documents/b.tns", pattern(4000, 1));
    hh.write("/documents/a.tns", pattern(1500, 2));
    EXPECT_EQ(copy("/documents/a.tns", "/documents/b.tns"), 1);
    EXPECT_EQ(hh.read("/documents/b.tns"), pattern(1500, 2));
}

// A missing source: nothing is read, and the destination is not opened, so
// an existing one keeps its content.
TEST_F(State, CopyFromAMissingSourceTouchesNothing) {
    hh.write("/documents/b.tns", pattern(100, 3));
    EXPECT_EQ(copy("/documents/missing.tns", "/documents/b.tns"), 0);
    EXPECT_EQ(hh.read("/documents/b.tns"), pattern(100, 3));
    EXPECT_TRUE(hh.dev.writes.empty());
    expectNoFault();
    expectNothingOpen();
}

// A destination that cannot open: nothing is written, and the source is
// closed again.
TEST_F(State, CopyToAnUnopenableDestinationClosesTheSource) {
    hh.write("/documents/a.tns", pattern(100, 4));
    EXPECT_EQ(copy("/documents/a.tns", "/documents/no/such/folder/b.tns"), 0);
    EXPECT_EQ(copy("/documents/a.tns", "/documents"), 0); // a folder
    EXPECT_TRUE(hh.dev.writes.empty());
    EXPECT_EQ(hh.read("/documents/a.tns"), pattern(100, 4));
    expectNoFault();
    expectNothingOpen();
}

// ---- startup copy ----

const char OWN_FILE[] = "/documents/ndless/zorpa.tns";

TEST_F(State, InstallMakesTheFoldersAndTheCopy) {
    hh.write(OWN_FILE, pattern(3000, 5));
    installStartupCopy(OWN_FILE);
    EXPECT_TRUE(hh.dev.store().isDir(STARTUP_DIR_PATH));
    EXPECT_TRUE(hh.dev.store().isDir(STARTUP_COPY_DIR));
    EXPECT_EQ(hh.read(STARTUP_COPY_PATH), pattern(3000, 5));
    expectNothingOpen();
}

TEST_F(State, InstallTwiceOverwritesTheCopy) {
    hh.write(OWN_FILE, pattern(3000, 5));
    installStartupCopy(OWN_FILE);
    hh.write(OWN_FILE, pattern(1200, 6));
    installStartupCopy(OWN_FILE);
    EXPECT_EQ(hh.read(STARTUP_COPY_PATH), pattern(1200, 6));
    expectNoFault();
}

// The launcher hands a startup program its path relative to the documents
// folder, which is then the current folder.
TEST_F(State, InstallFromARelativeOwnPath) {
    hh.write(OWN_FILE, pattern(2100, 7));
    installStartupCopy("./ndless/zorpa.tns");
    EXPECT_EQ(hh.read(STARTUP_COPY_PATH), pattern(2100, 7));
}

// A search begun by the startup copy itself: source and destination are the
// same file, which must stay whole, however the path is spelled.
TEST_F(State, InstallWhenTheProgramIsTheCopyKeepsItWhole) {
    for (const char* own : {"./ndless/startup/z/z.tns", "/documents/ndless/startup/z/z.tns",
                            "ndless/startup/z/z.tns"}) {
        SCOPED_TRACE(own);
        hh.write(STARTUP_COPY_PATH, pattern(2500, 8));
        hh.dev.writes.clear();
        installStartupCopy(own);
        EXPECT_EQ(hh.read(STARTUP_COPY_PATH), pattern(2500, 8));
        EXPECT_TRUE(hh.dev.writes.empty());
        expectNoFault();
        expectNothingOpen();
    }
}

TEST_F(State, RemoveTFilesRemovesTheCopyAndItsFolderOnly) {
    hh.write(OWN_FILE, pattern(10, 9));
    installStartupCopy(OWN_FILE);
    removeTFiles();
    EXPECT_FALSE(hh.exists(STARTUP_COPY_PATH));
    EXPECT_FALSE(hh.exists(STARTUP_COPY_DIR));
    EXPECT_TRUE(hh.dev.store().isDir(STARTUP_DIR_PATH));
    EXPECT_TRUE(hh.exists(OWN_FILE));
}

// Nothing to remove, or only the folder: no fault, nothing else touched.
TEST_F(State, RemoveTFilesWhenMissing) {
    removeTFiles();
    expectNoFault();
    std::filesystem::create_directories(hh.host(STARTUP_COPY_DIR));
    removeTFiles();
    EXPECT_FALSE(hh.exists(STARTUP_COPY_DIR));
    removeTFiles();
    expectNoFault();
}

} // namespace
