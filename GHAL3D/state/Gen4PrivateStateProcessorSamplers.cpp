// CGen4PrivateStateProcessor's surface-state and sampler-state builders: the six-dword surface template
// and the four-dword sampler template of the current context from HAL state objects, which the
// indirect-state stream then copies into surface-state and sampler memory.
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SamplerState.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/hdl/G4HardwareCapabilities.h"
#include "GHAL3D/kpal/Allocator.h"
#include "GHAL3D/state/Gen4PrivateStateProcessor.h"

#include <cstring>

namespace GHAL3D
{

namespace
{

// API filters and modes to their hardware codes.
constexpr uint32_t kMapFilter[6] = {0, 1, 2, 0, 0, 6};
constexpr uint32_t kMipFilter[3] = {0, 1, 3};
constexpr uint32_t kPrefilterOperation[8] = {1, 0, 4, 6, 2, 7, 3, 5};
constexpr uint32_t kTextureAddressMode[5] = {0, 1, 2, 4, 5};
// Indexed by (ratio + 1) / 2, so ratios 1 to 16 use entries 1 to 8: ratios 1 and 2 both give code
// 0, and 16 gives code 7.
constexpr uint32_t kAnisotropy[9] = {0, 0, 1, 2, 3, 4, 5, 6, 7};

constexpr uint32_t kMonochromeFilter = 5;
constexpr float kLodMin = 0.0f;
// In 6-bit fixed point 13 becomes 832, which fits the ten-bit LOD fields.
constexpr float kLodMax = 13.0f;
constexpr uint32_t kBaseMipLevelMax = 13;
constexpr float kLodBiasMin = -16.0f;
// Just below 16 because the bias field is eleven bits and signed: this value truncates to 1023,
// while 16 would give 1024, which reads back as -1024.
constexpr float kLodBiasMax = 15.999999f;
constexpr uint32_t kAnisotropyMax = 16;

// API surface types to the hardware's (7: null surface; 4: buffer).
constexpr uint32_t kSurfaceType[12] = {7, 0, 1, 2, 3, 4, 4, 4, 4, 4, 7, 7};
constexpr size_t kSurfaceBytes = 24;

// A buffer's element count minus one across the three size fields; no elements leaves the fields (the
// count would wrap to the largest buffer).
void PutBufferElements(uint32_t* d, uint32_t count)
{
    if (count == 0)
    {
        return;
    }
    const uint32_t e = count - 1;
    // The three fields take 7, 13 and 7 bits of the count less one. For 1,000,000 elements 999,999
    // splits into 63, 7812 and 0.
    PutField(d[2], 6, 12, e & 0x7Fu);
    PutField(d[2], 19, 31, (e >> 7) & 0x1FFFu);
    PutField(d[3], 21, 27, (e >> 20) & 0x7Fu);
}

// SetSurfaceStateCommand casts a surface to CBufferState on the strength of this test, so a type
// added here must really be one.
bool IsBufferType(uint32_t type)
{
    return type == SURFACE_TYPE_CONSTANT_BUFFER || type == 6 || type == SURFACE_TYPE_VERTEX_BUFFER ||
           type == SURFACE_TYPE_BUFFER;
}

template <uint32_t N>
uint32_t Lookup(const uint32_t (&table)[N], uint32_t value)
{
    // A value past the end of the table gives code 0 instead of reading outside it.
    return value < N ? table[value] : 0;
}

// A value in 6-bit fixed point, truncated.
uint32_t Fixed6(float value)
{
    // Goes through a signed integer because converting a negative float straight to unsigned is
    // undefined. A bias of -0.5 becomes -32, whose low bits are the two's complement the field
    // needs; 1.5 becomes 96.
    return static_cast<uint32_t>(static_cast<int32_t>(value * 64.0f));
}

} // namespace

// Builds the template in layers: the hardware defaults, then the surface's encoded image (copied
// if it exists, otherwise built and perhaps kept), then the address and the buffer element count.
// The last two are written on every call and stay out of the kept image. A null surface leaves
// just the defaults.
void CGen4PrivateStateProcessor::SetSurfaceStateCommand(CSurfaceState* surface, bool renderTarget)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return;
    }
    uint32_t* d = c->Hw.SurfaceState.Dw;
    static_assert(sizeof(c->Hw.SurfaceState.Dw) == kSurfaceBytes, "six-dword surface template");
    // Starting from the defaults keeps fields that this surface does not set from carrying over
    // from the previous one.
    if (GetHardwareTemplate() != nullptr)
    {
        std::memcpy(d, GetHardwareTemplate()->Hw.SurfaceState.Dw, kSurfaceBytes);
    }
    if (surface == nullptr)
    {
        return;
    }
    const uint32_t clearSize = c->ColorClearBpp;
    // A surface can keep four images, since the same view encodes differently for sampling,
    // rendering and the two clear sizes. A clear size of 1 or 2 takes priority over the
    // renderTarget argument.
    const uint32_t slot = clearSize == 2 ? 3 : clearSize == 1 ? 2 : renderTarget ? 1 : 0;
    const uint32_t type = surface->m_SurfaceType;
    const bool addresses = m_pContext != nullptr && (m_pContext->GetDriverModel() == GHAL3D_DRIVER_MODEL_1 ||
                                                     m_pContext->GetDriverModel() == GHAL3D_DRIVER_MODEL_3);

    // Once an image exists the surface's format, size, slices and mips are not read again, so a
    // change to them does not show until the image is gone.
    if (surface->m_pEncodedImages[slot] != nullptr)
    {
        std::memcpy(d, surface->m_pEncodedImages[slot], kSurfaceBytes);
    }
    else
    {
        // Format.
        uint32_t format =
            surface->m_Format < G4HDL::kApiSurfaceFormatCount ? G4HDL::g_cConvertSurfaceFormat[surface->m_Format] : 0;
        if (renderTarget)
        {
            if (clearSize == 2)
            {
                format = 2;
            }
            else if (clearSize == 1)
            {
                format = 131;
            }
            else if (format >= 233 && format <= 236)
            {
                constexpr uint32_t kWithAlpha[4] = {192, 193, 199, 200};
                // The four codes from 233 are replaced by position: 235 is index 2 and becomes
                // 199.
                format = kWithAlpha[format - 233];
            }
        }
        else
        {
            // The bound keeps an unknown format code from indexing past the capability table; such
            // a code counts as having no flags.
            const uint32_t row = format < 416 ? m_SurfaceCaps.Formats[format][1] : 0;
            SetSurfaceStateDataReturnFormat(row & 1u);
        }
        PutField(d[0], 18, 26, format);

        // Type.
        uint32_t hwType = Lookup(kSurfaceType, type);
        // Slices and mips of 1D, 2D and 3D surfaces are all read through this one pointer. It is
        // null for other types, so arrayFields and samplingLevels may be set only for types in
        // this range, and the enumerators from 1D to CUBE must stay contiguous.
        const CSurface1DState* view =
            type >= SURFACE_TYPE_1D && type <= SURFACE_TYPE_CUBE ? static_cast<const CSurface1DState*>(surface)
                                                                 : nullptr;
        // Under this workaround a 1D surface with a single slice takes hardware type 1, while a 1D
        // array keeps the code from the table.
        if (type == SURFACE_TYPE_1D && Workaround(18, 1) && view->m_LastSlice == view->m_FirstSlice)
        {
            hwType = 1;
        }
        PutField(d[0], 29, 31, hwType);

        const bool flag3 = (surface->m_Flags.Bytes[0] & 0x4u) != 0;
        bool arrayFields = false;
        bool samplingLevels = false;
        switch (type)
        {
        case SURFACE_TYPE_1D:
            PutBit(d[4], 3, flag3);
            PutField(d[2], 19, 31, 0);
            // Sizes are stored less one throughout, so the height of 0 written above means one
            // row.
            PutField(d[2], 6, 18, view->m_Width - 1);
            arrayFields = true;
            break;
        case SURFACE_TYPE_2D:
        {
            const CSurface2DState* s2 = static_cast<const CSurface2DState*>(surface);
            // While clearing, one element stands for two or four pixels across: a width of 1920
            // becomes 960 for clear size 1 and 480 for clear size 2.
            const uint32_t width = clearSize == 1 ? s2->m_Width / 2 : clearSize == 2 ? s2->m_Width / 4 : s2->m_Width;
            PutField(d[2], 19, 31, s2->m_Height - 1);
            PutField(d[2], 6, 18, width - 1);
            PutBit(d[0], 12, s2->m_VerticalLineStride != 0);
            PutBit(d[0], 11, s2->m_VerticalLineStrideOffset != 0);
            arrayFields = true;
            break;
        }
        case SURFACE_TYPE_3D:
        {
            const CSurface2DState* s3 = static_cast<const CSurface2DState*>(surface);
            PutBit(d[4], 3, flag3);
            PutField(d[2], 19, 31, s3->m_Height - 1);
            PutField(d[2], 6, 18, s3->m_Width - 1);
            PutField(d[4], 17, 27, s3->m_FirstSlice);
            // A volume's slice range goes in directly and arrayFields stays false, so the array
            // step below does not overwrite it with a slice count.
            PutField(d[3], 21, 31, s3->m_LastSlice);
            if (renderTarget)
            {
                PutField(d[2], 2, 5, s3->m_FirstMip);
                PutField(d[4], 8, 16, s3->m_LastSlice);
            }
            else
            {
                samplingLevels = true;
            }
            break;
        }
        case SURFACE_TYPE_CUBE:
        {
            const CSurfaceCubeState* cube = static_cast<const CSurfaceCubeState*>(surface);
            if (!renderTarget)
            {
                PutField(d[2], 19, 31, cube->m_Height - 1);
                PutField(d[2], 6, 18, cube->m_Width - 1);
                // The cube writes its own mip fields because it leaves both flags false and skips
                // the shared steps after the switch.
                PutField(d[2], 2, 5, cube->m_LastMip - cube->m_FirstMip);
                PutField(d[4], 28, 31, cube->m_FirstMip);
                for (uint32_t face = 0; face < 6; ++face)
                {
                    // The face order is reversed in the hardware word: face 0 goes to bit 5 and
                    // face 5 to bit 0, so a mask of 0x3 sets bits 5 and 4.
                    PutBit(d[0], 5 - face, ((cube->m_FaceMask >> face) & 1u) != 0);
                }
                SetSurfaceStateCubemapCornerMode(cube->m_FaceMask);
            }
            PutField(d[3], 21, 31, 0);
            break;
        }
        default:
            if (IsBufferType(type))
            {
                // A pitch of 0 would wrap when reduced by one, so the field then keeps its
                // default.
                if (addresses && surface->m_Pitch != 0)
                {
                    PutField(d[3], 3, 19, surface->m_Pitch - 1);
                }
                PutField(d[2], 2, 5, 0);
            }
            break;
        }
        if (arrayFields)
        {
            // The slice range is inclusive: slices 2 to 5 make an array of 4, stored as first
            // element 2 and extent 3.
            const uint32_t arraySize = view->m_LastSlice - view->m_FirstSlice + 1;
            PutField(d[4], 17, 27, view->m_FirstSlice & 0x1FFu);
            PutField(d[3], 21, 31, arraySize - 1);
            if (renderTarget)
            {
                // This field has two meanings. For a render target it names the one mip to draw
                // to; for sampling, the step below stores the number of mips less one in it.
                PutField(d[2], 2, 5, view->m_FirstMip);
                PutField(d[4], 8, 16, arraySize - 1);
            }
            else
            {
                samplingLevels = true;
            }
        }
        if (samplingLevels)
        {
            // Viewing mips 2 to 5 stores 3 here and the starting mip 2 in dword 4.
            PutField(d[2], 2, 5, view->m_LastMip - view->m_FirstMip);
            PutField(d[4], 28, 31, view->m_FirstMip);
        }

        if (surface->m_OwnsImages != 0)
        {
            // The image belongs to the surface and is not freed here. If the allocation fails the
            // slot stays null, the template is still complete, and the next call simply encodes
            // again.
            surface->m_pEncodedImages[slot] = CAllocator::Allocate(kSurfaceBytes);
            if (surface->m_pEncodedImages[slot] != nullptr)
            {
                std::memcpy(surface->m_pEncodedImages[slot], d, kSurfaceBytes);
            }
        }
    }

    if (addresses)
    {
        const uint32_t base = surface->m_pResource != nullptr ? surface->m_pResource->m_GraphicsOffset : 0;
        // Written after the image is copied or kept, so a resource whose graphics offset changes
        // is picked up without a new encoding. A surface with no resource uses its own offset as
        // the address.
        d[1] = base + surface->m_Offset;
    }
    if (IsBufferType(type))
    {
        PutBufferElements(d, static_cast<const CBufferState*>(surface)->m_ElementCount);
    }
}

void CGen4PrivateStateProcessor::SetStreamOutputSurfaceStateCommand(const CBufferResource* buffer,
                                                                    SURFACE_FORMAT format, unsigned offset,
                                                                    unsigned stride)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return;
    }
    uint32_t* d = c->Hw.SurfaceState.Dw;
    if (GetHardwareTemplate() != nullptr)
    {
        std::memcpy(d, GetHardwareTemplate()->Hw.SurfaceState.Dw, kSurfaceBytes);
    }
    // The stride is both a divisor and a size stored less one, so zero stops here with only the
    // defaults in the template.
    if (buffer == nullptr || stride == 0)
    {
        return;
    }
    const uint32_t hw = format < G4HDL::kApiSurfaceFormatCount ? G4HDL::g_cConvertSurfaceFormat[format] : 0;
    PutField(d[0], 18, 26, hw);
    SetSurfaceStateDataReturnFormat((hw < 416 ? m_SurfaceCaps.Formats[hw][1] : 0) & 1u);
    if (m_pContext != nullptr && (m_pContext->GetDriverModel() == GHAL3D_DRIVER_MODEL_1 ||
                                  m_pContext->GetDriverModel() == GHAL3D_DRIVER_MODEL_3))
    {
        d[1] = buffer->m_GraphicsOffset + offset;
        PutBit(d[3], 1, false);
    }
    // Nothing is kept between calls for stream output: the buffer, format, offset and stride are
    // arguments, so each call encodes from the start.
    PutField(d[0], 29, 31, 4);
    PutField(d[3], 3, 19, stride - 1);
    // Integer division drops a partial last element: 4096 bytes at stride 16 give 256 elements,
    // while 4100 bytes still give 256.
    PutBufferElements(d, buffer->m_Size / stride);
    PutField(d[2], 2, 5, 0);
}

// Follows the same layers as SetSurfaceStateCommand: defaults, then a kept or fresh encoding, then
// the adjustments that depend on the arguments of this call.
void CGen4PrivateStateProcessor::SetSamplerStateCommand(CSamplerState* sampler, bool cube, unsigned monoWidth,
                                                        unsigned monoHeight)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return;
    }
    uint32_t* d = c->Hw.SamplerState.Dw;
    constexpr size_t kBytes = sizeof(c->Hw.SamplerState.Dw);
    static_assert(kBytes == 16, "four-dword sampler template");
    if (GetHardwareTemplate() != nullptr)
    {
        std::memcpy(d, GetHardwareTemplate()->Hw.SamplerState.Dw, kBytes);
    }
    if (sampler == nullptr)
    {
        return;
    }

    if (sampler->m_pEncodedSampler != nullptr)
    {
        std::memcpy(d, sampler->m_pEncodedSampler, kBytes);
    }
    else
    {
        PutBit(d[0], 31, false);
        const uint32_t minFilter = Lookup(kMapFilter, sampler->m_MinFilter);
        const uint32_t magFilter = Lookup(kMapFilter, sampler->m_MagFilter);
        PutField(d[0], 14, 16, minFilter);
        PutField(d[0], 17, 19, magFilter);
        if (minFilter != 0)
        {
            // These bits are only ever set, never cleared, so a filter with hardware code 0 leaves
            // whatever the defaults hold. The min filter uses the odd bits and the mag filter the
            // even ones.
            d[3] |= (1u << 13) | (1u << 15) | (1u << 17);
        }
        if (magFilter != 0)
        {
            d[3] |= (1u << 14) | (1u << 16) | (1u << 18);
        }
        PutField(d[0], 20, 21, Lookup(kMipFilter, sampler->m_MipFilter));
        if (sampler->m_ShadowFunction >= 0 && sampler->m_ShadowFunction < 8)
        {
            PutField(d[0], 0, 2, kPrefilterOperation[sampler->m_ShadowFunction]);
        }

        // An LOD outside the range, or NaN, is not clamped; the field keeps its default. The same
        // holds for the maximum LOD, base mip level and bias below.
        if (sampler->m_MinLod >= kLodMin && sampler->m_MinLod <= kLodMax)
        {
            PutField(d[1], 22, 31, Fixed6(sampler->m_MinLod));
        }
        if (sampler->m_MaxLod >= kLodMin && sampler->m_MaxLod <= kLodMax)
        {
            // With this workaround, mip filter 1 and a maximum LOD of 0.25, the field gets 0
            // instead of 16.
            const bool forcedZero = Workaround(17, 7) && sampler->m_MipFilter == 1 && sampler->m_MaxLod < 0.5f;
            PutField(d[1], 12, 21, forcedZero ? 0u : Fixed6(sampler->m_MaxLod));
        }
        if (sampler->m_BaseMipLevel <= kBaseMipLevelMax)
        {
            PutField(d[0], 22, 26, sampler->m_BaseMipLevel);
        }
        if (sampler->m_LodBias >= kLodBiasMin && sampler->m_LodBias <= kLodBiasMax)
        {
            PutField(d[0], 3, 13, Fixed6(sampler->m_LodBias));
        }

        // Set in the kept encoding in every case; the 17.5 workaround clears it again on each
        // call, after the copy.
        PutBit(d[1], 9, true);
        PutField(d[1], 6, 8, Lookup(kTextureAddressMode, sampler->m_AddressModeU));
        PutField(d[1], 3, 5, Lookup(kTextureAddressMode, sampler->m_AddressModeV));
        PutField(d[1], 0, 2, Lookup(kTextureAddressMode, sampler->m_AddressModeW));

        PutBit(d[3], 25, sampler->m_ChromaKeyEnable != 0 && !Workaround(20, 1));
        PutField(d[3], 23, 24, sampler->m_ChromaKeyIndex);
        PutBit(d[3], 22, sampler->m_ChromaKeyMode == 2);

        const uint32_t anisotropy = sampler->m_MaxAnisotropy;
        // A ratio of 0 or above 16 leaves the default in place and also keeps the table index
        // within its nine entries.
        if (anisotropy >= 1 && anisotropy <= kAnisotropyMax)
        {
            PutField(d[3], 19, 21, kAnisotropy[(anisotropy + 1) / 2]);
        }

        // Only samplers of type 0 keep their encoding; the others are encoded on each call. A
        // failed allocation costs only the repeat work.
        if (sampler->m_SamplerType == 0)
        {
            sampler->m_pEncodedSampler = CAllocator::Allocate(kBytes);
            if (sampler->m_pEncodedSampler != nullptr)
            {
                std::memcpy(sampler->m_pEncodedSampler, d, kBytes);
            }
        }
    }

    if (Workaround(17, 5))
    {
        PutBit(d[1], 9, false);
        // Applied after the encoding is kept, because one sampler may serve both cube and other
        // textures; storing mode 3 in its image would change the addressing of later uses.
        if (cube)
        {
            PutField(d[1], 0, 2, 3);
            PutField(d[1], 3, 5, 3);
            PutField(d[1], 6, 8, 3);
        }
    }
    // Both filters must be the monochrome one. The kernel size comes from the arguments, so it too
    // stays out of the kept image; sizes outside 1 to 7 do not fit the three-bit fields and leave
    // them unchanged.
    if (sampler->m_MinFilter == kMonochromeFilter && sampler->m_MagFilter == kMonochromeFilter)
    {
        if (monoWidth >= 1 && monoWidth <= 7)
        {
            PutField(d[3], 26, 28, monoWidth);
        }
        if (monoHeight >= 1 && monoHeight <= 7)
        {
            PutField(d[3], 29, 31, monoHeight);
        }
    }
}

} // namespace GHAL3D
