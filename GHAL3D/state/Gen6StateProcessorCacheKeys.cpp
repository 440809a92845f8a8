// CGen6StateProcessorCache: the key builders of the vertex, geometry and pixel kernels, and the pixel
// kernel's fog search. The keys are read as raw bytes, so each builder clears its key first.
#include "GHAL3D/state/Gen6StateProcessorCache.h"

#include "GHAL3D/core/SamplerState.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"
#include "GHAL3D/state/StateProcessorCacheParts.h"

#include <cstring>

namespace GHAL3D
{

namespace
{

// The USAGE values are compared with the usage codes of shader declarations and vertex elements.
// MODE_DEFAULT belongs to another set of codes: it is compared with the interpolation mode of an
// input record.
enum : uint32_t
{
    USAGE_TEXCOORD = 8,
    USAGE_COLOR = 12,
    USAGE_COLOR_FOG = 13,
    USAGE_FOG_COORDINATE = 14,
    USAGE_FOG = 15,
    USAGE_COLOR_2 = 17,
    USAGE_COLOR_FOG_2 = 18,
    MODE_DEFAULT = 1,
};

constexpr uint32_t kGeometryKeyElements = 34;
// Bounds the per-sampler fields of the pixel key: a 16-bit enable mask, two mode bits per sampler
// and Flags bits 12 to 27. Samplers from 16 up are still checked for a missing state but leave no
// mark in the key.
constexpr uint32_t kKeySamplers = 16;

using StateProcessorCacheParts::Handle;

const CVertexShader* VertexShaderOf(const SStateProcessorContext& api)
{
    return static_cast<const CVertexShader*>(static_cast<CShader*>(api.VertexShader));
}
const CGeometryShader* GeometryShaderOf(const SStateProcessorContext& api)
{
    return static_cast<const CGeometryShader*>(static_cast<CShader*>(api.GeometryShader));
}
const CPixelShader* PixelShaderOf(const SStateProcessorContext& api)
{
    return static_cast<const CPixelShader*>(static_cast<CShader*>(api.PixelShader));
}
// A pass-through geometry shader counts as none here, while StreamOutputOf and PreviousStage still
// see it, so its stream output and output declarations stay in use.
const CGeometryShader* ExecutableGeometryShader(const SStateProcessorContext& api)
{
    const CGeometryShader* gs = GeometryShaderOf(api);
    return gs != nullptr && !gs->IsPassThrough() ? gs : nullptr;
}
const CStreamOutput* StreamOutputOf(const SStateProcessorContext& api)
{
    const CGeometryShader* gs = GeometryShaderOf(api);
    return gs != nullptr ? gs->GetStreamOutput() : nullptr;
}
// The stage whose outputs feed the pixel shader: the geometry shader when one is set, pass-through
// or not, else the vertex shader.
const CShader* PreviousStage(const SStateProcessorContext& api)
{
    const CGeometryShader* gs = GeometryShaderOf(api);
    return gs != nullptr ? static_cast<const CShader*>(gs) : static_cast<const CShader*>(VertexShaderOf(api));
}

// With an executable geometry shader its input primitive; otherwise the topology, unchanged under a hull
// shader, else converted.
uint32_t EffectivePrimitiveType(const SStateProcessorContext& api)
{
    // The input primitive of an executable geometry shader wins even when a hull shader is set,
    // because this test comes first.
    if (const CGeometryShader* gs = ExecutableGeometryShader(api))
    {
        return gs->GetInputPrimitive();
    }
    const uint32_t t = static_cast<uint32_t>(api.PrimitiveTopology);
    if (api.HullShader != nullptr)
    {
        return t;
    }
    return StateProcessorCacheParts::KeyTopology(t, StreamOutputOf(api) != nullptr);
}

// Returns null for a missing shader and for an empty declaration alike. The walks below run up to
// and including GetHighest, so an empty declaration must not reach them as a real one.
const CShaderInputDecl* InputsOf(const CShader* shader)
{
    const CShaderInputDecl* d = shader != nullptr ? shader->GetInputDeclarations() : nullptr;
    return d != nullptr && d->HasDeclarations() ? d : nullptr;
}
const CShaderOutputDecl* OutputsOf(const CShader* shader)
{
    const CShaderOutputDecl* d = shader != nullptr ? shader->GetOutputDeclarations() : nullptr;
    return d != nullptr && d->HasDeclarations() ? d : nullptr;
}

// Which default modes the shader's inputs take: bit 0 colour, bit 1 fog, bit 2 texture coordinate.
uint32_t DefaultModesUsed(const CShaderInputDecl* inputs)
{
    uint32_t used = 0;
    for (unsigned r = 0; inputs != nullptr && r <= inputs->GetHighest(); ++r)
    {
        if (!inputs->IsDeclared(r))
        {
            continue;
        }
        const SShaderInputDeclType d = inputs->GetRecord(r);
        // An input that names its own interpolation mode does not depend on the context's
        // defaults, so it must not pull them into the key.
        if (d.GetInterpolationMode() != MODE_DEFAULT)
        {
            continue;
        }
        for (unsigned k = 0; k < 4; ++k)
        {
            if (((d.GetMask() >> k) & 1u) == 0)
            {
                continue;
            }
            switch (d.GetUsage(k))
            {
            case USAGE_COLOR:
            case USAGE_COLOR_2: used |= 1u; break;
            case USAGE_COLOR_FOG:
            // The usage is shared by colour and fog: x, y and z count as colour and w as fog. An
            // input with all four components present sets bits 0 and 1, giving 3.
            case USAGE_COLOR_FOG_2: used |= k == 3 ? 2u : 1u; break;
            case USAGE_FOG: used |= 2u; break;
            case USAGE_TEXCOORD: used |= 4u; break;
            default: break;
            }
        }
    }
    return used;
}

// Result of one fog search step. With fromInput false the value was found outside the pixel
// shader's inputs, so input stays 0 and the caller picks the register itself.
struct SFogFind
{
    bool found = false;
    bool fromInput = false;
    uint32_t input = 0;
    uint32_t component = 0;
};

// The first declared input with a present component of the usage.
bool FirstInputOfUsage(const CShaderInputDecl* inputs, uint32_t usage, SFogFind& out)
{
    // The lowest register wins, then the lowest component within it. Null inputs skip the loop,
    // and out is written only on a match, so failed searches can be chained on the same result.
    for (unsigned r = 0; inputs != nullptr && r <= inputs->GetHighest(); ++r)
    {
        if (!inputs->IsDeclared(r))
        {
            continue;
        }
        const SShaderInputDeclType d = inputs->GetRecord(r);
        for (unsigned k = 0; k < 4; ++k)
        {
            if (((d.GetMask() >> k) & 1u) != 0 && d.GetUsage(k) == usage)
            {
                out = {true, true, r, k};
                return true;
            }
        }
    }
    return false;
}

// Same walk over the previous stage's outputs. The output register is not reported, only the
// component, since the pixel shader has no declared input for the value.
bool FirstOutputOfUsage(const CShaderOutputDecl* outputs, uint32_t usage, SFogFind& out)
{
    for (unsigned r = 0; outputs != nullptr && r <= outputs->GetHighest(); ++r)
    {
        if (!outputs->IsDeclared(r))
        {
            continue;
        }
        const SShaderOutputDeclType d = outputs->GetRecord(r);
        for (unsigned k = 0; k < 4; ++k)
        {
            if (((d.GetMask() >> k) & 1u) != 0 && d.GetUsage(k) == usage)
            {
                out = {true, false, 0, k};
                return true;
            }
        }
    }
    return false;
}

// A vertex element carries one usage for the whole element, so the caller supplies the component
// to report. HighestVertexElement is an inclusive index, which is why the Valid bit is tested even
// for element 0.
bool FirstElementOfUsage(const SStateProcessorContext& api, uint32_t usage, uint32_t component, SFogFind& out)
{
    for (uint32_t i = 0; i <= api.HighestVertexElement && i < kVertexElementSlotCount; ++i)
    {
        if ((api.VertexElements[i].Valid & 1u) != 0 && api.VertexElements[i].Usage == usage)
        {
            out = {true, false, 0, component};
            return true;
        }
    }
    return false;
}

// True only when x, y, z and w are all present and all carry the usage; a partial mask such as xyz
// does not match.
template <class Record>
bool AllFourOfUsage(const Record& d, uint32_t usage)
{
    return d.GetMask() == 0xFu && d.GetUsage(0) == usage && d.GetUsage(1) == usage && d.GetUsage(2) == usage &&
           d.GetUsage(3) == usage;
}

// Finds a full four-component input of the usage and reports w, index 3, as the fog component.
bool FirstInputAllOfUsage(const CShaderInputDecl* inputs, uint32_t usage, SFogFind& out)
{
    for (unsigned r = 0; inputs != nullptr && r <= inputs->GetHighest(); ++r)
    {
        if (inputs->IsDeclared(r) && AllFourOfUsage(inputs->GetRecord(r), usage))
        {
            out = {true, true, r, 3};
            return true;
        }
    }
    return false;
}

bool FirstOutputAllOfUsage(const CShaderOutputDecl* outputs, uint32_t usage, SFogFind& out)
{
    for (unsigned r = 0; outputs != nullptr && r <= outputs->GetHighest(); ++r)
    {
        if (outputs->IsDeclared(r) && AllFourOfUsage(outputs->GetRecord(r), usage))
        {
            out = {true, false, 0, 3};
            return true;
        }
    }
    return false;
}

} // namespace

// The shader handle is the whole vertex key. Without a context the key stays all zero.
void CGen6StateProcessorCache::PopulateVertexShaderKernelCacheKey()
{
    std::memset(&m_VertexKey, 0, sizeof(m_VertexKey));
    const SGen6StateProcessorContext* c = Context();
    m_VertexKey.VertexShader = c != nullptr ? Handle(VertexShaderOf(c->Api)) : 0;
}

// Packs the shader handles, the vertex element usages and the primitive state into the geometry
// key. Without a context it succeeds with a cleared key, unlike the pixel builder, which fails.
RETVAL CGen6StateProcessorCache::PopulateGeometryShaderKernelCacheKey()
{
    SGen6GeometryShaderKernelProgramCacheKey& key = m_GeometryKey;
    std::memset(&key, 0, sizeof(key));
    const SGen6StateProcessorContext* c = Context();
    if (c == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    const SStateProcessorContext& api = c->Api;
    key.GeometryShader = Handle(ExecutableGeometryShader(api));
    key.StreamOutput = Handle(StreamOutputOf(api));
    key.PixelShader = Handle(PixelShaderOf(api));
    key.VertexShader = Handle(VertexShaderOf(api));
    // The key holds 34 records: the walk stops there whatever the last element index says.
    const uint32_t last = api.HighestVertexElement;
    for (uint32_t i = 0; i <= last && i < kGeometryKeyElements && i < kVertexElementSlotCount; ++i)
    {
        const SVertexElement& element = api.VertexElements[i];
        const uint64_t usage = element.Usage & 0x3Fu;
        // Bit 0 is the valid flag and the six-bit usage is repeated at bits 1, 7, 13 and 19, once
        // per component. A valid element of usage 8 gives 0x410411, stored low byte first as 11 04
        // 41 00 00.
        const uint64_t record = (element.Valid & 1u) | (usage << 1) | (usage << 7) | (usage << 13) | (usage << 19);
        for (unsigned b = 0; b < 5; ++b)
        {
            key.Elements[i][b] = static_cast<uint8_t>(record >> (8 * b));
        }
    }
    const uint32_t topology = static_cast<uint32_t>(api.PrimitiveTopology);
    // Bits 0-5 hold the last element index, 6-11 the effective primitive, 12-17 the raw topology,
    // 18-21 the colour mode and 22-25 the texture coordinate mode. Each value is masked so that it
    // cannot spill into its neighbour.
    key.Flags = (last & 0x3Fu) | ((EffectivePrimitiveType(api) & 0x3Fu) << 6) | ((topology & 0x3Fu) << 12) |
                ((c->Gen6.DefaultColorInterpolationMode & 0xFu) << 18) |
                ((c->Gen6.DefaultTextureCoordinateInterpolationMode & 0xFu) << 22);
    return RETVAL_SUCCESS;
}

// Builds the pixel key in order: surface flag, samplers, default interpolation modes, fog. Fog
// comes last because its search can correct the enable bit and the fog mode set before it. A
// refused sampler or a failed fog search also drops the current pixel entry.
RETVAL CGen6StateProcessorCache::PopulatePixelShaderKernelCacheKey()
{
    SGen6PixelShaderKernelProgramCacheKey& key = m_PixelKey;
    std::memset(&key, 0, sizeof(key));
    const SGen6StateProcessorContext* context = Context();
    if (context == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const SGen6StateProcessorContext& c = *context;
    const CPixelShader* ps = PixelShaderOf(c.Api);
    key.PixelShader = Handle(ps);
    // No bound pixel shader is a valid state: the current entry is cleared and the call succeeds.
    if (c.Gen6.StageSummary.PixelShaderBound == 0 || ps == nullptr)
    {
        m_PixelEntry = nullptr;
        return RETVAL_SUCCESS;
    }
    // The first active render target's surface flag.
    if (ps->DeclaresInputPosition())
    {
        for (unsigned t = 0; t < kColorBufferSlotCount; ++t)
        {
            if (!ps->GetRenderTargetActive(t))
            {
                continue;
            }
            const unsigned slot = ps->GetRenderTargetUsageIndex(t);
            const auto* surface = slot < kColorBufferSlotCount
                                      ? static_cast<const CSurfaceState*>(c.Api.ColorBufferStates[slot])
                                      : nullptr;
            if (surface != nullptr && surface->m_SurfaceType == SURFACE_TYPE_2D)
            {
                key.Flags |= static_cast<uint32_t>(surface->m_Flags.Bytes[0] & 1u) << 28;
            }
            // Only the first active target is looked at, even when it has no surface or is not 2D;
            // bit 28 then stays clear.
            break;
        }
    }
    // Samplers: a declared one without a state, or with a chroma-key mode above 2, refuses the key.
    RETVAL result = RETVAL_SUCCESS;
    const CShaderDecl* samplers = ps->GetSamplerDeclarations();
    for (unsigned i = 0; samplers != nullptr && samplers->HasDeclarations() && i <= samplers->GetHighest() &&
                         i < kSamplerSlotCount;
         ++i)
    {
        if (!samplers->IsDeclared(i))
        {
            continue;
        }
        const auto* sampler = static_cast<const CSamplerState*>(c.Api.SamplerStates[SHADER_TYPE_PIXEL][i]);
        if (sampler == nullptr)
        {
            result = RETVAL_FAILURE;
            continue;
        }
        if (Failed(result))
        {
            continue;
        }
        // Mode 2 is treated like a disabled chroma key and leaves no mark in the key. The range
        // check applies only when the chroma key is enabled.
        if (sampler->m_ChromaKeyEnable != 0 && sampler->m_ChromaKeyMode != 2)
        {
            if (sampler->m_ChromaKeyMode > 2)
            {
                result = RETVAL_FAILURE;
                continue;
            }
            if (i < kKeySamplers)
            {
                // Sampler 3 with mode 1 sets enable bit 3 (0x8) and mode bits 6-7 to 1 (0x40). The
                // enable bit is what tells mode 0 from no chroma key.
                key.ChromaKeyEnables = static_cast<uint16_t>(key.ChromaKeyEnables | (1u << i));
                key.ChromaKeyModes |= (sampler->m_ChromaKeyMode & 0x3u) << (2 * i);
            }
        }
        if (sampler->m_ColorSpaceConversionEnable != 0 && i < kKeySamplers)
        {
            key.Flags |= 1u << (12 + i);
            key.ColorSpaceConversionModes = static_cast<uint16_t>((key.ColorSpaceConversionModes & ~(1u << i)) |
                                                                  (sampler->m_ColorSpaceConversionMode << i));
        }
    }
    if (Failed(result))
    {
        m_PixelEntry = nullptr;
        return result;
    }

    const SGen6SoftwareState& s = c.Gen6;
    const uint32_t used = DefaultModesUsed(InputsOf(ps));
    // Colour mode in the low four bits, fog mode in the high four: modes 3 and 5, both used, give
    // 0x53. An unused mode is left 0, so changing that default does not change the key of a shader
    // that ignores it.
    key.ColorFogModes = static_cast<uint8_t>(((used & 1u) != 0 ? (s.DefaultColorInterpolationMode & 0xFu) : 0u) |
                                             ((used & 2u) != 0 ? (s.DefaultFogInterpolationMode & 0xFu) << 4 : 0u));
    key.TextureModes = static_cast<uint8_t>((used & 4u) != 0 ? (s.DefaultTextureCoordinateInterpolationMode & 0xFu) : 0u);
    if (s.FogEnable != 0)
    {
        // Bit 0 is the enable and bits 1-2 the function. The source, bits 3-4, is added only for a
        // nonzero function, because the fog search ignores it for function 0.
        key.Flags |= 1u | ((s.FogFunction & 3u) << 1);
        if (s.FogFunction != 0)
        {
            key.Flags |= (s.FogSource & 3u) << 3;
        }
    }
    // These starting values matter: the search leaves all four untouched when fog is off, and it
    // never resets usesDefault.
    bool found = false;
    bool usesDefault = false;
    unsigned reg = 0;
    SHADER_CHANNEL component = SHADER_CHANNEL_X;
    result = GetPixelShaderKernelFogData(found, usesDefault, reg, component);
    if (Failed(result))
    {
        m_PixelEntry = nullptr;
        return result;
    }
    if (s.FogEnable != 0 && s.StageSummary.PixelShaderBound != 0)
    {
        if (!found)
        {
            // Fog is enabled but nothing supplies it, so the kernel is keyed with the enable bit
            // clear. The function and source bits stay as set.
            key.Flags &= ~1u;
        }
        else
        {
            // The component takes bits 10-11 and the register bits 5-9. Fog in w of input 4 adds
            // 0xC00 and 0x80. The range test keeps a larger register out of the component bits.
            key.Flags |= (static_cast<uint32_t>(component) & 3u) << 10;
            if (reg < 32)
            {
                key.Flags |= reg << 5;
            }
            if (usesDefault)
            {
                // The fog value is not a declared fog input of the shader, so DefaultModesUsed may
                // have missed it. The default fog mode is written here and the colour half is
                // kept.
                key.ColorFogModes = static_cast<uint8_t>((key.ColorFogModes & 0x0Fu) |
                                                         ((s.DefaultFogInterpolationMode & 0xFu) << 4));
            }
        }
    }
    return result;
}

// Finds the register and component the pixel kernel reads fog from. It tries the shader's inputs
// first, then the previous stage's outputs, then the vertex elements. Success with found false
// means there is no source; failure means no context or no input declarations.
RETVAL CGen6StateProcessorCache::GetPixelShaderKernelFogData(bool& found, bool& usesDefault, unsigned int& reg,
                                                             SHADER_CHANNEL& component)
{
    const SGen6StateProcessorContext* context = Context();
    if (context == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const SGen6StateProcessorContext& c = *context;
    const CPixelShader* ps = PixelShaderOf(c.Api);
    if (c.Gen6.FogEnable == 0 || c.Gen6.StageSummary.PixelShaderBound == 0 || ps == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    found = false;
    reg = 0;
    component = SHADER_CHANNEL_X;
    const CShaderInputDecl* inputs = InputsOf(ps);
    if (inputs == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const CShaderOutputDecl* outputs = OutputsOf(PreviousStage(c.Api));
    SFogFind find;
    if (c.Gen6.FogFunction == 0)
    {
        // A dedicated fog usage in any of the three places beats the combined colour-and-fog
        // usage, which is tried only afterwards and read from w. The short-circuit order of the
        // calls is the priority, so it must not be rearranged.
        if (!FirstInputOfUsage(inputs, USAGE_FOG, find) && !FirstOutputOfUsage(outputs, USAGE_FOG, find) &&
            !FirstElementOfUsage(c.Api, USAGE_FOG, SHADER_CHANNEL_X, find) &&
            !FirstInputAllOfUsage(inputs, USAGE_COLOR_FOG, find) &&
            !FirstOutputAllOfUsage(outputs, USAGE_COLOR_FOG, find) &&
            !FirstElementOfUsage(c.Api, USAGE_COLOR_FOG, SHADER_CHANNEL_W, find))
        {
            // Nothing matched, so w is reported with a register outside the declared inputs. With
            // function 0 the search therefore ends with a source every time.
            find = {true, false, 0, SHADER_CHANNEL_W};
        }
    }
    else if (c.Gen6.FogSource != 2)
    {
        // Sources other than 2 need no search: register 0, component x and usesDefault as the
        // caller set it.
        found = true;
        return RETVAL_SUCCESS;
    }
    else if (!FirstInputOfUsage(inputs, USAGE_FOG_COORDINATE, find) &&
             !FirstOutputOfUsage(outputs, USAGE_FOG_COORDINATE, find))
    {
        // The result is ignored because find.found is tested next. With no match here the caller
        // turns the fog bit off.
        FirstElementOfUsage(c.Api, USAGE_FOG_COORDINATE, SHADER_CHANNEL_X, find);
    }
    if (!find.found)
    {
        return RETVAL_SUCCESS;
    }
    found = true;
    component = static_cast<SHADER_CHANNEL>(find.component);
    if (find.fromInput)
    {
        reg = find.input;
    }
    else
    {
        const unsigned highest = inputs->GetHighest();
        // The value has no input of its own, so it is placed after the declared ones: a highest
        // input of 5 gives register 6.
        reg = highest == 0 ? 0 : highest + 1;
        usesDefault = true;
    }
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D
