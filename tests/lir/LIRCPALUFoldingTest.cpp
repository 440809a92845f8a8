// Constant folding and propagation of the channel-parallel ALU instruction, without the pass: the map
// is filled by folding immediate moves, the instruction under test is folded, and the replacement
// (or the in-place change) is checked. Expected patterns are IEEE single-precision values worked out
// by hand.
#include "GHAL3D/lir/Gen4RegImmedMap.h"
#include "GHAL3D/lir/Gen4SSAMappingTable.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "tests/kstd/AllocTestSupport.h"
#include "tests/lir/support/CPALUTestInstruction.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

using namespace GHAL3D;
using namespace G4HDL;
using lirtest::CCPALUBuilder;
using lirtest::Swizzle;

namespace
{

using Vec = std::array<uint32_t, 4>;

// The patterns follow from sign, exponent biased by 127, and fraction: 1.0 has exponent 127,
// giving 0x3F800000, 2.0 has 128, giving 0x40000000, and 3.0 = 2 x 1.5 adds the top fraction bit,
// giving 0x40400000.
constexpr uint32_t kPosInf = 0x7F800000, kNegZero = 0x80000000, kPosZero = 0;
constexpr uint32_t kOne = 0x3F800000, kMinusOne = 0xBF800000, kHalf = 0x3F000000;
constexpr uint32_t kTwo = 0x40000000, kThree = 0x40400000, kFour = 0x40800000;

// Constants at registers 10, 11, 12; the unknown operand at 20; destinations at 30 and 31.
constexpr uint32_t kC0 = 10, kC1 = 11, kC2 = 12, kX = 20, kY = 21, kZ = 22, kD = 30;

// The tests share one pattern: Constant fills the map, a builder makes the instruction, Fold runs
// it, and the replacement or the changed instruction is inspected. The map keeps what it learned
// until Reset, including the results of earlier folds, so a test that folds several times must not
// reuse a destination as an unknown operand.
class LIRCPALUFolding : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(1u, CGen4RegImmedMap::Create(m_pMap));
        ASSERT_EQ(1u, CGen4SSAMappingTable::Create(m_pSSA));
        // The register numbers used here, at most 43, have to stay below this count.
        ASSERT_EQ(1u, m_pSSA->CreateRegInstMapping(64));
    }
    // A fresh map and table for the next case of a table.
    void Reset()
    {
        TearDown();
        SetUp();
    }
    void TearDown() override
    {
        CGen4LIRInstruction::Delete(m_pReplacement);
        // TearDown also runs from Reset and from the allocation test, so the pointer must not keep
        // the address of a deleted replacement for the next round.
        m_pReplacement = nullptr;
        CGen4SSAMappingTable::Delete(m_pSSA);
        CGen4RegImmedMap::Delete(m_pMap);
    }

    // reg holds v in every channel of the mask, recorded by folding a MOV_I.
    void Constant(uint32_t reg, uint32_t v, uint32_t mask = 0xF, uint32_t core = 7)
    {
        CCPALUBuilder b(core, GEN4_CPIL_MOV_I);
        ASSERT_TRUE(b.Ok());
        b.Dst(0, reg, mask).Imm(0, v);
        // The slot has to be marked as an immediate; without the mark the move folds to nothing
        // and the register stays unknown, as the first test shows.
        b.I().m_ImmediateSources.SetGrowing(0);
        CGen4LIRInstruction* none = nullptr;
        ASSERT_EQ(1u, b.I().ConstantFolding(none, m_pSSA, m_pMap));
        // An immediate move is already in its final form: folding it only fills the map and makes
        // no replacement.
        EXPECT_EQ(nullptr, none);
    }
    // reg holds the four values, one MOV_I per channel.
    void Constant(uint32_t reg, const Vec& v)
    {
        for (unsigned int c = 0; c < 4; ++c)
        {
            // The masks are 1, 2, 4 and 8 for x, y, z and w. Entries of one register add up, so
            // the four moves together describe the whole vector.
            Constant(reg, v[c], 1u << c);
        }
    }
    RETVAL Fold(CCPALUBuilder& b)
    {
        // The previous replacement is deleted here, so a pointer taken from ALU() must not be used
        // after the next Fold.
        CGen4LIRInstruction::Delete(m_pReplacement);
        return b.I().ConstantFolding(m_pReplacement, m_pSSA, m_pMap);
    }
    CGen4CPALUInstruction* ALU() const
    {
        // A register copy is a replacement of another type and gives null here as well, so tests
        // that expect a copy check m_pReplacement and its type directly.
        return m_pReplacement != nullptr && m_pReplacement->m_Type == GEN4_LIR_CP_ALU
                   ? static_cast<CGen4CPALUInstruction*>(m_pReplacement)
                   : nullptr;
    }
    // The channel value recorded for reg, or "none".
    std::string Recorded(uint32_t reg, unsigned int c) const
    {
        bool found = false;
        unsigned int bits = 0;
        m_pMap->GetRegisterChannelImmedMapping(reg, static_cast<EU_CHANNEL>(c), found, bits);
        // Text lets one comparison cover both cases and keeps a recorded zero, "0", apart from a
        // channel without a constant, "none".
        return found ? std::to_string(bits) : "none";
    }
    static uint32_t SrcReg(const CGen4LIRInstruction& i, unsigned int s)
    {
        // RegSource turns the number of a register operand into an index over all sources. The two
        // differ when a predicate is present, because the flag then takes index 0.
        return i.m_pSourceSlots[i.m_pSourceFirstSlot[i.RegSource(s)]];
    }
    static uint32_t DstReg(const CGen4LIRInstruction& i, unsigned int d)
    {
        return i.m_pDestSlots[i.m_pDestFirstSlot[i.RegDest(d)]];
    }

    CGen4RegImmedMap* m_pMap = nullptr;
    CGen4SSAMappingTable* m_pSSA = nullptr;
    CGen4LIRInstruction* m_pReplacement = nullptr;
};

TEST_F(LIRCPALUFolding, ImmediateMovesRecordTheirWrittenChannels)
{
    Constant(kC0, kTwo, 0x5); // x and z
    EXPECT_EQ(std::to_string(kTwo), Recorded(kC0, 0));
    EXPECT_EQ("none", Recorded(kC0, 1));
    EXPECT_EQ(std::to_string(kTwo), Recorded(kC0, 2));
    EXPECT_EQ("none", Recorded(kC0, 3));

    // A packed vector-float move records the decoded floats: 0x30 = 1.0, 0xC8 = -3.0, 0x00, 0x80 = -0.
    CCPALUBuilder vf(7, GEN4_CPIL_VFMOV_I);
    // The lowest byte belongs to x and the highest to w, so 0x8000C830 gives x = 0x30, y = 0xC8, z
    // = 0x00 and w = 0x80.
    vf.Dst(0, kC1).Imm(0, 0x8000C830);
    vf.I().m_ImmediateSources.SetGrowing(0);
    CGen4LIRInstruction* none = nullptr;
    ASSERT_EQ(1u, vf.I().ConstantFolding(none, m_pSSA, m_pMap));
    EXPECT_EQ(std::to_string(kOne), Recorded(kC1, 0));
    EXPECT_EQ(std::to_string(0xC0400000u), Recorded(kC1, 1));
    EXPECT_EQ("0", Recorded(kC1, 2));
    EXPECT_EQ(std::to_string(kNegZero), Recorded(kC1, 3));

    // Saturating, predicated or unmarked moves record nothing.
    CCPALUBuilder sat(7, GEN4_CPIL_MOV_I);
    // Each of the three moves departs from a recording one in a single point: this one saturates,
    // the next is predicated, and the last lacks the immediate mark.
    sat.Dst(0, 40).Imm(0, kTwo);
    sat.I().m_ImmediateSources.SetGrowing(0);
    sat.I().SetDestinationSaturate(0, true);
    CCPALUBuilder pred(7, GEN4_CPIL_MOV_I, 8, 1, true);
    pred.Dst(0, 41).Imm(0, kTwo).Flag(0);
    pred.I().m_ImmediateSources.SetGrowing(0);
    CCPALUBuilder unmarked(7, GEN4_CPIL_MOV_I);
    unmarked.Dst(0, 42).Imm(0, kTwo);
    for (CCPALUBuilder* b : {&sat, &pred, &unmarked})
    {
        ASSERT_EQ(1u, b->I().ConstantFolding(none, m_pSSA, m_pMap));
        EXPECT_EQ(nullptr, none);
    }
    for (uint32_t reg : {40u, 41u, 42u})
    {
        EXPECT_EQ("none", Recorded(reg, 0)) << reg;
    }
}

// One fold of a unary or binary instruction whose operands are all known.
struct SFoldCase
{
    // The name is printed with each failed check, since all cases run through the same loop.
    const char* name;
    GEN4_CPIL_OPCODE opcode;
    Vec a;
    Vec b;                 // unused for unary opcodes
    GEN4_CPIL_OPCODE made; // MOV_I, VFMOV_I, or (unchanged) the opcode itself
    // Compared only when a replacement is expected; cases that stay unchanged leave it 0.
    uint32_t immediate;
};

// Equal results in all channels become a MOV_I, differing ones a VFMOV_I if they pack, and
// otherwise the instruction stays. Each case builds its operands in a fresh map.
TEST_F(LIRCPALUFolding, FoldsOfKnownOperands)
{
    const Vec inf = {kPosInf, kPosInf, kPosInf, kPosInf};
    const auto all = [](uint32_t v) { return Vec{v, v, v, v}; };
    // Worked examples: 1.5, 2.5, 3.5 and 4.5 pack to the bytes 0x38, 0x44, 0x4C and 0x52, read
    // from x to w. A shift count of 33 uses only its low five bits, so 1 becomes 2. For ftoi, 3e9
    // exceeds the signed range and yields its low 32 bits, 0xB2D05E00; for ftou, -1.5 is cut to
    // -1, which is 0xFFFFFFFF. The rsq, log and sqrt cases of zero stay unfolded, while rcp of +0
    // gives infinity.
    const SFoldCase cases[] = {
        {"(1,2,3,4) + 0.5 packs", GEN4_CPIL_FADD, {kOne, kTwo, kThree, kFour}, all(kHalf), GEN4_CPIL_VFMOV_I,
         0x524C4438},
        {"1 + 2", GEN4_CPIL_FADD, all(kOne), all(kTwo), GEN4_CPIL_MOV_I, 0x40400000},
        {"(20,1,1,1) does not pack", GEN4_CPIL_FADD, {0x419C0000, kHalf, kHalf, kHalf}, all(kHalf), GEN4_CPIL_FADD,
         0},
        {"+Inf x +0 is the table's NaN", GEN4_CPIL_FMUL, inf, all(kPosZero), GEN4_CPIL_MOV_I, 0x7FFFFFFF},
        {"-0 + -0", GEN4_CPIL_FADD, all(kNegZero), all(kNegZero), GEN4_CPIL_MOV_I, 0x80000000},
        {"rcp +0", GEN4_CPIL_FRCP, all(kPosZero), {}, GEN4_CPIL_MOV_I, 0x7F800000},
        {"rsq 0", GEN4_CPIL_FRSQ, all(kPosZero), {}, GEN4_CPIL_FRSQ, 0},
        {"rsq -1", GEN4_CPIL_FRSQ, all(kMinusOne), {}, GEN4_CPIL_FRSQ, 0},
        {"rsq 4", GEN4_CPIL_FRSQ, all(kFour), {}, GEN4_CPIL_MOV_I, kHalf},
        {"log 0", GEN4_CPIL_FLOG, all(kPosZero), {}, GEN4_CPIL_FLOG, 0},
        {"log 2", GEN4_CPIL_FLOG, all(kTwo), {}, GEN4_CPIL_MOV_I, kOne},
        {"sqrt +0", GEN4_CPIL_FSQRT, all(kPosZero), {}, GEN4_CPIL_FSQRT, 0},
        {"acos 1.5", GEN4_CPIL_FACOS, all(0x3FC00000), {}, GEN4_CPIL_FACOS, 0},
        {"ftou -1.5", GEN4_CPIL_FTOU, all(0xBFC00000), {}, GEN4_CPIL_MOV_I, 0xFFFFFFFF},
        {"ftoi 3e9", GEN4_CPIL_FTOI, all(0x4F32D05E), {}, GEN4_CPIL_MOV_I, 0xB2D05E00},
        {"ftoi 1e20", GEN4_CPIL_FTOI, all(0x60AD78EC), {}, GEN4_CPIL_MOV_I, 0},
        {"ftoi +Inf", GEN4_CPIL_FTOI, inf, {}, GEN4_CPIL_MOV_I, 0},
        {"ftoi NaN", GEN4_CPIL_FTOI, all(0x7FC00000), {}, GEN4_CPIL_MOV_I, 0},
        {"itof -2", GEN4_CPIL_ITOF, all(0xFFFFFFFE), {}, GEN4_CPIL_MOV_I, 0xC0000000},
        {"not", GEN4_CPIL_NOT, all(0x0F0F0F0F), {}, GEN4_CPIL_MOV_I, 0xF0F0F0F0},
        {"rnde never", GEN4_CPIL_RNDE, all(kHalf), {}, GEN4_CPIL_RNDE, 0},
        {"shl by 33 shifts 1", GEN4_CPIL_SHL, all(1), all(33), GEN4_CPIL_MOV_I, 2},
        {"asr keeps the sign", GEN4_CPIL_ASR, all(0x80000000), all(4), GEN4_CPIL_MOV_I, 0xF8000000},
        {"shr shifts zeros in", GEN4_CPIL_SHR, all(0x80000000), all(4), GEN4_CPIL_MOV_I, 0x08000000},
        {"iadd wraps", GEN4_CPIL_IADD, all(0x7FFFFFFF), all(1), GEN4_CPIL_MOV_I, 0x80000000},
        {"dp4 not folded", GEN4_CPIL_FDP4, all(kOne), all(kOne), GEN4_CPIL_FDP4, 0},
        {"idiv not folded", GEN4_CPIL_IDIV, all(4), all(2), GEN4_CPIL_IDIV, 0},
    };
    for (const SFoldCase& c : cases)
    {
        // Without a new map, a result recorded for one case could still be found by the next.
        Reset();
        Constant(kC0, c.a);
        // Unary cases record zeros here that no source reads.
        Constant(kC1, c.b);
        CCPALUBuilder b(7, c.opcode);
        ASSERT_TRUE(b.Ok()) << c.name;
        b.Src(0, kC0).Dst(0, kD);
        // The operand count built for the opcode decides whether the second source exists, so the
        // table needs no separate flag for unary cases.
        if (b.I().m_RegSourceCount > 1)
        {
            b.Src(1, kC1);
        }
        EXPECT_EQ(1u, Fold(b)) << c.name;
        if (c.made == c.opcode)
        {
            EXPECT_EQ(nullptr, m_pReplacement) << c.name;
        }
        else
        {
            ASSERT_NE(nullptr, ALU()) << c.name;
            EXPECT_EQ(c.made, ALU()->GetOpcode()) << c.name;
            EXPECT_EQ(c.immediate, ALU()->m_pImmediates[0]) << c.name;
            EXPECT_TRUE(ALU()->m_ImmediateSources.Test(0)) << c.name;
            EXPECT_EQ(kD, DstReg(*ALU(), 0)) << c.name;
            EXPECT_EQ(0xFu, ALU()->CombinedMask(ALU()->RegDest(0))) << c.name;
            // The replacement is recorded at once, so a chain folds in one walk.
            if (c.made == GEN4_CPIL_MOV_I)
            {
                // Channel 3 stands for the whole register, as the mask checked above is full.
                EXPECT_EQ(std::to_string(c.immediate), Recorded(kD, 3)) << c.name;
            }
        }
    }
}

TEST_F(LIRCPALUFolding, SwizzlesSelectTheChannelLookedUp)
{
    Constant(kC0, {kOne, kTwo, kThree, kFour});
    CCPALUBuilder b(7, GEN4_CPIL_FMOV);
    // The destination's x reads w, y reads z and so on, so 4.0 (0x50) lands in the lowest byte and
    // 1.0 (0x30) in the highest.
    b.Src(0, kC0, Swizzle(3, 2, 1, 0)).Dst(0, kD);
    ASSERT_EQ(1u, Fold(b));
    ASSERT_NE(nullptr, ALU());
    EXPECT_EQ(GEN4_CPIL_VFMOV_I, ALU()->GetOpcode());
    EXPECT_EQ(0x30404850u, ALU()->m_pImmediates[0]); // 4, 3, 2, 1
    // A partial mask looks only at its channels: y and w of .xxxx are both 1.0.
    CCPALUBuilder m(7, GEN4_CPIL_FMOV);
    // Mask 0xA writes y and w. Both read the same 1.0, so a plain MOV_I is enough although the
    // source register holds four different values.
    m.Src(0, kC0, Swizzle(0, 0, 0, 0)).Dst(0, kD + 1, 0xA);
    ASSERT_EQ(1u, Fold(m));
    ASSERT_NE(nullptr, ALU());
    EXPECT_EQ(GEN4_CPIL_MOV_I, ALU()->GetOpcode());
    EXPECT_EQ(kOne, ALU()->m_pImmediates[0]);
    EXPECT_EQ(0xAu, ALU()->CombinedMask(ALU()->RegDest(0)));
    // The replacement keeps the partial mask, so x of the destination must remain unknown.
    EXPECT_EQ("none", Recorded(kD + 1, 0));
    EXPECT_EQ(std::to_string(kOne), Recorded(kD + 1, 1));
}

TEST_F(LIRCPALUFolding, InverseTrigonometryFoldsIntoItsResultRegisterOnly)
{
    // The destination holds the result and nine temporaries; the move writes the result register.
    Constant(kC0, kOne);
    CCPALUBuilder b(7, GEN4_CPIL_FATAN);
    b.Src(0, kC0).Dst(0, kD).FlagDst(1);
    ASSERT_EQ(1u, Fold(b));
    ASSERT_NE(nullptr, ALU());
    EXPECT_EQ(GEN4_CPIL_MOV_I, ALU()->GetOpcode());
    EXPECT_EQ(0x3F490FDBu, ALU()->m_pImmediates[0]); // atan(1) = pi / 4
    // The replacement has to shrink the destination to one register. With the original size it
    // would claim to write the temporaries too.
    EXPECT_EQ(1u, ALU()->m_pDestSize[ALU()->RegDest(0)]);
    EXPECT_EQ(kD, DstReg(*ALU(), 0));
    EXPECT_EQ("none", Recorded(kD + 1, 0)) << "temporaries are not constants";
}

TEST_F(LIRCPALUFolding, AllocationFailuresLeaveNoReplacement)
{
    // The instruction is built once, outside the trials, so its own allocations are not among
    // those made to fail. Each trial folds it again, which works only if a failed fold leaves it
    // usable.
    CCPALUBuilder b(7, GEN4_CPIL_FADD);
    b.Src(0, kC0).Src(1, kC1).Dst(0, kD);
    // Each allocation of the fold (the new move, its arrays, the map entries) failing in turn: 8 and
    // no replacement, or the fold complete; nothing leaked. Each trial has a map of its own.
    TearDown();
    const int failures = kstd_test::ForEachAllocationFailure([&](uint64_t n) {
        // The map and its two constants are made before the guard exists, so only allocations of
        // the fold itself are counted.
        SetUp();
        Constant(kC0, kOne);
        Constant(kC1, kTwo);
        CGen4LIRInstruction* replacement = nullptr;
        RETVAL result = 0;
        bool fired = false;
        {
            // The guard lives in a scope of its own, and Fired is read before it ends. The
            // clean-up and the next SetUp then run with normal allocation.
            kstd_test::FailNthAllocation fail(n);
            result = b.I().ConstantFolding(replacement, m_pSSA, m_pMap);
            fired = fail.Fired();
        }
        if (Failed(result))
        {
            EXPECT_EQ(8u, result) << n;
            EXPECT_EQ(nullptr, replacement) << n;
        }
        else
        {
            EXPECT_NE(nullptr, replacement) << n;
        }
        CGen4LIRInstruction::Delete(replacement);
        TearDown();
        return fired;
    });
    // Zero would mean that no allocation was ever made to fail and the trials proved nothing.
    EXPECT_GT(failures, 0);
    // The last trial deleted the map and the table; this makes a new pair for the TearDown that
    // the framework runs after the test.
    SetUp();
}

TEST_F(LIRCPALUFolding, FullIntegerMultiplyFoldsOnlyWithoutAHighReader)
{
    // 3 x -2 = -6, whose low 32 bits are 0xFFFFFFFA. Destination 0 takes the high half, which a
    // single move cannot deliver as well, so the fold depends on nobody reading it.
    Constant(kC0, 3);
    Constant(kC1, 0xFFFFFFFE); // -2
    CCPALUBuilder b(7, GEN4_CPIL_IMUL);
    b.Src(0, kC0).Src(1, kC1).Dst(0, kD).Dst(1, kD + 1);
    ASSERT_EQ(1u, Fold(b));
    ASSERT_NE(nullptr, ALU());
    EXPECT_EQ(GEN4_CPIL_MOV_I, ALU()->GetOpcode());
    EXPECT_EQ(0xFFFFFFFAu, ALU()->m_pImmediates[0]);
    EXPECT_EQ(kD + 1, DstReg(*ALU(), 0)) << "the low half is destination 1";

    CCPALUBuilder reader(7, GEN4_CPIL_FMOV);
    // Only the entry in the use table matters: it names a reader of kD, the high half. The reader
    // needs no operands, and the same multiply that folded above now stays.
    ASSERT_EQ(1u, m_pSSA->AddRegUseInstMapping(kD, &reader.I()));
    ASSERT_EQ(1u, Fold(b));
    EXPECT_EQ(nullptr, m_pReplacement);
}

TEST_F(LIRCPALUFolding, NegatedUnsignedSourceIsNotAConstant)
{
    Constant(kC0, 0xFF);
    Constant(kC1, 0x0F);
    CCPALUBuilder b(7, GEN4_CPIL_AND);
    // Source 0 is unknown, so the known source 1 would normally become an immediate. The negate on
    // it prevents that, and the instruction has to keep both register sources.
    b.Src(0, kX).Src(1, kC1).Dst(0, kD);
    b.I().SetSourceNegate(1, true);
    EXPECT_EQ(1u, Fold(b)) << "the fold goes on instead of failing the pass";
    EXPECT_EQ(nullptr, m_pReplacement);
    EXPECT_EQ(2u, b.I().m_RegSourceCount) << "left as it was";
    EXPECT_FALSE(b.I().m_ImmediateSources.Test(1));
    // Both known, source 0 negated: only source 1 is a constant, and becomes the immediate.
    CCPALUBuilder both(7, GEN4_CPIL_AND);
    both.Src(0, kC0).Src(1, kC1).Dst(0, kD);
    both.I().SetSourceNegate(0, true);
    EXPECT_EQ(1u, Fold(both));
    EXPECT_EQ(nullptr, m_pReplacement);
    EXPECT_EQ(1u, both.I().m_RegSourceCount);
    // Register kC0 is known to hold 0xFF, yet it stays a register source with its negate. Only the
    // 0x0F of source 1 moves into the immediate with the same index.
    EXPECT_EQ(kC0, SrcReg(both.I(), 0));
    EXPECT_TRUE(both.I().GetSourceNegate(0));
    EXPECT_EQ(0x0Fu, both.I().m_pImmediates[1]);
}

TEST_F(LIRCPALUFolding, BinaryPropagation)
{
    // x * -1 -> fmov with the negate inverted.
    Constant(kC0, kMinusOne);
    CCPALUBuilder neg(7, GEN4_CPIL_FMUL);
    // The uneven swizzle shows that the move takes over the operand's channel selection along with
    // its register.
    neg.Src(0, kX, Swizzle(1, 1, 2, 3)).Src(1, kC0).Dst(0, kD);
    ASSERT_EQ(1u, Fold(neg));
    ASSERT_NE(nullptr, ALU());
    EXPECT_EQ(GEN4_CPIL_FMOV, ALU()->GetOpcode());
    EXPECT_TRUE(ALU()->GetSourceNegate(0));
    EXPECT_EQ(kX, SrcReg(*ALU(), 0));
    EXPECT_EQ(Swizzle(1, 1, 2, 3), ALU()->m_pSwizzle[ALU()->RegSource(0)]);

    // x * (1, 2, 1, 1) -> vfmul_i with 0x30 0x40 0x30 0x30.
    Constant(kC1, {kOne, kTwo, kOne, kOne});
    CCPALUBuilder vf(7, GEN4_CPIL_FMUL);
    // The constant is source 0 here and x source 1. As multiplication commutes, x becomes the only
    // register source of the immediate form.
    vf.Src(0, kC1).Src(1, kX).Dst(0, kD);
    ASSERT_EQ(1u, Fold(vf));
    ASSERT_NE(nullptr, ALU());
    EXPECT_EQ(GEN4_CPIL_VFMUL_I, ALU()->GetOpcode());
    EXPECT_EQ(0x30304030u, ALU()->m_pImmediates[0]);
    EXPECT_EQ(1u, ALU()->m_RegSourceCount);
    EXPECT_EQ(kX, SrcReg(*ALU(), 0));

    // x + 5 keeps its opcode, the constant becomes immediate 1.
    Constant(kC2, 0x40A00000);
    CCPALUBuilder add(7, GEN4_CPIL_FADD);
    // The constant stands first again, so the fold has to swap the operands: x moves to source 0
    // and 5.0 takes position 1, where the immediate is expected.
    add.Src(0, kC2).Src(1, kX).Dst(0, kD);
    ASSERT_EQ(1u, Fold(add));
    // No replacement, because the instruction itself was changed; the checks below therefore read
    // add and not ALU().
    EXPECT_EQ(nullptr, m_pReplacement);
    EXPECT_EQ(GEN4_CPIL_FADD, add.I().GetOpcode());
    EXPECT_EQ(1u, add.I().m_RegSourceCount);
    EXPECT_EQ(kX, SrcReg(add.I(), 0));
    EXPECT_TRUE(add.I().m_ImmediateSources.Test(1));
    EXPECT_EQ(0x40A00000u, add.I().m_pImmediates[1]);
}

TEST_F(LIRCPALUFolding, RegisterMovesAreCopiesOnlyWhenNothingIsLost)
{
    Constant(kC0, kOne);
    // Plain: a register copy.
    CCPALUBuilder plain(7, GEN4_CPIL_FMUL);
    // x times 1.0 without modifier, predicate or partial mask leaves x bit for bit, so a copy of
    // another instruction type can stand in for it.
    plain.Src(0, kX).Src(1, kC0).Dst(0, kD);
    ASSERT_EQ(1u, Fold(plain));
    ASSERT_NE(nullptr, m_pReplacement);
    EXPECT_EQ(GEN4_LIR_DATA_MOVEMENT, m_pReplacement->m_Type);
    EXPECT_EQ(GEN4_COMMONIL_COPYREG, static_cast<CGen4CommonDataMovementInstruction*>(m_pReplacement)->GetOpcode());
    EXPECT_EQ(kX, SrcReg(*m_pReplacement, 0));
    EXPECT_EQ(kD, DstReg(*m_pReplacement, 0));

    // Predicated: an fmov carrying the predicate.
    CCPALUBuilder pred(7, GEN4_CPIL_FMUL, 8, 1, true);
    pred.Flag(1, Swizzle(3, 3, 3, 3)).Src(0, kX).Src(1, kC0).Dst(0, kD);
    pred.I().SetPredicateInverse(true);
    ASSERT_EQ(1u, Fold(pred));
    ASSERT_NE(nullptr, ALU());
    EXPECT_EQ(GEN4_CPIL_FMOV, ALU()->GetOpcode());
    EXPECT_TRUE(ALU()->IsPredicateInstruction());
    EXPECT_TRUE(ALU()->GetPredicateInverse());
    // Index 0 is used directly, without RegSource, because the predicate's flag register is the
    // first source of a predicated instruction.
    EXPECT_EQ(1u, ALU()->m_pSourceSlots[ALU()->m_pSourceFirstSlot[0]]);
    EXPECT_EQ(Swizzle(3, 3, 3, 3), ALU()->m_pSwizzle[0]);

    // Partial mask with the unwritten channels carried: an fmov with the added source.
    CCPALUBuilder partial(7, GEN4_CPIL_FMUL);
    partial.Src(0, kX).Src(1, kC0).Dst(0, kD, 0x3);
    // This has to follow Dst, since the channels to carry come from the destination mask: 0xF
    // without 0x3 leaves 0xC, the z and w checked below.
    partial.I().AddUnwrittenDestinationsAsSources();
    ASSERT_EQ(1u, Fold(partial));
    ASSERT_NE(nullptr, ALU());
    EXPECT_EQ(GEN4_CPIL_FMOV, ALU()->GetOpcode());
    EXPECT_EQ(0x3u, ALU()->CombinedMask(ALU()->RegDest(0)));
    ASSERT_EQ(1u, ALU()->m_AddedSourceCount);
    // The carried register follows the moved operand as source 1. It is the destination itself, so
    // the two channels that are not written keep their values.
    EXPECT_EQ(kD, SrcReg(*ALU(), 1));
    EXPECT_EQ(0xCu, ALU()->AddedRegReadMask(0));

    // An integer add keeps integer negation: the move is an imov.
    Constant(kC1, 0);
    CCPALUBuilder iadd(7, GEN4_CPIL_IADD);
    iadd.Src(0, kX).Src(1, kC1).Dst(0, kD);
    // Integer and float negation differ: negating 5 as an integer gives 0xFFFFFFFB, while flipping
    // the float sign bit gives 0x80000005. An fmov would therefore change the result.
    iadd.I().SetSourceNegate(0, true);
    ASSERT_EQ(1u, Fold(iadd));
    ASSERT_NE(nullptr, ALU());
    EXPECT_EQ(GEN4_CPIL_IMOV, ALU()->GetOpcode());
    EXPECT_TRUE(ALU()->GetSourceNegate(0));
}

TEST_F(LIRCPALUFolding, TernaryPropagation)
{
    struct Case
    {
        const char* name;
        uint32_t core;
        GEN4_CPIL_OPCODE opcode;
        // The constant sits in kC0 in place of the usual register. With -1 nothing is recorded and
        // the case tests the immediate the opcode carries.
        int constant;   // register source that is constant (-1: none)
        Vec value;      // its value
        uint32_t mask;  // destination mask
        uint32_t imm;   // immediate 0 of the _IR/_RI forms
        GEN4_CPIL_OPCODE made; // the opcode itself: unchanged
        // Left empty when the instruction stays unchanged, since no replacement exists to compare
        // with.
        std::vector<uint32_t> sources; // registers of the replacement's sources
        // When set, the type and the first source are checked and the opcode in made is not.
        bool copy;      // replacement is a register copy
    };
    const auto all = [](uint32_t v) { return Vec{v, v, v, v}; };
    // mad is a x b + c, and lrp blends operand 1 by the factor in source 0 with operand 2 by the
    // rest. A factor of 1 thus leaves kY and a factor of 0 leaves kZ, but only if all four
    // channels are written and agree. In the _RI form the immediate is c, in the _IR form it is b.
    const Case cases[] = {
        {"lrp factor 1 -> operand 1", 8, GEN4_CPIL_FLRP, 0, all(kOne), 0xF, 0, GEN4_CPIL_FMOV, {kY}, true},
        {"lrp factor 0 -> operand 2", 8, GEN4_CPIL_FLRP, 0, all(kNegZero), 0xF, 0, GEN4_CPIL_FMOV, {kZ}, true},
        {"lrp factor 1,1,1,0", 8, GEN4_CPIL_FLRP, 0, {kOne, kOne, kOne, 0}, 0xF, 0, GEN4_CPIL_FLRP, {}, false},
        {"lrp factor 1 on xy", 8, GEN4_CPIL_FLRP, 0, all(kOne), 0x3, 0, GEN4_CPIL_FLRP, {}, false},
        {"lrp operand 1 constant", 8, GEN4_CPIL_FLRP, 1, all(kOne), 0xF, 0, GEN4_CPIL_FLRP, {}, false},
        {"mad c = 0 -> mul", 7, GEN4_CPIL_FMAD, 2, all(0), 0xF, 0, GEN4_CPIL_FMUL, {kX, kY}, false},
        {"mad b = 1 -> add", 7, GEN4_CPIL_FMAD, 1, all(kOne), 0xF, 0, GEN4_CPIL_FADD, {kX, kZ}, false},
        {"mad a = 1 -> add", 7, GEN4_CPIL_FMAD, 0, all(kOne), 0xF, 0, GEN4_CPIL_FADD, {kY, kZ}, false},
        {"mad b = 0 -> c", 7, GEN4_CPIL_FMAD, 1, all(0), 0xF, 0, GEN4_CPIL_FMOV, {kZ}, true},
        {"mad c = 3 -> mad_ri", 7, GEN4_CPIL_FMAD, 2, all(kThree), 0xF, 0, GEN4_CPIL_FMAD_RI, {kX, kY}, false},
        {"mad b = 3 -> mad_ir", 7, GEN4_CPIL_FMAD, 1, all(kThree), 0xF, 0, GEN4_CPIL_FMAD_IR, {kX, kZ}, false},
        {"core 8 mad c = 3 unchanged", 8, GEN4_CPIL_FMAD, 2, all(kThree), 0xF, 0, GEN4_CPIL_FMAD, {}, false},
        {"mad_ri -0 -> mul", 7, GEN4_CPIL_FMAD_RI, -1, {}, 0xF, kNegZero, GEN4_CPIL_FMUL, {kX, kY}, false},
        {"mad_ir 1 -> add", 7, GEN4_CPIL_FMAD_IR, -1, {}, 0xF, kOne, GEN4_CPIL_FADD, {kX, kY}, false},
        {"mad_ri 3 unchanged", 7, GEN4_CPIL_FMAD_RI, -1, {}, 0xF, kThree, GEN4_CPIL_FMAD_RI, {}, false},
    };
    for (const Case& c : cases)
    {
        Reset();
        if (c.constant >= 0)
        {
            Constant(kC0, c.value);
        }
        CCPALUBuilder b(c.core, c.opcode);
        ASSERT_TRUE(b.Ok()) << c.name;
        const uint32_t regs[3] = {kX, kY, kZ};
        for (unsigned int s = 0; s < b.I().m_RegSourceCount; ++s)
        {
            // Registers are handed out by source position. A form with one immediate has only two
            // register sources, so the c operand of mad_ir is kY, whereas in the full mad it is
            // kZ.
            b.Src(s, static_cast<int>(s) == c.constant ? kC0 : regs[s]);
        }
        b.Dst(0, kD, c.mask).Imm(0, c.imm);
        if (c.constant < 0)
        {
            // Only the immediate forms get the mark; for the others the value written above stays
            // an unmarked slot.
            b.I().m_ImmediateSources.SetGrowing(0);
        }
        EXPECT_EQ(1u, Fold(b)) << c.name;
        if (c.made == c.opcode)
        {
            EXPECT_EQ(nullptr, m_pReplacement) << c.name;
        }
        else if (c.copy)
        {
            ASSERT_NE(nullptr, m_pReplacement) << c.name;
            EXPECT_EQ(GEN4_LIR_DATA_MOVEMENT, m_pReplacement->m_Type) << c.name;
            EXPECT_EQ(c.sources[0], SrcReg(*m_pReplacement, 0)) << c.name;
        }
        else
        {
            ASSERT_NE(nullptr, ALU()) << c.name;
            EXPECT_EQ(c.made, ALU()->GetOpcode()) << c.name;
            // An assertion, as the loop below would otherwise ask for sources that the replacement
            // does not have.
            ASSERT_EQ(c.sources.size(), ALU()->m_RegSourceCount) << c.name;
            for (unsigned int s = 0; s < c.sources.size(); ++s)
            {
                EXPECT_EQ(c.sources[s], SrcReg(*ALU(), s)) << c.name << " source " << s;
            }
            if (c.made == GEN4_CPIL_FMAD_RI || c.made == GEN4_CPIL_FMAD_IR)
            {
                // Both cases that end in an immediate form use the constant 3.0, so one value
                // serves the two.
                EXPECT_EQ(kThree, ALU()->m_pImmediates[0]) << c.name;
                EXPECT_TRUE(ALU()->m_ImmediateSources.Test(0)) << c.name;
            }
        }
    }
}

TEST_F(LIRCPALUFolding, TernaryFoldsOfKnownOperands)
{
    // mad (1, 2, 3, 4) * 0.5 + 1 = (1.5, 2, 2.5, 3) packs; lrp 0.5 of 2 and 4 = 3.
    Constant(kC0, {kOne, kTwo, kThree, kFour});
    Constant(kC1, kHalf);
    Constant(kC2, kOne);
    CCPALUBuilder mad(7, GEN4_CPIL_FMAD);
    mad.Src(0, kC0).Src(1, kC1).Src(2, kC2).Dst(0, kD);
    ASSERT_EQ(1u, Fold(mad));
    ASSERT_NE(nullptr, ALU());
    EXPECT_EQ(GEN4_CPIL_VFMOV_I, ALU()->GetOpcode());
    EXPECT_EQ(0x48444038u, ALU()->m_pImmediates[0]);

    // There is no Reset in this test, so the new constants go to registers of their own, and kC1
    // still holds 0.5 for the two mads below.
    Constant(40, kHalf);
    Constant(41, kTwo);
    Constant(42, kFour);
    CCPALUBuilder lrp(8, GEN4_CPIL_FLRP);
    lrp.Src(0, 40).Src(1, 41).Src(2, 42).Dst(0, kD + 1);
    ASSERT_EQ(1u, Fold(lrp));
    ASSERT_NE(nullptr, ALU());
    EXPECT_EQ(GEN4_CPIL_MOV_I, ALU()->GetOpcode());
    EXPECT_EQ(kThree, ALU()->m_pImmediates[0]);

    // Two known operands: a * 2 + 0.5 with a unknown, through mad_ii.
    CCPALUBuilder rii(7, GEN4_CPIL_FMAD);
    Constant(43, kTwo);
    rii.Src(0, kX).Src(1, 43).Src(2, kC1).Dst(0, kD);
    ASSERT_EQ(1u, Fold(rii));
    ASSERT_NE(nullptr, ALU());
    EXPECT_EQ(GEN4_CPIL_FMAD_II, ALU()->GetOpcode());
    EXPECT_EQ(kTwo, ALU()->m_pImmediates[0]);
    // The immediates follow the operand order: 0 is the factor b and 1 the addend c.
    EXPECT_EQ(kHalf, ALU()->m_pImmediates[1]);
    EXPECT_EQ(kX, SrcReg(*ALU(), 0));
    // 2 * 0.5 + c: fadd_i with 1.0.
    CCPALUBuilder iir(7, GEN4_CPIL_FMAD);
    // Both factors are known, so their product 1.0 is worked out at once and only the addition to
    // x remains.
    iir.Src(0, 43).Src(1, kC1).Src(2, kX).Dst(0, kD);
    ASSERT_EQ(1u, Fold(iir));
    ASSERT_NE(nullptr, ALU());
    EXPECT_EQ(GEN4_CPIL_FADD_I, ALU()->GetOpcode());
    EXPECT_EQ(kOne, ALU()->m_pImmediates[0]);
    EXPECT_EQ(kX, SrcReg(*ALU(), 0));
}

} // namespace

namespace
{

// The decomposers write the value of an immediate form (FMUL_I, FADD_I, IADD_I, SHL_I, ...)
// without marking its slot; the fold reads it by position, so such a form over a known register
// folds to the value with that immediate: 2 x log2(e) and 2 + 0.5, and 3 << 2.
TEST_F(LIRCPALUFolding, AnUnmarkedImmediateFormFoldsWithItsValue)
{
    const struct
    {
        GEN4_CPIL_OPCODE opcode;
        // The float cases can be checked by bits: doubling 0x3FB8AA3B raises the exponent by one
        // and gives 0x4038AA3B, and 2.5 = 2 x 1.25 is 0x40200000.
        uint32_t known, immediate, folded;
    } cases[] = {
        {GEN4_CPIL_FMUL_I, kTwo, 0x3FB8AA3B, 0x4038AA3B},
        {GEN4_CPIL_FADD_I, kTwo, kHalf, 0x40200000},
        {GEN4_CPIL_SHL_I, 3, 2, 12},
    };
    for (const auto& c : cases)
    {
        Reset();
        Constant(kC0, c.known);
        CCPALUBuilder b(7, c.opcode);
        b.Src(0, kC0).Dst(0, kD).Imm(0, c.immediate);
        // This secures the precondition of the test: if the builder began to mark the slot, the
        // fold would pass without showing that position alone is enough. The size is asked first
        // because the set may hold no bits at all.
        ASSERT_FALSE(b.I().m_ImmediateSources.GetSize() != 0 && b.I().m_ImmediateSources.Test(0)) << c.opcode;
        ASSERT_EQ(1u, Fold(b)) << c.opcode;
        ASSERT_NE(nullptr, ALU()) << c.opcode;
        EXPECT_EQ(GEN4_CPIL_MOV_I, ALU()->GetOpcode()) << c.opcode;
        EXPECT_EQ(c.folded, ALU()->m_pImmediates[0]) << c.opcode;
    }
}

} // namespace
