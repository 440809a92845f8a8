// The render core 7 processor's replaced operations: unit-state fields with their ranges and marks, the
// vertex-element and vertex-buffer forms, statistics, stream-output index limits, the heap base, the
// command-streamer fence width and the factory entry.
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/shader/StreamOutput.h"
#include "GHAL3D/state/StateProcessor.h"
#include "tests/state/support/Gen5_75Fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace stateTest
{
namespace
{

// Makes a pointer out of a plain number. The tests use it as an address to be packed into a state
// field, so it must not be dereferenced.
const void* Gpu(uintptr_t a)
{
    return reinterpret_cast<const void*>(a);
}

TEST(Gen5_75Units, VertexShaderEntriesRoundDownToTheListedCounts)
{
    Core7 f;
    ASSERT_NE(f.p, nullptr);
    uint32_t& d4 = f.Hw().VertexShaderUnit.Dw[4];
    // The entry count is stored in units of four and the size less one: 100 rounds down to 96,
    // stored as 24, and size 4 is stored as 3. The largest pair used here, 256 and 32, is stored
    // as 64 and 31.
    f.p->SetVertexShaderURBEntryInfo(100, 4); // 96 is the largest listed count not above 100
    EXPECT_EQ(24u, GetField(d4, 11, 17));
    EXPECT_EQ(3u, GetField(d4, 19, 23));
    EXPECT_TRUE(f.Indirect(I_VS_UNIT));
    f.p->SetVertexShaderURBEntryInfo(256, 32);
    EXPECT_EQ(64u, GetField(d4, 11, 17));
    EXPECT_EQ(31u, GetField(d4, 19, 23));

    f.Clear();
    const uint32_t before = d4;
    // Each pair has one bad value: 7 and 300 are counts that are refused rather than rounded, and
    // 0 and 33 are refused sizes. A refused call must neither change the dword nor mark the unit.
    const unsigned refused[4][2] = {{7, 4}, {300, 4}, {100, 0}, {100, 33}};
    for (const auto& r : refused)
    {
        f.p->SetVertexShaderURBEntryInfo(r[0], r[1]);
        EXPECT_EQ(before, d4) << r[0] << " " << r[1];
    }
    EXPECT_FALSE(f.Indirect(I_VS_UNIT));
}

TEST(Gen5_75Units, WindowerKernelsHaveTheirOwnDwords)
{
    Core7 f;
    ASSERT_NE(f.p, nullptr);
    uint32_t* wm = f.Hw().WindowerUnit.Dw;
    wm[9] = 0x15; // bits 0-5 are kept
    // The address is stored without its low six bits, 0x1040 >> 6 being 0x41. Those bits of the
    // dword belong to other fields, and the 0x15 seeded above shows that they survive.
    f.p->SetWindowerKernelPointer(2, Gpu(0x1040));
    EXPECT_EQ(0x41u, GetField(wm[9], 6, 31));
    EXPECT_EQ(0x15u, wm[9] & 0x3Fu);
    EXPECT_TRUE(f.Indirect(I_WM_UNIT));
    // Registers are counted in blocks of 16, less one: 17 registers need two blocks, stored as 1.
    f.p->SetWindowerGRFRegisterCount(0, 17);
    EXPECT_EQ(1u, GetField(wm[0], 1, 3));

    f.Clear();
    // The whole state image is compared, so a refused call that wrote to some other dword would
    // show too. Refused are 0x1020, which is not a multiple of 64, kernel index 4, and the
    // register counts 0 and 129.
    const std::vector<uint8_t> before = f.Image();
    f.p->SetWindowerKernelPointer(2, Gpu(0x1020));
    f.p->SetWindowerKernelPointer(4, Gpu(0x1040));
    f.p->SetWindowerGRFRegisterCount(0, 0);
    f.p->SetWindowerGRFRegisterCount(0, 129);
    EXPECT_EQ(before, f.Image());
}

TEST(Gen5_75Units, ThreadCountsAndGeometryFields)
{
    Core7 f;
    ASSERT_NE(f.p, nullptr);
    uint32_t* gs = f.Hw().GeometryShaderUnit.Dw;
    // Thread counts are stored less one, so 3 becomes 2. Zero would wrap and 33 would need 32 in a
    // five-bit field, so both are refused and the old 2 stays.
    f.p->SetGeometryShaderMaximumThreads(3);
    EXPECT_EQ(2u, GetField(gs[4], 25, 29));
    f.p->SetGeometryShaderMaximumThreads(0);
    f.p->SetGeometryShaderMaximumThreads(33);
    EXPECT_EQ(2u, GetField(gs[4], 25, 29));
    EXPECT_FALSE(f.Indirect(I_GS_UNIT)); // the thread count marks nothing

    f.p->SetGeometrySVBIPostIncrementValue(5);
    // All ones turns the post-increment off by clearing bit 27, and this marks the unit, unlike
    // the thread count above.
    f.p->SetGeometryShaderPostIncrementSVBIState(0xFFFFFFFFu);
    EXPECT_EQ(0u, GetField(gs[6], 27, 27));
    EXPECT_TRUE(f.Indirect(I_GS_UNIT));
    // The increment field has ten bits and so ends at 1,023. A value of 2,000 still sets the
    // enable bit but leaves the 5 written earlier; 1,023 is the largest that is stored.
    f.p->SetGeometryShaderPostIncrementSVBIState(2000); // on, the increment kept
    EXPECT_EQ(1u, GetField(gs[6], 27, 27));
    EXPECT_EQ(5u, GetField(gs[6], 16, 25));
    f.p->SetGeometryShaderPostIncrementSVBIState(1023);
    EXPECT_EQ(1023u, GetField(gs[6], 16, 25));
    f.p->SetGeometryShaderRenderingEnabled(true);
    EXPECT_EQ(1u, GetField(gs[4], 8, 8));

    f.p->SetClipperMaximumThreads(16);
    EXPECT_EQ(15u, GetField(f.Hw().ClipperUnit.Dw[4], 25, 29));
    f.p->SetClipperMaximumThreads(17);
    EXPECT_EQ(15u, GetField(f.Hw().ClipperUnit.Dw[4], 25, 29));
}

TEST(Gen5_75Units, ClipModeZeroUnderTheWorkaround)
{
    for (bool workaround : {false, true})
    {
        Core7 f;
        ASSERT_NE(f.p, nullptr);
        // Starts from an empty set so that the one workaround set below is the sole difference
        // between the two passes. With it, clip mode 0 is written as 5; the unit is marked either
        // way.
        f.factory.client.ClearWorkarounds();
        if (workaround)
        {
            f.factory.client.SetWorkaround(16, 7);
        }
        f.p->SetClipperClipMode(0);
        EXPECT_EQ(workaround ? 5u : 0u, GetField(f.Hw().ClipperUnit.Dw[5], 13, 15));
        EXPECT_TRUE(f.Indirect(I_CLIP_UNIT));
    }
}

TEST(Gen5_75VertexInput, ElementDestinationTakesAnyOffset)
{
    Core7 f;
    ASSERT_NE(f.p, nullptr);
    // Each element has two dwords after one leading dword, so this is the second dword of element
    // 17. That is the last index accepted: 17 returns 1 and 18 returns 0.
    uint32_t& d1 = f.Hw().VertexElements.Dw[2 + 2 * 17];
    d1 = 0x12;
    EXPECT_EQ(1u, f.p->SetVertexElementDestination(17, 1, 2, 3, 4, 4000));
    EXPECT_EQ(1u, GetField(d1, 28, 30));
    EXPECT_EQ(2u, GetField(d1, 24, 26));
    EXPECT_EQ(3u, GetField(d1, 20, 22));
    EXPECT_EQ(4u, GetField(d1, 16, 18));
    EXPECT_EQ(0x12u, GetField(d1, 0, 7)); // the destination offset is not written here
    EXPECT_TRUE(f.Direct(S_VERTEX_ELEMENTS));
    EXPECT_EQ(0u, f.p->SetVertexElementDestination(18, 1, 2, 3, 4, 0));
}

TEST(Gen5_75VertexInput, BufferWithoutBytesUnderEachDriverModel)
{
    {
        Core7 f(GHAL3D_DRIVER_MODEL_1);
        ASSERT_NE(f.p, nullptr);
        // Buffer 3's entry: four dwords per buffer after one leading dword. The patch record used
        // below has five dwords per buffer after two, and its length is the fourth of them.
        uint32_t* entry = &f.Hw().VertexBuffers.Dw[1 + 4 * 3];
        entry[1] = 0x5000;
        entry[2] = 0x77;
        // With no buffer bound the length is 0, bit 13 of the entry is set and the end address is
        // made equal to the start, replacing the 0x77 seeded above.
        f.p->SetVertexBufferLength(3, nullptr);
        EXPECT_EQ(0u, f.Hw().VertexBufferPatch.Dw[2 + 5 * 3 + 3]);
        EXPECT_EQ(1u, GetField(entry[0], 13, 13));
        EXPECT_EQ(entry[1], entry[2]);

        // 36 bytes from an address of 0x5000: the last byte is 0x5023.
        uint8_t memory[36] = {};
        CBufferResource* buffer = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, CBufferResource::Create(memory, 0, sizeof(memory), RESOURCE_BINDING(0), buffer));
        f.C()->Api.VertexBuffers[3] = buffer;
        // The same call with a buffer bound takes the size from it. The end address is inclusive,
        // 0x5000 + 36 - 1 = 0x5023, and bit 13 is cleared again.
        f.p->SetVertexBufferLength(3, nullptr);
        EXPECT_EQ(36u, f.Hw().VertexBufferPatch.Dw[2 + 5 * 3 + 3]);
        EXPECT_EQ(0x5023u, entry[2]);
        EXPECT_EQ(0u, GetField(entry[0], 13, 13));
        f.C()->Api.VertexBuffers[3] = nullptr;
        CBufferResource::Delete(buffer);
    }
    {
        Core7 f(GHAL3D_DRIVER_MODEL_2);
        ASSERT_NE(f.p, nullptr);
        // Under driver model 2 the same call must leave the complete image as it was.
        const std::vector<uint8_t> before = f.Image();
        f.p->SetVertexBufferLength(3, nullptr);
        EXPECT_EQ(before, f.Image());
    }
}

TEST(Gen5_75Statistics, EnableDerivesEveryUnitAtOnce)
{
    Core7 f;
    ASSERT_NE(f.p, nullptr);
    // Gives the mode a value that differs from 0x3FF, so the next call is a real change and must
    // mark it. The repeat of 0x3FF after that must mark nothing.
    EXPECT_TRUE(f.p->SetStatisticsMode(SStatisticsMode{0x1}));
    f.Clear();
    EXPECT_TRUE(f.p->SetStatisticsMode(SStatisticsMode{0x3FF}));
    EXPECT_TRUE((f.C()->Sw.Gen4DirtyFlags & Bit64(G4_STATISTICS_MODE)) != 0);
    f.Clear();
    EXPECT_TRUE(f.p->SetStatisticsMode(SStatisticsMode{0x3FF}));
    EXPECT_EQ(0u, f.C()->Sw.Gen4DirtyFlags);

    ASSERT_TRUE(f.p->SetStatisticsEnable(true));
    const G4HDL::S3DStateContext& hw = f.Hw();
    EXPECT_EQ(1u, GetField(hw.VertexFetchStatistics.Dw[0], 0, 0));
    EXPECT_EQ(1u, GetField(hw.VertexShaderUnit.Dw[4], 10, 10));
    EXPECT_EQ(1u, GetField(hw.GeometryShaderUnit.Dw[4], 10, 10));
    EXPECT_EQ(1u, GetField(hw.GeometryShaderUnit.Dw[4], 9, 9));
    EXPECT_EQ(1u, GetField(hw.StripsFansUnit.Dw[4], 10, 10));
    EXPECT_EQ(1u, GetField(hw.ClipperUnit.Dw[4], 10, 10));
    EXPECT_EQ(0u, GetField(hw.ClipperUnit.Dw[4], 9, 9)); // never written on this core
    EXPECT_EQ(1u, GetField(hw.WindowerUnit.Dw[4], 0, 0));
    EXPECT_EQ(1u, GetField(hw.ColorCalculatorUnit.Dw[5], 15, 15));
    EXPECT_TRUE(f.Direct(S_VERTEX_FETCH_STATISTICS));
    // The low six bits, one per indirect unit, are all marked by the single enable call.
    EXPECT_EQ(0x3Full, f.Hw().IndirectStateDirtyFlags & 0x3F);
    EXPECT_EQ(0u, f.C()->Sw.Gen4DirtyFlags & Bit64(G4_STATISTICS_ENABLE)); // no comparison, no G 29

    // The binding's form leaves GS d4 bit 9 as it is.
    f.C()->Sw.StatisticsEnable = 0;
    EXPECT_EQ(RETVAL_SUCCESS, f.p->SetStatisticsState());
    EXPECT_EQ(0u, GetField(hw.GeometryShaderUnit.Dw[4], 10, 10));
    EXPECT_EQ(1u, GetField(hw.GeometryShaderUnit.Dw[4], 9, 9));
}

// Stream-output index limits over a target of resource type 8.
class Gen5_75StreamOutput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(f.p, nullptr);
        const unsigned strides[1] = {16};
        ASSERT_EQ(RETVAL_SUCCESS, CStreamOutput::Create(1, strides, 1, 0, so));
        ASSERT_EQ(RETVAL_SUCCESS, so->SetStreamOutputDeclaration(0, 0, 0, 0xF, 0));
        ASSERT_EQ(RETVAL_SUCCESS, CBufferResource::Create(memory, 0, sizeof(memory), RESOURCE_BINDING(0), buffer));
        // Overrides the type given by Create, because the index limits are tested on a target of
        // this type.
        buffer->m_Type = RESOURCE_TYPE(8);
        ASSERT_EQ(RETVAL_SUCCESS, CBufferState::Create(27, 0, 68, buffer, state));
        f.C()->Api.StreamOutput = so;
        f.C()->Api.StreamOutputBufferStates[0] = state;
    }
    // gtest runs this even when SetUp stopped at a failed assertion, so the processor is checked
    // first. The context's bare pointers are cleared before the objects they name are deleted, and
    // the buffer state goes before its buffer.
    void TearDown() override
    {
        if (f.p != nullptr)
        {
            f.C()->Api.StreamOutput = nullptr;
            f.C()->Api.StreamOutputBufferStates[0] = nullptr;
            f.C()->Api.StreamOutputCompanionResources[0] = nullptr;
        }
        CBufferState::Delete(state);
        CBufferResource::Delete(buffer);
        CStreamOutput::Delete(so);
    }
    // The index limit of target i is read from the fourth dword of its PerIndex entry.
    uint32_t Limit(unsigned i) const { return f.Hw().PerIndex[i].Dw[3]; }

    Core7 f;
    // 1,088 bytes are 64 bytes of offset plus 1,024 bytes, which is room for exactly 64 vertices
    // of 16 bytes.
    uint8_t memory[1088] = {};
    CStreamOutput* so = nullptr;
    CBufferResource* buffer = nullptr;
    CBufferState* state = nullptr;
};

TEST_F(Gen5_75StreamOutput, ExplicitOffsetLimitsSlotZeroAndFreesTheOthers)
{
    f.C()->Api.StreamOutputBufferOffsets[0] = 64;
    buffer->m_DataPending = 1;
    EXPECT_EQ(RETVAL_SUCCESS, f.p->SetStreamOutputBufferState());
    EXPECT_EQ(64u, Limit(0)); // (1,088 - 64) / 16
    // Slots without a target get the largest limit instead of 0, so they do not hold back the one
    // that is bound, and they are marked as well.
    for (unsigned i = 1; i < 4; ++i)
    {
        EXPECT_EQ(0xFFFFFFFFu, Limit(i)) << i;
        EXPECT_TRUE(f.Direct(S_STREAM_VERTEX_BUFFER_INDEX + i));
    }
    // Past the end: no vertex fits.
    f.C()->Api.StreamOutputBufferOffsets[0] = 1088;
    EXPECT_EQ(RETVAL_SUCCESS, f.p->SetStreamOutputBufferState());
    EXPECT_EQ(0u, Limit(0));
}

TEST_F(Gen5_75StreamOutput, AppendingToAFullBufferLeavesNoRoom)
{
    CPrivateResource* counters = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CPrivateResource::Create(f.context->GetResourceManager(), PRIVATE_RESOURCE_TYPE_GENERAL,
                                                       128, 0x1003F, counters));
    f.C()->Api.StreamOutputCompanionResources[0] = counters;
    // All ones asks to append: the start then comes from the buffer's write offset and the count
    // in the companion resource, not from an explicit offset.
    f.C()->Api.StreamOutputBufferOffsets[0] = 0xFFFFFFFFu;
    buffer->m_LastStride = 8; // the stride changes to 16
    buffer->m_WriteOffset = 64;
    const struct
    {
        uint32_t written; // vertices of 8 bytes after byte 64
        uint32_t limit;
    } cases[] = {{63, (1088 - 64 - 504) / 16}, {128, 0}, {200, 0}};
    for (const auto& k : cases)
    {
        *static_cast<uint32_t*>(counters->Lock(SLockFlags{0})) = k.written;
        counters->Unlock();
        // Set again in each pass, so every case starts from the 8-byte stride whatever the
        // previous call left in the field.
        buffer->m_LastStride = 8;
        EXPECT_EQ(RETVAL_SUCCESS, f.p->SetStreamOutputBufferState());
        EXPECT_EQ(k.limit, Limit(0)) << k.written;
    }
    f.C()->Api.StreamOutputCompanionResources[0] = nullptr;
    CPrivateResource::Delete(counters);
}

TEST_F(Gen5_75StreamOutput, NoObjectTurnsThePostIncrementOff)
{
    f.C()->Api.StreamOutput = nullptr;
    // Set by hand first, so that the check below shows the call clearing the bit.
    PutBit(f.Hw().GeometryShaderUnit.Dw[6], 27, true);
    EXPECT_EQ(RETVAL_SUCCESS, f.p->SetStreamOutputBufferState());
    EXPECT_EQ(0u, GetField(f.Hw().GeometryShaderUnit.Dw[6], 27, 27));
    EXPECT_TRUE(f.Indirect(I_GS_UNIT));
}

TEST(Gen5_75Urb, CommandStreamerFenceTakesElevenBits)
{
    Core7 f;
    ASSERT_NE(f.p, nullptr);
    // VS 256, GS 0, CLIP 0, SF 767 rows, CS 1 row: the command-streamer fence ends at 1,024.
    ASSERT_EQ(RETVAL_SUCCESS, f.p->SetURBFenceRegions(1, 256, 0, 0, 767));
    // The last fence is 256 + 767 + 1 = 1,024, which ten bits cannot hold, so it fills bits 20 to
    // 30 as 0x400. The two ten-bit fields below it both hold 1,023.
    EXPECT_EQ(0x400FFFFFu, f.Hw().UrbFence.Dw[2]);
    EXPECT_EQ(1024u, GetField(f.Hw().UrbFence.Dw[2], 20, 30));
}

TEST(Gen5_75Heap, GeneralStateBaseAndBoundsFromTheHeap)
{
    Core7 f;
    ASSERT_NE(f.p, nullptr);
    CPrivateResource* heap = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CPrivateResource::Create(f.context->GetResourceManager(), PRIVATE_RESOURCE_TYPE_GENERAL,
                                                       8192, 0x1003F, heap));
    heap->m_MemoryAddress = 0x12345000;
    uint32_t* sba = f.Hw().StateBaseAddress.Dw;
    // Seeds a low bit to show that writing the base changes just bits 12 to 31.
    sba[1] |= 0x1;
    EXPECT_EQ(RETVAL_SUCCESS, f.p->SetGeneralStateHeap(heap));
    EXPECT_EQ(0x12345u, GetField(sba[1], 12, 31));
    EXPECT_EQ(0x12345u, GetField(sba[4], 12, 31));
    // The bound is the base plus the heap's 8,192 bytes, two pages of 4,096: 0x12345 + 2 =
    // 0x12347.
    EXPECT_EQ(0x12347u, GetField(sba[5], 12, 31));
    EXPECT_EQ(0x12347u, GetField(sba[7], 12, 31));
    EXPECT_EQ(1u, sba[1] & 0xFFFu);
    EXPECT_TRUE(f.Direct(S_STATE_BASE_ADDRESS));
    // Takes the heap off the processor before it is deleted, so no pointer to it stays behind.
    f.p->SetGeneralStateHeap(nullptr);
    CPrivateResource::Delete(heap);
}

TEST(Gen5_75Factory, EveryFamilyCoreHasItsClass)
{
    const struct
    {
        STATE_PROCESSOR_CLASS cls;
    } rows[] = {{STATE_PROCESSOR_CLASS::GEN4_0}, {STATE_PROCESSOR_CLASS::GEN4_5}, {STATE_PROCESSOR_CLASS::GEN5_5},
                {STATE_PROCESSOR_CLASS::GEN5_75}};
    for (const auto& r : rows)
    {
        // The constructor table is indexed by the enum's value, so a class whose entry was left
        // empty shows up here as null.
        EXPECT_NE(nullptr, StateProcessorConstructors()[static_cast<uint32_t>(r.cls)]);
    }
}

} // namespace
} // namespace stateTest
