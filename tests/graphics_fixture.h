// The fixture of the graphics library's tests: frame-sized buffers between
// guard bytes, a model's pixel values, and a test run on each model with the
// library started as the program starts it.
//
// Shapes and pictures are defined as walks of pixel writes; several tests
// therefore compare a drawing with that walk made here, pixel by pixel,
// through setBufPixelRGB or setBufPixel, on the same starting bytes.
#ifndef ZORPA_TESTS_GRAPHICS_FIXTURE_H
#define ZORPA_TESTS_GRAPHICS_FIXTURE_H

#include "graphics/font.h"
#include "graphics/screen.h"
#include "tests/fixture.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace gfxt {

using sim::Model;

const int W = 320;
const int H = 240;
// Bytes kept on both sides of every test buffer, which no drawing may touch.
const size_t GUARD = 64;
const uint8_t GUARD_BYTE = 0xC3;

// A frame-sized buffer between two guard areas, filled with `fill` bytes or
// with pseudo-random ones. `offset` shifts its start from an 8-aligned
// address, for the code paths that depend on alignment.
class Frame {
  public:
    Frame(size_t bytes, int fill, size_t offset = 0)
        : offset_(offset), size_(bytes), store_(bytes + 2 * GUARD + 8, GUARD_BYTE) {
        uintptr_t base = reinterpret_cast<uintptr_t>(store_.data()) + GUARD;
        start_ = GUARD + ((8 - base % 8) % 8) + offset_;
        if (fill >= 0) {
            std::memset(data(), fill, size_);
        } else {
            std::mt19937 random(7);
            for (size_t i = 0; i < size_; i++) {
                data()[i] = static_cast<uint8_t>(random());
            }
        }
    }
    uint8_t* data() { return store_.data() + start_; }
    const uint8_t* data() const { return store_.data() + start_; }
    size_t size() const { return size_; }
    std::vector<uint8_t> bytes() const { return {data(), data() + size_}; }
    bool guardsIntact() const {
        for (size_t i = 0; i < store_.size(); i++) {
            bool inside = i >= start_ && i < start_ + size_;
            if (!inside && store_[i] != GUARD_BYTE) {
                return false;
            }
        }
        return true;
    }

  private:
    size_t offset_;
    size_t size_;
    size_t start_ = 0;
    std::vector<uint8_t> store_;
};

// The value of pixel (x, y): the nibble of a 4-bit buffer, the 16-bit word
// (low byte first in memory) of a 16-bit one.
inline uint32_t pixelOf(const uint8_t* b, bool wide, int x, int y) {
    size_t i = static_cast<size_t>(W) * y + x;
    if (wide) {
        return b[2 * i] | (b[2 * i + 1] << 8);
    }
    return x % 2 == 0 ? b[i / 2] >> 4 : b[i / 2] & 0x0F;
}

inline bool glyphBit(int code, int row, int column) {
    return (charMap_ascii[code * FONT_ROWS + row] >> (7 - column)) & 1;
}

// The library's globals as at program start, then initScr as the program
// calls it (a previous test's colour handheld leaves mode_bits at 16).
inline void startLibrary() {
    mode_bits = 4;
    SCREEN_BASE_ADDR = nullptr;
    addr = nullptr;
    initScr();
}

// What the tests ask of a handheld's model: its buffers and pixel values.
class ModelView {
  public:
    explicit ModelView(bool colour) : colour_(colour) {}
    bool wide() const { return colour_; }
    size_t bytes() const { return colour_ ? BUFFER_BYTES_COLOUR : BUFFER_BYTES_GREY; }
    Frame frame(int fill = 0x5A, size_t offset = 0) const { return Frame(bytes(), fill, offset); }
    uint32_t pixel(const Frame& f, int x, int y) const { return pixelOf(f.data(), colour_, x, y); }
    // What ink levels 31 and 0 give on this model.
    uint32_t inkText() const { return colour_ ? 0xFFFFu : 0x0u; }
    uint32_t inkClear() const { return colour_ ? 0x0000u : 0xFu; }

  private:
    bool colour_;
};

// A test run on each model in turn, on a fresh handheld with the library
// started.
class Graphics : public zt::ModelTest {
  protected:
    void SetUp() override {
        zt::ModelTest::SetUp();
        startLibrary();
    }
    ModelView view() const { return ModelView(colour()); }
    bool wide() const { return colour(); }
    size_t bytes() const { return view().bytes(); }
    Frame frame(int fill = 0x5A, size_t offset = 0) const { return view().frame(fill, offset); }
    uint32_t pixel(const Frame& f, int x, int y) const { return view().pixel(f, x, y); }
    uint32_t inkText() const { return view().inkText(); }
    uint32_t inkClear() const { return view().inkClear(); }
};

// A picture in the RGB picture format: `width` x `height` pixels of
// pseudo-random bytes.
inline std::vector<uint8_t> randomPicture(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> p(3 * static_cast<size_t>(width) * height);
    for (uint8_t& b : p) {
        b = static_cast<uint8_t>(random());
    }
    return p;
}

} // namespace gfxt

#endif
