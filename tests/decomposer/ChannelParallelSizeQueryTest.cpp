// The channel-parallel resource-size queries of generations 4.0, 4.5 and 5.75 and the sampling forms
// of the numbered message types as golden listings: level-of-detail component and move, message per
// generation and return format, conversions, reciprocal masks by resource type, the 1D height, the
// join for partial writes, the predicated result, the level-of-detail and reference operand, the
// projective division, the interleaved gradients and the array-index clamp.
#include "tests/decomposer/support/LoweringFixture.h"

#include <string>
#include <utility>
#include <vector>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

constexpr uint32_t kGen40 = 3;
constexpr uint32_t kGen45 = 4;
constexpr uint32_t kGen575 = 7;

struct SCase
{
    const char* line;
    uint32_t core;
    unsigned int type; // resource 0's type
    std::vector<std::pair<uint32_t, uint32_t>> workarounds;
    RETVAL result;
    std::string listing;
};

void ExpectCases(const std::vector<SCase>& cases, bool geometry = false)
{
    for (const SCase& c : cases)
    {
        SLowering l(geometry, c.core);
        l.stage.resourceTypes[0] = SHADER_RESOURCE_TYPE(c.type);
        for (const auto& w : c.workarounds)
        {
            l.global.SetWorkaround(w.first, w.second);
        }
        EXPECT_EQ(c.result, l.Lower(c.line)) << c.line << " on core " << c.core;
        EXPECT_EQ(l.Expected(c.listing), l.Text()) << c.line << " on core " << c.core << ", type " << c.type;
    }
}

const char* const kCopyStore = "dm 19 r{D0} <- r{D1}\ndm 19 r{T1} <- r{D0}\n";

std::string With(const std::string& body)
{
    return body + kCopyStore;
}

} // namespace

TEST(ChannelParallelSizeQuery, MessagesConversionsAndReciprocals)
{
    const std::string resinfo575 = With("dm 19 r{S0} <- r{T2}\nsmp 106 r{D1} <- r{S0} r{H} res=0 smp=0\n");
    const std::string resinfo575Lod =
        With("dm 19 r{S0} <- r{T2}\ncp 7 r{S0}.x <- r{S0}.yyyy\nsmp 106 r{D1} <- r{S0} r{H} res=0 smp=0\n");
    const std::string rcp575 = With("dm 19 r{S0} <- r{T2}\nsmp 106 r{D1} <- r{S0} r{H} res=0 smp=0\n"
                                    "cp 5 r{D1} <- r{D1}\ncp 12 r{D1}.xyz <- r{D1}\n");
    const std::string rcp45 = With("dm 19 r{S0} <- r{T2}\ncp 7 r{S0}.w <- r{S0}.xxxx\nsmp 99 r{D1} <- r{S0} r{H} res=0 smp=0\n"
                                   "cp 5 r{D1} <- r{D1}\ncp 12 r{D1}.xyz <- r{D1}\n");
    const std::string rcp45Lod = With("dm 19 r{S0} <- r{T2}\ncp 7 r{S0}.w <- r{S0}.xxxx\n"
                                      "smp 99 r{D1} <- r{S0} r{H} res=0 smp=0\ncp 5 r{D1} <- r{D1}\ncp 12 r{D1}.x <- r{D1}\n");
    const std::string rcp40 =
        With("dm 19 r{S0} <- r{T2}\ncp 7 r{S0}.w <- r{S0}.xxxx\nsmp 99 r{D1} <- r{S0} r{H} res=0 smp=0\ncp 12 r{D1}.xyz <- r{D1}\n");
    const std::vector<SCase> cases = {
        // 5.75: the level of detail in x; a move only when x does not select x.
        {"resinfo r1, r2, t0", kGen575, 4, {}, RETVAL_SUCCESS, resinfo575},
        {"resinfo r1, r2.yyyy, t0", kGen575, 4, {}, RETVAL_SUCCESS, resinfo575Lod},
        {"resinfo r1, r2.xyzx, t0", kGen575, 4, {}, RETVAL_SUCCESS, resinfo575},
        {"OP150 r1, r2, t0", kGen575, 6, {}, RETVAL_SUCCESS, rcp575},
        // 4.5: the level of detail in w; 99 for reciprocals.
        {"OP150 r1, r2, t0", kGen45, 6, {}, RETVAL_SUCCESS, rcp45},
        {"OP150 r1, r2.xxxx, t0", kGen45, 3, {}, RETVAL_SUCCESS, rcp45Lod},
        // 4.0: no conversion.
        {"OP150 r1, r2, t0", kGen40, 6, {}, RETVAL_SUCCESS, rcp40},
        // A buffer has no sizes to invert: 2 after the message.
        {"OP150 r1, r2, t0", kGen45, 1, {}, RETVAL_FAILURE,
         "dm 19 r{S0} <- r{T2}\ncp 7 r{S0}.w <- r{S0}.xxxx\nsmp 99 r{D1} <- r{S0} r{H} res=0 smp=0\ncp 5 r{D1} <- r{D1}\n"},
        {"OP150 r1, r2, t0", kGen575, 1, {}, RETVAL_FAILURE,
         "dm 19 r{S0} <- r{T2}\nsmp 106 r{D1} <- r{S0} r{H} res=0 smp=0\ncp 5 r{D1} <- r{D1}\n"},
        {"OP150 r1, r2, t0", kGen575, 7, {}, RETVAL_SUCCESS,
         With("dm 19 r{S0} <- r{T2}\nsmp 106 r{D1} <- r{S0} r{H} res=0 smp=0\ncp 5 r{D1} <- r{D1}\n"
              "cp 12 r{D1}.xy <- r{D1}\n")},
        // 4.0 with byte 18 bit 6: the float message, converted for RESINFO only.
        {"resinfo r1, r2, t0", kGen40, 4, {{18, 6}}, RETVAL_SUCCESS,
         With("dm 19 r{S0} <- r{T2}\ncp 7 r{S0}.w <- r{S0}.xxxx\nsmp 97 r{D1} <- r{S0} r{H} res=0 smp=0\ncp 4 r{D1} <- r{D1}\n")},
        {"OP148 r1, r2, t0", kGen40, 4, {{18, 6}}, RETVAL_SUCCESS,
         With("dm 19 r{S0} <- r{T2}\ncp 7 r{S0}.w <- r{S0}.xxxx\nsmp 97 r{D1} <- r{S0} r{H} res=0 smp=0\n")},
        {"resinfo r1, r2, t0", kGen40, 4, {}, RETVAL_SUCCESS,
         With("dm 19 r{S0} <- r{T2}\ncp 7 r{S0}.w <- r{S0}.xxxx\nsmp 98 r{D1} <- r{S0} r{H} res=0 smp=0\n")},
        {"resinfo r1, r2, t0", kGen45, 4, {{18, 6}}, RETVAL_SUCCESS,
         With("dm 19 r{S0} <- r{T2}\ncp 7 r{S0}.w <- r{S0}.xxxx\nsmp 98 r{D1} <- r{S0} r{H} res=0 smp=0\n")},
        {"OP148 r1, r2, t0", kGen45, 4, {}, RETVAL_SUCCESS,
         With("dm 19 r{S0} <- r{T2}\ncp 7 r{S0}.w <- r{S0}.xxxx\nsmp 97 r{D1} <- r{S0} r{H} res=0 smp=0\ncp 5 r{D1} <- r{D1}\n")},
    };
    ExpectCases(cases);
}

TEST(ChannelParallelSizeQuery, HeightJoinOpcodeAndPredicate)
{
    const std::string height = "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\ncp 7 r{S0}.w <- r{S0}.xxxx\nsmp 98 r{D1} <- r{S0} r{H} res=0 smp=0\n"
                               "cp 0 r{D1}.y #0x0\ncp 7 r{D0}.xy <- r{D1}\ndm 19 r{T1} <- r{D0}\n";
    const std::string noHeight = "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\ncp 7 r{S0}.w <- r{S0}.xxxx\nsmp 98 r{D1} <- r{S0} r{H} res=0 smp=0\n"
                                 "cp 7 r{D0}.xz <- r{D1}\ndm 19 r{T1} <- r{D0}\n";
    const std::vector<SCase> cases = {
        // Byte 18 bit 1: a 1D resource's height is 0 where y is written (4.0 and 4.5 only).
        {"resinfo r1.xy, r2, t0", kGen45, 2, {{18, 1}}, RETVAL_SUCCESS, height},
        {"resinfo r1.xy, r2, t0", kGen40, 2, {{18, 1}}, RETVAL_SUCCESS, height},
        {"resinfo r1.xz, r2, t0", kGen45, 2, {{18, 1}}, RETVAL_SUCCESS, noHeight},
        {"resinfo r1.xy, r2, t0", kGen575, 2, {{18, 1}}, RETVAL_SUCCESS,
         "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\nsmp 106 r{D1} <- r{S0} r{H} res=0 smp=0\n"
         "cp 7 r{D0}.xy <- r{D1}\ndm 19 r{T1} <- r{D0}\n"},
        // 157 is no size query: after the loads before 5.75, before them at 5.75.
        {"OP157 r1, r2", kGen45, 4, {}, RETVAL_FAILURE, "dm 19 r{S0} <- r{T2}\ncp 7 r{S0}.w <- r{S0}.xxxx\n"},
        {"OP157 r1, r2", kGen40, 4, {}, RETVAL_FAILURE, "dm 19 r{S0} <- r{T2}\ncp 7 r{S0}.w <- r{S0}.xxxx\n"},
        {"OP157 r1, r2", kGen575, 4, {}, RETVAL_FAILURE, ""},
        // The result swizzle and the predicate: the excluded channels keep their value.
        {"resinfo r1, r2, t0.wzyx", kGen575, 4, {}, RETVAL_SUCCESS,
         "dm 19 r{S0} <- r{T2}\nsmp 106 r{D1} <- r{S0} r{H} res=0 smp=0\ncp 7 r{D0} <- r{D1}.wzyx\ndm 19 r{T1} <- r{D0}\n"},
        {"(!p0) resinfo r1, r2, t0", kGen575, 4, {}, RETVAL_SUCCESS,
         "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\nsmp 106 r{D1} <- r{S0} r{H} res=0 smp=0\ndm 20 f{F0} <- f{P}\n"
         "cp 7 r{D0} <- f{F0} r{D1} inv\ndm 19 r{T1} <- r{D0}\n"},
        {"(p0) resinfo r1.x, r2, t0", kGen45, 4, {}, RETVAL_SUCCESS,
         "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\ncp 7 r{S0}.w <- r{S0}.xxxx\nsmp 98 r{D1} <- r{S0} r{H} res=0 smp=0\ndm 20 f{F0} <- f{P}\n"
         "cp 7 r{D0}.x <- f{F0} r{D1}\ndm 19 r{T1} <- r{D0}\n"},
    };
    ExpectCases(cases);
    // Two registers per value, a partial write: a join of the staging parts before 5.75 only.
    const std::vector<SCase> wide = {
        {"resinfo r1.x, r2, t0", kGen45, 4, {}, RETVAL_SUCCESS,
         "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\njoin 30 r{D1},{D1.1} <- r{D1} r{D1.1}\n"
         "cp 7 r{S0}.w <- r{S0}.xxxx\nsmp 98 r{D1},{D1.1} <- r{S0} r{H},{H.1} res=0 smp=0\nsplit r{D1} r{D1.1} <- r{D1},{D1.1}\n"
         "cp 7 r{D0}.x <- r{D1}\ndm 19 r{T1} <- r{D0}\n"},
        {"resinfo r1.x, r2, t0", kGen40, 4, {}, RETVAL_SUCCESS,
         "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\njoin 30 r{D1},{D1.1} <- r{D1} r{D1.1}\n"
         "cp 7 r{S0}.w <- r{S0}.xxxx\nsmp 98 r{D1},{D1.1} <- r{S0} r{H},{H.1} res=0 smp=0\nsplit r{D1} r{D1.1} <- r{D1},{D1.1}\n"
         "cp 7 r{D0}.x <- r{D1}\ndm 19 r{T1} <- r{D0}\n"},
        {"resinfo r1.x, r2, t0", kGen575, 4, {}, RETVAL_SUCCESS,
         "dm 19 r{S0} <- r{T2}\ndm 19 r{D0} <- r{T1}\nsmp 106 r{D1},{D1.1} <- r{S0} r{H},{H.1} res=0 smp=0\n"
         "split r{D1} r{D1.1} <- r{D1},{D1.1}\ncp 7 r{D0}.x <- r{D1}\ndm 19 r{T1} <- r{D0}\n"},
    };
    ExpectCases(wide, true);
}

TEST(ChannelParallelNumberedSampling, LevelOfDetailReferenceAndProjection)
{
    const std::vector<SCase> cases = {
        // SAMPLE_L on 2D: the swizzle completed to (x, y, z, z), w replicated into S(1, 0).
        {"sample_l r1, r2.yxwz, t0, s3", kGen575, 4, {}, RETVAL_SUCCESS,
         With("dm 19 r{S0} <- r{T2}\ncp 7 r{S1} <- r{S0}.zzzz\nsmp 102 r{D1} <- r{S0}.yxww r{S1} r{H} res=0 smp=3\n")},
        // 1D: (x, y, y, y); the level of detail keeps source 0's modifiers.
        {"sample_l r1, -r2, t0, s0", kGen575, 2, {}, RETVAL_SUCCESS,
         With("dm 19 r{S0} <- r{T2}\ncp 7 r{S1} <- -r{S0}.wwww\nsmp 102 r{D1} <- r{S0}.xyyy r{S1} r{H} res=0 smp=0 aneg\n")},
        // 140: level of detail 0, the reference's x in S(1, 0).x; 105.
        {"OP140 r1, r2, t0, s1, -r3.yxzw", kGen575, 4, {}, RETVAL_SUCCESS,
         With("dm 19 r{S0} <- r{T2}\ndm 19 r{S3} <- r{T3}\ncp 0 r{S1} #0x0\ncp 7 r{S1}.x <- -r{S3}.yyyy\n"
              "smp 105 r{D1} <- r{S0}.xyzz r{S1} r{H} res=0 smp=1\n")},
        // 142 goes through the same form: w the level of detail, source 3 the reference.
        {"sample_c_l r1, r2, t0, s0, r3.zzzz", kGen575, 6, {}, RETVAL_SUCCESS,
         With("dm 19 r{S0} <- r{T2}\ndm 19 r{S3} <- r{T3}\ncp 7 r{S1} <- r{S0}.wwww\ncp 7 r{S1}.x <- r{S3}.zzzz\n"
              "smp 105 r{D1} <- r{S0} r{S1} r{H} res=0 smp=0\n")},
        // 147 on 2D: 1/q into S(0, 0).w, x and y divided, the reference divided and moved; no swizzle.
        {"OP147 r1, r2, t0, s0, r3.yyyy, r0", kGen575, 4, {}, RETVAL_SUCCESS,
         With("dm 19 r{S0} <- r{T2}\ndm 19 r{S4} <- r{T0}\ndm 19 r{S3} <- r{T3}\ncp 7 r{S1} <- r{S3}.yyyy\n"
              "cp 12 r{S0}.w <- r{S0}\ncp 52 r{S0}.xy <- r{S0} r{S0}.wwww\ncp 52 r{S4}.x <- r{S4} r{S0}.wwww\n"
              "cp 7 r{S1}.x <- r{S4}.xxxx\nsmp 105 r{D1} <- r{S0} r{S1} r{H} res=0 smp=0\n")},
        // 145 on a cube: the cube coordinates signed by w, no reciprocal after them.
        {"OP145 r1, r2, t0, s0, r3", kGen575, 7, {}, RETVAL_SUCCESS,
         With("dm 19 r{S0} <- r{T2}\ndm 19 r{S3} <- r{T3}\ncp 7 r{S1} <- r{S3}.xxxx\n"
              "cmp 41 f{F0} <- |r{S0}.xxxx| |r{S0}.yyyy| c=3\ncp 81 r{D1}.x <- f{F0} |r{S0}.xxxx| |r{S0}.yyyy|\n"
              "cmp 41 f{F0} <- |r{D1}.xxxx| |r{S0}.zzzz| c=3\ncp 81 r{D1}.x <- f{F0} |r{D1}.xxxx| |r{S0}.zzzz|\n"
              "cmp 41 f{F0} <- r{S0}.wwww -r{S0}.wwww c=3\ncp 81 r{D1}.x <- f{F0} r{D1}.xxxx -r{D1}.xxxx\n"
              "cp 12 r{D1}.x <- r{D1}\ncp 52 r{S0}.xyz <- r{S0} r{D1}.xxxx\n"
              "smp 102 r{D1} <- r{S0} r{S1} r{H} res=0 smp=0\n")},
        // A buffer load: w zeroed, one operand, sampler 0.
        {"ld r1, r2, t0", kGen575, 1, {}, RETVAL_SUCCESS,
         With("dm 19 r{S0} <- r{T2}\ncp 0 r{S0}.w #0x0\nsmp 101 r{D1} <- r{S0} r{H} res=0 smp=0\n")},
        // Unlowered opcodes: 2 before anything.
        {"ld_ms r1, r2, t0, r3", kGen575, 4, {}, RETVAL_FAILURE, ""},
        {"OP155 r1, r2, t0, s0", kGen575, 4, {}, RETVAL_FAILURE, ""},
        {"OP199 r1, r2, t0, s0, r3", kGen575, 4, {}, RETVAL_FAILURE, ""},
        {"OP200 r1, r2, r3, t0, s0", kGen575, 4, {}, RETVAL_FAILURE, ""},
        {"OP201 r1, r2, r0, t0, s0, r3", kGen575, 4, {}, RETVAL_FAILURE, ""},
        // Resource types outside 1 to 7: 2 before anything, in every form.
        {"sample_l r1.x, r2, t0, s0", kGen575, 0, {}, RETVAL_FAILURE, ""},
        {"sample_c_l r1, r2, t0, s0, r3", kGen575, 8, {}, RETVAL_FAILURE, ""},
        {"ld r1, r2, t0", kGen575, 8, {}, RETVAL_FAILURE, ""},
        {"sample_d r1.x, r2, t0, s0, r3, r0", kGen575, 0, {}, RETVAL_FAILURE, ""},
        {"sample_d r1, r2, t0, s0, r3, r0", kGen575, 8, {}, RETVAL_FAILURE, ""},
        // Byte 19 bit 0: a 1D load zeroes y and z after the swizzling move, a 2D load z, a 3D load
        // nothing (source 0's swizzle to the message); a cube load: 2 after the loads.
        {"ld r1, r2<1,2,3>.yxzw, t0", kGen575, 2, {{19, 0}}, RETVAL_SUCCESS,
         With("dm 19 r{S0} <- r{T2}\ncp 6 r{S0} <- r{S0}.yxzw\ncp 0 r{S0}.yz #0x0\n"
              "smp 101 r{D1} <- r{S0} r{H} res=0 smp=0 off=1,0,0\n")},
        {"ld r1, r2, t0", kGen575, 4, {{19, 0}}, RETVAL_SUCCESS,
         With("dm 19 r{S0} <- r{T2}\ncp 0 r{S0}.z #0x0\nsmp 101 r{D1} <- r{S0} r{H} res=0 smp=0\n")},
        {"ld r1, r2<1,2,3>.yxzw, t0", kGen575, 6, {{19, 0}}, RETVAL_SUCCESS,
         With("dm 19 r{S0} <- r{T2}\nsmp 101 r{D1} <- r{S0}.yxzw r{H} res=0 smp=0 off=1,2,3\n")},
        {"ld r1, r2, t0", kGen575, 7, {{19, 0}}, RETVAL_FAILURE, "dm 19 r{S0} <- r{T2}\n"},
        // The destination is loaded before the sources.
        {"sample_l r1.x, r2, t0, s0", kGen575, 6, {}, RETVAL_SUCCESS,
         "dm 19 r{D0} <- r{T1}\ndm 19 r{S0} <- r{T2}\ncp 7 r{S1} <- r{S0}.wwww\n"
         "smp 102 r{D1} <- r{S0} r{S1} r{H} res=0 smp=0\ncp 7 r{D0}.x <- r{D1}\ndm 19 r{T1} <- r{D0}\n"},
    };
    ExpectCases(cases);
}

TEST(ChannelParallelNumberedSampling, ArrayIndexClampAndGradients)
{
    const std::vector<SCase> cases = {
        // Byte 21 bit 7 on a 2D array: compare with 511.0 and select into z before the message.
        {"sample_l r1, r2, t0, s0", kGen575, 5, {{21, 7}}, RETVAL_SUCCESS,
         With("dm 19 r{S0} <- r{T2}\ncp 7 r{S1} <- r{S0}.wwww\ncmp 41 f{F0} <- r{S0} #0x43FF8000 c=4\n"
              "cp 75 r{S0}.z <- f{F0} r{S0} #0x43FF8000\nsmp 102 r{D1} <- r{S0}.xyzz r{S1} r{H} res=0 smp=0\n")},
        // A 1D array clamps y; a 2D resource or the bit clear: no clamp.
        {"sample_l r1, r2, t0, s0", kGen575, 3, {{21, 7}}, RETVAL_SUCCESS,
         With("dm 19 r{S0} <- r{T2}\ncp 7 r{S1} <- r{S0}.wwww\ncmp 41 f{F0} <- r{S0} #0x43FF8000 c=4\n"
              "cp 75 r{S0}.y <- f{F0} r{S0} #0x43FF8000\nsmp 102 r{D1} <- r{S0}.xyyy r{S1} r{H} res=0 smp=0\n")},
        {"sample_l r1, r2, t0, s0", kGen575, 4, {{21, 7}}, RETVAL_SUCCESS,
         With("dm 19 r{S0} <- r{T2}\ncp 7 r{S1} <- r{S0}.wwww\nsmp 102 r{D1} <- r{S0}.xyzz r{S1} r{H} res=0 smp=0\n")},
        {"sample_l r1, r2, t0, s0", kGen575, 5, {}, RETVAL_SUCCESS,
         With("dm 19 r{S0} <- r{T2}\ncp 7 r{S1} <- r{S0}.wwww\nsmp 102 r{D1} <- r{S0}.xyzz r{S1} r{H} res=0 smp=0\n")},
        // SAMPLE_D on 2D whose x gradients select (x, z): no self-move, the y gradients into y and w.
        {"sample_d r1, r2, t0, s0, r3.xzzz, r0.yxzw", kGen575, 4, {}, RETVAL_SUCCESS,
         With("dm 19 r{S0} <- r{T2}\ndm 19 r{S3} <- r{T3}\ndm 19 r{S4} <- r{T0}\ncp 7 r{S3}.yw <- r{S4}.yyxx\n"
              "smp 103 r{D1} <- r{S0} r{S3} r{H} res=0 smp=0\n")},
        // 3D: the r gradients into S(5, 0), 104 with three operands.
        {"sample_d r1, r2, t0, s2, r3, r0", kGen575, 6, {}, RETVAL_SUCCESS,
         With("dm 19 r{S0} <- r{T2}\ndm 19 r{S3} <- r{T3}\ndm 19 r{S4} <- r{T0}\ncp 7 r{S5} <- r{S3}.zzzz\n"
              "cp 7 r{S5}.y <- r{S4}.zzzz\ncp 7 r{S3}.xz <- r{S3}.xxyy\ncp 7 r{S3}.yw <- r{S4}.xxyy\n"
              "smp 104 r{D1} <- r{S0} r{S3} r{S5} r{H} res=0 smp=2\n")},
        // A buffer is accepted.
        {"sample_d r1, r2, t0, s0, r3, r0", kGen575, 1, {}, RETVAL_SUCCESS,
         With("dm 19 r{S0} <- r{T2}\ndm 19 r{S3} <- r{T3}\ndm 19 r{S4} <- r{T0}\ncp 7 r{S3}.xz <- r{S3}.xxyy\n"
              "cp 7 r{S3}.yw <- r{S4}.xxyy\nsmp 103 r{D1} <- r{S0} r{S3} r{H} res=0 smp=0\n")},
    };
    ExpectCases(cases);
    // A cube: face position in S(2, 0) with the face in z, the gradients interleaved into S(6, 0).
    SLowering l(false, kGen575);
    l.stage.resourceTypes[0] = SHADER_RESOURCE_TYPE(7);
    ASSERT_EQ(RETVAL_SUCCESS, l.Lower("sample_d r1, r2, t0, s0, r3, r0"));
    const std::string tail = l.Expected("fc 42\ncp 3 r{S2}.z <- r{S5}.xxxx\ncp 7 r{S6}.xz <- r{S6}.xxyy\n"
                                        "cp 7 r{S6}.yw <- r{S7}.xxyy\nsmp 103 r{D1} <- r{S2} r{S6} r{H} res=0 smp=0\n") +
                             l.Expected(kCopyStore);
    const std::string text = l.Text();
    EXPECT_EQ(text.size() - tail.size(), text.rfind(tail)) << text;
}

TEST(ChannelParallelSizeQuery, TheLevelOfDetailIsSourceZerosX)
{
    // The level is the component x selects; generation 4 reads it from w, 5.75 from x. An immediate
    // is loaded unswizzled, so it is moved only where that channel holds another value.
    struct SLod
    {
        const char* line;
        uint32_t core;
        const char* move; // "" for none
    };
    const SLod cases[] = {
        {"resinfo r1, r2, t0", kGen45, "cp 7 r{S0}.w <- r{S0}.xxxx\n"},
        {"resinfo r1, r2.wyzx, t0", kGen45, ""},
        {"resinfo r1, r2.yxzw, t0", kGen40, "cp 7 r{S0}.w <- r{S0}.yyyy\n"},
        {"resinfo r1, r2.zzzz, t0", kGen575, "cp 7 r{S0}.x <- r{S0}.zzzz\n"},
        // A scalar immediate repeats its value in every channel.
        {"resinfo r1, l(2), t0", kGen45, ""},
        {"resinfo r1, l(2), t0", kGen575, ""},
        // A vector immediate: x holds 1, w 4 (or 1 again).
        {"resinfo r1, l(1, 2, 3, 4), t0", kGen45, "cp 7 r{S0}.w <- r{S0}.xxxx\n"},
        {"resinfo r1, l(1, 2, 3, 1), t0", kGen40, ""},
        {"resinfo r1, l(1, 2, 3, 4), t0", kGen575, ""},
        // A swizzled immediate is compiled into its swizzled values: (2, 2, 2, 2).
        {"resinfo r1, l(1, 2, 3, 4).yyyy, t0", kGen575, ""},
        {"resinfo r1, l(1, 2, 3, 4).wwww, t0", kGen45, ""},
    };
    for (const SLod& c : cases)
    {
        SLowering l(false, c.core);
        l.stage.resourceTypes[0] = SHADER_RESOURCE_TYPE(4);
        ASSERT_EQ(RETVAL_SUCCESS, l.Lower(c.line)) << c.line;
        const std::string text = l.Text();
        const size_t at = text.find(c.core == kGen575 ? "smp 106 " : "smp 98 ");
        ASSERT_NE(std::string::npos, at) << c.line << "\n" << text;
        // The move, if any, comes right before the message.
        const std::string before = text.substr(0, at);
        const std::string move = l.Expected(c.move);
        const bool ends = before.size() >= move.size() && before.compare(before.size() - move.size(), move.size(), move) == 0;
        EXPECT_TRUE(move.empty() ? before.find("cp 7 ") == std::string::npos : ends)
            << c.line << " on core " << c.core << "\n" << text;
    }
}
