// The channel-parallel arithmetic, math and loop lowerings run against the IR interpreter, per vertex,
// at register widths 1 (vertex table) and 2 (geometry table): worked values first, each checked on both
// interpreters (on the LIR interpreter alone where the IR interpreter does not model the opcode: XPD,
// CLAMP, FSGN, MOVCND), then wider listings compared between them. Math agrees within 1e-5 (relative above 1,
// absolute below): the math library's single-precision functions differ by a few units in the last
// place where the lowering takes another route (e^x as 2^(x log2 e), ln as log2 x ln 2, tan as sin x
// times 1 / cos x, 1 / sqrt).
#include "tests/decomposer/support/ChannelParallelRun.h"

#include <gtest/gtest.h>

#include <array>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

constexpr float kTolerance = 1e-5f;

using CVec = std::array<uint32_t, 4>;
// Inputs v0 and v1 of vertex 0 and of vertex 1.
struct SInputs
{
    CVec v0[2];
    CVec v1[2];
    CVec v2[2];
};

CVec F(float x, float y = 0.0f, float z = 0.0f, float w = 0.0f)
{
    return {FloatWord(x), FloatWord(y), FloatWord(z), FloatWord(w)};
}

CVec I(int32_t x, int32_t y = 0, int32_t z = 0, int32_t w = 0)
{
    return {uint32_t(x), uint32_t(y), uint32_t(z), uint32_t(w)};
}

SRunOptions With(const SInputs& inputs, bool geometry, uint32_t core = 7)
{
    SRunOptions options;
    options.geometry = geometry;
    options.core = core;
    options.input = [inputs](unsigned int vertex, unsigned int input, unsigned int c) -> uint32_t {
        const CVec* v = input == 0 ? inputs.v0 : input == 1 ? inputs.v1 : input == 2 ? inputs.v2 : nullptr;
        return v != nullptr ? v[vertex][c] : 0u;
    };
    return options;
}

struct SWorked
{
    const char* listing; // writes o0; o1 is left 0
    SInputs inputs;
    CVec expected[2];    // o0 of vertex 0 and vertex 1
    bool ir = true;      // the IR interpreter models the opcode
};

TEST(ChannelParallelArithmeticRun, WorkedValues)
{
    const uint32_t ones = 0xFFFFFFFFu;
    const SWorked cases[] = {
        // 6 / -(2) and 9 / -(-3).
        {"div o0, v0, -v1.y", {{F(6, 6, 6, 6), F(9, 9, 9, 9)}, {F(0, 2), F(0, -3)}, {}}, {F(-3, -3, -3, -3), F(3, 3, 3, 3)}},
        {"xpd o0, v0, v1", {{F(1, 0, 0, 5), F(0, 0, 2, 0)}, {F(0, 1, 0, 7), F(1, 0, 0, 0)}, {}},
         {F(0, 0, 1, 1), F(0, 2, 0, 1)}, false},
        // 1·4 + 2·5 + 3·6 + 7 = 39.
        {"dph o0, v0, v1", {{F(1, 2, 3, 100), F(0, 0, 1, 0)}, {F(4, 5, 6, 7), F(0, 0, 2, -1)}, {}},
         {F(39, 39, 39, 39), F(1, 1, 1, 1)}},
        // 0.25 · 4 + 0.75 · 8 = 7.
        {"lrp o0, v0.x, v0.y, v0.z", {{F(0.25f, 4, 8), F(1, 4, 8)}, {}, {}}, {F(7, 7, 7, 7), F(4, 4, 4, 4)}},
        {"clamp o0, v0.x, v0.y, v0.z", {{F(5, 3, 1), F(0, 3, 9)}, {}, {}}, {F(1, 1, 1, 1), F(3, 3, 3, 3)}, false},
        {"fsgn o0, v0", {{F(-3, 0, -0.0f, 2), F(0.5f, -0.25f, 1e-30f, -1e30f)}, {}, {}}, {F(-1, 0, 0, 1), F(1, -1, 1, -1)}, false},
        {"round_ne o0, v0", {{F(2.5f, 3.5f, -2.5f, 0.5f), F(-3.5f, 1.25f, -1.75f, 4)}, {}, {}},
         {F(2, 4, -2, 0), F(-4, 1, -2, 4)}},
        {"round_pi o0, v0", {{F(1.25f, -1.25f, 3, -0.5f + 0.25f), F(7.001f, -7.999f, 0.75f, 2)}, {}, {}},
         {F(2, -1, 3, 0), F(8, -7, 1, 2)}},
        {"round_z o0, v0", {{F(-1.75f, 1.75f, -3, 2.5f), F(-0.75f + 3, 5.5f, -5.5f, 9)}, {}, {}},
         {F(-1, 1, -3, 2), F(2, 5, -5, 9)}},
        {"round_ni o0, v0", {{F(-1.25f, 1.75f, -3, 0), F(2.5f, -2.5f, 8, -8.125f)}, {}, {}},
         {F(-2, 1, -3, 0), F(2, -3, 8, -9)}},
        // The integer test sees -0.0 as not zero.
        {"movcnd.nz o0, v0, v1, v2", {{CVec{0x80000000u, 0, 1, 0}, F(0)}, {F(1, 2, 3, 4), F(1, 2, 3, 4)}, {F(5, 6, 7, 8), F(5, 6, 7, 8)}},
         {F(1, 6, 3, 8), F(5, 6, 7, 8)}, false},
        {"movcnd.z o0, v0, v1, v2", {{CVec{0x80000000u, 0, 1, 0}, F(0)}, {F(1, 2, 3, 4), F(1, 2, 3, 4)}, {F(5, 6, 7, 8), F(5, 6, 7, 8)}},
         {F(5, 2, 7, 4), F(1, 2, 3, 4)}, false},
        {"setp.lt o0, v0, v1", {{F(1, 2, 3, -1), F(0)}, {F(2, 2, 1, 0), F(0)}, {}}, {CVec{ones, 0, 0, ones}, CVec{0, 0, 0, 0}}},
        {"max o0, v0, v1", {{F(1, -2, 3, 0), F(7)}, {F(2, -3, 3, -1), F(-7)}, {}}, {F(2, -2, 3, 0), F(7, 0, 0, 0)}},
        {"umin o0, v0, v1", {{I(1, -1, 3, 4), I(0)}, {I(2, 5, 3, 0), I(0)}, {}}, {I(1, 5, 3, 0), I(0)}},
        {"imax o0, v0, v1", {{I(1, -1, 3, 4), I(0)}, {I(2, 5, -3, 0), I(-1)}, {}}, {I(2, 5, 3, 4), I(0)}},
        {"nrm3 o0.xyz, v0", {{F(3, 0, 4, 9), F(0, 0, 2, 1)}, {}, {}}, {F(0.6f, 0, 0.8f, 0), F(0, 0, 1, 0)}},
        // SCS takes cos x into x and sin x into y, whatever y of the source holds: x = 0 gives
        // (1, 0, 0, 1), x = pi/2 gives (0, 1, 0, 1).
        {"scs o0, v0", {{F(0, 1.5707964f, 2, 3), F(1.5707964f, 0, 5, 6)}, {}, {}}, {F(1, 0, 0, 1), F(0, 1, 0, 1)}},
        {"scs o0.y, v0", {{F(0, 1.5707964f, 2, 3), F(1.5707964f, 0, 5, 6)}, {}, {}}, {F(0, 0), F(0, 1)}},
        // Through a swizzle and a negate: x of the source is -w.
        {"scs o0.xy, -v0.wzyx", {{F(1.5707964f, 1.5707964f, 0, 0), F(0, 0, 0, -1.5707964f)}, {}, {}},
         {F(1, 0), F(0, 1)}},
    };
    for (const SWorked& c : cases)
    {
        // The float results within the tolerance, the rest exactly.
        const std::string listing = std::string("mov o1, l(0.0)\nmov o0, l(0.0)\n") + c.listing;
        for (bool geometry : {false, true})
        {
            const SRunWords ir = c.ir ? RunIRWords(listing, With(c.inputs, geometry)) : SRunWords{};
            SRunWords expected;
            for (unsigned int v = 0; v < 2; ++v)
            {
                std::vector<lirtest::SLIRWord> words;
                for (uint32_t w : c.expected[v])
                {
                    words.push_back({w, true});
                }
                words.insert(words.end(), 4, lirtest::SLIRWord{0, true});
                expected.vertices.push_back(words);
            }
            if (c.ir)
            {
                EXPECT_EQ("", CompareWithin(expected, ir, kTolerance)) << c.listing << " (IR)";
            }
            EXPECT_EQ("", CompareWithin(expected, RunLoweredWords(listing, With(c.inputs, geometry)), kTolerance))
                << c.listing << (geometry ? " (width 2)" : "");
        }
    }
}

TEST(ChannelParallelArithmeticRun, TwoResultIntegerOperations)
{
    // IMUL: high and low halves (-15 = 0xFFFFFFFF:FFFFFFF1, 14, -14, 2^32; 0x7FFFFFFF * 2 = 0:FFFFFFFE).
    // IDIV: quotient and remainder (-3 / 5 = 0 rem -3, 7 / 2 = 3 rem 1, -7 / 2 = -3 rem -1, 1 rem 0;
    // 0x7FFFFFFF / 2 = 0x3FFFFFFF rem 1).
    const SInputs inputs = {{I(-3, 7, -7, 65536), I(0x7FFFFFFF)}, {I(5, 2, 2, 65536), I(2, 1, 1, 1)}, {}};
    const std::string imul = " 4294967295 0 4294967295 1 4294967281 14 4294967282 0 / 0 0 0 0 4294967294 0 0 0";
    const std::string idiv = " 0 3 4294967293 1 4294967293 1 4294967295 0 / 1073741823 0 0 0 1 0 0 0";
    for (bool geometry : {false, true})
    {
        const SRunOptions options = With(inputs, geometry);
        EXPECT_EQ(imul, RunIR("imul o0, o1, v0, v1", options));
        EXPECT_EQ(imul, RunLowered("imul o0, o1, v0, v1", options)) << geometry;
        EXPECT_EQ(idiv, RunIR("idiv o0, o1, v0, v1", options));
        EXPECT_EQ(idiv, RunLowered("idiv o0, o1, v0, v1", options)) << geometry;
    }
}

TEST(ChannelParallelArithmeticRun, ADivisionAppliesAModifiedSourceOnce)
{
    // With the integer-source workaround the loader applies a one-modifier source's negate; the
    // division, whose LIR sources carry the IR sources swapped, must not apply it again.
    const SInputs inputs = {{I(7, -9, 8, 1), I(-7)}, {I(2, 2, -3, 1), I(2, 1, 1, 1)}, {}};
    struct
    {
        const char* listing;
        const char* expected;
    } const cases[] = {
        // -7 / 2 = -3 rem -1, 9 / 2 = 4 rem 1, -8 / -3 = 2 rem -2, -1 / 1; 7 / 2.
        {"mov r0, v0\nidiv o0, o1, -r0, v1",
         " 4294967293 4 2 4294967295 4294967295 1 4294967294 0 / 3 0 0 0 1 0 0 0"},
        // 7 / -2 = -3 rem 1, -9 / -2 = 4 rem -1, 8 / 3 = 2 rem 2, 1 / -1; -7 / -2 = 3 rem -1.
        {"mov r1, v1\nidiv o0, o1, v0, -r1",
         " 4294967293 4 2 4294967295 1 4294967295 2 0 / 3 0 0 0 4294967295 0 0 0"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.expected, RunIR(c.listing, With(inputs, false))) << c.listing;
        for (bool geometry : {false, true})
        {
            SRunOptions options = With(inputs, geometry);
            options.workarounds = {{18, 0}};
            EXPECT_EQ(c.expected, RunLowered(c.listing, options)) << c.listing << geometry;
        }
    }
}

TEST(ChannelParallelArithmeticRun, LoopsCountAsTheIRLoopsDo)
{
    const std::string loop = "mov r0, l(0.0)\nmov r1, l(0.0)\nfor r1.x, v0.x, v0.y, v0.z\niadd r0, r0, l(1)\nendfor\n"
                             "mov o0, r0\nmov o1, r1";
    const std::string counterY = "mov r0, l(0.0)\nmov r1, l(0.0)\nfor r1.y, v0.x, v0.y, v0.z\niadd r0, r0, l(1)\nendfor\n"
                                 "mov o0, r0\nmov o1, r1";
    struct
    {
        const std::string* listing;
        SInputs inputs;
        const char* expected;
    } const cases[] = {
        // 0 to 5 by 2: 0, 2, 4, and the counter ends at 6.
        {&loop, {{I(0, 5, 2), I(0, 5, 2)}, {}, {}}, " 3 3 3 3 6 0 0 0 / 3 3 3 3 6 0 0 0"},
        // Limit 0: no iteration; limits 3 and 5: each vertex its own count.
        {&loop, {{I(0, 0, 2), I(1, 0, 2)}, {}, {}}, " 0 0 0 0 0 0 0 0 / 0 0 0 0 1 0 0 0"},
        {&loop, {{I(0, 3, 2), I(0, 5, 2)}, {}, {}}, " 2 2 2 2 4 0 0 0 / 3 3 3 3 6 0 0 0"},
        {&counterY, {{I(-4, -1, 1), I(7, 8, 3)}, {}, {}}, " 3 3 3 3 0 4294967295 0 0 / 1 1 1 1 0 10 0 0"},
    };
    for (uint32_t core : {3u, 4u, 7u})
    {
        for (const auto& c : cases)
        {
            EXPECT_EQ(c.expected, RunIR(*c.listing, With(c.inputs, false, core))) << *c.listing;
            for (bool geometry : {false, true})
            {
                EXPECT_EQ(c.expected, RunLowered(*c.listing, With(c.inputs, geometry, core)))
                    << *c.listing << " core " << core << (geometry ? " (width 2)" : "");
            }
        }
    }
}

TEST(ChannelParallelArithmeticRun, ConditionsAndWhileLoops)
{
    const char* listings[] = {
        // while x is not zero: count down.
        ("mov r0, l(0.0)\nmov r2, v0\nwhile.nz r2.x\niadd r0, r0, l(1)\niadd r2, r2, l(-1)\nendwhile\n"
         "mov o0, r0\nmov o1, r2"),
        "mov o0, l(1.0)\nmov o1, l(0.0)\nif.z v0.y\nmov o0, l(2.0)\nelse\nmov o1, v0\nendif",
        "mov o0, l(1.0)\nmov o1, l(0.0)\nif_icmp.lt v0.x, v0.z\nmov o0, v0\nendif",
        "mov o0, l(0.0)\nmov o1, l(0.0)\nsetp.ne p0, v0, l(0)\nif.nz p0.zzzz\nmov o0, l(5.0)\nendif",
    };
    const SInputs inputs = {{I(3, 0, 4, 9), I(0, 7, -1, 0)}, {}, {}};
    for (uint32_t core : {3u, 4u, 7u})
    {
        for (const char* listing : listings)
        {
            const std::string ir = RunIR(listing, With(inputs, false, core));
            EXPECT_NE(std::string::npos, ir.find(" / ")) << listing << ": " << ir;
            for (bool geometry : {false, true})
            {
                EXPECT_EQ(ir, RunLowered(listing, With(inputs, geometry, core)))
                    << listing << " core " << core << (geometry ? " (width 2)" : "");
            }
        }
    }
    // The count-down ran 3 times in vertex 0 and not at all in vertex 1.
    EXPECT_EQ(" 3 3 3 3 0 4294967293 1 6 / 0 0 0 0 0 7 4294967295 0",
              RunLowered(listings[0], With(inputs, false, 4)));
}

// The words of outputs 0 and 1 of two vertices as the runs print them.
std::string TwoVertexWords(const float (&words)[2][8])
{
    std::string t;
    for (unsigned v = 0; v < 2; ++v)
    {
        t += v == 0 ? "" : " /";
        for (float f : words[v])
        {
            t += ' ';
            t += std::to_string(FloatWord(f));
        }
    }
    return t;
}

// Each listing gives its expected words on the IR interpreter and lowered (at widths 1 and 2) on
// render cores 3, 4 and 7.
void ExpectBothRunsOnEveryCore(const char* const (&listings)[2], const SInputs& inputs,
                               const std::array<std::string, 2>& expected)
{
    for (uint32_t core : {3u, 4u, 7u})
    {
        for (size_t i = 0; i < 2; ++i)
        {
            EXPECT_EQ(expected[i], RunIR(listings[i], With(inputs, false, core))) << listings[i];
            for (bool geometry : {false, true})
            {
                EXPECT_EQ(expected[i], RunLowered(listings[i], With(inputs, geometry, core)))
                    << listings[i] << " core " << core << (geometry ? " (width 2)" : "");
            }
        }
    }
}

// A predicated break or continue leaves (or restarts) the loop only in the vertices whose
// predicate holds: each vertex counts down from its own start.
TEST(ChannelParallelArithmeticRun, APredicatedLoopExitActsWhereItsPredicateHolds)
{
    const char* listings[] = {
        ("mov r0, l(0.0)\nmov r2, v0\nloop\nadd r0, r0, l(1.0)\nadd r2, r2, l(-1.0)\nsetp.eq p0, r2, l(0.0)\n"
         "(p0.x) break\nendloop\nmov o0, r0\nmov o1, r2"),
        ("mov r0, l(0.0)\nmov r2, v0\nloop\nadd r2, r2, l(-1.0)\nsetp.ne p0, r2, l(0.0)\n(!p0.x) break\n"
         "setp.lt p0, r2, l(2.0)\n(p0.x) continue\nadd r0, r0, l(1.0)\nendloop\nmov o0, r0\nmov o1, r2"),
    };
    const SInputs inputs = {{F(3, 0, 4, 9), F(1, 7, -1, 0)}, {}, {}};
    // The counts: 3 and 1 passes; 1 and 0 passes that reach the add (the second skips x = 1).
    auto text = [](float count0, float count1)
    {
        const float words[2][8] = {{count0, count0, count0, count0, 0, -3, 1, 6},
                                   {count1, count1, count1, count1, 0, 6, -2, -1}};
        return TwoVertexWords(words);
    };
    ExpectBothRunsOnEveryCore(listings, inputs, {text(3, 1), text(1, 0)});
}

TEST(ChannelParallelArithmeticRun, MathAndPredicatedFormsAgreeWithTheIRInterpreter)
{
    // Inputs in the ranges the functions take: v0 in [-1, 1], v1 positive, v2 mixed.
    const SInputs inputs = {{F(0.5f, -0.25f, 1.0f, -0.75f), F(-1.0f, 0.125f, 0.0f, 0.875f)},
                            {F(0.5f, 2.0f, 10.0f, 1.25f), F(3.0f, 0.75f, 16.0f, 100.0f)},
                            {F(-2.5f, 3.25f, 0.0f, -7.5f), F(6.5f, -1.5f, 2.75f, -0.5f)}};
    const char* listings[] = {
        "exp o0, v0\nln o1, v1",
        "exp2 o0, v2\nlog2_sat o1, v1",
        "pow o0, v1, v0\nrsq o1, v1",
        "sin o0, v2\ncos o1.yw, v2",
        "acos o0, v0\nasin o1, v0.wzyx",
        "atan o0, v2\natan_sat o1.zw, -v0",
        "asin_sat o0.xz, v0\nacos o1, -|v0|",
        "rcp o0, v1\nsqrt o1.xy, v1",
        "frc o0, v2\nfrc o1, -v2",
        "div o0.yw, v2, v1.zyxw\ndiv_sat o1, v0, -v1",
        "nrm4 o0, v2\nnrm2 o1.xy, v1",
        "dp2 o0, v0, v1\ndp4 o1, v2, -v1",
        "mad_sat o0, v0, v1, -v2\nlrp o1.xz, v0, v1, v2",
        "swz o0, v0, v1.y, -v2.w, |v2|\nmov o1, v2",
        "add o0, v0, -v1\nmin o1, v2, v0",
        "setp.lt p0, v2, v0\n(p0) add o0, v0, v1\n(!p0.y) max o1, v2, v0",
        // A partial predicate write keeps the other components.
        "setp.ge p0, v2, l(100.0)\nsetp.ge p0.xz, v2, l(0.0)\n(p0) round_ne o0, v2\n(!p0) round_z o1, v2",
        "setp.le p0, v0, v2\n(p0) setp.gt o0, v1, v2\n(!p0.w) div o1, v2, v1",
        "setp.gt p0, v2, v0\n(p0.x) nrm3 o0.xyz, v1\n(p0) rcp o1, v2",
        "setp.gt p0, v2, v0\n(p0) acos o0, v0.yxzw\n(!p0) exp o1, v0",
        "setp.eq p0, v0, v0\n(p0) sin o0, v2\n(!p0.y) round_pi_sat o1, v2",
        "round_pi_sat o0, v2\nround_ne_sat o1, v0",
        "mov r0, v2\nsetp.lt r0.yz, r0, v1\nmovc.gt o0, v2, v0, v1, v2\nmov o1, r0",
        ("xor r0, v0, v1\nand r1, v1, v2\nor r2, r0, r1\nshl r3, r2, l(1)\nushr r0, r3, l(2)\nishr r1, r3, l(3)\n"
         "not r2, r1\nftoi r3, v2\nitof o0, r3\niadd o1, r0, r2"),
    };
    for (const char* listing : listings)
    {
        const std::string full = std::string("mov o0, l(0.0)\nmov o1, l(0.0)\n") + listing;
        const SRunWords ir = RunIRWords(full, With(inputs, false));
        EXPECT_EQ("", ir.error) << listing;
        for (uint32_t core : {4u, 7u, 8u})
        {
            for (bool geometry : {false, true})
            {
                EXPECT_EQ("", CompareWithin(ir, RunLoweredWords(full, With(inputs, geometry, core)), kTolerance))
                    << listing << " core " << core << (geometry ? " (width 2)" : "");
            }
        }
    }
}

TEST(ChannelParallelArithmeticRun, TheNativeMathOfRenderCore8AgreesWithTheIRInterpreter)
{
    // v0 in [-1, 1] with the ends, v1 positive, v2 mixed with halves for the roundings.
    const SInputs inputs = {{F(1.0f, -1.0f, 0.0f, 0.575f), F(-0.6f, 0.125f, 0.5f, -0.25f)},
                            {F(0.5f, 2.0f, 10.0f, 1.25f), F(3.0f, 0.75f, 16.0f, 100.0f)},
                            {F(-2.5f, 3.5f, 0.0f, -7.25f), F(6.5f, -1.5f, 2.75f, -0.5f)}};
    const char* listings[] = {
        "exp_sat o0, v0\nln_sat o1.yz, v1",
        "sin o0, -v2.wzyx\ncos o1, |v2|",
        "scs o0, v2\nscs_sat o1.yz, -v0",
        "tan o0, v0\ntan_sat o1.xw, v0.yxwz",
        "pow o0, v1, v0\npow_sat o1, v1.wzyx, -v0",
        "rsq o0.xy, v1\nrcp_sat o1, -v2",
        "acos o0, v0\nasin o1, v0",
        "atan o0, v2\nacos_sat o1, -v0.wzyx",
        "asin_sat o0, v0\natan_sat o1.yw, v2",
        "round_ne o0, v2\nround_ni o1, -v2",
        "round_z o0, v2\nround_pi_sat o1, v0",
        "lrp_sat o0, v0, v1, -v2\nlrp o1.xz, |v0|, v2, v1.wzyx",
        "max o0, v2, -v0\nmin_sat o1, v2, v0.wzyx",
        "setp.lt p0, v2, v0\n(p0) max o0, v0, v2\n(!p0.y) min o1, v2, v1",
        "setp.gt p0, v2, v0\n(p0) acos o0, v0.yxzw\n(!p0) ln o1, v1",
        "setp.ge p0, v2, l(0.0)\n(p0) round_pi o0, v2\n(!p0) pow o1, v1, v2",
    };
    for (const char* listing : listings)
    {
        const std::string full = std::string("mov o0, l(0.0)\nmov o1, l(0.0)\n") + listing;
        const SRunWords ir = RunIRWords(full, With(inputs, false));
        EXPECT_EQ("", ir.error) << listing;
        for (const bool geometry : {false, true})
        {
            for (const bool power : {false, true})
            {
                SRunOptions options = With(inputs, geometry, 8);
                if (power)
                {
                    options.workarounds = {{23, 6}};
                }
                EXPECT_EQ("", CompareWithin(ir, RunLoweredWords(full, options), kTolerance))
                    << listing << (geometry ? " (width 2)" : "") << (power ? " (power expanded)" : "");
            }
        }
    }
    // Integer division: the dividend first, quotients toward zero.
    const SInputs integers = {{I(7, -7, 100, 5), I(-9, 0, 1, 2147483647)}, {I(-2, 2, 7, 5), I(4, 3, -1, 2)}, {}};
    for (const char* listing : {"idiv o0, o1, v0, v1", "udiv o0, o1, v1, v1.yyyy", "imax o0, v0, v1\numin o1, v0, v1"})
    {
        const SRunWords ir = RunIRWords(listing, With(integers, false));
        EXPECT_EQ("", ir.error) << listing;
        EXPECT_EQ("", CompareWithin(ir, RunLoweredWords(listing, With(integers, false, 8)), 0.0f)) << listing;
    }
    // Vertex 0: 7 / -2 = -3 r 1, -7 / 2 = -3 r -1, 100 / 7 = 14 r 2, 5 / 5 = 1 r 0; vertex 1: -9 / 4 = -2 r -1,
    // 0 / 3 = 0 r 0, 1 / -1 = -1 r 0, 2147483647 / 2 = 1073741823 r 1.
    EXPECT_EQ(" 4294967293 4294967293 14 1 1 4294967295 2 0 / 4294967294 0 4294967295 1073741823 4294967295 0 0 1",
              RunLowered("idiv o0, o1, v0, v1", With(integers, false, 8)));
}

} // namespace

namespace
{

// A predicated return leaves the main function only in the vertices whose predicate holds: vertex 0
// (x = 3) returns at the first in the second listing, vertex 1 (x = 1) at the first in the first;
// the other goes on to the second return (on y, which vertex 1 passes) or the end.
TEST(ChannelParallelArithmeticRun, APredicatedReturnEndsOnlyTheVerticesWhosePredicateHolds)
{
    const char* listings[] = {
        "mov o0, l(1.0)\nmov o1, l(0.0)\nsetp.lt p0, v0, l(2.0)\n(p0.x) ret\nmov o0, l(2.0)\nmov o1, v0\nret",
        ("mov o0, l(1.0)\nmov o1, l(0.0)\nsetp.lt p0, v0, l(2.0)\n(!p0.x) ret\nmov o0, l(2.0)\n"
         "setp.gt p0, v0, l(0.0)\n(!p0.y) ret\nmov o1, v0\nret"),
    };
    const SInputs inputs = {{F(3, 0, 4, 9), F(1, 7, -1, 0)}, {}, {}};
    const float first[2][8] = {{2, 2, 2, 2, 3, 0, 4, 9}, {1, 1, 1, 1, 0, 0, 0, 0}};
    const float second[2][8] = {{1, 1, 1, 1, 0, 0, 0, 0}, {2, 2, 2, 2, 1, 7, -1, 0}};
    ExpectBothRunsOnEveryCore(listings, inputs, {TwoVertexWords(first), TwoVertexWords(second)});
}

} // namespace
