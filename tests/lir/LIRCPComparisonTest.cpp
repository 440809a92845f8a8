// The channel-parallel comparison: layout and creation, the conditional modifier of each comparison,
// the flag copy, the infinity workaround (listed and run in the EU interpreter), folding of a known
// operand into an immediate source 1, and the value-numbering key.
#include "GHAL3D/lir/Gen4RegImmedMap.h"
#include "GHAL3D/lir/instructions/Gen4CPComparisonInstruction.h"
#include "tests/lir/support/CPALUTestInstruction.h"
#include "tests/lir/support/LIRConversionRun.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace GHAL3D;
using namespace G4HDL;
using lirtest::CConversionRun;
using lirtest::Swizzle;

namespace
{

using Lines = std::vector<std::string>;

// A comparison of sources r2 and r3 into flag `flag`, written channels `mask`.
class CCompare
{
public:
    // Sets up a complete comparison by writing the operand arrays directly. Sources use the
    // identity swizzle, and the only destination is the flag, whose write mask is given per
    // component.
    CCompare(uint32_t core, GEN4_CPIL_OPCODE opcode, SHADER_COMPARISON comparison, uint32_t flag = 0,
             uint32_t mask = 0xF)
    {
        EXPECT_EQ(1u, CGen4CPComparisonInstruction::Create(kerneltest::Platform(core), opcode, 8, m_pI));
        // EXPECT does not leave the constructor when creation fails, so the null test does. I()
        // must not be used on such an object.
        if (m_pI == nullptr)
        {
            return;
        }
        m_pI->SetComparison(comparison);
        // Slots are reached in two steps: RegSource(n) gives the operand index, behind any flag
        // source, and m_pSourceFirstSlot gives that operand's first entry in m_pSourceSlots.
        m_pI->m_pSourceSlots[m_pI->m_pSourceFirstSlot[m_pI->RegSource(0)]] = 2;
        m_pI->m_pSourceSlots[m_pI->m_pSourceFirstSlot[m_pI->RegSource(1)]] = 3;
        m_pI->m_pSwizzle[m_pI->RegSource(0)] = CGen4LIRInstruction::kIdentitySwizzle;
        m_pI->m_pSwizzle[m_pI->RegSource(1)] = CGen4LIRInstruction::kIdentitySwizzle;
        m_pI->m_pDestSlots[m_pI->m_pDestFirstSlot[0]] = flag;
        m_pI->m_pWriteMask[0] = mask;
    }
    ~CCompare() { CGen4CPComparisonInstruction::Delete(m_pI); }
    // The object owns its instruction and deletes it in the destructor, so a copy would delete it
    // twice.
    CCompare(const CCompare&) = delete;
    CCompare& operator=(const CCompare&) = delete;
    CGen4CPComparisonInstruction& I() { return *m_pI; }

private:
    CGen4CPComparisonInstruction* m_pI = nullptr;
};

Lines Convert(CGen4CPComparisonInstruction& i, uint32_t core = 7, RETVAL expected = 1)
{
    // Every call uses a new run, so one instruction can be converted, changed and converted again,
    // and each listing holds only its own lines.
    CConversionRun run(core);
    EXPECT_EQ(expected, run.Convert(i));
    return run.Lines();
}

// The comparison has its flag as destination and no register destination. Its creation uses the
// same statuses as the ALU instruction, but covers cores 3 to 9 at the ends tested here.
TEST(LIRCPComparison, LayoutCreationAndModifiers)
{
    // The constructor passes NONE to SetComparison, which ignores it, so the initial not-equal is
    // what the check below sees.
    CCompare c(7, GEN4_CPIL_FCMP, SHADER_COMPARISON_NONE);
    CGen4CPComparisonInstruction& i = c.I();
    EXPECT_EQ(GEN4_LIR_CP_COMPARISON, i.m_Type);
    EXPECT_EQ(0u, i.m_FlagSourceCount);
    EXPECT_EQ(2u, i.m_RegSourceCount);
    EXPECT_EQ(1u, i.m_FlagDestCount);
    EXPECT_EQ(0u, i.m_RegDestCount);
    EXPECT_GE(i.m_ImmediateCount, 2u);
    EXPECT_EQ(SHADER_COMPARISON_NE, i.GetComparison()) << "not-equal until set, and 0 keeps it";
    i.SetComparison(SHADER_COMPARISON_LT);
    i.SetComparison(SHADER_COMPARISON_NONE);
    EXPECT_EQ(SHADER_COMPARISON_LT, i.GetComparison());
    // Index 2 is the last modifier entry, enough for one flag source and two register sources;
    // index 3 is dropped by the setters and reads back as false.
    i.SetSourceNegate(2, true);
    i.SetSourceAbsolute(3, true);
    i.SetSourceNegate(3, true);
    EXPECT_TRUE(i.GetSourceNegate(2));
    EXPECT_FALSE(i.GetSourceNegate(3));
    EXPECT_FALSE(i.GetSourceAbsolute(3));

    CGen4CPComparisonInstruction* out = nullptr;
    for (uint32_t core : {3u, 9u})
    {
        EXPECT_EQ(1u, CGen4CPComparisonInstruction::Create(kerneltest::Platform(core), GEN4_CPIL_UCMP, 8, out));
        CGen4CPComparisonInstruction::Delete(out);
    }
    for (uint32_t core : {2u, 10u})
    {
        EXPECT_EQ(8u, CGen4CPComparisonInstruction::Create(kerneltest::Platform(core), GEN4_CPIL_FCMP, 8, out));
        EXPECT_EQ(nullptr, out);
    }
    EXPECT_EQ(2u, CGen4CPComparisonInstruction::Create(kerneltest::Platform(7), GEN4_CPIL_FADD, 8, out));
    EXPECT_EQ(nullptr, out);
}

TEST(LIRCPComparison, ConditionalModifierPerComparison)
{
    // Indexed by the comparison's number. Entry 0 is only a filler, since the loop starts at 1 and
    // NONE could not be set through the constructor anyway.
    const char* expected[] = {"", "cmp.g.f0.0 (8)", "cmp.z.f0.0 (8)", "cmp.ge.f0.0 (8)",
                              "cmp.l.f0.0 (8)", "cmp.nz.f0.0 (8)", "cmp.le.f0.0 (8)"};
    for (uint32_t k = 1; k <= 6; ++k)
    {
        CCompare c(7, GEN4_CPIL_FCMP, static_cast<SHADER_COMPARISON>(k));
        EXPECT_EQ((Lines{std::string(expected[k]) + " null.0:f r2.0<4>.xyzw:f r3.0<4>.xyzw:f { Align16 }"}),
                  Convert(c.I()))
            << k;
    }
    // Preset to a value that is no result, so the 0 read afterwards has to come from the call.
    // Comparison 0 is valid and gives no modifier, while 7 is rejected.
    uint32_t modifier = 99;
    EXPECT_TRUE(CGen4CPComparisonInstruction::ConditionalModifier(0, modifier));
    EXPECT_EQ(0u, modifier) << "no comparison: no conditional modifier";
    EXPECT_FALSE(CGen4CPComparisonInstruction::ConditionalModifier(7, modifier));
    // SetComparison does not reject the unknown value 7; it is the conversion that fails on it.
    CCompare seven(7, GEN4_CPIL_FCMP, static_cast<SHADER_COMPARISON>(7));
    EXPECT_TRUE(Convert(seven.I(), 7, 2).empty()) << "status 2, nothing emitted";

    // Types, modifiers, swizzles and the NaN-aware compare.
    CCompare u(7, GEN4_CPIL_UCMP, SHADER_COMPARISON_LT, 1);
    u.I().SetSourceAbsolute(0, true);
    u.I().SetSourceNegate(1, true);
    // The components are given in x to w order, so (3, 2, 1, 0) prints as wzyx. Modifiers and
    // swizzle stay with their own source.
    u.I().m_pSwizzle[u.I().RegSource(1)] = Swizzle(3, 2, 1, 0);
    EXPECT_EQ((Lines{"cmp.l.f0.1 (8) null.0:ud (abs)r2.0<4>.xyzw:ud -r3.0<4>.wzyx:ud { Align16 }"}), Convert(u.I()));
    CCompare n(7, GEN4_CPIL_FCMPN, SHADER_COMPARISON_EQ);
    EXPECT_EQ((Lines{"cmpn.z.f0.0 (8) null.0:f r2.0<4>.xyzw:f r3.0<4>.xyzw:f { Align16 }"}), Convert(n.I()));
}

TEST(LIRCPComparison, FlagCopyAndWorkaroundListings)
{
    // The carried flag value lives in f0.0 while the compare writes f0.1: copied first.
    CCompare copy(7, GEN4_CPIL_ICMP, SHADER_COMPARISON_GT, 1, 0x3);
    // The mask 0x3 leaves z and w unwritten, so the old flag becomes a source. It takes operand
    // index 0, ahead of the register sources, which is why index 0 is used to set its slot.
    copy.I().AddUnwrittenDestinationsAsSources();
    ASSERT_EQ(1u, copy.I().m_PredicateSourceCount);
    copy.I().m_pSourceSlots[copy.I().m_pSourceFirstSlot[0]] = 0;
    // The copy moves the whole 16-bit flag as one word and with NoMask, so disabled channels are
    // carried over too. It has to precede the compare, which then replaces only the written
    // channels.
    EXPECT_EQ((Lines{"mov (1) f0.1<1>:uw f0.0<0;1,0>:uw { Align1, NoMask }",
                     "cmp.g.f0.1 (8) null.0:d r2.0<4>.xyzw:d r3.0<4>.xyzw:d { Align16 }"}),
              Convert(copy.I()));
    copy.I().m_pSourceSlots[copy.I().m_pSourceFirstSlot[0]] = 1;
    EXPECT_EQ(1u, Convert(copy.I()).size()) << "same flag register: no copy";

    CCompare eq(7, GEN4_CPIL_FCMP, SHADER_COMPARISON_EQ, 1);
    eq.I().SetInfinityWorkaroundEnable(true);
    // Step one finds equal bit patterns. Where they are equal, the sign is stripped and the flag
    // stays set only for infinity. The last compare, as floats, decides the channels still clear.
    // So Inf/Inf is settled by its bits, 1/1 is cleared and then set again by the float compare,
    // and NaN/NaN is cleared and stays clear.
    EXPECT_EQ((Lines{"cmp.z.f0.1 (8) null.0:ud r2.0<4>.xyzw:ud r3.0<4>.xyzw:ud { Align16 }",
                     "(+f0.1.xyzw ) and (8) acc0.0.xyzw:ud r2.0<4>.xyzw:ud 0x7FFFFFFF:ud { Align16 }",
                     "(+f0.1.xyzw ) cmp.z.f0.1 (8) null.0:ud acc0.0<4>.xyzw:ud 0x7F800000:ud { Align16 }",
                     "(-f0.1.xyzw ) cmp.z.f0.1 (8) null.0:f r2.0<4>.xyzw:f r3.0<4>.xyzw:f { Align16 }"}),
              Convert(eq.I()));
    CCompare ne(7, GEN4_CPIL_FCMP, SHADER_COMPARISON_NE, 1);
    ne.I().SetInfinityWorkaroundEnable(true);
    // The mirror image of the equal case, with each predicate inverted: a clear flag means equal
    // bits. Equal infinities stay clear, and other channels end up set and are decided by the
    // float compare, so NaN/NaN comes out as not equal.
    EXPECT_EQ((Lines{"cmp.nz.f0.1 (8) null.0:ud r2.0<4>.xyzw:ud r3.0<4>.xyzw:ud { Align16 }",
                     "(-f0.1.xyzw ) and (8) acc0.0.xyzw:ud r2.0<4>.xyzw:ud 0x7FFFFFFF:ud { Align16 }",
                     "(-f0.1.xyzw ) cmp.nz.f0.1 (8) null.0:ud acc0.0<4>.xyzw:ud 0x7F800000:ud { Align16 }",
                     "(+f0.1.xyzw ) cmp.nz.f0.1 (8) null.0:f r2.0<4>.xyzw:f r3.0<4>.xyzw:f { Align16 }"}),
              Convert(ne.I()));
    // With an immediate source 1 the workaround is not needed: one compare.
    eq.I().ConvertRegSourceToImmediate(1, 0x7F800000, 0);
    EXPECT_EQ((Lines{"cmp.z.f0.1 (8) null.0:f r2.0<4>.xyzw:f 0x7F800000:f { Align16 }"}), Convert(eq.I()));
}

// Runs a compare of the eight channel pairs (a in r2, b in r3) into f0.0 and returns the flag.
uint16_t RunCompare(CCompare& c, const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                    uint16_t flagBefore = 0)
{
    CConversionRun run(7);
    EXPECT_EQ(1u, run.Convert(c.I()));
    eutest::CEUMachine m(7);
    for (unsigned int d = 0; d < 8; ++d)
    {
        // Shorter vectors are repeated over the eight channels; an empty one would divide by zero.
        m.SetGrfDword(2, d, a[d % a.size()]);
        m.SetGrfDword(3, d, b[d % b.size()]);
    }
    // The flag is loaded before the run because channels outside the write mask keep it. Only f0.0
    // is read back, so the comparison has to be built with flag 0.
    m.SetFlag(0, flagBefore);
    EXPECT_TRUE(run.Run(m));
    return m.Flag(0);
}

TEST(LIRCPComparison, WorkaroundRuns)
{
    constexpr uint32_t kInf = 0x7F800000, kNegInf = 0xFF800000, kOne = 0x3F800000, kTwo = 0x40000000,
                       kNaN = 0x7FC00001;
    // Channels: +Inf/+Inf, +Inf/-Inf, 1/1, NaN/NaN (same bits), -Inf/-Inf, 1/2, 1/2, 2/1.
    const std::vector<uint32_t> a = {kInf, kInf, kOne, kNaN, kNegInf, kOne, kOne, kTwo};
    const std::vector<uint32_t> b = {kInf, kNegInf, kOne, kNaN, kNegInf, kTwo, kTwo, kOne};
    struct Case
    {
        SHADER_COMPARISON comparison;
        uint16_t expected; // bit d: channel d
    };
    // Channel 0 is the rightmost bit. GE holds in channels 0, 1, 2, 4 and 7, giving 10010111. The
    // NaN pair in channel 3 is false for all but NE, which is therefore the exact complement of
    // EQ.
    const Case cases[] = {
        {SHADER_COMPARISON_EQ, 0b00010101},
        {SHADER_COMPARISON_NE, 0b11101010},
        {SHADER_COMPARISON_GE, 0b10010111},
        {SHADER_COMPARISON_LE, 0b01110101},
    };
    for (const Case& c : cases)
    {
        CCompare cmp(7, GEN4_CPIL_FCMP, c.comparison);
        cmp.I().SetInfinityWorkaroundEnable(true);
        EXPECT_EQ(c.expected, RunCompare(cmp, a, b)) << c.comparison;
    }
}

// A compare writing only some channels leaves the flag bits of the others as they were: channel d is
// component d mod 4 of its vector. a < b in channels 0, 2, 4, 6 (x and z of both vectors).
TEST(LIRCPComparison, PartialWriteMaskKeepsTheOtherFlagChannels)
{
    const std::vector<uint32_t> a = {1, 5, uint32_t(-3), 4, 0, 9, 2, 2};
    const std::vector<uint32_t> b = {2, 4, uint32_t(-2), 4, 1, 8, 3, 1};
    // With all channels written the result is 0x55. Mask 0x5 covers channels 0, 2, 4 and 6, so
    // those bits become 1 and the bits of 0xAA remain, giving 0xFF; mask 0x1 covers channels 0 and
    // 4, giving 0x11.
    const struct
    {
        uint32_t mask;
        uint16_t before;
        uint16_t after;
    } cases[] = {
        {0x5, 0x00AA, 0x00FF}, // x, z set; y, w kept set
        {0xA, 0x00FF, 0x0055}, // y, w cleared; x, z kept set
        {0x1, 0x0000, 0x0011}, // x only
        {0xF, 0x00AA, 0x0055},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mask);
        CCompare cmp(7, GEN4_CPIL_ICMP, SHADER_COMPARISON_LT, 0, c.mask);
        EXPECT_EQ(c.after, RunCompare(cmp, a, b, c.before));
    }
    // The infinity workaround sequence too: equal in channels 0, 2, 4 (not the NaNs); written x, z.
    constexpr uint32_t kInf = 0x7F800000, kNegInf = 0xFF800000, kOne = 0x3F800000, kTwo = 0x40000000,
                       kNaN = 0x7FC00001;
    CCompare cmp(7, GEN4_CPIL_FCMP, SHADER_COMPARISON_EQ, 0, 0x5);
    cmp.I().SetInfinityWorkaroundEnable(true);
    // The full result would be 0x15. Within x and z it sets bits 0, 2 and 4 and clears bit 6; the
    // other bits stay as in 0xAA, so the flag is 0xBF. No step of the sequence may touch the
    // unwritten channels, although their old bits also feed its predicates.
    EXPECT_EQ(0x00BFu, RunCompare(cmp, {kInf, kInf, kOne, kNaN, kNegInf, kOne, kOne, kTwo},
                                  {kInf, kNegInf, kOne, kNaN, kNegInf, kTwo, kTwo, kOne}, 0x00AA));
}

// Folding with r2 or r3 known per channel through the map.
struct SFold
{
    // The fixture owns both the map and the instruction that folding returns, and releases both in
    // its destructor, so a test block needs no cleanup of its own.
    SFold() { EXPECT_EQ(1u, CGen4RegImmedMap::Create(map)); }
    ~SFold()
    {
        CGen4LIRInstruction::Delete(replacement);
        CGen4RegImmedMap::Delete(map);
    }
    void Known(uint32_t reg, const std::vector<uint32_t>& v)
    {
        for (unsigned int c = 0; c < 4; ++c)
        {
            // A list of one value makes all four channels the same constant; a list of four gives
            // each channel its own.
            EXPECT_EQ(1u, map->SetRegisterChannelImmedMapping(reg, static_cast<EU_CHANNEL>(c), v[c % v.size()]));
        }
    }
    CGen4CPComparisonInstruction* Made() const
    {
        // The downcast is unchecked, so call this only after folding has returned a replacement.
        return static_cast<CGen4CPComparisonInstruction*>(replacement);
    }
    CGen4RegImmedMap* map = nullptr;
    CGen4LIRInstruction* replacement = nullptr;
};

TEST(LIRCPComparison, FoldingMakesSource1AnImmediate)
{
    constexpr uint32_t kOne = 0x3F800000, kTwo = 0x40000000, kHalf = 0x3F000000, k33 = 0x40533333;
    {
        // c > x becomes x < c.
        SFold f;
        f.Known(2, {kTwo});
        // The comparison is 2.0 > -r3, with the constant in source 0. An immediate can stand only
        // in source 1, so the operands change places and GT turns into LT: -r3 < 2.0.
        CCompare c(7, GEN4_CPIL_FCMP, SHADER_COMPARISON_GT, 1, 0xF);
        c.I().SetSourceNegate(1, true);
        c.I().m_Flags.Value = SGen4LIRInstructionFlags::kSecondHalf;
        ASSERT_EQ(1u, c.I().ConstantFolding(f.replacement, nullptr, f.map));
        ASSERT_NE(nullptr, f.replacement);
        EXPECT_EQ(2u, c.I().m_RegSourceCount) << "the folded instruction is left as it was";
        CGen4CPComparisonInstruction& m = *f.Made();
        EXPECT_EQ(GEN4_CPIL_FCMP, m.GetOpcode());
        EXPECT_EQ(SHADER_COMPARISON_LT, m.GetComparison());
        EXPECT_EQ(1u, m.m_RegSourceCount);
        EXPECT_EQ(3u, m.m_pSourceSlots[m.m_pSourceFirstSlot[m.RegSource(0)]]);
        EXPECT_TRUE(m.GetSourceNegate(0)) << "x keeps its modifier";
        // Only one register source is left, yet the immediate keeps position 1, which is why both
        // the mark and the value are looked up at index 1.
        EXPECT_TRUE(m.m_ImmediateSources.Test(1));
        EXPECT_EQ(kTwo, m.m_pImmediates[1]);
        EXPECT_EQ(1u, m.m_pDestSlots[m.m_pDestFirstSlot[0]]);
        EXPECT_EQ(SGen4LIRInstructionFlags::kSecondHalf, m.m_Flags.Value);
        // Having been carried over and checked, the bit is cleared, because the listing below is
        // for an instruction without it.
        m.m_Flags.Value = 0;
        EXPECT_EQ((Lines{"cmp.l.f0.1 (8) null.0:f -r3.0<4>.xyzw:f 0x40000000:f { Align16 }"}), Convert(m));
    }
    {
        // Per-channel constants that pack: opcode 23 with a VF immediate.
        SFold f;
        f.Known(3, {kOne, kTwo, kHalf, 0});
        CCompare c(7, GEN4_CPIL_FCMP, SHADER_COMPARISON_GE);
        ASSERT_EQ(1u, c.I().ConstantFolding(f.replacement, nullptr, f.map));
        ASSERT_NE(nullptr, f.replacement);
        EXPECT_EQ(GEN4_CPIL_VFCMP_I, f.Made()->GetOpcode());
        // One byte per channel with x lowest: 1.0 is 0x30, 2.0 is 0x40, 0.5 is 0x20 and 0 is 0x00.
        // The constant was already in source 1, so GE is not turned round.
        EXPECT_EQ(0x00204030u, f.Made()->m_pImmediates[1]);
        EXPECT_EQ(SHADER_COMPARISON_GE, f.Made()->GetComparison());
        const Lines lines = Convert(*f.Made());
        ASSERT_EQ(1u, lines.size());
        EXPECT_NE(std::string::npos, lines[0].find(":vf")) << lines[0];
    }
    struct NoFold
    {
        const char* name;
        GEN4_CPIL_OPCODE opcode;
        std::vector<uint32_t> known;
    };
    // Declining to fold is not an error: the status stays 1 and the replacement stays null. 3.3
    // has no exact form in the four fraction bits of a packed float, so one such channel is enough
    // to prevent the packing.
    const NoFold none[] = {
        {"3.3 does not pack", GEN4_CPIL_FCMP, {kOne, k33, kOne, kOne}},
        {"integers take no VF", GEN4_CPIL_ICMP, {1, 2, 3, 4}},
        {"cmpn with a scalar", GEN4_CPIL_FCMPN, {kOne}},
    };
    for (const NoFold& n : none)
    {
        SFold f;
        f.Known(3, n.known);
        CCompare c(7, n.opcode, SHADER_COMPARISON_EQ);
        EXPECT_EQ(1u, c.I().ConstantFolding(f.replacement, nullptr, f.map)) << n.name;
        EXPECT_EQ(nullptr, f.replacement) << n.name;
    }
    {
        // Both known, or neither: nothing; a negated UD operand is not a constant.
        SFold f;
        f.Known(2, {5});
        f.Known(3, {7});
        CCompare both(7, GEN4_CPIL_UCMP, SHADER_COMPARISON_EQ);
        EXPECT_EQ(1u, both.I().ConstantFolding(f.replacement, nullptr, f.map));
        EXPECT_EQ(nullptr, f.replacement);
        CCompare negated(7, GEN4_CPIL_UCMP, SHADER_COMPARISON_EQ);
        // Source 1 is pointed at r9, which the map does not know, so that r2 = 5 is the only
        // candidate and the negation alone prevents the fold.
        negated.I().m_pSourceSlots[negated.I().m_pSourceFirstSlot[negated.I().RegSource(1)]] = 9;
        negated.I().SetSourceNegate(0, true);
        EXPECT_EQ(1u, negated.I().ConstantFolding(f.replacement, nullptr, f.map));
        EXPECT_EQ(nullptr, f.replacement);
    }
    {
        // A carried flag value goes along with the new instruction.
        SFold f;
        f.Known(3, {kOne});
        CCompare c(7, GEN4_CPIL_FCMP, SHADER_COMPARISON_EQ, 1, 0x3);
        c.I().AddUnwrittenDestinationsAsSources();
        // The old flag value is in f0.0 and the comparison writes f0.1, so the folded instruction
        // still needs the flag copy when it is converted.
        c.I().m_pSourceSlots[c.I().m_pSourceFirstSlot[0]] = 0;
        ASSERT_EQ(1u, c.I().ConstantFolding(f.replacement, nullptr, f.map));
        ASSERT_NE(nullptr, f.replacement);
        CGen4CPComparisonInstruction& m = *f.Made();
        ASSERT_EQ(1u, m.m_PredicateSourceCount);
        EXPECT_EQ(0u, m.m_pSourceSlots[m.m_pSourceFirstSlot[0]]);
        // The carried flag is read for exactly the channels that are not written: mask 0x3 covers
        // x and y, which leaves 0xC for z and w.
        EXPECT_EQ(0xCu, m.AddedFlagReadMask(0));
        EXPECT_EQ(0x3u, m.CombinedMask(0));
        EXPECT_EQ(2u, Convert(m).size()) << "flag copy, then the compare";
    }
}

TEST(LIRCPComparison, ValueNumberingKey)
{
    // Copies the key's bytes and releases it. If no key is made the result is empty; two empty
    // results compare equal, but the inequality checks below would then fail.
    const auto key = [](CGen4CPComparisonInstruction& i) {
        SGen4LIRValueNumberingHashKey* k = nullptr;
        EXPECT_EQ(1u, i.CreateHashKey(k));
        std::vector<uint8_t> bytes;
        if (k != nullptr)
        {
            EXPECT_EQ(uint32_t(GEN4_LIR_CP_COMPARISON), k->Type);
            const uint8_t* p = reinterpret_cast<const uint8_t*>(k);
            bytes.assign(p, p + ValueNumberingHashKeySize(GEN4_LIR_CP_COMPARISON));
            SGen4LIRValueNumberingHashKey::Delete(k);
        }
        return bytes;
    };
    CCompare a(7, GEN4_CPIL_FCMP, SHADER_COMPARISON_LT);
    CCompare b(7, GEN4_CPIL_FCMP, SHADER_COMPARISON_LT);
    EXPECT_EQ(key(a.I()), key(b.I()));
    b.I().SetComparison(SHADER_COMPARISON_LE);
    EXPECT_NE(key(a.I()), key(b.I()));
    CCompare c(7, GEN4_CPIL_FCMP, SHADER_COMPARISON_LT);
    // The workaround flag has to be part of the key because it changes the emitted sequence while
    // the operands and the comparison stay the same.
    c.I().SetInfinityWorkaroundEnable(true);
    EXPECT_NE(key(a.I()), key(c.I()));
    CCompare d(7, GEN4_CPIL_FCMP, SHADER_COMPARISON_LT);
    d.I().SetSourceAbsolute(1, true);
    EXPECT_NE(key(a.I()), key(d.I()));
    CCompare e(7, GEN4_CPIL_FCMP, SHADER_COMPARISON_LT);
    e.I().m_pSwizzle[e.I().RegSource(0)] = Swizzle(0, 0, 0, 0);
    EXPECT_NE(key(a.I()), key(e.I()));
}

} // namespace
