// The command decoder over the generation 4 family's 3D state commands: every direct-state image of the
// hardware template context of render cores 3 and 7 decodes as one command of its name and length; the
// buffer lists take their length from the header; fields of the fence, the buffer lists and the depth
// buffer; a length field that disagrees with the command is reported, not skipped over.
#include "GHAL3D/hdl/G4StateContext.h"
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

std::vector<SImageCase> DirectImages(const G4HDL::S3DStateContext& c, bool gen575)
{
    std::vector<SImageCase> cases = {
        Case("Flush", c.Flush),
        Case("PipelineSelect", c.PipelineSelect),
        Case("CSURBState", c.UrbState),
        Case("StateBaseAddress", c.StateBaseAddress),
        Case("SystemInstructionPointer", c.SystemInstructionPointer),
        Case("LoadRegisterImmediate", c.LoadRegisterImmediate[0]),
        Case("ChromaKey", c.ChromaKey[3]),
        Case("ConstantColor", c.ConstantColor),
        Case("DepthBuffer", c.DepthBuffer),
        Case("DrawingRectangle", c.DrawingRectangle),
        Case("GlobalDepthOffsetClamp", c.GlobalDepthOffsetClamp),
        Case("LineStipple", c.LineStipple),
        Case("PolygonStippleOffset", c.PolygonStippleOffset),
        Case("PolygonStipplePattern", c.PolygonStipplePattern),
        Case("SamplerPaletteLoad", c.SamplerPaletteLoad),
        Case("IndexBuffer", c.IndexBuffer),
        Case("VertexBuffers", c.VertexBuffers),
        Case("VertexElements", c.VertexElements),
        Case("VertexFetchStatistics", c.VertexFetchStatistics),
        Case("BindingTablePointers", c.BindingTablePointers),
        Case("PipelinedStatePointers", c.PipelinedStatePointers),
        Case("URBFence", c.UrbFence),
        Case("ConstantBuffer", c.ConstantBuffer),
        Case("3DPrimitive", c.Primitive),
    };
    if (gen575)
    {
        cases.push_back(Case("AALineParameters", c.AntiAliasedLineParameters));
        cases.push_back(Case("StreamVertexBufferIndex", c.PerIndex[0]));
        cases.push_back(Case("SeparateStencilBuffer", c.StencilBuffer));
        cases.push_back(Case("HierDepthBuffer", c.HierDepthBuffer));
        cases.push_back(Case("ClearParameters", c.ClearParameters));
        cases.push_back(Case("MonoFilterSize", c.MonofilterSize));
    }
    return cases;
}

TEST(CommandDecoderGen4, EveryDirectImageOfTheTemplateDecodesWhole)
{
    halTest::CTestClient client;
    auto context = std::make_unique<G4HDL::S3DStateContext>();
    for (uint32_t core : {3u, 7u})
    {
        SCOPED_TRACE(core);
        G4HDL::InitializeContext(&client, GHAL3D::PLATFORM_STR{0, 0, 0, core}, 1, context.get());
        for (const SImageCase& c : DirectImages(*context, core == 7))
        {
            SCOPED_TRACE(c.name);
            const std::vector<SCommand> commands = Decode(c.image, 4 * c.dwords, EGeneration::Gen4);
            ASSERT_EQ(commands.size(), 1u);
            EXPECT_EQ(commands[0].name, c.name);
            EXPECT_EQ(commands[0].dwords, c.dwords);
        }
    }
}

TEST(CommandDecoderGen4, BufferListsAndTheirRecords)
{
    // One vertex buffer (length byte 3), then two vertex elements (length byte 3).
    const uint32_t words[] = {0x78080003, (3u << 27) | (1u << 12) | 16, 0, 7, 0,
                              0x78090003, (3u << 27) | (1u << 26) | (0x5Au << 16) | 12, 0, (1u << 27), 0};
    const std::vector<SCommand> commands = Decode(words, sizeof(words), EGeneration::Gen4);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].name, "VertexBuffers");
    EXPECT_EQ(commands[0].dwords, 5u);
    EXPECT_EQ(commands[0].Get("count"), 1u);
    EXPECT_EQ(commands[0].Get("vb0.index"), 3u);
    EXPECT_EQ(commands[0].Get("vb0.pitch"), 16u);
    EXPECT_EQ(commands[0].Get("vb0.cacheInvalidate"), 1u);
    EXPECT_EQ(commands[1].name, "VertexElements");
    EXPECT_EQ(commands[1].Get("count"), 2u);
    EXPECT_EQ(commands[1].Get("ve0.buffer"), 3u);
    EXPECT_EQ(commands[1].Get("ve0.valid"), 1u);
    EXPECT_EQ(commands[1].Get("ve0.format"), 0x5Au);
    EXPECT_EQ(commands[1].Get("ve0.offset"), 12u);
    EXPECT_EQ(commands[1].Get("ve1.buffer"), 1u);
    EXPECT_EQ(commands[1].Get("ve1.valid"), 0u);
}

TEST(CommandDecoderGen4, FenceAndDepthBufferFields)
{
    const uint32_t words[] = {0x60003F01, (30u << 20) | (20u << 10) | 10u, (60u << 20) | (40u << 10) | 40u,
                              0x79050004, 1u << 25, 0, (99u << 19) | (199u << 6), 0, 0xE0001FF8};
    const std::vector<SCommand> commands = Decode(words, sizeof(words), EGeneration::Gen4);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].name, "URBFence");
    EXPECT_EQ(commands[0].Get("reallocate"), 0x3Fu);
    EXPECT_EQ(commands[0].Get("vs"), 10u);
    EXPECT_EQ(commands[0].Get("gs"), 20u);
    EXPECT_EQ(commands[0].Get("clip"), 30u);
    EXPECT_EQ(commands[0].Get("sf"), 40u);
    EXPECT_EQ(commands[0].Get("vfe"), 40u);
    EXPECT_EQ(commands[0].Get("cs"), 60u);
    EXPECT_EQ(commands[1].name, "DepthBuffer");
    EXPECT_EQ(commands[1].Get("offsetDisable"), 1u);
    EXPECT_EQ(commands[1].Get("width"), 199u);
    EXPECT_EQ(commands[1].Get("height"), 99u);
    EXPECT_EQ(commands[1].Get("offsetX"), 0xE000u);
    EXPECT_EQ(commands[1].Get("offsetY"), 0x1FF8u);
}

// A state command whose length field is not its length, or a buffer list of partial records, is one
// "Malformed" dword; decoding goes on after it.
TEST(CommandDecoderGen4, LengthThatDisagreesIsReported)
{
    const uint32_t words[] = {0x79050003, 0x78080004, 0x69040001, 0x680B0001};
    const std::vector<SCommand> commands = Decode(words, sizeof(words), EGeneration::Gen4);
    EXPECT_EQ(cmdDecode::Names(commands),
              (std::vector<std::string>{"Malformed", "Malformed", "PipelineSelect", "VertexFetchStatistics"}));
    EXPECT_EQ(commands[0].Get("raw"), 0x79050003u);
    EXPECT_EQ(commands[2].Get("pipeline"), 1u);

    // A generation 4 depth buffer (6 dwords) is a depth buffer of the wrong length to the generation 6 table.
    const uint32_t depth[] = {0x79050004, 0, 0, 0, 0, 0};
    EXPECT_EQ(Decode(depth, sizeof(depth), EGeneration::Gen6)[0].name, "Malformed");
}

} // namespace
