// CGen6PrivateStateProcessor: binding steps that derive one command (or block of indirect state) from
// several API settings at once: the multisample state, the scissor rectangles, the drawing rectangle, the
// clipper guard band, the URB partition between the vertex and geometry stages and the stream-output write
// limits; the constant-range setters of the push-constant commands; and the stage queries the binding reads.
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"

#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/state/Gen6StateProcessorCache.h"
#include "GHAL3D/state/StateObjects.h"

#include <algorithm>
#include <cstring>

namespace GHAL3D
{

namespace
{

// Saturates instead of wrapping: -5 becomes 0 and 70000 becomes 65535. A negative maximum would
// therefore turn into 0, a visible row or column, which is why the scissor step settles empty
// rectangles before it calls this.
uint32_t Clip16(int64_t v)
{
    return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 0xFFFF));
}

// Sample offsets of the multisample state, sample n's x in bits 8n+7:8n+4 and y in 8n+3:8n.
constexpr uint32_t kCentredSamples = 0x88888888u; // all four at (8, 8)
constexpr uint32_t kFourSamples = 0xAE2AE662u;    // (6, 2), (14, 6), (2, 10), (10, 14)
// The upper two samples repeat the positions of the lower two, because a two-sample surface is
// programmed with the same sample-count field as a four-sample one.
constexpr uint32_t kTwoSamples = 0x44CC44CCu;     // (12, 12), (4, 4), (12, 12), (4, 4)

// The size of a surface's first level for the drawing rectangle; false for a type that gives none.
bool RenderSize(const CSurfaceState* s, bool allowBuffer, bool allow3D, uint32_t& w, uint32_t& h)
{
    // Gives a level's size, at least 1: width 100 at mip 2 is 25, and 5 at mip 3 shifts to 0 and
    // is raised to 1. Shifting a 32-bit value by 32 or more is undefined, so such a mip goes
    // straight to the floor of 1.
    const auto level = [](uint32_t size, uint32_t mip) {
        const uint32_t v = mip < 32 ? size >> mip : 0u;
        return v != 0 ? v : 1u;
    };
    switch (s->m_SurfaceType)
    {
    case SURFACE_TYPE_1D: {
        const CSurface1DState* one = static_cast<const CSurface1DState*>(s);
        w = level(one->m_Width, one->m_FirstMip);
        h = 1;
        return true;
    }
    case SURFACE_TYPE_3D:
        if (!allow3D)
        {
            return false;
        }
        // A 3D surface is read through CSurface2DState as well, so its width, height and first mip
        // have to be reachable through that type.
        [[fallthrough]];
    case SURFACE_TYPE_2D:
    case SURFACE_TYPE_CUBE: {
        const CSurface2DState* two = static_cast<const CSurface2DState*>(s);
        w = level(two->m_Width, two->m_FirstMip);
        h = level(two->m_Height, two->m_FirstMip);
        return true;
    }
    case SURFACE_TYPE_BUFFER:
        if (!allowBuffer)
        {
            return false;
        }
        // A buffer counts as one row of elements. An element count of 0 is raised to 1 so that the
        // caller's w - 1 cannot wrap.
        w = std::max<uint32_t>(static_cast<const CBufferState*>(s)->m_ElementCount, 1u);
        h = 1;
        return true;
    default:
        return false;
    }
}

// The buffer resource of a stream-output target: resource type 8 only.
constexpr uint32_t kStreamOutputResourceType = 8;

// Null stands for a missing target, a target without a resource, or a resource of another type.
// The stream-output step calls this with a non-null target, so there a null result fails the bind.
CBufferResource* StreamOutputBuffer(HANDLE_TYPE target)
{
    const CSurfaceState* s = static_cast<const CSurfaceState*>(target);
    CResource* resource = s != nullptr ? static_cast<CResource*>(s->m_pResource) : nullptr;
    if (resource == nullptr || resource->m_Type != kStreamOutputResourceType)
    {
        return nullptr;
    }
    return dynamic_cast<CBufferResource*>(resource);
}

// The maximum index of a slot: the whole strides that fit between the written amount and the size.
uint32_t StreamCapacity(uint64_t size, uint64_t written, uint32_t stride)
{
    // With size 1000, 200 bytes written and stride 16 this gives 50. The comparison keeps the
    // unsigned subtraction from wrapping, and the stride must not be 0, which the caller ensures
    // by raising 0 to 1.
    return size > written ? static_cast<uint32_t>((size - written) / stride) : 0u;
}

} // namespace

// Multisampling.

RETVAL CGen6PrivateStateProcessor::SetMultisampleState()
{
    if (!HasContext())
    {
        return RETVAL_SUCCESS;
    }
    G6HDL::S3DStateContext& image = Image();
    unsigned samples = 1;
    RESOURCE_SAMPLE_PATTERN pattern = 0;
    GetMultisampleParams(samples, pattern);
    // The scissor and drawing-rectangle steps read this count to decide on their even-pixel
    // widening, so this step has to run before them.
    Soft().SampleCount = samples;
    // The field is 0 for one sample and 2 for any other count, two samples included. The
    // sample-mask command is marked along with it, which also makes the mask update further down
    // run.
    if (SetField(image.MultisampleState.Dw[1], 3, 1, samples == 1 ? 0u : 2u))
    {
        MarkDirect(0, G6_D0_MULTISAMPLE);
        MarkDirect(0, G6_D0_SAMPLE_MASK);
    }
    uint32_t offsets = kCentredSamples;
    if (samples != 1 && pattern == 0)
    {
        // The sample patterns apply only when the pattern value is 0; one sample, a non-zero
        // pattern or another sample count puts the samples at the centre.
        offsets = samples == 4 ? kFourSamples : samples == 2 ? kTwoSamples : kCentredSamples;
    }
    // Comparing sample 0's x alone is enough to tell the three constants apart: it is 8 for the
    // centred one, 6 for four samples and 12 for two. A further constant would need a different
    // value in these bits or a wider comparison.
    if (GetField(image.MultisampleState.Dw[2], 7, 4) != GetField(offsets, 7, 4))
    {
        image.MultisampleState.Dw[2] = offsets;
        MarkDirect(0, G6_D0_MULTISAMPLE);
    }
    // Tests the pending bit and not just the change above, so a mask marked by an earlier step is
    // refreshed too. It comes before the two-sample adjustment so that a refreshed mask does not
    // bring the cleared bits back.
    if ((image.DirectStateDirtyFlags[0] & (1ull << G6_D0_SAMPLE_MASK)) != 0)
    {
        UpdateSampleMask(Soft().SampleMask);
    }
    // An occlusion query over two samples counts only the first two, unless a depth clear is drawn.
    if (GetQueryCount() != 0 && samples == 2 && GetField(image.Windower.Dw[4], 30, 30) == 0)
    {
        // Samples 2 and 3 have the same positions as 0 and 1 in the two-sample pattern, so leaving
        // them on would count covered samples twice.
        for (uint32_t bit = 2; bit <= 3; ++bit)
        {
            if (SetField(image.SampleMask.Dw[1], bit, bit, 0))
            {
                MarkDirect(0, G6_D0_SAMPLE_MASK);
            }
        }
    }
    return RETVAL_SUCCESS;
}

// Scissor rectangles: always on; without an API scissor they clip to the viewport.

RETVAL CGen6PrivateStateProcessor::SetScissorRectangleState()
{
    if (!HasContext())
    {
        return RETVAL_SUCCESS;
    }
    G6HDL::S3DStateContext& image = Image();
    SGen6SoftwareState& sw = Soft();
    const bool rasterization = IsRasterizationEnabled();
    // The same condition governs the drawing rectangle's widening; the two should change together.
    // It relies on the sample count SetMultisampleState has stored.
    const bool widen = sw.SampleCount >= 2 && ApiRecord().DepthBufferState != nullptr && Workaround(26, 0);
    // On a hit the image entries and the effective rectangles already hold the right values, so
    // the loop is skipped, but the entries are still marked to be sent.
    if (ScissorMemoHolds(rasterization, widen))
    {
        for (uint32_t i = 0; i < kGen6ViewportCount; ++i)
        {
            MarkIndirect(1, G6_ID1_SCISSOR_RECTANGLE + i);
        }
        // Done on this path as well, because the memo does not cover the strips-and-fans dword.
        if (SetField(image.StripsAndFans.Dw[3], 11, 11, 1))
        {
            MarkDirect(0, G6_D0_STRIPS_FANS);
        }
        return RETVAL_SUCCESS;
    }
    // With the clipper holding x and y to the viewport itself, only what GL lets pass it (a wide
    // point's square, a wide line's width) reaches past it: the scissor leaves the viewport out.
    const bool clippedToViewport = ClippedToViewport();
    for (uint32_t i = 0; i < kGen6ViewportCount; ++i)
    {
        // Starts out inverted, with the minimum above the maximum, so that with rasterization off
        // the rectangle stays empty and no pixel passes.
        int64_t xmin = 1, ymin = 1, xmax = 0, ymax = 0;
        if (rasterization)
        {
            const SViewport& v = sw.Viewports[i];
            xmin = clippedToViewport ? 0 : std::max<int64_t>(v.X, 0);
            ymin = clippedToViewport ? 0 : std::max<int64_t>(v.Y, 0);
            // Maxima are inclusive: X 10 with width 100 covers 10 to 109. A width of 0 gives a
            // maximum one below the minimum, which the empty test catches.
            xmax = clippedToViewport ? 0xFFFF : xmin + static_cast<int64_t>(v.Width) - 1;
            ymax = clippedToViewport ? 0xFFFF : ymin + static_cast<int64_t>(v.Height) - 1;
            // The API scissor can only shrink the rectangle. Its right and bottom edges are taken
            // as inclusive, like the viewport's, and the 64-bit arithmetic lets unsigned and
            // negative values be compared correctly.
            if (sw.ScissorEnable != 0)
            {
                const SRectangle<uint32_t>& s = sw.ScissorRectangles[i];
                xmin = std::max<int64_t>(xmin, s.Left);
                ymin = std::max<int64_t>(ymin, s.Top);
                xmax = std::min<int64_t>(xmax, s.Right);
                ymax = std::min<int64_t>(ymax, s.Bottom);
            }
        }
        const bool empty = xmax < xmin || ymax < ymin || xmax < 0 || ymax < 0;
        if (empty)
        {
            // The rectangle that lets no pixel through (a maximum below 0 would wrap in 16 bits).
            xmin = 1;
            ymin = 1;
            xmax = 0;
            ymax = 0;
        }
        G6HDL::SScissorRectangle& entry = image.ScissorRectangle[i];
        // Dword 0 holds the minimum corner and dword 1 the maximum, with x in the low half and y
        // in the high half.
        entry.Dw[0] = Clip16(xmin) | (Clip16(ymin) << 16);
        entry.Dw[1] = Clip16(xmax) | (Clip16(ymax) << 16);
        MarkIndirect(1, G6_ID1_SCISSOR_RECTANGLE + i);
        // The rectangle is filled by position: x minimum, x maximum, y minimum, y maximum.
        // Reordering the fields of SRectangle would swap edges here without a compile error.
        sw.EffectiveScissorRectangles[i] = SRectangle<uint32_t>{Clip16(xmin), Clip16(xmax), Clip16(ymin), Clip16(ymax)};
        // Empty rectangles must be left out: widening (1, 1)-(0, 0) would give (0, 0)-(1, 1), a
        // visible block of two by two pixels.
        if (widen && !empty)
        {
            // Even pixel pairs for the multisampled depth buffer; the effective copy keeps the exact values.
            const int64_t x0 = (xmin & 1) != 0 ? xmin - 1 : xmin;
            const int64_t y0 = (ymin & 1) != 0 ? ymin - 1 : ymin;
            // Minima go down to even and maxima up to odd, so 3 to 10 becomes 2 to 11. A maximum
            // of 0xFFFF is already odd and stays within 16 bits.
            const int64_t x1 = (xmax & 1) == 0 ? xmax + 1 : xmax;
            const int64_t y1 = (ymax & 1) == 0 ? ymax + 1 : ymax;
            entry.Dw[0] = Clip16(x0) | (Clip16(y0) << 16);
            entry.Dw[1] = Clip16(x1) | (Clip16(y1) << 16);
        }
    }
    // Has to follow the loop, since it copies the finished entries out of the image.
    KeepScissorMemo(rasterization, widen);
    if (SetField(image.StripsAndFans.Dw[3], 11, 11, 1))
    {
        MarkDirect(0, G6_D0_STRIPS_FANS);
    }
    return RETVAL_SUCCESS;
}

// The clipper's viewport test on in x and y and its guard-band test off.
bool CGen6PrivateStateProcessor::ClippedToViewport() const
{
    // Bit 26 is also what SetGuardbandExtentsState tests. Both steps read the clipper image, so
    // the clipper dword has to be final before either runs.
    const uint32_t d2 = Image().Clipper.Dw[2];
    return ((d2 >> 28) & 1u) != 0 && ((d2 >> 26) & 1u) == 0;
}

// Holds when the flags, the span of software state and the image's entries all match what was
// kept. Comparing the entries as well catches a change made to the image outside the scissor step.
// Any new input to the scissor calculation must lie in that span or get its own flag here, or
// stale rectangles would be reused.
bool CGen6PrivateStateProcessor::ScissorMemoHolds(bool rasterization, bool widen) const
{
    const SScissorMemo& m = m_ScissorMemo;
    const SGen6SoftwareState& sw = Soft();
    if (m.Valid == 0 || (m.Rasterization != 0) != rasterization || (m.Widen != 0) != widen ||
        (m.ClippedToViewport != 0) != ClippedToViewport())
    {
        return false;
    }
    // The comparison is bytewise, so a difference that means nothing, such as in padding, costs
    // only a recalculation.
    return std::memcmp(m.Span, reinterpret_cast<const uint8_t*>(&sw) + kScissorSpanBegin, sizeof(m.Span)) == 0 &&
           std::memcmp(m.Entries, Image().ScissorRectangle, sizeof(m.Entries)) == 0;
}

// Takes the clipper test from the image again instead of receiving it, so the clipper dword must
// not change between the calculation and this call.
void CGen6PrivateStateProcessor::KeepScissorMemo(bool rasterization, bool widen)
{
    SScissorMemo& m = m_ScissorMemo;
    const SGen6SoftwareState& sw = Soft();
    static_assert(sizeof(m.Entries) == sizeof(Image().ScissorRectangle), "one entry per viewport");
    m.Valid = 1;
    m.Rasterization = rasterization ? 1 : 0;
    m.Widen = widen ? 1 : 0;
    m.ClippedToViewport = ClippedToViewport() ? 1 : 0;
    std::memcpy(m.Entries, Image().ScissorRectangle, sizeof(m.Entries));
    std::memcpy(m.Span, reinterpret_cast<const uint8_t*>(&sw) + kScissorSpanBegin, sizeof(m.Span));
}

// Drawing rectangle.

RETVAL CGen6PrivateStateProcessor::SetDrawingRectangleState()
{
    if (!HasContext())
    {
        return RETVAL_SUCCESS;
    }
    G6HDL::S3DStateContext& image = Image();
    SStateProcessorContext& api = ApiRecord();
    SGen6SoftwareState& sw = Soft();
    // Cleared first and set again only when the rectangle is widened, so the early return for an
    // unsized target leaves the bit at 0.
    SetField(image.DrawingRectangleTokenPayload.Dw[0], 23, 23, 0);

    uint32_t w = 0, h = 0;
    bool sized = false;
    const CPixelShader* ps = static_cast<const CPixelShader*>(api.PixelShader);
    if (ps != nullptr)
    {
        const unsigned last = ps->GetMaxRenderTargetIndex();
        // Looks for the first active render target with a colour buffer bound. A last index of
        // 0xFFFFFFFF means there are no targets and skips the loop, and at most targets 0 to 9 are
        // tried.
        for (unsigned rt = 0; rt <= 9 && last != 0xFFFFFFFFu && rt <= last; ++rt)
        {
            const CSurfaceState* cb = ps->GetRenderTargetActive(rt)
                                          ? static_cast<const CSurfaceState*>(
                                                api.ColorBufferStates[ps->GetRenderTargetUsageIndex(rt)])
                                          : nullptr;
            if (cb != nullptr)
            {
                // The search ends at this buffer even if its type gives no size; the depth buffer
                // is then the fallback.
                sized = RenderSize(cb, true, true, w, h);
                break;
            }
        }
    }
    const CSurfaceState* depth = static_cast<const CSurfaceState*>(api.DepthBufferState);
    if (!sized && depth != nullptr)
    {
        // A depth surface may be 1D, 2D or cube here; buffers and 3D surfaces are refused.
        sized = RenderSize(depth, false, false, w, h);
    }
    // With nothing to measure, the effective rectangle and the programmed one stay as they were.
    if (!sized)
    {
        return RETVAL_SUCCESS;
    }

    SRectangle<uint32_t> effective = sw.DrawingRectangle;
    // Edges are inclusive, so a right edge of 1919 on a surface 1280 wide becomes 1279. RenderSize
    // returns at least 1 for both sizes, which keeps the subtraction from wrapping.
    effective.Right = effective.Right < w - 1 ? effective.Right : w - 1;
    effective.Bottom = effective.Bottom < h - 1 ? effective.Bottom : h - 1;
    sw.EffectiveDrawingRectangle = effective;

    // Only this copy is widened; the effective rectangle in the software state keeps the exact
    // edges.
    SRectangle<uint32_t> sent = effective;
    if (sw.SampleCount >= 2 && depth != nullptr && Workaround(26, 0))
    {
        SetField(image.DrawingRectangleTokenPayload.Dw[0], 23, 23, 1);
        // Clearing or setting bit 0 aligns to pairs of pixels: a left edge of 3 becomes 2 and a
        // right edge of 10 becomes 11.
        sent.Left &= ~1u;
        sent.Top &= ~1u;
        sent.Right |= 1u;
        sent.Bottom |= 1u;
    }
    const uint32_t* words = m_HwCaps.Words;
    const uint32_t x0 = words[G6HDL::HWCAPS_DRAWING_RECTANGLE], x1 = words[G6HDL::HWCAPS_DRAWING_RECTANGLE + 1];
    const uint32_t y0 = words[G6HDL::HWCAPS_DRAWING_RECTANGLE + 2], y1 = words[G6HDL::HWCAPS_DRAWING_RECTANGLE + 3];
    const auto inX = [&](uint32_t v) { return v >= x0 && v <= x1; };
    const auto inY = [&](uint32_t v) { return v >= y0 && v <= y1; };
    // A rectangle with an edge outside the device's inclusive limits is not written, and the image
    // keeps its earlier one. The origin below is checked and written independently.
    if (inX(sent.Left) && inX(sent.Right) && inY(sent.Top) && inY(sent.Bottom))
    {
        // The two results are held in variables on purpose: joining the calls directly with ||
        // would skip the second write whenever the first one changed something.
        const bool a = SetField(image.DrawingRectangle.Dw[1], 31, 0, (sent.Top << 16) | (sent.Left & 0xFFFFu));
        const bool b = SetField(image.DrawingRectangle.Dw[2], 31, 0, (sent.Bottom << 16) | (sent.Right & 0xFFFFu));
        if (a || b)
        {
            MarkDirect(0, G6_D0_DRAWING_RECTANGLE);
        }
    }
    int64_t bounds[4];
    // The four limits are signed 64-bit values spread over 32-bit words, in the order x minimum, x
    // maximum, y minimum, y maximum. Copying them avoids a misaligned or wrongly typed read.
    std::memcpy(bounds, &words[G6HDL::HWCAPS_DRAWING_RECTANGLE_ORIGIN], sizeof(bounds));
    const int64_t ox = sw.DrawingRectangleOrigin[0], oy = sw.DrawingRectangleOrigin[1];
    if (ox >= bounds[0] && ox <= bounds[1] && oy >= bounds[2] && oy <= bounds[3])
    {
        // The origin is signed and kept as 16-bit two's complement, so -2 is stored as 0xFFFE; x
        // takes the low half and y the high half.
        const bool a = SetField(image.DrawingRectangle.Dw[3], 15, 0, static_cast<uint32_t>(ox) & 0xFFFFu);
        const bool b = SetField(image.DrawingRectangle.Dw[3], 31, 16, static_cast<uint32_t>(oy) & 0xFFFFu);
        if (a || b)
        {
            MarkDirect(0, G6_D0_DRAWING_RECTANGLE);
        }
    }
    return RETVAL_SUCCESS;
}

// Guard band.

RETVAL CGen6PrivateStateProcessor::SetGuardbandExtentsState()
{
    if (!HasContext())
    {
        return RETVAL_SUCCESS;
    }
    const G6HDL::S3DStateContext& image = Image();
    // With the guard-band test off, only entry 0 is written, as -1 to 1 on both axes, which is the
    // viewport itself in normalised coordinates.
    if (GetField(image.Clipper.Dw[2], 26, 26) == 0)
    {
        SetClipperViewportGuardbandDimension(0, -1.0f, 1.0f, -1.0f, 1.0f);
        return RETVAL_SUCCESS;
    }
    const bool normalise = GetField(image.StripsAndFans.Dw[2], 1, 1) != 0;
    const SGen6SoftwareState& sw = Soft();
    for (uint32_t i = 0; i < kGen6ViewportCount; ++i)
    {
        const SViewport& v = sw.Viewports[i];
        // A viewport without area has no extents to derive, so its entry is left alone.
        if (v.Width == 0 || v.Height == 0)
        {
            continue;
        }
        const SRectangle<float>& g = sw.GuardBands[i];
        float xmin = g.Left, xmax = g.Right, ymin = g.Top, ymax = g.Bottom;
        if (normalise)
        {
            // Maps pixels measured from the viewport's corner to units of half its size around its
            // centre. For a width of 200 the half is 100: a band from -100 to 300 becomes -2 to 2,
            // and the viewport's own 0 to 200 becomes -1 to 1. Halves below 1 are raised to 1, so
            // a viewport one pixel wide does not blow the result up.
            const float halfX = static_cast<float>(v.Width) * 0.5f;
            const float halfY = static_cast<float>(v.Height) * 0.5f;
            const float hx = halfX > 1.0f ? halfX : 1.0f;
            const float hy = halfY > 1.0f ? halfY : 1.0f;
            xmin = (xmin - hx) / hx;
            xmax = (xmax - hx) / hx;
            ymin = (ymin - hy) / hy;
            ymax = (ymax - hy) / hy;
        }
        SetClipperViewportGuardbandDimension(i, xmin, xmax, ymin, ymax);
    }
    return RETVAL_SUCCESS;
}

// A bad index or extent is dropped silently and the entry keeps its earlier values; the caller
// gets no sign of it.
void CGen6PrivateStateProcessor::SetClipperViewportGuardbandDimension(unsigned index, float xmin, float xmax,
                                                                       float ymin, float ymax)
{
    if (!HasContext() || index >= m_HwCaps.Words[G6HDL::HWCAPS_VIEWPORTS] || index >= kGen6ViewportCount)
    {
        return;
    }
    float largest = 0.0f;
    std::memcpy(&largest, &m_HwCaps.Words[G6HDL::HWCAPS_MAX_GUARD_BAND], sizeof(largest));
    // If the largest value is 100 the limit is 199: a band from -99 to 99 measures 199 and passes,
    // while -100 to 100 measures 201 and is refused.
    const float limit = 2.0f * largest - 1.0f;
    const float width = xmax - xmin + 1.0f;
    const float height = ymax - ymin + 1.0f;
    // Written as a negated conjunction so that NaN is refused too, since comparisons with NaN are
    // false.
    if (!(width >= 0.0f && width <= limit && height >= 0.0f && height <= limit))
    {
        return;
    }
    G6HDL::SClipperViewport& entry = Image().ClipperViewport[index];
    const G6HDL::SClipperViewport value = {xmin, xmax, ymin, ymax};
    if (std::memcmp(&entry, &value, sizeof(value)) == 0)
    {
        return;
    }
    entry = value;
    // A changed entry needs both marks: one for the indirect data and one for the binding of the
    // clipper viewports.
    MarkIndirect(1, G6_ID1_CLIPPER_VIEWPORT + index);
    MarkBind(G6_BIND_CLIPPER_VIEWPORT);
}

// URB partition.

RETVAL CGen6PrivateStateProcessor::SetUnifiedReturnBufferState()
{
    if (!HasContext())
    {
        return RETVAL_SUCCESS;
    }
    const SStateProcessorContext& api = ApiRecord();
    const uint32_t* words = m_HwCaps.Words;
    CGen6StateProcessorCache* cache = AsGen6Cache(m_pCache);
    // Kernel URB sizes are 32-byte registers; entries are 128-byte rows of four registers.
    const auto rowsOf = [](uint32_t registers) { return (registers + 3) / 4; };

    uint32_t vsSize = 0;
    if (api.VertexShader != nullptr)
    {
        // The cache is asked for its entry without naming a shader, so the entry of the bound
        // vertex shader must have been selected before this step. Without a cache, an entry or a
        // program the bind fails.
        const CGen6VertexShaderKernelProgramCacheData* entry =
            cache != nullptr ? cache->GetVertexShaderEntry() : nullptr;
        const CGen6VertexShaderKernelProgram* program = entry != nullptr ? entry->GetProgram() : nullptr;
        if (program == nullptr)
        {
            return RETVAL_FAILURE;
        }
        // Rounds up to whole rows: 5 registers need 2 rows.
        vsSize = rowsOf(program->GetURBAllocationSize());
    }
    else
    {
        // Without a vertex shader the entry holds the fetched elements, eight to a row, so 9
        // elements need 2 rows. No elements at all gives 0, which the size check below turns into
        // a failure.
        vsSize = (api.VertexElementCount + 7) / 8;
    }
    // Stream output alone counts as a geometry stage, so it needs a geometry kernel in the cache
    // even when no geometry shader is bound.
    const bool geometryStage = api.GeometryShader != nullptr || api.StreamOutput != nullptr;
    // Without a geometry stage the smallest legal size is used, so that the geometry half of the
    // URB command still passes the checks.
    uint32_t gsSize = words[G6HDL::HWCAPS_GS_URB_ENTRY_SIZE_MIN];
    if (geometryStage)
    {
        const CGen6GeometryShaderKernelProgramCacheData* entry =
            cache != nullptr ? cache->GetGeometryShaderEntry() : nullptr;
        const CGen6GeometryShaderKernelProgram* program = entry != nullptr ? entry->GetProgram() : nullptr;
        if (program == nullptr)
        {
            return RETVAL_FAILURE;
        }
        gsSize = rowsOf(program->GetURBAllocationSize());
    }
    // A size the stage's entries cannot have would leave the old partition under a kernel that writes
    // larger entries: the bind fails instead (a size of 0 would also divide by zero below).
    const auto sizeFits = [&](uint32_t size, uint32_t minWord, uint32_t maxWord) {
        return size != 0 && size >= words[minWord] && size <= words[maxWord];
    };
    if (!sizeFits(vsSize, G6HDL::HWCAPS_VS_URB_ENTRY_SIZE_MIN, G6HDL::HWCAPS_VS_URB_ENTRY_SIZE_MAX) ||
        !sizeFits(gsSize, G6HDL::HWCAPS_GS_URB_ENTRY_SIZE_MIN, G6HDL::HWCAPS_GS_URB_ENTRY_SIZE_MAX))
    {
        return RETVAL_FAILURE;
    }
    const uint32_t rowSize = words[G6HDL::HWCAPS_URB_ROW_SIZE];
    const uint32_t rows = rowSize != 0 ? words[G6HDL::HWCAPS_URB_SIZE] / rowSize : 0;
    // Both stages get the same number of entries when both run: 512 rows with sizes 2 and 6 give
    // 64 entries each. A row size of 0 in the capabilities leaves no rows, and the clamp then
    // raises the count to its minimum.
    const uint32_t n = geometryStage ? rows / (vsSize + gsSize) : rows / vsSize;
    const auto clamp = [&](uint32_t v, uint32_t minWord, uint32_t maxWord) {
        return v < words[minWord] ? words[minWord] : v > words[maxWord] ? words[maxWord] : v;
    };
    // The setters below ignore a count outside the limits and would leave the old partition in
    // place, so counts are clamped first; the sizes have already been checked.
    const uint32_t vsCount = clamp(n, G6HDL::HWCAPS_VS_URB_ENTRY_COUNT_MIN, G6HDL::HWCAPS_VS_URB_ENTRY_COUNT_MAX);
    const uint32_t gsCount =
        clamp(geometryStage ? n : 0u, G6HDL::HWCAPS_GS_URB_ENTRY_COUNT_MIN, G6HDL::HWCAPS_GS_URB_ENTRY_COUNT_MAX);
    SetUrbVertexShaderEntryInfo(vsCount, vsSize);
    SetUrbGeometryShaderEntryInfo(gsCount, gsSize);
    return RETVAL_SUCCESS;
}

// Out-of-range arguments change nothing. The command is marked even when the stored values stay
// the same.
void CGen6PrivateStateProcessor::SetUrbVertexShaderEntryInfo(unsigned count, unsigned size)
{
    const uint32_t* w = m_HwCaps.Words;
    if (!HasContext() || count < w[G6HDL::HWCAPS_VS_URB_ENTRY_COUNT_MIN] ||
        count > w[G6HDL::HWCAPS_VS_URB_ENTRY_COUNT_MAX] || size < w[G6HDL::HWCAPS_VS_URB_ENTRY_SIZE_MIN] ||
        size > w[G6HDL::HWCAPS_VS_URB_ENTRY_SIZE_MAX] || size == 0)
    {
        return;
    }
    const uint32_t granularity = w[G6HDL::HWCAPS_URB_ENTRY_COUNT_GRANULARITY];
    // Rounds down to a multiple of the granularity, so 30 with a granularity of 4 is stored as 28.
    // A granularity of 0 means no rounding and avoids a division by zero.
    const uint32_t stored = granularity != 0 ? count / granularity * granularity : count;
    uint32_t& d1 = Image().UrbState.Dw[1];
    SetField(d1, 15, 0, stored);
    // The field holds the size less one, so a size of 0 would wrap; the check above refuses it
    // whatever the limits say.
    SetField(d1, 23, 16, size - 1);
    MarkDirect(0, G6_D0_URB);
}

// Follows the vertex setter but writes dword 2, whose fields are narrower: ten bits for the count
// and three for the size less one, which leaves room for sizes 1 to 8.
void CGen6PrivateStateProcessor::SetUrbGeometryShaderEntryInfo(unsigned count, unsigned size)
{
    const uint32_t* w = m_HwCaps.Words;
    if (!HasContext() || count < w[G6HDL::HWCAPS_GS_URB_ENTRY_COUNT_MIN] ||
        count > w[G6HDL::HWCAPS_GS_URB_ENTRY_COUNT_MAX] || size < w[G6HDL::HWCAPS_GS_URB_ENTRY_SIZE_MIN] ||
        size > w[G6HDL::HWCAPS_GS_URB_ENTRY_SIZE_MAX] || size == 0)
    {
        return;
    }
    const uint32_t granularity = w[G6HDL::HWCAPS_URB_ENTRY_COUNT_GRANULARITY];
    const uint32_t stored = granularity != 0 ? count / granularity * granularity : count;
    uint32_t& d2 = Image().UrbState.Dw[2];
    SetField(d2, 17, 8, stored);
    SetField(d2, 2, 0, size - 1);
    MarkDirect(0, G6_D0_URB);
}

// Stream output.

RETVAL CGen6PrivateStateProcessor::SetStreamOutputBufferState()
{
    if (!HasContext())
    {
        return RETVAL_SUCCESS;
    }
    SStateProcessorContext& api = ApiRecord();
    const CStreamOutput* so = static_cast<const CStreamOutput*>(api.StreamOutput);
    CPrivateResourceManager* manager = m_pContext != nullptr ? m_pContext->GetResourceManager() : nullptr;
    const unsigned writers = GetMaxNumOfThreadsWritingToSO();
    // The spacing of the per-thread counters in the companion resource; it must match how they
    // were written, or the readback below would pick up other bytes.
    const unsigned counterStride = Workaround(41, 7) ? 16u : 4u;
    bool slot0Set = false;
    for (unsigned k = 0; so != nullptr && k < kStreamOutputSlotCount; ++k)
    {
        const HANDLE_TYPE target = api.StreamOutputBufferStates[k];
        if (!so->IsSlotDeclared(k))
        {
            // An undeclared slot gets a very large limit. A limit of 0 means room for nothing,
            // which is what a declared slot without a buffer gets below.
            SetMaxStreamVertexBufferIndex(k, 0x80000000u);
            continue;
        }
        if (target == nullptr)
        {
            SetMaxStreamVertexBufferIndex(k, 0);
            continue;
        }
        CBufferResource* buffer = StreamOutputBuffer(target);
        if (buffer == nullptr)
        {
            // Slots handled earlier in the loop have already been programmed when this failure
            // returns.
            return RETVAL_FAILURE;
        }
        unsigned stride = 0;
        if (so->IsMultipleElementBuffer(false))
        {
            stride = so->GetStreamOutputStrideInBytes(k);
        }
        else
        {
            for (unsigned i = 0; i < so->GetNumEntries(); ++i)
            {
                const SStreamOutputDeclaration* d = so->GetStreamOutputDeclaration(i);
                if (d != nullptr && d->Buffer == k)
                {
                    // Four bytes for each component in the mask, so three components give 12. If
                    // several declarations name this slot, the last one decides.
                    stride = 4 * g_cNumMaskComponents[d->Mask & 15u];
                }
            }
        }
        if (stride == 0)
        {
            // Keeps StreamCapacity from dividing by zero.
            stride = 1;
        }
        // An unchanged offset leaves the slot's limit and index alone. The checks for undeclared
        // and unbound slots come earlier, so they take effect without this bit.
        if ((api.DirtyFlags & DirtyBit(DIRTY_STREAM_OUTPUT_OFFSET + k)) == 0)
        {
            continue;
        }
        uint32_t offset = api.StreamOutputBufferOffsets[k];
        // This value asks to append, that is to go on where the buffer's data ends, and is not an
        // offset itself.
        if (offset == 0xFFFFFFFFu)
        {
            if (buffer->m_OffsetValid != 0)
            {
                offset = buffer->m_WriteOffset;
            }
            else if (buffer->m_DataPending != 0)
            {
                // The write position is not known yet, so the slot is left as it was and does not
                // count as set for the load decision after the loop.
                continue;
            }
            else
            {
                // Append: the write position is read back from the counters the kernel left.
                CPrivateResource* counters = dynamic_cast<CPrivateResource*>(api.StreamOutputCompanionResources[k]);
                if (counters == nullptr || manager == nullptr)
                {
                    return RETVAL_FAILURE;
                }
                const PIPETAG tag = counters->m_LastUseTag;
                const PIPETAG completed = manager->GetCompletedTag();
                // Finished tags are told apart by wrapping unsigned distance. With 10 completed
                // and 15 issued, tag 12 is 2 ahead, within the 5 outstanding, and so is pending;
                // tag 8 wraps to a huge distance and is done.
                const bool done = tag == completed || tag - completed > manager->GetIssuedTag() - completed;
                if (!done && !manager->IsTagComplete(tag))
                {
                    // Work still in flight is reported to the caller and not waited for here, so
                    // the wait below is reached only with a tag already found complete.
                    return RETVAL_NO_ROOM;
                }
                manager->WaitOnTagComplete(tag);
                const uint8_t* cpu = static_cast<const uint8_t*>(counters->Lock(SLockFlags{0}));
                if (cpu == nullptr)
                {
                    continue;
                }
                const unsigned available = counterStride != 0 ? counters->m_Size / counterStride : 0;
                uint32_t n = 0;
                // Takes the largest count any thread left, so 5, 9 and 7 give 9. The loop stops at
                // the end of the resource if it holds fewer counters than there are threads.
                for (unsigned t = 0; t < writers && t < available; ++t)
                {
                    uint32_t value = 0;
                    std::memcpy(&value, cpu + t * counterStride, sizeof(value));
                    n = value > n ? value : n;
                }
                // A buffer already full gives 0, never a wrapped count.
                const uint64_t written = uint64_t(buffer->m_LastStride) * n + buffer->m_WriteOffset;
                // The count is scaled by the stride the buffer was last written with, while the
                // room left is measured in the new stride. A last stride of 16, count 9 and start
                // 64 give 208 bytes written; a buffer of 1000 bytes then has room for 49 strides
                // of 16.
                SetMaxStreamVertexBufferIndex(k, StreamCapacity(buffer->m_Size, written, stride));
                // Capped one below 0xFFFFFFFF, because that value would be read as a request to
                // append.
                const uint32_t next = static_cast<uint32_t>(std::min<int64_t>(static_cast<int64_t>(written), 0xFFFFFFFEll));
                SetStreamOutputBufferOffset(k, next);
                buffer->m_WriteOffset = next;
                // From here on an append takes m_WriteOffset directly, with no readback, for as
                // long as this flag stays set.
                buffer->m_OffsetValid = 1;
                counters->Unlock();
                continue;
            }
        }
        SetMaxStreamVertexBufferIndex(k, StreamCapacity(buffer->m_Size, offset, stride));
        // The limit was counted from the offset, so the index has to start again at 0.
        SetStreamVertexBufferIndex(k, 0);
        // Kept for a later append, which turns a vertex count back into bytes with it.
        buffer->m_LastStride = stride;
        if (k == 0)
        {
            slot0Set = true;
        }
    }
    uint32_t load = 0;
    const CSurfaceState* previous = static_cast<const CSurfaceState*>(api.PreviousStreamOutputBufferStates[0]);
    CResource* previousResource = previous != nullptr ? static_cast<CResource*>(previous->m_pResource) : nullptr;
    const CBufferResource* previousBuffer = dynamic_cast<const CBufferResource*>(previousResource);
    // Only slot 0 of the previous binding is considered. Without pending data there the load bit
    // is cleared and StreamOutputAutoBuffer is left as it is.
    if (previousBuffer != nullptr && previousBuffer->m_DataPending != 0)
    {
        MarkDirect(0, G6_D0_STREAM_VERTEX_BUFFER_INDEX);
        CResource* counters = GetStreamVertexBufferIndexResource(previousResource);
        // The counters are handed over when slot 0 was given a new start or no longer receives
        // output. If slot 0 was left as it was, the pointer is cleared and no load is requested.
        if (slot0Set || so == nullptr || api.StreamOutputBufferStates[0] == nullptr)
        {
            api.StreamOutputAutoBuffer = counters;
            load = 1;
        }
        else
        {
            api.StreamOutputAutoBuffer = nullptr;
        }
    }
    SetField(Image().StreamVertexBufferIndex[0].Dw[1], 0, 0, load);
    return RETVAL_SUCCESS;
}

void CGen6PrivateStateProcessor::SetStreamVertexBufferIndex(unsigned slot, unsigned value)
{
    if (!HasContext() || slot >= 4)
    {
        return;
    }
    // Marked without comparing: the hardware moves its index on as vertices are written, so an
    // equal value in the image does not mean the index is still there.
    Image().StreamVertexBufferIndex[slot].Dw[2] = value;
    MarkDirect(0, G6_D0_STREAM_VERTEX_BUFFER_INDEX + slot);
}

void CGen6PrivateStateProcessor::SetMaxStreamVertexBufferIndex(unsigned slot, unsigned value)
{
    if (!HasContext() || slot >= 4)
    {
        return;
    }
    // The limit, unlike the index, is fixed state, so an unchanged value needs no new command.
    if (SetField(Image().StreamVertexBufferIndex[slot].Dw[3], 31, 0, value))
    {
        MarkDirect(0, G6_D0_STREAM_VERTEX_BUFFER_INDEX + slot);
    }
}

// Passes each slot's companion resource to the Gen6 resource manager. Without a context or such a
// manager nothing happens, and a slot whose handle is empty or not a CPrivateResource is skipped.
void CGen6PrivateStateProcessor::SetStreamVertexBufferIndicesActive()
{
    if (!HasContext())
    {
        return;
    }
    CGen6PrivateResourceManager* manager =
        m_pContext != nullptr && m_pContext->GetResourceManager() != nullptr
            ? m_pContext->GetResourceManager()->AsGen6ResourceManager()
            : nullptr;
    if (manager == nullptr)
    {
        return;
    }
    for (unsigned k = 0; k < kStreamOutputSlotCount; ++k)
    {
        CPrivateResource* counters = dynamic_cast<CPrivateResource*>(ApiRecord().StreamOutputCompanionResources[k]);
        if (counters != nullptr)
        {
            manager->SetActiveStreamBufferIndex(k, counters);
        }
    }
}

// Constant ranges of the push-constant commands.

namespace
{

// Writes range 'index' of a push-constant image when the index is below the stage's range count (word
// rangesWord) and the length within its bounds: dword 1 + index holds the address in its high bits and
// length - 1 in bits 4:0, header bit 12 + index says whether the address is set. True when it changed.
bool PlaceConstantRange(const uint32_t* words, uint32_t rangesWord, uint32_t* image, unsigned index,
                        const void* address, unsigned length)
{
    // The bound of 4 keeps the write inside dwords 1 to 4 and header bits 12 to 15, whatever the
    // capabilities say. A refused range returns false, just like an unchanged one.
    if (index >= words[rangesWord] || index >= 4 || length < words[G6HDL::HWCAPS_MIN_CONSTANT_RANGE_LENGTH] ||
        length > words[G6HDL::HWCAPS_MAX_CONSTANT_RANGE_LENGTH])
    {
        return false;
    }
    const uint32_t shift = words[G6HDL::HWCAPS_CONSTANT_ADDRESS_SHIFT] & 31u;
    const uint32_t shifted = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)) >> shift;
    // With a shift of 5, address 0x1240 and length 4 give 0x92, then 0x1240 with 3 in the low
    // bits, so 0x1243. Only the low 32 bits of the address are used. Length 0 is stored as 0, the
    // same as length 1.
    const uint32_t dword = (shifted << 5) | (length != 0 ? (length - 1) & 31u : 0u);
    const uint32_t bit = 1u << (12 + index);
    // A null address clears the range's bit and so switches it off; an address too small to
    // survive the shift does the same.
    const uint32_t header = shifted != 0 ? image[0] | bit : image[0] & ~bit;
    // Has to be worked out before the two writes below, which overwrite the values it compares.
    const bool changed = image[1 + index] != dword || image[0] != header;
    image[1 + index] = dword;
    image[0] = header;
    return changed;
}

} // namespace

void CGen6PrivateStateProcessor::SetVertexShaderConstantBufferRange(unsigned index, const void* address,
                                                                     unsigned length)
{
    // Under the workaround the vertex stage's ranges are not programmed.
    if (HasContext() && !Workaround(47, 6) &&
        PlaceConstantRange(m_HwCaps.Words, G6HDL::HWCAPS_VS_CONSTANT_RANGES, Image().VertexShaderConstants.Dw, index,
                           address, length))
    {
        MarkDirect(0, G6_D0_VERTEX_PUSH_CONSTANTS);
    }
}

void CGen6PrivateStateProcessor::SetGeometryShaderConstantBufferRange(unsigned index, const void* address,
                                                                       unsigned length)
{
    // The context test must stay first: the short circuit keeps Image() from being reached without
    // one.
    if (HasContext() && PlaceConstantRange(m_HwCaps.Words, G6HDL::HWCAPS_GS_CONSTANT_RANGES,
                                           Image().GeometryShaderConstants.Dw, index, address, length))
    {
        MarkDirect(0, G6_D0_GEOMETRY_PUSH_CONSTANTS);
    }
}

void CGen6PrivateStateProcessor::SetPixelShaderConstantBufferRange(unsigned index, const void* address,
                                                                    unsigned length)
{
    if (HasContext() && PlaceConstantRange(m_HwCaps.Words, G6HDL::HWCAPS_PS_CONSTANT_RANGES,
                                           Image().PixelShaderConstants.Dw, index, address, length))
    {
        MarkDirect(0, G6_D0_PIXEL_PUSH_CONSTANTS);
    }
}

// Stage queries.

namespace
{

// A null shader, or one without a declarations object, counts as having no constants, so callers
// can pass an empty stage.
bool HasConstantRegisters(HANDLE_TYPE shader)
{
    const CShader* s = static_cast<const CShader*>(shader);
    const CShaderDecl* d = s != nullptr ? s->GetConstantRegisterDeclarations() : nullptr;
    return d != nullptr && d->HasDeclarations();
}

} // namespace

bool CGen6PrivateStateProcessor::HasVertexShaderConstantURBBuffer() const
{
    return HasContext() && HasConstantRegisters(ApiRecord().VertexShader);
}

bool CGen6PrivateStateProcessor::HasGeometryShaderConstantURBBuffer() const
{
    return HasContext() && HasConstantRegisters(ApiRecord().GeometryShader);
}

bool CGen6PrivateStateProcessor::HasPixelShaderConstantURBBuffer() const
{
    if (!HasContext())
    {
        return false;
    }
    // Tested before the pixel shader is looked at, so fog alone asks for constants even with no
    // shader bound.
    if (Soft().FogEnable != 0)
    {
        return true;
    }
    const CPixelShader* ps = static_cast<const CPixelShader*>(ApiRecord().PixelShader);
    if (ps == nullptr)
    {
        return false;
    }
    // A shader that declares no constant registers still needs the buffer if it takes the sample
    // index as input or has a render target.
    return HasConstantRegisters(ApiRecord().PixelShader) || ps->DeclaresInputSampleIndex() || ps->GetRenderTargetCount() != 0;
}

// The order of the tests matters: a stream output that rasterizes no stream wins over everything
// after it, even a bound pixel shader. A false result makes the scissor step write rectangles that
// pass no pixels.
bool CGen6PrivateStateProcessor::IsRasterizationEnabled() const
{
    if (!HasContext())
    {
        return false;
    }
    const SStateProcessorContext& api = ApiRecord();
    const CStreamOutput* so = static_cast<const CStreamOutput*>(api.StreamOutput);
    if (so != nullptr && so->GetRasterizedStreamId() == 0xFFFFFFFFu)
    {
        return false;
    }
    if (api.PixelShader != nullptr)
    {
        return true;
    }
    const CDepthStencilState* object = static_cast<const CDepthStencilState*>(api.DepthStencilState);
    // A bound state object takes the place of the depth and stencil values held in the API record.
    const SDepthStencilStateData& ds = object != nullptr ? object->m_Data : api.DepthStencilStateData;
    if (ds.DepthTestEnable != 0 || ds.StencilTestEnable != 0)
    {
        return true;
    }
    const uint32_t d4 = Image().Windower.Dw[4];
    // Bit 30 is the depth clear that SetMultisampleState also tests. Any of these three bits means
    // the draw has to reach the pixels although there is no pixel shader and no depth or stencil
    // test.
    return GetField(d4, 30, 30) != 0 || GetField(d4, 28, 28) != 0 || GetField(d4, 27, 27) != 0;
}

} // namespace GHAL3D
