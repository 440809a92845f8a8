// Instruction information, operand slots, register footprints and iterators, and the interference
// tests of the scheduler, one render-core group at a time.
#include "tests/isa/SchedulerTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace G4HDL;
using namespace isatest;

namespace
{

// The information of instruction 0 of a one-instruction block.
struct Info
{
    Info(uint32_t core, const SEUInstruction& inst) : fixture(core, {inst}) {}
    const CInstInfo& operator*() const { return *fixture.Node(0)->m_Instructions.First()->value; }
    const CInstInfo* operator->() const { return &**this; }
    BlockFixture fixture;
};

void ExpectIterator(const CRegIterator& it, uint32_t type, uint32_t first, uint32_t stride, uint32_t count)
{
    EXPECT_EQ(type, it.m_Type);
    EXPECT_EQ(first, it.m_First);
    EXPECT_EQ(stride, it.m_Stride);
    EXPECT_EQ(count, it.m_Count);
}

TEST(ISAInstInfo, Gen6SendSlots)
{
    Info send(8, Gen6Send(2, 10, 3, 3, 2));
    EXPECT_TRUE(send->m_IsSend);
    EXPECT_FALSE(send->Opnd(OPND_SRC0).m_Used);
    ExpectIterator(send->Opnd(OPND_MSG_PAYLOAD).m_RegIterator, MRF, 3, 1, 2);
    ExpectIterator(send->Opnd(OPND_DST).m_RegIterator, GRF, 10, 1, 3);
    EXPECT_EQ(300u, send->m_SendLatency);
    EXPECT_FALSE(send->m_Unanalysable);
}

TEST(ISAInstInfo, DescriptorDecodingPerRenderCore)
{
    // Render core 6: everything inside the descriptor word.
    Info gen4(6, Words(0x00600031u | (4u << 24), 0x20000C01u | (10u << 21), 0, 0x82190000));
    const SendMsgDescriptor& d4 = *gen4->m_pSendDescriptor;
    EXPECT_TRUE(d4.m_EndOfThread);
    EXPECT_EQ(2u, d4.m_SharedFunctionId);
    EXPECT_EQ(1u, d4.m_MessageLength);
    EXPECT_EQ(9u, d4.m_ResponseLength);
    EXPECT_EQ(4u, gen4->Opnd(OPND_MSG_PAYLOAD).m_RegNum);
    // Render core 7: function and end of thread from the instruction, lengths from the word.
    SEUInstruction urb = Gen5_75Send(6, 10, 1, 2, 3, true);
    urb.DW[3] |= 1;
    Info gen575(7, urb);
    const SendMsgDescriptor& d7 = *gen575->m_pSendDescriptor;
    EXPECT_EQ(6u, d7.m_SharedFunctionId);
    EXPECT_TRUE(d7.m_EndOfThread);
    EXPECT_TRUE(d7.m_UrbMark);
    EXPECT_EQ(3u, d7.m_MessageLength);
    EXPECT_EQ(1u, d7.m_ResponseLength);
}

TEST(ISAInstInfo, RegisterCounts)
{
    // Render core 7, compressed SIMD16 add: a source with vertical stride 0 covers one register.
    SEUInstruction add = Alu(EU_OPCODE_ADD, 16, 2, 4, 6);
    add.Set(EUField::CompressionControl, 2);
    add.Set(85, 88, 0);
    Info compressed(7, add);
    EXPECT_EQ(1u, compressed->Opnd(OPND_SRC0).m_RegIterator.m_Count);
    EXPECT_EQ(2u, compressed->Opnd(OPND_SRC1).m_RegIterator.m_Count);
    // An MRF destination with bit 60 and 16 channels: m1 and m5.
    SEUInstruction mov = MovToMrf(16, 1, 2);
    mov.SetBit(60, true);
    Info compr4(6, mov);
    ExpectIterator(compr4->Opnd(OPND_DST).m_RegIterator, MRF, 1, 4, 2);
    // plane: source 0 one register, source 1 four.
    Info plane(6, Alu(90, 16, 2, 4, 6));
    EXPECT_EQ(1u, plane->Opnd(OPND_SRC0).m_RegIterator.m_Count);
    EXPECT_EQ(4u, plane->Opnd(OPND_SRC1).m_RegIterator.m_Count);
}

TEST(ISAInstInfo, FlagsAndAccumulator)
{
    // Destination f0.1 of type UW: flag index 1.
    SEUInstruction flag = WithArfDst(Mov(8, 0, 2), 0x30);
    flag.Set(EUField::DstType, EU_REGISTER_TYPE_UW);
    flag.Set(48, 52, 2);
    Info f(8, flag);
    EXPECT_EQ(ARF_FLAG, f->Opnd(OPND_DST).m_RegType);
    EXPECT_EQ(1u, f->Opnd(OPND_DST).m_RegNum);
    // Math with a function code counts as writing a flag on render core 8.
    SEUInstruction math = Alu(EU_OPCODE_MATH, 8, 1, 2, 3);
    math.Set(EUField::MathFunction, 1);
    EXPECT_TRUE(Info(8, math)->m_WritesFlag);
    // add: implicit accumulator write always on render cores 6 and 7, with bit 28 on render core 8.
    EXPECT_TRUE(Info(6, Alu(EU_OPCODE_ADD, 8, 1, 2, 3))->Opnd(OPND_ACC_WRITE).m_Used);
    EXPECT_FALSE(Info(8, Alu(EU_OPCODE_ADD, 8, 1, 2, 3))->Opnd(OPND_ACC_WRITE).m_Used);
    EXPECT_TRUE(Info(8, WithBitSet(Alu(EU_OPCODE_ADD, 8, 1, 2, 3), 28))->Opnd(OPND_ACC_WRITE).m_Used);
    // 32 channels predicated: flags 0 and 1.
    SEUInstruction wide = Mov(32, 1, 2);
    wide.Set(EUField::PredicateControl, 1);
    Info w(6, wide);
    ExpectIterator(w->GetFlagRegIterator(true), ARF_FLAG, 0, 1, 2);
    ExpectIterator(w->GetFlagRegIterator(false), ARF_FLAG, 0, 0, 0);
}

TEST(ISAInstInfo, OperandMapPerRenderCoreGroup)
{
    // Opcode 10 (rsr) has no slots anywhere; a send keeps its source 0 slot on render core 7 only.
    EXPECT_EQ(0u, g_cOpndMapGen4[10] | g_cOpndMapGen6[10] | g_cOpndMapGen7[10]);
    EXPECT_EQ(0u, g_cOpndMapGen6[18] | g_cOpndMapGen6[19]);
    Info first(7, Gen5_75Send(2, 10, 1, 2, 1));
    EXPECT_TRUE(first->Opnd(OPND_SRC0).m_Used);
    // Analysed after a render core 7 instruction, a render core 8 send still reads its own rows.
    Info second(8, Gen6Send(2, 10, 1, 2, 1));
    EXPECT_FALSE(second->Opnd(OPND_SRC0).m_Used);
    EXPECT_EQ(OPND_BIT(OPND_SRC1) | OPND_BIT(OPND_DST) | OPND_BIT(OPND_MSG_PAYLOAD), g_cOpndMapGen6[49]);
    EXPECT_EQ(OPND_BIT(OPND_SRC0) | OPND_BIT(OPND_SRC1) | OPND_BIT(OPND_DST), g_cOpndMapGen7[49]);
}

TEST(ISARegFootprint, Masks)
{
    CRegFootprint f;
    EXPECT_EQ(0x000Fu, f.GetMaskFromChannel(EU_CHANNEL(0)));
    EXPECT_EQ(0xF000u, f.GetMaskFromChannel(EU_CHANNEL(3)));
    // Align1: a 16-channel operand at r9 overlaps an 8-channel one at r10; two 8-channel ones do not.
    EXPECT_EQ(0xFFFFFFFFu, Info(8, Mov(16, 9, 2))->Opnd(OPND_DST).m_Footprint.m_Mask);
    const CRegFootprint r9x16 = Info(8, Mov(16, 9, 2))->Opnd(OPND_DST).m_Footprint;
    const CRegFootprint r10 = Info(8, Mov(8, 10, 2))->Opnd(OPND_DST).m_Footprint;
    const CRegFootprint r9 = Info(8, Mov(8, 9, 2))->Opnd(OPND_DST).m_Footprint;
    EXPECT_NE(0u, r9x16 & r10);
    EXPECT_NE(0u, r10 & r9x16);
    EXPECT_EQ(0u, r9 & r10);
    // Align16: destination r5.xy is 0xFF; a source r5.zwzw read for xyzw is 0xFF00.
    SEUInstruction a16 = Mov(8, 5, 5);
    a16.SetBit(8, true);
    a16.Set(48, 51, 0x3);
    const CRegFootprint dst = Info(8, a16)->Opnd(OPND_DST).m_Footprint;
    EXPECT_EQ(0xFFu, dst.m_Mask);
    a16.Set(48, 51, 0xF);
    a16.Set(64, 65, 2);
    a16.Set(66, 67, 3);
    a16.Set(80, 81, 2);
    a16.Set(82, 83, 3);
    const CRegFootprint src = Info(8, a16)->Opnd(OPND_SRC0).m_Footprint;
    EXPECT_EQ(0xFF00u, src.m_Mask);
    EXPECT_EQ(0u, dst & src);
    // Write mask x only, swizzle wzyx: channel w only.
    a16.Set(48, 51, 0x1);
    a16.Set(64, 65, 3);
    EXPECT_EQ(0xF000u, Info(8, a16)->Opnd(OPND_SRC0).m_Footprint.m_Mask);
    // A destination writing no channel covers nothing.
    a16.Set(48, 51, 0);
    EXPECT_EQ(0u, Info(8, a16)->Opnd(OPND_DST).m_Footprint.m_Mask);
}

TEST(ISARegIterator, Walks)
{
    EXPECT_TRUE(CRegIterator(GRF, 4, 1, 2).CheckInterfere(CRegIterator(GRF, 5, 1, 1)));
    EXPECT_FALSE(CRegIterator(MRF, 2, 4, 2).CheckInterfere(CRegIterator(MRF, 3, 1, 3)));
    CRegIterator same(GRF, 7, 0, 2);
    uint32_t a = 0, b = 0, c = 0;
    EXPECT_TRUE(same.GetNextRegister(a));
    EXPECT_TRUE(same.GetNextRegister(b));
    EXPECT_FALSE(same.GetNextRegister(c));
    EXPECT_EQ(7u, a);
    EXPECT_EQ(7u, b);
    EXPECT_TRUE(CRegIterator(MRF, 2, 4, 2).ContainsRegister(6));
    EXPECT_FALSE(CRegIterator(MRF, 2, 4, 2).ContainsRegister(4));
}

TEST(ISAInterference, NodeTests)
{
    // Two flag destinations f0.0 and f0.1 interfere: whole-register Align1 footprints.
    SEUInstruction f00 = WithArfDst(Mov(8, 0, 2), 0x30), f01 = f00;
    f01.Set(48, 52, 4);
    BlockFixture flags(8, {f00, f01});
    const CInstInfo* second = flags.Node(1)->m_Instructions.First()->value;
    EXPECT_EQ(DEP_WAW, flags.Node(0)->IsWAW(second, true));
    // Accumulator destinations: not reported by the register test, only by the accumulator ones.
    SEUInstruction acc = WithArfDst(Mov(8, 0, 2), 0x20);
    BlockFixture accs(8, {acc, acc, Mov(8, 9, 9)});
    const CDagNode* node = accs.Node(0);
    ASSERT_EQ(3u, accs.Dag().m_Nodes.Count()); // the second write ends the chain without joining
    const CInstInfo* other = accs.Node(1)->m_Instructions.First()->value;
    EXPECT_EQ(DEP_NONE, node->IsWAW(other, true));
    EXPECT_EQ(DEP_ACC_WAW, node->IsWAW(other, false));
    EXPECT_TRUE(node->IsImplicitAccWAW(other));
    // A send of the node whose descriptor is not decoded, with a GRF destination: a GRF reader
    // gets DEP_UNDECODED. (Initialize leaves an undecoded send without slots, so the descriptor is
    // taken back here.)
    BlockFixture sends(8, {Gen6Send(2, 10, 1, 2, 1), Mov(8, 20, 10)});
    const CInstInfo* reader = sends.Node(1)->m_Instructions.First()->value;
    EXPECT_EQ(DEP_WAW, sends.Node(0)->IsRAW(reader, true)); // overlaps are reported as WAW
    sends.Node(0)->m_Instructions.First()->value->m_pSendDescriptor->m_IsDecoded = false;
    EXPECT_EQ(DEP_UNDECODED, sends.Node(0)->IsRAW(reader, true));
}

TEST(ISAScheduler, KernelCounterFromSeveralThreads)
{
    const uint32_t before = CScheduler::s_KernelNumber.load();
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            []
            {
                for (unsigned i = 0; i < 25; ++i)
                {
                    std::vector<SEUInstruction> program = {Mov(8, 1, 2), Gen6Send(2, 10, 1, 2, 1),
                                                           Mov(8, 3, 10)};
                    kSTD::CStream<GHAL3D::CAllocator> stream;
                    std::memcpy(stream.GetSpace(48), program.data(), 48);
                    kSTD::CArray<uint32_t, GHAL3D::CAllocator> ends;
                    ends.SetElement(0, 2);
                    uint32_t count = 1;
                    GHAL3D::SISAKernelCode code = {Platform(8), &stream, 128, 24, 0, PS8, &ends, &count};
                    GHAL3D::LocalScheduling(code, 0x40);
                }
            });
    }
    for (std::thread& t : threads)
    {
        t.join();
    }
    EXPECT_EQ(before + 100, CScheduler::s_KernelNumber.load());
}

} // namespace
