// CShaderInstruction: validity of operand forms, operand copies, sign editing and the packed form.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/shader/support/IRText.h"

using namespace GHAL3D;
using shadertest::AssembleLine;
using shadertest::DumpInstruction;

namespace
{
// Compile is not called here, so each test decides when validity is checked. A line that does not
// assemble is reported with its error text, but EXPECT_TRUE does not stop the test, which goes on
// with the instruction as it stands.
CShaderInstruction Assemble(const std::string& line)
{
    CShaderInstruction ins;
    std::string error;
    EXPECT_TRUE(AssembleLine(line, ins, &error)) << line << ": " << error;
    return ins;
}

// The bytes are copied, not read through a cast pointer, which would break the aliasing rules.
// Bits(2.0f) is 0x40000000.
uint32_t Bits(float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

// Rows that expect RETVAL_FAILURE must still assemble, because Assemble expects success for every
// listing; only Compile may refuse them.
struct ValidityCase
{
    const char* Listing;
    RETVAL Expected;
};

// Many rows sit next to a near twin that differs in one selector, register file or modifier, so a
// changed result points at a single rule. MOVC without a comparison fails, for instance, while the
// same operands with .ge pass.
TEST(ShaderInstruction, ValidityTable)
{
    const ValidityCase cases[] = {
        {"MOVC r0, r1, r2, r3, r4", RETVAL_FAILURE}, // comparison 0
        {"MOVC.ge r0, r1, r2, r3, r4", RETVAL_SUCCESS},
        {"IF r0.x", RETVAL_FAILURE}, // test selector 0
        {"IF.nz r0.x", RETVAL_SUCCESS},
        {"IF.z p0.x", RETVAL_SUCCESS},     // predicate as source 0 of a P opcode
        {"ADD r0, p0.x, r1", RETVAL_FAILURE}, // predicate elsewhere
        {"MOV v0, r1", RETVAL_FAILURE},       // input as destination
        {"MOV o0, v1", RETVAL_SUCCESS},
        {"MOV p0, r1", RETVAL_SUCCESS}, // predicate destination
        {"MOV c[0], r1", RETVAL_FAILURE},  // constant register as destination
        {"MOV r0, c[3]", RETVAL_SUCCESS},
        {"MOV r0, cb[2]", RETVAL_SUCCESS},
        {"MOV r0, f11:0", RETVAL_FAILURE},    // file 11 is no source
        {"MOV f11:0, r0", RETVAL_SUCCESS}, // but passes as destination
        {"MOV r0, f0:0", RETVAL_FAILURE},
        {"MOV f21:0, r0", RETVAL_FAILURE},
        {"SAMPLE r0, v0, t0, s0", RETVAL_SUCCESS},
        {"SAMPLE r0, v0, s0, s0", RETVAL_FAILURE}, // sampler in source 1
        {"SAMPLE r0, t0, t0, s0", RETVAL_FAILURE}, // resource in source 0
        {"MOV r0, s0", RETVAL_FAILURE},
        {"STORE_UAV_TYPED f19:0, r1, r2", RETVAL_SUCCESS},
        {"MOV f19:0, r1", RETVAL_FAILURE},
        {"AND r0, -r1, r2", RETVAL_FAILURE}, // AND takes no modifiers
        {"ADD r0, -|r1|, r2", RETVAL_SUCCESS},
        {"OP183 r0, -r1, r2", RETVAL_FAILURE}, // modifiers on source 1 only
        {"OP183 r0, r1, -r2", RETVAL_SUCCESS},
        {"MOV r0, l(1, 2, 3, 4).yxzw", RETVAL_FAILURE}, // neither identity nor replicate
        {"MOV r0, -l(1.0)", RETVAL_FAILURE},            // no modifier bits on immediates
        {"MOV r0, r1[r2.x+1]", RETVAL_SUCCESS},
        {"MOV r0, r1[t2.x]", RETVAL_FAILURE}, // indexing register of file 5
    };
    for (const ValidityCase& c : cases)
    {
        // A fresh instruction for each row keeps one case from leaving fields behind for the next.
        CShaderInstruction ins = Assemble(c.Listing);
        EXPECT_EQ(ins.Compile(), c.Expected) << c.Listing;
    }
}

TEST(ShaderInstruction, ImmediateCountOtherThanOneOrFourIsInvalid)
{
    CShaderInstruction ins = Assemble("MOV r0, l(1, 2, 3, 4)");
    // For an immediate operand the register field holds the number of values. The token is
    // fetched, edited and stored back, which gives a count of 2 while the four values stay in
    // place.
    SShaderSourceRegisterToken t = ins.GetSourceRegister(0);
    t.SetRegister(2);
    ins.SetSourceRegister(0, t);
    EXPECT_EQ(ins.Compile(), RETVAL_FAILURE);
}

// The same instruction is compiled twice and only the resource type changes in between, so the
// type alone decides the result. It also shows that a failed Compile can be repeated after the
// instruction is corrected.
TEST(ShaderInstruction, ResourceIndexedByRegisterNeedsTypedInstruction)
{
    CShaderInstruction ins = Assemble("SAMPLE r0, v0, t0[r1.x], s0");
    EXPECT_EQ(ins.Compile(), RETVAL_FAILURE);
    ins.SetResourceType(SHADER_RESOURCE_2D);
    EXPECT_EQ(ins.Compile(), RETVAL_SUCCESS);
}

TEST(ShaderInstruction, ReplicateSwizzleOnFourValuesMovesTheValues)
{
    // (1,2,3,4).yyyy reads 2 in every channel; after Compile the identity must read the same.
    CShaderInstruction ins = Assemble("MOV r0, l(1.0, 2.0, 3.0, 4.0).yyyy");
    ASSERT_EQ(ins.Compile(), RETVAL_SUCCESS);
    EXPECT_TRUE(ins.GetSourceRegister(0).GetSwizzle().IsIdentity());
    for (unsigned c = 0; c < 4; ++c)
        EXPECT_EQ(ins.GetSourceImmediateValue(0, c), Bits(2.0f));
    // With the identity swizzle the text has no suffix, so the four moved values are all that is
    // left of .yyyy.
    EXPECT_EQ(DumpInstruction(ins), "MOV r0, l(2, 2, 2, 2)");
}

// An immediate source and a register source take the same swizzle by different means. The
// immediate has its values reordered and ends with the identity swizzle, while the register keeps
// its number and gets a combined swizzle.
TEST(ShaderInstruction, CopySourceWithSwizzle)
{
    CShaderInstruction from = Assemble("ADD r0, l(1.0, 2.0, 3.0, 4.0), r5.yzwx");
    CShaderInstruction to = Assemble("ADD r0, r1, r1");
    const SShaderSwizzle wzyx = SShaderSwizzle::Make(3, 2, 1, 0);
    to.CopySourceWithSwizzle(from, 0, 0, wzyx);
    EXPECT_TRUE(to.GetSourceRegister(0).GetSwizzle().IsIdentity());
    // Make(3, 2, 1, 0) lets channel 0 read old value 3, which is 4.0, and channel 3 read old value
    // 0, which is 1.0.
    EXPECT_EQ(to.GetSourceImmediateValue(0, 0), Bits(4.0f));
    EXPECT_EQ(to.GetSourceImmediateValue(0, 1), Bits(3.0f));
    EXPECT_EQ(to.GetSourceImmediateValue(0, 2), Bits(2.0f));
    EXPECT_EQ(to.GetSourceImmediateValue(0, 3), Bits(1.0f));
    // Register source: component c reads old[s[c]]; yzwx under wzyx is xwzy.
    to.CopySourceWithSwizzle(from, 1, 1, wzyx);
    // yzwx is (1, 2, 3, 0). Read at positions 3, 2, 1, 0 it gives 0, 3, 2, 1, which is xwzy.
    EXPECT_EQ(DumpInstruction(to), "ADD r0, l(4, 3, 2, 1), r5.xwzy");
}

// The opcode decides how an immediate is negated: IADD works on two's complement integers, ADD on
// the float sign bit. A register has no value to edit, so there the negate and absolute modifiers
// change instead.
TEST(ShaderInstruction, SignEditing)
{
    CShaderInstruction iadd = Assemble("IADD r0, l(5), r1");
    iadd.NegateSource(0);
    EXPECT_EQ(int32_t(iadd.GetSourceImmediateValue(0, 0)), -5);
    iadd.ForcePositiveSource(0);
    EXPECT_EQ(int32_t(iadd.GetSourceImmediateValue(0, 0)), 5);
    // The force calls set a sign whatever the sign was before, whereas NegateSource flips it. Here
    // 5 becomes -5.
    iadd.ForceNegativeSource(0);
    EXPECT_EQ(int32_t(iadd.GetSourceImmediateValue(0, 0)), -5);
    CShaderInstruction minInt = Assemble("IADD r0, l(0x80000000), r1");
    minInt.NegateSource(0); // wraps, without undefined arithmetic
    EXPECT_EQ(minInt.GetSourceImmediateValue(0, 0), 0x80000000u);

    // Zero tells the two kinds apart: integer negation of 0 would leave 0, while the float form
    // sets bit 31.
    CShaderInstruction add = Assemble("ADD r0, l(0.0), r1");
    add.NegateSource(0);
    EXPECT_EQ(add.GetSourceImmediateValue(0, 0), 0x80000000u); // -0.0
    add.ForcePositiveSource(0);
    EXPECT_EQ(add.GetSourceImmediateValue(0, 0), 0u);

    add.NegateSource(1);
    EXPECT_TRUE(add.GetSourceRegister(1).GetNegate());
    // The sign of a register's value is unknown, so clearing negate is not enough to make it
    // positive. The absolute modifier is set as well, and forcing it negative afterwards gives
    // -|r1|.
    add.ForcePositiveSource(1);
    EXPECT_FALSE(add.GetSourceRegister(1).GetNegate());
    EXPECT_TRUE(add.GetSourceRegister(1).GetAbsolute());
    add.ForceNegativeSource(1);
    EXPECT_TRUE(add.GetSourceRegister(1).GetNegate());
    EXPECT_TRUE(add.GetSourceRegister(1).GetAbsolute());
}

// Each listing goes from text to bytes and back, then to bytes again. Between them they cover
// saturation, write masks, modifiers, an indexed destination, one and four immediate values, call
// and stream numbers and raw register files.
TEST(ShaderInstruction, WriteThenReadGivesTheSameFields)
{
    const char* listings[] = {
        "MAD_SAT r0.xy, -|v1.wzyx|, c[3].yyyy, l(0.5)",
        "MOV r1[r3.x+2], r2",
        "SAMPLE_C r0, v0, t3, s2, l(1, 2, 3, 4)",
        "IF_ICMP.le r7.xxxx, l(32)",
        "CALLC.z r0.x, 9",
        "EMIT_STREAM 2",
        "OP187 f19:1, f20:0",
    };
    for (const char* l : listings)
    {
        CShaderInstruction a = Assemble(l);
        ASSERT_EQ(a.Compile(), RETVAL_SUCCESS) << l;
        // GetLength gives the size in bytes and is read after Compile, so the buffer fits the
        // packed form exactly.
        std::vector<uint8_t> bytes(a.GetLength());
        ASSERT_EQ(a.WriteToStream(bytes.data()), RETVAL_SUCCESS);
        CShaderInstruction b;
        ASSERT_EQ(b.ReadFromStream(bytes.data(), bytes.size()), RETVAL_SUCCESS) << l;
        EXPECT_EQ(b.GetLength(), a.GetLength()) << l;
        EXPECT_EQ(DumpInstruction(b), DumpInstruction(a)) << l;
        std::vector<uint8_t> again(b.GetLength());
        b.WriteToStream(again.data());
        // Comparing the bytes as well catches any packed field that the text dump does not print.
        EXPECT_EQ(again, bytes) << l;
    }
}

TEST(ShaderInstruction, ReadStaysInsideTheBytesGiven)
{
    CShaderInstruction a = Assemble("MOV r0, l(1, 2, 3, 4)");
    a.Compile();
    std::vector<uint8_t> bytes(a.GetLength());
    a.WriteToStream(bytes.data());
    CShaderInstruction b;
    // Each proper prefix is tried, from zero bytes to one byte short of the whole, so the cut
    // falls inside every token and every immediate value.
    for (size_t n = 0; n < bytes.size(); ++n)
    {
        // The prefix gets a vector of its own, so a read past n would leave that buffer instead of
        // finding the remaining valid bytes.
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(n));
        EXPECT_EQ(b.ReadFromStream(cut.data(), cut.size()), RETVAL_FAILURE) << n;
    }
    // An announced count of 32767 values is refused, not read into the four-word slot.
    SShaderSourceRegisterToken t;
    // The opcode token takes bytes 0 to 3 and the destination bytes 4 to 7, so the eight-byte
    // token of source 0 starts at offset 8. Its register field is the value count.
    std::memcpy(&t, bytes.data() + 8, 8);
    t.SetRegister(0x7FFF);
    std::memcpy(bytes.data() + 8, &t, 8);
    EXPECT_EQ(b.ReadFromStream(bytes.data(), bytes.size()), RETVAL_FAILURE);
}

TEST(ShaderInstruction, CommentWithoutZeroByteIsRefused)
{
    CShaderInstruction a = Assemble("ELSE");
    shadertest::SetCommentText(a, "note");
    ASSERT_EQ(a.Compile(), RETVAL_SUCCESS);
    // The packed length includes the comment with its closing zero byte, which is the last byte of
    // the buffer. That is why passing one byte less removes just the terminator.
    std::vector<uint8_t> bytes(a.GetLength());
    a.WriteToStream(bytes.data());
    CShaderInstruction b;
    EXPECT_EQ(b.ReadFromStream(bytes.data(), bytes.size()), RETVAL_SUCCESS);
    EXPECT_STREQ(b.GetComment().GetText(), "note");
    EXPECT_EQ(b.ReadFromStream(bytes.data(), bytes.size() - 1), RETVAL_FAILURE); // zero byte cut off
    // An empty comment is malformed.
    CShaderInstruction c = Assemble("ELSE");
    c.SetHeader(a.GetHeader()); // commented, without a text
    EXPECT_EQ(c.Compile(), RETVAL_FAILURE);
}

// The comment is held by value: a copy has a text of its own, an assignment copies its absence,
// and decoding an uncommented instruction drops the old text.
TEST(ShaderInstruction, CommentIsCopiedAndCleared)
{
    CShaderInstruction a = Assemble("ELSE");
    kSTD::CString<CAllocator> text;
    text.Set("note");
    a.SetComment(text);
    kSTD::CString<CAllocator> none;
    a.SetComment(none); // a string without text changes nothing
    EXPECT_STREQ(a.GetComment().GetText(), "note");
    CShaderInstruction b(a);
    // This has to be an ASSERT: two null pointers would make the following checks meaningless.
    ASSERT_NE(b.GetComment().GetText(), nullptr);
    // The pointers are compared, not the characters: equal addresses would mean that both
    // instructions share one buffer.
    EXPECT_NE(b.GetComment().GetText(), a.GetComment().GetText());
    EXPECT_STREQ(b.GetComment().GetText(), "note");
    b = Assemble("RET");
    EXPECT_EQ(b.GetComment().GetLength(), 0u);
    EXPECT_STREQ(a.GetComment().GetText(), "note");

    CShaderInstruction plain = Assemble("ENDIF");
    ASSERT_EQ(plain.Compile(), RETVAL_SUCCESS);
    std::vector<uint8_t> bytes(plain.GetLength());
    plain.WriteToStream(bytes.data());
    // The target still holds "note" at this point, so a decoder that only stored comments it found
    // would leave the old text behind.
    ASSERT_EQ(a.ReadFromStream(bytes.data(), bytes.size()), RETVAL_SUCCESS);
    EXPECT_EQ(a.GetComment().GetText(), nullptr);
}

// With no operands the packed form is the opcode token alone, which is four bytes. The token
// starts at zero, so nothing but the opcode is set.
TEST(ShaderInstruction, OpcodesWithoutOperands)
{
    for (unsigned op : {0u, 206u, 207u, 255u})
    {
        CShaderInstruction ins;
        SShaderOpcodeToken h = {0};
        h.SetOpcode(op);
        ins.SetHeader(h);
        EXPECT_EQ(ins.Compile(), RETVAL_SUCCESS) << op;
        EXPECT_EQ(ins.GetLength(), 4u) << op;
    }
}
} // namespace
