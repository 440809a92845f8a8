// CGen4PrivateStateProcessor: the colour-calculator step of the pipeline binding: the sampler-kill byte,
// the blend enable and factors (with the forms for colour buffers without alpha), the alpha test and its
// reference in the format of the first target, the depth fields and the flush the calculator needs when
// blending or a partial write starts.
#include "GHAL3D/core/SamplerState.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/state/Gen4ConversionTables.h"
#include "GHAL3D/state/Gen4PrivateStateProcessor.h"

#include <cstring>

namespace GHAL3D
{

namespace
{

// Fills the colour calculator unit's image from the bound pixel shader, the software state and the
// state last sent. SetColorCalculatorState gathers these inputs into a key and looks it up in a
// small memo; on a miss it runs DeriveColorCalculatorState and keeps the result. Besides the
// image, the derivation leaves the sampler kill, the alpha reference format and the flush request
// in the software state, so the memo restores those too. An input newly read by the derivation has
// to go into the key as well, or a hit brings back a stale image.
constexpr unsigned kPixelSamplerSlots = 16;
constexpr unsigned kPixelShaderTargets = 10;

// API blend factors.
enum : uint32_t
{
    FACTOR_ZERO = 0,
    FACTOR_ONE = 1,
    FACTOR_DESTINATION_ALPHA = 6,
    FACTOR_INVERSE_DESTINATION_ALPHA = 7,
    FACTOR_SOURCE_ALPHA_SATURATE = 10,
};

// A colour buffer without alpha reads alpha as 1: factors that read it become constants.
uint32_t ConvertBlendFactorNoAlphaColorBuffer(uint32_t factor)
{
    // With destination alpha fixed at 1, the inverse is 1 - 1 = 0, and the saturate factor,
    // min(source alpha, 1 - destination alpha), is 0 too.
    switch (factor)
    {
    case FACTOR_DESTINATION_ALPHA:
        return FACTOR_ONE;
    case FACTOR_INVERSE_DESTINATION_ALPHA:
    case FACTOR_SOURCE_ALPHA_SATURATE:
    case 19:
        return FACTOR_ZERO;
    default:
        return factor;
    }
}

uint32_t Saturated(uint32_t factor)
{
    // In the alpha channel the saturate factor counts as one, so 10 becomes 1 and other factors
    // pass unchanged.
    return factor == FACTOR_SOURCE_ALPHA_SATURATE ? FACTOR_ONE : factor;
}

// Hardware factors that read the second colour source.
bool IsSecondSource(uint32_t apiFactor)
{
    uint32_t hardware = 0;
    // The test is on the hardware encoding, so the API factor goes through the table first. A
    // factor that does not convert counts as not reading the second source.
    if (!Gen4Convert::Convert(Gen4Convert::g_cConvertBlendFactor, apiFactor, hardware))
    {
        return false;
    }
    return hardware == 9 || hardware == 10 || hardware == 25 || hardware == 26;
}

// Neither all four components written nor none.
bool IsPartialWrite(const uint8_t (&enables)[4])
{
    // Any non-zero byte counts as one: {1, 1, 1, 0} gives 3 and is partial, while sums of 4 and 0
    // are not.
    const unsigned on = (enables[0] != 0) + (enables[1] != 0) + (enables[2] != 0) + (enables[3] != 0);
    return on != 0 && on != 4;
}

} // namespace

// Without a context this succeeds and does nothing. With m_KeepsDerivations off it derives on each
// call and leaves the memo alone.
RETVAL CGen4PrivateStateProcessor::SetColorCalculatorState()
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    if (!m_KeepsDerivations)
    {
        return DeriveColorCalculatorState();
    }
    SGen4SoftwareState& s = c->Sw;
    const SStateProcessorContext& api = c->Api;
    const SGen4StateProcessorContext& last = GetLastSent();
    SColorCalculatorKey key;
    // Keys are compared with memcmp, so padding bytes must be zero too, or equal inputs would
    // miss. It also gives the fields below their values for the case without a shader.
    std::memset(&key, 0, sizeof(key));
    const CPixelShader* ps = static_cast<const CPixelShader*>(api.PixelShader);
    key.Shader = ps;
    if (ps != nullptr)
    {
        const CShaderDecl* samplers = ps->GetSamplerDeclarations();
        for (unsigned i = 0; samplers != nullptr && samplers->HasDeclarations() && i < kPixelSamplerSlots;
             ++i)
        {
            const auto* sampler = static_cast<const CSamplerState*>(api.SamplerStates[SHADER_TYPE_PIXEL][i]);
            // The key holds the outcome of the derivation's own sampler test, not the sampler
            // pointers, so exchanging samplers without changing the outcome still hits.
            if (samplers->IsDeclared(i) && sampler != nullptr && sampler->m_ChromaKeyEnable != 0 &&
                sampler->m_ChromaKeyMode <= 1)
            {
                key.ChromaKill = 1;
            }
        }
        for (unsigned i = 0; i < kPixelShaderTargets; ++i)
        {
            if (ps->GetRenderTargetActive(i))
            {
                const auto* reference = static_cast<const CSurfaceState*>(
                    api.ColorBufferStates[ps->GetRenderTargetUsageIndex(i)]);
                // Format 0 is stored as 1, which keeps it apart from 0 for no surface.
                key.ReferenceFormat = reference != nullptr ? reference->m_Format + 1 : 0;
                break;
            }
        }
    }
    // One bit for each workaround the derivation asks about; the first and third together give 1 +
    // 4 = 5.
    key.Workarounds =
        (Workaround(20, 1) ? 1u : 0u) | (Workaround(14, 3) ? 2u : 0u) | (Workaround(14, 7) ? 4u : 0u);
    std::memcpy(key.BlendEnables, s.ColorBlendEnable, sizeof(key.BlendEnables));
    std::memcpy(key.WriteEnables, s.RenderTargetWriteEnables, sizeof(key.WriteEnables));
    // The flush decision compares with what was last sent, so the same current state can need a
    // flush one time and none the next.
    std::memcpy(key.LastWriteEnables, last.Sw.RenderTargetWriteEnables, sizeof(key.LastWriteEnables));
    key.Factors[0] = s.ColorBlendFunction;
    key.Factors[1] = s.ColorBlendSourceFactor;
    key.Factors[2] = s.ColorBlendDestinationFactor;
    key.Factors[3] = s.AlphaBlendFunction;
    key.Factors[4] = s.AlphaBlendSourceFactor;
    key.Factors[5] = s.AlphaBlendDestinationFactor;
    key.Factors[6] = s.AlphaTestFunction;
    key.Factors[7] = s.DepthTestFunction;
    // The reference is compared by its bits: 0.0 and -0.0 make different keys, which costs only
    // another derivation.
    std::memcpy(&key.Factors[8], &s.AlphaReference, sizeof(s.AlphaReference));
    // Alpha test together with depth writes gives 4 + 16 = 20. The two write flags come from the
    // same getters the derivation uses.
    key.Flags = (s.AlphaBlendEnable != 0 ? 1u : 0u) | (s.NoAlphaColorBuffer != 0 ? 2u : 0u) |
                (s.AlphaTestEnable != 0 ? 4u : 0u) | (s.DepthTestEnable != 0 ? 8u : 0u) |
                (GetDepthBufferWriteEnable() ? 16u : 0u) | (GetStencilBufferWriteEnable() ? 32u : 0u);
    // The image is an input as well as the result: the derivation sets fields in place, and
    // without a shader it leaves the blend and alpha fields as they were. It must be copied before
    // deriving.
    std::memcpy(key.Image, c->Hw.ColorCalculatorUnit.Dw, sizeof(key.Image));
    std::memcpy(key.LastImage, last.Hw.ColorCalculatorUnit.Dw, sizeof(key.LastImage));
    for (const SColorCalculatorMemo& m : m_ColorCalculatorMemo)
    {
        if (m.Valid && std::memcmp(&m.Key, &key, sizeof(key)) == 0)
        {
            std::memcpy(c->Hw.ColorCalculatorUnit.Dw, m.Image, sizeof(m.Image));
            s.SamplerKill = m.SamplerKill;
            // Without a shader the derivation does not touch the format, so a hit must leave the
            // current one alone too.
            if (m.AlphaReferenceFormatSet)
            {
                s.AlphaReferenceFormat = m.AlphaReferenceFormat;
            }
            // A hit can raise the request but not clear it, so one already pending survives.
            if (m.FlushRequested)
            {
                s.ColorCalculatorFlushRequest = 1;
            }
            return RETVAL_SUCCESS;
        }
    }
    // The derivation only ever sets the flush request: whether it did is what is kept.
    const uint8_t flushBefore = s.ColorCalculatorFlushRequest;
    s.ColorCalculatorFlushRequest = 0;
    const RETVAL answer = DeriveColorCalculatorState();
    const bool requested = s.ColorCalculatorFlushRequest != 0;
    // If a request was pending and the derivation adds none, the 1 comes back here but the memo
    // records no request, so a later hit will not raise one by mistake.
    s.ColorCalculatorFlushRequest = requested ? 1 : flushBefore;
    // Slots are reused in turn. A failed derivation also takes a slot, but its Valid flag stops it
    // from matching.
    SColorCalculatorMemo& m = m_ColorCalculatorMemo[m_ColorCalculatorMemoNext];
    m_ColorCalculatorMemoNext = (m_ColorCalculatorMemoNext + 1) % kKeptDerivations;
    m.Valid = answer == RETVAL_SUCCESS;
    m.Key = key;
    std::memcpy(m.Image, c->Hw.ColorCalculatorUnit.Dw, sizeof(m.Image));
    m.SamplerKill = s.SamplerKill;
    m.AlphaReferenceFormatSet = ps != nullptr;
    m.AlphaReferenceFormat = s.AlphaReferenceFormat;
    m.FlushRequested = requested;
    return answer;
}

// Works in place on the image. Without a pixel shader the blend and alpha fields are skipped,
// while the depth fields and the flush check still run with the blending and partial-write flags
// false.
RETVAL CGen4PrivateStateProcessor::DeriveColorCalculatorState()
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    SGen4SoftwareState& s = c->Sw;
    const SStateProcessorContext& api = c->Api;
    const SGen4StateProcessorContext& last = GetLastSent();
    s.SamplerKill = 0;
    bool blending = false;
    bool partialWrite = false;
    bool shadowPartialWrite = false;
    const CPixelShader* ps = static_cast<const CPixelShader*>(api.PixelShader);
    if (ps != nullptr)
    {
        const CShaderDecl* samplers = ps->GetSamplerDeclarations();
        for (unsigned i = 0; samplers != nullptr && samplers->HasDeclarations() && i < kPixelSamplerSlots; ++i)
        {
            const auto* sampler = static_cast<const CSamplerState*>(api.SamplerStates[SHADER_TYPE_PIXEL][i]);
            if (samplers->IsDeclared(i) && sampler != nullptr && sampler->m_ChromaKeyEnable != 0 &&
                sampler->m_ChromaKeyMode <= 1)
            {
                s.SamplerKill = 1;
            }
        }
        // This comes after the sampler loop so that it overrides whatever the samplers asked for.
        if (Workaround(20, 1))
        {
            s.SamplerKill = 0;
        }

        const CSurfaceState* reference = nullptr;
        for (unsigned i = 0; i < kPixelShaderTargets; ++i)
        {
            if (!ps->GetRenderTargetActive(i))
            {
                continue;
            }
            // Enables and surfaces are indexed by the target the shader output maps to, not by the
            // output: output 0 mapped to target 2 reads ColorBlendEnable[2].
            const unsigned target = ps->GetRenderTargetUsageIndex(i);
            blending |= s.ColorBlendEnable[target] != 0;
            partialWrite |= IsPartialWrite(s.RenderTargetWriteEnables[target]);
            shadowPartialWrite |= IsPartialWrite(last.Sw.RenderTargetWriteEnables[target]);
            if (reference == nullptr)
            {
                reference = static_cast<const CSurfaceState*>(api.ColorBufferStates[target]);
            }
        }
        // The unit takes a single enable, so one active blending target is enough to turn it on.
        SetColorCalculatorColorBufferBlendEnable(blending);

        uint32_t colourSource = s.ColorBlendSourceFactor;
        uint32_t colourDestination = s.ColorBlendDestinationFactor;
        uint32_t alphaFunction = s.AlphaBlendFunction;
        uint32_t alphaSource = s.AlphaBlendSourceFactor;
        uint32_t alphaDestination = s.AlphaBlendDestinationFactor;
        bool independentAlpha = s.AlphaBlendEnable != 0;
        // Keeps the saturate factor out of the alpha channel. When alpha shares the colour
        // factors, it gets its own copy and becomes independent only if a factor was replaced:
        // colour factors 10 and 1 give alpha 1 and 1 with the enable on, while 6 and 7 are copied
        // and it stays off.
        if (Workaround(14, 3) && blending)
        {
            if (independentAlpha)
            {
                alphaSource = Saturated(alphaSource);
                alphaDestination = Saturated(alphaDestination);
            }
            else
            {
                alphaFunction = s.ColorBlendFunction;
                alphaSource = Saturated(colourSource);
                alphaDestination = Saturated(colourDestination);
                independentAlpha = colourSource == FACTOR_SOURCE_ALPHA_SATURATE ||
                                   colourDestination == FACTOR_SOURCE_ALPHA_SATURATE;
            }
        }
        // Must follow the workaround: there a shared saturate factor has already become 1 for
        // alpha and stays 1, while colour turns it into 0. In the other order alpha would get 0 as
        // well.
        if (s.NoAlphaColorBuffer != 0)
        {
            colourSource = ConvertBlendFactorNoAlphaColorBuffer(colourSource);
            colourDestination = ConvertBlendFactorNoAlphaColorBuffer(colourDestination);
            alphaSource = ConvertBlendFactorNoAlphaColorBuffer(alphaSource);
            alphaDestination = ConvertBlendFactorNoAlphaColorBuffer(alphaDestination);
        }
        SetColorCalculatorAlphaBlendFunction(alphaFunction);
        SetColorCalculatorSourceAlphaBlendFactor(alphaSource);
        SetColorCalculatorDestinationAlphaBlendFactor(alphaDestination);
        SetColorCalculatorSourceBlendFactor(colourSource);
        SetColorCalculatorDestinationBlendFactor(colourDestination);
        SetColorCalculatorIndependentAlphaBlendEnable(independentAlpha);

        // With a second colour source or several targets the pixel kernel tests alpha itself.
        uint32_t alphaTest = 0;
        if (s.AlphaTestEnable != 0)
        {
            // Uses the factors after the substitutions above, and only while blending. The alpha
            // factors count even if the independent enable is off.
            const bool secondSource = blending && (IsSecondSource(colourSource) || IsSecondSource(colourDestination) ||
                                                   IsSecondSource(alphaSource) || IsSecondSource(alphaDestination));
            if (!secondSource && ps->GetRenderTargetCount() < 2)
            {
                alphaTest = s.AlphaTestFunction;
            }
        }
        SetColorCalculatorAlphaTestFunction(alphaTest);

        float value = s.AlphaReference;
        uint32_t format = 0;
        if (reference != nullptr)
        {
            // Both lookups are bounded: the API format before the conversion table, the hardware
            // format before the capability rows.
            const uint32_t hardware =
                reference->m_Format < G4HDL::kApiSurfaceFormatCount ? G4HDL::g_cConvertSurfaceFormat[reference->m_Format]
                                                                    : G6HDL::kHardwareFormatNone;
            const uint32_t rows = sizeof(m_SurfaceCaps.Formats) / sizeof(m_SurfaceCaps.Formats[0]);
            if (hardware < rows && (m_SurfaceCaps.Formats[hardware][2] & G4HDL::SURFACE_CAPS2_FLOAT_RENDER_TARGET) != 0)
            {
                format = 1;
            }
            // For other formats the reference is clamped, so 1.5 becomes 1.0 and -0.25 becomes
            // 0.0. With no surface it is passed on unclamped with format 0.
            if (reference->m_Format != 5 && reference->m_Format != 40)
            {
                value = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
            }
        }
        SetColorCalculatorAlphaReferenceValue(value, format);
    }

    SetColorCalculatorDepthTestEnable(s.DepthTestEnable != 0);
    SetColorCalculatorDepthTestFunction(s.DepthTestFunction);
    SetColorCalculatorDepthBufferWriteEnable(GetDepthBufferWriteEnable());
    SetColorCalculatorStencilBufferWriteEnable(GetStencilBufferWriteEnable());

    if (Workaround(14, 7))
    {
        // Reads the image just built, so this check has to stay after the setters.
        const uint32_t* cc = c->Hw.ColorCalculatorUnit.Dw;
        const uint32_t* before = last.Hw.ColorCalculatorUnit.Dw;
        const bool logicOp = GetField(cc[2], 0, 0) != 0;
        const bool wasBlending = GetField(before[3], 12, 12) != 0;
        const bool wasLogicOp = GetField(before[2], 0, 0) != 0;
        // Only the start counts: blending now, after a last image with neither blending nor logic
        // op and no partial write, asks for a flush; if the last image already blended, this test
        // does not.
        if ((blending || logicOp || partialWrite) && !wasBlending && !wasLogicOp && !shadowPartialWrite)
        {
            s.ColorCalculatorFlushRequest = 1;
        }
        // The second case: the last image had bit 11 of dword 2 set with bit 15 of dword 2 and bit
        // 31 of dword 0 clear, and the new one sets either of those two.
        const bool depthOnlyWrite = GetField(before[2], 11, 11) != 0 && GetField(before[2], 15, 15) == 0 &&
                                    GetField(before[0], 31, 31) == 0;
        if (depthOnlyWrite && (GetField(cc[2], 15, 15) != 0 || GetField(cc[0], 31, 31) != 0))
        {
            s.ColorCalculatorFlushRequest = 1;
        }
    }
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D
