// CGen6ClearProcessor's direct-command clears: the packing decision and the clear vertices, the common part
// of a command block (pipeline, indirect state pointers, pass-through geometry, vertices, binding table),
// and the colour and depth/stencil rectangles that one block may share.
#include "GHAL3D/clear/Gen6ClearProcessor.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/core/CommandTransport.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/hdl/G6StateTemplates.h"
#include "GHAL3D/hdl/G6SurfaceFormats.h"
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"

#include <cmath>
#include <cstring>

namespace GHAL3D
{

namespace
{

// Clears render targets and depth/stencil surfaces by drawing one rectangle through commands
// written straight into reserved command space. A colour clear closes any open block, picks
// vertices and surface state, writes the shared prologue, then draws from the first three
// vertices; a depth clear draws from the next three and always closes the block. With bits of 0x60
// in its flags, a colour clear leaves the block open so that the following depth clear can reuse
// prologue and vertices, which is why both must describe the same rectangle and depth. Cached
// colour, format, rectangle and depth values let repeated clears skip rewriting vertices.
constexpr float kHalfInvalid = -1.0f;

uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Compares bit patterns, so a NaN edge matches itself and 0.0 differs from -0.0. A false mismatch
// only costs a new set of vertices.
bool SameRect(const SRectangle<float>& a, const SRectangle<float>& b)
{
    return Bits(a.Left) == Bits(b.Left) && Bits(a.Right) == Bits(b.Right) && Bits(a.Top) == Bits(b.Top) &&
           Bits(a.Bottom) == Bits(b.Bottom);
}

bool IsDepthStencilFormat(uint32_t format)
{
    return format >= 34 && format <= 39;
}

// Turns a depth into an integer clear value, rounding to nearest; NaN gives 0. Doubles are needed
// because a float cannot hold 16777215 plus a half. With scale 65535, 0.5 becomes 32767.5 + 0.5 =
// 32768.
uint32_t Saturate(float v, double scale, uint32_t limit)
{
    if (std::isnan(v))
    {
        return 0;
    }
    const double d = v > 1.0f ? 1.0 : (v < 0.0f ? 0.0 : static_cast<double>(v));
    const uint32_t value = static_cast<uint32_t>(d * scale + 0.5);
    return value > limit ? limit : value;
}

// sRGB encoding of a linear value.
float EncodeSrgb(float c)
{
    // Negative input takes this linear branch, so pow never sees a negative base; ToUnorm8 later
    // clamps the result to 0.
    if (c <= 0.0031308f)
    {
        return c * 12.92f;
    }
    return static_cast<float>(1.055 * std::pow(static_cast<double>(c), 1.0 / 2.4) - 0.055);
}

// Clamps to 0..1 and rounds to the nearest of 256 steps, with NaN mapped to 0 before the integer
// conversion, which would be undefined for it.
uint32_t ToUnorm8(float v)
{
    if (std::isnan(v))
    {
        return 0;
    }
    if (v > 1.0f)
    {
        v = 1.0f;
    }
    if (v < 0.0f)
    {
        v = 0.0f;
    }
    return static_cast<uint32_t>(static_cast<int32_t>(v * 255.0 + 0.5));
}

// Returns null for a missing view, a missing resource or a type outside 2 to 4. Callers then fall
// back to one sample or to a size of 1 by 1.
const CSurface2DResource* Resource2D(const CSurfaceState* view)
{
    const CSurfaceResource* r = view != nullptr ? view->m_pResource : nullptr;
    return r != nullptr && r->m_Type >= 2 && r->m_Type <= 4 ? static_cast<const CSurface2DResource*>(r) : nullptr;
}

// The range test guards the downcast: only 1D to cube views are read as CSurface1DState. Others
// report 0, which adds nothing to the alignment bits in SetupVertex.
uint32_t ViewWidth(const CSurfaceState* view)
{
    return view->m_SurfaceType >= SURFACE_TYPE_1D && view->m_SurfaceType <= SURFACE_TYPE_CUBE
               ? static_cast<const CSurface1DState*>(view)->m_Width
               : 0;
}

} // namespace

// Appends words at the cursor, which must already point into space reserved by
// InitializeClearContext. In most command headers used here the low byte is the total word count
// less two, so adding or removing a word means changing the header too: 0x7809000B leads 13 words.
void CGen6ClearProcessor::Emit(std::initializer_list<uint32_t> words)
{
    for (uint32_t w : words)
    {
        std::memcpy(m_pCommandCursor, &w, 4);
        m_pCommandCursor += 4;
    }
}

// Chooses the packing, refreshes the packed colour and finds vertex memory holding this rectangle,
// colour and depth. On success m_VertexStart is the address to draw from, or the client's start
// value when m_VertexBufferHandle is set. Each vertex block holds two triples: the packed
// rectangle first, then the plain rectangle with float colour and depth. Returns false only when
// neither the ring nor the client can supply memory.
bool CGen6ClearProcessor::SetupVertex(CSurfaceState* view, const SRectangle<float>& rect, const SColor& color,
                                      float depth)
{
    const CSurface2DResource* resource = Resource2D(view);
    const uint32_t format = static_cast<uint32_t>(view->m_Format);
    const uint32_t allocation = view->m_pResource != nullptr ? view->m_pResource->m_AllocationType : 0;
    const uint32_t samples = resource != nullptr ? resource->m_SampleCount : 1;
    // OR-ing both edges and the width keeps the low bits that any of them sets. Left 0, right 62
    // and width 256 give 2: even, but not a multiple of four.
    const uint32_t alignment =
        static_cast<uint32_t>(static_cast<int32_t>(rect.Left) | static_cast<int32_t>(rect.Right) |
                              static_cast<int32_t>(ViewWidth(view))) &
        3u;
    const bool allChannels = (m_ChannelMask & 0xFu) == 0xFu;
    // A partial channel mask always counts as a change, so such clears never reuse vertices.
    // Otherwise bitwise equality of all cached inputs means the packed colour and surface format
    // are still valid.
    bool changed = Bits(color.Red) != Bits(m_CachedColor.Red) || Bits(color.Green) != Bits(m_CachedColor.Green) ||
                   Bits(color.Blue) != Bits(m_CachedColor.Blue) || Bits(color.Alpha) != Bits(m_CachedColor.Alpha) ||
                   format != m_CachedFormat || allocation != m_CachedAllocationType ||
                   samples != m_CachedSampleCount || alignment != m_CachedAlignment || !allChannels;
    if (changed)
    {
        const uint32_t oldFormat = m_HardwareSurfaceFormat;
        m_CachedFormat = format;
        m_CachedAllocationType = allocation;
        m_CachedSampleCount = samples;
        m_CachedAlignment = alignment;
        m_PackingMode = 0;
        // Packing writes several target pixels as one wider pixel, so it needs every channel
        // enabled; a partial mask would not line up with the packed words. Mode 2 covers four
        // pixels and needs edges and width divisible by four, allocation type 1 and one sample.
        // Mode 1 covers two and needs even values, or multiples of four when multisampled.
        if (format >= 88 && format <= 91 && allChannels && allocation != 0)
        {
            if (alignment == 0 && allocation == 1 && samples == 1)
            {
                m_PackingMode = 2;
            }
            else if ((alignment & 1u) == 0 && (samples == 1 || alignment == 0))
            {
                m_PackingMode = 1;
            }
        }
        if (m_PackingMode != 0)
        {
            float c[4] = {color.Red, color.Green, color.Blue, color.Alpha};
            // Packed data bypasses the format's own conversion, so for these two formats the
            // colour channels are encoded here while alpha stays linear. Red 0.5 encodes to about
            // 0.735 and is stored as 188.
            if (format == 89 || format == 91)
            {
                for (int i = 0; i < 3; ++i)
                {
                    c[i] = EncodeSrgb(c[i]);
                }
            }
            const uint32_t r = ToUnorm8(c[0]);
            const uint32_t g = ToUnorm8(c[1]);
            const uint32_t b = ToUnorm8(c[2]);
            const uint32_t a = ToUnorm8(c[3]);
            if (m_PackingMode == 2)
            {
                // One word is one whole pixel, repeated four times. Opaque red gives 0xFFFF0000.
                const uint32_t word = (a << 24) + (r << 16) + (g << 8) + b;
                m_PackedColor[0] = m_PackedColor[1] = m_PackedColor[2] = m_PackedColor[3] = word;
                m_HardwareSurfaceFormat = 2;
            }
            else
            {
                // Each pixel is split into two 16-bit halves, and the pair is stored twice for two
                // pixels. Opaque red gives 0x0000, 0xFFFF, 0x0000, 0xFFFF.
                m_PackedColor[0] = m_PackedColor[2] = (g << 8) + b;
                m_PackedColor[1] = m_PackedColor[3] = (a << 8) + r;
                m_HardwareSurfaceFormat = 0x83;
            }
        }
        else
        {
            // Four formats are swapped for a partner before the hardware lookup; the others go
            // through unchanged. The colour stays as raw float bits, since here the hardware does
            // the conversion.
            uint32_t withAlpha = format;
            switch (format)
            {
            case 90: withAlpha = 88; break;
            case 85: withAlpha = 80; break;
            case 86: withAlpha = 81; break;
            case 91: withAlpha = 89; break;
            default: break;
            }
            m_PackedColor[0] = Bits(color.Red);
            m_PackedColor[1] = Bits(color.Green);
            m_PackedColor[2] = Bits(color.Blue);
            m_PackedColor[3] = Bits(color.Alpha);
            m_HardwareSurfaceFormat = G6HDL::HardwareSurfaceFormat(withAlpha);
        }
        m_CachedColor = color;
        // The cached surface state was built for the old hardware format, so its identity is
        // dropped to keep SetupColorSurfaceState from matching it.
        if (m_HardwareSurfaceFormat != oldFormat)
        {
            m_CachedSurfaceIdentity = kGen6NoSurface;
        }
    }
    m_VertexRect = rect;
    if (m_PackingMode != 0)
    {
        // The packed target has fewer, wider pixels, so only the horizontal edges shrink: 0..64
        // becomes 0..32 in mode 1 and 0..16 in mode 2.
        const float scale = m_PackingMode == 1 ? 0.5f : 0.25f;
        m_VertexRect.Left *= scale;
        m_VertexRect.Right *= scale;
    }

    // The vertex ring.
    m_VertexBufferHandle = kGen6NoSurface;
    // Depth counts only from here on: it is stored in the vertices but has no bearing on the
    // packed colour or surface format.
    changed = changed || Bits(depth) != Bits(m_CachedDepth);
    // A ring slot is 512 bytes split into two 256-byte halves, so two different rectangles with
    // the same colour and depth can share a slot. A Right edge of kHalfInvalid marks a half as
    // unwritten.
    const uint32_t slotAddress = PageAddress(GEN6_CLEAR_PAGE_VERTEX_RING + 512 * m_VertexSlot);
    if (!changed && SameRect(rect, m_FirstHalf))
    {
        m_VertexStart = slotAddress;
        return true;
    }
    if (!changed && SameRect(rect, m_SecondHalf))
    {
        m_VertexStart = slotAddress + 256;
        return true;
    }
    m_CachedDepth = depth;
    SClearVertex* vertices = nullptr;
    // The second half is taken only if it is unwritten and the first half holds vertices for the
    // same colour, format and depth.
    if (!changed && m_SecondHalf.Right == kHalfInvalid && m_FirstHalf.Right > 0.0f)
    {
        m_VertexStart = slotAddress + 256;
        m_SecondHalf = rect;
        vertices = reinterpret_cast<SClearVertex*>(m_pPageCpu + GEN6_CLEAR_PAGE_VERTEX_RING + 512 * m_VertexSlot +
                                                   256);
    }
    else
    {
        // A slot is left only after it was used; its tag then tells when the GPU is done with it.
        if (m_FirstHalf.Right != kHalfInvalid)
        {
            m_VertexSlotTags[m_VertexSlot] = CurrentTag();
            m_VertexSlot = (m_VertexSlot + 1) % kGen6ClearVertexSlots;
        }
        m_SecondHalf.Right = kHalfInvalid;
        // The next slot may still be read by the GPU, so it is written only once its tag has
        // completed.
        if (IsTagComplete(m_VertexSlotTags[m_VertexSlot]))
        {
            m_VertexStart = PageAddress(GEN6_CLEAR_PAGE_VERTEX_RING + 512 * m_VertexSlot);
            m_FirstHalf = rect;
            vertices = reinterpret_cast<SClearVertex*>(m_pPageCpu + GEN6_CLEAR_PAGE_VERTEX_RING + 512 * m_VertexSlot);
        }
        else
        {
            // Both halves are now marked unwritten, so the next call neither matches this slot nor
            // advances past it, but tests its tag again. Meanwhile the client supplies a buffer of
            // six vertices.
            m_FirstHalf.Right = kHalfInvalid;
            m_VertexStart = 0;
            vertices = m_pClient != nullptr
                           ? static_cast<SClearVertex*>(m_pClient->ClearGetVertexBuffer(
                                 6, sizeof(SClearVertex), &m_VertexBufferHandle, &m_VertexStart))
                           : nullptr;
            if (vertices == nullptr)
            {
                // No vertex memory: nothing to draw from.
                m_VertexBufferHandle = kGen6NoSurface;
                return false;
            }
        }
    }
    // The colour passed here is a placeholder that the loop below overwrites with the packed
    // words; the position is the scaled rectangle.
    SetupClearVertices(m_VertexRect, SColor{}, 1.0f, vertices);
    // The packed words go in as bits: a word that reads as a signalling NaN must not pass through a
    // floating-point register, which may quiet it.
    for (unsigned int i = 0; i < kRectangleVertexCount; ++i)
    {
        std::memcpy(vertices[i].Attribute, m_PackedColor, sizeof(vertices[i].Attribute));
    }
    SetupClearVertices(rect, color, depth, vertices + kRectangleVertexCount);
    return true;
}

// Opens a command block and writes everything a colour or depth draw has in common. On success
// m_ClearCommandOpen is set and the cursor stands ready for the draw-specific commands; on failure
// no block is opened.
RETVAL CGen6ClearProcessor::InitializeClearContext(CSurfaceState* view, const SRectangle<float>& rect,
                                                   const SColor& color, float depth)
{
    CPrivateCommandTransport* transport = m_pContext != nullptr ? m_pContext->GetCommandTransport() : nullptr;
    if (transport == nullptr || m_pPageCpu == nullptr || view == nullptr || view->m_pResource == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // SetupVertex must run first, because it sets the hardware format and may invalidate the
    // cached surface identity before SetupColorSurfaceState runs.
    if (!SetupVertex(view, rect, color, depth) || !SetupColorSurfaceState(view))
    {
        return RETVAL_FAILURE;
    }
    m_ReservationSize = kGen6ClearReservation;
    uint8_t* base = nullptr;
    // A full command buffer is flushed through the client and the request made once more before
    // the clear fails.
    if (Failed(transport->GetSpace(m_ReservationSize, base)))
    {
        if (m_pClient != nullptr)
        {
            m_pClient->FlushCommandBuffer();
        }
        if (Failed(transport->GetSpace(m_ReservationSize, base)) || base == nullptr)
        {
            // Nothing is written and no block stays open; the next clear writes its surface state again.
            m_CachedSurfaceIdentity = kGen6NoSurface;
            return RETVAL_FAILURE;
        }
    }
    m_pCommandBase = base;
    m_pCommandCursor = base;
    // The write address must be dword-aligned, so the two low bits are masked off.
    const uint32_t dummy = m_DummyWriteAddress & ~3u;
    for (int i = 0; i < 8; ++i)
    {
        Emit({0x10400003, 0, dummy, 0, 0});
    }
    Emit({0x7A000003, 0x00101001, 4, 0, 0});
    Emit({0x69040000});
    for (uint32_t w : G6HDL::g_cInitGfxIndirectStateBaseAddressHW)
    {
        Emit({w});
    }
    Emit({0x7809000B, 0x02000000, 0x22220000, 0x02000000, 0x11110000, 0x02000000, 0x11110000, 0x02000010,
          0x11110000, 0x02D70020, 0x12230000, 0x02D70024, 0x12230000});
    uint32_t positions = 0;
    const CSurface2DResource* resource = Resource2D(view);
    if (m_CachedSampleCount == 4)
    {
        positions = 0xAE2AE662;
    }
    else if (m_CachedSampleCount == 2 && resource != nullptr && resource->m_SamplePattern == 0)
    {
        positions = 0x44CC44CC;
    }
    if (m_CachedSampleCount <= 1)
    {
        Emit({0x790D0001, 0, 0x88888888});
    }
    else
    {
        Emit({0x790D0001, 4, positions});
    }
    Emit({0});
    // Clamping to 1..8 keeps the shift below within 0..7. Four samples give a mask of 0xFF >> 4 =
    // 0x0F.
    const uint32_t samples = m_CachedSampleCount == 0 ? 1 : (m_CachedSampleCount > 8 ? 8 : m_CachedSampleCount);
    Emit({0x78180000, 0xFFu >> (8 - samples)});
    const uint32_t sb = StateBase();
    // The blend states form a table of 32 entries of 64 bytes, one per value of the low five mask
    // bits. It fills exactly 2048 bytes, so the next state starts at sb + 2048.
    Emit({0x780E0002, (sb + 64 * (m_ChannelMask & 31u)) | 1u, (sb + 2048) | 1u, m_ColorCalcStateAddress | 1u});
    Emit({0x780F0000, sb + 3936});
    Emit({0x780D1C02, sb + 3840, sb + 3872, sb + 3904});
    Emit({0x11000001, 0x2090, 0x00030001});
    for (uint32_t i = 0; i < 20; ++i)
    {
        // The template is sent as it stands except for word 1, which is replaced, and word 2,
        // which is zeroed.
        Emit({i == 1 ? 0x00800810u : (i == 2 ? 0u : G6HDL::g_cInit3DStateSF[i])});
    }
    Emit({0x78100004, 0, 0, 0, 0, 0});
    Emit({0x78110005, 0, 0, 0, 0, 0, 0x40000000});
    Emit({0x78120002, 0, 0x26, 0x20});
    // Ring vertices have known addresses, so the start and the end of the 256-byte half are
    // written directly, after a zero word that acts as a no-op.
    if (m_VertexBufferHandle == kGen6NoSurface)
    {
        Emit({0});
        Emit({0x78080003, 0x1028, m_VertexStart, m_VertexStart + 256, 0});
    }
    else
    {
        uint8_t* payload = nullptr;
        // Client memory is named by handle, so the token carries handle and start while the
        // address words in the command stay zero.
        m_pCommandCursor = m_pClient->writeVertexBufferToken(m_pCommandCursor, 4, payload);
        const uint32_t words[4] = {0, 1, m_VertexBufferHandle, m_VertexStart};
        std::memcpy(payload, words, sizeof(words));
        // The command sits at a fixed offset whatever length the token took: 504 plus five words
        // of four bytes ends at 524, where the cursor is set next for both paths.
        m_pCommandCursor = m_pCommandBase + 504;
        Emit({0x78080003, 0x1028, 0, 0, 0});
    }
    m_pCommandCursor = m_pCommandBase + 524;
    if (m_NewSurfaceStateAddress != 0 && m_pClient != nullptr)
    {
        m_pCommandCursor = m_pClient->writeClearColorBufferPatchHeader(
            m_pCommandCursor, view->m_pResource->GetKernelObject(), m_NewSurfaceStateAddress);
    }
    Emit({0x78011002, 0, 0, m_BindingTableAddress});
    // Set only once the whole prologue is written, since ClearDepthBuffer takes this flag as leave
    // to append its draw.
    m_ClearCommandOpen = true;
    return RETVAL_SUCCESS;
}

// Limits drawing to an area from the origin to the rectangle's right and bottom edges; left and
// top are left to the vertices. The edges stay in unpacked pixels, and the packing mode goes to
// the client in the token.
void CGen6ClearProcessor::EmitDrawingRectangle(const SRectangle<float>& rect, uint8_t packing)
{
    uint8_t* payload = nullptr;
    if (m_pClient != nullptr)
    {
        m_pCommandCursor = m_pClient->writeDrawingRectangleToken(m_pCommandCursor, 1, payload);
        const uint8_t bytes[4] = {0, 0, 0, packing};
        std::memcpy(payload, bytes, 4);
    }
    // The hardware limits are inclusive, hence the minus one: 640 by 480 gives (479 << 16) + 639 =
    // 0x01DF027F.
    const uint32_t right = static_cast<uint32_t>(static_cast<int32_t>(rect.Right) - 1);
    const uint32_t bottom = static_cast<uint32_t>(static_cast<int32_t>(rect.Bottom) - 1);
    Emit({0x79000002, 0, (bottom << 16) + (right & 0xFFFFu), 0});
}

// Patches a copy of the windower template, leaving the shared constant untouched. The two offsets
// are relative to the clear page and select the kernel pair; the low bit of word 6 is set whenever
// the sample count is not 1.
void CGen6ClearProcessor::EmitWindower(uint32_t kernelOffset8, uint32_t kernelOffset16, uint32_t word4,
                                       uint32_t word5)
{
    uint32_t wm[9];
    std::memcpy(wm, G6HDL::g_cInit3DStateWM, sizeof(wm));
    wm[1] = PageAddress(kernelOffset8);
    wm[2] = 0x80040000;
    wm[4] = word4;
    wm[5] = word5;
    wm[6] = 0x00200200u + (m_CachedSampleCount != 1 ? 1u : 0u);
    wm[8] = PageAddress(kernelOffset16);
    for (uint32_t w : wm)
    {
        Emit({w});
    }
}

// Turns pixel constants off and, if asked, sets up the URB. That set-up is needed once per block,
// so a depth draw that joins a colour block passes false.
void CGen6ClearProcessor::EmitPixelConstantsAndUrb(bool urb)
{
    Emit({0x78170003, 0, 0, 0, 0});
    Emit({0, 0});
    if (urb)
    {
        // An empty triangle list between the two URB allocations.
        Emit({0x78050001, 0x18, 0});
        // A count of one vertex is too few for a triangle, so nothing is drawn.
        Emit({0x7B001004, 1, 0, 1, 0, 0});
        Emit({0});
        Emit({0x78050001, 0x100, 0});
    }
}

// The low four flag bits are the channel mask and the low five pick the blend state. If either bit
// of 0x60 is set, the block stays open and ClearDepthBuffer has to follow to close it.
RETVAL CGen6ClearProcessor::ClearRenderTarget(HANDLE_TYPE view, const SRectangle<float>& rect, const SColor& color,
                                              float depth, unsigned int flags)
{
    // Has to be stored before InitializeClearContext, which uses it both for the packing decision
    // and for the blend state address.
    m_ChannelMask = flags;
    EndClearCommand();
    if (view == nullptr || Failed(InitializeClearContext(static_cast<CSurfaceState*>(view), rect, color, depth)))
    {
        return RETVAL_FAILURE;
    }
    EmitDrawingRectangle(rect, static_cast<uint8_t>(m_PackingMode));
    const bool packed = m_PackingMode != 0;
    // Packed colours need the replicated kernel, whose second variant starts 64 bytes in; the
    // per-pixel one starts 128 bytes in.
    EmitWindower(packed ? GEN6_CLEAR_PAGE_REPLICATED_KERNEL : GEN6_CLEAR_PAGE_PER_PIXEL_KERNEL,
                 packed ? GEN6_CLEAR_PAGE_REPLICATED_KERNEL + 64 : GEN6_CLEAR_PAGE_PER_PIXEL_KERNEL + 128,
                 0x00020002, 0x9E080003);
    EmitPixelConstantsAndUrb(true);
    // Draws three vertices from index 0, the triple that holds the packed rectangle and colour
    // words.
    Emit({0x7B003C05, 3, 0, 1, 0, 0, 0});
    if ((flags & 0x60u) == 0)
    {
        EndClearCommand();
    }
    return RETVAL_SUCCESS;
}

// Clears depth, stencil or both, joining an open colour block or opening its own. A joined draw
// uses the vertices already written by the colour clear, including their depth. The record of the
// mip level decides whether HiZ is used and whether a fast clear is possible.
RETVAL CGen6ClearProcessor::ClearDepthBuffer(HANDLE_TYPE depthView, const SRectangle<float>& rect, float depth,
                                             unsigned char stencilValue, unsigned char stencilMask, bool clearDepth,
                                             bool clearStencil)
{
    CSurfaceState* view = static_cast<CSurfaceState*>(depthView);
    if (view == nullptr || view->m_pResource == nullptr)
    {
        // A null depth view is not an error: the call then only closes the block that a colour
        // clear may have left open.
        EndClearCommand();
        return view == nullptr ? static_cast<RETVAL>(RETVAL_SUCCESS) : static_cast<RETVAL>(RETVAL_FAILURE);
    }
    const uint32_t format = static_cast<uint32_t>(view->m_Format);
    const bool stencil = clearStencil && IsDepthStencilFormat(format);
    CSurfaceResource* resource = view->m_pResource;
    const CSurface1DState* view1 = view->m_SurfaceType >= SURFACE_TYPE_1D && view->m_SurfaceType <= SURFACE_TYPE_CUBE
                                       ? static_cast<const CSurface1DState*>(view)
                                       : nullptr;
    SDepthStencilResourceData* record = nullptr;
    SDepthStencilResourceData* records = DepthStencilDataOf(resource);
    // Records are indexed by mip level, so the level is checked against the mip count first.
    // Without a record the clear goes on as a plain depth draw.
    if (records != nullptr && view1 != nullptr &&
        view1->m_FirstMip < static_cast<const CSurface1DResource*>(resource)->m_MipCount)
    {
        record = &records[view1->m_FirstMip];
    }
    bool hiz = false;
    bool fast = false;
    if (record != nullptr && record->HiZBuffer != nullptr)
    {
        const uint32_t arraySize = static_cast<const CSurface1DResource*>(resource)->m_ArraySize;
        const bool whole = rect.Left == 0.0f && rect.Right == static_cast<float>(record->Width) &&
                           rect.Top == 0.0f && rect.Bottom == static_cast<float>(record->Height);
        // HiZ status is tracked per mip, not per rectangle or slice. It may change only if the
        // clear spans every slice and either covers the whole level or repeats the depth already
        // recorded.
        const bool cover = (record->ClearDepth == depth || whole) && view1->m_FirstSlice == 0 &&
                           view1->m_LastSlice == arraySize - 1;
        if (cover)
        {
            if (clearDepth)
            {
                // A depth-only clear with a separate stencil buffer that is not the newer copy
                // drops HiZ; any other covering depth clear makes HiZ valid again.
                if (!stencil && record->SeparateStencilBuffer != nullptr && record->StencilNewer == 0)
                {
                    record->HiZValid = 0;
                    if (m_pClient != nullptr)
                    {
                        m_pClient->notifyHiZSwitch(false, true);
                    }
                }
                else
                {
                    record->HiZValid = 1;
                    record->HiZResolvePending = 0;
                    if (m_pClient != nullptr)
                    {
                        m_pClient->notifyHiZSwitch(true, false);
                    }
                }
            }
            // Must come after the depth step, which may just have made HiZ valid. A combined clear
            // therefore sets both fields, and the test below turns HiZ on for depth/stencil
            // formats.
            if (stencil && record->HiZValid != 0 && record->SeparateStencilBuffer != nullptr)
            {
                record->StencilNewer = 1;
            }
            fast = CanEnableFastClear(rect, clearDepth, stencil, stencilValue, stencilMask, view1, record);
        }
        hiz = IsDepthStencilFormat(format) ? record->StencilNewer != 0 : true;
    }
    const uint32_t sb = StateBase();
    uint32_t depthStencil;
    bool rings = true;
    if (clearDepth && !stencil)
    {
        depthStencil = sb + (GEN6_CLEAR_PAGE_DEPTH_ONLY - GEN6_CLEAR_PAGE_STATE_BASE);
    }
    else
    {
        // Mask 255 has prepared states on the page; any other mask needs one written into a ring,
        // and its address is read right afterwards.
        if (stencilMask == 255)
        {
            depthStencil = sb + (clearDepth ? GEN6_CLEAR_PAGE_DEPTH_AND_STENCIL - GEN6_CLEAR_PAGE_STATE_BASE
                                            : GEN6_CLEAR_PAGE_STENCIL_ONLY - GEN6_CLEAR_PAGE_STATE_BASE);
        }
        else
        {
            rings = SetStencilWriteMask(stencilMask, clearDepth);
            depthStencil = m_DepthStencilStateAddress;
        }
        rings = rings && SetStencilValue(stencilValue);
        if (!clearDepth && fast)
        {
            // A fast clear of stencil alone must leave the recorded clear depth as it was, so that
            // value replaces the caller's.
            depth = record->ClearDepth;
        }
    }
    if (!rings)
    {
        // A ring slot stayed busy: the state it needs cannot be written.
        EndClearCommand();
        return RETVAL_FAILURE;
    }
    bool opened = false;
    if (!m_ClearCommandOpen)
    {
        // The cached colour is passed so that colour alone never forces new vertices for a depth
        // clear.
        if (Failed(InitializeClearContext(view, rect, m_CachedColor, depth)))
        {
            return RETVAL_FAILURE;
        }
        opened = true;
    }
    uint32_t code;
    uint32_t registerValue = 0x00080000;
    uint32_t clearValue;
    // Picks the depth format code and the clear value in that format's encoding. Depth 0.5 becomes
    // 0x800000 for formats 37 and 38, 0x3F000000 as float bits for 35 and 27, and 0x8000 by
    // default.
    switch (format)
    {
    case 37:
    case 38:
        code = hiz ? 3 : 2;
        if (!hiz && IsWorkaroundSet(m_pClient, 47, 3))
        {
            // The upper half of the value is a write mask for the lower half, so this sets bit 3
            // where the default clears it.
            registerValue = 0x00080008;
        }
        clearValue = Saturate(depth, 16777215.0, 0xFFFFFF);
        break;
    case 35:
        code = hiz ? 1 : 0;
        clearValue = Bits(depth);
        break;
    case 27:
        code = 1;
        clearValue = Bits(depth);
        break;
    default:
        code = 5;
        clearValue = Saturate(depth, 65535.0, 0xFFFF);
        break;
    }
    // Replaces the prologue's pointers: sb is the blend entry for channel mask 0, instead of the
    // one chosen by m_ChannelMask.
    Emit({0x780E0002, sb | 1u, depthStencil | 1u, m_ColorCalcStateAddress | 1u});
    if (IsWorkaroundSet(m_pClient, 47, 3))
    {
        Emit({0x11000001, 0x2124, registerValue});
    }
    const uint32_t pixels = static_cast<uint32_t>(static_cast<int32_t>(rect.Right - rect.Left)) *
                            static_cast<uint32_t>(static_cast<int32_t>(rect.Bottom - rect.Top));
    CPublicStateProcessor* sp = StateProcessor();
    if (hiz && sp != nullptr)
    {
        sp->m_HiZClearedPixels += pixels;
    }
    if (fast)
    {
        Emit({0x79108000, clearValue, 0});
        if (sp != nullptr)
        {
            sp->m_FastClearedPixels += pixels;
        }
    }
    else
    {
        Emit({0x79100000, 0, 0});
    }
    const CSurface2DResource* resource2 = Resource2D(view);
    const uint32_t width = resource2 != nullptr ? resource2->m_Width : 1;
    const uint32_t height = resource2 != nullptr ? resource2->m_Height : 1;
    if (m_pClient != nullptr)
    {
        m_pCommandCursor =
            m_pClient->writeDepthBufferPatchHeader(m_pCommandCursor, resource->GetKernelObject(), width - 1, height - 1);
    }
    // Sizes are stored less one: 640 by 480 gives (479 << 19) + (639 << 6) = 0x0EF89FC0. The
    // address word stays zero, as the client's patch header names the surface.
    Emit({0x79050005, 0x24000000u + (hiz ? 0x00600000u : 0u) + (code << 18), 0,
          ((height - 1) << 19) + (((width - 1) & 0x1FFFu) << 6), 0, 0, 0});
    if (record != nullptr)
    {
        // An ordinary draw keeps an earlier recorded depth, since later clears are compared with
        // it; it only fills in a record that has none yet.
        if (fast || record->ClearDepth == kNoClearDepth)
        {
            record->ClearDepth = depth;
        }
        if (hiz)
        {
            if (m_pClient != nullptr)
            {
                m_pCommandCursor =
                    m_pClient->writeHeirDepthBufferPatchHeader(m_pCommandCursor, record->HiZBuffer->GetKernelObject());
            }
            // The HiZ and stencil buffers are bound only together with HiZ, and the level is then
            // marked as needing a depth resolve.
            Emit({0x790F0001, 0, 0});
            record->DepthResolvePending = 1;
            if (record->SeparateStencilBuffer != nullptr)
            {
                if (m_pClient != nullptr)
                {
                    m_pCommandCursor = m_pClient->writeStencilBufferPatchHeader(
                        m_pCommandCursor, record->SeparateStencilBuffer->GetKernelObject());
                }
                Emit({0x790E0001, 0, 0});
            }
        }
    }
    EmitDrawingRectangle(rect, 0);
    EmitWindower(GEN6_CLEAR_PAGE_PER_PIXEL_KERNEL, GEN6_CLEAR_PAGE_PER_PIXEL_KERNEL + 128,
                 0x00020002u + (fast ? 0x40000000u : 0u), 0x9E000003);
    // Passes true only if this call opened the block; otherwise the colour clear has already set
    // up the URB.
    EmitPixelConstantsAndUrb(opened);
    // Starts at vertex 3, the second triple, because the depth target is never packed and needs
    // the unscaled rectangle with its depth.
    Emit({0x7B003C05, 3, 3, 1, 0, 0, 0});
    EndClearCommand();
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D
