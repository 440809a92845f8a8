// The channel-parallel decomposer object: the factory by render core, the forwards to the parent, the
// routing of Decompose by opcode (through a subclass that records which handler ran), the if and loop
// depths, and the for and while stacks.
#include "GHAL3D/decomposer/Gen4ChannelParallelShaderDecomposer.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/shader/ShaderFunction.h"
#include "tests/decomposer/support/IRList.h"
#include "tests/decomposer/support/LIRListing.h"
#include "tests/decomposer/support/TestStage.h"
#include "tests/decomposer/support/TestTables.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/kstd/AllocTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

// A dynamic_cast to a base class also succeeds for an object of a derived class, so for cores 4, 6
// and 7 a second cast must fail. Without it, a factory that handed core 4 the 5.75 class could
// still pass.
TEST(ChannelParallelDecomposer, CreateChoosesTheClassOfTheRenderCore)
{
    CTestTables tables;
    // Cores 5, 9 and 0 have no case of their own in the switch. They take the default branch,
    // where Create must fail and give no object.
    for (uint32_t core : {3u, 4u, 5u, 6u, 7u, 8u, 9u, 0u})
    {
        // The pointer starts as a non-null dummy so that the null expected for cores 5, 9 and 0
        // must have been written by Create itself. For the other cores the casts below dereference
        // it, so Create must have replaced it by then.
        CGen4ChannelParallelShaderDecomposer* made = reinterpret_cast<CGen4ChannelParallelShaderDecomposer*>(1);
        const RETVAL result =
            CGen4ChannelParallelShaderDecomposer::Create(nullptr, kerneltest::Platform(core), 8, nullptr, tables.Table(), made);
        bool right = false;
        switch (core)
        {
        case 3: right = dynamic_cast<CGen4_0ChannelParallelShaderDecomposer*>(made) != nullptr; break;
        case 4:
        case 6:
            right = dynamic_cast<CGen4_5ChannelParallelShaderDecomposer*>(made) != nullptr &&
                    dynamic_cast<CGen5_75ChannelParallelShaderDecomposer*>(made) == nullptr;
            break;
        case 7:
            right = dynamic_cast<CGen5_75ChannelParallelShaderDecomposer*>(made) != nullptr &&
                    dynamic_cast<CGen6_0ChannelParallelShaderDecomposer*>(made) == nullptr;
            break;
        case 8: right = dynamic_cast<CGen6_0ChannelParallelShaderDecomposer*>(made) != nullptr; break;
        default: right = made == nullptr && result == RETVAL_FAILURE; break;
        }
        // A non-fatal check: after a wrong class the loop still reaches Delete and goes on to the
        // remaining cores.
        EXPECT_TRUE(right) << "core " << core;
        if (made != nullptr)
        {
            EXPECT_EQ(RETVAL_SUCCESS, result) << core;
            EXPECT_EQ(1u, made->GetRefCount()) << core;
            EXPECT_EQ(8u, made->GetExecutionSize());
        }
        // Delete also runs for the cores that got no object, so it has to accept null. It takes
        // the pointer by reference and leaves it null, which the next check relies on.
        CGen4ChannelParallelShaderDecomposer::Delete(made);
        EXPECT_EQ(nullptr, made);
    }
}

TEST(ChannelParallelDecomposer, CreateWithoutMemoryAnswersEight)
{
    CTestTables tables;
    // The lambda is run with growing n and answers whether the n-th allocation was reached and
    // failed. A count of 1 therefore means that Create allocates once: n = 1 fails, and n = 2 is
    // never reached, so Create succeeds. A second allocation in Create would change the count.
    const int failures = kstd_test::ForEachAllocationFailure([&](uint64_t n) {
        CGen4ChannelParallelShaderDecomposer* made = nullptr;
        kstd_test::FailNthAllocation fail(n);
        const RETVAL result = CGen4ChannelParallelShaderDecomposer::Create(nullptr, kerneltest::Platform(7), 8, nullptr,
                                                                           tables.Table(), made);
        const bool fired = fail.Fired();
        // Both expectations hang on whether the failure fired, so the same lambda covers the
        // failing run and the final successful one. On failure the caller's pointer must be null,
        // which makes the Delete below harmless.
        EXPECT_EQ(fired ? RETVAL_OUT_OF_MEMORY : RETVAL_SUCCESS, result);
        EXPECT_EQ(fired, made == nullptr);
        CGen4ChannelParallelShaderDecomposer::Delete(made);
        return fired;
    });
    EXPECT_EQ(1, failures);
}

// A decomposer whose handlers record their name and succeed; the flow-control closers also record
// the register of the opening instruction.
class CRecordingDecomposer : public CGen4_5ChannelParallelShaderDecomposer
{
public:
    using CGen4_5ChannelParallelShaderDecomposer::CGen4_5ChannelParallelShaderDecomposer;
    // Handler calls in the order they happened. Most entries are the bare method name; the for and
    // while handlers write a short text with a register number instead.
    std::vector<std::string> log;

// The stringized method name is what the routing table below compares with. Because of override, a
// handler whose name or signature changes in the base class stops compiling here instead of
// silently dropping out of the log. The handlers append nothing to the list.
#define RECORD(Name)                                                                                                  \
    RETVAL Name(const CShaderInstruction&, CGen4LIRInstructionList*) override                                         \
    {                                                                                                                 \
        log.push_back(#Name);                                                                                         \
        return RETVAL_SUCCESS;                                                                                        \
    }
    RECORD(DecomposeUnarySIMDInstruction)
    RECORD(DecomposeFRNDInstruction)
    RECORD(DecomposeFLERPInstruction)
    RECORD(DecomposeFSGNInstruction)
    RECORD(DecomposeCLAMPInstruction)
    RECORD(DecomposeMOVCNDInstruction)
    RECORD(DecomposeMOVSWZInstruction)
    RECORD(DecomposeBinarySIMDInstruction)
    RECORD(DecomposeBinaryTwoLValueInstruction)
    RECORD(DecomposeTernarySIMDInstruction)
    RECORD(DecomposeQuaternarySIMDInstruction)
    RECORD(DecomposeUnaryVectorInstruction)
    RECORD(DecomposeBinaryVectorInstruction)
    RECORD(DecomposeUnaryFlowControlInstruction)
    RECORD(DecomposeBinaryFlowControlInstruction)
    RECORD(DecomposeSwitchFlowControlInstruction)
    RECORD(DecomposeCaseFlowControlInstruction)
    RECORD(DecomposeDefaultFlowControlInstruction)
    RECORD(DecomposeEndSwitchFlowControlInstruction)
    RECORD(DecomposeSampleInstruction)
    RECORD(DecomposeSampleInstructionGradient)
    RECORD(DecomposeSampleInstructionSimd8)
    RECORD(DecomposeResinfoInstruction)
    RECORD(DecomposeMinMaxInstruction)
    RECORD(DecomposeMathInstruction)
    RECORD(DecomposeSimpleFlowControlInstruction)
#undef RECORD
    RETVAL DecomposeForFlowControlInstruction(const CShaderInstruction& i, CGen4LIRInstructionList*) override
    {
        // A for is identified by its destination register, the loop counter, and a while by source
        // register 0, its condition. Giving each loop in a test its own register lets the log tell
        // which opener a closer was paired with.
        log.push_back("for r" + std::to_string(i.GetDestinationRegister(0).GetRegister()));
        return RETVAL_SUCCESS;
    }
    RETVAL DecomposeWhileFlowControlInstruction(const CShaderInstruction& i, CGen4LIRInstructionList*) override
    {
        log.push_back("while r" + std::to_string(i.GetSourceRegister(0).GetRegister()));
        return RETVAL_SUCCESS;
    }
    // The closers take two instructions, their own and the opener that Decompose found for them,
    // so the one-instruction macro above does not fit. The text holds the closer's opcode and the
    // opener's register, as in "endfor 129 of r5".
    RETVAL DecomposeEndForFlowControlInstruction(const CShaderInstruction& end, const CShaderInstruction& opening,
                                                 CGen4LIRInstructionList*) override
    {
        log.push_back("endfor " + std::to_string(end.GetOpcode()) + " of r" +
                      std::to_string(opening.GetDestinationRegister(0).GetRegister()));
        return RETVAL_SUCCESS;
    }
    RETVAL DecomposeEndWhileFlowControlInstruction(const CShaderInstruction& end, const CShaderInstruction& opening,
                                                   CGen4LIRInstructionList*) override
    {
        log.push_back("endwhile " + std::to_string(end.GetOpcode()) + " of r" +
                      std::to_string(opening.GetSourceRegister(0).GetRegister()));
        return RETVAL_SUCCESS;
    }
};

// The members depend on their order: the stage takes the table from tables, and the decomposer
// takes that table and the address of the stage. They are built in this order and destroyed in
// reverse, so moving one up would use a member that does not exist yet.
struct SDispatch
{
    CTestTables tables;
    CTestStage stage{kerneltest::Platform(4), 8, tables.Table()};
    CRecordingDecomposer decomposer{nullptr, kerneltest::Platform(4), 8, &stage, tables.Table()};
    CGen4LIRInstructionList* list = nullptr;
    // ASSERT macros return from the enclosing function and do not compile in a constructor, hence
    // EXPECT here.
    SDispatch() { EXPECT_EQ(RETVAL_SUCCESS, CGen4LIRInstructionList::Create(list)); }
    ~SDispatch() { CGen4LIRInstructionList::Delete(list); }
    // Decomposes every line; the results in order.
    std::vector<RETVAL> Run(const std::string& listing)
    {
        // The instruction list lives only for this call, while the decomposer, its depths and its
        // open loops carry over to the next Run. A closer in a later Run is thus matched with an
        // index that was taken from an earlier list.
        CIRList ir = AssembleIR(listing);
        std::vector<RETVAL> results;
        // Text that does not assemble gives an empty result vector, which callers catch by
        // checking its size before indexing. The loop does not stop at a failing instruction, so
        // the results line up with the lines.
        for (unsigned int k = 0; ir && k < ir->GetInstructionCount(); ++k)
        {
            results.push_back(decomposer.Decompose(k, ir.get(), list));
        }
        return results;
    }
};

TEST(ChannelParallelDecomposer, DecomposeRoutesEachOpcodeToItsHandler)
{
    struct
    {
        const char* line;
        const char* handler;
    } const cases[] = {
        {"mov r0, r1", "DecomposeUnarySIMDInstruction"},
        {"frc r0, r1", "DecomposeUnarySIMDInstruction"},
        {"not r0, r1", "DecomposeUnarySIMDInstruction"},
        {"movc.gt r0, r1, r2, r3, r4", "DecomposeQuaternarySIMDInstruction"},
        {"swz r0, r1, r2, r3, r4", "DecomposeMOVSWZInstruction"},
        {"movcnd.nz r0, r1, r2, r3", "DecomposeMOVCNDInstruction"},
        {"add r0, r1, r2", "DecomposeBinarySIMDInstruction"},
        {"iadd r0, r1, r2", "DecomposeBinarySIMDInstruction"},
        {"xor r0, r1, r2", "DecomposeBinarySIMDInstruction"},
        {"rcp r0, r1", "DecomposeMathInstruction"},
        {"pow r0, r1, r2", "DecomposeMathInstruction"},
        {"sqrt r0, r1", "DecomposeMathInstruction"},
        {"clamp r0, r1, r2, r3", "DecomposeCLAMPInstruction"},
        {"dp4 r0, r1, r2", "DecomposeBinaryVectorInstruction"},
        {"lrp r0, r1, r2, r3", "DecomposeFLERPInstruction"},
        {"mad r0, r1, r2, r3", "DecomposeTernarySIMDInstruction"},
        {"max r0, r1, r2", "DecomposeMinMaxInstruction"},
        {"umin r0, r1, r2", "DecomposeMinMaxInstruction"},
        {"nrm4 r0, r1", "DecomposeUnaryVectorInstruction"},
        {"round_z r0, r1", "DecomposeFRNDInstruction"},
        {"fsgn r0, r1", "DecomposeFSGNInstruction"},
        {"imul r0, r1, r2, r3", "DecomposeBinaryTwoLValueInstruction"},
        {"if.nz r0.x", "DecomposeUnaryFlowControlInstruction"},
        {"if_cmp.gt r0.x, r1.x", "DecomposeBinaryFlowControlInstruction"},
        {"breakc.nz r0.x", "DecomposeUnaryFlowControlInstruction"},
        {"break_cmp.lt r0.x, r1.x", "DecomposeBinaryFlowControlInstruction"},
        {"else", "DecomposeSimpleFlowControlInstruction"},
        {"call 2", "DecomposeSimpleFlowControlInstruction"},
        {"switch r0.x", "DecomposeSwitchFlowControlInstruction"},
        {"default", "DecomposeDefaultFlowControlInstruction"},
        {"endswitch", "DecomposeEndSwitchFlowControlInstruction"},
        {"ld r0, r1, t0", "DecomposeSampleInstruction"},
        {"sample_l r0, r1, t0, s0", "DecomposeSampleInstruction"},
        {"sample_c_l r0, r1, t0, s0, r2", "DecomposeSampleInstructionSimd8"},
        {"resinfo r0, r1, t0", "DecomposeResinfoInstruction"},
    };
    for (const auto& c : cases)
    {
        // Each line gets a fresh decomposer, so depths, loop stacks and log start empty. Lines
        // such as else, endswitch or breakc stand alone without their opener; that works because
        // the recording handlers look at no surrounding flow.
        SDispatch d;
        const std::vector<RETVAL> results = d.Run(c.line);
        ASSERT_EQ(1u, results.size()) << c.line;
        EXPECT_EQ(RETVAL_SUCCESS, results[0]) << c.line;
        ASSERT_EQ(1u, d.decomposer.log.size()) << c.line;
        // The log entry is a std::string, so this compares text and not pointers.
        EXPECT_EQ(c.handler, d.decomposer.log[0]) << c.line;
    }
}

TEST(ChannelParallelDecomposer, OpcodesWithoutALoweringAnswerTwoAndAppendNothing)
{
    SDispatch d;
    // Only end succeeds, and it does so without calling a handler. The plain sample fails here
    // although sample_l and sample_c_l have handlers in the table above.
    const std::vector<RETVAL> results = d.Run("end\nsample r0, r1, t0, s0\nemit\nddx r0, r1\ndiscard.nz r0.x\ncut");
    ASSERT_EQ(6u, results.size());
    EXPECT_EQ(RETVAL_SUCCESS, results[0]); // 207
    for (unsigned int k = 1; k < results.size(); ++k)
    {
        EXPECT_EQ(RETVAL_FAILURE, results[k]) << k;
    }
    EXPECT_TRUE(d.decomposer.log.empty());
    EXPECT_EQ(0u, d.list->GetInstructionCount());
    // No instruction at the index, or no list at all: opcode 0.
    CIRList one = AssembleIR("mov r0, r1");
    EXPECT_EQ(RETVAL_FAILURE, d.decomposer.Decompose(1, one.get(), d.list));
    EXPECT_EQ(RETVAL_FAILURE, d.decomposer.Decompose(0, nullptr, d.list));
    // An opcode past the last one does not read.
    uint8_t* packed = one->GetLinearAddress();
    ASSERT_NE(nullptr, packed);
    ASSERT_EQ(RETVAL_SUCCESS, one->FindInstructionPointers());
    // Overwrites the opcode byte of the packed instruction in place with 208, one more than the
    // 207 of end. The pointer is fetched only after FindInstructionPointers has succeeded, and the
    // cast is needed because it comes back const.
    const_cast<uint8_t*>(one->GetInstructionPointer(0))[0] = 208;
    EXPECT_EQ(RETVAL_FAILURE, d.decomposer.Decompose(0, one.get(), d.list));
    EXPECT_TRUE(d.decomposer.log.empty());
}

TEST(ChannelParallelDecomposer, IfDepthIsCountedAndAGradientSampleRaisesOnlyTheMaximum)
{
    SDispatch d;
    const std::vector<RETVAL> results = d.Run("if.nz r0.x\nsample_d r0, r1, t0, s0, r2, r3\nendif");
    ASSERT_EQ(3u, results.size());
    // The if raises the depth to 1, and the gradient sample inside it reports one level more, 1 +
    // 1 = 2, without entering it. The single endif therefore brings the current depth back to 0.
    EXPECT_EQ(2u, d.stage.maxIfDepth);
    EXPECT_EQ(0u, d.decomposer.GetIfDepth());
    EXPECT_EQ(RETVAL_SUCCESS, results[2]);
    EXPECT_EQ("DecomposeSimpleFlowControlInstruction", d.decomposer.log.back());
    // Nested ifs report the new depth before their handler runs.
    SDispatch nested;
    // The plain and the comparing if count alike: three openers reach depth 3 and three endifs
    // return it to 0.
    nested.Run("if.nz r0.x\nif_icmp.eq r0.x, r1.x\nif.z r0.y\nendif\nendif\nendif");
    EXPECT_EQ(3u, nested.stage.maxIfDepth);
    EXPECT_EQ(0u, nested.decomposer.GetIfDepth());
}

TEST(ChannelParallelDecomposer, EachLoopCloserGetsItsOwnOpener)
{
    SDispatch d;
    // The while is kept as index 0 and the two fors as indices 1 and 2. The first endfor takes
    // back 2, the r5 loop, the second takes 1, the r3 loop, and endwhile takes 0, the r7 loop.
    const std::vector<RETVAL> results =
        d.Run("while r7.x\nfor r3, r1, r2, r4\nfor r5, r1, r2, r4\nendfor\nendfor\nendwhile");
    for (RETVAL result : results)
    {
        EXPECT_EQ(RETVAL_SUCCESS, result);
    }
    const std::vector<std::string> expected = {"while r7", "for r3", "for r5", "endfor 129 of r5", "endfor 129 of r3",
                                               "endwhile 125 of r7"};
    EXPECT_EQ(expected, d.decomposer.log);
    EXPECT_EQ(3u, d.stage.maxLoopDepth);
    EXPECT_EQ(0u, d.decomposer.GetLoopDepth());
}

TEST(ChannelParallelDecomposer, AnEndForWithoutAnOpenForAnswersTwoAfterLoweringTheDepth)
{
    SDispatch d;
    // The loop and the while bring the depth to 2. The endfor lowers it to 1 and only then finds
    // no open for, so the depth stays lowered although the result is a failure. The while is kept
    // on a stack of its own and is not taken by mistake.
    const std::vector<RETVAL> results = d.Run("loop\nwhile r1.x\nendfor");
    ASSERT_EQ(3u, results.size());
    EXPECT_EQ(RETVAL_FAILURE, results[2]);
    EXPECT_EQ(1u, d.decomposer.GetLoopDepth());
    EXPECT_EQ(2u, d.stage.maxLoopDepth);
    // The open while is still there for its own closer. Read from a list that has no instruction at its
    // index, the opener is empty (opcode 0) and the closer still runs.
    EXPECT_EQ(std::vector<RETVAL>{RETVAL_SUCCESS}, d.Run("endwhile"));
    // The while was remembered at index 1, but the new list has only index 0. The register
    // therefore reads as 0 and not as the r1 of the original while.
    EXPECT_EQ("endwhile 125 of r0", d.decomposer.log.back());
    EXPECT_EQ(std::vector<RETVAL>{RETVAL_FAILURE}, d.Run("endwhile"));
}

TEST(ChannelParallelDecomposer, AnOpenerWhoseIndexCannotBeKeptAnswersEightWithoutItsHandler)
{
    SDispatch d;
    CIRList ir = AssembleIR("for r3, r1, r2, r4\nwhile r1.x");
    for (unsigned int k = 0; k < 2; ++k)
    {
        // Declared outside the inner block so that the result outlives the guard. The comparisons
        // after the block may then allocate without meeting the injected failure.
        RETVAL result = RETVAL_SUCCESS;
        {
            // The instruction is read without allocating; the first allocation is the stack's node.
            kstd_test::FailNthAllocation fail(1);
            result = d.decomposer.Decompose(k, ir.get(), d.list);
            EXPECT_TRUE(fail.Fired());
        }
        EXPECT_EQ(RETVAL_OUT_OF_MEMORY, result) << k;
        // The depth is raised before the index is stored and is not taken back when storing fails:
        // 1 after the for, 2 after the while.
        EXPECT_EQ(k + 1, d.decomposer.GetLoopDepth()) << k;
    }
    EXPECT_TRUE(d.decomposer.log.empty());
    // Neither loop is open: their closers find empty stacks.
    EXPECT_EQ((std::vector<RETVAL>{RETVAL_FAILURE, RETVAL_FAILURE}), d.Run("endwhile\nendfor"));
}

TEST(ChannelParallelDecomposer, WithoutAParentLoopsFailAtThePushAndReturnsAreMain)
{
    CTestTables tables;
    CGen4ChannelParallelShaderDecomposer* made = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CGen4ChannelParallelShaderDecomposer::Create(nullptr, kerneltest::Platform(7), 8, nullptr,
                                                                           tables.Table(), made));
    CGen4LIRInstructionList* list = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CGen4LIRInstructionList::Create(list));
    // Loop labels and function labels come from the parent, so loop and call fail without one. The
    // ret and the label need nothing from it in what counts as the main function; they succeed and
    // append nothing.
    CIRList ir = AssembleIR("loop\nret\nlabel 2\ncall 2");
    EXPECT_EQ(RETVAL_FAILURE, made->Decompose(0, ir.get(), list));
    EXPECT_EQ(RETVAL_SUCCESS, made->Decompose(1, ir.get(), list));
    EXPECT_EQ(RETVAL_SUCCESS, made->Decompose(2, ir.get(), list));
    EXPECT_EQ(RETVAL_FAILURE, made->Decompose(3, ir.get(), list));
    EXPECT_EQ(0u, list->GetInstructionCount());
    EXPECT_TRUE(made->DecomposingMainFunction());
    EXPECT_EQ(0u, made->GetLoopLabel());
    EXPECT_EQ(0u, made->GetMaxIfDepth());
    // Without a parent there is nowhere to count, so the call has no effect and the getter still
    // answers 0.
    made->AddTemporaryScratchSpaceWrite();
    EXPECT_EQ(0u, made->GetNumTemporaryScratchSpaceWrites());
    CGen4LIRInstructionList::Delete(list);
    CGen4ChannelParallelShaderDecomposer::Delete(made);
}

TEST(ChannelParallelDecomposer, AStageFunctionLowersItsLoopsWithTheStageLabels)
{
    CTestTables tables;
    CTestStage stage(kerneltest::Platform(7), 8, tables.Table());
    CGen4ChannelParallelShaderDecomposer* channel = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CGen4ChannelParallelShaderDecomposer::Create(nullptr, kerneltest::Platform(7), 8, &stage,
                                                                           tables.Table(), channel));
    // The link runs both ways: the channel object got the stage as its parent at creation, and the
    // stage needs the channel to lower the function body. The channel can therefore be set only
    // after both exist.
    stage.channel = channel;
    CShaderFunction* function = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CShaderFunction::Create(true, false, 0, 0, function));
    // release gives up the test's ownership, so the list is not freed at the end of this statement
    // while the function still points to it.
    function->SetInstructionList(AssembleIR("loop\nloop\nbreak\nendloop\ncontinue\nendloop\nend").release());
    CGen4LIRInstructionList* list = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CGen4LIRInstructionList::Create(list));
    // In the listing the break inside the inner loop goes to that loop's break label 6. The
    // continue after the inner endloop goes to the outer continue label 2, so the inner labels
    // must have been popped by then. Each endloop writes its continue label, the jump back and its
    // break label.
    EXPECT_EQ(RETVAL_SUCCESS, stage.DecomposeFunction(function, list));
    // Outer loop 1, 2, 3; inner loop 4, 5, 6; then the four outputs leave.
    EXPECT_EQ(tables.Expand("fc 43\nlabel 1\nfc 43\nlabel 4\nfc 47 #6\nlabel 5\nfc 44 #4\nlabel 6\nfc 45 #2\n"
                            "label 2\nfc 44 #1\nlabel 3\n"
                            "out <- r{O0}\nout <- r{O1}\nout <- r{O2}\nout <- r{O3}\n"),
              Listing(*list));
    EXPECT_EQ(2u, stage.maxLoopDepth);
    EXPECT_EQ(0u, channel->GetLoopDepth());
    EXPECT_TRUE(stage.loops.empty());
    CGen4LIRInstructionList::Delete(list);
    CShaderFunction::Delete(function);
    CGen4ChannelParallelShaderDecomposer::Delete(channel);
}

TEST(ChannelParallelDecomposer, TheStageQuestionsGoToTheParent)
{
    SDispatch d;
    // The values differ from what the object answers without a parent, such as a main function
    // flag of true, so a getter that did not ask the stage would be noticed. Resource 4 is left
    // unset and reads as type 0.
    d.stage.resourceTypes[3] = SHADER_RESOURCE_TYPE(7);
    d.stage.indexedOutputs.insert(2);
    d.stage.mainFunction = false;
    d.stage.functionNumber = 4;
    CGen4ChannelParallelShaderDecomposer& c = d.decomposer;
    EXPECT_EQ(SHADER_RESOURCE_TYPE(7), c.GetShaderResourceType(3));
    EXPECT_EQ(SHADER_RESOURCE_TYPE(0), c.GetShaderResourceType(4));
    EXPECT_TRUE(c.IsOutputRegisterIndexed(2));
    EXPECT_FALSE(c.IsOutputRegisterIndexed(1));
    EXPECT_FALSE(c.DecomposingMainFunction());
    EXPECT_EQ(4u, c.CurrentShaderFunctionNumber());
    EXPECT_EQ(RETVAL_SUCCESS, c.PushLoopLabels());
    EXPECT_EQ(1u, c.GetLoopLabel());
    EXPECT_EQ(2u, c.GetContinueLabel());
    EXPECT_EQ(3u, c.GetBreakLabel());
    EXPECT_EQ(RETVAL_SUCCESS, c.PopLoopLabels());
    // After the pop no loop is open, and the loop label reads 0 again, as it does without a
    // parent.
    EXPECT_EQ(0u, c.GetLoopLabel());
    unsigned int label = 0;
    EXPECT_EQ(RETVAL_SUCCESS, c.GetFunctionLabel(9, label));
    EXPECT_EQ(4u, label);
    c.AddTemporaryScratchSpaceWrite();
    c.AddOutputScratchSpaceWrite();
    c.AddOutputScratchSpaceWrite();
    c.AddSpillFillScratchSpaceReadWrite();
    EXPECT_EQ(1u, c.GetNumTemporaryScratchSpaceWrites());
    EXPECT_EQ(2u, c.GetNumOutputScratchSpaceWrites());
    EXPECT_EQ(1u, c.GetNumSpillFillScratchSpaceReadWrites());
    // The smaller second value must not replace the first: the stage keeps the maximum, 3, and not
    // the last depth reported.
    c.TrackMaxLoopDepth(3);
    c.TrackMaxLoopDepth(2);
    EXPECT_EQ(3u, c.GetMaxLoopDepth());
    // Not forwarded: the jump-target label stacks belong to generation 6.
    EXPECT_EQ(RETVAL_FAILURE, c.PushOneJIPLabel());
    EXPECT_EQ(RETVAL_FAILURE, c.PopOneBreakLabel());
}

} // namespace
