// Packed sizes of IR instructions and the opcode table's derived sets.
#include <gtest/gtest.h>

#include <set>

#include "tests/shader/support/IRText.h"

using namespace GHAL3D;
using shadertest::AssembleLine;

namespace
{
// A listing and the length in bytes that its compiled instruction must have.
struct SizeCase
{
    const char* Listing;
    unsigned Bytes;
};

TEST(ShaderTokens, PackedSizes)
{
    // The sizes add up from 4 bytes for the header, 4 for each destination, 8 for each source and
    // 4 for each immediate value. So l(1, 2, 3, 4) costs 4 + 4 + 8 + 16 = 32. Labels and streams
    // take one more 4-byte word.
    const SizeCase cases[] = {
        {"MOV r1, r2", 16},                        // 4 + 4 + 8
        {"MOV r1, l(1.0)", 20},                    // + one value
        {"MOV r1, l(1, 2, 3, 4)", 32},             // + four values
        {"MOV r1[r3.x+2], r2", 4 + 4 + 8 + 8 + 8}, // indirect register and indirect offset
        {"MOV o0[+1], v1", 4 + 4 + 8 + 8},         // indirect offset only
        {"ELSE", 4},
        {"ENDIF", 4},
        {"LOOP", 4},
        {"END", 4},
        {"CALL 5", 8}, // label word
        {"LABEL 5", 8},
        {"LABEL_BODY 2", 8},
        {"CALLC.nz r0.x, 5", 4 + 8 + 4},
        {"EMIT_STREAM 1", 8}, // stream word
        {"CUT_STREAM 2", 8},
        {"EMIT_THEN_CUT_STREAM 3", 8},
        {"OP9 r0, r1, r2, r3, r4", 4 + 2 * 4 + 3 * 8}, // two destinations
        {"OP187 f19:0, r1", 4 + 2 * 4},                // two destinations, no sources
    };
    for (const SizeCase& c : cases)
    {
        CShaderInstruction ins;
        std::string error;
        ASSERT_TRUE(AssembleLine(c.Listing, ins, &error)) << c.Listing << ": " << error;
        // The length is read only after Compile, which must run again after any change to the
        // instruction.
        ins.Compile();
        EXPECT_EQ(ins.GetLength(), c.Bytes) << c.Listing;
    }
}

TEST(ShaderTokens, IndirectDestinationWithBothOffsetsIs40Bytes)
{
    CShaderInstruction ins;
    ASSERT_TRUE(AssembleLine("MOV r1[r3.x+2], r2", ins));
    SShaderSourceRegisterToken idx = ins.GetDestinationIndirectRegister(0);
    idx.SetOwnOffset(true); // the indexing register carries its own offset
    // The getter's result was stored in a local token, so setting the flag on it changes nothing
    // in the instruction until it is written back. The flag and the offset value are set
    // separately, and the extra offset accounts for the 8 bytes above the 32 of the plain form.
    ins.SetDestinationIndirectRegister(0, idx);
    ins.SetDestinationIndirectRegisterOffset(0, 7);
    ASSERT_EQ(ins.Compile(), RETVAL_SUCCESS);
    EXPECT_EQ(ins.GetLength(), 40u); // 4 + (4 + 8 + 8 + 8) + 8
}

TEST(ShaderTokens, PredicatedAndTypedAndCommentedWords)
{
    CShaderInstruction ins;
    ASSERT_TRUE(AssembleLine("MOV r1, r2", ins));
    SShaderOpcodeToken h = ins.GetHeader();
    h.SetPredicated(true);
    // The header is edited as a local copy too, so it has to be stored again.
    ins.SetHeader(h);
    SShaderSourceRegisterToken p = g_cInitShaderSourceRegisterToken;
    p.SetFile(SHADER_FILE_PREDICATE);
    ins.SetPredicateRegister(p);
    ins.SetResourceType(SHADER_RESOURCE_2D);
    shadertest::SetCommentText(ins, "hi");
    ASSERT_EQ(ins.Compile(), RETVAL_SUCCESS);
    // The plain MOV takes 16 bytes, the predicate register 8, the resource type 4 and the comment
    // 3, which is "hi" with its terminating zero. The total of 31 shows that the length is not
    // rounded up to whole words.
    EXPECT_EQ(ins.GetLength(), 16u + 8 + 4 + 3);
}

TEST(ShaderTokens, TokenLayouts)
{
    EXPECT_EQ(g_cInitShaderDestinationRegisterToken.Value, 0x00F00000u);
    EXPECT_EQ(g_cInitShaderSourceRegisterToken.Word[0], 0x0E400000u);
    EXPECT_EQ(g_cInitShaderSourceRegisterToken.Word[1], 0u);
    SShaderOpcodeToken t = {0};
    t.SetOpcode(33);
    t.SetComparison(5);
    t.SetTest(2);
    t.SetPredicated(true);
    t.SetCommented(true);
    t.SetTyped(true);
    // Each field is set to a nonzero value so that an overlap or a wrong shift would show. The
    // comparison starts at bit 8 and the test at bit 11, so 5 just fits in the three bits between
    // them. The whole word is 0x10D521.
    EXPECT_EQ(t.Value, 33u | (5u << 8) | (2u << 11) | (1u << 14) | (1u << 15) | (1u << 20));
}

// Asks the predicate about every opcode below kShaderOpcodeCount, so a set comparison catches
// surplus opcodes as well as missing ones.
std::set<unsigned> Collect(bool (*pred)(unsigned))
{
    std::set<unsigned> s;
    for (unsigned op = 0; op < kShaderOpcodeCount; ++op)
        if (pred(op))
            s.insert(op);
    return s;
}

// Both ends are included: {1, 2} gives 1 and 2, and {98, 98} gives the single opcode 98.
std::set<unsigned> Ranges(std::initializer_list<std::pair<unsigned, unsigned>> r)
{
    std::set<unsigned> s;
    for (auto [a, b] : r)
        for (unsigned i = a; i <= b; ++i)
            s.insert(i);
    return s;
}

TEST(ShaderTokens, OpcodeTableAgreesWithTheListsItIsReadBy)
{
    // Float-source opcodes, comparison and test requirements, predicate sources, extra words.
    EXPECT_EQ(Collect(ShaderOpcodeHasFloatSources), Ranges({{1, 2},
                                                            {5, 6},
                                                            {10, 54},
                                                            {59, 60},
                                                            {85, 86},
                                                            {98, 98},
                                                            {102, 102},
                                                            {114, 114},
                                                            {134, 147},
                                                            {151, 151},
                                                            {153, 156},
                                                            {158, 162},
                                                            {199, 201}}));
    // In each run of three, such as 98 to 100, only the first opcode is also in the float-source
    // set above. Opcode 114 stands alone and is in both.
    EXPECT_EQ(Collect(ShaderOpcodeNeedsComparison),
              Ranges({{2, 4}, {98, 100}, {102, 104}, {114, 114}, {162, 164}}));
    EXPECT_EQ(Collect(ShaderOpcodeNeedsTest), (std::set<unsigned>{5, 105, 111, 113, 116, 119, 127, 165}));
    // Nearly the set that needs a test, but not the same: 5 needs a test and takes no predicate
    // source, while 124 is the other way round.
    EXPECT_EQ(Collect(ShaderOpcodeAcceptsPredicateSource),
              (std::set<unsigned>{105, 111, 113, 116, 119, 124, 127, 165}));
    EXPECT_EQ(Collect(ShaderOpcodeHasLabel), (std::set<unsigned>{115, 116, 117, 130, 131}));
    EXPECT_EQ(Collect(ShaderOpcodeHasStream), (std::set<unsigned>{167, 169, 171}));
    std::set<unsigned> two;
    for (unsigned op = 0; op < kShaderOpcodeCount; ++op)
        if (GetShaderOpcodeDestinationCount(op) == 2)
            two.insert(op);
    std::set<unsigned> expected =
        Ranges({{9, 9}, {50, 50}, {62, 62}, {66, 66}, {68, 68}, {72, 74}, {187, 198}});
    EXPECT_EQ(two, expected);
    // Opcode 187 has two destinations and no sources, which agrees with its 12 bytes in the size
    // table.
    EXPECT_EQ(GetShaderOpcodeSourceCount(187), 0u);
    EXPECT_EQ(GetShaderOpcodeSourceCount(188), 0u);
    EXPECT_EQ(GetShaderOpcodeSourceCount(206), 0u);
    EXPECT_EQ(g_cShaderOpcodeCaps[207], 0);
    EXPECT_EQ(g_cShaderOpcodeCaps[7], 3);
    EXPECT_EQ(g_cShaderOpcodeCaps[153], 2);
    EXPECT_STREQ(GetShaderOpcodeName(207), "END");
    // Not every opcode below the count has a name, so callers must be ready for a null pointer.
    EXPECT_EQ(GetShaderOpcodeName(157), nullptr);
}
} // namespace
