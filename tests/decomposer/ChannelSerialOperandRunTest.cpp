// The channel-serial operands judged by their values: moves from every operand kind and stores of
// every kind read back, lowered at SIMD8, SIMD16 and SIMD32 on render cores 7 and 8 and run per pixel
// by the LIR lane model against the IR interpreter.
#include "tests/decomposer/support/ChannelSerialRun.h"

#include <gtest/gtest.h>

using namespace decomposertest;

namespace
{

struct SProgram
{
    const char* what;
    const char* listing;
    std::vector<unsigned int> arrays;
    std::set<unsigned int> indexedOutputs;
    std::vector<unsigned int> outputs;
};

// Input 3 holds the per-pixel indices (pixel + c) % 2.
const SProgram kPrograms[] = {
    {"one immediate", "mov o0, l(0x7)", {}, {}, {0}},
    // The IR takes four immediates with the identity or a replicate swizzle only.
    {"four immediates", "mov o0, l(0x1, 0x2, 0x3, 0x4)", {}, {}, {0}},
    {"four immediates replicated", "mov o0, l(0x1, 0x2, 0x3, 0x4).zzzz", {}, {}, {0}},
    {"input swizzled", "mov o0, v1.yzwx", {}, {}, {0}},
    {"input with an offset", "mov o0, v0[+2].wxyz", {}, {}, {0}},
    {"odd payload constant", "mov o0, c[5].yxwz", {}, {}, {0}},
    {"even payload constant", "mov o0, c[4]", {}, {}, {0}},
    {"temporary", "mov r2, v1.wzyx\nmov o0, r2.yyxw", {}, {}, {0}},
    {"constant buffer", "mov o0, cb[1][+2].zwxy", {}, {}, {0}},
    {"register-indexed constant buffer", "mov r1, v3\nmov o0, cb[2][r1.y+1].yzwx", {}, {}, {0}},
    {"constant store, register read",
     "mov r0[+0], v0\nmov r0[+1], v1\nmov r0[+2], v2\nmov r1, v3\nmov o0, r0[r1.z+1].wzyx", {3}, {}, {0}},
    {"register store, constant read",
     "mov r1[+0], v0\nmov r1[+1], v0\nmov r2, v3\nmov r1[r2.x], v2\nmov o0, r1[+0]\nmov o1, r1[+1]", {1, 2}, {}, {0, 1}},
    {"index register with its own offset",
     "mov r0[+0], v0\nmov r0[+1], v1\nmov r1[+1], v3\nmov o0, r0[r1.y(+1)]", {2, 2}, {}, {0}},
    {"partial stores", "mov o0.yw, v1\nmov o0.xz, v2.yxwz", {}, {}, {0}},
    {"output with an offset", "mov o0[+1], v2", {}, {}, {1}},
    {"indexed output", "mov o1.xzw, v2\nmov o1.y, v0", {}, {1}, {1}},
    {"register-indexed output", "mov o0, v0\nmov o1, v1\nmov r3, v3\nmov o0[r3.w], v2", {}, {0, 1}, {0, 1}},
};

TEST(ChannelSerialOperandRuns, MovesGiveTheIRValuesAtEveryWidthAndCore)
{
    for (const SProgram& program : kPrograms)
    {
        for (const uint32_t core : {7u, 8u})
        {
            for (const unsigned int simd : {8u, 16u, 32u})
            {
                SSerialRunOptions options;
                options.core = core;
                options.simd = simd;
                options.arrays = program.arrays;
                options.indexedOutputs = program.indexedOutputs;
                options.outputs = program.outputs;
                const SSerialRunWords ir = RunSerialIR(program.listing, options);
                const SSerialRunWords lowered = RunSerialLowered(program.listing, options);
                EXPECT_EQ("", CompareSerialRuns(ir, lowered))
                    << program.what << " on core " << core << " at SIMD" << simd;
            }
        }
    }
}

TEST(ChannelSerialOperandRuns, IndexedInputsFromScratchGiveTheIRValues)
{
    // Two registers per value (SIMD16 and SIMD32) read indexed inputs from scratch.
    for (const uint32_t core : {7u, 8u})
    {
        for (const unsigned int simd : {16u, 32u})
        {
            SSerialRunOptions options;
            options.core = core;
            options.simd = simd;
            options.indexedInputs = {0, 1, 2, 3};
            options.scratchInputs = true;
            const char* listing = "mov r1, v3\nmov o0, v0[r1.x+1].zxyw";
            EXPECT_EQ("", CompareSerialRuns(RunSerialIR(listing, options), RunSerialLowered(listing, options)))
                << "core " << core << " at SIMD" << simd;
        }
    }
}

TEST(ChannelSerialOperandRuns, TheRunsSeeAWrongValue)
{
    // The two sides must disagree where the values do: a different input on one side.
    SSerialRunOptions options;
    options.simd = 16;
    EXPECT_NE("", CompareSerialRuns(RunSerialIR("mov o0, v1", options), RunSerialLowered("mov o0, v2", options)));
    EXPECT_NE("", CompareSerialRuns(RunSerialIR("mov o0, c[4]", options), RunSerialLowered("mov o0, c[5]", options)));
}

} // namespace
