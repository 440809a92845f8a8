// The token chain and patch list of the current command buffer: the common token writer with its
// alignment, link and segment exchange, the chain start of a new buffer, the GL layer's submit and
// its reservation of command space.
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/Flush.h"

#include <stdio.h>
#include <string.h>

#include "Gen6/context/Integer.h"
#include "Gen6/context/KillClient.h"
#include "Gen6/device/LibraryData.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/records/DataBufferRec.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/submission/CommandTransport.h"
#include "Gen6/submission/Fence.h"
#include "Gen6/submission/KernelObject.h"
#include "kstd/GfxMem.h"
#include "kstd/Unaligned.h"

namespace
{

using kSTD::Load32;
using kSTD::Load64;
using kSTD::PointerFrom;
using kSTD::Store32;

// Submits a reservation may make before it reports that no room can be had.
constexpr uint32_t kMaxReservationSubmits = 3;

// Room for an entry of bytes at the patch cursor: the entry must end below the limit.
bool PatchRoom(const GLDContextRec* context, uint32_t bytes)
{
    return context->patchCursor && context->patchLimit && context->patchCursor + bytes < context->patchLimit;
}

// Room in the context's user list for users more entries (each names an object in one dword).
bool BufferUserRoom(GLDContextRec* context, uint32_t users)
{
    GLRHardwareContext& hw = context->hw;
    const uint64_t needed = static_cast<uint64_t>(hw.bufferUserCount) + users;
    if (needed <= hw.bufferUserRoom)
        return true;
    uint64_t room = hw.bufferUserRoom ? 2ull * hw.bufferUserRoom : 64;
    while (room < needed)
        room *= 2;
    if (room > 0xFFFFFFFFull / sizeof(sIOClientShared*))
        return false;
    auto* grown =
        static_cast<sIOClientShared**>(gfxAllocMem(room * sizeof(sIOClientShared*), __FILE__, __LINE__));
    if (!grown)
        return false;
    if (hw.bufferUserCount)
        memcpy(grown, hw.bufferUsers, hw.bufferUserCount * sizeof(sIOClientShared*));
    gfxFreeMem(hw.bufferUsers, __FILE__, __LINE__);
    hw.bufferUsers = grown;
    hw.bufferUserRoom = static_cast<uint32_t>(room);
    return true;
}

} // namespace

void glrGiveBufferUser(GLDContextRec* context, sIOClientShared* header)
{
    GLRHardwareContext& hw = context->hw;
    if (header && hw.bufferUserCount < hw.bufferUserRoom)
        hw.bufferUsers[hw.bufferUserCount++] = header;
}

void glrAddBufferUser(GLDContextRec* context, sIOClientShared* header)
{
    glrAddKernelUser(header);
    glrGiveBufferUser(context, header);
}

void glrDropBufferUsers(GLDContextRec* context)
{
    GLRHardwareContext& hw = context->hw;
    // The last user of an object the plug-in let go already ends it here.
    for (uint32_t i = 0; i < hw.bufferUserCount; ++i)
    {
        GLRSharedLock lock(context->shared);
        glrLetGoKernelObject(context->shared, hw.bufferUsers[i]);
    }
    hw.bufferUserCount = 0;
}

void glrForgetBufferUsers(GLDContextRec* context)
{
    context->hw.bufferUserCount = 0;
}

void glrFreeBufferUsers(GLDContextRec* context)
{
    GLRHardwareContext& hw = context->hw;
    gfxFreeMem(hw.bufferUsers, __FILE__, __LINE__);
    hw.bufferUsers = nullptr;
    hw.bufferUserCount = 0;
    hw.bufferUserRoom = 0;
}

bool glrRoomForBufferCopy(GLDContextRec* context)
{
    GLRHardwareContext& hw = context->hw;
    if (hw.bufferCopyCount < hw.bufferCopyRoom)
        return true;
    const uint64_t room = hw.bufferCopyRoom ? 2ull * hw.bufferCopyRoom : 16;
    if (room > 0xFFFFFFFFull / sizeof(GLRBufferCopy))
        return false;
    auto* grown = static_cast<GLRBufferCopy*>(gfxAllocMem(room * sizeof(GLRBufferCopy), __FILE__, __LINE__));
    if (!grown)
        return false;
    if (hw.bufferCopyCount)
        memcpy(static_cast<void*>(grown), hw.bufferCopies, hw.bufferCopyCount * sizeof(GLRBufferCopy));
    gfxFreeMem(hw.bufferCopies, __FILE__, __LINE__);
    hw.bufferCopies = grown;
    hw.bufferCopyRoom = static_cast<uint32_t>(room);
    return true;
}

void glrRecordBufferCopy(GLDContextRec* context, const GLRBufferCopy& copy)
{
    GLRHardwareContext& hw = context->hw;
    if (hw.bufferCopyCount < hw.bufferCopyRoom)
        hw.bufferCopies[hw.bufferCopyCount++] = copy;
}

void glrMakeRefusedBufferCopies(GLDContextRec* context)
{
    GLRHardwareContext& hw = context->hw;
    // The buffers handed over before may still use the objects: wait for their stamps, without a flush
    // (the open buffer is the one refused).
    for (uint32_t i = 0; i < hw.bufferCopyCount; ++i)
    {
        const GLRBufferCopy& c = hw.bufferCopies[i];
        if (c.destination)
            glrWaitSharedObject(context->shared, c.destination);
        if (c.source)
            glrWaitSharedObject(context->shared, c.source);
        memmove(c.to, c.from, c.size);
    }
    hw.bufferCopyCount = 0;
}

void glrForgetBufferCopies(GLDContextRec* context)
{
    context->hw.bufferCopyCount = 0;
}

void glrFreeBufferCopies(GLDContextRec* context)
{
    GLRHardwareContext& hw = context->hw;
    gfxFreeMem(hw.bufferCopies, __FILE__, __LINE__);
    hw.bufferCopies = nullptr;
    hw.bufferCopyCount = 0;
    hw.bufferCopyRoom = 0;
}

bool glrContextIsGen6(const GLDContextRec* context)
{
    return (context->deviceFlags & kGLRDeviceGen6) != 0;
}

uint32_t glrTokenIndex(const GLDContextRec* context, const void* token)
{
    const uint8_t* commands = context->bufferHeader + kGLRBufferHeaderBytes;
    return static_cast<uint32_t>((static_cast<const uint8_t*>(token) - commands) / 4);
}

bool glrNextPatchSegment(GLDContextRec* context)
{
    uint8_t* segment = context->segment;
    const uint32_t used =
        static_cast<uint32_t>((context->patchCursor - (segment + kGLRSegmentHeaderBytes)) / 4);
    Store32(segment, kGLRSegmentUsed, used);

    uint64_t mode = 1;
    uint8_t out[12] = {};
    size_t outSize = sizeof out;
    const kern_return_t result = IOConnectCallMethod(context->connection, kGLRContextSelectorNextSegment,
                                                     &mode, 1, nullptr, 0, nullptr, nullptr, out, &outSize);
    if (result != kIOReturnSuccess)
    {
        if (result == kIOReturnKillClient)
            glrKillClient(static_cast<uint32_t>(result));
        fprintf(stderr, "%s %d: failed\n", "glrNextPatchSegment", result);
        return false;
    }
    // The entries of the segment handed over go to the driver with the buffer, users and all.
    glrForgetBufferUsers(context);
    uint8_t* next = PointerFrom<uint8_t>(Load64(out + 4));
    context->segment = next;
    context->segmentId = Load32(out);
    context->patchCursor = next + kGLRSegmentHeaderBytes + 4ull * Load32(next + kGLRSegmentUsed);
    context->patchLimit = next + 4ull * Load32(next + kGLRSegmentSize) - kGLRSegmentHeaderBytes;
    return true;
}

namespace
{

// Zeroes n bytes (below 64) with two stores of a width, which may overlap.
inline void ZeroPad(uint8_t* p, size_t n)
{
    if (n >= 32)
    {
        memset(p, 0, 32);
        memset(p + n - 32, 0, 32);
    }
    else if (n >= 16)
    {
        memset(p, 0, 16);
        memset(p + n - 16, 0, 16);
    }
    else if (n >= 8)
    {
        memset(p, 0, 8);
        memset(p + n - 8, 0, 8);
    }
    else if (n >= 4)
    {
        memset(p, 0, 4);
        memset(p + n - 4, 0, 4);
    }
    else
        memset(p, 0, n);
}

// A token and its entry, with room made in the user list for `users` more.
uint8_t* WriteToken(GLDContextRec* context, uint8_t* cursor, uint8_t opcode, uint32_t entryDwords,
                    bool aligned, uint32_t users, uint32_t** entry)
{
    if (aligned)
    {
        const uint8_t* commands = context->bufferHeader + kGLRBufferHeaderBytes;
        memset(cursor, 0, 8);
        cursor += 8;
        // Zero words up to the next 64-byte boundary of the commands.
        const size_t misaligned = static_cast<size_t>(cursor - commands) % 64;
        if (misaligned != 0)
        {
            ZeroPad(cursor, 64 - misaligned);
            cursor += 64 - misaligned;
        }
    }

    // Room first, so that a token is never linked without its entry. After an exchange the room is
    // checked again: an entry larger than a whole segment never fits.
    const uint32_t entryBytes = 4 * entryDwords;
    bool lost = false;
    if (!PatchRoom(context, entryBytes))
    {
        if (!context->segment || !glrNextPatchSegment(context) || !PatchRoom(context, entryBytes))
            lost = true;
    }
    if (lost || (users && !BufferUserRoom(context, users)))
    {
        context->hw.patchListLost = 1;
        // The command the entry should have relocated reads no object: the GL state is undefined.
        glrSetError(context, kGLROutOfMemory);
        memset(cursor, 0, 4);
        memset(context->patchDiscard, 0, sizeof context->patchDiscard);
        *entry = context->patchDiscard;
        return cursor + 4;
    }

    uint32_t* token = reinterpret_cast<uint32_t*>(cursor);
    uint32_t* last = context->lastToken;
    if (last)
    {
        const uint32_t distance = static_cast<uint32_t>(token - last);
        *last |= distance & kGLRTokenDistanceMask;
    }
    context->lastToken = token;
    *token = static_cast<uint32_t>(opcode) << 24;

    uint32_t* e = reinterpret_cast<uint32_t*>(context->patchCursor);
    e[0] = static_cast<uint32_t>(opcode) << 24;
    e[1] = entryDwords;
    e[2] = glrTokenIndex(context, token);
    context->patchCursor += entryBytes;
    *entry = e;
    return cursor + 4;
}

} // namespace

uint8_t* glrWriteToken(GLDContextRec* context, uint8_t* cursor, uint8_t opcode, uint32_t entryDwords,
                       bool aligned, uint32_t** entry)
{
    return WriteToken(context, cursor, opcode, entryDwords, aligned, entryDwords, entry);
}

uint8_t* glrWriteTokenNamingNothing(GLDContextRec* context, uint8_t* cursor, uint8_t opcode,
                                    uint32_t entryDwords, uint32_t** entry)
{
    return WriteToken(context, cursor, opcode, entryDwords, false, 0, entry);
}

bool glrWriteObjectToken(GLDContextRec* context, uint32_t reserve, uint8_t opcode, bool aligned,
                         const uint32_t* payload, uint32_t count, sIOClientShared* const (&users)[2],
                         const uint32_t* trailer, uint32_t trailerCount)
{
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    if (!g575GetCommandBufferSpaceInByte(context, reserve, 0, &start, &end, 0))
        return false;
    uint32_t* entry = nullptr;
    uint8_t* cursor = glrWriteToken(context, start, opcode, kGLRPatchEntryHead + count, aligned, &entry);
    if (entry == context->patchDiscard)
    {
        context->hw.transport->PutSpace(static_cast<uint32_t>(end - start));
        return false;
    }
    for (sIOClientShared* user : users)
        if (user)
            glrAddBufferUser(context, user);
    memcpy(entry + kGLRPatchEntryHead, payload, 4 * size_t(count));
    for (uint32_t i = 0; i < trailerCount; ++i, cursor += 4)
        kSTD::Store32(cursor, 0, trailer[i]);
    context->hw.transport->PutSpace(static_cast<uint32_t>(end - cursor));
    return true;
}

void g575InitPackets(GLDContextRec* context)
{
    uint32_t* anchor = reinterpret_cast<uint32_t*>(context->bufferHeader + kGLRBufferFirstToken);
    *anchor = 0;
    context->lastToken = anchor;
    uint32_t* e = reinterpret_cast<uint32_t*>(context->patchCursor);
    e[0] = 0;
    e[1] = kGLRPatchEntryHead;
    e[2] = 0;
    context->patchCursor += 4 * kGLRPatchEntryHead;
    memset(context->hw.syncWords, 0, sizeof context->hw.syncWords);
}

void g575SubmitPacketsToken(GLDContextRec* context, uint32_t submitType)
{
    GLRCommandTransport* transport = context->hw.transport;
    if (!transport)
        return;
    // The driver's flags of the buffer handed over decide the swap-mode switch below.
    const uint8_t flags = context->bufferHeader ? context->bufferHeader[kGLRBufferFlags] : 0;
    transport->FlushCommandBuffer(0, static_cast<uint8_t>(submitType));
    // A refused hand-over leaves the buffer with us, and the transport restarts it from its start:
    // the patch list restarts with it instead of growing past the segment with every refusal.
    // The users its entries held go with them.
    if (context->hw.bufferRefused && context->segment)
    {
        context->patchCursor = context->segment + kGLRSegmentHeaderBytes;
        context->hw.bufferRefused = 0;
        glrDropBufferUsers(context);
    }
    g575InitPackets(context);
    ++context->submitCount;
    if (DataBufferManager* manager = context->hw.dataBuffers)
        manager->constantListsSinceSubmit = 0;
    context->hw.syncWord = 0x80000000u;
    glrSwitchSwapMode(context, submitType, flags);
}

namespace
{

// The reservation after the first try found no room: the unused room given back, then submits and
// tries again, a bounded number of times.
__attribute__((noinline)) uint32_t ReserveAfterRefusal(GLDContextRec* context, GLRCommandTransport* transport,
                                                       uint32_t rounded, uint8_t noSubmit, uint8_t** start,
                                                       uint8_t** end)
{
    for (uint32_t submits = 0;; ++submits)
    {
        transport->PutSpace(rounded);
        if (noSubmit)
            return 0;
        // A driver that keeps refusing the next buffer leaves no room however often we submit.
        if (submits == kMaxReservationSubmits)
        {
            fprintf(stderr, "%s %d: no command space\n", "g575GetCommandBufferSpaceInByte", rounded);
            return 0;
        }
        g575SubmitPacketsToken(context, kGLRTokenEndInternal);
        if (context->hw.services.syncState)
            context->hw.services.syncState(context, 1);
        uint8_t* space = nullptr;
        if (transport->GetSpace(rounded, &space) && space)
        {
            *start = space;
            *end = space + rounded;
            return 1;
        }
    }
}

} // namespace

uint32_t g575GetCommandBufferSpaceInByte(GLDContextRec* context, uint32_t bytes, uint8_t noSubmit,
                                         uint8_t** start, uint8_t** end, uint32_t mark)
{
    context->hw.reservationMark = mark;
    GLRCommandTransport* transport = context->hw.transport;
    if (!transport || bytes > 0xFFFFFFFFu - 63)
        return 0;
    const uint32_t rounded = (bytes + 63) & ~63u;
    // The first try here, the rest (rarely needed) apart.
    uint8_t* space = nullptr;
    if (transport->GetSpace(rounded, &space) && space)
    {
        *start = space;
        *end = space + rounded;
        return 1;
    }
    return ReserveAfterRefusal(context, transport, rounded, noSubmit, start, end);
}

bool glrCommandBufferEmpty(GLDContextRec* context)
{
    GLRCommandTransport* transport = context->hw.transport;
    const bool noCommands = !transport || transport->IsCmdBufEmpty();
    return noCommands &&
           context->patchCursor <= context->segment + kGLRSegmentHeaderBytes + 4 * kGLRPatchEntryHead;
}
