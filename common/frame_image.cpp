// Pictures and the handheld's frames as pictures: the part of common/png.h
// that every build has, the browser's page included, which encodes its PNGs
// itself.
#include "common/png.h"

namespace sim {

namespace {

// An n-bit component widened to 8 bits by repeating its high bits.
uint8_t widen5(unsigned v) {
    return static_cast<uint8_t>((v << 3) | (v >> 2));
}
uint8_t widen6(unsigned v) {
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

} // namespace

RgbImage makeImage(int width, int height) {
    RgbImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(3 * static_cast<size_t>(width) * height, 0);
    return image;
}

std::optional<RgbImage> frameToImage(const uint8_t* frame, size_t bytes) {
    if (frame == nullptr || (bytes != FRAME_BYTES_GREY && bytes != FRAME_BYTES_COLOUR)) {
        return std::nullopt;
    }
    RgbImage image = makeImage(FRAME_WIDTH, FRAME_HEIGHT);
    for (int y = 0; y < FRAME_HEIGHT; ++y) {
        for (int x = 0; x < FRAME_WIDTH; ++x) {
            size_t i = static_cast<size_t>(y) * FRAME_WIDTH + x;
            uint8_t* p = image.at(x, y);
            if (bytes == FRAME_BYTES_GREY) {
                uint8_t b = frame[i / 2];
                unsigned level = (x % 2 == 0) ? (b >> 4) : (b & 0x0F);
                p[0] = p[1] = p[2] = static_cast<uint8_t>(level * 17);
            } else {
                unsigned v = frame[2 * i] | (frame[2 * i + 1] << 8);
                p[0] = widen5(v >> 11);
                p[1] = widen6((v >> 5) & 0x3F);
                p[2] = widen5(v & 0x1F);
            }
        }
    }
    return image;
}

} // namespace sim
