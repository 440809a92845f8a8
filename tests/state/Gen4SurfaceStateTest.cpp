// The generation 4 surface-state builder: buffer element counts across the three size fields, cube face
// enables in reverse order, the render-target formats with alpha, the per-use cached images, and the
// stream-output buffer surface.
#include "GHAL3D/core/SurfaceState.h"
#include "tests/state/support/TestGen4StateProcessor.h"

#include <gtest/gtest.h>

#include <cstring>

namespace stateTest
{
namespace
{

struct SurfaceFixture : ::testing::Test
{
    void SetUp() override
    {
        context = factory.Make(7);
        ASSERT_NE(context, nullptr);
        p = CGen4ContextFactory::ProcessorOf(context);
        d = p->GetGen4Context()->Hw.SurfaceState.Dw;
    }
    void TearDown() override { CContext::Delete(context); }

    CGen4ContextFactory factory;
    CContext* context = nullptr;
    CTestGen4StateProcessor* p = nullptr;
    uint32_t* d = nullptr;
};

TEST_F(SurfaceFixture, BufferElementCountAcrossTheSizeFields)
{
    struct SCase
    {
        uint32_t count, width, height, depth;
    };
    for (const SCase& c : {SCase{1000, 0x67, 7, 0}, SCase{1, 0, 0, 0}, SCase{1u << 27, 0x7F, 0x1FFF, 0x7F},
                           SCase{(1u << 20) + 1, 0, 0, 1}})
    {
        SCOPED_TRACE(c.count);
        CBufferState* buffer = nullptr;
        ASSERT_EQ(CBufferState::Create(0, 0, c.count, nullptr, buffer), RETVAL_SUCCESS);
        p->SetSurfaceStateCommand(buffer, false);
        EXPECT_EQ(GetField(d[2], 6, 12), c.width);
        EXPECT_EQ(GetField(d[2], 19, 31), c.height);
        EXPECT_EQ(GetField(d[3], 21, 27), c.depth);
        EXPECT_EQ(GetField(d[0], 29, 31), 4u); // buffer
        EXPECT_EQ(GetField(d[2], 2, 5), 0u);
        CBufferState::Delete(buffer);
    }
}

TEST_F(SurfaceFixture, CubeFacesInReverseOrder)
{
    struct SCase
    {
        uint32_t mask, enables;
    };
    for (const SCase& c : {SCase{0b000001, 0b100000}, SCase{0b100000, 0b000001}, SCase{0b000110, 0b011000},
                           SCase{63, 63}})
    {
        SCOPED_TRACE(c.mask);
        CSurfaceCubeState* cube = nullptr;
        ASSERT_EQ(CSurfaceCubeState::Create(0, 0, 64, 64, c.mask, 1, 3, 0, 5, SSurfaceFlags(), nullptr, cube),
                  RETVAL_SUCCESS);
        p->SetSurfaceStateCommand(cube, false);
        EXPECT_EQ(GetField(d[0], 0, 5), c.enables);
        EXPECT_EQ(GetField(d[0], 29, 31), 3u);
        EXPECT_EQ(GetField(d[2], 6, 18), 63u);
        EXPECT_EQ(GetField(d[2], 19, 31), 63u);
        EXPECT_EQ(GetField(d[2], 2, 5), 2u);   // mip count - 1
        EXPECT_EQ(GetField(d[4], 28, 31), 1u); // minimum LOD
        EXPECT_EQ(GetField(d[3], 21, 31), 0u);
        CSurfaceCubeState::Delete(cube);
    }
}

// The four formats without alpha are described to the render target by their siblings with alpha: 85,
// 86, 90 and 91 by the codes of 80, 81, 88 and 89.
TEST_F(SurfaceFixture, RenderTargetFormatsWithAlpha)
{
    const uint32_t cases[][3] = {{85, 235, 199}, {86, 236, 200}, {90, 233, 192}, {91, 234, 193}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c[0]);
        CSurface2DState* target = nullptr;
        ASSERT_EQ(CSurface2DState::Create(c[0], 0, 32, 16, 0, 0, 0, 0, 0, 0, SSurfaceFlags(), nullptr, target),
                  RETVAL_SUCCESS);
        p->SetSurfaceStateCommand(target, true);
        EXPECT_EQ(GetField(d[0], 18, 26), c[2]);
        p->SetSurfaceStateCommand(target, false);
        EXPECT_EQ(GetField(d[0], 18, 26), c[1]);
        CSurface2DState::Delete(target);
    }
}

// One surface used as texture and as render target keeps one image per use; a later build of a use
// copies its image.
TEST_F(SurfaceFixture, OneImagePerUse)
{
    CSurface2DState* surface = nullptr;
    ASSERT_EQ(CSurface2DState::Create(85, 0, 32, 16, 1, 4, 0, 0, 0, 0, SSurfaceFlags(), nullptr, surface),
              RETVAL_SUCCESS);
    p->SetSurfaceStateCommand(surface, false);
    uint32_t sampled[6];
    std::memcpy(sampled, d, sizeof(sampled));
    p->SetSurfaceStateCommand(surface, true);
    uint32_t target[6];
    std::memcpy(target, d, sizeof(target));
    ASSERT_NE(surface->m_pEncodedImages[0], nullptr);
    ASSERT_NE(surface->m_pEncodedImages[1], nullptr);
    EXPECT_EQ(std::memcmp(surface->m_pEncodedImages[0], sampled, 24), 0);
    EXPECT_EQ(std::memcmp(surface->m_pEncodedImages[1], target, 24), 0);
    EXPECT_NE(std::memcmp(sampled, target, 24), 0);
    EXPECT_EQ(GetField(sampled[2], 2, 5), 3u); // sampling: mip count - 1
    EXPECT_EQ(GetField(target[2], 2, 5), 1u);  // render target: the first level

    surface->m_Width = 1024; // not seen: the kept image is copied
    p->SetSurfaceStateCommand(surface, false);
    EXPECT_EQ(std::memcmp(d, sampled, 24), 0);
    CSurface2DState::Delete(surface);
}

TEST_F(SurfaceFixture, StreamOutputBuffer)
{
    CBufferResource* resource = nullptr;
    ASSERT_EQ(CBufferResource::Create(nullptr, 0x10000, 400, 0, resource), RETVAL_SUCCESS);
    p->SetStreamOutputSurfaceStateCommand(resource, 0, 0x40, 16);
    EXPECT_EQ(GetField(d[0], 29, 31), 4u);
    EXPECT_EQ(GetField(d[3], 3, 19), 15u);
    EXPECT_EQ(GetField(d[2], 6, 12), 24u); // 25 elements
    EXPECT_EQ(d[1], 0x10040u);

    // A buffer smaller than one element keeps the template's size fields rather than wrapping.
    CBufferResource* tiny = nullptr;
    ASSERT_EQ(CBufferResource::Create(nullptr, 0, 8, 0, tiny), RETVAL_SUCCESS);
    p->SetStreamOutputSurfaceStateCommand(tiny, 0, 0, 16);
    const uint32_t* t = p->GetHardwareTemplate()->Hw.SurfaceState.Dw;
    EXPECT_EQ(GetField(d[2], 6, 31), GetField(t[2], 6, 31));
    EXPECT_EQ(GetField(d[3], 21, 27), GetField(t[3], 21, 27));
    CBufferResource::Delete(tiny);
    CBufferResource::Delete(resource);
}

} // namespace
} // namespace stateTest
