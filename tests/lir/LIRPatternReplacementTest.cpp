// Pattern replacement on small listings in SSA form: the flag round trip t = f ? 0xFFFFFFFF : 0,
// t != 0; the select (f ? 0xFFFFFFFF : 0) AND k; exp2(log2(x) * y) as one power; and what each rule
// leaves alone.
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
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

bool IsImmediate(const CGen4LIRInstruction& i, unsigned int p)
{
    return p < i.m_ImmediateCount && i.m_ImmediateSources.GetSize() > p && i.m_ImmediateSources.Test(p);
}

// The placeholder at index k (a move of 0xFFFFFFFF into r11) becomes the mask idiom's second move:
// r11 = 0xFFFFFFFF under f5 (or not f5), over r10.
void MakeMask(CLoadListing& l, unsigned int k, bool inverse)
{
    CGen4LIRBasicBlock* block = l.Graph().GetBlock(0);
    CGen4LIRBasicBlock::CIterator it = block->Begin();
    for (unsigned int n = 0; n < k; ++n)
    {
        ++it;
    }
    CGen4CSALUInstruction* x = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CGen4CSALUInstruction::Create(kerneltest::Platform(7), GEN4_CSIL_MOV_I, 8, 1, true, x));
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
    } cases[] = {
        {"exp2(log2(x) * y)", 7, "r11 = cs.fmul r10, r3", false, true, false},
        {"exp2(log2(x) * -y) before core 8", 7, "r11 = cs.fmul r10, r3", true, true, false},
        {"exp2(log2(x) * -y) on core 8", 8, "r11 = cs.fmul r10, r3", true, true, true},
        {"a saturated product", 7, "r11 = cs.fmul.sat r10, r3", false, false, false},
        {"a predicated product", 7, "(f5) r11 = cs.fmul r10, r3, +r4", false, false, false},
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
        const unsigned int values = l.symbols.m_ValueCounter;
        ASSERT_EQ(RETVAL_SUCCESS, l.list->PatternMatchReplace(l.table, &l.symbols));
        const unsigned int at = c.moved ? 4 : 3;
        const auto* n = dynamic_cast<const CGen4CSALUInstruction*>(l.Instruction(at));
        ASSERT_NE(nullptr, n);
        if (!c.replaced)
        {
            EXPECT_EQ(exp2, n);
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

} // namespace
