// The state processor's interface (CPublicStateProcessor) and private base (CPrivateStateProcessor). The
// interface declares every operation in its fixed order: software state contexts, state emission,
// pipeline binding, state objects, the API setters and the generation hooks. The bodies the base classes
// own are split by concern: StateProcessor.cpp (fields, defaults, plain hooks), StateProcessorObjects.cpp
// (state-object creation and binding), StateProcessorDeletion.cpp (state-object deletion),
// StateProcessorSetters.cpp (value setters) and PrivateStateProcessor.cpp (factory, lifecycle, memory).
#pragma once

#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/base/Result.h"
#include "GHAL3D/core/StateProcessorInterface.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/base/Types.h"
#include "GHAL3D/kpal/Allocator.h"
#include "GHAL3D/state/StateProcessorContext.h"
#include "GHAL3D/state/StateTypes.h"
#include "kstd/Object.h"

#include <stdint.h>

namespace GHAL3D
{

class CContext;
class CResource;
class CBufferResource;
class CSurfaceResource;
class CSurfaceCubeResource;
class CSurfaceState;
class CBufferState;
class CSamplerState;
class CBlendState;
class CShader;
class CVertexShader;
class CPixelShader;
class CGeometryShader;
class CHullShader;
class CDomainShader;
class CComputeShader;
class CShaderCompiler;
class CPrivateResource;
struct SQueryResource;
struct SShaderCompilerControls;
class CStateProcessorCache;
class CStateProcessorStream;

// The capability fields the interface itself reads; the generation's private constructor fills them.
struct SStateProcessorCaps
{
    uint8_t StageSupported[kShaderStageCount]; // vertex, hull, domain, geometry, pixel, compute
    uint8_t Features[5];                       // [1] and [2] answer a shader's two feature requests
    uint32_t ConstantBufferSlots;
    uint32_t ColorBufferSlots;
    uint32_t SamplerSlots;
    uint32_t SurfaceStateSlots;
    uint32_t VertexBufferSlots;
    uint32_t VertexElementSlots;
    uint32_t StreamOutputBuffers;
    float PointWidthMin;
    float PointWidthMax;
    uint32_t MaxShaderVersion;
};

// Order of the stage-support bytes.
enum : uint32_t
{
    STAGE_SUPPORT_VERTEX = 0,
    STAGE_SUPPORT_HULL = 1,
    STAGE_SUPPORT_DOMAIN = 2,
    STAGE_SUPPORT_GEOMETRY = 3,
    STAGE_SUPPORT_PIXEL = 4,
    STAGE_SUPPORT_COMPUTE = 5,
};

constexpr uint32_t kFormatFlagBytes = 7;

class CPublicStateProcessor : public CStateProcessorInterface
{
public:
    CPublicStateProcessor();
    ~CPublicStateProcessor() override;

    // Depth pixels cleared with HiZ and depth pixels fast-cleared; raised by the depth clears, never
    // reset, read by the plug-in's statistics.
    uint64_t m_HiZClearedPixels = 0;
    uint64_t m_FastClearedPixels = 0;

    // Software state contexts.
    virtual HANDLE_TYPE CreateSWStateContext() = 0;
    virtual bool SetSWStateContext(HANDLE_TYPE context) = 0;
    virtual bool CopySWStateContext(HANDLE_TYPE source) = 0;
    virtual void DeleteSWStateContext(HANDLE_TYPE context) = 0;
    virtual HANDLE_TYPE GetDefaultSWStateHandle() = 0;
    virtual HANDLE_TYPE GetCurrentSWStateHandle() = 0;

    // State emission.
    virtual unsigned GetSendStateSize() = 0;
    virtual bool SendState(unsigned char*& cursor) = 0;
    virtual unsigned GetSyncStateSize() = 0;
    virtual bool SyncState(unsigned char*& cursor) = 0;
    virtual bool ValidateState() = 0;
    virtual bool ValidateTokenState() = 0;

    // Pipeline binding.
    virtual bool IsPipelineDirty() = 0;
    virtual RETVAL BindPipeline() = 0;
    virtual void SetReadAfterWriteHazard() = 0;
    virtual DEPTH_BUFFER_RESOLVE_TYPE GetDepthBufferResolveType();
    virtual void GetHiZSeparateStencilEnableState(bool& hiz, bool& separateStencil);
    // The sample count of the current pipeline as the last binding derived it (1 without multisampling).
    virtual unsigned GetSampleCount() const { return 1; }

    // State objects.
    virtual void DeleteTextureBlendState(HANDLE_TYPE state);
    virtual HANDLE_TYPE CreateVertexShader(CVertexShader* shader);
    virtual bool SetVertexShader(HANDLE_TYPE shader);
    virtual void DeleteVertexShader(HANDLE_TYPE shader);
    virtual HANDLE_TYPE CreateHullShader(CHullShader* shader);
    virtual bool SetHullShader(HANDLE_TYPE shader);
    virtual void DeleteHullShader(HANDLE_TYPE shader);
    virtual HANDLE_TYPE CreateDomainShader(CDomainShader* shader);
    virtual bool SetDomainShader(HANDLE_TYPE shader);
    virtual void DeleteDomainShader(HANDLE_TYPE shader);
    virtual HANDLE_TYPE CreateGeometryShader(CGeometryShader* shader);
    virtual bool SetGeometryShader(HANDLE_TYPE shader);
    virtual void DeleteGeometryShader(HANDLE_TYPE shader);
    virtual HANDLE_TYPE CreatePixelShader(CPixelShader* shader);
    virtual bool SetPixelShader(HANDLE_TYPE shader);
    virtual void DeletePixelShader(HANDLE_TYPE shader);
    virtual HANDLE_TYPE CreateComputeShader(CComputeShader* shader);
    virtual bool SetComputeShader(HANDLE_TYPE shader);
    virtual void DeleteComputeShader(HANDLE_TYPE shader);
    virtual HANDLE_TYPE CreateSamplerState(CSamplerState* state);
    virtual bool SetSamplerState(HANDLE_TYPE state, SHADER_TYPE stage, unsigned slot);
    virtual void DeleteSamplerState(HANDLE_TYPE state);
    HANDLE_TYPE CreateSurfaceState(CSurfaceState* state) override;
    virtual bool SetSurfaceState(HANDLE_TYPE state, SHADER_TYPE stage, unsigned slot);
    virtual bool SetComputeShaderUnorderedAccessSurfaceState(HANDLE_TYPE state, unsigned slot);
    virtual bool SetPixelShaderUnorderedAccessSurfaceState(HANDLE_TYPE state, unsigned slot);
    virtual bool SetColorBufferState(HANDLE_TYPE state, unsigned slot);
    virtual bool SetDepthBufferState(HANDLE_TYPE state);
    bool SetConstantBufferState(HANDLE_TYPE state, SHADER_TYPE stage, unsigned slot) override;
    virtual bool SetStreamOutputBufferState(HANDLE_TYPE state, unsigned slot);
    virtual bool SetVertexBufferState(HANDLE_TYPE state, unsigned slot);
    virtual bool SetIndexBufferState(HANDLE_TYPE state);
    void DeleteSurfaceState(HANDLE_TYPE state) override;
    virtual void DeleteSurfaceState(SLOT_TYPE slotType, SHADER_TYPE stage, unsigned slot, HANDLE_TYPE state);
    virtual void DeleteSurfaceStateWithMask(HANDLE_TYPE state, unsigned mask);
    virtual HANDLE_TYPE CreateQueryBuffer(CBufferState* state);
    virtual bool SetQueryBuffer(QUERY_TYPE type, HANDLE_TYPE state);
    virtual void DeleteQueryBuffer(HANDLE_TYPE state);
    // The query buffer of the type in the current state context as the core's query resource: the
    // buffer's driver handle as page handle, its GPU address, and the state's offset plus the buffer's
    // write offset; false when none is bound or `bytes` written at that offset would pass the buffer.
    bool GetQueryBufferResource(QUERY_TYPE type, uint32_t bytes, SQueryResource& out) const;
    virtual HANDLE_TYPE CreateBlendState(CBlendState* state);
    virtual bool SetBlendState(HANDLE_TYPE state);
    virtual void DeleteBlendState(HANDLE_TYPE state);
    virtual HANDLE_TYPE CreateDepthStencilState(CDepthStencilState* state);
    virtual bool SetDepthStencilState(HANDLE_TYPE state);
    virtual void DeleteDepthStencilState(HANDLE_TYPE state);
    virtual HANDLE_TYPE CreateRasterState(CRasterState* state);
    virtual bool SetRasterState(HANDLE_TYPE state);
    virtual void DeleteRasterState(HANDLE_TYPE state);

    // API setters.
    virtual unsigned GetVertexSize() const = 0;
    virtual bool SetAlphaReferenceValue(float value) = 0;
    virtual bool SetAlphaTestEnable(bool enable) = 0;
    virtual bool SetAlphaTestFunction(RENDERSTATE_COMPARE_FUNCTION function) = 0;
    virtual bool SetAlphaToCoverageEnable(bool enable) = 0;
    virtual bool SetAlphaToOneEnable(bool enable) = 0;
    virtual bool SetBackfaceStencilFailOperation(RENDERSTATE_STENCIL_OPERATION operation) = 0;
    virtual bool SetBackfaceStencilPassDepthFailOperation(RENDERSTATE_STENCIL_OPERATION operation) = 0;
    virtual bool SetBackfaceStencilPassDepthPassOperation(RENDERSTATE_STENCIL_OPERATION operation) = 0;
    virtual bool SetBackfaceStencilReferenceValue(unsigned value) = 0;
    virtual bool SetBackfaceStencilTestFunction(RENDERSTATE_COMPARE_FUNCTION function) = 0;
    virtual bool SetBackfaceStencilTestMask(unsigned mask) = 0;
    virtual bool SetBackfaceStencilWriteMask(unsigned mask) = 0;
    virtual bool SetBackfaceFillMode(RENDERSTATE_FILL_MODE mode);
    virtual bool SetChromaKeyValue(unsigned index, SColor low, SColor high) = 0;
    virtual bool SetClipGuardBand(SRectangle<float> band) = 0;
    virtual bool SetClipGuardBandTestEnable(bool enable) = 0;
    virtual bool SetClipViewportXYTestEnable(bool enable) = 0;
    virtual bool SetClipViewportZTestEnable(bool enable) = 0;
    virtual bool SetColorBlendClampRange(RENDERSTATE_COLOR_CLAMP_RANGE range) = 0;
    virtual bool SetColorBlendConstant(SColor color) = 0;
    virtual bool SetColorBlendDestinationFactor(RENDERSTATE_BLEND_FACTOR factor) = 0;
    virtual bool SetColorBlendFunction(RENDERSTATE_BLEND_FUNCTION function) = 0;
    virtual bool SetColorBlendEnable(unsigned renderTarget, bool enable) = 0;
    virtual bool SetColorBlendPostClampEnable(unsigned renderTarget, bool enable) = 0;
    virtual bool SetColorBlendPreClampEnable(unsigned renderTarget, bool enable) = 0;
    virtual bool SetColorBlendSourceFactor(RENDERSTATE_BLEND_FACTOR factor) = 0;
    virtual bool SetColorDitherEnable(bool enable) = 0;
    virtual bool SetColorWriteEnable(bool enable) = 0;
    virtual bool SetCullMode(RENDERSTATE_CULL_MODE mode) = 0;
    virtual bool SetDefaultColorInterpolationMode(SHADER_INTERPOLATION_MODE mode) = 0;
    virtual bool SetDefaultDepth(float depth) = 0;
    virtual bool SetDefaultDepthOverrideEnable(bool enable) = 0;
    virtual bool SetDefaultFogInterpolationMode(SHADER_INTERPOLATION_MODE mode) = 0;
    virtual bool SetDefaultPointWidth(float width) = 0;
    virtual bool SetDefaultPointWidthOverrideEnable(bool enable) = 0;
    virtual bool SetDefaultPrimaryColor(SColor color) = 0;
    virtual bool SetDefaultPrimaryColorOverrideEnable(bool enable) = 0;
    virtual bool SetDefaultSecondaryColor(SColor color) = 0;
    virtual bool SetDefaultSecondaryColorOverrideEnable(bool enable) = 0;
    virtual bool SetDefaultTextureCoordinateInterpolationMode(SHADER_INTERPOLATION_MODE mode) = 0;
    virtual bool SetDepthBufferCoordinateOffsetEnable(bool enable) = 0;
    virtual bool SetDepthBufferCoordinateOffset(long x, long y) = 0;
    virtual bool SetDepthRange(unsigned viewport, SRange<float> range) = 0;
    virtual bool SetDepthTestEnable(bool enable) = 0;
    virtual bool SetDepthTestFunction(RENDERSTATE_COMPARE_FUNCTION function) = 0;
    virtual bool SetDepthWriteEnable(bool enable) = 0;
    virtual bool SetDitherOffset(unsigned x, unsigned y) = 0;
    virtual bool SetDoubleSidedStencilEnable(bool enable) = 0;
    virtual bool SetDrawingRectangle(SRectangle<unsigned> rectangle) = 0;
    virtual bool SetDrawingRectangleOrigin(long x, long y) = 0;
    virtual void ForceDirtyState(unsigned mask) = 0;
    virtual bool SetEarlyDepthTestEnable(bool enable) = 0;
    virtual bool SetFogColor(SColor color) = 0;
    virtual bool SetFogEnable(bool enable) = 0;
    virtual bool SetFogFunction(RENDERSTATE_FOG_FUNCTION function) = 0;
    virtual bool SetFogSource(RENDERSTATE_FOG_SOURCE source) = 0;
    virtual bool SetFogLinearConstants(float start, float end) = 0;
    virtual bool SetFogDensity(float density) = 0;
    virtual bool SetFrontfaceFillMode(RENDERSTATE_FILL_MODE mode);
    virtual bool SetFrontWindingMode(RENDERSTATE_FRONT_WINDING mode) = 0;
    virtual bool SetGeometryShaderConstantRegister(unsigned index, const SVector4<float>& value) = 0;
    virtual bool SetGlobalDepthOffsetClamp(float clamp) = 0;
    virtual bool SetGlobalDepthOffsetConstant(float constant) = 0;
    virtual bool SetGlobalDepthOffsetEnable(bool enable) = 0;
    virtual bool SetGlobalDepthOffsetSolidEnable(bool enable) = 0;
    virtual bool SetGlobalDepthOffsetWireframeEnable(bool enable) = 0;
    virtual bool SetGlobalDepthOffsetPointEnable(bool enable) = 0;
    virtual bool SetGlobalDepthOffsetScale(float scale) = 0;
    virtual bool SetIndependentAlphaBlendDestinationFactor(RENDERSTATE_BLEND_FACTOR factor) = 0;
    virtual bool SetIndependentAlphaBlendEnable(bool enable) = 0;
    virtual bool SetIndependentAlphaBlendFunction(RENDERSTATE_BLEND_FUNCTION function) = 0;
    virtual bool SetIndependentAlphaBlendSourceFactor(RENDERSTATE_BLEND_FACTOR factor) = 0;
    bool SetIndexBuffer(CBufferResource* resource) override;
    bool SetIndexBufferAddressOffset(unsigned offset) override;
    virtual bool SetIndexBufferCutEnable(bool enable);
    bool SetIndexBufferFormat(SURFACE_FORMAT format) override;
    virtual bool SetLastPixelEnable(bool enable) = 0;
    virtual bool SetLineAntialiasingEnable(bool enable) = 0;
    virtual bool SetLineAntialiasingRegionWidth(RENDERSTATE_ANTIALIASING_REGION_WIDTH width) = 0;
    virtual bool SetLineEndCapAntialiasingRegionWidth(RENDERSTATE_ANTIALIASING_REGION_WIDTH width) = 0;
    virtual bool SetLineStippleEnable(bool enable) = 0;
    virtual bool SetLineStipplePattern(unsigned pattern) = 0;
    virtual bool SetLineStippleRepeatCount(unsigned count) = 0;
    virtual bool SetLineWidth(float width) = 0;
    virtual bool SetLogicOpEnable(unsigned renderTarget, bool enable) = 0;
    virtual void DisableLogicOp() = 0;
    virtual bool SetLogicOpFunction(RENDERSTATE_LOGICOPFUNCTION function) = 0;
    virtual bool SetMonochromeFilterDimensions(unsigned width, unsigned height) = 0;
    virtual bool SetMultisampleEnable(bool enable) = 0;
    virtual bool SetPaletteColors(const void* colors) = 0;
    virtual bool SetPixelShaderConstantRegister(unsigned index, const SVector4<float>& value) = 0;
    virtual bool SetPointSpriteEnable(unsigned unit, bool enable) = 0;
    virtual bool SetPointSpriteOriginMode(unsigned unit, RENDERSTATE_POINTSPRITE_ORIGIN_MODE mode) = 0;
    virtual bool SetPointWidthMin(float width);
    virtual bool SetPointWidthMax(float width);
    virtual bool SetPolygonStippleEnable(bool enable) = 0;
    virtual bool SetPolygonStippleOffsets(unsigned x, unsigned y) = 0;
    virtual bool SetPolygonStipplePattern(const void* pattern) = 0;
    virtual bool SetPrimitiveTopology(PRIMITIVE_TOPOLOGY_TYPE topology);
    virtual bool SetProvokingVertexMode(RENDERSTATE_PROVOKING_VERTEX mode) = 0;
    virtual bool SetRenderTargetComponentWriteEnables(unsigned renderTarget, bool alpha, bool red, bool green,
                                                      bool blue) = 0;
    virtual bool SetSampleMask(unsigned mask) = 0;
    virtual bool SetScissorRectangle(unsigned index, SRectangle<unsigned> rectangle) = 0;
    virtual bool SetScissorRectangleEnable(bool enable) = 0;
    virtual bool SetSpanStippleEnable(bool enable) = 0;
    virtual bool SetSpanStippleMask(unsigned mask) = 0;
    bool SetStatisticsEnable(bool enable) override = 0;
    virtual bool SetStatisticsMode(SStatisticsMode mode) = 0;
    virtual bool SetStencilFailOperation(RENDERSTATE_STENCIL_OPERATION operation) = 0;
    virtual bool SetStencilPassDepthFailOperation(RENDERSTATE_STENCIL_OPERATION operation) = 0;
    virtual bool SetStencilPassDepthPassOperation(RENDERSTATE_STENCIL_OPERATION operation) = 0;
    virtual bool SetStencilReferenceValue(unsigned value) = 0;
    virtual bool SetStencilTestEnable(bool enable) = 0;
    virtual bool SetStencilTestFunction(RENDERSTATE_COMPARE_FUNCTION function) = 0;
    virtual bool SetStencilTestMask(unsigned mask) = 0;
    virtual bool SetStencilWriteEnable(bool enable) = 0;
    virtual bool SetStencilWriteMask(unsigned mask) = 0;
    virtual bool SetStreamOutputBufferOffset(unsigned slot, unsigned offset);
    virtual bool SetTextureBlendGlobalConstant(SVector4<float> value) = 0;
    virtual bool SetTextureBlendStageConstant(unsigned stage, SVector4<float> value) = 0;
    virtual bool SetTextureCoordinateBindingEnable(bool enable) = 0;
    virtual bool SetTextureCoordinateBinding(unsigned unit, unsigned binding) = 0;
    virtual bool SetTextureCoordinateWrapShortestEnable(unsigned unit, bool u, bool v, bool w) = 0;
    virtual bool SetTwoSidedColorEnable(bool enable) = 0;
    virtual bool SetUsePointWidthState(bool enable) = 0;
    bool SetVertexBuffer(unsigned slot, CBufferResource* resource) override;
    virtual bool SetVertexBufferAccessMode(unsigned slot, VERTEXBUFFER_ACCESS_MODE mode) = 0;
    virtual bool SetVertexBufferInstanceDataStepRate(unsigned slot, unsigned rate) = 0;
    bool SetVertexBufferAddressOffset(unsigned slot, unsigned offset) override;
    bool SetVertexBufferPitch(unsigned slot, unsigned pitch) override;
    virtual bool SetVertexCacheInvalidateEnable(bool enable);
    virtual bool SetVertexElement(unsigned index, SVertexElement element);
    virtual bool SetVertexElementBindingEnable(bool enable) = 0;
    virtual bool SetVertexElementBinding(unsigned element, unsigned binding) = 0;
    virtual bool SetVertexPositionSpace(VERTEXSTATE_POSITION_SPACE space) = 0;
    virtual bool SetVertexShaderConstantRegister(unsigned index, const SVector4<float>& value) = 0;
    virtual bool SetViewport(unsigned index, const SViewport& viewport) = 0;
    virtual bool SetColorClearBpp(COLOR_CLEAR_BPP bpp) = 0;
    virtual unsigned GetUnorderedAccessCounterCopySize() const = 0;
    virtual unsigned GetUnorderedAccessViewCounterInitSize() const = 0;
    virtual bool SendUnorderedAccessCounterCopy(CResource* resource, unsigned offset, HANDLE_TYPE view,
                                                unsigned char*& cursor) = 0;
    virtual bool SendUnorderedAccessViewCounterInit(HANDLE_TYPE view, unsigned value,
                                                    unsigned char*& cursor) = 0;

    // Hooks of the base classes and the generations.
    virtual void DebugPrint() const {}
    void DecrementQueryCount() override {}
    void IncrementQueryCount() override {}
    virtual void glBitmapRestoreStates() = 0;
    virtual void glBitmapSaveStates() = 0;
    virtual void SetSurfaceStatesDirty() = 0;
    virtual void SetSurfaceFormat(HANDLE_TYPE state, SHADER_TYPE stage, SURFACE_FORMAT format);
    RETVAL Initialize() override;
    void Finalize() override {}
    virtual RETVAL CreateStreamVertexBufferIndexResource(CSurfaceState* state) = 0;
    virtual CResource* GetStreamVertexBufferIndexResource(CResource* resource) = 0;
    virtual void DeleteStreamVertexBufferIndexResource(CSurfaceState* state) = 0;
    bool FreeSystemMemory() override = 0;
    bool FreeVideoMemory() override = 0;
    RETVAL Present() override = 0;
    void ResetIndirectState() override = 0;
    virtual void ResetDirtyFlags() = 0;
    virtual void SetStateProcessorContext(const void* record) = 0;
    unsigned GetMaxNumOfThreadsWritingToSO() const override = 0;

    // Non-virtual parts of the interface.
    HANDLE_TYPE CreateTextureBlendState(CTextureBlendState* state);
    bool SetTextureBlendState(HANDLE_TYPE state);
    RETVAL CreateFullMipSliceSurfaceState(CSurfaceResource* resource, unsigned mip, SURFACE_FORMAT format,
                                          HANDLE_TYPE& out);
    // Calls SetReadAfterWriteHazard when the resource was last written by the pipeline.
    void DetermineReadAfterWriteHazard(const CResource* resource);
    // Writes the API defaults into a record; a null record is ignored.
    void InitializeStateContext(SStateProcessorContext* record) const;

    const SStateProcessorCaps& GetCaps() const { return m_Caps; }
    const uint8_t* GetFormatFlags(SURFACE_FORMAT format) const
    {
        return format < kSurfaceFormatCount ? m_FormatFlags[format] : nullptr;
    }
    SStateProcessorContext* GetStateContext() const { return m_pStateContext; }

protected:
    // What a deletion clears in the contexts it walks.
    enum DELETION_KIND : uint32_t
    {
        DELETION_TEXTURE_BLEND,
        DELETION_VERTEX_SHADER,
        DELETION_HULL_SHADER,
        DELETION_DOMAIN_SHADER,
        DELETION_GEOMETRY_SHADER,
        DELETION_PIXEL_SHADER,
        DELETION_COMPUTE_SHADER,
        DELETION_SAMPLER,
        DELETION_SURFACE,
        DELETION_SURFACE_WITH_MASK,
        DELETION_QUERY_BUFFER,
    };
    // Sets every entry of the kind that holds the handle to 0 and marks the record.
    static void ClearDeletedHandle(SStateProcessorContext& record, DELETION_KIND kind, HANDLE_TYPE handle,
                                   unsigned mask);
    // The named entry of the current context, when the handle's last reference is the caller's.
    void ClearNamedSurfaceSlot(SLOT_TYPE slotType, SHADER_TYPE stage, unsigned slot, HANDLE_TYPE handle);
    // True when the deletion must walk the contexts: the handle's last reference is the caller's.
    static bool IsLastReference(HANDLE_TYPE handle);

    // Binding bookkeeping shared by the setters.
    void MarkBound(CResource* resource, uint32_t binding);
    void MarkUsage(CResource* resource, uint32_t usage);
    bool AcceptsShader(const CShader* shader, uint32_t stageSupport, bool checkFeatures) const;
    void RebuildBoundColorBuffers();
    static uint32_t HighestOccupied(const HANDLE_TYPE* slots, uint32_t count);

    SStateProcessorCaps m_Caps;
    uint8_t m_FormatFlags[kSurfaceFormatCount][kFormatFlagBytes];
    SStateProcessorContext* m_pStateContext;
};

class CPrivateStateProcessor : public CPublicStateProcessor
{
public:
    explicit CPrivateStateProcessor(CContext* context = nullptr);
    ~CPrivateStateProcessor() override;

    // Chooses the class for the context's render core, takes the first reference and initialises it.
    static RETVAL Create(CContext* context, CPrivateStateProcessor*& out);

    // The same, as the HAL context's factory table takes it.
    static RETVAL Create(CContext* context, CStateProcessorInterface*& out);

    HANDLE_TYPE CreateVertexShader(CVertexShader* shader) override;
    HANDLE_TYPE CreatePixelShader(CPixelShader* shader) override;
    HANDLE_TYPE CreateGeometryShader(CGeometryShader* shader) override;
    void DeleteVertexShader(HANDLE_TYPE shader) override;
    void DeletePixelShader(HANDLE_TYPE shader) override;
    void DeleteGeometryShader(HANDLE_TYPE shader) override;
    bool SetSamplerState(HANDLE_TYPE state, SHADER_TYPE stage, unsigned slot) override;

    RETVAL Initialize() override;
    void Finalize() override;
    bool FreeSystemMemory() override;
    bool FreeVideoMemory() override;
    RETVAL Present() override { return RETVAL_SUCCESS; }
    void SetStateProcessorContext(const void* record) override;

    unsigned GetCubeRenderOffset(CSurfaceCubeResource* resource, SURFACE_CUBE_FACE_ENABLES face, unsigned mip,
                                 unsigned slice) const;

    CContext* GetContext() const { return m_pContext; }
    CShaderCompiler* GetShaderCompiler() const { return m_pShaderCompiler; }
    CStateProcessorCache* GetStateProcessorCache() const { return m_pCache; }
    CStateProcessorStream* GetStream() const { return m_pStream; }

    // The stream-output statistics buffer of the generation 4 leaves: a zeroed driver-owned buffer of
    // 32 bytes per stream-output thread, its buffer state and surface-state handle, which the current
    // (default) record names too. The handles are kept here, so that Finalize gives back what was made
    // whichever context is current then.
    RETVAL CreateStreamOutputStatisticsBuffer();
    void DeleteStreamOutputStatisticsBuffer();
    CBufferState* GetStreamOutputStatisticsBuffer() const { return m_pStatisticsBuffer; }
    HANDLE_TYPE GetStreamOutputStatisticsSurface() const { return m_StatisticsSurface; }
    // The generation 4 primitive-ID surface, kept the same way.
    void SetPrimitiveIdSurface(HANDLE_TYPE surface);
    HANDLE_TYPE TakePrimitiveIdSurface();

    // Locks the resource, zeroes its first size bytes and unlocks it, with a bounded number of tries;
    // 16 (GPU memory) when no lock or unlock succeeds.
    static RETVAL ZeroFill(CPrivateResource* resource, uint32_t size);

protected:
    RETVAL CompileShader(CShader* shader, const SShaderCompilerControls& controls);

    CContext* m_pContext;
    CShaderCompiler* m_pShaderCompiler;           // owned
    CStateProcessorCache* m_pCache;                    // owned
    CStateProcessorStream* m_pStream;                  // owned
    CPrivateResource* m_pStatisticsResource = nullptr; // owned
    CBufferState* m_pStatisticsBuffer = nullptr;       // owned
    HANDLE_TYPE m_StatisticsSurface = nullptr;
    HANDLE_TYPE m_PrimitiveIdSurface = nullptr;
};

// The HAL context's state processor as the state folder's classes see it; null without one.
CPrivateStateProcessor* PrivateStateProcessorOf(const CContext* context);

// The generation classes the factory chooses between, by render core.
enum class STATE_PROCESSOR_CLASS : uint32_t
{
    NONE,
    GEN4_0,  // render core 3
    GEN4_5,  // render core 4
    GEN5_5,  // render core 6
    GEN5_75, // render core 7
    GEN6_0,  // render core 8
    COUNT,
};

STATE_PROCESSOR_CLASS SelectStateProcessorClass(uint32_t renderCore);

// The capability fields the interface reads, as a generation's private constructor fills them:
// the generation 4 family (classes GEN4_0 to GEN5_75) has 17 vertex-buffer and 18 vertex-element
// slots and shader version 1, generation 6 33, 34 and 2. All zero for NONE.
SStateProcessorCaps StateProcessorInterfaceCaps(STATE_PROCESSOR_CLASS cls);

// What the factory answers for a render core without a state processor.
constexpr RETVAL kStateProcessorRefusedCore = 10;

// Allocates and constructs one generation's processor for the context; null when memory is short.
typedef CPrivateStateProcessor* (*STATE_PROCESSOR_CONSTRUCTOR)(CContext* context);

// The constructors the factory uses, indexed by STATE_PROCESSOR_CLASS. A generation whose class this
// build does not hold has none: its render core is answered with 2. Tests may replace entries.
STATE_PROCESSOR_CONSTRUCTOR* StateProcessorConstructors();

} // namespace GHAL3D
