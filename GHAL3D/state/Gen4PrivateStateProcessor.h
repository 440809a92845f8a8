// CGen4PrivateStateProcessor, the hardware-derived layer of the generation 4 family: the interface
// capabilities, the lifecycle that makes the compiler and the primitive-ID buffer, the hooks that build,
// copy and release whole software contexts, the dirty words, the services the HAL core calls (heaps,
// dirty masks, the state-cache flush request), and the setters of the unit-state, pointer and command
// images the indirect-state stream fills. Implementation: Gen4PrivateStateProcessor.cpp (construction,
// lifecycle, contexts, dirty words, services), Gen4PrivateStateProcessorUnitFields.cpp (unit-state fields),
// Gen4PrivateStateProcessorPointers.cpp (pointer and command images, templates),
// Gen4PrivateStateProcessorSamplers.cpp (the surface-state and sampler-state builders),
// Gen4PrivateStateProcessorUrb.cpp (the URB partition, fences and allocation records),
// Gen4PrivateStateProcessorDerivedState.cpp (scissor, guard band, statistics),
// Gen4PrivateStateProcessorDepthBuffer.cpp (the depth-buffer image),
// Gen4PrivateStateProcessorVertexInput.cpp (vertex elements, vertex and index buffers, point width),
// Gen4PrivateStateProcessorColorCalculator.cpp (the colour calculator),
// Gen4PrivateStateProcessorStreamOutput.cpp (stream-output write positions),
// Gen4PrivateStateProcessorIndirectState.cpp (the indirect-state stream it owns).
#pragma once

#include "GHAL3D/core/StateProcessorServices.h"
#include "GHAL3D/state/Gen4PublicStateProcessor.h"
#include "GHAL3D/state/KeptActivation.h"

#include <stdint.h>

namespace GHAL3D
{

struct SGen4KeptUrbFigures;

class CIndirectState;

class CPrivateResource;
class CBufferState;
class CVertexBufferState;
class CSamplerState;
class CSurfaceState;
class CBufferResource;

typedef uint32_t GFX3DSTATE_CLIPMODE;
typedef uint32_t GFX3DSTATE_SURFACETYPE;
typedef uint32_t GFX3DSTATE_VFCOMPONENT_CONTROL;

class CGen4PrivateStateProcessor : public CGen4PublicStateProcessor, public CStateProcessorServices
{
public:
    explicit CGen4PrivateStateProcessor(CContext* context);
    ~CGen4PrivateStateProcessor() override;

    RETVAL Initialize() override;
    void Finalize() override;

    // Software contexts.
    void InitHWState(SGen4StateProcessorContext* record) override;
    RETVAL ConstructSWState(SGen4StateProcessorContext* record) override;
    void DuplicateSWState(SGen4StateProcessorContext* source) override;
    void DestructSWState(SGen4StateProcessorContext* record) override;
    void ResetDirtyFlags() override;
    void ForceDirtyState(unsigned mask) override;
    bool IsPipelineDirty() override;

    // The pipeline binding (Gen4PrivateStateProcessorBinding.cpp): derives the hardware state of the
    // current context from its dirty words, has the cache and stream rebuild kernels, unit states, binding
    // tables and constants, and records the bind in the shadow. A failure keeps the dirty words it did not
    // finish, so that the next call repeats the work.
    RETVAL BindPipeline() override;
    // The heaps given back and the whole context marked dirty (the transport lost its resources).
    void ResetIndirectState() override;
    virtual void ValidateNonorthogonalState();
    virtual void SyncNonorthogonalState();
    void SetBindPipelineNonorthogonalStateDirtyFlags();
    void SetBindPipelineIndirectStateDirtyFlags();
    void ValidateIndirectState();
    void SyncIndirectState();
    // What the binding rules ask of the current context.
    bool HasClipperKernelProgram() const;
    bool HasVertexShaderConstantURBBuffer() const;
    bool HasSetupConstantURBBuffer() const;
    bool HasPixelShaderConstantURBBuffer() const;
    // The topology after a geometry shader, stream output or the conversions of loops and quads, its
    // class with the fill modes applied (0 points, 1 lines, 2 triangles), and whether every bound colour
    // buffer lacks alpha.
    uint32_t GetEffectiveTopology() const;
    uint32_t GetEffectiveGeometryClass() const;
    bool GetNoAlphaColorBuffer() const;
    // A pixel shader, the depth or stencil test or a depth-buffer resolve needs the setup and windower.
    bool IsWindowerDispatchNeeded() const;

    // Services of the HAL core. The family's contexts hold no query pages or automatic-draw sources yet.
    bool HasGetupKernelProgram() override { return false; }
    bool GetCompletionQueryResource(SQueryResource& out) override;
    bool GetOcclusionQueryResource(SQueryResource& out) override;
    uint64_t GetStreamOutputStatisticsAddress() override { return 0; }
    bool GetAutoDrawSource(SAutoDrawSource& out) override;
    bool GetHardwareCountersEnable() override { return false; }
    RETVAL SetGeneralStateHeap(CPrivateResource* heap) override;
    RETVAL SetSurfaceStateHeap(CPrivateResource* heap) override;
    void* GetHeapHandle(bool surface) const override;
    RETVAL SetDynamicStateHeap(CPrivateResource*) override { return RETVAL_SUCCESS; } // no such heap here
    uint32_t GetSurfaceStateHeapLimit() override { return 0; }
    void MarkIndirectStateDirty(uint32_t mask) override;
    void SetIndirectStateCacheFlushEnable(bool) override {} // generation 6 requests
    void SetConstantCacheFlushEnable(bool) override {}
    void RequestPendingPipeControlStateCacheFlush() override;

    // Queries.
    virtual unsigned GetDepthBufferCommandSize() const { return 24; }
    // The companion buffers of a depth surface (generation 5.75; none here).
    virtual CResource* GetHiZBufferResource(HANDLE_TYPE) const { return nullptr; }
    virtual CResource* GetSeparateStencilBufferResource(HANDLE_TYPE) const { return nullptr; }
    virtual bool GetDepthBufferWriteEnable() const;
    virtual bool GetStencilBufferWriteEnable() const;
    // A sampler's border colour as the sampler reads it: the four floats, 16 bytes.
    virtual void GetDefaultColor(const SColor& colour, void* out) const;
    virtual unsigned GetDefaultColorSize() const { return sizeof(SColor); }

    // Vertex shader unit.
    void SetVertexShaderKernelPointer(const void* address);
    void SetVertexShaderGRFRegisterCount(unsigned count);
    void SetVertexShaderSoftwareExceptionEnable(bool enable);
    void SetVertexShaderMaskStackExceptionEnable(bool enable);
    void SetVertexShaderBindingTableEntryCount(unsigned count);
    void SetVertexShaderScratchSpacePointer(const void* address);
    void SetVertexShaderScratchSpacePerThread(unsigned bytes);
    void SetVertexShaderURBPayloadStartRegister(unsigned reg);
    void SetVertexShaderVertexURBEntryReadLocation(unsigned offset, unsigned length);
    void SetVertexShaderConstantURBEntryReadLocation(unsigned offset, unsigned length);
    void SetVertexShaderMaximumThreads(unsigned count);
    void SetVertexShaderSamplerCount(unsigned count);
    void SetVertexShaderSamplerStatePointer(const void* address);
    void SetVertexShaderVertexCacheEnable(bool enable);
    void SetVertexShaderStackOverflow(bool enable);

    // Geometry shader unit.
    void SetGeometryShaderKernelPointer(const void* address);
    void SetGeometryShaderGRFRegisterCount(unsigned count);
    void SetGeometryShaderSoftwareExceptionEnable(bool enable);
    void SetGeometryShaderMaskStackExceptionEnable(bool enable);
    void SetGeometryShaderBindingTableEntryCount(unsigned count);
    void SetGeometryShaderScratchSpacePointer(const void* address);
    void SetGeometryShaderScratchSpacePerThread(unsigned bytes);
    void SetGeometryShaderURBPayloadStartRegister(unsigned reg);
    void SetGeometryShaderVertexURBEntryReadLocation(unsigned offset, unsigned length);
    void SetGeometryShaderConstantURBEntryReadLocation(unsigned offset, unsigned length);
    virtual void SetGeometryShaderMaximumThreads(unsigned count);
    void SetGeometryShaderSamplerCount(unsigned count);
    void SetGeometryShaderSamplerStatePointer(const void* address);
    void SetGeometryShaderMaximumVPIndex(unsigned index);
    void SetGeometryShaderDiscardAdjacency(bool enable);
    void SetGeometryShaderReorderEnable(bool enable);
    void SetGeometryShaderStackOverflow(bool enable);
    // GS d6 bit 27 (post-increment on) and bits 16-25 (the increment), GS d4 bit 8; both mark the unit.
    virtual void SetGeometryShaderPostIncrementSVBIState(unsigned value);
    virtual void SetGeometryShaderRenderingEnabled(bool enable);
    static constexpr unsigned kSvbiPostIncrementMax = 1023;

    // Clipper unit.
    void SetClipperKernelPointer(const void* address);
    void SetClipperGRFRegisterCount(unsigned count);
    void SetClipperBindingTableEntryCount(unsigned count);
    void SetClipperScratchSpacePointer(const void* address);
    void SetClipperScratchSpacePerThread(unsigned bytes);
    void SetClipperURBPayloadStartRegister(unsigned reg);
    void SetClipperVertexURBEntryReadLocation(unsigned offset, unsigned length);
    void SetClipperConstantURBEntryReadLocation(unsigned offset, unsigned length);
    virtual void SetClipperMaximumThreads(unsigned count);
    virtual void SetClipperStatisticsEnable(bool first, bool second);
    void SetClipperViewportStatePointer(const void* address);
    virtual void SetClipperClipMode(GFX3DSTATE_CLIPMODE mode);

    // Strips-and-fans unit.
    void SetStripsFansKernelPointer(const void* address);
    void SetStripsFansGRFRegisterCount(unsigned count);
    void SetStripsFansBindingTableEntryCount(unsigned count);
    void SetStripsFansSingleProgramFlow(bool enable);
    void SetStripsFansScratchSpacePointer(const void* address);
    void SetStripsFansScratchSpacePerThread(unsigned bytes);
    void SetStripsFansURBPayloadStartRegister(unsigned reg);
    void SetStripsFansVertexURBEntryReadLocation(unsigned offset, unsigned length);
    void SetStripsFansConstantURBEntryReadLocation(unsigned offset, unsigned length);
    void SetStripsFansMaximumThreads(unsigned count);
    void SetStripsFansStatisticsEnable(bool enable);
    void SetStripsFansViewportStatePointer(const void* address);
    void SetStripsFansPointWidthStateEnable(bool enable);
    void SetStripsFansTriangleFanProvokingVertexSelect(unsigned vertex);
    void SetStripsFansLineStripListProvokingVertexSelect(unsigned vertex);
    void SetStripsFansTriangleStripListProvokingVertexSelect(unsigned vertex);

    // Windower unit. Kernel k's pointer and register count go into dword 0 (k = 0) or 7 + k.
    static uint32_t WindowerKernelDword(unsigned kernel);
    virtual void SetWindowerKernelPointer(unsigned kernel, const void* address);
    virtual void SetWindowerGRFRegisterCount(unsigned kernel, unsigned count);
    void SetWindowerSoftwareExceptionEnable(bool enable);
    void SetWindowerMaskStackExceptionEnable(bool enable);
    void SetWindowerBindingTableEntryCount(unsigned count);
    void SetWindowerDepthCoefficientURBReadOffset(unsigned offset);
    void SetWindowerScratchSpacePointer(const void* address);
    void SetWindowerScratchSpacePerThread(unsigned bytes);
    void SetWindowerURBPayloadStartRegister(unsigned reg);
    void SetWindowerSetupURBEntryReadLocation(unsigned offset, unsigned length);
    void SetWindowerConstantURBEntryReadLocation(unsigned offset, unsigned length);
    void SetWindowerMaximumThreads(unsigned count);
    void SetWindowerStatisticsEnable(bool enable);
    void SetWindowerSamplerCount(unsigned count);
    void SetWindowerSamplerStatePointer(const void* address);
    void SetWindowerPixelDispatchEnables(bool simd8, bool simd16, bool simd32);
    void SetWindowerThreadDispatchEnable(bool enable);
    void SetWindowerKernelUsesSourceDepth(bool enable);
    void SetWindowerKernelComputesDepth(bool enable);
    void SetWindowerKernelKillsPixel(bool enable);
    void SetWindowerStackOverflow(bool enable);
    virtual void SetWindowerDepthBufferResolveEnable(bool) {}
    virtual void SetWindowerHierDepthBufferResolveEnable(bool) {}
    virtual void SetStreamVertexBufferIndex(unsigned, unsigned) {}
    virtual void SetMaxStreamVertexBufferIndex(unsigned, unsigned) {}
    virtual void SetVertexBufferCacheInvalidate(unsigned, bool) {}

    // Colour calculator unit.
    void SetColorCalculatorSourceBlendFactor(RENDERSTATE_BLEND_FACTOR factor);
    void SetColorCalculatorDestinationBlendFactor(RENDERSTATE_BLEND_FACTOR factor);
    void SetColorCalculatorSourceAlphaBlendFactor(RENDERSTATE_BLEND_FACTOR factor);
    void SetColorCalculatorDestinationAlphaBlendFactor(RENDERSTATE_BLEND_FACTOR factor);
    void SetColorCalculatorAlphaBlendFunction(RENDERSTATE_BLEND_FUNCTION function);
    void SetColorCalculatorIndependentAlphaBlendEnable(bool enable);
    void SetColorCalculatorColorBufferBlendEnable(bool enable);
    void SetColorCalculatorAlphaTestFunction(RENDERSTATE_COMPARE_FUNCTION function);
    void SetColorCalculatorAlphaReferenceValue(float value, uint32_t format);
    void SetColorCalculatorDepthTestEnable(bool enable);
    void SetColorCalculatorDepthTestFunction(RENDERSTATE_COMPARE_FUNCTION function);
    void SetColorCalculatorDepthBufferWriteEnable(bool enable);
    void SetColorCalculatorStencilBufferWriteEnable(bool enable);
    void SetColorCalculatorStatisticsEnable(bool enable);
    void SetColorCalculatorViewportStatePointer(const void* address);

    // Pointer and command images.
    void SetPipelinedStateVertexShaderPointer(const void* address);
    void SetPipelinedStateGeometryShaderPointer(const void* address);
    void SetPipelinedStateClipperPointer(const void* address);
    void SetPipelinedStateStripsFansPointer(const void* address);
    void SetPipelinedStateWindowerPointer(const void* address);
    void SetPipelinedStateColorCalculatorPointer(const void* address);
    void SetPipelinedStatePointersCommand(const void* command);
    void SetBindingTableVertexShaderPointer(const void* address);
    void SetBindingTableGeometryShaderPointer(const void* address);
    void SetBindingTableClipperPointer(const void* address);
    void SetBindingTableStripsFansPointer(const void* address);
    void SetBindingTableWindowerPointer(const void* address);
    void SetBindingTablePointersCommand(const void* command);
    void SetConstantBufferEnable(bool enable);
    void SetConstantBufferPointer(const void* address, unsigned size);
    void SetConstantBufferCommand(const void* command);
    void SetCommandStreamerUnitCommand(const void* command);
    void SetSystemInstructionPointer(const void* address);
    void SetSystemInstructionPointerCommand(const void* command);

    // The leaves' slots: the geometry shader's index payload and the render-target surface-state template.
    virtual void SetGeometryShaderSVBIPayloadEnable(bool enable) = 0;
    virtual void SetSurfaceStateDataReturnFormat(unsigned format) = 0;
    virtual void SetSurfaceStateTileOffsets(unsigned x, unsigned y) = 0;
    virtual void SetSurfaceStateCubemapCornerMode(unsigned mode) = 0;
    virtual void GetSurfaceStateCommand(void* out) = 0;
    virtual unsigned GetSurfaceStateCommandSize() = 0;

    // The surface-state template from a surface (reset from the hardware template first; a null surface
    // leaves it so), as a render target or for sampling; the finished image is kept in the surface for the
    // next build of the same use.
    void SetSurfaceStateCommand(CSurfaceState* surface, bool renderTarget);
    // A buffer surface for stream output: elements of 'stride' bytes (non-zero) from 'offset'.
    void SetStreamOutputSurfaceStateCommand(const CBufferResource* buffer, SURFACE_FORMAT format,
                                            unsigned offset, unsigned stride);

    // The sampler-state template from a sampler (reset from the hardware template first; a null sampler
    // leaves it so); a type-0 sampler keeps its encoded 16 bytes for the next build.
    virtual void SetSamplerStateCommand(CSamplerState* sampler, bool cube, unsigned monoWidth,
                                        unsigned monoHeight);

    // Templates the stream fills for the colour buffer and samplers.
    void SetSurfaceStateType(GFX3DSTATE_SURFACETYPE type);
    void SetSurfaceStateColorBlendEnable(bool enable);
    void SetSurfaceStateRenderTargetComponentWriteEnables(SVector4<bool> enables);
    void SetSurfaceStateRenderTargetDimensions(unsigned width, unsigned height, unsigned mipCount,
                                               unsigned arrayElement);
    void SetBindingTableStateCommand(const void* address);
    void SetSamplerStateDefaultColorPointer(const void* address);

    // URB partition (Gen4PrivateStateProcessorUrb.cpp): the division of the URB among CS, VS, GS, CLIP
    // and SF from the current kernels (2 when they cannot fit, storing nothing), the fence image from
    // five region sizes in rows (0 when they exceed the URB), the allocation records (clamped; each marks
    // its bind bit on a change) and the entry fields of the unit states.
    RETVAL SetUnifiedReturnBufferState() { return SetUnifiedReturnBufferState(nullptr); }
    // The same with the figures kept for the bind's kernel key set (none: derived): the figures of a
    // partition with the same constant length and units' entries are set again without the arithmetic.
    RETVAL SetUnifiedReturnBufferState(SGen4KeptUrbFigures* kept);
    RETVAL ApplyUrbFigures(const SGen4KeptUrbFigures& figures);
    virtual RETVAL SetURBFenceRegions(unsigned cs, unsigned vs, unsigned gs, unsigned clip, unsigned sf);
    // The top bit of the command-streamer fence (dword 2 from bit 20): 29 here, 30 on render core 7.
    virtual uint32_t GetCommandStreamerFenceHighBit() const { return 29; }
    virtual void SetCommandStreamerURBAllocationInfo(unsigned count, unsigned size);
    virtual void SetVertexShaderURBAllocationInfo(unsigned count, unsigned size);
    virtual void SetGeometryShaderURBAllocationInfo(unsigned count, unsigned size, unsigned threads);
    virtual void SetClipperURBAllocationInfo(unsigned count, unsigned size, unsigned threads);
    virtual void SetStripsFansURBAllocationInfo(unsigned count, unsigned size);
    void SetCommandStreamerURBEntryInfo(unsigned count, unsigned size);
    virtual void SetVertexShaderURBEntryInfo(unsigned count, unsigned size);
    void SetGeometryShaderURBEntryInfo(unsigned count, unsigned size);
    void SetClipperURBEntryInfo(unsigned count, unsigned size);
    void SetStripsFansURBEntryInfo(unsigned count, unsigned size);

    // Derived state (Gen4PrivateStateProcessorDerivedState.cpp): the scissor rectangles of the SF
    // viewports, the clipper guard band and the units' statistics enables (generations 4.0 to 5.5).
    RETVAL SetScissorRectangleState();
    RETVAL SetGuardbandExtentsState();
    virtual RETVAL SetStatisticsState();
    // The depth-buffer image (Gen4PrivateStateProcessorDepthBuffer.cpp, generations 4.0 to 5.5): 2 for
    // an unsupported depth format or surface type, after writing what it could. The API setter of the
    // same name stays visible.
    using CPublicStateProcessor::SetDepthBufferState;
    virtual RETVAL SetDepthBufferState();
    // SF d5 bit 1 from the vertex position space, SF d7 the point-width-state enable and the default
    // point width in eighths.
    void SetStripsFansGetupState();
    // Dword 2 of a vertex buffer, the largest index the fetcher may read
    // (Gen4PrivateStateProcessorVertexInput.cpp, generations 4.0 to 5.5): from the state's size in bytes
    // and stride, else from the API buffer's size, offset and pitch; 0 when not even one vertex lies
    // behind the start.
    virtual void SetVertexBufferLength(unsigned index, const CVertexBufferState* state);
    // The rest of the vertex input (Gen4PrivateStateProcessorVertexInput.cpp): the hardware vertex
    // elements from the API elements and the shaders' inputs (2 when an element could not be
    // programmed; the others are programmed all the same), one element's destination dword (0 for an
    // element or offset out of range), the vertex-buffer and index-buffer images with their patch
    // records (2 for a pitch above 2,048, a memory kind outside 1 to 3 or an unknown index format), the
    // point-width choice and the stream-output companions handed to the resource manager.
    RETVAL SetVertexElementState();
    RETVAL DeriveVertexElementState();
    virtual RETVAL SetVertexElementDestination(unsigned element, GFX3DSTATE_VFCOMPONENT_CONTROL c0,
                                               GFX3DSTATE_VFCOMPONENT_CONTROL c1,
                                               GFX3DSTATE_VFCOMPONENT_CONTROL c2,
                                               GFX3DSTATE_VFCOMPONENT_CONTROL c3, unsigned destinationOffset);
    // The API setters of the same names stay visible.
    using CPublicStateProcessor::SetIndexBufferState;
    using CPublicStateProcessor::SetStreamOutputBufferState;
    using CPublicStateProcessor::SetVertexBufferState;
    RETVAL SetVertexBufferState();
    RETVAL SetIndexBufferState();
    unsigned GetVertexSize() const override;
    RETVAL SetPointWidthState();
    virtual void SetStreamVertexBufferIndicesActive();

    // The colour calculator from the blend, alpha-test and depth settings and the pixel shader's
    // targets (Gen4PrivateStateProcessorColorCalculator.cpp), and the stream-output write positions of
    // generations 4.0 to 5.5 (4 while a buffer's counters cannot be read back yet).
    RETVAL SetColorCalculatorState();
    RETVAL DeriveColorCalculatorState();
    virtual RETVAL SetStreamOutputBufferState();

    // Replaces the surface-capability rows (a seam for tests) and rebuilds the per-format flags.
    void ReplaceSurfaceCaps(const G4HDL::S3DSurfaceCapabilities& caps);

    // The URB figures of the render core that the capability block does not carry (rows of 64 bytes).
    struct SUrbLimits
    {
        uint32_t UrbBytes;
        uint32_t CsMin, CsMax, GsMin, GsMax, ClipMin, ClipMax, SfMin, SfMax;
        uint32_t SfPreferredMin, SfPreferredMax;
        uint32_t SizeMin, SizeMax, SfSizeMin, SfSizeMax;
        uint32_t EntryMultiplier;
    };
    const SUrbLimits& UrbLimits() const;
    static constexpr uint32_t kUrbRowBytes = 64;
    static constexpr uint32_t kRegisterBytes = 32;

    CPrivateResource* GetGeneralStateHeap() const { return m_pGeneralStateHeap; }
    CPrivateResource* GetSurfaceStateHeap() const { return m_pSurfaceStateHeap; }
    CBufferState* GetPrimitiveIdBuffer() const { return m_pPrimitiveIdBuffer; }

    // The per-thread scratch code for a size in bytes; false when the size is not accepted. Sizes between
    // two powers of two take the larger one, whose bytes ScratchSpaceSize gives (what a block must hold
    // per thread).
    static bool EncodeScratchSpace(unsigned bytes, uint32_t& code);
    static uint32_t ScratchSpaceSize(uint32_t code) { return code < 12 ? 1024u << code : 0; }

    // The release and the marks of the indirect state at the end of a bind.
    RETVAL ActivateIndirectState();
    // Binds whose activation of the indirect state only re-tagged the blocks of the bind before.
    uint64_t GetKeptActivationCount() const { return m_KeptActivation.GetKeptCount(); }
    // Binds whose activation pushed back the blocks an earlier bind left active.
    uint64_t GetRecalledActivationCount() const { return m_KeptActivation.GetRecalledCount(); }

protected:
    // Steps 3 and 4 of Initialize: the state-processor cache (the family's CGen4StateProcessorCache) and
    // the indirect-state stream (the family's CGen4StateProcessorStream).
    virtual RETVAL CreateStateProcessorCache();
    virtual RETVAL CreateStateProcessorStream();
    RETVAL CreatePrimitiveIdBuffer();
    void DeletePrimitiveIdBuffer();
    // Gives back the compiler, stream and cache, in that order.
    void DeleteOwnedObjects();

    // What the leaves share of their surface-state slots: the template's cube corner-mode bit cleared,
    // and the template's 24 bytes copied out.
    void ClearSurfaceStateCubemapCornerMode();
    void CopySurfaceStateCommand(void* out) const;
    static constexpr unsigned kSurfaceStateCommandSize = 24;

    // Field writers shared by the units; a rejected argument writes nothing.
    bool IsAligned(const void* address, uint32_t granularityWord) const
    {
        const uint32_t granularity = Caps(granularityWord);
        const uintptr_t at = reinterpret_cast<uintptr_t>(address);
        if (granularity == 0)
        {
            return false;
        }
        return (granularity & (granularity - 1)) == 0 ? (at & (granularity - 1)) == 0 : at % granularity == 0;
    }
    void PutKernelPointer(uint32_t* unit, const void* address);
    void PutRegisterCount(uint32_t* unit, unsigned count);
    void PutBindingTableCount(uint32_t* unit, unsigned count);
    void PutScratchPointer(uint32_t* unit, const void* address);
    void PutScratchPerThread(uint32_t* unit, unsigned bytes);
    void PutPayloadStart(uint32_t* unit, unsigned reg);
    void PutReadLocation(uint32_t* unit, uint32_t lo, unsigned offset, unsigned length, uint32_t minLength,
                         uint32_t maxLength);
    void PutThreads(uint32_t* unit, uint32_t dword, uint32_t hi, uint32_t minWord, uint32_t maxWord,
                    unsigned count);
    void PutEvenThreads(uint32_t* unit, uint32_t minWord, uint32_t maxWord, uint32_t multipleWord,
                        unsigned count);
    void PutSamplerCount(uint32_t* unit, uint32_t dword, uint32_t lo, unsigned count);
    void PutPointer(uint32_t& dword, uint32_t lo, const void* address, uint32_t granularityWord);
    uint32_t* Unit(SCommandImage<7>& image) { return image.Dw; }
    void PutPipelinedPointer(uint32_t dword, const void* address, bool enableBit);
    void PutBindingTablePointer(uint32_t dword, const void* address);
    // A windower kernel's fields; false when the index, address or count is refused.
    bool PutWindowerKernelPointer(unsigned kernel, const void* address);
    bool PutWindowerRegisterCount(unsigned kernel, unsigned count);

    // Points are rasterised with a per-vertex size element and no width override.
    bool PointSizeFromVertices() const;

    // The per-format flags of the public layer from the surface-capability rows.
    void BuildFormatFlags();
    // The indirect-state stream's streamed-resource tables (Gen4PrivateStateProcessorIndirectState.cpp).
    CSSHSlotTable* GetStreamedResourceSlots() const override;
    CStreamedResourceList* GetStreamedResourceList() const override;

    CPrivateResource* m_pPrimitiveIdResource; // owned
    CBufferState* m_pPrimitiveIdBuffer;       // owned
    CPrivateResource* m_pGeneralStateHeap;
    CPrivateResource* m_pSurfaceStateHeap;
    // The activations of the last binds (GHAL3D/state/KeptActivation.h): the stream's 28 marked blocks at
    // most and the cache's six entries.
    CKeptActivation<28, 6> m_KeptActivation;

    // Derivations kept with the program pairs they were made for (none under _DISABLE_UNIT_STATE_REUSE),
    // the last four of each step; a shader's deletion forgets them all.
    static constexpr uint32_t kKeptDerivations = 4;
    bool m_KeepsDerivations;
    // The vertex-element step: keyed by the element reader (vertex, else geometry shader), the
    // primitive-ID reader (geometry, else pixel shader) and its declaration flag, the declarations each
    // holds (a shader's declarations are its own: their count tells a change), the API elements, and the
    // element image and dirty word its setters compare with; kept: the image and dirty word after, the
    // element summary it writes into the API record and its answer.
    struct SElementKey
    {
        const void* Shader;
        uint32_t InputCount;
        const void* Reader;
        uint32_t ReaderCount;
        uint8_t ReaderFlag;
        uint8_t Elements[sizeof(SVertexElement) * kVertexElementSlotCount];
        uint32_t Image[sizeof(G4HDL::S3DStateContext::VertexElements.Dw) / sizeof(uint32_t)];
        uint64_t Direct;
    };
    struct SElementMemo
    {
        bool Valid;
        SElementKey Key;
        uint32_t Image[sizeof(SElementKey::Image) / sizeof(uint32_t)];
        uint64_t Direct;
        uint32_t VertexElementCount;
        uint32_t HighestVertexElement;
        uint32_t VertexBufferElementSizes[kVertexBufferSlotCount];
        uint32_t VertexSize;
        uint32_t VertexEntrySize;
        uint8_t VertexPointSizeElement;
        uint8_t VertexUsage8Element;
        uint8_t VertexPrimitiveIdElement;
        uint8_t VertexUsage46Element;
        RETVAL Answer;
    };
    SElementMemo m_ElementMemo[kKeptDerivations] = {};
    uint32_t m_ElementMemoNext = 0;

    // The colour-calculator step: keyed by the pixel shader (its samplers and targets are its own),
    // whether a declared sampler's chroma key kills, the first target's format, the workarounds, the
    // blend, write-enable, alpha-test and depth settings it reads, and the unit image before and as last
    // sent; kept: the image after, the sampler-kill byte, the alpha-reference format and whether it
    // requested the flush.
    struct SColorCalculatorKey
    {
        const void* Shader;
        uint32_t ChromaKill;
        uint32_t ReferenceFormat; // the API format + 1, 0 without a surface
        uint32_t Workarounds;
        uint32_t Flags;
        uint32_t Factors[9];
        uint8_t BlendEnables[kGen4RenderTargetCount];
        uint8_t WriteEnables[kGen4RenderTargetCount][4];
        uint8_t LastWriteEnables[kGen4RenderTargetCount][4];
        uint32_t Image[8];
        uint32_t LastImage[8];
    };
    struct SColorCalculatorMemo
    {
        bool Valid;
        SColorCalculatorKey Key;
        uint32_t Image[8];
        uint8_t SamplerKill;
        bool AlphaReferenceFormatSet;
        uint32_t AlphaReferenceFormat;
        bool FlushRequested;
    };
    SColorCalculatorMemo m_ColorCalculatorMemo[kKeptDerivations] = {};
    uint32_t m_ColorCalculatorMemoNext = 0;

public:
    // Every kept derivation dropped (a shader or stream output deleted, the surface rows replaced).
    void ForgetKeptDerivations();

    // The input generation: moved by a bind that finds any dirty word set other than the program and
    // vertex-element bits, by another current context and by every hook that rebuilds, copies, releases
    // or forces a whole context dirty, and by ForgetKeptDerivations. Derived state kept with a program
    // pair under one generation holds while the generation stands.
    uint64_t GetInputGeneration() const { return m_InputGeneration; }
    // Within a bind, after its dirty words moved the generation: only then does the generation stand for
    // the inputs (a step called on its own reads a context no bind checked).
    bool IsInputGenerationChecked() const { return m_GenerationChecked; }
    // Whether the bind steps keep derivations (unset or "0" _DISABLE_UNIT_STATE_REUSE).
    bool KeepsDerivationsWithPairs() const { return m_KeepsDerivations; }

protected:
    // The dirty bits a program swap brings that the kept pair state is keyed by instead.
    static uint64_t PairDirtyBits();
    void MoveInputGenerationFor(const SGen4StateProcessorContext* c);
    uint64_t m_InputGeneration = 1;
    bool m_GenerationChecked = false;
    const SGen4StateProcessorContext* m_GenerationContext = nullptr;
};

} // namespace GHAL3D
