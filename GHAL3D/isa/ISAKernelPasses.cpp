// The kernel post-pass sequences: the scheduling run in a pool allocator (its own or the caller's),
// and the compaction steps in their fixed order.
#include "GHAL3D/isa/ISAKernelPasses.h"

#include "GHAL3D/isa/ISADependenceDAG.h"
#include "GHAL3D/isa/InstCompaction.h"

namespace GHAL3D
{

RETVAL InstructionCompaction(const SISAKernelCode& code)
{
    const uint32_t core = code.Platform.RenderCore;
    // Bit 1 of the capability decides for the other cores: 2 or 3 lets compaction run, while 1 or
    // 4 returns success here, before the program pointer is checked.
    if (core != GHAL3D::GFXCORE_GEN6 && core != GHAL3D::GFXCORE_GEN7 && (code.CompactionCapability & 2) == 0)
    {
        return RETVAL_SUCCESS;
    }
    if (code.pProgram == nullptr)
    {
        return RETVAL_FAILURE;
    }
    CInstCompactBlock* block = nullptr;
    RETVAL result = CInstCompactBlock::Create(code.Platform, code.pProgram, block);
    if (Failed(result))
    {
        return result;
    }
    // The short circuit matters: Compact runs only after GenerateLabel has succeeded.
    if (!block->GenerateLabel() || !block->Compact())
    {
        // Nothing compacted; a memory failure behind the answer is still reported.
        result = block->GetFailure() != 0 ? block->GetFailure() : RETVAL_SUCCESS;
    }
    else
    {
        // InstListCopy gives no result to check, so the steps that can fail come before it and a
        // failure leaves the copy undone.
        result = block->Alignment();
        if (Succeeded(result))
        {
            result = block->CommitLabels();
        }
        if (Succeeded(result))
        {
            block->InstListCopy();
        }
    }
    CInstCompactBlock::Delete(block);
    return result;
}

RETVAL LocalScheduling(SISAKernelCode& code, uint8_t compilerControlsByte1)
{
    ISAScheduler::CPool pool;
    return LocalScheduling(code, compilerControlsByte1, pool);
}

RETVAL LocalScheduling(SISAKernelCode& code, uint8_t compilerControlsByte1, ISAScheduler::CPool& pool)
{
    using namespace ISAScheduler;
    RETVAL result = RETVAL_SUCCESS;
    uint32_t boundaryCount = 0;
    if (code.pBoundaries != nullptr)
    {
        // The caller's counter takes precedence over the array's own extent, but is capped at the
        // array's size: a counter of 12 with 8 elements gives 8.
        boundaryCount =
            code.pBoundaryCount != nullptr ? *code.pBoundaryCount : code.pBoundaries->GetUsedExtent();
        if (boundaryCount > code.pBoundaries->GetCount())
        {
            boundaryCount = code.pBoundaries->GetCount();
        }
    }
    // The count stays 0 when pBoundaries is null, so boundaryCount >= 1 also guards the GetData
    // call below.
    if (CScheduler::IsSchedulingEnabled(code.Platform, compilerControlsByte1) && boundaryCount >= 1 &&
        code.pProgram != nullptr)
    {
        const CISPlatform platform(code.Platform, code.GrfCount, code.MrfCount);
        CScheduler* scheduler = nullptr;
        result = CScheduler::Create(pool, platform, scheduler);
        if (Succeeded(result))
        {
            SSchedulerInput input = {};
            const uint32_t bytes = code.pProgram->GetTotal();
            // The input points into the stream's own memory rather than at a copy, so the stream
            // must not be reallocated while Schedule runs.
            input.instructions = reinterpret_cast<G4HDL::SEUInstruction*>(code.pProgram->GetLinearAddress());
            // The division drops an incomplete tail: 40 bytes of 16-byte instructions count as 2.
            input.count = bytes / G4HDL::EU_INSTRUCTION_SIZE;
            input.boundaries = code.pBoundaries->GetData();
            input.boundaryCount = boundaryCount;
            input.mode = code.Mode;
            result = scheduler->Schedule(input);
        }
        CScheduler::Delete(scheduler);
    }
    // Runs on every path, including scheduling switched off or failed, so boundaries recorded for
    // one kernel do not carry over to the next.
    if (code.pBoundaries != nullptr)
    {
        code.pBoundaries->Delete();
    }
    if (code.pBoundaryCount != nullptr)
    {
        *code.pBoundaryCount = 0;
    }
    return result;
}

} // namespace GHAL3D
