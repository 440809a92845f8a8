// CGen6PrivateStateProcessor: the surface-state and sampler-state images. A state object is turned once,
// when it is created, into its hardware images (a sampling image and, for formats that can be rendered to,
// a render-target image; a sampler image and its border-colour block), built in the template slots of the
// current context's image and cached in the object for the streams to copy into the heaps.
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"

#include "GHAL3D/core/SamplerState.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/hdl/G6SurfaceFormats.h"
#include "GHAL3D/state/BorderColor.h"
#include "GHAL3D/state/Gen6DerivationKey.h"

#include <cstring>
#include <initializer_list>

namespace GHAL3D
{

// Indexed by m_SurfaceType. Types 5 to 10 share code 4, the buffer type. Type 11 gives 5 here,
// which SetSurfaceTypeFields later replaces with kHardwareBufferType.
const uint32_t CGen6PrivateStateProcessor::g_cConvertSurfaceType[12] = {7, 0, 1, 2, 3, 4, 4, 4, 4, 4, 4, 5};
const uint32_t CGen6PrivateStateProcessor::g_cConvertSamplerMapFilter[6] = {0, 1, 2, 0, 0, 6};
const uint32_t CGen6PrivateStateProcessor::g_cConvertSamplerMipFilter[3] = {0, 1, 3};
// A one-to-one reordering of the codes 0 to 7, so no two shadow functions share a hardware code.
const uint32_t CGen6PrivateStateProcessor::g_cConvertPrefilterOperation[8] = {1, 0, 4, 6, 2, 7, 3, 5};
const uint32_t CGen6PrivateStateProcessor::g_cConvertSamplerTextureAddressMode[5] = {0, 1, 2, 4, 5};
// Indexed by half the anisotropy, rounded up: 2 gives index 1 and code 0, 3 and 4 give index 2 and
// code 1, and 16 gives index 8 and code 7.
const uint32_t CGen6PrivateStateProcessor::g_cConvertSamplerAnisotropy[9] = {0, 0, 1, 2, 3, 4, 5, 6, 7};

namespace
{

constexpr uint32_t kHardwareBufferType = 4;
constexpr uint32_t kClearFormat64 = 0x083;  // colour-clear mode 1: 64-bit unsigned integer
constexpr uint32_t kClearFormat128 = 0x002; // colour-clear mode 2: 128-bit unsigned integer
constexpr uint32_t kRawBufferFormat = 0x0D8;
constexpr uint32_t kNullBufferFormat = 0x1FF;
constexpr uint32_t kSurfaceFlagFourRowAlignment = 1u << 13;
// Indexed by the resource's tiling value, which is why the users of this table first check that
// the tiling is below 3.
const uint32_t kHashModes[3] = {0x2800000, 0x2800200, 0x2800080}; // linear, X-major, Y-major

// An index past the end gives 0, which is a real code and not an error mark: a surface type of 12
// would be encoded like type 1. Callers that care must check the range themselves.
template <size_t N>
uint32_t Lookup(const uint32_t (&table)[N], uint32_t index)
{
    return index < N ? table[index] : 0;
}

// Replaces bits hi to lo, both included, and leaves the rest of the dword alone. Excess high bits
// of the value are dropped: Put(d, 18, 6, v) keeps the low 13 bits of v. The full-width case is
// separate because shifting a 32-bit value by 32 is undefined.
void Put(uint32_t& dword, uint32_t hi, uint32_t lo, uint32_t value)
{
    const uint32_t mask = (hi - lo == 31 ? ~0u : ((1u << (hi - lo + 1)) - 1)) << lo;
    dword = (dword & ~mask) | ((value << lo) & mask);
}

void PutBit(uint32_t& dword, uint32_t bit, bool value)
{
    Put(dword, bit, bit, value ? 1u : 0u);
}

uint32_t Min(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

// A value in 6-bit fixed point, truncated toward zero.
uint32_t Fixed6(float value)
{
    // The conversion goes through a signed integer because converting a negative float straight to
    // unsigned is undefined. A value of -1.5 becomes -96, and an 11-bit field then keeps its low
    // bits, 0x7A0.
    return static_cast<uint32_t>(static_cast<int32_t>(value * 64.0f));
}

float CapsFloat(const uint32_t* words, uint32_t word)
{
    float value;
    // The caps words are stored as integers, and some hold the bits of a float. Copying the bytes
    // reads them without breaking the aliasing rules or converting the number.
    std::memcpy(&value, &words[word], sizeof(value));
    return value;
}

bool HasSurfaceForm(uint32_t type)
{
    // Relies on the enumerators from 1D to cube being contiguous. A true result is also what
    // permits the callers to cast the state to CSurface1DState.
    return type >= SURFACE_TYPE_1D && type <= SURFACE_TYPE_CUBE;
}

// The 2D form's resource, when the resource is a 2D, 3D or cube surface.
const CSurface2DResource* Resource2D(const CSurfaceState& state)
{
    const CResource* r = state.m_pResource;
    // The type tag decides whether the downcast is valid. For a null or different resource the
    // result is null, and the callers then assume one sample and pattern 0 or skip the 2D fields.
    return r != nullptr && (r->m_Type == RESOURCE_TYPE_SURFACE_2D || r->m_Type == RESOURCE_TYPE_SURFACE_3D ||
                            r->m_Type == RESOURCE_TYPE_SURFACE_CUBE)
               ? static_cast<const CSurface2DResource*>(static_cast<const CResource*>(state.m_pResource))
               : nullptr;
}

// Buffer size fields of an element count: the count - 1 split across width, height and depth.
void PutBufferSize(uint32_t* d, uint32_t elements)
{
    // The count must be at least 1, since 0 would wrap to all ones. For 1000 elements c is 999,
    // which splits into 103 in the 7 width bits, 7 in the 13 height bits and 0 in the 7 depth
    // bits, 27 bits in total.
    const uint32_t c = elements - 1;
    Put(d[2], 18, 6, c & 0x7Fu);
    Put(d[2], 31, 19, (c >> 7) & 0x1FFFu);
    Put(d[3], 27, 21, (c >> 20) & 0x7Fu);
    Put(d[2], 5, 2, 0);
}

} // namespace

uint32_t CGen6PrivateStateProcessor::SurfaceHardwareFormat(SURFACE_FORMAT format, bool renderTarget)
{
    // Four formats take another hardware code when they are drawn to. The others use the same
    // table in both roles, so the two images of one state can carry different format codes.
    if (renderTarget)
    {
        switch (format)
        {
        case 85:
            return 199;
        case 86:
            return 200;
        case 90:
            return 192;
        case 91:
            return 193;
        default:
            break;
        }
    }
    return G6HDL::HardwareSurfaceFormat(format);
}

bool CGen6PrivateStateProcessor::IsRenderable(uint32_t hardwareFormat) const
{
    // The range check comes first because the format code indexes the caps table. Its bound equals
    // the range of the 9-bit format field.
    return hardwareFormat < 512 && (m_SurfaceCaps.Formats[hardwareFormat][0] & G6HDL::SURFCAPS0_RENDER_TARGET) != 0;
}

// Creation: the render-target image first when the format can be rendered to, then the sampling image.
HANDLE_TYPE CGen6PrivateStateProcessor::CreateSurfaceState(CSurfaceState* state)
{
    const HANDLE_TYPE handle = CGen6PublicStateProcessor::CreateSurfaceState(state);
    // A state without a resource is still a valid object. It is returned without images, so code
    // that reads m_pEncodedImages has to allow for null slots.
    if (handle == nullptr || state->m_pResource == nullptr)
    {
        return handle;
    }
    // Only the listed types are encoded here; others keep the handle the base class made and get
    // no images. The casts in BuildSurfaceKey and SetSurfaceTypeFields depend on this filter.
    switch (static_cast<uint32_t>(state->m_SurfaceType))
    {
    case 1: case 2: case 3: case 4: case 5: case 8: case 9: case 10: case 11:
        break;
    default:
        return handle;
    }
    if (state->m_OwnsImages == 0)
    {
        // A copy's slots hold its source's images; it gets images of its own rather than writing over them.
        for (void*& image : state->m_pEncodedImages)
        {
            // The pointers are dropped and not freed, because the images still belong to the
            // source object.
            image = nullptr;
        }
        state->m_OwnsImages = 1;
    }
    const unsigned bytes = GetSurfaceStateCommandSize();
    // Asked with the render-target code, since the four remapped formats must be looked up under
    // the code they would be drawn with.
    const bool renderable = IsRenderable(SurfaceHardwareFormat(state->m_Format, true));
    uint8_t key[kSurfaceKeyBytes];
    // A key size above kSurfaceKeyBytes switches the memo off for this call, both the lookup and
    // the later store. That happens when the image is too large for a memo entry or when there is
    // no hardware template to key on.
    const uint32_t keyBytes = bytes <= kSurfaceImageBytes ? BuildSurfaceKey(*state, renderable, key) : ~0u;
    if (keyBytes <= kSurfaceKeyBytes && KeptSurfaceImages(*state, renderable, key, keyBytes))
    {
        ++m_KeptSurfaceImages;
        return AttachHiZRecord(state, handle);
    }
    bool failed = false;
    auto build = [&](uint32_t slot, bool renderTarget)
    {
        // A slot filled by an earlier creation is reused, so creating the same object again
        // rewrites its images in place.
        if (state->m_pEncodedImages[slot] == nullptr)
        {
            state->m_pEncodedImages[slot] = CAllocator::Allocate(bytes);
        }
        if (state->m_pEncodedImages[slot] == nullptr)
        {
            failed = true;
            return;
        }
        // The encoder works in the context's template slot, and the finished image is then copied
        // out. The two calls must stay together, because the next build overwrites the slot.
        SetSurfaceStateCommand(state, renderTarget);
        GetSurfaceStateCommand(state->m_pEncodedImages[slot]);
    };
    if (renderable)
    {
        // The render-target image is built first, so the template slot ends up holding the
        // sampling image. KeptSurfaceImages leaves the slot in that same state, and swapping the
        // two builds would make the two paths differ.
        build(kRenderTargetImage, true);
    }
    if (!failed)
    {
        build(kSamplingImage, false);
    }
    if (failed)
    {
        // The qualified name calls that class's version directly, without virtual dispatch.
        CStateProcessorTemplate<SGen6StateProcessorContext>::DeleteSurfaceState(handle);
        return nullptr;
    }
    if (keyBytes <= kSurfaceKeyBytes)
    {
        SSurfaceMemo& m = m_SurfaceMemo[m_SurfaceMemoNext];
        // Entries are replaced in rotation, so the one written longest ago goes first. With four
        // entries the slots used would be 0, 1, 2, 3 and then 0 again.
        m_SurfaceMemoNext = (m_SurfaceMemoNext + 1) % kSetupMemoEntries;
        m.Valid = 1;
        m.RenderTarget = renderable ? 1 : 0;
        // Kept as an identity to compare with; KeptSurfaceImages does not read through it.
        m.State = state;
        m.KeyBytes = keyBytes;
        std::memcpy(m.Key, key, keyBytes);
        // Copies of the finished images are stored beside the key, so a later lookup can tell
        // whether the state's own images were altered after they were built.
        std::memcpy(m.Images[0], state->m_pEncodedImages[kSamplingImage], bytes);
        if (renderable)
        {
            std::memcpy(m.Images[1], state->m_pEncodedImages[kRenderTargetImage], bytes);
        }
    }
    return AttachHiZRecord(state, handle);
}

// Every input the two images are encoded from: the template they start from, the clear form, the
// workarounds and caps words the encoder reads, and the fields of the state and its resource.
uint32_t CGen6PrivateStateProcessor::BuildSurfaceKey(const CSurfaceState& state, bool renderTarget,
                                                     uint8_t* key) const
{
    // Whatever the encoder reads must also be written here. An input that is missing from the key
    // would let a changed surface pass as unchanged and keep its old images.
    CDerivationKeyWriter w(key, kSurfaceKeyBytes);
    const SGen6StateProcessorContext* hardware = GetHardwareTemplate();
    if (hardware == nullptr)
    {
        return ~0u;
    }
    w.PutBytes(hardware->Hw.SurfaceState.Dw, GetSurfaceStateCommandSize());
    w.Put(static_cast<uint8_t>(renderTarget ? 1 : 0));
    w.Put(Soft().ColorClearBpp);
    // Three workaround switches are packed into one byte: the first and third active without the
    // second give 5.
    w.Put(static_cast<uint8_t>((Workaround(53, 0) ? 1u : 0u) | (Workaround(57, 4) ? 2u : 0u) |
                               (Workaround(54, 3) ? 4u : 0u)));
    w.Put(m_HwCaps.Words[G6HDL::HWCAPS_MAX_1D_ARRAY_SIZE]);
    w.Put(m_HwCaps.Words[G6HDL::HWCAPS_CONFIG_C5]);
    const CSurfaceResource& resource = *state.m_pResource;
    // The type is written before the type-dependent fields below, so two keys whose layouts differ
    // already disagree here and cannot match by accident.
    w.Put(state.m_SurfaceType);
    w.Put(state.m_Format);
    w.Put(state.m_ElementSize);
    w.Put(state.m_Offset);
    w.Put(state.m_XOffset);
    w.Put(state.m_YOffset);
    w.Put(resource.m_Type);
    w.Put(resource.m_BaseOffset);
    w.Put(resource.m_Tiling);
    w.Put(resource.m_Pitch);
    w.Put(resource.m_SecondPitch);
    w.Put(resource.m_SurfaceFlags);
    if (const CSurface2DResource* r2 = Resource2D(state))
    {
        w.Put(r2->m_MipLayout);
        w.Put(r2->m_SampleCount);
        w.Put(r2->m_SamplePattern);
    }
    const uint32_t type = state.m_SurfaceType;
    if (HasSurfaceForm(type))
    {
        const CSurface1DState& view = static_cast<const CSurface1DState&>(state);
        w.Put(view.m_Width);
        w.Put(view.m_FirstMip);
        w.Put(view.m_LastMip);
        w.Put(view.m_FirstSlice);
        w.Put(view.m_LastSlice);
        if (type != SURFACE_TYPE_1D)
        {
            const CSurface2DState& view2 = static_cast<const CSurface2DState&>(state);
            w.Put(view2.m_Height);
            w.Put(view2.m_VerticalLineStride);
            w.Put(view2.m_VerticalLineStrideOffset);
        }
        if (type == SURFACE_TYPE_CUBE)
        {
            w.Put(static_cast<const CSurfaceCubeState&>(state).m_FaceMask);
        }
    }
    else
    {
        // Types outside the 1D to cube range are treated as buffers. The type filter in
        // CreateSurfaceState is what makes this cast hold.
        const CBufferState& buffer = static_cast<const CBufferState&>(state);
        w.Put(buffer.m_ElementCount);
        if (type == SURFACE_TYPE_VERTEX_BUFFER)
        {
            w.Put(static_cast<const CVertexBufferState&>(state).m_Stride);
        }
    }
    return w.Size();
}

// A kept entry of the state with the same inputs whose images the state still holds: the encoder's
// other writes (the hash mode of a render target, the template slot it leaves) are made again.
bool CGen6PrivateStateProcessor::KeptSurfaceImages(const CSurfaceState& state, bool renderTarget, const uint8_t* key,
                                                   uint32_t bytes)
{
    const unsigned size = GetSurfaceStateCommandSize();
    for (const SSurfaceMemo& m : m_SurfaceMemo)
    {
        // The cheap comparisons run first and the key bytes are compared last. The size must match
        // before the compare, since bytes past an entry's KeyBytes do not belong to its key.
        if (m.Valid == 0 || m.State != &state || m.KeyBytes != bytes || m.RenderTarget != (renderTarget ? 1 : 0) ||
            std::memcmp(m.Key, key, bytes) != 0)
        {
            continue;
        }
        const void* sampling = state.m_pEncodedImages[kSamplingImage];
        const void* target = state.m_pEncodedImages[kRenderTargetImage];
        // An equal key is not enough, because SetSurfaceFormat patches the sampling image in place
        // without touching the key's inputs. Comparing the bytes catches that, and a null slot
        // fails as well.
        if (sampling == nullptr || std::memcmp(sampling, m.Images[0], size) != 0 ||
            (renderTarget && (target == nullptr || std::memcmp(target, m.Images[1], size) != 0)))
        {
            // The search ends at the first entry with an equal key and does not try the others;
            // the caller then encodes the images again.
            return false;
        }
        if (renderTarget && state.m_pResource->m_Tiling < 3)
        {
            SetWizHashMode(kHashModes[state.m_pResource->m_Tiling]);
        }
        // A full build leaves the sampling image in the template slot, so the same bytes are put
        // there.
        std::memcpy(Image().SurfaceState.Dw, m.Images[0], size);
        return true;
    }
    return false;
}

void CGen6PrivateStateProcessor::SetSurfaceStateCommand(const CSurfaceState* state, bool renderTarget)
{
    if (!HasContext())
    {
        return;
    }
    uint32_t* d = Image().SurfaceState.Dw;
    // The cast selects the raw-copy overload, where null means the hardware template. Starting
    // from it gives the fields not written below a known value and removes what the previous
    // surface left in the slot.
    SetSurfaceStateCommand(static_cast<const void*>(nullptr));
    if (state == nullptr || state->m_pResource == nullptr)
    {
        return;
    }
    const CSurfaceResource& resource = *state->m_pResource;
    const uint32_t clear = Soft().ColorClearBpp;
    uint32_t format = SurfaceHardwareFormat(state->m_Format, renderTarget);
    // While a colour-clear mode of 1 or 2 is active, its wide integer format replaces the
    // surface's own. Other modes, including 3, keep the surface format.
    format = clear == 1 ? kClearFormat64 : clear == 2 ? kClearFormat128 : format;
    Put(d[0], 26, 18, format);
    Put(d[0], 31, 29, Lookup(g_cConvertSurfaceType, state->m_SurfaceType));
    d[1] = resource.m_BaseOffset + state->m_Offset;

    // Bit 1 of this dword marks a tiled surface and bit 0 selects Y-major over X-major. Y-major
    // sets both and X-major sets bit 1 alone. For a linear surface bit 0 keeps the template's
    // value unless the workaround clears it.
    switch (resource.m_Tiling)
    {
    case 2:
        d[3] |= 3u;
        break;
    case 1:
        d[3] = (d[3] | 2u) & ~1u;
        break;
    default:
        d[3] &= ~2u;
        if (Workaround(53, 0))
        {
            d[3] &= ~1u;
        }
        break;
    }
    // The hash mode is set for render targets only. It lies outside the surface image, which is
    // why KeptSurfaceImages has to repeat this call when it skips the encoding.
    if (renderTarget && resource.m_Tiling < 3)
    {
        SetWizHashMode(kHashModes[resource.m_Tiling]);
    }
    // Runs last because buffer types read back the format field written above, and some of them
    // replace the format or the type.
    SetSurfaceTypeFields(*state, renderTarget, d);
}

void CGen6PrivateStateProcessor::SetSurfaceTypeFields(const CSurfaceState& state, bool renderTarget, uint32_t* d)
{
    const CSurfaceResource& resource = *state.m_pResource;
    const uint32_t type = state.m_SurfaceType;
    const uint32_t clear = Soft().ColorClearBpp;
    // Pitch, width and height are stored less one, so a pitch of 512 is written as 511.
    const uint32_t pitch = resource.m_Pitch - 1;
    if (HasSurfaceForm(type))
    {
        const CSurface1DState& view = static_cast<const CSurface1DState&>(state);
        const CSurface2DState* view2 = type == SURFACE_TYPE_1D ? nullptr : static_cast<const CSurface2DState*>(&state);
        const uint32_t height = view2 != nullptr ? view2->m_Height : 1;
        Put(d[3], 19, 3, pitch);
        uint32_t extent = 0; // the render-target view extent: the slice-count field
        switch (type)
        {
        case SURFACE_TYPE_1D:
        case SURFACE_TYPE_2D:
        {
            uint32_t width = view.m_Width;
            const uint32_t arrayWord = type == SURFACE_TYPE_1D ? G6HDL::HWCAPS_MAX_1D_ARRAY_SIZE : G6HDL::HWCAPS_CONFIG_C5;
            // The cap is a count, so the highest usable slice index is one less. Both the first
            // slice and the extent are limited to it.
            const uint32_t limit = m_HwCaps.Words[arrayWord] - 1;
            if (type == SURFACE_TYPE_1D)
            {
                Put(d[2], 31, 19, 0);
                PutBit(d[5], 24, (resource.m_SurfaceFlags & kSurfaceFlagFourRowAlignment) != 0);
            }
            else
            {
                const CSurface2DResource* r2 = Resource2D(state);
                PutBit(d[0], 10, r2 != nullptr && r2->m_MipLayout == 1);
                // The X and Y offsets are written for tiled surfaces only; a linear surface keeps
                // the template's bits.
                if (resource.m_Tiling != 0)
                {
                    Put(d[5], 31, 25, state.m_XOffset);
                    Put(d[5], 23, 20, state.m_YOffset);
                }
                Put(d[2], 31, 19, height - 1);
                // A texel of the clear formats spans several pixels, so the width shrinks while
                // pitch and height stay as they are. A width of 256 becomes 128 in mode 1 and 64
                // in mode 2, with any remainder dropped.
                width = clear == 1 ? width / 2 : clear == 2 ? width / 4 : width;
                PutBit(d[0], 12, view2->m_VerticalLineStride != 0);
                PutBit(d[0], 11, view2->m_VerticalLineStrideOffset != 0);
                SetMultisampleFields(state, false, d);
                const uint32_t samples = r2 != nullptr ? r2->m_SampleCount : 1;
                // Single-sampled surfaces take the alignment bit from the resource's flag, while
                // two or more samples force it on.
                if (samples < 2)
                {
                    SetVerticalAlignment(state, view.m_Width, height, d);
                }
                else
                {
                    PutBit(d[5], 24, true);
                }
            }
            Put(d[2], 18, 6, width - 1);
            // The difference is already a count less one: slices 2 to 5 give 3, meaning four
            // slices.
            extent = Min(view.m_LastSlice - view.m_FirstSlice, limit);
            Put(d[4], 27, 17, Min(view.m_FirstSlice, limit));
            Put(d[3], 31, 21, extent);
            break;
        }
        case SURFACE_TYPE_3D:
            Put(d[2], 31, 19, height - 1);
            Put(d[2], 18, 6, view.m_Width - 1);
            Put(d[4], 27, 17, view.m_FirstSlice);
            // A 3D surface stores the last slice itself and not a difference. With slices 4 to 15
            // the two fields hold 4 and 15.
            Put(d[3], 31, 21, view.m_LastSlice);
            extent = view.m_LastSlice;
            SetVerticalAlignment(state, view.m_Width, height, d);
            break;
        default: // cube
        {
            const CSurfaceCubeState& cube = static_cast<const CSurfaceCubeState&>(state);
            SetMultisampleFields(state, true, d);
            Put(d[2], 31, 19, height - 1);
            Put(d[2], 18, 6, view.m_Width - 1);
            if (renderTarget)
            {
                Put(d[2], 5, 2, view.m_FirstMip);
            }
            else
            {
                Put(d[2], 5, 2, view.m_LastMip - view.m_FirstMip);
                Put(d[4], 31, 28, view.m_FirstMip);
                for (uint32_t face = 0; face < 6; ++face)
                {
                    // The face order is reversed: face 0 of the mask goes to bit 5 and face 5 to
                    // bit 0. A mask with just face 0 set therefore writes 0x20.
                    PutBit(d[0], 5 - face, ((cube.m_FaceMask >> face) & 1u) != 0);
                }
            }
            Put(d[4], 27, 17, view.m_FirstSlice);
            const uint32_t slices = view.m_LastSlice + 1 - view.m_FirstSlice;
            // The field counts whole cubes less one. Twelve slices give 1, thirteen also give 1,
            // and fewer than six give 0, since the subtraction would otherwise wrap.
            Put(d[3], 31, 21, slices >= 6 ? slices / 6 - 1 : 0);
            PutBit(d[0], 9, (cube.m_FaceMask & 63u) == 63u);
            SetVerticalAlignment(state, view.m_Width, height, d);
            // The cube case has already written its own mip fields, so it leaves before the shared
            // ones below.
            return;
        }
        }
        // The same four bits mean different things in the two images. For levels 2 to 6, a render
        // target stores 2, the level drawn to, while the sampling image stores 4, the level count
        // less one, and puts the first level 2 in d4.
        if (renderTarget)
        {
            Put(d[2], 5, 2, view.m_FirstMip);
            Put(d[4], 16, 8, extent);
        }
        else
        {
            Put(d[2], 5, 2, view.m_LastMip - view.m_FirstMip);
            Put(d[4], 31, 28, view.m_FirstMip);
        }
        return;
    }

    // Buffers.
    const CBufferState& buffer = static_cast<const CBufferState&>(state);
    // The element size is given in bits, while the field wants bytes less one: 32 bits give 3 and
    // 128 bits give 15.
    const uint32_t elementPitch = state.m_ElementSize / 8 - 1;
    switch (type)
    {
    case 5:
    case 6:
    case 8:
    case 9:
        Put(d[3], 19, 3, elementPitch);
        break;
    case SURFACE_TYPE_VERTEX_BUFFER:
        Put(d[3], 19, 3, static_cast<const CVertexBufferState&>(state).m_Stride);
        break;
    case 10:
    case 11:
        if (type == 11)
        {
            Put(d[0], 31, 29, kHardwareBufferType);
        }
        // Mode 3 keeps the format already in the image and takes the element size from the caps
        // table. The other modes replace the format with a raw or null buffer format.
        if (clear == 3)
        {
            const uint32_t format = GetField(d[0], 26, 18);
            Put(d[3], 19, 3, G6HDL::SurfaceCapsElementSize(m_SurfaceCaps.Formats[format]) - 1);
        }
        else
        {
            Put(d[0], 26, 18, type == 10 ? kRawBufferFormat : kNullBufferFormat);
            // A stored 0 stands for a pitch of one byte, so for type 10 the element count is a
            // count of bytes.
            Put(d[3], 19, 3, type == 10 ? 0 : resource.m_SecondPitch - 1);
        }
        break;
    default:
        // Types not listed leave before the size fields are written, so those keep the template's
        // values.
        return;
    }
    PutBufferSize(d, buffer.m_ElementCount);
}

// Sample count and sample-position palette (2D and cube surfaces).
void CGen6PrivateStateProcessor::SetMultisampleFields(const CSurfaceState& state, bool cube, uint32_t* d) const
{
    const CSurface2DResource* r = Resource2D(state);
    const uint32_t s = r != nullptr ? r->m_SampleCount : 1;
    const uint32_t p = r != nullptr ? r->m_SamplePattern : 0;
    // Counts other than 0, 1, 2 and 4 match neither branch and leave the field as the template has
    // it.
    if (s <= 1)
    {
        Put(d[4], 6, 4, 0);
    }
    else if (s == 2 || s == 4)
    {
        Put(d[4], 6, 4, 2);
    }
    uint32_t palette = 0;
    // The threshold differs by surface kind. With pattern 0, two samples select palette 1 on a
    // cube but 3 on a 2D surface, and four samples select 1 on both. A non-zero pattern gives 4
    // for two samples and 0 for larger counts.
    if (s >= (cube ? 2u : 3u) && p == 0)
    {
        palette = 1;
    }
    else if (s == 2)
    {
        palette = p == 0 ? 3 : 4;
    }
    Put(d[4], 2, 0, palette);
}

// d5 bit 24: the alignment the resource's levels were laid out with. A resource without the four-row
// flag has its levels and slices two rows apart; four rows would misplace every level after one whose
// height is not a multiple of four, whatever the device permits.
void CGen6PrivateStateProcessor::SetVerticalAlignment(const CSurfaceState& state, uint32_t, uint32_t, uint32_t* d) const
{
    PutBit(d[5], 24, (state.m_pResource->m_SurfaceFlags & kSurfaceFlagFourRowAlignment) != 0);
}

void CGen6PrivateStateProcessor::GetSurfaceStateCommand(void* out) const
{
    if (out != nullptr && HasContext())
    {
        // The destination must have room for GetSurfaceStateCommandSize() bytes, the size
        // CreateSurfaceState allocates.
        std::memcpy(out, Image().SurfaceState.Dw, GetSurfaceStateCommandSize());
    }
}

void CGen6PrivateStateProcessor::SetSurfaceStateCommand(const void* in)
{
    if (!HasContext())
    {
        return;
    }
    const void* source = in;
    // Null is a request to reload the hardware template and not an error. If there is no template
    // either, the slot keeps its contents.
    if (source == nullptr)
    {
        const SGen6StateProcessorContext* hardware = GetHardwareTemplate();
        if (hardware == nullptr)
        {
            return;
        }
        source = hardware->Hw.SurfaceState.Dw;
    }
    std::memcpy(Image().SurfaceState.Dw, source, GetSurfaceStateCommandSize());
}

// Patches the format of a built sampling image; the render-target image keeps its own.
void CGen6PrivateStateProcessor::SetSurfaceFormat(HANDLE_TYPE handle, SHADER_TYPE stage, SURFACE_FORMAT format)
{
    // The handle is the state object's own pointer, so it must come from surface creation and not
    // from another kind of object.
    CSurfaceState* state = static_cast<CSurfaceState*>(handle);
    if (state == nullptr || state->m_pEncodedImages[kSamplingImage] == nullptr)
    {
        return;
    }
    uint32_t d0 = 0;
    std::memcpy(&d0, state->m_pEncodedImages[kSamplingImage], sizeof(d0));
    // The plain table is used because this image is for sampling; the render-target codes of
    // SurfaceHardwareFormat do not apply.
    const uint32_t h = G6HDL::HardwareSurfaceFormat(format);
    // An equal format returns before anything is marked dirty, so repeated calls with the same
    // format cost no new upload.
    if (GetField(d0, 26, 18) == h)
    {
        return;
    }
    Put(d0, 26, 18, h);
    std::memcpy(state->m_pEncodedImages[kSamplingImage], &d0, sizeof(d0));
    // The image is already patched at this point. Without a context, or with a stage out of range,
    // just the dirty marking is skipped.
    if (m_pStateContext != nullptr && stage < kShaderStageCount)
    {
        m_pStateContext->SurfaceStatesBound = 1;
        m_pStateContext->DirtyFlags |= SurfaceDirtyBit(stage); // the stage's place in the surface group
    }
}

HANDLE_TYPE CGen6PrivateStateProcessor::CreateSamplerState(CSamplerState* state)
{
    const HANDLE_TYPE handle = CGen6PublicStateProcessor::CreateSamplerState(state);
    // A sampler whose type is not 0 is returned without encoded blocks, so both pointers may be
    // null on a valid object.
    if (handle == nullptr || state->m_SamplerType != 0)
    {
        return handle;
    }
    if (state->m_pEncodedSampler == nullptr)
    {
        state->m_pEncodedSampler = CAllocator::Allocate(GetSamplerStateCommandSize());
    }
    if (state->m_pEncodedBorderColor == nullptr)
    {
        state->m_pEncodedBorderColor = CAllocator::Allocate(GetDefaultColorSize());
    }
    // Both blocks are needed. If either allocation fails the whole object is deleted, so a caller
    // does not receive a sampler with one of them missing.
    if (state->m_pEncodedSampler == nullptr || state->m_pEncodedBorderColor == nullptr)
    {
        CStateProcessorTemplate<SGen6StateProcessorContext>::DeleteSamplerState(handle);
        return nullptr;
    }
    SetSamplerStateCommand(static_cast<const CSamplerState*>(state));
    // Like a surface, the sampler is encoded in the context's slot and then copied out, so this
    // must directly follow the call above.
    GetSamplerStateCommand(state->m_pEncodedSampler);
    const SColor border = {state->m_BorderColor[0], state->m_BorderColor[1], state->m_BorderColor[2],
                           state->m_BorderColor[3]};
    ConvertBorderColor(border, state->m_pEncodedBorderColor, GetDefaultColorSize());
    return handle;
}

void CGen6PrivateStateProcessor::SetSamplerStateCommand(const CSamplerState* s)
{
    if (!HasContext())
    {
        return;
    }
    uint32_t* d = Image().SamplerState.Dw;
    if (GetHardwareTemplate() != nullptr)
    {
        // The template supplies the value of each field that the range checks below decide not to
        // write.
        std::memcpy(d, GetHardwareTemplate()->Hw.SamplerState.Dw, GetSamplerStateCommandSize());
    }
    if (s == nullptr)
    {
        return;
    }
    const uint32_t* w = m_HwCaps.Words;
    // An out-of-range level is ignored and not clamped, so the field keeps the template's value.
    // The LOD bias, LOD limits and anisotropy below are handled the same way.
    if (s->m_BaseMipLevel <= w[G6HDL::HWCAPS_MAX_BASE_MIP_LEVEL])
    {
        Put(d[0], 26, 22, s->m_BaseMipLevel);
    }
    // The allowed range is two consecutive caps words, lower bound first. A NaN fails both
    // comparisons and so is not encoded either.
    if (s->m_LodBias >= CapsFloat(w, G6HDL::HWCAPS_LOD_BIAS_RANGE) &&
        s->m_LodBias <= CapsFloat(w, G6HDL::HWCAPS_LOD_BIAS_RANGE + 1))
    {
        Put(d[0], 13, 3, Fixed6(s->m_LodBias));
    }
    Put(d[0], 19, 17, Lookup(g_cConvertSamplerMapFilter, s->m_MagFilter));
    Put(d[0], 16, 14, Lookup(g_cConvertSamplerMapFilter, s->m_MinFilter));
    Put(d[0], 21, 20, Lookup(g_cConvertSamplerMipFilter, s->m_MipFilter));
    Put(d[0], 2, 0, Lookup(g_cConvertPrefilterOperation, static_cast<uint32_t>(s->m_ShadowFunction)));
    // The filters are compared by their API values and not by their codes. Filters 0 and 3 both
    // map to code 0, yet using one for each direction still sets this bit.
    PutBit(d[0], 27, s->m_MinFilter != s->m_MagFilter);
    PutBit(d[0], 31, false);

    const float lodMin = CapsFloat(w, G6HDL::HWCAPS_LOD_RANGE);
    const float lodMax = CapsFloat(w, G6HDL::HWCAPS_LOD_RANGE + 1);
    if (s->m_MaxLod >= lodMin && s->m_MaxLod <= lodMax)
    {
        // The 10-bit field has six fraction bits, so a maximum LOD of 4.25 is stored as 272.
        Put(d[1], 21, 12, Fixed6(s->m_MaxLod));
    }
    if (s->m_MinLod >= lodMin && s->m_MinLod <= lodMax)
    {
        Put(d[1], 31, 22, Fixed6(s->m_MinLod));
    }
    PutBit(d[1], 9, s->m_CubeControl == 1);
    Put(d[1], 8, 6, Lookup(g_cConvertSamplerTextureAddressMode, s->m_AddressModeU));
    Put(d[1], 5, 3, Lookup(g_cConvertSamplerTextureAddressMode, s->m_AddressModeV));
    Put(d[1], 2, 0, Lookup(g_cConvertSamplerTextureAddressMode, s->m_AddressModeW));

    const uint32_t anisotropy = s->m_MaxAnisotropy;
    if (anisotropy >= w[G6HDL::HWCAPS_MIN_ANISOTROPY] && anisotropy <= w[G6HDL::HWCAPS_CONFIG_C3])
    {
        Put(d[3], 21, 19, Lookup(g_cConvertSamplerAnisotropy, (anisotropy + 1) / 2));
    }
    // Bits 13 to 18 alternate between the two filters. A non-zero minification filter with a
    // magnification filter of 0 sets bits 13, 15 and 17, or 0x2A000.
    for (uint32_t bit : {13u, 15u, 17u})
    {
        PutBit(d[3], bit, s->m_MinFilter != 0);
    }
    for (uint32_t bit : {14u, 16u, 18u})
    {
        PutBit(d[3], bit, s->m_MagFilter != 0);
    }
    PutBit(d[3], 25, s->m_ChromaKeyEnable != 0);
    // The field has two bits, so indices 0 to 3 fit and higher bits are dropped; 5 would be stored
    // as 1.
    Put(d[3], 24, 23, s->m_ChromaKeyIndex);
    PutBit(d[3], 22, s->m_ChromaKeyMode == 2);
    // d2, the border-colour pointer, is the stream's to fill when it places the block.
}

void CGen6PrivateStateProcessor::GetSamplerStateCommand(void* out) const
{
    if (out != nullptr && HasContext())
    {
        std::memcpy(out, Image().SamplerState.Dw, GetSamplerStateCommandSize());
    }
}

void CGen6PrivateStateProcessor::SetSamplerStateCommand(const void* in)
{
    // Unlike the surface overload, null leaves the slot alone here and does not reload the
    // template.
    if (in != nullptr && HasContext())
    {
        std::memcpy(Image().SamplerState.Dw, in, GetSamplerStateCommandSize());
    }
}

unsigned CGen6PrivateStateProcessor::GetDefaultColorSize() const
{
    // CreateSamplerState uses this both to allocate the border block and to tell
    // ConvertBorderColor its size, so the two cannot drift apart.
    return kBorderColorBlockSize;
}

} // namespace GHAL3D
