// Pictures of the window for its tests: the LCD part of a window's
// picture, compared with a headless frame.
#ifndef ZORPA_TESTS_WINDOW_PICTURES_H
#define ZORPA_TESTS_WINDOW_PICTURES_H

#include "common/png.h"
#include "sim/window/window_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace zt {

// The LCD part of a window picture, one sample per handheld pixel, after
// checking that every window pixel of a handheld pixel is the same.
inline sim::RgbImage lcdPart(const sim::RgbImage& window, const sim::WindowLayout& l) {
    sim::RgbImage out = sim::makeImage(320, 240);
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            const uint8_t* first = window.at(l.lcd.x + x * l.scale, l.lcd.y + y * l.scale);
            for (int dy = 0; dy < l.scale; ++dy) {
                for (int dx = 0; dx < l.scale; ++dx) {
                    const uint8_t* p =
                        window.at(l.lcd.x + x * l.scale + dx, l.lcd.y + y * l.scale + dy);
                    if (p[0] != first[0] || p[1] != first[1] || p[2] != first[2]) {
                        ADD_FAILURE() << "LCD pixel " << x << "," << y << " is not one colour";
                        return out;
                    }
                }
            }
            std::copy(first, first + 3, out.at(x, y));
        }
    }
    return out;
}

// Compares two pictures; says where the first difference is.
inline ::testing::AssertionResult samePicture(const sim::RgbImage& a, const sim::RgbImage& b) {
    if (a.width != b.width || a.height != b.height) {
        return ::testing::AssertionFailure()
               << a.width << "x" << a.height << " against " << b.width << "x" << b.height;
    }
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (!std::equal(a.at(x, y), a.at(x, y) + 3, b.at(x, y))) {
                return ::testing::AssertionFailure() << "pixels differ first at " << x << "," << y;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

inline sim::RgbImage frameImage(const std::vector<uint8_t>& frame) {
    auto image = sim::frameToImage(frame.data(), frame.size());
    EXPECT_TRUE(image.has_value());
    return image ? *image : sim::RgbImage{};
}

} // namespace zt

#endif
