// The counting register allocator: first registers, the wrapping MRF range, aligned GRF blocks and
// the MRF bounds of SetNextMRFRegister.
#include "GHAL3D/kernel/EURegisterAllocator.h"

#include <gtest/gtest.h>

using GHAL3D::CGen4EURegisterAllocator;

namespace
{

// Gives a test its own allocator with 128 GRF and 16 MRF registers, so counters moved by one test
// do not reach the next. A failed ASSERT in SetUp keeps the test body from running on a null
// allocator.
class EURegisterAllocatorTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(1u, CGen4EURegisterAllocator::Create(128, 16, allocator)); }
    void TearDown() override { CGen4EURegisterAllocator::Delete(allocator); }

    CGen4EURegisterAllocator* allocator = nullptr;
};

// The two files have separate counters: taking from one leaves the other where it was.
TEST_F(EURegisterAllocatorTest, HandsOutGrf0AndMrf1First)
{
    EXPECT_EQ(0u, allocator->AllocateGRFRegister());
    EXPECT_EQ(1u, allocator->AllocateMRFRegister());
    EXPECT_EQ(1u, allocator->AllocateGRFRegister());
    EXPECT_EQ(2u, allocator->AllocateMRFRegister());
}

TEST_F(EURegisterAllocatorTest, MrfBlockEndingAtTheCountFitsAndTheNextWraps)
{
    allocator->SetNextMRFRegister(14);
    EXPECT_EQ(14u, allocator->AllocateMRFRegisters(2)); // 14 and 15: ends exactly at 16
    // The count equals the next register, so 16 is a valid state here although m16 does not exist;
    // the range check comes with the next allocation.
    EXPECT_EQ(16u, allocator->GetMRFRegisterCount());
    EXPECT_EQ(1u, allocator->AllocateMRFRegisters(2)); // does not fit: starts again at the first MRF
    EXPECT_EQ(3u, allocator->GetMRFRegisterCount());
}

TEST_F(EURegisterAllocatorTest, WrapGoesToTheFirstMrfThatWasSet)
{
    // The bounds are set before the next register, since SetNextMRFRegister checks against them.
    // Then 6 + 2 = 8 still fits the count of 8, while 8 + 3 = 11 does not and the block restarts
    // at 2.
    allocator->SetMinMRFRegister(2);
    allocator->SetNumMRFRegisters(8);
    allocator->SetNextMRFRegister(6);
    EXPECT_EQ(6u, allocator->AllocateMRFRegisters(2));
    EXPECT_EQ(2u, allocator->AllocateMRFRegisters(3));
    EXPECT_EQ(5u, allocator->GetMRFRegisterCount());
}

TEST_F(EURegisterAllocatorTest, SetNextMrfOutsideTheRangeGoesToTheFirstMrf)
{
    allocator->SetMinMRFRegister(2);
    struct Case
    {
        uint32_t requested, next;
    };
    // The valid range is 2 to 15: the lower bound is inclusive, the register count of 16 is not.
    const Case cases[] = {{1, 2}, {0, 2}, {2, 2}, {15, 15}, {16, 2}, {17, 2}, {0xFFFFFFFFu, 2}};
    for (const Case& c : cases)
    {
        // Moves the counter to 5 first, so that an expected 2 cannot be left over from the case
        // before.
        allocator->SetNextMRFRegister(5);
        allocator->SetNextMRFRegister(c.requested);
        EXPECT_EQ(c.next, allocator->GetMRFRegisterCount()) << "requested " << c.requested;
    }
}

TEST_F(EURegisterAllocatorTest, AlignedGrfBlockSkipsRegistersForGood)
{
    // Five registers leave 5 as the next one. The arguments after that are count and alignment: 5
    // rounds up to 6 and two registers make 8 the next.
    allocator->AllocateGRFRegisters(5);
    EXPECT_EQ(6u, allocator->AllocateAlignedGRFRegisters(2, 2));
    EXPECT_EQ(8u, allocator->GetGRFRegisterCount());
    EXPECT_EQ(8u, allocator->AllocateAlignedGRFRegisters(1, 4)); // already aligned: not moved
    EXPECT_EQ(9u, allocator->AllocateAlignedGRFRegisters(1, 1));
    EXPECT_EQ(10u, allocator->AllocateGRFRegister()); // GRF 5 is never handed out
}

TEST_F(EURegisterAllocatorTest, GrfCountIsTheNextFreeRegister)
{
    allocator->AllocateGRFRegister();
    allocator->AllocateGRFRegister();
    allocator->AllocateGRFRegister();
    EXPECT_EQ(3u, allocator->AllocateGRFRegisters(4));
    EXPECT_EQ(7u, allocator->GetGRFRegisterCount());
}

TEST_F(EURegisterAllocatorTest, GrfLimitIsKeptButNotEnforced)
{
    // The fixture's limit of 128 would take too long to pass, so a limit of 2 is used. Three
    // registers are still handed out from 0, and the fourth is number 3: staying within the limit
    // is up to the caller.
    CGen4EURegisterAllocator* small = nullptr;
    ASSERT_EQ(1u, CGen4EURegisterAllocator::Create(2, 16, small));
    EXPECT_EQ(2u, small->GetGRFLimit());
    EXPECT_EQ(0u, small->AllocateGRFRegisters(3));
    EXPECT_EQ(3u, small->AllocateGRFRegister());
    CGen4EURegisterAllocator::Delete(small);
    EXPECT_EQ(nullptr, small);
}

} // namespace
