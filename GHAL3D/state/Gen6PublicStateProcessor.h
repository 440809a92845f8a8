// CGen6PublicStateProcessor, the generation 6 form of the public state processor: the device's capability
// blocks, the API setters that store into the current SGen6StateProcessorContext (the API record, the
// generation 6 fields, or straight into the command image) and mark what changed, and the pipeline-control
// requests. Split by concern: Gen6PublicStateProcessor.cpp (lifecycle, bookkeeping, queries),
// Gen6PublicStateProcessorApiSetters.cpp (API record and generation 6 fields),
// Gen6PublicStateProcessorCommandSetters.cpp (command-image fields), Gen6PublicStateProcessorDerivedSetters.cpp
// (blend entries, pipeline control, viewports, chroma keys, statistics, provoking vertex, position space),
// Gen6PublicStateProcessorEmission.cpp (the sync and send passes that write the image into the command
// buffer) and Gen6PublicStateProcessorEmissionSizes.cpp (validation before a draw, the bytes each pass
// needs, the kernel objects the patch headers name).
#pragma once

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/core/CommandTypes.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/hdl/G6HardwareCapabilities.h"
#include "GHAL3D/state/Gen6StateProcessorContext.h"
#include "GHAL3D/state/StateProcessorTemplate.h"

#include <stdint.h>

class GhalInterface;

namespace GHAL3D
{

// A plain integer alias, so the compiler accepts any 32-bit value here and does not check it
// against a set of modes.
typedef uint32_t WIZ_HASH_MODE;

// Bits of the pending-flush word that the pipeline-control setters keep.
enum : uint32_t
{
    // These are bit positions, not masks, which is why the first one can be 0. They have to be
    // shifted before being combined with the word: position 3 stands for the mask 0x8.
    G6_PENDING_FLUSH_INDIRECT_STATE_CACHE = 0,
    G6_PENDING_FLUSH_TEXTURE_CACHE = 1,
    G6_PENDING_FLUSH_RENDER_CACHE = 2,
    G6_PENDING_FLUSH_DEPTH_CACHE = 3,
    G6_PENDING_FLUSH_CONSTANT_CACHE = 4,
    G6_PENDING_FLUSH_VERTEX_FETCH_CACHE = 5,
    // Positions 6 to 19 have no name here. The stall at position 20 corresponds to the mask
    // 0x100000 and the one at 21 to 0x200000.
    G6_PENDING_DEPTH_STALL = 20,
    G6_PENDING_COMMAND_STREAMER_STALL = 21,
};

// Splits its data by lifetime. Pipeline state lives in the current record and changes with
// SetStateProcessorContext, while the capability blocks, query count and in-use flags belong to
// the processor and stay the same across a record switch. A method declared virtual without
// override is introduced at this level; the others implement the base interface.
class CGen6PublicStateProcessor : public CStateProcessorTemplate<SGen6StateProcessorContext>
{
public:
    // Conversion tables of the generation 6 setters (index = the GHAL3D enumeration value); members, as
    // the generation 4 family has tables of the same names.
    static const uint32_t g_cConvertFillMode[4];
    // The tables do no range check, so the index must be below the declared extent: 0 to 3 here, 0
    // to 18 for the blend factors.
    static const uint32_t g_cConvertCullMode[4];
    static const uint32_t g_cConvertFrontWinding[2];
    static const uint32_t g_cConvertBlendFunction[5];
    static const uint32_t g_cConvertLogicOpFunction[16];
    static const uint32_t g_cConvertCompareFunction[8];
    static const uint32_t g_cConvertBlendFactor[19];

    explicit CGen6PublicStateProcessor(CContext* context);
    ~CGen6PublicStateProcessor() override;

    // Has to run before GetGhalInterface can give a non-null pointer.
    RETVAL Initialize() override;
    void Finalize() override;
    // Takes an untyped pointer because the base interface does not know the generation's record
    // type. The processor keeps the pointer and does not copy the record, so the record must
    // outlive its time as the current one.
    void SetStateProcessorContext(const void* record) override;

    // The three accessors return pointers into this object, valid as long as the processor lives.
    // For a device that is not generation 6 they still return non-null pointers, to zeroed blocks.
    const G6HDL::S3DHardwareCapabilities* HwCaps() const { return &m_HwCaps; }
    const G6HDL::S3DSurfaceCapabilities* SurfaceCaps() const { return &m_SurfaceCaps; }
    const G6HDL::S3DIzTable* IzTable() const { return &m_IzTable; }
    // The word index is not checked; callers pass one of the G6HDL::HWCAPS_ values.
    uint32_t HwCapsWord(uint32_t word) const { return m_HwCaps.Words[word]; }
    // Null until a record has been made current, and again after null has been passed to
    // SetStateProcessorContext.
    SGen6StateProcessorContext* GetGen6Context() const { return m_pGen6Context; }
    GhalInterface* GetGhalInterface() const { return m_pGhalInterface; }
    int32_t GetQueryCount() const { return m_QueryCount; }
    // The constructor clears the three in-use flags, and neither Initialize nor a change of record
    // resets them.
    uint8_t IsPolygonStippleInUse() const { return m_PolygonStippleInUse; }
    uint8_t IsPaletteInUse() const { return m_PaletteInUse; }
    uint8_t IsChromaKeyInUse() const { return m_ChromaKeyInUse; }

    unsigned GetMaxNumOfThreadsWritingToSO() const override;
    // Calls must be paired with DecrementQueryCount. The count is a plain signed integer without a
    // floor or locking, and Initialize sets it back to 0.
    void IncrementQueryCount() override { ++m_QueryCount; }
    void DecrementQueryCount() override { --m_QueryCount; }
    void SetSurfaceStatesDirty() override;
    bool SetColorClearBpp(COLOR_CLEAR_BPP bpp) override;
    // Both outputs are written on each path, so callers need not initialise them. The result is
    // worked out from the bindings at each call and is not stored.
    void GetMultisampleParams(unsigned& samples, RESOURCE_SAMPLE_PATTERN& pattern) const;
    // Reads the count stored in the record and does not look at the bindings, so it can differ
    // from what GetMultisampleParams finds. Without a record it gives 1, the single-sample case.
    unsigned GetSampleCount() const override { return HasContext() ? Soft().SampleCount : 1; }
    // Adds a blend-data mark when the new surface's format class differs from the old one's, then
    // leaves the binding itself to the base.
    bool SetColorBufferState(HANDLE_TYPE state, unsigned slot) override;
    // Besides binding the object, this overwrites the individual raster values below.
    bool SetRasterState(HANDLE_TYPE state) override;
    void SetReadAfterWriteHazard() override;

    // Stubs of this generation: nothing to store.
    bool SetDefaultDepth(float) override { return true; }
    // These report success rather than failure, so a caller that sets the state for any generation
    // can go on. No dirty bit is marked, and they work without a current record.
    bool SetDefaultDepthOverrideEnable(bool) override { return true; }
    bool SetDefaultPointWidthOverrideEnable(bool) override { return true; }
    bool SetDepthBufferCoordinateOffsetEnable(bool) override { return true; }
    bool SetEarlyDepthTestEnable(bool) override { return true; }
    bool SetSpanStippleEnable(bool) override { return true; }
    bool SetSpanStippleMask(unsigned) override { return true; }
    bool SetTextureBlendGlobalConstant(SVector4<float>) override { return true; }
    bool SetTextureBlendStageConstant(unsigned, SVector4<float>) override { return true; }
    // The cursor is left where it was, which matches the size of 0 reported below. If either of
    // these two ever writes bytes, its size query has to grow with it.
    bool SendUnorderedAccessCounterCopy(CResource*, unsigned, HANDLE_TYPE, unsigned char*&) override { return true; }
    bool SendUnorderedAccessViewCounterInit(HANDLE_TYPE, unsigned, unsigned char*&) override { return true; }
    unsigned GetUnorderedAccessCounterCopySize() const override { return 0; }
    unsigned GetUnorderedAccessViewCounterInitSize() const override { return 0; }

    // API record setters.
    bool SetAlphaTestEnable(bool enable) override;
    bool SetAlphaTestFunction(RENDERSTATE_COMPARE_FUNCTION function) override;
    bool SetAlphaToCoverageEnable(bool enable) override;
    bool SetColorBlendSourceFactor(RENDERSTATE_BLEND_FACTOR factor) override;
    bool SetColorBlendDestinationFactor(RENDERSTATE_BLEND_FACTOR factor) override;
    bool SetIndependentAlphaBlendSourceFactor(RENDERSTATE_BLEND_FACTOR factor) override;
    bool SetIndependentAlphaBlendDestinationFactor(RENDERSTATE_BLEND_FACTOR factor) override;
    bool SetStencilTestEnable(bool enable) override;
    bool SetStencilWriteEnable(bool enable) override;
    bool SetDoubleSidedStencilEnable(bool enable) override;
    bool SetDepthTestEnable(bool enable) override;
    bool SetDepthWriteEnable(bool enable) override;
    bool SetStencilTestFunction(RENDERSTATE_COMPARE_FUNCTION function) override;
    bool SetBackfaceStencilTestFunction(RENDERSTATE_COMPARE_FUNCTION function) override;
    bool SetDepthTestFunction(RENDERSTATE_COMPARE_FUNCTION function) override;
    bool SetStencilFailOperation(RENDERSTATE_STENCIL_OPERATION operation) override;
    bool SetStencilPassDepthFailOperation(RENDERSTATE_STENCIL_OPERATION operation) override;
    bool SetStencilPassDepthPassOperation(RENDERSTATE_STENCIL_OPERATION operation) override;
    bool SetBackfaceStencilFailOperation(RENDERSTATE_STENCIL_OPERATION operation) override;
    bool SetBackfaceStencilPassDepthFailOperation(RENDERSTATE_STENCIL_OPERATION operation) override;
    bool SetBackfaceStencilPassDepthPassOperation(RENDERSTATE_STENCIL_OPERATION operation) override;
    bool SetStencilTestMask(unsigned mask) override;
    bool SetStencilWriteMask(unsigned mask) override;
    bool SetBackfaceStencilTestMask(unsigned mask) override;
    bool SetBackfaceStencilWriteMask(unsigned mask) override;
    // SetRasterState calls this setter too, so between a direct call and a raster-state bind the
    // later one decides the value. The same holds for the other setters it forwards to, such as
    // cull mode, line width and depth offset.
    bool SetFrontfaceFillMode(RENDERSTATE_FILL_MODE mode) override;
    bool SetBackfaceFillMode(RENDERSTATE_FILL_MODE mode) override;
    bool SetPrimitiveTopology(PRIMITIVE_TOPOLOGY_TYPE topology) override;
    bool SetVertexElementBindingEnable(bool enable) override;
    bool SetVertexElementBinding(unsigned element, unsigned binding) override;
    bool SetTextureCoordinateBindingEnable(bool enable) override;

    // Generation 6 field setters.
    bool SetVertexShaderConstantRegister(unsigned index, const SVector4<float>& value) override;
    bool SetGeometryShaderConstantRegister(unsigned index, const SVector4<float>& value) override;
    bool SetPixelShaderConstantRegister(unsigned index, const SVector4<float>& value) override;
    bool SetColorWriteEnable(bool enable) override;
    bool SetDefaultColorInterpolationMode(SHADER_INTERPOLATION_MODE mode) override;
    bool SetDefaultFogInterpolationMode(SHADER_INTERPOLATION_MODE mode) override;
    bool SetDefaultTextureCoordinateInterpolationMode(SHADER_INTERPOLATION_MODE mode) override;
    bool SetDefaultPrimaryColor(SColor color) override;
    bool SetDefaultSecondaryColor(SColor color) override;
    bool SetDefaultPrimaryColorOverrideEnable(bool enable) override;
    bool SetDefaultSecondaryColorOverrideEnable(bool enable) override;
    bool SetTwoSidedColorEnable(bool enable) override;
    bool SetFogColor(SColor color) override;
    bool SetFogEnable(bool enable) override;
    bool SetFogDensity(float density) override;
    bool SetFogFunction(RENDERSTATE_FOG_FUNCTION function) override;
    bool SetFogLinearConstants(float start, float end) override;
    bool SetFogSource(RENDERSTATE_FOG_SOURCE source) override;
    bool SetAlphaReferenceValue(float value) override;
    bool SetTextureCoordinateBinding(unsigned unit, unsigned binding) override;
    bool SetTextureCoordinateWrapShortestEnable(unsigned unit, bool s, bool t, bool r) override;
    bool SetPointSpriteEnable(unsigned unit, bool enable) override;
    // The two-argument form is the one SetRasterState uses, passing the multisample flag first and
    // the antialiasing flag second. Both overloads are declared together because a derived class
    // that declares just one of them hides the other from calls made through its own type.
    virtual bool SetMultisampleEnable(bool first, bool second);
    bool SetMultisampleEnable(bool enable) override;
    bool SetClipGuardBand(SRectangle<float> band) override;
    bool SetScissorRectangle(unsigned index, SRectangle<unsigned> rectangle) override;
    bool SetScissorRectangleEnable(bool enable) override;
    bool SetDrawingRectangle(SRectangle<unsigned> rectangle) override;
    bool SetDrawingRectangleOrigin(long x, long y) override;
    bool SetUsePointWidthState(bool enable) override;

    // Command-image setters.
    bool SetCullMode(RENDERSTATE_CULL_MODE mode) override;
    bool SetFrontWindingMode(RENDERSTATE_FRONT_WINDING mode) override;
    bool SetLineAntialiasingEnable(bool enable) override;
    bool SetLineWidth(float width) override;
    bool SetLineEndCapAntialiasingRegionWidth(RENDERSTATE_ANTIALIASING_REGION_WIDTH width) override;
    bool SetLineAntialiasingRegionWidth(RENDERSTATE_ANTIALIASING_REGION_WIDTH width) override;
    bool SetLineStippleEnable(bool enable) override;
    bool SetPolygonStippleEnable(bool enable) override;
    bool SetLastPixelEnable(bool enable) override;
    bool SetDefaultPointWidth(float width) override;
    bool SetPointSpriteOriginMode(unsigned unit, RENDERSTATE_POINTSPRITE_ORIGIN_MODE mode) override;
    bool SetGlobalDepthOffsetConstant(float constant) override;
    bool SetGlobalDepthOffsetScale(float scale) override;
    bool SetGlobalDepthOffsetClamp(float clamp) override;
    bool SetGlobalDepthOffsetSolidEnable(bool enable) override;
    bool SetGlobalDepthOffsetWireframeEnable(bool enable) override;
    bool SetGlobalDepthOffsetPointEnable(bool enable) override;
    bool SetGlobalDepthOffsetEnable(bool enable) override;
    bool SetClipViewportXYTestEnable(bool enable) override;
    bool SetClipViewportZTestEnable(bool enable) override;
    bool SetClipGuardBandTestEnable(bool enable) override;
    bool SetLineStipplePattern(unsigned pattern) override;
    bool SetLineStippleRepeatCount(unsigned count) override;
    bool SetPolygonStippleOffsets(unsigned x, unsigned y) override;
    bool SetPolygonStipplePattern(const void* pattern) override;
    bool SetPaletteColors(const void* colors) override;
    bool SetMonochromeFilterDimensions(unsigned width, unsigned height) override;
    bool SetDepthBufferCoordinateOffset(long x, long y) override;
    virtual bool UpdateSampleMask(unsigned mask);
    bool SetSampleMask(unsigned mask) override;
    bool SetVertexBufferAccessMode(unsigned slot, VERTEXBUFFER_ACCESS_MODE mode) override;
    bool SetVertexBufferInstanceDataStepRate(unsigned slot, unsigned rate) override;
    bool SetStencilReferenceValue(unsigned value) override;
    bool SetBackfaceStencilReferenceValue(unsigned value) override;
    bool SetColorBlendConstant(SColor color) override;
    bool SetDepthRange(unsigned viewport, SRange<float> range) override;
    // Introduced here rather than in the base interface, so a caller needs a pointer to this class
    // or a derived one to reach it.
    virtual bool SetWizHashMode(WIZ_HASH_MODE mode);
    virtual bool DisableMSAABandwidthOptimization(bool disable);

    // Blend state entries.
    bool SetColorBlendFunction(RENDERSTATE_BLEND_FUNCTION function) override;
    bool SetIndependentAlphaBlendFunction(RENDERSTATE_BLEND_FUNCTION function) override;
    bool SetIndependentAlphaBlendEnable(bool enable) override;
    bool SetColorBlendEnable(unsigned renderTarget, bool enable) override;
    bool SetColorBlendClampRange(RENDERSTATE_COLOR_CLAMP_RANGE range) override;
    bool SetColorBlendPreClampEnable(unsigned renderTarget, bool enable) override;
    bool SetColorBlendPostClampEnable(unsigned renderTarget, bool enable) override;
    bool SetColorDitherEnable(bool enable) override;
    bool SetDitherOffset(unsigned x, unsigned y) override;
    bool SetLogicOpEnable(unsigned renderTarget, bool enable) override;
    void DisableLogicOp() override;
    bool SetLogicOpFunction(RENDERSTATE_LOGICOPFUNCTION function) override;
    bool SetAlphaToOneEnable(bool enable) override;
    bool SetRenderTargetComponentWriteEnables(unsigned renderTarget, bool alpha, bool red, bool green,
                                              bool blue) override;

    // Pipeline-control requests: each stores its bit of the pending-flush word and marks the request
    // (direct word 2 bit 0), also when the argument is false.
    virtual void SetIndirectStateCacheFlushEnable(bool enable);
    // Passing false is not a way to skip the work: it stores a cleared bit and still leaves the
    // pipeline-control request marked.
    virtual void SetTextureCacheFlushEnable(bool enable);
    virtual void SetPipelinedRenderCacheFlushEnable(bool enable);
    virtual void SetDepthCacheFlushEnable(bool enable);
    virtual void SetConstantCacheFlushEnable(bool enable);
    virtual void SetVertexFetchCacheFlushEnable(bool enable);
    virtual void SetDepthStallEnable(bool enable);
    virtual void SetCommandStreamerStallEnable(bool enable);
    virtual void SetPipelinedDepthCacheFlushEnable(bool enable);
    // The first of the five requests that SetReadAfterWriteHazard raises together, along with the
    // pipelined depth, texture, constant and vertex cache ones.
    virtual void SetNonPipelinedRenderCacheFlushEnable(bool enable);
    // The only request of this group that the base interface declares, hence the override.
    bool SetVertexCacheInvalidateEnable(bool enable) override;

    // State emission: the image into the command buffer at the cursor, with its patch headers and tokens.
    bool ValidateState() override;
    bool ValidateTokenState() override;
    virtual bool IsIndirectStateDirty() const;
    // The effect lasts for the record only until it is made current again, since
    // SetStateProcessorContext sets the generation 6 dirty words back to all ones.
    virtual void ClearDirtyFlags();
    // The cursor is passed by reference so that a pass can leave it behind the bytes it wrote,
    // ready for the next writer.
    bool SyncState(unsigned char*& cursor) override;
    bool SendState(unsigned char*& cursor) override;
    // The size queries and the passes have to agree: a command added to a pass needs its bytes
    // added to the matching query, or the space reserved from it would be too small.
    unsigned GetSyncStateSize() override;
    unsigned GetSendStateSize() override;
    virtual bool WASendURBFencesAndDummyPrimitive(unsigned char*& cursor);
    virtual void SetStreamOutputBoundState();

    // Derived setters.
    bool SetViewport(unsigned index, const SViewport& viewport) override;
    bool SetChromaKeyValue(unsigned index, SColor low, SColor high) override;
    bool SetStatisticsEnable(bool enable) override;
    bool SetStatisticsMode(SStatisticsMode mode) override;
    bool SetProvokingVertexMode(RENDERSTATE_PROVOKING_VERTEX mode) override;
    bool SetVertexPositionSpace(VERTEXSTATE_POSITION_SPACE space) override;

protected:
    // The kernel objects the patch headers of one pass name.
    struct SKernelObjects
    {
        // The order is fixed by index: 0 general, 1 surface, 2 dynamic. Code that reads the array
        // depends on it.
        void* Heaps[3]; // general, surface and dynamic state
        void* Depth;
        void* Stencil;
        void* HierDepth;
    };

    // The passes: Full writes every command, else only what is dirty.
    template <bool Full>
    bool SendStateTemplate(unsigned char*& cursor);
    // Takes the same switch as the pass it measures, fixed at compile time, so the size for a full
    // pass must be asked for with Full as well.
    template <bool Full>
    unsigned GetSendStateSizeTemplate();
    // The pipe control that opens a pass, with the workaround stores after a read-after-write hazard.
    void SendPipelineControlStep(unsigned char*& cursor);
    // Returned by value, as a snapshot of pointers; it goes out of date when the bindings change.
    SKernelObjects GetKernelObjects() const;
    // The stream's streamed-resource slot table and list, which the binding-table patch header reads;
    // none without a stream that keeps them.
    virtual CSSHSlotTable* GetStreamedResourceSlots() const { return nullptr; }
    // Goes together with GetStreamedResourceSlots: a derived class that keeps streamed resources
    // should override both, since the patch header reads the table and the list as a pair.
    virtual CStreamedResourceList* GetStreamedResourceList() const { return nullptr; }
    // The chroma keys and vertex buffers the image holds, as the capability words give them.
    uint32_t ChromaKeyCount() const
    {
        // The capability word is limited to 4: a word of 2 gives 2, a word of 6 gives 4. On a
        // device without generation 6 capabilities the word is 0, and so is the count.
        const uint32_t n = m_HwCaps.Words[G6HDL::HWCAPS_CHROMA_KEYS];
        return n < 4 ? n : 4;
    }
    uint32_t VertexBufferCount() const
    {
        // The limit is the constant for the image's vertex-buffer array, so a loop up to this
        // count stays inside it even if the device reports more buffers.
        const uint32_t n = m_HwCaps.Words[G6HDL::HWCAPS_VERTEX_BUFFERS];
        return n < G6HDL::kVertexBufferCount ? n : G6HDL::kVertexBufferCount;
    }

    // The current record's parts; the setters run only with a current record.
    SStateProcessorContext& ApiRecord() const { return m_pGen6Context->Api; }
    // Like ApiRecord and Image, this dereferences the current record without a null test, so
    // HasContext must be checked first. A const method can hand out a writable reference because
    // the constness covers the pointer, not the record behind it; that is also why the Mark
    // helpers can be const.
    SGen6SoftwareState& Soft() const { return m_pGen6Context->Gen6; }
    G6HDL::S3DStateContext& Image() const { return m_pGen6Context->Hw; }
    // Tests the typed pointer, which is the one the accessors above dereference.
    bool HasContext() const { return m_pGen6Context != nullptr; }

    // The shift is made in 64 bits, so positions 32 to 63 are well defined. The Mark helpers only
    // add bits and never clear one, so marking twice does no harm.
    void MarkApi(uint32_t bit) const { ApiRecord().DirtyFlags |= 1ull << bit; }
    // A 32-bit shift, unlike its neighbours: the position must be below 32, and the word
    // Gen6DirtyFlagsHigh is not reached from here.
    void MarkGen6(uint32_t bit) const { Soft().Gen6DirtyFlags |= 1u << bit; }
    void MarkBind(uint32_t bit) const { Soft().BindPipelineDirtyFlags |= 1ull << bit; }
    // The word picks the array element and the bit a position inside it. The pipeline-control
    // request, word 2 bit 0, sets the value 1 in element 2. Neither argument is range-checked.
    void MarkDirect(uint32_t word, uint32_t bit) const { Image().DirectStateDirtyFlags[word] |= 1ull << bit; }
    // Same addressing as MarkDirect but into a separate array, so equal word and bit numbers in
    // the two mean different things.
    void MarkIndirect(uint32_t word, uint32_t bit) const { Image().IndirectStateDirtyFlags[word] |= 1ull << bit; }
    // Without a context the answer is false, so the caller takes its ordinary path.
    bool Workaround(uint32_t byte, uint32_t bit) const
    {
        return m_pContext != nullptr && IsWorkaroundSet(m_pContext->GetClient(), byte, bit);
    }
    // Takes one of the G6_PENDING_ positions, not a mask, and the value to store there; false
    // clears the bit.
    void RequestFlush(uint32_t bit, bool enable);
    // Writes bits hi..lo of the dword; true when the field changed.
    static bool SetField(uint32_t& dword, uint32_t hi, uint32_t lo, uint32_t value)
    {
        // Both ends are inclusive, so bits 6..4 give a width of 3. Callers must keep lo <= hi <=
        // 31, or the width and the shifts go wrong.
        const uint32_t width = hi - lo + 1;
        // A full 32-bit field is handled apart because shifting a 32-bit value by 32 is undefined.
        // For bits 6..4 the mask is 7 << 4 = 0x70.
        const uint32_t mask = (width >= 32 ? ~0u : ((1u << width) - 1)) << lo;
        // Writing 5 to bits 6..4 of 0xFF keeps 0x8F and adds 0x50, giving 0xDF. A value too wide
        // for the field loses its upper bits and does not spill into the neighbours: 9 would be
        // stored as 1.
        const uint32_t next = (dword & ~mask) | ((value << lo) & mask);
        // Reporting an unchanged field lets a setter leave the dirty bit alone and avoid sending
        // the same command again.
        if (next == dword)
        {
            return false;
        }
        dword = next;
        return true;
    }
    // The inverse of SetField with the same inclusive bounds: bits 6..4 of 0xDF give (0xDF >> 4) &
    // 7 = 5. The result is shifted down to bit 0 and is not sign-extended.
    static uint32_t GetField(uint32_t dword, uint32_t hi, uint32_t lo)
    {
        const uint32_t width = hi - lo + 1;
        return width >= 32 ? dword : (dword >> lo) & ((1u << width) - 1);
    }
    // Writes the field of every blend entry when entry 0's differs.
    bool SetBlendFieldAll(uint32_t dword, uint32_t hi, uint32_t lo, uint32_t value);
    // Changes a single bit of a single entry, for state that can differ between render targets.
    // Here dword is passed by value and selects a word of the entry, unlike the reference that
    // SetField modifies.
    bool SetBlendFieldEntry(unsigned entry, uint32_t dword, uint32_t bit, bool value);
    // The caller supplies both the register array and the dirty bit that belongs to it, so the two
    // must be chosen for the same shader stage.
    bool SetConstantRegister(SVector4<float>* registers, unsigned index, const SVector4<float>& value,
                             uint32_t bit);
    // The bounds use the same inclusive hi and lo convention as SetField.
    bool SetStencilReference(uint32_t hi, uint32_t lo, unsigned value);

    // The typed form of the pointer handed to the base class, set in the same call so that both
    // refer to one record. The destructor does not free it; the record belongs to whoever supplied
    // it.
    SGen6StateProcessorContext* m_pGen6Context;
    // Filled once in the constructor and read-only through the public accessors.
    G6HDL::S3DHardwareCapabilities m_HwCaps;
    G6HDL::S3DSurfaceCapabilities m_SurfaceCaps;
    G6HDL::S3DIzTable m_IzTable;
    int32_t m_QueryCount;
    // Borrowed from the context in Initialize and not released here, so it must not be used after
    // the context's client is gone.
    GhalInterface* m_pGhalInterface;
    uint8_t m_PrivateFlags[2];
    // A byte rather than a bit in the record, because it describes the processor's use over time
    // and not one record's state.
    uint8_t m_PolygonStippleInUse;
    uint8_t m_PaletteInUse;
    uint8_t m_ChromaKeyInUse;
};

} // namespace GHAL3D
