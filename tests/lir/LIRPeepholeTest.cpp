// Peephole fusion on small listings in SSA form: the comparison of a float sum against zero, the
// indirect constant load at register + constant, and the cases each rule must leave alone; the late
// passes (peephole, pattern replacement, reordering) over seeded programs.
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSComparisonInstruction.h"
#include "tests/kernel/support/TestKernelLibrary.h"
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
    // The offset register counts bytes before render core 8 and owords on it; the immediate counts
    // owords, so a byte step that is no whole oword stays in the sum.
    const struct
    {
        const char* name;
        uint32_t core;
        uint32_t addend;
        const char* load;
        uint32_t offsetRegister; // expected after the pass
        uint32_t offset;
    } cases[] = {
        {"block load at r10 = r2 + 3 owords", 8, 3, "r11 = bload r1, r10 #5 cb=2", 2, 8},
        {"block load at r10 = r2 + 48 bytes", 7, 48, "r11 = bload r1, r10 #5 cb=2", 2, 8},
        {"block load at r10 = r2 - 32 bytes", 7, 0xFFFFFFE0u, "r11 = bload r1, r10 #5 cb=2", 2, 3},
        {"block load at r10 = r2 + 3 bytes", 7, 3, "r11 = bload r1, r10 #5 cb=2", 10, 5},
        {"a dual load of the indirect merging", 7, 48, "r11 = dload r1, r10.xxxx #5, #6 cb=2 mark cmask=17", 10, 5},
    };
    // A negated or absolute addend is not the register the load would read.
    for (const char* sum : {"r10 = cs.iadd -r2, r3", "r10 = cs.iadd |r2|, r3"})
    {
        SCOPED_TRACE(sum);
        CLoadListing l(7, std::string(sum) + "\nr11 = bload r1, r10 #5 cb=2\nout r11\n");
        ASSERT_TRUE(l.Ok()) << l.error;
        CGen4LIRInstruction* load = l.Instruction(1);
        ASSERT_EQ(RETVAL_SUCCESS, l.Instruction(0)->ConvertRegSourceToImmediate(1, 3, 0));
        ASSERT_EQ(RETVAL_SUCCESS, l.list->Peephole(l.table, &l.symbols));
        EXPECT_EQ(10u, FirstRegister(*load, 1));
        EXPECT_EQ(5u, load->m_pImmediates[0]);
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string listing = "r10 = cs.iadd r2, r3\n";
        listing += c.load;
        listing += "\nout r11\n";
        CLoadListing l(c.core, listing);
        ASSERT_TRUE(l.Ok()) << l.error;
        CGen4LIRInstruction* load = l.Instruction(1);
        ASSERT_EQ(RETVAL_SUCCESS, l.Instruction(0)->ConvertRegSourceToImmediate(1, c.addend, 0));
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

// Programs with exp2(log2(x) * y) chains, channel-parallel flag round trips, masks f ? 0xFFFFFFFF : 0 ANDed with constants, sums with
// immediates compared with 0, flag round trips through 0 / 0xFFFFFFFF, discards of 0.0/1.0 selects,
// constant loads at register + constant, and their near misses compute
// the same bits after pattern replacement and the peephole pass: the
// interpreters' power is their own exp2(log2(x) * y). On render core 8 the logarithms and exponents
// are generation 6 math instructions, into which the peephole folds moves and which it fuses.
TEST(LatePasses, IdiomsComputeTheSame)
{
    static const CLIRText text(7);
    static const CLIRText text8(8);
    const struct
    {
        const char* name;
        CPassUnderTest pass;
    } passes[] = {
        {"patterns", [](SPassContext& c) { return c.list.PatternMatchReplace(&c.table, &c.symbols); }},
        {"peephole", [](SPassContext& c) { return c.list.Peephole(&c.table, &c.symbols); }},
    };
    SRandomProgramOptions options;
    options.copies = true;
    options.powers = true;
    for (const auto& p : passes)
    {
        SCOPED_TRACE(p.name);
        for (uint32_t seed = 1; seed < 13; ++seed)
        {
            const SHarnessResult result = RunPassHarness(text, MakeRandomProgram(seed, 1, options), seed, p.pass);
            EXPECT_TRUE(result.ok) << result.failure;
            const SHarnessResult gen6 = RunPassHarness(text8, MakeRandomProgram(seed, 1, options), seed, p.pass);
            EXPECT_TRUE(gen6.ok) << gen6.failure;
            SRandomProgramOptions trips = options;
            trips.flagTrips = true;
            const SHarnessResult roundTrips = RunPassHarness(text, MakeRandomProgram(seed, 1, trips), seed, p.pass);
            EXPECT_TRUE(roundTrips.ok) << roundTrips.failure;
            const bool simd16 = seed % 2 == 0;
            const SHarnessResult lanes = RunLanePassHarness(text, MakeLaneProgram(seed, simd16, seed % 3 == 0, true),
                                                            seed, p.pass, {simd16 ? 16u : 8u, {2, 3}});
            EXPECT_TRUE(lanes.ok) << lanes.failure;
            const SHarnessResult immediates =
                RunLanePassHarness(text, MakeLaneProgram(seed, simd16, seed % 3 == 0, true, true), seed, p.pass,
                                   {simd16 ? 16u : 8u, {2, 3}});
            EXPECT_TRUE(immediates.ok) << immediates.failure;
        }
        // Discards of selects and loads at r + k, on both register-offset units.
        for (uint32_t seed = 1; seed < 33; ++seed)
        {
            for (const CLIRText* core : {&text, &text8})
            {
                const SHarnessResult fusions = RunLanePassHarness(
                    *core, MakeLaneProgram(seed, false, seed % 3 == 0, false, false, true), seed, p.pass, {8u, {2, 3}});
                EXPECT_TRUE(fusions.ok) << "render core " << core->RenderCore() << ": " << fusions.failure;
            }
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

namespace
{

// Puts x in the node at index k of the single block, with r`dest` defined by it (0: no register).
void Replace(CLoadListing& l, unsigned int k, CGen4LIRInstruction* x, uint32_t dest)
{
    CGen4LIRBasicBlock* block = l.Graph().GetBlock(0);
    CGen4LIRBasicBlock::CIterator it = block->Begin();
    for (unsigned int n = 0; n < k; ++n)
    {
        ++it;
    }
    ASSERT_EQ(RETVAL_SUCCESS, (*it)->RemoveSSAMappings(l.table));
    ASSERT_EQ(RETVAL_SUCCESS, l.Function().m_pInstructions->AddInstruction(x));
    *it = x;
    ASSERT_EQ(RETVAL_SUCCESS, x->RestoreSSAMappings(l.table));
    if (dest != 0)
    {
        ASSERT_EQ(RETVAL_SUCCESS, l.table->SetRegDefInstMapping(dest, x, it, block));
    }
}

// The placeholder at index k becomes r`dest` = f`flag` ? r`one` : r`zero` (a float select, whose
// flag source is its selecting flag, as the decomposers make it).
void MakeSelect(CLoadListing& l, unsigned int k, uint32_t dest, uint32_t flag, bool inverse, uint32_t one,
                uint32_t zero)
{
    CGen4CSALUInstruction* x = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS,
              CGen4CSALUInstruction::Create(kerneltest::Platform(7), GEN4_CSIL_SEL_F, 8, 1, false, x));
    ASSERT_EQ(1u, x->m_FlagSourceCount);
    ASSERT_EQ(2u, x->m_RegSourceCount);
    x->m_pSourceSlots[x->m_pSourceFirstSlot[0]] = flag;
    x->m_pSourceSlots[x->m_pSourceFirstSlot[x->RegSource(0)]] = one;
    x->m_pSourceSlots[x->m_pSourceFirstSlot[x->RegSource(1)]] = zero;
    x->m_pDestSlots[x->m_pDestFirstSlot[x->RegDest(0)]] = dest;
    x->SetPredicateInverse(inverse);
    // The channels written and read as the text form's own channel-serial instructions have them.
    const CGen4LIRInstruction* placeholder = l.Instruction(k);
    x->m_pWriteMask[x->RegDest(0)] = placeholder->m_pWriteMask[placeholder->RegDest(0)];
    x->m_pLiveChannelMask[x->RegDest(0)] = placeholder->m_pLiveChannelMask[placeholder->RegDest(0)];
    for (unsigned int s = 0; s < 2; ++s)
    {
        x->m_pSwizzle[x->RegSource(s)] = placeholder->m_pSwizzle[placeholder->RegSource(s)];
    }
    Replace(l, k, x, dest);
}

// The comparison f5 = r2 <how> r3 at index 0 again, as a comparison of unsigned integers.
void MakeUnsignedComparison(CLoadListing& l)
{
    const auto* model = dynamic_cast<const CGen4CSComparisonInstruction*>(l.Instruction(0));
    ASSERT_NE(nullptr, model);
    CGen4CSComparisonInstruction* u = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS,
              CGen4CSComparisonInstruction::Create(kerneltest::Platform(7), *model, GEN4_CSIL_CMP_UD, 1, u));
    ASSERT_EQ(2u, u->m_RegSourceCount);
    for (unsigned int s = 0; s < 2; ++s)
    {
        u->m_pSourceSlots[u->m_pSourceFirstSlot[u->RegSource(s)]] = 2 + s;
        u->m_pSwizzle[u->RegSource(s)] = model->m_pSwizzle[model->RegSource(s)];
    }
    ASSERT_EQ(5u, u->m_pDestSlots[u->m_pDestFirstSlot[0]]);
    Replace(l, 0, u, 5);
}

// The placeholder at index k becomes a discard by r`value` <how> 0, pixel mask in r7, into f13.
CGen4CSComparisonInstruction* MakeDiscard(CLoadListing& l, unsigned int k, uint32_t value, SHADER_COMPARISON how)
{
    CGen4CSComparisonInstruction* d = nullptr;
    EXPECT_EQ(RETVAL_SUCCESS,
              CGen4CSComparisonInstruction::Create(kerneltest::Platform(7), GEN4_CSIL_DISCARD_CMP_F, 8, 1, d));
    if (d == nullptr || d->m_RegSourceCount != 3)
    {
        ADD_FAILURE() << "no discard of three register sources";
        return nullptr;
    }
    d->SetComparison(how);
    d->m_pSourceSlots[d->m_pSourceFirstSlot[d->RegSource(0)]] = value;
    d->m_pSourceSlots[d->m_pSourceFirstSlot[d->RegSource(1)]] = 6;
    d->m_pSourceSlots[d->m_pSourceFirstSlot[d->RegSource(2)]] = 7;
    d->m_pDestSlots[d->m_pDestFirstSlot[0]] = 13;
    const CGen4LIRInstruction* placeholder = l.Instruction(k);
    for (unsigned int s = 0; s < 2; ++s)
    {
        d->m_pSwizzle[d->RegSource(s)] = placeholder->m_pSwizzle[placeholder->RegSource(s)];
    }
    EXPECT_EQ(RETVAL_SUCCESS, d->ConvertRegSourceToImmediate(1, 0, 0));
    Replace(l, k, d, 0);
    return d;
}

// f5 = r2 <how> r3 (and f6 = r4 < r5); r10 = 1.0, r11 = 0.0; r12 and r14 selects of them; r15 a sum;
// a discard by (value != 0). A discard of a 0.0/1.0 value made from one comparison discards by that
// comparison: float 22 gives discard 26, signed 24 gives 27.
TEST(Peephole, ADiscardOfAZeroOneValueDiscardsByItsComparison)
{
    const struct
    {
        const char* name;
        const char* comparison; // f5's
        bool inverse;           // r12 selects on !f5
        uint32_t second;        // r14's flag
        uint32_t zero;          // r12's and r14's 0.0 (r11), or 1.0 (r10)
        const char* sum;        // r15's line
        uint32_t tested;        // the discard's value
        SHADER_COMPARISON how;  // the discard's
        bool fused;
        GEN4_CSIL_OPCODE opcode; // expected when fused
        SHADER_COMPARISON kept;
        bool unsignedComparison;  // f5 compares unsigned integers
    } cases[] = {
        {"a select of an unsigned comparison", "icmp.gt", false, 5, 11, "cs.fadd.sat r12, r14", 12,
         SHADER_COMPARISON_NE, true, GEN4_CSIL_DISCARD_CMP_UD, SHADER_COMPARISON_GT, true},
        {"a select of a float comparison", "fcmp.gt", false, 5, 11, "cs.fadd.sat r12, r14", 12, SHADER_COMPARISON_NE,
         true, GEN4_CSIL_DISCARD_CMP_F, SHADER_COMPARISON_GT, false},
        {"a select of a signed comparison", "icmp.le", false, 5, 11, "cs.fadd.sat r12, r14", 12,
         SHADER_COMPARISON_NE, true, GEN4_CSIL_DISCARD_CMP_D, SHADER_COMPARISON_LE, false},
        {"a saturated sum of two selects of one flag", "fcmp.lt", false, 5, 11, "cs.fadd.sat r12, r14", 15,
         SHADER_COMPARISON_NE, true, GEN4_CSIL_DISCARD_CMP_F, SHADER_COMPARISON_LT, false},
        {"selects of two flags", "fcmp.lt", false, 6, 11, "cs.fadd.sat r12, r14", 15, SHADER_COMPARISON_NE, false,
         GEN4_CSIL_DISCARD_CMP_F, SHADER_COMPARISON_NE, false},
        {"an unsaturated sum", "fcmp.lt", false, 5, 11, "cs.fadd r12, r14", 15, SHADER_COMPARISON_NE, false,
         GEN4_CSIL_DISCARD_CMP_F, SHADER_COMPARISON_NE, false},
        // !f5 ? 1.0 : 0.0 holds where the comparison does not.
        {"an inverted select flag", "fcmp.gt", true, 5, 11, "cs.fadd.sat r12, r14", 12, SHADER_COMPARISON_NE,
         false, GEN4_CSIL_DISCARD_CMP_F, SHADER_COMPARISON_NE, false},
        {"a select of 1.0 or 1.0", "fcmp.gt", false, 5, 10, "cs.fadd.sat r12, r14", 12, SHADER_COMPARISON_NE, false,
         GEN4_CSIL_DISCARD_CMP_F, SHADER_COMPARISON_NE, false},
        {"a discard by equality", "fcmp.gt", false, 5, 11, "cs.fadd.sat r12, r14", 12, SHADER_COMPARISON_EQ, false,
         GEN4_CSIL_DISCARD_CMP_F, SHADER_COMPARISON_EQ, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string listing = "f5 = cs.";
        listing += c.comparison;
        listing += " r2, r3\nf6 = cs.fcmp.lt r4, r5\nr10 = movi 1065353216\nr11 = movi 0\n"
                   "r12 = cs.fadd r10, r11\nr14 = cs.fadd r10, r11\nr15 = ";
        listing += c.sum;
        listing += "\nr16 = cs.fadd r1, r6\nout r15\n";
        CLoadListing l(7, listing);
        ASSERT_TRUE(l.Ok()) << l.error;
        if (c.unsignedComparison)
        {
            MakeUnsignedComparison(l);
        }
        MakeSelect(l, 4, 12, 5, c.inverse, 10, c.zero);
        MakeSelect(l, 5, 14, c.second, false, 10, c.zero);
        CGen4CSComparisonInstruction* d = MakeDiscard(l, 7, c.tested, c.how);
        ASSERT_NE(nullptr, d);
        ASSERT_EQ(RETVAL_SUCCESS, l.list->Peephole(l.table, &l.symbols));
        const CGen4CSComparisonInstruction* n = Comparison(l, 7);
        ASSERT_NE(nullptr, n);
        if (!c.fused)
        {
            EXPECT_EQ(d, n);
            EXPECT_EQ(c.tested, FirstRegister(*n, 0));
            continue;
        }
        EXPECT_NE(d, n);
        EXPECT_EQ(c.opcode, n->GetOpcode());
        EXPECT_EQ(c.kept, n->GetComparison());
        EXPECT_EQ(13u, n->m_pDestSlots[n->m_pDestFirstSlot[0]]);
        EXPECT_EQ(2u, FirstRegister(*n, 0));
        EXPECT_EQ(3u, FirstRegister(*n, 1));
        EXPECT_FALSE(IsImmediate(*n, 1));
        ASSERT_EQ(3u, n->m_RegSourceCount);
        EXPECT_EQ(7u, FirstRegister(*n, 2));
    }
}

} // namespace

namespace
{

// A plain move r10 = r2 feeding a generation 6 math instruction: the math instruction reads r2 itself
// when every channel it reads for a channel it writes is the move's own channel.
TEST(Peephole, AMoveFeedingAGeneration6MathInstructionIsFolded)
{
    const struct
    {
        const char* name;
        uint32_t core;
        const char* move;
        const char* math;
        bool folded;
    } cases[] = {
        {"a reciprocal", 8, "r10 = cp.fmov r2", "r11 = cp.frcp r10", true},
        {"identity on the written channels", 8, "r10 = cp.fmov r2.xyxx", "r11.xy = cp.frcp r10, +r9", true},
        {"an integer move", 8, "r10 = cp.imov r2", "r11 = cp.fsqrt r10", true},
        {"a negated move", 8, "r10 = cp.fmov -r2", "r11 = cp.frcp r10", false},
        {"an absolute move", 8, "r10 = cp.fmov |r2|", "r11 = cp.frcp r10", false},
        {"a saturating move", 8, "r10 = cp.fmov.sat r2", "r11 = cp.frcp r10", false},
        {"a swap on a written channel", 8, "r10 = cp.fmov r2.yxzw", "r11.xy = cp.frcp r10, +r9", false},
        // x of the reciprocal is 1 / r10.y = 1 / r2.x, not 1 / r2.y.
        {"a channel the move moves read through the math swizzle", 8, "r10 = cp.fmov r2.xxzw",
         "r11.x = cp.frcp r10.yyyy, +r9", false},
        // Where f5 fails r10 is r4, not r2.
        {"a predicated move", 8, "(f5) r10 = cp.fmov r2, +r4", "r11 = cp.frcp r10", false},
        {"generation 5.75", 7, "r10 = cp.fmov r2", "r11 = cp.frcp r10", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string listing = "f5 = regflag r1\n";
        listing += c.move;
        listing += "\n";
        listing += c.math;
        listing += "\nout r11\n";
        CLoadListing l(c.core, listing);
        ASSERT_TRUE(l.Ok()) << l.error;
        CGen4LIRInstruction* math = l.Instruction(2);
        const uint32_t swizzle = math->m_pSwizzle[math->RegSource(0)];
        ASSERT_EQ(RETVAL_SUCCESS, l.list->Peephole(l.table, &l.symbols));
        EXPECT_EQ(math, l.Instruction(2));
        EXPECT_EQ(c.folded ? 2u : 10u, FirstRegister(*math, 0));
        EXPECT_EQ(swizzle, math->m_pSwizzle[math->RegSource(0)]);
        EXPECT_EQ(c.folded ? 0u : 1u, l.table->GetRegUseInstMappingSize(10));
    }
}

// sqrt r10.x, r2 then sqrt r11.y, r2 over r10: one sqrt writing .xy over what the first carried.
TEST(Peephole, TwoGeneration6MathInstructionsOfOneSourceIntoTwoChannelsBecomeOne)
{
    const struct
    {
        const char* name;
        uint32_t core;
        const char* first;
        const char* second;
        bool fused;
    } cases[] = {
        {"two square roots", 8, "r10.x = cp.fsqrt r2, +r9<yzw>", "r11.y = cp.fsqrt r2, +r10<xzw>", true},
        {"another swizzle", 8, "r10.x = cp.fsqrt r2, +r9<yzw>", "r11.y = cp.fsqrt r2.yyyy, +r10<xzw>", false},
        {"another source", 8, "r10.x = cp.fsqrt r3, +r9<yzw>", "r11.y = cp.fsqrt r2, +r10<xzw>", false},
        {"another function", 8, "r10.x = cp.frcp r2, +r9<yzw>", "r11.y = cp.fsqrt r2, +r10<xzw>", false},
        // sqrt |a| and sqrt a differ for a negative a.
        {"an absolute source", 8, "r10.x = cp.fsqrt |r2|, +r9<yzw>", "r11.y = cp.fsqrt r2, +r10<xzw>", false},
        {"a negated source", 8, "r10.x = cp.fsqrt r2, +r9<yzw>", "r11.y = cp.fsqrt -r2, +r10<xzw>", false},
        {"one saturates", 8, "r10.x = cp.fsqrt r2, +r9<yzw>", "r11.y = cp.fsqrt.sat r2, +r10<xzw>", false},
        {"a whole first write", 8, "r10 = cp.fsqrt r2", "r11.y = cp.fsqrt r2, +r10<xzw>", false},
        {"generation 5.75", 7, "r10.x = cp.fsqrt r2, +r9<yzw>", "r11.y = cp.fsqrt r2, +r10<xzw>", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string listing = c.first;
        listing += "\n";
        listing += c.second;
        listing += "\nout r11\n";
        CLoadListing l(c.core, listing);
        ASSERT_TRUE(l.Ok()) << l.error;
        CGen4LIRInstruction* second = l.Instruction(1);
        ASSERT_EQ(RETVAL_SUCCESS, l.list->Peephole(l.table, &l.symbols));
        EXPECT_EQ(second, l.Instruction(1));
        ASSERT_EQ(1u, second->m_AddedSourceCount);
        const unsigned int carried = second->m_RegSourceCount - 1;
        EXPECT_EQ(c.fused ? 9u : 10u, FirstRegister(*second, carried));
        // Written x and y; the old value keeps z and w (y alone, and x, z, w, when not fused).
        EXPECT_EQ(c.fused ? 0x3u : 0x2u, second->CombinedMask(second->RegDest(0)) & 0xFu);
        EXPECT_EQ(c.fused ? 0xCu : 0xDu, second->AddedRegReadMask(0) & 0xFu);
        EXPECT_EQ(c.fused ? 0u : 1u, l.table->GetRegUseInstMappingSize(10));
    }
}

// r10 = r2.xxzw; r11 = rcp r10; r12.x = r11 (core 8). The move of r2 cannot be folded into the rcp,
// whose y would read r2.x; the move r12.x = r11 becomes rcp r12.x, r10, which, looked at again in
// its node, folds it: rcp r12.x, r2.
TEST(Peephole, AReplacementIsLookedAtAgainInItsNode)
{
    CLoadListing l(8, "r10 = cp.fmov r2.xxzw\nr11 = cp.frcp r10\nr12.x = cp.fmov r11, +r9<yzw>\nout r12\n");
    ASSERT_TRUE(l.Ok()) << l.error;
    CGen4LIRInstruction* move = l.Instruction(2);
    ASSERT_EQ(RETVAL_SUCCESS, l.list->Peephole(l.table, &l.symbols));
    const auto* n = dynamic_cast<const CGen4CPALUInstruction*>(l.Instruction(2));
    ASSERT_NE(nullptr, n);
    EXPECT_NE(move, n);
    EXPECT_EQ(GEN4_CPIL_FRCP, n->GetOpcode());
    EXPECT_EQ(12u, n->m_pDestSlots[n->m_pDestFirstSlot[n->RegDest(0)]]);
    EXPECT_EQ(0x1u, n->CombinedMask(n->RegDest(0)) & 0xFu);
    EXPECT_EQ(2u, FirstRegister(*n, 0));
    EXPECT_EQ(10u, FirstRegister(*l.Instruction(1), 0));
}

} // namespace
