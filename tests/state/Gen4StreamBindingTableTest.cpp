// The generation 4 stream's binding tables: entries at the kernel's positions, the null colour target
// sized like the depth buffer, dual-source blending, kernels without entries, the streamed-resource
// slot table and list, and the binding-table patch header the emission writes from them.
#include "tests/state/support/Gen4StreamFixture.h"

#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/shader/StreamOutput.h"

#include <memory>

namespace stateTest
{
namespace
{

// Each test binds shaders and surfaces in the context, describes the fake kernels, calls
// FetchKernels and then asks the stream for its binding table pointers. The tables are read back
// from the stream's own memory through Table and State, and the slot table and record list through
// Slot and Records. The fixture's two lists own the surfaces and resources made by its helpers and
// free them after the test.
class Gen4StreamBindingTables : public Gen4StreamFixture
{
protected:
    void TearDown() override
    {
        // The base tears down first, while the surfaces bound in the context still exist. Surfaces
        // then go before resources, because a buffer surface is created over its resource.
        Gen4StreamFixture::TearDown();
        for (CSurfaceState* s : surfaces)
        {
            CSurfaceState::Delete(s);
        }
        for (CBufferResource* r : resources)
        {
            CBufferResource::Delete(r);
        }
    }

    // A 2D surface of w x h without a resource.
    CSurfaceState* Surface(uint32_t w, uint32_t h, uint32_t firstMip = 0, uint32_t lastMip = 0,
                           uint32_t firstSlice = 0)
    {
        CSurface2DState* s = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS, CSurface2DState::Create(2, 0, w, h, firstMip, lastMip, firstSlice, firstSlice, 0, 0,
                                                          SSurfaceFlags(), nullptr, s));
        surfaces.push_back(s);
        return s;
    }
    // A buffer surface over a resource whose allocation handle is 'handle'.
    CSurfaceState* Backed(uintptr_t handle)
    {
        // The handle is a plain number stored as a pointer, never a real kernel object. A distinct
        // value for each surface lets a test tell from the streamed-resource list which resource a
        // record belongs to.
        CBufferResource* r = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS, CBufferResource::Create(nullptr, 0x10000, 4096, 0, r));
        r->m_pKernelObject = reinterpret_cast<void*>(handle);
        resources.push_back(r);
        CBufferState* s = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS, CBufferState::Create(2, 0, 64, r, s));
        surfaces.push_back(s);
        return s;
    }

    // The context holds a reference on its colour buffers.
    void BindColor(unsigned u, CSurfaceState* surface)
    {
        // This added reference belongs to the context's slot. The one from creation stays with the
        // fixture's list until TearDown.
        surface->AddRef();
        c->Api.ColorBufferStates[u] = surface;
    }

    // The pixel stage with a kernel of 'entries' entries.
    void PixelStage(uint32_t entries)
    {
        // This only changes the fake's description of the kernel, so it has to run before
        // FetchKernels for the table size to take effect.
        FakeKernelLog().config[FAKE_WM].bindingTableEntryCount = entries;
        // The flags stand for the vertex, geometry, clipper, setup and windower stages, in that
        // order; geometry and clipper are off here.
        Stages(true, false, false, true, true);
    }
    static void DeclareTarget(CPixelShader* ps, unsigned r, unsigned usageIndex)
    {
        ps->DeclareOutput(r, SHADER_USAGE_COLOR, usageIndex, SHADER_MASK(0xF));
    }

    // Vertex-shader resources 0 and 3 and one pixel render target of usage 0, bound and built.
    void BindTwoVertexResourcesAndOneTarget()
    {
        // Slots 0 and 3 leave a gap on purpose: a mask of bound slots (binary 1001) then differs
        // from a mere count of 2.
        CVertexShader* vs = NewVertexShader();
        vs->DeclareResource(0, SHADER_RESOURCE_2D, SHADER_RETURN_TYPE_0);
        vs->DeclareResource(3, SHADER_RESOURCE_2D, SHADER_RETURN_TYPE_0);
        c->Api.VertexShader = vs;
        c->Api.SurfaceStates[SHADER_TYPE_VERTEX][0] = Backed(0x1000);
        c->Api.SurfaceStates[SHADER_TYPE_VERTEX][3] = Backed(0x3000);
        CPixelShader* ps = NewPixelShader();
        DeclareTarget(ps, 0, 0);
        ps->PostCompile();
        c->Api.PixelShader = ps;
        BindColor(0, Backed(0x6000));
        FakeKernelLog().config[FAKE_VS].bindingTableEntryCount = 4;
        // Resource i goes to entry i, so resource 3 lands in the last entry of a table of 4 and
        // entries 1 and 2 stay empty.
        FakeKernelLog().config[FAKE_VS].resourceIndices = {0, 1, 2, 3};
        PixelStage(2);
        FetchKernels();
        // A failed ASSERT leaves only this helper, not the test that called it, so the caller's
        // own checks would still run.
        ASSERT_EQ(RETVAL_SUCCESS, stream->GetBindingTablePointers());
    }

    // The stage's table as written.
    const uint32_t* Table(uint32_t stage, SURFACE_STATE_STREAM_TYPE s) const
    {
        // The stage number and the stream must name the same stage: 0 goes with the VS stream, 1
        // with GS and 4 with WM. The address is looked up in that stream's block, so a mismatched
        // pair would search the wrong memory.
        const uint64_t table = stream->GetLastBindingTableAddress(stage);
        return reinterpret_cast<const uint32_t*>(At(stream->GetSurfaceBlock(s), reinterpret_cast<void*>(uintptr_t(table))));
    }
    // The surface state an entry points to.
    const uint32_t* State(uint32_t entry, SURFACE_STATE_STREAM_TYPE s) const
    {
        // Surface states start on 32-byte boundaries, so the low five bits are not part of the
        // offset. An entry of 0x45, for example, would lead to the state at 0x40.
        return reinterpret_cast<const uint32_t*>(
            At(stream->GetSurfaceBlock(s), reinterpret_cast<void*>(uintptr_t(entry & ~0x1Fu))));
    }
    // The seven slots cover pairs of stage and surface kind. The tests rely on slot 0 for the
    // vertex stage's resources and slot 6 for the pixel stage's colour targets.
    SSHSlots Slot(uint32_t i) const { return stream->GetStreamedResourceSlots()->GetData()[i]; }
    // A record takes 16 bytes: the surface state's offset in the first four, the resource handle
    // in the last eight. A list with 48 bytes used holds 3 records.
    uint32_t Records() const { return stream->GetStreamedResourceList()->GetUsed() / 16; }

    std::vector<CSurfaceState*> surfaces;
    std::vector<CBufferResource*> resources;
};

TEST_F(Gen4StreamBindingTables, ResourcesFillTheKernelsPositionsAndAPixelShaderWithoutTargetsGetsANullTarget)
{
    CPixelShader* ps = NewPixelShader();
    ps->DeclareResource(0, SHADER_RESOURCE_2D, SHADER_RETURN_TYPE_0);
    ps->DeclareResource(2, SHADER_RESOURCE_2D, SHADER_RETURN_TYPE_0);
    c->Api.PixelShader = ps;
    c->Api.SurfaceStates[SHADER_TYPE_PIXEL][0] = Surface(64, 64);
    c->Api.SurfaceStates[SHADER_TYPE_PIXEL][1] = Surface(64, 64); // bound but not declared
    c->Api.SurfaceStates[SHADER_TYPE_PIXEL][2] = Surface(32, 16);
    // The depth buffer uses mips 1 to 3 and starts at slice 2, so values copied from it cannot be
    // mistaken for defaults.
    c->Api.DepthBufferState = Surface(640, 480, 1, 3, 2);
    // The list is indexed by resource slot: resource 0 goes to entry 3, resource 1 to entry 4 and
    // resource 2 to entry 5. Entry 4 must stay zero, since the shader doesn't declare resource 1
    // even though a surface is bound there.
    FakeKernelLog().config[FAKE_WM].resourceIndices = {3, 4, 5};
    // Colour target 0 belongs at entry 1. The shader declares no outputs, so a null surface has to
    // fill that entry.
    FakeKernelLog().config[FAKE_WM].colorBufferIndices[0] = 1;
    PixelStage(8);
    FetchKernels();
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetBindingTablePointers());

    ASSERT_EQ(8u, stream->GetLastBindingTableCount(4));
    const uint32_t* table = Table(4, SURFACE_STREAM_WM);
    EXPECT_NE(0u, table[3]);
    EXPECT_EQ(0u, table[4]);
    EXPECT_NE(0u, table[5]);
    EXPECT_EQ(0u, table[0]);
    for (uint32_t e : {table[3], table[5], table[1]})
    {
        EXPECT_EQ(0u, e % 32);
    }
    // Resource 2 is a 32 x 16 surface.
    const uint32_t* resource2 = State(table[5], SURFACE_STREAM_WM);
    // Width and height are stored less one, so 32 x 16 reads back as 31 and 15.
    EXPECT_EQ(31u, GetField(resource2[2], 6, 18));
    EXPECT_EQ(15u, GetField(resource2[2], 19, 31));
    // The null colour target takes the depth buffer's size, mip count and first array element.
    ASSERT_NE(0u, table[1]);
    const uint32_t* target = State(table[1], SURFACE_STREAM_WM);
    EXPECT_EQ(639u, GetField(target[2], 6, 18));
    EXPECT_EQ(479u, GetField(target[2], 19, 31));
    // The mip field also holds the count less one: mips 1 to 3 are three levels, stored as 2. The
    // 2 in the next check is the first slice instead, and only happens to be equal.
    EXPECT_EQ(2u, GetField(target[2], 2, 5));
    EXPECT_EQ(2u, GetField(target[4], 17, 27));
    EXPECT_TRUE(stream->IsSurfaceStreamInUse(SURFACE_STREAM_WM));
    // The pointer command keeps stage s in dword s + 1, so the windower's stage 4 is in dword 5.
    // The low five bits are masked off because they are not part of the address.
    EXPECT_EQ(stream->GetLastBindingTableAddress(4), c->Hw.BindingTablePointers.Dw[5] & ~0x1Fu);
}

// With dual-source blending the shader's second colour is an input to the blend of target 0, not a
// target of its own, so its binding table entry must disappear even though a surface is still
// bound there.
TEST_F(Gen4StreamBindingTables, DualSourceBlendingDropsTargetsOfUsageOtherThanZero)
{
    CPixelShader* ps = NewPixelShader();
    DeclareTarget(ps, 0, 0);
    DeclareTarget(ps, 1, 1);
    ps->PostCompile();
    ASSERT_EQ(2u, ps->GetRenderTargetCount());
    c->Api.PixelShader = ps;
    BindColor(0, Backed(0x100));
    BindColor(1, Backed(0x200));
    FakeKernelLog().config[FAKE_WM].colorBufferIndices[0] = 1;
    FakeKernelLog().config[FAKE_WM].colorBufferIndices[1] = 2;
    PixelStage(4);
    FetchKernels();
    uint32_t* cc = c->Hw.ColorCalculatorUnit.Dw;
    struct Case
    {
        bool dual;
        bool secondEntry;
    };
    // The ordinary case runs first, so the dual-source case also shows that a target written by
    // the previous bind does not linger in the new table or slot mask.
    for (const Case k : {Case{false, true}, Case{true, false}})
    {
        SCOPED_TRACE(k.dual);
        PutBit(cc[3], 12, true);               // colour blending on
        PutField(cc[6], 24, 28, k.dual ? 9 : 2); // source factor: a dual-source one, or not
        // Without dirty bits the stream would keep the table of the previous case and the changed
        // blend factor would go unnoticed.
        c->Sw.BindPipelineDirtyFlags = ~0ull;
        ASSERT_EQ(RETVAL_SUCCESS, stream->GetBindingTablePointers());
        const uint32_t* table = Table(4, SURFACE_STREAM_WM);
        EXPECT_NE(0u, table[1]);
        EXPECT_EQ(k.secondEntry, table[2] != 0);
        EXPECT_EQ(k.secondEntry ? 0x3u : 0x1u, Slot(6).mask);
    }
}

TEST_F(Gen4StreamBindingTables, SlotTableCountsTheBoundSurfacesOfEachStageAndKind)
{
    BindTwoVertexResourcesAndOneTarget();

    // The vertex stage has two surfaces at slots 0 and 3, giving mask 1 + 8 = 9. The pixel stage
    // has one target at slot 0, giving mask 1.
    const SSHSlots expected[7] = {{2, 0x9}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 0x1}};
    for (uint32_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ(expected[i].count, Slot(i).count) << i;
        EXPECT_EQ(expected[i].mask, Slot(i).mask) << i;
    }
    // One record per bound surface: its state's offset and its resource's handle, in table order.
    ASSERT_EQ(3u, Records());
    const uint8_t* list = stream->GetStreamedResourceList()->GetBaseAddress();
    const uint32_t* vsTable = Table(0, SURFACE_STREAM_VS);
    EXPECT_EQ(vsTable[0] & ~0x1Fu, Read<uint32_t>(list, 0));
    EXPECT_EQ(0x1000u, Read<uint64_t>(list + 8, 0));
    EXPECT_EQ(vsTable[3] & ~0x1Fu, Read<uint32_t>(list + 16, 0));
    EXPECT_EQ(0x3000u, Read<uint64_t>(list + 24, 0));
    // The third record starts at byte 32, so its handle is at byte 40. It is the colour target,
    // listed after the vertex stage's resources.
    EXPECT_EQ(0x6000u, Read<uint64_t>(list + 40, 0));

    // A second bind starts both over.
    c->Sw.BindPipelineDirtyFlags = ~0ull;
    // If the counts carried over from the first bind, slot 0 would now show 4 and the list would
    // hold 6 records.
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetBindingTablePointers());
    EXPECT_EQ(2u, Slot(0).count);
    EXPECT_EQ(3u, Records());
}

TEST_F(Gen4StreamBindingTables, BindingTablePatchHeaderWritesTheGroupsWithSurfaces)
{
    BindTwoVertexResourcesAndOneTarget();

    const unsigned size = p->GetSendStateSize();
    std::vector<uint8_t> commands(size + 128, 0);
    uint8_t* cursor = commands.data();
    // Tokens recorded before this point are dropped, so the headers collected below come from this
    // SendState alone.
    factory.client.m_Tokens.clear();
    ASSERT_TRUE(p->SendState(cursor));
    std::vector<std::vector<uint32_t>> headers;
    for (const halTest::SToken& token : factory.client.m_Tokens)
    {
        if (token.opcode == halTest::kBindingTableHeaderOpcode)
        {
            headers.push_back(token.payload);
        }
    }
    // A payload is the slot's index, its surface count and its mask. The five slots without
    // surfaces get no header at all.
    EXPECT_EQ((std::vector<std::vector<uint32_t>>{{0, 2, 0x9}, {6, 1, 0x1}}), headers);
}

TEST_F(Gen4StreamBindingTables, KernelWithoutEntriesHasNoTableAndLeavesItsStreamUnused)
{
    CPixelShader* ps = NewPixelShader();
    ps->DeclareResource(0, SHADER_RESOURCE_2D, SHADER_RETURN_TYPE_0);
    c->Api.PixelShader = ps;
    c->Api.SurfaceStates[SHADER_TYPE_PIXEL][0] = Backed(0x1000);
    // The resource is both declared and bound, so the zero entry count alone must suppress the
    // table, the surface state and the streamed record.
    PixelStage(0);
    FetchKernels();
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetBindingTablePointers());
    EXPECT_EQ(0u, stream->GetLastBindingTableAddress(4));
    EXPECT_EQ(0u, stream->GetLastBindingTableCount(4));
    EXPECT_FALSE(stream->IsSurfaceStreamInUse(SURFACE_STREAM_WM));
    // The stream doesn't even get a block of memory when no table is needed, so its block must not
    // be read in that case.
    EXPECT_EQ(nullptr, stream->GetSurfaceBlock(SURFACE_STREAM_WM));
    EXPECT_EQ(0u, c->Hw.BindingTablePointers.Dw[5] & ~0x1Fu);
    EXPECT_EQ(0u, Records());
}

TEST_F(Gen4StreamBindingTables, SystemRoutineSurfaceHasNoSlotButKeepsItsRecord)
{
    FakeKernelLog().config[FAKE_SIP].perThreadScratch = 1024;
    FakeKernelLog().config[FAKE_VS].bindingTableEntryCount = 2;
    // The system routine's surface goes to entry 1 of a table of 2. Entry 0 stays zero, which
    // shows that the position comes from the kernel.
    FakeKernelLog().config[FAKE_VS].systemThreadIndex = 1;
    Stages(true, false, false, true, false);
    FetchKernels();
    c->Sw.VertexShaderStackOverflow = 1;
    // The system routine's state is prepared before the binding tables, because the surface they
    // point to lies over the scratch resource held by its cache entry.
    ASSERT_TRUE(Succeeded(cache->GetSystemInstructionState()));
    ASSERT_NE(nullptr, cache->GetSystemInstructionEntry());
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetBindingTablePointers());

    const uint32_t* table = Table(0, SURFACE_STREAM_VS);
    EXPECT_EQ(0u, table[0]);
    ASSERT_NE(0u, table[1]);
    for (uint32_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ(0u, Slot(i).count) << i;
        EXPECT_EQ(0u, Slot(i).mask) << i;
    }
    ASSERT_EQ(1u, Records());
    const uint8_t* list = stream->GetStreamedResourceList()->GetBaseAddress();
    EXPECT_EQ(table[1] & ~0x1Fu, Read<uint32_t>(list, 0));
    const CResourceStateCacheData* scratch = cache->GetSystemInstructionScratchEntry();
    ASSERT_NE(nullptr, scratch);
    // The surface is not counted in any slot, yet its memory must still be listed, so the record
    // carries the handle of the scratch resource.
    EXPECT_EQ(uint64_t(reinterpret_cast<uintptr_t>(scratch->GetResource()->GetKernelObject())),
              Read<uint64_t>(list + 8, 0));
}

TEST_F(Gen4StreamBindingTables, InactiveStagesAndCleanBitsKeepTheirTables)
{
    FakeKernelLog().config[FAKE_VS].bindingTableEntryCount = 2;
    PixelStage(2);
    FetchKernels();
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetBindingTablePointers());
    const uint64_t vsTable = stream->GetLastBindingTableAddress(0);
    const uint64_t wmTable = stream->GetLastBindingTableAddress(4);
    ASSERT_NE(0u, vsTable);
    EXPECT_EQ(0u, stream->GetLastBindingTableAddress(1)); // no geometry stage
    EXPECT_EQ(0u, stream->GetLastBindingTableAddress(2)); // no clipper kernel

    // With only this bit set, the vertex stage must keep its old table and pointer, while the
    // windower gets a newly written table at another address.
    SetUnitBits({27}); // only the windower's table
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetBindingTablePointers());
    EXPECT_EQ(vsTable, stream->GetLastBindingTableAddress(0));
    EXPECT_EQ(vsTable, c->Hw.BindingTablePointers.Dw[1] & ~0x1Fu);
    EXPECT_NE(wmTable, stream->GetLastBindingTableAddress(4));
}

TEST_F(Gen4StreamBindingTables, GeometryStageGetsItsStreamOutputSurfacesOutsideTheSlotTable)
{
    CStreamOutput* so = nullptr;
    const unsigned strides[1] = {16};
    ASSERT_EQ(RETVAL_SUCCESS, CStreamOutput::Create(1, strides, 1, 0, so));
    ASSERT_EQ(RETVAL_SUCCESS, so->SetStreamOutputDeclaration(0, 0, 1, 0xF, 0));
    CGeometryShader* gs = NewGeometryShader();
    gs->SetStreamOutput(so);
    c->Api.GeometryShader = gs;
    CSurfaceState* target = Backed(0x7000);
    static_cast<CBufferResource*>(target->m_pResource)->m_Size = 256;
    c->Api.StreamOutputBufferStates[0] = target;
    c->Api.StreamOutputBufferOffsets[0] = 32;
    // The index resource belongs to this output buffer and has to exist before the tables are
    // built, since entry 3 is reserved for the buffer's index surface.
    ASSERT_EQ(RETVAL_SUCCESS, p->CreateStreamVertexBufferIndexResource(target));
    c->Api.StreamOutputStatisticsSurface = Backed(0x8000);
    c->Api.PrimitiveTopology = PRIMITIVE_TOPOLOGY_TYPE(8);
    factory.client.SetWorkaround(18, 7);
    SFakeStageConfig& k = FakeKernelLog().config[FAKE_GS];
    // Statistics, buffer index, declaration and primitive id take entries 2 to 5 of 8. Entries 0,
    // 1, 6 and 7 have no owner and must read zero.
    k.bindingTableEntryCount = 8;
    k.statisticsIndex = 2;
    k.bufferIndexIndices[0] = 3;
    k.declarationIndices[0] = 4;
    k.primitiveIdIndex = 5;
    Stages(true, true, true, true, false);
    FetchKernels();
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetBindingTablePointers());

    const uint32_t* table = Table(1, SURFACE_STREAM_GS);
    for (unsigned e = 0; e < 8; ++e)
    {
        EXPECT_EQ(e >= 2 && e <= 5, table[e] != 0) << e;
    }
    // The buffer from the offset, in 16-byte vertices of four 32-bit components.
    const uint32_t* output = State(table[4], SURFACE_STREAM_GS);
    // The surface's base is the resource's address plus the bound offset: 0x10000 + 32 = 0x10020.
    // The pitch below is stored less one, so 16 bytes read back as 15.
    EXPECT_EQ(0x10000u + 32, output[1]);
    EXPECT_EQ(15u, GetField(output[3], 3, 19));
    EXPECT_EQ(4u, GetField(output[0], 29, 31));
    for (uint32_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ(0u, Slot(i).count) << i;
    }
    EXPECT_EQ(0u, Records());
    // The index resource is removed while its buffer surface still exists, as TearDown deletes
    // that surface later. The stream output object is in neither of the fixture's lists, so the
    // test deletes it itself.
    p->DeleteStreamVertexBufferIndexResource(target);
    CStreamOutput::Delete(so);
}

TEST_F(Gen4StreamBindingTables, KernelPositionsBeyondTheTableAreNotWritten)
{
    CPixelShader* ps = NewPixelShader();
    ps->DeclareResource(0, SHADER_RESOURCE_2D, SHADER_RETURN_TYPE_0);
    c->Api.PixelShader = ps;
    c->Api.SurfaceStates[SHADER_TYPE_PIXEL][0] = Surface(8, 8);
    FakeKernelLog().config[FAKE_WM].resourceIndices = {6}; // past a table of 4
    PixelStage(4);
    FetchKernels();
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetBindingTablePointers());
    // Four entries of 4 bytes make a 16-byte table, so the first surface state starts at byte 64.
    // A state written for the resource as well, even with no entry pointing to it, would push the
    // used size past the total checked at the end.
    const uint32_t* table = Table(4, SURFACE_STREAM_WM);
    EXPECT_NE(0u, table[0]); // the null colour target
    for (unsigned e = 1; e < 4; ++e)
    {
        EXPECT_EQ(0u, table[e]) << e;
    }
    // The table, then the one surface state at the next 64-byte boundary: none for the resource.
    EXPECT_EQ(64u + p->GetSurfaceStateCommandSize(), stream->GetSurfaceAllocator(SURFACE_STREAM_WM)->GetUsed());
}

TEST_F(Gen4StreamBindingTables, NullTargetOverAnUnsupportedDepthSurfaceFails)
{
    CBufferState* depth = nullptr;
    // A null target takes its size from the depth surface, and a buffer surface is not a kind it
    // can be built from. The surface is made without the helpers, so it is added to the fixture's
    // list by hand.
    ASSERT_EQ(RETVAL_SUCCESS, CBufferState::Create(0, 0, 16, nullptr, depth));
    surfaces.push_back(depth);
    c->Api.DepthBufferState = depth;
    PixelStage(2);
    FetchKernels();
    // The old value is kept for comparison because a failed bind must leave the pointer command
    // untouched, not merely report the failure.
    const uint32_t before = c->Hw.BindingTablePointers.Dw[5];
    EXPECT_EQ(RETVAL_FAILURE, stream->GetBindingTablePointers());
    EXPECT_EQ(before, c->Hw.BindingTablePointers.Dw[5]); // no pointer set
}

} // namespace
} // namespace stateTest
