// CPublicStateProcessor: the API setters whose body the interface gives. Each compares the new value with
// the stored one and, on a change, stores it and marks its DirtyFlags bit; the stream-output offset is
// stored and marked every time.
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/StateProcessor.h"

#include <cstring>

namespace GHAL3D
{

namespace
{

// Writes API state into the context record m_pStateContext points at, so a context must be current
// before a setter runs. Scalar state goes through one shared helper; slot and point-width setters
// first test their argument against m_Caps and return false with nothing changed when it is out of
// range. Nothing here sends state to the GPU: the setters only leave values and dirty marks in the
// record. The stream-output setter also writes to the bound buffer itself.
template <class T>
bool StoreValue(T& field, T value, uint64_t& dirty, uint32_t bit)
{
    if (field != value)
    {
        field = value;
        dirty |= DirtyBit(bit);
    }
    return true;
}

// Compares floats by bit pattern, so 0.0 (0x00000000) and -0.0 (0x80000000) count as different
// although == calls them equal. The memcpy reads the bits without breaking aliasing rules.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

} // namespace

bool CPublicStateProcessor::SetPrimitiveTopology(PRIMITIVE_TOPOLOGY_TYPE topology)
{
    return StoreValue(m_pStateContext->PrimitiveTopology, topology, m_pStateContext->DirtyFlags,
                      DIRTY_PRIMITIVE_TOPOLOGY);
}

bool CPublicStateProcessor::SetFrontfaceFillMode(RENDERSTATE_FILL_MODE mode)
{
    return StoreValue(m_pStateContext->FrontfaceFillMode, mode, m_pStateContext->DirtyFlags,
                      DIRTY_FRONTFACE_FILL_MODE);
}

bool CPublicStateProcessor::SetBackfaceFillMode(RENDERSTATE_FILL_MODE mode)
{
    return StoreValue(m_pStateContext->BackfaceFillMode, mode, m_pStateContext->DirtyFlags,
                      DIRTY_BACKFACE_FILL_MODE);
}

bool CPublicStateProcessor::SetIndexBufferFormat(SURFACE_FORMAT format)
{
    return StoreValue(m_pStateContext->IndexBufferFormat, format, m_pStateContext->DirtyFlags,
                      DIRTY_INDEX_BUFFER_FORMAT);
}

bool CPublicStateProcessor::SetIndexBufferAddressOffset(unsigned offset)
{
    // The helper deduces T from both the field and the value, so the cast keeps the two types
    // identical.
    return StoreValue(m_pStateContext->IndexBufferAddressOffset, static_cast<uint32_t>(offset),
                      m_pStateContext->DirtyFlags, DIRTY_INDEX_BUFFER_OFFSET);
}

bool CPublicStateProcessor::SetIndexBufferCutEnable(bool enable)
{
    return StoreValue(m_pStateContext->IndexBufferCutEnable, static_cast<uint8_t>(enable ? 1 : 0),
                      m_pStateContext->DirtyFlags, DIRTY_INDEX_BUFFER_CUT);
}

// One DirtyFlags bit covers the pitches of all slots, and VertexBufferDirtyMask tells which slots
// changed.
bool CPublicStateProcessor::SetVertexBufferPitch(unsigned slot, unsigned pitch)
{
    // The caps limit is a runtime value; the constant bounds the record's array whatever the caps
    // say.
    if (slot >= m_Caps.VertexBufferSlots || slot >= kVertexBufferSlotCount)
    {
        return false;
    }
    SStateProcessorContext& r = *m_pStateContext;
    if (r.VertexBufferPitch[slot] != pitch)
    {
        r.VertexBufferPitch[slot] = pitch;
        r.DirtyFlags |= DirtyBit(DIRTY_VERTEX_BUFFER_PITCH);
        // Slot 3 sets 0x8. The 64-bit one keeps the shift valid for slots of 32 and above. The
        // offset setter marks the same mask, so only DirtyFlags tells a pitch change from an
        // offset change.
        r.VertexBufferDirtyMask |= 1ull << slot;
    }
    return true;
}

bool CPublicStateProcessor::SetVertexBufferAddressOffset(unsigned slot, unsigned offset)
{
    if (slot >= m_Caps.VertexBufferSlots || slot >= kVertexBufferSlotCount)
    {
        return false;
    }
    SStateProcessorContext& r = *m_pStateContext;
    if (r.VertexBufferAddressOffset[slot] != offset)
    {
        r.VertexBufferAddressOffset[slot] = offset;
        r.DirtyFlags |= DirtyBit(DIRTY_VERTEX_BUFFER_OFFSET);
        r.VertexBufferDirtyMask |= 1ull << slot;
    }
    return true;
}

bool CPublicStateProcessor::SetPointWidthMin(float width)
{
    // Written as a negated "inside the range" test so that NaN, which fails every comparison, is
    // refused too.
    if (!(width >= m_Caps.PointWidthMin && width <= m_Caps.PointWidthMax))
    {
        return false;
    }
    SStateProcessorContext& r = *m_pStateContext;
    if (FloatBits(r.PointWidthMin) != FloatBits(width))
    {
        r.PointWidthMin = width;
        r.DirtyFlags |= DirtyBit(DIRTY_POINT_WIDTH);
    }
    return true;
}

bool CPublicStateProcessor::SetPointWidthMax(float width)
{
    if (!(width >= m_Caps.PointWidthMin && width <= m_Caps.PointWidthMax))
    {
        return false;
    }
    SStateProcessorContext& r = *m_pStateContext;
    if (FloatBits(r.PointWidthMax) != FloatBits(width))
    {
        r.PointWidthMax = width;
        // Minimum and maximum share this bit, so it does not tell which of the two changed.
        r.DirtyFlags |= DirtyBit(DIRTY_POINT_WIDTH);
    }
    return true;
}

bool CPublicStateProcessor::SetStreamOutputBufferOffset(unsigned slot, unsigned offset)
{
    if (slot >= m_Caps.StreamOutputBuffers || slot >= kStreamOutputSlotCount)
    {
        return false;
    }
    SStateProcessorContext& r = *m_pStateContext;
    r.StreamOutputBufferOffsets[slot] = offset;
    // Each slot has its own bit here, counted up from the base: slot 2 marks
    // DIRTY_STREAM_OUTPUT_OFFSET + 2. The bits after the base must therefore stay reserved for the
    // slots.
    r.DirtyFlags |= DirtyBit(DIRTY_STREAM_OUTPUT_OFFSET + slot);
    // This value is stored and marked like any other, but the buffer keeps the write offset and
    // written size it already has.
    if (offset == 0xFFFFFFFFu)
    {
        return true;
    }
    // An empty slot, or a target without a buffer, has no write offset to set.
    CSurfaceState* target = static_cast<CSurfaceState*>(r.StreamOutputBufferStates[slot]);
    if (target == nullptr || target->m_pResource == nullptr ||
        !IsBufferResourceType(target->m_pResource->m_Type))
    {
        return true;
    }
    // static_cast checks nothing at run time, so the resource type test above must come first.
    CBufferResource* buffer = static_cast<CBufferResource*>(static_cast<CResource*>(target->m_pResource));
    // These fields belong to the buffer, not to the context record, so the new offset holds
    // wherever the buffer is used. The written size restarts at zero with it.
    buffer->m_WriteOffset = offset;
    buffer->m_OffsetValid = 1;
    buffer->m_WrittenSize = 0;
    return true;
}

// Only raises the request: passing false leaves an earlier one standing, and no DirtyFlags bit is
// marked.
bool CPublicStateProcessor::SetVertexCacheInvalidateEnable(bool enable)
{
    if (enable)
    {
        m_pStateContext->VertexCacheInvalidate = 1;
    }
    return true;
}

bool CPublicStateProcessor::SetVertexElement(unsigned index, SVertexElement element)
{
    if (index >= m_Caps.VertexElementSlots || index >= kVertexElementSlotCount)
    {
        return false;
    }
    SStateProcessorContext& r = *m_pStateContext;
    // Compares the whole element byte for byte, so a difference in any field counts as a change.
    if (std::memcmp(&r.VertexElements[index], &element, sizeof(SVertexElement)) != 0)
    {
        r.VertexElements[index] = element;
        r.DirtyFlags |= DirtyBit(DIRTY_VERTEX_ELEMENTS);
    }
    // Runs even when the element is unchanged. The record remembers one special index, the last
    // one set: after 2 and then 5 are set as special it holds 5, and rewriting 2 as an ordinary
    // element leaves it at 5. Only rewriting 5 as ordinary or invalid resets it to kNoSlot.
    if (element.Usage == kSpecialVertexElementUsage && element.Valid != 0)
    {
        r.SpecialVertexElement = index;
    }
    else if (r.SpecialVertexElement == index)
    {
        r.SpecialVertexElement = kNoSlot;
    }
    return true;
}

} // namespace GHAL3D
