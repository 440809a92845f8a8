// The generation 4 leaves: the slots where render cores 3, 4, 6 and 7 differ, each checked on the core
// whose leaf supplies it, against the command images of the current context and its dirty words; the
// statistics buffer the created leaves make and give back.
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/BorderColor.h"
#include "kstd/GfxMem.h"
#include "tests/state/support/TestGen4Leaf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace stateTest
{
namespace
{

// Copies the bytes into a vector, so that whole images compare by value and a snapshot keeps its
// contents when the source is written later.
std::vector<uint8_t> Bytes(const void* data, size_t size)
{
    const uint8_t* b = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(b, b + size);
}

// Holds a context made for one render core, with its processor typed as the leaf under test. A
// constructor cannot use the ASSERT macros, so each test checks p itself before the first use.
template <class Leaf>
struct LeafFixture
{
    explicit LeafFixture(uint32_t core)
    {
        context = factory.Make(core);
        p = CGen4LeafFactory<Leaf>::ProcessorOf(context);
    }
    // The destructor body runs before the members are destroyed, so the factory is still there
    // while the context is deleted.
    ~LeafFixture() { CContext::Delete(context); }
    SGen4StateProcessorContext* Ctx() const { return p->GetGen4Context(); }
    G4HDL::S3DStateContext& Hw() const { return Ctx()->Hw; }
    // Clears every word of the direct set, so that a bit found set afterwards comes from the call
    // under test.
    void ClearDirect() const { std::memset(Hw().DirectStateDirtyFlags, 0, sizeof(Hw().DirectStateDirtyFlags)); }
    // Bits count through the 64-bit words: bit 45 is bit 45 of word 0, bit 70 would be bit 6 of
    // word 1.
    bool Direct(uint32_t bit) const { return (Hw().DirectStateDirtyFlags[bit / 64] >> (bit % 64) & 1u) != 0; }
    // The image covers the whole of Hw, the direct dirty words among it. Two equal images
    // therefore show that a call changed no command and marked no direct bit.
    std::vector<uint8_t> Image() const { return Bytes(&Hw(), sizeof(Hw())); }

    CGen4LeafFactory<Leaf> factory;
    CContext* context = nullptr;
    Leaf* p = nullptr;
};

TEST(Gen4Leaves, StreamVertexBufferIndicesBelowTheCommandCount)
{
    LeafFixture<CMarlowGAStateProcessor> f(4);
    ASSERT_NE(f.p, nullptr);
    f.ClearDirect();
    const std::vector<uint8_t> before = f.Image();
    // Index 4 is to be ignored altogether: no command is written and nothing is marked.
    f.p->SetStreamVertexBufferIndex(4, 0x1234);
    EXPECT_EQ(f.Image(), before);

    f.p->SetStreamVertexBufferIndex(2, 0x1234);
    EXPECT_EQ(f.Hw().PerIndex[2].Dw[2], 0x1234u);
    // Index 2 marks bit 45. The checks on bits 43 and 46 catch a mark that ignores the index or
    // lands one too high.
    EXPECT_TRUE(f.Direct(45));
    EXPECT_FALSE(f.Direct(43));
    EXPECT_FALSE(f.Direct(46));
}

TEST(Gen4Leaves, DepthBufferCoordinateOffsetWithinTheRange)
{
    LeafFixture<CMarlowGAStateProcessor> f(4);
    ASSERT_NE(f.p, nullptr);
    f.ClearDirect();
    const std::vector<uint8_t> before = f.Image();
    // Each pair is one step outside the range -8192 to 8191 on one axis, with a valid 0 on the
    // other, so one bad axis must be enough to reject both.
    const long cases[][2] = {{8192, 0}, {0, 8192}, {-8193, 0}, {0, -8193}};
    for (const auto& c : cases)
    {
        // The call returns true for a rejected offset as well. Only the unchanged image tells that
        // nothing was stored.
        EXPECT_TRUE(f.p->SetDepthBufferCoordinateOffset(c[0], c[1]));
        EXPECT_EQ(f.Image(), before) << c[0] << ", " << c[1];
    }
    EXPECT_TRUE(f.p->SetDepthBufferCoordinateOffset(-8192, 8191));
    // The first value goes to the high half, the second to the low half: -8192 is 0xE000 in 16
    // bits, and 8191 with its low three bits cleared is 8184, or 0x1FF8.
    EXPECT_EQ(f.Hw().DepthBuffer.Dw[5], 0xE0001FF8u);
    EXPECT_EQ(f.Hw().DirectStateDirtyFlags[0], 0u); // goes out with the next depth-buffer command
    EXPECT_TRUE(f.p->SetDepthBufferCoordinateOffset(13, 21)); // low three bits of both cleared
    EXPECT_EQ(f.Hw().DepthBuffer.Dw[5], (8u << 16) | 16u);
}

TEST(Gen4Leaves, DepthBufferCoordinateOffsetEnableMarksOnlyAChange)
{
    LeafFixture<CGen4_0StateProcessor> f(3);
    ASSERT_NE(f.p, nullptr);
    // Starting from disabled makes the enable below a real change. Bit 25 has the reverse sense:
    // it is set while the offset is disabled.
    f.p->SetDepthBufferCoordinateOffsetEnable(false);
    EXPECT_NE(f.Hw().DepthBuffer.Dw[1] & (1u << 25), 0u);
    f.ClearDirect();
    f.p->SetDepthBufferCoordinateOffsetEnable(true);
    EXPECT_EQ(f.Hw().DepthBuffer.Dw[1] & (1u << 25), 0u);
    EXPECT_TRUE(f.Direct(5));
    f.ClearDirect();
    // The same value again must not mark the depth buffer, or each redundant call would send the
    // command once more.
    f.p->SetDepthBufferCoordinateOffsetEnable(true);
    EXPECT_FALSE(f.Direct(5));

    // Generation 4.5 neither stores nor marks anything; 4.0 takes no offset.
    LeafFixture<CMarlowGAStateProcessor> g(4);
    ASSERT_NE(g.p, nullptr);
    std::vector<uint8_t> before = g.Image();
    g.p->SetDepthBufferCoordinateOffsetEnable(false);
    EXPECT_EQ(g.Image(), before);
    // The snapshot has to be taken anew, since it still holds the image of the other context.
    before = f.Image();
    f.p->SetDepthBufferCoordinateOffset(8, 8);
    EXPECT_EQ(f.Image(), before);
}

TEST(Gen4Leaves, VertexCacheInvalidationOnRenderCore6)
{
    LeafFixture<CGen5_5StateProcessor> f(6);
    ASSERT_NE(f.p, nullptr);
    // Both values start at zero, so the first call shows that disabling requests nothing and the
    // second that enabling writes both.
    f.Ctx()->Api.VertexBufferDirtyMask = 0;
    f.Ctx()->Api.VertexCacheInvalidate = 0;
    f.p->SetVertexCacheInvalidateEnable(false);
    EXPECT_EQ(f.Ctx()->Api.VertexBufferDirtyMask, 0u);
    EXPECT_EQ(f.Ctx()->Api.VertexCacheInvalidate, 0u);
    f.p->SetVertexCacheInvalidateEnable(true);
    // 0x1FFFF is 17 bits, one for each vertex buffer from 0 to 16.
    EXPECT_EQ(f.Ctx()->Api.VertexBufferDirtyMask, 0x1FFFFu);
    EXPECT_EQ(f.Ctx()->Api.VertexCacheInvalidate, 1u);

    f.ClearDirect();
    f.p->SetVertexBufferCacheInvalidate(16, true);
    // Buffer 16 is the last one. Its first dword is 1 + 4 * 16 = 65: one header dword, then four
    // dwords for each buffer.
    EXPECT_NE(f.Hw().VertexBuffers.Dw[1 + 4 * 16] & (1u << 12), 0u);
    f.p->SetVertexBufferCacheInvalidate(16, false);
    EXPECT_EQ(f.Hw().VertexBuffers.Dw[1 + 4 * 16] & (1u << 12), 0u);
    // Only the command image changes here; this setter leaves the direct dirty word to its caller.
    EXPECT_EQ(f.Hw().DirectStateDirtyFlags[0], 0u);
}

TEST(Gen4Leaves, SurfaceStateTemplateOfEachGeneration)
{
    LeafFixture<CGen4_0StateProcessor> f(3);
    ASSERT_NE(f.p, nullptr);
    uint32_t& d0 = f.Hw().SurfaceState.Dw[0];
    // Bit 9 is set by hand, so that the corner mode call below has something to clear.
    d0 |= 1u << 9;
    f.p->SetSurfaceStateDataReturnFormat(3);
    EXPECT_NE(d0 & (1u << 27), 0u);
    f.p->SetSurfaceStateDataReturnFormat(2);
    EXPECT_EQ(d0 & (1u << 27), 0u);
    f.p->SetSurfaceStateCubemapCornerMode(1);
    EXPECT_EQ(d0 & (1u << 9), 0u);
    std::vector<uint8_t> before = f.Image();
    f.p->SetSurfaceStateTileOffsets(5, 5);
    EXPECT_EQ(f.Image(), before);
    EXPECT_EQ(f.p->GetSurfaceStateCommandSize(), 24u);
    // Four bytes more than the command's 24, filled with a pattern that shows any write past its
    // end.
    uint8_t out[28];
    std::memset(out, 0xAB, sizeof(out));
    f.p->GetSurfaceStateCommand(out);
    EXPECT_EQ(Bytes(out, 24), Bytes(f.Hw().SurfaceState.Dw, 24));
    EXPECT_EQ(Bytes(out + 24, 4), std::vector<uint8_t>(4, 0xAB));

    LeafFixture<CMarlowGAStateProcessor> g(4);
    ASSERT_NE(g.p, nullptr);
    uint32_t& d5 = g.Hw().SurfaceState.Dw[5];
    d5 = 0x000F0000u; // bits outside the two fields stay
    g.p->SetSurfaceStateTileOffsets(0x7F, 0x13);
    // 0x7F << 25 gives 0xFE000000. 0x13 is cut to its low four bits, and 3 << 20 gives 0x00300000,
    // so bit 24 stays clear. With the kept 0x000F0000 the sum is 0xFE3F0000.
    EXPECT_EQ(d5, 0xFE3F0000u);
    before = g.Image();
    g.p->SetSurfaceStateDataReturnFormat(1);
    EXPECT_EQ(g.Image(), before);
    g.Hw().SurfaceState.Dw[0] |= 1u << 9;
    g.p->SetSurfaceStateCubemapCornerMode(0);
    EXPECT_EQ(g.Hw().SurfaceState.Dw[0] & (1u << 9), 0u);
}

TEST(Gen4Leaves, GeometryShaderIndexPayload)
{
    LeafFixture<CMarlowGAStateProcessor> f(4);
    ASSERT_NE(f.p, nullptr);
    f.p->SetGeometryShaderSVBIPayloadEnable(true);
    EXPECT_NE(f.Hw().GeometryShaderUnit.Dw[6] & (1u << 28), 0u);
    f.p->SetGeometryShaderSVBIPayloadEnable(false);
    EXPECT_EQ(f.Hw().GeometryShaderUnit.Dw[6] & (1u << 28), 0u);

    LeafFixture<CGen4_0StateProcessor> g(3);
    ASSERT_NE(g.p, nullptr);
    // Generation 4.0 has no such payload bit to write, so the whole image has to stay as it was.
    const std::vector<uint8_t> before = g.Image();
    g.p->SetGeometryShaderSVBIPayloadEnable(true);
    EXPECT_EQ(g.Image(), before);
}

// The created leaves make the statistics buffer at 32 bytes per stream-output thread and give every
// block back with the context.
template <class Leaf>
void ExpectStatisticsBuffer(uint32_t core, uint32_t threads)
{
    SCOPED_TRACE(core);
    // Counted before the inner scope and again after it, when the fixture's destructor has deleted
    // the context. A block that was not given back makes the two differ.
    const int64_t blocks = kSTD::GetLiveBlockCount();
    {
        LeafFixture<Leaf> f(core);
        ASSERT_NE(f.p, nullptr);
        EXPECT_EQ(f.p->GetMaxNumOfThreadsWritingToSO(), threads);
        CBufferState* buffer = f.p->GetStreamOutputStatisticsBuffer();
        ASSERT_NE(buffer, nullptr);
        // Two elements for each thread: 24 threads give 48 elements, which at 32 bytes per thread
        // is 768 bytes.
        EXPECT_EQ(buffer->m_ElementCount, 2u * threads);
        EXPECT_NE(f.p->GetStreamOutputStatisticsSurface(), nullptr);
        EXPECT_EQ(f.Ctx()->Api.StreamOutputStatisticsSurface, f.p->GetStreamOutputStatisticsSurface());
    }
    EXPECT_EQ(kSTD::GetLiveBlockCount(), blocks);
}

TEST(Gen4Leaves, StatisticsBufferPerStreamOutputThread)
{
    ExpectStatisticsBuffer<CGen4_0StateProcessor>(3, 1);
    ExpectStatisticsBuffer<CMarlowGAStateProcessor>(4, 24);
    ExpectStatisticsBuffer<CGen5_5StateProcessor>(6, 24);
}

TEST(Gen4Leaves, RenderCore7CountsItsOwnStreamOutputThreads)
{
    LeafFixture<CGen5_75StateProcessor> f(7);
    ASSERT_NE(f.p, nullptr);
    EXPECT_EQ(f.p->GetMaxNumOfThreadsWritingToSO(), 32u);
}

TEST(Gen4Leaves, BorderColorOfRenderCore7IsTheWholeBlock)
{
    LeafFixture<CGen5_75StateProcessor> f(7);
    ASSERT_NE(f.p, nullptr);
    EXPECT_EQ(f.p->GetDefaultColorSize(), 48u);
    const SColor colour{1.0f, 0.5f, 0.0f, 1.0f};
    uint8_t out[52], expected[48];
    std::memset(out, 0xAB, sizeof(out));
    f.p->GetDefaultColor(colour, out);
    ConvertBorderColor(colour, expected, 48);
    // This compares with the converter's own output, so a mistake in the converter would not show.
    // The two literal bytes below pin the format down: 1.0 becomes 255, and 0.5 becomes 127.5,
    // rounded up to 128.
    EXPECT_EQ(Bytes(out, 48), Bytes(expected, 48));
    EXPECT_EQ(Bytes(out + 48, 4), std::vector<uint8_t>(4, 0xAB));
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0x80);
}

} // namespace
} // namespace stateTest
