// CGen4PrivateStateProcessor's sampler-state builder: the four-dword sampler template of the current
// context from a HAL sampler state, which the indirect-state stream then copies into sampler memory.
#include "GHAL3D/core/SamplerState.h"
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
constexpr uint32_t kAnisotropy[9] = {0, 0, 1, 2, 3, 4, 5, 6, 7};

constexpr uint32_t kMonochromeFilter = 5;
constexpr float kLodMin = 0.0f;
constexpr float kLodMax = 13.0f;
constexpr uint32_t kBaseMipLevelMax = 13;
constexpr float kLodBiasMin = -16.0f;
constexpr float kLodBiasMax = 15.999999f;
constexpr uint32_t kAnisotropyMax = 16;

template <uint32_t N>
uint32_t Lookup(const uint32_t (&table)[N], uint32_t value)
{
    return value < N ? table[value] : 0;
}

// A value in 6-bit fixed point, truncated.
uint32_t Fixed6(float value)
{
    return static_cast<uint32_t>(static_cast<int32_t>(value * 64.0f));
}

} // namespace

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

        if (sampler->m_MinLod >= kLodMin && sampler->m_MinLod <= kLodMax)
        {
            PutField(d[1], 22, 31, Fixed6(sampler->m_MinLod));
        }
        if (sampler->m_MaxLod >= kLodMin && sampler->m_MaxLod <= kLodMax)
        {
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

        PutBit(d[1], 9, true);
        PutField(d[1], 6, 8, Lookup(kTextureAddressMode, sampler->m_AddressModeU));
        PutField(d[1], 3, 5, Lookup(kTextureAddressMode, sampler->m_AddressModeV));
        PutField(d[1], 0, 2, Lookup(kTextureAddressMode, sampler->m_AddressModeW));

        PutBit(d[3], 25, sampler->m_ChromaKeyEnable != 0 && !Workaround(20, 1));
        PutField(d[3], 23, 24, sampler->m_ChromaKeyIndex);
        PutBit(d[3], 22, sampler->m_ChromaKeyMode == 2);

        const uint32_t anisotropy = sampler->m_MaxAnisotropy;
        if (anisotropy >= 1 && anisotropy <= kAnisotropyMax)
        {
            PutField(d[3], 19, 21, kAnisotropy[(anisotropy + 1) / 2]);
        }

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
        if (cube)
        {
            PutField(d[1], 0, 2, 3);
            PutField(d[1], 3, 5, 3);
            PutField(d[1], 6, 8, 3);
        }
    }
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
