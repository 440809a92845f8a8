// CGen4StateProcessorCache: the pixel key builder: the depth and kill entry of the IZ table, the sampler
// modes, the state the pixel kernel folds in, the fog search, the clip distances of the previous stage
// and the barycentric needs, refused (2) when the inputs pass the input budget.
#include "GHAL3D/state/Gen4StateProcessorCache.h"

#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/SamplerState.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/hdl/G4HardwareCapabilities.h"
#include "GHAL3D/shader/ShaderInstruction.h"
#include "GHAL3D/state/Gen4PrivateStateProcessor.h"
#include "GHAL3D/state/Gen4StateProcessorCacheState.h"

#include <cstring>

namespace GHAL3D
{

using namespace gen4keys;

namespace
{

// Turns the bound pixel shader, the outputs of the previous stage and the software state into the
// fields of m_PixelKey. The local helpers search declarations for a fog value and sort
// interpolation modes; the one method then works in a fixed order. Clip distances feed the IZ
// index, the IZ entry gives the low flag bits that later steps add to, and the fog search picks
// the register that the barycentric step reads back from key.Fog. Several fields are only ORed
// into and nothing here clears them, so the key must arrive zeroed. After a failure it may be
// partly filled.
constexpr uint32_t kPixelInputRegisters = 32;

// Result of one fog search step. The helpers write to it only on a match, so the same object can
// pass through a chain of misses unchanged.
struct SFogFind
{
    bool found = false;
    bool fromInput = false;
    uint32_t input = 0;     // the input register when fromInput
    uint32_t component = 0; // 0 x to 3 w
};

// The last declared input with a component of the usage.
bool LastInputOfUsage(const CShaderInputDecl* inputs, uint32_t usage, SFogFind& out)
{
    bool found = false;
    for (unsigned r = 0; inputs != nullptr && r <= inputs->GetHighest(); ++r)
    {
        if (!inputs->IsDeclared(r))
        {
            continue;
        }
        const SShaderInputDeclType record = inputs->GetRecord(r);
        for (unsigned k = 0; k < 4; ++k)
        {
            // A component counts only when its mask bit is set, so a usage left on an unwritten
            // component is ignored.
            if (((record.GetMask() >> k) & 1u) != 0 && record.GetUsage(k) == usage)
            {
                out.found = out.fromInput = found = true;
                out.input = r;
                out.component = k;
                // Leaves the component loop only. The register loop goes on, so the highest
                // matching register wins, with its lowest matching component.
                break;
            }
        }
    }
    return found;
}

// Same rule as the input search: the highest register wins, with its lowest matching component.
// The input field stays untouched because it has a meaning only with fromInput.
bool LastOutputOfUsage(const CShaderOutputDecl* outputs, uint32_t usage, SFogFind& out)
{
    bool found = false;
    for (unsigned r = 0; outputs != nullptr && r <= outputs->GetHighest(); ++r)
    {
        if (!outputs->IsDeclared(r))
        {
            continue;
        }
        const uint32_t mask = ComponentsOfUsage(outputs->GetRecord(r), usage);
        if (mask != 0)
        {
            found = out.found = true;
            out.fromInput = false;
            // The lowest set bit is the component, so mask 0b1100 gives 2 (z). The test above is
            // needed because __builtin_ctz is undefined for 0.
            out.component = static_cast<uint32_t>(__builtin_ctz(mask));
        }
    }
    return found;
}

// A vertex element is matched by usage alone, so the caller names the component. The loop is
// bounded by the slot count as well as by the highest element.
bool FirstElementOfUsage(const SGen4StateProcessorContext& c, uint32_t usage, uint32_t component, SFogFind& out)
{
    for (uint32_t i = 0; i <= c.Api.HighestVertexElement && i < kVertexElementSlotCount; ++i)
    {
        if (c.Api.VertexElements[i].Valid != 0 && c.Api.VertexElements[i].Usage == usage)
        {
            out.found = true;
            out.fromInput = false;
            out.component = component;
            return true;
        }
    }
    return false;
}

// True only for a full xyzw mask with one usage throughout; a register that mixes usages or lacks
// a component does not match.
bool AllFourOfUsage(uint32_t mask, uint32_t u0, uint32_t u1, uint32_t u2, uint32_t u3, uint32_t usage)
{
    return mask == 0xFu && u0 == usage && u1 == usage && u2 == usage && u3 == usage;
}

bool FirstInputAllOfUsage(const CShaderInputDecl* inputs, uint32_t usage, SFogFind& out)
{
    for (unsigned r = 0; inputs != nullptr && r <= inputs->GetHighest(); ++r)
    {
        if (!inputs->IsDeclared(r))
        {
            continue;
        }
        const SShaderInputDeclType d = inputs->GetRecord(r);
        if (AllFourOfUsage(d.GetMask(), d.GetUsage(0), d.GetUsage(1), d.GetUsage(2), d.GetUsage(3), usage))
        {
            out.found = out.fromInput = true;
            out.input = r;
            // In a colour-and-fog register the fog value sits in w, which is also the component
            // ResolveMode treats as fog.
            out.component = 3;
            return true;
        }
    }
    return false;
}

bool FirstOutputAllOfUsage(const CShaderOutputDecl* outputs, uint32_t usage, SFogFind& out)
{
    for (unsigned r = 0; outputs != nullptr && r <= outputs->GetHighest(); ++r)
    {
        if (!outputs->IsDeclared(r))
        {
            continue;
        }
        const SShaderOutputDeclType d = outputs->GetRecord(r);
        if (AllFourOfUsage(d.GetMask(), d.GetUsage(0), d.GetUsage(1), d.GetUsage(2), d.GetUsage(3), usage))
        {
            out.found = true;
            out.fromInput = false;
            out.component = 3;
            return true;
        }
    }
    return false;
}

// Resolves the default mode of an input component by its usage; other usages count as constant.
uint32_t ResolveMode(const SGen4SoftwareState& s, uint32_t mode, uint32_t usage, unsigned component)
{
    // An explicit mode passes through unchecked; Classify is what rejects a value out of range.
    if (mode != MODE_DEFAULT)
    {
        return mode;
    }
    switch (usage)
    {
    case USAGE_TEXCOORD: return s.DefaultTextureCoordinateInterpolationMode;
    case USAGE_COLOR: return s.DefaultColorInterpolationMode;
    case USAGE_COLOR_FOG: return component == 3 ? s.DefaultFogInterpolationMode : s.DefaultColorInterpolationMode;
    case USAGE_FOG: return s.DefaultFogInterpolationMode;
    default: return MODE_CONSTANT;
    }
}

// Adds one mode to the needs; false for a mode outside 2 to 6.
bool Classify(uint32_t mode, bool& perspective, bool& linear)
{
    switch (mode)
    {
    case MODE_CONSTANT: return true;
    case MODE_PERSPECTIVE:
    case MODE_PERSPECTIVE_CENTROID: perspective = true; return true;
    case MODE_LINEAR:
    case MODE_LINEAR_CENTROID: linear = true; return true;
    default: return false;
    }
}

bool IsDualSourceFactor(uint32_t factor)
{
    return factor == 9 || factor == 10 || factor == 25 || factor == 26;
}

} // namespace

// Fills m_PixelKey in numbered steps. It fails without a context, a processor context or a pixel
// shader, with too many inputs, or when an interpolation mode cannot be classified.
RETVAL CGen4StateProcessorCache::PopulatePixelShaderKernelCacheKey()
{
    const SGen4StateProcessorContext* context = Context();
    const CGen4PrivateStateProcessor* processor = Processor();
    const CContext* hal = processor != nullptr ? processor->GetContext() : nullptr;
    if (context == nullptr || hal == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const SGen4StateProcessorContext& c = *context;
    const SGen4SoftwareState& s = c.Sw;
    const CPixelShader* ps = PixelShader(c);
    SGen4PixelShaderKernelProgramCacheKey& key = m_PixelKey;
    key.PixelShader = Handle(ps);
    if (ps == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const CShaderInputDecl* inputs = Inputs(ps);
    const CShader* previous = PreviousStage(c);
    const CShaderOutputDecl* outputs = Outputs(previous);
    // With this workaround on, the shader's own kill and depth output stay out of the IZ index,
    // and chroma keying is left out of the key. KillsPixel and ComputesDepth test the same
    // workaround, so the unit state and the key agree.
    const bool depthKillWorkaround = Workaround(20, 1);
    const bool writesDepth = ps->ComputesDepth() && !depthKillWorkaround;

    // 1-2. The render target's surface flag and the source-depth need.
    bool sourceDepth = false;
    if (ps->DeclaresInputPosition())
    {
        for (unsigned t = 0; t < kColorBufferSlotCount; ++t)
        {
            if (!ps->GetRenderTargetActive(t))
            {
                continue;
            }
            const unsigned slot = ps->GetRenderTargetUsageIndex(t);
            const auto* surface =
                slot < kColorBufferSlotCount ? static_cast<const CSurfaceState*>(c.Api.ColorBufferStates[slot]) : nullptr;
            if (surface != nullptr && surface->m_SurfaceType == SURFACE_TYPE_2D)
            {
                key.SurfaceFlag = surface->m_Flags.Bytes[0] & 1u;
            }
            // Only the first active render target is looked at, even when its slot is out of range
            // or holds no 2D surface; SurfaceFlag then keeps the value it had.
            break;
        }
        sourceDepth = true;
    }
    const bool fog = s.FogEnable != 0;
    // A fog function with source 0 asks for the source depth too, except when the shader writes a
    // depth of its own.
    if (fog && s.FogFunction != 0 && s.FogSource == 0 && !writesDepth)
    {
        sourceDepth = true;
    }

    // 3-5. The IZ entry and its overrides.
    bool clipDistances = false;
    for (unsigned r = 0; outputs != nullptr && r <= outputs->GetHighest(); ++r)
    {
        clipDistances = clipDistances ||
                        (outputs->IsDeclared(r) && ComponentsOfUsage(outputs->GetRecord(r), USAGE_CLIP_DISTANCE) != 0);
    }
    // A clip distance written by the previous stage makes the pixel kernel a killing one, even if
    // the shader itself never discards.
    const bool kill = ps->KillsPixel() || clipDistances;
    uint32_t index = 0;
    // Seven independent bits make an index of 0 to 127. Alpha test with depth write and depth
    // test, for example, gives 1 + 4 + 8 = 13. The workaround removes only the shader and clip
    // distance kill; alpha test and SamplerKill still set bit 0.
    index |= ((kill && !depthKillWorkaround) || s.AlphaTestEnable != 0 || s.SamplerKill != 0) ? 0x01u : 0u;
    index |= writesDepth ? 0x02u : 0u;
    index |= processor->GetDepthBufferWriteEnable() ? 0x04u : 0u;
    index |= s.DepthTestEnable != 0 ? 0x08u : 0u;
    index |= processor->GetStencilBufferWriteEnable() ? 0x10u : 0u;
    index |= s.StencilTestEnable != 0 ? 0x20u : 0u;
    index |= s.EarlyDepthTestEnable != 0 ? 0x40u : 0u;
    G4HDL::S3DIzTable iz;
    G4HDL::InitializeIZTable(hal->GetClient(), &iz);
    const uint32_t entry = iz.Entries[index];
    // Entry bit 2, or the source-depth need, becomes flag bit 0, and entry bits 3 to 5 become flag
    // bits 1 to 3. Entry 0x2C gives 1 for bit 2 and 5 for the field, so the flags start as 1 | 10
    // = 0xB.
    uint32_t flags = (((entry >> 2) & 1u) != 0 || sourceDepth ? 1u : 0u) | (((entry >> 3) & 0x7u) << 1);
    if (Workaround(13, 4))
    {
        // The listed indices share early depth test (64) and shader depth (2), with depth write
        // (4) and depth test (8) off. For example, 98 = 64 + 32 + 2 adds the stencil test.
        if (index == 66 || index == 67 || index == 82 || index == 83 || index == 98 || index == 99 || index == 114)
        {
            flags |= 0x2u;
        }
    }
    else if (s.StatisticsEnable != 0 && (entry & 0x3u) == 0 && (index & 1u) != 0)
    {
        // Reached with statistics on, a killing kernel and an entry whose two low bits are 0. The
        // override adds to the table's flags and never clears one.
        flags |= 0x2u;
        if (!writesDepth)
        {
            flags |= 0x1u;
        }
        else if (s.StencilTestEnable != 0 && Workaround(21, 5))
        {
            flags |= 0x8u;
        }
    }

    // 6. Samplers of the pixel stage.
    const CShaderDecl* samplers = ps->GetSamplerDeclarations();
    // The limit of 16 matches the 16-bit enable masks and the two mode bits per sampler, which
    // fill 32 bits.
    for (unsigned i = 0; samplers != nullptr && samplers->HasDeclarations() && i <= samplers->GetHighest() && i < 16;
         ++i)
    {
        const auto* sampler = static_cast<const CSamplerState*>(c.Api.SamplerStates[SHADER_TYPE_PIXEL][i]);
        if (!samplers->IsDeclared(i) || sampler == nullptr)
        {
            continue;
        }
        if (sampler->m_ChromaKeyEnable != 0 && sampler->m_ChromaKeyMode <= 1 && !depthKillWorkaround)
        {
            key.ChromaKeyEnables = static_cast<uint16_t>(key.ChromaKeyEnables | (1u << i));
            // Sampler 3 with mode 1 sets enable bit 3 (0x8) and puts its mode at bits 6-7 (0x40).
            key.ChromaKeyModes |= (sampler->m_ChromaKeyMode & 0x3u) << (2 * i);
        }
        if (sampler->m_ColorSpaceConversionEnable != 0)
        {
            key.ColorSpaceConversionEnables = static_cast<uint16_t>(key.ColorSpaceConversionEnables | (1u << i));
            // One mode bit per sampler: the old bit is cleared before the new one goes in. The
            // mode is not masked, so it must be 0 or 1 to stay inside its own bit.
            key.ColorSpaceConversionModes =
                (key.ColorSpaceConversionModes & ~(1u << i)) | (sampler->m_ColorSpaceConversionMode << i);
        }
    }

    // 7. Plain sampling for samplers whose level of detail cannot vary.
    if (Workaround(46, 2))
    {
        CShaderInstruction instruction;
        for (unsigned n = 0; n < ps->GetInstructionCount(); ++n)
        {
            // Only opcodes 135 and 137 are of interest; an instruction that cannot be read is
            // skipped rather than failing the key.
            if (Failed(ps->GetInstruction(n, instruction)) ||
                (instruction.GetOpcode() != 135 && instruction.GetOpcode() != 137))
            {
                continue;
            }
            for (unsigned k = 0; k < instruction.GetSourceCount(); ++k)
            {
                const SShaderSourceRegisterToken& source = instruction.GetSourceRegister(k);
                const unsigned i = source.GetRegister();
                if (source.GetFile() != SHADER_FILE_SAMPLER || i >= 16 || samplers == nullptr ||
                    !samplers->IsDeclared(i))
                {
                    continue;
                }
                const auto* sampler = static_cast<const CSamplerState*>(c.Api.SamplerStates[SHADER_TYPE_PIXEL][i]);
                // The level is fixed when the maximum is 0, when minimum and maximum are equal, or
                // when no mip filter is set. One matching instruction is enough to set the bit for
                // the whole sampler.
                if (sampler != nullptr &&
                    (sampler->m_MaxLod == 0.0f || sampler->m_MinLod == sampler->m_MaxLod || sampler->m_MipFilter == 0))
                {
                    key.ForcePlainSampling = static_cast<uint16_t>(key.ForcePlainSampling | (1u << i));
                }
            }
        }
    }

    // 8. The state the kernel folds in.
    const uint32_t frontFill = c.Api.FrontfaceFillMode;
    const uint32_t backFill = c.Api.BackfaceFillMode;
    float lineWidth = 0.0f;
    // Copies the bits without converting the value, so LineWidth has to hold the pattern of a
    // 32-bit float.
    std::memcpy(&lineWidth, &s.LineWidth, sizeof(lineWidth));
    const bool line = s.EffectiveGeometryClass == 1 || (frontFill == 1 && backFill == 1);
    // The colour-calculator image: d3 bit 12 blending, bit 13 independent alpha; the hardware factors in
    // d6 bits 24-28 and 19-23 (colour) and d5 bits 7-11 and 2-6 (alpha).
    const uint32_t* cc = c.Hw.ColorCalculatorUnit.Dw;
    const bool blend = GetField(cc[3], 12, 12) != 0;
    const bool independentAlpha = GetField(cc[3], 13, 13) != 0;
    // The alpha factors count only with independent alpha on, and no factor counts while blending
    // is off, so stale factor fields cannot change the key.
    const bool dualSource =
        blend && (IsDualSourceFactor(GetField(cc[6], 24, 28)) || IsDualSourceFactor(GetField(cc[6], 19, 23)) ||
                  (independentAlpha &&
                   (IsDualSourceFactor(GetField(cc[5], 7, 11)) || IsDualSourceFactor(GetField(cc[5], 2, 6)))));
    const bool colourWrites = s.ColorWriteEnable != 0;
    const bool alphaTest = s.AlphaTestEnable != 0;
    const bool multipleTargets = ps->GetRenderTargetCount() >= 2 && (colourWrites || alphaTest);
    if (line && lineWidth > 0.0f && s.LineAntialiasingEnable != 0)
    {
        // Antialiased lines set bits 4 and 5, but with dual-source blending bit 5 stays clear.
        flags |= dualSource ? 0x10u : 0x30u;
    }
    if (fog)
    {
        flags |= 1u << 6;
        flags |= (s.FogFunction & 0x3u) << 7;
        // The source is stored only with a nonzero function. Function 0 never consults it, so
        // leaving it out keeps equal kernels from getting different keys.
        if (s.FogFunction != 0)
        {
            flags |= (s.FogSource & 0x3u) << 9;
        }
    }
    // The default modes enter the key only if the shader relies on them; otherwise a change of
    // default would split keys for the same kernel.
    if (ps->UsesDefaultColorInterpolation())
    {
        flags |= (s.DefaultColorInterpolationMode & 0xFu) << 11;
    }
    if (ps->UsesDefaultTextureCoordinateInterpolation())
    {
        flags |= (s.DefaultTextureCoordinateInterpolationMode & 0xFu) << 15;
    }
    flags |= dualSource ? 1u << 19 : 0u;
    flags |= multipleTargets ? 1u << 20 : 0u;
    flags |= colourWrites ? 1u << 21 : 0u;
    flags |= EffectivePrimitiveType(c) == 21 ? 1u << 22 : 0u;
    // A plain alpha test, with colour writes, one target and no dual source, leaves bit 23 clear.
    // Its function still goes into bits 25 to 27 below.
    if (alphaTest && (!colourWrites || dualSource || multipleTargets))
    {
        flags |= 1u << 23;
    }
    if (alphaTest)
    {
        flags |= s.AlphaReferenceFormat == 1 ? 1u << 24 : 0u;
        flags |= (s.AlphaTestFunction & 0x7u) << 25;
    }

    // 9. The position input register (32: none).
    uint32_t positionRegister = kPixelInputRegisters;
    // Runs to the end, so the last register with the position usage wins. The component mask is
    // not consulted here.
    for (unsigned r = 0; inputs != nullptr && r <= inputs->GetHighest(); ++r)
    {
        if (!inputs->IsDeclared(r) || r >= 33)
        {
            continue;
        }
        const SShaderInputDeclType d = inputs->GetRecord(r);
        for (unsigned k = 0; k < 4; ++k)
        {
            if (d.GetUsage(k) == USAGE_POSITION)
            {
                positionRegister = r;
            }
        }
    }

    // 10. The fog search.
    bool fogDefault = ps->UsesDefaultFogInterpolation();
    SFogFind find;
    bool fogSearched = false;
    if (fog)
    {
        if (s.FogFunction == 0)
        {
            fogSearched = true;
            // The order is the priority, and short-circuiting stops at the first hit: a pure fog
            // usage in inputs, outputs, then vertex elements, and after that a full colour-and-fog
            // register in the same order.
            if (!LastInputOfUsage(inputs, USAGE_FOG, find) && !LastOutputOfUsage(outputs, USAGE_FOG, find) &&
                !FirstElementOfUsage(c, USAGE_FOG, 0, find) && !FirstInputAllOfUsage(inputs, USAGE_COLOR_FOG, find) &&
                !FirstOutputAllOfUsage(outputs, USAGE_COLOR_FOG, find) &&
                !FirstElementOfUsage(c, USAGE_COLOR_FOG, 3, find))
            {
                // Without a match, function 0 still gets a fog entry that reads w, so fog stays
                // enabled.
                find.found = true;
                find.fromInput = false;
                find.component = 3;
            }
        }
        else if (s.FogSource == 2)
        {
            fogSearched = true;
            if (!LastInputOfUsage(inputs, USAGE_FOG_COORDINATE, find) &&
                !LastOutputOfUsage(outputs, USAGE_FOG_COORDINATE, find))
            {
                FirstElementOfUsage(c, USAGE_FOG_COORDINATE, 0, find);
            }
            if (!find.found)
            {
                // Coordinate fog has no such fallback: if nothing supplies the coordinate, the fog
                // enable bit set earlier is taken back.
                flags &= ~(1u << 6);
            }
        }
        else
        {
            key.Fog = 0;
        }
        if (fogSearched && find.found)
        {
            // Fog is given an input register that the shader does not declare, even when the value
            // was found in an input. With no free register below 32 it shares the found input, or
            // register 0 if the value came from elsewhere.
            uint32_t reg = inputs != nullptr ? inputs->GetNextUndeclared(0) : 0;
            if (reg >= kPixelInputRegisters)
            {
                reg = find.fromInput ? find.input : 0;
            }
            // The register takes bits 0 to 4 and the component bits 5 and 6: register 5 with w
            // gives 5 | 0x60 = 0x65. Bit 7 is filled in at the end.
            key.Fog = static_cast<uint8_t>((reg & 0x1Fu) | ((find.component & 0x3u) << 5));
            fogDefault = true;
        }
    }
    if (fogDefault)
    {
        flags |= (s.DefaultFogInterpolationMode & 0xFu) << 28;
    }
    // Stored only now because the fog search can still clear bit 6 and add the fog mode in bits 28
    // to 31.
    key.Flags = flags;

    // 11. Clip distances of the previous stage.
    uint32_t clipCount = 0;
    for (unsigned r = 0; clipDistances && outputs != nullptr && r <= outputs->GetHighest(); ++r)
    {
        const uint32_t mask = outputs->IsDeclared(r) ? ComponentsOfUsage(outputs->GetRecord(r), USAGE_CLIP_DISTANCE) : 0;
        if (mask == 0)
        {
            continue;
        }
        if (clipCount < 8)
        {
            // Four bits per register that has clip distances, packed in register order without
            // gaps: masks 0xF and 0x3 give 0x3F and a count of 2. Eight registers fill the word;
            // later ones are counted but get no mask.
            key.ClipDistanceMasks |= mask << (4 * clipCount);
        }
        ++clipCount;
    }
    key.ClipDistanceCount = static_cast<uint8_t>(clipCount & 0xFu);

    // 12-13. The input budget and the barycentric needs.
    const uint32_t n = clipCount + (inputs != nullptr ? inputs->GetCount() : 0);
    bool perspective = false;
    bool linear = false;
    // The needs are worked out only with the capability bit set and at most 29 inputs (29 + 2 <
    // 32). Otherwise up to 32 inputs pass with both needs left false, and more than 32 fail.
    if ((Caps(G4HDL::HWCAPS_PIXEL_INPUT_BUDGET) & 1u) != 0 && n + 2 < 32)
    {
        for (unsigned r = 0; inputs != nullptr && r <= inputs->GetHighest(); ++r)
        {
            if (!inputs->IsDeclared(r))
            {
                continue;
            }
            const SShaderInputDeclType d = inputs->GetRecord(r);
            for (unsigned k = 0; k < 4; ++k)
            {
                const uint32_t usage = d.GetUsage(k);
                // Unused components, the position and usage 21 ask for no barycentrics, so their
                // mode is not classified either and cannot cause a failure.
                if (((d.GetMask() >> k) & 1u) == 0 || usage == USAGE_POSITION || usage == USAGE_21)
                {
                    continue;
                }
                if (!Classify(ResolveMode(s, d.GetInterpolationMode(), usage, k), perspective, linear))
                {
                    return RETVAL_FAILURE;
                }
            }
        }
        if (fog && (s.FogFunction == 0 || s.FogSource == 2))
        {
            const uint32_t reg = key.Fog & 0x1Fu;
            // The fog register is normally an undeclared one and takes the default fog mode. If it
            // had to share a declared input, that input's mode decides.
            const uint32_t mode = inputs != nullptr && inputs->IsDeclared(reg)
                                      ? ResolveMode(s, inputs->GetRecord(reg).GetInterpolationMode(), USAGE_FOG, 3)
                                      : s.DefaultFogInterpolationMode;
            if (!Classify(mode, perspective, linear))
            {
                return RETVAL_FAILURE;
            }
        }
        // Clip distances count as perspective inputs whatever the shader declares.
        perspective = perspective || clipCount != 0;
        if (!perspective && !linear)
        {
            // At least one kind is requested on this path, so a shader with only constant inputs
            // still gets linear.
            linear = true;
        }
    }
    else if (n > 32)
    {
        return RETVAL_FAILURE;
    }
    // Keeps the register and component from the fog search and adds the linear need as bit 7, so
    // it has to follow the last write of key.Fog.
    key.Fog = static_cast<uint8_t>((key.Fog & 0x7Fu) | (linear ? 0x80u : 0u));
    // Bit 0 is the perspective need and bits 1 to 6 are the register. No position input with
    // perspective gives 1 | (32 << 1) = 65.
    key.Position = static_cast<uint8_t>((perspective ? 1u : 0u) | ((positionRegister & 0x3Fu) << 1));
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D
