// Pipe controls of generations 4.0 and 5.75 and the 5.75 hardware-counter report.
#include "GHAL3D/core/Gen4CommandProcessor.h"

#include "GHAL3D/base/GhalInterface.h"

#include <string.h>

namespace GHAL3D
{

namespace
{

// Pipe-control dword 0 bits of the generation 4 family.
enum : uint32_t
{
    // Both builders clear this bit and neither sets it, so no command from here asks for a
    // notification.
    PC_NOTIFY = 1u << 8,
    PC_INDIRECT_STATE_POINTERS_DISABLE = 1u << 9,
    PC_TEXTURE_CACHE_INVALIDATE = 1u << 10,
    PC_INSTRUCTION_CACHE_INVALIDATE = 1u << 11,
    PC_WRITE_CACHE_FLUSH = 1u << 12,
    PC_DEPTH_STALL = 1u << 13,
    // A two-bit field, filled by shifting the converted operation left by 14.
    PC_POST_SYNC_MASK = 3u << 14,
    // Belongs to dword 1, unlike the rest. Put into dword 0 it would change the low bits, where
    // the image holds its 2.
    PC_DEPTH_CACHE_FLUSH_INHIBIT = 1u << 0, // dword 1
};

// The bool parameter turns any nonzero flag test into true, so the position of the flag in
// FLUSH_TYPE need not match the hardware bit.
uint32_t Bit(bool on, uint32_t bit)
{
    return on ? bit : 0u;
}

} // namespace

// Patches the shared image, then writes it only if there is an address to aim at.
void CGen4_0CommandProcessor::SendPipelineControl(uint8_t*& cursor, FLUSH_TYPE flags,
                                                  PIPELINE_OPERATION operation, uint64_t value,
                                                  const void* address, uint32_t offset)
{
    uint32_t* dw = m_Images.PipeControl;
    // Clears each bit that this method may set, since the image still holds the previous command.
    // Texture and state-pointer bits are absent because 4.0 never sets them.
    dw[0] &= ~(PC_POST_SYNC_MASK | PC_DEPTH_STALL | PC_WRITE_CACHE_FLUSH | PC_INSTRUCTION_CACHE_INVALIDATE |
               PC_NOTIFY);
    dw[0] |= ConvertPipelineOperation(operation) << 14;
    // A depth count is only meaningful once earlier depth tests have finished, hence the stall.
    dw[0] |= Bit(operation == PIPELINE_OPERATION_WRITE_DEPTH_COUNT, PC_DEPTH_STALL);
    dw[0] |= Bit(flags & FLUSH_STATE_AND_INSTRUCTION_CACHE, PC_INSTRUCTION_CACHE_INVALIDATE);
    dw[0] |= Bit(flags & FLUSH_RENDER_TARGET_CACHE, PC_WRITE_CACHE_FLUSH);
    dw[2] = static_cast<uint32_t>(value);
    dw[3] = static_cast<uint32_t>(value >> 32);
    // Without an address nothing is written and the client is not told. The image has already
    // changed, but the next call rebuilds these fields.
    if (address == nullptr)
    {
        return;
    }
    const uint32_t target = Low32(address) + offset;
    if (operation != PIPELINE_OPERATION_NONE)
    {
        // The target is cut to 8-byte alignment and bit 2 marks a global address: base 0x1000 with
        // offset 0x10 gives 0x1014.
        dw[1] = (target & ~7u) | 4u;
    }
    // The client gets the unmasked target and the value before the command is put.
    m_pClient->setPipeControlInfo(target, value);
    Put(cursor, dw, 16);
}

RETVAL CGen5_75CommandProcessor::Initialize()
{
    const RETVAL result = CGen5CommandProcessor::Initialize();
    if (Failed(result))
    {
        return result;
    }
    // Set last, so that a failed base leaves the size at 0.
    m_HardwareCountersSize = 36;
    return result;
}

// Fills everything but the address. It must run before the address is merged, because it settles
// the low bits of dword 1 that both callers keep.
void CGen5_75CommandProcessor::BuildPipeControl(FLUSH_TYPE flags, PIPELINE_OPERATION operation,
                                                uint64_t value)
{
    uint32_t* dw = m_Images.PipeControl;
    dw[0] &= ~(PC_POST_SYNC_MASK | PC_DEPTH_STALL | PC_WRITE_CACHE_FLUSH | PC_INSTRUCTION_CACHE_INVALIDATE |
               PC_TEXTURE_CACHE_INVALIDATE | PC_INDIRECT_STATE_POINTERS_DISABLE | PC_NOTIFY);
    dw[0] |= ConvertPipelineOperation(operation) << 14;
    dw[0] |= Bit(operation == PIPELINE_OPERATION_WRITE_DEPTH_COUNT, PC_DEPTH_STALL);
    dw[0] |= Bit(flags & FLUSH_TEXTURE_CACHE, PC_TEXTURE_CACHE_INVALIDATE);
    dw[0] |= Bit(flags & FLUSH_DISABLE_INDIRECT_STATE_POINTERS, PC_INDIRECT_STATE_POINTERS_DISABLE);
    dw[0] |= Bit(flags & FLUSH_STATE_AND_INSTRUCTION_CACHE, PC_INSTRUCTION_CACHE_INVALIDATE);
    // One bit flushes both write caches, so a request for either sets it; the inhibit bit in dword
    // 1 then decides whether depth takes part.
    dw[0] |= Bit(flags & (FLUSH_RENDER_TARGET_CACHE | FLUSH_DEPTH_CACHE), PC_WRITE_CACHE_FLUSH);
    // Depth is held back when it was not requested, unless workaround 40/0 is set. A render-target
    // flush alone, without that workaround, leaves the low bits of dword 1 at 5: global address
    // plus inhibit.
    const bool inhibitDepthFlush = (flags & FLUSH_DEPTH_CACHE) == 0 && !IsWorkaroundSet(m_pClient, 40, 0);
    dw[1] = (dw[1] & ~PC_DEPTH_CACHE_FLUSH_INHIBIT) | Bit(inhibitDepthFlush, PC_DEPTH_CACHE_FLUSH_INHIBIT);
    dw[2] = static_cast<uint32_t>(value);
    dw[3] = static_cast<uint32_t>(value >> 32);
}

void CGen5_75CommandProcessor::SendPipelineControl(uint8_t*& cursor, FLUSH_TYPE flags,
                                                   PIPELINE_OPERATION operation, uint64_t value,
                                                   const void* address, uint32_t offset)
{
    BuildPipeControl(flags, operation, value);
    if (address == nullptr)
    {
        return;
    }
    uint32_t* dw = m_Images.PipeControl;
    const uint32_t target = Low32(address) + offset;
    if (operation != PIPELINE_OPERATION_NONE)
    {
        // Keeps the low bits from BuildPipeControl: target 0x2010 with low bits 5 gives 0x2015.
        dw[1] = (target & ~7u) | (dw[1] & 7u);
    }
    m_pClient->setPipeControlInfo(target, value);
    Put(cursor, dw, 16);
}

void CGen5_75CommandProcessor::SendPipelineControl(uint8_t*& cursor, FLUSH_TYPE flags,
                                                   PIPELINE_OPERATION operation, uint64_t value,
                                                   CGraphicsHeapBlock* block, uint32_t offset)
{
    const SHeapRelocation r = Relocate(block, offset);
    BuildPipeControl(flags, operation, value);
    // Removes an address left by an earlier address-form call. The record carries the page handle
    // and offset instead, and only the flag bits stay.
    m_Images.PipeControl[1] &= 7u;
    const SGen4PipeControlRecord record =
        MakeRelocationRecord(r.PageHandle, r.PageOffset, m_Images.PipeControl);
    // The lambda holds r by reference, so it must be called before this method returns.
    PutRelocated(cursor, record,
                 [this, &r](uint8_t* c, uint32_t n, uint8_t*& payload)
                 { return m_pClient->writePipeControlToken(c, r.pKernelObject, n, payload); });
}

void CGen5_75CommandProcessor::SendHardwareCounters(uint8_t*& cursor, const void* address, uint32_t flag)
{
    uint32_t* dw = m_Images.HardwareCounters;
    // Rebuilt whole each time, so the flag of the last report cannot linger. Flag 1 gives
    // 0x13000041.
    dw[0] = 0x13000001u | ((flag & 1u) << 6);
    // The report address is cut to 64 bytes and bit 0 is set: 0x1234 becomes 0x1201.
    dw[1] = (Low32(address) & ~0x3Fu) | 1u;
    dw[2] = 0;
    Put(cursor, dw, 12);
}

void CGen5_75CommandProcessor::SendHardwareCounters(uint8_t*& cursor, CGraphicsHeapBlock* block,
                                                    uint32_t offset, uint32_t flag)
{
    const SHeapRelocation r = Relocate(block, offset);
    uint32_t* dw = m_Images.HardwareCounters;
    dw[0] = 0x13000001u | ((flag & 1u) << 6);
    // No address here, just bit 0; the location travels in the record.
    dw[1] = 1;
    dw[2] = 0;
    const SHardwareCountersRecord record =
        MakeRelocationRecord(r.PageHandle, r.PageOffset, m_Images.HardwareCounters);
    PutRelocated(cursor, record,
                 [this, &r](uint8_t* c, uint32_t n, uint8_t*& payload)
                 { return m_pClient->writeHardwareCountersToken(c, r.pKernelObject, n, payload); });
}

} // namespace GHAL3D
