// The generation 6 binding steps that derive one command from several settings, run one by one on a
// context whose dirty words, stage bytes and kernel entries the test sets: multisample positions and the
// query sample mask, scissor entries, the drawing rectangle, the guard band, the URB partition (through the
// fake kernel programs), stream-output limits, constant ranges, and the stage queries.
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/state/StateObjects.h"
#include "tests/state/support/Gen6DerivedStateFixture.h"

#include <functional>

namespace stateTest
{
namespace
{

using Gen6Derived = Gen6DerivedStateFixture;

// Multisampling.

TEST_F(Gen6Derived, MultisamplePositionsAndSampleCountField)
{
    struct Case
    {
        uint32_t samples;
        uint32_t field;
        uint32_t positions;
    };
    // Two samples are programmed with the same field value as four, 2, and their position word
    // repeats 0x44CC in both halves. The field alone therefore does not tell the two counts apart;
    // Gen6.SampleCount does.
    const Case cases[] = {{1, 0, 0x88888888u}, {2, 2, 0x44CC44CCu}, {4, 2, 0xAE2AE662u}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.samples);
        // With no depth buffer and no colour buffer bound the count falls back to 1, which is how
        // the first case gets its single sample.
        c->Api.DepthBufferState = k.samples == 1 ? nullptr : View(27, 64, 64, k.samples);
        // The image starts with the other sample-count field and no positions.
        c->Hw.MultisampleState.Dw[1] = k.field == 0 ? 2u << 1 : 0u;
        c->Hw.MultisampleState.Dw[2] = 0;
        Clean();
        EXPECT_EQ(RETVAL_SUCCESS, processor->SetMultisampleState());
        EXPECT_EQ(k.samples, c->Gen6.SampleCount);
        EXPECT_EQ(k.field, (c->Hw.MultisampleState.Dw[1] >> 1) & 7u);
        EXPECT_EQ(k.positions, c->Hw.MultisampleState.Dw[2]);
        // Bit 13 marks the multisample command and bit 18 the sample mask, which has to be sent
        // again because the number of sample bits it covers depends on the count.
        EXPECT_EQ(Bit(13) | Bit(18), Direct0());
        // The kept sample mask went out with the changed count (four sample bits of 0xFF).
        EXPECT_EQ(0xFu, c->Hw.SampleMask.Dw[1] & 0xFu);

        // The second run has the same surface and an image that already matches, so it must
        // compare equal and mark nothing.
        Clean();
        EXPECT_EQ(RETVAL_SUCCESS, processor->SetMultisampleState());
        EXPECT_EQ(0u, Direct0()) << "nothing changed";
    }
}

TEST_F(Gen6Derived, OcclusionQueryOverTwoSamplesKeepsTwoSampleBitsUnlessADepthClearIsDrawn)
{
    c->Api.DepthBufferState = View(27, 64, 64, 2);
    // The count makes the processor treat the draw as being inside an occlusion query; it is taken
    // back at the end of the test so that the two calls balance.
    processor->IncrementQueryCount();
    for (bool depthClear : {false, true})
    {
        SCOPED_TRACE(depthClear);
        c->Hw.MultisampleState.Dw[1] = 2u << 1; // already the multisample field: no count change
        c->Hw.MultisampleState.Dw[2] = 0x44CC44CCu;
        // All four bits are set beforehand. The plain draw then has to cut them to 0x3, since the
        // four-sample field repeats the two positions, while the depth clear must leave 0xF alone
        // and mark nothing.
        c->Hw.SampleMask.Dw[1] = 0xF;
        c->Hw.Windower.Dw[4] = depthClear ? 1u << 30 : 0u;
        Clean();
        processor->SetMultisampleState();
        EXPECT_EQ(depthClear ? 0xFu : 0x3u, c->Hw.SampleMask.Dw[1]);
        EXPECT_EQ(depthClear ? 0u : Bit(18), Direct0());
    }
    processor->DecrementQueryCount();
}

// Scissor rectangles.

struct SScissor
{
    // Both ends are inclusive, so a 100-wide rectangle at 0 ends at 99. An empty rectangle is
    // written with its minimum above its maximum, (1, 1, 0, 0), because (0, 0, 0, 0) would still
    // let one pixel through.
    uint32_t xmin, ymin, xmax, ymax;
    bool operator==(const SScissor& o) const
    {
        return xmin == o.xmin && ymin == o.ymin && xmax == o.xmax && ymax == o.ymax;
    }
};
// googletest uses this to print both rectangles as numbers when a comparison fails.
std::ostream& operator<<(std::ostream& os, const SScissor& s)
{
    return os << "(" << s.xmin << ", " << s.ymin << ", " << s.xmax << ", " << s.ymax << ")";
}

SScissor Entry(const SGen6StateProcessorContext& c, unsigned i)
{
    // Each dword packs x in its low half and y in its high half: the first holds the minimum, the
    // second the maximum. For (5, 7, 60, 30) they are 0x00070005 and 0x001E003C.
    const G6HDL::SScissorRectangle& e = c.Hw.ScissorRectangle[i];
    return {e.Dw[0] & 0xFFFFu, e.Dw[0] >> 16, e.Dw[1] & 0xFFFFu, e.Dw[1] >> 16};
}

SScissor Effective(const SGen6StateProcessorContext& c, unsigned i)
{
    const SRectangle<uint32_t>& r = c.Gen6.EffectiveScissorRectangles[i];
    // SRectangle is ordered left, right, top, bottom, unlike SScissor, so the members are picked
    // by name and not copied in order.
    return {r.Left, r.Top, r.Right, r.Bottom};
}

TEST_F(Gen6Derived, ScissorEntriesFollowTheViewportAndTheApiScissor)
{
    struct Case
    {
        const char* what;
        SViewport viewport;
        bool scissorEnable;
        SRectangle<uint32_t> scissor; // left, right, top, bottom
        bool rasterize;
        SScissor entry;
    };
    // In the first case the origin moves from -10 to 0 but the size stays 100 x 50, so the end is
    // 99, 49 and not 89, 39. The API rectangle's right and bottom are inclusive already, so 60 and
    // 30 go through as they are, while the viewport's end is its origin plus size less one.
    const Case cases[] = {
        {"origin clamped, size kept", {-10, -10, 100, 50, 0, 0.0f, 1.0f}, false, {}, true, {0, 0, 99, 49}},
        {"intersected with the API scissor", {0, 0, 100, 50, 0, 0.0f, 1.0f}, true, {5, 60, 7, 30}, true,
         {5, 7, 60, 30}},
        {"rasterization off", {0, 0, 100, 50, 0, 0.0f, 1.0f}, false, {}, false, {1, 1, 0, 0}},
        {"a zero-width viewport at the origin lets nothing through", {0, 0, 0, 50, 0, 0.0f, 1.0f}, false, {}, true,
         {1, 1, 0, 0}},
    };
    CPixelShader* ps = NewShader<CPixelShader>();
    // No depth or stencil work: only the pixel shader decides whether anything is rasterized.
    c->Api.DepthStencilStateData.DepthTestEnable = 0;
    c->Api.DepthStencilStateData.StencilTestEnable = 0;
    c->Hw.Windower.Dw[4] = 0;
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        // All entries get the same inputs, so one expected rectangle serves for each index and a
        // step that handled just the first would fail.
        for (unsigned i = 0; i < kGen6ViewportCount; ++i)
        {
            c->Gen6.Viewports[i] = k.viewport;
            c->Gen6.ScissorRectangles[i] = k.scissor;
        }
        c->Gen6.ScissorEnable = k.scissorEnable ? 1 : 0;
        c->Api.PixelShader = k.rasterize ? ps : nullptr;
        // Cleared so that bit 11, checked below, has to be set by this step and is not left over
        // from the case before.
        c->Hw.StripsAndFans.Dw[3] = 0;
        Clean();
        EXPECT_EQ(RETVAL_SUCCESS, processor->SetScissorRectangleState());
        for (unsigned i = 0; i < kGen6ViewportCount; ++i)
        {
            EXPECT_EQ(k.entry, Entry(*c, i)) << "entry " << i;
            EXPECT_EQ(k.entry, Effective(*c, i)) << "entry " << i;
        }
        // Word 1 of the indirect flags gives the scissor entries one bit each from bit 48 up, so
        // 16 marked entries fill its top 16 bits. The guard-band entries use the same word from
        // bit 0.
        EXPECT_EQ(0xFFFFull << 48, c->Hw.IndirectStateDirtyFlags[1]);
        // Scissoring is always on.
        EXPECT_EQ(1u, (c->Hw.StripsAndFans.Dw[3] >> 11) & 1u);
        // Bit 29 marks the strips-and-fans command, whose dword 3 carries the scissor enable bit.
        // It is the one direct command this step sends.
        EXPECT_EQ(Bit(29), Direct0());
    }
}

TEST_F(Gen6Derived, MultisampledDepthWidensTheScissorEntryButNotTheEffectiveCopy)
{
    c->Api.PixelShader = NewShader<CPixelShader>();
    c->Gen6.Viewports[0] = SViewport{3, 5, 98, 40, 0, 0.0f, 1.0f}; // (3, 5) to (100, 44)
    // The count is written by hand because SetMultisampleState, which derives it from the bound
    // surface, is not run in this test.
    c->Gen6.SampleCount = 4;
    c->Api.DepthBufferState = View(27, 512, 512, 4);
    for (bool workaround : {false, true})
    {
        SCOPED_TRACE(workaround);
        client.SetWorkaround(26, 0, workaround);
        processor->SetScissorRectangleState();
        // Widening moves each side out by one pixel: 3 to 2, 5 to 4, 100 to 101 and 44 to 45. The
        // effective copy keeps the rectangle as it was before widening.
        EXPECT_EQ((workaround ? SScissor{2, 4, 101, 45} : SScissor{3, 5, 100, 44}), Entry(*c, 0));
        EXPECT_EQ((SScissor{3, 5, 100, 44}), Effective(*c, 0));
    }
    // One sample: no widening even with the workaround.
    c->Gen6.SampleCount = 1;
    processor->SetScissorRectangleState();
    EXPECT_EQ((SScissor{3, 5, 100, 44}), Entry(*c, 0));
}

// A scissor step repeated with the same inputs keeps its entries; each input it reads, changed alone,
// gives what the step derives from scratch (the entries written over first, so that nothing is kept).
TEST_F(Gen6Derived, RepeatedScissorStepsFollowEveryInput)
{
    CPixelShader* ps = NewShader<CPixelShader>();
    c->Api.DepthStencilStateData.DepthTestEnable = 0;
    c->Api.DepthStencilStateData.StencilTestEnable = 0;
    c->Hw.Windower.Dw[4] = 0;
    // Writes each input the step reads, so a case starts from the same state whatever the one
    // before it changed. The widening workaround is on already, but with one sample and no depth
    // buffer it has no effect yet.
    const auto base = [&] {
        c->Api.PixelShader = ps;
        c->Api.DepthBufferState = nullptr;
        c->Gen6.SampleCount = 1;
        client.SetWorkaround(26, 0, true);
        for (unsigned i = 0; i < kGen6ViewportCount; ++i)
        {
            // The viewport covers (3, 5) to (100, 44), and the API rectangle lies wholly inside
            // it, so turning the scissor on changes all four sides, to (10, 12) to (50, 30).
            c->Gen6.Viewports[i] = SViewport{3, 5, 98, 40, 0, 0.0f, 1.0f};
            c->Gen6.ScissorRectangles[i] = SRectangle<uint32_t>{10, 50, 12, 30};
        }
        c->Gen6.ScissorEnable = 0;
    };
    using Entries = std::vector<std::pair<SScissor, SScissor>>;
    // Takes the hardware entry and the effective copy together, since a step that refreshed one
    // and kept the other would be wrong as well.
    const auto read = [&] {
        Entries out;
        for (unsigned i = 0; i < kGen6ViewportCount; ++i)
        {
            out.push_back({Entry(*c, i), Effective(*c, i)});
        }
        return out;
    };
    struct Case
    {
        const char* what;
        std::function<void()> prepare; // the state the step is first taken in, on top of the base
        std::function<void()> change;
    };
    const auto none = [] {};
    // Serves twice: as the change in one case and as the starting state of the next, where
    // switching off the workaround must undo the widening.
    const auto widened = [&] {
        c->Gen6.SampleCount = 4;
        c->Api.DepthBufferState = View(27, 512, 512, 4);
    };
    // Each change moves at least one side. With X = 20 viewport 5 spans 20 to 117 instead of 3 to
    // 100, and with Height = 7 it ends at 5 + 7 - 1 = 11 instead of 44. Setting Right to 40 brings
    // rectangle 2 in from 50.
    const Case cases[] = {
        {"a viewport moved", none, [&] { c->Gen6.Viewports[5].X = 20; }},
        {"a viewport resized", none, [&] { c->Gen6.Viewports[5].Height = 7; }},
        {"the API scissor on", none, [&] { c->Gen6.ScissorEnable = 1; }},
        {"an API scissor rectangle moved", [&] { c->Gen6.ScissorEnable = 1; },
         [&] { c->Gen6.ScissorRectangles[2].Right = 40; }},
        {"rasterization off", none, [&] { c->Api.PixelShader = nullptr; }},
        {"multisampled depth widens", none, widened},
        {"the widening workaround off", widened, [&] { client.SetWorkaround(26, 0, false); }},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        base();
        k.prepare();
        // This first run fills the entries from the old inputs, so the run after the change has
        // something it could wrongly keep.
        processor->SetScissorRectangleState();
        const Entries before = read();
        k.change();
        c->Hw.StripsAndFans.Dw[3] = 0;
        Clean();
        EXPECT_EQ(RETVAL_SUCCESS, processor->SetScissorRectangleState());
        const Entries kept = read();
        EXPECT_EQ(0xFFFFull << 48, c->Hw.IndirectStateDirtyFlags[1]);
        EXPECT_EQ(1u, (c->Hw.StripsAndFans.Dw[3] >> 11) & 1u);
        // Both copies are overwritten with values the inputs cannot give, which forces the next
        // run to derive them afresh. Its result is the reference that the kept entries are
        // compared with.
        for (unsigned i = 0; i < kGen6ViewportCount; ++i)
        {
            c->Hw.ScissorRectangle[i].Dw[0] = c->Hw.ScissorRectangle[i].Dw[1] = 0xA5A5A5A5u;
            c->Gen6.EffectiveScissorRectangles[i] = SRectangle<uint32_t>{7, 7, 7, 7};
        }
        processor->SetScissorRectangleState();
        EXPECT_EQ(read(), kept) << "the step after the change kept what the inputs no longer give";
        // Guards the case itself: if the change moved no entry, the comparison above would hold
        // even for a step that ignores the input.
        EXPECT_NE(before, kept) << "the change moves an entry";
    }
    // The same inputs again: every entry marked for the stream, the setup's scissor bit set, and an
    // entry written elsewhere in between written back.
    base();
    processor->SetScissorRectangleState();
    const Entries first = read();
    c->Hw.StripsAndFans.Dw[3] = 0;
    Clean();
    processor->SetScissorRectangleState();
    EXPECT_EQ(first, read());
    EXPECT_EQ(0xFFFFull << 48, c->Hw.IndirectStateDirtyFlags[1]);
    EXPECT_EQ(1u, (c->Hw.StripsAndFans.Dw[3] >> 11) & 1u);
    EXPECT_EQ(Bit(29), Direct0());
    // The inputs are untouched, so comparing inputs is not enough to skip the work: the step must
    // also notice that a stored entry differs from what it last wrote. The effective copies get
    // the same treatment below.
    c->Hw.ScissorRectangle[9].Dw[1] = 0;
    processor->SetScissorRectangleState();
    EXPECT_EQ(first, read()) << "an entry written elsewhere";
    c->Gen6.EffectiveScissorRectangles[3] = SRectangle<uint32_t>{0, 0, 0, 0};
    processor->SetScissorRectangleState();
    EXPECT_EQ(first, read()) << "an effective rectangle written elsewhere";
}

// Drawing rectangle.

TEST_F(Gen6Derived, DrawingRectangleWidenedForMultisampledDepthKeepsTheEffectiveRectangle)
{
    c->Api.PixelShader = PixelShaderWriting({0});
    c->Api.ColorBufferStates[0] = View(80, 512, 512, 4);
    c->Api.DepthBufferState = View(27, 512, 512, 4);
    c->Gen6.SampleCount = 4;
    client.SetWorkaround(26, 0);
    // The order is left, right, top, bottom, so this is the square from (3, 3) to (100, 100), well
    // inside the 512 x 512 surfaces; the clamp plays no part.
    ASSERT_TRUE(processor->SetDrawingRectangle(SRectangle<unsigned>{3, 100, 3, 100}));
    Clean();
    EXPECT_EQ(RETVAL_SUCCESS, processor->SetDrawingRectangleState());
    // The minimum goes from 3 to 2 and the maximum from 100 to 101, with x in the low half and y
    // in the high half of each dword. Bit 23 of the token payload is set along with the widening.
    EXPECT_EQ(2u | (2u << 16), c->Hw.DrawingRectangle.Dw[1]);
    EXPECT_EQ(101u | (101u << 16), c->Hw.DrawingRectangle.Dw[2]);
    EXPECT_EQ(1u, (c->Hw.DrawingRectangleTokenPayload.Dw[0] >> 23) & 1u);
    const SRectangle<uint32_t>& e = c->Gen6.EffectiveDrawingRectangle;
    EXPECT_EQ((std::vector<uint32_t>{3, 100, 3, 100}), (std::vector<uint32_t>{e.Left, e.Right, e.Top, e.Bottom}));
    EXPECT_EQ(Bit(8), Direct0());

    // Without the workaround the rectangle goes out as set and the token bit is cleared again.
    client.SetWorkaround(26, 0, false);
    Clean();
    processor->SetDrawingRectangleState();
    EXPECT_EQ(3u | (3u << 16), c->Hw.DrawingRectangle.Dw[1]);
    EXPECT_EQ(100u | (100u << 16), c->Hw.DrawingRectangle.Dw[2]);
    EXPECT_EQ(0u, (c->Hw.DrawingRectangleTokenPayload.Dw[0] >> 23) & 1u);
    EXPECT_EQ(Bit(8), Direct0());
}

TEST_F(Gen6Derived, DrawingRectangleIsClampedToTheSurfaceThatDecides)
{
    struct Case
    {
        const char* what;
        std::vector<int> outputs; // usage index per output register
        int colourSlot;           // -1: none
        SURFACE_TYPE colourType;
        uint32_t colourMip;
        bool depth;
        SURFACE_TYPE depthType;
        uint32_t right, bottom;
    };
    // Sizes are stored less one. The 64 x 32 colour buffer gives 63, 31 even though the depth
    // surface is 200 x 100, because a written colour buffer comes first. Level 2 is 16 x 8, giving
    // 15, 7, and a 1D surface has one row, giving 0. The depth surface decides when no written
    // output has a buffer.
    const Case cases[] = {
        {"the active output's colour buffer", {1}, 1, SURFACE_TYPE_2D, 0, true, SURFACE_TYPE_2D, 63, 31},
        {"its first level", {0}, 0, SURFACE_TYPE_2D, 2, false, SURFACE_TYPE_2D, 15, 7},
        {"a 1D colour buffer has height 1", {0}, 0, SURFACE_TYPE_1D, 0, false, SURFACE_TYPE_2D, 63, 0},
        {"an output without a buffer leaves it to the depth surface", {0}, -1, SURFACE_TYPE_2D, 0, true,
         SURFACE_TYPE_2D, 199, 99},
        {"a cube depth surface decides", {}, -1, SURFACE_TYPE_2D, 0, true, SURFACE_TYPE_CUBE, 199, 99},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        // Cases bind different slots, so a view left in slot 1 by the first case has to go before
        // the next one runs.
        for (HANDLE_TYPE& h : c->Api.ColorBufferStates)
        {
            h = nullptr;
        }
        c->Api.PixelShader = PixelShaderWriting(k.outputs);
        if (k.colourSlot >= 0)
        {
            c->Api.ColorBufferStates[k.colourSlot] = View(80, 64, 32, 1, k.colourType, k.colourMip);
        }
        c->Api.DepthBufferState = k.depth ? View(27, 200, 100, 1, k.depthType) : nullptr;
        // Larger than any surface in the table, so the right and bottom that come out are the
        // surface's limits and not the rectangle that was set.
        ASSERT_TRUE(processor->SetDrawingRectangle(SRectangle<unsigned>{0, 8191, 0, 8191}));
        processor->SetDrawingRectangleState();
        const SRectangle<uint32_t>& e = c->Gen6.EffectiveDrawingRectangle;
        EXPECT_EQ((std::vector<uint32_t>{0, k.right, 0, k.bottom}),
                  (std::vector<uint32_t>{e.Left, e.Right, e.Top, e.Bottom}));
        EXPECT_EQ(k.right | (k.bottom << 16), c->Hw.DrawingRectangle.Dw[2]);
    }
}

TEST_F(Gen6Derived, DrawingRectangleWithoutARenderTargetOrDepthSurfaceChangesNothing)
{
    c->Api.PixelShader = PixelShaderWriting({0});
    c->Api.DepthBufferState = View(27, 64, 64, 1, SURFACE_TYPE_3D); // a type that gives no size
    ASSERT_TRUE(processor->SetDrawingRectangle(SRectangle<unsigned>{3, 100, 3, 100}));
    ASSERT_TRUE(processor->SetDrawingRectangleOrigin(-5, 7));
    // Taken after the setters, so the comparison shows what the step does by itself. Clean then
    // drops the marks the setters may have made.
    const G6HDL::S3DStateContext before = c->Hw;
    const SRectangle<uint32_t> effective = c->Gen6.EffectiveDrawingRectangle;
    Clean();
    EXPECT_EQ(RETVAL_SUCCESS, processor->SetDrawingRectangleState());
    EXPECT_EQ(0, std::memcmp(before.DrawingRectangle.Dw, c->Hw.DrawingRectangle.Dw, sizeof(before.DrawingRectangle)));
    EXPECT_EQ(0, std::memcmp(&effective, &c->Gen6.EffectiveDrawingRectangle, sizeof(effective)));
    EXPECT_EQ(0u, Direct0());

    // With a depth surface that decides, the origin goes into dword 3 as two 16-bit halves.
    c->Api.DepthBufferState = View(27, 64, 64);
    processor->SetDrawingRectangleState();
    // -5 becomes 0xFFFB in 16 bits. The x half has to be masked before the two are joined, or the
    // sign bits of a negative x would overwrite the y half.
    EXPECT_EQ(0xFFFBu | (7u << 16), c->Hw.DrawingRectangle.Dw[3]);
}

// Guard band.

TEST_F(Gen6Derived, GuardBandWithTheTestOffIsTheUnitSquare)
{
    c->Hw.Clipper.Dw[2] &= ~(1u << 26);
    // Seeded with a band other than the expected one, so that the unit square has to be written
    // and marked.
    c->Hw.ClipperViewport[0] = G6HDL::SClipperViewport{-5.0f, 5.0f, -5.0f, 5.0f};
    EXPECT_EQ(RETVAL_SUCCESS, processor->SetGuardbandExtentsState());
    const G6HDL::SClipperViewport& e = c->Hw.ClipperViewport[0];
    EXPECT_EQ((std::vector<float>{-1.0f, 1.0f, -1.0f, 1.0f}), (std::vector<float>{e.XMin, e.XMax, e.YMin, e.YMax}));
    // Just bit 0 is set: viewport 0's entry changed. The bind flag checked next makes the clipper
    // viewport state bound again, since its contents moved.
    EXPECT_EQ(1ull, c->Hw.IndirectStateDirtyFlags[1]);
    EXPECT_EQ(Bit(G6_BIND_CLIPPER_VIEWPORT), c->Gen6.BindPipelineDirtyFlags);
}

TEST_F(Gen6Derived, GuardBandIsNormalisedToTheViewportUnderTheViewTransform)
{
    c->Hw.Clipper.Dw[2] |= 1u << 26;
    // The half extents are 100 and 50 and the centre is (100, 50). In y the band becomes (-500 -
    // 50) / 50 = -11 and (500 - 50) / 50 = 9, the same as in x. Without the view transform the
    // band is taken as it stands.
    c->Gen6.Viewports[0] = SViewport{0, 0, 200, 100, 0, 0.0f, 1.0f};
    c->Gen6.GuardBands[0] = SRectangle<float>{-1000.0f, 1000.0f, -500.0f, 500.0f};
    // Normalising would divide by a half width of 0, so this viewport is passed over and its entry
    // must keep the 7 seeded below.
    c->Gen6.Viewports[1] = SViewport{0, 0, 0, 100, 0, 0.0f, 1.0f}; // zero width: skipped
    c->Gen6.GuardBands[1] = SRectangle<float>{-1.0f, 1.0f, -1.0f, 1.0f};
    c->Hw.ClipperViewport[1] = G6HDL::SClipperViewport{7.0f, 8.0f, 7.0f, 8.0f};
    for (bool transform : {true, false})
    {
        SCOPED_TRACE(transform);
        // Bit 1 of dword 2 is the view-transform enable that the step reads to choose between
        // normalised and unscaled extents.
        c->Hw.StripsAndFans.Dw[2] = transform ? 2u : 0u;
        processor->SetGuardbandExtentsState();
        const G6HDL::SClipperViewport& e = c->Hw.ClipperViewport[0];
        // hx = 100, hy = 50: (-1000 - 100) / 100 and so on.
        const std::vector<float> want =
            transform ? std::vector<float>{-11.0f, 9.0f, -11.0f, 9.0f} : std::vector<float>{-1000.0f, 1000.0f, -500.0f, 500.0f};
        EXPECT_EQ(want, (std::vector<float>{e.XMin, e.XMax, e.YMin, e.YMax}));
        EXPECT_EQ(7.0f, c->Hw.ClipperViewport[1].XMin);
    }
}

TEST_F(Gen6Derived, GuardBandDimensionRefusesBandsWiderThanTheLimit)
{
    c->Hw.ClipperViewport[2] = G6HDL::SClipperViewport{0.0f, 1.0f, 0.0f, 1.0f};
    // 2 x 16384 - 1 = 32767 pixels at most; index 16 is past the viewports.
    processor->SetClipperViewportGuardbandDimension(2, -20000.0f, 20000.0f, 0.0f, 1.0f);
    // Here the x range is fine but y runs from 10 down to 0, so a reversed range is refused even
    // though it is not too wide.
    processor->SetClipperViewportGuardbandDimension(2, 0.0f, 1.0f, 10.0f, 0.0f);
    processor->SetClipperViewportGuardbandDimension(16, 0.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(0.0f, c->Hw.ClipperViewport[2].XMin);
    // A refused call writes nothing and marks nothing; a mark without a change would send the old
    // entry again.
    EXPECT_EQ(0u, c->Hw.IndirectStateDirtyFlags[1]);
    // 16383 - (-16383) = 32766, just within the limit, while the first call's 40000 is beyond it.
    // Entry 2 is marked with bit 2.
    processor->SetClipperViewportGuardbandDimension(2, -16383.0f, 16383.0f, 0.0f, 1.0f);
    EXPECT_EQ(-16383.0f, c->Hw.ClipperViewport[2].XMin);
    EXPECT_EQ(1ull << 2, c->Hw.IndirectStateDirtyFlags[1]);
}

// URB partition.

class Gen6Urb : public Gen6DerivedStateFixture
{
protected:
    // Binds a vertex (and geometry) shader whose fake kernel reports that many registers and fetches it.
    void BindVertexKernel(uint32_t registers)
    {
        // The size has to be in the fake's configuration before the fetch below, which runs the
        // fake kernel program and stores what it reports in the entry that the URB step reads.
        FakeGen6Log().config[FAKE6_VS].urbAllocationSize = registers;
        c->Api.VertexShader = NewShader<CVertexShader>();
        c->Gen6.StageSummary.VertexShaderBound = 1;
        // Marks the kernel as out of date so that the fetch does its work instead of keeping what
        // an earlier case left.
        c->Gen6.BindPipelineDirtyFlags |= kKernelVS;
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetVertexShaderKernelProgram());
    }
    void BindGeometryKernel(uint32_t registers)
    {
        FakeGen6Log().config[FAKE6_GS].urbAllocationSize = registers;
        c->Api.GeometryShader = NewShader<CGeometryShader>();
        c->Gen6.StageSummary.GeometryStageNeeded = 1;
        c->Gen6.BindPipelineDirtyFlags |= kKernelGS;
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetGeometryShaderKernelProgram());
    }
};

TEST_F(Gen6Urb, PartitionBetweenTheVertexAndGeometryStages)
{
    struct Case
    {
        const char* what;
        int vsRegisters; // -1: no vertex shader
        int gsRegisters; // -1: no geometry stage
        uint32_t elements;
        uint32_t d1, d2;
    };
    // Four registers fill a row: 7 take 2 rows, 12 take 3 and 20 take 5. The 512 rows are divided
    // by the rows of one vertex plus one geometry entry, rounded down to a multiple of 4 and
    // capped at 256. The row field holds rows less one, so 2 rows appear as 1. Without a vertex
    // shader the vertex elements set the size, three fitting one row and nine needing two.
    const Case cases[] = {
        // 7 registers: 2 rows, 512 / 2 = 256 entries; no geometry stage: 0 entries of 1 row.
        {"vertex kernel of 7 registers", 7, -1, 0, (1u << 16) | 256u, 0},
        // 3 rows of geometry: 512 / 5 = 102, stored as 100 each.
        {"and a geometry kernel of 12 registers", 7, 12, 0, (1u << 16) | 100u, (100u << 8) | 2u},
        // Three elements: one row, 512 entries clamped to 256.
        {"no vertex shader, three elements", -1, -1, 3, 256u, 0},
        {"no vertex shader, nine elements", -1, -1, 9, (1u << 16) | 256u, 0},
        // 5 rows each: 512 / 10 = 51, stored as 48.
        {"the largest entries", 20, 20, 0, (4u << 16) | 48u, (48u << 8) | 4u},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        c->Api.VertexShader = nullptr;
        c->Api.GeometryShader = nullptr;
        c->Api.VertexElementCount = k.elements;
        if (k.vsRegisters >= 0)
        {
            BindVertexKernel(static_cast<uint32_t>(k.vsRegisters));
        }
        if (k.gsRegisters >= 0)
        {
            BindGeometryKernel(static_cast<uint32_t>(k.gsRegisters));
        }
        // All ones beforehand, so a field the step fails to write shows up. The masks below pick
        // the partition's own fields: entries and rows in dword 1, and rows in bits 2 to 0 with
        // entries from bit 8 in dword 2.
        c->Hw.UrbState.Dw[1] = 0xFFFFFFFFu;
        c->Hw.UrbState.Dw[2] = 0xFFFFFFFFu;
        Clean();
        EXPECT_EQ(RETVAL_SUCCESS, processor->SetUnifiedReturnBufferState());
        EXPECT_EQ(k.d1, c->Hw.UrbState.Dw[1] & 0x00FFFFFFu);
        EXPECT_EQ(k.d2, c->Hw.UrbState.Dw[2] & 0x0003FF07u);
        EXPECT_EQ(Bit(39), Direct0());
    }
}

// Sizes no URB entry can have fail the step and leave the partition as it was.
TEST_F(Gen6Urb, KernelsWhoseEntriesCannotBeProgrammedFailTheStep)
{
    struct Case
    {
        const char* what;
        uint32_t vsRegisters;
        int gsRegisters;
    };
    // The most an entry can have is 5 rows, or 20 registers, so 24 is the next size up at 6 rows.
    // The geometry cases pair with a valid vertex kernel of 7, so their failure comes from the
    // geometry side.
    const Case cases[] = {
        {"24 registers need 6 rows", 24, -1},
        {"a URB allocation of 0 registers", 0, -1},
        {"a geometry kernel of 24 registers", 7, 24},
        {"a geometry kernel of 0 registers", 7, 0},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        c->Api.GeometryShader = nullptr;
        BindVertexKernel(k.vsRegisters);
        if (k.gsRegisters >= 0)
        {
            BindGeometryKernel(static_cast<uint32_t>(k.gsRegisters));
        }
        // Markers for both stages: the sizes must be checked before either dword is written, or a
        // failure on the geometry side would leave a new vertex half beside an old geometry half.
        c->Hw.UrbState.Dw[1] = 0x12345u;
        c->Hw.UrbState.Dw[2] = 0x6789u;
        Clean();
        EXPECT_EQ(RETVAL_FAILURE, processor->SetUnifiedReturnBufferState());
        EXPECT_EQ(0x12345u, c->Hw.UrbState.Dw[1]);
        EXPECT_EQ(0x6789u, c->Hw.UrbState.Dw[2]);
        EXPECT_EQ(0u, Direct0());
    }
}

TEST_F(Gen6Urb, AShaderWithoutAKernelEntryFailsTheStep)
{
    c->Api.VertexShader = NewShader<CVertexShader>(); // bound, never fetched
    EXPECT_EQ(RETVAL_FAILURE, processor->SetUnifiedReturnBufferState());
    // The vertex kernel is in place from here on, so the second failure can come only from the
    // geometry shader, which is bound but was not fetched.
    BindVertexKernel(7);
    c->Api.GeometryShader = NewShader<CGeometryShader>();
    EXPECT_EQ(RETVAL_FAILURE, processor->SetUnifiedReturnBufferState());
}

TEST_F(Gen6Urb, EntrySettersRefuseOutOfRangeValuesAndMarkEveryAcceptedCall)
{
    c->Hw.UrbState.Dw[1] = 0;
    processor->SetUrbVertexShaderEntryInfo(23, 1);  // below 24 entries
    processor->SetUrbVertexShaderEntryInfo(257, 1); // above 256
    processor->SetUrbVertexShaderEntryInfo(64, 6);  // above 5 rows
    processor->SetUrbGeometryShaderEntryInfo(64, 0);
    EXPECT_EQ(0u, c->Hw.UrbState.Dw[1]);
    EXPECT_EQ(0u, Direct0());
    // 27 is cut to 24, the multiple of 4 below it and also the smallest count accepted, and 3 rows
    // are stored as 2. The range check is on the value passed in: 23 was refused above.
    processor->SetUrbVertexShaderEntryInfo(27, 3); // stored as 24
    EXPECT_EQ((2u << 16) | 24u, c->Hw.UrbState.Dw[1]);
    EXPECT_EQ(Bit(39), Direct0());
    Clean();
    processor->SetUrbVertexShaderEntryInfo(27, 3); // the same again still marks
    EXPECT_EQ(Bit(39), Direct0());
}

// Stream output.

class Gen6StreamOutput : public Gen6DerivedStateFixture
{
protected:
    void SetUp() override
    {
        Gen6DerivedStateFixture::SetUp();
        const unsigned strides[1] = {16};
        ASSERT_EQ(RETVAL_SUCCESS, CStreamOutput::Create(1, strides, 1, 0, so));
        ASSERT_EQ(RETVAL_SUCCESS, so->SetStreamOutputDeclaration(0, 0, 0, 0xF, 0));
        // 1,088 bytes are 272 elements of 4 bytes, which is the view's element count, or 68
        // strides of 16 bytes. The maximum indices in the tests below come from these sizes.
        ASSERT_EQ(RETVAL_SUCCESS, CBufferResource::Create(nullptr, 0, 1088, 0, buffer));
        // The limits step accepts this type as a stream-output target; the test that switches it
        // to a plain buffer gets a failure.
        buffer->m_Type = static_cast<RESOURCE_TYPE>(8);
        ASSERT_EQ(RETVAL_SUCCESS, CBufferState::Create(27, 0, 272, buffer, target));
        ASSERT_EQ(RETVAL_SUCCESS, CPrivateResource::Create(context->GetResourceManager(),
                                                           PRIVATE_RESOURCE_TYPE_GENERAL, 256, 0x1003F, counters));
        c->Api.StreamOutput = so;
        c->Api.StreamOutputBufferStates[0] = target;
        c->Api.StreamOutputCompanionResources[0] = counters;
    }
    void TearDown() override
    {
        // The counters belong to the context's resource manager: they go before the context does.
        if (c != nullptr)
        {
            c->Api.StreamOutputCompanionResources[0] = nullptr;
        }
        CPrivateResource::Delete(counters);
        Gen6DerivedStateFixture::TearDown();
        // The base has torn the context down by now, so the target and the stream output it had
        // bound can go. The view is deleted before the buffer it was made on.
        CBufferState::Delete(target);
        CBufferResource::Delete(buffer);
        CStreamOutput::Delete(so);
    }
    void SetOffset(uint32_t offset)
    {
        c->Api.StreamOutputBufferOffsets[0] = offset;
        // Without this bit the step does not recompute the limits. The pending-data test relies on
        // that when it runs the step again after Clean.
        c->Api.DirtyFlags |= DirtyBit(DIRTY_STREAM_OUTPUT_OFFSET);
    }
    uint32_t MaxIndex(unsigned k) const { return c->Hw.StreamVertexBufferIndex[k].Dw[3]; }
    uint32_t* Counters() const
    {
        return reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(counters->m_CpuAddress));
    }

    CStreamOutput* so = nullptr;
    CBufferResource* buffer = nullptr;
    CBufferState* target = nullptr;
    CPrivateResource* counters = nullptr;
};

TEST_F(Gen6StreamOutput, MaximumIndexIsTheStridesLeftAfterTheOffset)
{
    struct Case
    {
        uint32_t offset;
        uint32_t maxIndex;
    };
    // 1,088 bytes of 16-byte strides.
    for (const Case& k : {Case{64, 64}, Case{0, 68}, Case{1080, 0}, Case{1088, 0}, Case{5000, 0}})
    {
        SCOPED_TRACE(k.offset);
        SetOffset(k.offset);
        // A stale running index, which the step must set back to 0 since writing starts again at
        // the given offset.
        c->Hw.StreamVertexBufferIndex[0].Dw[2] = 77;
        EXPECT_EQ(RETVAL_SUCCESS, processor->SetStreamOutputBufferState());
        // From offset 64, (1088 - 64) / 16 = 64 strides are left. At 1080 the last 8 bytes hold no
        // whole stride, and 5000 is past the end, where an unsigned subtraction without a check
        // would wrap to a huge count.
        EXPECT_EQ(k.maxIndex, MaxIndex(0));
        EXPECT_EQ(0u, c->Hw.StreamVertexBufferIndex[0].Dw[2]);
        // The stride is kept on the buffer because a later append multiplies the counters by it to
        // find where the data ends.
        EXPECT_EQ(16u, buffer->m_LastStride);
        for (unsigned s = 1; s < 4; ++s)
        {
            // A slot the declaration does not use gets this large limit, unlike a declared slot
            // without a target, which gets 0 in the next test.
            EXPECT_EQ(0x80000000u, MaxIndex(s)) << "undeclared slot " << s;
        }
        EXPECT_NE(0u, Direct0() & Bit(9));
    }
}

TEST_F(Gen6StreamOutput, TargetsThatAreNotStreamOutputBuffersFail)
{
    SetOffset(64);
    buffer->m_Type = RESOURCE_TYPE_BUFFER;
    EXPECT_EQ(RETVAL_FAILURE, processor->SetStreamOutputBufferState());
    // A declared slot without a target gets no room at all.
    buffer->m_Type = static_cast<RESOURCE_TYPE>(8);
    c->Api.StreamOutputBufferStates[0] = nullptr;
    // A leftover limit, so that the 0 expected below has to be written by the step.
    c->Hw.StreamVertexBufferIndex[0].Dw[3] = 9;
    EXPECT_EQ(RETVAL_SUCCESS, processor->SetStreamOutputBufferState());
    EXPECT_EQ(0u, MaxIndex(0));
}

TEST_F(Gen6StreamOutput, AppendWaitsForTheCountersAndReadsTheLargest)
{
    CPrivateResourceManager* manager = context->GetResourceManager();
    // This offset asks for appending: the step works out the position from the buffer's own record
    // and the counters instead of taking a number from the caller.
    SetOffset(0xFFFFFFFFu);
    // With the offset marked invalid the step has to go to the counters. WriteOffset is where the
    // earlier output began and LastStride is the size of each element written since.
    buffer->m_OffsetValid = 0;
    buffer->m_DataPending = 0;
    buffer->m_WriteOffset = 32;
    buffer->m_LastStride = 16;
    // A last use after the completed tag and no later than the issued one has not completed.
    const PIPETAG completed = manager->GetCompletedTag();
    manager->SetIssuedTag(completed + 5);
    counters->m_LastUseTag = completed + 3;
    // The tag lies 3 past the completed one and within the 5 issued, so the counters may still
    // change. The step asks to be repeated later and does not read an unfinished value.
    EXPECT_EQ(RETVAL_NO_ROOM, processor->SetStreamOutputBufferState());

    counters->m_LastUseTag = manager->GetCompletedTag(); // as the completion test last read it
    ASSERT_NE(nullptr, Counters());
    // The largest value, 5, is neither the first nor the last. Taking the first would give 2 x 16
    // + 32 = 64, and the last 3 x 16 + 32 = 80, so both shortcuts show up in the offset.
    Counters()[0] = 2;
    Counters()[1] = 5;
    Counters()[63] = 3;
    EXPECT_EQ(RETVAL_SUCCESS, processor->SetStreamOutputBufferState());
    // 5 x 16 + 32 = 112 written: (1088 - 112) / 16 = 61 left.
    EXPECT_EQ(61u, MaxIndex(0));
    // The computed position replaces the append request in the bound offset and is stored on the
    // buffer as valid.
    EXPECT_EQ(112u, c->Api.StreamOutputBufferOffsets[0]);
    EXPECT_EQ(112u, buffer->m_WriteOffset);
    EXPECT_EQ(1u, buffer->m_OffsetValid);
}

TEST_F(Gen6StreamOutput, AppendIntoAFullBufferLeavesNoRoomInsteadOfWrapping)
{
    SetOffset(0xFFFFFFFFu);
    buffer->m_OffsetValid = 0;
    buffer->m_WriteOffset = 32;
    buffer->m_LastStride = 16;
    counters->m_LastUseTag = context->GetResourceManager()->GetCompletedTag();
    Counters()[0] = 100; // 1,632 bytes: past the end
    EXPECT_EQ(RETVAL_SUCCESS, processor->SetStreamOutputBufferState());
    EXPECT_EQ(0u, MaxIndex(0));
    Counters()[0] = 66; // exactly full
    // The first step marked the offset valid and stored its result in three places, so the flag,
    // the start and the append request are all set again to make the step read the counters a
    // second time.
    buffer->m_OffsetValid = 0;
    buffer->m_WriteOffset = 32;
    SetOffset(0xFFFFFFFFu);
    // 66 x 16 + 32 = 1088, the buffer's exact size, so no stride is left.
    EXPECT_EQ(RETVAL_SUCCESS, processor->SetStreamOutputBufferState());
    EXPECT_EQ(0u, MaxIndex(0));
}

TEST_F(Gen6StreamOutput, PendingDataOfThePreviousTargetIsLoadedFromItsCounters)
{
    // The buffer is both the previous target and the current one, with output not yet accounted
    // for. That combination makes the step load the count from the buffer's index resource.
    c->Api.PreviousStreamOutputBufferStates[0] = target;
    buffer->m_DataPending = 1;
    // Made through the view but looked up through the buffer. It is deleted at the end of the
    // test, while the fixture's target still exists.
    ASSERT_EQ(RETVAL_SUCCESS, processor->CreateStreamVertexBufferIndexResource(target));
    CResource* index = processor->GetStreamVertexBufferIndexResource(buffer);
    ASSERT_NE(nullptr, index);

    // Slot 0 is rebound at an explicit offset: its counters go out with the load flag.
    SetOffset(64);
    EXPECT_EQ(RETVAL_SUCCESS, processor->SetStreamOutputBufferState());
    EXPECT_EQ(static_cast<void*>(index), c->Api.StreamOutputAutoBuffer);
    EXPECT_EQ(1u, c->Hw.StreamVertexBufferIndex[0].Dw[1] & 1u);

    // Slot 0 bound but not reaching the limits step: no auto buffer, no load.
    Clean();
    EXPECT_EQ(RETVAL_SUCCESS, processor->SetStreamOutputBufferState());
    EXPECT_EQ(nullptr, c->Api.StreamOutputAutoBuffer);
    EXPECT_EQ(0u, c->Hw.StreamVertexBufferIndex[0].Dw[1] & 1u);
    // The load flag went from 1 back to 0, so the command of slot 0 has to be sent once more even
    // though no limit was computed.
    EXPECT_EQ(Bit(9), Direct0());
    processor->DeleteStreamVertexBufferIndexResource(target);
}

TEST_F(Gen6StreamOutput, IndexSettersMarkTheirSlot)
{
    // Slot k is marked with bit 9 + k, so slot 2 gives 11 and slot 3 gives 12. The maximum setter
    // skips an equal value, while the index setter below marks even when 0 is written over 0; slot
    // 4 is out of range for both.
    processor->SetMaxStreamVertexBufferIndex(2, 40);
    EXPECT_EQ(Bit(11), Direct0());
    Clean();
    processor->SetMaxStreamVertexBufferIndex(2, 40); // unchanged
    processor->SetMaxStreamVertexBufferIndex(4, 40);
    processor->SetStreamVertexBufferIndex(4, 1);
    EXPECT_EQ(0u, Direct0());
    processor->SetStreamVertexBufferIndex(3, 0); // always
    EXPECT_EQ(Bit(12), Direct0());
}

TEST_F(Gen6StreamOutput, ActiveIndexBuffersGoToTheResourceManagersSlots)
{
    // The slot accessors belong to the generation 6 class, so the test needs that type and stops
    // if the context has another manager.
    CGen6PrivateResourceManager* manager = dynamic_cast<CGen6PrivateResourceManager*>(context->GetResourceManager());
    ASSERT_NE(nullptr, manager);
    processor->SetStreamVertexBufferIndicesActive();
    EXPECT_EQ(counters, manager->GetSlot(CGen6PrivateResourceManager::SLOT_STREAM_BUFFER_0));
    // The other slots have no companion resource bound, so they must come out empty and not repeat
    // slot 0's.
    for (unsigned k = 1; k < 4; ++k)
    {
        EXPECT_EQ(nullptr, manager->GetSlot(CGen6PrivateResourceManager::SLOT_STREAM_BUFFER_0 + k)) << k;
    }
    manager->SetActiveStreamBufferIndex(0, nullptr); // the slot's reference, before the counters go
}

// Constant ranges.

TEST_F(Gen6Derived, ConstantRangesPlaceAddressAndLength)
{
    struct Case
    {
        const char* what;
        int stage; // 0 vertex, 1 geometry, 2 pixel
        unsigned index;
        uintptr_t address;
        unsigned length;
        bool workaround;
        uint32_t dword, header; // expected dword 1 + index and header bit 12 + index
        uint32_t mark;          // 0: nothing marked
    };
    // The low bits of the dword hold the length less one: 0x1000 with 4 units gives 0x1003, 0x40
    // with 32 gives 0x40 + 31 = 0x5F, and one unit leaves the address as it is. Length 0 writes 0
    // and clears the valid bit. The refused cases keep 0xDEAD and a valid bit of 1.
    const Case cases[] = {
        {"pixel range 1 at 0x1000, 4 units", 2, 1, 0x1000, 4, false, 0x1003, 1, 31},
        {"geometry range 0 at 0x40, 32 units", 1, 0, 0x40, 32, false, 0x5F, 1, 27},
        {"vertex range 3 at 0x1000, 1 unit", 0, 3, 0x1000, 1, false, 0x1000, 1, 25},
        {"length 0 at 0 clears the valid bit", 2, 1, 0, 0, false, 0, 0, 31},
        {"length 33 is refused", 2, 1, 0x1000, 33, false, 0xDEAD, 1, 0},
        {"index 4 is refused", 2, 4, 0x1000, 4, false, 0xDEAD, 1, 0},
        {"the vertex form under the workaround", 0, 3, 0x2000, 4, true, 0xDEAD, 1, 0},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        client.SetWorkaround(47, 6, k.workaround);
        uint32_t* image = k.stage == 0   ? c->Hw.VertexShaderConstants.Dw
                          : k.stage == 1 ? c->Hw.GeometryShaderConstants.Dw
                                         : c->Hw.PixelShaderConstants.Dw;
        // Index 4 has no dword of its own, so for that case slot 1 is watched to see that it stays
        // as seeded.
        const unsigned slot = k.index < 4 ? k.index : 1;
        image[1 + slot] = 0xDEAD;
        // Set beforehand, so the length-0 case has to clear the bit, and a refused call can be
        // seen to leave it.
        image[0] |= 1u << (12 + slot);
        Clean();
        const void* address = reinterpret_cast<const void*>(k.address);
        if (k.stage == 0)
        {
            processor->SetVertexShaderConstantBufferRange(k.index, address, k.length);
        }
        else if (k.stage == 1)
        {
            processor->SetGeometryShaderConstantBufferRange(k.index, address, k.length);
        }
        else
        {
            processor->SetPixelShaderConstantBufferRange(k.index, address, k.length);
        }
        EXPECT_EQ(k.dword, image[1 + slot]);
        EXPECT_EQ(k.header, (image[0] >> (12 + slot)) & 1u);
        EXPECT_EQ(k.mark != 0 ? Bit(k.mark) : 0u, Direct0());
    }
}

// Stage queries.

TEST_F(Gen6Derived, RasterizationIsEnabledByPixelWork)
{
    CDepthStencilState* object = nullptr;
    SDepthStencilStateData off = {};
    ASSERT_EQ(RETVAL_SUCCESS, CDepthStencilState::Create(off, object));
    CStreamOutput* so = nullptr;
    const unsigned strides[1] = {16};
    // The 0xFFFFFFFF says that no stream is rasterized; the fixture's stream output above passes 0
    // in that place.
    ASSERT_EQ(RETVAL_SUCCESS, CStreamOutput::Create(1, strides, 1, 0xFFFFFFFFu, so));
    CPixelShader* ps = NewShader<CPixelShader>();
    struct Case
    {
        const char* what;
        bool pixelShader, apiDepth, apiStencil, object, objectDepth;
        uint32_t windowerBit; // 0: none
        bool streamOutput;
        bool enabled;
    };
    // Any one source of pixel work is enough, and the three windower bits count without a shader
    // or a test. A bound object replaces the API's settings completely. The last case turns on a
    // shader, the depth test and the clear bit together and still expects false, since the stream
    // output overrides them all.
    const Case cases[] = {
        {"nothing", false, false, false, false, false, 0, false, false},
        {"a pixel shader", true, false, false, false, false, 0, false, true},
        {"the API depth test", false, true, false, false, false, 0, false, true},
        {"the API stencil test", false, false, true, false, false, 0, false, true},
        {"the object's depth test", false, false, false, true, true, 0, false, true},
        {"an object without tests hides the API's", false, true, true, true, false, 0, false, false},
        {"a depth-buffer clear", false, false, false, false, false, 30, false, true},
        {"a depth-buffer resolve", false, false, false, false, false, 28, false, true},
        {"a hierarchical-depth resolve", false, false, false, false, false, 27, false, true},
        {"a stream output that rasterizes nothing", true, true, false, false, false, 30, true, false},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        c->Api.PixelShader = k.pixelShader ? ps : nullptr;
        c->Api.DepthStencilStateData.DepthTestEnable = k.apiDepth ? 1 : 0;
        c->Api.DepthStencilStateData.StencilTestEnable = k.apiStencil ? 1 : 0;
        // The object's data is edited in place, so one object serves all the cases; its stencil
        // test stays off throughout.
        object->m_Data.DepthTestEnable = k.objectDepth ? 1 : 0;
        c->Api.DepthStencilState = k.object ? object : nullptr;
        c->Hw.Windower.Dw[4] = k.windowerBit != 0 ? 1u << k.windowerBit : 0u;
        c->Api.StreamOutput = k.streamOutput ? so : nullptr;
        EXPECT_EQ(k.enabled, processor->IsRasterizationEnabled());
    }
    // Both are unbound before they are deleted, because the fixture's TearDown still runs on this
    // context afterwards.
    c->Api.DepthStencilState = nullptr;
    c->Api.StreamOutput = nullptr;
    CDepthStencilState::Delete(object);
    CStreamOutput::Delete(so);
}

TEST_F(Gen6Derived, ConstantUrbBuffersOfTheStages)
{
    EXPECT_FALSE(processor->HasVertexShaderConstantURBBuffer());
    EXPECT_FALSE(processor->HasGeometryShaderConstantURBBuffer());
    EXPECT_FALSE(processor->HasPixelShaderConstantURBBuffer());

    CVertexShader* vs = NewShader<CVertexShader>();
    c->Api.VertexShader = vs;
    // A bound shader is not enough: it must declare a constant register. Register 0 counts just as
    // register 3 does, as the geometry shader below shows.
    EXPECT_FALSE(processor->HasVertexShaderConstantURBBuffer());
    vs->DeclareConstantRegister(3);
    EXPECT_TRUE(processor->HasVertexShaderConstantURBBuffer());
    CGeometryShader* gs = NewShader<CGeometryShader>();
    c->Api.GeometryShader = gs;
    EXPECT_FALSE(processor->HasGeometryShaderConstantURBBuffer());
    gs->DeclareConstantRegister(0);
    EXPECT_TRUE(processor->HasGeometryShaderConstantURBBuffer());

    // Fog needs the pixel constants even without a pixel shader.
    c->Gen6.FogEnable = 1;
    EXPECT_TRUE(processor->HasPixelShaderConstantURBBuffer());
    c->Gen6.FogEnable = 0;
    // The two pixel shaders differ only in the outputs they write, so it is the write to a render
    // target that turns the answer to true. Fog is off again by now and cannot account for it.
    c->Api.PixelShader = PixelShaderWriting({});
    EXPECT_FALSE(processor->HasPixelShaderConstantURBBuffer());
    c->Api.PixelShader = PixelShaderWriting({0});
    EXPECT_TRUE(processor->HasPixelShaderConstantURBBuffer()); // a render target is written
}

} // namespace
} // namespace stateTest
