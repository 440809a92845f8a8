// CGen4PrivateStateProcessor: the setters of the address-carrying command images (pipelined state
// pointers, binding-table pointers, constant buffer, command-streamer URB state, system instruction
// pointer), each marking its DirectStateDirtyFlags bit, and of the surface-state, binding-table and
// sampler templates the stream builds the colour buffer's and samplers' states from.
#include "GHAL3D/state/Gen4PrivateStateProcessor.h"

#include <cstring>

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

// Keeps the low 32 bits only, so on a 64-bit build the value passed must already be an address
// that fits in 32 bits.
uint32_t Address(const void* address)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}

} // namespace

// Pipelined state pointers: d1 VS ... d6 CC, address bits 5-31; GS and CLIP also carry bit 0 (enable).
void CGen4PrivateStateProcessor::PutPipelinedPointer(uint32_t dword, const void* address, bool enableBit)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    // A misaligned address is dropped without an error: the old pointer stays in the image and no
    // dirty bit is set.
    if (c == nullptr || !IsAligned(address, HWCAPS_UNIT_POINTER_GRANULARITY))
    {
        return;
    }
    uint32_t& field = c->Hw.PipelinedStatePointers.Dw[dword];
    // The shift out and back leaves the address in place: 0x12345660 becomes 0x91A2B3 and lands in
    // bits 5-31 as 0x12345660 again. Bits 0-4 are not part of this write, so the enable bit needs
    // its own.
    PutField(field, 5, 31, Address(address) >> 5);
    if (enableBit)
    {
        // For the two stages that can be switched off, the enable follows the pointer, so the two
        // cannot disagree after an accepted call.
        PutBit(field, 0, address != nullptr);
    }
    MarkDirect(c, S_PIPELINED_STATE_POINTERS);
}

void CGen4PrivateStateProcessor::SetPipelinedStateVertexShaderPointer(const void* address)
{
    PutPipelinedPointer(1, address, false);
}

void CGen4PrivateStateProcessor::SetPipelinedStateGeometryShaderPointer(const void* address)
{
    PutPipelinedPointer(2, address, true);
}

// Workaround 46.0: a clipper switched on or off is flushed by the state emission.
void CGen4PrivateStateProcessor::SetPipelinedStateClipperPointer(const void* address)
{
    PutPipelinedPointer(3, address, true);
    SGen4StateProcessorContext* c = m_pGen4Context;
    // Must follow the pointer write, because it compares the new enable bit with the one last sent
    // to the hardware. Moving from one clipper state to another leaves the bit at 1 and asks for
    // no flush.
    if (c != nullptr && Workaround(46, 0) &&
        GetField(c->Hw.PipelinedStatePointers.Dw[3], 0, 0) !=
            GetField(GetLastSent().Hw.PipelinedStatePointers.Dw[3], 0, 0))
    {
        // The request is only ever raised here. Switching the clipper on and back off before an
        // emission therefore leaves it standing.
        c->Sw.ClipperFlushRequest = 1;
    }
}

void CGen4PrivateStateProcessor::SetPipelinedStateStripsFansPointer(const void* address)
{
    PutPipelinedPointer(4, address, false);
}

void CGen4PrivateStateProcessor::SetPipelinedStateWindowerPointer(const void* address)
{
    PutPipelinedPointer(5, address, false);
}

void CGen4PrivateStateProcessor::SetPipelinedStateColorCalculatorPointer(const void* address)
{
    PutPipelinedPointer(6, address, false);
}

// Replaces the whole image, header dword included, so the source must hold a complete command of
// that size. Addresses inside it are taken as they are, without the alignment check of the single
// setters.
void CGen4PrivateStateProcessor::SetPipelinedStatePointersCommand(const void* command)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c != nullptr && command != nullptr)
    {
        std::memcpy(c->Hw.PipelinedStatePointers.Dw, command, sizeof(c->Hw.PipelinedStatePointers.Dw));
        MarkDirect(c, S_PIPELINED_STATE_POINTERS);
    }
}

// Binding-table pointers: d1 VS ... d5 WM, bits 5-31.
void CGen4PrivateStateProcessor::PutBindingTablePointer(uint32_t dword, const void* address)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    // As with the pipelined pointers, a misaligned address leaves both the image and the dirty
    // flags as they were.
    if (c == nullptr || !IsAligned(address, HWCAPS_BINDING_TABLE_GRANULARITY))
    {
        return;
    }
    // These pointers carry no enable bit; only bits 5-31 change.
    PutField(c->Hw.BindingTablePointers.Dw[dword], 5, 31, Address(address) >> 5);
    MarkDirect(c, S_BINDING_TABLE_POINTERS);
}

void CGen4PrivateStateProcessor::SetBindingTableVertexShaderPointer(const void* address)
{
    PutBindingTablePointer(1, address);
}

void CGen4PrivateStateProcessor::SetBindingTableGeometryShaderPointer(const void* address)
{
    PutBindingTablePointer(2, address);
}

void CGen4PrivateStateProcessor::SetBindingTableClipperPointer(const void* address)
{
    PutBindingTablePointer(3, address);
}

void CGen4PrivateStateProcessor::SetBindingTableStripsFansPointer(const void* address)
{
    PutBindingTablePointer(4, address);
}

void CGen4PrivateStateProcessor::SetBindingTableWindowerPointer(const void* address)
{
    PutBindingTablePointer(5, address);
}

void CGen4PrivateStateProcessor::SetBindingTablePointersCommand(const void* command)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c != nullptr && command != nullptr)
    {
        std::memcpy(c->Hw.BindingTablePointers.Dw, command, sizeof(c->Hw.BindingTablePointers.Dw));
        MarkDirect(c, S_BINDING_TABLE_POINTERS);
    }
}

// The enable lives in dword 0 and the address in dword 1, so this call and
// SetConstantBufferPointer can come in either order without disturbing each other.
void CGen4PrivateStateProcessor::SetConstantBufferEnable(bool enable)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c != nullptr)
    {
        PutBit(c->Hw.ConstantBuffer.Dw[0], 8, enable);
        MarkDirect(c, S_CONSTANT_BUFFER);
    }
}

// d1: bits 6-31 the address, bits 0-5 the size in 64-byte units less one; no address and no size
// clear it.
void CGen4PrivateStateProcessor::SetConstantBufferPointer(const void* address, unsigned size)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    // Clearing the pointer leaves the enable bit in dword 0 alone; turning the buffer off takes a
    // separate SetConstantBufferEnable call.
    if (c != nullptr && address == nullptr && size == 0)
    {
        c->Hw.ConstantBuffer.Dw[1] = 0;
        MarkDirect(c, S_CONSTANT_BUFFER);
        return;
    }
    // The six-bit size field can express 1 to 64 units, which is 64 to 4096 bytes. Anything
    // outside that, or misaligned, leaves the previous buffer in force.
    if (c == nullptr || size == 0 || size > 64 * 64 ||
        !IsAligned(address, HWCAPS_CONSTANT_BUFFER_GRANULARITY))
    {
        return;
    }
    // The size is rounded up to whole units: 100 bytes give (100 + 63) / 64 - 1 = 1, meaning two
    // units, and 4096 bytes give 63, the largest value. Masking the low address bits keeps them
    // from mixing with the size.
    c->Hw.ConstantBuffer.Dw[1] = (Address(address) & ~0x3Fu) | ((size + 63) / 64 - 1);
    MarkDirect(c, S_CONSTANT_BUFFER);
}

void CGen4PrivateStateProcessor::SetConstantBufferCommand(const void* command)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c != nullptr && command != nullptr)
    {
        std::memcpy(c->Hw.ConstantBuffer.Dw, command, sizeof(c->Hw.ConstantBuffer.Dw));
        MarkDirect(c, S_CONSTANT_BUFFER);
    }
}

// The URB state has no field setters here; it is replaced as a complete command image.
void CGen4PrivateStateProcessor::SetCommandStreamerUnitCommand(const void* command)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c != nullptr && command != nullptr)
    {
        std::memcpy(c->Hw.UrbState.Dw, command, sizeof(c->Hw.UrbState.Dw));
        MarkDirect(c, S_CS_URB_STATE);
    }
}

void CGen4PrivateStateProcessor::SetSystemInstructionPointer(const void* address)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr || !IsAligned(address, HWCAPS_SIP_GRANULARITY))
    {
        return;
    }
    // This pointer has 16-byte steps, so four low bits are left out of the field instead of the
    // five used by the state pointers above.
    PutField(c->Hw.SystemInstructionPointer.Dw[1], 4, 31, Address(address) >> 4);
    MarkDirect(c, S_SYSTEM_INSTRUCTION_POINTER);
}

void CGen4PrivateStateProcessor::SetSystemInstructionPointerCommand(const void* command)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c != nullptr && command != nullptr)
    {
        std::memcpy(c->Hw.SystemInstructionPointer.Dw, command, sizeof(c->Hw.SystemInstructionPointer.Dw));
        MarkDirect(c, S_SYSTEM_INSTRUCTION_POINTER);
    }
}

// Templates.

void CGen4PrivateStateProcessor::SetSurfaceStateType(GFX3DSTATE_SURFACETYPE type)
{
    // The field has three bits, so only codes 0 to 7 are accepted. This setter and the template
    // setters after it mark nothing dirty: they edit an image that has to be copied out, so they
    // must run before CopySurfaceStateCommand. They must also run after SetSurfaceStateCommand,
    // which can overwrite the whole template.
    if (m_pGen4Context != nullptr && type < 8)
    {
        PutField(m_pGen4Context->Hw.SurfaceState.Dw[0], 29, 31, type);
    }
}

void CGen4PrivateStateProcessor::SetSurfaceStateColorBlendEnable(bool enable)
{
    if (m_pGen4Context != nullptr)
    {
        PutBit(m_pGen4Context->Hw.SurfaceState.Dw[0], 13, enable);
    }
}

// d0 bits 16, 15, 14, 17 disable red, green, blue, alpha writes.
void CGen4PrivateStateProcessor::SetSurfaceStateRenderTargetComponentWriteEnables(SVector4<bool> enables)
{
    if (m_pGen4Context == nullptr)
    {
        return;
    }
    uint32_t& d0 = m_pGen4Context->Hw.SurfaceState.Dw[0];
    // The hardware bits are disables, hence the negation: enables of true, true, true, false set
    // only bit 17 and block alpha.
    PutBit(d0, 16, !enables.X);
    PutBit(d0, 15, !enables.Y);
    PutBit(d0, 14, !enables.Z);
    PutBit(d0, 17, !enables.W);
}

void CGen4PrivateStateProcessor::SetSurfaceStateRenderTargetDimensions(unsigned width, unsigned height,
                                                                       unsigned mipCount,
                                                                       unsigned arrayElement)
{
    // Sizes and mip count are stored less one, so a zero would wrap to the largest value; such a
    // call changes nothing at all.
    if (m_pGen4Context == nullptr || width == 0 || height == 0 || mipCount == 0)
    {
        return;
    }
    uint32_t* surface = m_pGen4Context->Hw.SurfaceState.Dw;
    // The 13-bit fields reach 8192 pixels, stored as 8191. The array element below is an index and
    // goes in without the subtraction.
    PutField(surface[2], 6, 18, width - 1);
    PutField(surface[2], 19, 31, height - 1);
    PutField(surface[2], 2, 5, mipCount - 1);
    PutField(surface[4], 17, 27, arrayElement);
}

void CGen4PrivateStateProcessor::SetBindingTableStateCommand(const void* address)
{
    if (m_pGen4Context != nullptr && IsAligned(address, HWCAPS_BINDING_TABLE_ENTRY_GRANULARITY))
    {
        // The entry holds the address of a surface state in 32-byte steps; bits 0-4 keep their
        // contents.
        PutField(m_pGen4Context->Hw.BindingTableEntry.Dw[0], 5, 31, Address(address) >> 5);
    }
}

void CGen4PrivateStateProcessor::SetSamplerStateDefaultColorPointer(const void* address)
{
    if (m_pGen4Context != nullptr && IsAligned(address, HWCAPS_DEFAULT_COLOR_GRANULARITY))
    {
        // Dword 2 is the sampler's only address field, and SetSamplerStateCommand replaces it
        // along with the rest of the template, so the pointer has to be set after that call.
        PutField(m_pGen4Context->Hw.SamplerState.Dw[2], 5, 31, Address(address) >> 5);
    }
}

void CGen4PrivateStateProcessor::ClearSurfaceStateCubemapCornerMode()
{
    if (m_pGen4Context != nullptr)
    {
        PutBit(m_pGen4Context->Hw.SurfaceState.Dw[0], 9, false);
    }
}

// The destination needs room for kSurfaceStateCommandSize bytes. Without a context it is left
// untouched, so the caller cannot count on it being filled.
void CGen4PrivateStateProcessor::CopySurfaceStateCommand(void* out) const
{
    static_assert(sizeof(G4HDL::S3DStateContext::SurfaceState) == kSurfaceStateCommandSize, "six dwords");
    if (m_pGen4Context != nullptr && out != nullptr)
    {
        std::memcpy(out, m_pGen4Context->Hw.SurfaceState.Dw, kSurfaceStateCommandSize);
    }
}

} // namespace GHAL3D
