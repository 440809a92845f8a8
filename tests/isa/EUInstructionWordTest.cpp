// The instruction word: each field at its bit positions, masking to the field width, fields that
// straddle two words, the per-generation places of the shared-function id, element sizes and region
// codes, and the two generation 6 decode examples.
#include "tests/isa/IsaTestSupport.h"

#include <gtest/gtest.h>

using namespace G4HDL;
using namespace GHAL3D;
using G4HDL::EUField::SrcField;
using isatest::Codec;
using isatest::Words;

namespace
{

struct FieldCase
{
    const char* name;
    SEUField field;
    // May be wider than the field: the masked opcode row passes 0xFF and expects 0x7F, with bit 7
    // left clear.
    uint32_t value;
    uint32_t words[4]; // the word written into an all-zero instruction
    uint32_t readBack; // the value read back (masked to the field's width)
};

// The case's name in test listings (not its bytes, which hold addresses).
void PrintTo(const FieldCase& c, std::ostream* os)
{
    *os << c.name;
}

// Positions and encodings of the instruction word, written from its field tables.
const FieldCase kFieldCases[] = {
    {"opcode", EUField::Opcode, 0x7E, {0x7E, 0, 0, 0}, 0x7E},
    {"opcode masked to 7 bits", EUField::Opcode, 0xFF, {0x7F, 0, 0, 0}, 0x7F},
    {"access mode Align16", EUField::AccessMode, 1, {0x100, 0, 0, 0}, 1},
    {"mask control / write enable", EUField::MaskControl, 1, {0x200, 0, 0, 0}, 1},
    {"dependency control both", EUField::DependencyControl, 3, {0xC00, 0, 0, 0}, 3},
    {"compression / quarter control", EUField::CompressionControl, 2, {0x2000, 0, 0, 0}, 2},
    {"thread control switch", EUField::ThreadControl, 2, {0x8000, 0, 0, 0}, 2},
    {"predicate control", EUField::PredicateControl, 11, {0xB0000, 0, 0, 0}, 11},
    {"predicate inverse", EUField::PredicateInverse, 1, {0x100000, 0, 0, 0}, 1},
    {"execution size 32", EUField::ExecSize, 5, {0xA00000, 0, 0, 0}, 5},
    {"conditional modifier u", EUField::ConditionalModifier, 9, {0x09000000, 0, 0, 0}, 9},
    {"NoCMask / AccWrEn", EUField::AccWrControl, 1, {0x10000000, 0, 0, 0}, 1},
    {"compacted", EUField::Compacted, 1, {0x20000000, 0, 0, 0}, 1},
    {"breakpoint", EUField::Breakpoint, 1, {0x40000000, 0, 0, 0}, 1},
    {"saturate", EUField::Saturate, 1, {0x80000000, 0, 0, 0}, 1},
    {"destination file", EUField::DstRegFile, 3, {0, 0x3, 0, 0}, 3},
    {"destination type", EUField::DstType, 7, {0, 0x1C, 0, 0}, 7},
    {"source 0 file", EUField::Src0RegFile, 3, {0, 0x60, 0, 0}, 3},
    {"source 0 type", EUField::Src0Type, 7, {0, 0x380, 0, 0}, 7},
    {"source 1 file", EUField::Src1RegFile, 3, {0, 0xC00, 0, 0}, 3},
    {"source 1 type", EUField::Src1Type, 7, {0, 0x7000, 0, 0}, 7},
    {"nibble control", EUField::NibControl, 1, {0, 0x8000, 0, 0}, 1},
    {"destination sub-register", EUField::DstSubReg, 31, {0, 0x1F0000, 0, 0}, 31},
    {"destination write mask", EUField::DstWriteMask, 0xF, {0, 0xF0000, 0, 0}, 0xF},
    {"destination register", EUField::DstRegNum, 255, {0, 0x1FE00000, 0, 0}, 255},
    {"destination horizontal stride", EUField::DstHorzStride, 3, {0, 0x60000000, 0, 0}, 3},
    {"destination indirect", EUField::DstAddrMode, 1, {0, 0x80000000, 0, 0}, 1},
    {"destination address immediate", EUField::DstIndirectImm, 0x3FF, {0, 0x03FF0000, 0, 0}, 0x3FF},
    {"destination address register", EUField::DstIndirectAddrSubReg, 7, {0, 0x1C000000, 0, 0}, 7},
    {"generation 6 JIP", EUField::Gen6JIP, 0xFFFF, {0, 0xFFFF0000, 0, 0}, 0xFFFF},
    {"source 0 sub-register", SrcField(0, EUField::Src::SubReg), 31, {0, 0, 0x1F, 0}, 31},
    {"source 0 register", SrcField(0, EUField::Src::RegNum), 255, {0, 0, 0x1FE0, 0}, 255},
    {"source 0 abs", SrcField(0, EUField::Src::Abs), 1, {0, 0, 0x2000, 0}, 1},
    {"source 0 negate", SrcField(0, EUField::Src::Negate), 1, {0, 0, 0x4000, 0}, 1},
    {"source 0 indirect", SrcField(0, EUField::Src::AddrMode), 1, {0, 0, 0x8000, 0}, 1},
    {"source 0 horizontal stride", SrcField(0, EUField::Src::HorzStride), 3, {0, 0, 0x30000, 0}, 3},
    {"source 0 width", SrcField(0, EUField::Src::Width), 4, {0, 0, 0x100000, 0}, 4},
    {"source 0 vertical stride", SrcField(0, EUField::Src::VertStride), 15, {0, 0, 0x01E00000, 0}, 15},
    {"source 1 register", SrcField(1, EUField::Src::RegNum), 255, {0, 0, 0, 0x1FE0}, 255},
    {"source 1 channel w", SrcField(1, EUField::Src::ChanW), 3, {0, 0, 0, 0xC0000}, 3},
    {"flag sub-register", EUField::FlagSubRegNum, 1, {0, 0, 0x02000000, 0}, 1},
    {"flag register", EUField::FlagRegNum, 1, {0, 0, 0x04000000, 0}, 1},
    {"generation 5.75 SFID", EUField::Gen5_75SharedFunctionId, 0xF, {0, 0, 0xF0000000, 0}, 0xF},
    {"generation 4.0 SFID in the descriptor", EUField::Gen4SharedFunctionId, 0xF, {0, 0, 0, 0x0F000000}, 0xF},
    {"end of thread", EUField::EndOfThread, 1, {0, 0, 0, 0x80000000}, 1},
    {"immediate", EUField::Immediate, 0xDEADBEEF, {0, 0, 0, 0xDEADBEEF}, 0xDEADBEEF},
    {"jump count", EUField::JumpCount, 0xFFFE, {0, 0, 0, 0xFFFE}, 0xFFFE},
    {"pop count", EUField::PopCount, 1, {0, 0, 0, 0x10000}, 1},
    {"generation 6 break UIP", EUField::Gen6BreakUIP, 0x8001, {0, 0, 0, 0x80010000}, 0x8001},
    {"three-source destination MRF", EUField::Ternary::DstRegFile, 1, {0, 0x1, 0, 0}, 1},
    {"three-source flag", EUField::Ternary::FlagSubRegNum, 1, {0, 0x2, 0, 0}, 1},
    {"three-source source 2 negate", EUField::Ternary::SrcNegate(2), 1, {0, 0x200, 0, 0}, 1},
    {"three-source destination type", EUField::Ternary::DstType, 3, {0, 0x3000, 0, 0}, 3},
    {"three-source destination write mask", EUField::Ternary::DstWriteMask, 0xF, {0, 0x1E0000, 0, 0}, 0xF},
    {"three-source destination sub-register", EUField::Ternary::DstSubReg, 7, {0, 0xE00000, 0, 0}, 7},
    {"three-source destination register", EUField::Ternary::DstRegNum, 255, {0, 0xFF000000, 0, 0}, 255},
    {"three-source source 0 replicate", EUField::Ternary::SrcReplicate(0), 1, {0, 0, 0x1, 0}, 1},
    {"three-source source 0 swizzle w", EUField::Ternary::SrcChan(0, 3), 3, {0, 0, 0x180, 0}, 3},
    {"three-source source 0 register", EUField::Ternary::SrcRegNum(0), 255, {0, 0, 0xFF000, 0}, 255},
    {"three-source source 1 swizzle x", EUField::Ternary::SrcChan(1, 0), 3, {0, 0, 0xC00000, 0}, 3},
    // bits 94-96 straddle words 2 and 3
    {"three-source source 1 sub-register", EUField::Ternary::SrcSubReg(1), 7, {0, 0, 0xC0000000, 0x1}, 7},
    {"three-source source 1 register", EUField::Ternary::SrcRegNum(1), 255, {0, 0, 0, 0x1FE}, 255},
    {"three-source source 2 replicate", EUField::Ternary::SrcReplicate(2), 1, {0, 0, 0, 0x400}, 1},
    {"three-source source 2 register", EUField::Ternary::SrcRegNum(2), 255, {0, 0, 0, 0x3FC00000}, 255},
    {"compacted source 0 index high", EUField::Compact::Src0IndexHigh, 7, {0, 0x7, 0, 0}, 7},
    {"compacted destination register", EUField::Compact::DstRegNum, 255, {0, 0xFF00, 0, 0}, 255},
};

// The fixture holds no state; it only carries one table row into each run of the test.
class InstructionField : public ::testing::TestWithParam<FieldCase>
{
};

TEST_P(InstructionField, WritesItsBitsOnly)
{
    const FieldCase& c = GetParam();
    SEUInstruction inst = {};
    inst.Set(c.field, c.value);
    // Comparing all four words, and not just the field, catches a write that spills into a
    // neighbour or lands in the wrong word.
    EXPECT_TRUE(isatest::SameWords(Words(c.words[0], c.words[1], c.words[2], c.words[3]), inst));
    EXPECT_EQ(c.readBack, inst.Get(c.field));

    // Clearing the field in an all-ones word clears exactly those bits.
    SEUInstruction ones = Words(~0u, ~0u, ~0u, ~0u);
    // Set has to clear the old bits before it merges the new value. Starting from zeros would not
    // show a Set that merely ors its value in.
    ones.Set(c.field, 0);
    const uint32_t mask = c.field.Mask();
    SEUInstruction written = {};
    // Writing the full mask into a zero instruction marks the field's bits, and the cleared
    // instruction must be the exact complement. For the opcode that is 0x7F against 0xFFFFFF80.
    // For the straddling sub-register it is 0xC0000000 and 0x1 against 0x3FFFFFFF and 0xFFFFFFFE.
    written.Set(c.field, mask);
    for (unsigned i = 0; i < 4; ++i)
    {
        EXPECT_EQ(~written.DW[i], ones.DW[i]) << "word " << i;
    }
}

// Each row becomes a test of its own, so one wrong position does not hide the rows after it. A new
// field needs only a new row.
INSTANTIATE_TEST_SUITE_P(Table, InstructionField, ::testing::ValuesIn(kFieldCases));

TEST(InstructionWord, LayoutIsSixteenBytesOfLittleEndianWords)
{
    // The words are chosen so that byte k in memory holds k + 1. That works out only when the low
    // byte of each word comes first, so this test also ties the structure to a little-endian host.
    SEUInstruction inst = Words(0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&inst);
    for (unsigned k = 0; k < 16; ++k)
    {
        EXPECT_EQ(k + 1, bytes[k]);
    }
    EXPECT_TRUE(inst.GetBit(0));
    // byte 8 holds 0x09: bits 64 and 67
    EXPECT_TRUE(inst.GetBit(64));
    EXPECT_FALSE(inst.GetBit(65));
    EXPECT_TRUE(inst.GetBit(67));
    // Bit 127 is the top bit of word 3 and is already clear in 0x100F0E0D, so clearing it must
    // change nothing. Setting it then adds 0x80000000.
    inst.SetBit(127, false);
    EXPECT_EQ(0x100F0E0Du, inst.DW[3]);
    inst.SetBit(127, true);
    EXPECT_EQ(0x900F0E0Du, inst.DW[3]);
}

TEST(InstructionWord, InitialWords)
{
    EXPECT_TRUE(isatest::SameWords(Words(0x7E, 0, 0, 0), g_cInitEUInstruction_Align1));
    // This shared constant lacks the destination stride bit. The generation 6 encoder's Init is
    // expected to yield 0x200F0000 in word 1, so the bit is not part of the common word.
    EXPECT_TRUE(isatest::SameWords(Words(0x80017E, 0xF0000, 0xE0004, 0xE0004), g_cInitEUInstruction_Align16));
    EXPECT_TRUE(isatest::SameWords(Words(0x31, 0x421, 0, 0), g_cInitEUSendInstruction_Align1));
    EXPECT_TRUE(isatest::SameWords(Words(0x131, 0xF0421, 0xE0004, 0), g_cInitEUSendInstruction_Align16));
    EXPECT_TRUE(isatest::SameWords(Words(0, 0x1E0000, 0, 0), g_cInitEUTernaryInstruction_Align16));
    // Bit 29 is the compacted flag, and the opcode field below it holds 0x7D, one less than the
    // 0x7E of the normal nop.
    EXPECT_EQ(0x2000007Du, EU_COMPACTED_NENOP_DW0);

    // The Align16 words read as: nop, Align16, 16 channels, write mask xyzw, swizzles xyzw.
    const SEUInstruction a16 = g_cInitEUInstruction_Align16;
    EXPECT_EQ(EU_OPCODE_NOP, a16.Get(EUField::Opcode));
    EXPECT_EQ(1u, a16.Get(EUField::AccessMode));
    // The field holds a code, the base-two logarithm of the channel count, so 4 stands for 16
    // channels.
    EXPECT_EQ(4u, a16.Get(EUField::ExecSize));
    EXPECT_EQ(0xFu, a16.Get(EUField::DstWriteMask));
    // Both sources carry 0xE0004, which gives the identity swizzle: each channel reads the
    // component of the same name.
    for (unsigned src = 0; src < 2; ++src)
    {
        EXPECT_EQ(EU_CHANNEL_X, a16.Get(SrcField(src, EUField::Src::ChanX)));
        EXPECT_EQ(EU_CHANNEL_Y, a16.Get(SrcField(src, EUField::Src::ChanY)));
        EXPECT_EQ(EU_CHANNEL_Z, a16.Get(SrcField(src, EUField::Src::ChanZ)));
        EXPECT_EQ(EU_CHANNEL_W, a16.Get(SrcField(src, EUField::Src::ChanW)));
    }
}

TEST(InstructionWord, ElementSizesAndCodes)
{
    const struct
    {
        uint32_t type;
        // Sizes are in bytes. The last two rows are values outside the type codes and must yield
        // 0, so that a bad type is recognisable and is not given the size of some other type.
        unsigned size;
    } sizes[] = {{EU_REGISTER_TYPE_UD, 4}, {EU_REGISTER_TYPE_D, 4},  {EU_REGISTER_TYPE_UW, 2},
                 {EU_REGISTER_TYPE_W, 2},  {EU_REGISTER_TYPE_UB, 1}, {EU_REGISTER_TYPE_B, 1},
                 {EU_REGISTER_TYPE_DF, 4}, {EU_REGISTER_TYPE_F, 4},  {8, 0},
                 {0xFFFFFFFF, 0}};
    for (const auto& s : sizes)
    {
        EXPECT_EQ(s.size, EUElementSize(s.type)) << "type " << s.type;
    }
    // A DF element counts as 4 bytes here, in line with the size table above; the encoders'
    // sub-register offsets rest on the same rule.
    EXPECT_EQ(4u, EUSubRegToBytes(1, EU_REGISTER_TYPE_DF));
    // Type 9 has size 0, so any element number becomes byte offset 0.
    EXPECT_EQ(0u, EUSubRegToBytes(5, 9));
    EXPECT_EQ(3u, EUSubRegToElements(12, EU_REGISTER_TYPE_UD));
    // The way back cannot divide by a size of 0, so an unknown type needs its own answer, which is
    // again 0.
    EXPECT_EQ(0u, EUSubRegToElements(12, 9));

    // Apart from 0, which encodes as itself, the code is the logarithm of the stride plus one: 8
    // is 2 to the power 3 and gets code 4. The plus one leaves room for the stride of 0.
    const uint32_t vstrides[][2] = {{0, 0},  {1, 1},  {2, 2},  {4, 3},   {8, 4},
                                    {16, 5}, {32, 6}, {64, 7}, {128, 8}, {256, 9}};
    for (const auto& v : vstrides)
    {
        EXPECT_EQ(v[1], EUVertStrideCode(v[0]));
    }
    // 3, 5 and 12 are not powers of two, and 512 is the next power after the largest stride with a
    // code. EU_NO_CODE is the result to test for, because 0 is a valid code.
    for (uint32_t bad : {3u, 5u, 12u, 512u})
    {
        EXPECT_EQ(EU_NO_CODE, EUVertStrideCode(bad));
    }
    // A width code is the plain logarithm, so 16 gives 4. A width of 0 makes no sense and has no
    // code, unlike a stride of 0.
    EXPECT_EQ(4u, EUWidthCode(16));
    EXPECT_EQ(EU_NO_CODE, EUWidthCode(0));
    EXPECT_EQ(EU_NO_CODE, EUWidthCode(32));
    // Horizontal strides end at 4, although 8 is a valid vertical stride, so the two conversions
    // are not interchangeable.
    EXPECT_EQ(3u, EUHorzStrideCode(4));
    EXPECT_EQ(EU_NO_CODE, EUHorzStrideCode(3));
    EXPECT_EQ(EU_NO_CODE, EUHorzStrideCode(8));
    // Execution sizes go up to 32 where widths stop at 16, so this conversion accepts a count that
    // EUWidthCode refuses.
    EXPECT_EQ(5u, EUExecSizeCode(32));
    EXPECT_EQ(EU_NO_CODE, EUExecSizeCode(3));
}

// The shared-function id of a send lives in a different place on each generation.
TEST(InstructionWord, SharedFunctionIdPerGeneration)
{
    SEUInstruction send = Words(0x00000031, 0, 0, 0);
    // Three different ids are placed in one instruction, so the value a decoder returns tells
    // which position it read. Bits 24-27 are the conditional modifier of other instructions.
    send.Set(Field(24, 27), 6);   // generation 6
    send.Set(Field(92, 95), 5);   // generation 5.75
    send.Set(Field(120, 123), 3); // generation 4.0: inside the descriptor
    const struct
    {
        uint32_t core;
        unsigned sfid;
        // True where the id lies outside the descriptor word: bits 92-95 are in word 2 and bits
        // 24-27 in word 0, while bits 120-123 belong to word 3.
        bool extendedDescriptor;
    } cases[] = {{3, 3, false}, {4, 3, false}, {6, 3, false}, {7, 5, true}, {8, 6, true}};
    for (const auto& c : cases)
    {
        Codec codec(c.core);
        // The instruction is the same for each core, so only the decoder chosen by the codec can
        // make the answers differ.
        CGen4EUInstructionDecoder& d = codec.Decode(send);
        EXPECT_EQ(c.sfid, d.GetSharedFunctionId()) << "render core " << c.core;
        EXPECT_EQ(c.extendedDescriptor, d.HasExtendedMessageDescriptor()) << "render core " << c.core;
    }
}

TEST(InstructionWord, Gen6DecodeExampleMove)
{
    Codec codec(8);
    // These are the words that the encoder test expects for its first Align1 payload move, so
    // encoding and decoding are held to the same example from both sides.
    const SEUInstruction inst = Words(0x00400201, 0x20600022, 0x0087008C, 0x00000000);
    CGen4EUInstructionDecoder& d = codec.Decode(inst);
    EXPECT_EQ(EU_OPCODE_MOV, d.Read(EUField::Opcode));
    EXPECT_EQ(EU_ACCESS_MODE_ALIGN1, d.Read(EUField::AccessMode));
    // Bit 9 is set in 0x00400201. Generation 6 reads it as write enable, so GetMaskControl has to
    // report the normal setting and not take the same bit as its own.
    EXPECT_EQ(G6HDL::EU_WREN_CONTROL_WRITE_ENABLE, d.GetWrEnControl());
    EXPECT_EQ(EU_MASK_CONTROL_NORMAL, d.GetMaskControl());
    EXPECT_EQ(2u, d.Read(EUField::ExecSize)); // 4 channels
    EXPECT_EQ(EU_REGISTER_FILE_MRF, d.Read(EUField::DstRegFile));
    EXPECT_EQ(3u, d.Read(EUField::DstRegNum));
    EXPECT_EQ(0u, d.Read(EUField::DstSubReg));
    EXPECT_EQ(EU_REGISTER_TYPE_UD, d.Read(EUField::DstType));
    EXPECT_EQ(1u, d.Read(EUField::DstHorzStride));
    EXPECT_EQ(EU_REGISTER_FILE_GRF, d.Read(EUField::Src0RegFile));
    EXPECT_EQ(4u, d.Read(SrcField(0, EUField::Src::RegNum)));
    // The field is a byte offset: 0x8C splits into register 4 (0x80) and byte 12. Dividing by the
    // 4 bytes of UD gives back element 3.
    EXPECT_EQ(12u, d.Read(SrcField(0, EUField::Src::SubReg)));
    EXPECT_EQ(3u, EUSubRegToElements(12, d.Read(EUField::Src0Type)));
    // Word 2 has 0x0087 in its upper half: 4 at bit 21, 1 at bit 18 and 3 at bit 16, which are the
    // codes for <8;2,4>.
    EXPECT_EQ(EUVertStrideCode(8), d.Read(SrcField(0, EUField::Src::VertStride)));
    EXPECT_EQ(EUWidthCode(2), d.Read(SrcField(0, EUField::Src::Width)));
    EXPECT_EQ(EUHorzStrideCode(4), d.Read(SrcField(0, EUField::Src::HorzStride)));
    EXPECT_EQ(EU_REGISTER_TYPE_UD, d.Read(EUField::Src0Type));
    // The source fields read above are valid only for the two-source layout; a three-source
    // instruction puts other fields at those bits.
    EXPECT_FALSE(d.IsTernary());
}

TEST(InstructionWord, Gen6DecodeExampleSendc)
{
    Codec codec(8);
    // Word 1, 0x20000D48, splits into destination file 0 with type 2, source 0 file 2 with type 2,
    // source 1 file 3 with type 0, and a destination stride of 1.
    const SEUInstruction inst = Words(0x05600032, 0x20000D48, 0x008D0060, 0x82019100);
    CGen4EUInstructionDecoder& d = codec.Decode(inst);
    EXPECT_EQ(EU_OPCODE_SENDC, d.Read(EUField::Opcode));
    EXPECT_EQ(3u, d.Read(EUField::ExecSize)); // 8 channels
    // Taken from bits 24-27 of word 0, the 5 in 0x05600032. The 4.0 position in word 3 would give
    // 2 instead.
    EXPECT_EQ(5u, d.GetSharedFunctionId());
    EXPECT_EQ(EU_REGISTER_FILE_ARF, d.Read(EUField::DstRegFile));
    EXPECT_EQ(0u, d.Read(EUField::DstRegNum)); // the null register
    EXPECT_EQ(EU_REGISTER_TYPE_UW, d.Read(EUField::DstType));
    EXPECT_EQ(EU_REGISTER_FILE_MRF, d.Read(EUField::Src0RegFile));
    // 0x60 is 3 << 5, so the payload starts at m3 and the byte offset below it is 0.
    EXPECT_EQ(3u, d.Read(SrcField(0, EUField::Src::RegNum)));
    EXPECT_EQ(0u, d.Read(SrcField(0, EUField::Src::SubReg)));
    EXPECT_EQ(EUVertStrideCode(8), d.Read(SrcField(0, EUField::Src::VertStride)));
    EXPECT_EQ(EUWidthCode(8), d.Read(SrcField(0, EUField::Src::Width)));
    EXPECT_EQ(EUHorzStrideCode(1), d.Read(SrcField(0, EUField::Src::HorzStride)));
    EXPECT_EQ(EU_REGISTER_TYPE_UW, d.Read(EUField::Src0Type));
    EXPECT_EQ(EU_REGISTER_FILE_IMM, d.Read(EUField::Src1RegFile));
    EXPECT_EQ(EU_REGISTER_TYPE_UD, d.Read(EUField::Src1Type));
    // Source 1 is an immediate, so word 3 as a whole is the descriptor. End of thread is its top
    // bit and shows up in both reads, which is why the descriptor begins with 0x8.
    EXPECT_EQ(0x82019100u, d.Read(EUField::MessageDescriptor));
    EXPECT_EQ(1u, d.Read(EUField::EndOfThread));
    // The destination is ARF register 0, so the message returns nothing to a register, even though
    // a destination type is encoded.
    EXPECT_FALSE(d.HasMessageDestination());
}

} // namespace
