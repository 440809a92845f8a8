// The LIR interpreter's fake sampler on worked messages: which register and component carries the
// coordinates, level of detail, reference and gradients per opcode, the address and reference
// modifiers, the SIMD8 form's one register per component, two registers per value, and a message
// without a sampler failing.
#include "GHAL3D/decomposer/Gen4ShaderDecomposer.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/instructions/Gen4CPSampleInstruction.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/lir/support/LIRInterpreter.h"
#include "tests/lir/support/LIRInterpreterSampling.h"
#include "tests/lir/support/LIRText.h"
#include "tests/lir/support/TestFunctionList.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

// Registers 1 and 2 are the inputs a and b; results go to 10 and up.
constexpr uint32_t kA = 1, kB = 2, kR = 10;

uint32_t W(float f)
{
    uint32_t v = 0;
    std::memcpy(&v, &f, sizeof v);
    return v;
}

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

// A message of `opcode` over a and b (as many as it takes), the header in register 0 (and 3 for a
// second register), into r10 on.
CGen4CPSampleInstruction* Message(unsigned int opcode, unsigned int operands, unsigned int size = 1)
{
    CGen4CPSampleInstruction* s = nullptr;
    EXPECT_EQ(RETVAL_SUCCESS,
              CGen4CPSampleInstruction::Create(kerneltest::Platform(4), GEN4_CPIL_OPCODE(opcode), 8, size, s));
    if (s == nullptr)
    {
        return nullptr;
    }
    for (unsigned int k = 0; k < operands; ++k)
    {
        s->m_pSourceSlots[s->m_pSourceFirstSlot[s->RegSource(k)]] = k == 0 ? kA : kB;
    }
    for (unsigned int r = 0; r < s->m_pSourceSize[s->RegSource(operands)]; ++r)
    {
        s->m_pSourceSlots[s->m_pSourceFirstSlot[s->RegSource(operands)] + r] = r == 0 ? 0 : 3;
    }
    for (unsigned int r = 0; r < s->m_pDestSize[s->RegDest(0)]; ++r)
    {
        s->m_pDestSlots[s->m_pDestFirstSlot[s->RegDest(0)] + r] = kR + r;
    }
    return s;
}

// One channel's words of `outs` after what `fill` appends, with a = `a` and b = `b`.
std::string RunFill(const std::function<void(CGen4LIRInstructionList*)>& fill, const std::array<uint32_t, 4>& a,
                const std::array<uint32_t, 4>& b, const std::vector<uint32_t>& outs, const LIRSampler& sampler)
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
        SLIRRunSetup setup = InputSetup(1, 3, [&](unsigned int, unsigned int reg, unsigned int c) {
            return reg == kA ? a[c] : reg == kB ? b[c] : 0u;
        });
        setup.sampler = sampler;
        const SLIRRun run = RunLIR(*list, setup);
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

// The message as words: coordinates x to w, level, reference, ddx x y z, ddy x y z ("-" where absent).
std::string Describe(const SLIRSampleMessage& m)
{
    std::string t;
    const auto add = [&](bool present, uint32_t w) {
        if (!t.empty())
        {
            t += ' ';
        }
        if (present)
        {
            t += std::to_string(w);
        }
        else
        {
            t += '-';
        }
    };
    for (const SLIRWord& w : m.coordinates)
    {
        add(true, w.value);
    }
    add(m.hasLevel, m.level.value);
    add(m.hasReference, m.reference.value);
    for (unsigned int c = 0; c < 3; ++c)
    {
        add(m.hasGradients, m.ddx[c].value);
    }
    for (unsigned int c = 0; c < 3; ++c)
    {
        add(m.hasGradients, m.ddy[c].value);
    }
    return t;
}

TEST(LIRInterpreterSampling, EachOpcodeHandsTheSamplerItsOperands)
{
    // a = (1, 2, 3, 4) as floats, b = (0.5, 0.25, 8, 16).
    const std::array<uint32_t, 4> a = {W(1), W(2), W(3), W(4)}, b = {W(0.5f), W(0.25f), W(8), W(16)};
    const std::string n1 = std::to_string(W(-1)), n2 = std::to_string(W(-2)), n3 = std::to_string(W(-3));
    const std::string f1 = std::to_string(W(1)), f2 = std::to_string(W(2)), f3 = std::to_string(W(3)),
                      f4 = std::to_string(W(4));
    const std::string i1 = std::to_string(0u - W(1)), i2 = std::to_string(0u - W(2)), i3 = std::to_string(0u - W(3)),
                      i4 = std::to_string(0u - W(4));
    const std::string h = std::to_string(W(0.5f)), q = std::to_string(W(0.25f)), e = std::to_string(W(8)),
                      s = std::to_string(W(16)), z = std::to_string(W(0)),
                      nh = std::to_string(W(-0.5f));
    struct SCase
    {
        unsigned int opcode, operands;
        bool addressNegate, referenceNegate;
        uint32_t swizzle1; // of source 1
        std::string expected;
    };
    const SCase cases[] = {
        // Texel loads: integer coordinates and modifiers, the level in w (on 90 never negated).
        {90, 1, false, false, 0xE4, f1 + " " + f2 + " " + f3 + " " + f4 + " " + f4 + " - - - - - - -"},
        {90, 1, true, false, 0xE4, i1 + " " + i2 + " " + i3 + " " + f4 + " " + f4 + " - - - - - - -"},
        {101, 1, true, false, 0xE4, i1 + " " + i2 + " " + i3 + " " + i4 + " " + i4 + " - - - - - - -"},
        // The level of detail in w is never negated with the coordinates.
        {91, 1, true, false, 0xE4, n1 + " " + n2 + " " + n3 + " " + f4 + " " + f4 + " - - - - - - -"},
        {91, 1, false, false, 0xE4, f1 + " " + f2 + " " + f3 + " " + f4 + " " + f4 + " - - - - - - -"},
        // The reference (w of source 1 through its swizzle, here x) replaces the coordinates' w.
        {93, 2, false, true, 0x00, f1 + " " + f2 + " " + f3 + " " + nh + " - " + nh + " - - - - - -"},
        {94, 3, false, false, 0xE4, f1 + " " + f2 + " " + f3 + " " + f4 + " - - " + h + " " + q + " " + e + " " + h +
                                        " " + q + " " + e},
        {102, 2, false, false, 0x1B, f1 + " " + f2 + " " + f3 + " " + f4 + " " + s + " - - - - - - -"},
        // One register (du/dx, du/dy, dv/dx, dv/dy).
        {103, 2, false, false, 0xE4, f1 + " " + f2 + " " + f3 + " " + f4 + " - - " + h + " " + e + " " + z + " " + q +
                                         " " + s + " " + z},
        // The reference in x, the level in y.
        {105, 2, false, false, 0xE4, f1 + " " + f2 + " " + f3 + " " + f4 + " " + q + " " + h + " - - - - - -"},
        // Size queries: the level in w on generation 4, in x on 5.75.
        {98, 1, false, false, 0xE4, f1 + " " + f2 + " " + f3 + " " + f4 + " " + f4 + " - - - - - - -"},
        {106, 1, false, false, 0xE4, f1 + " " + f2 + " " + f3 + " " + f4 + " " + f1 + " - - - - - - -"},
    };
    for (const SCase& c : cases)
    {
        std::vector<SLIRSampleMessage> seen;
        const std::string words = RunFill(
            [&](CGen4LIRInstructionList* list) {
                CGen4CPSampleInstruction* m = Message(c.opcode, c.operands);
                ASSERT_NE(nullptr, m);
                m->SetAddressNegate(c.addressNegate);
                m->SetReferenceNegate(c.referenceNegate);
                m->m_pSwizzle[m->RegSource(1)] = c.swizzle1;
                m->m_pSwizzle[m->RegSource(2)] = 0xE4;
                ASSERT_EQ(RETVAL_SUCCESS, list->AddInstruction(m));
            },
            a, b, {kR}, [&](const SLIRSampleMessage& m) {
                seen.push_back(m);
                return std::array<uint32_t, 4>{7, 8, 9, 10};
            });
        EXPECT_EQ("7 8 9 10", words) << c.opcode;
        ASSERT_EQ(1u, seen.size()) << c.opcode;
        EXPECT_EQ(c.expected, Describe(seen[0])) << c.opcode;
    }
}

TEST(LIRInterpreterSampling, TheSimd8FormAnswersEachSubChannelIntoOneRegisterPerComponent)
{
    // Sub-channel k takes x, y, z and the level (w) of source 0 and component k of the reference.
    const std::array<uint32_t, 4> a = {W(1), W(2), W(3), W(4)}, b = {100, 101, 102, 103};
    const std::string words = RunFill(
        [&](CGen4LIRInstructionList* list) {
            CGen4CPSampleInstruction* m = Message(96, 2);
            ASSERT_NE(nullptr, m);
            ASSERT_EQ(RETVAL_SUCCESS, list->AddInstruction(m));
        },
        a, b, {kR, kR + 1, kR + 2, kR + 3}, [&](const SLIRSampleMessage& m) {
            return std::array<uint32_t, 4>{m.reference.value, m.subChannel, m.level.value, m.coordinates[0].value};
        });
    const std::string l = std::to_string(W(4)), x = std::to_string(W(1));
    EXPECT_EQ("100 101 102 103 0 1 2 3 " + l + " " + l + " " + l + " " + l + " " + x + " " + x + " " + x + " " + x, words);
}

TEST(LIRInterpreterSampling, TwoRegistersPerValueTakeTheAnswerInBoth)
{
    const std::array<uint32_t, 4> a = {W(1), W(2), W(3), W(4)}, b = {W(0.5f), 0, 0, 0};
    const LIRSampler sampler = [](const SLIRSampleMessage& m) {
        return std::array<uint32_t, 4>{m.opcode, m.level.value, 7, 8};
    };
    for (const unsigned int opcode : {90u, 91u, 98u, 101u, 102u, 106u})
    {
        const unsigned int operands = opcode == 102 ? 2 : 1;
        const std::string words = RunFill(
            [&](CGen4LIRInstructionList* list) {
                CGen4CPSampleInstruction* m = Message(opcode, operands, 2);
                ASSERT_NE(nullptr, m);
                ASSERT_EQ(RETVAL_SUCCESS, list->AddInstruction(m));
            },
            a, b, {kR, kR + 1}, sampler);
        const std::string level = std::to_string(opcode == 106 ? W(1) : opcode == 102 ? W(0.5f) : W(4));
        const std::string one = std::to_string(opcode) + " " + level + " 7 8";
        EXPECT_EQ(one + " " + one, words) << opcode;
    }
    // The SIMD8 response is laid out for one register per value.
    const std::string words = RunFill(
        [&](CGen4LIRInstructionList* list) {
            CGen4CPSampleInstruction* m = Message(96, 2, 2);
            ASSERT_NE(nullptr, m);
            ASSERT_EQ(RETVAL_SUCCESS, list->AddInstruction(m));
        },
        a, b, {kR}, sampler);
    EXPECT_NE(std::string::npos, words.find("register width")) << words;
}

TEST(LIRInterpreterSampling, AMessageWithoutASamplerFailsTheRun)
{
    const std::string words = RunFill(
        [&](CGen4LIRInstructionList* list) {
            CGen4CPSampleInstruction* m = Message(91, 1);
            ASSERT_NE(nullptr, m);
            ASSERT_EQ(RETVAL_SUCCESS, list->AddInstruction(m));
        },
        {}, {}, {kR}, LIRSampler{});
    EXPECT_NE(std::string::npos, words.find("no sampler function")) << words;
}

} // namespace
