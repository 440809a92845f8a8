// CGen6PrivateStateProcessor, the generation 6 private state processor, and its leaf CGen6_0StateProcessor
// (render core 8). The private class builds the per-format flags and the interface's capability fields,
// constructs, copies and deletes software state contexts, keeps the dirty words, and offers the HAL core its
// services (heap bases, the surface-state heap limit, indirect-state marks and cache-flush requests). Split
// by concern: Gen6PrivateStateProcessor.cpp (construction, lifecycle, contexts, dirty words),
// Gen6PrivateStateProcessorServices.cpp (the core's services and the binding operations that this build
// does not hold yet), Gen6PrivateStateProcessorPointers.cpp (the pointer commands, the surface-state slot
// fields, the binding-table entry and the indirect-state getters), Gen6PrivateStateProcessorSurfaces.cpp
// (the surface-state and sampler-state images of the state objects), Gen6PrivateStateProcessorStateObjects.cpp
// (blend and depth-stencil objects, the bitmap path's saved state, stream-output index buffers),
// Gen6PrivateStateProcessorDerivedState.cpp (multisampling, rectangles, guard band, URB partition, stream
// output, constant ranges), Gen6PrivateStateProcessorColorCalculator.cpp (blend, depth-stencil and
// colour-calculator images), Gen6_0StateProcessor.cpp (the leaf and its constructor).
#pragma once

#include "GHAL3D/core/FormatInfo.h"
#include "GHAL3D/core/StateProcessorServices.h"
#include "GHAL3D/state/Gen6PublicStateProcessor.h"

#include <stdint.h>

namespace GHAL3D
{

class CPrivateResource;

class CGen6PrivateStateProcessor : public CGen6PublicStateProcessor, public CStateProcessorServices
{
public:
    explicit CGen6PrivateStateProcessor(CContext* context);
    ~CGen6PrivateStateProcessor() override;

    RETVAL Initialize() override;
    void Finalize() override;

    // Software state contexts.
    RETVAL ConstructSWState(SGen6StateProcessorContext* record) override;
    void InitHWState(SGen6StateProcessorContext* record) override;
    void DuplicateSWState(SGen6StateProcessorContext* record) override;
    void DestructSWState(SGen6StateProcessorContext* record) override;

    // Dirty words of the current context.
    void ResetDirtyFlags() override;
    void ForceDirtyState(unsigned flags) override;
    bool IsPipelineDirty() override;

    bool IsHiZDisabled() const { return m_HiZDisabled != 0; }
    uint8_t GetForceDirty() const { return m_ForceDirty; }
    uint8_t GetDirtyReset() const { return m_DirtyReset; }
    HANDLE_TYPE GetNullBufferHandle() const { return m_NullBufferHandle; }

    // Services the HAL core calls.
    bool GetCompletionQueryResource(SQueryResource& out) override;
    bool GetOcclusionQueryResource(SQueryResource& out) override;
    uint64_t GetStreamOutputStatisticsAddress() override { return 0; }
    bool GetAutoDrawSource(SAutoDrawSource& out) override;
    bool HasGetupKernelProgram() override { return false; }
    bool GetHardwareCountersEnable() override { return false; }
    RETVAL SetGeneralStateHeap(CPrivateResource* heap) override;
    RETVAL SetSurfaceStateHeap(CPrivateResource* heap) override;
    RETVAL SetDynamicStateHeap(CPrivateResource* heap) override;
    uint32_t GetSurfaceStateHeapLimit() override;
    void MarkIndirectStateDirty(uint32_t mask) override;
    void SetIndirectStateCacheFlushEnable(bool enable) override;
    void SetConstantCacheFlushEnable(bool enable) override;
    void RequestPendingPipeControlStateCacheFlush() override;

    // Binding: not held by this build yet; it answers failure.
    RETVAL BindPipeline() override { return RETVAL_FAILURE; }
    unsigned GetVertexSize() const override;
    void ResetIndirectState() override {}

    // Pointer commands: each offset must be a multiple of its capability word's granularity, or it is
    // ignored.
    void SetColorCalculatorBlendStatePointer(const void* offset);
    void SetColorCalculatorDepthStencilStatePointer(const void* offset);
    void SetColorCalculatorStatePointer(const void* offset);
    void SetVertexShaderSamplerStatePointer(const void* offset);
    void SetGeometryShaderSamplerStatePointer(const void* offset);
    void SetPixelShaderSamplerStatePointer(const void* offset);
    void SetClipperViewportStatePointer(const void* offset);
    void SetStripsFansViewportStatePointer(const void* offset);
    void SetColorCalculatorViewportStatePointer(const void* offset);
    void SetScissorRectangleStatePointer(const void* offset);
    void SetBindingTableVertexShaderPointer(const void* offset);
    void SetBindingTableGeometryShaderPointer(const void* offset);
    void SetBindingTablePixelShaderPointer(const void* offset);
    void SetSystemInstructionPointer(const void* offset);
    void SetSamplerStateDefaultColorPointer(const void* offset);

    // Fields of the surface-state slot; the values are the hardware encodings and mark nothing.
    void SetSurfaceStateType(G6HDL::GFX3DSTATE_SURFACETYPE type);
    void SetSurfaceStateFormat(SURFACE_FORMAT format);
    void SetSurfaceStateBaseAddress(unsigned address);
    void SetSurfaceStateHeight(unsigned height);
    void SetSurfaceStateWidth(unsigned width);
    void SetSurfaceStateMipCount(unsigned count);
    void SetSurfaceStatePitch(unsigned pitch);
    void SetSurfaceStateDepth(unsigned depth);
    void SetSurfaceStateRenderTargetViewExtent(unsigned extent);

    // Surface-state and sampler-state images: built once into the template slots of the current image and
    // cached in the state objects.
    static const uint32_t g_cConvertSurfaceType[12];
    static const uint32_t g_cConvertSamplerMapFilter[6];
    static const uint32_t g_cConvertSamplerMipFilter[3];
    static const uint32_t g_cConvertPrefilterOperation[8];
    static const uint32_t g_cConvertSamplerTextureAddressMode[5];
    static const uint32_t g_cConvertSamplerAnisotropy[9];
    // Slots of a surface state's cached images.
    static constexpr uint32_t kSamplingImage = 0;
    static constexpr uint32_t kRenderTargetImage = 1;

    HANDLE_TYPE CreateSurfaceState(CSurfaceState* state) override;
    virtual void SetSurfaceStateCommand(const CSurfaceState* state, bool renderTarget);
    virtual void GetSurfaceStateCommand(void* out) const;
    virtual void SetSurfaceStateCommand(const void* in);
    virtual unsigned GetSurfaceStateCommandSize() const { return sizeof(G6HDL::S3DStateContext::SurfaceState); }
    void SetSurfaceFormat(HANDLE_TYPE state, SHADER_TYPE stage, SURFACE_FORMAT format) override;
    HANDLE_TYPE CreateSamplerState(CSamplerState* state) override;
    virtual void SetSamplerStateCommand(const CSamplerState* state);
    virtual void GetSamplerStateCommand(void* out) const;
    virtual void SetSamplerStateCommand(const void* in);
    virtual unsigned GetSamplerStateCommandSize() const { return sizeof(G6HDL::S3DStateContext::SamplerState); }
    virtual unsigned GetDefaultColorSize() const;
    // The hardware format of a surface for sampling or as a render target.
    static uint32_t SurfaceHardwareFormat(SURFACE_FORMAT format, bool renderTarget);

    // The binding-table entry.
    void SetBindingTableSurfaceStatePointer(const void* offset);
    void SetBindingTableCommand(const void* entry);
    void GetBindingTableCommand(unsigned char*& cursor) const;
    static unsigned GetBindingTableCommandSize() { return 4; }
    static unsigned GetBindingTableSize(unsigned entries) { return entries * GetBindingTableCommandSize(); }
    static unsigned char* GetBindingTableEntryPointer(unsigned char* table, unsigned index)
    {
        return table + index * GetBindingTableCommandSize();
    }

    // Indirect-state blocks the dynamic-state stream copies out of the image.
    void GetBlendStateCommand(unsigned index, void* out) const;
    void GetDepthStencilStateCommand(unsigned char*& cursor) const;
    void GetColorCalculatorStateCommand(unsigned char*& cursor) const;
    void GetScissorRectangleCommand(unsigned index, unsigned char*& cursor) const;
    void GetClipperViewportCommand(unsigned index, unsigned char*& cursor) const;
    void GetStripsFansViewportCommand(unsigned index, unsigned char*& cursor) const;
    void GetColorCalculatorViewportCommand(unsigned index, unsigned char*& cursor) const;
    static unsigned GetBlendStateCommandSize() { return sizeof(G6HDL::SBlendStateEntry); }
    static unsigned GetDepthStencilStateCommandSize() { return 12; }
    static unsigned GetColorCalculatorStateCommandSize() { return 24; }
    static unsigned GetScissorRectangleCommandSize() { return sizeof(G6HDL::SScissorRectangle); }
    static unsigned GetClipperViewportCommandSize() { return sizeof(G6HDL::SClipperViewport); }
    static unsigned GetStripsFansViewportCommandSize() { return sizeof(G6HDL::SStripsFansViewport); }
    static unsigned GetColorCalculatorViewportCommandSize() { return sizeof(G6HDL::SColorCalculatorViewport); }
    static unsigned GetDepthBufferCommandSize() { return 28; }

protected:
    // The surface-state builder's parts, on the slot's dwords.
    void SetSurfaceTypeFields(const CSurfaceState& state, bool renderTarget, uint32_t* d);
    void SetMultisampleFields(const CSurfaceState& state, bool cube, uint32_t* d) const;
    void SetVerticalAlignment(const CSurfaceState& state, uint32_t width, uint32_t height, uint32_t* d) const;
    bool IsRenderable(uint32_t hardwareFormat) const;

    void BuildInterfaceCaps();
    void BuildFormatFlags();
    RETVAL ClearHeapBase(const uint32_t* dwords, uint32_t count);
    // The offset when it is a multiple of the capability word's granularity; false otherwise.
    bool PointerOffset(const void* offset, uint32_t granularityWord, uint32_t& value) const;
    // A pointer dword written always: bits 31:lo take the offset; the direct-state bit is marked.
    void SetPointerAlways(uint32_t& dword, const void* offset, uint32_t granularityWord, uint32_t lo,
                          uint32_t dirtyBit);
    // A pointer dword written on change, setting the header's change bit (none when 32).
    void SetPointerOnChange(uint32_t& dword, uint32_t& header, const void* offset, uint32_t granularityWord,
                            uint32_t headerBit, uint32_t dirtyBit);
    // Copies one viewport-indexed entry to the cursor (nothing for a null cursor or an index too high).
    void CopyIndexedEntry(const void* entry, unsigned size, unsigned index, unsigned char*& cursor) const;

    uint8_t m_LastStages[3];      // vertex shader bound, geometry stage needed, pixel shader bound
    uint8_t m_LastConstantUrb[3]; // vertex, geometry, pixel constant URB buffers
    uint8_t m_LastRasterizationEnabled;
    uint8_t m_ForceDirty;
    uint8_t m_DirtyReset;
    HANDLE_TYPE m_NullBufferHandle;
    CPrivateResource* m_pNullBuffer; // referenced while the handle exists
    uint8_t m_HiZDisabled;

public:
    // State objects, the bitmap path's saved state and the stream-output index buffers
    // (Gen6PrivateStateProcessorStateObjects.cpp).
    HANDLE_TYPE CreateBlendState(CBlendState* state) override;
    HANDLE_TYPE CreateDepthStencilState(CDepthStencilState* state) override;
    void CreateBlendStateCommandArray(G6HDL::SBlendStateEntry* out, const SBlendStateStateData& data) const;
    static void CreateDepthStencilStateCommand(uint32_t (&out)[3], const SDepthStencilStateData& data);
    void glBitmapSaveStates() override;
    void glBitmapRestoreStates() override;
    RETVAL CreateStreamVertexBufferIndexResource(CSurfaceState* state) override;
    CResource* GetStreamVertexBufferIndexResource(CResource* resource) override;
    void DeleteStreamVertexBufferIndexResource(CSurfaceState* state) override;

    // Binding steps that derive one command or block from several settings, and the queries they read
    // (Gen6PrivateStateProcessorDerivedState.cpp).
    virtual RETVAL SetMultisampleState();
    virtual RETVAL SetScissorRectangleState();
    virtual RETVAL SetDrawingRectangleState();
    virtual RETVAL SetGuardbandExtentsState();
    virtual RETVAL SetUnifiedReturnBufferState();
    using CGen6PublicStateProcessor::SetStreamOutputBufferState; // the API setter of a slot's target
    virtual RETVAL SetStreamOutputBufferState();
    virtual void SetClipperViewportGuardbandDimension(unsigned index, float xmin, float xmax, float ymin, float ymax);
    virtual void SetUrbVertexShaderEntryInfo(unsigned count, unsigned size);
    virtual void SetUrbGeometryShaderEntryInfo(unsigned count, unsigned size);
    virtual void SetStreamVertexBufferIndex(unsigned slot, unsigned value);
    virtual void SetMaxStreamVertexBufferIndex(unsigned slot, unsigned value);
    virtual void SetStreamVertexBufferIndicesActive();
    virtual void SetVertexShaderConstantBufferRange(unsigned index, const void* address, unsigned length);
    virtual void SetGeometryShaderConstantBufferRange(unsigned index, const void* address, unsigned length);
    virtual void SetPixelShaderConstantBufferRange(unsigned index, const void* address, unsigned length);
    bool HasVertexShaderConstantURBBuffer() const;
    bool HasGeometryShaderConstantURBBuffer() const;
    bool HasPixelShaderConstantURBBuffer() const;
    bool IsRasterizationEnabled() const;

    // Blend, depth-stencil and colour-calculator images (Gen6PrivateStateProcessorColorCalculator.cpp).
    virtual RETVAL BindBlendState();
    virtual RETVAL BindDepthStencilState();
    virtual RETVAL BindColorCalculatorState();
    bool IsAlphaToCoverageEnabled(const SBlendStateStateData& data) const;
    bool IsAlphaTestEnabled(unsigned renderTarget, const SBlendStateStateData& data) const;
    virtual bool GetDualSourceBlendingEnabled() const;
    virtual void SetWindowerDualSourceBlendingEnable(bool enable);
    virtual void SetColorCalculatorAlphaReferenceValue(float value, uint32_t format);
    virtual void SetColorCalculatorDepthTestEnable(bool enable);
    virtual void SetColorCalculatorDepthTestFunction(RENDERSTATE_COMPARE_FUNCTION function);
    virtual void SetColorCalculatorSourceAlphaBlendFactor(RENDERSTATE_BLEND_FACTOR factor);
    virtual void SetColorCalculatorDestinationAlphaBlendFactor(RENDERSTATE_BLEND_FACTOR factor);
    virtual void SetColorCalculatorAlphaBlendFunction(RENDERSTATE_BLEND_FUNCTION function);
    virtual void SetColorCalculatorIndependentAlphaBlendEnable(bool enable);
    virtual void SetColorCalculatorAlphaTestFunction(RENDERSTATE_COMPARE_FUNCTION function);
    virtual void SetColorCalculatorColorBufferBlendEnable(bool enable);

protected:
    // What the bitmap path overrides, saved by glBitmapSaveStates (one level).
    struct SBitmapSavedState
    {
        uint32_t StripsFans2;
        uint32_t StripsFans4;
        uint32_t Clipper2;
        SVertexElement Elements[16];
        uint32_t SpecialVertexElement;
        uint32_t ElementCount;
        uint32_t VertexElements[sizeof(G6HDL::S3DStateContext::VertexElements) / 4]; // header and entries
        uint8_t PointSpriteEnable0;
        HANDLE_TYPE VertexShader;
        uint8_t Valid; // set by the first save
    };
    SBitmapSavedState m_BitmapSaved = {};
};

class CGen6_0StateProcessor : public CGen6PrivateStateProcessor
{
public:
    explicit CGen6_0StateProcessor(CContext* context) : CGen6PrivateStateProcessor(context) {}
    ~CGen6_0StateProcessor() override;

    RETVAL Initialize() override;
    void Finalize() override;

protected:
    // Makes the state-processor cache after the private initialisation; tests may supply another.
    virtual RETVAL CreateStateProcessorCache();
};

// The constructor the factory table holds under STATE_PROCESSOR_CLASS::GEN6_0.
CPrivateStateProcessor* ConstructGen6_0StateProcessor(CContext* context);

} // namespace GHAL3D
