// CGen6CommandProcessor: the initial images, the size table and the writers other than the pipe control.
#include "GHAL3D/core/Gen6CommandProcessor.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/hdl/G6StateTemplates.h"

#include <string.h>

namespace GHAL3D
{

// Prepares the generation 6 images and sizes and writes the flush and the performance-counter
// report. The images come mostly from templates, copied in the constructor; Initialize sets the
// sizes once the base has succeeded. A flush has no command of its own and goes through the
// pipe-control sequence, so both reserve the same number of bytes.
void InitializeGen6CommandImages(SGen6CommandProcessorContext& images)
{
    memset(&images, 0, sizeof(images));
    images.Arbitration[0] = 0x04000000;
    images.BatchBufferEnd[0] = 0x05000000;
    G6HDL::g_cInitMIBatchBufferStart.CopyTo(images.BatchBufferStart);
    images.LoadRegisterImmediate[0] = 0x11000001;
    G6HDL::g_cInitMIStoreDataImm.CopyTo(images.StoreDataImmediate);
    G6HDL::g_cInitMIStoreRegisterMem.CopyTo(images.StoreRegisterMem);
    G6HDL::g_cInitMILoadRegisterMem.CopyTo(images.LoadRegisterMem);
    G6HDL::g_cInit3DPipeControl.CopyTo(images.PipeControl);
    G6HDL::g_cInitMIReportPerfCount.CopyTo(images.ReportPerfCount);
}

CGen6CommandProcessor::CGen6CommandProcessor(CPrivateCommandTransport* transport)
    : CCommandProcessorTemplate(transport), m_HardwareCountersSize(0), m_OAControlSize(0)
{
    InitializeGen6CommandImages(m_Images);
}

RETVAL CGen6CommandProcessor::Initialize()
{
    const RETVAL result = CCommandProcessorTemplate::Initialize();
    if (Failed(result))
    {
        return result;
    }
    m_Sizes.Flush = kSequenceBytes;
    m_Sizes.StoreDataImmediate = IsWorkaroundSet(m_pClient, 15, 0) ? 40 : 20;
    m_Sizes.StoreRegisterToMemory = 24;
    m_Sizes.PipeControl = kSequenceBytes;
    // 12 bytes above the plain sequence, room for the relocation data of the main frame.
    m_Sizes.PipeControlWithRelocation = kSequenceWithRelocationBytes;
    // This and the blit size are 0 because their writers are empty.
    m_Sizes.RingTagFlush = 0;
    m_Sizes.SrcCopyBlt = 0;
    m_HardwareCountersSize = 24;
    // Reads the register-load size, which this method does not set, so it must be in place by now.
    // A 12-byte load would give 22 * 12 + 12 = 276.
    m_OAControlSize = GetOAControlSize_MAC();
    return result;
}

void CGen6CommandProcessor::SendFlush(uint8_t*& cursor, FLUSH_TYPE flags)
{
    // The cast picks the address form; a bare nullptr would fit both overloads. Unlike on
    // generation 4, a null address still writes the full 60 bytes.
    SendPipelineControl(cursor, flags, PIPELINE_OPERATION_NONE, 0, static_cast<const void*>(nullptr), 0);
}

void CGen6CommandProcessor::SendHardwareCounters(uint8_t*& cursor, const void* address)
{
    // Cut to 64-byte alignment, so 0x1234 becomes 0x1200.
    m_Images.ReportPerfCount[1] = Low32(address) & ~0x3Fu;
    m_Images.ReportPerfCount[2] = 0;
    Put(cursor, m_Images.ReportPerfCount, 12);
}

void CGen6CommandProcessor::SendHardwareCounters(uint8_t*& cursor, CGraphicsHeapBlock* block, uint32_t offset)
{
    const SHeapRelocation r = Relocate(block, offset);
    // Replaces any address from an earlier report; the record supplies the real location.
    m_Images.ReportPerfCount[1] = 1;
    m_Images.ReportPerfCount[2] = 0;
    const SHardwareCountersRecord record =
        MakeRelocationRecord(r.PageHandle, r.PageOffset, m_Images.ReportPerfCount);
    PutRelocated(cursor, record,
                 [this, &r](uint8_t* c, uint32_t n, uint8_t*& payload)
                 { return m_pClient->writeHardwareCountersToken(c, r.pKernelObject, n, payload); });
}

} // namespace GHAL3D
