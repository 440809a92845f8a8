// The result word and the Create/Initialize/reference/Delete protocol.
#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/base/Platform.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/GfxMem.h"
#include "kstd/Object.h"

#include <gtest/gtest.h>

using namespace GHAL3D;

namespace
{

// A probe whose Initialize gives back whatever result the test chose and whose destructor adds one
// to an int owned by the test. The count lives outside the object so that it can still be read
// once the probe is gone; that int must outlive each probe built on it.
struct CProbe : public kSTD::CObject<CAllocator>
{
    explicit CProbe(RETVAL init, int* destroyed) : m_Init(init), m_pDestroyed(destroyed) {}
    ~CProbe() override { ++*m_pDestroyed; }
    RETVAL Initialize() { return m_Init; }
    RETVAL m_Init;
    int* m_pDestroyed;
};

} // namespace

TEST(Retval, FlagsAndCodes)
{
    EXPECT_EQ(1u, RETVAL_SUCCESS);
    EXPECT_EQ(2u, RETVAL_FAILURE);
    EXPECT_EQ(4u, RETVAL_NO_ROOM);
    EXPECT_EQ(8u, RETVAL_OUT_OF_MEMORY);
    EXPECT_EQ(16u, RETVAL_GPU_MEMORY);
    EXPECT_EQ(0x10000u, RETVAL_CODE_HEAP_FULL);
    EXPECT_EQ(0x40000u, RETVAL_CODE_STREAM_EXHAUSTED);
    // Success is bit 0 alone; a code in the high half comes without it.
    EXPECT_TRUE(Succeeded(1));
    // 0x10001 carries code 1 in the high half and bit 0 in the low half, so it still counts as
    // success, while 0x10000 does not.
    EXPECT_TRUE(Succeeded(0x10001));
    EXPECT_FALSE(Succeeded(0x10000));
    // 10 is 8 + 2, out of memory with failure, and bit 0 is clear; 6 below is 4 + 2.
    EXPECT_FALSE(Succeeded(10));
    EXPECT_TRUE(Failed(6));
    // The code is the high half shifted down by 16 bits, so 0x40000 gives 4; the flags are the low
    // half, so 0x40006 gives 6.
    EXPECT_EQ(1u, RetvalCode(0x10000));
    EXPECT_EQ(4u, RetvalCode(0x40000));
    EXPECT_EQ(6u, RetvalFlags(0x40006));
}

TEST(ObjectProtocol, CreateTakesOneReferenceOrReleasesOnFailure)
{
    int destroyed = 0;
    CProbe* out = nullptr;
    EXPECT_EQ(1u, CompleteCreate(new CProbe(1, &destroyed), out));
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(1u, out->GetRefCount());
    DeleteObject(out);
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(1, destroyed);

    // A failing Initialize: its result unchanged, the object destroyed, out null.
    EXPECT_EQ(0x10002u, CompleteCreate(new CProbe(0x10002, &destroyed), out));
    EXPECT_EQ(nullptr, out);
    // The counter runs on from the first case: one destruction through DeleteObject and one inside
    // the failed CompleteCreate.
    EXPECT_EQ(2, destroyed);
}

TEST(ObjectProtocol, AllocationFailureGivesEightAndNull)
{
    int destroyed = 0;
    // A non-null start value, never dereferenced, so that the null check below proves the call
    // wrote out.
    CProbe* out = reinterpret_cast<CProbe*>(&destroyed);
    kSTD::SetAllocationFailure(1);
    EXPECT_EQ(8u, CompleteCreate(new CProbe(1, &destroyed), out));
    // Switched back right after the call, so that later allocations in this process do not fail
    // too.
    kSTD::SetAllocationFailure(0);
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0, destroyed);
}

// The tail with the factory's own step: the step sees the object with its one reference while out
// is still null, and out is set only after the step succeeded.
TEST(ObjectProtocol, FinishCreateRunsTheStepThenSetsOut)
{
    int destroyed = 0;
    CProbe* out = nullptr;
    // Starts non-null, and the count below starts at 0, so the expected null and 1 can only have
    // been recorded by the step.
    CProbe* outDuringStep = reinterpret_cast<CProbe*>(&destroyed);
    uint64_t referencesDuringStep = 0;
    // Captures out by reference, the same variable FinishCreate receives, and so reads its value
    // in the middle of the call.
    auto step = [&](CProbe& made) {
        outDuringStep = out;
        referencesDuringStep = made.GetRefCount();
        return made.Initialize();
    };
    // The result comes back whole, with its code, and is not reduced to a plain 1.
    EXPECT_EQ(0x10001u, FinishCreate(new CProbe(0x10001, &destroyed), step, out));
    EXPECT_EQ(nullptr, outDuringStep);
    EXPECT_EQ(1u, referencesDuringStep);
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(1u, out->GetRefCount());
    DeleteObject(out);
    EXPECT_EQ(1, destroyed);

    // A failing step: its result unchanged, the object destroyed, out null.
    EXPECT_EQ(0x10002u, FinishCreate(new CProbe(0x10002, &destroyed), step, out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(2, destroyed);

    // No object: 8 and null, and the step does not run.
    bool ran = false;
    // The failed case before left out null, so it is made non-null again for the check to mean
    // something.
    out = reinterpret_cast<CProbe*>(&destroyed);
    kSTD::SetAllocationFailure(1);
    EXPECT_EQ(8u, FinishCreate(new CProbe(1, &destroyed), [&](CProbe&) { ran = true; return RETVAL_SUCCESS; }, out));
    kSTD::SetAllocationFailure(0);
    EXPECT_EQ(nullptr, out);
    EXPECT_FALSE(ran);
    // Still 2, because no probe was constructed and so none was destroyed.
    EXPECT_EQ(2, destroyed);
}

TEST(ObjectProtocol, DeleteOfNullAndOfASharedObject)
{
    CProbe* none = nullptr;
    DeleteObject(none);
    EXPECT_EQ(nullptr, none);

    int destroyed = 0;
    CProbe* out = nullptr;
    ASSERT_EQ(1u, CompleteCreate(new CProbe(1, &destroyed), out));
    CProbe* second = out;
    // Raises the count to 2. Without it the first DeleteObject would destroy the probe and leave
    // second dangling, since copying the pointer takes no reference.
    second->AddRef();
    // Gives up one reference and nulls only the variable passed in; second keeps its pointer and
    // the last reference.
    DeleteObject(out);
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0, destroyed);
    EXPECT_EQ(1u, second->GetRefCount());
    DeleteObject(second);
    EXPECT_EQ(1, destroyed);
}

TEST(Platform, GenerationChoiceByRenderCore)
{
    using G = HAL_CLASS_GENERATION;
    // The four choices are independent and one cannot be derived from another: core 5 has only a
    // query class and core 9 only a resource manager. Cores 0 and 10 check that values outside the
    // table's range give NONE everywhere.
    struct Row
    {
        uint32_t core;
        G command, query, primitive, manager;
    } rows[] = {
        {3, G::GEN4_0, G::GEN4, G::GEN4, G::GEN4},     {4, G::GEN4_5, G::GEN4, G::GEN4, G::GEN4},
        {5, G::NONE, G::GEN5, G::NONE, G::NONE},       {6, G::GEN5, G::GEN5, G::GEN4, G::GEN4},
        {7, G::GEN5_75, G::GEN5_75, G::GEN4, G::GEN4}, {8, G::GEN6, G::GEN6, G::GEN6, G::GEN6},
        {9, G::NONE, G::NONE, G::NONE, G::GEN6},       {0, G::NONE, G::NONE, G::NONE, G::NONE},
        {10, G::NONE, G::NONE, G::NONE, G::NONE},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.core);
        EXPECT_EQ(r.command, SelectCommandProcessorClass(r.core));
        EXPECT_EQ(r.query, SelectQueryProcessorClass(r.core));
        EXPECT_EQ(r.primitive, SelectPrimitiveProcessorClass(r.core));
        EXPECT_EQ(r.manager, SelectResourceManagerClass(r.core));
    }
}
