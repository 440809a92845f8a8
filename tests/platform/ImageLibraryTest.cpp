// The image-library and shared-surface stand-ins: library codes, conversions between the layouts
// the plug-in stores and clients use (expected bytes worked out from the GL packing rules), the
// recording mode, refusal of layouts it cannot convert, and the surface calls.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/GLImage.h"
#include "platform/IOSurface.h"
#include "platform/sim/Driver.h"

namespace
{

class ImageLibrary : public testing::Test
{
protected:
    void SetUp() override { ksim::Reset(); }
    void TearDown() override { ksim::Reset(); }

    // Converts a width x height rectangle of tightly packed source pixels.
    std::vector<uint8_t> Convert(const std::vector<uint8_t>& source, uint32_t sf, uint32_t st, uint32_t sbpp,
                                 uint32_t df, uint32_t dt, uint32_t dbpp, uint32_t width = 1,
                                 uint32_t height = 1, uint32_t dflags = 0)
    {
        // The 0xCD fill makes a byte the conversion leaves unwritten show up in the comparison,
        // where a zeroed buffer could pass for a black or transparent pixel.
        std::vector<uint8_t> out(dbpp * width * height, 0xCD);
        GLGProcessDescriptor d{};
        // The fields are address, bytes per row, format, type and flags. Rows are packed, so the
        // row length is the pixel size times the width: three 4-byte pixels give 12.
        d.source = {reinterpret_cast<uintptr_t>(source.data()), sbpp * width, sf, st, 0};
        d.destination = {reinterpret_cast<uintptr_t>(out.data()), dbpp * width, df, dt, dflags};
        d.width = width;
        d.height = height;
        // Null processor and transfer state are accepted here. No result is looked at, so the
        // bytes in the output are the only evidence of what the call did.
        glgProcessPixelsWithProcessor(nullptr, nullptr, &d);
        return out;
    }
};

using Bytes = std::vector<uint8_t>;

TEST_F(ImageLibrary, ConvertTypeGivesTheLibraryCodes)
{
    // Each row gives a GL format and type, then the two library codes expected. The last two rows
    // show that one unknown half makes both codes unknown, even when the other half is valid. The
    // DXT1A row needs no GL type: it passes 0 and still gets the compressed type code.
    const struct
    {
        uint32_t format, type, fc, tc;
    } cases[] = {
        {0x80E1, 0x8367, kGLGFormatBGRA, kGLGType8888Rev},
        {0x1908, 0x1401, kGLGFormatRGBA, kGLGTypeUByte},
        {0x1907, 0x8363, kGLGFormatRGB, kGLGType565},
        {0x1902, 0x1403, kGLGFormatDepth, kGLGTypeUShort},
        {0x84F9, 0x84FA, kGLGFormatDepthStencil, kGLGTypeDepthStencilWord},
        {0x1908, 0x1406, kGLGFormatRGBA, kGLGTypeFloat},
        {0x1906, 0x1401, kGLGFormatAlpha, kGLGTypeUByte},
        {0x1909, 0x1401, kGLGFormatLuminance, kGLGTypeUByte},
        {0x83F1, 0, kGLGFormatDXT1A, kGLGTypeCompressed},
        {0x1234, 0x1401, kGLGTypeUnknown, kGLGTypeUnknown},
        {0x1908, 0x1234, kGLGTypeUnknown, kGLGTypeUnknown},
    };
    for (const auto& c : cases)
    {
        // Set anew for each row, so a code left over from the previous row cannot pass for this
        // row's answer.
        uint32_t fc = 1, tc = 1;
        glgConvertType(c.format, c.type, &fc, &tc);
        EXPECT_EQ(fc, c.fc) << std::hex << c.format << " " << c.type;
        EXPECT_EQ(tc, c.tc) << std::hex << c.format << " " << c.type;
    }
}

TEST_F(ImageLibrary, EightBitOrders)
{
    const Bytes rgba = {0x11, 0x22, 0x33, 0x44};
    // In the reversed 8888 type the first channel, here blue, takes the low byte. The word is
    // 0x44112233, stored low byte first as 33 22 11 44.
    const Bytes bgra = Convert(rgba, kGLGFormatRGBA, kGLGTypeUByte, 4, kGLGFormatBGRA, kGLGType8888Rev, 4);
    EXPECT_EQ(bgra, (Bytes{0x33, 0x22, 0x11, 0x44}));
    // Swapping red and blue loses nothing, so the way back must give exactly the first four bytes.
    EXPECT_EQ(Convert(bgra, kGLGFormatBGRA, kGLGType8888Rev, 4, kGLGFormatRGBA, kGLGTypeUByte, 4), rgba);
    // 8888 (not reversed): the first channel in the high byte.
    EXPECT_EQ(Convert(rgba, kGLGFormatRGBA, kGLGTypeUByte, 4, kGLGFormatRGBA, kGLGType8888, 4),
              (Bytes{0x44, 0x33, 0x22, 0x11}));
    // Alpha is dropped and the pixel shrinks to three bytes. The output vector is just as long, so
    // a fourth byte written would land outside it.
    EXPECT_EQ(Convert(rgba, kGLGFormatRGBA, kGLGTypeUByte, 4, kGLGFormatRGB, kGLGTypeUByte, 3),
              (Bytes{0x11, 0x22, 0x33}));
    // Forced alpha.
    EXPECT_EQ(Convert(rgba, kGLGFormatRGBA, kGLGTypeUByte, 4, kGLGFormatBGRA, kGLGType8888Rev, 4, 1, 1,
                      kGLGFlagAlphaOne),
              (Bytes{0x33, 0x22, 0x11, 0xFF}));
}

TEST_F(ImageLibrary, PackedSixteenBitLayouts)
{
    // Red alone has full alpha. Green and blue have alpha 0, which the 1555 layout shows in its
    // top bit.
    const Bytes red = {0xFF, 0x00, 0x00, 0xFF}, green = {0x00, 0xFF, 0x00, 0x00}, blue = {0, 0, 0xFF, 0};
    // Red fills the top five bits: 31 << 11 is 0xF800, stored low byte first.
    EXPECT_EQ(Convert(red, kGLGFormatRGBA, kGLGTypeUByte, 4, kGLGFormatRGB, kGLGType565, 2),
              (Bytes{0x00, 0xF8}));
    // Green has six bits in the middle: 63 << 5 is 0x07E0.
    EXPECT_EQ(Convert(green, kGLGFormatRGBA, kGLGTypeUByte, 4, kGLGFormatRGB, kGLGType565, 2),
              (Bytes{0xE0, 0x07}));
    // 565 holds no alpha, so decoding must supply 0xFF. The five-bit 31 must widen to 255, not to
    // the 248 that a plain shift by three would give.
    EXPECT_EQ(Convert(Bytes{0x00, 0xF8}, kGLGFormatRGB, kGLGType565, 2, kGLGFormatRGBA, kGLGTypeUByte, 4),
              red);
    // 1555 reversed in BGRA order: blue in bits 0-4, red in 10-14, alpha in bit 15.
    EXPECT_EQ(Convert(red, kGLGFormatRGBA, kGLGTypeUByte, 4, kGLGFormatBGRA, kGLGType1555Rev, 2),
              (Bytes{0x00, 0xFC}));
    // With alpha 0 the top bit stays clear and only the blue field is set, 0x001F. Red above gives
    // 0x7C00 plus the alpha bit 0x8000, together 0xFC00.
    EXPECT_EQ(Convert(blue, kGLGFormatRGBA, kGLGTypeUByte, 4, kGLGFormatBGRA, kGLGType1555Rev, 2),
              (Bytes{0x1F, 0x00}));
    EXPECT_EQ(
        Convert(Bytes{0x00, 0xFC}, kGLGFormatBGRA, kGLGType1555Rev, 2, kGLGFormatRGBA, kGLGTypeUByte, 4),
        red);
}

TEST_F(ImageLibrary, DepthLayouts)
{
    // 16-bit depth into GL's 24/8 word: depth in the upper 24 bits, stencil 0.
    EXPECT_EQ(Convert(Bytes{0xFF, 0xFF}, kGLGFormatDepth, kGLGTypeUShort, 2, kGLGFormatDepthStencil,
                      kGLGTypeDepthStencilWord, 4),
              (Bytes{0x00, 0xFF, 0xFF, 0xFF}));
    // 0x8000 / 0xFFFF x 0xFFFFFF = 0x800080 (rounded).
    EXPECT_EQ(Convert(Bytes{0x00, 0x80}, kGLGFormatDepth, kGLGTypeUShort, 2, kGLGFormatDepthStencil,
                      kGLGTypeDepthStencilWord, 4),
              (Bytes{0x00, 0x80, 0x00, 0x80}));
    // The word is 0x80000007. Stencil 7 is dropped, and depth 0x800000 scales to about 32767.502
    // of 65535, which rounds to 0x8000; cutting off the fraction would give 0x7FFF.
    EXPECT_EQ(Convert(Bytes{0x07, 0x00, 0x00, 0x80}, kGLGFormatDepthStencil, kGLGTypeDepthStencilWord, 4,
                      kGLGFormatDepth, kGLGTypeUShort, 2),
              (Bytes{0x00, 0x80}));
    // The stored 24/8 word that 24-bit depth surfaces sample: depth in bits 0-23, stencil in 24-31.
    // 32-bit depth 0x80000000 / (2^32 - 1) x 0xFFFFFF = 0x800000 (rounded).
    EXPECT_EQ(Convert(Bytes{0x00, 0x00, 0x00, 0x80}, kGLGFormatDepth, kGLGTypeUInt, 4, kGLGFormatDepthStencil,
                      kGLGType248, 4),
              (Bytes{0x00, 0x00, 0x80, 0x00}));
    // GL's word (depth 0x800080, stencil 0x5A) moved into the stored word and back.
    EXPECT_EQ(Convert(Bytes{0x5A, 0x80, 0x00, 0x80}, kGLGFormatDepthStencil, kGLGTypeDepthStencilWord, 4,
                      kGLGFormatDepthStencil, kGLGType248, 4),
              (Bytes{0x80, 0x00, 0x80, 0x5A}));
    // The stored word 0x5A800080 becomes 0x8000805A: stencil moves from the top byte to the bottom
    // one. Both layouts keep 24 depth bits, so no rounding is involved and the trip is exact.
    EXPECT_EQ(Convert(Bytes{0x80, 0x00, 0x80, 0x5A}, kGLGFormatDepthStencil, kGLGType248, 4,
                      kGLGFormatDepthStencil, kGLGTypeDepthStencilWord, 4),
              (Bytes{0x5A, 0x80, 0x00, 0x80}));
    const float half = 0.5f;
    Bytes f(4);
    std::memcpy(f.data(), &half, 4);
    // 0.5 x 65535 is 32767.5, which must round up to 0x8000.
    EXPECT_EQ(Convert(f, kGLGFormatDepth, kGLGTypeFloat, 4, kGLGFormatDepth, kGLGTypeUShort, 2),
              (Bytes{0x00, 0x80}));
}

TEST_F(ImageLibrary, FloatChannelsAlphaAndLuminance)
{
    const float v[4] = {0.5f, 0.25f, 1.0f, 0.0f};
    Bytes source(16);
    std::memcpy(source.data(), v, 16);
    // Channels are rounded to the nearest step: 0.5 x 255 = 127.5 gives 128 and 0.25 x 255 = 63.75
    // gives 64. Truncation would give 127 and 63.
    EXPECT_EQ(Convert(source, kGLGFormatRGBA, kGLGTypeFloat, 16, kGLGFormatRGBA, kGLGTypeUByte, 4),
              (Bytes{128, 64, 255, 0}));
    // The other direction divides by 255: 0x33 is 51, and 51 / 255 is 0.2.
    const Bytes back = Convert(Bytes{0, 0x33, 0xFF, 0x80}, kGLGFormatRGBA, kGLGTypeUByte, 4, kGLGFormatRGBA,
                               kGLGTypeFloat, 16);
    float out[4];
    std::memcpy(out, back.data(), 16);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[1], 0.2f);
    EXPECT_FLOAT_EQ(out[2], 1.0f);
    EXPECT_FLOAT_EQ(out[3], 128.0f / 255.0f);
    // An alpha-only source leaves the colour channels 0. Luminance, tested next, does the
    // opposite: it is copied to all three colours, and the missing alpha becomes 0xFF.
    EXPECT_EQ(Convert(Bytes{0x80}, kGLGFormatAlpha, kGLGTypeUByte, 1, kGLGFormatRGBA, kGLGTypeUByte, 4),
              (Bytes{0, 0, 0, 0x80}));
    EXPECT_EQ(Convert(Bytes{0x40}, kGLGFormatLuminance, kGLGTypeUByte, 1, kGLGFormatBGRA, kGLGType8888Rev, 4),
              (Bytes{0x40, 0x40, 0x40, 0xFF}));
    // Only the fourth source byte survives; the colours play no part in the alpha.
    EXPECT_EQ(Convert(Bytes{0x40, 0x50, 0x60, 0x70}, kGLGFormatRGBA, kGLGTypeUByte, 4, kGLGFormatAlpha,
                      kGLGTypeUByte, 1),
              (Bytes{0x70}));
}

TEST_F(ImageLibrary, RectangleOffsetsAndRowBytes)
{
    // A 3 x 2 source of one-byte luminance pixels; take (1, 1) .. (2, 1) into a destination with
    // padded rows.
    const Bytes source = {1, 2, 3, 4, 5, 6};
    Bytes out(8, 0xCD);
    GLGProcessDescriptor d{};
    d.source = {reinterpret_cast<uintptr_t>(source.data()), 3, kGLGFormatLuminance, kGLGTypeUByte, 0};
    d.destination = {reinterpret_cast<uintptr_t>(out.data()), 8, kGLGFormatRGBA, kGLGTypeUByte, 0};
    // The offset applies to the source alone. Pixel (1, 1) lies at byte 1 x 3 + 1 = 4, which holds
    // 5, while output starts at the first destination byte.
    d.x = 1;
    d.y = 1;
    d.width = 2;
    d.height = 1;
    glgProcessPixelsWithProcessor(nullptr, nullptr, &d);
    EXPECT_EQ(out, (Bytes{5, 5, 5, 255, 6, 6, 6, 255}));
}

TEST_F(ImageLibrary, RecordingKeepsEveryDescriptor)
{
    const Bytes source = {1, 2, 3, 4};
    Bytes out(4);
    GLGProcessDescriptor d{};
    d.source = {reinterpret_cast<uintptr_t>(source.data()), 4, kGLGFormatRGBA, kGLGTypeUByte,
                kGLGFlagSwapBytes};
    d.destination = {reinterpret_cast<uintptr_t>(out.data()), 4, kGLGFormatBGRA, kGLGType8888Rev, 0x2000};
    d.width = d.height = 1;
    d.mask = 0x12345678;
    glgProcessPixelsWithProcessor(&d, nullptr, &d); // not recording
    EXPECT_TRUE(ksim::ImageCalls().empty());
    ksim::RecordImageCalls(true);
    // Only the addresses of these two locals matter. They differ, so a recording that mixed up
    // processor and transfer state would be noticed.
    int processor = 0, transfer = 0;
    glgProcessPixelsWithProcessor(&processor, &transfer, &d);
    const std::vector<ksim::ImageCall> calls = ksim::ImageCalls();
    // The call made before recording was switched on is not added afterwards.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].processor, &processor);
    EXPECT_EQ(calls[0].transferState, &transfer);
    EXPECT_EQ(calls[0].descriptor.mask, 0x12345678u);
    EXPECT_EQ(calls[0].descriptor.source.flags, kGLGFlagSwapBytes);
    EXPECT_EQ(calls[0].descriptor.destination.format, kGLGFormatBGRA);
    EXPECT_EQ(calls[0].descriptor.destination.type, kGLGType8888Rev);
    EXPECT_EQ(calls[0].descriptor.destination.flags, 0x2000u);
    // These are the bytes of a plain RGBA to BGRA conversion, so neither flag value changes this
    // pixel of one-byte channels.
    EXPECT_EQ(out, (Bytes{3, 2, 1, 4}));
}

TEST_F(ImageLibrary, LayoutsItCannotConvertEndTheProcess)
{
    // Sixteen zero bytes are enough for either source pixel, which take 8 and 4 bytes.
    const Bytes source(16);
    // The death check runs the statement in a child process and matches its error output, so the
    // test itself goes on. The message must name the side that failed: here the source, below the
    // destination, whose source layout is valid.
    EXPECT_DEATH(Convert(source, kGLGFormatDXT1, kGLGTypeCompressed, 8, kGLGFormatRGBA, kGLGTypeUByte, 4),
                 "cannot convert source format 0x11 type 0x1F");
    EXPECT_DEATH(Convert(source, kGLGFormatRGBA, kGLGTypeUByte, 4, kGLGFormatRGBA, kGLGTypeHalf, 8),
                 "cannot convert destination format 0x4 type 0x9");
}

TEST_F(ImageLibrary, SurfacesGiveBytesPerElementAndRecordBinds)
{
    IOSurfaceRef surface = ksim::CreateIOSurface({9, {{4, 64, 64}, {2, 32, 32}}});
    EXPECT_EQ(IOSurfaceGetID(surface), 9u);
    EXPECT_EQ(ksim::FindIOSurface(9), surface);
    EXPECT_EQ(ksim::FindIOSurface(10), nullptr);
    EXPECT_EQ(IOSurfaceGetBytesPerElementOfPlane(surface, 0), 4u);
    EXPECT_EQ(IOSurfaceGetBytesPerElementOfPlane(surface, 1), 2u);
    // A plane past the last one, like a null surface, answers 0 instead of ending the process.
    EXPECT_EQ(IOSurfaceGetBytesPerElementOfPlane(surface, 2), 0u);
    EXPECT_EQ(IOSurfaceGetBytesPerElementOfPlane(nullptr, 0), 0u);

    EXPECT_EQ(IOSurfaceBindAccel(surface, 0x51, 0x77), kIOReturnSuccess);
    EXPECT_EQ(IOSurfaceBindAccelOnPlane(surface, 0x52, 0, 1), kIOReturnSuccess);
    EXPECT_EQ(IOSurfaceBindAccelOnPlane(surface, 0x52, 0, 2), kIOReturnBadArgument);
    EXPECT_EQ(IOSurfaceBindAccel(nullptr, 0x53, 0), kIOReturnBadArgument);
    const std::vector<ksim::IOSurfaceBind> binds = ksim::IOSurfaceBinds();
    // Refused binds are recorded too: entry 2 is the plane that does not exist and entry 3 the
    // null surface.
    ASSERT_EQ(binds.size(), 4u);
    EXPECT_EQ(binds[0].surface, surface);
    EXPECT_EQ(binds[0].accelerator, 0x51u);
    EXPECT_EQ(binds[0].word, 0x77u);
    // A bind of the whole surface is recorded as plane -1, which keeps it apart from a bind of
    // plane 0.
    EXPECT_EQ(binds[0].plane, -1);
    EXPECT_EQ(binds[1].accelerator, 0x52u);
    EXPECT_EQ(binds[1].word, 0u);
    EXPECT_EQ(binds[1].plane, 1);
    EXPECT_EQ(binds[3].surface, nullptr);

    // Reset drops the surfaces along with the recorded binds, so from here on the surface is
    // looked up by identifier and its old pointer is not used.
    ksim::Reset();
    EXPECT_EQ(ksim::FindIOSurface(9), nullptr);
    EXPECT_TRUE(ksim::IOSurfaceBinds().empty());
}

} // namespace
