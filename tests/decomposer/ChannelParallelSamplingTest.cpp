// The channel-parallel generation 4 sampling lowerings as golden listings: the resource and opcode
// gates, the texel load's coordinate zeroing, the result move (copy, swizzled, saturated, predicated),
// the level-of-detail and reference operands, gradients (a cube selecting its own face), the SIMD8
// compare form, the cube coordinates with and without a native maximum, and an allocation failing
// midway in any of the sampling and size-query lowerings.
#include "tests/decomposer/support/LoweringFixture.h"
#include "tests/kstd/AllocTestSupport.h"

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

// Generation 4.5 (render core 4) unless a case says otherwise.
constexpr uint32_t kGen45 = 4;

struct SCase
{
    const char* line;
    unsigned int type; // resource 0's type
    bool workaround;   // byte 19 bit 0
    RETVAL result;
    const char* listing;
};

void ExpectCases(const SCase* cases, size_t count, bool geometry = false, uint32_t core = kGen45)
{
    for (size_t k = 0; k < count; ++k)
    {
        SLowering l(geometry, core);
        for (unsigned int r = 0; r < 4; ++r)
        {
            l.stage.resourceTypes[r] = SHADER_RESOURCE_TYPE(cases[k].type);
        }
        if (cases[k].workaround)
        {
            l.global.SetWorkaround(19, 0);
        }
        EXPECT_EQ(cases[k].result, l.Lower(cases[k].line)) << cases[k].line;
        EXPECT_EQ(l.Expected(cases[k].listing), l.Text()) << cases[k].line << " on type " << cases[k].type;
    }
}

#define CASES(cases) cases, sizeof cases / sizeof cases[0]

} // namespace

TEST(ChannelParallelSampling, GatesBeforeAndAfterTheLoads)
{
    const SCase cases[] = {
        // Buffers take no gradients; types outside 1 to 7 nothing: nothing appended.
        {"sample_d r1, r2, t0, s0, r3, r0", 1, false, RETVAL_FAILURE, ""},
        {"sample_l r1, r2, t0, s0", 0, false, RETVAL_FAILURE, ""},
        {"sample_l r1, r2, t0, s0", 8, false, RETVAL_FAILURE, ""},
        {"ld r1, r2, t0", 8, false, RETVAL_FAILURE, ""},
        {"sample_d r1, r2, t0, s0, r3, r0", 0, false, RETVAL_FAILURE, ""},
        {"sample_c_l r1, r2, t0, s0, r3", 8, false, RETVAL_FAILURE, ""},
        {"ld_ms r1, r2, t0, r3", 4, false, RETVAL_FAILURE, ""},
        // The unlowered sample opcodes fail when the message is chosen, after the loads.
        {"OP155 r1, r2, t0, s0", 4, false, RETVAL_FAILURE, "dm 19 r{S0} <- r{T2}\n"},
        {"OP199 r1.x, r2, t0, s0, r3", 4, false, RETVAL_FAILURE, "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\n"},
        // 200 and 201 take the resource in source 2 and the sampler in source 3.
        {"OP200 r1, r2, r3, t3, s0", 4, false, RETVAL_FAILURE, "dm 19 r{S0} <- r{T2}\n"},
        {"OP201 r1, r2, r0, t3, s0, r3", 6, false, RETVAL_FAILURE, "dm 19 r{S0} <- r{T2}\n"},
        // A texel load from a cube with the workaround: after the loads.
        {"ld r1, r2, t0", 7, true, RETVAL_FAILURE, "dm 19 r{S0} <- r{T2}\n"},
    };
    ExpectCases(CASES(cases));
}

TEST(ChannelParallelSampling, TexelLoadZeroesTheUnusedCoordinates)
{
    const SCase cases[] = {
        // A buffer: w zeroed after the swizzling move; the message then takes the identity, no
        // offsets and sampler 0.
        {"ld r1, r2<1,2,3>.yxzw, t0", 1, false, RETVAL_SUCCESS,
         "dm 19 r{S0} <- r{T2}\ncp 6 r{S0} <- r{S0}.yxzw\ncp 0 r{S0}.w #0x0\nsmp 90 r{D1} <- r{S0} r{H} res=0 smp=0\n"
         "dm 19 r{D0} <- r{D1}\ndm 19 r{T1} <- r{D0}\n"},
        {"ld r1, r2, t0", 1, true, RETVAL_SUCCESS,
         "dm 19 r{S0} <- r{T2}\ncp 0 r{S0}.yzw #0x0\nsmp 90 r{D1} <- r{S0} r{H} res=0 smp=0\n"
         "dm 19 r{D0} <- r{D1}\ndm 19 r{T1} <- r{D0}\n"},
        // 1D: y and z; the offset u only.
        {"ld r1, r2<1,2,3>.yxzw, t0", 2, true, RETVAL_SUCCESS,
         "dm 19 r{S0} <- r{T2}\ncp 6 r{S0} <- r{S0}.yxzw\ncp 0 r{S0}.yz #0x0\n"
         "smp 90 r{D1} <- r{S0} r{H} res=0 smp=0 off=1,0,0\ndm 19 r{D0} <- r{D1}\ndm 19 r{T1} <- r{D0}\n"},
        // 2D: z; 1D array: z; 2D array: nothing.
        {"ld r1, r2<1,2,3>, t0", 4, true, RETVAL_SUCCESS,
         "dm 19 r{S0} <- r{T2}\ncp 0 r{S0}.z #0x0\nsmp 90 r{D1} <- r{S0} r{H} res=0 smp=0 off=1,2,0\n"
         "dm 19 r{D0} <- r{D1}\ndm 19 r{T1} <- r{D0}\n"},
        {"ld r1, r2, t0", 3, true, RETVAL_SUCCESS,
         "dm 19 r{S0} <- r{T2}\ncp 0 r{S0}.z #0x0\nsmp 90 r{D1} <- r{S0} r{H} res=0 smp=0\n"
         "dm 19 r{D0} <- r{D1}\ndm 19 r{T1} <- r{D0}\n"},
        {"ld r1, r2.yxzw, t0", 5, true, RETVAL_SUCCESS,
         "dm 19 r{S0} <- r{T2}\nsmp 90 r{D1} <- r{S0}.yxzw r{H} res=0 smp=0\n"
         "dm 19 r{D0} <- r{D1}\ndm 19 r{T1} <- r{D0}\n"},
        // 3D: nothing zeroed, the swizzle and all three offsets go to the message.
        {"ld r1, r2<1,-2,3>.yxzw, t0", 6, true, RETVAL_SUCCESS,
         "dm 19 r{S0} <- r{T2}\nsmp 90 r{D1} <- r{S0}.yxzw r{H} res=0 smp=0 off=1,-2,3\n"
         "dm 19 r{D0} <- r{D1}\ndm 19 r{T1} <- r{D0}\n"},
        // Without the workaround a 2D load zeroes nothing; the instruction flag goes to the message.
        {"ld r1, -|r2|, t2 {flag}", 4, false, RETVAL_SUCCESS,
         "dm 19 r{S0} <- r{T2}\nsmp 90 r{D1} <- r{S0} r{H} res=2 smp=0 aneg aabs flags=1\n"
         "dm 19 r{D0} <- r{D1}\ndm 19 r{T1} <- r{D0}\n"},
    };
    ExpectCases(CASES(cases));
}

TEST(ChannelParallelSampling, ResultMoveAndOperands)
{
    const SCase cases[] = {
        // Full, unsaturated, unpredicated and in order: a register copy.
        {"sample_l r1, r2, t3, s5", 4, false, RETVAL_SUCCESS,
         "dm 19 r{S0} <- r{T2}\nsmp 91 r{D1} <- r{S0} r{H} res=3 smp=5\ndm 19 r{D0} <- r{D1}\ndm 19 r{T1} <- r{D0}\n"},
        {"sample_l r1, r2, t3.wzyx, s5", 4, false, RETVAL_SUCCESS,
         "dm 19 r{S0} <- r{T2}\nsmp 91 r{D1} <- r{S0} r{H} res=3 smp=5\ncp 7 r{D0} <- r{D1}.wzyx\n"
         "dm 19 r{T1} <- r{D0}\n"},
        {"sample_l_sat r1, r2, t0, s0", 4, false, RETVAL_SUCCESS,
         "dm 19 r{S0} <- r{T2}\nsmp 91 r{D1} <- r{S0} r{H} res=0 smp=0\ncp 7 r{D0} <- r{D1} sat=0\n"
         "dm 19 r{T1} <- r{D0}\n"},
        {"sample_l r1.xz, r2, t0, s0", 4, false, RETVAL_SUCCESS,
         "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\nsmp 91 r{D1} <- r{S0} r{H} res=0 smp=0\n"
         "cp 7 r{D0}.xz <- r{D1}\ndm 19 r{T1} <- r{D0}\n"},
        // Predicated: the preload, the predicate after the message, the move with its inverse and swizzle.
        {"(!p0.yyyy) sample_l r1, r2, t0.yxzw, s0", 4, false, RETVAL_SUCCESS,
         "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\nsmp 91 r{D1} <- r{S0} r{H} res=0 smp=0\n"
         "dm 20 f{F0} <- f{P}\ncp 7 r{D0} <- f{F0}.yyyy r{D1}.yxzw inv\ndm 19 r{T1} <- r{D0}\n"},
        // 145: the level of detail from source 3 into w; 91.
        {"OP145 r1, r2<1,2,3>.yxzw, t0, s1, r3.zzzz", 4, false, RETVAL_SUCCESS,
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S3} <- r{T3}\ncp 7 r{S0}.w <- r{S3}.zzzz\n"
         "smp 91 r{D1} <- r{S0}.yxzw r{H} res=0 smp=1 off=1,2,0\ndm 19 r{D0} <- r{D1}\ndm 19 r{T1} <- r{D0}\n"},
        // 140: the reference with its modifiers; 93.
        {"OP140 r1, r2, t0, s1, -|r3.yyyy|", 6, false, RETVAL_SUCCESS,
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S3} <- r{T3}\nsmp 93 r{D1} <- r{S0} r{S3}.yyyy r{H} res=0 smp=1 rneg rabs\n"
         "dm 19 r{D0} <- r{D1}\ndm 19 r{T1} <- r{D0}\n"},
        // Gradients on 2D: three operands with their swizzles.
        {"sample_d r1, r2<1,2,3>.yxzw, t0, s2, r3.zzzz, r0", 4, false, RETVAL_SUCCESS,
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S3} <- r{T3}\ndm 19 r{S4} <- r{T0}\n"
         "smp 94 r{D1} <- r{S0}.yxzw r{S3}.zzzz r{S4} r{H} res=0 smp=2 off=1,2,0\n"
         "dm 19 r{D0} <- r{D1}\ndm 19 r{T1} <- r{D0}\n"},
    };
    ExpectCases(CASES(cases));
    // Two registers per value: a partial write joins the staging parts before the message and
    // splits them after.
    const SCase wide[] = {
        {"sample_l r1.x, r2, t0, s0", 4, false, RETVAL_SUCCESS,
         "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\njoin 30 r{D1},{D1.1} <- r{D1} r{D1.1}\n"
         "smp 91 r{D1},{D1.1} <- r{S0} r{H},{H.1} res=0 smp=0\nsplit r{D1} r{D1.1} <- r{D1},{D1.1}\n"
         "cp 7 r{D0}.x <- r{D1}\ndm 19 r{T1} <- r{D0}\n"},
        {"sample_l r1, r2, t0, s0", 4, false, RETVAL_SUCCESS,
         "dm 19 r{S0} <- r{T2}\nsmp 91 r{D1},{D1.1} <- r{S0} r{H},{H.1} res=0 smp=0\n"
         "split r{D1} r{D1.1} <- r{D1},{D1.1}\ndm 19 r{D0} <- r{D1}\ndm 19 r{T1} <- r{D0}\n"},
    };
    ExpectCases(CASES(wide), true);
}

TEST(ChannelParallelSampling, CubeCoordinatesDivideByTheMajorMagnitude)
{
    // Without a native maximum: compare and select twice, the reciprocal, the swizzling move and
    // the multiply; the message takes the identity swizzle.
    const SCase cases[] = {
        {"sample_l r1, r2.yxzw, t0, s0", 7, false, RETVAL_SUCCESS,
         "dm 19 r{S0} <- r{T2}\n"
         "cmp 41 f{F0} <- |r{S0}.yyyy| |r{S0}.xxxx| c=3\ncp 81 r{D1}.x <- f{F0} |r{S0}.yyyy| |r{S0}.xxxx|\n"
         "cmp 41 f{F0} <- |r{D1}.xxxx| |r{S0}.zzzz| c=3\ncp 81 r{D1}.x <- f{F0} |r{D1}.xxxx| |r{S0}.zzzz|\n"
         "cp 12 r{D1}.x <- r{D1}\ncp 7 r{S0} <- r{S0}.yxzw\ncp 52 r{S0}.xyz <- r{S0} r{D1}.xxxx\n"
         "smp 91 r{D1} <- r{S0} r{H} res=0 smp=0\ndm 19 r{D0} <- r{D1}\ndm 19 r{T1} <- r{D0}\n"},
    };
    ExpectCases(CASES(cases));
    ExpectCases(CASES(cases), false, 3);
    // A native maximum (render core 8): one maximum per step, no compare.
    SLowering l(false, 8);
    l.stage.resourceTypes[0] = SHADER_RESOURCE_TYPE(7);
    EXPECT_EQ(RETVAL_SUCCESS, l.Lower("sample_l r1, r2, t0, s0"));
    const std::string text = l.Text();
    const std::string max1 = l.Expected("cp 84 r{D1}.x <- |r{S0}.xxxx| |r{S0}.yyyy|\n");
    const std::string max2 = l.Expected("cp 84 r{D1}.x <- |r{D1}.xxxx| |r{S0}.zzzz|\n");
    EXPECT_NE(std::string::npos, text.find(max1 + max2)) << text;
    EXPECT_EQ(std::string::npos, text.find("cmp 41")) << text;
}

TEST(ChannelParallelSampling, Simd8CompareForms)
{
    const SCase cases[] = {
        // 142: the coordinates' w is the level of detail; four component registers, two moves.
        {"sample_c_l r1.xz, r2<1,2,3>.yxzw, t0, s3, -r3.wwww", 4, false, RETVAL_SUCCESS,
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S3} <- r{T3}\ndm 19 r{D0} <- r{T1}\n"
         "smp 96 r{D1},{D1.1},{D1.2},{D1.3} <- r{S0}.yxzw r{S3}.wwww r{H} res=0 smp=3 off=1,2,0 rneg\n"
         "split r{D1} r{D1.1} r{D1.2} r{D1.3} <- r{D1},{D1.1},{D1.2},{D1.3}\n"
         "cp 7 r{D0}.x <- r{D1}.xxxx\ncp 7 r{D0}.z <- r{D1.2}.xxxx\ndm 19 r{T1} <- r{D0}\n"},
        // The resource swizzle picks the component register; saturate and predicate on every move.
        {"(p0) sample_c_l_sat r1.yw, r2, t0.wzyx, s0, r3", 4, false, RETVAL_SUCCESS,
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S3} <- r{T3}\ndm 19 r{D0} <- r{T1}\n"
         "smp 96 r{D1},{D1.1},{D1.2},{D1.3} <- r{S0} r{S3} r{H} res=0 smp=0\n"
         "split r{D1} r{D1.1} r{D1.2} r{D1.3} <- r{D1},{D1.1},{D1.2},{D1.3}\ndm 20 f{F0} <- f{P}\n"
         "cp 7 r{D0}.y <- f{F0} r{D1.2}.xxxx sat=0\ncp 7 r{D0}.w <- f{F0} r{D1}.xxxx sat=0\ndm 19 r{T1} <- r{D0}\n"},
        // 147 on 2D: 1/q into D(1, 0).w, x, y, z multiplied, w from source 3, reference source 4.
        {"OP147 r1, r2.yxzw, t0, s0, r3.zzzz, r0.xxxx", 4, false, RETVAL_SUCCESS,
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S3} <- r{T3}\ndm 19 r{S4} <- r{T0}\n"
         "cp 12 r{D1}.w <- r{S0}.yxzw\ncp 52 r{S0}.xyz <- r{S0}.yxzw r{D1}.wwww\ncp 7 r{S0}.w <- r{S3}.zzzz\n"
         "smp 96 r{D1},{D1.1},{D1.2},{D1.3} <- r{S0} r{S4}.xxxx r{H} res=0 smp=0\n"
         "split r{D1} r{D1.1} r{D1.2} r{D1.3} <- r{D1},{D1.1},{D1.2},{D1.3}\n"
         "cp 7 r{D0}.x <- r{D1}.xxxx\ncp 7 r{D0}.y <- r{D1.1}.xxxx\ncp 7 r{D0}.z <- r{D1.2}.xxxx\n"
         "cp 7 r{D0}.w <- r{D1.3}.xxxx\ndm 19 r{T1} <- r{D0}\n"},
        // 147 on a cube: the divisor takes the sign of the modified w.
        {"OP147 r1.x, -r2, t0, s0, r3, r0", 7, false, RETVAL_SUCCESS,
         "dm 19 r{S0} <- r{T2}\ndm 19 r{S3} <- r{T3}\ndm 19 r{S4} <- r{T0}\ndm 19 r{D0} <- r{T1}\n"
         "cmp 41 f{F0} <- |r{S0}.xxxx| |r{S0}.yyyy| c=3\ncp 81 r{D1}.x <- f{F0} |r{S0}.xxxx| |r{S0}.yyyy|\n"
         "cmp 41 f{F0} <- |r{D1}.xxxx| |r{S0}.zzzz| c=3\ncp 81 r{D1}.x <- f{F0} |r{D1}.xxxx| |r{S0}.zzzz|\n"
         "cmp 41 f{F0} <- -r{S0}.wwww r{S0}.wwww c=3\ncp 81 r{D1}.x <- f{F0} r{D1}.xxxx -r{D1}.xxxx\n"
         "cp 12 r{D1}.x <- r{D1}\ncp 52 r{S0}.xyz <- r{S0} r{D1}.xxxx\ncp 7 r{S0}.w <- r{S3}\n"
         "smp 96 r{D1},{D1.1},{D1.2},{D1.3} <- r{S0} r{S4} r{H} res=0 smp=0 aneg\n"
         "split r{D1} r{D1.1} r{D1.2} r{D1.3} <- r{D1},{D1.1},{D1.2},{D1.3}\n"
         "cp 7 r{D0}.x <- r{D1}.xxxx\ndm 19 r{T1} <- r{D0}\n"},
    };
    ExpectCases(CASES(cases));
    // Two registers per value are not laid out for the SIMD8 response: 2, nothing appended.
    const SCase wide[] = {
        {"sample_c_l r1, r2, t0, s0, r3", 4, false, RETVAL_FAILURE, ""},
    };
    ExpectCases(CASES(wide), true);
}

TEST(ChannelParallelSampling, CubeGradientsSelectTheFaceInBlocks)
{
    SLowering l(false, kGen45);
    l.stage.resourceTypes[0] = SHADER_RESOURCE_TYPE(7);
    ASSERT_EQ(RETVAL_SUCCESS, l.Lower("sample_d r1, r2, t0, s0, r3, r0"));
    const std::string text = l.Text();
    // The face index: 4, then 2 or kept where |z| > |y|, 0 or kept where the larger of them beats
    // |x|, one more for a negative major coordinate; 1/|major| divides all three operands.
    const std::string selection = l.Expected(
        "dm 19 r{S0} <- r{T2}\ndm 19 r{S3} <- r{T3}\ndm 19 r{S4} <- r{T0}\ncp 0 r{S5}.x #0x4\n"
        "cmp 41 f{F0} <- |r{S0}.zzzz| |r{S0}.yyyy| c=1\ncp 81 r{S5}.z <- f{F0} r{S0}.zzzz r{S0}.yyyy\n"
        "cp 77 r{S5}.x <- f{F0} r{S5}.xxxx #0x2\ncmp 41 f{F0} <- |r{S5}.zzzz| |r{S0}.xxxx| c=1\n"
        "cp 81 r{S5}.z <- f{F0} r{S5}.zzzz r{S0}.xxxx\ncp 77 r{S5}.x <- f{F0} r{S5}.xxxx\n"
        "cp 30 r{S5}.y <- r{S5}.xxxx #0x1\ncmp 41 f{F0} <- r{S5}.zzzz #0x0 c=4\n"
        "cp 83 r{S5}.x <- f{F0} r{S5}.yyyy r{S5}.xxxx\ncp 12 r{S5}.z <- |r{S5}.zzzz|\n"
        "cp 52 r{S0}.xyz <- r{S0} r{S5}.zzzz\ncp 52 r{S3}.xyz <- r{S3} r{S5}.zzzz\ncp 52 r{S4}.xyz <- r{S4} r{S5}.zzzz\n");
    EXPECT_EQ(0u, text.find(selection)) << text;
    // +X: position (-z, -y); the derivatives negate the major gradient and s and t.
    const std::string positiveX = l.Expected(
        "cmp 44 f{F0} <- r{S5}.xxxx #0x0 c=2\nfc 34 <- f{F0}\ncp 7 r{S2}.x <- -r{S0}.zzzz\ncp 7 r{S2}.y <- -r{S0}.yyyy\n"
        "cp 78 r{S6}.x <- -r{S3}.xxxx -r{S0}.zzzz -r{S3}.zzzz\ncp 78 r{S6}.y <- -r{S3}.xxxx -r{S0}.yyyy -r{S3}.yyyy\n"
        "cp 78 r{S7}.x <- -r{S4}.xxxx -r{S0}.zzzz -r{S4}.zzzz\ncp 78 r{S7}.y <- -r{S4}.xxxx -r{S0}.yyyy -r{S4}.yyyy\n"
        "fc 42\n");
    EXPECT_EQ(selection.size(), text.find(positiveX)) << text;
    // -Y: (x, -z), the major gradient as it stands.
    const std::string negativeY = l.Expected(
        "cmp 44 f{F0} <- r{S5}.xxxx #0x3 c=2\nfc 34 <- f{F0}\ncp 7 r{S2}.x <- r{S0}.xxxx\ncp 7 r{S2}.y <- -r{S0}.zzzz\n"
        "cp 78 r{S6}.x <- r{S3}.yyyy r{S0}.xxxx r{S3}.xxxx\ncp 78 r{S6}.y <- r{S3}.yyyy -r{S0}.zzzz -r{S3}.zzzz\n");
    EXPECT_NE(std::string::npos, text.find(negativeY)) << text;
    // The six blocks in face order, then the face as the third coordinate and the message.
    size_t at = 0;
    for (unsigned int f = 0; f < 6; ++f)
    {
        const std::string compare = l.Expected("cmp 44 f{F0} <- r{S5}.xxxx #0x" + std::to_string(f) + " c=2\n");
        const size_t found = text.find(compare, at);
        ASSERT_NE(std::string::npos, found) << "face " << f << "\n" << text;
        at = found + 1;
    }
    const std::string tail = l.Expected("fc 42\ncp 3 r{S2}.z <- r{S5}.xxxx\nsmp 94 r{D1} <- r{S2} r{S6} r{S7} r{H} res=0 smp=0\n"
                                        "dm 19 r{D0} <- r{D1}\ndm 19 r{T1} <- r{D0}\n");
    EXPECT_EQ(text.size() - tail.size(), text.rfind(tail)) << text;
}


TEST(ChannelParallelSampling, AFailingAllocationEndsTheLoweringWithItsResult)
{
    // Each allocation of the lowering fails in turn: the result is 8, what was appended before
    // stays (a prefix of the whole listing, the failed instruction not in it) and nothing leaks.
    struct SFailing
    {
        const char* line;
        uint32_t core;
        unsigned int type;
        bool geometry;
    };
    const SFailing cases[] = {
        {"ld r1.xy, r2.yxzw, t0", kGen45, 1, false},
        {"(p0) sample_l r1, r2, t0.wzyx, s0", kGen45, 7, true},
        {"OP140 r1.x, r2, t0, s0, r3", 3, 4, false},
        {"sample_d r1, r2, t0, s0, r3, r0", kGen45, 7, true},
        {"OP147 r1.xz, r2, t0, s0, r3, r0", kGen45, 4, false},
        {"OP150 r1.x, r2, t0", 3, 6, true},
        {"(p0) resinfo r1, r2.yyyy, t0", 7, 5, true},
        {"OP147 r1.x, r2, t0, s0, r3, r0", 7, 5, true},
        {"sample_d r1, r2, t0, s0, r3, r0", 7, 7, true},
        {"ld r1, r2, t0", 7, 2, false},
        // The other compares against an immediate zero of the channel-parallel lowerings.
        {"fsgn r1, r2", kGen45, 4, false},
        {"movcnd.nz r1, r2, r3, r0", 7, 4, true},
        {"if.nz r1.y", kGen45, 4, false},
    };
    for (const SFailing& c : cases)
    {
        std::string whole;
        {
            SLowering l(c.geometry, c.core);
            l.stage.resourceTypes[0] = SHADER_RESOURCE_TYPE(c.type);
            l.global.SetWorkaround(19, 0);
            l.global.SetWorkaround(21, 7);
            ASSERT_EQ(RETVAL_SUCCESS, l.Lower(c.line)) << c.line;
            whole = l.Text();
        }
        const int failures = kstd_test::ForEachAllocationFailure([&](uint64_t n) {
            SLowering l(c.geometry, c.core);
            l.stage.resourceTypes[0] = SHADER_RESOURCE_TYPE(c.type);
            l.global.SetWorkaround(19, 0);
            l.global.SetWorkaround(21, 7);
            CIRList ir = AssembleIR(c.line);
            RETVAL result = RETVAL_SUCCESS;
            bool fired = false;
            {
                kstd_test::FailNthAllocation fail(n);
                result = l.decomposer->Decompose(0, ir.get(), l.list);
                fired = fail.Fired();
            }
            const std::string text = l.Text();
            if (fired)
            {
                EXPECT_EQ(RETVAL_OUT_OF_MEMORY, result) << c.line << ", allocation " << n;
                EXPECT_LT(text.size(), whole.size()) << c.line << ", allocation " << n;
                EXPECT_EQ(0, whole.compare(0, text.size(), text)) << c.line << ", allocation " << n << "\n" << text << "whole:\n" << whole;
            }
            else
            {
                EXPECT_EQ(RETVAL_SUCCESS, result) << c.line;
                EXPECT_EQ(whole, text) << c.line;
            }
            return fired;
        });
        EXPECT_GT(failures, 2) << c.line;
    }
}
