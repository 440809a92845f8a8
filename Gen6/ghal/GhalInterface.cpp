// GhalInterface, the HAL's client: command buffers lent by the kernel driver and their end, GPU
// heaps over kernel objects, the pipe-control page, separate-stencil and hierarchical-depth
// buffers, and the services the HAL calls back into the GL layer for.
#include <stdio.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <type_traits>
#include <unordered_set>

#include "Gen6/records/ContextRec.h"
#include "Gen6/records/DrawState.h"
#include "Gen6/context/KillClient.h"
#include "Gen6/context/Integer.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/records/TextureRec.h"
#include "Gen6/records/GhalRecords.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/CommandTransport.h"
#include "Gen6/submission/Flush.h"
#include "Gen6/submission/KernelObject.h"
#include "Gen6/submission/ShaderTally.h"
#include "Gen6/submission/StatusPage.h"
#include "kstd/GfxMem.h"
#include "kstd/Unaligned.h"
#include "platform/System.h"

namespace
{

using kSTD::Load64;
using kSTD::Store16;
using kSTD::Store32;
using kSTD::Store64;

// The last field written into a surface record starts at 3364 and is eight bytes long, so image
// data can begin no earlier than 3372.
constexpr uint32_t kSurfaceRecordDataOffset = 3372;
constexpr uint32_t kMaxSurfacePitch = 0x20000;

// A record as GhalInterface makes it: the record (whose address is the handle) and, after it, the link
// that keeps it when the driver refuses its release.
template <typename T>
struct Held
{
    // The record must stay the first member: handles are cast straight to the record, and freeing
    // the record's address must free the whole block.
    T record;
    GLRKeptRecord link;
};

// Stored in the link so that a walk over the list knows which record type surrounds it. Counting
// from 1 keeps the zero of a fresh link from meaning a kind.
enum KeptKind : uint32_t
{
    kKeptHeap = 1,
    kKeptStencil,
    kKeptHierDepth,
    kKeptPage,
};

// Allocates the record together with its link and returns the record, or null when memory runs
// out. LinkOf and RecordOf work just on blocks of this shape, so a record that may be kept has to
// come from here.
template <typename T>
T* Zeroed()
{
    static_assert(std::is_standard_layout_v<Held<T>> && offsetof(Held<T>, record) == 0);
    void* block = gfxAllocMem(sizeof(Held<T>), __FILE__, __LINE__);
    if (block)
        memset(block, 0, sizeof(Held<T>));
    return static_cast<T*>(block);
}

// Steps from the record to the link behind it; T must be the type the block was allocated with.
template <typename T>
GLRKeptRecord* LinkOf(T* record)
{
    return &reinterpret_cast<Held<T>*>(record)->link;
}

// The inverse of LinkOf. T has to match the link's kind, since the distance subtracted depends on
// the size of the record.
template <typename T>
T* RecordOf(GLRKeptRecord* link)
{
    return &reinterpret_cast<Held<T>*>(reinterpret_cast<uint8_t*>(link) - offsetof(Held<T>, link))->record;
}

// Puts a refused record on its owner's list (once).
void Keep(GLRKeptRecord** list, GLRKeptRecord* link, uint32_t kind)
{
    // A second insertion of the list's head would make the link its own successor, and a walk over
    // the list would never end.
    if (link->kept)
        return;
    link->kind = kind;
    link->next = *list;
    link->kept = 1;
    *list = link;
}

// Takes a record released at a later try off the list.
void Unkeep(GLRKeptRecord** list, GLRKeptRecord* link)
{
    if (!link->kept)
        return;
    // Walking the address of each next pointer lets the head be removed in the same way as a link
    // in the middle.
    for (GLRKeptRecord** at = list; *at; at = &(*at)->next)
        if (*at == link)
        {
            *at = link->next;
            break;
        }
    // The link is reset so that the record can be kept again.
    link->next = nullptr;
    link->kept = 0;
}

// The group's list is changed under its mutex: a record may be kept by one context and retried by another.
void KeepOnGroup(GLDSharedRec* shared, GLRKeptRecord* link, uint32_t kind)
{
    GLRSharedListLock lock(shared);
    Keep(&shared->keptRecords, link, kind);
}

void UnkeepFromGroup(GLDSharedRec* shared, GLRKeptRecord* link)
{
    // A record released at the first try was never listed, and this test spares it the group's
    // mutex.
    if (!link->kept)
        return;
    GLRSharedListLock lock(shared);
    Unkeep(&shared->keptRecords, link);
}

// The separate-stencil records alive in the process (a buffer outlives the context that made it
// when its depth resource is shared).
std::mutex g_stencilRecordsLock;
// The set's size, read without the lock: with no record alive no pointer is one.
std::atomic<size_t> g_stencilRecordCount{0};
// The set is created on first use. Callers hold g_stencilRecordsLock for as long as they use the
// reference.
std::unordered_set<const void*>& StencilRecords()
{
    static std::unordered_set<const void*> records;
    return records;
}

// Adds or removes a separate-stencil record; for a hierarchical-depth record the body compiles to
// nothing, so the shared templates can call it for both types.
template <typename Record>
void Register(Record* record, bool add)
{
    if constexpr (std::is_same_v<Record, GLRSeparateStencilRecord>)
    {
        std::lock_guard<std::mutex> guard(g_stencilRecordsLock);
        if (add)
            StencilRecords().insert(record);
        else
            StencilRecords().erase(record);
        // Stored while the mutex is still held, so that the count follows the changes to the set
        // in order.
        g_stencilRecordCount.store(StencilRecords().size(), std::memory_order_release);
    }
}

// Heap allocation shared by the three heap kinds.
bool AllocateHeapRecord(GLDContextRec* context, uint32_t size, bool markNew, void** cpuAddress, void** handle,
                        uint32_t* objectId)
{
    if (!context)
        return false;
    // 4096 bytes are added to the request before rounding to 64 and then to whole pages: a size of
    // 100 becomes 4224 before the page step. The sum is taken in 64 bits because a size near 4 GB
    // would wrap in 32.
    const uint64_t bytes64 = ((static_cast<uint64_t>(size) + 4096 + 63) & ~uint64_t(63));
    const uint64_t bytes = (bytes64 + kGLRPageSize - 1) & ~uint64_t(kGLRPageSize - 1);
    // The creating call takes a 32-bit size, so a larger one is refused before it could be cut
    // short.
    if (bytes > 0xFFFFFFFFu)
        return false;
    GLRHeapRecord* heap = Zeroed<GLRHeapRecord>();
    if (!heap)
        return false;
    sIOClientShared* header = nullptr;
    unsigned long long identifier = 0, address = 0, mapped = 0;
    unsigned int port = 0;
    // The record is allocated before the object, so a failure here has just the record to undo.
    if (!g575CreateTempTexture(context, static_cast<uint32_t>(bytes), &header, &identifier, &port, &address,
                               &mapped))
    {
        gfxFreeMem(heap, __FILE__, __LINE__);
        return false;
    }
    // This user stands for the heap itself and is the one deallocateHeap gives up.
    glrAddKernelUser(header);
    heap->cpuAddress = address;
    heap->mappedSize = mapped;
    heap->port = port;
    heap->header = header;
    // Set for plain and vertex heaps, clear for query heaps; incrementVertexBufferRefCount clears
    // it later.
    heap->newFlag = markNew ? 1 : 0;
    *cpuAddress = reinterpret_cast<void*>(static_cast<uintptr_t>(address));
    *handle = heap;
    // Plain heaps pass null because they have no use for the identifier; the others get its low 32
    // bits.
    if (objectId)
        *objectId = static_cast<uint32_t>(identifier);
    return true;
}

// Whether a separate-stencil or hierarchical-depth buffer is needed for the current target.
bool DepthCompanionNeeded(const GLDContextRec* context)
{
    const GLDFramebufferRec* fb = context->drawFramebuffer;
    // Without a framebuffer record the answer comes from bits 20 to 22 of the drawable's mode
    // word: every value but 3 needs the buffer.
    if (!fb)
        return ((context->drawableModeWord >> 20) & 7) != 3;
    uint32_t slot = 0;
    const GLDTextureRec* texture = glrFramebufferDepthAttachment(fb, &slot);
    // A framebuffer with no depth texture attached, or one without state, needs no companion.
    if (!texture || !texture->state)
        return false;
    const uint32_t level = fb->state->placements[slot].level;
    const GLDTextureStateRec& t = *texture->state;
    if (t.faceCount >= 2)
        return false;
    const bool array = (t.dimensions & kGLDDimensionArray) != 0;
    // Both forms require fewer than two levels. The first also limits the last level to 0 or 1,
    // and an array has to have a height bit or start below level 2.
    const bool formA = t.levelCount < 2 && t.lastLevel < 2 &&
                       (!array || (t.dimensions & kGLDDimensionHeight) != 0 || t.firstLevel < 2);
    // The second form takes a plain texture whose one level sits higher up, as long as that is the
    // level attached: lastLevel 3 fails the first form but passes here when level and
    // effectiveBase are both 3.
    const bool formB = t.levelCount < 2 && !array && level == t.effectiveBase;
    return formA || formB;
}

// What MakeCompanionBuffer hands back. It is filled in only on success, when the header already
// counts one user for the future record.
struct CompanionBuffer
{
    uint32_t pitch;
    uint32_t imageSize;
    sIOClientShared* header;
    uint64_t surfaceRecord;
};

// Sizes, creates and describes a kind-8 buffer for a depth companion. Sizes are taken in 64 bits;
// what does not fit the driver's 32-bit fields is refused.
bool MakeCompanionBuffer(GLDContextRec* context, uint32_t width, uint32_t height, uint32_t samples,
                         CompanionBuffer* out)
{
    uint64_t w = width, h = height;
    // Four samples double each side, rounded to a multiple of 4: a width of 5 gives 12, 6 gives 12
    // and 7 gives 16. Other sample counts keep the plain size.
    if (samples == 4)
    {
        w = (w * 2 + 2) & ~uint64_t(3);
        h = (h * 2 + 2) & ~uint64_t(3);
    }
    // The pitch is a multiple of 128 bytes and the rows a multiple of 32: 1000 x 600 gives 1024 x
    // 608, an image of 622592 bytes and an object of 622664.
    const uint64_t pitch = (w + 127) & ~uint64_t(127);
    if (pitch > kMaxSurfacePitch)
        return false;
    const uint64_t rows = (h + 31) & ~uint64_t(31);
    const uint64_t image = pitch * rows;
    const uint64_t objectSize = image + 8 * 1 + 64;
    // Testing after the multiplication is enough: with the pitch already limited and sides that
    // started as 32-bit values, the product cannot overflow 64 bits. The row count goes into a
    // 16-bit field.
    if (rows > 0xFFFF || objectSize > 0xFFFFFFFFu)
        return false;

    GLRKernelObjectDescriptor d = {};
    glrInitKernelObjectDescriptor(&d, kGLRKernelKindStandard);
    d.word8 = static_cast<uint32_t>(pitch);
    d.word12 = static_cast<uint16_t>(rows);
    d.word14 = 1;
    d.word16 = static_cast<uint32_t>(pitch);
    d.word20 = static_cast<uint32_t>(pitch);
    d.word40 = static_cast<uint32_t>(objectSize);
    d.word44 = static_cast<uint32_t>(image);
    // The pitch again, in units of 128 bytes: 1024 gives 8. The rounding above makes the division
    // exact.
    d.word64 = static_cast<uint32_t>(pitch / 128);
    d.word68 = 3;
    d.word72 = 0x143;
    d.word104 = 1;
    sIOClientShared* header = nullptr;
    uint64_t record = 0;
    if (glrCreateKernelObject(context->shared, &d, &header, &record) != kIOReturnSuccess || record == 0 ||
        record > UINTPTR_MAX)
        return false;

    // The surface record is memory mapped into this process, so its fields are written in place,
    // by byte offset.
    uint8_t* r = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(record));
    // The first 64-byte boundary at or after byte 3372. For a record at address 65536 the data
    // lies at 68928, and the offset stored at 3360 is 3392.
    const uint64_t data = (record + kSurfaceRecordDataOffset + 63) & ~uint64_t(63);
    Store32(r, 8, 0);
    Store64(r, 0, data);
    Store32(r, 3360, static_cast<uint32_t>(data - record));
    Store16(r, 28, static_cast<uint16_t>(pitch));
    Store16(r, 30, static_cast<uint16_t>(rows));
    Store16(r, 32, 1);
    Store16(r, 34, 1);
    Store16(r, 36, 0x143);
    Store16(r, 38, 3);
    Store32(r, 12, 0);
    Store32(r, 20, 0);
    Store32(r, 16, static_cast<uint32_t>(pitch));
    Store32(r, 24, static_cast<uint32_t>(pitch));
    Store64(r, 3364, 0);

    // Counted last, when nothing can fail any more; ReleaseCompanion takes this user off.
    glrAddKernelUser(header);
    out->pitch = static_cast<uint32_t>(pitch);
    out->imageSize = static_cast<uint32_t>(image);
    out->header = header;
    out->surfaceRecord = record;
    return true;
}

// Drops the record's user; at zero the object is released through the record's group.
bool ReleaseCompanion(GLDSharedRec* shared, sIOClientShared* header)
{
    return glrReleaseKernelObject(shared, header) != 0;
}

// A separate-stencil or hierarchical-depth buffer and its record (the stencil's carries a flag as well).
template <typename Record>
bool AllocateCompanion(GLDContextRec* context, uint32_t width, uint32_t height, uint32_t samples,
                       void** handle, uint64_t* gpuAddress)
{
    // This return leaves *handle untouched, so a caller should go by the result and not by the
    // handle.
    if (!context || width == 0 || height == 0)
        return false;
    // A buffer that is not needed also returns false, but with the handle set to null.
    if (!DepthCompanionNeeded(context))
    {
        *handle = nullptr;
        return false;
    }
    Record* record = Zeroed<Record>();
    if (!record)
        return false;
    CompanionBuffer buffer;
    if (!MakeCompanionBuffer(context, width, height, samples, &buffer))
    {
        gfxFreeMem(record, __FILE__, __LINE__);
        return false;
    }
    record->pitch = buffer.pitch;
    record->header = buffer.header;
    if constexpr (std::is_same_v<Record, GLRSeparateStencilRecord>)
        record->flag = 1;
    // The record remembers its group because the deallocating calls are given the record alone and
    // may run after the context is gone.
    record->shared = context->shared;
    record->imageSize = buffer.imageSize;
    record->surfaceRecord = buffer.surfaceRecord;
    record->dirty = 1;
    // Registered before the handle is given out, so that glrIsSeparateStencilRecord knows the
    // pointer from the start.
    Register(record, true);
    *handle = record;
    *gpuAddress = 0;
    return true;
}

// A null record is given back at once; otherwise the record goes once its buffer's user is dropped.
template <typename Record>
bool DeallocateCompanion(Record* record)
{
    // There is nothing to release, which counts as success.
    if (!record)
        return true;
    // On a refusal the record stays allocated and valid on the group's list. The caller can try
    // again, and what is still listed at the end is taken by glrEndKeptRecords.
    if (!ReleaseCompanion(record->shared, record->header))
    {
        KeepOnGroup(record->shared, LinkOf(record),
                    std::is_same_v<Record, GLRSeparateStencilRecord> ? kKeptStencil : kKeptHierDepth);
        return false;
    }
    // The record must leave the list before its memory is freed, since the link lies in the same
    // block.
    UnkeepFromGroup(record->shared, LinkOf(record));
    // Unregistered before the free: once freed, the address may be handed out again for something
    // else and would still be taken for a stencil record.
    Register(record, false);
    gfxFreeMem(record, __FILE__, __LINE__);
    return true;
}

} // namespace

// Command buffers.

uint32_t GhalInterface::getCommandBuffer(uint8_t** commands, uint8_t** firstToken, uint32_t* stamp,
                                         uint32_t* size)
{
    *size = 0;
    // Returns 0 with a new buffer, 1 without a context and 2 when no usable buffer was had. The
    // size is zeroed first, so both failures report no room.
    GLDContextRec* context = m_pContext;
    if (!context)
    {
        printf("%s %d:\n", "getCommandBuffer", 1041);
        return 1;
    }
    uint64_t zero = 0;
    uint8_t out[24] = {};
    size_t outSize = sizeof out;
    kern_return_t result = IOConnectCallMethod(context->connection, kGLRContextSelectorNextBuffer, &zero, 1,
                                               nullptr, 0, nullptr, nullptr, out, &outSize);
    // A refusal drops what the open buffer holds (its draws and clears): ask once more before giving
    // it up. The kill code ends the client at once.
    if (result != kIOReturnSuccess && result != kIOReturnKillClient)
    {
        // The reply is cleared and its size reset, so that nothing left by the first call can be
        // read as an answer to the second.
        memset(out, 0, sizeof out);
        outSize = sizeof out;
        result = IOConnectCallMethod(context->connection, kGLRContextSelectorNextBuffer, &zero, 1, nullptr, 0,
                                     nullptr, nullptr, out, &outSize);
    }
    // The buffer's address is the second 64-bit word of the reply.
    const uint64_t headerAddress = Load64(out, 8);
    uint8_t* header = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(headerAddress));
    uint32_t dwords = 0;
    // The size is read only through a header that was really given; otherwise dwords stays 0 and
    // the test below refuses the buffer.
    if (result == kIOReturnSuccess && header)
        memcpy(&dwords, header + kGLRBufferSize, 4);
    // A buffer smaller than its kept tail is refused too, because the subtraction that computes
    // the usable bytes would wrap to a huge size.
    if (result != kIOReturnSuccess || !header || headerAddress > UINTPTR_MAX ||
        dwords < kGLRBufferKeptBytes / 4)
    {
        if (result == kIOReturnKillClient)
            glrKillClient(static_cast<uint32_t>(result));
        printf("%s %d:\n", "getCommandBuffer", 1073);
        context->hw.bufferRefused = 1;
        // The open buffer's commands are dropped with it: no new command buffer was had.
        glrSetError(context, kGLROutOfMemory);
        glrMakeRefusedBufferCopies(context); // the refused buffer's copy tokens are dropped with it
        return 2;
    }

    context->hw.bufferRefused = 0;
    // The user and copy lists describe the buffer just handed over, so they are emptied before
    // anything is recorded for the new one.
    glrForgetBufferUsers(context); // the driver takes them off with the buffer handed over
    glrForgetBufferCopies(context);
    context->bufferHeader = header;
    uint32_t bufferStamp;
    memcpy(&bufferStamp, header + kGLRBufferStamp, 4);
    // The kept tail is left out of the size the HAL is told, and is zeroed below.
    const uint32_t bytes = 4 * dwords - kGLRBufferKeptBytes;
    *commands = header + kGLRBufferHeaderBytes;
    *firstToken = header + kGLRBufferFirstToken;
    *stamp = bufferStamp;
    *size = bytes;
    memset(header + kGLRBufferHeaderBytes + bytes, 0, kGLRBufferKeptBytes);

    // The patch list starts afresh with each buffer. Its limit stops short of the segment's end,
    // which leaves the room that writeEndToken relies on.
    if (uint8_t* segment = context->segment)
    {
        uint32_t segmentDwords;
        memcpy(&segmentDwords, segment + kGLRSegmentSize, 4);
        context->patchCursor = segment + kGLRSegmentHeaderBytes;
        context->patchLimit = segment + 4ull * segmentDwords - kGLRSegmentHeaderBytes;
    }
    // Pipe-control information belongs to a single buffer; left standing, it would be written
    // again at the end of this one.
    m_PipeControlAddress = 0;
    m_PipeControlValue = 0;

    GLRHardwareContext& hw = context->hw;
    hw.traceStatus = static_cast<uint32_t>(
        kernel_trace_call(SYS_kdebug_trace, kGLRTraceCommandBuffer, bufferStamp, bytes, hw.shaderIdCount, 0));
    // Shader ids are sent when the trace call succeeded, the buffer has a stamp and there are ids
    // to send.
    if (hw.traceStatus == 0 && bufferStamp != 0 && hw.shaderIdCount != 0)
        g575TallySendShaderIds(context, bufferStamp);
    // With a stamp of 0 the collected ids are discarded: each slot is filled with ones and the
    // count starts again.
    if (bufferStamp == 0)
    {
        memset(hw.shaderIds, 0xFF, sizeof hw.shaderIds);
        hw.shaderIdCount = 0;
    }
    return 0;
}

// Closes the buffer's token stream: an optional pipe-control token, then the end token, then a
// matching entry that ends the patch list. The cursor is where the next token would go.
void GhalInterface::writeEndToken(uint8_t* cursor, uint8_t type)
{
    GLDContextRec* context = m_pContext;
    // A reclaimed context holds no buffer until the next selector 16: the cursor points into memory the
    // driver took back, so nothing is written there.
    if (!context || !context->bufferHeader)
        return;
    // Address 0 means that no information was set for this buffer.
    if (m_PipeControlAddress != 0)
    {
        uint32_t* entry = nullptr;
        // The entry names a GPU address, no object.
        cursor = glrWriteTokenNamingNothing(context, cursor, kGLRTokenPipeControlInfo, 6, &entry);
        // The 64-bit value is split with the low half first: 0x100000002 gives 2 in entry[4] and 1
        // in entry[5].
        entry[3] = m_PipeControlAddress;
        entry[4] = static_cast<uint32_t>(m_PipeControlValue);
        entry[5] = static_cast<uint32_t>(m_PipeControlValue >> 32);
    }
    // The end entry goes at the patch cursor without a room check: the limit always leaves room.
    uint32_t* token = reinterpret_cast<uint32_t*>(cursor);
    // Links the previous token to this one by ORing the distance in dwords into its low bits, so
    // those bits must still be zero: tokens 32 bytes apart store 8. After a pipe-control token,
    // lastToken has to be read here and not earlier.
    if (uint32_t* last = context->lastToken)
        *last |= static_cast<uint32_t>(token - last) & kGLRTokenDistanceMask;
    context->lastToken = token;
    *token = static_cast<uint32_t>(type) << 24;
    // The entry repeats the type in its top byte and names the token by index. The patch cursor is
    // not moved, as this is the last entry.
    if (uint32_t* e = reinterpret_cast<uint32_t*>(context->patchCursor))
    {
        e[0] = static_cast<uint32_t>(type) << 24;
        e[1] = 0;
        e[2] = glrTokenIndex(context, token);
    }
}

// Kept until writeEndToken puts it into the stream. A later call replaces the earlier one, and
// address 0 withdraws it.
void GhalInterface::setPipeControlInfo(uint32_t address, uint64_t value)
{
    m_PipeControlAddress = address;
    m_PipeControlValue = value;
}

// Memory.

bool GhalInterface::allocateHeap(uint32_t size, void** cpuAddress, void** handle)
{
    return AllocateHeapRecord(m_pContext, size, true, cpuAddress, handle, nullptr);
}

bool GhalInterface::allocateVertexHeap(uint32_t size, void** cpuAddress, void** handle, uint32_t* objectId)
{
    return AllocateHeapRecord(m_pContext, size, true, cpuAddress, handle, objectId);
}

// Differs from the vertex heap in that the heap does not start out marked new.
bool GhalInterface::allocateQueryHeap(uint32_t size, void** cpuAddress, void** handle, uint32_t* objectId)
{
    return AllocateHeapRecord(m_pContext, size, false, cpuAddress, handle, objectId);
}

// A null heap counts as released. On any failure *handle keeps its value, so the same call can be
// repeated.
bool GhalInterface::deallocateHeap(void** handle)
{
    GLRHeapRecord* heap = static_cast<GLRHeapRecord*>(*handle);
    if (!heap)
        return true;
    if (!m_pContext)
        return false;
    // The memory may be freed only after the kernel object that names it has been given up, so a
    // refusal keeps both.
    if (!glrReleaseKernelObject(m_pContext->shared, heap->header))
    {
        KeepOnGroup(m_pContext->shared, LinkOf(heap), kKeptHeap);
        return false;
    }
    // An earlier refusal may have put the heap on the group's list; it has to come off before the
    // block is freed.
    UnkeepFromGroup(m_pContext->shared, LinkOf(heap));
    glrFreeTempTextureMemory(heap->cpuAddress, heap->mappedSize, heap->port);
    gfxFreeMem(heap, __FILE__, __LINE__);
    *handle = nullptr;
    return true;
}

void GhalInterface::incrementVertexBufferRefCount(void* heap)
{
    GLRHeapRecord* record = static_cast<GLRHeapRecord*>(heap);
    if (!record)
        return;
    // Once a buffer uses the heap it no longer counts as new.
    record->newFlag = 0;
    // A user the buffer holds: a refused hand-over gives it back with the buffer's others.
    if (m_pContext)
        glrAddBufferUser(m_pContext, record->header);
    else
        glrAddKernelUser(record->header);
}

bool GhalInterface::allocatePipeControlPage(uint32_t size, uint64_t* gpuAddress, void** cpuAddress,
                                            void** handle)
{
    GLDContextRec* context = m_pContext;
    // Rounds up to whole pages: 1 gives 4096 and 5000 gives 8192. A size of 0 stays 0 and is
    // refused.
    const uint64_t rounded = (static_cast<uint64_t>(size) + 4095) & ~uint64_t(4095);
    if (!context || rounded == 0 || rounded > 0xFFFFFFFFu)
        return false;
    // aligned_alloc wants a size that is a multiple of the alignment, which the rounding provides.
    void* page = aligned_alloc(4096, static_cast<size_t>(rounded));
    if (!page)
        return false;
    memset(page, 0, static_cast<size_t>(rounded));
    // The record is allocated before the page is registered, so that no later failure has to
    // unregister it.
    GLRPipeControlRecord* record = Zeroed<GLRPipeControlRecord>();
    if (!record)
    {
        free(page);
        return false;
    }
    // The request holds the page's address at byte 0 and its size at byte 8; the reply holds the
    // driver's handle and then the GPU address.
    uint8_t in[16] = {};
    Store64(in, 0, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(page)));
    Store32(in, 8, static_cast<uint32_t>(rounded));
    uint8_t out[16] = {};
    size_t outSize = sizeof out;
    if (IOConnectCallMethod(context->connection, kGLRContextSelectorRegisterPage, nullptr, 0, in, sizeof in,
                            nullptr, nullptr, out, &outSize) != kIOReturnSuccess)
    {
        gfxFreeMem(record, __FILE__, __LINE__);
        free(page);
        return false;
    }
    record->pageAddress = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(page));
    record->handle = Load64(out, 0);
    record->gpuAddress = Load64(out, 8);
    record->size = static_cast<uint32_t>(rounded);
    *gpuAddress = record->gpuAddress;
    *cpuAddress = page;
    *handle = record;
    return true;
}

// Takes the page from the driver first and frees it afterwards. *handle is cleared only on
// success, so a refused call can be repeated.
bool GhalInterface::deallocatePipeControlPage(void** handle)
{
    GLRPipeControlRecord* record = static_cast<GLRPipeControlRecord*>(*handle);
    if (!record)
        return true;
    if (!m_pContext)
        return false;
    uint8_t in[8];
    Store64(in, 0, record->handle);
    // After a refusal the driver still has the page registered, so its memory must stay. The
    // record goes on the context's own list, which is changed without the group's mutex.
    if (IOConnectCallMethod(m_pContext->connection, kGLRContextSelectorUnregisterPage, nullptr, 0, in,
                            sizeof in, nullptr, nullptr, nullptr, nullptr) != kIOReturnSuccess)
    {
        Keep(&m_pContext->hw.keptPages, LinkOf(record), kKeptPage);
        return false;
    }
    Unkeep(&m_pContext->hw.keptPages, LinkOf(record));
    free(reinterpret_cast<void*>(static_cast<uintptr_t>(record->pageAddress)));
    gfxFreeMem(record, __FILE__, __LINE__);
    *handle = nullptr;
    return true;
}

// Gives each record on the group's list a last release and frees it whatever the driver answers.
// The group's lock is held throughout, with the stencil lock taken inside it, so code holding the
// stencil lock must not ask for the group's.
void glrEndKeptRecords(GLDSharedRec* shared)
{
    GLRSharedListLock lock(shared);
    while (GLRKeptRecord* link = shared->keptRecords)
    {
        // The link is taken off by hand, because UnkeepFromGroup would ask for the lock already
        // held here, and before the free, because the link is part of the record's block.
        shared->keptRecords = link->next;
        link->next = nullptr;
        link->kept = 0;
        // The kind picks the type for RecordOf; a wrong one would compute a wrong record address.
        switch (link->kind)
        {
        case kKeptHeap:
        {
            GLRHeapRecord* heap = RecordOf<GLRHeapRecord>(link);
            // Refused again: the driver keeps the object, and with it the memory it names.
            if (glrReleaseKernelObject(shared, heap->header))
                glrFreeTempTextureMemory(heap->cpuAddress, heap->mappedSize, heap->port);
            gfxFreeMem(heap, __FILE__, __LINE__);
            break;
        }
        case kKeptStencil:
        {
            GLRSeparateStencilRecord* record = RecordOf<GLRSeparateStencilRecord>(link);
            // The result is not used: no try follows this one, so the record is freed either way.
            ReleaseCompanion(shared, record->header);
            Register(record, false);
            gfxFreeMem(record, __FILE__, __LINE__);
            break;
        }
        case kKeptHierDepth:
        {
            GLRHierDepthRecord* record = RecordOf<GLRHierDepthRecord>(link);
            ReleaseCompanion(shared, record->header);
            gfxFreeMem(record, __FILE__, __LINE__);
            break;
        }
        default:
            abort(); // only kernel objects are kept on the group's list
        }
    }
}

// Frees the pages a refusal had kept without asking the driver again. The caller must therefore be
// sure that the driver has stopped using them.
void glrFreeKeptPages(GLDContextRec* context)
{
    while (GLRKeptRecord* link = context->hw.keptPages)
    {
        context->hw.keptPages = link->next;
        GLRPipeControlRecord* record = RecordOf<GLRPipeControlRecord>(link);
        free(reinterpret_cast<void*>(static_cast<uintptr_t>(record->pageAddress)));
        gfxFreeMem(record, __FILE__, __LINE__);
    }
}

// The pointer is looked up and never read through, so an address of any kind may be asked about,
// even one already freed.
bool glrIsSeparateStencilRecord(const void* record)
{
    if (!record || g_stencilRecordCount.load(std::memory_order_acquire) == 0)
        return false;
    std::lock_guard<std::mutex> guard(g_stencilRecordsLock);
    return StencilRecords().count(record) != 0;
}

bool GhalInterface::allocateSeparateStencilBuffer(uint32_t width, uint32_t height, uint32_t samples,
                                                  void** handle, uint64_t* gpuAddress)
{
    return AllocateCompanion<GLRSeparateStencilRecord>(m_pContext, width, height, samples, handle,
                                                       gpuAddress);
}

bool GhalInterface::allocateHeirDepthBuffer(uint32_t width, uint32_t height, uint32_t samples, void** handle,
                                            uint64_t* gpuAddress)
{
    return AllocateCompanion<GLRHierDepthRecord>(m_pContext, width, height, samples, handle, gpuAddress);
}

// Works through the group stored in the record, so neither this call nor its hierarchical-depth
// twin uses m_pContext.
bool GhalInterface::deallocateSeparateStencilBuffer(void* record)
{
    return DeallocateCompanion(static_cast<GLRSeparateStencilRecord*>(record));
}

bool GhalInterface::deallocateHeirDepthBuffer(void* record)
{
    return DeallocateCompanion(static_cast<GLRHierDepthRecord*>(record));
}

// Other services.

uint8_t* GhalInterface::getWaTable()
{
    return m_pWaTable;
}

// Reads the shared status page without a call to the kernel. It also returns false when there is
// no page to read, so false does not prove that the stamp is still pending.
bool GhalInterface::CheckTimeStamp(uint32_t stamp)
{
    if (!m_pContext || !m_pContext->shared || !m_pContext->shared->statusPage)
        return false;
    return glrStampDone(m_pContext->shared->statusPage, stamp) != 0;
}

bool GhalInterface::WaitTimeStamp(uint32_t stamp)
{
    // A stamp already passed costs no kernel call.
    if (CheckTimeStamp(stamp))
        return true;
    if (!m_pContext)
        return false;
    const uint64_t in[1] = {stamp};
    // A failed wait returns false, so the caller cannot take the stamp as passed.
    return IOConnectCallMethod(m_pContext->connection, kGLRContextSelectorWaitStamp, in, 1, nullptr, 0, nullptr,
                               nullptr, nullptr, nullptr) == kIOReturnSuccess;
}

// With no context or no sync service nothing is done and success is returned.
GHAL3D::RETVAL GhalInterface::glrSyncState()
{
    // A sync that could not bind the pipeline wrote no state: the clear must not send its primitive.
    if (m_pContext && m_pContext->hw.services.syncState)
    {
        m_pContext->hw.services.syncState(m_pContext, 0);
        if (glrDrawState(m_pContext).syncFailed)
            return GHAL3D::RETVAL_FAILURE;
    }
    return GHAL3D::RETVAL_SUCCESS;
}

void GhalInterface::FlushCommandBuffer()
{
    if (m_pContext)
        g575SubmitPacketsToken(m_pContext, kGLRTokenEndInternal);
}

void* GhalInterface::ClearGetVertexBuffer(uint32_t count, uint32_t stride, uint32_t* surfaceWord,
                                          uint32_t* offset)
{
    *surfaceWord = 0;
    *offset = 0;
    GLDContextRec* context = m_pContext;
    if (!context || !context->hw.services.getVertexBuffer)
        return nullptr;
    // The vertex-buffer service takes no stride argument. The clear's stride is therefore put into
    // the context for the one call, and the old value restored so that later draws do not inherit
    // it.
    const uint32_t saved = context->hw.vertexStride;
    context->hw.vertexStride = stride;
    void* room = context->hw.services.getVertexBuffer(context, count, surfaceWord, offset);
    context->hw.vertexStride = saved;
    return room;
}

void GhalInterface::ResetVertexEnd()
{
    if (m_pContext)
        m_pContext->hw.lastVertexEnd = 0x80000000u;
}

// Records whether hierarchical depth is on and may mark a depth resolve as pending. A cancel
// withdraws that mark; switching off without a cancel leaves it as it was.
void GhalInterface::notifyHiZSwitch(bool hizOn, bool cancel)
{
    GLDContextRec* context = m_pContext;
    if (!context)
        return;
    GLRHardwareContext& hw = context->hw;
    hw.hizOn = hizOn ? 1 : 0;
    if (cancel)
    {
        hw.depthResolvePending = 0;
        return;
    }
    // A resolve is marked when hierarchical depth is on, the GL state allows it and the HAL
    // reports this workaround as set.
    if (!hw.depthResolvePending && hizOn && glrGLState<uint8_t>(context, kGLDStateHiZResolveAllowed) &&
        GHAL3D::IsWorkaroundSet(this, 20, 5))
        hw.depthResolvePending = 1;
}

// Tells whether drawing goes to something other than the first image of its surface.
bool GhalInterface::HasNonZeroOffset(void* renderTarget)
{
    const RenderTargetPatchHeaderData* target = static_cast<const RenderTargetPatchHeaderData*>(renderTarget);
    if (target && target->ownObject)
    {
        // The OR is nonzero as soon as one of face, level and layer is.
        return (target->face | target->level | target->layer) != 0;
    }
    GLDContextRec* context = m_pContext;
    // A target that is null or has no object of its own is judged by the drawable's two surface
    // selectors.
    if (context && context->drawable)
        return context->surfaceSelectors[0] != 0 || context->surfaceSelectors[1] != 0;
    return false;
}

void GhalInterface::unbindHiZStencilBuffer(uint8_t opcode, void* /*resource*/)
{
    GLDContextRec* context = m_pContext;
    if (!context || !context->hw.transport)
        return;
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    // Without room for the token nothing is written, and the caller is not told.
    if (!g575GetCommandBufferSpaceInByte(context, 4, 0, &start, &end, 0))
        return;
    uint32_t* entry = nullptr;
    uint8_t* cursor = glrWriteToken(context, start, opcode, kGLRPatchEntryHead, false, &entry);
    // Room was reserved up to end; what the token left unused goes back to the transport.
    context->hw.transport->PutSpace(static_cast<uint32_t>(end - cursor));
}
