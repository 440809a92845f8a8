// The leaves of the generation 4 family: what render cores 3 (4.0), 4 (4.5), 6 (5.5) and 7 (5.75) add to
// the shared processor (surface-state template details, depth-buffer offsets, the geometry shader's stream
// vertex-buffer indices, vertex-cache invalidation, the stream-output statistics buffer, the 5.75 border
// colour), the later generations' validation rows (Gen4PublicStateProcessorValidation.cpp) and the commands
// they append to the emission (Gen4LeafStateProcessorsEmission.cpp). The binding slots come from the shared
// processor, so the leaves stay abstract until it lands. Implementation: Gen4LeafStateProcessors.cpp.
#pragma once

#include "GHAL3D/state/DepthClearServices.h"
#include "GHAL3D/state/DepthStencilResourceData.h"
#include "GHAL3D/state/Gen4PrivateStateProcessor.h"

namespace GHAL3D
{

// Render core 3.
class CGen4_0StateProcessor : public CGen4PrivateStateProcessor
{
public:
    explicit CGen4_0StateProcessor(CContext* context) : CGen4PrivateStateProcessor(context) {}

    RETVAL Initialize() override;
    void Finalize() override;

    bool SetDepthBufferCoordinateOffsetEnable(bool enable) override;
    void SetGeometryShaderSVBIPayloadEnable(bool) override {}
    void SetSurfaceStateDataReturnFormat(unsigned format) override;
    void SetSurfaceStateTileOffsets(unsigned, unsigned) override {}
    void SetSurfaceStateCubemapCornerMode(unsigned) override { ClearSurfaceStateCubemapCornerMode(); }
    void GetSurfaceStateCommand(void* out) override { CopySurfaceStateCommand(out); }
    unsigned GetSurfaceStateCommandSize() override { return kSurfaceStateCommandSize; }
};

// Generation 4.5 and later (not created itself).
class CGen4_5StateProcessor : public CGen4PrivateStateProcessor
{
public:
    explicit CGen4_5StateProcessor(CContext* context) : CGen4PrivateStateProcessor(context) {}

    bool ValidateState() override;
    bool SetDepthBufferCoordinateOffsetEnable(bool) override { return true; }
    bool SetDepthBufferCoordinateOffset(long x, long y) override;
    unsigned GetMaxNumOfThreadsWritingToSO() const override;
    void SetGeometryShaderSVBIPayloadEnable(bool enable) override;
    void SetStreamVertexBufferIndex(unsigned index, unsigned value) override;
    void SetSurfaceStateDataReturnFormat(unsigned) override {}
    void SetSurfaceStateTileOffsets(unsigned x, unsigned y) override;
    void SetSurfaceStateCubemapCornerMode(unsigned) override { ClearSurfaceStateCubemapCornerMode(); }
    void GetSurfaceStateCommand(void* out) override { CopySurfaceStateCommand(out); }
    unsigned GetSurfaceStateCommandSize() override { return kSurfaceStateCommandSize; }

    // The depth-buffer coordinate-offset range of generations 4.5 to 5.75, on both axes.
    static constexpr long kDepthOffsetMin = -8192;
    static constexpr long kDepthOffsetMax = 8191;

protected:
    void EmitLaterGenerationState(SGen4Emission& e) override;
};

// Render core 4.
class CMarlowGAStateProcessor : public CGen4_5StateProcessor
{
public:
    explicit CMarlowGAStateProcessor(CContext* context) : CGen4_5StateProcessor(context) {}

    RETVAL Initialize() override;
    void Finalize() override;
};

// Generation 5 (not created itself).
class CGen5StateProcessor : public CGen4_5StateProcessor
{
public:
    explicit CGen5StateProcessor(CContext* context) : CGen4_5StateProcessor(context) {}
};

// Render core 6.
class CGen5_5StateProcessor : public CGen5StateProcessor
{
public:
    explicit CGen5_5StateProcessor(CContext* context) : CGen5StateProcessor(context) {}

    RETVAL Initialize() override;
    void Finalize() override;

    bool SetVertexCacheInvalidateEnable(bool enable) override;
    void SetVertexBufferCacheInvalidate(unsigned index, bool flag) override;
};

// The per-level record a depth resource keeps of its hierarchical-depth and separate-stencil buffers.
using SGen5_75HiZRecord = SDepthStencilResourceData;

// Render core 7 (Gen5_75StateProcessor*.cpp): wider unit-state fields, four windower kernels, statistics
// enables, stream-output index limits, the vertex-buffer end address, the general-state heap, the 48-byte
// border colour, and the hierarchical depth and separate stencil of depth surfaces
// (Gen5_75StateProcessorHiZ.cpp).
class CGen5_75StateProcessor : public CGen5StateProcessor, public CDepthClearServices
{
public:
    // Reads _DISABLE_HI_Z: hierarchical depth is used only when it is set to a value beginning with "0".
    explicit CGen5_75StateProcessor(CContext* context);

    RETVAL ConstructSWState(SGen4StateProcessorContext* record) override;
    bool ValidateState() override;
    bool ValidateTokenState() override;
    void GetDefaultColor(const SColor& colour, void* out) const override;
    unsigned GetDefaultColorSize() const override;
    bool HasGetupKernelProgram() override { return false; }
    unsigned GetMaxNumOfThreadsWritingToSO() const override { return Caps(G4HDL::HWCAPS_SO_THREADS_GEN5_75); }

    // Unit-state fields of this core; each accepted call marks its unit.
    void SetVertexShaderURBEntryInfo(unsigned count, unsigned size) override;
    void SetGeometryShaderMaximumThreads(unsigned count) override;
    void SetClipperMaximumThreads(unsigned count) override;
    void SetClipperClipMode(GFX3DSTATE_CLIPMODE mode) override;
    virtual void SetClipperStatisticsEnable(bool enable);
    void SetClipperStatisticsEnable(bool enable, bool) override { SetClipperStatisticsEnable(enable); }
    void SetWindowerKernelPointer(unsigned kernel, const void* address) override;
    void SetWindowerGRFRegisterCount(unsigned kernel, unsigned count) override;
    void SetGeometrySVBIPostIncrementEnable(bool enable);
    void SetGeometryDiscardAdjacencyEnable(bool enable);
    void SetGeometryReorderEnable(bool enable);
    void SetGeometryUserClipPlanes03Enable(bool enable);
    void SetGeometryUserClipPlanes47Enable(bool enable);
    void SetGeometrySVBIPostIncrementValue(unsigned value);
    void SetStripsFansBarycentricInterpolationEnable(bool enable);
    void SetColorCalcRoundDisableFunctionDisable(bool disable);

    // Vertex input, URB and stream output.
    RETVAL SetVertexElementDestination(unsigned element, GFX3DSTATE_VFCOMPONENT_CONTROL c0,
                                       GFX3DSTATE_VFCOMPONENT_CONTROL c1, GFX3DSTATE_VFCOMPONENT_CONTROL c2,
                                       GFX3DSTATE_VFCOMPONENT_CONTROL c3, unsigned destinationOffset) override;
    void SetVertexBufferLength(unsigned index, const CVertexBufferState* state) override;
    uint32_t GetCommandStreamerFenceHighBit() const override { return 30; }
    void SetMaxStreamVertexBufferIndex(unsigned index, unsigned maximum) override;
    using CGen4PrivateStateProcessor::SetStreamOutputBufferState;
    RETVAL SetStreamOutputBufferState() override;

    // Statistics: the enable derives every unit's field at once; a new mode waits for the binding.
    bool SetStatisticsEnable(bool enable) override;
    bool SetStatisticsMode(SStatisticsMode mode) override;
    RETVAL SetStatisticsState() override;

    // Heap, surface template and monochrome filter.
    RETVAL SetGeneralStateHeap(CPrivateResource* heap) override;
    void SetSurfaceStateCubemapCornerMode(unsigned faces) override;
    bool SetMonochromeFilterDimensions(unsigned width, unsigned height) override;
    void SetMonofilterSizeCommand(const void* in);
    void GetMonofilterSizeCommand(void* out) const;

    bool IsHiZDisabled() const { return m_HiZDisabled != 0; }

    // Hierarchical depth and separate stencil (Gen5_75StateProcessorHiZ.cpp).
    using CGen5StateProcessor::DeleteSurfaceState;
    HANDLE_TYPE CreateSurfaceState(CSurfaceState* state) override;
    void DeleteSurfaceState(HANDLE_TYPE state) override;
    void DeleteSurfaceState(SLOT_TYPE slotType, SHADER_TYPE stage, unsigned slot, HANDLE_TYPE state) override;
    void DeleteSurfaceStateWithMask(HANDLE_TYPE state, unsigned mask) override;
    DEPTH_BUFFER_RESOLVE_TYPE GetDepthBufferResolveType() override;
    void GetHiZSeparateStencilEnableState(bool& hiz, bool& stencil) override;
    void SetWindowerDepthBufferResolveEnable(bool enable) override;
    void SetWindowerHierDepthBufferResolveEnable(bool enable) override;
    bool GetDepthBufferWriteEnable() const override;
    bool GetStencilBufferWriteEnable() const override;
    using CGen5StateProcessor::SetDepthBufferState;
    RETVAL SetDepthBufferState() override;
    CResource* GetHiZBufferResource(HANDLE_TYPE surface) const override;
    CResource* GetSeparateStencilBufferResource(HANDLE_TYPE surface) const override;
    void SetDepthBufferResolveEnable(bool enable) override;
    void SetDepthBufferResolveType(DEPTH_BUFFER_RESOLVE_TYPE type) override;
    // Makes the level's buffers and record (8 when memory runs out; the surface then has no HiZ).
    virtual RETVAL CreateHiZResources(const CSurfaceState* surface, bool withStencil);
    virtual RETVAL AcquireHiZResources(HANDLE_TYPE surface);
    virtual void ReleaseHiZResources(HANDLE_TYPE surface);
    virtual RETVAL SetHiZBufferResource(HANDLE_TYPE surface);
    virtual RETVAL SetSeparateStencilBufferResource(HANDLE_TYPE surface);
    virtual bool GetPixelShaderKillsPixel() const;
    bool IsHiZEnabled() const;
    bool IsHiZAllowed(HANDLE_TYPE surface) const;
    bool IsSeparateStencilAllowed(HANDLE_TYPE surface) const;
    bool IsSeparateStencilEnabled() const;
    void SetDepthBufferClearValue(float depth, HANDLE_TYPE surface) override;
    void SetDepthBufferClearEnable(bool enable) override;
    void SetWindowerFastSuperspanCoverageEnable(bool enable) override;
    void SetDepthFastCleared(bool cleared);
    // The clear-parameters value of a depth for a surface format.
    static uint32_t DepthClearValue(float depth, uint32_t format);
    // The record of a surface state's level; null without one.
    SGen5_75HiZRecord* RecordOf(HANDLE_TYPE surface) const;

protected:
    SGen5_75HiZRecord* BoundRecord() const;
    void FlushWhenDepthBitChanged(uint32_t bit);
    void PutRegisterLoad2(bool clear);
    void PutWindowerResolveBits();

    void EmitLaterGenerationState(SGen4Emission& e) override;
    // Marks a unit image of the current context.
    void MarkUnit(uint32_t indirect) { MarkIndirect(m_pGen4Context, indirect); }

    uint8_t m_HiZDisabled;
};

// The factory's constructors of the four classes.
CPrivateStateProcessor* ConstructGen4_0StateProcessor(CContext* context);
CPrivateStateProcessor* ConstructMarlowGAStateProcessor(CContext* context);
CPrivateStateProcessor* ConstructGen5_5StateProcessor(CContext* context);
CPrivateStateProcessor* ConstructGen5_75StateProcessor(CContext* context);

} // namespace GHAL3D
