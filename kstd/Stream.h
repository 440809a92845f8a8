// kSTD::CStream: append-only byte stream that hands out space in chunks (CBuffer, at least 4096
// bytes each) and joins them into one contiguous block on demand. Instruction streams, kernel images
// and the clear processor's command stream are built in it.
#pragma once

#include "kstd/Buffer.h"
#include "kstd/DynamicArray.h"
#include "kstd/MemCopy.h"
#include "kstd/Object.h"

#include <stdint.h>

namespace kSTD
{

template <class Alloc>
class CStream : public CObject<Alloc>
{
public:
    using CChunk = CBuffer<Alloc>;
    using CChunkArray = CDynamicArray<CChunk*, Alloc>;

    static constexpr uint32_t kMinChunkBytes = 4096;

    CStream() : m_Chunks(0), m_pCurrent(nullptr), m_ChunkCount(0), m_pLinear(nullptr), m_Total(0) {}
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;
    // Destroys every chunk still in the array and the linear block; the array frees its storage.
    ~CStream() override
    {
        CChunk** slots = m_Chunks.GetData();
        const unsigned int count = m_Chunks.GetCount();
        for (unsigned int i = 0; i < count; ++i)
        {
            delete slots[i];
            slots[i] = nullptr;
        }
        delete m_pLinear;
        m_pLinear = nullptr;
        m_pCurrent = nullptr;
    }

    // n writable bytes at the end of the stream, or null when memory cannot be had or the stream
    // would pass 4 GiB (the stream stays usable; total unchanged). Earlier pointers stay valid until
    // GetLinearAddress or destruction.
    unsigned char* GetSpace(unsigned int n)
    {
        if (static_cast<uint64_t>(m_Total) + n > 0xFFFFFFFFull)
        {
            return nullptr;
        }
        if (m_pCurrent == nullptr || m_pCurrent->GetFreeSpace() < n)
        {
            m_pCurrent = nullptr;
            CChunk* chunk = new CChunk();
            if (chunk == nullptr)
            {
                return nullptr;
            }
            if (!chunk->Create(n > kMinChunkBytes ? n : kMinChunkBytes) ||
                !m_Chunks.SetElement(m_ChunkCount, chunk))
            {
                delete chunk;
                return nullptr;
            }
            ++m_ChunkCount;
            m_pCurrent = chunk;
        }
        m_Total += n;
        return m_pCurrent->GetSpace(n);
    }

    // Every byte handed out so far, in order, in one block owned by the stream; null when nothing was
    // written or the block cannot be had (the stream is then unchanged). The block stays valid until
    // the next joining call or destruction.
    unsigned char* GetLinearAddress()
    {
        if (m_ChunkCount == 0)
        {
            return m_pLinear != nullptr ? m_pLinear->GetBaseAddress() : nullptr;
        }
        CChunk** slots = m_Chunks.GetData();
        uint64_t bytes = m_pLinear != nullptr ? m_pLinear->GetUsed() : 0;
        for (uint32_t i = 0; i < m_ChunkCount; ++i)
        {
            if (slots[i] != nullptr)
            {
                bytes += slots[i]->GetUsed();
            }
        }
        if (bytes == 0 || bytes > 0xFFFFFFFFull)
        {
            return nullptr;
        }
        CChunk* joined = new CChunk();
        if (joined == nullptr)
        {
            return nullptr;
        }
        if (!joined->Create(static_cast<uint32_t>(bytes)))
        {
            delete joined;
            return nullptr;
        }
        if (m_pLinear != nullptr)
        {
            Append(*joined, *m_pLinear);
            delete m_pLinear;
        }
        for (uint32_t i = 0; i < m_ChunkCount; ++i)
        {
            if (slots[i] != nullptr)
            {
                Append(*joined, *slots[i]);
                delete slots[i];
                slots[i] = nullptr;
            }
        }
        m_pCurrent = nullptr;
        m_ChunkCount = 0;
        m_pLinear = joined;
        return joined->GetBaseAddress();
    }

    // Empties the stream without freeing memory: every chunk and the linear block are set to nothing
    // used, the total to 0. Requests are then served from the current chunk again.
    void Reset()
    {
        CChunk** slots = m_Chunks.GetData();
        const unsigned int count = m_Chunks.GetCount();
        for (unsigned int i = 0; i < count; ++i)
        {
            if (slots[i] != nullptr)
            {
                slots[i]->Reset();
            }
        }
        if (m_pLinear != nullptr)
        {
            m_pLinear->Reset();
        }
        m_Total = 0;
    }

    // Bytes handed out (the stream's size).
    uint32_t GetTotal() const { return m_Total; }
    const CChunkArray& GetChunks() const { return m_Chunks; }
    CChunk* GetCurrent() const { return m_pCurrent; }
    uint32_t GetChunkCount() const { return m_ChunkCount; }
    CChunk* GetLinear() const { return m_pLinear; }

private:
    static void Append(CChunk& to, const CChunk& from)
    {
        const uint32_t n = from.GetUsed();
        unsigned char* at = to.GetSpace(n);
        if (n != 0)
        {
            FastMemCopy(at, from.GetBaseAddress(), n);
        }
    }

    CChunkArray m_Chunks;
    CChunk* m_pCurrent;
    uint32_t m_ChunkCount;
    CChunk* m_pLinear;
    uint32_t m_Total;
};

} // namespace kSTD
