// CCommandProcessor, the writer of memory-interface and pipeline-control commands: the published command
// sizes, the factory that picks the generation class, and the template that holds one generation's command
// images. The generation classes are in Gen4CommandProcessor.h and Gen6CommandProcessor.h.
#pragma once

#include "GHAL3D/core/CommandTypes.h"
#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/core/ObjectProtocol.h"
#include "GHAL3D/base/Result.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

#include <stdint.h>
#include <string.h>

class GhalInterface;

namespace GHAL3D
{

class CContext;
class CPrivateCommandTransport;
class CGraphicsHeapBlock;

// Bytes each command takes; callers reserve exactly these.
struct SCommandSizes
{
    uint32_t Flush;
    uint32_t Arbitration;
    uint32_t BatchBufferEnd;
    uint32_t BatchBufferStart;
    uint32_t LoadRegisterImmediate;
    uint32_t StoreDataImmediate;
    uint32_t StoreRegisterToMemory;
    uint32_t PipeControl;
    uint32_t PipeControlWithRelocation;
    uint32_t RingTagFlush;
    uint32_t SrcCopyBlt;
};

// Where a handle-form command's relocation points: the heap page holding a block.
struct SHeapRelocation
{
    uint32_t PageHandle; // the page's handle for the kernel driver
    uint32_t PageOffset; // offset inside the 4 KB page
    void* pKernelObject; // the page's kernel object, else that of the resource it belongs to
};

class CCommandProcessor : public kSTD::CObject<CAllocator>
{
public:
    // Picks the class for the render core of the transport's context: 3, 4, 6, 7 and 8; else 2.
    static RETVAL Create(CPrivateCommandTransport* transport, CCommandProcessor*& out);
    static void Delete(CCommandProcessor*& processor) { DeleteObject(processor); }

    // Every writer writes at the cursor and advances it by what it wrote. Addresses are GPU addresses
    // of which only the low 32 bits are used.
    virtual void SendFlush(uint8_t*& cursor, FLUSH_TYPE flags) = 0;
    virtual uint32_t SendRingTagFlush(uint8_t*& cursor, uint32_t tag, FLUSH_TYPE flags) = 0;
    virtual void SendArbitration(uint8_t*& cursor, bool enable) = 0;
    virtual void SendBatchBufferEnd(uint8_t*& cursor) = 0;
    virtual void SendBatchBufferStart(uint8_t*& cursor, const void* address) = 0;
    virtual void SendLoadRegisterImmediate(uint8_t*& cursor, uint32_t reg, uint32_t value) = 0;
    virtual void SendStoreDataImmediate(uint8_t*& cursor, const void* address, uint64_t value) = 0;
    virtual void SendStoreRegisterToMemory(uint8_t*& cursor, const void* address, uint32_t reg) = 0;
    virtual void SendPipelineControl(uint8_t*& cursor, FLUSH_TYPE flags, PIPELINE_OPERATION operation,
                                     uint64_t value, const void* address, uint32_t offset) = 0;
    virtual void SendSrcCopyBlt(uint8_t*& cursor, uint32_t width, const void* source, uint32_t sourcePitch,
                                const void* destination, uint32_t destinationPitch) = 0;
    virtual void SendLoadRegisterFromMemory(uint8_t*&, const void*, uint32_t) {}
    virtual void SendPredicate(uint8_t*&, PREDICATE_LOADOP, PREDICATE_COMBINEOP, PREDICATE_COMPAREOP) {}
    virtual void SendStoreDataImmediate(uint8_t*& cursor, uint32_t pageHandle, uint32_t offset,
                                        uint64_t value) = 0;
    virtual void SendStoreRegisterToMemory(uint8_t*& cursor, CGraphicsHeapBlock* block, uint32_t offset,
                                           uint32_t reg) = 0;
    virtual void SendPipelineControl(uint8_t*& cursor, FLUSH_TYPE flags, PIPELINE_OPERATION operation,
                                     uint64_t value, CGraphicsHeapBlock* block, uint32_t offset) = 0;
    virtual uint32_t GetPredicateSize() { return 0; }
    virtual RETVAL Initialize();

    const SCommandSizes& GetSizes() const { return m_Sizes; }
    uint32_t GetFlushSize_MAC() const { return m_Sizes.Flush; }
    uint32_t GetPipelineControlSize_MAC() const { return m_Sizes.PipeControl; }
    uint32_t GetPipelineControlSizeQP_MAC() const { return m_Sizes.PipeControlWithRelocation; }
    uint32_t GetStoreDataImmediateSize_MAC() const { return m_Sizes.StoreDataImmediate; }
    uint32_t GetStoreRegisterToMemorySize_MAC() const { return m_Sizes.StoreRegisterToMemory; }
    uint32_t GetSrcCopyBltSize_MAC() const { return m_Sizes.SrcCopyBlt; }
    uint32_t GetRingTagFlushSize_MAC() const { return m_Sizes.RingTagFlush; }
    uint32_t GetLoadRegisterFromMemorySize_MAC() const { return 0; }

    CPrivateCommandTransport* GetTransport() const { return m_pTransport; }

protected:
    explicit CCommandProcessor(CPrivateCommandTransport* transport);

    // The transport's context and its client (null when there is none).
    CContext* ContextOf() const;
    GhalInterface* ClientOf() const;

    static void Put(uint8_t*& cursor, const void* bytes, uint32_t count)
    {
        memcpy(cursor, bytes, count);
        cursor += count;
    }
    // No-operation dwords.
    static void PutZeros(uint8_t*& cursor, uint32_t count)
    {
        memset(cursor, 0, count);
        cursor += count;
    }
    // Bytes from the cursor to the next 64-byte line of the buffer, 0 when on one.
    static uint32_t DistanceToLine(const uint8_t* cursor)
    {
        const uint32_t rest = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cursor) & 63u);
        return rest == 0 ? 0 : 64 - rest;
    }
    static uint32_t Low32(const void* address)
    {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
    }
    // The heap page and position of a block plus an offset into it.
    static SHeapRelocation Relocate(const CGraphicsHeapBlock* block, uint32_t offset);

    SCommandSizes m_Sizes;
    uint32_t m_Spare;
    CPrivateCommandTransport* m_pTransport;
};

// One generation's command images and the writers that differ only in their field masks. Ctx has the
// images Arbitration[1], BatchBufferEnd[1], BatchBufferStart[2], LoadRegisterImmediate[3],
// StoreDataImmediateRelocation[3] + StoreDataImmediate[5], StoreRegisterMemRelocation[3] +
// StoreRegisterMem[3], and the masks kBatchBufferStartAddressMask and kStoreRegisterMask.
template <class Ctx>
class CCommandProcessorTemplate : public CCommandProcessor
{
public:
    void SendBatchBufferStart(uint8_t*& cursor, const void* address) override
    {
        constexpr uint32_t mask = Ctx::kBatchBufferStartAddressMask;
        m_Images.BatchBufferStart[1] = (Low32(address) & mask) | (m_Images.BatchBufferStart[1] & ~mask);
        Put(cursor, m_Images.BatchBufferStart, 8);
    }
    void SendStoreDataImmediate(uint8_t*& cursor, const void* address, uint64_t value) override
    {
        m_Images.StoreDataImmediate[2] = Low32(address) & ~3u;
        m_Images.StoreDataImmediate[3] = static_cast<uint32_t>(value);
        m_Images.StoreDataImmediate[4] = static_cast<uint32_t>(value >> 32);
        PlaceOnLine(cursor, 20, [this](uint8_t*& c) { Put(c, m_Images.StoreDataImmediate, 20); });
    }
    void SendStoreDataImmediate(uint8_t*& cursor, uint32_t pageHandle, uint32_t offset, uint64_t value) override
    {
        uint32_t* header = m_Images.StoreDataImmediateRelocation;
        header[0] = 0;
        header[1] = pageHandle;
        header[2] = offset;
        m_Images.StoreDataImmediate[2] &= 3u;
        m_Images.StoreDataImmediate[3] = static_cast<uint32_t>(value);
        m_Images.StoreDataImmediate[4] = static_cast<uint32_t>(value >> 32);
        PlaceOnLine(cursor, 32,
                    [this, header](uint8_t*& c)
                    {
                        uint8_t* payload = nullptr;
                        c = m_pClient->writeStoreDataImmediateToken(c, 7, payload);
                        // Handle, offset and the five command dwords.
                        memcpy(payload, header + 1, 28);
                        Put(c, header + 1, 28);
                    });
    }
    void SendStoreRegisterToMemory(uint8_t*& cursor, const void* address, uint32_t reg) override
    {
        SetStoreRegister(reg);
        m_Images.StoreRegisterMem[2] = Low32(address) & ~3u;
        Put(cursor, m_Images.StoreRegisterMem, 12);
    }
    void SendStoreRegisterToMemory(uint8_t*& cursor, CGraphicsHeapBlock* block, uint32_t offset,
                                   uint32_t reg) override
    {
        const SHeapRelocation r = Relocate(block, offset);
        uint32_t* header = m_Images.StoreRegisterMemRelocation;
        header[0] = 0;
        header[1] = r.PageHandle;
        header[2] = r.PageOffset;
        SetStoreRegister(reg);
        m_Images.StoreRegisterMem[2] &= 3u;
        uint8_t* payload = nullptr;
        cursor = m_pClient->writeStoreRegisterToMemoryToken(cursor, r.pKernelObject, 6, payload);
        memcpy(payload, header, 24);
        Put(cursor, header + 1, 20);
    }
    using CCommandProcessor::SendStoreDataImmediate;
    using CCommandProcessor::SendStoreRegisterToMemory;

    void SendArbitration(uint8_t*& cursor, bool enable) override
    {
        m_Images.Arbitration[0] = (m_Images.Arbitration[0] & ~1u) | (enable ? 1u : 0u);
        Put(cursor, m_Images.Arbitration, 4);
    }
    void SendBatchBufferEnd(uint8_t*& cursor) override { Put(cursor, m_Images.BatchBufferEnd, 4); }
    void SendLoadRegisterImmediate(uint8_t*& cursor, uint32_t reg, uint32_t value) override
    {
        m_Images.LoadRegisterImmediate[1] = (m_Images.LoadRegisterImmediate[1] & 3u) | (reg & ~3u);
        m_Images.LoadRegisterImmediate[2] = value;
        Put(cursor, m_Images.LoadRegisterImmediate, 12);
    }
    RETVAL Initialize() override
    {
        const RETVAL result = CCommandProcessor::Initialize();
        if (Failed(result))
        {
            return result;
        }
        m_Sizes.Flush = 4;
        m_Sizes.Arbitration = 4;
        m_Sizes.BatchBufferEnd = 4;
        m_Sizes.BatchBufferStart = 8;
        m_Sizes.LoadRegisterImmediate = 12;
        m_Sizes.StoreDataImmediate = 20;
        return result;
    }

    const Ctx& GetImages() const { return m_Images; }

    GhalInterface* GetClient() const { return m_pClient; }

protected:
    explicit CCommandProcessorTemplate(CPrivateCommandTransport* transport)
        : CCommandProcessor(transport), m_pClient(ClientOf())
    {
    }

    // Writes 'bytes' of command through 'write' so that it neither starts on nor crosses a 64-byte line
    // of the buffer when workaround 15.0 asks for it: 'bytes' of no-operation before or after.
    template <class Writer>
    void PlaceOnLine(uint8_t*& cursor, uint32_t bytes, Writer write)
    {
        if (!IsWorkaroundSet(m_pClient, 15, 0))
        {
            write(cursor);
            return;
        }
        const uint32_t distance = DistanceToLine(cursor);
        if (distance == 0 || distance < bytes)
        {
            PutZeros(cursor, bytes);
            write(cursor);
        }
        else
        {
            write(cursor);
            PutZeros(cursor, bytes);
        }
    }

    void SetStoreRegister(uint32_t reg)
    {
        constexpr uint32_t mask = Ctx::kStoreRegisterMask;
        m_Images.StoreRegisterMem[1] = (m_Images.StoreRegisterMem[1] & ~mask) | (reg & mask);
    }

    Ctx m_Images;
    GhalInterface* m_pClient;
};

} // namespace GHAL3D
