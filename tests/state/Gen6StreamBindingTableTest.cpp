// The generation 6 binding tables: the vertex table sized by its declared and bound resources, states
// without a surface for unbound slots, the slot table counted by bound position, the null buffer for a
// shader that asks for it, the null render target shaped like the depth surface, and render-target
// images rebuilt on every bind for colour-clear value 3.
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/Gen6StateProcessorStream.h"
#include "tests/state/support/Gen6StreamFixture.h"

#include <cstring>

namespace stateTest
{
namespace
{

class Gen6StreamBindingTables : public Gen6StreamFixture
{
protected:
    // The bytes at a heap offset of the stream's current block.
    const uint8_t* At(GEN6_SURFACE_STATE_STREAM_TYPE t, uint64_t offset) const
    {
        const SFakeBlock* b = AsBlock(stream->GetSurfaceBlock(t));
        return b->bytes.data() + (offset - b->gpuOffset);
    }
    uint32_t Entry(GEN6_SURFACE_STATE_STREAM_TYPE t, uint64_t table, uint32_t i) const
    {
        uint32_t v = 0;
        std::memcpy(&v, At(t, table) + 4 * i, 4);
        return v;
    }
    void BindVertexKernel(CVertexShader* vs)
    {
        c->Api.VertexShader = vs;
        c->Gen6.StageSummary.VertexShaderBound = 1;
        c->Gen6.BindPipelineDirtyFlags |= kKernelVS;
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetVertexShaderKernelProgram());
    }
    void BindPixelKernel(CPixelShader*& ps)
    {
        ps = BindPixelShader();
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelProgram());
    }
};

TEST_F(Gen6StreamBindingTables, VertexTableCoversDeclaredAndBoundResources)
{
    SFakeGen6Config& config = FakeGen6Log().config[FAKE6_VS];
    config.bindingTableEntries = 4; // the system routine, two resources, one constant buffer
    config.resourceEntryBase = 1;
    config.constantBufferEntryBase = 6;
    CVertexShader* vs = NewShader<CVertexShader>();
    vs->DeclareResource(0, SHADER_RESOURCE_2D, SHADER_RETURN_TYPE_0);
    vs->DeclareResource(1, SHADER_RESOURCE_2D, SHADER_RETURN_TYPE_0);
    BindVertexKernel(vs);
    c->Api.SurfaceStates[SHADER_TYPE_VERTEX][0] = Backed(0x100);
    c->Api.SurfaceStates[SHADER_TYPE_VERTEX][4] = Backed(0x500);
    c->Api.HighestSurfaceSlot[SHADER_TYPE_VERTEX] = 4;
    c->Gen6.BindPipelineDirtyFlags = 1ull << G6_BIND_BINDING_TABLE_VS;

    ASSERT_EQ(RETVAL_SUCCESS, stream->GetBindingTablePointers());
    const uint64_t table = c->Hw.BindingTablePointers.Dw[1] & ~31u;
    ASSERT_NE(0u, table);
    // 4 - 2 + max(2, 5) = 7 entries: the table takes 28 bytes, the first state starts at 64.
    const SFakeBlock* block = AsBlock(stream->GetSurfaceBlock(GEN6_SURFACE_STREAM_VS));
    EXPECT_EQ(block->gpuOffset, table);
    uint32_t states[5] = {};
    for (uint32_t i = 0; i < 5; ++i)
    {
        states[i] = Entry(GEN6_SURFACE_STREAM_VS, table, 1 + i);
        EXPECT_EQ(table + 64 * (i + 1), states[i]) << "slot " << i;
    }
    EXPECT_EQ(0u, Entry(GEN6_SURFACE_STREAM_VS, table, 6)); // no constant buffer bound
    // Two records, for slots 0 and 4; slots 1-3 have states without a surface.
    CStreamedResourceList* list = stream->GetStreamedResourceList();
    ASSERT_EQ(32u, list->GetUsed());
    uint32_t first = 0;
    uint32_t second = 0;
    uint64_t handle = 0;
    std::memcpy(&first, list->GetBaseAddress(), 4);
    std::memcpy(&second, list->GetBaseAddress() + 16, 4);
    std::memcpy(&handle, list->GetBaseAddress() + 24, 8);
    EXPECT_EQ(states[0], first);
    EXPECT_EQ(states[4], second);
    EXPECT_EQ(0x500u, handle);
    const SSHSlots vertexResources = stream->GetStreamedResourceSlots()->GetData()[0];
    EXPECT_EQ(2u, vertexResources.count);
    EXPECT_EQ(0b11u, vertexResources.mask);
}

TEST_F(Gen6StreamBindingTables, UnboundResourceUnderTheNullBufferFlagGetsTheNullBuffer)
{
    SFakeGen6Config& config = FakeGen6Log().config[FAKE6_VS];
    config.bindingTableEntries = 2;
    config.resourceEntryBase = 1;
    CVertexShader* vs = NewShader<CVertexShader>();
    vs->DeclareResource(0, SHADER_RESOURCE_2D, SHADER_RETURN_TYPE_0);
    vs->GetPrivateBlock()->UsesNullBuffer = true;
    BindVertexKernel(vs);
    c->Api.HighestSurfaceSlot[SHADER_TYPE_VERTEX] = 0;
    c->Gen6.BindPipelineDirtyFlags = 1ull << G6_BIND_BINDING_TABLE_VS;
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetBindingTablePointers());
    const CSurfaceState* null = static_cast<const CSurfaceState*>(processor->GetNullBufferHandle());
    ASSERT_NE(nullptr, null);
    const uint64_t table = c->Hw.BindingTablePointers.Dw[1] & ~31u;
    const uint8_t* state = At(GEN6_SURFACE_STREAM_VS, Entry(GEN6_SURFACE_STREAM_VS, table, 1));
    EXPECT_EQ(0, std::memcmp(state, null->m_pEncodedImages[CGen6PrivateStateProcessor::kSamplingImage],
                             processor->GetSurfaceStateCommandSize()));
    EXPECT_EQ(1u, stream->GetStreamedResourceSlots()->GetData()[0].count);
}

TEST_F(Gen6StreamBindingTables, PixelShaderWithoutRenderTargetsGetsANullTargetShapedLikeTheDepthSurface)
{
    SFakeGen6Config& config = FakeGen6Log().config[FAKE6_PS];
    config.bindingTableEntries = 1;
    CPixelShader* ps = nullptr;
    BindPixelKernel(ps);
    c->Api.DepthBufferState = Surface2D(640, 480);
    c->Gen6.BindPipelineDirtyFlags = 1ull << (G6_BIND_BINDING_TABLE_VS + 2);
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetBindingTablePointers());
    const uint64_t table = c->Hw.BindingTablePointers.Dw[3] & ~31u;
    ASSERT_NE(0u, table);
    uint32_t d2 = 0;
    std::memcpy(&d2, At(GEN6_SURFACE_STREAM_PS, Entry(GEN6_SURFACE_STREAM_PS, table, 0)) + 8, 4);
    EXPECT_EQ(639u, (d2 >> 6) & 0x1FFFu);
    EXPECT_EQ(479u, d2 >> 19);
    EXPECT_EQ(0u, stream->GetStreamedResourceList()->GetUsed()); // no surface behind the null target
}

TEST_F(Gen6StreamBindingTables, VertexTableWithoutItsShaderFailsAndSetsNoPointer)
{
    FakeGen6Log().config[FAKE6_VS].bindingTableEntries = 1;
    BindVertexKernel(NewShader<CVertexShader>());
    c->Api.VertexShader = nullptr;
    c->Hw.BindingTablePointers.Dw[1] = 0x40;
    c->Gen6.BindPipelineDirtyFlags = 1ull << G6_BIND_BINDING_TABLE_VS;
    EXPECT_EQ(RETVAL_FAILURE, stream->GetBindingTablePointers());
    EXPECT_EQ(0x40u, c->Hw.BindingTablePointers.Dw[1]);
}

TEST_F(Gen6StreamBindingTables, ColourClearValueThreeRebuildsTheTargetImageOnEveryBind)
{
    CSurface2DState* target = Surface2D(64, 32);
    c->Gen6.ColorClearBpp = 3;
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetRenderTargetSurfaceState(target, true));
    void* image = target->m_pEncodedImages[CGen6PrivateStateProcessor::kRenderTargetImage + 3];
    ASSERT_NE(nullptr, image);
    std::memset(image, 0xCD, processor->GetSurfaceStateCommandSize());
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetRenderTargetSurfaceState(target, true));
    EXPECT_NE(0xCDu, static_cast<const uint8_t*>(image)[8]); // rebuilt, not reused
    // Value 1 keeps what it built the first time.
    c->Gen6.ColorClearBpp = 1;
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetRenderTargetSurfaceState(target, true));
    void* one = target->m_pEncodedImages[CGen6PrivateStateProcessor::kRenderTargetImage + 1];
    ASSERT_NE(nullptr, one);
    std::memset(one, 0xCD, processor->GetSurfaceStateCommandSize());
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetRenderTargetSurfaceState(target, true));
    EXPECT_EQ(0xCDu, static_cast<const uint8_t*>(one)[8]);
    // Value 0 needs the surface's own render-target image.
    c->Gen6.ColorClearBpp = 0;
    EXPECT_EQ(RETVAL_FAILURE, stream->GetRenderTargetSurfaceState(target, true));
}

} // namespace
} // namespace stateTest
