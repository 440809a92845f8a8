// The test-only IR assembler and dumper: lines it cannot read fail the test, naming the line, and
// every bit a pass may set survives a dump and a re-assembly of hand-built instructions.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/shader/support/IRText.h"

using namespace GHAL3D;
using shadertest::AssembleBytes;
using shadertest::AssembleLine;
using shadertest::Canonical;
using shadertest::DumpInstruction;

namespace
{
// Checks the assembler and dumper in both directions: text that must be refused, and instructions
// that must survive being turned into text and back. The refusal tests use whole listings, where
// the failure names the line, and single lines, where AssembleLine returns false with an error
// text. The round trip takes instructions from a table of builder functions made of small token
// helpers, packs them to bytes, dumps them, assembles the dump and compares the packed bytes
// again. Byte equality matters because a bit the dumper left out would not show in the text alone.
TEST(IRText, MistypedOpcodeFailsNamingTheLine)
{
    EXPECT_NONFATAL_FAILURE(Canonical("MOV r0, r1\nMOVV r2, r3\nADD r0, r0, r1"),
                            "line 2 \"MOVV r2, r3\" does not assemble: unknown opcode: movv");
}

TEST(IRText, EveryBadLineOfAListingIsReported)
{
    // The first listing has one bad line followed by a good one, and the macro accepts exactly one
    // failure, so the good line must stay silent. In the second, the blank line and the note count
    // towards the number: the bad CALL is the fourth line of the text.
    EXPECT_NONFATAL_FAILURE(AssembleBytes("MOV r0, r1 junk\nMOV r0, r1\n"), "line 1");
    EXPECT_NONFATAL_FAILURE(AssembleBytes("MOV r0, r1\n\n; note\nCALL 3x\n"), "line 4 \"CALL 3x\"");
}

TEST(IRText, UnreadableLinesAreRefused)
{
    // Many rows are a valid line with one defect, so a parser that stops at the first part it
    // understands would accept them. When the syntax gains a form, check that no row here has
    // become legal.
    const char* const lines[] = {
        "MOVV r0, r1",                // unknown opcode
        "OP12x r0, r1",               // trailing text in an opcode number
        "MOV r0 r1",                  // operand count
        "MOV r0, r1,",                // trailing empty operand
        "MOV r0, r1 junk",            // text after the operand
        "MOV r0.xq, r1",              // bad mask
        "MOV r0.xx, r1",              // repeated mask channel
        "MOV r0, r1.xyzwx",           // over-long swizzle
        "MOV r0, l(1.5x)",            // trailing text in a value
        "IADD r0, r1, l(12z)",        // trailing text in an integer
        "MOV r0, l(1, 2)",            // neither one nor four values
        "MOV r0, r1[r2.x+2q]",        // bad offset
        "MOV r0, r1[r2+2]",           // index register without its channel
        "MOV r0, r1<1,2>",            // address offsets take three
        "MOV r0@[r1.x], r2",          // no access index on a destination
        "CALL 3x",                    // bad label
        "EMIT_STREAM",                // missing stream
        "ADD.gtx r0, r1, r2",         // bad suffix
        "ADD. r0, r1, r2",            // empty suffix
        "MOV r0, r1 {flg}",           // unknown attribute
        "MOV r0, r1 {type=x}",        // bad attribute value
        "MOV r0, r1 {comment=\"a}",   // unterminated comment
        "MOV r0, r1 {bits=0x1}",      // a named bit through the raw form
        "(q0) MOV r0, r1",            // predicate of another file
        "r0, r1",                     // no opcode
        "MOV r99999, r1",             // register number past the token's field
        "f40:1 MOV r0, r1",           // junk before the opcode
    };
    for (const char* line : lines)
    {
        // A fresh instruction and error string for each row keep the result of one line from
        // hiding that of the next. Refusal needs both signs: false and a non-empty message.
        CShaderInstruction ins;
        std::string error;
        EXPECT_FALSE(AssembleLine(line, ins, &error)) << line;
        EXPECT_FALSE(error.empty()) << line;
    }
}

// Hand-built instructions, their expected dump, and the packed bytes of both compared.
struct SRoundTrip
{
    // Becomes part of the generated test name, so it has to be unique in the table and made of
    // letters, digits or underscores.
    const char* Name;
    std::function<void(CShaderInstruction&)> Build;
    // Used in both directions, as the exact dump expected and as the line to assemble, so it must
    // be written in the dumper's own spelling.
    const char* Text;
};

// The case's name in test listings (not its bytes, which hold addresses).
void PrintTo(const SRoundTrip& c, std::ostream* os)
{
    *os << c.Name;
}

SShaderOpcodeToken Header(unsigned op)
{
    // Starts from an all-zero token, so flags and comparison are clear until a case sets them.
    SShaderOpcodeToken h = {0};
    h.SetOpcode(op);
    return h;
}

// The mask has one bit per channel with x lowest: 0x3 is dumped as .xy, 0x8 as .w, and the default
// 0xF without a suffix.
SShaderDestinationRegisterToken Dst(unsigned file, unsigned r, unsigned mask = 0xF)
{
    SShaderDestinationRegisterToken t = g_cInitShaderDestinationRegisterToken;
    t.SetFile(file);
    t.SetRegister(r);
    t.SetWriteMask(mask);
    return t;
}

// The identity swizzle is dumped as the bare register, so cases that keep the default expect plain
// r1 or v0.
SShaderSourceRegisterToken Src(unsigned file, unsigned r, SShaderSwizzle sw = g_cIdentityShaderSwizzle)
{
    SShaderSourceRegisterToken t = g_cInitShaderSourceRegisterToken;
    t.SetFile(file);
    t.SetRegister(r);
    t.SetSwizzle(sw);
    return t;
}

// Builds the register used inside an index. One channel is repeated across the swizzle because an
// index reads a single value, dumped as r1.z for channel 2. With ownOffset only the flag is set;
// the caller must still store the offset through the matching setter of the instruction.
SShaderSourceRegisterToken Index(unsigned file, unsigned r, unsigned channel, bool ownOffset = false)
{
    SShaderSourceRegisterToken t = Src(file, r, SShaderSwizzle::Make(channel, channel, channel, channel));
    t.SetOwnOffset(ownOffset);
    return t;
}

// Fills in the plain MOV r0, r1 that several cases then alter by one property, so whatever else
// appears in their dump comes from that property.
void Move(CShaderInstruction& ins)
{
    ins.SetHeader(Header(SHADER_OPCODE_MOV));
    ins.SetDestinationRegister(0, Dst(SHADER_FILE_TEMPORARY, 0));
    ins.SetSourceRegister(0, Src(SHADER_FILE_TEMPORARY, 1));
}

const SRoundTrip kRoundTrips[] = {
    {"InstructionFlag",
     [](CShaderInstruction& ins)
     {
         Move(ins);
         // The header is a copy, so a changed flag takes effect only once the token is set back.
         SShaderOpcodeToken h = ins.GetHeader();
         h.SetInstructionFlag(true);
         ins.SetHeader(h);
     },
     "MOV r0, r1 {flag}"},
    {"TypedResource",
     [](CShaderInstruction& ins)
     {
         ins.SetHeader(Header(SHADER_OPCODE_SAMPLE));
         ins.SetDestinationRegister(0, Dst(SHADER_FILE_TEMPORARY, 0));
         ins.SetSourceRegister(0, Src(SHADER_FILE_INPUT, 0));
         ins.SetSourceRegister(1, Src(SHADER_FILE_RESOURCE, 2));
         ins.SetSourceRegister(2, Src(SHADER_FILE_SAMPLER, 1));
         ins.SetResourceType(SHADER_RESOURCE_2D_ARRAY); // sets the typed bit
     },
     "SAMPLE r0, v0, t2, s1 {type=5}"},
    {"Commented",
     [](CShaderInstruction& ins)
     {
         Move(ins);
         // The text contains a semicolon, which starts a note in a listing, so the quotes have to
         // protect it when the dump is read again.
         shadertest::SetCommentText(ins, "keep; this");
     },
     "MOV r0, r1 {comment=\"keep; this\"}"},
    {"OtherOpcodeBits",
     [](CShaderInstruction& ins)
     {
         Move(ins);
         SShaderOpcodeToken h = ins.GetHeader();
         // Bits without a name of their own are dumped in raw form; named bits are refused there,
         // as the {bits=0x1} row above shows.
         h.Value |= 0x30000u;
         ins.SetHeader(h);
     },
     "MOV r0, r1 {bits=0x30000}"},
    {"AddressOffsetsOnALaterSource",
     [](CShaderInstruction& ins)
     {
         ins.SetHeader(Header(SHADER_OPCODE_ADD));
         ins.SetDestinationRegister(0, Dst(SHADER_FILE_TEMPORARY, 0, 0x3));
         ins.SetSourceRegister(0, Src(SHADER_FILE_TEMPORARY, 1));
         ins.SetSourceAddressOffset(1, -2, 3); // flags source 0 ...
         // Clearing the flag on a copy and storing it again takes the offsets away from r1 in the
         // dump. The three values stay in the instruction and are printed with v2, whose token
         // carries the flag instead.
         SShaderSourceRegisterToken first = ins.GetSourceRegister(0);
         first.SetAddressOffsets(false);
         ins.SetSourceRegister(0, first);
         SShaderSourceRegisterToken second = Src(SHADER_FILE_INPUT, 2, SShaderSwizzle::Make(3, 2, 1, 0));
         second.SetAddressOffsets(true); // ... moved to source 1
         ins.SetSourceRegister(1, second);
     },
     "ADD r0.xy, r1, v2<1,-2,3>.wzyx"},
    {"AccessRegisterAndOffset",
     [](CShaderInstruction& ins)
     {
         ins.SetHeader(Header(SHADER_OPCODE_MOV));
         ins.SetDestinationRegister(0, Dst(SHADER_FILE_TEMPORARY, 0));
         SShaderSourceRegisterToken t = Src(SHADER_FILE_CONSTANT_BUFFER, 0);
         // Each flag on the token announces a part that is stored separately in the instruction,
         // and the setters below supply them: the access register r1.z, its added 2, and the 5 of
         // the second index. Negation and absolute value wrap the complete operand, indexes
         // included.
         t.SetAccessRegister(true);
         t.SetAccessOffset(true);
         t.SetIndirectOffset(true);
         t.SetNegate(true);
         t.SetAbsolute(true);
         ins.SetSourceRegister(0, t);
         ins.SetSourceAccessRegister(0, Index(SHADER_FILE_TEMPORARY, 1, 2));
         ins.SetSourceAccessOffset(0, 2);
         ins.SetSourceIndirectOffset(0, 5);
     },
     "MOV r0, -|cb[0]@[r1.z+2][+5]|"},
    {"AccessRegisterWithItsOwnOffset",
     [](CShaderInstruction& ins)
     {
         ins.SetHeader(Header(SHADER_OPCODE_MOV));
         ins.SetDestinationRegister(0, Dst(SHADER_FILE_TEMPORARY, 0));
         SShaderSourceRegisterToken t = Src(SHADER_FILE_CONSTANT_BUFFER, 0);
         // No added offset is flagged here; the -4 belongs to the index register itself and is
         // therefore written in parentheses, directly after its channel.
         t.SetAccessRegister(true);
         t.SetIndirectRegister(true);
         ins.SetSourceRegister(0, t);
         ins.SetSourceAccessRegister(0, Index(SHADER_FILE_INPUT, 3, 0, true));
         ins.SetSourceAccessRegisterOffset(0, -4);
         ins.SetSourceIndirectRegister(0, Index(SHADER_FILE_CONSTANT_REGISTER, 6, 3));
     },
     "MOV r0, cb[0]@[v3.x(-4)][c[6].w]"},
    {"IndexingRegistersWithOwnOffsets",
     [](CShaderInstruction& ins)
     {
         ins.SetHeader(Header(SHADER_OPCODE_MOV));
         SShaderDestinationRegisterToken d = Dst(SHADER_FILE_OUTPUT, 1, 0x8);
         d.SetIndirectRegister(true);
         ins.SetDestinationRegister(0, d);
         ins.SetDestinationIndirectRegister(0, Index(SHADER_FILE_TEMPORARY, 2, 1, true));
         ins.SetDestinationIndirectRegisterOffset(0, -1);
         // Both kinds of offset meet on one index: the register's own 3 is dumped as (+3), the
         // added 2 follows as +2. Mixing them up would keep the same sum but change the bytes.
         SShaderSourceRegisterToken s = Src(SHADER_FILE_TEMPORARY, 4);
         s.SetIndirectRegister(true);
         s.SetIndirectOffset(true);
         ins.SetSourceRegister(0, s);
         ins.SetSourceIndirectRegister(0, Index(SHADER_FILE_TEMPORARY, 1, 0, true));
         ins.SetSourceIndirectRegisterOffset(0, 3);
         ins.SetSourceIndirectOffset(0, 2);
     },
     "MOV o1[r2.y(-1)].w, r4[r1.x(+3)+2]"},
    {"PredicatedSaturatedComparison",
     [](CShaderInstruction& ins)
     {
         // Comparison 3 is dumped as .ge. The predicate is an ordinary source token, whose negate
         // bit is written as ! and whose repeated channel 2 becomes .zzzz.
         SShaderOpcodeToken h = Header(SHADER_OPCODE_SETP);
         h.SetComparison(3);
         h.SetPredicated(true);
         ins.SetHeader(h);
         SShaderSourceRegisterToken p = Src(SHADER_FILE_PREDICATE, 1, SShaderSwizzle::Make(2, 2, 2, 2));
         p.SetNegate(true);
         ins.SetPredicateRegister(p);
         ins.SetDestinationRegister(0, Dst(SHADER_FILE_PREDICATE, 0, 0x1));
         ins.SetSourceRegister(0, Src(SHADER_FILE_TEMPORARY, 1));
         ins.SetSourceRegister(1, Src(SHADER_FILE_TEMPORARY, 2));
     },
     "(!p1.zzzz) SETP.ge p0.x, r1, r2"},
};

// Empty because the cases need no shared setup; it only ties the tests to the table's row type.
class IRTextRoundTrip : public ::testing::TestWithParam<SRoundTrip>
{
};

// Compile runs before the length is asked for, and that length sizes the buffer that WriteToStream
// fills. The checks are EXPECT because a fatal assertion cannot be used in a function that returns
// a value.
std::vector<uint8_t> Pack(CShaderInstruction& ins)
{
    EXPECT_EQ(ins.Compile(), RETVAL_SUCCESS);
    std::vector<uint8_t> bytes(ins.GetLength());
    EXPECT_EQ(ins.WriteToStream(bytes.data()), RETVAL_SUCCESS);
    return bytes;
}

TEST_P(IRTextRoundTrip, DumpThenAssembleGivesTheSameBytes)
{
    // The builders run here, inside the test, not when the table is initialised. The packed bytes
    // of this instruction are the reference for both the assembled text and the stream reader.
    CShaderInstruction built;
    GetParam().Build(built);
    const std::vector<uint8_t> expected = Pack(built);
    ASSERT_EQ(DumpInstruction(built), GetParam().Text);

    CShaderInstruction assembled;
    std::string error;
    ASSERT_TRUE(AssembleLine(GetParam().Text, assembled, &error)) << error;
    EXPECT_EQ(Pack(assembled), expected);

    // And the stream reader gives back what was built.
    CShaderInstruction read;
    // Reading from the reference bytes, not from the assembled copy, tests the reader
    // independently of the assembler.
    ASSERT_EQ(read.ReadFromStream(expected.data(), expected.size()), RETVAL_SUCCESS);
    EXPECT_EQ(DumpInstruction(read), GetParam().Text);
}

// The lambda supplies the row's name, so a failing case appears under it and not under an index.
INSTANTIATE_TEST_SUITE_P(Tokens, IRTextRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<SRoundTrip>& info) { return info.param.Name; });
} // namespace
