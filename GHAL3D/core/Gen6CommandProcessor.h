// The generation 6 command processor: generation 6 command images, and a pipe control that is written as a
// fixed-size sequence of up to three frames carrying the hardware's workarounds.
#pragma once

#include "GHAL3D/core/CommandProcessor.h"

#include <stddef.h>
#include <stdint.h>

namespace GHAL3D
{

// The generation 6 command images. A handle-form command is written from a record made of its image
// (SRelocationRecord).
struct SGen6CommandProcessorContext
{
    static constexpr uint32_t kBatchBufferStartAddressMask = ~3u;
    static constexpr uint32_t kStoreRegisterMask = 0x3FFFFFCu;

    uint32_t Arbitration[1];
    uint32_t BatchBufferEnd[1];
    uint32_t BatchBufferStart[2];
    uint32_t LoadRegisterImmediate[3];
    uint32_t StoreDataImmediate[5];
    uint32_t StoreRegisterMem[3];
    uint32_t LoadRegisterMem[3]; // prepared, never written
    uint32_t PipeControl[5];
    uint32_t ReportPerfCount[3];
};

static_assert(sizeof(SGen6CommandProcessorContext) == 4 * 26, "the images are whole dwords");

// Fills the images from the load-time templates.
void InitializeGen6CommandImages(SGen6CommandProcessorContext& images);

// Pipe-control dword 1 bits of generation 6.
enum : uint32_t
{
    G6_PC_DEPTH_CACHE_FLUSH = 1u << 0,
    G6_PC_STATE_CACHE_INVALIDATE = 1u << 2,
    G6_PC_CONSTANT_CACHE_INVALIDATE = 1u << 3,
    G6_PC_VERTEX_FETCH_INVALIDATE = 1u << 4,
    G6_PC_TEXTURE_CACHE_INVALIDATE = 1u << 10,
    G6_PC_INSTRUCTION_CACHE_INVALIDATE = 1u << 11,
    G6_PC_RENDER_TARGET_CACHE_FLUSH = 1u << 12,
    G6_PC_DEPTH_STALL = 1u << 13,
    G6_PC_POST_SYNC_SHIFT = 14,
    G6_PC_POST_SYNC_MASK = 3u << 14,
    G6_PC_COMMAND_STREAMER_STALL = 1u << 20,
};

class CGen6CommandProcessor : public CCommandProcessorTemplate<SGen6CommandProcessorContext>
{
public:
    static constexpr uint32_t kFrameBytes = 20;
    static constexpr uint32_t kSequenceBytes = 60;
    static constexpr uint32_t kSequenceWithRelocationBytes = 72;

    explicit CGen6CommandProcessor(CPrivateCommandTransport* transport);

    // The address-form pipe-control sequence with no post-sync write.
    void SendFlush(uint8_t*& cursor, FLUSH_TYPE flags) override;
    uint32_t SendRingTagFlush(uint8_t*&, uint32_t, FLUSH_TYPE) override { return 0; }
    void SendPipelineControl(uint8_t*& cursor, FLUSH_TYPE flags, PIPELINE_OPERATION operation, uint64_t value,
                             const void* address, uint32_t offset) override;
    void SendSrcCopyBlt(uint8_t*&, uint32_t, const void*, uint32_t, const void*, uint32_t) override {}
    void SendPipelineControl(uint8_t*& cursor, FLUSH_TYPE flags, PIPELINE_OPERATION operation, uint64_t value,
                             CGraphicsHeapBlock* block, uint32_t offset) override;
    RETVAL Initialize() override;
    virtual void SendHardwareCounters(uint8_t*& cursor, const void* address);
    virtual void SendHardwareCounters(uint8_t*& cursor, CGraphicsHeapBlock* block, uint32_t offset);

    uint32_t GetHardwareCountersSize_MAC() const { return m_HardwareCountersSize; }
    uint32_t GetOAControlSize_MAC() const { return 22 * m_Sizes.LoadRegisterImmediate + 12; }
private:
    struct SFrame
    {
        uint32_t Dw[5];
    };

    // The frames of one sequence: an optional scratch write, an optional separate flush, then the main
    // frame, which either writes the caller's post-sync operation or a scratch value.
    struct SPlan
    {
        SFrame Frames[3];
        uint32_t Count;        // frames in use, the main frame last
        bool HasScratchFrame;  // the first frame is the workaround scratch write
        bool MainWritesCaller; // false: the main frame writes the scratch value
    };

    void MakePlan(FLUSH_TYPE flags, PIPELINE_OPERATION operation, SPlan& plan) const;
    SFrame BlankFrame() const;
    // Post-sync write of the issued tag into the tag page's dummy slot.
    void AimAtScratch(SFrame& frame) const;
    uint32_t ScratchAddress() const;
    uint64_t ScratchValue() const;

    uint32_t m_HardwareCountersSize;
    uint32_t m_OAControlSize;
};

} // namespace GHAL3D
