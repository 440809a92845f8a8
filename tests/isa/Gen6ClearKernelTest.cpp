// Golden data not chosen here: the two prebuilt generation 6 clear kernels (replicated-data and
// per-pixel, SIMD8 and SIMD16 each), encoded with the generation 6 encoders and compared with the
// clear processor's kernel tables, decoded back, and disassembled. Four moves are published in compacted form; the
// encoder's 16-byte words for them are checked against the fields those 8-byte words carry and the
// compaction-table entries they name (control 1 = 0x08000, control 2 = 0x06000, data type 29 = 0x08022,
// sub-register 2 = 0x0180, source 0 = 0x000).
#include "GHAL3D/clear/Gen6ClearKernels.h"
#include "tests/isa/IsaTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace G4HDL;
using namespace GHAL3D;
using G4HDL::EUField::SrcField;
using isatest::Codec;
using isatest::SameWords;
using isatest::Words;

namespace
{

class Gen6ClearKernel : public ::testing::Test
{
protected:
    Codec codec{8};

    // mov (4) m<dst>.0<1>:ud g4.3<8;2,4>:ud, all channels written.
    SEUInstruction ReplicatedMove(unsigned dstMrf)
    {
        unsigned region[3] = {8, 2, 4};
        codec.align1->EncodeGen6SendMove(dstMrf, 4, 3, 4, EU_REGISTER_TYPE_UD, false, false, region);
        return codec.align1->Instruction();
    }

    // mov (channels) m<dst>.0<1>:ud g<grf>.<element><0;1,0>:ud, built field by field.
    SEUInstruction ScalarMove(unsigned channels, unsigned dstMrf, unsigned grf, unsigned element)
    {
        CGen4EUInstructionEncoder_Align1& e = *codec.align1;
        e.Init();
        SEUInstruction& inst = e.Instruction();
        inst.Set(EUField::Opcode, EU_OPCODE_MOV);
        inst.Set(EUField::ExecSize, EUExecSizeCode(channels));
        e.SetMaskControl(EU_MASK_CONTROL_NORMAL);
        inst.Set(EUField::DstRegFile, EU_REGISTER_FILE_MRF);
        inst.Set(EUField::DstType, EU_REGISTER_TYPE_UD);
        inst.Set(EUField::DstRegNum, dstMrf);
        inst.Set(EUField::DstSubReg, 0);
        inst.Set(EUField::DstHorzStride, 1);
        e.SetSrc(0, EU_REGISTER_FILE_GRF, grf, element, EU_REGISTER_TYPE_UD);
        e.SetSrcRegion(0, 0, 1, 0);
        return inst;
    }

    // sendc (channels) null:type m<payload>:type descriptor, to the data-port write function.
    SEUInstruction RenderTargetWrite(unsigned channels, unsigned payload, EU_REGISTER_TYPE type,
                                     uint32_t descriptor)
    {
        CGen4EUInstructionEncoder_Align1& e = *codec.align1;
        e.InitSend();
        SEUInstruction& inst = e.Instruction();
        inst.Set(EUField::Opcode, EU_OPCODE_SENDC);
        inst.Set(EUField::ExecSize, EUExecSizeCode(channels));
        e.SetSharedFunctionID(5);
        inst.Set(EUField::DstRegFile, EU_REGISTER_FILE_ARF);
        inst.Set(EUField::DstType, type);
        inst.Set(EUField::DstRegNum, 0);
        inst.Set(EUField::DstHorzStride, 1);
        e.SetSendSrc0NoMove(payload, type);
        inst.Set(EUField::Src1RegFile, EU_REGISTER_FILE_IMM);
        inst.Set(EUField::Src1Type, EU_REGISTER_TYPE_UD);
        inst.Set(EUField::MessageDescriptor, descriptor);
        return inst;
    }

    static void Append(std::vector<uint32_t>& block, const SEUInstruction& inst)
    {
        block.insert(block.end(), inst.DW, inst.DW + 4);
    }

    // Words first .. first + count - 1 of a kernel table.
    static std::vector<uint32_t> Table(const uint32_t* table, size_t first, size_t count)
    {
        return std::vector<uint32_t>(table + first, table + first + count);
    }
    // The 16-byte instruction at word 'first' of a kernel table.
    static SEUInstruction At(const uint32_t* table, size_t first)
    {
        return Words(table[first], table[first + 1], table[first + 2], table[first + 3]);
    }
};

TEST_F(Gen6ClearKernel, ReplicatedDataPrograms)
{
    std::vector<uint32_t> simd8, simd16;
    Append(simd8, ReplicatedMove(3));
    Append(simd8, RenderTargetWrite(8, 3, EU_REGISTER_TYPE_UW, 0x82019100));
    Append(simd16, ReplicatedMove(1));
    Append(simd16, RenderTargetWrite(16, 1, EU_REGISTER_TYPE_UW, 0x82019100));
    // CLEAR_PROCESSOR_PS_CODE, bytes 0 to 31 and 64 to 95; the rest of the block is zero.
    EXPECT_EQ(Table(CLEAR_PROCESSOR_PS_CODE, 0, 8), simd8);
    EXPECT_EQ(Table(CLEAR_PROCESSOR_PS_CODE, 16, 8), simd16);
    EXPECT_EQ(std::vector<uint32_t>(8, 0), Table(CLEAR_PROCESSOR_PS_CODE, 8, 8));
    EXPECT_EQ(std::vector<uint32_t>(40, 0), Table(CLEAR_PROCESSOR_PS_CODE, 24, 40));
}

TEST_F(Gen6ClearKernel, PerPixelProgramsUncompactedWords)
{
    // CLEAR_PROCESSOR_PS_NOREPDATA_CODE: each program is a compacted move (8 bytes), a move, a compacted move,
    // a move and the send, so the 16-byte instructions sit at words 2, 8 and 12 of each program.
    const uint32_t* t = CLEAR_PROCESSOR_PS_NOREPDATA_CODE;
    EXPECT_TRUE(SameWords(At(t, 2), ScalarMove(8, 4, 4, 7)));
    EXPECT_TRUE(SameWords(At(t, 8), ScalarMove(8, 6, 5, 7)));
    EXPECT_TRUE(SameWords(At(t, 12), RenderTargetWrite(8, 3, EU_REGISTER_TYPE_UD, 0x88019400)));
    EXPECT_TRUE(SameWords(At(t, 32 + 2), ScalarMove(16, 3, 4, 7)));
    EXPECT_TRUE(SameWords(At(t, 32 + 8), ScalarMove(16, 7, 5, 7)));
    EXPECT_TRUE(SameWords(At(t, 32 + 12), RenderTargetWrite(16, 1, EU_REGISTER_TYPE_UW, 0x90019000)));
    EXPECT_EQ(std::vector<uint32_t>(16, 0), Table(t, 16, 16));
    EXPECT_EQ(std::vector<uint32_t>(16, 0), Table(t, 48, 16));
}

TEST_F(Gen6ClearKernel, PerPixelProgramsCompactedMoves)
{
    const struct
    {
        unsigned channels, dstMrf, grf, element;
        size_t word;           // of the 8-byte word in CLEAR_PROCESSOR_PS_NOREPDATA_CODE
        uint32_t controlEntry; // entry of the control index it names
    } moves[] = {
        {8, 3, 4, 3, 0, 0x06000},
        {8, 5, 5, 3, 6, 0x06000},
        {16, 1, 4, 3, 32, 0x08000},
        {16, 5, 5, 3, 38, 0x08000},
    };
    for (const auto& m : moves)
    {
        SCOPED_TRACE(m.dstMrf);
        const SEUInstruction native = ScalarMove(m.channels, m.dstMrf, m.grf, m.element);
        SEUInstruction compact =
            Words(CLEAR_PROCESSOR_PS_NOREPDATA_CODE[m.word], CLEAR_PROCESSOR_PS_NOREPDATA_CODE[m.word + 1], 0, 0);
        ASSERT_EQ(1u, compact.Get(EUField::Compact::Compacted));
        // Fields the compacted word carries directly.
        EXPECT_EQ(native.Get(EUField::Opcode), compact.Get(EUField::Compact::Opcode));
        EXPECT_EQ(native.Get(EUField::Breakpoint), compact.Get(EUField::Compact::Breakpoint));
        EXPECT_EQ(native.Get(Bit(28)), compact.Get(EUField::Compact::NativeBit28));
        EXPECT_EQ(native.Get(EUField::ConditionalModifier),
                  compact.Get(EUField::Compact::ConditionalModifier));
        EXPECT_EQ(native.Get(EUField::FlagSubRegNum), compact.Get(EUField::Compact::FlagSubRegNum));
        EXPECT_EQ(native.Get(EUField::DstRegNum), compact.Get(EUField::Compact::DstRegNum));
        EXPECT_EQ(native.Get(Field(69, 76)), compact.Get(EUField::Compact::Src0RegNum));
        EXPECT_EQ(native.Get(Field(101, 108)), compact.Get(EUField::Compact::Src1RegNum));
        // Fields it names through the index tables.
        EXPECT_EQ(m.controlEntry & 0xFFFF, native.Get(Field(8, 23)));
        EXPECT_EQ(m.controlEntry >> 16, native.Get(EUField::Saturate));
        EXPECT_EQ(29u, compact.Get(EUField::Compact::DataTypeIndex));
        EXPECT_EQ(0x08022u & 0x7FFF, native.Get(Field(32, 46)));
        EXPECT_EQ(0x08022u >> 15, native.Get(Field(61, 63)));
        EXPECT_EQ(2u, compact.Get(EUField::Compact::SubRegIndex));
        EXPECT_EQ(0x0180u & 0x1F, native.Get(Field(48, 52)));
        EXPECT_EQ((0x0180u >> 5) & 0x1F, native.Get(Field(64, 68)));
        EXPECT_EQ((0x0180u >> 10) & 0x1F, native.Get(Field(96, 100)));
        EXPECT_EQ(0u, compact.Get(EUField::Compact::Src0IndexLow) |
                          compact.Get(EUField::Compact::Src0IndexHigh) << 2);
        EXPECT_EQ(0u, compact.Get(EUField::Compact::Src1Index));
        EXPECT_EQ(0u, native.Get(Field(77, 88)));   // source entry 0
        EXPECT_EQ(0u, native.Get(Field(109, 120))); // source entry 0
        // Nothing outside the fields above is set.
        EXPECT_EQ(0u, native.DW[3]);
    }
}

TEST_F(Gen6ClearKernel, DecodeBack)
{
    const SEUInstruction write = RenderTargetWrite(16, 1, EU_REGISTER_TYPE_UW, 0x90019000);
    CGen4EUInstructionDecoder& d = codec.Decode(write);
    EXPECT_EQ(EU_OPCODE_SENDC, d.Read(EUField::Opcode));
    EXPECT_EQ(5u, d.GetSharedFunctionId());
    EXPECT_EQ(1u, d.Read(EUField::EndOfThread));
    EXPECT_EQ(8u, d.Read(Field(121, 124)));  // message length
    EXPECT_EQ(0u, d.Read(Field(116, 120)));  // response length 0
    EXPECT_EQ(12u, d.Read(Field(109, 112))); // render-target write
    EXPECT_EQ(1u, d.Read(Bit(108)));         // last render target
    EXPECT_EQ(G6HDL::EU_WREN_CONTROL_NORMAL, d.GetWrEnControl());
    EXPECT_EQ(EU_QTR_CONTROL_H1, d.GetQtrControl());

    const SEUInstruction move = ReplicatedMove(1);
    CGen4EUInstructionDecoder& m = codec.Decode(move);
    EXPECT_EQ(G6HDL::EU_WREN_CONTROL_WRITE_ENABLE, m.GetWrEnControl());
    EXPECT_EQ(1u, m.Read(EUField::DstRegNum));
    EXPECT_EQ(3u, EUSubRegToElements(m.Read(SrcField(0, EUField::Src::SubReg)), m.Read(EUField::Src0Type)));
}

TEST_F(Gen6ClearKernel, Disassembly)
{
    const SEUInstruction program[] = {ScalarMove(8, 3, 4, 3), ScalarMove(8, 4, 4, 7), ScalarMove(8, 5, 5, 3),
                                      ScalarMove(8, 6, 5, 7),
                                      RenderTargetWrite(8, 3, EU_REGISTER_TYPE_UD, 0x88019400)};
    std::string listing;
    for (const SEUInstruction& inst : program)
    {
        codec.Decode(inst).Print(listing);
    }
    const std::string mov = std::string("      mov") + "     " + "  (8) ";
    const std::string options = " { Align1, Q1 }\n";
    EXPECT_EQ(mov + "m3.0<1>:ud " + " r4.3<0;1,0>:ud " + options + mov + "m4.0<1>:ud " + " r4.7<0;1,0>:ud " +
                  options + mov + "m5.0<1>:ud " + " r5.3<0;1,0>:ud " + options + mov + "m6.0<1>:ud " +
                  " r5.7<0;1,0>:ud " + options + "    sendc" + "     " + "  (8) " + "null.0<1>:ud " +
                  " m3.0<8;8,1>:ud " + "0x25 " + "0x08019400" + options,
              listing);

    std::string replicated;
    codec.Decode(ReplicatedMove(1)).Print(replicated);
    EXPECT_EQ(std::string("      mov") + "     " + "  (4) " + "m1.0<1>:ud " + " r4.3<8;2,4>:ud " +
                  " { Align1, Q1, NoMask }\n",
              replicated);
}

} // namespace
