// The channel-parallel unary lowering as golden listings: the whole-register move as a copy, the
// float move of partial, swizzled, saturated, modified and predicated moves, the conversions and the
// integer negation, the exponential and logarithm scalings and the join and split of math at width 2.
#include "GHAL3D/decomposer/Gen4ChannelParallelShaderDecomposer.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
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

struct SUnary
{
    CTestTables tables;
    kerneltest::CTestGlobalData global;
    CTestStage stage;
    CGen4ChannelParallelShaderDecomposer* decomposer = nullptr;
    CGen4LIRInstructionList* list = nullptr;

    explicit SUnary(bool geometry = false)
        : tables(Counts(geometry)), stage(kerneltest::Platform(7), tables.ExecutionSize(), tables.Table(), global.Get())
    {
        EXPECT_EQ(RETVAL_SUCCESS,
                  CGen4ChannelParallelShaderDecomposer::Create(global.Get(), kerneltest::Platform(7),
                                                               tables.ExecutionSize(), &stage, tables.Table(), decomposer));
        stage.channel = decomposer;
        EXPECT_EQ(RETVAL_SUCCESS, CGen4LIRInstructionList::Create(list));
    }
    ~SUnary()
    {
        CGen4LIRInstructionList::Delete(list);
        CGen4ChannelParallelShaderDecomposer::Delete(decomposer);
    }
    static STableCounts Counts(bool geometry)
    {
        STableCounts counts;
        counts.geometry = geometry;
        return counts;
    }
    RETVAL Lower(const std::string& line)
    {
        CIRList ir = AssembleIR(line);
        return decomposer->Decompose(0, ir.get(), list);
    }
};

TEST(ChannelParallelUnary, MovesAreCopiesOrFloatMoves)
{
    struct
    {
        const char* line;
        const char* listing;
    } const cases[] = {
        // Whole register, no modifier: copies only.
        {"mov r1, r2", "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{S0}\ndm 19 r{T1} <- r{D0}\n"},
        {"mov o3, v1", "dm 19 r{S0} <- r{V1}\ndm 19 r{D0} <- r{S0}\ndm 19 r{O3} <- r{D0}\n"},
        // A partial write keeps the old components: the destination is preloaded.
        {"mov r1.xy, r2",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\ncp 7 r{D0}.xy <- r{S0}\ndm 19 r{T1} <- r{D0}\n"},
        {"mov r1, r2.yxzw", "dm 19 r{S0} <- r{T2}\ncp 7 r{D0} <- r{S0}.yxzw\ndm 19 r{T1} <- r{D0}\n"},
        {"mov_sat r1, r2", "dm 19 r{S0} <- r{T2}\ncp 7 r{D0} <- r{S0} sat=0\ndm 19 r{T1} <- r{D0}\n"},
        {"mov r1, -r2", "dm 19 r{S0} <- r{T2}\ncp 7 r{D0} <- -r{S0}\ndm 19 r{T1} <- r{D0}\n"},
        {"mov r1, |r2|", "dm 19 r{S0} <- r{T2}\ncp 7 r{D0} <- |r{S0}|\ndm 19 r{T1} <- r{D0}\n"},
        // The instruction flag marks the lowered move, not the copies around it.
        {"mov r1.x, r2 {flag}",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\ncp 7 r{D0}.x <- r{S0} flags=1\ndm 19 r{T1} <- r{D0}\n"},
        // Predicated: preload, the predicate into F0, a predicated move.
        {"(p0) mov r1, r2",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\ndm 20 f{F0} <- f{P}\ncp 7 r{D0} <- f{F0} r{S0}\n"
         "dm 19 r{T1} <- r{D0}\n"},
        {"(!p0) mov r1.w, r2",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\ndm 20 f{F0} <- f{P}\ncp 7 r{D0}.w <- f{F0} r{S0} inv\n"
         "dm 19 r{T1} <- r{D0}\n"},
    };
    for (const auto& c : cases)
    {
        SUnary u;
        EXPECT_EQ(RETVAL_SUCCESS, u.Lower(c.line)) << c.line;
        EXPECT_EQ(u.tables.Expand(c.listing), Listing(*u.list)) << c.line;
    }
}

TEST(ChannelParallelUnary, ThePredicateSwizzleGoesOnTheFlagSource)
{
    SUnary u;
    ASSERT_EQ(RETVAL_SUCCESS, u.Lower("(p0.y) mov r1, r2"));
    ASSERT_EQ(5u, u.list->GetInstructionCount()); // load, preload, predicate, move, store
    const CGen4LIRInstruction& move = *u.list->GetInstruction(3);
    ASSERT_EQ(1u, move.m_FlagSourceCount);
    EXPECT_EQ(0x55u, move.m_pSwizzle[0]);
    EXPECT_FALSE(move.GetPredicateInverse());
}

TEST(ChannelParallelUnary, ConversionsNegationAndScaledMath)
{
    struct
    {
        const char* line;
        const char* listing;
    } const cases[] = {
        {"ftoi r1, r2", "dm 19 r{S0} <- r{T2}\ncp 2 r{D0} <- r{S0}\ndm 19 r{T1} <- r{D0}\n"},
        {"utof r1, r2", "dm 19 r{S0} <- r{T2}\ncp 5 r{D0} <- r{S0}\ndm 19 r{T1} <- r{D0}\n"},
        {"not r1, r2", "dm 19 r{S0} <- r{T2}\ncp 22 r{D0} <- r{S0}\ndm 19 r{T1} <- r{D0}\n"},
        // Integer negation: the source's negate inverted.
        {"op67 r1, r2", "dm 19 r{S0} <- r{T2}\ncp 6 r{D0} <- -r{S0}\ndm 19 r{T1} <- r{D0}\n"},
        {"op67 r1, -r2", "dm 19 r{S0} <- r{T2}\ncp 6 r{D0} <- r{S0}\ndm 19 r{T1} <- r{D0}\n"},
        // e^x = 2^(x log2 e), in place on the source; ln x = log2(x) ln 2 with the saturate.
        {"exp r1, r2",
         "dm 19 r{S0} <- r{T2}\ncp 26 r{S0} <- r{S0} #0x3FB8AA3B\ncp 9 r{D0} <- r{S0}\ndm 19 r{T1} <- r{D0}\n"},
        {"ln_sat r1.x, r2",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\ncp 11 r{D0}.x <- r{S0}\n"
         "cp 26 r{D0}.x <- r{D0} #0x3F317218 sat=0\ndm 19 r{T1} <- r{D0}\n"},
        {"rsq r1, |r2|", "dm 19 r{S0} <- r{T2}\ncp 19 r{D0} <- |r{S0}|\ndm 19 r{T1} <- r{D0}\n"},
    };
    for (const auto& c : cases)
    {
        SUnary u;
        EXPECT_EQ(RETVAL_SUCCESS, u.Lower(c.line)) << c.line;
        EXPECT_EQ(u.tables.Expand(c.listing), Listing(*u.list)) << c.line;
    }
}

TEST(ChannelParallelUnary, MathAtWidthTwoIsJoinedWhenPartialAndAlwaysSplit)
{
    SUnary partial(true);
    EXPECT_EQ(RETVAL_SUCCESS, partial.Lower("rcp r1.x, r2"));
    EXPECT_EQ(partial.tables.Expand("dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\njoin 30 r{D0},{D0.1} <- r{D0} r{D0.1}\n"
                                    "cp 12 r{D0},{D0.1}.x <- r{S0}\nsplit r{D0} r{D0.1} <- r{D0},{D0.1}\n"
                                    "dm 19 r{T1} <- r{D0}\n"),
              Listing(*partial.list));
    SUnary full(true);
    EXPECT_EQ(RETVAL_SUCCESS, full.Lower("rcp r1, r2"));
    EXPECT_EQ(full.tables.Expand("dm 19 r{S0} <- r{T2}\ncp 12 r{D0},{D0.1} <- r{S0}\nsplit r{D0} r{D0.1} <- r{D0},{D0.1}\n"
                                 "dm 19 r{T1} <- r{D0}\n"),
              Listing(*full.list));
}

TEST(ChannelParallelUnary, AnotherOpcodeAnswersTwoBeforeAnyLoad)
{
    SUnary u;
    EXPECT_EQ(RETVAL_FAILURE, u.decomposer->DecomposeUnarySIMDInstruction(IR("add r1, r2, r3"), u.list));
    EXPECT_EQ(0u, u.list->GetInstructionCount());
    // A source the table does not map ends the lowering with nothing appended.
    EXPECT_EQ(RETVAL_FAILURE, u.Lower("mov r1, r9"));
    EXPECT_EQ(0u, u.list->GetInstructionCount());
}

} // namespace
