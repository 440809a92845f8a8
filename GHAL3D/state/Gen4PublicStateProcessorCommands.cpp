// CGen4PublicStateProcessor: the API setters that write a direct-state command image of the current
// context (constant colour, depth offset clamp, stipples, palette, chroma keys, drawing rectangle, vertex
// buffer fetch settings) and mark the command's DirectStateDirtyFlags bit.
#include "GHAL3D/state/Gen4ConversionTables.h"
#include "GHAL3D/state/Gen4PublicStateProcessor.h"

#include "GHAL3D/core/Context.h"

#include <cstring>

namespace GHAL3D
{

namespace
{

// Copies the bytes of the float instead of converting its value, so 1.0f becomes 0x3F800000. The
// setters below compare these bits: 0.0 and -0.0 count as different, and a NaN with the same bits
// counts as unchanged, which a float comparison would get wrong both ways.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Stores the value and reports whether it differed. Callers mark a command dirty only on true, so
// setting the same state twice adds nothing to the next sync.
bool Keep(uint32_t& dword, uint32_t value)
{
    if (dword == value)
    {
        return false;
    }
    dword = value;
    return true;
}

// alpha << 24 | red << 16 | green << 8 | blue, each component x 255 truncated; false when a component lies
// outside 0.0 to 1.0.
bool PackChromaKey(const SColor& color, uint32_t& out)
{
    const float components[4] = {color.Alpha, color.Red, color.Green, color.Blue};
    uint32_t packed = 0;
    for (float component : components)
    {
        // Written as a negated range test so that a NaN, which fails both comparisons, is refused
        // too. The return leaves out untouched because the packed value is stored only after all
        // four components pass.
        if (!(component >= 0.0f && component <= 1.0f))
        {
            return false;
        }
        // Each pass shifts the earlier components up one byte, so alpha, taken first, ends in the
        // top byte. Alpha 1.0, red 0.5 and the rest 0 give 255, 127, 0, 0, packed as 0xFF7F0000.
        packed = (packed << 8) | static_cast<uint32_t>(component * 255.0f);
    }
    out = packed;
    return true;
}

} // namespace

// The colour goes into dwords 1 to 4 as red, green, blue, alpha, unclamped. Dword 0 is left alone,
// as in the other setters here, which write only the body of a command.
bool CGen4PublicStateProcessor::SetColorBlendConstant(SColor color)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return false;
    }
    const float values[4] = {color.Red, color.Green, color.Blue, color.Alpha};
    bool changed = false;
    for (uint32_t i = 0; i < 4; ++i)
    {
        // Keep must stand before the ||. With changed first, the short circuit would skip the
        // store of each component after the first one that differed.
        changed = Keep(c->Hw.ConstantColor.Dw[1 + i], FloatBits(values[i])) || changed;
    }
    if (changed)
    {
        MarkDirect(c, S_CONSTANT_COLOR);
    }
    return true;
}

// The clamp lives in two places, the command image and the software value. Each is compared and
// marked on its own, so one that already matches does not hide a change in the other.
bool CGen4PublicStateProcessor::SetGlobalDepthOffsetClamp(float clamp)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return false;
    }
    if (Keep(c->Hw.GlobalDepthOffsetClamp.Dw[1], FloatBits(clamp)))
    {
        MarkDirect(c, S_DEPTH_OFFSET_CLAMP);
    }
    if (FloatBits(c->Sw.DepthOffsetClamp) != FloatBits(clamp))
    {
        c->Sw.DepthOffsetClamp = clamp;
        MarkGen4(c, G4_DEPTH_OFFSET_VALUES);
    }
    return true;
}

// The pattern is 16 bits wide; a larger value is refused, not truncated.
bool CGen4PublicStateProcessor::SetLineStipplePattern(unsigned pattern)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr || pattern >= 0x10000)
    {
        return false;
    }
    if (Keep(c->Hw.LineStipple.Dw[1], pattern))
    {
        MarkDirect(c, S_LINE_STIPPLE);
    }
    return true;
}

// Dword 2: bits 0-8 the count, bits 16-31 8192 / count.
bool CGen4PublicStateProcessor::SetLineStippleRepeatCount(unsigned count)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr || count < 1 || count > Caps(G4HDL::HWCAPS_LINE_STIPPLE_REPEAT_MAX))
    {
        return false;
    }
    // The fields are put into a copy so that the other bits of the dword survive and a single
    // comparison decides the marking. The inverse is an integer division: a count of 3 stores 2730
    // in the upper half.
    uint32_t dword = c->Hw.LineStipple.Dw[2];
    PutField(dword, 0, 8, count);
    PutField(dword, 16, 31, 8192u / count);
    if (Keep(c->Hw.LineStipple.Dw[2], dword))
    {
        MarkDirect(c, S_LINE_STIPPLE);
    }
    return true;
}

// Both offsets are checked before either is packed, so a refused call never applies half of the
// pair. x goes to bits 8-12 and y to bits 0-4 of the same dword.
bool CGen4PublicStateProcessor::SetPolygonStippleOffsets(unsigned x, unsigned y)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    const uint32_t maximum = Caps(G4HDL::HWCAPS_POLYGON_STIPPLE_OFFSET_MAX);
    if (c == nullptr || x > maximum || y > maximum)
    {
        return false;
    }
    uint32_t dword = c->Hw.PolygonStippleOffset.Dw[1];
    PutField(dword, 8, 12, x);
    PutField(dword, 0, 4, y);
    if (Keep(c->Hw.PolygonStippleOffset.Dw[1], dword))
    {
        MarkDirect(c, S_POLYGON_STIPPLE_OFFSET);
    }
    return true;
}

// No comparison is made: each accepted call copies the pattern and marks the command. The caller
// must supply as many dwords as the capability states, with 32 (128 bytes) as the upper limit.
bool CGen4PublicStateProcessor::SetPolygonStipplePattern(const void* pattern)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr || pattern == nullptr)
    {
        return false;
    }
    uint32_t dwords = Caps(G4HDL::HWCAPS_POLYGON_STIPPLE_DWORDS);
    if (dwords > 32)
    {
        dwords = 32;
    }
    std::memcpy(&c->Hw.PolygonStipplePattern.Dw[1], pattern, 4 * dwords);
    MarkDirect(c, S_POLYGON_STIPPLE_PATTERN);
    return true;
}

// Works like the polygon stipple pattern, with one dword for each palette entry and at most 16
// entries read from the caller.
bool CGen4PublicStateProcessor::SetPaletteColors(const void* colors)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr || colors == nullptr)
    {
        return false;
    }
    uint32_t dwords = Caps(G4HDL::HWCAPS_PALETTE_ENTRIES);
    if (dwords > 16)
    {
        dwords = 16;
    }
    std::memcpy(&c->Hw.SamplerPaletteLoad.Dw[1], colors, 4 * dwords);
    MarkDirect(c, S_SAMPLER_PALETTE);
    return true;
}

// Each colour is taken on its own: one out of range is ignored, the other still applied.
bool CGen4PublicStateProcessor::SetChromaKeyValue(unsigned key, SColor low, SColor high)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr || key >= Caps(G4HDL::HWCAPS_CHROMA_KEY_COUNT) || key >= 4)
    {
        return false;
    }
    uint32_t packed = 0;
    // Keep runs only when the packing succeeded, so a refused colour cannot store what packed held
    // before. Each key has its own image and its own dirty bit, S_CHROMA_KEY plus the key.
    if (PackChromaKey(low, packed) && Keep(c->Hw.ChromaKey[key].Dw[2], packed))
    {
        MarkDirect(c, S_CHROMA_KEY + key);
    }
    if (PackChromaKey(high, packed) && Keep(c->Hw.ChromaKey[key].Dw[3], packed))
    {
        MarkDirect(c, S_CHROMA_KEY + key);
    }
    return true;
}

// The base form marks the rectangle and the binding-table pointers even when nothing changed. Generation
// 5.75 checks only the upper bounds and marks the rectangle alone, when it changed.
bool CGen4PublicStateProcessor::SetDrawingRectangle(SRectangle<unsigned> r)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    const uint32_t maxX = Caps(G4HDL::HWCAPS_DRAWING_RECTANGLE_MAX_X);
    const uint32_t maxY = Caps(G4HDL::HWCAPS_DRAWING_RECTANGLE_MAX_Y);
    if (c == nullptr)
    {
        return false;
    }
    // The vertical coordinate takes the upper half of each dword. A rectangle from 0,0 to right
    // 639, bottom 479 gives 0 and 0x01DF027F. Nothing is stored until the range checks below have
    // passed.
    const uint32_t first = ((r.Top & 0xFFFFu) << 16) | (r.Left & 0xFFFFu);
    const uint32_t second = ((r.Bottom & 0xFFFFu) << 16) | (r.Right & 0xFFFFu);
    if (m_pContext != nullptr && m_pContext->GetRenderCore() == GFXCORE_GEN5_75)
    {
        if (r.Left > maxX || r.Right > maxX || r.Top > maxY || r.Bottom > maxY)
        {
            return false;
        }
        // Two separate statements make sure that both dwords are stored; joined by || in the
        // condition, a change in the first would skip the second.
        const bool a = Keep(c->Hw.DrawingRectangle.Dw[1], first);
        const bool b = Keep(c->Hw.DrawingRectangle.Dw[2], second);
        if (a || b)
        {
            MarkDirect(c, S_DRAWING_RECTANGLE);
        }
        return true;
    }
    if (r.Left > r.Right || r.Right > maxX || r.Top > r.Bottom || r.Bottom > maxY)
    {
        return false;
    }
    c->Hw.DrawingRectangle.Dw[1] = first;
    c->Hw.DrawingRectangle.Dw[2] = second;
    MarkDirect(c, S_DRAWING_RECTANGLE);
    MarkDirect(c, S_BINDING_TABLE_POINTERS);
    return true;
}

// The origin shares the drawing rectangle command with SetDrawingRectangle but owns dword 3, so
// the two setters can be called in either order.
bool CGen4PublicStateProcessor::SetDrawingRectangleOrigin(long x, long y)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    const long minimum = G4HDL::CapsSigned(m_HwCaps, G4HDL::HWCAPS_DRAWING_ORIGIN_MIN);
    const long maximum = G4HDL::CapsSigned(m_HwCaps, G4HDL::HWCAPS_DRAWING_ORIGIN_MAX);
    if (c == nullptr || x < minimum || x > maximum || y < minimum || y > maximum)
    {
        return false;
    }
    // Negative offsets are kept as 16-bit two's complement: x = -1 and y = 2 give 0x0002FFFF.
    const uint32_t origin =
        ((static_cast<uint32_t>(y) & 0xFFFFu) << 16) | (static_cast<uint32_t>(x) & 0xFFFFu);
    if (Keep(c->Hw.DrawingRectangle.Dw[3], origin))
    {
        MarkDirect(c, S_DRAWING_RECTANGLE);
    }
    return true;
}

// The limit of 17 holds beside the capability because the buffer number indexes the command image
// directly. The mode is converted in the same condition, so an unknown mode changes nothing.
bool CGen4PublicStateProcessor::SetVertexBufferAccessMode(unsigned buffer, VERTEXBUFFER_ACCESS_MODE mode)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    uint32_t hw = 0;
    if (c == nullptr || buffer >= Caps(G4HDL::HWCAPS_VERTEX_BUFFER_COUNT) || buffer >= 17 ||
        !Gen4Convert::Convert(Gen4Convert::g_cConvertVertexBufferAccessMode, mode, hw))
    {
        return false;
    }
    // Records of four dwords follow one header dword, so buffer 2 starts at dword 9. The mode is
    // bit 26 of the record's first dword.
    if (PutField(c->Hw.VertexBuffers.Dw[1 + 4 * buffer], 26, 26, hw))
    {
        MarkDirect(c, S_VERTEX_BUFFER + buffer);
        c->Api.VertexBufferDirtyMask |= Bit64(buffer);
    }
    return true;
}

bool CGen4PublicStateProcessor::SetVertexBufferInstanceDataStepRate(unsigned buffer, unsigned rate)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr || buffer >= Caps(G4HDL::HWCAPS_VERTEX_BUFFER_COUNT) || buffer >= 17)
    {
        return false;
    }
    // The rate is the last dword of the record, dword 12 for buffer 2. As with the access mode, a
    // change is noted both in the direct-state flags and in the API's own buffer mask.
    if (Keep(c->Hw.VertexBuffers.Dw[1 + 4 * buffer + 3], rate))
    {
        MarkDirect(c, S_VERTEX_BUFFER + buffer);
        c->Api.VertexBufferDirtyMask |= Bit64(buffer);
    }
    return true;
}

} // namespace GHAL3D
