// The kernel-program bases through test stage programs: the constant URB read mask, the scratch-size
// rule, the generation 6 push-slot accessors, the system-thread entries, and the Create protocol
// with failing and memory-starved Initialize.
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/kernel/support/TestKernelProgram.h"
#include "tests/kstd/AllocTestSupport.h"

#include <gtest/gtest.h>

using namespace GHAL3D;
using kerneltest::CTestGen4KernelProgram;
using kerneltest::CTestGen6KernelProgram;
using kerneltest::Platform;
using kerneltest::STestProgramPlan;

namespace
{

// The mask has `length` ones starting at bit `offset`, and whatever would pass bit 31 is dropped.
// Offset 2 with length 3 gives 0x1C (bits 2 to 4); offset 4 with length 30 would reach bit 33 and
// is cut to 0xFFFFFFF0. Length 32 and offset 32 are the edges: C++ leaves a 32-bit shift by 32
// undefined, so neither can come from a plain shift.
TEST(KernelProgram, ConstantUrbReadMask)
{
    struct Case
    {
        uint32_t offset, length, mask;
    };
    const S3DKernelHardwareCapabilities caps = MakeKernelHardwareCapabilities(7);
    for (const Case& c : {Case{2, 3, 0x1C}, Case{2, 0, 0}, Case{0, 32, 0xFFFFFFFF}, Case{4, 30, 0xFFFFFFF0},
                          Case{31, 1, 0x80000000}, Case{32, 1, 0}})
    {
        STestProgramPlan plan;
        plan.constantReadOffset = c.offset;
        plan.constantReadLength = c.length;
        CTestGen4KernelProgram* program = nullptr;
        ASSERT_EQ(1u, CTestGen4KernelProgram::Create(nullptr, Platform(7), caps, plan, program));
        EXPECT_EQ(c.mask, program->GetConstantURBEntryReadMask()) << c.offset << ", " << c.length;
        CTestGen4KernelProgram::Delete(program);
    }
}

// A request is rounded up to the smallest 1024 x 2^n that holds it: 1025 gives 2048, 5000 gives
// 8192, and 0 stays 0. Above 0x80000000 no such size fits 32 bits, so 0x80000001 gives 0xFFFFFFFF
// instead of wrapping to 0. The first program is measured through the request in its plan, the
// generation 6 one through a direct call of its rounding method.
TEST(KernelProgram, ScratchSizeIsTheBaseTimesAPowerOfTwo)
{
    struct Case
    {
        uint32_t request, size;
    };
    const S3DKernelHardwareCapabilities caps = MakeKernelHardwareCapabilities(3);
    for (const Case& c : {Case{0, 0}, Case{1, 1024}, Case{1024, 1024}, Case{1025, 2048}, Case{5000, 8192},
                          Case{0x80000001u, 0xFFFFFFFFu}})
    {
        STestProgramPlan plan;
        plan.scratchRequest = c.request;
        CTestGen4KernelProgram* gen4 = nullptr;
        CTestGen6KernelProgram* gen6 = nullptr;
        ASSERT_EQ(1u, CTestGen4KernelProgram::Create(nullptr, Platform(3), caps, plan, gen4));
        ASSERT_EQ(1u, CTestGen6KernelProgram::Create(nullptr, Platform(8), caps, plan, gen6));
        EXPECT_EQ(c.size, gen4->GetPerThreadScratchSpaceSize()) << c.request;
        EXPECT_EQ(c.size, gen6->AlignPerThreadScratchSpaceSize(c.request)) << c.request;
        CTestGen4KernelProgram::Delete(gen4);
        CTestGen6KernelProgram::Delete(gen6);
    }
}

TEST(KernelProgram, FreshFiguresAndSlotAccessors)
{
    const S3DKernelHardwareCapabilities caps = MakeKernelHardwareCapabilities(8);
    CTestGen4KernelProgram* gen4 = nullptr;
    CTestGen6KernelProgram* gen6 = nullptr;
    int marker = 0;
    // Only the address of marker matters: GlobalData() has to hand the same pointer back.
    ASSERT_EQ(1u, CTestGen4KernelProgram::Create(&marker, Platform(7), caps, STestProgramPlan(), gen4));
    ASSERT_EQ(1u, CTestGen6KernelProgram::Create(&marker, Platform(8), caps, STestProgramPlan(), gen6));
    EXPECT_EQ(1u, gen4->GetSystemThreadBindingTableEntryCount());
    EXPECT_EQ(0u, gen6->GetSystemThreadBindingTableEntryCount());
    EXPECT_EQ(0u, gen4->GetSystemThreadBindingTableIndex());
    EXPECT_FALSE(gen4->GetNeedsSystemThread());
    EXPECT_FALSE(gen6->GetSingleProgramFlow());
    EXPECT_EQ(7u, gen6->GetConstantBufferReadLength(2));
    EXPECT_EQ(0u, gen6->GetConstantBufferReadLength(3));
    EXPECT_EQ(0u, gen6->GetConstantBufferReadOffset(3));
    EXPECT_EQ(0u, gen6->GetConstantBufferIndex(3));
    EXPECT_EQ(0u, gen6->GetFunctionCount());
    EXPECT_TRUE(gen4->Disassemble());
    EXPECT_EQ(&marker, gen4->GlobalData());
    EXPECT_EQ(7u, gen4->Platform().RenderCore);
    ASSERT_NE(nullptr, gen4->GetProgram());
    EXPECT_EQ(32u, gen4->GetProgram()->GetTotal());
    CTestGen4KernelProgram::Delete(gen4);
    CTestGen6KernelProgram::Delete(gen6);
    // Delete takes the pointer by reference and clears it.
    EXPECT_EQ(nullptr, gen4);
}

TEST(KernelProgram, FailingInitializeComesBackUnchanged)
{
    const S3DKernelHardwareCapabilities caps = MakeKernelHardwareCapabilities(7);
    for (RETVAL failure : {RETVAL(2), RETVAL(0x40000), RETVAL(10)})
    {
        int destroyed = 0;
        STestProgramPlan plan;
        plan.initializeResult = failure;
        plan.destroyed = &destroyed;
        // Starts as a non-null address that is never dereferenced, so the null check below proves
        // that Create itself cleared the pointer.
        CTestGen4KernelProgram* program = reinterpret_cast<CTestGen4KernelProgram*>(&destroyed);
        const int64_t live = kSTD::GetLiveBlockCount();
        EXPECT_EQ(failure, CTestGen4KernelProgram::Create(nullptr, Platform(7), caps, plan, program));
        EXPECT_EQ(nullptr, program);
        // Exactly one destructor run: 0 would mean the program was dropped without it, 2 that it
        // was destroyed twice.
        EXPECT_EQ(1, destroyed);
        EXPECT_EQ(live, kSTD::GetLiveBlockCount());
    }
}

TEST(KernelProgram, NoMemoryGives8AndLeaksNothing)
{
    const S3DKernelHardwareCapabilities caps = MakeKernelHardwareCapabilities(7);
    const int failures = kstd_test::ForEachAllocationFailure(
        [&](uint64_t n)
        {
            CTestGen6KernelProgram* program = nullptr;
            RETVAL result;
            bool fired;
            {
                // The guard lives only in this block, so allocations made by the expectations
                // below are not the ones that fail. Fired() has to be read before the guard goes.
                kstd_test::FailNthAllocation fail(n);
                result =
                    CTestGen6KernelProgram::Create(nullptr, Platform(8), caps, STestProgramPlan(), program);
                fired = fail.Fired();
            }
            if (fired)
            {
                EXPECT_EQ(8u, result) << "allocation " << n;
                EXPECT_EQ(nullptr, program);
            }
            // Reached on both paths: program is null after a failed Create, and a finished program
            // is freed here.
            CTestGen6KernelProgram::Delete(program);
            return fired;
        });
    // Create has to meet at least two allocations that can fail, or the loop has tested too
    // little.
    EXPECT_GE(failures, 2);
}

} // namespace
