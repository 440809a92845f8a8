// The LIR interpreter's channel-parallel arithmetic on worked values: the roundings' round-down result
// and increment flag (completed by a +1.0 on the flag), the divisor-first integer division, the two
// halves of the sine-cosine pair, the high and low products, the selects on a comparison with and
// without the inverse, and an undefined input staying undefined.
#include "GHAL3D/decomposer/Gen4ShaderDecomposer.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CPComparisonInstruction.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/lir/support/LIRInterpreter.h"
#include "tests/lir/support/LIRText.h"
#include "tests/lir/support/TestFunctionList.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

// Registers 1 and 2 are the inputs a and b; results go to 10 and up, flags to 20 and up.
constexpr uint32_t kA = 1, kB = 2, kR = 10, kR2 = 11, kF = 20;

// Registers and immediates hold raw 32-bit words, so a float goes in as its bit pattern. An
// integer argument is converted first: W(1) gives 0x3F800000, the word of 1.0f.
uint32_t W(float f)
{
    uint32_t v = 0;
    std::memcpy(&v, &f, sizeof v);
    return v;
}

// Passes the instruction list to a callback instead of decomposing a shader, so each test writes
// its own instructions into the list that CGen4KernelFunctionList::Create builds.
class CFillDecomposer : public CGen4ShaderDecomposer
{
public:
    explicit CFillDecomposer(std::function<RETVAL(CGen4LIRInstructionList*)> fill)
        : CGen4ShaderDecomposer(nullptr, kerneltest::Platform(7), 8, nullptr), m_Fill(std::move(fill))
    {
    }
    RETVAL DecomposeFunction(CShaderFunction*, CGen4LIRInstructionList* list) override { return m_Fill(list); }

private:
    std::function<RETVAL(CGen4LIRInstructionList*)> m_Fill;
};

CGen4CPALUInstruction* ALU(GEN4_CPIL_OPCODE opcode, unsigned int size = 1, bool predicated = false)
{
    CGen4CPALUInstruction* alu = nullptr;
    EXPECT_EQ(RETVAL_SUCCESS, CGen4CPALUInstruction::Create(kerneltest::Platform(7), opcode, 8, size, predicated, alu));
    return alu;
}

// Goes from register source k to its operand index, then to that operand's first slot. RegSource
// matters where a flag is a source too: in the predicated add below operand 0 is the flag, so
// register source 0 is another operand.
void Src(CGen4LIRInstruction& i, unsigned int k, uint32_t reg)
{
    i.m_pSourceSlots[i.m_pSourceFirstSlot[i.RegSource(k)]] = reg;
}

// `j` picks between separate destinations, `part` a register within one destination: the integer
// product uses destinations 0 and 1, the sine-cosine pair parts 0 and 1 of destination 0.
void Dst(CGen4LIRInstruction& i, unsigned int j, uint32_t reg, unsigned int part = 0)
{
    i.m_pDestSlots[i.m_pDestFirstSlot[i.RegDest(j)] + part] = reg;
}

// One channel's words of `outs` after what `fill` appends, with a = `a` and b = `b`.
std::string RunFill(const std::function<void(CGen4LIRInstructionList*)>& fill, const std::array<uint32_t, 4>& a,
                const std::array<uint32_t, 4>& b, const std::vector<uint32_t>& outs = {kR})
{
    CFillDecomposer decomposer([&](CGen4LIRInstructionList* list) {
        fill(list);
        for (uint32_t reg : outs)
        {
            std::string error;
            CGen4LIRInstruction* out = CLIRText(7).AssembleLine("out r" + std::to_string(reg), error);
            EXPECT_NE(nullptr, out) << error;
            if (out == nullptr || list->AddInstruction(out) != RETVAL_SUCCESS)
            {
                return RETVAL_FAILURE;
            }
        }
        return RETVAL_SUCCESS;
    });
    CRandomProgramShader shader(Program("", {0}));
    CGen4KernelFunctionList* list = nullptr;
    EXPECT_EQ(RETVAL_SUCCESS, CGen4KernelFunctionList::Create(kerneltest::Platform(7), shader.Get(),
                                                              SKernelCompilerControls{}, &decomposer, list));
    std::string text = "no list";
    if (list != nullptr)
    {
        const SLIRRun run = RunLIR(*list, InputSetup(1, 3, [&](unsigned int, unsigned int reg, unsigned int c) {
                                       return reg == kA ? a[c] : reg == kB ? b[c] : 0u;
                                   }));
        // A failed run returns its error text in place of the values, which lets the zero-divisor
        // check search the message for a word.
        text = run.ok ? "" : run.error;
        for (size_t k = 0; run.ok && k < run.outputs[0].size(); ++k)
        {
            for (const SLIRWord& word : run.outputs[0][k])
            {
                if (!text.empty())
                {
                    text += ' ';
                }
                text += word.defined ? std::to_string(word.value) : std::string("u");
            }
        }
    }
    CGen4KernelFunctionList::Delete(list);
    return text;
}

// Formats expected words as RunFill formats results, in decimal with one blank between, so the
// strings compare directly: {3, 0xFFFFFFFF} gives "3 4294967295".
std::string Words(std::initializer_list<uint32_t> words)
{
    std::string text;
    for (uint32_t w : words)
    {
        if (!text.empty())
        {
            text += ' ';
        }
        text += std::to_string(w);
    }
    return text;
}

// Each rounding takes two instructions: the opcode writes the value rounded down and a flag, then
// 1.0 is added where the flag is set. Under RNDE 3.5 becomes 3 with the flag set and ends at 4,
// while 2.5 becomes 2 with it clear and stays there. Under RNDZ -1.75 becomes -2, then -1.
TEST(LIRInterpreterCPArithmetic, RoundingsGiveRoundDownAndTheIncrementFlag)
{
    struct
    {
        GEN4_CPIL_OPCODE opcode;
        std::array<float, 4> in;
        std::array<float, 4> out; // after +1.0 where flagged
    } const cases[] = {
        {GEN4_CPIL_RNDD, {1.5f, -1.5f, 2.0f, -0.25f}, {1, -2, 2, -1}},
        {GEN4_CPIL_RNDE, {2.5f, 3.5f, -2.5f, 0.625f}, {2, 4, -2, 1}},
        {GEN4_CPIL_RNDZ, {-1.75f, 1.75f, -3.0f, -0.5f}, {-1, 1, -3, 0}},
        {GEN4_CPIL_RNDU, {1.25f, -1.25f, 3.0f, 0.125f}, {2, -1, 3, 1}},
    };
    for (const auto& c : cases)
    {
        const std::string text = RunFill(
            [&](CGen4LIRInstructionList* list) {
                CGen4CPALUInstruction* round = ALU(c.opcode);
                // The flag is destination operand 0 and is set directly, because Dst goes through
                // RegDest and so reaches register destinations only.
                round->m_pDestSlots[round->m_pDestFirstSlot[0]] = kF;
                Dst(*round, 0, kR);
                Src(*round, 0, kA);
                list->AddInstruction(round);
                CGen4CPALUInstruction* add = ALU(GEN4_CPIL_FADD_I, 1, true);
                add->m_pSourceSlots[add->m_pSourceFirstSlot[0]] = kF;
                // Source and destination are the same register, so a channel whose flag is clear
                // keeps the round-down value from the instruction before.
                Dst(*add, 0, kR);
                Src(*add, 0, kR);
                add->m_pImmediates[0] = W(1.0f);
                list->AddInstruction(add);
            },
            {W(c.in[0]), W(c.in[1]), W(c.in[2]), W(c.in[3])}, {});
        // The words are compared, so the sign of a zero counts: -0.5 under RNDZ goes down to -1,
        // and -1 + 1 is +0, the word 0.
        EXPECT_EQ(Words({W(c.out[0]), W(c.out[1]), W(c.out[2]), W(c.out[3])}), text) << c.opcode;
    }
}

TEST(LIRInterpreterCPArithmetic, DivisionsTakeTheDivisorFirst)
{
    const auto division = [](GEN4_CPIL_OPCODE opcode) {
        return [opcode](CGen4LIRInstructionList* list) {
            CGen4CPALUInstruction* div = ALU(opcode);
            Dst(*div, 0, kR);
            Src(*div, 0, kB); // divisor
            Src(*div, 1, kA); // dividend
            list->AddInstruction(div);
        };
    };
    // The same words serve the signed and the unsigned opcodes: the second of `a` is -7 to IDIV
    // and 0xFFFFFFF9 to UDIV.
    const std::array<uint32_t, 4> a = {7, uint32_t(-7), 9, 0xFFFFFFFFu};
    const std::array<uint32_t, 4> b = {2, 2, uint32_t(-4), 16};
    EXPECT_EQ(Words({3, uint32_t(-3), uint32_t(-2), 0}), RunFill(division(GEN4_CPIL_IDIV), a, b));
    // Signed quotients are cut towards zero, so the remainder has the dividend's sign: -7 is -3 *
    // 2 - 1, and 9 is -2 * -4 + 1.
    EXPECT_EQ(Words({1, uint32_t(-1), 1, uint32_t(-1)}), RunFill(division(GEN4_CPIL_IMOD), a, b));
    // As unsigned numbers, 0xFFFFFFF9 / 2 is 0x7FFFFFFC, and 9 / 0xFFFFFFFC is 0 because the
    // divisor is the larger one.
    EXPECT_EQ(Words({3, 0x7FFFFFFCu, 0, 0x0FFFFFFFu}), RunFill(division(GEN4_CPIL_UDIV), a, b));
    EXPECT_EQ(Words({1, 1, 9, 15}), RunFill(division(GEN4_CPIL_UMOD), a, b));
    // A zero divisor has no result: the run fails.
    EXPECT_NE(std::string::npos, RunFill(division(GEN4_CPIL_UDIV), a, {0, 1, 1, 1}).find("division"));
}

TEST(LIRInterpreterCPArithmetic, PairsOfResults)
{
    // Sines in the first half of the destination, cosines in the second.
    const std::string sincos = RunFill(
        [](CGen4LIRInstructionList* list) {
            // With a size of 2 the single destination spans two registers, one slot for the sines
            // and one for the cosines.
            CGen4CPALUInstruction* math = ALU(GEN4_CPIL_FSINCOS, 2);
            Dst(*math, 0, kR, 0);
            Dst(*math, 0, kR2, 1);
            Src(*math, 0, kA);
            list->AddInstruction(math);
        },
        {0, W(-0.0f), 0, 0}, {}, {kR, kR2});
    // The sine of -0.0 keeps its sign, so the second word is that of -0.0 and not 0.
    EXPECT_EQ(Words({0, W(-0.0f), 0, 0, W(1), W(1), W(1), W(1)}), sincos);
    // High half to destination 0, low half to destination 1.
    const std::string product = RunFill(
        [](CGen4LIRInstructionList* list) {
            CGen4CPALUInstruction* mul = ALU(GEN4_CPIL_IMUL);
            Dst(*mul, 0, kR);
            Dst(*mul, 1, kR2);
            Src(*mul, 0, kA);
            Src(*mul, 1, kB);
            list->AddInstruction(mul);
        },
        {uint32_t(-3), 0x10000, 7, 0x80000000u}, {5, 0x10000, uint32_t(-1), 2}, {kR, kR2});
    // The 64-bit product is signed. -3 * 5 = -15 has the high word 0xFFFFFFFF and the low word
    // 0xFFFFFFF1; 0x10000 * 0x10000 = 2^32 has 1 and 0. In the last component 0x80000000 counts as
    // -2^31, so doubling it gives the high word 0xFFFFFFFF, where an unsigned product would give
    // 1.
    EXPECT_EQ(Words({0xFFFFFFFFu, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFF1u, 0, uint32_t(-7), 0}), product);
}

TEST(LIRInterpreterCPArithmetic, SelectsFollowTheComparisonAndTheInverse)
{
    const std::array<uint32_t, 4> a = {W(1), W(5), W(-2), W(3)};
    const std::array<uint32_t, 4> b = {W(2), W(4), W(-2), W(7)};
    for (bool inverse : {false, true})
    {
        const std::string text = RunFill(
            [&](CGen4LIRInstructionList* list) {
                CGen4CPComparisonInstruction* cmp = nullptr;
                CGen4CPComparisonInstruction::Create(kerneltest::Platform(7), GEN4_CPIL_FCMP, 8, cmp);
                cmp->m_pDestSlots[cmp->m_pDestFirstSlot[0]] = kF;
                Src(*cmp, 0, kA);
                Src(*cmp, 1, kB);
                cmp->SetComparison(SHADER_COMPARISON_LT);
                list->AddInstruction(cmp);
                CGen4CPALUInstruction* select = ALU(GEN4_CPIL_FSEL);
                select->m_pSourceSlots[select->m_pSourceFirstSlot[0]] = kF;
                // A set flag picks source 0 and a clear one source 1; the inverse swaps them. In
                // y, 5 < 4 is false, so the plain select gives 4 and the inverted one 5.
                select->SetPredicateInverse(inverse);
                Dst(*select, 0, kR);
                Src(*select, 0, kA);
                Src(*select, 1, kB);
                list->AddInstruction(select);
            },
            a, b);
        // a < b in x and w: the minimum, or with the inverse the maximum.
        EXPECT_EQ(inverse ? Words({W(2), W(5), W(-2), W(7)}) : Words({W(1), W(4), W(-2), W(3)}), text);
    }
}

// Sources 0 and 1 are defined in all four components, so the result is undefined through source 2
// alone: one undefined operand is enough.
TEST(LIRInterpreterCPArithmetic, AnUndefinedInputGivesAnUndefinedResult)
{
    const std::string text = RunFill(
        [](CGen4LIRInstructionList* list) {
            CGen4CPALUInstruction* add = ALU(GEN4_CPIL_FMAD);
            Dst(*add, 0, kR);
            Src(*add, 0, kA);
            Src(*add, 1, kB);
            Src(*add, 2, 30); // never written
            list->AddInstruction(add);
        },
        {W(1), W(1), W(1), W(1)}, {W(2), W(2), W(2), W(2)});
    EXPECT_EQ("u u u u", text);
}

// Float add and multiply as IEEE single precision gives them, worked by hand: ties round to even,
// denormals stay, overflow gives the infinity, zero signs by the IEEE rules, every NaN result
// 0x7FFFFFFF (also from a NaN operand with another payload).
TEST(LIRInterpreterCPArithmetic, FloatAddAndMultiplyAreIEEESinglePrecision)
{
    const auto binary = [](GEN4_CPIL_OPCODE opcode) {
        return [opcode](CGen4LIRInstructionList* list) {
            CGen4CPALUInstruction* op = ALU(opcode);
            Dst(*op, 0, kR);
            Src(*op, 0, kA);
            Src(*op, 1, kB);
            list->AddInstruction(op);
        };
    };
    constexpr uint32_t kOne = 0x3F800000u, kTwoToMinus24 = 0x33800000u, kSmallest = 0x00000001u;
    constexpr uint32_t kPosInf = 0x7F800000u, kNegInf = 0xFF800000u, kNegZero = 0x80000000u;
    constexpr uint32_t kOtherNaN = 0x7FC00001u, kNaN = 0x7FFFFFFFu;
    // 1 + 2^-24 lies halfway between 1 and 1 + 2^-23: even is 1. 2^-149 + 2^-149 = 2^-148.
    EXPECT_EQ(Words({kOne, 0x00000002u, kNaN, kNegZero}),
              RunFill(binary(GEN4_CPIL_FADD), {kOne, kSmallest, kPosInf, kNegZero},
                      {kTwoToMinus24, kSmallest, kNegInf, kNegZero}));
    // 2^100 * 2^100 overflows; 2^-75 * 2^-75 = 2^-150, halfway between 0 and 2^-149: even is +0;
    // 1.5 * 2^-149 lies halfway between 2^-149 and 2^-148: even is 2^-148.
    EXPECT_EQ(Words({kNaN, kPosInf, 0u, 0x00000002u}),
              RunFill(binary(GEN4_CPIL_FMUL), {kOtherNaN, 0x71800000u, 0x1A000000u, 0x3FC00000u},
                      {kOne, 0x71800000u, 0x1A000000u, kSmallest}));
    // -1 * +0 is -0, infinity * 0 gives the NaN, and -infinity * 1 stays -infinity. The third
    // component has the NaN with the other payload as source 1, while the multiply above has it as
    // source 0, so both operand positions are covered.
    EXPECT_EQ(Words({kNegZero, kNaN, kNaN, kNegInf}),
              RunFill(binary(GEN4_CPIL_FMUL), {0xBF800000u, kPosInf, kOne, kNegInf},
                      {0u, 0u, kOtherNaN, kOne}));
}

} // namespace
