// Generation 6 channel-parallel math: the factories the inherited handlers call, the native math
// forms as golden listings and their values run against the IR interpreter.
#include "tests/decomposer/support/LoweringFixture.h"

#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"

using namespace GHAL3D;
using namespace decomposertest;

namespace
{


TEST(Gen6ChannelParallelMath, MovesAreRealAndMultiplyAddIsOneInstruction)
{
    struct
    {
        uint32_t core;
        bool moves;
    } const cores[] = {{7, false}, {kGen6, true}};
    for (const auto& c : cores)
    {
        SLowering l(false, c.core);
        CGen4CPALUInstruction* move = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, l.decomposer->CreateMoveInstruction(GEN4_CPIL_FMOV, 8, 1, move)) << c.core;
        ASSERT_EQ(c.moves, move != nullptr) << c.core;
        if (move != nullptr)
        {
            EXPECT_NE(nullptr, dynamic_cast<CGen6CPALUInstruction*>(move));
            ASSERT_EQ(RETVAL_SUCCESS, l.list->AddInstruction(move));
            // Unpredicated: no flag source ahead of the register source.
            EXPECT_EQ("cp 7 r0 <- r0\n", l.Text());
        }
        CGen4CPALUInstruction* mad = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, l.decomposer->CreateFMADInstruction(8, 1, true, mad)) << c.core;
        ASSERT_NE(nullptr, mad);
        EXPECT_EQ(GEN4_CPIL_FMAD, mad->GetOpcode());
        const unsigned int first = l.list->GetInstructionCount();
        ASSERT_EQ(RETVAL_SUCCESS, l.list->AddInstruction(mad));
        // Predicated: the flag source first, then the three register sources.
        EXPECT_EQ("cp 78 r0 <- f0 r0 r0 r0\n", l.Text(first)) << c.core;
    }
}

} // namespace

namespace
{

struct SCase
{
    const char* line;
    const char* listing;
};

// Each line through a vertex (width 1) or geometry (width 2) decomposer of render core 8, with the
// workaround bits (byte, bit) set.
void ExpectListings(const SCase* cases, size_t count, bool geometry = false,
                    std::initializer_list<std::pair<uint32_t, uint32_t>> workarounds = {})
{
    for (size_t k = 0; k < count; ++k)
    {
        SLowering l(geometry, kGen6);
        for (const auto& w : workarounds)
        {
            l.global.SetWorkaround(w.first, w.second);
        }
        EXPECT_EQ(RETVAL_SUCCESS, l.Lower(cases[k].line)) << cases[k].line;
        EXPECT_EQ(l.Expected(cases[k].listing), l.Text()) << cases[k].line << (geometry ? " (width 2)" : "");
    }
}

TEST(Gen6ChannelParallelMath, OneSourceMathIsOneNativeInstructionAfterAPreparationMove)
{
    const SCase cases[] = {
        // Plain source, complete write: no move, no destination load.
        {"cos r1, r2", "dm 19 r{S0} <- r{T2}\ncp 8 r{D0} <- r{S0}\ndm 19 r{T1} <- r{D0}\n"},
        // A swizzle alone still needs the move: MATH reads no swizzle.
        {"sin r1, r2.xxxx",
         "dm 19 r{S0} <- r{T2}\ncp 7 r{S0} <- r{S0}.xxxx\ncp 20 r{D0} <- r{S0}\ndm 19 r{T1} <- r{D0}\n"},
        {"rsq r1.xy, -|r2|",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\ncp 7 r{S0} <- -|r{S0}|\ncp 19 r{D0}.xy <- r{S0}\n"
         "dm 19 r{T1} <- r{D0}\n"},
        // e^x: the scale by log2 e unmasked and unsaturated, the saturate on the exponential.
        {"exp_sat r1, r2", "dm 19 r{S0} <- r{T2}\ncp 26 r{S0} <- r{S0} #0x3FB8AA3B\ncp 9 r{D0} <- r{S0} "
                           "sat=0\ndm 19 r{T1} <- r{D0}\n"},
        // ln x: the logarithm unsaturated, the product with ln 2 saturated and masked.
        {"ln_sat r1.z, r2", "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\ncp 11 r{D0}.z <- r{S0}\ncp 26 "
                            "r{D0}.z <- r{D0} #0x3F317218 sat=0\n"
                            "dm 19 r{T1} <- r{D0}\n"},
        {"(!p0) rcp r1, r2",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\ndm 20 f{F0} <- f{P}\ncp 12 r{D0} <- f{F0} r{S0} inv\n"
         "dm 19 r{T1} <- r{D0}\n"},
        {"sqrt r1, r2", "dm 19 r{S0} <- r{T2}\ncp 21 r{D0} <- r{S0}\ndm 19 r{T1} <- r{D0}\n"},
        {"log2 r1, r2", "dm 19 r{S0} <- r{T2}\ncp 11 r{D0} <- r{S0}\ndm 19 r{T1} <- r{D0}\n"},
        {"exp2 r1, r2", "dm 19 r{S0} <- r{T2}\ncp 9 r{D0} <- r{S0}\ndm 19 r{T1} <- r{D0}\n"},
    };
    ExpectListings(cases, sizeof cases / sizeof cases[0]);
    // Width 2: the result joined before and split after, the source split after. The math's
    // alignment destination (r0,0) is left to the passes.
    const SCase wide[] = {
        {"cos r1, r2",
         "dm 19 r{S0} <- r{T2}\njoin 30 r{D0},{D0.1} <- r{D0} r{D0.1}\ncp 8 r{D0},{D0.1} r0,0 <- r{S0}\n"
         "split r{S0} r{S0.1} <- r{S0},{S0.1}\nsplit r{D0} r{D0.1} <- r{D0},{D0.1}\ndm 19 r{T1} <- r{D0}\n"},
    };
    ExpectListings(wide, sizeof wide / sizeof wide[0], true);
}

TEST(Gen6ChannelParallelMath, PowerIsOneInstructionOrLogMultiplyExp)
{
    const SCase native[] = {
        {"pow r1, r2, -r3",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\ncp 7 r{S1} <- -r{S1}\ncp 53 r{D0} <- r{S0} r{S1}\n"
         "dm 19 r{T1} <- r{D0}\n"},
    };
    ExpectListings(native, sizeof native / sizeof native[0]);
    // The workaround: only the exponential saturates; the multiply carries source 1's modifiers.
    const SCase expanded[] = {
        {"pow_sat r1, |r2|, -r3.wzyx",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\ncp 7 r{S0} <- |r{S0}|\ncp 11 r{I0} <- r{S0}\n"
         "cp 52 r{S0} <- r{I0} -r{S1}.wzyx\ncp 9 r{D0} <- r{S0} sat=0\ndm 19 r{T1} <- r{D0}\n"},
        // Into the predicate file: the predicate is loaded in place of the destination, nothing stored.
        {"pow p0.x, r2, r3",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\ndm 20 f{F0} <- f{P}\ncp 11 r{I0}.x <- r{S0}\n"
         "cp 52 r{S0}.x <- r{I0} r{S1}\ncp 9 r{D0}.x <- r{S0}\n"},
    };
    ExpectListings(expanded, sizeof expanded / sizeof expanded[0], false, {{23, 6}});
}

TEST(Gen6ChannelParallelMath, SCSByWrittenComponents)
{
    const SCase cases[] = {
        // z and w only: one vector-immediate move (0, 0, 0, 1) under mask 12, no math.
        {"scs r1.zw, r2",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\ncp 1 r{D0}.zw #0x30000000\ndm 19 r{T1} <- r{D0}\n"},
        {"scs r1.x, r2",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\ncp 8 r{D0}.x <- r{S0}\ndm 19 r{T1} <- r{D0}\n"},
        // A source that already replicates its component needs no move.
        {"scs r1.xy, r2.zzzz",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\ncp 8 r{D0}.xy <- r{S0}\ncp 20 r{S1}.xy <- r{S0}\n"
         "cp 7 r{D0}.y <- r{S1}\ndm 19 r{T1} <- r{D0}\n"},
        // y alone: the sine into S1, moved into y; the source's x first made every component (SCS
        // takes sin x into y).
        {"scs_sat r1.y, -r2", "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\ncp 7 r{S0} <- -r{S0}.xxxx\ncp 20 "
                              "r{S1}.y <- r{S0} sat=0\n"
                              "cp 7 r{D0}.y <- r{S1}\ndm 19 r{T1} <- r{D0}\n"},
        {"(p0) scs r1, r2",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\ndm 20 f{F0} <- f{P}\ncp 7 r{S0} <- r{S0}.xxxx\n"
         "cp 8 r{D0} <- f{F0} r{S0}\n"
         "cp 20 r{S1} <- f{F0} r{S0}\ncp 7 r{D0}.y <- f{F0} r{S1}\ncp 1 r{D0}.zw <- f{F0} #0x30000000\n"
         "dm 19 r{T1} <- r{D0}\n"},
    };
    ExpectListings(cases, sizeof cases / sizeof cases[0]);
    const SCase wide[] = {
        {"scs r1.xy, r2",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\ncp 7 r{S0} <- r{S0}.xxxx\ninit r{D0.1}\n"
         "join 30 r{D0},{D0.1} <- r{D0} r{D0.1}\ncp 8 r{D0},{D0.1}.xy r0,0 <- r{S0}\nsplit r{D0} r{D0.1} <- "
         "r{D0},{D0.1}\ninit r{S1.1}\n"
         "join 30 r{S1},{S1.1} <- r{S1} r{S1.1}\ncp 20 r{S1},{S1.1}.xy r0,0 <- r{S0}\nsplit r{S1} r{S1.1} <- "
         "r{S1},{S1.1}\n"
         "cp 7 r{D0}.y <- r{S1}\nsplit r{S0} r{S0.1} <- r{S0},{S0.1}\ndm 19 r{T1} <- r{D0}\n"},
    };
    ExpectListings(wide, sizeof wide / sizeof wide[0], true);
}

TEST(Gen6ChannelParallelMath, TangentDivisionRoundingLerpAndSelection)
{
    const SCase cases[] = {
        {"tan_sat r1.x, r2", "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\ncp 20 r{S1} <- r{S0}\ncp 8 r{S2} "
                             "<- r{S0}\ncp 12 r{S2} <- r{S2}\n"
                             "cp 52 r{D0}.x <- r{S1} r{S2} sat=0\ndm 19 r{T1} <- r{D0}\n"},
        // Quotient then remainder, the dividend first; both stored under their masks, the remainder last.
        {"idiv r1.x, r0.y, -r2, r3.yyyy",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\ndm 19 r{D0} <- r{T1}\ndm 19 r{D1} <- r{T0}\n"
         "cp 6 r{S0} <- -r{S0}\ncp 6 r{S1} <- r{S1}.yyyy\ncp 60 r{D0}.x <- r{S0} r{S1}\ncp 61 r{D1}.y <- "
         "r{S0} r{S1}\n"
         "cp 7 r{T1}.x <- r{D0}\ncp 7 r{T0}.y <- r{D1}\n"},
        {"udiv r1, r1, r2, r3", "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\ncp 62 r{D0} <- r{S0} r{S1}\ncp "
                                "63 r{D1} <- r{S0} r{S1}\n"
                                "dm 19 r{T1} <- r{D0}\ndm 19 r{T1} <- r{D1}\n"},
        // ROUND_NI rounds down natively.
        {"round_ni r1, -r2.wzyx", "dm 19 r{S0} <- r{T2}\ncp 15 r{D0} <- -r{S0}.wzyx\ndm 19 r{T1} <- r{D0}\n"},
        {"round_ne r1, r2", "dm 19 r{S0} <- r{T2}\ncp 16 r{D0} <- r{S0}\ndm 19 r{T1} <- r{D0}\n"},
        {"round_z r1, r2", "dm 19 r{S0} <- r{T2}\ncp 17 r{D0} <- r{S0}\ndm 19 r{T1} <- r{D0}\n"},
        {"round_pi_sat r1, r2", "dm 19 r{S0} <- r{T2}\ncp 18 r{D0} <- r{S0} sat=0\ndm 19 r{T1} <- r{D0}\n"},
        {"lrp r1, -r2, r3.xxxx, |r0|", "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\ndm 19 r{S2} <- r{T0}\ncp "
                                       "113 r{D0} <- -r{S0} r{S1}.xxxx |r{S2}|\n"
                                       "dm 19 r{T1} <- r{D0}\n"},
        {"umin r1, r2, r3",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\ncp 89 r{D0} <- r{S0} r{S1}\ndm 19 r{T1} <- r{D0}\n"},
        // Predicated: the selection unpredicated into S2, then a predicated float move.
        {"(p0) max_sat r1.xz, r2, -r3",
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S1} <- r{T3}\ndm 19 r{D0} <- r{T1}\ndm 20 f{F0} <- f{P}\n"
         "cp 84 r{S2}.xz <- r{S0} -r{S1} sat=0\ncp 7 r{D0}.xz <- f{F0} r{S2}\ndm 19 r{T1} <- r{D0}\n"},
    };
    ExpectListings(cases, sizeof cases / sizeof cases[0]);
}

// The inverse trigonometric instruction's ten destination registers: T, then S2 to S10.
std::string Arc(const std::string& t)
{
    std::string out = t;
    for (unsigned int k = 2; k <= 10; ++k)
    {
        out += ",{S" + std::to_string(k) + "}";
    }
    return out;
}

std::string ArcSplit(const std::string& t)
{
    std::string out = "split r" + t;
    for (unsigned int k = 2; k <= 10; ++k)
    {
        out += " r{S" + std::to_string(k) + "}";
    }
    return out + " <- r" + Arc(t) + "\n";
}

TEST(Gen6ChannelParallelMath, InverseTrigonometryHasATenRegisterDestination)
{
    const std::string acos = "dm 19 r{S0} <- r{T2}\ncp 13 f{F1} r" + Arc("{D0}") + " <- r{S0} sat=0\n" +
                             ArcSplit("{D0}") + "dm 19 r{T1} <- r{D0}\n";
    // Arc sine: the saturate on pi/2 - acos x, not on the arc cosine.
    const std::string asin = "dm 19 r{S0} <- r{T2}\ncp 7 r{S0} <- -r{S0}\ncp 13 f{F1} r" + Arc("{D0}") +
                             " <- r{S0}\n" + ArcSplit("{D0}") +
                             "cp 24 r{D0} <- -r{D0} #0x3FC90FDB sat=0\ndm 19 r{T1} <- r{D0}\n";
    // A swizzle: the move copies S0 unchanged, the swizzle goes on the final move.
    const std::string atan =
        "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\ncp 7 r{S0} <- r{S0}\ncp 14 f{F1} r" + Arc("{S1}") +
        " <- r{S0}\n" + ArcSplit("{S1}") + "dm 20 f{F0} <- f{P}\n" +
        "cp 7 r{D0}.xz <- f{F0} r{S1}.wzyx\ndm 19 r{T1} <- r{D0}\n";
    const SCase cases[] = {
        {"acos_sat r1, r2", acos.c_str()},
        {"asin_sat r1, -r2", asin.c_str()},
        {"(p0) atan r1.xz, r2.wzyx", atan.c_str()},
    };
    ExpectListings(cases, sizeof cases / sizeof cases[0]);
    // Width 2: S0 joined (its part 1 defined first) and split; the ten-part split whatever the width.
    const std::string wide =
        "dm 19 r{S0} <- r{T2}\ninit r{S0.1}\njoin 30 r{S0},{S0.1} <- r{S0} r{S0.1}\ncp 14 f{F1} r" +
        Arc("{D0}") + " <- r{S0}\n" + ArcSplit("{D0}") +
        "split r{S0} r{S0.1} <- r{S0},{S0.1}\ndm 19 r{T1} <- r{D0}\n";
    const SCase wideCases[] = {{"atan r1, r2", wide.c_str()}};
    ExpectListings(wideCases, 1, true);
}

// SINCOS has no text form: a two-destination instruction of its shape with its opcode.
CShaderInstruction SinCos(const std::string& line)
{
    CShaderInstruction instruction = IR(line);
    SShaderOpcodeToken header = instruction.GetHeader();
    header.SetOpcode(SHADER_OPCODE_SINCOS);
    instruction.SetHeader(header);
    return instruction;
}

TEST(Gen6ChannelParallelMath, SineAndCosineIntoTwoDestinations)
{
    {
        // One register: destination 1 neither loaded nor stored, the cosine in R0 under its mask.
        SGen6Lowering l;
        ASSERT_EQ(RETVAL_SUCCESS,
                  l.decomposer->DecomposeMathInstruction(SinCos("idiv r1.xy, r1.zw, r2, r0"), l.list));
        EXPECT_EQ(l.Expected("dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\ncp 20 r{D0}.xy <- r{S0}\ncp 8 "
                             "r{D0}.zw <- r{S0}\n"
                             "dm 19 r{T1} <- r{D0}\n"),
                  l.Text());
    }
    // The small-argument fix-up: one IF on |x| below 2^-12 (964689920) per cosine component, x then z.
    SGen6Lowering l;
    l.global.SetWorkaround(23, 4);
    ASSERT_EQ(RETVAL_SUCCESS,
              l.decomposer->DecomposeMathInstruction(SinCos("idiv r1, r3.xz, -r2, r0"), l.list));
    EXPECT_EQ(
        l.Expected(
            "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\ndm 19 r{D1} <- r{T3}\ncp 7 r{S0} <- -r{S0}\n"
            "cp 20 r{D0} <- r{S0}\ncp 7 r{I0} <- |r{S0}|\ncp 8 r{D1}.xz <- r{S0}\n"
            "fc6 38 <- r{I0}.xxxx c=4 #964689920,0\ncp 0 r{D1}.x #0x3F800000\nlabel 0\nfc6 42 #1\nlabel 1\n"
            "fc6 38 <- r{I0}.zzzz c=4 #964689920,2\ncp 0 r{D1}.z #0x3F800000\nlabel 2\nfc6 42 #3\nlabel 3\n"
            "dm 19 r{T1} <- r{D0}\ndm 19 r{T3} <- r{D1}\n"),
        l.Text());
}

TEST(Gen6ChannelParallelMath, OtherOpcodesAreRefused)
{
    SLowering l(false, kGen6);
    const CShaderInstruction mov = IR("mov r1, r2");
    EXPECT_EQ(RETVAL_FAILURE, l.decomposer->DecomposeMathInstruction(mov, l.list));
    EXPECT_EQ(0u, l.list->GetInstructionCount());
}

} // namespace
