// Encode, then decode: each case runs a setter on a fresh instruction of each generation and reads the
// result back through a decoder getter. Several setters mask or ignore their value on purpose, so the
// expected values per generation are those of the setter and getter tables, not the value passed.
#include "tests/isa/IsaTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace G4HDL;
using namespace GHAL3D;
using G4HDL::EUField::SrcField;
using isatest::Codec;

namespace
{

// Table-driven checks of single setters, followed by three tests of the three-source layout. A
// case carries its own setter and getter lambdas; the parameterized test runs them on five render
// cores, three of which share the first expected column. Setters that write nothing on a
// generation and getters that answer a constant are pinned there too, so a zero in the table is a
// result and not a gap. The ternary tests stand apart from the table because they combine many
// setters in one instruction or depend on a flag the decoder keeps between instructions.
typedef std::function<void(CGen4EUInstructionEncoder&)> Setter;
// Answers are widened to uint32_t so that enum getters and raw bit fields can share one expected
// array.
typedef std::function<uint32_t(const CGen4EUInstructionDecoder&)> Getter;

struct RoundTripCase
{
    // Also becomes the test name once its punctuation is replaced, so two names that differ only
    // in punctuation would collide and gtest would reject the suite.
    const char* name;
    // Picks which of the codec's two encoders runs the setter. It can change the result: on
    // generation 6 with 4 channels, the Align1 quarter setter stores Q3 as 2, while the Align16
    // one leaves Q2 as 0.
    bool align16;
    // The encoded size, log2 of the channel count: 0 is 1 channel, 3 is 8, 5 is 32. Setters
    // consult it, so the order matters: on generation 6 the second half is stored as 1 with code 3
    // but as 0 with code 4.
    uint32_t execCode; // written before the setter
    // Setters can depend on this as well: on generation 6 in Align16 with 16 channels, H2 is
    // stored as 2 for opcodes 24 and 26 but stays 0 for mov.
    uint32_t opcode;   // written before the setter
    // Takes the base encoder, so one lambda serves all the generations and both access modes.
    Setter set;
    Getter get;
    uint32_t expected[3]; // generation 4.0 (cores 3, 4, 6), 5.75 (7), 6 (8)
};

// The case's name in test listings (not its bytes, which hold addresses).
void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << c.name;
}

// Builds a getter that reads bits directly, for cases where the named getter would answer a
// constant or interpret the field. The field is captured by value because the returned function
// outlives this call.
Getter Raw(SEUField f)
{
    return [f](const CGen4EUInstructionDecoder& d) { return d.Read(f); };
}

// Values wider than their field show the masking: compression 6 is stored as 6 & 3 = 2, message
// register 0x13 as 0x13 & 0xF = 3, shared function 0x12 as 2. Where a feature moved between
// generations, paired cases read both places: NoMask reads back as mask control 1 on the older
// generations and as write enable 1 on generation 6.
const RoundTripCase kCases[] = {
    {"mask control NoMask",
     false,
     3,
     EU_OPCODE_MOV,
     [](auto& e) { e.SetMaskControl(EU_MASK_CONTROL_NOMASK); },
     [](auto& d) { return uint32_t(d.GetMaskControl()); },
     {1, 1, 0}},
    {"mask control NoMask as write enable",
     false,
     3,
     EU_OPCODE_MOV,
     [](auto& e) { e.SetMaskControl(EU_MASK_CONTROL_NOMASK); },
     [](auto& d) { return uint32_t(d.GetWrEnControl()); },
     {0, 0, 1}},
    {"mask control NoCMask",
     false,
     3,
     EU_OPCODE_MOV,
     [](auto& e) { e.SetMaskControl(EU_MASK_CONTROL_NOCMASK); },
     [](auto& d) { return uint32_t(d.GetMaskControl()); },
     {2, 2, 0}},
    {"NoCMask is ignored on generation 6",
     false,
     3,
     EU_OPCODE_MOV,
     [](auto& e)
     {
         // Write enable is set first so that an unwanted overwrite would show. The getter packs
         // two facts into one number: on generation 6 write enable survives and bit 28 stays
         // clear, 1 + 2 x 0 = 1; on the older ones write enable answers 0 and NoCMask sets bit 28,
         // 0 + 2 x 1 = 2.
         e.SetWrEnControl(G6HDL::EU_WREN_CONTROL_WRITE_ENABLE);
         e.SetMaskControl(EU_MASK_CONTROL_NOCMASK);
     },
     [](auto& d) { return uint32_t(d.GetWrEnControl()) + 2 * d.Read(Bit(28)); },
     {2, 2, 1}},
    {"mask control 3",
     false,
     3,
     EU_OPCODE_MOV,
     [](auto& e) { e.SetMaskControl(static_cast<EU_MASK_CONTROL>(3)); },
     [](auto& d) { return uint32_t(d.GetMaskControl()); },
     {3, 3, 0}},
    {"mask control 0 after NoMask",
     true,
     3,
     EU_OPCODE_MOV,
     [](auto& e)
     {
         // Bit 9 is set before it is cleared: a setter that merely ORed its value in would leave 1
         // here.
         e.SetMaskControl(EU_MASK_CONTROL_NOMASK);
         e.SetMaskControl(EU_MASK_CONTROL_NORMAL);
     },
     Raw(Bit(9)),
     {0, 0, 0}},
    {"write enable",
     true,
     3,
     EU_OPCODE_MOV,
     [](auto& e) { e.SetWrEnControl(G6HDL::EU_WREN_CONTROL_WRITE_ENABLE); },
     [](auto& d) { return uint32_t(d.GetWrEnControl()); },
     {0, 0, 1}},
    {"second half on 8 channels",
     false,
     3,
     EU_OPCODE_MOV,
     [](auto& e) { e.SetCompressionControl(EU_COMPRESSION_CONTROL_SECHALF); },
     [](auto& d) { return uint32_t(d.GetQtrControl()); },
     {0, 0, 1}},
    {"second half on 8 channels, raw bits",
     true,
     3,
     EU_OPCODE_MOV,
     [](auto& e) { e.SetCompressionControl(EU_COMPRESSION_CONTROL_SECHALF); },
     Raw(Field(12, 13)),
     {1, 1, 1}},
    {"second half on 16 channels",
     false,
     4,
     EU_OPCODE_MOV,
     [](auto& e) { e.SetCompressionControl(EU_COMPRESSION_CONTROL_SECHALF); },
     Raw(Field(12, 13)),
     {1, 1, 0}},
    {"compressed on 16 channels",
     false,
     4,
     EU_OPCODE_MOV,
     [](auto& e) { e.SetCompressionControl(EU_COMPRESSION_CONTROL_COMPRESSED); },
     Raw(Field(12, 13)),
     {2, 2, 0}},
    {"compression masked to 2 bits",
     false,
     4,
     EU_OPCODE_MOV,
     [](auto& e) { e.SetCompressionControl(static_cast<EU_COMPRESSION_CONTROL>(6)); },
     Raw(Field(12, 13)),
     {2, 2, 0}},
    {"quarter 4 on 8 channels",
     false,
     3,
     EU_OPCODE_MOV,
     [](auto& e) { e.SetQtrControl(EU_QTR_CONTROL_Q4); },
     [](auto& d) { return uint32_t(d.GetQtrControl()); },
     {0, 0, 3}},
    {"quarter 3 on 4 channels",
     false,
     2,
     EU_OPCODE_MOV,
     [](auto& e) { e.SetQtrControl(EU_QTR_CONTROL_Q3); },
     Raw(Field(12, 13)),
     {0, 0, 2}},
    {"quarter above 3 on 16 channels",
     false,
     4,
     EU_OPCODE_MOV,
     [](auto& e) { e.SetQtrControl(static_cast<EU_QTR_CONTROL>(5)); },
     Raw(Field(12, 13)),
     {0, 0, 0}},
    {"quarter on 1 channel",
     false,
     0,
     EU_OPCODE_MOV,
     [](auto& e) { e.SetQtrControl(EU_QTR_CONTROL_Q2); },
     Raw(Field(12, 13)),
     {0, 0, 0}},
    {"quarter on 32 channels",
     false,
     5,
     EU_OPCODE_MOV,
     [](auto& e) { e.SetQtrControl(EU_QTR_CONTROL_Q2); },
     Raw(Field(12, 13)),
     {0, 0, 0}},
    {"Align16 quarter on 8 channels",
     true,
     3,
     EU_OPCODE_MOV,
     [](auto& e) { e.SetQtrControl(EU_QTR_CONTROL_Q4); },
     Raw(Field(12, 13)),
     {0, 0, 3}},
    {"Align16 quarter on 4 channels",
     true,
     2,
     EU_OPCODE_MOV,
     [](auto& e) { e.SetQtrControl(EU_QTR_CONTROL_Q2); },
     Raw(Field(12, 13)),
     {0, 0, 0}},
    {"Align16 half on 16 channels, mov",
     true,
     4,
     EU_OPCODE_MOV,
     [](auto& e) { e.SetQtrControl(EU_QTR_CONTROL_H2); },
     Raw(Field(12, 13)),
     {0, 0, 0}},
    {"Align16 half on 16 channels, opcode 24",
     true,
     4,
     EU_OPCODE_TERNARY24,
     [](auto& e) { e.SetQtrControl(EU_QTR_CONTROL_H2); },
     Raw(Field(12, 13)),
     {0, 0, 2}},
    {"Align16 half on 16 channels, opcode 26",
     true,
     4,
     EU_OPCODE_TERNARY26,
     [](auto& e) { e.SetQtrControl(EU_QTR_CONTROL_H2); },
     Raw(Field(12, 13)),
     {0, 0, 2}},
    {"nibble control is never written",
     false,
     3,
     EU_OPCODE_MOV,
     [](auto& e) { e.SetNibControl(1); },
     Raw(EUField::NibControl),
     {0, 0, 0}},
    {"message register",
     false,
     3,
     EU_OPCODE_SEND,
     [](auto& e) { e.SetMessageDstRegisterNumber(3); },
     Raw(Field(24, 27)),
     {3, 3, 0}},
    {"message register masked",
     true,
     3,
     EU_OPCODE_SEND,
     [](auto& e) { e.SetMessageDstRegisterNumber(0x13); },
     Raw(Field(24, 27)),
     {3, 3, 0}},
    {"shared function",
     false,
     3,
     EU_OPCODE_SEND,
     [](auto& e) { e.SetSharedFunctionID(5); },
     [](auto& d) { return d.GetSharedFunctionId(); },
     {0, 5, 5}},
    {"shared function masked",
     true,
     3,
     EU_OPCODE_SEND,
     [](auto& e) { e.SetSharedFunctionID(0x12); },
     [](auto& d) { return d.GetSharedFunctionId(); },
     {0, 2, 2}},
    {"data-port read, target 0",
     false,
     3,
     EU_OPCODE_SEND,
     [](auto& e) { e.SetSharedFunctionID_DataPortRead(static_cast<DATA_PORT_TARGET_CACHE>(0)); },
     [](auto& d) { return d.GetSharedFunctionId(); },
     {0, 4, 4}},
    {"data-port read, target 1",
     false,
     3,
     EU_OPCODE_SEND,
     [](auto& e) { e.SetSharedFunctionID_DataPortRead(static_cast<DATA_PORT_TARGET_CACHE>(1)); },
     [](auto& d) { return d.GetSharedFunctionId(); },
     {0, 4, 5}},
    {"data-port read, target 2",
     true,
     3,
     EU_OPCODE_SEND,
     [](auto& e) { e.SetSharedFunctionID_DataPortRead(static_cast<DATA_PORT_TARGET_CACHE>(2)); },
     [](auto& d) { return d.GetSharedFunctionId(); },
     {0, 4, 4}},
    {"data-port read, target 3",
     true,
     3,
     EU_OPCODE_SEND,
     [](auto& e) { e.SetSharedFunctionID_DataPortRead(static_cast<DATA_PORT_TARGET_CACHE>(3)); },
     [](auto& d) { return d.GetSharedFunctionId(); },
     {0, 4, 9}},
    {"data-port read, other target",
     false,
     3,
     EU_OPCODE_SEND,
     [](auto& e)
     {
         // A nonzero function goes in first to tell a write of 0 from no write at all. On
         // generation 6 the unknown target 4 replaces the 7 with 0; on 5.75 the target makes no
         // difference and 4 is stored.
         e.SetSharedFunctionID(7);
         e.SetSharedFunctionID_DataPortRead(static_cast<DATA_PORT_TARGET_CACHE>(4));
     },
     [](auto& d) { return d.GetSharedFunctionId(); },
     {0, 4, 0}},
    {"flag f0.1",
     false,
     3,
     EU_OPCODE_MOV,
     [](auto& e) { e.SetFlagRegisterNumber(1); },
     [](auto& d) { return d.GetFlagRegisterNumber(); },
     {1, 1, 1}},
    {"flag value 2 is ignored",
     true,
     3,
     EU_OPCODE_MOV,
     [](auto& e)
     {
         // Starting from 1 separates ignoring from masking: a setter that kept the low bit of 2
         // would give 0, but the expected answer stays 1.
         e.SetFlagRegisterNumber(1);
         e.SetFlagRegisterNumber(2);
     },
     [](auto& d) { return d.GetFlagRegisterNumber(); },
     {1, 1, 1}},
    {"flag f1.1 with bit 90",
     false,
     3,
     EU_OPCODE_MOV,
     [](auto& e)
     {
         // Bit 90 is written directly because the setter reaches bit 89 alone. The getter joins
         // them as 2 x bit 90 + bit 89, here 2 + 1 = 3.
         e.Instruction().Set(EUField::FlagRegNum, 1);
         e.SetFlagRegisterNumber(1);
     },
     [](auto& d) { return d.GetFlagRegisterNumber(); },
     {3, 3, 3}},
    {"flag f0.0 clears bit 89 only",
     false,
     3,
     EU_OPCODE_MOV,
     [](auto& e)
     {
         // Both bits are set before the setter is given 0, so the answer 2 shows bit 90 kept and
         // bit 89 cleared.
         e.Instruction().Set(EUField::FlagRegNum, 1);
         e.SetFlagRegisterNumber(1);
         e.SetFlagRegisterNumber(0);
     },
     [](auto& d) { return d.GetFlagRegisterNumber(); },
     {2, 2, 2}},
    {"math function",
     false,
     3,
     EU_OPCODE_MATH,
     [](auto& e) { e.SetFunctionControl(EU_MATHBOX_FUNCTION_INT_DIV_QUOTIENT); },
     [](auto& d) { return uint32_t(d.GetFunctionControl_func()); },
     {1, 1, 12}},
    {"accumulator write",
     true,
     3,
     EU_OPCODE_MAC,
     [](auto& e) { e.SetAccWrControl(G6HDL::EU_ACCWR_CONTROL_ON); },
     [](auto& d) { return uint32_t(d.GetAccWrControl()); },
     {0, 0, 1}},
    {"accumulator write, raw bit 28",
     false,
     3,
     EU_OPCODE_MAC,
     [](auto& e) { e.SetAccWrControl(G6HDL::EU_ACCWR_CONTROL_ON); },
     Raw(Bit(28)),
     {0, 0, 1}},
    {"conditional-branch JIP",
     false,
     3,
     EU_OPCODE_IF,
     [](auto& e) { e.SetConditionalBranchJIP(0xFFFFFFFEu); },
     Raw(EUField::Gen6JIP),
     {0, 0, 0xFFFE}},
    {"conditional-branch JIP makes the destination ARF W",
     false,
     3,
     EU_OPCODE_IF,
     [](auto& e)
     {
         // The destination is seeded as GRF so that a rewrite is visible. On generation 6 the five
         // bits become 12, which is file 0 (ARF) with type 3 (W) two bits higher; the older
         // generations keep the seeded 1.
         e.Instruction().Set(EUField::DstRegFile, EU_REGISTER_FILE_GRF);
         e.SetConditionalBranchJIP(6);
     },
     Raw(Field(32, 36)),
     {1, 1, 12}},
    {"break JIP",
     false,
     3,
     EU_OPCODE_BREAK,
     [](auto& e) { e.SetBreakJIP(0x12345); },
     Raw(EUField::Gen6BreakJIP),
     {0, 0, 0x2345}},
    {"break UIP",
     true,
     3,
     EU_OPCODE_BREAK,
     [](auto& e) { e.SetBreakUIP(0xFFFFFFF8u); },
     Raw(EUField::Gen6BreakUIP),
     {14, 14, 0xFFF8}}, // Align16 Init leaves 0xE0004 in word 3
};

class CodecRoundTrip : public ::testing::TestWithParam<RoundTripCase>
{
};

// Runs one table case on all five cores. Failures are not fatal, so one run can show which cores
// disagree.
TEST_P(CodecRoundTrip, PerGeneration)
{
    const RoundTripCase& c = GetParam();
    // Maps render cores to columns of the expected array. Cores 3, 4 and 6 must give the same
    // answers; a difference among them needs a fourth column, not just a changed value.
    const struct
    {
        uint32_t core;
        unsigned column;
    } cores[] = {{3, 0}, {4, 0}, {6, 0}, {7, 1}, {8, 2}};
    for (const auto& core : cores)
    {
        Codec codec(core.core);
        // The cast gives both arms of the conditional the base type, so the reference binds to the
        // codec's own encoder and the instruction read back below is the one the setter changed.
        CGen4EUInstructionEncoder& e =
            c.align16 ? static_cast<CGen4EUInstructionEncoder&>(*codec.align16) : *codec.align1;
        // Init does not leave all bits zero. With Align16, word 3 holds 0xE0004, and its upper
        // half, 0xE, is the 14 that the break UIP case reads on the generations where the setter
        // writes nothing.
        e.Init();
        // Opcode and size go in as raw fields, after Init and before the setter, because the
        // quarter and compression setters decide by them what to store.
        e.Instruction().Set(EUField::Opcode, c.opcode);
        e.Instruction().Set(EUField::ExecSize, c.execCode);
        c.set(e);
        const SEUInstruction inst = e.Instruction();
        // The core is printed because a column alone does not identify it: three cores share
        // column 0.
        EXPECT_EQ(c.expected[core.column], c.get(codec.Decode(inst))) << "render core " << core.core;
    }
}

// The last argument replaces gtest's numbered names. Test names may hold letters, digits and
// underscores here, so "flag f0.1" becomes "flag_f0_1".
INSTANTIATE_TEST_SUITE_P(Table, CodecRoundTrip, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info)
                         {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                             {
                                 // The cast is needed because isalnum has undefined behaviour for
                                 // negative values, which a plain char can hold.
                                 name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

// Three-source setters and getters (generation 6 Align16) against the base answers of the older
// decoders.
TEST(CodecRoundTripTernary, Gen6SettersAndGetters)
{
    Codec codec(8);
    // The three-source setters are reached through the generation 6 Align16 class, so the codec's
    // encoder is cast down. The assertion that follows must be fatal, since the rest of the test
    // dereferences the pointer.
    auto* e = dynamic_cast<CGen6EUInstructionEncoder_Align16*>(codec.align16);
    ASSERT_NE(nullptr, e);
    e->InitTernary();
    // The decoder tells the three-source layout by opcode, so it has to be in place before Decode
    // for IsTernary to hold.
    e->Instruction().Set(EUField::Opcode, EU_OPCODE_MAD);
    e->Instruction().Set(EUField::AccessMode, 1);
    e->Instruction().Set(EUField::ExecSize, 3);
    // Alternating mask bits, different register numbers, one modifier per source and a reversed
    // swizzle keep the fields distinct, so a value stored under the wrong operand or channel shows
    // up in the getters below.
    e->SetTernaryDst(EU_REGISTER_FILE_MRF, 10, 2, EU_REGISTER_TYPE_F);
    e->SetTernaryDstWriteMask(true, false, true, false);
    e->SetTernarySrc(0, EU_REGISTER_FILE_GRF, 20, 1, EU_REGISTER_TYPE_F);
    e->SetTernarySrc(1, EU_REGISTER_FILE_MRF, 100, 3, EU_REGISTER_TYPE_D); // the file is not written
    // Register 255 and dword sub-register 7 fill their fields with ones, so a field stored too
    // narrow would lose a bit.
    e->SetTernarySrc(2, EU_REGISTER_FILE_GRF, 255, 7, EU_REGISTER_TYPE_UD);
    e->SetTernarySrcNegate(1, true);
    e->SetTernarySrcAbsolute(2, true);
    e->SetTernarySrcDataType(2, EU_MATHBOX_DATA_TYPE_SCALAR);
    e->SetTernarySrcSwizzle(0, EU_CHANNEL_W, EU_CHANNEL_Z, EU_CHANNEL_Y, EU_CHANNEL_X);
    e->SetTernaryFlagRegisterNumber(3); // bit 0 only

    // Snapshot for the out-of-range calls: a source index of 3 or more must change none of the 128
    // bits, so the whole instruction is compared and not just the fields named.
    const SEUInstruction before = e->Instruction();
    e->SetTernarySrc(3, EU_REGISTER_FILE_GRF, 1, 1, EU_REGISTER_TYPE_F);
    e->SetTernarySrcNegate(3, true);
    e->SetTernarySrcAbsolute(5, true);
    e->SetTernarySrcDataType(3, EU_MATHBOX_DATA_TYPE_SCALAR);
    e->SetTernarySrcSwizzle(3, EU_CHANNEL_W, EU_CHANNEL_W, EU_CHANNEL_W, EU_CHANNEL_W);
    EXPECT_TRUE(isatest::SameWords(before, e->Instruction()));

    const SEUInstruction inst = e->Instruction();
    CGen4EUInstructionDecoder& d = codec.Decode(inst);
    EXPECT_TRUE(d.IsTernary());
    EXPECT_EQ(EU_REGISTER_FILE_MRF, d.GetTernaryDstRegisterFile());
    EXPECT_EQ(10u, d.GetTernaryDstRegisterNumber());
    EXPECT_EQ(2u, d.GetTernaryDstSubRegisterNumber());
    EXPECT_TRUE(d.GetTernaryDstChannelWriteMaskX());
    EXPECT_FALSE(d.GetTernaryDstChannelWriteMaskY());
    EXPECT_TRUE(d.GetTernaryDstChannelWriteMaskZ());
    EXPECT_FALSE(d.GetTernaryDstChannelWriteMaskW());
    EXPECT_EQ(20u, d.GetTernarySrcRegisterNumber(0));
    EXPECT_EQ(1u, d.GetTernarySrcSubRegisterNumber(0));
    EXPECT_EQ(100u, d.GetTernarySrcRegisterNumber(1));
    EXPECT_EQ(3u, d.GetTernarySrcSubRegisterNumber(1));
    EXPECT_EQ(255u, d.GetTernarySrcRegisterNumber(2));
    EXPECT_EQ(7u, d.GetTernarySrcSubRegisterNumber(2));
    for (unsigned s = 0; s < 3; ++s)
    {
        // Holds for source 1 too, although MRF was passed for it: the source file is not stored,
        // and the decoder answers GRF for indices 0 to 2.
        EXPECT_EQ(EU_REGISTER_FILE_GRF, d.GetTernarySrcRegisterFile(s));
        EXPECT_EQ(s == 1, d.GetTernarySrcModifierNegate(s));
        EXPECT_EQ(s == 2, d.GetTernarySrcModifierAbsolute(s));
        EXPECT_EQ(s == 2 ? EU_MATHBOX_DATA_TYPE_SCALAR : EU_MATHBOX_DATA_TYPE_VECTOR,
                  d.GetTernarySrcMathboxDataType(s));
    }
    EXPECT_EQ(EU_CHANNEL_W, d.GetTernarySrcChannelSelectX(0));
    EXPECT_EQ(EU_CHANNEL_Z, d.GetTernarySrcChannelSelectY(0));
    EXPECT_EQ(EU_CHANNEL_Y, d.GetTernarySrcChannelSelectZ(0));
    EXPECT_EQ(EU_CHANNEL_X, d.GetTernarySrcChannelSelectW(0));
    EXPECT_EQ(1u, d.GetTernaryFlagRegisterNumber());
    EXPECT_EQ(1u, d.GetFlagRegisterNumber()); // from bit 33 while the ternary flag is set
    // Source indices beyond 2 answer 0.
    EXPECT_EQ(0u, d.GetTernarySrcRegisterNumber(3));
    EXPECT_EQ(EU_REGISTER_FILE_ARF, d.GetTernarySrcRegisterFile(3));
    EXPECT_FALSE(d.GetTernarySrcModifierNegate(3));

    // GRF clears bit 32; any other file leaves it; a UW sub-register of 3 is 6 bytes, stored as 1.
    e->SetTernaryDst(EU_REGISTER_FILE_ARF, 5, 0, EU_REGISTER_TYPE_UD);
    // The 1 is left over from the MRF destination set at the start of the test; the ARF call
    // neither set nor cleared it.
    EXPECT_EQ(1u, e->Instruction().Get(EUField::Ternary::DstRegFile));
    e->SetTernaryDst(EU_REGISTER_FILE_GRF, 7, 3, EU_REGISTER_TYPE_UW);
    EXPECT_EQ(0u, e->Instruction().Get(EUField::Ternary::DstRegFile));
    EXPECT_EQ(1u, e->Instruction().Get(EUField::Ternary::DstSubReg));
}

// On cores 3 and 7 opcode 91 is not treated as three-source, and the ternary getters answer fixed
// values whatever the instruction holds.
TEST(CodecRoundTripTernary, OlderDecodersAnswerConstants)
{
    for (uint32_t core : {3u, 7u})
    {
        Codec codec(core);
        // Opcode 91 with all bits set in words 1 to 3. A getter that did read its field would give
        // ones, so the register numbers of 0 expected below show that the bits are not consulted.
        const SEUInstruction mad = isatest::Words(0x0060015B, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
        CGen4EUInstructionDecoder& d = codec.Decode(mad);
        EXPECT_FALSE(d.IsTernary());
        EXPECT_EQ(EU_REGISTER_FILE_GRF, d.GetTernaryDstRegisterFile());
        EXPECT_EQ(0u, d.GetTernaryDstRegisterNumber());
        EXPECT_TRUE(d.GetTernaryDstChannelWriteMaskX());
        EXPECT_TRUE(d.GetTernarySrcModifierNegate(0));
        EXPECT_TRUE(d.GetTernarySrcModifierAbsolute(1));
        EXPECT_EQ(0u, d.GetTernarySrcRegisterNumber(2));
        EXPECT_EQ(0u, d.GetTernaryFlagRegisterNumber());
        EXPECT_EQ(3u, d.GetFlagRegisterNumber()); // bits 89 and 90
        // The same constant as the 1 that the table's math function case expects in its first two
        // columns.
        EXPECT_EQ(EU_MATHBOX_FUNCTION_INV, d.GetFunctionControl_func());
        EXPECT_EQ(EU_QTR_CONTROL_Q1, d.GetQtrControl());
        // These answers agree with the table: mask control and message register read back on the
        // older generations, while accumulator write control reads 0.
        EXPECT_FALSE(d.SupportsTR());
        EXPECT_TRUE(d.HasMaskControl());
        EXPECT_TRUE(d.HasMessageDestination());
        EXPECT_FALSE(d.HasAccWrControl());
    }
}

// The ternary flag of the previous instruction stays until InitializeTernaryFlag runs again; opcodes
// 24 and 26 use the three-source layout on generation 6.
TEST(CodecRoundTripTernary, TernaryFlagFollowsInitialize)
{
    Codec codec(8);
    for (uint32_t opcode : {91u, 92u, 24u, 26u})
    {
        // Word 1 = 0x2 sets bit 33, the ternary flag register bit, while bits 89 and 90 stay
        // clear. The answer 1 can therefore come from the ternary position alone.
        const SEUInstruction inst = isatest::Words(opcode, 0x2, 0, 0);
        EXPECT_TRUE(codec.Decode(inst).IsTernary()) << opcode;
        EXPECT_EQ(1u, codec.decoder->GetFlagRegisterNumber());
    }
    // The opposite pattern: 0x06000000 in word 2 sets bits 89 and 90, and bit 33 is clear. The
    // flag getter then gives 0 if it still reads the ternary position and 3 if it reads the normal
    // one.
    const SEUInstruction mov = isatest::Words(EU_OPCODE_MOV, 0, 0x06000000, 0);
    // Sets the instruction without Decode, which would refresh the flag. A caller that uses
    // SetInstruction directly must call InitializeTernaryFlag before trusting layout-dependent
    // getters.
    codec.decoder->SetInstruction(&mov);
    EXPECT_TRUE(codec.decoder->IsTernary());
    EXPECT_EQ(0u, codec.decoder->GetFlagRegisterNumber()); // still read from bit 33
    codec.decoder->InitializeTernaryFlag();
    EXPECT_FALSE(codec.decoder->IsTernary());
    EXPECT_EQ(3u, codec.decoder->GetFlagRegisterNumber());
}

} // namespace
