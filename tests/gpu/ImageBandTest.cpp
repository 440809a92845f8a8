// The window comparison's report: a window within GL's band passes and writes nothing; one with
// pixels outside it names the first (GL's coordinates, rows from the bottom) and writes the actual
// image and the band's midpoint as PNG files, their first rows the window's top.
#include "tests/gpu/ImageBand.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace
{

namespace fs = std::filesystem;
using gputest::Rgba8;

constexpr uint32_t kWidth = 5, kHeight = 3;

// GL's colour of pixel (i, j) of the small window, and a band of one unit around it, clamped to 8 bits.
Rgba8 Colour(int i, int j)
{
    return {uint8_t(60 * i), uint8_t(120 * j), uint8_t(255 - 10 * i - j), uint8_t(i == 0 ? 0 : 255)};
}
std::pair<Rgba8, Rgba8> Band(int i, int j)
{
    const Rgba8 c = Colour(i, j);
    Rgba8 lo, hi;
    for (size_t k = 0; k < 4; ++k)
    {
        lo[k] = uint8_t(c[k] == 0 ? 0 : c[k] - 1);
        hi[k] = uint8_t(c[k] == 255 ? 255 : c[k] + 1);
    }
    return {lo, hi};
}

// Sets KORVA_TEST_OUTPUT_DIR for the test, and puts back what was there.
class ImageBand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* before = getenv("KORVA_TEST_OUTPUT_DIR"))
            before_ = before;
        dir_ = fs::temp_directory_path() /
               ("korva-image-band-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        setenv("KORVA_TEST_OUTPUT_DIR", dir_.c_str(), 1);
    }
    void TearDown() override
    {
        if (before_)
            setenv("KORVA_TEST_OUTPUT_DIR", before_->c_str(), 1);
        else
            unsetenv("KORVA_TEST_OUTPUT_DIR");
        fs::remove_all(dir_);
    }

    std::optional<std::string> before_;
    fs::path dir_;
};

TEST_F(ImageBand, AWindowWithinTheBandPassesAndWritesNothing)
{
    // The band's edges are inside it.
    const auto edge = [](int i, int j) { return (i + j) % 2 ? Band(i, j).first : Band(i, j).second; };
    EXPECT_TRUE(gputest::ImageWithinBand(kWidth, kHeight, edge, Band));
    EXPECT_FALSE(fs::exists(dir_));
}

TEST_F(ImageBand, AWindowOutsideTheBandNamesItsFirstPixelAndWritesBothImages)
{
    if (!image::PngAvailable())
        GTEST_SKIP() << "this build writes no PNG files";
    // Two pixels two units off: GL pixel 3, 2 (the top row) and 4, 1, which comes first from the bottom.
    const auto actual = [](int i, int j)
    {
        Rgba8 c = Colour(i, j);
        if (i == 3 && j == 2)
            c[2] = uint8_t(c[2] - 2);
        if (i == 4 && j == 1)
            c[0] = uint8_t(c[0] + 2);
        return c;
    };
    const ::testing::AssertionResult result = gputest::ImageWithinBand(kWidth, kHeight, actual, Band, "SIMD16");
    ASSERT_FALSE(result);
    const std::string message = result.message();
    EXPECT_NE(message.find("2 pixel(s) outside GL's band, the first GL pixel 4, 1: RGBA 242 120 214 255, not "
                           "239-241 119-121 213-215 254-255"),
              std::string::npos)
        << message;

    const fs::path folder = dir_ / "ImageBand" / "AWindowOutsideTheBandNamesItsFirstPixelAndWritesBothImages" / "SIMD16";
    for (const char* name : {"actual.png", "expected.png"})
    {
        SCOPED_TRACE(name);
        EXPECT_NE(message.find((folder / name).string()), std::string::npos) << message;
        image::SRgba8Image read;
        std::string error;
        ASSERT_TRUE(image::ReadPng(folder / name, &read, &error)) << error;
        ASSERT_EQ(read.width, kWidth);
        ASSERT_EQ(read.height, kHeight);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
            {
                // File row y is GL row kHeight - 1 - y.
                const int j = int(kHeight - 1 - y);
                const Rgba8 want = std::string(name) == "actual.png" ? actual(int(x), j) : Colour(int(x), j);
                EXPECT_EQ(read.At(x, y), want) << "file pixel " << x << ", " << y;
            }
    }
    EXPECT_NE(message.find("the band's midpoint"), std::string::npos) << message;
}

TEST_F(ImageBand, ImagesThatCannotBeWrittenAreSaidInTheFailure)
{
    // The output folder is a file.
    std::ofstream(dir_.string()) << "a file\n";
    const auto off = [](int i, int j)
    {
        Rgba8 c = Colour(i, j);
        c[1] = uint8_t(c[1] ^ 0x80);
        return c;
    };
    const ::testing::AssertionResult result = gputest::ImageWithinBand(kWidth, kHeight, off, Band);
    ASSERT_FALSE(result);
    const std::string message = result.message();
    EXPECT_NE(message.find("15 pixel(s) outside GL's band, the first GL pixel 0, 0"), std::string::npos) << message;
    EXPECT_NE(message.find("images not written"), std::string::npos) << message;
    EXPECT_TRUE(fs::is_regular_file(dir_));
}

TEST(ImageBandFolder, TheBuildTreesTestingFolderWithoutTheVariable)
{
    const char* set = getenv("KORVA_TEST_OUTPUT_DIR");
    if (set && *set)
        GTEST_SKIP() << "KORVA_TEST_OUTPUT_DIR is set";
    const fs::path folder = gputest::TestImageFolder("SIMD8");
    EXPECT_TRUE(folder.is_absolute()) << folder;
    const std::string tail = "Testing/images/ImageBandFolder/TheBuildTreesTestingFolderWithoutTheVariable/SIMD8";
    EXPECT_EQ(folder.string().substr(folder.string().size() - std::min(folder.string().size(), tail.size())), tail);
}

} // namespace
