// The compaction pass over whole kernels through InstructionCompaction: when it runs, padding on
// render core 6 only, jump re-targeting per generation, the byte count kept with freed bytes zeroed,
// and kernels left byte for byte as they were when nothing compacts or a jump cannot be placed.
#include "tests/isa/CompactionTestSupport.h"

#include <gtest/gtest.h>

using namespace G4HDL;
using namespace GHAL3D;
using isatest::KernelCode;
using isatest::SmallMove;
using isatest::Stream;
using isatest::WideAdd;
using isatest::Words;
using isatest::WordsOf;
using Program = std::vector<SEUInstruction>;
using WordList = std::vector<uint32_t>;

namespace
{

struct Pass
{
    RETVAL result = 0;
    WordList words;
};

Pass Compact(uint32_t core, const Program& program, uint8_t capability = 3)
{
    Stream stream;
    isatest::Fill(stream, program);
    Pass pass;
    pass.result = InstructionCompaction(KernelCode(core, &stream, capability));
    EXPECT_EQ(program.size() * 16, stream.GetTotal());
    pass.words = isatest::Read(stream);
    return pass;
}

WordList Concat(std::initializer_list<WordList> parts)
{
    WordList all;
    for (const WordList& p : parts)
    {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

WordList Zeros(unsigned bytes)
{
    return WordList(bytes / 4, 0);
}

const WordList kMove23Gen4 = {0x20000001, 0x00030200};
const WordList kMove23Gen6 = {0x20038001, 0x00030200};

// Generation 4 jumps: source 1 immediate, count in bits 96-111, pop count above.
SEUInstruction Gen4Jump(unsigned opcode, uint32_t word3)
{
    return Words(opcode, 0x00000C00, 0, word3);
}

// Generation 6 if-type jumps: JIP in bits 48-63, destination of type W.
SEUInstruction Gen6Jip(unsigned opcode, int16_t jip)
{
    return Words(opcode, (uint32_t(uint16_t(jip)) << 16) | 0xC, 0, 0);
}

// jmpi ip, ip, count; the compactable form uses data type 0x09C00, the other a D destination.
SEUInstruction Gen6Jmpi(int32_t count, bool compactable)
{
    return Words(EU_OPCODE_JMPI, compactable ? 0x34001C00u : 0x34001C04u, 0xA0u << 5, uint32_t(count));
}

TEST(InstCompactPass, WhenItRuns)
{
    const Program program = {SmallMove(2, 3), WideAdd(4, 5, 6)};
    const WordList original = WordsOf(program);
    // Render core 7 without the capability bit: nothing happens.
    Pass off = Compact(7, program, 0);
    EXPECT_EQ(1u, off.result);
    EXPECT_EQ(original, off.words);
    // Render core 8 compacts regardless of the capability.
    Pass gen6 = Compact(8, program, 0);
    EXPECT_EQ(1u, gen6.result);
    EXPECT_NE(original, gen6.words);
    // Render core 9 reaches the factory, which has no class for it; render core 3 likewise.
    EXPECT_EQ(10u, Compact(9, program, 0).result);
    Pass core3 = Compact(3, program, 2);
    EXPECT_EQ(10u, core3.result);
    EXPECT_EQ(original, core3.words);
}

TEST(InstCompactPass, NothingCompactableLeavesTheKernel)
{
    const Program program = {WideAdd(1, 2, 3), Gen4Jump(EU_OPCODE_IF, 1), WideAdd(4, 5, 6)};
    for (uint32_t core : {6u, 7u, 8u})
    {
        Pass pass = Compact(core, program);
        EXPECT_EQ(1u, pass.result);
        EXPECT_EQ(WordsOf(program), pass.words);
    }
}

TEST(InstCompactPass, PaddingOnRenderCore6Only)
{
    const Program program = {SmallMove(2, 3), WideAdd(4, 5, 6)};
    Pass rc6 = Compact(6, program);
    EXPECT_EQ(1u, rc6.result);
    EXPECT_EQ(Concat({kMove23Gen4, {0x2000007D, 0}, WordsOf({WideAdd(4, 5, 6)})}), rc6.words);
    Pass rc7 = Compact(7, program);
    EXPECT_EQ(Concat({kMove23Gen4, WordsOf({WideAdd(4, 5, 6)}), Zeros(8)}), rc7.words);
    // Two compacted moves fill one 16-byte slot: no padding.
    Pass pair = Compact(6, {SmallMove(2, 3), SmallMove(2, 3), WideAdd(4, 5, 6)});
    EXPECT_EQ(Concat({kMove23Gen4, kMove23Gen4, WordsOf({WideAdd(4, 5, 6)}), Zeros(16)}), pair.words);
}

TEST(InstCompactPass, Gen4ForwardJumps)
{
    // else over two compacted moves to the add, 3 instructions ahead; pop count 5 becomes 1.
    const struct
    {
        uint32_t core;
        uint32_t count;    // 3 instructions in the core's jump unit
        uint32_t expected; // word 3 after compaction: 32 bytes in the unit
    } cases[] = {{6, 3, 0x00010002}, {7, 6, 0x00010004}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.core);
        Pass pass = Compact(c.core, {Gen4Jump(EU_OPCODE_ELSE, c.count | (5u << 16)), SmallMove(2, 3),
                                     SmallMove(2, 3), WideAdd(4, 5, 6)});
        EXPECT_EQ(1u, pass.result);
        EXPECT_EQ(Concat({WordsOf({Gen4Jump(EU_OPCODE_ELSE, c.expected)}), kMove23Gen4, kMove23Gen4,
                          WordsOf({WideAdd(4, 5, 6)}), Zeros(16)}),
                  pass.words);
    }
    // Render core 7: if keeps pop count 0 (an if that jumps to its else loses a pop count of 1),
    // break keeps bits 16-19 of its old word, add ip gets the byte distance.
    const struct
    {
        const char* name;
        SEUInstruction jump;
        uint32_t expected;
    } jumps[] = {
        {"if", Gen4Jump(EU_OPCODE_IF, 4 | (1u << 16)), 3},
        {"break", Gen4Jump(EU_OPCODE_BREAK, 0x00F30004), 0x00030003},
        {"cont", Gen4Jump(EU_OPCODE_CONT, 0x12340004), 0x00040003},
        {"iff", Gen4Jump(EU_OPCODE_IFF, 0x00070004), 3},
        {"add ip", Words(EU_OPCODE_ADD, 0x14000C00, 0xA0u << 5, 32), 24},
    };
    for (const auto& j : jumps)
    {
        SCOPED_TRACE(j.name);
        Pass pass = Compact(7, {j.jump, SmallMove(2, 3), WideAdd(4, 5, 6)});
        SEUInstruction expected = j.jump;
        expected.DW[3] = j.expected;
        EXPECT_EQ(Concat({WordsOf({expected}), kMove23Gen4, WordsOf({WideAdd(4, 5, 6)}), Zeros(8)}),
                  pass.words);
    }
}

TEST(InstCompactPass, Gen4BackwardJmpi)
{
    // jmpi back to the first move: distance -2, relative to the next instruction.
    Pass rc7 = Compact(7, {SmallMove(2, 3), SmallMove(2, 3), Gen4Jump(EU_OPCODE_JMPI, 0xFFFA)});
    EXPECT_EQ(Concat({kMove23Gen4, kMove23Gen4, WordsOf({Gen4Jump(EU_OPCODE_JMPI, 0xFFFFFFFC)}), Zeros(16)}),
              rc7.words);
    Pass rc6 = Compact(6, {SmallMove(2, 3), SmallMove(2, 3), Gen4Jump(EU_OPCODE_JMPI, 0xFFFD)});
    EXPECT_EQ(Concat({kMove23Gen4, kMove23Gen4, WordsOf({Gen4Jump(EU_OPCODE_JMPI, 0xFFFFFFFE)}), Zeros(16)}),
              rc6.words);
}

TEST(InstCompactPass, Gen4BackwardWhile)
{
    // while back to the first move: the negative count keeps 16 bits, the pop count becomes 0.
    Pass rc7 = Compact(7, {SmallMove(2, 3), SmallMove(2, 3), Gen4Jump(EU_OPCODE_WHILE, 0x0005FFFC)});
    EXPECT_EQ(Concat({kMove23Gen4, kMove23Gen4, WordsOf({Gen4Jump(EU_OPCODE_WHILE, 0x0000FFFE)}), Zeros(16)}),
              rc7.words);
}

TEST(InstCompactPass, Gen4UnplaceableJumpsLeaveTheKernel)
{
    const struct
    {
        const char* name;
        Program program;
    } cases[] = {
        {"past the end", {Gen4Jump(EU_OPCODE_IF, 2), SmallMove(2, 3)}},
        {"before the start", {SmallMove(2, 3), Gen4Jump(EU_OPCODE_WHILE, 0xFFFE)}},
        {"register source 1", {Words(EU_OPCODE_JMPI, 0x00000400, 0, 0), SmallMove(2, 3)}},
        {"backward add ip", {SmallMove(2, 3), Words(EU_OPCODE_ADD, 0x14000C00, 0xA0u << 5, 0xFFFFFFF0)}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Pass pass = Compact(6, c.program);
        EXPECT_EQ(1u, pass.result);
        EXPECT_EQ(WordsOf(c.program), pass.words);
    }
}

TEST(InstCompactPass, Gen6IfEndif)
{
    const Program program = {Gen6Jip(EU_OPCODE_IF, 8),    SmallMove(2, 3), SmallMove(2, 3), SmallMove(2, 3),
                             Gen6Jip(EU_OPCODE_ENDIF, 2), WideAdd(4, 5, 6)};
    Pass pass = Compact(8, program);
    EXPECT_EQ(1u, pass.result);
    EXPECT_EQ(Concat({WordsOf({Gen6Jip(EU_OPCODE_IF, 5)}), kMove23Gen6, kMove23Gen6, kMove23Gen6,
                      WordsOf({Gen6Jip(EU_OPCODE_ENDIF, 2), WideAdd(4, 5, 6)}), Zeros(24)}),
              pass.words);
}

TEST(InstCompactPass, Gen6Jumps)
{
    const SEUInstruction breakJump = Words(EU_OPCODE_BREAK, 0x00000C00, 0, 4u | (6u << 16));
    const SEUInstruction call = Words(EU_OPCODE_CALL, 0x00000C00, 0, 6);
    struct SCase
    {
        const char* name;
        Program program;
        WordList expected;
    };
    const SCase cases[] = {
        {"16-byte jmpi to the next instruction",
         {Gen6Jmpi(0, false), SmallMove(2, 3)},
         Concat({WordsOf({Gen6Jmpi(0, false)}), kMove23Gen6, Zeros(8)})},
        {"compacted jmpi to the next instruction",
         {Gen6Jmpi(0, true), SmallMove(2, 3)},
         Concat({{0x20000020, 0x00A0A000}, kMove23Gen6, Zeros(16)})},
        {"compacted jmpi over two moves",
         {Gen6Jmpi(4, true), SmallMove(2, 3), SmallMove(2, 3), WideAdd(4, 5, 6)},
         Concat(
             {{0x20000020, 0x02A0A000}, kMove23Gen6, kMove23Gen6, WordsOf({WideAdd(4, 5, 6)}), Zeros(24)})},
        {"break with JIP and UIP",
         {breakJump, SmallMove(2, 3), WideAdd(4, 5, 6), WideAdd(7, 8, 9)},
         Concat({WordsOf({Words(EU_OPCODE_BREAK, 0x00000C00, 0, 3u | (5u << 16))}), kMove23Gen6,
                 WordsOf({WideAdd(4, 5, 6), WideAdd(7, 8, 9)}), Zeros(8)})},
        {"fork is re-targeted like if",
         {Gen6Jip(EU_OPCODE_FORK, 4), SmallMove(2, 3), WideAdd(4, 5, 6)},
         Concat({WordsOf({Gen6Jip(EU_OPCODE_FORK, 3)}), kMove23Gen6, WordsOf({WideAdd(4, 5, 6)}), Zeros(8)})},
        {"call",
         {call, SmallMove(2, 3), SmallMove(2, 3), WideAdd(4, 5, 6)},
         Concat({WordsOf({Words(EU_OPCODE_CALL, 0x00000C00, 0, 4)}), kMove23Gen6, kMove23Gen6,
                 WordsOf({WideAdd(4, 5, 6)}), Zeros(16)})},
        {"jump to just past the end",
         {Gen6Jip(EU_OPCODE_IF, 6), SmallMove(2, 3), SmallMove(2, 3)},
         Concat({WordsOf({Gen6Jip(EU_OPCODE_IF, 4)}), kMove23Gen6, kMove23Gen6, Zeros(16)})},
        {"nenop placed as 8 bytes once something compacts",
         {SmallMove(2, 3), Words(EU_OPCODE_NENOP, 0, 0, 0), WideAdd(4, 5, 6)},
         Concat({kMove23Gen6, {0x2000007D, 0}, WordsOf({WideAdd(4, 5, 6)}), Zeros(16)})},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Pass pass = Compact(8, c.program);
        EXPECT_EQ(1u, pass.result);
        EXPECT_EQ(c.expected, pass.words);
    }
}

TEST(InstCompactPass, Gen6KernelsLeftAsTheyWere)
{
    const struct
    {
        const char* name;
        Program program;
    } cases[] = {
        // Only a nenop could take the 8-byte form: it stays a 16-byte nenop.
        {"only a nenop", {Words(EU_OPCODE_NENOP, 0, 0, 0), WideAdd(4, 5, 6)}},
        {"target before the start", {Gen6Jip(EU_OPCODE_IF, -4), SmallMove(2, 3)}},
        {"target beyond the end item", {SmallMove(2, 3), Gen6Jip(EU_OPCODE_WHILE, 4)}},
        {"backward add ip", {SmallMove(2, 3), Words(EU_OPCODE_ADD, 0x14000C00, 0xA0u << 5, 0xFFFFFFF0)}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Pass pass = Compact(8, c.program);
        EXPECT_EQ(1u, pass.result);
        EXPECT_EQ(WordsOf(c.program), pass.words);
    }
}

TEST(InstCompactPass, EmptyKernel)
{
    for (uint32_t core : {6u, 7u, 8u})
    {
        EXPECT_EQ(1u, Compact(core, {}).result);
    }
}

} // namespace
