// A state processor that records every call of the state-processor interface with its arguments, in
// order, and answers as a test tells it: installed behind the state processor's factory so that a
// GL context's start-up, teardown and draws can be checked call by call. Handles it hands out are
// named "#1", "#2", ... in the record, its default state context "#default", null "0".
#pragma once

#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "GHAL3D/state/StateProcessor.h"

namespace gen6test
{

using namespace GHAL3D;

class CRecordingStateProcessor : public CPrivateStateProcessor
{
public:
    explicit CRecordingStateProcessor(CContext* context);
    ~CRecordingStateProcessor() override;

    // The processor made by the factory most recently (null when none lives).
    static CRecordingStateProcessor* Last();
    // The calls of the last processor that was destroyed, up to its end.
    static std::vector<std::string>& CallsOfDestroyed();

    // "Name(arguments)" of every call since the last ClearCalls.
    const std::vector<std::string>& Calls() const { return m_Calls; }
    void ClearCalls() { m_Calls.clear(); }
    // The calls of one operation, in order.
    std::vector<std::string> CallsOf(const std::string& name) const;

    // Answers: bool operations answer true, counts 0, results 1, unless set here.
    void SetAnswer(const std::string& name, bool answer) { m_Answers[name] = answer; }
    void SetNumber(const std::string& name, unsigned number) { m_Numbers[name] = number; }
    void SetResult(const std::string& name, RETVAL result) { m_Results[name] = result; }
    // Handle-making operations answer null from now on (true) or fresh handles (false).
    void SetNullHandles(const std::string& name, bool null) { m_NullHandles[name] = null; }
    SStateProcessorCaps& Caps() { return m_Caps; }

    HANDLE_TYPE DefaultHandle() const;
    // The record's name of a handle.
    std::string HandleName(const void* handle) const;

    HANDLE_TYPE CreateSWStateContext() override;
    bool SetSWStateContext(HANDLE_TYPE context) override;
    bool CopySWStateContext(HANDLE_TYPE source) override;
    void DeleteSWStateContext(HANDLE_TYPE context) override;
    HANDLE_TYPE GetDefaultSWStateHandle() override;
    HANDLE_TYPE GetCurrentSWStateHandle() override;
    unsigned GetSendStateSize() override;
    bool SendState(unsigned char*& cursor) override;
    unsigned GetSyncStateSize() override;
    bool SyncState(unsigned char*& cursor) override;
    bool ValidateState() override;
    bool ValidateTokenState() override;
    bool IsPipelineDirty() override;
    RETVAL BindPipeline() override;
    void SetReadAfterWriteHazard() override;
    DEPTH_BUFFER_RESOLVE_TYPE GetDepthBufferResolveType() override;
    void GetHiZSeparateStencilEnableState(bool& hiz, bool& separateStencil) override;
    void DeleteTextureBlendState(HANDLE_TYPE state) override;
    HANDLE_TYPE CreateVertexShader(CVertexShader* shader) override;
    bool SetVertexShader(HANDLE_TYPE shader) override;
    void DeleteVertexShader(HANDLE_TYPE shader) override;
    HANDLE_TYPE CreateHullShader(CHullShader* shader) override;
    bool SetHullShader(HANDLE_TYPE shader) override;
    void DeleteHullShader(HANDLE_TYPE shader) override;
    HANDLE_TYPE CreateDomainShader(CDomainShader* shader) override;
    bool SetDomainShader(HANDLE_TYPE shader) override;
    void DeleteDomainShader(HANDLE_TYPE shader) override;
    HANDLE_TYPE CreateGeometryShader(CGeometryShader* shader) override;
    bool SetGeometryShader(HANDLE_TYPE shader) override;
    void DeleteGeometryShader(HANDLE_TYPE shader) override;
    HANDLE_TYPE CreatePixelShader(CPixelShader* shader) override;
    bool SetPixelShader(HANDLE_TYPE shader) override;
    void DeletePixelShader(HANDLE_TYPE shader) override;
    HANDLE_TYPE CreateComputeShader(CComputeShader* shader) override;
    bool SetComputeShader(HANDLE_TYPE shader) override;
    void DeleteComputeShader(HANDLE_TYPE shader) override;
    HANDLE_TYPE CreateSamplerState(CSamplerState* state) override;
    bool SetSamplerState(HANDLE_TYPE state, SHADER_TYPE stage, unsigned slot) override;
    void DeleteSamplerState(HANDLE_TYPE state) override;
    HANDLE_TYPE CreateSurfaceState(CSurfaceState* state) override;
    bool SetSurfaceState(HANDLE_TYPE state, SHADER_TYPE stage, unsigned slot) override;
    bool SetComputeShaderUnorderedAccessSurfaceState(HANDLE_TYPE state, unsigned slot) override;
    bool SetPixelShaderUnorderedAccessSurfaceState(HANDLE_TYPE state, unsigned slot) override;
    bool SetColorBufferState(HANDLE_TYPE state, unsigned slot) override;
    bool SetDepthBufferState(HANDLE_TYPE state) override;
    bool SetConstantBufferState(HANDLE_TYPE state, SHADER_TYPE stage, unsigned slot) override;
    bool SetStreamOutputBufferState(HANDLE_TYPE state, unsigned slot) override;
    bool SetVertexBufferState(HANDLE_TYPE state, unsigned slot) override;
    bool SetIndexBufferState(HANDLE_TYPE state) override;
    void DeleteSurfaceState(HANDLE_TYPE state) override;
    void DeleteSurfaceState(SLOT_TYPE slotType, SHADER_TYPE stage, unsigned slot, HANDLE_TYPE state) override;
    void DeleteSurfaceStateWithMask(HANDLE_TYPE state, unsigned mask) override;
    HANDLE_TYPE CreateQueryBuffer(CBufferState* state) override;
    bool SetQueryBuffer(QUERY_TYPE type, HANDLE_TYPE state) override;
    void DeleteQueryBuffer(HANDLE_TYPE state) override;
    HANDLE_TYPE CreateBlendState(CBlendState* state) override;
    bool SetBlendState(HANDLE_TYPE state) override;
    void DeleteBlendState(HANDLE_TYPE state) override;
    HANDLE_TYPE CreateDepthStencilState(CDepthStencilState* state) override;
    bool SetDepthStencilState(HANDLE_TYPE state) override;
    void DeleteDepthStencilState(HANDLE_TYPE state) override;
    HANDLE_TYPE CreateRasterState(CRasterState* state) override;
    bool SetRasterState(HANDLE_TYPE state) override;
    void DeleteRasterState(HANDLE_TYPE state) override;
    unsigned GetVertexSize() const override;
    bool SetAlphaReferenceValue(float value) override;
    bool SetAlphaTestEnable(bool enable) override;
    bool SetAlphaTestFunction(RENDERSTATE_COMPARE_FUNCTION function) override;
    bool SetAlphaToCoverageEnable(bool enable) override;
    bool SetAlphaToOneEnable(bool enable) override;
    bool SetBackfaceStencilFailOperation(RENDERSTATE_STENCIL_OPERATION operation) override;
    bool SetBackfaceStencilPassDepthFailOperation(RENDERSTATE_STENCIL_OPERATION operation) override;
    bool SetBackfaceStencilPassDepthPassOperation(RENDERSTATE_STENCIL_OPERATION operation) override;
    bool SetBackfaceStencilReferenceValue(unsigned value) override;
    bool SetBackfaceStencilTestFunction(RENDERSTATE_COMPARE_FUNCTION function) override;
    bool SetBackfaceStencilTestMask(unsigned mask) override;
    bool SetBackfaceStencilWriteMask(unsigned mask) override;
    bool SetBackfaceFillMode(RENDERSTATE_FILL_MODE mode) override;
    bool SetChromaKeyValue(unsigned index, SColor low, SColor high) override;
    bool SetClipGuardBand(SRectangle<float> band) override;
    bool SetClipGuardBandTestEnable(bool enable) override;
    bool SetClipViewportXYTestEnable(bool enable) override;
    bool SetClipViewportZTestEnable(bool enable) override;
    bool SetColorBlendClampRange(RENDERSTATE_COLOR_CLAMP_RANGE range) override;
    bool SetColorBlendConstant(SColor color) override;
    bool SetColorBlendDestinationFactor(RENDERSTATE_BLEND_FACTOR factor) override;
    bool SetColorBlendFunction(RENDERSTATE_BLEND_FUNCTION function) override;
    bool SetColorBlendEnable(unsigned renderTarget, bool enable) override;
    bool SetColorBlendPostClampEnable(unsigned renderTarget, bool enable) override;
    bool SetColorBlendPreClampEnable(unsigned renderTarget, bool enable) override;
    bool SetColorBlendSourceFactor(RENDERSTATE_BLEND_FACTOR factor) override;
    bool SetColorDitherEnable(bool enable) override;
    bool SetColorWriteEnable(bool enable) override;
    bool SetCullMode(RENDERSTATE_CULL_MODE mode) override;
    bool SetDefaultColorInterpolationMode(SHADER_INTERPOLATION_MODE mode) override;
    bool SetDefaultDepth(float depth) override;
    bool SetDefaultDepthOverrideEnable(bool enable) override;
    bool SetDefaultFogInterpolationMode(SHADER_INTERPOLATION_MODE mode) override;
    bool SetDefaultPointWidth(float width) override;
    bool SetDefaultPointWidthOverrideEnable(bool enable) override;
    bool SetDefaultPrimaryColor(SColor color) override;
    bool SetDefaultPrimaryColorOverrideEnable(bool enable) override;
    bool SetDefaultSecondaryColor(SColor color) override;
    bool SetDefaultSecondaryColorOverrideEnable(bool enable) override;
    bool SetDefaultTextureCoordinateInterpolationMode(SHADER_INTERPOLATION_MODE mode) override;
    bool SetDepthBufferCoordinateOffsetEnable(bool enable) override;
    bool SetDepthBufferCoordinateOffset(long x, long y) override;
    bool SetDepthRange(unsigned viewport, SRange<float> range) override;
    bool SetDepthTestEnable(bool enable) override;
    bool SetDepthTestFunction(RENDERSTATE_COMPARE_FUNCTION function) override;
    bool SetDepthWriteEnable(bool enable) override;
    bool SetDitherOffset(unsigned x, unsigned y) override;
    bool SetDoubleSidedStencilEnable(bool enable) override;
    bool SetDrawingRectangle(SRectangle<unsigned> rectangle) override;
    bool SetDrawingRectangleOrigin(long x, long y) override;
    void ForceDirtyState(unsigned mask) override;
    bool SetEarlyDepthTestEnable(bool enable) override;
    bool SetFogColor(SColor color) override;
    bool SetFogEnable(bool enable) override;
    bool SetFogFunction(RENDERSTATE_FOG_FUNCTION function) override;
    bool SetFogSource(RENDERSTATE_FOG_SOURCE source) override;
    bool SetFogLinearConstants(float start, float end) override;
    bool SetFogDensity(float density) override;
    bool SetFrontfaceFillMode(RENDERSTATE_FILL_MODE mode) override;
    bool SetFrontWindingMode(RENDERSTATE_FRONT_WINDING mode) override;
    bool SetGeometryShaderConstantRegister(unsigned index, const SVector4<float>& value) override;
    bool SetGlobalDepthOffsetClamp(float clamp) override;
    bool SetGlobalDepthOffsetConstant(float constant) override;
    bool SetGlobalDepthOffsetEnable(bool enable) override;
    bool SetGlobalDepthOffsetSolidEnable(bool enable) override;
    bool SetGlobalDepthOffsetWireframeEnable(bool enable) override;
    bool SetGlobalDepthOffsetPointEnable(bool enable) override;
    bool SetGlobalDepthOffsetScale(float scale) override;
    bool SetIndependentAlphaBlendDestinationFactor(RENDERSTATE_BLEND_FACTOR factor) override;
    bool SetIndependentAlphaBlendEnable(bool enable) override;
    bool SetIndependentAlphaBlendFunction(RENDERSTATE_BLEND_FUNCTION function) override;
    bool SetIndependentAlphaBlendSourceFactor(RENDERSTATE_BLEND_FACTOR factor) override;
    bool SetIndexBuffer(CBufferResource* resource) override;
    bool SetIndexBufferAddressOffset(unsigned offset) override;
    bool SetIndexBufferCutEnable(bool enable) override;
    bool SetIndexBufferFormat(SURFACE_FORMAT format) override;
    bool SetLastPixelEnable(bool enable) override;
    bool SetLineAntialiasingEnable(bool enable) override;
    bool SetLineAntialiasingRegionWidth(RENDERSTATE_ANTIALIASING_REGION_WIDTH width) override;
    bool SetLineEndCapAntialiasingRegionWidth(RENDERSTATE_ANTIALIASING_REGION_WIDTH width) override;
    bool SetLineStippleEnable(bool enable) override;
    bool SetLineStipplePattern(unsigned pattern) override;
    bool SetLineStippleRepeatCount(unsigned count) override;
    bool SetLineWidth(float width) override;
    bool SetLogicOpEnable(unsigned renderTarget, bool enable) override;
    void DisableLogicOp() override;
    bool SetLogicOpFunction(RENDERSTATE_LOGICOPFUNCTION function) override;
    bool SetMonochromeFilterDimensions(unsigned width, unsigned height) override;
    bool SetMultisampleEnable(bool enable) override;
    bool SetPaletteColors(const void* colors) override;
    bool SetPixelShaderConstantRegister(unsigned index, const SVector4<float>& value) override;
    bool SetPointSpriteEnable(unsigned unit, bool enable) override;
    bool SetPointSpriteOriginMode(unsigned unit, RENDERSTATE_POINTSPRITE_ORIGIN_MODE mode) override;
    bool SetPointWidthMin(float width) override;
    bool SetPointWidthMax(float width) override;
    bool SetPolygonStippleEnable(bool enable) override;
    bool SetPolygonStippleOffsets(unsigned x, unsigned y) override;
    bool SetPolygonStipplePattern(const void* pattern) override;
    bool SetPrimitiveTopology(PRIMITIVE_TOPOLOGY_TYPE topology) override;
    bool SetProvokingVertexMode(RENDERSTATE_PROVOKING_VERTEX mode) override;
    bool SetRenderTargetComponentWriteEnables(unsigned renderTarget, bool red, bool green, bool blue,
                                              bool alpha) override;
    bool SetSampleMask(unsigned mask) override;
    bool SetScissorRectangle(unsigned index, SRectangle<unsigned> rectangle) override;
    bool SetScissorRectangleEnable(bool enable) override;
    bool SetSpanStippleEnable(bool enable) override;
    bool SetSpanStippleMask(unsigned mask) override;
    bool SetStatisticsEnable(bool enable) override;
    bool SetStatisticsMode(SStatisticsMode mode) override;
    bool SetStencilFailOperation(RENDERSTATE_STENCIL_OPERATION operation) override;
    bool SetStencilPassDepthFailOperation(RENDERSTATE_STENCIL_OPERATION operation) override;
    bool SetStencilPassDepthPassOperation(RENDERSTATE_STENCIL_OPERATION operation) override;
    bool SetStencilReferenceValue(unsigned value) override;
    bool SetStencilTestEnable(bool enable) override;
    bool SetStencilTestFunction(RENDERSTATE_COMPARE_FUNCTION function) override;
    bool SetStencilTestMask(unsigned mask) override;
    bool SetStencilWriteEnable(bool enable) override;
    bool SetStencilWriteMask(unsigned mask) override;
    bool SetStreamOutputBufferOffset(unsigned slot, unsigned offset) override;
    bool SetTextureBlendGlobalConstant(SVector4<float> value) override;
    bool SetTextureBlendStageConstant(unsigned stage, SVector4<float> value) override;
    bool SetTextureCoordinateBindingEnable(bool enable) override;
    bool SetTextureCoordinateBinding(unsigned unit, unsigned binding) override;
    bool SetTextureCoordinateWrapShortestEnable(unsigned unit, bool u, bool v, bool w) override;
    bool SetTwoSidedColorEnable(bool enable) override;
    bool SetUsePointWidthState(bool enable) override;
    bool SetVertexBuffer(unsigned slot, CBufferResource* resource) override;
    bool SetVertexBufferAccessMode(unsigned slot, VERTEXBUFFER_ACCESS_MODE mode) override;
    bool SetVertexBufferInstanceDataStepRate(unsigned slot, unsigned rate) override;
    bool SetVertexBufferAddressOffset(unsigned slot, unsigned offset) override;
    bool SetVertexBufferPitch(unsigned slot, unsigned pitch) override;
    bool SetVertexCacheInvalidateEnable(bool enable) override;
    bool SetVertexElement(unsigned index, SVertexElement element) override;
    bool SetVertexElementBindingEnable(bool enable) override;
    bool SetVertexElementBinding(unsigned element, unsigned binding) override;
    bool SetVertexPositionSpace(VERTEXSTATE_POSITION_SPACE space) override;
    bool SetVertexShaderConstantRegister(unsigned index, const SVector4<float>& value) override;
    bool SetViewport(unsigned index, const SViewport& viewport) override;
    bool SetColorClearBpp(COLOR_CLEAR_BPP bpp) override;
    unsigned GetUnorderedAccessCounterCopySize() const override;
    unsigned GetUnorderedAccessViewCounterInitSize() const override;
    bool SendUnorderedAccessCounterCopy(CResource* resource, unsigned offset, HANDLE_TYPE view,
                                        unsigned char*& cursor) override;
    bool SendUnorderedAccessViewCounterInit(HANDLE_TYPE view, unsigned value,
                                            unsigned char*& cursor) override;
    void DecrementQueryCount() override;
    void IncrementQueryCount() override;
    void glBitmapRestoreStates() override;
    void glBitmapSaveStates() override;
    void SetSurfaceStatesDirty() override;
    void SetSurfaceFormat(HANDLE_TYPE state, SHADER_TYPE stage, SURFACE_FORMAT format) override;
    RETVAL CreateStreamVertexBufferIndexResource(CSurfaceState* state) override;
    CResource* GetStreamVertexBufferIndexResource(CResource* resource) override;
    void DeleteStreamVertexBufferIndexResource(CSurfaceState* state) override;
    bool FreeSystemMemory() override;
    bool FreeVideoMemory() override;
    RETVAL Present() override;
    void ResetIndirectState() override;
    void ResetDirtyFlags() override;
    void SetStateProcessorContext(const void* record) override;
    unsigned GetMaxNumOfThreadsWritingToSO() const override;

    RETVAL Initialize() override;

private:
    // Records "name(a, b, ...)".
    template <class... A>
    void Rec(const char* name, const A&... arguments) const
    {
        std::string text;
        ((text += (text.empty() ? "" : ", ") + Arg(arguments)), ...);
        m_Calls.push_back(std::string(name) + "(" + text + ")");
    }
    bool Answer(const char* name) const;
    unsigned Number(const char* name) const;
    RETVAL Result(const char* name) const;
    HANDLE_TYPE NewHandle(const char* name);

    std::string Arg(bool v) const;
    std::string Arg(unsigned v) const;
    std::string Arg(int v) const;
    std::string Arg(long v) const;
    std::string Arg(float v) const;
    std::string Arg(const void* v) const;
    std::string Arg(const SColor& v) const;
    std::string Arg(const SVector4<float>& v) const;
    std::string Arg(const SRange<float>& v) const;
    std::string Arg(const SRectangle<float>& v) const;
    std::string Arg(const SRectangle<unsigned>& v) const;
    std::string Arg(const SViewport& v) const;
    std::string Arg(const SVertexElement& v) const;
    std::string Arg(const SStatisticsMode& v) const;
    // "(a, b, ...)" with the given brackets.
    static std::string Tuple(char open, std::initializer_list<std::string> parts, char close);
    template <class E>
    requires std::is_enum_v<E> std::string Arg(E v)
    const { return Arg(static_cast<unsigned>(v)); }

    mutable std::vector<std::string> m_Calls;
    std::map<std::string, bool> m_Answers;
    std::map<std::string, unsigned> m_Numbers;
    std::map<std::string, RETVAL> m_Results;
    std::map<std::string, bool> m_NullHandles;
    std::deque<unsigned char> m_HandleBytes; // one byte per handle handed out, in order
    HANDLE_TYPE m_Current;
    unsigned char m_DefaultContext;
};

// Installs the recording processor behind the state processor's factory for render cores 7 and 8
// and the factory in the HAL context's table, for the lifetime of the object.
class CRecordingStateProcessorFactory
{
public:
    CRecordingStateProcessorFactory();
    ~CRecordingStateProcessorFactory();
    CRecordingStateProcessorFactory(const CRecordingStateProcessorFactory&) = delete;
    CRecordingStateProcessorFactory& operator=(const CRecordingStateProcessorFactory&) = delete;

    // Every new processor starts with the limits of its generation as the interface gives them
    // (StateProcessorInterfaceCaps); a test may adjust them here for the processors it makes.
    static std::function<void(SStateProcessorCaps&)>& CapsAdjustment();

private:
    STATE_PROCESSOR_CONSTRUCTOR m_Saved575;
    STATE_PROCESSOR_CONSTRUCTOR m_Saved6;
    RETVAL (*m_SavedFactory)(CContext*, CPrivateStateProcessor*&);
};

} // namespace gen6test
