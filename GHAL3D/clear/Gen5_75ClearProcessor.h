// CGen5_75ClearProcessor: the clear processor of render core 7. It keeps the generation 4 clears and adds
// the depth side of a core with hierarchical depth and a separate stencil buffer: the depth-clear and
// resolve switches in its own state contexts and the fast-clear alignment.
#pragma once

#include "GHAL3D/clear/Gen4ClearProcessor.h"

namespace GHAL3D
{

constexpr uint32_t kGen5_75ClearMaxOutputVertices = 1024;
constexpr uint32_t kGen5_75SeparateStencilShaderCount = 14;

class CGen5_75ClearProcessor : public CGen4ClearProcessor
{
public:
    explicit CGen5_75ClearProcessor(CContext* context);
    // Releases the separate-stencil copy shaders built.
    ~CGen5_75ClearProcessor() override;

    RETVAL Initialize() override;
    void SetClearState(bool color, bool specialAllocation, bool depthWrite, bool stencilWrite,
                       unsigned int stencilReference, bool copyLayoutA, bool copyLayoutB, HANDLE_TYPE target,
                       bool dither, unsigned char stencilWriteMask, bool red, bool green, bool blue,
                       bool alpha) override;

    // The clear value when asked for, and the depth-clear mode with superspan coverage when the edges allow.
    virtual void SetDeviceSpecificClearState(bool fastClear, const SRectangle<float>& rect, bool setClearValue,
                                             float depth, bool stencil, HANDLE_TYPE depthView);
    // The resolve switches of a resolve draw of the rectangle.
    virtual void SetDeviceSpecificDepthBufferResolveState(DEPTH_BUFFER_RESOLVE_TYPE type,
                                                          const SRectangle<float>& rect);
    virtual void GetFastClearAlignment(const CSurfaceResource* resource, unsigned& x, unsigned& y);

    HANDLE_TYPE GetSeparateStencilShader(uint32_t index) const
    {
        return index < kGen5_75SeparateStencilShaderCount ? m_SeparateStencilShaders[index] : nullptr;
    }

protected:
    HANDLE_TYPE m_SeparateStencilShaders[kGen5_75SeparateStencilShaderCount];
    uint32_t m_FastClearAlignmentX;
    uint32_t m_FastClearAlignmentY;
};

CPrivateClearProcessor* ConstructGen5_75ClearProcessor(CContext* context);

} // namespace GHAL3D
