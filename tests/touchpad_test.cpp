// Touchpad zones and the pad's register protocol, on the device model.
#include "platform/touchpad.h"
#include "tests/fixture.h"

#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

namespace {

// One call of a touchpad register service as the device saw it.
struct PadCall {
    bool write;
    uint8_t first, last;
    uint8_t value;      // the byte written (writes only)
    int32_t interrupts; // interrupt state at the call
    bool operator==(const PadCall& o) const {
        return write == o.write && first == o.first && last == o.last &&
               (!write || value == o.value) && interrupts == o.interrupts;
    }
};

std::ostream& operator<<(std::ostream& os, const PadCall& c) {
    return os << (c.write ? "write " : "read ") << int(c.first) << ".." << int(c.last) << " = "
              << int(c.value) << " irq " << c.interrupts;
}

// The device model with a log of the pad's register calls. The model's pad
// never fails, so a chosen call can be made to report failure; a failing
// read may still have filled the buffer, as a partial transfer would.
class PadDevice : public sim::Device {
  public:
    using sim::Device::Device;

    bool service(uint32_t number, sim::ServiceArgs& args) override {
        bool write = number == sim::SVC_WRITE_TOUCHPAD;
        if (!write && number != sim::SVC_READ_TOUCHPAD) {
            return sim::Device::service(number, args);
        }
        auto first = static_cast<uint8_t>(args.word(0));
        auto last = static_cast<uint8_t>(args.word(1));
        const uint8_t* buffer = args.bytes(2, 1, "the buffer");
        calls.push_back(PadCall{write, first, last, write ? buffer[0] : uint8_t(0), interrupts()});
        if (write && failing()) {
            args.result(0);
            return true;
        }
        bool done = sim::Device::service(number, args);
        if (failing()) {
            args.result(0);
        }
        return done;
    }

    std::vector<PadCall> calls;
    std::vector<size_t> failCalls; // 1-based numbers of the calls that fail
    bool failAll = false;

  private:
    bool failing() const {
        if (failAll) {
            return true;
        }
        for (size_t n : failCalls) {
            if (n == calls.size()) {
                return true;
            }
        }
        return false;
    }
};

const int32_t MASKED = 0xC0; // the model's state with IRQ and FIQ masked
// IRQ still masked, FIQ unmasked again: the launcher clears the FIQ mask
// after every service but the interrupt-control one.
const int32_t IRQ_MASKED = 0x80;

class TouchpadTest : public ::testing::Test {
  protected:
    void SetUp() override { start(sim::KeypadKind::Touchpad); }
    void TearDown() override { zt::detach(); }

    // A fresh run on a colour handheld with the given keypad; the
    // program's caches start empty as at program start. Interrupts are
    // enabled, so that masking and restoring show.
    void start(sim::KeypadKind keypad) {
        zt::detach();
        sim::DeviceConfig config = zt::configFor(sim::Model::Colour, store_.path());
        config.keypad = keypad;
        device_ = std::make_unique<PadDevice>(config);
        zt::attach(*device_);
        device_->setInterrupts(0);
        touchpad_info_cached = 0;
        touchpad_info.width = 0;
        touchpad_info.height = 0;
    }

    // Scans with the pad touched at (x, y); returns the arrow code.
    int scanAt(uint16_t x, uint16_t y) {
        device_->touch(x, y);
        touchpad_report_t report;
        EXPECT_EQ(touchpad_scan(&report), 0);
        return report.arrow;
    }

    PadDevice& device() { return *device_; }

  private:
    zt::TempDir store_;
    std::unique_ptr<PadDevice> device_;
};

struct ZoneCase {
    uint16_t x, y;
    int arrow;
};

TEST_F(TouchpadTest, ZonesOfTheModelledPadIncludingTheLines) {
    // Width 2328: lines at x 776 and 1552. Height 1691: lines at y 563 and
    // (2 * 1691) / 3 = 1127, where a doubled third would give 1126.
    const ZoneCase cases[] = {
        {1164, 1500, 1},
        {2000, 1500, 2},
        {2000, 845, 3},
        {2000, 200, 4},
        {1164, 200, 5},
        {300, 200, 6},
        {300, 845, 7},
        {300, 1500, 8},
        {1164, 845, 9},
        // Columns around the lines, middle band.
        {776, 845, 7},
        {777, 845, 9},
        {1551, 845, 9},
        {1552, 845, 3},
        // Bands around the lines, centre column.
        {1164, 563, 5},
        {1164, 564, 9},
        {1164, 1126, 9},
        {1164, 1127, 1},
        // The pad's corners.
        {0, 0, 6},
        {2327, 0, 4},
        {0, 1690, 8},
        {2327, 1690, 2},
    };
    for (const ZoneCase& c : cases) {
        EXPECT_EQ(scanAt(c.x, c.y), c.arrow) << "x " << c.x << " y " << c.y;
    }
}

TEST_F(TouchpadTest, ZonesOfOtherDimensions) {
    // Dimensions already cached: the scan classifies against them.
    touchpad_info.width = 300;
    touchpad_info.height = 300;
    touchpad_info_cached = 1;
    const ZoneCase square[] = {
        {100, 150, 7}, {101, 150, 9}, {199, 150, 9}, {200, 150, 3},
        {150, 100, 5}, {150, 101, 9}, {150, 199, 9}, {150, 200, 1},
    };
    for (const ZoneCase& c : square) {
        EXPECT_EQ(scanAt(c.x, c.y), c.arrow) << "x " << c.x << " y " << c.y;
    }
    // Height 101: the upper line is (2 * 101) / 3 = 67, not 66.
    touchpad_info.height = 101;
    EXPECT_EQ(scanAt(150, 66), 9);
    EXPECT_EQ(scanAt(150, 67), 1);
}

TEST_F(TouchpadTest, ReportValuesAreConvertedFromThePadsByteOrder) {
    device().touch(0x0123, 0x0456);
    touchpad_report_t report;
    std::memset(&report, 0xEE, sizeof report);
    EXPECT_EQ(touchpad_scan(&report), 0);
    EXPECT_EQ(report.x, 0x0123);
    EXPECT_EQ(report.y, 0x0456);
    EXPECT_NE(report.pressed, 0);
    EXPECT_EQ(touchpad_info_cached, 1);
    EXPECT_EQ(touchpad_info.width, 0x0918);
    EXPECT_EQ(touchpad_info.height, 0x069B);
}

TEST_F(TouchpadTest, NoPressNoArrow) {
    // The model keeps the last position after release: x and y stay nonzero.
    device().touch(1164, 845);
    device().untouch();
    touchpad_report_t report;
    std::memset(&report, 0xEE, sizeof report);
    EXPECT_EQ(touchpad_scan(&report), 0);
    EXPECT_EQ(report.pressed, 0);
    EXPECT_EQ(report.arrow, 0);
    EXPECT_NE(report.x, 0);
    for (int arrow = 0; arrow <= 9; ++arrow) {
        EXPECT_EQ(touchpad_arrow_pressed(arrow), 0) << arrow;
    }
}

TEST_F(TouchpadTest, ArrowPressedMatchesOnlyTheZoneTouched) {
    // The model's own touch points for the keys that live on the pad.
    const std::pair<sim::Key, int> keys[] = {{sim::Key::Up, ARROW_UP},
                                             {sim::Key::Right, ARROW_RIGHT},
                                             {sim::Key::Down, ARROW_DOWN},
                                             {sim::Key::Left, ARROW_LEFT},
                                             {sim::Key::Click, ARROW_CENTRE}};
    for (auto [key, arrow] : keys) {
        device().setKey(key, true);
        for (int code = 1; code <= 9; ++code) {
            EXPECT_EQ(touchpad_arrow_pressed(code), code == arrow ? 1 : 0)
                << sim::keyName(key) << " asked " << code;
        }
        device().setKey(key, false);
        EXPECT_EQ(touchpad_arrow_pressed(arrow), 0) << sim::keyName(key);
    }
}

TEST_F(TouchpadTest, DimensionsAreReadOnceWithInterruptsMaskedAndThePageRestored) {
    touchpad_info_t* info = touchpad_getinfo();
    ASSERT_EQ(info, &touchpad_info);
    const std::vector<PadCall> expected = {
        {true, 0xFF, 0xFF, 0x10, MASKED},
        {false, 0x04, 0x07, 0, IRQ_MASKED},
        {true, 0xFF, 0xFF, 0x04, IRQ_MASKED},
    };
    EXPECT_EQ(device().calls, expected);
    EXPECT_EQ(device().interrupts(), 0);
    EXPECT_EQ(info->width, 0x0918);
    EXPECT_EQ(info->height, 0x069B);

    // Cached: no register access at all.
    device().calls.clear();
    EXPECT_EQ(touchpad_getinfo(), &touchpad_info);
    EXPECT_TRUE(device().calls.empty());

    // With the dimensions cached, one scan is one read of eleven
    // registers, with interrupts as the caller had them.
    device().touch(10, 10);
    touchpad_report_t report;
    EXPECT_EQ(touchpad_scan(&report), 0);
    const std::vector<PadCall> scan = {{false, 0x00, 0x0A, 0, 0}};
    EXPECT_EQ(device().calls, scan);
}

TEST_F(TouchpadTest, OtherKeypadNeverTouchesThePad) {
    start(sim::KeypadKind::Clickpad);
    device().touch(1164, 845);
    EXPECT_EQ(touchpad_getinfo(), nullptr);
    touchpad_report_t report;
    std::memset(&report, 0xEE, sizeof report);
    EXPECT_EQ(touchpad_scan(&report), 0);
    EXPECT_EQ(report.contact, 0);
    EXPECT_EQ(report.pressed, 0);
    EXPECT_EQ(report.arrow, 0);
    EXPECT_EQ(touchpad_arrow_pressed(ARROW_CENTRE), 0);
    EXPECT_TRUE(device().calls.empty());
    EXPECT_EQ(touchpad_info_cached, 0);
}

// A failing step of the dimension read: which calls are made, and the
// interrupt state restored on every path.
struct InfoFailure {
    const char* what;
    size_t failingCall;
    size_t callsMade;
};

TEST_F(TouchpadTest, FailedDimensionReadReturnsNullAndRestoresInterrupts) {
    const InfoFailure failures[] = {
        {"page select", 1, 1}, // neither the read nor the write-back follows
        {"read", 2, 2},        // the page is not written back
        {"write-back", 3, 3},
    };
    for (const InfoFailure& f : failures) {
        start(sim::KeypadKind::Touchpad);
        device().failCalls = {f.failingCall};
        EXPECT_EQ(touchpad_getinfo(), nullptr) << f.what;
        EXPECT_EQ(device().calls.size(), f.callsMade) << f.what;
        EXPECT_EQ(device().interrupts(), 0) << f.what;
        EXPECT_EQ(touchpad_info_cached, 0) << f.what;
    }
}

TEST_F(TouchpadTest, FailedWriteBackLeavesDimensionsUnconvertedUntilALaterSuccess) {
    device().failCalls = {3};
    EXPECT_EQ(touchpad_getinfo(), nullptr);
    // The two bytes as the pad sent them, high byte first.
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&touchpad_info);
    EXPECT_EQ(raw[0], 0x09);
    EXPECT_EQ(raw[1], 0x18);
    EXPECT_EQ(raw[2], 0x06);
    EXPECT_EQ(raw[3], 0x9B);

    device().failCalls.clear();
    device().calls.clear();
    EXPECT_EQ(touchpad_getinfo(), &touchpad_info);
    EXPECT_EQ(device().calls.size(), 3u);
    EXPECT_EQ(touchpad_info.width, 0x0918);
    EXPECT_EQ(touchpad_info.height, 0x069B);
    EXPECT_EQ(touchpad_info_cached, 1);
}

TEST_F(TouchpadTest, FailedReportReadGivesNoArrowWhateverItLeft) {
    // The failing read still fills the report, pressed included.
    device().touch(1164, 845);
    device().failAll = true;
    touchpad_report_t report;
    EXPECT_EQ(touchpad_scan(&report), 1);
    EXPECT_NE(report.pressed, 0);
    EXPECT_EQ(report.arrow, 0);
    for (int arrow = 1; arrow <= 9; ++arrow) {
        EXPECT_EQ(touchpad_arrow_pressed(arrow), 0) << arrow;
    }
    EXPECT_EQ(touchpad_info_cached, 0);
}

TEST_F(TouchpadTest, WithoutDimensionsEveryPressIsUpRightAndTheReadIsRetried) {
    // Every dimension read fails at its page select (calls 2, 4, ...); the
    // report reads (calls 1, 3, ...) succeed.
    device().failCalls = {2, 4, 6};
    EXPECT_EQ(scanAt(1164, 845), 2);
    EXPECT_EQ(scanAt(0, 0), 2);
    EXPECT_EQ(touchpad_arrow_pressed(ARROW_CENTRE), 0);
    EXPECT_EQ(touchpad_info_cached, 0);
    EXPECT_EQ(device().calls.size(), 6u);
    // The next scan reads the dimensions and classifies against them.
    EXPECT_EQ(scanAt(1164, 845), 9);
    EXPECT_EQ(touchpad_info_cached, 1);
}

} // namespace
