// CSamplerState construction and destruction.
#include "GHAL3D/core/SamplerState.h"

namespace GHAL3D
{

CSamplerState::CSamplerState(SAMPLER_STATE_TYPE type)
    : m_SamplerType(type), m_Dirty(1), m_Bound(0), m_AddressModeU(0), m_AddressModeV(0), m_AddressModeW(0),
      m_CubeControl(0), m_MagFilter(0), m_MinFilter(0), m_MipFilter(0), m_MinLod(0.0f), m_MaxLod(0.0f),
      m_BaseMipLevel(0), m_LodBias(0.0f), m_MaxAnisotropy(0), m_BorderColor{}, m_ShadowFunction(1),
      m_ChromaKeyEnable(0), m_ColorSpaceConversionEnable(0), m_ChromaKeyMode(0), m_ChromaKeyIndex(0),
      m_ColorSpaceConversionMode(0), m_pEncodedSampler(nullptr), m_pEncodedBorderColor(nullptr)
{
}

RETVAL CSamplerState::Create(SAMPLER_STATE_TYPE type, CSamplerState*& out)
{
    return CompleteCreateNoInit(new CSamplerState(type), out);
}

CSamplerState::~CSamplerState()
{
    CAllocator::Free(m_pEncodedSampler);
    CAllocator::Free(m_pEncodedBorderColor);
    m_pEncodedSampler = nullptr;
    m_pEncodedBorderColor = nullptr;
}

} // namespace GHAL3D
