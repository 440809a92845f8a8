// The channel-serial flow control and loops as listings: the one-source forms (condition into F by a
// not-equal compare with 0, or a predicate copy), the comparison forms, the conditional loop end, and
// the FOR and WHILE lowerings of generations 4.0 and 4.5 (5.75 inherits 4.5). Expected listings are
// worked out by hand from the lowering rules; the test stage's first loop has the labels 1 (loop),
// 2 (continue) and 3 (break).
#include "GHAL3D/decomposer/ChannelSerialDecomposer.h"
#include "tests/decomposer/support/ChannelSerialListing.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/kstd/AllocTestSupport.h"

#include <gtest/gtest.h>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

using Handler = ChannelSerialHandler;

// Pointers to member functions, so that one helper can drive either handler through the fixture's
// channel.
const Handler kUnary = &CGen4ChannelSerialShaderDecomposer::DecomposeUnaryFlowControlInstruction;
const Handler kBinary = &CGen4ChannelSerialShaderDecomposer::DecomposeBinaryFlowControlInstruction;

// The result and the listing are checked independently: a refused line may still have emitted
// instructions, as the conditional return does, and those are compared too.
struct SCase
{
    const char* line;
    const char* listing;
    RETVAL result = RETVAL_SUCCESS;
};

// The core number selects the lowering: the tests use 3 for generation 4.0, 4 and 7 for 4.5, and 8
// for generation 6. Eight temporaries cover the r0 to r5 of the listings. The global data is kept
// as a plain pointer, so its owner must outlive the fixture built from these options.
SChannelSerialOptions Options(uint32_t core, const void* globalData = nullptr)
{
    SChannelSerialOptions options = OnCore(core);
    options.temporaries = 8;
    options.globalData = globalData;
    return options;
}

// One line through a handler with one loop open in the stage.
void ExpectHandler(Handler handler, const SCase& t, const SChannelSerialOptions& options = Options(7))
{
    // The handler is called directly, so no loop instruction has run to create labels. Pushing one
    // set by hand gives continue and break their targets, 2 and 3; the if forms are unaffected by
    // it.
    CChannelSerialFixture f(options);
    ASSERT_EQ(RETVAL_SUCCESS, f.Stage().PushLoopLabels());
    EXPECT_EQ(t.result, (f.Channel()->*handler)(AssembleInstruction(t.line), f.List())) << t.line;
    EXPECT_EQ(t.listing, ChannelSerialListing(f)) << t.line;
}

// A listing through Decompose.
void ExpectRun(const SCase& t, const SChannelSerialOptions& options)
{
    // Here the text may hold several lines, and loop labels come from the loop openings in the
    // text itself. That makes this the helper for complete loops, while single instructions go
    // through the handler directly.
    CChannelSerialFixture f(options);
    EXPECT_EQ(t.result, f.Run(t.line)) << t.line;
    EXPECT_EQ(t.listing, ChannelSerialListing(f)) << t.line;
}

// F holds "value is not zero" for both tests, and the zero test differs only in the "inv" on the
// flow control instruction. For r0.x = 0 the compare leaves F false, so "if.z" with its inverted
// condition is taken and "if.nz" is not.
TEST(ChannelSerialFlowControl, OneSourceFormsTestTheValueOrThePredicateInF)
{
    const SCase cases[] = {
        // The zero test acts where F (value not zero) is false.
        {"if.z r0.x",
         "dm 19 S0.x/p0 <- r0.x/p0\n"
         "csc 24 F/p0 <- S0.x/p0 #0x0 c=5\n"
         "fc 34 <- F/p0 inv\n"},
        // Source 0's modifiers go on the comparison; the swizzle picks what S0.x holds.
        {"if.nz -|r1.w|",
         "dm 19 S0.x/p0 <- r1.w/p0\n"
         "csc 24 F/p0 <- -|S0.x/p0| #0x0 c=5\n"
         "fc 34 <- F/p0\n"},
        // A predicate condition is copied into F: no comparison.
        {"if.nz p0.y",
         "dm 20 F/p0 <- P.y/p0\n"
         "fc 34 <- F/p0\n"},
        {"if.z p0.w",
         "dm 20 F/p0 <- P.w/p0\n"
         "fc 34 <- F/p0 inv\n"},
        {"continuec.z r2.y",
         "dm 19 S0.x/p0 <- r2.y/p0\n"
         "csc 24 F/p0 <- S0.x/p0 #0x0 c=5\n"
         "fc 46 <- F/p0 #2 inv\n"},
        {"breakc.nz r0.x",
         "dm 19 S0.x/p0 <- r0.x/p0\n"
         "csc 24 F/p0 <- S0.x/p0 #0x0 c=5\n"
         "fc 48 <- F/p0 #3\n"},
        // A conditional return is refused after its condition.
        {"retc.nz r0.x",
         "dm 19 S0.x/p0 <- r0.x/p0\n"
         "csc 24 F/p0 <- S0.x/p0 #0x0 c=5\n",
         RETVAL_FAILURE},
    };
    for (const SCase& t : cases)
    {
        ExpectHandler(kUnary, t);
    }
}

// The refusal has to come before the source is loaded, which the empty listing proves. It differs
// from the conditional return, which is refused only after its load and compare were emitted.
TEST(ChannelSerialFlowControl, AnInvalidTestFieldIsRefusedBeforeAnything)
{
    for (unsigned int test : {0u, 3u})
    {
        for (const char* line : {"if.nz r0.x", "breakc.nz r0.x", "enddo.nz r0.x"})
        {
            CChannelSerialFixture f(Options(7));
            // With a loop open, breakc and enddo have their labels, so the failure cannot come
            // from the absence of a loop.
            ASSERT_EQ(RETVAL_SUCCESS, f.Stage().PushLoopLabels());
            CShaderInstruction instruction = AssembleInstruction(line);
            // The header is changed in a local copy and then written back; without SetHeader the
            // instruction would keep its valid test.
            SShaderOpcodeToken header = instruction.GetHeader();
            header.SetTest(test);
            instruction.SetHeader(header);
            EXPECT_EQ(RETVAL_FAILURE, f.Channel()->DecomposeUnaryFlowControlInstruction(instruction, f.List()))
                << line << " test " << test;
            EXPECT_EQ("", ChannelSerialListing(f)) << line << " test " << test;
        }
    }
}

// The condition sits after label 2, the target of a continue, so a channel that continues still
// evaluates it before going round again. These cases run as whole listings because "do" has to
// open the loop that "enddo" closes.
TEST(ChannelSerialFlowControl, ADoLoopEndsOnItsConditionTestedAfterTheContinueLabel)
{
    // In the last case the literal 0 is compared with 0 for not equal, which makes F false in
    // every channel. The jump back to label 1 is taken where F is true, so the loop is left after
    // one pass.
    const SCase cases[] = {
        // The non-zero test ends the loop where the value is non-zero: the jump back is inverted. The
        // condition runs under NoCMask (flag byte 4), after the continue label.
        {"do\nenddo.nz r0.x",
         "fc 43\n"
         "label 1\n"
         "label 2\n"
         "dm 19 S0.x/p0 <- r0.x/p0 flags=4\n"
         "csc 24 F/p0 <- S0.x/p0 #0x0 c=5 flags=4\n"
         "fc 49 <- F/p0 #1 inv\n"
         "label 3\n"},
        {"do\nenddo.z p0.w",
         "fc 43\n"
         "label 1\n"
         "label 2\n"
         "dm 20 F/p0 <- P.w/p0 flags=4\n"
         "fc 49 <- F/p0 #1\n"
         "label 3\n"},
        // The early-return wrapper: ends after its first pass.
        {"do\nbreakc.nz r1.x\nenddo.z l(0)",
         "fc 43\n"
         "label 1\n"
         "dm 19 S0.x/p0 <- r1.x/p0\n"
         "csc 24 F/p0 <- S0.x/p0 #0x0 c=5\n"
         "fc 48 <- F/p0 #3\n"
         "label 2\n"
         "cs 0 S0.x/p0 <- #0x0 flags=4\n"
         "csc 24 F/p0 <- S0.x/p0 #0x0 c=5 flags=4\n"
         "fc 49 <- F/p0 #1\n"
         "label 3\n"},
    };
    for (const SCase& t : cases)
    {
        ExpectRun(t, Options(7));
    }
    // An enddo alone has no loop label to jump back to and must fail.
    CChannelSerialFixture f(Options(7));
    EXPECT_EQ(RETVAL_FAILURE, f.Run("enddo.nz r0.x")) << "no loop is open";
}

// The swizzle is resolved by the load, so "-r1.y" arrives in S1.x from r1.y and the minus appears
// on the compare. The opcode follows the data type, 22 for float, 24 for signed and 25 for
// unsigned, and c follows the relation: 2 equal, 3 greater or equal, 4 less, 5 not equal. Since F
// is the relation itself, no "inv" is needed.
TEST(ChannelSerialFlowControl, ComparisonFormsCompareTheXComponents)
{
    // In the last case the literal 1 is loaded as 0x3F800000, the bit pattern of the float 1.0,
    // which suits the float compare of the break.
    const SCase cases[] = {
        {"if_cmp.ge r0.x, -r1.y",
         "dm 19 S0.x/p0 <- r0.x/p0\n"
         "dm 19 S1.x/p0 <- r1.y/p0\n"
         "csc 22 F/p0 <- S0.x/p0 -S1.x/p0 c=3\n"
         "fc 34 <- F/p0\n"},
        {"if_icmp.lt -r0.x, r1.x",
         "dm 19 S0.x/p0 <- r0.x/p0\n"
         "dm 19 S1.x/p0 <- r1.x/p0\n"
         "csc 24 F/p0 <- -S0.x/p0 S1.x/p0 c=4\n"
         "fc 34 <- F/p0\n"},
        {"if_ucmp.ne r0.z, r1.x",
         "dm 19 S0.x/p0 <- r0.z/p0\n"
         "dm 19 S1.x/p0 <- r1.x/p0\n"
         "csc 25 F/p0 <- S0.x/p0 S1.x/p0 c=5\n"
         "fc 34 <- F/p0\n"},
        // The break compares floats, whatever the data.
        {"break_cmp.lt r2.x, |r3.x|",
         "dm 19 S0.x/p0 <- r2.x/p0\n"
         "dm 19 S1.x/p0 <- r3.x/p0\n"
         "csc 22 F/p0 <- S0.x/p0 |S1.x/p0| c=4\n"
         "fc 48 <- F/p0 #3\n"},
        {"break_cmp.eq l(1), r3.x",
         "cs 0 S0.x/p0 <- #0x3F800000\n"
         "dm 19 S1.x/p0 <- r3.x/p0\n"
         "csc 22 F/p0 <- S0.x/p0 S1.x/p0 c=2\n"
         "fc 48 <- F/p0 #3\n"},
    };
    for (const SCase& t : cases)
    {
        ExpectHandler(kBinary, t);
    }
}

TEST(ChannelSerialFlowControl, TheIntegerSourceWorkaroundMovesTheModifierIntoTheLoad)
{
    // The options below carry the pointer from Get(), so this object has to live through both
    // calls.
    kerneltest::CTestGlobalData global;
    global.SetWorkaround(18, 0);
    // The negate is applied by an extra integer move of S0.x onto itself, after which the compare
    // reads S0.x plain. r1.x has no modifier and gets no such move.
    ExpectHandler(kBinary,
                  {"if_icmp.lt -r0.x, r1.x",
                   "dm 19 S0.x/p0 <- r0.x/p0\n"
                   "cs 5 S0.x/p0 <- -S0.x/p0\n"
                   "dm 19 S1.x/p0 <- r1.x/p0\n"
                   "csc 24 F/p0 <- S0.x/p0 S1.x/p0 c=4\n"
                   "fc 34 <- F/p0\n"},
                  Options(7, global.Get()));
    // The float break keeps its modifiers (the workaround does not name it).
    ExpectHandler(kBinary,
                  {"break_cmp.lt -r0.x, r1.x",
                   "dm 19 S0.x/p0 <- r0.x/p0\n"
                   "dm 19 S1.x/p0 <- r1.x/p0\n"
                   "csc 22 F/p0 <- -S0.x/p0 S1.x/p0 c=4\n"
                   "fc 48 <- F/p0 #3\n"},
                  Options(7, global.Get()));
}

// The load is repeated for the second pass, marked q=2, while the compare and the if appear once
// and read the registers of pass 0 only.
TEST(ChannelSerialFlowControl, FlowControlIsEmittedOnceAndComparesFirstPassRegisters)
{
    SChannelSerialOptions options = Options(7);
    options.passes = 2;
    options.width = 2;
    ExpectHandler(kUnary,
                  {"if.z r0.x",
                   "dm 19 S0.x/p0 <- r0.x/p0\n"
                   "dm 19 S0.x/p1 <- r0.x/p1 q=2\n"
                   "csc 24 F/p0 <- S0.x/p0 #0x0 c=5\n"
                   "fc 34 <- F/p0 inv\n"},
                  options);
}

// Each line runs in its own fixture, so a refusal cannot be the after-effect of an earlier one.
// The empty listing shows that not even the selector of the switch is loaded.
TEST(ChannelSerialFlowControl, SwitchIsRefusedInEveryForm)
{
    for (uint32_t core : {3u, 4u, 7u})
    {
        for (const char* line : {"switch r0.x", "case l(1)", "default", "endswitch"})
        {
            CChannelSerialFixture f(Options(core));
            EXPECT_EQ(RETVAL_FAILURE, f.Run(line)) << line << " on core " << core;
            EXPECT_EQ("", ChannelSerialListing(f)) << line << " on core " << core;
        }
    }
}

// The counter starts one step low because the loop adds the step before it tests. With initial 0,
// limit 3 and step 1 it is stored as -1, becomes 0 at the first test, and the body runs for 0, 1
// and 2; at 3 the test "counter < limit" fails and the inverted break leaves.
TEST(ChannelSerialLoops, Generation40StepsAndTestsAtTheTop)
{
    // The operands are counter, initial value, limit and step. Counter, limit and step are loaded
    // again at the top of each iteration, so changes made by the body count. A continue goes to
    // label 2 and from there back to label 1, where the step is added, so it cannot skip the step.
    ExpectRun({"for r1.x, r2.x, r3.x, r4.x\nendfor",
               // Counter = initial - step, then per iteration counter += step and the test.
               "dm 19 S0.x/p0 <- r2.x/p0\n"
               "dm 19 S2.x/p0 <- r4.x/p0\n"
               "cs 43 D0.x/p0 <- S0.x/p0 -S2.x/p0\n"
               "dm 19 r1.x/p0 <- D0.x/p0\n"
               "fc 43\n"
               "label 1\n"
               "dm 19 D0.x/p0 <- r1.x/p0\n"
               "dm 19 S1.x/p0 <- r3.x/p0\n"
               "dm 19 S2.x/p0 <- r4.x/p0\n"
               "cs 43 D0.x/p0 <- D0.x/p0 S2.x/p0\n"
               "dm 19 r1.x/p0 <- D0.x/p0\n"
               "csc 24 F/p0 <- D0.x/p0 S1.x/p0 c=4\n"
               "fc 48 <- F/p0 #3 inv\n"
               // The end only closes the loop.
               "label 2\n"
               "fc 44 #1\n"
               "label 3\n"},
              Options(3));
    // The step's negate flips; the limit's modifiers go on the test.
    ExpectRun({"for r1.x, |r2.x|, -r3.x, -r4.x\nendfor",
               "dm 19 S0.x/p0 <- r2.x/p0\n"
               "dm 19 S2.x/p0 <- r4.x/p0\n"
               "cs 43 D0.x/p0 <- |S0.x/p0| S2.x/p0\n"
               "dm 19 r1.x/p0 <- D0.x/p0\n"
               "fc 43\n"
               "label 1\n"
               "dm 19 D0.x/p0 <- r1.x/p0\n"
               "dm 19 S1.x/p0 <- r3.x/p0\n"
               "dm 19 S2.x/p0 <- r4.x/p0\n"
               "cs 43 D0.x/p0 <- D0.x/p0 -S2.x/p0\n"
               "dm 19 r1.x/p0 <- D0.x/p0\n"
               "csc 24 F/p0 <- D0.x/p0 -S1.x/p0 c=4\n"
               "fc 48 <- F/p0 #3 inv\n"
               "label 2\n"
               "fc 44 #1\n"
               "label 3\n"},
              Options(3));
    // The while tests at the top in every pass (quarter 0), breaks on the first pass's F.
    SChannelSerialOptions two = Options(3);
    // Two passes at width 2 show which parts of a while are repeated per pass.
    two.passes = 2;
    two.width = 2;
    // Unlike "if.z", the while puts the requested relation itself into F: equal (c=2) for the zero
    // test. F then means "keep looping", and the break is always the inverted one.
    ExpectRun({"while.z r0.yyyy\nendwhile",
               "fc 43\n"
               "label 1\n"
               "dm 19 S0.x/p0 <- r0.y/p0\n"
               "dm 19 S0.x/p1 <- r0.y/p1 q=2\n"
               "csc 24 F/p0 <- S0.x/p0 #0x0 c=2\n"
               "csc 24 F/p1 <- S0.x/p1 #0x0 c=2\n"
               "fc 48 <- F/p0 #3 inv\n"
               "label 2\n"
               "fc 44 #1\n"
               "label 3\n"},
              two);
}

// The loop is entered only if the first test holds, and afterwards the test at the end decides.
// With initial 0, limit 3 and step 1 the body runs for 0, 1 and 2, then the end computes 3 and
// falls through to label 3. With initial 3 the entry break is taken and the body never runs.
TEST(ChannelSerialLoops, Generation45TestsBeforeTheLoopAndAtItsEnd)
{
    for (uint32_t core : {4u, 7u})
    {
        // The helper's messages do not mention the core, so the trace supplies it when a listing
        // differs.
        SCOPED_TRACE("core " + std::to_string(core));
        // The entry break stands before label 1, so the jump back does not repeat it. In the form
        // with two counter components both start from the same value, hence a single entry test;
        // at the end both tests write the same F, so y's, coming last, is the one the jump reads.
        ExpectRun({"for r1.x, r2.x, r3.x, r4.x\nendfor",
                   "dm 19 S0.x/p0 <- r2.x/p0\n"
                   "dm 19 S1.x/p0 <- r3.x/p0\n"
                   "dm 19 D0.x/p0 <- S0.x/p0\n"
                   "dm 19 r1.x/p0 <- D0.x/p0\n"
                   "csc 24 F/p0 <- S0.x/p0 S1.x/p0 c=4\n"
                   "fc 43\n"
                   "fc 48 <- F/p0 #3 inv\n"
                   "label 1\n"
                   // The end: step and test under NoCMask after the continue label.
                   "label 2\n"
                   "dm 19 D0.x/p0 <- r1.x/p0 flags=4\n"
                   "dm 19 S1.x/p0 <- r3.x/p0 flags=4\n"
                   "dm 19 S2.x/p0 <- r4.x/p0 flags=4\n"
                   "cs 43 D0.x/p0 <- D0.x/p0 S2.x/p0 flags=4\n"
                   "dm 19 r1.x/p0 <- D0.x/p0 flags=4\n"
                   "csc 24 F/p0 <- D0.x/p0 S1.x/p0 c=4 flags=4\n"
                   "fc 49 <- F/p0 #1\n"
                   "label 3\n"},
                  Options(core));
        // Two counter components: two adds, stores and tests, y's deciding. A modified initial value
        // moves as an integer.
        ExpectRun({"for r1.xy, -r2.x, r3.x, l(2)\nendfor",
                   "dm 19 S0.x/p0 <- r2.x/p0\n"
                   "dm 19 S1.x/p0 <- r3.x/p0\n"
                   "cs 5 D0.x/p0 <- -S0.x/p0\n"
                   "cs 5 D0.y/p0 <- -S0.x/p0\n"
                   "dm 19 r1.x/p0 <- D0.x/p0\n"
                   "dm 19 r1.y/p0 <- D0.y/p0\n"
                   "csc 24 F/p0 <- -S0.x/p0 S1.x/p0 c=4\n"
                   "fc 43\n"
                   "fc 48 <- F/p0 #3 inv\n"
                   "label 1\n"
                   "label 2\n"
                   "dm 19 D0.x/p0 <- r1.x/p0 flags=4\n"
                   "dm 19 D0.y/p0 <- r1.y/p0 flags=4\n"
                   "dm 19 S1.x/p0 <- r3.x/p0 flags=4\n"
                   "cs 0 S2.x/p0 <- #0x2 flags=4\n"
                   "cs 43 D0.x/p0 <- D0.x/p0 S2.x/p0 flags=4\n"
                   "cs 43 D0.y/p0 <- D0.y/p0 S2.x/p0 flags=4\n"
                   "dm 19 r1.x/p0 <- D0.x/p0 flags=4\n"
                   "dm 19 r1.y/p0 <- D0.y/p0 flags=4\n"
                   "csc 24 F/p0 <- D0.x/p0 S1.x/p0 c=4 flags=4\n"
                   "csc 24 F/p0 <- D0.y/p0 S1.x/p0 c=4 flags=4\n"
                   "fc 49 <- F/p0 #1\n"
                   "label 3\n"},
                  Options(core));
        // The condition is lowered twice, and the second copy loads r0 again because the body may
        // have changed it. The swizzle is applied in both copies: "yyyy" puts r0.y into S0.x, and
        // "zxyw" in the listing after it puts r0.z there.
        ExpectRun({"while.nz r0.yyyy\nendwhile",
                   "dm 19 S0.x/p0 <- r0.y/p0\n"
                   "csc 24 F/p0 <- S0.x/p0 #0x0 c=5\n"
                   "fc 43\n"
                   "fc 48 <- F/p0 #3 inv\n"
                   "label 1\n"
                   "label 2\n"
                   "dm 19 S0.x/p0 <- r0.y/p0 flags=4\n"
                   "csc 24 F/p0 <- S0.x/p0 #0x0 c=5 flags=4\n"
                   "fc 49 <- F/p0 #1\n"
                   "label 3\n"},
                  Options(core));
        // The value the swizzle puts in x is tested, as the IR reads it.
        ExpectRun({"while.z r0.zxyw\nendwhile",
                   "dm 19 S0.x/p0 <- r0.z/p0\n"
                   "csc 24 F/p0 <- S0.x/p0 #0x0 c=2\n"
                   "fc 43\n"
                   "fc 48 <- F/p0 #3 inv\n"
                   "label 1\n"
                   "label 2\n"
                   "dm 19 S0.x/p0 <- r0.z/p0 flags=4\n"
                   "csc 24 F/p0 <- S0.x/p0 #0x0 c=2 flags=4\n"
                   "fc 49 <- F/p0 #1\n"
                   "label 3\n"},
                  Options(core));
    }
}

// Every loop takes three labels when it opens: 1 to 3 for the for, 4 to 6 for the while inside it.
// The break in the inner loop therefore goes to 6, and once endwhile has closed that loop, the
// continue goes to the outer label 2. The counter's step follows label 2, so the continue still
// advances it.
TEST(ChannelSerialLoops, NestedLoopsTargetTheirOwnLabels)
{
    ExpectRun({"for r1.x, r2.x, r3.x, r4.x\nwhile.nz r0.x\nbreakc.z r5.x\nendwhile\ncontinuec.nz r5.y\nendfor",
               "dm 19 S0.x/p0 <- r2.x/p0\n"
               "dm 19 S1.x/p0 <- r3.x/p0\n"
               "dm 19 D0.x/p0 <- S0.x/p0\n"
               "dm 19 r1.x/p0 <- D0.x/p0\n"
               "csc 24 F/p0 <- S0.x/p0 S1.x/p0 c=4\n"
               "fc 43\n"
               "fc 48 <- F/p0 #3 inv\n"
               "label 1\n"
               "dm 19 S0.x/p0 <- r0.x/p0\n"
               "csc 24 F/p0 <- S0.x/p0 #0x0 c=5\n"
               "fc 43\n"
               "fc 48 <- F/p0 #6 inv\n"
               "label 4\n"
               "dm 19 S0.x/p0 <- r5.x/p0\n"
               "csc 24 F/p0 <- S0.x/p0 #0x0 c=5\n"
               "fc 48 <- F/p0 #6 inv\n"
               "label 5\n"
               "dm 19 S0.x/p0 <- r0.x/p0 flags=4\n"
               "csc 24 F/p0 <- S0.x/p0 #0x0 c=5 flags=4\n"
               "fc 49 <- F/p0 #4\n"
               "label 6\n"
               "dm 19 S0.x/p0 <- r5.y/p0\n"
               "csc 24 F/p0 <- S0.x/p0 #0x0 c=5\n"
               "fc 46 <- F/p0 #2\n"
               "label 2\n"
               "dm 19 D0.x/p0 <- r1.x/p0 flags=4\n"
               "dm 19 S1.x/p0 <- r3.x/p0 flags=4\n"
               "dm 19 S2.x/p0 <- r4.x/p0 flags=4\n"
               "cs 43 D0.x/p0 <- D0.x/p0 S2.x/p0 flags=4\n"
               "dm 19 r1.x/p0 <- D0.x/p0 flags=4\n"
               "csc 24 F/p0 <- D0.x/p0 S1.x/p0 c=4 flags=4\n"
               "fc 49 <- F/p0 #1\n"
               "label 3\n"},
              Options(7));
}

// The base class's own form refuses the four loop instructions.
class CBaseForm : public CGen4ChannelSerialShaderDecomposer
{
public:
    using CGen4ChannelSerialShaderDecomposer::CGen4ChannelSerialShaderDecomposer;
};

TEST(ChannelSerialLoops, TheBaseFormRefusesForAndWhile)
{
    CChannelSerialFixture f(Options(7));
    // Built on the fixture's own stage and table, and therefore declared after the fixture.
    // Handing it to UseChannel makes Run drive this object in place of the fixture's channel.
    CBaseForm base(nullptr, f.Platform(), f.ExecutionSize(), &f.Stage(), f.Table());
    f.UseChannel(&base);
    for (const char* listing : {"for r1.x, r2.x, r3.x, r4.x", "while.nz r0.x"})
    {
        EXPECT_EQ(RETVAL_FAILURE, f.Run(listing)) << listing;
    }
    // The end handlers receive the opening instruction too, since the 4.5 lowering reads its
    // operands again for the step and the test at the end. They are called directly here because
    // the refused openings leave no loop that a listing could close.
    const CShaderInstruction opening = AssembleInstruction("for r1.x, r2.x, r3.x, r4.x");
    EXPECT_EQ(RETVAL_FAILURE, base.DecomposeEndForFlowControlInstruction(AssembleInstruction("endfor"), opening,
                                                                         f.List()));
    EXPECT_EQ(RETVAL_FAILURE, base.DecomposeEndWhileFlowControlInstruction(AssembleInstruction("endwhile"),
                                                                           AssembleInstruction("while.nz r0.x"),
                                                                           f.List()));
    // One check for all four refusals: they share the fixture's list, so an instruction emitted by
    // any of them would show here.
    EXPECT_EQ("", ChannelSerialListing(f));
}

// Every allocation of a while opening failing in turn: the failure is the result, the list holds a
// prefix of the full lowering, and nothing is appended for the failed step.
TEST(ChannelSerialLoops, AFailedCreationEndsTheWhileWithItsResult)
{
    // One core for each of the two lowerings, which make their instructions in a different order.
    for (uint32_t core : {3u, 4u})
    {
        SCOPED_TRACE("core " + std::to_string(core));
        const CShaderInstruction instruction = AssembleInstruction("while.nz r0.x");
        std::string full;
        {
            // The complete lowering without a failure, kept as the reference for the prefix check.
            CChannelSerialFixture f(Options(core));
            ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->DecomposeWhileFlowControlInstruction(instruction, f.List()));
            full = ChannelSerialListing(f);
        }
        const int failures = kstd_test::ForEachAllocationFailure(
            [&](uint64_t n)
            {
                // Built before the failure is armed, so that allocations of the fixture itself are
                // not counted or made to fail.
                CChannelSerialFixture f(Options(core));
                RETVAL result = 0;
                bool fired = false;
                {
                    // The block ends the injected failure before the listing is built, because
                    // building the listing's strings allocates as well. Fired has to be read while
                    // the object still exists.
                    kstd_test::FailNthAllocation fail(n);
                    result = f.Channel()->DecomposeWhileFlowControlInstruction(instruction, f.List());
                    fired = fail.Fired();
                }
                const std::string made = ChannelSerialListing(f);
                // If nothing fired, the lowering made fewer than n allocations and ran to its end,
                // so only the prefix check applies.
                if (fired)
                {
                    EXPECT_EQ(RETVAL_OUT_OF_MEMORY, result) << "allocation " << n;
                    EXPECT_NE(full, made) << "allocation " << n;
                }
                // Compares the start of the full listing, as long as what was made, with what was
                // made. An empty listing passes, as when the very first allocation fails; an extra
                // or different line does not.
                EXPECT_EQ(0u, full.compare(0, made.size(), made)) << "allocation " << n << ":\n" << made;
                return fired;
            });
        // Guards against an empty success: if no allocation had failed, the checks for the out of
        // memory result would never have run.
        EXPECT_LT(0, failures);
    }
    // Generation 4.0: the loop instruction is the first thing made.
    CChannelSerialFixture f(Options(3));
    {
        // The generation 4.5 while loads and compares before it opens the loop, whereas here
        // nothing comes before the loop instruction, so failing the first allocation must leave
        // the list empty.
        kstd_test::FailNthAllocation fail(1);
        EXPECT_EQ(RETVAL_OUT_OF_MEMORY,
                  f.Channel()->DecomposeWhileFlowControlInstruction(AssembleInstruction("while.nz r0.x"), f.List()));
    }
    EXPECT_EQ("", ChannelSerialListing(f));
}

} // namespace

namespace
{

// A predicated call runs inside an if on its predicate: the predicate's first selected component in
// F, the if on F (inverted for a negated predicate), the plain call, the end of the if.
TEST(ChannelSerialFlowControl, APredicatedCallIsACallInsideAnIfOnItsPredicate)
{
    const SCase cases[] = {
        {"(p0.y) call 5", "dm 20 F/p0 <- P.y/p0\nfc 34 <- F/p0\nfn 57 L5 <- c0 c0 c0 c0 c0 #1\nfc 42\n"},
        {"(!p0.w) call 5", "dm 20 F/p0 <- P.w/p0\nfc 34 <- F/p0 inv\nfn 57 L5 <- c0 c0 c0 c0 c0 #1\nfc 42\n"},
    };
    // Both generations are expected to give the same listing, the if and its end included.
    for (uint32_t core : {3u, 7u})
    {
        for (const SCase& t : cases)
        {
            CChannelSerialFixture f(Options(core));
            // The call registers are set in the table by hand and must be there before Run lowers
            // the call.
            f.Table()->m_CallRegisterCount = 1;
            f.Table()->m_FirstCallRegister = 4;
            EXPECT_EQ(t.result, f.Run(t.line)) << t.line;
            EXPECT_EQ(t.listing, ChannelSerialListing(f)) << t.line << " core " << core;
        }
    }
    // Here the flow control carries explicit labels: the if targets label 1, placed right after
    // the call, and the end of the if names label 3, which directly follows it. The earlier cores
    // list the same construct with no labels at all.
    SChannelSerialOptions gen6 = Options(8);
    gen6.gen6Labels = true;
    CChannelSerialFixture f(gen6);
    f.Table()->m_CallRegisterCount = 1;
    f.Table()->m_FirstCallRegister = 4;
    // Generation 6: the if jumps to the label after the call where F is set (the inverse).
    EXPECT_EQ(RETVAL_SUCCESS, f.Run("(!p0.w) call 5"));
    EXPECT_EQ("dm 20 F/p0 <- P.w/p0\nfc6 34 <- F/p0 #1 inv\n"
              "fn6 57 L5 <- c0 c0 c1 c2 c3 c4 c5 c6 c7 #2,4294967295,0,0,0,0,0,0,0\nlabel 1\nfc6 42 #3\nlabel 3\n",
              ChannelSerialListing(f));
}

} // namespace
