// CGen5_75ClearProcessor: the clear processor of render core 7. It keeps the generation 4 clears and adds
// the depth side of a core with hierarchical depth and a separate stencil buffer: the depth-clear and
// resolve switches in its own state contexts and the fast-clear alignment.
#pragma once

#include "GHAL3D/clear/Gen4ClearProcessor.h"
#include "GHAL3D/state/DepthStencilResourceData.h"

namespace GHAL3D
{

constexpr uint32_t kGen5_75ClearMaxOutputVertices = 1024;
constexpr uint32_t kGen5_75SeparateStencilShaderCount = 14;

class CPrivate2DResource;

// The cached separate-stencil copy shaders, by table index.
enum GEN5_75_SEPARATE_STENCIL_SHADER : uint32_t
{
    SEPARATE_STENCIL_PS_DEPTH_1D_32 = 0,
    SEPARATE_STENCIL_PS_DEPTH_1D_64 = 1,
    SEPARATE_STENCIL_PS_DEPTH_2D_32 = 2,
    SEPARATE_STENCIL_PS_DEPTH_2D_64 = 3,
    SEPARATE_STENCIL_PS_TO_COMBINED_1D_32 = 4,
    SEPARATE_STENCIL_PS_TO_COMBINED_1D_64 = 5,
    SEPARATE_STENCIL_PS_TO_COMBINED_2D_32 = 6,
    SEPARATE_STENCIL_PS_TO_COMBINED_2D_64 = 7,
    SEPARATE_STENCIL_PS_DEPTH_2D_32_MS = 8,
    SEPARATE_STENCIL_PS_DEPTH_2D_64_MS = 9,
    SEPARATE_STENCIL_PS_TO_COMBINED_2D_32_MS = 10,
    SEPARATE_STENCIL_PS_TO_COMBINED_2D_64_MS = 11,
    SEPARATE_STENCIL_PS_FROM_COMBINED = 12,
    SEPARATE_STENCIL_PS_FROM_COMBINED_MS = 13,
};

class CGen5_75ClearProcessor : public CGen4ClearProcessor
{
public:
    explicit CGen5_75ClearProcessor(CContext* context);
    // Releases the separate-stencil copy shaders built.
    ~CGen5_75ClearProcessor() override;

    using CGen4ClearProcessor::ClearDepthBuffer;
    using CGen4ClearProcessor::DepthBufferResolve;
    using CGen4ClearProcessor::MultisampleDepthResolve;

    RETVAL Initialize() override;

    // Hierarchical-depth bookkeeping (Gen5_75ClearResolves.cpp). A level record with a HiZ buffer but no
    // depth view is never drawn for: its resolves answer 2 and keep its flags.
    RETVAL ClearDepthBuffer(HANDLE_TYPE view, const SRectangle<float>& rect, float depth, unsigned char stencil,
                            unsigned char stencilWriteMask, bool clearDepth, bool clearStencil) override;
    void DepthBufferResolveRequired(HANDLE_TYPE view, DEPTH_BUFFER_RESOLVE_TYPE type) override;
    RETVAL DepthBufferResolve(HANDLE_TYPE view, DEPTH_BUFFER_RESOLVE_TYPE type) override;
    RETVAL DepthBufferResolve(const CResource* resource, DEPTH_BUFFER_RESOLVE_TYPE type) override;
    RETVAL DepthBufferResolve(const CResource* resource, unsigned int mip, DEPTH_BUFFER_RESOLVE_TYPE type) override;
    RETVAL HizResolveSubresource(CSurfaceResource* resource, unsigned int mip, unsigned int slice) override;
    RETVAL MultisampleDepthResolve(CSurface2DResource* destination, _RECTL* destinationRect,
                                   SURFACE_FORMAT destinationFormat, CSurface2DResource* source,
                                   _RECTL* sourceRect, SURFACE_FORMAT sourceFormat) override;
    // The state of every resolve draw, in the second own state context.
    void SetResolveState(DEPTH_BUFFER_RESOLVE_TYPE type);
    virtual bool CanEnableFastClear(const SRectangle<float>& rect, bool clearDepth, bool clearStencil,
                                    unsigned char stencilValue, unsigned char stencilMask,
                                    const CSurface1DState* depthView, const SDepthStencilResourceData* record);

    // Depth/stencil copies that keep the separate stencil buffers (Gen5_75ClearCopies.cpp).
    RETVAL DepthStencilCopy(CSurfaceResource* destination, unsigned int mip, unsigned int bitsPerPixel,
                            CSurfaceResource* source) override;
    RETVAL DepthStencilCopySubresource(CSurfaceResource* destination, unsigned int destinationMip,
                                       unsigned int destinationSlice, CSurfaceResource* source,
                                       unsigned int sourceMip, unsigned int sourceSlice,
                                       unsigned int bitsPerPixel) override;
    // The one-slice, 8-bit view of a separate stencil buffer's slice.
    RETVAL CreateSeparateStencilSurfaceState(CSurfaceResource* buffer, unsigned a, unsigned b, unsigned c,
                                             unsigned slice, HANDLE_TYPE& out);
    static void SetupCopyVerticesWithArrayLevel(unsigned slice, const SRectangle<float>& rect,
                                                SClearVertex* vertices, bool oneDimensional);
    RETVAL CombinedToSeparateStencilCopy(CPrivate2DResource* stencilBuffer, unsigned slice,
                                         CSurfaceResource* source, unsigned mip, unsigned sourceSlice,
                                         unsigned bpp);
    RETVAL SeparateStencilCopy(CSurfaceResource* destination, unsigned mip, unsigned firstSlice,
                               unsigned lastSlice, unsigned bpp, CPrivate2DResource* stencilBuffer,
                               CSurfaceResource* layoutResource);
    RETVAL StencilCopy(CSurfaceResource* resource, unsigned mip);
    RETVAL DepthSeparateStencilToCombinedCopy(CSurfaceResource* destination, unsigned destinationMip,
                                              unsigned destinationSlice, CPrivate2DResource* stencilBuffer,
                                              CSurfaceResource* depthSource, unsigned sourceMip,
                                              unsigned sourceSlice, unsigned bpp);
    RETVAL SeparateStencilToSeparateStencilCopy(CPrivate2DResource* destination, unsigned destinationSlice,
                                                CPrivate2DResource* source, unsigned sourceSlice);

    // The separate-stencil copy shaders (Gen5_75ClearShaders.cpp): the cached handle, else built.
    RETVAL GetCombinedToSeparateStencilPixelShaderHandle(bool multisampled, HANDLE_TYPE& out);
    RETVAL GetSeparateStencilPixelShaderHandle(RESOURCE_TYPE destinationType, unsigned bpp, HANDLE_TYPE& out,
                                               bool multisampled);
    RETVAL GetDepthSeparateStencilPixelShaderHandle(RESOURCE_TYPE destinationType, unsigned bpp,
                                                    HANDLE_TYPE& out, bool multisampled);
    RETVAL CreateCombinedToSeparateStencilPixelShader(bool multisampled);
    RETVAL CreateSeparateStencilPixelShaders(RESOURCE_TYPE destinationType, bool bpp32, bool multisampled);
    RETVAL CreateDepthSeparateStencilPixelShaders(RESOURCE_TYPE destinationType, bool bpp32, bool multisampled);

    void SetClearState(bool color, bool specialAllocation, bool depthWrite, bool stencilWrite,
                       unsigned int stencilReference, bool copyLayoutA, bool copyLayoutB, HANDLE_TYPE target,
                       bool dither, unsigned char stencilWriteMask, bool red, bool green, bool blue,
                       bool alpha) override;

    // The clear value when asked for, and the depth-clear mode with superspan coverage when the edges allow.
    virtual void SetDeviceSpecificClearState(bool fastClear, const SRectangle<float>& rect, bool setClearValue,
                                             float depth, bool stencil, HANDLE_TYPE depthView);
    // Viewport 0 over the whole target (depth 0 to 1): the strips-and-fans unit always scissors, to the
    // viewport when the scissor is off, so a clear state context without one would draw nothing.
    virtual void SetClearViewport(HANDLE_TYPE target);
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
