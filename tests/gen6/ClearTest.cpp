// The GL clear entry: the mask kept to the target's buffers, the rectangle from the target and the
// scissor box, the colour clears per draw buffer in both generations' forms, the depth and stencil
// clear with generation 6's split, the surfaces that hold multisampled contents and the resolve mark.
#include <gtest/gtest.h>

#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "Gen6/context/Dispatch.h"
#include "Gen6/context/Integer.h"
#include "Gen6/records/DrawState.h"
#include "Gen6/g575_texstate/Clear.h"
#include "Gen6/g575_texstate/Multisample.h"
#include "tests/gen6/support/FramebufferFixture.h"

namespace gen6test
{
namespace
{

using namespace GHAL3D;

class ClearEntry : public FramebufferTest
{
public:
    explicit ClearEntry(uint64_t device = ksim::kDeviceGen6) : FramebufferTest(device) {}
    void SetUp() override
    {
        FramebufferTest::SetUp();
        context->drawableWords[0] = 64;
        context->drawableWords[1] = 32;
        context->bufferMask = 0x4500;
        Put<double>(kGLDStateClearDepth, 0.5);
        Put<float>(kGLDStateClearColor, 0.25f);
        Put<float>(kGLDStateClearColor + 4, 0.5f);
        Put<float>(kGLDStateClearColor + 8, 0.75f);
        Put<float>(kGLDStateClearColor + 12, 1.0f);
        Put<uint8_t>(kGLDStateClearStencil, 7);
        Put<uint8_t>(kGLDStateStencilWriteMasks, 0xF0);
        for (uint32_t c = 0; c < 4; ++c)
            Put<uint8_t>(kGLDStateColorMasks + c, 0xFF);
        BindDrawable(kGLRAttrBackBuffer | 4 | 0x3000000, 0x405);
    }
    void BindDrawable(uint32_t attr, uint16_t drawBuffer0, uint16_t drawBuffer1 = 0)
    {
        context->drawableModeWord = attr;
        Put<uint16_t>(kGLDStateDrawBuffers, drawBuffer0);
        Put<uint16_t>(kGLDStateDrawBuffers + 2, drawBuffer1);
        g575BindLogicalFramebuffer(context);
        Clear()->ClearCalls();
    }
    void Scissor(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom)
    {
        Put<uint8_t>(kGLDStateScissorTest, 1);
        uint32_t* s = glrDrawState(context).scissor;
        s[0] = left;
        s[1] = right;
        s[2] = top;
        s[3] = bottom;
    }
    std::string Name(uint32_t buffer) const
    {
        return CRecordingClearProcessor::Name(context->hw.renderSurfaces[buffer].surfaceState);
    }
};

class ClearEntry575 : public ClearEntry
{
public:
    ClearEntry575() : ClearEntry(ksim::kDeviceGen575) {}
};

TEST_F(ClearEntry, BitsTheTargetLacksAreDropped)
{
    context->bufferMask = 0x4000;
    glrClear(context, 0x100);
    EXPECT_TRUE(Clear()->Calls().empty()) << "no depth buffer: nothing at all";
    glrClear(context, 0x200);
    EXPECT_TRUE(Clear()->Calls().empty()) << "no accumulation buffer";
    glrClear(context, 0x4100);
    ASSERT_EQ(Clear()->Calls().size(), 1u);
    EXPECT_EQ(Clear()->CallsOf("ClearRenderTarget").size(), 1u);
}

// Generation 6: the direct form with its flag word; colour and depth share the rectangle.
TEST_F(ClearEntry, Generation6FormAndFlags)
{
    Put<uint8_t>(kGLDStateDither, 1);
    glrClear(context, 0x4500);
    EXPECT_EQ(Clear()->Calls(),
              (std::vector<std::string>{"ClearRenderTarget(" + Name(0) +
                                            ",[0,64)x[0,32),0.25,0.5,0.75,1,depth 0.5,flags 0x7F)",
                                        "ClearDepthBuffer(" + Name(4) + ",[0,64)x[0,32),0.5,7,240,11)"}));
    const struct
    {
        uint32_t channel; // 0 red, 1 green, 2 blue, 3 alpha
        uint32_t flags;
    } masks[] = {{0, 0x1B}, {1, 0x1D}, {2, 0x1E}, {3, 0x17}};
    for (const auto& m : masks)
    {
        Clear()->ClearCalls();
        for (uint32_t c = 0; c < 4; ++c)
            Put<uint8_t>(kGLDStateColorMasks + c, c == m.channel ? 0xFE : 0xFF);
        glrClear(context, 0x4000);
        char flags[8];
        std::snprintf(flags, sizeof flags, "0x%X", m.flags);
        ASSERT_EQ(Clear()->Calls().size(), 1u);
        EXPECT_NE(Clear()->Calls()[0].find(std::string("flags ") + flags), std::string::npos)
            << m.channel << ": " << Clear()->Calls()[0];
    }
}

// Generation 5.75: the form with the four enables, per draw buffer.
TEST_F(ClearEntry575, PerDrawBufferEnables)
{
    // Stereo: draw buffer 1 is the back right buffer.
    BindDrawable(kGLRAttrBackBuffer | kGLRAttrStereo | 4, 0x402, 0x403);
    Put<uint8_t>(kGLDStateColorMasks, 0x1);     // red only for draw buffer 0
    Put<uint8_t>(kGLDStateColorMasks + 3, 0x2); // alpha only for draw buffer 1
    glrClear(context, 0x4000);
    EXPECT_EQ(Clear()->Calls(),
              (std::vector<std::string>{
                  "ClearRenderTarget(" + Name(0) + ",[0,64)x[0,32),0.25,0.5,0.75,1,dither 0,rgba 1110)",
                  "ClearRenderTarget(" + Name(2) + ",[0,64)x[0,32),0.25,0.5,0.75,1,dither 0,rgba 0111)"}));
}

TEST_F(ClearEntry, ScissorMissAndClip)
{
    Scissor(100, 120, 0, 10); // right of the 64-wide target
    glrClear(context, 0x4100);
    for (const std::string& call : Clear()->Calls())
        EXPECT_NE(call.find("[0,0)x[0,0)"), std::string::npos) << call;
    EXPECT_EQ(Clear()->Calls().size(), 2u);

    const struct
    {
        uint32_t left, right, top, bottom;
        const char* rect;
    } cases[] = {{8, 15, 4, 11, "[8,16)x[4,12)"},
                 {0, 200, 0, 100, "[0,64)x[0,32)"},
                 {63, 63, 31, 31, "[63,64)x[31,32)"},
                 {0, 10, 32, 40, "[0,0)x[0,0)"}};
    for (const auto& c : cases)
    {
        Clear()->ClearCalls();
        Scissor(c.left, c.right, c.top, c.bottom);
        glrClear(context, 0x4100);
        ASSERT_EQ(Clear()->Calls().size(), 2u) << c.rect;
        for (const std::string& call : Clear()->Calls())
            EXPECT_NE(call.find(c.rect), std::string::npos) << call;
    }
}

// Generation 6 clears a partial depth rectangle whose bottom is not on a 4-row line in two parts.
TEST_F(ClearEntry, Generation6DepthSplit)
{
    const struct
    {
        uint32_t right, bottom;
        std::vector<std::string> rects;
    } cases[] = {
        {15, 9, {"[0,16)x[0,8)", "[0,16)x[8,10)"}}, // rows 0..10: 0..8, then 8..10
        {15, 11, {"[0,16)x[0,12)"}},                // bottom 12: once
        {14, 9, {"[0,15)x[0,10)"}},                 // right not a multiple of 8
        {15, 3, {"[0,16)x[0,4)"}},                  // 4 rows or fewer
        {63, 9, {"[0,64)x[0,8)", "[0,64)x[8,10)"}},
    };
    for (const auto& c : cases)
    {
        Clear()->ClearCalls();
        Scissor(0, c.right, 0, c.bottom);
        glrClear(context, 0x100);
        const auto calls = Clear()->CallsOf("ClearDepthBuffer");
        ASSERT_EQ(calls.size(), c.rects.size()) << c.rects[0];
        for (size_t i = 0; i < calls.size(); ++i)
            EXPECT_NE(calls[i].find(c.rects[i]), std::string::npos) << calls[i];
    }
    // The whole target is cleared once.
    Put<uint8_t>(kGLDStateScissorTest, 0);
    Clear()->ClearCalls();
    glrClear(context, 0x400);
    EXPECT_EQ(Clear()->Calls(),
              (std::vector<std::string>{"ClearDepthBuffer(" + Name(4) + ",[0,64)x[0,32),0.5,7,240,01)"}));
}

// The clear answers the framework whether the clear processor made every clear it was asked for; a
// refused clear does not stop the others of the call.
TEST_F(ClearEntry, AnswerTellsTheFrameworkOfARefusedClear)
{
    const struct
    {
        uint32_t mask;
        RETVAL answer;
        uint32_t expected;
        size_t calls;
    } cases[] = {
        {0x4500, RETVAL_SUCCESS, 1, 2}, {0x4500, RETVAL_FAILURE, 0, 2}, {0x4000, RETVAL_FAILURE, 0, 1},
        {0x0100, RETVAL_FAILURE, 0, 1}, {0x0400, RETVAL_SUCCESS, 1, 1},
    };
    for (const auto& c : cases)
    {
        Clear()->ClearCalls();
        Clear()->SetClearAnswer(c.answer);
        EXPECT_EQ(glrClear(context, c.mask), c.expected) << std::hex << c.mask << " " << c.answer;
        EXPECT_EQ(Clear()->Calls().size(), c.calls) << std::hex << c.mask;
    }
    // The split depth clear: a refusal of its upper rectangle is reported too.
    Scissor(0, 15, 0, 9);
    Clear()->ClearCalls();
    Clear()->SetClearAnswer(RETVAL_FAILURE);
    EXPECT_EQ(glrClear(context, 0x100), 0u);
    EXPECT_EQ(Clear()->CallsOf("ClearDepthBuffer").size(), 2u);
    // Nothing to clear is no refusal.
    Clear()->ClearCalls();
    context->bufferMask = 0x4000;
    EXPECT_EQ(glrClear(context, 0x100), 1u);
    EXPECT_TRUE(Clear()->Calls().empty());
    Clear()->SetClearAnswer(RETVAL_SUCCESS);
}

// A colour clear whose flags say a depth or stencil clear follows leaves the clear processor's command
// block open; a target whose depth buffer has no surface still gets the depth clear (of no surface),
// which ends the block, on both generations.
TEST_F(ClearEntry, AnnouncedDepthClearFollowsWithoutADepthSurface)
{
    // The depth buffer's surface taken away for the clear (the fixture's end releases it).
    HANDLE_TYPE& depthSurface = context->hw.renderSurfaces[context->framebuffers.selectedDepth].surfaceState;
    HANDLE_TYPE const kept = depthSurface;
    depthSurface = nullptr;
    glrClear(context, 0x4500);
    depthSurface = kept;
    EXPECT_EQ(Clear()->Calls(),
              (std::vector<std::string>{"ClearRenderTarget(" + Name(0) +
                                            ",[0,64)x[0,32),0.25,0.5,0.75,1,depth 0.5,flags 0x6F)",
                                        "ClearDepthBuffer(" + CRecordingClearProcessor::Name(nullptr) +
                                            ",[0,64)x[0,32),0.5,7,240,11)"}));
}

// A clear the clear processor could not make for lack of system or GPU memory leaves GL_OUT_OF_MEMORY
// for the next glGetError, whichever of a call's clears met it; a refusal for another reason leaves
// none.
TEST_F(ClearEntry, AClearLostForLackOfMemoryLeavesOutOfMemory)
{
    HANDLE_TYPE& depthSurface = context->hw.renderSurfaces[context->framebuffers.selectedDepth].surfaceState;
    HANDLE_TYPE const kept = depthSurface;
    const struct
    {
        const char* form;
        uint32_t mask;
        bool scissored, noDepthSurface;
        size_t clears;
    } forms[] = {
        {"colour", 0x4000, false, false, 1},
        {"depth", 0x0100, false, false, 1},
        {"depth split in two", 0x0100, true, false, 2},
        {"colour, then the depth clear of no surface", 0x4500, false, true, 2},
    };
    const struct
    {
        RETVAL answer;
        uint32_t error;
    } answers[] = {{RETVAL_OUT_OF_MEMORY, 0x0505}, {RETVAL_GPU_MEMORY, 0x0505}, {RETVAL_FAILURE, 0}};
    for (const auto& f : forms)
        for (size_t failing = 0; failing < f.clears; ++failing)
            for (const auto& a : answers)
            {
                SCOPED_TRACE(::testing::Message() << f.form << ", clear " << failing << " answering 0x" << std::hex
                                                  << a.answer);
                Put<uint8_t>(kGLDStateScissorTest, 0);
                if (f.scissored)
                    Scissor(0, 15, 0, 9);
                depthSurface = f.noDepthSurface ? nullptr : kept;
                Clear()->ClearCalls();
                Clear()->SetClearAnswer(a.answer, failing);
                glrClear(context, f.mask);
                depthSurface = kept;
                EXPECT_EQ(Clear()->Calls().size(), f.clears);
                EXPECT_EQ(gldGetError(context), a.error);
            }
    Clear()->SetClearAnswer(RETVAL_SUCCESS);
}

TEST_F(ClearEntry575, NoDepthSplit)
{
    Scissor(0, 15, 0, 9);
    glrClear(context, 0x100);
    ASSERT_EQ(Clear()->CallsOf("ClearDepthBuffer").size(), 1u);
    EXPECT_NE(Clear()->Calls()[0].find("[0,16)x[0,10)"), std::string::npos);
}

// A multisampled drawable clears buffer 16; every enabled draw buffer marks the current multisample
// buffer, whether a colour clear happened or not; draw buffers of enum 0 are skipped.
TEST_F(ClearEntry, MultisampleSurfaceAndResolveMark)
{
    Put<uint8_t>(kGLDStateRendererSamples, 4);
    BindDrawable(kGLRAttrBackBuffer | 4 | kGLRAttrMultisampled | 0x3000000, 0x405);
    GLRMultisampleResolve& ms = context->sync.resolve;
    ASSERT_EQ(ms.pending, 1);
    ASSERT_EQ(ms.drawBufferIndex, 0u);
    ms.pendingMask = 0;
    glrClear(context, 0x4000);
    ASSERT_EQ(Clear()->Calls().size(), 1u);
    EXPECT_EQ(Clear()->Calls()[0].rfind("ClearRenderTarget(" + Name(kGLRBufferMultisample) + ",", 0), 0u);
    EXPECT_EQ(ms.pendingMask, 1u);

    ms.pendingMask = 0;
    glrClear(context, 0x100);
    EXPECT_EQ(ms.pendingMask, 1u) << "a depth clear marks it too";

    ms.pendingMask = 0;
    Put<uint16_t>(kGLDStateDrawBuffers, 0);
    glrClear(context, 0x4100);
    EXPECT_EQ(ms.pendingMask, 0u) << "no enabled draw buffer";
}

// A framebuffer object's multisampled attachment is cleared through its single-sample companion
// while multisampling is off.
TEST_F(ClearEntry, FramebufferCompanion)
{
    FrameworkFramebuffer& fb = MakeFramebuffer(16, 16);
    AttachmentTexture& t = MakeTexture(4, 16, 16, 1, true);
    fb.Attach(0, t.record);
    fb.Attach(kGLDAttachmentDepth, MakeTexture(22, 16, 16).record);
    ASSERT_EQ(gldLoadFramebuffer(shared, fb.record), 1u);
    MakeCurrent(&fb);
    glrBindCurrentDrawFramebuffer(context);
    glrClear(context, 0x4000);
    ASSERT_EQ(Clear()->Calls().size(), 1u);
    EXPECT_EQ(Clear()->Calls()[0].rfind("ClearRenderTarget(" +
                                            CRecordingClearProcessor::Name(context->hw.boundColorStates[0]) +
                                            ",[0,16)x[0,16)",
                                        0),
              0u);
    resolveMSAADrawBuffer(context, true, t.record, 0);
    CSurface2DState* companion = t.record->renderView->m_pResource->GetSingleSampleView();
    ASSERT_NE(companion, nullptr);
    context->sync.resolve.pending = 0;
    Clear()->ClearCalls();
    glrClear(context, 0x4100);
    ASSERT_EQ(Clear()->Calls().size(), 2u);
    EXPECT_EQ(
        Clear()->Calls()[0].rfind("ClearRenderTarget(" + CRecordingClearProcessor::Name(companion) + ",", 0),
        0u);
    EXPECT_EQ(Clear()->Calls()[1].rfind(
                  "ClearDepthBuffer(" + CRecordingClearProcessor::Name(context->hw.boundDepthState) + ",", 0),
              0u);
}

// The dispatch's clear slot is this entry.
TEST_F(ClearEntry, DispatchSlot)
{
    EXPECT_EQ(reinterpret_cast<void*>(glrDispatchEntries().clear), reinterpret_cast<void*>(&glrClear));
}

} // namespace
} // namespace gen6test
