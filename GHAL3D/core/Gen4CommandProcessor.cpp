// CGen4CommandProcessor: the initial images, the size table and the writers shared by the generation 4
// family (flush, batch-buffer start, data and register stores, blit).
#include "GHAL3D/core/Gen4CommandProcessor.h"

#include "GHAL3D/core/GhalInterface.h"

#include <string.h>

namespace GHAL3D
{

void InitializeGen4CommandImages(SGen4CommandProcessorContext& images)
{
    memset(&images, 0, sizeof(images));
    images.Arbitration[0] = 0x04000000;
    images.BatchBufferEnd[0] = 0x05000000;
    images.BatchBufferStart[0] = 0x18800680;
    images.Flush[0] = 0x02000004;
    images.LoadRegisterImmediate[0] = 0x11000001;
    images.StoreDataImmediate[0] = 0x10400003;
    images.StoreRegisterMem[0] = 0x12400001;
    // Colour depth 3, raster operation 0xCC (source copy), height 1.
    images.SrcCopyBlt[0] = 0x50F00004;
    images.SrcCopyBlt[1] = (3u << 24) | (0xCCu << 16);
    images.SrcCopyBlt[2] = 1u << 16;
    images.PipeControl[0] = (0x7Au << 24) | 2u;
    images.PipeControl[1] = 4; // global address
    images.HardwareCounters[0] = 0x13000001;
}

CGen4CommandProcessor::CGen4CommandProcessor(CPrivateCommandTransport* transport)
    : CCommandProcessorTemplate(transport), m_pClient(ClientOf())
{
    InitializeGen4CommandImages(m_Images);
}

RETVAL CGen4CommandProcessor::Initialize()
{
    const RETVAL result = CCommandProcessorTemplate::Initialize();
    if (Failed(result))
    {
        return result;
    }
    m_Sizes.StoreDataImmediate = IsWorkaroundSet(m_pClient, 15, 0) ? 40 : 20;
    m_Sizes.StoreRegisterToMemory = 24;
    m_Sizes.PipeControl = 16;
    m_Sizes.PipeControlWithRelocation = 28;
    m_Sizes.RingTagFlush = 0;
    m_Sizes.SrcCopyBlt = 24;
    return result;
}

template <class Writer>
void CGen4CommandProcessor::PlaceOnLine(uint8_t*& cursor, uint32_t bytes, Writer write)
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

void CGen4CommandProcessor::SendFlush(uint8_t*& cursor, FLUSH_TYPE flags)
{
    uint32_t dw = m_Images.Flush[0] & ~7u;
    if (flags & FLUSH_STATE_AND_INSTRUCTION_CACHE)
    {
        dw |= 2;
    }
    if (flags & FLUSH_TEXTURE_CACHE)
    {
        dw |= 1;
    }
    if ((flags & FLUSH_RENDER_TARGET_CACHE) == 0)
    {
        dw |= 4; // inhibits the render-cache flush
    }
    m_Images.Flush[0] = dw;
    Put(cursor, m_Images.Flush, 4);
}

uint32_t CGen4CommandProcessor::SendRingTagFlush(uint8_t*&, uint32_t, FLUSH_TYPE)
{
    return 0;
}

void CGen4CommandProcessor::SendBatchBufferStart(uint8_t*& cursor, const void* address)
{
    m_Images.BatchBufferStart[1] = (Low32(address) & ~0x3Fu) | (m_Images.BatchBufferStart[1] & 0x3Fu);
    Put(cursor, m_Images.BatchBufferStart, 8);
}

void CGen4CommandProcessor::SendStoreDataImmediate(uint8_t*& cursor, const void* address, uint64_t value)
{
    m_Images.StoreDataImmediate[2] = Low32(address) & ~3u;
    m_Images.StoreDataImmediate[3] = static_cast<uint32_t>(value);
    m_Images.StoreDataImmediate[4] = static_cast<uint32_t>(value >> 32);
    PlaceOnLine(cursor, 20, [this](uint8_t*& c) { Put(c, m_Images.StoreDataImmediate, 20); });
}

void CGen4CommandProcessor::SendStoreDataImmediate(uint8_t*& cursor, uint32_t pageHandle, uint32_t offset,
                                                   uint64_t value)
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

void CGen4CommandProcessor::SendStoreRegisterToMemory(uint8_t*& cursor, const void* address, uint32_t reg)
{
    m_Images.StoreRegisterMem[1] = (m_Images.StoreRegisterMem[1] & ~0x7FFFCu) | (reg & 0x7FFFCu);
    m_Images.StoreRegisterMem[2] = Low32(address) & ~3u;
    Put(cursor, m_Images.StoreRegisterMem, 12);
}

void CGen4CommandProcessor::SendStoreRegisterToMemory(uint8_t*& cursor, CGraphicsHeapBlock* block,
                                                      uint32_t offset, uint32_t reg)
{
    const SHeapRelocation r = Relocate(block, offset);
    uint32_t* header = m_Images.StoreRegisterMemRelocation;
    header[0] = 0;
    header[1] = r.PageHandle;
    header[2] = r.PageOffset;
    m_Images.StoreRegisterMem[1] = (m_Images.StoreRegisterMem[1] & ~0x7FFFCu) | (reg & 0x7FFFCu);
    m_Images.StoreRegisterMem[2] &= 3u;
    uint8_t* payload = nullptr;
    cursor = m_pClient->writeStoreRegisterToMemoryToken(cursor, r.pKernelObject, 6, payload);
    memcpy(payload, header, 24);
    Put(cursor, header + 1, 20);
}

void CGen4CommandProcessor::SendSrcCopyBlt(uint8_t*& cursor, uint32_t width, const void* source,
                                           uint32_t sourcePitch, const void* destination,
                                           uint32_t destinationPitch)
{
    uint32_t* dw = m_Images.SrcCopyBlt;
    dw[1] = (dw[1] & 0xFFFF0000u) | (destinationPitch & 0xFFFFu);
    dw[2] = (dw[2] & 0xFFFF0000u) | (width & 0xFFFFu);
    dw[3] = Low32(destination);
    dw[4] = (dw[4] & 0xFFFF0000u) | (sourcePitch & 0xFFFFu);
    dw[5] = Low32(source);
    Put(cursor, dw, 24);
}

} // namespace GHAL3D
