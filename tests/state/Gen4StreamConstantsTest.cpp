// The generation 4 stream's constant URB buffer: the section layouts worked out from the context, the
// staged and direct writing, sections too large for their staging buffer, sections whose layout is
// longer than their read length, the stream-output room of a full buffer, and no constants at all.
#include "tests/state/support/Gen4StreamFixture.h"

#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/shader/StreamOutput.h"

namespace stateTest
{
namespace
{

constexpr uint32_t kConstants = 17; // unit bits 17-21: VS, GS, CLIP, SF, WM constants

class Gen4StreamConstants : public Gen4StreamFixture
{
protected:
    // Kernels with the given constant read lengths (VS, GS, CLIP, SF, WM), fetched with every bit set.
    void Lengths(uint32_t vs, uint32_t gs, uint32_t clip, uint32_t sf, uint32_t wm)
    {
        const uint32_t lengths[5] = {vs, gs, clip, sf, wm};
        for (unsigned s = 0; s < 5; ++s)
        {
            FakeKernelLog().config[s].constantLength = lengths[s];
        }
        Stages(true, gs != 0, clip != 0, true, true);
        FetchKernels();
    }
    const uint8_t* Buffer() const { return LastWritten(GENERAL_STREAM_CONSTANTS); }
    void SetRegisters(SVector4<float>* registers, float base)
    {
        for (unsigned i = 0; i < kGen4ConstantRegisterCount; ++i)
        {
            registers[i] = {base + i, base + i + 0.25f, base + i + 0.5f, base + i + 0.75f};
        }
    }
};

TEST_F(Gen4StreamConstants, VertexSectionHoldsThePointWidthUnitAndTheMaskedRegisters)
{
    Lengths(3, 0, 0, 0, 0); // mask 0b111
    c->Api.PointWidthMin = 1.5f;
    c->Api.PointWidthMax = 64.0f;
    c->Sw.DefaultDepth = 0.25f;
    SetRegisters(c->Sw.VertexShaderConstants, 10.0f);
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetCommandStreamerUnitState());
    const uint8_t* b = Buffer();
    EXPECT_EQ(1.5f, Read<float>(b, 0));
    EXPECT_EQ(64.0f, Read<float>(b, 1));
    EXPECT_EQ(0.25f, Read<float>(b, 2));
    for (unsigned i = 3; i < 8; ++i)
    {
        EXPECT_EQ(0u, Read<uint32_t>(b, i));
    }
    for (unsigned r = 0; r < 4; ++r)
    {
        EXPECT_EQ(10.0f + r, Read<float>(b, 8 + 4 * r)) << r;
        EXPECT_EQ(10.0f + r + 0.75f, Read<float>(b, 8 + 4 * r + 3)) << r;
    }
    EXPECT_EQ(96u, stream->GetGeneralAllocator(GENERAL_STREAM_CONSTANTS)->GetUsed());
    // The command: enabled, at the section's offset, 96 bytes in 64-byte units less one.
    EXPECT_EQ(1u, GetField(c->Hw.ConstantBuffer.Dw[0], 8, 8));
    EXPECT_EQ(stream->GetLastGeneralAddress(GENERAL_STREAM_CONSTANTS), c->Hw.ConstantBuffer.Dw[1] & ~0x3Fu);
    EXPECT_EQ(1u, c->Hw.ConstantBuffer.Dw[1] & 0x3Fu);
    EXPECT_TRUE(stream->IsGeneralStreamInUse(GENERAL_STREAM_CONSTANTS));
}

TEST_F(Gen4StreamConstants, ClipperSectionOfThreeUnits)
{
    Lengths(0, 0, 3, 0, 0);
    const float scale[3] = {320.0f, -240.0f, 0.5f};
    const float translate[3] = {320.0f, 240.0f, 0.5f};
    for (unsigned k = 0; k < 3; ++k)
    {
        std::memcpy(&c->Hw.StripsFansViewport[0][k], &scale[k], 4);
        std::memcpy(&c->Hw.StripsFansViewport[0][3 + k], &translate[k], 4);
    }
    c->Sw.NormalizedGuardBands[0] = {-2.0f, 2.0f, -3.0f, 3.0f};
    c->Sw.NormalizedGuardBands[1] = {-4.0f, 4.0f, -5.0f, 5.0f};
    c->Sw.DepthOffsetScale = 2.0f;
    c->Sw.DepthOffsetConstant = 0.125f;
    c->Sw.DepthOffsetClamp = 8.0f;
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetCommandStreamerUnitState());
    const uint8_t* b = Buffer();
    const float expected[24] = {320.0f, -240.0f, 0.5f, 0.0f, 320.0f, 240.0f, 0.5f, 0.0f,  // viewport 0
                                -2.0f,  2.0f,    -3.0f, 3.0f, -4.0f, 4.0f,  -5.0f, 5.0f,  // rectangles 0, 1
                                2.0f,   0.125f,  8.0f,  0.0f, -1.0f, 1.0f,  0.0f,  0.0f}; // depth offset
    for (unsigned i = 0; i < 24; ++i)
    {
        EXPECT_EQ(expected[i], Read<float>(b, i)) << i;
    }
    EXPECT_EQ(96u, stream->GetGeneralAllocator(GENERAL_STREAM_CONSTANTS)->GetUsed());
}

// A clipper reading more than 16 units gets every viewport's transform and every rectangle: 16 units,
// 8 units of rectangles, the depth-offset unit, and zeros to the end of its section.
TEST_F(Gen4StreamConstants, ClipperSectionOfEveryViewport)
{
    Lengths(0, 0, 26, 0, 0);
    for (unsigned v = 0; v < kGen4ViewportCount; ++v)
    {
        for (unsigned k = 0; k < 6; ++k)
        {
            const float value = 100.0f * v + k;
            std::memcpy(&c->Hw.StripsFansViewport[v][k], &value, 4);
        }
        c->Sw.NormalizedGuardBands[v] = {-1.0f - v, 1.0f + v, -2.0f - v, 2.0f + v};
    }
    c->Sw.DepthOffsetScale = 2.0f;
    c->Sw.DepthOffsetConstant = 0.125f;
    c->Sw.DepthOffsetClamp = 8.0f;
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetCommandStreamerUnitState());
    std::vector<float> expected;
    for (unsigned v = 0; v < kGen4ViewportCount; ++v)
    {
        const float base = 100.0f * v;
        expected.insert(expected.end(), {base, base + 1, base + 2, 0.0f, base + 3, base + 4, base + 5, 0.0f});
    }
    for (unsigned v = 0; v < kGen4ViewportCount; ++v)
    {
        expected.insert(expected.end(), {-1.0f - v, 1.0f + v, -2.0f - v, 2.0f + v});
    }
    expected.insert(expected.end(), {2.0f, 0.125f, 8.0f, 0.0f, -1.0f, 1.0f, 0.0f, 0.0f});
    expected.resize(26 * 8, 0.0f);
    const uint8_t* b = Buffer();
    for (unsigned i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(expected[i], Read<float>(b, i)) << i;
    }
    EXPECT_EQ(26u * 32, stream->GetGeneralAllocator(GENERAL_STREAM_CONSTANTS)->GetUsed());
}

TEST_F(Gen4StreamConstants, SectionLongerThanItsReadLengthStopsAtItsEnd)
{
    // A clipper reading one unit gets only the viewport transform; the setup section behind it is whole.
    Lengths(0, 0, 1, 1, 0);
    c->Sw.DefaultPrimaryColor = {0.1f, 0.2f, 0.3f, 0.4f};
    c->Sw.DefaultSecondaryColor = {0.5f, 0.6f, 0.7f, 0.8f};
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetCommandStreamerUnitState());
    const uint8_t* b = Buffer();
    EXPECT_EQ(64u, stream->GetGeneralAllocator(GENERAL_STREAM_CONSTANTS)->GetUsed());
    const float setup[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    for (unsigned i = 0; i < 8; ++i)
    {
        EXPECT_EQ(setup[i], Read<float>(b, 8 + i)) << i;
    }
}

TEST_F(Gen4StreamConstants, PixelSectionFogAndAlphaReference)
{
    Lengths(0, 0, 0, 0, 2); // mask 0b11: the render-target unit, then the fog unit
    c->Sw.FogColor = {0.25f, 0.5f, 0.75f, 1.0f};
    c->Sw.FogLinearStart = 3.0f;
    c->Sw.FogLinearEnd = 7.0f;
    c->Sw.FogDensity = 0.6931471f;
    c->Sw.AlphaReference = 0.5f;
    c->Sw.AlphaReferenceFormat = 0;
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetCommandStreamerUnitState());
    const uint8_t* fog = Buffer() + 32;
    EXPECT_EQ(0.0f, Read<float>(Buffer(), 0)); // no render target: height 0
    EXPECT_EQ(0.25f, Read<float>(fog, 0));
    EXPECT_EQ(0.75f, Read<float>(fog, 2));
    EXPECT_EQ(127u, Read<uint32_t>(fog, 3));
    EXPECT_EQ(3.0f, Read<float>(fog, 4));
    EXPECT_EQ(7.0f, Read<float>(fog, 5));
    EXPECT_EQ(1.0f, Read<float>(fog, 6));
    EXPECT_NEAR(0.6931471f / 0.8325546f, Read<float>(fog, 7), 1e-6f);

    // Format 1 keeps the float.
    c->Sw.AlphaReferenceFormat = 1;
    c->Sw.BindPipelineDirtyFlags = ~0ull;
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetCommandStreamerUnitState());
    EXPECT_EQ(0.5f, Read<float>(Buffer() + 32, 3));
}

TEST_F(Gen4StreamConstants, SectionsDirtyOnlyOnceAreStagedFromTheThirdCall)
{
    Lengths(1, 0, 0, 0, 0); // the vertex section: the point-width unit
    struct Step
    {
        bool dirty;
        float depth;          // set before the call
        uint32_t stagedBytes; // the staging buffer's fill after it
        float written;        // the depth the section holds
    };
    const Step steps[] = {
        {true, 0.1f, 0, 0.1f},   // direct
        {false, 0.2f, 0, 0.2f},  // 2 calls, 1 dirty: still direct
        {false, 0.3f, 32, 0.3f}, // staged: assembled into the buffer, copied
        {false, 0.4f, 32, 0.3f}, // copied only: the change without its bit is not seen
        {false, 0.5f, 32, 0.3f},
    };
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i)
    {
        SCOPED_TRACE(i);
        c->Sw.BindPipelineDirtyFlags = steps[i].dirty ? Bit64(B_UNIT + kConstants) : 0;
        c->Sw.DefaultDepth = steps[i].depth;
        ASSERT_EQ(RETVAL_SUCCESS, stream->GetCommandStreamerUnitState());
        EXPECT_EQ(steps[i].stagedBytes, stream->GetStagingBuffer(0)->GetUsed());
        EXPECT_EQ(steps[i].written, Read<float>(Buffer(), 2));
    }
    EXPECT_EQ(5u, stream->GetConstantCalls(0));
    EXPECT_EQ(1u, stream->GetConstantDirtyCalls(0));
}

TEST_F(Gen4StreamConstants, SectionsDirtyOnEveryCallStayDirect)
{
    Lengths(1, 0, 0, 0, 0);
    for (int i = 0; i < 6; ++i)
    {
        c->Sw.BindPipelineDirtyFlags = Bit64(B_UNIT + kConstants);
        c->Sw.DefaultDepth = 0.1f * i;
        ASSERT_EQ(RETVAL_SUCCESS, stream->GetCommandStreamerUnitState());
        EXPECT_EQ(0u, stream->GetStagingBuffer(0)->GetUsed());
        EXPECT_EQ(0.1f * i, Read<float>(Buffer(), 2));
    }
}

TEST_F(Gen4StreamConstants, CountersStartOverAfterAHundredCalls)
{
    Lengths(1, 0, 0, 0, 0);
    for (int i = 0; i < 100; ++i)
    {
        c->Sw.BindPipelineDirtyFlags = i == 0 ? Bit64(B_UNIT + kConstants) : 0;
        ASSERT_EQ(RETVAL_SUCCESS, stream->GetCommandStreamerUnitState());
    }
    EXPECT_EQ(0u, stream->GetConstantCalls(0));
    EXPECT_EQ(0u, stream->GetConstantDirtyCalls(0));
}

TEST_F(Gen4StreamConstants, SectionsLargerThanTheirStagingBufferAreAssembledInPlace)
{
    // Geometry 17 units (544 bytes, staging 32) and the clipper's long form (25 units, 800 bytes, staging
    // 96), after a vertex section of none or 17 units and before a pixel section of none or 6: the whole
    // buffer of 1344 bytes, or of 2080 (more than is put together in CPU memory first, written in place).
    struct Layout
    {
        uint32_t vs, wm, total;
    };
    for (const Layout& l : {Layout{0, 0, 1344}, Layout{17, 6, 2080}})
    {
        SCOPED_TRACE(l.total);
        Make(7);
        Lengths(l.vs, 17, 25, 0, l.wm);
        c->Api.GeometryShader = NewGeometryShader();
        for (int i = 0; i < 5; ++i)
        {
            SCOPED_TRACE(i);
            c->Sw.BindPipelineDirtyFlags = i == 0 ? ~0ull : 0;
            SetRegisters(c->Sw.GeometryShaderConstants, 100.0f * i);
            c->Sw.DepthOffsetScale = 1.0f + i;
            ASSERT_EQ(RETVAL_SUCCESS, stream->GetCommandStreamerUnitState());
            // The command's length: the buffer's bytes in 64-byte units, less one.
            EXPECT_EQ((l.total + 63) / 64 - 1, c->Hw.ConstantBuffer.Dw[1] & 0x3Fu);
            EXPECT_EQ(0u, stream->GetStagingBuffer(1)->GetUsed());
            EXPECT_EQ(0u, stream->GetStagingBuffer(2)->GetUsed());
            const uint8_t* b = Buffer() + 32 * l.vs;
            // No stream output: the geometry registers start the section; register 31 is its last one.
            EXPECT_EQ(100.0f * i, Read<float>(b, 0));
            EXPECT_EQ(100.0f * i + 31.75f, Read<float>(b, 4 * 31 + 3));
            // The clipper's depth-offset unit closes its 800 bytes: 16 viewports and 8 rectangle units first.
            const uint8_t* clip = b + 544;
            EXPECT_EQ(1.0f + i, Read<float>(clip + 24 * 32, 0));
            EXPECT_EQ(-1.0f, Read<float>(clip + 24 * 32, 4));
        }
        Drop();
        ReleaseShaders();
    }
}

TEST_F(Gen4StreamConstants, NoStageReadingConstantsDisablesTheBuffer)
{
    Lengths(0, 0, 0, 0, 0);
    c->Hw.ConstantBuffer.Dw[0] |= 1u << 8;
    c->Hw.ConstantBuffer.Dw[1] = 0x12340;
    ASSERT_EQ(RETVAL_SUCCESS, stream->GetCommandStreamerUnitState());
    EXPECT_EQ(0u, GetField(c->Hw.ConstantBuffer.Dw[0], 8, 8));
    EXPECT_EQ(0u, c->Hw.ConstantBuffer.Dw[1]);
    EXPECT_EQ(0u, GetField(c->Hw.UrbState.Dw[1], 0, 2)); // entry count 0
    EXPECT_EQ(0u, GetField(c->Hw.UrbState.Dw[1], 4, 8)); // entry size 1
    EXPECT_FALSE(stream->IsGeneralStreamInUse(GENERAL_STREAM_CONSTANTS));
    EXPECT_EQ(nullptr, stream->GetGeneralBlock(GENERAL_STREAM_CONSTANTS));
}

// A geometry kernel reading the stream-output unit, with one slot of 16-byte vertices into a buffer of
// 'size' bytes written from 'offset'.
class Gen4StreamOutputRoom : public Gen4StreamConstants
{
protected:
    void TearDown() override
    {
        Unbind();
        Gen4StreamConstants::TearDown();
    }
    void Unbind()
    {
        if (buffer != nullptr)
        {
            p->DeleteStreamVertexBufferIndexResource(buffer);
            c->Api.StreamOutputBufferStates[0] = nullptr;
        }
        CBufferState::Delete(buffer);
        CBufferResource::Delete(resource);
        CStreamOutput::Delete(so);
    }
    void Bind(uint32_t size, uint32_t offset)
    {
        Lengths(0, 1, 0, 0, 0);
        const unsigned strides[1] = {16};
        ASSERT_EQ(RETVAL_SUCCESS, CStreamOutput::Create(1, strides, 1, 0, so));
        ASSERT_EQ(RETVAL_SUCCESS, so->SetStreamOutputDeclaration(0, 0, 1, 0xF, 0));
        CGeometryShader* gs = NewGeometryShader();
        gs->SetStreamOutput(so);
        c->Api.GeometryShader = gs;
        ASSERT_EQ(RETVAL_SUCCESS, CBufferResource::Create(nullptr, 0, size, 0, resource));
        ASSERT_EQ(RETVAL_SUCCESS, CBufferState::Create(0, 0, size / 16, resource, buffer));
        buffer->m_SurfaceType = SURFACE_TYPE_STREAM_OUTPUT;
        c->Api.StreamOutputBufferStates[0] = buffer;
        c->Api.StreamOutputBufferOffsets[0] = offset;
        c->Sw.BindPipelineDirtyFlags = ~0ull;
    }
    uint32_t Room() const { return Read<uint32_t>(LastWritten(GENERAL_STREAM_CONSTANTS), 0); }

    CStreamOutput* so = nullptr;
    CBufferResource* resource = nullptr;
    CBufferState* buffer = nullptr;
};

TEST_F(Gen4StreamOutputRoom, OffsetWithinTheBufferLeavesTheRestInVertices)
{
    struct Case
    {
        uint32_t size, offset, room;
    };
    for (const Case k : {Case{160, 32, 8}, Case{160, 160, 0}, Case{160, 200, 0}})
    {
        SCOPED_TRACE(k.offset);
        Make(7);
        Bind(k.size, k.offset);
        ASSERT_EQ(RETVAL_SUCCESS, stream->GetCommandStreamerUnitState());
        EXPECT_EQ(k.room, Room());
        EXPECT_EQ(k.room, buffer->m_StreamOutputCapacity);
        Unbind();
    }
}

TEST_F(Gen4StreamOutputRoom, AppendingToAFullBufferLeavesNoRoom)
{
    struct Case
    {
        uint32_t appendOffset, largestIndex, room;
    };
    // 160 bytes, vertices of 16 bytes, indices recorded for 32-byte vertices: append offset + largest index
    // x 32 reaching or passing the size leaves nothing (taken unsigned it would wrap to a huge count).
    for (const Case k : {Case{32, 2, 4}, Case{32, 4, 0}, Case{64, 6, 0}})
    {
        SCOPED_TRACE(k.largestIndex);
        Make(7);
        Bind(160, 0xFFFFFFFFu);
        ASSERT_EQ(RETVAL_SUCCESS, p->CreateStreamVertexBufferIndexResource(buffer));
        auto* indices = static_cast<CPrivateResource*>(p->GetStreamVertexBufferIndexResource(resource));
        ASSERT_NE(nullptr, indices);
        uint32_t* words = static_cast<uint32_t*>(indices->Lock(SLockFlags{6}));
        ASSERT_NE(nullptr, words);
        words[1] = k.largestIndex;
        words[0] = 1;
        buffer->m_AppendOffset = k.appendOffset;
        buffer->m_StreamOutputStride = 32; // not the vertices' 16: the indices are read
        buffer->m_StreamOutputCapacity = 777;
        ASSERT_EQ(RETVAL_SUCCESS, stream->GetCommandStreamerUnitState());
        EXPECT_EQ(k.room, Room());
        EXPECT_EQ(k.room, buffer->m_StreamOutputCapacity);
        Unbind();
    }
}

TEST_F(Gen4StreamOutputRoom, IndicesTheGpuMayStillWriteFailTheBindForNow)
{
    Bind(160, 0xFFFFFFFFu);
    ASSERT_EQ(RETVAL_SUCCESS, p->CreateStreamVertexBufferIndexResource(buffer));
    auto* indices = static_cast<CPrivateResource*>(p->GetStreamVertexBufferIndexResource(resource));
    ASSERT_NE(nullptr, indices);
    CPrivateResourceManager* manager = context->GetResourceManager();
    manager->SetIssuedTag(manager->GetDispatchTag() + 3);
    indices->m_LastUseTag = manager->GetDispatchTag() + 2; // used by the open command buffer
    buffer->m_StreamOutputStride = 32;
    const uint32_t before = c->Hw.ConstantBuffer.Dw[1];
    EXPECT_EQ(RETVAL(RETVAL_NO_ROOM), stream->GetCommandStreamerUnitState());
    EXPECT_EQ(before, c->Hw.ConstantBuffer.Dw[1]); // the command is left as it was
}

} // namespace
} // namespace stateTest
