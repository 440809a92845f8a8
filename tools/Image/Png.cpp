/*
 * Moves 8-bit RGBA pixels between memory and PNG files through libpng's simplified API, and gives
 * bounds-checked access to single pixels. KORVA_HAVE_PNG picks at build time between the libpng
 * code and functions that only report failure, so callers link either way and can ask PngAvailable
 * first. WritePng and ReadPng check the dimensions before libpng touches a pixel buffer. They fail
 * by returning false with an optional text that starts with the path, while pixel access throws.
 */
#include "tools/Image/Png.h"

#include <stdexcept>

#if KORVA_HAVE_PNG
#include <png.h>
#endif

namespace image
{

std::array<uint8_t, 4> SRgba8Image::At(uint32_t x, uint32_t y) const
{
    // The vector's own check would miss a column that is too large: in a 4 x 2 image, x = 5, y = 0
    // would land on pixel 1, 1.
    if (x >= width || y >= height)
        throw std::out_of_range("pixel outside the image");
    const uint8_t* p = &rgba.at((size_t(y) * width + x) * 4);
    return {p[0], p[1], p[2], p[3]};
}

void SRgba8Image::Set(uint32_t x, uint32_t y, const std::array<uint8_t, 4>& pixel)
{
    if (x >= width || y >= height)
        throw std::out_of_range("pixel outside the image");
    uint8_t* p = &rgba.at((size_t(y) * width + x) * 4);
    for (int c = 0; c < 4; ++c)
        p[c] = pixel[size_t(c)];
}

#if KORVA_HAVE_PNG

bool PngAvailable()
{
    return true;
}

namespace
{

bool Fail(std::string* error, const std::string& text)
{
    // A caller that wants no text may pass null; the false result lets callers return the failure
    // in one statement.
    if (error)
        *error = text;
    return false;
}

// PNG rows hold at most 2^31 - 1 pixels, and the row stride is a signed 32-bit value.
constexpr uint32_t kLargestWidth = 0x7FFFFFFFu / 4;
constexpr uint32_t kLargestHeight = 0x7FFFFFFFu;
// A file's header may claim any size: reads hold at most 2^28 pixels (1 GiB).
constexpr uint64_t kLargestRead = uint64_t(1) << 28;

} // namespace

bool WritePng(const std::string& path, const SRgba8Image& image, std::string* error)
{
    if (image.width == 0 || image.height == 0)
        return Fail(error, path + ": an image of " + std::to_string(image.width) + " x " +
                               std::to_string(image.height) + " pixels has no PNG file");
    // At the largest width, 536870911, the stride is 2147483644, which still fits png_int_32
    // below.
    if (image.width > kLargestWidth || image.height > kLargestHeight)
        return Fail(error, path + ": the image is too large for a PNG file");
    // libpng gets only a pointer and a stride, so a shorter vector would be read past its end. A 2
    // x 3 image needs 24 bytes.
    if (image.rgba.size() != size_t(image.width) * image.height * 4)
        return Fail(error, path + ": " + std::to_string(image.rgba.size()) + " bytes of pixels for " +
                               std::to_string(image.width) + " x " + std::to_string(image.height));
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGBA;
    // libpng removes a file it could not finish.
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), png_int_32(image.width * 4), nullptr))
    {
        const std::string message = png.message;
        png_image_free(&png);
        return Fail(error, path + ": " + message);
    }
    png_image_free(&png);
    return true;
}

bool ReadPng(const std::string& path, SRgba8Image* image, std::string* error)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
    {
        const std::string message = png.message;
        png_image_free(&png);
        return Fail(error, path + ": " + message);
    }
    png.format = PNG_FORMAT_RGBA;
    // Checked before the pixels are allocated; 16384 x 16384 is exactly the limit and passes.
    if (uint64_t(png.width) * png.height > kLargestRead)
    {
        png_image_free(&png);
        return Fail(error, path + ": " + std::to_string(png.width) + " x " + std::to_string(png.height) +
                               " pixels, more than this reader takes");
    }
    // Decoding into a local image leaves the caller's *image unchanged on failure.
    SRgba8Image read(png.width, png.height);
    if (!png_image_finish_read(&png, nullptr, read.rgba.data(), png_int_32(read.width * 4), nullptr))
    {
        const std::string message = png.message;
        png_image_free(&png);
        return Fail(error, path + ": " + message);
    }
    png_image_free(&png);
    *image = std::move(read);
    return true;
}

#else

bool PngAvailable()
{
    return false;
}

bool WritePng(const std::string& path, const SRgba8Image&, std::string* error)
{
    if (error)
        *error = path + ": this build has no PNG support (libpng was not found)";
    return false;
}

bool ReadPng(const std::string& path, SRgba8Image*, std::string* error)
{
    if (error)
        *error = path + ": this build has no PNG support (libpng was not found)";
    return false;
}

#endif

} // namespace image
