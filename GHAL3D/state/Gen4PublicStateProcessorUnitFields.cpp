// CGen4PublicStateProcessor: the API setters that pack their value into a unit-state image (strips and
// fans, windower, clipper, colour calculator) and mark that unit's indirect-state bit, some also keeping
// the value for the pipeline binding; and the viewport and depth-range entries.
#include "GHAL3D/state/Gen4ConversionTables.h"
#include "GHAL3D/state/Gen4PublicStateProcessor.h"

#include <cstring>

namespace GHAL3D
{

using namespace Gen4Convert;

namespace
{

// Gives the raw bits of the float, used both to compare kept values and to fill fields that take a
// whole float.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Stores the value and returns true only when it changed. Both arguments must have the same type
// T, which is why callers cast a bool to uint8_t first. Floats are compared through FloatBits
// instead, as a NaN would look changed on every call.
template <class T>
bool Keep(T& field, T value)
{
    if (field == value)
    {
        return false;
    }
    field = value;
    return true;
}

} // namespace

// Declares the context pointer under the given name and leaves the enclosing function with false
// when there is none. It therefore fits only functions returning bool and has to stand at function
// level, where the name stays visible.
#define GEN4_CONTEXT(c)                                                                                      \
    SGen4StateProcessorContext* c = m_pGen4Context;                                                          \
    if (c == nullptr)                                                                                        \
    {                                                                                                        \
        return false;                                                                                        \
    }

// Common path of the on/off setters whose value is needed twice: as a kept flag for the pipeline
// binding and as one bit of a unit image. The flag is compared and marked first, with the
// depth-buffer tie added on request. The unit bit is packed even when the flag did not change, so
// an image that differs from the flag is brought back in line.
template <uint32_t N>
bool CGen4PublicStateProcessor::KeepFlagAndPack(uint8_t SGen4SoftwareState::*field, bool value,
                                                uint32_t gen4Bit, bool depthTie,
                                                SCommandImage<N> G4HDL::S3DStateContext::*image,
                                                uint32_t indirect, uint32_t dword, uint32_t bit)
{
    GEN4_CONTEXT(c);
    if (Keep(c->Sw.*field, static_cast<uint8_t>(value)))
    {
        MarkGen4(c, gen4Bit);
        if (depthTie)
        {
            MarkDepthBufferTie(c);
        }
    }
    PackUnit(c, (c->Hw.*image).Dw, indirect, dword, bit, bit, value);
    return true;
}

// The mode is converted before anything is stored, so an unknown one leaves both the API state and
// the unit untouched. The API value is what gets kept; the converted one goes to the
// strips-and-fans unit.
bool CGen4PublicStateProcessor::SetCullMode(RENDERSTATE_CULL_MODE mode)
{
    GEN4_CONTEXT(c);
    uint32_t hw = 0;
    if (!Convert(g_cConvertCullMode, mode, hw))
    {
        return false;
    }
    if (Keep(c->Api.CullMode, mode))
    {
        c->Api.DirtyFlags |= DirtyBit(DIRTY_CULL_MODE);
    }
    PackUnit(c, c->Hw.StripsFansUnit.Dw, I_SF_UNIT, 6, 29, 30, hw);
    return true;
}

// No mode is refused here: mode 1 sets the bit and any other clears it, while the API state keeps
// the value as given.
bool CGen4PublicStateProcessor::SetFrontWindingMode(RENDERSTATE_FRONT_WINDING mode)
{
    GEN4_CONTEXT(c);
    if (Keep(c->Api.FrontWindingMode, mode))
    {
        c->Api.DirtyFlags |= DirtyBit(DIRTY_FRONT_WINDING);
    }
    PackUnit(c, c->Hw.StripsFansUnit.Dw, I_SF_UNIT, 5, 0, 0, mode == 1 ? 1u : 0u);
    return true;
}

bool CGen4PublicStateProcessor::SetDefaultPointWidth(float width)
{
    GEN4_CONTEXT(c);
    // The negated form also refuses a NaN, which would pass a test for being below the minimum or
    // above the maximum.
    if (!(width >= CapsF(G4HDL::HWCAPS_POINT_WIDTH_MIN) && width <= CapsF(G4HDL::HWCAPS_POINT_WIDTH_MAX)))
    {
        return false;
    }
    if (FloatBits(c->Sw.DefaultPointWidth) != FloatBits(width))
    {
        c->Sw.DefaultPointWidth = width;
        MarkGen4(c, G4_DEFAULT_POINT_WIDTH);
    }
    // The field counts eighths in 11 bits, truncated: a width of 1.5 is stored as 12. The kept
    // value above stays the exact float.
    PackUnit(c, c->Hw.StripsFansUnit.Dw, I_SF_UNIT, 7, 0, 10, static_cast<uint32_t>(width * 8.0f));
    return true;
}

bool CGen4PublicStateProcessor::SetLineWidth(float width)
{
    GEN4_CONTEXT(c);
    if (!(width >= CapsF(G4HDL::HWCAPS_LINE_WIDTH_MIN) && width <= CapsF(G4HDL::HWCAPS_LINE_WIDTH_MAX)))
    {
        return false;
    }
    // The field counts halves in four bits, so 1.5 becomes 3. Here the packed number is also what
    // is kept: going from 1.5 to 1.7 gives 3 again and marks no change of the line width.
    const uint32_t packed = static_cast<uint32_t>(width * 2.0f);
    if (Keep(c->Sw.LineWidth, packed))
    {
        MarkGen4(c, G4_LINE_WIDTH);
    }
    PackUnit(c, c->Hw.StripsFansUnit.Dw, I_SF_UNIT, 6, 24, 27, packed);
    return true;
}

bool CGen4PublicStateProcessor::SetLineAntialiasingEnable(bool enable)
{
    return KeepFlagAndPack(&SGen4SoftwareState::LineAntialiasingEnable, enable, G4_LINE_ANTIALIASING, false,
                           &G4HDL::S3DStateContext::StripsFansUnit, I_SF_UNIT, 6, 31);
}

// Only the unit bit is written; no copy is kept for the pipeline binding.
bool CGen4PublicStateProcessor::SetLastPixelEnable(bool enable)
{
    GEN4_CONTEXT(c);
    PackUnit(c, c->Hw.StripsFansUnit.Dw, I_SF_UNIT, 7, 31, 31, enable);
    return true;
}

// Mode 1 (first vertex): strips and lists vertex 0, lines 0, fans 1 (the first after the centre);
// any other (last vertex): 2, 1, 2. SF dword 7 bits 29-30, 27-28 and 25-26.
bool CGen4PublicStateProcessor::SetProvokingVertexMode(RENDERSTATE_PROVOKING_VERTEX mode)
{
    GEN4_CONTEXT(c);
    const uint32_t first = mode == 1 ? 1u : 0u;
    // The old convention is read from the strip field of the unit image, as no separate copy is
    // kept. The test has to come before the packing below, which overwrites that field.
    if (GetField(c->Hw.StripsFansUnit.Dw[7], 29, 30) != (first ? 0u : 2u))
    {
        MarkGen4(c, G4_PROVOKING_VERTEX); // the clipper kernel follows the convention
    }
    PackUnit(c, c->Hw.StripsFansUnit.Dw, I_SF_UNIT, 7, 29, 30, first ? 0u : 2u);
    PackUnit(c, c->Hw.StripsFansUnit.Dw, I_SF_UNIT, 7, 27, 28, first ? 0u : 1u);
    PackUnit(c, c->Hw.StripsFansUnit.Dw, I_SF_UNIT, 7, 25, 26, first ? 1u : 2u);
    return true;
}

// The same converted width goes into two units, the windower and strips and fans. Both must be
// written together so that the units agree on the region.
bool CGen4PublicStateProcessor::SetLineEndCapAntialiasingRegionWidth(
    RENDERSTATE_ANTIALIASING_REGION_WIDTH width)
{
    GEN4_CONTEXT(c);
    uint32_t hw = 0;
    if (!Convert(g_cConvertCullMode, width, hw))
    {
        return false;
    }
    PackUnit(c, c->Hw.WindowerUnit.Dw, I_WM_UNIT, 5, 16, 17, hw);
    PackUnit(c, c->Hw.StripsFansUnit.Dw, I_SF_UNIT, 6, 22, 23, hw);
    return true;
}

// Unlike the end-cap width, this one is held by the windower alone, in the two bits just below the
// end-cap field.
bool CGen4PublicStateProcessor::SetLineAntialiasingRegionWidth(RENDERSTATE_ANTIALIASING_REGION_WIDTH width)
{
    GEN4_CONTEXT(c);
    uint32_t hw = 0;
    if (!Convert(g_cConvertCullMode, width, hw))
    {
        return false;
    }
    PackUnit(c, c->Hw.WindowerUnit.Dw, I_WM_UNIT, 5, 14, 15, hw);
    return true;
}

// Leaves the depth-buffer tie alone, as the line and depth-offset switches do; the stencil, depth
// and alpha switches request it.
bool CGen4PublicStateProcessor::SetLineStippleEnable(bool enable)
{
    return KeepFlagAndPack(&SGen4SoftwareState::LineStippleEnable, enable, G4_LINE_STIPPLE_ENABLE, false,
                           &G4HDL::S3DStateContext::WindowerUnit, I_WM_UNIT, 5, 11);
}

bool CGen4PublicStateProcessor::SetGlobalDepthOffsetEnable(bool enable)
{
    return KeepFlagAndPack(&SGen4SoftwareState::DepthOffsetEnable, enable, G4_DEPTH_OFFSET_ENABLE, false,
                           &G4HDL::S3DStateContext::WindowerUnit, I_WM_UNIT, 5, 12);
}

bool CGen4PublicStateProcessor::SetPolygonStippleEnable(bool enable)
{
    GEN4_CONTEXT(c);
    PackUnit(c, c->Hw.WindowerUnit.Dw, I_WM_UNIT, 5, 13, 13, enable);
    return true;
}

// The tie flag is true here: a change of the early depth test also has to mark what depends on the
// bound depth buffer.
bool CGen4PublicStateProcessor::SetEarlyDepthTestEnable(bool enable)
{
    return KeepFlagAndPack(&SGen4SoftwareState::EarlyDepthTestEnable, enable, G4_EARLY_DEPTH_TEST, true,
                           &G4HDL::S3DStateContext::WindowerUnit, I_WM_UNIT, 5, 18);
}

// The constant takes a whole dword as raw float bits. It shares one dirty bit with the scale and
// the clamp, so a change of any of the three has the same effect on the pipeline binding.
bool CGen4PublicStateProcessor::SetGlobalDepthOffsetConstant(float constant)
{
    GEN4_CONTEXT(c);
    if (FloatBits(c->Sw.DepthOffsetConstant) != FloatBits(constant))
    {
        c->Sw.DepthOffsetConstant = constant;
        MarkGen4(c, G4_DEPTH_OFFSET_VALUES);
    }
    PackUnit(c, c->Hw.WindowerUnit.Dw, I_WM_UNIT, 6, 0, 31, FloatBits(constant));
    return true;
}

// Handled like the constant, in the next dword of the windower unit.
bool CGen4PublicStateProcessor::SetGlobalDepthOffsetScale(float scale)
{
    GEN4_CONTEXT(c);
    if (FloatBits(c->Sw.DepthOffsetScale) != FloatBits(scale))
    {
        c->Sw.DepthOffsetScale = scale;
        MarkGen4(c, G4_DEPTH_OFFSET_VALUES);
    }
    PackUnit(c, c->Hw.WindowerUnit.Dw, I_WM_UNIT, 7, 0, 31, FloatBits(scale));
    return true;
}

// Shares G4_CLIP_TESTS with the viewport Z test below. The bit tells only that one of the two
// flags changed; the kept flags tell which tests are on.
bool CGen4PublicStateProcessor::SetClipGuardBandTestEnable(bool enable)
{
    return KeepFlagAndPack(&SGen4SoftwareState::ClipGuardBandTestEnable, enable, G4_CLIP_TESTS, false,
                           &G4HDL::S3DStateContext::ClipperUnit, I_CLIP_UNIT, 5, 26);
}

bool CGen4PublicStateProcessor::SetClipViewportZTestEnable(bool enable)
{
    return KeepFlagAndPack(&SGen4SoftwareState::ClipViewportZTestEnable, enable, G4_CLIP_TESTS, false,
                           &G4HDL::S3DStateContext::ClipperUnit, I_CLIP_UNIT, 5, 27);
}

// The space is kept as given and then spread over two units. Spaces 1 and 3 set the clipper bit,
// the others clear it.
bool CGen4PublicStateProcessor::SetVertexPositionSpace(VERTEXSTATE_POSITION_SPACE space)
{
    GEN4_CONTEXT(c);
    if (Keep(c->Sw.VertexPositionSpace, space))
    {
        MarkGen4(c, G4_VERTEX_POSITION_SPACE);
    }
    PackUnit(c, c->Hw.ClipperUnit.Dw, I_CLIP_UNIT, 5, 29, 29, space == 1 || space == 3);
    // Only spaces 0 and 1 decide the strips-and-fans bit: 0 sets it and 1 clears it. For other
    // spaces the bit keeps what an earlier call left there.
    if (space == 0 || space == 1)
    {
        PackUnit(c, c->Hw.StripsFansUnit.Dw, I_SF_UNIT, 5, 1, 1, space == 0);
    }
    return true;
}

// Bit 31 of colour-calculator dword 0 heads the front-face stencil fields. The kept flag lets the
// pipeline binding see the state without reading the unit image.
bool CGen4PublicStateProcessor::SetStencilTestEnable(bool enable)
{
    return KeepFlagAndPack(&SGen4SoftwareState::StencilTestEnable, enable, G4_STENCIL_TEST_ENABLE, true,
                           &G4HDL::S3DStateContext::ColorCalculatorUnit, I_CC_UNIT, 0, 31);
}

bool CGen4PublicStateProcessor::SetStencilWriteEnable(bool enable)
{
    return KeepFlagAndPack(&SGen4SoftwareState::StencilWriteEnable, enable, G4_STENCIL_WRITE_ENABLE, true,
                           &G4HDL::S3DStateContext::ColorCalculatorUnit, I_CC_UNIT, 0, 18);
}

// Only the kept flag and the marks change here. Unlike the depth write switch, no unit bit is
// packed, which is why KeepFlagAndPack is not used.
bool CGen4PublicStateProcessor::SetDepthTestEnable(bool enable)
{
    GEN4_CONTEXT(c);
    if (Keep(c->Sw.DepthTestEnable, static_cast<uint8_t>(enable)))
    {
        MarkGen4(c, G4_DEPTH_TEST_ENABLE);
        MarkDepthBufferTie(c);
    }
    return true;
}

// Keeps the flag, marks the depth-buffer tie on a change and packs the bit into dword 2, which
// also holds the logic-op enable and the back-face stencil masks.
bool CGen4PublicStateProcessor::SetDepthWriteEnable(bool enable)
{
    return KeepFlagAndPack(&SGen4SoftwareState::DepthWriteEnable, enable, G4_DEPTH_WRITE_ENABLE, true,
                           &G4HDL::S3DStateContext::ColorCalculatorUnit, I_CC_UNIT, 2, 11);
}

// The device that cannot alpha-test (workaround 20.1) keeps the test off.
bool CGen4PublicStateProcessor::SetAlphaTestEnable(bool enable)
{
    // The device limit is applied before the value is passed on, so the kept flag and the unit bit
    // are both 0 on that device. The call still returns true.
    return KeepFlagAndPack(&SGen4SoftwareState::AlphaTestEnable, enable && !Workaround(20, 1),
                           G4_ALPHA_TEST_ENABLE, true, &G4HDL::S3DStateContext::ColorCalculatorUnit,
                           I_CC_UNIT, 3, 11);
}

// Colour-calculator fields converted through a table and packed; nothing kept.
#define GEN4_CC_FIELD(table, value, dword, lo, hi)                                                           \
    do                                                                                                       \
    {                                                                                                        \
        GEN4_CONTEXT(c);                                                                                     \
        uint32_t hw = 0;                                                                                     \
        if (!Convert(table, value, hw))                                                                      \
        {                                                                                                    \
            return false;                                                                                    \
        }                                                                                                    \
        PackUnit(c, c->Hw.ColorCalculatorUnit.Dw, I_CC_UNIT, dword, lo, hi, hw);                             \
        return true;                                                                                         \
    } while (0)

// Eight-bit colour-calculator values; 256 and more are ignored.
#define GEN4_CC_BYTE(value, dword, lo)                                                                       \
    do                                                                                                       \
    {                                                                                                        \
        GEN4_CONTEXT(c);                                                                                     \
        if ((value) >= 256)                                                                                  \
        {                                                                                                    \
            return false;                                                                                    \
        }                                                                                                    \
        PackUnit(c, c->Hw.ColorCalculatorUnit.Dw, I_CC_UNIT, dword, lo, (lo) + 7, value);                    \
        return true;                                                                                         \
    } while (0)

// The front-face stencil fields fill dword 0 from bit 30 down to 19 in groups of three: function,
// fail, depth fail, pass. The back-face fields repeat this layout 16 bits lower, so the function
// at 28-30 has its counterpart at 12-14.
bool CGen4PublicStateProcessor::SetStencilTestFunction(RENDERSTATE_COMPARE_FUNCTION function)
{
    GEN4_CC_FIELD(g_cConvertStencilOp, function, 0, 28, 30);
}

bool CGen4PublicStateProcessor::SetStencilFailOperation(RENDERSTATE_STENCIL_OPERATION operation)
{
    GEN4_CC_FIELD(g_cConvertStencilOp, operation, 0, 25, 27);
}

// Acts when the stencil test passes but the depth test fails; the two neighbouring fields hold the
// other outcomes.
bool CGen4PublicStateProcessor::SetStencilPassDepthFailOperation(RENDERSTATE_STENCIL_OPERATION operation)
{
    GEN4_CC_FIELD(g_cConvertStencilOp, operation, 0, 22, 24);
}

bool CGen4PublicStateProcessor::SetStencilPassDepthPassOperation(RENDERSTATE_STENCIL_OPERATION operation)
{
    GEN4_CC_FIELD(g_cConvertStencilOp, operation, 0, 19, 21);
}

// Sits 16 bits below the stencil enable, at the head of the back-face group. The back-face setters
// pack their fields whether or not this bit is set, so the order of the calls does not matter.
bool CGen4PublicStateProcessor::SetDoubleSidedStencilEnable(bool enable)
{
    GEN4_CONTEXT(c);
    PackUnit(c, c->Hw.ColorCalculatorUnit.Dw, I_CC_UNIT, 0, 15, 15, enable);
    return true;
}

bool CGen4PublicStateProcessor::SetBackfaceStencilTestFunction(RENDERSTATE_COMPARE_FUNCTION function)
{
    GEN4_CC_FIELD(g_cConvertStencilOp, function, 0, 12, 14);
}

bool CGen4PublicStateProcessor::SetBackfaceStencilFailOperation(RENDERSTATE_STENCIL_OPERATION operation)
{
    GEN4_CC_FIELD(g_cConvertStencilOp, operation, 0, 9, 11);
}

// Follows the 16-bit rule of dword 0: the front-face field at 22-24 becomes 6-8.
bool CGen4PublicStateProcessor::SetBackfaceStencilPassDepthFailOperation(
    RENDERSTATE_STENCIL_OPERATION operation)
{
    GEN4_CC_FIELD(g_cConvertStencilOp, operation, 0, 6, 8);
}

bool CGen4PublicStateProcessor::SetBackfaceStencilPassDepthPassOperation(
    RENDERSTATE_STENCIL_OPERATION operation)
{
    GEN4_CC_FIELD(g_cConvertStencilOp, operation, 0, 3, 5);
}

// Dword 1 holds four bytes: front reference, test mask and write mask from the top down, then the
// back-face reference. Reference 0x80, test mask 0xFF, write mask 0x0F and back-face reference 0
// give 0x80FF0F00.
bool CGen4PublicStateProcessor::SetStencilReferenceValue(unsigned value)
{
    GEN4_CC_BYTE(value, 1, 24);
}

bool CGen4PublicStateProcessor::SetStencilTestMask(unsigned mask)
{
    GEN4_CC_BYTE(mask, 1, 16);
}

bool CGen4PublicStateProcessor::SetStencilWriteMask(unsigned mask)
{
    GEN4_CC_BYTE(mask, 1, 8);
}

// The lowest byte of dword 1; the two back-face masks did not fit there and are in dword 2.
bool CGen4PublicStateProcessor::SetBackfaceStencilReferenceValue(unsigned value)
{
    GEN4_CC_BYTE(value, 1, 0);
}

// The back-face masks take the upper half of dword 2, with the write mask in bits 16-23 and the
// test mask above it.
bool CGen4PublicStateProcessor::SetBackfaceStencilWriteMask(unsigned mask)
{
    GEN4_CC_BYTE(mask, 2, 16);
}

bool CGen4PublicStateProcessor::SetBackfaceStencilTestMask(unsigned mask)
{
    GEN4_CC_BYTE(mask, 2, 24);
}

// The first argument is ignored: there is one enable bit for the whole unit, so a call for any
// index changes it for all of them.
bool CGen4PublicStateProcessor::SetLogicOpEnable(unsigned, bool enable)
{
    GEN4_CONTEXT(c);
    PackUnit(c, c->Hw.ColorCalculatorUnit.Dw, I_CC_UNIT, 2, 0, 0, enable);
    return true;
}

// Clears the same bit as SetLogicOpEnable with false. It returns nothing, so it tests the context
// itself instead of using the macro, and does nothing without one.
void CGen4PublicStateProcessor::DisableLogicOp()
{
    if (m_pGen4Context != nullptr)
    {
        PackUnit(m_pGen4Context, m_pGen4Context->Hw.ColorCalculatorUnit.Dw, I_CC_UNIT, 2, 0, 0, 0);
    }
}

// The function is stored in four bits of dword 5, apart from its enable bit in dword 2. It can
// therefore be set while the logic op is off and is used once that is turned on.
bool CGen4PublicStateProcessor::SetLogicOpFunction(RENDERSTATE_LOGICOPFUNCTION function)
{
    GEN4_CC_FIELD(g_cConvertLogicOpFunction, function, 5, 16, 19);
}

bool CGen4PublicStateProcessor::SetColorDitherEnable(bool enable)
{
    GEN4_CONTEXT(c);
    PackUnit(c, c->Hw.ColorCalculatorUnit.Dw, I_CC_UNIT, 5, 31, 31, enable);
    return true;
}

// The index is ignored, as for the logic op. Dword 6 gathers the blend state: the clamps in bits
// 0-3, the dither offsets in 15-18, and the factors and function in 19-31.
bool CGen4PublicStateProcessor::SetColorBlendPostClampEnable(unsigned, bool enable)
{
    GEN4_CONTEXT(c);
    PackUnit(c, c->Hw.ColorCalculatorUnit.Dw, I_CC_UNIT, 6, 0, 0, enable);
    return true;
}

bool CGen4PublicStateProcessor::SetColorBlendPreClampEnable(unsigned, bool enable)
{
    GEN4_CONTEXT(c);
    PackUnit(c, c->Hw.ColorCalculatorUnit.Dw, I_CC_UNIT, 6, 1, 1, enable);
    return true;
}

bool CGen4PublicStateProcessor::SetColorBlendClampRange(RENDERSTATE_COLOR_CLAMP_RANGE range)
{
    GEN4_CC_FIELD(g_cConvertColorClampRange, range, 6, 2, 3);
}

bool CGen4PublicStateProcessor::SetDitherOffset(unsigned first, unsigned second)
{
    GEN4_CONTEXT(c);
    const uint32_t maximum = Caps(G4HDL::HWCAPS_DITHER_OFFSET_MAX);
    // Both offsets are checked before the first is packed, so a refused pair leaves the unit as it
    // was. Each field is two bits wide and has room for 0 to 3.
    if (first > maximum || second > maximum)
    {
        return false;
    }
    PackUnit(c, c->Hw.ColorCalculatorUnit.Dw, I_CC_UNIT, 6, 17, 18, first);
    PackUnit(c, c->Hw.ColorCalculatorUnit.Dw, I_CC_UNIT, 6, 15, 16, second);
    return true;
}

// Blend state both kept and packed.
#define GEN4_CC_BLEND(table, value, field, bit, dword, lo, hi)                                               \
    do                                                                                                       \
    {                                                                                                        \
        GEN4_CONTEXT(c);                                                                                     \
        uint32_t hw = 0;                                                                                     \
        if (!Convert(table, value, hw))                                                                      \
        {                                                                                                    \
            return false;                                                                                    \
        }                                                                                                    \
        if (Keep(c->Sw.field, static_cast<uint32_t>(value)))                                                 \
        {                                                                                                    \
            MarkGen4(c, bit);                                                                                \
        }                                                                                                    \
        PackUnit(c, c->Hw.ColorCalculatorUnit.Dw, I_CC_UNIT, dword, lo, hi, hw);                             \
        return true;                                                                                         \
    } while (0)

// The API value is kept for the pipeline binding while the converted one is packed. Conversion
// comes first, so an unknown factor changes neither.
bool CGen4PublicStateProcessor::SetColorBlendDestinationFactor(RENDERSTATE_BLEND_FACTOR factor)
{
    GEN4_CC_BLEND(g_cConvertBlendFactor, factor, ColorBlendDestinationFactor, G4_COLOR_BLEND_DESTINATION, 6,
                  19, 23);
}

bool CGen4PublicStateProcessor::SetColorBlendSourceFactor(RENDERSTATE_BLEND_FACTOR factor)
{
    GEN4_CC_BLEND(g_cConvertBlendFactor, factor, ColorBlendSourceFactor, G4_COLOR_BLEND_SOURCE, 6, 24, 28);
}

// Each of the three blend values has its own dirty bit, so the binding can tell a changed function
// from a changed factor.
bool CGen4PublicStateProcessor::SetColorBlendFunction(RENDERSTATE_BLEND_FUNCTION function)
{
    GEN4_CC_BLEND(g_cConvertBlendFunction, function, ColorBlendFunction, G4_COLOR_BLEND_FUNCTION, 6, 29, 31);
}

bool CGen4PublicStateProcessor::SetDepthRange(unsigned index, SRange<float> range)
{
    GEN4_CONTEXT(c);
    // The capability gives the number of viewports the device offers, the constant guards the
    // arrays indexed below; both must hold.
    if (index >= Caps(G4HDL::HWCAPS_VIEWPORT_COUNT) || index >= kGen4ViewportCount)
    {
        return false;
    }
    float* entry = c->Hw.ColorCalculatorViewport[index];
    // Compared by bits, so an identical pair is not marked again. The two floats are written
    // together and only the entry of this index is marked.
    if (FloatBits(entry[0]) != FloatBits(range.Minimum) || FloatBits(entry[1]) != FloatBits(range.Maximum))
    {
        entry[0] = range.Minimum;
        entry[1] = range.Maximum;
        MarkIndirect(c, I_DEPTH_RANGE + index);
    }
    return true;
}

// The strips-and-fans viewport transform: m00, m11, m22, m30, m31, m32.
bool CGen4PublicStateProcessor::SetViewport(unsigned index, const SViewport& v)
{
    GEN4_CONTEXT(c);
    if (index >= Caps(G4HDL::HWCAPS_VIEWPORT_COUNT) || index >= kGen4ViewportCount)
    {
        return false;
    }
    const float x = static_cast<float>(v.X);
    const float y = static_cast<float>(v.Y);
    const float width = static_cast<float>(v.Width);
    const float height = static_cast<float>(v.Height);
    // Scale and offset map clip-space -1 to 1 onto the viewport. For 640 by 480 at 0,0 with depth
    // 0 to 1 and flip set, the numbers are 320, -240, 0.5, 320, 240, 0.5: x runs from 0 to 640,
    // and y = 1 lands on row 0 because of the negative scale.
    const float m[6] = {width * 0.5f,
                        v.Flip != 0 ? height * -0.5f : height * 0.5f,
                        (v.MaxDepth - v.MinDepth) * 0.5f,
                        x + width * 0.5f,
                        y + height * 0.5f,
                        (v.MaxDepth + v.MinDepth) * 0.5f};
    uint32_t* entry = c->Hw.StripsFansViewport[index];
    uint32_t bits[6];
    std::memcpy(bits, m, sizeof(bits));
    // The comparison covers the bits of all six numbers. When they match, the call succeeds
    // without marking anything, and the software record below is left alone too.
    if (std::memcmp(entry, bits, sizeof(bits)) == 0)
    {
        return true;
    }
    std::memcpy(entry, bits, sizeof(bits));
    MarkIndirect(c, I_VIEWPORT + index);
    // The record keeps the viewport in its original terms, next to the derived numbers in the
    // hardware entry. It is written after the entry, so both always change in the same call.
    SGen4ViewportRecord& record = c->Sw.Viewports[index];
    record.X = v.X;
    record.Y = v.Y;
    record.Width = static_cast<uint32_t>(v.Width);
    record.Height = static_cast<uint32_t>(v.Height);
    record.Flip = v.Flip;
    record.MinDepth = v.MinDepth;
    record.MaxDepth = v.MaxDepth;
    return true;
}

#undef GEN4_CC_BLEND
#undef GEN4_CC_BYTE
#undef GEN4_CC_FIELD
#undef GEN4_CONTEXT

} // namespace GHAL3D
