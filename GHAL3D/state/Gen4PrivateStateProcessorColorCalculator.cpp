// CGen4PrivateStateProcessor: the colour-calculator step of the pipeline binding: the sampler-kill byte,
// the blend enable and factors (with the forms for colour buffers without alpha), the alpha test and its
// reference in the format of the first target, the depth fields and the flush the calculator needs when
// blending or a partial write starts.
#include "GHAL3D/core/SamplerState.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/state/Gen4ConversionTables.h"
#include "GHAL3D/state/Gen4PrivateStateProcessor.h"

namespace GHAL3D
{

namespace
{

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
    return factor == FACTOR_SOURCE_ALPHA_SATURATE ? FACTOR_ONE : factor;
}

// Hardware factors that read the second colour source.
bool IsSecondSource(uint32_t apiFactor)
{
    uint32_t hardware = 0;
    if (!Gen4Convert::Convert(Gen4Convert::g_cConvertBlendFactor, apiFactor, hardware))
    {
        return false;
    }
    return hardware == 9 || hardware == 10 || hardware == 25 || hardware == 26;
}

// Neither all four components written nor none.
bool IsPartialWrite(const uint8_t (&enables)[4])
{
    const unsigned on = (enables[0] != 0) + (enables[1] != 0) + (enables[2] != 0) + (enables[3] != 0);
    return on != 0 && on != 4;
}

} // namespace

RETVAL CGen4PrivateStateProcessor::SetColorCalculatorState()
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
            const unsigned target = ps->GetRenderTargetUsageIndex(i);
            blending |= s.ColorBlendEnable[target] != 0;
            partialWrite |= IsPartialWrite(s.RenderTargetWriteEnables[target]);
            shadowPartialWrite |= IsPartialWrite(last.Sw.RenderTargetWriteEnables[target]);
            if (reference == nullptr)
            {
                reference = static_cast<const CSurfaceState*>(api.ColorBufferStates[target]);
            }
        }
        SetColorCalculatorColorBufferBlendEnable(blending);

        uint32_t colourSource = s.ColorBlendSourceFactor;
        uint32_t colourDestination = s.ColorBlendDestinationFactor;
        uint32_t alphaFunction = s.AlphaBlendFunction;
        uint32_t alphaSource = s.AlphaBlendSourceFactor;
        uint32_t alphaDestination = s.AlphaBlendDestinationFactor;
        bool independentAlpha = s.AlphaBlendEnable != 0;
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
            const uint32_t hardware =
                reference->m_Format < G4HDL::kApiSurfaceFormatCount ? G4HDL::g_cConvertSurfaceFormat[reference->m_Format]
                                                                    : G6HDL::kHardwareFormatNone;
            const uint32_t rows = sizeof(m_SurfaceCaps.Formats) / sizeof(m_SurfaceCaps.Formats[0]);
            if (hardware < rows && (m_SurfaceCaps.Formats[hardware][2] & G4HDL::SURFACE_CAPS2_FLOAT_RENDER_TARGET) != 0)
            {
                format = 1;
            }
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
        const uint32_t* cc = c->Hw.ColorCalculatorUnit.Dw;
        const uint32_t* before = last.Hw.ColorCalculatorUnit.Dw;
        const bool logicOp = GetField(cc[2], 0, 0) != 0;
        const bool wasBlending = GetField(before[3], 12, 12) != 0;
        const bool wasLogicOp = GetField(before[2], 0, 0) != 0;
        if ((blending || logicOp || partialWrite) && !wasBlending && !wasLogicOp && !shadowPartialWrite)
        {
            s.ColorCalculatorFlushRequest = 1;
        }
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
