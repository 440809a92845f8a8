// Tests of kSTD::Float32SafeAdd, Float32SafeMultiply and Float32SafeDivide: the operand classes, the
// three result tables over all 49 class pairs, computed cases, and the tables' agreement with IEEE
// single-precision arithmetic wherever the classes decide the result.
#include "kstd/SafeFloat.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

float F(uint32_t bits)
{
    float x;
    std::memcpy(&x, &bits, sizeof(x));
    return x;
}

uint32_t B(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof(bits));
    return bits;
}

// Result patterns as written in the tables; C: computed.
constexpr uint32_t NI = 0xFF800000, PI = 0x7F800000, NN = 0x7FFFFFFF, NZ = 0x80000000, PZ = 0, C = 0xFFFFFFFF;

// Rows: first operand -Inf, -fin, -0, +0, +fin, +Inf, NaN; columns: the second operand alike.
// clang-format off
const uint32_t kAdd[7][7] = {
    {NI, NI, NI, NI, NI, NN, NN}, // -Inf
    {NI, C,  C,  C,  C,  PI, NN}, // -fin
    {NI, C,  NZ, PZ, C,  PI, NN}, // -0
    {NI, C,  PZ, PZ, C,  PI, NN}, // +0
    {NI, C,  C,  C,  C,  PI, NN}, // +fin
    {NN, PI, PI, PI, PI, PI, NN}, // +Inf
    {NN, NN, NN, NN, NN, NN, NN}, // NaN
};
const uint32_t kMultiply[7][7] = {
    {PI, PI, NN, NN, NI, NI, NN}, // -Inf
    {PI, C,  PZ, NZ, C,  NI, NN}, // -fin
    {NN, PZ, PZ, NZ, NZ, NN, NN}, // -0
    {NN, NZ, NZ, PZ, PZ, NN, NN}, // +0
    {NI, C,  NZ, PZ, C,  PI, NN}, // +fin
    {NI, NI, NN, NN, PI, PI, NN}, // +Inf
    {NN, NN, NN, NN, NN, NN, NN}, // NaN
};
const uint32_t kDivide[7][7] = {
    {NN, PI, PI, NI, NI, NN, NN}, // -Inf
    {PZ, C,  PI, NI, C,  NZ, NN}, // -fin
    {PZ, PZ, NN, NN, NZ, NZ, NN}, // -0
    {NZ, NZ, NN, NN, PZ, PZ, NN}, // +0
    {NZ, C,  NI, PI, C,  PZ, NN}, // +fin
    {NN, NI, NI, PI, PI, NN, NN}, // +Inf
    {NN, NN, NN, NN, NN, NN, NN}, // NaN
};
// clang-format on

// Operands of each class, denormals and extremes among them.
const std::vector<uint32_t> kOperands[7] = {
    {0xFF800000},
    {0xC0000000, 0x80000001, 0xFF7FFFFF, 0xBF800000},
    {0x80000000},
    {0x00000000},
    {0x40400000, 0x00000001, 0x7F7FFFFF, 0x3F800000},
    {0x7F800000},
    {0x7FC00000, 0xFFC00001, 0x7F800001, 0xFFFFFFFF},
};

TEST(SafeFloat, OperandClasses)
{
    for (unsigned int c = 0; c < 7; ++c)
    {
        for (uint32_t bits : kOperands[c])
        {
            EXPECT_EQ(kSTD::Float32Class(bits), c) << std::hex << bits;
            EXPECT_EQ(kSTD::Float32Class(F(bits)), c) << std::hex << bits;
        }
    }
}

TEST(SafeFloat, TablesHoldThe49Entries)
{
    for (unsigned int i = 0; i < 49; ++i)
    {
        EXPECT_EQ(kSTD::Float32SafeAdd::RESULT[i], kAdd[i / 7][i % 7]) << "add " << i;
        EXPECT_EQ(kSTD::Float32SafeMultiply::RESULT[i], kMultiply[i / 7][i % 7]) << "multiply " << i;
        EXPECT_EQ(kSTD::Float32SafeDivide::RESULT[i], kDivide[i / 7][i % 7]) << "divide " << i;
    }
}

struct Operation
{
    const char* name;
    float (*safe)(float, float);
    float (*host)(float, float);
    const uint32_t (*table)[7];
};

const Operation kOperations[] = {
    {"add", kSTD::Float32SafeAdd, [](float a, float b) { return a + b; }, kAdd},
    {"multiply", kSTD::Float32SafeMultiply, [](float a, float b) { return a * b; }, kMultiply},
    {"divide", kSTD::Float32SafeDivide, [](float a, float b) { return a / b; }, kDivide},
};

// Every class pair: the table entry, or the host operation where the entry says to compute.
TEST(SafeFloat, EveryClassPairFollowsTheTable)
{
    for (const Operation& op : kOperations)
    {
        for (unsigned int ca = 0; ca < 7; ++ca)
        {
            for (unsigned int cb = 0; cb < 7; ++cb)
            {
                for (uint32_t a : kOperands[ca])
                {
                    for (uint32_t b : kOperands[cb])
                    {
                        const uint32_t entry = op.table[ca][cb];
                        const uint32_t expected = entry == C ? B(op.host(F(a), F(b))) : entry;
                        EXPECT_EQ(B(op.safe(F(a), F(b))), expected)
                            << op.name << " " << std::hex << a << ", " << b;
                    }
                }
            }
        }
    }
}

// Where the classes alone decide, the entry is the IEEE result (every NaN written 0x7FFFFFFF).
TEST(SafeFloat, DecidedEntriesAgreeWithIEEEArithmetic)
{
    for (const Operation& op : kOperations)
    {
        for (unsigned int ca = 0; ca < 7; ++ca)
        {
            for (unsigned int cb = 0; cb < 7; ++cb)
            {
                if (op.table[ca][cb] == C)
                {
                    continue;
                }
                for (uint32_t a : kOperands[ca])
                {
                    for (uint32_t b : kOperands[cb])
                    {
                        const float r = op.host(F(a), F(b));
                        EXPECT_EQ(std::isnan(r) ? NN : B(r), op.table[ca][cb])
                            << op.name << " " << std::hex << a << ", " << b;
                    }
                }
            }
        }
    }
}

TEST(SafeFloat, ChosenCases)
{
    EXPECT_EQ(B(kSTD::Float32SafeMultiply(0.0f, INFINITY)), 0x7FFFFFFFu);
    EXPECT_EQ(B(kSTD::Float32SafeAdd(-0.0f, -0.0f)), 0x80000000u);
    EXPECT_EQ(B(kSTD::Float32SafeAdd(-0.0f, 0.0f)), 0x00000000u);
    EXPECT_EQ(B(kSTD::Float32SafeDivide(1.0f, -0.0f)), 0xFF800000u);
    EXPECT_EQ(B(kSTD::Float32SafeDivide(1.0f, -INFINITY)), 0x80000000u);
    EXPECT_EQ(kSTD::Float32SafeAdd(2.0f, 3.0f), 5.0f);
    EXPECT_EQ(kSTD::Float32SafeAdd(2.0f, -2.0f), 0.0f);
    EXPECT_EQ(kSTD::Float32SafeMultiply(FLT_MAX, 2.0f), INFINITY); // computed overflow
    EXPECT_EQ(kSTD::Float32SafeDivide(1.0f, 4.0f), 0.25f);
}

} // namespace
