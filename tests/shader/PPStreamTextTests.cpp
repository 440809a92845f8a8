// The program-token-stream test assembler: lines assemble to the words PPStreamWriter lays out for
// the same declarations and instructions, the stream reader accepts them, and any line it cannot
// read is refused with its number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Gen6/records/PPStreamReader.h"
#include "tests/shader/support/PPStreamText.h"
#include "tests/shader/support/PPStreamWriter.h"

namespace shadertest
{
namespace
{

std::vector<uint64_t> Assemble(const std::string& text)
{
    std::vector<uint64_t> words;
    std::string error;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns one. After a failure the caller goes on with whatever
    // words were written.
    EXPECT_TRUE(AssemblePPStream(text, &words, &error)) << error;
    return words;
}

TEST(PPStreamText, ExampleLineIsTheWritersInstruction)
{
    // Names resolve to positions in declaration order: tex0 is the second input, so I[tex0]
    // becomes input 1.
    const std::vector<uint64_t> got = Assemble("input pos position\n"
                                               "input tex0 texcoord 0\n"
                                               "local 0\nlocal 1\nlocal 2\nlocal 3\n"
                                               "temps 1\n"
                                               "MUL.I.SAT T0.xy, P[3].wzyx, I[tex0]\n");
    PPStreamWriter w;
    w.Inputs = {PPWord(1u << 10, 0), PPWord(7u << 10, 0)};
    w.Parameters = {PPWord(1u << 8, 0), PPWord(1u << 8, 1), PPWord(1u << 8, 2), PPWord(1u << 8, 3)};
    w.Temporaries = {0};
    // MUL is opcode 34. The .I suffix becomes data type 2, .SAT becomes flag bit 11, .xy becomes
    // mask 0x3 and .wzyx becomes the selectors 3, 2, 1, 0.
    w.Instruction(34, PPDestination(1, 0, 0x3), {PPSource(2, 3, 3, 2, 1, 0), PPSource(0, 1)}, 2, 0, 0, 1u << 11);
    EXPECT_EQ(got, w.Build());

    // Equality with the writer shows only that the two agree on a layout. Decoding the words again
    // shows that the reader gives them the same meaning.
    PPStreamReader reader;
    ASSERT_EQ(reader.Open(got.data(), got.size() * 8), kPPStreamOK);
    PPStreamInstruction in;
    ASSERT_TRUE(reader.GetInstruction(0, in));
    EXPECT_EQ(in.Opcode, 34u);
    EXPECT_EQ(in.DataType, 2u);
    EXPECT_TRUE(in.Saturate);
    EXPECT_EQ(in.Destination.WriteMask, 0x3u);
    EXPECT_EQ(in.Sources[0].Swizzle[0], 3);
    EXPECT_EQ(in.Sources[1].Index, 1u);
}

TEST(PPStreamText, DeclarationsInWriterOrder)
{
    // One line or more for each kind of declaration, with nonzero numbers and modifiers where
    // possible, so that a field put in the wrong place changes the words.
    const std::vector<uint64_t> got = Assemble("target 0x8B31\nflags 0x400\n"
                                               "option ARB_position_invariant\noption OSTRA_fog_signed\n"
                                               "input c primary 1 flat\ninput v varying 2 centroid\n"
                                               "output p position invariant\noutput c1 color 2\n"
                                               "literal 1.0 0 -2.5 0x7F800000\nstate 0x120 4\nuniform 3 16\n"
                                               "temps 2\naddress 1\nparamarray 0 2\ntemparray 1 1\n");
    PPStreamWriter w;
    w.Target = 0x8B31;
    w.Flags = 0x400;
    w.Options = {PPWord(0u << 24, 0), PPWord(6u << 24, 0)};
    // The flat modifier is bit 15 and centroid is bit 9. The primary index goes in the low part of
    // the high half, but a varying's index starts at bit 16 of it.
    w.Inputs = {PPWord((2u << 10) | (1u << 15), 1), PPWord((16u << 10) | (1u << 9), 2u << 16)};
    w.Outputs = {PPWord((1u << 8) | (1u << 12), 0), PPWord(4u << 8, 2)};
    // Decimal numbers become float bits, so -2.5 gives 0xC0200000. A hexadecimal number is stored
    // as the bits themselves and is not converted.
    w.Literals = {0x3F800000u, 0u, 0xC0200000u, 0x7F800000u};
    // The literal line produces both the four words above and this first parameter, which points
    // to them by index. Parameters keep the order of their lines, so the literal, the state and
    // the uniform are 0, 1 and 2.
    w.Parameters = {PPWord(18u << 8, 0), PPWord((21u << 8) | (0x120u << 16), 4), PPWord(2u << 8, 3 | (16u << 8))};
    w.Temporaries = {0, 0};
    w.Addresses = {0};
    // The count goes in the upper 16 bits of the high half: two parameters starting at 0.
    w.ParameterArrays = {PPWord(0, 2u << 16)};
    w.TemporaryArrays = {PPWord(1u << 16, 1u << 16)};
    EXPECT_EQ(got, w.Build());
}

// A local's value type in lo bits 3-5: 2 signed, 3 unsigned, 4 boolean; none is a float.
TEST(PPStreamText, LocalValueTypes)
{
    const std::vector<uint64_t> got = Assemble("local 0\nlocal 1 int\nlocal 2 uint\nlocal 3 bool\n");
    PPStreamWriter w;
    // The number after local goes in the high half whatever the type, and a local without a type
    // leaves bits 3-5 at zero.
    w.Parameters = {PPWord(1u << 8, 0), PPWord((1u << 8) | (2u << 3), 1), PPWord((1u << 8) | (3u << 3), 2),
                    PPWord((1u << 8) | (4u << 3), 3)};
    EXPECT_EQ(got, w.Build());
    PPStreamReader reader;
    ASSERT_EQ(reader.Open(got.data(), got.size() * 8), kPPStreamOK);
    for (uint32_t i = 0; i < 4; ++i)
    {
        PPStreamParameter p;
        ASSERT_TRUE(reader.GetParameter(i, p));
        EXPECT_EQ(p.Kind, 1u);
        // Types start at 2 for int, so locals 1, 2 and 3 expect 2, 3 and 4, while the untyped
        // local 0 expects 0.
        EXPECT_EQ(p.ValueType, i == 0 ? 0u : i + 1);
        EXPECT_EQ(p.Data, i);
    }
}

TEST(PPStreamText, OperandForms)
{
    const std::vector<uint64_t> got = Assemble("input a attrib 0\nlocal 0\nlocal 1\nlocal 2\nlocal 3\nlocal 4\n"
                                               "output o texcoord 1\ntemps 2\naddress 2\n"
                                               "ARL A1.x, I[a].x\n"
                                               "MOV.CC1 O[o].xw(GT1.xxyy), -|P[4+A1.y-1]|.yx\n"
                                               "ADD.U T1, A0, P[A0.x+2]\n"
                                               "SWZ T0, I[0], x, -y, 0, -1\n"
                                               "TXB T0, T1, texture[5], SHADOW2D\n");
    PPStreamWriter w;
    w.Inputs = {PPWord(9u << 10, 0)};
    for (uint32_t i = 0; i < 5; ++i)
        w.Parameters.push_back(PPWord(1u << 8, i));
    w.Outputs = {PPWord(6u << 8, 1)};
    w.Temporaries = {0, 0};
    w.Addresses = {0, 0};
    // A single-letter swizzle is repeated over all four components, so .x becomes 0, 0, 0, 0.
    w.Instruction(72, PPDestination(4, 1, 0x1), {PPSource(0, 0, 0, 0, 0, 0)});
    // Condition: register 1, test 3 (GT), swizzle xxyy; relative: A1.y, offset -1 (0xFF) on index 4.
    const uint64_t dest = PPDestination(3, 0, 0x9) | (1u | (3u << 1) | (0x50u << 4));
    // The short swizzle .yx is filled up with its last letter to y, x, x, x. The index 4 and the
    // trailing -1 stay in separate fields and are not folded into 3. Bits 2-3 name the address
    // component, here 1 for y.
    const uint64_t rel = PPSource(2, 4, 1, 0, 0, 0, true) | 1u | (1u << 1) | (1u << 2) | (1u << 5) | (0xFFu << 24);
    // The .CC1 suffix accounts for flag bits 9 and 10. It is separate from the (GT1.xxyy) test,
    // which is packed into the destination word.
    w.Instruction(0, dest, {rel}, 0, 0, 0, (1u << 9) | (1u << 10));
    // A0 appears both as a plain source, register kind 4, and as an address. P[A0.x+2] has no base
    // number, so its index is 0 and the 2 goes in the offset byte at bit 24.
    w.Instruction(31, PPDestination(1, 1), {PPSource(4, 0), PPSource(2, 0) | 1u | (2u << 24)}, 4);
    // The four selectors share one extra source word, four bits each from bit 16 up: x is 0, -y is
    // 5, the constant 0 is 9 and -1 is 10.
    w.Instruction(65, PPDestination(1, 0), {PPSource(0, 0), PPWord((0u << 16) | (5u << 20) | (9u << 24) | (10u << 28), 0)});
    // In the text the unit comes before the target, while PPTexture takes the target first. The
    // two text operands make a single source.
    w.Instruction(68, PPDestination(1, 0), {PPSource(1, 1), PPTexture(6, 5)});
    EXPECT_EQ(got, w.Build());

    PPStreamReader reader;
    EXPECT_EQ(reader.Open(got.data(), got.size() * 8), kPPStreamOK);
}

TEST(PPStreamText, BranchTargetsCountInstructions)
{
    // Labels and declarations take no instruction slot. The label end is used before it is
    // defined, so a target has to be resolved without relying on the order of the lines.
    const std::vector<uint64_t> got = Assemble("temps 1\n"
                                               "top:\n"
                                               "MOV T0, T0\n"
                                               "BRA (NE0.x), end\n"
                                               "CAL top\n"
                                               "end:\n"
                                               "RET\n");
    PPStreamReader reader;
    ASSERT_EQ(reader.Open(got.data(), got.size() * 8), kPPStreamOK);
    PPStreamInstruction in;
    ASSERT_TRUE(reader.GetInstruction(1, in));
    EXPECT_EQ(in.Opcode, 75u);
    EXPECT_EQ(in.Target, 4u); // instruction 3 plus one
    EXPECT_EQ(in.Destination.ConditionTest, 6u);
    // A branch writes no register, yet its destination word is still in use because it carries the
    // condition.
    EXPECT_EQ(in.Destination.Kind, 0u);
    ASSERT_TRUE(reader.GetInstruction(2, in));
    // The label top stands before instruction 0, so its target is 1. Zero cannot name an
    // instruction, and the reader refuses a call to it.
    EXPECT_EQ(in.Target, 1u);
    ASSERT_TRUE(reader.GetInstruction(3, in));
    EXPECT_EQ(in.Opcode, 77u);
    EXPECT_EQ(in.SourceCount, 0u);
}

TEST(PPStreamText, RefusesWhatItCannotReadNamingTheLine)
{
    const struct
    {
        const char* text;
        const char* line;
    } cases[] = {
        {"temps 1\nMOVE T0, T0\n", "line 2:"},                 // unknown opcode
        {"temps 1\nMOV R0, T0\n", "line 2:"},                  // unknown register
        {"temps 1\nMOV.Q T0, T0\n", "line 2:"},                // unknown suffix
        {"temps 1\nMOV.SAT.SAT T0, T0\n", "line 2:"},          // repeated suffix
        {"temps 1\n\nMOV T0.yx, T0\n", "line 3:"},             // mask out of order
        {"temps 1\nMOV T0, T0.q\n", "line 2:"},                // bad swizzle
        {"temps 1\nMOV T0, I[nothing]\n", "line 2:"},          // undeclared input
        {"temps 1\nMOV P[0], T0\n", "line 2:"},                // parameter as destination
        {"temps 1\nMOV T0(XX0), T0\n", "line 2:"},             // unknown condition test
        {"temps 1\nSWZ T0, T0, x, y, z\n", "line 2:"},         // three selectors
        {"temps 1\nSWZ T0, T0, x, y, z, 2\n", "line 2:"},      // bad selector
        {"temps 1\nTEX T0, T0, texture[0], 5D\n", "line 2:"},  // unknown target
        {"temps 1\nTEX T0, T0\n", "line 2:"},                  // no texture operand
        {"input a bogus\n", "line 1:"},                        // unknown input kind
        {"option ARB_fog_cubic\n", "line 1:"},                 // unknown option
        {"input a position\ninput a normal\n", "line 2:"},     // name declared twice
        {"temps x\n", "line 1:"},                              // not a number
        {"local 1 2\n", "line 1:"},                            // unknown value type
        {"local 1 uint 2\n", "line 1:"},                       // extra argument
        {"address 1\nMOV T0, P[A2.x]\n", "line 2:"},           // no such address register
        {"temps 1\nMOV T0, , T0\n", "line 2:"},                // empty operand
        {"a:\na:\n", "line 2:"},                               // label twice
    };
    for (const auto& c : cases)
    {
        std::vector<uint64_t> words;
        std::string error;
        EXPECT_FALSE(AssemblePPStream(c.text, &words, &error)) << c.text;
        // Searching backwards from position 0 can match only at the start, so the message must
        // begin with the line number.
        EXPECT_EQ(error.rfind(c.line, 0), 0u) << c.text << " -> " << error;
    }
    std::vector<uint64_t> words;
    std::string error;
    // A label may be defined later, so it is known to be missing only once the whole text has been
    // read. The message has to contain the label's name; a line number is not checked here.
    EXPECT_FALSE(AssemblePPStream("BRA nowhere\n", &words, &error));
    EXPECT_NE(error.find("nowhere"), std::string::npos) << error;
}

} // namespace
} // namespace shadertest
