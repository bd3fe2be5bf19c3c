// PNG files through libpng's simplified API (png_image).
#include "common/png.h"

#include <png.h>

#include <cstdio>
#include <cstring>

namespace sim {

namespace {

void setError(std::string* error, const std::string& text) {
    if (error != nullptr) {
        *error = text;
    }
}

// libpng is told only the width and height, so a short pixel vector would be read past its end; a
// 320x240 picture must hold exactly 230400 bytes. The cast makes the product a size_t before it
// can overflow an int.
bool validImage(const RgbImage& image) {
    return image.width > 0 && image.height > 0 &&
           image.pixels.size() == 3 * static_cast<size_t>(image.width) * image.height;
}

png_image describe(const RgbImage& image) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    return png;
}

} // namespace

std::vector<uint8_t> encodePng(const RgbImage& image) {
    if (!validImage(image)) {
        return {};
    }
    png_image png = describe(image);
    png_alloc_size_t size = 0;
    // With a null buffer libpng writes nothing and only stores the encoded length in `size`, which
    // the second call takes as the buffer's capacity. The row stride of 0 means rows packed
    // without padding.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        return {};
    }
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        return {};
    }
    out.resize(size);
    return out;
}

bool writePng(const std::string& path, const RgbImage& image, std::string* error) {
    std::vector<uint8_t> data = encodePng(image);
    // Encoding comes before fopen, so a picture that cannot be encoded leaves an existing file at
    // `path` untouched.
    if (data.empty()) {
        setError(error, "cannot encode a " + std::to_string(image.width) + "x" +
                            std::to_string(image.height) + " picture as PNG");
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        setError(error, "cannot create " + path);
        return false;
    }
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose stands first so that it runs even after a short write; it also flushes buffered
    // bytes, so a full disk may show only here.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) {
        setError(error, "cannot write " + path);
    }
    return ok;
}

std::optional<RgbImage> readPng(const std::string& path, std::string* error) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        setError(error, path + ": " + png.message);
        png_image_free(&png);
        return std::nullopt;
    }
    // Replaces the file's own format, set by the begin call, so that libpng converts to the three
    // bytes a pixel makeImage allocates.
    png.format = PNG_FORMAT_RGB;
    RgbImage image = makeImage(static_cast<int>(png.width), static_cast<int>(png.height));
    // Without a background colour libpng would compose transparent pixels over the buffer's
    // content, which makeImage left black.
    png_color white = {255, 255, 255};
    if (!png_image_finish_read(&png, &white, image.pixels.data(), 0, nullptr)) {
        setError(error, path + ": " + png.message);
        png_image_free(&png);
        return std::nullopt;
    }
    return image;
}

} // namespace sim
