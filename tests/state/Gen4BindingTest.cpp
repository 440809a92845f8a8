// The generation 4 pipeline binding over the real cache and stream (fake kernels and memory): an unchanged
// bind, topology changes and the D.32 decision, a kernel failure that keeps the work for the retry, the
// bits a first pixel shader sets, and the vertex-cache request that keeps the pipeline dirty.
#include "tests/state/support/Gen4StreamFixture.h"

#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/shader/ShaderInstruction.h"
#include "GHAL3D/shader/StreamOutput.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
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

// The record of each bind with reuse on (runs[0]) is the one with reuse off (runs[1]).
template <class Record>
void ExpectSameRuns(const std::vector<Record> (&runs)[2], const char* what)
{
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t bind = 0; bind < runs[0].size(); ++bind)
    {
        EXPECT_EQ(runs[0][bind], runs[1][bind]) << what << " " << bind;
    }
}

// Whether a record from `from` on differs from the one two binds before (the same pair's).
template <class Record>
bool MovedFrom(const std::vector<Record>& run, size_t from)
{
    for (size_t bind = from; bind < run.size(); ++bind)
    {
        if (run[bind] != run[bind - 2])
        {
            return true;
        }
    }
    return false;
}

// Output r with one usage in all four components.
void DeclareOutputOfUsage(CShader* s, unsigned r, unsigned usage)
{
    CShaderOutputDecl* d = s->GetOutputDeclarations();
    d->Declare(r);
    d->SetMask(r, 0xF);
    for (unsigned k = 0; k < 4; ++k)
    {
        d->SetUsage(r, k, usage, 0);
    }
}
void DeclareInputOfUsage(CShader* s, unsigned r, unsigned usage, unsigned mode)
{
    CShaderInputDecl* d = s->GetInputDeclarations();
    d->Declare(r);
    d->SetMask(r, 0xF);
    d->SetInterpolationMode(r, mode);
    for (unsigned k = 0; k < 4; ++k)
    {
        d->SetUsage(r, k, usage);
    }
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

// Two program pairs bound in turn through the setters until the binds take their kernel keys from the
// kept sets, then one input changed through its setter and the pairs bound in turn again: after every
// bind each unit's entry answers the key a whole build from the context gives, the change shows in the
// keys, and with _DISABLE_UNIT_STATE_REUSE no key is taken.
TEST_F(Gen4Binding, KeptKernelKeysFollowEachInputOfTheBind)
{
    struct SPairs
    {
        CVertexShader* vertex[2];
        CPixelShader* pixel[2];
    };
    using Step = std::function<void(CGen4PrivateStateProcessor&, SPairs&)>;
    struct Change
    {
        const char* name;
        Step apply;
        Step before = nullptr; // the state both runs start from, when not the default
    };
    const auto lineFill = [](CGen4PrivateStateProcessor& q, SPairs&) { q.SetFrontfaceFillMode(1); };
    const Change changes[] = {
        {"front fill", [](CGen4PrivateStateProcessor& q, SPairs&) { q.SetFrontfaceFillMode(1); }},
        {"line topology", [](CGen4PrivateStateProcessor& q, SPairs&) { q.SetPrimitiveTopology(6); }},
        {"cull mode with line fill",
         [](CGen4PrivateStateProcessor& q, SPairs&) { q.SetCullMode(RENDERSTATE_CULL_MODE(2)); },
         lineFill},
        {"fog", [](CGen4PrivateStateProcessor& q, SPairs&) { q.SetFogEnable(true); }},
        {"alpha test without colour writes",
         [](CGen4PrivateStateProcessor& q, SPairs&) {
             q.SetAlphaTestEnable(true);
             q.SetColorWriteEnable(false);
         }},
        {"colour writes off", [](CGen4PrivateStateProcessor& q, SPairs&) { q.SetColorWriteEnable(false); }},
        {"vertex position space",
         [](CGen4PrivateStateProcessor& q, SPairs&) { q.SetVertexPositionSpace(0); }},
        {"default depth override",
         [](CGen4PrivateStateProcessor& q, SPairs&) { q.SetDefaultDepthOverrideEnable(true); }},
        {"two-sided colour", [](CGen4PrivateStateProcessor& q, SPairs&) { q.SetTwoSidedColorEnable(true); }},
        {"flat provoking vertex",
         [](CGen4PrivateStateProcessor& q, SPairs&) { q.SetProvokingVertexMode(2); }},
        {"default colour interpolation",
         [](CGen4PrivateStateProcessor& q, SPairs&) {
             q.SetDefaultColorInterpolationMode(SHADER_INTERPOLATION_MODE(1));
         }},
        {"another pixel shader of the second pair",
         [this](CGen4PrivateStateProcessor&, SPairs& pairs) {
             pairs.pixel[1] = NewPixelShader();
             DeclareInputOfUsage(pairs.pixel[1], 1, 12, 4);
             DeclareInputOfUsage(pairs.pixel[1], 2, 12, 4);
         }},
        {"a colour element with line fill",
         [](CGen4PrivateStateProcessor& q, SPairs&) {
             SVertexElement element{};
             element.Usage = 12;
             element.Format = SURFACE_FORMAT(13);
             element.Offset = 12;
             element.Valid = 1;
             q.SetVertexElement(1, element);
         },
         [](CGen4PrivateStateProcessor&, SPairs& pairs) { pairs.vertex[0] = nullptr; }},
    };
    const auto keysOf = [this]() {
        std::vector<std::string> keys;
        const auto add = [&](const void* entry, const void* entryKey, const void* working, size_t size) {
            keys.emplace_back(static_cast<const char*>(working), size);
            if (entry != nullptr)
            {
                EXPECT_EQ(0, std::memcmp(entryKey, working, size)) << "unit " << keys.size() - 1;
            }
        };
        const auto* vs = cache->GetVertexShaderEntry();
        const auto* clip = cache->GetClipperEntry();
        const auto* sf = cache->GetSetupEntry();
        const auto* wm = cache->GetPixelShaderEntry();
        add(vs, vs != nullptr ? &vs->GetKey() : nullptr, &cache->GetVertexKey(), sizeof(cache->GetVertexKey()));
        add(clip, clip != nullptr ? &clip->GetKey() : nullptr, &cache->GetClipperKey(),
            sizeof(cache->GetClipperKey()));
        add(sf, sf != nullptr ? &sf->GetKey() : nullptr, &cache->GetSetupKey(), sizeof(cache->GetSetupKey()));
        add(wm, wm != nullptr ? &wm->GetKey() : nullptr, &cache->GetPixelKey(), sizeof(cache->GetPixelKey()));
        return keys;
    };
    // The keys a whole build gives now, for the units that run a kernel.
    const auto builtKeys = [this, &keysOf]() {
        const std::vector<std::string> bound = keysOf();
        cache->PopulateVertexShaderKernelCacheKey();
        cache->PopulateSetupKernelCacheKey();
        EXPECT_TRUE(Succeeded(cache->PopulateClipperKernelCacheKey()) || cache->GetClipperEntry() == nullptr);
        EXPECT_TRUE(Succeeded(cache->PopulatePixelShaderKernelCacheKey()) || cache->GetPixelShaderEntry() == nullptr);
        std::vector<std::string> built = keysOf();
        const void* entries[4] = {cache->GetVertexShaderEntry(), cache->GetClipperEntry(), cache->GetSetupEntry(),
                                  cache->GetPixelShaderEntry()};
        for (size_t u = 0; u < 4; ++u)
        {
            if (entries[u] == nullptr)
            {
                built[u] = bound[u];
            }
        }
        return std::make_pair(bound, built);
    };
    for (const Change& change : changes)
    {
        SCOPED_TRACE(change.name);
        for (const bool reuse : {true, false})
        {
            SCOPED_TRACE(reuse ? "kept" : "built");
            MakeWithReuse(7, reuse);
            p->SetDepthTestEnable(true);
            p->SetPrimitiveTopology(10);
            SPairs pairs = {{NewVertexShader(), NewVertexShader()}, {NewPixelShader(), NewPixelShader()}};
            for (CVertexShader* vs : pairs.vertex)
            {
                DeclareOutputOfUsage(vs, 0, 1); // position
            }
            DeclareOutputOfUsage(pairs.vertex[1], 1, 12); // colour
            DeclareInputOfUsage(pairs.pixel[1], 1, 12, 4);
            if (change.before)
            {
                change.before(*p, pairs);
            }
            std::vector<std::string> before[2];
            bool shown = false;
            for (uint32_t bind = 0; bind < 10; ++bind)
            {
                SCOPED_TRACE("bind " + std::to_string(bind));
                if (bind == 6)
                {
                    EXPECT_EQ(reuse, cache->GetKeptKernelKeyCount() > 0) << "no key was taken from a kept set";
                    change.apply(*p, pairs);
                }
                const int pair = bind % 2;
                p->SetVertexShader(pairs.vertex[pair]);
                p->SetPixelShader(pairs.pixel[pair]);
                ASSERT_EQ(RETVAL_SUCCESS, Bind());
                // The state written out, as a draw does after its bind.
                std::vector<unsigned char> commands(p->GetSendStateSize());
                unsigned char* cursor = commands.data();
                ASSERT_TRUE(p->SendState(cursor));
                const auto [bound, built] = builtKeys();
                EXPECT_EQ(bound, built);
                if (bind == 4 || bind == 5)
                {
                    before[pair] = bound;
                }
                if (bind >= 6)
                {
                    shown = shown || bound != before[pair];
                }
            }
            EXPECT_TRUE(shown) << "the change reached no key";
            if (!reuse)
            {
                EXPECT_EQ(0u, cache->GetKeptKernelKeyCount());
            }
        }
    }
}

// Two program pairs bound in turn, the kernel copies of the pair about to be bound given back before
// its bind from the fifth bind on: with the entries kept with the pairs' key sets and with
// _DISABLE_UNIT_STATE_REUSE, every bind leaves each unit with an entry whose copy is made again, the
// same use clocks of the four caches and the same stamps of the entries.
TEST_F(Gen4Binding, KeptKernelEntriesAreUsedAsALookupUsesThem)
{
    std::vector<uint64_t> figures[2];
    for (const bool reuse : {true, false})
    {
        SCOPED_TRACE(reuse ? "kept" : "looked up");
        MakeWithReuse(7, reuse);
        p->SetDepthTestEnable(true);
        p->SetPrimitiveTopology(10);
        CVertexShader* vertex[2] = {NewVertexShader(), NewVertexShader()};
        CPixelShader* pixel[2] = {NewPixelShader(), NewPixelShader()};
        for (CVertexShader* vs : vertex)
        {
            DeclareOutputOfUsage(vs, 0, 1); // position
        }
        DeclareOutputOfUsage(vertex[1], 1, 12); // colour
        DeclareInputOfUsage(pixel[1], 1, 12, 4);
        std::vector<CPublicStateCacheData*> last[2];
        std::vector<uint64_t>& seen = figures[reuse ? 0 : 1];
        for (uint32_t bind = 0; bind < 12; ++bind)
        {
            SCOPED_TRACE("bind " + std::to_string(bind));
            const int pair = bind % 2;
            if (bind >= 4)
            {
                for (CPublicStateCacheData* entry : last[pair])
                {
                    entry->Deallocate();
                    ASSERT_TRUE(entry->IsLost());
                }
            }
            p->SetVertexShader(vertex[pair]);
            p->SetPixelShader(pixel[pair]);
            ASSERT_EQ(RETVAL_SUCCESS, Bind());
            std::vector<unsigned char> commands(p->GetSendStateSize());
            unsigned char* cursor = commands.data();
            ASSERT_TRUE(p->SendState(cursor));
            last[pair] = {cache->GetVertexShaderEntry(), cache->GetClipperEntry(), cache->GetSetupEntry(),
                          cache->GetPixelShaderEntry()};
            ASSERT_NE(nullptr, last[pair][0]);
            ASSERT_NE(nullptr, last[pair][2]);
            ASSERT_NE(nullptr, last[pair][3]);
            seen.push_back(cache->GetVertexCache()->GetClock());
            seen.push_back(cache->GetClipperCache()->GetClock());
            seen.push_back(cache->GetSetupCache()->GetClock());
            seen.push_back(cache->GetPixelCache()->GetClock());
            for (CPublicStateCacheData* entry : last[pair])
            {
                if (entry != nullptr)
                {
                    EXPECT_FALSE(entry->IsLost());
                    seen.push_back(entry->GetStamp());
                }
            }
            last[pair].erase(std::remove(last[pair].begin(), last[pair].end(), nullptr), last[pair].end());
        }
        if (reuse)
        {
            EXPECT_GT(cache->GetKeptKernelKeyCount(), 0u);
        }
    }
    EXPECT_EQ(figures[0], figures[1]);
}

// The URB partition kept with the pairs' key sets: two program pairs bound in turn, one input changed
// after six binds; after every bind the allocations, region sizes and fence image are those of a
// processor with _DISABLE_UNIT_STATE_REUSE bound the same way.
TEST_F(Gen4Binding, KeptUrbFiguresFollowEachInputOfTheBind)
{
    struct SPairs
    {
        CVertexShader* vertex[2];
        CPixelShader* pixel[2];
    };
    using Step = std::function<void(CGen4PrivateStateProcessor&, SPairs&)>;
    struct Change
    {
        const char* name;
        Step apply;
        Step before = nullptr;
    };
    const auto colourElement = [](CGen4PrivateStateProcessor& q, SPairs&) {
        SVertexElement element{};
        element.Usage = 12;
        element.Format = SURFACE_FORMAT(13);
        element.Offset = 12;
        element.Valid = 1;
        q.SetVertexElement(1, element);
    };
    const auto noFirstVertexShader = [](CGen4PrivateStateProcessor&, SPairs& pairs) { pairs.vertex[0] = nullptr; };
    const Change changes[] = {
        {"line topology", [](CGen4PrivateStateProcessor& q, SPairs&) { q.SetPrimitiveTopology(6); }},
        {"front fill", [](CGen4PrivateStateProcessor& q, SPairs&) { q.SetFrontfaceFillMode(1); }},
        {"fog", [](CGen4PrivateStateProcessor& q, SPairs&) { q.SetFogEnable(true); }},
        {"another vertex shader of the second pair",
         [this](CGen4PrivateStateProcessor&, SPairs& pairs) {
             pairs.vertex[1] = NewVertexShader();
             DeclareOutputOfUsage(pairs.vertex[1], 0, 1);
             for (unsigned r = 1; r < 8; ++r)
             {
                 DeclareOutputOfUsage(pairs.vertex[1], r, 12);
             }
         }},
        {"a colour element without a vertex shader", colourElement, noFirstVertexShader},
        {"two colour elements without a vertex shader",
         [&colourElement](CGen4PrivateStateProcessor& q, SPairs& pairs) {
             colourElement(q, pairs);
             SVertexElement element{};
             element.Usage = 12;
             element.Format = SURFACE_FORMAT(13);
             element.Offset = 28;
             element.Valid = 1;
             q.SetVertexElement(2, element);
         },
         noFirstVertexShader},
    };
    const auto figuresOf = [this]() {
        std::vector<uint32_t> f;
        for (const SGen4UrbAllocation& a : c->Sw.UrbAllocations)
        {
            const uint32_t* words = reinterpret_cast<const uint32_t*>(&a);
            f.insert(f.end(), words, words + sizeof(a) / 4);
        }
        f.insert(f.end(), std::begin(c->Sw.UrbFenceEnds), std::end(c->Sw.UrbFenceEnds));
        f.insert(f.end(), std::begin(c->Hw.UrbFence.Dw), std::end(c->Hw.UrbFence.Dw));
        return f;
    };
    for (const Change& change : changes)
    {
        SCOPED_TRACE(change.name);
        std::vector<std::vector<uint32_t>> runs[2];
        for (const bool reuse : {true, false})
        {
            MakeWithReuse(7, reuse);
            // The kernels made after the change take other entry sizes and a constant length.
            const auto sizes = [](uint32_t vs, uint32_t clip, uint32_t sf, uint32_t constants) {
                SFakeStageConfig* config = FakeKernelLog().config;
                config[FAKE_VS].urbAllocationSize = vs;
                config[FAKE_CLIP].urbAllocationSize = clip;
                config[FAKE_SF].urbAllocationSize = sf;
                config[FAKE_WM].constantLength = constants;
            };
            sizes(2, 2, 4, 0);
            p->SetDepthTestEnable(true);
            p->SetPrimitiveTopology(10);
            SPairs pairs = {{NewVertexShader(), NewVertexShader()}, {NewPixelShader(), NewPixelShader()}};
            for (CVertexShader* vs : pairs.vertex)
            {
                DeclareOutputOfUsage(vs, 0, 1); // position
            }
            DeclareOutputOfUsage(pairs.vertex[1], 1, 12); // colour
            DeclareInputOfUsage(pairs.pixel[1], 1, 12, 4);
            if (change.before)
            {
                change.before(*p, pairs);
            }
            for (uint32_t bind = 0; bind < 10; ++bind)
            {
                if (bind == 6)
                {
                    sizes(5, 3, 6, 2);
                    change.apply(*p, pairs);
                }
                const int pair = bind % 2;
                p->SetVertexShader(pairs.vertex[pair]);
                p->SetPixelShader(pairs.pixel[pair]);
                ASSERT_EQ(RETVAL_SUCCESS, Bind()) << "bind " << bind;
                std::vector<unsigned char> commands(p->GetSendStateSize());
                unsigned char* cursor = commands.data();
                ASSERT_TRUE(p->SendState(cursor));
                runs[reuse ? 0 : 1].push_back(figuresOf());
            }
        }
        ExpectSameRuns(runs, "bind");
        EXPECT_TRUE(MovedFrom(runs[1], 6)) << "the change reached no figure";
    }
}

// The windower's and the vertex unit's images kept with the pairs' key sets: two program pairs bound in
// turn, one input changed after six binds (or, for the copies given back, before every later bind);
// after every bind the two images written are those of a processor with _DISABLE_UNIT_STATE_REUSE bound
// the same way, and the change shows in one of them.
TEST_F(Gen4Binding, KeptSetUnitImagesFollowEachInputOfTheBind)
{
    struct SPairs
    {
        CVertexShader* vertex[2];
        CPixelShader* pixel[2];
    };
    using Step = std::function<void(CGen4PrivateStateProcessor&, SPairs&)>;
    struct Change
    {
        const char* name;
        Step apply;
        bool everyBind = false; // applied before each bind from the seventh on
        Step before = nullptr;  // the state both runs start from, when not the default
    };
    const Step noColourWrites = [](CGen4PrivateStateProcessor& q, SPairs&) { q.SetColorWriteEnable(false); };
    const Change changes[] = {
        {"alpha test without colour writes",
         [](CGen4PrivateStateProcessor& q, SPairs&) { q.SetAlphaTestEnable(true); }, false, noColourWrites},
        {"colour writes off", noColourWrites},
        {"statistics", [](CGen4PrivateStateProcessor& q, SPairs&) { q.SetStatisticsEnable(true); }},
        {"another pixel shader of the second pair",
         [this](CGen4PrivateStateProcessor&, SPairs& pairs) {
             pairs.pixel[1] = NewPixelShader();
             DeclareInputOfUsage(pairs.pixel[1], 1, 12, 4);
             DeclareInputOfUsage(pairs.pixel[1], 2, 12, 4);
         }},
        {"another vertex shader of the second pair",
         [this](CGen4PrivateStateProcessor&, SPairs& pairs) {
             pairs.vertex[1] = NewVertexShader();
             for (unsigned r = 0; r < 6; ++r)
             {
                 DeclareOutputOfUsage(pairs.vertex[1], r, r == 0 ? 1 : 12);
             }
         }},
        {"the copies of the last bind given back",
         [this](CGen4PrivateStateProcessor&, SPairs&) {
             for (CPublicStateCacheData* entry : {static_cast<CPublicStateCacheData*>(cache->GetVertexShaderEntry()),
                                                  static_cast<CPublicStateCacheData*>(cache->GetPixelShaderEntry())})
             {
                 if (entry != nullptr)
                 {
                     entry->Deallocate();
                 }
             }
         },
         true},
    };
    for (const Change& change : changes)
    {
        SCOPED_TRACE(change.name);
        std::vector<std::vector<uint32_t>> runs[2];
        for (const bool reuse : {true, false})
        {
            MakeWithReuse(7, reuse);
            p->SetDepthTestEnable(true);
            p->SetPrimitiveTopology(10);
            SPairs pairs = {{NewVertexShader(), NewVertexShader()}, {NewPixelShader(), NewPixelShader()}};
            for (CVertexShader* vs : pairs.vertex)
            {
                DeclareOutputOfUsage(vs, 0, 1); // position
            }
            DeclareOutputOfUsage(pairs.vertex[1], 1, 12); // colour
            DeclareInputOfUsage(pairs.pixel[1], 1, 12, 4);
            if (change.before)
            {
                change.before(*p, pairs);
            }
            for (uint32_t bind = 0; bind < 12; ++bind)
            {
                if (bind == 6 || (bind > 6 && change.everyBind))
                {
                    change.apply(*p, pairs);
                }
                const int pair = bind % 2;
                p->SetVertexShader(pairs.vertex[pair]);
                p->SetPixelShader(pairs.pixel[pair]);
                ASSERT_EQ(RETVAL_SUCCESS, Bind()) << "bind " << bind;
                // What was kept with the bind's set is not there for a later bind without a fetch.
                EXPECT_EQ(nullptr, cache->GetFetchedWindowerImage());
                EXPECT_EQ(nullptr, cache->GetFetchedVertexImage());
                std::vector<unsigned char> commands(p->GetSendStateSize());
                unsigned char* cursor = commands.data();
                ASSERT_TRUE(p->SendState(cursor));
                const uint32_t* windower = Copied(GENERAL_STREAM_WM_UNIT);
                const uint32_t* vertex = Copied(GENERAL_STREAM_VS_UNIT);
                std::vector<uint32_t> images(windower, windower + 11);
                images.insert(images.end(), vertex, vertex + 7);
                runs[reuse ? 0 : 1].push_back(images);
            }
        }
        ExpectSameRuns(runs, "bind");
        EXPECT_TRUE(MovedFrom(runs[1], 6)) << "the change reached no image";
    }
}

// Four pairs over two vertex and two pixel shaders (each shader in two pairs), whose kernels take other
// entry sizes and register counts, swapped in one input generation in an order that reaches each pair
// from every other: a pair's binds start from the images and URB figures another pair left, and a swap
// that keeps a shader leaves its unit's kernel fields as they were. After every bind the windower's and
// the vertex unit's images are those of a processor with _DISABLE_UNIT_STATE_REUSE bound the same way.
TEST_F(Gen4Binding, KeptSetUnitImagesFollowThePairBoundBefore)
{
    // Each pair's index into the shaders, and the order of the binds.
    const int pairs[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    const int order[] = {0, 1, 2, 3, 0, 2, 1, 3, 1, 0, 3, 2, 0, 3, 1, 2, 3, 0, 1, 0, 2, 0, 3, 1, 3, 2, 1, 2};
    std::vector<std::vector<uint32_t>> runs[2];
    for (const bool reuse : {true, false})
    {
        MakeWithReuse(7, reuse);
        p->SetDepthTestEnable(true);
        p->SetPrimitiveTopology(10);
        CVertexShader* vertex[2] = {NewVertexShader(), NewVertexShader()};
        CPixelShader* pixel[2] = {NewPixelShader(), NewPixelShader()};
        for (CVertexShader* vs : vertex)
        {
            DeclareOutputOfUsage(vs, 0, 1); // position
        }
        DeclareOutputOfUsage(vertex[1], 1, 12); // colour
        DeclareInputOfUsage(pixel[1], 1, 12, 4);
        SFakeStageConfig* config = FakeKernelLog().config;
        for (size_t bind = 0; bind < sizeof(order) / sizeof(order[0]); ++bind)
        {
            SCOPED_TRACE("bind " + std::to_string(bind));
            const int pair = order[bind];
            // The kernels made at the first binds differ by the pair that made them.
            config[FAKE_VS].urbAllocationSize = 2 + pair;
            config[FAKE_VS].grfRegisterCount = 16 + 8 * pair;
            config[FAKE_SF].urbAllocationSize = 3 + 2 * pair;
            config[FAKE_WM].grfRegisterCount = 24 + 8 * pair;
            config[FAKE_WM].bindingTableEntryCount = 1 + pair;
            p->SetVertexShader(vertex[pairs[pair][0]]);
            p->SetPixelShader(pixel[pairs[pair][1]]);
            ASSERT_EQ(RETVAL_SUCCESS, Bind());
            std::vector<unsigned char> commands(p->GetSendStateSize());
            unsigned char* cursor = commands.data();
            ASSERT_TRUE(p->SendState(cursor));
            const uint32_t* windower = Copied(GENERAL_STREAM_WM_UNIT);
            const uint32_t* vertexUnit = Copied(GENERAL_STREAM_VS_UNIT);
            std::vector<uint32_t> images(windower, windower + 11);
            images.insert(images.end(), vertexUnit, vertexUnit + 7);
            runs[reuse ? 0 : 1].push_back(images);
        }
        for (SFakeStageConfig* stage : {&config[FAKE_VS], &config[FAKE_SF], &config[FAKE_WM]})
        {
            *stage = SFakeStageConfig{};
        }
    }
    ExpectSameRuns(runs, "bind");
}

// The constant buffer kept with the pairs' key sets: two program pairs whose kernels read other constant
// lengths, bound in turn, one input changed after six binds (for the constants, before every later bind,
// with the pair bound last bound again between); after every bind the buffer written is that of a
// processor with _DISABLE_UNIT_STATE_REUSE bound the same way, and the change shows in it.
TEST_F(Gen4Binding, KeptSetConstantsFollowEachInputOfTheBind)
{
    using Step = std::function<void(CGen4PrivateStateProcessor&, uint32_t)>;
    struct Change
    {
        const char* name;
        Step apply;
        bool everyBind = false; // applied before each bind from the seventh on, and a bind of the last pair
    };
    const Change changes[] = {
        {"a vertex constant",
         [](CGen4PrivateStateProcessor& q, uint32_t) { q.SetVertexShaderConstantRegister(1, {5.0f, 6.0f, 7.0f, 8.0f}); }},
        {"a vertex constant at every bind",
         [](CGen4PrivateStateProcessor& q, uint32_t bind) {
             const float v = static_cast<float>(bind);
             q.SetVertexShaderConstantRegister(0, {v, v + 1.0f, v + 2.0f, v + 3.0f});
         },
         true},
    };
    for (const Change& change : changes)
    {
        SCOPED_TRACE(change.name);
        std::vector<std::vector<uint8_t>> runs[2];
        for (const bool reuse : {true, false})
        {
            MakeWithReuse(7, reuse);
            p->SetDepthTestEnable(true);
            p->SetPrimitiveTopology(10);
            CVertexShader* vertex[2] = {NewVertexShader(), NewVertexShader()};
            CPixelShader* pixel[2] = {NewPixelShader(), NewPixelShader()};
            for (CVertexShader* vs : vertex)
            {
                DeclareOutputOfUsage(vs, 0, 1); // position
            }
            DeclareOutputOfUsage(vertex[1], 1, 12); // colour
            DeclareInputOfUsage(pixel[1], 1, 12, 4);
            const auto lengths = [](uint32_t vs, uint32_t wm) {
                FakeKernelLog().config[FAKE_VS].constantLength = vs;
                FakeKernelLog().config[FAKE_WM].constantLength = wm;
            };
            const auto bindPair = [&](int pair) {
                p->SetVertexShader(vertex[pair]);
                p->SetPixelShader(pixel[pair]);
                ASSERT_EQ(RETVAL_SUCCESS, Bind());
                EXPECT_EQ(nullptr, cache->GetFetchedConstants());
                std::vector<unsigned char> commands(p->GetSendStateSize());
                unsigned char* cursor = commands.data();
                ASSERT_TRUE(p->SendState(cursor));
                const uint32_t bytes = ((c->Hw.ConstantBuffer.Dw[1] & 0x3Fu) + 1) * 64;
                const uint8_t* buffer = LastWritten(GENERAL_STREAM_CONSTANTS);
                runs[reuse ? 0 : 1].emplace_back(buffer, buffer + bytes);
            };
            for (unsigned r = 0; r < 8; ++r)
            {
                const float v = static_cast<float>(r);
                p->SetVertexShaderConstantRegister(r, {v, -v, v * 2.0f, 1.0f});
                p->SetPixelShaderConstantRegister(r, {-v, v, 1.0f, v * 3.0f});
            }
            for (uint32_t bind = 0; bind < 12; ++bind)
            {
                SCOPED_TRACE("bind " + std::to_string(bind));
                // The kernels compiled at the first two binds read other lengths.
                lengths(bind == 0 ? 3 : 2, bind == 0 ? 2 : 4);
                if (bind == 6 || (bind > 6 && change.everyBind))
                {
                    change.apply(*p, bind);
                }
                bindPair(bind % 2);
                if (bind > 6 && change.everyBind)
                {
                    change.apply(*p, bind + 100);
                    bindPair(bind % 2);
                }
            }
            lengths(0, 0);
        }
        ExpectSameRuns(runs, "buffer");
        EXPECT_NE(runs[1][4], runs[1][6]) << "the change reached no buffer";
    }
}

// Two pairs whose vertex kernels read sections of one length from other registers, swapped three times
// in one input generation (the third swap copies the set's kept buffer), then bound five times with a
// pixel constant changed alone, so the vertex section is staged rather than assembled at each call: the
// kept copy leaves no staging buffer holding the other pair's section for the binds after it. Every
// buffer written is that of a processor with _DISABLE_UNIT_STATE_REUSE bound the same way.
TEST_F(Gen4Binding, KeptSetConstantsLeaveNoSectionOfAnotherPairStaged)
{
    std::vector<std::vector<uint8_t>> runs[2];
    for (const bool reuse : {true, false})
    {
        MakeWithReuse(7, reuse);
        p->SetDepthTestEnable(true);
        p->SetPrimitiveTopology(10);
        CVertexShader* vertex[2] = {NewVertexShader(), NewVertexShader()};
        CPixelShader* pixel[2] = {NewPixelShader(), NewPixelShader()};
        for (CVertexShader* vs : vertex)
        {
            DeclareOutputOfUsage(vs, 0, 1); // position
        }
        DeclareOutputOfUsage(vertex[1], 1, 12); // colour
        DeclareInputOfUsage(pixel[1], 1, 12, 4);
        for (unsigned r = 0; r < 8; ++r)
        {
            const float v = static_cast<float>(r + 1);
            p->SetVertexShaderConstantRegister(r, {v, -v, v * 2.0f, 1.0f});
            p->SetPixelShaderConstantRegister(r, {-v, v, 1.0f, v * 3.0f});
        }
        SFakeStageConfig* config = FakeKernelLog().config;
        config[FAKE_VS].constantLength = 2;
        config[FAKE_WM].constantLength = 2;
        p->SetFogEnable(true); // the pixel constants reach the buffer
        const auto bindPair = [&](int pair) {
            p->SetVertexShader(vertex[pair]);
            p->SetPixelShader(pixel[pair]);
            ASSERT_EQ(RETVAL_SUCCESS, Bind());
            std::vector<unsigned char> commands(p->GetSendStateSize());
            unsigned char* cursor = commands.data();
            ASSERT_TRUE(p->SendState(cursor));
            const uint32_t bytes = ((c->Hw.ConstantBuffer.Dw[1] & 0x3Fu) + 1) * 64;
            const uint8_t* buffer = LastWritten(GENERAL_STREAM_CONSTANTS);
            runs[reuse ? 0 : 1].emplace_back(buffer, buffer + bytes);
        };
        uint32_t change = 0;
        const auto changePixelConstant = [&]() {
            const float v = static_cast<float>(++change);
            p->SetPixelShaderConstantRegister(0, {v, v, v, v});
        };
        // The second pair's kernels first, then the first's: one length, other bytes (the first pair's
        // vertex kernel reads from the first register pair on, the second's from the point unit on).
        for (const int pair : {1, 0})
        {
            config[FAKE_VS].constantReadOffset = pair == 0 ? 1 : 0;
            bindPair(pair);
        }
        for (uint32_t k = 0; k < 8; ++k)
        {
            changePixelConstant();
            bindPair(0);
        }
        for (uint32_t turn = 0; turn < 4; ++turn)
        {
            SCOPED_TRACE("turn " + std::to_string(turn));
            const int pair = static_cast<int>(turn % 2);
            // Three swaps in one input generation (the last takes the kept buffer), then binds that change
            // a pixel constant alone.
            for (const int swap : {pair, 1 - pair, pair})
            {
                bindPair(swap);
            }
            for (uint32_t k = 0; k < 5; ++k)
            {
                changePixelConstant();
                bindPair(pair);
            }
        }
        config[FAKE_VS] = SFakeStageConfig{};
        config[FAKE_WM] = SFakeStageConfig{};
    }
    ExpectSameRuns(runs, "buffer");
    EXPECT_NE(std::vector<uint8_t>(runs[1][0].begin(), runs[1][0].begin() + 64),
              std::vector<uint8_t>(runs[1][1].begin(), runs[1][1].begin() + 64))
        << "the pairs' vertex sections are the same";
}

// Two pairs sharing a geometry shader whose kernel reads the stream-output unit, appending to one buffer
// whose write position the first bind took from the GPU's counters: the later binds work the room out
// from the indices the GPU writes, which no input of the bind follows. When the open command buffer uses
// them, a swap in the same input generation answers that the bind must wait, as the derivation does,
// instead of writing the buffer kept with the pair. Answers and buffers are those of a processor with
// _DISABLE_UNIT_STATE_REUSE bound the same way.
TEST_F(Gen4Binding, KeptSetConstantsWaitForIndicesTheGpuMayStillWrite)
{
    std::vector<std::vector<uint8_t>> runs[2];
    std::vector<RETVAL> answers[2];
    for (const bool reuse : {true, false})
    {
        MakeWithReuse(7, reuse);
        p->SetDepthTestEnable(true);
        p->SetPrimitiveTopology(10);
        p->SetFogEnable(true); // a pixel section: the buffer is needed
        CVertexShader* vertex[2] = {NewVertexShader(), NewVertexShader()};
        CPixelShader* pixel[2] = {NewPixelShader(), NewPixelShader()};
        for (CVertexShader* vs : vertex)
        {
            DeclareOutputOfUsage(vs, 0, 1); // position
        }
        DeclareOutputOfUsage(vertex[1], 1, 12); // colour
        DeclareInputOfUsage(pixel[1], 1, 12, 4);
        SFakeStageConfig* config = FakeKernelLog().config;
        config[FAKE_GS].constantLength = 1; // the stream-output unit
        config[FAKE_WM].constantLength = 1;
        CStreamOutput* so = nullptr;
        const unsigned strides[1] = {16};
        ASSERT_EQ(RETVAL_SUCCESS, CStreamOutput::Create(1, strides, 1, 0, so));
        ASSERT_EQ(RETVAL_SUCCESS, so->SetStreamOutputDeclaration(0, 0, 1, 0xF, 0));
        CGeometryShader* gs = NewGeometryShader();
        CShaderInstruction instruction;
        ASSERT_EQ(RETVAL_SUCCESS, gs->AddInstruction(instruction)); // code of its own: bound as itself
        gs->SetStreamOutput(so);
        CBufferResource* resource = nullptr;
        CBufferState* buffer = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, CBufferResource::Create(nullptr, 0, 1600, 0, resource));
        ASSERT_EQ(RETVAL_SUCCESS, CBufferState::Create(0, 0, 100, resource, buffer));
        buffer->m_SurfaceType = SURFACE_TYPE_STREAM_OUTPUT;
        ASSERT_TRUE(p->SetGeometryShader(gs));
        ASSERT_TRUE(p->SetStreamOutputBufferState(buffer, 0));
        ASSERT_EQ(RETVAL_SUCCESS, p->CreateStreamVertexBufferIndexResource(buffer));
        auto* indices = static_cast<CPrivateResource*>(p->GetStreamVertexBufferIndexResource(resource));
        ASSERT_NE(nullptr, indices);
        CPrivateResourceManager* manager = context->GetResourceManager();
        const auto bindPair = [&](int pair) {
            p->SetVertexShader(vertex[pair]);
            p->SetPixelShader(pixel[pair]);
            const RETVAL answer = Bind();
            answers[reuse ? 0 : 1].push_back(answer);
            if (answer != RETVAL_SUCCESS)
            {
                return;
            }
            std::vector<unsigned char> commands(p->GetSendStateSize());
            unsigned char* cursor = commands.data();
            ASSERT_TRUE(p->SendState(cursor));
            const uint32_t bytes = ((c->Hw.ConstantBuffer.Dw[1] & 0x3Fu) + 1) * 64;
            // The geometry section first (no vertex section); its unit's second half is zeros.
            const uint8_t* written = LastWritten(GENERAL_STREAM_CONSTANTS);
            std::vector<uint8_t> kept(written, written + bytes);
            EXPECT_EQ(std::vector<uint8_t>(16, 0), std::vector<uint8_t>(written + 16, written + 32));
            runs[reuse ? 0 : 1].push_back(kept);
        };
        ASSERT_TRUE(p->SetStreamOutputBufferOffset(0, 0xFFFFFFFFu)); // appending: the counters are read
        bindPair(1);
        ASSERT_TRUE(p->SetStreamOutputBufferOffset(0, 0xFFFFFFFFu)); // appending from there on
        // The first pair's geometry kernel reads registers too: the other length, so a swap assembles
        // its section again instead of taking the staged one.
        config[FAKE_GS].constantLength = 2;
        for (uint32_t bind = 0; bind < 8; ++bind)
        {
            SCOPED_TRACE("bind " + std::to_string(bind));
            if (bind == 6)
            {
                manager->SetIssuedTag(manager->GetDispatchTag() + 3);
                indices->m_LastUseTag = manager->GetDispatchTag() + 2; // used by the open command buffer
            }
            bindPair(static_cast<int>(bind % 2));
        }
        p->SetGeometryShader(nullptr);
        p->SetStreamOutputBufferState(nullptr, 0);
        p->DeleteStreamVertexBufferIndexResource(buffer);
        CBufferState::Delete(buffer);
        CBufferResource::Delete(resource);
        CStreamOutput::Delete(so);
        config[FAKE_GS] = SFakeStageConfig{};
        config[FAKE_WM] = SFakeStageConfig{};
    }
    EXPECT_EQ(answers[0], answers[1]);
    EXPECT_EQ(RETVAL(RETVAL_NO_ROOM), answers[1].back()) << "the bind did not wait";
    ExpectSameRuns(runs, "buffer");
}

// Inputs one of the bind's steps refuses (code 2), bound both ways over the same shader objects: with
// the derivations and kernel keys kept for the program pairs and with _DISABLE_UNIT_STATE_REUSE. Two
// pairs bound in turn, the input changed after six binds: every bind answers the same both ways, the
// refusal falls on the binds of the pair that meets the input, and each bind that succeeds gives the
// same kernel keys. A colour input of the default mode resolves through the default colour mode, which
// a processor starts without (0, no interpolation mode); an element of three doubles converts to a
// format the surface capabilities do not fetch.
TEST_F(Gen4Binding, RefusedBindsAnswerTheSameWithAndWithoutReuse)
{
    struct SPairs
    {
        CVertexShader* vertex[2];
        CPixelShader* pixel[3]; // the third takes the second's place when asked
    };
    using Step = std::function<void(CGen4PrivateStateProcessor&, SPairs&)>;
    const auto colourOfDefaultMode = [](CGen4PrivateStateProcessor&, SPairs& pairs) {
        pairs.pixel[1] = pairs.pixel[2];
    };
    const auto elementOfFormat = [](uint32_t format) {
        return [format](CGen4PrivateStateProcessor& q, SPairs&) {
            SVertexElement element{};
            element.Usage = 12;
            element.Format = SURFACE_FORMAT(format);
            element.Offset = 12;
            element.Valid = 1;
            q.SetVertexElement(1, element);
        };
    };
    const auto noFirstVertexShader = [](CGen4PrivateStateProcessor&, SPairs& pairs) { pairs.vertex[0] = nullptr; };
    const auto defaultColourMode = [](uint32_t mode) {
        return [mode](CGen4PrivateStateProcessor& q, SPairs&) {
            q.SetDefaultColorInterpolationMode(SHADER_INTERPOLATION_MODE(mode));
        };
    };
    struct SCase
    {
        const char* name;
        Step before;
        Step change;
        int refusedPair; // the pair whose binds are refused after the change; -1: none
    };
    const SCase cases[] = {
        {"colour input of the default mode, no default colour mode", nullptr, colourOfDefaultMode, 1},
        {"colour input of the default mode, perspective default", defaultColourMode(3), colourOfDefaultMode, -1},
        {"colour input of the default mode, constant default", defaultColourMode(2), colourOfDefaultMode, -1},
        {"element of three doubles without a vertex shader", noFirstVertexShader, elementOfFormat(2), 0},
        {"element of four floats without a vertex shader", noFirstVertexShader, elementOfFormat(13), -1},
    };
    struct SBind
    {
        RETVAL result;
        std::vector<std::string> keys;
        bool operator==(const SBind& o) const { return result == o.result && keys == o.keys; }
    };
    const auto keysOf = [this]() {
        std::vector<std::string> keys;
        const auto add = [&](const void* entry, const void* key, size_t size) {
            keys.emplace_back(entry != nullptr ? std::string(static_cast<const char*>(key), size) : std::string());
        };
        add(cache->GetVertexShaderEntry(), &cache->GetVertexKey(), sizeof(cache->GetVertexKey()));
        add(cache->GetClipperEntry(), &cache->GetClipperKey(), sizeof(cache->GetClipperKey()));
        add(cache->GetSetupEntry(), &cache->GetSetupKey(), sizeof(cache->GetSetupKey()));
        add(cache->GetPixelShaderEntry(), &cache->GetPixelKey(), sizeof(cache->GetPixelKey()));
        return keys;
    };
    for (const SCase& k : cases)
    {
        SCOPED_TRACE(k.name);
        SPairs made = {{NewVertexShader(), NewVertexShader()}, {NewPixelShader(), NewPixelShader(), NewPixelShader()}};
        for (CVertexShader* vs : made.vertex)
        {
            DeclareOutputOfUsage(vs, 0, 1); // position
        }
        DeclareOutputOfUsage(made.vertex[1], 1, 12); // colour
        DeclareInputOfUsage(made.pixel[1], 1, 12, 4);
        DeclareInputOfUsage(made.pixel[2], 1, 12, 1); // colour of the default mode
        std::vector<SBind> runs[2];
        for (const bool reuse : {true, false})
        {
            SCOPED_TRACE(reuse ? "kept" : "derived");
            MakeWithReuse(7, reuse);
            p->SetDepthTestEnable(true);
            p->SetPrimitiveTopology(10);
            SPairs pairs = made;
            if (k.before)
            {
                k.before(*p, pairs);
            }
            std::vector<SBind>& run = runs[reuse ? 0 : 1];
            for (uint32_t bind = 0; bind < 10; ++bind)
            {
                SCOPED_TRACE("bind " + std::to_string(bind));
                if (bind == 6)
                {
                    EXPECT_EQ(reuse, cache->GetKeptKernelKeyCount() > 0) << "no key was taken from a kept set";
                    k.change(*p, pairs);
                }
                const int pair = bind % 2;
                p->SetVertexShader(pairs.vertex[pair]);
                p->SetPixelShader(pairs.pixel[pair]);
                const RETVAL result = Bind();
                const bool refused = bind >= 6 && pair == k.refusedPair;
                EXPECT_EQ(refused ? RETVAL_FAILURE : RETVAL_SUCCESS, result);
                run.push_back({result, {}});
                if (result != RETVAL_SUCCESS)
                {
                    continue;
                }
                std::vector<unsigned char> commands(p->GetSendStateSize());
                unsigned char* cursor = commands.data();
                EXPECT_TRUE(p->SendState(cursor));
                run.back().keys = keysOf();
            }
        }
        ASSERT_EQ(runs[0].size(), runs[1].size());
        for (size_t b = 0; b < runs[0].size(); ++b)
        {
            EXPECT_TRUE(runs[0][b] == runs[1][b]) << "bind " << b << ": " << runs[0][b].result << " kept, "
                                                  << runs[1][b].result << " derived";
        }
    }
}

} // namespace
} // namespace stateTest
