// CCommandProcessor, the writer of memory-interface and pipeline-control commands: the published command
// sizes, the factory that picks the generation class, and the template that holds one generation's command
// images. The generation classes are in Gen4CommandProcessor.h and Gen6CommandProcessor.h.
#pragma once

#include "GHAL3D/core/CommandTypes.h"
#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/base/Result.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

#include <stddef.h>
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

// A handle-form command as the command stream carries it: the page handle and the offset in the page that
// the kernel driver patches into the command's address, then the command's N dwords.
template <uint32_t N>
struct SRelocatedCommand
{
    uint32_t PageHandle;
    uint32_t PageOffset;
    uint32_t Dw[N];
};

// The patch-list copy of a handle-form command: a placeholder dword, then the command as the stream
// carries it.
template <uint32_t N>
struct SRelocationRecord
{
    uint32_t Placeholder;
    SRelocatedCommand<N> Command;
};

// The handle-form commands. Store data immediate copies the stream form into its patch entry; the others
// copy the record with its placeholder.
typedef SRelocatedCommand<5> SStoreDataImmediateRelocated;
typedef SRelocationRecord<3> SStoreRegisterMemRecord;
typedef SRelocationRecord<4> SGen4PipeControlRecord;
typedef SRelocationRecord<5> SGen6PipeControlRecord;
typedef SRelocationRecord<3> SHardwareCountersRecord; // generation 5.75 counters, generation 6 report

static_assert(sizeof(SStoreDataImmediateRelocated) == 28, "handle, offset and five command dwords");
static_assert(offsetof(SStoreDataImmediateRelocated, PageOffset) == 4, "offset in page at byte 4");
static_assert(offsetof(SStoreDataImmediateRelocated, Dw) == 8, "command at byte 8");
static_assert(sizeof(SStoreRegisterMemRecord) == 24, "placeholder, handle, offset and three dwords");
static_assert(sizeof(SGen4PipeControlRecord) == 28, "placeholder, handle, offset and four dwords");
static_assert(sizeof(SGen6PipeControlRecord) == 32, "placeholder, handle, offset and five dwords");
static_assert(sizeof(SHardwareCountersRecord) == 24, "placeholder, handle, offset and three dwords");
static_assert(offsetof(SGen6PipeControlRecord, Command) == 4, "the stream form follows the placeholder");
static_assert(offsetof(SGen6PipeControlRecord, Command.Dw) == 12, "command at byte 12 of the record");
static_assert(offsetof(SHardwareCountersRecord, Command.Dw) == 12, "command at byte 12 of the record");

// The record of a command image relocated to a heap page.
template <uint32_t N>
SRelocationRecord<N> MakeRelocationRecord(uint32_t pageHandle, uint32_t pageOffset, const uint32_t (&image)[N])
{
    SRelocationRecord<N> record = {0, {pageHandle, pageOffset, {}}};
    memcpy(record.Command.Dw, image, sizeof(record.Command.Dw));
    return record;
}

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
    // A handle-form command: the token whose patch entry receives the whole record, then the command as
    // the stream carries it. writeToken(cursor, dwords, payload) is the client's token writer.
    template <uint32_t N, class TokenWriter>
    static void PutRelocated(uint8_t*& cursor, const SRelocationRecord<N>& record, TokenWriter writeToken)
    {
        uint8_t* payload = nullptr;
        cursor = writeToken(cursor, sizeof(record) / 4, payload);
        memcpy(payload, &record, sizeof(record));
        Put(cursor, &record.Command, sizeof(record.Command));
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
// StoreDataImmediate[5] and StoreRegisterMem[3], and the masks kBatchBufferStartAddressMask and
// kStoreRegisterMask.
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
        m_Images.StoreDataImmediate[2] &= 3u;
        m_Images.StoreDataImmediate[3] = static_cast<uint32_t>(value);
        m_Images.StoreDataImmediate[4] = static_cast<uint32_t>(value >> 32);
        const SStoreDataImmediateRelocated command =
            MakeRelocationRecord(pageHandle, offset, m_Images.StoreDataImmediate).Command;
        PlaceOnLine(cursor, 32,
                    [this, &command](uint8_t*& c)
                    {
                        uint8_t* payload = nullptr;
                        c = m_pClient->writeStoreDataImmediateToken(c, sizeof(command) / 4, payload);
                        memcpy(payload, &command, sizeof(command));
                        Put(c, &command, sizeof(command));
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
        SetStoreRegister(reg);
        m_Images.StoreRegisterMem[2] &= 3u;
        const SStoreRegisterMemRecord record =
            MakeRelocationRecord(r.PageHandle, r.PageOffset, m_Images.StoreRegisterMem);
        PutRelocated(cursor, record,
                     [this, &r](uint8_t* c, uint32_t n, uint8_t*& payload)
                     { return m_pClient->writeStoreRegisterToMemoryToken(c, r.pKernelObject, n, payload); });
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
