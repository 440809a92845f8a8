// Fences and object synchronisation: fence slots allocated from the context's bitmap (the area is
// mapped again, twice as large, when every slot is taken), the fence token that the driver turns
// into the buffer's stamp in the slot, and the done tests, flushes and waits of fences and of
// kernel objects by their header's kind, stamps and use word.
#include "Gen6/submission/Fence.h"

#include <string.h>

#include <atomic>
#include <type_traits>

#include "kstd/GfxMem.h"
#include "Gen6/records/BufferRec.h"
#include "Gen6/context/Context.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/records/TextureRec.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/CommandTransport.h"
#include "Gen6/submission/Flush.h"
#include "Gen6/submission/KernelObject.h"
#include "Gen6/submission/StatusPage.h"
#include "kstd/Unaligned.h"
#include "platform/IOKit.h"

namespace
{

constexpr uint32_t kFenceCommandBytes = 32;
constexpr uint32_t kFenceEntryDwords = 4;

GLRFenceSlot* Slot(GLDContextRec* context, uint32_t slot)
{
    return reinterpret_cast<GLRFenceSlot*>(context->fenceSlots) + slot;
}

// The driver fills a slot when the owner's buffer is handed over, on the owner's thread, while other
// contexts of the group read it: its stamp is stored before pending is cleared, so pending is read
// with acquire before the stamp.
uint32_t SlotPending(GLRFenceSlot* slot)
{
    return std::atomic_ref<uint32_t>(slot->pending).load(std::memory_order_acquire);
}

uint32_t SlotStamp(GLRFenceSlot* slot)
{
    return std::atomic_ref<uint32_t>(slot->stamp).load(std::memory_order_relaxed);
}

void SetSlot(GLRFenceSlot* slot, uint32_t stamp, uint32_t pending)
{
    std::atomic_ref<uint32_t>(slot->stamp).store(stamp, std::memory_order_relaxed);
    std::atomic_ref<uint32_t>(slot->pending).store(pending, std::memory_order_release);
}

void SetSlotPending(GLRFenceSlot* slot)
{
    std::atomic_ref<uint32_t>(slot->pending).store(1, std::memory_order_release);
}

uint32_t* BitmapWord(GLDContextRec* context, uint32_t slot)
{
    return reinterpret_cast<uint32_t*>(context->fenceBitmap) + slot / 32;
}

uint32_t SlotCount(const GLDContextRec* context)
{
    return context->fenceBitmapBytes * 8;
}

bool FindFreeSlot(GLDContextRec* context, uint32_t* slot)
{
    const uint32_t words = context->fenceBitmapBytes / 4;
    const uint32_t* bitmap = reinterpret_cast<const uint32_t*>(context->fenceBitmap);
    for (uint32_t w = 0; w < words; ++w)
    {
        if (bitmap[w] == 0xFFFFFFFFu)
            continue;
        const uint32_t bit = static_cast<uint32_t>(__builtin_ctz(~bitmap[w]));
        *slot = 32 * w + bit;
        return true;
    }
    return false;
}

// Maps the fence area again (the driver answers one twice as large whose first half is the old one)
// and widens the bitmap to it.
bool GrowFenceArea(GLDContextRec* context)
{
    mach_vm_address_t at = 0;
    mach_vm_size_t bytes = 0;
    if (IOConnectMapMemory(context->connection, kGLRMemoryFenceSlots, mach_task_self(), &at, &bytes,
                           kIOMapAnywhere) != kIOReturnSuccess ||
        at == 0 || at > UINTPTR_MAX || bytes <= context->fenceSlotsSize)
        return false;
    const uint64_t bitmapBytes64 = (bytes / 128) & ~uint64_t(3);
    if (bitmapBytes64 > 0xFFFFFFFFu)
        return false;
    const uint32_t bitmapBytes = static_cast<uint32_t>(bitmapBytes64);
    uint8_t* bitmap = static_cast<uint8_t*>(gfxAllocMem(bitmapBytes, __FILE__, __LINE__));
    if (!bitmap)
        return false;
    const uint32_t kept = context->fenceBitmapBytes < bitmapBytes ? context->fenceBitmapBytes : bitmapBytes;
    if (kept)
        memcpy(bitmap, context->fenceBitmap, kept);
    memset(bitmap + kept, 0, bitmapBytes - kept);
    gfxFreeMem(context->fenceBitmap, __FILE__, __LINE__);
    context->fenceBitmap = bitmap;
    context->fenceBitmapBytes = bitmapBytes;
    context->fenceSlots = kSTD::PointerFrom<uint8_t>(at);
    context->fenceSlotsSize = bytes;
    return true;
}

// A slot of the context's own area, its bit marked.
bool AllocateSlot(GLDContextRec* context, uint32_t* slot)
{
    if (!FindFreeSlot(context, slot) && !(GrowFenceArea(context) && FindFreeSlot(context, slot)))
        return false;
    if (*slot >= SlotCount(context) || uint64_t(*slot + 1) * kGLRFenceSlotBytes > context->fenceSlotsSize)
        return false;
    *BitmapWord(context, *slot) |= 1u << (*slot % 32);
    return true;
}

void ClearSlotBit(GLDContextRec* context, uint32_t slot)
{
    *BitmapWord(context, slot) &= ~(1u << (slot % 32));
}

// The fence token of a slot: two zero dwords, the token with its entry, five zero dwords. A token
// whose entry cannot be had leaves nothing behind; the open buffer is then submitted, which frees
// its patch segment, and the token written once more. false when there is still no room.
bool WriteFenceToken(GLDContextRec* context, uint32_t slot)
{
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        uint8_t* start = nullptr;
        uint8_t* end = nullptr;
        if (!g575GetCommandBufferSpaceInByte(context, kFenceCommandBytes, 0, &start, &end, 0))
            return false;
        uint32_t* words = reinterpret_cast<uint32_t*>(start);
        words[0] = 0;
        words[1] = 0;
        uint32_t* entry = nullptr;
        uint8_t* cursor = glrWriteToken(context, start + 8, kGLRTokenFence, kFenceEntryDwords, false, &entry);
        if (entry != context->patchDiscard)
        {
            entry[3] = slot;
            memset(cursor, 0, 20);
            cursor += 20;
            context->hw.transport->PutSpace(static_cast<uint32_t>(end - cursor));
            return true;
        }
        context->hw.transport->PutSpace(static_cast<uint32_t>(end - start));
        if (attempt == 0)
            glrSubmitUnlessEmpty(context);
    }
    return false;
}

void Link(GLDContextRec* context, GLDFenceRec* fence)
{
    fence->context = context;
    fence->prev = nullptr;
    fence->next = context->sync.fences;
    if (fence->next)
        fence->next->prev = fence;
    context->sync.fences = fence;
}

// Gives the slot back to its context's bitmap and takes the fence off the context's list.
void Unlink(GLDFenceRec* fence)
{
    GLDContextRec* context = fence->context;
    if (!context)
        return;
    ClearSlotBit(context, fence->slot);
    if (fence->prev)
        fence->prev->next = fence->next;
    else
        context->sync.fences = fence->next;
    if (fence->next)
        fence->next->prev = fence->prev;
    fence->context = nullptr;
    fence->next = fence->prev = nullptr;
}

uint32_t CurrentStamp(const GLDContextRec* context)
{
    return context->bufferHeader ? kSTD::Load32(context->bufferHeader, kGLRBufferStamp) : 0;
}

void WaitStamp(GLDContextRec* context, uint32_t stamp)
{
    const uint64_t in[1] = {stamp};
    IOConnectCallMethod(context->connection, kGLRContextSelectorWaitStamp, in, 1, nullptr, 0, nullptr, nullptr,
                        nullptr, nullptr);
}

// The driver stamps kind 6 at word 8 and kinds 2, 8 and 9 at word 12.
bool KindHasStamp(uint32_t kind)
{
    return kind == kGLRKernelKindClientMemory || kind == kGLRKernelKindIOSurface ||
           kind == kGLRKernelKindStandard || kind == kGLRKernelKindOutOfLine;
}

uint32_t KindStamp(const sIOClientShared* header)
{
    return header->kind == kGLRKernelKindClientMemory ? header->stampKind6 : header->stampKind29;
}

bool InUseByCommandBuffers(const sIOClientShared* header)
{
    return header->useWord != static_cast<int32_t>(kGLRKernelUser);
}

// A fence of a group's context is set, tested and finished by any context of the group, and its
// owner's list, bitmap and slots change under them: every fence path runs under the group lock (the
// calling context's group; a context of no group takes none).
class FenceLock
{
public:
    explicit FenceLock(GLDContextRec* context)
        : m_shared(context ? context->shared : nullptr), m_locked(m_shared && glrLockShared(m_shared))
    {
    }
    ~FenceLock()
    {
        if (m_shared)
            glrUnlockShared(m_shared, m_locked);
    }
    FenceLock(const FenceLock&) = delete;
    FenceLock& operator=(const FenceLock&) = delete;

private:
    GLDSharedRec* m_shared;
    bool m_locked;
};

// The kernel-shared header of a framework object of type 1, 2 or 3; null when it has none.
sIOClientShared* ObjectHeader(uint32_t type, void* object)
{
    if (!object)
        return nullptr;
    switch (type)
    {
    case kGLRObjectTexture:
        return static_cast<GLDTextureRec*>(object)->header;
    case kGLRObjectVertexArray:
        return static_cast<GLRVertexArrayHead*>(object)->header;
    case kGLRObjectBufferObject:
    {
        const GLDMemoryPluginRec* plugin = static_cast<GLDBufferRec*>(object)->plugin;
        return plugin ? plugin->header : nullptr;
    }
    default:
        return nullptr;
    }
}

bool IsObjectType(uint32_t type)
{
    return type == kGLRObjectTexture || type == kGLRObjectVertexArray || type == kGLRObjectBufferObject;
}

} // namespace

static_assert(std::is_same_v<decltype(&gldCreateFence), GLDCreateFenceFunc>);
static_assert(std::is_same_v<decltype(&gldDestroyFence), GLDDestroyFenceFunc>);
static_assert(std::is_same_v<decltype(&gldSetFence), GLDSetFenceFunc>);
static_assert(std::is_same_v<decltype(&gldTestObject), GLDTestObjectFunc>);
static_assert(std::is_same_v<decltype(&gldFlushObject), GLDFlushObjectFunc>);
static_assert(std::is_same_v<decltype(&gldFinishObject), GLDFinishObjectFunc>);
static_assert(std::is_same_v<decltype(&gldWaitObject), GLDWaitObjectFunc>);

uint32_t glrCheckTimeStamp(GLDContextRec* context, uint32_t stamp)
{
    return glrCheckTimeStampShared(context->shared, stamp);
}

uint32_t glrCheckTimeStampShared(GLDSharedRec* shared, uint32_t stamp)
{
    return glrStampDone(shared->statusPage, stamp);
}

GLDError gldCreateFence(GLDContextRec* context, GLDFenceRec** out)
{
    *out = nullptr;
    GLDFenceRec* fence = static_cast<GLDFenceRec*>(gfxAllocMem(sizeof(GLDFenceRec), __FILE__, __LINE__));
    if (!fence)
        return kGLDNoMemory;
    FenceLock lock(context);
    uint32_t slot = 0;
    if (!AllocateSlot(context, &slot))
    {
        gfxFreeMem(fence, __FILE__, __LINE__);
        return kGLDNoMemory;
    }
    SetSlot(Slot(context, slot), CurrentStamp(context), 0);
    fence->slot = slot;
    fence->done = 1;
    Link(context, fence);
    *out = fence;
    return kGLDNoError;
}

GLDError gldDestroyFence(GLDContextRec* context, GLDFenceRec* fence)
{
    if (!fence)
        return kGLDNoError;
    {
        FenceLock lock(context);
        Unlink(fence);
    }
    gfxFreeMem(fence, __FILE__, __LINE__);
    return kGLDNoError;
}

GLDError gldSetFence(GLDContextRec* context, GLDFenceRec* fence)
{
    // The slot must lie in the setting context's own area: a fence of another context moves to a free
    // one there once its token is written.
    FenceLock lock(context);
    const bool moves = fence->context != context;
    uint32_t slot = fence->slot;
    if (moves && !AllocateSlot(context, &slot))
        return kGLDNoMemory;
    // A fence answered set without its token would stay pending for ever: the failure is answered
    // instead and the fence keeps what it covered before.
    if (!WriteFenceToken(context, slot))
    {
        if (moves)
            ClearSlotBit(context, slot);
        return kGLDNoMemory;
    }
    if (moves)
    {
        Unlink(fence);
        fence->slot = slot;
        Link(context, fence);
    }
    fence->done = 0;
    SetSlotPending(Slot(context, fence->slot));
    return kGLDNoError;
}

uint32_t glrTestFence(GLDContextRec* context, GLDFenceRec* fence, uint32_t mayFlush)
{
    FenceLock lock(context);
    if (fence->done)
        return 1;
    GLDContextRec* owner = fence->context;
    if (!owner)
        return 1;
    GLRFenceSlot* slot = Slot(owner, fence->slot);
    if (SlotPending(slot))
    {
        if (!mayFlush || owner != context)
            return 0;
        glrFlushIfNeeded(owner);
        // A buffer the driver did not take leaves the stamp unfilled.
        if (SlotPending(slot))
            return 0;
    }
    fence->done = static_cast<uint8_t>(glrCheckTimeStamp(owner, SlotStamp(slot)));
    return fence->done;
}

uint32_t gldTestObject(GLDContextRec* context, uint32_t type, void* object)
{
    switch (type)
    {
    case kGLRObjectFence:
        return glrTestFence(context, static_cast<GLDFenceRec*>(object), 1);
    case kGLRObjectFenceNoFlush:
        return glrTestFence(context, static_cast<GLDFenceRec*>(object), 0);
    case kGLRObjectTexture:
    case kGLRObjectVertexArray:
    case kGLRObjectBufferObject:
    {
        sIOClientShared* header = ObjectHeader(type, object);
        return header ? glrTestSysObject(context, header) : 1;
    }
    default:
        return 0;
    }
}

uint32_t glrTestSysObject(GLDContextRec* context, sIOClientShared* header)
{
    if (!KindHasStamp(header->kind))
        return 1;
    if (InUseByCommandBuffers(header))
        glrFlushIfNeeded(context);
    return glrCheckTimeStamp(context, KindStamp(header));
}

uint32_t glrCheckSharedObject(GLDSharedRec* shared, sIOClientShared* header)
{
    if (!KindHasStamp(header->kind))
        return 1;
    if (InUseByCommandBuffers(header))
        return 0;
    return glrCheckTimeStampShared(shared, KindStamp(header));
}

GLDError gldFlushObject(GLDContextRec* context, uint32_t type, uint32_t mode, void* object)
{
    if (!IsObjectType(type))
        return kGLDBadEnumeration;
    if (sIOClientShared* header = ObjectHeader(type, object))
        glrFlushSysObject(context, header, mode);
    return kGLDNoError;
}

void glrFlushSysObject(GLDContextRec* context, sIOClientShared* header, uint32_t mode)
{
    const uint32_t kind = header->kind;
    bool flushes;
    if (mode == 0)
        flushes = kind == kGLRKernelKindIOSurface || kind == kGLRKernelKindClientMemory ||
                  kind == kGLRKernelKindOutOfLine;
    else if (mode == 1)
        flushes = kind == kGLRKernelKindClientMemory || kind == kGLRKernelKindStandard ||
                  kind == kGLRKernelKindOutOfLine;
    else
        flushes = true;
    if (flushes && InUseByCommandBuffers(header))
        glrFlushIfNeeded(context);
}

GLDError gldFinishObject(GLDContextRec* context, uint32_t type, uint32_t mode, void* object)
{
    if (type > kGLRObjectBufferObject)
        return kGLDBadEnumeration;
    if (type != kGLRObjectFence)
    {
        if (sIOClientShared* header = ObjectHeader(type, object))
            glrFinishSysObject(context, header, mode);
        return kGLDNoError;
    }
    GLDFenceRec* fence = static_cast<GLDFenceRec*>(object);
    uint32_t stamp = 0;
    uint32_t slotIndex = 0;
    GLDContextRec* owner = nullptr;
    {
        FenceLock lock(context);
        owner = fence->context;
        if (fence->done || !owner)
            return kGLDNoError;
        GLRFenceSlot* slot = Slot(owner, fence->slot);
        if (SlotPending(slot) && owner == context)
            glrFlushIfNeeded(context);
        // Only a stamp the driver has filled can be waited for.
        if (SlotPending(slot))
            return kGLDNoError;
        stamp = SlotStamp(slot);
        fence->done = static_cast<uint8_t>(glrCheckTimeStamp(owner, stamp));
        if (fence->done)
            return kGLDNoError;
        slotIndex = fence->slot;
    }
    // The wait holds no lock; the fence is marked done only if nobody set it again meanwhile.
    WaitStamp(context, stamp);
    FenceLock lock(context);
    if (fence->context == owner && fence->slot == slotIndex && !fence->done)
    {
        GLRFenceSlot* slot = Slot(owner, slotIndex);
        if (!SlotPending(slot) && SlotStamp(slot) == stamp)
            fence->done = 1;
    }
    return kGLDNoError;
}

void glrFinishSysObject(GLDContextRec* context, sIOClientShared* header, uint32_t mode)
{
    glrFlushSysObject(context, header, mode);
    if (!KindHasStamp(header->kind))
        return;
    const uint32_t stamp = KindStamp(header);
    if (!glrCheckTimeStamp(context, stamp))
        WaitStamp(context, stamp);
}

GLDError gldWaitObject(GLDSharedRec* shared, uint32_t type, void* object)
{
    if (!IsObjectType(type))
        return kGLDBadEnumeration;
    if (sIOClientShared* header = ObjectHeader(type, object))
        glrWaitSharedObject(shared, header);
    return kGLDNoError;
}

void glrWaitSharedObject(GLDSharedRec* shared, sIOClientShared* header)
{
    if (!KindHasStamp(header->kind))
        return;
    const uint32_t stamp = KindStamp(header);
    if (glrCheckTimeStampShared(shared, stamp))
        return;
    const uint64_t in[1] = {stamp};
    IOConnectCallMethod(shared->connection, kGLRSharedSelectorWaitStamp, in, 1, nullptr, 0, nullptr, nullptr,
                        nullptr, nullptr);
}

void glrDetachFences(GLDContextRec* context)
{
    FenceLock lock(context);
    while (GLDFenceRec* fence = context->sync.fences)
    {
        context->sync.fences = fence->next;
        fence->context = nullptr;
        fence->next = fence->prev = nullptr;
    }
}
