// The generation 4 URB partition: the division among CS, VS, GS, CLIP and SF from the current kernels
// (fake programs with chosen URB allocation sizes and constant read lengths), the fence image and its
// dirty marking, failure keeping the previous state, and the allocation and entry setters.
#include "tests/state/support/Gen4CacheFixture.h"
#include "tests/state/support/Gen5_75Fixture.h"

#include <cstring>
#include <memory>

namespace stateTest
{
namespace
{

class Gen4Urb : public Gen4CacheFixture
{
protected:
    // Selects the stages whose kernels the cache fetches, fetches them and partitions.
    RETVAL Partition(bool vs, bool gs, bool clip, bool sf, bool ps)
    {
        SGen4StageSummary& s = c->Sw.StageSummary;
        s = SGen4StageSummary{};
        s.VertexStageActive = vs;
        s.VertexShaderBound = vs;
        s.GeometryStageActive = gs;
        s.ClipperKernelNeeded = clip;
        s.SetupKernelNeeded = sf;
        s.PixelShaderBound = ps;
        c->Sw.BindPipelineDirtyFlags = ~0ull;
        if (ps && c->Api.PixelShader == nullptr)
        {
            c->Api.PixelShader = NewPixelShader();
        }
        EXPECT_EQ(RETVAL_SUCCESS, cache->GetKernelPrograms());
        c->Sw.BindPipelineDirtyFlags = 0;
        return p->SetUnifiedReturnBufferState();
    }
    const SGen4UrbAllocation& Record(unsigned unit) const { return c->Sw.UrbAllocations[unit]; }
    uint32_t Fence(unsigned k) const
    {
        const uint32_t* dw = c->Hw.UrbFence.Dw;
        return GetField(dw[1 + k / 3], 10 * (k % 3), 10 * (k % 3) + 9);
    }
    bool FenceMarked() const { return IsWordBitSet(c->Hw.DirectStateDirtyFlags, S_URB_FENCE); }
};

TEST_F(Gen4Urb, SetupKernelOnlyTakesTheLeftoverRowsOnRenderCore6)
{
    Make(6, GHAL3D_DRIVER_MODEL_1);
    FakeKernelLog().config[FAKE_SF].urbAllocationSize = 4;
    c->Api.VertexEntrySize = 16;
    ASSERT_EQ(RETVAL_SUCCESS, Partition(false, false, false, true, true));

    const uint32_t regions[5] = {64, 0, 0, 320, 0}; // VS, GS, CLIP, SF, CS
    for (unsigned k = 0; k < 5; ++k)
    {
        EXPECT_EQ(regions[k], c->Sw.UrbFenceEnds[k]) << k;
    }
    EXPECT_EQ(64u, Record(0).EntryCount);
    EXPECT_EQ(1u, Record(0).EntrySize);
    EXPECT_EQ(64u, Record(3).EntryCount);
    EXPECT_EQ(2u, Record(3).EntrySize);
    EXPECT_EQ(0u, Record(4).EntryCount);

    const uint32_t fences[6] = {64, 64, 64, 384, 384, 384}; // VS, GS, CLIP, SF, VFE, CS
    for (unsigned k = 0; k < 6; ++k)
    {
        EXPECT_EQ(fences[k], Fence(k)) << k;
    }
    EXPECT_EQ(0x3Fu, GetField(c->Hw.UrbFence.Dw[0], 8, 13));
    EXPECT_TRUE(FenceMarked());
}

// Render core 3 (256 rows): VS 16 rows per entry without a kernel, CS 20 rows per entry from 40
// registers of pixel constants, SF one row. VS steps down its list until it fits or reaches its
// minimum; with topology 13 the minimum is 12 and CS shrinks to 3 instead.
TEST_F(Gen4Urb, TriangleStripAdjacencyRaisesTheVertexMinimum)
{
    struct Case
    {
        uint32_t topology;
        uint32_t vsCount, vsRegion, csCount;
    };
    const Case cases[] = {{4, 8, 175, 4}, {13, 12, 195, 3}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.topology);
        Make(3, GHAL3D_DRIVER_MODEL_1);
        FakeKernelLog().config[FAKE_WM].constantLength = 40;
        c->Api.VertexEntrySize = 1024;
        c->Api.PrimitiveTopology = static_cast<PRIMITIVE_TOPOLOGY_TYPE>(k.topology);
        ASSERT_EQ(RETVAL_SUCCESS, Partition(false, false, false, false, true));
        EXPECT_EQ(k.vsCount, Record(0).EntryCount);
        EXPECT_EQ(16u, Record(0).EntrySize);
        EXPECT_EQ(k.vsRegion, c->Sw.UrbFenceEnds[0]);
        EXPECT_EQ(k.csCount, Record(4).EntryCount);
        EXPECT_EQ(20u, Record(4).EntrySize);
        EXPECT_EQ(20 * k.csCount, c->Sw.UrbFenceEnds[4]);
    }
}

// Without a vertex kernel the vertex entry holds what vertex fetch writes, four dwords for every element
// whatever its format: the clear's header, position, colour and two one-dword slice words are 80 bytes
// (two rows of 64 bytes), though only 40 bytes are fetched.
TEST_F(Gen4Urb, WithoutAVertexKernelTheEntryHoldsEveryFetchedElement)
{
    struct Case
    {
        uint32_t fetched, elements, rows;
    };
    const Case cases[] = {{40, 5, 2}, {64, 4, 1}, {16, 9, 3}, {0, 2, 1}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(std::to_string(k.elements) + " elements");
        Make(6, GHAL3D_DRIVER_MODEL_1);
        c->Api.VertexSize = k.fetched;
        c->Api.VertexElementCount = k.elements;
        c->Api.VertexEntrySize = 16 * k.elements;
        ASSERT_EQ(RETVAL_SUCCESS, Partition(false, false, false, false, true));
        EXPECT_EQ(k.rows, Record(0).EntrySize);
    }
}

TEST_F(Gen4Urb, WorkaroundCapsGeometryAndClipperCounts)
{
    for (bool workaround : {false, true})
    {
        SCOPED_TRACE(workaround);
        if (workaround)
        {
            factory.client.SetWorkaround(31, 5);
        }
        Make(6, GHAL3D_DRIVER_MODEL_1);
        for (unsigned stage : {FAKE_VS, FAKE_GS, FAKE_CLIP, FAKE_SF})
        {
            FakeKernelLog().config[stage].urbAllocationSize = 2;
        }
        ASSERT_EQ(RETVAL_SUCCESS, Partition(true, true, true, true, true));
        const uint32_t most = workaround ? 14 : 32;
        EXPECT_EQ(most, Record(1).EntryCount);
        EXPECT_EQ(most, Record(2).EntryCount);
        EXPECT_EQ(2u, Record(1).Threads);
        EXPECT_EQ(2u, Record(2).Threads);
        EXPECT_EQ(most, c->Sw.UrbFenceEnds[1]);
        EXPECT_EQ(most, c->Sw.UrbFenceEnds[2]);
    }
}

TEST_F(Gen4Urb, PartitionThatCannotFitKeepsThePreviousState)
{
    Make(3, GHAL3D_DRIVER_MODEL_1);
    c->Api.VertexEntrySize = 64;
    ASSERT_EQ(RETVAL_SUCCESS, Partition(false, false, false, false, true));
    uint32_t regions[5];
    SGen4UrbAllocation records[5];
    uint32_t fence[3];
    std::memcpy(regions, c->Sw.UrbFenceEnds, sizeof(regions));
    std::memcpy(records, c->Sw.UrbAllocations, sizeof(records));
    std::memcpy(fence, c->Hw.UrbFence.Dw, sizeof(fence));
    c->Hw.DirectStateDirtyFlags[0] = 0;

    // Eight entries of 32 rows and the one SF row pass the 256 rows.
    c->Api.VertexEntrySize = 2048;
    EXPECT_EQ(RETVAL_FAILURE, p->SetUnifiedReturnBufferState());
    EXPECT_EQ(0, std::memcmp(regions, c->Sw.UrbFenceEnds, sizeof(regions)));
    EXPECT_EQ(0, std::memcmp(records, c->Sw.UrbAllocations, sizeof(records)));
    EXPECT_EQ(0, std::memcmp(fence, c->Hw.UrbFence.Dw, sizeof(fence)));
    EXPECT_FALSE(FenceMarked());
}

TEST_F(Gen4Urb, SameRegionsAgainMarkNothing)
{
    Make(4, GHAL3D_DRIVER_MODEL_1);
    ASSERT_EQ(RETVAL_SUCCESS, p->SetURBFenceRegions(4, 64, 16, 8, 96));
    EXPECT_TRUE(FenceMarked());
    EXPECT_EQ(188u, Fence(5));
    p->GetLastSent() = *c; // what the emission sent
    c->Hw.DirectStateDirtyFlags[0] = 0;

    ASSERT_EQ(RETVAL_SUCCESS, p->SetURBFenceRegions(4, 64, 16, 8, 96));
    EXPECT_FALSE(FenceMarked());
    EXPECT_EQ(0u, GetField(c->Hw.UrbFence.Dw[0], 8, 13));

    // Two more CLIP rows taken from SF: the CLIP fence moves, the SF fence stays but its region changed,
    // VFE and CS stay.
    ASSERT_EQ(RETVAL_SUCCESS, p->SetURBFenceRegions(4, 64, 16, 10, 94));
    EXPECT_TRUE(FenceMarked());
    EXPECT_EQ(0x0Cu, GetField(c->Hw.UrbFence.Dw[0], 8, 13));
    EXPECT_EQ(90u, Fence(2));
    EXPECT_EQ(184u, Fence(3));
}

// After regions written and sent, one thing changed alone: the lowest bit of one fence field in the
// image or in the shadow, or one region as last sent. Only that fence is marked (a region's change marks
// its own fence: VS, GS, CLIP, SF or CS; VFE has none). A fence whose field cannot hold its value (1024
// rows on render core 7 in ten bits) differs from the image at every call; render core 7's own
// processor gives the CS fence an eleventh bit.
TEST_F(Gen4Urb, EachFenceIsMarkedWhenItsImageShadowOrRegionAloneDiffers)
{
    enum Where
    {
        NOTHING,
        IMAGE,
        SHADOW,
        REGION,
    };
    struct Case
    {
        Where where;
        unsigned index; // the fence (image, shadow) or region slot (VS, GS, CLIP, SF, CS)
        uint32_t marks; // fence bits expected: VS, GS, CLIP, SF, VFE, CS from bit 0
    };
    const Case cases[] = {
        {NOTHING, 0, 0},    {IMAGE, 0, 0x01},  {IMAGE, 1, 0x02},  {IMAGE, 2, 0x04},  {IMAGE, 3, 0x08},
        {IMAGE, 4, 0x10},   {IMAGE, 5, 0x20},  {SHADOW, 0, 0x01}, {SHADOW, 1, 0x02}, {SHADOW, 2, 0x04},
        {SHADOW, 3, 0x08},  {SHADOW, 4, 0x10}, {SHADOW, 5, 0x20}, {REGION, 0, 0x01}, {REGION, 1, 0x02},
        {REGION, 2, 0x04},  {REGION, 3, 0x08}, {REGION, 4, 0x20},
    };
    struct Layout
    {
        uint32_t core;
        bool leaf; // render core 7's own processor
        uint32_t cs, vs, gs, clip, sf;
        uint32_t always;    // fences marked at every call
        uint32_t fences[6]; // as the fields read back
        uint32_t csHigh;    // the CS fence's top bit
    };
    const Layout layouts[] = {
        {4, false, 4, 64, 16, 8, 96, 0, {64, 80, 88, 184, 184, 188}, 29},
        {7, false, 0, 512, 0, 0, 512, 0x38, {512, 512, 512, 0, 0, 0}, 29},
        {7, true, 4, 64, 16, 8, 96, 0, {64, 80, 88, 184, 184, 188}, 30},
        {7, true, 0, 512, 0, 0, 512, 0x18, {512, 512, 512, 0, 0, 1024}, 30},
    };
    for (const Layout& l : layouts)
    {
        for (const Case& k : cases)
        {
            SCOPED_TRACE(::testing::Message() << "core " << l.core << (l.leaf ? " (its own processor)" : "")
                                              << ", SF rows " << l.sf << ", case " << k.where << "/" << k.index);
            Make(l.core, GHAL3D_DRIVER_MODEL_1);
            std::unique_ptr<Core7> own(l.leaf ? new Core7 : nullptr);
            CGen4PrivateStateProcessor* q = own != nullptr ? static_cast<CGen4PrivateStateProcessor*>(own->p) : p;
            SGen4StateProcessorContext* g = q->GetGen4Context();
            ASSERT_EQ(RETVAL_SUCCESS, q->SetURBFenceRegions(l.cs, l.vs, l.gs, l.clip, l.sf));
            q->GetLastSent() = *g; // what the emission sent
            g->Hw.DirectStateDirtyFlags[0] = 0;
            if (k.where == IMAGE)
            {
                g->Hw.UrbFence.Dw[1 + k.index / 3] ^= 1u << (10 * (k.index % 3));
            }
            if (k.where == SHADOW)
            {
                q->GetLastSent().Hw.UrbFence.Dw[1 + k.index / 3] ^= 1u << (10 * (k.index % 3));
            }
            if (k.where == REGION)
            {
                q->GetLastSent().Sw.UrbFenceEnds[k.index] += 1;
            }
            ASSERT_EQ(RETVAL_SUCCESS, q->SetURBFenceRegions(l.cs, l.vs, l.gs, l.clip, l.sf));
            const uint32_t* dw = g->Hw.UrbFence.Dw;
            const uint32_t marks = k.marks | l.always;
            EXPECT_EQ(marks, GetField(dw[0], 8, 13));
            EXPECT_EQ(marks != 0, IsWordBitSet(g->Hw.DirectStateDirtyFlags, S_URB_FENCE));
            for (unsigned f = 0; f < 6; ++f)
            {
                const uint32_t lo = 10 * (f % 3);
                EXPECT_EQ(l.fences[f], GetField(dw[1 + f / 3], lo, f == 5 ? l.csHigh : lo + 9)) << f;
            }
        }
    }
}

TEST_F(Gen4Urb, OversizedRegionsAreRefused)
{
    Make(4, GHAL3D_DRIVER_MODEL_1);
    ASSERT_EQ(RETVAL_SUCCESS, p->SetURBFenceRegions(0, 64, 0, 0, 192));
    const uint32_t before[5] = {c->Sw.UrbFenceEnds[0], c->Sw.UrbFenceEnds[1], c->Sw.UrbFenceEnds[2],
                                c->Sw.UrbFenceEnds[3], c->Sw.UrbFenceEnds[4]};
    EXPECT_EQ(0u, p->SetURBFenceRegions(1, 64, 0, 0, 192));
    EXPECT_EQ(0, std::memcmp(before, c->Sw.UrbFenceEnds, sizeof(before)));
}

TEST_F(Gen4Urb, AllocationSettersClampAndMarkOnlyChanges)
{
    for (uint32_t core : {3u, 4u, 6u})
    {
        SCOPED_TRACE(core);
        Make(core, GHAL3D_DRIVER_MODEL_1);
        const uint32_t last = core == 6 ? 64 : 32;
        const uint64_t vsBit = Bit64(B_UNIT + 0);
        c->Sw.BindPipelineDirtyFlags = 0;
        p->SetVertexShaderURBAllocationInfo(2, 0);
        EXPECT_EQ(8u, Record(0).EntryCount);
        EXPECT_EQ(1u, Record(0).EntrySize);
        EXPECT_EQ(vsBit, c->Sw.BindPipelineDirtyFlags);
        c->Sw.BindPipelineDirtyFlags = 0;
        p->SetVertexShaderURBAllocationInfo(7, 1); // clamps to the same values
        EXPECT_EQ(0u, c->Sw.BindPipelineDirtyFlags);
        p->SetVertexShaderURBAllocationInfo(1000, 40);
        EXPECT_EQ(last, Record(0).EntryCount);
        EXPECT_EQ(32u, Record(0).EntrySize);
        EXPECT_EQ(vsBit, c->Sw.BindPipelineDirtyFlags);

        c->Sw.BindPipelineDirtyFlags = 0;
        p->SetCommandStreamerURBAllocationInfo(9, 2);
        EXPECT_EQ(4u, Record(4).EntryCount);
        uint64_t constants = 0;
        for (uint32_t bit = 17; bit <= 21; ++bit)
        {
            constants |= Bit64(B_UNIT + bit);
        }
        EXPECT_EQ(constants, c->Sw.BindPipelineDirtyFlags);

        c->Sw.BindPipelineDirtyFlags = 0;
        p->SetGeometryShaderURBAllocationInfo(0, 1, 5);
        EXPECT_EQ(1u, Record(1).EntryCount);
        EXPECT_EQ(2u, Record(1).Threads);
        EXPECT_EQ(Bit64(B_UNIT + 3), c->Sw.BindPipelineDirtyFlags);
        c->Sw.BindPipelineDirtyFlags = 0;
        p->SetClipperURBAllocationInfo(40, 1, 0);
        EXPECT_EQ(32u, Record(2).EntryCount);
        EXPECT_EQ(1u, Record(2).Threads);
        EXPECT_EQ(Bit64(B_UNIT + 6), c->Sw.BindPipelineDirtyFlags);
        c->Sw.BindPipelineDirtyFlags = 0;
        p->SetStripsFansURBAllocationInfo(100, 1);
        EXPECT_EQ(64u, Record(3).EntryCount);
        EXPECT_EQ(Bit64(B_UNIT + 9), c->Sw.BindPipelineDirtyFlags);
    }
}

TEST_F(Gen4Urb, EntrySettersWriteInRangeValuesOnly)
{
    Make(4, GHAL3D_DRIVER_MODEL_1);
    c->Hw.IndirectStateDirtyFlags = 0;
    p->SetStripsFansURBEntryInfo(65, 2); // above the SF maximum
    EXPECT_EQ(0u, c->Hw.IndirectStateDirtyFlags);
    const uint32_t before = c->Hw.StripsFansUnit.Dw[4];
    p->SetStripsFansURBEntryInfo(64, 2);
    EXPECT_EQ(64u, GetField(c->Hw.StripsFansUnit.Dw[4], 11, 18));
    EXPECT_EQ(1u, GetField(c->Hw.StripsFansUnit.Dw[4], 19, 24));
    EXPECT_EQ(before & ~FieldMask(11, 24), c->Hw.StripsFansUnit.Dw[4] & ~FieldMask(11, 24));
    EXPECT_EQ(Bit64(I_SF_UNIT), c->Hw.IndirectStateDirtyFlags);

    p->SetVertexShaderURBEntryInfo(4, 1); // below the first list entry
    EXPECT_EQ(Bit64(I_SF_UNIT), c->Hw.IndirectStateDirtyFlags);
    p->SetVertexShaderURBEntryInfo(32, 3);
    EXPECT_EQ(32u, GetField(c->Hw.VertexShaderUnit.Dw[4], 11, 17));
    EXPECT_EQ(2u, GetField(c->Hw.VertexShaderUnit.Dw[4], 19, 23));

    c->Hw.DirectStateDirtyFlags[0] = 0;
    p->SetCommandStreamerURBEntryInfo(4, 33);
    EXPECT_FALSE(IsWordBitSet(c->Hw.DirectStateDirtyFlags, S_CS_URB_STATE));
    p->SetCommandStreamerURBEntryInfo(4, 20);
    EXPECT_EQ(4u, GetField(c->Hw.UrbState.Dw[1], 0, 2));
    EXPECT_EQ(19u, GetField(c->Hw.UrbState.Dw[1], 4, 8));
    EXPECT_TRUE(IsWordBitSet(c->Hw.DirectStateDirtyFlags, S_CS_URB_STATE));
}

} // namespace
} // namespace stateTest
