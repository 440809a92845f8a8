// The LIR interpreter on programs with the real flow-control and function families, outputs worked out
// by hand: per-channel if and else, loops, breaks and continues on a flag's swizzled channel and its
// inverse, calls and returns over the stack (cores 7 and 8), and the generation 6 branches that compare
// in the branch itself.
#include "GHAL3D/lir/instructions/Gen4LabelInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CommonFlowControlInstruction.h"
#include "tests/lir/support/LIRInterpreter.h"
#include "tests/lir/support/RealFlowControl.h"
#include "tests/lir/support/TestFunctionList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

// Channel 0 reads 0, 10, 20, 30 from every input; channel 1 reads n, n + 10, n + 20, n + 30 from rn.
SLIRRunSetup TwoChannels()
{
    // The word is channel * register + 10 * component: in channel 1 r2 reads 2, 12, 22, 32, so a
    // result there shows which register and component it came from.
    return InputSetup(
        2, 4, [](unsigned int channel, unsigned int reg, unsigned int c) { return channel * reg + 10 * c; },
        1000);
}

// Splits the records of a channel by "; " and the channels by " / ". A failed run becomes "error:
// " and its message, so one column of expected strings covers both values and failures.
std::string Text(const SLIRRun& run)
{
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
                s += word.defined ? std::to_string(word.value) : std::string("u");
            }
        }
    }
    return s;
}

// The opening of a counting loop that the cases finish: r5 counts from 0, r6 is the bound 3 and r7
// the step 1. The add comes first in the body, so r5 is already 1 at the first test. The closing
// while goes back to label 1, and each case places label 2 behind it as the target of a break.
const char* const kLoop = "r5 = movi 0\nr6 = movi 3\nr7 = movi 1\nlabel 1\ndo\nr5 = add r5, r7\n";
// f31 = r1 < r0.wzyx: set in x (the channel's n or 0 below 30), clear in w, in both channels.
const char* const kMixedFlag = "f31 = cmp r1, r0.wzyx\n";

TEST(LIRInterpreterFlow, RunsTheRealFamiliesPerChannel)
{
    struct SCase
    {
        const char* name;
        std::string listing;
        std::string expected;
        // A listing with one function leaves out its "func 0:" line, which the test puts in front;
        // one with more functions writes all of these lines itself.
        unsigned int functions = 1;
    };
    // In "nested ifs" channel 1 has f30 set, enters the outer if, fails the inverted inner one and
    // takes its else, 3; channel 0 skips the whole block and keeps 1. In "break" 1 < r5 is false
    // at 1 and true at 2, so the loop ends before the bound. In "continue on a clear channel" r5
    // goes to 2, then to 4, where 4 < 3 ends the loop.
    const SCase cases[] = {
        // r0 < r1 holds in channel 1 only.
        {"if and else", "f30 = cmp r0, r1\nif f30\nr5 = mov r2\nelse\nr5 = mov r1\nendif\nout r5.xxxx\n",
         "0 0 0 0 / 2 2 2 2"},
        {"inverted if without else",
         "r5 = movi 9\nf30 = cmp r0, r1\nif !f30\nr5 = mov r2\nendif\nout r5.xxxx\n", "0 0 0 0 / 9 9 9 9"},
        {"nested ifs",
         "r5 = movi 1\nf30 = cmp r0, r1\nif f30\nif !f30\nr5 = movi 2\nelse\nr5 = movi 3\nendif\nendif\nout "
         "r5.xxxx\n",
         "1 1 1 1 / 3 3 3 3"},
        {"loop", std::string(kLoop) + "f30 = cmp r5, r6\nwhile f30, 1\nlabel 2\nout r5.xxxx\n",
         "3 3 3 3 / 3 3 3 3"},
        {"break",
         std::string(kLoop) +
             "f31 = cmp r7, r5\nbreak f31, 2\nf30 = cmp r5, r6\nwhile f30, 1\nlabel 2\nout r5.xxxx\n",
         "2 2 2 2 / 2 2 2 2"},
        // The break reads the w channel of the flag: clear, so its inverse leaves at once.
        {"break on the inverse of a swizzled channel",
         std::string(kLoop) + kMixedFlag +
             "break !f31.wwww, 2\nf30 = cmp r5, r6\nwhile f30, 1\nlabel 2\nout r5.xxxx\n",
         "1 1 1 1 / 1 1 1 1"},
        {"break on a swizzled channel that is clear",
         std::string(kLoop) + kMixedFlag +
             "break f31.wwww, 2\nf30 = cmp r5, r6\nwhile f30, 1\nlabel 2\nout r5.xxxx\n",
         "3 3 3 3 / 3 3 3 3"},
        // A continue skips the second add: one per iteration (3), or two per iteration without it (4).
        {"continue on a set channel",
         std::string(kLoop) + kMixedFlag +
             "continue f31.xxxx, 3\nr5 = add r5, r7\nlabel 3\nf30 = cmp r5, r6\nwhile f30, 1\nlabel 2\nout "
             "r5.xxxx\n",
         "3 3 3 3 / 3 3 3 3"},
        {"continue on a clear channel",
         std::string(kLoop) + kMixedFlag +
             "continue f31.wwww, 3\nr5 = add r5, r7\nlabel 3\nf30 = cmp r5, r6\nwhile f30, 1\nlabel 2\nout "
             "r5.xxxx\n",
         "4 4 4 4 / 4 4 4 4"},
        // An endless loop left by a break only (the unconditional loop end); the bound differs by
        // channel: r1.x is 0 and 1.
        {"unconditional loop end left by a break",
         "r5 = movi 0\nr7 = movi 1\nr6 = add r1, r7\nlabel 1\ndo\nr5 = add r5, r7\nf31 = cmp r5, r6\nbreak "
         "!f31, 2\nwhile 1\nlabel 2\nout r5.xxxx\n",
         "1 1 1 1 / 2 2 2 2"},
        {"call", "func 0:\nr5 = movi 4\ncall 1\nout r5.xxxx\nfunc 1:\nfunc 1\nr5 = add r5, r5\nret\n",
         "8 8 8 8 / 8 8 8 8", 2},
    };
    for (uint32_t core : {7u, 8u})
    {
        const CLIRText text(core);
        for (const SCase& c : cases)
        {
            const std::string listing = c.functions == 1 ? std::string("func 0:\n") + c.listing : c.listing;
            // One entry per function. Function 1 gets 1, matching the single call to it in the
            // listing, and function 0, which nothing calls, stays at 0.
            std::vector<unsigned int> sites(c.functions, 0);
            if (c.functions > 1)
            {
                sites[1] = 1;
            }
            SRealFlowFunctionList made(text, Program(listing, sites), RealFlowFor(core));
            ASSERT_NE(nullptr, made.list) << c.name;
            EXPECT_EQ(c.expected, Text(RunLIR(*made.list, TwoChannels()))) << c.name << " on core " << core;
        }
    }
}

// A decomposer of instructions made by hand (one function), in the instruction-pointer form.
class CHandDecomposer : public CGen4ShaderDecomposer
{
public:
    // Takes over one reference to each instruction and gives it back in the destructor, so callers
    // can pass the results of Line, Label and Branch straight in without cleaning up.
    explicit CHandDecomposer(std::vector<CGen4LIRInstruction*> instructions)
        : CGen4ShaderDecomposer(nullptr, PLATFORM_STR{0, 0, 0, 8}, 8, nullptr), m_Instructions(std::move(instructions))
    {
    }
    ~CHandDecomposer() override
    {
        for (CGen4LIRInstruction*& i : m_Instructions)
        {
            CGen4LIRInstruction::Delete(i);
        }
    }
    bool UsesIPBasedFlowControl() const override { return true; }
    RETVAL DecomposeFunction(CShaderFunction*, CGen4LIRInstructionList* list) override
    {
        for (CGen4LIRInstruction* i : m_Instructions)
        {
            // The list takes over a reference with each instruction added, and this object keeps
            // its own until it is destroyed. Without the extra one, both would release the same
            // reference.
            i->AddRef();
            const RETVAL result = list->AddInstruction(i);
            if (Failed(result))
            {
                return result;
            }
        }
        return RETVAL_SUCCESS;
    }

private:
    std::vector<CGen4LIRInstruction*> m_Instructions;
};

CGen4LIRInstruction* Line(const std::string& line)
{
    std::string error;
    CGen4LIRInstruction* i = CLIRText(8).AssembleLine(line, error);
    EXPECT_NE(nullptr, i) << error;
    return i;
}

CGen4LIRInstruction* Label(uint32_t id)
{
    CGen4LabelInstruction* label = nullptr;
    EXPECT_EQ(1u, CGen4LabelInstruction::Create(kerneltest::Platform(8), label));
    label->SetLabelId(id);
    return label;
}

// A channel-serial branch of core 8 reading registers 0 and 1 (or 0 alone) as its sources.
CGen6CommonFlowControlInstruction* Branch(GEN4_COMMONIL_OPCODE opcode, SHADER_COMPARISON comparison,
                                          std::vector<uint32_t> immediates)
{
    CGen6CommonFlowControlInstruction* i = nullptr;
    EXPECT_EQ(1u, CGen6CommonFlowControlInstruction::CreateCS(kerneltest::Platform(8), opcode, 8, 1, i));
    i->SetComparison(comparison);
    // Source s reads register s. A branch on two registers thus compares r0 with r1, and one with
    // a constant has r0 as its only register source; the count taken from the instruction serves
    // both.
    for (unsigned int s = 0; s < i->m_RegSourceCount; ++s)
    {
        i->m_pSourceSlots[i->m_pSourceFirstSlot[i->RegSource(s)]] = s;
    }
    // The order is the instruction's own: a register comparison has just the target label, {100},
    // while a comparison with a constant has the constant first, {1, 100}. The list must not be
    // longer than the instruction's immediates.
    for (unsigned int k = 0; k < immediates.size(); ++k)
    {
        i->m_pImmediates[k] = immediates[k];
    }
    return i;
}

// r5 starts at 10 and becomes 20 where the branch falls in; an if jumps to label 100 otherwise.
std::string RunIf(CGen6CommonFlowControlInstruction* branch)
{
    // A channel that passes the comparison runs the second movi and ends with 20. One that fails
    // jumps to label 100, past that movi, and keeps 10. Label 100 stands right before the endif,
    // so both paths meet there, and the endif's own target, label 101, is the next instruction.
    CHandDecomposer decomposer({Line("r5 = movi 10"), branch, Line("r5 = movi 20"), Label(100),
                                Branch(GEN4_COMMONIL_ENDIF, SHADER_COMPARISON_NONE, {101}), Label(101),
                                Line("out r5.xxxx")});
    CRandomProgramShader shader(Program("", {0}));
    CGen4KernelFunctionList* list = nullptr;
    EXPECT_EQ(1u, CGen4KernelFunctionList::Create(kerneltest::Platform(8), shader.Get(),
                                                  SKernelCompilerControls{}, &decomposer, list));
    // The text is built before the list is deleted. A list that could not be made gives "no list",
    // which matches no expected string.
    const std::string text = list != nullptr ? Text(RunLIR(*list, TwoChannels())) : "no list";
    CGen4KernelFunctionList::Delete(list);
    return text;
}

TEST(LIRInterpreterFlow, Gen6BranchesCompareInTheBranch)
{
    // Channel 0: r0.x = 0, r1.x = 0; channel 1: r0.x = 0, r1.x = 1.
    struct SCase
    {
        const char* name;
        GEN4_COMMONIL_OPCODE opcode;
        SHADER_COMPARISON comparison;
        std::vector<uint32_t> immediates;
        bool negate1;
        const char* expected;
    };
    // With source 1 negated, channel 1 compares 0 > -1, which holds only when the registers are
    // read as signed, and ends with 20; channel 0 compares 0 > 0 and keeps 10. The float row gives
    // its constant as a word, 0x3F000000 for 0.5. The last two rows expect the run to fail with a
    // message.
    const SCase cases[] = {
        {"registers as D: r0 < r1",
         GEN4_COMMONIL_IF_D_CMP_REG,
         SHADER_COMPARISON_LT,
         {100},
         false,
         "10 10 10 10 / 20 20 20 20"},
        {"registers as D, source 1 negated: r0 > -r1",
         GEN4_COMMONIL_IF_D_CMP_REG,
         SHADER_COMPARISON_GT,
         {100},
         true,
         "10 10 10 10 / 20 20 20 20"},
        {"registers as UD: r0 == r1",
         GEN4_COMMONIL_IF_UD_CMP_REG,
         SHADER_COMPARISON_EQ,
         {100},
         false,
         "20 20 20 20 / 10 10 10 10"},
        {"constant as D: r0 >= 1",
         GEN4_COMMONIL_IF_D_CMP_IMM,
         SHADER_COMPARISON_GE,
         {1, 100},
         false,
         "10 10 10 10 / 10 10 10 10"},
        {"constant as D: r0 <= 0",
         GEN4_COMMONIL_IF_D_CMP_IMM,
         SHADER_COMPARISON_LE,
         {0, 100},
         false,
         "20 20 20 20 / 20 20 20 20"},
        {"constant as F: 0.0 < 0.5",
         GEN4_COMMONIL_IF_F_CMP_IMM,
         SHADER_COMPARISON_LT,
         {0x3F000000, 100},
         false,
         "20 20 20 20 / 20 20 20 20"},
        {"no comparison",
         GEN4_COMMONIL_IF_D_CMP_REG,
         SHADER_COMPARISON_NONE,
         {100},
         false,
         "error: a comparing branch without a comparison"},
        {"a fork is not run",
         GEN4_COMMONIL_FORK,
         SHADER_COMPARISON_NONE,
         {0, 100},
         false,
         "error: a generation 6 flow-control instruction the interpreter does not run: generation 6 flow "
         "control 60"},
    };
    for (const SCase& c : cases)
    {
        CGen6CommonFlowControlInstruction* branch = Branch(c.opcode, c.comparison, c.immediates);
        branch->SetSourceNegate(1, c.negate1);
        const std::string got = RunIf(branch);
        // The result is cut to the length of the expected string, so an error row needs to give
        // only the start of its message; the full text is printed if the comparison fails.
        EXPECT_EQ(c.expected, got.substr(0, std::string(c.expected).size())) << c.name << ": " << got;
    }
}

} // namespace
