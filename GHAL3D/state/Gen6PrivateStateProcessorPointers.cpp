// CGen6PrivateStateProcessor: the pointer commands that the dynamic-state and binding-table streams fill
// with heap offsets, the fields of the surface-state slot, the binding-table entry, and the getters with
// which the dynamic-state stream copies the indirect-state blocks out of the current hardware image.
#include "GHAL3D/hdl/G6SurfaceFormats.h"
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"

#include <string.h>

namespace GHAL3D
{

namespace
{

// Bits below lo of a pointer dword (change and reserved bits).
uint32_t LowMask(uint32_t lo)
{
    // lo must stay below 32, since a 32-bit shift by 32 is undefined. LowMask(5) gives 0x1F, and
    // LowMask(0) gives 0, which keeps no old bits.
    return (1u << lo) - 1u;
}

// Bit position of a power-of-two granularity.
uint32_t Log2(uint32_t value)
{
    // __builtin_clz is undefined for 0, hence the separate case. For 64 it counts 25 leading
    // zeros, so the result is 31 - 25 = 6.
    return value == 0 ? 0u : 31u - static_cast<uint32_t>(__builtin_clz(value));
}

// raw is a multiple of granularity (not 0); a power of two needs no division.
bool MultipleOf(uintptr_t raw, uint32_t granularity)
{
    // With granularity 32 an offset of 0x60 passes, because 0x60 & 0x1F is 0, while 0x50 leaves
    // 0x10 and fails. Offset 0 is a multiple of every granularity.
    return (granularity & (granularity - 1)) == 0 ? (raw & (granularity - 1)) == 0 : raw % granularity == 0;
}

} // namespace

// The pointer is never dereferenced; its numeric value is the heap offset. On refusal the function
// returns false and leaves value untouched, so callers may use value only after true.
// granularityWord indexes the capability words, which supply the required alignment.
bool CGen6PrivateStateProcessor::PointerOffset(const void* offset, uint32_t granularityWord, uint32_t& value) const
{
    const uintptr_t raw = reinterpret_cast<uintptr_t>(offset);
    const uint32_t granularity = m_HwCaps.Words[granularityWord];
    // An offset the 32-bit field cannot hold would be stored truncated; it is refused like a misaligned one.
    if (!HasContext() || granularity == 0 || raw > 0xFFFFFFFFu || !MultipleOf(raw, granularity))
    {
        // The zero-granularity test has to come before MultipleOf, which excludes 0 from its
        // inputs. Offset 0 is not an error here and gets through with value 0.
        return false;
    }
    value = static_cast<uint32_t>(raw);
    return true;
}

// Stores the offset and marks the command dirty even when the same value is written again. The
// caller passes lo itself, so the split between kept bits and pointer bits does not follow from
// the granularity as it does in SetPointerOnChange.
void CGen6PrivateStateProcessor::SetPointerAlways(uint32_t& dword, const void* offset, uint32_t granularityWord,
                                                  uint32_t lo, uint32_t dirtyBit)
{
    uint32_t value = 0;
    if (!PointerOffset(offset, granularityWord, value))
    {
        // A refused offset is dropped silently: the previous pointer stays in the image and
        // nothing is marked dirty.
        return;
    }
    // With lo = 4, an old dword of 0x1003 and offset 0x2040 give 0x2043: the low four bits survive
    // and the rest is replaced.
    dword = (dword & LowMask(lo)) | (value & ~LowMask(lo));
    MarkDirect(0, dirtyBit);
}

// header is the command's first dword, where change bits are only ORed in here, never cleared, so
// changes to several units' pointers add up in one command.
void CGen6PrivateStateProcessor::SetPointerOnChange(uint32_t& dword, uint32_t& header, const void* offset,
                                                    uint32_t granularityWord, uint32_t headerBit, uint32_t dirtyBit)
{
    uint32_t value = 0;
    if (!PointerOffset(offset, granularityWord, value))
    {
        return;
    }
    // The granularity also fixes where the pointer field starts: 32 gives lo = 5. It cannot be 0
    // here, because PointerOffset has already refused that.
    const uint32_t lo = Log2(m_HwCaps.Words[granularityWord]);
    // Only pointer bits are compared, so differing low bits do not count as a change. Writing 0
    // over a field that already holds 0 also returns here, with no change bit and no dirty mark.
    if ((dword & ~LowMask(lo)) == (value & ~LowMask(lo)))
    {
        return;
    }
    dword = (dword & LowMask(lo)) | (value & ~LowMask(lo));
    // A headerBit of 32 means the command has no change bit for this pointer; the test also keeps
    // the shift within its defined range.
    if (headerBit < 32)
    {
        header |= 1u << headerBit;
    }
    MarkDirect(0, dirtyBit);
}

// Colour-calculator-state pointers: written always, bit 0 says whether the block is there.

void CGen6PrivateStateProcessor::SetColorCalculatorBlendStatePointer(const void* offset)
{
    uint32_t value = 0;
    if (PointerOffset(offset, G6HDL::HWCAPS_BLEND_STATE_ALIGNMENT, value))
    {
        uint32_t& d1 = Image().ColorCalculatorStatePointers.Dw[1];
        // Bits 1 to 5 are kept, bits 6 and up come from the offset, and bit 0 is rebuilt each
        // time. An old value of 0x3 with offset 0x1240 becomes 0x1243; with offset 0 it becomes
        // 0x2, which marks the block as absent.
        d1 = (d1 & 0x3Eu) | (value & ~0x3Fu) | (value != 0 ? 1u : 0u);
        MarkDirect(0, 32);
    }
}

void CGen6PrivateStateProcessor::SetColorCalculatorDepthStencilStatePointer(const void* offset)
{
    uint32_t value = 0;
    if (PointerOffset(offset, G6HDL::HWCAPS_DEPTH_STENCIL_STATE_ALIGNMENT, value))
    {
        uint32_t& d2 = Image().ColorCalculatorStatePointers.Dw[2];
        d2 = (d2 & 0x3Eu) | (value & ~0x3Fu) | (value != 0 ? 1u : 0u);
        // All three colour-calculator pointers share dirty bit 32, because they are dwords 1 to 3
        // of one command; changing any of them marks the whole command.
        MarkDirect(0, 32);
    }
}

void CGen6PrivateStateProcessor::SetColorCalculatorStatePointer(const void* offset)
{
    uint32_t value = 0;
    if (PointerOffset(offset, G6HDL::HWCAPS_COLOR_CALCULATOR_STATE_ALIGNMENT, value))
    {
        uint32_t& d3 = Image().ColorCalculatorStatePointers.Dw[3];
        d3 = (d3 & 0x3Eu) | (value & ~0x3Fu) | (value != 0 ? 1u : 0u);
        MarkDirect(0, 32);
    }
}

// Sampler, viewport, scissor and binding-table pointers: written on change with the unit's change bit.

void CGen6PrivateStateProcessor::SetVertexShaderSamplerStatePointer(const void* offset)
{
    // The three sampler setters share this command and dirty bit 33. Each has its own dword and
    // its own change bit in dword 0: 8 for vertex, 9 for geometry and 12 for pixel.
    SCommandImage<4>& c = Image().SamplerStatePointers;
    SetPointerOnChange(c.Dw[1], c.Dw[0], offset, G6HDL::HWCAPS_SAMPLER_STATE_ALIGNMENT, 8, 33);
}

void CGen6PrivateStateProcessor::SetGeometryShaderSamplerStatePointer(const void* offset)
{
    SCommandImage<4>& c = Image().SamplerStatePointers;
    SetPointerOnChange(c.Dw[2], c.Dw[0], offset, G6HDL::HWCAPS_SAMPLER_STATE_ALIGNMENT, 9, 33);
}

void CGen6PrivateStateProcessor::SetPixelShaderSamplerStatePointer(const void* offset)
{
    SCommandImage<4>& c = Image().SamplerStatePointers;
    SetPointerOnChange(c.Dw[3], c.Dw[0], offset, G6HDL::HWCAPS_SAMPLER_STATE_ALIGNMENT, 12, 33);
}

void CGen6PrivateStateProcessor::SetClipperViewportStatePointer(const void* offset)
{
    // Viewport change bits are 10, 11 and 12 for dwords 1, 2 and 3, unlike the 8, 9 and 12 of the
    // sampler and binding-table commands.
    SCommandImage<4>& c = Image().ViewportStatePointers;
    SetPointerOnChange(c.Dw[1], c.Dw[0], offset, G6HDL::HWCAPS_VIEWPORT_STATE_ALIGNMENT, 10, 34);
}

void CGen6PrivateStateProcessor::SetStripsFansViewportStatePointer(const void* offset)
{
    SCommandImage<4>& c = Image().ViewportStatePointers;
    SetPointerOnChange(c.Dw[2], c.Dw[0], offset, G6HDL::HWCAPS_VIEWPORT_STATE_ALIGNMENT, 11, 34);
}

void CGen6PrivateStateProcessor::SetColorCalculatorViewportStatePointer(const void* offset)
{
    SCommandImage<4>& c = Image().ViewportStatePointers;
    // This pointer is checked against its own alignment word, not the one the clipper and
    // strips-fans viewports use.
    SetPointerOnChange(c.Dw[3], c.Dw[0], offset, G6HDL::HWCAPS_COLOR_CALCULATOR_VIEWPORT_ALIGNMENT, 12, 34);
}

void CGen6PrivateStateProcessor::SetScissorRectangleStatePointer(const void* offset)
{
    SCommandImage<2>& c = Image().ScissorStatePointers;
    // The value 32 stands for "no change bit", so dword 0 stays as it is and a new offset shows
    // only through dirty bit 35.
    SetPointerOnChange(c.Dw[1], c.Dw[0], offset, G6HDL::HWCAPS_SCISSOR_STATE_ALIGNMENT, 32, 35);
}

void CGen6PrivateStateProcessor::SetBindingTableVertexShaderPointer(const void* offset)
{
    // Same dword and change-bit layout as the sampler pointers, but with dirty bit 36 and the
    // binding-table alignment.
    SCommandImage<4>& c = Image().BindingTablePointers;
    SetPointerOnChange(c.Dw[1], c.Dw[0], offset, G6HDL::HWCAPS_BINDING_TABLE_POINTER_ALIGNMENT, 8, 36);
}

void CGen6PrivateStateProcessor::SetBindingTableGeometryShaderPointer(const void* offset)
{
    SCommandImage<4>& c = Image().BindingTablePointers;
    SetPointerOnChange(c.Dw[2], c.Dw[0], offset, G6HDL::HWCAPS_BINDING_TABLE_POINTER_ALIGNMENT, 9, 36);
}

void CGen6PrivateStateProcessor::SetBindingTablePixelShaderPointer(const void* offset)
{
    SCommandImage<4>& c = Image().BindingTablePointers;
    SetPointerOnChange(c.Dw[3], c.Dw[0], offset, G6HDL::HWCAPS_BINDING_TABLE_POINTER_ALIGNMENT, 12, 36);
}

void CGen6PrivateStateProcessor::SetSystemInstructionPointer(const void* offset)
{
    // Goes through SetPointerAlways, so repeating the same offset still marks direct bit 0. The
    // low four bits of the dword are preserved.
    SetPointerAlways(Image().SystemInstructionPointer.Dw[1], offset, G6HDL::HWCAPS_SYSTEM_INSTRUCTION_ALIGNMENT, 4,
                     0);
}

void CGen6PrivateStateProcessor::SetSamplerStateDefaultColorPointer(const void* offset)
{
    uint32_t value = 0;
    if (PointerOffset(offset, G6HDL::HWCAPS_SAMPLER_DEFAULT_COLOR_ALIGNMENT, value))
    {
        // This pointer lives inside the sampler state block, not in a pointer command, so the
        // indirect mark is set instead of a direct one. It is written without comparing against
        // the old value.
        uint32_t& d2 = Image().SamplerState.Dw[2];
        d2 = (d2 & LowMask(5)) | (value & ~LowMask(5));
        MarkIndirect(0, G6_ID0_SAMPLER_DEFAULT_COLOR);
    }
}

// Surface-state slot fields.

void CGen6PrivateStateProcessor::SetSurfaceStateType(G6HDL::GFX3DSTATE_SURFACETYPE type)
{
    if (HasContext())
    {
        // The surface-state setters only edit the slot in the image and set no dirty mark.
        SetField(Image().SurfaceState.Dw[0], 31, 29, type);
    }
}

void CGen6PrivateStateProcessor::SetSurfaceStateFormat(SURFACE_FORMAT format)
{
    if (HasContext())
    {
        // The API format is translated to the hardware code first; the field is nine bits wide, 18
        // to 26.
        SetField(Image().SurfaceState.Dw[0], 26, 18, G6HDL::HardwareSurfaceFormat(format));
    }
}

void CGen6PrivateStateProcessor::SetSurfaceStateBaseAddress(unsigned address)
{
    if (HasContext())
    {
        // The address takes the whole dword, so no old bits are kept, and no alignment is checked
        // here.
        Image().SurfaceState.Dw[1] = address;
    }
}

void CGen6PrivateStateProcessor::SetSurfaceStateHeight(unsigned height)
{
    if (HasContext())
    {
        // Height, width and mip count share dword 2, in bits 31-19, 18-6 and 5-2. The numbers are
        // passed on unadjusted, so the caller must supply them in the form the hardware field
        // expects.
        SetField(Image().SurfaceState.Dw[2], 31, 19, height);
    }
}

void CGen6PrivateStateProcessor::SetSurfaceStateWidth(unsigned width)
{
    if (HasContext())
    {
        SetField(Image().SurfaceState.Dw[2], 18, 6, width);
    }
}

void CGen6PrivateStateProcessor::SetSurfaceStateMipCount(unsigned count)
{
    if (HasContext())
    {
        SetField(Image().SurfaceState.Dw[2], 5, 2, count);
    }
}

void CGen6PrivateStateProcessor::SetSurfaceStatePitch(unsigned pitch)
{
    if (HasContext())
    {
        // Pitch and depth share dword 3: pitch fills bits 3 to 19 and depth bits 21 to 31, and bit
        // 20 belongs to neither.
        SetField(Image().SurfaceState.Dw[3], 19, 3, pitch);
    }
}

void CGen6PrivateStateProcessor::SetSurfaceStateDepth(unsigned depth)
{
    if (HasContext())
    {
        SetField(Image().SurfaceState.Dw[3], 31, 21, depth);
    }
}

void CGen6PrivateStateProcessor::SetSurfaceStateRenderTargetViewExtent(unsigned extent)
{
    if (HasContext())
    {
        SetField(Image().SurfaceState.Dw[4], 16, 8, extent);
    }
}

// Binding-table entry.

void CGen6PrivateStateProcessor::SetBindingTableSurfaceStatePointer(const void* offset)
{
    uint32_t value = 0;
    if (PointerOffset(offset, G6HDL::HWCAPS_BINDING_TABLE_ENTRY_ALIGNMENT, value))
    {
        uint32_t& entry = Image().BindingTableEntry;
        // Offset 0x1240 over an old entry of 0x3 gives 0x1243. No dirty mark is set; the entry is
        // picked up by GetBindingTableCommand.
        entry = (entry & LowMask(5)) | (value & ~LowMask(5));
    }
}

void CGen6PrivateStateProcessor::SetBindingTableCommand(const void* entry)
{
    if (HasContext() && entry != nullptr)
    {
        // Replaces the entire entry, including the low five bits that
        // SetBindingTableSurfaceStatePointer preserves, and skips the alignment check. memcpy lets
        // the source sit at any byte address.
        memcpy(&Image().BindingTableEntry, entry, sizeof(uint32_t));
    }
}

void CGen6PrivateStateProcessor::GetBindingTableCommand(unsigned char*& cursor) const
{
    if (HasContext() && cursor != nullptr)
    {
        memcpy(cursor, &Image().BindingTableEntry, GetBindingTableCommandSize());
        // The cursor moves by exactly the copied size, so successive calls write entries back to
        // back. The caller must have that much room left.
        cursor += GetBindingTableCommandSize();
    }
}

// Indirect-state getters.

void CGen6PrivateStateProcessor::GetBlendStateCommand(unsigned index, void* out) const
{
    // The index must be inside both the reported capability and the fixed array, since it is used
    // to read BoundColorBuffers below.
    if (!HasContext() || out == nullptr || index >= m_HwCaps.Words[G6HDL::HWCAPS_VIEWPORTS] ||
        index >= kColorBufferSlotCount)
    {
        return;
    }
    // Blend entries are stored by colour-buffer slot, not by output index: if BoundColorBuffers[1]
    // is 3, index 1 copies BlendState[3].
    const uint32_t slot = ApiRecord().BoundColorBuffers[index];
    if (slot >= G6HDL::kBlendStateEntryCount)
    {
        // A slot number past the table has no blend entry; out is left unwritten, so the caller
        // cannot assume it was filled.
        return;
    }
    memcpy(out, &Image().BlendState[slot], GetBlendStateCommandSize());
}

void CGen6PrivateStateProcessor::GetDepthStencilStateCommand(unsigned char*& cursor) const
{
    if (HasContext() && cursor != nullptr)
    {
        // Copies the whole block and then advances the cursor, as the colour-calculator getter
        // does; without a context or cursor neither happens.
        memcpy(cursor, Image().DepthStencilState, GetDepthStencilStateCommandSize());
        cursor += GetDepthStencilStateCommandSize();
    }
}

void CGen6PrivateStateProcessor::GetColorCalculatorStateCommand(unsigned char*& cursor) const
{
    if (HasContext() && cursor != nullptr)
    {
        memcpy(cursor, Image().ColorCalculatorState, GetColorCalculatorStateCommandSize());
        cursor += GetColorCalculatorStateCommandSize();
    }
}

// entry is the start of an array and size is both the stride and the copy length, so it must equal
// the array's element size. The context is not checked here; each caller does that before touching
// Image().
void CGen6PrivateStateProcessor::CopyIndexedEntry(const void* entry, unsigned size, unsigned index,
                                                  unsigned char*& cursor) const
{
    if (cursor == nullptr || index >= m_HwCaps.Words[G6HDL::HWCAPS_VIEWPORTS] || index >= G6HDL::kViewportCount)
    {
        return;
    }
    // Index 2 with size 8 reads from byte 16. The cursor itself is not moved, unlike in the
    // depth-stencil and colour-calculator getters, so stepping to the next entry is up to the
    // caller.
    memcpy(cursor, static_cast<const unsigned char*>(entry) + static_cast<size_t>(index) * size, size);
}

void CGen6PrivateStateProcessor::GetScissorRectangleCommand(unsigned index, unsigned char*& cursor) const
{
    if (HasContext())
    {
        // The index limits are left to CopyIndexedEntry, which copies nothing for an index out of
        // range, here and in the three viewport getters.
        CopyIndexedEntry(Image().ScissorRectangle, GetScissorRectangleCommandSize(), index, cursor);
    }
}

void CGen6PrivateStateProcessor::GetClipperViewportCommand(unsigned index, unsigned char*& cursor) const
{
    if (HasContext())
    {
        CopyIndexedEntry(Image().ClipperViewport, GetClipperViewportCommandSize(), index, cursor);
    }
}

void CGen6PrivateStateProcessor::GetStripsFansViewportCommand(unsigned index, unsigned char*& cursor) const
{
    if (HasContext())
    {
        CopyIndexedEntry(Image().StripsFansViewport, GetStripsFansViewportCommandSize(), index, cursor);
    }
}

void CGen6PrivateStateProcessor::GetColorCalculatorViewportCommand(unsigned index, unsigned char*& cursor) const
{
    if (HasContext())
    {
        CopyIndexedEntry(Image().ColorCalculatorViewport, GetColorCalculatorViewportCommandSize(), index, cursor);
    }
}

} // namespace GHAL3D
