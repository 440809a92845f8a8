// Pattern replacement on small listings in SSA form: the flag round trip t = f ? 0xFFFFFFFF : 0,
// t != 0; the select (f ? 0xFFFFFFFF : 0) AND k; exp2(log2(x) * y) as one power; and what each rule
// leaves alone.
#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CPComparisonInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSComparisonInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CommonFlowControlInstruction.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/lir/support/LoadMergingFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

uint32_t FirstRegister(const CGen4LIRInstruction& i, unsigned int operand)
{
    return i.m_pSourceSlots[i.m_pSourceFirstSlot[operand]];
}

// "yxzw" as a swizzle word (two bits per channel, x lowest).
uint32_t Swizzle(const char* s)
{
    uint32_t swizzle = 0;
    for (unsigned int c = 0; c < 4; ++c)
    {
        swizzle |= static_cast<uint32_t>(std::string("xyzw").find(s[c])) << (2 * c);
    }
    return swizzle;
}

bool IsImmediate(const CGen4LIRInstruction& i, unsigned int p)
{
    return p < i.m_ImmediateCount && i.m_ImmediateSources.GetSize() > p && i.m_ImmediateSources.Test(p);
}

// The listing's blocks read the workaround table of `client` (null: none).
void UseWorkarounds(CLoadListing& l, GhalInterface* client)
{
    for (unsigned int b = 0; b < l.Graph().GetBlockCount(); ++b)
    {
        l.Graph().GetBlock(b)->m_pGlobalData = client;
    }
}

// The placeholder at index k (a move of 0xFFFFFFFF into r11) becomes the mask idiom's second move:
// r11 = 0xFFFFFFFF under f5 (or not f5), over r10.
void MakeMask(CLoadListing& l, unsigned int k, bool inverse, uint32_t core = 7)
{
    CGen4LIRBasicBlock* block = l.Graph().GetBlock(0);
    CGen4LIRBasicBlock::CIterator it = block->Begin();
    for (unsigned int n = 0; n < k; ++n)
    {
        ++it;
    }
    CGen4CSALUInstruction* x = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS,
              CGen4CSALUInstruction::Create(kerneltest::Platform(core), GEN4_CSIL_MOV_I, 8, 1, true, x));
    x->m_pImmediates[0] = 0xFFFFFFFFu;
    x->m_ImmediateSources.SetGrowing(0);
    x->AddUnwrittenDestinationsAsSources();
    ASSERT_EQ(1u, x->m_FlagSourceCount);
    ASSERT_EQ(1u, x->m_AddedSourceCount);
    x->m_pSourceSlots[x->m_pSourceFirstSlot[0]] = 5;
    x->m_pSourceSlots[x->m_pSourceFirstSlot[x->RegSource(x->m_RegSourceCount - 1)]] = 10;
    x->m_pDestSlots[x->m_pDestFirstSlot[x->RegDest(0)]] = 11;
    x->SetPredicateInverse(inverse);
    ASSERT_EQ(RETVAL_SUCCESS, (*it)->RemoveSSAMappings(l.table));
    ASSERT_EQ(RETVAL_SUCCESS, l.Function().m_pInstructions->AddInstruction(x));
    *it = x;
    ASSERT_EQ(RETVAL_SUCCESS, x->RestoreSSAMappings(l.table));
    ASSERT_EQ(RETVAL_SUCCESS, l.table->SetRegDefInstMapping(11, x, it, block));
}

// f5 from r1; t = r10 (0) then r11 (0xFFFFFFFF under f5); g = t != 0 into f12, read as r13's predicate.
std::string RoundTrip(const char* comparison)
{
    std::string listing = "f5 = regflag r1\nr10 = movi 0\n";
    listing += "r11 = movi 4294967295\nf12 = cs.";
    listing += comparison;
    listing += " r11, r6\n(f12) r13 = cs.fadd r2, r3, +r4\nout r13\n";
    return listing;
}

TEST(PatternReplacement, AFlagRoundTripReadsTheFlagItself)
{
    const struct
    {
        const char* name;
        const char* predicate;
        const char* comparison;
        uint32_t against;  // the comparison's immediate
        uint32_t expected; // the flag r13 reads after the pass, worked out by hand
    } cases[] = {
        {"t != 0", "(f5)", "icmp.ne", 0, 5},
        // With an inverted predicate t means "not f5".
        {"inverted predicate", "(!f5)", "icmp.ne", 0, 12},
        {"against 1", "(f5)", "icmp.ne", 1, 12},
        {"equal", "(f5)", "icmp.eq", 0, 12},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CLoadListing l(7, RoundTrip(c.comparison));
        ASSERT_TRUE(l.Ok()) << l.error;
        MakeMask(l, 2, std::string(c.predicate) == "(!f5)");
        ASSERT_EQ(RETVAL_SUCCESS, l.Instruction(3)->ConvertRegSourceToImmediate(1, c.against, 0));
        ASSERT_EQ(RETVAL_SUCCESS, l.list->PatternMatchReplace(l.table, &l.symbols));
        const CGen4LIRInstruction* reader = l.Instruction(4);
        EXPECT_EQ(c.expected, FirstRegister(*reader, 0));
        EXPECT_EQ(c.expected == 5 ? 0u : 1u, l.table->GetRegUseInstMappingSize(12));
    }
}

TEST(PatternReplacement, AMaskAndAConstantBecomeASelect)
{
    const struct
    {
        const char* name;
        const char* predicate;
        const char* conjunction;
        bool replaced;
    } cases[] = {
        {"(f ? ~0 : 0) & 7", "(f5)", "r14 = cs.and r11, r7", true},
        {"inverted predicate", "(!f5)", "r14 = cs.and r11, r7", false},
        // A predicated AND keeps its old value where f9 fails.
        {"predicated and", "(f5)", "(f9) r14 = cs.and r11, r7, +r4", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string listing = "f5 = regflag r1\nf9 = regflag r2\nr10 = movi 0\nr11 = movi 4294967295\n";
        listing += c.conjunction;
        listing += "\nout r14\n";
        CLoadListing l(7, listing);
        ASSERT_TRUE(l.Ok()) << l.error;
        MakeMask(l, 3, std::string(c.predicate) == "(!f5)");
        CGen4LIRInstruction* conjunction = l.Instruction(4);
        ASSERT_EQ(RETVAL_SUCCESS, conjunction->ConvertRegSourceToImmediate(1, 7, 0));
        ASSERT_EQ(RETVAL_SUCCESS, l.list->PatternMatchReplace(l.table, &l.symbols));
        const auto* n = dynamic_cast<const CGen4CSALUInstruction*>(l.Instruction(4));
        ASSERT_NE(nullptr, n);
        if (!c.replaced)
        {
            EXPECT_EQ(conjunction, n);
            continue;
        }
        // sel(!f5) r10, 7: the 0 where f5 fails, 7 where it holds.
        EXPECT_EQ(GEN4_CSIL_SEL_UD, n->GetOpcode());
        EXPECT_EQ(14u, n->m_pDestSlots[n->m_pDestFirstSlot[n->RegDest(0)]]);
        EXPECT_EQ(5u, FirstRegister(*n, 0));
        EXPECT_TRUE(n->GetPredicateInverse());
        EXPECT_EQ(10u, FirstRegister(*n, n->RegSource(0)));
        ASSERT_TRUE(IsImmediate(*n, 1));
        EXPECT_EQ(7u, n->m_pImmediates[1]);
    }
}

TEST(PatternReplacement, ExpOfAProductWithALogarithmIsAPower)
{
    const struct
    {
        const char* name;
        uint32_t core;
        const char* product;
        bool negated; // the product's source 1 negated
        bool replaced;
        bool moved; // a move of the exponent before the power
        bool workaround; // byte 23 bit 6
        bool negatedExp2; // the exp2 reads -r11
    } cases[] = {
        {"exp2(log2(x) * y)", 7, "r11 = cs.fmul r10, r3", false, true, false, false, false},
        {"exp2(log2(x) * -y) before core 8", 7, "r11 = cs.fmul r10, r3", true, true, false, false, false},
        {"exp2(log2(x) * -y) on core 8", 8, "r11 = cs.fmul r10, r3", true, true, true, false, false},
        {"a saturated product", 7, "r11 = cs.fmul.sat r10, r3", false, false, false, false, false},
        {"a predicated product", 7, "(f5) r11 = cs.fmul r10, r3, +r4", false, false, false, false, false},
        {"the power workaround", 7, "r11 = cs.fmul r10, r3", false, false, false, true, false},
        {"the power workaround on core 8", 8, "r11 = cs.fmul r10, r3", true, false, false, true, false},
        // exp2(-(log2(x) * y)) is no pow(x, y).
        {"a negated exp2 source", 7, "r11 = cs.fmul r10, r3", false, false, false, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string listing = "f5 = regflag r1\nr10 = cs.flog r2\n";
        listing += c.product;
        listing += "\nr12 = cs.fexp r11\nout r12\n";
        CLoadListing l(c.core, listing);
        ASSERT_TRUE(l.Ok()) << l.error;
        l.Instruction(2)->SetSourceNegate(1, c.negated);
        CGen4LIRInstruction* exp2 = l.Instruction(3);
        exp2->SetSourceNegate(0, c.negatedExp2);
        const unsigned int values = l.symbols.m_ValueCounter;
        uint8_t bytes[kWorkaroundTableSize] = {};
        bytes[23] = c.workaround ? 0x40 : 0;
        GhalInterface client{};
        client.m_pWaTable = bytes;
        UseWorkarounds(l, &client);
        const RETVAL result = l.list->PatternMatchReplace(l.table, &l.symbols);
        UseWorkarounds(l, nullptr);
        ASSERT_EQ(RETVAL_SUCCESS, result);
        const unsigned int at = c.moved ? 4 : 3;
        const auto* n = dynamic_cast<const CGen4CSALUInstruction*>(l.Instruction(at));
        ASSERT_NE(nullptr, n);
        if (!c.replaced)
        {
            EXPECT_EQ(exp2, n);
            EXPECT_EQ(values, l.symbols.m_ValueCounter);
            continue;
        }
        EXPECT_EQ(GEN4_CSIL_FPOW, n->GetOpcode());
        EXPECT_EQ(12u, n->m_pDestSlots[n->m_pDestFirstSlot[n->RegDest(0)]]);
        EXPECT_EQ(2u, FirstRegister(*n, n->RegSource(0)));
        if (!c.moved)
        {
            EXPECT_EQ(3u, FirstRegister(*n, n->RegSource(1)));
            EXPECT_EQ(c.negated, n->GetSourceNegate(1));
            continue;
        }
        // mov fresh = -r3; pow r2, fresh; the fresh register is the next value.
        const auto* v = dynamic_cast<const CGen4CSALUInstruction*>(l.Instruction(3));
        ASSERT_NE(nullptr, v);
        EXPECT_EQ(GEN4_CSIL_MOV_F, v->GetOpcode());
        EXPECT_EQ(3u, FirstRegister(*v, v->RegSource(0)));
        EXPECT_TRUE(v->GetSourceNegate(0));
        const uint32_t fresh = l.symbols.m_FixedRegisterCount + values;
        EXPECT_EQ(fresh, v->m_pDestSlots[v->m_pDestFirstSlot[v->RegDest(0)]]);
        EXPECT_EQ(fresh, FirstRegister(*n, n->RegSource(1)));
        EXPECT_FALSE(n->GetSourceNegate(1));
        EXPECT_EQ(values + 1, l.symbols.m_ValueCounter);
    }
}

uint32_t Destination(const CGen4LIRInstruction& i)
{
    return i.m_pDestSlots[i.m_pDestFirstSlot[i.RegDest(0)]];
}

// r10 = log2(r2); r11 = r10 * r3; r13 (an optional partial write over r11); r12 = exp2(...).
TEST(PatternReplacement, AChannelParallelExpOfAProductWithALogarithmIsAPower)
{
    const struct
    {
        const char* name;
        uint32_t core;
        const char* logarithm;
        const char* product;
        const char* between; // a line between the product and the exp2
        const char* exp2;
        bool workaround; // byte 23 bit 6
        bool replaced;
        bool moved;            // a float move of the exponent before the power
        bool negated;          // expected: the power's (or the move's) source 1 negated
        const char* swizzle1;  // expected: the power's (or the move's) source-1 swizzle
        uint32_t mask;         // expected: the power's channels
    } cases[] = {
        {"exp2(log2(x) * y)", 7, "r10 = cp.flog r2", "r11 = cp.fmul r10, r3", "", "r12 = cp.fexp r11", false, true,
         false, false, "xyzw", 0xF},
        {"the power workaround", 7, "r10 = cp.flog r2", "r11 = cp.fmul r10, r3", "", "r12 = cp.fexp r11", true, false,
         false, false, "", 0},
        {"-y before core 8", 7, "r10 = cp.flog r2", "r11 = cp.fmul r10, -r3", "", "r12 = cp.fexp r11", false, true,
         false, true, "xyzw", 0xF},
        {"-y on core 8", 8, "r10 = cp.flog r2", "r11 = cp.fmul r10, -r3", "", "r12 = cp.fexp r11", false, true, true,
         true, "xyzw", 0xF},
        {"a swizzled y on core 8", 8, "r10 = cp.flog r2", "r11 = cp.fmul r10, r3.yxzw", "", "r12 = cp.fexp r11", false,
         true, true, false, "yxzw", 0xF},
        {"a plain y on core 8", 8, "r10 = cp.flog r2", "r11 = cp.fmul r10, r3", "", "r12 = cp.fexp r11", false, true,
         false, false, "xyzw", 0xF},
        // r13.x is r7; y and z, which the exp2 reads, are still the product's.
        {"through a partial write of other channels", 7, "r10 = cp.flog r2", "r11 = cp.fmul r10, r3",
         "r13.x = cp.imov r7, +r11<yzw>", "r12.yz = cp.fexp r13, +r8<xw>", false, true, false, false, "xyzw", 0x6},
        {"through a partial write of a channel read", 7, "r10 = cp.flog r2", "r11 = cp.fmul r10, r3",
         "r13.x = cp.imov r7, +r11<yzw>", "r12.xy = cp.fexp r13, +r8<zw>", false, false, false, false, "", 0},
        {"a saturated product", 7, "r10 = cp.flog r2", "r11 = cp.fmul.sat r10, r3", "", "r12 = cp.fexp r11", false,
         false, false, false, "", 0},
        {"a saturated logarithm", 7, "r10 = cp.flog.sat r2", "r11 = cp.fmul r10, r3", "", "r12 = cp.fexp r11", false,
         false, false, false, "", 0},
        {"a predicated product", 7, "r10 = cp.flog r2", "(f5) r11 = cp.fmul r10, r3, +r4", "", "r12 = cp.fexp r11",
         false, false, false, false, "", 0},
        {"a predicated logarithm", 7, "(f5) r10 = cp.flog r2, +r4", "r11 = cp.fmul r10, r3", "", "r12 = cp.fexp r11",
         false, false, false, false, "", 0},
        // -log2(x) * y is log2(x) * -y: a negate on the product's source 0 is not the power's.
        {"a negated logarithm read", 7, "r10 = cp.flog r2", "r11 = cp.fmul -r10, r3", "", "r12 = cp.fexp r11", false,
         false, false, false, "", 0},
        {"a swizzled logarithm read", 7, "r10 = cp.flog r2", "r11 = cp.fmul r10.yxzw, r3", "", "r12 = cp.fexp r11",
         false, false, false, false, "", 0},
        {"a negated exp2 source", 7, "r10 = cp.flog r2", "r11 = cp.fmul r10, r3", "", "r12 = cp.fexp -r11", false,
         false, false, false, "", 0},
        // exp2(r11.yxzw).x is the power of channel y of x and y.
        {"a swizzled exp2 source", 7, "r10 = cp.flog r2", "r11 = cp.fmul r10, r3", "", "r12 = cp.fexp r11.yxzw",
         false, false, false, false, "", 0},
        // The power writes under E's predicate, over E's old value.
        {"a predicated exp2", 7, "r10 = cp.flog r2", "r11 = cp.fmul r10, r3", "", "(f5) r12 = cp.fexp r11, +r8", false,
         true, false, false, "xyzw", 0xF},
        {"a predicated exp2 of -y on core 8", 8, "r10 = cp.flog r2", "r11 = cp.fmul r10, -r3", "",
         "(!f5) r12 = cp.fexp r11, +r8", false, true, true, true, "xyzw", 0xF},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string listing = "f5 = regflag r1\n";
        listing += c.logarithm;
        listing += "\n";
        listing += c.product;
        listing += "\n";
        if (c.between[0] != 0)
        {
            listing += c.between;
            listing += "\n";
        }
        listing += c.exp2;
        listing += "\nout r12\n";
        CLoadListing l(c.core, listing);
        ASSERT_TRUE(l.Ok()) << l.error;
        uint8_t bytes[kWorkaroundTableSize] = {};
        bytes[23] = c.workaround ? 0x40 : 0;
        GhalInterface client{};
        client.m_pWaTable = bytes;
        UseWorkarounds(l, &client);
        const unsigned int at = c.between[0] != 0 ? 4 : 3;
        CGen4LIRInstruction* exp2 = l.Instruction(at);
        const unsigned int values = l.symbols.m_ValueCounter;
        const RETVAL result = l.list->PatternMatchReplace(l.table, &l.symbols);
        UseWorkarounds(l, nullptr);
        ASSERT_EQ(RETVAL_SUCCESS, result);
        const auto* n = dynamic_cast<const CGen4CPALUInstruction*>(l.Instruction(c.moved ? at + 1 : at));
        ASSERT_NE(nullptr, n);
        if (!c.replaced)
        {
            EXPECT_EQ(exp2, n);
            EXPECT_EQ(values, l.symbols.m_ValueCounter);
            continue;
        }
        EXPECT_EQ(GEN4_CPIL_FPOW, n->GetOpcode());
        EXPECT_EQ(12u, Destination(*n));
        EXPECT_EQ(c.mask, n->CombinedMask(n->RegDest(0)) & 0xFu);
        EXPECT_EQ(2u, FirstRegister(*n, n->RegSource(0)));
        EXPECT_FALSE(n->GetSourceNegate(0));
        const bool predicated = c.exp2[0] == '(';
        EXPECT_EQ(predicated, n->IsPredicateInstruction());
        if (predicated)
        {
            ASSERT_EQ(1u, n->m_FlagSourceCount);
            EXPECT_EQ(5u, n->m_pSourceSlots[n->m_pSourceFirstSlot[0]]);
            EXPECT_EQ(c.exp2[1] == '!', n->GetPredicateInverse());
        }
        if (c.mask != 0xF || predicated)
        {
            // The exp2's old value: of x and w, or of every channel where the predicate fails.
            ASSERT_EQ(1u, n->m_AddedSourceCount);
            EXPECT_EQ(8u, FirstRegister(*n, n->RegSource(n->m_RegSourceCount - 1)));
            EXPECT_EQ(predicated ? 0xFu : 0x9u, n->AddedRegReadMask(0) & 0xFu);
        }
        if (!c.moved)
        {
            EXPECT_EQ(3u, FirstRegister(*n, n->RegSource(1)));
            EXPECT_EQ(c.negated, n->GetSourceNegate(1));
            EXPECT_EQ(Swizzle(c.swizzle1), n->m_pSwizzle[n->RegSource(1)]);
            EXPECT_EQ(values, l.symbols.m_ValueCounter);
            continue;
        }
        // fresh = mov -r3 (or r3.yxzw); pow r2, fresh with neither modifier nor swizzle.
        const auto* v = dynamic_cast<const CGen4CPALUInstruction*>(l.Instruction(at));
        ASSERT_NE(nullptr, v);
        EXPECT_EQ(GEN4_CPIL_FMOV, v->GetOpcode());
        EXPECT_EQ(predicated, v->IsPredicateInstruction());
        if (predicated)
        {
            ASSERT_EQ(1u, v->m_FlagSourceCount);
            EXPECT_EQ(5u, v->m_pSourceSlots[v->m_pSourceFirstSlot[0]]);
            EXPECT_EQ(c.exp2[1] == '!', v->GetPredicateInverse());
        }
        EXPECT_EQ(3u, FirstRegister(*v, v->RegSource(0)));
        EXPECT_EQ(c.negated, v->GetSourceNegate(0));
        EXPECT_EQ(Swizzle(c.swizzle1), v->m_pSwizzle[v->RegSource(0)]);
        const uint32_t fresh = l.symbols.m_FixedRegisterCount + values;
        EXPECT_EQ(fresh, Destination(*v));
        EXPECT_EQ(fresh, FirstRegister(*n, n->RegSource(1)));
        EXPECT_FALSE(n->GetSourceNegate(1));
        EXPECT_EQ(0xE4u, n->m_pSwizzle[n->RegSource(1)]);
        EXPECT_EQ(values + 1, l.symbols.m_ValueCounter);
        EXPECT_EQ(v, l.table->GetRegDefInstMapping(fresh));
    }
}

// f5 = r2 <how> (r3, or r9 = 2.0); t = f5 ? 0xFFFFFFFF : 0 in r11; a generation 6 IF (t != 0) to
// label 77 becomes an IF by f5's comparison itself.
TEST(PatternReplacement, AGeneration6BranchOnAMaskValueBranchesOnTheComparison)
{
    const struct
    {
        const char* name;
        const char* comparison; // f5's line
        bool unsignedComparison; // f5 made again as a comparison of unsigned integers
        bool immediateOperand;   // f5's source 1 made the immediate 5
        GEN4_COMMONIL_OPCODE branch;
        uint32_t branchImmediate; // the IF's immediate 0
        bool inverseMask;
        bool replaced;
        GEN4_COMMONIL_OPCODE opcode; // expected
        bool registerOperand;        // expected: the IF compares with r3
        uint32_t immediate;          // expected with an immediate
    } cases[] = {
        {"a move of 2.0", "f5 = cs.fcmp.gt r2, r9", false, false, GEN4_COMMONIL_IF_D_CMP_IMM, 0, false, true,
         GEN4_COMMONIL_IF_F_CMP_IMM, false, 0x40000000u},
        {"a register", "f5 = cs.fcmp.gt r2, r3", false, false, GEN4_COMMONIL_IF_D_CMP_IMM, 0, false, true,
         GEN4_COMMONIL_IF_F_CMP_REG, true, 0},
        {"a signed comparison with a register", "f5 = cs.icmp.gt r2, r3", false, false, GEN4_COMMONIL_IF_F_CMP_IMM, 0,
         false, true, GEN4_COMMONIL_IF_D_CMP_REG, true, 0},
        {"a signed comparison with an immediate", "f5 = cs.icmp.gt r2, r3", false, true, GEN4_COMMONIL_IF_UD_CMP_IMM,
         0, false, true, GEN4_COMMONIL_IF_D_CMP_IMM, false, 5},
        {"an unsigned comparison with a register", "f5 = cs.icmp.gt r2, r3", true, false, GEN4_COMMONIL_IF_D_CMP_IMM,
         0, false, true, GEN4_COMMONIL_IF_UD_CMP_REG, true, 0},
        {"an unsigned comparison with a move of 2.0", "f5 = cs.icmp.gt r2, r9", true, false,
         GEN4_COMMONIL_IF_D_CMP_IMM, 0, false, true, GEN4_COMMONIL_IF_UD_CMP_IMM, false, 0x40000000u},
        // t != 1 holds everywhere: t is 0 or all ones.
        {"against 1", "f5 = cs.fcmp.gt r2, r9", false, false, GEN4_COMMONIL_IF_D_CMP_IMM, 1, false, false,
         GEN4_COMMONIL_IF_F, false, 0},
        {"an inverted mask", "f5 = cs.fcmp.gt r2, r9", false, false, GEN4_COMMONIL_IF_D_CMP_IMM, 0, true, false,
         GEN4_COMMONIL_IF_F, false, 0},
        {"an IF comparing two registers", "f5 = cs.fcmp.gt r2, r9", false, false, GEN4_COMMONIL_IF_D_CMP_REG, 0,
         false, false, GEN4_COMMONIL_IF_F, false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string listing = c.comparison;
        listing += "\nr9 = movi 1073741824\nr10 = movi 0\nr11 = movi 4294967295\nout r11\n";
        CLoadListing l(8, listing);
        ASSERT_TRUE(l.Ok()) << l.error;
        MakeMask(l, 3, c.inverseMask, 8);
        auto* k = dynamic_cast<CGen4CSComparisonInstruction*>(l.Instruction(0));
        ASSERT_NE(nullptr, k);
        if (c.unsignedComparison)
        {
            CGen4CSComparisonInstruction* u = nullptr;
            ASSERT_EQ(RETVAL_SUCCESS, CGen4CSComparisonInstruction::Create(kerneltest::Platform(8), *k,
                                                                           GEN4_CSIL_CMP_UD, 1, u));
            for (unsigned int s = 0; s < 2; ++s)
            {
                u->m_pSourceSlots[u->m_pSourceFirstSlot[u->RegSource(s)]] = FirstRegister(*k, k->RegSource(s));
                u->m_pSwizzle[u->RegSource(s)] = k->m_pSwizzle[k->RegSource(s)];
            }
            CGen4LIRBasicBlock* block = l.Graph().GetBlock(0);
            CGen4LIRBasicBlock::CIterator it = block->Begin();
            ASSERT_EQ(RETVAL_SUCCESS, k->RemoveSSAMappings(l.table));
            ASSERT_EQ(RETVAL_SUCCESS, l.Function().m_pInstructions->AddInstruction(u));
            *it = u;
            ASSERT_EQ(RETVAL_SUCCESS, u->RestoreSSAMappings(l.table));
            ASSERT_EQ(RETVAL_SUCCESS, l.table->SetRegDefInstMapping(5, u, it, block));
            k = u;
        }
        if (c.immediateOperand)
        {
            ASSERT_EQ(RETVAL_SUCCESS, k->ConvertRegSourceToImmediate(1, 5, 0));
        }
        // What the IF must take over: the flag byte, the scalar value, the reduction state, a negate.
        k->m_Flags.Value = 0x1;
        k->m_ScalarValue = 7;
        k->m_SimdReductionState = 2;
        k->SetSourceNegate(0, true);
        CGen6CommonFlowControlInstruction* f = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, CGen6CommonFlowControlInstruction::CreateCS(kerneltest::Platform(8), c.branch, 8, 1, f));
        ASSERT_GE(f->m_ImmediateCount, 2u);
        f->SetComparison(SHADER_COMPARISON_NE);
        f->m_pSourceSlots[f->m_pSourceFirstSlot[f->RegSource(0)]] = 11;
        f->m_pImmediates[0] = c.branch == GEN4_COMMONIL_IF_D_CMP_REG ? 77 : c.branchImmediate;
        f->m_pImmediates[1] = c.branch == GEN4_COMMONIL_IF_D_CMP_REG ? 0 : 77;
        ASSERT_EQ(77u, f->GetDestinationLabel(0));
        CGen4LIRInstruction* made = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS, l.Graph().GetBlock(0)->Gen6CSComparisonMatchReplace(*f, l.table, made));
        CGen4LIRInstruction* dropF = f;
        CGen4LIRInstruction::Delete(dropF);
        if (!c.replaced)
        {
            EXPECT_EQ(nullptr, made);
            CGen4LIRInstruction::Delete(made);
            continue;
        }
        const auto* n = dynamic_cast<const CGen6CommonFlowControlInstruction*>(made);
        ASSERT_NE(nullptr, n);
        EXPECT_FALSE(n->IsChannelParallel());
        EXPECT_EQ(c.opcode, n->GetOpcode());
        EXPECT_EQ(SHADER_COMPARISON_GT, n->GetComparison());
        EXPECT_EQ(2u, FirstRegister(*n, n->RegSource(0)));
        EXPECT_TRUE(n->GetSourceNegate(0));
        if (c.registerOperand)
        {
            ASSERT_EQ(2u, n->m_RegSourceCount);
            EXPECT_EQ(3u, FirstRegister(*n, n->RegSource(1)));
            EXPECT_FALSE(n->GetSourceNegate(1));
            EXPECT_EQ(77u, n->m_pImmediates[0]);
        }
        else
        {
            ASSERT_EQ(1u, n->m_RegSourceCount);
            EXPECT_EQ(c.immediate, n->m_pImmediates[0]);
            EXPECT_EQ(77u, n->m_pImmediates[1]);
        }
        EXPECT_EQ(77u, n->GetDestinationLabel(0));
        EXPECT_EQ(0x1u, n->m_Flags.Value);
        EXPECT_EQ(7u, n->m_ScalarValue);
        EXPECT_EQ(2u, n->m_SimdReductionState);
        CGen4LIRInstruction::Delete(made);
    }
}

// Puts x in the node at index k of the single block, with register `dest` defined by it.
void Put(CLoadListing& l, unsigned int k, CGen4LIRInstruction* x, uint32_t dest)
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
    ASSERT_EQ(RETVAL_SUCCESS, l.table->SetRegDefInstMapping(dest, x, it, block));
}

// A channel-parallel move immediate of `value` into r`dest`, writing `mask`, under f5 over r10 when
// predicated.
CGen4CPALUInstruction* CPMoveImmediate(uint32_t dest, uint32_t value, uint32_t mask, bool predicated)
{
    CGen4CPALUInstruction* x = nullptr;
    EXPECT_EQ(RETVAL_SUCCESS,
              CGen4CPALUInstruction::Create(kerneltest::Platform(7), GEN4_CPIL_MOV_I, 8, 1, predicated, x));
    if (x == nullptr)
    {
        return nullptr;
    }
    x->m_pImmediates[0] = value;
    x->m_ImmediateSources.SetGrowing(0);
    x->m_pWriteMask[x->RegDest(0)] = mask;
    x->m_pDestSlots[x->m_pDestFirstSlot[x->RegDest(0)]] = dest;
    if (predicated)
    {
        x->AddUnwrittenDestinationsAsSources();
        EXPECT_EQ(1u, x->m_FlagSourceCount);
        EXPECT_EQ(1u, x->m_AddedSourceCount);
        x->m_pSourceSlots[x->m_pSourceFirstSlot[0]] = 5;
        x->m_pSourceSlots[x->m_pSourceFirstSlot[x->RegSource(x->m_RegSourceCount - 1)]] = 10;
    }
    return x;
}

// r10 = 0 (on `zeroMask`); r11 = 0xFFFFFFFF under f5 over r10; (r14.x = r7 over r11); f12 = the
// channel-parallel comparison of r11 or r14 through `swizzle` against 0, read as r13's predicate.
TEST(PatternReplacement, AChannelParallelFlagRoundTripReadsTheFlagItself)
{
    const struct
    {
        const char* name;
        GEN4_CPIL_OPCODE opcode;
        SHADER_COMPARISON how;
        const char* swizzle;
        uint32_t zeroMask;
        bool between; // the comparison reads r14
        bool replaced;
    } cases[] = {
        {"t != 0", GEN4_CPIL_ICMP, SHADER_COMPARISON_NE, "xyzw", 0xF, false, true},
        {"a float comparison of one channel", GEN4_CPIL_FCMP, SHADER_COMPARISON_NE, "yyyy", 0xF, false, true},
        {"an unsigned comparison", GEN4_CPIL_UCMP, SHADER_COMPARISON_NE, "wwww", 0xF, false, true},
        {"through a partial write of another channel", GEN4_CPIL_ICMP, SHADER_COMPARISON_NE, "yyyy", 0xF, true, true},
        {"through a partial write of the channel read", GEN4_CPIL_ICMP, SHADER_COMPARISON_NE, "xxxx", 0xF, true,
         false},
        {"a swizzle that neither replicates nor is the identity", GEN4_CPIL_ICMP, SHADER_COMPARISON_NE, "yxzw", 0xF,
         false, false},
        // r10.y is no 0 of the idiom: the move of 0 writes x alone.
        {"a zero that leaves the channel read", GEN4_CPIL_ICMP, SHADER_COMPARISON_NE, "yyyy", 0x1, false, false},
        {"equal", GEN4_CPIL_ICMP, SHADER_COMPARISON_EQ, "xyzw", 0xF, false, false},
        {"a comparison aware of NaN", GEN4_CPIL_FCMPN, SHADER_COMPARISON_NE, "xyzw", 0xF, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CLoadListing l(7, "f5 = regflag r1\nr10 = cp.imov r7\nr11 = cp.imov r7\nr14 = cp.imov r7\n"
                          "f12 = regflag r6\n(f12) r13 = cp.fadd r2, r3, +r4\nout r13, r14\n");
        ASSERT_TRUE(l.Ok()) << l.error;
        Put(l, 1, CPMoveImmediate(10, 0, c.zeroMask, false), 10);
        Put(l, 2, CPMoveImmediate(11, 0xFFFFFFFFu, 0xF, true), 11);
        if (c.between)
        {
            CGen4CPALUInstruction* w = nullptr;
            ASSERT_EQ(RETVAL_SUCCESS, CGen4CPALUInstruction::Create(kerneltest::Platform(7), GEN4_CPIL_IMOV, 8, 1, false, w));
            w->m_pWriteMask[w->RegDest(0)] = 0x1;
            w->AddUnwrittenDestinationsAsSources();
            ASSERT_EQ(2u, w->m_RegSourceCount);
            w->m_pSourceSlots[w->m_pSourceFirstSlot[w->RegSource(0)]] = 7;
            w->m_pSourceSlots[w->m_pSourceFirstSlot[w->RegSource(1)]] = 11;
            w->m_pDestSlots[w->m_pDestFirstSlot[w->RegDest(0)]] = 14;
            Put(l, 3, w, 14);
        }
        CGen4CPComparisonInstruction* k = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, CGen4CPComparisonInstruction::Create(kerneltest::Platform(7), c.opcode, 8, k));
        ASSERT_EQ(1u, k->m_FlagDestCount);
        ASSERT_GE(k->m_RegSourceCount, 2u);
        k->SetComparison(c.how);
        k->m_pDestSlots[k->m_pDestFirstSlot[0]] = 12;
        k->m_pSourceSlots[k->m_pSourceFirstSlot[k->RegSource(0)]] = c.between ? 14 : 11;
        k->m_pSwizzle[k->RegSource(0)] = Swizzle(c.swizzle);
        ASSERT_EQ(RETVAL_SUCCESS, k->ConvertRegSourceToImmediate(1, 0, 0));
        Put(l, 4, k, 12);
        const CGen4LIRInstruction* reader = l.Instruction(5);
        const uint32_t swizzle = reader->m_pSwizzle[0];
        ASSERT_EQ(RETVAL_SUCCESS, l.list->PatternMatchReplace(l.table, &l.symbols));
        EXPECT_EQ(k, l.Instruction(4));
        EXPECT_EQ(reader, l.Instruction(5));
        EXPECT_EQ(c.replaced ? 5u : 12u, FirstRegister(*reader, 0));
        EXPECT_EQ(c.replaced ? Swizzle(c.swizzle) : swizzle, reader->m_pSwizzle[0]);
        EXPECT_EQ(c.replaced ? 0u : 1u, l.table->GetRegUseInstMappingSize(12));
    }
}

// The use of g = (t.<comparison swizzle> != 0) reads its own channels of g, and t's channel c holds f
// at the channel X's predicate reads for c: the use's channel ch must read f at
// predicate(comparison(use(ch))), the three swizzles composed, not the comparison's alone.
TEST(PatternReplacement, AChannelParallelFlagRoundTripComposesTheSwizzles)
{
    const struct
    {
        const char* name;
        const char* predicate;  // X's read of f5
        const char* comparison; // the comparison's read of t
        const char* use;        // r13's predicate read of g
        const char* expected;   // r13's read of f5, worked out by hand
    } cases[] = {
        {"all identities", "xyzw", "xyzw", "xyzw", "xyzw"},
        // use x reads g.z = (t.y != 0) = f5.y.
        {"a replicated comparison under a swizzled use", "xyzw", "yyyy", "zwxy", "yyyy"},
        // use ch reads g.ch = (t.ch != 0) = f5 at the predicate's selector for ch.
        {"a swizzled predicate on the mask move", "wzyx", "xyzw", "xyzw", "wzyx"},
        // use x: g.y -> t.y -> f5.z; y: g.x -> t.x -> f5.w; z: g.w -> t.w -> f5.x; w: g.z -> t.z -> f5.y.
        {"a swizzled use over a swizzled predicate", "wzyx", "xyzw", "yxwz", "zwxy"},
        // every channel of g is t.z != 0 = f5.y.
        {"all three", "wzyx", "zzzz", "yxwz", "yyyy"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CLoadListing l(7, "f5 = regflag r1\nr10 = cp.imov r7\nr11 = cp.imov r7\nr14 = cp.imov r7\n"
                          "f12 = regflag r6\n(f12) r13 = cp.fadd r2, r3, +r4\nout r13, r14\n");
        ASSERT_TRUE(l.Ok()) << l.error;
        Put(l, 1, CPMoveImmediate(10, 0, 0xF, false), 10);
        CGen4CPALUInstruction* x = CPMoveImmediate(11, 0xFFFFFFFFu, 0xF, true);
        ASSERT_NE(nullptr, x);
        x->m_pSwizzle[0] = Swizzle(c.predicate);
        Put(l, 2, x, 11);
        CGen4CPComparisonInstruction* k = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, CGen4CPComparisonInstruction::Create(kerneltest::Platform(7), GEN4_CPIL_ICMP, 8, k));
        k->SetComparison(SHADER_COMPARISON_NE);
        k->m_pDestSlots[k->m_pDestFirstSlot[0]] = 12;
        k->m_pSourceSlots[k->m_pSourceFirstSlot[k->RegSource(0)]] = 11;
        k->m_pSwizzle[k->RegSource(0)] = Swizzle(c.comparison);
        ASSERT_EQ(RETVAL_SUCCESS, k->ConvertRegSourceToImmediate(1, 0, 0));
        Put(l, 4, k, 12);
        CGen4LIRInstruction* reader = l.Instruction(5);
        reader->m_pSwizzle[0] = Swizzle(c.use);
        ASSERT_EQ(RETVAL_SUCCESS, l.list->PatternMatchReplace(l.table, &l.symbols));
        EXPECT_EQ(5u, FirstRegister(*reader, 0));
        EXPECT_EQ(Swizzle(c.expected), reader->m_pSwizzle[0]);
    }
}

} // namespace
