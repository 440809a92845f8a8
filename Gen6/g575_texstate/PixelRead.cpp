// Pixel reads into client memory: into a pack buffer by a read token, from a texture attachment on
// the CPU, from a drawable buffer through the kernel driver's copy (context selector 5), and from the
// private single-sample surfaces of multisampled buffers.
#include <string.h>

#include <algorithm>
#include <type_traits>

#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/StateProcessor.h"
#include "Gen6/buffers/BufferObject.h"
#include "Gen6/context/Context.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/records/DrawState.h"
#include "Gen6/g575_texstate/Framebuffer.h"
#include "Gen6/g575_texstate/Multisample.h"
#include "Gen6/g575_texstate/PixelCopy.h"
#include "Gen6/g575_texstate/TextureFormat.h"
#include "Gen6/g575_texstate/TextureLevels.h"
#include "Gen6/g575_texstate/TextureLoad.h"
#include "Gen6/records/TextureRec.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/Fence.h"
#include "Gen6/submission/Flush.h"
#include "Gen6/submission/KernelObject.h"
#include "kstd/AddressSanitizer.h"
#include "kstd/GfxMem.h"
#include "platform/GLImage.h"
#include "platform/IOKit.h"

// Serves pixel reads through one entry, gldReadPixels, which returns 1 when the read is done,
// queued or has nothing to deliver, and 0 when it cannot be served. A read with a pack buffer is
// checked and encoded as a command token. The other reads fill a Read whose descriptor gathers
// flags on its way through ReadTexture or ReadDrawable. Those settle pending depth or multisample
// work first, since the pixels are then taken outside the GPU's command stream. The pixels usually
// land in a page-aligned Temporary, and Convert rewrites them in the client's layout.
static_assert(std::is_same_v<decltype(&gldReadPixels), GLDReadPixelsFunc>);

namespace
{

constexpr uint32_t kNoBuffer = kGLRBufferNone;

constexpr uint32_t kPage = 4096;
constexpr uint32_t kFlagClientRead = 0x20000;
// Includes the 0x20000 bit of kFlagClientRead, so a colour texture read sets that bit in every
// mode.
constexpr uint32_t kFlagColorRead = 0x60000;
constexpr uint32_t kFlagReadClamp = 0x880000;
// Differs from kMaskInternal only in bit 0x1000, which is clear here.
constexpr uint32_t kMaskClientRead = 0x73FFEFFF;
constexpr uint32_t kMaskInternal = 0x73FFFFFF;
constexpr uint32_t kMaskColorRead = 0x68002;

bool StencilFormat(uint32_t format)
{
    return format == 0x1901 || format == 0x84F9 || format == 0x88F0 || format == 0x8CAD;
}

bool DepthFormat(uint32_t format)
{
    return format == 0x1902;
}

// A two-bit field, so the count is 0 to 3, though the read paths below name only the first two
// auxiliary buffers.
uint32_t AuxCount(uint32_t attr)
{
    return (attr >> kGLRAttrAuxShift) & 3;
}

// A page-aligned temporary image of exactly `bytes` usable bytes.
class Temporary
{
public:
    // Allocates 4095 bytes more than asked so that rounding up to a page still leaves `bytes`
    // usable: a block at 0x1010 gives data at 0x2000, 4080 bytes in, with 15 spare bytes behind
    // the image. Zero bytes or a failed allocation leaves Data() null, so a caller that needs the
    // image must test it.
    explicit Temporary(uint64_t bytes)
    {
        if (!bytes)
            return;
        m_Block = static_cast<uint8_t*>(gfxAllocMem(bytes + kPage - 1, __FILE__, __LINE__));
        if (!m_Block)
            return;
        m_Data = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(m_Block) + kPage - 1) &
                                            ~uintptr_t(kPage - 1));
#ifdef KORVA_ASAN
        m_Bytes = bytes;
        // The alignment's slack is no part of the image.
        ASAN_POISON_MEMORY_REGION(m_Block, size_t(m_Data - m_Block));
        // Poisons what is left behind the image, so that a copy running past `bytes` is reported
        // instead of landing in the slack.
        ASAN_POISON_MEMORY_REGION(m_Data + bytes, size_t(m_Block + bytes + kPage - 1 - (m_Data + bytes)));
#endif
    }
    ~Temporary()
    {
        if (!m_Block)
            return;
#ifdef KORVA_ASAN
        // The whole block is unpoisoned before it goes back, because the allocator may touch or
        // reuse memory that was marked here.
        ASAN_UNPOISON_MEMORY_REGION(m_Block, size_t(m_Bytes + kPage - 1));
#endif
        gfxFreeMem(m_Block, __FILE__, __LINE__);
    }
    // The destructor frees m_Block, so a copy would free it twice.
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    uint8_t* Data() const { return m_Data; }

private:
#ifdef KORVA_ASAN
    uint64_t m_Bytes = 0;
#endif
    uint8_t* m_Block = nullptr;
    uint8_t* m_Data = nullptr;
};

// The temporary layout of a drawable buffer read: row bytes, the image library's codes, and the GL
// format and type of the same layout.
struct DrawableLayout
{
    uint32_t rowBytes;
    // These two describe the temporary as a conversion source; the GL pair below describes the
    // same bytes to Get1XBufferData, which takes its destination layout in GL terms.
    uint32_t format, conversion;
    uint32_t glFormat, glType;
    uint32_t pixelBytes;
};

// With the addends in LayoutOf this rounds a row up to 16 bytes. At 4 bytes a pixel, w = 5 gives
// 20 + 12 = 32, kept as 32, and w = 4 gives 28, cut to 16. The addend is 16 less the pixel size,
// which is enough because the row length is a multiple of the pixel size.
uint32_t RoundDown16(uint32_t n)
{
    return n & ~15u;
}

// The stored layout follows from the drawable's attribute word, while the requested format only
// selects stencil, depth or colour. The client's own format and type play no part here; Convert
// bridges the difference afterwards.
DrawableLayout LayoutOf(uint32_t attr, uint32_t format, uint32_t w)
{
    const uint32_t depthCode = attr & kGLRAttrDepthCode;
    if (StencilFormat(format))
    {
        if (depthCode == 0x7000000)
            return {RoundDown16(8 * w + 8), kGLGFormatDepthStencil, kGLGTypeFloat248, 0x8CAD, 0x8DAD, 8};
        return {RoundDown16(4 * w + 12), kGLGFormatDepthStencil, kGLGType248, 0x84F9, 0x84FA, 4};
    }
    if (DepthFormat(format))
    {
        // These depth buffers are fetched as combined depth and stencil words even when only depth
        // is wanted, and the conversion to the client's format picks the depth out.
        if (attr & (0x2000000 | 0x10000000))
            return {RoundDown16(4 * w + 12), kGLGFormatDepthStencil, kGLGType248, 0x84F9, 0x84FA, 4};
        if (attr & 0x4000000)
            return {RoundDown16(4 * w + 12), kGLGFormatDepthStencil, kGLGTypeFloat, 0x1902, 0x1406, 4};
        return {RoundDown16(2 * w + 14), kGLGFormatDepth, kGLGTypeUShort, 0x1902, 0x1403, 2};
    }
    switch (attr & kGLRAttrColorCode)
    {
    case 13:
        return {16 * w, kGLGFormatRGBA, kGLGTypeFloat, 0x1908, 0x1406, 16};
    case 12:
        return {RoundDown16(8 * w + 8), kGLGFormatRGBA, kGLGTypeHalf, 0x1908, 0x140B, 8};
    case 4:
        return {RoundDown16(4 * w + 12), kGLGFormatBGRA, kGLGType8888Rev, 0x80E1, 0x8367, 4};
    default:
        return {RoundDown16(2 * w + 14), kGLGFormatBGRA, kGLGType1555Rev, 0x80E1, 0x8366, 2};
    }
}

// Marks that later work reads what a resolve has just written. It does nothing when the context
// has no state processor.
void Hazard(GLDContextRec* c)
{
    if (GHAL3D::CPrivateStateProcessor* sp = glrStateProcessor(c))
        sp->SetReadAfterWriteHazard();
}

void SubmitUnlessEmpty(GLDContextRec* c)
{
    if (!glrCommandBufferEmpty(c))
        g575SubmitPacketsToken(c, 1);
}

// Gives null when the context has no framework state, so no offset is ever added to a null base.
const uint8_t* StateBytes(const GLDContextRec* c, uint32_t offset)
{
    return c->frameworkValueA ? static_cast<const uint8_t*>(c->frameworkValueA) + offset : nullptr;
}

bool TransferWordsSet(const GLDContextRec* c)
{
    return glrGLState<uint32_t>(c, kGLDStatePixelTransferOps) != 0 ||
           glrGLState<uint32_t>(c, kGLDStatePixelTransferWord) != 0;
}

// Stays all zero for internal reads and for a context without framework state. For internal reads
// the callers hand glrPixelSettings a null pointer instead, so the client's pack settings cannot
// shift an internal copy.
GLRPixelStore PackState(const GLDContextRec* c, uint32_t mode)
{
    GLRPixelStore pack = {};
    if (mode != kGLRReadInternal && c->frameworkValueA)
        memcpy(&pack, StateBytes(c, kGLDStatePack), sizeof pack);
    return pack;
}

bool ReadClamp(const GLDContextRec* c)
{
    return glrGLState<uint8_t>(c, kGLDStateReadClamp) != 0;
}

// The read's rectangle as unsigned values; false for a negative origin or size.
bool Rectangle(int32_t x, int32_t y, int32_t w, int32_t h)
{
    return x >= 0 && y >= 0 && w >= 0 && h >= 0;
}

// -- pack-buffer route ---------------------------------------------------------------------------

int ReadIntoBuffer(GLDContextRec* c, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t format, uint32_t type,
                   void* pixels, uint32_t mode, GLDBufferRec* buffer)
{
    // The token route takes one layout only, BGRA with 8-8-8-8 reversed words. The checks below
    // hold the source to a matching one, as nothing on this route converts pixels.
    if (format != 0x80E1 || type != 0x8367)
        return 0;
    const GLDFramebufferRec* fb = c->framebuffers.readFramebuffer;
    if (fb)
    {
        const GLDTextureRec* first = nullptr;
        for (uint32_t i = 0; !first && i < 8; ++i)
            first = glrFramebufferAttachment(fb, i);
        if (!first || !first->state || first->state->internalFormat != 0x8051)
            return 0;
    }
    else if ((c->drawableModeWord & kGLRAttrColorCode) != 4)
        return 0;
    // After this test the casts to uint32_t keep their values, and x + w cannot wrap in 32 bits
    // because both are below 2^31.
    if (!Rectangle(x, y, w, h) || !buffer || !buffer->data || !buffer->data->address)
        return 0;

    uint32_t* flags = buffer->flags;
    GLDBufferDataRec* data = buffer->data;
    if (flags && (*flags & 0x2))
        glrFlushMemoryForIn(nullptr, reinterpret_cast<void*>(static_cast<uintptr_t>(data->address)), data->size);
    // Bit 0x1 has the buffer's storage referenced by a kernel object. This has to come before
    // buffer->plugin is read below, since the token names that object. The flags are cleared only
    // after success, so a failed call leaves them set for the next attempt.
    if (flags && (*flags & 0x1))
    {
        if (!glrGetKernelVertexObjectAGPRef(c->shared, buffer, data->address, data->address, data->size))
            return 0;
        *flags &= ~0x3u;
    }
    sIOClientShared* destination = buffer->plugin ? buffer->plugin->header : nullptr;
    if (!destination)
        return 0;

    const GLRPixelStore pack = PackState(c, mode);
    uint32_t rowBytes = 0, pixelBytes = 0, skip = 0;
    glrPixelSettings(format, type, uint32_t(w), uint32_t(h), &rowBytes, &pixelBytes, &skip,
                     mode == kGLRReadInternal ? nullptr : &pack, 0x80000003u);
    const uintptr_t address = reinterpret_cast<uintptr_t>(pixels) + skip;
    if (address % kPage != 0 && !(mode != kGLRReadInternal && TransferWordsSet(c)))
        return 0;
    // The rows must lie inside the buffer.
    const uint64_t last = h ? uint64_t(h - 1) * rowBytes + uint64_t(w) * pixelBytes : 0;
    // `pixels` is an address within the buffer's storage, not an offset. The last row counts only
    // its pixels, not its padding: 100 by 10 pixels at 400 bytes a row need 9 * 400 + 400 = 4000
    // bytes, so a start 4096 bytes into an 8192-byte buffer fits (8096), while 11 rows (8496) do
    // not. Testing the lower bound first keeps the subtraction from wrapping.
    if (address < data->address || address - data->address + last > data->size)
        return 0;

    // The token's source is either a texture object's identifier, with the flag 1, or a drawable
    // buffer number, with the flag 0.
    uint32_t source = 0, textureFlag = 0;
    if (fb)
    {
        const uint32_t e = fb->state ? fb->state->readBuffer : 0;
        GLDTextureRec* t = e >= kGLDColorAttachment0 && e < kGLDColorAttachment0 + 8
                               ? glrFramebufferAttachment(fb, e - kGLDColorAttachment0)
                               : nullptr;
        // A read buffer that is no colour attachment ends here too, because t is then null.
        if (!t || !t->header)
            return 0;
        glrFlushSysObject(c, t->header, 1);
        source = t->header->identifier;
        textureFlag = 1;
    }
    else
        source = glrReadBuffer(glrGLState<uint16_t>(c, kGLDStateReadBuffer), c->drawableModeWord);

    // fb->state cannot be null here: without it e is 0, t is null and the function has already
    // returned.
    const uint32_t readWidth = fb ? fb->state->width : c->framebuffers.targetWidth;
    const uint32_t readHeight = fb ? fb->state->height : c->framebuffers.targetHeight;
    const uint32_t payload[kGLRReadPixelsEntryDwords - 3] = {
        destination->identifier, uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h), source, rowBytes,
        uint32_t(address - data->address), textureFlag, readWidth, readHeight};
    // The list carries no count and ends with the null entry.
    sIOClientShared* const users[2] = {destination, nullptr};
    if (!glrWriteObjectToken(c, kGLRReadPixelsReserve, kGLRTokenReadPixels, true, payload,
                             kGLRReadPixelsEntryDwords - 3, users))
        return 0;
    // Submits the token without a gldFinish, so a return of 1 does not itself say that the pixels
    // are already in the buffer.
    SubmitUnlessEmpty(c);
    return 1;
}

// -- CPU routes ----------------------------------------------------------------------------------

struct Read
{
    GLDContextRec* c;
    uint32_t x, y, w, h;
    uint32_t format, type;
    uint8_t* destination; // the first pixel
    uint32_t mode;
    // gldReadPixels fills the destination half, the size and the mask; the route adds flags, and
    // Convert fills the source half last.
    GLGProcessDescriptor d;
    // Null for internal reads, which therefore get no pixel transfer operations.
    const void* transfer;
};

// Must run after the route has set its destination flags, because the integer flag is copied from
// destination to source here so that both sides agree.
void Convert(Read& r, const uint8_t* source, uint32_t rowBytes, uint32_t format, uint32_t conversion)
{
    r.d.source.pointer = reinterpret_cast<uintptr_t>(source);
    r.d.source.rowBytes = rowBytes;
    r.d.source.format = format;
    r.d.source.type = conversion;
    r.d.source.flags |= r.d.destination.flags & kGLGFlagInteger;
    // The origin is zero because `source` already points at the first pixel wanted.
    r.d.x = 0;
    r.d.y = 0;
    glgProcessPixelsWithProcessor(&r.c->imageProcessor, r.transfer, &r.d);
}

// Picks the attachment from the requested format, brings its contents up to date, copies the whole
// level into a temporary and converts the rectangle from there. A read buffer that names no colour
// attachment, or an empty slot, counts as success and leaves the client's memory untouched.
int ReadTexture(Read& r, const GLDFramebufferRec* fb)
{
    GLDContextRec* c = r.c;
    uint32_t slot;
    // 0x8CAC, 32-bit float depth, is accepted beside DepthFormat, which knows only the unsized
    // format.
    const bool depthSlot = DepthFormat(r.format) || r.format == 0x8CAC;
    if (StencilFormat(r.format))
        slot = kGLDAttachmentStencil;
    else if (depthSlot)
        slot = kGLDAttachmentDepth;
    else
    {
        const uint32_t e = fb->state ? fb->state->readBuffer : 0;
        if (e < kGLDColorAttachment0 || e >= kGLDColorAttachment0 + 8)
            return 1;
        slot = e - kGLDColorAttachment0;
        r.d.destination.flags |= kFlagColorRead;
        r.d.mask |= kMaskColorRead;
    }
    const bool colour = slot < 8;
    GLDTextureRec* t = glrFramebufferAttachment(fb, slot);
    if (!t || !t->state)
        return 1;
    if (t->header)
        glrFlushSysObject(c, t->header, 1);
    const GLDFramebufferPlacementRec& p = fb->state->placements[slot];
    // Face and level index the level table directly, so they are checked before the lookup.
    if (p.face >= kGLDTextureMaxFaces || p.level >= kGLDTextureLevels)
        return 0;
    const GLDTextureLevelRec& level = t->state->levels[p.face][p.level];
    // A stored depth of 0 counts as one layer, so layer 0 of a flat texture passes the test below.
    const uint32_t levelW = level.width, levelH = level.height, levelD = std::max<uint32_t>(1, level.depth);
    // Outside the level there is nothing of the texture's to read.
    if (uint64_t(r.x) + r.w > levelW || uint64_t(r.y) + r.h > levelH || p.layer >= levelD)
        return 0;
    const KorvaTextureInfo* row = g575GetKorvaTextureInfoEntry(t->formatIndex);
    if (!row)
        return 0;
    const bool integer = (row->flags & kGLGFlagInteger) != 0;
    // An integer row is read as it is stored, in its base format and type.
    const uint32_t sourceFormat = integer ? row->base : r.format;
    const uint32_t sourceType = integer ? row->type : r.type;
    const uint32_t levelFormat = integer ? row->format : r.format;
    uint32_t codeFormat = 0, codeType = 0;
    glgConvertType(sourceFormat, sourceType, &codeFormat, &codeType);

    const bool multisampled = t->state->multisampled != 0;
    GHAL3D::CSurfaceState* view = t->renderView;
    GHAL3D::CSurface2DState* companion = view && view->m_pResource ? view->m_pResource->GetSingleSampleView() : nullptr;
    if (!colour)
    {
        // Depth held in a hierarchical buffer has to be written out to the plain surface first.
        // The finish before it completes earlier drawing, and the one after it completes the
        // resolve before the level is read.
        if (glrSurfaceHasHiZ(view) || glrSurfaceHasHiZ(companion))
        {
            gldFinish(c);
            resolveDepthBuffer(c, true, t, 0, false, false);
            Hazard(c);
            gldFinish(c);
        }
        if (multisampled)
        {
            gldFinish(c);
            resolveMSAADepthBuffer(c, true, t, 0);
            // The resolved depth is read by the CPU below, so the resolve must have completed, not
            // merely been queued.
            gldFinish(c);
        }
    }
    else if (multisampled)
    {
        resolveMSAADrawBuffer(c, true, t, 0);
        Hazard(c);
        // The colour resolve sits in the command buffer until it is submitted, and reading before
        // that would miss it.
        SubmitUnlessEmpty(c);
    }

    const uint32_t pixelBytes = glrPixelBytes(sourceFormat, sourceType);
    const uint32_t rowBytes = levelW * pixelBytes;
    // Holds every layer of the level at a tight stride, not just the rectangle, so that the layer,
    // row and column offsets below can be applied to it.
    Temporary image(uint64_t(levelD) * levelH * rowBytes);
    if (!image.Data())
        return 0;
    if (multisampled)
    {
        // Fetched again after the resolve, so that a single-sample view attached in the meantime
        // is the one used.
        companion = view && view->m_pResource ? view->m_pResource->GetSingleSampleView() : nullptr;
        auto* data = companion && companion->m_pResource
                         ? static_cast<RenderTargetPatchHeaderData*>(companion->m_pResource->GetClientDataPointer())
                         : nullptr;
        if (!data)
            return 0;
        Get1XBufferData(c, data, sourceFormat, sourceType, image.Data(), codeFormat, codeType, rowBytes, 0, 0, levelW,
                        levelH, false);
    }
    else if (glrGetSubTextureLevel(c->shared, t, p.face, p.level, levelFormat, sourceType, image.Data(), rowBytes, 0,
                                   0, levelW, levelH) != 0)
        return 0;

    // Layers lie one after another. With layer 2, a height of 64, y = 3, x = 5, 1024-byte rows and
    // 4-byte pixels, the offset is (2 * 64 + 3) * 1024 + 20 = 134164.
    const uint8_t* from = image.Data() + (uint64_t(p.layer) * levelH + r.y) * rowBytes + uint64_t(r.x) * pixelBytes;
    if (row->rd && ReadClamp(c))
        r.d.destination.flags |= kFlagReadClamp;
    r.d.destination.flags |= row->flags;
    // A format that stores no alpha bits has the converter supply an alpha of one.
    if (row->bits[3] == 0)
        r.d.destination.flags |= kGLGFlagAlphaOne;
    Convert(r, from, rowBytes, codeFormat, codeType);
    return 1;
}

// The drawable colour buffer a read names; kNoBuffer for none.
uint32_t ReadColorBuffer(uint32_t e, uint32_t attr)
{
    // 0x400 and 0x404 are front-left and front, 0x402 and 0x405 back-left and back. The front is
    // answered without a test, while back and auxiliary buffers must be present in the attribute
    // word. The caller turns kNoBuffer into a successful read of nothing.
    switch (e)
    {
    case 0x400:
    case 0x404:
        return kGLRBufferFrontLeft;
    case 0x402:
    case 0x405:
        return (attr & kGLRAttrBackBuffer) ? kGLRBufferBackLeft : kNoBuffer;
    case 0x409:
        return AuxCount(attr) >= 1 ? kGLRBufferAux0 : kNoBuffer;
    case 0x40A:
        return AuxCount(attr) >= 2 ? kGLRBufferAux0 + 1 : kNoBuffer;
    default:
        return kNoBuffer;
    }
}

// Unlike the colour choice this one always finds a buffer: without separate auxiliary depth, or
// for an auxiliary buffer the drawable lacks, the drawable's own depth is read.
uint32_t ReadDepthBuffer(uint32_t e, uint32_t attr)
{
    if (attr & kGLRAttrAuxDepth)
    {
        if (e == 0x409 && AuxCount(attr) >= 1)
            return kGLRBufferAuxDepth0;
        if (e == 0x40A && AuxCount(attr) >= 2)
            return kGLRBufferAuxDepth0 + 1;
    }
    return kGLRBufferDrawableDepth;
}

// Colour and depth part ways after their resolves. Resolved colour still goes through the kernel
// driver's copy, whereas resolved multisampled depth is taken from the single-sample surface by
// the CPU and returns early.
int ReadDrawable(Read& r)
{
    GLDContextRec* c = r.c;
    const uint32_t attr = c->drawableModeWord;
    const DrawableLayout layout = LayoutOf(attr, r.format, r.w);
    const uint32_t e = glrGLState<uint16_t>(c, kGLDStateReadBuffer);
    const bool depthRead = StencilFormat(r.format) || DepthFormat(r.format);
    GLRMultisampleResolve& ms = c->sync.resolve;
    uint32_t buffer;
    if (!depthRead)
    {
        buffer = ReadColorBuffer(e, attr);
        if (buffer == kNoBuffer)
            return 1;
        // The mask has one bit per buffer number, and a set bit means this buffer needs its
        // samples resolved before it is read.
        if (ms.resolveMask & (1u << buffer))
        {
            resolveMSAADrawBuffer(c, false, nullptr, buffer);
            Hazard(c);
            SubmitUnlessEmpty(c);
        }
    }
    else
    {
        buffer = ReadDepthBuffer(e, attr);
        if (glrSurfaceHasHiZ(c->hw.renderSurfaces[buffer].view))
        {
            gldFinish(c);
            resolveDepthBuffer(c, false, nullptr, buffer, false, false);
            Hazard(c);
            gldFinish(c);
        }
        if (ms.resolveMask & (1u << buffer))
        {
            resolveMSAADepthBuffer(c, false, nullptr, buffer);
            gldFinish(c);
            const GLRRenderSurface& single = c->hw.renderSurfaces[kGLRBufferSingleSampleDepth];
            auto* data = static_cast<RenderTargetPatchHeaderData*>(single.relocation);
            if (!data)
                return 0;
            // Sized for every byte the copy writes: rows y .. y + h - 1 at columns x .. x + w - 1.
            const uint64_t written =
                r.h ? uint64_t(r.y + r.h - 1) * layout.rowBytes + uint64_t(r.x + r.w) * layout.pixelBytes : 0;
            // rowBytes covers w pixels only, so a rectangle off the left edge ends past its last
            // row. With w = 100, x = 20, y = 10, h = 5 and 4-byte pixels, rowBytes is 400 and the
            // copy ends at 14 * 400 + 480 = 6080, more than the 6000 bytes of a surface 15 rows
            // high.
            Temporary image(std::max<uint64_t>(uint64_t(layout.rowBytes) * single.height, written));
            if (!image.Data())
                return 0;
            // With the Y-invert bits clear this asks for the raw copy, which reverses the row
            // order; otherwise the rows are converted in stored order.
            Get1XBufferData(c, data, layout.glFormat, layout.glType, image.Data(), layout.format, layout.conversion,
                            layout.rowBytes, r.x, r.y, r.w, r.h, (attr & kGLRAttrYInvertBits) == 0);
            if (ReadClamp(c))
                r.d.destination.flags |= kFlagReadClamp;
            // Get1XBufferData places the rectangle at its own x and y within the image, so the
            // same offset leads back to its first pixel.
            Convert(r, image.Data() + uint64_t(r.y) * layout.rowBytes + uint64_t(r.x) * layout.pixelBytes,
                    layout.rowBytes, layout.format, layout.conversion);
            return 1;
        }
    }

    // The kernel driver copies the buffer's rectangle, straight into the client's memory when the
    // layouts agree.
    const uintptr_t address = reinterpret_cast<uintptr_t>(r.destination);
    // The driver copies without converting, so the client's memory can be the target only if
    // format, type and stride match, the address starts a page and no transfer operation would
    // change the values.
    const bool direct = layout.format == r.d.destination.format && layout.conversion == r.d.destination.type &&
                        layout.rowBytes == r.d.destination.rowBytes && address % kPage == 0 &&
                        (r.mode == kGLRReadInternal || !TransferWordsSet(c));
    // The direct case asks for 0 bytes and so allocates nothing, which is why the null test below
    // applies only to the other case.
    Temporary image(direct ? 0 : uint64_t(layout.rowBytes) * r.h);
    if (!direct && !image.Data())
        return 0;
    GLRDrawableReadRequest request = {r.x, r.y, r.w, r.h, buffer, layout.rowBytes,
                                      direct ? uint64_t(address) : reinterpret_cast<uintptr_t>(image.Data())};
    if (IOConnectCallMethod(c->connection, kGLRContextSelectorReadDrawable, nullptr, 0, &request, sizeof request,
                            nullptr, nullptr, nullptr, nullptr) != 0)
        return 0;
    if (ReadClamp(c))
        r.d.destination.flags |= kFlagReadClamp;
    if (!direct)
        Convert(r, image.Data(), layout.rowBytes, layout.format, layout.conversion);
    return 1;
}

} // namespace

// Checks the request, builds the destination description and passes it to one of three routes. A
// pack buffer is handled first because ReadIntoBuffer makes its own checks on the rectangle and
// address.
int gldReadPixels(GLDContextRec* c, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t format,
                  uint32_t type, void* pixels, uint32_t mode, GLDBufferRec* packBuffer)
{
    if (packBuffer)
        return ReadIntoBuffer(c, x, y, width, height, format, type, pixels, mode, packBuffer);
    if (!Rectangle(x, y, width, height) || !pixels)
        return 0;
    // An empty rectangle succeeds, but only once its origin, its size and the pointer have passed
    // the test above.
    if (width == 0 || height == 0)
        return 1;

    const GLRPixelStore pack = PackState(c, mode);
    uint32_t rowBytes = 0, pixelBytes = 0, skip = 0;
    glrPixelSettings(format, type, uint32_t(width), uint32_t(height), &rowBytes, &pixelBytes, &skip,
                     mode == kGLRReadInternal ? nullptr : &pack, 0x80000003u);
    // Drawing already encoded has to reach the GPU before any route looks at the results.
    SubmitUnlessEmpty(c);

    Read r = {};
    r.c = c;
    r.x = uint32_t(x);
    r.y = uint32_t(y);
    r.w = uint32_t(width);
    r.h = uint32_t(height);
    r.format = format;
    r.type = type;
    r.mode = mode;
    // `skip` is the byte distance the pack settings put before the first pixel, so the routes need
    // not know about them.
    r.destination = static_cast<uint8_t*>(pixels) + skip;
    GLGProcessDescriptor& d = r.d;
    d.destination.pointer = reinterpret_cast<uintptr_t>(r.destination);
    d.destination.rowBytes = rowBytes;
    glgConvertType(format, type, &d.destination.format, &d.destination.type);
    if (d.destination.format == kGLGTypeUnknown)
        return 0;
    d.width = r.w;
    d.height = r.h;
    d.mask = kMaskInternal;
    // Internal reads keep the plain mask and take no byte swapping, bit order or transfer state
    // from the client.
    if (mode != kGLRReadInternal)
    {
        d.mask = kMaskClientRead;
        if (mode == kGLRReadClient)
            d.destination.flags |= kFlagClientRead;
        if (glrGLState<uint8_t>(c, kGLDStatePackSwapBytes))
            d.destination.flags |= kGLGFlagSwapBytes;
        if (glrGLState<uint8_t>(c, kGLDStatePackLsbFirst))
            d.destination.flags |= kGLGFlagLsbFirst;
        r.transfer = StateBytes(c, kGLDStatePixelTransfer);
    }
    // A bound read framebuffer takes precedence over the drawable.
    if (const GLDFramebufferRec* fb = c->framebuffers.readFramebuffer)
        return ReadTexture(r, fb);
    return ReadDrawable(r);
}

// Copies or converts a rectangle of a single-sample surface from its memory. `format` and `type`
// give the destination in GL terms; the source pair holds the image library's codes for the
// surface. `destination` stands for the image's origin, not the rectangle's, so the caller must
// provide room up to row y + height - 1 and column x + width - 1.
uint32_t Get1XBufferData(GLDContextRec* c, RenderTargetPatchHeaderData* data, uint32_t format, uint32_t type,
                         void* destination, uint32_t sourceFormat, uint32_t sourceConversion,
                         uint32_t destinationRowBytes, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                         bool rawCopy)
{
    sIOClientShared* header = data ? data->header : nullptr;
    uint8_t* block = data ? reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(data->layoutBlock)) : nullptr;
    if (!header || !block)
        return 0;
    // Bit 0 stands for the face read here. If the GPU has written it and the copy in memory is not
    // current, the driver is asked to write it back before the CPU reads.
    if ((header->gpuFaces[0] & 1) && !(header->currentFaces[0] & 1))
    {
        const uint32_t in[6] = {header->identifier, 0, 0, 0, 0, 0};
        IOConnectCallMethod(c->shared->connection, kGLRSharedSelectorWriteBack, nullptr, 0, in, sizeof in, nullptr,
                            nullptr, nullptr, nullptr);
    }
    const GLRLevelRecord* record = glrLayoutLevelRecord(block, 0, 0);
    uint32_t layerXY[2];
    // Each slice entry is a pair of 32-bit words, the layer's x and y within the surface, so layer
    // 3 is found 24 bytes into the level's table. All pixel positions below are relative to that
    // pair.
    memcpy(layerXY, block + kGLRLayoutSliceTable + record->sliceOffset + 8 * size_t(data->layer), sizeof layerXY);
    uint32_t dataOffset;
    memcpy(&dataOffset, block + kGLRLayoutDataOffset, sizeof dataOffset);
    const uint8_t* surface = block + dataOffset;
    const uint32_t bpp = record->bytesPerPixel, pitch = record->rowPitch, surfaceHeight = record->height;
    // Only the surface's own pixels are read.
    if (uint64_t(x) + width > record->width || uint64_t(y) + height > surfaceHeight)
        return 0;
    uint8_t* to = static_cast<uint8_t*>(destination) + uint64_t(y) * destinationRowBytes +
                  uint64_t(x) * glrPixelBytes(format, type);
    if (rawCopy)
    {
        // The copy loop reads the surface directly, so outstanding GPU work must end first.
        gldFinish(c);
        for (uint32_t row = 0; row < height; ++row)
        {
            // Counts rows from the bottom: in a surface 480 high with layer origin 0 and y = 10,
            // the first row comes from 469 and the next from 468.
            const uint64_t sourceRow = uint64_t(layerXY[1]) + surfaceHeight - 1 - (y + row);
            // The bytes move unconverted, so the surface's pixel size has to equal that of the
            // destination layout.
            memcpy(to + uint64_t(row) * destinationRowBytes,
                   surface + sourceRow * pitch + (uint64_t(layerXY[0]) + x) * bpp, uint64_t(width) * bpp);
        }
        return 0;
    }
    GLGProcessDescriptor d = {};
    d.source.pointer = reinterpret_cast<uintptr_t>(surface);
    d.source.rowBytes = pitch;
    d.source.format = sourceFormat;
    d.source.type = sourceConversion;
    d.destination.pointer = reinterpret_cast<uintptr_t>(to);
    d.destination.rowBytes = destinationRowBytes;
    glgConvertType(format, type, &d.destination.format, &d.destination.type);
    // Here the source pointer is the start of the surface, so the layer origin and the rectangle's
    // offset go into the descriptor, unlike in Convert.
    d.x = layerXY[0] + x;
    d.y = layerXY[1] + y;
    d.width = width;
    d.height = height;
    d.mask = kMaskInternal;
    // Runs on the shared group's image processor, with no transfer state, so the client's pixel
    // transfer settings do not affect this step.
    glgProcessPixelsWithProcessor(&c->shared->imageProcessor, nullptr, &d);
    return 0;
}
