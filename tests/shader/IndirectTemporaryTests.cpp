// Indirect-temporary removal: constant-indexed array elements become temporaries of their own.
#include <gtest/gtest.h>

#include <string>

#include "tests/shader/support/CompilerTestSupport.h"

using namespace GHAL3D;
using shadertest::Canonical;
using shadertest::CShaderHolder;

namespace
{
// The listings name temporaries r0 to r2 (r2 doubles as array 2), so new temporaries start at r3.
struct SArrayShader
{
    CShaderHolder s;
    RETVAL Run(const std::string& listing)
    {
        EXPECT_TRUE(s.Build(listing));
        s->DeclareIndexedTemporaryArray(0, 4);
        s->DeclareIndexedTemporaryArray(2, 8);
        EXPECT_TRUE(s.Finish());
        return s.Compiler.IndirectTemporaryRemoval(s.Get());
    }
    bool Declared(unsigned a) const { return s->GetIndexedTemporaryArrayDeclarations()->IsDeclared(a); }
};

TEST(IndirectTemporaryRemoval, ConstantElementsGetTheirOwnTemporaries)
{
    SArrayShader a;
    ASSERT_EQ(a.Run("MOV r2[+0], r0\nMOV r1, r2[+3]\nADD r1, r2[+0], r2[+3]\nMOV r2[+3].x, r1\nRET\nEND"),
              RETVAL_SUCCESS);
    EXPECT_EQ(a.s.Dump(0), Canonical("MOV r3, r0\nMOV r1, r4\nADD r1, r3, r4\nMOV r4.x, r1\nRET"));
    EXPECT_TRUE(a.s->GetTemporaryDeclarations()->IsDeclared(4));
    // Both arrays go: array 0 is used by no instruction at all.
    EXPECT_FALSE(a.Declared(2));
    EXPECT_FALSE(a.Declared(0));
}

TEST(IndirectTemporaryRemoval, ElementsAreSharedAcrossFunctions)
{
    SArrayShader a;
    ASSERT_EQ(a.Run("MOV r2[+1], r0\nCALL 1\nRET\nLABEL 1\nMOV r1, r2[+1]\nRET\nEND"), RETVAL_SUCCESS);
    ASSERT_EQ(a.s.FunctionCount(), 2u);
    EXPECT_EQ(a.s.Dump(0), Canonical("MOV r3, r0\nCALL 1\nRET"));
    EXPECT_EQ(a.s.Dump(1), Canonical("LABEL 1\nMOV r1, r3\nRET"));
}

TEST(IndirectTemporaryRemoval, RegisterIndexingKeepsTheArray)
{
    SArrayShader a;
    const std::string body = "MOV r1, r2[+3]\nMOV r1, r2[r0.x+1]\nMOV r0, r1\nRET";
    ASSERT_EQ(a.Run(body + "\nEND"), RETVAL_SUCCESS);
    EXPECT_EQ(a.s.Dump(0), Canonical(body));
    EXPECT_TRUE(a.Declared(2));
    EXPECT_FALSE(a.Declared(0));
}

TEST(IndirectTemporaryRemoval, UntouchedShaderKeepsItsLists)
{
    CShaderHolder s;
    ASSERT_TRUE(s.Prepare("MOV r0, r1\nRET\nEND"));
    const CShaderInstructionList* before = s.Function(0)->GetInstructionList();
    EXPECT_EQ(s.Compiler.IndirectTemporaryRemoval(s.Get()), RETVAL_SUCCESS);
    EXPECT_EQ(s.Function(0)->GetInstructionList(), before);
}

struct SRefusal
{
    const char* Name;
    const char* Listing;
};

// The case's name in test listings (not its bytes, which hold addresses).
void PrintTo(const SRefusal& c, std::ostream* os)
{
    *os << c.Name;
}

// Elements outside the map: an index of 4096 or more, a negative index (which would alias an
// element of the array below through the key).
const SRefusal kRefusals[] = {
    {"IndexAtMapEnd", "MOV r1, r2[+4096]\nRET\nEND"},
    {"NegativeIndex", "MOV r1, r2[-1]\nRET\nEND"},
    {"NegativeDestinationIndex", "MOV r2[-4096], r1\nRET\nEND"},
};

class IndirectTemporaryRefusal : public ::testing::TestWithParam<SRefusal>
{
};

TEST_P(IndirectTemporaryRefusal, FailsAndKeepsTheFunction)
{
    SArrayShader a;
    a.s.Build(GetParam().Listing);
    const std::string before = shadertest::DumpShader(*a.s.Get());
    a.s->DeclareIndexedTemporaryArray(2, 8);
    ASSERT_TRUE(a.s.Finish());
    EXPECT_EQ(a.s.Compiler.IndirectTemporaryRemoval(a.s.Get()), RETVAL_FAILURE);
    EXPECT_TRUE(a.Declared(2));
    EXPECT_EQ(a.s.Dump(0) + "END\n", before);
}

INSTANTIATE_TEST_SUITE_P(Elements, IndirectTemporaryRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.Name); });
} // namespace
