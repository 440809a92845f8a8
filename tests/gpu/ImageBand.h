// A window's colours compared with the band GL allows each pixel (per channel, lowest to highest 8-bit
// value); a failing comparison names the first pixel outside it and writes the actual image and the
// expected one (the band's midpoint) as PNG files in the test's image folder.
#pragma once

#include "tools/Image/Png.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

namespace gputest
{

using Rgba8 = std::array<uint8_t, 4>;

// The running test's image folder: $KORVA_TEST_OUTPUT_DIR, else the build tree's Testing/images,
// then <suite>/<test> (a parameterised name's slashes make subfolders), then `variant` when given.
inline std::filesystem::path TestImageFolder(const std::string& variant = "")
{
    std::filesystem::path root;
    if (const char* dir = getenv("KORVA_TEST_OUTPUT_DIR"); dir && *dir)
        root = dir;
    else
    {
#ifdef KORVA_TEST_IMAGE_DIR
        root = KORVA_TEST_IMAGE_DIR;
#else
        root = std::filesystem::current_path() / "Testing" / "images";
#endif
    }
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info)
        root = root / info->test_suite_name() / info->name();
    if (!variant.empty())
        root /= variant;
    return root;
}

// The middle of lo..hi; a half goes to the nearer end of 0..255, where a band GL's rule clamps has
// GL's value (255 in 254..255, 0 in 0..1).
inline uint8_t Midpoint(uint8_t lo, uint8_t hi)
{
    const unsigned sum = unsigned(lo) + hi;
    return uint8_t(sum / 2 + (sum % 2 != 0 && sum / 2 >= 128 ? 1 : 0));
}

// A band of int bounds held to 8 bits.
inline std::pair<Rgba8, Rgba8> Band8(const std::array<int, 4>& lo, const std::array<int, 4>& hi)
{
    std::pair<Rgba8, Rgba8> band;
    for (size_t c = 0; c < 4; ++c)
    {
        band.first[c] = uint8_t(lo[c] < 0 ? 0 : lo[c] > 255 ? 255 : lo[c]);
        band.second[c] = uint8_t(hi[c] < 0 ? 0 : hi[c] > 255 ? 255 : hi[c]);
    }
    return band;
}

// The 8-bit values within `tolerance` of `value`, channel by channel, held to 0..255.
inline std::pair<Rgba8, Rgba8> BandAround(const std::array<double, 4>& value, const std::array<double, 4>& tolerance)
{
    std::array<int, 4> lo, hi;
    for (size_t c = 0; c < 4; ++c)
    {
        lo[c] = int(std::ceil(value[c] - tolerance[c]));
        hi[c] = int(std::floor(value[c] + tolerance[c]));
    }
    return Band8(lo, hi);
}

// Writes actual.png and expected.png into `folder`; the text says where, or why not.
inline std::string WriteComparisonImages(const std::filesystem::path& folder, const image::SRgba8Image& actual,
                                         const image::SRgba8Image& expected)
{
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made)
        return "images not written: " + folder.string() + ": " + made.message();
    std::string error;
    const std::filesystem::path a = folder / "actual.png", e = folder / "expected.png";
    if (!image::WritePng(a, actual, &error) || !image::WritePng(e, expected, &error))
        return "images not written: " + error;
    return "actual image " + a.string() + ", expected image (the band's midpoint) " + e.string();
}

// Compares the colour actual(i, j) of every pixel of a width x height window, in GL's window
// coordinates (i from the left, j from the bottom), with band(i, j) = {lowest, highest}. Pixels are
// taken row by row from the bottom; the first outside its band is named, and both images are written
// (their first rows the window's top) in TestImageFolder(variant).
template <typename Actual, typename Band>
::testing::AssertionResult ImageWithinBand(uint32_t width, uint32_t height, Actual&& actual, Band&& band,
                                           const std::string& variant = "")
{
    image::SRgba8Image got(width, height), want(width, height);
    uint64_t outside = 0;
    std::ostringstream first;
    for (uint32_t j = 0; j < height; ++j)
        for (uint32_t i = 0; i < width; ++i)
        {
            const Rgba8 a = actual(int(i), int(j));
            const std::pair<Rgba8, Rgba8> b = band(int(i), int(j));
            Rgba8 mid;
            bool inside = true;
            for (size_t c = 0; c < 4; ++c)
            {
                inside = inside && a[c] >= b.first[c] && a[c] <= b.second[c];
                mid[c] = Midpoint(b.first[c], b.second[c]);
            }
            got.Set(i, height - 1 - j, a);
            want.Set(i, height - 1 - j, mid);
            if (!inside && outside++ == 0)
            {
                first << "GL pixel " << i << ", " << j << ": RGBA " << int(a[0]) << " " << int(a[1]) << " "
                      << int(a[2]) << " " << int(a[3]) << ", not";
                for (size_t c = 0; c < 4; ++c)
                    first << " " << int(b.first[c]) << "-" << int(b.second[c]);
            }
        }
    if (outside == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << outside << " pixel(s) outside GL's band, the first " << first.str()
                                         << "; " << WriteComparisonImages(TestImageFolder(variant), got, want);
}

} // namespace gputest
