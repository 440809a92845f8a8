// The generation 6 API setters on a real HAL context: each row runs one call on a fresh context with its
// dirty words cleared and checks the field it writes and exactly the bits it marks; then the setters with
// steps of their own (drawing rectangle, pipeline control, viewport, position space, provoking vertex,
// multisample parameters).
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/shader/StageShaders.h"
#include "tests/shader/support/IRText.h"
#include "tests/state/support/Gen6StateFixture.h"

#include <cstring>
#include <functional>

namespace stateTest
{
namespace
{

using Gen6Setters = Gen6StateFixture;
using Image = G6HDL::S3DStateContext;

// Gives the exact bit pattern of a float, so it can be packed into the 64-bit values the rows
// compare and no rounding tolerance hides a difference. For example 1.0f becomes 0x3F800000 and
// 0.0f becomes 0.
uint32_t Bits(float value)
{
    uint32_t bits;
    // Copying the bytes is the defined way to read a float's representation; a cast through a
    // uint32_t pointer would break the aliasing rules.
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Entries of the blend state whose d0 bit 31 (colour blend enable) is set, one bit per entry.
uint64_t BlendEnabledEntries(const Image& image)
{
    uint64_t mask = 0;
    for (uint32_t i = 0; i < G6HDL::kBlendStateEntryCount; ++i)
    {
        // The shift by 31 leaves just the enable bit, which is widened before it moves to position
        // i. With entry 3 alone enabled the result is 1 << 3 = 8, so a setter that also touched a
        // neighbouring entry would give a different mask.
        mask |= static_cast<uint64_t>(image.BlendState[i].Dw[0] >> 31) << i;
    }
    return mask;
}

// One row of the setter table: a single call, how to read back what it should have changed, and
// what must be marked afterwards.
struct SRow
{
    const char* what;
    std::function<void(CGen6_0StateProcessor&)> call;
    // Takes the processor as well as the context because some results are read through its
    // queries, such as IsPolygonStippleInUse. A row that checks two things packs them into one
    // value, usually with one in the upper and one in the lower 32 bits.
    std::function<uint64_t(const CGen6_0StateProcessor&, const SGen6StateProcessorContext&)> field;
    uint64_t expected;
    // Compared as a whole, so an extra mark fails the row just as a missing one does. An empty
    // value means the call must mark nothing.
    SGen6Marks marks;
};

// A refused call needs both checks: its field must still hold what a fresh context has there, and
// no mark may appear. That is why some refused rows expect a value other than 0, such as 1.0 for
// the default colour's red or 3 for texture-coordinate binding 3.
TEST_F(Gen6Setters, FieldsAndMarksOfOneCall)
{
    const SColor half = {0.5f, 0.5f, 0.5f, 1.0f};
    const SColor opaqueBlack = {0.0f, 0.0f, 0.0f, 1.0f};
    // Red of 1.5 lies above 1.0, which makes this colour invalid as a chroma key bound.
    const SColor badLow = {1.5f, 0.0f, 0.0f, 1.0f};
    const SColor high = {1.0f, 0.5f, 0.0f, 1.0f}; // alpha 255, red 255, green 127, blue 0
    // Worked values: 8192/3 is 2730.67, stored as 2730 above the count 3. Line width 1.5 * 128 is
    // 192, while 8.0 * 128 is 1024, one more than the 10-bit field can hold. Dither offset (3, 1)
    // packs as 3 << 2 | 1 = 0xD. Sample mask 0x101 is stored whole, but its low four bits are 1,
    // which the image already has, so nothing is marked. The component write bits are disables:
    // writing alpha alone leaves bit 27 clear and sets the other three, giving 0x7.
    const SRow rows[] = {
        {"line stipple repeat 3: count and inverse 8192/3", [](auto& p) { p.SetLineStippleRepeatCount(3); },
         [](auto&, auto& c) { return c.Hw.LineStipple.Dw[2]; }, (2730u << 16) | 3u, Direct(0, G6_D0_LINE_STIPPLE)},
        {"line stipple repeat 0 is refused", [](auto& p) { p.SetLineStippleRepeatCount(0); },
         [](auto&, auto& c) { return c.Hw.LineStipple.Dw[2]; }, 0, {}},
        {"line stipple repeat 257 is refused", [](auto& p) { p.SetLineStippleRepeatCount(257); },
         [](auto&, auto& c) { return c.Hw.LineStipple.Dw[2]; }, 0, {}},
        {"polygon stipple offset 40 is refused but enables the stipple",
         [](auto& p) { p.SetPolygonStippleOffsets(40, 2); },
         [](auto& p, auto& c) { return (uint64_t(p.IsPolygonStippleInUse()) << 32) | c.Hw.PolygonStippleOffset.Dw[1]; },
         1ull << 32, {}},
        {"sample mask keeps four bits", [](auto& p) { p.UpdateSampleMask(0x1F); },
         [](auto&, auto& c) { return c.Hw.SampleMask.Dw[1]; }, 0xF, Direct(0, G6_D0_SAMPLE_MASK)},
        {"sample mask is stored even when the image has it", [](auto& p) { p.SetSampleMask(0x101); },
         [](auto&, auto& c) { return (uint64_t(c.Gen6.SampleMask) << 32) | c.Hw.SampleMask.Dw[1]; },
         (0x101ull << 32) | 1, {}},
        {"grey default colour is refused", [half](auto& p) { p.SetDefaultPrimaryColor(half); },
         [](auto&, auto& c) { return Bits(c.Gen6.DefaultPrimaryColor.Red); }, Bits(1.0f), {}},
        {"opaque black default colour", [opaqueBlack](auto& p) { p.SetDefaultPrimaryColor(opaqueBlack); },
         [](auto&, auto& c) { return Bits(c.Gen6.DefaultPrimaryColor.Red); }, 0,
         Gen6(G6DIRTY_DEFAULT_PRIMARY_COLOR)},
        {"blend enable of entry 8 is refused", [](auto& p) { p.SetColorBlendEnable(8, true); },
         [](auto&, auto& c) { return BlendEnabledEntries(c.Hw); }, 0, {}},
        {"blend enable of entry 3 only", [](auto& p) { p.SetColorBlendEnable(3, true); },
         [](auto&, auto& c) { return BlendEnabledEntries(c.Hw); }, 1u << 3, Api(DIRTY_BLEND_STATE_DATA)},
        {"chroma key 0: invalid low kept, high stored", [badLow, high](auto& p) { p.SetChromaKeyValue(0, badLow, high); },
         [](auto& p, auto& c) {
             // Packs the in-use flag into bit 63, the low key from bit 32 up and the high key into
             // the low 32 bits. The low key is expected to stay 0, which keeps bit 63 free for the
             // flag. The high key reads as alpha FF, red FF, green 7F, blue 00; 0.5 * 255 = 127.5
             // is cut to 127.
             return (uint64_t(p.IsChromaKeyInUse()) << 63) | (uint64_t(c.Hw.ChromaKey[0].Dw[2]) << 32) |
                    c.Hw.ChromaKey[0].Dw[3];
         },
         (1ull << 63) | 0xFFFF7F00u, Direct(0, G6_D0_CHROMA_KEY)},
        {"chroma key index 4 is refused", [high](auto& p) { p.SetChromaKeyValue(4, high, high); },
         [](auto&, auto& c) {
             uint64_t keys = 0;
             for (const auto& key : c.Hw.ChromaKey)
             {
                 // Merges both bounds of every key, so a refused index that landed in some other
                 // key would still show up as a non-zero result.
                 keys |= key.Dw[2] | key.Dw[3];
             }
             return keys;
         },
         0, {}},
        {"command streamer stall", [](auto& p) { p.SetCommandStreamerStallEnable(true); },
         [](auto&, auto& c) { return (uint64_t(c.Gen6.DummyTag) << 32) | c.Gen6.PendingFlush; },
         (1ull << 32) | (1u << 21), Direct(2, G6_D2_PIPE_CONTROL)},
        {"hash mode 5", [](auto& p) { p.SetWizHashMode(5); },
         [](auto&, auto& c) { return (uint64_t(c.Gen6.PendingFlush) << 32) | c.Hw.LoadRegisterImmediate[0].Dw[2]; },
         (uint64_t(1u << 21) << 32) | 5, Direct(0, G6_D0_REGISTER_WRITE_1) | Direct(2, G6_D2_PIPE_CONTROL)},
        {"multisample bandwidth optimisation off", [](auto& p) { p.DisableMSAABandwidthOptimization(true); },
         [](auto&, auto& c) { return c.Hw.LoadRegisterImmediate[1].Dw[2]; }, 0x2000200,
         Direct(0, G6_D0_REGISTER_WRITE_2) | Direct(2, G6_D2_PIPE_CONTROL)},
        {"cull mode 2 into SF d3 30:29", [](auto& p) { p.SetCullMode(2); },
         [](auto&, auto& c) { return (c.Hw.StripsAndFans.Dw[3] >> 29) & 3; }, 2, Direct(0, G6_D0_STRIPS_FANS)},
        {"line width 1.5 is 192 in SF d3 27:18", [](auto& p) { p.SetLineWidth(1.5f); },
         [](auto&, auto& c) { return (c.Hw.StripsAndFans.Dw[3] >> 18) & 0x3FF; }, 192, Direct(0, G6_D0_STRIPS_FANS)},
        {"line width 8 is refused", [](auto& p) { p.SetLineWidth(8.0f); },
         [](auto&, auto& c) { return (c.Hw.StripsAndFans.Dw[3] >> 18) & 0x3FF; }, 0, {}},
        {"front fill mode 1: record and SF d2 6:5", [](auto& p) { p.SetFrontfaceFillMode(1); },
         [](auto&, auto& c) { return (uint64_t(c.Api.FrontfaceFillMode) << 32) | ((c.Hw.StripsAndFans.Dw[2] >> 5) & 3); },
         (1ull << 32) | 1, Api(DIRTY_FRONTFACE_FILL_MODE) | Direct(0, G6_D0_STRIPS_FANS)},
        {"stencil test mask 256 is refused", [](auto& p) { p.SetStencilTestMask(256); },
         [](auto&, auto& c) { return c.Api.DepthStencilStateData.StencilTestMask; }, 0, {}},
        {"stencil test mask 7", [](auto& p) { p.SetStencilTestMask(7); },
         [](auto&, auto& c) { return c.Api.DepthStencilStateData.StencilTestMask; }, 7,
         Api(DIRTY_DEPTH_STENCIL_STATE_DATA)},
        {"stencil reference into CC d0 31:24", [](auto& p) { p.SetStencilReferenceValue(0x80); },
         [](auto&, auto& c) { return c.Hw.ColorCalculatorState[0]; }, 0x80u << 24,
         Indirect(0, G6_ID0_COLOR_CALCULATOR_STATE)},
        {"depth range of viewport 1", [](auto& p) { p.SetDepthRange(1, SRange<float>{0.25f, 0.75f}); },
         [](auto&, auto& c) { return (uint64_t(Bits(c.Hw.ColorCalculatorViewport[1].MinDepth)) << 32) |
                                     Bits(c.Hw.ColorCalculatorViewport[1].MaxDepth); },
         (uint64_t(Bits(0.25f)) << 32) | Bits(0.75f), Indirect(1, G6_ID1_DEPTH_RANGE + 1)},
        {"instance step rate of buffer 4", [](auto& p) { p.SetVertexBufferInstanceDataStepRate(4, 2); },
         [](auto&, auto& c) { return c.Hw.VertexBuffers.Dw[1 + 4 * 4 + 3]; }, 2, Direct(1, 4)},
        {"access mode of buffer 33 is refused", [](auto& p) { p.SetVertexBufferAccessMode(33, 1); }, [](auto&, auto&) { return 0; },
         0, {}},
        {"scissor rectangle 16 is refused",
         [](auto& p) { p.SetScissorRectangle(16, SRectangle<unsigned>{0, 10, 0, 10}); },
         [](auto&, auto& c) { return c.Gen6.ScissorRectangles[15].Right; }, 0, {}},
        {"scissor rectangle 15", [](auto& p) { p.SetScissorRectangle(15, SRectangle<unsigned>{0, 10, 0, 10}); },
         [](auto&, auto& c) { return c.Gen6.ScissorRectangles[15].Right; }, 10, Gen6(G6DIRTY_SCISSOR_RECTANGLES)},
        {"texture-coordinate binding 16 is refused", [](auto& p) { p.SetTextureCoordinateBinding(3, 16); },
         [](auto&, auto& c) { return c.Gen6.TextureCoordinateBinding[3]; }, 3, {}},
        {"both multisample flags", [](auto& p) { p.SetMultisampleEnable(true); },
         [](auto&, auto& c) { return uint64_t(c.Gen6.MultisampleEnable[0]) + c.Gen6.MultisampleEnable[1]; }, 2,
         Gen6(G6DIRTY_MULTISAMPLE_ENABLE)},
        {"dither offset 4 is refused", [](auto& p) { p.SetDitherOffset(4, 0); },
         [](auto&, auto& c) { return (c.Hw.BlendState[7].Dw[1] >> 8) & 0xF; }, 0, {}},
        {"dither offset (3, 1) into every entry", [](auto& p) { p.SetDitherOffset(3, 1); },
         [](auto&, auto& c) { return (c.Hw.BlendState[7].Dw[1] >> 8) & 0xF; }, 0xD, Api(DIRTY_BLEND_STATE_DATA)},
        {"component write enables: only alpha written", [](auto& p) { p.SetRenderTargetComponentWriteEnables(2, true, false, false, false); },
         [](auto&, auto& c) { return (c.Hw.BlendState[2].Dw[1] >> 24) & 0xF; }, 0x7, Api(DIRTY_BLEND_STATE_DATA)},
        {"point-width state", [](auto& p) { p.SetUsePointWidthState(false); },
         [](auto&, auto& c) { return c.Gen6.PointWidthStateEnable; }, 0,
         [] {
             // Built by a lambda that is called on the spot, since this row expects one bit in the
             // bind word and nothing in the others.
             SGen6Marks m;
             m.bind = 1ull << G6_BIND_STRIPS_FANS;
             return m;
         }()},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Each row starts from its own fresh, clean context, so rows can be added, removed or
        // reordered without affecting one another.
        FreshClean();
        row.call(*processor);
        EXPECT_EQ(row.expected, row.field(*processor, Current()));
        EXPECT_EQ(row.marks, Marks());
    }
}

// A setter given the value already stored must leave no mark, so repeated state calls cause no
// extra command output.
TEST_F(Gen6Setters, SettingTheStoredValueAgainMarksNothing)
{
    FreshClean();
    processor->SetCullMode(2);
    processor->SetFogDensity(0.5f);
    processor->SetColorBlendFunction(3);
    // Drops the marks of the first three calls; without this they would still be set at the end
    // and the check could not tell them from marks of the repeated calls.
    Clean();
    processor->SetCullMode(2);
    processor->SetFogDensity(0.5f);
    processor->SetColorBlendFunction(3);
    EXPECT_EQ(SGen6Marks{}, Marks());
}

// Unlike the setters above, an equal rectangle still marks its two direct commands; only the Gen6
// flag depends on the value having changed.
TEST_F(Gen6Setters, DrawingRectangleMarksItsCommandsOnEveryCall)
{
    FreshClean();
    const SRectangle<unsigned> r = {0, 639, 0, 479};
    processor->SetDrawingRectangle(r);
    EXPECT_EQ(Gen6(G6DIRTY_DRAWING_RECTANGLE) | Direct(0, G6_D0_DRAWING_RECTANGLE) | Direct(0, G6_D0_BINDING_TABLE_POINTERS),
              Marks());
    Clean();
    processor->SetDrawingRectangle(r);
    EXPECT_EQ(Direct(0, G6_D0_DRAWING_RECTANGLE) | Direct(0, G6_D0_BINDING_TABLE_POINTERS), Marks());
    Clean();
    // A refused rectangle marks nothing at all, not even the two commands that an equal one marks.
    processor->SetDrawingRectangle(SRectangle<unsigned>{0, 8192, 0, 10}); // beyond the hardware's x
    EXPECT_EQ(SGen6Marks{}, Marks());
}

// The argument decides whether the flush bit is set or cleared, but a pipe control is requested
// either way.
TEST_F(Gen6Setters, FlushRequestWithFalseClearsItsBitAndStillAsksForThePipeControl)
{
    SGen6StateProcessorContext& c = FreshClean();
    processor->SetTextureCacheFlushEnable(true);
    EXPECT_EQ(1u << G6_PENDING_FLUSH_TEXTURE_CACHE, c.Gen6.PendingFlush);
    Clean();
    processor->SetTextureCacheFlushEnable(false);
    EXPECT_EQ(0u, c.Gen6.PendingFlush);
    EXPECT_EQ(Direct(2, G6_D2_PIPE_CONTROL), Marks());
    // The non-pipelined forms ask for their pipelined flushes whatever their argument.
    processor->SetPipelinedDepthCacheFlushEnable(false);
    processor->SetNonPipelinedRenderCacheFlushEnable(false);
    // PendingFlush was 0 before these two calls, so both bits come from calls made with false, and
    // the second call adds to the first one's request instead of replacing it.
    EXPECT_EQ((1u << G6_PENDING_FLUSH_DEPTH_CACHE) | (1u << G6_PENDING_FLUSH_RENDER_CACHE), c.Gen6.PendingFlush);
}

TEST_F(Gen6Setters, VertexCacheInvalidationRebindsEveryVertexBuffer)
{
    SGen6StateProcessorContext& c = FreshClean();
    // Emptied by hand so that any bit seen below was set by the calls under test.
    c.Api.VertexBufferDirtyMask = 0;
    // Here false does nothing: no buffer is marked and the pipeline stays clean, in contrast to
    // the texture cache flush above.
    processor->SetVertexCacheInvalidateEnable(false);
    EXPECT_EQ(0ull, c.Api.VertexBufferDirtyMask);
    EXPECT_FALSE(processor->IsPipelineDirty());
    processor->SetVertexCacheInvalidateEnable(true);
    // Bits 0 to 32, one for each of 33 vertex buffers, which agrees with index 33 being refused in
    // the table.
    EXPECT_EQ(0x1FFFFFFFFull, c.Api.VertexBufferDirtyMask);
    EXPECT_EQ(1u << G6_PENDING_FLUSH_VERTEX_FETCH_CACHE, c.Gen6.PendingFlush);
    EXPECT_TRUE(processor->IsPipelineDirty());
}

// Space 0 has the view transform on (SF d2 bit 1) and the perspective divide on; space 1 turns
// both off and selects clip mode 4. Clipper d2 bit 9 is a disable, so 1 there means no divide.
TEST_F(Gen6Setters, PositionSpaceSwitchesTheViewTransformAndThePerspectiveDivide)
{
    for (bool workaround : {false, true})
    {
        SCOPED_TRACE(workaround);
        // Set before FreshClean, so the workaround is already in place when the context is made.
        client.SetWorkaround(24, 4, workaround);
        SGen6StateProcessorContext& c = FreshClean();
        processor->SetVertexPositionSpace(0);
        EXPECT_EQ(1u, (c.Hw.StripsAndFans.Dw[2] >> 1) & 1);
        Clean();
        // Plants known bits to show which part of the word the switch touches. Of the low sixteen
        // bits only bit 0 is left, while 0xABCD in bits 47:32 must come through unchanged.
        c.Hw.IndirectStateDirtyFlags[1] = 0xABCD0000FFFFull;
        processor->SetVertexPositionSpace(1);
        EXPECT_EQ(0u, (c.Hw.StripsAndFans.Dw[2] >> 1) & 1);
        EXPECT_EQ(1u, (c.Hw.Clipper.Dw[2] >> 9) & 1);
        EXPECT_EQ(4u, (c.Hw.Clipper.Dw[2] >> 13) & 7);
        EXPECT_EQ(1, c.Gen6.ScreenSpacePosition);
        EXPECT_EQ(0xABCD00000001ull, c.Hw.IndirectStateDirtyFlags[1]);
        SGen6Marks expected = Direct(0, G6_D0_STRIPS_FANS) | Direct(0, G6_D0_CLIPPER);
        // The planted bits that survive count as marks too, so they are written into the expected
        // value directly.
        expected.indirect[1] = 0xABCD00000001ull;
        if (workaround)
        {
            // With the workaround on, the switch also requests a command streamer stall, which
            // needs a pipe control to carry it. With it off, the pipe control must not be marked.
            expected = expected | Direct(2, G6_D2_PIPE_CONTROL);
            EXPECT_EQ(1u << G6_PENDING_COMMAND_STREAMER_STALL, c.Gen6.PendingFlush);
        }
        EXPECT_EQ(expected, Marks());
        // Back to space 0: the divide is on again and the clip mode 0.
        processor->SetVertexPositionSpace(0);
        EXPECT_EQ(0u, (c.Hw.Clipper.Dw[2] >> 13) & 7);
        EXPECT_EQ(0u, (c.Hw.Clipper.Dw[2] >> 9) & 1);
    }
}

// The six elements are the scales of x, y and z followed by the centre. For 640 by 480 with depth
// 0 to 1 that is 320, 240, 0.5 and then 320, 240, 0.5.
TEST_F(Gen6Setters, ViewportTransformAndItsMarks)
{
    SGen6StateProcessorContext& c = FreshClean();
    SViewport v = {0, 0, 640, 480, 0, 0.0f, 1.0f};
    processor->SetViewport(0, v);
    const float* e = c.Hw.StripsFansViewport[0].Element;
    EXPECT_EQ((std::vector<float>{320, 240, 0.5f, 320, 240, 0.5f}), std::vector<float>(e, e + 6));
    EXPECT_EQ(Gen6(G6DIRTY_VIEWPORT) | Indirect(1, G6_ID1_VIEWPORT), Marks());
    EXPECT_EQ(640, c.Gen6.Viewports[0].Width);

    Clean();
    processor->SetViewport(0, v); // equal
    // Shares one check with the equal viewport above: neither call may leave a mark.
    processor->SetViewport(16, v); // beyond the viewports
    EXPECT_EQ(SGen6Marks{}, Marks());

    // Flipping negates the y scale and leaves the centre alone, so 240 becomes -240 while element
    // 4 stays 240. Using viewport 2 also shows that the indirect bit moves with the index.
    v.Flip = 1;
    processor->SetViewport(2, v);
    const float* f = c.Hw.StripsFansViewport[2].Element;
    EXPECT_EQ(-240.0f, f[1]);
    EXPECT_EQ(240.0f, f[4]);
    EXPECT_EQ(Gen6(G6DIRTY_VIEWPORT) | Indirect(1, G6_ID1_VIEWPORT + 2), Marks());
}

// The same three selections go into two commands: clipper d2 holds triangles in 5:4, lines in 3:2
// and fans in 1:0, and SF d4 holds them in 30:29, 28:27 and 26:25. The two must agree for every
// mode.
TEST_F(Gen6Setters, ProvokingVertexOfClipperAndSetup)
{
    SGen6StateProcessorContext& c = FreshClean();
    // Modes 0 and 2 expect the same selections. In mode 1 fans differ from triangles, 1 against 0,
    // so the fan field cannot simply copy the triangle one.
    const struct
    {
        RENDERSTATE_PROVOKING_VERTEX mode;
        uint32_t triangles, lines, fans;
    } cases[] = {{1, 0, 0, 1}, {0, 2, 1, 2}, {2, 2, 1, 2}};
    // The cases share one context, so each call must replace the earlier bits. Going from mode 1
    // to mode 0, fans change from 1 to 2; merging without clearing would give 3.
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.mode);
        processor->SetProvokingVertexMode(k.mode);
        const uint32_t clip = c.Hw.Clipper.Dw[2], sf = c.Hw.StripsAndFans.Dw[4];
        EXPECT_EQ((std::vector<uint32_t>{k.triangles, k.lines, k.fans}),
                  (std::vector<uint32_t>{(clip >> 4) & 3, (clip >> 2) & 3, clip & 3}));
        EXPECT_EQ((std::vector<uint32_t>{k.triangles, k.lines, k.fans}),
                  (std::vector<uint32_t>{(sf >> 29) & 3, (sf >> 27) & 3, (sf >> 25) & 3}));
    }
}

// Adds a maker of small surface views whose sample count is the only thing that varies, so the
// count returned by GetMultisampleParams tells which view it chose.
class Gen6MultisampleParams : public Gen6StateFixture
{
protected:
    // A colour or depth view of a surface with the given samples (pattern 1).
    CSurface2DState* View(uint32_t samples)
    {
        CSurface2DResource* resource = nullptr;
        // EXPECT is used because the ASSERT macros return without a value and so do not compile in
        // a function that returns a pointer.
        EXPECT_EQ(RETVAL_SUCCESS,
                  CSurface2DResource::Create(nullptr, 0, 4096, 0, 0, 16, 16, 1, 1, samples, 1, 0, resource));
        CSurface2DState* view = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS, CSurface2DState::Create(80, 0, 16, 16, 0, 0, 0, 0, 0, 0, SSurfaceFlags(), resource, view));
        // The resource is given up here once the view exists. The caller receives only the view
        // and has to release it.
        CSurface2DResource::Delete(resource);
        return view;
    }
};

// The sample count comes from the colour buffer of the first active render target; failing that,
// from the depth buffer; failing that, it is one sample with pattern 0. The steps below add one
// source at a time.
TEST_F(Gen6MultisampleParams, FirstActiveTargetThenTheDepthBufferThenOneSample)
{
    SGen6StateProcessorContext& c = FreshClean();
    unsigned samples = 0;
    // Neither starting value is a valid answer here, so the checks prove that both outputs are
    // written even when no surface is bound.
    RESOURCE_SAMPLE_PATTERN pattern = 9;
    processor->GetMultisampleParams(samples, pattern);
    EXPECT_EQ(1u, samples);
    EXPECT_EQ(0u, pattern);

    CSurface2DState* depth = View(2);
    // The pointer is stored directly in the context, so the test keeps the duty of releasing the
    // view at the end.
    c.Api.DepthBufferState = depth;
    processor->GetMultisampleParams(samples, pattern);
    EXPECT_EQ(2u, samples);
    EXPECT_EQ(1u, pattern);

    // A pixel shader writing render target 1 at usage index 2: the colour buffer at slot 2 decides.
    CPixelShader* shader = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CPixelShader::Create(SHADER_VERSION_1, shader));
    shader->DeclareOutput(1, SHADER_USAGE_COLOR, 2, SHADER_MASK_XYZW);
    ASSERT_EQ(RETVAL_SUCCESS, shadertest::AssembleInto(*shader, "MOV o1, l(1.0)\nEND"));
    ASSERT_EQ(RETVAL_SUCCESS, shader->PreCompile());
    ASSERT_EQ(RETVAL_SUCCESS, shader->PostCompile());
    // Precondition for the next step: if target 1 were not active, the colour buffers would not be
    // considered and the depth buffer would still decide.
    ASSERT_TRUE(shader->GetRenderTargetActive(1));
    CSurface2DState* colour = View(4);
    c.Api.PixelShader = shader;
    // The sample counts tell the possible mistakes apart: taking slot 0 would give 8, and looking
    // up slot 1 by the target number finds no view set here and would fall back to the depth
    // buffer's 2. Only the usage index leads to 4.
    c.Api.ColorBufferStates[0] = View(8); // not the shader's slot
    c.Api.ColorBufferStates[2] = colour;
    processor->GetMultisampleParams(samples, pattern);
    EXPECT_EQ(4u, samples);

    // A buffer view at the slot does not count: the depth buffer decides again.
    static_cast<CSurfaceState*>(colour)->m_SurfaceType = static_cast<SURFACE_TYPE>(9);
    processor->GetMultisampleParams(samples, pattern);
    EXPECT_EQ(2u, samples);
    // Set to 2 before the loop below releases this view, so it is not released while still marked
    // as a buffer.
    static_cast<CSurfaceState*>(colour)->m_SurfaceType = static_cast<SURFACE_TYPE>(2);

    // Releases both colour views made above and skips the empty slots. The local colour pointer
    // must not be used after this.
    for (HANDLE_TYPE& h : c.Api.ColorBufferStates)
    {
        if (h != nullptr)
        {
            static_cast<CSurfaceState*>(h)->Release();
            // Cleared so that the context keeps no handle to a released view when the fixture is
            // torn down.
            h = nullptr;
        }
    }
    // The shader and depth handles are also taken out of the context before the objects behind
    // them go away.
    c.Api.PixelShader = nullptr;
    c.Api.DepthBufferState = nullptr;
    depth->Release();
    CPixelShader::Delete(shader);
}

} // namespace
} // namespace stateTest
