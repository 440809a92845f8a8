// Hand-written ALU kernels with known results, run on every generation: source modifiers, regions,
// compares with predicated selects, Align16 dot products with swizzles and write masks, conversions,
// immediates, logic and shifts, the accumulator, rounding and interpolation.
#include "tests/eu/EUTestSupport.h"

#include <cmath>
#include <cstring>

using namespace G4HDL;
using namespace eutest;

namespace
{

class EUAlu : public CEUGenerationTest
{
};

INSTANTIATE_TEST_SUITE_P(Generations, EUAlu, ::testing::ValuesIn(kAllCores), CoreName);

TEST_P(EUAlu, AddWithNegatedSource)
{
    // add(8) r2 r3 -r4
    b.Op(EU_OPCODE_ADD, 8, R(2), R(3), -R(4));
    EndThread(b, core);
    SetFloats(3, {1, 2, 3, 4, 5, 6, 7, 8});
    SetFloats(4, {0.5f, -1, 2, 8, 0, 6, -7, 100});
    ASSERT_TRUE(Ran(m, b));
    const float expected[8] = {0.5f, 3, 1, -4, 5, 0, 14, -92};
    for (unsigned c = 0; c < 8; ++c)
    {
        EXPECT_EQ(expected[c], m.GrfFloat(2, c)) << c;
    }
}

TEST_P(EUAlu, AbsoluteAndNegatedIntegers)
{
    // add(8) r2:d -|r3|:d r4:d
    b.Op(EU_OPCODE_ADD, 8, R(2, EU_REGISTER_TYPE_D), -R(3, EU_REGISTER_TYPE_D).Absolute(), R(4, EU_REGISTER_TYPE_D));
    EndThread(b, core);
    SetInts(3, {1, -2, 3, -4, 0, 7, -7, 100});
    SetInts(4, {10, 10, 10, 10, 10, 10, 10, 10});
    ASSERT_TRUE(Ran(m, b));
    const int32_t expected[8] = {9, 8, 7, 6, 10, 3, 3, -90};
    for (unsigned c = 0; c < 8; ++c)
    {
        EXPECT_EQ(expected[c], Int(2, c)) << c;
    }
}

TEST_P(EUAlu, CompareSetsFlagThenPredicatedSelect)
{
    // cmp.l(8) f0.0 null r3 r4; (+f0.0) sel(8) r5 r3 r4: the smaller of each pair.
    b.Op(EU_OPCODE_CMP, 8, Null(), R(3), R(4)).Cond(EU_CONDITIONAL_MODIFIER_L, 0);
    b.Op(EU_OPCODE_SEL, 8, R(5), R(3), R(4)).Pred(0);
    // The inverse predicate on the other flag register selects the larger.
    b.Op(EU_OPCODE_CMP, 8, Null(), R(3), R(4)).Cond(EU_CONDITIONAL_MODIFIER_L, 1);
    b.Op(EU_OPCODE_SEL, 8, R(6), R(3), R(4)).Pred(1, 1, true);
    EndThread(b, core);
    SetFloats(3, {1, 5, -3, 4, 0, 9, 2, 2});
    SetFloats(4, {2, 4, -2, 4, 1, 8, 3, 1});
    ASSERT_TRUE(Ran(m, b));
    EXPECT_EQ(0x55u, m.Flag(0)); // channels 0, 2, 4, 6 have r3 < r4
    EXPECT_EQ(0x55u, m.Flag(1));
    const float smaller[8] = {1, 4, -3, 4, 0, 8, 2, 1}, larger[8] = {2, 5, -2, 4, 1, 9, 3, 2};
    for (unsigned c = 0; c < 8; ++c)
    {
        EXPECT_EQ(smaller[c], m.GrfFloat(5, c)) << c;
        EXPECT_EQ(larger[c], m.GrfFloat(6, c)) << c;
    }
}

TEST_P(EUAlu, CompareWritesAllBitsToItsDestination)
{
    b.Op(EU_OPCODE_CMP, 8, R(5, EU_REGISTER_TYPE_D), R(3, EU_REGISTER_TYPE_D), ImmD(3))
        .Cond(EU_CONDITIONAL_MODIFIER_GE, 0);
    EndThread(b, core);
    SetInts(3, {1, 2, 3, 4, 5, -6, 3, 0});
    ASSERT_TRUE(Ran(m, b));
    const int32_t expected[8] = {0, 0, -1, -1, -1, 0, -1, 0};
    for (unsigned c = 0; c < 8; ++c)
    {
        EXPECT_EQ(expected[c], Int(5, c)) << c;
    }
    EXPECT_EQ(0x5Cu, m.Flag(0));
}

TEST_P(EUAlu, Align16DotProductWithSwizzlesAndWriteMask)
{
    // dp4(4) r6.xz r2.wzyx r3.xxxx, and dp3 / dph / dp2 into the other components of r7.
    b.Op16(EU_OPCODE_DP4, 4, R(6).Mask(0x5), R(2).Swz(3, 2, 1, 0), R(3).Swz(0, 0, 0, 0));
    b.Op16(EU_OPCODE_DP3, 4, R(7).Mask(0x1), R(2), R(3));
    b.Op16(EU_OPCODE_DPH, 4, R(7).Mask(0x2), R(2), R(3));
    b.Op16(EU_OPCODE_DP2, 4, R(7).Mask(0x4), R(2), R(3).Swz(1, 0, 2, 3));
    EndThread(b, core);
    SetFloats(2, {1, 2, 3, 4, 0, 0, 0, 0});
    SetFloats(3, {2, 3, 4, 5, 0, 0, 0, 0});
    SetFloats(6, {-1, -1, -1, -1, -1, -1, -1, -1});
    SetFloats(7, {-1, -1, -1, -1, -1, -1, -1, -1});
    ASSERT_TRUE(Ran(m, b));
    // (4, 3, 2, 1) . (2, 2, 2, 2) = 20.
    EXPECT_EQ(20.0f, m.GrfFloat(6, 0));
    EXPECT_EQ(-1.0f, m.GrfFloat(6, 1));
    EXPECT_EQ(20.0f, m.GrfFloat(6, 2));
    EXPECT_EQ(-1.0f, m.GrfFloat(6, 3));
    EXPECT_EQ(20.0f, m.GrfFloat(7, 0));  // 2 + 6 + 12
    EXPECT_EQ(25.0f, m.GrfFloat(7, 1));  // 20 + 5
    EXPECT_EQ(7.0f, m.GrfFloat(7, 2));   // 1 x 3 + 2 x 2
    EXPECT_EQ(-1.0f, m.GrfFloat(7, 3));
}

// Align16: the destination's write mask gates the flag bits as it gates the destination, a null
// destination included; bits outside the mask (and above the execution size) keep their value.
TEST_P(EUAlu, Align16CompareUpdatesTheFlagInItsWriteMaskOnly)
{
    // r3 < r4 in channels 0, 2, 4, 6 (the x and z of both vectors).
    const struct
    {
        uint16_t before;
        unsigned mask;
        uint16_t after;
    } cases[] = {
        {0xF0AA, 0x5, 0xF0FF}, // x, z set; y, w kept
        {0x0FFF, 0xA, 0x0F55}, // y, w cleared; x, z kept
        {0x0F00, 0xF, 0x0F55}, // the whole mask
        {0x00AA, 0x0, 0x00AA}, // no channel
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mask);
        CEUKernelBuilder k(core);
        CEUMachine run(core);
        k.Op16(EU_OPCODE_CMP, 8, Null().Mask(c.mask), R(3), R(4)).Cond(EU_CONDITIONAL_MODIFIER_L, 0);
        EndThread(k, core);
        const float r3[8] = {1, 5, -3, 4, 0, 9, 2, 2}, r4[8] = {2, 4, -2, 4, 1, 8, 3, 1};
        for (unsigned i = 0; i < 8; ++i)
        {
            run.SetGrfFloat(3, i, r3[i]);
            run.SetGrfFloat(4, i, r4[i]);
        }
        run.SetFlag(0, c.before);
        ASSERT_TRUE(Ran(run, k));
        EXPECT_EQ(c.after, run.Flag(0));
    }
}

TEST_P(EUAlu, Align16TwoVectorsWithReplicatedSource)
{
    // add(8) r4 r2 r3<0>.yyyy: both halves of r2 plus the y of r3's first vector.
    b.Op16(EU_OPCODE_ADD, 8, R(4), R(2), R(3).Stride(0).Swz(1, 1, 1, 1));
    EndThread(b, core);
    SetFloats(2, {1, 2, 3, 4, 5, 6, 7, 8});
    SetFloats(3, {0, 10, 0, 0, 0, 99, 0, 0});
    ASSERT_TRUE(Ran(m, b));
    for (unsigned c = 0; c < 8; ++c)
    {
        EXPECT_EQ(float(c + 11), m.GrfFloat(4, c)) << c;
    }
}

TEST_P(EUAlu, Align1RegionAcrossRegisters)
{
    // mov(8) r2:d r3.1<4;2,2>:d reads elements 1, 3, 5, 7, 9, 11, 13, 15 of r3-r4.
    b.Op(EU_OPCODE_MOV, 8, R(2, EU_REGISTER_TYPE_D), R(3, EU_REGISTER_TYPE_D, 1).Region(4, 2, 2));
    // mov(4) r5.1<2>:d r3.0<0;1,0>:d writes every other dword.
    b.Op(EU_OPCODE_MOV, 4, R(5, EU_REGISTER_TYPE_D, 1).HStride(2), R(3, EU_REGISTER_TYPE_D, 0).Region(0, 1, 0));
    EndThread(b, core);
    SetInts(3, {10, 11, 12, 13, 14, 15, 16, 17});
    SetInts(4, {20, 21, 22, 23, 24, 25, 26, 27});
    SetInts(5, {0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(Ran(m, b));
    const int32_t expected[8] = {11, 13, 15, 17, 21, 23, 25, 27};
    for (unsigned c = 0; c < 8; ++c)
    {
        EXPECT_EQ(expected[c], Int(2, c)) << c;
        EXPECT_EQ(c % 2 ? 10 : 0, Int(5, c)) << c;
    }
}

TEST_P(EUAlu, WordElementsAndSubRegisters)
{
    // mov(8) r2.2<1>:w r3.0<8;8,1>:ub (zero-extended bytes into words 2 to 9)
    b.Op(EU_OPCODE_MOV, 8, R(2, EU_REGISTER_TYPE_W, 2), R(3, EU_REGISTER_TYPE_UB));
    EndThread(b, core);
    m.SetGrfDword(3, 0, 0x04FF0201);
    m.SetGrfDword(3, 1, 0x80077F10);
    for (unsigned i = 0; i < 8; ++i)
    {
        m.SetGrfDword(2, i, 0xAAAAAAAA);
    }
    ASSERT_TRUE(Ran(m, b));
    EXPECT_EQ(0xAAAAAAAAu, m.GrfDword(2, 0));
    EXPECT_EQ(0x00020001u, m.GrfDword(2, 1));
    EXPECT_EQ(0x000400FFu, m.GrfDword(2, 2));
    EXPECT_EQ(0x007F0010u, m.GrfDword(2, 3));
    EXPECT_EQ(0x00800007u, m.GrfDword(2, 4));
    EXPECT_EQ(0xAAAAAAAAu, m.GrfDword(2, 5));
}

struct Conversion
{
    const char* name;
    unsigned srcType, dstType;
    uint32_t in;
    bool saturate;
    uint32_t out;
};

TEST_P(EUAlu, ConversionsToTheDestinationType)
{
    const Conversion cases[] = {
        {"F to D rounds toward zero", EU_REGISTER_TYPE_F, EU_REGISTER_TYPE_D, FloatBits(2.7f), false, 2},
        {"negative F to D rounds toward zero", EU_REGISTER_TYPE_F, EU_REGISTER_TYPE_D, FloatBits(-2.7f), false,
         uint32_t(-2)},
        {"large F to D clamps", EU_REGISTER_TYPE_F, EU_REGISTER_TYPE_D, FloatBits(1e10f), false, 0x7FFFFFFF},
        {"small F to D clamps", EU_REGISTER_TYPE_F, EU_REGISTER_TYPE_D, FloatBits(-1e10f), false, 0x80000000},
        {"NaN to D is 0", EU_REGISTER_TYPE_F, EU_REGISTER_TYPE_D, 0x7FC00000, false, 0},
        {"negative F to UD clamps at 0", EU_REGISTER_TYPE_F, EU_REGISTER_TYPE_UD, FloatBits(-1.5f), false, 0},
        {"F to W clamps", EU_REGISTER_TYPE_F, EU_REGISTER_TYPE_W, FloatBits(40000.0f), false, 0x7FFF},
        {"D to W keeps the low bits", EU_REGISTER_TYPE_D, EU_REGISTER_TYPE_W, 0x12345, false, 0x2345},
        {"D to W saturated clamps", EU_REGISTER_TYPE_D, EU_REGISTER_TYPE_W, 0x12345, true, 0x7FFF},
        {"negative D to UW saturated is 0", EU_REGISTER_TYPE_D, EU_REGISTER_TYPE_UW, uint32_t(-5), true, 0},
        {"D to F", EU_REGISTER_TYPE_D, EU_REGISTER_TYPE_F, uint32_t(-3), false, FloatBits(-3.0f)},
        {"UD to F", EU_REGISTER_TYPE_UD, EU_REGISTER_TYPE_F, 0x80000000u, false, FloatBits(2147483648.0f)},
        {"F saturated above 1", EU_REGISTER_TYPE_F, EU_REGISTER_TYPE_F, FloatBits(1.5f), true, FloatBits(1.0f)},
        {"F saturated below 0", EU_REGISTER_TYPE_F, EU_REGISTER_TYPE_F, FloatBits(-0.5f), true, 0},
        {"NaN saturated is 0", EU_REGISTER_TYPE_F, EU_REGISTER_TYPE_F, 0x7FC00000, true, 0},
    };
    for (const Conversion& c : cases)
    {
        SCOPED_TRACE(c.name);
        CEUKernelBuilder k(core);
        auto mov = k.Op(EU_OPCODE_MOV, 1, R(2, c.dstType), R(3, c.srcType).Region(0, 1, 0));
        if (c.saturate)
        {
            mov.Sat();
        }
        EndThread(k, core);
        CEUMachine vm(core);
        vm.SetGrfDword(3, 0, c.in);
        vm.SetGrfDword(2, 0, 0);
        ASSERT_TRUE(Ran(vm, k));
        const uint32_t mask = ElementBytes(c.dstType) == 2 ? 0xFFFF : 0xFFFFFFFF;
        EXPECT_EQ(c.out, vm.GrfDword(2, 0) & mask);
    }
}

TEST_P(EUAlu, PackedImmediates)
{
    // V: eight signed nibbles; VF: four restricted floats (1.0, 0, -1.5, 2.0).
    b.Op(EU_OPCODE_MOV, 8, R(2, EU_REGISTER_TYPE_D), Imm(EU_REGISTER_TYPE_V, 0xE37F8210));
    b.Op(EU_OPCODE_MOV, 4, R(3), Imm(EU_REGISTER_TYPE_VF, 0x40B80030));
    b.Op(EU_OPCODE_MOV, 8, R(4, EU_REGISTER_TYPE_W), Imm(EU_REGISTER_TYPE_W, 0xFFFE));
    EndThread(b, core);
    ASSERT_TRUE(Ran(m, b));
    const int32_t v[8] = {0, 1, 2, -8, -1, 7, 3, -2};
    for (unsigned c = 0; c < 8; ++c)
    {
        EXPECT_EQ(v[c], Int(2, c)) << c;
    }
    EXPECT_EQ(1.0f, m.GrfFloat(3, 0));
    EXPECT_EQ(0.0f, m.GrfFloat(3, 1));
    EXPECT_EQ(-1.5f, m.GrfFloat(3, 2));
    EXPECT_EQ(2.0f, m.GrfFloat(3, 3));
    EXPECT_EQ(0xFFFEFFFEu, m.GrfDword(4, 0));
}

struct Binary
{
    unsigned opcode, type;
    uint32_t a, b, out;
};

TEST_P(EUAlu, LogicShiftsAndIntegerArithmetic)
{
    const Binary cases[] = {
        {EU_OPCODE_AND, EU_REGISTER_TYPE_UD, 0xF0F0FF00, 0x3C3C0FF0, 0x30300F00},
        {EU_OPCODE_OR, EU_REGISTER_TYPE_UD, 0xF0000000, 0x0000000F, 0xF000000F},
        {EU_OPCODE_XOR, EU_REGISTER_TYPE_UD, 0xFFFF0000, 0x0FF00FF0, 0xF00F0FF0},
        {EU_OPCODE_SHR, EU_REGISTER_TYPE_UD, 0x80000010, 4, 0x08000001},
        {EU_OPCODE_SHR, EU_REGISTER_TYPE_D, 0x80000000, 31, 1},
        {EU_OPCODE_SHL, EU_REGISTER_TYPE_UD, 0x80000003, 1, 6},
        {EU_OPCODE_SHL, EU_REGISTER_TYPE_UD, 1, 33, 2}, // counts are taken modulo 32
        {EU_OPCODE_ASR, EU_REGISTER_TYPE_D, 0x80000000, 4, 0xF8000000},
        {EU_OPCODE_AVG, EU_REGISTER_TYPE_D, 3, 4, 4},
        {EU_OPCODE_AVG, EU_REGISTER_TYPE_D, uint32_t(-3), uint32_t(-4), uint32_t(-3)},
        {EU_OPCODE_MUL, EU_REGISTER_TYPE_D, uint32_t(-7), 6, uint32_t(-42)},
        {EU_OPCODE_MUL, EU_REGISTER_TYPE_UD, 0x10001, 0x10001, 0x00020001}, // low 32 bits
        {EU_OPCODE_ADD, EU_REGISTER_TYPE_UD, 0xFFFFFFFF, 2, 1},
    };
    for (const Binary& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " a " << c.a << " b " << c.b);
        CEUKernelBuilder k(core);
        k.Op(c.opcode, 1, R(2, c.type), R(3, c.type).Region(0, 1, 0), R(4, c.type).Region(0, 1, 0));
        EndThread(k, core);
        CEUMachine vm(core);
        vm.SetGrfDword(3, 0, c.a);
        vm.SetGrfDword(4, 0, c.b);
        ASSERT_TRUE(Ran(vm, k));
        EXPECT_EQ(c.out, vm.GrfDword(2, 0));
    }
    // not: bitwise complement.
    b.Op(EU_OPCODE_NOT, 1, R(2, EU_REGISTER_TYPE_UD), R(3, EU_REGISTER_TYPE_UD).Region(0, 1, 0));
    b.Op(EU_OPCODE_LZD, 1, R(5, EU_REGISTER_TYPE_UD), R(3, EU_REGISTER_TYPE_UD).Region(0, 1, 0));
    b.Op(EU_OPCODE_LZD, 1, R(6, EU_REGISTER_TYPE_UD), R(4, EU_REGISTER_TYPE_UD).Region(0, 1, 0));
    EndThread(b, core);
    m.SetGrfDword(3, 0, 0x00F0000F);
    m.SetGrfDword(4, 0, 0);
    ASSERT_TRUE(Ran(m, b));
    EXPECT_EQ(0xFF0FFFF0u, m.GrfDword(2, 0));
    EXPECT_EQ(8u, m.GrfDword(5, 0));
    EXPECT_EQ(32u, m.GrfDword(6, 0));
}

TEST_P(EUAlu, RoundingAndFraction)
{
    const unsigned ops[] = {EU_OPCODE_FRC, EU_OPCODE_RNDU, EU_OPCODE_RNDD, EU_OPCODE_RNDE, EU_OPCODE_RNDZ};
    for (unsigned i = 0; i < 5; ++i)
    {
        b.Op(ops[i], 8, R(10 + i), R(2));
    }
    EndThread(b, core);
    SetFloats(2, {1.25f, -1.25f, 2.5f, 3.5f, -2.5f, -0.75f, 7.0f, 0.5f});
    ASSERT_TRUE(Ran(m, b));
    const float frc[8] = {0.25f, 0.75f, 0.5f, 0.5f, 0.5f, 0.25f, 0, 0.5f};
    const float rndu[8] = {2, -1, 3, 4, -2, -0.0f, 7, 1};
    const float rndd[8] = {1, -2, 2, 3, -3, -1, 7, 0};
    const float rnde[8] = {1, -1, 2, 4, -2, -1, 7, 0};
    const float rndz[8] = {1, -1, 2, 3, -2, -0.0f, 7, 0};
    for (unsigned c = 0; c < 8; ++c)
    {
        EXPECT_EQ(frc[c], m.GrfFloat(10, c)) << c;
        EXPECT_EQ(rndu[c], m.GrfFloat(11, c)) << c;
        EXPECT_EQ(rndd[c], m.GrfFloat(12, c)) << c;
        EXPECT_EQ(rnde[c], m.GrfFloat(13, c)) << c;
        EXPECT_EQ(rndz[c], m.GrfFloat(14, c)) << c;
    }
}

TEST_P(EUAlu, RoundingWithConditionalModifierSevenGivesTheValueRoundedDownAndTheIncrementFlag)
{
    // The flag is set where the mode's rounding lies above the value rounded down, and cleared
    // elsewhere: rndd clears it in every channel.
    const float in[8] = {1.25f, -1.25f, 2.5f, 3.5f, -2.5f, -0.75f, 7.0f, 0.5f};
    const float down[8] = {1, -2, 2, 3, -3, -1, 7, 0};
    const struct
    {
        unsigned opcode;
        uint32_t flags;
    } cases[] = {{EU_OPCODE_RNDU, 0xBF}, {EU_OPCODE_RNDE, 0x1A}, {EU_OPCODE_RNDZ, 0x32}, {EU_OPCODE_RNDD, 0x00}};
    for (const auto& t : cases)
    {
        SCOPED_TRACE(testing::Message() << "opcode " << t.opcode);
        CEUKernelBuilder k(core);
        k.Op(t.opcode, 8, R(10), R(2)).Cond(EU_CONDITIONAL_MODIFIER_R, 1);
        EndThread(k, core);
        CEUMachine vm(core);
        vm.SetFlag(1, 0xFF);
        for (unsigned c = 0; c < 8; ++c)
        {
            uint32_t bits = 0;
            std::memcpy(&bits, &in[c], sizeof bits);
            vm.SetGrfDword(2, c, bits);
        }
        ASSERT_TRUE(Ran(vm, k));
        for (unsigned c = 0; c < 8; ++c)
        {
            EXPECT_EQ(down[c], vm.GrfFloat(10, c)) << c;
        }
        EXPECT_EQ(t.flags, vm.Flag(1));
    }
}

TEST_P(EUAlu, AccumulatorMultiplyAdd)
{
    // mul(8) acc0 r3 r4; mac(8) r5 r6 r7: r5 = r3 x r4 + r6 x r7. Then mach: the high half of a product.
    b.Op(EU_OPCODE_MUL, 8, Acc(), R(3), R(4));
    auto mac = b.Op(EU_OPCODE_MAC, 8, R(5), R(6), R(7));
    if (core == 8)
    {
        mac.AccWr(); // generation 6 writes the accumulator only when asked
    }
    b.Op(EU_OPCODE_MOV, 8, R(8), Acc());
    b.Op(EU_OPCODE_MACH, 1, R(9, EU_REGISTER_TYPE_UD), R(10, EU_REGISTER_TYPE_UD).Region(0, 1, 0),
         R(11, EU_REGISTER_TYPE_UD).Region(0, 1, 0));
    b.Op(EU_OPCODE_MACH, 1, R(12, EU_REGISTER_TYPE_D), R(10, EU_REGISTER_TYPE_D, 1).Region(0, 1, 0),
         R(11, EU_REGISTER_TYPE_D).Region(0, 1, 0));
    EndThread(b, core);
    SetFloats(3, {1, 2, 3, 4, 5, 6, 7, 8});
    SetFloats(4, {2, 2, 2, 2, 2, 2, 2, 2});
    SetFloats(6, {1, 1, 1, 1, 1, 1, 1, 1});
    SetFloats(7, {0, 1, 2, 3, 4, 5, 6, 7});
    m.SetGrfDword(10, 0, 0x30000);
    m.SetGrfDword(10, 1, uint32_t(-0x30000));
    m.SetGrfDword(11, 0, 0x50000);
    ASSERT_TRUE(Ran(m, b));
    for (unsigned c = 0; c < 8; ++c)
    {
        EXPECT_EQ(float(2 * (c + 1) + c), m.GrfFloat(5, c)) << c;
        EXPECT_EQ(float(2 * (c + 1) + c), m.GrfFloat(8, c)) << c; // mac leaves its sum in the accumulator
    }
    EXPECT_EQ(0xFu, m.GrfDword(9, 0));           // 0x30000 x 0x50000 = 0xF_0000_0000
    EXPECT_EQ(uint32_t(-15), m.GrfDword(12, 0)); // -0xF_0000_0000 >> 32
}

TEST_P(EUAlu, AccumulatorHalvesOfASixteenChannelResult)
{
    // mul(16) acc0 r4 r6 fills acc0 (channels 0-7) and acc1 (8-15): a 16-wide read of acc0 gives all
    // sixteen, and the split halves read them back by naming acc0, then acc1 under the second-half
    // control.
    const unsigned compressed = core == 8 ? 0 : 2;
    b.Op(EU_OPCODE_MUL, 16, Acc(), R(4), R(6)).Compr(compressed);
    b.Op(EU_OPCODE_MOV, 16, R(12), Acc()).Compr(compressed);
    b.Op(EU_OPCODE_ADD, 8, R(10), Acc(), ImmF(0.5f));
    b.Op(EU_OPCODE_ADD, 8, R(11), Acc(EU_REGISTER_TYPE_F, 1), ImmF(0.5f)).Compr(1);
    EndThread(b, core);
    for (unsigned i = 0; i < 8; ++i)
    {
        m.SetGrfFloat(4, i, float(i));
        m.SetGrfFloat(5, i, float(8 + i));
        m.SetGrfFloat(6, i, 2.0f);
        m.SetGrfFloat(7, i, 3.0f);
    }
    ASSERT_TRUE(Ran(m, b));
    for (unsigned c = 0; c < 8; ++c)
    {
        EXPECT_EQ(2.0f * float(c), m.GrfFloat(12, c)) << c;
        EXPECT_EQ(3.0f * float(8 + c), m.GrfFloat(13, c)) << c;
        EXPECT_EQ(2.0f * float(c) + 0.5f, m.GrfFloat(10, c)) << c;
        EXPECT_EQ(3.0f * float(8 + c) + 0.5f, m.GrfFloat(11, c)) << c;
    }
}

TEST_P(EUAlu, LineAndPlaneInterpolation)
{
    // line(8) r5 r2.0<0;1,0> r3: r2.0 x r3 + r2.3; pln(8) r6 r2.0<0;1,0> r3: r2.0 x u + r2.1 x v + r2.3.
    b.Op(EU_OPCODE_LINE, 8, R(5), R(2).Region(0, 1, 0), R(3));
    b.Op(EU_OPCODE_PLANE, 8, R(6), R(2).Region(0, 1, 0), R(3));
    EndThread(b, core);
    SetFloats(2, {2, 10, 0, 0.5f, 0, 0, 0, 0});
    SetFloats(3, {0, 1, 2, 3, 4, 5, 6, 7});
    SetFloats(4, {1, 1, 1, 1, 2, 2, 2, 2});
    ASSERT_TRUE(Ran(m, b));
    for (unsigned c = 0; c < 8; ++c)
    {
        EXPECT_EQ(2.0f * float(c) + 0.5f, m.GrfFloat(5, c)) << c;
        EXPECT_EQ(2.0f * float(c) + 10.0f * (c < 4 ? 1 : 2) + 0.5f, m.GrfFloat(6, c)) << c;
    }
}

TEST_P(EUAlu, SixteenChannelPlaneReadsTheUAndVPairOfEachHalf)
{
    // pln(16) r8 r2.0<0;1,0> r4: channels 0-7 take u from r4 and v from r5, channels 8-15 u from r6
    // and v from r7.
    const unsigned compressed = core == 8 ? 0 : 2;
    b.Op(EU_OPCODE_PLANE, 16, R(8), R(2).Region(0, 1, 0), R(4)).Compr(compressed);
    EndThread(b, core);
    SetFloats(2, {2, 10, 0, 0.5f, 0, 0, 0, 0});
    SetFloats(4, {0, 1, 2, 3, 4, 5, 6, 7});
    SetFloats(5, {1, 1, 1, 1, 2, 2, 2, 2});
    SetFloats(6, {8, 9, 10, 11, 12, 13, 14, 15});
    SetFloats(7, {3, 3, 3, 3, 4, 4, 4, 4});
    ASSERT_TRUE(Ran(m, b));
    for (unsigned c = 0; c < 16; ++c)
    {
        const float v = c < 8 ? (c < 4 ? 1.0f : 2.0f) : (c < 12 ? 3.0f : 4.0f);
        EXPECT_EQ(2.0f * float(c) + 10.0f * v + 0.5f, m.GrfFloat(8 + c / 8, c % 8)) << c;
    }
}

TEST_P(EUAlu, ConditionalModifierOnTheWrittenValueAndSaturate)
{
    // add.sat.z(8) r5 r3 -r4 f0.1: the flag tests the saturated result.
    b.Op(EU_OPCODE_ADD, 8, R(5), R(3), -R(4)).Sat().Cond(EU_CONDITIONAL_MODIFIER_Z, 1);
    EndThread(b, core);
    SetFloats(3, {1, 2, 0.5f, 0, 5, 0.25f, -3, 1});
    SetFloats(4, {1, 0, 1, 0, 1, 0, 0, 0.5f});
    ASSERT_TRUE(Ran(m, b));
    const float expected[8] = {0, 1, 0, 0, 1, 0.25f, 0, 0.5f};
    for (unsigned c = 0; c < 8; ++c)
    {
        EXPECT_EQ(expected[c], m.GrfFloat(5, c)) << c;
    }
    EXPECT_EQ(0x4Du, m.Flag(1));
}

TEST_P(EUAlu, IntegerAddOverflowFlagsResultsOutsideTheDestinationType)
{
    // add.o(8) r5:ud r3:ud r4:ud f0.0 sets the flag where the sum passes 0xFFFFFFFF; add.o(8) r6:d
    // r3:d r4:d f0.1 where it leaves the signed range.
    b.Op(EU_OPCODE_ADD, 8, R(5, EU_REGISTER_TYPE_UD), R(3, EU_REGISTER_TYPE_UD), R(4, EU_REGISTER_TYPE_UD))
        .Cond(EU_CONDITIONAL_MODIFIER_O, 0);
    b.Op(EU_OPCODE_ADD, 8, R(6, EU_REGISTER_TYPE_D), R(3, EU_REGISTER_TYPE_D), R(4, EU_REGISTER_TYPE_D))
        .Cond(EU_CONDITIONAL_MODIFIER_O, 1);
    EndThread(b, core);
    const uint32_t a[8] = {0xFFFFFFFF, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x80000000, 1, 0, 0xFFFFFFFE};
    const uint32_t c[8] = {0, 1, 1, 0xFFFFFFFF, 0x80000000, 2, 0, 1};
    for (unsigned k = 0; k < 8; ++k)
    {
        m.SetGrfDword(3, k, a[k]);
        m.SetGrfDword(4, k, c[k]);
    }
    ASSERT_TRUE(Ran(m, b));
    // Unsigned carries out of channels 1, 3 and 4; signed overflows are 0x7FFFFFFF + 1 (channel 2),
    // -2^31 + -1 (channel 3) and -2^31 + -2^31 (channel 4).
    EXPECT_EQ(0x1Au, m.Flag(0));
    EXPECT_EQ(0x1Cu, m.Flag(1));
    EXPECT_EQ(0u, m.GrfDword(5, 1));
    EXPECT_EQ(0x80000000u, m.GrfDword(6, 2));
}

TEST_P(EUAlu, PredicationGroupsAndDispatchMask)
{
    // Only dispatched channels write; any4h enables a group of four when one flag of it is set.
    b.Op(EU_OPCODE_MOV, 8, R(5), ImmF(1.0f));
    b.Op(EU_OPCODE_MOV, 8, R(6), ImmF(2.0f)).Pred(0, EU_PREDICATE_CONTROL_ALIGN1_ANY4H);
    b.Op(EU_OPCODE_MOV, 8, R(7), ImmF(3.0f)).Pred(0, EU_PREDICATE_CONTROL_ALIGN1_ALL4H);
    b.Op(EU_OPCODE_MOV, 8, R(8), ImmF(4.0f)).NoMask();
    EndThread(b, core);
    for (unsigned r = 5; r <= 8; ++r)
    {
        SetFloats(r, {0, 0, 0, 0, 0, 0, 0, 0});
    }
    m.SetDispatchMask(0x7F); // channel 7 not dispatched
    m.SetFlag(0, 0x0F | 0x20);
    ASSERT_TRUE(Ran(m, b));
    for (unsigned c = 0; c < 8; ++c)
    {
        EXPECT_EQ(c < 7 ? 1.0f : 0.0f, m.GrfFloat(5, c)) << c;
        EXPECT_EQ(c < 7 ? 2.0f : 0.0f, m.GrfFloat(6, c)) << c;
        EXPECT_EQ(c < 4 ? 3.0f : 0.0f, m.GrfFloat(7, c)) << c;
        EXPECT_EQ(4.0f, m.GrfFloat(8, c)) << c;
    }
}

TEST_P(EUAlu, IndirectSourceThroughTheAddressRegister)
{
    // mov(1) a0.0 96 (r3.0 in bytes); mov(1) r2 r[a0.0 + 8]: reads r3.2.
    b.Op(EU_OPCODE_MOV, 1, Address(0), Imm(EU_REGISTER_TYPE_UW, 96));
    b.Op(EU_OPCODE_MOV, 1, R(2, EU_REGISTER_TYPE_D), R(3, EU_REGISTER_TYPE_D).Region(0, 1, 0));
    auto& w = b.Program().back();
    G4HDL::SEUInstruction indirect = w;
    indirect.Set(EUField::SrcField(0, EUField::Src::AddrMode), 1);
    indirect.Set(EUField::SrcField(0, EUField::Src::IndirectAddrSubReg), 0);
    indirect.Set(EUField::SrcField(0, EUField::Src::IndirectImm), 8);
    std::vector<G4HDL::SEUInstruction> program = b.Program();
    program.back() = indirect;
    // mov(1) r[a0.0 + 4]:d 5 writes r3.1.
    b.Op(EU_OPCODE_MOV, 1, R(6, EU_REGISTER_TYPE_D), ImmD(5));
    G4HDL::SEUInstruction store = b.Program().back();
    store.Set(EUField::DstAddrMode, 1);
    store.Set(EUField::DstIndirectAddrSubReg, 0);
    store.Set(EUField::DstIndirectImm, 4);
    program.push_back(store);
    CEUKernelBuilder end(core);
    EndThread(end, core);
    program.push_back(end.Program().back());
    SetInts(3, {30, 31, 32, 33, 34, 35, 36, 37});
    ASSERT_TRUE(m.Load(program)) << m.LoadError();
    ASSERT_EQ(EEURunStatus::Ended, m.Run().Status);
    EXPECT_EQ(32, Int(2, 0));
    EXPECT_EQ(5, Int(3, 1));
    EXPECT_EQ(30, Int(3, 0));
}

TEST_P(EUAlu, SixteenChannelsAndTheSecondHalf)
{
    // add(16) r2 r4 r6 spans register pairs; a second-half (Q2) move uses flag bits 8 to 15.
    b.Op(EU_OPCODE_ADD, 16, R(2), R(4), R(6)).Compr(core == 8 ? 0 : 2);
    b.Op(EU_OPCODE_MOV, 8, R(8), ImmF(7.0f)).Compr(1).Pred(0);
    EndThread(b, core);
    for (unsigned i = 0; i < 8; ++i)
    {
        m.SetGrfFloat(4, i, float(i));
        m.SetGrfFloat(5, i, float(8 + i));
        m.SetGrfFloat(6, i, 100.0f);
        m.SetGrfFloat(7, i, 200.0f);
        m.SetGrfFloat(8, i, 0.0f);
    }
    m.SetFlag(0, 0x0F00); // channels 8 to 11
    ASSERT_TRUE(Ran(m, b));
    for (unsigned c = 0; c < 8; ++c)
    {
        EXPECT_EQ(float(c) + 100.0f, m.GrfFloat(2, c)) << c;
        EXPECT_EQ(float(8 + c) + 200.0f, m.GrfFloat(3, c)) << c;
        EXPECT_EQ(c < 4 ? 7.0f : 0.0f, m.GrfFloat(8, c)) << c;
    }
}

} // namespace
