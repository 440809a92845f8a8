// The LIR interpreter on hand-written programs whose outputs are worked out by hand: operations,
// swizzles, partial and predicated writes, structured flow, loops with breaks, calls, phis by
// predecessor, and the runs it must refuse.
#include "tests/lir/support/LIRInterpreter.h"
#include "tests/lir/support/TestFunctionList.h"

#include <gtest/gtest.h>

#include <string>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

// Shared by the tests below that assemble listings, except the channel-serial one, which builds
// its own for another core.
const CLIRText kText(3);

// Channel 0 reads 0, 10, 20, 30 from every input; channel 1 reads n, n + 10, n + 20, n + 30 from rn.
SLIRRunSetup TwoChannels()
{
    // r0 is 0, 10, 20, 30 in both channels while r1 is one higher in channel 1, so "cmp r0, r1"
    // holds in channel 1 and not in channel 0. The predicate, branch and phi cases rely on this to
    // send the two channels different ways.
    return InputSetup(
        2, 4, [](unsigned int channel, unsigned int reg, unsigned int c) { return channel * reg + 10 * c; }, 1000);
}

// Flattens a run into one comparable string: channels are parted by " / ", the entries of a
// channel by "; " and the words of an entry by a space. Registers named in a single out share one
// entry, so "out r8, r9" prints eight words with no semicolon.
std::string Text(const SLIRRun& run)
{
    // A failed run yields its message alone, so outputs gathered before the failure never show up
    // in an expectation.
    if (!run.ok)
    {
        return std::string("error: ") + run.error;
    }
    std::string s;
    for (size_t channel = 0; channel < run.outputs.size(); ++channel)
    {
        s += channel == 0 ? "" : " / ";
        for (size_t k = 0; k < run.outputs[channel].size(); ++k)
        {
            s += k == 0 ? "" : "; ";
            for (size_t w = 0; w < run.outputs[channel][k].size(); ++w)
            {
                const SLIRWord& word = run.outputs[channel][k][w];
                if (w != 0)
                {
                    s += ' ';
                }
                // An undefined word prints as "u" whatever its value holds, so no case can depend
                // on leftover bits.
                s += word.defined ? std::to_string(word.value) : std::string("u");
            }
        }
    }
    return s;
}

struct SCase
{
    const char* name;
    std::string listing;
    // Compared as a prefix of the run's text, so an error case may give just the start of the
    // message.
    std::string expected;
    int phiBlock = -1; // a block whose first instruction is a phi to enter into its phi list
    // With 1, the test puts "func 0:" in front of the listing; with more, the listing has to carry
    // its own func lines.
    unsigned int functions = 1;
};

// The if arm writes only r5 and the else arm only r6, with the phi opening block 3 where they
// meet. "phi r6, r5" gives 0 in channel 0 (else, r6 from r1) and 2 in channel 1 (if, r5 from r2),
// so the first source belongs to the else arm. Swapped, each channel picks the register its own
// arm never wrote and prints "u".
std::string Diamond(const char* phi)
{
    return std::string("f30 = cmp r0, r1\nif f30\nr5 = mov r2\nelse\nr6 = mov r1\nendif\n") + phi + "\nout r9.xxxx\n";
}

// An open loop that each case must close: r5 counts up from 0, r6 is the limit 3 and r7 the step
// 1. With the plain while, the compare of r5 with 3 fails once r5 is 3. With the break case, the
// compare of 1 with r5 first holds at r5 = 2, so the loop ends a pass earlier.
const char* const kLoop = "r5 = movi 0\nr6 = movi 3\nr7 = movi 1\nlabel 1\ndo\nr5 = add r5, r7\n";

TEST(LIRInterpreter, RunsProgramsAsTheirInstructionsDefine)
{
    const SCase cases[] = {
        {"add", "r5 = add r0, r1\nout r5\n", "0 20 40 60 / 1 21 41 61"},
        {"swizzle", "out r1.wzyx\n", "30 20 10 0 / 31 21 11 1"},
        {"partial write", "r5 = mov r0\nr5.y = mov r1\nout r5\n", "0 10 20 30 / 0 11 20 30"},
        {"predicate", "f30 = cmp r0, r1\n(f30) r5 = mov r2\nout r5\n", "u u u u / 2 12 22 32"},
        {"inverted predicate", "f30 = cmp r0, r1\n(!f30) r5 = mov r2\nout r5\n", "0 10 20 30 / u u u u"},
        {"if and else", "f30 = cmp r0, r1\nif f30\nr5 = mov r2\nelse\nr5 = mov r1\nendif\nout r5.xxxx\n",
         "0 0 0 0 / 2 2 2 2"},
        {"loop", std::string(kLoop) + "f30 = cmp r5, r6\nwhile f30, 1\nlabel 2\nout r5.xxxx\n", "3 3 3 3 / 3 3 3 3"},
        {"break", std::string(kLoop) + "f31 = cmp r7, r5\nbreak f31, 2\nf30 = cmp r5, r6\nwhile f30, 1\nlabel 2\nout r5.xxxx\n",
         "2 2 2 2 / 2 2 2 2"},
        {"call", "func 0:\nr5 = movi 4\ncall 1\nout r5.xxxx\nfunc 1:\nfunc 1\nr5 = add r5, r5\nret\n", "8 8 8 8 / 8 8 8 8",
         -1, 2},
        {"phi by predecessor", Diamond("r9 = phi r6, r5"), "0 0 0 0 / 2 2 2 2", 3},
        {"phi sources swapped", Diamond("r9 = phi r5, r6"), "u u u u / u u u u", 3},
        {"split and join", "r10:2 = join r1, r2\nr5, r6 = split r10:2\nout r6.xxxx, r5.yyyy\n",
         "0 0 0 0 10 10 10 10 / 2 2 2 2 11 11 11 11"},
        {"copy and immediate", "r5 = movi 7\nr6 = copy r5\nout r6.xxxx\n", "7 7 7 7 / 7 7 7 7"},
        {"init", "r5 = mov r1\ninit r5\nout r5.xxxx\n", "u u u u / u u u u"},
        {"spill and fill", "spill r0, r1, 3\nspill r0, r2, 4\nr8 = fill r0, 4\nr9 = fill r0, 3\nout r8, r9\n",
         "0 10 20 30 0 10 20 30 / 2 12 22 32 1 11 21 31"},
        {"fill of a scratch register never written", "spill r0, r1, 3\nr8 = fill r0, 5\nout r8\n", "u u u u / u u u u"},
        {"scattered fill of what the spill wrote", "spill r0, r1:2, 6\nr8:2 = sfill r0, 6\nr10 = sfill r0, 7\nout r8:2, r10\n",
         "0 10 20 30 0 10 20 30 0 10 20 30 / 1 11 21 31 2 12 22 32 2 12 22 32"},
        {"flag spill and fill", "f30 = cmp r0, r1\nr5 = flagreg f30\nf31 = regflag r5\n(f31) r6 = mov r2\nout r5, r6\n",
         "0 0 0 0 u u u u / 1 1 1 1 2 12 22 32"},
        {"flag copy", "f30 = cmp r0, r1\nf31 = copyflag f30\n(f31) r6 = mov r2\nout r6\n", "u u u u / 2 12 22 32"},
        {"phi in a block without predecessors", "r9 = phi r0\nout r9\n", "error: 'r9 = phi r0' in B0 reached from a block that is not a predecessor", 0},
        {"runaway loop", "r5 = movi 0\nlabel 1\ndo\nwhile 1\nlabel 2\n", "error: step limit reached"},
        {"branch on an undefined flag", "if f30\nendif\nout r0\n", "error: a branch on an undefined flag: 'if f30'"},
    };
    for (const SCase& c : cases)
    {
        const std::string listing = c.functions == 1 ? std::string("func 0:\n") + c.listing : c.listing;
        // One entry per function; entry 1 is set to 1 for the two-function listing, which holds a
        // single "call 1".
        std::vector<unsigned int> sites(c.functions, 0);
        if (c.functions > 1)
        {
            sites[1] = 1;
        }
        STestFunctionList made(kText, Program(listing, sites));
        // A listing that fails to build ends the whole test here, so the cases after it do not
        // run.
        ASSERT_NE(nullptr, made.list) << c.name;
        if (c.phiBlock >= 0)
        {
            // Assembling the listing leaves the phi as an ordinary first instruction, so it is
            // entered in the block's phi list before the run. Block 3 is the join of the diamond;
            // block 0 gives the case of a phi with no predecessor to choose by.
            CGen4LIRBasicBlock* block = made.Graph(0).GetBlock(static_cast<unsigned int>(c.phiBlock));
            ASSERT_TRUE(block->m_Phis.AddTail(*block->Begin())) << c.name;
        }
        const std::string got = Text(RunLIR(*made.list, TwoChannels()));
        // The full text goes into the failure message, since the comparison itself sees only the
        // prefix.
        EXPECT_EQ(c.expected, got.substr(0, c.expected.size())) << c.name << ": " << got;
    }
}

TEST(LIRInterpreter, ConstantLoadsReadTheRunsBuffer)
{
    // Dword d of buffer 0 is 100 + d: a block load's registers are owords 3 and 4, a dual load's the
    // oword 5, a scattered load's every component dword 0 of oword 2.
    const std::string listing = "func 0:\nr8:2 = bload r0, 3\nr10 = dload r0, 5\nr11 = sload r0, 2\nout r8:2, r10, r11\n";
    STestFunctionList made(kText, Program(listing, {0}));
    ASSERT_NE(nullptr, made.list);
    SLIRRunSetup setup = TwoChannels();
    // An oword is four dwords, so oword 3 starts at dword 12 and reads 112 to 115, oword 5 gives
    // 120 to 123, and dword 0 of oword 2 is 108. Any other buffer answers 0, which makes a load
    // from the wrong one visible.
    setup.constant = [](unsigned int buffer, unsigned int dword) { return buffer == 0 ? 100 + dword : 0; };
    const std::string expected = "112 113 114 115 116 117 118 119 120 121 122 123 108 108 108 108";
    EXPECT_EQ(expected + " / " + expected, Text(RunLIR(*made.list, setup)));
    // The same program without the constant function must fail at its first load rather than read
    // made-up values.
    const std::string none = Text(RunLIR(*made.list, TwoChannels()));
    EXPECT_EQ(0u, none.find("error: 'r8:2 = bload r0, 3' reads a constant buffer the run does not have")) << none;
}

// Channel-serial arithmetic on the family 8 core (which has the minimum and maximum), constants as
// bit patterns: 2.0 = 1073741824, 3.0 = 1077936128, 0.5 = 1056964608, 1.0 = 1065353216,
// +Inf = 2139095040, a NaN 2143289344, -0 = 2147483648.
TEST(LIRInterpreter, ChannelSerialArithmeticAsDefined)
{
    const CLIRText core8(8);
    struct SOpCase
    {
        const char* name;
        const char* body;
        const char* expected; // every component of r9
    };
    // Results are compared as bit patterns, so the two zeros and different NaNs count as different
    // answers. A comparison with a NaN is false, so minimum and maximum both return source 1 then,
    // whichever source holds the NaN. Likewise +0 < -0 is false, so that minimum is source 1, -0.
    // Rounding down goes toward minus infinity, so the fraction of -1.25 is -1.25 + 2 = 0.75,
    // whereas conversion to integer truncates -2.75 to -2. 3e9 exceeds the signed 32-bit range and
    // has no defined result.
    const SOpCase cases[] = {
        {"multiply-add", "r5 = movi 1073741824\nr6 = movi 1077936128\nr7 = movi 1056964608\nr9 = cs.fmad r5, r6, r7\n",
         "1087373312"}, // 6.5
        {"multiply-add of Inf x 0: the NaN of the tables",
         "r5 = movi 2139095040\nr6 = movi 0\nr7 = movi 1065353216\nr9 = cs.fmad r5, r6, r7\n", "2147483647"},
        // sel.l: source 0 only where source 0 < source 1.
        {"minimum of +0 and -0", "r5 = movi 0\nr6 = movi 2147483648\nr9 = cs.fmin r5, r6\n", "2147483648"},
        {"minimum of -0 and +0", "r5 = movi 2147483648\nr6 = movi 0\nr9 = cs.fmin r5, r6\n", "0"},
        {"minimum of a negated +0 and +0", "r5 = movi 0\nr9 = cs.fmin -r5, r5\n", "0"},
        {"minimum of 1 and a NaN", "r5 = movi 1065353216\nr6 = movi 2143289344\nr9 = cs.fmin r5, r6\n", "2143289344"},
        {"minimum of a NaN and 1", "r5 = movi 2143289344\nr6 = movi 1065353216\nr9 = cs.fmin r5, r6\n", "1065353216"},
        // sel.ge: source 0 where source 0 >= source 1.
        {"maximum of +0 and -0", "r5 = movi 0\nr6 = movi 2147483648\nr9 = cs.fmax r5, r6\n", "0"},
        {"maximum of -0 and +0", "r5 = movi 2147483648\nr6 = movi 0\nr9 = cs.fmax r5, r6\n", "2147483648"},
        {"maximum of a NaN and 1", "r5 = movi 2143289344\nr6 = movi 1065353216\nr9 = cs.fmax r5, r6\n", "1065353216"},
        {"maximum of 1 and a NaN", "r5 = movi 1065353216\nr6 = movi 2143289344\nr9 = cs.fmax r5, r6\n", "2143289344"},
        {"round down of -1.5", "r5 = movi 3217031168\nr9 = cs.frndd r5\n", "3221225472"},       // -2
        {"round down of -0.25", "r5 = movi 3196059648\nr9 = cs.frndd r5\n", "3212836864"},      // -1
        {"fraction of -1.25", "r5 = movi 3214934016\nr9 = cs.ffrc r5\n", "1061158912"},         // 0.75
        {"float to integer of -2.75", "r5 = movi 3224371200\nr9 = cs.f2d r5\n", "4294967294"}, // -2
        {"float to integer of 3e9", "r5 = movi 1328730206\nr9 = cs.f2d r5\n", "u"},
        {"float to integer of a NaN", "r5 = movi 2143289344\nr9 = cs.f2d r5\n", "u"},
        {"integer to float of -3", "r5 = movi 4294967293\nr9 = cs.d2f r5\n", "3225419776"},
        {"integer to float of a negated 3", "r5 = movi 3\nr9 = cs.d2f -r5\n", "3225419776"},
    };
    for (const SOpCase& c : cases)
    {
        // Names the case in every failure below, including the fatal one when the list is not
        // built.
        SCOPED_TRACE(c.name);
        STestFunctionList made(core8, Program(std::string("func 0:\n") + c.body + "out r9.xxxx\n", {0}));
        ASSERT_NE(nullptr, made.list);
        const std::string w = c.expected;
        // One channel with zero inputs is enough, as each body sets its sources with movi. The out
        // repeats the x component, hence the expected word four times, and here the whole text
        // must match.
        EXPECT_EQ(w + " " + w + " " + w + " " + w, Text(RunLIR(*made.list, InputSetup(1, 4, [](unsigned int, unsigned int, unsigned int) { return 0u; }))));
    }
}

// CompareRuns is directional: the run before a change comes first, the run after it second. An
// empty string means the second is acceptable, otherwise the text names the difference.
TEST(LIRInterpreter, ComparisonAllowsAnUndefinedWordToBecomeDefinedOnly)
{
    SLIRRun before;
    before.ok = true;
    // One channel with one output of two words, the first defined as 1 and the second undefined.
    // Each variant below is a copy with a single change, so each message has one cause.
    before.outputs = {{{SLIRWord{1, true}, SLIRWord{}}}};
    SLIRRun refined = before;
    // Filling in the undefined word is accepted, because nothing could have relied on its value.
    refined.outputs[0][0][1] = SLIRWord{5, true};
    EXPECT_EQ("", CompareRuns(before, refined));
    SLIRRun lost = before;
    lost.outputs[0][0][0] = SLIRWord{};
    EXPECT_EQ("channel 0, output 0, word 0: 1 became undefined", CompareRuns(before, lost));
    SLIRRun changed = before;
    changed.outputs[0][0][0].value = 2;
    EXPECT_EQ("channel 0, output 0, word 0: 1 became 2", CompareRuns(before, changed));
    SLIRRun shorter = before;
    // Dropping an output is reported by count for the channel, with no word position.
    shorter.outputs[0].clear();
    EXPECT_EQ("channel 0: 1 outputs, then 0", CompareRuns(before, shorter));
}

} // namespace
