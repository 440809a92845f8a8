// Disassembler text: instruction words and the lines derived by hand from the printing rules (each
// expected line is spelt piece by piece: predicate, mnemonic, modifiers, size, operands, options).
#include "tests/isa/IsaTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

using namespace G4HDL;
using namespace GHAL3D;
using isatest::Codec;
using isatest::Words;

namespace
{

// Compares printed instructions with exact expected text, then checks properties that hold for
// arbitrary words. The table test builds a codec for the case's render core, decodes four words
// and compares the whole line, spaces and newline included. The other tests cover appending to a
// caller's string, the shape of the two opcode tables and the choice between them, and the form
// and length of lines for random input. Spelling or padding changes in the printer must be matched
// in the table.
struct LineCase
{
    // Shown by PrintTo and on failure. It does not become the test name, so it may hold any
    // punctuation and need not be unique.
    const char* name;
    // The same words can print differently by core: opcode 18 is unknown on core 7 and opcode 35
    // on core 8, and bit 28 prints as NoCMask on core 3 but as AccWrEn on core 8.
    uint32_t core;
    // Word 0 to word 3 of the instruction. In a send, word 3 = 0x82019100 prints whole on core 3.
    // On cores 7 and 8 its top bit, end of thread, moves to the extended descriptor: with function
    // 5 that gives 0x20 + 5 = 0x25, and the descriptor prints as 0x02019100.
    uint32_t words[4];
    // Blanks count. The mnemonic is right-aligned to nine characters, five blanks stand where
    // ".sat " would be, and the size takes six, "  (8) " or " (16) ". Flow instructions such as if
    // leave out the saturate column. The newline is part of the line.
    std::string line;
};

// The case's name in test listings (not its bytes, which hold addresses).
void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.name;
}

// The first case traced: in 0x00400201 the low seven bits are 1 (mov), bit 9 is NoMask and bits 21
// to 23 are 2, four channels. In 0x20600022 the low two bits are 2 (MRF) and the register number
// is 3, so m3.0. In 0x0087008C, 0x8C is register 4 plus 12 bytes, which is sub-register 3 for a
// dword type, and 0x87 encodes the region <8;2,4>. Expected text has to be worked out from the
// words in this way, since a line copied from the printer would prove nothing.
const LineCase kLines[] = {
    {"gen6 payload move",
     8,
     {0x00400201, 0x20600022, 0x0087008C, 0x00000000},
     std::string("      mov") + "     " + "  (4) " + "m3.0<1>:ud " + " r4.3<8;2,4>:ud " +
         " { Align1, Q1, NoMask }\n"},
    {"gen6 sendc, extended descriptor with end of thread, no message register",
     8,
     {0x05600032, 0x20000D48, 0x008D0060, 0x82019100},
     std::string("    sendc") + "     " + "  (8) " + "null.0<1>:uw " + " m3.0<8;8,1>:uw " + "0x25 " +
         "0x02019100" + " { Align1, Q1 }\n"},
    {"gen4 send: message register, no extended descriptor, descriptor kept whole",
     3,
     {0x02600031, 0x21400D09, 0x008D0000, 0x82019100},
     std::string("     send") + "     " + "  (8) " + "r10.0<1>:uw " + "m2" + " null " + "0x82019100" +
         " { Align1 }\n"},
    {"gen5.75 send: message register and extended descriptor",
     7,
     {0x02600031, 0x21400D09, 0x408D0000, 0x82019100},
     std::string("     send") + "     " + "  (8) " + "r10.0<1>:uw " + "m2" + " null " + "0x24 " +
         "0x02019100" + " { Align1 }\n"},
    {"unknown opcode 3", 3, {0x00000003, 0, 0, 0}, "*** UNKNOWN INSTRUCTION, opcode = 3\n"},
    {"iff is not a generation 6 opcode", 8, {0x00000023, 0, 0, 0}, "*** UNKNOWN INSTRUCTION, opcode = 35\n"},
    {"min is a generation 6 opcode only", 7, {0x00000012, 0, 0, 0}, "*** UNKNOWN INSTRUCTION, opcode = 18\n"},
    {"opcode 24 has no mnemonic", 8, {0x00000018, 0, 0, 0}, "*** UNKNOWN INSTRUCTION, opcode = 24\n"},
    {"Align16 add with inverted predicate, f0.1, modifier, saturate, compression",
     3,
     {0x83712140, 0x20457FBD, 0x026E4074, 0x3F800000},
     std::string("(-f0.1.xyzw   ) ") + "      add" + ".g.f0.1  " + ".sat " + "  (8) " + "r2.0.xz:f  " +
         " -r3.4<4>.xyzw:f  " + "0x3F800000:f  " + " { Align16, Compr }\n"},
    {"gen6 16 channels with quarter 1",
     8,
     {0x00801001, 0x202003BD, 0x008D0040, 0},
     std::string("      mov") + "     " + " (16) " + "r1.0<1>:f  " + " r2.0<8;8,1>:f  " +
         " { Align1ERROR }\n"},
    {"gen6 16 channels, second half",
     8,
     {0x00802001, 0x202003BD, 0x008D0040, 0},
     std::string("      mov") + "     " + " (16) " + "r1.0<1>:f  " + " r2.0<8;8,1>:f  " +
         " { Align1, H2 }\n"},
    {"Compr4 for an MRF destination with register bit 7",
     7,
     {0x00802001, 0x302003BE, 0x008D0040, 0},
     std::string("      mov") + "     " + " (16) " + "m1.0<1>:f  " + " r2.0<8;8,1>:f  " +
         " { Align1, Compr4 }\n"},
    {"gen6 DF with nibble control",
     8,
     {0x00602001, 0x20208339, 0x008D0040, 0},
     std::string("      mov") + "     " + "  (8) " + "r1.0<1>:df  " + " r2.0<8;8,1>:df  " +
         " { Align1, Q3, N6 }\n"},
    {"gen6 if",
     8,
     {0x00600022, 0x0006000C, 0, 0},
     std::string("       if") + "  (8) " + " null " + " null " + " null " + "  6  " + " { Align1, Q1 }\n"},
    {"gen6 else",
     8,
     {0x00600024, 0xFFFC000C, 0, 0},
     std::string("     else") + "  (8) " + "  -4  " + " { Align1, Q1 }\n"},
    {"gen6 endif prints no execution size",
     8,
     {0x00600025, 0x0002000C, 0, 0},
     std::string("    endif") + "  2  " + " { Align1, Q1 }\n"},
    {"gen6 while with flow modifier",
     8,
     {0x02610027, 0xFFF0000C, 0, 0},
     std::string("(+f0.0.xyzw   ) ") + "    while" + ".nz " + "  (8) " + " null " + " null " + " null " +
         "  -16  " + " { Align1, Q1 }\n"},
    {"gen6 fork has no destination or source 1",
     8,
     {0x0060002E, 0x0001000C, 0, 0},
     std::string("     fork") + "  (8) " + " null " + "  1  " + " { Align1, Q1 }\n"},
    {"gen6 break with JIP and UIP",
     8,
     {0x00600028, 0, 0, 0xFFFA0002},
     std::string("    break") + "     " + "  (8) " + "  2  " + "  -6  " + " { Align1, Q1 }\n"},
    {"gen6 math",
     8,
     {0x05600038, 0x208003BD, 0x008D00A0, 0},
     std::string("     math") + "     " + "  (8) " + "r4.0<1>:f  " + " r5.0<8;8,1>:f  " + " null " + " 0x05" +
         " { Align1, Q1 }\n"},
    {"gen6 math function 9 has no spelling",
     8,
     {0x09600038, 0x208003BD, 0x008D00A0, 0},
     std::string("     math") + "     " + "  (8) " + "r4.0<1>:f  " + " r5.0<8;8,1>:f  " + " null " + "ERROR" +
         " { Align1, Q1 }\n"},
    {"gen6 mad",
     8,
     {0x0060015B, 0x0A1E0180, 0x392141C8, 0x058F202A},
     std::string("      mad") + "     " + "  (8) " + "r10.0.xyzw:f  " + " r20.0<4>.xyzw:f  " +
         " -r21.0<0>.r:f  " + " (abs)r22.1<4>.xyzw:f  " + " { Align16, Q1 }\n"},
    {"gen6 mad without write mask writes null",
     8,
     {0x0060015B, 0x0A000180, 0x392141C8, 0x058F202A},
     std::string("      mad") + "     " + "  (8) " + " null " + " r20.0<4>.xyzw:f  " + " -r21.0<0>.r:f  " +
         " (abs)r22.1<4>.xyzw:f  " + " { Align16, Q1 }\n"},
    {"gen4 options block",
     3,
     {0x70009C7E, 0, 0, 0},
     std::string("      nop") +
         " { Align1, SecHalf, Compacted, Switch, NoDDClr, NoDDChk, NoCMask, Breakpoint }\n"},
    {"the same word on gen6: bit 28 is AccWrEn",
     8,
     {0x70009C7E, 0, 0, 0},
     std::string("      nop") + " { Align1, Compacted, Switch, NoDDClr, NoDDChk, AccWrEn, Breakpoint }\n"},
    {"thread control 3 and mask control 3",
     7,
     {0x1000C27E, 0, 0, 0},
     std::string("      nop") + " { Align1ERRORERROR }\n"},
    {"Align1 predicate, f1.0, conditional modifier, abs, float immediate",
     7,
     {0x01610010, 0x20007FBC, 0x048D20C0, 0x00000000},
     std::string("(+f1.0.xyzw   ) ") + "      cmp" + ".z.f1.0  " + "     " + "  (8) " + "null.0<1>:f  " +
         " (abs)r6.0<8;8,1>:f  " + "0x00000000:f  " + " { Align1 }\n"},
    {"values without a spelling",
     3,
     {0x0ACC0001, 0x20200021, 0x01F40040, 0},
     std::string("(+f0.0.ERROR") + "      mov" + "ERROR" + "     " + "ERROR" + "r1.0<1>:ud " +
         " r2.0<ERROR0>:ud " + " { Align1 }\n"},
    {"word immediate prints 16 bits",
     3,
     {0x00000001, 0x202001ED, 0, 0xFFFF8001},
     std::string("      mov") + "     " + "  (1) " + "r1.0<1>:w  " + "0x8001:w  " + " { Align1 }\n"},
    {"vector-float immediate",
     3,
     {0x00000001, 0x202002E1, 0, 0x3C3E4000},
     std::string("      mov") + "     " + "  (1) " + "r1.0<1>:ud " + "0x3C3E4000:vf " + " { Align1 }\n"},
    {"accumulator destination, flag source",
     3,
     {0x00600001, 0x2420011C, 0x008D0602, 0},
     std::string("      mov") + "     " + "  (8) " + "acc1.0<1>:f  " + " f0.1<8;8,1>:uw " + " { Align1 }\n"},
    {"ip destination, state-register source",
     3,
     {0x00600001, 0x34000000, 0x008D0E00, 0},
     std::string("      mov") + "     " + "  (8) " + "ip:ud " + " sr0:ud " + " { Align1 }\n"},
    {"mask register source by byte sub-register",
     3,
     {0x00600001, 0x20200101, 0x008D0802, 0},
     std::string("      mov") + "     " + "  (8) " + "r1.0<1>:ud " + " imask<8;8,1>:uw " + " { Align1 }\n"},
    {"register-indirect destination and source",
     3,
     {0x00600001, 0xA42003BD, 0x008D8840, 0},
     std::string("      mov") + "     " + "  (8) " + "r[a0.1,32]<1>:f  " + " r[a0.2,64]<8;8,1>:f  " +
         " { Align1 }\n"},
    {"gen6 jmpi over one instruction",
     8,
     {0x00000020, 0x14001C00, 0x00001400, 0x00000002},
     std::string("     jmpi") + "     " + "  (1) " + "ip:ud " + " ip:ud " + "0x00000002:d  " +
         " { Align1 }\n"},
    {"gen4 jmpi",
     6,
     {0x00000020, 0x14001C00, 0x00001400, 0x00000002},
     std::string("     jmpi") + "     " + "  (1) " + "ip:ud " + " ip:ud " + "0x00000002:d  " +
         " { Align1 }\n"},
    {"wait prints no options", 8, {0x00000030, 0, 0x00001200, 0}, std::string("     wait") + " n0" + "\n"},
    {"gen6 call",
     8,
     {0x0000002C, 0x14001C00, 0x00001400, 0x00000004},
     std::string("     call") + "  (1) " + "ip:ud " + " ip:ud " + "  4  " + " { Align1 }\n"},
    {"gen6 ret",
     8,
     {0x0000002D, 0x14000000, 0x00001400, 0},
     std::string("      ret") + "  (1) " + "ip:ud " + " ip:ud " + " { Align1 }\n"},
    {"gen4 push",
     3,
     {0x0000002E, 0x14000000, 0x00001400, 0},
     std::string("     push") + "     " + "  (1) " + "ip:ud " + " ip:ud " + " { Align1 }\n"},
};

class DisassemblerLine : public ::testing::TestWithParam<LineCase>
{
};

// One codec per case, so no decoder state, such as the ternary flag, carries over from the case
// before.
TEST_P(DisassemblerLine, MatchesTheHandWrittenLine)
{
    const LineCase& c = GetParam();
    Codec codec(c.core);
    const SEUInstruction inst = Words(c.words[0], c.words[1], c.words[2], c.words[3]);
    EXPECT_EQ(c.line, codec.Print(inst)) << c.name;
}

// No name generator is given, so gtest numbers the cases; inserting one in the middle of the table
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Table, DisassemblerLine, ::testing::ValuesIn(kLines));

// Print must keep what the string already holds and leave the decoder able to print again. The
// second call has no Decode before it, so the same instruction has to come out twice after the
// prefix.
TEST(Disassembler, PrintAppends)
{
    Codec codec(8);
    const SEUInstruction nop = Words(0x7E, 0, 0, 0);
    std::string text = "0000: ";
    codec.Decode(nop).Print(text);
    codec.decoder->Print(text);
    EXPECT_EQ("0000:       nop { Align1 }\n      nop { Align1 }\n", text);
}

// Walks both tables up to the entry with a null name. That terminator is what ends the loop here,
// and it is not included in the expected counts.
TEST(Disassembler, OpcodeTables)
{
    const struct
    {
        const DisassemblerOpcodeInfo* table;
        // Adding or removing a mnemonic means changing this number too.
        size_t entries;
    } tables[] = {{opcodeInfoTable, 52}, {opcodeInfoTableGen6, 56}};
    for (const auto& t : tables)
    {
        size_t n = 0;
        while (t.table[n].name != nullptr)
        {
            EXPECT_LT(t.table[n].kind, uint32_t(DISASSEMBLER_KIND_COUNT));
            // The opcode field has seven bits, so an entry of 128 or more could never match an
            // instruction.
            EXPECT_LT(t.table[n].opcode, 128u);
            ++n;
        }
        EXPECT_EQ(t.entries, n);
    }
    Codec gen4(3), gen6(8);
    // Compares addresses, not contents: each decoder must hand out the shared table itself.
    EXPECT_EQ(opcodeInfoTable, gen4.decoder->GetDisassemblerOpcodeInfo());
    EXPECT_EQ(opcodeInfoTableGen6, gen6.decoder->GetDisassemblerOpcodeInfo());
}

// Any 128 bits print as one line, appended to the text, of bounded length: each part of a line writes
// without a check within a room of 192 bytes, and whole lines stay near 200 bytes.
TEST(Disassembler, AnyWordsPrintOneBoundedLine)
{
    // A fixed seed makes the words the same on each run, so a failure can be repeated. The
    // generator is shared by the three cores, so each gets different random words, and changing
    // the core list or the count changes what later cores see.
    std::mt19937 random(20261228);
    for (const uint32_t core : {3u, 7u, 8u})
    {
        Codec codec(core);
        size_t longest = 0;
        for (unsigned i = 0; i < 40000; ++i)
        {
            // Every opcode with every bit set, then random words, half of them with most bits set.
            SEUInstruction inst;
            if (i < 128)
            {
                // The low seven bits hold the opcode i and the other 121 bits are ones, which
                // selects the highest value of each remaining field, including those without a
                // spelling.
                inst = Words(0xFFFFFF80u | i, ~0u, ~0u, ~0u);
            }
            else
            {
                const bool dense = i % 2 == 0;
                for (uint32_t& w : inst.DW)
                {
                    // ORing two random words sets a bit with probability 3/4, which makes optional
                    // parts and out-of-range codes more frequent than uniform words do.
                    w = dense ? uint32_t(random()) | uint32_t(random()) : uint32_t(random());
                }
            }
            // The two-character prefix stands for text already present; it is cut off again before
            // the line is examined.
            std::string text = "> ";
            codec.Decode(inst).Print(text);
            // Guards the lines below: with two characters of prefix and at least two of output,
            // neither substr(2) nor line.size() - 1 can run out of range.
            ASSERT_GE(text.size(), 4u);
            const std::string line = text.substr(2);
            // One comparison covers two rules: the first newline must be the last character, so a
            // missing newline and an early one both fail. It is fatal so that a broken printer
            // does not report thousands of lines.
            ASSERT_EQ(line.find('\n'), line.size() - 1) << "core " << core << ": " << line;
            // Searches the full length of the string, since a zero byte in the middle would cut
            // the text short for anything reading it as a C string.
            ASSERT_EQ(line.find('\0'), std::string::npos) << "core " << core << ": " << line;
            longest = std::max(longest, line.size());
        }
        // Not fatal, so the measured length is still recorded and the remaining cores still run.
        EXPECT_LE(longest, 384u) << "core " << core;
        // Puts the measured maximum in the test report. The core is part of the key because a
        // repeated key would keep the last value alone.
        RecordProperty("longest_line_core_" + std::to_string(core), int(longest));
    }
}

} // namespace
