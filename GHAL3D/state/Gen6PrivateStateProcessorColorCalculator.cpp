// CGen6PrivateStateProcessor: the blend, depth-stencil and colour-calculator images the dynamic-state
// stream copies out (filled by the colour-calculator binding steps), the alpha-test and alpha-to-coverage
// rules, the dual-source test that drives the windower, and the colour-calculator setters of the
// generation 4 form, which here are thin forms of the API setters.
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"

#include "GHAL3D/core/BlendState.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/hdl/G6SurfaceFormats.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/state/Gen6DerivationKey.h"
#include "GHAL3D/state/Gen6StateProcessorCache.h"
#include "GHAL3D/state/StateObjects.h"

#include <cstring>

namespace GHAL3D
{

namespace
{

// The array size is deduced from the argument, so the bound follows the table passed in. An index
// past its end yields 0 rather than a read beyond it, which means an out-of-range API value ends
// up as field value 0.
template <size_t N>
uint32_t Convert(const uint32_t (&table)[N], uint32_t index)
{
    return index < N ? table[index] : 0u;
}

// Hardware blend factors that read the second colour output.
bool IsDualSourceFactor(uint32_t factor)
{
    return factor == 9 || factor == 10 || factor == 25 || factor == 26;
}

// Colour formats without alpha, read as if alpha were one.
bool IsAlphaLessColorFormat(uint32_t format)
{
    return format == 90 || format == 91;
}

// A depth format with a stencil component.
bool HasStencil(uint32_t format)
{
    return format >= 34 && format <= 39;
}

// The current pixel kernel writes an output mask.
bool PixelKernelHasOMask(const CStateProcessorCache* owner, bool pixelShaderBound)
{
    // A break in the chain, be it an unbound pixel shader, no cache, no current entry or an entry
    // without a program, counts as no output mask. The blend results therefore depend on which
    // pixel kernel is current, not on the blend state alone.
    const CGen6StateProcessorCache* cache = AsGen6Cache(owner);
    const CGen6PixelShaderKernelProgramCacheData* entry =
        pixelShaderBound && cache != nullptr ? cache->GetPixelShaderEntry() : nullptr;
    const CGen6PixelShaderKernelProgram* program = entry != nullptr ? entry->GetProgram() : nullptr;
    return program != nullptr && program->HasOMaskOutput();
}

} // namespace

// Alpha to coverage and alpha test.

bool CGen6PrivateStateProcessor::IsAlphaToCoverageEnabled(const SBlendStateStateData& data) const
{
    // Gives the same answer that DeriveBlendState writes to bits 31 and 29 of the second blend
    // dword. The two repeat the rule separately, so a change to one has to be made in the other.
    if (!HasContext() || data.AlphaToCoverageEnable == 0)
    {
        return false;
    }
    const uint32_t samples = Soft().SampleCount;
    // In these two cases the coverage request is carried by an alpha test instead, as
    // IsAlphaTestEnabled shows. With Workaround(22, 5) in force, 4 samples turn coverage off here
    // while 8 samples leave it on.
    if ((Workaround(22, 4) && samples == 1) || (Workaround(22, 5) && samples == 4))
    {
        return false;
    }
    return !PixelKernelHasOMask(m_pCache, Soft().StageSummary.PixelShaderBound != 0);
}

// Counterpart of the per-entry test decision in DeriveBlendState, to be kept in step with it. The
// steps are ordered by strength: the state's own enable, then the coverage replacement that can
// force the test on, then the output mask that forces it off.
bool CGen6PrivateStateProcessor::IsAlphaTestEnabled(unsigned renderTarget, const SBlendStateStateData& data) const
{
    if (!HasContext() || renderTarget >= kBlendRenderTargets)
    {
        return false;
    }
    const uint32_t samples = Soft().SampleCount;
    bool test = data.AlphaTestEnable[renderTarget] != 0;
    if (data.AlphaToCoverageEnable != 0 && ((Workaround(22, 4) && samples == 1) || (Workaround(22, 5) && samples == 4)))
    {
        test = true;
    }
    // Has to come last, because an output mask wins even over a test that was forced on just
    // above.
    if (PixelKernelHasOMask(m_pCache, Soft().StageSummary.PixelShaderBound != 0))
    {
        test = false;
    }
    return test;
}

// Blend state.

// Every input of the blend step: the image it starts from, the data fields it reads, the colour buffers
// without alpha, the sample count, the alpha-to-coverage workarounds and the output mask.
uint32_t CGen6PrivateStateProcessor::BuildBlendKey(uint8_t* key) const
{
    const G6HDL::S3DStateContext& image = Image();
    const SStateProcessorContext& api = ApiRecord();
    const CBlendState* object = static_cast<const CBlendState*>(api.BlendState);
    const SBlendStateStateData& data = object != nullptr ? object->m_Data : api.BlendStateData;
    CDerivationKeyWriter w(key, kBlendKeyBytes);
    w.Put(static_cast<uint8_t>(object != nullptr ? 1 : 0));
    // The first byte records which of the two layouts follows, so a key built from a state object
    // cannot match one built from plain state data.
    if (object != nullptr)
    {
        // A bound object overwrites the whole blend image, so its encoded block stands in for the
        // starting image and the factor fields.
        w.PutBytes(object->m_pEncodedBlendState, sizeof(image.BlendState));
    }
    else
    {
        // Without an object the derivation changes only some bit fields and keeps the remaining
        // bits of the image. Two runs with equal state data but different starting images give
        // different results, so the image itself belongs in the key.
        w.Put(image.BlendState);
        w.Put(data.SourceColorFactor);
        w.Put(data.DestinationColorFactor);
        w.Put(data.SourceAlphaFactor);
        w.Put(data.DestinationAlphaFactor);
        w.Put(data.AlphaTestFunction);
    }
    w.Put(data.AlphaToCoverageEnable);
    w.Put(data.AlphaTestEnable);
    // Only the fact that a buffer lacks alpha affects the result, so one bit per slot is enough.
    // Buffers without alpha in slots 0 and 2 give 1 + 4 = 5, whatever their other properties are.
    uint32_t alphaLess = 0;
    for (uint32_t k = 0; k < G6HDL::kBlendStateEntryCount && k < kColorBufferSlotCount; ++k)
    {
        const CSurfaceState* cb = static_cast<const CSurfaceState*>(api.ColorBufferStates[k]);
        if (cb != nullptr && IsAlphaLessColorFormat(cb->m_Format))
        {
            alphaLess |= 1u << k;
        }
    }
    w.Put(alphaLess);
    w.Put(Soft().SampleCount);
    const bool oMask = PixelKernelHasOMask(m_pCache, Soft().StageSummary.PixelShaderBound != 0);
    // Packs three yes/no inputs into one byte. With Workaround(22, 5) and an output mask but not
    // Workaround(22, 4), the value is 2 + 4 = 6.
    const uint8_t choices =
        static_cast<uint8_t>((Workaround(22, 4) ? 1u : 0u) | (Workaround(22, 5) ? 2u : 0u) | (oMask ? 4u : 0u));
    w.Put(choices);
    return w.Size();
}

// Looks the current inputs up in a small memo before deriving anything. A hit must repeat each
// side effect of DeriveBlendState as well as the image, so a new side effect there needs a
// matching replay here.
RETVAL CGen6PrivateStateProcessor::BindBlendState()
{
    if (!HasContext() || (Soft().BindPipelineDirtyFlags & (1ull << G6_BIND_BLEND_STATE)) == 0)
    {
        return RETVAL_SUCCESS;
    }
    const CBlendState* object = static_cast<const CBlendState*>(ApiRecord().BlendState);
    // Tested before the key is built, since BuildBlendKey reads the encoded block of a bound
    // object.
    if (object != nullptr && object->m_pEncodedBlendState == nullptr)
    {
        return RETVAL_FAILURE;
    }
    static_assert(sizeof(SBlendMemo::Entries) == sizeof(Image().BlendState), "every blend entry");
    const uint32_t bytes = BuildBlendKey(m_BlendKey);
    // A key larger than its buffer cannot be compared or stored, so the state is derived directly
    // and the memo stays as it was.
    if (bytes > kBlendKeyBytes)
    {
        return DeriveBlendState();
    }
    for (const SBlendMemo& m : m_BlendMemo)
    {
        if (m.Valid != 0 && m.KeyBytes == bytes && std::memcmp(m.Key, m_BlendKey, bytes) == 0)
        {
            std::memcpy(Image().BlendState, m.Entries, sizeof(m.Entries));
            MarkIndirect(0, G6_ID0_BLEND_STATE);
            // The derivation may also have changed the alpha reference, which lives outside the
            // blend image. Without this replay a hit would enable the replacement alpha test but
            // leave an older reference value in place.
            if (m.AlphaReference != 0)
            {
                SetAlphaReferenceValue(0.5f);
                MarkBind(G6_BIND_COLOR_CALCULATOR_STATE);
            }
            // Computed afresh instead of being stored, because it can be read back from the blend
            // image just restored. It must therefore follow the copy.
            SetWindowerDualSourceBlendingEnable(GetDualSourceBlendingEnabled());
            return RETVAL_SUCCESS;
        }
    }
    uint8_t alphaReference = 0;
    const RETVAL r = DeriveBlendState(&alphaReference);
    if (Succeeded(r))
    {
        // Entries are replaced in rotation, the oldest stored first. Only successful derivations
        // are stored, so a failure is tried again on the next call.
        SBlendMemo& m = m_BlendMemo[m_BlendMemoNext];
        m_BlendMemoNext = (m_BlendMemoNext + 1) % kSetupMemoEntries;
        m.Valid = 1;
        m.KeyBytes = bytes;
        std::memcpy(m.Key, m_BlendKey, bytes);
        std::memcpy(m.Entries, Image().BlendState, sizeof(m.Entries));
        m.AlphaReference = alphaReference;
    }
    return r;
}

// Works in three passes over the image: base fields from the object or the state data, then factor
// fixes for colour buffers without alpha, then the alpha test and coverage bits. The optional
// output tells BindBlendState whether the alpha reference was replaced, so that a later memo hit
// can do the same.
RETVAL CGen6PrivateStateProcessor::DeriveBlendState(uint8_t* alphaReference)
{
    if (!HasContext())
    {
        return RETVAL_SUCCESS;
    }
    G6HDL::S3DStateContext& image = Image();
    SStateProcessorContext& api = ApiRecord();
    const CBlendState* object = static_cast<const CBlendState*>(api.BlendState);
    const SBlendStateStateData* data = &api.BlendStateData;
    if (object != nullptr)
    {
        if (object->m_pEncodedBlendState == nullptr)
        {
            return RETVAL_FAILURE;
        }
        std::memcpy(image.BlendState, object->m_pEncodedBlendState, sizeof(image.BlendState));
        MarkIndirect(0, G6_ID0_BLEND_STATE);
        // From here on the enables come from the object's own data, while the plain state data in
        // the context is ignored.
        data = &object->m_Data;
    }
    else
    {
        MarkIndirect(0, G6_ID0_BLEND_STATE);
        for (uint32_t k = 0; k < G6HDL::kBlendStateEntryCount; ++k)
        {
            uint32_t* dw = image.BlendState[k].Dw;
            SetField(dw[0], 9, 5, Convert(g_cConvertBlendFactor, data->SourceColorFactor[k]));
            SetField(dw[0], 4, 0, Convert(g_cConvertBlendFactor, data->DestinationColorFactor[k]));
            SetField(dw[0], 24, 20, Convert(g_cConvertBlendFactor, data->SourceAlphaFactor[k]));
            SetField(dw[0], 19, 15, Convert(g_cConvertBlendFactor, data->DestinationAlphaFactor[k]));
            SetField(dw[1], 15, 13, Convert(g_cConvertCompareFunction, data->AlphaTestFunction[k]));
            SetField(dw[1], 29, 29, data->AlphaToCoverageEnable != 0 ? 1u : 0u);
        }
    }
    // Without alpha in the colour buffer, destination alpha reads as one.
    for (uint32_t k = 0; k < G6HDL::kBlendStateEntryCount && k < kColorBufferSlotCount; ++k)
    {
        const CSurfaceState* cb = static_cast<const CSurfaceState*>(api.ColorBufferStates[k]);
        if (cb == nullptr || !IsAlphaLessColorFormat(cb->m_Format))
        {
            continue;
        }
        uint32_t& d0 = image.BlendState[k].Dw[0];
        // High and low bit of the four factor fields: source colour, destination colour, source
        // alpha and destination alpha. They match the positions written from the state data above
        // and read by GetDualSourceBlendingEnabled.
        const uint32_t fields[4][2] = {{9, 5}, {4, 0}, {24, 20}, {19, 15}};
        for (const auto& f : fields)
        {
            const uint32_t factor = GetField(d0, f[0], f[1]);
            // The comparison is on hardware values, after conversion, so it treats encoded objects
            // and plain state data alike. A field holding 4 becomes 1, and one holding 6 or 20
            // becomes 17; other factors stay as they are.
            if (factor == 4)
            {
                SetField(d0, f[0], f[1], 1);
            }
            else if (factor == 6 || factor == 20)
            {
                SetField(d0, f[0], f[1], 17);
            }
        }
    }
    const uint32_t samples = Soft().SampleCount;
    const bool replaceSingle = Workaround(22, 4) && samples == 1;
    const bool replaceFour = Workaround(22, 5) && samples == 4;
    const bool oMask = PixelKernelHasOMask(m_pCache, Soft().StageSummary.PixelShaderBound != 0);
    // Coverage is one decision for the whole state, whereas the alpha test below is decided per
    // entry.
    const bool coverage = data->AlphaToCoverageEnable != 0 && !replaceSingle && !replaceFour && !oMask;
    const bool replaceAny = replaceSingle || (Workaround(22, 5) && samples >= 2);
    for (uint32_t k = 0; k < G6HDL::kBlendStateEntryCount; ++k)
    {
        uint32_t* dw = image.BlendState[k].Dw;
        bool test = data->AlphaTestEnable[k] != 0;
        if (data->AlphaToCoverageEnable != 0 && (replaceSingle || replaceFour))
        {
            test = true;
        }
        if (oMask)
        {
            test = false;
        }
        // Entered only when the test was forced on for an entry whose own alpha test is off. An
        // entry that already asked for an alpha test keeps its function and the caller's reference
        // value.
        if (replaceAny && test && data->AlphaTestEnable[k] == 0)
        {
            // Alpha to coverage without multisampling becomes an alpha test that keeps alpha above one half.
            SetField(dw[1], 15, 13, 5);
            SetAlphaReferenceValue(0.5f);
            // BindColorCalculatorState does its work only when this bit is dirty, so the blend
            // step has to run ahead of it for the new reference to reach the same draw.
            MarkBind(G6_BIND_COLOR_CALCULATOR_STATE);
            if (alphaReference != nullptr)
            {
                *alphaReference = 1;
            }
        }
        SetField(dw[1], 31, 31, coverage ? 1u : 0u);
        SetField(dw[1], 29, 29, coverage ? 1u : 0u);
        SetField(dw[1], 16, 16, test ? 1u : 0u);
    }
    SetWindowerDualSourceBlendingEnable(GetDualSourceBlendingEnabled());
    return RETVAL_SUCCESS;
}

// Reads the blend image rather than the API state, so it is meaningful only after the blend
// entries have been written. Entry 0 alone decides.
bool CGen6PrivateStateProcessor::GetDualSourceBlendingEnabled() const
{
    if (!HasContext() || Workaround(23, 0))
    {
        return false;
    }
    const uint32_t d0 = Image().BlendState[0].Dw[0];
    // With bit 31 clear the factors are not consulted, even if one of them names the second
    // output.
    if (GetField(d0, 31, 31) == 0)
    {
        return false;
    }
    if (IsDualSourceFactor(GetField(d0, 9, 5)) || IsDualSourceFactor(GetField(d0, 4, 0)))
    {
        return true;
    }
    // The alpha factors count only when bit 30 is set. A source alpha factor of 25 with bit 30
    // clear therefore gives false, while 25 as source colour factor has already returned true.
    return GetField(d0, 30, 30) != 0 &&
           (IsDualSourceFactor(GetField(d0, 24, 20)) || IsDualSourceFactor(GetField(d0, 19, 15)));
}

// Depth-stencil state.

RETVAL CGen6PrivateStateProcessor::BindDepthStencilState()
{
    // The depth buffer is a trigger too, because its format decides below whether the stencil bits
    // may stay set.
    if (!HasContext() ||
        (Soft().BindPipelineDirtyFlags & ((1ull << G6_BIND_DEPTH_STENCIL_STATE) | (1ull << G6_BIND_DEPTH_BUFFER))) == 0)
    {
        return RETVAL_SUCCESS;
    }
    G6HDL::S3DStateContext& image = Image();
    const SStateProcessorContext& api = ApiRecord();
    const CDepthStencilState* object = static_cast<const CDepthStencilState*>(api.DepthStencilState);
    if (object != nullptr)
    {
        if (object->m_pHardwareBlock == nullptr)
        {
            return RETVAL_FAILURE;
        }
        std::memcpy(image.DepthStencilState, object->m_pHardwareBlock, sizeof(image.DepthStencilState));
    }
    else
    {
        CreateDepthStencilStateCommand(image.DepthStencilState, api.DepthStencilStateData);
    }
    MarkIndirect(0, G6_ID0_DEPTH_STENCIL_STATE);
    uint32_t* ds = image.DepthStencilState;
    const CSurfaceState* depth = static_cast<const CSurfaceState*>(api.DepthBufferState);
    // Only the image is changed, not the state object. Binding a depth buffer with stencil later
    // rebuilds the image from the object and brings the bits back. With no depth buffer bound the
    // bits are left alone.
    if (depth != nullptr && !HasStencil(depth->m_Format))
    {
        SetField(ds[0], 31, 31, 0);
        SetField(ds[0], 18, 18, 0);
    }
    if (Soft().SampleCount > 1 && Workaround(26, 0))
    {
        const CGeometryShader* gs = static_cast<const CGeometryShader*>(api.GeometryShader);
        const bool viewportIndex =
            gs != nullptr && gs->GetPrivateBlock() != nullptr && gs->GetPrivateBlock()->DeclaresViewportArrayIndex;
        const SGen6SoftwareState& sw = Soft();
        const uint32_t x = sw.EffectiveDrawingRectangle.Right < sw.EffectiveScissorRectangles[0].Right
                               ? sw.EffectiveDrawingRectangle.Right
                               : sw.EffectiveScissorRectangles[0].Right;
        const uint32_t y = sw.EffectiveDrawingRectangle.Bottom < sw.EffectiveScissorRectangles[0].Bottom
                               ? sw.EffectiveDrawingRectangle.Bottom
                               : sw.EffectiveScissorRectangles[0].Bottom;
        const bool stencil = GetField(ds[0], 31, 31) != 0 || GetField(ds[0], 18, 18) != 0;
        // Applies only when depth test and depth write are both off, some stencil bit is on and
        // the rectangle's two limits are not both odd. Limits of 1279 and 719 skip it, while 1279
        // and 720 take it. SetDepthBufferState uses the same parity test when it sizes the
        // surface, so the two conditions belong together.
        if (GetField(ds[2], 31, 31) == 0 && !viewportIndex && GetField(ds[2], 26, 26) == 0 && stencil &&
            !((x & 1u) != 0 && (y & 1u) != 0))
        {
            // Stencil-only work over the widened rectangle: a depth test that always passes.
            SetField(ds[2], 31, 31, 1);
            SetField(ds[2], 29, 27, 0);
        }
    }
    if (depth != nullptr)
    {
        MarkIndirect(0, G6_ID0_DEPTH_STENCIL_STATE);
    }
    return RETVAL_SUCCESS;
}

// Colour-calculator state.

RETVAL CGen6PrivateStateProcessor::BindColorCalculatorState()
{
    if (!HasContext() || (Soft().BindPipelineDirtyFlags & (1ull << G6_BIND_COLOR_CALCULATOR_STATE)) == 0)
    {
        return RETVAL_SUCCESS;
    }
    const SStateProcessorContext& api = ApiRecord();
    float value = Soft().AlphaReferenceValue;
    const CPixelShader* ps = static_cast<const CPixelShader*>(api.PixelShader);
    if (ps != nullptr)
    {
        // The first active render target with a colour buffer bound decides both the clamping and
        // the reference format; the loop returns there and later targets are not looked at.
        for (unsigned rt = 0; rt <= 9; ++rt)
        {
            const CSurfaceState* cb =
                ps->GetRenderTargetActive(rt)
                    ? static_cast<const CSurfaceState*>(api.ColorBufferStates[ps->GetRenderTargetUsageIndex(rt)])
                    : nullptr;
            if (cb == nullptr)
            {
                continue;
            }
            const uint32_t hardware = G6HDL::HardwareSurfaceFormat(cb->m_Format);
            // Bit 3 of the format's first capability entry selects the float form of the
            // reference. A hardware format outside the 512-entry range falls back to 0, the scaled
            // integer form.
            const uint32_t flag = hardware < 512 ? (m_SurfaceCaps.Formats[hardware][0] >> 3) & 1u : 0u;
            // For formats other than these two the reference is held to 0..1, so 1.5 becomes 1.0.
            // A NaN passes both comparisons unchanged.
            if (cb->m_Format != 5 && cb->m_Format != 40)
            {
                value = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
            }
            SetColorCalculatorAlphaReferenceValue(value, flag);
            return RETVAL_SUCCESS;
        }
    }
    // Reached with no pixel shader, or when none of its active targets has a buffer. The value is
    // then passed on without clamping.
    SetColorCalculatorAlphaReferenceValue(value, 0);
    return RETVAL_SUCCESS;
}

void CGen6PrivateStateProcessor::SetColorCalculatorAlphaReferenceValue(float value, uint32_t format)
{
    if (!HasContext())
    {
        return;
    }
    uint32_t* cc = Image().ColorCalculatorState;
    // Bit 0 tells how the next dword is to be read, so both are written together: raw float bits
    // for 1, a scaled integer for 0. Another format value clears the bit and leaves the old
    // reference dword standing.
    SetField(cc[0], 0, 0, format == 1 ? 1u : 0u);
    if (format == 1)
    {
        std::memcpy(&cc[1], &value, sizeof(value));
    }
    else if (format == 0)
    {
        // Truncated to an integer; values outside what a u32 holds (and NaN) saturate.
        const float scaled = value * 255.0f;
        // A reference of 0.5 scales to 127.5 and is stored as 127. The negated comparison sends
        // NaN to 0 along with zero and negative values. The upper limit is the largest float below
        // 2^32, so the cast never sees a value it cannot represent.
        cc[1] = !(scaled > 0.0f) ? 0u : scaled >= 4294967040.0f ? 0xFFFFFFFFu : static_cast<uint32_t>(scaled);
    }
}

// Edits the depth-stencil image in place and marks nothing as changed. With a state object bound,
// the next working run of BindDepthStencilState copies the object's block over this bit.
void CGen6PrivateStateProcessor::SetColorCalculatorDepthTestEnable(bool enable)
{
    if (HasContext())
    {
        SetField(Image().DepthStencilState[2], 31, 31, enable ? 1u : 0u);
    }
}

void CGen6PrivateStateProcessor::SetColorCalculatorDepthTestFunction(RENDERSTATE_COMPARE_FUNCTION function)
{
    if (HasContext())
    {
        SetField(Image().DepthStencilState[2], 29, 27, Convert(g_cConvertCompareFunction, function));
    }
}

void CGen6PrivateStateProcessor::SetColorCalculatorSourceAlphaBlendFactor(RENDERSTATE_BLEND_FACTOR factor)
{
    SetIndependentAlphaBlendSourceFactor(factor);
}

void CGen6PrivateStateProcessor::SetColorCalculatorDestinationAlphaBlendFactor(RENDERSTATE_BLEND_FACTOR factor)
{
    SetIndependentAlphaBlendDestinationFactor(factor);
}

void CGen6PrivateStateProcessor::SetColorCalculatorAlphaBlendFunction(RENDERSTATE_BLEND_FUNCTION function)
{
    SetIndependentAlphaBlendFunction(function);
}

void CGen6PrivateStateProcessor::SetColorCalculatorIndependentAlphaBlendEnable(bool enable)
{
    SetIndependentAlphaBlendEnable(enable);
}

void CGen6PrivateStateProcessor::SetColorCalculatorAlphaTestFunction(RENDERSTATE_COMPARE_FUNCTION function)
{
    SetAlphaTestFunction(function);
}

// This form has no render-target argument, so it acts on target 0 and leaves the blend enables of
// other targets to SetColorBlendEnable.
void CGen6PrivateStateProcessor::SetColorCalculatorColorBufferBlendEnable(bool enable)
{
    SetColorBlendEnable(0, enable);
}

} // namespace GHAL3D
