// The program-token-stream reader: decoding, and refusal of streams that do not fit their length.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Gen6/records/PPStreamReader.h"
#include "tests/shader/support/PPStreamWriter.h"

using namespace shadertest;

namespace
{
// A small program: two temporaries, an input, a literal parameter, an output, one option;
// MOV t0, in0; ADD o0, t0, p0; TEX t1, t0, texture(2D, unit 3); CAL 1.
PPStreamWriter SmallProgram()
{
    PPStreamWriter w;
    w.Temporaries = {0, 0};
    // PPWord takes the low half first. The kind sits from bit 10 of that half and the index fills
    // the high half, so this word must decode as Kind 9, Index 2.
    w.Inputs = {PPWord(9u << 10, 2)};     // generic attribute 2
    w.Parameters = {PPWord(18u << 8, 0)}; // literal 0
    w.Literals = {1, 2, 3, 4};
    w.Outputs = {PPWord(1u << 8, 0)};   // position
    w.Options = {PPWord(12u << 24, 0)}; // ARB_draw_buffers
    w.Instruction(0, PPDestination(1, 0), {PPSource(0, 0)});
    // Register kinds here are 0 input, 1 temporary, 2 parameter and 3 output. The operands are
    // o0.xy, -t0.wzyx and p0: mask, swizzle and sign all differ from the plain forms, so a decoder
    // that dropped one of them would fail the checks on this instruction.
    w.Instruction(31, PPDestination(3, 0, 0x3), {PPSource(1, 0, 3, 2, 1, 0, true), PPSource(2, 0)});
    w.Instruction(66, PPDestination(1, 1), {PPSource(1, 0), PPTexture(3, 3)});
    w.Instruction(76, PPDestination(0, 0), {}, 0, 1);
    return w;
}

TEST(PPStreamReader, DecodesHeaderDeclarationsAndInstructions)
{
    const std::vector<uint64_t> s = SmallProgram().Build();
    PPStreamReader r;
    // Open takes a length in bytes, while the vector counts 64-bit words, hence the factor of 8.
    ASSERT_EQ(r.Open(s.data(), s.size() * 8), kPPStreamOK);
    EXPECT_EQ(r.GetHeader().InstructionCount, 4u);
    uint32_t kind = 0;
    ASSERT_TRUE(r.GetOption(0, kind));
    EXPECT_STREQ(ppstreamOptionString[kind], "ARB_draw_buffers");
    PPStreamInput in;
    ASSERT_TRUE(r.GetInput(0, in));
    EXPECT_EQ(in.Kind, 9u);
    EXPECT_EQ(in.Index, 2u);
    PPStreamParameter p;
    ASSERT_TRUE(r.GetParameter(0, p));
    uint32_t values[4];
    // A literal parameter carries no values itself. Its Data is an index into the literals:
    // parameter 0 has Data 0, which leads to {1, 2, 3, 4}, so values[3] is 4.
    ASSERT_TRUE(r.GetLiteral(p.Data, values));
    EXPECT_EQ(values[3], 4u);

    // A default-constructed cursor stands before the first instruction, and each successful
    // NextInstruction moves it on by one. The checks below therefore depend on the order in which
    // SmallProgram adds its instructions.
    PPStreamCursor c;
    PPStreamInstruction ins;
    ASSERT_TRUE(r.NextInstruction(c, ins));
    EXPECT_STREQ(ppstreamOpString[ins.Opcode], "MOV");
    ASSERT_TRUE(r.NextInstruction(c, ins));
    EXPECT_STREQ(ppstreamOpString[ins.Opcode], "ADD");
    EXPECT_EQ(ins.Destination.Kind, 3u);
    EXPECT_EQ(ins.Destination.WriteMask, 0x3u);
    EXPECT_TRUE(ins.Sources[0].Negate);
    EXPECT_EQ(ins.Sources[0].Swizzle[0], 3u);
    EXPECT_EQ(ins.Sources[1].Kind, 2u);
    ASSERT_TRUE(r.NextInstruction(c, ins));
    EXPECT_EQ(ins.Sources[1].Role, kPPStreamSourceTexture);
    EXPECT_STREQ(ppstreamTextureTargetString[ins.Sources[1].TextureTarget], "2D");
    EXPECT_EQ(ins.Sources[1].TextureUnit, 3u);
    ASSERT_TRUE(r.NextInstruction(c, ins));
    EXPECT_EQ(ins.Target, 1u); // names instruction 0
    // Four instructions have been read, so the end shows as a false return.
    EXPECT_FALSE(r.NextInstruction(c, ins));
    // Access by index is zero-based and does not depend on the used-up cursor: index 1 is the ADD,
    // opcode 31.
    ASSERT_TRUE(r.GetInstruction(1, ins));
    EXPECT_EQ(ins.Opcode, 31u);
}

TEST(PPStreamReader, EmptyProgramAndEmptySlots)
{
    PPStreamWriter w;
    w.Inputs = {0, PPWord(1u << 10, 0)}; // an empty slot keeps its position
    // No instruction was added, yet the stream must still open. Its first NextInstruction then
    // reports the end at once.
    const std::vector<uint64_t> s = w.Build();
    PPStreamReader r;
    ASSERT_EQ(r.Open(s.data(), s.size() * 8), kPPStreamOK);
    PPStreamInput in;
    ASSERT_TRUE(r.GetInput(0, in));
    EXPECT_EQ(in.Kind, 0u);
    ASSERT_TRUE(r.GetInput(1, in));
    EXPECT_EQ(in.Kind, 1u);
    PPStreamCursor c;
    PPStreamInstruction ins;
    EXPECT_FALSE(r.NextInstruction(c, ins));
}

// One way to spoil a valid program. Change edits the writer before the stream is built, and
// Expected is the exact status that Open must give.
struct BadCase
{
    const char* What;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*Change)(PPStreamWriter&);
    PPStreamStatus Expected;
};

TEST(PPStreamReader, RefusesMalformedStreams)
{
    // Most bad values sit just outside the base program set up in the loop. With two temporaries,
    // index 2 is the first one out of range; with one input, it is index 1. The array case claims
    // five entries over a single parameter, and call target 0 is refused because targets count
    // from 1.
    const BadCase cases[] = {
        {"temporary index",
         [](PPStreamWriter& w) { w.Instruction(0, PPDestination(1, 2), {PPSource(0, 0)}); },
         kPPStreamBadRegisterIndex},
        {"input index", [](PPStreamWriter& w) { w.Instruction(0, PPDestination(1, 0), {PPSource(0, 1)}); },
         kPPStreamBadRegisterIndex},
        {"parameter as destination",
         [](PPStreamWriter& w) { w.Instruction(0, PPDestination(2, 0), {PPSource(0, 0)}); },
         kPPStreamBadRegisterKind},
        {"register kind 5",
         [](PPStreamWriter& w) { w.Instruction(0, PPDestination(1, 0), {PPSource(5, 0)}); },
         kPPStreamBadRegisterKind},
        {"opcode 155", [](PPStreamWriter& w) { w.Instruction(155, PPDestination(1, 0), {}); },
         kPPStreamBadOpcode},
        {"data type 5", [](PPStreamWriter& w) { w.Instruction(0, PPDestination(1, 0), {PPSource(0, 0)}, 5); },
         kPPStreamBadDataType},
        {"call target past the end", [](PPStreamWriter& w) { w.Instruction(76, 0, {}, 0, 7); },
         kPPStreamBadTarget},
        {"call target 0", [](PPStreamWriter& w) { w.Instruction(76, 0, {}, 0, 0); }, kPPStreamBadTarget},
        {"texture target 18",
         [](PPStreamWriter& w) {
             // The operand count and the temporary are valid here, so the refusal can only come
             // from the texture target.
             w.Instruction(66, PPDestination(1, 0), {PPSource(1, 0), PPTexture(18, 0)});
         },
         kPPStreamBadTextureOperand},
        {"texture without operand", [](PPStreamWriter& w) { w.Instruction(66, PPDestination(1, 0), {}); },
         kPPStreamBadSourceCount},
        {"relative without address register",
         [](PPStreamWriter& w) { w.Instruction(0, PPDestination(1, 0), {PPSource(1, 0) | 1u}); },
         kPPStreamBadAddressRegister},
        {"parameter array past the list",
         [](PPStreamWriter& w) { w.ParameterArrays = {PPWord(0, 5u << 16)}; }, kPPStreamBadArray},
        {"literal past the end", [](PPStreamWriter& w) { w.Parameters.push_back(PPWord(18u << 8, 40)); },
         kPPStreamBadLiteral},
    };
    for (const BadCase& c : cases)
    {
        // A fresh writer for each case keeps one change from leaking into the next. The base
        // declares no address registers and no literals, which two of the cases rely on.
        PPStreamWriter w;
        w.Temporaries = {0, 0};
        w.Inputs = {PPWord(1u << 10, 0)};
        w.Parameters = {PPWord(1u << 8, 0)};
        c.Change(w);
        const std::vector<uint64_t> s = w.Build();
        PPStreamReader r;
        EXPECT_EQ(r.Open(s.data(), s.size() * 8), c.Expected) << c.What;
        // A refused stream must also leave the reader closed, not half open on the tables it had
        // already accepted.
        EXPECT_FALSE(r.IsOpen()) << c.What;
    }
}

TEST(PPStreamReader, RefusesEveryTruncation)
{
    const std::vector<uint64_t> s = SmallProgram().Build();
    // Runs from no words at all up to one word short. The full length is left out because that
    // stream is valid.
    for (size_t words = 0; words < s.size(); ++words)
    {
        // Exactly sized copies, so that a read past the end would be caught by the sanitizer.
        std::vector<uint64_t> cut(s.begin(), s.begin() + long(words));
        PPStreamReader r;
        // The status may differ with the place of the cut, so any refusal passes. At zero words
        // data() may be null, and Open must cope with that too.
        EXPECT_NE(r.Open(cut.data(), cut.size() * 8), kPPStreamOK) << words;
    }
    // Dropping three bytes leaves five of the last word, a length that is not a multiple of 8,
    // which the loop above does not try.
    std::vector<uint8_t> odd(reinterpret_cast<const uint8_t*>(s.data()),
                             reinterpret_cast<const uint8_t*>(s.data()) + s.size() * 8 - 3);
    PPStreamReader r;
    EXPECT_EQ(r.Open(odd.data(), odd.size()), kPPStreamTooShort);
}

TEST(PPStreamReader, RefusesCountsAndOffsetsPastTheEnd)
{
    std::vector<uint64_t> s = SmallProgram().Build();
    for (uint32_t field :
         {kPPStreamHeaderInputCount, kPPStreamHeaderInputOffset, kPPStreamHeaderInstructionCount,
          kPPStreamHeaderInstructionOffset, kPPStreamHeaderOptionCount})
    {
        // Each field is spoiled in its own copy, so a refusal can be traced to that one field.
        std::vector<uint64_t> bad = s;
        // Close enough to the 32-bit limit that adding 16 wraps to 0. A bounds check done in 32
        // bits could then take the sum for a small, valid end.
        const uint32_t huge = 0xFFFFFFF0u;
        // The field constants are byte offsets into the stream, and memcpy writes the four bytes
        // without aliasing the 64-bit words through another type.
        std::memcpy(reinterpret_cast<uint8_t*>(bad.data()) + field, &huge, 4);
        PPStreamReader r;
        EXPECT_NE(r.Open(bad.data(), bad.size() * 8), kPPStreamOK) << field;
    }
}
} // namespace
