// Conditional-expression simplification: IF forms and switch labels decided by enclosing facts.
#include <gtest/gtest.h>

#include <string>

#include "GHAL3D/shader/ShaderConditionalExpressionSimplifier.h"
#include "tests/shader/support/CompilerTestSupport.h"

using namespace GHAL3D;
using shadertest::Canonical;
using shadertest::CShaderHolder;

namespace
{
// Runs IR listings through the conditional simplifier and compares the dump of function 0 with an
// expected listing, then probes the simplifier's scope stack and its comparison of facts directly.
// A table row holds an input and the wanted output; the parameterized test adds a common tail to
// the input, runs the pass and compares. The two plain tests at the end work without the compiler
// pass: one empties the scope stack and checks that calls fail until a reset, the other feeds
// pairs of records to the evaluation function.
struct SSimplifyCase
{
    // Becomes part of the gtest name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* Name;
    // Must end in a newline and leave out the closing RET, because the test body glues "RET"
    // straight onto it. The same holds for the expected listing.
    const char* In;
    const char* Out; // null: unchanged
};

// The case's name in test listings (not its bytes, which hold addresses).
void PrintTo(const SSimplifyCase& c, std::ostream* os)
{
    *os << c.Name;
}

const SSimplifyCase kCases[] = {
    {"NestedIdenticalIfCollapses", "IF.nz r0.x\nIF.nz r0.x\nMOV r1, r2\nELSE\nMOV r1, r3\nENDIF\nENDIF\n",
     "IF.nz r0.x\nMOV r1, r2\nENDIF\n"},
    {"EqualThreeThenFourIsFalse",
     "IF_ICMP.eq r0.x, l(3)\nIF_ICMP.eq r0.x, l(4)\nMOV r1, r2\nENDIF\nMOV r3, r2\nENDIF\n",
     "IF_ICMP.eq r0.x, l(3)\nMOV r3, r2\nENDIF\n"},
    {"NotEqualDecidedByEqualFact",
     "IF_ICMP.eq r0.x, l(3)\nIF_UCMP.ne r0.x, l(3)\nMOV r1, r2\nELSE\nMOV r1, r3\nENDIF\nENDIF\n",
     "IF_ICMP.eq r0.x, l(3)\nMOV r1, r3\nENDIF\n"},
    {"WriteToTheChannelKillsTheFact", "IF.nz r0.x\nMOV r0.x, r5\nIF.nz r0.x\nMOV r1, r2\nENDIF\nENDIF\n",
     nullptr},
    {"WriteToAnotherChannelKeepsIt", "IF.nz r0.x\nMOV r0.y, r5\nIF.nz r0.x\nMOV r1, r2\nENDIF\nENDIF\n",
     "IF.nz r0.x\nMOV r0.y, r5\nMOV r1, r2\nENDIF\n"},
    {"FactHoldsInTheThenBranchOnly", "IF.nz r0.x\nELSE\nIF.nz r0.x\nMOV r1, r2\nENDIF\nENDIF\n", nullptr},
    {"NestedDecidedIfs",
     "IF.nz r0.x\nIF.nz r0.y\nIF.nz r0.x\nIF.z r0.y\nMOV r1, r2\nELSE\nMOV r1, r3\nENDIF\n"
     "ELSE\nMOV r1, r4\nENDIF\nENDIF\nENDIF\n",
     "IF.nz r0.x\nIF.nz r0.y\nMOV r1, r3\nENDIF\nENDIF\n"},
    {"LoopHidesOuterFacts", "IF.nz r0.x\nLOOP\nIF.nz r0.x\nMOV r1, r2\nENDIF\nBREAK\nENDLOOP\nENDIF\n",
     nullptr},
    {"TrackedSwitch",
     "IF_ICMP.eq r1.x, l(2)\nSWITCH r1.x\nMOV r3, r4\nCASE l(1)\nMOV r5, r4\nBREAK\nCASE l(2)\nMOV r6, r4\n"
     "BREAK\nMOV r7, r4\nCASE l(3)\nMOV r8, r4\nBREAK\nDEFAULT\nMOV r9, r4\nBREAK\nENDSWITCH\nENDIF\n",
     "IF_ICMP.eq r1.x, l(2)\nSWITCH r1.x\nCASE l(2)\nMOV r6, r4\nBREAK\nDEFAULT\nMOV r9, r4\nBREAK\n"
     "ENDSWITCH\nENDIF\n"},
    {"CaseBodyKnowsItsSelector",
     "SWITCH r1.x\nCASE l(5)\nIF_ICMP.eq r1.x, l(5)\nMOV r2, r3\nENDIF\nBREAK\nENDSWITCH\n",
     "SWITCH r1.x\nCASE l(5)\nMOV r2, r3\nBREAK\nENDSWITCH\n"},
    {"TwoLabelsInARowTellNothing",
     "SWITCH r1.x\nCASE l(1)\nCASE l(2)\nIF_ICMP.eq r1.x, l(1)\nMOV r2, r3\nENDIF\nBREAK\nENDSWITCH\n",
     nullptr},
    {"BreakInsideAnIfStartsNoRemoval",
     "SWITCH r1.x\nCASE l(1)\nIF.nz r2.x\nBREAK\nENDIF\nMOV r3, r4\nBREAK\nENDSWITCH\n", nullptr},
    // Faults of the plain scheme: facts survive writes in nested loops, by calls and through
    // indices; modifiers and number kinds are ignored.
    {"WriteInsideANestedLoopKillsTheFact",
     "IF.nz r0.x\nLOOP\nMOV r0.x, r1\nBREAK\nENDLOOP\nIF.nz r0.x\nMOV r1, r2\nENDIF\nENDIF\n", nullptr},
    {"CallKillsEveryFact", "IF.nz r0.x\nCALL 1\nIF.nz r0.x\nMOV r1, r2\nENDIF\nENDIF\n", nullptr},
    {"IndexedWriteKillsEveryFact", "IF.nz r0.x\nMOV r4[r1.x+0], r2\nIF.nz r0.x\nMOV r1, r2\nENDIF\nENDIF\n",
     nullptr},
    {"NegatedTestIsNotTheRegister",
     "IF_ICMP.eq r0.x, l(3)\nIF_ICMP.eq -r0.x, l(3)\nMOV r1, r2\nENDIF\nENDIF\n", nullptr},
    {"IntegerFactDecidesNoFloatTest",
     "IF_ICMP.eq r0.x, l(0)\nIF_CMP.eq r0.x, l(-0.0)\nMOV r1, r2\nENDIF\nENDIF\n", nullptr},
    {"FloatZerosAreEqual",
     "IF_CMP.eq r0.x, l(0.0)\nIF_CMP.eq r0.x, l(-0.0)\nMOV r1, r2\nELSE\nMOV r1, r3\nENDIF\nENDIF\n",
     "IF_CMP.eq r0.x, l(0.0)\nMOV r1, r2\nENDIF\n"},
    {"PredicatedBreakStartsNoRemoval", "SWITCH r1.x\nCASE l(1)\n(p0) BREAK\nMOV r3, r4\nBREAK\nENDSWITCH\n",
     nullptr},
};

class ConditionalSimplification : public ::testing::TestWithParam<SSimplifyCase>
{
};

TEST_P(ConditionalSimplification, Rewrite)
{
    const SSimplifyCase& c = GetParam();
    CShaderHolder s;
    // The first RET closes the function under test. LABEL 1 opens a second function that gives
    // CALL 1 a target, and its body writes r0, the register the outer fact is about.
    ASSERT_TRUE(s.Build(std::string(c.In) + "RET\nLABEL 1\nMOV r0, r1\nRET\nEND"));
    // IndexedWriteKillsEveryFact writes r4 through an index, which needs a declared array.
    s->DeclareIndexedTemporaryArray(4, 8);
    ASSERT_TRUE(s.Finish());
    CShaderConditionalExpressionSimplifier* simplifier = nullptr;
    ASSERT_EQ(CShaderConditionalExpressionSimplifier::Create(simplifier), RETVAL_SUCCESS);
    // Taken before the pass runs, so that pointer identity can show later whether the list was
    // replaced.
    const CShaderInstructionList* before = s.Function(0)->GetInstructionList();
    EXPECT_EQ(s.Compiler.ConditionalExpressionSimplification(s.Get(), simplifier), RETVAL_SUCCESS);
    CShaderConditionalExpressionSimplifier::Delete(simplifier);
    EXPECT_EQ(s.Dump(0), Canonical(std::string(c.Out ? c.Out : c.In) + "RET"));
    // Equal text is not enough for a null row: a pass that finds nothing to remove must also leave
    // the same list object in the function.
    if (c.Out == nullptr)
    {
        EXPECT_EQ(s.Function(0)->GetInstructionList(), before);
    }
}

// The prefix lists these cases under Shapes/ConditionalSimplification, a separate suite from the
// plain tests below that use the bare name.
INSTANTIATE_TEST_SUITE_P(Shapes, ConditionalSimplification, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ConditionalSimplification, ScopesNeedASuperScope)
{
    CShaderConditionalExpressionSimplifier* simplifier = nullptr;
    ASSERT_EQ(CShaderConditionalExpressionSimplifier::Create(simplifier), RETVAL_SUCCESS);
    EXPECT_EQ(simplifier->GetSuperScopeCount(), 1u);
    simplifier->PopSuperScope();
    SSCESExpressionRecord* record = AllocateExpressionRecord();
    ASSERT_NE(record, nullptr);
    // The failed add still clears the caller's pointer, so the test has no record left to free.
    EXPECT_EQ(simplifier->AddExpressionRecord(record), RETVAL_FAILURE);
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(simplifier->PushScope(), RETVAL_FAILURE);
    CShaderInstruction ins;
    ASSERT_TRUE(shadertest::AssembleLine("MOV r0, r1", ins));
    bool remove = false;
    EXPECT_EQ(simplifier->Evaluate(ins, remove), RETVAL_FAILURE);
    EXPECT_EQ(simplifier->Reset(), RETVAL_SUCCESS);
    EXPECT_EQ(simplifier->Evaluate(ins, remove), RETVAL_SUCCESS);
    // A MOV is neither a test nor a label, so it is evaluated without being marked for removal.
    EXPECT_FALSE(remove);
    CShaderConditionalExpressionSimplifier::Delete(simplifier);
}

// Both records agree in their first two fields, so only comparison and value differ. With code 2
// on both sides, 3 against 3 is decided true and 3 against 4 is decided false; with code 5 on both
// sides, only equal values are decided.
TEST(ConditionalSimplification, DecisionTable)
{
    struct SRow
    {
        uint32_t KnownComparison, KnownValue, QueryComparison, QueryValue;
        bool Decided, Value;
    };
    const SRow rows[] = {
        {2, 3, 2, 3, true, true},  {2, 3, 2, 4, true, false},  {2, 3, 5, 4, true, true},
        {2, 3, 5, 3, true, false}, {5, 3, 5, 3, true, true},   {5, 3, 5, 4, false, false},
        {5, 3, 2, 3, true, false}, {5, 3, 2, 4, false, false}, {2, 3, 4, 3, false, false},
    };
    for (const SRow& r : rows)
    {
        const SSCESExpressionRecord known{0, 0, r.KnownComparison, r.KnownValue, SCES_VALUE_BITS};
        const SSCESExpressionRecord query{0, 0, r.QueryComparison, r.QueryValue, SCES_VALUE_BITS};
        bool value = false;
        EXPECT_EQ(CSCESScope::EvaluateExpression(&known, &query, value), r.Decided)
            << r.KnownComparison << " " << r.KnownValue << " " << r.QueryComparison << " " << r.QueryValue;
        // The value is compared only for decided rows; the false in an undecided row is a filler.
        if (r.Decided)
        {
            EXPECT_EQ(value, r.Value);
        }
    }
}
} // namespace
