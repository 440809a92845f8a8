// The decomposer interface: the platform and workaround questions, the base answers, and the simple
// flow-control lowering with the labels of a test stage (golden listings).
#include "GHAL3D/decomposer/Gen4ShaderDecomposer.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/LIRTypes.h"
#include "tests/decomposer/support/IRList.h"
#include "tests/decomposer/support/LIRListing.h"
#include "tests/decomposer/support/TestStage.h"
#include "tests/decomposer/support/TestTables.h"
#include "tests/kernel/support/TestKernelLibrary.h"

#include <gtest/gtest.h>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

// Owns one instruction list for the length of a test. A failed Create is recorded with EXPECT
// because a constructor cannot use the ASSERT macros, which return from the function they stand
// in; the test goes on after it.
struct SList
{
    CGen4LIRInstructionList* list = nullptr;
    SList() { EXPECT_EQ(RETVAL_SUCCESS, CGen4LIRInstructionList::Create(list)); }
    ~SList() { CGen4LIRInstructionList::Delete(list); }
};

TEST(ShaderDecomposer, DataPortUnitsAreBytesBeforeGeneration6AndOwordsOrDwordsFrom6)
{
    // units is indexed by the alignment value itself, so its order has to follow the numbers 0, 1
    // and 2 that the loop casts to the enum. On core 8 these give 16, 4 and 1; on core 7 all three
    // give 1.
    struct
    {
        uint32_t core;
        unsigned int units[3];
    } const cases[] = {{3, {1, 1, 1}}, {4, {1, 1, 1}}, {6, {1, 1, 1}}, {7, {1, 1, 1}}, {8, {16, 4, 1}}, {9, {16, 4, 1}}};
    for (const auto& c : cases)
    {
        CTestStage stage(kerneltest::Platform(c.core), 8, nullptr);
        for (unsigned int align = 0; align < 3; ++align)
        {
            EXPECT_EQ(c.units[align], stage.GetDataPortMessageUnitSize(DATA_PORT_MESSAGE_ALIGN(align)))
                << "core " << c.core << " align " << align;
        }
        // Native FMAX changes at the same core as the units do, so one table of cores serves both
        // questions.
        EXPECT_EQ(c.core >= 8, stage.IsNativeFMAXSupported()) << c.core;
    }
}

TEST(ShaderDecomposer, TheIntegerSourceWorkaroundTakesExactlyOneModifierUnderItsBit)
{
    // Two sets of global data are kept so that the same instruction can be asked about with the
    // bit set and clear: "iadd r0, -r1, r2" needs the workaround under the first and not under the
    // second.
    kerneltest::CTestGlobalData withBit;
    withBit.SetWorkaround(18, 0);
    kerneltest::CTestGlobalData without;
    // One modifier on an integer source counts, either the negation or the absolute value; none or
    // both together do not. The type of the source decides, not that of the result: itof reads an
    // integer and is caught, while ftoi and mul read floats and are not.
    struct
    {
        const char* line;
        bool set;
        bool expected;
    } const cases[] = {
        {"iadd r0, -r1, r2", true, true},   {"iadd r0, |r1|, r2", true, true}, {"iadd r0, -|r1|, r2", true, false},
        {"iadd r0, r1, r2", true, false},   {"iadd r0, -r1, r2", false, false}, {"mul r0, -r1, r2", true, false},
        {"imul r0, r1, -r2, r3", true, true}, {"itof r0, -r1", true, true},   {"imax r0, -r1, r2", true, true}, {"ftoi r0, -r1", true, false},
    };
    for (const auto& c : cases)
    {
        CTestStage stage(kerneltest::Platform(7), 8, nullptr, c.set ? withBit.Get() : without.Get());
        const CShaderInstruction instruction = IR(c.line);
        EXPECT_EQ(c.expected, stage.IsIntegerSourceWorkaroundRequired(instruction, 0)) << c.line;
    }
    // The question is per source.
    CTestStage stage(kerneltest::Platform(7), 8, nullptr, withBit.Get());
    // Source 1 is the plain r2, so the answer is false although source 0 of the same instruction
    // is negated and the bit is set.
    EXPECT_FALSE(stage.IsIntegerSourceWorkaroundRequired(IR("iadd r0, -r1, r2"), 1));
}

TEST(ShaderDecomposer, TheBaseAnswersAreTheUnsupportedAndEmptyForms)
{
    CTestStage stage(kerneltest::Platform(7), 8, nullptr);
    CGen4ShaderDecomposer& base = stage;
    SList l;
    // 55 is a marker: the two label questions below must fail without writing to their output.
    unsigned int label = 55;
    // The qualified name calls the base version directly, bypassing virtual dispatch, so a version
    // in the test stage cannot answer in its place. The other questions go through the ordinary
    // call.
    EXPECT_EQ(RETVAL_FAILURE, base.CGen4ShaderDecomposer::GetFunctionLabel(1, label));
    EXPECT_EQ(55u, label);
    EXPECT_EQ(RETVAL_FAILURE, base.GetNextUniqueLabel(label));
    EXPECT_EQ(55u, label);
    EXPECT_EQ(7u, base.GetShaderResourceReturnType(0));
    EXPECT_EQ(7u, base.GetShaderResourceStride(0, SHADER_FILE_TEMPORARY));
    EXPECT_EQ(3u, unsigned(base.GetChannelParallelExecutionMode()));
    EXPECT_FALSE(base.NoJIPLabel());
    EXPECT_FALSE(base.UsesIPBasedFlowControl());
    EXPECT_EQ(RETVAL_SUCCESS, base.ObtainActiveChannel(l.list));
    EXPECT_EQ(RETVAL_SUCCESS, base.DecomposeNull(l.list));
    // A null instruction pointer is accepted here because the base form has nothing to lower.
    EXPECT_EQ(RETVAL_SUCCESS, base.Decompose(0, nullptr, l.list));
    EXPECT_EQ(RETVAL_FAILURE, base.SetKillsPixel());
    EXPECT_EQ(RETVAL_FAILURE, base.PushOneJIPLabel());
    EXPECT_EQ(RETVAL_SUCCESS, base.Initialize());
    // One count at the end covers the three calls that were given the list: they report success
    // and append nothing.
    EXPECT_EQ(0u, l.list->GetInstructionCount());
}

// A stage whose next labels are loop 7, continue 8, break 9, with call registers 2 from 5.
struct SFlow
{
    // The tables must be declared before the stage, since members are built in declaration order
    // and the stage's constructor takes the table pointer.
    CTestTables tables;
    CTestStage stage;
    SList l;
    explicit SFlow(unsigned int executionSize = 8)
        : tables(STableCounts{executionSize == 4, 4, 4, 4, {}, 0, 0, 0, 0}),
          stage(kerneltest::Platform(7), executionSize, tables.Table())
    {
        stage.nextLabel = 7;
        // The call registers are set after the stage was built and still take effect, so lowering
        // reads them through the table at each call. A later test relies on this when it sets the
        // count to 0.
        tables.Table()->m_CallRegisterCount = 2;
        tables.Table()->m_FirstCallRegister = 5;
    }
    // Parses one line and lowers it into the shared list, so the results of successive calls
    // accumulate and Text gives them all in order.
    RETVAL Lower(const std::string& line)
    {
        return stage.DecomposeSimpleFlowControlInstruction(IR(line), l.list);
    }
    std::string Text() const { return Listing(*l.list); }
};

TEST(ShaderDecomposer, SimpleFlowControlLowersLoopsToLabelsAndJumps)
{
    // At the end of a loop the continue label comes before the jump back to 7, so that a continue
    // to 8 still reaches that jump, and the break label comes after it, so that a break to 9
    // passes it. The conditional forms are refused here, append nothing and leave an open loop
    // open.
    struct
    {
        const char* line;
        bool openLoop; // a loop 7, 8, 9 is open before the line
        RETVAL result;
        const char* listing;
        size_t openAfter;
    } const cases[] = {
        {"loop", false, RETVAL_SUCCESS, "fc 43\nlabel 7\n", 1},
        {"do", false, RETVAL_SUCCESS, "fc 43\nlabel 7\n", 1},
        {"endloop", true, RETVAL_SUCCESS, "label 8\nfc 44 #7\nlabel 9\n", 0},
        {"break", true, RETVAL_SUCCESS, "fc 47 #9\n", 1},
        {"continue", true, RETVAL_SUCCESS, "fc 45 #8\n", 1},
        {"else", false, RETVAL_SUCCESS, "fc 41\n", 0},
        {"endif", false, RETVAL_SUCCESS, "fc 42\n", 0},
        {"if.nz r0.x", false, RETVAL_FAILURE, "", 0},
        {"breakc.nz r0.x", true, RETVAL_FAILURE, "", 1},
        {"while r0.x", false, RETVAL_FAILURE, "", 0},
    };
    for (const auto& c : cases)
    {
        SFlow f;
        if (c.openLoop)
        {
            // The labels are pushed directly instead of lowering a "loop" line, which keeps the
            // listing down to what the line under test appends.
            ASSERT_EQ(RETVAL_SUCCESS, f.stage.PushLoopLabels());
        }
        EXPECT_EQ(c.result, f.Lower(c.line)) << c.line;
        EXPECT_EQ(c.listing, f.Text()) << c.line;
        EXPECT_EQ(c.openAfter, f.stage.loops.size()) << c.line;
    }
}

TEST(ShaderDecomposer, TheInstructionFlagBecomesBitZeroOfEveryLoweredInstruction)
{
    SFlow f;
    // The loop takes labels 7 to 9, so function 4 gets 10 at its call. The break has no flag of
    // its own and is listed without one, although the loop it leaves had it; the flag is not
    // carried from one instruction to the next.
    f.stage.mainFunction = false;
    EXPECT_EQ(RETVAL_SUCCESS, f.Lower("loop {flag}"));
    EXPECT_EQ(RETVAL_SUCCESS, f.Lower("call 4 {flag}"));
    EXPECT_EQ(RETVAL_SUCCESS, f.Lower("break"));
    EXPECT_EQ("fc 43 flags=1\nlabel 7\nfn 57 L4 <- r5 r6 r6 r6 r6 #10 flags=1\nfc 47 #9\n", f.Text());
}

TEST(ShaderDecomposer, AFailingPopIsReportedAfterTheLoopEndWasAppended)
{
    SFlow f;
    ASSERT_EQ(RETVAL_SUCCESS, f.stage.PushLoopLabels());
    // The two labels and the jump are in the list before the pop is tried, so a failure result
    // does not mean that the list is unchanged.
    f.stage.popResult = RETVAL_FAILURE;
    EXPECT_EQ(RETVAL_FAILURE, f.Lower("endloop"));
    EXPECT_EQ("label 8\nfc 44 #7\nlabel 9\n", f.Text());
}

TEST(ShaderDecomposer, FunctionStartAndReturnAppendNothingInTheMainFunction)
{
    // The start of a function must not even reserve a label here, which the empty functionLabels
    // shows.
    for (const char* line : {"ret", "label 3"})
    {
        SFlow f;
        EXPECT_EQ(RETVAL_SUCCESS, f.Lower(line)) << line;
        EXPECT_EQ("", f.Text()) << line;
        EXPECT_TRUE(f.stage.functionLabels.empty()) << line;
    }
}

TEST(ShaderDecomposer, CallsAndReturnsBindTheCallRegistersRepeatingTheLast)
{
    // Two call registers from r5 are r5 and r6; the remaining operands repeat r6 until all five
    // are bound.
    SFlow f;
    f.stage.mainFunction = false;
    EXPECT_EQ(RETVAL_SUCCESS, f.Lower("call 3"));
    EXPECT_EQ(RETVAL_SUCCESS, f.Lower("label 3"));
    EXPECT_EQ(RETVAL_SUCCESS, f.Lower("ret"));
    // Function 3 takes label 7 at the call; the start finds it again.
    EXPECT_EQ("fn 57 L3 <- r5 r6 r6 r6 r6 #7\n"
              "label 7\n"
              "fn 58 L3\n"
              "fn 59 L0 <- r5 r6 r6 r6 r6\n",
              f.Text());
    // At execution size 4 ten operands are bound instead of five, and the last register is
    // repeated nine times.
    SFlow wide(4);
    EXPECT_EQ(RETVAL_SUCCESS, wide.Lower("call 2"));
    EXPECT_EQ("fn 57 L2 <- r5 r6 r6 r6 r6 r6 r6 r6 r6 r6 #7\n", wide.Text());
}

TEST(ShaderDecomposer, ACallWhoseLabelIsNotFoundAppendsNothing)
{
    // Both error codes must come through unchanged, which tells a handed-on result from one
    // replaced by a general failure.
    for (RETVAL failure : {RETVAL_OUT_OF_MEMORY, RETVAL_FAILURE})
    {
        SFlow f;
        f.stage.mainFunction = false;
        f.stage.functionLabelResult = failure;
        EXPECT_EQ(failure, f.Lower("call 3"));
        EXPECT_EQ(failure, f.Lower("label 3"));
        EXPECT_EQ("", f.Text());
    }
    // Without return-address registers a call has nowhere to keep its address.
    SFlow f;
    f.tables.Table()->m_CallRegisterCount = 0;
    EXPECT_EQ(RETVAL_FAILURE, f.Lower("call 3"));
    EXPECT_EQ("", f.Text());
}

} // namespace
