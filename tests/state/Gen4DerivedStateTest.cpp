// Generation 4 derived state of the pipeline binding: the scissor rectangles in the strips-and-fans
// viewports, the clipper guard band, the statistics enables and the depth-buffer image, on render
// cores 3, 4 and 6, the setup unit's getup fields and the stream-output write positions.
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/shader/StreamOutput.h"
#include "tests/state/support/Gen4CacheFixture.h"

#include <string>

namespace stateTest
{
namespace
{

// SetUp builds a core 4 context. A test that sweeps render cores calls Make again and then sets
// all the state it needs through c once more, so nothing from the earlier context is relied on.
class Gen4Derived : public Gen4CacheFixture
{
protected:
    void SetUp() override { Make(4, GHAL3D_DRIVER_MODEL_1); }
    struct SRect
    {
        uint32_t xmin, ymin, xmax, ymax;
        bool operator==(const SRect&) const = default;
    };
    // Unpacks the rectangle from dwords 6 and 7 of viewport i: the low half of each is x, the high
    // half y. The maxima are inclusive, so a viewport 60 pixels wide from 0 ends at 59.
    SRect Scissor(unsigned i) const
    {
        const uint32_t* v = c->Hw.StripsFansViewport[i];
        return {v[6] & 0xFFFF, v[6] >> 16, v[7] & 0xFFFF, v[7] >> 16};
    }
    // Fills only the software record; the hardware image changes when a Set call on p derives it.
    // X and Y are signed because a viewport may start left of or above the target.
    void SetViewport(unsigned i, int64_t x, int64_t y, uint32_t w, uint32_t h)
    {
        c->Sw.Viewports[i].X = x;
        c->Sw.Viewports[i].Y = y;
        c->Sw.Viewports[i].Width = w;
        c->Sw.Viewports[i].Height = h;
    }
};

// None of the depth test, colour output or shader state is switched on here, so no pixel could
// have an effect. The rectangle (1, 1) to (0, 0) has its minimum above its maximum, which no pixel
// can satisfy.
TEST_F(Gen4Derived, NoPixelWorkRejectsEveryPixel)
{
    for (uint32_t core : {3u, 4u, 6u})
    {
        SCOPED_TRACE(core);
        Make(core, GHAL3D_DRIVER_MODEL_1);
        SetViewport(0, 0, 0, 640, 480);
        // Cleared so that the equality below proves exactly two marks, not merely that these two
        // are among others.
        c->Hw.IndirectStateDirtyFlags = 0;
        EXPECT_EQ(RETVAL_SUCCESS, p->SetScissorRectangleState());
        EXPECT_EQ((SRect{1, 1, 0, 0}), Scissor(0));
        EXPECT_EQ(Bit64(I_VIEWPORT) | Bit64(I_SF_UNIT), c->Hw.IndirectStateDirtyFlags);
        // The test never sets ScissorEnable, yet bit 17 must be on: the rejecting rectangle has to
        // take effect whatever the application asked for.
        EXPECT_EQ(1u, GetField(c->Hw.StripsFansUnit.Dw[6], 17, 17));
    }
}

TEST_F(Gen4Derived, ScissorMeetsTheViewportClampedAtTheOrigin)
{
    // Gives the pixels work to do; without it the rejecting rectangle of the test above would come
    // back in both cases.
    c->Sw.DepthTestEnable = 1;
    SetViewport(0, -20, -10, 60, 30);
    // The members are the x range, then the y range. Met with (0, 0) to (59, 29) this gives 5 for
    // the left edge, while 59 and 29 win over the larger right and bottom values.
    c->Sw.ScissorRectangles[0] = SRectangle<uint32_t>{5, 100, 0, 50};
    struct Case
    {
        uint8_t enable;
        SRect expected;
    };
    // The clamped viewport covers (0, 0) to (59, 29); left as it was it would end at (39, 19).
    const Case cases[] = {{1, {5, 0, 59, 29}}, {0, {0, 0, 59, 29}}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(int(k.enable));
        // With the enable at 0 the software rectangle must drop out entirely, so the left edge
        // goes back from 5 to 0.
        c->Sw.ScissorEnable = k.enable;
        EXPECT_EQ(RETVAL_SUCCESS, p->SetScissorRectangleState());
        EXPECT_EQ(k.expected, Scissor(0));
    }
}

TEST_F(Gen4Derived, EmptyViewportGivesTheRejectingScissor)
{
    // Depth testing is on so that the rejection can come only from the empty viewport and not from
    // missing pixel work.
    c->Sw.DepthTestEnable = 1;
    // A width of 0 has no last column. An inclusive maximum of 0 + 0 - 1 would wrap in an unsigned
    // field and admit everything, so this case needs the rejecting rectangle even though the
    // height is valid.
    SetViewport(0, 0, 0, 0, 30);
    EXPECT_EQ(RETVAL_SUCCESS, p->SetScissorRectangleState());
    EXPECT_EQ((SRect{1, 1, 0, 0}), Scissor(0));
}

TEST_F(Gen4Derived, GuardBandOffGivesTheUnitClipperViewport)
{
    // Bit 26 of the clipper's dword 5 is the guard band switch. It is read from the hardware
    // image, so the test sets it there and not in the software state.
    PutBit(c->Hw.ClipperUnit.Dw[5], 26, false);
    // A stale value unlike any expected one, which shows that the unit viewport is really written
    // and not just left over.
    c->Hw.ClipperViewport[0][0] = 7.0f;
    EXPECT_EQ(RETVAL_SUCCESS, p->SetGuardbandExtentsState());
    // The order is x minimum, x maximum, y minimum, y maximum.
    const float expected[4] = {-1.0f, 1.0f, -1.0f, 1.0f};
    for (unsigned k = 0; k < 4; ++k)
    {
        EXPECT_FLOAT_EQ(expected[k], c->Hw.ClipperViewport[0][k]) << k;
    }
}

// The band is moved to the centre and divided by the half extents. In x, (-100 - 100) / 100 = -2
// and (300 - 100) / 100 = 2; in y, (-50 - 50) / 50 = -2 and (150 - 50) / 50 = 2.
TEST_F(Gen4Derived, GuardBandIsNormalisedByTheScissorAndSkipsEmptyViewports)
{
    PutBit(c->Hw.ClipperUnit.Dw[5], 26, true);
    // Bit 29 selects between the normalised band, checked first, and the raw pixel rectangle,
    // checked at the end.
    PutBit(c->Hw.ClipperUnit.Dw[5], 29, false);
    c->Sw.ScissorRectangles[0] = SRectangle<uint32_t>{0, 200, 0, 100}; // half extents 100, 50
    SetViewport(0, 0, 0, 200, 100);
    // Viewport 1 is empty in x only, which is enough for it to be skipped.
    SetViewport(1, 0, 0, 0, 100);
    c->Sw.GuardBands[0] = SVector4<float>{-100.0f, 300.0f, -50.0f, 150.0f};
    // Viewport 1 gets the same valid band as viewport 0, so its zero width is the only reason left
    // for skipping it.
    c->Sw.GuardBands[1] = SVector4<float>{-100.0f, 300.0f, -50.0f, 150.0f};
    // Four distinct values that neither the normalised nor the unit result contains; if they
    // survive, slot 1 was not touched.
    const float previous[4] = {0.25f, 0.5f, 0.75f, 1.5f};
    for (unsigned k = 0; k < 4; ++k)
    {
        c->Hw.ClipperViewport[1][k] = previous[k];
    }
    EXPECT_EQ(RETVAL_SUCCESS, p->SetGuardbandExtentsState());
    const float normalised[4] = {-2.0f, 2.0f, -2.0f, 2.0f};
    for (unsigned k = 0; k < 4; ++k)
    {
        EXPECT_FLOAT_EQ(normalised[k], c->Hw.ClipperViewport[0][k]) << k;
        EXPECT_FLOAT_EQ(previous[k], c->Hw.ClipperViewport[1][k]) << k;
    }

    // Screen-space vertex positions take the pixel rectangle itself.
    PutBit(c->Hw.ClipperUnit.Dw[5], 29, true);
    EXPECT_EQ(RETVAL_SUCCESS, p->SetGuardbandExtentsState());
    EXPECT_FLOAT_EQ(-100.0f, c->Hw.ClipperViewport[0][0]);
    EXPECT_FLOAT_EQ(150.0f, c->Hw.ClipperViewport[0][3]);
}

TEST_F(Gen4Derived, ViewportXYTestFollowsTheSoftwareStateUnlessTheWorkaroundClearsIt)
{
    c->Sw.ClipViewportXYTestEnable = 1;
    // Cleared so that the clipper mark checked below must come from this call.
    c->Hw.IndirectStateDirtyFlags = 0;
    EXPECT_EQ(RETVAL_SUCCESS, p->SetGuardbandExtentsState());
    EXPECT_EQ(1u, GetField(c->Hw.ClipperUnit.Dw[5], 28, 28));
    EXPECT_NE(0u, c->Hw.IndirectStateDirtyFlags & Bit64(I_CLIP_UNIT));

    // The workaround is switched on at the client first and the context is then built anew, so the
    // new context has it from the start.
    factory.client.SetWorkaround(16, 5);
    Make(4, GHAL3D_DRIVER_MODEL_1);
    // The new context needs the enable set again. Without it bit 28 would be 0 anyway and the last
    // check would prove nothing about the workaround.
    c->Sw.ClipViewportXYTestEnable = 1;
    // The clearing is checked together with this topology; the first half of the test leaves the
    // topology alone and sees bit 28 set.
    c->Api.PrimitiveTopology = static_cast<PRIMITIVE_TOPOLOGY_TYPE>(13);
    EXPECT_EQ(RETVAL_SUCCESS, p->SetGuardbandExtentsState());
    EXPECT_EQ(0u, GetField(c->Hw.ClipperUnit.Dw[5], 28, 28));
}

TEST_F(Gen4Derived, StatisticsEnableEveryUnitAndMarkOnlyChanges)
{
    for (uint32_t core : {3u, 4u, 6u})
    {
        SCOPED_TRACE(core);
        Make(core, GHAL3D_DRIVER_MODEL_1);
        G4HDL::S3DStateContext& hw = c->Hw;
        c->Sw.StatisticsEnable = 1;
        // 1023 turns on mode bits 0 to 9, so no unit is held back by its own mode bit.
        c->Sw.StatisticsMode = 1023;
        hw.IndirectStateDirtyFlags = 0;
        hw.DirectStateDirtyFlags[0] = 0;
        EXPECT_EQ(RETVAL_SUCCESS, p->SetStatisticsState());
        EXPECT_EQ(1u, GetField(hw.VertexFetchStatistics.Dw[0], 0, 0));
        EXPECT_EQ(1u, GetField(hw.VertexShaderUnit.Dw[4], 10, 10));
        EXPECT_EQ(1u, GetField(hw.GeometryShaderUnit.Dw[4], 10, 10));
        // The clipper has two statistics bits, 9 and 10, and both must be on, hence 3 and not 1.
        EXPECT_EQ(3u, GetField(hw.ClipperUnit.Dw[4], 9, 10));
        EXPECT_EQ(1u, GetField(hw.StripsFansUnit.Dw[4], 10, 10));
        EXPECT_EQ(1u, GetField(hw.WindowerUnit.Dw[4], 0, 0));
        EXPECT_EQ(1u, GetField(hw.ColorCalculatorUnit.Dw[5], 15, 15));
        EXPECT_TRUE(IsWordBitSet(hw.DirectStateDirtyFlags, S_VERTEX_FETCH_STATISTICS));
        // The six low bits stand for the six indirect units checked above, from vertex shader to
        // colour calculator. Vertex fetch is a direct command and is marked in the other flag
        // word.
        EXPECT_EQ(0x3Full, hw.IndirectStateDirtyFlags);

        // Only mode bit 8 (colour calculator) goes: only CC changes.
        hw.IndirectStateDirtyFlags = 0;
        hw.DirectStateDirtyFlags[0] = 0;
        c->Sw.StatisticsMode = 1023 & ~(1u << 8);
        EXPECT_EQ(RETVAL_SUCCESS, p->SetStatisticsState());
        EXPECT_EQ(0u, GetField(hw.ColorCalculatorUnit.Dw[5], 15, 15));
        EXPECT_EQ(Bit64(I_CC_UNIT), hw.IndirectStateDirtyFlags);
        EXPECT_EQ(0u, hw.DirectStateDirtyFlags[0]);
        // The flags are deliberately not cleared before this repeated call: the same single mark
        // afterwards shows that an unchanged state adds none.
        EXPECT_EQ(RETVAL_SUCCESS, p->SetStatisticsState());
        EXPECT_EQ(Bit64(I_CC_UNIT), hw.IndirectStateDirtyFlags);
    }
}

TEST_F(Gen4Derived, GetupFieldsOfTheSetupUnit)
{
    // The position space works inversely on bit 1 of dword 5: space 0 turns the bit on and space 1
    // turns it off.
    c->Sw.VertexPositionSpace = 0;
    c->Sw.PointWidthStateEnable = 1;
    // The field counts eighths of a pixel in 11 bits: 2.3 * 8 = 18.4, stored as 18.
    c->Sw.DefaultPointWidth = 2.3f; // 18.4 eighths
    p->SetStripsFansGetupState();
    const uint32_t* sf = c->Hw.StripsFansUnit.Dw;
    EXPECT_EQ(1u, GetField(sf[5], 1, 1));
    EXPECT_EQ(1u, GetField(sf[7], 11, 11));
    EXPECT_EQ(18u, GetField(sf[7], 0, 10));
    // Both inputs are reversed on the same image, so the second call must clear bits that the
    // first one set.
    c->Sw.VertexPositionSpace = 1;
    c->Sw.PointWidthStateEnable = 0;
    p->SetStripsFansGetupState();
    EXPECT_EQ(0u, GetField(sf[5], 1, 1));
    EXPECT_EQ(0u, GetField(sf[7], 11, 11));
}

} // namespace
} // namespace stateTest

namespace stateTest
{
namespace
{

// Keeps each surface it creates and deletes it after the base teardown. The context holds only
// plain pointers to them, so TearDown unbinds first and no binding outlives its surface.
class Gen4DepthBuffer : public Gen4CacheFixture
{
protected:
    void TearDown() override
    {
        if (c != nullptr)
        {
            c->Api.DepthBufferState = nullptr;
            c->Api.ColorBufferStates[0] = nullptr;
        }
        Gen4CacheFixture::TearDown();
        for (CSurface2DState* s : m_Surfaces)
        {
            CSurface2DState::Delete(s);
        }
    }
    // The fixture owns the result, so tests must not delete it. The surface has no resource behind
    // it. EXPECT is used because the fatal ASSERT macros need a function that returns void.
    CSurface2DState* Surface(uint32_t format, uint32_t width, uint32_t height, uint32_t firstMip, uint32_t lastMip,
                             uint32_t firstSlice, uint32_t lastSlice)
    {
        CSurface2DState* s = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS, CSurface2DState::Create(static_cast<SURFACE_FORMAT>(format), 0, width, height,
                                                          firstMip, lastMip, firstSlice, lastSlice, 0, 0,
                                                          SSurfaceFlags(), nullptr, s));
        m_Surfaces.push_back(s);
        return s;
    }
    bool Marked() const { return IsWordBitSet(c->Hw.DirectStateDirtyFlags, S_DEPTH_BUFFER); }

private:
    std::vector<CSurface2DState*> m_Surfaces;
};

// Runs the formats one after another on the same context, so the image carries over from case to
// case within a core.
TEST_F(Gen4DepthBuffer, DepthFormatsAndSizesOfTheBoundSurface)
{
    struct Case
    {
        uint32_t format;
        RETVAL result;
        uint32_t depthFormat;
    };
    // The order matters: format 13 fails and must show the 2 left by format 38. A row put between
    // those two would change the last expected value.
    const Case cases[] = {{64, RETVAL_SUCCESS, 5}, {27, RETVAL_SUCCESS, 1}, {35, RETVAL_SUCCESS, 0},
                          {38, RETVAL_SUCCESS, 2}, {13, RETVAL_FAILURE, 2}};
    for (uint32_t core : {3u, 4u, 6u})
    {
        Make(core, GHAL3D_DRIVER_MODEL_1);
        for (const Case& k : cases)
        {
            SCOPED_TRACE(std::to_string(core) + " format " + std::to_string(k.format));
            // 640 by 480, mips 1 to 3 and slices 2 to 5; the numbers differ so that swapped fields
            // would show.
            c->Api.DepthBufferState = Surface(k.format, 640, 480, 1, 3, 2, 5);
            c->Hw.DirectStateDirtyFlags[0] = 0;
            EXPECT_EQ(k.result, p->SetDepthBufferState());
            EXPECT_TRUE(Marked());
            const uint32_t* d = c->Hw.DepthBuffer.Dw;
            // An unsupported format leaves the field as the case before left it (2).
            EXPECT_EQ(k.depthFormat, GetField(d[1], 18, 20));
            EXPECT_EQ(1u, GetField(d[1], 29, 31)); // 2D
            // Sizes are stored minus one, so 640 becomes 639 and 480 becomes 479.
            EXPECT_EQ(639u, GetField(d[3], 6, 18));
            EXPECT_EQ(479u, GetField(d[3], 19, 31));
            EXPECT_EQ(1u, GetField(d[3], 2, 5));
            // Both extent fields hold last slice minus first slice, 5 - 2 = 3, while the field in
            // bits 10 to 20 holds the first slice itself.
            EXPECT_EQ(3u, GetField(d[4], 21, 31));
            EXPECT_EQ(3u, GetField(d[4], 1, 9));
            EXPECT_EQ(2u, GetField(d[4], 10, 20));
            EXPECT_EQ(0u, d[2]);
            c->Api.DepthBufferState = nullptr;
        }
    }
}

TEST_F(Gen4DepthBuffer, UnsupportedSurfaceTypeAnswersFailureAndStillMarks)
{
    CSurface2DState* s = Surface(64, 16, 16, 0, 0, 0, 0);
    // Format 64 succeeds in the test above, so the failure here is due to the changed surface type
    // alone.
    s->m_SurfaceType = SURFACE_TYPE_BUFFER;
    c->Api.DepthBufferState = s;
    c->Hw.DirectStateDirtyFlags[0] = 0;
    EXPECT_EQ(RETVAL_FAILURE, p->SetDepthBufferState());
    EXPECT_TRUE(Marked());
    // The type field is written although the call fails, so the caller finds a changed and marked
    // image behind a failure result.
    EXPECT_EQ(4u, GetField(c->Hw.DepthBuffer.Dw[1], 29, 31));
}

TEST_F(Gen4DepthBuffer, WithoutDepthSurfaceTheColourBufferGivesTheSizes)
{
    // Mips 2 to 4 and slices 1 to 3 lead to a first mip of 2, a slice extent of 3 - 1 = 2 and a
    // first slice of 1.
    c->Api.ColorBufferStates[0] = Surface(1, 320, 200, 2, 4, 1, 3);
    // Junk that must be gone afterwards, which shows that the image is rebuilt and not just
    // patched.
    c->Hw.DepthBuffer.Dw[5] = 0xDEAD;
    c->Hw.DirectStateDirtyFlags[0] = 0;
    EXPECT_EQ(RETVAL_SUCCESS, p->SetDepthBufferState());
    EXPECT_TRUE(Marked());
    const uint32_t* d = c->Hw.DepthBuffer.Dw;
    EXPECT_EQ(319u, GetField(d[3], 6, 18));
    EXPECT_EQ(199u, GetField(d[3], 19, 31));
    EXPECT_EQ(2u, GetField(d[3], 2, 5));
    EXPECT_EQ(2u, GetField(d[4], 21, 31));
    EXPECT_EQ(1u, GetField(d[4], 10, 20));
    EXPECT_EQ(0u, d[5]);
    EXPECT_EQ(p->GetHardwareTemplate()->Hw.DepthBuffer.Dw[0], d[0]);
}

} // namespace
} // namespace stateTest

namespace stateTest
{
namespace
{

// Stream-output write positions (generations 4.0 to 5.5): a target with an explicit offset restarts its
// counter companion; an appending target whose stride changed continues after the largest counter.
class Gen4StreamOutput : public Gen4CacheFixture
{
protected:
    // Builds one output of stride 16 over a buffer on local memory, then the counter companion,
    // which is created through the buffer's state but looked up through the buffer. The ASSERTs
    // stop a test whose setup is incomplete.
    void SetUp() override
    {
        Make(4, GHAL3D_DRIVER_MODEL_1);
        const unsigned strides[1] = {16};
        ASSERT_EQ(RETVAL_SUCCESS, CStreamOutput::Create(1, strides, 1, 0, so));
        ASSERT_EQ(RETVAL_SUCCESS, so->SetStreamOutputDeclaration(0, 0, 0, 0xF, 0));
        ASSERT_EQ(RETVAL_SUCCESS, CBufferResource::Create(memory, 0, sizeof(memory), RESOURCE_BINDING(0), buffer));
        ASSERT_EQ(RETVAL_SUCCESS, CBufferState::Create(27, 0, 64, buffer, state));
        ASSERT_EQ(RETVAL_SUCCESS, p->CreateStreamVertexBufferIndexResource(state));
        counters = static_cast<CPrivateResource*>(
            static_cast<CBufferResource*>(p->GetStreamVertexBufferIndexResource(buffer)));
        ASSERT_NE(nullptr, counters);
        c->Api.StreamOutput = so;
        c->Api.StreamOutputBufferStates[0] = state;
        // Clears the getup kernel flag among others; left on, it would make the calls read the
        // counters back even where a test expects them untouched.
        c->Sw.Gen4DirtyFlags = 0;
    }
    // The companion goes first, while both p and the state exist. After the base teardown the
    // state is deleted before the buffer it was created on.
    void TearDown() override
    {
        if (c != nullptr)
        {
            c->Api.StreamOutput = nullptr;
            c->Api.StreamOutputBufferStates[0] = nullptr;
        }
        if (p != nullptr && state != nullptr)
        {
            p->DeleteStreamVertexBufferIndexResource(state);
        }
        Gen4CacheFixture::TearDown();
        CBufferState::Delete(state);
        CBufferResource::Delete(buffer);
        CStreamOutput::Delete(so);
    }
    // Locks the companion on each use and returns its first dword, so a test reads what is in
    // memory now and not an earlier copy.
    uint32_t& Counter() { return *static_cast<uint32_t*>(counters->Lock(SLockFlags{0})); }

    uint8_t memory[256] = {};
    CStreamOutput* so = nullptr;
    CBufferResource* buffer = nullptr;
    CBufferState* state = nullptr;
    CPrivateResource* counters = nullptr;
};

TEST_F(Gen4StreamOutput, ExplicitOffsetRestartsTheCounters)
{
    ASSERT_TRUE(p->SetStreamOutputBufferOffset(0, 32));
    // Pending data with an unchanged stride of 16, so the restart comes from the explicit offset
    // and not from a stride change.
    buffer->m_DataPending = 1;
    buffer->m_LastStride = 16;
    Counter() = 9;
    EXPECT_EQ(RETVAL_SUCCESS, p->SetStreamOutputBufferState());
    EXPECT_EQ(0u, Counter());
    EXPECT_EQ(0u, buffer->m_DataPending);
    EXPECT_EQ(32u, c->Api.StreamOutputBufferOffsets[0]);

    // Nothing pending and the offset explicit: the counters are left alone.
    Counter() = 9;
    EXPECT_EQ(RETVAL_SUCCESS, p->SetStreamOutputBufferState());
    EXPECT_EQ(9u, Counter());

    // A change of the getup kernel reads them back even so: 9 vertices of 16 bytes after byte 32.
    c->Sw.Gen4DirtyFlags = Bit64(G4_GETUP_KERNEL);
    EXPECT_EQ(RETVAL_SUCCESS, p->SetStreamOutputBufferState());
    // 9 * 16 + 32 = 176. The counter then returns to 0, since its vertices are now part of the
    // offset and would otherwise be counted twice.
    EXPECT_EQ(9u * 16 + 32, c->Api.StreamOutputBufferOffsets[0]);
    EXPECT_EQ(0u, Counter());
}

TEST_F(Gen4StreamOutput, AppendingTargetContinuesAfterTheCounter)
{
    // All bits set marks the target as appending, in contrast to the explicit 32 of the test
    // before.
    c->Api.StreamOutputBufferOffsets[0] = 0xFFFFFFFFu;
    buffer->m_LastStride = 8; // the stride changes to 16
    buffer->m_WriteOffset = 100;
    Counter() = 7;
    EXPECT_EQ(RETVAL_SUCCESS, p->SetStreamOutputBufferState());
    // The 7 vertices were written with the old stride, so they count 8 bytes each: 7 * 8 + 100 =
    // 156. Using the new stride of 16 would leave a gap.
    EXPECT_EQ(7u * 8 + 100, c->Api.StreamOutputBufferOffsets[0]);
    EXPECT_EQ(7u * 8 + 100, buffer->m_WriteOffset);
    EXPECT_EQ(16u, buffer->m_LastStride);
    EXPECT_EQ(0u, Counter());
}

// Counters the GPU may still write are not read: 4, and the target stays pending for the next binding.
TEST_F(Gen4StreamOutput, BusyCountersAnswerRetry)
{
    // Of five tags issued after the last completed one, the companion was last used by the third.
    CPrivateResourceManager* manager = context->GetResourceManager();
    manager->SetIssuedTag(manager->GetCompletedTag() + 5);
    // Third of five is later than the last completed tag, so the GPU may not be done with the
    // companion.
    counters->m_LastUseTag = manager->GetCompletedTag() + 3;
    c->Api.StreamOutputBufferOffsets[0] = 0xFFFFFFFFu;
    buffer->m_DataPending = 1;
    buffer->m_LastStride = 8;
    Counter() = 7;
    EXPECT_EQ(RETVAL_NO_ROOM, p->SetStreamOutputBufferState());
    EXPECT_EQ(1u, buffer->m_DataPending);
    EXPECT_EQ(7u, Counter());
    // The appending mark must survive, as a retry after the GPU has finished has to take this same
    // path again.
    EXPECT_EQ(0xFFFFFFFFu, c->Api.StreamOutputBufferOffsets[0]);
}

} // namespace
} // namespace stateTest
