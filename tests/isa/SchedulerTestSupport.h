// Helpers of the scheduler tests: Align1 instruction words with GRF, MRF, flag, accumulator and send
// operands for render cores 6 to 8, and a block built directly over an instruction array.
#pragma once

#include "GHAL3D/isa/ISADependenceDAG.h"
#include "GHAL3D/isa/ISAKernelPasses.h"
#include "tests/isa/IsaTestSupport.h"

#include <vector>

namespace isatest
{

using namespace GHAL3D::ISAScheduler;

constexpr uint32_t kRegion881 = 0x008D0000; // <8;8,1> in a source word

// op (channels) r<dst>:ud r<a>:ud r<b>:ud, all GRF.
inline G4HDL::SEUInstruction Alu(unsigned opcode, unsigned channels, unsigned dst, unsigned a, unsigned b)
{
    return Words(opcode | (G4HDL::EUExecSizeCode(channels) << 21), 0x20000421u | (dst << 21),
                 kRegion881 | (a << 5), kRegion881 | (b << 5));
}

// mov (channels) r<dst>:ud r<a>:ud.
inline G4HDL::SEUInstruction Mov(unsigned channels, unsigned dst, unsigned a)
{
    return Words(1u | (G4HDL::EUExecSizeCode(channels) << 21), 0x20000021u | (dst << 21),
                 kRegion881 | (a << 5), 0);
}

// mov (channels) m<dst>:ud r<a>:ud.
inline G4HDL::SEUInstruction MovToMrf(unsigned channels, unsigned mrf, unsigned a)
{
    return Words(1u | (G4HDL::EUExecSizeCode(channels) << 21), 0x20000022u | (mrf << 21),
                 kRegion881 | (a << 5), 0);
}

// Register fields of an architecture register: file 0, number = kind | index.
inline G4HDL::SEUInstruction WithArfDst(G4HDL::SEUInstruction inst, unsigned number)
{
    inst.Set(G4HDL::EUField::DstRegFile, 0);
    inst.Set(53, 60, number);
    return inst;
}
inline G4HDL::SEUInstruction WithArfSrc0(G4HDL::SEUInstruction inst, unsigned number)
{
    inst.Set(G4HDL::EUField::Src0RegFile, 0);
    inst.Set(69, 76, number);
    return inst;
}

// Generation 6 send (8 channels): shared function in bits 24-27, payload m<payload> in source 0,
// descriptor with response length (bits 20-24) and message length (bits 25-28).
inline G4HDL::SEUInstruction Gen6Send(unsigned sfid, unsigned dst, unsigned response, unsigned payload,
                                      unsigned length, bool eot = false)
{
    const uint32_t descriptor = (response << 20) | (length << 25) | (eot ? 0x80000000u : 0) | 0x100;
    return Words(0x00600031u | (sfid << 24), 0x20000C41u | (dst << 21), kRegion881 | (payload << 5),
                 descriptor);
}

// Render core 7 send: shared function in bits 92-95, message register in bits 24-27.
inline G4HDL::SEUInstruction Gen5_75Send(unsigned sfid, unsigned dst, unsigned response, unsigned payload,
                                         unsigned length, bool eot = false)
{
    const uint32_t descriptor = (response << 20) | (length << 25) | (eot ? 0x80000000u : 0) | 0x100;
    return Words(0x00600031u | (payload << 24), 0x20000C01u | (dst << 21), sfid << 28, descriptor);
}

// Render core 6 send: shared function and lengths inside the descriptor.
inline G4HDL::SEUInstruction Gen4Send(unsigned sfid, unsigned dst, unsigned response, unsigned payload,
                                      unsigned length, bool eot = false)
{
    const uint32_t descriptor =
        (response << 16) | (length << 20) | (sfid << 24) | (eot ? 0x80000000u : 0) | 0x100;
    return Words(0x00600031u | (payload << 24), 0x20000C01u | (dst << 21), 0, descriptor);
}

// A block over an array of instructions, with its graph built (or failed) in a pool of its own.
struct BlockFixture
{
    BlockFixture(uint32_t renderCore, std::vector<G4HDL::SEUInstruction> program, bool schedule = true)
        : instructions(std::move(program)), platform(Platform(renderCore), 128, renderCore == 8 ? 24 : 16)
    {
        EXPECT_EQ(1u, CBasicBlock::Create(pool, platform, PS8, instructions.data(),
                                          uint32_t(instructions.size()), 0, true, block));
        block->m_Schedule = schedule;
        buildResult = block->CreateDAG();
    }
    ~BlockFixture() { CBasicBlock::Delete(block); }

    CDependenceDAG& Dag() const { return *block->m_pDAG; }
    // The node whose first instruction has this index.
    CDagNode* Node(uint32_t id) const
    {
        for (auto* e = Dag().m_Nodes.First(); !Dag().m_Nodes.IsEnd(e); e = e->next)
        {
            if (e->value->m_Id == id)
            {
                return e->value;
            }
        }
        return nullptr;
    }
    // Edges from one node to another, of one type.
    std::vector<CEdge*> Edges(uint32_t from, uint32_t to, EdgeType type) const
    {
        std::vector<CEdge*> found;
        CDagNode* f = Node(from);
        for (auto* e = f->m_Successors.First(); !f->m_Successors.IsEnd(e); e = e->next)
        {
            if (e->value->m_pTo->m_Id == to && e->value->m_Type == type)
            {
                found.push_back(e->value);
            }
        }
        return found;
    }
    std::vector<uint32_t> ScheduledIds() const
    {
        std::vector<uint32_t> ids;
        for (auto* e = block->m_Scheduled.First(); !block->m_Scheduled.IsEnd(e); e = e->next)
        {
            ids.push_back(e->value->m_Id);
        }
        return ids;
    }

    std::vector<G4HDL::SEUInstruction> instructions;
    CPool pool;
    CISPlatform platform;
    CBasicBlock* block = nullptr;
    GHAL3D::RETVAL buildResult = 0;
};

} // namespace isatest

namespace isatest
{
inline G4HDL::SEUInstruction WithBitSet(G4HDL::SEUInstruction inst, unsigned bit)
{
    inst.SetBit(bit, true);
    return inst;
}
} // namespace isatest
