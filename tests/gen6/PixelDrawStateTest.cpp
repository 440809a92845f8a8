// The fixed state of pixel draws as the state processor receives it: depth writes, early depth test
// and stencil operations of the depth and stencil draws, the colour clamp range, the viewport that
// reaches the drawn pixels, the scissor of the state update, the client's byte order, and the resolves
// of the drawable's hierarchical depth around the depth and stencil draws.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GHAL3D/core/Context.h"
#include "GHAL3D/kpal/Allocator.h"
#include "GHAL3D/state/DepthStencilResourceData.h"
#include "Gen6/g575_state/GLStateToHal.h"
#include "Gen6/g575_texstate/PixelDraw.h"
#include "tests/gen6/support/PixelFixture.h"
#include "tests/gen6/support/RecordingClearProcessor.h"

namespace gen6test
{
namespace
{

using Strings = std::vector<std::string>;

class PixelDrawState : public PixelTest
{
public:
    void Draw(float x, float y, int32_t width, int32_t height, uint32_t format, uint32_t type, const void* pixels,
              uint8_t internalImage = 0)
    {
        const GLTCoord2 raster = {x, y};
        EXPECT_EQ(glrDrawPixels(context, &raster, width, height, format, type, pixels, internalImage), 1u);
    }
    // The depths of the points drawn since the mark.
    std::vector<float> Depths(const Mark& m) const
    {
        std::vector<float> out;
        for (const auto& v : VerticesSince(m, 4))
            out.push_back(v[2]);
        return out;
    }
};

std::string Call(const std::string& name, const std::string& args)
{
    return name + "(" + args + ")";
}

// Depth writes follow the GL depth write mask for depth-stencil images only; every depth or stencil
// pixel takes the early depth test and replaces the stencil value (HAL operation 2) whatever the
// stencil and depth tests would say.
TEST_F(PixelDrawState, DepthAndStencilDrawsTakeTheirFixedState)
{
    const uint32_t depthStencil[1] = {0x80000003u};
    const uint8_t stencil[1] = {3};
    const struct
    {
        const char* name;
        uint32_t format, type;
        const void* pixels;
        uint8_t depthMask;
        const char* depthWrite;
    } cases[] = {
        {"depth-stencil, depth writes on", 0x84F9, 0x84FA, depthStencil, 1, "true"},
        {"depth-stencil, depth writes off", 0x84F9, 0x84FA, depthStencil, 0, "false"},
        {"stencil, depth writes on", 0x1901, 0x1401, stencil, 1, "false"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Put<uint8_t>(kGLDStateDepthMask, c.depthMask);
        State()->ClearCalls();
        Draw(1.0f, 1.0f, 1, 1, c.format, c.type, c.pixels);
        EXPECT_EQ(Calls("SetDepthWriteEnable"), Strings{Call("SetDepthWriteEnable", c.depthWrite)});
        EXPECT_EQ(Calls("SetEarlyDepthTestEnable"), Strings{"SetEarlyDepthTestEnable(true)"});
        EXPECT_EQ(Calls("SetStencilFailOperation"), Strings{"SetStencilFailOperation(2)"});
        EXPECT_EQ(Calls("SetStencilPassDepthFailOperation"), Strings{"SetStencilPassDepthFailOperation(2)"});
        EXPECT_EQ(Calls("SetStencilPassDepthPassOperation"), Strings{"SetStencilPassDepthPassOperation(2)"});
        EXPECT_EQ(Calls("SetStencilTestFunction"), Strings{"SetStencilTestFunction(0)"});
    }
}

// The blend clamps colours to 0..1 (range 0) while the fragment colour clamp is on, else leaves the
// whole float range (range 2), in either pixel mode.
TEST_F(PixelDrawState, ColourClampRangeFollowsTheFragmentClamp)
{
    const uint8_t bgra[4] = {1, 2, 3, 4};
    const uint8_t stencil[1] = {3};
    const struct
    {
        uint8_t clamp;
        uint32_t format, type;
        const void* pixels;
        const char* range;
    } cases[] = {
        {1, 0x80E1, 0x1401, bgra, "0"},
        {0, 0x80E1, 0x1401, bgra, "2"},
        {1, 0x1901, 0x1401, stencil, "0"},
        {0, 0x1901, 0x1401, stencil, "2"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "clamp " << int(c.clamp) << " format " << std::hex << c.format);
        Put<uint8_t>(kGLDStateFragmentClamp, c.clamp);
        State()->ClearCalls();
        Draw(0.0f, 0.0f, 1, 1, c.format, c.type, c.pixels);
        EXPECT_EQ(Calls("SetColorBlendClampRange"), Strings{Call("SetColorBlendClampRange", c.range)});
    }
}

// The viewport starts at the origin and reaches the far edge of the last drawn pixel: the raster
// position's first pixel centre plus the pixel count, rows measured as the target stores them.
TEST_F(PixelDrawState, ViewportReachesTheDrawnPixels)
{
    const uint8_t bgra[4 * 3 * 2] = {};
    const struct
    {
        const char* name;
        float x, y;
        uint8_t flags;
        int width, height; // of the viewport
    } cases[] = {
        // Centres 10.5 and 11.5, 12.5 (of 3 columns); rows 5.5, 6.5: 3 + 10.5 and 2 + 5.5.
        {"upright", 10.0f, 5.0f, 0, 13, 7},
        // Raster x 4.3: first centre 4.5. Inverted in a target of 8 rows: y 8 - 2 = 6, centre 6.5, stored
        // 8 - 6.5 = 1.5 from the top: 2 + 1.5.
        {"y inverted", 4.3f, 2.0f, 0x2, 7, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Put<uint8_t>(kGLDStateRendererFlags, c.flags);
        State()->ClearCalls();
        Draw(c.x, c.y, 3, 2, 0x80E1, 0x1401, bgra);
        EXPECT_EQ(Calls("SetViewport"),
                  Strings{"SetViewport(0, (0, 0, " + std::to_string(c.width) + ", " + std::to_string(c.height) +
                        ", 0, 0, 1))"});
    }
}

// The scissor test of the GL state decides; when on, the rectangle is the one the state update keeps
// for the target (window rows counted from the top, inclusive, cut to the target).
TEST_F(PixelDrawState, ScissorIsTheStateUpdatesRectangle)
{
    const uint8_t bgra[4] = {};
    const struct
    {
        const char* name;
        bool on;
        int32_t box[4];
        Strings rectangles;
    } cases[] = {
        {"off", false, {2, 1, 5, 3}, {}},
        // Columns 2-6, rows 1-3 from the bottom of 8: 4-6 from the top.
        {"on", true, {2, 1, 5, 3}, {"SetScissorRectangle(0, (2, 6, 4, 6))"}},
        // Columns 12-19 cut to 12-15, rows -2..5 from the bottom cut to 0..5: 2-7 from the top.
        {"on, past the target", true, {12, -2, 8, 8}, {"SetScissorRectangle(0, (12, 15, 2, 7))"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 4; ++i)
            Put<int32_t>(kGLDStateScissorBox + 4 * i, c.box[i]);
        Put<uint8_t>(kGLDStateScissorTest, c.on ? 1 : 0);
        SetGHALScissorRectangle(context); // the framework's scissor change
        State()->ClearCalls();
        Draw(0.0f, 0.0f, 1, 1, 0x80E1, 0x1401, bgra);
        EXPECT_EQ(Calls("SetScissorRectangleEnable"),
                  Strings{Call("SetScissorRectangleEnable", c.on ? "true" : "false")});
        EXPECT_EQ(Calls("SetScissorRectangle"), c.rectangles);
    }
}

// The client's swap-bytes setting reverses each depth-stencil word before it is read; the plug-in's
// own images (copies) are in its byte order whatever the setting.
TEST_F(PixelDrawState, SwapBytesReversesTheClientsWords)
{
    // 0xFFFFFF07 with its bytes reversed: depth all ones, stencil 7 once swapped back.
    const uint32_t reversed[1] = {0x07FFFFFFu};
    const struct
    {
        const char* name;
        uint8_t swap, internalImage;
        float depth;
        uint32_t reference;
    } cases[] = {
        {"swapped", 1, 0, 1.0f, 7},
        {"not swapped", 0, 0, float(double(0x07FFFF) / 16777215.0), 0xFF},
        {"internal image", 1, 1, float(double(0x07FFFF) / 16777215.0), 0xFF},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Put<uint8_t>(kGLDStateUnpackSwapBytes, c.swap);
        State()->ClearCalls();
        const Mark m = MarkVertices();
        Draw(0.0f, 0.0f, 1, 1, 0x84F9, 0x84FA, reversed, c.internalImage);
        EXPECT_EQ(Depths(m), std::vector<float>{c.depth});
        EXPECT_EQ(Calls("SetStencilReferenceValue"),
                  Strings{"SetStencilReferenceValue(" + std::to_string(c.reference) + ")"});
    }
}

// With the recording clear processor, and the drawable's depth buffer made.
class PixelDrawResolves : public PixelDrawState
{
public:
    void BeforeCreate() override { GHAL3D::ContextFactories().pClearProcessor = &CRecordingClearProcessor::Make; }
    void SetUp() override
    {
        PixelDrawState::SetUp();
        ASSERT_NE(CRecordingClearProcessor::Last(), nullptr);
        g575BindLogicalFramebuffer(context);
    }
    void TearDown() override
    {
        if (record)
        {
            resource->m_pDepthStencilData = nullptr;
            GHAL3D::CAllocator::Free(record);
        }
        PixelDrawState::TearDown();
    }
    // A valid HiZ record on the drawable's depth buffer.
    void GiveDepthHiZ()
    {
        resource = context->hw.renderSurfaces[kGLRBufferDrawableDepth].view
                       ? context->hw.renderSurfaces[kGLRBufferDrawableDepth].view->m_pResource
                       : nullptr;
        ASSERT_NE(resource, nullptr);
        record = static_cast<GHAL3D::SDepthStencilResourceData*>(
            GHAL3D::CAllocator::Allocate(sizeof(GHAL3D::SDepthStencilResourceData)));
        std::memset(static_cast<void*>(record), 0, sizeof *record);
        record->HiZValid = 1;
        resource->m_pDepthStencilData = record;
    }
    GHAL3D::CResource* resource = nullptr;
    GHAL3D::SDepthStencilResourceData* record = nullptr;
};

// A depth or stencil draw first resolves the depth buffer's HiZ contents into it (depth with stencil,
// type 3, for a 24/8 buffer) and afterwards resolves the HiZ from what the points wrote (type 2); a
// colour draw touches neither.
TEST_F(PixelDrawResolves, DepthAndStencilDrawsResolveTheDepthBufferAroundThemselves)
{
    GiveDepthHiZ();
    const std::string depth =
        CRecordingClearProcessor::Name(context->hw.renderSurfaces[kGLRBufferDrawableDepth].surfaceState);
    const uint32_t depthStencil[1] = {0x80000003u};
    const uint8_t stencil[1] = {3};
    const uint8_t bgra[4] = {};
    const struct
    {
        const char* name;
        uint32_t format, type;
        const void* pixels;
        bool resolved;
    } cases[] = {
        {"depth-stencil", 0x84F9, 0x84FA, depthStencil, true},
        {"stencil", 0x1901, 0x1401, stencil, true},
        {"colour", 0x80E1, 0x1401, bgra, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CRecordingClearProcessor::Last()->ClearCalls();
        Draw(0.0f, 0.0f, 1, 1, c.format, c.type, c.pixels);
        const Strings expected = c.resolved ? Strings{"DepthBufferResolve(" + depth + ",3)",
                                                      "DepthBufferResolve(" + depth + ",2)"}
                                            : Strings{};
        EXPECT_EQ(CRecordingClearProcessor::Last()->Calls(), expected);
    }
}

} // namespace
} // namespace gen6test
