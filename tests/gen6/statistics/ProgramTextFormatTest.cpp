// The program text printer's writers: decimals, size/type suffixes, operands with array
// positions and relative addressing, glr_dtostr, pow_10 and glr_strtod.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <limits>
#include <string>
#include <vector>

#include "Gen6/statistics/ProgramTextFormat.h"
#include "tests/shader/support/PPStreamWriter.h"

namespace
{

using namespace shadertest;

TEST(ProgramTextNumbers, NcpyWritesSignedDecimals)
{
    struct Case
    {
        int32_t value;
        const char* text;
    };
    const Case cases[] = {{-45, "-45"}, {0, "0"}, {7, "7"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"}};
    for (const Case& c : cases)
    {
        char out[16];
        memset(out, '#', sizeof out);
        const int32_t n = ncpy(out, c.value);
        EXPECT_EQ(n, int32_t(strlen(c.text))) << c.value;
        EXPECT_EQ(std::string(out, size_t(n)), c.text);
        EXPECT_EQ(out[n], '#') << "no terminator"; // ncpy writes nothing past the digits
    }
}

TEST(ProgramTextNumbers, SizeSuffixes)
{
    char out[16];
    auto text = [&](char* end) { return std::string(out, end); };
    EXPECT_EQ(text(glpWriteSizeTypePrecision(out, 3, 0, 1)), ":4F32");
    EXPECT_EQ(text(glpWriteSizeTypePrecision(out, 3, 5, 0)), ":4");
    EXPECT_EQ(text(glpWriteSizeTypePrecision(out, 1, 2, 3)), ":2I12");
    EXPECT_EQ(text(glpWriteSizeTypePrecision(out, 0, 4, 2)), ":1U16");
    EXPECT_EQ(text(glpWriteOperandSize(out, 3, 0)), "");
    EXPECT_EQ(text(glpWriteOperandSize(out, 3, 3)), ":4:4");
    EXPECT_EQ(text(glpWriteOperandSize(out, 1, 0)), ":2");
    EXPECT_EQ(text(glpWriteSizeType(out, 3, 0, 0)), ":4F");
    EXPECT_EQ(text(glpWriteSizeType(out, 1, 2, 3)), ":2:3B");
    EXPECT_EQ(text(glpWriteSizeType(out, 2, 0, 7)), ":3");
}

// Parameters 0..7 with an array of 4..6; register 9 lies past the map.
struct ParameterMap
{
    int32_t base[8] = {0, 1, 2, 3, 4, 4, 4, 7};
    int32_t position[8] = {-1, -1, -1, -1, 0, 1, 2, -1};
    uint32_t length[8] = {0, 0, 0, 0, 3, 0, 0, 0};
    GLPRegisterArrayMap map{8, base, position, length};
};

struct OperandCase
{
    const char* name;
    std::vector<uint64_t> units; // opcode unit, destination, sources
    bool destination;            // else the source at unit 2
    bool shaderMode;
    bool extended;
    const char* text;
};

TEST(ProgramTextOperands, Table)
{
    const uint64_t op = 0;
    const OperandCase cases[] = {
        {"program source xxxx", {op, 0, PPSource(0, 0, 0, 0, 0, 0)}, false, false, false, "att0.x"},
        {"program source xyzw", {op, 0, PPSource(0, 0)}, false, false, false, "att0"},
        {"program source wzyx", {op, 0, PPSource(0, 0, 3, 2, 1, 0)}, false, false, false, "att0.wzyx"},
        {"program source xxyy", {op, 0, PPSource(3, 2, 0, 0, 1, 1)}, false, false, false, "res2.xxyy"},
        {"shader destination x_z:3",
         {op, PPDestinationShape(PPDestination(1, 5, 0x5), 2, 0, 0, 1, 2)},
         true,
         true,
         false,
         "tmp5.x_z:3"},
        {"shader destination selectors",
         {op, PPDestinationShape(PPDestination(3, 1, 0xB), 3, 0, 3, 2, 1, 0)},
         true,
         true,
         false,
         "res1.wz_x"},
        {"relative source adr0.y-2", {op, 0, PPRelativeSource(PPSource(2, 3), 0, 1, -2)}, false, false, false,
         "prm3[adr0.y-2]"},
        {"relative source adr1.w+127", {op, 0, PPRelativeSource(PPSource(0, 1), 1, 3, 127)}, false, false, false,
         "att1[adr1.w+127]"},
        {"relative source, zero offset", {op, 0, PPRelativeSource(PPSource(0, 1), 0, 0, 0)}, false, false, false,
         "att1[adr0.x]"},
        {"destination test NE on register 1", {op, PPDestination(3, 0) | PPCondition(6, 1)}, true, false, false,
         "res0 (NE1.xyzw)"},
        {"destination test TR prints no condition", {op, PPDestination(3, 0) | PPCondition(0, 1, 1, 1, 1, 1)}, true,
         false, false, "res0"},
        {"destination test GT.xxww", {op, PPDestination(1, 2, 0x3) | PPCondition(3, 0, 0, 0, 3, 3)}, true, false,
         false, "tmp2.xy (GT.xxww)"},
        {"program destination mask", {op, PPDestination(1, 3, 0xA)}, true, false, false, "tmp3.yw"},
        {"address destination prints no register", {op, PPDestination(4, 0, 0x1)}, true, false, false, ".x"},
        {"SWZ source 1,0,-1,-x", {op, 0, PPSource(1, 2), PPSwizzleSelectors(8, 9, 10, 4)}, false, false, true,
         "tmp2, 1,0,-1,-x"},
        {"SWZ selectors past 10 print nothing", {op, 0, PPSource(1, 2), PPSwizzleSelectors(3, 11, 15, 7)}, false,
         false, true, "tmp2, w,,,-w"},
        {"negated absolute", {op, 0, PPAbsoluteSource(PPSource(0, 1, 0, 1, 2, 3, true))}, false, false, false,
         "-|att1|"},
        {"address register source has no swizzle", {op, 0, PPSource(4, 1, 1, 1, 1, 1)}, false, false, false, "adr1"},
        {"register file 5 prints no register", {op, 0, PPSource(5, 1, 1, 1, 1, 1)}, false, false, false, ".y"},
        {"shader source size 2", {op, 0, PPSourceShape(PPSource(0, 0, 1, 0, 3, 2), 1)}, false, true, false,
         "att0.yx:2"},
        {"shader source matrix", {op, 0, PPSourceShape(PPSource(1, 4), 3, 2)}, false, true, false, "tmp4.xyzw:4:3"},
        {"parameter in an array", {op, 0, PPSource(2, 5)}, false, false, false, "prm4[1]"},
        {"relative parameter in an array", {op, 0, PPRelativeSource(PPSource(2, 6), 0, 2, 1)}, false, false, false,
         "prm4[adr0.z+3]"},
        {"relative parameter, negative sum", {op, 0, PPRelativeSource(PPSource(2, 5), 0, 0, -4)}, false, false,
         false, "prm4[adr0.x-3]"},
        {"parameter outside the arrays", {op, 0, PPSource(2, 7)}, false, false, false, "prm7"},
        {"parameter past the map", {op, 0, PPRelativeSource(PPSource(2, 9), 0, 0, 1)}, false, false, false,
         "prm9[adr0.x+1]"},
    };
    ParameterMap parameters;
    for (const OperandCase& c : cases)
    {
        char out[128];
        const auto* ins = reinterpret_cast<const _PPStreamToken*>(c.units.data());
        char* const end = c.destination
                              ? glpWriteDestinationOperand(ins, out, nullptr, c.shaderMode)
                              : glpWriteSourceOperand(ins, out, &parameters.map, nullptr, 2, c.shaderMode, c.extended);
        EXPECT_EQ(std::string(out, end), c.text) << c.name;
    }
}

// The shader-mode temporary map: temporaries 0..3, array 1..3; register 8 lies past it.
TEST(ProgramTextOperands, ShaderTemporariesThroughTheMap)
{
    int32_t base[4] = {0, 1, 1, 1};
    int32_t position[4] = {-1, 0, 1, 2};
    uint32_t length[4] = {0, 3, 0, 0};
    const GLPRegisterArrayMap temporaries{4, base, position, length};
    const GLPRegisterArrayMap noParameters{};

    struct Case
    {
        uint64_t word;
        bool destination;
        const char* text;
    };
    const Case cases[] = {
        {PPDestinationShape(PPDestination(1, 3), 3), true, "tmp1[2].xyzw"},
        {PPDestinationShape(PPRelativeDestination(PPDestination(1, 2), 1, 0, 5), 3), true, "tmp1[adr1.x+6].xyzw"},
        {PPDestinationShape(PPDestination(1, 8, 0x1), 3), true, "tmp8.x___"},
        {PPDestinationShape(PPRelativeDestination(PPDestination(1, 8), 0, 3, -1), 0), true, "tmp8[adr0.w-1].x:1"},
        {PPSourceShape(PPSource(1, 0), 3), false, "tmp0.xyzw"},
        {PPSourceShape(PPSource(1, 2), 3), false, "tmp1[1].xyzw"},
        {PPSourceShape(PPRelativeSource(PPSource(1, 3), 0, 1, -2), 3), false, "tmp1[adr0.y].xyzw"},
        {PPSourceShape(PPSource(1, 8), 3), false, "tmp8.xyzw"},
    };
    for (const Case& c : cases)
    {
        const std::vector<uint64_t> units = {0, c.destination ? c.word : 0, c.destination ? 0 : c.word};
        const auto* ins = reinterpret_cast<const _PPStreamToken*>(units.data());
        char out[128];
        char* const end = c.destination ? glpWriteDestinationOperand(ins, out, &temporaries, true)
                                        : glpWriteSourceOperand(ins, out, &noParameters, &temporaries, 2, true, false);
        EXPECT_EQ(std::string(out, end), c.text);
    }
}

TEST(ProgramTextOperands, Conditions)
{
    char out[32];
    EXPECT_EQ(std::string(out, glpWriteCondition(out, uint32_t(PPCondition(0)), true)), " (TR.xyzw)");
    EXPECT_EQ(std::string(out, glpWriteCondition(out, uint32_t(PPCondition(7, 1, 3, 3, 0, 1)), false)),
              " FL1.wwxy");
    EXPECT_EQ(std::string(out, glpWriteCondition(out, uint32_t(PPCondition(4)), false)), " LE.xyzw");
}

struct DecimalCase
{
    double value;
    size_t room;
    const char* text; // null: no room
};

TEST(ProgramTextNumbers, ShortestDecimal)
{
    const double single = double(3.14159f);
    const DecimalCase cases[] = {
        {1.0, 32, "1.0"},
        {0.5, 32, "0.5"},
        {0.0, 32, "0.0"},
        {1234.5, 32, "1234.5"},
        {12345.0, 32, "1.2345e4"},
        {0.0001, 32, "1e-4"},
        {-2.0, 32, "-2.0"},
        {single, 32, "3.1415901"},
        {50.0, 32, "50.0"},
        {0.001, 32, "0.001"},
        {1e10, 32, "1e10"},
        {std::numeric_limits<double>::infinity(), 32, "inf"},
        {-std::numeric_limits<double>::infinity(), 32, "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), 32, "nan"},
        // Room counts the terminator.
        {1.0, 1, nullptr},
        {1.0, 3, nullptr},
        {1.0, 4, "1.0"},
        {std::numeric_limits<double>::infinity(), 3, nullptr},
        {std::numeric_limits<double>::infinity(), 4, "inf"},
        {12345.0, 8, nullptr},
        {12345.0, 9, "1.2345e4"},
        // Far below the normal range the scaling takes two steps instead of overflowing.
        {1e-310, 32, "1e-310"},
        {4.9406564584124654e-324, 32, "4.9406565e-324"},
    };
    for (const DecimalCase& c : cases)
    {
        char out[64];
        memset(out, '#', sizeof out);
        char* const end = glr_dtostr(out, c.room, c.value, 1e-7);
        if (!c.text)
        {
            EXPECT_EQ(end, nullptr) << c.value << " room " << c.room;
            continue;
        }
        ASSERT_NE(end, nullptr) << c.value << " room " << c.room;
        EXPECT_EQ(*end, '\0');
        EXPECT_EQ(std::string(out), c.text) << c.value;
        EXPECT_EQ(size_t(end - out), strlen(c.text));
    }
}

TEST(ProgramTextNumbers, DecimalPrecisionDefaultsAndLimits)
{
    char out[64];
    // 0 or less means 1e-6: 1.0000004 rounds to 1.0 at 1e-6 but keeps its digits at 1e-7.
    ASSERT_NE(glr_dtostr(out, sizeof out, 1.0000004, 0.0), nullptr);
    EXPECT_STREQ(out, "1.0");
    ASSERT_NE(glr_dtostr(out, sizeof out, 1.0000004, 1e-7), nullptr);
    EXPECT_STREQ(out, "1.0000004");
    // A precision whose half reaches 10 could never be scaled to; it means 1e-6 as well.
    ASSERT_NE(glr_dtostr(out, sizeof out, 2.5, 40.0), nullptr);
    EXPECT_STREQ(out, "2.5");
}

TEST(ProgramTextNumbers, PowersOfTen)
{
    EXPECT_EQ(pow_10(0), 1.0);
    EXPECT_EQ(pow_10(1), 10.0);
    EXPECT_EQ(pow_10(32), 1e32);
    EXPECT_EQ(pow_10(-32), 1e-32);
    const volatile double e32 = 1e32, e8 = 1e8, em32 = 1e-32, em3 = 0.001;
    EXPECT_EQ(pow_10(40), e32 * e8);
    EXPECT_EQ(pow_10(-35), em32 * em3);
    EXPECT_EQ(pow_10(64), e32 * e32);
    EXPECT_EQ(pow_10(400), std::numeric_limits<double>::infinity());
    EXPECT_EQ(pow_10(-400), 0.0);
    EXPECT_EQ(pow_10(INT32_MAX), std::numeric_limits<double>::infinity());
    EXPECT_EQ(pow_10(INT32_MIN), 0.0);
}

struct ReadCase
{
    const char* text;
    double value;
    size_t consumed;
};

TEST(ProgramTextNumbers, ReadsNumbers)
{
    const double inf = std::numeric_limits<double>::infinity();
    const ReadCase cases[] = {
        {"1.5e2", 150.0, 5},
        {"-inf", -inf, 3},
        {"+i", inf, 2},
        {"x1", 0.0, 0},
        {".5", 0.5, 2},
        {"25", 25.0, 2},
        {"-0.25x", -0.25, 5},
        {"4E-1", 0.4, 4},
        {"7e+3", 7000.0, 4},
        {"e5", 0.0, 0},
        // The exponent is clamped before it becomes an integer.
        {"1e99999999999", inf, 13},
        {"1e-99999999999", 0.0, 14},
        {"-3e99999999999", -inf, 14},
        // A zero stays zero however large the exponent.
        {"0e99999999999", 0.0, 13},
    };
    for (const ReadCase& c : cases)
    {
        const char* end = nullptr;
        const double v = glr_strtod(c.text, &end);
        if (c.value == 0.0)
        {
            EXPECT_EQ(v, 0.0) << c.text;
        }
        else
        {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
        EXPECT_EQ(size_t(end - c.text), c.consumed) << c.text;
    }
    const char* end = nullptr;
    const char* const nan = "nan";
    EXPECT_TRUE(isnan(glr_strtod(nan, &end)));
    EXPECT_EQ(end, nan + 2);
    const char* const n = "nx";
    EXPECT_TRUE(isnan(glr_strtod(n, &end)));
    EXPECT_EQ(end, n + 1);
    // Zero digits past the range of a double add nothing (no 0 x infinity).
    const std::string leadingZeros = std::string(399, '0') + "2";
    EXPECT_EQ(glr_strtod(leadingZeros.c_str(), &end), 2.0);
    EXPECT_EQ(end, leadingZeros.c_str() + 400);
    const std::string longExponent = "1e" + std::string(399, '0') + "2";
    EXPECT_EQ(glr_strtod(longExponent.c_str(), &end), 100.0);
    EXPECT_EQ(glr_strtod("150", nullptr), 150.0);
}

} // namespace
