// Peephole fusion on small listings in SSA form: the comparison of a float sum against zero, the
// indirect constant load at register + constant, and the cases each rule must leave alone; the late
// passes (peephole, pattern replacement, reordering) over seeded programs.
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSComparisonInstruction.h"
#include "tests/lir/support/LoadMergingFixture.h"
#include "tests/lir/support/PassHarness.h"

#include <gtest/gtest.h>

#include <string>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

// The comparison at index k of the listing after the pass.
const CGen4CSComparisonInstruction* Comparison(const CLoadListing& l, unsigned int k)
{
    return dynamic_cast<const CGen4CSComparisonInstruction*>(l.Instruction(k));
}

uint32_t FirstRegister(const CGen4LIRInstruction& i, unsigned int source)
{
    return i.m_pSourceSlots[i.m_pSourceFirstSlot[i.RegSource(source)]];
}

bool IsImmediate(const CGen4LIRInstruction& i, unsigned int p)
{
    return p < i.m_ImmediateCount && i.m_ImmediateSources.GetSize() > p && i.m_ImmediateSources.Test(p);
}

// t = r2 + b; cmp(t, 0). The add and the comparison are made from the text form, then given their
// immediates and modifiers.
struct SSumCase
{
    const char* name;
    const char* add;        // the add's line
    bool addImmediate;      // source 1 of the add becomes 2.0
    bool negateComparison;  // the comparison reads -t
    const char* comparison; // "fcmp.gt" or "icmp.gt"
    bool fused;
    // Expected when fused, worked out by hand: (r2 + 2.0) > 0 is r2 > -2.0 (0xC0000000);
    // -(r2 + 2.0) > 0 is -r2 > 2.0; (r2 + r3) < 0 is r2 < -r3.
    uint32_t immediate;
    bool negate0;
    bool negate1;
};

TEST(Peephole, AComparisonOfAFloatSumAgainstZeroComparesTheAddends)
{
    const SSumCase cases[] = {
        {"sum with 2.0", "r10 = cs.fadd r2, r3", true, false, "fcmp.gt", true, 0xC0000000u, false, false},
        {"negated sum with 2.0", "r10 = cs.fadd r2, r3", true, true, "fcmp.gt", true, 0x40000000u, true, false},
        {"sum of registers", "r10 = cs.fadd r2, r3", false, false, "fcmp.lt", true, 0, false, true},
        // sat(a + b) >= 0 always holds, a >= -b not.
        {"saturated add", "r10 = cs.fadd.sat r2, r3", true, false, "fcmp.gt", false, 0, false, false},
        // The sum's bits compared as integers do not order as the addends do.
        {"integer comparison", "r10 = cs.fadd r2, r3", true, false, "icmp.gt", false, 0, false, false},
        {"predicated add", "(f5) r10 = cs.fadd r2, r3, +r4", true, false, "fcmp.gt", false, 0, false, false},
    };
    for (const SSumCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string listing = "f5 = regflag r1\n";
        listing += c.add;
        listing += "\nf11 = cs.";
        listing += c.comparison;
        listing += " r10, r6\nout r10\n";
        CLoadListing l(7, listing);
        ASSERT_TRUE(l.Ok()) << l.error;
        CGen4LIRInstruction* add = l.Instruction(1);
        CGen4LIRInstruction* compare = l.Instruction(2);
        if (c.addImmediate)
        {
            ASSERT_EQ(RETVAL_SUCCESS, add->ConvertRegSourceToImmediate(1, 0x40000000u, 0));
        }
        ASSERT_EQ(RETVAL_SUCCESS, compare->ConvertRegSourceToImmediate(1, 0, 0));
        compare->SetSourceNegate(0, c.negateComparison);
        ASSERT_EQ(RETVAL_SUCCESS, l.list->Peephole(l.table, &l.symbols));
        const CGen4CSComparisonInstruction* n = Comparison(l, 2);
        ASSERT_NE(nullptr, n);
        if (!c.fused)
        {
            EXPECT_EQ(compare, n);
            EXPECT_EQ(10u, FirstRegister(*n, 0));
            continue;
        }
        EXPECT_NE(compare, n);
        EXPECT_EQ(GEN4_CSIL_CMP_F, n->GetOpcode());
        EXPECT_EQ(compare->m_pDestSlots[0], n->m_pDestSlots[0]);
        EXPECT_EQ(static_cast<const CGen4CSComparisonInstruction*>(compare)->GetComparison(), n->GetComparison());
        EXPECT_EQ(2u, FirstRegister(*n, 0));
        EXPECT_EQ(c.negate0, n->GetSourceNegate(0));
        if (c.addImmediate)
        {
            ASSERT_TRUE(IsImmediate(*n, 1));
            EXPECT_EQ(c.immediate, n->m_pImmediates[1]);
        }
        else
        {
            EXPECT_EQ(3u, FirstRegister(*n, 1));
            EXPECT_EQ(c.negate1, n->GetSourceNegate(1));
        }
    }
}

TEST(Peephole, AnIndirectLoadAtRegisterPlusConstantTakesTheConstant)
{
    const struct
    {
        const char* name;
        const char* load;
        uint32_t offsetRegister; // expected after the pass
        uint32_t offset;
    } cases[] = {
        {"block load at r10 = r2 + 3", "r11 = bload r1, r10 #5 cb=2", 2, 8},
        {"a dual load of the indirect merging", "r11 = dload r1, r10.xxxx #5, #6 cb=2 mark cmask=17", 10, 5},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string listing = "r10 = cs.iadd r2, r3\n";
        listing += c.load;
        listing += "\nout r11\n";
        CLoadListing l(7, listing);
        ASSERT_TRUE(l.Ok()) << l.error;
        CGen4LIRInstruction* load = l.Instruction(1);
        ASSERT_EQ(RETVAL_SUCCESS, l.Instruction(0)->ConvertRegSourceToImmediate(1, 3, 0));
        ASSERT_EQ(RETVAL_SUCCESS, l.list->Peephole(l.table, &l.symbols));
        EXPECT_EQ(load, l.Instruction(1));
        EXPECT_EQ(c.offsetRegister, FirstRegister(*load, 1));
        EXPECT_EQ(c.offset, load->m_pImmediates[0]);
    }
}

} // namespace

namespace
{

// Seeded programs (with the real ALU families' copies and moves) and divergent lane programs
// compute the same after each of the late passes: peephole fusion, pattern replacement, and
// reordering over fresh liveness sets.
TEST(LatePasses, SeededProgramsComputeTheSame)
{
    static const CLIRText text(7);
    const struct
    {
        const char* name;
        CPassUnderTest pass;
    } passes[] = {
        {"peephole", [](SPassContext& c) { return c.list.Peephole(&c.table, &c.symbols); }},
        {"patterns", [](SPassContext& c) { return c.list.PatternMatchReplace(&c.table, &c.symbols); }},
        {"reordering",
         [](SPassContext& c) -> RETVAL
         {
             const unsigned int values = c.symbols.GetValueCount();
             const RETVAL live = c.list.ComputeLivenessSets(values, false, false);
             return Failed(live) ? live : c.list.ReorderInstructions(values, 8, 128, &c.symbols, true);
         }},
    };
    SRandomProgramOptions options;
    options.copies = true;
    for (const auto& p : passes)
    {
        SCOPED_TRACE(p.name);
        for (uint32_t seed = 1; seed < 9; ++seed)
        {
            const SHarnessResult result = RunPassHarness(text, MakeRandomProgram(seed, 1, options), seed, p.pass);
            EXPECT_TRUE(result.ok) << result.failure;
            const bool simd16 = seed % 2 == 0;
            const SHarnessResult lanes = RunLanePassHarness(text, MakeLaneProgram(seed, simd16, true), seed, p.pass,
                                                            {simd16 ? 16u : 8u, {2, 3}});
            EXPECT_TRUE(lanes.ok) << lanes.failure;
        }
    }
}

} // namespace

namespace
{

// The swizzle of text such as "yxzw": selector c in bits 2c and 2c + 1.
uint32_t Swizzle(const char* s)
{
    uint32_t swizzle = 0;
    for (unsigned int c = 0; c < 4; ++c)
    {
        swizzle |= static_cast<uint32_t>(std::string("xyzw").find(s[c])) << (2 * c);
    }
    return swizzle;
}

// r10 = a op b, read by one move into r11: the move's destination is written by the op itself, the
// move's swizzle composed into the op's (for channel c of the move, the op's selector for the channel
// the move reads), the move's previous value carried over.
TEST(Peephole, AResultReadOnlyByAMoveIsWrittenWhereTheMoveWrites)
{
    const struct
    {
        const char* name;
        const char* producer;
        const char* move;
        const char* more; // lines after the move
        bool fused;
        uint32_t mask;                // expected when fused
        const char* swizzle0;
        const char* swizzle1;
        bool saturate;
    } cases[] = {
        {"partial write through a swap", "r10 = cp.fadd r2, r3", "r11.xy = cp.fmov r10.yxzw, +r9", "", true, 0x3,
         "yxzw", "yxzw", false},
        // A's yzwx then the move's wzyx: x reads A's w (x), y A's z (w), z A's y (z), w A's x (y).
        {"composed swizzles", "r10 = cp.fadd r2.yzwx, r3", "r11 = cp.fmov r10.wzyx", "", true, 0xF, "xwzy", "wzyx",
         false},
        {"a saturating op keeps saturating", "r10 = cp.fadd.sat r2, r3", "r11 = cp.fmov r10", "", true, 0xF, "xyzw",
         "xyzw", true},
        {"a second use", "r10 = cp.fadd r2, r3", "r11.xy = cp.fmov r10.yxzw, +r9", "out r10\n", false, 0, "", "",
         false},
        {"a negated move", "r10 = cp.fadd r2, r3", "r11 = cp.fmov -r10", "", false, 0, "", "", false},
        {"an absolute move", "r10 = cp.fadd r2, r3", "r11 = cp.fmov |r10|", "", false, 0, "", "", false},
        {"a saturating move", "r10 = cp.fadd r2, r3", "r11 = cp.fmov.sat r10", "", false, 0, "", "", false},
        {"a predicated move", "r10 = cp.fadd r2, r3", "(f5) r11 = cp.fmov r10, +r9", "", false, 0, "", "", false},
        {"a predicated op", "(f5) r10 = cp.fadd r2, r3, +r4", "r11 = cp.fmov r10", "", false, 0, "", "", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string listing = "f5 = regflag r1\n";
        listing += c.producer;
        listing += "\n";
        listing += c.move;
        listing += "\n";
        listing += c.more;
        listing += "out r11\n";
        CLoadListing l(7, listing);
        ASSERT_TRUE(l.Ok()) << l.error;
        CGen4LIRInstruction* producer = l.Instruction(1);
        CGen4LIRInstruction* move = l.Instruction(2);
        const bool partial = (move->CombinedMask(move->RegDest(0)) & 0xFu) != 0xFu;
        ASSERT_EQ(RETVAL_SUCCESS, l.list->Peephole(l.table, &l.symbols));
        EXPECT_EQ(producer, l.Instruction(1));
        CGen4LIRInstruction* n = l.Instruction(2);
        if (!c.fused)
        {
            EXPECT_EQ(move, n);
            EXPECT_EQ(10u, FirstRegister(*n, 0));
            continue;
        }
        ASSERT_NE(move, n);
        const auto* alu = dynamic_cast<const CGen4CPALUInstruction*>(n);
        ASSERT_NE(nullptr, alu);
        EXPECT_EQ(GEN4_CPIL_FADD, alu->GetOpcode());
        EXPECT_EQ(11u, n->m_pDestSlots[n->m_pDestFirstSlot[n->RegDest(0)]]);
        EXPECT_EQ(c.mask, n->CombinedMask(n->RegDest(0)) & 0xFu);
        EXPECT_EQ(c.saturate, n->GetDestinationSaturate(0));
        EXPECT_EQ(2u, FirstRegister(*n, 0));
        EXPECT_EQ(3u, FirstRegister(*n, 1));
        EXPECT_EQ(Swizzle(c.swizzle0), n->m_pSwizzle[n->RegSource(0)]);
        EXPECT_EQ(Swizzle(c.swizzle1), n->m_pSwizzle[n->RegSource(1)]);
        ASSERT_EQ(partial ? 3u : 2u, n->m_RegSourceCount);
        if (partial)
        {
            EXPECT_EQ(9u, FirstRegister(*n, 2));
        }
    }
}

} // namespace
