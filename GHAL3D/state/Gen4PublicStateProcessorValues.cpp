// CGen4PublicStateProcessor: the setters that keep an API value in the family's software state for the
// pipeline binding to convert. Each compares (floats as bits), stores and marks its Gen4DirtyFlags bit.
#include "GHAL3D/state/Gen4PublicStateProcessor.h"

#include <cstring>

namespace GHAL3D
{

namespace
{

// Stores the value when its bytes differ; true when it changed.
template <class T>
bool Store(T& field, const T& value)
{
    // Comparing bytes instead of values makes 0.0f and -0.0f different, so switching between them
    // marks a change. A NaN stored again with the same bits is equal and marks nothing, where a
    // comparison with == would report a change each time.
    if (std::memcmp(&field, &value, sizeof(T)) == 0)
    {
        return false;
    }
    std::memcpy(&field, &value, sizeof(T));
    return true;
}

} // namespace

// Every path through the macro returns, so it has to be the last statement of a setter, with index
// and range checks placed before it. Store deduces one type from both the field and the value, so
// they must match exactly; this is why callers cast flags to uint8_t and modes to uint32_t. The
// setter returns false only when there is no context; an unchanged value still returns true but
// marks nothing.
#define GEN4_KEEP(field, value, bit)                                                                         \
    do                                                                                                       \
    {                                                                                                        \
        SGen4StateProcessorContext* c = m_pGen4Context;                                                      \
        if (c == nullptr)                                                                                    \
        {                                                                                                    \
            return false;                                                                                    \
        }                                                                                                    \
        if (Store(c->Sw.field, value))                                                                       \
        {                                                                                                    \
            MarkGen4(c, bit);                                                                                \
        }                                                                                                    \
        return true;                                                                                         \
    } while (0)

// The three default interpolation modes are kept as plain 32-bit numbers, each with its own dirty
// bit, and the mode is not checked against a range.
bool CGen4PublicStateProcessor::SetDefaultColorInterpolationMode(SHADER_INTERPOLATION_MODE mode)
{
    GEN4_KEEP(DefaultColorInterpolationMode, static_cast<uint32_t>(mode), G4_DEFAULT_COLOR_INTERPOLATION);
}

bool CGen4PublicStateProcessor::SetDefaultFogInterpolationMode(SHADER_INTERPOLATION_MODE mode)
{
    GEN4_KEEP(DefaultFogInterpolationMode, static_cast<uint32_t>(mode), G4_DEFAULT_FOG_INTERPOLATION);
}

bool CGen4PublicStateProcessor::SetDefaultTextureCoordinateInterpolationMode(SHADER_INTERPOLATION_MODE mode)
{
    GEN4_KEEP(DefaultTextureCoordinateInterpolationMode, static_cast<uint32_t>(mode),
              G4_DEFAULT_TEXCOORD_INTERPOLATION);
}

// The depth is kept as given, without clamping to a range.
bool CGen4PublicStateProcessor::SetDefaultDepth(float depth)
{
    GEN4_KEEP(DefaultDepth, depth, G4_DEFAULT_DEPTH);
}

bool CGen4PublicStateProcessor::SetDefaultPrimaryColor(SColor color)
{
    GEN4_KEEP(DefaultPrimaryColor, color, G4_DEFAULT_PRIMARY_COLOR);
}

bool CGen4PublicStateProcessor::SetDefaultSecondaryColor(SColor color)
{
    GEN4_KEEP(DefaultSecondaryColor, color, G4_DEFAULT_SECONDARY_COLOR);
}

// The override switches are stored apart from the default values and have their own dirty bits, so
// a value and its switch can be set in either order. Setting a default value does not turn its
// override on.
bool CGen4PublicStateProcessor::SetDefaultDepthOverrideEnable(bool enable)
{
    GEN4_KEEP(DefaultDepthOverrideEnable, static_cast<uint8_t>(enable), G4_DEFAULT_DEPTH_OVERRIDE);
}

bool CGen4PublicStateProcessor::SetDefaultPointWidthOverrideEnable(bool enable)
{
    GEN4_KEEP(DefaultPointWidthOverrideEnable, static_cast<uint8_t>(enable), G4_DEFAULT_POINT_WIDTH_OVERRIDE);
}

bool CGen4PublicStateProcessor::SetDefaultPrimaryColorOverrideEnable(bool enable)
{
    GEN4_KEEP(DefaultPrimaryColorOverrideEnable, static_cast<uint8_t>(enable),
              G4_DEFAULT_PRIMARY_COLOR_OVERRIDE);
}

bool CGen4PublicStateProcessor::SetDefaultSecondaryColorOverrideEnable(bool enable)
{
    GEN4_KEEP(DefaultSecondaryColorOverrideEnable, static_cast<uint8_t>(enable),
              G4_DEFAULT_SECONDARY_COLOR_OVERRIDE);
}

bool CGen4PublicStateProcessor::SetFogColor(SColor color)
{
    GEN4_KEEP(FogColor, color, G4_FOG_COLOR);
}

bool CGen4PublicStateProcessor::SetFogEnable(bool enable)
{
    GEN4_KEEP(FogEnable, static_cast<uint8_t>(enable), G4_FOG_ENABLE);
}

// The enumeration value is stored unchanged and unchecked; turning it into a hardware setting is
// left to the code that reads the software state.
bool CGen4PublicStateProcessor::SetFogFunction(RENDERSTATE_FOG_FUNCTION function)
{
    GEN4_KEEP(FogFunction, function, G4_FOG_FUNCTION);
}

bool CGen4PublicStateProcessor::SetFogSource(RENDERSTATE_FOG_SOURCE source)
{
    GEN4_KEEP(FogSource, source, G4_FOG_SOURCE);
}

bool CGen4PublicStateProcessor::SetFogLinearConstants(float start, float end)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return false;
    }
    // Both values are stored before the results are combined. Writing Store(...) || Store(...)
    // would skip the second call once the first reports a change: going from 1 and 10 to 2 and 20
    // would then leave the end at 10. The two limits share one dirty bit, which is marked once.
    const bool a = Store(c->Sw.FogLinearStart, start);
    const bool b = Store(c->Sw.FogLinearEnd, end);
    if (a || b)
    {
        MarkGen4(c, G4_FOG_LINEAR);
    }
    return true;
}

bool CGen4PublicStateProcessor::SetFogDensity(float density)
{
    GEN4_KEEP(FogDensity, density, G4_FOG_DENSITY);
}

// The reference value and the test function have separate dirty bits, so changing one does not
// mark the other.
bool CGen4PublicStateProcessor::SetAlphaReferenceValue(float value)
{
    GEN4_KEEP(AlphaReference, value, G4_ALPHA_REFERENCE);
}

bool CGen4PublicStateProcessor::SetAlphaTestFunction(RENDERSTATE_COMPARE_FUNCTION function)
{
    GEN4_KEEP(AlphaTestFunction, function, G4_ALPHA_TEST_FUNCTION);
}

// The function, both factors and the enable flag of independent alpha blending are four separate
// fields with a dirty bit each. Setting a factor while blending is disabled still stores and marks
// it.
bool CGen4PublicStateProcessor::SetIndependentAlphaBlendFunction(RENDERSTATE_BLEND_FUNCTION function)
{
    GEN4_KEEP(AlphaBlendFunction, function, G4_ALPHA_BLEND_FUNCTION);
}

bool CGen4PublicStateProcessor::SetIndependentAlphaBlendSourceFactor(RENDERSTATE_BLEND_FACTOR factor)
{
    GEN4_KEEP(AlphaBlendSourceFactor, factor, G4_ALPHA_BLEND_SOURCE);
}

bool CGen4PublicStateProcessor::SetIndependentAlphaBlendDestinationFactor(RENDERSTATE_BLEND_FACTOR factor)
{
    GEN4_KEEP(AlphaBlendDestinationFactor, factor, G4_ALPHA_BLEND_DESTINATION);
}

bool CGen4PublicStateProcessor::SetIndependentAlphaBlendEnable(bool enable)
{
    GEN4_KEEP(AlphaBlendEnable, static_cast<uint8_t>(enable), G4_ALPHA_BLEND_ENABLE);
}

bool CGen4PublicStateProcessor::SetColorWriteEnable(bool enable)
{
    GEN4_KEEP(ColorWriteEnable, static_cast<uint8_t>(enable), G4_COLOR_WRITE_ENABLE);
}

bool CGen4PublicStateProcessor::SetTwoSidedColorEnable(bool enable)
{
    GEN4_KEEP(TwoSidedColorEnable, static_cast<uint8_t>(enable), G4_TWO_SIDED_COLOR);
}

// The colour calculator is rebuilt from the kept function; its image is not touched here.
bool CGen4PublicStateProcessor::SetDepthTestFunction(RENDERSTATE_COMPARE_FUNCTION function)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return false;
    }
    // Written out instead of using GEN4_KEEP because a change needs two marks: the software state
    // bit and the indirect bit of the colour calculator unit. An unchanged function sets neither,
    // so the unit is not marked again for nothing.
    if (Store(c->Sw.DepthTestFunction, function))
    {
        MarkGen4(c, G4_DEPTH_TEST_FUNCTION);
        MarkIndirect(c, I_CC_UNIT);
    }
    return true;
}

bool CGen4PublicStateProcessor::SetStatisticsEnable(bool enable)
{
    GEN4_KEEP(StatisticsEnable, static_cast<uint8_t>(enable), G4_STATISTICS_ENABLE);
}

// Only the Value member of the mode is kept and compared.
bool CGen4PublicStateProcessor::SetStatisticsMode(SStatisticsMode mode)
{
    GEN4_KEEP(StatisticsMode, mode.Value, G4_STATISTICS_MODE);
}

// Shares its dirty bit with the scissor rectangles, so a reader of the bit cannot tell whether the
// switch or a rectangle changed.
bool CGen4PublicStateProcessor::SetScissorRectangleEnable(bool enable)
{
    GEN4_KEEP(ScissorEnable, static_cast<uint8_t>(enable), G4_SCISSOR);
}

bool CGen4PublicStateProcessor::SetScissorRectangle(unsigned index, SRectangle<unsigned> r)
{
    const uint32_t maxX = Caps(G4HDL::HWCAPS_DRAWING_RECTANGLE_MAX_X);
    const uint32_t maxY = Caps(G4HDL::HWCAPS_DRAWING_RECTANGLE_MAX_Y);
    // The index must lie below both the hardware's viewport count and the size of the software
    // array, because the capability alone does not bound the array. Edges may equal the maximum:
    // with a limit of 100, an edge of 100 is accepted and 101 is refused. A refused rectangle
    // leaves the old one in place.
    if (index >= Caps(G4HDL::HWCAPS_VIEWPORT_COUNT) || index >= kGen4ViewportCount || r.Left > maxX ||
        r.Right > maxX || r.Top > maxY || r.Bottom > maxY)
    {
        return false;
    }
    // The members are filled by position, in the order left, right, top, bottom. The copy also
    // gives the value the element type that Store has to match.
    const SRectangle<uint32_t> value = {r.Left, r.Right, r.Top, r.Bottom};
    GEN4_KEEP(ScissorRectangles[index], value, G4_SCISSOR);
}

bool CGen4PublicStateProcessor::SetVertexShaderConstantRegister(unsigned index, const SVector4<float>& value)
{
    // Checked before the macro, which indexes the array without a test of its own. All registers
    // of a stage share one dirty bit, so a change to a single register marks the whole set, while
    // setting the same vector again marks nothing. The geometry and pixel setters work alike with
    // their own arrays and bits.
    if (index >= kGen4ConstantRegisterCount)
    {
        return false;
    }
    GEN4_KEEP(VertexShaderConstants[index], value, G4_VS_CONSTANTS);
}

bool CGen4PublicStateProcessor::SetGeometryShaderConstantRegister(unsigned index,
                                                                  const SVector4<float>& value)
{
    if (index >= kGen4ConstantRegisterCount)
    {
        return false;
    }
    GEN4_KEEP(GeometryShaderConstants[index], value, G4_GS_CONSTANTS);
}

bool CGen4PublicStateProcessor::SetPixelShaderConstantRegister(unsigned index, const SVector4<float>& value)
{
    if (index >= kGen4ConstantRegisterCount)
    {
        return false;
    }
    GEN4_KEEP(PixelShaderConstants[index], value, G4_PS_CONSTANTS);
}

bool CGen4PublicStateProcessor::SetTextureBlendGlobalConstant(SVector4<float> value)
{
    GEN4_KEEP(TextureBlendGlobalConstant, value, G4_TEXTURE_BLEND_GLOBAL);
}

bool CGen4PublicStateProcessor::SetTextureBlendStageConstant(unsigned stage, SVector4<float> value)
{
    // Stages 0 to 7 are accepted. They share one dirty bit, which does not record which stage
    // changed.
    if (stage >= 8)
    {
        return false;
    }
    GEN4_KEEP(TextureBlendStageConstants[stage], value, G4_TEXTURE_BLEND_STAGE);
}

bool CGen4PublicStateProcessor::SetTextureCoordinateBinding(unsigned unit, unsigned binding)
{
    // Both numbers must lie in 0 to 15. Several units may name the same binding, as duplicates are
    // not refused.
    if (unit > 15 || binding > 15)
    {
        return false;
    }
    GEN4_KEEP(TextureCoordinateBinding[unit], static_cast<uint32_t>(binding), G4_TEXCOORD_BINDING);
}

bool CGen4PublicStateProcessor::SetTextureCoordinateBindingEnable(bool enable)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return false;
    }
    // This switch lives in the API part of the context, which GEN4_KEEP cannot reach because it
    // writes to the software part. It marks the same bit as the per-unit bindings, so switching it
    // causes them to be looked at again.
    if (Store(c->Api.TextureCoordinateBindingEnable, static_cast<uint8_t>(enable)))
    {
        MarkGen4(c, G4_TEXCOORD_BINDING);
    }
    return true;
}

bool CGen4PublicStateProcessor::SetTextureCoordinateWrapShortestEnable(unsigned unit, bool s, bool t, bool r)
{
    if (unit >= kGen4TextureUnitCount)
    {
        return false;
    }
    // The three flags are packed into one number, s in bit 0, t in bit 1 and r in bit 2: s and r
    // without t give 1 + 4 = 5. A change to one flag therefore replaces the whole value for the
    // unit, and callers must pass all three each time.
    const uint32_t value = (s ? 1u : 0u) | (t ? 2u : 0u) | (r ? 4u : 0u);
    GEN4_KEEP(TextureCoordinateWrapShortest[unit], value, G4_TEXCOORD_WRAP_SHORTEST);
}

bool CGen4PublicStateProcessor::SetPointSpriteEnable(unsigned unit, bool enable)
{
    if (unit >= kGen4TextureUnitCount)
    {
        return false;
    }
    GEN4_KEEP(PointSpriteEnable[unit], static_cast<uint8_t>(enable), G4_POINT_SPRITE_ENABLE);
}

// The origin mode is kept for each unit even while point sprites are disabled there, and has a
// dirty bit of its own.
bool CGen4PublicStateProcessor::SetPointSpriteOriginMode(unsigned unit,
                                                         RENDERSTATE_POINTSPRITE_ORIGIN_MODE mode)
{
    if (unit >= kGen4TextureUnitCount)
    {
        return false;
    }
    GEN4_KEEP(PointSpriteOriginMode[unit], mode, G4_POINT_SPRITE_ORIGIN);
}

bool CGen4PublicStateProcessor::SetColorBlendEnable(unsigned target, bool enable)
{
    // The limit is the size of the software array; the number of targets actually bound plays no
    // part.
    if (target >= kGen4RenderTargetCount)
    {
        return false;
    }
    GEN4_KEEP(ColorBlendEnable[target], static_cast<uint8_t>(enable), G4_COLOR_BLEND_ENABLE);
}

// The four bytes hold green, blue, alpha, red: the second, third, fourth and first flag.
bool CGen4PublicStateProcessor::SetRenderTargetComponentWriteEnables(unsigned target, bool alpha, bool red,
                                                                     bool green, bool blue)
{
    if (target >= kGen4RenderTargetCount)
    {
        return false;
    }
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return false;
    }
    // The parameters arrive with alpha first, but the bytes are stored with alpha last: enabling
    // alpha alone gives 0, 0, 0, 1, and enabling red alone gives 1, 0, 0, 0. All four are compared
    // and replaced together.
    const uint8_t value[4] = {red, green, blue, alpha}; // the second, third, fourth and first flag
    if (std::memcmp(c->Sw.RenderTargetWriteEnables[target], value, 4) != 0)
    {
        std::memcpy(c->Sw.RenderTargetWriteEnables[target], value, 4);
        MarkGen4(c, G4_RT_WRITE_ENABLES);
    }
    return true;
}

bool CGen4PublicStateProcessor::SetMonochromeFilterDimensions(unsigned width, unsigned height)
{
    const uint32_t lo = Caps(G4HDL::HWCAPS_MONOCHROME_FILTER_MIN);
    const uint32_t hi = Caps(G4HDL::HWCAPS_MONOCHROME_FILTER_MAX);
    SGen4StateProcessorContext* c = m_pGen4Context;
    // Both dimensions are checked before either is stored, so a bad height cannot leave a new
    // width behind. The minimum and maximum themselves are accepted.
    if (c == nullptr || width < lo || width > hi || height < lo || height > hi)
    {
        return false;
    }
    // Two separate calls, as with the fog limits: both dimensions must be stored even when the
    // first one already reports a change.
    const bool a = Store(c->Sw.MonochromeFilterWidth, static_cast<uint32_t>(width));
    const bool b = Store(c->Sw.MonochromeFilterHeight, static_cast<uint32_t>(height));
    if (a || b)
    {
        MarkGen4(c, G4_MONOCHROME_FILTER);
    }
    return true;
}

bool CGen4PublicStateProcessor::SetClipViewportXYTestEnable(bool enable)
{
    GEN4_KEEP(ClipViewportXYTestEnable, static_cast<uint8_t>(enable), G4_CLIP_TESTS);
}

bool CGen4PublicStateProcessor::SetVertexElementBinding(unsigned element, unsigned binding)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr || element >= kVertexElementBindingCount || binding >= kVertexElementSlotCount)
    {
        return false;
    }
    // The binding is kept in the API state and marked in its own DirtyFlags word, not through
    // MarkGen4. Code that looks only at the family's dirty bits does not see this change.
    if (Store(c->Api.VertexElementBinding[element], static_cast<uint32_t>(binding)))
    {
        c->Api.DirtyFlags |= DirtyBit(DIRTY_VERTEX_ELEMENT_BINDING);
    }
    return true;
}

bool CGen4PublicStateProcessor::SetVertexElementBindingEnable(bool enable)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return false;
    }
    // Uses the same dirty bit as the individual element bindings, so the switch and the table are
    // handled as one change.
    if (Store(c->Api.VertexElementBindingEnable, static_cast<uint8_t>(enable)))
    {
        c->Api.DirtyFlags |= DirtyBit(DIRTY_VERTEX_ELEMENT_BINDING);
    }
    return true;
}

// Accepted when each extent (right - left + 1, bottom - top + 1) lies in 1.0 to the guard-band maximum.
bool CGen4PublicStateProcessor::SetClipGuardBand(SRectangle<float> band)
{
    const float maximum = CapsF(G4HDL::HWCAPS_GUARD_BAND_MAX_EXTENT);
    const float width = band.Right - band.Left + 1.0f;
    const float height = band.Bottom - band.Top + 1.0f;
    // The test is written as a negated acceptance so that NaN is refused: any comparison with NaN
    // is false, which makes the whole condition fail. Equal left and right edges give an extent of
    // 1 and pass; a right edge one below the left gives 0 and is refused. Edges of -100 and 100
    // give 201, which then has to fit the maximum.
    if (!(width >= 1.0f && width <= maximum && height >= 1.0f && height <= maximum))
    {
        return false;
    }
    // The edges go into the vector as left, right, top, bottom, so a reader must not take its
    // components for two corner points. Only entry 0 of the guard bands is written here.
    const SVector4<float> value = {band.Left, band.Right, band.Top, band.Bottom};
    GEN4_KEEP(GuardBands[0], value, G4_CLIP_GUARD_BAND);
}

#undef GEN4_KEEP

} // namespace GHAL3D
