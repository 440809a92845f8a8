// The generation 4 family's API setters as one table of (setter, value) -> stored fields and dirty bits,
// run on render cores 3, 4, 6 and 7; then the repeats that must mark nothing and the few that always mark.
#include "tests/state/support/TestGen4StateProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace stateTest
{
namespace
{

using P = CTestGen4StateProcessor;
using Ctx = SGen4StateProcessorContext;

// Reads a packed word as a float by copying its bytes, because reinterpreting the pointer would
// break the aliasing rules.
float Float(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// The dirty words a setter may change, cleared before it runs.
struct SDirt
{
    // In order: the API word, the family word, the pipeline-binding word, the indirect-state word
    // and the first of the direct-state words. The rows give their expected bits in the same
    // order.
    uint64_t D, G, B, I, S;
};

// Clears all direct words, although Dirt reads only the first. It leaves Api.VertexBufferDirtyMask
// alone, so bits of that mask can remain from before.
void Clear(Ctx* c)
{
    c->Api.DirtyFlags = 0;
    c->Sw.Gen4DirtyFlags = 0;
    c->Sw.BindPipelineDirtyFlags = 0;
    c->Hw.IndirectStateDirtyFlags = 0;
    for (uint64_t& w : c->Hw.DirectStateDirtyFlags)
    {
        w = 0;
    }
}

SDirt Dirt(const Ctx* c)
{
    return SDirt{c->Api.DirtyFlags, c->Sw.Gen4DirtyFlags, c->Sw.BindPipelineDirtyFlags,
                 c->Hw.IndirectStateDirtyFlags, c->Hw.DirectStateDirtyFlags[0]};
}

// The constant is 64 bits wide because the rows use bits as high as 62, which a shift of a plain
// int could not reach. The bit must be below 64.
uint64_t B(uint32_t bit)
{
    return 1ull << bit;
}

// The setter runs twice on a fresh context and the check once, after the first run. The dirt is
// compared exactly, so a stray bit fails the row just as a missing one does. Workarounds are given
// as pairs of numbers and default to none.
struct Row
{
    std::string name;
    std::function<void(P*)> set;
    std::function<void(const Ctx*)> check;
    SDirt dirt;
    std::vector<std::pair<uint32_t, uint32_t>> workarounds = {};
};

// Calls that must be refused have an empty dirt entry and often sit next to an accepted one, so
// the pair shows where a limit lies.
std::vector<Row> Rows()
{
    return {
        {"SetViewport(0, 640x480 flipped, depth 0..1)",
         [](P* p) {
             p->SetViewport(0, SViewport{0, 0, 640, 480, 1, 0.0f, 1.0f});
         },
         [](const Ctx* c)
         {
             // The first three words are scales and the next three are offsets: half of 640 is
             // 320, half of 480 is 240 with the scale negated by the flip, and half of the depth
             // range 0..1 is 0.5.
             const uint32_t* e = c->Hw.StripsFansViewport[0];
             EXPECT_EQ((std::vector<float>{320.0f, -240.0f, 0.5f, 320.0f, 240.0f, 0.5f}),
                       (std::vector<float>{Float(e[0]), Float(e[1]), Float(e[2]), Float(e[3]), Float(e[4]),
                                           Float(e[5])}));
             EXPECT_EQ(640u, c->Sw.Viewports[0].Width);
             EXPECT_EQ(1, c->Sw.Viewports[0].Flip);
         },
         {0, 0, 0, B(32), 0}},
        {"SetViewport(16, ...) is beyond the viewports",
         [](P* p) {
             // Valid indices end at 15, so 16 is the first one refused.
             p->SetViewport(16, SViewport{0, 0, 640, 480, 0, 0.0f, 1.0f});
         },
         [](const Ctx*) {},
         {0, 0, 0, 0, 0}},
        {"SetDepthRange(3, 0.25..0.75)",
         [](P* p) {
             p->SetDepthRange(3, SRange<float>{0.25f, 0.75f});
         },
         [](const Ctx* c)
         {
             // The depth range is kept as given, near before far, with no scale or offset worked
             // out.
             EXPECT_EQ(0.25f, c->Hw.ColorCalculatorViewport[3][0]);
             EXPECT_EQ(0.75f, c->Hw.ColorCalculatorViewport[3][1]);
         },
         {0, 0, 0, B(51), 0}},
        {"SetLineStippleRepeatCount(3)",
         [](P* p) { p->SetLineStippleRepeatCount(3); },
         [](const Ctx* c) { EXPECT_EQ(3u | (2730u << 16), c->Hw.LineStipple.Dw[2]); },
         {0, 0, 0, 0, B(8)}},
        {"SetLineStippleRepeatCount(0) and (257) are ignored",
         [](P* p)
         {
             // Both refused calls share one row: if either took effect, Dw[2] or the direct word
             // would no longer be zero.
             p->SetLineStippleRepeatCount(0);
             p->SetLineStippleRepeatCount(257);
         },
         [](const Ctx* c) { EXPECT_EQ(0u, c->Hw.LineStipple.Dw[2]); },
         {0, 0, 0, 0, 0}},
        {"SetDefaultPointWidth(1.0) packs 8 (the kept width is 1.0 already)",
         [](P* p) { p->SetDefaultPointWidth(1.0f); },
         [](const Ctx* c) { EXPECT_EQ(8u, GetField(c->Hw.StripsFansUnit.Dw[7], 0, 10)); },
         {0, 0, 0, B(3), 0}},
        {"SetDefaultPointWidth(2.5)",
         [](P* p) { p->SetDefaultPointWidth(2.5f); },
         [](const Ctx* c)
         {
             // The width is packed in eighths of a pixel: 2.5 * 8 is 20. The family bit appears
             // here but not in the row for 1.0, because only here does the kept width change.
             EXPECT_EQ(20u, GetField(c->Hw.StripsFansUnit.Dw[7], 0, 10));
             EXPECT_EQ(2.5f, c->Sw.DefaultPointWidth);
         },
         {0, B(4), 0, B(3), 0}},
        {"SetLineWidth(1.5)",
         [](P* p) { p->SetLineWidth(1.5f); },
         [](const Ctx* c)
         {
             // The width is packed in halves, 1.5 * 2 being 3, and the kept copy is that number
             // and not the float. The four-bit field ends at 15, or 7.5, so the 8.0 of the next
             // row would not fit.
             EXPECT_EQ(3u, GetField(c->Hw.StripsFansUnit.Dw[6], 24, 27));
             EXPECT_EQ(3u, c->Sw.LineWidth);
         },
         {0, B(60), 0, B(3), 0}},
        {"SetLineWidth(8.0) is above the maximum",
         [](P* p) { p->SetLineWidth(8.0f); },
         [](const Ctx* c) { EXPECT_EQ(0u, c->Hw.StripsFansUnit.Dw[6]); },
         {0, 0, 0, 0, 0}},
        // GL's provoking vertex: the last of a line (1), of a triangle of a strip or list (2), of a fan's
        // triangle (2, vertex 0 being the fan's centre); with the first-vertex convention 0, 0 and 1.
        {"SetProvokingVertexMode(0), the last vertex",
         [](P* p) { p->SetProvokingVertexMode(static_cast<RENDERSTATE_PROVOKING_VERTEX>(0)); },
         [](const Ctx* c)
         {
             // Bits 29 and 30 select the vertex for strips and lists of triangles, bits 27 and 28
             // for lines, and bits 25 and 26 for fans.
             EXPECT_EQ(2u, GetField(c->Hw.StripsFansUnit.Dw[7], 29, 30));
             EXPECT_EQ(1u, GetField(c->Hw.StripsFansUnit.Dw[7], 27, 28));
             EXPECT_EQ(2u, GetField(c->Hw.StripsFansUnit.Dw[7], 25, 26));
         },
         // The convention changed from the cleared selects' (0, the first vertex): the clipper
         // kernel, which follows it, is keyed again.
         {0, B(G4_PROVOKING_VERTEX), 0, B(3), 0}},
        {"SetProvokingVertexMode(1), the first vertex",
         [](P* p) { p->SetProvokingVertexMode(static_cast<RENDERSTATE_PROVOKING_VERTEX>(1)); },
         [](const Ctx* c)
         {
             // Of the three selects only the fan's differs from the cleared unit, going from 0 to
             // 1. That is enough to mark the unit, but the convention itself counts as unchanged,
             // so no family bit is set.
             EXPECT_EQ(0u, GetField(c->Hw.StripsFansUnit.Dw[7], 29, 30));
             EXPECT_EQ(0u, GetField(c->Hw.StripsFansUnit.Dw[7], 27, 28));
             EXPECT_EQ(1u, GetField(c->Hw.StripsFansUnit.Dw[7], 25, 26));
         },
         {0, 0, 0, B(3), 0}},
        {"SetChromaKeyValue(0, low with alpha 1.5, high red)",
         [](P* p) {
             p->SetChromaKeyValue(0, SColor{0.5f, 0.5f, 0.5f, 1.5f}, SColor{1.0f, 0.0f, 0.0f, 1.0f});
         },
         [](const Ctx* c)
         {
             // The two colours are judged separately. The low one has an alpha outside 0..1 and is
             // not stored, while the high one still is, packed with alpha in the top byte and then
             // red, green and blue.
             EXPECT_EQ(0u, c->Hw.ChromaKey[0].Dw[2]);
             EXPECT_EQ(0xFFFF0000u, c->Hw.ChromaKey[0].Dw[3]);
         },
         {0, 0, 0, 0, B(0)}},
        {"SetChromaKeyValue(4, ...) is beyond the keys",
         [](P* p) {
             // There are four keys, numbered 0 to 3.
             p->SetChromaKeyValue(4, SColor{1, 1, 1, 1}, SColor{1, 1, 1, 1});
         },
         [](const Ctx*) {},
         {0, 0, 0, 0, 0}},
        {"SetAlphaTestEnable(true) with workaround 20.1",
         [](P* p) { p->SetAlphaTestEnable(true); },
         [](const Ctx* c)
         {
             // With the workaround active the call has no effect at all: neither the kept value
             // nor the packed bit changes. The next row makes the same call without it, so the
             // difference between the two comes from the workaround alone.
             EXPECT_EQ(0, c->Sw.AlphaTestEnable);
             EXPECT_EQ(0u, GetField(c->Hw.ColorCalculatorUnit.Dw[3], 11, 11));
         },
         {0, 0, 0, 0, 0},
         {{20, 1}}},
        {"SetAlphaTestEnable(true)",
         [](P* p) { p->SetAlphaTestEnable(true); },
         [](const Ctx* c)
         {
             EXPECT_EQ(1, c->Sw.AlphaTestEnable);
             EXPECT_EQ(1u, GetField(c->Hw.ColorCalculatorUnit.Dw[3], 11, 11));
         },
         {0, B(56), 0, B(5), 0}},
        {"SetStencilTestEnable(true) with workaround 40.5 ties the depth buffer",
         [](P* p) { p->SetStencilTestEnable(true); },
         [](const Ctx* c) { EXPECT_EQ(1u, GetField(c->Hw.ColorCalculatorUnit.Dw[0], 31, 31)); },
         {0, B(52), B(3), B(5), 0},
         {{40, 5}}},
        {"SetDepthTestEnable(true) packs nothing",
         [](P* p) { p->SetDepthTestEnable(true); },
         [](const Ctx* c) { EXPECT_EQ(1, c->Sw.DepthTestEnable); },
         {0, B(54), 0, 0, 0}},
        {"SetDepthTestFunction(3) marks the colour calculator without touching it",
         [](P* p) { p->SetDepthTestFunction(3); },
         [](const Ctx* c)
         {
             // The kept value and the dirty bits are all this setter leaves behind, so a reader of
             // the packed unit cannot see the new function yet.
             EXPECT_EQ(3u, c->Sw.DepthTestFunction);
             EXPECT_EQ(0u, c->Hw.ColorCalculatorUnit.Dw[2]);
         },
         {0, B(28), 0, B(5), 0}},
        {"SetRenderTargetComponentWriteEnables(0, a, b, c, d) stores b, c, d, a",
         [](P* p) { p->SetRenderTargetComponentWriteEnables(0, true, false, true, false); },
         [](const Ctx* c)
         {
             // With a, b, c, d given as 1, 0, 1, 0 the stored order b, c, d, a reads 0, 1, 0, 1.
             // An unrotated copy would read 1, 0, 1, 0 and fail.
             EXPECT_EQ((std::vector<uint8_t>{0, 1, 0, 1}),
                       std::vector<uint8_t>(c->Sw.RenderTargetWriteEnables[0],
                                            c->Sw.RenderTargetWriteEnables[0] + 4));
         },
         {0, B(43), 0, 0, 0}},
        {"SetStencilReferenceValue(256) changes nothing",
         [](P* p) { p->SetStencilReferenceValue(256); },
         [](const Ctx* c) { EXPECT_EQ(0u, c->Hw.ColorCalculatorUnit.Dw[1]); },
         {0, 0, 0, 0, 0}},
        {"SetStencilReferenceValue(255)",
         [](P* p) { p->SetStencilReferenceValue(255); },
         [](const Ctx* c) { EXPECT_EQ(0xFF000000u, c->Hw.ColorCalculatorUnit.Dw[1]); },
         {0, 0, 0, B(5), 0}},
        {"SetLineStipplePattern(0x10000) changes nothing",
         [](P* p) { p->SetLineStipplePattern(0x10000); },
         [](const Ctx* c) { EXPECT_EQ(0u, c->Hw.LineStipple.Dw[1]); },
         {0, 0, 0, 0, 0}},
        {"SetLineStipplePattern(0xF0F0)",
         [](P* p) { p->SetLineStipplePattern(0xF0F0); },
         [](const Ctx* c) { EXPECT_EQ(0xF0F0u, c->Hw.LineStipple.Dw[1]); },
         {0, 0, 0, 0, B(8)}},
        {"SetCullMode(2)",
         [](P* p) { p->SetCullMode(2); },
         [](const Ctx* c)
         {
             // The mode is held twice, as an API value and as a packed field, and each copy has a
             // dirty bit of its own: bit 36 of the API word and bit 3 of the indirect word.
             EXPECT_EQ(2u, c->Api.CullMode);
             EXPECT_EQ(2u, GetField(c->Hw.StripsFansUnit.Dw[6], 29, 30));
         },
         {B(36), 0, 0, B(3), 0}},
        {"SetFrontWindingMode(1)",
         [](P* p) { p->SetFrontWindingMode(1); },
         [](const Ctx* c) { EXPECT_EQ(1u, GetField(c->Hw.StripsFansUnit.Dw[5], 0, 0)); },
         {0, 0, 0, B(3), 0}},
        {"SetColorBlendSourceFactor(3) through the factor table",
         [](P* p) { p->SetColorBlendSourceFactor(3); },
         [](const Ctx* c)
         {
             // The packed field receives the table's result, 18, while the kept copy stays the
             // API's 3.
             EXPECT_EQ(18u, GetField(c->Hw.ColorCalculatorUnit.Dw[6], 24, 28));
             EXPECT_EQ(3u, c->Sw.ColorBlendSourceFactor);
         },
         {0, B(20), 0, B(5), 0}},
        {"SetColorBlendFunction(5) is beyond the table",
         [](P* p) { p->SetColorBlendFunction(5); },
         [](const Ctx*) {},
         {0, 0, 0, 0, 0}},
        {"SetVertexPositionSpace(0)",
         [](P* p) { p->SetVertexPositionSpace(0); },
         [](const Ctx* c)
         {
             // A unit is marked only if its own packed bit changes. Here the setup unit's bit goes
             // from 0 to 1 and the clipper's stays 0, so only bit 3 appears; with position space 3
             // it is the clipper's that changes, and only bit 2 appears.
             EXPECT_EQ(0u, c->Sw.VertexPositionSpace);
             EXPECT_EQ(1u, GetField(c->Hw.StripsFansUnit.Dw[5], 1, 1));
             EXPECT_EQ(0u, GetField(c->Hw.ClipperUnit.Dw[5], 29, 29));
         },
         {0, B(51), 0, B(3), 0}},
        {"SetVertexPositionSpace(3)",
         [](P* p) { p->SetVertexPositionSpace(3); },
         [](const Ctx* c) { EXPECT_EQ(1u, GetField(c->Hw.ClipperUnit.Dw[5], 29, 29)); },
         {0, B(51), 0, B(2), 0}},
        {"SetEarlyDepthTestEnable(true)",
         [](P* p) { p->SetEarlyDepthTestEnable(true); },
         [](const Ctx* c) { EXPECT_EQ(1u, GetField(c->Hw.WindowerUnit.Dw[5], 18, 18)); },
         {0, B(57), 0, B(4), 0}},
        {"SetLineEndCapAntialiasingRegionWidth(2) writes the windower and the setup unit",
         [](P* p) { p->SetLineEndCapAntialiasingRegionWidth(2); },
         [](const Ctx* c)
         {
             // One value lives in two units, so both must be packed and marked together, or they
             // would disagree about the region's width.
             EXPECT_EQ(2u, GetField(c->Hw.WindowerUnit.Dw[5], 16, 17));
             EXPECT_EQ(2u, GetField(c->Hw.StripsFansUnit.Dw[6], 22, 23));
         },
         {0, 0, 0, B(3) | B(4), 0}},
        {"SetDitherOffset(3, 4) is beyond the maximum",
         [](P* p) { p->SetDitherOffset(3, 4); },
         [](const Ctx* c) { EXPECT_EQ(0u, c->Hw.ColorCalculatorUnit.Dw[6]); },
         {0, 0, 0, 0, 0}},
        {"SetScissorRectangle(1, up to 8192)",
         [](P* p) {
             // The rectangle's fields run left, right, top, bottom. An edge of 8192 is still
             // accepted, and the next row shows that 8193 is not.
             p->SetScissorRectangle(1, {0, 8192, 0, 8192});
         },
         [](const Ctx* c) { EXPECT_EQ(8192u, c->Sw.ScissorRectangles[1].Right); },
         {0, B(32), 0, 0, 0}},
        {"SetScissorRectangle(1, 8193 wide) is ignored",
         [](P* p) {
             p->SetScissorRectangle(1, {0, 8193, 0, 1});
         },
         [](const Ctx*) {},
         {0, 0, 0, 0, 0}},
        {"SetClipGuardBand(-100..100 by -50..50)",
         [](P* p) {
             p->SetClipGuardBand(SRectangle<float>{-100.0f, 100.0f, -50.0f, 50.0f});
         },
         [](const Ctx* c) { EXPECT_EQ(-100.0f, c->Sw.GuardBands[0].X); },
         {0, B(49), 0, 0, 0}},
        {"SetClipGuardBand with an empty extent is ignored",
         [](P* p) {
             // The right edge, 8, lies before the left edge, 10, so the width is negative and the
             // call is dropped even though the height is valid.
             p->SetClipGuardBand(SRectangle<float>{10.0f, 8.0f, 0.0f, 10.0f});
         },
         [](const Ctx*) {},
         {0, 0, 0, 0, 0}},
        {"SetVertexElementBinding(31, 33)",
         [](P* p) { p->SetVertexElementBinding(31, 33); },
         [](const Ctx* c) { EXPECT_EQ(33u, c->Api.VertexElementBinding[31]); },
         {B(55), 0, 0, 0, 0}},
        {"SetVertexElementBinding(31, 34) is ignored",
         [](P* p) { p->SetVertexElementBinding(31, 34); },
         [](const Ctx*) {},
         {0, 0, 0, 0, 0}},
        {"SetVertexBufferAccessMode(16, instance data)",
         [](P* p) { p->SetVertexBufferAccessMode(16, 1); },
         [](const Ctx* c)
         {
             // One header word is followed by four words for each buffer, so the first word of
             // buffer 16 is at index 1 + 4 * 16 = 65.
             EXPECT_EQ(1u, GetField(c->Hw.VertexBuffers.Dw[1 + 4 * 16], 26, 26));
             // Only this buffer's bit is looked at, because Clear does not reset the mask and
             // other buffers may have bits set in it.
             EXPECT_EQ(B(16), c->Api.VertexBufferDirtyMask & B(16));
         },
         {0, 0, 0, 0, B(13 + 16)}},
        {"SetVertexBufferInstanceDataStepRate(17, 2) is beyond the buffers",
         [](P* p) { p->SetVertexBufferInstanceDataStepRate(17, 2); },
         [](const Ctx*) {},
         {0, 0, 0, 0, 0}},
        {"SetDrawingRectangleOrigin(-8192, 8191)",
         [](P* p) { p->SetDrawingRectangleOrigin(-8192, 8191); },
         [](const Ctx* c) { EXPECT_EQ((8191u << 16) | 0xE000u, c->Hw.DrawingRectangle.Dw[3]); },
         {0, 0, 0, 0, B(6)}},
        {"SetDrawingRectangleOrigin(8192, 0) is ignored",
         [](P* p) { p->SetDrawingRectangleOrigin(8192, 0); },
         [](const Ctx*) {},
         {0, 0, 0, 0, 0}},
        {"SetGlobalDepthOffsetClamp(0.5)",
         [](P* p) { p->SetGlobalDepthOffsetClamp(0.5f); },
         [](const Ctx* c) { EXPECT_EQ(0.5f, Float(c->Hw.GlobalDepthOffsetClamp.Dw[1])); },
         {0, B(62), 0, 0, B(7)}},
        {"SetMonochromeFilterDimensions(7, 8) is beyond the range",
         [](P* p) { p->SetMonochromeFilterDimensions(7, 8); },
         [](const Ctx*) {},
         {0, 0, 0, 0, 0}},
    };
}

// Each row gets a new factory and context on each core, so no row depends on values stored by
// another and the order of the rows does not matter.
TEST(Gen4ApiSetters, TableOnEveryRenderCore)
{
    for (uint32_t core : {3u, 4u, 6u, 7u})
    {
        for (const Row& r : Rows())
        {
            SCOPED_TRACE(std::to_string(core) + ": " + r.name);
            CGen4ContextFactory factory;
            for (const auto& w : r.workarounds)
            {
                // Set before the context is made, so the workarounds are already in place while
                // the processor is being built.
                factory.client.SetWorkaround(w.first, w.second);
            }
            CContext* context = factory.Make(core);
            ASSERT_NE(context, nullptr);
            P* p = CGen4ContextFactory::ProcessorOf(context);
            Ctx* c = p->GetGen4Context();
            // Dirt left over from making the context would hide what the setter marks, so it is
            // cleared just before the call.
            Clear(c);
            r.set(p);
            r.check(c);
            const SDirt d = Dirt(c);
            EXPECT_EQ(r.dirt.D, d.D);
            EXPECT_EQ(r.dirt.G, d.G);
            EXPECT_EQ(r.dirt.B, d.B);
            EXPECT_EQ(r.dirt.I, d.I);
            EXPECT_EQ(r.dirt.S, d.S);

            // The same call again marks nothing and changes nothing (the stipple pattern and the palette,
            // tested below, are the exceptions).
            const std::vector<uint8_t> before(reinterpret_cast<const uint8_t*>(c),
                                              reinterpret_cast<const uint8_t*>(c) + sizeof(*c));
            Clear(c);
            r.set(p);
            const SDirt again = Dirt(c);
            // The five words are joined with OR, so a single bit in any of them fails the check.
            EXPECT_EQ(0u, again.D | again.G | again.B | again.I | again.S);
            Ctx snapshot;
            std::memcpy(static_cast<void*>(&snapshot), before.data(), sizeof(snapshot));
            // The bytes were saved with the first call's dirty bits still set. Clearing them in
            // the copy leaves only real changes of value to be found by the comparison.
            Clear(&snapshot);
            EXPECT_EQ(0, std::memcmp(&snapshot, c, sizeof(snapshot)));
            CContext::Delete(context);
        }
    }
}

// Kept out of the table because the expected marks depend on the core: 7 marks bit 6 once and
// nothing for the repeat, while 3, 4 and 6 mark bits 6 and 34 both times.
TEST(Gen4ApiSetters, DrawingRectangleTwice)
{
    for (uint32_t core : {3u, 4u, 6u, 7u})
    {
        SCOPED_TRACE(core);
        CGen4ContextFactory factory;
        CContext* context = factory.Make(core);
        P* p = CGen4ContextFactory::ProcessorOf(context);
        Ctx* c = p->GetGen4Context();
        const SRectangle<unsigned> rectangle = {10, 630, 20, 460};
        const uint64_t both = B(6) | B(34);
        const uint64_t expected[2] = {core == 7 ? B(6) : both, core == 7 ? 0 : both};
        for (uint64_t marks : expected)
        {
            Clear(c);
            p->SetDrawingRectangle(rectangle);
            EXPECT_EQ(marks, c->Hw.DirectStateDirtyFlags[0]);
            // Each word holds y in the upper half and x in the lower: first top 20 and left 10,
            // then bottom 460 and right 630.
            EXPECT_EQ((20u << 16) | 10u, c->Hw.DrawingRectangle.Dw[1]);
            EXPECT_EQ((460u << 16) | 630u, c->Hw.DrawingRectangle.Dw[2]);
        }
        // Left beyond right: refused by the base form, taken by generation 5.75's.
        Clear(c);
        // The left edge, 700, is beyond the right edge, 600. The dirty word is enough to tell the
        // two forms apart: bit 6 on core 7 and nothing on the others.
        p->SetDrawingRectangle(SRectangle<unsigned>{700, 600, 0, 10});
        EXPECT_EQ(core == 7 ? B(6) : 0, c->Hw.DirectStateDirtyFlags[0]);
        CContext::Delete(context);
    }
}

TEST(Gen4ApiSetters, StipplePatternAndPaletteMarkEveryTime)
{
    CGen4ContextFactory factory;
    CContext* context = factory.Make(7);
    P* p = CGen4ContextFactory::ProcessorOf(context);
    Ctx* c = p->GetGen4Context();
    uint32_t pattern[32];
    uint32_t palette[16];
    for (uint32_t i = 0; i < 32; ++i)
    {
        // Each word is different, the last being 0x1F1F1F1F, so a word stored in the wrong place
        // would be noticed.
        pattern[i] = 0x01010101u * i;
    }
    for (uint32_t i = 0; i < 16; ++i)
    {
        palette[i] = 0xFF000000u | i;
    }
    // The second round passes exactly the same data and must set both bits again, unlike the
    // table's setters, which stay silent on a repeat.
    for (int round = 0; round < 2; ++round)
    {
        Clear(c);
        p->SetPolygonStipplePattern(pattern);
        p->SetPaletteColors(palette);
        EXPECT_EQ(B(10) | B(11), c->Hw.DirectStateDirtyFlags[0]);
    }
    EXPECT_EQ(0x7907001Fu, c->Hw.PolygonStipplePattern.Dw[0]);
    // Word 0 of the packet is not part of the data, so pattern word 31 is found at index 32 and
    // palette entry 15 at index 16.
    EXPECT_EQ(pattern[31], c->Hw.PolygonStipplePattern.Dw[32]);
    EXPECT_EQ(palette[15], c->Hw.SamplerPaletteLoad.Dw[16]);
    CContext::Delete(context);
}

// A context that is not current keeps its values; making it current marks the API and family words.
TEST(Gen4ApiSetters, SwitchingContextsMarksEverything)
{
    CGen4ContextFactory factory;
    CContext* context = factory.Make(7);
    P* p = CGen4ContextFactory::ProcessorOf(context);
    // Creating a context does not make it current; that takes the SetSWStateContext call below.
    HANDLE_TYPE other = p->CreateSWStateContext();
    ASSERT_TRUE(p->SetSWStateContext(other));
    Ctx* c = p->GetGen4Context();
    // The handle is the address of the context itself, which is what allows the casts in this
    // test.
    EXPECT_EQ(static_cast<Ctx*>(other), c);
    // Nothing is known about how the hardware state relates to the new context, so every family
    // bit is set, while the pipeline-binding word gets its own reset value.
    EXPECT_EQ(~0ull, c->Sw.Gen4DirtyFlags);
    EXPECT_EQ(kGen4BindPipelineResetFlags, c->Sw.BindPipelineDirtyFlags);
    p->SetFogDensity(0.25f);
    ASSERT_TRUE(p->SetSWStateContext(p->GetDefaultSWStateHandle()));
    // The density was set while the other context was current, so the default one still reads 0
    // and the other keeps 0.25 after the switch back.
    EXPECT_EQ(0.0f, p->GetGen4Context()->Sw.FogDensity);
    EXPECT_EQ(0.25f, static_cast<Ctx*>(other)->Sw.FogDensity);
    p->SetColorClearBpp(2);
    EXPECT_EQ(2u, p->GetGen4Context()->ColorClearBpp);
    CContext::Delete(context);
}

} // namespace
} // namespace stateTest
