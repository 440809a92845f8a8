// CGen6PrivateStateProcessor, the generation 6 private state processor, and its leaf CGen6_0StateProcessor
// (render core 8). The private class builds the per-format flags and the interface's capability fields,
// constructs, copies and deletes software state contexts, keeps the dirty words, binds the pipeline, and
// offers the HAL core its services (heap bases, the surface-state heap limit, indirect-state marks and
// cache-flush requests). Split by concern: Gen6PrivateStateProcessor.cpp (construction, lifecycle, contexts,
// dirty words), Gen6PrivateStateProcessorServices.cpp (the core's services),
// Gen6PrivateStateProcessorBinding.cpp (the pipeline binding and its steps),
// Gen6PrivateStateProcessorPointers.cpp (the pointer commands, the surface-state slot fields, the
// binding-table entry and the indirect-state getters), Gen6PrivateStateProcessorSurfaces.cpp (the
// surface-state and sampler-state images of the state objects), Gen6PrivateStateProcessorStateObjects.cpp
// (blend and depth-stencil objects, the bitmap path's saved state, stream-output index buffers),
// Gen6PrivateStateProcessorDerivedState.cpp (multisampling, rectangles, guard band, URB partition, stream
// output, constant ranges), Gen6PrivateStateProcessorColorCalculator.cpp (blend, depth-stencil and
// colour-calculator images), Gen6_0StateProcessor.cpp (the leaf and its constructor).
#pragma once

#include "GHAL3D/core/FormatInfo.h"
#include "GHAL3D/core/StateProcessorServices.h"
#include "GHAL3D/state/Gen6PublicStateProcessor.h"
#include "GHAL3D/state/Gen6StateProcessorCache.h"
#include "GHAL3D/state/HiZRecord.h"
#include "GHAL3D/state/KeptActivation.h"
#include "kstd/LinkedList.h"

#include <stdint.h>
#include <cstddef>
#include <cstring>

namespace GHAL3D
{

class CIndirectState;

class CPrivateResource;
class CPrivate2DResource;
class CPixelShader;
class CShader;

using SGen6HiZRecordFields = SHiZRecordFields;
using SGen6HiZRecord = SHiZRecord;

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
    // The generation 6 stream's streamed-resource tables (none with another stream or none).
    CSSHSlotTable* GetStreamedResourceSlots() const override;
    CStreamedResourceList* GetStreamedResourceList() const override;

    // Dirty words of the current context.
    void ResetDirtyFlags() override;
    void ForceDirtyState(unsigned flags) override;
    bool IsPipelineDirty() override;
    // After a clear drawn with its own direct commands: marks what the clear overwrote, so that the next
    // draw re-sends it.
    void ClearSetDirtyFlags();

    bool IsHiZDisabled() const { return m_HiZDisabled != 0; }
    uint8_t GetForceDirty() const { return m_ForceDirty; }
    uint8_t GetDirtyReset() const { return m_DirtyReset; }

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

    // Binding (Gen6PrivateStateProcessorBinding.cpp): turns the dirty words of the current context into the
    // recomputed image, the kernels, scratch space and indirect state; on failure every dirty word stays.
    RETVAL BindPipeline() override;
    // The release and the marks of the indirect state at the end of a bind.
    RETVAL ActivateIndirectState();
    // Binds whose activation of the indirect state only re-tagged the blocks of the bind before.
    uint64_t GetKeptActivationCount() const { return m_KeptActivation.GetKeptCount(); }
    // Binds that marked the stream's blocks of the bind before without marking their lines again.
    uint64_t GetRemarkedActivationCount() const { return m_KeptActivation.GetRemarkedCount(); }
    // Binds whose activation pushed back the blocks an earlier bind left active.
    uint64_t GetRecalledActivationCount() const { return m_KeptActivation.GetRecalledCount(); }
    unsigned GetVertexSize() const override;
    // The indirect-state heaps are given up: everything is rebuilt by the next bind.
    void ResetIndirectState() override;
    // The steps of the bind, in the order BindPipeline runs them.
    virtual void SetDirectStateBindPipelineDirtyFlags();
    virtual RETVAL BindDirectState();
    virtual void ValidateIndirectState();
    virtual void SetIndirectStateBindPipelineDirtyFlags();
    virtual RETVAL BindIndirectState();
    virtual RETVAL BindDependentDirectState();
    virtual void SyncIndirectState();
    virtual RETVAL BindKernelPrograms();
    virtual RETVAL BindShaderConstantState();
    virtual RETVAL BindColorCalculatorStatePointers();
    // The dependent unit states (URB, vertex, geometry, clipper, windower) a bind derived, kept with the
    // program pair. An entry holds for a bind whose key matches it byte for byte: the context record, the
    // input generation, the shaders, the cache's entries, programs and blocks, the bind and dirty words, the
    // workarounds the steps read and the dwords they read or rewrite as they are before the steps. The
    // generation moves with every bind whose API or generation 6 dirty words hold a bit other than the
    // shader bits, with every failed bind, reset and context made or given up, so an entry made since
    // saw the same inputs outside its key.
    enum class EPairStateMode : uint8_t
    {
        On,
        Off,
        Verify, // a match is also derived afresh and the two contexts compared (for tests)
    };
    void SetPairStateMode(EPairStateMode mode)
    {
        m_PairStateMode = mode;
        ForgetPairStates();
    }
    void ForgetPairStates();
    // Binds that wrote kept unit states; matches whose kept context differed from the derived one.
    uint64_t GetKeptPairStateCount() const { return m_KeptPairStates; }
    uint64_t GetPairStateMismatchCount() const { return m_PairStateMismatches; }
    uint64_t GetPairInputGeneration() const { return m_PairInputGeneration; }
    // The stage summary as the last successful bind left it.
    SGen6StageSummary GetLastBoundStageSummary() const;
    bool GetLastBoundRasterizationEnabled() const { return m_LastRasterizationEnabled != 0; }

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

    // The scissor step's last inputs and the entries and effective rectangles it derived from them; a
    // call with the same inputs that finds those outputs still in place marks the entries only.
    static constexpr size_t kScissorSpanBegin = offsetof(SGen6SoftwareState, Viewports);
    static constexpr size_t kScissorSpanBytes = offsetof(SGen6SoftwareState, EffectiveScissorRectangles) +
                                                sizeof(SGen6SoftwareState::EffectiveScissorRectangles) -
                                                kScissorSpanBegin;
    struct SScissorMemo
    {
        uint8_t Valid;
        uint8_t Rasterization;
        uint8_t Widen;
        uint8_t ClippedToViewport;
        G6HDL::SScissorRectangle Entries[kGen6ViewportCount];
        // The software record from the viewports to the effective rectangles, compared in one: the viewports
        // and API rectangles it reads, the effective rectangles it wrote, and the drawing rectangles between
        // (a change there alone only derives again).
        uint8_t Span[kScissorSpanBytes];
    };
    bool ClippedToViewport() const;
    bool ScissorMemoHolds(bool rasterization, bool widen) const;
    void KeepScissorMemo(bool rasterization, bool widen);
    SScissorMemo m_ScissorMemo = {};

    // The setup step's derivations kept per shader set: the bytes of every input the step reads (the
    // shaders, API and software fields, and the dwords and dirty words it rewrites as they were before),
    // and what the step left in those dwords, the dirty words and the pending flushes. A step whose
    // inputs match an entry byte for byte writes the entry's outputs instead of deriving them again.
    static constexpr uint32_t kSetupKeyBytes = 1536;
    static constexpr uint32_t kSetupMemoEntries = 4;
    struct SSetupMemo
    {
        uint8_t Valid;
        uint32_t KeyBytes;
        const void* Shaders[4]; // vertex, domain, geometry, pixel
        uint8_t Key[kSetupKeyBytes];
        uint32_t StripsAndFans[20];
        uint32_t WindowerDw6;
        uint64_t Direct0; // direct-state dirty words 0 and 2 (the pipe control of a stall)
        uint64_t Direct2;
        uint32_t PendingFlush;
        uint32_t DummyTag;
    };
    uint32_t BuildSetupKey(uint8_t* key) const;
    RETVAL DeriveStripsFansState();
    SSetupMemo m_SetupMemo[kSetupMemoEntries] = {};
    uint8_t m_SetupKey[kSetupKeyBytes] = {};
    uint32_t m_SetupMemoNext = 0;

    // The vertex-element step's derivations kept the same way: the vertex shader and its inputs, the
    // API elements and the edge-flag element, the element dwords and the dirty word before; the element
    // dwords, the dirty word, the element summary it writes into the API record and its answer after.
    static constexpr uint32_t kElementKeyBytes = 1152;
    struct SElementMemo
    {
        uint8_t Valid;
        uint32_t KeyBytes;
        const void* Shader;
        uint8_t Key[kElementKeyBytes];
        uint32_t Elements[69];
        uint64_t Direct0;
        uint32_t VertexElementCount;
        uint32_t HighestVertexElement;
        uint32_t VertexBufferElementSizes[kVertexBufferSlotCount];
        uint32_t VertexEntrySize;
        uint8_t VertexPointSizeElement;
        uint8_t VertexUsage8Element;
        uint8_t VertexPrimitiveIdElement;
        uint8_t VertexUsage46Element;
        uint32_t Answer;
    };
    uint32_t BuildElementKey(uint8_t* key) const;
    uint32_t DeriveVertexElementState();
    SElementMemo m_ElementMemo[kSetupMemoEntries] = {};
    uint8_t m_ElementKey[kElementKeyBytes] = {};
    uint32_t m_ElementMemoNext = 0;

    // The blend step's images kept the same way: the image it starts from (the state object's encoded
    // entries, or for the API form the entries before, whose other bits it keeps), the fields it reads,
    // the colour buffers without alpha, the sample count, its two workarounds and the output mask; the
    // entries after and whether it set the alpha reference. A match copies the entries and replays the
    // setters.
    static constexpr uint32_t kBlendKeyBytes = 256;
    struct SBlendMemo
    {
        uint8_t Valid;
        uint32_t KeyBytes;
        uint8_t Key[kBlendKeyBytes];
        G6HDL::SBlendStateEntry Entries[G6HDL::kBlendStateEntryCount];
        uint8_t AlphaReference;
    };
    uint32_t BuildBlendKey(uint8_t* key) const;
    RETVAL DeriveBlendState(uint8_t* alphaReference = nullptr);
    SBlendMemo m_BlendMemo[kSetupMemoEntries] = {};
    uint8_t m_BlendKey[kBlendKeyBytes] = {};
    uint32_t m_BlendMemoNext = 0;

    // The activations of the last binds (GHAL3D/state/KeptActivation.h): the stream's 32 marked blocks at
    // most and the cache's five entries.
    CKeptActivation<32, 5> m_KeptActivation;

    // The images a creation encoded, kept per state: the bytes of every field and setting they are
    // encoded from (the template, the state and its resource, the clear form, the workarounds and caps
    // words the encoder reads) and the images built. A creation of the same state whose inputs match,
    // and whose images in the state are still those, leaves them and replays what encoding also sets.
    static constexpr uint32_t kSurfaceKeyBytes = 256;
    static constexpr uint32_t kSurfaceImageBytes = 64;
    struct SSurfaceMemo
    {
        uint8_t Valid;
        uint8_t RenderTarget; // the render-target image built too
        const CSurfaceState* State;
        uint32_t KeyBytes;
        uint8_t Key[kSurfaceKeyBytes];
        uint8_t Images[2][kSurfaceImageBytes]; // sampling, render target
    };
    uint32_t BuildSurfaceKey(const CSurfaceState& state, bool renderTarget, uint8_t* key) const;
    bool KeptSurfaceImages(const CSurfaceState& state, bool renderTarget, const uint8_t* key, uint32_t bytes);
    SSurfaceMemo m_SurfaceMemo[kSetupMemoEntries] = {};
    uint32_t m_SurfaceMemoNext = 0;
    // How many creations left their kept images (for tests).
    uint64_t m_KeptSurfaceImages = 0;

public:
    uint64_t GetKeptSurfaceImageCount() const { return m_KeptSurfaceImages; }

protected:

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

    // Vertex, geometry, clipper and windower unit states (Gen6PrivateStateProcessorUnitStates.cpp).
    virtual RETVAL SetVertexShaderState();
    virtual RETVAL SetGeometryShaderState();
    virtual bool GetClipperEnableAndMode(uint32_t& mode);
    virtual RETVAL SetClipperState();
    virtual RETVAL SetWindowerState();
    virtual RETVAL SetWindowerDepthState() { return RETVAL_SUCCESS; }
    bool IsColorWriteEnable(const CPixelShader* ps) const;
    bool IsRenderTargetWritten(unsigned int rt, const CPixelShader* ps) const;
    bool GetStencilBufferWriteEnable() const;
    uint32_t GetMultisampleRasterizationMode() const;
    unsigned GetNumberActiveViewports() const;
    // The per-thread scratch size a kernel of s bytes is given: the next power of two, at least the
    // minimum; 0 for 0.
    uint32_t ScratchSpaceSizeFor(uint32_t bytes) const;

    virtual void SetVertexShaderKernelPointer(uint64_t address);
    virtual void SetVertexShaderScratchSpacePointer(uint64_t address);
    virtual void SetVertexShaderScratchSpacePerThread(unsigned bytes);
    virtual void SetVertexShaderSamplerCount(unsigned count);
    virtual void SetVertexShaderBindingTableEntryCount(unsigned count);
    virtual void SetVertexShaderMaximumThreads(unsigned count);
    virtual void SetVertexShaderKernelSingleProgramFlow(bool enable);
    virtual void SetVertexShaderMaskStackExceptionEnable(bool enable);
    virtual void SetVertexShaderSoftwareExceptionEnable(bool enable);
    virtual void SetVertexShaderVertexURBEntryReadLocation(unsigned offset, unsigned length);
    virtual void SetVertexShaderURBPayloadStartRegister(unsigned reg);
    virtual void SetVertexShaderVertexCacheEnable(bool enable);

    virtual void SetGeometryShaderKernelPointer(uint64_t address);
    virtual void SetGeometryShaderScratchSpacePointer(uint64_t address);
    virtual void SetGeometryShaderScratchSpacePerThread(unsigned bytes);
    virtual void SetGeometryShaderSamplerCount(unsigned count);
    virtual void SetGeometryShaderBindingTableEntryCount(unsigned count);
    virtual void SetGeometryShaderMaximumThreads(unsigned count);
    virtual void SetGeometryShaderKernelSingleProgramFlow(bool enable);
    virtual void SetGeometryShaderMaskStackExceptionEnable(bool enable);
    virtual void SetGeometryShaderSoftwareExceptionEnable(bool enable);
    virtual void SetGeometryShaderVertexURBEntryReadLocation(unsigned offset, unsigned length);
    virtual void SetGeometryShaderURBPayloadStartRegister(unsigned reg);
    virtual void SetGeometryShaderDiscardAdjacencyEnable(bool enable);
    virtual void SetGeometryShaderReorderEnable(bool enable);
    virtual void SetGeometryShaderSVBIPayloadEnable(bool enable);
    virtual void SetGeometryShaderSVBIPostIncrementEnable(bool enable);
    virtual void SetGeometryShaderRenderHintEnable(bool enable);

    virtual void SetClipperNonPerspectiveBarycentricEnable(bool enable);

    virtual void SetWindowerKernelPointer(unsigned index, uint64_t address);
    virtual void SetWindowerScratchSpacePointer(uint64_t address);
    virtual void SetWindowerScratchSpacePerThread(unsigned bytes);
    virtual void SetWindowerSamplerCount(unsigned count);
    virtual void SetWindowerBindingTableEntryCount(unsigned count);
    virtual void SetWindowerMaximumThreads(unsigned count);
    virtual void SetWindowerKernelSingleProgramFlow(bool enable);
    virtual void SetWindowerSoftwareExceptionEnable(bool enable);
    virtual void SetWindowerURBPayloadStartRegister(unsigned index, unsigned reg);
    virtual void SetWindowerKernelKillsPixel(bool enable);
    virtual void SetWindowerOMaskPresentToRenderTarget(bool enable);
    virtual void SetWindowerMultisampleRasterizationMode(uint32_t mode);
    virtual void SetWindowerDepthBufferClearEnable(bool enable);
    virtual void SetWindowerDepthBufferResolveEnable(bool enable);
    virtual void SetWindowerHierDepthBufferResolveEnable(bool enable);
    virtual void SetWindowerKernelComputesDepth(bool enable);
    virtual void SetWindowerKernelUsesSourceDepth(bool enable);
    virtual void SetWindowerKernelUsesSourceW(bool enable);
    virtual void SetWindowerThreadDispatchEnable(bool enable);
    virtual void SetWindowerVectorMask(bool enable);
    virtual void SetWindowerMultisampleDispatchMode(uint32_t mode);
    virtual void SetWindowerPositionXYOffsetSelect(uint32_t value);
    virtual void SetWindowerPositionZWInterpolationMode(uint32_t value);
    virtual void SetWindowerPixelDispatchEnables(bool dispatch8, bool dispatch16, bool dispatch32);
    virtual void SetWindowerBarycentricInterpolationMode(uint32_t mode, bool enable);
    virtual void SetWindowerNumberOfSFOutputAttributes(unsigned count);

    // Vertex input (Gen6PrivateStateProcessorVertexInput.cpp).
    virtual uint32_t SetVertexElementState();
    virtual bool SetVertexElementState(unsigned element, const SVertexElement& e);
    virtual bool SetVertexElementEnable(unsigned element, bool enable);
    virtual bool SetVertexElementFormat(unsigned element, SURFACE_FORMAT format);
    virtual bool SetVertexElementEdgeFlagEnable(unsigned element, bool enable);
    virtual bool SetVertexElementSource(unsigned element, unsigned buffer, unsigned offset);
    virtual bool SetVertexElementDestination(unsigned element, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3);
    using CGen6PublicStateProcessor::SetVertexBufferState; // the API setter of a slot's state object
    virtual RETVAL SetVertexBufferState();
    using CGen6PublicStateProcessor::SetIndexBufferState; // the API setter of the state object
    virtual RETVAL SetIndexBufferState();
    virtual void SetVertexBufferStartAddress(unsigned buffer, uint32_t address);
    virtual void SetVertexBufferEndAddress(unsigned buffer, uint32_t address);
    HANDLE_TYPE GetNullBufferHandle();
    RETVAL CreateDummyBufferSurfaceState(CPrivateResource* resource, SURFACE_FORMAT format, HANDLE_TYPE& out);

    // Depth buffer, hierarchical depth and separate stencil (Gen6PrivateStateProcessorDepthBuffer.cpp).
    using CGen6PublicStateProcessor::SetDepthBufferState; // the API setter of the depth surface
    virtual RETVAL SetDepthBufferState();
    virtual RETVAL SetHierarchicalDepthBufferState();
    virtual RETVAL SetHiZBufferResource(HANDLE_TYPE surface);
    virtual RETVAL SetSeparateStencilBufferResource(HANDLE_TYPE surface);
    virtual bool IsHiZAllowed(HANDLE_TYPE surface);
    virtual bool IsHiZEnabled();
    virtual bool IsSeparateStencilEnabled();
    void GetHiZSeparateStencilEnableState(bool& hiz, bool& separateStencil) override;
    DEPTH_BUFFER_RESOLVE_TYPE GetDepthBufferResolveType() override;
    virtual void SetDepthBufferClearValue(float depth, HANDLE_TYPE surface);
    virtual RETVAL CreateHiZResources(const CSurfaceState* state, bool hiz, bool stencil);
    virtual RETVAL AcquireHiZResources(HANDLE_TYPE surface);
    virtual void ReleaseHiZResources(HANDLE_TYPE surface);
    void DeleteSurfaceState(HANDLE_TYPE state) override;
    using CGen6PublicStateProcessor::DeleteSurfaceState; // the slot form
    void DeleteSurfaceStateWithMask(HANDLE_TYPE state, unsigned mask) override;
    // The record of a surface state's first level (null without one).
    SGen6HiZRecord* HiZRecordOf(HANDLE_TYPE surface) const;
    // The creation's last part: a depth surface state that may use hierarchical depth joins (or makes) the
    // record of its level. Returns the handle.
    HANDLE_TYPE AttachHiZRecord(CSurfaceState* state, HANDLE_TYPE handle);
    // The depth and stencil settings of the bound depth-stencil object, else of the API record.
    struct SDepthSettings
    {
        bool DepthTest;
        uint32_t DepthFunction;
        bool DepthWrite;
        bool StencilTest;
    };
    SDepthSettings GetDepthSettings() const;
    bool IsEffectiveDepthWrite() const;
    bool IsDepthOrStencilActive() const;

    // Strips-and-fans setup and attribute mapping (Gen6PrivateStateProcessorSetup.cpp).
    struct SSetupElement
    {
        uint32_t SourceAttribute;
        uint32_t InputRegister;
        uint32_t ConstantKind; // 0 the source attribute; 1 (0,0,0,0), 2 (0,0,0,1), 3 (1,1,1,1)
        uint8_t Overrides[4];
        uint8_t IsColor;
    };
    virtual RETVAL SetStripsFansState();
    // Forgets the setup and vertex-element derivations kept per shader set (every one, or those naming
    // the shader).
    void ForgetSetupDerivations(const void* shader = nullptr);
    void DeleteVertexShader(HANDLE_TYPE shader) override;
    void DeleteDomainShader(HANDLE_TYPE shader) override;
    void DeleteGeometryShader(HANDLE_TYPE shader) override;
    void DeletePixelShader(HANDLE_TYPE shader) override;
    bool FindStripsFansInputIndex(unsigned int reg, unsigned int& index) const;
    bool FindTextureCoordinateInput(unsigned int unit, unsigned int* index) const;
    void ProcessTextureCoordinateBinding(SSetupElement* records, unsigned int count) const;
    unsigned AddFog(SSetupElement* records, unsigned int count) const;
    RETVAL SetPointSpriteState();
    RETVAL SetWrapShortestState();
    RETVAL SetPointWidthState();
    virtual void SetStripsFansNumberOfSFOutputAttributes(unsigned count);
    virtual void SetStripsFansAttributeSwizzleEnable(bool enable);
    virtual void SetStripsFansVertexURBEntryReadLength(unsigned length);
    virtual void SetStripsFansVertexURBEntryReadOffset(unsigned offset);
    virtual void SetStripsFansMultisampleRasterizationMode(uint32_t mode);
    virtual void SetStripsFansTriangleStripListProvokingVertexSelect(uint32_t value);
    virtual void SetStripsFansLineStripListProvokingVertexSelect(uint32_t value);
    virtual void SetStripsFansTriangleFanProvokingVertexSelect(uint32_t value);
    virtual void SetStripsFansPointWidthStateEnable(bool enable);
    virtual void SetStripsFansAttributeSourceAttribute(unsigned attribute, unsigned source);
    virtual void SetStripsFansAttributeSwizzle(unsigned attribute, uint32_t select);
    virtual void SetStripsFansAttributeConstantSource(unsigned attribute, uint32_t source);
    virtual void SetStripsFansAttributeComponentOverride(unsigned attribute, bool x, bool y, bool z, bool w);
    virtual void SetStripsFansPointSpriteTextureCoordinateEnable(unsigned attribute, bool enable);
    virtual void ClearStripsFansPointSpriteTextureCoordinateEnable();
    virtual void SetStripsFansConstantInterpolationEnable(unsigned attribute, bool enable);
    virtual void SetStripsFansConstantInterpolationMask(uint32_t mask);
    virtual void SetStripsFansWrapShortestEnable(unsigned attribute, uint32_t mask);

protected:
    // Helpers of the unit steps.
    uint32_t Caps(uint32_t word) const { return m_HwCaps.Words[word]; }
    // The scratch field of a per-thread size: 0 for 0 bytes, else log2 of the size in kilobytes.
    uint32_t ScratchField(uint32_t bytes) const;
    bool ScratchSizeValid(uint32_t bytes) const;
    // The thread count the scratch budget allows: max(min(budget / s, maximum), minimum); the maximum
    // without scratch.
    uint32_t ScratchBoundThreads(uint32_t threads, uint32_t perThread, uint32_t budgetWord, uint32_t minimumWord,
                                 uint32_t maximumWord) const;
    bool PutScratchPerThread(uint32_t& d3, unsigned bytes) const;
    bool PutSamplerCount(uint32_t& d2, unsigned count) const;
    bool PutBindingTableEntryCount(uint32_t& d2, unsigned count) const;
    bool PutMaximumThreads(uint32_t& d5, unsigned count, uint32_t minimumWord, uint32_t maximumWord) const;
    bool PutReadLocation(uint32_t& d4, unsigned offset, unsigned length, uint32_t firstWord) const;
    void ApplyVertexKernelFields();
    void ApplyGeometryKernelFields();
    void ApplyWindowerKernelFields();
    void DeriveWindowerKernelFields();

    // The windower's kernel fields kept per input, so that a program pair swapped back copies the dwords
    // it took instead of calling some thirty setters again. The inputs: the bytes of the cache's field
    // record, the workaround bits the setters read, and the windower and setup dwords and the first
    // direct-state dirty word as they were before (the setters read back and mark on change; the setup
    // command takes the attribute overrides). The caps words the setters read are fixed at
    // initialisation. The outputs: those dwords and the dirty word.
    static constexpr uint32_t kWindowerFieldBytes = sizeof(SGen6WindowerKernelFields);
    struct SWindowerFieldMemo
    {
        uint8_t Valid;
        uint8_t Workarounds;
        uint64_t Direct0Before;
        uint64_t Direct0;
        uint32_t WindowerBefore[9];
        uint32_t Windower[9];
        uint32_t SetupBefore[20];
        uint32_t Setup[20];
        alignas(8) uint8_t Fields[kWindowerFieldBytes];
    };
    SWindowerFieldMemo m_WindowerFieldMemos[kSetupMemoEntries] = {};
    uint32_t m_WindowerFieldMemoNext = 0;
    // How many applications copied kept dwords (for tests).
    uint64_t m_KeptWindowerFields = 0;

public:
    uint64_t GetKeptWindowerFieldCount() const { return m_KeptWindowerFields; }
    // Forgets the windower fields kept.
    void ForgetWindowerFieldDerivations() { std::memset(m_WindowerFieldMemos, 0, sizeof(m_WindowerFieldMemos)); }

protected:
    // The last shader before the rasterizer: the geometry shader, else the vertex shader (null without).
    const CShader* LastPreRasterShader() const;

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

protected:
    // The pair table (see SetPairStateMode).
    static constexpr uint32_t kPairStateEntries = 4;
    // The workaround table, a byte set when there is one, and zeros up to a multiple of eight after a
    // four-byte field.
    static constexpr uint32_t kPairWorkaroundBytes = (kWorkaroundTableSize + 1 + 4 + 7) / 8 * 8 - 4;
    // The keys are written field by field over zeroed storage and compared with one memcmp: they hold no
    // padding (every byte is a named field, asserted below).
    struct SPairStateWords
    {
        uint64_t Direct[3];
        uint32_t Urb[3];
        uint32_t VertexShader[6];
        uint32_t GeometryShader[7];
        uint32_t Clipper[4];
        uint32_t Windower[9];
        uint32_t Setup[20];
        uint32_t PendingFlush;
        uint32_t DummyTag;
        uint32_t Threads[3];
    };
    struct SPairStateKey
    {
        const void* Context;
        uint64_t Generation;
        const void* Shaders[5]; // vertex, domain, geometry, pixel, stream output
        const void* Entries[3];
        const void* Programs[3];
        uint64_t Bind;
        uint64_t ApiDirty;
        uint32_t Gen6Dirty;
        uint8_t Summary[sizeof(SGen6StageSummary)];
        uint8_t Rasterization;
        uint8_t Pad[1];
        uint8_t Workarounds[kPairWorkaroundBytes]; // the whole table the steps read
        uint64_t Addresses[3]; // the entries' blocks: with the programs and summary, the kernel fields
        uint32_t Blend[sizeof(G6HDL::S3DStateContext::BlendState) / 4];
        SPairStateWords Before;
    };
    struct SPairStateEntry
    {
        uint8_t Valid;
        SPairStateKey Key;
        SPairStateWords After;
    };
    // The direct steps of a swap (vertex elements, strips and fans) kept the same way.
    static constexpr size_t kElementSummaryBegin = offsetof(SStateProcessorContext, VertexElementCount);
    static constexpr size_t kElementSummaryBytes =
        offsetof(SStateProcessorContext, VertexUsage46Element) + 1 - kElementSummaryBegin;
    static constexpr size_t kPairDirectWordsPad =
        8 - (sizeof(G6HDL::S3DStateContext::VertexElements) + 23 * 4 + kElementSummaryBytes) % 8;
    struct SPairDirectWords
    {
        uint64_t Direct[3];
        uint32_t Elements[sizeof(G6HDL::S3DStateContext::VertexElements) / 4];
        uint32_t Setup[20];
        uint32_t WindowerDw6;
        uint32_t PendingFlush;
        uint32_t DummyTag;
        uint8_t Summary[kElementSummaryBytes];
        uint8_t Pad[kPairDirectWordsPad];
    };
    struct SPairDirectKey
    {
        const void* Context;
        uint64_t Generation;
        const void* Shaders[5];
        uint64_t Bind;
        uint64_t ApiDirty;
        uint32_t Gen6Dirty;
        uint8_t Workarounds[kPairWorkaroundBytes];
        SPairDirectWords Before;
    };
    struct SPairDirectEntry
    {
        uint8_t Valid;
        RETVAL Result;
        SPairDirectKey Key;
        SPairDirectWords After;
    };
    RETVAL DerivePairDirectState(uint64_t bind);
    void TakePairDirectWords(SPairDirectWords& w) const;
    void PutPairDirectWords(const SPairDirectWords& w);
    SPairDirectEntry m_PairDirect[kPairStateEntries] = {};
    SPairDirectKey m_PairDirectKey = {};
    uint32_t m_PairDirectNext = 0;
    // The unit steps of BindDependentDirectState before the depth buffer, through the table.
    RETVAL BindPairUnitStates(uint64_t bind);
    RETVAL DerivePairUnitStates(uint64_t bind);
    void BuildPairStateKey(uint64_t bind, SPairStateKey& key) const;
    void TakePairStateWords(SPairStateWords& w) const;
    void TakeWorkarounds(uint8_t (&table)[kPairWorkaroundBytes]) const;
    void PutPairStateWords(const SPairStateWords& w);
    void MovePairInputGeneration() { ++m_PairInputGeneration; }
    SPairStateEntry m_PairStates[kPairStateEntries] = {};
    SPairStateKey m_PairKey = {};
    uint32_t m_PairStateNext = 0;
    uint64_t m_PairInputGeneration = 1;
    bool m_PairInputsChanged = true; // by the bind under way
    uint64_t m_KeptPairStates = 0;
    uint64_t m_PairStateMismatches = 0;
    EPairStateMode m_PairStateMode = EPairStateMode::On;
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
