// Hardware state-context templates and their initialisers.
#include "GHAL3D/hdl/G4StateContext.h"
#include "GHAL3D/hdl/G6StateContext.h"
#include "GHAL3D/hdl/G6StateTemplates.h"
#include "tests/hal/support/TestClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using GHAL3D::PLATFORM_STR;

namespace
{

// Checks the dword images that InitializeContext writes into a state context for two hardware
// families, plus the constant templates behind the second. The inputs are a render core number, a
// driver model and the workaround bits set on a test client before the call. Cases that call
// InitializeContext repeatedly reuse one context, so a zero expected after a fuller run also
// proves that the old image was cleared. The expected words are literal, so any change to a
// template or to the choice of images shows up here.
PLATFORM_STR Platform(uint32_t core)
{
    return PLATFORM_STR{1, 0, 0, core};
}

} // namespace

// This case calls no InitializeContext, so the values have to come from the templates' own
// initialisers.
TEST(StateTemplates, HeadersAreOnBeforeAnyContextExists)
{
    EXPECT_EQ(0x61010008u, G6HDL::g_cInitGfxIndirectStateBaseAddress.Get(0));
    EXPECT_EQ(0x14800001u, G6HDL::g_cInitMILoadRegisterMem.Get(0));
    EXPECT_EQ(0x12000001u, G6HDL::g_cInitMIStoreRegisterMem.Get(0));
    EXPECT_EQ(0x79050005u, G6HDL::g_cInit3DStateDepthBuffer.Get(0));
    EXPECT_EQ(0xE4000000u, G6HDL::g_cInit3DStateDepthBuffer.Get(1));
    EXPECT_EQ(0x780A0001u, G6HDL::g_cInit3DStateIndexBuffer.Get(0));
    EXPECT_EQ(0x790E0001u, G6HDL::g_cInit3DStateStencilBuffer.Get(0));
    EXPECT_EQ(0x790F0001u, G6HDL::g_cInit3DStateHierDepthBuffer.Get(0));
    // The low byte holds the command's length in dwords less two: 0x83 is 131, so 133 dwords,
    // which is one header plus 33 entries of four dwords.
    EXPECT_EQ(0x78080083u, G6HDL::g_cInit3DStateVertexBuffersHeader.Get(0));
    EXPECT_EQ(1u << 13, G6HDL::g_cInit3DStateVertexBufferState.Get(0));
    EXPECT_EQ(0xE31C0000u, G6HDL::g_cInitSurfaceState.Get(0));
    // By the same length rule the header ending in 8 is a ten-dword command, so indices 1 to 9
    // cover all that follows it.
    for (uint32_t i = 1; i < 10; ++i)
    {
        EXPECT_EQ(1u, G6HDL::g_cInitGfxIndirectStateBaseAddress.Get(i));
    }
    EXPECT_EQ(0x4C000808u, G6HDL::g_cInit3DStateSF[4]);
    for (uint32_t i = 8; i < 16; ++i)
    {
        EXPECT_EQ(0u, G6HDL::g_cInit3DStateSF[i]);
    }
    // A template whose flag is clear writes 0 for its header.
    GHAL3D::SGatedTemplate<2, 1> gated = {{0x79000000, 5}, {0}};
    EXPECT_EQ(0u, gated.Get(0));
    // Only the header is gated. Later dwords come back as stored, so the 5 survives a clear flag.
    EXPECT_EQ(5u, gated.Get(1));
}

// The fullest combination runs first. The later calls then expect zeros in images that held
// nonzero words, which fails if InitializeContext merely skips an image without clearing it.
TEST(G4StateContext, ImagesPerRenderCoreAndDriverModel)
{
    auto context = std::make_unique<G4HDL::S3DStateContext>();
    halTest::CTestClient client;

    G4HDL::InitializeContext(&client, Platform(7), 1, context.get());
    EXPECT_EQ(0x02000004u, context->Flush.Dw[0]);
    EXPECT_EQ(0x69040000u, context->PipelineSelect.Dw[0]);
    EXPECT_EQ(0x2718u, context->LoadRegisterImmediate[0].Dw[1]);
    // Dword 1 names the register and dword 2 is the value loaded into it. The value is 0 only
    // while workaround 31/5 is clear; WorkaroundPatches sees it become 16.
    EXPECT_EQ(0u, context->LoadRegisterImmediate[0].Dw[2]);
    EXPECT_EQ(0xF0000000u, context->LoadRegisterImmediate[2].Dw[2]);
    // The entry's index sits in the top two bits: 3 << 30 is 0xC0000000.
    EXPECT_EQ(0xC0000000u, context->ChromaKey[3].Dw[1]);
    // The stream vertex buffer indices are 4-dword commands: their writers fill dwords 2 and 3.
    static_assert(sizeof(context->PerIndex[0]) == 16, "16 bytes per index command");
    for (uint32_t i = 0; i < 4; ++i)
    {
        // The index goes in from bit 29 up, so entry 3 carries 0x60000000 in dword 1. The header's
        // low byte 2 agrees with a length of four dwords.
        EXPECT_EQ((std::vector<uint32_t>{0x790B0002u, i << 29, 0, 0}),
                  std::vector<uint32_t>(context->PerIndex[i].Dw, context->PerIndex[i].Dw + 4));
    }
    EXPECT_EQ(0x61010006u, context->StateBaseAddress.Dw[0]);
    EXPECT_EQ(0x79050004u, context->DepthBuffer.Dw[0]);
    EXPECT_EQ(0x790E0001u, context->StencilBuffer.Dw[0]);
    EXPECT_EQ(0x780A0001u, context->IndexBuffer.Dw[0]);
    EXPECT_EQ(0x78010004u, context->BindingTablePointers.Dw[0]);
    EXPECT_EQ(0x60020000u, context->ConstantBuffer.Dw[0]);
    // Entry 5 begins at dword 1 + 4 * 5 = 21, after the header and five earlier entries. This
    // family keeps the buffer index from bit 27 up, while the G6 context keeps it from bit 26.
    EXPECT_EQ(5u << 27, context->VertexBuffers.Dw[1 + 4 * 5]);
    EXPECT_EQ(1u, context->VertexBuffers.Dw[1 + 4 * 5 + 2]);
    EXPECT_EQ(0x680B0000u, context->VertexFetchStatistics.Dw[0]);
    EXPECT_EQ((std::vector<uint32_t>{0x7B001004, 1, 0, 1, 0, 0}),
              std::vector<uint32_t>(context->Primitive.Dw, context->Primitive.Dw + 6));
    // Bits 0 to 29 and 32 to 42 are set, leaving a gap at bits 30 and 31, so the mask is not one
    // contiguous run.
    EXPECT_EQ(0x3FFFFFFFull | (0x7FFull << 32), context->DirectStateDirtyFlags[0]);
    EXPECT_EQ(0xFFFF003Full, context->IndirectStateDirtyFlags);
    EXPECT_EQ(0x20, context->StateFlags2);

    // Driver model 2 omits the gated images.
    G4HDL::InitializeContext(&client, Platform(7), 2, context.get());
    EXPECT_EQ(0u, context->IndexBuffer.Dw[0]);
    EXPECT_EQ(0u, context->BindingTablePointers.Dw[0]);
    EXPECT_EQ(0u, context->ConstantBuffer.Dw[0]);
    EXPECT_EQ(0u, context->StateBaseAddress.Dw[0]);
    EXPECT_EQ(0u, context->DepthBuffer.Dw[0]);
    // The vertex buffer header is not gated by the driver model. Its low byte 0x43 is 67, so 69
    // dwords: the header and 17 entries.
    EXPECT_EQ(0x78080043u, context->VertexBuffers.Dw[0]);

    // Generation 4.0: its own pipeline-select and statistics headers, no 4.5 images.
    G4HDL::InitializeContext(&client, Platform(3), 1, context.get());
    EXPECT_EQ(0x61040000u, context->PipelineSelect.Dw[0]);
    EXPECT_EQ(0x780B0000u, context->VertexFetchStatistics.Dw[0]);
    EXPECT_EQ(0u, context->AntiAliasedLineParameters.Dw[0]);
    EXPECT_EQ(0u, context->StencilBuffer.Dw[0]);
    EXPECT_EQ(0u, context->PerIndex[0].Dw[0]);
    // Back on driver model 1 the base address header returns, so its absence above depended on the
    // model and not on the core.
    EXPECT_EQ(0x61010006u, context->StateBaseAddress.Dw[0]);

    // Render core 5 fills only the common images.
    G4HDL::InitializeContext(&client, Platform(5), 1, context.get());
    EXPECT_EQ(0x02000004u, context->Flush.Dw[0]);
    EXPECT_EQ(0x78090023u, context->VertexElements.Dw[0]);
    EXPECT_EQ(0u, context->PipelineSelect.Dw[0]);
    EXPECT_EQ(0u, context->Primitive.Dw[0]);
    EXPECT_EQ(0u, context->UrbFence.Dw[0]);
}

// Each row sets a single workaround bit and lists the complete expected result, so a patch that
// also touches another flag byte fails. Without workarounds the result is 0, 0, 0 and 0x20. Row
// 16/2 gives 0x21, which is that baseline plus bit 0, and row 16/6 expects no change at all.
TEST(G4StateContext, WorkaroundPatches)
{
    auto context = std::make_unique<G4HDL::S3DStateContext>();
    struct Row
    {
        int byte, bit;
        uint32_t firstValue;
        uint8_t flags0, flags1, flags2;
    } rows[] = {{31, 5, 16, 0, 0, 0x20}, {15, 5, 0, 2, 0, 0x20}, {15, 6, 0, 0, 0x80, 0x20},
                {16, 2, 0, 0, 0, 0x21},  {16, 5, 0, 0, 0, 0x21}, {16, 6, 0, 0, 0, 0x20}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.byte * 10 + r.bit);
        // A new client per row keeps the previous row's workaround bit from carrying over.
        halTest::CTestClient client;
        // The bit must be set before InitializeContext, which is the only call that can act on it
        // ahead of the checks.
        client.SetWorkaround(r.byte, r.bit);
        G4HDL::InitializeContext(&client, Platform(7), 1, context.get());
        EXPECT_EQ(r.firstValue, context->LoadRegisterImmediate[0].Dw[2]);
        EXPECT_EQ(r.flags0, context->StateFlags0);
        EXPECT_EQ(r.flags1, context->StateFlags1);
        EXPECT_EQ(r.flags2, context->StateFlags2);
    }
}

TEST(G6StateContext, ImagesAndTheRenderCorePart)
{
    auto context = std::make_unique<G6HDL::S3DStateContext>();
    halTest::CTestClient client;
    G6HDL::InitializeContext(&client, Platform(8), 1, context.get());
    EXPECT_EQ(0x69040000u, context->PipelineSelect.Dw[0]);
    EXPECT_EQ(0x61010008u, context->StateBaseAddress.Dw[0]);
    EXPECT_EQ(0x79050005u, context->DepthBuffer.Dw[0]);
    EXPECT_EQ(0xE4000000u, context->DepthBuffer.Dw[1]);
    EXPECT_EQ(0x1FFF1FFFu, context->DrawingRectangle.Dw[2]);
    EXPECT_EQ(0x78080083u, context->VertexBuffers.Dw[0]);
    // Entry 7 starts at dword 29. Its first dword combines the index, 7 << 26, with bit 13 from
    // the vertex buffer state template, giving 0x1C002000.
    EXPECT_EQ((7u << 26) | (1u << 13), context->VertexBuffers.Dw[1 + 4 * 7]);
    EXPECT_EQ(0x78090043u, context->VertexElements.Dw[0]);
    EXPECT_EQ(0x78130012u, context->StripsAndFans.Dw[0]);
    EXPECT_EQ(0x02080000u, context->Windower.Dw[5]);
    EXPECT_EQ(512u, context->Windower.Dw[6]);
    EXPECT_EQ(0xE31C0000u, context->SurfaceState.Dw[0]);
    EXPECT_EQ(0x108021u, context->BlendState[7].Dw[0]);
    EXPECT_EQ(10u, context->BlendState[7].Dw[1]);
    EXPECT_EQ(-1, context->InitialDirtyWords.IndirectEntries);
    EXPECT_EQ((std::vector<uint32_t>{0x7B001004, 1, 0, 1, 0, 0}),
              std::vector<uint32_t>(context->Primitive.Dw, context->Primitive.Dw + 6));
    EXPECT_EQ(0x20D0u, context->LoadRegisterImmediate[0].Dw[1]);
    EXPECT_EQ(0x2000000u, context->LoadRegisterImmediate[1].Dw[2]);
    // This is 44 set bits, the same mask as InitialDirtyWords.Commands below.
    EXPECT_EQ((1ull << 44) - 1, context->DirectStateDirtyFlags[0]);
    EXPECT_EQ(0x7Full, context->IndirectStateDirtyFlags[0]);
    EXPECT_EQ(0u, context->SurfaceState.Dw[4]);
    // Surface slot: six dwords of a null Y-tiled surface and two zero dwords; the sampler slot's defaults.
    EXPECT_EQ((std::vector<uint32_t>{0xE31C0000, 0, 0, 3, 0, 0, 0, 0}),
              std::vector<uint32_t>(context->SurfaceState.Dw, context->SurfaceState.Dw + 8));
    EXPECT_EQ((std::vector<uint32_t>{0x90000000, 0x200, 0, 0x7E000}),
              std::vector<uint32_t>(context->SamplerState.Dw, context->SamplerState.Dw + 4));
    for (const G6HDL::SBlendStateEntry& entry : context->BlendState)
    {
        EXPECT_EQ(0x108021u, entry.Dw[0]);
        EXPECT_EQ(10u, entry.Dw[1]);
    }
    // The initial dirty words carry the same masks as the context's dirty flags: Commands,
    // VertexBuffers and PipelineControl match direct words 0, 1 and 2, while IndirectBlocks and
    // IndirectEntries match indirect words 0 and 1. Change both sides together.
    EXPECT_EQ(0xFu, context->InitialDirtyWords.PipelineControl);
    // One bit per vertex buffer: 33 ones, matching the 33 entries implied by the header and by the
    // token payload size.
    EXPECT_EQ(0x1FFFFFFFFull, context->InitialDirtyWords.VertexBuffers);
    EXPECT_EQ(0xFFFFFFFFFFFull, context->InitialDirtyWords.Commands);
    EXPECT_EQ(0x7Fu, context->InitialDirtyWords.IndirectBlocks);
    EXPECT_EQ(0u, context->InitialDirtyWords.IndirectBlocksHigh);
    EXPECT_EQ(0x1FFFFFFFFull, context->DirectStateDirtyFlags[1]);
    EXPECT_EQ(0xFull, context->DirectStateDirtyFlags[2]);
    EXPECT_EQ(~0ull, context->IndirectStateDirtyFlags[1]);
    // The payload is two dwords plus five for each of 33 buffers, so 167 dwords or 668 bytes.
    EXPECT_EQ(sizeof(uint32_t) * (2 + 5 * 33), sizeof(context->VertexBufferTokenPayload));

    // Render core 9 leaves the primitive image to its own initialiser.
    client.SetWorkaround(53, 1);
    // The context still holds the images of the core 8 run, so the zeros below show that the
    // primitive and register images were cleared.
    G6HDL::InitializeContext(&client, Platform(9), 1, context.get());
    EXPECT_EQ(0u, context->Primitive.Dw[0]);
    EXPECT_EQ(0u, context->LoadRegisterImmediate[0].Dw[0]);
    EXPECT_EQ(0x61010008u, context->StateBaseAddress.Dw[0]);
    // This dword was 0 on core 8 with no workaround set. With 53/1 set on core 9 it is 2.
    EXPECT_EQ(2u, context->SurfaceState.Dw[4]);
}
