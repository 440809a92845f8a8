// Queries and conditional rendering: the query buffer registered as a GPU page (context selectors
// 19 and 20) and the HAL buffer objects over it, slot allocation with growth, begin and end through
// the command transport with a bounded resend after a submit on no room, result reads bounded by the
// finishes that still have something to submit, and the conditional-render decision.
#include "Gen6/submission/Query.h"

#include <stdlib.h>
#include <string.h>

#include <type_traits>

#include "GHAL3D/base/Result.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/StateProcessor.h"
#include "Gen6/context/Context.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/CommandTransport.h"
#include "Gen6/submission/Flush.h"
#include "kstd/GfxMem.h"
#include "kstd/Unaligned.h"
#include "platform/IOKit.h"

namespace
{

constexpr uint32_t kMaxResends = 4;      // submits after a no-room answer before giving up
constexpr uint32_t kMaxResultFinishes = 4; // finishes a result read makes at most
// The answer of a send is a set of bits. Send tests kDone first, so an answer carrying success or
// failure ends the attempt even when the no-room bit is set too.
constexpr uint32_t kNoRoom = GHAL3D::RETVAL_NO_ROOM;
constexpr uint32_t kDone = GHAL3D::RETVAL_SUCCESS | GHAL3D::RETVAL_FAILURE;

// The handle is read out of the buffer's own header, so this must run before the buffer is freed
// or its header overwritten.
bool Unregister(uint32_t connection, const uint8_t* buffer)
{
    uint8_t in[8];
    memcpy(in, buffer + kGLRQueryHandle, 8);
    return IOConnectCallMethod(connection, kGLRContextSelectorUnregisterPage, nullptr, 0, in, sizeof in, nullptr,
                               nullptr, nullptr, nullptr) == kIOReturnSuccess;
}

// The input is the buffer's address at byte 0 and its size at byte 8, the rest zero. The answer
// holds the handle at byte 0 and the GPU address at byte 8.
bool Register(uint32_t connection, uint8_t* buffer, uint32_t size)
{
    uint8_t in[16] = {};
    kSTD::Store64(in, 0, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(buffer)));
    kSTD::Store32(in, 8, size);
    uint8_t out[16] = {};
    size_t outSize = sizeof out;
    if (IOConnectCallMethod(connection, kGLRContextSelectorRegisterPage, nullptr, 0, in, sizeof in, nullptr,
                            nullptr, out, &outSize) != kIOReturnSuccess)
        return false;
    // After a growth the header still holds the values copied from the old buffer. These four
    // stores replace them, and they run only once the driver has accepted the page, so Unregister
    // later sends the handle of the new page.
    kSTD::Store64(buffer, kGLRQueryOwnAddress, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(buffer)));
    kSTD::Store64(buffer, kGLRQueryGpuAddress, kSTD::Load64(out, 8));
    kSTD::Store64(buffer, kGLRQueryHandle, kSTD::Load64(out, 0));
    kSTD::Store32(buffer, kGLRQuerySize, size);
    return true;
}

// The state is made on first use. Zeroed, it has no buffer, no bitmap and a slot count of 0, so
// the first FindFreeSlot finds nothing and gldCreateQuery goes on to make the first buffer.
GLRQueryState* QueryState(GLDContextRec* context)
{
    if (!context->sync.query)
    {
        void* memory = gfxAllocMem(sizeof(GLRQueryState), __FILE__, __LINE__);
        if (!memory)
            return nullptr;
        memset(memory, 0, sizeof(GLRQueryState));
        context->sync.query = static_cast<GLRQueryState*>(memory);
    }
    return context->sync.query;
}

// Takes the objects down in the reverse of the order glrInitQueryBufferHeader makes them: the
// query buffer over the state, then the state, then the resource under it.
void DeleteHalObjects(GLDContextRec* context, GLRQueryState* q)
{
    if (q->handle)
    {
        if (GHAL3D::CPrivateStateProcessor* sp = glrStateProcessor(context))
            sp->DeleteQueryBuffer(q->handle);
    }
    q->handle = nullptr;
    GHAL3D::CBufferState::Delete(q->state);
    GHAL3D::CBufferResource::Delete(q->resource);
}

// The slot of a query in the present buffer; null when there is none or the slot lies past it.
GLRQuerySlot* SlotOf(GLRQueryState* q, uint32_t slot)
{
    if (!q || !q->buffer || slot >= glrQuerySlotCount(q->size))
        return nullptr;
    // The slots begin behind the 32-byte header, so slot 3 lies at byte 32 + 3 * 48 = 176.
    return reinterpret_cast<GLRQuerySlot*>(q->buffer + kGLRQueryHeaderBytes) + slot;
}

// Lowest clear bit first. The search is bounded by both the slot count and the bitmap's size,
// since the two can differ: a failed buffer growth sets the count to 0 and keeps the bitmap, and a
// failed GrowBitmap leaves fewer bits than slots.
bool FindFreeSlot(GLRQueryState* q, uint32_t* slot)
{
    const uint32_t count = q->slotCount < q->bitmapBytes * 8 ? q->slotCount : q->bitmapBytes * 8;
    for (uint32_t i = 0; i < count; ++i)
        if ((q->bitmap[i / 32] & (1u << (i % 32))) == 0)
        {
            *slot = i;
            return true;
        }
    return false;
}

// Brings the bitmap up to the slot count and never shrinks it. The slot count is a multiple of 32,
// so the byte count fills whole 32-bit words: 64 slots take 8 bytes, 160 slots take 20. On failure
// the old bitmap stays in use.
bool GrowBitmap(GLRQueryState* q)
{
    const uint32_t bytes = q->slotCount / 8;
    if (bytes <= q->bitmapBytes)
        return true;
    uint32_t* bitmap = static_cast<uint32_t*>(gfxAllocMem(bytes, __FILE__, __LINE__));
    if (!bitmap)
        return false;
    // The added bits must read as free, while the copied ones keep the slots of living queries
    // taken.
    memset(bitmap, 0, bytes);
    if (q->bitmapBytes)
        memcpy(bitmap, q->bitmap, q->bitmapBytes);
    gfxFreeMem(q->bitmap, __FILE__, __LINE__);
    q->bitmap = bitmap;
    q->bitmapBytes = bytes;
    return true;
}

// A half is finished when the sequence written in the slot equals the one begin or end stored as
// expected. A time stamp uses the begin half alone, so its end half is not asked.
bool Complete(const GLDQueryRec* query, const GLRQuerySlot* s)
{
    return s->beginWritten == s->beginExpected &&
           (s->endWritten == s->endExpected || query->target == kGLRQueryTimeStamp);
}

// Turns raw counter values into the answer; times are scaled by 80 ns a tick. Elapsed time with
// begin 5000 and end 6250 gives 1250 * 80 = 100000 ns. A target that was never set gives 0.
uint64_t ResultOf(const GLDQueryRec* query, const GLRQuerySlot* s)
{
    switch (query->target)
    {
    case kGLRQueryTimeElapsed:
        return (s->endValue - s->beginValue) * kGLRNanosecondsPerTick;
    case kGLRQuerySamplesPassed:
        return s->endValue - s->beginValue;
    case kGLRQueryTimeStamp:
        return s->beginValue * kGLRNanosecondsPerTick;
    default:
        return 0;
    }
}

// Binds the query buffer with its write offset at byteOffset.
void BindAt(GLDContextRec* context, GLRQueryState* q, uint32_t byteOffset)
{
    if (q->resource)
    {
        q->resource->m_WriteOffset = byteOffset;
        q->resource->m_OffsetValid = 1;
    }
    if (GHAL3D::CPrivateStateProcessor* sp = glrStateProcessor(context))
        sp->SetQueryBuffer(2, q->handle);
}

// Sends a query write; on no room submits and sends again, a bounded number of times.
void Send(GLDContextRec* context, bool occlusion, uint64_t sequence)
{
    GLRCommandTransport* transport = context->hw.transport;
    if (!transport)
        return;
    for (uint32_t resends = 0;; ++resends)
    {
        const uint32_t answer =
            occlusion ? transport->SendOcclusionQuery(sequence) : transport->SendTimerQuery(sequence);
        // Leaves on success, on failure, on an answer without the no-room bit, or when the resends
        // are used up. With a limit of 4 that is at most five sends with four submits between
        // them.
        if ((answer & kDone) != 0 || (answer & kNoRoom) == 0 || resends == kMaxResends)
            return;
        g575SubmitPacketsToken(context, kGLRTokenEndInternal);
    }
}

void SetStatistics(GLDContextRec* context, bool on)
{
    if (GHAL3D::CPrivateStateProcessor* sp = glrStateProcessor(context))
        sp->SetStatisticsEnable(on);
}

// The kinds whose begin writes into a slot. The conditional kind only changes the context's state,
// and the values 2 and 3 are ignored by begin and end.
bool IsWriteKind(uint32_t kind)
{
    return kind == kGLRQueryKindSamples || kind == kGLRQueryKindElapsed || kind == kGLRQueryKindTimeStamp;
}

// The conditional-render query and its mode, result unknown.
void SetConditional(GLRQueryState* q, GLDQueryRec* query, uint16_t mode)
{
    q->conditional = query;
    q->activeMode = mode;
    q->resultKnown = 0;
    q->result = 0;
}

// Ends an active query (state below 4) and takes it off the active table.
void EndIfActive(GLDContextRec* context, GLDQueryRec* query)
{
    // Conditional (4), time stamp (5) and idle (6) pass through untouched. For the others the kind
    // is saved first, because the state that holds it is overwritten before the active table is
    // looked up.
    if (query->state >= kGLRQueryKindConditional)
        return;
    const uint32_t kind = query->state;
    glrEndQuery(context, query, kind);
    query->state = kGLRQueryIdle;
    // The entry is cleared only if it still names this query, so another query that has taken the
    // place stays active.
    if (GLRQueryState* q = context->sync.query)
        if (q->active[kind] == query)
            q->active[kind] = nullptr;
}

} // namespace

// These entry points must match the function types of the interface; a changed parameter stops the
// build here instead of breaking a call at run time.
static_assert(std::is_same_v<decltype(&gldCreateQuery), GLDCreateQueryFunc>);
static_assert(std::is_same_v<decltype(&gldDestroyQuery), GLDDestroyQueryFunc>);
static_assert(std::is_same_v<decltype(&gldGetQueryInfo), GLDGetQueryInfoFunc>);
static_assert(std::is_same_v<decltype(&gldModifyQuery), GLDModifyQueryFunc>);

uint32_t glrQuerySlotCount(uint32_t size)
{
    // Without this test the subtraction would wrap for a size below the header. For 4096 bytes,
    // (4096 - 32) / 48 is 84, cut down to 64; for 8192 bytes it is 170, cut down to 160.
    if (size < kGLRQueryHeaderBytes)
        return 0;
    return ((size - kGLRQueryHeaderBytes) / kGLRQuerySlotBytes) & ~31u;
}

// Replaces the buffer, carrying its contents over. The caller must have finished the GPU work that
// writes into the old page, since that page is unregistered and freed here, and must make the HAL
// objects again afterwards.
uint32_t glkern_get_query_buffer(uint32_t connection, uint8_t** buffer, uint32_t* size)
{
    uint8_t* old = *buffer;
    const uint32_t oldSize = *size;
    if (old && oldSize)
        Unregister(connection, old);
    // Computed in 64 bits so that the doubling cannot wrap before the 2 GiB limit is tested.
    // Starting at 4096 and doubling also keeps the size a multiple of the alignment, as
    // aligned_alloc expects.
    const uint64_t wanted = oldSize == 0 ? uint64_t(kGLRQueryFirstBufferBytes) : 2ull * oldSize;
    uint8_t* fresh = wanted <= 0x80000000ull ? static_cast<uint8_t*>(aligned_alloc(4096, wanted)) : nullptr;
    if (fresh)
    {
        // The new half starts as zeros, and the copy keeps the values and sequences of existing
        // queries at the same slot numbers, so their results can still be read after the growth.
        memset(fresh, 0, wanted);
        if (old && oldSize)
            memcpy(fresh, old, oldSize);
    }
    // The old buffer is unregistered either way: it is not used again.
    free(old);
    *buffer = nullptr;
    *size = 0;
    if (!fresh)
        return kGLRQueryBufferError;
    if (!Register(connection, fresh, static_cast<uint32_t>(wanted)))
    {
        free(fresh);
        return kGLRQueryBufferError;
    }
    *buffer = fresh;
    *size = static_cast<uint32_t>(wanted);
    return 0;
}

// No buffer, or a header without a GPU address, counts as success with nothing made. Otherwise the
// old objects go first, as they describe the page the buffer had before.
bool glrInitQueryBufferHeader(GLDContextRec* context)
{
    GLRQueryState* q = context->sync.query;
    if (!q || !q->buffer)
        return true;
    const uint64_t gpu = kSTD::Load64(q->buffer, kGLRQueryGpuAddress);
    if (gpu == 0)
        return true;
    DeleteHalObjects(context, q);
    const uint64_t handle = kSTD::Load64(q->buffer, kGLRQueryHandle);
    GHAL3D::CBufferResource* resource = nullptr;
    if (!GHAL3D::Succeeded(GHAL3D::CBufferResource::Create(reinterpret_cast<const void*>(static_cast<uintptr_t>(handle)),
                                                           0, q->size, 0, resource)) ||
        !resource)
        return false;
    resource->m_GpuAddress = gpu;
    GHAL3D::CBufferState* state = nullptr;
    if (!GHAL3D::Succeeded(GHAL3D::CBufferState::Create(0, 0, q->size, resource, state)) || !state)
    {
        GHAL3D::CBufferResource::Delete(resource);
        return false;
    }
    q->resource = resource;
    q->state = state;
    // Without a state processor the resource and state are kept and the handle stays null; the
    // function still answers true.
    if (GHAL3D::CPrivateStateProcessor* sp = glrStateProcessor(context))
    {
        q->handle = sp->CreateQueryBuffer(state);
        if (!q->handle)
        {
            DeleteHalObjects(context, q);
            return false;
        }
    }
    return true;
}

// The page is unregistered while its header can still be read, then freed. Query records are not
// freed here: with the state pointer null, a later gldDestroyQuery skips the slot work and just
// frees its record.
void g575DestroyQueryBuffer(GLDContextRec* context)
{
    GLRQueryState* q = context->sync.query;
    if (!q)
        return;
    if (q->buffer)
        Unregister(context->connection, q->buffer);
    free(q->buffer);
    q->buffer = nullptr;
    q->size = 0;
    DeleteHalObjects(context, q);
    gfxFreeMem(q->bitmap, __FILE__, __LINE__);
    gfxFreeMem(q, __FILE__, __LINE__);
    context->sync.query = nullptr;
}

// Takes a free slot if there is one, else grows the buffer and looks again. The caller's pointer
// stays null on failure, and the new query has no target until its first begin.
GLDError gldCreateQuery(GLDContextRec* context, GLDQueryRec** out)
{
    *out = nullptr;
    GLRQueryState* q = QueryState(context);
    GLDQueryRec* query = static_cast<GLDQueryRec*>(gfxAllocMem(sizeof(GLDQueryRec), __FILE__, __LINE__));
    if (!q || !query)
    {
        gfxFreeMem(query, __FILE__, __LINE__);
        return kGLDNoMemory;
    }
    *query = {kGLRQueryTargetUnset, kGLRQueryIdle, 0};
    uint32_t slot = 0;
    if (!FindFreeSlot(q, &slot))
    {
        // Commands already recorded may still write into the present buffer. They must be done
        // before its contents are copied and its page is given up.
        if (q->buffer)
            glrFinishIfNeeded(context);
        const bool grown = glkern_get_query_buffer(context->connection, &q->buffer, &q->size) == 0;
        if (!grown)
        {
            // The old buffer is gone: so are the HAL objects over it.
            DeleteHalObjects(context, q);
            // With the count at 0 and the size at 0, the next creation starts over with a
            // 4096-byte buffer. The bitmap keeps its bits, so slots of queries that still exist
            // are not handed out twice.
            q->slotCount = 0;
            gfxFreeMem(query, __FILE__, __LINE__);
            return kGLDNoMemory;
        }
        q->slotCount = glrQuerySlotCount(q->size);
        // A query in a buffer without its HAL objects would never be counted: it is refused, and
        // the next query makes them again.
        const bool halObjects = glrInitQueryBufferHeader(context);
        // GrowBitmap runs before the HAL result is looked at, so the bitmap follows the buffer
        // even when this creation fails. The larger buffer is kept, and the next creation finds a
        // free slot in it.
        if (!GrowBitmap(q) || !halObjects || !FindFreeSlot(q, &slot))
        {
            gfxFreeMem(query, __FILE__, __LINE__);
            return kGLDNoMemory;
        }
    }
    else if (q->buffer && !q->state && !glrInitQueryBufferHeader(context))
    {
        gfxFreeMem(query, __FILE__, __LINE__);
        return kGLDNoMemory;
    }
    // The slot is marked taken after the last step that can fail, so the failure paths above have
    // no bit to give back.
    q->bitmap[slot / 32] |= 1u << (slot % 32);
    query->slot = slot;
    *out = query;
    return kGLDNoError;
}

GLDError gldDestroyQuery(GLDContextRec* context, GLDQueryRec* query)
{
    if (!query)
        return kGLDNoError;
    // Ending comes before the slot is given back, because the end write is still aimed at this
    // query's slot.
    EndIfActive(context, query);
    if (GLRQueryState* q = context->sync.query)
    {
        if (query->slot < q->bitmapBytes * 8)
            q->bitmap[query->slot / 32] &= ~(1u << (query->slot % 32));
        // Drops the pointer before the record is freed; glrCheckConditionalRenderState would
        // otherwise read freed memory.
        if (q->conditional == query)
            SetConditional(q, nullptr, 0);
    }
    gfxFreeMem(query, __FILE__, __LINE__);
    return kGLDNoError;
}

// Prepares the begin half of the slot, aims the GPU's write at it and sends the write. The state
// and the active table are not touched here. Without a slot nothing is sent and the target stays
// as it was.
void glrBeginQuery(GLDContextRec* context, GLDQueryRec* query, uint32_t kind)
{
    GLRQueryState* q = context->sync.query;
    if (!q)
        return;
    if (kind == kGLRQueryKindConditional)
    {
        SetConditional(q, query, q->conditionalMode);
        return;
    }
    GLRQuerySlot* slot = IsWriteKind(kind) ? SlotOf(q, query->slot) : nullptr;
    if (!slot)
        return;
    const uint32_t sequence = ++q->sequence;
    // The written sequence is cleared and a new one expected, so Complete answers false until the
    // GPU's write for this begin lands, and a result from an earlier use of the slot is not taken
    // for the new one.
    slot->beginValue = 0;
    slot->beginWritten = 0;
    slot->beginExpected = sequence;
    if (kind == kGLRQueryKindSamples)
        SetStatistics(context, true);
    BindAt(context, q, kGLRQueryHeaderBytes + kGLRQuerySlotBytes * query->slot);
    // The target is fixed by the kind at begin; Complete, ResultOf and the end of the query decide
    // by it later.
    query->target = kind == kGLRQueryKindSamples   ? kGLRQuerySamplesPassed
                    : kind == kGLRQueryKindElapsed ? kGLRQueryTimeElapsed
                                                   : kGLRQueryTimeStamp;
    Send(context, kind == kGLRQueryKindSamples, sequence);
}

void glrEndQuery(GLDContextRec* context, GLDQueryRec* query, uint32_t kind)
{
    GLRQueryState* q = context->sync.query;
    if (!q)
        return;
    if (kind == kGLRQueryKindConditional)
    {
        SetConditional(q, nullptr, 0);
        return;
    }
    if (!IsWriteKind(kind))
        return;
    GLRQuerySlot* slot = SlotOf(q, query->slot);
    if (slot)
    {
        slot->endValue = 0;
        slot->endWritten = 0;
        // The end half begins 24 bytes into the slot, so for slot 3 the write goes to byte 176 +
        // 24 = 200. A time stamp sends nothing at its end.
        BindAt(context, q, kGLRQueryHeaderBytes + kGLRQuerySlotBytes * query->slot + 24);
        if (kind == kGLRQueryKindSamples || kind == kGLRQueryKindElapsed)
        {
            const uint32_t sequence = ++q->sequence;
            slot->endExpected = sequence;
            Send(context, kind == kGLRQueryKindSamples, sequence);
        }
    }
    // Switched off after the end write has been sent, so the counters still run when that write is
    // recorded. They stay on while the context reports statistics in use elsewhere.
    if (!context->sync.statisticsActive && query->target == kGLRQuerySamplesPassed)
        SetStatistics(context, false);
}

GLDError glrGetQueryInfo(GLDContextRec* context, GLDQueryRec* query, uint32_t pname, uint64_t* out)
{
    GLRQueryState* q = context->sync.query;
    if (pname == kGLRQueryResult)
    {
        // Without a slot the call succeeds and leaves the caller's value alone, so callers such as
        // the conditional-render test set it beforehand.
        if (!SlotOf(q, query->slot))
            return kGLDNoError;
        for (uint32_t finishes = 0;; ++finishes)
        {
            const GLRQuerySlot* slot = SlotOf(q, query->slot);
            if (!slot)
                return kGLDNoError;
            if (Complete(query, slot))
            {
                *out = ResultOf(query, slot);
                return kGLDNoError;
            }
            // Asked before the finish, which may empty the command buffer. If there was nothing to
            // submit, further finishes cannot bring the result, so one finish and one last test
            // settle it.
            const bool nothingToSubmit = glrCommandBufferEmpty(context);
            // Passes 0 to 3 may finish; the fifth pass only tests the slot once more and then
            // answers 0, which keeps the wait bounded.
            if (finishes == kMaxResultFinishes)
            {
                *out = 0;
                return kGLDNoError;
            }
            glrFinishIfNeeded(context);
            if (nothingToSubmit)
            {
                slot = SlotOf(q, query->slot);
                *out = slot && Complete(query, slot) ? ResultOf(query, slot) : 0;
                return kGLDNoError;
            }
        }
    }
    if (pname == kGLRQueryResultAvailable)
    {
        const GLRQuerySlot* slot = SlotOf(q, query->slot);
        if (slot && Complete(query, slot))
        {
            *out = 1;
            return kGLDNoError;
        }
        // The flush gets the pending query write on its way, so a caller that polls for
        // availability is not left waiting on commands that were never submitted.
        glrFlushIfNeeded(context);
        *out = 0;
        return kGLDNoError;
    }
    return kGLDBadEnumeration;
}

GLDError gldGetQueryInfo(GLDContextRec* context, GLDQueryRec* query, uint32_t pname, uint64_t* out)
{
    // A query never begun, or reset by gldModifyQuery, is answered at once: result 0 and
    // available. Neither the slot nor the GPU is involved.
    if (query->target == kGLRQueryTargetUnset)
    {
        if (pname == kGLRQueryResult)
            *out = 0;
        else if (pname == kGLRQueryResultAvailable)
            *out = 1;
        else
            return kGLDBadEnumeration;
        return kGLDNoError;
    }
    EndIfActive(context, query);
    return glrGetQueryInfo(context, query, pname, out);
}

GLDError gldModifyQuery(GLDContextRec* context, GLDQueryRec* query, uint32_t operation, uint32_t value)
{
    // The query is ended before the operation is checked, so even a refused operation ends it.
    // Value 0 makes the query read as never begun; other values succeed without effect.
    EndIfActive(context, query);
    if (operation != 0)
        return kGLDBadEnumeration;
    if (value == 0)
        query->target = kGLRQueryTargetUnset; // glrSetQueryCounter
    return kGLDNoError;
}

uint32_t glrCheckConditionalRenderState(GLDContextRec* context)
{
    GLRQueryState* q = context->sync.query;
    if (!q || !q->conditional)
        return 1;
    // Once known, the decision holds until SetConditional runs again, so later draws under the
    // same condition do not read the query again.
    if (q->resultKnown)
        return q->result;
    if (q->activeMode == kGLRConditionalNoWait || q->activeMode == kGLRConditionalByRegionNoWait)
    {
        uint64_t available = 0;
        glrGetQueryInfo(context, q->conditional, kGLRQueryResultAvailable, &available);
        // A no-wait mode draws while the result is pending. Nothing is stored, so the next draw
        // asks again.
        if (!available)
            return 1;
    }
    // Starts at 0 because the read may leave it untouched when the query has no slot; the draw is
    // then skipped.
    uint64_t samples = 0;
    glrGetQueryInfo(context, q->conditional, kGLRQueryResult, &samples);
    q->resultKnown = 1;
    q->result = samples != 0 ? 1 : 0;
    return q->result;
}
