// Scalar detection and SIMD reduction: scalar values from reserved and payload registers, regions of
// divergent ifs and deep nesting, the meet over a dominator chain, the iteration limit (and the
// driver's answer to it), loops that lanes leave after different iterations, scratch reads, and the
// 8-wide replacements of SIMD16 candidates with their readers.
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/Gen4SSAMappingTable.h"
#include "tests/lir/support/PassHarness.h"
#include "tests/lir/support/TestFunctionList.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

constexpr uint32_t kNotUniform = 0xFFFFFFFFu;

// A one-function listing through SSA construction, scalar detection (registers in `reserved` kept by
// the symbol table as the same in every lane) and, with `reduce`, SIMD reduction; every instruction's
// line after it as "B<block>: <line>" without instruction ids.
struct SDetection
{
    RETVAL detected = 0;
    RETVAL reduced = 0;
    std::vector<std::string> lines;
    std::string text;
};

CGen4ShaderSymbolTable Reserving(const std::vector<unsigned int>& reserved)
{
    CGen4ShaderSymbolTable symbols = RandomProgramSymbols();
    symbols.m_PushedConstants.Create(CGen4ShaderSymbolTable::kConstantRegisters);
    for (unsigned int k = 0; k < reserved.size(); ++k)
    {
        // Every other entry, so that the entry index is not the register.
        symbols.m_ConstantRegisterMap[2 * k + 1] = reserved[k];
        symbols.m_PushedConstants.Set(2 * k + 1);
    }
    return symbols;
}

SDetection Detect(uint32_t core, const std::string& body, const std::vector<unsigned int>& reserved,
                  bool reduce = false)
{
    SDetection out;
    const CLIRText text(core);
    STestFunctionList made(text, Program("func 0:\n" + body, {0}));
    CGen4SSAMappingTable* table = nullptr;
    EXPECT_EQ(1u, CGen4SSAMappingTable::Create(table));
    if (made.list == nullptr || table == nullptr)
    {
        CGen4SSAMappingTable::Delete(table);
        return out;
    }
    CGen4ShaderSymbolTable symbols = Reserving(reserved);
    DriverThroughSSA(*made.list, *table, symbols);
    out.detected = made.Function(0).DetectScalars(table, &symbols);
    if (reduce)
    {
        out.reduced = made.Function(0).DoSimdReduction(table);
    }
    const std::regex id(" id=\\d+");
    const CGen4LIRControlFlowGraph& graph = made.Graph(0);
    for (unsigned int b = 0; b < graph.GetBlockCount(); ++b)
    {
        CGen4LIRBasicBlock* block = graph.GetBlock(b);
        for (auto it = block->Begin(); it != block->End(); ++it)
        {
            std::string line = "B";
            line += std::to_string(block->m_Id);
            line += ": ";
            line += std::regex_replace(text.Dump(**it), id, "");
            line += (*it)->m_Dead != 0 ? " DEAD" : "";
            out.lines.push_back(line);
            out.text += line + "\n";
        }
    }
    CGen4SSAMappingTable::Delete(table);
    return out;
}

// The lines that match, in order.
std::vector<std::string> Matching(const SDetection& d, const std::string& pattern)
{
    std::vector<std::string> found;
    const std::regex re(pattern);
    for (const std::string& line : d.lines)
    {
        if (std::regex_search(line, re))
        {
            found.push_back(line);
        }
    }
    return found;
}

// The scalar value a line shows (0 when it shows none).
uint32_t Scalar(const std::string& line)
{
    std::smatch m;
    return std::regex_search(line, m, std::regex(" scalar=(\\d+)")) ? static_cast<uint32_t>(std::stoul(m[1].str())) : 0;
}

uint32_t State(const std::string& line)
{
    std::smatch m;
    return std::regex_search(line, m, std::regex(" simdred=(\\d+)")) ? static_cast<uint32_t>(std::stoul(m[1].str())) : 0;
}

// The one line that matches; a failure when there is not exactly one.
std::string One(const SDetection& d, const std::string& pattern)
{
    const std::vector<std::string> found = Matching(d, pattern);
    EXPECT_EQ(1u, found.size()) << pattern << "\n" << d.text;
    return found.empty() ? std::string() : found[0];
}

TEST(ScalarDetection, ReservedInputsAndConstantsAreUniformPayloadReadersAreNot)
{
    // r2 and r3 are reserved, r1 is a payload register of each lane; r0 (register 0) is no value of
    // the kernel.
    const SDetection d = Detect(3,
                                "r10 = movi 5\n"
                                "r11 = cs.fadd r10, r2\n"
                                "r12 = cs.fadd r11, r1\n"
                                "r13 = cs.fmul r12, r10\n"
                                "r14 = cs.fmul r11, r3\n"
                                "r15 = cs.fmul r0, r14\n"
                                "out r13, r14, r15\n",
                                {2, 3});
    ASSERT_EQ(1u, d.detected) << d.text;
    struct SCase
    {
        const char* pattern;
        uint32_t scalar;
        uint32_t state;
    } const cases[] = {
        {"movi 5", 0, 1},
        {"cs.fadd r\\d+, r2\\b", 0, 1},
        {"cs.fadd r\\d+, r1\\b", kNotUniform, 0},
        {"cs.fmul r\\d+, r\\d+ .*scalar", kNotUniform, 0}, // made from the payload reader
        {"cs.fmul r\\d+, r3\\b", 0, 1},
        {"cs.fmul r0, ", 0, 1},
        {"out ", kNotUniform, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pattern);
        const std::string line = One(d, c.pattern);
        EXPECT_EQ(c.scalar, Scalar(line)) << line;
        EXPECT_EQ(c.state, State(line)) << line;
    }
}

// Inside an if on a per-lane condition a value of uniform sources is uniform only among the lanes
// of the if's body: the id of the body's block; behind the join it is uniform again. On a uniform
// condition the body stays uniform.
TEST(ScalarDetection, ADivergentIfOpensARegionThatTheJoinCloses)
{
    struct SCase
    {
        const char* condition;
        uint32_t body;
    } const cases[] = {{"f30 = cmp r1, r10", 1}, {"f30 = cmp r10, r11", 0}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.condition);
        const SDetection d = Detect(3,
                                    "r10 = movi 5\nr11 = movi 7\n" + std::string(c.condition) +
                                        "\nif f30\nr12 = cs.fadd r10, r11\nout r12\nendif\n"
                                        "r13 = cs.fmul r10, r11\nout r13\n",
                                    {});
        ASSERT_EQ(1u, d.detected) << d.text;
        const std::string body = One(d, "cs.fadd");
        EXPECT_EQ("B1", body.substr(0, 2)) << d.text;
        EXPECT_EQ(c.body, Scalar(body)) << body;
        // A candidate only when uniform in the whole kernel.
        EXPECT_EQ(c.body == 0 ? 1u : 0u, State(body)) << body;
        const std::string join = One(d, "cs.fmul");
        EXPECT_EQ("B2", join.substr(0, 2)) << d.text;
        EXPECT_EQ(0u, Scalar(join)) << join;
    }
}

// Below render core 8 a block nested 12 ifs deep ends as if its branch differed per lane.
TEST(ScalarDetection, TwelveIfsDeepLeaveUniformControlBelowCoreEight)
{
    std::string body = "r10 = movi 5\nr11 = movi 7\nf30 = cmp r10, r11\n";
    for (int k = 0; k < 13; ++k)
    {
        body += "if f30\n";
    }
    body += "r12 = cs.fadd r10, r11\nout r12\n";
    for (int k = 0; k < 13; ++k)
    {
        body += "endif\n";
    }
    // B0 holds the first if, B12 (twelve ifs deep) the thirteenth, B13 its body.
    for (uint32_t core : {7u, 8u})
    {
        SCOPED_TRACE(core);
        const SDetection d = Detect(core, body, {});
        ASSERT_EQ(1u, d.detected) << d.text;
        const std::string add = One(d, "cs.fadd");
        EXPECT_EQ("B13", add.substr(0, 3)) << d.text;
        EXPECT_EQ(core == 7 ? 13u : 0u, Scalar(add)) << add;
    }
}

TEST(ScalarDetection, MeetOverADominatorChain)
{
    CGen4LIRBasicBlock::CIdArray chain;
    for (unsigned int id : {5u, 3u, 0u})
    {
        ASSERT_TRUE(chain.AddElement(id));
    }
    const CGen4LIRBasicBlock::CIdArray none;
    struct SCase
    {
        unsigned int a;
        unsigned int b;
        const CGen4LIRBasicBlock::CIdArray& over;
        unsigned int meet;
    } const cases[] = {
        {4, 4, chain, 4},          {3, 5, chain, 5}, {5, 3, chain, 5}, {0, 3, chain, 3},
        {3, 7, chain, kNotUniform}, {7, 3, chain, kNotUniform}, {3, 5, none, kNotUniform}, {6, 6, none, 6},
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(c.meet, CGen4LIRBasicBlock::meet(c.a, c.b, c.over)) << c.a << " " << c.b;
    }
}

// A loop that hands a per-lane value one register further back per iteration: r10 <- r11 <- ... <-
// r(10 + n) <- r1. Each iteration of detection carries the non-uniform value one step, so n
// registers take n changing iterations.
std::string Rotation(unsigned int n)
{
    std::string body = "r7 = movi 0\nr8 = movi 3\nr9 = movi 1\n";
    for (unsigned int k = 1; k <= n; ++k)
    {
        body += "r";
        body += std::to_string(10 + k);
        body += " = movi 1\n";
    }
    body += "do\nlabel 1\n";
    for (unsigned int k = 0; k < n; ++k)
    {
        body += "r";
        body += std::to_string(10 + k);
        body += " = mov r";
        body += std::to_string(11 + k);
        body += "\n";
    }
    body += "r";
    body += std::to_string(10 + n);
    body += " = mov r1\nr7 = add r7, r9\nf30 = cmp r7, r8\nwhile f30, 1\nlabel 2\nout r10\n";
    return body;
}

TEST(ScalarDetection, ElevenChangingIterationsDoNotSettle)
{
    for (unsigned int n : {10u, 11u})
    {
        SCOPED_TRACE(n);
        const SDetection d = Detect(3, Rotation(n), {});
        EXPECT_EQ(n == 10 ? 1u : 0u, d.detected) << d.text;
        EXPECT_EQ(kNotUniform, Scalar(One(d, "^B\\d+: out ")));
    }
}

// The counter of a loop that each lane leaves after its own number of iterations: uniform inside,
// but not behind the loop, and no candidate of reduction (its reader behind the loop would read the
// last iteration any lane ran). With a uniform bound it stays uniform behind the loop.
TEST(ScalarDetection, AValueFromALoopLanesLeaveApartIsNotUniformBehindIt)
{
    struct SCase
    {
        const char* bound;
        uint32_t behind;
        uint32_t counterState;
    } const cases[] = {{"r8 = cs.fadd r1, r9", kNotUniform, 0}, {"r8 = cs.fadd r2, r9", 0, 1}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.bound);
        const SDetection d = Detect(3,
                                    "r7 = movi 0\nr9 = movi 1\n" + std::string(c.bound) +
                                        "\ndo\nlabel 1\nr7 = cs.fadd r7, r9\nf30 = cmp r7, r8\nwhile f30, 1\nlabel 2\n"
                                        "r12 = cs.fmul r7, r9\nout r12\n",
                                    {2});
        ASSERT_EQ(1u, d.detected) << d.text;
        const std::string counter = One(d, "B1: r\\d+ = cs.fadd r\\d+, r\\d+");
        EXPECT_EQ(0u, Scalar(counter)) << d.text;
        EXPECT_EQ(c.counterState, State(counter)) << d.text;
        EXPECT_EQ(c.behind, Scalar(One(d, "cs.fmul"))) << d.text;
    }
}

// Every scratch read gives each lane what it stored, even at a uniform slot.
TEST(ScalarDetection, ScratchReadsDifferPerLane)
{
    for (const char* read : {"fill", "sfill"})
    {
        SCOPED_TRACE(read);
        const SDetection d = Detect(3,
                                    "r10 = movi 5\nspill r2, r10, 3\nr11 = " + std::string(read) +
                                        " r2, 3\nr12 = cs.fadd r11, r10\nout r12\n",
                                    {2});
        ASSERT_EQ(1u, d.detected) << d.text;
        EXPECT_EQ(kNotUniform, Scalar(One(d, std::string("= ") + read + " ")));
        EXPECT_EQ(kNotUniform, Scalar(One(d, "cs.fadd")));
    }
}

// SIMD16: the multiply of two reserved inputs becomes an 8-wide multiply of their channel 0 without
// the channel mask, and its reader takes channel 0 of it.
TEST(SimdReduction, AUniformSimd16MultiplyBecomesEightWide)
{
    const SDetection d = Detect(3,
                                "r10:2 = cs.fmul r2:2, r2:2 simd=16\n"
                                "r12:2 = cs.fadd r10:2, r0:2 simd=16\n"
                                "out r12:2 simd=16\n",
                                {2, 3}, true);
    ASSERT_EQ(1u, d.detected) << d.text;
    ASSERT_EQ(1u, d.reduced) << d.text;
    EXPECT_EQ(1u, Matching(d, "cs.fmul").size()) << d.text;
    const std::string mul = One(d, "cs.fmul .*simdred=4");
    // One register, 8 wide, the no-mask bit (3) set and bit 2 clear, over channel 0 of r2.
    EXPECT_TRUE(std::regex_search(mul, std::regex(": r(\\d+) = cs\\.fmul r2\\^s0, r2\\^s0 flags=8 "))) << mul;
    EXPECT_EQ(std::string::npos, mul.find("simd=16")) << mul;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(mul, m, std::regex(": r(\\d+) =")));
    const std::string add = One(d, "cs.fadd");
    EXPECT_TRUE(std::regex_search(add, std::regex("cs\\.fadd r" + m[1].str() + "\\^s0, r0:2 simd=16"))) << add;
    // Read by the out, which takes no reduced source, the add itself stays 16 wide.
    EXPECT_EQ(2u, State(add)) << add;
}

// A uniform value that a predicated instruction reads stays 16 wide, and so do the values it comes
// from (through the phis of a uniform if); an unpredicated reader takes them reduced: both
// definitions become 8 wide, the phi of their first registers reads them replicated and the phi of
// their second registers, which nothing writes any more, goes.
TEST(SimdReduction, APredicatedReaderKeepsItsSourcesWide)
{
    for (bool predicated : {true, false})
    {
        SCOPED_TRACE(predicated);
        const SDetection d =
            Detect(3,
                   "r12:2 = cs.fmul r2:2, r2:2 simd=16\n"
                   "f31 = cmp r2, r3\n"
                   "if f31\n"
                   "r12:2 = cs.fadd r2:2, r2:2 simd=16\n"
                   "endif\n"
                   "r14:2 = cs.fmul r0:2, r0:2 simd=16\n"
                   "f30 = cmp r1, r3\n" +
                       std::string(predicated ? "(f30) r14:2 = cs.fadd r12:2, r0:2, +r14:2 simd=16\n"
                                              : "r14:2 = cs.fadd r12:2, r0:2 simd=16\n") +
                       "out r14:2 simd=16\n",
                   {2, 3}, true);
        ASSERT_EQ(1u, d.detected) << d.text;
        ASSERT_EQ(1u, d.reduced) << d.text;
        const std::vector<std::string> made = Matching(d, "cs\\.f(mul|add) r2");
        const std::vector<std::string> phis = Matching(d, " = phi ");
        ASSERT_EQ(2u, made.size()) << d.text;
        ASSERT_EQ(2u, phis.size()) << d.text;
        for (const std::string& line : made)
        {
            EXPECT_EQ(predicated ? 2u : 4u, State(line)) << line;
            EXPECT_EQ(predicated, line.find("r2:2, r2:2 simd=16") != std::string::npos) << line;
        }
        EXPECT_EQ(predicated ? 2u : 4u, State(phis[0])) << phis[0];
        EXPECT_EQ(!predicated, phis[0].find("^s0") != std::string::npos) << phis[0];
        EXPECT_EQ(!predicated, phis[1].find("DEAD") != std::string::npos) << phis[1];
        const std::string reader = One(d, "cs\\.fadd r\\d+\\S*, r0:2");
        EXPECT_EQ(!predicated, reader.find("^s0, r0:2") != std::string::npos) << reader;
    }
}

} // namespace

namespace
{

// A reduction writes only the first register of a value: a reader of the second register alone (a
// replicate of one of its lanes) keeps the value 16 wide; a reader of both registers does not.
TEST(SimdReduction, ASecondRegisterReadAloneKeepsTheValueWide)
{
    for (bool alone : {true, false})
    {
        SCOPED_TRACE(alone);
        const SDetection d = Detect(3,
                                    "r10:2 = cs.fmul r2:2, r2:2 simd=16\n" +
                                        std::string(alone ? "r12:2 = repc r11^4 simd=16\n" : "r12:2 = repc r10^4 simd=16\n") +
                                        "r14:2 = cs.fadd r12:2, r0:2 simd=16\nout r14:2 simd=16\n",
                                    {2, 3}, true);
        ASSERT_EQ(1u, d.reduced) << d.text;
        const std::string mul = One(d, "cs.fmul");
        EXPECT_EQ(alone, mul.find("r2:2, r2:2 simd=16") != std::string::npos) << d.text;
    }
}

} // namespace
