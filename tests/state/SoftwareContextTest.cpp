// Software state contexts: switching, copying with balanced references, deleting (the current one gives way
// to the default, which is then marked dirty), and creation failures leaving nothing behind.
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "kstd/GfxMem.h"
#include "tests/state/support/TestStateProcessor.h"

#include <gtest/gtest.h>

namespace stateTest
{
namespace
{

// Drives a test state processor through creating, switching, copying and deleting software
// contexts, and reads the context records directly through their handles. SetUp notes the live
// block count before making the processor, and TearDown expects the same count once the processor
// is gone, so a leaked record, list node or reference fails the test that caused it. The tests
// clear or seed dirty words by hand first, so that a later value can only come from the operation
// under test. Views and buffers are not tracked by the fixture: a test that makes them must unbind
// them and give its own references back.
class SoftwareContexts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Blocks = kSTD::GetLiveBlockCount();
        m_P = new CTestStateProcessor();
        m_P->AddRef();
        ASSERT_EQ(m_P->Initialize(), RETVAL_SUCCESS);
    }
    void TearDown() override
    {
        CPrivateStateProcessor* p = m_P;
        CPrivateStateProcessor::Delete(p);
        // Compared only after the processor is deleted, because its contexts and lists count as
        // live blocks until then.
        EXPECT_EQ(kSTD::GetLiveBlockCount(), m_Blocks);
    }

    // A handle is the address of the whole record, and the cast is unchecked, so pass only context
    // handles of this processor.
    STestStateContext* Record(HANDLE_TYPE h) { return static_cast<STestStateContext*>(h); }

    // A colour view and a vertex buffer, each with one reference of the test's own.
    CSurface2DState* MakeView()
    {
        CSurface2DResource* resource = nullptr;
        EXPECT_EQ(CSurface2DResource::Create(nullptr, 0, 4096, 0, 0, 16, 16, 1, 1, 1, 0, 0, resource),
                  RETVAL_SUCCESS);
        CSurface2DState* view = nullptr;
        EXPECT_EQ(CSurface2DState::Create(1, 0, 16, 16, 0, 0, 0, 0, 0, 0, SSurfaceFlags(), resource, view),
                  RETVAL_SUCCESS);
        CSurface2DResource::Delete(resource); // the view holds it
        return view;
    }
    CBufferResource* MakeBuffer()
    {
        CBufferResource* buffer = nullptr;
        EXPECT_EQ(CBufferResource::Create(nullptr, 0, 256, 0, buffer), RETVAL_SUCCESS);
        return buffer;
    }

    CTestStateProcessor* m_P = nullptr;
    int64_t m_Blocks = 0;
};

TEST_F(SoftwareContexts, SettingTheCurrentHandleChangesNoDirtyWord)
{
    HANDLE_TYPE current = m_P->GetCurrentSWStateHandle();
    STestStateContext* c = Record(current);
    // The seeds are neither all clear nor all set, so a full marking and a clearing would both
    // show.
    c->Api.DirtyFlags = 0x1234;
    c->DirectStateDirtyFlags[0] = 0;
    c->IndirectStateDirtyFlags = 7;
    // Taken as a baseline, so that calls made while the processor was being initialized do not
    // matter.
    const int resets = m_P->resetDirtyCalls;
    EXPECT_TRUE(m_P->SetSWStateContext(current));
    EXPECT_EQ(c->Api.DirtyFlags, 0x1234u);
    EXPECT_EQ(c->DirectStateDirtyFlags[0], 0u);
    EXPECT_EQ(c->IndirectStateDirtyFlags, 7u);
    EXPECT_EQ(m_P->resetDirtyCalls, resets);
    EXPECT_FALSE(m_P->SetSWStateContext(nullptr));
}

TEST_F(SoftwareContexts, SwitchingMarksTheNewContextWhollyDirty)
{
    HANDLE_TYPE own = m_P->CreateSWStateContext();
    ASSERT_NE(own, nullptr);
    STestStateContext* c = Record(own);
    c->Api.DirtyFlags = 0;
    c->DirectStateDirtyFlags[1] = 0;
    EXPECT_TRUE(m_P->SetSWStateContext(own));
    EXPECT_EQ(m_P->GetCurrentSWStateHandle(), own);
    // The handle names the record, while GetStateContext answers the Api part inside it.
    EXPECT_EQ(m_P->GetStateContext(), &c->Api);
    EXPECT_EQ(c->Api.DirtyFlags, ~0ull);
    EXPECT_EQ(c->DirectStateDirtyFlags[1], ~0ull);
    // Switching back marks the default again.
    EXPECT_TRUE(m_P->SetSWStateContext(m_P->GetDefaultSWStateHandle()));
    EXPECT_EQ(m_P->GetDefaultContext()->Api.DirtyFlags, ~0ull);
}

TEST_F(SoftwareContexts, CopyKeepsReferenceCountsBalancedOverRepeatedCopies)
{
    CSurface2DState* views[2] = {MakeView(), MakeView()};
    CBufferResource* vertices = MakeBuffer();
    CBufferResource* indices = MakeBuffer();
    // The default context holds two colour buffers, a vertex buffer and the index buffer.
    ASSERT_TRUE(m_P->SetColorBufferState(views[0], 0));
    ASSERT_TRUE(m_P->SetColorBufferState(views[1], 3));
    ASSERT_TRUE(m_P->SetVertexBuffer(5, vertices));
    ASSERT_TRUE(m_P->SetIndexBuffer(indices));
    // Two is the test's own reference plus the one taken by the slot.
    EXPECT_EQ(views[0]->GetRefCount(), 2u);
    EXPECT_EQ(vertices->GetRefCount(), 2u);
    EXPECT_EQ(indices->GetRefCount(), 2u);

    HANDLE_TYPE source = m_P->GetDefaultSWStateHandle();
    HANDLE_TYPE copy = m_P->CreateSWStateContext();
    // The copy is written into the current context, so the new context has to be current before
    // copying.
    ASSERT_TRUE(m_P->SetSWStateContext(copy));
    // Each round must release what the destination held before or the counts would climb 3, 4, 5.
    // Balanced, they stay at 3: the test, the default context and the copy.
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(m_P->CopySWStateContext(source));
        EXPECT_EQ(views[0]->GetRefCount(), 3u) << i;
        EXPECT_EQ(views[1]->GetRefCount(), 3u) << i;
        EXPECT_EQ(vertices->GetRefCount(), 3u) << i;
        EXPECT_EQ(indices->GetRefCount(), 3u) << i;
    }
    // The copy points at its own direct-state flags and is current and dirty.
    STestStateContext* c = Record(copy);
    // This pointer cannot be copied as it is: it would then lead to the flags of the source
    // record.
    EXPECT_EQ(c->Api.DirectStateDirtyFlagsPointer, c->DirectStateDirtyFlags);
    EXPECT_EQ(m_P->GetStateContext(), &c->Api);
    // Slots 0 and 3 are occupied, so the count is 2, not the highest slot plus one.
    EXPECT_EQ(c->Api.BoundColorBufferCount, 2u);

    // Deleting either context leaves the objects alive; deleting both releases them.
    m_P->DeleteSWStateContext(copy);
    EXPECT_EQ(views[0]->GetRefCount(), 2u);
    EXPECT_EQ(indices->GetRefCount(), 2u);
    // Deleting the current copy made the default current again, so these setters now empty the
    // slots of the default.
    ASSERT_TRUE(m_P->SetColorBufferState(nullptr, 0));
    ASSERT_TRUE(m_P->SetColorBufferState(nullptr, 3));
    ASSERT_TRUE(m_P->SetVertexBuffer(5, nullptr));
    ASSERT_TRUE(m_P->SetIndexBuffer(nullptr));
    EXPECT_EQ(views[0]->GetRefCount(), 1u);
    EXPECT_EQ(views[1]->GetRefCount(), 1u);
    EXPECT_EQ(vertices->GetRefCount(), 1u);
    EXPECT_EQ(indices->GetRefCount(), 1u);
    CSurface2DState::Delete(views[0]);
    CSurface2DState::Delete(views[1]);
    CBufferResource::Delete(vertices);
    CBufferResource::Delete(indices);
}

TEST_F(SoftwareContexts, CopyRefusesNullAndTheCurrentContext)
{
    STestStateContext* c = m_P->GetCurrentContext();
    // A marker value: it must survive both refused copies.
    c->Api.CullMode = 7;
    EXPECT_FALSE(m_P->CopySWStateContext(nullptr));
    EXPECT_FALSE(m_P->CopySWStateContext(c));
    EXPECT_EQ(c->Api.CullMode, 7u);
}

TEST_F(SoftwareContexts, DeletingTheCurrentContextMakesTheDefaultCurrentAndDirty)
{
    HANDLE_TYPE own = m_P->CreateSWStateContext();
    ASSERT_TRUE(m_P->SetSWStateContext(own));
    STestStateContext* def = m_P->GetDefaultContext();
    def->Api.DirtyFlags = 0;
    // Cleared by hand, so that the set words below can only come from the deletion.
    def->DirectStateDirtyFlags[0] = def->DirectStateDirtyFlags[1] = def->DirectStateDirtyFlags[2] = 0;
    m_P->DeleteSWStateContext(own);
    EXPECT_EQ(m_P->GetCurrentSWStateHandle(), m_P->GetDefaultSWStateHandle());
    EXPECT_EQ(m_P->GetStateContext(), &def->Api);
    EXPECT_EQ(def->Api.DirtyFlags, ~0ull);
    // The deleted context's state is re-sent over: the direct words are all dirty again.
    EXPECT_EQ(def->DirectStateDirtyFlags[0], ~0ull);
    // The two left existed before the test made its own context.
    EXPECT_EQ(m_P->GetContextCount(), 2u);
}

TEST_F(SoftwareContexts, DeletingTheDefaultOrNullDoesNothing)
{
    const unsigned count = m_P->GetContextCount();
    m_P->DeleteSWStateContext(nullptr);
    m_P->DeleteSWStateContext(m_P->GetDefaultSWStateHandle());
    EXPECT_EQ(m_P->GetContextCount(), count);
    EXPECT_EQ(m_P->GetCurrentSWStateHandle(), m_P->GetDefaultSWStateHandle());
}

TEST_F(SoftwareContexts, FailedCreationLeavesNothingListed)
{
    const unsigned count = m_P->GetContextCount();
    const int64_t blocks = kSTD::GetLiveBlockCount();
    // The argument counts allocations: 1 fails the next one, which is the record itself, and 0
    // turns failing off.
    kSTD::SetAllocationFailure(1);
    EXPECT_EQ(m_P->CreateSWStateContext(), nullptr);
    kSTD::SetAllocationFailure(0);
    // This time the record is allocated and its construction fails, so the block count below shows
    // that the record was freed again.
    m_P->constructFailAt = m_P->constructCalls + 1;
    EXPECT_EQ(m_P->CreateSWStateContext(), nullptr);
    EXPECT_EQ(m_P->GetContextCount(), count);
    EXPECT_EQ(kSTD::GetLiveBlockCount(), blocks);
}

TEST_F(SoftwareContexts, ListFailureLosesSuccessAndGainsEight)
{
    STestStateContext* record = nullptr;
    const unsigned count = m_P->GetContextCount();
    // First allocation is the record, the second the list node.
    kSTD::SetAllocationFailure(2);
    // Compared for equality rather than by bit, so a result that still carried success beside the
    // error would fail.
    EXPECT_EQ(m_P->CreateSWState(record), RETVAL_OUT_OF_MEMORY);
    kSTD::SetAllocationFailure(0);
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(m_P->GetContextCount(), count);
}

} // namespace
} // namespace stateTest
