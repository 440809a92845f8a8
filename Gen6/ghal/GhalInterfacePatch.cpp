// GhalInterface patch headers and tokens: before each HAL command that carries GPU memory, a token
// in the command stream and a patch-list entry naming the kernel objects, with a user added on each
// object a command buffer now refers to; the size functions and the dirty tests.
#include <string.h>

#include <initializer_list>

#include "GHAL3D/kpal/Allocator.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/records/GhalRecords.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/KernelObject.h"
#include "kstd/Array.h"
#include "kstd/Buffer.h"

namespace
{

constexpr uint32_t kHeaderReserve = kGLRPatchHeaderReserve;
// Surfaces of one binding-table group (a table holds at most 256 entries).
constexpr uint32_t kMaxGroupSurfaces = 256;

// Whether the writer got a real entry (not the discard area of a lost patch list).
bool Real(GLDContextRec* context, const uint32_t* entry)
{
    return entry != context->patchDiscard;
}

// One user for the buffer on the object, when the entry reaches the driver; the identifier the
// entry carries.
uint32_t Use(GLDContextRec* context, bool real, sIOClientShared* header)
{
    if (real)
        glrAddBufferUser(context, header);
    return header->identifier;
}

uint8_t* PayloadToken(GhalInterface* client, uint8_t* cursor, uint8_t opcode, uint32_t n, bool aligned,
                      uint8_t*& payload)
{
    uint32_t* entry = nullptr;
    cursor = glrWriteToken(client->m_pContext, cursor, opcode, n + kGLRPatchEntryHead, aligned, &entry);
    payload = reinterpret_cast<uint8_t*>(entry + kGLRPatchEntryHead);
    return cursor;
}

uint8_t* HeapToken(GhalInterface* client, uint8_t* cursor, uint8_t opcode, void* heap, uint32_t n,
                   bool aligned, bool clearNew, uint8_t*& payload)
{
    cursor = PayloadToken(client, cursor, opcode, n, aligned, payload);
    const uint32_t* entry = reinterpret_cast<const uint32_t*>(payload) - kGLRPatchEntryHead;
    if (GLRHeapRecord* record = static_cast<GLRHeapRecord*>(heap))
    {
        if (clearNew)
            record->newFlag = 0;
        if (Real(client->m_pContext, entry))
            glrAddBufferUser(client->m_pContext, record->header);
    }
    return cursor;
}

void CopyPlacement(uint32_t* to, const RenderTargetPatchHeaderData* target)
{
    memcpy(to, &target->face, 28);
}

// What a sampled surface's entry sends: a texture's sampling record, the record of a separate
// stencil buffer that a copy samples, or the render-target record of a texture's render view that a
// resolve or copy samples (the last two one whole surface: no 64-bit word, no mode).
struct SSampling
{
    sIOClientShared* header;
    uint64_t word64;
    uint8_t mode;
};

// A sampling record's first word stays 0; a render-target record starts with its memory identifier,
// for a texture the address of its kernel-shared header (a drawable buffer has no object to send).
bool IsRenderTargetRecord(const void* record)
{
    uint32_t first;
    memcpy(&first, record, sizeof first);
    return first != 0;
}

SSampling SamplingOf(uint32_t group, const void* record)
{
    if (glrIsSeparateStencilRecord(record))
        return {static_cast<const GLRSeparateStencilRecord*>(record)->header, 0, 0};
    if (group % 2 == 0 && IsRenderTargetRecord(record))
    {
        const auto* target = static_cast<const RenderTargetPatchHeaderData*>(record);
        return {target->ownObject ? target->header : nullptr, 0, 0};
    }
    const auto* r = static_cast<const GLRSurfacePatchRecord*>(record);
    return {r->header, r->word64, r->mode};
}

// Whether a surface's record names what its entry sends: the object (a render target of a drawable
// sends its buffer number).
bool NamesObject(uint32_t group, const void* record)
{
    if (!record)
        return false;
    if (group == kGLRRenderTargetGroup)
    {
        const auto* target = static_cast<const RenderTargetPatchHeaderData*>(record);
        return !target->ownObject || target->header;
    }
    return SamplingOf(group, record).header != nullptr;
}

// Dwords one surface of a group takes after the 5-dword head.
uint32_t SurfaceDwords(uint32_t group, const void* record)
{
    if (group == kGLRRenderTargetGroup)
        return static_cast<const RenderTargetPatchHeaderData*>(record)->ownObject ? 9 : 2;
    if (group % 2 == 1)
        return 3;
    return 6;
}

// A group's surface as its entry sends it: the record and its binding-table entry, and for a sampled
// surface what SamplingOf gives, looked up once.
struct SGroupSurface
{
    const void* record;
    uint32_t bindingTableEntry;
    SSampling sampling;
};

uint8_t* WriteGroup(GhalInterface* client, uint8_t* cursor, uint32_t group, uint32_t count, uint32_t base,
                    const SGroupSurface* surfaces)
{
    GLDContextRec* context = client->m_pContext;
    const void* first = surfaces[0].record;
    uint8_t opcode;
    uint32_t payloadDwords = 0;
    if (group == kGLRRenderTargetGroup)
    {
        opcode = static_cast<const RenderTargetPatchHeaderData*>(first)->ownObject ? kGLRTokenColorBuffer
                                                                                   : kGLRTokenColorBufferHeap;
        for (uint32_t k = 0; k < count; ++k)
            payloadDwords += SurfaceDwords(group, surfaces[k].record);
    }
    else if (group % 2 == 1)
    {
        opcode = kGLRTokenSamplerSurfacesShort;
        payloadDwords = 3 * count;
    }
    else
    {
        // A sampling record names its kernel object: the slot form (a handle instead of the
        // object) has no record that asks for it.
        opcode = kGLRTokenSamplerSurfaces;
        payloadDwords = 6 * count;
    }

    // The length counts exactly the payload written.
    uint32_t* entry = nullptr;
    cursor = glrWriteToken(context, cursor, opcode, 5 + payloadDwords, true, &entry);
    entry[3] = (count << 16) | base;
    entry[4] = SurfaceDwords(group, first);
    const bool real = Real(context, entry);
    if (!real)
        return cursor;
    uint32_t* p = entry + 5;
    for (uint32_t k = 0; k < count; ++k)
    {
        const SGroupSurface& s = surfaces[k];
        if (group == kGLRRenderTargetGroup)
        {
            RenderTargetPatchHeaderData* target = const_cast<RenderTargetPatchHeaderData*>(
                static_cast<const RenderTargetPatchHeaderData*>(s.record));
            if (target->ownObject)
            {
                *p++ = Use(context, real, target->header);
                *p++ = s.bindingTableEntry;
                CopyPlacement(p, target);
                p += 7;
            }
            else
            {
                *p++ = target->bufferNumber;
                *p++ = s.bindingTableEntry;
            }
            target->dirty = 0;
            continue;
        }
        // The sampling record's first word stays 0.
        const SSampling& r = s.sampling;
        *p++ = Use(context, real, r.header);
        *p++ = s.bindingTableEntry;
        if (opcode == kGLRTokenSamplerSurfacesShort)
        {
            *p++ = 0;
            continue;
        }
        *p++ = static_cast<uint32_t>(r.word64);
        *p++ = static_cast<uint32_t>(r.word64 >> 32);
        *p++ = 0;
        *p++ = r.mode;
    }
    return cursor;
}

// The HAL's slot table as the seven groups the writers read: groups the table does not hold are
// empty, and groups whose surfaces lie beyond what the list holds are dropped with every later one.
void CopyGroups(const CSSHSlotTable* table, const CStreamedResourceList* list, SSHSlots (&groups)[kGLRBindingTableGroups])
{
    memset(groups, 0, sizeof(groups));
    if (!table || !table->GetData())
        return;
    const uint64_t records = list ? list->GetUsed() / sizeof(GLRSurfaceStreamEntry) : ~uint64_t(0);
    uint64_t taken = 0;
    const uint32_t n = table->GetCount() < kGLRBindingTableGroups ? table->GetCount() : kGLRBindingTableGroups;
    for (uint32_t g = 0; g < n; ++g)
    {
        const SSHSlots& slot = table->GetData()[g];
        if (slot.count == 0 || slot.mask == 0)
            continue;
        if (taken + slot.count > records)
            return;
        taken += slot.count;
        groups[g] = slot;
    }
}

} // namespace

// Token writers.

uint8_t* GhalInterface::writeGeneralStateSizeToken(uint8_t* cursor, uint32_t n, uint8_t*& payload)
{
    return PayloadToken(this, cursor, kGLRTokenGeneralStateSize, n, false, payload);
}

uint8_t* GhalInterface::writeBindingTablePointersToken(uint8_t* cursor, uint32_t n, uint8_t*& payload)
{
    return PayloadToken(this, cursor, kGLRTokenBindingTablePointers, n, false, payload);
}

uint8_t* GhalInterface::writeDrawingRectangleToken(uint8_t* cursor, uint32_t n, uint8_t*& payload)
{
    return PayloadToken(this, cursor, kGLRTokenDrawingRectangle, n, false, payload);
}

uint8_t* GhalInterface::writeStoreDataImmediateToken(uint8_t* cursor, uint32_t n, uint8_t*& payload)
{
    return PayloadToken(this, cursor, kGLRTokenStoreDataImmediate, n, false, payload);
}

uint8_t* GhalInterface::writeVertexBufferToken(uint8_t* cursor, uint32_t n, uint8_t*& payload)
{
    if (n == 4)
        return PayloadToken(this, cursor, kGLRTokenVertexBuffer4, n, false, payload);
    return PayloadToken(this, cursor, kGLRTokenVertexBuffer, n, glrContextIsGen6(m_pContext), payload);
}

bool GhalInterface::isPatchPayloadWritten(const uint8_t* payload) const
{
    return m_pContext && payload &&
           Real(m_pContext, reinterpret_cast<const uint32_t*>(payload) - kGLRPatchEntryHead);
}

uint8_t* GhalInterface::writeIndexBufferToken(uint8_t* cursor, void* heap, uint32_t n, uint8_t*& payload)
{
    return HeapToken(this, cursor, kGLRTokenIndexBuffer, heap, n, glrContextIsGen6(m_pContext), true,
                     payload);
}

uint8_t* GhalInterface::writeStoreRegisterToMemoryToken(uint8_t* cursor, void* heap, uint32_t n,
                                                        uint8_t*& payload)
{
    return HeapToken(this, cursor, kGLRTokenStoreRegisterToMemory, heap, n, false, false, payload);
}

uint8_t* GhalInterface::writeLoadRegisterImmediateToken(uint8_t* cursor, void* heap, uint32_t n,
                                                        uint8_t*& payload)
{
    return HeapToken(this, cursor, kGLRTokenLoadRegisterImmediate, heap, n, false, false, payload);
}

uint8_t* GhalInterface::writeHardwareCountersToken(uint8_t* cursor, void* heap, uint32_t n, uint8_t*& payload)
{
    return HeapToken(this, cursor, kGLRTokenHardwareCounters, heap, n, false, false, payload);
}

uint8_t* GhalInterface::writePipeControlToken(uint8_t* cursor, void* heap, uint32_t n, uint8_t*& payload)
{
    return HeapToken(this, cursor, kGLRTokenPipeControl, heap, n, false, false, payload);
}

// Patch headers.

uint8_t* GhalInterface::writeIndirectStateBaseAddressPatchHeader(uint8_t* cursor, void* heapA, void* heapB,
                                                                 void* heapC, uint32_t n, uint8_t*& payload)
{
    if (!heapA || !heapB || !heapC)
        return cursor;
    GLRHeapRecord* heaps[3] = {static_cast<GLRHeapRecord*>(heapA), static_cast<GLRHeapRecord*>(heapB),
                               static_cast<GLRHeapRecord*>(heapC)};
    uint32_t* entry = nullptr;
    cursor = glrWriteToken(m_pContext, cursor, kGLRTokenStateBaseAddress, n + 6, true, &entry);
    for (uint32_t i = 0; i < 3; ++i)
    {
        entry[3 + i] = Use(m_pContext, Real(m_pContext, entry), heaps[i]->header);
        heaps[i]->newFlag = 0;
    }
    payload = reinterpret_cast<uint8_t*>(entry + 6);
    return cursor;
}

uint8_t* GhalInterface::writeIndirectStateBaseAddressPatchHeader(uint8_t* cursor, void* heapA, void* heapB,
                                                                 uint32_t n, uint8_t*& payload)
{
    if (!heapA || !heapB)
        return cursor;
    GLRHeapRecord* heaps[2] = {static_cast<GLRHeapRecord*>(heapA), static_cast<GLRHeapRecord*>(heapB)};
    uint32_t* entry = nullptr;
    cursor = glrWriteToken(m_pContext, cursor, kGLRTokenStateBaseAddress, n + 5, true, &entry);
    for (uint32_t i = 0; i < 2; ++i)
    {
        entry[3 + i] = Use(m_pContext, Real(m_pContext, entry), heaps[i]->header);
        heaps[i]->newFlag = 0;
    }
    payload = reinterpret_cast<uint8_t*>(entry + 5);
    return cursor;
}

uint8_t* GhalInterface::writeDepthBufferPatchHeader(uint8_t* cursor, void* renderTarget, uint32_t word1,
                                                    uint32_t word2)
{
    RenderTargetPatchHeaderData* target = static_cast<RenderTargetPatchHeaderData*>(renderTarget);
    if (!target)
        return cursor;
    uint32_t* entry = nullptr;
    if (target->ownObject)
    {
        cursor = glrWriteToken(m_pContext, cursor, kGLRTokenDepthBuffer, 16, true, &entry);
        entry[3] = 0x00010001;
        entry[4] = 9;
        entry[5] = Use(m_pContext, Real(m_pContext, entry), target->header);
        entry[6] = 0;
        CopyPlacement(entry + 7, target);
        entry[14] = word1;
        entry[15] = word2;
    }
    else
    {
        cursor = glrWriteToken(m_pContext, cursor, kGLRTokenDepthBufferHeap, 6, true, &entry);
        entry[3] = target->bufferNumber;
        entry[4] = word1;
        entry[5] = word2;
    }
    target->dirty = 0;
    return cursor;
}

uint8_t* GhalInterface::writeClearColorBufferPatchHeader(uint8_t* cursor, void* renderTarget, uint32_t flags)
{
    RenderTargetPatchHeaderData* target = static_cast<RenderTargetPatchHeaderData*>(renderTarget);
    if (!NamesObject(kGLRRenderTargetGroup, target))
        return cursor;
    uint32_t* entry = nullptr;
    if (target->ownObject)
    {
        cursor = glrWriteToken(m_pContext, cursor, kGLRTokenColorBuffer, 14, true, &entry);
        entry[3] = 0x00010001;
        entry[4] = 9;
        entry[5] = Use(m_pContext, Real(m_pContext, entry), target->header);
        entry[6] = flags | 1;
        CopyPlacement(entry + 7, target);
    }
    else
    {
        cursor = glrWriteToken(m_pContext, cursor, kGLRTokenColorBufferHeap, 7, false, &entry);
        entry[3] = 0x00010001;
        entry[4] = 2;
        entry[5] = target->bufferNumber;
        entry[6] = flags | 1;
    }
    target->dirty = 0;
    return cursor;
}

uint8_t* GhalInterface::writeStencilBufferPatchHeader(uint8_t* cursor, void* stencilRecord)
{
    GLRSeparateStencilRecord* stencil = static_cast<GLRSeparateStencilRecord*>(stencilRecord);
    if (!stencil)
        return cursor;
    uint32_t* entry = nullptr;
    cursor = glrWriteToken(m_pContext, cursor, kGLRTokenSeparateStencil, 7, true, &entry);
    entry[3] = Use(m_pContext, Real(m_pContext, entry), stencil->header);
    entry[4] = stencil->pitch;
    entry[5] = 0; // the two placement words: a companion buffer is one whole surface
    entry[6] = 0;
    stencil->dirty = 0;
    return cursor;
}

uint8_t* GhalInterface::writeHeirDepthBufferPatchHeader(uint8_t* cursor, void* hierDepthRecord)
{
    GLRHierDepthRecord* hiz = static_cast<GLRHierDepthRecord*>(hierDepthRecord);
    if (!hiz)
        return cursor;
    uint32_t* entry = nullptr;
    cursor = glrWriteToken(m_pContext, cursor, kGLRTokenHierarchicalDepth, 7, true, &entry);
    entry[3] = Use(m_pContext, Real(m_pContext, entry), hiz->header);
    entry[4] = hiz->pitch;
    entry[5] = 0; // the two placement words: a companion buffer is one whole surface
    entry[6] = 0;
    hiz->dirty = 0;
    return cursor;
}

uint8_t* glrWriteBindingTablePatchHeader(GhalInterface* client, uint8_t* cursor, const SSHSlots* slots,
                                         const GLRSurfaceStreamEntry* stream)
{
    if (!slots)
        return cursor;
    for (uint32_t g = 0; g < kGLRBindingTableGroups; ++g)
    {
        const uint32_t count = slots[g].count, base = slots[g].mask;
        if (count == 0 || base == 0)
            continue;
        // A surface whose resource carries no record, or whose record's object went, names no object
        // to patch: it is left out, and a group left without surfaces writes no header.
        SGroupSurface kept[kMaxGroupSurfaces];
        uint32_t n = 0;
        for (uint32_t k = 0; k < count; ++k)
        {
            const void* record = stream[k].record;
            if (!record || n >= kMaxGroupSurfaces)
                continue;
            SGroupSurface& s = kept[n];
            if (g == kGLRRenderTargetGroup)
            {
                const auto* target = static_cast<const RenderTargetPatchHeaderData*>(record);
                if (target->ownObject && !target->header)
                    continue;
            }
            else
            {
                s.sampling = SamplingOf(g, record);
                if (!s.sampling.header)
                    continue;
            }
            s.record = record;
            s.bindingTableEntry = stream[k].bindingTableEntry;
            ++n;
        }
        if (n != 0)
            cursor = WriteGroup(client, cursor, g, n, base, kept);
        stream += count;
    }
    return cursor;
}

uint8_t* GhalInterface::writeBindingTablePatchHeader(uint8_t* cursor, CSSHSlotTable* slots,
                                                     CStreamedResourceList* list)
{
    if (!slots || !list || !list->GetBaseAddress())
        return cursor;
    SSHSlots groups[kGLRBindingTableGroups];
    CopyGroups(slots, list, groups);
    return glrWriteBindingTablePatchHeader(
        this, cursor, groups, reinterpret_cast<const GLRSurfaceStreamEntry*>(list->GetBaseAddress()));
}

// Sizes.

uint32_t GhalInterface::getIndirectStateBaseAddressPatchHeaderSize(void* heapA, void* heapB, void* heapC)
{
    return heapA && heapB && heapC ? kHeaderReserve : 0;
}

uint32_t GhalInterface::getIndirectStateBaseAddressPatchHeaderSize(void* heapA, void* heapB)
{
    return heapA && heapB ? kHeaderReserve : 0;
}

uint32_t GhalInterface::getDepthBufferPatchHeaderSize(void* renderTarget)
{
    return renderTarget ? kHeaderReserve : 0;
}

uint32_t GhalInterface::getStencilBufferPatchHeaderSize(void* stencilRecord)
{
    return stencilRecord ? kHeaderReserve : 0;
}

uint32_t GhalInterface::getHeirDepthBufferPatchHeaderSize(void* hierDepthRecord)
{
    return hierDepthRecord ? kHeaderReserve : 0;
}

uint32_t GhalInterface::getDrawingRectanglePatchHeaderSize()
{
    return 4;
}

uint32_t GhalInterface::getVertexBufferPatchHeaderSize()
{
    return glrContextIsGen6(m_pContext) ? kHeaderReserve : 4;
}

uint32_t GhalInterface::getIndexBufferPatchHeaderSize(void* /*heap*/)
{
    return glrContextIsGen6(m_pContext) ? kHeaderReserve : 4;
}

uint32_t glrGetBindingTablePatchHeaderSize(const SSHSlots* slots)
{
    uint32_t bytes = 0;
    for (uint32_t g = 0; slots && g < kGLRBindingTableGroups; ++g)
        if (slots[g].count != 0 && slots[g].mask != 0)
            bytes += kHeaderReserve;
    return bytes;
}

// The groups CopyGroups keeps without a list, counted straight from the table.
uint32_t GhalInterface::getBindingTablePatchHeaderSize(CSSHSlotTable* slots)
{
    if (!slots || !slots->GetData())
        return 0;
    const SSHSlots* groups = slots->GetData();
    const uint32_t n = slots->GetCount() < kGLRBindingTableGroups ? slots->GetCount() : kGLRBindingTableGroups;
    uint32_t bytes = 0;
    for (uint32_t g = 0; g < n; ++g)
        if (groups[g].count != 0 && groups[g].mask != 0)
            bytes += kHeaderReserve;
    return bytes;
}

// Dirty tests.

bool GhalInterface::isIndirectStateBaseAddressDirty(void* heapA, void* heapB, void* heapC)
{
    for (void* heap : {heapA, heapB, heapC})
        if (heap && static_cast<GLRHeapRecord*>(heap)->newFlag)
            return true;
    return false;
}

bool GhalInterface::isIndirectStateBaseAddressDirty(void* heapA, void* heapB)
{
    return isIndirectStateBaseAddressDirty(heapA, heapB, nullptr);
}

bool GhalInterface::isDepthBufferDirty(void* renderTarget)
{
    return renderTarget && static_cast<RenderTargetPatchHeaderData*>(renderTarget)->dirty;
}

bool GhalInterface::isStencilBufferDirty(void* stencilRecord)
{
    return stencilRecord && static_cast<GLRSeparateStencilRecord*>(stencilRecord)->dirty;
}

bool GhalInterface::isHeirDepthBufferDirty(void* hierDepthRecord)
{
    return hierDepthRecord && static_cast<GLRHierDepthRecord*>(hierDepthRecord)->dirty;
}
