// CGen6PublicStateProcessor: the eight blend state entries of the image, the pipeline-control requests
// kept in the pending-flush word, and the setters that derive several fields from one value (viewport
// transform, chroma keys, statistics enables, provoking vertex, vertex position space).
#include "GHAL3D/state/Gen6PublicStateProcessor.h"

#include <cstring>

namespace GHAL3D
{

namespace
{

uint32_t Bit(bool value)
{
    return value ? 1u : 0u;
}

// A colour whose four components lie in [0, 1] packed as alpha, red, green, blue bytes.
bool PackChromaColor(const SColor& c, uint32_t& packed)
{
    // The order of this array fixes the byte order: each pass shifts the earlier bytes up by
    // eight, so alpha ends in bits 31 to 24 and blue in bits 7 to 0.
    const float components[4] = {c.Alpha, c.Red, c.Green, c.Blue};
    uint32_t value = 0;
    for (float component : components)
    {
        // The test is negated so that a NaN, which fails both comparisons, is rejected along with
        // values outside the range.
        if (!(component >= 0.0f && component <= 1.0f))
        {
            return false;
        }
        // The conversion truncates and does not round: 0.5 gives 127. Alpha 1, red 0.5, green 0
        // and blue 1 pack to 0xFF7F00FF.
        value = (value << 8) | static_cast<uint32_t>(component * 255.0f);
    }
    // The output is assigned only after all four components have passed, so a rejected colour
    // leaves the caller's value as it was.
    packed = value;
    return true;
}

} // namespace

// Blend state entries.

bool CGen6PublicStateProcessor::SetBlendFieldAll(uint32_t dword, uint32_t hi, uint32_t lo, uint32_t value)
{
    if (!HasContext())
    {
        return false;
    }
    G6HDL::SBlendStateEntry* entries = Image().BlendState;
    // Entry 0 is copied and stands for all entries: if the copy already holds the value, the
    // others are not looked at. That is sound only for fields that have the same value in each
    // entry, so a field written per render target must not be set through here.
    uint32_t probe = entries[0].Dw[dword];
    if (SetField(probe, hi, lo, value))
    {
        for (uint32_t i = 0; i < G6HDL::kBlendStateEntryCount; ++i)
        {
            SetField(entries[i].Dw[dword], hi, lo, value);
        }
        MarkApi(DIRTY_BLEND_STATE_DATA);
    }
    return true;
}

bool CGen6PublicStateProcessor::SetBlendFieldEntry(unsigned entry, uint32_t dword, uint32_t bit, bool value)
{
    // An entry past the end of the blend array is refused before it is used as an index. A field
    // that already holds the value still returns true, but leaves the blend data unmarked.
    if (!HasContext() || entry >= G6HDL::kBlendStateEntryCount)
    {
        return false;
    }
    if (SetField(Image().BlendState[entry].Dw[dword], bit, bit, Bit(value)))
    {
        MarkApi(DIRTY_BLEND_STATE_DATA);
    }
    return true;
}

bool CGen6PublicStateProcessor::SetColorBlendFunction(RENDERSTATE_BLEND_FUNCTION function)
{
    // The range test comes first, so a function of 5 or more returns false without reading the
    // conversion table or touching the image. The other setters that look up a table keep this
    // order.
    return function < 5 && SetBlendFieldAll(0, 13, 11, g_cConvertBlendFunction[function]);
}

bool CGen6PublicStateProcessor::SetIndependentAlphaBlendFunction(RENDERSTATE_BLEND_FUNCTION function)
{
    return function < 5 && SetBlendFieldAll(0, 28, 26, g_cConvertBlendFunction[function]);
}

bool CGen6PublicStateProcessor::SetIndependentAlphaBlendEnable(bool enable)
{
    return SetBlendFieldAll(0, 30, 30, Bit(enable));
}

bool CGen6PublicStateProcessor::SetColorBlendEnable(unsigned renderTarget, bool enable)
{
    return SetBlendFieldEntry(renderTarget, 0, 31, enable);
}

bool CGen6PublicStateProcessor::SetColorBlendClampRange(RENDERSTATE_COLOR_CLAMP_RANGE range)
{
    return range < 4 && SetBlendFieldAll(1, 3, 2, g_cConvertFillMode[range]);
}

bool CGen6PublicStateProcessor::SetColorBlendPreClampEnable(unsigned renderTarget, bool enable)
{
    return SetBlendFieldEntry(renderTarget, 1, 1, enable);
}

bool CGen6PublicStateProcessor::SetColorBlendPostClampEnable(unsigned renderTarget, bool enable)
{
    return SetBlendFieldEntry(renderTarget, 1, 0, enable);
}

bool CGen6PublicStateProcessor::SetColorDitherEnable(bool enable)
{
    return SetBlendFieldAll(1, 12, 12, Bit(enable));
}

bool CGen6PublicStateProcessor::SetDitherOffset(unsigned x, unsigned y)
{
    // Both offsets share one limit from the hardware capabilities, and either one above it fails
    // the whole call.
    const uint32_t limit = m_HwCaps.Words[G6HDL::HWCAPS_MAX_DITHER_OFFSET];
    if (x > limit || y > limit)
    {
        return false;
    }
    // x goes to bits 11 and 10, y to bits 9 and 8: x = 1 and y = 2 give the field value 6. The
    // packing keeps the two apart only while neither exceeds 3.
    return SetBlendFieldAll(1, 11, 8, (x << 2) | y);
}

bool CGen6PublicStateProcessor::SetLogicOpEnable(unsigned renderTarget, bool enable)
{
    return SetBlendFieldEntry(renderTarget, 1, 22, enable);
}

void CGen6PublicStateProcessor::DisableLogicOp()
{
    if (!HasContext())
    {
        return;
    }
    // Bit 22 is set per render target by SetLogicOpEnable, so the entries can differ and each one
    // is tested by itself. The probe of entry 0 in SetBlendFieldAll could miss a later entry that
    // still has the bit set.
    for (G6HDL::SBlendStateEntry& entry : Image().BlendState)
    {
        if (SetField(entry.Dw[1], 22, 22, 0))
        {
            MarkApi(DIRTY_BLEND_STATE_DATA);
        }
    }
}

bool CGen6PublicStateProcessor::SetLogicOpFunction(RENDERSTATE_LOGICOPFUNCTION function)
{
    return function < 16 && SetBlendFieldAll(1, 21, 18, g_cConvertLogicOpFunction[function]);
}

bool CGen6PublicStateProcessor::SetAlphaToOneEnable(bool enable)
{
    return SetBlendFieldAll(1, 30, 30, Bit(enable));
}

bool CGen6PublicStateProcessor::SetRenderTargetComponentWriteEnables(unsigned renderTarget, bool alpha, bool red,
                                                                     bool green, bool blue)
{
    if (!HasContext() || renderTarget >= G6HDL::kBlendStateEntryCount)
    {
        return false;
    }
    // Bits 27 to 24 are the write disables of alpha, red, green and blue.
    const uint32_t disables = (Bit(!alpha) << 3) | (Bit(!red) << 2) | (Bit(!green) << 1) | Bit(!blue);
    // The field is inverted against the arguments: all four enabled writes 0, and switching off
    // alpha alone writes 8.
    if (SetField(Image().BlendState[renderTarget].Dw[1], 27, 24, disables))
    {
        MarkApi(DIRTY_BLEND_STATE_DATA);
    }
    return true;
}

// Pipeline-control requests.

void CGen6PublicStateProcessor::RequestFlush(uint32_t bit, bool enable)
{
    if (!HasContext())
    {
        return;
    }
    // Turning a request off takes its bit out of the pending word again, provided no pass has sent
    // it yet.
    SetField(Soft().PendingFlush, bit, bit, Bit(enable));
    // The mark is set even if the bit did not change. A sync pass returns early when its three
    // direct words are zero, so without the mark a request could stay in the pending word unsent.
    MarkDirect(2, G6_D2_PIPE_CONTROL);
}

void CGen6PublicStateProcessor::SetIndirectStateCacheFlushEnable(bool enable)
{
    RequestFlush(G6_PENDING_FLUSH_INDIRECT_STATE_CACHE, enable);
}

void CGen6PublicStateProcessor::SetTextureCacheFlushEnable(bool enable)
{
    RequestFlush(G6_PENDING_FLUSH_TEXTURE_CACHE, enable);
}

void CGen6PublicStateProcessor::SetPipelinedRenderCacheFlushEnable(bool enable)
{
    RequestFlush(G6_PENDING_FLUSH_RENDER_CACHE, enable);
}

void CGen6PublicStateProcessor::SetDepthCacheFlushEnable(bool enable)
{
    RequestFlush(G6_PENDING_FLUSH_DEPTH_CACHE, enable);
}

void CGen6PublicStateProcessor::SetConstantCacheFlushEnable(bool enable)
{
    RequestFlush(G6_PENDING_FLUSH_CONSTANT_CACHE, enable);
}

void CGen6PublicStateProcessor::SetVertexFetchCacheFlushEnable(bool enable)
{
    RequestFlush(G6_PENDING_FLUSH_VERTEX_FETCH_CACHE, enable);
}

void CGen6PublicStateProcessor::SetDepthStallEnable(bool enable)
{
    RequestFlush(G6_PENDING_DEPTH_STALL, enable);
}

void CGen6PublicStateProcessor::SetCommandStreamerStallEnable(bool enable)
{
    // RequestFlush makes the same check, but the software state is also written directly below,
    // which needs a context of its own accord.
    if (!HasContext())
    {
        return;
    }
    RequestFlush(G6_PENDING_COMMAND_STREAMER_STALL, enable);
    // This flag makes SendPipelineControlStep send the pending bits through the dummy tag and not
    // through a plain flush. With the mark left by RequestFlush it is enough to start that step,
    // even if no flush bit is pending.
    Soft().DummyTag = 1;
}

void CGen6PublicStateProcessor::SetPipelinedDepthCacheFlushEnable(bool)
{
    SetDepthCacheFlushEnable(true);
}

void CGen6PublicStateProcessor::SetNonPipelinedRenderCacheFlushEnable(bool)
{
    SetPipelinedRenderCacheFlushEnable(true);
}

bool CGen6PublicStateProcessor::SetVertexCacheInvalidateEnable(bool enable)
{
    if (!HasContext())
    {
        return false;
    }
    // Passing false does not withdraw an earlier request; it leaves the flush bit and the buffer
    // mask alone.
    if (enable)
    {
        SetVertexFetchCacheFlushEnable(true);
        const uint32_t n = m_HwCaps.Words[G6HDL::HWCAPS_VERTEX_BUFFERS];
        // Marks one bit per supported vertex buffer: 33 buffers set bits 0 to 32. A count of 64 or
        // more is handled apart because shifting a 64-bit value by its full width is undefined.
        ApiRecord().VertexBufferDirtyMask = n >= 64 ? ~0ull : ((1ull << n) - 1);
    }
    return true;
}

// Derived setters.

bool CGen6PublicStateProcessor::SetViewport(unsigned index, const SViewport& v)
{
    const float width = static_cast<float>(v.Width);
    const float height = static_cast<float>(v.Height);
    const float x = static_cast<float>(v.X);
    const float y = static_cast<float>(v.Y);
    // The transform is half the extent plus the centre. X = 0 and width 1920 give scale 960 and
    // offset 960; a depth range of 0 to 1 gives 0.5 for both.
    const float xScale = width * 0.5f;
    const float xOffset = x + xScale;
    // Flip negates only the scale; the offset is the centre in both cases. Y = 0 and height 1080
    // give scale 540, or -540 when flipped, and offset 540 either way.
    const float yScale = v.Flip != 0 ? height * -0.5f : height * 0.5f;
    const float yOffset = v.Flip != 0 ? y + height * 0.5f : y + yScale;
    const float zScale = (v.MaxDepth - v.MinDepth) * 0.5f;
    const float zOffset = (v.MaxDepth + v.MinDepth) * 0.5f;
    // The index must fit both the reported capability and the fixed size of the arrays, since
    // either may be the smaller.
    if (!HasContext() || index >= m_HwCaps.Words[G6HDL::HWCAPS_VIEWPORTS] || index >= kGen6ViewportCount)
    {
        return false;
    }
    const float elements[6] = {xScale, yScale, zScale, xOffset, yOffset, zOffset};
    G6HDL::SStripsFansViewport& entry = Image().StripsFansViewport[index];
    // The comparison is bitwise, so 0.0 and -0.0 count as different, while identical NaN patterns
    // count as equal. An unchanged transform sets no marks.
    if (std::memcmp(entry.Element, elements, sizeof(elements)) == 0)
    {
        return true;
    }
    std::memcpy(entry.Element, elements, sizeof(elements));
    MarkIndirect(1, G6_ID1_VIEWPORT + index);
    Soft().Viewports[index] = v;
    MarkGen6(G6DIRTY_VIEWPORT);
    return true;
}

bool CGen6PublicStateProcessor::SetChromaKeyValue(unsigned index, SColor low, SColor high)
{
    if (!HasContext() || index >= m_HwCaps.Words[G6HDL::HWCAPS_CHROMA_KEYS] || index >= 4)
    {
        return false;
    }
    G6HDL::S3DStateContext& image = Image();
    uint32_t packed = 0;
    bool changed = false;
    // A colour that cannot be packed is skipped, not reported: its dword keeps the former key, the
    // other colour is still handled, and the call returns true.
    if (PackChromaColor(low, packed))
    {
        changed = SetField(image.ChromaKey[index].Dw[2], 31, 0, packed) || changed;
    }
    if (PackChromaColor(high, packed))
    {
        // SetField stands to the left of the || on purpose. With the operands swapped, a change in
        // the low key would short-circuit the expression and the high key would not be written.
        changed = SetField(image.ChromaKey[index].Dw[3], 31, 0, packed) || changed;
    }
    if (changed)
    {
        MarkDirect(0, G6_D0_CHROMA_KEY + index);
    }
    // Both emission passes leave out the chroma key commands while this is zero, so it is set even
    // when the key values did not change.
    m_ChromaKeyInUse = 1;
    return true;
}

bool CGen6PublicStateProcessor::SetStatisticsEnable(bool enable)
{
    if (!HasContext())
    {
        return false;
    }
    if (Soft().StatisticsEnable != Bit(enable))
    {
        Soft().StatisticsEnable = static_cast<uint8_t>(Bit(enable));
        // The stored mode is applied again under the new enable. The enable has to be stored first
        // because SetStatisticsMode reads it back; the mode itself survives being disabled.
        SetStatisticsMode(SStatisticsMode{Soft().StatisticsMode});
    }
    return true;
}

bool CGen6PublicStateProcessor::SetStatisticsMode(SStatisticsMode mode)
{
    if (!HasContext())
    {
        return false;
    }
    Soft().StatisticsMode = mode.Value;
    const uint32_t e = Soft().StatisticsEnable != 0 ? 1u : 0u;
    const uint32_t m = mode.Value;
    G6HDL::S3DStateContext& image = Image();
    // Each row is one hardware bit derived from the mode. As e is 0 or 1, it both gates the result
    // and isolates the lowest shifted bit. With statistics enabled, mode 0x41 sets the vertex
    // fetch bit through bit 0, and the clipper and strips-and-fans bits together through bit 6.
    const struct
    {
        uint32_t* dword;
        uint32_t bit;
        uint32_t value;
        uint32_t mark;
    } fields[] = {
        {&image.VertexFetchStatistics.Dw[0], 0, e & m, G6_D0_VERTEX_FETCH_STATISTICS},
        {&image.VertexShader.Dw[5], 10, e & (m >> 1), G6_D0_VERTEX_SHADER},
        {&image.GeometryShader.Dw[5], 10, e & (m >> 4), G6_D0_GEOMETRY_SHADER},
        {&image.GeometryShader.Dw[5], 9, e & (m >> 5), G6_D0_GEOMETRY_SHADER},
        {&image.Clipper.Dw[1], 10, e & (m >> 6), G6_D0_CLIPPER},
        {&image.StripsAndFans.Dw[2], 10, e & (m >> 6), G6_D0_STRIPS_FANS},
        {&image.Windower.Dw[4], 31, e & ((m >> 7) | (m >> 8)), G6_D0_WINDOWER},
    };
    for (const auto& f : fields)
    {
        if (SetField(*f.dword, f.bit, f.bit, f.value & 1u))
        {
            MarkDirect(0, f.mark);
        }
    }
    return true;
}

bool CGen6PublicStateProcessor::SetProvokingVertexMode(RENDERSTATE_PROVOKING_VERTEX mode)
{
    if (!HasContext())
    {
        return false;
    }
    // Triangle strips and lists, lines, triangle fans.
    const uint32_t triangles = mode == 1 ? 0 : 2;
    // Mode 1 selects 0, 0 and 1 for triangles, lines and fans; any other value selects 2, 1 and 2,
    // so no mode is rejected.
    const uint32_t lines = mode == 1 ? 0 : 1;
    const uint32_t fans = mode == 1 ? 1 : 2;
    G6HDL::S3DStateContext& image = Image();
    // The three two-bit selections fill bits 5 to 0: 0x01 for mode 1, 0x26 otherwise.
    const uint32_t clip = (image.Clipper.Dw[2] & ~0x3Fu) | (triangles << 4) | (lines << 2) | fans;
    if (clip != image.Clipper.Dw[2])
    {
        image.Clipper.Dw[2] = clip;
        MarkDirect(0, G6_D0_CLIPPER);
    }
    // The same six bits go to bits 30 to 25 here, giving 0x02000000 or 0x4C000000. Clipper and
    // strips-and-fans must agree on the vertex, so the two are changed together.
    const uint32_t sf = (image.StripsAndFans.Dw[4] & ~(0x3Fu << 25)) | (triangles << 29) | (lines << 27) | (fans << 25);
    if (sf != image.StripsAndFans.Dw[4])
    {
        image.StripsAndFans.Dw[4] = sf;
        MarkDirect(0, G6_D0_STRIPS_FANS);
    }
    return true;
}

bool CGen6PublicStateProcessor::SetVertexPositionSpace(VERTEXSTATE_POSITION_SPACE space)
{
    if (!HasContext())
    {
        return false;
    }
    // A space of 4 or more skips the table and reaches the default case, where both flags stay
    // false and ScreenSpacePosition keeps its earlier value.
    const uint32_t converted = space < 4 ? g_cConvertCullMode[space] : 0xFFFFFFFFu;
    bool viewTransform = false;
    bool perspectiveDivide = false;
    switch (converted)
    {
    case 0:
    case 2:
        Soft().ScreenSpacePosition = 0;
        viewTransform = true;
        perspectiveDivide = true;
        break;
    case 1:
        Soft().ScreenSpacePosition = 1;
        break;
    case 3:
        Soft().ScreenSpacePosition = 1;
        perspectiveDivide = true;
        break;
    default:
        break;
    }
    G6HDL::S3DStateContext& image = Image();
    if (SetField(image.StripsAndFans.Dw[2], 1, 1, Bit(viewTransform)))
    {
        MarkDirect(0, G6_D0_STRIPS_FANS);
        image.IndirectStateDirtyFlags[1] = (image.IndirectStateDirtyFlags[1] & ~0xFFFFull) | 1ull;
    }
    // The clipper bit has the opposite sense: it is set when the perspective divide is off.
    if (SetField(image.Clipper.Dw[2], 9, 9, Bit(!perspectiveDivide)))
    {
        // Bits 15 to 13 follow bit 9 and are rewritten only when it changes. The result is not
        // needed because the clipper is marked in any case.
        SetField(image.Clipper.Dw[2], 15, 13, perspectiveDivide ? 0u : 4u);
        MarkDirect(0, G6_D0_CLIPPER);
        if (Workaround(24, 4))
        {
            SetCommandStreamerStallEnable(true);
        }
    }
    return true;
}

} // namespace GHAL3D
