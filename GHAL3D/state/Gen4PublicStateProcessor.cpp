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

#include <cstring>

namespace GHAL3D
{

namespace
{

// What a stream-output target's resource keeps: the companion's buffer state and how many surfaces
// asked for it, so that the last one gives it back.
struct SStreamIndexRecord
{
    CBufferState* BufferState;
    uint32_t Users;
};

CResource* RecordHolder(CResource* resource)
{
    if (resource == nullptr)
    {
        return nullptr;
    }
    if (resource->m_pStreamOutputIndexRecord != nullptr)
    {
        return resource;
    }
    CResource* parent = resource->GetParent();
    return parent != nullptr && parent->m_pStreamOutputIndexRecord != nullptr ? parent : nullptr;
}

CResource* ResourceOf(CSurfaceState* state)
{
    return state != nullptr ? static_cast<CResource*>(state->m_pResource) : nullptr;
}

} // namespace

CGen4PublicStateProcessor::CGen4PublicStateProcessor(CContext* context)
    : Base(context), m_pGen4Context(nullptr), m_pClient(nullptr), m_ForceUrbFence(0)
{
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
    m_pGen4Context = static_cast<SGen4StateProcessorContext*>(const_cast<void*>(record));
    if (m_pGen4Context != nullptr)
    {
        m_pGen4Context->Sw.Gen4DirtyFlags = ~0ull;
        m_pGen4Context->Sw.BindPipelineDirtyFlags = kGen4BindPipelineResetFlags;
    }
}

bool CGen4PublicStateProcessor::Workaround(uint32_t byte, uint32_t bit) const
{
    const GhalInterface* client = m_pClient;
    if (client == nullptr && m_pContext != nullptr)
    {
        client = m_pContext->GetClient();
    }
    return IsWorkaroundSet(client, byte, bit);
}

void CGen4PublicStateProcessor::MarkDepthBufferTie(SGen4StateProcessorContext* c) const
{
    if (Workaround(40, 5))
    {
        c->Sw.BindPipelineDirtyFlags |= Bit64(B_DEPTH_BUFFER);
    }
}

bool CGen4PublicStateProcessor::PackUnit(SGen4StateProcessorContext* c, uint32_t* unit, uint32_t indirect,
                                         uint32_t dword, uint32_t lo, uint32_t hi, uint32_t value)
{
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
    m_pGen4Context->ColorClearBpp = bpp;
    return true;
}

// Stream vertex buffer index resources.

RETVAL CGen4PublicStateProcessor::CreateStreamVertexBufferIndexResource(CSurfaceState* state)
{
    CResource* resource = ResourceOf(state);
    if (resource == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    if (CResource* holder = RecordHolder(resource))
    {
        ++static_cast<SStreamIndexRecord*>(holder->m_pStreamOutputIndexRecord)->Users;
        return RETVAL_SUCCESS;
    }
    const uint32_t size = 4 * GetMaxNumOfThreadsWritingToSO();
    CPrivateResource* companion = nullptr;
    RETVAL result =
        CPrivateResource::Create(m_pContext != nullptr ? m_pContext->GetResourceManager() : nullptr,
                                 PRIVATE_RESOURCE_TYPE_GENERAL, size, 0x1003F, companion);
    if (Failed(result))
    {
        return result;
    }
    result = ZeroFill(companion, size);
    CBufferState* buffer = nullptr;
    if (Succeeded(result))
    {
        result = CBufferState::Create(27, 0, GetMaxNumOfThreadsWritingToSO(), companion, buffer);
    }
    SStreamIndexRecord* record = nullptr;
    if (Succeeded(result))
    {
        record = static_cast<SStreamIndexRecord*>(CAllocator::Allocate(sizeof(SStreamIndexRecord)));
        if (record == nullptr)
        {
            result = RETVAL_OUT_OF_MEMORY;
        }
    }
    if (Failed(result))
    {
        if (buffer != nullptr)
        {
            CBufferState::Delete(buffer);
        }
        CPrivateResource::Delete(companion);
        return result;
    }
    record->BufferState = buffer;
    record->Users = 1;
    resource->m_pStreamOutputIndexRecord = record;
    return result;
}

CResource* CGen4PublicStateProcessor::GetStreamVertexBufferIndexResource(CResource* resource)
{
    CResource* holder = RecordHolder(resource);
    return holder != nullptr ? static_cast<SStreamIndexRecord*>(holder->m_pStreamOutputIndexRecord)
                                   ->BufferState->m_pResource
                             : nullptr;
}

CBufferState* CGen4PublicStateProcessor::GetStreamVertexBufferIndexState(CResource* resource)
{
    CResource* holder = RecordHolder(resource);
    return holder != nullptr ? static_cast<SStreamIndexRecord*>(holder->m_pStreamOutputIndexRecord)->BufferState
                             : nullptr;
}

void CGen4PublicStateProcessor::DeleteStreamVertexBufferIndexResource(CSurfaceState* state)
{
    CResource* holder = RecordHolder(ResourceOf(state));
    if (holder == nullptr)
    {
        return;
    }
    SStreamIndexRecord* record = static_cast<SStreamIndexRecord*>(holder->m_pStreamOutputIndexRecord);
    if (--record->Users != 0)
    {
        return;
    }
    holder->m_pStreamOutputIndexRecord = nullptr;
    CBufferState* buffer = record->BufferState;
    CAllocator::Free(record);
    CPrivateResource* companion = static_cast<CPrivateResource*>(
        static_cast<CBufferResource*>(static_cast<CResource*>(buffer->m_pResource)));
    CBufferState::Delete(buffer);
    CPrivateResourceManager* manager = m_pContext != nullptr ? m_pContext->GetResourceManager() : nullptr;
    if (manager == nullptr || !manager->DeferDelete(companion))
    {
        CPrivateResource::Delete(companion);
    }
}

} // namespace GHAL3D
