// The generation 4 pipeline binding over the real cache and stream (fake kernels and memory): an unchanged
// bind, topology changes and the D.32 decision, a kernel failure that keeps the work for the retry, the
// bits a first pixel shader sets, and the vertex-cache request that keeps the pipeline dirty.
#include "tests/state/support/Gen4StreamFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace stateTest
{
namespace
{

constexpr uint64_t kTopology = 1ull << DIRTY_PRIMITIVE_TOPOLOGY;

uint64_t UnitBit(uint32_t unit)
{
    return Bit64(B_UNIT + unit);
}

class Gen4Binding : public Gen4StreamFixture
{
protected:
    void SetUp() override
    {
        Gen4StreamFixture::SetUp();
        // Depth test on: the setup kernel and the windower run.
        p->SetDepthTestEnable(true);
        p->SetPrimitiveTopology(10);
    }
    RETVAL Bind() { return p->CGen4PrivateStateProcessor::BindPipeline(); }
    int Creations() const
    {
        int n = 0;
        for (int k : FakeKernelLog().creations)
        {
            n += k;
        }
        return n;
    }
    std::vector<uint8_t> Shadow() const
    {
        const SGen4StateProcessorContext& s = p->GetLastSent();
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&s);
        return std::vector<uint8_t>(b, b + sizeof(s));
    }
};

TEST_F(Gen4Binding, UnchangedSecondBindDoesNothing)
{
    ASSERT_EQ(RETVAL_SUCCESS, Bind());
    EXPECT_EQ(0u, c->Sw.BindPipelineDirtyFlags);
    EXPECT_EQ(0u, c->Api.DirtyFlags);
    EXPECT_EQ(0u, c->Sw.Gen4DirtyFlags);
    EXPECT_EQ(0u, c->Hw.IndirectStateDirtyFlags);
    EXPECT_EQ(1u, c->Sw.StageSummary.SetupKernelNeeded);
    EXPECT_EQ(1u, c->Sw.StageSummary.WindowerDispatchNeeded);
    EXPECT_EQ(0u, c->Sw.StageSummary.PixelShaderBound);
    const int made = Creations();
    EXPECT_GT(made, 0);

    const std::vector<uint8_t> shadow = Shadow();
    G4HDL::S3DStateContext before;
    std::memcpy(&before, &c->Hw, sizeof(before));
    EXPECT_EQ(RETVAL_SUCCESS, Bind());
    EXPECT_EQ(made, Creations());
    EXPECT_EQ(0, std::memcmp(&before, &c->Hw, sizeof(before)));
    EXPECT_EQ(shadow, Shadow());
}

TEST_F(Gen4Binding, SameTopologyAgainIsNoChange)
{
    ASSERT_EQ(RETVAL_SUCCESS, Bind());
    const int made = Creations();
    c->Api.DirtyFlags |= kTopology; // set again to the same value
    p->ValidateNonorthogonalState();
    EXPECT_EQ(0u, c->Api.DirtyFlags & kTopology);
    c->Api.DirtyFlags |= kTopology;
    EXPECT_EQ(RETVAL_SUCCESS, Bind());
    EXPECT_EQ(made, Creations());
}

TEST_F(Gen4Binding, TriangleListToLineListChangesTheClass)
{
    ASSERT_EQ(RETVAL_SUCCESS, Bind());
    p->SetPrimitiveTopology(2);
    p->ValidateNonorthogonalState();
    EXPECT_NE(0u, c->Api.DirtyFlags & kTopology);
    EXPECT_EQ(1u, c->Sw.EffectiveGeometryClass);
    p->SetBindPipelineNonorthogonalStateDirtyFlags();
    EXPECT_NE(0u, c->Sw.BindPipelineDirtyFlags & Bit64(B_POINT_WIDTH));
    p->ValidateIndirectState();
    p->SetBindPipelineIndirectStateDirtyFlags();
    EXPECT_NE(0u, c->Sw.BindPipelineDirtyFlags & Bit64(B_UNIFIED_RETURN_BUFFER));
    EXPECT_NE(0u, c->Sw.BindPipelineDirtyFlags & UnitBit(10)); // setup kernel
}

TEST_F(Gen4Binding, StripToFanMattersOnlyWithTheClipperKernel)
{
    for (bool clipper : {false, true})
    {
        SCOPED_TRACE(clipper);
        Make(7);
        p->SetDepthTestEnable(true);
        p->SetPrimitiveTopology(11);
        // The clipper kernel runs for triangles with the guard-band test on.
        PutBit(c->Hw.ClipperUnit.Dw[5], 26, clipper);
        ASSERT_EQ(clipper, p->HasClipperKernelProgram());
        ASSERT_EQ(RETVAL_SUCCESS, Bind());
        PutBit(c->Hw.ClipperUnit.Dw[5], 26, clipper);
        p->SetPrimitiveTopology(15);
        p->ValidateNonorthogonalState();
        EXPECT_EQ(clipper, (c->Api.DirtyFlags & kTopology) != 0);
    }
}

TEST_F(Gen4Binding, TheClipperKernelAloneAsksForTheConstantUrb)
{
    // No shaders and no setup constants: the clipper kernel is the only reader of constants.
    for (bool clipper : {false, true})
    {
        SCOPED_TRACE(clipper);
        Make(7);
        p->SetDepthTestEnable(true);
        p->SetPrimitiveTopology(11);
        PutBit(c->Hw.ClipperUnit.Dw[5], 26, clipper);
        p->ValidateNonorthogonalState();
        p->ValidateIndirectState();
        EXPECT_EQ(clipper ? 1u : 0u, c->Sw.StageSummary.ClipperKernelNeeded);
        EXPECT_EQ(clipper ? 1u : 0u, c->Sw.StageSummary.ConstantUrbNeeded);
    }
}

TEST_F(Gen4Binding, KernelFailureKeepsTheWork)
{
    FakeKernelLog().config[FAKE_SF].result = 0x10000;
    const std::vector<uint8_t> shadow = Shadow();
    EXPECT_EQ(0x10000u, Bind());
    EXPECT_NE(0u, c->Sw.BindPipelineDirtyFlags & UnitBit(10));
    EXPECT_EQ(shadow, Shadow());

    // Room again: the retry finishes.
    FakeKernelLog().config[FAKE_SF].result = 1;
    EXPECT_EQ(RETVAL_SUCCESS, Bind());
    EXPECT_EQ(0u, c->Sw.BindPipelineDirtyFlags);
    EXPECT_EQ(1u, p->GetLastSent().Sw.StageSummary.SetupKernelNeeded);
}

TEST_F(Gen4Binding, FirstPixelShaderBindSetsTheWindowerAndRuleFourteen)
{
    ASSERT_EQ(RETVAL_SUCCESS, Bind());
    c->Api.PixelShader = NewPixelShader();
    c->Api.DirtyFlags |= 1ull << DIRTY_PIXEL_SHADER;
    p->ValidateIndirectState();
    EXPECT_EQ(1u, c->Sw.StageSummary.PixelShaderBound);
    c->Sw.BindPipelineDirtyFlags = 0;
    p->SetBindPipelineIndirectStateDirtyFlags();
    const uint64_t b = c->Sw.BindPipelineDirtyFlags;
    for (uint32_t unit : {13u /* WM kernel */, 14u /* samplers */, 27u /* table */, 15u /* CC */, 6u, 9u, 12u})
    {
        EXPECT_NE(0u, b & UnitBit(unit)) << unit;
    }
    c->Api.PixelShader = nullptr;
}

TEST_F(Gen4Binding, PendingVertexCacheInvalidationIsDirtyAndFlushes)
{
    ASSERT_EQ(RETVAL_SUCCESS, Bind());
    std::memset(c->Hw.DirectStateDirtyFlags, 0, sizeof(c->Hw.DirectStateDirtyFlags));
    EXPECT_FALSE(p->IsPipelineDirty());
    c->Api.VertexCacheInvalidate = 1;
    c->Api.VertexBufferDirtyMask = 1;
    EXPECT_TRUE(p->IsPipelineDirty());
    p->SetBindPipelineNonorthogonalStateDirtyFlags();
    EXPECT_NE(0u, c->Sw.BindPipelineDirtyFlags & Bit64(B_VERTEX_BUFFERS));
    p->ValidateState();
    EXPECT_TRUE(IsWordBitSet(c->Hw.DirectStateDirtyFlags, S_PIPELINE_FLUSH));
    c->Api.VertexCacheInvalidate = 0;
}

TEST_F(Gen4Binding, ResetIndirectStateMarksEverything)
{
    ASSERT_EQ(RETVAL_SUCCESS, Bind());
    p->CGen4PrivateStateProcessor::ResetIndirectState();
    EXPECT_EQ(kGen4BindPipelineResetFlags, c->Sw.BindPipelineDirtyFlags);
    EXPECT_EQ(~0ull, c->Api.DirtyFlags);
    EXPECT_TRUE(p->IsPipelineDirty());
}

// Render core 3 (256 URB rows), a geometry kernel of 64 registers (32 rows) an entry and no other
// kernel: after VS steps down to 8 one-row entries, with CLIP's 3 rows and SF's one, 7 geometry
// entries fit. The geometry minimum follows the topology the stage puts out (the effective topology:
// the shader's, or triangles for quad lists and strips): 5 entries a thread for triangles, 10 for two
// threads, which do not fit, so one thread; 3 otherwise, 6 for two threads, which fit.
TEST_F(Gen4Binding, TheGeometryMinimumFollowsTheEffectiveTopology)
{
    struct SCase
    {
        uint32_t topology;
        int shaderOutput; // the geometry shader's output topology; -1: no shader
        uint32_t threads;
    };
    const SCase cases[] = {{17, -1, 1}, {18, -1, 1}, {10, 10, 1}, {0, 10, 1}, {10, 2, 2}, {2, 2, 2}};
    for (const SCase& k : cases)
    {
        SCOPED_TRACE(::testing::Message() << k.topology << " " << k.shaderOutput);
        Make(3);
        FakeKernelLog().config[FAKE_GS].urbAllocationSize = 64;
        ASSERT_TRUE(p->SetPrimitiveTopology(static_cast<PRIMITIVE_TOPOLOGY_TYPE>(k.topology)));
        HANDLE_TYPE handle = nullptr;
        if (k.shaderOutput >= 0)
        {
            CGeometryShader* gs = NewGeometryShader();
            gs->DeclareOutputTopology(static_cast<unsigned>(k.shaderOutput));
            gs->GetPrivateBlock()->InstructionCount = 1; // code of its own: bound as itself
            handle = p->CreateGeometryShader(gs);
            ASSERT_NE(nullptr, handle);
            ASSERT_TRUE(p->SetGeometryShader(handle));
        }
        ASSERT_EQ(RETVAL_SUCCESS, Bind());
        ASSERT_EQ(1u, c->Sw.StageSummary.GeometryStageActive);
        // GS unit dword 4: entry count 11-17, entry size less one 19-23, two threads at bit 25.
        const uint32_t d4 = c->Hw.GeometryShaderUnit.Dw[4];
        EXPECT_EQ(7u, GetField(d4, 11, 17));
        EXPECT_EQ(31u, GetField(d4, 19, 23));
        EXPECT_EQ(k.threads == 2 ? 1u : 0u, GetField(d4, 25, 25));
        // Fences: VS 8 entries and the 20 rows left over, GS 7 x 32, CLIP 3, SF 1.
        EXPECT_EQ(28u, GetField(c->Hw.UrbFence.Dw[1], 0, 9));
        EXPECT_EQ(252u, GetField(c->Hw.UrbFence.Dw[1], 10, 19));
        EXPECT_EQ(255u, GetField(c->Hw.UrbFence.Dw[1], 20, 29));
        EXPECT_EQ(256u, GetField(c->Hw.UrbFence.Dw[2], 0, 9));
        if (handle != nullptr)
        {
            p->SetGeometryShader(nullptr);
            p->DeleteGeometryShader(handle);
        }
    }
}

} // namespace
} // namespace stateTest
