// The channel-parallel expanded math as golden listings: SCS by written components, the inverse
// trigonometric functions with and without their final move, the roundings with their increment
// steps, the tangent, the two-result operations (one store for two destinations in one register),
// LRP, FSGN, CLAMP and MOVCND.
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

void ExpectListings(const SCase* cases, size_t count, bool geometry = false)
{
    for (size_t k = 0; k < count; ++k)
    {
        SLowering l(geometry);
        EXPECT_EQ(RETVAL_SUCCESS, l.Lower(cases[k].line)) << cases[k].line;
        EXPECT_EQ(l.Expected(cases[k].listing), l.Text()) << cases[k].line << (geometry ? " (width 2)" : "");
    }
}

// The arc instruction's ten destination registers: R, then the scratch parts of slots 2 and 3.
std::string Arc(const std::string& r)
{
    return r + ",{S2},{S2.1},{S2.2},{S2.3},{S2.4},{S2.5},{S2.6},{S2.7},{S3}";
}

TEST(ChannelParallelMath, SineAndCosineBySCSComponents)
{
    const SCase cases[] = {
        {"scs r1.x, r2", "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\ncp 8 r{D0}.x <- r{S0}\ndm 19 r{T1} <- r{D0}\n"},
        // With y written the source's x in every component: y is sin x.
        {"scs_sat r1.y, -r2", "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\ncp 20 r{D0}.y <- -r{S0}.xxxx sat=0\ndm 19 r{T1} <- r{D0}\n"},
        // Both: a SINCOS of twice the width (register 1 defined first), the cosines moved into x.
        {"scs r1.xy, r2",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\ninit r{D0.1}\njoin 30 r{D0},{D0.1} <- r{D0} r{D0.1}\n"
         "cp 65 r{D0},{D0.1}.xy <- r{S0}.xxxx\nsplit r{D0} r{D0.1} <- r{D0},{D0.1}\ncp 7 r{D0}.x <- r{D0.1}\n"
         "dm 19 r{T1} <- r{D0}\n"},
        // x of the swizzle (w) replicated.
        {"scs r1.y, r2.wzyx", "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\ncp 20 r{D0}.y <- r{S0}.wwww\ndm 19 r{T1} <- r{D0}\n"},
        {"scs r1.zw, r2", "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\ncp 1 r{D0}.zw #0x30000000\ndm 19 r{T1} <- r{D0}\n"},
        // A full write needs no join.
        {"scs r1, r2",
         "dm 19 r{S0} <- r{T2}\ncp 65 r{D0},{D0.1} <- r{S0}.xxxx\nsplit r{D0} r{D0.1} <- r{D0},{D0.1}\ncp 7 r{D0}.x <- r{D0.1}\n"
         "cp 1 r{D0}.zw #0x30000000\ndm 19 r{T1} <- r{D0}\n"},
        {"(!p0) scs r1.xw, r2",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\ndm 20 f{F0} <- f{P}\ncp 8 r{D0}.xw <- f{F0} r{S0} inv\n"
         "cp 1 r{D0}.w <- f{F0} #0x30000000 inv\ndm 19 r{T1} <- r{D0}\n"},
    };
    ExpectListings(cases, sizeof cases / sizeof cases[0]);
    const SCase wide[] = {
        {"scs r1.xy, r2",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\ninit r{D0.2}\ninit r{D0.3}\n"
         "join 30 r{D0},{D0.1},{D0.2},{D0.3} <- r{D0} r{D0.1} r{D0.2} r{D0.3}\ncp 65 r{D0},{D0.1},{D0.2},{D0.3}.xy <- r{S0}.xxxx\n"
         "split r{D0} r{D0.1} r{D0.2} r{D0.3} <- r{D0},{D0.1},{D0.2},{D0.3}\ncp 7 r{D0}.x <- r{D0.2}\ndm 19 r{T1} <- r{D0}\n"},
    };
    ExpectListings(wide, sizeof wide / sizeof wide[0], true);
}

TEST(ChannelParallelMath, InverseTrigonometry)
{
    const std::string fast = Arc("r{D0}");
    const std::string slow = Arc("r{S1}");
    const std::string acosFast = "dm 19 r{S0} <- r{T2}\ncp 13 f{F1} " + fast + " <- -r{S0}\nsplit r{D0} <- r{D0}\ndm 19 r{T1} <- r{D0}\n";
    const std::string acosSwizzled = "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\ncp 13 f{F1} " + slow +
                                     " <- r{S0}\nsplit r{S1} <- r{S1}\ncp 7 r{D0} <- r{S1}.yxzw\ndm 19 r{T1} <- r{D0}\n";
    // Arc sine: pi/2 minus the arc cosine, with the saturate on the subtraction.
    const std::string asin = "dm 19 r{S0} <- r{T2}\ncp 13 f{F1} " + fast +
                             " <- r{S0}\nsplit r{D0} <- r{D0}\ncp 24 r{D0} <- -r{D0} #0x3FC90FDB sat=0\ndm 19 r{T1} <- r{D0}\n";
    const SCase cases[] = {
        // Unpredicated, full and unswizzled: straight into the destination, no move.
        {"acos r1, -r2", acosFast.c_str()},
        {"acos r1, r2.yxzw", acosSwizzled.c_str()},
        {"asin_sat r1, r2", asin.c_str()},
    };
    ExpectListings(cases, sizeof cases / sizeof cases[0]);
    SLowering p;
    EXPECT_EQ(RETVAL_SUCCESS, p.Lower("(p0.x) atan_sat r1.z, r2"));
    EXPECT_EQ(p.Expected("dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\ncp 14 f{F1} " + slow +
                         " <- r{S0} sat=0\nsplit r{S1} <- r{S1}\ndm 20 f{F0} <- f{P}\ncp 7 r{D0}.z <- f{F0}.xxxx r{S1}\n"
                         "dm 19 r{T1} <- r{D0}\n"),
              p.Text());
    // Width 2: slot 2 is the result's second register.
    SLowering wide(true);
    EXPECT_EQ(RETVAL_SUCCESS, wide.Lower("acos r1, r2"));
    EXPECT_EQ(wide.Expected("dm 19 r{S0} <- r{T2}\ncp 13 f{F1} " + fast + " <- r{S0}\nsplit r{D0} r{S2} <- r{D0},{S2}\n"
                            "dm 19 r{T1} <- r{D0}\n"),
              wide.Text());
}

TEST(ChannelParallelMath, RoundingsAddOneWhereTheRoundingFlagsTheChannel)
{
    const SCase cases[] = {
        {"round_ni r1, r2", "dm 19 r{S0} <- r{T2}\ncp 15 f{F1} r{D0} <- r{S0}\ndm 19 r{T1} <- r{D0}\n"},
        {"round_ni_sat r1, r2", "dm 19 r{S0} <- r{T2}\ncp 15 f{F1} r{D0} <- r{S0} sat=0\ndm 19 r{T1} <- r{D0}\n"},
        {"round_ne r1, r2",
         "dm 19 r{S0} <- r{T2}\ncp 16 f{F1} r{D0} <- r{S0}\ncp 24 r{D0} <- f{F1} r{D0} #0x3F800000\ndm 19 r{T1} <- r{D0}\n"},
        // Saturated: the increment saturates, and so does a +0.0 in the channels not flagged.
        {"round_z_sat r1.x, -r2",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\ncp 17 f{F1} r{D0}.x <- -r{S0}\n"
         "cp 24 r{D0}.x <- f{F1} r{D0} #0x3F800000 sat=0\ncp 24 r{D0}.x <- f{F1} r{D0} sat=0 inv\ndm 19 r{T1} <- r{D0}\n"},
        // Predicated: computed in slot 1, moved under the predicate.
        {"(p0) round_pi r1, r2",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\ndm 20 f{F0} <- f{P}\ncp 18 f{F1} r{S1} <- r{S0}\n"
         "cp 24 r{S1} <- f{F1} r{S1} #0x3F800000\ncp 7 r{D0} <- f{F0} r{S1}\ndm 19 r{T1} <- r{D0}\n"},
    };
    ExpectListings(cases, sizeof cases / sizeof cases[0]);
}

TEST(ChannelParallelMath, TangentLerpSignClampAndConditionalMove)
{
    const SCase cases[] = {
        {"tan r1, r2",
         "dm 19 r{S0} <- r{T2}\ncp 20 r{S1} <- r{S0}\ncp 8 r{S2} <- r{S0}\ncp 12 r{S2} <- r{S2}\ncp 52 r{D0} <- r{S1} r{S2}\n"
         "dm 19 r{T1} <- r{D0}\n"},
        // (b - c) then a * that + c, the saturate on the multiply-add only.
        {"lrp_sat r1, r2, r3, -r0",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\ndm 19 r{S2} <- r{T0}\ncp 51 r{D0} <- r{S1} r{S2}\n"
         "cp 78 r{D0} <- r{D0} r{S0} -r{S2} sat=0\ndm 19 r{T1} <- r{D0}\n"},
        // FSGN ignores the saturate.
        {"fsgn_sat r1, r2",
         "dm 19 r{S0} <- r{T2}\ncp 0 r{D0} #0x0\ncmp 41 f{F1} <- r{S0} #0x0 c=1\ncp 0 r{D0} <- f{F1} #0x3F800000\n"
         "cmp 41 f{F1} <- r{S0} #0x0 c=4\ncp 0 r{D0} <- f{F1} #0xBF800000\ndm 19 r{T1} <- r{D0}\n"},
        {"clamp r1, r2, r3, r0",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\ndm 19 r{S2} <- r{T0}\ncmp 41 f{F1} <- r{S0} r{S1} c=3\n"
         "cp 81 r{D0} <- f{F1} r{S0} r{S1}\ncmp 41 f{F1} <- r{D0} r{S2} c=4\ncp 81 r{D0} <- f{F1} r{D0} r{S2}\n"
         "dm 19 r{T1} <- r{D0}\n"},
        {"movcnd.z r1, r2, r3, r0",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\ndm 19 r{S2} <- r{T0}\ncmp 43 f{F0} <- r{S0} #0x0 c=5\n"
         "cp 81 r{D0} <- f{F0} r{S1} r{S2} inv\ndm 19 r{T1} <- r{D0}\n"},
        {"(p0) movcnd.nz r1, r2, r3, r0",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\ndm 19 r{S2} <- r{T0}\ndm 19 r{D0} <- r{T1}\ncmp 43 f{F0} <- r{S0} #0x0 c=5\n"
         "cp 81 r{D1} <- f{F0} r{S1} r{S2}\ndm 20 f{F0} <- f{P}\ncp 7 r{D0} <- f{F0} r{D1}\ndm 19 r{T1} <- r{D0}\n"},
    };
    ExpectListings(cases, sizeof cases / sizeof cases[0]);
    // A test sense of 0 or 3: 2 after the destination preload.
    for (unsigned int sense : {0u, 3u})
    {
        SLowering l;
        CShaderInstruction instruction = IR("movcnd.nz r1.x, r2, r3, r0");
        SShaderOpcodeToken header = instruction.GetHeader();
        header.SetTest(sense);
        instruction.SetHeader(header);
        EXPECT_EQ(RETVAL_FAILURE, l.decomposer->DecomposeMOVCNDInstruction(instruction, l.list));
        EXPECT_EQ(l.Expected("dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\ndm 19 r{S2} <- r{T0}\ndm 19 r{D0} <- r{T1}\n"),
                  l.Text());
    }
}

TEST(ChannelParallelMath, TwoResultOperations)
{
    const SCase cases[] = {
        // Divisor first; quotient and remainder each into their destination's pool, stored 1 then 0.
        {"idiv r1, r2, r3, r0",
         "dm 19 r{S0} <- r{T3}\ndm 19 r{S1} <- r{T0}\ncp 60 r{D0} <- r{S1} r{S0}\ncp 61 r{D1} <- r{S1} r{S0}\n"
         "dm 19 r{T2} <- r{D1}\ndm 19 r{T1} <- r{D0}\n"},
        // Both into one register: one preload, one store with the union of the masks.
        {"udiv r1.x, r1.zw, r2, r3",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\ndm 19 r{D0} <- r{T1}\ncp 62 r{D0}.x <- r{S1} r{S0}\n"
         "cp 63 r{D0}.zw <- r{S1} r{S0}\ncp 7 r{T1}.xzw <- r{D0}\n"},
        {"imul r1, r2.y, r3, -r0",
         "dm 19 r{S0} <- r{T3}\ndm 19 r{S1} <- r{T0}\ndm 19 r{D0} <- r{T1}\ndm 19 r{D1} <- r{T2}\n"
         "cp 58 r{D0} r{D1}.y <- r{S0} -r{S1}\ncp 7 r{T2}.y <- r{D1}\ndm 19 r{T1} <- r{D0}\n"},
        // Sine and cosine into two destinations through twice-wide operand parts.
        {"op50 r1, r2, r3",
         "dm 19 r{S0} <- r{T3}\ncp 65 r{S1},{S1.1} <- r{S0}\nsplit r{S1} r{S1.1} <- r{S1},{S1.1}\ncp 7 r{D0} <- r{S1}\n"
         "cp 7 r{D1} <- r{S1.1}\ndm 19 r{T1} <- r{D0}\ndm 19 r{T2} <- r{D1}\n"},
    };
    ExpectListings(cases, sizeof cases / sizeof cases[0]);
    const SCase wide[] = {
        {"idiv r1.x, r1.y, r2, r3",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\ndm 19 r{D0} <- r{T1}\njoin 30 r{D0},{D0.1} <- r{D0} r{D0.1}\n"
         "cp 60 r{D0},{D0.1}.x <- r{S1} r{S0}\ncp 61 r{D0},{D0.1}.y <- r{S1} r{S0}\nsplit r{D0} r{D0.1} <- r{D0},{D0.1}\n"
         "cp 7 r{T1}.xy <- r{D0}\n"},
    };
    ExpectListings(wide, sizeof wide / sizeof wide[0], true);
}

} // namespace
