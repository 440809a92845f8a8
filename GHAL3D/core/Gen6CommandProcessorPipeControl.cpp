// CGen6CommandProcessor: the pipe-control sequence. Up to three frames: a scratch write that some
// workarounds want before cache operations, a separate flush ahead of an invalidation, and the main frame;
// unused frames are written as no-operation dwords so that every sequence has its published size.
#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/core/CommandTransport.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/Gen6CommandProcessor.h"
#include "GHAL3D/core/ResourceManager.h"

#include <string.h>

namespace GHAL3D
{

namespace
{

// Turns one pipe-control request into a plan of one to three frames and writes it out padded to a
// fixed size. MakePlan decides the frames and whether the main one, always last, carries the
// caller's operation or a scratch write. The two SendPipelineControl forms then fill in the
// caller's target, by address or by relocation, and put the frames. Frames are built in a local
// plan, so the shared image is only read and nothing carries over between calls.
uint32_t Bit(bool on, uint32_t bit)
{
    return on ? bit : 0u;
}

// A request with a flag from this group and one from the next gets a separate flush frame. Depth
// stall and streamer stall are in neither group.
const FLUSH_TYPE kInvalidateFlags =
    FLUSH_STATE_AND_INSTRUCTION_CACHE | FLUSH_TEXTURE_CACHE | FLUSH_CONSTANT_CACHE | FLUSH_VERTEX_FETCH_CACHE;
const FLUSH_TYPE kFlushFlags = FLUSH_RENDER_TARGET_CACHE | FLUSH_DEPTH_CACHE;

} // namespace

uint32_t CGen6CommandProcessor::ScratchAddress() const
{
    CContext* context = ContextOf();
    CPrivateResourceManager* manager = context != nullptr ? context->GetResourceManager() : nullptr;
    // Yields 0 when there is no context, manager or tag page.
    if (manager == nullptr || manager->GetTagPage() == nullptr)
    {
        return 0;
    }
    return static_cast<uint32_t>(manager->GetTagPageAddress()) + TAG_PAGE_DUMMY_SLOT;
}

uint64_t CGen6CommandProcessor::ScratchValue() const
{
    CContext* context = ContextOf();
    CPrivateResourceManager* manager = context != nullptr ? context->GetResourceManager() : nullptr;
    // The tag issued last, or 0 without a manager.
    return manager != nullptr ? manager->GetIssuedTag() : 0;
}

CGen6CommandProcessor::SFrame CGen6CommandProcessor::BlankFrame() const
{
    // Takes the command header and the low three bits of the address dword from the image; all
    // else starts at zero, so callers can simply OR bits in.
    SFrame frame = {{m_Images.PipeControl[0], 0, m_Images.PipeControl[2] & 7u, 0, 0}};
    return frame;
}

void CGen6CommandProcessor::AimAtScratch(SFrame& frame) const
{
    const uint64_t value = ScratchValue();
    // Replaces the post-sync field but keeps the cache and stall bits already chosen.
    frame.Dw[1] = (frame.Dw[1] & ~G6_PC_POST_SYNC_MASK) |
                  (ConvertPipelineOperation(PIPELINE_OPERATION_WRITE_IMMEDIATE) << G6_PC_POST_SYNC_SHIFT);
    frame.Dw[2] = (ScratchAddress() & ~7u) | (frame.Dw[2] & 7u);
    frame.Dw[3] = static_cast<uint32_t>(value);
    frame.Dw[4] = static_cast<uint32_t>(value >> 32);
}

void CGen6CommandProcessor::MakePlan(FLUSH_TYPE flags, PIPELINE_OPERATION operation, SPlan& plan) const
{
    const bool invalidate = (flags & kInvalidateFlags) != 0;
    const bool flush = (flags & kFlushFlags) != 0;
    const bool stall = (flags & FLUSH_DEPTH_STALL) != 0;
    // Ignores the streamer-stall flag, which bareStall below accounts for.
    const bool nothing = !invalidate && !flush && !stall && operation == PIPELINE_OPERATION_NONE;
    const bool invalidateWa = invalidate && IsWorkaroundSet(m_pClient, 25, 2);
    const bool flushWa = flush && IsWorkaroundSet(m_pClient, 25, 7);
    plan.Count = 0;
    plan.HasScratchFrame = false;

    // The scratch write goes first because these workarounds need it ahead of the cache operation
    // or depth stall.
    if (invalidateWa || flushWa || (stall && IsWorkaroundSet(m_pClient, 47, 5)))
    {
        plan.HasScratchFrame = true;
        SFrame& scratch = plan.Frames[plan.Count++];
        scratch = BlankFrame();
        AimAtScratch(scratch);
        // The cache workarounds always stall the streamer here; a scratch frame due to the depth
        // stall alone does so only with workaround 51/5.
        scratch.Dw[1] |=
            Bit(invalidateWa || flushWa || IsWorkaroundSet(m_pClient, 51, 5), G6_PC_COMMAND_STREAMER_STALL);
    }

    // Dirty data must reach memory before the read caches are dropped, or they could be refilled
    // with old contents. The flush thus gets its own stalling frame. Texture plus render target
    // without workarounds gives two frames, 40 bytes, and 20 bytes of padding.
    const bool separateFlush = flush && invalidate;
    if (separateFlush)
    {
        SFrame& frame = plan.Frames[plan.Count++];
        frame = BlankFrame();
        frame.Dw[1] |= G6_PC_COMMAND_STREAMER_STALL;
        frame.Dw[1] |= Bit(flags & FLUSH_RENDER_TARGET_CACHE, G6_PC_RENDER_TARGET_CACHE_FLUSH);
        frame.Dw[1] |= Bit(flags & FLUSH_DEPTH_CACHE, G6_PC_DEPTH_CACHE_FLUSH);
    }

    // Always added, so Count is at least 1 and Count - 1 is a valid index for the callers.
    SFrame& main = plan.Frames[plan.Count++];
    main = BlankFrame();
    uint32_t& dw = main.Dw[1];
    dw |= Bit(flags & FLUSH_STATE_AND_INSTRUCTION_CACHE, G6_PC_STATE_CACHE_INVALIDATE);
    dw |= Bit(flags & FLUSH_CONSTANT_CACHE, G6_PC_CONSTANT_CACHE_INVALIDATE);
    dw |= Bit(flags & FLUSH_VERTEX_FETCH_CACHE, G6_PC_VERTEX_FETCH_INVALIDATE);
    dw |= Bit(flags & FLUSH_TEXTURE_CACHE, G6_PC_TEXTURE_CACHE_INVALIDATE);
    dw |= Bit(flags & FLUSH_STATE_AND_INSTRUCTION_CACHE, G6_PC_INSTRUCTION_CACHE_INVALIDATE);
    // Flush bits stay in the main frame only if no separate frame took them.
    const bool renderTargetFlush = (flags & FLUSH_RENDER_TARGET_CACHE) != 0 && !separateFlush;
    const bool depthFlush = (flags & FLUSH_DEPTH_CACHE) != 0 && !separateFlush;
    // Dropped when the main frame itself flushes; a flush moved to the separate frame does not
    // suppress it.
    const bool depthStall = stall && !renderTargetFlush && !depthFlush;
    const bool streamerStall = (flags & FLUSH_COMMAND_STREAMER_STALL) != 0 ||
                               operation == PIPELINE_OPERATION_WRITE_IMMEDIATE ||
                               IsWorkaroundSet(m_pClient, 23, 7);
    dw |= Bit(renderTargetFlush, G6_PC_RENDER_TARGET_CACHE_FLUSH);
    dw |= Bit(depthFlush, G6_PC_DEPTH_CACHE_FLUSH);
    dw |= Bit(depthStall, G6_PC_DEPTH_STALL);
    dw |= Bit(streamerStall, G6_PC_COMMAND_STREAMER_STALL);

    // A streamer stall needs some other work beside it in the same frame. Invalidations do not
    // count, so a stalled invalidate without an operation also gets the scratch write.
    const bool bareStall = streamerStall && !renderTargetFlush && !depthFlush && !depthStall &&
                           operation == PIPELINE_OPERATION_NONE;
    // Each of these cases has operation none, so replacing the post-sync write never loses one the
    // caller asked for.
    const bool skipCaller =
        (invalidate && operation == PIPELINE_OPERATION_NONE && IsWorkaroundSet(m_pClient, 47, 2)) ||
        nothing || bareStall;
    plan.MainWritesCaller = !skipCaller;
    if (skipCaller)
    {
        AimAtScratch(main);
    }
    else
    {
        dw = (dw & ~G6_PC_POST_SYNC_MASK) | (ConvertPipelineOperation(operation) << G6_PC_POST_SYNC_SHIFT);
    }
}

void CGen6CommandProcessor::SendPipelineControl(uint8_t*& cursor, FLUSH_TYPE flags,
                                                PIPELINE_OPERATION operation, uint64_t value,
                                                const void* address, uint32_t offset)
{
    SPlan plan;
    MakePlan(flags, operation, plan);
    SFrame& main = plan.Frames[plan.Count - 1];
    // Otherwise the main frame already holds the scratch address and tag, which must not be
    // overwritten.
    if (plan.MainWritesCaller)
    {
        const uint32_t target = Low32(address) + offset;
        main.Dw[2] = (target & ~7u) | (main.Dw[2] & 7u);
        main.Dw[3] = static_cast<uint32_t>(value);
        main.Dw[4] = static_cast<uint32_t>(value >> 32);
        m_pClient->setPipeControlInfo(target, value);
    }
    uint8_t* const start = cursor;
    for (uint32_t i = 0; i < plan.Count; ++i)
    {
        Put(cursor, plan.Frames[i].Dw, kFrameBytes);
    }
    // Three frames make exactly 60 bytes and need no padding; one frame leaves 40 bytes of zeros.
    // A fourth frame would make this unsigned difference wrap.
    PutZeros(cursor, kSequenceBytes - static_cast<uint32_t>(cursor - start));
}

void CGen6CommandProcessor::SendPipelineControl(uint8_t*& cursor, FLUSH_TYPE flags,
                                                PIPELINE_OPERATION operation, uint64_t value,
                                                CGraphicsHeapBlock* block, uint32_t offset)
{
    SPlan plan;
    MakePlan(flags, operation, plan);
    uint8_t* const start = cursor;
    // Stops before the main frame, which may need a relocation record. Written as i + 1 to avoid
    // subtracting from an unsigned count.
    for (uint32_t i = 0; i + 1 < plan.Count; ++i)
    {
        if (i == 0 && plan.HasScratchFrame)
        {
            m_pClient->setPipeControlInfo(ScratchAddress(), ScratchValue());
        }
        Put(cursor, plan.Frames[i].Dw, kFrameBytes);
    }
    SFrame& main = plan.Frames[plan.Count - 1];
    if (plan.MainWritesCaller)
    {
        // The block is looked up only here, so it is not used when the main frame writes scratch.
        const SHeapRelocation r = Relocate(block, offset);
        // Leaves the address bits at zero, since the record names the page and offset.
        main.Dw[2] &= 7u;
        main.Dw[3] = static_cast<uint32_t>(value);
        main.Dw[4] = static_cast<uint32_t>(value >> 32);
        // Made after value and flags are final, as the record is built from the frame. Two full
        // frames before it leave 72 - 40 = 32 bytes.
        const SGen6PipeControlRecord record = MakeRelocationRecord(r.PageHandle, r.PageOffset, main.Dw);
        PutRelocated(cursor, record,
                     [this, &r](uint8_t* c, uint32_t n, uint8_t*& payload)
                     { return m_pClient->writePipeControlToken(c, r.pKernelObject, n, payload); });
    }
    else
    {
        // The scratch target is a plain address, so this frame needs no relocation.
        Put(cursor, main.Dw, kFrameBytes);
    }
    // Padded to the reserved size whatever the frames came to, so that no stale bytes stay behind.
    PutZeros(cursor, kSequenceWithRelocationBytes - static_cast<uint32_t>(cursor - start));
}

} // namespace GHAL3D
