// CGen4ClearProcessor: construction, release, the clear state and the drawn colour and depth clears.
#include "GHAL3D/clear/Gen4ClearProcessor.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/FormatInfo.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/StateProcessor.h"

#include <cmath>
#include <cstring>

namespace GHAL3D
{

namespace
{

// Clears colour and depth surfaces by drawing a rectangle over them in a private state context.
// Each clear makes sure its pixel shader exists, saves the caller's context, sets the full
// pipeline state with SetClearState, draws through DrawSlices and then selects the saved context
// again. DrawSlices binds the view and picks one draw for a single slice or a chunked geometry
// shader draw for several. Colour clears of some surfaces use a wide form that packs several
// pixels into one. Initialize must run before any sliced draw, because it sets the vertex limit
// that the chunks are sized by.
const CSurfaceState* StateOf(HANDLE_TYPE view)
{
    return static_cast<const CSurfaceState*>(view);
}

// The 2D resource behind a view, or null.
const CSurface2DResource* Resource2DOf(const CSurfaceState* view)
{
    if (view == nullptr || view->m_pResource == nullptr)
    {
        return nullptr;
    }
    const RESOURCE_TYPE type = view->m_pResource->m_Type;
    // Types 2 to 4 share the CSurface2DResource layout as far as this file uses it; a caller that
    // needs the sample count of a true 2D surface checks for type 2 itself.
    return (type >= 2 && type <= 4) ? static_cast<const CSurface2DResource*>(view->m_pResource) : nullptr;
}

bool IsSpecialAllocation(const CSurfaceState* view)
{
    return view != nullptr && view->m_pResource != nullptr &&
           (view->m_pResource->m_AllocationType == 1 || view->m_pResource->m_AllocationType == 2);
}

// Copies the bits with memcpy, which is defined behaviour where a pointer cast would break the
// aliasing rules.
uint32_t FloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

float BitsFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Truncates toward zero, so 3.7 gives 3; NaN and negative values give 0.
uint32_t ToUint(float v)
{
    const uint32_t bits = FloatBits(v);
    if (bits == 0x8F800000u || std::isnan(v) || v < 0.0f)
    {
        return 0;
    }
    if (bits == 0x7F800000u || v >= 18446744073709551616.0f)
    {
        return 0xFFFFFFFFu;
    }
    // The 64-bit step keeps the cast defined for everything below 2^64, which the test above
    // guarantees; a direct cast to 32 bits would be undefined from 2^32 on.
    return static_cast<uint32_t>(static_cast<uint64_t>(v));
}

uint32_t ToSint(float v)
{
    const uint32_t bits = FloatBits(v);
    if (bits == 0x8F800000u)
    {
        return 0xFFFFFFFFu;
    }
    if (bits == 0x7F800000u)
    {
        return 0x7FFFFFFFu;
    }
    // Casting a NaN or an out-of-range float to int32_t is undefined, so these return a fixed
    // pattern. Exactly -2147483648.0 is representable and passes on to the cast.
    if (std::isnan(v) || v >= 2147483648.0f || v < -2147483648.0f)
    {
        return 0x80000000u;
    }
    // Truncates toward zero and returns the two's complement bits: -1.5 becomes -1, or 0xFFFFFFFF.
    return static_cast<uint32_t>(static_cast<int32_t>(v));
}

bool IsUintFormat(uint32_t f)
{
    switch (f)
    {
    case 7: case 22: case 29: case 42: case 56: case 63: case 71: case 79: case 97: case 103:
        return true;
    default:
        return false;
    }
}

bool IsSintFormat(uint32_t f)
{
    switch (f)
    {
    case 6: case 21: case 28: case 41: case 55: case 62: case 78: case 96: case 102:
        return true;
    default:
        return false;
    }
}

// Four 8-bit unsigned-normalised channels: 1 for R, G, B, A order, 2 for B, G, R, A order, else 0.
int WideClearOrder(uint32_t f)
{
    switch (f)
    {
    case 80: case 81: case 85: case 86:
        return 1;
    case 88: case 89: case 90: case 91:
        return 2;
    default:
        return 0;
    }
}

// A subset of the formats WideClearOrder accepts, so it matters only once a wide form has been
// chosen.
bool IsSrgbWideFormat(uint32_t f)
{
    return f == 81 || f == 86 || f == 89 || f == 91;
}

// The standard sRGB transfer curve: linear near black, a power curve above. Linear 0.5 gives about
// 0.735, which ToUnorm8 turns into 188.
float EncodeSrgb(float c)
{
    if (c <= 0.0031308f)
    {
        return static_cast<float>(static_cast<double>(12.92f) * c);
    }
    return static_cast<float>(static_cast<double>(1.055f) * std::pow(static_cast<double>(c), 1.0 / 2.4) -
                              static_cast<double>(0.055f));
}

uint32_t ToUnorm8(float v)
{
    // NaN has to be caught first: both clamps below compare false for it, and the integer cast
    // would be undefined.
    if (std::isnan(v))
    {
        return 0;
    }
    if (v > 1.0f)
    {
        v = 1.0f;
    }
    if (v < 0.0f)
    {
        v = 0.0f;
    }
    // Adding 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.
    return static_cast<uint32_t>(v * 255.0f + 0.5f);
}

} // namespace

// The caller owns the new object and still has to call Initialize on it.
CPrivateClearProcessor* ConstructGen4ClearProcessor(CContext* context)
{
    return new CGen4ClearProcessor(context);
}

// The shader tables start out null, which marks an entry as not built yet. A vertex limit of 0
// makes DrawChunks fail until Initialize has run.
CGen4ClearProcessor::CGen4ClearProcessor(CContext* context)
    : CPrivateClearProcessor(context), m_GeometryShaders{}, m_PixelShaders{}, m_MaxOutputVertices(0)
{
}

// The shaders are released here, while the base class part of the object still exists.
CGen4ClearProcessor::~CGen4ClearProcessor()
{
    DeleteGeometryShaders();
    DeletePixelShaders();
}

RETVAL CGen4ClearProcessor::Initialize()
{
    const RETVAL result = CPrivateClearProcessor::Initialize();
    m_MaxOutputVertices = kGen4ClearMaxOutputVertices;
    return result;
}

// Both flags are ignored: every channel mask and allocation kind uses the same clear shader.
RETVAL CGen4ClearProcessor::GetClearPixelShaderHandle(bool, bool, HANDLE_TYPE& out)
{
    return GetPixelShaderHandle(CLEAR_PS_CLEAR, out);
}

// Builds the shader ahead of time so that a failure can be returned. SetClearState asks for the
// same shader but returns nothing, so the clears call this first, before any state has changed.
RETVAL CGen4ClearProcessor::ClearPixelShaderReady(bool allChannels, bool specialAllocation)
{
    HANDLE_TYPE ps = nullptr;
    const RETVAL built = GetClearPixelShaderHandle(allChannels, specialAllocation, ps);
    if (Failed(built))
    {
        return built;
    }
    return ps != nullptr ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
}

// Sets the whole fixed pipeline state for a clear or copy and leaves m_StateContexts[0] selected,
// so callers must save their context beforehand and select it again afterwards. It does not bind
// the target: that is used only to work out the sample mask, and the draw routines bind it later.
void CGen4ClearProcessor::SetClearState(bool color, bool specialAllocation, bool depthWrite, bool stencilWrite,
                                        unsigned int stencilReference, bool copyLayoutA, bool copyLayoutB,
                                        HANDLE_TYPE target, bool dither, unsigned char stencilWriteMask, bool red,
                                        bool green, bool blue, bool alpha)
{
    CPublicStateProcessor* sp = StateProcessor();
    if (sp == nullptr)
    {
        return;
    }
    sp->SetSWStateContext(m_StateContexts[0]);
    // Topology 21 is used only when a colour clear meets a special allocation; copies and depth
    // clears get 20 even on such surfaces.
    sp->SetPrimitiveTopology(static_cast<PRIMITIVE_TOPOLOGY_TYPE>(color && specialAllocation ? 21 : 20));
    // Copies write through the colour buffer too, so either copy layout turns colour writes on.
    if (color || copyLayoutA || copyLayoutB)
    {
        sp->SetColorWriteEnable(true);
        sp->SetColorDitherEnable(dither);
        sp->SetFogEnable(false);
        sp->SetRenderTargetComponentWriteEnables(0, alpha, red, green, blue);
    }
    else
    {
        sp->SetColorWriteEnable(false);
        // Unbinds any colour buffer left in this shared context by an earlier clear or copy.
        sp->SetColorBufferState(nullptr, 0);
    }
    // With the test off, the drawn depth is written whatever value the buffer already holds.
    sp->SetDepthTestEnable(false);
    if (depthWrite)
    {
        sp->SetDepthWriteEnable(true);
        sp->SetGlobalDepthOffsetEnable(false);
    }
    else
    {
        sp->SetDepthWriteEnable(false);
        // For a stencil-only clear this unbinds the buffer just for now; DrawSlices binds the view
        // again, and depth values survive because depth writes are off.
        sp->SetDepthBufferState(nullptr);
    }
    if (stencilWrite)
    {
        sp->SetStencilWriteEnable(true);
        sp->SetStencilWriteMask(stencilWriteMask);
        sp->SetStencilReferenceValue(stencilReference);
        // The stencil value is written by the pass operation of the stencil test, so the test has
        // to be on as well as the write enable.
        sp->SetStencilTestEnable(true);
        sp->SetStencilTestFunction(static_cast<RENDERSTATE_COMPARE_FUNCTION>(0));
        sp->SetStencilPassDepthPassOperation(static_cast<RENDERSTATE_STENCIL_OPERATION>(2));
    }
    else
    {
        sp->SetStencilWriteEnable(false);
        sp->SetStencilTestEnable(false);
    }
    sp->SetDoubleSidedStencilEnable(false);
    sp->SetEarlyDepthTestEnable(true);
    sp->SetDepthRange(0, SRange<float>{0.0f, 1.0f});
    sp->DisableLogicOp();
    sp->SetAlphaTestEnable(false);
    sp->SetIndependentAlphaBlendEnable(false);
    sp->SetColorBlendEnable(0, false);
    sp->SetColorBlendPreClampEnable(0, true);
    sp->SetColorBlendPostClampEnable(0, true);
    sp->SetColorBlendClampRange(static_cast<RENDERSTATE_COLOR_CLAMP_RANGE>(2));
    sp->SetColorDitherEnable(false);
    sp->SetCullMode(static_cast<RENDERSTATE_CULL_MODE>(3));
    sp->SetFrontWindingMode(static_cast<RENDERSTATE_FRONT_WINDING>(0));
    sp->SetLastPixelEnable(false);
    sp->SetLineAntialiasingEnable(false);
    sp->SetScissorRectangleEnable(false);
    sp->SetDrawingRectangleOrigin(0, 0);
    sp->SetLineStippleEnable(false);
    sp->SetPolygonStippleEnable(false);
    sp->SetVertexPositionSpace(static_cast<VERTEXSTATE_POSITION_SPACE>(1));
    sp->SetVertexBufferAddressOffset(0, 0);
    if (copyLayoutA || copyLayoutB)
    {
        // If both copy flags were set, layout A would win.
        const SVertexElement* layout = copyLayoutA ? g_cCopyVertexElementsA : g_cCopyVertexElementsB;
        for (uint32_t i = 0; i < kClearVertexElementCount; ++i)
        {
            sp->SetVertexElement(i, layout[i]);
        }
    }
    else
    {
        SetClearVertexElements(sp);
    }
    sp->SetVertexBufferAccessMode(0, static_cast<VERTEXBUFFER_ACCESS_MODE>(0));
    sp->SetVertexBufferInstanceDataStepRate(0, 0);
    sp->SetDefaultColorInterpolationMode(static_cast<SHADER_INTERPOLATION_MODE>(2));
    HANDLE_TYPE ps = nullptr;
    // Callers that need another pixel shader, such as the copies, must set it after this function
    // returns.
    GetClearPixelShaderHandle(red && green && blue && alpha, specialAllocation, ps);
    sp->SetPixelShader(ps);
    // One bit per sample, so that every sample is written: 4 samples give 0xF, 8 give 0xFF.
    // Anything that is not a type 2 resource keeps the single-sample mask 1.
    unsigned mask = 1;
    const CSurface2DResource* resource = Resource2DOf(StateOf(target));
    if (resource != nullptr && resource->m_Type == 2)
    {
        switch (resource->m_SampleCount)
        {
        case 2: mask = 0x3; break;
        case 4: mask = 0xF; break;
        case 8: mask = 0xFF; break;
        default: break;
        }
    }
    sp->SetSampleMask(mask);
    // Resets the wide form, so ClearRenderTarget must choose its mode after calling this.
    sp->SetColorClearBpp(static_cast<COLOR_CLEAR_BPP>(0));
}

// Shared by the colour and depth clears; the color flag selects which buffer the view is bound to.
// The clear state must already be set, as nothing here touches the pixel shader or write enables.
RETVAL CGen4ClearProcessor::DrawSlices(HANDLE_TYPE view, SClearVertex* vertices, unsigned count, bool color)
{
    CPublicStateProcessor* sp = StateProcessor();
    const CSurface1DState* state = static_cast<const CSurface1DState*>(StateOf(view));
    if (sp == nullptr || state == nullptr || count == 0)
    {
        return RETVAL_FAILURE;
    }
    ResetCommandStream();
    uint32_t first = 0;
    uint32_t last = 0;
    const bool cube = state->m_SurfaceType == SURFACE_TYPE_CUBE;
    switch (static_cast<uint32_t>(state->m_SurfaceType))
    {
    case SURFACE_TYPE_1D:
    case SURFACE_TYPE_2D:
    case SURFACE_TYPE_3D:
        // The range is relative to the view's first slice: a view of slices 2 to 5 gives 0 to 3.
        last = state->m_LastSlice - state->m_FirstSlice;
        break;
    case SURFACE_TYPE_CUBE:
        // For cubes the view's own slice numbers are used unchanged.
        first = state->m_FirstSlice;
        last = state->m_LastSlice;
        break;
    case 5: case 6: case 7: case 9: case 10: case 11:
        // These types take one plain draw over the range 0 to 0, and only as colour targets.
        if (!color)
        {
            return RETVAL_FAILURE;
        }
        break;
    default:
        return RETVAL_FAILURE;
    }
    const bool bound = color ? sp->SetColorBufferState(view, 0) : sp->SetDepthBufferState(view);
    if (!bound)
    {
        // Zero lacks the success bit, so the failed binding reaches the caller.
        return 0;
    }
    sp->SetReadAfterWriteHazard();
    // A cube takes the geometry shader even for one face, because a plain draw carries no face
    // number. Other views with one slice are drawn directly.
    if (first < last || cube)
    {
        HANDLE_TYPE gs = m_GeometryShaders[CLEAR_GS_CLEAR];
        // Built on first use and kept in the table, so later clears reuse it; the destructor
        // releases it. The entry is read again after the build because the create call returns
        // only a status.
        if (gs == nullptr)
        {
            const RETVAL built = CreateClearGeometryShader();
            gs = m_GeometryShaders[CLEAR_GS_CLEAR];
            if (Failed(built) || gs == nullptr)
            {
                return Failed(built) ? built : RETVAL_OUT_OF_MEMORY;
            }
        }
        return DrawChunks(gs, vertices, count, first, last);
    }
    return DrawOnce(vertices, count);
}

// Needs the target bound and the state set by the caller, which must also have checked the state
// processor for null.
RETVAL CGen4ClearProcessor::DrawOnce(SClearVertex* vertices, unsigned count)
{
    // Removes a geometry shader that an earlier DrawChunks may have left in this context.
    StateProcessor()->SetGeometryShader(nullptr);
    const RETVAL result = SendRectangle(vertices, sizeof(SClearVertex), count);
    return Failed(result) ? result : SendCommandStream();
}

// Splits a slice range into draws that stay within the geometry shader's output limit. Each slice
// costs count output vertices, so a limit of 12 with 3 vertices allows 4 slices per draw, and the
// range 0 to 9 becomes 0 to 3, 4 to 7 and 8 to 9. The slice fields of the caller's vertices are
// overwritten.
RETVAL CGen4ClearProcessor::DrawChunks(HANDLE_TYPE gs, SClearVertex* vertices, unsigned count, uint32_t first,
                                       uint32_t last)
{
    CPublicStateProcessor* sp = StateProcessor();
    const uint32_t per = count != 0 ? m_MaxOutputVertices / count : 0;
    // A per of 0 would never advance start, so a missing limit or one smaller than count must fail
    // here.
    if (per == 0 || first > last)
    {
        return RETVAL_FAILURE;
    }
    // Each draw goes to the command buffer with its own state, so every primitive reads its own vertices.
    for (uint32_t start = first;; start += per)
    {
        // Comparing the distance left, rather than start + per - 1 with last, avoids overflow near
        // the top of the range. With per 4, start 8 and last 9, the distance 1 is below 3, so end
        // is 9.
        const uint32_t end = (last - start >= per - 1) ? start + per - 1 : last;
        for (unsigned k = 0; k < count; ++k)
        {
            vertices[k].FirstSlice = start;
            vertices[k].LastSlice = end;
        }
        ResetCommandStream();
        sp->SetGeometryShader(gs);
        RETVAL result = SendRectangle(vertices, sizeof(SClearVertex), count);
        if (Failed(result))
        {
            return result;
        }
        result = SendCommandStream();
        // The end test sits after the draw, so a range with first equal to last is still drawn
        // once.
        if (Failed(result) || end >= last)
        {
            return result;
        }
    }
}

// Uses a geometry shader only when DrawSlices finds several slices or a cube.
RETVAL CGen4ClearProcessor::ClearRenderTargetGS(HANDLE_TYPE view, SClearVertex* vertices, unsigned count)
{
    return DrawSlices(view, vertices, count, true);
}

RETVAL CGen4ClearProcessor::ClearDepthBufferGS(HANDLE_TYPE view, SClearVertex* vertices, unsigned count)
{
    return DrawSlices(view, vertices, count, false);
}

// Clears a rectangle with the colour exactly as given: for integer formats the caller must already
// have put the integer bits in the floats, as the whole-surface overload does through
// ConvertClearColor.
RETVAL CGen4ClearProcessor::ClearRenderTarget(HANDLE_TYPE view, const SRectangle<float>& rect, const SColor& color,
                                              bool dither, bool red, bool green, bool blue, bool alpha)
{
    CPublicStateProcessor* sp = StateProcessor();
    const CSurfaceState* state = StateOf(view);
    if (sp == nullptr || state == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const bool special = IsSpecialAllocation(state);
    const RETVAL ready = ClearPixelShaderReady(red && green && blue && alpha, special);
    if (Failed(ready))
    {
        return ready;
    }
    // Saved before SetClearState switches contexts. From here on there is no early return, so the
    // restore at the end is always reached.
    const HANDLE_TYPE saved = sp->GetCurrentSWStateHandle();
    SetClearState(true, special, false, false, 0, false, false, view, dither, 0xFF, red, green, blue, alpha);

    SRectangle<float> drawn = rect;
    SColor colour = color;
    uint32_t mode = 0;
    const int order = WideClearOrder(state->m_Format);
    const CSurface2DResource* resource = Resource2DOf(state);
    // The wide form needs all four channels enabled, because a packed word mixes channels and a
    // write mask could no longer hold one back. The workaround check can turn the form off
    // altogether.
    if (special && red && green && blue && alpha && state->m_SurfaceType == SURFACE_TYPE_2D && order != 0 &&
        resource != nullptr && !IsWorkaroundSet(m_pClient, 24, 1))
    {
        const uint32_t width = static_cast<const CSurface1DState*>(state)->m_Width;
        const int32_t left = static_cast<int32_t>(rect.Left);
        const int32_t right = static_cast<int32_t>(rect.Right);
        // Width and both edges must fall on whole groups of pixels: with width 64, left 8 and
        // right 24 allow groups of four, while left 6 allows only pairs. Packing is horizontal
        // only, so top and bottom are not tested.
        const bool quad = width % 4 == 0 && left % 4 == 0 && right % 4 == 0;
        const bool pair = width % 2 == 0 && left % 2 == 0 && right % 2 == 0;
        // Four pixels at a time requires allocation type 1 and a single sample.
        if (resource->m_AllocationType == 1 && quad && resource->m_SampleCount <= 1)
        {
            mode = 2;
        }
        else if (pair && (resource->m_SampleCount <= 1 || quad))
        {
            // Pairs are the fallback, and multisampled surfaces must still meet the stricter
            // alignment to four.
            mode = 1;
        }
    }
    if (mode != 0)
    {
        float c[4] = {color.Red, color.Green, color.Blue, color.Alpha};
        // The packed bytes are written as they stand, so the sRGB curve must be applied here.
        // Alpha is stored linearly, hence three channels.
        if (IsSrgbWideFormat(state->m_Format))
        {
            for (int i = 0; i < 3; ++i)
            {
                c[i] = EncodeSrgb(c[i]);
            }
        }
        const uint32_t r = ToUnorm8(c[0]);
        const uint32_t g = ToUnorm8(c[1]);
        const uint32_t b = ToUnorm8(c[2]);
        const uint32_t a = ToUnorm8(c[3]);
        // Picks the byte order in memory: red first for order 1, blue first for order 2. Green and
        // alpha sit in the same place in both.
        const uint32_t first = order == 1 ? r : b;
        const uint32_t third = order == 1 ? b : r;
        uint32_t words[4];
        if (mode == 1)
        {
            // Each drawn pixel covers two real ones, so edges 8 and 24 become 4 and 12.
            drawn.Left = static_cast<float>(static_cast<int32_t>(rect.Left)) * 0.5f;
            drawn.Right = static_cast<float>(static_cast<int32_t>(rect.Right)) * 0.5f;
            // Two bytes go in each word, so four words hold two pixels. Red 255, green 128, blue 0
            // and alpha 255 in order 1 give low 0x80FF and high 0xFF00.
            const uint32_t low = first + (g << 8);
            const uint32_t high = third + (a << 8);
            words[0] = low;
            words[1] = high;
            words[2] = low;
            words[3] = high;
        }
        else
        {
            drawn.Left = static_cast<float>(static_cast<int32_t>(rect.Left)) * 0.25f;
            drawn.Right = static_cast<float>(static_cast<int32_t>(rect.Right)) * 0.25f;
            // One whole pixel goes in each word, so four words hold four pixels. The same colour
            // gives 0xFF0080FF in order 1 and 0xFFFF8000 in order 2.
            const uint32_t pixel = first + (g << 8) + (third << 16) + (a << 24);
            words[0] = words[1] = words[2] = words[3] = pixel;
        }
        // The words travel as raw bits in the float colour; a numeric conversion would change the
        // pattern.
        colour.Red = BitsFloat(words[0]);
        colour.Green = BitsFloat(words[1]);
        colour.Blue = BitsFloat(words[2]);
        colour.Alpha = BitsFloat(words[3]);
    }
    // Has to come after SetClearState, which sets 0, and before DrawSlices binds the view.
    sp->SetColorClearBpp(static_cast<COLOR_CLEAR_BPP>(mode));
    SClearVertex vertices[kRectangleVertexCount];
    SetupClearVertices(drawn, colour, 1.0f, vertices);
    RETVAL result = ClearRenderTargetGS(view, vertices, kRectangleVertexCount);
    // Reset even when the draw failed, so the wide form does not linger in the shared context.
    sp->SetColorClearBpp(static_cast<COLOR_CLEAR_BPP>(0));
    if (Succeeded(result))
    {
        // Binds the view again with its own format now that the wide form is off.
        const bool bound = sp->SetColorBufferState(view, 0);
        // The clear counts as failed if this last binding fails, although the pixels have been
        // drawn.
        result = bound ? (result | RETVAL_SUCCESS) : (result & ~static_cast<RETVAL>(RETVAL_SUCCESS));
    }
    sp->SetSWStateContext(saved);
    return result;
}

// Clears everything the view covers with all channels on, after converting the colour to the form
// the view's format expects.
RETVAL CGen4ClearProcessor::ClearRenderTarget(HANDLE_TYPE view, const float* color)
{
    float converted[4];
    ConvertClearColor(view, color, converted);
    SRectangle<float> rect;
    const RETVAL size = GetWholeSurfaceSize(view, rect);
    if (Failed(size))
    {
        return size;
    }
    const SColor colour = {converted[0], converted[1], converted[2], converted[3]};
    return ClearRenderTarget(view, rect, colour, false, true, true, true, true);
}

// The depth value travels in the vertices and the stencil value in the state as the reference.
// With only one of clearDepth and clearStencil set, the other part keeps its contents because its
// writes stay off.
RETVAL CGen4ClearProcessor::ClearDepthBuffer(HANDLE_TYPE view, const SRectangle<float>& rect, float depth,
                                             unsigned char stencil, unsigned char stencilWriteMask,
                                             bool clearDepth, bool clearStencil)
{
    CPublicStateProcessor* sp = StateProcessor();
    if (sp == nullptr || view == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const RETVAL ready = ClearPixelShaderReady(true, false);
    if (Failed(ready))
    {
        return ready;
    }
    SClearVertex vertices[kRectangleVertexCount];
    // The white colour only fills the vertex fields; colour writes are off, so it never reaches a
    // surface.
    SetupClearVertices(rect, SColor{1.0f, 1.0f, 1.0f, 1.0f}, depth, vertices);
    const HANDLE_TYPE saved = sp->GetCurrentSWStateHandle();
    SetClearState(false, false, clearDepth, clearStencil, stencil, false, false, view, false, stencilWriteMask,
                  true, true, true, true);
    const RETVAL result = ClearDepthBufferGS(view, vertices, kRectangleVertexCount);
    sp->SetSWStateContext(saved);
    return result;
}

RETVAL CGen4ClearProcessor::ClearDepthBuffer(HANDLE_TYPE view, float depth, unsigned char stencil,
                                             unsigned char stencilWriteMask, bool clearDepth, bool clearStencil)
{
    SRectangle<float> rect;
    const RETVAL size = GetWholeSurfaceSize(view, rect);
    if (Failed(size))
    {
        return size;
    }
    return ClearDepthBuffer(view, rect, depth, stencil, stencilWriteMask, clearDepth, clearStencil);
}

// Removes the colour buffer from the clear context only; the caller's own binding is left as it
// was.
RETVAL CGen4ClearProcessor::UnbindColorBufferState()
{
    CPublicStateProcessor* sp = StateProcessor();
    if (sp == nullptr)
    {
        return 0;
    }
    const HANDLE_TYPE saved = sp->GetCurrentSWStateHandle();
    sp->SetSWStateContext(m_StateContexts[0]);
    const bool unbound = sp->SetColorBufferState(nullptr, 0);
    sp->SetSWStateContext(saved);
    return unbound ? static_cast<RETVAL>(RETVAL_SUCCESS) : 0;
}

// Stores integers as bit patterns inside floats: an input of 1.0 becomes a float whose bits are
// 0x00000001.
void CGen4ClearProcessor::ConvertClearColorToUINT(const float* in, float* out)
{
    for (int i = 0; i < 4; ++i)
    {
        out[i] = BitsFloat(ToUint(in[i]));
    }
}

void CGen4ClearProcessor::ConvertClearColorToSINT(const float* in, float* out)
{
    for (int i = 0; i < 4; ++i)
    {
        out[i] = BitsFloat(ToSint(in[i]));
    }
}

// A null view counts as format 0, which is in neither integer list, so the colour is copied
// unchanged.
void CGen4ClearProcessor::ConvertClearColor(HANDLE_TYPE view, const float* in, float* out)
{
    const CSurfaceState* state = StateOf(view);
    const uint32_t format = state != nullptr ? static_cast<uint32_t>(state->m_Format) : 0;
    if (IsUintFormat(format))
    {
        ConvertClearColorToUINT(in, out);
    }
    else if (IsSintFormat(format))
    {
        ConvertClearColorToSINT(in, out);
    }
    else
    {
        std::memcpy(out, in, 4 * sizeof(float));
    }
}

// Gives the size of the view's first mip level as a rectangle from the origin. The rectangle is
// filled in even on failure, as 1 by 1, so callers must check the result.
RETVAL CGen4ClearProcessor::GetWholeSurfaceSize(HANDLE_TYPE view, SRectangle<float>& rect)
{
    const CSurfaceState* state = StateOf(view);
    uint32_t width = 0;
    uint32_t height = 0;
    RETVAL result = RETVAL_SUCCESS;
    const uint32_t type = state != nullptr ? static_cast<uint32_t>(state->m_SurfaceType) : 0;
    const CSurfaceResource* resource = state != nullptr ? state->m_pResource : nullptr;
    if (resource == nullptr && type != 0)
    {
        result = RETVAL_FAILURE;
    }
    else if (type == SURFACE_TYPE_1D)
    {
        // The remainder keeps the shift below 32, since a larger one is undefined for a 32-bit
        // value. A width of 1920 at mip 2 gives 480.
        const uint32_t mip = static_cast<const CSurface1DState*>(state)->m_FirstMip % 32;
        width = static_cast<const CSurface1DResource*>(resource)->m_Width >> mip;
        height = 1;
    }
    else if (type >= SURFACE_TYPE_2D && type <= SURFACE_TYPE_CUBE)
    {
        const uint32_t mip = static_cast<const CSurface1DState*>(state)->m_FirstMip % 32;
        const CSurface2DResource* r2 = static_cast<const CSurface2DResource*>(resource);
        width = r2->m_Width >> mip;
        height = r2->m_Height >> mip;
    }
    else if (type == 5 || type == 6 || type == 7 || type == 9)
    {
        // For these types the view itself holds the element count, so the resource size is not
        // needed.
        width = static_cast<const CBufferState*>(state)->m_ElementCount;
        height = 1;
    }
    else if (type == 10 || type == 11)
    {
        // The division by 8 turns the element size into bytes.
        const uint32_t e = GetFormatElementSize(state->m_Format) / 8;
        uint32_t size = static_cast<const CBufferResource*>(resource)->m_Size;
        if (type == 11)
        {
            size *= static_cast<const CBufferState*>(state)->m_ElementCount;
        }
        // Rounds the byte size up to whole elements with a mask, which works for power-of-two
        // element sizes: 10 bytes of 4-byte elements give 13 & ~3 = 12, or 3 elements. An element
        // size of 0 skips the division.
        width = e != 0 ? ((size + e - 1) & (0u - e)) / e : 0;
        height = 1;
    }
    else
    {
        result = RETVAL_FAILURE;
    }
    if (Failed(result))
    {
        width = 0;
        height = 0;
    }
    rect.Left = 0.0f;
    rect.Top = 0.0f;
    // Small mip levels shift down to 0, yet still have one texel: width 5 at mip 3 gives 0 and is
    // raised to 1.
    rect.Right = width > 1 ? static_cast<float>(width) : 1.0f;
    rect.Bottom = height > 1 ? static_cast<float>(height) : 1.0f;
    return result;
}

} // namespace GHAL3D
