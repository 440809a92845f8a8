// Kernel library lifetime: the objects Initialize creates per render core, the copied capability
// block, the stream reference, Reset, patching instructions across stream blocks, and allocation
// failures (result 8, nothing leaked).
#include "tests/kernel/support/KernelLibraryFixture.h"
#include "tests/kstd/AllocTestSupport.h"

#include <gtest/gtest.h>

using namespace GHAL3D;
using namespace G4HDL;
using kerneltest::CKernelLibraryHolder;
using kerneltest::CTestGlobalData;
using kerneltest::CTestKernelLibrary;
using kerneltest::Instruction;
using kerneltest::Move;
using kerneltest::Platform;

namespace
{

// Checks which encoder, decoder and message library types come with a render core. Comparing the
// cast result with the expected flag works both ways: the special type has to appear on its own
// core and must not appear on the others.
TEST(KernelLibraryLifecycle, InitializeCreatesTheGenerationObjects)
{
    struct Case
    {
        uint32_t core, mrfCount;
    };
    // Core 8 is the one with 24 MRF registers; the rest have 16.
    for (const Case& c : {Case{3, 16}, Case{4, 16}, Case{6, 16}, Case{7, 16}, Case{8, 24}})
    {
        CTestGlobalData global;
        CKernelLibraryHolder kernel(c.core, true, global.Get());
        ASSERT_NE(nullptr, kernel->m_pMessageDescriptorLibrary);
        ASSERT_NE(nullptr, kernel->m_pDecoder);
        ASSERT_NE(nullptr, kernel->m_pAlign1Encoder);
        ASSERT_NE(nullptr, kernel->m_pAlign16Encoder);
        ASSERT_NE(nullptr, kernel->RegisterAllocator());
        EXPECT_EQ(128u, kernel->RegisterAllocator()->GetGRFLimit()) << c.core;
        EXPECT_EQ(c.mrfCount, kernel->RegisterAllocator()->GetNumMRFRegisters()) << c.core;
        // In these tests core 8 means generation 6 and core 7 means generation 5.75.
        const bool gen6 = c.core == 8, gen575 = c.core == 7;
        EXPECT_EQ(gen6, dynamic_cast<CGen6EUInstructionDecoder*>(kernel->m_pDecoder) != nullptr);
        EXPECT_EQ(gen6, dynamic_cast<CGen6EUInstructionEncoder_Align1*>(kernel->m_pAlign1Encoder) != nullptr);
        EXPECT_EQ(gen575,
                  dynamic_cast<CGen5_75EUInstructionEncoder_Align16*>(kernel->m_pAlign16Encoder) != nullptr);
        EXPECT_EQ(gen575, dynamic_cast<CGen5_75MessageDescriptorKernelLibrary*>(
                              kernel->m_pMessageDescriptorLibrary) != nullptr);
        // The library keeps the pointer to the global data and not a copy, so that data has to
        // outlive it.
        EXPECT_EQ(global.Get(), kernel->GlobalData());
    }
}

// The capability block is a valid one for core 3, so the refusal comes from the render core alone.
// The answer is 2 and the pointer stays null.
TEST(KernelLibraryLifecycle, UnknownRenderCoreFailsCreate)
{
    CTestGlobalData global;
    // Counted after the global data exists, so a difference at the end can come just from objects
    // that the failed creations left behind.
    const int64_t live = kSTD::GetLiveBlockCount();
    for (uint32_t core : {0u, 5u})
    {
        CTestKernelLibrary* library = nullptr;
        EXPECT_EQ(2u, CTestKernelLibrary::Create(global.Get(), Platform(core), true, nullptr,
                                                 MakeKernelHardwareCapabilities(3), library));
        EXPECT_EQ(nullptr, library);
    }
    EXPECT_EQ(live, kSTD::GetLiveBlockCount());
}

TEST(KernelLibraryLifecycle, CapabilityBlockIsCopied)
{
    CTestGlobalData global;
    S3DKernelHardwareCapabilities caps = MakeKernelHardwareCapabilities(3);
    CTestKernelLibrary* library = nullptr;
    ASSERT_EQ(1u, CTestKernelLibrary::Create(global.Get(), Platform(3), true, nullptr, caps, library));
    // Changing the caller's block after Create must have no effect: the library still shows 14 and
    // 1, the values for core 3.
    caps.MaskStackGranule = 2;
    caps.JumpCountUnit = 9;
    EXPECT_EQ(14u, library->KernelCapabilities().MaskStackGranule);
    EXPECT_EQ(1u, library->KernelCapabilities().JumpCountUnit);
    CTestKernelLibrary::Delete(library);
    EXPECT_EQ(nullptr, library);
}

// A new stream starts with a count of 0, so the test's AddRef makes it 1 and the library's own
// reference 2. Changing streams gives up the old reference and takes one on the new stream;
// deleting the library gives that one up.
TEST(KernelLibraryLifecycle, HoldsAReferenceOnItsStream)
{
    CTestGlobalData global;
    CKernelProgramStream* first = new CKernelProgramStream();
    CKernelProgramStream* second = new CKernelProgramStream();
    first->AddRef();
    second->AddRef();
    CTestKernelLibrary* library = nullptr;
    ASSERT_EQ(1u, CTestKernelLibrary::Create(global.Get(), Platform(7), true, first,
                                             MakeKernelHardwareCapabilities(7), library));
    EXPECT_EQ(2u, first->GetRefCount());
    library->SetProgramStream(second);
    EXPECT_EQ(1u, first->GetRefCount());
    EXPECT_EQ(2u, second->GetRefCount());
    const SEUInstruction move = Move(1, 2);
    EXPECT_EQ(1u, library->AddInstruction(&move, 16));
    // One instruction of 16 bytes went to the second stream, which shows that appending follows
    // the change at once.
    EXPECT_EQ(16u, second->GetTotal());
    EXPECT_EQ(0u, first->GetTotal());
    CTestKernelLibrary::Delete(library);
    EXPECT_EQ(1u, second->GetRefCount());
    // The test's own references go last, so the counts above could still be read after the library
    // had let go.
    first->Release();
    second->Release();
}

// A library may be created without a stream, but until one is set appending answers 2 and the
// instruction count does not move.
TEST(KernelLibraryLifecycle, WithoutAStreamNothingIsAppended)
{
    CTestGlobalData global;
    CTestKernelLibrary* library = nullptr;
    ASSERT_EQ(1u, CTestKernelLibrary::Create(global.Get(), Platform(3), true, nullptr,
                                             MakeKernelHardwareCapabilities(3), library));
    const SEUInstruction move = Move(1, 2);
    EXPECT_EQ(2u, library->AddInstruction(&move, 16));
    EXPECT_EQ(0u, library->GetInstructionCount());
    CTestKernelLibrary::Delete(library);
}

// Brings counters, stacks, labels and flags away from their initial values, then checks that Reset
// restores them. What Reset must keep is checked as well: the encoder object and the bytes already
// in the stream.
TEST(KernelLibraryLifecycle, ResetReturnsToTheInitialisedState)
{
    CTestGlobalData global;
    CKernelLibraryHolder kernel(3, true, global.Get());
    CGen4EUInstructionEncoder_Align1* encoder = kernel->m_pAlign1Encoder;
    kernel->SetSingleProgramFlow(false);
    kernel.Append(EU_OPCODE_DO, 8);
    // Fifteen nested ifs are one more than the mask stack granule of 14 on this core.
    kernel.Append(EU_OPCODE_IF, 15);
    kernel.Append(EU_OPCODE_WHILE);
    // Asserted before Reset, so that the later false is a real change and not the value it had
    // from the start.
    ASSERT_TRUE(kernel->NeedsSystemThread());
    // The opposite of the initial value, since a false that was never changed would prove nothing.
    kernel->SetSingleProgramFlow(true);
    const uint32_t size = kernel->GetProgramSize();

    kernel->Reset();
    EXPECT_FALSE(kernel->NeedsSystemThread());
    EXPECT_FALSE(kernel->GetSingleProgramFlow());
    EXPECT_FALSE(kernel->LoopStackUnderflowPending());
    EXPECT_EQ(0u, kernel->GetInstructionCount());
    EXPECT_EQ(0u, kernel->GetIfDepth());
    EXPECT_EQ(0u, kernel->GetLoopDepth());
    EXPECT_EQ(0u, kernel->GetIfDepthInLoop());
    EXPECT_EQ(32768u, kernel->GetNextGeneratedLabel());
    EXPECT_EQ(0u, kernel->GetLabelCount());
    EXPECT_EQ(encoder, kernel->m_pAlign1Encoder);
    EXPECT_EQ(size, kernel->GetProgramSize());
    // The stacks are empty again: closing now has nothing to close.
    EXPECT_EQ(2u, kernel.Add(Instruction(EU_OPCODE_ENDIF)));
    EXPECT_EQ(2u, kernel.Add(Instruction(EU_OPCODE_WHILE)));
}

// An if is patched long after it was appended, when its else arrives, so the library must find an
// instruction by its position even if the stream has since been joined or has grown by new chunks.
TEST(KernelLibraryLifecycle, PatchesReachInstructionsInEveryStreamBlock)
{
    // The if lands in a block that the listing joins; the else 300 instructions later in a new chunk.
    CTestGlobalData global;
    CKernelLibraryHolder kernel(3, false, global.Get());
    kernel.Append(EU_OPCODE_IF);
    EXPECT_EQ(1u, kernel.Listing().size()); // joins the stream into one block
    for (int i = 0; i < 300; ++i)
    {
        kernel.Append(Move(1, 2));
    }
    kernel.Append(EU_OPCODE_ELSE);
    for (int i = 0; i < 300; ++i)
    {
        kernel.Append(Move(1, 3));
    }
    kernel.Append(EU_OPCODE_ENDIF);
    const kerneltest::SKernelListing listing = kernel.Listing();
    // 1 + 300 + 1 + 300 + 1 instructions: the if is at 0, the else at 301 and the endif at 602.
    ASSERT_EQ(603u, listing.size());
    // The low half is the distance in instructions: 301 leads from the if at 0 to the else at 301,
    // and 302 leads from the else to 603, just past the endif.
    EXPECT_EQ(0x00010000u + 301, listing[0].native.DW[3]);
    EXPECT_EQ(0x00010000u + 302, listing[301].native.DW[3]);
}

// Lets one allocation after another fail during Create. The answer must be 1 or 8, and the library
// pointer must be null exactly when it is 8, so a half-built library never reaches the caller.
TEST(KernelLibraryLifecycle, CreateWithoutMemoryLeaksNothing)
{
    CTestGlobalData global;
    const S3DKernelHardwareCapabilities caps = MakeKernelHardwareCapabilities(7);
    const int failures = kstd_test::ForEachAllocationFailure(
        [&](uint64_t n)
        {
            CTestKernelLibrary* library = nullptr;
            RETVAL result;
            bool fired;
            {
                kstd_test::FailNthAllocation fail(n);
                result = CTestKernelLibrary::Create(global.Get(), Platform(7), true, nullptr, caps, library);
                // Read inside the block, because the object that makes allocations fail ends with
                // it. The checks and the Delete below then run with memory available again.
                fired = fail.Fired();
            }
            if (fired)
            {
                EXPECT_TRUE(result == 1 || result == 8) << "allocation " << n << ": " << result;
                EXPECT_EQ(result == 8, library == nullptr) << "allocation " << n;
            }
            CTestKernelLibrary::Delete(library);
            // Tells the loop whether allocation n was reached; once it was not, there are no
            // further allocations to fail.
            return fired;
        });
    // Guards against a run in which hardly any allocation was made to fail, where the checks above
    // would pass without testing much.
    EXPECT_GT(failures, 5);
}

TEST(KernelLibraryLifecycle, AppendingWithoutMemoryAnswers8AndLeaksNothing)
{
    // A kernel with labels, nested ifs past the segment, and a break repair, with each allocation
    // made while appending it failing in turn.
    CTestGlobalData global;
    const S3DKernelHardwareCapabilities caps = MakeKernelHardwareCapabilities(3);
    const int failures = kstd_test::ForEachAllocationFailure(
        [&](uint64_t n)
        {
            // Stream and library are created before the failure is armed, so the numbering starts
            // with the first allocation made while appending.
            CKernelProgramStream* stream = new CKernelProgramStream();
            stream->AddRef();
            CTestKernelLibrary* library = nullptr;
            EXPECT_EQ(1u, CTestKernelLibrary::Create(global.Get(), Platform(3), true, stream, caps, library));
            auto add = [&](uint32_t opcode, int times)
            {
                RETVAL result = 1;
                // Stops at the first answer other than 1, so the error is returned and not covered
                // by a later success.
                for (int i = 0; i < times && result == 1; ++i)
                {
                    const SEUInstruction instruction = Instruction(opcode);
                    result = library->AddInstruction(&instruction, 16);
                }
                return result;
            };
            RETVAL result = 1;
            bool fired;
            {
                kstd_test::FailNthAllocation fail(n);
                // The 14 ifs stay open around the loop, and 29 more inside it make 43 levels. The
                // two breaks come at the deepest point, with 29 ifs to leave. The 300 nops add
                // 4800 bytes, so the stream has to grow as well.
                const uint32_t steps[][2] = {
                    {EU_OPCODE_IF, 14},    {EU_OPCODE_DO, 1},    {EU_OPCODE_IF, 29},  {EU_OPCODE_BREAK, 2},
                    {EU_OPCODE_ENDIF, 29}, {EU_OPCODE_WHILE, 1}, {EU_OPCODE_NOP, 300}};
                for (const auto& step : steps)
                {
                    // After a failure the remaining steps are skipped, so result keeps the answer
                    // of the step that failed.
                    if (result == 1)
                    {
                        result = add(step[0], int(step[1]));
                    }
                }
                fired = fail.Fired();
            }
            if (fired)
            {
                EXPECT_TRUE(result == 1 || result == 8) << "allocation " << n << ": " << result;
            }
            // The library goes first and gives up its reference; the test's Release is then the
            // last one on the stream, even after a failed append.
            CTestKernelLibrary::Delete(library);
            stream->Release();
            return fired;
        },
        512);
    EXPECT_GT(failures, 5);
}

} // namespace
