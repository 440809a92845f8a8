// PNG files written from 8-bit RGBA images: read back with libpng's sequential reader, nothing
// converted, each holds an 8-bit RGBA image of the same size and the same bytes; files that cannot be
// written or read are said, not crashed on.
#include "tools/Image/Png.h"

#include <gtest/gtest.h>

#include <png.h>
#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// What libpng's sequential reader finds in a file, with no transformation asked for.
struct SDecoded
{
    // Empty after a successful decode; otherwise it holds libpng's message or the one Decode sets.
    std::string error;
    uint32_t width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    std::vector<uint8_t> bytes; // rows from the top, as stored
};

// libpng requires that an error handler does not return. This one stores the message in the string
// given to png_create_read_struct, then jumps to the setjmp in DecodeFrom.
void OnError(png_structp png, png_const_charp message)
{
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

// Replaces libpng's default handler, which would print warnings to stderr.
void OnWarning(png_structp, png_const_charp)
{
}

// No object with a destructor lives in this frame past setjmp: libpng's errors jump back to it.
bool DecodeFrom(FILE* file, SDecoded* out)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &out->error, OnError, OnWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // Allocated before setjmp and never reassigned, so the pointer still has a defined value after
    // a jump and the error branch can delete it.
    std::vector<png_bytep>* rows = new std::vector<png_bytep>;
    // The first pass yields 0 and goes on; an error in a later libpng call comes back here with 1.
    if (setjmp(png_jmpbuf(png)))
    {
        delete rows;
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    png_get_IHDR(png, info, &width, &height, &out->bitDepth, &out->colourType, &out->interlace, nullptr, nullptr);
    out->width = width;
    out->height = height;
    const size_t rowBytes = png_get_rowbytes(png, info);
    // The buffer gets its final size before the row pointers are taken, since a later reallocation
    // would leave them dangling. A 257-pixel RGBA row at 8 bits takes 1028 bytes.
    out->bytes.assign(rowBytes * height, 0);
    rows->resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        (*rows)[y] = out->bytes.data() + rowBytes * y;
    png_read_image(png, rows->data());
    // Reads on to the end chunk, so damage or truncation after the pixels is an error too.
    png_read_end(png, nullptr);
    delete rows;
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

SDecoded Decode(const fs::path& path)
{
    SDecoded out;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
    {
        out.error = "cannot open " + path.string();
        return out;
    }
    // The message is still empty when no read struct could be created, as OnError then need not
    // have run. Setting one here lets callers test the error alone.
    if (!DecodeFrom(file, &out) && out.error.empty())
        out.error = "libpng answered no reader";
    fclose(file);
    return out;
}

// A pattern with every alpha from 0 to 255 across larger images; pixel 0, 0 is transparent with a
// colour, which a premultiplied store would lose.
image::SRgba8Image Pattern(uint32_t width, uint32_t height)
{
    image::SRgba8Image picture(width, height);
    // The casts wrap modulo 256: pixel (20, 2) has red 762, stored as 250, and alpha 402, stored
    // as 146.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            picture.Set(x, y, {uint8_t(x * 37 + y * 11), uint8_t(x * 5 + y * 200), uint8_t((x ^ y) * 3),
                               uint8_t(x * 13 + y * 71)});
    picture.Set(0, 0, {200, 100, 50, 0});
    // In a 1 x 1 image this is the same pixel as the one above, so the opaque value wins and no
    // transparent pixel remains.
    picture.Set(width - 1, height - 1, {1, 2, 3, 255});
    return picture;
}

class Png : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and test name keep tests running in parallel out of each other's folders.
        dir_ = fs::temp_directory_path() /
               ("korva-png-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

TEST_F(Png, WritesTheSameRgbaBytesInAnEightBitRgbaFile)
{
    const struct
    {
        uint32_t width, height;
    } sizes[] = {{1, 1}, {3, 2}, {5, 7}, {1, 9}, {257, 3}};
    for (const auto& s : sizes)
    {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
        const image::SRgba8Image picture = Pattern(s.width, s.height);
        // Each size reuses the name, so later passes also overwrite an existing file, sometimes
        // with a smaller image: 5 x 7 has 140 bytes of pixels, the following 1 x 9 only 36.
        const fs::path path = dir_ / "picture.png";
        std::string error;
        ASSERT_TRUE(image::WritePng(path, picture, &error)) << error;
        const SDecoded d = Decode(path);
        // Checked first, because after a failed decode the other fields may hold defaults or
        // partial results.
        ASSERT_EQ(d.error, "");
        EXPECT_EQ(d.width, s.width);
        EXPECT_EQ(d.height, s.height);
        EXPECT_EQ(d.bitDepth, 8);
        EXPECT_EQ(d.colourType, PNG_COLOR_TYPE_RGB_ALPHA);
        EXPECT_EQ(d.interlace, PNG_INTERLACE_NONE);
        EXPECT_EQ(d.bytes, picture.rgba);

        // The independent decode has vouched for the file, so a mismatch from here on points at
        // ReadPng.
        image::SRgba8Image read;
        ASSERT_TRUE(image::ReadPng(path, &read, &error)) << error;
        EXPECT_EQ(read.width, s.width);
        EXPECT_EQ(read.height, s.height);
        EXPECT_EQ(read.rgba, picture.rgba);
    }
}

TEST_F(Png, AWriteThatCannotBeMadeIsSaidAndLeavesNoFile)
{
    const image::SRgba8Image good = Pattern(4, 4);
    image::SRgba8Image empty(0, 3);
    image::SRgba8Image short_ = Pattern(4, 4);
    // Leaves 63 bytes where 4 x 4 pixels need 64.
    short_.rgba.pop_back();
    const struct
    {
        const char* what;
        fs::path path;
        const image::SRgba8Image* picture;
    } cases[] = {
        {"a folder that does not exist", dir_ / "missing" / "picture.png", &good},
        {"a path that is a folder", dir_, &good},
        {"an image of no pixels", dir_ / "empty.png", &empty},
        {"fewer bytes than the size", dir_ / "short.png", &short_},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(image::WritePng(c.path, *c.picture, &error));
        EXPECT_NE(error.find(c.path.string()), std::string::npos) << error;
        // The folder case is exempt because its path exists beforehand; the check after the loop
        // makes sure the failed write did not remove it.
        if (c.path != dir_)
        {
            EXPECT_FALSE(fs::exists(c.path));
        }
    }
    EXPECT_TRUE(fs::is_directory(dir_));
}

TEST_F(Png, AFileThatIsNoWholePngIsSaidAndLeavesTheImage)
{
    const fs::path good = dir_ / "good.png";
    std::string error;
    ASSERT_TRUE(image::WritePng(good, Pattern(64, 64), &error)) << error;
    const std::uintmax_t size = fs::file_size(good);
    std::vector<char> bytes(size);
    std::ifstream(good, std::ios::binary).read(bytes.data(), std::streamsize(size));
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete on disk before ReadPng opens them.
    std::ofstream(dir_ / "half.png", std::ios::binary).write(bytes.data(), std::streamsize(size / 2));
    std::ofstream(dir_ / "text.png") << "not a picture\n";
    // A flipped byte in the image data fails its chunk's check.
    bytes[size - 20] = char(bytes[size - 20] ^ 0x10);
    // The IEND chunk takes the last 12 bytes and the preceding chunk's check the 4 before them, so
    // offset size - 20 lies just ahead of that check.
    std::ofstream(dir_ / "flipped.png", std::ios::binary).write(bytes.data(), std::streamsize(size));

    for (const char* name : {"missing.png", "half.png", "text.png", "flipped.png"})
    {
        SCOPED_TRACE(name);
        // Starts with known content of another size than the 64 x 64 source, so even a partial
        // result stored by a failing read would show.
        image::SRgba8Image read = Pattern(2, 2);
        const image::SRgba8Image before = read;
        EXPECT_FALSE(image::ReadPng(dir_ / name, &read, &error));
        // The error string is shared by all passes, but a message left from an earlier one names a
        // different file and cannot satisfy this.
        EXPECT_NE(error.find(name), std::string::npos) << error;
        EXPECT_EQ(read.width, 2u);
        EXPECT_EQ(read.rgba, before.rgba);
    }
}

} // namespace
