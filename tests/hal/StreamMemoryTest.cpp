// Giving stream memory back: the vertex, index and constant-buffer streams free the buffers of slots not
// in use and keep those the current draw state points into; the freed buffers go at the next boundary.
#include "GHAL3D/core/CommandTransport.h"
#include "GHAL3D/core/ConstantBufferStream.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/core/ResourceStreamManager.h"
#include "GHAL3D/core/VertexFetchStream.h"
#include "tests/hal/support/RealContext.h"

#include <gtest/gtest.h>

#include <vector>

using namespace GHAL3D;
using halTest::CRealContext;

TEST(StreamMemory, VertexFetchFreesWhatIsNotInUse)
{
    for (bool system : {true, false})
    {
        SCOPED_TRACE(system ? "system" : "video");
        CRealContext ctx(8);
        ASSERT_EQ(1u, ctx.created);
        CPrivateVertexFetchStream& v = *ctx.context->GetVertexFetchStream();
        const auto freeMemory = [&] { return system ? v.FreeSystemMemory() : v.FreeVideoMemory(); };
        EXPECT_FALSE(freeMemory()); // nothing held yet
        std::vector<uint8_t> data(256, 1);
        ASSERT_EQ(1u, v.SetVertexBuffer(2, data.data(), 16, 16));
        ASSERT_EQ(1u, v.SetVertexBuffer(3, data.data(), 16, 16));
        ASSERT_EQ(1u, v.SetIndexBuffer(data.data(), SURFACE_FORMAT(63), 64)); // 16-bit indices
        ASSERT_EQ(1u, v.SetVertexBuffer(3, data.data(), 0, 16)); // unbound: its buffer is free to go
        CPrivateResource* kept = v.GetVertexStream(2)->GetCurrentBuffer();
        ASSERT_NE(nullptr, kept);
        ASSERT_NE(nullptr, v.GetVertexStream(3)->GetCurrentBuffer());
        const size_t outstanding = ctx.client.Outstanding();
        const uint32_t deferred = ctx.context->GetResourceManager()->GetDeferredList()->GetCount();

        EXPECT_TRUE(freeMemory());
        EXPECT_EQ(kept, v.GetVertexStream(2)->GetCurrentBuffer());
        EXPECT_EQ(nullptr, v.GetVertexStream(3)->GetCurrentBuffer());
        EXPECT_NE(nullptr, v.GetIndexStream()->GetCurrentBuffer()); // the index buffer is in use
        EXPECT_EQ(deferred + 1, ctx.context->GetResourceManager()->GetDeferredList()->GetCount());
        EXPECT_FALSE(freeMemory());
        // The retired buffer goes back to the client at the next boundary, not before.
        EXPECT_EQ(outstanding, ctx.client.Outstanding());
        ASSERT_EQ(1u, ctx.context->GetCommandTransport()->FlushCommandBuffer(0, 0));
        EXPECT_EQ(outstanding - 1, ctx.client.Outstanding());

        ASSERT_EQ(1u, v.SetIndexBuffer(data.data(), SURFACE_FORMAT(63), 0)); // unbound
        EXPECT_TRUE(freeMemory());
        EXPECT_EQ(nullptr, v.GetIndexStream()->GetCurrentBuffer());
        EXPECT_EQ(kept, v.GetVertexStream(2)->GetCurrentBuffer());
    }
}

TEST(StreamMemory, ConstantBuffersFreeWhatIsNotInUse)
{
    for (bool system : {true, false})
    {
        SCOPED_TRACE(system ? "system" : "video");
        CRealContext ctx(8);
        ASSERT_EQ(1u, ctx.created);
        CPrivateConstantBufferStream& cb = *ctx.context->GetConstantBufferStream();
        const auto freeMemory = [&] { return system ? cb.FreeSystemMemory() : cb.FreeVideoMemory(); };
        EXPECT_FALSE(freeMemory());
        std::vector<uint8_t> data(16 * 8, 2);
        ASSERT_EQ(1u, cb.SetConstantBuffer(0, 1, data.data(), 8));
        ASSERT_EQ(1u, cb.SetConstantBuffer(2, 3, data.data(), 8));
        ASSERT_EQ(1u, cb.SetConstantBuffer(2, 3, data.data(), 40000)); // over the limit: unbound
        EXPECT_TRUE(cb.IsInUse(0, 1));
        EXPECT_FALSE(cb.IsInUse(2, 3));
        EXPECT_TRUE(freeMemory());
        EXPECT_TRUE(cb.IsInUse(0, 1));
        EXPECT_NE(nullptr, cb.GetState(0, 1)->m_pResource);
        EXPECT_FALSE(freeMemory());
    }
}

// A stream grows to whole 4 KB pages; a request whose rounded size does not fit in 32 bits is refused
// instead of wrapping to an empty stream.
TEST(StreamMemory, StreamSizesRoundToPagesWithoutWrapping)
{
    struct Row
    {
        uint32_t bytes;
        bool fits;
        uint32_t size;
    } rows[] = {
        {1, true, 4096},         {4096, true, 4096},
        {4097, true, 8192},      {0xFFFFF000u, true, 0xFFFFF000u},
        {0xFFFFF001u, false, 0}, {0xFFFFFFFFu, false, 0},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.bytes);
        uint32_t size = 0;
        EXPECT_EQ(r.fits, CPrivateVertexFetchStream::RoundStreamSize(r.bytes, size));
        EXPECT_EQ(r.size, size);
    }
}
