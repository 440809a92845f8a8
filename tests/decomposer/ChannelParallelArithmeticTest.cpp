// The channel-parallel binary, ternary, conditional, swizzle and vector lowerings as golden listings:
// the division by a reciprocal, the comparison masks into registers and predicates with the infinity
// workaround, minimum and maximum as compare and select, the cross product, the dot products and the
// normalisations, and the join and split of math at width 2.
#include "tests/decomposer/support/LoweringFixture.h"

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

struct SCase
{
    const char* line;
    const char* listing;
};

void ExpectListings(const SCase* cases, size_t count, bool geometry = false, bool comparisonWorkaround = false,
                    bool integerWorkaround = false)
{
    for (size_t k = 0; k < count; ++k)
    {
        SLowering l(geometry);
        if (comparisonWorkaround)
        {
            l.global.SetWorkaround(18, 3);
        }
        if (integerWorkaround)
        {
            l.global.SetWorkaround(18, 0);
        }
        EXPECT_EQ(RETVAL_SUCCESS, l.Lower(cases[k].line)) << cases[k].line;
        EXPECT_EQ(l.Expected(cases[k].listing), l.Text()) << cases[k].line;
    }
}

TEST(ChannelParallelArithmetic, BinaryOperationsAreOneInstruction)
{
    const SCase cases[] = {
        {"add r1, r2, r3", "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\ncp 51 r{D0} <- r{S0} r{S1}\ndm 19 r{T1} <- r{D0}\n"},
        {"mul_sat r1.zw, -r2, |r3.x|",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\ndm 19 r{D0} <- r{T1}\ncp 52 r{D0}.zw <- -r{S0} |r{S1}.xxxx| sat=0\n"
         "dm 19 r{T1} <- r{D0}\n"},
        {"ushr r1, r2, r3", "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\ncp 49 r{D0} <- r{S0} r{S1}\ndm 19 r{T1} <- r{D0}\n"},
        // Predicated: the predicate into F0 and the instruction on it.
        {"(!p0.x) iadd r1, r2, r3",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\ndm 19 r{D0} <- r{T1}\ndm 20 f{F0} <- f{P}\n"
         "cp 54 r{D0} <- f{F0}.xxxx r{S0} r{S1} inv\ndm 19 r{T1} <- r{D0}\n"},
        {"mad r1, r2, -r3, r0 {flag}",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\ndm 19 r{S2} <- r{T0}\ncp 78 r{D0} <- r{S0} -r{S1} r{S2} flags=1\n"
         "dm 19 r{T1} <- r{D0}\n"},
    };
    ExpectListings(cases, sizeof cases / sizeof cases[0]);
}

TEST(ChannelParallelArithmetic, DivisionMultipliesByTheReciprocalOfThePlainDivisor)
{
    const SCase cases[] = {
        // The divisor's swizzle, negate and absolute go on the reciprocal in the product.
        {"div r1.x, r2, -|r3.y|",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\ndm 19 r{D0} <- r{T1}\ncp 12 r{D1} <- r{S1}\n"
         "cp 52 r{D0}.x <- r{S0} -|r{D1}.yyyy|\ndm 19 r{T1} <- r{D0}\n"},
        {"(p0) div r1, v0, r3",
         "dm 19 r{S0} <- r{V0}\ndm 19 r{S1} <- r{T3}\ndm 19 r{D0} <- r{T1}\ndm 20 f{F0} <- f{P}\ncp 12 r{D1} <- r{S1}\n"
         "cp 52 r{D0} <- f{F0} r{S0} r{D1}\ndm 19 r{T1} <- r{D0}\n"},
    };
    ExpectListings(cases, sizeof cases / sizeof cases[0]);
    // Width 2: the reciprocal spans both registers and is split, never joined; POW joins even when full.
    const SCase wide[] = {
        {"div r1, r2, r3",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\ncp 12 r{D1},{D1.1} <- r{S1}\nsplit r{D1} r{D1.1} <- r{D1},{D1.1}\n"
         "cp 52 r{D0} <- r{S0} r{D1}\ndm 19 r{T1} <- r{D0}\n"},
        {"pow r1, r2, r3",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\njoin 30 r{D0},{D0.1} <- r{D0} r{D0.1}\n"
         "cp 53 r{D0},{D0.1} <- r{S0} r{S1}\nsplit r{D0} r{D0.1} <- r{D0},{D0.1}\ndm 19 r{T1} <- r{D0}\n"},
    };
    ExpectListings(wide, sizeof wide / sizeof wide[0], true);
}

TEST(ChannelParallelArithmetic, ComparisonsBuildMasksOrStorePredicates)
{
    const SCase cases[] = {
        // Zeros under the mask, then all ones where the comparison held.
        {"setp.lt r1.xz, r2, r3",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\ndm 19 r{D0} <- r{T1}\ncmp 41 f{F0} <- r{S0} r{S1} c=4\n"
         "cp 0 r{D0}.xz #0x0\ncp 0 r{D0}.xz <- f{F0} #0xFFFFFFFF\ndm 19 r{T1} <- r{D0}\n"},
        // Into the predicate: its old value into F0 first, the comparison under the mask, stored back.
        {"setp.ge p0.xy, r2, -r3",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\ndm 20 f{F0} <- f{P}\ncmp 41 f{F0}.xy <- r{S0} -r{S1} c=3\n"
         "dm 20 f{P} <- f{F0}\n"},
        // Predicated: the mask is built in pool 1 and copied under the predicate.
        {"(!p0.y) isetp.eq r1, r2, r3",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\ndm 19 r{D0} <- r{T1}\ncmp 43 f{F0} <- r{S0} r{S1} c=2\n"
         "cp 0 r{D1} #0x0\ncp 0 r{D1} <- f{F0} #0xFFFFFFFF\ndm 20 f{F0} <- f{P}\ncp 6 r{D0} <- f{F0}.yyyy r{D1} inv\n"
         "dm 19 r{T1} <- r{D0}\n"},
    };
    ExpectListings(cases, sizeof cases / sizeof cases[0]);
}

TEST(ChannelParallelArithmetic, TheInfinityWorkaroundTakesPlainSourcesForEqualityComparisons)
{
    const std::string masks = "cp 0 r{D0} #0x0\ncp 0 r{D0} <- f{F0} #0xFFFFFFFF\ndm 19 r{T1} <- r{D0}\n";
    const std::string loads = "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\n";
    const SCase cases[] = {
        // Plain sources: no move, the workaround still on.
        {"setp.eq r1, r2, r3", "@cmp 41 f{F0} <- r{S0} r{S1} c=2 inf\n"},
        {"setp.le r1, r2, r3", "@cmp 41 f{F0} <- r{S0} r{S1} c=6 inf\n"},
        // A swizzled or modified source is rewritten in place first.
        {"setp.ne r1, -r2.yxzw, |r3|",
         "@cp 7 r{S0} <- -r{S0}.yxzw\ncp 7 r{S1} <- |r{S1}|\ncmp 41 f{F0} <- r{S0} r{S1} c=5 inf\n"},
        {"setp.ge r1, r2, r3.x", "@cp 7 r{S1} <- r{S1}.xxxx\ncmp 41 f{F0} <- r{S0} r{S1} c=3 inf\n"},
        // Greater and less, and the integer forms, never take it.
        {"setp.gt r1, r2, -r3", "@cmp 41 f{F0} <- r{S0} -r{S1} c=1\n"},
        {"setp.lt r1, r2, r3", "@cmp 41 f{F0} <- r{S0} r{S1} c=4\n"},
        {"isetp.eq r1, r2, r3", "@cmp 43 f{F0} <- r{S0} r{S1} c=2\n"},
        {"usetp.ne r1, r2, r3", "@cmp 44 f{F0} <- r{S0} r{S1} c=5\n"},
    };
    for (const SCase& c : cases)
    {
        SLowering l;
        l.global.SetWorkaround(18, 3);
        EXPECT_EQ(RETVAL_SUCCESS, l.Lower(c.line)) << c.line;
        EXPECT_EQ(l.Expected(loads + (c.listing + 1) + masks), l.Text()) << c.line;
    }
    // Without the bit an equality comparison keeps its modifiers and no workaround.
    SLowering off;
    EXPECT_EQ(RETVAL_SUCCESS, off.Lower("setp.eq r1, -r2, r3"));
    EXPECT_EQ(off.Expected(loads + "cmp 41 f{F0} <- -r{S0} r{S1} c=2\n" + masks), off.Text());
}

TEST(ChannelParallelArithmetic, MinimumAndMaximumAreACompareAndASelect)
{
    const std::string loads = "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\n";
    const SCase cases[] = {
        {"max r1, r2, r3", "cmp 42 f{F0} <- r{S0} r{S1} c=3\ncp 81 r{D0} <- f{F0} r{S0} r{S1}\ndm 19 r{T1} <- r{D0}\n"},
        {"min_sat r1, r2, -r3",
         "cmp 42 f{F0} <- r{S0} -r{S1} c=4\ncp 81 r{D0} <- f{F0} r{S0} -r{S1} sat=0\ndm 19 r{T1} <- r{D0}\n"},
        {"imax r1, r2, r3", "cmp 43 f{F0} <- r{S0} r{S1} c=3\ncp 82 r{D0} <- f{F0} r{S0} r{S1}\ndm 19 r{T1} <- r{D0}\n"},
        {"umin r1, r2, r3", "cmp 44 f{F0} <- r{S0} r{S1} c=4\ncp 83 r{D0} <- f{F0} r{S0} r{S1}\ndm 19 r{T1} <- r{D0}\n"},
        // Predicated: the select into slot 0, then a move under the predicate.
        {"(p0.z) max r1.y, r2, r3",
         "dm 19 r{D0} <- r{T1}\ncmp 42 f{F0} <- r{S0} r{S1} c=3\ncp 81 r{S0}.y <- f{F0} r{S0} r{S1}\ndm 20 f{F0} <- f{P}\n"
         "cp 7 r{D0}.y <- f{F0}.zzzz r{S0}\ndm 19 r{T1} <- r{D0}\n"},
    };
    for (const SCase& c : cases)
    {
        SLowering l;
        EXPECT_EQ(RETVAL_SUCCESS, l.Lower(c.line)) << c.line;
        EXPECT_EQ(l.Expected(loads + c.listing), l.Text()) << c.line;
    }
}

TEST(ChannelParallelArithmetic, ConditionalMovesSelectOnAComparison)
{
    const SCase cases[] = {
        {"movc.lt r1, r2, r3, r0, v1",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\ndm 19 r{S2} <- r{T0}\ndm 19 r{S3} <- r{V1}\n"
         "cmp 41 f{F0} <- r{S0} r{S1} c=4\ncp 81 r{D0} <- f{F0} r{S2} r{S3}\ndm 19 r{T1} <- r{D0}\n"},
        {"(p0) umovc.eq r1, r2, r3, r0, v1",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\ndm 19 r{S2} <- r{T0}\ndm 19 r{S3} <- r{V1}\ndm 19 r{D0} <- r{T1}\n"
         "cmp 44 f{F0} <- r{S0} r{S1} c=2\ncp 83 r{D1} <- f{F0} r{S2} r{S3}\ndm 20 f{F0} <- f{P}\n"
         "cp 7 r{D0} <- f{F0} r{D1}\ndm 19 r{T1} <- r{D0}\n"},
        // SWZ: each written component from its own source, at its own channel.
        {"swz r1.xz, r2, r3, -r0.y, v1",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S2} <- r{T0}\ndm 19 r{D0} <- r{T1}\ncp 7 r{D0}.x <- r{S0}\n"
         "cp 7 r{D0}.z <- -r{S2}.yyyy\ndm 19 r{T1} <- r{D0}\n"},
    };
    ExpectListings(cases, sizeof cases / sizeof cases[0]);
}

TEST(ChannelParallelArithmetic, VectorProducts)
{
    const SCase cases[] = {
        // a.yzx * b.zxy - a.zxy * b.yzx, then w = 1.0.
        {"xpd r1, r2, -r3",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\ncp 52 r{D0}.xyz <- r{S0}.zxyw r{S1}.yzxw\n"
         "cp 78 r{D0}.xyz <- r{S0}.yzxw -r{S1}.zxyw r{D0}\ncp 0 r{D0}.w #0x3F800000\ndm 19 r{T1} <- r{D0}\n"},
        // Without w written the move still comes, with an empty mask.
        {"xpd_sat r1.xy, r2.wzyx, r3",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\ndm 19 r{D0} <- r{T1}\ncp 52 r{D0}.xy <- r{S0}.ywzx -r{S1}.yzxw\n"
         "cp 78 r{D0}.xy <- r{S0}.zywx r{S1}.zxyw r{D0} sat=0\ncp 0 r{D0}.- #0x3F800000 sat=0\ndm 19 r{T1} <- r{D0}\n"},
        {"dp3 r1, r2, r3.zyxw", "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\ncp 56 r{D0} <- r{S0} r{S1}.zyxw\ndm 19 r{T1} <- r{D0}\n"},
        // DPH: the dot product unsaturated, then source 1's w added with the saturate.
        {"dph_sat r1, r2, -r3.yxzy",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\ncp 56 r{D0} <- r{S0} -r{S1}.yxzy\ncp 51 r{D0} <- r{D0} -r{S1}.yyyy sat=0\n"
         "dm 19 r{T1} <- r{D0}\n"},
        // NRM3: the source times the reciprocal square root of its own dot product.
        {"nrm3 r1.xyz, -r2",
         "dm 19 r{S0} <- r{T2}\ncp 56 r{D1} <- r{S0} r{S0}\ncp 19 r{D1}.x <- r{D1}\ndm 19 r{D0} <- r{T1}\n"
         "cp 52 r{D0}.xyz <- -r{S0} r{D1}.xxxx\ndm 19 r{T1} <- r{D0}\n"},
    };
    ExpectListings(cases, sizeof cases / sizeof cases[0]);
    // Width 2: register 1 of pool 1 is defined and joined before the reciprocal square root.
    const SCase wide[] = {
        {"nrm4 r1, r2",
         "dm 19 r{S0} <- r{T2}\ncp 57 r{D1} <- r{S0} r{S0}\ninit r{D1.1}\njoin 30 r{D1},{D1.1} <- r{D1} r{D1.1}\n"
         "cp 19 r{D1},{D1.1}.x <- r{D1}\nsplit r{D1} r{D1.1} <- r{D1},{D1.1}\ncp 52 r{D0} <- r{S0} r{D1}.xxxx\n"
         "dm 19 r{T1} <- r{D0}\n"},
    };
    ExpectListings(wide, sizeof wide / sizeof wide[0], true);
}

TEST(ChannelParallelArithmetic, AnOpcodeAHandlerDoesNotServeAnswersTwo)
{
    SLowering l;
    EXPECT_EQ(RETVAL_FAILURE, l.decomposer->DecomposeTernarySIMDInstruction(IR("add r1, r2, r3"), l.list));
    EXPECT_EQ(RETVAL_FAILURE, l.decomposer->DecomposeQuaternarySIMDInstruction(IR("add r1, r2, r3"), l.list));
    EXPECT_EQ(RETVAL_FAILURE, l.decomposer->DecomposeUnaryVectorInstruction(IR("add r1, r2, r3"), l.list));
    EXPECT_EQ(RETVAL_FAILURE, l.decomposer->DecomposeBinaryVectorInstruction(IR("add r1, r2, r3"), l.list));
    EXPECT_EQ(RETVAL_FAILURE, l.decomposer->DecomposeMOVSWZInstruction(IR("add r1, r2, r3"), l.list));
    EXPECT_EQ(0u, l.list->GetInstructionCount());
    // The binary handler loads its sources first.
    EXPECT_EQ(RETVAL_FAILURE, l.decomposer->DecomposeBinarySIMDInstruction(IR("mad r1, r2, r3, r0"), l.list));
    EXPECT_EQ(l.Expected("dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\n"), l.Text());
}

} // namespace
