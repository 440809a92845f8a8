// CGen6PublicStateProcessor: construction with the device's capability blocks, initialisation and
// finalisation, the typed current context, the conversion tables and field helpers the setters share, and
// the bookkeeping and query operations (query count, surface-state marks, multisample parameters, the
// colour-buffer and raster-state bindings, the read-after-write hazard).
#include "GHAL3D/state/Gen6PublicStateProcessor.h"

#include "GHAL3D/core/Context.h"
#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/hdl/G6SurfaceFormats.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/state/StateObjects.h"

#include <cstring>

namespace GHAL3D
{

// Both index 0 and index 3 give 0, so the mapping cannot be reversed: a stored 0 does not tell
// which mode was asked for.
const uint32_t CGen6PublicStateProcessor::g_cConvertFillMode[4] = {0, 1, 2, 0};
const uint32_t CGen6PublicStateProcessor::g_cConvertCullMode[4] = {0, 1, 2, 3};
const uint32_t CGen6PublicStateProcessor::g_cConvertFrontWinding[2] = {0, 1};
const uint32_t CGen6PublicStateProcessor::g_cConvertBlendFunction[5] = {0, 1, 2, 3, 4};
const uint32_t CGen6PublicStateProcessor::g_cConvertLogicOpFunction[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
const uint32_t CGen6PublicStateProcessor::g_cConvertCompareFunction[8] = {0, 1, 2, 3, 4, 5, 6, 7};
// Unlike most of the tables above, this one is not an identity map: index 1 gives 1, but index 0
// gives 17, index 3 gives 18 and index 5 gives 19. A factor written without the lookup would
// select another one. The order follows the enumeration, so the two have to change together.
const uint32_t CGen6PublicStateProcessor::g_cConvertBlendFactor[19] = {17, 1, 2, 18, 3, 19, 4, 20, 5, 21, 6, 7, 23, 8, 24, 9, 25, 10, 26};

// A null context, or one whose render core is not GFXCORE_GEN6, is accepted; the capability blocks
// then stay zero. The interface pointer stays null until Initialize.
CGen6PublicStateProcessor::CGen6PublicStateProcessor(CContext* context)
    : CStateProcessorTemplate<SGen6StateProcessorContext>(context), m_pGen6Context(nullptr), m_QueryCount(0),
      m_pGhalInterface(nullptr), m_PrivateFlags{0, 0}, m_PolygonStippleInUse(0), m_PaletteInUse(0),
      m_ChromaKeyInUse(0)
{
    // The blocks are cleared first because the fill below is conditional. With zeros left in place
    // GetMaxNumOfThreadsWritingToSO gives 1, and ChromaKeyCount and VertexBufferCount give 0. The
    // three structs must stay plain data for memset to be valid.
    std::memset(&m_HwCaps, 0, sizeof(m_HwCaps));
    std::memset(&m_SurfaceCaps, 0, sizeof(m_SurfaceCaps));
    std::memset(&m_IzTable, 0, sizeof(m_IzTable));
    if (context != nullptr && context->GetRenderCore() == GFXCORE_GEN6)
    {
        G6HDL::InitializeCapsGen6(context->GetClient(), &m_HwCaps, &m_SurfaceCaps, &m_IzTable);
    }
}

CGen6PublicStateProcessor::~CGen6PublicStateProcessor() {}

RETVAL CGen6PublicStateProcessor::Initialize()
{
    // A repeated call reads the client again and restarts the query count, but leaves the
    // capability blocks as the constructor made them.
    m_pGhalInterface = m_pContext != nullptr ? m_pContext->GetClient() : nullptr;
    m_QueryCount = 0;
    return CStateProcessorTemplate<SGen6StateProcessorContext>::Initialize();
}

void CGen6PublicStateProcessor::Finalize()
{
    CStateProcessorTemplate<SGen6StateProcessorContext>::Finalize();
}

// The record must really be an SGen6StateProcessorContext, since the cast from void is unchecked.
// Null is allowed and leaves no current record, which HasContext reports.
void CGen6PublicStateProcessor::SetStateProcessorContext(const void* record)
{
    CPrivateStateProcessor::SetStateProcessorContext(record);
    // The const is cast away because the setters write into the record through this pointer.
    m_pGen6Context = static_cast<SGen6StateProcessorContext*>(const_cast<void*>(record));
    if (m_pGen6Context != nullptr)
    {
        // A record that becomes current gets both generation 6 dirty words set to all ones. The
        // bind word is assigned rather than combined, so marks it already carried are replaced by
        // the reset value.
        Soft().Gen6DirtyFlags = ~0u;
        Soft().Gen6DirtyFlagsHigh = ~0u;
        Soft().BindPipelineDirtyFlags = kGen6BindPipelineDirtyReset;
    }
}

unsigned CGen6PublicStateProcessor::GetMaxNumOfThreadsWritingToSO() const
{
    // The capability word holds the count less one: a word of 0 means one thread, a word of 23
    // means 24.
    return m_HwCaps.Words[G6HDL::HWCAPS_SO_WRITER_THREADS_MINUS_ONE] + 1;
}

void CGen6PublicStateProcessor::SetSurfaceStatesDirty()
{
    if (!HasContext())
    {
        return;
    }
    // The geometry and pixel bits are reached by offset from the vertex one, so these three marks
    // depend on the order of the enumerators. Offsets 1 and 2 are left unmarked.
    MarkBind(G6_BIND_BINDING_TABLE_VS);
    MarkBind(G6_BIND_BINDING_TABLE_VS + 3); // geometry
    MarkBind(G6_BIND_BINDING_TABLE_VS + 4); // pixel
}

bool CGen6PublicStateProcessor::SetColorClearBpp(COLOR_CLEAR_BPP bpp)
{
    if (!HasContext())
    {
        return false;
    }
    // Stores the value without marking a dirty bit.
    Soft().ColorClearBpp = bpp;
    return true;
}

namespace
{

// The sample count and pattern of a surface of type 2 or 4 that has a resource; false otherwise.
bool SampleParamsOf(HANDLE_TYPE handle, unsigned& samples, RESOURCE_SAMPLE_PATTERN& pattern)
{
    const CSurfaceState* state = static_cast<const CSurfaceState*>(handle);
    // The null test has to come first, because the other operands read through the pointer. On a
    // false return the outputs are left untouched.
    if (state == nullptr || (state->m_SurfaceType != 2 && state->m_SurfaceType != 4) ||
        state->m_pResource == nullptr)
    {
        return false;
    }
    const CResource* resource = state->m_pResource;
    if (resource->m_Type != 2 && resource->m_Type != 4)
    {
        return false; // only two-dimensional and cube resources carry samples
    }
    // The downcast relies on the resource type test above; the surface type alone would not vouch
    // for the resource's class.
    const CSurface2DResource* surface = static_cast<const CSurface2DResource*>(resource);
    samples = surface->m_SampleCount;
    pattern = surface->m_SamplePattern;
    return true;
}

bool IsNoAlphaFormat(HANDLE_TYPE handle)
{
    const CSurfaceState* state = static_cast<const CSurfaceState*>(handle);
    // A null handle counts as not being one of these formats, so an empty slot compares like an
    // ordinary surface.
    return state != nullptr && (state->m_Format == 90 || state->m_Format == 91);
}

} // namespace

// Takes the first source that yields parameters: the pixel shader's active targets in ascending
// order, then the depth buffer, then 1 sample with pattern 0. Later targets are not compared with
// the first.
void CGen6PublicStateProcessor::GetMultisampleParams(unsigned& samples, RESOURCE_SAMPLE_PATTERN& pattern) const
{
    samples = 1;
    pattern = 0;
    if (m_pStateContext == nullptr)
    {
        return;
    }
    const SStateProcessorContext& r = *m_pStateContext;
    if (const CPixelShader* shader = static_cast<const CPixelShader*>(r.PixelShader))
    {
        for (unsigned target = 0; target <= 9; ++target)
        {
            if (!shader->GetRenderTargetActive(target))
            {
                continue;
            }
            // The colour-buffer slot is the target's usage index, not the target number. If target
            // 0 has usage index 2, slot 2 is read. The range test must precede the array access.
            const unsigned usage = shader->GetRenderTargetUsageIndex(target);
            if (usage < kColorBufferSlotCount && SampleParamsOf(r.ColorBufferStates[usage], samples, pattern))
            {
                return;
            }
        }
    }
    if (!SampleParamsOf(r.DepthBufferState, samples, pattern))
    {
        samples = 1;
        pattern = 0;
    }
}

bool CGen6PublicStateProcessor::SetColorBufferState(HANDLE_TYPE state, unsigned slot)
{
    // The comparison needs the old binding, so it runs before the base setter. Going from format
    // 90 to 91 marks nothing; going from 90 to 10 marks the blend data. A null state or a slot out
    // of range skips the test and goes straight to the base.
    if (m_pStateContext != nullptr && state != nullptr && slot < kColorBufferSlotCount &&
        IsNoAlphaFormat(m_pStateContext->ColorBufferStates[slot]) != IsNoAlphaFormat(state))
    {
        m_pStateContext->DirtyFlags |= DirtyBit(DIRTY_BLEND_STATE_DATA);
    }
    return CPublicStateProcessor::SetColorBufferState(state, slot);
}

bool CGen6PublicStateProcessor::SetRasterState(HANDLE_TYPE state)
{
    if (!CPublicStateProcessor::SetRasterState(state))
    {
        return false;
    }
    // Binding null succeeds but leaves the individual raster values as they were.
    if (state != nullptr)
    {
        // The object's fields are copied out through the ordinary setters at bind time. Their
        // results are ignored, and the return value reflects the base binding alone.
        const SRasterStateData& d = static_cast<const CRasterState*>(state)->m_Data;
        SetFrontfaceFillMode(d.FrontfaceFillMode);
        SetBackfaceFillMode(d.BackfaceFillMode);
        SetCullMode(d.CullMode);
        SetFrontWindingMode(d.FrontWindingMode);
        SetProvokingVertexMode(d.ProvokingVertexMode);
        SetGlobalDepthOffsetConstant(d.DepthOffsetConstant);
        SetGlobalDepthOffsetClamp(d.DepthOffsetClamp);
        SetGlobalDepthOffsetScale(d.DepthOffsetScale);
        SetClipViewportZTestEnable(d.ClipViewportZTestEnable != 0);
        SetScissorRectangleEnable(d.ScissorRectangleEnable != 0);
        SetMultisampleEnable(d.MultisampleEnable != 0, d.MultisampleAntialiasingEnable != 0);
        SetLineAntialiasingEnable(d.LineAntialiasingEnable != 0);
        SetLineWidth(d.LineWidth);
    }
    return true;
}

void CGen6PublicStateProcessor::SetReadAfterWriteHazard()
{
    // The requests below write into the current record, so without one nothing can be recorded.
    if (!HasContext())
    {
        return;
    }
    SetNonPipelinedRenderCacheFlushEnable(true);
    SetPipelinedDepthCacheFlushEnable(true);
    SetTextureCacheFlushEnable(true);
    SetConstantCacheFlushEnable(true);
    SetVertexCacheInvalidateEnable(true);
    // Kept apart from the flush bits so that the hazard itself stays recorded in the record,
    // alongside the requests it raised.
    Soft().ReadAfterWriteHazard = 1;
}

} // namespace GHAL3D
