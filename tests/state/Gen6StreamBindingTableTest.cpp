// The generation 6 binding tables: the vertex table sized by its declared and bound resources, states
// without a surface for unbound slots, the slot table counted by bound position, the null buffer for a
// shader that asks for it, the null render target shaped like the depth surface, and render-target
// images rebuilt on every bind for colour-clear value 3.
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/hdl/G6SurfaceFormats.h"
#include "GHAL3D/shader/StreamOutput.h"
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
    // A geometry shader writing 'so', its stage needed and its kernel fetched.
    void BindGeometryKernel(CStreamOutput* so)
    {
        CGeometryShader* gs = NewShader<CGeometryShader>();
        gs->SetStreamOutput(so);
        c->Api.GeometryShader = gs;
        c->Gen6.StageSummary.GeometryStageNeeded = 1;
        c->Gen6.BindPipelineDirtyFlags |= kKernelGS;
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetGeometryShaderKernelProgram());
    }
    const uint32_t* GeometryState(uint32_t entry) const
    {
        const uint64_t table = c->Hw.BindingTablePointers.Dw[2] & ~31u;
        const uint32_t offset = Entry(GEN6_SURFACE_STREAM_GS, table, entry);
        return offset != 0 ? reinterpret_cast<const uint32_t*>(At(GEN6_SURFACE_STREAM_GS, offset)) : nullptr;
    }
    static uint32_t Bits(uint32_t dw, uint32_t hi, uint32_t lo) { return (dw >> lo) & ((1u << (hi - lo + 1)) - 1); }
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
    c->Gen6.BindPipelineDirtyFlags = 1ull << (G6_BIND_BINDING_TABLE_VS + G6_STAGE_OFFSET_PS);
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

// One buffer slot: every declaration goes to buffer 0 at the stream's stride, each a further
// 4 bytes per component into the vertex; declarations that write no register take no entry but move
// the next one on. Slot 0's buffer indices come from the counters shared by its resource.
TEST_F(Gen6StreamBindingTables, GeometryTableWritesStreamOutputBuffersAndTheirIndices)
{
    CStreamOutput* so = nullptr;
    const unsigned strides[1] = {32};
    ASSERT_EQ(RETVAL_SUCCESS, CStreamOutput::Create(3, strides, 1, 0, so));
    ASSERT_EQ(RETVAL_SUCCESS, so->SetStreamOutputDeclaration(0, 0, 1, 0xF, 0));
    ASSERT_EQ(RETVAL_SUCCESS, so->SetStreamOutputDeclaration(1, 0, 0xFFFFFFFFu, 0x3, 0));
    ASSERT_EQ(RETVAL_SUCCESS, so->SetStreamOutputDeclaration(2, 0, 2, 0x3, 0));
    SFakeGen6Config& config = FakeGen6Log().config[FAKE6_GS];
    config.bindingTableEntries = 8;
    config.streamOutputEntryBase = 2;
    config.bufferIndexEntryBase = 6;
    BindGeometryKernel(so);
    CSurfaceState* target = Backed(0x7000);
    CBufferResource* resource = static_cast<CBufferResource*>(target->m_pResource);
    resource->m_GpuAddress = 0x100000;
    resource->m_Size = 320;
    target->m_Offset = 0x40;
    c->Api.StreamOutputBufferStates[0] = target;
    c->Api.StreamOutputBufferOffsets[0] = 64;
    ASSERT_EQ(RETVAL_SUCCESS, processor->CreateStreamVertexBufferIndexResource(target));

    struct SRow
    {
        uint32_t entry;
        uint32_t format;
        uint32_t base;
    };
    // 0x100000 + 0x40 + 64, then 16 + 8 bytes further for the third declaration.
    const SRow rows[2] = {{2, 5, 0x100080}, {3, 20, 0x100098}};
    for (uint32_t pass = 0; pass < 2; ++pass)
    {
        c->Gen6.BindPipelineDirtyFlags = 1ull << (G6_BIND_BINDING_TABLE_VS + G6_STAGE_OFFSET_GS);
        ASSERT_EQ(RETVAL_SUCCESS, stream->GetBindingTablePointers());
        for (const SRow& row : rows)
        {
            const uint32_t* state = GeometryState(row.entry);
            ASSERT_NE(nullptr, state) << row.entry;
            EXPECT_EQ(4u, Bits(state[0], 31, 29)) << row.entry;
            EXPECT_EQ(G6HDL::HardwareSurfaceFormat(row.format), Bits(state[0], 26, 18)) << row.entry;
            EXPECT_EQ(row.base + (pass == 1 ? 96u - 64u : 0u), state[1]) << row.entry;
            EXPECT_EQ(31u, Bits(state[3], 19, 3)) << row.entry; // the stream's 32-byte stride
            EXPECT_EQ(9u, Bits(state[2], 18, 6)) << row.entry;  // 320 / 32 elements
        }
        EXPECT_EQ(nullptr, GeometryState(4));
        EXPECT_NE(nullptr, GeometryState(6)); // slot 0's buffer indices
        EXPECT_EQ(nullptr, GeometryState(7));
        // Records for the two buffers and the indices; none of them has a slot.
        EXPECT_EQ(48u, stream->GetStreamedResourceList()->GetUsed());
        for (uint32_t i = 0; i < 7; ++i)
        {
            EXPECT_EQ(0u, stream->GetStreamedResourceSlots()->GetData()[i].count) << i;
        }
        // Appending: the write position kept with the resource.
        c->Api.StreamOutputBufferOffsets[0] = 0xFFFFFFFFu;
        resource->m_WriteOffset = 96;
    }
    processor->DeleteStreamVertexBufferIndexResource(target);
    CStreamOutput::Delete(so);
}

// Declarations on buffers 1 and 2: each buffer has its own slot and the element size of its format
// as stride; an unbound slot still gets its entry, a state without surface and no record.
TEST_F(Gen6StreamBindingTables, SeparateStreamOutputBuffersUseTheirSlotsAndFormatSizes)
{
    CStreamOutput* so = nullptr;
    const unsigned strides[1] = {16};
    ASSERT_EQ(RETVAL_SUCCESS, CStreamOutput::Create(2, strides, 1, 0, so));
    ASSERT_EQ(RETVAL_SUCCESS, so->SetStreamOutputDeclaration(0, 1, 1, 0x1, 0));
    ASSERT_EQ(RETVAL_SUCCESS, so->SetStreamOutputDeclaration(1, 2, 3, 0x7, 0));
    ASSERT_FALSE(so->IsMultipleElementBuffer(true));
    SFakeGen6Config& config = FakeGen6Log().config[FAKE6_GS];
    config.bindingTableEntries = 8;
    config.streamOutputEntryBase = 2;
    config.bufferIndexEntryBase = 6;
    BindGeometryKernel(so);
    CSurfaceState* target = Backed(0x7100);
    CBufferResource* resource = static_cast<CBufferResource*>(target->m_pResource);
    resource->m_GpuAddress = 0x200000;
    resource->m_Size = 64;
    c->Api.StreamOutputBufferStates[1] = target;
    c->Api.StreamOutputBufferOffsets[1] = 8;
    c->Gen6.BindPipelineDirtyFlags = 1ull << (G6_BIND_BINDING_TABLE_VS + G6_STAGE_OFFSET_GS);
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetBindingTablePointers());

    const uint32_t* one = GeometryState(2);
    ASSERT_NE(nullptr, one);
    EXPECT_EQ(G6HDL::HardwareSurfaceFormat(27), Bits(one[0], 26, 18));
    EXPECT_EQ(0x200008u, one[1]);
    EXPECT_EQ(3u, Bits(one[3], 19, 3));  // one 32-bit component per element
    EXPECT_EQ(15u, Bits(one[2], 18, 6)); // 64 / 4 elements
    const uint32_t* unbound = GeometryState(3);
    ASSERT_NE(nullptr, unbound);
    EXPECT_EQ(0u, unbound[1]);
    // Slots 1 and 2 are declared: two index entries, neither with counters behind it.
    EXPECT_NE(nullptr, GeometryState(6));
    EXPECT_NE(nullptr, GeometryState(7));
    EXPECT_EQ(16u, stream->GetStreamedResourceList()->GetUsed());
    CStreamOutput::Delete(so);
}

// Workaround 53.2: a bound two-dimensional resource with 2 or 4 samples turns the multisample bandwidth
// optimisation off; any other bind turns it back on.
TEST_F(Gen6StreamBindingTables, MultisampledPixelResourceDisablesTheBandwidthOptimisationUnderTheWorkaround)
{
    struct SCase
    {
        bool workaround;
        uint32_t samples;
        uint32_t expected;
    };
    const SCase cases[] = {{true, 4, 0x2000200u}, {true, 2, 0x2000200u}, {true, 8, 0x2000000u},
                           {true, 1, 0x2000000u}, {false, 4, 0x2000000u}};
    for (const SCase& k : cases)
    {
        client.SetWorkaround(53, 2, k.workaround);
        CPixelShader* ps = NewShader<CPixelShader>();
        ps->DeclareResource(0, SHADER_RESOURCE_2D, SHADER_RETURN_TYPE_0);
        CSurface2DState* texture = Surface2D(16, 16);
        texture->m_SampleCount = k.samples;
        c->Api.SurfaceStates[SHADER_TYPE_PIXEL][0] = texture;
        c->Hw.LoadRegisterImmediate[1].Dw[2] = 0;
        uint8_t table[64] = {};
        FakeGen6Log().config[FAKE6_PS].bindingTableEntries = 4;
        CPixelShader* bound = nullptr;
        BindPixelKernel(bound);
        CGen6PixelShaderKernelProgram* kernel = cache->GetPixelShaderEntry()->GetProgram();
        ASSERT_EQ(RETVAL_SUCCESS,
                  stream->GetShaderResourceSurfaceState(GEN6_SURFACE_STREAM_PS, ps, SHADER_TYPE_PIXEL, kernel, table));
        EXPECT_EQ(k.expected, c->Hw.LoadRegisterImmediate[1].Dw[2]) << k.workaround << " " << k.samples;
    }
}

// A format patched into a bound surface's sampling image (an sRGB decode switched off and on) reaches
// the stage at its next bind: the stage's table is written again and its resource entry names a state
// of the new format (SURFACE_FORMAT 88 samples as hardware 0x0C0, 89 as 0x0C1). Through the setters
// and the whole bind, on the vertex stage and on the pixel stage.
TEST_F(Gen6StreamBindingTables, AFormatPatchReachesTheStagesNextTable)
{
    struct SRow
    {
        SHADER_TYPE stage;
        FAKE_GEN6_STAGE kernel;
        GEN6_SURFACE_STATE_STREAM_TYPE surfaces;
        uint32_t pointerDword; // of the binding-table pointers command
    };
    const SRow rows[] = {{SHADER_TYPE_VERTEX, FAKE6_VS, GEN6_SURFACE_STREAM_VS, 1},
                         {SHADER_TYPE_PIXEL, FAKE6_PS, GEN6_SURFACE_STREAM_PS, 3}};
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.stage);
        SFakeGen6Config& config = FakeGen6Log().config[row.kernel];
        config.bindingTableEntries = 2; // the system routine, then resource 0
        config.resourceEntryBase = 1;
        FakeGen6Log().config[FAKE6_VS].urbAllocationSize = 4; // a vertex entry the URB can take
        CVertexShader* vs = NewShader<CVertexShader>();
        CPixelShader* ps = NewShader<CPixelShader>();
        (row.stage == SHADER_TYPE_VERTEX ? static_cast<CShader*>(vs) : ps)
            ->DeclareResource(0, SHADER_RESOURCE_2D, SHADER_RETURN_TYPE_0);
        const HANDLE_TYPE vsHandle = processor->CreateVertexShader(vs);
        const HANDLE_TYPE psHandle = processor->CreatePixelShader(ps);
        ASSERT_TRUE(processor->SetVertexShader(vsHandle));
        ASSERT_TRUE(processor->SetPixelShader(psHandle));
        CSurface2DResource* resource = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, CSurface2DResource::Create(nullptr, 0, 1 << 16, 0, 0, 16, 16, 1, 1, 1, 0, 0,
                                                             resource));
        resource->m_Pitch = 64;
        CSurface2DState* texture = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, CSurface2DState::Create(88, 0, 16, 16, 0, 0, 0, 0, 0, 0, SSurfaceFlags(),
                                                          resource, texture));
        const HANDLE_TYPE handle = processor->CreateSurfaceState(texture);
        ASSERT_NE(nullptr, handle);
        ASSERT_TRUE(processor->SetSurfaceState(handle, row.stage, 0));
        processor->ResetDirtyFlags();

        const SURFACE_FORMAT formats[] = {88, 89, 88};
        const uint32_t hardware[] = {0x0C0, 0x0C1, 0x0C0};
        for (uint32_t k = 0; k < 3; ++k)
        {
            SCOPED_TRACE(k);
            if (k > 0)
            {
                processor->SetSurfaceFormat(handle, row.stage, formats[k]);
            }
            ASSERT_EQ(RETVAL_SUCCESS, processor->BindPipeline());
            const uint64_t table = c->Hw.BindingTablePointers.Dw[row.pointerDword] & ~31u;
            ASSERT_NE(0u, table);
            uint32_t d0 = 0;
            std::memcpy(&d0, At(row.surfaces, Entry(row.surfaces, table, 1)), 4);
            EXPECT_EQ(hardware[k], (d0 >> 18) & 0x1FFu);
        }

        ASSERT_TRUE(processor->SetSurfaceState(nullptr, row.stage, 0));
        ASSERT_TRUE(processor->SetVertexShader(nullptr));
        ASSERT_TRUE(processor->SetPixelShader(nullptr));
        processor->DeleteSurfaceState(handle);
        CSurface2DState::Delete(texture);
        resource->Release();
        processor->DeleteVertexShader(vsHandle);
        processor->DeletePixelShader(psHandle);
    }
}

} // namespace
} // namespace stateTest
