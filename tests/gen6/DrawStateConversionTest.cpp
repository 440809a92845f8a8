// The GL-to-HAL conversions and derived values of the draw path, the vertex attribute formats, the
// primitive tables, the restart split and the primitive-group rows; expected values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "Gen6/g575_state/DispatchUpdate.h"
#include "Gen6/g575_state/StateConversions.h"
#include "Gen6/g575_state/Submission.h"

namespace gen6test
{
namespace
{

// One table row: the converter to call, its input and the expected result. The shared one-argument
// signature lets a single loop drive seven different converters. CullMode and the others that take
// more arguments are tested separately.
struct Conversion
{
    uint32_t (*convert)(uint32_t);
    uint32_t gl;
    uint32_t hal;
};

TEST(DrawStateConversion, EnumerantsAsTables)
{
    // Several rows fix what an unmatched input yields. CompareFunction turns 0x1234 into 0, the
    // same result as for 0x207, while LogicOpFunction turns 0 into 12, the same result as for
    // 0x1503, so the fallback is not zero everywhere.
    const Conversion cases[] = {
        {glr::CompareFunction, 0x200, 1},   {glr::CompareFunction, 0x203, 4},  {glr::CompareFunction, 0x206, 7},
        {glr::CompareFunction, 0x207, 0},   {glr::CompareFunction, 0x1234, 0},
        {glr::BlendFunction, 0x800A, 1},    {glr::BlendFunction, 0x800B, 2},   {glr::BlendFunction, 0x8007, 3},
        {glr::BlendFunction, 0x8008, 4},    {glr::BlendFunction, 0x8006, 0},
        {glr::BlendFactor, 0, 0},           {glr::BlendFactor, 1, 1},          {glr::BlendFactor, 0x300, 2},
        {glr::BlendFactor, 0x303, 5},       {glr::BlendFactor, 0x308, 10},     {glr::BlendFactor, 0x8001, 11},
        {glr::BlendFactor, 0x8004, 14},     {glr::BlendFactor, 0x8005, 0},
        {glr::StencilOperation, 0x1E00, 0}, {glr::StencilOperation, 0, 1},     {glr::StencilOperation, 0x1E01, 2},
        {glr::StencilOperation, 0x1E02, 3}, {glr::StencilOperation, 0x1E03, 4}, {glr::StencilOperation, 0x8507, 5},
        {glr::StencilOperation, 0x8508, 6}, {glr::StencilOperation, 0x150A, 7},
        {glr::LogicOpFunction, 0x1500, 0},  {glr::LogicOpFunction, 0x1501, 8}, {glr::LogicOpFunction, 0x1502, 4},
        {glr::LogicOpFunction, 0x1503, 12}, {glr::LogicOpFunction, 0x1506, 6}, {glr::LogicOpFunction, 0x1508, 1},
        {glr::LogicOpFunction, 0x150C, 3},  {glr::LogicOpFunction, 0x150F, 15}, {glr::LogicOpFunction, 0x1510, 12},
        {glr::LogicOpFunction, 0, 12},
        {glr::FillMode, 0x1B00, 2},         {glr::FillMode, 0x1B01, 1},        {glr::FillMode, 0x1B02, 0},
        {glr::ProvokingVertex, 0x8E4D, 1},  {glr::ProvokingVertex, 0x8E4E, 0},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch. The message gives
    // only the input, and 0 is an input to three of the converters, so the expected value is
    // needed to tell such rows apart.
    for (const Conversion& c : cases)
        EXPECT_EQ(c.convert(c.gl), c.hal) << std::hex << "GL 0x" << c.gl;
}

TEST(DrawStateConversion, CullAndWinding)
{
    struct Cull
    {
        bool on, hardware;
        uint32_t face, mode;
    };
    // The face matters only when both flags are set. With either flag off, or with face 0, the
    // mode is 1; otherwise 0x404, 0x405 and 0x408 give 2, 3 and 0.
    const Cull culls[] = {{false, true, 0x405, 1}, {true, false, 0x405, 1}, {true, true, 0, 1},
                          {true, true, 0x404, 2},  {true, true, 0x405, 3},  {true, true, 0x408, 0}};
    for (const Cull& c : culls)
        EXPECT_EQ(glr::CullMode(c.on, c.hardware, c.face), c.mode) << c.on << c.hardware << std::hex << c.face;
    // Front face CW (0x900) against the drawable's y-inversion.
    EXPECT_EQ(glr::FrontWinding(0x900, false), 1u);
    // Inversion mirrors the image vertically, which reverses the apparent winding, so the flag
    // swaps the result for both inputs.
    EXPECT_EQ(glr::FrontWinding(0x900, true), 0u);
    EXPECT_EQ(glr::FrontWinding(0x901, false), 0u);
    EXPECT_EQ(glr::FrontWinding(0x901, true), 1u);
    // 99 is neither valid answer, so the first check of origin passes only if the call really
    // wrote 0.
    uint32_t origin = 99;
    EXPECT_TRUE(glr::PointSpriteOrigin(0x8CA2, &origin));
    EXPECT_EQ(origin, 0u);
    EXPECT_TRUE(glr::PointSpriteOrigin(0x8CA1, &origin));
    EXPECT_EQ(origin, 1u);
    // Only the return value is checked for an unknown input; what origin holds afterwards is left
    // open.
    EXPECT_FALSE(glr::PointSpriteOrigin(0x1234, &origin));
    EXPECT_TRUE(glr::BlendEquationIgnoresFactors(0x8007));
    EXPECT_TRUE(glr::BlendEquationIgnoresFactors(0x8008));
    EXPECT_FALSE(glr::BlendEquationIgnoresFactors(0x800A));
}

// Floats are compared for exact equality here. That works because the expected values are exact
// binary fractions, such as 255.875 = 2047/8 and 1.1962890625 = 1225/1024. A change in the
// arithmetic that rounds differently will fail these checks.
TEST(DrawStateConversion, DerivedValues)
{
    // Sample mask from coverage.
    EXPECT_EQ(glr::SampleMask(true, 0.3f, false, false, 0), 3u);
    // The expected masks fit coverage times four, rounded up to a number of low bits: 0.3 gives
    // 1.2, hence two bits, or 3. Inversion flips the full 32-bit word rather than just the four
    // sample bits, so 3 becomes 0xFFFFFFFC.
    EXPECT_EQ(glr::SampleMask(true, 0.3f, true, false, 0), 0xFFFFFFFCu);
    EXPECT_EQ(glr::SampleMask(true, -1.0f, false, false, 0), 0u);
    EXPECT_EQ(glr::SampleMask(true, 0.1f, false, false, 0), 1u);
    EXPECT_EQ(glr::SampleMask(true, 0.6f, false, false, 0), 7u);
    EXPECT_EQ(glr::SampleMask(true, 2.0f, false, false, 0), 0xFu);
    EXPECT_EQ(glr::SampleMask(false, 0.0f, false, true, 0x6), 0x6u);
    // An explicit mask replaces the coverage result instead of being combined with it: 0.6 alone
    // gives 7, yet the answer here is 5.
    EXPECT_EQ(glr::SampleMask(true, 0.6f, false, true, 0x5), 0x5u);
    // Lines.
    EXPECT_EQ(glr::LineWidth(1.0f, false), 0.0f);
    EXPECT_EQ(glr::LineWidth(3.0f, false), 3.0f);
    // The ceiling of 7.5 also applies after the flag has widened the line. A width of 2 grows to
    // 3, but 7 stops at 7.5, the same limit that 20 reaches without the flag.
    EXPECT_EQ(glr::LineWidth(7.0f, true), 7.5f);
    EXPECT_EQ(glr::LineWidth(2.0f, true), 3.0f);
    EXPECT_EQ(glr::LineWidth(20.0f, false), 7.5f);
    // Points.
    EXPECT_EQ(glr::PointWidth(300.0f, false).width, 255.875f);
    EXPECT_EQ(glr::PointWidth(0.5f, false).width, 1.0f);
    // With the flag set the point is drawn wider than asked, 3.1875 for 2, and five constants are
    // derived along with the width.
    const glr::PointState p = glr::PointWidth(2.0f, true);
    EXPECT_EQ(p.width, 3.1875f);
    EXPECT_EQ(p.constants[0], 0.84375f);
    EXPECT_EQ(p.constants[1], -1.34375f);
    EXPECT_EQ(p.constants[2], -0.609375f);
    EXPECT_EQ(p.constants[3], 0.484375f);
    EXPECT_EQ(p.constants[4], 1.1962890625f);
    // The widening does not lift the upper limit: 300 ends at 255.875 with or without the flag.
    EXPECT_EQ(glr::PointWidth(300.0f, true).width, 255.875f);
    // Stencil reference.
    EXPECT_EQ(glr::StencilReference(300), 255u);
    // Together these three calls show clamping to 0..255 rather than masking. Keeping the low byte
    // would turn 300 into 44 and -5 into 251.
    EXPECT_EQ(glr::StencilReference(7), 7u);
    EXPECT_EQ(glr::StencilReference(-5), 0u);
    // Clear colour.
    const float colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    // Element 1 lands in bits 8 to 15 and element 2 in the low byte. 0.5 becomes 0x7F, so the half
    // step is dropped, not rounded up to 0x80.
    EXPECT_EQ(glr::PackClearColor(colour, glr::kColorScale), 0xFFFF7F00u);
    const float outside[4] = {2.0f, -1.0f, NAN, 1.5f};
    // Components are limited to 0..1 before packing, and NaN must come out as 0. Converting NaN or
    // an out-of-range float to an integer is undefined in C++, so the limiting has to come first.
    EXPECT_EQ(glr::PackClearColor(outside, glr::kColorScale), 0xFFFF0000u);
    // Guard band.
    float lo = 0, hi = 0;
    glr::GuardBand(16384.0f, &lo, &hi);
    // The band is symmetric about 512, running from -7674 to 8698. Its span of 16372 is 12 less
    // than the 16384 passed in.
    EXPECT_EQ(lo, 512.0f - 8186.0f);
    EXPECT_EQ(hi, 512.0f + 8186.0f);
}

TEST(DrawStateConversion, ScissorRectangles)
{
    // The box is x, y, width, height, while the expected rectangle holds inclusive edges in the
    // order left, right, top, bottom. For box 10, 20, 100, 50 the right edge is 10 + 100 - 1 =
    // 109. With y inverted on a height of 768, top is 768 - 20 - 50 = 698 and bottom is 768 - 20 -
    // 1 = 747.
    struct Case
    {
        // When off, the box is ignored and the whole surface is returned, as the first row shows.
        bool on;
        int32_t box[4];
        uint32_t width, height;
        bool yInverted;
        bool covers;
        glr::ScissorRect rect;
    };
    const Case cases[] = {
        {false, {5, 5, 1, 1}, 1024, 768, true, true, {0, 1023, 0, 767}},
        {true, {10, 20, 100, 50}, 1024, 768, true, true, {10, 109, 698, 747}},
        {true, {10, 20, 100, 50}, 1024, 768, false, true, {10, 109, 20, 69}},
        {true, {-10, -10, 30, 30}, 1024, 768, false, true, {0, 19, 0, 19}},
        {true, {1000, 700, 100, 100}, 1024, 768, false, true, {1000, 1023, 700, 767}},
        // Nothing covered: zero width or height, or wholly outside.
        {true, {10, 20, 0, 50}, 1024, 768, false, false, {}},
        {true, {10, 20, 100, 0}, 1024, 768, false, false, {}},
        {true, {2000, 20, 100, 50}, 1024, 768, false, false, {}},
        {true, {-200, 20, 100, 50}, 1024, 768, false, false, {}},
        {true, {10, 800, 100, 50}, 1024, 768, true, false, {}},
    };
    for (const Case& c : cases)
    {
        // Starting from a cleared rectangle keeps edges written for one case from satisfying the
        // next.
        glr::ScissorRect r = {};
        EXPECT_EQ(glr::ScissorRectangle(c.on, c.box, c.width, c.height, c.yInverted, &r), c.covers)
            << c.box[0] << "," << c.box[1] << "," << c.box[2] << "," << c.box[3];
        // Inclusive edges cannot express an empty area, so the return value carries that result
        // and the edges are not compared.
        if (c.covers)
        {
            EXPECT_EQ(r.left, c.rect.left);
            EXPECT_EQ(r.right, c.rect.right);
            EXPECT_EQ(r.top, c.rect.top);
            EXPECT_EQ(r.bottom, c.rect.bottom);
        }
    }
}

TEST(VertexFormats, AttributeTable)
{
    // An expected format of 0 means the combination has no format. The integer flag is part of the
    // key: 0x5404 with count 1 gives 28 when set and 0 when clear. Count 5 is accepted for 0x9401,
    // where it gives 88 instead of the 80 of count 4, but not for 0x1400.
    struct Case
    {
        uint32_t code, count;
        bool integer;
        uint32_t format;
    };
    const Case cases[] = {
        {0x9401, 5, false, 88}, {0x9401, 4, false, 80}, {0x1401, 4, false, 83}, {0x1406, 1, false, 27},
        {0x1406, 4, false, 5},  {0x140B, 4, false, 40}, {0x140B, 1, false, 61},
        {0x9402, 3, false, 50}, {0x9405, 2, false, 23}, {0x1400, 5, false, 0},  {0x1406, 0, false, 0},
        {0x1406, 6, false, 0},  {0x1407, 4, false, 0},  {0x5400, 4, true, 78},  {0x5401, 4, true, 79},
        {0x5404, 1, true, 28},  {0x5405, 4, true, 7},   {0x5403, 2, true, 56},  {0x5404, 1, false, 0},
        {0x5405, 4, false, 0},  {0x5402, 3, false, 0},  {0x5404, 3, true, 14},  {0x5405, 3, true, 15},
        // One or two doubles and three 8- or 16-bit integers have no form (the draw is the framework's).
        {0x140A, 1, false, 0},  {0x140A, 2, false, 0},  {0x140A, 3, false, 2},  {0x140A, 4, false, 1},
        {0x5400, 3, true, 0},   {0x5401, 3, true, 0},   {0x5402, 3, true, 0},   {0x5403, 3, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(glrAttributeFormat(c.code, c.count, c.integer), c.format)
            << std::hex << c.code << " x" << c.count << " integer " << c.integer;
}

TEST(Submission, PrimitiveAndIndexTables)
{
    // Indexed by mode. Modes 10 and 11 succeed with topology 0, just like mode 0, so callers must
    // use the return value, not a zero topology, to detect an unsupported mode.
    const uint32_t topologies[] = {0, 2, 9, 4, 10, 12, 15, 17, 18, 19, 0, 0};
    for (uint32_t mode = 0; mode < 12; ++mode)
    {
        // Reset for each mode because 0 is a valid answer and a skipped write must not pass.
        uint32_t t = 99;
        EXPECT_TRUE(glrPrimitiveTopology(mode, &t));
        EXPECT_EQ(t, topologies[mode]) << mode;
    }
    uint32_t t = 99;
    EXPECT_FALSE(glrPrimitiveTopology(12, &t));
    EXPECT_FALSE(glrPrimitiveTopology(13, &t));
    // A rejected mode leaves the output untouched, unlike glrIndexType below, which zeroes both
    // outputs on failure.
    EXPECT_EQ(t, 99u);
    uint32_t format = 1, size = 1;
    EXPECT_TRUE(glrIndexType(0x1401, &format, &size));
    // The second value is the index size in bytes: 1, 2 and 4 for the three accepted types.
    EXPECT_EQ(std::make_pair(format, size), std::make_pair(103u, 1u));
    EXPECT_TRUE(glrIndexType(0x1403, &format, &size));
    EXPECT_EQ(std::make_pair(format, size), std::make_pair(63u, 2u));
    EXPECT_TRUE(glrIndexType(0x1405, &format, &size));
    EXPECT_EQ(std::make_pair(format, size), std::make_pair(29u, 4u));
    EXPECT_FALSE(glrIndexType(0x1406, &format, &size));
    EXPECT_EQ(std::make_pair(format, size), std::make_pair(0u, 0u));
}

TEST(Submission, RestartChoiceAndRuns)
{
    struct Choice
    {
        uint32_t type, restart, topology;
        bool split;
    };
    // No split is needed only when the restart value is all ones at the width of the index type
    // and the topology is 4, 10 or 12. So 0xFF suits 0x1401 but 0xFFFF does not, and topology 15
    // is split even with a matching value.
    const Choice choices[] = {
        {0x1403, 0xFFFF, 12, false},     {0x1403, 0xFFFF, 10, false},  {0x1403, 0xFFFF, 15, true},
        {0x1403, 0xFFFF, 9, true},       {0x1403, 0xFFFF, 17, true},   {0x1403, 0xFFFF, 18, true},
        {0x1403, 0xFFFF, 19, true},      {0x1403, 7, 12, true},        {0x1401, 0xFF, 12, false},
        {0x1401, 0xFFFF, 12, true},      {0x1405, 0xFFFFFFFF, 4, false}, {0x1405, 0xFFFF, 4, true},
    };
    for (const Choice& c : choices)
        EXPECT_EQ(glrRestartNeedsSplit(c.type, c.restart, c.topology), c.split)
            << std::hex << c.type << " " << c.restart << " " << c.topology;

    using Runs = std::vector<std::pair<uint32_t, uint32_t>>;
    auto collect = [](const uint16_t* indices, uint32_t start, uint32_t count)
    {
        Runs runs;
        // The callback captures nothing and reaches the vector through the user pointer, which
        // must therefore outlive the call.
        glrRestartRuns<uint16_t>(
            indices, start, count, 0xFFFF,
            [](void* user, uint32_t s, uint32_t n) { static_cast<Runs*>(user)->push_back({s, n}); }, &runs);
        return runs;
    };
    const uint16_t fan[] = {0, 1, 2, 3, 0xFFFF, 4, 5, 6};
    EXPECT_EQ(collect(fan, 0, 8), (Runs{{0, 4}, {5, 3}}));
    // Two restarts in a row: an empty primitive between them.
    const uint16_t twice[] = {0, 1, 2, 0xFFFF, 0xFFFF, 3, 4, 5};
    EXPECT_EQ(collect(twice, 0, 8), (Runs{{0, 3}, {4, 0}, {5, 3}}));
    // A run reaching the end stops there; a start index is honoured.
    const uint16_t tail[] = {9, 9, 0, 1, 0xFFFF};
    // Run starts are positions in the whole index array, not offsets from the start argument,
    // hence 2 and not 0. The restart at position 4 is the last index examined, and no empty run is
    // reported after it.
    EXPECT_EQ(collect(tail, 2, 3), (Runs{{2, 2}}));
    // A count of zero makes no callback at all, not one empty run.
    EXPECT_EQ(collect(tail, 0, 0), Runs{});
}

TEST(DispatchUpdate, PrimitiveGroupRows)
{
    // The low 14 bits of a row's descriptors never overlap and together make 0x3FFF. For id 8,
    // 0x0C0E and 0x33F1 add up to exactly that. A new row should keep this split, with kinds
    // parallel to descriptors and both zero in unused slots.
    struct Row
    {
        uint32_t mode;
        bool P, anyPoint, bothFill, gen575;
        uint32_t id;
        uint32_t descriptors[4];
        uint8_t kinds[4];
    };
    // P always separates bit 0 into a descriptor other than the first. With mode 0 and P clear, id
    // 0x20 needs gen575 set and bothFill clear; the other combinations listed give 0x10.
    const Row rows[] = {
        {0x10000, false, false, true, false, 1, {0x0CB9BFFF, 0, 0, 0}, {1, 0, 0, 0}},
        {0x10, false, false, true, false, 2, {0x0CB9BFFF, 0, 0, 0}, {1, 0, 0, 0}},
        {0x10, true, true, false, false, 8, {0x0CB98C0E, 0x0CB833F1, 0, 0}, {1, 4, 0, 0}},
        {0x10, true, false, true, false, 4, {0x0CB9BFFE, 0x0CB80001, 0, 0}, {1, 4, 0, 0}},
        {0, false, false, true, false, 0x10, {0x0CB983FF, 0x0CB9BC00, 0, 0}, {1, 3, 0, 0}},
        {0, false, true, false, false, 0x10, {0x0CB983FF, 0x0CB9BC00, 0, 0}, {1, 3, 0, 0}},
        {0, false, false, true, true, 0x10, {0x0CB983FF, 0x0CB9BC00, 0, 0}, {1, 3, 0, 0}},
        {0, false, false, false, true, 0x20, {0x0CB9800F, 0x0CB9BFF0, 0, 0}, {1, 3, 0, 0}},
        {0, true, true, false, false, 0x100, {0x0CB9800E, 0x0CB80001, 0x0CB98C00, 0x0CB833F0}, {1, 2, 3, 4}},
        {0, true, false, true, false, 0x40, {0x0CB983FE, 0x0CB80001, 0x0CB9BC00, 0}, {1, 2, 3, 0}},
        {0, true, false, false, false, 0x80, {0x0CB9800E, 0x0CB80001, 0x0CB9BFF0, 0}, {1, 2, 3, 0}},
        // Bit 0x400 of the mode (the group's own) does not count as a framework mode.
        {0x400, false, false, true, false, 0x10, {0x0CB983FF, 0x0CB9BC00, 0, 0}, {1, 3, 0, 0}},
    };
    for (const Row& r : rows)
    {
        const GLRPrimitiveGroups g = glrChoosePrimitiveGroups(r.mode, r.P, r.anyPoint, r.bothFill, r.gen575);
        EXPECT_EQ(g.id, r.id) << std::hex << r.mode << " P " << r.P;
        // All four slots are compared, so unused ones must be zero and not merely ignored.
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(g.descriptors[i], r.descriptors[i]) << std::hex << "id " << r.id << " group " << i;
            EXPECT_EQ(g.kinds[i], r.kinds[i]) << std::hex << "id " << r.id << " group " << i;
        }
    }
}

} // namespace
} // namespace gen6test
