// The activation of the indirect state at the end of a bind, on render cores 7 and 8 over the real
// memory manager: a bind that marks the stream blocks and cache entries of the bind before, with nothing
// done to the memory in between, only gives the blocks the release's tag; any other bind releases and
// marks again. Either way the memory ends as a release followed by the cache's and the stream's marks
// leaves it (the reference pass below): the same blocks active in the same order, the same tags, the
// same lines.
#include "GHAL3D/core/IndirectStateMemoryManager.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/state/Gen6StateProcessorStream.h"
#include "tests/state/support/Gen4StreamFixture.h"
#include "tests/state/support/Gen6CacheFixture.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace stateTest
{
namespace
{

// What the activation leaves in the three heaps: the active blocks bottom to top, the tag and activity
// of every live block, and the cache-line maps.
struct SActivity
{
    std::vector<CIndirectState*> active;
    std::vector<PIPETAG> tags;
    std::vector<uint8_t> flags;
    std::vector<uint32_t> lines;
    bool operator==(const SActivity& o) const
    {
        return active == o.active && tags == o.tags && flags == o.flags && lines == o.lines;
    }
};

SActivity Snapshot(const CIndirectStateMemoryManager* manager)
{
    SActivity a;
    for (uint32_t type = 0; type < 3; ++type)
    {
        const CIndirectStateMemoryManager::CStateStack* s = manager->GetActiveStack(type);
        for (uint32_t i = 0; s != nullptr && i < s->GetCount(); ++i)
        {
            a.active.push_back(s->GetElement(i));
        }
        if (const CIndirectStateMemoryManager::CStateList* live = manager->GetLiveList(type))
        {
            for (auto it = live->Begin(); it != live->End(); ++it)
            {
                a.tags.push_back((*it)->m_Tag);
                a.flags.push_back((*it)->m_Active);
            }
        }
        if (const CIndirectStateHeapAllocator* allocator = manager->GetHeapAllocator(type))
        {
            const auto& map = allocator->GetCachelineMap();
            for (uint32_t i = 0; i < map.GetCount(); ++i)
            {
                a.lines.push_back(map.GetElement(i));
            }
        }
    }
    return a;
}

// A change made between two binds; prepare, when there is one, runs before the first of them.
struct SChange
{
    const char* name;
    std::function<void()> prepare;
    std::function<void()> change;
};

// Render core 7: the stream tests' processor over the real memory manager, with three vertex shaders
// whose kernels read one constant unit but the second's, which reads none; each fetched once, so that
// switching between them finds their kernels in the cache. Every change starts from a new context.
class Core7 : public Gen4StreamFixture
{
public:
    static constexpr const char* kName = "RenderCore7";
    static constexpr uint32_t kHeap = STATE_CACHE_INDIRECT_GENERAL; // where a block of nobody's is taken
    static constexpr size_t kLeastActive = 1;
    static constexpr SURFACE_STATE_STREAM_TYPE kVertexSurface = SURFACE_STREAM_VS;
    static constexpr SURFACE_STATE_STREAM_TYPE kPixelSurface = SURFACE_STREAM_WM;

protected:
    void SetUp() override { Start(); }

    void Start()
    {
        Make(7, GHAL3D_DRIVER_MODEL_1, true);
        manager = AsIndirectStateMemoryManager(cache->GetIndirectStateMemory());
        resources = context->GetResourceManager();
        ASSERT_NE(nullptr, manager);
        ASSERT_NE(nullptr, resources);
        Stages(true, false, false, true, true);
        for (int k = 2; k >= 0; --k)
        {
            vertex[k] = NewVertexShader();
            for (unsigned s = 0; s < 5; ++s)
            {
                FakeKernelLog().config[s].constantLength = s == 0 && k != 1 ? 1 : 0;
            }
            Use(k);
        }
    }

    // Vertex shader k current, the kernels fetched and the constant buffer written.
    void Use(int k)
    {
        c->Api.VertexShader = vertex[k];
        FetchKernels();
        ASSERT_EQ(RETVAL_SUCCESS, stream->GetCommandStreamerUnitState());
    }

    CGen4PrivateStateProcessor* Processor() const { return p; }
    RETVAL MarkStream() const { return stream->SetIndirectStateActive(); }

    // The pipeline of the first bind: the first vertex shader, whose constants take the constants stream.
    void FirstBind()
    {
        Use(0);
        ASSERT_TRUE(stream->IsGeneralStreamInUse(GENERAL_STREAM_CONSTANTS));
    }
    void Restart()
    {
        Drop();
        ReleaseShaders();
        Start();
        FirstBind();
    }
    // More constants in the block already taken.
    void Rebind()
    {
        CIndirectState* block = stream->GetGeneralBlock(GENERAL_STREAM_CONSTANTS);
        ASSERT_EQ(RETVAL_SUCCESS, stream->GetCommandStreamerUnitState());
        ASSERT_EQ(block, stream->GetGeneralBlock(GENERAL_STREAM_CONSTANTS));
    }

    void SurfaceSpace(SURFACE_STATE_STREAM_TYPE type)
    {
        uint8_t* cpu = nullptr;
        uint8_t* gpu = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, stream->GetSurfaceStateStreamSpace(type, 0, cpu, gpu));
    }
    void SurfaceInUse(SURFACE_STATE_STREAM_TYPE type, bool inUse) { stream->SetSurfaceStreamInUse(type, inUse); }

    std::vector<CIndirectState*> Marked() const
    {
        CIndirectState* blocks[CGen4StateProcessorStream::kMarkedBlockCapacity];
        return std::vector<CIndirectState*>(blocks, blocks + stream->GetMarkedBlocks(blocks));
    }
    // The constants stream in use, a block of the colour calculator's viewports taken by a stream not in
    // use, the windower's surface stream in use over a second block and the vertex stage's not in use:
    // the blocks the stream marks, in their order.
    std::vector<CIndirectState*> MarkedScene()
    {
        FirstBind();
        uint8_t* cpu = nullptr;
        uint8_t* gpu = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS, stream->GetGeneralStateStreamSpace(GENERAL_STREAM_CC_VIEWPORTS, 32, 32, cpu, gpu));
        EXPECT_FALSE(stream->IsGeneralStreamInUse(GENERAL_STREAM_CC_VIEWPORTS));
        for (int i = 0; i < 4096 && stream->GetPreviousSurfaceBlock(kPixelSurface) == nullptr; ++i)
        {
            SurfaceSpace(kPixelSurface);
        }
        SurfaceInUse(kPixelSurface, true);
        SurfaceSpace(kVertexSurface);
        SurfaceInUse(kVertexSurface, false);
        EXPECT_NE(nullptr, stream->GetGeneralBlock(GENERAL_STREAM_CC_VIEWPORTS));
        EXPECT_NE(nullptr, stream->GetSurfaceBlock(kVertexSurface));
        return {stream->GetGeneralBlock(GENERAL_STREAM_CONSTANTS), stream->GetSurfaceBlock(kPixelSurface),
                stream->GetPreviousSurfaceBlock(kPixelSurface)};
    }

    std::vector<SChange> Changes()
    {
        return {
            {"other kernels current, found in the cache, and the constants stream left unused", {},
             [this] {
                 Use(1);
                 ASSERT_FALSE(stream->IsGeneralStreamInUse(GENERAL_STREAM_CONSTANTS));
             }},
            {"another vertex kernel current, found in the cache without touching the memory, its constants in "
             "the same stream",
             {},
             [this] {
                 const uint64_t activity = manager->GetActivityCount();
                 Use(2);
                 ASSERT_TRUE(stream->IsGeneralStreamInUse(GENERAL_STREAM_CONSTANTS));
                 ASSERT_EQ(activity, manager->GetActivityCount()) << "the third kernel was not found in the cache";
             }},
            {"the constants block filled and replaced", {},
             [this] {
                 CIndirectState* block = stream->GetGeneralBlock(GENERAL_STREAM_CONSTANTS);
                 while (stream->GetGeneralBlock(GENERAL_STREAM_CONSTANTS) == block)
                 {
                     ASSERT_EQ(RETVAL_SUCCESS, stream->GetCommandStreamerUnitState());
                 }
             }},
        };
    }

    void CheckRemarked(uint64_t) {}
    uint64_t Remarked() const { return 0; }

    // Another pipeline for the binds between: a fourth vertex shader whose kernel reads one constant
    // unit, fetched once; the vertex shader before it current again.
    void PrepareOther()
    {
        HANDLE_TYPE current = c->Api.VertexShader;
        otherVertex = NewVertexShader();
        for (unsigned s = 0; s < 5; ++s)
        {
            FakeKernelLog().config[s].constantLength = s == 0 ? 1 : 0;
        }
        Other(true);
        savedVertex = current;
        Other(false);
    }
    void Other(bool on)
    {
        if (on)
        {
            savedVertex = c->Api.VertexShader;
        }
        c->Api.VertexShader = on ? otherVertex : savedVertex;
        FetchKernels();
        ASSERT_EQ(RETVAL_SUCCESS, stream->GetCommandStreamerUnitState());
    }

    CIndirectStateMemoryManager* manager = nullptr;
    CPrivateResourceManager* resources = nullptr;
    CShader* vertex[3] = {};
    CShader* otherVertex = nullptr;
    HANDLE_TYPE savedVertex = nullptr;
};

// Render core 8: the real processor, whose cache makes the real memory manager, with space taken in two
// dynamic streams and in the pixel stage's surface stream. The changes follow one another.
class Core8 : public Gen6CacheFixture
{
public:
    static constexpr const char* kName = "RenderCore8";
    static constexpr uint32_t kHeap = STATE_CACHE_INDIRECT_DYNAMIC;
    static constexpr size_t kLeastActive = 3;
    static constexpr GEN6_SURFACE_STATE_STREAM_TYPE kVertexSurface = GEN6_SURFACE_STREAM_VS;
    static constexpr GEN6_SURFACE_STATE_STREAM_TYPE kPixelSurface = GEN6_SURFACE_STREAM_PS;

protected:
    ProcessorMakerFunction ProcessorMaker() const override { return &MakeGen4Processor<CGen6_0StateProcessor>; }
    void SetUp() override
    {
        // The real memory manager marks its heaps in the family's resource manager.
        ContextFactories().pResourceManager = &CPrivateResourceManager::Create;
        Gen6CacheFixture::SetUp();
        manager = AsIndirectStateMemoryManager(cache->GetIndirectStateMemory());
        resources = context->GetResourceManager();
        stream = AsGen6Stream(processor->GetStream());
        ASSERT_NE(nullptr, manager);
        ASSERT_NE(nullptr, resources);
        ASSERT_NE(nullptr, stream);
        Space(GEN6_DYNAMIC_STREAM_SCISSOR);
        Space(GEN6_DYNAMIC_STREAM_BLEND);
        SurfaceSpace(kPixelSurface);
    }
    void TearDown() override
    {
        if (c != nullptr)
        {
            c->Api.PixelShader = nullptr;
        }
        Gen6CacheFixture::TearDown();
    }

    void Space(GEN6_DYNAMIC_STATE_STREAM_TYPE type)
    {
        uint8_t* cpu = nullptr;
        uint8_t* gpu = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, stream->GetDynamicStateStreamSpace(type, 32, 32, cpu, gpu));
    }
    void SurfaceSpace(GEN6_SURFACE_STATE_STREAM_TYPE type)
    {
        uint8_t* cpu = nullptr;
        uint8_t* gpu = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, stream->GetSurfaceStateStreamSpace(type, cpu, gpu));
    }
    void SurfaceInUse(GEN6_SURFACE_STATE_STREAM_TYPE type, bool inUse) { stream->SetSurfaceStreamInUse(type, inUse); }

    CGen6_0StateProcessor* Processor() const { return processor; }
    RETVAL MarkStream() const { return stream->SetIndirectStateActive(); }
    void FirstBind() {}
    void Restart() {}
    // More space in a block already taken leaves the blocks as they are.
    void Rebind() { Space(GEN6_DYNAMIC_STREAM_SCISSOR); }

    std::vector<CIndirectState*> Marked() const
    {
        CIndirectState* blocks[CGen6StateProcessorStream::kMarkedBlockCapacity];
        return std::vector<CIndirectState*>(blocks, blocks + stream->GetMarkedBlocks(blocks));
    }
    // The scissor and blend streams in use, the depth-stencil stream's block taken and the stream left
    // unused, the pixel stage's surface stream in use over a second block and the vertex stage's not in
    // use: the blocks the stream marks, in their order.
    std::vector<CIndirectState*> MarkedScene()
    {
        Space(GEN6_DYNAMIC_STREAM_DEPTH_STENCIL);
        stream->SetDynamicStreamInUse(GEN6_DYNAMIC_STREAM_DEPTH_STENCIL, false);
        for (int i = 0; i < 4096 && stream->GetPreviousSurfaceBlock(kPixelSurface) == nullptr; ++i)
        {
            SurfaceSpace(kPixelSurface);
        }
        SurfaceSpace(kVertexSurface);
        SurfaceInUse(kVertexSurface, false);
        EXPECT_NE(nullptr, stream->GetDynamicBlock(GEN6_DYNAMIC_STREAM_DEPTH_STENCIL));
        EXPECT_NE(nullptr, stream->GetSurfaceBlock(kVertexSurface));
        return {stream->GetDynamicBlock(GEN6_DYNAMIC_STREAM_SCISSOR),
                stream->GetDynamicBlock(GEN6_DYNAMIC_STREAM_BLEND), stream->GetSurfaceBlock(kPixelSurface),
                stream->GetPreviousSurfaceBlock(kPixelSurface)};
    }

    std::vector<SChange> Changes()
    {
        return {
            {"another stream taken", {}, [this] { Space(GEN6_DYNAMIC_STREAM_DEPTH_STENCIL); }},
            {"a stream left unused", {},
             [this] { stream->SetDynamicStreamInUse(GEN6_DYNAMIC_STREAM_DEPTH_STENCIL, false); }},
            // Its block is marked, not the last one's.
            {"another pixel kernel current, found in the cache without touching the memory",
             [this] {
                 pixel[0] = BindPixelShader();
                 ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelProgram());
                 pixel[1] = BindPixelShader();
                 ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelProgram());
                 c->Api.PixelShader = pixel[0];
                 ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelProgram());
             },
             [this] {
                 const uint64_t activity = manager->GetActivityCount();
                 c->Api.PixelShader = pixel[1];
                 ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelProgram());
                 ASSERT_EQ(activity, manager->GetActivityCount()) << "the second kernel was not found in the cache";
                 expectRemarked = true;
             }},
        };
    }
    // The stream's blocks of the bind before, nothing done to the memory: they go back without their
    // lines marked again; any other change marks them afresh.
    void CheckRemarked(uint64_t before)
    {
        EXPECT_EQ(before + (expectRemarked ? 1 : 0), processor->GetRemarkedActivationCount());
        expectRemarked = false;
    }
    uint64_t Remarked() const { return processor->GetRemarkedActivationCount(); }
    bool expectRemarked = false;

    // Another pipeline for the binds between: a pixel shader of its own, fetched once; the pixel shader
    // before it (or none) current again.
    void PrepareOther()
    {
        HANDLE_TYPE current = c->Api.PixelShader;
        const uint32_t bound = c->Gen6.StageSummary.PixelShaderBound;
        otherPixel = BindPixelShader();
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelProgram());
        c->Api.PixelShader = current;
        c->Gen6.StageSummary.PixelShaderBound = bound;
        c->Gen6.BindPipelineDirtyFlags |= kKernelPS;
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelProgram());
    }
    void Other(bool on)
    {
        if (on)
        {
            savedPixel = c->Api.PixelShader;
            savedBound = c->Gen6.StageSummary.PixelShaderBound;
        }
        c->Api.PixelShader = on ? otherPixel : savedPixel;
        c->Gen6.StageSummary.PixelShaderBound = on ? 1 : savedBound;
        c->Gen6.BindPipelineDirtyFlags |= kKernelPS;
        ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelProgram());
    }
    CPixelShader* otherPixel = nullptr;
    HANDLE_TYPE savedPixel = nullptr;
    uint32_t savedBound = 0;

    CIndirectStateMemoryManager* manager = nullptr;
    CPrivateResourceManager* resources = nullptr;
    CGen6StateProcessorStream* stream = nullptr;
    CPixelShader* pixel[2] = {};
};

template <class Core>
class KeptActivation : public Core
{
protected:
    uint64_t Kept() const { return this->Processor()->GetKeptActivationCount(); }

    // The activation under test, then the reference pass (a release, the cache's marks, the stream's):
    // both leave the memory the same. The tags only when the activation marked no block newly: one the
    // marks put on a stack keeps its old tag until the next release.
    void ActivateAndCompare(bool tags, const std::vector<PIPETAG>* released = nullptr)
    {
        ASSERT_EQ(RETVAL_SUCCESS, this->Processor()->ActivateIndirectState());
        const SActivity got = Snapshot(this->manager);
        if (released != nullptr)
        {
            EXPECT_EQ(*released, got.tags) << "the release's tags";
        }
        this->manager->SetIndirectStateInactive();
        ASSERT_EQ(RETVAL_SUCCESS, this->cache->SetIndirectStateActive());
        ASSERT_EQ(RETVAL_SUCCESS, this->MarkStream());
        SActivity reference = Snapshot(this->manager);
        if (!tags)
        {
            reference.tags = got.tags;
        }
        EXPECT_TRUE(got == reference);
        EXPECT_GE(got.active.size(), Core::kLeastActive);
    }

    // From a new start where the core has one: a block of nobody's taken, two binds, the second kept,
    // the change and a bind after it.
    void BindChangeBind(const SChange& k)
    {
        this->Restart();
        if (k.prepare)
        {
            k.prepare();
        }
        ASSERT_EQ(RETVAL_SUCCESS, this->manager->Allocate(Core::kHeap, 64, 64, other));
        const uint64_t before = Kept();
        ASSERT_EQ(RETVAL_SUCCESS, this->Processor()->ActivateIndirectState());
        EXPECT_EQ(before, Kept()) << "the memory was touched since the last bind";
        const uint64_t kept = Kept();
        ASSERT_EQ(RETVAL_SUCCESS, this->Processor()->ActivateIndirectState());
        ASSERT_EQ(kept + 1, Kept());
        k.change();
        this->resources->AdvanceIssuedTag();
        const uint64_t remarked = this->Remarked();
        ActivateAndCompare(false);
        EXPECT_EQ(kept + 1, Kept()) << "the bind after the change was kept";
        this->CheckRemarked(remarked);
    }

    uint64_t Recalled() const { return this->Processor()->GetRecalledActivationCount(); }

    // The tags a release leaves now: the issued tag on every block active, the others' as they are.
    std::vector<PIPETAG> Released() const
    {
        std::vector<PIPETAG> tags;
        for (uint32_t type = 0; type < 3; ++type)
        {
            if (const CIndirectStateMemoryManager::CStateList* live = this->manager->GetLiveList(type))
            {
                for (auto it = live->Begin(); it != live->End(); ++it)
                {
                    tags.push_back((*it)->m_Active != 0 ? this->resources->GetIssuedTag() : (*it)->m_Tag);
                }
            }
        }
        return tags;
    }

    // From a new start where the core has one: a block of nobody's taken, a bind, a bind of the other
    // pipeline, the first pipeline current again with nothing done to the memory, the change and a bind.
    void BindOtherChangeBind(const SChange& k)
    {
        this->Restart();
        if (k.prepare)
        {
            k.prepare();
        }
        ASSERT_EQ(RETVAL_SUCCESS, this->manager->Allocate(Core::kHeap, 64, 64, other));
        this->PrepareOther();
        ASSERT_EQ(RETVAL_SUCCESS, this->Processor()->ActivateIndirectState());
        this->Other(true);
        ASSERT_EQ(RETVAL_SUCCESS, this->Processor()->ActivateIndirectState());
        const uint64_t activity = this->manager->GetActivityCount();
        this->Other(false);
        ASSERT_EQ(activity, this->manager->GetActivityCount()) << "the first pipeline's kernels not found";
        const uint64_t kept = Kept();
        const uint64_t recalled = Recalled();
        k.change();
        this->resources->AdvanceIssuedTag();
        const std::vector<PIPETAG> released = Released();
        ActivateAndCompare(false, &released);
        EXPECT_EQ(kept, Kept());
        EXPECT_EQ(recalled, Recalled()) << "the bind after the change pushed back the first bind's blocks";
    }

    // The changes to the memory and to which surface streams are in use.
    std::vector<SChange> SharedChanges()
    {
        return {
            {"another block marked active", {}, [this] { this->manager->SetActive(this->other); }},
            {"the blocks released elsewhere", {}, [this] { this->manager->SetIndirectStateInactive(); }},
            {"a block allocated (the map cleared where it overlaps)", {},
             [this] {
                 CIndirectState* fresh = nullptr;
                 ASSERT_EQ(RETVAL_SUCCESS, this->manager->Allocate(Core::kHeap, 64, 64, fresh));
             }},
            {"a block given back", {}, [this] { this->manager->Deallocate(this->other); }},
            // The blocks before but the last.
            {"the pixel stage's surface stream left unused",
             [this] {
                 this->SurfaceSpace(Core::kPixelSurface);
                 this->SurfaceInUse(Core::kPixelSurface, true);
             },
             [this] { this->SurfaceInUse(Core::kPixelSurface, false); }},
            // As many blocks as before, the last one another.
            {"the pixel stage's surface stream left unused and the vertex stage's, its block already there, in "
             "use",
             [this] {
                 this->SurfaceSpace(Core::kPixelSurface);
                 this->SurfaceInUse(Core::kPixelSurface, true);
                 this->SurfaceSpace(Core::kVertexSurface);
                 this->SurfaceInUse(Core::kVertexSurface, false);
             },
             [this] {
                 this->SurfaceInUse(Core::kPixelSurface, false);
                 this->SurfaceInUse(Core::kVertexSurface, true);
             }},
        };
    }

    CIndirectState* other = nullptr;
};

struct CoreName
{
    template <class Core>
    static std::string GetName(int)
    {
        return Core::kName;
    }
};

using Cores = ::testing::Types<Core7, Core8>;
TYPED_TEST_SUITE(KeptActivation, Cores, CoreName);

TYPED_TEST(KeptActivation, TheSameBlocksWithNothingDoneBetweenAreKeptAndRetagged)
{
    this->FirstBind();
    ASSERT_EQ(RETVAL_SUCCESS, this->Processor()->ActivateIndirectState());
    EXPECT_EQ(0u, this->Kept());
    for (uint64_t i = 1; i <= 3; ++i)
    {
        SCOPED_TRACE(i);
        this->resources->AdvanceIssuedTag(); // a buffer handed over between the binds
        ASSERT_EQ(RETVAL_SUCCESS, this->Processor()->ActivateIndirectState()); // the reference pass touched the memory
        this->resources->AdvanceIssuedTag();
        this->Rebind();
        this->ActivateAndCompare(true);
        EXPECT_EQ(i + 1, this->Kept()); // the first bind of the loop is kept too
    }
}

// The blocks a stream marks: those of its streams in use, general (or dynamic) ones first in their
// order, then each surface stream's block and the block it filled before; the stream's marks make
// those, and only those, the active blocks after a release.
TYPED_TEST(KeptActivation, TheStreamMarksTheBlocksOfItsStreamsInUse)
{
    const std::vector<CIndirectState*> expected = this->MarkedScene();
    for (CIndirectState* block : expected)
    {
        ASSERT_NE(nullptr, block);
    }
    EXPECT_EQ(expected, this->Marked());
    this->manager->SetIndirectStateInactive();
    ASSERT_EQ(RETVAL_SUCCESS, this->MarkStream());
    std::vector<CIndirectState*> active = Snapshot(this->manager).active;
    std::vector<CIndirectState*> sorted = expected;
    std::sort(active.begin(), active.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, active);
}

// Each change between two binds makes the second one release and mark again: the core's own changes,
// then those to the memory and to which surface streams are in use.
TYPED_TEST(KeptActivation, AnyChangeBetweenTheBindsReleasesAndMarksAgain)
{
    std::vector<SChange> cases = this->Changes();
    const std::vector<SChange> shared = this->SharedChanges();
    cases.insert(cases.end(), shared.begin(), shared.end());
    for (const SChange& k : cases)
    {
        SCOPED_TRACE(k.name);
        this->BindChangeBind(k);
    }
}

// Two pipelines bound in turn with nothing else done to the memory: from the third bind on, each pushes
// back the blocks its pipeline's bind before the last left active; the memory ends as the release and
// the marks leave it, the blocks of the bind before given the issued tag.
TYPED_TEST(KeptActivation, TwoPipelinesInTurnPushBackTheBlocksOfTheirEarlierBinds)
{
    this->FirstBind();
    this->PrepareOther();
    ASSERT_EQ(RETVAL_SUCCESS, this->Processor()->ActivateIndirectState());
    this->Other(true);
    ASSERT_EQ(RETVAL_SUCCESS, this->Processor()->ActivateIndirectState());
    EXPECT_EQ(0u, this->Recalled());
    for (uint64_t i = 1; i <= 4; ++i)
    {
        SCOPED_TRACE(i);
        const uint64_t activity = this->manager->GetActivityCount();
        this->Other(i % 2 == 0);
        ASSERT_EQ(activity, this->manager->GetActivityCount()) << "a pipeline's kernels not found";
        this->resources->AdvanceIssuedTag(); // a buffer handed over between the binds
        const std::vector<PIPETAG> released = this->Released();
        if (i < 4)
        {
            ASSERT_EQ(RETVAL_SUCCESS, this->Processor()->ActivateIndirectState());
            EXPECT_EQ(released, Snapshot(this->manager).tags) << "the release's tags";
        }
        else
        {
            this->ActivateAndCompare(false, &released);
        }
        EXPECT_EQ(i, this->Recalled());
        EXPECT_EQ(0u, this->Kept());
    }
}

// Each change after a bind of the other pipeline makes the bind of the first pipeline release and mark
// again.
TYPED_TEST(KeptActivation, AnyChangeSinceAnEarlierBindReleasesAndMarksAgain)
{
    std::vector<SChange> cases = this->Changes();
    const std::vector<SChange> shared = this->SharedChanges();
    cases.insert(cases.end(), shared.begin(), shared.end());
    for (const SChange& k : cases)
    {
        SCOPED_TRACE(k.name);
        this->BindOtherChangeBind(k);
    }
}

} // namespace
} // namespace stateTest
