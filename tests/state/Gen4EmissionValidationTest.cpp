// Validation before a sync on the generation 4 leaves: dirt dropped when an image matches what was last
// written, dirt added by the hardware rules and workarounds, and the read-after-write hazard's flush bits.
#include "tests/state/support/TestGen4Leaf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace stateTest
{
namespace
{

// Builds a context for one core with the given workarounds, finds its state processor and wipes
// the direct dirty flags, so each test starts from no dirt. A test then changes an image in Hw(),
// marks its bit, calls ValidateState() and compares the flags that remain. p can be null, so every
// test checks it before use.
struct ValidationFixture
{
    ValidationFixture(uint32_t core, const std::vector<std::pair<uint32_t, uint32_t>>& workarounds = {})
    {
        // The workarounds go to the client before Make, so they are already in place while the
        // context is created.
        for (const auto& w : workarounds)
        {
            factory.client.SetWorkaround(w.first, w.second);
        }
        context = factory.Make(core);
        p = CGen4LeafFactory<CGen5_75StateProcessor>::ProcessorOf(context);
        // A fatal gtest assertion cannot be used in a constructor, so a null p is only skipped
        // here and left for the test to report.
        if (p != nullptr)
        {
            ClearDirect();
        }
    }
    // The destructor body runs before the members are destroyed, so the factory is still alive
    // while the context is deleted.
    ~ValidationFixture() { CContext::Delete(context); }
    G4HDL::S3DStateContext& Hw() const { return p->GetGen4Context()->Hw; }
    void ClearDirect() const { std::memset(Hw().DirectStateDirtyFlags, 0, sizeof(Hw().DirectStateDirtyFlags)); }
    // The flags are an array of 64-bit words: bit 70 would land in word 1 as bit 6. The constant
    // must be 64 bits wide, or shifts of 32 and more would be undefined.
    void Mark(uint32_t bit) const { Hw().DirectStateDirtyFlags[bit / 64] |= 1ull << (bit % 64); }
    bool Direct(uint32_t bit) const { return (Hw().DirectStateDirtyFlags[bit / 64] >> (bit % 64) & 1u) != 0; }
    // Covers bits 0 to 63 only; dirt in a later word goes unnoticed by the comparisons that use
    // it.
    uint64_t Word0() const { return Hw().DirectStateDirtyFlags[0]; }

    CGen4LeafFactory<CGen5_75StateProcessor> factory;
    CContext* context = nullptr;
    CGen5_75StateProcessor* p = nullptr;
};

// Each bit must be below 64, as the result is compared with the first word alone.
uint64_t Bits(std::initializer_list<uint32_t> bits)
{
    uint64_t word = 0;
    for (uint32_t b : bits)
    {
        word |= 1ull << b;
    }
    return word;
}

TEST(Gen4Validation, NothingDirtyStaysClean)
{
    ValidationFixture f(7);
    ASSERT_NE(f.p, nullptr);
    EXPECT_TRUE(f.p->ValidateState());
    EXPECT_EQ(f.Word0(), 0u);
}

// The shadow starts zeroed: a changed stipple is kept; set back to the last-written (zero) image, it goes.
TEST(Gen4Validation, LineStippleChangedAndChangedBackIsDropped)
{
    ValidationFixture f(7);
    ASSERT_NE(f.p, nullptr);
    std::memset(f.Hw().LineStipple.Dw, 0, sizeof(f.Hw().LineStipple.Dw));
    f.p->SetLineStipplePattern(0x00F0);
    ASSERT_TRUE(f.Direct(S_LINE_STIPPLE));
    f.p->ValidateState();
    EXPECT_TRUE(f.Direct(S_LINE_STIPPLE));

    // Without this the assertion below could pass on the bit left from the first half. No sync
    // happens in between, so the second validation still compares with the zeroed shadow, not with
    // 0x00F0.
    f.ClearDirect();
    f.p->SetLineStipplePattern(0);
    ASSERT_TRUE(f.Direct(S_LINE_STIPPLE));
    f.p->ValidateState();
    EXPECT_EQ(f.Word0(), 0u);
}

TEST(Gen4Validation, ChangedStreamerUrbStateMarksTheFence)
{
    ValidationFixture f(7);
    ASSERT_NE(f.p, nullptr);
    f.Hw().UrbState.Dw[1] = 0x41;
    // Empties the six-bit field at bits 8 to 13 (mask 0x3F00), so that the 0x2000 expected at the
    // end can only come from validation.
    f.Hw().UrbFence.Dw[0] &= ~(0x3Fu << 8);
    f.Mark(S_CS_URB_STATE);
    f.p->ValidateState();
    EXPECT_EQ(f.Word0(), Bits({S_CS_URB_STATE, S_URB_FENCE, S_CONSTANT_BUFFER}));
    EXPECT_EQ(f.Hw().UrbFence.Dw[0] & (0x3Fu << 8), 1u << 13);
}

TEST(Gen4Validation, UnchangedStreamerUrbStateIsDropped)
{
    ValidationFixture f(7);
    ASSERT_NE(f.p, nullptr);
    // Now the image equals the zeroed shadow. The bit must go without first pulling in the fence
    // and constant buffer, hence the empty word and the untouched fence field.
    std::memset(f.Hw().UrbState.Dw, 0, sizeof(f.Hw().UrbState.Dw));
    f.Hw().UrbFence.Dw[0] &= ~(0x3Fu << 8);
    f.Mark(S_CS_URB_STATE);
    f.p->ValidateState();
    EXPECT_EQ(f.Word0(), 0u);
    EXPECT_EQ(f.Hw().UrbFence.Dw[0] & (0x3Fu << 8), 0u);
}

TEST(Gen4Validation, DepthBufferAddsFencePointersAndConstantBuffer)
{
    ValidationFixture f(7);
    ASSERT_NE(f.p, nullptr);
    f.Mark(S_DEPTH_BUFFER);
    f.p->ValidateState();
    EXPECT_EQ(f.Word0(), Bits({S_DEPTH_BUFFER, S_PIPELINED_STATE_POINTERS, S_URB_FENCE, S_CONSTANT_BUFFER}));
}

// Workaround rows: the dirt they add on top of one set bit.
TEST(Gen4Validation, WorkaroundRows)
{
    struct Row
    {
        const char* name;
        std::pair<uint32_t, uint32_t> workaround;
        uint32_t set;
        uint64_t expected;
    };
    // The three bits that a fence brings along. The 31.0 row leaves the group out: there the
    // streamer state is resent without a fence.
    const uint64_t fenceGroup = Bits({S_PIPELINED_STATE_POINTERS, S_URB_FENCE, S_CONSTANT_BUFFER});
    const Row rows[] = {
        {"21.3 flushes with the fence", {21, 3}, S_DEPTH_BUFFER,
         fenceGroup | Bits({S_DEPTH_BUFFER, S_PIPELINE_FLUSH})},
        {"41.3 flushes with the fence", {41, 3}, S_DEPTH_BUFFER,
         fenceGroup | Bits({S_DEPTH_BUFFER, S_PIPELINE_FLUSH})},
        {"46.4 flushes with the binding table", {46, 4}, S_BINDING_TABLE_POINTERS,
         fenceGroup | Bits({S_BINDING_TABLE_POINTERS, S_PIPELINE_FLUSH})},
        {"31.0 resends the streamer state and constants", {31, 0}, S_CONSTANT_COLOR,
         Bits({S_CONSTANT_COLOR, S_CS_URB_STATE, S_CONSTANT_BUFFER})},
        {"12.7 flushes the state cache with the base address", {12, 7}, S_STATE_BASE_ADDRESS,
         fenceGroup | Bits({S_STATE_BASE_ADDRESS, S_BINDING_TABLE_POINTERS, S_PIPELINE_FLUSH})},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name);
        // A fresh context per row keeps dirt, shadow and workarounds from leaking into the next
        // one.
        ValidationFixture f(7, {r.workaround});
        ASSERT_NE(f.p, nullptr);
        f.Hw().ConstantColor.Dw[1] = 0x3F800000; // differs from the zeroed shadow
        f.Mark(r.set);
        f.p->ValidateState();
        EXPECT_EQ(f.Word0(), r.expected);
    }
}

TEST(Gen4Validation, StateBaseAddressUnderTwelveSevenSetsTheFlushBit)
{
    ValidationFixture f(7, {{12, 7}});
    ASSERT_NE(f.p, nullptr);
    // The bit is taken out first, so finding it later proves validation set it; the comparison
    // also shows the other bits of the word unchanged.
    const uint32_t flush = f.Hw().Flush.Dw[0] & ~kFlushStateCacheInvalidate;
    f.Hw().Flush.Dw[0] = flush;
    f.Mark(S_STATE_BASE_ADDRESS);
    f.p->ValidateState();
    EXPECT_EQ(f.Hw().Flush.Dw[0], flush | kFlushStateCacheInvalidate);
}

TEST(Gen4Validation, AllFenceUpdateBitsUnderThirtyFiveOrTwentyOneSix)
{
    // Each workaround is tried alone, so either one must be enough.
    for (const auto& w : {std::pair<uint32_t, uint32_t>{30, 5}, std::pair<uint32_t, uint32_t>{21, 6}})
    {
        SCOPED_TRACE(std::to_string(w.first) + "." + std::to_string(w.second));
        ValidationFixture f(7, {w});
        ASSERT_NE(f.p, nullptr);
        f.Hw().UrbFence.Dw[0] &= ~(0x3Fu << 8);
        // Nothing is marked here: the update bits are set even when no state is dirty.
        f.p->ValidateState();
        EXPECT_EQ(f.Hw().UrbFence.Dw[0] & (0x3Fu << 8), 0x3Fu << 8);
    }
}

TEST(Gen4Validation, ClipperFlushRequestAddsTheFlush)
{
    ValidationFixture f(7);
    ASSERT_NE(f.p, nullptr);
    f.p->GetGen4Context()->Sw.ClipperFlushRequest = 1;
    f.p->ValidateState();
    EXPECT_EQ(f.Word0(), Bits({S_PIPELINE_FLUSH}));
}

TEST(Gen4Validation, ForcedFenceMarksTheGroupOnce)
{
    ValidationFixture f(7);
    ASSERT_NE(f.p, nullptr);
    f.p->ForceDirtyState(8);
    // Wipes whatever the call above marked directly, so the group seen after validation must come
    // from a request remembered outside these flags. The second validation then finds that request
    // used up.
    f.ClearDirect();
    f.p->ValidateState();
    EXPECT_EQ(f.Word0(), Bits({S_PIPELINED_STATE_POINTERS, S_URB_FENCE, S_CONSTANT_BUFFER}));
    f.ClearDirect();
    f.p->ValidateState();
    EXPECT_EQ(f.Word0(), 0u);
}

// The later generations' own rows: antialiased-line parameters, clear parameters, monochrome filter size.
TEST(Gen4Validation, LaterGenerationRowsDropUnchangedImages)
{
    ValidationFixture f(7);
    ASSERT_NE(f.p, nullptr);
    std::memset(f.Hw().AntiAliasedLineParameters.Dw, 0, sizeof(f.Hw().AntiAliasedLineParameters.Dw));
    std::memset(f.Hw().ClearParameters.Dw, 0, sizeof(f.Hw().ClearParameters.Dw));
    // Differs from the zeroed shadow, so this bit survives while the two zeroed images are
    // dropped.
    f.Hw().MonofilterSize.Dw[1] = 5;
    f.Mark(S_AA_LINE_PARAMETERS);
    f.Mark(S_CLEAR_PARAMETERS);
    f.Mark(S_MONOCHROME_FILTER_SIZE);
    f.p->ValidateState();
    EXPECT_FALSE(f.Direct(S_AA_LINE_PARAMETERS));
    EXPECT_FALSE(f.Direct(S_CLEAR_PARAMETERS));
    EXPECT_TRUE(f.Direct(S_MONOCHROME_FILTER_SIZE));
}

TEST(Gen4Validation, ReadAfterWriteHazardClearsTheRenderCacheBit)
{
    ValidationFixture f(7);
    ASSERT_NE(f.p, nullptr);
    EXPECT_EQ(f.Hw().Flush.Dw[0], 0x02000004u);
    // No validation is needed: the call itself marks the flush and clears bit 2, taking 0x02000004
    // to 0x02000000.
    f.p->SetReadAfterWriteHazard();
    EXPECT_EQ(f.Hw().Flush.Dw[0], 0x02000000u);
    EXPECT_EQ(f.Word0(), Bits({S_PIPELINE_FLUSH}));
}

} // namespace
} // namespace stateTest
