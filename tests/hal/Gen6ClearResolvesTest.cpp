// The generation 6 clear processor's multisample resolves and copies, in a render core 8 context whose state
// processor records every call: the views, the resolve sampler, the 32-byte copy vertices each operation
// uploads, the generated shaders read back from their IR, and the caller's context and temporary states
// given back whatever the outcome.
#include "GHAL3D/clear/Gen6ClearProcessor.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/DepthStencilResourceData.h"
#include "tests/hal/support/ClearRecorder.h"
#include "tests/hal/support/TestClient.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace GHAL3D;
using halTest::CClearRecorder;
using halTest::CTestClient;
using halTest::Program;

// Shader immediates are read back as raw 32-bit words, so an expected weight has to be turned into
// its bit pattern before the two can be compared. Copying the bytes with memcpy does this without
// breaking the aliasing rules, as a pointer cast would.
uint32_t FloatBits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Keeps each upload as floats with its stride.
class CUploads final : public CClearDrawServices
{
public:
    virtual ~CUploads() = default;
    // The vertices are copied, not kept by pointer, so a test can examine them after the operation
    // has returned. Strides and uploads grow together, which keeps strides[i] the stride of
    // uploads[i].
    RETVAL UploadVertices(const void* vertices, unsigned stride, unsigned count) override
    {
        strides.push_back(stride);
        const float* f = static_cast<const float*>(vertices);
        // The stride is in bytes and is divided first: three 32-byte vertices give 32 / 4 * 3 = 24
        // floats. This holds for strides that are multiples of 4, such as the 32 and 40 seen in
        // these tests.
        uploads.emplace_back(f, f + stride / 4 * count);
        return RETVAL_SUCCESS;
    }
    RETVAL SyncState() override { return RETVAL_SUCCESS; }
    // Must equal the 4 bytes by which WriteRectangleList moves the cursor, so that space sized
    // from this value holds what is written. GetPipelineControlSize and WritePipelineControl form
    // the same kind of pair.
    unsigned GetPrimitiveSize() const override { return 4; }
    RETVAL WriteRectangleList(unsigned char*& cursor, unsigned) override
    {
        cursor += 4;
        return RETVAL_SUCCESS;
    }
    unsigned GetPipelineControlSize() const override { return 4; }
    RETVAL WritePipelineControl(unsigned char*& cursor, uint32_t) override
    {
        cursor += 4;
        return RETVAL_SUCCESS;
    }
    void ActivateTransport() override {}
    // Each request refills the one buffer with zeros and may reallocate it, so a cursor is good
    // only until the next request.
    RETVAL GetTransportSpace(unsigned bytes, unsigned char*& cursor) override
    {
        m_Buffer.assign(bytes, 0);
        cursor = m_Buffer.data();
        return RETVAL_SUCCESS;
    }
    void PutTransportSpace(unsigned) override { ++sends; }

    std::vector<unsigned> strides;
    std::vector<std::vector<float>> uploads;
    int sends = 0;

private:
    std::vector<unsigned char> m_Buffer;
};

// Owns one 2D render target for the length of a test. Declared as a local in a test body, it is
// destroyed before TearDown deletes the context.
struct SSurface
{
    SSurface(uint32_t width, uint32_t height, uint32_t samples, uint32_t slices = 1)
    {
        // The size passed is four bytes per pixel of one slice, 16 * 8 * 4 = 512 for a 16 x 8
        // surface, whatever the sample and slice counts. The check is an EXPECT because
        // GoogleTest's fatal assertions return from the function and cannot be used in a
        // constructor.
        EXPECT_EQ(RETVAL_SUCCESS, CSurface2DResource::Create(nullptr, 0, width * height * 4, 0, 0, width, height, 1,
                                                             slices, samples, 0, RESOURCE_BINDING_RENDER_TARGET,
                                                             resource));
    }
    ~SSurface() { CSurface2DResource::Delete(resource); }
    CSurface2DResource* resource = nullptr;
};

class Gen6Resolve : public ::testing::Test
{
protected:
    // The factories and the client's generation are set before CContext::Create, because the
    // context is then expected to hold the recorder and the generation 6 clear processor. A failed
    // ASSERT here makes GoogleTest skip the test body but still run TearDown.
    void SetUp() override
    {
        // The factories are shared state outside this fixture, so they are put back to the
        // defaults first and only then are the two entries replaced. Nothing an earlier test left
        // there can reach this context.
        ContextFactories() = DefaultContextFactories();
        ContextFactories().pStateProcessor = &halTest::MakeRecorder;
        ContextFactories().pClearProcessor = &CPrivateClearProcessor::Create;
        client.SetGeneration6(true);
        ASSERT_EQ(RETVAL_SUCCESS, CContext::Create(&client, PLATFORM_STR{1, 0, 0, GFXCORE_GEN6}, GHAL3D_CLIENT_GL,
                                                   GHAL3D_DRIVER_MODEL_1, GHAL3D_CONTEXT_NORMAL,
                                                   MEMORY_ALLOCATION_HINT_NONE, context));
        // The cast doubles as a check: it gives null if the context was built with a clear
        // processor of another type, and the tests would then be exercising the wrong code.
        clear = dynamic_cast<CGen6ClearProcessor*>(context->GetClearProcessor());
        ASSERT_NE(nullptr, clear);
        recorder = dynamic_cast<CClearRecorder*>(context->GetStateProcessor());
        ASSERT_NE(nullptr, recorder);
        // The clear processor is handed the address of a fixture member. That member outlives the
        // context, since TearDown deletes the context before the fixture's members are destroyed.
        clear->SetDrawServices(&uploads);
        // The handle is taken before any operation runs, as the reference that ExpectFrameClosed
        // compares with. The calls recorded while the context was being created are then dropped,
        // so that front(), back() and the counts in a test speak of its own operations.
        caller = recorder->GetCurrentSWStateHandle();
        recorder->ClearCalls();
    }
    void TearDown() override
    {
        CContext::Delete(context);
        // Puts back the factories copied when the fixture was constructed, so that tests of other
        // fixtures in the same process do not get the recorder.
        ContextFactories() = saved;
    }
    // The three corners' (x, y, u, v, slice) of the last upload.
    std::vector<std::vector<float>> Corners() const
    {
        std::vector<std::vector<float>> out;
        if (uploads.uploads.empty())
        {
            return out;
        }
        const std::vector<float>& f = uploads.uploads.back();
        // Steps by 8 floats, the 32-byte copy vertex, and skips floats 2, 3 and 7 of each. A last
        // upload of 40-byte clear vertices would be cut in the wrong places, so this suits
        // operations whose final upload is a copy. Writing the test as k + 8 <= size leaves out an
        // incomplete tail and avoids an unsigned subtraction.
        for (size_t k = 0; k + 8 <= f.size(); k += 8)
        {
            out.push_back({f[k], f[k + 1], f[k + 4], f[k + 5], f[k + 6]});
        }
        return out;
    }
    // Decodes the program the recorder kept for this handle and returns its opcodes in program
    // order, so a whole shader can be compared with a short list.
    std::vector<unsigned> Opcodes(HANDLE_TYPE shader) const
    {
        std::vector<unsigned> out;
        for (const CShaderInstruction& ins : Program(recorder->ShaderOf(shader)))
        {
            out.push_back(ins.GetOpcode());
        }
        return out;
    }
    // The condition for leaving any operation, successful or not: the caller's state context is
    // current again and no view or sampler made on the way is still alive. Tests of failing calls
    // use it too.
    void ExpectFrameClosed() const
    {
        EXPECT_EQ(caller, recorder->GetCurrentSWStateHandle());
        EXPECT_EQ(0, recorder->liveViews);
        EXPECT_EQ(0, recorder->liveSamplers);
    }

    // Initialised while the fixture is being constructed, before SetUp replaces anything, so it
    // holds the factories as the test found them.
    SContextFactories saved = ContextFactories();
    CTestClient client;
    CContext* context = nullptr;
    CGen6ClearProcessor* clear = nullptr;
    CClearRecorder* recorder = nullptr;
    CUploads uploads;
    HANDLE_TYPE caller = nullptr;
};

// Four samples take the sampler path, with normalised texture coordinates and a two-instruction
// shader. The two and eight sample tests below get shaders that read and weight the samples one by
// one.
TEST_F(Gen6Resolve, FourSamplesResolveThroughTheSampler)
{
    SSurface destination(16, 8, 1);
    // Three slices with slice 2 as the source make the slice visible in the result: it must arrive
    // as the fifth value of each corner, since the view itself starts at slice 0.
    SSurface source(16, 8, 4, 3);
    ASSERT_EQ(RETVAL_SUCCESS, clear->MultisampleResolve(destination.resource, 0, 0, source.resource, 0, 2,
                                                        static_cast<SURFACE_FORMAT>(80)));
    ExpectFrameClosed();
    // The first switch must go to the clear processor's own context, before any state is set, or
    // the operation would overwrite the caller's states. ExpectFrameClosed has just checked the
    // switch back.
    EXPECT_EQ(recorder->CallsOf("SetSWStateContext").front(),
              "SetSWStateContext(" + recorder->HandleName(clear->GetStateContext(0)) + ")");
    // The source view covers every slice; the destination one slice.
    EXPECT_EQ((std::vector<std::string>{"View(type 2, format 80, mip 0, slices 0-2)",
                                        "View(type 2, format 80, mip 0, slices 0-0)"}),
              recorder->CallsOf("View"));
    EXPECT_EQ(1u, recorder->lastSampler.m_MagFilter);
    EXPECT_EQ(1u, recorder->lastSampler.m_MinFilter);
    EXPECT_EQ(0u, recorder->lastSampler.m_MipFilter);
    EXPECT_EQ(2u, recorder->lastSampler.m_AddressModeU);
    EXPECT_EQ(2u, recorder->lastSampler.m_AddressModeV);
    EXPECT_EQ(2u, recorder->lastSampler.m_AddressModeW);
    ASSERT_EQ(1u, uploads.strides.size());
    EXPECT_EQ(32u, uploads.strides[0]);
    // The corners come as right-bottom, left-bottom, left-top, and the fourth follows from these
    // three. The whole 16 x 8 source is read, so u and v run from 0 to 1.
    EXPECT_EQ((std::vector<std::vector<float>>{{16, 8, 1, 1, 2}, {0, 8, 0, 1, 2}, {0, 0, 0, 0, 2}}), Corners());
    const HANDLE_TYPE shader = clear->GetResolveShader(GEN6_RESOLVE_PS_SAMPLER);
    ASSERT_NE(nullptr, shader);
    EXPECT_EQ((std::vector<unsigned>{134, 207}), Opcodes(shader));
    EXPECT_EQ("SetPixelShader(" + recorder->HandleName(shader) + ")", recorder->CallsOf("SetPixelShader").back());
}

// Every drawn resolve and copy sets viewport 0 over its whole destination before the draw: the scissor
// the pipeline derives for a rasterized draw is the viewport's rectangle, and the clear processor's own
// context starts with empty viewports, which would let no pixel of the rectangle through.
TEST_F(Gen6Resolve, DrawsSetTheViewportOverTheWholeDestination)
{
    SSurface destination(16, 8, 1);
    SSurface source(16, 8, 4);
    // The initialisers run left, right, top, bottom, not left, top, right, bottom: this is x from
    // 2 to 10 and y from 1 to 5, as the corners in the depth resolve test confirm.
    _RECTL rect = {2, 10, 1, 5};
    // The same string is expected for all three operations. Even when a rectangle is given, the
    // viewport spans the 16 x 8 destination and the vertices alone limit what is drawn.
    const std::string whole = "SetViewport(0, (0, 0, 16, 8, 0, 0, 1))";
    ASSERT_EQ(RETVAL_SUCCESS, clear->MultisampleResolve(destination.resource, 0, 0, source.resource, 0, 0,
                                                        static_cast<SURFACE_FORMAT>(80)));
    ASSERT_FALSE(recorder->CallsOf("SetViewport").empty());
    EXPECT_EQ(whole, recorder->CallsOf("SetViewport").back()) << "the sampler resolve";
    // Without this, back() could still find the previous operation's viewport and pass although
    // the next one had set none.
    recorder->ClearCalls();
    ASSERT_EQ(RETVAL_SUCCESS, clear->MSAAtoNonMSAACopy(destination.resource, 0, static_cast<SURFACE_FORMAT>(80), 0,
                                                       &rect, source.resource, 0, static_cast<SURFACE_FORMAT>(80), 0,
                                                       &rect));
    ASSERT_FALSE(recorder->CallsOf("SetViewport").empty());
    EXPECT_EQ(whole, recorder->CallsOf("SetViewport").back()) << "a copy of a rectangle";
    recorder->ClearCalls();
    ASSERT_EQ(RETVAL_SUCCESS, clear->MultisampleDepthResolve(destination.resource, &rect, static_cast<SURFACE_FORMAT>(37),
                                                             source.resource, nullptr, static_cast<SURFACE_FORMAT>(37)));
    ASSERT_FALSE(recorder->CallsOf("SetViewport").empty());
    EXPECT_EQ(whole, recorder->CallsOf("SetViewport").back()) << "the depth resolve";
}

TEST_F(Gen6Resolve, TwoSamplesAverageWithHalfWeights)
{
    SSurface destination(16, 8, 1);
    SSurface source(16, 8, 2);
    ASSERT_EQ(RETVAL_SUCCESS, clear->MultisampleResolve(destination.resource, 0, 0, source.resource, 0, 0,
                                                        static_cast<SURFACE_FORMAT>(80)));
    ExpectFrameClosed();
    // Shaders are made on demand, so a null handle here shows that the sampler path was not taken
    // for two samples.
    EXPECT_EQ(nullptr, clear->GetResolveShader(GEN6_RESOLVE_PS_SAMPLER));
    const HANDLE_TYPE shader = clear->GetResolveShader(GEN6_RESOLVE_PS_AVERAGE_2);
    ASSERT_NE(nullptr, shader);
    // After two leading instructions comes a pair of 154 and 33 for each sample, then two closing
    // ones: 2 + 2 * 2 + 2 = 8. In a pair, the first takes the sample index as source 2 and the
    // second takes the weight as source 1. Thus p[4] and p[5] below belong to sample 1.
    EXPECT_EQ((std::vector<unsigned>{85, 1, 154, 33, 154, 33, 1, 207}), Opcodes(shader));
    const std::vector<CShaderInstruction> p = Program(recorder->ShaderOf(shader));
    EXPECT_EQ(1u, p[4].GetSourceImmediateValue(2, 0)); // sample 1
    // The weight is one over the sample count, 1 / 2 here, so that equal samples average to their
    // own value.
    EXPECT_EQ(FloatBits(0.5f), p[5].GetSourceImmediateValue(1, 0));
    // Texture coordinates in pixels.
    EXPECT_EQ((std::vector<std::vector<float>>{{16, 8, 16, 8, 0}, {0, 8, 0, 8, 0}, {0, 0, 0, 0, 0}}), Corners());
}

TEST_F(Gen6Resolve, EightSampleCopyBuildsItsShaderOnce)
{
    SSurface destination(32, 32, 1);
    SSurface source(32, 32, 8);
    // Both rectangles are 8 x 8 but lie at different places, so swapping source and destination
    // would show in the corners: positions run over 4 to 12 and 2 to 10, coordinates over 0 to 8
    // and 16 to 24.
    _RECTL to = {4, 12, 2, 10};
    _RECTL from = {0, 8, 16, 24};
    // The second pass must find the shader the first one made. The count of creation calls after
    // the loop depends on it.
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_EQ(RETVAL_SUCCESS, clear->MSAAtoNonMSAACopy(destination.resource, 0, static_cast<SURFACE_FORMAT>(80), 0,
                                                           &to, source.resource, 0, static_cast<SURFACE_FORMAT>(80), 0,
                                                           &from));
    }
    ExpectFrameClosed();
    // The clear processor's own clear shaders may be created during the same calls, so those that
    // exist are taken off the count. If both exist, three recorded creations leave the one
    // averaging shader: 3 - 2 = 1.
    EXPECT_EQ(1u, recorder->CallsOf("CreatePixelShader").size() -
                      (clear->GetPixelShader(CLEAR_PS_CLEAR) != nullptr ? 1 : 0) -
                      (clear->GetPixelShader(CLEAR_PS_CLEAR_UNMARKED) != nullptr ? 1 : 0));
    const HANDLE_TYPE shader = clear->GetResolveShader(GEN6_RESOLVE_PS_AVERAGE_8);
    ASSERT_NE(nullptr, shader);
    const std::vector<CShaderInstruction> p = Program(recorder->ShaderOf(shader));
    // The two-sample layout with eight pairs: two leading instructions, 8 * 2 = 16 for the
    // samples, two closing. Sample i therefore has its read at 2 + 2 * i and its weight at 3 + 2 *
    // i, and the last pair sits at 16 and 17.
    ASSERT_EQ(2u + 16u + 2u, p.size());
    for (unsigned i = 0; i < 8; ++i)
    {
        EXPECT_EQ(154u, p[2 + 2 * i].GetOpcode());
        EXPECT_EQ(i, p[2 + 2 * i].GetSourceImmediateValue(2, 0));
        EXPECT_EQ(FloatBits(0.125f), p[3 + 2 * i].GetSourceImmediateValue(1, 0));
    }
    EXPECT_EQ((std::vector<std::vector<float>>{{12, 10, 8, 24, 0}, {4, 10, 0, 24, 0}, {4, 2, 0, 16, 0}}), Corners());
}

// Refused calls must return a failure without drawing and still leave the caller's context
// current. The empty upload list, checked after each group, proves that no vertices were sent.
TEST_F(Gen6Resolve, UnsupportedSampleCountAndMissingRectangles)
{
    SSurface destination(16, 16, 1);
    SSurface source(16, 16, 16);
    EXPECT_EQ(RETVAL_FAILURE, clear->MultisampleResolveCustom(destination.resource, 0, 0, source.resource, 0, 0,
                                                              static_cast<SURFACE_FORMAT>(80)));
    ExpectFrameClosed();
    EXPECT_TRUE(uploads.uploads.empty());
    SSurface four(16, 16, 4);
    _RECTL r = {0, 16, 0, 16};
    // The destination rectangle is missing here and the source rectangle in the call below, so
    // each copy is refused for either one or the other. This differs from NonMSAAtoMSAACopy, which
    // accepts null for both and covers the destination.
    EXPECT_EQ(RETVAL_FAILURE, clear->MSAAtoNonMSAACopy(destination.resource, 0, static_cast<SURFACE_FORMAT>(80), 0,
                                                       nullptr, four.resource, 0, static_cast<SURFACE_FORMAT>(80), 0, &r));
    EXPECT_EQ(RETVAL_FAILURE, clear->MSAAtoMSAACopy(four.resource, 0, static_cast<SURFACE_FORMAT>(80), 0, &r,
                                                    four.resource, 0, static_cast<SURFACE_FORMAT>(80), 0, nullptr));
    ExpectFrameClosed();
    EXPECT_TRUE(uploads.uploads.empty());
}

TEST_F(Gen6Resolve, FailedStepStillDeletesTheStatesItMade)
{
    SSurface destination(16, 16, 1);
    SSurface source(16, 16, 4);
    // From here the recorder answers CreatePixelShader with a null handle, which the resolve has
    // to report as out of memory.
    recorder->SetNullHandles("CreatePixelShader", true);
    EXPECT_EQ(RETVAL_OUT_OF_MEMORY, clear->MultisampleResolve(destination.resource, 0, 0, source.resource, 0, 0,
                                                              static_cast<SURFACE_FORMAT>(80)));
    ExpectFrameClosed();
    // Both views, source and destination, already exist when the shader fails, so the error path
    // has to delete two. Returning early would leave them alive.
    EXPECT_EQ(2u, recorder->CallsOf("DeleteView").size());
    EXPECT_TRUE(uploads.uploads.empty());
}

TEST_F(Gen6Resolve, NonMultisampledIntoMultisampledCoversTheDestination)
{
    SSurface destination(32, 16, 4);
    SSurface source(64, 32, 1, 2);
    // With both rectangles null the area is the destination's 32 x 16, copied one to one from the
    // source's top left and not scaled down. The normalised coordinates are divided by the source
    // size, so the far corner is 32 / 64 = 0.5 and 16 / 32 = 0.5.
    ASSERT_EQ(RETVAL_SUCCESS, clear->NonMSAAtoMSAACopy(destination.resource, 0, static_cast<SURFACE_FORMAT>(80), 0,
                                                       nullptr, source.resource, 0, static_cast<SURFACE_FORMAT>(80), 1,
                                                       nullptr));
    ExpectFrameClosed();
    // Only the source slice is viewed.
    EXPECT_EQ("View(type 2, format 80, mip 0, slices 1-1)", recorder->CallsOf("View").front());
    EXPECT_EQ((std::vector<std::vector<float>>{{32, 16, 0.5f, 0.5f, 1}, {0, 16, 0, 0.5f, 1}, {0, 0, 0, 0, 1}}),
              Corners());
}

TEST_F(Gen6Resolve, WorkaroundScalesTheBottomCoordinate)
{
    // Has to be set before the resolve, whose vertices depend on it.
    client.SetWorkaround(24, 0);
    SSurface destination(16, 100, 1);
    SSurface source(16, 101, 2);
    ASSERT_EQ(RETVAL_SUCCESS, clear->MultisampleResolveCustom(destination.resource, 0, 0, source.resource, 0, 0,
                                                              static_cast<SURFACE_FORMAT>(80)));
    const std::vector<std::vector<float>> c = Corners();
    ASSERT_EQ(3u, c.size());
    // The bottom v becomes 100 * 100 / 101, about 99.01, where it would otherwise be 100. Both
    // bottom corners change alike, while the top v stays 0 and the position y stays 100, so the
    // drawn area is unaffected. EXPECT_EQ on floats is exact, so the expected value must round
    // just as the computed one does.
    EXPECT_EQ(100.0f * 100.0f / 101.0f, c[0][3]);
    EXPECT_EQ(100.0f * 100.0f / 101.0f, c[1][3]);
    EXPECT_EQ(0.0f, c[2][3]);
    EXPECT_EQ(100.0f, c[0][1]);
}

TEST_F(Gen6Resolve, DepthResolveWritesTheDestinationAsDepthWithTheCopyLayout)
{
    SSurface destination(16, 8, 1);
    SSurface source(16, 8, 4);
    _RECTL rect = {2, 10, 1, 5};
    ASSERT_EQ(RETVAL_SUCCESS, clear->MultisampleDepthResolve(destination.resource, &rect, static_cast<SURFACE_FORMAT>(37),
                                                             source.resource, nullptr, static_cast<SURFACE_FORMAT>(37)));
    ExpectFrameClosed();
    const HANDLE_TYPE shader = clear->GetResolveShader(GEN6_RESOLVE_PS_DEPTH_COPY);
    ASSERT_NE(nullptr, shader);
    // A single 154 and no weighting instruction: depth is taken from one sample, not averaged as
    // the colour resolves do.
    EXPECT_EQ((std::vector<unsigned>{85, 154, 207}), Opcodes(shader));
    EXPECT_EQ("SetDepthWriteEnable(true)", recorder->CallsOf("SetDepthWriteEnable").back());
    EXPECT_EQ("SetPixelShader(" + recorder->HandleName(shader) + ")", recorder->CallsOf("SetPixelShader").back());
    const std::vector<std::string> depth = recorder->CallsOf("SetDepthBufferState");
    ASSERT_FALSE(depth.empty());
    EXPECT_NE("SetDepthBufferState(null)", depth.back());
    // The last vertex layout set is copy layout A: elements 2 and 3 read nothing.
    const std::vector<std::string> elements = recorder->CallsOf("SetVertexElement");
    ASSERT_GE(elements.size(), 4u);
    // The elements are counted from the end because earlier layouts may have been set in the same
    // operation. The last three calls are elements 1, 2 and 3, and the size check above keeps the
    // index from wrapping.
    EXPECT_EQ("SetVertexElement(1, {8, 0, 5, 0, 16, 1})", elements[elements.size() - 3]);
    EXPECT_EQ("SetVertexElement(2, {0, 0, 0, 0, 0, 0})", elements[elements.size() - 2]);
    EXPECT_EQ("SetVertexElement(3, {0, 0, 0, 0, 0, 0})", elements.back());
    // The destination rectangle gives the positions. The missing source rectangle starts at the
    // origin with the same size, so u reaches 10 - 2 = 8 and v reaches 5 - 1 = 4.
    EXPECT_EQ((std::vector<std::vector<float>>{{10, 5, 8, 4, 0}, {2, 5, 0, 4, 0}, {2, 1, 0, 0, 0}}), Corners());
}

// Level 0 of a surface with hierarchical depth, a depth view and a separate stencil buffer when asked.
struct SHiZLevel
{
    // Builds the record by hand and hangs it on the surface, so the clear processor finds
    // hierarchical depth there. Tests then change fields of the record to put the level in the
    // state they need.
    SHiZLevel(CContext* context, SSurface& surface, bool stencil = false) : owner(surface)
    {
        // Zeroing first leaves the pending flags clear, along with any other field not set below,
        // so a test starts with no work owed.
        std::memset(static_cast<void*>(&record), 0, sizeof(record));
        CSurface2DResource* r = surface.resource;
        EXPECT_EQ(RETVAL_SUCCESS, CPrivate2DResource::Create(context->GetResourceManager(), PRIVATE_2D_RESOURCE_HIER_DEPTH,
                                                             r->m_Width, r->m_Height, 1, r->m_ArraySize,
                                                             RESOURCE_BINDING_DEPTH_STENCIL, hiz));
        record.HiZBuffer = hiz;
        if (stencil)
        {
            // The stencil buffer is twice as wide and half as high as the surface, 32 x 4 for 16 x
            // 8, which keeps the same number of elements.
            EXPECT_EQ(RETVAL_SUCCESS, CPrivate2DResource::Create(context->GetResourceManager(),
                                                                 PRIVATE_2D_RESOURCE_SEPARATE_STENCIL, 2 * r->m_Width,
                                                                 r->m_Height / 2, r->m_SampleCount, r->m_ArraySize,
                                                                 RESOURCE_BINDING_DEPTH_STENCIL, separate));
            record.SeparateStencilBuffer = separate;
            record.StencilNewer = 1;
        }
        EXPECT_EQ(RETVAL_SUCCESS, CSurface2DState::Create(static_cast<SURFACE_FORMAT>(37), 0, r->m_Width, r->m_Height, 0, 0,
                                                          0, r->m_ArraySize - 1, 0, 0, SSurfaceFlags(), r, view));
        record.HiZValid = 1;
        record.Width = r->m_Width;
        record.Height = r->m_Height;
        record.ClearDepth = kNoClearDepth;
        record.DepthView = static_cast<CSurfaceState*>(view);
        // The resource now points into this object, so the object must stay where it is and be
        // alive while the resource is used.
        r->m_pDepthStencilData = &record;
    }
    ~SHiZLevel()
    {
        // Detached before anything is deleted, so the resource never points at a record whose
        // buffers are gone. A level declared after its surface is destroyed before it, which keeps
        // this reference valid.
        owner.resource->m_pDepthStencilData = nullptr;
        CSurface2DState::Delete(view);
        CPrivate2DResource::Delete(hiz);
        CPrivate2DResource::Delete(separate);
    }
    SSurface& owner;
    SDepthStencilResourceData record;
    CPrivate2DResource* hiz = nullptr;
    CPrivate2DResource* separate = nullptr;
    CSurface2DState* view = nullptr;
};

TEST_F(Gen6Resolve, DepthResolveWritesTheOwedClearFirstAndRebuildsTheDestinationHiZ)
{
    SSurface destination(16, 8, 1);
    SSurface source(16, 8, 4);
    SHiZLevel from(context, source);
    SHiZLevel to(context, destination);
    // These three fields describe a clear that is recorded but not yet written to the depth
    // buffer. The resolve reads that buffer, so it must write the clear out first or it would copy
    // old depths.
    from.record.DepthResolvePending = 1;
    // Alignment shrinks the rectangle inward: left 1 goes up to 4, right 15 down to 12, top 1 up
    // to 2 and bottom 7 down to 6. No pixel outside the owed area is touched.
    from.record.ClearRectangle = {1, 15, 1, 7};
    from.record.ClearDepth = 0.5f;
    ASSERT_EQ(RETVAL_SUCCESS, clear->MultisampleDepthResolve(destination.resource, nullptr,
                                                             static_cast<SURFACE_FORMAT>(37), source.resource, nullptr,
                                                             static_cast<SURFACE_FORMAT>(37)));
    // The owed clear (40-byte clear vertices), the resolve copy (32-byte copy vertices), the HiZ rebuild.
    EXPECT_EQ((std::vector<unsigned>{40, 32, 40}), uploads.strides);
    ASSERT_EQ(3u, uploads.uploads.size());
    // A 4-sample source aligns the owed rectangle to 4 x 2: {4, 12, 2, 6}; vertex 0 is (right, bottom).
    EXPECT_EQ(12.0f, uploads.uploads[0][0]);
    EXPECT_EQ(6.0f, uploads.uploads[0][1]);
    // A 40-byte clear vertex is 10 floats, so vertex 2 starts at index 20 and holds the left and
    // top edges. Index 2 of vertex 0 is its depth, which must be the recorded clear value.
    EXPECT_EQ(4.0f, uploads.uploads[0][20]);
    EXPECT_EQ(2.0f, uploads.uploads[0][21]);
    EXPECT_EQ(0.5f, uploads.uploads[0][2]);
    // The HiZ rebuild covers the destination.
    EXPECT_EQ(16.0f, uploads.uploads[2][0]);
    EXPECT_EQ(8.0f, uploads.uploads[2][1]);
    // The owed clear is written out with the never-passing depth test, the HiZ rebuilt with none.
    const std::vector<std::string> functions = recorder->CallsOf("SetDepthTestFunction");
    ASSERT_FALSE(functions.empty());
    EXPECT_EQ("SetDepthTestFunction(1)", functions.front());
    EXPECT_EQ("SetDepthTestFunction(0)", functions.back());
    // The flag must be cleared once the owed clear is written, or the next operation on the source
    // would write it again.
    EXPECT_EQ(0, from.record.DepthResolvePending);
    EXPECT_EQ(0, to.record.HiZResolvePending);
    ExpectFrameClosed();
}

TEST_F(Gen6Resolve, InheritedCopiesKeepTheSeparateStencilAndTheHiZ)
{
    SSurface source(16, 8, 1, 2);
    SSurface destination(16, 8, 1, 2);
    SHiZLevel from(context, source, true);
    SHiZLevel to(context, destination);
    ASSERT_EQ(RETVAL_SUCCESS, clear->DepthStencilCopy(destination.resource, 0, 32, source.resource));
    // One depth-and-stencil rectangle per slice, its stencil view on that slice, then the destination's HiZ.
    EXPECT_EQ((std::vector<std::string>{"View(type 2, format 29, mip 0, slices 0-0)",
                                        "View(type 2, format 29, mip 0, slices 0-1)",
                                        "View(type 2, format 103, mip 0, slices 0-0)",
                                        "View(type 2, format 29, mip 0, slices 1-1)",
                                        "View(type 2, format 29, mip 0, slices 0-1)",
                                        "View(type 2, format 103, mip 0, slices 1-1)"}),
              recorder->CallsOf("View"));
    // Two slices and one HiZ rebuild make three draws. All use the 40-byte clear vertices, which
    // shows that this copy does not go through the 32-byte copy vertices of the resolves.
    EXPECT_EQ((std::vector<unsigned>{40, 40, 40}), uploads.strides);
    EXPECT_EQ(0, to.record.HiZResolvePending);
    ExpectFrameClosed();
}

} // namespace
