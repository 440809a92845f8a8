// CSamplerState: a sampler description in the HAL's own terms, with the encodings the state processors cache.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

#include <stdint.h>

namespace GHAL3D
{

typedef uint32_t SAMPLER_STATE_TYPE;

class CSamplerState : public kSTD::CObject<CAllocator>
{
public:
    static RETVAL Create(SAMPLER_STATE_TYPE type, CSamplerState*& out);
    static void Delete(CSamplerState*& state) { DeleteObject(state); }

    ~CSamplerState() override;
    RETVAL Initialize() { return RETVAL_SUCCESS; }

    SAMPLER_STATE_TYPE m_SamplerType;
    uint8_t m_Dirty; // 1 until the state processor has bound it
    uint8_t m_Bound;
    uint32_t m_AddressModeU;
    uint32_t m_AddressModeV;
    uint32_t m_AddressModeW;
    uint32_t m_CubeControl; // 1 selects the override mode
    uint32_t m_MagFilter;
    uint32_t m_MinFilter;
    uint32_t m_MipFilter;
    float m_MinLod;
    float m_MaxLod;
    uint32_t m_BaseMipLevel;
    float m_LodBias;
    uint32_t m_MaxAnisotropy;
    float m_BorderColor[4]; // red, green, blue, alpha
    int32_t m_ShadowFunction;
    uint8_t m_ChromaKeyEnable;
    uint8_t m_ColorSpaceConversionEnable;
    uint32_t m_ChromaKeyMode; // 2 sets the hardware bit
    uint32_t m_ChromaKeyIndex;
    uint32_t m_ColorSpaceConversionMode;
    void* m_pEncodedSampler;     // owned; freed through the allocator policy
    void* m_pEncodedBorderColor; // owned

private:
    explicit CSamplerState(SAMPLER_STATE_TYPE type);
};

} // namespace GHAL3D
