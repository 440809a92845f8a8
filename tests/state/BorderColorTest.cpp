// The sampler border-colour block: each number format of a component, as a table of colours and the
// packed fields they give, and the size rule.
#include "GHAL3D/state/BorderColor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

using namespace GHAL3D;

// The fields follow one another at offsets 0, 4, 20, 28, 36 and 44 and end at 48, with no padding
// between them, so a raw copy of the converted bytes puts each packed group in its own field.
struct SBlock
{
    uint32_t unorm8;
    float floats[4];
    uint16_t halves[4];
    uint16_t unorm16[4];
    uint16_t snorm16[4];
    uint8_t snorm8[4];
};
static_assert(sizeof(SBlock) == 48, "the block's layout");

// The buffer is filled with 0xAB first, so a field that the conversion leaves unwritten shows as a
// wrong value and not as a lucky zero. The size check is an EXPECT because gtest's fatal
// assertions need a function that returns void.
SBlock Convert(const SColor& colour)
{
    uint8_t bytes[48];
    std::memset(bytes, 0xAB, sizeof(bytes));
    EXPECT_EQ(ConvertBorderColor(colour, bytes, 48), 48u);
    SBlock block;
    std::memcpy(&block, bytes, sizeof(block));
    return block;
}

// The normalised fields clamp while the half keeps the value: 2.0 gives 0xFFFF and 0x7FFF just as
// 1.0 does, but its half is 0x4000. Halves round up: 0.5 * 255 is 127.5 and packs as 0x80, 0.5 *
// 32767 is 16383.5 and packs as 0x4000.
struct SComponentCase
{
    const char* name;
    float value;
    uint8_t unorm8;
    uint16_t unorm16;
    uint16_t snorm16;
    uint8_t snorm8;
    uint16_t half;
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Each value as the red component; the other fields of the other components are checked elsewhere.
const SComponentCase kCases[] = {
    {"one", 1.0f, 0xFF, 0xFFFF, 0x7FFF, 0x7F, 0x3C00},
    {"half", 0.5f, 0x80, 0x8000, 0x4000, 0x40, 0x3800},
    {"zero", 0.0f, 0x00, 0x0000, 0x0000, 0x00, 0x0000},
    {"minusHalf", -0.5f, 0x00, 0x0000, 0xC000, 0xC0, 0xB800},
    {"minusOne", -1.0f, 0x00, 0x0000, 0xFFFF, 0xFF, 0xBC00},
    {"belowMinusOne", -3.0f, 0x00, 0x0000, 0xFFFF, 0xFF, 0xC200},
    {"aboveOne", 2.0f, 0xFF, 0xFFFF, 0x7FFF, 0x7F, 0x4000},
    {"plusInfinity", kInf, 0xFF, 0xFFFF, 0x7FFF, 0x7F, 0x7C00},
    {"minusInfinity", -kInf, 0x00, 0x0000, 0xFFFF, 0xFF, 0xFC00},
    {"nan", kNaN, 0x00, 0x0000, 0x0000, 0x00, 0xFE00},
};

TEST(BorderColor, EveryFormatOfAComponent)
{
    for (const SComponentCase& c : kCases)
    {
        SCOPED_TRACE(c.name);
        const SBlock block = Convert(SColor{c.value, 0.0f, 0.0f, 0.0f});
        EXPECT_EQ(block.unorm8 & 0xFFu, c.unorm8);
        EXPECT_EQ(block.unorm16[0], c.unorm16);
        EXPECT_EQ(block.snorm16[0], c.snorm16);
        EXPECT_EQ(block.snorm8[0], c.snorm8);
        EXPECT_EQ(block.halves[0], c.half);
        uint32_t in, kept;
        // Compared as integers because a NaN is unequal even to itself, so a float comparison
        // would fail the nan row.
        std::memcpy(&in, &c.value, 4);
        std::memcpy(&kept, &block.floats[0], 4);
        EXPECT_EQ(kept, in); // the float bit for bit, a NaN included
    }
}

// Components land in red-to-alpha order in every packed group.
TEST(BorderColor, ComponentsInRedToAlphaOrder)
{
    const SBlock block = Convert(SColor{1.0f, 0.5f, 0.0f, 1.0f});
    EXPECT_EQ(block.unorm8, 0xFF0080FFu); // bytes FF 80 00 FF
    EXPECT_EQ(block.unorm16[0], 0xFFFF);
    EXPECT_EQ(block.unorm16[1], 0x8000);
    EXPECT_EQ(block.unorm16[2], 0x0000);
    EXPECT_EQ(block.unorm16[3], 0xFFFF);
    EXPECT_EQ(block.snorm16[0], 0x7FFF);
    EXPECT_EQ(block.snorm16[1], 0x4000);
    EXPECT_EQ(block.snorm16[2], 0x0000);
    EXPECT_EQ(block.snorm16[3], 0x7FFF);
    EXPECT_EQ(block.snorm8[1], 0x40);
    EXPECT_EQ(block.halves[1], 0x3800);
    EXPECT_EQ(block.floats[1], 0.5f);
    EXPECT_EQ(block.floats[3], 1.0f);

    // A negative alpha survives in the signed fields but clamps to zero in the unsigned word,
    // which is then 0 as a whole.
    const SBlock alpha = Convert(SColor{0.0f, 0.0f, 0.0f, -0.5f});
    EXPECT_EQ(alpha.snorm16[3], 0xC000);
    EXPECT_EQ(alpha.snorm8[3], 0xC0);
    EXPECT_EQ(alpha.unorm8, 0u);
}

TEST(BorderColor, AnotherSizeWritesNothing)
{
    uint8_t bytes[48];
    std::memset(bytes, 0xAB, sizeof(bytes));
    // The result is the size the block needs, 48, whatever size was passed, so the return value
    // alone does not tell whether anything was written.
    EXPECT_EQ(ConvertBorderColor(SColor{1.0f, 1.0f, 1.0f, 1.0f}, bytes, 32), 48u);
    for (uint8_t b : bytes)
    {
        EXPECT_EQ(b, 0xAB);
    }
    EXPECT_EQ(ConvertBorderColor(SColor{1.0f, 1.0f, 1.0f, 1.0f}, nullptr, 48), 48u);
}

} // namespace
