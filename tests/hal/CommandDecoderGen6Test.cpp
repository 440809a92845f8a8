// The command decoder over the generation 6 3D state commands: every direct-state image of the render
// core 8 template context decodes as one command of its name and length; the fields of URB state, the
// pointer commands, the buffer lists and the push constants; a length field that disagrees is reported.
#include "GHAL3D/hdl/G6StateContext.h"
#include "tests/hal/support/CommandImageCase.h"
#include "tests/hal/support/TestClient.h"
#include "tools/CommandDecoder/CommandDecoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

using cmdDecode::Decode;
using cmdDecode::EGeneration;
using cmdDecode::SCommand;

using halTest::Case;
using halTest::SImageCase;

// Feeds command words to the decoder with the generation 6 table and checks the name, length and
// fields it reports. The first test takes its words from a freshly initialised template context,
// which ties the decoder to the images the context holds; the others build words by hand, so each
// expected field can be traced to its bits. A header's length field holds the total dwords minus
// two, and the decoder uses it to find the next command. Tests that index several decoded commands
// compare the list of names first, since a wrong length would shift what follows.
TEST(CommandDecoderGen6, EveryDirectImageOfTheTemplateDecodesWhole)
{
    halTest::CTestClient client;
    // The client has to report generation 6 before InitializeContext receives it, to agree with
    // the platform passed there.
    client.SetGeneration6(true);
    auto context = std::make_unique<G6HDL::S3DStateContext>();
    G6HDL::InitializeContext(&client, GHAL3D::PLATFORM_STR{1, 0, 0, GHAL3D::GFXCORE_GEN6}, 1, context.get());
    const G6HDL::S3DStateContext& c = *context;
    const SImageCase cases[] = {
        Case("PipelineSelect", c.PipelineSelect),
        Case("StateBaseAddress", c.StateBaseAddress),
        Case("SystemInstructionPointer", c.SystemInstructionPointer),
        Case("ClearParameters", c.ClearParameters),
        Case("3DPrimitive", c.Primitive),
        Case("AALineParameters", c.AntiAliasedLineParameters),
        Case("ChromaKey", c.ChromaKey[3]),
        Case("DepthBuffer", c.DepthBuffer),
        Case("DrawingRectangle", c.DrawingRectangle),
        Case("StreamVertexBufferIndex", c.StreamVertexBufferIndex[2]),
        Case("MultisampleState", c.MultisampleState),
        Case("LineStipple", c.LineStipple),
        Case("PolygonStippleOffset", c.PolygonStippleOffset),
        Case("PolygonStipplePattern", c.PolygonStipplePattern),
        Case("MonoFilterSize", c.MonofilterSize),
        Case("SampleMask", c.SampleMask),
        Case("SamplerPaletteLoad", c.SamplerPaletteLoad0),
        Case("SamplerPaletteLoad1", c.SamplerPaletteLoad1),
        Case("IndexBuffer", c.IndexBuffer),
        Case("VertexBuffers", c.VertexBuffers),
        Case("VertexElements", c.VertexElements),
        Case("VertexFetchStatistics", c.VertexFetchStatistics),
        Case("VertexShader", c.VertexShader),
        Case("VertexPushConstants", c.VertexShaderConstants),
        Case("GeometryShader", c.GeometryShader),
        Case("GeometryPushConstants", c.GeometryShaderConstants),
        Case("Clipper", c.Clipper),
        Case("StripsFans", c.StripsAndFans),
        Case("Windower", c.Windower),
        Case("PixelPushConstants", c.PixelShaderConstants),
        Case("ColorCalculatorStatePointers", c.ColorCalculatorStatePointers),
        Case("SamplerStatePointers", c.SamplerStatePointers),
        Case("ViewportStatePointers", c.ViewportStatePointers),
        Case("ScissorStatePointers", c.ScissorStatePointers),
        Case("BindingTablePointers", c.BindingTablePointers),
        Case("SeparateStencilBuffer", c.StencilBuffer),
        Case("HierDepthBuffer", c.HierDepthBuffer),
        Case("URBState", c.UrbState),
        Case("LoadRegisterImmediate", c.LoadRegisterImmediate[0]),
        Case("LoadRegisterImmediate", c.LoadRegisterImmediate[1]),
    };
    for (const SImageCase& k : cases)
    {
        SCOPED_TRACE(k.name);
        // The decoder gets exactly the bytes of one image. If it took the command to be shorter,
        // the rest would appear as a second command and fail the size check.
        const std::vector<SCommand> commands = Decode(k.image, 4 * k.dwords, EGeneration::Gen6);
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].name, k.name);
        EXPECT_EQ(commands[0].dwords, k.dwords);
    }
}

TEST(CommandDecoderGen6, UrbAndPointerFields)
{
    // The change flags sit in different places. The colour-calculator pointers carry theirs in bit
    // 0 of each pointer dword, while the sampler and viewport pointers carry them in the header:
    // bit 9 for the GS samplers, bit 10 for the clipper and bit 12 for the colour calculator.
    const uint32_t words[] = {
        0x78050001, (4u << 16) | 24, (32u << 8) | 2,          // URB: VS 24 entries of size 5, GS 32 of size 3
        0x780E0002, 0x1C1, 0x80, 0x41,                        // colour-calculator pointers
        0x78020002 | (1u << 9), 0x20, 0x40, 0x60,             // sampler pointers, GS changed
        0x780D0002 | (1u << 10) | (1u << 12), 0x20, 0, 0x40, // viewport pointers
        0x780F0000, 0x40,                                     // scissor pointer
    };
    const std::vector<SCommand> c = Decode(words, sizeof(words), EGeneration::Gen6);
    ASSERT_EQ(cmdDecode::Names(c), (std::vector<std::string>{"URBState", "ColorCalculatorStatePointers",
                                                             "SamplerStatePointers", "ViewportStatePointers",
                                                             "ScissorStatePointers"}));
    EXPECT_EQ(c[0].Get("vsCount"), 24u);
    // Sizes are reported as stored, one less than the real entry size: 4 stands for 5 here, and
    // the GS value 2 stands for 3.
    EXPECT_EQ(c[0].Get("vsSize"), 4u);
    EXPECT_EQ(c[0].Get("gsCount"), 32u);
    EXPECT_EQ(c[0].Get("gsSize"), 2u);
    // 0x1C1 splits into the offset 0x1C0 and the change flag in bit 0. The next dword, 0x80, has
    // that bit clear, so its offset is reported with no change.
    EXPECT_EQ(c[1].Get("blend"), 0x1C0u);
    EXPECT_EQ(c[1].Get("blendChange"), 1u);
    EXPECT_EQ(c[1].Get("depthStencil"), 0x80u);
    EXPECT_EQ(c[1].Get("depthStencilChange"), 0u);
    EXPECT_EQ(c[1].Get("colorCalculator"), 0x40u);
    // The three sampler dwords are in the order VS, GS, PS, so the GS offset is the middle one.
    // Offsets are reported whether or not their change flag is set.
    EXPECT_EQ(c[2].Get("gs"), 0x40u);
    EXPECT_EQ(c[2].Get("gsChange"), 1u);
    EXPECT_EQ(c[2].Get("vsChange"), 0u);
    EXPECT_EQ(c[2].Get("psChange"), 0u);
    EXPECT_EQ(c[3].Get("clipperChange"), 1u);
    EXPECT_EQ(c[3].Get("stripsFansChange"), 0u);
    EXPECT_EQ(c[3].Get("colorCalculatorChange"), 1u);
    EXPECT_EQ(c[3].Get("colorCalculator"), 0x40u);
    EXPECT_EQ(c[4].Get("offset"), 0x40u);
}

TEST(CommandDecoderGen6, BufferListsAndPushConstants)
{
    // Two vertex buffers (length byte 7), one vertex element (length byte 1), vertex push constants with
    // range 1 valid.
    const uint32_t words[] = {
        0x78080007, (3u << 26) | (1u << 20) | 16, 0, 99, 2, (7u << 26) | 32, 0, 5, 0,
        0x78090001, (33u << 26) | (1u << 25) | (0x0C0u << 16) | (1u << 15) | 12, (1u << 28) | (2u << 24) | (3u << 20) | (5u << 16),
        0x78150003 | (1u << 13), 0, 0x1003, 0, 0,
    };
    const std::vector<SCommand> c = Decode(words, sizeof(words), EGeneration::Gen6);
    ASSERT_EQ(cmdDecode::Names(c),
              (std::vector<std::string>{"VertexBuffers", "VertexElements", "VertexPushConstants"}));
    EXPECT_EQ(c[0].dwords, 9u);
    EXPECT_EQ(c[0].Get("count"), 2u);
    // The buffer index starts at bit 26 here, while the generation 4 records have it at bit 27.
    // The same word read with the other table would give another buffer.
    EXPECT_EQ(c[0].Get("vb0.index"), 3u);
    EXPECT_EQ(c[0].Get("vb0.instanceData"), 1u);
    EXPECT_EQ(c[0].Get("vb0.pitch"), 16u);
    EXPECT_EQ(c[0].Get("vb0.maxIndex"), 99u);
    EXPECT_EQ(c[0].Get("vb0.stepRate"), 2u);
    EXPECT_EQ(c[0].Get("vb1.index"), 7u);
    EXPECT_EQ(c[0].Get("vb1.pitch"), 32u);
    EXPECT_EQ(c[1].Get("count"), 1u);
    // Index 33 needs six bits, so it also catches a field cut to five, which would report 1.
    EXPECT_EQ(c[1].Get("ve0.buffer"), 33u);
    EXPECT_EQ(c[1].Get("ve0.valid"), 1u);
    EXPECT_EQ(c[1].Get("ve0.format"), 0x0C0u);
    EXPECT_EQ(c[1].Get("ve0.edgeFlag"), 1u);
    EXPECT_EQ(c[1].Get("ve0.offset"), 12u);
    EXPECT_EQ(c[1].Get("ve0.component0"), 1u);
    EXPECT_EQ(c[1].Get("ve0.component1"), 2u);
    EXPECT_EQ(c[1].Get("ve0.component2"), 3u);
    EXPECT_EQ(c[1].Get("ve0.component3"), 5u);
    // The valid flags are in the header from bit 12 up, one per range; bit 13 therefore marks
    // range 1 alone.
    EXPECT_EQ(c[2].Get("range0.valid"), 0u);
    EXPECT_EQ(c[2].Get("range1.valid"), 1u);
    // Address and length share a dword: 0x1003 is the address 0x1000 with 3 in the low bits.
    EXPECT_EQ(c[2].Get("range1.address"), 0x1000u);
    EXPECT_EQ(c[2].Get("range1.length"), 3u);
}

// A state command whose length field is not its length, or a buffer list of partial records, is one
// "Malformed" dword; decoding goes on after it.
TEST(CommandDecoderGen6, LengthThatDisagreesIsReported)
{
    // The first header claims 6 dwords where a generation 6 depth buffer has 7. The second claims
    // 6, leaving 5 after the header, which is no multiple of a four-dword record. The third claims
    // 4 for a URB command of 3. Each uses up one dword, so the next header is still found and the
    // two valid one-dword commands at the end decode normally.
    const uint32_t words[] = {0x79050004, 0x78080004, 0x78050002, 0x69040001, 0x680B0000};
    const std::vector<SCommand> c = Decode(words, sizeof(words), EGeneration::Gen6);
    EXPECT_EQ(cmdDecode::Names(c), (std::vector<std::string>{"Malformed", "Malformed", "Malformed", "PipelineSelect",
                                                             "VertexFetchStatistics"}));
    // The raw header is kept, so the bad length can be seen in the output.
    EXPECT_EQ(c[0].Get("raw"), 0x79050004u);

    // The generation 6 commands mean nothing to the generation 4 table.
    const uint32_t urb[] = {0x78050001, 0, 0};
    EXPECT_EQ(Decode(urb, sizeof(urb), EGeneration::Gen4)[0].name, "Unknown");
}

// The fields of the commands a directly written clear uses: windower, strips-fans, clipper, vertex shader,
// clear parameters and depth buffer, from words whose bits are set by hand.
// Windower dword 4: bit 30 depth-buffer clear, bit 28 depth-buffer resolve, bit 27 hierarchical-depth
// resolve.
TEST(CommandDecoderGen6, WindowerResolveBits)
{
    // Each case sets one of the three bits and expects the other two fields to stay 0. The last
    // also sets bit 29, next to the clear bit, which must not show up in any of them.
    const struct
    {
        uint32_t dword4;
        uint64_t clear, resolve, hier;
    } cases[] = {{1u << 28, 0, 1, 0}, {1u << 27, 0, 0, 1}, {(1u << 30) | (1u << 29), 1, 0, 0}};
    for (const auto& k : cases)
    {
        // Length byte 7 makes nine dwords, and the value under test goes at index 4 counting the
        // header as 0.
        const uint32_t words[] = {0x78140007, 0, 0, 0, k.dword4, 0, 0, 0, 0};
        const std::vector<SCommand> c = Decode(words, sizeof(words), EGeneration::Gen6);
        ASSERT_EQ(cmdDecode::Names(c), std::vector<std::string>{"Windower"});
        EXPECT_EQ(c[0].Get("depthBufferClear"), k.clear) << std::hex << k.dword4;
        EXPECT_EQ(c[0].Get("depthBufferResolve"), k.resolve) << std::hex << k.dword4;
        EXPECT_EQ(c[0].Get("hierDepthResolve"), k.hier) << std::hex << k.dword4;
    }
}

TEST(CommandDecoderGen6, ClearCommandFields)
{
    // One stream of six commands, each found through the length of the one before. The strips-fans
    // header has length 0x12, so it needs all 20 dwords, zeros included; dropping one would make
    // the decoder read the clipper header as part of it.
    const uint32_t words[] = {
        0x78140007, 0x10000100, 0x80040000, 0, 0x40020002, 0x9E080003, 0x00200201, 0, 0x10000180, // windower
        0x78130012, 0x00800810, 0, 0x20000000, 0x4C000808, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x78120002, 0, 0x26, 0x20,                              // clipper
        0x78100004, 0, 0, 0, 0, 0,                              // no vertex shader
        0x79108000, 0x800000,                                   // clear parameters
        0x79050005, 0x246C0000, 0, (31u << 19) + (63u << 6), 0, 0, 0, // depth buffer
    };
    const std::vector<SCommand> c = Decode(words, sizeof(words), EGeneration::Gen6);
    ASSERT_EQ(cmdDecode::Names(c), (std::vector<std::string>{"Windower", "StripsFans", "Clipper", "VertexShader",
                                                             "ClearParameters", "DepthBuffer"}));
    EXPECT_EQ(c[0].Get("kernel0"), 0x10000100u);
    EXPECT_EQ(c[0].Get("kernel2"), 0x10000180u);
    // 0x80040000 holds both values: bit 31 for single program flow and a 1 in the field starting
    // at bit 18 for the binding table entries.
    EXPECT_EQ(c[0].Get("singleProgramFlow"), 1u);
    EXPECT_EQ(c[0].Get("bindingTableEntries"), 1u);
    EXPECT_EQ(c[0].Get("depthBufferClear"), 1u);
    EXPECT_EQ(c[0].Get("depthBufferResolve"), 0u);
    EXPECT_EQ(c[0].Get("hierDepthResolve"), 0u);
    // Dword 4 is 0x40020002: bit 30 is the clear, the 2 at bit 16 is the start for kernel 0 and
    // the 2 in the low bits is the start for kernel 2.
    EXPECT_EQ(c[0].Get("dispatchStart0"), 2u);
    EXPECT_EQ(c[0].Get("dispatchStart2"), 2u);
    // The thread field is the top seven bits of 0x9E080003, and 0x9E080003 >> 25 is 79. It is
    // reported as stored, with nothing added.
    EXPECT_EQ(c[0].Get("maxThreads"), 79u);
    EXPECT_EQ(c[0].Get("threadDispatch"), 1u);
    EXPECT_EQ(c[0].Get("dispatch8"), 1u);
    EXPECT_EQ(c[0].Get("dispatch16"), 1u);
    EXPECT_EQ(c[0].Get("attributes"), 2u);
    EXPECT_EQ(c[0].Get("perSampleDispatch"), 1u);
    // From 0x00800810: 2 at bit 22 for the attributes, 1 at bit 11 for the read length and 1 at
    // bit 4 for the read offset.
    EXPECT_EQ(c[1].Get("attributes"), 2u);
    EXPECT_EQ(c[1].Get("readLength"), 1u);
    EXPECT_EQ(c[1].Get("readOffset"), 1u);
    EXPECT_EQ(c[2].Get("word2"), 0x26u);
    EXPECT_EQ(c[3].Get("kernel"), 0u);
    // Valid is bit 15 of the header 0x79108000, outside the length field, which is 0 for this
    // two-dword command.
    EXPECT_EQ(c[4].Get("valid"), 1u);
    EXPECT_EQ(c[4].Get("value"), 0x800000u);
    // 0x246C0000 has the surface type 1 at bit 29, hierarchical depth at bit 22, separate stencil
    // at bit 21 and format 3 at bit 18.
    EXPECT_EQ(c[5].Get("surfaceType"), 1u);
    EXPECT_EQ(c[5].Get("hierDepth"), 1u);
    EXPECT_EQ(c[5].Get("separateStencil"), 1u);
    EXPECT_EQ(c[5].Get("format"), 3u);
    // The command stores size minus one, and the generation 6 decoder adds it back: 63 is reported
    // as 64 and 31 as 32. The generation 4 depth buffer fields are reported as stored, so the two
    // cannot be compared directly.
    EXPECT_EQ(c[5].Get("width"), 64u);
    EXPECT_EQ(c[5].Get("height"), 32u);
}

} // namespace
