// CGen4PublicStateProcessor, the API-level layer of the generation 4 family (render cores 3, 4, 6, 7): the
// device's capability blocks, the current family context, and the API setters, which store a value for
// the pipeline binding, pack it into a unit-state image or write a direct-state command image, and mark
// what they changed. Implementation: Gen4PublicStateProcessor.cpp (lifecycle, stream vertex buffer index
// resources), Gen4PublicStateProcessorValues.cpp (values kept for the binding),
// Gen4PublicStateProcessorUnitFields.cpp (unit-state fields and viewports),
// Gen4PublicStateProcessorCommands.cpp (direct-state commands), Gen4PublicStateProcessorValidation.cpp
// (trimming and extending the direct-state dirt against the last-written images),
// Gen4PublicStateProcessorEmission.cpp (writing the direct-state commands and sizing what they take).
#pragma once

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/hdl/G4HardwareCapabilities.h"
#include "GHAL3D/state/Gen4StateProcessorContext.h"
#include "GHAL3D/state/StateProcessorTemplate.h"

#include <stddef.h>
#include <stdint.h>

namespace GHAL3D
{

class CSurfaceState;
class CBufferState;

// Where an emission pass goes: commands written at the cursor, or, without a cursor, only their bytes
// counted (patch headers and tokens by the client's size queries).
struct SGen4Emission
{
    uint8_t* cursor;   // null while counting
    uint32_t bytes;    // counted
    bool all;          // every row (a full send), else the rows the dirty word names
    uint64_t dirty[3]; // the direct-state dirty word as the walk began

    bool Writing() const { return cursor != nullptr; }
    bool On(uint32_t bit) const { return all || IsWordBitSet(dirty, bit); }
    // Bits first to first + n - 1 (n at most 64, within the word array) as bits 0 to n - 1: which are on.
    uint64_t OnBits(uint32_t first, uint32_t n) const
    {
        const uint64_t range = n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
        if (all)
        {
            return range;
        }
        const uint32_t word = first / 64, shift = first % 64;
        uint64_t bits = dirty[word] >> shift;
        if (shift != 0 && word + 1 < sizeof(dirty) / sizeof(dirty[0]))
        {
            bits |= dirty[word + 1] << (64 - shift);
        }
        return bits & range;
    }
    // 'count' dwords, copied into the shadow as written.
    void PutDwords(const uint32_t* dw, uint32_t* shadow, uint32_t count);
    // The first 'dwords' of the image.
    template <uint32_t N>
    void Put(const SCommandImage<N>& image, SCommandImage<N>& shadow, uint32_t dwords = N)
    {
        PutDwords(image.Dw, shadow.Dw, dwords < N ? dwords : N);
    }
    void Zeros(uint32_t count);
    // A patch header or token: written, or counted by its size query.
    template <class Size, class Write>
    void Header(Size size, Write write)
    {
        if (Writing())
        {
            cursor = write(cursor);
        }
        else
        {
            bytes += size();
        }
    }
};

class CGen4PublicStateProcessor : public CStateProcessorTemplate<SGen4StateProcessorContext>
{
    using Base = CStateProcessorTemplate<SGen4StateProcessorContext>;

public:
    explicit CGen4PublicStateProcessor(CContext* context);
    ~CGen4PublicStateProcessor() override;

    RETVAL Initialize() override;
    void Finalize() override;
    void SetStateProcessorContext(const void* record) override;

    // Values kept for the pipeline binding.
    bool SetDefaultColorInterpolationMode(SHADER_INTERPOLATION_MODE mode) override;
    bool SetDefaultFogInterpolationMode(SHADER_INTERPOLATION_MODE mode) override;
    bool SetDefaultTextureCoordinateInterpolationMode(SHADER_INTERPOLATION_MODE mode) override;
    bool SetDefaultDepth(float depth) override;
    bool SetDefaultPrimaryColor(SColor color) override;
    bool SetDefaultSecondaryColor(SColor color) override;
    bool SetDefaultDepthOverrideEnable(bool enable) override;
    bool SetDefaultPointWidthOverrideEnable(bool enable) override;
    bool SetDefaultPrimaryColorOverrideEnable(bool enable) override;
    bool SetDefaultSecondaryColorOverrideEnable(bool enable) override;
    bool SetFogColor(SColor color) override;
    bool SetFogEnable(bool enable) override;
    bool SetFogFunction(RENDERSTATE_FOG_FUNCTION function) override;
    bool SetFogSource(RENDERSTATE_FOG_SOURCE source) override;
    bool SetFogLinearConstants(float start, float end) override;
    bool SetFogDensity(float density) override;
    bool SetAlphaReferenceValue(float value) override;
    bool SetAlphaTestFunction(RENDERSTATE_COMPARE_FUNCTION function) override;
    bool SetIndependentAlphaBlendFunction(RENDERSTATE_BLEND_FUNCTION function) override;
    bool SetIndependentAlphaBlendSourceFactor(RENDERSTATE_BLEND_FACTOR factor) override;
    bool SetIndependentAlphaBlendDestinationFactor(RENDERSTATE_BLEND_FACTOR factor) override;
    bool SetIndependentAlphaBlendEnable(bool enable) override;
    bool SetColorWriteEnable(bool enable) override;
    bool SetTwoSidedColorEnable(bool enable) override;
    bool SetDepthTestFunction(RENDERSTATE_COMPARE_FUNCTION function) override;
    bool SetStatisticsEnable(bool enable) override;
    bool SetStatisticsMode(SStatisticsMode mode) override;
    bool SetScissorRectangleEnable(bool enable) override;
    bool SetScissorRectangle(unsigned index, SRectangle<unsigned> rectangle) override;
    bool SetVertexShaderConstantRegister(unsigned index, const SVector4<float>& value) override;
    bool SetGeometryShaderConstantRegister(unsigned index, const SVector4<float>& value) override;
    bool SetPixelShaderConstantRegister(unsigned index, const SVector4<float>& value) override;
    bool SetTextureBlendGlobalConstant(SVector4<float> value) override;
    bool SetTextureBlendStageConstant(unsigned stage, SVector4<float> value) override;
    bool SetTextureCoordinateBinding(unsigned unit, unsigned binding) override;
    bool SetTextureCoordinateBindingEnable(bool enable) override;
    bool SetTextureCoordinateWrapShortestEnable(unsigned unit, bool s, bool t, bool r) override;
    bool SetPointSpriteEnable(unsigned unit, bool enable) override;
    bool SetPointSpriteOriginMode(unsigned unit, RENDERSTATE_POINTSPRITE_ORIGIN_MODE mode) override;
    bool SetColorBlendEnable(unsigned renderTarget, bool enable) override;
    bool SetRenderTargetComponentWriteEnables(unsigned renderTarget, bool alpha, bool red, bool green,
                                              bool blue) override;
    bool SetMonochromeFilterDimensions(unsigned width, unsigned height) override;
    bool SetClipViewportXYTestEnable(bool enable) override;
    bool SetVertexElementBinding(unsigned element, unsigned binding) override;
    bool SetVertexElementBindingEnable(bool enable) override;
    bool SetClipGuardBand(SRectangle<float> band) override;

    // Values packed into unit-state images.
    bool SetCullMode(RENDERSTATE_CULL_MODE mode) override;
    bool SetFrontWindingMode(RENDERSTATE_FRONT_WINDING mode) override;
    bool SetDefaultPointWidth(float width) override;
    bool SetLineWidth(float width) override;
    bool SetLineAntialiasingEnable(bool enable) override;
    bool SetLastPixelEnable(bool enable) override;
    // The strips-and-fans unit's provoking vertex of each primitive kind for the GL convention.
    bool SetProvokingVertexMode(RENDERSTATE_PROVOKING_VERTEX mode) override;
    bool SetLineEndCapAntialiasingRegionWidth(RENDERSTATE_ANTIALIASING_REGION_WIDTH width) override;
    bool SetLineAntialiasingRegionWidth(RENDERSTATE_ANTIALIASING_REGION_WIDTH width) override;
    bool SetLineStippleEnable(bool enable) override;
    bool SetGlobalDepthOffsetEnable(bool enable) override;
    bool SetPolygonStippleEnable(bool enable) override;
    bool SetEarlyDepthTestEnable(bool enable) override;
    bool SetGlobalDepthOffsetConstant(float constant) override;
    bool SetGlobalDepthOffsetScale(float scale) override;
    bool SetClipGuardBandTestEnable(bool enable) override;
    bool SetClipViewportZTestEnable(bool enable) override;
    bool SetVertexPositionSpace(VERTEXSTATE_POSITION_SPACE space) override;
    bool SetStencilTestEnable(bool enable) override;
    bool SetStencilWriteEnable(bool enable) override;
    bool SetDepthTestEnable(bool enable) override;
    bool SetDepthWriteEnable(bool enable) override;
    bool SetAlphaTestEnable(bool enable) override;
    bool SetStencilTestFunction(RENDERSTATE_COMPARE_FUNCTION function) override;
    bool SetStencilFailOperation(RENDERSTATE_STENCIL_OPERATION operation) override;
    bool SetStencilPassDepthFailOperation(RENDERSTATE_STENCIL_OPERATION operation) override;
    bool SetStencilPassDepthPassOperation(RENDERSTATE_STENCIL_OPERATION operation) override;
    bool SetDoubleSidedStencilEnable(bool enable) override;
    bool SetBackfaceStencilTestFunction(RENDERSTATE_COMPARE_FUNCTION function) override;
    bool SetBackfaceStencilFailOperation(RENDERSTATE_STENCIL_OPERATION operation) override;
    bool SetBackfaceStencilPassDepthFailOperation(RENDERSTATE_STENCIL_OPERATION operation) override;
    bool SetBackfaceStencilPassDepthPassOperation(RENDERSTATE_STENCIL_OPERATION operation) override;
    bool SetStencilReferenceValue(unsigned value) override;
    bool SetStencilTestMask(unsigned mask) override;
    bool SetStencilWriteMask(unsigned mask) override;
    bool SetBackfaceStencilReferenceValue(unsigned value) override;
    bool SetBackfaceStencilWriteMask(unsigned mask) override;
    bool SetBackfaceStencilTestMask(unsigned mask) override;
    bool SetLogicOpEnable(unsigned renderTarget, bool enable) override;
    void DisableLogicOp() override;
    bool SetLogicOpFunction(RENDERSTATE_LOGICOPFUNCTION function) override;
    bool SetColorDitherEnable(bool enable) override;
    bool SetColorBlendPostClampEnable(unsigned renderTarget, bool enable) override;
    bool SetColorBlendPreClampEnable(unsigned renderTarget, bool enable) override;
    bool SetColorBlendClampRange(RENDERSTATE_COLOR_CLAMP_RANGE range) override;
    bool SetDitherOffset(unsigned first, unsigned second) override;
    bool SetColorBlendDestinationFactor(RENDERSTATE_BLEND_FACTOR factor) override;
    bool SetColorBlendSourceFactor(RENDERSTATE_BLEND_FACTOR factor) override;
    bool SetColorBlendFunction(RENDERSTATE_BLEND_FUNCTION function) override;
    bool SetDepthRange(unsigned index, SRange<float> range) override;
    bool SetViewport(unsigned index, const SViewport& viewport) override;

    // Direct-state command images.
    bool SetColorBlendConstant(SColor color) override;
    bool SetGlobalDepthOffsetClamp(float clamp) override;
    bool SetLineStipplePattern(unsigned pattern) override;
    bool SetLineStippleRepeatCount(unsigned count) override;
    bool SetPolygonStippleOffsets(unsigned x, unsigned y) override;
    bool SetPolygonStipplePattern(const void* pattern) override;
    bool SetPaletteColors(const void* colors) override;
    bool SetChromaKeyValue(unsigned key, SColor low, SColor high) override;
    bool SetDrawingRectangle(SRectangle<unsigned> rectangle) override;
    bool SetDrawingRectangleOrigin(long x, long y) override;
    bool SetVertexBufferAccessMode(unsigned buffer, VERTEXBUFFER_ACCESS_MODE mode) override;
    bool SetVertexBufferInstanceDataStepRate(unsigned buffer, unsigned rate) override;

    // Operations without effect in this family.
    bool SetAlphaToCoverageEnable(bool) override { return true; }
    bool SetAlphaToOneEnable(bool) override { return true; }
    bool SetDepthBufferCoordinateOffset(long, long) override { return true; }
    bool SetGlobalDepthOffsetSolidEnable(bool) override { return true; }
    bool SetGlobalDepthOffsetWireframeEnable(bool) override { return true; }
    bool SetGlobalDepthOffsetPointEnable(bool) override { return true; }
    bool SetMultisampleEnable(bool) override { return true; }
    bool SetSampleMask(unsigned) override { return true; }
    bool SetSpanStippleEnable(bool) override { return true; }
    bool SetSpanStippleMask(unsigned) override { return true; }
    bool SetUsePointWidthState(bool) override { return true; }
    void glBitmapSaveStates() override {}
    void glBitmapRestoreStates() override {}
    void SetSurfaceStatesDirty() override {}
    void DebugPrint() const override {}
    bool SendUnorderedAccessCounterCopy(CResource*, unsigned, HANDLE_TYPE, unsigned char*&) override
    {
        return true;
    }
    bool SendUnorderedAccessViewCounterInit(HANDLE_TYPE, unsigned, unsigned char*&) override { return true; }
    unsigned GetUnorderedAccessCounterCopySize() const override { return 0; }
    unsigned GetUnorderedAccessViewCounterInitSize() const override { return 0; }

    // Other operations.
    VERTEXSTATE_POSITION_SPACE GetVertexPositionSpace() const;
    unsigned GetMaxNumOfThreadsWritingToSO() const override;
    bool SetColorClearBpp(COLOR_CLEAR_BPP bpp) override;

    // Companion counters of a stream-output target surface.
    RETVAL CreateStreamVertexBufferIndexResource(CSurfaceState* state) override;
    CResource* GetStreamVertexBufferIndexResource(CResource* resource) override;
    void DeleteStreamVertexBufferIndexResource(CSurfaceState* state) override;
    // The buffer state over that companion (null without one), for the geometry stage's binding table.
    CBufferState* GetStreamVertexBufferIndexState(CResource* resource);

    // Validation before a sync (Gen4PublicStateProcessorValidation.cpp).
    bool ValidateState() override;
    bool ValidateTokenState() override;
    void SetReadAfterWriteHazard() override;
    bool IsDirectStateDirty() const;
    // The command images as they were last written to a command buffer.
    const G4HDL::S3DStateContext& GetShadow() const { return GetLastSent().Hw; }

    // Emission (Gen4PublicStateProcessorEmission.cpp): every command, or the dirty ones, at the cursor.
    unsigned GetSendStateSize() override;
    bool SendState(unsigned char*& cursor) override;
    unsigned GetSyncStateSize() override;
    bool SyncState(unsigned char*& cursor) override;

    const G4HDL::S3DHardwareCapabilities& GetHardwareCaps() const { return m_HwCaps; }
    const G4HDL::S3DSurfaceCapabilities& GetSurfaceCaps() const { return m_SurfaceCaps; }
    const G4HDL::S3DIzTable& GetIzTable() const { return m_IzTable; }
    SGen4StateProcessorContext* GetGen4Context() const { return m_pGen4Context; }
    bool GetForceUrbFence() const { return m_ForceUrbFence != 0; }

protected:
    G4HDL::S3DStateContext& Shadow() { return GetLastSent().Hw; }
    // The emission walk shared by the four operations.
    void Emit(SGen4Emission& e);
    // What later generations append after the pipeline tag.
    virtual void EmitLaterGenerationState(SGen4Emission&) {}
    // The image at 'field' of the current context when its bit is on; of the first 'count' images of an
    // array, those whose bits (from 'firstBit') are on.
    template <class Image>
    void EmitImage(SGen4Emission& e, uint32_t bit, Image G4HDL::S3DStateContext::*field)
    {
        if (e.On(bit))
        {
            e.Put(m_pGen4Context->Hw.*field, Shadow().*field);
        }
    }
    template <class Image, size_t K>
    void EmitImages(SGen4Emission& e, uint32_t firstBit, uint32_t count,
                    Image (G4HDL::S3DStateContext::*field)[K])
    {
        for (uint64_t on = e.OnBits(firstBit, count < K ? count : static_cast<uint32_t>(K)); on != 0; on &= on - 1)
        {
            const uint32_t i = static_cast<uint32_t>(__builtin_ctzll(on));
            e.Put((m_pGen4Context->Hw.*field)[i], (Shadow().*field)[i]);
        }
    }
    // The pipeline tag, the URB fence and the vertex buffers of the walk.
    void EmitPipelineTag(SGen4Emission& e);
    void EmitUrbFence(SGen4Emission& e);
    void EmitVertexBuffers(SGen4Emission& e);
    // Memory handles the patch headers name: the two current indirect-state heaps (general, surface),
    // the bound depth buffer's (surface types 1 to 4 only), and the stream's streamed-resource tables
    // (none until a stream keeps them: the binding-table header then writes nothing).
    virtual void* GetHeapHandle(bool surface) const;
    static void* ResourceHandle(const CResource* resource);
    const CSurfaceState* GetBoundDepthBuffer() const;
    // The depth-buffer image equals the shadow and the client's buffer behind it is unchanged.
    bool IsDepthBufferUnchanged();
    void* GetDepthBufferHandle() const;
    virtual CSSHSlotTable* GetStreamedResourceSlots() const { return nullptr; }
    virtual CStreamedResourceList* GetStreamedResourceList() const { return nullptr; }
    bool DriverModelPadsFence() const;
    // Whether the current pixel-shader kernel reads the source depth (its windower unit says so).
    bool PixelShaderUsesSourceDepth() const;

    // The workaround bits: through the kept client, else the HAL context's.
    bool Workaround(uint32_t byte, uint32_t bit) const
    {
        return m_pClient != nullptr ? IsWorkaroundSet(m_pClient, byte, bit) : ContextWorkaround(byte, bit);
    }
    bool ContextWorkaround(uint32_t byte, uint32_t bit) const;
    uint32_t Caps(uint32_t word) const { return m_HwCaps.Words[word]; }
    float CapsF(uint32_t word) const { return G4HDL::CapsFloat(m_HwCaps, word); }
    void MarkDirect(SGen4StateProcessorContext* c, uint32_t bit) const
    {
        c->Hw.DirectStateDirtyFlags[bit / 64] |= Bit64(bit % 64);
    }
    static void MarkIndirect(SGen4StateProcessorContext* c, uint32_t bit)
    {
        c->Hw.IndirectStateDirtyFlags |= Bit64(bit);
    }
    static void MarkGen4(SGen4StateProcessorContext* c, uint32_t bit) { c->Sw.Gen4DirtyFlags |= Bit64(bit); }
    // B 3 when the workaround of byte 40 bit 5 ties the depth buffer to the depth and stencil enables.
    void MarkDepthBufferTie(SGen4StateProcessorContext* c) const;
    // Packs a field of a unit image and marks the unit's I bit when it changed.
    static bool PackUnit(SGen4StateProcessorContext* c, uint32_t* unit, uint32_t indirect, uint32_t dword,
                         uint32_t lo, uint32_t hi, uint32_t value);

    // Keeps a flag of the software state (marking its G bit, and the depth-buffer tie when asked) and packs
    // it as one bit of a unit image, marking the unit when the image changed.
    template <uint32_t N>
    bool KeepFlagAndPack(uint8_t SGen4SoftwareState::*field, bool value, uint32_t gen4Bit, bool depthTie,
                         SCommandImage<N> G4HDL::S3DStateContext::*image, uint32_t indirect, uint32_t dword,
                         uint32_t bit);

    SGen4StateProcessorContext* m_pGen4Context;
    G4HDL::S3DHardwareCapabilities m_HwCaps;
    G4HDL::S3DSurfaceCapabilities m_SurfaceCaps;
    G4HDL::S3DIzTable m_IzTable;
    GhalInterface* m_pClient;
    uint8_t m_ForceUrbFence;
};

} // namespace GHAL3D
