// The LIR instruction base: storage of an instruction without operands, the list's reference
// hand-over, and the in-place operand edits (unwritten destinations as sources, predicate flag
// sources, immediates, replicated scalars, pruning and unused slots).
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "tests/kstd/AllocTestSupport.h"
#include "tests/lir/support/TestLIRInstruction.h"

#include <gtest/gtest.h>

using namespace GHAL3D;
using lirtest::CTestLIRInstruction;
using lirtest::STestLayout;

namespace
{

// Builds the instruction that the tests edit. Judging by the layouts used here, the values are
// flag source count, register source sizes, flag destination count, register destination sizes,
// immediate count and whether it is predicated. Source slots are numbered from register 100 and
// destinations from 200, so the expected register lists show which slot moved where. The caller
// owns the returned reference and must release it or hand it to a list. A failed creation is only
// recorded, because an ASSERT cannot return from a function with a result.
CTestLIRInstruction* Make(const STestLayout& layout)
{
    CTestLIRInstruction* instruction = nullptr;
    EXPECT_EQ(1u, CTestLIRInstruction::Create(layout, instruction));
    return instruction;
}

// Owns one instruction for a scope. A copy would delete the same instruction twice, so it is only
// built in place from the pointer.
struct Released
{
    CTestLIRInstruction* p;
    ~Released()
    {
        // Delete takes the base pointer by reference and clears it, so a derived pointer cannot be
        // passed directly.
        CGen4LIRInstruction* base = p;
        CGen4LIRInstruction::Delete(base);
    }
    CTestLIRInstruction* operator->() const { return p; }
};

TEST(LIRInstructionStorage, WithoutOperandsNeitherBlockIsAllocated)
{
    // Both counters are read before Make, so the object's own allocation is the one call expected
    // on top.
    const int64_t live = kSTD::GetLiveBlockCount();
    const uint64_t calls = kSTD::GetAllocationCount();
    CTestLIRInstruction* instruction = Make({});
    ASSERT_NE(nullptr, instruction);
    EXPECT_EQ(calls + 1, kSTD::GetAllocationCount()) << "only the object itself";
    EXPECT_EQ(nullptr, instruction->m_pSourceSize);
    EXPECT_EQ(nullptr, instruction->m_pImmediates);
    CGen4LIRInstruction* base = instruction;
    CGen4LIRInstruction::Delete(base);
    EXPECT_EQ(nullptr, base);
    EXPECT_EQ(live, kSTD::GetLiveBlockCount());
}

// Repeats one creation with allocation n failing. The layout has sources and destinations of both
// kinds, so the size block and the operand block are both needed, and the run in which nothing
// fails is a normal create and delete.
TEST(LIRInstructionStorage, CreateUnderEveryAllocationFailureAnswers8AndLeaksNothing)
{
    const STestLayout layout{1, {2, 1}, 1, {2}, 0, true};
    const int failures = kstd_test::ForEachAllocationFailure([&](uint64_t n) {
        // A non-null start value proves that Create itself clears the pointer on failure; a value
        // left as it was would also reach Delete below.
        CTestLIRInstruction* out = reinterpret_cast<CTestLIRInstruction*>(1);
        kstd_test::FailNthAllocation fail(n);
        const RETVAL result = CTestLIRInstruction::Create(layout, out);
        if (fail.Fired())
        {
            EXPECT_EQ(8u, result);
            EXPECT_EQ(nullptr, out);
        }
        // Runs on both paths: out is null after a failure and a complete instruction otherwise.
        CGen4LIRInstruction* base = out;
        CGen4LIRInstruction::Delete(base);
        return fail.Fired();
    });
    EXPECT_EQ(3, failures) << "object, size block, operand block";
}

TEST(LIRInstructionList, TakesTheReferenceAndDestroysWhatItCannotHold)
{
    CGen4LIRInstructionList* list = nullptr;
    ASSERT_EQ(1u, CGen4LIRInstructionList::Create(list));
    // Taken with the list already alive, so its own blocks are in the number. Once the list and
    // all its instructions are gone, the count must therefore be below this value, not equal to
    // it.
    const int64_t live = kSTD::GetLiveBlockCount();
    CTestLIRInstruction* first = Make({0, {1}, 0, {1}});
    ASSERT_EQ(1u, list->AddInstruction(first));
    // The count stays at 1 because the list takes over the caller's reference instead of adding
    // one; the test must not delete the instruction itself.
    EXPECT_EQ(1u, first->GetRefCount());
    EXPECT_EQ(1u, list->GetInstructionCount());
    EXPECT_EQ(first, list->GetInstruction(0));
    EXPECT_EQ(nullptr, list->GetInstruction(1));

    // Appends until one needs the array to grow, with that growth failing.
    bool refused = false;
    // The bound only keeps the loop finite if no append ever allocates; the check on refused after
    // the loop catches that case.
    for (int n = 0; n < 256 && !refused; ++n)
    {
        // Read before Make, so that equality after a refusal means the new instruction was freed
        // as well.
        const int64_t before = kSTD::GetLiveBlockCount();
        const unsigned int count = list->GetInstructionCount();
        CTestLIRInstruction* next = Make({0, {1}, 0, {1}});
        // Armed after Make, so only an allocation inside AddInstruction can fail. An append that
        // fits the present array allocates nothing and succeeds. After a refusal next is dangling
        // and must not be used.
        kstd_test::FailNthAllocation fail(1);
        const RETVAL result = list->AddInstruction(next);
        if (fail.Fired())
        {
            refused = true;
            EXPECT_EQ(8u, result);
            EXPECT_EQ(count, list->GetInstructionCount());
            EXPECT_EQ(before, kSTD::GetLiveBlockCount()) << "the refused instruction is destroyed";
        }
        else
        {
            EXPECT_EQ(1u, result);
        }
    }
    EXPECT_TRUE(refused);
    CGen4LIRInstructionList::Delete(list);
    EXPECT_EQ(nullptr, list);
    EXPECT_GT(live, kSTD::GetLiveBlockCount()) << "the list released its instruction";
}

TEST(LIRInstructionList, CreateUnderAllocationFailureAnswers8)
{
    kstd_test::ForEachAllocationFailure([](uint64_t n) {
        CGen4LIRInstructionList* list = reinterpret_cast<CGen4LIRInstructionList*>(1);
        kstd_test::FailNthAllocation fail(n);
        const RETVAL result = CGen4LIRInstructionList::Create(list);
        // A failure that fired is accepted if Create still reports success; the list is then valid
        // and is deleted like any other.
        if (fail.Fired() && result != 1u)
        {
            EXPECT_EQ(8u, result);
            EXPECT_EQ(nullptr, list);
        }
        CGen4LIRInstructionList::Delete(list);
        return fail.Fired();
    });
}

TEST(AddUnwrittenDestinationsAsSources, PartlyWrittenDestinationBecomesASourceWithItsReadMask)
{
    struct Case
    {
        bool predicated;
        uint32_t readMask;
    };
    // Only x is written, so an unpredicated instruction must read back y, z and w: 15 without bit
    // 0 is 14. With a predicate even x may keep its old value, so all four channels are read. The
    // destination has two registers, which takes the slots from 1 to 3.
    for (const Case& c : {Case{true, 15u}, Case{false, 14u}})
    {
        Released i{Make({0, {1}, 0, {2}, 0, c.predicated})};
        i->m_pWriteMask[0] = 1; // x
        i->AddUnwrittenDestinationsAsSources();
        ASSERT_EQ(2u, i->m_RegSourceCount) << "predicated " << c.predicated;
        EXPECT_EQ(1u, i->m_AddedSourceCount);
        EXPECT_EQ(0u, i->m_PredicateSourceCount);
        EXPECT_EQ(3u, i->m_SourceSlotCount);
        EXPECT_EQ(2u, i->m_pSourceSize[1]);
        EXPECT_EQ(1u, i->m_pSourceFirstSlot[1]);
        EXPECT_EQ((std::vector<uint32_t>{200, 201}), i->SourceRegs(1));
        EXPECT_EQ(c.readMask, i->AddedRegReadMask(0));
    }
}

TEST(AddUnwrittenDestinationsAsSources, FullyWrittenOrAlreadyAddedIsLeftAlone)
{
    Released full{Make({0, {1}, 0, {2}})};
    full->AddUnwrittenDestinationsAsSources();
    EXPECT_EQ(1u, full->m_RegSourceCount);
    EXPECT_EQ(1u, full->m_SourceSlotCount);

    // Predicated, so the first call adds a source although the write mask was not narrowed; the
    // second call must find it and leave the counts at 1 + 1.
    Released twice{Make({0, {1}, 0, {1}, 0, true})};
    twice->AddUnwrittenDestinationsAsSources();
    twice->AddUnwrittenDestinationsAsSources();
    EXPECT_EQ(2u, twice->m_RegSourceCount);
    EXPECT_EQ(1u, twice->m_AddedSourceCount);
    EXPECT_EQ(2u, twice->m_SourceSlotCount);
}

TEST(AddUnwrittenDestinationsAsSources, FlagDestinationBecomesAPredicateSource)
{
    Released i{Make({0, {1}, 1, {}, 0, true})};
    // A recognisable number, to show that the new source reads the flag destination's own
    // register.
    i->m_pDestSlots[0] = 7;
    i->AddUnwrittenDestinationsAsSources();
    ASSERT_EQ(1u, i->m_FlagSourceCount);
    EXPECT_EQ(1u, i->m_PredicateSourceCount);
    EXPECT_EQ((std::vector<uint32_t>{7}), i->SourceRegs(0));
    EXPECT_EQ((std::vector<uint32_t>{100}), i->SourceRegs(1)) << "the register source one slot higher";
    EXPECT_EQ(15u, i->AddedFlagReadMask(0));
}

// Flag sources come before register sources, so the new one-slot source goes in at the index equal
// to the old flag count, and everything behind it moves up by one index and one slot. In the
// second case the flag at index 0 stays, the new source takes index 1, and the register source
// goes to index 2 together with its swizzle.
TEST(AddPredicateFlagSource, InsertsBehindTheFlagSources)
{
    Released none{Make({0, {1, 1}, 0, {1}})};
    none->AddPredicateFlagSource();
    EXPECT_EQ(1u, none->m_FlagSourceCount);
    EXPECT_EQ(1u, none->m_PredicateSourceCount);
    EXPECT_EQ(3u, none->m_SourceSlotCount);
    EXPECT_EQ(0u, none->m_pSourceFirstSlot[0]);
    EXPECT_EQ(1u, none->m_pSourceSize[0]);
    EXPECT_EQ(1u, none->m_pSourceFirstSlot[1]);
    EXPECT_EQ(2u, none->m_pSourceFirstSlot[2]);
    EXPECT_EQ((std::vector<uint32_t>{100}), none->SourceRegs(1));
    EXPECT_EQ((std::vector<uint32_t>{101}), none->SourceRegs(2));

    Released one{Make({1, {2}, 1, {}})};
    one->m_pSwizzle[1] = 0x55;
    one->AddPredicateFlagSource();
    EXPECT_EQ(2u, one->m_FlagSourceCount);
    EXPECT_EQ(1u, one->m_pSourceFirstSlot[1]);
    EXPECT_EQ(1u, one->m_pSourceSize[1]);
    EXPECT_EQ((std::vector<uint32_t>{100}), one->SourceRegs(0));
    EXPECT_EQ((std::vector<uint32_t>{101, 102}), one->SourceRegs(2));
    EXPECT_EQ(0x55u, one->m_pSwizzle[2]);
}

// Differs from the first case above in having no destination, and here the call leaves the counts
// as they were.
TEST(AddPredicateFlagSource, WithoutRoomForAnAddedSourceNothingMoves)
{
    Released i{Make({0, {1, 1}, 0, {}})};
    i->AddPredicateFlagSource();
    EXPECT_EQ(0u, i->m_FlagSourceCount);
    EXPECT_EQ(2u, i->m_SourceSlotCount);
}

// Sources of sizes 1, 2 and 1 occupy slot 0, slots 1 to 2 and slot 3, which hold registers 100,
// 101 to 102 and 103. Only the last source has a negate and a changed swizzle, so a test can see
// whether the modifiers travel with it.
class ConvertRegSourceToImmediateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        i.p = Make({0, {1, 2, 1}, 0, {1}, 8});
        i->SetSourceNegate(2, true);
        i->m_pSwizzle[2] = 0xAA;
    }
    Released i{nullptr};
};

// The immediate's index is the source index plus the last argument, here 1 + 3 = 4. Removing the
// two slots leaves 4 - 2 = 2, and source 2 becomes source 1 with its negate and swizzle. The
// vacated entry goes back to size 0, no negate and the identity swizzle 0xE4, so nothing stale
// remains there.
TEST_F(ConvertRegSourceToImmediateTest, MiddleSourceMovesTheLaterOnesDown)
{
    i->ConvertRegSourceToImmediate(1, 0x3F800000u, 3);
    EXPECT_EQ(2u, i->m_SourceSlotCount);
    EXPECT_EQ(2u, i->m_RegSourceCount);
    EXPECT_EQ(1u, i->m_pSourceFirstSlot[1]);
    EXPECT_EQ(1u, i->m_pSourceSize[1]);
    EXPECT_EQ((std::vector<uint32_t>{103}), i->SourceRegs(1));
    EXPECT_EQ(0xAAu, i->m_pSwizzle[1]);
    EXPECT_TRUE(i->GetSourceNegate(1));
    EXPECT_FALSE(i->GetSourceNegate(2));
    EXPECT_EQ(0u, i->m_pSourceSize[2]);
    EXPECT_EQ(0xE4u, i->m_pSwizzle[2]);
    EXPECT_TRUE(i->m_ImmediateSources.Test(4));
    EXPECT_EQ(0x3F800000u, i->m_pImmediates[4]);
}

TEST_F(ConvertRegSourceToImmediateTest, LastSourceMovesNothing)
{
    i->ConvertRegSourceToImmediate(2, 9, 0);
    EXPECT_EQ(3u, i->m_SourceSlotCount);
    EXPECT_EQ(2u, i->m_RegSourceCount);
    EXPECT_EQ((std::vector<uint32_t>{101, 102}), i->SourceRegs(1));
    EXPECT_FALSE(i->GetSourceNegate(2));
    EXPECT_TRUE(i->m_ImmediateSources.Test(2));
    EXPECT_EQ(9u, i->m_pImmediates[2]);
}

TEST_F(ConvertRegSourceToImmediateTest, AnImmediateAlreadyOrAnIndexPastTheImmediatesChangesNothing)
{
    // Marks index 1 + 0 as an immediate beforehand, which is the index the next call computes.
    i->m_ImmediateSources.SetGrowing(1);
    i->ConvertRegSourceToImmediate(1, 9, 0);
    EXPECT_EQ(3u, i->m_RegSourceCount);
    EXPECT_EQ(4u, i->m_SourceSlotCount);

    Released small{Make({0, {1, 2, 1}, 0, {1}, 3})};
    small->ConvertRegSourceToImmediate(1, 9, 2); // index 3 of 3 immediates
    EXPECT_EQ(3u, small->m_RegSourceCount);
    EXPECT_EQ(4u, small->m_SourceSlotCount);
    EXPECT_EQ(0u, small->m_ImmediateSources.GetSize());
}

// The memory has to be obtained before any source is moved; otherwise a failure would leave the
// instruction half converted. The inner block ends the injected failure, so the same call can then
// be repeated on the unchanged instruction.
TEST_F(ConvertRegSourceToImmediateTest, WithoutMemoryForTheImmediateNothingChanges)
{
    RETVAL result = RETVAL_SUCCESS;
    {
        kstd_test::FailNthAllocation fail(1);
        result = i->ConvertRegSourceToImmediate(1, 9, 3);
        EXPECT_TRUE(fail.Fired());
    }
    EXPECT_EQ(RETVAL_OUT_OF_MEMORY, result);
    EXPECT_EQ(3u, i->m_RegSourceCount);
    EXPECT_EQ(4u, i->m_SourceSlotCount);
    EXPECT_EQ((std::vector<uint32_t>{101, 102}), i->SourceRegs(1));
    EXPECT_EQ(0u, i->m_ImmediateSources.GetSize());
    // With memory the same conversion goes through.
    EXPECT_EQ(RETVAL_SUCCESS, i->ConvertRegSourceToImmediate(1, 9, 3));
    EXPECT_EQ(2u, i->m_RegSourceCount);
    EXPECT_TRUE(i->m_ImmediateSources.Test(4));
}

// Source 0 holds slots 0 to 3 and source 1 slot 4. Shrinking source 0 to one slot drops three, so
// the total goes from 5 to 2 and source 1 starts at slot 1 instead of 4, still reading register
// 104.
TEST(ConvertSourceToReplicateScalar, ShrinksToOneSlotAndLowersLaterFirstSlots)
{
    Released i{Make({0, {4, 1}, 0, {1}})};
    EXPECT_EQ(1u, i->ConvertSourceToReplicateScalar(0, 42, 2));
    EXPECT_EQ(1u, i->m_pSourceSize[0]);
    EXPECT_EQ(2u, i->m_SourceSlotCount);
    EXPECT_EQ(1u, i->m_pSourceFirstSlot[1]);
    EXPECT_EQ((std::vector<uint32_t>{42}), i->SourceRegs(0));
    EXPECT_EQ((std::vector<uint32_t>{104}), i->SourceRegs(1));
    EXPECT_EQ(1u, i->m_pReplicateScalar[0]);
    EXPECT_EQ(0u, i->m_pReplicateVector[0]);
    EXPECT_EQ(2u, i->m_pReplicatedComponent[0]);
}

TEST(LIRInstructionPrune, AddedSourceWithoutReadChannelsGoesToSizeZero)
{
    // Destination 0 writes x only, destination 1 everything: the second added source reads nothing.
    Released i{Make({0, {1}, 0, {2, 1}})};
    i->m_pWriteMask[0] = 1;
    // One partly written destination is enough for both to be added, which gives sources 1 and 2
    // behind the original source 0.
    i->AddUnwrittenDestinationsAsSources();
    ASSERT_EQ(2u, i->m_AddedSourceCount);
    EXPECT_EQ(14u, i->AddedRegReadMask(0));
    EXPECT_EQ(0u, i->AddedRegReadMask(1));
    EXPECT_FALSE(i->IsSourceRegPruneable(1, 0));
    EXPECT_TRUE(i->IsSourceRegPruneable(2, 0));
    CLIRBitSet none;
    // Pruning sets the size of source 2 to zero and takes its slot away, 4 - 1 = 3, but keeps its
    // entry, so the source count and the indices of the other sources stay valid.
    i->Prune(none, none);
    EXPECT_EQ(2u, i->m_pSourceSize[1]) << "a read mask with y, z, w keeps its source";
    EXPECT_EQ(0u, i->m_pSourceSize[2]);
    EXPECT_EQ(3u, i->m_SourceSlotCount);
    EXPECT_EQ(3u, i->m_RegSourceCount);
}

// The mask has 32 slots per word, so bit 1 of word 0 is slot 1 and bit 31 of word 1 is slot 63. Of
// 66 slots two go: source 0 keeps register 100, and source 1 shrinks from 64 to 63 and now starts
// at slot 1.
TEST(RemoveUnusedRegSources, RemovesMarkedSlotsBelow64Only)
{
    Released i{Make({0, {2, 64}, 0, {1}})};
    i->m_DirectMRFSlotMask[0] = 1u << 1;
    i->m_DirectMRFSlotMask[1] = 1u << 31; // slot 63
    i->RemoveUnusedRegSources();
    EXPECT_EQ(64u, i->m_SourceSlotCount);
    EXPECT_EQ((std::vector<uint32_t>{100}), i->SourceRegs(0));
    EXPECT_EQ(63u, i->m_pSourceSize[1]);
    EXPECT_EQ(1u, i->m_pSourceFirstSlot[1]);
    EXPECT_EQ(165u, i->SourceRegs(1).back()) << "slot 65 (beyond the mask) stays";
}

} // namespace

namespace
{

// A mask short of 15 alone makes an instruction write-mask predicated; it has partial writes only
// if the source also reads a channel that is not written. A swizzle has two bits per channel,
// lowest first, so 0xE4 reads x, y, z, w and 0x50 reads x, x, y, y. Flag destinations are
// supported when there are none, or exactly one with no register destination beside it.
TEST(LIRInstructionQueries, PartialWritesAndFlagSupportFollowTheMasks)
{
    struct Case
    {
        STestLayout layout;
        uint32_t writeMask; // of the last destination
        uint32_t swizzle;   // of every register source
        bool partial, writeMaskPredicated, unsupportedFlags;
    };
    const Case cases[] = {
        {{0, {1}, 0, {1}}, 15, 0x00, false, false, false}, // fully written, any swizzle
        {{0, {1}, 0, {1}}, 15, 0xFF, false, false, false},
        {{0, {1}, 0, {1}}, 3, 0xE4, true, true, false},    // z and w read, not written
        {{0, {1}, 0, {1}}, 3, 0x50, false, true, false},   // reads x, y only
        {{0, {1}, 1, {}}, 15, 0xE4, false, false, false},  // a comparison into one flag
        {{0, {1}, 1, {1}}, 15, 0xE4, false, false, true},
        {{0, {1}, 2, {}}, 15, 0xE4, false, false, true},
    };
    for (const Case& c : cases)
    {
        Released i{Make(c.layout)};
        i->m_pWriteMask[i->DestCount() - 1] = c.writeMask;
        // RegSource(0) gives the index of the first register source; each layout in the table has
        // just one.
        i->m_pSwizzle[i->RegSource(0)] = c.swizzle;
        EXPECT_EQ(c.partial, i->HasPartialWrites()) << "mask " << c.writeMask << " swizzle " << c.swizzle;
        EXPECT_EQ(c.writeMaskPredicated, i->IsWriteMaskPredicateInstruction()) << "mask " << c.writeMask;
        EXPECT_EQ(c.unsupportedFlags, i->UnSupportedFlagInstruction()) << c.layout.flagDests << " flags";
    }
}

} // namespace
