// The generation 6 surface-format conversion and the surface-capability rows of the formats it yields.
#include "GHAL3D/core/FormatInfo.h"
#include "GHAL3D/hdl/G6HardwareCapabilities.h"
#include "GHAL3D/hdl/G6SurfaceFormats.h"

#include <gtest/gtest.h>

namespace
{

using namespace G6HDL;

const uint8_t* Row(uint32_t apiFormat)
{
    return g_cSurfaceCaps.Formats[HardwareSurfaceFormat(apiFormat)];
}

TEST(G6SurfaceCaps, EveryYieldedFormatHasARowAndNoFormatHasNone)
{
    for (uint32_t f = 0; f < kApiSurfaceFormatCount; ++f)
    {
        const uint8_t* row = Row(f);
        const bool none = HardwareSurfaceFormat(f) == kHardwareFormatNone;
        EXPECT_EQ(!none, (row[0] & SURFCAPS0_SAMPLED) != 0) << f;
        if (none)
        {
            EXPECT_EQ(0, row[0] | row[1] | row[2]) << f;
        }
    }
    EXPECT_EQ(0x0FFu, HardwareSurfaceFormat(kApiSurfaceFormatCount));
}

TEST(G6SurfaceCaps, ElementSizeAgreesWithTheFormatInformation)
{
    // Every API format whose element size the format table gives and that is not block-compressed.
    for (uint32_t f = 0; f < kApiSurfaceFormatCount; ++f)
    {
        const uint32_t bits = GHAL3D::GetFormatElementSize(f);
        if (bits == 0 || HardwareSurfaceFormat(f) >= 0x180)
        {
            continue;
        }
        EXPECT_EQ(bits / 8, SurfaceCapsElementSize(Row(f))) << f;
    }
}

TEST(G6SurfaceCaps, RenderTargetsFetchAndFloatFlags)
{
    const struct
    {
        uint32_t api;
        bool renderTarget, vertexFetch, floatTarget, filtered;
    } cases[] = {
        {5, true, true, true, true},     // four 32-bit floats
        {13, false, true, false, true},  // three 32-bit floats: no render target
        {7, true, true, false, false},   // four 32-bit unsigned integers
        {80, true, true, false, true},   // four 8-bit normalised channels
        {85, false, true, false, true},  // sampling-only form without alpha
        {90, false, true, false, true},
        {27, true, true, true, true},    // 32-bit float depth
        {158, false, false, false, true}, // a block format
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.api);
        const uint8_t* row = Row(c.api);
        EXPECT_EQ(c.renderTarget, (row[0] & SURFCAPS0_RENDER_TARGET) != 0);
        EXPECT_EQ(c.vertexFetch, (row[0] & SURFCAPS0_VERTEX_FETCH) != 0);
        EXPECT_EQ(c.floatTarget, (row[2] & SURFCAPS2_FLOAT_RENDER_TARGET) != 0);
        EXPECT_EQ(c.floatTarget, (row[0] & SURFCAPS0_FLOAT_ALPHA_TEST) != 0);
        EXPECT_EQ(c.filtered, (row[0] & SURFCAPS0_FILTERED) != 0);
        EXPECT_EQ(c.renderTarget && c.filtered, (row[1] & SURFCAPS1_BLENDED) != 0);
    }
    // The render-target substitutions of the four formats without alpha are render targets.
    for (uint32_t code : {199u, 200u, 192u, 193u})
    {
        EXPECT_NE(0, g_cSurfaceCaps.Formats[code][0] & SURFCAPS0_RENDER_TARGET) << code;
    }
}

} // namespace
