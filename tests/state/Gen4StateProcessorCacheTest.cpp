// The generation 4 state-processor cache: the fetch order and frame of a bind, re-uploads of lost
// current entries, the units' thread counts and constant regions, the system routine and its scratch
// buffer, shader deletion and the release of general state.
#include "tests/state/support/Gen4CacheFixture.h"

#include <stdlib.h>

namespace stateTest
{
namespace
{

using Gen4Cache = Gen4CacheFixture;

// Gives the fake memory block behind an entry, or null when there is no entry or it holds no
// indirect state, as after Deallocate.
const SFakeBlock* BlockOf(const CPublicStateCacheData* entry)
{
    return entry != nullptr && entry->GetIndirectState() != nullptr ? AsBlock(entry->GetIndirectState()) : nullptr;
}

// The bytes of an entry's copy, from its aligned start.
std::vector<unsigned char> CopyOf(const CPublicStateCacheData* entry, unsigned size)
{
    const SFakeBlock* b = BlockOf(entry);
    // An empty result instead of a null access, so for a lost entry the size or the contents fail
    // to match.
    if (b == nullptr)
    {
        return {};
    }
    uintptr_t at = reinterpret_cast<uintptr_t>(b->bytes.data());
    // Rounds the address up to the block's alignment: with 64, address 0x1010 becomes 0x1040. The
    // size asked for must not exceed what the block holds from there on.
    at = (at + b->alignment - 1) / b->alignment * b->alignment;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(at);
    return std::vector<unsigned char>(p, p + size);
}

// The windower kernel comes first and the vertex kernel last in both orders. With the getup kernel
// the geometry stage moves ahead of setup and clipper.
TEST_F(Gen4Cache, FetchOrderFollowsTheGetupFlag)
{
    struct Case
    {
        uint8_t getup;
        std::vector<unsigned> order;
    };
    const Case cases[] = {
        {0, {FAKE_WM, FAKE_SF, FAKE_CLIP, FAKE_GS, FAKE_VS}},
        {1, {FAKE_WM, FAKE_GS, FAKE_SF, FAKE_CLIP, FAKE_VS}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(int(k.getup));
        Make(7, GHAL3D_DRIVER_MODEL_1);
        // The log is shared by both passes, so the order recorded for the first case has to go
        // before the second is compared.
        FakeKernelLog().order.clear();
        AllStages();
        // The flag is set by hand, since the order depends on it and not on a getup kernel being
        // there.
        c->Sw.HasGetupKernel = k.getup;
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetKernelPrograms());
        EXPECT_EQ(k.order, FakeKernelLog().order);
    }
}

// A missing pixel shader is no error: no windower kernel is made, and the other four stages are
// fetched in their usual order.
TEST_F(Gen4Cache, NoPixelShaderLeavesTheWindowerEntryNullAndFetchesTheRest)
{
    AllStages(false);
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetKernelPrograms());
    EXPECT_EQ(nullptr, cache->GetPixelShaderEntry());
    EXPECT_EQ(0, FakeKernelLog().creations[FAKE_WM]);
    EXPECT_EQ((std::vector<unsigned>{FAKE_SF, FAKE_CLIP, FAKE_GS, FAKE_VS}), FakeKernelLog().order);
    EXPECT_NE(nullptr, cache->GetVertexShaderEntry());
    EXPECT_NE(nullptr, cache->GetSetupEntry());
}

TEST_F(Gen4Cache, ReleasedCurrentEntryIsUploadedAgainWithoutCompiling)
{
    AllStages();
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetKernelPrograms());
    auto* vs = cache->GetVertexShaderEntry();
    ASSERT_NE(nullptr, vs);
    // Taken while the entry is resident, to compare with the copy uploaded later, which may lie at
    // another address.
    const std::vector<unsigned char> before = CopyOf(vs, vs->GetSize());
    ASSERT_EQ(vs->GetSize(), before.size());

    // With the kernel bits clear no shader change is pending. The lost memory is then the only
    // reason left to touch the entry.
    ClearKernelBits();
    c->Sw.BindPipelineDirtyFlags &= ~Bit64(B_UNIT + 0); // VS unit state
    // Takes away the indirect memory only. The entry stays current and keeps its program, which is
    // what makes an upload without compiling possible.
    vs->Deallocate();
    ASSERT_TRUE(vs->IsLost());
    const int creations = FakeKernelLog().creations[FAKE_VS];
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetKernelPrograms());

    // The same object again, not a new entry for the same key, with the creation count below
    // unchanged.
    EXPECT_EQ(vs, cache->GetVertexShaderEntry());
    EXPECT_FALSE(vs->IsLost());
    EXPECT_EQ(before, CopyOf(vs, vs->GetSize()));
    EXPECT_EQ(creations, FakeKernelLog().creations[FAKE_VS]);
    // The unit state is rewritten with the new kernel address.
    EXPECT_NE(0u, c->Sw.BindPipelineDirtyFlags & Bit64(B_UNIT + 1));
    // This bit was cleared above, so the upload must have set it. If it stayed clear, the unit
    // would go on using the old kernel address.
    EXPECT_NE(0u, c->Sw.BindPipelineDirtyFlags & Bit64(B_UNIT + 0));
}

TEST_F(Gen4Cache, ThreadCountsFollowTheScratchBudgets)
{
    struct Case
    {
        uint32_t vsScratch;
        uint32_t vsThreads;
    };
    // 8192 bytes for 32 threads come to 262144 bytes. At 1048576 a single thread already takes
    // more than that, yet one thread must remain. With no scratch the full 72 are allowed.
    const Case cases[] = {{8192, 32}, {1048576, 1}, {0, 72}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.vsScratch);
        Make(7, GHAL3D_DRIVER_MODEL_1);
        // Set before the kernels are fetched, because the scratch size comes from the kernel that
        // the fetch makes.
        FakeKernelLog().config[FAKE_VS].perThreadScratch = k.vsScratch;
        AllStages();
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetKernelPrograms());
        // Follows the kernel fetch, as it works out the thread counts from the current kernels'
        // scratch sizes.
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetScratchSpaceSize());
        EXPECT_EQ(k.vsThreads, cache->GetMaximumThreads(GEN4_CACHE_UNIT_VS));
        // The field holds the count less one, so 32, 1 and 72 are stored as 31, 0 and 71.
        EXPECT_EQ(k.vsThreads - 1, GetField(c->Hw.VertexShaderUnit.Dw[4], 25, 31));
    }
}

TEST_F(Gen4Cache, GeometryThreadsAreBoundedByBudgetAndAllocationInGranules)
{
    struct Case
    {
        uint32_t scratch;
        uint32_t allocated;
        uint32_t threads;
    };
    // With 8192 bytes of scratch the budget cuts the allocated 20 down to 16. With 4096 the 31
    // allocated threads come down to the even 30. Without scratch the allocation of 20 stands.
    const Case cases[] = {{8192, 20, 16}, {4096, 31, 30}, {0, 20, 20}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.scratch);
        Make(7, GHAL3D_DRIVER_MODEL_1);
        FakeKernelLog().config[FAKE_GS].perThreadScratch = k.scratch;
        AllStages();
        // The allocation has to be in place before the scratch sizes are worked out, since it is
        // one of the two limits.
        c->Sw.UrbAllocations[GEN4_CACHE_UNIT_GS].Threads = k.allocated;
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetKernelPrograms());
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetScratchSpaceSize());
        EXPECT_EQ(k.threads, cache->GetMaximumThreads(GEN4_CACHE_UNIT_GS));
        // Comparing the whole record shows that the setter was called exactly once, with the final
        // count.
        EXPECT_EQ(std::vector<unsigned>{k.threads}, p->geometryThreads);
    }
}

// With the getup kernel the allocated count is still reported, but the processor's setter must not
// be called.
TEST_F(Gen4Cache, GeometryThreadsAreNotSetWithTheGetupKernel)
{
    AllStages();
    c->Sw.HasGetupKernel = 1;
    c->Sw.UrbAllocations[GEN4_CACHE_UNIT_GS].Threads = 12;
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetKernelPrograms());
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetScratchSpaceSize());
    EXPECT_EQ(12u, cache->GetMaximumThreads(GEN4_CACHE_UNIT_GS));
    EXPECT_TRUE(p->geometryThreads.empty());
}

TEST_F(Gen4Cache, ConstantRegionsAreLaidEndToEnd)
{
    // One length for each fake stage; the first five are in the order of the units below: vertex,
    // geometry, clipper, setup and windower.
    const uint32_t lengths[FAKE_STAGE_COUNT] = {4, 0, 0, 2, 6, 0};
    for (unsigned s = 0; s < FAKE_STAGE_COUNT; ++s)
    {
        FakeKernelLog().config[s].constantLength = lengths[s];
    }
    AllStages();
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetKernelPrograms());
    // Each region starts where the one before it ends: the vertex unit takes 0 to 3, setup 4 and
    // 5, and the windower 6 to 11. Units without constants report 0 as their start, not the
    // running position.
    const uint32_t expected[5][2] = {{0, 4}, {0, 0}, {0, 0}, {4, 2}, {6, 6}};
    uint32_t* units[5] = {c->Hw.VertexShaderUnit.Dw, c->Hw.GeometryShaderUnit.Dw, c->Hw.ClipperUnit.Dw,
                          c->Hw.StripsFansUnit.Dw, c->Hw.WindowerUnit.Dw};
    for (unsigned u = 0; u < 5; ++u)
    {
        SCOPED_TRACE(u);
        EXPECT_EQ(expected[u][0], cache->GetConstantRegionStart(static_cast<GEN4_CACHE_UNIT>(u)));
        EXPECT_EQ(expected[u][1], cache->GetConstantRegionLength(static_cast<GEN4_CACHE_UNIT>(u)));
        // What the read-location setter wrote: offset at bits 18-23, length at 25-30 of dword 3.
        EXPECT_EQ(expected[u][0], GetField(units[u][3], 18, 23));
        EXPECT_EQ(expected[u][1], GetField(units[u][3], 25, 30));
    }
}

TEST_F(Gen4Cache, SystemRoutineWithoutStackOverflowEnablesIsNotLookedUp)
{
    // An old address is put in the command, so the zero read back below shows that it was cleared
    // and not just never written.
    c->Hw.SystemInstructionPointer.Dw[1] = 0x12345670u;
    // Success without an entry is the normal outcome here, so a caller has to expect a null system
    // routine.
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetSystemInstructionState());
    EXPECT_EQ(0, FakeKernelLog().creations[FAKE_SIP]);
    EXPECT_EQ(0u, cache->GetSystemInstructionCache()->GetCount());
    EXPECT_EQ(nullptr, cache->GetSystemInstructionEntry());
    EXPECT_EQ(0u, GetField(c->Hw.SystemInstructionPointer.Dw[1], 4, 31));
}

TEST_F(Gen4Cache, SystemRoutineUnderDriverModel2IsLookedUpWithAZeroPointer)
{
    // Replaces the fixture's context with one for the other driver model. The overflow flag below
    // then makes the lookup happen.
    Make(7, GHAL3D_DRIVER_MODEL_2);
    FakeKernelLog().config[FAKE_SIP].perThreadScratch = 1024;
    c->Sw.GeometryShaderStackOverflow = 1;
    c->Hw.SystemInstructionPointer.Dw[1] = 0x12345670u;
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetSystemInstructionState());
    EXPECT_EQ(1, FakeKernelLog().creations[FAKE_SIP]);
    ASSERT_EQ(1u, FakeKernelLog().keys[FAKE_SIP].size());
    EXPECT_EQ(2u, FakeKernelLog().keys[FAKE_SIP][0][0]);
    ASSERT_NE(nullptr, cache->GetSystemInstructionEntry());
    // The routine has an entry now, and the address field is cleared all the same.
    EXPECT_EQ(0u, GetField(c->Hw.SystemInstructionPointer.Dw[1], 4, 31));

    HANDLE_TYPE buffer = nullptr;
    // Comes after the lookup, because the size of the buffer is taken from the current system
    // routine.
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetSystemInstructionResource(buffer));
    const CResourceStateCacheData* scratch = cache->GetSystemInstructionScratchEntry();
    ASSERT_NE(nullptr, scratch);
    // 1024 bytes for each of 12 * 6 = 72 threads, 73728 in all.
    EXPECT_EQ(1024u * 12 * 6, scratch->GetKey().Size);
    EXPECT_NE(nullptr, buffer);
    // The handle given out is the entry's own value, not a second buffer.
    EXPECT_EQ(buffer, scratch->GetValue());
}

TEST(Gen4CacheLifecycle, TheProcessorMakesTheCacheWithItsMemoryLast)
{
    CFakeKernelPrograms fakes;
    CGen4ContextFactory factory;
    // The test processor's own cache slot replaced by the family's.
    struct CProcessor : CTestGen4StateProcessor
    {
        using CTestGen4StateProcessor::CTestGen4StateProcessor;
        // Goes past the override of the test processor straight to the family's own
        // implementation.
        RETVAL CreateStateProcessorCache() override { return CGen4PrivateStateProcessor::CreateStateProcessorCache(); }
    };
    // Has to be set before Make, which creates the processor through this entry.
    ContextFactories().pStateProcessor = &MakeGen4Processor<CProcessor>;
    CContext* context = factory.Make(7);
    ASSERT_NE(nullptr, context);
    auto* processor = static_cast<CProcessor*>(context->GetStateProcessor());
    auto* cache = dynamic_cast<CGen4StateProcessorCache*>(processor->GetStateProcessorCache());
    ASSERT_NE(nullptr, cache);
    // The memory made along with the cache is the real manager, not the fake block memory that the
    // other tests use.
    EXPECT_NE(nullptr, dynamic_cast<CIndirectStateMemoryManager*>(cache->GetIndirectStateMemory()));
    // The kernel caches hold 8192 entries each; those for system routines and resources are far
    // smaller at 128.
    EXPECT_EQ(8192u, cache->GetVertexCache()->GetCapacity());
    EXPECT_EQ(8192u, cache->GetPixelCache()->GetCapacity());
    EXPECT_EQ(128u, cache->GetSystemInstructionCache()->GetCapacity());
    EXPECT_EQ(128u, cache->GetResourceCache()->GetCapacity());
    CContext::Delete(context);
}

TEST_F(Gen4Cache, KernelEntryIsPaddedWithZeros)
{
    FakeKernelLog().config[FAKE_VS].programBytes = 1000;
    AllStages();
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetKernelPrograms());
    const auto* vs = cache->GetVertexShaderEntry();
    ASSERT_NE(nullptr, vs);
    // The entry is 128 bytes longer than the 1000-byte program, and the added bytes must be zero,
    // not left over from memory.
    ASSERT_EQ(1128u, vs->GetSize());
    EXPECT_EQ(64u, vs->GetAlignment());
    const std::vector<unsigned char> copy = CopyOf(vs, 1128);
    for (unsigned i = 0; i < 1000; ++i)
    {
        // ASSERT stops at the first wrong byte, where EXPECT could report a thousand of them.
        ASSERT_EQ(FakeProgramByte(FAKE_VS, i), copy[i]) << i;
    }
    for (unsigned i = 1000; i < 1128; ++i)
    {
        ASSERT_EQ(0u, copy[i]) << i;
    }
}

TEST_F(Gen4Cache, FailedCompilationLeavesNoEntry)
{
    // The clipper is third in the order without a getup kernel, so the windower and setup stages
    // are already done when it fails.
    FakeKernelLog().config[FAKE_CLIP].result = RETVAL_FAILURE;
    AllStages();
    // The compiler's own result is passed on to the caller.
    EXPECT_EQ(RETVAL_FAILURE, cache->GetKernelPrograms());
    EXPECT_EQ(nullptr, cache->GetClipperEntry());
    // The failed lookup must not leave a half-made entry in the table, where the next lookup of
    // the same key would find it.
    EXPECT_EQ(0u, cache->GetClipperCache()->GetCount());
    // The stages after the failing one were not fetched.
    EXPECT_EQ(0, FakeKernelLog().creations[FAKE_GS]);
    EXPECT_EQ(0, FakeKernelLog().creations[FAKE_VS]);
}

TEST_F(Gen4Cache, ResourceEntryOfSizeZeroMakesNothing)
{
    CResourceStateCacheData* entry = nullptr;
    // Size 0 is valid: the entry is made, but without a buffer, and allocating it later still
    // succeeds.
    ASSERT_EQ(RETVAL_SUCCESS, CResourceStateCacheData::Create(cache, SResourceStateCacheKey{0}, entry));
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(nullptr, entry->GetValue());
    EXPECT_EQ(nullptr, entry->GetBufferState());
    EXPECT_EQ(RETVAL_SUCCESS, entry->Allocate());
    CResourceStateCacheData::Delete(entry);
}

TEST_F(Gen4Cache, ResourceEntryIsNeverLost)
{
    CResourceStateCacheData* entry = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CResourceStateCacheData::Create(cache, SResourceStateCacheKey{4096}, entry));
    ASSERT_NE(nullptr, entry->GetValue());
    EXPECT_FALSE(entry->IsLost());
    // The entry owns a buffer and no indirect state, so there is nothing for Deallocate to take
    // away and it does not count as lost.
    entry->Deallocate();
    EXPECT_FALSE(entry->IsLost());
    EXPECT_EQ(RETVAL_SUCCESS, entry->Allocate());
    EXPECT_EQ(nullptr, entry->GetIndirectState());
    // The cache's indirect memory was never asked, not even by the call to Allocate above.
    EXPECT_EQ(0, Memory()->allocates);
    CResourceStateCacheData::Delete(entry);
}

TEST_F(Gen4Cache, DeletingShadersDropsTheKernelsBuiltWithThem)
{
    AllStages();
    CVertexShader* vs = NewVertexShader();
    // Set after AllStages and before the first fetch, so the kernels are keyed by this shader.
    c->Api.VertexShader = vs;
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetKernelPrograms());
    CPixelShader* ps = static_cast<CPixelShader*>(c->Api.PixelShader);
    ASSERT_EQ(1u, cache->GetVertexCache()->GetCount());
    ASSERT_EQ(1u, cache->GetGeometryCache()->GetCount());
    ASSERT_EQ(1u, cache->GetPixelCache()->GetCount());

    // A second vertex shader with the same pixel shader.
    c->Api.VertexShader = NewVertexShader();
    // Marks everything, so that the next fetch looks the stages up again and meets the new vertex
    // shader.
    c->Sw.BindPipelineDirtyFlags = ~0ull;
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetKernelPrograms());
    ASSERT_EQ(2u, cache->GetVertexCache()->GetCount());
    // The geometry cache has grown as well, since its kernels are keyed by the vertex shader too.
    ASSERT_EQ(2u, cache->GetGeometryCache()->GetCount());

    cache->DeleteVertexShader(vs);
    // Of the two entries in each cache only the one built with the deleted shader goes. If it
    // stayed, a later shader at the same address could match it.
    EXPECT_EQ(1u, cache->GetVertexCache()->GetCount());
    EXPECT_EQ(1u, cache->GetGeometryCache()->GetCount());
    EXPECT_NE(nullptr, cache->GetVertexShaderEntry()); // the current one was built with the other shader

    cache->DeletePixelShader(ps);
    EXPECT_EQ(0u, cache->GetPixelCache()->GetCount());
    // The remaining geometry kernel was built with this pixel shader, so it goes too. The vertex
    // kernel was not, and stays.
    EXPECT_EQ(0u, cache->GetGeometryCache()->GetCount());
    // The dropped entries were the current ones, so the cache must clear its pointers to them as
    // well.
    EXPECT_EQ(nullptr, cache->GetPixelShaderEntry());
    EXPECT_EQ(nullptr, cache->GetGeometryShaderEntry());
    EXPECT_EQ(1u, cache->GetVertexCache()->GetCount());
}

// A pixel shader kills pixels when the stage before it (the geometry shader, else the vertex shader)
// writes a clip distance. The answer is kept per shader: two vertex shaders in turn, a geometry shader
// in front, and a vertex shader deleted and declared again in the same object give what the
// declarations give, with the answers kept and without (_DISABLE_UNIT_STATE_REUSE).
TEST_F(Gen4Cache, ClipDistanceKillsFollowTheStageBeforeThePixelShader)
{
    // PLAIN and CLIP index the shader arrays below; NONE stands for no geometry shader and must
    // not be used as an index.
    enum : int
    {
        NONE = -1,
        PLAIN = 0,
        CLIP = 1,
    };
    struct Step
    {
        int vs, gs;
        bool redeclare; // the plain vertex shader deleted, then given a clip-distance output
        bool kills;
    };
    // The steps come back to earlier shaders, so a kept answer is really used. With a geometry
    // shader in front, its outputs alone decide: CLIP behind PLAIN does not kill, PLAIN behind
    // CLIP does. From the redeclaring step on, the plain vertex shader kills too.
    const Step steps[] = {
        {CLIP, NONE, false, true},   {PLAIN, NONE, false, false}, {CLIP, NONE, false, true},
        {PLAIN, NONE, false, false}, {CLIP, PLAIN, false, false}, {PLAIN, CLIP, false, true},
        {CLIP, PLAIN, false, false}, {PLAIN, NONE, true, true},   {CLIP, NONE, false, true},
    };
    for (bool keep : {false, true})
    {
        SCOPED_TRACE(keep ? "kept" : "derived");
        if (!keep)
            setenv("_DISABLE_UNIT_STATE_REUSE", "1", 1);
        Make(7, GHAL3D_DRIVER_MODEL_1);
        // Removed as soon as the context is made, so the second pass and later tests run without
        // it.
        unsetenv("_DISABLE_UNIT_STATE_REUSE");
        CVertexShader* vs[2] = {NewVertexShader(), NewVertexShader()};
        CGeometryShader* gs[2] = {NewGeometryShader(), NewGeometryShader()};
        DeclareOutput(vs[PLAIN], 0, SHADER_USAGE_POSITION);
        DeclareOutput(vs[CLIP], 0, SHADER_USAGE_POSITION);
        DeclareOutput(vs[CLIP], 1, SHADER_USAGE_CLIP_DISTANCE);
        DeclareOutput(gs[PLAIN], 0, SHADER_USAGE_POSITION);
        // The clip distance sits in another register than the vertex shader's, so the usage has to
        // be searched for and not expected at a fixed place.
        DeclareOutput(gs[CLIP], 2, SHADER_USAGE_CLIP_DISTANCE);
        CPixelShader* ps = NewPixelShader();
        for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i)
        {
            const Step& k = steps[i];
            SCOPED_TRACE(i);
            if (k.redeclare)
            {
                // Deleting must drop the answer kept for this address. The same object is used
                // again right after, and the old answer of false would otherwise be returned.
                cache->DeleteVertexShader(vs[PLAIN]);
                DeclareOutput(vs[PLAIN], 1, SHADER_USAGE_CLIP_DISTANCE);
            }
            c->Api.VertexShader = vs[k.vs];
            c->Api.GeometryShader = k.gs == NONE ? nullptr : gs[k.gs];
            // The stage before the pixel shader is taken from the context's current shaders, which
            // is why they are set first.
            EXPECT_EQ(k.kills, cache->KillsPixel(ps));
        }
        c->Api.VertexShader = nullptr;
        c->Api.GeometryShader = nullptr;
    }
}

TEST_F(Gen4Cache, ZeroProbeFieldsNeverMatch)
{
    AllStages();
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetKernelPrograms()); // no vertex shader: the keys hold null
    // Null would equal the empty shader fields of the keys made above. A plain comparison would
    // drop every such kernel, so null has to be treated as no match.
    cache->DeleteVertexShader(nullptr);
    cache->DeleteGeometryShader(nullptr);
    cache->DeleteStreamOutput(nullptr);
    EXPECT_EQ(1u, cache->GetVertexCache()->GetCount());
    EXPECT_EQ(1u, cache->GetGeometryCache()->GetCount());
    EXPECT_NE(nullptr, cache->GetVertexShaderEntry());
}

// The entry a cache stamped first.
template <class Cache>
const CPublicStateCacheData* Oldest(const Cache* cache)
{
    // Stays null for an empty cache, so callers have to make sure that there is an entry.
    const CPublicStateCacheData* oldest = nullptr;
    for (auto it = cache->GetTable().Begin(); it != cache->GetTable().End(); ++it)
    {
        auto* e = static_cast<const CPublicStateCacheData*>(it->GetElement());
        // A lower stamp is older; of two equal stamps the one met first is kept.
        if (oldest == nullptr || e->GetStamp() < oldest->GetStamp())
        {
            oldest = e;
        }
    }
    return oldest;
}

TEST_F(Gen4Cache, FreeGeneralStateMemoryVisitsEveryCache)
{
    // Four vertex and four pixel kernels, each looked up once: the first of each is old enough to go.
    AllStages();
    for (int i = 0; i < 4; ++i)
    {
        // The new shaders are set before the fetch in each round, so the pixel shader from
        // AllStages gets no entry and the counts below are exactly four.
        c->Api.VertexShader = NewVertexShader();
        c->Api.PixelShader = NewPixelShader();
        // All bits are set again, as the fetch would otherwise have no reason to look up the new
        // shaders.
        c->Sw.BindPipelineDirtyFlags = ~0ull;
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetKernelPrograms());
    }
    ASSERT_EQ(4u, cache->GetVertexCache()->GetCount());
    ASSERT_EQ(4u, cache->GetPixelCache()->GetCount());
    // The oldest entries are picked out before the release, while both are still resident, so the
    // loss seen afterwards comes from that call.
    const CPublicStateCacheData* vs = Oldest(cache->GetVertexCache());
    const CPublicStateCacheData* ps = Oldest(cache->GetPixelCache());
    ASSERT_FALSE(vs->IsLost());
    ASSERT_FALSE(ps->IsLost());
    EXPECT_TRUE(cache->FreeGeneralStateMemory());
    EXPECT_TRUE(vs->IsLost());
    EXPECT_TRUE(ps->IsLost()); // the pixel cache comes after the vertex cache, which already freed
    // The kernels of the last round are current and must keep their memory, as the units point to
    // them.
    EXPECT_FALSE(cache->GetVertexShaderEntry()->IsLost());
    EXPECT_FALSE(cache->GetPixelShaderEntry()->IsLost());
}

} // namespace
} // namespace stateTest
