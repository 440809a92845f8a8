// The activation of the indirect state at the end of a bind, over the real memory manager: a bind that
// marks the stream blocks and cache entries of the bind before, with nothing done to the memory in
// between, only gives the blocks the release's tag; any other bind releases and marks again. Either
// way the memory ends as a release followed by the cache's and the stream's marks leaves it (the
// reference pass below): the same blocks active in the same order, the same tags, the same lines.
#include "tests/state/support/Gen4StreamFixture.h"

#include <functional>

namespace stateTest
{
namespace
{

// What the activation leaves in the general heap: the active blocks bottom to top, the tag and
// activity of every block seen, and the cache-line map.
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

class Gen4KeptActivation : public Gen4StreamFixture
{
protected:
    void SetUp() override { Start(); }

    void Start()
    {
        Make(7, GHAL3D_DRIVER_MODEL_1, true);
        manager = static_cast<CIndirectStateMemoryManager*>(cache->GetIndirectStateMemory());
        resources = context->GetResourceManager();
        ASSERT_NE(nullptr, manager);
        ASSERT_NE(nullptr, resources);
        // Two vertex shaders, the first one's kernel reading one constant unit, the other's none;
        // both fetched once, so that switching between them finds their kernels in the cache.
        Stages(true, false, false, true, true);
        for (int k = 1; k >= 0; --k)
        {
            vertex[k] = NewVertexShader();
            for (unsigned s = 0; s < 5; ++s)
            {
                FakeKernelLog().config[s].constantLength = s == 0 ? uint32_t(1 - k) : 0;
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

    SActivity Snapshot(const std::vector<CIndirectState*>& seen) const
    {
        SActivity a;
        const CIndirectStateMemoryManager::CStateStack* s = manager->GetActiveStack(INDIRECT_STATE_GENERAL);
        for (uint32_t i = 0; s != nullptr && i < s->GetCount(); ++i)
        {
            a.active.push_back(s->GetElement(i));
        }
        for (CIndirectState* b : seen)
        {
            a.tags.push_back(b->m_Tag);
            a.flags.push_back(b->m_Active);
        }
        const auto& map = manager->GetHeapAllocator(INDIRECT_STATE_GENERAL)->GetCachelineMap();
        for (uint32_t i = 0; i < map.GetCount(); ++i)
        {
            a.lines.push_back(map.GetElement(i));
        }
        return a;
    }

    // The live blocks of the general heap.
    std::vector<CIndirectState*> Live() const
    {
        std::vector<CIndirectState*> out;
        const CIndirectStateMemoryManager::CStateList* live = manager->GetLiveList(INDIRECT_STATE_GENERAL);
        for (auto it = live->Begin(); it != live->End(); ++it)
        {
            out.push_back(*it);
        }
        return out;
    }

    // The activation under test, then the reference pass (a release, the cache's marks, the stream's):
    // both leave the memory the same. The tags only when the activation marked no block newly: one
    // the marks put on a stack keeps its old tag until the next release.
    void ActivateAndCompare(bool tags)
    {
        ASSERT_EQ(RETVAL_SUCCESS, p->ActivateIndirectState());
        const std::vector<CIndirectState*> live = Live();
        const SActivity got = Snapshot(live);
        manager->SetIndirectStateInactive();
        ASSERT_EQ(RETVAL_SUCCESS, cache->SetIndirectStateActive());
        ASSERT_EQ(RETVAL_SUCCESS, stream->SetIndirectStateActive());
        SActivity reference = Snapshot(live);
        if (!tags)
        {
            reference.tags = got.tags;
        }
        EXPECT_TRUE(got == reference);
        EXPECT_FALSE(got.active.empty());
    }

    CIndirectStateMemoryManager* manager = nullptr;
    CPrivateResourceManager* resources = nullptr;
    CShader* vertex[2] = {};
};

TEST_F(Gen4KeptActivation, TheSameBlocksWithNothingDoneBetweenAreKeptAndRetagged)
{
    Use(0);
    ASSERT_TRUE(stream->IsGeneralStreamInUse(GENERAL_STREAM_CONSTANTS));
    ASSERT_EQ(RETVAL_SUCCESS, p->ActivateIndirectState());
    EXPECT_EQ(0u, p->GetKeptActivationCount());
    for (uint64_t i = 1; i <= 3; ++i)
    {
        SCOPED_TRACE(i);
        resources->AdvanceIssuedTag(); // a buffer handed over between the binds
        ASSERT_EQ(RETVAL_SUCCESS, p->ActivateIndirectState()); // the reference pass touched the memory
        resources->AdvanceIssuedTag();
        ActivateAndCompare(true);
        EXPECT_EQ(i + 1, p->GetKeptActivationCount()); // the first bind of the loop is kept too
    }
}

// Each change between two binds makes the second one release and mark again.
TEST_F(Gen4KeptActivation, AnyChangeBetweenTheBindsReleasesAndMarksAgain)
{
    CIndirectState* other = nullptr;
    struct Case
    {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"other kernels current, found in the cache, and the constants stream left unused",
         [&] {
             Use(1);
             ASSERT_FALSE(stream->IsGeneralStreamInUse(GENERAL_STREAM_CONSTANTS));
         }},
        {"another block marked active", [&] { manager->SetActive(other); }},
        {"the blocks released elsewhere", [&] { manager->SetIndirectStateInactive(); }},
        {"a block given back", [&] { manager->Deallocate(other); }},
        {"a block allocated (the map cleared where it overlaps)",
         [&] {
             CIndirectState* fresh = nullptr;
             ASSERT_EQ(RETVAL_SUCCESS, manager->Allocate(STATE_CACHE_INDIRECT_GENERAL, 64, 64, fresh));
         }},
        {"the constants block filled and replaced",
         [&] {
             CIndirectState* block = stream->GetGeneralBlock(GENERAL_STREAM_CONSTANTS);
             while (stream->GetGeneralBlock(GENERAL_STREAM_CONSTANTS) == block)
             {
                 ASSERT_EQ(RETVAL_SUCCESS, stream->GetCommandStreamerUnitState());
             }
         }},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        Start();
        Use(0);
        ASSERT_EQ(RETVAL_SUCCESS, manager->Allocate(STATE_CACHE_INDIRECT_GENERAL, 64, 64, other));
        ASSERT_EQ(RETVAL_SUCCESS, p->ActivateIndirectState());
        ASSERT_EQ(RETVAL_SUCCESS, p->ActivateIndirectState());
        ASSERT_EQ(1u, p->GetKeptActivationCount());
        k.change();
        resources->AdvanceIssuedTag();
        ActivateAndCompare(false);
        EXPECT_EQ(1u, p->GetKeptActivationCount());
        Drop();
        ReleaseShaders();
    }
}

} // namespace
} // namespace stateTest
