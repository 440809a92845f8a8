// CBlendState construction, destruction and the initial blend record.
#include "GHAL3D/core/BlendState.h"

#include <string.h>

namespace GHAL3D
{

CBlendState::CBlendState() : m_pEncodedBlendState(nullptr), m_Flag(1), m_Data{}
{
    // The initialiser list has only zeroed m_Data, and zero is not the initial state, so the
    // record still needs this call.
    InitBlendStateData(m_Data);
}

RETVAL CBlendState::Create(CBlendState*& out)
{
    return CompleteCreateNoInit(new CBlendState(), out);
}

CBlendState::~CBlendState()
{
    CAllocator::Free(m_pEncodedBlendState);
    m_pEncodedBlendState = nullptr;
}

void CBlendState::InitBlendStateData(SBlendStateStateData& data)
{
    // Whatever the loop leaves out stays 0: blending off and both blend functions add. If a
    // target's blending is then enabled alone, its colour becomes source * 1 + destination * 1.
    memset(&data, 0, sizeof(data));
    for (uint32_t rt = 0; rt < kBlendRenderTargets; ++rt)
    {
        data.ColorClampRange[rt] = 2;
        data.DestinationColorFactor[rt] = 1;
        data.DestinationAlphaFactor[rt] = 1;
        data.SourceColorFactor[rt] = 1;
        data.SourceAlphaFactor[rt] = 1;
        for (uint32_t c = 0; c < 4; ++c)
        {
            data.ColorWriteEnable[rt][c] = 1;
        }
        data.PreBlendColorClampEnable[rt] = 1;
    }
}

} // namespace GHAL3D
