// The render-target write of render core 8: creation, the state table against the epilog's opcode
// lists, operand layouts and message-register counts, the header rule, and the payload moves and
// sendc, checked as listings, against sendc words built field by field and the clear kernels' own
// descriptors, and by running the write in the EU interpreter and reading the captured payload.
#include "GHAL3D/lir/instructions/Gen6PSWriteRTInstruction.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/lir/support/PSWriteRTRun.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

using namespace GHAL3D;
using namespace G4HDL;
using lirtest::CConversionRun;
using namespace lirtest::pswrite;

namespace
{

// A render core 8 write with its source registers written as allocation would.
class CWrite : public lirtest::pswrite::CWriteOf<CGen6PSWriteRTInstruction>
{
public:
    // The defaults describe the plainest write: 16 channels, colour buffer 0, no forced header,
    // render core 8. The core is a parameter so that creation can also be tried on cores that must
    // refuse it.
    CWrite(GEN4_PSIL_OPCODE opcode, unsigned int executionSize = 16, unsigned int colourBuffer = 0,
           bool headerForced = false, uint32_t core = 8)
    {
        // The arguments are evaluated before Created runs, so m_pI already holds what Create
        // stored when the result code is recorded. The argument after the execution size is 2 for
        // 16 channels and 1 for any other size, so the 4-wide write of the refusal test also gets
        // 1. Tests look at Result() before touching the instruction, because a refused creation
        // leaves a null pointer.
        Created(CGen6PSWriteRTInstruction::Create(kerneltest::Platform(core), opcode, executionSize,
                                                  executionSize == 16 ? 2 : 1, colourBuffer, headerForced,
                                                  m_pI));
    }
    // The data sources at the given registers, then hdr r0 and mask r1 when the write has them.
    CWrite& Sources(std::vector<uint32_t> regs)
    {
        // Counts the register sources filled so far. It goes up only when a register is really
        // bound, so after the loop it is the index of the first source still open.
        unsigned int i = 0;
        for (uint32_t reg : regs)
        {
            EXPECT_LT(i, m_pI->m_RegSourceCount) << "more registers than sources";
            // EXPECT_LT records the failure but lets the loop go on, so this check is what keeps
            // Src from being called with an index past the last source.
            if (i < m_pI->m_RegSourceCount)
            {
                Src(i++, reg);
            }
        }
        // Exactly two open sources are taken to be the header and the pixel masks. For a 16-wide
        // colour write to buffer 1 there are six sources: four data registers fill 0 to 3, and 4 +
        // 2 == 6 puts the header in 4 and the masks in 5. Without a header the four registers fill
        // all four sources and nothing is added. The caller must therefore list every data source:
        // leaving out two of them on a headerless write would bind r0 and r1 as data.
        if (i + 2 == m_pI->m_RegSourceCount)
        {
            Src(i, kHeader);
            Src(i + 1, kMasks);
        }
        // Returned so that InPlace or InPlaceDropped can be chained. Those come after the binding,
        // since this method relies on the full source count.
        return *this;
    }
};

// The last instruction the conversion appended.
SEUInstruction LastWord(CConversionRun& run)
{
    // Starts as all zeros, and stays so when there is no stream or it holds less than one
    // instruction. Comparing it with a real sendc then fails the test instead of reading before
    // the start of the buffer.
    SEUInstruction word = {};
    CKernelProgramStream* stream = run.Context().GetProgramStream();
    if (stream != nullptr && stream->GetTotal() >= EU_INSTRUCTION_SIZE)
    {
        // The total is in bytes, so the last instruction starts one instruction size before the
        // end. The sendc is the final thing a write appends, which is why the last word is the one
        // to compare. Call this only after the conversion has run.
        memcpy(word.DW,
               static_cast<const uint8_t*>(stream->GetLinearAddress()) + stream->GetTotal() -
                   EU_INSTRUCTION_SIZE,
               EU_INSTRUCTION_SIZE);
    }
    return word;
}

// sendc (channels) null:type <file> reg:type descriptor to the data-port write function, field by
// field in a render core 8 encoder.
SEUInstruction RenderTargetWrite(unsigned channels, uint32_t file, unsigned payload, EU_REGISTER_TYPE type,
                                 uint32_t descriptor, uint32_t quarter = 0)
{
    // A second, separately filled encoder gives the expected word, so the fields chosen by the
    // conversion are compared with fields chosen here by hand.
    CGen4EUInstructionEncoder_Align1* e = nullptr;
    // EXPECT is used because the ASSERT macros return without a value and cannot be used in a
    // function that returns one. The null check below does the early exit instead.
    EXPECT_EQ(1u, CGen4EUInstructionEncoder_Align1::Create(kerneltest::Platform(8), e));
    if (e == nullptr)
    {
        return SEUInstruction{};
    }
    // Puts the encoder into its send form first; the fields set below are then laid over that
    // start.
    e->InitSend();
    SEUInstruction& inst = e->Instruction();
    inst.Set(EUField::Opcode, EU_OPCODE_SENDC);
    inst.Set(EUField::ExecSize, EUExecSizeCode(channels));
    e->SetSharedFunctionID(5);
    inst.Set(EUField::QtrControl, quarter);
    inst.Set(EUField::DstRegFile, EU_REGISTER_FILE_ARF);
    inst.Set(EUField::DstType, type);
    inst.Set(EUField::DstRegNum, 0);
    inst.Set(EUField::DstHorzStride, 1);
    // The register file is set after this call, so the caller's choice stands: message registers
    // for a normal payload, general registers for a write with no data.
    e->SetSendSrc0NoMove(payload, type);
    inst.Set(EUField::Src0RegFile, file);
    inst.Set(EUField::Src1RegFile, EU_REGISTER_FILE_IMM);
    inst.Set(EUField::Src1Type, EU_REGISTER_TYPE_UD);
    // The descriptor is the immediate second source, and takes up the last dword of the
    // instruction. That is the dword the length check in a later test reads.
    inst.Set(EUField::MessageDescriptor, descriptor);
    // inst is a reference obtained from the encoder, so the word is copied out before the encoder
    // is deleted.
    const SEUInstruction word = inst;
    CGen4EUInstructionEncoder_Align1::Delete(e);
    return word;
}

::testing::AssertionResult SameWord(const SEUInstruction& expected, const SEUInstruction& actual)
{
    // Stops at the first dword that differs. std::hex stays in force on the stream once set, so
    // both values print in hexadecimal, while the dword index, written before it, is decimal.
    for (unsigned int d = 0; d < 4; ++d)
    {
        if (expected.DW[d] != actual.DW[d])
        {
            return ::testing::AssertionFailure() << "DW" << d << ": expected 0x" << std::hex << expected.DW[d]
                                                 << ", got 0x" << actual.DW[d];
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace

// Creation has two kinds of refusal with separate codes: 8 for a render core that is not served
// and 2 for an opcode that is not a render core 8 write. Both must leave the instruction pointer
// null.
TEST(LIRGen6PSWriteRT, CreateByRenderCoreAndOpcode)
{
    // 7 and 9 are the direct neighbours of core 8, so they catch a range check written where
    // equality is needed.
    for (uint32_t core : {3u, 7u, 9u})
    {
        CWrite w(GEN4_PSIL_WRITERT_SIMD16_C, 16, 0, false, core);
        EXPECT_EQ(8u, w.Result()) << core;
        EXPECT_EQ(nullptr, w.Ptr()) << core;
    }
    // The state table has 44 rows from opcode 66, so its last opcode is 66 + 43 = 109. 65 and 110
    // are the values just outside each end.
    for (uint32_t opcode : {28u, 65u, 110u})
    {
        CWrite w(static_cast<GEN4_PSIL_OPCODE>(opcode));
        EXPECT_EQ(2u, w.Result()) << opcode;
        EXPECT_EQ(nullptr, w.Ptr()) << opcode;
    }
    // Uses a non-zero buffer and a forced header so that both getters below have to return what
    // was passed in, not a default.
    CWrite w(GEN4_PSIL_WRITERT_SIMD16_S0A_OM_C_SD, 16, 3, true);
    ASSERT_EQ(1u, w.Result());
    CGen6PSWriteRTInstruction& i = w.I();
    EXPECT_EQ(GEN4_LIR_PS_WRITE_RT, i.m_Type);
    EXPECT_EQ(3u, i.GetColorBufferIndex());
    EXPECT_TRUE(i.IsHeaderForced());
    EXPECT_TRUE(i.IsOutputInstruction());
    EXPECT_FALSE(i.IsEndOfThreadInstruction());
    // Being the end of the thread is not fixed by the opcode: the same write answers false before
    // this call and true after it.
    i.SetLastWrite(true);
    EXPECT_TRUE(i.IsEndOfThreadInstruction());
    EXPECT_TRUE(i.UsesTRMessageFormat());
    EXPECT_FALSE(i.HasDestinationDepth());
    EXPECT_FALSE(i.HasDestinationStencilAntialiasAlpha());
    EXPECT_FALSE(i.IsSIMD32SecondHalf());
    i.SetSIMD32SecondHalf();
    EXPECT_TRUE(i.IsSIMD32SecondHalf());
    // The setter accepts the request but has no effect on a render-target write, so the getter
    // must still say false.
    i.SetAtomic(true);
    EXPECT_FALSE(i.IsAtomic());
    // Folding knows only the older opcodes: a render core 8 write is never replaced.
    CGen4LIRInstruction* replacement = &i;
    // The replacement starts out as a non-null pointer, so finding null afterwards shows that the
    // call itself cleared it. The result is still 1: having nothing to fold is not a failure.
    EXPECT_EQ(1u, i.ConstantFolding(replacement, nullptr, nullptr));
    EXPECT_EQ(nullptr, replacement);
}

// The epilog picks writes from lists indexed by SD + 2 OM + 4 (16 channels) + 8 S0A, the clear
// shader from one indexed by C + 2 OM; the dual-source opcodes 76 to 83 carry SD in bit 0 and OM in
// bit 1 of (opcode - 76) mod 4. Every one of the 44 rows is in one of these.
TEST(LIRGen6PSWriteRT, StateTableMatchesTheEpilogLists)
{
    // Worked entry: index 13 is 8 + 4 + 1, so source-0 alpha, 16 channels and source depth but no
    // output mask, and the list gives opcode 69. The order must stay as it is, because the
    // expected properties below are read from the bits of the index and not from the opcode's
    // name.
    const uint32_t withColour[16] = {84, 86, 88, 90, 66, 68, 70, 72, 85, 87, 89, 91, 67, 69, 71, 73};
    const uint32_t noColour[16] = {102, 104, 106, 108, 92, 94, 96, 98, 103, 105, 107, 109, 93, 95, 97, 99};
    // One flag per table row, indexed by opcode - 66. The loops below mark 16 + 16 + 4 + 8 = 44
    // opcodes, so a row that is left unmarked at the end means one of the lists has a wrong or
    // repeated entry.
    bool seen[44] = {};
    for (const uint32_t* list : {withColour, noColour})
    {
        for (unsigned int index = 0; index < 16; ++index)
        {
            const uint32_t opcode = list[index];
            // Bit 2 of the index picks the width, so every opcode is created at the width its form
            // takes.
            CWrite w(static_cast<GEN4_PSIL_OPCODE>(opcode), (index & 4) != 0 ? 16 : 8);
            // Must pass before the instruction is used: a refused creation has no instruction for
            // w.I() to refer to.
            ASSERT_EQ(1u, w.Result()) << opcode;
            seen[opcode - 66] = true;
            const CGen6PSWriteRTInstruction& i = w.I();
            EXPECT_EQ((index & 1) != 0, i.HasSourceDepth()) << opcode;
            EXPECT_EQ((index & 2) != 0, i.HasOMask()) << opcode;
            EXPECT_EQ((index & 8) != 0, i.HasSource0Alpha()) << opcode;
            EXPECT_EQ(list == withColour, i.HasColor()) << opcode;
            EXPECT_FALSE(i.IsClearPrimitive()) << opcode;
            EXPECT_FALSE(i.DualSourceBlending()) << opcode;
        }
    }
    // The index is colour + 2 * output mask: 100 has neither, 74 has colour, 101 has the mask and
    // 75 has both. These are the only rows that report themselves as clear primitives.
    const uint32_t replicated[4] = {100, 74, 101, 75};
    for (unsigned int index = 0; index < 4; ++index)
    {
        CWrite w(static_cast<GEN4_PSIL_OPCODE>(replicated[index]));
        ASSERT_EQ(1u, w.Result()) << replicated[index];
        seen[replicated[index] - 66] = true;
        EXPECT_EQ((index & 1) != 0, w.I().HasColor()) << replicated[index];
        EXPECT_EQ((index & 2) != 0, w.I().HasOMask()) << replicated[index];
        EXPECT_TRUE(w.I().IsClearPrimitive()) << replicated[index];
        EXPECT_FALSE(w.I().HasSource0Alpha() || w.I().HasSourceDepth() || w.I().DualSourceBlending());
    }
    // For example 82 - 76 = 6 has bit 0 clear and bit 1 set, so it carries an output mask but no
    // source depth. All eight have colour and blend from two sources, and none has source-0 alpha.
    for (uint32_t opcode = 76; opcode <= 83; ++opcode)
    {
        CWrite w(static_cast<GEN4_PSIL_OPCODE>(opcode), 8);
        ASSERT_EQ(1u, w.Result()) << opcode;
        seen[opcode - 66] = true;
        EXPECT_EQ(((opcode - 76) & 1) != 0, w.I().HasSourceDepth()) << opcode;
        EXPECT_EQ(((opcode - 76) & 2) != 0, w.I().HasOMask()) << opcode;
        EXPECT_TRUE(w.I().HasColor() && w.I().DualSourceBlending()) << opcode;
        EXPECT_FALSE(w.I().HasSource0Alpha() || w.I().IsClearPrimitive()) << opcode;
    }
    for (unsigned int row = 0; row < 44; ++row)
    {
        EXPECT_TRUE(seen[row]) << "opcode " << 66 + row;
    }
}

// Fixes three results of creation together, since each depends on the one before: whether a header
// is needed, which register sources the instruction therefore has, and how many message registers
// must be set aside for it.
TEST(LIRGen6PSWriteRT, HeaderRuleOperandLayoutsAndMessageRegisterCounts)
{
    struct SCase
    {
        GEN4_PSIL_OPCODE Opcode;
        unsigned int ExecutionSize;
        unsigned int ColourBuffer;
        bool Forced;
        // The expected answer is true when the colour buffer is not 0, when the header is forced,
        // or when the opcode has source-0 alpha. Any one of the three is enough.
        bool Header;
        // Registers taken by each source, in operand order: source-0 alpha, output mask, colours,
        // source depth, then header and masks. The output mask takes a single register even at 16
        // channels, because it holds one word per pixel.
        std::vector<uint32_t> SourceSizes;
        // Counts the header and the room for colour, not just the sources. The 16-wide write with
        // alpha, mask and depth but no colour gives 2 header + 2 alpha + 1 mask + 8 colour + 2
        // depth = 15, although only 8 registers are read from data and header sources together. A
        // plain write with no sources at all still needs 8, or 4 when 8 wide. The replicated forms
        // reserve no colour room when they have no colour: mask only gives 1.
        uint32_t MessageRegisters;
    };
    const SCase cases[] = {
        {GEN4_PSIL_WRITERT_SIMD16_C, 16, 0, false, false, {2, 2, 2, 2}, 8},
        {GEN4_PSIL_WRITERT_SIMD16_C, 16, 1, false, true, {2, 2, 2, 2, 1, 1}, 10},
        {GEN4_PSIL_WRITERT_SIMD16_C, 16, 0, true, true, {2, 2, 2, 2, 1, 1}, 10},
        {GEN4_PSIL_WRITERT_SIMD16_S0A_C, 16, 0, false, true, {2, 2, 2, 2, 2, 1, 1}, 12},
        {GEN4_PSIL_WRITERT_SIMD16_OM_C_SD, 16, 0, false, false, {1, 2, 2, 2, 2, 2}, 11},
        {GEN4_PSIL_WRITERT_SIMD16_S0A_OM_SD, 16, 0, false, true, {2, 1, 2, 1, 1}, 15},
        {GEN4_PSIL_WRITERT_SIMD16, 16, 0, false, false, {}, 8},
        {GEN4_PSIL_WRITERT_SIMD16_REPDATA_C, 16, 0, false, false, {2}, 2},
        {GEN4_PSIL_WRITERT_SIMD16_REPDATA_OM_C, 16, 0, true, true, {1, 2, 1, 1}, 5},
        {GEN4_PSIL_WRITERT_SIMD16_REPDATA_OM, 16, 0, false, false, {1}, 1},
        {GEN4_PSIL_WRITERT_SIMD8_DUALSRC_LO_C, 8, 0, false, false, {1, 1, 1, 1, 1, 1, 1, 1}, 8},
        {GEN4_PSIL_WRITERT_SIMD8_DUALSRC_HI_OM_C_SD,
         8,
         2,
         false,
         true,
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         12},
        {GEN4_PSIL_WRITERT_SIMD8_S0A_OM_C_SD, 8, 0, false, true, {1, 1, 1, 1, 1, 1, 1, 1, 1}, 9},
        {GEN4_PSIL_WRITERT_SIMD8, 8, 0, false, false, {}, 4},
    };
    for (const SCase& c : cases)
    {
        CWrite w(c.Opcode, c.ExecutionSize, c.ColourBuffer, c.Forced);
        ASSERT_EQ(1u, w.Result()) << c.Opcode;
        const CGen6PSWriteRTInstruction& i = w.I();
        EXPECT_EQ(c.Header, i.IsHeaderRequired()) << c.Opcode;
        // The three counts are unsigned, so a sum of 0 means each is 0: the write reads no flag
        // and has no destination register or flag.
        EXPECT_EQ(0u, i.m_FlagSourceCount + i.m_RegDestCount + i.m_FlagDestCount) << c.Opcode;
        // Must stop the test on a mismatch, since the loop below indexes the expected sizes by the
        // instruction's own source count.
        ASSERT_EQ(c.SourceSizes.size(), i.m_RegSourceCount) << c.Opcode;
        EXPECT_GE(i.m_ImmediateCount, i.m_RegSourceCount) << c.Opcode;
        for (unsigned int s = 0; s < i.m_RegSourceCount; ++s)
        {
            // The size array is indexed by operand and not by register source, so s goes through
            // RegSource first.
            EXPECT_EQ(c.SourceSizes[s], i.m_pSourceSize[i.RegSource(s)]) << c.Opcode << " source " << s;
        }
        EXPECT_EQ(c.MessageRegisters, i.m_MRFCount) << c.Opcode;
    }
}

// Checks the text of every move, and with it the order. Data goes first, then the pixel masks to
// m2, the thread header to m1, and last any change to a dword of m1. That change has to follow the
// copy of r0, which would otherwise overwrite it.
TEST(LIRGen6PSWriteRT, ConversionListings)
{
    struct SCase
    {
        const char* Name;
        GEN4_PSIL_OPCODE Opcode;
        unsigned int ExecutionSize;
        unsigned int ColourBuffer;
        std::vector<uint32_t> Sources; // first registers of the data sources
        // Decides the type of the colour moves as well as the .sat: clamping works on float
        // values, so a saturated move is :f, while an unsaturated one is :ud and copies the bits
        // unchanged.
        bool ColourSaturate;
        Lines Moves; // every line but the sendc
    };
    // With a header the data starts at m3 instead of m1, because the header takes m1 and m2. The
    // alpha bit is ORed from r0.0 and not from m1.0, since message registers can be written but
    // not read as an ordinary source. The mask's region <16;8,2>:uw takes every second word, which
    // is the low word of each dword, so 16 pixels fit into one register. In the upper dual-source
    // form the eight words start at word 8 of m1.
    const SCase cases[] = {
        {"16 wide, no header: two registers per channel from M",
         GEN4_PSIL_WRITERT_SIMD16_C,
         16,
         0,
         {10, 12, 14, 16},
         false,
         {"mov (16) m1.0<1>:ud r10.0<8;8,1>:ud { Align1, H1 }",
          "mov (16) m3.0<1>:ud r12.0<8;8,1>:ud { Align1, H1 }",
          "mov (16) m5.0<1>:ud r14.0<8;8,1>:ud { Align1, H1 }",
          "mov (16) m7.0<1>:ud r16.0<8;8,1>:ud { Align1, H1 }"}},
        {"colour buffer 1: the header after the data, the buffer in its dword 2",
         GEN4_PSIL_WRITERT_SIMD16_C,
         16,
         1,
         {10, 12, 14, 16},
         true,
         {"mov.sat (16) m3.0<1>:f r10.0<8;8,1>:f { Align1, H1 }",
          "mov.sat (16) m5.0<1>:f r12.0<8;8,1>:f { Align1, H1 }",
          "mov.sat (16) m7.0<1>:f r14.0<8;8,1>:f { Align1, H1 }",
          "mov.sat (16) m9.0<1>:f r16.0<8;8,1>:f { Align1, H1 }",
          "mov (8) m2.0<1>:ud r1.0<8;8,1>:ud { Align1, Q1, NoMask }",
          "mov (8) m1.0<1>:ud r0.0<8;8,1>:ud { Align1, Q1, NoMask }",
          "mov (1) m1.2<1>:ud 0x00000001:ud { Align1, NoMask }"}},
        {"source-0 alpha: two registers after the header, its bit in the header",
         GEN4_PSIL_WRITERT_SIMD16_S0A_C,
         16,
         0,
         {20, 10, 12, 14, 16},
         false,
         {"mov (16) m3.0<1>:ud r20.0<8;8,1>:ud { Align1, H1 }",
          "mov (16) m5.0<1>:ud r10.0<8;8,1>:ud { Align1, H1 }",
          "mov (16) m7.0<1>:ud r12.0<8;8,1>:ud { Align1, H1 }",
          "mov (16) m9.0<1>:ud r14.0<8;8,1>:ud { Align1, H1 }",
          "mov (16) m11.0<1>:ud r16.0<8;8,1>:ud { Align1, H1 }",
          "mov (8) m2.0<1>:ud r1.0<8;8,1>:ud { Align1, Q1, NoMask }",
          "mov (8) m1.0<1>:ud r0.0<8;8,1>:ud { Align1, Q1, NoMask }",
          "or (1) m1.0<1>:ud r0.0<0;1,0>:ud 0x00000800:ud { Align1, NoMask }"}},
        {"output mask and depth: the mask's words, then colour, then depth",
         GEN4_PSIL_WRITERT_SIMD16_OM_C_SD,
         16,
         0,
         {22, 10, 12, 14, 16, 24},
         false,
         {"mov (16) m1.0<1>:uw r22.0<16;8,2>:uw { Align1, H1, NoMask }",
          "mov (16) m2.0<1>:ud r10.0<8;8,1>:ud { Align1, H1 }",
          "mov (16) m4.0<1>:ud r12.0<8;8,1>:ud { Align1, H1 }",
          "mov (16) m6.0<1>:ud r14.0<8;8,1>:ud { Align1, H1 }",
          "mov (16) m8.0<1>:ud r16.0<8;8,1>:ud { Align1, H1 }",
          "mov (16) m10.0<1>:ud r24.0<8;8,1>:ud { Align1, H1 }"}},
        {"no data at all: nothing moved", GEN4_PSIL_WRITERT_SIMD16, 16, 0, {}, false, {}},
        {"replicated clear colour: one 4-channel move",
         GEN4_PSIL_WRITERT_SIMD16_REPDATA_C,
         16,
         0,
         {30},
         false,
         {"mov (4) m1.0<1>:ud r30.3<8;2,4>:ud { Align1, Q1, NoMask }"}},
        {"8 wide: one register per channel",
         GEN4_PSIL_WRITERT_SIMD8_C_SD,
         8,
         0,
         {10, 11, 12, 13, 24},
         false,
         {"mov (8) m1.0<1>:ud r10.0<8;8,1>:ud { Align1, Q1 }",
          "mov (8) m2.0<1>:ud r11.0<8;8,1>:ud { Align1, Q1 }",
          "mov (8) m3.0<1>:ud r12.0<8;8,1>:ud { Align1, Q1 }",
          "mov (8) m4.0<1>:ud r13.0<8;8,1>:ud { Align1, Q1 }",
          "mov (8) m5.0<1>:ud r24.0<8;8,1>:ud { Align1, Q1 }"}},
        {"dual source, upper half: the mask in the high words of its register",
         GEN4_PSIL_WRITERT_SIMD8_DUALSRC_HI_OM_C,
         8,
         0,
         {22, 10, 11, 12, 13, 14, 15, 16, 17},
         false,
         {"mov (8) m1.8<1>:uw r22.0<16;8,2>:uw { Align1, Q1, NoMask }",
          "mov (8) m2.0<1>:ud r10.0<8;8,1>:ud { Align1, Q1 }",
          "mov (8) m3.0<1>:ud r11.0<8;8,1>:ud { Align1, Q1 }",
          "mov (8) m4.0<1>:ud r12.0<8;8,1>:ud { Align1, Q1 }",
          "mov (8) m5.0<1>:ud r13.0<8;8,1>:ud { Align1, Q1 }",
          "mov (8) m6.0<1>:ud r14.0<8;8,1>:ud { Align1, Q1 }",
          "mov (8) m7.0<1>:ud r15.0<8;8,1>:ud { Align1, Q1 }",
          "mov (8) m8.0<1>:ud r16.0<8;8,1>:ud { Align1, Q1 }",
          "mov (8) m9.0<1>:ud r17.0<8;8,1>:ud { Align1, Q1 }"}},
    };
    for (const SCase& c : cases)
    {
        // A fresh run for each case keeps the listing free of lines from the case before.
        CConversionRun run(8);
        CWrite w(c.Opcode, c.ExecutionSize, c.ColourBuffer);
        ASSERT_EQ(1u, w.Result()) << c.Name;
        w.Sources(c.Sources);
        w.I().SetColorSaturate(c.ColourSaturate);
        ASSERT_EQ(1u, run.Convert(w.I())) << c.Name;
        Lines lines = run.Lines();
        // A write without data has 0 moves and 1 line, so passing this check also guarantees that
        // lines is not empty when back() and pop_back() are called.
        ASSERT_EQ(c.Moves.size() + 1, lines.size()) << c.Name;
        // find returning 0 means the line begins with this text. Only the opcode and width are
        // looked at here; the rest of the sendc is compared bit by bit in the next test.
        EXPECT_EQ(0u, lines.back().find("sendc (" + std::to_string(c.ExecutionSize) + ")")) << lines.back();
        lines.pop_back();
        EXPECT_EQ(c.Moves, lines) << c.Name;
    }
}

// The sendc of each form, compared with the word built field by field: payload register, type,
// quarter and the descriptor worked out from its fields (end of thread bit 31, length bits 25-28,
// header bit 19, render-target write 12 in bits 13-16, control bits 8-12, binding table bits 0-7).
TEST(LIRGen6PSWriteRT, SendcWordsAndDescriptors)
{
    struct SCase
    {
        const char* Name;
        GEN4_PSIL_OPCODE Opcode;
        unsigned int ExecutionSize;
        unsigned int ColourBuffer;
        // End of thread and scoreboard clear are separate bits of the descriptor, 31 and 12, so
        // the cases set them independently. The first colour buffer 0 case has both, a later one
        // neither.
        bool Last, Scoreboard, Simd32SecondHalf;
        std::vector<uint32_t> Sources;
        // The payload is normally the first message register. With no data it is a general
        // register instead, chosen so that the whole message still ends at the limit: 128 - 8 =
        // 120 for 16 channels and 128 - 4 = 124 for 8.
        uint32_t File, Payload;
        // UW for the 16-wide forms and UD for the 8-wide ones. The replicated form keeps UW even
        // when it is run 8 wide, so the type follows the opcode's form and not the execution size.
        EU_REGISTER_TYPE Type;
        // Worked value: 0x94099005 has bit 31 set for end of thread, length 10 in bits 25 to 28,
        // bit 19 for the header, 12 in bits 13 to 16, control 16 in bits 8 to 12 and table entry 5
        // in the low byte. Control adds up the same way: 0x10019B00 holds 27, which is 16 for the
        // scoreboard, 8 for the SIMD32 second half and 3 for the upper dual-source form.
        uint32_t Descriptor, Quarter;
    };
    const std::vector<uint32_t> c16 = {10, 12, 14, 16}, c8 = {10, 11, 12, 13};
    const SCase cases[] = {
        // The two per-pixel clear kernels end with these words (length 8 and 4, control 16 + 0 and
        // 16 + 4, table 0).
        {"last 16-wide colour write", GEN4_PSIL_WRITERT_SIMD16_C, 16, 0, true, true, false, c16,
         EU_REGISTER_FILE_MRF, kM, EU_REGISTER_TYPE_UW, 0x90019000, 0},
        {"last 8-wide colour write", GEN4_PSIL_WRITERT_SIMD8_C, 8, 0, true, true, false, c8,
         EU_REGISTER_FILE_MRF, kM, EU_REGISTER_TYPE_UD, 0x88019400, 0},
        // Colour buffer 1 at table 4 + 1: header bit, length 10.
        {"colour buffer 1", GEN4_PSIL_WRITERT_SIMD16_C, 16, 1, true, true, false, c16, EU_REGISTER_FILE_MRF,
         kM, EU_REGISTER_TYPE_UW, 0x94099005, 0},
        {"neither last nor clearing", GEN4_PSIL_WRITERT_SIMD16_C, 16, 0, false, false, false, c16,
         EU_REGISTER_FILE_MRF, kM, EU_REGISTER_TYPE_UW, 0x10018000, 0},
        // The SIMD32 second half: control + 8 on 16 wide with quarter 2, not on 8 wide (no quarter).
        {"SIMD32 second half, 16 wide", GEN4_PSIL_WRITERT_SIMD16_C, 16, 0, false, true, true, c16,
         EU_REGISTER_FILE_MRF, kM, EU_REGISTER_TYPE_UW, 0x10019800, 2},
        {"SIMD32 second half, 8 wide", GEN4_PSIL_WRITERT_SIMD8_C, 8, 0, false, true, true, c8,
         EU_REGISTER_FILE_MRF, kM, EU_REGISTER_TYPE_UD, 0x08019400, 0},
        // Replicated data: length 1, control 1 (+ 8 for the SIMD32 half): the replicated clear
        // kernels' descriptor.
        {"replicated colour",
         GEN4_PSIL_WRITERT_SIMD16_REPDATA_C,
         16,
         0,
         true,
         true,
         false,
         {30},
         EU_REGISTER_FILE_MRF,
         kM,
         EU_REGISTER_TYPE_UW,
         0x82019100,
         0},
        {"replicated colour, 8 wide",
         GEN4_PSIL_WRITERT_SIMD16_REPDATA_C,
         8,
         0,
         true,
         true,
         false,
         {30},
         EU_REGISTER_FILE_MRF,
         kM,
         EU_REGISTER_TYPE_UW,
         0x82019100,
         0},
        {"replicated colour, SIMD32 second half",
         GEN4_PSIL_WRITERT_SIMD16_REPDATA_C,
         16,
         0,
         false,
         true,
         true,
         {30},
         EU_REGISTER_FILE_MRF,
         kM,
         EU_REGISTER_TYPE_UW,
         0x02019900,
         0},
        // Dual source: length 8, control 2 lower, 3 upper (+ 8 for the SIMD32 half).
        {"dual source, lower",
         GEN4_PSIL_WRITERT_SIMD8_DUALSRC_LO_C,
         8,
         0,
         false,
         true,
         false,
         {10, 11, 12, 13, 14, 15, 16, 17},
         EU_REGISTER_FILE_MRF,
         kM,
         EU_REGISTER_TYPE_UD,
         0x10019200,
         0},
        {"dual source, upper, SIMD32 second half",
         GEN4_PSIL_WRITERT_SIMD8_DUALSRC_HI_C,
         8,
         0,
         false,
         true,
         true,
         {10, 11, 12, 13, 14, 15, 16, 17},
         EU_REGISTER_FILE_MRF,
         kM,
         EU_REGISTER_TYPE_UD,
         0x10019B00,
         0},
        // Nothing to send: the payload names the last 8 (4) registers below the GRF limit of 128.
        {"no data, 16 wide",
         GEN4_PSIL_WRITERT_SIMD16,
         16,
         0,
         true,
         true,
         false,
         {},
         EU_REGISTER_FILE_GRF,
         120,
         EU_REGISTER_TYPE_UW,
         0x90019000,
         0},
        {"no data, 8 wide",
         GEN4_PSIL_WRITERT_SIMD8,
         8,
         0,
         true,
         true,
         false,
         {},
         EU_REGISTER_FILE_GRF,
         124,
         EU_REGISTER_TYPE_UD,
         0x88019400,
         0},
    };
    for (const SCase& c : cases)
    {
        CConversionRun run(8);
        // Only the colour buffer 1 case declares buffers; with this argument its table entry
        // becomes 4 + 1 = 5. The other cases expect entry 0.
        if (c.ColourBuffer != 0)
        {
            run.Context().DeclareColorBuffers(4);
        }
        CWrite w(c.Opcode, c.ExecutionSize, c.ColourBuffer);
        ASSERT_EQ(1u, w.Result()) << c.Name;
        w.Sources(c.Sources);
        w.I().SetLastWrite(c.Last);
        w.I().SetPixelScoreboardClear(c.Scoreboard);
        if (c.Simd32SecondHalf)
        {
            // Both the flag and the quarter are set for every second-half case, yet only the plain
            // 16-wide write is expected to show quarter 2 in its word. The 8-wide, replicated and
            // dual-source cases must come out with quarter 0 although m_QuarterControl is 2.
            w.I().SetSIMD32SecondHalf();
            w.I().m_QuarterControl = 2;
        }
        ASSERT_EQ(1u, run.Convert(w.I())) << c.Name;
        // SameWord's own message names the dword that differs, and the listing is added after it,
        // so a failure shows both the wrong bits and the instruction they belong to.
        EXPECT_TRUE(
            SameWord(RenderTargetWrite(c.ExecutionSize, c.File, c.Payload, c.Type, c.Descriptor, c.Quarter),
                     LastWord(run)))
            << c.Name << "\n"
            << run.Text();
    }
}

// The generation 6 per-pixel clear kernels end with exactly the sendc of a last, scoreboard-clearing,
// header-less colour write to table 0 (SIMD8 payload from m3, SIMD16 from m1).
TEST(LIRGen6PSWriteRT, ClearKernelWritesAreTheColourWrites)
{
    struct SCase
    {
        GEN4_PSIL_OPCODE Opcode;
        unsigned int ExecutionSize;
        uint32_t First;
        // Literal dwords, unlike the previous test's expected words, which come out of the same
        // encoder class the project uses. An error shared by both sides there would still show up
        // here.
        uint32_t Words[4]; // the clear kernel's sendc
    };
    const SCase cases[] = {
        {GEN4_PSIL_WRITERT_SIMD8_C, 8, 3, {0x05600032, 0x20000C40, 0x008D0060, 0x88019400}},
        {GEN4_PSIL_WRITERT_SIMD16_C, 16, 1, {0x05800032, 0x20000D48, 0x008D0020, 0x90019000}},
    };
    for (const SCase& c : cases)
    {
        CConversionRun run(8);
        CWrite w(c.Opcode, c.ExecutionSize);
        ASSERT_EQ(1u, w.Result());
        // The two kernels start their payloads at different message registers, so the first one is
        // set by hand. It has to be in place before the conversion, which writes the payload
        // register into the sendc.
        w.I().m_FirstMRF = c.First;
        w.Sources(c.ExecutionSize == 16 ? std::vector<uint32_t>{10, 12, 14, 16}
                                        : std::vector<uint32_t>{10, 11, 12, 13});
        w.I().SetLastWrite(true);
        w.I().SetPixelScoreboardClear(true);
        ASSERT_EQ(1u, run.Convert(w.I()));
        const SEUInstruction word = LastWord(run);
        for (unsigned int d = 0; d < 4; ++d)
        {
            EXPECT_EQ(c.Words[d], word.DW[d]) << c.ExecutionSize << " DW" << d;
        }
    }
}

// Runs in the EU interpreter: the captured message carries each pixel's colour where the message
// layout puts it, the header copied from the thread payload with the colour buffer in dword 2.
TEST(LIRGen6PSWriteRT, WritesRunAndCarryTheColour)
{
    struct SCase
    {
        const char* Name;
        GEN4_PSIL_OPCODE Opcode;
        unsigned int ExecutionSize;
        unsigned int ColourBuffer;
        bool Saturate;
        // Four channels of one register per 8 pixels, plus 2 when there is a header: 8 and 10 for
        // 16 channels, 4 and 6 for 8.
        uint32_t Length;
    };
    const SCase cases[] = {
        {"16 wide", GEN4_PSIL_WRITERT_SIMD16_C, 16, 0, false, 8},
        {"16 wide, saturated", GEN4_PSIL_WRITERT_SIMD16_C, 16, 0, true, 8},
        {"16 wide to colour buffer 2", GEN4_PSIL_WRITERT_SIMD16_C, 16, 2, false, 10},
        {"8 wide", GEN4_PSIL_WRITERT_SIMD8_C, 8, 0, false, 4},
        {"8 wide to colour buffer 1, saturated", GEN4_PSIL_WRITERT_SIMD8_C, 8, 1, true, 6},
    };
    for (const SCase& c : cases)
    {
        CConversionRun run(8);
        CWrite w(c.Opcode, c.ExecutionSize, c.ColourBuffer);
        ASSERT_EQ(1u, w.Result()) << c.Name;
        // Registers per channel. At 16 channels the sources are r10, r12, r14 and r16; at 8 they
        // are r10 to r13. The machine below is filled with the same formula, so the two must be
        // changed together.
        const uint32_t per = c.ExecutionSize / 8;
        w.Sources({10, 10 + per, 10 + 2 * per, 10 + 3 * per});
        w.I().SetColorSaturate(c.Saturate);
        // The write is the only send of this small program, so it must also end the thread.
        w.I().SetLastWrite(true);
        w.I().SetPixelScoreboardClear(true);
        ASSERT_EQ(1u, run.Convert(w.I())) << c.Name;
        eutest::CEUMachine m(8);
        SetHeaders(m);
        for (unsigned int ch = 0; ch < 4; ++ch)
        {
            SetColourChannel(m, ch, 10 + per * ch, c.ExecutionSize);
        }
        ASSERT_TRUE(run.Run(m)) << c.Name;
        const eutest::SEUSend* send = OnlySend(m);
        ASSERT_NE(nullptr, send) << c.Name;
        EXPECT_TRUE(send->EndOfThread) << c.Name;
        EXPECT_EQ(c.Length, send->MessageLength) << c.Name;
        EXPECT_EQ(c.ColourBuffer != 0, send->Header) << c.Name;
        // The message has its two header registers only for a non-zero colour buffer, so the
        // dwords are checked only then; without a header, payload register 0 is already colour.
        if (send->Header)
        {
            for (unsigned int d = 0; d < 8; ++d)
            {
                // Dword 2 must be the buffer index alone, for example 2 and not 0x102, because the
                // immediate move replaces the copied value. The other seven dwords must survive
                // that move unchanged.
                EXPECT_EQ(d == 2 ? c.ColourBuffer : 0x100 + d, send->PayloadDword(0, d))
                    << c.Name << " dword " << d;
                EXPECT_EQ(0x200 + d, send->PayloadDword(1, d)) << c.Name << " dword " << d;
            }
        }
        for (unsigned int p = 0; p < c.ExecutionSize; ++p)
        {
            for (unsigned int ch = 0; ch < 4; ++ch)
            {
                // Starts at a value outside the range of the expected colours, so a read that
                // reports success without storing anything cannot pass.
                float value = -1.0f;
                ASSERT_TRUE(m.RenderTargetColor(*send, p, ch, value)) << c.Name;
                // Only the upper clamp is modelled. This holds as long as Colour gives no negative
                // value, which saturation would raise to 0.
                const float expected = c.Saturate && Colour(ch, p) > 1.0f ? 1.0f : Colour(ch, p);
                EXPECT_EQ(Bits(expected), Bits(value)) << c.Name << " pixel " << p << " channel " << ch;
            }
        }
    }
}

TEST(LIRGen6PSWriteRT, ReplicatedClearColourRuns)
{
    CConversionRun run(8);
    CWrite w(GEN4_PSIL_WRITERT_SIMD16_REPDATA_C, 16);
    ASSERT_EQ(1u, w.Result());
    w.Sources({30});
    w.I().SetLastWrite(true);
    // The conversion makes one move and one sendc. The region <8;2,4> starting at r30.3 reads
    // pairs 4 dwords apart and steps 8 between pairs: dwords 3, 7, 11 and 15, which are r30.3,
    // r30.7, r31.3 and r31.7. This is why the colour source is two registers long.
    ASSERT_EQ(1u, run.Convert(w.I()));
    eutest::CEUMachine m(8);
    SetHeaders(m);
    // Red and green in dwords 3 and 7 of r30, blue and alpha in those of r31.
    const float rgba[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (unsigned int d = 0; d < 8; ++d)
    {
        // Filler in every dword that is not meant to be read. A wrong start or stride in the
        // region would bring a 9.0 into the message.
        m.SetGrfFloat(30, d, 9.0f);
        m.SetGrfFloat(31, d, 9.0f);
    }
    m.SetGrfFloat(30, 3, rgba[0]);
    m.SetGrfFloat(30, 7, rgba[1]);
    m.SetGrfFloat(31, 3, rgba[2]);
    m.SetGrfFloat(31, 7, rgba[3]);
    ASSERT_TRUE(run.Run(m));
    const eutest::SEUSend* send = OnlySend(m);
    ASSERT_NE(nullptr, send);
    // The four channels fit into half a register, so the message is one register long even though
    // creation counts 2 message registers for this form.
    EXPECT_EQ(1u, send->MessageLength);
    for (unsigned int ch = 0; ch < 4; ++ch)
    {
        float value = -1.0f;
        // Pixel 0 stands for all of them, as the message holds a single colour.
        ASSERT_TRUE(m.RenderTargetColor(*send, 0, ch, value));
        // The four values are exact in binary, and an unsaturated move changes no bits, so plain
        // equality is right here.
        EXPECT_EQ(rgba[ch], value) << ch;
    }
}

// What is already in its message registers is not moved again and still counts in the length; a
// saturated depth moves as F, an unsaturated one as UD; a replicated colour reads its scalar; the
// output mask keeps its word region behind source-0 alpha; a forced header on a replicated write
// moves no colour-buffer index.
TEST(LIRGen6PSWriteRT, InPlaceElementsTypesAndRegions)
{
    struct SCase
    {
        const char* Name;
        GEN4_PSIL_OPCODE Opcode;
        unsigned int ExecutionSize;
        bool Forced;
        std::vector<uint32_t> Sources;
        // Slots count registers, not sources: at 16 channels red has slots 0 and 1, so green
        // starts at slot 2. Its move to m3 is gone, while blue still goes to m5.
        std::vector<unsigned int> InPlace; // source slots
        bool DepthSaturate;
        // ~0u means none, because 0 is a real source: it is red in the case that uses it.
        unsigned int Replicated; // register source made a replicated scalar of r40.2, or ~0u
        Lines Moves;
        // The length covers room that no move fills. A depth-only 8-wide write puts depth in m5,
        // after four colour registers, and has length 5. Alpha and mask without colour at 16
        // channels give 2 + 2 + 1 + 8 = 13.
        uint32_t Length;
    };
    const SCase cases[] = {
        {"green in place: three moves, length 8",
         GEN4_PSIL_WRITERT_SIMD16_C,
         16,
         false,
         {10, 12, 14, 16},
         {2},
         false,
         ~0u,
         {"mov (16) m1.0<1>:ud r10.0<8;8,1>:ud { Align1, H1 }",
          "mov (16) m5.0<1>:ud r14.0<8;8,1>:ud { Align1, H1 }",
          "mov (16) m7.0<1>:ud r16.0<8;8,1>:ud { Align1, H1 }"},
         8},
        {"saturated depth as F",
         GEN4_PSIL_WRITERT_SIMD8_SD,
         8,
         false,
         {24},
         {},
         true,
         ~0u,
         {"mov.sat (8) m5.0<1>:f r24.0<8;8,1>:f { Align1, Q1 }"},
         5},
        {"a replicated red",
         GEN4_PSIL_WRITERT_SIMD8_C,
         8,
         false,
         {10, 11, 12, 13},
         {},
         false,
         0,
         {"mov (8) m1.0<1>:ud r40.2<0;1,0>:ud { Align1, Q1 }",
          "mov (8) m2.0<1>:ud r11.0<8;8,1>:ud { Align1, Q1 }",
          "mov (8) m3.0<1>:ud r12.0<8;8,1>:ud { Align1, Q1 }",
          "mov (8) m4.0<1>:ud r13.0<8;8,1>:ud { Align1, Q1 }"},
         4},
        {"output mask behind source-0 alpha",
         GEN4_PSIL_WRITERT_SIMD16_S0A_OM,
         16,
         false,
         {20, 22},
         {},
         false,
         ~0u,
         {"mov (16) m3.0<1>:ud r20.0<8;8,1>:ud { Align1, H1 }",
          "mov (16) m5.0<1>:uw r22.0<16;8,2>:uw { Align1, H1, NoMask }",
          "mov (8) m2.0<1>:ud r1.0<8;8,1>:ud { Align1, Q1, NoMask }",
          "mov (8) m1.0<1>:ud r0.0<8;8,1>:ud { Align1, Q1, NoMask }",
          "or (1) m1.0<1>:ud r0.0<0;1,0>:ud 0x00000800:ud { Align1, NoMask }"},
         13},
        {"forced header on a replicated write",
         GEN4_PSIL_WRITERT_SIMD16_REPDATA_C,
         16,
         true,
         {30},
         {},
         false,
         ~0u,
         {"mov (4) m3.0<1>:ud r30.3<8;2,4>:ud { Align1, Q1, NoMask }",
          "mov (8) m2.0<1>:ud r1.0<8;8,1>:ud { Align1, Q1, NoMask }",
          "mov (8) m1.0<1>:ud r0.0<8;8,1>:ud { Align1, Q1, NoMask }"},
         3},
    };
    for (const SCase& c : cases)
    {
        CConversionRun run(8);
        CWrite w(c.Opcode, c.ExecutionSize, 0, c.Forced);
        ASSERT_EQ(1u, w.Result()) << c.Name;
        // The registers are bound first and the in-place marks are added to them, which is the
        // order allocation would produce.
        w.Sources(c.Sources).InPlace(c.InPlace);
        if (c.Replicated != ~0u)
        {
            // Replaces the register that Sources has just bound, so r10 no longer appears and red
            // is read as r40.2<0;1,0>, the same dword for all channels.
            ASSERT_EQ(1u, w.I().ConvertSourceToReplicateScalar(c.Replicated, 40, 2)) << c.Name;
        }
        w.I().SetDepthSaturate(c.DepthSaturate);
        // This call is what converts the write, so the saturation must be set before it and
        // LastWord can only be read after it.
        EXPECT_EQ(c.Moves, MovesBeforeSend(run, w.I())) << c.Name;
        // Shifting by 25 brings the length down to bit 0, and the mask drops the end-of-thread bit
        // above it: 0x90019000 >> 25 is 72, and 72 & 15 is 8.
        EXPECT_EQ(c.Length, (LastWord(run).DW[3] >> 25) & 15) << c.Name;
    }
}

// As message-register allocation leaves a write: the slots of the elements written in place are
// dropped from the sources, the in-place bits stay at the slots they had. The later sources, the
// header and the pixel masks are still found and moved.
TEST(LIRGen6PSWriteRT, InPlaceElementsWithTheirSlotsDropped)
{
    struct SCase
    {
        const char* Name;
        GEN4_PSIL_OPCODE Opcode;
        unsigned int ExecutionSize;
        unsigned int ColourBuffer;
        std::vector<uint32_t> Sources;
        // With green dropped at 8 channels, blue becomes the second source left, but it must still
        // go to m5 and not to green's m4. With all eight colour slots dropped at 16 channels, the
        // header and masks are the only sources left and still have to be recognised as such.
        std::vector<unsigned int> InPlace; // source slots before the drop
        Lines Moves;
    };
    const SCase cases[] = {
        {"8 wide, green in place",
         GEN4_PSIL_WRITERT_SIMD8_C,
         8,
         1,
         {10, 11, 12, 13},
         {1},
         {"mov (8) m3.0<1>:ud r10.0<8;8,1>:ud { Align1, Q1 }",
          "mov (8) m5.0<1>:ud r12.0<8;8,1>:ud { Align1, Q1 }",
          "mov (8) m6.0<1>:ud r13.0<8;8,1>:ud { Align1, Q1 }",
          "mov (8) m2.0<1>:ud r1.0<8;8,1>:ud { Align1, Q1, NoMask }",
          "mov (8) m1.0<1>:ud r0.0<8;8,1>:ud { Align1, Q1, NoMask }",
          "mov (1) m1.2<1>:ud 0x00000001:ud { Align1, NoMask }"}},
        {"16 wide, every colour in place",
         GEN4_PSIL_WRITERT_SIMD16_C,
         16,
         2,
         {10, 12, 14, 16},
         {0, 1, 2, 3, 4, 5, 6, 7},
         {"mov (8) m2.0<1>:ud r1.0<8;8,1>:ud { Align1, Q1, NoMask }",
          "mov (8) m1.0<1>:ud r0.0<8;8,1>:ud { Align1, Q1, NoMask }",
          "mov (1) m1.2<1>:ud 0x00000002:ud { Align1, NoMask }"}},
    };
    for (const SCase& c : cases)
    {
        CConversionRun run(8);
        CWrite w(c.Opcode, c.ExecutionSize, c.ColourBuffer);
        ASSERT_EQ(1u, w.Result()) << c.Name;
        // Sources has to come first, as it needs the full source count to recognise the header and
        // masks; dropping the slots lowers that count.
        w.Sources(c.Sources).InPlaceDropped(c.InPlace);
        EXPECT_EQ(c.Moves, MovesBeforeSend(run, w.I())) << c.Name;
    }
}

TEST(LIRGen6PSWriteRT, RefusalsEmitNothing)
{
    // Each form takes its own widths: 16 for the 16-wide forms, 8 for the 8-wide and dual-source
    // ones, 8 or 16 for the replicated ones.
    struct SCase
    {
        GEN4_PSIL_OPCODE Opcode;
        unsigned int ExecutionSize;
        std::vector<uint32_t> Sources;
    };
    const SCase cases[] = {
        {GEN4_PSIL_WRITERT_SIMD16_C, 8, {10, 11, 12, 13}},
        {GEN4_PSIL_WRITERT_SIMD8_C, 16, {10, 12, 14, 16}},
        {GEN4_PSIL_WRITERT_SIMD8_DUALSRC_LO_C, 16, {10, 12, 14, 16, 18, 20, 22, 24}},
        {GEN4_PSIL_WRITERT_SIMD16_REPDATA_C, 4, {30}},
    };
    for (const SCase& c : cases)
    {
        CConversionRun run(8);
        CWrite w(c.Opcode, c.ExecutionSize);
        // Creation accepts all these widths. The mismatch is refused only when the write is
        // converted, so a successful Create does not promise that Convert will succeed.
        ASSERT_EQ(1u, w.Result()) << c.Opcode;
        w.Sources(c.Sources);
        EXPECT_EQ(2u, run.Convert(w.I())) << c.Opcode;
        // The refusal must come before the first move, or a half-written payload would be left in
        // the program.
        EXPECT_TRUE(run.Lines().empty()) << c.Opcode;
    }
    // A context without a code buffer.
    CConversionRun run(8, false);
    CWrite w(GEN4_PSIL_WRITERT_SIMD16_C, 16);
    w.Sources({10, 12, 14, 16});
    // Gives the same code 2 as a wrong width, so the result alone does not tell the two refusals
    // apart.
    EXPECT_EQ(2u, run.Convert(w.I()));
}

// Source-0 alpha, the output mask and the source depth around the colour, read back from the
// captured payload with the pixel state that announces the mask and the depth.
TEST(LIRGen6PSWriteRT, FullPayloadRuns)
{
    struct SCase
    {
        const char* Name;
        GEN4_PSIL_OPCODE Opcode;
        unsigned int ExecutionSize;
        // Also says whether a header is expected, since the colour buffer is 0 and nothing forces
        // one: here only alpha brings it in.
        bool Source0Alpha;
        unsigned int Colours; // 4, or 8 for dual source
        uint32_t Length;
    };
    const SCase cases[] = {
        // 2 header + 2 alpha + 1 mask + 8 colour + 2 depth.
        {"16 wide", GEN4_PSIL_WRITERT_SIMD16_S0A_OM_C_SD, 16, true, 4, 15},
        // 2 + 1 + 1 + 4 + 1.
        {"8 wide", GEN4_PSIL_WRITERT_SIMD8_S0A_OM_C_SD, 8, true, 4, 9},
        // 1 mask + 8 colour + 1 depth, no header.
        {"dual source, lower", GEN4_PSIL_WRITERT_SIMD8_DUALSRC_LO_OM_C_SD, 8, false, 8, 10},
    };
    for (const SCase& c : cases)
    {
        CConversionRun run(8);
        CWrite w(c.Opcode, c.ExecutionSize);
        ASSERT_EQ(1u, w.Result()) << c.Name;
        const uint32_t per = c.ExecutionSize / 8;
        std::vector<uint32_t> sources;
        if (c.Source0Alpha)
        {
            // The order of the pushes is the operand order: alpha, output mask, colours, depth.
            // Sources then adds the header and masks by itself when two sources remain. The ranges
            // do not overlap at either width: r40 to r41, r22 to r23, r50 to r57 and r44 to r45.
            sources.push_back(40);
        }
        sources.push_back(22); // output mask
        for (unsigned int ch = 0; ch < c.Colours; ++ch)
        {
            sources.push_back(50 + per * ch);
        }
        sources.push_back(44); // source depth
        w.Sources(sources);
        w.I().SetLastWrite(true);
        w.I().SetDepthSaturate(true);
        ASSERT_EQ(1u, run.Convert(w.I())) << c.Name;

        eutest::CEUMachine m(8);
        // Alpha is announced by a bit in the message header, but the mask and the depth are not.
        // Without this state the machine could not tell where the colours start in the payload.
        m.SetRenderTargetPixelState(true, true);
        SetHeaders(m);
        // Fills 16 pixels in every case, eight dwords to a register, so pixel 11 is dword 3 of the
        // second register. An 8-wide write reads only the first register of each pair.
        for (unsigned int p = 0; p < 16; ++p)
        {
            m.SetGrfDword(40 + p / 8, p % 8, 0xA0 + p);                 // alpha, moved as raw dwords
            // The high word is filler: the check below expects just 0x10 + p, so taking the wrong
            // half of the dword would show up as 0xABCD.
            m.SetGrfDword(22 + p / 8, p % 8, 0xABCD0000u | (0x10 + p)); // mask in the low word
            m.SetGrfFloat(44 + p / 8, p % 8, p % 2 == 0 ? 0.5f : 1.5f); // depth, saturated
        }
        for (unsigned int ch = 0; ch < c.Colours; ++ch)
        {
            // For dual source, channels 4 to 7 are the second colour. With one register per
            // channel the eight channels take r50 to r57, the same range that four 16-wide
            // channels use.
            SetColourChannel(m, ch, 50 + per * ch, c.ExecutionSize);
        }
        ASSERT_TRUE(run.Run(m)) << c.Name << "\n" << run.Text();
        const eutest::SEUSend* send = OnlySend(m);
        ASSERT_NE(nullptr, send) << c.Name;
        EXPECT_EQ(c.Length, send->MessageLength) << c.Name;
        EXPECT_EQ(c.Source0Alpha, send->Header) << c.Name;
        if (c.Source0Alpha)
        {
            EXPECT_EQ(0x100u | 0x800u, send->PayloadDword(0, 0)) << c.Name; // the alpha bit in the header
        }
        using Part = eutest::CEUMachine::ERenderTargetPart;
        for (unsigned int p = 0; p < c.ExecutionSize; ++p)
        {
            uint32_t raw = 0;
            // The lookup must fail when the message has no alpha, so its return value is compared
            // with the flag, and raw is looked at only if alpha is there.
            EXPECT_EQ(c.Source0Alpha, m.RenderTargetElement(*send, Part::Source0Alpha, p, raw)) << c.Name;
            if (c.Source0Alpha)
            {
                EXPECT_EQ(0xA0 + p, raw) << c.Name << " pixel " << p;
            }
            ASSERT_TRUE(m.RenderTargetElement(*send, Part::OutputMask, p, raw)) << c.Name;
            EXPECT_EQ(0x10 + p, raw) << c.Name << " pixel " << p;
            ASSERT_TRUE(m.RenderTargetElement(*send, Part::SourceDepth, p, raw)) << c.Name;
            // Odd pixels start at 1.5 and must arrive as 1.0, while even ones keep 0.5. This shows
            // that the depth really is clamped and that values already in range are left alone.
            EXPECT_EQ(Bits(p % 2 == 0 ? 0.5f : 1.0f), raw) << c.Name << " pixel " << p;
            for (unsigned int ch = 0; ch < c.Colours; ++ch)
            {
                float value = -1.0f;
                ASSERT_TRUE(m.RenderTargetColor(*send, p, ch, value)) << c.Name;
                EXPECT_EQ(Bits(Colour(ch, p)), Bits(value)) << c.Name << " pixel " << p << " channel " << ch;
            }
        }
    }
}
