// The fixed-function state objects the state processor hands out handles for besides the core's blend
// state: depth-stencil state, raster state and texture-blend state, with the records they carry.
#pragma once

#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/kpal/Allocator.h"
#include "GHAL3D/state/StateTypes.h"
#include "kstd/Object.h"

#include <stdint.h>

namespace GHAL3D
{

// Depth and stencil settings of both faces.
struct SDepthStencilStateData
{
    RENDERSTATE_STENCIL_OPERATION BackfaceStencilPassDepthPassOperation;
    RENDERSTATE_STENCIL_OPERATION BackfaceStencilPassDepthFailOperation;
    RENDERSTATE_STENCIL_OPERATION BackfaceStencilFailOperation;
    RENDERSTATE_COMPARE_FUNCTION BackfaceStencilTestFunction;
    RENDERSTATE_STENCIL_OPERATION StencilPassDepthPassOperation;
    RENDERSTATE_STENCIL_OPERATION StencilPassDepthFailOperation;
    RENDERSTATE_STENCIL_OPERATION StencilFailOperation;
    RENDERSTATE_COMPARE_FUNCTION StencilTestFunction;
    uint8_t DoubleSidedStencilEnable;
    uint8_t StencilWriteEnable;
    uint8_t StencilTestEnable;
    uint32_t BackfaceStencilWriteMask;
    uint32_t BackfaceStencilTestMask;
    uint32_t StencilWriteMask;
    uint32_t StencilTestMask;
    uint8_t DepthWriteEnable;
    uint8_t DepthTestEnable;
    RENDERSTATE_COMPARE_FUNCTION DepthTestFunction;
};

// The values a raster object replays through the individual setters.
struct SRasterStateData
{
    RENDERSTATE_FILL_MODE FrontfaceFillMode;
    RENDERSTATE_FILL_MODE BackfaceFillMode;
    RENDERSTATE_CULL_MODE CullMode;
    RENDERSTATE_FRONT_WINDING FrontWindingMode;
    RENDERSTATE_PROVOKING_VERTEX ProvokingVertexMode;
    float DepthOffsetConstant;
    float DepthOffsetClamp;
    float DepthOffsetScale;
    uint8_t ClipViewportZTestEnable;
    uint8_t ScissorRectangleEnable;
    uint8_t MultisampleEnable;
    uint8_t MultisampleAntialiasingEnable;
    uint8_t LineAntialiasingEnable;
    float LineWidth;
};

class CDepthStencilState : public kSTD::CObject<CAllocator>
{
public:
    static RETVAL Create(const SDepthStencilStateData& data, CDepthStencilState*& out)
    {
        return CompleteCreateNoInit(new CDepthStencilState(data), out);
    }
    static void Delete(CDepthStencilState*& state) { DeleteObject(state); }

    ~CDepthStencilState() override
    {
        if (m_OwnsHardwareBlock != 0)
        {
            CAllocator::Free(m_pHardwareBlock);
        }
    }

    void* m_pHardwareBlock = nullptr; // written by the generation that packs it
    uint8_t m_OwnsHardwareBlock = 0;
    SDepthStencilStateData m_Data;

private:
    explicit CDepthStencilState(const SDepthStencilStateData& data) : m_Data(data) {}
};

class CRasterState : public kSTD::CObject<CAllocator>
{
public:
    static RETVAL Create(const SRasterStateData& data, CRasterState*& out)
    {
        return CompleteCreateNoInit(new CRasterState(data), out);
    }
    static void Delete(CRasterState*& state) { DeleteObject(state); }

    SRasterStateData m_Data;

private:
    explicit CRasterState(const SRasterStateData& data) : m_Data(data) {}
};

// Texture-blend state: the processor only stores its handle.
class CTextureBlendState : public kSTD::CObject<CAllocator>
{
public:
    static RETVAL Create(CTextureBlendState*& out)
    {
        return CompleteCreateNoInit(new CTextureBlendState(), out);
    }
    static void Delete(CTextureBlendState*& state) { DeleteObject(state); }

private:
    CTextureBlendState() {}
};

} // namespace GHAL3D
