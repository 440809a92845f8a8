// IR moves through the register files, lowered by the channel-parallel decomposer under the test stage
// and run through the LIR interpreter, give per vertex the outputs the IR interpreter gives for the same
// inputs: temporaries, inputs, pushed constant registers, immediates, swizzles, modifiers, write masks,
// saturation, and the indexed temporaries and outputs that live in scratch.
#include "tests/decomposer/support/ChannelParallelRun.h"

#include <gtest/gtest.h>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

TEST(ChannelParallelMoveRun, MovesThroughRegistersAgreeWithTheIRInterpreter)
{
    const char* const listings[] = {
        "mov o0, v0\nmov o1, v3",
        "mov r0, v1\nmov r3, r0\nmov o0, r3\nmov o1, r0",
        "mov o0, v2.wzyx\nmov o1, -v1.xxyy",
        "mov o0, |v0|\nmov o1, -|v1.yyyy|",
        "mov o0, v0\nmov o0.yw, v1\nmov o1, v2\nmov o1.x, v3.w",
        "mov_sat o0, v0\nmov_sat o1, -v2",
        "mov o0, l(1.0, 0.5, 0.0, -2.0)\nmov o1, l(0.1, 16.0, 0.1, 3.0)",
        "mov r2, v0\nmov r2.z, l(7.5)\nmov o0, r2.zzxy\nmov o1, r2",
    };
    for (const char* listing : listings)
    {
        EXPECT_EQ(RunIR(listing), RunLowered(listing)) << listing;
    }
}

} // namespace
namespace
{

TEST(ChannelParallelMoveRun, ASwizzledAndNegatedMoveGivesTheWorkedWords)
{
    // Vertex 0: v2 = (3, 3.25, 3.5, 3.75), v1 = (2, 2.25, ...); vertex 1 is 8 less.
    const std::string expected = " 1081081856 1080033280 1078984704 1077936128 3221225472 3221225472 3222274048 3222274048"
                                 " / 3230138368 3230662656 3231186944 3231711232 1086324736 1086324736 1085800448 1085800448";
    const char* listing = "mov o0, v2.wzyx\nmov o1, -v1.xxyy";
    EXPECT_EQ(expected, RunIR(listing));
    EXPECT_EQ(expected, RunLowered(listing));
}

} // namespace

namespace
{

SRunOptions Scratch(std::vector<unsigned int> arrays, std::vector<unsigned int> indexedOutputs)
{
    SRunOptions options;
    options.arrays = std::move(arrays);
    options.indexedOutputs = std::move(indexedOutputs);
    return options;
}

TEST(ChannelParallelMoveRun, ConstantsAndScratchResidentValuesAgreeWithTheIRInterpreter)
{
    struct
    {
        const char* listing;
        SRunOptions options;
    } const cases[] = {
        // Indexed temporaries at an immediate offset: written and read back through scratch.
        {"mov r1[+1], v0\nmov r1[+2], v1\nmov o0, r1[+1]\nmov o1, r1[+2].yxwz", Scratch({3, 4}, {})},
        // Relative addressing of an indexed temporary.
        {"mov r0, l(0x2)\nmov r1[r0.x], v2\nmov r1[r0.x+1], v1\nmov o0, r1[r0.x]\nmov o1, r1[r0.x+1].wzyx",
         Scratch({2, 4}, {})},
        // Scratch-resident outputs, written at an immediate index and relatively.
        {"mov o1, v3\nmov o0, v1", Scratch({}, {1})},
        {"mov r0, l(0x1)\nmov o0, v0\nmov o0[r0.x], v2\nmov o1.xz, v3", Scratch({}, {0, 1})},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(RunIR(c.listing, c.options), RunLowered(c.listing, c.options)) << c.listing;
    }
}

} // namespace
