// State objects: handles, the binding setters' index checks, dirty bits, bound and changed flags and
// binding bits, the counted slots, read-after-write hazards, the deletion walks over every context, shader
// creation with compilation and cache registration, and full-mip-slice surface states.
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SamplerState.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/shader/StageShaders.h"
#include "kstd/GfxMem.h"
#include "tests/state/support/TestContext.h"
#include "tests/state/support/TestStateProcessor.h"

#include <functional>
#include <gtest/gtest.h>

namespace stateTest
{
namespace
{

// Checks how the processor binds, creates and deletes state objects by reading the fields of its
// contexts. Most tests bind through the public setters, clear the dirty word, act, and compare the
// whole word, so a stray mark fails just as a missing one does. The StateObjects fixture keeps the
// views and buffers it makes in lists and deletes them before the processor; a test that lets the
// processor destroy a view must empty the view list first, or TearDown would delete it again. The
// ShaderCreation fixture adds a context and fakes that log compile and cache events in order, so
// tests can see how far a creation got.
class StateObjects : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Blocks = kSTD::GetLiveBlockCount();
        m_P = new CTestStateProcessor();
        m_P->AddRef();
        ASSERT_EQ(m_P->Initialize(), RETVAL_SUCCESS);
        // Whatever initialization marked is cleared, so that tests can compare the whole word from
        // the start.
        m_P->GetStateContext()->DirtyFlags = 0;
    }
    void TearDown() override
    {
        // Each list entry stands for one reference owned by the test. Views go before the buffers
        // they were made on, and both before the processor.
        for (CBufferState* s : m_States)
        {
            CBufferState::Delete(s);
        }
        for (CBufferResource* b : m_Buffers)
        {
            CBufferResource::Delete(b);
        }
        CPrivateStateProcessor* p = m_P;
        CPrivateStateProcessor::Delete(p);
        EXPECT_EQ(kSTD::GetLiveBlockCount(), m_Blocks);
    }

    // Looks the current context up on each call, so after a switch it answers the new one; a
    // reference kept from an earlier call stays with the old context.
    SStateProcessorContext& R() { return *m_P->GetStateContext(); }

    CBufferResource* Buffer()
    {
        CBufferResource* buffer = nullptr;
        EXPECT_EQ(CBufferResource::Create(nullptr, 0, 1024, 0, buffer), RETVAL_SUCCESS);
        // The list now owns the reference, so callers must not delete the buffer themselves.
        m_Buffers.push_back(buffer);
        return buffer;
    }
    // A buffer view with the test's reference; its changed flag is 1 after construction.
    CBufferState* View(CBufferResource* buffer = nullptr)
    {
        CBufferState* state = nullptr;
        // Without an argument the view gets a fresh buffer, so the binding and usage bits of two
        // views do not mix in one resource.
        EXPECT_EQ(CBufferState::Create(27, 0, 16, buffer != nullptr ? buffer : Buffer(), state),
                  RETVAL_SUCCESS);
        m_States.push_back(state);
        return state;
    }

    CTestStateProcessor* m_P = nullptr;
    std::vector<CBufferResource*> m_Buffers;
    std::vector<CBufferState*> m_States;
    int64_t m_Blocks = 0;
};

// One row of the binding table: how to bind, one slot that is accepted and one that is not, and
// the marks expected on the context and on the resource.
struct SBindingCase
{
    const char* name;
    // Brings setters with different parameters to one shape; SetQueryBuffer, for one, takes the
    // slot before the handle.
    std::function<bool(CPublicStateProcessor&, HANDLE_TYPE, unsigned)> set;
    unsigned goodSlot;
    // The first slot past the end, such as 32 for 32 surface slots, so a check that is off by one
    // is caught.
    unsigned badSlot; // kNoSlot: the setter takes no slot
    // The whole expected dirty word, not a mask to test against.
    uint64_t bits;
    // The same bit is seeded as changed on the resource, and must end up set as bound and cleared
    // as changed.
    uint32_t binding;
    uint32_t usage; // 0: the setter leaves the usage alone
};

// Per-stage bits are a base plus the stage's index, with geometry at 3 and pixel at 4. Vertex
// surfaces mark bit 13, so pixel surfaces mark 13 + 4 = 17, and their binding bit is 0x1 << 4 =
// 0x10. Constant buffers start at bit 23 and 0x40, which gives 26 and 0x200 for geometry. Stream
// output counts by slot instead: 47 + 2 = 49.
const SBindingCase kBindingCases[] = {
    {"surface, vertex stage",
     [](CPublicStateProcessor& p, HANDLE_TYPE h, unsigned s)
     { return p.SetSurfaceState(h, SHADER_TYPE_VERTEX, s); },
     31, 32, DirtyBit(13), 0x1, 1},
    {"surface, pixel stage",
     [](CPublicStateProcessor& p, HANDLE_TYPE h, unsigned s)
     { return p.SetSurfaceState(h, SHADER_TYPE_PIXEL, s); },
     3, 32, DirtyBit(17), 0x10, 1},
    {"constant buffer, geometry stage",
     [](CPublicStateProcessor& p, HANDLE_TYPE h, unsigned s)
     { return p.SetConstantBufferState(h, SHADER_TYPE_GEOMETRY, s); },
     15, 16, DirtyBit(26), 0x200, 1},
    {"constant buffer, pixel stage",
     [](CPublicStateProcessor& p, HANDLE_TYPE h, unsigned s)
     { return p.SetConstantBufferState(h, SHADER_TYPE_PIXEL, s); },
     0, 16, DirtyBit(27), 0x400, 1},
    {"pixel unordered access",
     [](CPublicStateProcessor& p, HANDLE_TYPE h, unsigned s)
     { return p.SetPixelShaderUnorderedAccessSurfaceState(h, s); },
     7, 8, DirtyBit(20), 0x80000, 3},
    {"compute unordered access",
     [](CPublicStateProcessor& p, HANDLE_TYPE h, unsigned s)
     { return p.SetComputeShaderUnorderedAccessSurfaceState(h, s); },
     7, 8, DirtyBit(21), 0x40000, 3},
    {"colour buffer",
     [](CPublicStateProcessor& p, HANDLE_TYPE h, unsigned s) { return p.SetColorBufferState(h, s); }, 7, 8,
     DirtyBit(19), 0x1000, 2},
    {"depth buffer",
     [](CPublicStateProcessor& p, HANDLE_TYPE h, unsigned) { return p.SetDepthBufferState(h); }, 0, kNoSlot,
     DirtyBit(22), 0x2000, 2},
    {"vertex buffer state",
     [](CPublicStateProcessor& p, HANDLE_TYPE h, unsigned s) { return p.SetVertexBufferState(h, s); }, 32, 33,
     DirtyBit(29), 0x4000, 1},
    {"index buffer state",
     [](CPublicStateProcessor& p, HANDLE_TYPE h, unsigned) { return p.SetIndexBufferState(h); }, 0, kNoSlot,
     DirtyBit(30), 0x8000, 1},
    {"query buffer",
     [](CPublicStateProcessor& p, HANDLE_TYPE h, unsigned s) { return p.SetQueryBuffer(s, h); }, 19, 20,
     DirtyBit(31), 0x10000, 0},
    {"stream output slot 2",
     [](CPublicStateProcessor& p, HANDLE_TYPE h, unsigned s) { return p.SetStreamOutputBufferState(h, s); },
     2, 4, DirtyBit(49), 0x20000, 2},
};

TEST_F(StateObjects, BindingSettersAsATable)
{
    for (const SBindingCase& c : kBindingCases)
    {
        SCOPED_TRACE(c.name);
        // A new view for each row, because the changed flag is 1 only until the first successful
        // binding clears it.
        CBufferState* state = View();
        CResource* resource = state->m_pResource;
        resource->m_ChangedBindings = c.binding;
        // Starts from 0, so the query-buffer row can show that its setter leaves the usage alone.
        resource->m_UsageState = 0;
        R().DirtyFlags = 0;
        // The bad slot is tried before the good one, while nothing is marked yet, so any trace of
        // the refused call shows.
        if (c.badSlot != kNoSlot)
        {
            EXPECT_FALSE(c.set(*m_P, state, c.badSlot));
            EXPECT_EQ(R().DirtyFlags, 0u);
            EXPECT_EQ(state->m_Bound, 0u);
        }
        EXPECT_TRUE(c.set(*m_P, state, c.goodSlot));
        EXPECT_EQ(R().DirtyFlags, c.bits);
        EXPECT_EQ(state->m_Bound, 1u);
        EXPECT_EQ(state->m_Changed, 0u);
        // Masked with the row's bit, so other binding bits on the resource do not matter here.
        EXPECT_EQ(resource->m_BoundBindings & c.binding, c.binding);
        EXPECT_EQ(resource->m_ChangedBindings & c.binding, 0u);
        EXPECT_EQ(resource->m_UsageState, c.usage);
        c.set(*m_P, nullptr, c.goodSlot); // unbind, so that the counted slot lets go
    }
}

TEST_F(StateObjects, ShaderResourcesMarkTheSameHandleEveryTimeBuffersOnlyWhenChanged)
{
    CBufferState* state = View();
    ASSERT_TRUE(m_P->SetSurfaceState(state, SHADER_TYPE_PIXEL, 1));
    R().DirtyFlags = 0;
    // The handle and the slot are unchanged, yet the bit is set again: surface slots are marked on
    // every successful binding.
    ASSERT_TRUE(m_P->SetSurfaceState(state, SHADER_TYPE_PIXEL, 1));
    EXPECT_EQ(R().DirtyFlags, DirtyBit(17));

    ASSERT_TRUE(m_P->SetVertexBufferState(state, 4));
    R().DirtyFlags = 0;
    // Vertex-buffer states are tracked twice, by one dirty bit for the group and by a mask with a
    // bit per slot, so both are cleared.
    R().VertexBufferDirtyMask = 0;
    ASSERT_TRUE(m_P->SetVertexBufferState(state, 4));
    EXPECT_EQ(R().DirtyFlags, 0u);
    // With the handle unchanged, only this bit on the resource can cause the marking that follows.
    state->m_pResource->m_ChangedBindings |= BINDING_VERTEX_BUFFER;
    ASSERT_TRUE(m_P->SetVertexBufferState(state, 4));
    EXPECT_EQ(R().DirtyFlags, DirtyBit(29));
    EXPECT_EQ(R().VertexBufferDirtyMask, 1ull << 4);
}

TEST_F(StateObjects, SamplerBindingMarksAChangedSamplerAgain)
{
    CSamplerState* sampler = nullptr;
    ASSERT_EQ(CSamplerState::Create(0, sampler), RETVAL_SUCCESS);
    HANDLE_TYPE h = m_P->CreateSamplerState(sampler);
    ASSERT_EQ(h, sampler);
    EXPECT_FALSE(m_P->SetSamplerState(h, SHADER_TYPE_PIXEL, 16));
    // The stages run from 0 to 5, so 6 is the first invalid one.
    EXPECT_FALSE(m_P->SetSamplerState(h, static_cast<SHADER_TYPE>(6), 0));
    EXPECT_EQ(R().DirtyFlags, 0u);
    EXPECT_TRUE(m_P->SetSamplerState(h, SHADER_TYPE_PIXEL, 15));
    EXPECT_EQ(R().DirtyFlags, DirtyBit(11)); // pixel is the fifth stage of the group
    EXPECT_EQ(sampler->m_Bound, 1u);
    EXPECT_EQ(sampler->m_Dirty, 0u);
    R().DirtyFlags = 0;
    EXPECT_TRUE(m_P->SetSamplerState(h, SHADER_TYPE_PIXEL, 15));
    EXPECT_EQ(R().DirtyFlags, 0u);
    // For samplers the object itself carries the changed mark, which the first binding cleared;
    // setting it makes the same handle count as new.
    sampler->m_Dirty = 1;
    EXPECT_TRUE(m_P->SetSamplerState(h, SHADER_TYPE_PIXEL, 15));
    EXPECT_EQ(R().DirtyFlags, DirtyBit(11));
    EXPECT_EQ(R().SamplerStates[SHADER_TYPE_PIXEL][15], h);
    // Gives back the reference of the handle only; the test's own one keeps the sampler alive
    // until it is deleted below.
    m_P->DeleteSamplerState(h);
    CSamplerState::Delete(sampler);
}

TEST_F(StateObjects, CountedSlotsTakeTheNewReferenceFirst)
{
    CBufferState* state = View();
    ASSERT_EQ(state->GetRefCount(), 1u);
    ASSERT_TRUE(m_P->SetColorBufferState(state, 2));
    EXPECT_EQ(state->GetRefCount(), 2u);
    // The test gives its reference up: rebinding the only holder's object must not destroy it.
    m_States.clear();
    state->Release();
    // The count goes from 1 to 2 and back to 1. Releasing the old reference first would pass
    // through 0 and destroy the object about to be stored.
    ASSERT_TRUE(m_P->SetColorBufferState(state, 2));
    EXPECT_EQ(state->GetRefCount(), 1u);
    EXPECT_EQ(R().ColorBufferStates[2], state);

    CBufferResource* buffer = Buffer();
    ASSERT_TRUE(m_P->SetVertexBuffer(32, buffer));
    // Binding the same buffer again must not add a reference: the count stays at 2, the test's and
    // the slot's.
    ASSERT_TRUE(m_P->SetVertexBuffer(32, buffer));
    EXPECT_EQ(buffer->GetRefCount(), 2u);
    EXPECT_FALSE(m_P->SetVertexBuffer(33, buffer));
    ASSERT_TRUE(m_P->SetIndexBuffer(buffer));
    // Three holders now: the test, vertex slot 32 and the index slot.
    EXPECT_EQ(buffer->GetRefCount(), 3u);
    ASSERT_TRUE(m_P->SetIndexBuffer(nullptr));
    ASSERT_TRUE(m_P->SetVertexBuffer(32, nullptr));
    EXPECT_EQ(buffer->GetRefCount(), 1u);
    ASSERT_TRUE(m_P->SetColorBufferState(nullptr, 2)); // the last reference goes with the slot
}

TEST_F(StateObjects, BoundColorBuffersFollowOccupiedSlots)
{
    CBufferState* a = View();
    CBufferState* b = View();
    ASSERT_TRUE(m_P->SetColorBufferState(a, 5));
    ASSERT_TRUE(m_P->SetColorBufferState(b, 1));
    EXPECT_EQ(R().BoundColorBufferCount, 2u);
    // The list is packed and in slot order, not in binding order: slots 5 and then 1 were bound,
    // and it reads 1, 5.
    EXPECT_EQ(R().BoundColorBuffers[0], 1u);
    EXPECT_EQ(R().BoundColorBuffers[1], 5u);
    ASSERT_TRUE(m_P->SetColorBufferState(nullptr, 1));
    EXPECT_EQ(R().BoundColorBufferCount, 1u);
    // With slot 1 empty, slot 5 moves up to the first place.
    EXPECT_EQ(R().BoundColorBuffers[0], 5u);
    ASSERT_TRUE(m_P->SetColorBufferState(nullptr, 5));
}

TEST_F(StateObjects, VertexBufferZeroOfAStreamOutputTargetNamesItsCompanion)
{
    CBufferResource* buffer = Buffer();
    CBufferResource* companion = Buffer();
    // The test processor hands this buffer out when it is asked for a companion.
    m_P->companion = companion;
    // One of the two flags alone is not enough; the companion is named only when both are present,
    // as in the second binding.
    buffer->m_CreationFlags = 0x4000;
    ASSERT_TRUE(m_P->SetVertexBuffer(0, buffer));
    EXPECT_EQ(R().VertexBuffer0CompanionResource, nullptr);
    buffer->m_CreationFlags = 0x4000 | 0x20000;
    // The handle is the same as before, so the companion has to be worked out again even when the
    // buffer does not change.
    ASSERT_TRUE(m_P->SetVertexBuffer(0, buffer));
    EXPECT_EQ(R().VertexBuffer0CompanionResource, companion);
    // Slot 0 holds a counted reference, which is given back here, before TearDown deletes the
    // buffer.
    ASSERT_TRUE(m_P->SetVertexBuffer(0, nullptr));
}

TEST_F(StateObjects, ReadAfterWriteHazardOnlyForReaders)
{
    CBufferState* state = View();
    CResource* resource = state->m_pResource;
    resource->m_UsageState = USAGE_UNORDERED_WRITTEN;
    // A depth buffer is written, not read, so earlier unordered writes raise no hazard; the usage
    // just moves on to written.
    ASSERT_TRUE(m_P->SetDepthBufferState(state));
    EXPECT_EQ(m_P->hazardCalls, 0);
    EXPECT_EQ(resource->m_UsageState, USAGE_WRITTEN);
    // The first read after a write raises the hazard once and turns the usage into read, which is
    // why the same binding below stays quiet.
    ASSERT_TRUE(m_P->SetSurfaceState(state, SHADER_TYPE_PIXEL, 0));
    EXPECT_EQ(m_P->hazardCalls, 1);
    EXPECT_EQ(resource->m_UsageState, USAGE_READ);
    ASSERT_TRUE(m_P->SetSurfaceState(state, SHADER_TYPE_PIXEL, 0));
    EXPECT_EQ(m_P->hazardCalls, 1);
    m_P->DetermineReadAfterWriteHazard(nullptr);
    EXPECT_EQ(m_P->hazardCalls, 1);
}

TEST_F(StateObjects, StreamOutputTargetKeepsAPendingPredecessor)
{
    CBufferState* first = View();
    CBufferState* second = View();
    // An empty slot is replaced without an old target to look at.
    ASSERT_TRUE(m_P->SetStreamOutputBufferState(first, 1));
    // Pending data on the old target decides whether the slot remembers it when it is replaced.
    static_cast<CBufferResource*>(static_cast<CResource*>(first->m_pResource))->m_DataPending = 1;
    ASSERT_TRUE(m_P->SetStreamOutputBufferState(second, 1));
    EXPECT_EQ(R().PreviousStreamOutputBufferStates[1], first);
    EXPECT_EQ(R().StreamOutputBufferStates[1], second);
    ASSERT_TRUE(m_P->SetStreamOutputBufferState(first, 1));
    // The target replaced here is the second one, which has no pending data, so the remembered
    // entry is emptied rather than left at the first.
    EXPECT_EQ(R().PreviousStreamOutputBufferStates[1], nullptr);
    // Unbinding replaces a target too: the first one still has pending data and is remembered
    // again.
    ASSERT_TRUE(m_P->SetStreamOutputBufferState(nullptr, 1));
    EXPECT_EQ(R().PreviousStreamOutputBufferStates[1], first);
    EXPECT_EQ(R().StreamOutputCompanionResources[1], nullptr);
}

TEST_F(StateObjects, DeletingASurfaceClearsItFromEveryContext)
{
    CBufferState* state = View();
    // Creating the handle takes a second reference; the handle itself is the object's address.
    HANDLE_TYPE h = m_P->CreateSurfaceState(state);
    ASSERT_EQ(h, state);
    HANDLE_TYPE own[2] = {m_P->CreateSWStateContext(), m_P->CreateSWStateContext()};
    HANDLE_TYPE contexts[3] = {m_P->GetDefaultSWStateHandle(), own[0], own[1]};
    for (HANDLE_TYPE c : contexts)
    {
        // The setters reach only the current context, so each context must be made current in turn
        // to hold the surface.
        ASSERT_TRUE(m_P->SetSWStateContext(c));
        ASSERT_TRUE(m_P->SetSurfaceState(h, SHADER_TYPE_VERTEX, 2));
        // Surface and depth slots store the address without counting it, so six bindings add no
        // reference.
        ASSERT_TRUE(m_P->SetDepthBufferState(h));
        static_cast<STestStateContext*>(c)->Api.DirtyFlags = 0;
    }
    // Another party still holds it: only the caller's reference goes.
    m_P->DeleteSurfaceState(h);
    EXPECT_EQ(static_cast<STestStateContext*>(own[0])->Api.DepthBufferState, h);
    // Of the two references, the handle's is gone and the test's is left, so nothing may be
    // cleared yet.
    EXPECT_EQ(state->GetRefCount(), 1u);
    // The last reference: every context is cleared and marked.
    m_States.clear();
    // This call uses up the test's own reference, which is why the view was taken off the list
    // first.
    m_P->DeleteSurfaceState(h);
    for (HANDLE_TYPE c : contexts)
    {
        const SStateProcessorContext& r = static_cast<STestStateContext*>(c)->Api;
        EXPECT_EQ(r.SurfaceStates[SHADER_TYPE_VERTEX][2], nullptr);
        EXPECT_EQ(r.DepthBufferState, nullptr);
        // Vertex surfaces and the depth buffer, and nothing more, are marked in all three
        // contexts, whichever is current.
        EXPECT_EQ(r.DirtyFlags, DirtyBit(13) | DirtyBit(22));
    }
    m_P->DeleteSurfaceState(nullptr);
}

TEST_F(StateObjects, DeletingASurfaceClearsEveryEntryThatCanHoldIt)
{
    CBufferState* state = View();
    CBufferResource* companion = Buffer();
    // Must be set before the stream-output binding, which records the companion along with the
    // target.
    m_P->companion = companion;
    SStateProcessorContext& r = R();
    ASSERT_TRUE(m_P->SetSurfaceState(state, SHADER_TYPE_PIXEL, 4));
    ASSERT_TRUE(m_P->SetConstantBufferState(state, SHADER_TYPE_VERTEX, 2));
    ASSERT_TRUE(m_P->SetColorBufferState(state, 6));
    ASSERT_TRUE(m_P->SetDepthBufferState(state));
    ASSERT_TRUE(m_P->SetVertexBufferState(state, 7));
    ASSERT_TRUE(m_P->SetIndexBufferState(state));
    ASSERT_TRUE(m_P->SetStreamOutputBufferState(state, 3));
    ASSERT_TRUE(m_P->SetPixelShaderUnorderedAccessSurfaceState(state, 1));
    ASSERT_TRUE(m_P->SetComputeShaderUnorderedAccessSurfaceState(state, 2));
    // Planted by hand, since a setter puts a target here only when it replaces one with pending
    // data.
    r.PreviousStreamOutputBufferStates[0] = state;
    ASSERT_EQ(r.StreamOutputCompanionResources[3], companion);
    // The colour slot's reference is the last one once the test gives its own up.
    m_States.clear();
    state->Release();
    ASSERT_EQ(state->GetRefCount(), 1u);
    r.DirtyFlags = 0;
    r.VertexBufferDirtyMask = 0;
    // Only the reference taken for the colour slot is left, so the deletion has to clear that slot
    // and release the object exactly once.
    m_P->DeleteSurfaceState(state);

    EXPECT_EQ(r.SurfaceStates[SHADER_TYPE_PIXEL][4], nullptr);
    EXPECT_EQ(r.ConstantBufferStates[SHADER_TYPE_VERTEX][2], nullptr);
    EXPECT_EQ(r.ColorBufferStates[6], nullptr);
    EXPECT_EQ(r.DepthBufferState, nullptr);
    EXPECT_EQ(r.VertexBufferStates[7], nullptr);
    EXPECT_EQ(r.IndexBufferState, nullptr);
    EXPECT_EQ(r.StreamOutputBufferStates[3], nullptr);
    EXPECT_EQ(r.StreamOutputCompanionResources[3], nullptr);
    EXPECT_EQ(r.PreviousStreamOutputBufferStates[0], nullptr);
    EXPECT_EQ(r.PixelShaderUnorderedAccessStates[1], nullptr);
    EXPECT_EQ(r.ComputeShaderUnorderedAccessStates[2], nullptr);
    // Nothing else was bound in this stage, so there is no highest slot any more.
    EXPECT_EQ(r.HighestSurfaceSlot[SHADER_TYPE_PIXEL], kNoSlot);
    EXPECT_EQ(r.HighestConstantBufferSlot[SHADER_TYPE_VERTEX], kNoSlot);
    // Pixel surfaces 17, vertex constants 23, colour 19, UAVs 20 and 21, depth 22, vertex-buffer states
    // 29, index-buffer state 30, stream-output slot 3 50.
    const uint64_t bits = DirtyBit(17) | DirtyBit(19) | DirtyBit(20) | DirtyBit(21) | DirtyBit(22) |
                          DirtyBit(23) | DirtyBit(29) | DirtyBit(30) | DirtyBit(50);
    // Slot 3 of stream output gives 47 + 3 = 50. The remembered target in slot 0 is cleared
    // without a mark, so bit 47 must be absent.
    EXPECT_EQ(r.DirtyFlags, bits);
    EXPECT_EQ(r.VertexBufferDirtyMask, 1ull << 7);
}

// One deletion per kind of object: bound in two contexts and planted in the hardware template, given back
// with its last reference.
struct SDeletionCase
{
    const char* name;
    std::function<HANDLE_TYPE()> make; // an object holding one reference, the handle's
    std::function<void(CPublicStateProcessor&, HANDLE_TYPE)> bind;
    // Answers a reference to the slot, so the test can read it and also plant a value in it.
    std::function<HANDLE_TYPE&(SStateProcessorContext&)> entry;
    std::function<void(CPublicStateProcessor&, HANDLE_TYPE)> remove;
    // The whole dirty word expected in each context; 0 means that clearing the entry marks
    // nothing, as for texture blend.
    uint64_t bit;
};

TEST_F(StateObjects, DeletionWalksEveryContextButTheHardwareTemplate)
{
    const SDeletionCase cases[] = {
        {"sampler, geometry slot 3",
         []
         {
             CSamplerState* s = nullptr;
             EXPECT_EQ(CSamplerState::Create(0, s), RETVAL_SUCCESS);
             return static_cast<HANDLE_TYPE>(s);
         },
         [](CPublicStateProcessor& p, HANDLE_TYPE h) { p.SetSamplerState(h, SHADER_TYPE_GEOMETRY, 3); },
         [](SStateProcessorContext& r) -> HANDLE_TYPE& { return r.SamplerStates[SHADER_TYPE_GEOMETRY][3]; },
         [](CPublicStateProcessor& p, HANDLE_TYPE h) { p.DeleteSamplerState(h); }, DirtyBit(10)},
        {"query buffer 19",
         [this]
         {
             // The view stays off the fixture's list because the deletion destroys it; only its
             // buffer is left to TearDown.
             CBufferState* s = nullptr;
             EXPECT_EQ(CBufferState::Create(27, 0, 16, Buffer(), s), RETVAL_SUCCESS);
             return static_cast<HANDLE_TYPE>(s);
         },
         [](CPublicStateProcessor& p, HANDLE_TYPE h) { p.SetQueryBuffer(19, h); },
         [](SStateProcessorContext& r) -> HANDLE_TYPE& { return r.QueryBuffers[19]; },
         [](CPublicStateProcessor& p, HANDLE_TYPE h) { p.DeleteQueryBuffer(h); }, DirtyBit(31)},
        {"texture blend",
         []
         {
             CTextureBlendState* s = nullptr;
             EXPECT_EQ(CTextureBlendState::Create(s), RETVAL_SUCCESS);
             return static_cast<HANDLE_TYPE>(s);
         },
         [](CPublicStateProcessor& p, HANDLE_TYPE h) { p.SetTextureBlendState(h); },
         [](SStateProcessorContext& r) -> HANDLE_TYPE& { return r.TextureBlendState; },
         [](CPublicStateProcessor& p, HANDLE_TYPE h) { p.DeleteTextureBlendState(h); }, 0},
        {"vertex shader",
         []
         {
             CVertexShader* s = nullptr;
             EXPECT_EQ(CVertexShader::Create(SHADER_VERSION_1, s), RETVAL_SUCCESS);
             return static_cast<HANDLE_TYPE>(s);
         },
         [](CPublicStateProcessor& p, HANDLE_TYPE h) { p.SetVertexShader(h); },
         [](SStateProcessorContext& r) -> HANDLE_TYPE& { return r.VertexShader; },
         [](CPublicStateProcessor& p, HANDLE_TYPE h) { p.DeleteVertexShader(h); }, DirtyBit(1)},
        {"pixel shader",
         []
         {
             CPixelShader* s = nullptr;
             EXPECT_EQ(CPixelShader::Create(SHADER_VERSION_1, s), RETVAL_SUCCESS);
             return static_cast<HANDLE_TYPE>(s);
         },
         [](CPublicStateProcessor& p, HANDLE_TYPE h) { p.SetPixelShader(h); },
         [](SStateProcessorContext& r) -> HANDLE_TYPE& { return r.PixelShader; },
         [](CPublicStateProcessor& p, HANDLE_TYPE h) { p.DeletePixelShader(h); }, DirtyBit(5)},
        {"geometry shader with code",
         []
         {
             CGeometryShader* s = nullptr;
             EXPECT_EQ(CGeometryShader::Create(SHADER_VERSION_1, s), RETVAL_SUCCESS);
             // Without instructions the setter would leave the GeometryShader entry null, and the
             // check after binding would fail.
             s->GetPrivateBlock()->InstructionCount = 2;
             return static_cast<HANDLE_TYPE>(s);
         },
         [](CPublicStateProcessor& p, HANDLE_TYPE h) { p.SetGeometryShader(h); },
         [](SStateProcessorContext& r) -> HANDLE_TYPE& { return r.GeometryShader; },
         [](CPublicStateProcessor& p, HANDLE_TYPE h) { p.DeleteGeometryShader(h); }, DirtyBit(4)},
    };
    HANDLE_TYPE own = m_P->CreateSWStateContext();
    ASSERT_NE(own, nullptr);
    const HANDLE_TYPE contexts[2] = {m_P->GetDefaultSWStateHandle(), own};
    SStateProcessorContext& hardware = m_P->GetHardwareTemplate()->Api;
    for (const SDeletionCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const HANDLE_TYPE h = c.make();
        ASSERT_NE(h, nullptr);
        for (HANDLE_TYPE context : contexts)
        {
            ASSERT_TRUE(m_P->SetSWStateContext(context));
            c.bind(*m_P, h);
            ASSERT_EQ(c.entry(R()), h);
            R().DirtyFlags = 0;
        }
        // Written directly, as the setters work on the current context and cannot be pointed at
        // the template.
        c.entry(hardware) = h;
        hardware.DirtyFlags = 0;
        // The slots in these rows are not counted, so this one reference is the last, and a single
        // call must clear both contexts.
        c.remove(*m_P, h);
        for (HANDLE_TYPE context : contexts)
        {
            SStateProcessorContext& r = static_cast<STestStateContext*>(context)->Api;
            EXPECT_EQ(c.entry(r), nullptr);
            EXPECT_EQ(r.DirtyFlags, c.bit);
        }
        // The template keeps its value (a bare address now) and is not marked.
        EXPECT_EQ(c.entry(hardware), h);
        EXPECT_EQ(hardware.DirtyFlags, 0u);
        // The planted address belongs to a destroyed object by now, so it is taken out before the
        // next row.
        c.entry(hardware) = nullptr;
    }
    ASSERT_TRUE(m_P->SetSWStateContext(m_P->GetDefaultSWStateHandle()));
}

TEST_F(StateObjects, DeletingTheHighestConstantBufferLowersTheHighest)
{
    CBufferState* low = View();
    CBufferState* mid = View();
    CBufferState* high = View();
    ASSERT_TRUE(m_P->SetConstantBufferState(low, SHADER_TYPE_PIXEL, 1));
    ASSERT_TRUE(m_P->SetConstantBufferState(mid, SHADER_TYPE_PIXEL, 4));
    ASSERT_TRUE(m_P->SetConstantBufferState(high, SHADER_TYPE_PIXEL, 9));
    EXPECT_EQ(R().HighestConstantBufferSlot[SHADER_TYPE_PIXEL], 9u);
    // The three deletions below each use up the test's own reference, so TearDown must no longer
    // know the views.
    m_States = {};
    m_P->DeleteSurfaceState(mid); // below the highest: the highest stays
    EXPECT_EQ(R().HighestConstantBufferSlot[SHADER_TYPE_PIXEL], 9u);
    m_P->DeleteSurfaceState(high);
    // The search goes down from 9 and passes slot 4, emptied just before, so it stops at 1.
    EXPECT_EQ(R().HighestConstantBufferSlot[SHADER_TYPE_PIXEL], 1u);
    m_P->DeleteSurfaceState(low);
    EXPECT_EQ(R().HighestConstantBufferSlot[SHADER_TYPE_PIXEL], kNoSlot);
}

TEST_F(StateObjects, DeletingByNamedSlotTouchesOnlyTheCurrentContext)
{
    CBufferState* state = View();
    HANDLE_TYPE other = m_P->CreateSWStateContext();
    ASSERT_TRUE(m_P->SetSWStateContext(other));
    // Bound in the other context first, to have an entry that the named deletion must leave alone.
    ASSERT_TRUE(m_P->SetSurfaceState(state, SHADER_TYPE_PIXEL, 3));
    ASSERT_TRUE(m_P->SetSWStateContext(m_P->GetDefaultSWStateHandle()));
    ASSERT_TRUE(m_P->SetSurfaceState(state, SHADER_TYPE_PIXEL, 3));
    R().DirtyFlags = 0;
    // The deletion below takes the only reference, so the list must not keep the view.
    m_States.clear();
    m_P->DeleteSurfaceState(SLOT_TYPE_SURFACE, SHADER_TYPE_PIXEL, 3, state);
    EXPECT_EQ(R().SurfaceStates[SHADER_TYPE_PIXEL][3], nullptr);
    EXPECT_EQ(R().DirtyFlags, DirtyBit(17));
    // The other context still names the freed object's address, as the interface allows for this form.
    EXPECT_EQ(static_cast<STestStateContext*>(other)->Api.SurfaceStates[SHADER_TYPE_PIXEL][3], state);
    // The view no longer exists, so the leftover address is removed before anything can follow it.
    static_cast<STestStateContext*>(other)->Api.SurfaceStates[SHADER_TYPE_PIXEL][3] = nullptr;
}

TEST_F(StateObjects, DeletingByNamedSlotClearsOnlyThatEntry)
{
    const struct
    {
        const char* name;
        SLOT_TYPE slotType;
        // Chooses the entry for surfaces and constant buffers; the colour-buffer row names its
        // entry by slot alone.
        SHADER_TYPE stage;
        unsigned slot;
        std::function<HANDLE_TYPE&(SStateProcessorContext&)> entry;
        uint64_t bit;
    } cases[] = {
        {"colour buffer 7", SLOT_TYPE_COLOR_BUFFER, SHADER_TYPE_VERTEX, 7,
         [](SStateProcessorContext& r) -> HANDLE_TYPE& { return r.ColorBufferStates[7]; }, DirtyBit(19)},
        {"geometry surface 31", SLOT_TYPE_SURFACE, SHADER_TYPE_GEOMETRY, 31,
         [](SStateProcessorContext& r) -> HANDLE_TYPE& { return r.SurfaceStates[SHADER_TYPE_GEOMETRY][31]; },
         DirtyBit(16)},
        {"pixel constant buffer 15", SLOT_TYPE_CONSTANT_BUFFER, SHADER_TYPE_PIXEL, 15,
         [](SStateProcessorContext& r) -> HANDLE_TYPE&
         { return r.ConstantBufferStates[SHADER_TYPE_PIXEL][15]; },
         DirtyBit(27)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CBufferState* state = View();
        m_States.clear();
        switch (c.slotType)
        {
        // Colour slots are counted, unlike the other two kinds, so only this case has a second
        // reference to give up.
        case SLOT_TYPE_COLOR_BUFFER:
            ASSERT_TRUE(m_P->SetColorBufferState(state, c.slot));
            state->Release(); // the slot's counted reference is left
            break;
        case SLOT_TYPE_SURFACE:
            ASSERT_TRUE(m_P->SetSurfaceState(state, c.stage, c.slot));
            break;
        default:
            ASSERT_TRUE(m_P->SetConstantBufferState(state, c.stage, c.slot));
            break;
        }
        // Also named elsewhere in the current context: that entry is not the one named, so it stays.
        R().DepthBufferState = state;
        R().DirtyFlags = 0;
        // In every row exactly one reference must be left, or the deletion would not be the last
        // one.
        ASSERT_EQ(state->GetRefCount(), 1u);
        m_P->DeleteSurfaceState(c.slotType, c.stage, c.slot, state);
        EXPECT_EQ(c.entry(R()), nullptr);
        EXPECT_EQ(R().DirtyFlags, c.bit);
        // Only addresses are compared; the object is already gone and must not be read.
        EXPECT_EQ(R().DepthBufferState, static_cast<HANDLE_TYPE>(state));
        R().DepthBufferState = nullptr;
    }
}

TEST_F(StateObjects, DeletingWithAMaskClearsOnlyTheNamedEntries)
{
    CBufferState* buffers = View();
    CBufferState* surfaces = View();
    m_States.clear(); // both are given back below with their last reference
    ASSERT_TRUE(m_P->SetSurfaceState(buffers, SHADER_TYPE_VERTEX, 0));
    ASSERT_TRUE(m_P->SetVertexBufferState(buffers, 6));
    ASSERT_TRUE(m_P->SetSurfaceState(surfaces, SHADER_TYPE_VERTEX, 1));
    ASSERT_TRUE(m_P->SetSurfaceState(surfaces, SHADER_TYPE_GEOMETRY, 1));
    R().DirtyFlags = 0;
    R().VertexBufferDirtyMask = 0;
    // The same view also sits in vertex surface slot 0. That entry is outside the mask, so it
    // stays and bit 13 is not set.
    m_P->DeleteSurfaceStateWithMask(buffers, 2); // vertex-buffer states only
    EXPECT_EQ(R().VertexBufferStates[6], nullptr);
    EXPECT_EQ(R().SurfaceStates[SHADER_TYPE_VERTEX][0], static_cast<HANDLE_TYPE>(buffers));
    EXPECT_EQ(R().DirtyFlags, DirtyBit(29));
    EXPECT_EQ(R().VertexBufferDirtyMask, 1ull << 6);
    // The entry left by the mask now names a destroyed view, so the test empties it itself.
    R().SurfaceStates[SHADER_TYPE_VERTEX][0] = nullptr;
    R().DirtyFlags = 0;
    m_P->DeleteSurfaceStateWithMask(surfaces, 1); // vertex and pixel surfaces
    EXPECT_EQ(R().SurfaceStates[SHADER_TYPE_VERTEX][1], nullptr);
    EXPECT_EQ(R().SurfaceStates[SHADER_TYPE_GEOMETRY][1], static_cast<HANDLE_TYPE>(surfaces));
    // The mask covers pixel surfaces as well, but no pixel slot held the view, so only the vertex
    // bit is set.
    EXPECT_EQ(R().DirtyFlags, DirtyBit(13));
    R().SurfaceStates[SHADER_TYPE_GEOMETRY][1] = nullptr;
}

TEST_F(StateObjects, StreamOutputSurfaceNeedsItsCompanion)
{
    CBufferState* state = View();
    // Set by hand, because the view was created as an ordinary buffer view and would need no
    // companion.
    state->m_SurfaceType = SURFACE_TYPE_STREAM_OUTPUT;
    m_P->companionCreateResult = RETVAL_OUT_OF_MEMORY;
    EXPECT_EQ(m_P->CreateSurfaceState(state), nullptr);
    // The failed creation must leave only the test's reference, with none kept for a handle that
    // was never given out.
    EXPECT_EQ(state->GetRefCount(), 1u);
    m_P->companionCreateResult = RETVAL_SUCCESS;
    HANDLE_TYPE h = m_P->CreateSurfaceState(state);
    EXPECT_EQ(h, state);
    m_P->DeleteSurfaceState(h);
    // The companion is deleted with the handle, although the view itself lives on through the
    // test's reference.
    EXPECT_EQ(m_P->companionDeletes, 1);
    EXPECT_EQ(m_P->CreateSurfaceState(nullptr), nullptr);
}

TEST_F(StateObjects, FullMipSliceSurfaceState)
{
    CSurface2DResource* resource = nullptr;
    ASSERT_EQ(CSurface2DResource::Create(nullptr, 0, 65536, 0, 0, 64, 32, 4, 6, 1, 0, 0, resource),
              RETVAL_SUCCESS);
    HANDLE_TYPE out = nullptr;
    EXPECT_EQ(m_P->CreateFullMipSliceSurfaceState(resource, 2, 27, out), RETVAL_SUCCESS);
    ASSERT_NE(out, nullptr);
    CSurface2DState* view = static_cast<CSurface2DState*>(out);
    EXPECT_EQ(view->GetRefCount(), 1u); // the handle's only
    EXPECT_EQ(view->m_Format, 27u);
    // The size of the whole surface is kept, not that of the chosen level: halved twice for mip 2,
    // 64 by 32 would read 16 by 8.
    EXPECT_EQ(view->m_Width, 64u);
    EXPECT_EQ(view->m_Height, 32u);
    EXPECT_EQ(view->m_FirstMip, 2u);
    EXPECT_EQ(view->m_LastMip, 2u);
    EXPECT_EQ(view->m_FirstSlice, 0u);
    // Six slices are numbered from 0, so the last one is 5.
    EXPECT_EQ(view->m_LastSlice, 5u);
    m_P->DeleteSurfaceState(out);
    CSurface2DResource::Delete(resource);

    // A buffer is no surface: refused with 2 and no handle.
    CBufferResource* buffer = Buffer();
    // Starts as a non-null value, so the null below proves that the failing call wrote to it.
    out = reinterpret_cast<HANDLE_TYPE>(this);
    EXPECT_EQ(m_P->CreateFullMipSliceSurfaceState(buffer, 0, 27, out), RETVAL_FAILURE);
    EXPECT_EQ(out, nullptr);
}

TEST_F(StateObjects, FullMipSliceSurfaceStateOfEachSurfaceType)
{
    const struct
    {
        const char* name;
        // Each row creates a different class, and the common base pointer lets one loop handle
        // them all.
        std::function<CSurfaceResource*()> make;
        SURFACE_TYPE type;
        uint32_t width;
        uint32_t height; // 0: a 1D view has none
        // The array size or depth less one: 3 slices give 2 for the 1D row, and a depth of 8 gives
        // 7 for the 3D row.
        uint32_t lastSlice;
    } cases[] = {
        {"1D",
         []
         {
             CSurface1DResource* r = nullptr;
             EXPECT_EQ(CSurface1DResource::Create(nullptr, 0, 4096, 0, 64, 4, 3, 0, r), RETVAL_SUCCESS);
             return static_cast<CSurfaceResource*>(r);
         },
         SURFACE_TYPE_1D, 64, 0, 2},
        {"3D",
         []
         {
             CSurface3DResource* r = nullptr;
             EXPECT_EQ(CSurface3DResource::Create(nullptr, 0, 65536, 0, 32, 16, 4, 8, 0, r), RETVAL_SUCCESS);
             return static_cast<CSurfaceResource*>(r);
         },
         SURFACE_TYPE_3D, 32, 16, 7},
        {"cube",
         []
         {
             CSurfaceCubeResource* r = nullptr;
             EXPECT_EQ(CSurfaceCubeResource::Create(nullptr, 0, 65536, 0, 16, 16, 5, 1, 1, 0, 0, r),
                       RETVAL_SUCCESS);
             return static_cast<CSurfaceResource*>(r);
         },
         SURFACE_TYPE_CUBE, 16, 16, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CSurfaceResource* resource = c.make();
        ASSERT_NE(resource, nullptr);
        HANDLE_TYPE out = nullptr;
        EXPECT_EQ(m_P->CreateFullMipSliceSurfaceState(resource, 3, 27, out), RETVAL_SUCCESS);
        ASSERT_NE(out, nullptr);
        // Used as the common view type for the fields shared by all rows; the casts further down
        // happen only in rows whose view has the extra field.
        CSurface1DState* view = static_cast<CSurface1DState*>(out);
        EXPECT_EQ(view->GetRefCount(), 1u);
        EXPECT_EQ(view->m_SurfaceType, c.type);
        EXPECT_EQ(view->m_Format, 27u);
        EXPECT_EQ(view->m_pResource, resource);
        EXPECT_EQ(view->m_Width, c.width);
        if (c.height != 0)
        {
            EXPECT_EQ(static_cast<CSurface2DState*>(view)->m_Height, c.height);
        }
        if (c.type == SURFACE_TYPE_CUBE)
        {
            EXPECT_EQ(static_cast<CSurfaceCubeState*>(view)->m_FaceMask, 0x3Fu); // all six faces
        }
        EXPECT_EQ(view->m_FirstMip, 3u);
        EXPECT_EQ(view->m_LastMip, 3u);
        EXPECT_EQ(view->m_FirstSlice, 0u);
        EXPECT_EQ(view->m_LastSlice, c.lastSlice);
        m_P->DeleteSurfaceState(out);
        // Gives up the reference from creation through the base class, as the exact type is no
        // longer known here.
        resource->Release();
    }
}

TEST_F(StateObjects, PlainHandlesAndFixedFunctionBindings)
{
    CBlendState* blend = nullptr;
    ASSERT_EQ(CBlendState::Create(blend), RETVAL_SUCCESS);
    HANDLE_TYPE h = m_P->CreateBlendState(blend);
    EXPECT_EQ(blend->GetRefCount(), 2u);
    // One blend object's handle goes to every setter, the shader ones included, since only the
    // change of the stored handle is being tested.
    const struct
    {
        std::function<bool(HANDLE_TYPE)> set;
        uint64_t bit;
    } cases[] = {{[&](HANDLE_TYPE x) { return m_P->SetBlendState(x); }, DirtyBit(56)},
                 {[&](HANDLE_TYPE x) { return m_P->SetDepthStencilState(x); }, DirtyBit(57)},
                 {[&](HANDLE_TYPE x) { return m_P->SetRasterState(x); }, DirtyBit(58)},
                 {[&](HANDLE_TYPE x) { return m_P->SetVertexShader(x); }, DirtyBit(1)},
                 {[&](HANDLE_TYPE x) { return m_P->SetPixelShader(x); }, DirtyBit(5)}};
    for (const auto& c : cases)
    {
        R().DirtyFlags = 0;
        EXPECT_TRUE(c.set(h));
        EXPECT_EQ(R().DirtyFlags, c.bit);
        R().DirtyFlags = 0;
        EXPECT_TRUE(c.set(h)); // the same handle is never marked again
        EXPECT_EQ(R().DirtyFlags, 0u);
        // Empties the slot, so that no entry still names the blend object when it is deleted
        // below.
        c.set(nullptr);
    }
    m_P->DeleteBlendState(h);
    EXPECT_EQ(blend->GetRefCount(), 1u);
    CBlendState::Delete(blend);
    EXPECT_EQ(m_P->CreateBlendState(nullptr), nullptr);
}

// Builds the processor on a context of its own and installs the fakes after initialization, so
// compile and cache results can be chosen per test without real compiling.
class ShaderCreation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Context = m_Factory.Make(8);
        ASSERT_NE(m_Context, nullptr);
        m_P = new CTestStateProcessor(m_Context);
        m_P->AddRef();
        ASSERT_EQ(m_P->Initialize(), RETVAL_SUCCESS);
        m_P->InstallFakes(m_R);
    }
    void TearDown() override
    {
        CPrivateStateProcessor* p = m_P;
        // The processor was built on the context, so it is deleted first.
        CPrivateStateProcessor::Delete(p);
        CContext::Delete(m_Context);
    }

    CTestContextFactory m_Factory;
    CContext* m_Context = nullptr;
    CTestStateProcessor* m_P = nullptr;
    // Destroyed after TearDown has run, so the fakes can still log while the processor is being
    // deleted.
    SRecorder m_R;
};

TEST_F(ShaderCreation, VertexShaderIsCompiledAndRegistered)
{
    CVertexShader* shader = nullptr;
    ASSERT_EQ(CVertexShader::Create(SHADER_VERSION_1, shader), RETVAL_SUCCESS);
    HANDLE_TYPE h = m_P->CreateVertexShader(shader);
    EXPECT_EQ(h, shader);
    EXPECT_EQ(shader->GetRefCount(), 2u);
    // The order matters: a shader is registered with the cache only after it has been compiled.
    EXPECT_EQ(m_R.events, (std::vector<std::string>{"compile", "cache-vs"}));
    EXPECT_EQ(m_R.lastControls.PassFlags, 0xFF);
    EXPECT_EQ(m_R.lastControls.InlineFlags, 0x03);
    EXPECT_EQ(m_R.lastControls.LoopUnrollingLimit, 200u);
    EXPECT_EQ(m_R.lastControls.FurtherLimit, 16u);
    ASSERT_TRUE(m_P->SetVertexShader(h));
    m_P->DeleteVertexShader(h);
    // The cache is told on every deletion of the handle, even though the caller's reference keeps
    // the shader alive.
    EXPECT_EQ(m_R.events.back(), "cache-delete-vs");
    EXPECT_EQ(shader->GetRefCount(), 1u);
    // The caller's reference was not the last one: the context still names it.
    EXPECT_EQ(m_P->GetStateContext()->VertexShader, h);
    // The context stores the shader uncounted, so the entry must be emptied before the last
    // reference goes.
    m_P->GetStateContext()->VertexShader = nullptr;
    CVertexShader::Delete(shader);
}

TEST_F(ShaderCreation, WorkaroundClearsTheVertexControlBit)
{
    m_Factory.client.SetWorkaround(47, 6);
    CVertexShader* shader = nullptr;
    ASSERT_EQ(CVertexShader::Create(SHADER_VERSION_1, shader), RETVAL_SUCCESS);
    HANDLE_TYPE h = m_P->CreateVertexShader(shader);
    // The workaround takes bit 0x02 out of the usual 0x03, which leaves 0x01.
    EXPECT_EQ(m_R.lastControls.InlineFlags, 0x01);
    m_P->DeleteVertexShader(h);
    // Pixel shaders keep the full controls.
    CPixelShader* pixel = nullptr;
    ASSERT_EQ(CPixelShader::Create(SHADER_VERSION_1, pixel), RETVAL_SUCCESS);
    // The workaround is still switched on here, so the unchanged 0x03 shows that it concerns
    // vertex shaders only.
    h = m_P->CreatePixelShader(pixel);
    EXPECT_EQ(m_R.lastControls.InlineFlags, 0x03);
    m_P->DeletePixelShader(h);
    CPixelShader::Delete(pixel);
    CVertexShader::Delete(shader);
}

TEST_F(ShaderCreation, FailedCompileOrRegistrationLeavesTheCountAsItWas)
{
    CVertexShader* shader = nullptr;
    ASSERT_EQ(CVertexShader::Create(SHADER_VERSION_1, shader), RETVAL_SUCCESS);
    // Step 0 stops at the compile; step 1 compiles and then fails to register, so the later
    // failure path has to give the reference back too.
    for (int step = 0; step < 2; ++step)
    {
        m_R.compileResult = step == 0 ? RETVAL_FAILURE : RETVAL_SUCCESS;
        m_R.cacheResult = step == 1 ? RETVAL_OUT_OF_MEMORY : RETVAL_SUCCESS;
        EXPECT_EQ(m_P->CreateVertexShader(shader), nullptr) << step;
        EXPECT_EQ(shader->GetRefCount(), 1u) << step;
    }
    CVertexShader::Delete(shader);
}

TEST_F(ShaderCreation, FailedGeometryShaderKeepsItsStreamOutput)
{
    CGeometryShader* shader = nullptr;
    ASSERT_EQ(CGeometryShader::Create(SHADER_VERSION_1, shader), RETVAL_SUCCESS);
    CStreamOutput* so = nullptr;
    const unsigned strides[1] = {16};
    ASSERT_EQ(CStreamOutput::Create(1, strides, 1, 0, so), RETVAL_SUCCESS);
    shader->SetStreamOutput(so);
    // The shader holds its own reference to the stream output, so the test's can go at once.
    CStreamOutput::Delete(so);
    const struct
    {
        RETVAL compile;
        RETVAL cache;
        // The last event logged tells where the creation stopped: after a failed compile the cache
        // is not reached.
        const char* last;
    } cases[] = {{RETVAL_FAILURE, RETVAL_SUCCESS, "compile"},
                 {RETVAL_SUCCESS, RETVAL_OUT_OF_MEMORY, "cache-so"}};
    for (const auto& c : cases)
    {
        m_R.compileResult = c.compile;
        m_R.cacheResult = c.cache;
        EXPECT_EQ(m_P->CreateGeometryShader(shader), nullptr) << c.last;
        EXPECT_EQ(m_R.events.back(), c.last);
        EXPECT_EQ(shader->GetRefCount(), 1u) << c.last;
        // The caller's shader is left as it was handed in.
        EXPECT_NE(shader->GetStreamOutput(), nullptr) << c.last;
    }
    CGeometryShader::Delete(shader);
}

TEST_F(ShaderCreation, RefusedShaders)
{
    CVertexShader* newer = nullptr;
    ASSERT_EQ(CVertexShader::Create(SHADER_VERSION_3, newer), RETVAL_SUCCESS);
    EXPECT_EQ(m_P->CreateVertexShader(newer), nullptr); // above the highest accepted version
    newer->SetFeatureRequest(0, true);
    // Raised so that version 3 is accepted; otherwise the version check would refuse again and the
    // missing feature would not be what is tested.
    m_P->Caps().MaxShaderVersion = 3;
    m_P->Caps().Features[1] = 0;
    EXPECT_EQ(m_P->CreateVertexShader(newer), nullptr); // asks for a feature the device lacks
    EXPECT_EQ(newer->GetRefCount(), 1u);
    // Both refusals come before any work: nothing was compiled or registered.
    EXPECT_TRUE(m_R.events.empty());
    EXPECT_EQ(m_P->CreateVertexShader(nullptr), nullptr);
    EXPECT_EQ(m_P->CreateHullShader(nullptr), nullptr);
    EXPECT_EQ(m_P->CreateDomainShader(nullptr), nullptr);
    EXPECT_EQ(m_P->CreateComputeShader(nullptr), nullptr);
    CVertexShader::Delete(newer);
}

TEST_F(ShaderCreation, GeometryShaderWithoutCodeBindsOnlyItsStreamOutput)
{
    CGeometryShader* shader = nullptr;
    ASSERT_EQ(CGeometryShader::Create(SHADER_VERSION_1, shader), RETVAL_SUCCESS);
    CStreamOutput* so = nullptr;
    const unsigned strides[1] = {16};
    ASSERT_EQ(CStreamOutput::Create(1, strides, 1, 0, so), RETVAL_SUCCESS);
    shader->SetStreamOutput(so);
    CStreamOutput::Delete(so);
    HANDLE_TYPE h = m_P->CreateGeometryShader(shader);
    ASSERT_EQ(h, shader);
    EXPECT_EQ(m_R.events.back(), "cache-so");
    SStateProcessorContext& r = *m_P->GetStateContext();
    r.DirtyFlags = 0;
    ASSERT_TRUE(m_P->SetGeometryShader(h));
    // A shader with no instructions has nothing to run, so only its stream output goes into the
    // context, and bit 46 is marked without bit 4.
    EXPECT_EQ(r.GeometryShader, nullptr);
    EXPECT_EQ(r.StreamOutput, static_cast<HANDLE_TYPE>(shader->GetStreamOutput()));
    EXPECT_EQ(r.DirtyFlags, DirtyBit(46));

    // With code of its own the shader itself is bound.
    shader->GetPrivateBlock()->InstructionCount = 3;
    r.DirtyFlags = 0;
    ASSERT_TRUE(m_P->SetGeometryShader(h));
    EXPECT_EQ(r.GeometryShader, h);
    // The stream output is the same object as in the binding before, so bit 46 is not marked a
    // second time.
    EXPECT_EQ(r.DirtyFlags, DirtyBit(4));
    ASSERT_TRUE(m_P->SetGeometryShader(nullptr));
    // Binding null empties the stream output together with the shader.
    EXPECT_EQ(r.StreamOutput, nullptr);

    // Deleting the last reference clears it everywhere and tells the cache.
    ASSERT_TRUE(m_P->SetGeometryShader(h));
    // The count goes from 2 to 1 here, and the deletion takes it to 0.
    shader->Release(); // the handle's reference is the last
    m_P->DeleteGeometryShader(h);
    EXPECT_EQ(m_R.events.back(), "cache-delete-gs");
    // The current context was not switched, so r still names the record that the deletion cleared.
    EXPECT_EQ(r.GeometryShader, nullptr);
}

} // namespace
} // namespace stateTest
