// Vertex formats, the vertex area and the draw commands.
#include "Gen6/g575_state/Submission.h"

#include <type_traits>

#include "Gen6/context/Context.h"
#include "Gen6/context/Dispatch.h"

#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/PrimitiveProcessor.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/StateProcessor.h"
#include "Gen6/buffers/DataBufferManager.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/device/LibraryData.h"
#include "Gen6/records/DrawState.h"
#include "Gen6/g575_state/GLStateToHal.h"
#include "Gen6/g575_state/VertexArrays.h"
#include "Gen6/records/ProgramRecords.h"
#include "Gen6/buffers/BufferObject.h"
#include "Gen6/context/Integer.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/CommandTransport.h"
#include "Gen6/submission/Flush.h"
#include "Gen6/submission/Query.h"

using GHAL3D::CPublicStateProcessor;

namespace
{

// Indexed by the GL primitive mode: 0 is GL_POINTS, 4 is GL_TRIANGLES (topology 10) and 9 is
// GL_POLYGON (topology 19). Order and length must stay in step with kGLRPrimitiveModes, which
// glrPrimitiveTopology uses as its bound.
constexpr uint32_t kPrimArray[kGLRPrimitiveModes] = {0, 2, 9, 4, 10, 12, 15, 17, 18, 19, 0, 0};

// The context's state processor, as glrStateProcessor answers it, read here without the call.
GHAL3D::CPrivateStateProcessor* StateProcessor(const GLDContextRec* c)
{
    return c->hw.hal ? static_cast<GHAL3D::CPrivateStateProcessor*>(c->hw.hal->GetStateProcessor()) : nullptr;
}

bool Gen6(const GLDContextRec* c)
{
    return (c->deviceFlags & kGLRDeviceGen6) != 0;
}

// State can be waiting in two places: the context's sync word, or the state processor's own dirty
// pipeline. A null state processor counts as not dirty.
bool Pending(GLDContextRec* c, CPublicStateProcessor* sp)
{
    return c->hw.syncWord != 0 || (sp && sp->IsPipelineDirty());
}

bool Pending(GLDContextRec* c)
{
    return Pending(c, StateProcessor(c));
}

// The stored state is one less than the count returned: 3 gives 4 instances. Zero and negative
// values both give 1, so a draw has at least one instance.
uint32_t InstanceCount(GLDContextRec* c)
{
    const int32_t n = glrGLState<int32_t>(c, kGLDStateInstanceCount);
    return n > 0 ? static_cast<uint32_t>(n) + 1 : 1;
}

GHAL3D::CPrivatePrimitiveProcessor* Primitives(GLDContextRec* c)
{
    return c->hw.hal ? c->hw.hal->GetPrimitiveProcessor() : nullptr;
}

VertexBuffer* Area(GLDContextRec* c)
{
    return c->hw.dataBuffers ? c->hw.dataBuffers->currentVertexBuffer : nullptr;
}

// Called after a primitive has gone out: the current draw buffer now holds samples that need
// resolving. Its bit is set only while a resolve is pending and the buffer is part of the resolve
// mask.
void Resolved(GLDContextRec* c)
{
    GLRMultisampleResolve& r = c->sync.resolve;
    const uint32_t bit = 1u << (r.drawBufferIndex & 31);
    if (r.pending && (r.resolveMask & bit))
        r.pendingMask |= bit;
}

// A depth resolve asked for since the last primitive (smoothed lines, the HiZ switch) is done now.
void ResolvePendingDepth(GLDContextRec* c)
{
    if (!c->hw.depthResolvePending)
        return;
    // The request is cleared before the service runs, so a draw started from inside the resolve
    // would not ask for it again.
    c->hw.depthResolvePending = 0;
    if (const auto resolve = glrNeighbourServices().resolveCurrentDepthBuffer)
        resolve(c, false, false);
}

// Synchronises when the pipeline is dirty or a sync is pending; false when the draw must not go on.
bool SyncIfNeeded(GLDContextRec* c, CPublicStateProcessor* sp)
{
    // With nothing pending, the outcome of the last synchronisation still counts: if it failed,
    // the pipeline on the hardware is not the one this draw expects, and the draw is refused.
    if (!Pending(c, sp))
        return !glrDrawState(c).syncFailed;
    return glrOstraSyncState(c, 0);
}

bool SyncIfNeeded(GLDContextRec* c)
{
    if (!Pending(c))
        return !glrDrawState(c).syncFailed;
    return glrOstraSyncState(c, 0);
}

// One primitive command through the reserving path (it submits when full).
bool Emit(GLDContextRec* c, GHAL3D::CPrivatePrimitiveProcessor* pp, uint32_t topology, uint32_t access,
          uint32_t count, uint32_t start, uint32_t instances, int32_t baseVertex)
{
    // Room is reserved before the command is written at the cursor; if none can be had, nothing is
    // written and the caller must not advance the vertex position.
    uint8_t *cursor = nullptr, *end = nullptr;
    if (!g575GetCommandBufferSpaceInByte(c, pp->GetPrimitiveSize_MAC(), 0, &cursor, &end, 0))
        return false;
    pp->SendPrimitive(cursor, topology, access, count, start, instances, 0, baseVertex);
    c->hw.transport->PutSpace(static_cast<uint32_t>(end - cursor));
    return true;
}

bool Emit(GLDContextRec* c, uint32_t topology, uint32_t access, uint32_t count, uint32_t start, uint32_t instances,
          int32_t baseVertex)
{
    GHAL3D::CPrivatePrimitiveProcessor* pp = Primitives(c);
    return pp && Emit(c, pp, topology, access, count, start, instances, baseVertex);
}

// What EmitRun needs for a run, passed through the untyped user pointer of glrRestartRuns. The
// flag starts true and stays false once a run has failed.
struct RestartDraw
{
    GLDContextRec* context;
    uint32_t topology, access, instances;
    int32_t baseVertex;
    bool ok;
};

void EmitRun(void* user, uint32_t start, uint32_t vertices)
{
    RestartDraw& r = *static_cast<RestartDraw*>(user);
    // Emit stands to the left of the && so that it runs even after an earlier failure; swapping
    // the operands would drop the remaining runs.
    r.ok = Emit(r.context, r.topology, r.access, vertices, start, r.instances, r.baseVertex) && r.ok;
}

// Replaces the whole element set. The descriptor's first word holds the element count in bits 0 to
// 7 and the vertex size in 4-byte words in bits 16 to 23: 0x00080002 means two elements and 32
// bytes. The table must match that descriptor.
void SetElementsFromTable(GLDContextRec* c, const uint32_t* descriptor, const GLRElementEntry* table)
{
    CPublicStateProcessor* sp = StateProcessor(c);
    GLRDrawState& d = glrDrawState(c);
    // Elements of the previous layout are blanked first; a shorter new layout would otherwise
    // leave the old tail being fetched.
    if (sp)
        for (uint32_t i = 0; i < c->hw.elementsInUse && i < kGLRMaxVertexElements; ++i)
            sp->SetVertexElement(i, {});
    c->hw.elementsInUse = 0;
    // Entry 0 overrides entry 1 in g575GetVertexSizeInBytes, so it is zeroed here to let the
    // descriptor's size count.
    d.vertexSize[0] = d.vertexSize[1] = 0;
    const uint32_t count = descriptor[0] & 0xFF;
    for (uint32_t i = 0; i < count && i < kGLRElementTableEntries; ++i)
    {
        const GLRElementEntry& e = table[i];
        if (e.elementIndex >= kGLRMaxVertexElements)
            continue; // past the element set: not fetched
        if (sp)
            sp->SetVertexElement(e.elementIndex, {e.usage, 0, e.format, 0, e.offset, e.valid});
        // This is the highest valid element plus one, not a number of elements: with 0 and 3 valid
        // it is 4, so the next clearing loop also covers the gap.
        if (e.valid && e.elementIndex + 1u > c->hw.elementsInUse)
            c->hw.elementsInUse = e.elementIndex + 1;
    }
    d.vertexSize[1] = ((descriptor[0] >> 16) & 0xFF) * 4;
}

// The vertex descriptor's element table, from the program's element records.
void VertexTable(GLDContextRec* c, GLRElementEntry* table)
{
    // The count comes from the descriptor and is capped by the record array, so a larger count
    // does not read past it. The record's position becomes its element index.
    const uint32_t count = c->programs.vertexDescriptor[0] & 0xFF;
    for (uint32_t i = 0; i < count && i < kGLRVertexElements; ++i)
    {
        const GLRVertexElementRec& r = c->programs.vertexElements[i];
        table[i] = {r.usage, r.format, r.offset, r.enabled, static_cast<uint8_t>(i)};
    }
}

} // namespace

// The mode is used as a table index and must be checked first. On false the topology is left
// unwritten.
bool glrPrimitiveTopology(uint32_t mode, uint32_t* topology)
{
    if (mode >= kGLRPrimitiveModes)
        return false;
    *topology = kPrimArray[mode];
    return true;
}

// Accepts the three GL index types, unsigned byte, short and int, and gives the index size in
// bytes. Another type zeroes both outputs, so no stale format remains.
bool glrIndexType(uint32_t type, uint32_t* format, uint32_t* size)
{
    switch (type)
    {
    case 0x1401:
        *format = 103, *size = 1;
        return true;
    case 0x1403:
        *format = 63, *size = 2;
        return true;
    case 0x1405:
        *format = 29, *size = 4;
        return true;
    default:
        *format = 0, *size = 0;
        return false;
    }
}

// The row is chosen by the type code and the column by n - 1; for example GL_FLOAT (0x1406) with n
// = 3 gives 13. A result of 0 means that no format exists. The fifth column is filled for code
// 0x9401 alone, which gives 88.
uint32_t glrAttributeFormat(uint32_t code, uint32_t n, bool integerAttributes)
{
    struct Row
    {
        uint16_t code;
        uint8_t formats[5];
    };
    // No form for one or two doubles (their formats store no component) nor for three 8- or 16-bit
    // integers (the four-component form reads past the element, its w not 1): format 0, the
    // framework draws them.
    static constexpr Row kRows[] = {
        {0x1400, {107, 101, 95, 84, 0}}, {0x1401, {106, 100, 94, 83, 0}}, {0x1402, {67, 60, 52, 46, 0}},
        {0x1403, {66, 59, 51, 45, 0}},   {0x1404, {33, 26, 19, 11, 0}},   {0x1405, {32, 25, 18, 10, 0}},
        {0x1406, {27, 20, 13, 5, 0}},    {0x140A, {0, 0, 2, 1, 0}},       {0x140B, {61, 54, 53, 40, 0}},
        {0x9400, {105, 99, 93, 82, 0}},  {0x9401, {104, 98, 92, 80, 88}}, {0x9402, {65, 58, 50, 44, 0}},
        {0x9403, {64, 57, 49, 43, 0}},   {0x9404, {31, 24, 17, 9, 0}},    {0x9405, {30, 23, 16, 8, 0}},
        {0x5400, {102, 96, 0, 78, 0}},   {0x5401, {103, 97, 0, 79, 0}},   {0x5402, {62, 55, 0, 41, 0}},
        {0x5403, {63, 56, 0, 42, 0}},    {0x5404, {28, 21, 14, 6, 0}},    {0x5405, {29, 22, 15, 7, 0}},
    };
    if (n < 1 || n > 5)
        return 0;
    // Codes 0x5400 to 0x5405 are the integer rows and count only when the caller says the
    // attributes are integers.
    if ((code & 0xF000u) == 0x5000u && !integerAttributes)
        return 0;
    for (const Row& r : kRows)
        if (r.code == code)
            return r.formats[n - 1];
    return 0;
}

// The hardware cut can stand in for GL restart when the restart index is the all-ones value of the
// index type and the topology is not a loop, fan, quad, quad strip or polygon. Unsigned short
// strips with 0xFFFF need no split; with 0xFFFE they do.
bool glrRestartNeedsSplit(uint32_t type, uint32_t restartIndex, uint32_t topology)
{
    const uint32_t allOnes = type == 0x1401 ? 0xFFu : type == 0x1403 ? 0xFFFFu : 0xFFFFFFFFu;
    return restartIndex != allOnes || topology == 9 || topology == 15 || topology == 17 || topology == 18 ||
           topology == 19;
}

// Entry 0 is set by the layouts built from four-float elements and entry 1 by the descriptor
// layouts. Zero means that no layout has been set, and callers must stop then because they divide
// by this size.
uint32_t g575GetVertexSizeInBytes(GLDContextRec* c)
{
    const GLRDrawState& d = glrDrawState(c);
    return d.vertexSize[0] ? d.vertexSize[0] : d.vertexSize[1];
}

// Programs the vertex program's own layout. When both descriptors are identical the array layout
// is marked as current too, so switching source in glrKorvaBeginPrimitiveBuffer does not reprogram
// the same elements.
void SetGHALVertexFormatFromVertexDescriptor(GLDContextRec* c)
{
    GLRDrawState& d = glrDrawState(c);
    d.fromVertexDescriptor = 1;
    d.vertexDescriptorChanged = 0;
    d.fromArrayDescriptor = d.descriptorsIdentical;
    VertexTable(c, d.vertexTable);
    SetElementsFromTable(c, c->programs.vertexDescriptor, d.vertexTable);
}

// The counterpart for the array layout. It uses the table left by
// updateArrayDescriptorFromVertexDescriptor, which must therefore have run before.
void SetGHALVertexFormatFromArrayDescriptor(GLDContextRec* c)
{
    GLRDrawState& d = glrDrawState(c);
    d.fromArrayDescriptor = 1;
    d.arrayDescriptorChanged = 0;
    d.fromVertexDescriptor = d.descriptorsIdentical;
    SetElementsFromTable(c, d.arrayDescriptor, d.arrayTable);
}

namespace
{

// Blanks the elements up to the high-water mark and resets it; FourFloats then raises it again as
// the new layout is built.
void DisableElements(GLDContextRec* c)
{
    if (GHAL3D::CPublicStateProcessor* sp = StateProcessor(c))
        for (uint32_t i = 0; i < c->hw.elementsInUse && i < kGLRMaxVertexElements; ++i)
            sp->SetVertexElement(i, {});
    c->hw.elementsInUse = 0;
}

// Format 5 is the four-component GL_FLOAT entry of glrAttributeFormat, so an element set here
// takes 16 bytes and callers step their offset by that much.
void FourFloats(GLDContextRec* c, uint32_t element, uint32_t usage, uint32_t usageIndex, uint32_t offset)
{
    if (GHAL3D::CPublicStateProcessor* sp = StateProcessor(c))
        sp->SetVertexElement(element, {usage, usageIndex, 5, 0, offset, 1});
    if (element + 1 > c->hw.elementsInUse)
        c->hw.elementsInUse = element + 1;
}

} // namespace

void SetGHALVertexFormat(GLDContextRec* c)
{
    GLRDrawState& d = glrDrawState(c);
    // The layout is already in place when no descriptor layout has replaced it and the attribute
    // mask is the one it was built from.
    if (!d.fromVertexDescriptor && !d.fromArrayDescriptor && d.attributeMask == d.attributeMaskUsed)
        return;
    d.fromVertexDescriptor = d.fromArrayDescriptor = 0;
    d.attributeMaskUsed = d.attributeMask;
    DisableElements(c);
    FourFloats(c, 0, 1, 0, 0);
    struct Slot
    {
        uint32_t bit, element, usage;
    };
    // Row order fixes the order in the vertex, so the code writing vertices has to follow it. With
    // mask bits 9 and 13 set, the first four floats are followed by element 3 at offset 16 and
    // element 6 at 32, and a vertex is 48 bytes.
    static constexpr Slot kSlots[] = {{9, 3, 6}, {10, 2, 12}, {11, 4, 13}, {13, 6, 14}, {14, 1, 7}};
    uint32_t offset = 16;
    for (const Slot& slot : kSlots)
        if (d.attributeMask & (1u << slot.bit))
        {
            FourFloats(c, slot.element, slot.usage, 0, offset);
            offset += 16;
        }
    d.vertexSize[0] = offset;
    d.vertexSize[1] = 0;
}

// Derives the layout from the variant's input declarations, packing four floats per recognised
// input in declaration order. Without a variant or declarations both sizes end up 0, which makes
// the vertex-buffer calls return null.
void SetGHALVertexFormatFromVertexProgram(GLDContextRec* c)
{
    GLRDrawState& d = glrDrawState(c);
    d.fromVertexDescriptor = 1;
    d.vertexDescriptorChanged = 0;
    d.fromArrayDescriptor = d.descriptorsIdentical;
    DisableElements(c);
    const ShaderInfoRec* vertex = c->programs.vertexVariant;
    const uint32_t count = vertex && vertex->inputDeclarations ? vertex->inputDeclarationCount : 0;
    struct Kind
    {
        uint32_t kind, usage;
    };
    static constexpr Kind kKinds[] = {{2, 12}, {3, 13}, {4, 6}, {14, 7}, {5, 14}, {7, 8}, {6, 4}, {9, 0}, {10, 0}};
    uint32_t offset = 0, next = 1;
    for (uint32_t i = 0; i < count; ++i)
    {
        // A declaration is two words; bits 10 to 14 of the first hold its kind. Kind 1 goes to
        // element 0 wherever it is declared, and the others take elements from 1 upwards.
        const uint32_t kind = (vertex->inputDeclarations[2 * i] >> 10) & 0x1F;
        if (kind == 1)
        {
            FourFloats(c, 0, 1, 0, offset);
            offset += 16;
            continue;
        }
        for (const Kind& k : kKinds)
            if (k.kind == kind)
            {
                // Kind 7 can occur more than once and carries its usage index in the low seven
                // bits of the second word; the other kinds use index 0.
                if (next < kGLRMaxVertexElements)
                    FourFloats(c, next, k.usage, kind == 7 ? (vertex->inputDeclarations[2 * i + 1] & 0x7F) : 0,
                               offset);
                // Element number and offset advance even when the element did not fit, so the
                // vertex size still covers inputs past the element limit. An unrecognised kind
                // takes no room at all.
                ++next;
                offset += 16;
                break;
            }
    }
    d.vertexSize[0] = offset;
    d.vertexSize[1] = 0;
    d.attributeMaskUsed = d.attributeMask;
}

// Rebuilds the array layout from the vertex descriptor, then shrinks elements whose enabled array
// supplies four half floats. Both tables are refreshed, and the flags tell Begin whether the
// elements must be programmed again.
void updateArrayDescriptorFromVertexDescriptor(GLDContextRec* c)
{
    GLRDrawState& d = glrDrawState(c);
    const uint32_t* v = c->programs.vertexDescriptor;
    const uint32_t count = (v[0] & 0xFF) < kGLRVertexElements ? (v[0] & 0xFF) : uint32_t(kGLRVertexElements);
    // The bound is inclusive because word 0 is the header and the element words follow at 1 to
    // count.
    for (uint32_t i = 0; i <= count; ++i)
        d.arrayDescriptor[i] = v[i];
    VertexTable(c, d.vertexTable);
    for (uint32_t i = 0; i < count; ++i)
        d.arrayTable[i] = d.vertexTable[i];
    const GLRVertexArrayRec* r = nullptr;
    if (c->frameworkValueB)
        memcpy(&r, static_cast<const uint8_t*>(c->frameworkValueB) + kGLDFrameworkCurrentVertexArray, sizeof r);
    // Read before the flag is overwritten below: the change test needs to know whether the
    // previous array layout differed from the vertex layout.
    const bool wasIdentical = d.descriptorsIdentical != 0;
    if (!r)
    {
        // Without a framework vertex array the array layout is the vertex layout.
        d.arrayDescriptor[0] &= ~0xFF0000u;
        // The programmed elements are out of date only if they came from an array layout that
        // differed. Otherwise no change is flagged and no elements are sent again.
        if (!wasIdentical && d.fromArrayDescriptor)
            d.arrayDescriptorChanged = 1;
        d.descriptorsIdentical = 1;
        return;
    }
    // Stays 0 without an array state, so no array counts as enabled and each element keeps four
    // floats.
    uint64_t enabled = 0;
    if (r->arrayState)
        memcpy(&enabled, static_cast<const uint8_t*>(r->arrayState) + kGLDArrayEnabledMask, 8);
    // Four half floats stay half floats (8 bytes); every other element takes four floats.
    uint32_t offset = count ? (v[1] & 0xFF) : 0;
    bool halves = false;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t word = v[1 + i];
        // Bits 14 to 19 name the attribute, whose enable bit lies eight places higher in the
        // 64-bit mask. Disabled attributes and numbers from 40 up get an empty record and are
        // treated as four floats.
        const uint32_t attribute = (word >> 14) & 0x3F;
        const GLRArrayAttribute a = attribute < 40 && (enabled >> (attribute + 8)) & 1
                                        ? glrArrayAttribute(r, attribute)
                                        : GLRArrayAttribute{};
        // The mask ignores the top bit of the type code, so both variants of GL_HALF_FLOAT match.
        const bool half = (a.type & 0x7FFFu) == 0x140B && a.components == 4;
        // The offset is counted in 4-byte words here and in bytes in the table. With a four-float
        // element at 0 and a half-float one behind it, the second has offset 4 in the descriptor
        // and 16 in the table, and the total is 6 words or 24 bytes.
        word = (word & ~0xFFu) | (offset & 0xFF);
        d.arrayTable[i].offset = offset * 4;
        if (half)
        {
            word = (word & ~0x3F00u) | 2u << 8 | 3u << 11;
            // 40 is what glrAttributeFormat gives for four half floats, and the element then takes
            // two words instead of four.
            d.arrayTable[i].format = 40;
            halves = true;
            offset += 2;
        }
        else
            offset += 4;
        d.arrayDescriptor[1 + i] = word;
    }
    // SetElementsFromTable takes the vertex size from this field, so the total must be written
    // after the loop has added up the real element sizes.
    d.arrayDescriptor[0] = (d.arrayDescriptor[0] & ~0xFF0000u) | (offset & 0xFF) << 16;
    // A layout with half floats differs from the vertex layout, so the two must not be treated as
    // interchangeable. The change is flagged even if the last array layout also had half floats,
    // because their positions may have moved.
    if (halves)
    {
        d.descriptorsIdentical = 0;
        d.arrayDescriptorChanged = 1;
        return;
    }
    if (!wasIdentical && d.fromArrayDescriptor)
        d.arrayDescriptorChanged = 1;
    d.descriptorsIdentical = 1;
}

// The kind the state processor takes for memory of the GL layer's vertex surfaces.
constexpr uint32_t kGLRVertexSurfaceMemoryKind = 1;

// False when the area's surface for `stride` could not be made (its vertices cannot be drawn); the
// area then has no surface, and the next request makes one.
bool CreateGHALVertexSurface(GLDContextRec* c, VertexBuffer* area, uint32_t stride)
{
    CPublicStateProcessor* sp = StateProcessor(c);
    if (!sp)
        return false;
    // The surface spans the whole area, not just the free part; draws pick their vertices by start
    // index from the area's beginning.
    const uint32_t size = static_cast<uint32_t>(area->end - area->start);
    // The surface of the old vertex size never serves the new one.
    if (area->surfaceState)
        sp->DeleteSurfaceStateWithMask(area->surfaceState, 2);
    area->surfaceState = nullptr;
    GHAL3D::CVertexBufferResource* resource = nullptr;
    if (!GHAL3D::Succeeded(GHAL3D::CVertexBufferResource::Create(nullptr, area->areaHandle, size, 0x4000, resource)))
        return false;
    resource->m_MemoryKind = kGLRVertexSurfaceMemoryKind;
    GHAL3D::CVertexBufferState* state = nullptr;
    if (GHAL3D::Succeeded(GHAL3D::CVertexBufferState::Create(stride, 0, size, resource, state)))
    {
        area->surfaceState = sp->CreateSurfaceState(state);
        // This object only describes the surface for CreateSurfaceState and is released at once;
        // the area keeps what that call returned.
        GHAL3D::CVertexBufferState::Delete(state);
    }
    const bool made = area->surfaceState != nullptr;
    // The old resource goes only after its replacement exists. The new one is stored even if no
    // surface came of it, so the area still owns it and the next request deletes it.
    if (area->resource)
        GHAL3D::CVertexBufferResource::Delete(area->resource);
    area->resource = resource;
    return made;
}

// Signed, so a write position past the available bytes shows as a negative number, which
// PrefetchRoom turns into room for zero vertices.
int32_t GetVertexBufferAvailableSpace(DataBufferManager* m)
{
    const VertexBuffer* a = m->currentVertexBuffer;
    return static_cast<int32_t>(a->available) - static_cast<int32_t>(a->writeOffset);
}

namespace
{

// g575GetVertexBuffer's steps for a vertex size (not 0) already read.
inline void* VertexRoom(DataBufferManager* m, GLDContextRec* c, uint32_t stride, uint32_t vertices, uint32_t* offset)
{
    GLRDrawState& d = glrDrawState(c);
    CPublicStateProcessor* sp = StateProcessor(c);
    // At least one vertex group is reserved, however few vertices were asked for.
    const uint32_t n = vertices > kGLRVertexGroup ? vertices : kGLRVertexGroup;
    VertexBuffer* a = m->currentVertexBuffer;
    // Widened before multiplying, so a large vertex count cannot wrap round and appear to fit.
    const uint64_t need = static_cast<uint64_t>(n) * stride;
    // A new area, a new vertex size, or a surface an earlier request could not make: the area's
    // surface is made for this size.
    bool remake = !a->surfaceState;
    if (a->stride && need <= static_cast<uint64_t>(a->available) - a->writeOffset)
    {
        if (a->stride != stride)
        {
            // Draws address vertices by index, so a new vertex size needs a write position that is
            // a multiple of it. Position 100 with size 32 gives (100 + 31) / 32 = 4 vertices and
            // moves to 128.
            a->vertexCount = (a->writeOffset + stride - 1) / stride;
            a->writeOffset = a->vertexCount * stride;
            // Rounding up may have used the last of the room, so the fit is checked again before
            // the area is kept.
            if (a->writeOffset > a->available || need > a->available - a->writeOffset)
                GetNewVertexBufferFromKernel(m, c, stride);
            else
                a->stride = stride;
            // The kernel call may have made another area current, and the old pointer must not be
            // used for the surface or the returned address.
            a = m->currentVertexBuffer;
            remake = true;
        }
    }
    else
    {
        GetNewVertexBufferFromKernel(m, c, stride);
        a = m->currentVertexBuffer;
        // A replacement can still be missing or too small; this is checked before any surface is
        // made for it.
        if (!a->start || a->available < need)
            return nullptr;
        remake = true;
    }
    if (remake)
    {
        if (!CreateGHALVertexSurface(c, a, stride))
            return nullptr;
        // In bind-on-change mode slot 0 is touched only when the surface was remade, because the
        // earlier binding is still valid for the same area and vertex size.
        if (d.bindOnChangeOnly && sp)
            sp->SetVertexBufferState(a->surfaceState, 0);
    }
    // Outside that mode the surface is bound on each request, and the flag makes the next Begin
    // bind once more instead of relying on what slot 0 holds.
    if (!d.bindOnChangeOnly && sp)
    {
        sp->SetVertexBufferState(a->surfaceState, 0);
        d.slot0Rebind = 1;
    }
    *offset = a->writeOffset;
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(a->start)) + a->writeOffset;
}

// g575PrefetchPrimitiveBuffer's steps for a vertex size (not 0) already read.
inline void* PrefetchRoom(DataBufferManager* m, GLDContextRec* c, uint32_t size, uint32_t minVertices,
                          uint32_t* capacity, uint32_t* offset)
{
    // Reserves at least minVertices, then reports how many whole vertices the rest of the area can
    // hold. The position does not move here; UpdateVertexLocationOffset does that once the draw is
    // sent.
    void* p = VertexRoom(m, c, size, minVertices, offset);
    if (!p)
        return nullptr;
    // Read after VertexRoom, which may have switched to another area.
    VertexBuffer* a = m->currentVertexBuffer;
    const int32_t space = GetVertexBufferAvailableSpace(m);
    // A power-of-two vertex size divides by a shift.
    const uint32_t room = space > 0 ? static_cast<uint32_t>(space) : 0;
    *capacity = (size & (size - 1)) == 0 ? room >> __builtin_ctz(size) : room / size;
    // Marks the area as handed out, which makes further prefetches fail until
    // g575CompleteFetchPrimitiveBuffer clears the mark.
    a->fetchOpen = 1;
    return p;
}

} // namespace

void* g575GetVertexBuffer(DataBufferManager* m, GLDContextRec* c, uint32_t vertices, uint32_t* offset)
{
    const uint32_t stride = g575GetVertexSizeInBytes(c);
    return stride == 0 ? nullptr : VertexRoom(m, c, stride, vertices, offset);
}

void* glrGetVertexBufferService(GLDContextRec* c, uint32_t count, uint32_t* areaHandle, uint32_t* offset)
{
    if (!c->hw.dataBuffers)
        return nullptr;
    void* p = g575GetVertexBuffer(c->hw.dataBuffers, c, count, offset);
    // The handle is taken after the request, since the request may have changed the current area.
    // On failure it is left unwritten.
    if (p)
        *areaHandle = c->hw.dataBuffers->currentVertexBuffer->areaHandle;
    return p;
}

void* g575PrefetchPrimitiveBuffer(DataBufferManager* m, GLDContextRec* c, uint32_t minVertices, uint32_t* capacity,
                                  uint32_t* offset)
{
    if (m->currentVertexBuffer->fetchOpen)
        return nullptr;
    const uint32_t size = g575GetVertexSizeInBytes(c);
    return size == 0 ? nullptr : PrefetchRoom(m, c, size, minVertices, capacity, offset);
}

void g575CompleteFetchPrimitiveBuffer(DataBufferManager* m, GLDContextRec*, uint32_t)
{
    m->currentVertexBuffer->fetchOpen = 0;
}

// Byte position and vertex index must move together: the first decides where the next vertices are
// written, the second where the next draw starts reading.
void UpdateVertexLocationOffset(DataBufferManager* m, GLDContextRec* c, uint32_t n)
{
    VertexBuffer* a = m->currentVertexBuffer;
    a->writeOffset += a->stride * n;
    a->vertexCount += n;
    // The position is also published, in 4-byte words, at byte 40 of the vertex control block; the
    // size check ensures that the four bytes exist.
    if (c->vertexControl && c->vertexControlSize >= 44)
    {
        const uint32_t words = a->writeOffset / 4;
        memcpy(c->vertexControl + 40, &words, 4);
    }
}

// Draws n vertices already written at the area's current position. On false the position has not
// moved, so the next request gets the same room again.
bool GHALSendPrimitive(GLDContextRec* c, uint32_t access, uint32_t topology, uint32_t n)
{
    CPublicStateProcessor* sp = StateProcessor(c);
    GHAL3D::CPrivatePrimitiveProcessor* pp = Primitives(c);
    VertexBuffer* a = Area(c);
    if (!sp || !pp || !a)
        return false;
    ResolvePendingDepth(c);
    // An empty scissor rectangle lets no pixel through, so neither state nor a primitive is sent.
    if (glrDrawState(c).scissorEmpty)
        return false;
    sp->SetPrimitiveTopology(topology);
    const uint32_t instances = InstanceCount(c);
    if (Gen6(c))
    {
        // Whole triangles on a clean pipeline: a later draw of whole triangles may extend this primitive.
        const bool linkable = !Pending(c) && topology == 10 && n % 3 == 0 && n != 0;
        if (linkable)
        {
            // The end of the last linkable primitive is compared with where this one starts. After
            // six vertices from index 0 the end is 6; a draw of three more starting at 6 just adds
            // 3 to that primitive and moves the end to 9.
            const uint32_t old = c->hw.lastVertexEnd;
            c->hw.lastVertexEnd = a->vertexCount + n;
            if (old == a->vertexCount)
            {
                pp->SendInstanceCountUpdate(n);
                UpdateVertexLocationOffset(c->hw.dataBuffers, c, n);
                return true;
            }
        }
        else if (Pending(c) && !glrOstraSyncState(c, 0))
            return false;
        uint8_t* cursor = nullptr;
        if (!c->hw.transport->GetSpace(pp->GetPrimitiveSize_MAC(), &cursor))
        {
            // A new buffer holds no state: send all of it before the primitive.
            g575SubmitPacketsToken(c, 1);
            // The retry sends the full state into the new buffer and asks for room once more. If
            // either fails, the recorded end is reset so that no later draw tries to extend a
            // primitive that was not written.
            if (!glrOstraSyncState(c, 1) || !c->hw.transport->GetSpace(pp->GetPrimitiveSize_MAC(), &cursor))
            {
                c->hw.lastVertexEnd = kGLRNoVertexEnd;
                return false;
            }
            // The state sent before it forgot the link; the primitive still ends the buffer.
            c->hw.lastVertexEnd = linkable ? a->vertexCount + n : kGLRNoVertexEnd;
        }
        // The start index must be read before UpdateVertexLocationOffset moves it past these
        // vertices.
        pp->SendPrimitive(cursor, topology, access, n, a->vertexCount, instances, 0, 0);
        c->hw.transport->PutSpace(0);
    }
    else
    {
        // The state processor and primitive processor found above serve the sync check and the command.
        if (!SyncIfNeeded(c, sp))
            return false;
        if (!Emit(c, pp, topology, access, n, a->vertexCount, instances, 0))
            return false;
    }
    UpdateVertexLocationOffset(c->hw.dataBuffers, c, n);
    Resolved(c);
    return true;
}

// Draws independent quads as separate four-vertex polygons of topology 19. Vertices that do not
// fill a quad are not drawn.
bool GHALSendPrimitiveConverted(GLDContextRec* c, uint32_t n)
{
    CPublicStateProcessor* sp = StateProcessor(c);
    GHAL3D::CPrivatePrimitiveProcessor* pp = Primitives(c);
    VertexBuffer* a = Area(c);
    if (!sp || !pp || !a || glrDrawState(c).scissorEmpty)
        return false;
    sp->SetPrimitiveTopology(19);
    if (!SyncIfNeeded(c))
        return false;
    const uint32_t instances = InstanceCount(c);
    // Nothing to draw counts as success, while one to three vertices cannot form a quad and are
    // refused.
    if (n < 4)
        return n == 0;
    if (n == 4)
    {
        if (!Emit(c, 19, 0, 4, a->vertexCount, instances, 0))
            return false;
        UpdateVertexLocationOffset(c->hw.dataBuffers, c, 4);
    }
    else
    {
        uint32_t left = n;
        while (left >= 4)
        {
            // Large draws are cut into chunks so that one reservation stays bounded. With 10
            // vertices in the last chunk, two quads are sent and the position still moves past all
            // 10.
            const uint32_t chunk = left > kGLRQuadChunkVertices ? kGLRQuadChunkVertices : left;
            const uint32_t quads = chunk / 4;
            uint8_t *cursor = nullptr, *end = nullptr;
            // If room runs out here, the chunks already sent stay drawn and their vertices stay
            // consumed.
            if (!g575GetCommandBufferSpaceInByte(c, pp->GetPrimitivesSize(quads), 0, &cursor, &end, 0))
                return false;
            pp->SendPrimitives(cursor, quads, 19, 0, 4, a->vertexCount, instances, 0, 0);
            c->hw.transport->PutSpace(static_cast<uint32_t>(end - cursor));
            UpdateVertexLocationOffset(c->hw.dataBuffers, c, chunk);
            a = Area(c);
            left -= chunk;
        }
    }
    Resolved(c);
    return true;
}

// Wide lines and wide points are clipped to the viewport (a point by its centre) rather than to the
// guard band; every other mode keeps the guard band.
static inline void ChooseGuardBand(GLDContextRec* c, uint32_t mode)
{
    // Mode 0 is points and modes 1 to 3 are the line modes. The output space and the scissor
    // rectangle are set again only when the choice changes, and callers must do this before the
    // state is synchronised or checked for the draw.
    GLRDrawState& d = glrDrawState(c);
    const bool wideLines = (mode >= 1 && mode <= 3) && (glrGLState<float>(c, kGLDStateLineWidth) > 1.0f ||
                                                        glrGLState<uint8_t>(c, kGLDStateLineStipple + 1));
    const bool widePoints = mode == 0 && (glrGLState<float>(c, kGLDStatePointSize) > 1.0f ||
                                          glrGLState<uint8_t>(c, kGLDStatePointSmooth));
    const uint8_t band = (wideLines || widePoints) ? 0 : 1;
    if (band != d.guardBand)
    {
        d.guardBand = band;
        SetGHALVertexShaderOutputSpace(c, (c->processingMode & 0xFFFFFFu) == 0, band);
        SetGHALScissorRectangle(c);
    }
}

void* glrKorvaBeginPrimitiveBuffer(GLDContextRec* c, uint32_t mode, int32_t* inOut)
{
    GLRDrawState& d = glrDrawState(c);
    // The parameter carries the vertex source in, 0 for the vertex descriptor and nonzero for the
    // array descriptor, and the capacity out. It is zeroed straight away so that a failed Begin
    // reports no room; on success the capacity is rounded down to whole vertex groups.
    const int32_t source = *inOut;
    *inOut = 0;
    DataBufferManager* m = c->hw.dataBuffers;
    if (!m || !StateProcessor(c) || m->currentVertexBuffer->fetchOpen)
        return nullptr; // a second Begin without End
    // The layout is programmed before the size is read, because the size depends on it.
    if (source == 0 && (!d.fromVertexDescriptor || d.vertexDescriptorChanged))
        SetGHALVertexFormatFromVertexDescriptor(c);
    else if (source != 0 && (!d.fromArrayDescriptor || d.arrayDescriptorChanged))
        SetGHALVertexFormatFromArrayDescriptor(c);
    const uint32_t size = g575GetVertexSizeInBytes(c);
    if (size == 0)
        return nullptr; // no vertex layout: nothing can be written
    // Slot 0 may keep its binding on generation 6 unless something else has used the slot since,
    // as glrRenderVertexArray does when it unbinds it.
    if (Gen6(c) && !d.slot0Rebind)
        d.bindOnChangeOnly = 1;
    uint32_t capacity = 0, offset = 0;
    // g575PrefetchPrimitiveBuffer with the size read above.
    void* p = m->currentVertexBuffer->fetchOpen ? nullptr
                                                : PrefetchRoom(m, c, size, kGLRVertexGroup, &capacity, &offset);
    // Both flags hold for one request only; leaving the first set would let later requests skip a
    // binding they need.
    d.bindOnChangeOnly = 0;
    d.slot0Rebind = 0;
    if (!p)
    {
        glrSetError(c, kGLROutOfMemory); // no vertex area could be had
        return nullptr;
    }
    *inOut = static_cast<int32_t>(capacity / kGLRVertexGroup * kGLRVertexGroup);

    ChooseGuardBand(c, mode);
    return p;
}

void glrKorvaEndPrimitiveBuffer(GLDContextRec* c, uint32_t, uint32_t mode, uint32_t n)
{
    DataBufferManager* m = c->hw.dataBuffers;
    if (!m)
        return;
    // Done before any early return, since an area left open would make the next Begin return null.
    g575CompleteFetchPrimitiveBuffer(m, c, 0);
    // No conditional-render query: the draw goes on without asking.
    const GLRQueryState* q = c->sync.query;
    // The vertex position has not moved at this point, so the skipped vertices are simply
    // overwritten by the next Begin.
    if (q && q->conditional && !glrCheckConditionalRenderState(c))
        return; // conditional rendering skips the draw
    uint32_t topology;
    if (!glrPrimitiveTopology(mode, &topology) || n == 0)
        return;
    const uint32_t shade = glrGLState<uint32_t>(c, kGLDStateShadeModel);
    // Front and back polygon modes are two adjacent 16-bit values, and both must be GL_FILL: in
    // line or point mode, a quad split into triangles would show its inner diagonal.
    const bool fill = glrGLState<uint16_t>(c, kGLDStatePolygonModes) == 0x1B02 &&
                      glrGLState<uint16_t>(c, kGLDStatePolygonModes + 2) == 0x1B02;
    // A smooth three-vertex polygon is a plain triangle, and as topology 10 it can be joined to
    // neighbouring triangles in GHALSendPrimitive. Flat shading is left out because GL takes a
    // polygon's colour from its first vertex and a triangle's from its last.
    if (Gen6(c) && mode == 9 && n == 3 && shade != 0x1D00)
        topology = 10;
    else if (!Gen6(c) && mode == 7 && shade == 0x1D01 && fill)
    {
        GHALSendPrimitiveConverted(c, n);
        return;
    }
    else if (mode == 8 && shade == 0x1D01 && fill)
        topology = 12;
    GHALSendPrimitive(c, 0, topology, n);
}

static_assert(std::is_same_v<decltype(&glrRenderVertexArray), decltype(&glrNoopRenderVertexArray)>,
              "both render entries of slot 28 take the slot's arguments");
// These checks turn a drift between an entry's signature and its function-pointer type into a
// build error.
static_assert(std::is_same_v<decltype(&glrRenderVertexArray), GLDRenderVertexArrayFunc>);
static_assert(std::is_same_v<decltype(&glrKorvaBeginPrimitiveBuffer), GLDBeginPrimitiveBufferFunc>);
static_assert(std::is_same_v<decltype(&glrKorvaEndPrimitiveBuffer), GLDEndPrimitiveBufferFunc>);

// Returns 1 when the draw is finished, including when it is skipped, and 0 when the framework has
// to draw instead.
uint32_t glrRenderVertexArray(GLDContextRec* c, uint32_t, uint32_t mode, int32_t first, int32_t count, uint32_t type,
                              const void* indices, void*, int32_t instanceCount)
{
    // Vertex arrays are drawn by the plug-in only on generation 6 and with a current vertex array.
    auto* arrays = static_cast<VertexArrayState*>(c->hw.vertexArrayState);
    GLRVertexArrayRec* r = glrCurrentVertexArray(c);
    // A value of 1 or 2 hands the draw to the framework; without a shared group the value counts
    // as 0.
    const uint64_t i702 = c->shared ? c->shared->integer702 : 0;
    if (!Gen6(c) || !arrays || !arrays->gen6 || i702 == 1 || i702 == 2 || !r || !StateProcessor(c))
        return 0;
    // The elements follow the vertex program's input declarations: without a vertex translation no
    // array is fetched, so the framework draws.
    const ShaderInfoRec* vertex = c->programs.vertexVariant;
    if (!vertex || !vertex->inputDeclarations)
        return 0;
    uint32_t topology;
    if (!glrPrimitiveTopology(mode, &topology) || count < 0 || first < 0)
        return 0;
    if (!glrCheckConditionalRenderState(c))
        return 1; // skipped by conditional rendering: handled
    ResolvePendingDepth(c);
    CPublicStateProcessor* sp = StateProcessor(c);
    GLRDrawState& d = glrDrawState(c);
    if (d.scissorEmpty)
        return 1;
    // Attributes without an enabled array read the context's current values, which are uploaded as
    // one block and bound to slot 1.
    if (r->needsCurrentValues)
    {
        const uint8_t* block = reinterpret_cast<const uint8_t*>(c->hw.vectorDefaults);
        // Bit 0 of the returned word must be set for the load to count; its upper 32 bits are the
        // byte offset of the block in the resource.
        const GLRUserBufferLoad load = arrays->currentValues.LoadUserBufferObject(c, block, kGLRCurrentValueBytes, 4);
        if (!(load.word & 1) || !load.record)
            return 0;
        // One block for every vertex of every instance: per-vertex data of pitch 0 (GL gives each
        // instance the same current values; instance data would step past the block).
        sp->SetVertexBuffer(1, load.record->resource);
        sp->SetVertexBufferPitch(1, 0);
        sp->SetVertexBufferAddressOffset(1, static_cast<uint32_t>(load.word >> 32));
        sp->SetVertexBufferAccessMode(1, 0);
        sp->SetVertexBufferInstanceDataStepRate(1, 0);
    }
    const bool indexed = type != kGLRNoIndexData;
    uint32_t format = 0, size = 0;
    const GLDBufferDataRec* indexData = nullptr;
    if (indexed)
    {
        if (!glrIndexType(type, &format, &size))
            return 0;
        GLDBufferRec* elements = nullptr;
        if (r->bindings)
            memcpy(&elements, static_cast<const uint8_t*>(r->bindings) + kGLDBindingElementBuffer, sizeof elements);
        ResourceBufferRec* record = elements && elements->plugin ? elements->plugin->resource : nullptr;
        if (!record || !record->resource)
            return 0; // client index data: left to the framework
        indexData = elements->data;
        sp->SetIndexBuffer(record->resource);
        // With an element buffer bound, GL passes a byte offset in the indices pointer, so the
        // pointer is converted to a number and not followed.
        sp->SetIndexBufferAddressOffset(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(indices)));
        sp->SetIndexBufferFormat(format);
    }
    sp->SetPrimitiveTopology(topology);
    // An indexed draw starts at index 0, since the byte offset is already part of the index
    // address, and uses first as the base vertex. A plain draw starts at first with base 0.
    const uint32_t start = indexed ? 0 : static_cast<uint32_t>(first);
    const int32_t base = indexed ? first : 0;
    const uint32_t access = indexed ? 1 : 0;
    const uint32_t instances = instanceCount > 0 ? static_cast<uint32_t>(instanceCount) : 1;
    // Restart is done in software only when the hardware cut cannot express it, because each run
    // then costs a primitive command of its own.
    const bool split = indexed && glrGLState<uint8_t>(c, kGLDStatePrimitiveRestart) &&
                       glrRestartNeedsSplit(type, glrGLState<uint32_t>(c, kGLDStateRestartIndex), topology);
    if (split)
        sp->SetIndexBufferCutEnable(false);
    // The vertex area an immediate-mode draw bound to slot 0 is no buffer of the arrays: unbound, so
    // that the batch names only what the arrays fetch (the next immediate-mode draw binds it again).
    sp->SetVertexBufferState(nullptr, 0);
    // Tells the next Begin that slot 0 no longer holds the vertex area.
    d.slot0Rebind = 1;
    ChooseGuardBand(c, mode);
    // Comes after the buffer, topology and guard-band changes above, so that they reach the
    // command buffer ahead of the primitive.
    if (!SyncIfNeeded(c))
        return 0;
    if (split)
    {
        // The runs between restart indices, read from the element buffer's data, each its own draw.
        RestartDraw draw = {c, topology, access, instances, base, true};
        const uint32_t restart = glrGLState<uint32_t>(c, kGLDStateRestartIndex);
        const uint64_t offset = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(indices));
        // Computed in 64 bits so that the bounds check cannot wrap: 6 short indices at offset 12
        // need 24 bytes in the buffer.
        const uint64_t bytes = static_cast<uint64_t>(count) * size;
        if (!indexData || offset + bytes > indexData->size)
            return 0;
        const uint8_t* at = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(indexData->address)) + offset;
        // The index size selects the element type, so restart values are compared at the right
        // width. Runs are counted from 0 at the same byte offset that was given to the hardware as
        // the index address.
        if (size == 1)
            glrRestartRuns(at, 0, static_cast<uint32_t>(count), restart, &EmitRun, &draw);
        else if (size == 2)
            glrRestartRuns(reinterpret_cast<const uint16_t*>(at), 0, static_cast<uint32_t>(count), restart, &EmitRun,
                           &draw);
        else
            glrRestartRuns(reinterpret_cast<const uint32_t*>(at), 0, static_cast<uint32_t>(count), restart, &EmitRun,
                           &draw);
        // The cut is switched on again before the result is looked at, so a failed run does not
        // leave it off.
        sp->SetIndexBufferCutEnable(true);
        if (!draw.ok)
            return 0;
    }
    else if (!Emit(c, topology, access, static_cast<uint32_t>(count), start, instances, base))
        return 0;
    // Reached only once the primitives are in the command buffer; the early returns above drew
    // nothing that this call has to record.
    Resolved(c);
    return 1;
}
