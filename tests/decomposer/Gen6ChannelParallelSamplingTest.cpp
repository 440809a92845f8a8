// Generation 6 channel-parallel sampling as listings: the message of each form, the projective
// divide by resource type, the result move, the index limits, the array clamp on the index the
// message reads, and the sample with derivatives (its message length, the cube faces).
#include "GHAL3D/lir/instructions/Gen6CPSampleInstruction.h"
#include "tests/decomposer/support/ChannelParallelRun.h"
#include "tests/decomposer/support/LoweringFixture.h"

#include <gtest/gtest.h>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

struct SLowered
{
    RETVAL result = 0;
    std::string text;
    unsigned int count = 0;
    // The payload parameter registers of the last sampler message (0 without one).
    unsigned int parameters = 0;
};

SLowered Lower(const std::string& line, unsigned int type, bool clamp = false)
{
    SGen6Lowering l;
    for (unsigned int r : {0u, 1u, 2u, 3u, 255u, 256u})
    {
        l.stage.resourceTypes[r] = SHADER_RESOURCE_TYPE(type);
    }
    if (clamp)
    {
        l.global.SetWorkaround(21, 7);
    }
    SLowered out;
    out.result = l.Lower(line);
    out.text = l.Text();
    out.count = l.list->GetInstructionCount();
    for (unsigned int k = 0; k < out.count; ++k)
    {
        if (const auto* sample = dynamic_cast<const CGen6CPSampleInstruction*>(l.list->GetInstruction(k)))
        {
            out.parameters = sample->GetPayloadParameterRegisters();
        }
    }
    return out;
}

std::string Expanded(const std::string& listing)
{
    SGen6Lowering l;
    return l.Expected(listing);
}

bool Has(const SLowered& out, const std::string& listing)
{
    return out.text.find(Expanded(listing)) != std::string::npos;
}

unsigned int Count(const std::string& text, const std::string& part)
{
    unsigned int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    {
        ++n;
    }
    return n;
}

TEST(Gen6ChannelParallelSampling, EachFormTakesItsMessageAndOperands)
{
    struct SCase
    {
        const char* line;
        unsigned int type;
        const char* message;
    };
    const SCase cases[] = {
        {"sample_l r1, r2, t0, s1", 4, "smp 91 r{D1} <- r{S0} r{H} res=0 smp=1\n"},
        {"sample_c_l r1, r2, t0, s0, -r3", 4, "smp 111 r{D1} <- r{S0} r{S3} r{H} res=0 smp=0 rneg\n"},
        {"OP140 r1, r2, t0, s0, r3", 4, "smp 93 r{D1} <- r{S0} r{S3} r{H} res=0 smp=0\n"},
        {"OP147 r1, r2, t0, s0, r3, r0", 4, "smp 95 r{D1} <- r{S0} r{S4} r{S3} r{H} res=0 smp=0\n"},
        {"OP155 r1, r2, t2, s3", 4, "smp 112 r{D1} <- r{S0} r{H} res=2 smp=3\n"},
        // Texel loads: sampler 0; the multisample load's sample index from source 2.
        {"ld r1, r2, t0", 5, "smp 90 r{D1} <- r{S0} r{H} res=0 smp=0\n"},
        {"ld_ms r1, r2, t0, r3", 4, "smp 108 r{D1} <- r{S0} r{S2} r{H} res=0 smp=0\n"},
    };
    for (const SCase& c : cases)
    {
        const SLowered out = Lower(c.line, c.type);
        EXPECT_EQ(RETVAL_SUCCESS, out.result) << c.line;
        EXPECT_TRUE(Has(out, c.message)) << c.line << "\n" << out.text;
    }
}

TEST(Gen6ChannelParallelSampling, TheProjectiveLevelSampleDividesTheCoordinatesOfTheType)
{
    struct SCase
    {
        unsigned int type;
        const char* multiply; // "" when nothing is divided
    };
    const SCase cases[] = {
        {4, "cp 52 r{S0}.xy <- r{S0} r{D1}.wwww\n"},
        {5, "cp 52 r{S0}.xy <- r{S0} r{D1}.wwww\n"}, // the array index stays
        {3, "cp 52 r{S0}.x <- r{S0} r{D1}.wwww\n"},
        {6, "cp 52 r{S0}.xyz <- r{S0} r{D1}.wwww\n"},
        {7, ""},
    };
    for (const SCase& c : cases)
    {
        const SLowered out = Lower("OP145 r1, r2, t0, s0, r3", c.type);
        EXPECT_EQ(RETVAL_SUCCESS, out.result) << c.type;
        EXPECT_EQ(*c.multiply != 0, Has(out, "cp 12 r{D1}.w <- r{S0}\n")) << c.type << "\n" << out.text;
        EXPECT_EQ(*c.multiply != 0 ? 1u : 0u, Count(out.text, Expanded("r{D1}.wwww"))) << c.type << "\n" << out.text;
        if (*c.multiply != 0)
        {
            EXPECT_TRUE(Has(out, c.multiply)) << c.type << "\n" << out.text;
        }
    }
    // 1/q takes the address modifiers that the message applies to the quotients.
    EXPECT_TRUE(Has(Lower("OP145 r1, -r2, t0, s0, r3", 4), "cp 12 r{D1}.w <- -r{S0}\n"));
}

TEST(Gen6ChannelParallelSampling, APlainDestinationTakesACopyAnyOtherAFloatMove)
{
    EXPECT_TRUE(Has(Lower("sample_l r1, r2, t0, s0", 4), "dm 19 r{D0} <- r{D1}\ndm 19 r{T1} <- r{D0}\n"));
    const SLowered swizzled = Lower("sample_l r1, r2, t0.yxzw, s0", 4);
    EXPECT_TRUE(Has(swizzled, "cp 7 r{D0} <- r{D1}.yxzw\n")) << swizzled.text;
    EXPECT_EQ(0u, Count(swizzled.text, Expanded("dm 19 r{D0} <- r{D1}")));
}

TEST(Gen6ChannelParallelSampling, IndicesTheMessageCannotCarryAndIndexedOperandsAreRefused)
{
    for (const char* line : {"sample_l r1, r2, t0, s16", "sample_l r1, r2, t256, s0", "sample_l r1, r2, t0, s0[r3.x]",
                             "sample_d r1, r2, t0, s16, r3, r0", "sample_d r1, r2, t0, s0[r3.x], r3, r0"})
    {
        const SLowered out = Lower(line, 4);
        EXPECT_EQ(RETVAL_FAILURE, out.result) << line;
        EXPECT_EQ(0u, out.count) << line;
    }
    // The largest indices pass.
    const SLowered largest = Lower("sample_l r1, r2, t255, s15", 4);
    EXPECT_TRUE(Has(largest, "res=255 smp=15\n")) << largest.text;
}

TEST(Gen6ChannelParallelSampling, TheClampActsOnTheIndexTheMessageReads)
{
    // Gather: the coordinates unswizzled first; the compare with the address modifiers; the select
    // stores -511 where the negated index is not below 511.
    const SLowered gather = Lower("OP155 r1, -r2.yxzw, t0, s0", 5, true);
    EXPECT_EQ(RETVAL_SUCCESS, gather.result);
    EXPECT_TRUE(Has(gather, "cp 6 r{S0} <- r{S0}.yxzw\ncmp 41 f{F0} <- -r{S0}.zzzz #0x43FF8000 c=4\n"
                            "cp 75 r{S0}.z <- f{F0} r{S0} #0xC3FF8000\nsmp 112 r{D1} <- r{S0} r{H} res=0 smp=0 aneg\n"))
        << gather.text;
    // A level in w: the modifiers and swizzle in place, then the plain clamp and no address modifiers.
    const SLowered level = Lower("sample_l r1, -r2.yxzw, t0, s0", 5, true);
    EXPECT_EQ(RETVAL_SUCCESS, level.result);
    EXPECT_TRUE(Has(level, "cp 7 r{S0} <- -r{S0}.yxzw\ncmp 41 f{F0} <- r{S0}.zzzz #0x43FF8000 c=4\n"
                           "cp 75 r{S0}.z <- f{F0} r{S0} #0x43FF8000\nsmp 91 r{D1} <- r{S0} r{H} res=0 smp=0\n"))
        << level.text;
    const SLowered cube = Lower("sample_l r1, r2, t0, s0", 8, true);
    EXPECT_EQ(RETVAL_SUCCESS, cube.result);
    EXPECT_NE(std::string::npos, cube.text.find("cp 75 ")) << cube.text;
    EXPECT_NE(std::string::npos, cube.text.find("#0x42A80000")) << cube.text;
    EXPECT_EQ(std::string::npos, Lower("sample_l r1, r2, t0, s0", 5).text.find("#0x43FF8000"));
}

TEST(Gen6ChannelParallelGradient, TheMessageLengthFollowsTheCoordinates)
{
    struct SCase
    {
        unsigned int type;
        unsigned int length; // parameters and header
    };
    for (const SCase& c : {SCase{4, 3}, SCase{6, 4}, SCase{7, 4}, SCase{5, 3}, SCase{2, 3}})
    {
        const SLowered out = Lower("sample_d r1, r2, t0, s0, r3, r0", c.type);
        EXPECT_EQ(RETVAL_SUCCESS, out.result) << c.type;
        EXPECT_EQ(c.length, out.parameters + 1) << c.type;
    }
    for (unsigned int type : {1u, 8u, 0u})
    {
        const SLowered out = Lower("sample_d r1, r2, t0, s0, r3, r0", type);
        EXPECT_EQ(RETVAL_FAILURE, out.result) << type;
        EXPECT_EQ(0u, out.count) << type;
    }
}

TEST(Gen6ChannelParallelGradient, ACubeSelectsItsFaceInSixBlocks)
{
    const SLowered out = Lower("sample_d r1, r2, t0, s0, r3, r0", 7);
    EXPECT_EQ(RETVAL_SUCCESS, out.result);
    EXPECT_EQ(6u, Count(out.text, "fc6 34 ")) << out.text;
    EXPECT_EQ(6u, Count(out.text, "fc6 42 ")) << out.text;
    EXPECT_TRUE(Has(out, "cp 3 r{S8}.z <- r{S5}.xxxx\n")) << out.text;
    // Face +Y: s = x/|y|, so ds/dx = dx' - x' dy' (primes: divided by |y|); the major axis keeps its
    // sign in the product.
    EXPECT_TRUE(Has(out, "cp 7 r{S8}.x <- r{S0}.xxxx\ncp 7 r{S8}.y <- r{S0}.zzzz\n"
                         "cp 78 r{S6}.x <- -r{S3}.yyyy r{S0}.xxxx r{S3}.xxxx\n"))
        << out.text;
    EXPECT_TRUE(Has(out, "smp 94 r{D1} <- r{S8} r{S6} r{S7} r{H} res=0 smp=0\n")) << out.text;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Runs against the IR interpreter.

namespace
{

// (x + 10 y, y, the level, the reference or -1).
shadertest::SIRVec4 Planar(const shadertest::SIRTextureAccess& a)
{
    const float x = a.coordinate.F(0), y = a.coordinate.F(1);
    return shadertest::SIRVec4::Floats(x + 10.0f * y, y, a.coordinate.F(3), a.hasReference ? a.reference : -1.0f);
}

TEST(Gen6ChannelParallelSamplingRun, VertexSamplesAgreeWithTheIRInterpreter)
{
    struct SCase
    {
        const char* listing;
        SHADER_RESOURCE_TYPE type;
    };
    const SCase cases[] = {
        {"sample_l o0, v0, t0, s0", SHADER_RESOURCE_2D},
        // The level travels with the coordinates: their modifiers and swizzle apply to it as well.
        {"sample_l o0, -v0.yxwz, t0, s0", SHADER_RESOURCE_2D},
        {"mov o0, l(5, 6, 7, 8)\nsample_l o0.yw, |v0|, t0.wzyx, s0", SHADER_RESOURCE_2D},
        {"sample_c_l o0, v0, t0, s0, -v1.y", SHADER_RESOURCE_2D},
        {"sample_l o0, v0, t0, s0", SHADER_RESOURCE_2D_ARRAY},
        {"sample_d o0, v0, t0, s0, v1, -v1.yxzw", SHADER_RESOURCE_2D},
        {"ld o0, v2, t0", SHADER_RESOURCE_2D},
    };
    for (const SCase& c : cases)
    {
        for (bool geometry : {false, true})
        {
            SRunOptions options;
            options.core = kGen6;
            options.geometry = geometry;
            options.textures[0] = shadertest::SIRTexture::Make(c.type, {{8, 4, 2}, {4, 2, 1}});
            options.sample = Planar;
            options.input = [](unsigned int vertex, unsigned int input, unsigned int k) {
                // v2: integer texel coordinates (1, 1, 0) at level 1 - vertex.
                if (input == 2)
                {
                    const uint32_t v2[4] = {1, 1, 0, 1};
                    return k == 3 ? v2[3] - vertex % 2 : v2[k];
                }
                const float v = float(input + 1) + 0.25f * float(k) - 1.5f * float(vertex);
                return FloatWord(v);
            };
            const std::string listing = std::string("mov o1, l(0, 0, 0, 0)\n") + c.listing;
            EXPECT_EQ("", CompareWithin(RunIRWords(listing, options), RunLoweredWords(listing, options), 0.0f))
                << c.listing << (geometry ? " in a geometry stage" : "");
        }
    }
}

} // namespace
