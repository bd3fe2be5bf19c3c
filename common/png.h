// PNG files of screen frames and pictures, for the host tools, the
// simulator and the tests.
//
// A frame is the handheld's LCD memory, in either of its layouts:
//   38400 bytes:  4 bits a pixel, the nibble is the grey level (0 black,
//                 15 white), the even column in the high nibble;
//   153600 bytes: RGB565, two bytes a pixel, low byte first.
// Both are 320x240, rows from the top.
#ifndef ZORPA_COMMON_PNG_H
#define ZORPA_COMMON_PNG_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// An 8-bit RGB picture: three bytes a pixel (red, green, blue), rows from
// the top, each row from the left, no padding.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    // The three bytes of pixel (x, y); the caller keeps x and y in range.
    uint8_t* at(int x, int y) { return &pixels[3 * (static_cast<size_t>(y) * width + x)]; }
    const uint8_t* at(int x, int y) const {
        return &pixels[3 * (static_cast<size_t>(y) * width + x)];
    }
};

// A black picture of the given size.
RgbImage makeImage(int width, int height);

const int FRAME_WIDTH = 320;
const int FRAME_HEIGHT = 240;
const size_t FRAME_BYTES_GREY = 38400;
const size_t FRAME_BYTES_COLOUR = 153600;

// The picture a frame shows, its layout told by its size; nothing for any
// other size. Grey levels g become g * 17 in all three components; RGB565
// components are widened by repeating their high bits (31 -> 255, 63 -> 255).
std::optional<RgbImage> frameToImage(const uint8_t* frame, size_t bytes);

// PNG encoding of a picture (8-bit RGB). Empty when the picture is invalid
// (no pixels, or a pixel count that does not match the size) or libpng fails.
std::vector<uint8_t> encodePng(const RgbImage& image);

// Writes the picture as an RGB PNG file. On failure returns false and, if
// `error` is given, says why there.
bool writePng(const std::string& path, const RgbImage& image, std::string* error = nullptr);

// Reads any PNG file as 8-bit RGB. A picture with transparency is composed
// over white. Nothing on failure, with the reason in `error` if given.
std::optional<RgbImage> readPng(const std::string& path, std::string* error = nullptr);

} // namespace sim

#endif
