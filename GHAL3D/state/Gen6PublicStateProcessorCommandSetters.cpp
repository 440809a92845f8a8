// CGen6PublicStateProcessor: the setters that pack their value straight into a field of the current
// context's command image (strips-and-fans, clipper, windower, line and polygon stipple, palette,
// monochrome filter, depth-buffer offset, sample mask, vertex buffers, colour-calculator state and
// viewport, register writes). Each compares with the field and, on a change, marks the command's
// direct-state bit (or its indirect-state bit).
#include "GHAL3D/state/Gen6PublicStateProcessor.h"

#include <cstring>

namespace GHAL3D
{

namespace
{

// Gives a one-bit field its value in the unsigned type that SetField is handed.
uint32_t Bit(bool value)
{
    return value ? 1u : 0u;
}

// Yields the bit pattern, not the converted number: 1.0f becomes 0x3F800000. It serves both to
// fill float dwords in the image and to compare floats bit by bit.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

float CapsFloat(const G6HDL::S3DHardwareCapabilities& caps, uint32_t word)
{
    float value;
    std::memcpy(&value, &caps.Words[word], sizeof(value));
    return value;
}

// Reads two consecutive words, so neighbouring 64-bit capabilities lie two word indexes apart.
int64_t CapsInt64(const G6HDL::S3DHardwareCapabilities& caps, uint32_t word)
{
    int64_t value;
    std::memcpy(&value, &caps.Words[word], sizeof(value));
    return value;
}

} // namespace

// Builds a setter for one field of a command image: Dword, Hi and Lo place the field, while Word
// and Mark name the direct-state bit. There is no range test, so it fits only types whose
// converted value can't exceed the field.
#define GEN6_IMAGE_FIELD_SETTER(Name, Type, Command, Dword, Hi, Lo, Convert, Word, Mark)                       \
    bool CGen6PublicStateProcessor::Name(Type value)                                                           \
    {                                                                                                          \
        if (!HasContext())                                                                                     \
        {                                                                                                      \
            return false;                                                                                      \
        }                                                                                                      \
        if (SetField(Image().Command.Dw[Dword], Hi, Lo, Convert(value)))                                       \
        {                                                                                                      \
            MarkDirect(Word, Mark);                                                                            \
        }                                                                                                      \
        return true;                                                                                           \
    }

// Maps the value 1 to a set bit and everything else to 0, which is why the winding mode needs no
// bound check.
#define GEN6_IS_ONE(value) ((value) == 1 ? 1u : 0u)

// The three numbers after the command are the dword and the field's highest and lowest bit: 5, 11,
// 11 is bit 11 of dword 5. The float settings take a whole dword, 31 to 0, and go in as bit
// patterns.
GEN6_IMAGE_FIELD_SETTER(SetFrontWindingMode, RENDERSTATE_FRONT_WINDING, StripsAndFans, 2, 0, 0, GEN6_IS_ONE, 0,
                        G6_D0_STRIPS_FANS)
GEN6_IMAGE_FIELD_SETTER(SetLineStippleEnable, bool, Windower, 5, 11, 11, Bit, 0, G6_D0_WINDOWER)
GEN6_IMAGE_FIELD_SETTER(SetPolygonStippleEnable, bool, Windower, 5, 13, 13, Bit, 0, G6_D0_WINDOWER)
GEN6_IMAGE_FIELD_SETTER(SetLastPixelEnable, bool, StripsAndFans, 4, 31, 31, Bit, 0, G6_D0_STRIPS_FANS)
GEN6_IMAGE_FIELD_SETTER(SetGlobalDepthOffsetConstant, float, StripsAndFans, 5, 31, 0, FloatBits, 0, G6_D0_STRIPS_FANS)
GEN6_IMAGE_FIELD_SETTER(SetGlobalDepthOffsetScale, float, StripsAndFans, 6, 31, 0, FloatBits, 0, G6_D0_STRIPS_FANS)
GEN6_IMAGE_FIELD_SETTER(SetGlobalDepthOffsetClamp, float, StripsAndFans, 7, 31, 0, FloatBits, 0, G6_D0_STRIPS_FANS)
GEN6_IMAGE_FIELD_SETTER(SetGlobalDepthOffsetSolidEnable, bool, StripsAndFans, 2, 9, 9, Bit, 0, G6_D0_STRIPS_FANS)
GEN6_IMAGE_FIELD_SETTER(SetGlobalDepthOffsetWireframeEnable, bool, StripsAndFans, 2, 8, 8, Bit, 0, G6_D0_STRIPS_FANS)
GEN6_IMAGE_FIELD_SETTER(SetGlobalDepthOffsetPointEnable, bool, StripsAndFans, 2, 7, 7, Bit, 0, G6_D0_STRIPS_FANS)
GEN6_IMAGE_FIELD_SETTER(SetClipViewportZTestEnable, bool, Clipper, 2, 27, 27, Bit, 0, G6_D0_CLIPPER)

#undef GEN6_IMAGE_FIELD_SETTER
#undef GEN6_IS_ONE

bool CGen6PublicStateProcessor::SetCullMode(RENDERSTATE_CULL_MODE mode)
{
    // Tested first because the mode indexes a conversion table; the converted value goes into the
    // two bits 30..29.
    if (!HasContext() || mode >= 4)
    {
        return false;
    }
    if (SetField(Image().StripsAndFans.Dw[3], 30, 29, g_cConvertCullMode[mode]))
    {
        MarkDirect(0, G6_D0_STRIPS_FANS);
    }
    return true;
}

bool CGen6PublicStateProcessor::SetLineAntialiasingEnable(bool enable)
{
    if (!HasContext())
    {
        return false;
    }
    if (SetField(Image().StripsAndFans.Dw[3], 31, 31, Bit(enable)))
    {
        MarkDirect(0, G6_D0_STRIPS_FANS);
        // Under this workaround a real change of the antialiasing bit also marks the depth buffer
        // for the pipeline binding. It stays inside the change test, so repeating the same setting
        // doesn't cause that extra work.
        if (Workaround(20, 5))
        {
            MarkBind(G6_BIND_DEPTH_BUFFER);
        }
    }
    return true;
}

bool CGen6PublicStateProcessor::SetLineWidth(float width)
{
    const float lo = CapsFloat(m_HwCaps, G6HDL::HWCAPS_LINE_WIDTH_RANGE);
    const float hi = CapsFloat(m_HwCaps, G6HDL::HWCAPS_LINE_WIDTH_RANGE + 1);
    // Written as a negated range test so that a NaN width is refused too.
    if (!HasContext() || !(width >= lo && width <= hi))
    {
        return false;
    }
    // Fixed point with 7 fraction bits: 1.5 becomes 192. The cast truncates, so 1.001 gives 128
    // just as 1.0 does, and moving between the two marks nothing.
    if (SetField(Image().StripsAndFans.Dw[3], 27, 18, static_cast<uint32_t>(width * 128.0f)))
    {
        MarkDirect(0, G6_D0_STRIPS_FANS);
    }
    return true;
}

// The width is held in both the strips-and-fans and the windower image, at bits 17..16 of each.
// The two must stay equal, so both are written, and each command is marked only if its own copy
// changed.
bool CGen6PublicStateProcessor::SetLineEndCapAntialiasingRegionWidth(RENDERSTATE_ANTIALIASING_REGION_WIDTH width)
{
    if (!HasContext() || width >= 4)
    {
        return false;
    }
    if (SetField(Image().StripsAndFans.Dw[3], 17, 16, g_cConvertCullMode[width]))
    {
        MarkDirect(0, G6_D0_STRIPS_FANS);
    }
    if (SetField(Image().Windower.Dw[5], 17, 16, g_cConvertCullMode[width]))
    {
        MarkDirect(0, G6_D0_WINDOWER);
    }
    return true;
}

bool CGen6PublicStateProcessor::SetLineAntialiasingRegionWidth(RENDERSTATE_ANTIALIASING_REGION_WIDTH width)
{
    if (!HasContext() || width >= 4)
    {
        return false;
    }
    // This width has its place in the windower alone, in the two bits just below the end-cap
    // width.
    if (SetField(Image().Windower.Dw[5], 15, 14, g_cConvertCullMode[width]))
    {
        MarkDirect(0, G6_D0_WINDOWER);
    }
    return true;
}

bool CGen6PublicStateProcessor::SetDefaultPointWidth(float width)
{
    const float lo = CapsFloat(m_HwCaps, G6HDL::HWCAPS_POINT_WIDTH_RANGE);
    const float hi = CapsFloat(m_HwCaps, G6HDL::HWCAPS_POINT_WIDTH_RANGE + 1);
    if (!HasContext() || !(width >= lo && width <= hi))
    {
        return false;
    }
    // Fixed point with 3 fraction bits: 1.0 becomes 8, and 1.3 becomes 10.4, truncated to 10,
    // which stands for 1.25.
    if (SetField(Image().StripsAndFans.Dw[4], 10, 0, static_cast<uint32_t>(width * 8.0f)))
    {
        MarkDirect(0, G6_D0_STRIPS_FANS);
    }
    return true;
}

// The unit number is ignored: a single bit holds the origin for all units, so the last call wins
// whichever unit it names.
bool CGen6PublicStateProcessor::SetPointSpriteOriginMode(unsigned, RENDERSTATE_POINTSPRITE_ORIGIN_MODE mode)
{
    if (!HasContext())
    {
        return false;
    }
    if (SetField(Image().StripsAndFans.Dw[1], 20, 20, mode == 1 ? 1u : 0u))
    {
        MarkDirect(0, G6_D0_STRIPS_FANS);
    }
    return true;
}

bool CGen6PublicStateProcessor::SetGlobalDepthOffsetEnable(bool enable)
{
    // Each of the three setters fails only when no context is current, so the result of the last
    // one speaks for all three.
    SetGlobalDepthOffsetSolidEnable(enable);
    SetGlobalDepthOffsetWireframeEnable(enable);
    return SetGlobalDepthOffsetPointEnable(enable);
}

// The viewport test bounds the scissor rectangles as the guard band does.
bool CGen6PublicStateProcessor::SetClipViewportXYTestEnable(bool enable)
{
    if (!HasContext())
    {
        return false;
    }
    if (SetField(Image().Clipper.Dw[2], 28, 28, Bit(enable)))
    {
        MarkDirect(0, G6_D0_CLIPPER);
        MarkGen6(G6DIRTY_CLIP_GUARD_BAND);
    }
    return true;
}

// Also raises the guard-band flag, as the XY test does, so that state depending on the band is
// worked out again when the test is switched.
bool CGen6PublicStateProcessor::SetClipGuardBandTestEnable(bool enable)
{
    if (!HasContext())
    {
        return false;
    }
    if (SetField(Image().Clipper.Dw[2], 26, 26, Bit(enable)))
    {
        MarkDirect(0, G6_D0_CLIPPER);
        MarkGen6(G6DIRTY_CLIP_GUARD_BAND);
    }
    return true;
}

bool CGen6PublicStateProcessor::SetLineStipplePattern(unsigned pattern)
{
    if (!HasContext() || pattern >= 0x10000)
    {
        return false;
    }
    // The pattern has 16 bits, but the whole dword is compared and written, which keeps its upper
    // half zero.
    if (SetField(Image().LineStipple.Dw[1], 31, 0, pattern))
    {
        MarkDirect(0, G6_D0_LINE_STIPPLE);
    }
    return true;
}

bool CGen6PublicStateProcessor::SetLineStippleRepeatCount(unsigned count)
{
    // Refusing a count of 0 also keeps the division below from dividing by zero.
    if (!HasContext() || count < 1 || count > m_HwCaps.Words[G6HDL::HWCAPS_MAX_LINE_STIPPLE_REPEAT])
    {
        return false;
    }
    uint32_t& dword = Image().LineStipple.Dw[2];
    const bool repeat = SetField(dword, 8, 0, count);
    // The hardware field takes the reciprocal with 13 fraction bits: a count of 3 gives 2730.67,
    // truncated to 2730, and a count of 1 gives 8192. Count and reciprocal share the dword and
    // must change together.
    const bool inverse = SetField(dword, 31, 16, static_cast<uint32_t>((1.0f / static_cast<float>(count)) * 8192.0f));
    if (repeat || inverse)
    {
        MarkDirect(0, G6_D0_LINE_STIPPLE);
    }
    return true;
}

bool CGen6PublicStateProcessor::SetPolygonStippleOffsets(unsigned x, unsigned y)
{
    if (!HasContext())
    {
        return false;
    }
    // Set before the offsets are tested, so a call refused for its offsets still records that
    // polygon stippling is in use.
    m_PolygonStippleInUse = 1;
    const uint32_t limit = m_HwCaps.Words[G6HDL::HWCAPS_MAX_POLYGON_STIPPLE_OFFSET];
    if (x > limit || y > limit)
    {
        return false;
    }
    uint32_t& dword = Image().PolygonStippleOffset.Dw[1];
    // Both offsets are written before the results are combined, so a changed x can't keep y from
    // being stored.
    const bool a = SetField(dword, 12, 8, x);
    const bool b = SetField(dword, 4, 0, y);
    if (a || b)
    {
        MarkDirect(0, G6_D0_POLYGON_STIPPLE_OFFSET);
    }
    return true;
}

bool CGen6PublicStateProcessor::SetPolygonStipplePattern(const void* pattern)
{
    if (!HasContext() || pattern == nullptr)
    {
        return false;
    }
    const uint32_t rows = m_HwCaps.Words[G6HDL::HWCAPS_POLYGON_STIPPLE_ROWS];
    // Dword 0 of the command is left alone and the rows follow it. The caller's buffer must hold
    // the reported number of rows, at most 32 dwords; with fewer rows, the remaining ones keep
    // their old contents. Nothing is compared, so each accepted call marks the pattern.
    std::memcpy(&Image().PolygonStipplePattern.Dw[1], pattern,
                sizeof(uint32_t) * (rows < 32 ? rows : 32));
    m_PolygonStippleInUse = 1;
    MarkDirect(0, G6_D0_POLYGON_STIPPLE_PATTERN);
    return true;
}

bool CGen6PublicStateProcessor::SetPaletteColors(const void* colors)
{
    if (!HasContext() || colors == nullptr)
    {
        return false;
    }
    const uint32_t entries = m_HwCaps.Words[G6HDL::HWCAPS_PALETTE_ENTRIES];
    // As with the stipple pattern, the copy starts after dword 0 and is capped, here at 256
    // entries of 4 bytes. The caller must supply that many, and the palette is marked without a
    // comparison.
    std::memcpy(&Image().SamplerPaletteLoad0.Dw[1], colors, sizeof(uint32_t) * (entries < 256 ? entries : 256));
    m_PaletteInUse = 1;
    MarkDirect(0, G6_D0_SAMPLER_PALETTE);
    return true;
}

bool CGen6PublicStateProcessor::SetMonochromeFilterDimensions(unsigned width, unsigned height)
{
    const uint32_t* w = m_HwCaps.Words;
    if (!HasContext() || width < w[G6HDL::HWCAPS_MONOFILTER_RANGES] || width > w[G6HDL::HWCAPS_MONOFILTER_RANGES + 1] ||
        height < w[G6HDL::HWCAPS_MONOFILTER_RANGES + 2] || height > w[G6HDL::HWCAPS_MONOFILTER_RANGES + 3])
    {
        return false;
    }
    uint32_t& dword = Image().MonofilterSize.Dw[1];
    // Width and height take three bits each, so the reported ranges must stay within 7 for the
    // values to fit.
    const bool a = SetField(dword, 5, 3, width);
    const bool b = SetField(dword, 2, 0, height);
    if (a || b)
    {
        MarkDirect(0, G6_D0_MONOCHROME_FILTER);
    }
    return true;
}

bool CGen6PublicStateProcessor::SetDepthBufferCoordinateOffset(long x, long y)
{
    const uint32_t base = G6HDL::HWCAPS_DEPTH_COORDINATE_OFFSET;
    const int64_t ox = x, oy = y;
    // The limits are 64-bit, hence the steps of two words: lowest x, highest x, lowest y, highest
    // y.
    if (!HasContext() || ox < CapsInt64(m_HwCaps, base) || ox > CapsInt64(m_HwCaps, base + 2) ||
        oy < CapsInt64(m_HwCaps, base + 4) || oy > CapsInt64(m_HwCaps, base + 6))
    {
        return false;
    }
    // Goes out with the next depth-buffer state; nothing is marked.
    uint32_t& dword = Image().DepthBuffer.Dw[5];
    // The mask keeps 16 bits and clears the lowest three, rounding down to a multiple of 8: 13
    // becomes 8, and -3, which is 0xFFFD, becomes 0xFFF8, or -8.
    SetField(dword, 15, 0, static_cast<uint32_t>(ox) & 0xFFF8u);
    SetField(dword, 31, 16, static_cast<uint32_t>(oy) & 0xFFF8u);
    return true;
}

// Changes the command image only and leaves the mask kept by SetSampleMask as it was, so a caller
// can apply a different mask without losing the requested one.
bool CGen6PublicStateProcessor::UpdateSampleMask(unsigned mask)
{
    if (!HasContext())
    {
        return false;
    }
    uint32_t& dword = Image().SampleMask.Dw[1];
    // Only the low four bits reach the image, one at a time; the rest of the dword is not touched.
    for (uint32_t bit = 0; bit < 4; ++bit)
    {
        if (SetField(dword, bit, bit, (mask >> bit) & 1u))
        {
            MarkDirect(0, G6_D0_SAMPLE_MASK);
        }
    }
    return true;
}

bool CGen6PublicStateProcessor::SetSampleMask(unsigned mask)
{
    if (!HasContext())
    {
        return false;
    }
    // The full mask is kept, though the image takes four bits of it: 0x1F is stored whole, while
    // the command receives 0xF.
    Soft().SampleMask = mask;
    return UpdateSampleMask(mask);
}

bool CGen6PublicStateProcessor::SetVertexBufferAccessMode(unsigned slot, VERTEXBUFFER_ACCESS_MODE mode)
{
    if (!HasContext() || slot >= m_HwCaps.Words[G6HDL::HWCAPS_VERTEX_BUFFERS] || slot >= G6HDL::kVertexBufferCount)
    {
        return false;
    }
    // Each buffer has four dwords after the command's first one, so slot 2 starts at dword 1 + 4 *
    // 2 = 9.
    if (SetField(Image().VertexBuffers.Dw[1 + 4 * slot], 20, 20, mode == 1 ? 1u : 0u))
    {
        MarkDirect(1, slot);
        // The change is recorded twice, in direct-state word 1 and in the API record's mask. The
        // 64-bit constant keeps the shift defined for slots from 32 on.
        ApiRecord().VertexBufferDirtyMask |= 1ull << slot;
    }
    return true;
}

bool CGen6PublicStateProcessor::SetVertexBufferInstanceDataStepRate(unsigned slot, unsigned rate)
{
    if (!HasContext() || slot >= m_HwCaps.Words[G6HDL::HWCAPS_VERTEX_BUFFERS] || slot >= G6HDL::kVertexBufferCount)
    {
        return false;
    }
    // The step rate fills the last of the slot's four dwords, dword 12 for slot 2, and takes any
    // 32-bit value.
    if (SetField(Image().VertexBuffers.Dw[1 + 4 * slot + 3], 31, 0, rate))
    {
        MarkDirect(1, slot);
        ApiRecord().VertexBufferDirtyMask |= 1ull << slot;
    }
    return true;
}

// Shared by the front and back reference values, which sit in separate bytes of the same dword.
// The limit of 256 matches the 8-bit fields its two callers name.
bool CGen6PublicStateProcessor::SetStencilReference(uint32_t hi, uint32_t lo, unsigned value)
{
    if (!HasContext() || value >= 256)
    {
        return false;
    }
    if (SetField(Image().ColorCalculatorState[0], hi, lo, value))
    {
        MarkIndirect(0, G6_ID0_COLOR_CALCULATOR_STATE);
    }
    return true;
}

bool CGen6PublicStateProcessor::SetStencilReferenceValue(unsigned value)
{
    return SetStencilReference(31, 24, value);
}

bool CGen6PublicStateProcessor::SetBackfaceStencilReferenceValue(unsigned value)
{
    return SetStencilReference(23, 16, value);
}

bool CGen6PublicStateProcessor::SetColorBlendConstant(SColor color)
{
    if (!HasContext())
    {
        return false;
    }
    const uint32_t values[4] = {FloatBits(color.Red), FloatBits(color.Green), FloatBits(color.Blue),
                                FloatBits(color.Alpha)};
    // The four components occupy dwords 2 to 5 of the colour-calculator state and are compared as
    // bits, so a repeated NaN doesn't mark the state again.
    uint32_t* dwords = &Image().ColorCalculatorState[2];
    if (std::memcmp(dwords, values, sizeof(values)) != 0)
    {
        std::memcpy(dwords, values, sizeof(values));
        MarkIndirect(0, G6_ID0_COLOR_CALCULATOR_STATE);
    }
    return true;
}

bool CGen6PublicStateProcessor::SetDepthRange(unsigned viewport, SRange<float> range)
{
    if (!HasContext() || viewport >= m_HwCaps.Words[G6HDL::HWCAPS_VIEWPORTS] || viewport >= kGen6ViewportCount)
    {
        return false;
    }
    G6HDL::SColorCalculatorViewport& entry = Image().ColorCalculatorViewport[viewport];
    // Minimum and maximum are compared as bits and replaced together. No order or range is tested,
    // so a reversed range is stored as given.
    if (FloatBits(entry.MinDepth) != FloatBits(range.Minimum) || FloatBits(entry.MaxDepth) != FloatBits(range.Maximum))
    {
        entry.MinDepth = range.Minimum;
        entry.MaxDepth = range.Maximum;
        // Each viewport has its own indirect-state bit, counted up from the first, which is why
        // the index must stay within the viewport count tested above.
        MarkIndirect(1, G6_ID1_DEPTH_RANGE + viewport);
    }
    return true;
}

bool CGen6PublicStateProcessor::SetWizHashMode(WIZ_HASH_MODE mode)
{
    if (!HasContext())
    {
        return false;
    }
    if (SetField(Image().LoadRegisterImmediate[0].Dw[2], 31, 0, mode))
    {
        MarkDirect(0, G6_D0_REGISTER_WRITE_1);
        // A changed register value also requests a command-streamer stall; an unchanged one
        // requests neither the write nor the stall.
        SetCommandStreamerStallEnable(true);
    }
    return true;
}

bool CGen6PublicStateProcessor::DisableMSAABandwidthOptimization(bool disable)
{
    if (!HasContext())
    {
        return false;
    }
    // The two values differ only in bit 9, which is set when the optimization is to be disabled;
    // bit 25 is set in both. The register write is marked and the stall requested only when this
    // changes the stored dword.
    if (SetField(Image().LoadRegisterImmediate[1].Dw[2], 31, 0, disable ? 0x2000200u : 0x2000000u))
    {
        MarkDirect(0, G6_D0_REGISTER_WRITE_2);
        SetCommandStreamerStallEnable(true);
    }
    return true;
}

} // namespace GHAL3D
