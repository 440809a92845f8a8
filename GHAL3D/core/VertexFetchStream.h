// The vertex-fetch stream: copies client vertex and index data into per-slot resource streams for one
// draw and binds buffer, offset and pitch on the state processor.
#pragma once

#include "GHAL3D/core/FormatInfo.h"
#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/base/Result.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

#include <stdint.h>

namespace GHAL3D
{

class CContext;
class CResourceStreamManager;
class CPrivateResource;

class CPublicVertexFetchStream : public kSTD::CObject<CAllocator>
{
public:
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }

    // Give cached GPU or system memory back; true when something was freed.
    virtual bool FreeVideoMemory() = 0;
    virtual bool FreeSystemMemory() = 0;
};

class CPrivateVertexFetchStream : public CPublicVertexFetchStream
{
public:
    static constexpr uint32_t kVertexSlots = 33;
    static constexpr uint32_t kLargestRequest = 0x800000; // 8 MB
    static constexpr uint32_t kInitialStreamSize = 4096;

    explicit CPrivateVertexFetchStream(CContext* context = nullptr);
    ~CPrivateVertexFetchStream() override;

    static RETVAL Create(CContext* context, CPrivateVertexFetchStream*& out);
    static void Delete(CPrivateVertexFetchStream*& object) { DeleteObject(object); }

    // Copies pitch * count bytes (when data is not null) into the slot's stream and binds them; 0 bytes or
    // more than 8 MB unbind the slot and answer 1. The CPU address of the copy goes to 'cpu' when given.
    virtual RETVAL SetVertexBuffer(uint32_t slot, const void* data, uint32_t pitch, uint32_t count,
                                   void** cpu = nullptr);
    virtual RETVAL SetIndexBuffer(const void* data, SURFACE_FORMAT format, uint32_t count, void** cpu = nullptr);
    RETVAL Initialize() override;
    virtual void DebugPrint() const {}

    bool FreeVertexBuffers();
    bool FreeIndexBuffers();
    bool FreeVideoMemory() override;
    bool FreeSystemMemory() override;

    CResourceStreamManager* GetVertexStream(uint32_t slot) const
    {
        return slot < kVertexSlots ? m_pVertexStreams[slot] : nullptr;
    }
    CResourceStreamManager* GetIndexStream() const { return m_pIndexStream; }
    uint32_t GetVertexStreamSize(uint32_t slot) const { return slot < kVertexSlots ? m_VertexStreamSize[slot] : 0; }
    uint32_t GetVertexAvailableSize(uint32_t slot) const
    {
        return slot < kVertexSlots ? m_VertexAvailableSize[slot] : 0;
    }
    bool IsVertexSlotInUse(uint32_t slot) const { return slot < kVertexSlots && m_VertexInUse[slot] != 0; }
    bool IsIndexInUse() const { return m_IndexInUse != 0; }

    // A stream's size for a request: the bytes rounded up to whole 4 KB pages; false when that does not
    // fit in 32 bits.
    static bool RoundStreamSize(uint32_t bytes, uint32_t& size);

private:
    // Steps 2 and 3 shared by both kinds: resize, allocate, copy.
    RETVAL Stream(CResourceStreamManager* stream, uint32_t& streamSize, uint32_t& available, const void* data,
                  uint32_t bytes, void** cpu, CPrivateResource*& buffer, uint32_t& offset);

    uint32_t m_LargestVertexRequest;
    uint32_t m_LargestIndexRequest;
    uint32_t m_VertexStreamSize[kVertexSlots];
    uint32_t m_IndexStreamSize;
    uint32_t m_VertexAvailableSize[kVertexSlots];
    uint32_t m_IndexAvailableSize;
    CContext* m_pContext;
    CResourceStreamManager* m_pVertexStreams[kVertexSlots];
    CResourceStreamManager* m_pIndexStream;
    uint8_t m_VertexInUse[kVertexSlots];
    uint8_t m_IndexInUse;
};

} // namespace GHAL3D
