// CGen5_75StateProcessor: what render core 7 replaces of the generation 4 family: its construction, the
// wider unit-state fields, the vertex-element and vertex-buffer forms, the stream-output index limits,
// statistics, the general-state heap, the cube corner mode and the monochrome filter command.
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/shader/StreamOutput.h"
#include "GHAL3D/state/Gen4LeafStateProcessors.h"

#include <cstdlib>
#include <cstring>

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

// Turns state requests into bit fields of the unit and command images held in the context record
// m_pGen4Context, whose Sw part keeps the software copies. A setter checks its arguments and that
// the record exists, writes into Hw, and where needed marks a unit through MarkUnit or
// MarkIndirect, or a command through MarkDirect. Limits and workaround choices come from Caps and
// Workaround. Stream output derives a vertex limit for the bound targets before the base class
// step runs, and the statistics switch stores its flag before the per-unit bits are derived from
// it.
constexpr uint32_t kAppendOffset = 0xFFFFFFFFu;
// These counts bound the index arguments: an element index of 18 or a buffer index of 17 is
// already rejected, which keeps the writes inside the command images.
constexpr unsigned kElementRecords = 18;
constexpr unsigned kBufferRecords = 17;
constexpr unsigned kPatchRecordDwords = 5;
constexpr uint32_t kStreamOutputTargetType = 8;
constexpr uint32_t kLockForRead = 5;

// The four component masks' counts, indexed by a component-mask word.
unsigned MaskComponents(uint32_t mask)
{
    // Bits above the fourth are ignored. A mask of 0xB has bits 0, 1 and 3 set and yields 3.
    return (mask & 1u) + ((mask >> 1) & 1u) + ((mask >> 2) & 1u) + ((mask >> 3) & 1u);
}

bool HiZDisabledByEnvironment()
{
    // Only a value whose first character is '0' gives false. An unset variable, an empty one or
    // any other text gives true.
    const char* value = std::getenv("_DISABLE_HI_Z");
    return value == nullptr || value[0] != '0';
}

} // namespace

// The environment is read while the object is being constructed, so changing the variable
// afterwards does not alter the value stored here.
CGen5_75StateProcessor::CGen5_75StateProcessor(CContext* context)
    : CGen5StateProcessor(context), m_HiZDisabled(HiZDisabledByEnvironment() ? 1 : 0)
{
}

RETVAL CGen5_75StateProcessor::ConstructSWState(SGen4StateProcessorContext* record)
{
    if (record == nullptr)
    {
        // A missing record is accepted as success and leaves nothing constructed.
        return RETVAL_SUCCESS;
    }
    CGen5StateProcessor::ConstructSWState(record);
    // Written after the base class has filled the record, so this value replaces whatever the base
    // stored in the field.
    record->Sw.ConstantUrbMinimum = 1;
    return RETVAL_SUCCESS;
}

// Unit-state fields.

void CGen5_75StateProcessor::SetVertexShaderURBEntryInfo(unsigned count, unsigned size)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    // The reported list length is capped at the number of capability slots reserved for the list,
    // so the indexing below cannot run past them.
    const uint32_t entries = Caps(HWCAPS_VS_URB_ENTRY_LIST_LENGTH) < HWCAPS_VS_URB_ENTRY_LIST_CAPACITY
                                 ? Caps(HWCAPS_VS_URB_ENTRY_LIST_LENGTH)
                                 : HWCAPS_VS_URB_ENTRY_LIST_CAPACITY;
    // The entries == 0 test must come before the last list entry is read, because entries - 1
    // would wrap. Requests outside the span from the first to the last listed count leave the unit
    // untouched.
    if (c == nullptr || entries == 0 || size < 1 || size > 32 || count < Caps(HWCAPS_VS_URB_ENTRY_LIST) ||
        count > Caps(HWCAPS_VS_URB_ENTRY_LIST + entries - 1))
    {
        return;
    }
    // Rounds the request down to a listed count, relying on the list being in ascending order.
    // With a list of 32, 48, 64 a count of 50 stops at 48, and the field below receives 48 / 4 =
    // 12.
    uint32_t listed = Caps(HWCAPS_VS_URB_ENTRY_LIST);
    for (uint32_t i = 0; i < entries && Caps(HWCAPS_VS_URB_ENTRY_LIST + i) <= count; ++i)
    {
        listed = Caps(HWCAPS_VS_URB_ENTRY_LIST + i);
    }
    uint32_t* unit = c->Hw.VertexShaderUnit.Dw;
    PutField(unit[4], 11, 17, listed / 4);
    // Stored minus one, so the accepted sizes 1 to 32 fit the five bits as 0 to 31.
    PutField(unit[4], 19, 23, size - 1);
    MarkUnit(I_VS_UNIT);
}

void CGen5_75StateProcessor::SetGeometryShaderMaximumThreads(unsigned count)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    // The explicit test for at least 1 protects the count - 1 below from wrapping even if the
    // capability minimum were 0.
    if (c != nullptr && count >= 1 && count >= Caps(HWCAPS_GS_THREADS_MIN) && count <= Caps(HWCAPS_GS_THREADS_MAX))
    {
        PutField(c->Hw.GeometryShaderUnit.Dw[4], 25, 29, count - 1);
    }
}

void CGen5_75StateProcessor::SetClipperMaximumThreads(unsigned count)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr || count < 1 || count < Caps(HWCAPS_CLIP_THREADS_MIN) || count > Caps(HWCAPS_CLIP_THREADS_MAX))
    {
        return;
    }
    // The flush request depends on both conditions: PutField must return true for the thread
    // field, and workaround 46 must apply. Otherwise an earlier request is left as it was.
    if (PutField(c->Hw.ClipperUnit.Dw[4], 25, 29, count - 1) && Workaround(46, 0))
    {
        c->Sw.ClipperFlushRequest = 1;
    }
}

void CGen5_75StateProcessor::SetClipperClipMode(GFX3DSTATE_CLIPMODE mode)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return;
    }
    // The condition groups as (mode == 0 and workaround) ? 5 : mode, so only mode 0 is ever
    // substituted; other modes are written as given.
    const uint32_t written = mode == 0 && Workaround(16, 7) ? 5 : mode;
    PutField(c->Hw.ClipperUnit.Dw[5], 13, 15, written);
    MarkUnit(I_CLIP_UNIT);
}

void CGen5_75StateProcessor::SetClipperStatisticsEnable(bool enable)
{
    if (m_pGen4Context != nullptr)
    {
        // SetStatisticsState writes this same bit, bit 10 of clipper dword 4, from the statistics
        // mode, so whichever of the two runs last decides its value.
        PutBit(m_pGen4Context->Hw.ClipperUnit.Dw[4], 10, enable);
    }
}

void CGen5_75StateProcessor::SetWindowerKernelPointer(unsigned kernel, const void* address)
{
    // The shared helper does the write, and its result decides whether the windower unit is
    // marked.
    if (PutWindowerKernelPointer(kernel, address))
    {
        MarkUnit(I_WM_UNIT);
    }
}

void CGen5_75StateProcessor::SetWindowerGRFRegisterCount(unsigned kernel, unsigned count)
{
    if (PutWindowerRegisterCount(kernel, count))
    {
        MarkUnit(I_WM_UNIT);
    }
}

// One bit of a unit image, always marking the unit.
#define GEN575_BIT(Name, Image, indirect, dword, bit)                                                        \
    void CGen5_75StateProcessor::Name(bool enable)                                                           \
    {                                                                                                        \
        if (m_pGen4Context != nullptr)                                                                       \
        {                                                                                                    \
            PutBit(m_pGen4Context->Hw.Image.Dw[dword], bit, enable);                                         \
            MarkUnit(indirect);                                                                              \
        }                                                                                                    \
    }

// The last two arguments are the dword and the bit. This one, dword 6 bit 27, is also cleared by
// SetStreamOutputBufferState when no stream output is bound.
GEN575_BIT(SetGeometrySVBIPostIncrementEnable, GeometryShaderUnit, I_GS_UNIT, 6, 27)
GEN575_BIT(SetGeometryDiscardAdjacencyEnable, GeometryShaderUnit, I_GS_UNIT, 6, 29)
GEN575_BIT(SetGeometryReorderEnable, GeometryShaderUnit, I_GS_UNIT, 6, 30)
GEN575_BIT(SetGeometryUserClipPlanes03Enable, GeometryShaderUnit, I_GS_UNIT, 6, 4)
GEN575_BIT(SetGeometryUserClipPlanes47Enable, GeometryShaderUnit, I_GS_UNIT, 6, 5)
GEN575_BIT(SetStripsFansBarycentricInterpolationEnable, StripsFansUnit, I_SF_UNIT, 1, 0)
GEN575_BIT(SetColorCalcRoundDisableFunctionDisable, ColorCalculatorUnit, I_CC_UNIT, 5, 30)

#undef GEN575_BIT

void CGen5_75StateProcessor::SetGeometrySVBIPostIncrementValue(unsigned value)
{
    // A value above the maximum is dropped, not clamped, so the previous increment stays in place.
    if (m_pGen4Context != nullptr && value <= kSvbiPostIncrementMax)
    {
        PutField(m_pGen4Context->Hw.GeometryShaderUnit.Dw[6], 16, 25, value);
        MarkUnit(I_GS_UNIT);
    }
}

// Vertex input.

RETVAL CGen5_75StateProcessor::SetVertexElementDestination(unsigned element, GFX3DSTATE_VFCOMPONENT_CONTROL c0,
                                                           GFX3DSTATE_VFCOMPONENT_CONTROL c1,
                                                           GFX3DSTATE_VFCOMPONENT_CONTROL c2,
                                                           GFX3DSTATE_VFCOMPONENT_CONTROL c3, unsigned)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr || element >= kElementRecords)
    {
        return 0;
    }
    // Dword 0 precedes the records and each element takes two dwords, the second of which holds
    // the component controls: element 3 uses Dw[8]. Component 0 sits in the highest field and
    // component 3 in the lowest.
    uint32_t& dw = c->Hw.VertexElements.Dw[2 + 2 * element];
    // The four fields are built in a copy and compared as a whole, so the command is marked at
    // most once and not at all when the destination is unchanged.
    uint32_t next = dw;
    PutField(next, 16, 18, c3);
    PutField(next, 20, 22, c2);
    PutField(next, 24, 26, c1);
    PutField(next, 28, 30, c0);
    if (next != dw)
    {
        dw = next;
        MarkDirect(c, S_VERTEX_ELEMENTS);
    }
    return RETVAL_SUCCESS;
}

// The end address: the last byte the fetcher may read (dword 1 + length - 1); a buffer without bytes has
// its null bit set instead.
void CGen5_75StateProcessor::SetVertexBufferLength(unsigned index, const CVertexBufferState* state)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    // The length is only maintained for driver models 1 and 3; without a context the model counts
    // as 0 and the call does nothing.
    const uint32_t model = m_pContext != nullptr ? static_cast<uint32_t>(m_pContext->GetDriverModel()) : 0;
    if (c == nullptr || index >= kBufferRecords || (model != 1 && model != 3))
    {
        return;
    }
    uint32_t length = 0;
    // A given state wins even if its count is 0; the buffer bound at this index is consulted only
    // when no state is passed.
    if (state != nullptr)
    {
        length = state->m_ElementCount; // a vertex-buffer state counts bytes
    }
    else if (const CBufferResource* buffer = c->Api.VertexBuffers[index])
    {
        length = buffer->m_Size;
    }
    // The length is also kept by itself in the buffer's five-dword patch record. For index 2 that
    // is Dw[2 + 10 + 3] = Dw[15], while the command entry starts at Dw[9].
    c->Hw.VertexBufferPatch.Dw[2 + kPatchRecordDwords * index + 3] = length;
    uint32_t* entry = &c->Hw.VertexBuffers.Dw[1 + 4 * index];
    // The start address in entry[1] must already be current, since the end is derived from it:
    // start 0x1000 and length 256 give 0x10FF. For length 0 the end equals the start, avoiding a
    // value below it.
    entry[2] = length != 0 ? entry[1] + length - 1 : entry[1];
    PutBit(entry[0], 13, length == 0);
}

void CGen5_75StateProcessor::SetMaxStreamVertexBufferIndex(unsigned index, unsigned maximum)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr || index >= 4)
    {
        return;
    }
    c->Hw.PerIndex[index].Dw[3] = maximum;
    // The four limits have consecutive command bits, so changing one index marks only its own
    // command.
    MarkDirect(c, S_STREAM_VERTEX_BUFFER_INDEX + index);
}

// Stream-output index limits: how many whole vertices still fit each declared target, then the family's
// step that moves the append positions.
RETVAL CGen5_75StateProcessor::SetStreamOutputBufferState()
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    const CStreamOutput* so = static_cast<const CStreamOutput*>(c->Api.StreamOutput);
    if (so == nullptr)
    {
        // With no stream output bound the index must not advance, so the post-increment bit is
        // cleared, and the base class step is not run.
        PutBit(c->Hw.GeometryShaderUnit.Dw[6], 27, false);
        MarkIndirect(c, I_GS_UNIT);
        return RETVAL_SUCCESS;
    }
    CPrivateResourceManager* manager = m_pContext != nullptr ? m_pContext->GetResourceManager() : nullptr;
    RETVAL r = RETVAL_SUCCESS;
    unsigned declaration = 0;
    for (unsigned i = 0; i < 4; ++i)
    {
        if (!so->IsSlotDeclared(i))
        {
            // An undeclared slot gets the largest index so that it never restricts the others,
            // whereas a declared slot without a target gets 0 below.
            SetMaxStreamVertexBufferIndex(i, 0xFFFFFFFFu);
            continue;
        }
        const CSurfaceState* target = static_cast<const CSurfaceState*>(c->Api.StreamOutputBufferStates[i]);
        if (target == nullptr)
        {
            SetMaxStreamVertexBufferIndex(i, 0);
            continue;
        }
        CResource* resource = static_cast<CResource*>(target->m_pResource);
        if (resource == nullptr || static_cast<uint32_t>(resource->m_Type) != kStreamOutputTargetType)
        {
            // Leaving the iteration here keeps the limit already held for this slot; the later
            // skips for a zero stride or an unchanged append stride do the same.
            continue;
        }
        uint32_t stride = 0;
        if (so->IsMultipleElementBuffer(false))
        {
            stride = so->GetStreamOutputStrideInBytes(0);
        }
        else
        {
            const SStreamOutputDeclaration* d = so->GetStreamOutputDeclaration(declaration++);
            // Each component takes four bytes: a mask of 0x7 has three components and gives a
            // stride of 12.
            stride = d != nullptr ? 4 * MaskComponents(d->Mask) : 0;
        }
        if (stride == 0)
        {
            continue;
        }
        CBufferResource* buffer = static_cast<CBufferResource*>(resource);
        const uint32_t offset = c->Api.StreamOutputBufferOffsets[i];
        const uint32_t size = buffer->m_Size;
        if (offset == kAppendOffset)
        {
            // The limit is counted in vertices, so when appending it has to be recomputed only if
            // the vertex size differs from the one last used with this buffer.
            if (stride == buffer->m_LastStride)
            {
                continue;
            }
            CPrivateResource* counters = dynamic_cast<CPrivateResource*>(c->Api.StreamOutputCompanionResources[i]);
            if (counters == nullptr || manager == nullptr)
            {
                continue;
            }
            const PIPETAG tag = counters->m_LastUseTag;
            const PIPETAG completed = manager->GetCompletedTag();
            // Tags are compared by their distance from the completed tag, not by raw value. With
            // completed 10 and issued 15, tag 12 gives 2 <= 5 and is still outstanding.
            const bool outstanding = tag != completed && tag - completed <= manager->GetIssuedTag() - completed;
            if (outstanding && !manager->IsTagComplete(tag))
            {
                // The counters are not final yet, so the slot is reported as having no room
                // instead of stalling here. The loop still goes on to the remaining slots.
                r = RETVAL_NO_ROOM;
                continue;
            }
            manager->WaitOnTagComplete(tag);
            const uint32_t* words = static_cast<const uint32_t*>(counters->Lock(SLockFlags{kLockForRead}));
            if (words == nullptr)
            {
                r = RETVAL_NO_ROOM;
                continue;
            }
            // A full buffer has no room left: 0, never a wrapped count.
            const uint64_t written = uint64_t(buffer->m_WriteOffset) + uint64_t(buffer->m_LastStride) * words[0];
            // words[0] counts vertices of the old stride. Size 1024, write offset 0, old stride 16
            // and 20 vertices give 320 bytes used; a new stride of 12 then leaves 704 / 12 = 58
            // whole vertices. The 64-bit sum keeps the product from overflowing.
            SetMaxStreamVertexBufferIndex(i, written < size ? static_cast<uint32_t>((size - written) / stride) : 0);
            counters->Unlock();
            continue;
        }
        if (buffer->m_DataPending == 0)
        {
            continue;
        }
        // An explicit offset needs no counters: size 256, offset 64 and stride 12 leave 192 / 12 =
        // 16 vertices. The comparison prevents the subtraction from wrapping when the offset lies
        // at or past the end.
        SetMaxStreamVertexBufferIndex(i, offset < size ? (size - offset) / stride : 0);
    }
    // Returning before the base class step leaves the append positions unmoved, so a repeated call
    // computes from the same starting point. Limits already set for other slots remain written.
    if (Failed(r) || r == RETVAL_NO_ROOM)
    {
        return RETVAL_NO_ROOM;
    }
    // Has to come last, because the limits above are computed from the write offset and stride as
    // they were before this step.
    return CGen5StateProcessor::SetStreamOutputBufferState();
}

// Statistics.

bool CGen5_75StateProcessor::SetStatisticsEnable(bool enable)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return false;
    }
    // Must be stored before SetStatisticsState runs, which reads the flag from the record and not
    // from an argument.
    c->Sw.StatisticsEnable = enable ? 1 : 0;
    SetStatisticsState();
    // Mode bit 5 drives a second geometry shader bit, bit 9, which the table in SetStatisticsState
    // does not cover; that table handles bit 10 from mode bit 4.
    const bool on = enable && (c->Sw.StatisticsMode & (1u << 5)) != 0;
    if (PutBit(c->Hw.GeometryShaderUnit.Dw[4], 9, on))
    {
        MarkIndirect(c, I_GS_UNIT);
    }
    return true;
}

bool CGen5_75StateProcessor::SetStatisticsMode(SStatisticsMode mode)
{
    return CGen5StateProcessor::SetStatisticsMode(mode);
}

RETVAL CGen5_75StateProcessor::SetStatisticsState()
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    const bool enable = c->Sw.StatisticsEnable != 0;
    const uint32_t mode = c->Sw.StatisticsMode;
    // A counter runs only if the global switch and its own mode bit are both set, so disabling
    // statistics clears every bit in the table without losing the stored mode.
    const auto on = [&](uint32_t bit) { return enable && ((mode >> bit) & 1u) != 0; };
    G4HDL::S3DStateContext& hw = c->Hw;
    struct SRow
    {
        uint32_t* dw;
        uint32_t bit;
        uint32_t modeBit;
        uint32_t indirect; // an I bit, or S bit + 64 for the command
    };
    // Strips-fans and clipper share mode bit 6 and therefore switch together. Vertex fetch is a
    // command and not a unit, so its mark is stored with 64 added; the loop subtracts it again
    // before calling MarkDirect.
    const SRow rows[7] = {
        {&hw.VertexFetchStatistics.Dw[0], 0, 0, 64 + S_VERTEX_FETCH_STATISTICS},
        {&hw.VertexShaderUnit.Dw[4], 10, 1, I_VS_UNIT},
        {&hw.GeometryShaderUnit.Dw[4], 10, 4, I_GS_UNIT},
        {&hw.StripsFansUnit.Dw[4], 10, 6, I_SF_UNIT},
        {&hw.ClipperUnit.Dw[4], 10, 6, I_CLIP_UNIT},
        {&hw.WindowerUnit.Dw[4], 0, 7, I_WM_UNIT},
        {&hw.ColorCalculatorUnit.Dw[5], 15, 8, I_CC_UNIT},
    };
    for (const SRow& row : rows)
    {
        // A false result from PutBit skips the marking, which keeps unaffected units from being
        // marked.
        if (!PutBit(*row.dw, row.bit, on(row.modeBit)))
        {
            continue;
        }
        if (row.indirect >= 64)
        {
            MarkDirect(c, row.indirect - 64);
        }
        else
        {
            MarkIndirect(c, row.indirect);
        }
    }
    return RETVAL_SUCCESS;
}

// Heap, surface template, monochrome filter.

RETVAL CGen5_75StateProcessor::SetGeneralStateHeap(CPrivateResource* heap)
{
    // Stored before the context check, so the heap is remembered even when there is no record to
    // write to.
    m_pGeneralStateHeap = heap;
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    const uint32_t model = m_pContext != nullptr ? static_cast<uint32_t>(m_pContext->GetDriverModel()) : 0;
    if (heap != nullptr && (model == 1 || model == 3))
    {
        const uint64_t start = heap->m_MemoryAddress;
        const uint64_t end = start + heap->m_Size;
        uint32_t* dw = c->Hw.StateBaseAddress.Dw;
        // Addresses are written as 4 KB page numbers into bits 12 to 31. A heap at 0x345000 of
        // size 0x10000 gives base 0x345 and bound 0x355; dwords 1 and 4 take the base, 5 and 7 the
        // bound.
        const uint32_t base = static_cast<uint32_t>(start >> 12);
        const uint32_t bound = static_cast<uint32_t>(end >> 12);
        PutField(dw[1], 12, 31, base);
        PutField(dw[4], 12, 31, base);
        PutField(dw[5], 12, 31, bound);
        PutField(dw[7], 12, 31, bound);
    }
    // The command is marked even for a null heap or another driver model, in which case the
    // address fields keep their earlier contents.
    MarkDirect(c, S_STATE_BASE_ADDRESS);
    return RETVAL_SUCCESS;
}

void CGen5_75StateProcessor::SetSurfaceStateCubemapCornerMode(unsigned faces)
{
    if (m_pGen4Context != nullptr)
    {
        // All six low bits must be present: 0x3F sets the mode and 0x1F clears it. Workaround(40,
        // 6) forces it off even for a full set of faces.
        PutBit(m_pGen4Context->Hw.SurfaceState.Dw[0], 9, (faces & 0x3Fu) == 0x3Fu && !Workaround(40, 6));
    }
}

bool CGen5_75StateProcessor::SetMonochromeFilterDimensions(unsigned width, unsigned height)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    const uint32_t lo = Caps(HWCAPS_MONOCHROME_FILTER_MIN);
    const uint32_t hi = Caps(HWCAPS_MONOCHROME_FILTER_MAX);
    if (c == nullptr || width < lo || width > hi || height < lo || height > hi)
    {
        // Rejected sizes, unchanged sizes and accepted ones all return true, so the result does
        // not tell a caller whether the size was taken.
        return true;
    }
    if (c->Sw.MonochromeFilterWidth == width && c->Sw.MonochromeFilterHeight == height)
    {
        return true;
    }
    CGen5StateProcessor::SetMonochromeFilterDimensions(width, height);
    PutField(c->Hw.MonofilterSize.Dw[1], 0, 2, height);
    PutField(c->Hw.MonofilterSize.Dw[1], 3, 5, width);
    MarkDirect(c, S_MONOCHROME_FILTER_SIZE);
    return true;
}

void CGen5_75StateProcessor::SetMonofilterSizeCommand(const void* in)
{
    if (m_pGen4Context != nullptr && in != nullptr)
    {
        // Copies the two command dwords as they are, so the source must provide 8 bytes. The
        // remembered width and height that SetMonochromeFilterDimensions compares against are not
        // updated.
        std::memcpy(m_pGen4Context->Hw.MonofilterSize.Dw, in, 8);
    }
}

void CGen5_75StateProcessor::GetMonofilterSizeCommand(void* out) const
{
    if (m_pGen4Context != nullptr && out != nullptr)
    {
        // The destination needs room for 8 bytes and is left unwritten when there is no context
        // record.
        std::memcpy(out, m_pGen4Context->Hw.MonofilterSize.Dw, 8);
    }
}

} // namespace GHAL3D
