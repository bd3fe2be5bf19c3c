// PNG files of frames and pictures: the pictures of both frame layouts, a
// round trip through a file, and the refusals.
#include "common/png.h"
#include "tests/fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

TEST(Png, GreyFrameShowsItsNibblesAsGreys) {
    // The frame packs two pixels to a byte, so a row takes 160 bytes and pixel (x, y) sits in byte
    // y * 160 + x / 2, with the left pixel in the high nibble. The last byte is 239 * 160 + 159 =
    // 38399.
    std::vector<uint8_t> frame(sim::FRAME_BYTES_GREY, 0x00);
    frame[0] = 0xF7;     // (0, 0) white, (1, 0) grey 7
    frame[160] = 0x0A;   // (0, 1) black, (1, 1) grey 10
    frame[38399] = 0x3F; // (318, 239) grey 3, (319, 239) white
    std::optional<sim::RgbImage> image = sim::frameToImage(frame.data(), frame.size());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 320);
    EXPECT_EQ(image->height, 240);
    // A nibble n widens to n * 17, which maps 0 to 0 and 15 to exactly 255; grey 3 becomes 51.
    struct Case {
        int x, y;
        uint8_t grey;
    } cases[] = {{0, 0, 255},     {1, 0, 7 * 17}, {0, 1, 0},
                 {1, 1, 10 * 17}, {318, 239, 51}, {319, 239, 255}};
    for (const Case& c : cases) {
        const uint8_t* p = image->at(c.x, c.y);
        EXPECT_EQ(p[0], c.grey) << c.x << "," << c.y;
        EXPECT_EQ(p[1], c.grey) << c.x << "," << c.y;
        EXPECT_EQ(p[2], c.grey) << c.x << "," << c.y;
    }
}

TEST(Png, ColourFrameShowsItsRgb565Words) {
    std::vector<uint8_t> frame(sim::FRAME_BYTES_COLOUR, 0x00);
    const uint16_t words[] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x8410};
    for (int x = 0; x < 5; x++) {
        frame[2 * x] = static_cast<uint8_t>(words[x]); // low byte first
        frame[2 * x + 1] = static_cast<uint8_t>(words[x] >> 8);
    }
    std::optional<sim::RgbImage> image = sim::frameToImage(frame.data(), frame.size());
    ASSERT_TRUE(image);
    // Each channel must fill the whole 0-255 range, so a bare shift would fail: it turns red 31
    // into 248. In 0x8410 red and blue are 16 of 31 and give 132, while green is 32 of 63 and
    // gives 130.
    const uint8_t expected[][3] = {
        {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {132, 130, 132}};
    for (int x = 0; x < 5; x++) {
        const uint8_t* p = image->at(x, 0);
        EXPECT_EQ(p[0], expected[x][0]) << x;
        EXPECT_EQ(p[1], expected[x][1]) << x;
        EXPECT_EQ(p[2], expected[x][2]) << x;
    }
}

TEST(Png, OtherFrameSizesAreRefused) {
    std::vector<uint8_t> frame(1000, 0);
    EXPECT_FALSE(sim::frameToImage(frame.data(), frame.size()));
    // A valid size doesn't excuse a null frame.
    EXPECT_FALSE(sim::frameToImage(nullptr, sim::FRAME_BYTES_GREY));
}

TEST(Png, PicturesSurviveAFile) {
    zt::TempDir dir;
    sim::RgbImage image = sim::makeImage(7, 3);
    for (size_t i = 0; i < image.pixels.size(); i++) {
        // 37 is odd, so the byte values repeat only after 256 entries, and a swapped channel,
        // pixel or row changes the comparison below.
        image.pixels[i] = static_cast<uint8_t>(i * 37);
    }
    std::string path = dir.path() + "/picture.png";
    ASSERT_TRUE(sim::writePng(path, image));
    std::ifstream file(path, std::ios::binary);
    char signature[8] = {};
    file.read(signature, 8);
    // The signature's first byte, 0x89, isn't text, so the comparison starts at the second.
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");
    std::string error;
    std::optional<sim::RgbImage> back = sim::readPng(path, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->width, 7);
    EXPECT_EQ(back->height, 3);
    EXPECT_EQ(back->pixels, image.pixels);
}

TEST(Png, FailuresSayWhy) {
    zt::TempDir dir;
    std::string error;
    EXPECT_FALSE(sim::readPng(dir.path() + "/missing.png", &error));
    EXPECT_FALSE(error.empty());
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // readPng opens it.
    std::ofstream(dir.path() + "/not.png") << "not a picture";
    // Without clearing, the previous failure's message would satisfy the next check.
    error.clear();
    EXPECT_FALSE(sim::readPng(dir.path() + "/not.png", &error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(sim::writePng(dir.path() + "/no/such/folder.png", sim::makeImage(2, 2), &error));
    EXPECT_FALSE(error.empty());
    sim::RgbImage broken = sim::makeImage(2, 2);
    // A 2 by 2 picture needs 12 bytes; 11 no longer match its dimensions.
    broken.pixels.pop_back();
    EXPECT_TRUE(sim::encodePng(broken).empty());
    EXPECT_TRUE(sim::encodePng(sim::RgbImage{}).empty());
}

} // namespace
