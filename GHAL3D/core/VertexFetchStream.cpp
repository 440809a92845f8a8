// CPrivateVertexFetchStream: the 33 vertex streams and the index stream, binding and giving memory back.
#include "GHAL3D/core/VertexFetchStream.h"

#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/core/ResourceStreamManager.h"
#include "GHAL3D/core/StateProcessorInterface.h"
#include "kstd/MemCopy.h"

namespace GHAL3D
{

// Copies client vertex and index data into streams and points the state processor at the copies.
// The constructor leaves the stream pointers null, so Initialize has to succeed before anything is
// bound. SetVertexBuffer and SetIndexBuffer share Stream, which grows the stream when needed,
// allocates a block and fills it; after that the resource manager and the state processor learn of
// the new buffer. The in-use flags set on the way decide which streams the Free functions may
// empty.
CPrivateVertexFetchStream::CPrivateVertexFetchStream(CContext* context)
    : m_LargestVertexRequest(kLargestRequest), m_LargestIndexRequest(kLargestRequest), m_VertexStreamSize{},
      m_IndexStreamSize(kInitialStreamSize), m_VertexAvailableSize{}, m_IndexAvailableSize(kInitialStreamSize),
      m_pContext(context), m_pVertexStreams{}, m_pIndexStream(nullptr), m_VertexInUse{}, m_IndexInUse(0)
{
    // These sizes must equal the ones Initialize passes to the stream managers, because Stream
    // compares requests with the recorded size and not with the manager's own.
    for (uint32_t i = 0; i < kVertexSlots; ++i)
    {
        m_VertexStreamSize[i] = kInitialStreamSize;
        m_VertexAvailableSize[i] = kInitialStreamSize;
    }
}

CPrivateVertexFetchStream::~CPrivateVertexFetchStream()
{
    // Iterates by reference so that Delete works on the member itself. After a failed Initialize
    // some entries are still null and are passed on as well.
    for (CResourceStreamManager*& stream : m_pVertexStreams)
    {
        CResourceStreamManager::Delete(stream);
    }
    CResourceStreamManager::Delete(m_pIndexStream);
}

RETVAL CPrivateVertexFetchStream::Create(CContext* context, CPrivateVertexFetchStream*& out)
{
    return CreateWithOwner<CPrivateVertexFetchStream>(context, out);
}

RETVAL CPrivateVertexFetchStream::Initialize()
{
    RETVAL result = CPublicVertexFetchStream::Initialize();
    CPrivateResourceManager* manager = m_pContext->GetResourceManager();
    // Stops at the first failure and leaves the later slots null, which is why FreeVertexBuffers
    // tests each pointer.
    for (uint32_t i = 0; i < kVertexSlots && Succeeded(result); ++i)
    {
        result = CResourceStreamManager::Create(PRIVATE_RESOURCE_TYPE_STREAM_3, kInitialStreamSize, manager,
                                                m_pVertexStreams[i]);
    }
    if (Succeeded(result))
    {
        result = CResourceStreamManager::Create(PRIVATE_RESOURCE_TYPE_STREAM_4, kInitialStreamSize, manager,
                                                m_pIndexStream);
    }
    // Render core 7 names each vertex heap in the command buffer that reads it: a heap handed over is
    // not written again while that buffer runs.
    if (Succeeded(result) && m_pContext->GetRenderCore() == GFXCORE_GEN5_75)
    {
        for (CResourceStreamManager* stream : m_pVertexStreams)
        {
            stream->SetFenceHandedOver(true);
        }
        m_pIndexStream->SetFenceHandedOver(true);
    }
    return result;
}

bool CPrivateVertexFetchStream::RoundStreamSize(uint32_t bytes, uint32_t& size)
{
    // The sum is made in 64 bits so that it cannot wrap. 1 gives 4096, 4096 stays, 4097 gives
    // 8192; anything above 0xFFFFF000 rounds to 2^32, which is refused with size left as it was.
    const uint64_t rounded = (uint64_t(bytes) + 4095u) & ~uint64_t(4095u);
    if (rounded > UINT32_MAX)
    {
        return false;
    }
    size = static_cast<uint32_t>(rounded);
    return true;
}

RETVAL CPrivateVertexFetchStream::Stream(CResourceStreamManager* stream, uint32_t& streamSize,
                                         uint32_t& available, const void* data, uint32_t bytes, void** cpu,
                                         CPrivateResource*& buffer, uint32_t& offset)
{
    // Streams grow here and do not shrink: 5000 bytes against 4096 resize to 8192. The recorded
    // size changes after the resize has worked, so a failed attempt is tried again on the next
    // request.
    if (streamSize < bytes)
    {
        uint32_t size = 0;
        if (!RoundStreamSize(bytes, size) || !stream->ResizeStream(size))
        {
            return RETVAL_FAILURE;
        }
        streamSize = size;
    }
    RETVAL result = stream->Allocate(bytes, 64, buffer, offset);
    if (Failed(result))
    {
        return result;
    }
    // Recorded before the copy, since the block is already taken even if filling it fails.
    available = stream->GetCurrentAvailableSize();
    if (!CResourceStreamManager::FillBlock(buffer, offset, data, bytes, cpu))
    {
        // Replaces the success bit with the failure bit and keeps any other bits Allocate
        // reported: 1 becomes 2.
        return (result & ~RETVAL_SUCCESS) | RETVAL_FAILURE;
    }
    return result;
}

RETVAL CPrivateVertexFetchStream::SetVertexBuffer(uint32_t slot, const void* data, uint32_t pitch, uint32_t count,
                                                  void** cpu)
{
    if (slot >= kVertexSlots)
    {
        return RETVAL_FAILURE;
    }
    CPrivateResourceManager* manager = m_pContext->GetResourceManager();
    CStateProcessorInterface* state = m_pContext->GetStateProcessor();
    // A 32-bit product could wrap: 65536 * 65537 would come out as 65536 and pass the limit below
    // with far too little room.
    const uint64_t bytes = uint64_t(pitch) * count;
    // Exactly 8 MB is still accepted: pitch 32 with 262144 vertices binds, one vertex more
    // unbinds. The caller gets success either way and can tell by IsVertexSlotInUse.
    if (bytes == 0 || bytes > m_LargestVertexRequest)
    {
        if (manager != nullptr)
        {
            manager->SetActiveVertexBuffer(slot, nullptr);
        }
        m_VertexInUse[slot] = 0;
        if (state != nullptr)
        {
            state->SetVertexBuffer(slot, nullptr);
            state->SetVertexBufferAddressOffset(slot, 0);
            state->SetVertexBufferPitch(slot, 0);
        }
        return RETVAL_SUCCESS;
    }
    CPrivateResource* buffer = nullptr;
    uint32_t offset = 0;
    const RETVAL result = Stream(m_pVertexStreams[slot], m_VertexStreamSize[slot], m_VertexAvailableSize[slot],
                                 data, static_cast<uint32_t>(bytes), cpu, buffer, offset);
    // Leaves before any binding call, so the slot keeps its earlier buffer and in-use flag.
    if (Failed(result))
    {
        return result;
    }
    if (manager != nullptr)
    {
        manager->SetActiveVertexBuffer(slot, buffer);
    }
    m_VertexInUse[slot] = 1;
    if (state != nullptr)
    {
        state->SetVertexBuffer(slot, buffer);
        state->SetVertexBufferAddressOffset(slot, offset);
        state->SetVertexBufferPitch(slot, pitch);
    }
    return result;
}

RETVAL CPrivateVertexFetchStream::SetIndexBuffer(const void* data, SURFACE_FORMAT format, uint32_t count,
                                                 void** cpu)
{
    CPrivateResourceManager* manager = m_pContext->GetResourceManager();
    CStateProcessorInterface* state = m_pContext->GetStateProcessor();
    // Bits become bytes before the multiplication: six 16-bit indices need 12 bytes. An element
    // size below 8 bits gives 0 and unbinds.
    const uint64_t bytes = uint64_t(GetFormatElementSize(format) / 8) * count;
    if (bytes == 0 || bytes > m_LargestIndexRequest)
    {
        if (manager != nullptr)
        {
            manager->SetActiveIndexBuffer(nullptr);
        }
        m_IndexInUse = 0;
        if (state != nullptr)
        {
            // The format set by the last bind stays in the state processor; the next successful
            // bind sets it again.
            state->SetIndexBuffer(nullptr);
            state->SetIndexBufferAddressOffset(0);
        }
        return RETVAL_SUCCESS;
    }
    CPrivateResource* buffer = nullptr;
    uint32_t offset = 0;
    const RETVAL result = Stream(m_pIndexStream, m_IndexStreamSize, m_IndexAvailableSize, data,
                                 static_cast<uint32_t>(bytes), cpu, buffer, offset);
    if (Failed(result))
    {
        return result;
    }
    if (manager != nullptr)
    {
        manager->SetActiveIndexBuffer(buffer);
    }
    m_IndexInUse = 1;
    if (state != nullptr)
    {
        state->SetIndexBuffer(buffer);
        state->SetIndexBufferAddressOffset(offset);
        state->SetIndexBufferFormat(format);
    }
    return result;
}

bool CPrivateVertexFetchStream::FreeVertexBuffers()
{
    bool freed = false;
    for (uint32_t i = 0; i < kVertexSlots; ++i)
    {
        if (m_VertexInUse[i] == 0 && m_pVertexStreams[i] != nullptr)
        {
            // FreeStream stands left of the || so that it runs for every idle slot; the other way
            // round, the loop would free nothing more after its first success.
            freed = m_pVertexStreams[i]->FreeStream() || freed;
        }
    }
    return freed;
}

bool CPrivateVertexFetchStream::FreeIndexBuffers()
{
    return m_IndexInUse == 0 && m_pIndexStream != nullptr && m_pIndexStream->FreeStream();
}

bool CPrivateVertexFetchStream::FreeVideoMemory()
{
    // Both calls are made before the || below, which would otherwise skip the index stream once a
    // vertex stream had been freed.
    const bool vertices = FreeVertexBuffers();
    const bool indices = FreeIndexBuffers();
    return vertices || indices;
}

bool CPrivateVertexFetchStream::FreeSystemMemory()
{
    return FreeVideoMemory();
}

} // namespace GHAL3D
