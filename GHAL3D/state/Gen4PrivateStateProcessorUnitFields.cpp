// CGen4PrivateStateProcessor: the unit-state field setters the indirect-state stream fills the VS, GS,
// CLIP, SF, WM and CC images of the current context with. Each checks its argument against the hardware
// capabilities and leaves the image unchanged when it is out of range or misaligned; none marks a unit,
// since the stream copies the image after filling it.
#include "GHAL3D/state/Gen4ConversionTables.h"
#include "GHAL3D/state/Gen4PrivateStateProcessor.h"

#include <cstring>

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

// Keeps the low 32 bits of the address, since a pointer field lives in a single dword of the unit
// image.
uint32_t Address(const void* address)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}

} // namespace

// The unit image of the current context; returns from the setter when there is none.
#define GEN4_UNIT(image)                                                                                     \
    if (m_pGen4Context == nullptr)                                                                           \
    {                                                                                                        \
        return;                                                                                              \
    }                                                                                                        \
    uint32_t* unit = m_pGen4Context->Hw.image.Dw

// Shared field writers.

void CGen4PrivateStateProcessor::PutPointer(uint32_t& dword, uint32_t lo, const void* address,
                                            uint32_t granularityWord)
{
    // granularityWord is the index of a capability word, not a byte count. An address that fails
    // the test leaves the whole dword as it was.
    if (IsAligned(address, granularityWord))
    {
        // The shift cancels the field's own position, so the address bits land where they stood.
        // With lo = 6, address 0x12340 becomes 0x48D and is stored from bit 6 up. Bits below lo
        // belong to other fields and survive.
        PutField(dword, lo, 31, Address(address) >> lo);
    }
}

// Shares dword 0 with the register count in bits 1 to 3, which lies below the pointer's first bit,
// so the two setters may run in either order.
void CGen4PrivateStateProcessor::PutKernelPointer(uint32_t* unit, const void* address)
{
    PutPointer(unit[0], 6, address, HWCAPS_KERNEL_GRANULARITY);
}

void CGen4PrivateStateProcessor::PutRegisterCount(uint32_t* unit, unsigned count)
{
    // The capability gives how many registers make one block. A block of zero is rejected below,
    // because it would be the divisor.
    const uint32_t block = Caps(HWCAPS_REGISTER_BLOCK);
    if (count >= 1 && count <= Caps(HWCAPS_REGISTER_COUNT_MAX) && block != 0)
    {
        // Rounds up to whole blocks and stores the number of blocks less one. With a block of 16,
        // 16 registers give 0 and 17 give 1. A count of zero has no such code, hence the lower
        // bound in the test above.
        PutField(unit[0], 1, 3, (count + block - 1) / block - 1);
    }
}

void CGen4PrivateStateProcessor::PutBindingTableCount(uint32_t* unit, unsigned count)
{
    // A count above the capability is refused and the old field stays, while a permitted count
    // above 16 is stored as 16.
    if (count > Caps(HWCAPS_BINDING_TABLE_MAX))
    {
        return;
    }
    // The field saturates at 16: 5 entries store 5, 20 entries store 16. Under workaround 45.5 it
    // is written as zero whatever the accepted count was.
    PutField(unit[1], 18, 25, Workaround(45, 5) ? 0u : (count < 16 ? count : 16u));
}

// The pointer occupies bits 10 and up of dword 2, which leaves the size code in bits 0 to 3 alone.
// Pointer and size can therefore be set in either order.
void CGen4PrivateStateProcessor::PutScratchPointer(uint32_t* unit, const void* address)
{
    PutPointer(unit[2], 10, address, HWCAPS_SCRATCH_GRANULARITY);
}

// The smallest power-of-two code whose size (1 KB << code) holds the request: sizes between two powers
// round up, so that a thread never runs into its neighbour's scratch.
bool CGen4PrivateStateProcessor::EncodeScratchSpace(unsigned bytes, uint32_t& code)
{
    // Accepts whole kilobytes from 1 KB to 2 MB. On false, code keeps the caller's value, so a
    // caller must test the result before using it.
    constexpr uint32_t kKB = 1024;
    if (bytes < kKB || bytes > 2048 * kKB || bytes % kKB != 0)
    {
        return false;
    }
    uint32_t c = 0;
    // Doubles from 1 KB until the size holds the request. For 3072 bytes, 1 KB and 2 KB are too
    // small and 4 KB fits, giving code 2. The 2 MB bound above ends the loop at code 11, which
    // fits the four-bit field.
    while ((kKB << c) < bytes)
    {
        ++c;
    }
    code = c;
    return true;
}

void CGen4PrivateStateProcessor::PutScratchPerThread(uint32_t* unit, unsigned bytes)
{
    // Starts at zero because a request of zero bytes skips EncodeScratchSpace and writes this
    // value, the same code as 1 KB.
    uint32_t code = 0;
    // The encoding runs inside the condition, after the capability range, so code is filled
    // exactly when a nonzero size is accepted. A rejected size keeps the previous field, unlike in
    // the windower's own setter.
    if (bytes == 0 || (bytes >= Caps(HWCAPS_SCRATCH_PER_THREAD_MIN) &&
                       bytes <= Caps(HWCAPS_SCRATCH_PER_THREAD_MAX) && EncodeScratchSpace(bytes, code)))
    {
        PutField(unit[2], 0, 3, code);
    }
}

void CGen4PrivateStateProcessor::PutPayloadStart(uint32_t* unit, unsigned reg)
{
    // The payload start register sits in bits 0 to 3 of dword 3, below the read locations that
    // PutReadLocation writes.
    if (reg <= Caps(HWCAPS_PAYLOAD_START_MAX))
    {
        PutField(unit[3], 0, 3, reg);
    }
}

// Offset and length fields at lo and lo + 7 of dword 3.
void CGen4PrivateStateProcessor::PutReadLocation(uint32_t* unit, uint32_t lo, unsigned offset,
                                                 unsigned length, uint32_t minLength, uint32_t maxLength)
{
    // Offset and length are accepted or refused together, so the image never pairs a new offset
    // with an old length.
    if (offset > Caps(HWCAPS_URB_READ_OFFSET_MAX) || length < minLength || length > maxLength)
    {
        return;
    }
    // Both fields are six bits wide with one bit left between them. The callers pass lo = 4,
    // giving bits 4 to 9 and 11 to 16, or lo = 18, giving 18 to 23 and 25 to 30, so the two
    // locations don't overlap.
    PutField(unit[3], lo, lo + 5, offset);
    PutField(unit[3], lo + 7, lo + 12, length);
}

void CGen4PrivateStateProcessor::PutThreads(uint32_t* unit, uint32_t dword, uint32_t hi, uint32_t minWord,
                                            uint32_t maxWord, unsigned count)
{
    // The separate test for at least one thread matters when the capability minimum is zero: count
    // - 1 would otherwise wrap to the largest unsigned value.
    if (count >= Caps(minWord) && count <= Caps(maxWord) && count >= 1)
    {
        // Stored as the count less one, so 1 thread is 0 and 24 threads are 23. The callers choose
        // the dword and the top bit because the units differ in both.
        PutField(unit[dword], 25, hi, count - 1);
    }
}

// One or two threads: bit 25 is set for an even count.
void CGen4PrivateStateProcessor::PutEvenThreads(uint32_t* unit, uint32_t minWord, uint32_t maxWord,
                                                uint32_t multipleWord, unsigned count)
{
    // A zero multiple is refused before the remainder is taken, which would otherwise divide by
    // zero.
    const uint32_t multiple = Caps(multipleWord);
    if (count < Caps(minWord) || count > Caps(maxWord) || multiple == 0 || count % multiple != 0)
    {
        return;
    }
    // For one or two threads this gives the same code as PutThreads, the count less one, but
    // touches only bit 25.
    PutBit(unit[4], 25, count % 2 == 0);
}

void CGen4PrivateStateProcessor::PutSamplerCount(uint32_t* unit, uint32_t dword, uint32_t lo, unsigned count)
{
    // The range test comes before the workaround, so a count above the maximum leaves the field
    // alone even where an accepted count is written as zero.
    if (count > Caps(HWCAPS_SAMPLER_MAX))
    {
        return;
    }
    // Counts samplers in groups of four, rounded up: 0 gives 0, 1 to 4 give 1, and 5 gives 2. The
    // caller supplies the dword and bit because the windower keeps this field elsewhere.
    PutField(unit[dword], lo, lo + 2, Workaround(45, 5) ? 0u : (count + 3) / 4);
}

// The fields every unit but the windower writes the same way.
#define GEN4_SHARED_UNIT_SETTERS(Name, Image)                                                                \
    void CGen4PrivateStateProcessor::Set##Name##GRFRegisterCount(unsigned count)                             \
    {                                                                                                        \
        GEN4_UNIT(Image);                                                                                    \
        PutRegisterCount(unit, count);                                                                       \
    }                                                                                                        \
    void CGen4PrivateStateProcessor::Set##Name##BindingTableEntryCount(unsigned count)                       \
    {                                                                                                        \
        GEN4_UNIT(Image);                                                                                    \
        PutBindingTableCount(unit, count);                                                                   \
    }                                                                                                        \
    void CGen4PrivateStateProcessor::Set##Name##ScratchSpacePointer(const void* address)                     \
    {                                                                                                        \
        GEN4_UNIT(Image);                                                                                    \
        PutScratchPointer(unit, address);                                                                    \
    }                                                                                                        \
    void CGen4PrivateStateProcessor::Set##Name##ScratchSpacePerThread(unsigned bytes)                        \
    {                                                                                                        \
        GEN4_UNIT(Image);                                                                                    \
        PutScratchPerThread(unit, bytes);                                                                    \
    }                                                                                                        \
    void CGen4PrivateStateProcessor::Set##Name##URBPayloadStartRegister(unsigned reg)                        \
    {                                                                                                        \
        GEN4_UNIT(Image);                                                                                    \
        PutPayloadStart(unit, reg);                                                                          \
    }                                                                                                        \
    void CGen4PrivateStateProcessor::Set##Name##VertexURBEntryReadLocation(unsigned offset, unsigned length) \
    {                                                                                                        \
        GEN4_UNIT(Image);                                                                                    \
        PutReadLocation(unit, 4, offset, length, Caps(HWCAPS_VERTEX_READ_LENGTH_MIN),                        \
                        Caps(HWCAPS_VERTEX_READ_LENGTH_MAX));                                                \
    }                                                                                                        \
    void CGen4PrivateStateProcessor::Set##Name##ConstantURBEntryReadLocation(unsigned offset,                \
                                                                             unsigned length)                \
    {                                                                                                        \
        GEN4_UNIT(Image);                                                                                    \
        PutReadLocation(unit, 18, offset, length, 0, Caps(HWCAPS_CONSTANT_READ_LENGTH_MAX));                 \
    }

// Covers GS, CLIP and SF. The vertex shader has a setter of its own because its kernel pointer
// also decides a bit in dword 6.
#define GEN4_KERNEL_POINTER_SETTER(Name, Image)                                                              \
    void CGen4PrivateStateProcessor::Set##Name##KernelPointer(const void* address)                           \
    {                                                                                                        \
        GEN4_UNIT(Image);                                                                                    \
        PutKernelPointer(unit, address);                                                                     \
    }

// Each use defines seven setters that differ only in the image they fill. The windower is left out
// because it keeps a register count per kernel and treats a rejected scratch size differently. A
// change in the shared macro therefore has to be considered for the windower's setters separately.
GEN4_SHARED_UNIT_SETTERS(VertexShader, VertexShaderUnit)
GEN4_SHARED_UNIT_SETTERS(GeometryShader, GeometryShaderUnit)
GEN4_SHARED_UNIT_SETTERS(Clipper, ClipperUnit)
GEN4_SHARED_UNIT_SETTERS(StripsFans, StripsFansUnit)
GEN4_KERNEL_POINTER_SETTER(GeometryShader, GeometryShaderUnit)
GEN4_KERNEL_POINTER_SETTER(Clipper, ClipperUnit)
GEN4_KERNEL_POINTER_SETTER(StripsFans, StripsFansUnit)

// Vertex shader unit.

void CGen4PrivateStateProcessor::SetVertexShaderKernelPointer(const void* address)
{
    GEN4_UNIT(VertexShaderUnit);
    // PutKernelPointer tests the alignment again, but the test is needed here too: without it a
    // rejected address would still change bit 0 of dword 6 while the old pointer stayed in dword
    // 0.
    if (IsAligned(address, HWCAPS_KERNEL_GRANULARITY))
    {
        PutKernelPointer(unit, address);
        // The bit follows the accepted address, so pointer and bit change together: set for a
        // kernel address, cleared for null.
        PutBit(unit[6], 0, address != nullptr);
    }
}

void CGen4PrivateStateProcessor::SetVertexShaderSoftwareExceptionEnable(bool enable)
{
    GEN4_UNIT(VertexShaderUnit);
    PutBit(unit[1], 7, enable);
}

void CGen4PrivateStateProcessor::SetVertexShaderMaskStackExceptionEnable(bool enable)
{
    GEN4_UNIT(VertexShaderUnit);
    PutBit(unit[1], 11, enable);
}

void CGen4PrivateStateProcessor::SetVertexShaderMaximumThreads(unsigned count)
{
    GEN4_UNIT(VertexShaderUnit);
    // The VS thread field runs from bit 25 to 31 of dword 4, above the URB entry count and size
    // kept in the same dword.
    PutThreads(unit, 4, 31, HWCAPS_VS_THREADS_MIN, HWCAPS_VS_THREADS_MAX, count);
}

void CGen4PrivateStateProcessor::SetVertexShaderSamplerCount(unsigned count)
{
    GEN4_UNIT(VertexShaderUnit);
    // The sampler count fills bits 0 to 2 of dword 5, and the sampler state pointer starts at bit
    // 5, so the setters for the two leave each other's value intact.
    PutSamplerCount(unit, 5, 0, count);
}

void CGen4PrivateStateProcessor::SetVertexShaderSamplerStatePointer(const void* address)
{
    GEN4_UNIT(VertexShaderUnit);
    PutPointer(unit[5], 5, address, HWCAPS_SAMPLER_POINTER_GRANULARITY);
}

// Bit 1 of d6 disables the vertex cache; the device of workaround 15.5 keeps it disabled.
void CGen4PrivateStateProcessor::SetVertexShaderVertexCacheEnable(bool enable)
{
    GEN4_UNIT(VertexShaderUnit);
    PutBit(unit[6], 1, !enable || Workaround(15, 5));
}

void CGen4PrivateStateProcessor::SetVertexShaderStackOverflow(bool enable)
{
    // This flag goes to the software state rather than the VS image, so the unit macro isn't used
    // and the context is tested by hand.
    if (m_pGen4Context != nullptr)
    {
        m_pGen4Context->Sw.VertexShaderStackOverflow = enable;
    }
}

// Geometry shader unit.

void CGen4PrivateStateProcessor::SetGeometryShaderSoftwareExceptionEnable(bool enable)
{
    GEN4_UNIT(GeometryShaderUnit);
    PutBit(unit[1], 7, enable);
}

void CGen4PrivateStateProcessor::SetGeometryShaderMaskStackExceptionEnable(bool enable)
{
    GEN4_UNIT(GeometryShaderUnit);
    PutBit(unit[1], 11, enable);
}

void CGen4PrivateStateProcessor::SetGeometryShaderMaximumThreads(unsigned count)
{
    GEN4_UNIT(GeometryShaderUnit);
    // GS accepts only counts that are a multiple of the capability's thread multiple, and only bit
    // 25 of dword 4 changes.
    PutEvenThreads(unit, HWCAPS_GS_THREADS_MIN, HWCAPS_GS_THREADS_MAX, HWCAPS_GS_THREAD_MULTIPLE, count);
}

void CGen4PrivateStateProcessor::SetGeometryShaderSamplerCount(unsigned count)
{
    GEN4_UNIT(GeometryShaderUnit);
    PutSamplerCount(unit, 5, 0, count);
}

void CGen4PrivateStateProcessor::SetGeometryShaderSamplerStatePointer(const void* address)
{
    GEN4_UNIT(GeometryShaderUnit);
    PutPointer(unit[5], 5, address, HWCAPS_SAMPLER_POINTER_GRANULARITY);
}

void CGen4PrivateStateProcessor::SetGeometryShaderMaximumVPIndex(unsigned index)
{
    GEN4_UNIT(GeometryShaderUnit);
    // Sixteen values fit the four-bit field; a larger index is dropped rather than cut to its low
    // bits.
    if (index < 16)
    {
        PutField(unit[6], 0, 3, index);
    }
}

void CGen4PrivateStateProcessor::SetGeometryShaderDiscardAdjacency(bool enable)
{
    GEN4_UNIT(GeometryShaderUnit);
    PutBit(unit[6], 29, enable);
}

void CGen4PrivateStateProcessor::SetGeometryShaderReorderEnable(bool enable)
{
    GEN4_UNIT(GeometryShaderUnit);
    PutBit(unit[6], 30, enable);
}

void CGen4PrivateStateProcessor::SetGeometryShaderRenderingEnabled(bool enable)
{
    GEN4_UNIT(GeometryShaderUnit);
    PutBit(unit[4], 8, enable);
    // Marks the GS unit even when the bit already had this value. The setters above only change
    // the image and leave marking to their caller.
    MarkIndirect(m_pGen4Context, I_GS_UNIT);
}

// 0xFFFFFFFF turns the index post-increment off; another value turns it on and, when it fits the field,
// becomes the increment (a larger one keeps the old increment).
void CGen4PrivateStateProcessor::SetGeometryShaderPostIncrementSVBIState(unsigned value)
{
    GEN4_UNIT(GeometryShaderUnit);
    if (value == 0xFFFFFFFFu)
    {
        // Only the enable bit is cleared. The increment in bits 16 to 25 stays and applies again
        // if a later call enables the feature with a value too large for the field.
        PutBit(unit[6], 27, false);
    }
    else
    {
        PutBit(unit[6], 27, true);
        if (value <= kSvbiPostIncrementMax)
        {
            PutField(unit[6], 16, 25, value);
        }
    }
    // Reached from both branches, so the unit is marked even when a large value left the increment
    // unchanged.
    MarkIndirect(m_pGen4Context, I_GS_UNIT);
}

void CGen4PrivateStateProcessor::SetGeometryShaderStackOverflow(bool enable)
{
    // Kept in the software state only; the GS image isn't touched and the unit isn't marked here.
    if (m_pGen4Context != nullptr)
    {
        m_pGen4Context->Sw.GeometryShaderStackOverflow = enable;
    }
}

// Clipper unit.

void CGen4PrivateStateProcessor::SetClipperMaximumThreads(unsigned count)
{
    GEN4_UNIT(ClipperUnit);
    // Uses the same one-bit thread encoding as GS, checked against the clipper's own capability
    // words.
    PutEvenThreads(unit, HWCAPS_CLIP_THREADS_MIN, HWCAPS_CLIP_THREADS_MAX, HWCAPS_CLIP_THREAD_MULTIPLE,
                   count);
}

// The two flags are independent and are both written on each call, so a caller that wants to
// change one must pass the current value of the other.
void CGen4PrivateStateProcessor::SetClipperStatisticsEnable(bool first, bool second)
{
    GEN4_UNIT(ClipperUnit);
    PutBit(unit[4], 10, first);
    PutBit(unit[4], 9, second);
}

void CGen4PrivateStateProcessor::SetClipperViewportStatePointer(const void* address)
{
    GEN4_UNIT(ClipperUnit);
    PutPointer(unit[6], 5, address, HWCAPS_VIEWPORT_POINTER_GRANULARITY);
}

void CGen4PrivateStateProcessor::SetClipperClipMode(GFX3DSTATE_CLIPMODE mode)
{
    GEN4_UNIT(ClipperUnit);
    // The mode goes into a three-bit field, so values from 8 up are refused instead of spilling or
    // being cut to another mode.
    if (mode < 8)
    {
        PutField(unit[5], 13, 15, mode);
    }
}

// Strips-and-fans unit.

void CGen4PrivateStateProcessor::SetStripsFansSingleProgramFlow(bool enable)
{
    GEN4_UNIT(StripsFansUnit);
    PutBit(unit[1], 31, enable);
}

void CGen4PrivateStateProcessor::SetStripsFansMaximumThreads(unsigned count)
{
    GEN4_UNIT(StripsFansUnit);
    // The thread field ends at bit 30 here, one bit lower than for VS, so it can encode at most 64
    // threads.
    PutThreads(unit, 4, 30, HWCAPS_SF_THREADS_MIN, HWCAPS_SF_THREADS_MAX, count);
}

void CGen4PrivateStateProcessor::SetStripsFansStatisticsEnable(bool enable)
{
    GEN4_UNIT(StripsFansUnit);
    PutBit(unit[4], 10, enable);
}

void CGen4PrivateStateProcessor::SetStripsFansViewportStatePointer(const void* address)
{
    GEN4_UNIT(StripsFansUnit);
    PutPointer(unit[5], 5, address, HWCAPS_VIEWPORT_POINTER_GRANULARITY);
}

void CGen4PrivateStateProcessor::SetStripsFansPointWidthStateEnable(bool enable)
{
    GEN4_UNIT(StripsFansUnit);
    PutBit(unit[7], 11, enable);
    // The software state keeps a copy of the flag beside the image bit. The macro has already
    // returned when there is no context, so the pointer is valid here.
    m_pGen4Context->Sw.PointWidthStateEnable = enable;
}

void CGen4PrivateStateProcessor::SetStripsFansTriangleFanProvokingVertexSelect(unsigned vertex)
{
    GEN4_UNIT(StripsFansUnit);
    // A fan's triangle has vertices 0 to 2. The two-bit field could also hold 3, so the test is
    // tighter than the field width.
    if (vertex <= 2)
    {
        PutField(unit[7], 25, 26, vertex);
    }
}

void CGen4PrivateStateProcessor::SetStripsFansLineStripListProvokingVertexSelect(unsigned vertex)
{
    GEN4_UNIT(StripsFansUnit);
    // A line has only vertices 0 and 1, so 2 is refused here although the triangle setters accept
    // it.
    if (vertex <= 1)
    {
        PutField(unit[7], 27, 28, vertex);
    }
}

void CGen4PrivateStateProcessor::SetStripsFansTriangleStripListProvokingVertexSelect(unsigned vertex)
{
    GEN4_UNIT(StripsFansUnit);
    // The three provoking-vertex fields lie side by side in bits 25 to 30 of dword 7, and a
    // refused vertex leaves just its own field unchanged.
    if (vertex <= 2)
    {
        PutField(unit[7], 29, 30, vertex);
    }
}

// Windower unit: kernel 0's pointer and register count in dword 0, kernels 1 to 3's in dwords 8 to 10.

uint32_t CGen4PrivateStateProcessor::WindowerKernelDword(unsigned kernel)
{
    // Dword 0 is shared with the usual layout and the following dwords carry the unit's other
    // fields, so the further kernels start after dword 7: kernel 1 maps to 8 and kernel 3 to 10.
    return kernel == 0 ? 0 : 7 + kernel;
}

// Returns true when the pointer was written and false when context, kernel index or alignment
// ruled it out, leaving the image unchanged.
bool CGen4PrivateStateProcessor::PutWindowerKernelPointer(unsigned kernel, const void* address)
{
    // The fixed limit of 3 holds in addition to the capability count, because the dword mapping
    // covers four kernels and a larger index would address a dword beyond them.
    if (m_pGen4Context == nullptr || kernel >= Caps(HWCAPS_WINDOWER_KERNEL_COUNT) || kernel > 3 ||
        !IsAligned(address, HWCAPS_KERNEL_GRANULARITY))
    {
        return false;
    }
    PutPointer(m_pGen4Context->Hw.WindowerUnit.Dw[WindowerKernelDword(kernel)], 6, address,
               HWCAPS_KERNEL_GRANULARITY);
    return true;
}

// The per-kernel counterpart of PutRegisterCount, with the same rounding and the same less-one
// code, but it reports whether the field was written.
bool CGen4PrivateStateProcessor::PutWindowerRegisterCount(unsigned kernel, unsigned count)
{
    const uint32_t block = Caps(HWCAPS_REGISTER_BLOCK);
    // The zero-block test must stay ahead of the division below, and count < 1 must be refused
    // because zero blocks less one would wrap.
    if (m_pGen4Context == nullptr || kernel >= Caps(HWCAPS_WINDOWER_KERNEL_COUNT) || kernel > 3 || count < 1 ||
        count > Caps(HWCAPS_REGISTER_COUNT_MAX) || block == 0)
    {
        return false;
    }
    PutField(m_pGen4Context->Hw.WindowerUnit.Dw[WindowerKernelDword(kernel)], 1, 3, (count + block - 1) / block - 1);
    return true;
}

void CGen4PrivateStateProcessor::SetWindowerKernelPointer(unsigned kernel, const void* address)
{
    // The result is dropped, so through this setter a refused address shows only in the unchanged
    // image. The same holds for the register count setter below.
    PutWindowerKernelPointer(kernel, address);
}

void CGen4PrivateStateProcessor::SetWindowerGRFRegisterCount(unsigned kernel, unsigned count)
{
    PutWindowerRegisterCount(kernel, count);
}

void CGen4PrivateStateProcessor::SetWindowerSoftwareExceptionEnable(bool enable)
{
    GEN4_UNIT(WindowerUnit);
    // The windower's exception bits are 1 and 2, not 7 and 11 as in VS and GS: bit 11 here lies
    // inside the depth coefficient read offset in bits 8 to 13.
    PutBit(unit[1], 1, enable);
}

void CGen4PrivateStateProcessor::SetWindowerMaskStackExceptionEnable(bool enable)
{
    GEN4_UNIT(WindowerUnit);
    PutBit(unit[1], 2, enable);
}

void CGen4PrivateStateProcessor::SetWindowerBindingTableEntryCount(unsigned count)
{
    GEN4_UNIT(WindowerUnit);
    PutBindingTableCount(unit, count);
}

void CGen4PrivateStateProcessor::SetWindowerDepthCoefficientURBReadOffset(unsigned offset)
{
    GEN4_UNIT(WindowerUnit);
    // Uses the same offset limit as the read locations in dword 3, but the field stands alone in
    // dword 1 and has no length beside it.
    if (offset <= Caps(HWCAPS_URB_READ_OFFSET_MAX))
    {
        PutField(unit[1], 8, 13, offset);
    }
}

void CGen4PrivateStateProcessor::SetWindowerScratchSpacePointer(const void* address)
{
    GEN4_UNIT(WindowerUnit);
    PutScratchPointer(unit, address);
}

// The field is cleared first, even when the size is then rejected; workaround 12.4 counts kilobytes.
void CGen4PrivateStateProcessor::SetWindowerScratchSpacePerThread(unsigned bytes)
{
    GEN4_UNIT(WindowerUnit);
    PutField(unit[2], 0, 3, 0);
    if (bytes == 0)
    {
        return;
    }
    uint32_t code = 0;
    // The power-of-two encoder runs even where its code is replaced below, because it also
    // enforces the whole-kilobyte rule and the 1 KB minimum.
    if (bytes < Caps(HWCAPS_SCRATCH_PER_THREAD_MIN) || bytes > Caps(HWCAPS_SCRATCH_PER_THREAD_MAX) ||
        !EncodeScratchSpace(bytes, code))
    {
        return;
    }
    if (Workaround(12, 4))
    {
        // Kilobytes less one instead of a power of two: 4096 bytes give 3 here, where the normal
        // code is 2. The checks above make the division exact and its result at least 1, so the
        // subtraction can't wrap. The remainder keeps the code within four bits.
        code = (bytes / 1024 - 1) % 16;
    }
    PutField(unit[2], 0, 3, code);
}

void CGen4PrivateStateProcessor::SetWindowerURBPayloadStartRegister(unsigned reg)
{
    GEN4_UNIT(WindowerUnit);
    PutPayloadStart(unit, reg);
}

void CGen4PrivateStateProcessor::SetWindowerSetupURBEntryReadLocation(unsigned offset, unsigned length)
{
    GEN4_UNIT(WindowerUnit);
    // The setup read location takes the bits that hold the vertex read location in the other
    // units, with its own length limits.
    PutReadLocation(unit, 4, offset, length, Caps(HWCAPS_SETUP_READ_LENGTH_MIN),
                    Caps(HWCAPS_SETUP_READ_LENGTH_MAX));
}

void CGen4PrivateStateProcessor::SetWindowerConstantURBEntryReadLocation(unsigned offset, unsigned length)
{
    GEN4_UNIT(WindowerUnit);
    // The minimum length is zero, so a kernel without constants can be described; the vertex and
    // setup lengths take their minimum from the capabilities.
    PutReadLocation(unit, 18, offset, length, 0, Caps(HWCAPS_CONSTANT_READ_LENGTH_MAX));
}

void CGen4PrivateStateProcessor::SetWindowerMaximumThreads(unsigned count)
{
    GEN4_UNIT(WindowerUnit);
    // The windower's thread count is in dword 5, since the top bits of its dword 4 belong to the
    // sampler state pointer.
    PutThreads(unit, 5, 31, HWCAPS_WM_THREADS_MIN, HWCAPS_WM_THREADS_MAX, count);
}

void CGen4PrivateStateProcessor::SetWindowerStatisticsEnable(bool enable)
{
    GEN4_UNIT(WindowerUnit);
    PutBit(unit[4], 0, enable);
}

void CGen4PrivateStateProcessor::SetWindowerSamplerCount(unsigned count)
{
    GEN4_UNIT(WindowerUnit);
    // Starts at bit 2 of dword 4 and ends at bit 4, between the statistics bit 0 and the sampler
    // state pointer from bit 5.
    PutSamplerCount(unit, 4, 2, count);
}

void CGen4PrivateStateProcessor::SetWindowerSamplerStatePointer(const void* address)
{
    GEN4_UNIT(WindowerUnit);
    PutPointer(unit[4], 5, address, HWCAPS_SAMPLER_POINTER_GRANULARITY);
}

// Writes the three width flags on each call, so a width left false is switched off even if an
// earlier call enabled it.
void CGen4PrivateStateProcessor::SetWindowerPixelDispatchEnables(bool simd8, bool simd16, bool simd32)
{
    GEN4_UNIT(WindowerUnit);
    PutBit(unit[5], 0, simd8);
    PutBit(unit[5], 1, simd16);
    PutBit(unit[5], 2, simd32);
}

void CGen4PrivateStateProcessor::SetWindowerThreadDispatchEnable(bool enable)
{
    GEN4_UNIT(WindowerUnit);
    // Dispatch is controlled apart from the width flags in bits 0 to 2, so those may stay set
    // while this bit is clear.
    PutBit(unit[5], 19, enable);
}

void CGen4PrivateStateProcessor::SetWindowerKernelUsesSourceDepth(bool enable)
{
    GEN4_UNIT(WindowerUnit);
    PutBit(unit[5], 20, enable);
}

void CGen4PrivateStateProcessor::SetWindowerKernelComputesDepth(bool enable)
{
    GEN4_UNIT(WindowerUnit);
    PutBit(unit[5], 21, enable);
}

void CGen4PrivateStateProcessor::SetWindowerKernelKillsPixel(bool enable)
{
    GEN4_UNIT(WindowerUnit);
    PutBit(unit[5], 22, enable);
}

void CGen4PrivateStateProcessor::SetWindowerStackOverflow(bool enable)
{
    // Like the VS and GS stack overflow flags, this is software state and leaves the windower
    // image alone.
    if (m_pGen4Context != nullptr)
    {
        m_pGen4Context->Sw.WindowerStackOverflow = enable;
    }
}

// Colour calculator unit.

#define GEN4_CC_CONVERTED(table, value, dword, lo, hi)                                                       \
    GEN4_UNIT(ColorCalculatorUnit);                                                                          \
    uint32_t hw = 0;                                                                                         \
    if (Gen4Convert::Convert(Gen4Convert::table, value, hw))                                                 \
    {                                                                                                        \
        PutField(unit[dword], lo, hi, hw);                                                                   \
    }

void CGen4PrivateStateProcessor::SetColorCalculatorSourceBlendFactor(RENDERSTATE_BLEND_FACTOR factor)
{
    // The macro changes the field only when Convert succeeds, so a factor it refuses keeps the
    // previous hardware code. It also declares unit and hw, which is why it can be used just once
    // in a function body.
    GEN4_CC_CONVERTED(g_cConvertBlendFactor, factor, 6, 24, 28);
}

void CGen4PrivateStateProcessor::SetColorCalculatorDestinationBlendFactor(RENDERSTATE_BLEND_FACTOR factor)
{
    // Source and destination factors are adjacent five-bit fields, 24 to 28 and 19 to 23 of dword
    // 6, converted through the same table.
    GEN4_CC_CONVERTED(g_cConvertBlendFactor, factor, 6, 19, 23);
}

void CGen4PrivateStateProcessor::SetColorCalculatorSourceAlphaBlendFactor(RENDERSTATE_BLEND_FACTOR factor)
{
    // The alpha factors repeat the colour pair's layout in dword 5: source in bits 7 to 11,
    // destination in 2 to 6, with the alpha function above them in 12 to 14.
    GEN4_CC_CONVERTED(g_cConvertBlendFactor, factor, 5, 7, 11);
}

void CGen4PrivateStateProcessor::SetColorCalculatorDestinationAlphaBlendFactor(
    RENDERSTATE_BLEND_FACTOR factor)
{
    GEN4_CC_CONVERTED(g_cConvertBlendFactor, factor, 5, 2, 6);
}

void CGen4PrivateStateProcessor::SetColorCalculatorAlphaBlendFunction(RENDERSTATE_BLEND_FUNCTION function)
{
    GEN4_CC_CONVERTED(g_cConvertBlendFunction, function, 5, 12, 14);
}

void CGen4PrivateStateProcessor::SetColorCalculatorIndependentAlphaBlendEnable(bool enable)
{
    GEN4_UNIT(ColorCalculatorUnit);
    PutBit(unit[3], 13, enable);
}

void CGen4PrivateStateProcessor::SetColorCalculatorColorBufferBlendEnable(bool enable)
{
    GEN4_UNIT(ColorCalculatorUnit);
    PutBit(unit[3], 12, enable);
}

void CGen4PrivateStateProcessor::SetColorCalculatorAlphaTestFunction(RENDERSTATE_COMPARE_FUNCTION function)
{
    // Shares the compare table with the depth test, so a new compare function added to that table
    // reaches both fields.
    GEN4_CC_CONVERTED(g_cConvertCompareFunction, function, 3, 8, 10);
}

// Format 1 stores the float, format 0 the value x 255 as an integer; another format leaves d7.
void CGen4PrivateStateProcessor::SetColorCalculatorAlphaReferenceValue(float value, uint32_t format)
{
    GEN4_UNIT(ColorCalculatorUnit);
    // The format is recorded before it is examined, so the software state also holds a format that
    // leaves the reference value unchanged.
    m_pGen4Context->Sw.AlphaReferenceFormat = format;
    // Any format but 1 clears the bit, including one that neither branch below handles.
    PutBit(unit[3], 15, format == 1);
    if (format == 1)
    {
        // Copies the bit pattern without converting the number: 0.5 is stored as 0x3F000000.
        std::memcpy(&unit[7], &value, sizeof(value));
    }
    else if (format == 0)
    {
        // The conversion drops the fraction, so 1.0 gives 255 and 0.5 gives 127. Going through a
        // signed integer keeps small negative values defined, which a direct conversion from a
        // negative float to unsigned would not be.
        unit[7] = static_cast<uint32_t>(static_cast<int32_t>(value * 255.0f));
    }
}

void CGen4PrivateStateProcessor::SetColorCalculatorDepthTestEnable(bool enable)
{
    GEN4_UNIT(ColorCalculatorUnit);
    PutBit(unit[2], 15, enable);
}

void CGen4PrivateStateProcessor::SetColorCalculatorDepthTestFunction(RENDERSTATE_COMPARE_FUNCTION function)
{
    // The function's three bits lie between the depth write bit 11 and the depth test bit 15 of
    // dword 2, so the three depth setters are independent and may run in any order.
    GEN4_CC_CONVERTED(g_cConvertCompareFunction, function, 2, 12, 14);
}

void CGen4PrivateStateProcessor::SetColorCalculatorDepthBufferWriteEnable(bool enable)
{
    GEN4_UNIT(ColorCalculatorUnit);
    PutBit(unit[2], 11, enable);
}

void CGen4PrivateStateProcessor::SetColorCalculatorStencilBufferWriteEnable(bool enable)
{
    GEN4_UNIT(ColorCalculatorUnit);
    // Stencil writes are controlled in dword 0, apart from the depth fields of dword 2, so
    // switching depth writes doesn't affect them.
    PutBit(unit[0], 18, enable);
}

void CGen4PrivateStateProcessor::SetColorCalculatorStatisticsEnable(bool enable)
{
    GEN4_UNIT(ColorCalculatorUnit);
    PutBit(unit[5], 15, enable);
}

void CGen4PrivateStateProcessor::SetColorCalculatorViewportStatePointer(const void* address)
{
    GEN4_UNIT(ColorCalculatorUnit);
    // The pointer starts at bit 5 and is refused when it misses the viewport granularity, which
    // keeps the previous viewport state in use.
    PutPointer(unit[4], 5, address, HWCAPS_VIEWPORT_POINTER_GRANULARITY);
}

#undef GEN4_CC_CONVERTED
#undef GEN4_KERNEL_POINTER_SETTER
#undef GEN4_SHARED_UNIT_SETTERS
#undef GEN4_UNIT

} // namespace GHAL3D
