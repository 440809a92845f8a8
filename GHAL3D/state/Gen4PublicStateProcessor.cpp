// CGen4PublicStateProcessor: construction with the device's capability blocks, the lifecycle around the
// software contexts, the current family context, and the companion counter buffers of stream-output
// target surfaces.
#include "GHAL3D/state/Gen4PublicStateProcessor.h"

#include "GHAL3D/core/Context.h"
#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/StreamOutputIndexBuffers.h"

#include <cstring>

namespace GHAL3D
{

// Fills the capability blocks for the render core once at construction, then tracks which context
// record the setters and queries work on. Initialize keeps the client for workaround checks,
// SetStateProcessorContext switches the record and marks its state dirty, and Finalize drops the
// record. Setters report through dirty bits in that record, while queries fall back to 0 or false
// when none is current. The stream-output methods pass the surface or resource on to
// CStreamOutputIndexBuffers and keep nothing here.
CGen4PublicStateProcessor::CGen4PublicStateProcessor(CContext* context)
    : Base(context), m_pGen4Context(nullptr), m_pClient(nullptr), m_ForceUrbFence(0)
{
    // Zeroed first because a null context or an unlisted core reaches the default case, which
    // fills nothing; capability reads then give 0.
    std::memset(&m_HwCaps, 0, sizeof(m_HwCaps));
    std::memset(&m_SurfaceCaps, 0, sizeof(m_SurfaceCaps));
    std::memset(&m_IzTable, 0, sizeof(m_IzTable));
    const GhalInterface* client = context != nullptr ? context->GetClient() : nullptr;
    switch (context != nullptr ? context->GetRenderCore() : 0)
    {
    case GFXCORE_GEN4_0:
        G4HDL::InitializeCapsGen4_0(client, &m_HwCaps, &m_SurfaceCaps, &m_IzTable);
        break;
    case GFXCORE_GEN4_5:
        G4HDL::InitializeCapsGen4_5(client, &m_HwCaps, &m_SurfaceCaps, &m_IzTable);
        break;
    case GFXCORE_GEN5:
        G4HDL::InitializeCapsGen5_5(client, &m_HwCaps, &m_SurfaceCaps, &m_IzTable);
        break;
    case GFXCORE_GEN5_75:
        G4HDL::InitializeCapsGen5_75(client, &m_HwCaps, &m_SurfaceCaps, &m_IzTable);
        break;
    default:
        break;
    }
}

CGen4PublicStateProcessor::~CGen4PublicStateProcessor() {}

RETVAL CGen4PublicStateProcessor::Initialize()
{
    const RETVAL result = Base::Initialize();
    // Kept whatever the base returned. Until this is set, Workaround() goes through
    // ContextWorkaround instead.
    m_pClient = m_pContext != nullptr ? m_pContext->GetClient() : nullptr;
    return result;
}

void CGen4PublicStateProcessor::Finalize()
{
    Base::Finalize();
    m_pGen4Context = nullptr;
}

void CGen4PublicStateProcessor::SetStateProcessorContext(const void* record)
{
    CPrivateStateProcessor::SetStateProcessorContext(record);
    // The const is cast away because setters write values and dirty bits straight into this
    // record. A null record leaves no current context.
    m_pGen4Context = static_cast<SGen4StateProcessorContext*>(const_cast<void*>(record));
    if (m_pGen4Context != nullptr)
    {
        // What was marked before the switch says nothing about the newly current record, so every
        // family bit is set and the binding flags are overwritten with their reset value, not
        // merged.
        m_pGen4Context->Sw.Gen4DirtyFlags = ~0ull;
        m_pGen4Context->Sw.BindPipelineDirtyFlags = kGen4BindPipelineResetFlags;
    }
}

bool CGen4PublicStateProcessor::ContextWorkaround(uint32_t byte, uint32_t bit) const
{
    return IsWorkaroundSet(m_pContext != nullptr ? m_pContext->GetClient() : nullptr, byte, bit);
}

void CGen4PublicStateProcessor::MarkDepthBufferTie(SGen4StateProcessorContext* c) const
{
    // Without this workaround, depth and stencil enables leave the depth buffer's binding bit
    // alone.
    if (Workaround(40, 5))
    {
        c->Sw.BindPipelineDirtyFlags |= Bit64(B_DEPTH_BUFFER);
    }
}

bool CGen4PublicStateProcessor::PackUnit(SGen4StateProcessorContext* c, uint32_t* unit, uint32_t indirect,
                                         uint32_t dword, uint32_t lo, uint32_t hi, uint32_t value)
{
    // False means the field already held this value, so the unit is not marked and redundant sets
    // cost no re-upload.
    if (!PutField(unit[dword], lo, hi, value))
    {
        return false;
    }
    MarkIndirect(c, indirect);
    return true;
}

VERTEXSTATE_POSITION_SPACE CGen4PublicStateProcessor::GetVertexPositionSpace() const
{
    return m_pGen4Context != nullptr ? m_pGen4Context->Sw.VertexPositionSpace : 0;
}

unsigned CGen4PublicStateProcessor::GetMaxNumOfThreadsWritingToSO() const
{
    return Caps(G4HDL::HWCAPS_SO_THREADS);
}

bool CGen4PublicStateProcessor::SetColorClearBpp(COLOR_CLEAR_BPP bpp)
{
    if (m_pGen4Context == nullptr)
    {
        return false;
    }
    // Stored in the current record only, with no dirty bit raised; another record keeps its own
    // value.
    m_pGen4Context->ColorClearBpp = bpp;
    return true;
}

// Stream vertex buffer index resources: the shared, counted buffers of the target resources.

RETVAL CGen4PublicStateProcessor::CreateStreamVertexBufferIndexResource(CSurfaceState* state)
{
    // The last argument grows with the thread capability: 24 threads give 96, and zeroed
    // capabilities give 0.
    return CStreamOutputIndexBuffers::Create(m_pContext, state, 4 * GetMaxNumOfThreadsWritingToSO());
}

CResource* CGen4PublicStateProcessor::GetStreamVertexBufferIndexResource(CResource* resource)
{
    return CStreamOutputIndexBuffers::Get(resource);
}

CBufferState* CGen4PublicStateProcessor::GetStreamVertexBufferIndexState(CResource* resource)
{
    return CStreamOutputIndexBuffers::GetState(resource);
}

void CGen4PublicStateProcessor::DeleteStreamVertexBufferIndexResource(CSurfaceState* state)
{
    CStreamOutputIndexBuffers::Delete(m_pContext, state);
}

} // namespace GHAL3D
