// The scheduler driver: cuts a kernel into basic blocks at the recorded boundaries, builds each
// block's graph, list-schedules the blocks that end at a boundary, and writes the kernel back in
// the new order only when every step succeeded.
#include "GHAL3D/isa/ISADependenceDAG.h"

#include <cstring>

namespace GHAL3D
{
namespace ISAScheduler
{

using namespace G4HDL;

std::atomic<uint32_t> CScheduler::s_KernelNumber{0};

// ---- Basic blocks ----

RETVAL CBasicBlock::Create(CPool& pool, const CISPlatform& platform, Gen4ISACodeSchedulerMode mode,
                           SEUInstruction* instructions, uint32_t count, uint32_t index, bool isLast,
                           CBasicBlock*& out)
{
    return CompleteCreateNoInit(new (&pool) CBasicBlock(pool, platform, mode, instructions, count, index, isLast), out);
}

CBasicBlock::~CBasicBlock()
{
    m_Scheduled.RemoveAll();
    CDependenceDAG::Delete(m_pDAG);
}

void CBasicBlock::ReleaseDAG()
{
    m_Scheduled.RemoveAll();
    CDependenceDAG::Delete(m_pDAG);
}

RETVAL CBasicBlock::CreateDAG()
{
    ReleaseDAG();
    const RETVAL result = CDependenceDAG::Create(Pool(), *this, m_pDAG);
    if (m_pDAG == nullptr)
    {
        return (result | RETVAL_OUT_OF_MEMORY) & ~RETVAL_SUCCESS;
    }
    return m_pDAG->Build();
}

RETVAL CBasicBlock::Schedule()
{
    return m_Schedule && m_pDAG != nullptr ? m_pDAG->ListSchedule() : RETVAL_SUCCESS;
}

uint32_t CBasicBlock::RewriteKernel(SEUInstruction* out) const
{
    if (!m_Schedule)
    {
        std::memcpy(static_cast<void*>(out), m_pInstructions, sizeof(SEUInstruction) * m_InstCount);
        return m_InstCount;
    }
    uint32_t written = 0;
    for (const auto* n = m_Scheduled.First(); !m_Scheduled.IsEnd(n); n = n->next)
    {
        const CISLinkedList<CInstInfo*>& insts = n->value->m_Instructions;
        for (const auto* i = insts.First(); !insts.IsEnd(i); i = i->next)
        {
            if (written < m_InstCount)
            {
                out[written] = *i->value->m_pInstruction;
            }
            ++written;
        }
    }
    return written;
}

// ---- The scheduler ----

bool CScheduler::IsSchedulingEnabled(PLATFORM_STR platform, uint8_t controlsByte1)
{
    const uint32_t core = platform.RenderCore;
    return core >= GHAL3D::GFXCORE_GEN5 && core <= GHAL3D::GFXCORE_GEN7 && (controlsByte1 & 0x40) != 0;
}

RETVAL CScheduler::Create(CPool& pool, const CISPlatform& platform, CScheduler*& out)
{
    out = new (&pool) CScheduler(pool, platform);
    if (out == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    out->AddRef();
    return out->Initialize();
}

RETVAL CScheduler::Initialize()
{
    m_KernelNumber = s_KernelNumber.fetch_add(1, std::memory_order_relaxed) + 1;
    return RETVAL_SUCCESS;
}

CScheduler::~CScheduler()
{
    LinkedListRemoveAll(m_Blocks, true);
}

RETVAL CScheduler::Schedule(const SSchedulerInput& input)
{
    m_Mode = input.mode;
    const uint32_t count = input.count;
    if (count != 0 && input.instructions == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    // Boundaries must not decrease and must name instructions of the kernel.
    for (uint32_t i = 0; i < input.boundaryCount; ++i)
    {
        if (input.boundaries[i] >= count || (i > 0 && input.boundaries[i] < input.boundaries[i - 1]))
        {
            return RETVAL_FAILURE;
        }
    }
    RETVAL result = RETVAL_SUCCESS;
    uint32_t p = 0;
    for (uint32_t i = 0; Succeeded(result) && p < count; ++i)
    {
        const bool atBoundary = i < input.boundaryCount;
        const uint32_t end = atBoundary ? input.boundaries[i] + 1 : count;
        if (end == p)
        {
            continue;
        }
        CBasicBlock* block = nullptr;
        result = CBasicBlock::Create(Pool(), m_Platform, m_Mode, input.instructions + p, end - p, i,
                                     end == count, block);
        if (Failed(result))
        {
            break;
        }
        if (!m_Blocks.Append(block))
        {
            CBasicBlock::Delete(block);
            result = RETVAL_OUT_OF_MEMORY;
            break;
        }
        block->m_Schedule = end - p >= 3 && atBoundary;
        p = end;
    }
    if (Failed(result))
    {
        return result;
    }
    uint32_t total = 0;
    for (auto* b = m_Blocks.First(); !m_Blocks.IsEnd(b); b = b->next)
    {
        total += b->value->m_InstCount;
    }
    SEUInstruction* buffer =
        static_cast<SEUInstruction*>(Pool().Allocate(sizeof(SEUInstruction) * (total ? total : 1)));
    if (buffer == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    // One block at a time: its graph is built, scheduled, written out in the new order and given
    // back before the next, so the next block's graph reuses the same pool slots.
    uint32_t at = 0;
    for (auto* b = m_Blocks.First(); Succeeded(result) && !m_Blocks.IsEnd(b); b = b->next)
    {
        CBasicBlock& block = *b->value;
        result = block.CreateDAG();
        if (Succeeded(result))
        {
            result = block.Schedule();
        }
        // Every node must have been placed exactly once; otherwise nothing is written.
        if (Succeeded(result) && block.RewriteKernel(buffer + at) != block.m_InstCount)
        {
            result = RETVAL_FAILURE;
        }
        at += block.m_InstCount;
        block.ReleaseDAG();
    }
    if (Succeeded(result) && total != 0)
    {
        std::memcpy(static_cast<void*>(input.instructions), buffer, sizeof(SEUInstruction) * total);
    }
    Pool().Free(buffer);
    return result;
}

} // namespace ISAScheduler
} // namespace GHAL3D
