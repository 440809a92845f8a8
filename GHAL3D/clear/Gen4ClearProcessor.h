// CGen4ClearProcessor: the clear processor of render cores 3, 4 and 6 and the base of the later ones. It
// clears by drawing a rectangle in its own state context, with a pixel shader that writes the vertex
// colour and, for several slices, a geometry shader that replicates the rectangle; the shaders are built
// from the shader IR on first use (Gen4ClearShaders.cpp).
#pragma once

#include "GHAL3D/clear/ClearProcessor.h"
#include "GHAL3D/core/SurfaceState.h"

namespace GHAL3D
{

class CSurfaceState;

enum CLEAR_PROCESSOR_GEOMETRY_SHADERS : uint32_t
{
    CLEAR_GS_CLEAR = 0,
    CLEAR_GS_COPY_1D = 1,
    CLEAR_GS_COPY_2D = 2,
    CLEAR_GS_COPY_CUBE = 3,
    CLEAR_GS_COPY_CUBE_FACE = 4,
    CLEAR_GS_COUNT = 5,
};

enum CLEAR_PROCESSOR_PIXEL_SHADERS : uint32_t
{
    CLEAR_PS_CLEAR = 0,
    CLEAR_PS_CLEAR_UNMARKED = 1,
    CLEAR_PS_COPY_1D = 2,
    CLEAR_PS_COPY_2D = 3,
    CLEAR_PS_COPY_CUBE = 4,
    CLEAR_PS_COPY_2D_MULTISAMPLED = 5,
    CLEAR_PS_DEPTH_CONVERSION = 6,
    CLEAR_PS_COUNT = 7,
};

// The most vertices one geometry-shader invocation emits.
constexpr uint32_t kGen4ClearMaxOutputVertices = 2048;

class CGen4ClearProcessor : public CPrivateClearProcessor
{
public:
    explicit CGen4ClearProcessor(CContext* context);
    // Releases every shader built.
    ~CGen4ClearProcessor() override;

    RETVAL UnbindColorBufferState() override;
    RETVAL ClearRenderTarget(HANDLE_TYPE view, const float* color) override;
    RETVAL ClearRenderTarget(HANDLE_TYPE view, const SRectangle<float>& rect, const SColor& color, bool dither,
                             bool red, bool green, bool blue, bool alpha) override;
    RETVAL ClearRenderTarget(HANDLE_TYPE, const SRectangle<float>&, const SColor&, float, unsigned int) override
    {
        return RETVAL_SUCCESS;
    }
    void NotifyFlush() override {}
    RETVAL HizResolveSubresource(CSurfaceResource*, unsigned int, unsigned int) override { return RETVAL_SUCCESS; }
    RETVAL ClearDepthBuffer(HANDLE_TYPE view, float depth, unsigned char stencil, unsigned char stencilWriteMask,
                            bool clearDepth, bool clearStencil) override;
    RETVAL ClearDepthBuffer(HANDLE_TYPE view, const SRectangle<float>& rect, float depth, unsigned char stencil,
                            unsigned char stencilWriteMask, bool clearDepth, bool clearStencil) override;
    RETVAL ClearUnorderAccessView(HANDLE_TYPE, const unsigned int*) override { return RETVAL_SUCCESS; }
    RETVAL ClearUnorderAccessView(HANDLE_TYPE, const float*) override { return RETVAL_SUCCESS; }
    RETVAL DepthBufferResolve(const CResource*, DEPTH_BUFFER_RESOLVE_TYPE) override { return RETVAL_SUCCESS; }
    RETVAL DepthBufferResolve(HANDLE_TYPE, DEPTH_BUFFER_RESOLVE_TYPE) override { return RETVAL_SUCCESS; }
    void DepthBufferResolveRequired(HANDLE_TYPE, DEPTH_BUFFER_RESOLVE_TYPE) override {}
    RETVAL MultisampleResolve(CSurface2DResource*, unsigned int, unsigned int, CSurface2DResource*, unsigned int,
                              unsigned int, SURFACE_FORMAT) override
    {
        return RETVAL_SUCCESS;
    }
    RETVAL NonMSAAtoMSAACopy(CSurface2DResource*, unsigned int, SURFACE_FORMAT, unsigned int, _RECTL*,
                             CSurface2DResource*, unsigned int, SURFACE_FORMAT, unsigned int, _RECTL*) override
    {
        return RETVAL_SUCCESS;
    }
    RETVAL MSAAtoNonMSAACopy(CSurface2DResource*, unsigned int, SURFACE_FORMAT, unsigned int, _RECTL*,
                             CSurface2DResource*, unsigned int, SURFACE_FORMAT, unsigned int, _RECTL*) override
    {
        return RETVAL_SUCCESS;
    }
    RETVAL MSAAtoMSAACopy(CSurface2DResource*, unsigned int, SURFACE_FORMAT, unsigned int, _RECTL*,
                          CSurface2DResource*, unsigned int, SURFACE_FORMAT, unsigned int, _RECTL*) override
    {
        return RETVAL_SUCCESS;
    }
    RETVAL MultisampleDepthResolve(CSurface2DResource*, CSurface2DResource*, SURFACE_FORMAT) override
    {
        return RETVAL_SUCCESS;
    }
    // The depth/stencil copies and the drawn depth resolve.
    RETVAL MultisampleDepthResolve(CSurface2DResource* destination, _RECTL* destinationRect,
                                   SURFACE_FORMAT destinationFormat, CSurface2DResource* source,
                                   _RECTL* sourceRect, SURFACE_FORMAT sourceFormat) override;
    RETVAL DepthStencilCopy(CSurfaceResource* destination, unsigned int mip, unsigned int bitsPerPixel,
                            CSurfaceResource* source) override;
    RETVAL DepthStencilCopySubresource(CSurfaceResource* destination, unsigned int destinationMip,
                                       unsigned int destinationSlice, CSurfaceResource* source,
                                       unsigned int sourceMip, unsigned int sourceSlice,
                                       unsigned int bitsPerPixel) override;
    void SetPredicationEnable(bool) override {}
    RETVAL Initialize() override;
    RETVAL DepthBufferResolve(const CResource*, unsigned int, DEPTH_BUFFER_RESOLVE_TYPE) override
    {
        return RETVAL_SUCCESS;
    }

    // The whole pipeline state of a drawn clear or copy, in the first own state context.
    virtual void SetClearState(bool color, bool specialAllocation, bool depthWrite, bool stencilWrite,
                               unsigned int stencilReference, bool copyLayoutA, bool copyLayoutB,
                               HANDLE_TYPE target, bool dither, unsigned char stencilWriteMask, bool red,
                               bool green, bool blue, bool alpha);
    // Pixel shader 0, whatever the flags.
    virtual RETVAL GetClearPixelShaderHandle(bool allChannels, bool specialAllocation, HANDLE_TYPE& out);
    // Builds the clear pixel shader that SetClearState binds, when not yet built: a clear whose shader
    // cannot be had answers that failure before it changes any state, and draws nothing.
    RETVAL ClearPixelShaderReady(bool allChannels, bool specialAllocation);

    // The drawing step of every clear: the slice range, the target, then one rectangle per chunk of slices.
    RETVAL ClearRenderTargetGS(HANDLE_TYPE view, SClearVertex* vertices, unsigned count);
    RETVAL ClearDepthBufferGS(HANDLE_TYPE view, SClearVertex* vertices, unsigned count);

    // The clear colour as the view's format takes it: integer formats get integer words.
    static void ConvertClearColor(HANDLE_TYPE view, const float* in, float* out);
    static void ConvertClearColorToUINT(const float* in, float* out);
    static void ConvertClearColorToSINT(const float* in, float* out);
    // The rectangle of the view's whole first mip level; 2 for a surface type without one.
    static RETVAL GetWholeSurfaceSize(HANDLE_TYPE view, SRectangle<float>& rect);

    // Shader tables (Gen4ClearShaders.cpp): the cached handle, else the builder's result.
    RETVAL GetGeometryShaderHandle(uint32_t index, HANDLE_TYPE& out);
    RETVAL GetPixelShaderHandle(uint32_t index, HANDLE_TYPE& out);
    RETVAL CreateClearGeometryShader();
    RETVAL CreateDepthStencilCopyGeometryShader_1D2D(SURFACE_TYPE type);
    RETVAL CreateDepthStencilCopyGeometryShader_Cube();
    RETVAL CreateDepthStencilCopyGeometryShader_CubeSubresource();
    RETVAL CreateClearPixelShader(bool clearShader);
    RETVAL CreateDepthStencilCopyPixelShader(SURFACE_TYPE type, bool multisampled);
    RETVAL CreateDepthFormatConversionPixelShader();
    void DeleteGeometryShaders();
    void DeletePixelShaders();

    HANDLE_TYPE GetGeometryShader(uint32_t index) const
    {
        return index < CLEAR_GS_COUNT ? m_GeometryShaders[index] : nullptr;
    }
    HANDLE_TYPE GetPixelShader(uint32_t index) const { return index < CLEAR_PS_COUNT ? m_PixelShaders[index] : nullptr; }
    uint32_t GetMaxOutputVertices() const { return m_MaxOutputVertices; }

    // Depth/stencil copies (Gen4ClearCopies.cpp): the destination viewed as a colour target and the source
    // as a texture, both in an unsigned-integer format of the pixel size.
    static SURFACE_FORMAT ChooseCopyFormat(unsigned int bitsPerPixel);
    static uint32_t GetNumMultisamplesInResource(HANDLE_TYPE view);
    // A view of the slices of one level, registered with the state processor; 2 for a resource type
    // without views, 8 when the state processor gives no handle.
    RETVAL CreateDepthSurfaceState(CSurfaceResource* resource, uint32_t mip, uint32_t first, uint32_t last,
                                   HANDLE_TYPE& out, bool asArray, SURFACE_FORMAT format);
    RETVAL DepthStencilCopyArrayLevels(CSurfaceResource* destination, SURFACE_FORMAT destinationFormat,
                                       uint32_t mip, CSurfaceResource* source, SURFACE_FORMAT sourceFormat,
                                       bool asArray);
    RETVAL DepthStencilCopySingleSlice(CSurfaceResource* destination, SURFACE_FORMAT destinationFormat,
                                       uint32_t destinationMip, uint32_t destinationSlice,
                                       CSurfaceResource* source, SURFACE_FORMAT sourceFormat, uint32_t sourceMip,
                                       uint32_t sourceSlice, bool asArray);
    RETVAL DepthStencilCopyVS(HANDLE_TYPE view, SClearVertex* vertices, unsigned count);
    RETVAL DepthStencilCopyGS(HANDLE_TYPE view, SClearVertex* vertices, unsigned count, uint32_t first,
                              uint32_t last, bool asArray);

protected:
    // The shared drawing step; a colour clear also takes the colour-only surface types.
    RETVAL DrawSlices(HANDLE_TYPE view, SClearVertex* vertices, unsigned count, bool color);
    // One rectangle without a geometry shader, sent.
    RETVAL DrawOnce(SClearVertex* vertices, unsigned count);
    // The rectangle through the geometry shader, one draw (sent on its own) per chunk of slices.
    RETVAL DrawChunks(HANDLE_TYPE gs, SClearVertex* vertices, unsigned count, uint32_t first, uint32_t last);
    // The copy of prepared views: pixel shader, sampler for a cube source, vertices and draw.
    RETVAL DrawCopy(HANDLE_TYPE destinationView, CSurfaceResource* destination, CSurfaceResource* source,
                    uint32_t sourceMip, bool cube, bool singleFace, uint32_t sourceSlice, bool throughGeometryShader,
                    uint32_t first, uint32_t last, bool asArray, HANDLE_TYPE& sampler);

    HANDLE_TYPE m_GeometryShaders[CLEAR_GS_COUNT];
    HANDLE_TYPE m_PixelShaders[CLEAR_PS_COUNT];
    uint32_t m_MaxOutputVertices;
};

CPrivateClearProcessor* ConstructGen4ClearProcessor(CContext* context);

} // namespace GHAL3D
