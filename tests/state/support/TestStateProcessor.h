// A state processor for the common code's tests: a software-context record of its own, every abstract
// operation filled with a neutral body, and the generation hooks, binding, emission and the shader
// compiler, cache and stream replaced by recorders whose results the tests choose.
#pragma once

#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/StateProcessorCache.h"
#include "GHAL3D/state/StateProcessorStream.h"
#include "GHAL3D/state/StateProcessorTemplate.h"
#include "GHAL3D/shader/ShaderCompiler.h"

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace stateTest
{

using namespace GHAL3D;

// The record: the API record first, a small hardware image, the dirty words.
struct STestStateContext
{
    // Stays the first member, which puts it at offset zero of the whole context.
    SStateProcessorContext Api;
    // InitHWState fills all eight words with kHardwareMarker, so a test can see whether a record
    // went through it.
    uint32_t HardwareImage[8];
    // ConstructSWState points Api.DirectStateDirtyFlagsPointer at this array, so code that knows
    // only the API record marks these same three words.
    uint64_t DirectStateDirtyFlags[3];
    uint64_t IndirectStateDirtyFlags;
};

// A nonzero value, so an initialised hardware image differs from a zeroed one.
constexpr uint32_t kHardwareMarker = 0x7A7A0001u;

// What the recorders saw, shared by the fakes of one test.
struct SRecorder
{
    // One list for compiler, cache and stream, so the order of calls across the three can be
    // checked. The processor's own "initialize" and "finalize" go to its separate events member.
    std::vector<std::string> events;
    // The results are read at the moment of each call, so a test may change them between two
    // calls.
    RETVAL compileResult = RETVAL_SUCCESS;
    RETVAL cacheResult = RETVAL_SUCCESS;
    bool cacheFreesSystem = false;
    bool cacheFreesVideo = false;
    bool streamFreesSystem = false;
    bool streamFreesVideo = false;
    // Holds the controls of the latest compile only, and is zeroed until the first one.
    SShaderCompilerControls lastControls = {};
};

// Logs each compile and returns the chosen result without touching the shader, so even a
// successful compile produces no program.
class CFakeCompiler : public CShaderCompiler
{
public:
    // Keeps a reference, not a copy: the recorder must outlive the compiler. The same holds for
    // the cache and the stream below.
    explicit CFakeCompiler(SRecorder& r) : m_R(r) {}
    RETVAL Compile(CShader*, const SShaderCompilerControls& controls) override
    {
        // Logged before the result is returned, so a compile that is set to fail appears in the
        // list as well.
        m_R.events.push_back("compile");
        m_R.lastControls = controls;
        return m_R.compileResult;
    }

private:
    SRecorder& m_R;
};

// All four create calls share cacheResult, so failing only one kind of object means changing that
// field between the calls. The delete calls have no result and leave just their event.
class CFakeCache : public CStateProcessorCache
{
public:
    CFakeCache(CPrivateStateProcessor* owner, SRecorder& r) : CStateProcessorCache(owner), m_R(r) {}
    bool FreeSystemMemory() override { return Log("cache-free-system", m_R.cacheFreesSystem); }
    bool FreeVideoMemory() override { return Log("cache-free-video", m_R.cacheFreesVideo); }
    // Adds no event, unlike the two calls above, so a test cannot see it in the list.
    bool FreeGeneralStateMemory() override { return false; }
    RETVAL CreateVertexShader(HANDLE_TYPE) override { return Create("cache-vs"); }
    void DeleteVertexShader(HANDLE_TYPE) override { m_R.events.push_back("cache-delete-vs"); }
    RETVAL CreateGeometryShader(HANDLE_TYPE) override { return Create("cache-gs"); }
    void DeleteGeometryShader(HANDLE_TYPE) override { m_R.events.push_back("cache-delete-gs"); }
    RETVAL CreateStreamOutput(HANDLE_TYPE) override { return Create("cache-so"); }
    void DeleteStreamOutput(HANDLE_TYPE) override { m_R.events.push_back("cache-delete-so"); }
    RETVAL CreatePixelShader(HANDLE_TYPE) override { return Create("cache-ps"); }
    void DeletePixelShader(HANDLE_TYPE) override { m_R.events.push_back("cache-delete-ps"); }

private:
    bool Log(const char* what, bool result)
    {
        m_R.events.push_back(what);
        return result;
    }
    // Logs the attempt whether or not it succeeds, so the events count tries and not objects made.
    RETVAL Create(const char* what)
    {
        m_R.events.push_back(what);
        return m_R.cacheResult;
    }
    SRecorder& m_R;
};

// Only the two memory requests are recorded. Each returns its own flag, so a test can let the
// stream free memory while the cache frees none, or the reverse.
class CFakeStream : public CStateProcessorStream
{
public:
    CFakeStream(CPrivateStateProcessor* owner, SRecorder& r) : CStateProcessorStream(owner), m_R(r) {}
    bool FreeSystemMemory() override
    {
        m_R.events.push_back("stream-free-system");
        return m_R.streamFreesSystem;
    }
    bool FreeVideoMemory() override
    {
        m_R.events.push_back("stream-free-video");
        return m_R.streamFreesVideo;
    }

private:
    SRecorder& m_R;
};

// Objects alive of the test processor class (constructed minus destroyed).
inline int& LiveTestProcessors()
{
    // Shared by all tests of the program and not reset, so compare it with an earlier reading
    // instead of assuming it starts at zero.
    static int live = 0;
    return live;
}

// Calls are recorded in public counters and lists, and the results come from public fields the
// test sets beforehand. The dirty words link the hooks: ConstructSWState and ResetDirtyFlags set
// them, BindPipeline clears the API word on success, and ValidateState clears the direct words on
// request.
class CTestStateProcessor : public CStateProcessorTemplate<STestStateContext>
{
    using Base = CStateProcessorTemplate<STestStateContext>;

public:
    explicit CTestStateProcessor(CContext* context = nullptr) : Base(context)
    {
        ++LiveTestProcessors();
        // The capability values both families share, with generation 6's slot counts.
        const uint8_t stages[6] = {1, 0, 0, 1, 1, 0};
        // Copies exactly six bytes, one per stage, which turns on stages 0, 3 and 4.
        std::memcpy(m_Caps.StageSupported, stages, sizeof(stages));
        // memset writes the value 1 into every byte, which reads as true for byte-sized flags.
        std::memset(m_Caps.Features, 1, sizeof(m_Caps.Features));
        m_Caps.ConstantBufferSlots = 16;
        m_Caps.ColorBufferSlots = 8;
        m_Caps.SamplerSlots = 16;
        m_Caps.SurfaceStateSlots = 256;
        // Sets the width of the vertex buffer dirty mask in ConstructSWState and ResetDirtyFlags.
        // The shift there needs a count below 64.
        m_Caps.VertexBufferSlots = 33;
        m_Caps.VertexElementSlots = 34;
        m_Caps.StreamOutputBuffers = 4;
        m_Caps.PointWidthMin = 0.125f;
        m_Caps.PointWidthMax = 255.875f;
        m_Caps.MaxShaderVersion = 2;
    }
    // Only lowers the count; the installed compiler, cache and stream are given up in Finalize.
    ~CTestStateProcessor() override { --LiveTestProcessors(); }

    // Installs the recorders in the private base's slots (owned from then on).
    void InstallFakes(SRecorder& r)
    {
        // Overwrites the three slots without releasing what they held, so call this once, on a
        // processor whose slots are empty. Each AddRef takes the reference that Finalize later
        // gives back.
        m_pShaderCompiler = new CFakeCompiler(r);
        m_pShaderCompiler->AddRef();
        m_pCache = new CFakeCache(this, r);
        m_pCache->AddRef();
        m_pStream = new CFakeStream(this, r);
        m_pStream->AddRef();
    }
    // Replaces the whole record, including the constructor's values. Contexts already made keep
    // their vertex buffer mask until ResetDirtyFlags computes it again for the current one.
    void SetCaps(const SStateProcessorCaps& caps) { m_Caps = caps; }
    SStateProcessorCaps& Caps() { return m_Caps; }

    RETVAL Initialize() override
    {
        // Recorded first, so the event is there even when the base fails.
        events.push_back("initialize");
        const RETVAL result = Base::Initialize();
        // A real failure of the base wins over the result the test chose.
        if (Failed(result))
        {
            return result;
        }
        // Reached only after the base has initialised, so a failure chosen here tests how the
        // caller cleans up a processor that is otherwise complete.
        return initializeResult;
    }
    void Finalize() override
    {
        events.push_back("finalize");
        // This class's objects go before Base::Finalize. The stream is deleted before the cache,
        // the reverse of the order in which InstallFakes made them.
        DeleteStreamOutputStatisticsBuffer();
        DeleteObject(m_pShaderCompiler);
        CStateProcessorStream::Delete(m_pStream);
        CStateProcessorCache::Delete(m_pCache);
        Base::Finalize();
    }

    // Generation hooks.
    void InitHWState(STestStateContext* record) override
    {
        // A null record is accepted and left alone.
        if (record != nullptr)
        {
            for (uint32_t& w : record->HardwareImage)
            {
                w = kHardwareMarker;
            }
        }
    }
    RETVAL ConstructSWState(STestStateContext* record) override
    {
        // Counts failed calls too, and numbers them from 1. With constructFailAt = 2 the first
        // call succeeds, the second returns constructResult and the third succeeds again, because
        // the test is for equality.
        ++constructCalls;
        if (constructFailAt != 0 && constructCalls == constructFailAt)
        {
            // Returns before anything is written, so the failed record has neither markers nor
            // dirty bits from this call.
            return constructResult;
        }
        InitHWState(record);
        // Runs before the mask and pointer are set, so the values below stand whatever this call
        // writes to the API record.
        InitializeStateContext(&record->Api);
        // One bit per slot: with 33 slots, 1ull << 33 is 0x200000000, and less one gives
        // 0x1FFFFFFFF, bits 0 to 32. A 32-bit constant could not be shifted that far.
        record->Api.VertexBufferDirtyMask = (1ull << m_Caps.VertexBufferSlots) - 1;
        // Points into this very record, so it is valid only while the record lives at this
        // address.
        record->Api.DirectStateDirtyFlagsPointer = record->DirectStateDirtyFlags;
        for (uint64_t& w : record->DirectStateDirtyFlags)
        {
            // A new record starts with all its direct state dirty, so nothing counts as already
            // sent.
            w = ~0ull;
        }
        record->IndirectStateDirtyFlags = ~0ull;
        return RETVAL_SUCCESS;
    }
    // Takes one more reference for the second record that will hold the same index buffer.
    // DestructSWState drops one reference per record, so without this the second destruction would
    // release a reference nobody took.
    void DuplicateSWState(STestStateContext* source) override
    {
        if (source->Api.IndexBuffer != nullptr)
        {
            source->Api.IndexBuffer->AddRef();
        }
    }
    void DestructSWState(STestStateContext* record) override
    {
        CBufferResource* buffer = record->Api.IndexBuffer;
        // Cleared before the release, so the record never points at a buffer that may be gone, and
        // a second call finds null and releases nothing.
        record->Api.IndexBuffer = nullptr;
        if (buffer != nullptr)
        {
            buffer->Release();
        }
    }
    void ResetDirtyFlags() override
    {
        // Counted before the check below, so a reset with no current context still shows.
        ++resetDirtyCalls;
        STestStateContext* c = GetCurrentContext();
        if (c == nullptr)
        {
            return;
        }
        // Makes every API bit dirty; the pipeline then stays dirty until a BindPipeline succeeds.
        c->Api.DirtyFlags = ~0ull;
        // Computed from the present capabilities, so a slot count changed through Caps or SetCaps
        // takes effect here.
        c->Api.VertexBufferDirtyMask = (1ull << m_Caps.VertexBufferSlots) - 1;
        for (uint64_t& w : c->DirectStateDirtyFlags)
        {
            w = ~0ull;
        }
        c->IndirectStateDirtyFlags = ~0ull;
    }

    // Binding and emission.
    bool IsPipelineDirty() override { return m_pStateContext != nullptr && m_pStateContext->DirtyFlags != 0; }
    // Takes one queued result per call, and succeeds once the queue is empty. With one failure
    // queued, the first call fails and keeps the dirty flags, and the second succeeds and clears
    // them.
    RETVAL BindPipeline() override
    {
        ++bindCalls;
        RETVAL result = RETVAL_SUCCESS;
        if (!bindResults.empty())
        {
            result = bindResults.front();
            bindResults.pop_front();
        }
        // A failed bind must leave the flags set, or the caller would see a clean pipeline that
        // was never bound.
        if (Succeeded(result) && m_pStateContext != nullptr)
        {
            // Only the API word is cleared; the direct and indirect words stay for validation and
            // emission.
            m_pStateContext->DirtyFlags = 0;
        }
        return result;
    }
    // Reports success in every case. By default it leaves the dirty words alone; with
    // validateClearsDirect it zeroes the three direct words but not the indirect one.
    bool ValidateState() override
    {
        ++validateCalls;
        if (validateClearsDirect && GetCurrentContext() != nullptr)
        {
            for (uint64_t& w : GetCurrentContext()->DirectStateDirtyFlags)
            {
                w = 0;
            }
        }
        return true;
    }
    bool ValidateTokenState() override { return true; }
    unsigned GetSendStateSize() override { return kSendSize; }
    // Writes kSendSize bytes at the cursor and moves it by the same amount, so the caller must
    // have reserved what GetSendStateSize reports.
    bool SendState(unsigned char*& cursor) override
    {
        ++sendCalls;
        std::memset(cursor, 0x5E, kSendSize);
        cursor += kSendSize;
        return true;
    }
    unsigned GetSyncStateSize() override { return kSyncSize; }
    // Uses another fill byte than SendState, so a test can tell the two blocks apart in the
    // buffer. A send followed by a sync takes 64 + 16 = 80 bytes.
    bool SyncState(unsigned char*& cursor) override
    {
        ++syncCalls;
        std::memset(cursor, 0x5C, kSyncSize);
        cursor += kSyncSize;
        return true;
    }
    // Keeps each mask in call order but marks nothing dirty.
    void ForceDirtyState(unsigned mask) override { forcedMasks.push_back(mask); }
    void SetReadAfterWriteHazard() override { ++hazardCalls; }
    void ResetIndirectState() override {}

    // Counts the request and returns the chosen result, but makes no resource; what the getter
    // below returns is set by the test alone.
    RETVAL CreateStreamVertexBufferIndexResource(CSurfaceState*) override
    {
        ++companionCreates;
        return companionCreateResult;
    }
    // Gives the same companion for any resource, null unless the test sets one, and adds no
    // reference.
    CResource* GetStreamVertexBufferIndexResource(CResource*) override { return companion; }
    void DeleteStreamVertexBufferIndexResource(CSurfaceState*) override { ++companionDeletes; }
    unsigned GetMaxNumOfThreadsWritingToSO() const override { return 24; }

    // The API setters of the generations: neutral bodies.
    unsigned GetVertexSize() const override { return 0; }
    // This setter and those that follow store nothing and mark nothing dirty. A test that needs
    // dirty state sets the words itself or calls ResetDirtyFlags.
    bool SetAlphaReferenceValue(float) override { return true; }
    bool SetAlphaTestEnable(bool) override { return true; }
    bool SetAlphaTestFunction(RENDERSTATE_COMPARE_FUNCTION) override { return true; }
    bool SetAlphaToCoverageEnable(bool) override { return true; }
    bool SetAlphaToOneEnable(bool) override { return true; }
    bool SetBackfaceStencilFailOperation(RENDERSTATE_STENCIL_OPERATION) override { return true; }
    bool SetBackfaceStencilPassDepthFailOperation(RENDERSTATE_STENCIL_OPERATION) override { return true; }
    bool SetBackfaceStencilPassDepthPassOperation(RENDERSTATE_STENCIL_OPERATION) override { return true; }
    bool SetBackfaceStencilReferenceValue(unsigned) override { return true; }
    bool SetBackfaceStencilTestFunction(RENDERSTATE_COMPARE_FUNCTION) override { return true; }
    bool SetBackfaceStencilTestMask(unsigned) override { return true; }
    bool SetBackfaceStencilWriteMask(unsigned) override { return true; }
    bool SetChromaKeyValue(unsigned, SColor, SColor) override { return true; }
    bool SetClipGuardBand(SRectangle<float>) override { return true; }
    bool SetClipGuardBandTestEnable(bool) override { return true; }
    bool SetClipViewportXYTestEnable(bool) override { return true; }
    bool SetClipViewportZTestEnable(bool) override { return true; }
    bool SetColorBlendClampRange(RENDERSTATE_COLOR_CLAMP_RANGE) override { return true; }
    bool SetColorBlendConstant(SColor) override { return true; }
    bool SetColorBlendDestinationFactor(RENDERSTATE_BLEND_FACTOR) override { return true; }
    bool SetColorBlendFunction(RENDERSTATE_BLEND_FUNCTION) override { return true; }
    bool SetColorBlendEnable(unsigned, bool) override { return true; }
    bool SetColorBlendPostClampEnable(unsigned, bool) override { return true; }
    bool SetColorBlendPreClampEnable(unsigned, bool) override { return true; }
    bool SetColorBlendSourceFactor(RENDERSTATE_BLEND_FACTOR) override { return true; }
    bool SetColorDitherEnable(bool) override { return true; }
    bool SetColorWriteEnable(bool) override { return true; }
    bool SetCullMode(RENDERSTATE_CULL_MODE) override { return true; }
    bool SetDefaultColorInterpolationMode(SHADER_INTERPOLATION_MODE) override { return true; }
    bool SetDefaultDepth(float) override { return true; }
    bool SetDefaultDepthOverrideEnable(bool) override { return true; }
    bool SetDefaultFogInterpolationMode(SHADER_INTERPOLATION_MODE) override { return true; }
    bool SetDefaultPointWidth(float) override { return true; }
    bool SetDefaultPointWidthOverrideEnable(bool) override { return true; }
    bool SetDefaultPrimaryColor(SColor) override { return true; }
    bool SetDefaultPrimaryColorOverrideEnable(bool) override { return true; }
    bool SetDefaultSecondaryColor(SColor) override { return true; }
    bool SetDefaultSecondaryColorOverrideEnable(bool) override { return true; }
    bool SetDefaultTextureCoordinateInterpolationMode(SHADER_INTERPOLATION_MODE) override { return true; }
    bool SetDepthBufferCoordinateOffsetEnable(bool) override { return true; }
    bool SetDepthBufferCoordinateOffset(long, long) override { return true; }
    bool SetDepthRange(unsigned, SRange<float>) override { return true; }
    bool SetDepthTestEnable(bool) override { return true; }
    bool SetDepthTestFunction(RENDERSTATE_COMPARE_FUNCTION) override { return true; }
    bool SetDepthWriteEnable(bool) override { return true; }
    bool SetDitherOffset(unsigned, unsigned) override { return true; }
    bool SetDoubleSidedStencilEnable(bool) override { return true; }
    bool SetDrawingRectangle(SRectangle<unsigned>) override { return true; }
    bool SetDrawingRectangleOrigin(long, long) override { return true; }
    bool SetEarlyDepthTestEnable(bool) override { return true; }
    bool SetFogColor(SColor) override { return true; }
    bool SetFogEnable(bool) override { return true; }
    bool SetFogFunction(RENDERSTATE_FOG_FUNCTION) override { return true; }
    bool SetFogSource(RENDERSTATE_FOG_SOURCE) override { return true; }
    bool SetFogLinearConstants(float, float) override { return true; }
    bool SetFogDensity(float) override { return true; }
    bool SetFrontWindingMode(RENDERSTATE_FRONT_WINDING) override { return true; }
    // The index is not checked against any limit, so an out-of-range register is accepted here as
    // well.
    bool SetGeometryShaderConstantRegister(unsigned, const SVector4<float>&) override { return true; }
    bool SetGlobalDepthOffsetClamp(float) override { return true; }
    bool SetGlobalDepthOffsetConstant(float) override { return true; }
    bool SetGlobalDepthOffsetEnable(bool) override { return true; }
    bool SetGlobalDepthOffsetSolidEnable(bool) override { return true; }
    bool SetGlobalDepthOffsetWireframeEnable(bool) override { return true; }
    bool SetGlobalDepthOffsetPointEnable(bool) override { return true; }
    bool SetGlobalDepthOffsetScale(float) override { return true; }
    bool SetIndependentAlphaBlendDestinationFactor(RENDERSTATE_BLEND_FACTOR) override { return true; }
    bool SetIndependentAlphaBlendEnable(bool) override { return true; }
    bool SetIndependentAlphaBlendFunction(RENDERSTATE_BLEND_FUNCTION) override { return true; }
    bool SetIndependentAlphaBlendSourceFactor(RENDERSTATE_BLEND_FACTOR) override { return true; }
    bool SetLastPixelEnable(bool) override { return true; }
    bool SetLineAntialiasingEnable(bool) override { return true; }
    bool SetLineAntialiasingRegionWidth(RENDERSTATE_ANTIALIASING_REGION_WIDTH) override { return true; }
    bool SetLineEndCapAntialiasingRegionWidth(RENDERSTATE_ANTIALIASING_REGION_WIDTH) override { return true; }
    bool SetLineStippleEnable(bool) override { return true; }
    bool SetLineStipplePattern(unsigned) override { return true; }
    bool SetLineStippleRepeatCount(unsigned) override { return true; }
    bool SetLineWidth(float) override { return true; }
    bool SetLogicOpEnable(unsigned, bool) override { return true; }
    void DisableLogicOp() override {}
    bool SetLogicOpFunction(RENDERSTATE_LOGICOPFUNCTION) override { return true; }
    bool SetMonochromeFilterDimensions(unsigned, unsigned) override { return true; }
    bool SetMultisampleEnable(bool) override { return true; }
    // The pointer is never read, so null is accepted; the same goes for SetPolygonStipplePattern.
    bool SetPaletteColors(const void*) override { return true; }
    bool SetPixelShaderConstantRegister(unsigned, const SVector4<float>&) override { return true; }
    bool SetPointSpriteEnable(unsigned, bool) override { return true; }
    bool SetPointSpriteOriginMode(unsigned, RENDERSTATE_POINTSPRITE_ORIGIN_MODE) override { return true; }
    bool SetPolygonStippleEnable(bool) override { return true; }
    bool SetPolygonStippleOffsets(unsigned, unsigned) override { return true; }
    bool SetPolygonStipplePattern(const void*) override { return true; }
    bool SetProvokingVertexMode(RENDERSTATE_PROVOKING_VERTEX) override { return true; }
    bool SetRenderTargetComponentWriteEnables(unsigned, bool, bool, bool, bool) override { return true; }
    bool SetSampleMask(unsigned) override { return true; }
    bool SetScissorRectangle(unsigned, SRectangle<unsigned>) override { return true; }
    bool SetScissorRectangleEnable(bool) override { return true; }
    bool SetSpanStippleEnable(bool) override { return true; }
    bool SetSpanStippleMask(unsigned) override { return true; }
    bool SetStatisticsEnable(bool) override { return true; }
    bool SetStatisticsMode(SStatisticsMode) override { return true; }
    bool SetStencilFailOperation(RENDERSTATE_STENCIL_OPERATION) override { return true; }
    bool SetStencilPassDepthFailOperation(RENDERSTATE_STENCIL_OPERATION) override { return true; }
    bool SetStencilPassDepthPassOperation(RENDERSTATE_STENCIL_OPERATION) override { return true; }
    bool SetStencilReferenceValue(unsigned) override { return true; }
    bool SetStencilTestEnable(bool) override { return true; }
    bool SetStencilTestFunction(RENDERSTATE_COMPARE_FUNCTION) override { return true; }
    bool SetStencilTestMask(unsigned) override { return true; }
    bool SetStencilWriteEnable(bool) override { return true; }
    bool SetStencilWriteMask(unsigned) override { return true; }
    bool SetTextureBlendGlobalConstant(SVector4<float>) override { return true; }
    bool SetTextureBlendStageConstant(unsigned, SVector4<float>) override { return true; }
    bool SetTextureCoordinateBindingEnable(bool) override { return true; }
    bool SetTextureCoordinateBinding(unsigned, unsigned) override { return true; }
    bool SetTextureCoordinateWrapShortestEnable(unsigned, bool, bool, bool) override { return true; }
    bool SetTwoSidedColorEnable(bool) override { return true; }
    bool SetUsePointWidthState(bool) override { return true; }
    bool SetVertexBufferAccessMode(unsigned, VERTEXBUFFER_ACCESS_MODE) override { return true; }
    bool SetVertexBufferInstanceDataStepRate(unsigned, unsigned) override { return true; }
    bool SetVertexElementBindingEnable(bool) override { return true; }
    bool SetVertexElementBinding(unsigned, unsigned) override { return true; }
    bool SetVertexPositionSpace(VERTEXSTATE_POSITION_SPACE) override { return true; }
    bool SetVertexShaderConstantRegister(unsigned, const SVector4<float>&) override { return true; }
    bool SetViewport(unsigned, const SViewport&) override { return true; }
    bool SetColorClearBpp(COLOR_CLEAR_BPP) override { return true; }
    // Zero matches SendUnorderedAccessCounterCopy, which writes nothing and leaves the cursor
    // where it was. If one changes, the other must follow.
    unsigned GetUnorderedAccessCounterCopySize() const override { return 0; }
    unsigned GetUnorderedAccessViewCounterInitSize() const override { return 0; }
    bool SendUnorderedAccessCounterCopy(CResource*, unsigned, HANDLE_TYPE, unsigned char*&) override
    {
        return true;
    }
    // Leaves the cursor in place, in agreement with the initialisation size of zero above.
    bool SendUnorderedAccessViewCounterInit(HANDLE_TYPE, unsigned, unsigned char*&) override { return true; }
    // Save and restore keep no state, so they need not be paired.
    void glBitmapRestoreStates() override {}
    void glBitmapSaveStates() override {}
    void SetSurfaceStatesDirty() override {}

    // Used for the reported size, the bytes written and the cursor step alike, which keeps the
    // three equal.
    static constexpr unsigned kSendSize = 64;
    static constexpr unsigned kSyncSize = 16;

    std::vector<std::string> events;
    // Used up from the front, one per bind; results left over apply to later binds.
    std::deque<RETVAL> bindResults;
    std::vector<unsigned> forcedMasks;
    RETVAL initializeResult = RETVAL_SUCCESS;
    // Has no effect until constructFailAt is set, since that is zero by default.
    RETVAL constructResult = RETVAL_OUT_OF_MEMORY;
    // Number of the ConstructSWState call that fails, counted over the processor's whole life;
    // zero means none. To fail the next call, set it to constructCalls + 1: after two calls, 3.
    int constructFailAt = 0;
    int constructCalls = 0;
    int resetDirtyCalls = 0;
    int bindCalls = 0;
    int validateCalls = 0;
    int sendCalls = 0;
    int syncCalls = 0;
    int hazardCalls = 0;
    int companionCreates = 0;
    int companionDeletes = 0;
    bool validateClearsDirect = false;
    RETVAL companionCreateResult = RETVAL_SUCCESS;
    // Borrowed from the test: this class never adds or releases a reference to it.
    CResource* companion = nullptr;
};

} // namespace stateTest
