// The recording state processor's operations: each records its call and answers as told.
#include "tests/gen6/support/RecordingStateProcessor.h"

namespace gen6test
{

HANDLE_TYPE CRecordingStateProcessor::CreateSWStateContext()
{
    Rec("CreateSWStateContext");
    return NewHandle("CreateSWStateContext");
}

bool CRecordingStateProcessor::SetSWStateContext(HANDLE_TYPE context)
{
    Rec("SetSWStateContext", context);
    m_Current = context;
    return Answer("SetSWStateContext");
}

bool CRecordingStateProcessor::CopySWStateContext(HANDLE_TYPE source)
{
    Rec("CopySWStateContext", source);
    return Answer("CopySWStateContext");
}

void CRecordingStateProcessor::DeleteSWStateContext(HANDLE_TYPE context)
{
    Rec("DeleteSWStateContext", context);
}

HANDLE_TYPE CRecordingStateProcessor::GetDefaultSWStateHandle()
{
    Rec("GetDefaultSWStateHandle");
    return DefaultHandle();
}

HANDLE_TYPE CRecordingStateProcessor::GetCurrentSWStateHandle()
{
    Rec("GetCurrentSWStateHandle");
    return m_Current;
}

unsigned CRecordingStateProcessor::GetSendStateSize()
{
    Rec("GetSendStateSize");
    return Number("GetSendStateSize");
}

bool CRecordingStateProcessor::SendState(unsigned char*& cursor)
{
    Rec("SendState", cursor);
    return Answer("SendState");
}

unsigned CRecordingStateProcessor::GetSyncStateSize()
{
    Rec("GetSyncStateSize");
    return Number("GetSyncStateSize");
}

bool CRecordingStateProcessor::SyncState(unsigned char*& cursor)
{
    Rec("SyncState", cursor);
    return Answer("SyncState");
}

bool CRecordingStateProcessor::ValidateState()
{
    Rec("ValidateState");
    return Answer("ValidateState");
}

bool CRecordingStateProcessor::ValidateTokenState()
{
    Rec("ValidateTokenState");
    return Answer("ValidateTokenState");
}

bool CRecordingStateProcessor::IsPipelineDirty()
{
    Rec("IsPipelineDirty");
    return Answer("IsPipelineDirty");
}

RETVAL CRecordingStateProcessor::BindPipeline()
{
    Rec("BindPipeline");
    return Result("BindPipeline");
}

void CRecordingStateProcessor::SetReadAfterWriteHazard()
{
    Rec("SetReadAfterWriteHazard");
}

DEPTH_BUFFER_RESOLVE_TYPE CRecordingStateProcessor::GetDepthBufferResolveType()
{
    Rec("GetDepthBufferResolveType");
    return Number("GetDepthBufferResolveType");
}

void CRecordingStateProcessor::GetHiZSeparateStencilEnableState(bool& hiz, bool& separateStencil)
{
    Rec("GetHiZSeparateStencilEnableState");
    hiz = false;
    separateStencil = false;
}

void CRecordingStateProcessor::DeleteTextureBlendState(HANDLE_TYPE state)
{
    Rec("DeleteTextureBlendState", state);
}

HANDLE_TYPE CRecordingStateProcessor::CreateVertexShader(CVertexShader* shader)
{
    Rec("CreateVertexShader", shader);
    return NewHandle("CreateVertexShader");
}

bool CRecordingStateProcessor::SetVertexShader(HANDLE_TYPE shader)
{
    Rec("SetVertexShader", shader);
    return Answer("SetVertexShader");
}

void CRecordingStateProcessor::DeleteVertexShader(HANDLE_TYPE shader)
{
    Rec("DeleteVertexShader", shader);
}

HANDLE_TYPE CRecordingStateProcessor::CreateHullShader(CHullShader* shader)
{
    Rec("CreateHullShader", shader);
    return NewHandle("CreateHullShader");
}

bool CRecordingStateProcessor::SetHullShader(HANDLE_TYPE shader)
{
    Rec("SetHullShader", shader);
    return Answer("SetHullShader");
}

void CRecordingStateProcessor::DeleteHullShader(HANDLE_TYPE shader)
{
    Rec("DeleteHullShader", shader);
}

HANDLE_TYPE CRecordingStateProcessor::CreateDomainShader(CDomainShader* shader)
{
    Rec("CreateDomainShader", shader);
    return NewHandle("CreateDomainShader");
}

bool CRecordingStateProcessor::SetDomainShader(HANDLE_TYPE shader)
{
    Rec("SetDomainShader", shader);
    return Answer("SetDomainShader");
}

void CRecordingStateProcessor::DeleteDomainShader(HANDLE_TYPE shader)
{
    Rec("DeleteDomainShader", shader);
}

HANDLE_TYPE CRecordingStateProcessor::CreateGeometryShader(CGeometryShader* shader)
{
    Rec("CreateGeometryShader", shader);
    return NewHandle("CreateGeometryShader");
}

bool CRecordingStateProcessor::SetGeometryShader(HANDLE_TYPE shader)
{
    Rec("SetGeometryShader", shader);
    return Answer("SetGeometryShader");
}

void CRecordingStateProcessor::DeleteGeometryShader(HANDLE_TYPE shader)
{
    Rec("DeleteGeometryShader", shader);
}

HANDLE_TYPE CRecordingStateProcessor::CreatePixelShader(CPixelShader* shader)
{
    Rec("CreatePixelShader", shader);
    return NewHandle("CreatePixelShader");
}

bool CRecordingStateProcessor::SetPixelShader(HANDLE_TYPE shader)
{
    Rec("SetPixelShader", shader);
    return Answer("SetPixelShader");
}

void CRecordingStateProcessor::DeletePixelShader(HANDLE_TYPE shader)
{
    Rec("DeletePixelShader", shader);
}

HANDLE_TYPE CRecordingStateProcessor::CreateComputeShader(CComputeShader* shader)
{
    Rec("CreateComputeShader", shader);
    return NewHandle("CreateComputeShader");
}

bool CRecordingStateProcessor::SetComputeShader(HANDLE_TYPE shader)
{
    Rec("SetComputeShader", shader);
    return Answer("SetComputeShader");
}

void CRecordingStateProcessor::DeleteComputeShader(HANDLE_TYPE shader)
{
    Rec("DeleteComputeShader", shader);
}

HANDLE_TYPE CRecordingStateProcessor::CreateSamplerState(CSamplerState* state)
{
    Rec("CreateSamplerState", state);
    return NewHandle("CreateSamplerState");
}

bool CRecordingStateProcessor::SetSamplerState(HANDLE_TYPE state, SHADER_TYPE stage, unsigned slot)
{
    Rec("SetSamplerState", state, stage, slot);
    return Answer("SetSamplerState");
}

void CRecordingStateProcessor::DeleteSamplerState(HANDLE_TYPE state)
{
    Rec("DeleteSamplerState", state);
}

HANDLE_TYPE CRecordingStateProcessor::CreateSurfaceState(CSurfaceState* state)
{
    Rec("CreateSurfaceState", state);
    return NewHandle("CreateSurfaceState");
}

bool CRecordingStateProcessor::SetSurfaceState(HANDLE_TYPE state, SHADER_TYPE stage, unsigned slot)
{
    Rec("SetSurfaceState", state, stage, slot);
    return Answer("SetSurfaceState");
}

bool CRecordingStateProcessor::SetComputeShaderUnorderedAccessSurfaceState(HANDLE_TYPE state, unsigned slot)
{
    Rec("SetComputeShaderUnorderedAccessSurfaceState", state, slot);
    return Answer("SetComputeShaderUnorderedAccessSurfaceState");
}

bool CRecordingStateProcessor::SetPixelShaderUnorderedAccessSurfaceState(HANDLE_TYPE state, unsigned slot)
{
    Rec("SetPixelShaderUnorderedAccessSurfaceState", state, slot);
    return Answer("SetPixelShaderUnorderedAccessSurfaceState");
}

bool CRecordingStateProcessor::SetColorBufferState(HANDLE_TYPE state, unsigned slot)
{
    Rec("SetColorBufferState", state, slot);
    return Answer("SetColorBufferState");
}

bool CRecordingStateProcessor::SetDepthBufferState(HANDLE_TYPE state)
{
    Rec("SetDepthBufferState", state);
    return Answer("SetDepthBufferState");
}

bool CRecordingStateProcessor::SetConstantBufferState(HANDLE_TYPE state, SHADER_TYPE stage, unsigned slot)
{
    Rec("SetConstantBufferState", state, stage, slot);
    return Answer("SetConstantBufferState");
}

bool CRecordingStateProcessor::SetStreamOutputBufferState(HANDLE_TYPE state, unsigned slot)
{
    Rec("SetStreamOutputBufferState", state, slot);
    return Answer("SetStreamOutputBufferState");
}

bool CRecordingStateProcessor::SetVertexBufferState(HANDLE_TYPE state, unsigned slot)
{
    Rec("SetVertexBufferState", state, slot);
    return Answer("SetVertexBufferState");
}

bool CRecordingStateProcessor::SetIndexBufferState(HANDLE_TYPE state)
{
    Rec("SetIndexBufferState", state);
    return Answer("SetIndexBufferState");
}

void CRecordingStateProcessor::DeleteSurfaceState(HANDLE_TYPE state)
{
    Rec("DeleteSurfaceState", state);
}

void CRecordingStateProcessor::DeleteSurfaceState(SLOT_TYPE slotType, SHADER_TYPE stage, unsigned slot,
                                                  HANDLE_TYPE state)
{
    Rec("DeleteSurfaceState", slotType, stage, slot, state);
}

void CRecordingStateProcessor::DeleteSurfaceStateWithMask(HANDLE_TYPE state, unsigned mask)
{
    Rec("DeleteSurfaceStateWithMask", state, mask);
}

HANDLE_TYPE CRecordingStateProcessor::CreateQueryBuffer(CBufferState* state)
{
    Rec("CreateQueryBuffer", state);
    return NewHandle("CreateQueryBuffer");
}

bool CRecordingStateProcessor::SetQueryBuffer(QUERY_TYPE type, HANDLE_TYPE state)
{
    Rec("SetQueryBuffer", type, state);
    return Answer("SetQueryBuffer");
}

void CRecordingStateProcessor::DeleteQueryBuffer(HANDLE_TYPE state)
{
    Rec("DeleteQueryBuffer", state);
}

HANDLE_TYPE CRecordingStateProcessor::CreateBlendState(CBlendState* state)
{
    Rec("CreateBlendState", state);
    return NewHandle("CreateBlendState");
}

bool CRecordingStateProcessor::SetBlendState(HANDLE_TYPE state)
{
    Rec("SetBlendState", state);
    return Answer("SetBlendState");
}

void CRecordingStateProcessor::DeleteBlendState(HANDLE_TYPE state)
{
    Rec("DeleteBlendState", state);
}

HANDLE_TYPE CRecordingStateProcessor::CreateDepthStencilState(CDepthStencilState* state)
{
    Rec("CreateDepthStencilState", state);
    return NewHandle("CreateDepthStencilState");
}

bool CRecordingStateProcessor::SetDepthStencilState(HANDLE_TYPE state)
{
    Rec("SetDepthStencilState", state);
    return Answer("SetDepthStencilState");
}

void CRecordingStateProcessor::DeleteDepthStencilState(HANDLE_TYPE state)
{
    Rec("DeleteDepthStencilState", state);
}

HANDLE_TYPE CRecordingStateProcessor::CreateRasterState(CRasterState* state)
{
    Rec("CreateRasterState", state);
    return NewHandle("CreateRasterState");
}

bool CRecordingStateProcessor::SetRasterState(HANDLE_TYPE state)
{
    Rec("SetRasterState", state);
    return Answer("SetRasterState");
}

void CRecordingStateProcessor::DeleteRasterState(HANDLE_TYPE state)
{
    Rec("DeleteRasterState", state);
}

unsigned CRecordingStateProcessor::GetVertexSize() const
{
    Rec("GetVertexSize");
    return Number("GetVertexSize");
}

bool CRecordingStateProcessor::SetAlphaReferenceValue(float value)
{
    Rec("SetAlphaReferenceValue", value);
    return Answer("SetAlphaReferenceValue");
}

bool CRecordingStateProcessor::SetAlphaTestEnable(bool enable)
{
    Rec("SetAlphaTestEnable", enable);
    return Answer("SetAlphaTestEnable");
}

bool CRecordingStateProcessor::SetAlphaTestFunction(RENDERSTATE_COMPARE_FUNCTION function)
{
    Rec("SetAlphaTestFunction", function);
    return Answer("SetAlphaTestFunction");
}

bool CRecordingStateProcessor::SetAlphaToCoverageEnable(bool enable)
{
    Rec("SetAlphaToCoverageEnable", enable);
    return Answer("SetAlphaToCoverageEnable");
}

bool CRecordingStateProcessor::SetAlphaToOneEnable(bool enable)
{
    Rec("SetAlphaToOneEnable", enable);
    return Answer("SetAlphaToOneEnable");
}

bool CRecordingStateProcessor::SetBackfaceStencilFailOperation(RENDERSTATE_STENCIL_OPERATION operation)
{
    Rec("SetBackfaceStencilFailOperation", operation);
    return Answer("SetBackfaceStencilFailOperation");
}

bool CRecordingStateProcessor::SetBackfaceStencilPassDepthFailOperation(
    RENDERSTATE_STENCIL_OPERATION operation)
{
    Rec("SetBackfaceStencilPassDepthFailOperation", operation);
    return Answer("SetBackfaceStencilPassDepthFailOperation");
}

bool CRecordingStateProcessor::SetBackfaceStencilPassDepthPassOperation(
    RENDERSTATE_STENCIL_OPERATION operation)
{
    Rec("SetBackfaceStencilPassDepthPassOperation", operation);
    return Answer("SetBackfaceStencilPassDepthPassOperation");
}

bool CRecordingStateProcessor::SetBackfaceStencilReferenceValue(unsigned value)
{
    Rec("SetBackfaceStencilReferenceValue", value);
    return Answer("SetBackfaceStencilReferenceValue");
}

bool CRecordingStateProcessor::SetBackfaceStencilTestFunction(RENDERSTATE_COMPARE_FUNCTION function)
{
    Rec("SetBackfaceStencilTestFunction", function);
    return Answer("SetBackfaceStencilTestFunction");
}

bool CRecordingStateProcessor::SetBackfaceStencilTestMask(unsigned mask)
{
    Rec("SetBackfaceStencilTestMask", mask);
    return Answer("SetBackfaceStencilTestMask");
}

bool CRecordingStateProcessor::SetBackfaceStencilWriteMask(unsigned mask)
{
    Rec("SetBackfaceStencilWriteMask", mask);
    return Answer("SetBackfaceStencilWriteMask");
}

bool CRecordingStateProcessor::SetBackfaceFillMode(RENDERSTATE_FILL_MODE mode)
{
    Rec("SetBackfaceFillMode", mode);
    return Answer("SetBackfaceFillMode");
}

bool CRecordingStateProcessor::SetChromaKeyValue(unsigned index, SColor low, SColor high)
{
    Rec("SetChromaKeyValue", index, low, high);
    return Answer("SetChromaKeyValue");
}

bool CRecordingStateProcessor::SetClipGuardBand(SRectangle<float> band)
{
    Rec("SetClipGuardBand", band);
    return Answer("SetClipGuardBand");
}

bool CRecordingStateProcessor::SetClipGuardBandTestEnable(bool enable)
{
    Rec("SetClipGuardBandTestEnable", enable);
    return Answer("SetClipGuardBandTestEnable");
}

bool CRecordingStateProcessor::SetClipViewportXYTestEnable(bool enable)
{
    Rec("SetClipViewportXYTestEnable", enable);
    return Answer("SetClipViewportXYTestEnable");
}

bool CRecordingStateProcessor::SetClipViewportZTestEnable(bool enable)
{
    Rec("SetClipViewportZTestEnable", enable);
    return Answer("SetClipViewportZTestEnable");
}

bool CRecordingStateProcessor::SetColorBlendClampRange(RENDERSTATE_COLOR_CLAMP_RANGE range)
{
    Rec("SetColorBlendClampRange", range);
    return Answer("SetColorBlendClampRange");
}

bool CRecordingStateProcessor::SetColorBlendConstant(SColor color)
{
    Rec("SetColorBlendConstant", color);
    return Answer("SetColorBlendConstant");
}

bool CRecordingStateProcessor::SetColorBlendDestinationFactor(RENDERSTATE_BLEND_FACTOR factor)
{
    Rec("SetColorBlendDestinationFactor", factor);
    return Answer("SetColorBlendDestinationFactor");
}

bool CRecordingStateProcessor::SetColorBlendFunction(RENDERSTATE_BLEND_FUNCTION function)
{
    Rec("SetColorBlendFunction", function);
    return Answer("SetColorBlendFunction");
}

bool CRecordingStateProcessor::SetColorBlendEnable(unsigned renderTarget, bool enable)
{
    Rec("SetColorBlendEnable", renderTarget, enable);
    return Answer("SetColorBlendEnable");
}

bool CRecordingStateProcessor::SetColorBlendPostClampEnable(unsigned renderTarget, bool enable)
{
    Rec("SetColorBlendPostClampEnable", renderTarget, enable);
    return Answer("SetColorBlendPostClampEnable");
}

bool CRecordingStateProcessor::SetColorBlendPreClampEnable(unsigned renderTarget, bool enable)
{
    Rec("SetColorBlendPreClampEnable", renderTarget, enable);
    return Answer("SetColorBlendPreClampEnable");
}

bool CRecordingStateProcessor::SetColorBlendSourceFactor(RENDERSTATE_BLEND_FACTOR factor)
{
    Rec("SetColorBlendSourceFactor", factor);
    return Answer("SetColorBlendSourceFactor");
}

bool CRecordingStateProcessor::SetColorDitherEnable(bool enable)
{
    Rec("SetColorDitherEnable", enable);
    return Answer("SetColorDitherEnable");
}

bool CRecordingStateProcessor::SetColorWriteEnable(bool enable)
{
    Rec("SetColorWriteEnable", enable);
    return Answer("SetColorWriteEnable");
}

bool CRecordingStateProcessor::SetCullMode(RENDERSTATE_CULL_MODE mode)
{
    Rec("SetCullMode", mode);
    return Answer("SetCullMode");
}

bool CRecordingStateProcessor::SetDefaultColorInterpolationMode(SHADER_INTERPOLATION_MODE mode)
{
    Rec("SetDefaultColorInterpolationMode", mode);
    return Answer("SetDefaultColorInterpolationMode");
}

bool CRecordingStateProcessor::SetDefaultDepth(float depth)
{
    Rec("SetDefaultDepth", depth);
    return Answer("SetDefaultDepth");
}

bool CRecordingStateProcessor::SetDefaultDepthOverrideEnable(bool enable)
{
    Rec("SetDefaultDepthOverrideEnable", enable);
    return Answer("SetDefaultDepthOverrideEnable");
}

bool CRecordingStateProcessor::SetDefaultFogInterpolationMode(SHADER_INTERPOLATION_MODE mode)
{
    Rec("SetDefaultFogInterpolationMode", mode);
    return Answer("SetDefaultFogInterpolationMode");
}

bool CRecordingStateProcessor::SetDefaultPointWidth(float width)
{
    Rec("SetDefaultPointWidth", width);
    return Answer("SetDefaultPointWidth");
}

bool CRecordingStateProcessor::SetDefaultPointWidthOverrideEnable(bool enable)
{
    Rec("SetDefaultPointWidthOverrideEnable", enable);
    return Answer("SetDefaultPointWidthOverrideEnable");
}

bool CRecordingStateProcessor::SetDefaultPrimaryColor(SColor color)
{
    Rec("SetDefaultPrimaryColor", color);
    return Answer("SetDefaultPrimaryColor");
}

bool CRecordingStateProcessor::SetDefaultPrimaryColorOverrideEnable(bool enable)
{
    Rec("SetDefaultPrimaryColorOverrideEnable", enable);
    return Answer("SetDefaultPrimaryColorOverrideEnable");
}

bool CRecordingStateProcessor::SetDefaultSecondaryColor(SColor color)
{
    Rec("SetDefaultSecondaryColor", color);
    return Answer("SetDefaultSecondaryColor");
}

bool CRecordingStateProcessor::SetDefaultSecondaryColorOverrideEnable(bool enable)
{
    Rec("SetDefaultSecondaryColorOverrideEnable", enable);
    return Answer("SetDefaultSecondaryColorOverrideEnable");
}

bool CRecordingStateProcessor::SetDefaultTextureCoordinateInterpolationMode(SHADER_INTERPOLATION_MODE mode)
{
    Rec("SetDefaultTextureCoordinateInterpolationMode", mode);
    return Answer("SetDefaultTextureCoordinateInterpolationMode");
}

bool CRecordingStateProcessor::SetDepthBufferCoordinateOffsetEnable(bool enable)
{
    Rec("SetDepthBufferCoordinateOffsetEnable", enable);
    return Answer("SetDepthBufferCoordinateOffsetEnable");
}

bool CRecordingStateProcessor::SetDepthBufferCoordinateOffset(long x, long y)
{
    Rec("SetDepthBufferCoordinateOffset", x, y);
    return Answer("SetDepthBufferCoordinateOffset");
}

bool CRecordingStateProcessor::SetDepthRange(unsigned viewport, SRange<float> range)
{
    Rec("SetDepthRange", viewport, range);
    return Answer("SetDepthRange");
}

bool CRecordingStateProcessor::SetDepthTestEnable(bool enable)
{
    Rec("SetDepthTestEnable", enable);
    return Answer("SetDepthTestEnable");
}

bool CRecordingStateProcessor::SetDepthTestFunction(RENDERSTATE_COMPARE_FUNCTION function)
{
    Rec("SetDepthTestFunction", function);
    return Answer("SetDepthTestFunction");
}

bool CRecordingStateProcessor::SetDepthWriteEnable(bool enable)
{
    Rec("SetDepthWriteEnable", enable);
    return Answer("SetDepthWriteEnable");
}

bool CRecordingStateProcessor::SetDitherOffset(unsigned x, unsigned y)
{
    Rec("SetDitherOffset", x, y);
    return Answer("SetDitherOffset");
}

bool CRecordingStateProcessor::SetDoubleSidedStencilEnable(bool enable)
{
    Rec("SetDoubleSidedStencilEnable", enable);
    return Answer("SetDoubleSidedStencilEnable");
}

bool CRecordingStateProcessor::SetDrawingRectangle(SRectangle<unsigned> rectangle)
{
    Rec("SetDrawingRectangle", rectangle);
    return Answer("SetDrawingRectangle");
}

bool CRecordingStateProcessor::SetDrawingRectangleOrigin(long x, long y)
{
    Rec("SetDrawingRectangleOrigin", x, y);
    return Answer("SetDrawingRectangleOrigin");
}

void CRecordingStateProcessor::ForceDirtyState(unsigned mask)
{
    Rec("ForceDirtyState", mask);
}

bool CRecordingStateProcessor::SetEarlyDepthTestEnable(bool enable)
{
    Rec("SetEarlyDepthTestEnable", enable);
    return Answer("SetEarlyDepthTestEnable");
}

bool CRecordingStateProcessor::SetFogColor(SColor color)
{
    Rec("SetFogColor", color);
    return Answer("SetFogColor");
}

bool CRecordingStateProcessor::SetFogEnable(bool enable)
{
    Rec("SetFogEnable", enable);
    return Answer("SetFogEnable");
}

bool CRecordingStateProcessor::SetFogFunction(RENDERSTATE_FOG_FUNCTION function)
{
    Rec("SetFogFunction", function);
    return Answer("SetFogFunction");
}

bool CRecordingStateProcessor::SetFogSource(RENDERSTATE_FOG_SOURCE source)
{
    Rec("SetFogSource", source);
    return Answer("SetFogSource");
}

bool CRecordingStateProcessor::SetFogLinearConstants(float start, float end)
{
    Rec("SetFogLinearConstants", start, end);
    return Answer("SetFogLinearConstants");
}

bool CRecordingStateProcessor::SetFogDensity(float density)
{
    Rec("SetFogDensity", density);
    return Answer("SetFogDensity");
}

bool CRecordingStateProcessor::SetFrontfaceFillMode(RENDERSTATE_FILL_MODE mode)
{
    Rec("SetFrontfaceFillMode", mode);
    return Answer("SetFrontfaceFillMode");
}

bool CRecordingStateProcessor::SetFrontWindingMode(RENDERSTATE_FRONT_WINDING mode)
{
    Rec("SetFrontWindingMode", mode);
    return Answer("SetFrontWindingMode");
}

bool CRecordingStateProcessor::SetGeometryShaderConstantRegister(unsigned index, const SVector4<float>& value)
{
    Rec("SetGeometryShaderConstantRegister", index, value);
    return Answer("SetGeometryShaderConstantRegister");
}

bool CRecordingStateProcessor::SetGlobalDepthOffsetClamp(float clamp)
{
    Rec("SetGlobalDepthOffsetClamp", clamp);
    return Answer("SetGlobalDepthOffsetClamp");
}

bool CRecordingStateProcessor::SetGlobalDepthOffsetConstant(float constant)
{
    Rec("SetGlobalDepthOffsetConstant", constant);
    return Answer("SetGlobalDepthOffsetConstant");
}

bool CRecordingStateProcessor::SetGlobalDepthOffsetEnable(bool enable)
{
    Rec("SetGlobalDepthOffsetEnable", enable);
    return Answer("SetGlobalDepthOffsetEnable");
}

bool CRecordingStateProcessor::SetGlobalDepthOffsetSolidEnable(bool enable)
{
    Rec("SetGlobalDepthOffsetSolidEnable", enable);
    return Answer("SetGlobalDepthOffsetSolidEnable");
}

bool CRecordingStateProcessor::SetGlobalDepthOffsetWireframeEnable(bool enable)
{
    Rec("SetGlobalDepthOffsetWireframeEnable", enable);
    return Answer("SetGlobalDepthOffsetWireframeEnable");
}

bool CRecordingStateProcessor::SetGlobalDepthOffsetPointEnable(bool enable)
{
    Rec("SetGlobalDepthOffsetPointEnable", enable);
    return Answer("SetGlobalDepthOffsetPointEnable");
}

bool CRecordingStateProcessor::SetGlobalDepthOffsetScale(float scale)
{
    Rec("SetGlobalDepthOffsetScale", scale);
    return Answer("SetGlobalDepthOffsetScale");
}

bool CRecordingStateProcessor::SetIndependentAlphaBlendDestinationFactor(RENDERSTATE_BLEND_FACTOR factor)
{
    Rec("SetIndependentAlphaBlendDestinationFactor", factor);
    return Answer("SetIndependentAlphaBlendDestinationFactor");
}

bool CRecordingStateProcessor::SetIndependentAlphaBlendEnable(bool enable)
{
    Rec("SetIndependentAlphaBlendEnable", enable);
    return Answer("SetIndependentAlphaBlendEnable");
}

bool CRecordingStateProcessor::SetIndependentAlphaBlendFunction(RENDERSTATE_BLEND_FUNCTION function)
{
    Rec("SetIndependentAlphaBlendFunction", function);
    return Answer("SetIndependentAlphaBlendFunction");
}

bool CRecordingStateProcessor::SetIndependentAlphaBlendSourceFactor(RENDERSTATE_BLEND_FACTOR factor)
{
    Rec("SetIndependentAlphaBlendSourceFactor", factor);
    return Answer("SetIndependentAlphaBlendSourceFactor");
}

bool CRecordingStateProcessor::SetIndexBuffer(CBufferResource* resource)
{
    Rec("SetIndexBuffer", resource);
    return Answer("SetIndexBuffer");
}

bool CRecordingStateProcessor::SetIndexBufferAddressOffset(unsigned offset)
{
    Rec("SetIndexBufferAddressOffset", offset);
    return Answer("SetIndexBufferAddressOffset");
}

bool CRecordingStateProcessor::SetIndexBufferCutEnable(bool enable)
{
    Rec("SetIndexBufferCutEnable", enable);
    return Answer("SetIndexBufferCutEnable");
}

bool CRecordingStateProcessor::SetIndexBufferFormat(SURFACE_FORMAT format)
{
    Rec("SetIndexBufferFormat", format);
    return Answer("SetIndexBufferFormat");
}

bool CRecordingStateProcessor::SetLastPixelEnable(bool enable)
{
    Rec("SetLastPixelEnable", enable);
    return Answer("SetLastPixelEnable");
}

bool CRecordingStateProcessor::SetLineAntialiasingEnable(bool enable)
{
    Rec("SetLineAntialiasingEnable", enable);
    return Answer("SetLineAntialiasingEnable");
}

bool CRecordingStateProcessor::SetLineAntialiasingRegionWidth(RENDERSTATE_ANTIALIASING_REGION_WIDTH width)
{
    Rec("SetLineAntialiasingRegionWidth", width);
    return Answer("SetLineAntialiasingRegionWidth");
}

bool CRecordingStateProcessor::SetLineEndCapAntialiasingRegionWidth(
    RENDERSTATE_ANTIALIASING_REGION_WIDTH width)
{
    Rec("SetLineEndCapAntialiasingRegionWidth", width);
    return Answer("SetLineEndCapAntialiasingRegionWidth");
}

bool CRecordingStateProcessor::SetLineStippleEnable(bool enable)
{
    Rec("SetLineStippleEnable", enable);
    return Answer("SetLineStippleEnable");
}

bool CRecordingStateProcessor::SetLineStipplePattern(unsigned pattern)
{
    Rec("SetLineStipplePattern", pattern);
    return Answer("SetLineStipplePattern");
}

bool CRecordingStateProcessor::SetLineStippleRepeatCount(unsigned count)
{
    Rec("SetLineStippleRepeatCount", count);
    return Answer("SetLineStippleRepeatCount");
}

bool CRecordingStateProcessor::SetLineWidth(float width)
{
    Rec("SetLineWidth", width);
    return Answer("SetLineWidth");
}

bool CRecordingStateProcessor::SetLogicOpEnable(unsigned renderTarget, bool enable)
{
    Rec("SetLogicOpEnable", renderTarget, enable);
    return Answer("SetLogicOpEnable");
}

void CRecordingStateProcessor::DisableLogicOp()
{
    Rec("DisableLogicOp");
}

bool CRecordingStateProcessor::SetLogicOpFunction(RENDERSTATE_LOGICOPFUNCTION function)
{
    Rec("SetLogicOpFunction", function);
    return Answer("SetLogicOpFunction");
}

bool CRecordingStateProcessor::SetMonochromeFilterDimensions(unsigned width, unsigned height)
{
    Rec("SetMonochromeFilterDimensions", width, height);
    return Answer("SetMonochromeFilterDimensions");
}

bool CRecordingStateProcessor::SetMultisampleEnable(bool enable)
{
    Rec("SetMultisampleEnable", enable);
    return Answer("SetMultisampleEnable");
}

bool CRecordingStateProcessor::SetPaletteColors(const void* colors)
{
    Rec("SetPaletteColors", colors);
    return Answer("SetPaletteColors");
}

bool CRecordingStateProcessor::SetPixelShaderConstantRegister(unsigned index, const SVector4<float>& value)
{
    Rec("SetPixelShaderConstantRegister", index, value);
    return Answer("SetPixelShaderConstantRegister");
}

bool CRecordingStateProcessor::SetPointSpriteEnable(unsigned unit, bool enable)
{
    Rec("SetPointSpriteEnable", unit, enable);
    return Answer("SetPointSpriteEnable");
}

bool CRecordingStateProcessor::SetPointSpriteOriginMode(unsigned unit,
                                                        RENDERSTATE_POINTSPRITE_ORIGIN_MODE mode)
{
    Rec("SetPointSpriteOriginMode", unit, mode);
    return Answer("SetPointSpriteOriginMode");
}

bool CRecordingStateProcessor::SetPointWidthMin(float width)
{
    Rec("SetPointWidthMin", width);
    return Answer("SetPointWidthMin");
}

bool CRecordingStateProcessor::SetPointWidthMax(float width)
{
    Rec("SetPointWidthMax", width);
    return Answer("SetPointWidthMax");
}

bool CRecordingStateProcessor::SetPolygonStippleEnable(bool enable)
{
    Rec("SetPolygonStippleEnable", enable);
    return Answer("SetPolygonStippleEnable");
}

bool CRecordingStateProcessor::SetPolygonStippleOffsets(unsigned x, unsigned y)
{
    Rec("SetPolygonStippleOffsets", x, y);
    return Answer("SetPolygonStippleOffsets");
}

bool CRecordingStateProcessor::SetPolygonStipplePattern(const void* pattern)
{
    Rec("SetPolygonStipplePattern", pattern);
    return Answer("SetPolygonStipplePattern");
}

bool CRecordingStateProcessor::SetPrimitiveTopology(PRIMITIVE_TOPOLOGY_TYPE topology)
{
    Rec("SetPrimitiveTopology", topology);
    return Answer("SetPrimitiveTopology");
}

bool CRecordingStateProcessor::SetProvokingVertexMode(RENDERSTATE_PROVOKING_VERTEX mode)
{
    Rec("SetProvokingVertexMode", mode);
    return Answer("SetProvokingVertexMode");
}

bool CRecordingStateProcessor::SetRenderTargetComponentWriteEnables(unsigned renderTarget, bool red,
                                                                    bool green, bool blue, bool alpha)
{
    Rec("SetRenderTargetComponentWriteEnables", renderTarget, red, green, blue, alpha);
    return Answer("SetRenderTargetComponentWriteEnables");
}

bool CRecordingStateProcessor::SetSampleMask(unsigned mask)
{
    Rec("SetSampleMask", mask);
    return Answer("SetSampleMask");
}

bool CRecordingStateProcessor::SetScissorRectangle(unsigned index, SRectangle<unsigned> rectangle)
{
    Rec("SetScissorRectangle", index, rectangle);
    return Answer("SetScissorRectangle");
}

bool CRecordingStateProcessor::SetScissorRectangleEnable(bool enable)
{
    Rec("SetScissorRectangleEnable", enable);
    return Answer("SetScissorRectangleEnable");
}

bool CRecordingStateProcessor::SetSpanStippleEnable(bool enable)
{
    Rec("SetSpanStippleEnable", enable);
    return Answer("SetSpanStippleEnable");
}

bool CRecordingStateProcessor::SetSpanStippleMask(unsigned mask)
{
    Rec("SetSpanStippleMask", mask);
    return Answer("SetSpanStippleMask");
}

bool CRecordingStateProcessor::SetStatisticsEnable(bool enable)
{
    Rec("SetStatisticsEnable", enable);
    return Answer("SetStatisticsEnable");
}

bool CRecordingStateProcessor::SetStatisticsMode(SStatisticsMode mode)
{
    Rec("SetStatisticsMode", mode);
    return Answer("SetStatisticsMode");
}

bool CRecordingStateProcessor::SetStencilFailOperation(RENDERSTATE_STENCIL_OPERATION operation)
{
    Rec("SetStencilFailOperation", operation);
    return Answer("SetStencilFailOperation");
}

bool CRecordingStateProcessor::SetStencilPassDepthFailOperation(RENDERSTATE_STENCIL_OPERATION operation)
{
    Rec("SetStencilPassDepthFailOperation", operation);
    return Answer("SetStencilPassDepthFailOperation");
}

bool CRecordingStateProcessor::SetStencilPassDepthPassOperation(RENDERSTATE_STENCIL_OPERATION operation)
{
    Rec("SetStencilPassDepthPassOperation", operation);
    return Answer("SetStencilPassDepthPassOperation");
}

bool CRecordingStateProcessor::SetStencilReferenceValue(unsigned value)
{
    Rec("SetStencilReferenceValue", value);
    return Answer("SetStencilReferenceValue");
}

bool CRecordingStateProcessor::SetStencilTestEnable(bool enable)
{
    Rec("SetStencilTestEnable", enable);
    return Answer("SetStencilTestEnable");
}

bool CRecordingStateProcessor::SetStencilTestFunction(RENDERSTATE_COMPARE_FUNCTION function)
{
    Rec("SetStencilTestFunction", function);
    return Answer("SetStencilTestFunction");
}

bool CRecordingStateProcessor::SetStencilTestMask(unsigned mask)
{
    Rec("SetStencilTestMask", mask);
    return Answer("SetStencilTestMask");
}

bool CRecordingStateProcessor::SetStencilWriteEnable(bool enable)
{
    Rec("SetStencilWriteEnable", enable);
    return Answer("SetStencilWriteEnable");
}

bool CRecordingStateProcessor::SetStencilWriteMask(unsigned mask)
{
    Rec("SetStencilWriteMask", mask);
    return Answer("SetStencilWriteMask");
}

bool CRecordingStateProcessor::SetStreamOutputBufferOffset(unsigned slot, unsigned offset)
{
    Rec("SetStreamOutputBufferOffset", slot, offset);
    return Answer("SetStreamOutputBufferOffset");
}

bool CRecordingStateProcessor::SetTextureBlendGlobalConstant(SVector4<float> value)
{
    Rec("SetTextureBlendGlobalConstant", value);
    return Answer("SetTextureBlendGlobalConstant");
}

bool CRecordingStateProcessor::SetTextureBlendStageConstant(unsigned stage, SVector4<float> value)
{
    Rec("SetTextureBlendStageConstant", stage, value);
    return Answer("SetTextureBlendStageConstant");
}

bool CRecordingStateProcessor::SetTextureCoordinateBindingEnable(bool enable)
{
    Rec("SetTextureCoordinateBindingEnable", enable);
    return Answer("SetTextureCoordinateBindingEnable");
}

bool CRecordingStateProcessor::SetTextureCoordinateBinding(unsigned unit, unsigned binding)
{
    Rec("SetTextureCoordinateBinding", unit, binding);
    return Answer("SetTextureCoordinateBinding");
}

bool CRecordingStateProcessor::SetTextureCoordinateWrapShortestEnable(unsigned unit, bool u, bool v, bool w)
{
    Rec("SetTextureCoordinateWrapShortestEnable", unit, u, v, w);
    return Answer("SetTextureCoordinateWrapShortestEnable");
}

bool CRecordingStateProcessor::SetTwoSidedColorEnable(bool enable)
{
    Rec("SetTwoSidedColorEnable", enable);
    return Answer("SetTwoSidedColorEnable");
}

bool CRecordingStateProcessor::SetUsePointWidthState(bool enable)
{
    Rec("SetUsePointWidthState", enable);
    return Answer("SetUsePointWidthState");
}

bool CRecordingStateProcessor::SetVertexBuffer(unsigned slot, CBufferResource* resource)
{
    Rec("SetVertexBuffer", slot, resource);
    return Answer("SetVertexBuffer");
}

bool CRecordingStateProcessor::SetVertexBufferAccessMode(unsigned slot, VERTEXBUFFER_ACCESS_MODE mode)
{
    Rec("SetVertexBufferAccessMode", slot, mode);
    return Answer("SetVertexBufferAccessMode");
}

bool CRecordingStateProcessor::SetVertexBufferInstanceDataStepRate(unsigned slot, unsigned rate)
{
    Rec("SetVertexBufferInstanceDataStepRate", slot, rate);
    return Answer("SetVertexBufferInstanceDataStepRate");
}

bool CRecordingStateProcessor::SetVertexBufferAddressOffset(unsigned slot, unsigned offset)
{
    Rec("SetVertexBufferAddressOffset", slot, offset);
    return Answer("SetVertexBufferAddressOffset");
}

bool CRecordingStateProcessor::SetVertexBufferPitch(unsigned slot, unsigned pitch)
{
    Rec("SetVertexBufferPitch", slot, pitch);
    return Answer("SetVertexBufferPitch");
}

bool CRecordingStateProcessor::SetVertexCacheInvalidateEnable(bool enable)
{
    Rec("SetVertexCacheInvalidateEnable", enable);
    return Answer("SetVertexCacheInvalidateEnable");
}

bool CRecordingStateProcessor::SetVertexElement(unsigned index, SVertexElement element)
{
    Rec("SetVertexElement", index, element);
    return Answer("SetVertexElement");
}

bool CRecordingStateProcessor::SetVertexElementBindingEnable(bool enable)
{
    Rec("SetVertexElementBindingEnable", enable);
    return Answer("SetVertexElementBindingEnable");
}

bool CRecordingStateProcessor::SetVertexElementBinding(unsigned element, unsigned binding)
{
    Rec("SetVertexElementBinding", element, binding);
    return Answer("SetVertexElementBinding");
}

bool CRecordingStateProcessor::SetVertexPositionSpace(VERTEXSTATE_POSITION_SPACE space)
{
    Rec("SetVertexPositionSpace", space);
    return Answer("SetVertexPositionSpace");
}

bool CRecordingStateProcessor::SetVertexShaderConstantRegister(unsigned index, const SVector4<float>& value)
{
    Rec("SetVertexShaderConstantRegister", index, value);
    return Answer("SetVertexShaderConstantRegister");
}

bool CRecordingStateProcessor::SetViewport(unsigned index, const SViewport& viewport)
{
    Rec("SetViewport", index, viewport);
    return Answer("SetViewport");
}

bool CRecordingStateProcessor::SetColorClearBpp(COLOR_CLEAR_BPP bpp)
{
    Rec("SetColorClearBpp", bpp);
    return Answer("SetColorClearBpp");
}

unsigned CRecordingStateProcessor::GetUnorderedAccessCounterCopySize() const
{
    Rec("GetUnorderedAccessCounterCopySize");
    return Number("GetUnorderedAccessCounterCopySize");
}

unsigned CRecordingStateProcessor::GetUnorderedAccessViewCounterInitSize() const
{
    Rec("GetUnorderedAccessViewCounterInitSize");
    return Number("GetUnorderedAccessViewCounterInitSize");
}

bool CRecordingStateProcessor::SendUnorderedAccessCounterCopy(CResource* resource, unsigned offset,
                                                              HANDLE_TYPE view, unsigned char*& cursor)
{
    Rec("SendUnorderedAccessCounterCopy", resource, offset, view, cursor);
    return Answer("SendUnorderedAccessCounterCopy");
}

bool CRecordingStateProcessor::SendUnorderedAccessViewCounterInit(HANDLE_TYPE view, unsigned value,
                                                                  unsigned char*& cursor)
{
    Rec("SendUnorderedAccessViewCounterInit", view, value, cursor);
    return Answer("SendUnorderedAccessViewCounterInit");
}

void CRecordingStateProcessor::DecrementQueryCount()
{
    Rec("DecrementQueryCount");
}

void CRecordingStateProcessor::IncrementQueryCount()
{
    Rec("IncrementQueryCount");
}

void CRecordingStateProcessor::glBitmapRestoreStates()
{
    Rec("glBitmapRestoreStates");
}

void CRecordingStateProcessor::glBitmapSaveStates()
{
    Rec("glBitmapSaveStates");
}

void CRecordingStateProcessor::SetSurfaceStatesDirty()
{
    Rec("SetSurfaceStatesDirty");
}

void CRecordingStateProcessor::SetSurfaceFormat(HANDLE_TYPE state, SHADER_TYPE stage, SURFACE_FORMAT format)
{
    Rec("SetSurfaceFormat", state, stage, format);
}

RETVAL CRecordingStateProcessor::CreateStreamVertexBufferIndexResource(CSurfaceState* state)
{
    Rec("CreateStreamVertexBufferIndexResource", state);
    return Result("CreateStreamVertexBufferIndexResource");
}

CResource* CRecordingStateProcessor::GetStreamVertexBufferIndexResource(CResource* resource)
{
    Rec("GetStreamVertexBufferIndexResource", resource);
    return nullptr;
}

void CRecordingStateProcessor::DeleteStreamVertexBufferIndexResource(CSurfaceState* state)
{
    Rec("DeleteStreamVertexBufferIndexResource", state);
}

bool CRecordingStateProcessor::FreeSystemMemory()
{
    Rec("FreeSystemMemory");
    return Answer("FreeSystemMemory");
}

bool CRecordingStateProcessor::FreeVideoMemory()
{
    Rec("FreeVideoMemory");
    return Answer("FreeVideoMemory");
}

RETVAL CRecordingStateProcessor::Present()
{
    Rec("Present");
    return Result("Present");
}

void CRecordingStateProcessor::ResetIndirectState()
{
    Rec("ResetIndirectState");
}

void CRecordingStateProcessor::ResetDirtyFlags()
{
    Rec("ResetDirtyFlags");
}

void CRecordingStateProcessor::SetStateProcessorContext(const void* record)
{
    Rec("SetStateProcessorContext", record);
}

unsigned CRecordingStateProcessor::GetMaxNumOfThreadsWritingToSO() const
{
    Rec("GetMaxNumOfThreadsWritingToSO");
    return Number("GetMaxNumOfThreadsWritingToSO");
}

} // namespace gen6test
