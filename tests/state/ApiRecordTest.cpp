// The API state record: the defaults a new context gets, and the base value setters, which mark only on a
// change (the stream-output offset every time) and ignore out-of-range arguments.
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "tests/state/support/TestStateProcessor.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace stateTest
{
namespace
{

// Checks the API state record through the setters that write it and the dirty flags they leave.
// Each test gets its own initialized processor and reaches its live record through R(). The usual
// pattern is to clear DirtyFlags, call a setter, then compare the whole flag word, so a stray
// extra bit fails as surely as a missing one. The tests cover the defaults, marking on change,
// refused arguments and the clearing of a flag by a pipeline binding.
class ApiRecord : public ::testing::Test
{
protected:
    // A failed assertion here makes the framework skip the test body, but TearDown still runs.
    void SetUp() override
    {
        m_P = new CTestStateProcessor();
        m_P->AddRef();
        ASSERT_EQ(m_P->Initialize(), RETVAL_SUCCESS);
    }
    void TearDown() override
    {
        // Deletion goes through a pointer of the base type that declares Delete. m_P keeps its old
        // value, which is harmless only because the next test has a new fixture.
        CPrivateStateProcessor* p = m_P;
        CPrivateStateProcessor::Delete(p);
    }
    // A reference to the processor's own record, not a copy: clearing a flag through it changes
    // what the next setter or binding sees.
    SStateProcessorContext& R() { return *m_P->GetStateContext(); }

    CTestStateProcessor* m_P = nullptr;
};

TEST_F(ApiRecord, DefaultsOfANewContext)
{
    const SStateProcessorContext& r = R();
    EXPECT_EQ(r.FrontWindingMode, 1u);
    EXPECT_EQ(r.CullMode, 1u);
    EXPECT_EQ(r.FrontfaceFillMode, 0u);
    EXPECT_EQ(r.BackfaceFillMode, 0u);
    EXPECT_EQ(r.PrimitiveTopology, 0u);
    EXPECT_FLOAT_EQ(r.PointWidthMin, 0.125f);
    EXPECT_FLOAT_EQ(r.PointWidthMax, 255.875f);
    EXPECT_EQ(r.SpecialVertexElement, kNoSlot);
    // By default each vertex element binding refers to its own index.
    for (uint32_t i = 0; i < kVertexElementBindingCount; ++i)
    {
        EXPECT_EQ(r.VertexElementBinding[i], i);
    }
    // The expected bytes come from the blend state's own initializer, so a change of its defaults
    // needs no change here.
    SBlendStateStateData blend;
    CBlendState::InitBlendStateData(blend);
    EXPECT_EQ(std::memcmp(&r.BlendStateData, &blend, sizeof(blend)), 0);
    const SDepthStencilStateData zero = {};
    EXPECT_EQ(std::memcmp(&r.DepthStencilStateData, &zero, sizeof(zero)), 0);
    EXPECT_EQ(r.VertexShader, nullptr);
    EXPECT_EQ(r.IndexBuffer, nullptr);
    EXPECT_EQ(r.IndexBufferCutEnable, 0u);
    EXPECT_EQ(r.VertexCacheInvalidate, 0u);
    EXPECT_EQ(r.BoundColorBufferCount, 0u);
    // Left for the generation's construction: the vertex-buffer mask and the direct-state pointer.
    EXPECT_EQ(r.VertexBufferDirtyMask, (1ull << 33) - 1);
    // The pointer has to lead to the flags of the processor's current context, so the address is
    // compared and not a value.
    EXPECT_EQ(r.DirectStateDirtyFlagsPointer, m_P->GetCurrentContext()->DirectStateDirtyFlags);
}

// Filling the record with 0xA5 first shows which fields the call writes: one still holding the
// pattern was left alone, as DirtyFlags is, while CullMode has become 1.
TEST_F(ApiRecord, InitializeStateContextKeepsWhatItDoesNotOwn)
{
    STestStateContext record;
    std::memset(&record, 0xA5, sizeof(record));
    m_P->InitializeStateContext(&record.Api);
    EXPECT_EQ(record.Api.DirtyFlags, 0xA5A5A5A5A5A5A5A5ull);
    EXPECT_EQ(record.Api.HighestSurfaceSlot[3], 0xA5A5A5A5u);
    EXPECT_EQ(record.Api.VertexBufferDirtyMask, 0xA5A5A5A5A5A5A5A5ull);
    EXPECT_EQ(record.Api.CullMode, 1u);
    EXPECT_EQ(record.Api.VertexShader, nullptr);
    // A null record must be accepted; the test passes by returning from the call.
    m_P->InitializeStateContext(nullptr);
}

// One row of the setter table. `set` and `setOther` must store different values in the same field,
// and `bit` is the entire flag word expected after the change.
struct SValueCase
{
    const char* name;
    std::function<void(CPublicStateProcessor&)> set;
    std::function<void(CPublicStateProcessor&)> setOther;
    uint64_t bit;
};

// For topology: 5 is stored and the flags cleared, then 4 must give exactly bit 32; after another
// clearing, 4 again must give 0.
TEST_F(ApiRecord, SettersMarkOnlyOnAChange)
{
    // The rows share one processor, so earlier values persist: the minimum point width is 1.0 by
    // the time the maximum is set to 64. Both widths report through bit 37.
    const SValueCase cases[] = {
        {"topology", [](CPublicStateProcessor& p) { p.SetPrimitiveTopology(4); },
         [](CPublicStateProcessor& p) { p.SetPrimitiveTopology(5); }, DirtyBit(32)},
        {"front fill", [](CPublicStateProcessor& p) { p.SetFrontfaceFillMode(2); },
         [](CPublicStateProcessor& p) { p.SetFrontfaceFillMode(1); }, DirtyBit(34)},
        {"back fill", [](CPublicStateProcessor& p) { p.SetBackfaceFillMode(2); },
         [](CPublicStateProcessor& p) { p.SetBackfaceFillMode(1); }, DirtyBit(35)},
        {"index format", [](CPublicStateProcessor& p) { p.SetIndexBufferFormat(51); },
         [](CPublicStateProcessor& p) { p.SetIndexBufferFormat(52); }, DirtyBit(40)},
        {"index offset", [](CPublicStateProcessor& p) { p.SetIndexBufferAddressOffset(64); },
         [](CPublicStateProcessor& p) { p.SetIndexBufferAddressOffset(128); }, DirtyBit(41)},
        {"index cut", [](CPublicStateProcessor& p) { p.SetIndexBufferCutEnable(true); },
         [](CPublicStateProcessor& p) { p.SetIndexBufferCutEnable(false); }, DirtyBit(42)},
        {"pitch of slot 32", [](CPublicStateProcessor& p) { p.SetVertexBufferPitch(32, 12); },
         [](CPublicStateProcessor& p) { p.SetVertexBufferPitch(32, 16); }, DirtyBit(44)},
        {"offset of slot 3", [](CPublicStateProcessor& p) { p.SetVertexBufferAddressOffset(3, 12); },
         [](CPublicStateProcessor& p) { p.SetVertexBufferAddressOffset(3, 16); }, DirtyBit(45)},
        {"point width min", [](CPublicStateProcessor& p) { p.SetPointWidthMin(1.0f); },
         [](CPublicStateProcessor& p) { p.SetPointWidthMin(2.0f); }, DirtyBit(37)},
        {"point width max", [](CPublicStateProcessor& p) { p.SetPointWidthMax(255.875f); },
         [](CPublicStateProcessor& p) { p.SetPointWidthMax(64.0f); }, DirtyBit(37)},
    };
    for (const SValueCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Ensures that the next call is a real change. Without it the maximum point width would
        // fail, because 255.875 is already the default.
        c.setOther(*m_P);
        R().DirtyFlags = 0;
        c.set(*m_P);
        EXPECT_EQ(R().DirtyFlags, c.bit);
        R().DirtyFlags = 0;
        c.set(*m_P);
        EXPECT_EQ(R().DirtyFlags, 0u);
    }
}

// Slot 32 is the last one accepted and 33 the first refused. Its mask bit lies above the low 32
// bits, which is why the mask and the literal are 64 bits wide.
TEST_F(ApiRecord, VertexBufferSettersMarkTheSlotAndIgnoreSlotsBeyondTheCount)
{
    R().DirtyFlags = 0;
    R().VertexBufferDirtyMask = 0;
    EXPECT_TRUE(m_P->SetVertexBufferPitch(32, 20));
    EXPECT_EQ(R().VertexBufferPitch[32], 20u);
    EXPECT_EQ(R().VertexBufferDirtyMask, 1ull << 32);
    // Cleared again so that a mark left by the refused calls would show.
    R().DirtyFlags = 0;
    EXPECT_FALSE(m_P->SetVertexBufferPitch(33, 20));
    EXPECT_FALSE(m_P->SetVertexBufferAddressOffset(33, 20));
    EXPECT_EQ(R().DirtyFlags, 0u);
}

// The values lie just past the limits: 256 against 255.875, and 0 against 0.125.
TEST_F(ApiRecord, PointWidthsOutsideTheRangeChangeNothing)
{
    R().DirtyFlags = 0;
    EXPECT_FALSE(m_P->SetPointWidthMax(256.0f));
    EXPECT_FALSE(m_P->SetPointWidthMin(0.0f));
    // Each ordered comparison with NaN is false, so a check that only rejects values below or
    // above the limits would let it through.
    EXPECT_FALSE(m_P->SetPointWidthMin(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FLOAT_EQ(R().PointWidthMax, 255.875f);
    EXPECT_FLOAT_EQ(R().PointWidthMin, 0.125f);
    EXPECT_EQ(R().DirtyFlags, 0u);
}

// Unlike the setters in the table above, this one must mark even when the offset repeats, and it
// also updates the buffer bound to the slot.
TEST_F(ApiRecord, StreamOutputOffsetAlwaysMarks)
{
    CBufferResource* buffer = nullptr;
    ASSERT_EQ(CBufferResource::Create(nullptr, 0, 4096, 0, buffer), RETVAL_SUCCESS);
    CBufferState* target = nullptr;
    ASSERT_EQ(CBufferState::Create(27, 0, 1024, buffer, target), RETVAL_SUCCESS);
    // An empty slot is marked and stored without touching a resource.
    R().DirtyFlags = 0;
    EXPECT_TRUE(m_P->SetStreamOutputBufferOffset(2, 64));
    EXPECT_EQ(R().DirtyFlags, DirtyBit(53));
    EXPECT_EQ(R().StreamOutputBufferOffsets[2], 64u);

    // Binding to slot 2 is what lets the following offset calls reach the buffer resource.
    ASSERT_TRUE(m_P->SetStreamOutputBufferState(target, 2));
    // A nonzero size, so that the reset to 0 by the setter can be seen.
    buffer->m_WrittenSize = 500;
    // The second pass sets the same 128 again and still expects the mark.
    for (int i = 0; i < 2; ++i)
    {
        R().DirtyFlags = 0;
        EXPECT_TRUE(m_P->SetStreamOutputBufferOffset(2, 128));
        EXPECT_EQ(R().DirtyFlags, DirtyBit(53)) << i;
    }
    EXPECT_EQ(buffer->m_WriteOffset, 128u);
    EXPECT_EQ(buffer->m_OffsetValid, 1u);
    EXPECT_EQ(buffer->m_WrittenSize, 0u);
    // All ones leaves the buffer alone.
    buffer->m_WrittenSize = 7;
    EXPECT_TRUE(m_P->SetStreamOutputBufferOffset(2, 0xFFFFFFFFu));
    EXPECT_EQ(R().StreamOutputBufferOffsets[2], 0xFFFFFFFFu);
    // The 7 stored beforehand survives, whereas the offset of 128 had reset the size; only the
    // slot's stored offset changes.
    EXPECT_EQ(buffer->m_WrittenSize, 7u);
    R().DirtyFlags = 0;
    EXPECT_FALSE(m_P->SetStreamOutputBufferOffset(4, 0));
    EXPECT_EQ(R().DirtyFlags, 0u);
    // The slot is emptied first so the processor no longer refers to the state, then the state is
    // deleted before the resource it was created on.
    ASSERT_TRUE(m_P->SetStreamOutputBufferState(nullptr, 2));
    CBufferState::Delete(target);
    CBufferResource::Delete(buffer);
}

// Follows one element through being set, repeated, put out of use and restored, checking both the
// mark and which index the record holds as special.
TEST_F(ApiRecord, VertexElementsAndTheSpecialElement)
{
    const SVertexElement element = {16, 0, 5, 0, 8, 1};
    R().DirtyFlags = 0;
    EXPECT_TRUE(m_P->SetVertexElement(7, element));
    EXPECT_EQ(R().DirtyFlags, DirtyBit(38));
    EXPECT_EQ(R().SpecialVertexElement, 7u);
    R().DirtyFlags = 0;
    // An identical element is accepted but leaves no mark, so true does not mean that something
    // changed.
    EXPECT_TRUE(m_P->SetVertexElement(7, element));
    EXPECT_EQ(R().DirtyFlags, 0u);
    // Only the in-use byte changes: marked, and the special element is no longer in use.
    SVertexElement unused = element;
    unused.Valid = 0;
    EXPECT_TRUE(m_P->SetVertexElement(7, unused));
    EXPECT_EQ(R().DirtyFlags, DirtyBit(38));
    EXPECT_EQ(R().SpecialVertexElement, kNoSlot);
    // Another index does not reset it.
    EXPECT_TRUE(m_P->SetVertexElement(7, element));
    // Index 2 receives an element not in use while 7 is special; only a change to 7 itself may
    // reset the special index.
    EXPECT_TRUE(m_P->SetVertexElement(2, unused));
    EXPECT_EQ(R().SpecialVertexElement, 7u);
    R().DirtyFlags = 0;
    // An index out of range is refused and leaves the flags at 0.
    EXPECT_FALSE(m_P->SetVertexElement(34, element));
    EXPECT_EQ(R().DirtyFlags, 0u);
}

// The request is sticky: true raises it, and a later false must not withdraw it. It has no dirty
// bit, so code that depends on it has to read the field.
TEST_F(ApiRecord, VertexCacheInvalidateIsOnlySet)
{
    R().DirtyFlags = 0;
    m_P->SetVertexCacheInvalidateEnable(false);
    EXPECT_EQ(R().VertexCacheInvalidate, 0u);
    m_P->SetVertexCacheInvalidateEnable(true);
    EXPECT_EQ(R().VertexCacheInvalidate, 1u);
    m_P->SetVertexCacheInvalidateEnable(false);
    EXPECT_EQ(R().VertexCacheInvalidate, 1u);
    EXPECT_EQ(R().DirtyFlags, 0u);
}

// Two equal calls leave a single bit pending. The binding then consumes it, after which the flag
// word is 0 and IsPipelineDirty turns false.
TEST_F(ApiRecord, TopologyBitClearsWithABinding)
{
    R().DirtyFlags = 0;
    m_P->SetPrimitiveTopology(3);
    m_P->SetPrimitiveTopology(3);
    EXPECT_EQ(R().DirtyFlags, DirtyBit(32));
    EXPECT_TRUE(m_P->IsPipelineDirty());
    // The binding must succeed here with only the topology set on an otherwise new context.
    EXPECT_EQ(m_P->BindPipeline(), RETVAL_SUCCESS);
    EXPECT_EQ(R().DirtyFlags, 0u);
    EXPECT_FALSE(m_P->IsPipelineDirty());
}

} // namespace
} // namespace stateTest
