// CGen6PrivateStateProcessor: blend and depth-stencil objects packed into their hardware images when they
// are created, the state the bitmap path overrides and puts back, and the per-resource index buffers of
// stream-output targets (CStreamOutputIndexBuffers).
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"

#include "GHAL3D/core/BlendState.h"
#include "GHAL3D/state/StateObjects.h"
#include "GHAL3D/state/StreamOutputIndexBuffers.h"

#include <cstring>

namespace GHAL3D
{

namespace
{

uint32_t Bit(bool value)
{
    return value ? 1u : 0u;
}

// An index past the end of the table gives 0 instead of reading beyond it, so an unknown
// enumerator is packed as code 0. N is deduced from the array, which means a table that changes
// size needs no edit here.
template <size_t N>
uint32_t Convert(const uint32_t (&table)[N], uint32_t index)
{
    return index < N ? table[index] : 0u;
}

// A mask field of the depth-stencil state: the mask when it fits in 8 bits, else 0.
uint32_t Mask8(uint32_t mask)
{
    return mask < 256 ? mask : 0u;
}

} // namespace

// Packers.

void CGen6PrivateStateProcessor::CreateBlendStateCommandArray(G6HDL::SBlendStateEntry* out,
                                                              const SBlendStateStateData& d) const
{
    // The largest dither offset the device accepts. It comes from the caps words rather than a
    // constant, so the same state data can pack differently on another device.
    const uint32_t ditherLimit = m_HwCaps.Words[G6HDL::HWCAPS_MAX_DITHER_OFFSET];
    for (uint32_t k = 0; k < G6HDL::kBlendStateEntryCount; ++k)
    {
        uint32_t d0 = 0;
        d0 |= Bit(d.ColorBufferBlendEnable[k] != 0) << 31;
        d0 |= Bit(d.IndependentAlphaBlendEnable[k] != 0) << 30;
        // Table results are masked to the width of their field before the shift, so a code that is
        // too large cannot spill into the neighbouring bits. The dword is built from zero, so bits
        // not named here stay clear.
        d0 |= (Convert(g_cConvertBlendFunction, d.AlphaBlendFunction[k]) & 7u) << 26;
        d0 |= (Convert(g_cConvertBlendFactor, d.SourceAlphaFactor[k]) & 31u) << 20;
        d0 |= (Convert(g_cConvertBlendFactor, d.DestinationAlphaFactor[k]) & 31u) << 15;
        d0 |= (Convert(g_cConvertBlendFunction, d.ColorBlendFunction[k]) & 7u) << 11;
        d0 |= (Convert(g_cConvertBlendFactor, d.SourceColorFactor[k]) & 31u) << 5;
        d0 |= Convert(g_cConvertBlendFactor, d.DestinationColorFactor[k]) & 31u;

        // An offset above the limit becomes 0 and is not clamped to the limit. One within it keeps
        // its two low bits: with a limit of 7, offset 5 packs as 1, while with a limit of 3 it
        // packs as 0.
        const uint32_t xDither = d.DitherOffsetX[k] <= ditherLimit ? d.DitherOffsetX[k] & 3u : 0u;
        const uint32_t yDither = d.DitherOffsetY[k] <= ditherLimit ? d.DitherOffsetY[k] & 3u : 0u;
        const uint8_t* write = d.ColorWriteEnable[k]; // red, green, blue, alpha
        uint32_t d1 = 0;
        // The alpha-to-coverage and alpha-to-one switches are not indexed by k, so all entries
        // carry the same values. The coverage switch drives two bits, 31 and 29.
        d1 |= Bit(d.AlphaToCoverageEnable != 0) << 31;
        d1 |= Bit(d.AlphaToOneEnable != 0) << 30;
        d1 |= Bit(d.AlphaToCoverageEnable != 0) << 29;
        // These four bits are write disables, so the test is inverted, and alpha comes first.
        // Write enables of {1, 1, 1, 0} set bit 27 alone, and four enabled channels leave all of
        // them clear.
        d1 |= Bit(write[3] == 0) << 27;
        d1 |= Bit(write[0] == 0) << 26;
        d1 |= Bit(write[1] == 0) << 25;
        d1 |= Bit(write[2] == 0) << 24;
        d1 |= Bit(d.LogicOpEnable[k] != 0) << 22;
        d1 |= (Convert(g_cConvertLogicOpFunction, d.LogicOpFunction[k]) & 15u) << 18;
        d1 |= Bit(d.AlphaTestEnable[k] != 0) << 16;
        d1 |= (Convert(g_cConvertCompareFunction, d.AlphaTestFunction[k]) & 7u) << 13;
        d1 |= Bit(d.ColorDitherEnable[k] != 0) << 12;
        d1 |= xDither << 10;
        d1 |= yDither << 8;
        d1 |= (Convert(g_cConvertFillMode, d.ColorClampRange[k]) & 3u) << 2;
        d1 |= Bit(d.PreBlendColorClampEnable[k] != 0) << 1;
        d1 |= Bit(d.PostBlendColorClampEnable[k] != 0);
        out[k].Dw[0] = d0;
        out[k].Dw[1] = d1;
    }
}

void CGen6PrivateStateProcessor::CreateDepthStencilStateCommand(uint32_t (&out)[3], const SDepthStencilStateData& d)
{
    const auto op = [](uint32_t value) { return Convert(g_cConvertCompareFunction, value) & 7u; };
    // Front-face fields sit in the upper half and back-face fields in the lower half. The
    // back-face fields are packed even when double-sided stencil is off; bit 15 tells the two
    // cases apart.
    out[0] = (Bit(d.StencilTestEnable != 0) << 31) | (op(d.StencilTestFunction) << 28) |
             (op(d.StencilFailOperation) << 25) | (op(d.StencilPassDepthFailOperation) << 22) |
             (op(d.StencilPassDepthPassOperation) << 19) | (Bit(d.StencilWriteEnable != 0) << 18) |
             (Bit(d.DoubleSidedStencilEnable != 0) << 15) | (op(d.BackfaceStencilTestFunction) << 12) |
             (op(d.BackfaceStencilFailOperation) << 9) | (op(d.BackfaceStencilPassDepthFailOperation) << 6) |
             (op(d.BackfaceStencilPassDepthPassOperation) << 3);
    // Four masks, one per byte. A test mask of 255 and a write mask of 15 with both back-face
    // masks 0 give 0xFF0F0000. A mask of 256 or more turns into 0 and is not cut to its low byte,
    // so it cannot reach the next field.
    out[1] = (Mask8(d.StencilTestMask) << 24) | (Mask8(d.StencilWriteMask) << 16) |
             (Mask8(d.BackfaceStencilTestMask) << 8) | Mask8(d.BackfaceStencilWriteMask);
    out[2] = (Bit(d.DepthTestEnable != 0) << 31) | (op(d.DepthTestFunction) << 27) |
             (Bit(d.DepthWriteEnable != 0) << 26);
}

// Objects.

HANDLE_TYPE CGen6PrivateStateProcessor::CreateBlendState(CBlendState* state)
{
    HANDLE_TYPE handle = CGen6PublicStateProcessor::CreateBlendState(state);
    if (handle == nullptr)
    {
        return nullptr;
    }
    // Storage is requested just when the state has no array and m_Flag is still set. A state that
    // already has an array keeps it and has it repacked below.
    if (state->m_pEncodedBlendState == nullptr && state->m_Flag != 0)
    {
        state->m_pEncodedBlendState = CAllocator::Allocate(sizeof(G6HDL::SBlendStateEntry) * G6HDL::kBlendStateEntryCount);
        if (state->m_pEncodedBlendState != nullptr)
        {
            state->m_Flag = 0; // kept when the array could not be had, so that a later creation asks again
        }
    }
    if (state->m_pEncodedBlendState == nullptr)
    {
        // The base class has already created the object, so that creation is undone before null is
        // returned. This path also covers a state that has no array and whose m_Flag is already 0.
        DeleteBlendState(handle);
        return nullptr;
    }
    CreateBlendStateCommandArray(static_cast<G6HDL::SBlendStateEntry*>(state->m_pEncodedBlendState), state->m_Data);
    return handle;
}

HANDLE_TYPE CGen6PrivateStateProcessor::CreateDepthStencilState(CDepthStencilState* state)
{
    HANDLE_TYPE handle = CGen6PublicStateProcessor::CreateDepthStencilState(state);
    if (handle == nullptr)
    {
        return nullptr;
    }
    if (state->m_pHardwareBlock == nullptr)
    {
        state->m_pHardwareBlock = CAllocator::Allocate(3 * sizeof(uint32_t));
        // Ownership is recorded only for a block allocated here. A block that was already present
        // is reused with its ownership flag unchanged, though its contents are rewritten below.
        state->m_OwnsHardwareBlock = state->m_pHardwareBlock != nullptr ? 1 : 0;
    }
    if (state->m_pHardwareBlock == nullptr)
    {
        DeleteDepthStencilState(handle);
        return nullptr;
    }
    // The cast gives the untyped block the array type the packer takes by reference, so the
    // three-dword size must match the allocation above.
    CreateDepthStencilStateCommand(*static_cast<uint32_t(*)[3]>(state->m_pHardwareBlock), state->m_Data);
    return handle;
}

// The bitmap path.

void CGen6PrivateStateProcessor::glBitmapSaveStates()
{
    if (!HasContext())
    {
        return;
    }
    const G6HDL::S3DStateContext& image = Image();
    const SStateProcessorContext& api = ApiRecord();
    SBitmapSavedState& s = m_BitmapSaved;
    // Single dwords of these two commands are saved, not the whole commands. A bitmap path that
    // overrides a further dword needs it added here and in glBitmapRestoreStates.
    s.StripsFans2 = image.StripsAndFans.Dw[2];
    s.StripsFans4 = image.StripsAndFans.Dw[4];
    s.Clipper2 = image.Clipper.Dw[2];
    std::memcpy(s.Elements, api.VertexElements, sizeof(s.Elements));
    s.SpecialVertexElement = api.SpecialVertexElement;
    s.ElementCount = api.VertexElementCount;
    std::memcpy(s.VertexElements, image.VertexElements.Dw, sizeof(s.VertexElements));
    s.PointSpriteEnable0 = Soft().PointSpriteEnable[0];
    s.VertexShader = api.VertexShader;
    // Set once all fields are filled in; glBitmapRestoreStates refuses to run without it.
    s.Valid = 1;
}

void CGen6PrivateStateProcessor::glBitmapRestoreStates()
{
    // Without a save there is nothing to put back (the copy would overwrite live state with zeros).
    if (!HasContext() || m_BitmapSaved.Valid == 0)
    {
        return;
    }
    G6HDL::S3DStateContext& image = Image();
    SStateProcessorContext& api = ApiRecord();
    const SBitmapSavedState& s = m_BitmapSaved;
    image.StripsAndFans.Dw[2] = s.StripsFans2;
    image.StripsAndFans.Dw[4] = s.StripsFans4;
    // The image is written first and then its group is marked, and the same pairing follows for
    // the clipper and the vertex elements. An image write without its mark would change the image
    // without flagging that group.
    MarkDirect(0, G6_D0_STRIPS_FANS);
    image.Clipper.Dw[2] = s.Clipper2;
    MarkDirect(0, G6_D0_CLIPPER);
    std::memcpy(api.VertexElements, s.Elements, sizeof(s.Elements));
    api.SpecialVertexElement = s.SpecialVertexElement;
    api.VertexElementCount = s.ElementCount;
    // The header and the first count entries (two dwords each).
    const uint32_t entries = s.ElementCount < kVertexElementSlotCount ? s.ElementCount : kVertexElementSlotCount;
    // Three elements copy 1 + 2 * 3 = 7 dwords, or 28 bytes. The count is capped at the slot count
    // so the copy stays inside the array, and dwords past the copied ones keep their present
    // contents.
    std::memcpy(image.VertexElements.Dw, s.VertexElements, (1 + 2 * entries) * sizeof(uint32_t));
    MarkDirect(0, G6_D0_VERTEX_ELEMENTS);
    Soft().PointSpriteEnable[0] = s.PointSpriteEnable0;
    // The shader goes through its setter, not a plain assignment, and only if it changed since the
    // save. It comes last, when the vertex elements are already back in place.
    if (s.VertexShader != api.VertexShader)
    {
        SetVertexShader(s.VertexShader);
    }
}

// Stream-output index buffers.

RETVAL CGen6PrivateStateProcessor::CreateStreamVertexBufferIndexResource(CSurfaceState* state)
{
    // One 32-bit counter per writer thread, 16 bytes apart under the workaround.
    const uint32_t size = GetMaxNumOfThreadsWritingToSO() * (Workaround(41, 7) ? 16u : 4u);
    // With 60 writer threads the buffer is 240 bytes, or 960 when the workaround is active.
    return CStreamOutputIndexBuffers::Create(m_pContext, state, size);
}

CResource* CGen6PrivateStateProcessor::GetStreamVertexBufferIndexResource(CResource* resource)
{
    return CStreamOutputIndexBuffers::Get(resource);
}

void CGen6PrivateStateProcessor::DeleteStreamVertexBufferIndexResource(CSurfaceState* state)
{
    CStreamOutputIndexBuffers::Delete(m_pContext, state);
}

} // namespace GHAL3D
