// The per-pixel generation 6 clear programs, encoded in their 16-byte form and run through the
// compaction pass: the first and third moves come out as the 8-byte words of the clear processor's
// kernel table and the whole program as the table's words, with the freed bytes zero.
#include "GHAL3D/clear/Gen6ClearKernels.h"
#include "tests/isa/CompactionTestSupport.h"

#include <gtest/gtest.h>

using namespace G4HDL;
using namespace GHAL3D;
using isatest::Codec;

namespace
{

class Gen6ClearKernelCompaction : public ::testing::Test
{
protected:
    Codec codec{8};

    // mov (channels) m<dst>.0<1>:ud g<grf>.<element><0;1,0>:ud.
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
        inst.Set(EUField::DstHorzStride, 1);
        e.SetSrc(0, EU_REGISTER_FILE_GRF, grf, element, EU_REGISTER_TYPE_UD);
        e.SetSrcRegion(0, 0, 1, 0);
        return inst;
    }

    // sendc (channels) null m<payload> descriptor, to the data-port write function.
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

    // Words first .. first + count - 1 of the per-pixel kernel table.
    static std::vector<uint32_t> Table(size_t first, size_t count)
    {
        return std::vector<uint32_t>(CLEAR_PROCESSOR_PS_NOREPDATA_CODE + first,
                                     CLEAR_PROCESSOR_PS_NOREPDATA_CODE + first + count);
    }

    std::vector<uint32_t> Compacted(const std::vector<SEUInstruction>& program)
    {
        isatest::Stream stream;
        isatest::Fill(stream, program);
        EXPECT_EQ(1u, InstructionCompaction(isatest::KernelCode(8, &stream, 0)));
        return isatest::Read(stream);
    }
};

TEST_F(Gen6ClearKernelCompaction, Simd8PerPixelProgram)
{
    const std::vector<uint32_t> words =
        Compacted({ScalarMove(8, 3, 4, 3), ScalarMove(8, 4, 4, 7), ScalarMove(8, 5, 5, 3),
                   ScalarMove(8, 6, 5, 7), RenderTargetWrite(8, 3, EU_REGISTER_TYPE_UD, 0x88019400)});
    // CLEAR_PROCESSOR_PS_NOREPDATA_CODE, bytes 0 to 63, then the 16 freed bytes (zero in the table).
    EXPECT_EQ(Table(0, 20), words);
}

TEST_F(Gen6ClearKernelCompaction, Simd16PerPixelProgram)
{
    const std::vector<uint32_t> words =
        Compacted({ScalarMove(16, 1, 4, 3), ScalarMove(16, 3, 4, 7), ScalarMove(16, 5, 5, 3),
                   ScalarMove(16, 7, 5, 7), RenderTargetWrite(16, 1, EU_REGISTER_TYPE_UW, 0x90019000)});
    // CLEAR_PROCESSOR_PS_NOREPDATA_CODE, bytes 128 to 191, then the 16 freed bytes (zero in the table).
    EXPECT_EQ(Table(32, 20), words);
}

TEST_F(Gen6ClearKernelCompaction, CompactedMovesOneByOne)
{
    const struct
    {
        unsigned channels, dstMrf, grf;
        size_t word; // of the 8-byte word in CLEAR_PROCESSOR_PS_NOREPDATA_CODE
    } moves[] = {
        {8, 3, 4, 0},
        {8, 5, 5, 6},
        {16, 1, 4, 32},
        {16, 5, 5, 38},
    };
    for (const auto& m : moves)
    {
        SCOPED_TRACE(m.dstMrf);
        const SEUInstruction native = ScalarMove(m.channels, m.dstMrf, m.grf, 3);
        CBasicInstCompaction* item = nullptr;
        ASSERT_EQ(1u, CBasicInstCompaction::Create(isatest::Platform(8),
                                                   reinterpret_cast<const unsigned char*>(&native), item));
        EXPECT_TRUE(item->DoCompact());
        EXPECT_TRUE(isatest::SameWords(isatest::Words(CLEAR_PROCESSOR_PS_NOREPDATA_CODE[m.word],
                                                     CLEAR_PROCESSOR_PS_NOREPDATA_CODE[m.word + 1], 0, 0), item->Instruction()));
        EXPECT_TRUE(isatest::SameWords(native, item->UnCompact()));
        CBasicInstCompaction::Delete(item);
    }
    // The replicated-data programs compact nothing: their move has a <8;2,4> region.
    const uint32_t* r = CLEAR_PROCESSOR_PS_CODE;
    EXPECT_EQ(std::vector<uint32_t>(r, r + 8),
              Compacted({isatest::Words(r[0], r[1], r[2], r[3]),
                         RenderTargetWrite(8, 3, EU_REGISTER_TYPE_UW, 0x82019100)}));
}

} // namespace
