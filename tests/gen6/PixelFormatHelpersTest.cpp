// The pixel-format helpers: acceptable-size masks, mode-word decoders and the validation rules.
#include <gtest/gtest.h>

#include <cstring>

#include "Gen6/device/PixelFormat.h"

namespace
{

// An input and its expected result. The depth decoder test uses it too, with the mode word in size
// and the number of bits in mask.
struct MaskRow
{
    uint32_t size, mask;
};

// The mask loses its low bits as the size grows. A size between two steps keeps the mask of the
// lower step: 8 and 9 both give 0x1FF80, and 10 drops bit 0x80. From 128 up the top bit 0x10000
// stays, so a huge size still gives a nonempty mask.
TEST(SizeMasks, BitsGE)
{
    const MaskRow rows[] = {
        {0, 0x3FFFF},  {1, 0x1FFFE},   {2, 0x1FFFC},   {3, 0x1FFF8},   {4, 0x1FFF0},         {5, 0x1FFE0},
        {6, 0x1FFC0},  {7, 0x1FFC0},   {8, 0x1FF80},   {9, 0x1FF80},   {10, 0x1FF00},        {11, 0x1FF00},
        {12, 0x1FE00}, {15, 0x1FE00},  {16, 0x1FC00},  {23, 0x1FC00},  {24, 0x1F800},        {31, 0x1F800},
        {32, 0x1F000}, {47, 0x1F000},  {48, 0x1E000},  {63, 0x1E000},  {64, 0x1C000},        {95, 0x1C000},
        {96, 0x18000}, {127, 0x18000}, {128, 0x10000}, {129, 0x10000}, {0x7FFFFFFF, 0x10000}};
    for (const MaskRow& r : rows)
        EXPECT_EQ(glrGLIBitsGE(r.size), r.mask) << r.size;
}

// Here the mask changes just above a step: 8 still gives 0x3FFFFFFC, 9 gives 0x3FFFFFC0. Size 0
// adds bit 31 to the mask of size 1, and above 256 nothing is left.
TEST(SizeMasks, ColorsGE)
{
    const MaskRow rows[] = {{0, 0xBFFFFFFC},   {1, 0x3FFFFFFC},  {8, 0x3FFFFFFC},  {9, 0x3FFFFFC0},
                            {16, 0x3FFFFFC0},  {17, 0x3FFFC000}, {32, 0x3FFFC000}, {33, 0x3FF00000},
                            {64, 0x3FF00000},  {65, 0xC000000},  {128, 0xC000000}, {129, 0x30000000},
                            {256, 0x30000000}, {257, 0},         {0x7FFFFFFF, 0}};
    for (const MaskRow& r : rows)
        EXPECT_EQ(glrGLIColorsGE(r.size), r.mask) << r.size;
}

// Steps like the colour masks, after 1, 2, 3, 4, 8, 12, 16 and 32 bits. Size 0 sets no demand on
// alpha and gives the same mask as colour size 0; above 32 the mask is empty.
TEST(SizeMasks, AlphaGE)
{
    const MaskRow rows[] = {{0, 0xBFFFFFFC}, {1, 0xAADADA8},  {2, 0xAADA9A8},  {3, 0xAA9A9A8},
                            {4, 0xAA9A9A8},  {5, 0xAA9A928},  {8, 0xAA9A928},  {9, 0xAA00000},
                            {12, 0xAA00000}, {13, 0xA800000}, {16, 0xA800000}, {17, 0x8000000},
                            {32, 0x8000000}, {33, 0},         {1000, 0}};
    for (const MaskRow& r : rows)
        EXPECT_EQ(glrGLIAlphaGE(r.size), r.mask) << r.size;
}

// A colour mode word with the return value and the four component sizes expected for it.
struct ColorRow
{
    uint32_t mode;
    uint32_t result;
    uint16_t red, green, blue, alpha;
};

TEST(ModeDecoders, ColorSizes)
{
    // With two mode bits set the lower one decides: 0x8000 | 0x400 decodes as 0x400, 5-5-5-1.
    // Words without a known mode return 0 with all sizes 0.
    const ColorRow rows[] = {
        {0x4, 1, 3, 3, 2, 0},           {0x80, 1, 4, 4, 4, 4},          {0x400, 1, 5, 5, 5, 1},
        {0x1000, 1, 5, 6, 5, 0},        {0x8000, 1, 8, 8, 8, 8},        {0x4000, 1, 8, 8, 8, 0},
        {0x40000, 1, 10, 10, 10, 2},    {0x200000, 1, 12, 12, 12, 12},  {0x800000, 1, 16, 16, 16, 16},
        {0x2000000, 1, 16, 16, 16, 16}, {0x8000000, 1, 32, 32, 32, 32}, {0x8000 | 0x400, 1, 5, 5, 5, 1},
        {0x0, 0, 0, 0, 0, 0},           {0x3, 0, 0, 0, 0, 0},           {0x40000000, 0, 0, 0, 0, 0},
    };
    for (const ColorRow& r : rows)
    {
        uint16_t sizes[5];
        // Presets each entry to 0xFFFF, so an expected 0 proves that the decoder wrote it. This
        // covers the fifth entry and the rows that return 0 too.
        memset(sizes, 0xFF, sizeof sizes);
        EXPECT_EQ(glrColorSizes(r.mode, sizes), r.result) << std::hex << r.mode;
        EXPECT_EQ(sizes[0], r.red) << std::hex << r.mode;
        EXPECT_EQ(sizes[1], r.green) << std::hex << r.mode;
        EXPECT_EQ(sizes[2], r.blue) << std::hex << r.mode;
        EXPECT_EQ(sizes[3], r.alpha) << std::hex << r.mode;
        EXPECT_EQ(sizes[4], 0) << std::hex << r.mode;
    }
}

// Unlike the colour decoder, the largest size wins: 0x1C00 holds the bits for 16, 24 and 32 and
// gives 32. Words without a known size bit give 0.
TEST(ModeDecoders, DepthSize)
{
    const MaskRow rows[] = {{0x1, 0},     {0x80, 8},    {0x400, 16}, {0x800, 24},
                            {0x1000, 32}, {0x1C00, 32}, {0x2000, 0}, {0x0, 0}};
    for (const MaskRow& r : rows)
        EXPECT_EQ(glrDepthSize(r.size), r.mask) << std::hex << r.size;
}

// Validation: one change to a valid format per row.
class ValidatePixelFormat : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The validation reads the library's global display mask, so the whole record is saved
        // here and put back in TearDown; otherwise later tests would see the changed mask.
        saved = glr_io_data;
        // Displays 0 and 1 belong to the library. A format asking for 0x5 also names bit 2 and is
        // refused.
        glr_io_data.displayMask = 0x3;
        memset(&valid, 0, sizeof valid);
        valid.rendererID = 0x4301 | (1u << 24);
        valid.flags = 0x20501;
        valid.bufferModes = kGLDBufferDouble;
        valid.colorMode = kGLDColor32A8;
        valid.accumMode = 0;
        valid.depthMode = kGLDSize24;
        valid.stencilMode = kGLDSize8;
        valid.displayMask = 0x1;
    }
    void TearDown() override { glr_io_data = saved; }

    GLRIOData saved;
    GLDPixelFormatRec valid;
};

// A named change to the valid format and the error it must give. The lambdas capture nothing,
// which lets them convert to the plain function pointer.
struct ValidateRow
{
    const char* name;
    void (*change)(GLDPixelFormatRec&);
    GLDError error;
};

TEST_F(ValidatePixelFormat, Rules)
{
    const ValidateRow rows[] = {
        {"valid", [](GLDPixelFormatRec&) {}, kGLDNoError},
        {"noDisplay", [](GLDPixelFormatRec& f) { f.displayMask = 0; }, kGLDBadDisplay},
        {"displayOutsideLibrary", [](GLDPixelFormatRec& f) { f.displayMask = 0x5; }, kGLDBadDisplay},
        {"twoDisplays", [](GLDPixelFormatRec& f) { f.displayMask = 0x3; }, kGLDNoError},
        {"fullScreenTwoDisplays",
         [](GLDPixelFormatRec& f)
         {
             // Two displays alone are accepted, and so are flags 0x20502 with one display; only
             // the two together are refused, as the rows around this one show.
             f.displayMask = 0x3;
             f.flags = 0x20502;
         },
         kGLDBadDisplay},
        {"fullScreenOneDisplay", [](GLDPixelFormatRec& f) { f.flags = 0x20502; }, kGLDNoError},
        {"foreignRenderer", [](GLDPixelFormatRec& f) { f.rendererID = 0x4201 | (1u << 24); },
         kGLDBadPixelFormat},
        {"stereo", [](GLDPixelFormatRec& f) { f.bufferModes |= kGLDBufferStereo; }, kGLDBadPixelFormat},
        {"twoAux", [](GLDPixelFormatRec& f) { f.auxBuffers = 2; }, kGLDNoError},
        {"threeAux", [](GLDPixelFormatRec& f) { f.auxBuffers = 3; }, kGLDBadPixelFormat},
        {"fourSamples",
         [](GLDPixelFormatRec& f)
         {
             // Sample settings need a sample buffer: the same count of 4, or the same sample mode,
             // is refused when sampleBuffers stays 0.
             f.sampleBuffers = 1;
             f.samples = 4;
             f.sampleModes = 2;
         },
         kGLDNoError},
        {"fiveSamples",
         [](GLDPixelFormatRec& f)
         {
             f.sampleBuffers = 1;
             f.samples = 5;
         },
         kGLDBadPixelFormat},
        {"samplesWithoutBuffer", [](GLDPixelFormatRec& f) { f.samples = 4; }, kGLDBadPixelFormat},
        {"sampleModesWithoutBuffer", [](GLDPixelFormatRec& f) { f.sampleModes = 2; }, kGLDBadPixelFormat},
        {"twoSampleBuffers", [](GLDPixelFormatRec& f) { f.sampleBuffers = 2; }, kGLDBadPixelFormat},
        {"offScreen", [](GLDPixelFormatRec& f) { f.flags |= kGLDFlagOffScreen; }, kGLDBadPixelFormat},
        {"allowedFlags", [](GLDPixelFormatRec& f) { f.flags = 0x22F8B; }, kGLDNoError},
        {"unknownFlag", [](GLDPixelFormatRec& f) { f.flags |= 0x10; }, kGLDBadPixelFormat},
        {"color16", [](GLDPixelFormatRec& f) { f.colorMode = kGLDColor16A1; }, kGLDNoError},
        {"colorFloat128", [](GLDPixelFormatRec& f) { f.colorMode = kGLDColorFloat128; }, kGLDNoError},
        {"colorOther", [](GLDPixelFormatRec& f) { f.colorMode = 0x4000; }, kGLDBadPixelFormat},
        {"stencil16", [](GLDPixelFormatRec& f) { f.stencilMode = kGLDSize16; }, kGLDBadPixelFormat},
        {"stencil8Depth16", [](GLDPixelFormatRec& f) { f.depthMode = kGLDSize16; }, kGLDBadPixelFormat},
        {"noStencilDepth32",
         [](GLDPixelFormatRec& f)
         {
             // The depths allowed depend on the stencil: 8-bit stencil passes with 24-bit depth
             // and fails with 16, while stencil mode 1 passes with 32-bit depth and fails with 8.
             f.stencilMode = 1;
             f.depthMode = kGLDSize32;
         },
         kGLDNoError},
        {"noStencilDepth8",
         [](GLDPixelFormatRec& f)
         {
             f.stencilMode = 1;
             f.depthMode = kGLDSize8;
         },
         kGLDBadPixelFormat},
        {"auxDepthStencilWithoutDepth",
         [](GLDPixelFormatRec& f)
         {
             // With depth mode 1 the auxiliary flag is refused; the next row adds the same flag to
             // the valid format, which has 24-bit depth, and passes.
             f.stencilMode = 1;
             f.depthMode = 1;
             f.flags |= kGLDFlagAuxDepthStencil;
         },
         kGLDBadPixelFormat},
        {"auxDepthStencilWithDepth", [](GLDPixelFormatRec& f) { f.flags |= kGLDFlagAuxDepthStencil; },
         kGLDNoError},
        {"accum32", [](GLDPixelFormatRec& f) { f.accumMode = kGLDColor32A8; }, kGLDNoError},
        {"accum64", [](GLDPixelFormatRec& f) { f.accumMode = kGLDColor16PerChannel; }, kGLDNoError},
        {"accumBoth", [](GLDPixelFormatRec& f) { f.accumMode = 0x808000; }, kGLDBadPixelFormat},
        {"accumOther", [](GLDPixelFormatRec& f) { f.accumMode = 0x400; }, kGLDBadPixelFormat},
        // The first failing rule gives the result.
        {"displayBeforeRenderer",
         [](GLDPixelFormatRec& f)
         {
             // Both fields are wrong, and the display error comes back, which fixes the order of
             // the two checks.
             f.displayMask = 0;
             f.rendererID = 0;
         },
         kGLDBadDisplay},
    };
    for (const ValidateRow& r : rows)
    {
        // A fresh copy for each row, so changes do not add up and a failure points to one rule.
        GLDPixelFormatRec f = valid;
        r.change(f);
        EXPECT_EQ(glrValidatePixelFormat(&f), r.error) << r.name;
    }
    // A null format is answered with its own error instead of being read.
    EXPECT_EQ(glrValidatePixelFormat(nullptr), kGLDBadAddress);
}

} // namespace
