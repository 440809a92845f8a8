// CGen6PublicStateProcessor: the setters that store into the API record (blend and depth-stencil data,
// fill modes, topology, vertex-element bindings) and into the generation 6 fields of the current context
// (constant registers, default colours and interpolation, fog, texture-coordinate units, multisampling,
// guard band, scissor and drawing rectangles). Each marks DirtyFlags, Gen6DirtyFlags or
// BindPipelineDirtyFlags for the pipeline binding, only when the value changed.
#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/state/Gen6PublicStateProcessor.h"

#include <cstring>

namespace GHAL3D
{

namespace
{

// Stores the value and reports whether it differed, which is what the setters use to decide on a
// dirty mark. Both arguments deduce the same T, so a caller must convert to the field's exact type
// first; that is why Byte and the casts to uint32_t appear at the call sites.
template <class T>
bool Store(T& field, T value)
{
    if (field == value)
    {
        return false;
    }
    field = value;
    return true;
}

// Stores four floats compared as bit patterns.
template <class T>
bool StoreBits(T& field, const T& value)
{
    // T may be a single float, a colour, a vector or a rectangle. The assertion only checks that
    // the size is a whole number of 4-byte words, so a record with padding would still compile and
    // have its padding compared.
    static_assert(sizeof(T) % 4 == 0, "float records");
    // Comparing bits rather than floats makes an identical NaN count as unchanged, where == would
    // report a change on each call. In return, 0.0f and -0.0f count as different and cause a
    // store.
    if (std::memcmp(&field, &value, sizeof(T)) == 0)
    {
        return false;
    }
    std::memcpy(&field, &value, sizeof(T));
    return true;
}

// The same value into every render target's entry; each entry compared.
template <class T>
bool StoreEach(T (&fields)[kBlendRenderTargets], T value)
{
    bool changed = false;
    for (T& field : fields)
    {
        // Store stands on the left of || so that it runs for each entry. With the operands
        // swapped, the first changed entry would short-circuit the rest and leave them with their
        // old values.
        changed = Store(field, value) || changed;
    }
    return changed;
}

// The same value into every entry when the first differs.
template <class T>
bool StoreAllByFirst(T (&fields)[kBlendRenderTargets], T value)
{
    // Entry 0 stands for the whole array. When it already holds the value the call returns without
    // looking at the others, so this form suits fields whose entries are kept equal; StoreEach is
    // the one that repairs entries that have drifted apart.
    if (fields[0] == value)
    {
        return false;
    }
    for (T& field : fields)
    {
        field = value;
    }
    return true;
}

// Gives the enable flags the uint8_t type of their fields, so that Store deduces one T for both
// arguments.
uint8_t Byte(bool value)
{
    return value ? 1 : 0;
}

// Three colours pass: (0,0,0,0), (0,0,0,1) and (1,1,1,1). White with zero alpha fails, and so does
// a mixed colour such as (1,0,0,1). The comparison is by value, so a component of -0.0f is
// accepted as zero.
bool IsAcceptedDefaultColor(const SColor& c)
{
    const bool rgbZero = c.Red == 0.0f && c.Green == 0.0f && c.Blue == 0.0f;
    const bool rgbOne = c.Red == 1.0f && c.Green == 1.0f && c.Blue == 1.0f;
    return (rgbZero && (c.Alpha == 0.0f || c.Alpha == 1.0f)) || (rgbOne && c.Alpha == 1.0f);
}

} // namespace

// API record: blend data.

// Marks the blend data when the store changed it.
#define GEN6_BLEND_DATA_SETTER(Name, Type, Store, Field, Convert)                                              \
    bool CGen6PublicStateProcessor::Name(Type value)                                                           \
    {                                                                                                          \
        if (HasContext() && Store(ApiRecord().BlendStateData.Field, Convert(value)))                           \
        {                                                                                                      \
            MarkApi(DIRTY_BLEND_STATE_DATA);                                                                   \
        }                                                                                                      \
        return HasContext();                                                                                   \
    }

// Pass-through for the Convert parameter, used where the argument already has the field's type and
// needs no conversion.
#define GEN6_SAME(value) (value)

// In these setters HasContext() is tested before ApiRecord() is reached, and && skips the store
// without a context. The result tells whether a context is current, not whether anything changed:
// setting the same value twice returns true both times, but marks only the first.
GEN6_BLEND_DATA_SETTER(SetAlphaTestEnable, bool, StoreEach, AlphaTestEnable, Byte)
GEN6_BLEND_DATA_SETTER(SetAlphaTestFunction, RENDERSTATE_COMPARE_FUNCTION, StoreAllByFirst, AlphaTestFunction,
                       GEN6_SAME)
GEN6_BLEND_DATA_SETTER(SetAlphaToCoverageEnable, bool, Store, AlphaToCoverageEnable, Byte)
GEN6_BLEND_DATA_SETTER(SetColorBlendSourceFactor, RENDERSTATE_BLEND_FACTOR, StoreEach, SourceColorFactor, GEN6_SAME)
GEN6_BLEND_DATA_SETTER(SetColorBlendDestinationFactor, RENDERSTATE_BLEND_FACTOR, StoreEach, DestinationColorFactor,
                       GEN6_SAME)
GEN6_BLEND_DATA_SETTER(SetIndependentAlphaBlendSourceFactor, RENDERSTATE_BLEND_FACTOR, StoreEach, SourceAlphaFactor,
                       GEN6_SAME)
GEN6_BLEND_DATA_SETTER(SetIndependentAlphaBlendDestinationFactor, RENDERSTATE_BLEND_FACTOR, StoreEach,
                       DestinationAlphaFactor, GEN6_SAME)

#undef GEN6_BLEND_DATA_SETTER

// API record: depth-stencil data.

#define GEN6_DEPTH_STENCIL_SETTER(Name, Type, Field, Convert)                                                 \
    bool CGen6PublicStateProcessor::Name(Type value)                                                           \
    {                                                                                                          \
        if (HasContext() && Store(ApiRecord().DepthStencilStateData.Field, Convert(value)))                    \
        {                                                                                                      \
            MarkApi(DIRTY_DEPTH_STENCIL_STATE_DATA);                                                           \
        }                                                                                                      \
        return HasContext();                                                                                   \
    }

GEN6_DEPTH_STENCIL_SETTER(SetStencilTestEnable, bool, StencilTestEnable, Byte)
GEN6_DEPTH_STENCIL_SETTER(SetStencilWriteEnable, bool, StencilWriteEnable, Byte)
GEN6_DEPTH_STENCIL_SETTER(SetDoubleSidedStencilEnable, bool, DoubleSidedStencilEnable, Byte)
GEN6_DEPTH_STENCIL_SETTER(SetDepthTestEnable, bool, DepthTestEnable, Byte)
GEN6_DEPTH_STENCIL_SETTER(SetDepthWriteEnable, bool, DepthWriteEnable, Byte)
GEN6_DEPTH_STENCIL_SETTER(SetStencilTestFunction, RENDERSTATE_COMPARE_FUNCTION, StencilTestFunction, GEN6_SAME)
GEN6_DEPTH_STENCIL_SETTER(SetBackfaceStencilTestFunction, RENDERSTATE_COMPARE_FUNCTION, BackfaceStencilTestFunction,
                          GEN6_SAME)
GEN6_DEPTH_STENCIL_SETTER(SetDepthTestFunction, RENDERSTATE_COMPARE_FUNCTION, DepthTestFunction, GEN6_SAME)
GEN6_DEPTH_STENCIL_SETTER(SetStencilFailOperation, RENDERSTATE_STENCIL_OPERATION, StencilFailOperation, GEN6_SAME)
GEN6_DEPTH_STENCIL_SETTER(SetStencilPassDepthFailOperation, RENDERSTATE_STENCIL_OPERATION,
                          StencilPassDepthFailOperation, GEN6_SAME)
GEN6_DEPTH_STENCIL_SETTER(SetStencilPassDepthPassOperation, RENDERSTATE_STENCIL_OPERATION,
                          StencilPassDepthPassOperation, GEN6_SAME)
GEN6_DEPTH_STENCIL_SETTER(SetBackfaceStencilFailOperation, RENDERSTATE_STENCIL_OPERATION,
                          BackfaceStencilFailOperation, GEN6_SAME)
GEN6_DEPTH_STENCIL_SETTER(SetBackfaceStencilPassDepthFailOperation, RENDERSTATE_STENCIL_OPERATION,
                          BackfaceStencilPassDepthFailOperation, GEN6_SAME)
GEN6_DEPTH_STENCIL_SETTER(SetBackfaceStencilPassDepthPassOperation, RENDERSTATE_STENCIL_OPERATION,
                          BackfaceStencilPassDepthPassOperation, GEN6_SAME)

#undef GEN6_DEPTH_STENCIL_SETTER
#undef GEN6_SAME

#define GEN6_STENCIL_MASK_SETTER(Name, Field)                                                                  \
    bool CGen6PublicStateProcessor::Name(unsigned mask)                                                        \
    {                                                                                                          \
        if (!HasContext() || mask > 255)                                                                       \
        {                                                                                                      \
            return false;                                                                                      \
        }                                                                                                      \
        if (Store(ApiRecord().DepthStencilStateData.Field, static_cast<uint32_t>(mask)))                       \
        {                                                                                                      \
            MarkApi(DIRTY_DEPTH_STENCIL_STATE_DATA);                                                           \
        }                                                                                                      \
        return true;                                                                                           \
    }

GEN6_STENCIL_MASK_SETTER(SetStencilTestMask, StencilTestMask)
GEN6_STENCIL_MASK_SETTER(SetStencilWriteMask, StencilWriteMask)
GEN6_STENCIL_MASK_SETTER(SetBackfaceStencilTestMask, BackfaceStencilTestMask)
GEN6_STENCIL_MASK_SETTER(SetBackfaceStencilWriteMask, BackfaceStencilWriteMask)

#undef GEN6_STENCIL_MASK_SETTER

// API record: fill modes, topology, bindings.

bool CGen6PublicStateProcessor::SetFrontfaceFillMode(RENDERSTATE_FILL_MODE mode)
{
    // The mode indexes g_cConvertFillMode below, so the bound has to be tested before anything is
    // stored. A rejected mode leaves both the API record and the command image as they were.
    if (!HasContext() || mode >= 4)
    {
        return false;
    }
    // The mode is kept twice, unconverted in the API record and converted in the strips-and-fans
    // image. Each copy is compared on its own, so if just one of them is out of step, only that
    // one is written and marked.
    if (Store(ApiRecord().FrontfaceFillMode, mode))
    {
        MarkApi(DIRTY_FRONTFACE_FILL_MODE);
    }
    // The front-face mode takes bits 6..5 of dword 2, directly above the back-face mode in bits
    // 4..3. Both setters share the dword and the direct-state bit, so neither may write outside
    // its own two bits.
    if (SetField(Image().StripsAndFans.Dw[2], 6, 5, g_cConvertFillMode[mode]))
    {
        MarkDirect(0, G6_D0_STRIPS_FANS);
    }
    return true;
}

// Works as SetFrontfaceFillMode does, with its own API flag and bits 4..3 of the same dword.
bool CGen6PublicStateProcessor::SetBackfaceFillMode(RENDERSTATE_FILL_MODE mode)
{
    if (!HasContext() || mode >= 4)
    {
        return false;
    }
    if (Store(ApiRecord().BackfaceFillMode, mode))
    {
        MarkApi(DIRTY_BACKFACE_FILL_MODE);
    }
    if (SetField(Image().StripsAndFans.Dw[2], 4, 3, g_cConvertFillMode[mode]))
    {
        MarkDirect(0, G6_D0_STRIPS_FANS);
    }
    return true;
}

// Unlike the fill modes, the topology is put into no command image here; the setter changes the
// API record and notifies whatever depends on it.
bool CGen6PublicStateProcessor::SetPrimitiveTopology(PRIMITIVE_TOPOLOGY_TYPE topology)
{
    // This early exit covers two outcomes: without a context it returns false, and with an
    // unchanged topology it returns true. Either way the vertex end is not reset and nothing is
    // marked.
    if (!HasContext() || !Store(ApiRecord().PrimitiveTopology, topology))
    {
        return HasContext();
    }
    // The interface pointer may be null, in which case the new topology is still stored and only
    // the reset is skipped.
    if (m_pGhalInterface != nullptr)
    {
        m_pGhalInterface->ResetVertexEnd();
    }
    // The topology flag is raised only while a geometry shader is set in the API record. Without
    // one, the change is stored but leaves DirtyFlags alone, so code that waits for this flag
    // won't see it.
    if (ApiRecord().GeometryShader != nullptr)
    {
        MarkApi(DIRTY_PRIMITIVE_TOPOLOGY);
    }
    return true;
}

// Shares DIRTY_VERTEX_ELEMENT_BINDING with SetVertexElementBinding, so the flag alone doesn't tell
// whether the switch or a table entry changed.
bool CGen6PublicStateProcessor::SetVertexElementBindingEnable(bool enable)
{
    if (HasContext() && Store(ApiRecord().VertexElementBindingEnable, Byte(enable)))
    {
        MarkApi(DIRTY_VERTEX_ELEMENT_BINDING);
    }
    return HasContext();
}

bool CGen6PublicStateProcessor::SetVertexElementBinding(unsigned element, unsigned binding)
{
    // Two different limits apply: element indexes the binding table, while binding is the slot
    // number stored in it. Swapping the two constants would let a write run past the table or
    // refuse valid slots.
    if (!HasContext() || element >= kVertexElementBindingCount || binding >= kVertexElementSlotCount)
    {
        return false;
    }
    if (Store(ApiRecord().VertexElementBinding[element], static_cast<uint32_t>(binding)))
    {
        MarkApi(DIRTY_VERTEX_ELEMENT_BINDING);
    }
    return true;
}

// The switch lives in the API record, yet the flag raised is a generation 6 one, the same that
// SetTextureCoordinateBinding raises for the table. One flag therefore covers both the switch and
// the entries.
bool CGen6PublicStateProcessor::SetTextureCoordinateBindingEnable(bool enable)
{
    if (HasContext() && Store(ApiRecord().TextureCoordinateBindingEnable, Byte(enable)))
    {
        MarkGen6(G6DIRTY_TEXTURE_COORDINATE_BINDING);
    }
    return HasContext();
}

// Generation 6 fields.

bool CGen6PublicStateProcessor::SetConstantRegister(SVector4<float>* registers, unsigned index,
                                                    const SVector4<float>& value, uint32_t bit)
{
    // The index is checked against one count for the vertex, geometry and pixel arrays alike, so
    // each array passed in must hold at least kGen6ConstantRegisterCount registers.
    if (!HasContext() || index >= kGen6ConstantRegisterCount)
    {
        return false;
    }
    // All four components are compared and copied together, and the caller's bit covers the whole
    // array: the mark doesn't record which register changed.
    if (StoreBits(registers[index], value))
    {
        MarkGen6(bit);
    }
    return true;
}

// The context test here isn't redundant with the one in SetConstantRegister: Soft() is evaluated
// to form the array argument before that function is entered, so it has to be guarded at this
// level. The geometry and pixel versions do the same.
bool CGen6PublicStateProcessor::SetVertexShaderConstantRegister(unsigned index, const SVector4<float>& value)
{
    return HasContext() &&
           SetConstantRegister(Soft().VertexShaderConstants, index, value, G6DIRTY_VERTEX_SHADER_CONSTANT_REGISTER);
}

bool CGen6PublicStateProcessor::SetGeometryShaderConstantRegister(unsigned index, const SVector4<float>& value)
{
    return HasContext() && SetConstantRegister(Soft().GeometryShaderConstants, index, value,
                                               G6DIRTY_GEOMETRY_SHADER_CONSTANT_REGISTER);
}

bool CGen6PublicStateProcessor::SetPixelShaderConstantRegister(unsigned index, const SVector4<float>& value)
{
    return HasContext() &&
           SetConstantRegister(Soft().PixelShaderConstants, index, value, G6DIRTY_PIXEL_SHADER_CONSTANT_REGISTER);
}

// The counterpart of the API-record macros for the generation 6 fields. The dirty bit is a
// parameter because nearly each field has a flag of its own, where the blend and depth-stencil
// setters share one per group.
#define GEN6_FIELD_SETTER(Name, Type, Field, Convert, Bit)                                                     \
    bool CGen6PublicStateProcessor::Name(Type value)                                                           \
    {                                                                                                          \
        if (HasContext() && Store(Soft().Field, Convert(value)))                                               \
        {                                                                                                      \
            MarkGen6(Bit);                                                                                     \
        }                                                                                                      \
        return HasContext();                                                                                   \
    }

// Widens an enumeration to the 32-bit type of its field. No range is tested, so an out-of-range
// enumerator is stored as it comes.
#define GEN6_WORD(value) static_cast<uint32_t>(value)

// The two override switches below are separate from the default colours themselves: each has its
// own flag, and turning an override on or off leaves the stored colour untouched.
GEN6_FIELD_SETTER(SetColorWriteEnable, bool, ColorWriteEnable, Byte, G6DIRTY_COLOR_WRITE_ENABLE)
GEN6_FIELD_SETTER(SetDefaultColorInterpolationMode, SHADER_INTERPOLATION_MODE, DefaultColorInterpolationMode,
                  GEN6_WORD, G6DIRTY_DEFAULT_COLOR_INTERPOLATION_MODE)
GEN6_FIELD_SETTER(SetDefaultFogInterpolationMode, SHADER_INTERPOLATION_MODE, DefaultFogInterpolationMode, GEN6_WORD,
                  G6DIRTY_DEFAULT_FOG_INTERPOLATION_MODE)
GEN6_FIELD_SETTER(SetDefaultTextureCoordinateInterpolationMode, SHADER_INTERPOLATION_MODE,
                  DefaultTextureCoordinateInterpolationMode, GEN6_WORD,
                  G6DIRTY_DEFAULT_TEXTURE_COORDINATE_INTERPOLATION_MODE)
GEN6_FIELD_SETTER(SetDefaultPrimaryColorOverrideEnable, bool, DefaultPrimaryColorOverride, Byte,
                  G6DIRTY_DEFAULT_PRIMARY_COLOR_OVERRIDE)
GEN6_FIELD_SETTER(SetDefaultSecondaryColorOverrideEnable, bool, DefaultSecondaryColorOverride, Byte,
                  G6DIRTY_DEFAULT_SECONDARY_COLOR_OVERRIDE)
GEN6_FIELD_SETTER(SetTwoSidedColorEnable, bool, TwoSidedColorEnable, Byte, G6DIRTY_TWO_SIDED_COLOR)
GEN6_FIELD_SETTER(SetFogEnable, bool, FogEnable, Byte, G6DIRTY_FOG_ENABLE)
GEN6_FIELD_SETTER(SetFogFunction, RENDERSTATE_FOG_FUNCTION, FogFunction, GEN6_WORD, G6DIRTY_FOG_FUNCTION)
GEN6_FIELD_SETTER(SetFogSource, RENDERSTATE_FOG_SOURCE, FogSource, GEN6_WORD, G6DIRTY_FOG_SOURCE)

#undef GEN6_FIELD_SETTER
#undef GEN6_WORD

bool CGen6PublicStateProcessor::SetDefaultPrimaryColor(SColor color)
{
    // A colour outside the accepted set returns false and keeps the previous default, so a caller
    // must look at the result to know whether its colour took effect.
    if (!HasContext() || !IsAcceptedDefaultColor(color))
    {
        return false;
    }
    // Because the acceptance test is by value and this one by bits, replacing 0.0f with -0.0f
    // passes the first and still counts as a change here.
    if (StoreBits(Soft().DefaultPrimaryColor, color))
    {
        MarkGen6(G6DIRTY_DEFAULT_PRIMARY_COLOR);
    }
    return true;
}

bool CGen6PublicStateProcessor::SetDefaultSecondaryColor(SColor color)
{
    if (!HasContext() || !IsAcceptedDefaultColor(color))
    {
        return false;
    }
    if (StoreBits(Soft().DefaultSecondaryColor, color))
    {
        MarkGen6(G6DIRTY_DEFAULT_SECONDARY_COLOR);
    }
    return true;
}

// Takes any colour, with none of the restriction placed on the default colours, so false means
// only that no context is current.
bool CGen6PublicStateProcessor::SetFogColor(SColor color)
{
    if (HasContext() && StoreBits(Soft().FogColor, color))
    {
        MarkGen6(G6DIRTY_FOG_COLOR);
    }
    return HasContext();
}

// The density is stored without a range test; the bit comparison keeps a repeated NaN from marking
// the state again.
bool CGen6PublicStateProcessor::SetFogDensity(float density)
{
    if (HasContext() && StoreBits(Soft().FogDensity, density))
    {
        MarkGen6(G6DIRTY_FOG_DENSITY);
    }
    return HasContext();
}

bool CGen6PublicStateProcessor::SetFogLinearConstants(float start, float end)
{
    if (!HasContext())
    {
        return false;
    }
    // Both stores are done before the results are combined. Written as one || expression, a
    // changed start would skip the store of the end. With 1 and 100 in place, a call with (2, 50)
    // must update both and mark once.
    const bool first = StoreBits(Soft().FogLinearStart, start);
    const bool second = StoreBits(Soft().FogLinearEnd, end);
    if (first || second)
    {
        MarkGen6(G6DIRTY_FOG_LINEAR_CONSTANTS);
    }
    return true;
}

// The reference value is a generation 6 field with its own flag, while the alpha test's enable and
// function go to the blend data of the API record, so changing the reference doesn't mark the
// blend data.
bool CGen6PublicStateProcessor::SetAlphaReferenceValue(float value)
{
    if (HasContext() && StoreBits(Soft().AlphaReferenceValue, value))
    {
        MarkGen6(G6DIRTY_ALPHA_REFERENCE_VALUE);
    }
    return HasContext();
}

bool CGen6PublicStateProcessor::SetTextureCoordinateBinding(unsigned unit, unsigned binding)
{
    // Unit and binding share one limit, as the table maps texture units onto numbers from the same
    // range.
    if (!HasContext() || unit >= kGen6TextureUnitCount || binding >= kGen6TextureUnitCount)
    {
        return false;
    }
    if (Store(Soft().TextureCoordinateBinding[unit], static_cast<uint32_t>(binding)))
    {
        MarkGen6(G6DIRTY_TEXTURE_COORDINATE_BINDING);
    }
    return true;
}

bool CGen6PublicStateProcessor::SetTextureCoordinateWrapShortestEnable(unsigned unit, bool s, bool t, bool r)
{
    if (!HasContext() || unit >= kGen6TextureUnitCount)
    {
        return false;
    }
    // Packs the three switches into one word: s is bit 0, t is bit 1 and r is bit 2. With s and r
    // on and t off the value is 1 | 4 = 5. A single comparison then covers all three.
    const uint32_t value = (s ? 1u : 0u) | (t ? 2u : 0u) | (r ? 4u : 0u);
    if (Store(Soft().TextureCoordinateWrapShortest[unit], value))
    {
        MarkGen6(G6DIRTY_TEXTURE_COORDINATE_WRAP_SHORTEST);
    }
    return true;
}

// The switch is kept per unit, but one flag serves all units, so the mark says only that some unit
// changed.
bool CGen6PublicStateProcessor::SetPointSpriteEnable(unsigned unit, bool enable)
{
    if (!HasContext() || unit >= kGen6TextureUnitCount)
    {
        return false;
    }
    if (Store(Soft().PointSpriteEnable[unit], Byte(enable)))
    {
        MarkGen6(G6DIRTY_POINT_SPRITE_ENABLE);
    }
    return true;
}

bool CGen6PublicStateProcessor::SetMultisampleEnable(bool first, bool second)
{
    if (!HasContext())
    {
        return false;
    }
    // Stored through two locals so that the second switch is written even when the first one
    // changed.
    const bool a = Store(Soft().MultisampleEnable[0], Byte(first));
    const bool b = Store(Soft().MultisampleEnable[1], Byte(second));
    if (a || b)
    {
        MarkGen6(G6DIRTY_MULTISAMPLE_ENABLE);
    }
    return true;
}

// Sets both switches to the same value; the result and the marking are those of the two-argument
// overload.
bool CGen6PublicStateProcessor::SetMultisampleEnable(bool enable)
{
    return SetMultisampleEnable(enable, enable);
}

bool CGen6PublicStateProcessor::SetClipGuardBand(SRectangle<float> band)
{
    if (!HasContext())
    {
        return false;
    }
    // The capability words are 32-bit integers, and this one holds the bits of a float. Copying
    // the bytes recovers it, where a plain cast would convert the bit pattern as a number.
    const float limit = [this] {
        float value;
        std::memcpy(&value, &m_HwCaps.Words[G6HDL::HWCAPS_MAX_GUARD_BAND], sizeof(value));
        return value;
    }();
    // Edges are inclusive, hence the added 1: Left 0 and Right 1023 give a width of 1024. The
    // limit applies to this extent, not to the coordinates themselves.
    const float width = band.Right - band.Left + 1.0f;
    const float height = band.Bottom - band.Top + 1.0f;
    // The condition is written as a negated acceptance test because comparisons with NaN are
    // false: a NaN edge makes it fail and the band is refused. A Right one below Left gives a
    // width of 0 and is still accepted.
    if (!(width >= 0.0f && width <= limit && height >= 0.0f && height <= limit))
    {
        return false;
    }
    // One band for every viewport: the setter names no index.
    bool changed = false;
    for (SRectangle<float>& entry : Soft().GuardBands)
    {
        // StoreBits is evaluated first so that each entry is written; the single mark after the
        // loop then covers the whole array.
        changed = StoreBits(entry, band) || changed;
    }
    if (changed)
    {
        MarkGen6(G6DIRTY_CLIP_GUARD_BAND);
    }
    return true;
}

bool CGen6PublicStateProcessor::SetScissorRectangle(unsigned index, SRectangle<unsigned> rectangle)
{
    const uint32_t* w = m_HwCaps.Words;
    // The index has to pass both the number of viewports the hardware reports and the size of the
    // array. The second test protects the store when the reported number is the larger one.
    if (!HasContext() || index >= w[G6HDL::HWCAPS_VIEWPORTS] || index >= kGen6ViewportCount)
    {
        return false;
    }
    // Four consecutive capability words hold the limits in the order lowest x, highest x, lowest
    // y, highest y, and both ends are allowed.
    const uint32_t x0 = w[G6HDL::HWCAPS_SCISSOR_RECTANGLE], x1 = w[G6HDL::HWCAPS_SCISSOR_RECTANGLE + 1];
    const uint32_t y0 = w[G6HDL::HWCAPS_SCISSOR_RECTANGLE + 2], y1 = w[G6HDL::HWCAPS_SCISSOR_RECTANGLE + 3];
    // Each edge is tested against the limits on its own. Left isn't compared with Right, nor Top
    // with Bottom, so a rectangle with crossed edges passes and is stored as given.
    if (rectangle.Left < x0 || rectangle.Left > x1 || rectangle.Right < x0 || rectangle.Right > x1 ||
        rectangle.Top < y0 || rectangle.Top > y1 || rectangle.Bottom < y0 || rectangle.Bottom > y1)
    {
        return false;
    }
    const SRectangle<uint32_t> value = {rectangle.Left, rectangle.Right, rectangle.Top, rectangle.Bottom};
    if (StoreBits(Soft().ScissorRectangles[index], value))
    {
        MarkGen6(G6DIRTY_SCISSOR_RECTANGLES);
    }
    return true;
}

// Raises the same flag as the rectangles, so code reacting to it has to take both the switch and
// the rectangles into account.
bool CGen6PublicStateProcessor::SetScissorRectangleEnable(bool enable)
{
    if (HasContext() && Store(Soft().ScissorEnable, Byte(enable)))
    {
        MarkGen6(G6DIRTY_SCISSOR_RECTANGLES);
    }
    return HasContext();
}

bool CGen6PublicStateProcessor::SetDrawingRectangle(SRectangle<unsigned> rectangle)
{
    const uint32_t* w = m_HwCaps.Words;
    if (!HasContext())
    {
        return false;
    }
    const uint32_t x0 = w[G6HDL::HWCAPS_DRAWING_RECTANGLE], x1 = w[G6HDL::HWCAPS_DRAWING_RECTANGLE + 1];
    const uint32_t y0 = w[G6HDL::HWCAPS_DRAWING_RECTANGLE + 2], y1 = w[G6HDL::HWCAPS_DRAWING_RECTANGLE + 3];
    // Same edge-by-edge test as for the scissor, with the drawing rectangle's own limits. A
    // rejected rectangle returns before any of the marks below.
    if (rectangle.Left < x0 || rectangle.Left > x1 || rectangle.Right < x0 || rectangle.Right > x1 ||
        rectangle.Top < y0 || rectangle.Top > y1 || rectangle.Bottom < y0 || rectangle.Bottom > y1)
    {
        return false;
    }
    const SRectangle<uint32_t> value = {rectangle.Left, rectangle.Right, rectangle.Top, rectangle.Bottom};
    if (StoreBits(Soft().DrawingRectangle, value))
    {
        MarkGen6(G6DIRTY_DRAWING_RECTANGLE);
    }
    // These two direct-state bits sit outside the comparison, so each accepted call sets them,
    // even when the rectangle is the one already stored. Only the generation 6 flag depends on a
    // change.
    MarkDirect(0, G6_D0_DRAWING_RECTANGLE);
    MarkDirect(0, G6_D0_BINDING_TABLE_POINTERS);
    return true;
}

bool CGen6PublicStateProcessor::SetDrawingRectangleOrigin(long x, long y)
{
    if (!HasContext())
    {
        return false;
    }
    // The origin limits are 64-bit signed numbers spread over eight 32-bit capability words, in
    // the order lowest x, highest x, lowest y, highest y. Copying them out avoids reading the word
    // array through a pointer of another type.
    int64_t bounds[4];
    std::memcpy(bounds, &m_HwCaps.Words[G6HDL::HWCAPS_DRAWING_RECTANGLE_ORIGIN], sizeof(bounds));
    // Widening both coordinates lets them be compared with the 64-bit limits and gives Store the
    // same type as the fields.
    const int64_t ox = x, oy = y;
    if (ox < bounds[0] || ox > bounds[1] || oy < bounds[2] || oy > bounds[3])
    {
        return false;
    }
    const bool a = Store(Soft().DrawingRectangleOrigin[0], ox);
    const bool b = Store(Soft().DrawingRectangleOrigin[1], oy);
    // Origin and rectangle share one flag. Unlike SetDrawingRectangle, this setter sets no
    // direct-state bits, so an unchanged origin leaves nothing marked.
    if (a || b)
    {
        MarkGen6(G6DIRTY_DRAWING_RECTANGLE);
    }
    return true;
}

// Marks the strips-and-fans bit for the pipeline binding instead of a generation 6 flag, so the
// new value counts when the pipeline is next bound.
bool CGen6PublicStateProcessor::SetUsePointWidthState(bool enable)
{
    if (HasContext() && Store(Soft().PointWidthStateEnable, Byte(enable)))
    {
        MarkBind(G6_BIND_STRIPS_FANS);
    }
    return HasContext();
}

} // namespace GHAL3D
