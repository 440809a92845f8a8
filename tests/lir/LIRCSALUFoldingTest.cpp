// Channel-serial ALU constant folding over the register-immediate map (the values worked out by
// hand from the fold rules), the replacements it builds, SIMD8 reduction and the value-numbering key.
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/Gen4RegImmedMap.h"
#include "GHAL3D/lir/Gen4SSAMappingTable.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "tests/lir/support/CSALUTestInstruction.h"
#include "tests/lir/support/LIRConversionRun.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <optional>
#include <vector>

using namespace GHAL3D;
using lirtest::CCSALUBuilder;

namespace
{

// Copies the representation with memcpy so that tests compare bit patterns rather than float
// values: as floats 0.0 equals -0.0 and a NaN differs from itself, and both would hide or fake a
// result here.
uint32_t Bits(float v)
{
    uint32_t bits = 0;
    memcpy(&bits, &v, 4);
    return bits;
}

// kNaN is a quiet NaN with an otherwise empty mantissa, so it can be told from the 0x7FFFFFFF that
// some folds produce when they create or rewrite a NaN.
constexpr uint32_t kNaN = 0x7FC00000u, kPlusInf = 0x7F800000u, kMinusZero = 0x80000000u;

// An all-ones exponent alone also matches the infinities, so the mantissa has to be nonzero too:
// 0x7F800000 and 0xFF800000 give false, 0x7FC00000 gives true. The sign bit is ignored.
bool IsNaN(uint32_t bits)
{
    return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0;
}

// One fold: a map of the constants the source registers hold, the instruction and its replacement.
class CFold
{
public:
    CFold() { EXPECT_EQ(1u, CGen4RegImmedMap::Create(m_pMap)); }
    // The fixture owns both the map and the replacement of the latest run. Runs that fold nothing
    // leave m_pReplacement null, so this relies on Delete accepting a null pointer.
    ~CFold()
    {
        CGen4LIRInstruction::Delete(m_pReplacement);
        CGen4RegImmedMap::Delete(m_pMap);
    }
    // A copy would hold the same two pointers and delete them a second time.
    CFold(const CFold&) = delete;
    CFold& operator=(const CFold&) = delete;

    // Records a single register. A SIMD16 source spans two registers, so a test has to call this
    // for both halves before the source counts as constant.
    void Const(uint32_t reg, uint32_t bits) { EXPECT_EQ(1u, m_pMap->SetRegisterImmedMapping(reg, bits)); }
    // Frees the replacement of the previous run first, so pointers obtained from Replacement() or
    // Alu() must not be used after another Run. The map is kept: constants and recorded results
    // carry over into the next run on the same fixture.
    RETVAL Run(CGen4CSALUInstruction& i, CGen4SSAMappingTable* ssa = nullptr)
    {
        CGen4LIRInstruction::Delete(m_pReplacement);
        return i.ConstantFolding(m_pReplacement, ssa, m_pMap);
    }
    CGen4LIRInstruction* Replacement() const { return m_pReplacement; }
    // Null in two different situations: nothing was replaced, or the replacement is of another
    // class, such as the register copy an add of zero turns into. Tests that expect no replacement
    // therefore check Replacement() instead.
    CGen4CSALUInstruction* Alu() const { return dynamic_cast<CGen4CSALUInstruction*>(m_pReplacement); }
    std::optional<uint32_t> Recorded(uint32_t reg) const
    {
        bool found = false;
        unsigned int bits = 0;
        m_pMap->GetRegisterImmedMapping(reg, found, bits);
        return found ? std::optional<uint32_t>(bits) : std::nullopt;
    }
    // The value a move-of-immediate replacement writes into register `reg`, recorded in the map.
    std::optional<uint32_t> Folded(uint32_t reg) const
    {
        const CGen4CSALUInstruction* mov = Alu();
        // Destination registers are found in two steps: RegDest(0) gives the index of the first
        // register destination, and m_pDestFirstSlot turns that index into a position in
        // m_pDestSlots. A move into another register counts as not folded.
        if (mov == nullptr || mov->GetOpcode() != GEN4_CSIL_MOV_I ||
            mov->m_pDestSlots[mov->m_pDestFirstSlot[mov->RegDest(0)]] != reg)
        {
            return std::nullopt;
        }
        // The complement can't equal the immediate, so a value missing from the map fails the
        // check just as a wrong one does. This makes each successful lookup also prove that later
        // instructions can see the constant.
        EXPECT_EQ(mov->m_pImmediates[0], Recorded(reg).value_or(~mov->m_pImmediates[0]));
        return mov->m_pImmediates[0];
    }

private:
    CGen4RegImmedMap* m_pMap = nullptr;
    CGen4LIRInstruction* m_pReplacement = nullptr;
};

TEST(LIRCSALUFolding, MoveOfAnImmediateRecordsItsSaturatedValue)
{
    struct Case
    {
        uint32_t value, recorded;
        bool saturate;
    };
    // Saturation clamps to the range 0 to 1: 1.5 becomes 1.0 and -2.0 becomes +0. Minus zero and
    // NaN keep their exact bits, 0.25 is already in range, and without the modifier -2.0 is
    // recorded as it stands.
    const Case cases[] = {
        {Bits(1.5f), Bits(1.0f), true}, {Bits(-2.0f), 0u, true},        {kMinusZero, kMinusZero, true},
        {kNaN, kNaN, true},             {Bits(0.25f), Bits(0.25f), true}, {Bits(-2.0f), Bits(-2.0f), false},
    };
    for (const Case& c : cases)
    {
        CCSALUBuilder b(7, GEN4_CSIL_MOV_I, 16);
        b.Dst(0, 20);
        // The value alone does not make the operand an immediate; its bit in m_ImmediateSources
        // has to be set as well. SetGrowing reports success, which the test needs before going on.
        ASSERT_TRUE(b.I().m_ImmediateSources.SetGrowing(0));
        b.I().m_pImmediates[0] = c.value;
        b.I().SetDestinationSaturate(0, c.saturate);
        CFold f;
        ASSERT_EQ(1u, f.Run(b.I()));
        // The instruction is already a move of an immediate, so there is nothing to replace it
        // with; the effect of the fold is the entry in the map.
        EXPECT_EQ(nullptr, f.Replacement());
        EXPECT_EQ(c.recorded, f.Recorded(20).value_or(0xDEADBEEFu)) << std::hex << c.value;
        // Sixteen channels of 32 bits fill registers 20 and 21, so both must be known. The
        // fallback 0xDEADBEEF matches no expected value, which makes a missing entry fail.
        EXPECT_EQ(c.recorded, f.Recorded(21).value_or(0xDEADBEEFu)) << std::hex << c.value;
    }
    // Predicated: nothing recorded.
    CCSALUBuilder b(7, GEN4_CSIL_MOV_I, 8, true);
    // Under a predicate the disabled channels keep their old contents, so register 20 can't be
    // said to hold the immediate in all channels.
    b.Dst(0, 20);
    ASSERT_TRUE(b.I().m_ImmediateSources.SetGrowing(0));
    CFold f;
    ASSERT_EQ(1u, f.Run(b.I()));
    EXPECT_FALSE(f.Recorded(20).has_value());
}

// Constant sources at registers 10, 11, 12 (as many as the case gives), destination 20 (and 21).
struct SFoldCase
{
    uint32_t core;
    GEN4_CSIL_OPCODE opcode;
    // Element s is placed in register 10 + s, in source order. The list must not be empty, because
    // the trace message reads its first element.
    std::vector<uint32_t> constants;
    // An empty value only demands that no replacement is built; the instruction itself may still
    // have had a source turned into an immediate.
    std::optional<uint32_t> folded; // the moved value, or nothing folded
    // The folded field must still hold some value when this is set, since the empty case is tested
    // first. The 0 in the NaN row of FLOG serves only that purpose.
    bool nan = false;               // the moved value is a NaN, any pattern
};

TEST(LIRCSALUFolding, ValuesAsOneTable)
{
    // Minus 2.5 separates the rounding directions: down gives -3.0, while up and toward zero give
    // -2.0. The extra row with +2.5 then tells toward zero (2.0) from up (3.0).
    const float minus2_5 = -2.5f;
    // Float to integer keeps the low 32 bits instead of clamping: 3.0e9 gives 0xB2D05E00. Shift
    // counts are taken modulo 32, so a count of 33 shifts 1 to 2. Signed division truncates: -7 /
    // 2 is -3 with remainder -1. Signed division by zero gives 0x7FFFFFFF, or 0x80000000 for a
    // negative dividend, and 0x80000000 / -1 wraps to itself. FFRC subtracts the floor: -1.25 -
    // (-2) = 0.75. Invalid operations such as +inf + -inf yield 0x7FFFFFFF.
    const SFoldCase cases[] = {
        {7, GEN4_CSIL_FLOG, {0u}, std::nullopt},
        {7, GEN4_CSIL_FLOG, {kMinusZero}, std::nullopt},
        {7, GEN4_CSIL_FLOG, {Bits(-1.0f)}, std::nullopt},
        {7, GEN4_CSIL_FLOG, {kNaN}, 0u, true},
        {7, GEN4_CSIL_FLOG, {Bits(8.0f)}, Bits(3.0f)},
        {7, GEN4_CSIL_FSQRT, {0u}, std::nullopt},
        {7, GEN4_CSIL_FSQRT, {Bits(2.25f)}, Bits(1.5f)},
        {7, GEN4_CSIL_FRSQ, {0u}, std::nullopt},
        {7, GEN4_CSIL_FRSQ, {kPlusInf}, 0u},
        {7, GEN4_CSIL_FRSQ, {Bits(4.0f)}, Bits(0.5f)},
        {7, GEN4_CSIL_FINV, {0u}, 0x7F800000u},
        {7, GEN4_CSIL_FINV, {kMinusZero}, 0xFF800000u},
        {7, GEN4_CSIL_FINV, {kPlusInf}, 0u},
        {7, GEN4_CSIL_FINV, {kNaN}, 0x7FFFFFFFu},
        {7, GEN4_CSIL_FINV, {Bits(-4.0f)}, Bits(-0.25f)},
        {7, GEN4_CSIL_F2D, {Bits(3.0e9f)}, 0xB2D05E00u},
        {7, GEN4_CSIL_F2D, {kNaN}, 0u},
        {7, GEN4_CSIL_F2D, {Bits(-7.9f)}, uint32_t(-7)},
        {7, GEN4_CSIL_F2D, {kPlusInf}, 0u},
        {7, GEN4_CSIL_F2UD, {kNaN}, 0u},
        {7, GEN4_CSIL_F2UD, {Bits(-1.0f)}, 0xFFFFFFFFu},
        {7, GEN4_CSIL_D2F, {uint32_t(-3)}, Bits(-3.0f)},
        {7, GEN4_CSIL_UD2F, {0x80000000u}, Bits(2147483648.0f)},
        {7, GEN4_CSIL_NOT_UD, {0x0F0F0F0Fu}, 0xF0F0F0F0u},
        {7, GEN4_CSIL_FFRC, {Bits(-1.25f)}, Bits(0.75f)},
        {7, GEN4_CSIL_FRNDD, {Bits(minus2_5)}, Bits(-3.0f)},
        {7, GEN4_CSIL_FRNDU, {Bits(minus2_5)}, std::nullopt},
        {7, GEN4_CSIL_FRNDZ, {Bits(minus2_5)}, std::nullopt},
        {8, GEN4_CSIL_FRNDU, {Bits(minus2_5)}, Bits(-2.0f)},
        {8, GEN4_CSIL_FRNDZ, {Bits(minus2_5)}, Bits(-2.0f)},
        {8, GEN4_CSIL_FRNDZ, {Bits(2.5f)}, Bits(2.0f)},
        {8, GEN4_CSIL_FRNDE, {Bits(minus2_5)}, std::nullopt},
        {7, GEN4_CSIL_GRADIENT_X, {Bits(1.0f)}, std::nullopt},
        // Divisions: source 0 the divisor.
        {7, GEN4_CSIL_QUOT_D, {0u, 5u}, 0x7FFFFFFFu},
        {7, GEN4_CSIL_QUOT_D, {0u, 0u}, 0x7FFFFFFFu},
        {7, GEN4_CSIL_QUOT_D, {0u, uint32_t(-5)}, 0x80000000u},
        {7, GEN4_CSIL_QUOT_D, {uint32_t(-1), 0x80000000u}, 0x80000000u},
        {7, GEN4_CSIL_QUOT_D, {2u, uint32_t(-7)}, uint32_t(-3)},
        {7, GEN4_CSIL_REM_D, {2u, uint32_t(-7)}, uint32_t(-1)},
        {7, GEN4_CSIL_REM_D, {uint32_t(-1), 0x80000000u}, 0u},
        {7, GEN4_CSIL_QUOT_UD, {0u, 5u}, 0xFFFFFFFFu},
        {7, GEN4_CSIL_REM_UD, {0u, 5u}, 0xFFFFFFFFu},
        {7, GEN4_CSIL_QUOT_UD, {2u, 0xFFFFFFFFu}, 0x7FFFFFFFu},
        {7, GEN4_CSIL_SHL_UD, {1u, 33u}, 2u},
        {7, GEN4_CSIL_SHR_UD, {0x80000000u, 63u}, 1u},
        {7, GEN4_CSIL_ASR_D, {0x80000000u, 31u}, 0xFFFFFFFFu},
        {7, GEN4_CSIL_ADD_D, {0x7FFFFFFFu, 1u}, 0x80000000u},
        {7, GEN4_CSIL_ADD_F, {kPlusInf, 0xFF800000u}, 0x7FFFFFFFu},
        {7, GEN4_CSIL_ADD_F, {Bits(1.5f), Bits(2.25f)}, Bits(3.75f)},
        {7, GEN4_CSIL_MUL_F, {kPlusInf, 0u}, 0x7FFFFFFFu},
        {7, GEN4_CSIL_MUL_F, {Bits(-2.0f), 0u}, kMinusZero},
        {7, GEN4_CSIL_FPOW, {Bits(2.0f), Bits(10.0f)}, Bits(1024.0f)},
        {7, GEN4_CSIL_AND_UD, {0xFF00FF00u, 0x0FF00FF0u}, 0x0F000F00u},
        {8, GEN4_CSIL_MAX_F, {kNaN, Bits(1.0f)}, Bits(1.0f)},
        {8, GEN4_CSIL_MAX_F, {Bits(1.0f), kNaN}, kNaN},
        {8, GEN4_CSIL_MIN_F, {Bits(1.0f), kNaN}, kNaN},
        {8, GEN4_CSIL_MIN_F, {kNaN, Bits(1.0f)}, Bits(1.0f)},
        // Compare then select: min takes source 0 only when less, max when greater or equal.
        {8, GEN4_CSIL_MIN_F, {0u, kMinusZero}, kMinusZero},
        {8, GEN4_CSIL_MIN_F, {kMinusZero, 0u}, 0u},
        {8, GEN4_CSIL_MAX_F, {0u, kMinusZero}, 0u},
        {8, GEN4_CSIL_MAX_F, {kMinusZero, 0u}, kMinusZero},
        {8, GEN4_CSIL_MIN_F, {kNaN, kNaN | 0x80000000u}, kNaN | 0x80000000u},
        {8, GEN4_CSIL_MAX_F, {kNaN, Bits(-1.0f)}, Bits(-1.0f)},
        {8, GEN4_CSIL_MAX_D, {uint32_t(-1), 1u}, 1u},
        {8, GEN4_CSIL_MAX_UD, {uint32_t(-1), 1u}, 0xFFFFFFFFu},
        {8, GEN4_CSIL_MIN_D, {uint32_t(-1), 1u}, 0xFFFFFFFFu},
        {8, GEN4_CSIL_MIN_UD, {uint32_t(-1), 1u}, 1u},
        {7, GEN4_CSIL_SEL_F, {Bits(1.0f), Bits(2.0f)}, std::nullopt},
        {7, GEN4_CSIL_MAD_F, {Bits(2.0f), Bits(3.0f), Bits(0.5f)}, Bits(6.5f)},
        {8, GEN4_CSIL_MAD_F, {Bits(2.0f), Bits(3.0f), Bits(0.5f)}, Bits(6.5f)},
    };
    for (const SFoldCase& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "core " << c.core << " opcode " << c.opcode << " first 0x" << std::hex
                                          << c.constants[0]);
        CCSALUBuilder b(c.core, c.opcode);
        ASSERT_TRUE(b.Ok());
        // The count comes from the instruction, so one loop serves the one, two and three source
        // opcodes. The registers match those the constants are recorded for below.
        for (unsigned int s = 0; s < b.I().m_RegSourceCount; ++s)
        {
            b.Src(s, 10 + s);
        }
        b.Dst(0, 20);
        CFold f;
        for (unsigned int s = 0; s < c.constants.size(); ++s)
        {
            f.Const(10 + s, c.constants[s]);
        }
        ASSERT_EQ(1u, f.Run(b.I()));
        // Folded() also checks the opcode, the destination and the map entry, so an empty result
        // here can mean a replacement of the wrong kind. That is why the no-fold branch looks at
        // Replacement() itself.
        const std::optional<uint32_t> folded = f.Folded(20);
        if (!c.folded.has_value())
        {
            EXPECT_EQ(nullptr, f.Replacement());
        }
        else if (c.nan)
        {
            ASSERT_TRUE(folded.has_value());
            // Only the class of the value is checked, leaving its sign and payload open.
            EXPECT_TRUE(IsNaN(*folded)) << std::hex << *folded;
        }
        else
        {
            ASSERT_TRUE(folded.has_value());
            EXPECT_EQ(*c.folded, *folded) << std::hex << *folded;
        }
    }
}

// Where a rounding writes its increment flag only its source becomes an immediate.
TEST(LIRCSALUFolding, RoundingWithAFlagTakesAnImmediateSource)
{
    // On render core 7 these three also produce a flag, which a plain move of the rounded value
    // would not write. FRNDD is left out because it folds to a value on this core, as the table
    // above shows.
    for (GEN4_CSIL_OPCODE op : {GEN4_CSIL_FRNDU, GEN4_CSIL_FRNDZ, GEN4_CSIL_FRNDE})
    {
        CCSALUBuilder b(7, op);
        b.Src(0, 10).Dst(0, 20);
        CFold f;
        f.Const(10, Bits(-2.5f));
        ASSERT_EQ(1u, f.Run(b.I()));
        EXPECT_EQ(nullptr, f.Replacement());
        // The operand moves from the register list to the immediates: no register source remains,
        // and bit 0 marks the constant. The value is stored unrounded, since the rounding still
        // happens when the instruction runs.
        EXPECT_EQ(0u, b.I().m_RegSourceCount);
        EXPECT_TRUE(b.I().m_ImmediateSources.Test(0));
        EXPECT_EQ(Bits(-2.5f), b.I().m_pImmediates[0]);
    }
}

TEST(LIRCSALUFolding, PredicatedInstructionsNeverFold)
{
    CCSALUBuilder b(7, GEN4_CSIL_ADD_F, 8, true);
    b.Flag(0).Src(0, 10).Src(1, 11).Dst(0, 20);
    CFold f;
    f.Const(10, Bits(1.0f));
    f.Const(11, Bits(2.0f));
    ASSERT_EQ(1u, f.Run(b.I()));
    EXPECT_EQ(nullptr, f.Replacement());
    // Both operands are known and 1.0 + 2.0 could be computed, but the instruction must stay
    // untouched: not even one operand is turned into an immediate.
    EXPECT_EQ(2u, b.I().m_RegSourceCount);
    EXPECT_FALSE(f.Recorded(20).has_value());

    CCSALUBuilder partly(7, GEN4_CSIL_FSQRT);
    // With only channel 0 written, the other channels must keep their previous value, which
    // becomes an additional source in register 30. Folding the square root of 4.0 to a move of 2.0
    // would overwrite those channels.
    partly.I().m_pLiveChannelMask[partly.I().RegDest(0)] = 0x1;
    partly.I().AddUnwrittenDestinationsAsSources();
    partly.Src(0, 10).Src(1, 30).Dst(0, 20);
    // Replaces the 1.0 recorded for register 10 earlier in this test, as the map is shared by both
    // runs.
    f.Const(10, Bits(4.0f));
    ASSERT_EQ(1u, f.Run(partly.I()));
    EXPECT_EQ(nullptr, f.Replacement());
}

// A negated source under an unsigned lookup is not constant; a SIMD16 source whose two registers
// hold different constants is not constant either.
TEST(LIRCSALUFolding, SourcesThatAreNotConstant)
{
    {
        CCSALUBuilder b(7, GEN4_CSIL_AND_UD);
        b.Src(0, 10).Src(1, 11).Dst(0, 20);
        // If the modifier were ignored, source 0 would turn into the immediate 5 and the negation
        // would be lost. Both register sources have to remain.
        b.I().SetSourceNegate(0, true);
        CFold f;
        f.Const(10, 5u);
        EXPECT_EQ(1u, f.Run(b.I()));
        EXPECT_EQ(nullptr, f.Replacement());
        EXPECT_EQ(2u, b.I().m_RegSourceCount);
    }
    {
        CCSALUBuilder b(7, GEN4_CSIL_ASR_D);
        b.Src(0, 10).Src(1, 11).Dst(0, 20);
        // Here the modifier sits on the shift count. Dropping it would fold 8 >> 1 to 4, although
        // the instruction asks for a count of -1.
        b.I().SetSourceNegate(1, true);
        CFold f;
        f.Const(10, 8u);
        f.Const(11, 1u);
        EXPECT_EQ(1u, f.Run(b.I()));
        EXPECT_EQ(nullptr, f.Replacement());
        EXPECT_EQ(2u, b.I().m_RegSourceCount);
    }
    // Registers 10 and 11 together feed source 0. In the first pass they hold 1.0 and 2.0, so
    // there is no single value to use; in the second both hold 1.0 and the add folds to 2.0.
    for (const uint32_t second : {Bits(2.0f), Bits(1.0f)})
    {
        CCSALUBuilder b(7, GEN4_CSIL_ADD_F, 16);
        b.Src(0, 10).Src(1, 12).Dst(0, 20);
        CFold f;
        f.Const(10, Bits(1.0f));
        f.Const(11, second);
        f.Const(12, Bits(1.0f));
        f.Const(13, Bits(1.0f));
        ASSERT_EQ(1u, f.Run(b.I()));
        if (second == Bits(1.0f))
        {
            EXPECT_EQ(Bits(2.0f), f.Folded(20).value_or(0));
            continue;
        }
        // Only source 1 is constant: it becomes the immediate, source 0 stays.
        EXPECT_EQ(nullptr, f.Replacement());
        ASSERT_EQ(1u, b.I().m_RegSourceCount);
        EXPECT_EQ(10u, b.I().m_pSourceSlots[b.I().m_pSourceFirstSlot[0]]);
        EXPECT_TRUE(b.I().m_ImmediateSources.Test(1));
        EXPECT_EQ(Bits(1.0f), b.I().m_pImmediates[1]);
    }
    // Negated and absolute float sources are folded with their modifiers.
    CCSALUBuilder b(7, GEN4_CSIL_ADD_F);
    b.Src(0, 10).Src(1, 11).Dst(0, 20);
    // The modifiers apply before the addition: -(1.0) + |-4.0| = 3.0. Ignoring both would give
    // -3.0.
    b.I().SetSourceNegate(0, true);
    b.I().SetSourceAbsolute(1, true);
    CFold f;
    f.Const(10, Bits(1.0f));
    f.Const(11, Bits(-4.0f));
    ASSERT_EQ(1u, f.Run(b.I()));
    EXPECT_EQ(Bits(3.0f), f.Folded(20).value_or(0));
}

TEST(LIRCSALUFolding, OneConstantSource)
{
    // A constant source 0 of an add becomes immediate operand 1 behind the register source.
    {
        CCSALUBuilder b(7, GEN4_CSIL_ADD_F);
        b.Src(0, 10).Src(1, 11).Dst(0, 20);
        // The negation belongs to register 11 and has to move with it: 2.0 + (-r11) turns into
        // -r11 + 2.0, so the flag ends up on source 0.
        b.I().SetSourceNegate(1, true);
        CFold f;
        f.Const(10, Bits(2.0f));
        ASSERT_EQ(1u, f.Run(b.I()));
        EXPECT_EQ(nullptr, f.Replacement());
        ASSERT_EQ(1u, b.I().m_RegSourceCount);
        EXPECT_EQ(11u, b.I().m_pSourceSlots[b.I().m_pSourceFirstSlot[0]]);
        EXPECT_TRUE(b.I().GetSourceNegate(0));
        EXPECT_TRUE(b.I().m_ImmediateSources.Test(1));
        // A leftover mark on operand 0 would make the remaining register source count as an
        // immediate.
        EXPECT_FALSE(b.I().m_ImmediateSources.Test(0));
        EXPECT_EQ(Bits(2.0f), b.I().m_pImmediates[1]);
    }
    // x * ±0 is +0; x * -1 a negated copy; x + (-x) is +0.
    for (const uint32_t zero : {0u, kMinusZero})
    {
        CCSALUBuilder b(7, GEN4_CSIL_MUL_F);
        b.Src(0, 10).Src(1, 11).Dst(0, 20);
        CFold f;
        // The unknown factor does not matter here, and the sign of the zero is dropped. This
        // differs from the table, where both factors are known: there -2.0 * 0 keeps its minus
        // sign and +inf * 0 gives a NaN.
        f.Const(11, zero);
        ASSERT_EQ(1u, f.Run(b.I()));
        EXPECT_EQ(0u, f.Folded(20).value_or(1));
    }
    {
        CCSALUBuilder b(7, GEN4_CSIL_MUL_F);
        b.Src(0, 10).Src(1, 11).Dst(0, 20);
        CFold f;
        // The constant is source 0, so the surviving operand has to move from source 1 to source 0
        // of the new MOV_F, taking the sign change as a negate modifier.
        f.Const(10, Bits(-1.0f));
        ASSERT_EQ(1u, f.Run(b.I()));
        const CGen4CSALUInstruction* copy = f.Alu();
        ASSERT_NE(nullptr, copy);
        EXPECT_EQ(GEN4_CSIL_MOV_F, copy->GetOpcode());
        EXPECT_TRUE(copy->GetSourceNegate(0));
        EXPECT_EQ(11u, copy->m_pSourceSlots[copy->m_pSourceFirstSlot[0]]);
        EXPECT_EQ(20u, copy->m_pDestSlots[copy->m_pDestFirstSlot[0]]);
    }
    {
        CCSALUBuilder b(7, GEN4_CSIL_ADD_F, 16);
        // The map is empty in this case. The fold rests on both sources naming the same register
        // with opposite signs, and the zero must then be recorded for both registers of the SIMD16
        // destination.
        b.Src(0, 10).Src(1, 10).Dst(0, 20);
        b.I().SetSourceNegate(1, true);
        CFold f;
        ASSERT_EQ(1u, f.Run(b.I()));
        EXPECT_EQ(0u, f.Folded(20).value_or(1));
        EXPECT_EQ(0u, f.Recorded(21).value_or(1));
    }
    // An add of +0 is a plain register copy.
    {
        CCSALUBuilder b(7, GEN4_CSIL_ADD_D, 16);
        b.Src(0, 10).Src(1, 12).Dst(0, 20);
        CFold f;
        // Both halves of the SIMD16 operand have to be zero; with register 13 unknown the operand
        // would not be constant.
        f.Const(12, 0u);
        f.Const(13, 0u);
        ASSERT_EQ(1u, f.Run(b.I()));
        // This replacement is not a channel-serial ALU instruction, so Alu() would return null for
        // it.
        const auto* copy = dynamic_cast<const CGen4CommonDataMovementInstruction*>(f.Replacement());
        ASSERT_NE(nullptr, copy);
        EXPECT_TRUE(copy->IsCopyInstruction());
        EXPECT_EQ(10u, copy->m_pSourceSlots[copy->m_pSourceFirstSlot[0]]);
        // The copy must cover the second register of each operand too, or channels 8 to 15 would
        // be lost.
        EXPECT_EQ(11u, copy->m_pSourceSlots[copy->m_pSourceFirstSlot[0] + 1]);
        EXPECT_EQ(21u, copy->m_pDestSlots[copy->m_pDestFirstSlot[0] + 1]);
    }
    // Shifts: a zero value shifts to 0, a zero count copies, another count becomes the immediate.
    {
        CCSALUBuilder b(7, GEN4_CSIL_SHL_UD);
        b.Src(0, 10).Src(1, 11).Dst(0, 20);
        CFold f;
        // The count in register 11 is unknown, yet zero shifted left by any count is still zero,
        // so the result needs no second constant.
        f.Const(10, 0u);
        ASSERT_EQ(1u, f.Run(b.I()));
        EXPECT_EQ(0u, f.Folded(20).value_or(1));
    }
    {
        CCSALUBuilder b(7, GEN4_CSIL_SHR_UD);
        b.Src(0, 10).Src(1, 11).Dst(0, 20);
        CFold f;
        f.Const(11, 3u);
        ASSERT_EQ(1u, f.Run(b.I()));
        EXPECT_EQ(nullptr, f.Replacement());
        EXPECT_TRUE(b.I().m_ImmediateSources.Test(1));
        EXPECT_EQ(3u, b.I().m_pImmediates[1]);
    }
}

// The 64-bit product folds its low half only when nothing reads the high half.
TEST(LIRCSALUFolding, IntegerMultiplyFoldsOnlyWithItsHighHalfUnused)
{
    for (const bool read : {true, false})
    {
        CCSALUBuilder b(7, GEN4_CSIL_INTMUL_D);
        // Destination 0 is the high half and destination 1 the low half, so the foldable result is
        // in register 21.
        b.Src(0, 10).Src(1, 11).Dst(0, 20).Dst(1, 21);
        CCSALUBuilder reader(7, GEN4_CSIL_MOV_D);
        CGen4SSAMappingTable* ssa = nullptr;
        ASSERT_EQ(1u, CGen4SSAMappingTable::Create(ssa));
        ASSERT_EQ(1u, ssa->CreateRegInstMapping(64));
        if (read)
        {
            // Registers a user for the high half only. The reader instruction serves just as that
            // user and is not folded or converted.
            ASSERT_EQ(1u, ssa->AddRegUseInstMapping(20, &reader.I()));
        }
        CFold f;
        f.Const(10, 0x7FFFFFFFu);
        f.Const(11, 0x7FFFFFFFu);
        ASSERT_EQ(1u, f.Run(b.I(), ssa));
        if (read)
        {
            EXPECT_EQ(nullptr, f.Replacement());
        }
        else
        {
            // The high half of this product is 0x3FFFFFFF, which a single move into register 21
            // does not provide. That is why an existing reader of register 20 must block the fold.
            EXPECT_EQ(1u, f.Folded(21).value_or(0)); // (2^31 - 1)^2 = 2^62 - 2^32 + 1
        }
        CGen4SSAMappingTable::Delete(ssa);
    }
}

TEST(LIRCSALUFolding, MultiplyAdd)
{
    // One factor 0: a copy of the addend; factors 2 and 3: the addend plus the immediate 6.
    for (const uint32_t core : {7u, 8u})
    {
        SCOPED_TRACE(core);
        {
            CCSALUBuilder b(core, GEN4_CSIL_MAD_F);
            b.Src(0, 10).Src(1, 11).Src(2, 12).Dst(0, 20);
            CFold f;
            // The second factor stays unknown, so the product is taken as zero whatever register
            // 11 holds, and only the addend in register 12 is left.
            f.Const(10, 0u);
            ASSERT_EQ(1u, f.Run(b.I()));
            ASSERT_NE(nullptr, f.Replacement());
            EXPECT_TRUE(f.Replacement()->IsCopyInstruction());
            EXPECT_EQ(12u, f.Replacement()->m_pSourceSlots[0]);
            EXPECT_EQ(20u, f.Replacement()->m_pDestSlots[0]);
        }
        {
            CCSALUBuilder b(core, GEN4_CSIL_MAD_F);
            b.Src(0, 10).Src(1, 11).Src(2, 12).Dst(0, 20);
            // The modifier has to be carried over to the new add, since it clamps the final sum
            // and not the product.
            b.I().SetDestinationSaturate(0, true);
            CFold f;
            f.Const(10, Bits(2.0f));
            f.Const(11, Bits(3.0f));
            ASSERT_EQ(1u, f.Run(b.I()));
            const CGen4CSALUInstruction* add = f.Alu();
            ASSERT_NE(nullptr, add);
            EXPECT_EQ(GEN4_CSIL_ADD_F, add->GetOpcode());
            EXPECT_EQ(12u, add->m_pSourceSlots[add->m_pSourceFirstSlot[0]]);
            EXPECT_TRUE(add->m_ImmediateSources.Test(1));
            // The bit pattern of 6.0. The product is computed at fold time and placed as operand
            // 1, because the unknown addend takes the register position 0.
            EXPECT_EQ(0x40C00000u, add->m_pImmediates[1]);
            EXPECT_TRUE(add->GetDestinationSaturate(0));
        }
        {
            // A factor -1 and an addend: -x + k.
            CCSALUBuilder b(core, GEN4_CSIL_MAD_F);
            b.Src(0, 10).Src(1, 11).Src(2, 12).Dst(0, 20);
            CFold f;
            // Two of three operands are known but neither product nor sum is. Multiplying by -1 is
            // expressed as a negate modifier, which leaves an add of register 10 and the immediate
            // 5.0.
            f.Const(11, Bits(-1.0f));
            f.Const(12, Bits(5.0f));
            ASSERT_EQ(1u, f.Run(b.I()));
            const CGen4CSALUInstruction* add = f.Alu();
            ASSERT_NE(nullptr, add);
            EXPECT_EQ(GEN4_CSIL_ADD_F, add->GetOpcode());
            EXPECT_EQ(10u, add->m_pSourceSlots[add->m_pSourceFirstSlot[0]]);
            EXPECT_TRUE(add->GetSourceNegate(0));
            EXPECT_EQ(Bits(5.0f), add->m_pImmediates[1]);
        }
        {
            // An addend ±0 alone: x * y.
            CCSALUBuilder b(core, GEN4_CSIL_MAD_F);
            b.Src(0, 10).Src(1, 11).Src(2, 12).Dst(0, 20);
            CFold f;
            // Minus zero is used to show that either sign of a zero addend is dropped. Both
            // factors remain registers, so the product needs no immediate.
            f.Const(12, kMinusZero);
            ASSERT_EQ(1u, f.Run(b.I()));
            const CGen4CSALUInstruction* mul = f.Alu();
            ASSERT_NE(nullptr, mul);
            EXPECT_EQ(GEN4_CSIL_MUL_F, mul->GetOpcode());
            EXPECT_EQ(10u, mul->m_pSourceSlots[mul->m_pSourceFirstSlot[0]]);
            EXPECT_EQ(11u, mul->m_pSourceSlots[mul->m_pSourceFirstSlot[1]]);
        }
    }
    // Below render core 8 a constant that folds nothing away stays as an immediate.
    CCSALUBuilder b(7, GEN4_CSIL_MAD_F);
    b.Src(0, 10).Src(1, 11).Src(2, 12).Dst(0, 20);
    CFold f;
    f.Const(10, Bits(3.0f));
    f.Const(12, Bits(5.0f));
    ASSERT_EQ(1u, f.Run(b.I()));
    EXPECT_EQ(nullptr, f.Replacement());
    ASSERT_EQ(1u, b.I().m_RegSourceCount);
    EXPECT_EQ(11u, b.I().m_pSourceSlots[b.I().m_pSourceFirstSlot[0]]);
    // The factor 3.0 was source 0. The unknown factor takes that place and the constant moves to
    // operand 1, which keeps the product the same, while the addend stays at operand 2.
    EXPECT_EQ(Bits(3.0f), b.I().m_pImmediates[1]);
    EXPECT_EQ(Bits(5.0f), b.I().m_pImmediates[2]);
    CCSALUBuilder native(8, GEN4_CSIL_MAD_F);
    native.Src(0, 10).Src(1, 11).Src(2, 12).Dst(0, 20);
    // The same map is used, so registers 10 and 12 are still known to be 3.0 and 5.0. On core 8
    // the instruction nevertheless keeps its three register sources.
    ASSERT_EQ(1u, f.Run(native.I()));
    EXPECT_EQ(nullptr, f.Replacement());
    EXPECT_EQ(3u, native.I().m_RegSourceCount);
}

// Instructions whose constant sources became immediates still compute the same when run.
TEST(LIRCSALUFolding, FoldedInPlaceStillComputes)
{
    struct Case
    {
        GEN4_CSIL_OPCODE opcode;
        std::vector<std::pair<unsigned int, uint32_t>> constants; // source, value
        bool negate1;
        // Every source register is filled with x, including those the map calls constant, so the
        // result can only match if the immediates are really used.
        uint32_t x, result; // the unknown sources hold x
    };
    // Worked out: 3 * 2 + 5 = 11, 2 * 2 + 0.5 = 4.5, 2 - 0.5 = 1.5, 0x100 >> 4 = 0x10 and 0x0F ^
    // 0xFF = 0xF0. In the first case, reading the registers instead would give 2 * 2 + 2 = 6.
    const Case cases[] = {
        {GEN4_CSIL_MAD_F, {{0, Bits(3.0f)}, {2, Bits(5.0f)}}, false, Bits(2.0f), Bits(11.0f)},
        {GEN4_CSIL_MAD_F, {{2, Bits(0.5f)}}, false, Bits(2.0f), Bits(4.5f)},
        {GEN4_CSIL_ADD_F, {{0, Bits(2.0f)}}, true, Bits(0.5f), Bits(1.5f)},
        {GEN4_CSIL_SHR_UD, {{1, 4u}}, false, 0x100u, 0x10u},
        {GEN4_CSIL_XOR_UD, {{0, 0xFFu}}, false, 0x0Fu, 0xF0u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.opcode);
        CCSALUBuilder b(7, c.opcode);
        for (unsigned int s = 0; s < b.I().m_RegSourceCount; ++s)
        {
            b.Src(s, 10 + s);
        }
        b.Dst(0, 20);
        b.I().SetSourceNegate(1, c.negate1);
        CFold f;
        for (const auto& [source, value] : c.constants)
        {
            f.Const(10 + source, value);
        }
        ASSERT_EQ(1u, f.Run(b.I()));
        // The conversion below takes the original instruction, so the fold has to have changed it
        // in place.
        ASSERT_EQ(nullptr, f.Replacement());
        ASSERT_TRUE(b.I().m_ImmediateSources.Test(1) || b.I().m_ImmediateSources.Test(2));
        lirtest::CConversionRun run(7);
        ASSERT_EQ(1u, run.Convert(b.I()));
        eutest::CEUMachine m(7);
        for (unsigned int r = 10; r < 13; ++r)
        {
            for (unsigned int d = 0; d < 8; ++d)
            {
                // Deliberately contradicts the map for the constant sources: their registers hold
                // x here, not the recorded value.
                m.SetGrfDword(r, d, c.x);
            }
        }
        ASSERT_TRUE(run.Run(m));
        EXPECT_EQ(c.result, m.GrfDword(20, 4)) << run.Text();
    }
}

TEST(LIRCSALUFolding, ReductionToSimd8)
{
    CGen4LIRInstructionList* list = nullptr;
    ASSERT_EQ(1u, CGen4LIRInstructionList::Create(list));
    {
        CCSALUBuilder simd8(7, GEN4_CSIL_ADD_F);
        // Already eight channels wide, so there is nothing to reduce. INTMUL_D below is refused
        // even at sixteen, and neither attempt may leave an instruction in the list.
        EXPECT_EQ(nullptr, simd8.I().ReduceInstructionToSimd8(list));
        CCSALUBuilder intmul(7, GEN4_CSIL_INTMUL_D, 16);
        EXPECT_EQ(nullptr, intmul.I().ReduceInstructionToSimd8(list));
        EXPECT_EQ(0u, list->GetInstructionCount());
    }
    CCSALUBuilder b(7, GEN4_CSIL_ADD_F, 16);
    b.Src(0, 10).Src(1, 12).Dst(0, 20);
    b.I().SetSourceAbsolute(0, true);
    b.I().SetDestinationSaturate(0, true);
    // Turns operand 1 into an immediate before the reduction, so that the test covers a register
    // source and an immediate in one instruction.
    b.I().ConvertRegSourceToImmediate(1, Bits(0.5f), 0);
    b.I().m_Flags.Value = SGen4LIRInstructionFlags::kNoCMask | SGen4LIRInstructionFlags::kFamily0;
    auto* reduced = dynamic_cast<CGen4CSALUInstruction*>(b.I().ReduceInstructionToSimd8(list));
    ASSERT_NE(nullptr, reduced);
    EXPECT_EQ(1u, list->GetInstructionCount());
    EXPECT_EQ(8u, reduced->m_ExecutionSize);
    EXPECT_EQ(GEN4_CSIL_ADD_F, reduced->GetOpcode());
    EXPECT_EQ(20u, reduced->m_pDestSlots[reduced->m_pDestFirstSlot[0]]);
    // One register is enough for eight channels, where the SIMD16 destination took two.
    EXPECT_EQ(1u, reduced->m_pDestSize[0]);
    EXPECT_TRUE(reduced->GetDestinationSaturate(0));
    ASSERT_EQ(1u, reduced->m_RegSourceCount);
    // The register source becomes a replicated scalar: all channels read component 0 of register
    // 10. Its absolute modifier has to survive this change.
    EXPECT_EQ(1u, reduced->m_pReplicateScalar[0]);
    EXPECT_EQ(0u, reduced->m_pReplicatedComponent[0]);
    EXPECT_EQ(10u, reduced->m_pSourceSlots[reduced->m_pSourceFirstSlot[0]]);
    EXPECT_TRUE(reduced->GetSourceAbsolute(0));
    EXPECT_TRUE(reduced->m_ImmediateSources.Test(1));
    EXPECT_EQ(Bits(0.5f), reduced->m_pImmediates[1]);
    // kNoCMask turns into kNoMask in the reduced instruction, while the unrelated kFamily0 bit is
    // passed on unchanged.
    EXPECT_EQ(SGen4LIRInstructionFlags::kNoMask | SGen4LIRInstructionFlags::kFamily0, reduced->m_Flags.Value);
    EXPECT_EQ(4u, reduced->m_SimdReductionState);
    CGen4LIRInstructionList::Delete(list);
}

TEST(LIRCSALUFolding, ReductionOfAnImmediateMoveKeepsItsValue)
{
    // Decomposers write a move's immediate 0 with or without marking it; the reduced move carries the
    // value either way, marked, so that it converts to the same mov and keys apart from other values.
    for (const bool marked : {false, true})
    {
        CGen4LIRInstructionList* list = nullptr;
        ASSERT_EQ(1u, CGen4LIRInstructionList::Create(list));
        CCSALUBuilder b(7, GEN4_CSIL_MOV_I, 16);
        b.Dst(0, 20);
        // Written directly, without the mark, so that the first pass has a value in m_pImmediates
        // that m_ImmediateSources does not mention.
        b.I().m_pImmediates[0] = Bits(-2.5f);
        if (marked)
        {
            b.I().m_ImmediateSources.SetGrowing(0);
        }
        auto* reduced = dynamic_cast<CGen4CSALUInstruction*>(b.I().ReduceInstructionToSimd8(list));
        ASSERT_NE(nullptr, reduced) << marked;
        EXPECT_EQ(8u, reduced->m_ExecutionSize);
        EXPECT_TRUE(reduced->m_ImmediateSources.Test(0)) << marked;
        EXPECT_EQ(Bits(-2.5f), reduced->m_pImmediates[0]) << marked;
        lirtest::CConversionRun run(7);
        ASSERT_EQ(1u, run.Convert(*reduced));
        eutest::CEUMachine m(7);
        ASSERT_TRUE(run.Run(m));
        EXPECT_EQ(Bits(-2.5f), m.GrfDword(20, 0)) << run.Text();
        // The reduced move was created in this list, so the list may only go once the conversion
        // and the checks on the move are done.
        CGen4LIRInstructionList::Delete(list);
    }
}

TEST(LIRCSALUFolding, ValueNumberingKey)
{
    const auto key = [](uint32_t immediate, uint32_t reg, bool negate) {
        CCSALUBuilder b(7, GEN4_CSIL_ADD_F, 16);
        b.Src(0, reg).Src(1, 12).Dst(0, 20);
        b.I().SetSourceNegate(0, negate);
        b.I().ConvertRegSourceToImmediate(1, immediate, 0);
        SGen4LIRValueNumberingHashKey* k = nullptr;
        EXPECT_EQ(1u, b.I().CreateHashKey(k));
        std::vector<uint8_t> bytes;
        if (k != nullptr)
        {
            EXPECT_EQ(GEN4_LIR_CS_ALU, k->Type);
            const auto* p = reinterpret_cast<const uint8_t*>(k);
            // The key is compared as raw bytes over the full size for its type. Two equal
            // instructions must therefore agree in unused fields and padding as well, or the
            // equality check below would fail.
            bytes.assign(p, p + ValueNumberingHashKeySize(GEN4_LIR_CS_ALU));
            SGen4LIRValueNumberingHashKey::Delete(k);
        }
        return bytes;
    };
    const std::vector<uint8_t> base = key(Bits(1.0f), 10, false);
    // Keys that could not be created come back as empty vectors, and two of those would compare
    // equal; this check rules that out for the base.
    ASSERT_FALSE(base.empty());
    EXPECT_EQ(base, key(Bits(1.0f), 10, false));
    // Each of these three changes a single input: the immediate, the source register or the negate
    // modifier. If one of them were left out of the key, instructions with different results would
    // be treated as the same value.
    EXPECT_NE(base, key(Bits(2.0f), 10, false));
    EXPECT_NE(base, key(Bits(1.0f), 14, false));
    EXPECT_NE(base, key(Bits(1.0f), 10, true));

    CCSALUBuilder b(7, GEN4_CSIL_ADD_F);
    b.Src(0, 10).Src(1, 11).Dst(0, 20);
    SGen4LIRValueNumberingHashKey* k = nullptr;
    ASSERT_EQ(1u, b.I().CreateHashKey(k));
    auto* csKey = static_cast<SGen4CSALUValueNumberingHashKey*>(k);
    // Packed fields: read by value.
    const uint32_t before = csKey->SourceSlots[1];
    EXPECT_EQ(11u, before);
    // Changes source 1 inside the existing key from register 11 to 40, without creating a new key
    // from the instruction.
    EXPECT_EQ(1u, b.I().UpdateHashKeyRawSource(k, 1, 40));
    const uint32_t after = csKey->SourceSlots[1];
    EXPECT_EQ(40u, after);
    SGen4LIRValueNumberingHashKey::Delete(k);
}

TEST(LIRCSALUFolding, MoveQueries)
{
    CCSALUBuilder movF(7, GEN4_CSIL_MOV_F);
    EXPECT_TRUE(movF.I().IsNonSatMovInstruction());
    // Saturation can change the value, so the move is no longer a plain copy of its source.
    movF.I().SetDestinationSaturate(0, true);
    EXPECT_FALSE(movF.I().IsNonSatMovInstruction());
    CCSALUBuilder movD(7, GEN4_CSIL_MOV_D);
    EXPECT_TRUE(movD.I().IsNonSatMovInstruction());
    // This move takes an immediate rather than a register, so it does not count as a copy even
    // without saturation.
    CCSALUBuilder movI(7, GEN4_CSIL_MOV_I);
    EXPECT_FALSE(movI.I().IsNonSatMovInstruction());
    CCSALUBuilder predicated(7, GEN4_CSIL_ADD_F, 16, true);
    // The same SIMD16 add without a predicate is reduced in the test above; the predicate alone
    // rules it out, both for its own reduction and as a user of a reduced source.
    EXPECT_FALSE(predicated.I().IsSimdReducible());
    EXPECT_FALSE(predicated.I().IsSimdReducedSourceAcceptable());
    CCSALUBuilder plane(7, GEN4_CSIL_FBARYCENTRICINTERPOLATE_LO);
    EXPECT_TRUE(plane.I().ExtendSourceLiveRanges());
}

} // namespace
