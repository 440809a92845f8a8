// The buffer-object GLD entries: records, unbind and page-off, and sub-range updates and copies,
// made with the processor when the object is idle and small enough, else through scratch items and
// the driver's copy token (0x25), which the driver carries out when it takes the buffer.
#include "Gen6/buffers/BufferObject.h"

#include <string.h>

#include <type_traits>

#include "Gen6/buffers/DataBufferManager.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/CommandTransport.h"
#include "Gen6/submission/Fence.h"
#include "Gen6/submission/Flush.h"
#include "kstd/GfxMem.h"
#include "kstd/Unaligned.h"

static_assert(std::is_same_v<decltype(&gldCreateBuffer), GLDCreateBufferFunc>);
static_assert(std::is_same_v<decltype(&gldDestroyBuffer), GLDSharedBufferFunc>);
static_assert(std::is_same_v<decltype(&gldReclaimBuffer), GLDSharedBufferFunc>);
static_assert(std::is_same_v<decltype(&gldLoadBuffer), GLDContextBufferFunc>);
static_assert(std::is_same_v<decltype(&gldLoadHostBuffer), GLDContextBufferFunc>);
static_assert(std::is_same_v<decltype(&gldSyncBufferObject), GLDContextBufferFunc>);
static_assert(std::is_same_v<decltype(&gldUnbindBuffer), GLDContextBufferFunc>);
static_assert(std::is_same_v<decltype(&gldPageoffBuffer), GLDPageoffBufferFunc>);
static_assert(std::is_same_v<decltype(&gldBufferSubData), GLDBufferSubDataFunc>);
static_assert(std::is_same_v<decltype(&gldCopyBufferSubData), GLDCopyBufferSubDataFunc>);

namespace
{

// Command space of a copy token: two zero dwords and padding to 64 bytes, the token, and for the
// first token of an update the two flush dwords after it.
constexpr uint32_t kCopyReserveFirst = 84;
constexpr uint32_t kCopyReserve = 76;
constexpr uint32_t kCopyEntryPayload = 5;
constexpr uint32_t kCopyFlushWord = 0x02000002;
constexpr uint32_t kSyncWordCopied = 0x8; // the context's sync word: a copy token was written

sIOClientShared* HeaderOf(const GLDBufferRec* record)
{
    return record->plugin ? record->plugin->header : nullptr;
}

bool MustRemake(const GLDBufferRec* record)
{
    return (*record->flags & kGLDBufferRemake) != 0;
}

void ClearLoadRequest(GLDBufferRec* record)
{
    *record->flags &= ~kGLDBufferLoadRequest;
}

// Whether [offset, offset + size) lies inside the object's data (the sum taken without wrapping).
bool InsideObject(const GLDBufferRec* record, uint32_t offset, uint32_t size)
{
    return uint64_t(offset) + size <= record->data->size;
}

uint8_t* Place(const GLDBufferRec* record, uint32_t offset)
{
    return kSTD::PointerFrom<uint8_t>(record->data->address) + offset;
}

// One copy token {destination, destination offset, source, source offset, bytes} with a user on
// each object it names. false when no command space or no patch entry could be had: nothing then
// stays in the buffer and no user is added.
bool WriteCopyToken(GLDContextRec* context, uint32_t reserve, const uint32_t (&payload)[kCopyEntryPayload],
                    sIOClientShared* destination, sIOClientShared* source, bool flush)
{
    static constexpr uint32_t kFlush[2] = {kCopyFlushWord, 0};
    sIOClientShared* const users[2] = {destination, source};
    return glrWriteObjectToken(context, reserve, kGLRTokenBufferCopy, true, payload, kCopyEntryPayload, users,
                               flush ? kFlush : nullptr, flush ? 2 : 0);
}

// Waits until the GPU is done with an object (flushing the open buffer when it uses it).
void Finish(GLDContextRec* context, sIOClientShared* header)
{
    if (header)
        glrFinishSysObject(context, header, 0);
}

} // namespace

GLDError gldCreateBuffer(GLDSharedRec*, GLDBufferRec** out, GLDBufferDataRec* data, uint32_t* flags)
{
    GLDBufferRec* record = static_cast<GLDBufferRec*>(gfxAllocMem(sizeof(GLDBufferRec), __FILE__, __LINE__));
    *out = record;
    if (!record)
        return kGLDNoMemory;
    memset(static_cast<void*>(record), 0, sizeof *record);
    record->data = data;
    record->flags = flags;
    return kGLDNoError;
}

GLDError gldDestroyBuffer(GLDSharedRec* shared, GLDBufferRec* record)
{
    if (!record)
        return kGLDNoError;
    if (record->plugin)
        gldDestroyMemoryPlugin(shared, record->plugin);
    gfxFreeMem(record, __FILE__, __LINE__);
    return kGLDNoError;
}

GLDError gldReclaimBuffer(GLDSharedRec* shared, GLDBufferRec* record)
{
    if (record->plugin)
        gldDestroyMemoryPlugin(shared, record->plugin);
    record->plugin = nullptr;
    return kGLDNoError;
}

GLDError gldLoadBuffer(GLDContextRec*, GLDBufferRec*)
{
    return kGLDNoError;
}

GLDError gldLoadHostBuffer(GLDContextRec*, GLDBufferRec*)
{
    return kGLDNoError;
}

GLDError gldSyncBufferObject(GLDContextRec*, GLDBufferRec*)
{
    return kGLDNoError;
}

GLDError gldUnbindBuffer(GLDContextRec* context, GLDBufferRec* record)
{
    const sIOClientShared* header = HeaderOf(record);
    if (header && header->useWord != static_cast<int32_t>(kGLRKernelUser))
        glrFlushIfNeeded(context);
    return kGLDNoError;
}

GLDError gldPageoffBuffer(GLDSharedRec* shared, uint32_t, GLDBufferRec* record)
{
    GLRSharedLock lock(shared);
    sIOClientShared* header = HeaderOf(record);
    if (!header)
        return kGLDNoError;
    // Level 0 has a GPU copy that process memory does not hold.
    const bool gpuCopyOnly = (header->gpuFaces[0] & 1) && !(header->currentFaces[0] & 1);
    if (header->kind == kGLRKernelKindClientMemory)
    {
        if (gpuCopyOnly)
            header->currentFaces[0] |= 1;
        if (record->data->waitWhenPagedOff)
            glrWaitSharedObject(shared, header);
    }
    else if (header->kind == kGLRKernelKindOutOfLine)
    {
        if (gpuCopyOnly)
        {
            uint8_t in[24] = {};
            kSTD::Store32(in, 0, header->identifier);
            IOConnectCallMethod(shared->connection, kGLRSharedSelectorWriteBack, nullptr, 0, in, sizeof in, nullptr,
                                nullptr, nullptr, nullptr);
        }
        else
        {
            glrWaitSharedObject(shared, header);
        }
    }
    return kGLDNoError;
}

uint32_t gldBufferSubData(GLDContextRec* context, GLDBufferRec* record, uint32_t offset, uint32_t size,
                          const void* data)
{
    // A range past the object is refused: nothing is written.
    if (MustRemake(record) || !InsideObject(record, offset, size))
        return 0;
    uint8_t* place = Place(record, offset);
    if (place == data)
        return 1;
    const uint8_t* from = static_cast<const uint8_t*>(data);
    sIOClientShared* header = HeaderOf(record);
    if (!header || (size <= kGLRBufferCopyChunk && glrCheckSharedObject(context->shared, header)))
    {
        memcpy(place, from, size);
        ClearLoadRequest(record);
        return 1;
    }

    DataBufferManager* manager = context->hw.dataBuffers;
    uint32_t done = 0;
    while (done < size && manager)
    {
        const uint32_t chunk = size - done < kGLRBufferCopyChunk ? size - done : kGLRBufferCopyChunk;
        if (!glrRoomForBufferCopy(context))
            break;
        uint32_t scratchOffset = 0;
        void* scratch = GetOffsetIntoScratchBuffer(manager, context, chunk, &scratchOffset);
        if (!scratch)
            break;
        MemoryBufferList* list = manager->scratchLists[manager->scratchIndex];
        const uint32_t payload[kCopyEntryPayload] = {header->identifier, offset + done, list->identifier,
                                                     scratchOffset, chunk};
        const bool first = done == 0;
        if (!WriteCopyToken(context, first ? kCopyReserveFirst : kCopyReserve, payload, header, nullptr, first))
        {
            glrLetGoKernelObject(context->shared, list->header); // the item's user
            break;
        }
        glrGiveBufferUser(context, list->header); // the token carries the item's user
        memcpy(scratch, from + done, chunk);
        glrRecordBufferCopy(context, {.destination = header,
                                      .source = nullptr,
                                      .to = place + done,
                                      .from = static_cast<const uint8_t*>(scratch),
                                      .size = chunk});
        done += chunk;
    }
    if (done > 0)
        context->hw.syncWord |= kSyncWordCopied;
    // What no scratch item or command space could take is copied once the GPU is done with the object.
    if (done < size)
    {
        Finish(context, header);
        memcpy(place + done, from + done, size - done);
    }
    ClearLoadRequest(record);
    return 1;
}

uint32_t gldCopyBufferSubData(GLDContextRec* context, GLDBufferRec* source, GLDBufferRec* destination,
                              uint32_t sourceOffset, uint32_t destinationOffset, uint32_t size)
{
    if (MustRemake(source) || MustRemake(destination) || !InsideObject(source, sourceOffset, size) ||
        !InsideObject(destination, destinationOffset, size))
        return 0;
    const uint8_t* from = Place(source, sourceOffset);
    uint8_t* to = Place(destination, destinationOffset);
    if (from == to)
        return 1;
    sIOClientShared* fromHeader = HeaderOf(source);
    sIOClientShared* toHeader = HeaderOf(destination);
    bool copied = false;
    if (fromHeader && toHeader &&
        !(size <= kGLRBufferCopyChunk && glrCheckSharedObject(context->shared, fromHeader) &&
          glrCheckSharedObject(context->shared, toHeader)))
    {
        const uint32_t payload[kCopyEntryPayload] = {toHeader->identifier, destinationOffset, fromHeader->identifier,
                                                     sourceOffset, size};
        copied = glrRoomForBufferCopy(context) &&
                 WriteCopyToken(context, kCopyReserveFirst, payload, toHeader, fromHeader, true);
        if (copied)
        {
            glrRecordBufferCopy(context,
                                {.destination = toHeader, .source = fromHeader, .to = to, .from = from, .size = size});
            context->hw.syncWord |= kSyncWordCopied;
        }
        else
        {
            Finish(context, fromHeader);
            Finish(context, toHeader);
        }
    }
    else if (fromHeader && !toHeader)
        Finish(context, fromHeader);
    else if (toHeader && !fromHeader)
        Finish(context, toHeader);
    if (!copied)
        memmove(to, from, size);
    ClearLoadRequest(source);
    ClearLoadRequest(destination);
    return 1;
}
