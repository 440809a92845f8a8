// Pixel draws and copies: the client image converted into a packed temporary image, then one point
// per pixel drawn in the pixel-operation state context with fixed state; the GL state context and
// the draw path's vertex layout are back afterwards.
#include "Gen6/g575_texstate/PixelDraw.h"

#include <math.h>
#include <string.h>

#include "GHAL3D/clear/ClearShaderBuilder.h"
#include "GHAL3D/state/StateProcessor.h"
#include "Gen6/context/Context.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/records/DrawState.h"
#include "Gen6/g575_state/Submission.h"
#include "Gen6/g575_texstate/Framebuffer.h"
#include "Gen6/g575_texstate/Multisample.h"
#include "Gen6/g575_texstate/TextureFormat.h"
#include "Gen6/records/TextureRec.h"
#include "Gen6/submission/Flush.h"
#include "Gen6/submission/Query.h"
#include "kstd/GfxMem.h"
#include "platform/GLImage.h"

using namespace GHAL3D;

namespace
{

// These are the public GL enum values: the three pixel formats Choose accepts, then the client
// types. The type constants matter in two places: Choose looks for float and half-float sources,
// and glrCopyPixels picks the packed depth-stencil type it reads back.
constexpr uint32_t kFormatBGRA = 0x80E1, kFormatDepthStencil = 0x84F9, kFormatStencil = 0x1901;
constexpr uint32_t kTypeUByte = 0x1401, kTypeFloat = 0x1406, kTypeHalf = 0x140B, kType248 = 0x84FA,
                   kTypeFloat248 = 0x8DAD;
// Copy types are a separate set from pixel formats. Depth-stencil has the same value in both, but
// a stencil copy arrives as 0x1802 and is read and drawn as format 0x1901.
constexpr uint32_t kCopyDepthStencil = 0x84F9, kCopyStencil = 0x1802;
constexpr uint32_t kPointList = 0;
// Attribute masks for SetLayout. The colour layout goes with the eight-float vertices of
// DrawColour (position, then colour), the position layout with the four-float vertices of
// DrawDepthStencil. A mask and its vertex writer have to change together.
constexpr uint32_t kLayoutColour = 0x400, kLayoutPosition = 0;
// Image-library codes of the converted image: its format by mode, the float and depth-stencil forms.
constexpr uint32_t kImageColour = 6, kImageDepthStencil = 15, kImageStencil = 14;
constexpr uint32_t kConvertFloat = 10, kConvertDepthStencil = 25;
constexpr uint32_t kConvertMask = 0x73FFFFFF;
// A zoomed span longer than this lies past any target.
constexpr double kMaxSpan = 2.0 * double(uint32_t(kGLDFramebufferMaxSize));

enum class Mode
{
    None,
    Colour,
    DepthStencil,
    Stencil,
};

// Describes one pixel of the temporary image. The conversion writes with it and Draw::Pixel and
// the two draw loops read with it, so bytes must agree with the destination format and type set in
// g575DrawPixels.
struct Layout
{
    Mode mode;
    uint32_t bytes; // of a converted pixel
    bool floats;
};

// Colour stays at four bytes per pixel unless both ends can use more: the target code must be 12
// or 13 and the client data float or half. Half-float data for a target of code 12 becomes four
// floats (16 bytes), while the same data for a target of code 0 becomes four bytes. An unsupported
// format gives Mode::None, which makes the draw do nothing.
Layout Choose(GLDContextRec* c, uint32_t format, uint32_t type)
{
    switch (format)
    {
    case kFormatBGRA:
    {
        const uint32_t code = glrTargetColorCode(c);
        const bool floats = (code == 12 || code == 13) && (type == kTypeFloat || type == kTypeHalf);
        return {Mode::Colour, floats ? 16u : 4u, floats};
    }
    case kFormatDepthStencil:
        return {Mode::DepthStencil, 4, false};
    case kFormatStencil:
        return {Mode::Stencil, 1, false};
    default:
        return {Mode::None, 0, false};
    }
}

// One axis of the draw: the first pixel centre, the step and the count; with zoom, the source pixel
// whose zoomed area holds a drawn centre.
struct Axis
{
    double origin = 0; // raster coordinate
    double start = 0;  // first pixel centre
    int step = 1;
    uint32_t count = 0;
    bool zoomed = false;
    double zoom = 1;
    uint32_t size = 0; // source pixels

    // Takes the i-th drawn centre back through the zoom to a source pixel. With origin 10, size 3
    // and zoom 2, the centres 10.5 to 15.5 give sources 0, 0, 1, 1, 2, 2. The result stays within
    // 0..size-1, so rounding at an edge cannot index outside the image; size must be at least 1.
    uint32_t Source(uint32_t i) const
    {
        if (!zoomed)
            return i;
        double s = floor((start + double(step) * i - origin) / zoom);
        // Written as a negation so that a NaN also becomes 0; converting a NaN or a negative
        // double to unsigned is undefined.
        if (!(s > 0))
            s = 0;
        if (s > double(size - 1))
            s = double(size - 1);
        return static_cast<uint32_t>(s);
    }
};

// Covers the pixels whose centres lie in the image's span. Zoom 2 from origin 10 with 3 source
// pixels gives first 10, count ceil(15.5) - 10 = 6 and start 10.5. A zoom of 0 gives a count of 0,
// so Source is never reached to divide by it.
Axis MakeAxis(double origin, uint32_t size, bool zoomed, double zoom)
{
    Axis a;
    a.origin = origin;
    a.size = size;
    // The lowest pixel whose centre is at or beyond the origin: 10.5 gives pixel 10, 10.6 gives
    // pixel 11.
    const double first = ceil(origin - 0.5);
    double count = size;
    a.start = first;
    if (zoomed)
    {
        a.zoomed = true;
        a.zoom = zoom;
        count = ceil(double(size) * zoom + origin - 0.5) - first;
        // A negative zoom runs downwards from the pixel just below the origin. Origin 10, size 3,
        // zoom -1 gives a raw count of 7 - 10 = -3, so three centres at 9.5, 8.5 and 7.5, which
        // map to sources 0, 1 and 2.
        if (zoom < 0)
        {
            a.step = -1;
            a.start = first - 1;
            count = -count;
        }
    }
    // The negated test also turns a NaN count into 0. With the cap below, the value is in range
    // before it is converted to unsigned.
    if (!(count > 0))
        count = 0;
    a.count = static_cast<uint32_t>(count < kMaxSpan ? count : kMaxSpan);
    a.start += 0.5;
    return a;
}

template <class T>
T Framework(const GLDContextRec* c, uint32_t offset)
{
    return glrGLState<T>(c, offset);
}

// The draw-pixels shader of the draw-buffer mask: each enabled draw buffer gets the vertex colour, a
// mask of 0 a shader writing no colour. Null when it could not be made.
HANDLE_TYPE DrawShader(GLDContextRec* c, CPublicStateProcessor* sp)
{
    using namespace clearShader;
    // The low eight bits select the cache slot, one per combination of draw buffers. The slot is
    // taken by reference, so storing the handle at the end fills the cache for later draws with
    // the same mask.
    const uint32_t mask = glrDrawState(c).drawBufferMask & 0xFFu;
    HANDLE_TYPE& slot = c->hw.pixelShaders[mask];
    if (slot)
        return slot;
    // A failure here leaves the slot empty, so the next draw with this mask tries again.
    CPixelShader* ps = nullptr;
    if (Failed(CPixelShader::Create(SHADER_VERSION_1, ps)))
        return nullptr;
    CProgram p(ps);
    if (mask)
    {
        ps->DeclareInput(2, static_cast<SHADER_USAGE>(12), 0, SHADER_MASK_XYZW,
                         static_cast<SHADER_INTERPOLATION_MODE>(2));
        // A mask of 0x5, for example, declares outputs 0 and 2 and copies the same input colour to
        // both.
        for (uint32_t i = 0; i < 8; ++i)
            if (mask & (1u << i))
            {
                ps->DeclareOutput(i, static_cast<SHADER_USAGE>(12), i, SHADER_MASK_XYZW);
                p.Move(Dst(SHADER_FILE_OUTPUT, i), Src(SHADER_FILE_INPUT, 2));
            }
    }
    else
    {
        // The move goes to a temporary register, so the program has an instruction but declares no
        // output.
        ps->DeclareTemporaryRegister(0);
        const uint32_t one[4] = {Bits(1.0f), Bits(1.0f), Bits(1.0f), Bits(1.0f)};
        p.MoveImmediate(Dst(SHADER_FILE_TEMPORARY, 0), one);
    }
    p.Plain(kOpEnd);
    HANDLE_TYPE handle = nullptr;
    Finish(sp, ps, p.Result(), handle);
    slot = handle;
    return handle;
}

// The fixed state of every pixel draw (step 5 of the draw), in the pixel-operation context.
void SetCommonState(GLDContextRec* c, CPublicStateProcessor* sp, const Axis& columns, const Axis& rows,
                    double x, double y)
{
    // The copy from the default state has to come first, because the setters below adjust its
    // result. The caller must already have made the pixel-operation context current, or the GL
    // state context would receive these settings.
    sp->CopySWStateContext(sp->GetDefaultSWStateHandle());
    // The vertices already hold target pixel coordinates, so they are drawn without a vertex
    // shader.
    sp->SetVertexPositionSpace(static_cast<VERTEXSTATE_POSITION_SPACE>(1));
    sp->SetClipGuardBandTestEnable(false);
    sp->SetClipViewportXYTestEnable(false);
    sp->SetClipViewportZTestEnable(false);
    sp->SetDefaultPointWidth(1.0f);
    sp->SetPointSpriteEnable(0, false);
    sp->SetVertexShader(nullptr);
    sp->SetDefaultDepth(0.0f);
    sp->SetColorBlendClampRange(
        static_cast<RENDERSTATE_COLOR_CLAMP_RANGE>(Framework<uint8_t>(c, kGLDStateFragmentClamp) ? 0 : 2));
    sp->SetColorBlendPreClampEnable(0, true);
    sp->SetColorBlendPostClampEnable(0, false);
    // The viewport reaches from 0 past the last point. Four columns starting at 10.5 give 14.5,
    // cut to a width of 14, which takes in pixels 10 to 13.
    SViewport viewport = {};
    viewport.Width = static_cast<int32_t>(double(columns.count) + x);
    viewport.Height = static_cast<int32_t>(double(rows.count) + y);
    viewport.MinDepth = 0.0f;
    viewport.MaxDepth = 1.0f;
    sp->SetViewport(0, viewport);
    // The scissor is taken over from the GL state, since a pixel draw is still confined by it
    // although most other state here is fixed.
    const bool scissor = Framework<uint8_t>(c, kGLDStateScissorTest) != 0;
    sp->SetScissorRectangleEnable(scissor);
    if (scissor)
    {
        const uint32_t* s = glrDrawState(c).scissor;
        sp->SetScissorRectangle(0, SRectangle<unsigned>{s[0], s[1], s[2], s[3]});
    }
}

// The pixel context's vertex elements for the layout word, whatever the draw path last set.
void SetLayout(GLDContextRec* c, uint16_t layout)
{
    // Overwrites fields that belong to the draw path, so pushShadowContextState must have run
    // before. The used mask is set to the complement (0x400 gives 0xFBFF), so it differs from the
    // new mask in every bit and the layout cannot pass for one already in place.
    GLRDrawState& d = glrDrawState(c);
    d.attributeMask = layout;
    d.attributeMaskUsed = static_cast<uint16_t>(~layout);
    SetGHALVertexFormat(c);
}

// The points are there to write depth and stencil only: colour writes are off and the depth test
// is disabled. All three stencil outcomes get the same operation, so the result does not depend on
// which of them applies.
void SetDepthStencilState(GLDContextRec* c, CPublicStateProcessor* sp, bool writeDepth)
{
    SetLayout(c, kLayoutPosition);
    sp->SetDepthRange(0, SRange<float>{0.0f, 1.0f});
    sp->SetDepthTestEnable(false);
    sp->SetDepthTestFunction(static_cast<RENDERSTATE_COMPARE_FUNCTION>(0));
    sp->SetGlobalDepthOffsetEnable(false);
    sp->SetEarlyDepthTestEnable(true);
    sp->SetColorWriteEnable(false);
    sp->SetColorBlendEnable(0, false);
    sp->SetAlphaTestEnable(false);
    sp->SetFogEnable(false);
    sp->DisableLogicOp();
    // In stencil mode the points carry a placeholder depth of 0, which must not reach the depth
    // buffer; the caller passes true only for depth-stencil data with the GL depth mask set.
    sp->SetDepthWriteEnable(writeDepth);
    sp->SetStencilWriteEnable(true);
    sp->SetStencilTestEnable(true);
    sp->SetStencilTestFunction(static_cast<RENDERSTATE_COMPARE_FUNCTION>(0));
    sp->SetStencilPassDepthPassOperation(static_cast<RENDERSTATE_STENCIL_OPERATION>(2));
    sp->SetStencilPassDepthFailOperation(static_cast<RENDERSTATE_STENCIL_OPERATION>(2));
    sp->SetStencilFailOperation(static_cast<RENDERSTATE_STENCIL_OPERATION>(2));
}

void SetColourState(GLDContextRec* c, CPublicStateProcessor* sp)
{
    // Blending is switched per slot, so every colour buffer slot is covered, as the shader may
    // write several draw buffers.
    for (uint32_t rt = 0; rt < sp->GetCaps().ColorBufferSlots; ++rt)
        sp->SetColorBlendEnable(rt, false);
    sp->SetAlphaTestEnable(false);
    sp->SetDepthTestEnable(false);
    sp->SetFogEnable(false);
    sp->DisableLogicOp();
    sp->SetDepthWriteEnable(false);
    sp->SetStencilTestEnable(false);
    sp->SetStencilWriteEnable(false);
    sp->SetPixelShader(DrawShader(c, sp));
    SetLayout(c, kLayoutColour);
}

// What the two draw loops need. It borrows the image, which g575DrawPixels frees once the loops
// have returned.
struct Draw
{
    GLDContextRec* c;
    CPublicStateProcessor* sp;
    Layout layout;
    Axis columns, rows;
    bool yInverted;
    double height; // the target's
    const uint8_t* image; // width x height converted pixels
    uint32_t width;       // of the image

    // Rows are laid out counting upwards and turned over only here. With a target height of 100
    // and y inverted, a row centre at 10.5 is drawn at 89.5.
    float RowCoordinate(uint32_t j) const
    {
        const double y = rows.start + double(rows.step) * j;
        return static_cast<float>(yInverted ? height - y : y);
    }
    float ColumnCoordinate(uint32_t i) const
    {
        return static_cast<float>(columns.start + double(columns.step) * i);
    }
    // The offset is computed in 64 bits so that a large image does not wrap. For a width of 100
    // and 4 bytes per pixel, source column 3 of row 2 is at (2 * 100 + 3) * 4 = 812.
    const uint8_t* Pixel(uint32_t i, uint32_t j) const
    {
        return image + (uint64_t(rows.Source(j)) * width + columns.Source(i)) * layout.bytes;
    }
};

// Sends one point list per row, with a vertex buffer request for each. A failed request or send
// abandons the remaining rows, and those already sent stay drawn.
void DrawColour(const Draw& d)
{
    DataBufferManager* m = d.c->hw.dataBuffers;
    for (uint32_t j = 0; j < d.rows.count; ++j)
    {
        uint32_t offset = 0;
        float* v = static_cast<float*>(g575GetVertexBuffer(m, d.c, d.columns.count, &offset));
        if (!v)
            return;
        const float y = d.RowCoordinate(j);
        for (uint32_t i = 0; i < d.columns.count; ++i, v += 8)
        {
            const uint8_t* p = d.Pixel(i, j);
            float bgra[4];
            if (d.layout.floats)
                memcpy(bgra, p, sizeof bgra);
            else
                for (int k = 0; k < 4; ++k)
                    bgra[k] = static_cast<float>(p[k] / 255.0);
            // Position first, then the colour reordered from the image's BGRA to the RGBA the
            // vertex carries. Bytes 0, 128, 255, 255 become red 1.0, green about 0.502, blue 0 and
            // alpha 1.0.
            const float vertex[8] = {d.ColumnCoordinate(i), y, 0.0f, 1.0f, bgra[2], bgra[1], bgra[0], bgra[3]};
            memcpy(v, vertex, sizeof vertex);
        }
        if (!GHALSendPrimitive(d.c, 0, kPointList, d.columns.count))
            return;
    }
}

// One point per pixel, each with its stencil reference.
void DrawDepthStencil(const Draw& d)
{
    DataBufferManager* m = d.c->hw.dataBuffers;
    for (uint32_t j = 0; j < d.rows.count; ++j)
    {
        uint32_t offset = 0;
        float* v = static_cast<float*>(g575GetVertexBuffer(m, d.c, d.columns.count, &offset));
        if (!v)
            return;
        const float y = d.RowCoordinate(j);
        for (uint32_t i = 0; i < d.columns.count; ++i, v += 4)
        {
            const uint8_t* p = d.Pixel(i, j);
            uint32_t reference = p[0];
            float depth = 0.0f;
            if (d.layout.mode == Mode::DepthStencil)
            {
                // A packed pixel has depth in its upper 24 bits and stencil in the lower 8.
                // 0x80000012 gives a reference of 0x12 and a depth of 8388608 / 16777215, just
                // over 0.5.
                uint32_t pixel;
                memcpy(&pixel, p, 4);
                reference = pixel & 0xFF;
                const double z = (pixel >> 8) / 16777215.0;
                depth = static_cast<float>(z < 0 ? 0 : (z > 1 ? 1 : z));
            }
            const float vertex[4] = {d.ColumnCoordinate(i), y, depth, 1.0f};
            memcpy(v, vertex, sizeof vertex);
            // The reference is processor state and not part of a vertex, so each pixel needs its
            // own send; a whole row cannot go out at once as it does for colour.
            d.sp->SetStencilReferenceValue(reference);
            if (!GHALSendPrimitive(d.c, 0, kPointList, 1))
                return;
        }
    }
}

} // namespace

uint32_t glrTargetColorCode(GLDContextRec* c)
{
    const GLDFramebufferRec* fb = c->drawFramebuffer;
    if (!fb)
        return c->drawableModeWord & kGLRAttrColorCode;
    // The first attachment that has a texture with state decides alone. If slot 0 holds an 8-bit
    // format and slot 1 a float one, the answer is 0.
    for (uint32_t slot = 0; slot < 8; ++slot)
    {
        const GLDTextureRec* t = glrFramebufferAttachment(fb, slot);
        if (!t || !t->state)
            continue;
        switch (t->state->internalFormat)
        {
        case 0x8814:
        case 0x8815:
            return 13;
        case 0x881A:
        case 0x881B:
            return 12;
        default:
            return 0;
        }
    }
    return 0;
}

// There is a single save area, so pushes do not nest: a second push before the pop would replace
// the draw path's layout with the pixel draw's.
void pushShadowContextState(GLDContextRec* c)
{
    const GLRDrawState& d = glrDrawState(c);
    GLRShadowVertexState& s = glrPixelOps(c).shadow;
    s.attributeMask = d.attributeMask;
    s.attributeMaskUsed = d.attributeMaskUsed;
    s.vertexSize[0] = d.vertexSize[0];
    s.vertexSize[1] = d.vertexSize[1];
    s.fromVertexDescriptor = d.fromVertexDescriptor;
    s.fromArrayDescriptor = d.fromArrayDescriptor;
    s.descriptorsIdentical = d.descriptorsIdentical;
    s.vertexDescriptorChanged = d.vertexDescriptorChanged;
    s.elementsInUse = c->hw.elementsInUse;
}

// Mirrors pushShadowContextState field by field. A field added to one must be added to the other,
// or a pixel draw would leave its own value behind for the next ordinary draw.
void popShadowContextState(GLDContextRec* c)
{
    GLRDrawState& d = glrDrawState(c);
    const GLRShadowVertexState& s = glrPixelOps(c).shadow;
    d.attributeMask = s.attributeMask;
    d.attributeMaskUsed = s.attributeMaskUsed;
    d.vertexSize[0] = s.vertexSize[0];
    d.vertexSize[1] = s.vertexSize[1];
    d.fromVertexDescriptor = s.fromVertexDescriptor;
    d.fromArrayDescriptor = s.fromArrayDescriptor;
    d.descriptorsIdentical = s.descriptorsIdentical;
    d.vertexDescriptorChanged = s.vertexDescriptorChanged;
    c->hw.elementsInUse = s.elementsInUse;
}

// When conditional rendering rules the draw out, the answer is still 1. The row length passed on
// is the width, so colour rows are read as following each other without a gap.
uint32_t glrDrawPixels(GLDContextRec* c, const GLTCoord2* rasterPos, int32_t width, int32_t height, uint32_t format,
                       uint32_t type, const void* pixels, uint8_t internalImage)
{
    if (glrCheckConditionalRenderState(c))
        g575DrawPixels(c, rasterPos, width, height, format, type, pixels, internalImage, width);
    return 1;
}

void glrDrawImage(GLDContextRec* c, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t type,
                  const void* pixels, int32_t rowLength)
{
    // The image is the plug-in's own: the client's unpack settings do not describe it. Its bottom row
    // is GL row y; the raster position is in the renderer's rows, counted from the top while y is
    // inverted (the draw turns it back to GL row y and steps up from there).
    if (!c->drawFramebuffer)
        glrTargetFromDrawable(c);
    const bool yInverted = (Framework<uint8_t>(c, kGLDStateRendererFlags) & 0x2) != 0;
    // The flip matches the one in g575DrawPixels. With a target height of 100 and y = 10, the
    // raster position becomes 90, and 100 - 90 gives row 10 again.
    const double rasterY = yInverted ? double(c->framebuffers.targetHeight) - y : double(y);
    const GLTCoord2 raster = {float(x), float(rasterY)};
    (void)height;
    g575DrawPixels(c, &raster, width, height, kFormatBGRA, type, pixels, 1, rowLength);
}

// Converts the whole image on the CPU first, then saves the draw path's layout, switches to the
// pixel-operation context, draws, and restores both. Every early return comes before the switch,
// so a rejected or failed draw leaves the GL state context and vertex layout as they were.
void g575DrawPixels(GLDContextRec* c, const GLTCoord2* rasterPos, int32_t width, int32_t height, uint32_t format,
                    uint32_t type, const void* pixels, uint8_t internalImage, int32_t rowLength)
{
    CPrivateStateProcessor* sp = glrStateProcessor(c);
    const Layout layout = Choose(c, format, type);
    // Positive sizes are needed further down, where they are cast to unsigned and Axis::Source
    // subtracts 1 from them.
    if (!sp || !rasterPos || !pixels || layout.mode == Mode::None || width <= 0 || height <= 0 || rowLength < 0 ||
        !c->hw.dataBuffers)
        return;
    const bool depthModes = layout.mode != Mode::Colour;
    // Depth and stencil draws are bracketed by two resolves: this one without the
    // hierarchical-depth resolve, and one after the points that asks for it. Colour draws leave
    // the depth buffer alone and need neither.
    if (depthModes)
        resolveCurrentDepthBuffer(c, false, false);
    // The target height read below for flipping rows comes from this record, so it has to be
    // brought up to date first.
    if (!c->drawFramebuffer)
        glrTargetFromDrawable(c);

    // The source as the image library reads it.
    GLRPixelStore unpack = {};
    // An internal image keeps the zeroed settings, so the client's unpack state cannot shift or
    // stretch it.
    if (!internalImage && c->frameworkValueA)
        memcpy(&unpack, static_cast<const uint8_t*>(c->frameworkValueA) + kGLDStateUnpack, sizeof unpack);
    uint32_t sourceRow = 0, sourcePixel = 0, skip = 0;
    glrPixelSettings(format, type, uint32_t(width), uint32_t(height), &sourceRow, &sourcePixel, &skip,
                     internalImage ? nullptr : &unpack, kGLRPixelSettings2D);
    // For colour, rowLength sets the stride in place of the one glrPixelSettings worked out: 100
    // pixels of 4 bytes give 400 bytes per row.
    if (layout.mode == Mode::Colour)
        sourceRow = uint32_t(rowLength) * sourcePixel;
    GLGProcessDescriptor desc = {};
    glgConvertType(format, type, &desc.source.format, &desc.source.type);
    if (desc.source.format == kGLGTypeUnknown)
        return;

    // Position and size.
    const double targetHeight = c->framebuffers.targetHeight;
    const bool yInverted = (Framework<uint8_t>(c, kGLDStateRendererFlags) & 0x2) != 0;
    const double rasterY = yInverted ? targetHeight - rasterPos->y : rasterPos->y;
    // Zoom is honoured for depth and stencil only; a colour image is drawn one source pixel to one
    // target pixel.
    const bool zoomed = depthModes && (Framework<uint8_t>(c, kGLDStateZoomFlags) & 0xC0) != 0;
    const Axis columns = MakeAxis(rasterPos->x, uint32_t(width), zoomed,
                                  Framework<float>(c, kGLDStatePixelTransfer));
    const Axis rows = MakeAxis(rasterY, uint32_t(height), zoomed, Framework<float>(c, kGLDStatePixelTransfer + 4));

    // The converted image holds what the conversion writes: the source's width x height.
    const uint64_t imageRow = uint64_t(width) * layout.bytes;
    uint8_t* image = static_cast<uint8_t*>(gfxAllocMem(imageRow * uint32_t(height), __FILE__, __LINE__));
    if (!image)
        return;
    desc.source.pointer = reinterpret_cast<uintptr_t>(pixels) + skip;
    desc.source.rowBytes = sourceRow;
    // Byte swapping and bit order describe client memory, so they are not applied to an internal
    // image.
    if (!internalImage)
        desc.source.flags = (Framework<uint8_t>(c, kGLDStateUnpackSwapBytes) ? kGLGFlagSwapBytes : 0u) |
                            (Framework<uint8_t>(c, kGLDStateUnpackLsbFirst) ? kGLGFlagLsbFirst : 0u);
    desc.destination.pointer = reinterpret_cast<uintptr_t>(image);
    desc.destination.rowBytes = static_cast<uint32_t>(imageRow);
    desc.destination.format = layout.mode == Mode::Colour         ? kImageColour
                              : layout.mode == Mode::DepthStencil ? kImageDepthStencil
                                                                  : kImageStencil;
    desc.destination.type = layout.floats ? kConvertFloat
                            : layout.mode == Mode::DepthStencil ? kConvertDepthStencil
                                                                : 0u;
    desc.width = uint32_t(width);
    desc.height = uint32_t(height);
    desc.mask = kConvertMask;
    const void* transfer =
        c->frameworkValueA ? static_cast<const uint8_t*>(c->frameworkValueA) + kGLDStatePixelTransfer : nullptr;
    glgProcessPixelsWithProcessor(&c->imageProcessor, transfer, &desc);

    // The GL state set aside; the pixel-operation context with its fixed state.
    pushShadowContextState(c);
    const HANDLE_TYPE previous = sp->GetCurrentSWStateHandle();
    sp->SetSWStateContext(c->hw.swStateContexts[kGLRPixelOpStateContext]);
    // The first row's centre in target coordinates, flipped the same way as Draw::RowCoordinate
    // does.
    const double startY = yInverted ? targetHeight - rows.start : rows.start;
    SetCommonState(c, sp, columns, rows, columns.start, startY);
    const Draw draw = {c, sp, layout, columns, rows, yInverted, targetHeight, image, uint32_t(width)};
    if (layout.mode == Mode::Colour)
    {
        SetColourState(c, sp);
        DrawColour(draw);
    }
    else
    {
        SetDepthStencilState(c, sp, layout.mode == Mode::DepthStencil && Framework<uint8_t>(c, kGLDStateDepthMask));
        DrawDepthStencil(draw);
    }
    sp->SetSWStateContext(previous);
    popShadowContextState(c);
    // The image can go now, because the draw loops have copied its values into the vertex buffers
    // and stencil references.
    gfxFreeMem(image, __FILE__, __LINE__);
    if (depthModes)
        resolveCurrentDepthBuffer(c, true, false);
}

void g575CopyPixels(GLDContextRec* c, const GLTCoord2* rasterPos, int32_t x, int32_t y, int32_t width, int32_t height,
                    uint32_t type)
{
    if (glrCheckConditionalRenderState(c))
        glrCopyPixels(c, rasterPos, x, y, width, height, type);
}

// Copies by reading the rectangle into memory and drawing it as an internal image. The read is
// complete before anything is drawn, so source and destination may overlap.
void glrCopyPixels(GLDContextRec* c, const GLTCoord2* rasterPos, int32_t x, int32_t y, int32_t width, int32_t height,
                   uint32_t type)
{
    const auto read = glrNeighbourServices().readPixels;
    if (!read || width <= 0 || height <= 0 || (type != kCopyDepthStencil && type != kCopyStencil))
        return;
    bool depthStencil = false, floatDepth = false, depth24 = false;
    // Both attachment points are examined. 0x8CAD is the 32-bit float depth with 8-bit stencil
    // format, 0x88F0 the 24-bit depth with 8-bit stencil one.
    if (const GLDFramebufferRec* fb = c->framebuffers.readFramebuffer)
        for (uint32_t slot : {uint32_t(kGLDAttachmentDepth), uint32_t(kGLDAttachmentStencil)})
        {
            const GLDTextureRec* t = glrFramebufferAttachment(fb, slot);
            if (!t || !t->state)
                continue;
            depthStencil = true;
            floatDepth |= t->state->internalFormat == 0x8CAD;
            depth24 |= t->state->internalFormat == 0x88F0;
        }
    const uint32_t depthCode = c->drawableModeWord & kGLRAttrDepthCode;
    uint32_t format, readType, bytes;
    if (type == kCopyDepthStencil)
    {
        if (!depthCode && !depthStencil)
            return;
        // Float depth needs the 8-byte type on the way in, although Choose still has it converted
        // to the packed 4-byte form before drawing.
        const bool wide = depthCode == 0x7000000u || floatDepth;
        format = kFormatDepthStencil;
        readType = wide ? kTypeFloat248 : kType248;
        bytes = wide ? 8 : 4;
    }
    else
    {
        // A stencil copy needs the one drawable depth code tested here or a 0x88F0 attachment; any
        // other source ends the copy without a read.
        if (depthCode != 0x3000000u && !depth24)
            return;
        format = kFormatStencil;
        readType = kTypeUByte;
        bytes = 1;
    }
    // Sized for rows without padding, which is what read mode 2 delivers and the internal draw
    // expects: 100 x 50 float depth-stencil pixels take 40000 bytes.
    void* buffer = gfxAllocMem(uint64_t(uint32_t(width)) * uint32_t(height) * bytes, __FILE__, __LINE__);
    if (!buffer)
        return;
    // A refused read leaves nothing to draw.
    if (read(c, x, y, width, height, format, readType, buffer, 2, nullptr))
        glrDrawPixels(c, rasterPos, width, height, format, readType, buffer, 1);
    gfxFreeMem(buffer, __FILE__, __LINE__);
}
