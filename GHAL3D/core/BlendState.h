// CBlendState and SBlendStateStateData: the blending of up to eight render targets in the HAL's own terms.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

#include <stdint.h>

namespace GHAL3D
{

constexpr uint32_t kBlendRenderTargets = 8;

typedef uint32_t RENDERSTATE_COMPARE_FUNCTION;
typedef uint32_t RENDERSTATE_BLEND_FUNCTION; // 0 add
typedef uint32_t RENDERSTATE_BLEND_FACTOR;   // 0 zero, 1 one
typedef uint32_t RENDERSTATE_LOGICOPFUNCTION;

struct SBlendStateStateData
{
    uint8_t AlphaTestEnable[kBlendRenderTargets];
    RENDERSTATE_COMPARE_FUNCTION AlphaTestFunction[kBlendRenderTargets];
    uint8_t AlphaToCoverageEnable;
    uint8_t AlphaToOneEnable;
    uint8_t ColorBufferBlendEnable[kBlendRenderTargets];
    RENDERSTATE_BLEND_FUNCTION ColorBlendFunction[kBlendRenderTargets];
    RENDERSTATE_BLEND_FUNCTION AlphaBlendFunction[kBlendRenderTargets];
    uint32_t ColorClampRange[kBlendRenderTargets];
    uint8_t ColorDitherEnable[kBlendRenderTargets];
    RENDERSTATE_BLEND_FACTOR DestinationColorFactor[kBlendRenderTargets];
    RENDERSTATE_BLEND_FACTOR DestinationAlphaFactor[kBlendRenderTargets];
    uint32_t DitherOffsetX[kBlendRenderTargets];
    uint32_t DitherOffsetY[kBlendRenderTargets];
    uint8_t IndependentAlphaBlendEnable[kBlendRenderTargets];
    uint8_t LogicOpEnable[kBlendRenderTargets];
    RENDERSTATE_LOGICOPFUNCTION LogicOpFunction[kBlendRenderTargets];
    RENDERSTATE_BLEND_FACTOR SourceColorFactor[kBlendRenderTargets];
    RENDERSTATE_BLEND_FACTOR SourceAlphaFactor[kBlendRenderTargets];
    uint8_t ColorWriteEnable[kBlendRenderTargets][4]; // red, green, blue, alpha
    uint8_t PostBlendColorClampEnable[kBlendRenderTargets];
    uint8_t PreBlendColorClampEnable[kBlendRenderTargets];
};

class CBlendState : public kSTD::CObject<CAllocator>
{
public:
    static RETVAL Create(CBlendState*& out);
    static void Delete(CBlendState*& state) { DeleteObject(state); }
    // The initial blend record (also used by the state processors' state contexts).
    static void InitBlendStateData(SBlendStateStateData& data);

    ~CBlendState() override;
    RETVAL Initialize() { return RETVAL_SUCCESS; }

    void* m_pEncodedBlendState; // owned; freed through the allocator policy
    uint8_t m_Flag;             // 1 at construction
    SBlendStateStateData m_Data;

private:
    CBlendState();
};

} // namespace GHAL3D
