// CGen4CommandProcessor: the initial images, the size table and the writers shared by the generation 4
// family (flush, batch-buffer start, data and register stores, blit).
#include "GHAL3D/core/Gen4CommandProcessor.h"

#include "GHAL3D/base/GhalInterface.h"

#include <string.h>

namespace GHAL3D
{

// Keeps one ready-made image per command and, for each write, patches the changing bits in that
// image and copies it to the cursor. The constructor fills the images; Initialize then sets the
// byte sizes, which have to agree with what the writers put. Because the images persist between
// calls, a writer must reset each field it varies, or bits of the previous command leak into the
// next.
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
    : CCommandProcessorTemplate(transport)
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
    // Reached only when the base succeeded; a failure returns before any size below is set.
    m_Sizes.StoreDataImmediate = IsWorkaroundSet(m_pClient, 15, 0) ? 40 : 20;
    m_Sizes.StoreRegisterToMemory = 24;
    m_Sizes.PipeControl = 16;
    m_Sizes.PipeControlWithRelocation = 28;
    // Zero matches SendRingTagFlush, which writes nothing and leaves the cursor where it was.
    m_Sizes.RingTagFlush = 0;
    m_Sizes.SrcCopyBlt = 24;
    return result;
}

void CGen4CommandProcessor::SendFlush(uint8_t*& cursor, FLUSH_TYPE flags)
{
    // Drops the three flag bits of the last flush. With no flags the result is 0x02000004, with
    // texture and render target 0x02000001.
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

void CGen4CommandProcessor::SendSrcCopyBlt(uint8_t*& cursor, uint32_t width, const void* source,
                                           uint32_t sourcePitch, const void* destination,
                                           uint32_t destinationPitch)
{
    uint32_t* dw = m_Images.SrcCopyBlt;
    dw[1] = (dw[1] & 0xFFFF0000u) | (destinationPitch & 0xFFFFu);
    // The upper half keeps the height of 1, so a width of 256 gives 0x00010100. Width and pitches
    // are cut to 16 bits.
    dw[2] = (dw[2] & 0xFFFF0000u) | (width & 0xFFFFu);
    dw[3] = Low32(destination);
    dw[4] = (dw[4] & 0xFFFF0000u) | (sourcePitch & 0xFFFFu);
    dw[5] = Low32(source);
    Put(cursor, dw, 24);
}

} // namespace GHAL3D
