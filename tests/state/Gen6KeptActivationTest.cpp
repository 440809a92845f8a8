// The activation of the indirect state at the end of a render core 8 bind, over the real memory manager:
// a bind that marks the stream blocks and cache entries of the bind before, with nothing done to the
// memory in between, only gives the blocks the release's tag; any other bind releases and marks again.
// Either way the memory ends as a release followed by the cache's and the stream's marks leaves it (the
// reference pass below): the same blocks active in the same order, the same tags, the same lines.
#include "GHAL3D/core/IndirectStateMemoryManager.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/state/Gen6StateProcessorStream.h"
#include "tests/state/support/Gen6CacheFixture.h"

#include <functional>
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

class Gen6KeptActivation : public Gen6CacheFixture
{
protected:
    // The real processor, whose cache makes the real memory manager.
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
        // Space in two dynamic streams and in the pixel stage's surface stream.
        Space(GEN6_DYNAMIC_STREAM_SCISSOR);
        Space(GEN6_DYNAMIC_STREAM_BLEND);
        uint8_t* cpu = nullptr;
        uint8_t* gpu = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, stream->GetSurfaceStateStreamSpace(GEN6_SURFACE_STREAM_PS, cpu, gpu));
    }
    void Space(GEN6_DYNAMIC_STATE_STREAM_TYPE type)
    {
        uint8_t* cpu = nullptr;
        uint8_t* gpu = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, stream->GetDynamicStateStreamSpace(type, 32, 32, cpu, gpu));
    }

    SActivity Snapshot() const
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

    // The activation under test, then the reference pass (a release, the cache's marks, the stream's):
    // both leave the memory the same. The tags only when the activation marked no block newly: one the
    // marks put on a stack keeps its old tag until the next release.
    void ActivateAndCompare(bool tags)
    {
        ASSERT_EQ(RETVAL_SUCCESS, processor->ActivateIndirectState());
        const SActivity got = Snapshot();
        manager->SetIndirectStateInactive();
        ASSERT_EQ(RETVAL_SUCCESS, cache->SetIndirectStateActive());
        ASSERT_EQ(RETVAL_SUCCESS, stream->SetIndirectStateActive());
        SActivity reference = Snapshot();
        if (!tags)
        {
            reference.tags = got.tags;
        }
        EXPECT_TRUE(got == reference);
        EXPECT_GE(got.active.size(), 3u);
    }

    CIndirectStateMemoryManager* manager = nullptr;
    CPrivateResourceManager* resources = nullptr;
    CGen6StateProcessorStream* stream = nullptr;
};

TEST_F(Gen6KeptActivation, TheSameBlocksWithNothingDoneBetweenAreKeptAndRetagged)
{
    ASSERT_EQ(RETVAL_SUCCESS, processor->ActivateIndirectState());
    EXPECT_EQ(0u, processor->GetKeptActivationCount());
    for (uint64_t i = 1; i <= 3; ++i)
    {
        SCOPED_TRACE(i);
        resources->AdvanceIssuedTag(); // a buffer handed over between the binds
        ASSERT_EQ(RETVAL_SUCCESS, processor->ActivateIndirectState()); // the reference pass touched the memory
        resources->AdvanceIssuedTag();
        // More space in a block already taken leaves the blocks as they are.
        Space(GEN6_DYNAMIC_STREAM_SCISSOR);
        ActivateAndCompare(true);
        EXPECT_EQ(i + 1, processor->GetKeptActivationCount()); // the first bind of the loop is kept too
    }
}

// Each change between two binds makes the second one release and mark again.
TEST_F(Gen6KeptActivation, AnyChangeBetweenTheBindsReleasesAndMarksAgain)
{
    CIndirectState* other = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, manager->Allocate(STATE_CACHE_INDIRECT_DYNAMIC, 64, 64, other));
    struct Case
    {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"another stream taken", [&] { Space(GEN6_DYNAMIC_STREAM_DEPTH_STENCIL); }},
        {"a stream left unused", [&] { stream->SetDynamicStreamInUse(GEN6_DYNAMIC_STREAM_DEPTH_STENCIL, false); }},
        {"another block marked active", [&] { manager->SetActive(other); }},
        {"the blocks released elsewhere", [&] { manager->SetIndirectStateInactive(); }},
        {"a block allocated",
         [&] {
             CIndirectState* fresh = nullptr;
             ASSERT_EQ(RETVAL_SUCCESS, manager->Allocate(STATE_CACHE_INDIRECT_DYNAMIC, 64, 64, fresh));
         }},
        {"a block given back", [&] { manager->Deallocate(other); }},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(RETVAL_SUCCESS, processor->ActivateIndirectState());
        const uint64_t kept = processor->GetKeptActivationCount();
        ASSERT_EQ(RETVAL_SUCCESS, processor->ActivateIndirectState());
        ASSERT_EQ(kept + 1, processor->GetKeptActivationCount());
        k.change();
        resources->AdvanceIssuedTag();
        ActivateAndCompare(false);
        EXPECT_EQ(kept + 1, processor->GetKeptActivationCount()) << "the bind after the change was kept";
    }
}

// Another pixel kernel current, found in the cache without touching the memory: its block is marked, not
// the last one's.
TEST_F(Gen6KeptActivation, AnotherKernelFoundInTheCacheIsMarkedInsteadOfTheLast)
{
    CPixelShader* first = BindPixelShader();
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelProgram());
    CPixelShader* second = BindPixelShader();
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelProgram());
    c->Api.PixelShader = first;
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelProgram());
    ASSERT_EQ(RETVAL_SUCCESS, processor->ActivateIndirectState());
    ASSERT_EQ(RETVAL_SUCCESS, processor->ActivateIndirectState());
    const uint64_t kept = processor->GetKeptActivationCount();
    const uint64_t activity = manager->GetActivityCount();
    c->Api.PixelShader = second;
    ASSERT_EQ(RETVAL_SUCCESS, cache->GetPixelShaderKernelProgram());
    ASSERT_EQ(activity, manager->GetActivityCount()) << "the second kernel was not found in the cache";
    resources->AdvanceIssuedTag();
    ActivateAndCompare(false);
    EXPECT_EQ(kept, processor->GetKeptActivationCount());
    c->Api.PixelShader = nullptr;
}

} // namespace
} // namespace stateTest
