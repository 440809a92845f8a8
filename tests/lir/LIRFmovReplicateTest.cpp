// Fmov and replicate folding: a saturating float move that is the only reader of a value moves its
// saturation into the producer, and what stops it; replicates folded into their readers, what keeps
// a replicate, and the multiply-add workaround. Before/after runs of the harness where the
// interpreter runs the code.
#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "tests/lir/support/PassHarness.h"
#include "tests/lir/support/TestFunctionList.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

const CLIRText kText(3);

// The pass, then the SSA refresh that the driver runs before its next reader of the table (the pass
// is not given the table).
CPassUnderTest Fmov()
{
    return [](SPassContext& c)
    {
        const RETVAL result = c.list.OptimizeFmov(c.symbols.GetValueCount());
        c.list.RefreshSSAMappingTable(&c.table);
        return result;
    };
}

SHarnessResult RunFmov(const std::string& body, uint32_t seed = 1)
{
    return RunPassHarness(kText, Program("func 0:\n" + body, {0}), seed, Fmov());
}

std::string Without(const std::string& text, const std::string& pattern)
{
    return std::regex_replace(text, std::regex(pattern), "");
}

TEST(FmovFolding, TheSoleSaturatingReaderMovesIntoTheAdd)
{
    for (bool straight : {true, false})
    {
        SCOPED_TRACE(straight);
        // Also over a block boundary: the move's reader behind an if.
        const std::string tail = straight ? "r12 = cs.fmul r11, r1\nout r12\n"
                                          : "f30 = cmp r0, r1\nif f30\nr12 = cs.fmul r11, r1\nout r12\nendif\n";
        const SHarnessResult result = RunFmov("r10 = cs.fadd r0, r1\nr11 = cs.fmov.sat r10\n" + tail, 3);
        ASSERT_TRUE(result.ok) << result.failure;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(result.after, m, std::regex("r(\\d+) = cs\\.fadd\\.sat r0, r1"))) << result.after;
        // The multiply reads the add; the move is left without readers.
        EXPECT_TRUE(std::regex_search(result.after, std::regex("= cs\\.fmul r" + m[1].str() + ", r1")))
            << result.after;
        EXPECT_TRUE(std::regex_search(result.after, std::regex("= cs\\.fmov\\.sat r" + m[1].str())))
            << result.after;
    }
}

TEST(FmovFolding, WhatKeepsTheMove)
{
    const struct SCase
    {
        const char* name;
        const char* body;
    } cases[] = {
        {"a second reader", "r10 = cs.fadd r0, r1\nr11 = cs.fmov.sat r10\nout r11, r10\n"},
        {"a second reader in another block",
         "r10 = cs.fadd r0, r1\nr11 = cs.fmov.sat r10\nf30 = cmp r0, r1\nif f30\nr12 = cs.fmul r10, r1\nout r12\n"
         "endif\nout r11\n"},
        {"a second saturating move and a plain reader",
         "r10 = cs.fadd r0, r1\nr11 = cs.fmov.sat r10\nr12 = cs.fmov.sat r10\nr13 = cs.fmul r10, r2\nout r11, r12, r13\n"},
        {"a predicated add", "r10 = cs.fmul r0, r2\nf30 = cmp r0, r1\n(f30) r10 = cs.fadd r0, r1, +r10\n"
                             "r11 = cs.fmov.sat r10\nout r11\n"},
        {"a predicated move", "r10 = cs.fadd r0, r1\nr11 = cs.fmul r0, r2\nf30 = cmp r0, r1\n"
                              "(f30) r11 = cs.fmov.sat r10, +r11\nout r11\n"},
        {"a negated move", "r10 = cs.fadd r0, r1\nr11 = cs.fmov.sat -r10\nout r11\n"},
        {"an absolute move", "r10 = cs.fadd r0, r1\nr11 = cs.fmov.sat |r10|\nout r11\n"},
        {"a move without saturation", "r10 = cs.fadd r0, r1\nr11 = cs.fmov r10\nout r11\n"},
        {"an integer add", "r10 = cs.iadd r0, r1\nr11 = cs.fmov.sat r10\nout r11\n"},
        {"a replicated move source", "r10 = cs.fadd r0, r1\nr11 = cs.fmov.sat r10^s1\nout r11\n"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const SHarnessResult result = RunFmov(c.body, 5);
        ASSERT_TRUE(result.ok) << result.failure;
        EXPECT_EQ(result.before, result.after);
    }
}

// The replicate optimisation over one listing (through SSA construction), with the workaround table
// given; the listing after it.
std::string Replicate(uint32_t core, const std::string& body, bool workaround)
{
    const CLIRText text(core);
    STestFunctionList made(text, Program("func 0:\n" + body, {0}));
    CGen4SSAMappingTable* table = nullptr;
    EXPECT_EQ(1u, CGen4SSAMappingTable::Create(table));
    if (made.list == nullptr || table == nullptr)
    {
        CGen4SSAMappingTable::Delete(table);
        return "";
    }
    CGen4ShaderSymbolTable symbols = RandomProgramSymbols();
    DriverThroughSSA(*made.list, *table, symbols);
    uint8_t bytes[kWorkaroundTableSize] = {};
    bytes[24] = workaround ? 0x80 : 0;
    GhalInterface client{};
    client.m_pWaTable = bytes;
    for (unsigned int b = 0; b < made.Graph(0).GetBlockCount(); ++b)
    {
        made.Graph(0).GetBlock(b)->m_pGlobalData = &client;
    }
    EXPECT_EQ(1u, made.list->OptimizeReplicateInstructions(symbols.GetValueCount()));
    for (unsigned int b = 0; b < made.Graph(0).GetBlockCount(); ++b)
    {
        made.Graph(0).GetBlock(b)->m_pGlobalData = nullptr;
    }
    const std::string after = Without(ListText(text, *made.list), " id=\\d+");
    CGen4SSAMappingTable::Delete(table);
    return after;
}

TEST(ReplicateFolding, AReplicatedComponentIsReadStraightFromItsRegister)
{
    const std::string after = Replicate(3, "r10 = repc r1^2\nr11 = cs.fmul r10, r2\nout r11\n", false);
    // The multiply reads component 2 of r1 as a replicated scalar.
    EXPECT_TRUE(std::regex_search(after, std::regex("= cs\\.fmul r1\\^s2, r2\\n"))) << after;
    const std::string vector = Replicate(3, "r10 = repv r1^4\nr11 = cp.fmul r10, r2\nout r11\n", false);
    EXPECT_TRUE(std::regex_search(vector, std::regex("= cp\\.fmul r1\\^v4, r2\\n"))) << vector;
    // A SIMD16 reader of the two registers of a SIMD16 replicate takes the one register.
    const std::string wide =
        Replicate(3, "r10:2 = repc r1^1 simd=16\nr12:2 = cs.fadd r10:2, r2:2 simd=16\nout r12:2 simd=16\n", false);
    EXPECT_TRUE(std::regex_search(wide, std::regex("= cs\\.fadd r1\\^s1, r2:2 simd=16\\n"))) << wide;
}

TEST(ReplicateFolding, PhisCopiesAndSplitsKeepTheReplicate)
{
    const struct SCase
    {
        const char* name;
        const char* body;
        const char* kept;
    } cases[] = {
        {"a copy", "r10 = repc r1^2\nf30 = cmp r0, r1\nif f30\nr11 = copy r10\nout r11\nendif\nout r10\n",
         "= copy rR\\n"},
        {"a phi", "r10 = repc r1^2\nf30 = cmp r0, r1\nif f30\nr10 = repc r1^3\nendif\nout r10\n",
         "= phi r\\d+, rR\\b"},
        {"a split", "r10:2 = repc r1^0 simd=16\nr12, r13 = split r10:2\nout r12, r13\n", "= split rR:2"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string after = Replicate(3, c.body, false);
        // R: the first replicate's result.
        std::smatch m;
        ASSERT_TRUE(std::regex_search(after, m, std::regex("r(\\d+)(:2)? = repc"))) << after;
        EXPECT_TRUE(std::regex_search(after, std::regex(std::regex_replace(c.kept, std::regex("R"), m[1].str()))))
            << after;
    }
}

// With workaround byte 24 bit 7 a multiply-add keeps its replicate on source 0 and folds the others.
// Without the bit all fold.
TEST(ReplicateFolding, TheMultiplyAddWorkaroundKeepsSourceZero)
{
    const std::string body = "r10 = repc r1^2\nr11 = repc r2^1\nr12 = cs.fmad r10, r11, r10\nout r12\n";
    std::smatch m;
    const std::string on = Replicate(3, body, true);
    ASSERT_TRUE(std::regex_search(on, m, std::regex("= cs\\.fmad (\\S+), (\\S+), (\\S+)\\n"))) << on;
    EXPECT_TRUE(std::regex_match(m[1].str(), std::regex("r\\d+"))) << on;
    EXPECT_EQ("r2^s1", m[2].str()) << on;
    EXPECT_EQ("r1^s2", m[3].str()) << on;
    const std::string off = Replicate(3, body, false);
    EXPECT_TRUE(std::regex_search(off, std::regex("= cs\\.fmad r1\\^s2, r2\\^s1, r1\\^s2\\n"))) << off;
}

} // namespace
