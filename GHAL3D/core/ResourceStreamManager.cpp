// CResourceStreamManager: the fill allocator over the current buffer, buffer replacement and resizing.
#include "GHAL3D/core/ResourceStreamManager.h"

#include "GHAL3D/core/ResourceManager.h"
#include "kstd/MemCopy.h"

namespace GHAL3D
{

// Hands out pieces of one mapped buffer at a time, replacing the buffer when it is full or may
// still be read by the GPU. Allocate drives this: it retires the old buffer, creates and locks a
// new one, and turns the allocator's address into an offset. The allocator and the current buffer
// must restart together, which is why replacement, freeing and resizing all go through
// RetireBuffer. With m_FenceHandedOver set, m_LastUseTag decides whether a buffer can be filled
// further or released.
CResourceStreamManager::CResourceStreamManager(PRIVATE_RESOURCE_TYPE type, uint32_t streamSize,
                                               CPrivateResourceManager* manager)
    : m_pResourceManager(manager), m_Type(type), m_pAllocator(nullptr), m_pCurrentBuffer(nullptr),
      m_StreamSize(streamSize), m_FenceHandedOver(0), m_pKept{}
{
}

RETVAL CResourceStreamManager::Create(PRIVATE_RESOURCE_TYPE type, uint32_t streamSize,
                                      CPrivateResourceManager* manager, CResourceStreamManager*& out)
{
    return CompleteCreate(new CResourceStreamManager(type, streamSize, manager), out);
}

CResourceStreamManager::~CResourceStreamManager()
{
    delete m_pAllocator;
    m_pAllocator = nullptr;
    CPrivateResource::Delete(m_pCurrentBuffer);
    for (CPrivateResource*& kept : m_pKept)
    {
        CPrivateResource::Delete(kept);
    }
}

RETVAL CResourceStreamManager::Initialize()
{
    // The allocator only counts addresses from kAllocatorBase; the buffer behind them is created
    // by the first Allocate.
    m_pAllocator = new CFillAllocator(kAllocatorBase, m_StreamSize);
    return m_pAllocator != nullptr ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
}

RESOURCE_BINDING CResourceStreamManager::BindingOf(PRIVATE_RESOURCE_TYPE type)
{
    switch (type)
    {
    case PRIVATE_RESOURCE_TYPE_GENERAL:
        return 0x10000;
    case PRIVATE_RESOURCE_TYPE_STREAM_3:
        return 16384;
    case PRIVATE_RESOURCE_TYPE_STREAM_4:
        return 32768;
    case PRIVATE_RESOURCE_TYPE_STREAM_5:
        return 4032;
    default:
        return 0;
    }
}

void CResourceStreamManager::RetireBuffer()
{
    if (m_pCurrentBuffer != nullptr)
    {
        m_pCurrentBuffer->Unlock();
        // Runs first so that finished buffers free their places in m_pKept for the current one.
        ReleaseCompletedKept();
        if (m_FenceHandedOver != 0 && m_pResourceManager != nullptr &&
            !m_pResourceManager->IsTagComplete(m_pCurrentBuffer->m_LastUseTag))
        {
            // Kept until the command buffer that reads it completes: a deferred deletion would unmap
            // it at the next boundary, while that buffer may still run.
            for (CPrivateResource*& kept : m_pKept)
            {
                if (kept == nullptr)
                {
                    kept = m_pCurrentBuffer;
                    // The reference has moved to the kept slot; the null pointer keeps the code
                    // below from releasing it as well.
                    m_pCurrentBuffer = nullptr;
                    break;
                }
            }
        }
        if (m_pCurrentBuffer != nullptr &&
            (m_pResourceManager == nullptr || !m_pResourceManager->DeferDelete(m_pCurrentBuffer)))
        {
            // Not deferrable: the reference is still ours to drop.
            CPrivateResource::Delete(m_pCurrentBuffer);
        }
        m_pCurrentBuffer = nullptr;
    }
    if (m_pAllocator != nullptr)
    {
        // Offsets start again at 0 for the next buffer; without the reset they would carry on from
        // the retired one.
        m_pAllocator->Reset();
    }
}

namespace
{

bool Running(CPrivateResourceManager& manager, const CPrivateResource& buffer)
{
    // A buffer used only by the open command buffer is not running yet. With dispatch 4, issued 7
    // and completed 3, tag 6 is open and so not running, while tag 4 has been handed over but not
    // completed and is running.
    return !manager.IsTagInOpenBuffer(buffer.m_LastUseTag) && !manager.IsTagComplete(buffer.m_LastUseTag);
}

} // namespace

bool CResourceStreamManager::CurrentBufferRunning()
{
    return m_FenceHandedOver != 0 && m_pCurrentBuffer != nullptr && m_pResourceManager != nullptr &&
           Running(*m_pResourceManager, *m_pCurrentBuffer);
}

void CResourceStreamManager::ReleaseCompletedKept()
{
    if (m_pResourceManager == nullptr)
    {
        return;
    }
    for (CPrivateResource*& kept : m_pKept)
    {
        if (kept != nullptr && m_pResourceManager->IsTagComplete(kept->m_LastUseTag))
        {
            // On success the deferred list owns the reference; on false it is still held here and
            // must be dropped.
            if (!m_pResourceManager->DeferDelete(kept))
            {
                CPrivateResource::Delete(kept);
            }
            kept = nullptr;
        }
    }
}

RETVAL CResourceStreamManager::Allocate(uint32_t n, uint32_t alignment, CPrivateResource*& buffer,
                                        uint32_t& offset)
{
    offset = 0;
    buffer = nullptr;
    // A request larger than the stream would exhaust every new buffer, so it is refused before the
    // loop. Both outputs are already cleared at this point.
    if (n > m_StreamSize || m_pAllocator == nullptr)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = RETVAL_SUCCESS;
    if (m_FenceHandedOver != 0)
    {
        ReleaseCompletedKept();
    }
    if (CurrentBufferRunning())
    {
        // Moves past a buffer the GPU may still read rather than writing into it.
        RetireBuffer();
    }
    for (;;)
    {
        // Set by the previous round when the buffer had no room. Retiring it forces a new buffer
        // below, and the result of that Create overwrites the exhausted code.
        if ((result & RETVAL_CODE_STREAM_EXHAUSTED) != 0)
        {
            RetireBuffer();
        }
        if (m_pCurrentBuffer == nullptr)
        {
            result = CPrivateResource::Create(m_pResourceManager, m_Type, m_StreamSize, BindingOf(m_Type),
                                              m_pCurrentBuffer, PRIVATE_RESOURCE_USAGE_GENERAL);
            if (Failed(result))
            {
                return result;
            }
            if (m_pCurrentBuffer->Lock(SLockFlags{6}) == nullptr)
            {
                CPrivateResource::Delete(m_pCurrentBuffer);
                return (result & ~(RETVAL_SUCCESS | RETVAL_FAILURE)) | RETVAL_FAILURE;
            }
        }
        const uint64_t address = m_pAllocator->Allocate(n, alignment);
        // Zero means no room. With 4000 of 4096 bytes used, a request for 200 ends here and the
        // next round serves it from a new buffer.
        if (address == 0)
        {
            result = RETVAL_CODE_STREAM_EXHAUSTED;
            continue;
        }
        // Removes the allocator's base: the first address equals the base and gives offset 0.
        offset = static_cast<uint32_t>(address ^ kAllocatorBase);
        // The caller gets a plain pointer; no reference is added for it here.
        buffer = m_pCurrentBuffer;
        if (m_FenceHandedOver != 0 && m_pResourceManager != nullptr)
        {
            // One tag covers the whole buffer, so the latest allocation decides how long it counts
            // as in use.
            m_pCurrentBuffer->m_LastUseTag = m_pResourceManager->GetIssuedTag();
        }
        return RETVAL_SUCCESS;
    }
}

bool CResourceStreamManager::FreeStream()
{
    // Read before RetireBuffer, which leaves the pointer null.
    const bool had = m_pCurrentBuffer != nullptr;
    RetireBuffer();
    return had;
}

bool CResourceStreamManager::ResizeStream(uint32_t size)
{
    // The current buffer has the old size, so it goes first. m_StreamSize changes only once the
    // allocator has accepted the new size, which keeps the two equal; after a failure the next
    // Allocate creates a buffer of the old size.
    RetireBuffer();
    if (m_pAllocator == nullptr || !m_pAllocator->Resize(size))
    {
        return false;
    }
    m_StreamSize = size;
    return true;
}

uint32_t CResourceStreamManager::GetCurrentAvailableSize() const
{
    return m_pAllocator != nullptr ? static_cast<uint32_t>(m_pAllocator->GetFreeSpace()) : 0;
}

bool CResourceStreamManager::FillBlock(CPrivateResource* buffer, uint32_t offset, const void* data,
                                       uint64_t bytes, void** cpu)
{
    // Needs a mapped buffer; on false, cpu is not written. The caller must keep offset plus bytes
    // inside the buffer, as no range is tested here.
    if (buffer->m_CpuAddress == 0)
    {
        return false;
    }
    uint8_t* address = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(buffer->m_CpuAddress)) + offset;
    // Null data copies nothing, so a caller can ask for the address alone and fill the block
    // itself.
    if (data != nullptr)
    {
        kSTD::FastMemCopyWC(address, data, bytes);
    }
    if (cpu != nullptr)
    {
        *cpu = address;
    }
    return true;
}

} // namespace GHAL3D
