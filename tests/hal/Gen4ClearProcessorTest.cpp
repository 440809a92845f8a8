// The generation 4 and 5.75 clear processors in a HAL context of real core objects whose state processor
// records every call: the factory and initialisation, the clear state, the wide clear, the colour
// conversions, the whole-surface rectangle, the slice chunks with the clear geometry shader, the shaders
// read back from the IR, and the real draw services writing into the command buffer.
#include "GHAL3D/clear/Gen5_75ClearProcessor.h"
#include "GHAL3D/core/CommandTransport.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SamplerState.h"
#include "GHAL3D/core/StateProcessorServices.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/shader/ShaderInstruction.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/state/DepthClearServices.h"
#include "GHAL3D/state/DepthStencilResourceData.h"
#include "tests/gen6/support/RecordingStateProcessor.h"
#include "tests/hal/support/ClearCapture.h"
#include "tests/hal/support/ClearRecorder.h"
#include "tests/hal/support/TestClient.h"
#include "tests/kstd/AllocTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

using namespace GHAL3D;
using gen6test::CRecordingStateProcessor;
using halTest::CCaptureServices;
using halTest::CClearRecorder;
using halTest::MakeRecorder;
using halTest::Program;
using halTest::CTestClient;

// A 2D resource and a view over it, released together.
struct SView
{
    // The resource gets firstMip + 1 levels so that the level viewed is its last one, and the view
    // covers that single level and all slices. The size passed assumes 4 bytes a pixel whatever
    // the format is.
    SView(uint32_t format, uint32_t width, uint32_t height, uint32_t allocation = 0, uint32_t samples = 1,
          uint32_t slices = 1, uint32_t firstMip = 0)
    {
        EXPECT_EQ(RETVAL_SUCCESS, CSurface2DResource::Create(nullptr, 0, width * height * 4 * slices, allocation, 0,
                                                             width, height, firstMip + 1, slices, samples, 0,
                                                             RESOURCE_BINDING_RENDER_TARGET, resource));
        EXPECT_EQ(RETVAL_SUCCESS, CSurface2DState::Create(static_cast<SURFACE_FORMAT>(format), 0, width, height,
                                                          firstMip, firstMip, 0, slices - 1, 0, 0, SSurfaceFlags(),
                                                          resource, view));
    }
    ~SView()
    {
        // The view refers to the resource, so it has to go first.
        CSurface2DState::Delete(view);
        CSurface2DResource::Delete(resource);
    }
    // The pointer is converted to CSurfaceState before it becomes a handle, so that the handle
    // holds the address of that base, which is what code casting a handle back to CSurfaceState
    // expects.
    HANDLE_TYPE Handle() const { return static_cast<HANDLE_TYPE>(static_cast<CSurfaceState*>(view)); }

    CSurface2DResource* resource = nullptr;
    CSurface2DState* view = nullptr;
};

// Builds contexts from the default core factories, with the state processor swapped for a recorder
// and the clear processor set to the real one. The factory table is global, so it is saved when
// the fixture is constructed and put back afterwards. Make comes first in a test, since the other
// helpers reach through the context it creates.
class ClearProcessorContext : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The context is deleted while the client and the capture services it uses are still alive
        // as members. The refusal counter is static and would otherwise carry over into the next
        // test.
        CContext::Delete(m_pContext);
        ContextFactories() = m_Saved;
        CClearRecorder::RefuseContext() = 0;
    }

    RETVAL Make(uint32_t core)
    {
        // A test may call Make several times, for instance once per core, so the earlier context
        // is released first. On the first call the pointer is still null.
        CContext::Delete(m_pContext);
        // Starting from the defaults each time keeps the two overrides below as the only
        // differences from a regular context.
        ContextFactories() = DefaultContextFactories();
        ContextFactories().pStateProcessor = &MakeRecorder;
        ContextFactories().pClearProcessor = &CPrivateClearProcessor::Create;
        m_Client.SetCommandBufferSize(16384);
        m_Client.SetGeneration6(false);
        return CContext::Create(&m_Client, PLATFORM_STR{1, 0, 0, core}, GHAL3D_CLIENT_GL, GHAL3D_DRIVER_MODEL_1,
                                GHAL3D_CONTEXT_NORMAL, MEMORY_ALLOCATION_HINT_NONE, m_pContext);
    }
    CGen4ClearProcessor* Clear() const
    {
        // The cast gives null when the context has no clear processor of this class, which the
        // factory test checks before using it.
        return dynamic_cast<CGen4ClearProcessor*>(m_pContext->GetClearProcessor());
    }
    CClearRecorder* Recorder() const { return dynamic_cast<CClearRecorder*>(m_pContext->GetStateProcessor()); }
    // Capture services in place of the context's own ones.
    CCaptureServices& Capture()
    {
        // Each call installs fresh services with an empty upload list and destroys the previous
        // ones, so a reference from an earlier call must not be used after it.
        m_Capture = std::make_unique<CCaptureServices>(Recorder());
        Clear()->SetDrawServices(m_Capture.get());
        return *m_Capture;
    }
    std::vector<std::string> Calls(const std::string& name) const { return Recorder()->CallsOf(name); }

    SContextFactories m_Saved = ContextFactories();
    CTestClient m_Client;
    CContext* m_pContext = nullptr;
    std::unique_ptr<CCaptureServices> m_Capture;
};

TEST_F(ClearProcessorContext, FactoryMakesTheGenerationClassWithItsLimits)
{
    for (uint32_t core : {3u, 4u, 6u})
    {
        ASSERT_EQ(Make(core), RETVAL_SUCCESS) << core;
        ASSERT_NE(Clear(), nullptr) << core;
        EXPECT_EQ(dynamic_cast<CGen5_75ClearProcessor*>(Clear()), nullptr) << core;
        EXPECT_EQ(Clear()->GetMaxOutputVertices(), 2048u) << core;
        EXPECT_NE(Clear()->GetStateContext(0), nullptr);
        EXPECT_NE(Clear()->GetStateContext(1), nullptr);
        EXPECT_NE(Clear()->PrimitiveProcessor(), nullptr);
        // The clear processor writes its draws through a primitive processor of its own, apart
        // from the one the context hands out.
        EXPECT_NE(Clear()->PrimitiveProcessor(), m_pContext->GetPrimitiveProcessor());
    }
    for (bool workaround : {false, true})
    {
        // The workaround is set ahead of Make, so the context is built with it in place. It
        // changes the fast-clear alignment from 1 by 1 to 4 by 4.
        m_Client.SetWorkaround(20, 6, workaround);
        ASSERT_EQ(Make(7), RETVAL_SUCCESS);
        auto* p = dynamic_cast<CGen5_75ClearProcessor*>(Clear());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetMaxOutputVertices(), 1024u);
        unsigned x = 0, y = 0;
        p->GetFastClearAlignment(nullptr, x, y);
        EXPECT_EQ(x, workaround ? 4u : 1u);
        EXPECT_EQ(y, workaround ? 4u : 1u);
    }
    m_Client.ClearWorkarounds();
}

TEST_F(ClearProcessorContext, RefusedSecondStateContextFailsTheContextAndFreesTheFirst)
{
    // The value 2 makes the recorder refuse the second state context, so the first already exists
    // and has to be cleaned up by the failing initialisation.
    CClearRecorder::RefuseContext() = 2;
    EXPECT_FALSE(Succeeded(Make(4)));
    EXPECT_EQ(m_pContext, nullptr);
    // The recorder died with the failed context, so its calls are read from the static copy kept
    // at destruction. Searching on from the refusal proves that the first context was deleted
    // after it.
    const std::vector<std::string>& calls = CRecordingStateProcessor::CallsOfDestroyed();
    const auto refused = std::find(calls.begin(), calls.end(), "CreateSWStateContext() refused");
    ASSERT_NE(refused, calls.end());
    // The first context is given back before the processor goes.
    EXPECT_NE(std::find(refused, calls.end(), "DeleteSWStateContext(#1)"), calls.end());
}

TEST_F(ClearProcessorContext, ClearStateByFlagsAndTarget)
{
    ASSERT_EQ(Make(4), RETVAL_SUCCESS);
    CGen4ClearProcessor* p = Clear();
    // Each row gives the flags and sample count with the calls they must lead to. For 1, 2, 4 and
    // 8 samples the mask has one bit per sample, so 8 gives 255, while the row with 16 expects 1.
    // Topology 21 appears only in the row that has both color and special set.
    struct
    {
        bool color, special, layoutA, layoutB;
        uint32_t samples;
        const char* topology;
        const char* sampleMask;
        const char* thirdElement;
    } cases[] = {
        {true, true, false, false, 1, "SetPrimitiveTopology(21)", "SetSampleMask(1)", "SetVertexElement(2, {0, 0, 29, 0, 32, 1})"},
        {true, false, false, false, 2, "SetPrimitiveTopology(20)", "SetSampleMask(3)", "SetVertexElement(2, {0, 0, 29, 0, 32, 1})"},
        {false, true, false, false, 4, "SetPrimitiveTopology(20)", "SetSampleMask(15)", "SetVertexElement(2, {0, 0, 29, 0, 32, 1})"},
        {false, false, true, false, 8, "SetPrimitiveTopology(20)", "SetSampleMask(255)", "SetVertexElement(2, {0, 0, 0, 0, 0, 0})"},
        {false, false, false, true, 16, "SetPrimitiveTopology(20)", "SetSampleMask(1)", "SetVertexElement(2, {0, 0, 29, 0, 32, 1})"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.topology + std::string(" ") + c.sampleMask);
        SView target(80, 16, 16, 0, c.samples);
        Recorder()->ClearCalls();
        p->SetClearState(c.color, c.special, false, false, 0, c.layoutA, c.layoutB, target.Handle(), false, 0xFF, true,
                         false, true, false);
        const std::vector<std::string>& calls = Recorder()->Calls();
        ASSERT_FALSE(calls.empty());
        // The clear's own state context is selected before anything else, so the calls that follow
        // change that one and not the context the client draws with.
        EXPECT_EQ(calls.front(), "SetSWStateContext(" + Recorder()->HandleName(p->GetStateContext(0)) + ")");
        EXPECT_EQ(Calls("SetPrimitiveTopology"), std::vector<std::string>{c.topology});
        EXPECT_EQ(Calls("SetSampleMask"), std::vector<std::string>{c.sampleMask});
        // Wide clearing is switched off last, so a mode left over from an earlier clear cannot
        // affect this one. ClearRenderTarget turns it on afterwards if the target allows it.
        EXPECT_EQ(calls.back(), "SetColorClearBpp(0)");
        const std::vector<std::string> elements = Calls("SetVertexElement");
        ASSERT_EQ(elements.size(), 4u);
        // With either layout flag the first field of element 1 is 8 instead of 12.
        EXPECT_EQ(elements[1], c.layoutA || c.layoutB ? "SetVertexElement(1, {8, 0, 5, 0, 16, 1})"
                                                      : "SetVertexElement(1, {12, 0, 5, 0, 16, 1})");
        EXPECT_EQ(elements[2], c.thirdElement);
        // Both layout flags count as colour clears too, even when the color flag itself is false.
        const bool colour = c.color || c.layoutA || c.layoutB;
        // Alpha first: the enables red, blue on, green, alpha off.
        EXPECT_EQ(Calls("SetRenderTargetComponentWriteEnables"),
                  colour ? std::vector<std::string>{"SetRenderTargetComponentWriteEnables(0, false, true, false, true)"}
                         : std::vector<std::string>{});
        EXPECT_EQ(Calls("SetColorWriteEnable"), std::vector<std::string>{colour ? "SetColorWriteEnable(true)"
                                                                                : "SetColorWriteEnable(false)"});
    }
    // Depth and stencil writes.
    Recorder()->ClearCalls();
    // The mask 0x0F arrives as 15 and the reference 0x5A as 90. Without a target there is no
    // sample count to read, so the sample mask falls back to 1.
    p->SetClearState(false, false, true, true, 0x5A, false, false, nullptr, false, 0x0F, true, true, true, true);
    EXPECT_EQ(Calls("SetStencilWriteMask"), std::vector<std::string>{"SetStencilWriteMask(15)"});
    EXPECT_EQ(Calls("SetStencilReferenceValue"), std::vector<std::string>{"SetStencilReferenceValue(90)"});
    EXPECT_EQ(Calls("SetStencilPassDepthPassOperation"), std::vector<std::string>{"SetStencilPassDepthPassOperation(2)"});
    EXPECT_EQ(Calls("SetDepthWriteEnable"), std::vector<std::string>{"SetDepthWriteEnable(true)"});
    // Setting the state turns depth writes on but does not bind a depth buffer.
    EXPECT_TRUE(Calls("SetDepthBufferState").empty());
    EXPECT_EQ(Calls("SetSampleMask"), std::vector<std::string>{"SetSampleMask(1)"});
}

TEST_F(ClearProcessorContext, Gen5_75ClearStateEndsWithDepthClearAndSuperspansOff)
{
    ASSERT_EQ(Make(7), RETVAL_SUCCESS);
    Recorder()->ClearCalls();
    Clear()->SetClearState(true, false, false, false, 0, false, false, nullptr, false, 0xFF, true, true, true, true);
    const std::vector<std::string>& calls = Recorder()->Calls();
    ASSERT_GE(calls.size(), 3u);
    // The generation 4 sequence ends with SetColorClearBpp(0). Generation 5.75 runs it unchanged
    // and then adds two calls that switch off its own fast paths.
    EXPECT_EQ(calls[calls.size() - 3], "SetColorClearBpp(0)");
    EXPECT_EQ(calls[calls.size() - 2], "SetDepthBufferClearEnable(0)");
    EXPECT_EQ(calls.back(), "SetWindowerFastSuperspanCoverageEnable(0)");

    auto* p = dynamic_cast<CGen5_75ClearProcessor*>(Clear());
    ASSERT_NE(p, nullptr);
    // Rectangles are given as left, right, top, bottom. Superspan coverage needs edges on
    // multiples of 4: a right edge of 6 or a top of 2 turns it off. The edge 8.9 still passes
    // because it is cut to 8, where rounding would have given 9.
    struct
    {
        SRectangle<float> rect;
        const char* coverage;
    } cases[] = {{{0, 8, 4, 12}, "SetWindowerFastSuperspanCoverageEnable(1)"},
                 {{0, 8.9f, 4, 12}, "SetWindowerFastSuperspanCoverageEnable(1)"},
                 {{0, 6, 4, 12}, "SetWindowerFastSuperspanCoverageEnable(0)"},
                 {{0, 8, 2, 12}, "SetWindowerFastSuperspanCoverageEnable(0)"}};
    for (const auto& c : cases)
    {
        Recorder()->ClearCalls();
        p->SetDeviceSpecificClearState(true, c.rect, true, 0.25f, false, nullptr);
        EXPECT_EQ(Recorder()->Calls(), (std::vector<std::string>{"SetDepthBufferClearValue(0.250000)",
                                                                 "SetDepthBufferClearEnable(1)", c.coverage}));
    }
}

TEST_F(ClearProcessorContext, WideClearModesEdgesAndWords)
{
    ASSERT_EQ(Make(4), RETVAL_SUCCESS);
    // A wide clear draws a narrower rectangle and packs several pixels into each one written. Mode
    // 1 halves the right edge, 6 to 3, and mode 2 quarters it, 8 to 2. An edge of 6 does not
    // divide by 4, so it only gets mode 1. Without alpha writes, or with the workaround, the mode
    // is 0 and the rectangle keeps its width.
    struct
    {
        uint32_t format, allocation;
        float right;
        bool alpha, workaround;
        uint32_t mode;
        float left, drawnRight;
        uint32_t words[4];
    } cases[] = {
        {80, 1, 6, true, false, 1, 0, 3, {0x2010, 0x4030, 0x2010, 0x4030}},
        {80, 1, 8, true, false, 2, 0, 2, {0x40302010, 0x40302010, 0x40302010, 0x40302010}},
        {80, 2, 8, true, false, 1, 0, 4, {0x2010, 0x4030, 0x2010, 0x4030}},
        {80, 1, 8, false, false, 0, 0, 8, {}},
        {80, 1, 8, true, true, 0, 0, 8, {}},
        {88, 1, 8, true, false, 2, 0, 2, {0x40102030, 0x40102030, 0x40102030, 0x40102030}},
        {88, 1, 6, true, false, 1, 0, 3, {0x2030, 0x4010, 0x2030, 0x4010}},
    };
    // 0x10, 0x20, 0x30, 0x40 as unsigned-normalised channels.
    const SColor colour = {16.0f / 255, 32.0f / 255, 48.0f / 255, 64.0f / 255};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.allocation) + "/" + std::to_string(c.right));
        // The context is made once, before the loop, so the clear has to pick up the workaround
        // when it runs and not when the processor is created.
        m_Client.SetWorkaround(24, 1, c.workaround);
        SView target(c.format, 8, 4, c.allocation);
        CCaptureServices& capture = Capture();
        Recorder()->ClearCalls();
        EXPECT_EQ(Clear()->ClearRenderTarget(target.Handle(), SRectangle<float>{0, c.right, 0, 4}, colour, false, true,
                                             true, true, c.alpha),
                  RETVAL_SUCCESS);
        // The first 0 comes from SetClearState, the mode is set for the draw, and the final 0
        // keeps later draws from being widened.
        EXPECT_EQ(Calls("SetColorClearBpp"),
                  (std::vector<std::string>{"SetColorClearBpp(0)", "SetColorClearBpp(" + std::to_string(c.mode) + ")",
                                            "SetColorClearBpp(0)"}));
        ASSERT_EQ(capture.uploads.size(), 1u);
        const std::vector<SClearVertex>& v = capture.uploads[0];
        EXPECT_EQ(v[0].Position[0], c.drawnRight);
        EXPECT_EQ(v[1].Position[0], c.left);
        if (c.mode != 0)
        {
            uint32_t words[4];
            // The colour attributes are floats that carry raw pixel bits here, so they are
            // compared as words. Mode 2 repeats the whole pixel 0x40302010 in each channel. Mode 1
            // alternates its halves 0x2010 and 0x4030. Format 88 has red and blue exchanged,
            // giving 0x40102030.
            std::memcpy(words, v[0].Attribute, 16);
            EXPECT_EQ(std::vector<uint32_t>(words, words + 4), std::vector<uint32_t>(c.words, c.words + 4));
        }
        EXPECT_EQ(Recorder()->Calls().back(), "SetSWStateContext(#default)");
    }
    m_Client.ClearWorkarounds();
}

TEST_F(ClearProcessorContext, SrgbWideClearEncodesRedGreenAndBlue)
{
    ASSERT_EQ(Make(4), RETVAL_SUCCESS);
    SView target(81, 8, 4, 1);
    CCaptureServices& capture = Capture();
    // 0.5 encodes to 0.7354 (188), 0.002 to 0.02584 (7); alpha 0.5 is not encoded (128).
    ASSERT_EQ(Clear()->ClearRenderTarget(target.Handle(), SRectangle<float>{0, 8, 0, 4},
                                         SColor{0.5f, 0.002f, 1.0f, 0.5f}, false, true, true, true, true),
              RETVAL_SUCCESS);
    ASSERT_EQ(capture.uploads.size(), 1u);
    uint32_t word;
    std::memcpy(&word, &capture.uploads[0][0].Attribute[0], 4);
    // Red is the lowest byte and alpha the highest. The value 0.002 lies in the linear part of the
    // sRGB curve, below about 0.0031, and 0.5 in the power part, so both branches of the encoding
    // are covered.
    EXPECT_EQ(word, 188u + (7u << 8) + (255u << 16) + (128u << 24));
}

TEST(ClearColorConversion, IntegerFormatsTakeIntegerWords)
{
    SView uintView(7, 4, 4);
    SView sintView(6, 4, 4);
    // Read as a float, these bits are a tiny negative number of about -1.3e-29. Plain truncation
    // would make it 0, yet the signed conversion must give 0xFFFFFFFF, while the unsigned one
    // gives 0.
    uint32_t special = 0x8F800000u;
    float in[4] = {-1.0f, 3.7f, INFINITY, 0};
    std::memcpy(&in[3], &special, 4);
    float out[4];
    uint32_t words[4];
    CGen4ClearProcessor::ConvertClearColor(uintView.Handle(), in, out);
    std::memcpy(words, out, 16);
    // Negative input clamps to 0, 3.7 loses its fraction and infinity becomes the largest value.
    // The signed format keeps -1 as 0xFFFFFFFF and stops at 0x7FFFFFFF.
    EXPECT_EQ(std::vector<uint32_t>(words, words + 4), (std::vector<uint32_t>{0, 3, 0xFFFFFFFFu, 0}));
    CGen4ClearProcessor::ConvertClearColor(sintView.Handle(), in, out);
    std::memcpy(words, out, 16);
    EXPECT_EQ(std::vector<uint32_t>(words, words + 4),
              (std::vector<uint32_t>{0xFFFFFFFFu, 3, 0x7FFFFFFFu, 0xFFFFFFFFu}));
}

TEST(ClearWholeSurface, MipLevelSizeAndUnknownTypes)
{
    // The view shows level 2 of a 5 by 3 surface. 5 >> 2 is 1 and 3 >> 2 is 0, which has to be
    // raised to 1, as a level is never smaller than one pixel.
    SView level(80, 5, 3, 0, 1, 1, 2);
    // The rectangle starts with 9 in each field, so a side the call forgot to write would show up.
    SRectangle<float> rect = {9, 9, 9, 9};
    EXPECT_EQ(CGen4ClearProcessor::GetWholeSurfaceSize(level.Handle(), rect), RETVAL_SUCCESS);
    EXPECT_EQ(rect.Left, 0.0f);
    EXPECT_EQ(rect.Right, 1.0f);
    EXPECT_EQ(rect.Top, 0.0f);
    EXPECT_EQ(rect.Bottom, 1.0f);
    level.view->m_SurfaceType = static_cast<SURFACE_TYPE>(12);
    EXPECT_EQ(CGen4ClearProcessor::GetWholeSurfaceSize(level.Handle(), rect), RETVAL_FAILURE);
    // A failing call must leave the rectangle as it was, here with the 1 from the successful call.
    EXPECT_EQ(rect.Right, 1.0f);
    // The type is restored so that the view is deleted as the 2D view it was created as.
    level.view->m_SurfaceType = SURFACE_TYPE_2D;
}

TEST_F(ClearProcessorContext, UnknownSurfaceTypeDrawsNothingAndARefusedBufferAnswersZero)
{
    ASSERT_EQ(Make(4), RETVAL_SUCCESS);
    SView target(80, 8, 4);
    CCaptureServices& capture = Capture();
    target.view->m_SurfaceType = static_cast<SURFACE_TYPE>(12);
    EXPECT_EQ(Clear()->ClearRenderTarget(target.Handle(), SRectangle<float>{0, 8, 0, 4}, SColor{}, false, true, true,
                                         true, true),
              RETVAL_FAILURE);
    EXPECT_TRUE(capture.uploads.empty());
    target.view->m_SurfaceType = SURFACE_TYPE_2D;
    // When the state processor refuses the colour buffer, the clear passes on the answer 0, not
    // RETVAL_FAILURE. The client's state context is selected again even then, so its later draws
    // do not run with clear state.
    Recorder()->SetAnswer("SetColorBufferState", false);
    EXPECT_EQ(Clear()->ClearRenderTarget(target.Handle(), SRectangle<float>{0, 8, 0, 4}, SColor{}, false, true, true,
                                         true, true),
              0u);
    EXPECT_TRUE(capture.uploads.empty());
    EXPECT_EQ(Recorder()->Calls().back(), "SetSWStateContext(#default)");
}

// A clear whose pixel shader cannot be built answers that failure and draws nothing with a missing
// shader; the next clear builds it and draws. Every allocation of the first clear fails in turn.
TEST_F(ClearProcessorContext, AClearWithoutItsPixelShaderDrawsNothing)
{
    struct
    {
        const char* name;
        uint32_t core;
        bool colour;
    } cases[] = {{"colour 4", 4, true}, {"depth 4", 4, false}, {"colour 7", 7, true}, {"depth 7", 7, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        size_t withoutShader = 0;
        // Allocation n of the clear fails, for n = 1, 2, 3 and so on, until n is larger than the
        // number of allocations the clear makes and the failure no longer fires. Each round needs
        // a new context, because a processor that has already built its shader would skip those
        // allocations.
        for (uint64_t n = 1;; ++n)
        {
            ASSERT_EQ(Make(c.core), RETVAL_SUCCESS);
            SView target(c.colour ? 80 : 35, 8, 4);
            CCaptureServices& capture = Capture();
            const auto clear = [&]
            {
                return c.colour ? Clear()->ClearRenderTarget(target.Handle(), SRectangle<float>{0, 8, 0, 4}, SColor{},
                                                             false, true, true, true, true)
                                : Clear()->ClearDepthBuffer(target.Handle(), SRectangle<float>{0, 8, 0, 4}, 0.5f, 0,
                                                            0xFF, true, false);
            };
            Recorder()->ClearCalls();
            RETVAL result;
            bool fired;
            {
                // The scope ends right after the clear, so that neither the checks below nor the
                // second clear run into the failing allocation.
                kstd_test::FailNthAllocation fail(n);
                result = clear();
                fired = fail.Fired();
            }
            if (!fired)
            {
                EXPECT_TRUE(Succeeded(result));
                break;
            }
            // If the shader exists, the failed allocation belonged to something else, which is not
            // the case examined here.
            if (Clear()->GetPixelShader(CLEAR_PS_CLEAR) != nullptr)
                continue;
            ++withoutShader;
            EXPECT_TRUE(Failed(result)) << n;
            EXPECT_TRUE(capture.uploads.empty()) << n;
            EXPECT_TRUE(Calls("SetPixelShader").empty()) << n;
            // The shader is fetched before any state is touched: the failing clear has not even
            // switched to its own state context, so there is nothing to undo.
            EXPECT_TRUE(Calls("SetSWStateContext").empty()) << n;
            // The shader is built at the next clear, which draws.
            EXPECT_TRUE(Succeeded(clear())) << n;
            EXPECT_NE(Clear()->GetPixelShader(CLEAR_PS_CLEAR), nullptr);
            EXPECT_EQ(capture.uploads.size(), 1u) << n;
        }
        // Guards against a loop that passes without having checked anything, which would happen if
        // no failed allocation ever hit the shader.
        EXPECT_GT(withoutShader, 0u);
    }
}

TEST_F(ClearProcessorContext, SlicesDrawInChunksEachSentWithItsOwnState)
{
    // The geometry shader emits 3 vertices per slice, so the output limit sets the chunk size.
    // 2048 / 3 gives 682 slices, hence 0 to 681 and 682 to 999 on core 4. 1024 / 3 gives 341, so
    // core 7 needs three draws for the same 1000 slices.
    struct
    {
        uint32_t core, slices;
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
    } cases[] = {{4, 1, {{0, 0}}}, {4, 1000, {{0, 681}, {682, 999}}}, {7, 1000, {{0, 340}, {341, 681}, {682, 999}}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.core) + "/" + std::to_string(c.slices));
        ASSERT_EQ(Make(c.core), RETVAL_SUCCESS);
        SView target(80, 8, 4, 0, 1, c.slices);
        CCaptureServices& capture = Capture();
        Recorder()->ClearCalls();
        ASSERT_EQ(Clear()->ClearDepthBuffer(target.Handle(), 0.5f, 0, 0xFF, true, false), RETVAL_SUCCESS);
        ASSERT_EQ(capture.uploads.size(), c.ranges.size());
        for (size_t i = 0; i < c.ranges.size(); ++i)
        {
            // The slice range travels in each vertex, which lets one geometry shader serve every
            // chunk. The depth value is passed as the z position.
            for (const SClearVertex& v : capture.uploads[i])
            {
                EXPECT_EQ(v.FirstSlice, c.ranges[i].first);
                EXPECT_EQ(v.LastSlice, c.ranges[i].second);
                EXPECT_EQ(v.Position[2], 0.5f);
            }
        }
        // Every draw reaches the command buffer before the next one uploads its vertices.
        EXPECT_EQ(capture.sends, std::vector<size_t>(c.ranges.size(), 4));
        std::vector<std::string> order;
        for (const std::string& call : Recorder()->Calls())
        {
            // Only the order of these calls matters, so each is cut at its opening parenthesis.
            // The geometry shader has to be set again for every chunk, ahead of its upload and
            // send.
            if (call.rfind("Upload", 0) == 0 || call.rfind("Send", 0) == 0 || call.rfind("SetGeometryShader", 0) == 0)
                order.push_back(call.substr(0, call.find('(')));
        }
        std::vector<std::string> expected;
        for (size_t i = 0; i < c.ranges.size(); ++i)
            expected.insert(expected.end(), {"SetGeometryShader", "Upload", "Send"});
        EXPECT_EQ(order, expected);
        const std::vector<std::string> gs = Calls("SetGeometryShader");
        // A single slice is drawn without a geometry shader, and more than one slice must have
        // one. Comparing the two conditions checks both directions.
        EXPECT_EQ(gs.front() == "SetGeometryShader(0)", c.slices == 1);
    }
}

TEST_F(ClearProcessorContext, ClearGeometryShaderLoopsOverTheSlicesAndIsBuiltOnce)
{
    ASSERT_EQ(Make(4), RETVAL_SUCCESS);
    SView cube(80, 8, 8, 0, 1, 6);
    cube.view->m_SurfaceType = SURFACE_TYPE_CUBE;
    Capture();
    // Two clears set the shader twice but create it once, since the handle is kept in the
    // processor's table.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(Clear()->ClearRenderTarget(cube.Handle(), SRectangle<float>{0, 8, 0, 8}, SColor{}, false, true, true,
                                             true, true),
                  RETVAL_SUCCESS);
    EXPECT_EQ(Calls("CreateGeometryShader").size(), 1u);
    HANDLE_TYPE gs = Clear()->GetGeometryShader(CLEAR_GS_CLEAR);
    ASSERT_NE(gs, nullptr);
    EXPECT_EQ(Calls("SetGeometryShader"), (std::vector<std::string>(2, "SetGeometryShader(" + Recorder()->HandleName(gs) + ")")));
    CShader* shader = Recorder()->ShaderOf(gs);
    ASSERT_NE(shader, nullptr);
    const std::vector<CShaderInstruction> p = Program(shader);
    std::vector<unsigned> opcodes;
    for (const CShaderInstruction& ins : p)
        opcodes.push_back(ins.GetOpcode());
    // Opcode 168 is the emit and occurs three times in the loop body, one for each corner of the
    // rectangle, matching the three vertices per slice that the chunk size is based on.
    EXPECT_EQ(opcodes, (std::vector<unsigned>{1, 108, 1, 1, 1, 168, 1, 1, 168, 1, 1, 168, 166, 61, 104, 112, 107, 109, 207}));
    ASSERT_EQ(p.size(), 19u);
    // Instruction 13 advances the slice by 1 and instruction 14 compares it with input register 3.
    // The end of the loop thus comes from the vertex data and is not built into the shader.
    EXPECT_EQ(p[13].GetSourceImmediateValue(1, 0), 1u);
    EXPECT_EQ(p[14].GetHeader().GetComparison(), 1u);
    EXPECT_EQ(p[14].GetSourceRegister(1).GetFile(), 2u);
    EXPECT_EQ(p[14].GetSourceRegister(1).GetRegister(), 3u);
    // Vertex k of input 0 is read with access offset k.
    EXPECT_EQ(p[9].GetSourceAccessOffset(0), 2);
}

TEST_F(ClearProcessorContext, ShaderTablesIndexesAndNullHandles)
{
    ASSERT_EQ(Make(4), RETVAL_SUCCESS);
    CGen4ClearProcessor* p = Clear();
    // The handle starts out non-null so that the null read after the call proves the failing
    // lookup cleared it.
    HANDLE_TYPE h = reinterpret_cast<HANDLE_TYPE>(this);
    EXPECT_EQ(p->GetPixelShaderHandle(7, h), RETVAL_FAILURE);
    EXPECT_EQ(h, nullptr);
    // Only the shader for the requested combination is built; the multisampled one stays empty
    // until a copy needs it.
    EXPECT_EQ(p->CreateDepthStencilCopyPixelShader(static_cast<SURFACE_TYPE>(3), false), RETVAL_SUCCESS);
    EXPECT_NE(p->GetPixelShader(CLEAR_PS_COPY_2D), nullptr);
    EXPECT_EQ(p->GetPixelShader(CLEAR_PS_COPY_2D_MULTISAMPLED), nullptr);

    Recorder()->SetNullHandles("CreatePixelShader", true);
    // A null handle from the state processor is reported as out of memory and is not remembered,
    // so the same lookup succeeds once handles are given out again.
    EXPECT_EQ(p->GetPixelShaderHandle(CLEAR_PS_DEPTH_CONVERSION, h), RETVAL_OUT_OF_MEMORY);
    EXPECT_EQ(h, nullptr);
    Recorder()->SetNullHandles("CreatePixelShader", false);
    EXPECT_EQ(p->GetPixelShaderHandle(CLEAR_PS_DEPTH_CONVERSION, h), RETVAL_SUCCESS);
    EXPECT_NE(h, nullptr);
    // The three creations are the 2D copy, the refused attempt and its repeat. The index outside
    // the table never reached the state processor.
    EXPECT_EQ(Calls("CreatePixelShader").size(), 3u);

    // The clear pixel shader copies the colour input, marked as a clear shader.
    ASSERT_EQ(p->GetPixelShaderHandle(CLEAR_PS_CLEAR, h), RETVAL_SUCCESS);
    auto* clear = static_cast<CPixelShader*>(Recorder()->ShaderOf(h));
    ASSERT_NE(clear, nullptr);
    EXPECT_TRUE(clear->IsClearShader());
    const std::vector<CShaderInstruction> prog = Program(clear);
    // The program is a single move from input register 1 followed by the closing instruction, so
    // any packed bits in the colour pass through without arithmetic.
    ASSERT_EQ(prog.size(), 2u);
    EXPECT_EQ(prog[0].GetOpcode(), 1u);
    EXPECT_EQ(prog[0].GetSourceRegister(0).GetFile(), 2u);
    EXPECT_EQ(prog[0].GetSourceRegister(0).GetRegister(), 1u);
}

TEST_F(ClearProcessorContext, CopyGeometryShadersFromTheIR)
{
    ASSERT_EQ(Make(4), RETVAL_SUCCESS);
    CGen4ClearProcessor* p = Clear();
    HANDLE_TYPE h = nullptr;
    ASSERT_EQ(p->GetGeometryShaderHandle(CLEAR_GS_COPY_CUBE, h), RETVAL_SUCCESS);
    const std::vector<CShaderInstruction> cube = Program(Recorder()->ShaderOf(h));
    unsigned emits = 0;
    std::vector<uint32_t> faces;
    for (const CShaderInstruction& ins : cube)
    {
        emits += ins.GetOpcode() == 168;
        // Collects the constants moved into output register 2, which selects the slice a triangle
        // goes to.
        if (ins.GetOpcode() == 1 && ins.GetDestinationRegister(0).GetFile() == 3 &&
            ins.GetDestinationRegister(0).GetRegister() == 2)
            faces.push_back(ins.GetSourceImmediateValue(0, 0));
    }
    // Six faces with three vertices each make 18 emits. The cube shader has all faces written out
    // one after another and sends them to slices 0 to 5 from one draw.
    EXPECT_EQ(emits, 18u);
    EXPECT_EQ(faces, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));

    for (uint32_t index : {CLEAR_GS_COPY_1D, CLEAR_GS_COPY_2D})
    {
        ASSERT_EQ(p->GetGeometryShaderHandle(index, h), RETVAL_SUCCESS);
        const std::vector<CShaderInstruction> slice = Program(Recorder()->ShaderOf(h));
        const auto itof = std::find_if(slice.begin(), slice.end(), [](const CShaderInstruction& i) { return i.GetOpcode() == 87; });
        ASSERT_NE(itof, slice.end());
        // Opcode 87 converts the slice number to a float for the texture coordinate. The array
        // index follows the regular coordinates, so it goes into y (mask 0x2) for 1D and into z
        // (mask 0x4) for 2D.
        EXPECT_EQ(itof->GetDestinationRegister(0).GetWriteMask(), index == CLEAR_GS_COPY_1D ? 0x2u : 0x4u);
    }
}

TEST_F(ClearProcessorContext, RealDrawServicesWriteTheRectangleIntoTheCommandBuffer)
{
    ASSERT_EQ(Make(4), RETVAL_SUCCESS);
    SView target(80, 8, 4);
    // Capture is not called here, so the context's own draw services run. The count is taken first
    // because building the context may already have synchronised state.
    const uint32_t syncs = m_Client.m_SyncStateCalls;
    ASSERT_EQ(Clear()->ClearRenderTarget(target.Handle(), SRectangle<float>{0, 8, 0, 4}, SColor{}, false, true, true,
                                         true, true),
              RETVAL_SUCCESS);
    EXPECT_EQ(m_Client.m_SyncStateCalls, syncs + 1);
    EXPECT_GT(Clear()->GetCommandStream().GetTotal(), 0u);
    // A failed sync stops the draw before its primitive.
    m_Client.m_SyncStateResult = RETVAL_FAILURE;
    // The stream is emptied so that a total of 0 afterwards shows that the failed draw added no
    // commands.
    Clear()->ResetCommandStream();
    SClearVertex v[3] = {};
    EXPECT_EQ(Clear()->SendRectangle(v, sizeof(SClearVertex), 3), RETVAL_FAILURE);
    EXPECT_EQ(Clear()->GetCommandStream().GetTotal(), 0u);
    // The client goes back to succeeding before the fixture deletes the context that uses it.
    m_Client.m_SyncStateResult = RETVAL_SUCCESS;
}

} // namespace

namespace
{

// Level records: a copy reads its parent's array, a level without hierarchical depth reads as plain.
TEST(DepthStencilLevelRecords, CopiesReadTheParentsArrayAndPlainLevelsReadAsNone)
{
    CSurface2DResource* parent = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CSurface2DResource::Create(nullptr, 0, 4096, 0, 0, 16, 16, 2, 1, 1, 0,
                                                         RESOURCE_BINDING_DEPTH_STENCIL, parent));
    // One record for each of the parent's two levels, which makes level 2 the first index out of
    // range.
    SDepthStencilResourceData records[2] = {};
    parent->m_pDepthStencilData = records;
    CSurface2DResource* copy = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CSurface2DResource::Create(parent, copy));
    // The copy reaches the records through its parent, so a change made to them later is seen by
    // both.
    EXPECT_EQ(DepthStencilDataOf(copy), records);
    EXPECT_EQ(HiZLevelOf(copy, 0), nullptr); // no HiZ buffer, whatever the flags say
    records[0].HiZValid = 1;
    records[0].DepthResolvePending = 1;
    EXPECT_EQ(HiZLevelOf(copy, 0), nullptr);
    // Only whether the pointer is null matters to the lookup, so any non-null address will do as a
    // buffer. The flags set on level 0 had no effect without one.
    records[1].HiZBuffer = reinterpret_cast<CPrivate2DResource*>(&records[0]);
    EXPECT_EQ(HiZLevelOf(copy, 1), &records[1]);
    EXPECT_EQ(HiZLevelOf(copy, 2), nullptr); // past the last level
    EXPECT_EQ(DepthStencilDataOf(nullptr), nullptr);
    // The records live on this function's stack, so they are detached before the resource is
    // deleted. The copy goes before the parent it refers to.
    parent->m_pDepthStencilData = nullptr;
    CSurface2DResource::Delete(copy);
    CSurface2DResource::Delete(parent);
}

} // namespace

namespace
{

// The views noted by the recorder, in order.
std::vector<std::string> Views(const CClearRecorder* r)
{
    std::vector<std::string> out;
    // rfind with position 0 matches only at the start of the string, so calls that merely mention
    // a view further on are not taken.
    for (const std::string& call : r->Calls())
        if (call.rfind("View(", 0) == 0)
            out.push_back(call);
    return out;
}

TEST_F(ClearProcessorContext, CopyFormatsByPixelSizeAndTheViewsGoBack)
{
    ASSERT_EQ(Make(4), RETVAL_SUCCESS);
    // The format is chosen by pixel size alone, and 24 bits use the same format as 32.
    struct
    {
        unsigned bits;
        uint32_t format;
    } cases[] = {{64, 42}, {16, 97}, {32, 79}, {24, 79}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(CGen4ClearProcessor::ChooseCopyFormat(c.bits), static_cast<SURFACE_FORMAT>(c.format));
        SView destination(80, 8, 4), source(80, 8, 4);
        CCaptureServices& capture = Capture();
        Recorder()->ClearCalls();
        ASSERT_EQ(Clear()->DepthStencilCopy(destination.resource, 0, c.bits, source.resource), RETVAL_SUCCESS);
        const std::string view = "View(type 2, format " + std::to_string(c.format) + ", mip 0, slices 0-0)";
        // Destination and source are viewed in the same copy format, not in their own format 80,
        // so the pixels pass through without conversion.
        EXPECT_EQ(Views(Recorder()), (std::vector<std::string>{view, view}));
        EXPECT_EQ(Calls("SetGeometryShader"), std::vector<std::string>{"SetGeometryShader(0)"}); // one slice
        EXPECT_EQ(capture.uploads.size(), 1u);
        EXPECT_EQ(Recorder()->liveViews, 0);
        EXPECT_EQ(Recorder()->Calls().back(), "SetSWStateContext(#default)");
    }
}

TEST_F(ClearProcessorContext, CubeCopiesSampleByDirectionThroughTheCubeShaders)
{
    ASSERT_EQ(Make(4), RETVAL_SUCCESS);
    CSurfaceCubeResource* destination = nullptr;
    CSurfaceCubeResource* source = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CSurfaceCubeResource::Create(nullptr, 0, 8192, 0, 8, 8, 3, 6, 1, 0,
                                                           RESOURCE_BINDING_RENDER_TARGET, destination));
    ASSERT_EQ(RETVAL_SUCCESS, CSurfaceCubeResource::Create(nullptr, 0, 8192, 0, 8, 8, 3, 6, 1, 0,
                                                           RESOURCE_BINDING_RENDER_TARGET, source));
    CCaptureServices& capture = Capture();
    Recorder()->ClearCalls();
    // Copies mip 2 of all six faces in a single draw, with the cube geometry shader spreading it
    // over the slices.
    ASSERT_EQ(Clear()->DepthStencilCopy(destination, 2, 32, source), RETVAL_SUCCESS);
    ASSERT_EQ(capture.uploads.size(), 1u);
    HANDLE_TYPE gs = Clear()->GetGeometryShader(CLEAR_GS_COPY_CUBE);
    ASSERT_NE(gs, nullptr);
    EXPECT_EQ(Calls("SetGeometryShader"), std::vector<std::string>{"SetGeometryShader(" + Recorder()->HandleName(gs) + ")"});
    const auto& sampler = Recorder()->lastSampler;
    EXPECT_EQ(sampler.m_AddressModeU, 2u);
    EXPECT_EQ(sampler.m_AddressModeW, 2u);
    EXPECT_EQ(sampler.m_MagFilter, 0u);
    EXPECT_EQ(sampler.m_MipFilter, 0u);
    // The shader samples by direction, so the level is fixed through the sampler: a minimum and
    // maximum LOD of 2 leave mip 2 as the only choice.
    EXPECT_EQ(sampler.m_MinLod, 2.0f);
    EXPECT_EQ(sampler.m_MaxLod, 2.0f);
    EXPECT_EQ(sampler.m_BaseMipLevel, 2u);
    EXPECT_NE(Clear()->GetPixelShader(CLEAR_PS_COPY_CUBE), nullptr);
    EXPECT_EQ(Recorder()->liveSamplers, 0);
    EXPECT_EQ(Recorder()->liveViews, 0);

    // One face: the destination view starts at slice 0, the face shader sends it to slice 3 with face 3's directions.
    Recorder()->ClearCalls();
    ASSERT_EQ(Clear()->DepthStencilCopySubresource(destination, 0, 3, source, 0, 3, 32), RETVAL_SUCCESS);
    // ClearCalls empties the recorder but not the capture, so the upload of the whole-cube copy
    // still stands at index 0 and the new one is at index 1.
    ASSERT_EQ(capture.uploads.size(), 2u);
    const std::vector<std::string> views = Views(Recorder());
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0], "View(type 4, format 79, mip 0, slices 0-5)");
    HANDLE_TYPE face = Clear()->GetGeometryShader(CLEAR_GS_COPY_CUBE_FACE);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(Calls("SetGeometryShader"), std::vector<std::string>{"SetGeometryShader(" + Recorder()->HandleName(face) + ")"});
    const SClearVertex& v0 = capture.uploads[1][0];
    EXPECT_EQ(v0.FirstSlice, 3u);
    EXPECT_EQ(v0.LastSlice, 3u);
    // Face 3 looks along negative y, so both corners checked have -0.5 as their second component,
    // while the first and third run across the face between -0.5 and 0.5.
    EXPECT_EQ(std::vector<float>(v0.Attribute, v0.Attribute + 4), (std::vector<float>{0.5f, -0.5f, -0.5f, 0.0f}));
    const SClearVertex& v2 = capture.uploads[1][2];
    EXPECT_EQ(std::vector<float>(v2.Attribute, v2.Attribute + 4), (std::vector<float>{-0.5f, -0.5f, 0.5f, 0.0f}));
    EXPECT_EQ(Recorder()->liveViews, 0);
    CSurfaceCubeResource::Delete(destination);
    CSurfaceCubeResource::Delete(source);
}

TEST_F(ClearProcessorContext, CopySourcesByTypeAndArraysOfDifferentSizes)
{
    ASSERT_EQ(Make(4), RETVAL_SUCCESS);
    // A multisampled source is read with the sample index.
    SView destination(80, 8, 4), multisampled(80, 8, 4, 0, 4);
    CCaptureServices& capture = Capture();
    ASSERT_EQ(Clear()->DepthStencilCopySubresource(destination.resource, 0, 0, multisampled.resource, 0, 0, 32),
              RETVAL_SUCCESS);
    // The sample count of the source picks the shader. The plain 2D one stays unbuilt, which shows
    // that it was not made along the way.
    EXPECT_NE(Clear()->GetPixelShader(CLEAR_PS_COPY_2D_MULTISAMPLED), nullptr);
    EXPECT_EQ(Clear()->GetPixelShader(CLEAR_PS_COPY_2D), nullptr);
    // A volume: nothing drawn, every view given back.
    CSurface3DResource* volume = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CSurface3DResource::Create(nullptr, 0, 4096, 0, 8, 4, 1, 2, RESOURCE_BINDING_RENDER_TARGET, volume));
    const size_t drawn = capture.uploads.size();
    // Volumes are not supported as a source. The failure comes after views were made, so they have
    // to be released and the default state context selected again.
    EXPECT_EQ(Clear()->DepthStencilCopy(destination.resource, 0, 32, volume), RETVAL_FAILURE);
    EXPECT_EQ(capture.uploads.size(), drawn);
    EXPECT_EQ(Recorder()->liveViews, 0);
    EXPECT_EQ(Recorder()->Calls().back(), "SetSWStateContext(#default)");
    CSurface3DResource::Delete(volume);
    // Four source slices into a two-slice destination draw the two slices both have.
    SView two(80, 8, 4, 0, 1, 2), four(80, 8, 4, 0, 1, 4);
    ASSERT_EQ(Clear()->DepthStencilCopy(two.resource, 0, 32, four.resource), RETVAL_SUCCESS);
    EXPECT_EQ(capture.uploads.back()[0].FirstSlice, 0u);
    EXPECT_EQ(capture.uploads.back()[0].LastSlice, 1u);
}

TEST_F(ClearProcessorContext, DrawnDepthResolveWritesLevelZeroAsDepth)
{
    ASSERT_EQ(Make(4), RETVAL_SUCCESS);
    // Both resources have two levels and the views here show level 1, while the resolve takes the
    // resources themselves and must make its own views of level 0.
    SView destination(64, 8, 4, 0, 1, 1, 1), source(64, 8, 4, 0, 4, 1, 1);
    CCaptureServices& capture = Capture();
    // Rectangles smaller than the surface are passed to show that they have no influence: the
    // vertex checked below lies at 8, 4, the far corner of the full level.
    _RECTL ignored = {2, 2, 3, 3};
    Recorder()->ClearCalls();
    ASSERT_EQ(Clear()->MultisampleDepthResolve(destination.resource, &ignored, static_cast<SURFACE_FORMAT>(64),
                                               source.resource, &ignored, static_cast<SURFACE_FORMAT>(64)),
              RETVAL_SUCCESS);
    EXPECT_EQ(Views(Recorder()), (std::vector<std::string>(2, "View(type 2, format 64, mip 0, slices 0-0)")));
    HANDLE_TYPE ps = Clear()->GetPixelShader(CLEAR_PS_DEPTH_CONVERSION);
    ASSERT_NE(ps, nullptr);
    // Depth comes out of the pixel shader in this draw, so the depth conversion shader has to be
    // the last one set and depth writes must be on.
    EXPECT_EQ(Calls("SetPixelShader").back(), "SetPixelShader(" + Recorder()->HandleName(ps) + ")");
    EXPECT_EQ(Calls("SetDepthWriteEnable"), std::vector<std::string>{"SetDepthWriteEnable(true)"});
    ASSERT_EQ(capture.uploads.size(), 1u);
    EXPECT_EQ(capture.uploads[0][0].Position[0], 8.0f); // the whole level 0, not the rectangles
    EXPECT_EQ(capture.uploads[0][0].Position[1], 4.0f);
    EXPECT_EQ(Recorder()->liveViews, 0);
    EXPECT_EQ(Recorder()->Calls().back(), "SetSWStateContext(#default)");
}

} // namespace
