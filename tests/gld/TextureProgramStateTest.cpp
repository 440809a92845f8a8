// What a bound texture gives the program that samples it, through the loaded plug-in on render core
// 8: a texture that GL clamps (GL_CLAMP with linear filters) has its coordinate clamped in the pixel
// kernel, and a rectangle texture's coordinate is scaled by the reciprocal of its size, which the
// draw's constants carry.
#include <string.h>

#include <algorithm>

#include "platform/framework/DrawSession.h"
#include "tests/gld/GldTest.h"
#include "tests/gld/support/FrameworkTextures.h"
#include "tools/DrawKernels/DrawKernels.h"

namespace gldtest
{
namespace
{

constexpr uint16_t kLinear = 0x2601, kClamp = 0x2900, kClampToEdge = 0x812F;

GLDPixelFormatRec WindowFormat()
{
    return framework::WindowPixelFormat(0x4301 | (1u << 24));
}

// Saturated instructions of the pixel kernels the draw's state points at.
size_t SaturatedPixelInstructions(const framework::SessionDraw& draw)
{
    std::vector<drawKernels::SBatch> batches;
    for (const ksim::SubmittedBuffer& b : draw.submitted)
    {
        drawKernels::SBatch batch;
        EXPECT_TRUE(batch.Decode(b, cmdDecode::EGeneration::Gen6));
        batches.push_back(std::move(batch));
    }
    const drawKernels::SDrawKernels kernels = drawKernels::FindKernels(batches, 8);
    EXPECT_TRUE(kernels.error.empty()) << kernels.error;
    size_t n = 0, pixelKernels = 0;
    for (const drawKernels::SKernel& k : kernels.kernels)
    {
        if (k.unit != "pixel")
            continue;
        ++pixelKernels;
        for (const std::string& line : k.listing.Lines())
            n += line.find(".sat") != std::string::npos;
    }
    EXPECT_GT(pixelKernels, 0u);
    return n;
}

// GL_CLAMP clamps the coordinate to [0, 1] before a linear filter reads the border: the pixel kernel
// saturates the coordinate of a texture with linear filters and GL_CLAMP on both axes, and of no
// other. The parameters reach the plug-in with the unit's next bind.
TEST_F(GldTest, AClampedLinearTextureHasItsCoordinateClampedByThePixelKernel)
{
    StartOne(ksim::kDeviceGen6);
    framework::DrawSession session(*plugin, WindowFormat());
    UseTexturedPrograms(session);
    ASSERT_FALSE(HasFatalFailure());
    GLDTextureRec* texture = session.AddTexture2D(2, 2, {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF});
    ASSERT_NE(texture, nullptr);
    session.BindTexture(0, texture);
    framework::SessionDraw draw = session.Draw();
    ASSERT_EQ(draw.rendered, 1u);
    const size_t unclamped = SaturatedPixelInstructions(draw);

    struct Case
    {
        const char* name;
        uint16_t filter, wrapS, wrapT;
        bool clamped;
    };
    const Case cases[] = {
        {"linear, GL_CLAMP", kLinear, kClamp, kClamp, true},
        {"linear, GL_CLAMP on s only", kLinear, kClamp, kClampToEdge, false},
        {"nearest, GL_CLAMP", 0x2600, kClamp, kClamp, false},
        {"linear, GL_CLAMP again", kLinear, kClamp, kClamp, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GLDTextureStateRec* T = session.TextureState(texture);
        T->minFilter = T->magFilter = T->effectiveMin = c.filter;
        T->wrap[0] = c.wrapS;
        T->wrap[1] = c.wrapT;
        session.TextureParametersChanged(texture);
        session.BindTexture(0, texture);
        draw = session.Draw();
        ASSERT_EQ(draw.rendered, 1u);
        const size_t saturated = SaturatedPixelInstructions(draw);
        if (c.clamped)
            EXPECT_GT(saturated, unclamped);
        else
            EXPECT_EQ(saturated, unclamped);
    }
}

// Whether the four floats occur, in order and aligned to 4 bytes, in the GPU memory of a live kernel
// object (its first `bytes`).
bool InKernelObjectMemory(const float (&vector)[4], size_t bytes)
{
    for (const ksim::KernelObject& o : ksim::KernelObjects())
    {
        if (o.released)
            continue;
        const std::vector<uint8_t> memory = ksim::ReadGpuMemory(o.gpuAddress, bytes);
        for (size_t at = 0; at + sizeof vector <= memory.size(); at += 4)
            if (memcmp(memory.data() + at, vector, sizeof vector) == 0)
                return true;
    }
    return false;
}

// A rectangle texture of 5 x 8 texels sampled with unnormalised coordinates: the pixel program
// scales them by (1/5, 1/8) to the normalised ones it samples with, keeping r and q; the draw's
// constants hold that scale.
TEST_F(GldTest, ARectangleTexturesScaleReachesTheDrawsConstants)
{
    StartOne(ksim::kDeviceGen6);
    framework::DrawSession session(*plugin, WindowFormat());
    UseTexturedPrograms(session, "RECT");
    ASSERT_FALSE(HasFatalFailure());
    GLDTextureRec* texture = session.AddTexture2D(5, 8, std::vector<uint32_t>(40, 0xFF804020u));
    ASSERT_NE(texture, nullptr);
    constexpr uint16_t kUnnormalised = 0x2000;
    session.TextureState(texture)->flags |= kUnnormalised;
    session.BindTexture(0, texture);
    const framework::SessionDraw draw = session.Draw();
    ASSERT_EQ(draw.rendered, 1u);
    const float scale[4] = {1.0f / 5, 1.0f / 8, 1.0f, 1.0f};
    EXPECT_TRUE(InKernelObjectMemory(scale, 1u << 20)) << "no constant holds the rectangle scale";
}

} // namespace
} // namespace gldtest
