// 8-bit RGBA images written as PNG files and read back from them.
#pragma once

#include <stdint.h>

#include <array>
#include <string>
#include <vector>

namespace image
{

// Four bytes a pixel (red, green, blue, alpha, not premultiplied), rows from the top.
struct SRgba8Image
{
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;

    SRgba8Image() = default;
    SRgba8Image(uint32_t w, uint32_t h) : width(w), height(h), rgba(size_t(w) * h * 4, 0) {}
    std::array<uint8_t, 4> At(uint32_t x, uint32_t y) const;
    void Set(uint32_t x, uint32_t y, const std::array<uint8_t, 4>& pixel);
};

// Whether this build writes and reads PNG files.
bool PngAvailable();

// Writes the image as an 8-bit RGBA PNG file at path, replacing one there. False, with *error saying
// why, for an empty image, pixels that do not match its size, or a file that cannot be written (no
// file is left then).
bool WritePng(const std::string& path, const SRgba8Image& image, std::string* error);

// Reads a PNG file as 8-bit RGBA. False, with *error saying why, for a file that cannot be opened or is
// not a whole PNG file.
bool ReadPng(const std::string& path, SRgba8Image* image, std::string* error);

} // namespace image
