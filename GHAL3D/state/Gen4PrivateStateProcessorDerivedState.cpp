// CGen4PrivateStateProcessor: steps of the pipeline binding that derive hardware state from several API
// settings at once: the scissor rectangles of the strips-and-fans viewports, the clipper's guard band,
// the setup unit's getup fields and the statistics enables of every unit (generations 4.0 to 5.5).
#include "GHAL3D/state/Gen4PrivateStateProcessor.h"

namespace GHAL3D
{

namespace
{

// Working in signed 64 bits lets 32-bit positions and sizes be added and reduced by one without
// wrapping, so a zero-width viewport at x 0 ends at -1 and is recognised as empty.
int64_t Max64(int64_t a, int64_t b)
{
    return a > b ? a : b;
}
int64_t Min64(int64_t a, int64_t b)
{
    return a < b ? a : b;
}

// The last two dwords of a strips-and-fans viewport: xmin, ymin, then xmax, ymax (16 bits each).
void PutScissor(uint32_t* viewport, int64_t xmin, int64_t ymin, int64_t xmax, int64_t ymax)
{
    // Both limits are inclusive, so xmax equal to xmin still leaves one column. The test runs on
    // the unclamped values; after clamping, a limit of -1 would become 0 and an empty rectangle at
    // the origin would let one pixel through.
    if (xmax < xmin || ymax < ymin)
    {
        // Nothing inside: the rectangle that discards every pixel.
        xmin = 1;
        ymin = 1;
        xmax = 0;
        ymax = 0;
    }
    // Each limit must fit its 16-bit half, because a larger value would spill into the neighbour
    // packed beside it.
    const auto clip16 = [](int64_t v) { return static_cast<uint32_t>(Min64(Max64(v, 0), 0xFFFF)); };
    viewport[6] = clip16(xmin) | (clip16(ymin) << 16);
    viewport[7] = clip16(xmax) | (clip16(ymax) << 16);
}

// Depth test, stencil test and depth resolve count as work even without a pixel shader, since they
// need pixels to reach them.
bool HasPixelWork(const SGen4StateProcessorContext* c)
{
    return c->Api.PixelShader != nullptr || c->Sw.DepthTestEnable != 0 || c->Sw.StencilTestEnable != 0 ||
           c->DepthBufferResolveEnable != 0;
}

} // namespace

// Writes one inclusive rectangle per active viewport: the viewport itself, cut by the API scissor
// when that is on, or an empty one when no pixel work exists. The strips-and-fans unit is marked
// on every call.
RETVAL CGen4PrivateStateProcessor::SetScissorRectangleState()
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    // Without a geometry shader or that vertex element only entry 0 is rewritten and marked; the
    // other entries keep their earlier contents.
    const uint32_t count =
        (c->Api.GeometryShader != nullptr || c->Api.VertexUsage46Element != 0) ? kGen4ViewportCount : 1;
    PutBit(c->Hw.StripsFansUnit.Dw[6], 17, true);
    const bool pixelWork = HasPixelWork(c);
    // Points the clipper holds to the viewport by their centres (its x and y test on, the guard band
    // off): GL draws a wide point's whole square, so the scissor leaves the viewport out. Lines keep
    // it: a wide line is not yet cut at the viewport's edge here.
    const bool clippedToViewport = c->Sw.ClipViewportXYTestEnable != 0 && c->Sw.ClipGuardBandTestEnable == 0 &&
                                   c->Sw.EffectiveGeometryClass == 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t* viewport = c->Hw.StripsFansViewport[i];
        if (!pixelWork)
        {
            PutScissor(viewport, 1, 1, 0, 0);
        }
        else
        {
            const SGen4ViewportRecord& v = c->Sw.Viewports[i];
            const int64_t x = clippedToViewport ? 0 : Max64(v.X, 0);
            const int64_t y = clippedToViewport ? 0 : Max64(v.Y, 0);
            // The last pixel is start plus size less one: X 10 and Width 100 give 10 to 109.
            const int64_t right = clippedToViewport ? 0xFFFF : x + int64_t(v.Width) - 1;
            const int64_t bottom = clippedToViewport ? 0xFFFF : y + int64_t(v.Height) - 1;
            if (c->Sw.ScissorEnable != 0)
            {
                const SRectangle<uint32_t>& s = c->Sw.ScissorRectangles[i];
                // The result is the overlap of both rectangles: a viewport of 0 to 99 with a
                // scissor of 20 to 149 gives 20 to 99. If they do not meet, the limits cross and
                // PutScissor writes the empty rectangle.
                PutScissor(viewport, Max64(x, s.Left), Max64(y, s.Top), Min64(s.Right, right),
                           Min64(s.Bottom, bottom));
            }
            else
            {
                PutScissor(viewport, x, y, right, bottom);
            }
        }
        MarkIndirect(c, I_VIEWPORT + i);
    }
    MarkIndirect(c, I_SF_UNIT);
    return RETVAL_SUCCESS;
}

// Bits 26 and 29 of the clipper's dword 5 are read here but not written, so they must be up to
// date before this call.
RETVAL CGen4PrivateStateProcessor::SetGuardbandExtentsState()
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    uint32_t& d5 = c->Hw.ClipperUnit.Dw[5];
    const uint32_t topology = static_cast<uint32_t>(c->Api.PrimitiveTopology);
    const bool xyTest = c->Sw.ClipViewportXYTestEnable != 0 && !(Workaround(16, 5) && topology >= 12 && topology <= 14);
    PutBit(d5, 28, xyTest);
    // The comparison is with the shadow copy, so the clipper is marked only when the x and y test
    // differs from what the shadow holds.
    if (GetField(d5, 28, 28) != GetField(GetShadow().ClipperUnit.Dw[5], 28, 28))
    {
        MarkIndirect(c, I_CLIP_UNIT);
    }
    float(*clipper)[4] = c->Hw.ClipperViewport;
    // With bit 26 clear only entry 0 is written, as the plain -1 to 1 range in both axes.
    if (GetField(d5, 26, 26) == 0)
    {
        clipper[0][0] = -1.0f;
        clipper[0][1] = 1.0f;
        clipper[0][2] = -1.0f;
        clipper[0][3] = 1.0f;
        return RETVAL_SUCCESS;
    }
    const SRectangle<uint32_t>& s = c->Sw.ScissorRectangles[0];
    const float halfX = (float(s.Right) - float(s.Left)) / 2.0f;
    const float halfY = (float(s.Bottom) - float(s.Top)) / 2.0f;
    // A half extent of at least 1 keeps the divisions below away from zero when the scissor
    // rectangle is empty.
    const float hx = halfX > 1.0f ? halfX : 1.0f;
    const float hy = halfY > 1.0f ? halfY : 1.0f;
    const bool screenSpace = GetField(d5, 29, 29) != 0;
    for (uint32_t i = 0; i < kGen4ViewportCount; ++i)
    {
        if (c->Sw.Viewports[i].Width == 0 || c->Sw.Viewports[i].Height == 0)
        {
            continue;
        }
        const SVector4<float>& g = c->Sw.GuardBands[i];
        SVector4<float>& n = c->Sw.NormalizedGuardBands[i];
        // Maps screen coordinates to a range where the scissor 0 rectangle's half extent is 1.
        // With hx 400, guard band limits of -1600 and 2400 become -5 and 5. The result is stored
        // in the context even when bit 29 selects the screen-space values.
        n = SVector4<float>{(g.X - hx) / hx, (g.Y - hx) / hx, (g.Z - hy) / hy, (g.W - hy) / hy};
        const SVector4<float>& out = screenSpace ? g : n;
        clipper[i][0] = out.X;
        clipper[i][1] = out.Y;
        clipper[i][2] = out.Z;
        clipper[i][3] = out.W;
    }
    return RETVAL_SUCCESS;
}

void CGen4PrivateStateProcessor::SetStripsFansGetupState()
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return;
    }
    uint32_t* sf = c->Hw.StripsFansUnit.Dw;
    PutBit(sf[5], 1, c->Sw.VertexPositionSpace == 0);
    PutBit(sf[7], 11, c->Sw.PointWidthStateEnable != 0);
    // The 11-bit field counts eighths of a pixel, so a width of 2.5 is stored as 20. Zero,
    // negative and NaN widths all fail the comparison below and give 0, which avoids an undefined
    // conversion to unsigned.
    const float width = c->Sw.DefaultPointWidth * 8.0f;
    PutField(sf[7], 0, 10, width > 0.0f ? static_cast<uint32_t>(width) : 0u);
}

RETVAL CGen4PrivateStateProcessor::SetStatisticsState()
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    const bool enable = c->Sw.StatisticsEnable != 0;
    const uint32_t mode = c->Sw.StatisticsMode;
    // A unit counts only when the master enable and its own mode bit are both set. Mode 0x50, bits
    // 4 and 6, turns on the geometry shader, both clipper bits and strips-and-fans, and turns the
    // rest off.
    const auto on = [&](uint32_t bit) { return enable && ((mode >> bit) & 1u) != 0; };
    G4HDL::S3DStateContext& hw = c->Hw;
    if (PutBit(hw.VertexFetchStatistics.Dw[0], 0, on(0)))
    {
        MarkDirect(c, S_VERTEX_FETCH_STATISTICS);
    }
    if (PutBit(hw.VertexShaderUnit.Dw[4], 10, on(1)))
    {
        MarkIndirect(c, I_VS_UNIT);
    }
    if (PutBit(hw.GeometryShaderUnit.Dw[4], 10, on(4)))
    {
        MarkIndirect(c, I_GS_UNIT);
    }
    // Both results are stored before they are combined; calling PutBit inside the || would skip
    // the second write whenever the first returned true.
    const bool clip9 = PutBit(hw.ClipperUnit.Dw[4], 9, on(4));
    const bool clip10 = PutBit(hw.ClipperUnit.Dw[4], 10, on(6));
    if (clip9 || clip10)
    {
        MarkIndirect(c, I_CLIP_UNIT);
    }
    if (PutBit(hw.StripsFansUnit.Dw[4], 10, on(6)))
    {
        MarkIndirect(c, I_SF_UNIT);
    }
    if (PutBit(hw.WindowerUnit.Dw[4], 0, on(7)))
    {
        MarkIndirect(c, I_WM_UNIT);
    }
    if (PutBit(hw.ColorCalculatorUnit.Dw[5], 15, on(8)))
    {
        MarkIndirect(c, I_CC_UNIT);
    }
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D
