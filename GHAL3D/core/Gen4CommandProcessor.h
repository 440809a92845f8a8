// The command processors of the generation 4 family: 4.0, 4.5, 5 and 5.75. They share one block of
// command images; the pipe control differs by generation and 5.75 adds the hardware-counter report.
#pragma once

#include "GHAL3D/core/CommandProcessor.h"

#include <stddef.h>
#include <stdint.h>

namespace GHAL3D
{

// The generation 4 command images. A handle-form command is written from a record made of its image
// (SRelocationRecord).
struct SGen4CommandProcessorContext
{
    // Clears the low six bits, which leaves a 64-byte aligned address: 0x1234567F becomes
    // 0x12345640.
    static constexpr uint32_t kBatchBufferStartAddressMask = ~0x3Fu;
    // Keeps bits 2 to 18, a dword-aligned register offset below 0x80000.
    static constexpr uint32_t kStoreRegisterMask = 0x7FFFCu;

    uint32_t Arbitration[1];
    uint32_t BatchBufferEnd[1];
    uint32_t BatchBufferStart[2];
    uint32_t Flush[1];
    uint32_t LoadRegisterImmediate[3];
    uint32_t StoreDataImmediate[5];
    uint32_t StoreRegisterMem[3];
    uint32_t SrcCopyBlt[6];
    uint32_t PipeControl[4];
    uint32_t HardwareCounters[3];
};

// The arrays add up to 1+1+2+1+3+5+3+6+4+3 = 29 dwords, or 116 bytes. Resizing an image breaks the
// build until this sum is updated too.
static_assert(sizeof(SGen4CommandProcessorContext) == 4 * 29, "the images are whole dwords");

// Fills the images with their initial dwords.
void InitializeGen4CommandImages(SGen4CommandProcessorContext& images);

// Holds what the whole family shares. The writers modify the images of the object itself, so two
// threads must not write through one processor at the same time.
class CGen4CommandProcessor : public CCommandProcessorTemplate<SGen4CommandProcessorContext>
{
public:
    void SendFlush(uint8_t*& cursor, FLUSH_TYPE flags) override;
    uint32_t SendRingTagFlush(uint8_t*& cursor, uint32_t tag, FLUSH_TYPE flags) override;
    void SendSrcCopyBlt(uint8_t*& cursor, uint32_t width, const void* source, uint32_t sourcePitch,
                        const void* destination, uint32_t destinationPitch) override;
    // Not written before generation 5.75.
    void SendPipelineControl(uint8_t*&, FLUSH_TYPE, PIPELINE_OPERATION, uint64_t, CGraphicsHeapBlock*,
                             uint32_t) override
    {
    }
    using CCommandProcessor::SendPipelineControl;
    // Calls the base first and passes its failure on; derived versions follow the same order.
    RETVAL Initialize() override;

protected:
    // Protected, so only a concrete generation can be created. Construction fills the images but
    // not the sizes, which need Initialize.
    explicit CGen4CommandProcessor(CPrivateCommandTransport* transport);
};

// Overrides the address form only. The heap-block form stays the empty one of the base, so such a
// call writes no bytes on 4.0.
class CGen4_0CommandProcessor : public CGen4CommandProcessor
{
public:
    explicit CGen4_0CommandProcessor(CPrivateCommandTransport* transport) : CGen4CommandProcessor(transport)
    {
    }
    using CGen4CommandProcessor::SendPipelineControl;
    void SendPipelineControl(uint8_t*& cursor, FLUSH_TYPE flags, PIPELINE_OPERATION operation, uint64_t value,
                             const void* address, uint32_t offset) override;
};

// Both forms of the pipe control are empty here: the address form below, the heap-block form by
// inheritance. The cursor does not move for either.
class CGen4_5CommandProcessor : public CGen4CommandProcessor
{
public:
    explicit CGen4_5CommandProcessor(CPrivateCommandTransport* transport) : CGen4CommandProcessor(transport)
    {
    }
    using CGen4CommandProcessor::SendPipelineControl;
    // Not written on 4.5 and 5.
    void SendPipelineControl(uint8_t*&, FLUSH_TYPE, PIPELINE_OPERATION, uint64_t, const void*,
                             uint32_t) override
    {
    }
};

// Adds no behaviour to 4.5; it is the base on which 5.75 builds.
class CGen5CommandProcessor : public CGen4_5CommandProcessor
{
public:
    explicit CGen5CommandProcessor(CPrivateCommandTransport* transport) : CGen4_5CommandProcessor(transport)
    {
    }
};

// Replaces both empty pipe-control forms with real ones, which share BuildPipeControl and differ
// in how the target address gets into the command.
class CGen5_75CommandProcessor : public CGen5CommandProcessor
{
public:
    explicit CGen5_75CommandProcessor(CPrivateCommandTransport* transport)
        : CGen5CommandProcessor(transport), m_HardwareCountersSize(0)
    {
    }
    void SendPipelineControl(uint8_t*& cursor, FLUSH_TYPE flags, PIPELINE_OPERATION operation, uint64_t value,
                             const void* address, uint32_t offset) override;
    void SendPipelineControl(uint8_t*& cursor, FLUSH_TYPE flags, PIPELINE_OPERATION operation, uint64_t value,
                             CGraphicsHeapBlock* block, uint32_t offset) override;
    RETVAL Initialize() override;
    // Only bit 0 of flag is used; it lands in bit 6 of the first dword.
    virtual void SendHardwareCounters(uint8_t*& cursor, const void* address, uint32_t flag);
    virtual void SendHardwareCounters(uint8_t*& cursor, CGraphicsHeapBlock* block, uint32_t offset,
                                      uint32_t flag);

    // Returns 0 until Initialize has succeeded.
    uint32_t GetHardwareCountersSize_MAC() const { return m_HardwareCountersSize; }

private:
    // Steps shared by both forms: the flag and post-sync fields and the value.
    void BuildPipeControl(FLUSH_TYPE flags, PIPELINE_OPERATION operation, uint64_t value);

    // In bytes; more than the 12 that the address form puts.
    uint32_t m_HardwareCountersSize;
};

} // namespace GHAL3D
