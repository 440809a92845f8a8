// The accumulation buffer: accumulate, load, multiply and add on the buffer's bytes, return through
// the pixel draw's vertices, the scissor region, the clear and its may-be-negative flag, failed
// allocations, and a framebuffer object of another size kept inside the drawable's buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Gen6/context/Dispatch.h"
#include "Gen6/g575_texstate/AccumBuffer.h"
#include "Gen6/g575_texstate/Clear.h"
#include "Gen6/records/TextureRec.h"
#include "kstd/GfxMem.h"
#include "tests/gen6/support/PixelFixture.h"

namespace gen6test
{
namespace
{

// Drives glrAccum, glrAccumClear and glrClear on a small 8 x 2 drawable and compares the stored
// integers with values worked out by hand. The fixture puts a zeroed buffer straight into the
// context and a white colour source beside it. Accumulate and load read that source and leave a
// request behind, multiply and add change the buffer in place, and return shows up as point
// vertices. Cases inside one test share the context, its state bytes and the request list, so
// Buffer() is called again where a case needs a zeroed start.
constexpr uint32_t kWhite32 = 0xFFFFFFFFu;

class Accumulation : public PixelTest
{
public:
    void SetUp() override
    {
        PixelTest::SetUp();
        Buffer(2, 8, 2);
        source.Fill(8, 2, 4, 0x80E1, 0x8367, kWhite32);
        // One mask byte per channel, with one bit per draw buffer: 0xFF leaves the channel
        // writable in draw buffer 0, without which return would draw nothing.
        for (uint32_t k = 0; k < 4; ++k)
            Put<uint8_t>(kGLDStateColorMasks + k, 0xFF);
        Put<uint8_t>(kGLDStateRendererFlags, 0x2); // a window: y inverted
    }
    // A zeroed buffer of the kind for a drawable of width x height (pitch rounded up to 8).
    void Buffer(uint8_t kind, uint32_t width, uint32_t height, uint32_t colourCode = 4)
    {
        SetDrawable(width, height, colourCode);
        gfxFreeMem(context->accumBuffer, __FILE__, __LINE__);
        // Kind 1 takes four signed bytes a pixel, kind 2 four signed 16-bit words. An 8 x 2 buffer
        // of kind 2 is 8 x 8 x 2 = 128 bytes; a width of 9 would already use a pitch of 16.
        const uint32_t bytes = (kind == 1 ? 4u : 8u) * ((width + 7) & ~7u) * height;
        context->accumKind = kind;
        context->accumBytes = bytes;
        context->accumBuffer = gfxAllocMem(bytes, __FILE__, __LINE__);
        std::memset(context->accumBuffer, 0, bytes);
        // The flag describes the contents, so it goes back to 0 together with the memory. A 1 left
        // by an earlier case would change how return reads values with the top bit set.
        context->accumMayBeNegative = 0;
    }
    uint32_t Pitch() const { return (context->drawableWords[0] + 7) & ~7u; }
    int32_t Acc(uint32_t x, uint32_t y, uint32_t k) const
    {
        // Channels are interleaved and row 0 comes first: with a pitch of 8, red of pixel (3, 1)
        // is element (8 + 3) x 4 + 0 = 44. The signed element type makes stored negatives come
        // back negative.
        const size_t i = (size_t(y) * Pitch() + x) * 4 + k;
        return context->accumKind == 2 ? static_cast<int16_t*>(context->accumBuffer)[i]
                                       : static_cast<int8_t*>(context->accumBuffer)[i];
    }
    std::vector<int32_t> Pixel(uint32_t x, uint32_t y) const
    {
        return {Acc(x, y, 0), Acc(x, y, 1), Acc(x, y, 2), Acc(x, y, 3)};
    }
    // Needs four entries, red to alpha, since i & 3 picks the channel. It writes the whole
    // allocation, padding columns included, and leaves the may-be-negative flag alone even for
    // negative values.
    void Fill(std::vector<int32_t> channels)
    {
        const size_t n = context->accumBytes / (context->accumKind == 2 ? 2 : 1);
        for (size_t i = 0; i < n; ++i)
        {
            if (context->accumKind == 2)
                static_cast<int16_t*>(context->accumBuffer)[i] = static_cast<int16_t>(channels[i & 3]);
            else
                static_cast<int8_t*>(context->accumBuffer)[i] = static_cast<int8_t>(channels[i & 3]);
        }
    }
    void Scissor(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        // Setting a box also switches the scissor test on, and it stays on until the byte is
        // written again.
        Put<uint8_t>(kGLDStateScissorTest, 1);
        const int32_t box[4] = {x, y, w, h};
        for (int i = 0; i < 4; ++i)
            Put<int32_t>(kGLDStateScissorBox + 4 * i, box[i]);
    }
    // The colours (red, green, blue, alpha) of the points a return drew.
    std::vector<std::vector<float>> Returned(float value)
    {
        // The mark limits the result to vertices this return adds; an empty result means nothing
        // was drawn. Each vertex is eight floats, with the position first and the colour in floats
        // 4 to 7.
        const Mark m = MarkVertices();
        glrAccum(context, kGLRAccumReturn, value);
        std::vector<std::vector<float>> colours;
        for (const auto& v : VerticesSince(m, 8))
            colours.push_back({v[4], v[5], v[6], v[7]});
        return colours;
    }
    std::vector<uint8_t> Bytes() const
    {
        // A copy, so a snapshot taken before an operation can be compared with the buffer
        // afterwards.
        const uint8_t* p = static_cast<const uint8_t*>(context->accumBuffer);
        return std::vector<uint8_t>(p, p + context->accumBytes);
    }
};

TEST_F(Accumulation, AccumulateAndLoadReadTheColourBuffer)
{
    // Blue 0, green 1, red 0x80, alpha 0xFF in the 32-bit pixel (alpha in the top byte).
    const uint32_t mixed = 0xFF800100u;
    struct Case
    {
        const char* name;
        uint8_t kind;
        uint32_t colourCode;
        uint64_t pixel;
        uint32_t op;
        float value;
        std::vector<int32_t> expected; // red, green, blue, alpha
    };
    // A value of 0.5 becomes the factor 16383, 0.5 x 32767 cut down. For 0x80 a load of 1.0 gives
    // (128 << 7) | (128 >> 1) = 16448. Five-bit channels repeat their bits instead: 16 gives (16
    // << 10) | (16 << 5) | 16 = 16912, and in 8 bits (16 << 2) | (16 >> 3) = 66.
    const Case cases[] = {
        {"0.5 of white into 16 bits: (32767 x 16383) >> 15", 2, 4, kWhite32, kGLRAccumAccumulate, 0.5f,
         {16382, 16382, 16382, 16382}},
        {"load 1.0 of white stores 0x7FFF", 2, 4, kWhite32, kGLRAccumLoad, 1.0f, {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF}},
        {"load 1.0 stores (c << 7) | (c >> 1)", 2, 4, mixed, kGLRAccumLoad, 1.0f, {16448, 128, 0, 32767}},
        {"0.5 of white into 8 bits: (32767 x 16383) >> 23", 1, 4, kWhite32, kGLRAccumAccumulate, 0.5f,
         {63, 63, 63, 63}},
        {"load 1.0 into 8 bits stores c >> 1", 1, 4, mixed, kGLRAccumLoad, 1.0f, {64, 0, 0, 127}},
        // 16-bit pixels: red 16, green 1, blue 0, alpha clear.
        {"load 1.0 of 5-bit channels", 2, 2, 0x4020, kGLRAccumLoad, 1.0f, {16912, 1057, 0, 0}},
        {"load 1.0 of 5-bit channels into 8 bits", 1, 2, 0x4020, kGLRAccumLoad, 1.0f, {66, 4, 0, 0}},
        {"0.5 of 16-bit white", 2, 2, 0xFFFF, kGLRAccumAccumulate, 0.5f, {16382, 16382, 16382, 16382}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Buffer(c.kind, 8, 2, c.colourCode);
        const bool pixels32 = (c.colourCode & 3) == 0;
        source.Fill(8, 2, pixels32 ? 4 : 2, 0x80E1, pixels32 ? 0x8367 : 0x8366, c.pixel);
        glrAccum(context, c.op, c.value);
        // The region is fetched with one request of its full size. The list is emptied at the end
        // of each case, otherwise this count would grow from case to case.
        ASSERT_EQ(source.requests.size(), 1u);
        EXPECT_EQ(source.requests[0].width, 8);
        EXPECT_EQ(source.requests[0].height, 2);
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                EXPECT_EQ(Pixel(x, y), c.expected) << x << ", " << y;
        source.requests.clear();
    }
    // Accumulate adds; load replaces.
    Buffer(2, 8, 2);
    source.Fill(8, 2, 4, 0x80E1, 0x8367, kWhite32);
    glrAccum(context, kGLRAccumAccumulate, 0.5f);
    glrAccum(context, kGLRAccumAccumulate, 0.5f);
    // The sum 32764 still fits a signed 16-bit channel, so wrapping plays no part here.
    EXPECT_EQ(Acc(3, 1, 0), 2 * 16382);
    glrAccum(context, kGLRAccumLoad, 0.5f);
    EXPECT_EQ(Acc(3, 1, 0), 16382);
    EXPECT_EQ(context->accumMayBeNegative, 0u);
}

TEST_F(Accumulation, MultiplyShiftsForPowersOfTwoAndAddWraps)
{
    struct Case
    {
        uint32_t op;
        float value;
        std::vector<int32_t> expected;
        uint8_t negative;
    };
    // The flag follows the sign of the value passed, not the contents: 0.25 keeps -250 in green
    // and still leaves 0. A product is cut toward zero, so 3 x -0.5 stores -1. Add uses the same
    // scale as accumulate, 0.5 adding 16383; adding -32767 to -1000 gives -33767, which wraps to
    // 31769.
    const Case cases[] = {
        {kGLRAccumMultiply, 0.25f, {250, -250, 0, 2000}, 0},  // shifted right by 2
        {kGLRAccumMultiply, 0.125f, {125, -125, 0, 1000}, 0}, // by 3
        {kGLRAccumMultiply, 4.0f, {4000, -4000, 12, 32000}, 0},
        {kGLRAccumMultiply, 3.0f, {3000, -3000, 9, 24000}, 0},
        {kGLRAccumMultiply, -0.5f, {-500, 500, -1, -4000}, 1},
        {kGLRAccumMultiply, 0.0f, {0, 0, 0, 0}, 0},
        {kGLRAccumAdd, 0.5f, {17383, 15383, 16386, 24383}, 0},
        {kGLRAccumAdd, -1.0f, {1000 - 32767, -1000 - 32767 + 65536, 3 - 32767, 8000 - 32767}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.op) + " " + std::to_string(c.value));
        Buffer(2, 8, 2);
        Fill({1000, -1000, 3, 8000});
        glrAccum(context, c.op, c.value);
        // The first and last pixels together show that the operation covered the region from
        // corner to corner.
        EXPECT_EQ(Pixel(0, 0), c.expected);
        EXPECT_EQ(Pixel(7, 1), c.expected);
        EXPECT_EQ(context->accumMayBeNegative, c.negative);
    }
    // Unknown operations and a context without a buffer: nothing.
    Buffer(2, 8, 2);
    Fill({1, 2, 3, 4});
    const auto before = Bytes();
    glrAccum(context, 0x105, 2.0f);
    EXPECT_EQ(Bytes(), before);
    gfxFreeMem(context->accumBuffer, __FILE__, __LINE__);
    // accumKind and accumBytes keep their old values, so only the null pointer tells that there is
    // no buffer.
    context->accumBuffer = nullptr;
    glrAccum(context, kGLRAccumLoad, 1.0f);
    glrAccum(context, kGLRAccumMultiply, 2.0f);
    // Requests are not cleared anywhere in this test, so this also shows that the multiply and add
    // cases above worked without reading the colour buffer.
    EXPECT_TRUE(source.requests.empty());
}

TEST_F(Accumulation, ReturnClampsEachChannel)
{
    // White loaded unscaled returns 255 in every channel.
    glrAccum(context, kGLRAccumLoad, 1.0f);
    auto colours = Returned(1.0f);
    // One point per pixel: 8 x 2 = 16.
    ASSERT_EQ(colours.size(), 16u);
    for (const auto& c : colours)
        EXPECT_EQ(c, (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));

    // 0.75 of red and alpha returned with 2.0: 1.5 clamps to 255 and green stays 0 (no carry).
    source.Fill(8, 2, 4, 0x80E1, 0x8367, 0xFFFF0000u);
    glrAccum(context, kGLRAccumLoad, 0.75f);
    // The factor is 24575, and (32767 x 24575) >> 15 = 24574. Doubled by the return it is 49148,
    // above the top value 32767, hence the clamp.
    EXPECT_EQ(Acc(0, 0, 0), 24574);
    colours = Returned(2.0f);
    ASSERT_EQ(colours.size(), 16u);
    EXPECT_EQ(colours[0], (std::vector<float>{1.0f, 0.0f, 0.0f, 1.0f}));

    // Negative channels after a negative accumulate return as 0.
    Buffer(2, 8, 2);
    source.Fill(8, 2, 4, 0x80E1, 0x8367, kWhite32);
    glrAccum(context, kGLRAccumAccumulate, -0.5f);
    EXPECT_EQ(context->accumMayBeNegative, 1u);
    // The shift rounds down, so the negative result is -16383 where +0.5 gives 16382.
    EXPECT_EQ(Acc(0, 0, 0), -16383);
    colours = Returned(1.0f);
    ASSERT_EQ(colours.size(), 16u);
    EXPECT_EQ(colours[5], (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f}));

    // Without negative values a sum past the top (65532 stored as -4) returns 255.
    Buffer(2, 8, 2);
    // Each pass adds (32767 x 32767) >> 15 = 32766. The fresh buffer has the flag at 0, so return
    // takes the stored -4 as 65532; with the flag at 1 it would come out as 0, like the negatives
    // above.
    glrAccum(context, kGLRAccumAccumulate, 1.0f);
    glrAccum(context, kGLRAccumAccumulate, 1.0f);
    EXPECT_EQ(Acc(0, 0, 0), -4);
    colours = Returned(1.0f);
    ASSERT_EQ(colours.size(), 16u);
    EXPECT_EQ(colours[0], (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));
}

TEST_F(Accumulation, ReturnDrawsTheRegionBottomRowLowest)
{
    // Row 0 (the bottom row) red, row 1 blue; the window is y-inverted, so the bottom row is drawn at
    // y 1.5 of the two rows.
    for (uint32_t x = 0; x < 8; ++x)
    {
        source.Set(x, 0, 0xFFFF0000u);
        source.Set(x, 1, 0xFF0000FFu);
    }
    glrAccum(context, kGLRAccumLoad, 1.0f);
    const Mark m = MarkVertices();
    glrAccum(context, kGLRAccumReturn, 1.0f);
    const auto v = VerticesSince(m, 8);
    ASSERT_EQ(v.size(), 16u);
    // Points sit on pixel centres and are emitted from row 0 upward: the first is column 0 at y 2
    // - 0.5 = 1.5 in red, the last column 7 at y 0.5 in blue.
    EXPECT_EQ((std::vector<float>{v[0][0], v[0][1], v[0][4], v[0][6]}), (std::vector<float>{0.5f, 1.5f, 1.0f, 0.0f}));
    EXPECT_EQ((std::vector<float>{v[15][0], v[15][1], v[15][4], v[15][6]}),
              (std::vector<float>{7.5f, 0.5f, 0.0f, 1.0f}));
}

TEST_F(Accumulation, NothingHappensOutsideTheRegionOrWithoutColourWrites)
{
    struct Box
    {
        int32_t x, y, w, h;
    };
    // Boxes that only touch an edge, since the far side is exclusive: x -10 with width 10 ends at
    // column 0, y -5 with height 5 ends at row 0, and y 2 starts just past the two rows.
    for (const Box& b : {Box{100, 0, 4, 4}, Box{0, 2, 8, 8}, Box{-10, 0, 10, 2}, Box{0, -5, 8, 5}})
    {
        SCOPED_TRACE(std::to_string(b.x) + ", " + std::to_string(b.y));
        Scissor(b.x, b.y, b.w, b.h);
        const Mark m = MarkVertices();
        // Relies on the operation codes being consecutive from accumulate to add.
        for (uint32_t op = kGLRAccumAccumulate; op <= kGLRAccumAdd; ++op)
            glrAccum(context, op, 0.5f);
        glrAccumClear(context, frameworkA);
        EXPECT_EQ(Bytes(), std::vector<uint8_t>(context->accumBytes, 0));
        EXPECT_TRUE(source.requests.empty());
        EXPECT_TRUE(VerticesSince(m, 8).empty());
    }

    // A box inside: only its pixels (rows 1..1, columns 2..4).
    Scissor(2, 1, 3, 5);
    glrAccum(context, kGLRAccumAccumulate, 0.5f);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(Acc(x, y, 0), (y == 1 && x >= 2 && x < 5) ? 16382 : 0) << x << ", " << y;

    // Draw buffer 0 with all four writes off (draw buffer 1's on): return draws nothing.
    Put<uint8_t>(kGLDStateScissorTest, 0);
    for (uint32_t k = 0; k < 4; ++k)
        Put<uint8_t>(kGLDStateColorMasks + k, 0x2);
    State()->ClearCalls();
    EXPECT_TRUE(Returned(1.0f).empty());
    // An empty return must leave the state alone too, not just draw no points.
    EXPECT_TRUE(State()->Calls().empty());
}

TEST_F(Accumulation, ClearFillsTheClearColourAndSetsTheFlag)
{
    struct Case
    {
        uint8_t kind;
        float colour[4];
        bool scissor;
        std::vector<int32_t> expected;
        uint8_t negative;
    };
    // Colours are scaled by 32767 or 127 and cut toward zero: 0.25 gives 8191, and 0.5 in 8 bits
    // gives 63. The third case has no negative colour but still sets the flag, because a scissored
    // clear leaves older values outside the box that may be negative.
    const Case cases[] = {
        {2, {1.0f, 0.5f, 0.0f, -1.0f}, false, {32767, 16383, 0, -32767}, 1},
        {2, {0.25f, 0.5f, 0.75f, 1.0f}, false, {8191, 16383, 24575, 32767}, 0},
        {2, {0.25f, 0.5f, 0.75f, 1.0f}, true, {8191, 16383, 24575, 32767}, 1},
        {1, {1.0f, 0.5f, 0.0f, -1.0f}, false, {127, 63, 0, -127}, 1},
    };
    context->bufferMask |= 0x200;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        Buffer(c.kind, 8, 2);
        context->bufferMask |= 0x200;
        glrTargetFromDrawable(context);
        for (int k = 0; k < 4; ++k)
            Put<float>(kGLDStateAccumClear + 4 * k, c.colour[k]);
        Put<uint8_t>(kGLDStateScissorTest, c.scissor ? 1 : 0);
        Scissor(1, 0, 2, 1);
        // Scissor() has just switched the test on, so the unscissored cases need it put back to 0
        // here.
        Put<uint8_t>(kGLDStateScissorTest, c.scissor ? 1 : 0);
        // Goes through the general clear with mask 0x200 instead of calling glrAccumClear
        // directly.
        glrClear(context, 0x200);
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 8; ++x)
            {
                const bool inside = !c.scissor || (y == 0 && x >= 1 && x < 3);
                EXPECT_EQ(Pixel(x, y), inside ? c.expected : std::vector<int32_t>(4, 0)) << x << ", " << y;
            }
        EXPECT_EQ(context->accumMayBeNegative, c.negative);
    }
}

TEST_F(Accumulation, FailedAllocationChangesNeitherBuffer)
{
    Fill({5, 6, 7, 8});
    const auto before = Bytes();
    kSTD::SetAllocationFailure(1);
    // A negative value is used because a successful run would set the flag, so the flag staying 0
    // proves something.
    glrAccum(context, kGLRAccumAccumulate, -0.5f);
    kSTD::SetAllocationFailure(0);
    EXPECT_EQ(Bytes(), before);
    EXPECT_EQ(context->accumMayBeNegative, 0u);
    EXPECT_TRUE(source.requests.empty());

    State()->ClearCalls();
    const Mark m = MarkVertices();
    kSTD::SetAllocationFailure(1);
    glrAccum(context, kGLRAccumReturn, 1.0f);
    // Failure injection is switched off as soon as the call returns, keeping it to the one
    // operation under test.
    kSTD::SetAllocationFailure(0);
    EXPECT_TRUE(VerticesSince(m, 8).empty());
    EXPECT_TRUE(State()->Calls().empty());
}

// A framebuffer object larger than the drawable is current: the operations stay inside the buffer,
// which has the drawable's size.
TEST_F(Accumulation, LargerFramebufferObjectStaysInsideTheBuffer)
{
    GLDFramebufferStateRec state = {};
    GLDFramebufferAttachmentsRec table = {};
    GLDFramebufferRec fb = {&state, &table, 0};
    context->drawFramebuffer = &fb;
    // A 64 x 64 region would need 32768 bytes, while the buffer has 128.
    context->framebuffers.targetWidth = 64;
    context->framebuffers.targetHeight = 64;
    source.Fill(64, 64, 4, 0x80E1, 0x8367, kWhite32);

    glrAccum(context, kGLRAccumAccumulate, 0.5f);
    ASSERT_EQ(source.requests.size(), 1u);
    EXPECT_EQ(source.requests[0].width, 8) << "the columns the buffer holds";
    EXPECT_EQ(source.requests[0].height, 2) << "the rows the buffer holds";
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(Pixel(x, y), std::vector<int32_t>(4, 16382)) << x << ", " << y;

    glrAccum(context, kGLRAccumMultiply, 2.0f);
    glrAccum(context, kGLRAccumAdd, 0.5f);
    for (int k = 0; k < 4; ++k)
        Put<float>(kGLDStateAccumClear + 4 * k, 0.5f);
    glrAccumClear(context, frameworkA);
    // The clear overwrites what multiply and add left, so the last pixel holds 0.5 x 32767 =
    // 16383.
    EXPECT_EQ(Pixel(7, 1), std::vector<int32_t>(4, 16383));
    const Mark m = MarkVertices();
    glrAccum(context, kGLRAccumReturn, 1.0f);
    EXPECT_EQ(VerticesSince(m, 8).size(), 16u);
    // fb and its records are locals, so the context must not keep pointing at them.
    context->drawFramebuffer = nullptr;
}

TEST_F(Accumulation, DispatchSlotTakesTheAccumulationEntry)
{
    EXPECT_EQ(reinterpret_cast<void*>(glrDispatchEntries().accum), reinterpret_cast<void*>(&g575Accum));
    g575Accum(context, kGLRAccumLoad, 1.0f);
    EXPECT_EQ(Acc(0, 0, 0), 0x7FFF) << "no conditional rendering: the operation runs";
}

} // namespace
} // namespace gen6test
