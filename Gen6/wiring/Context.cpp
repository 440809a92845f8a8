// Contexts: gldCreateContext opens the context connection, takes the first command buffer and
// patch-list segment, maps the vertex-data control page and the fence slots, joins the group,
// derives the drawable mode word from the pixel format and starts the hardware state;
// gldDestroyContext and gldReclaimContext undo and give back.
#include "Gen6/context/Context.h"

#include <stdio.h>
#include <string.h>

#include <type_traits>

#include "Gen6/context/ConfigData.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/records/GhalRecords.h"
#include "Gen6/context/Drawable.h"
#include "Gen6/context/KillClient.h"
#include "Gen6/device/PixelFormat.h"
#include "Gen6/g575_shader/Program.h"
#include "Gen6/g575_shader/ProgramLoading.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/Fence.h"
#include "kstd/GfxMem.h"
#include "kstd/Unaligned.h"
#include "platform/IOKit.h"
#include "platform/System.h"

namespace
{

using kSTD::Load32;
using kSTD::Load64;
using kSTD::PointerFrom;

// The option with which IOConnectMapMemory lets the kernel choose the address of the mapping.
constexpr uint32_t kMapAnywhere = 1;

// The 64-byte capability is tested before the 128-byte one; with neither reported, 32 is assumed.
uint8_t CacheLineSize()
{
    const uint32_t caps = _get_cpu_capabilities();
    if (caps & kCache64)
        return 64;
    if (caps & kCache128)
        return 128;
    return 32;
}

// Selector 16 or 17 on the new connection; 0xE00002C2 ends the client.
bool TakeFirst(io_connect_t connection, uint32_t selector, uint8_t* out, size_t size)
{
    uint64_t zero = 0;
    size_t outSize = size;
    const kern_return_t result =
        IOConnectCallMethod(connection, selector, &zero, 1, nullptr, 0, nullptr, nullptr, out, &outSize);
    if (result == kIOReturnKillClient)
        glrKillClient(static_cast<uint32_t>(result));
    return result == kIOReturnSuccess;
}

// The outputs are written on success only. An address of 0, or one too large for a pointer in a
// 32-bit process, counts as a failure.
bool MapContextMemory(io_connect_t connection, uint32_t type, uint8_t** address, uint64_t* size)
{
    mach_vm_address_t at = 0;
    mach_vm_size_t bytes = 0;
    if (IOConnectMapMemory(connection, type, mach_task_self(), &at, &bytes, kMapAnywhere) !=
            kIOReturnSuccess ||
        at == 0 || at > UINTPTR_MAX)
        return false;
    *address = PointerFrom<uint8_t>(at);
    *size = bytes;
    return true;
}

// The kernel steps of creation (connection to the join). kGLDNoError, or the error with nothing left
// open.
GLDError OpenContextConnection(GLDContextRec* context, GLDSharedRec* shared)
{
    io_connect_t connection = 0;
    if (IOServiceOpen(glr_io_data.services[context->displayIndex], mach_task_self(), kGLRConnectionContext,
                      &connection) != kIOReturnSuccess)
        return kGLDBadConnection;

    uint8_t buffer[24] = {};
    uint8_t segment[12] = {};
    // The chain of conditions stops the kernel calls at the first refusal. The loads below still
    // run after a failure; they then read the zeroed arrays or what an answer left there, and the
    // result is not used.
    bool ok = TakeFirst(connection, kGLRContextSelectorNextBuffer, buffer, sizeof buffer) &&
              TakeFirst(connection, kGLRContextSelectorNextSegment, segment, sizeof segment);
    const uint64_t header = Load64(buffer + 8);
    const uint64_t segmentAddress = Load64(segment + 4);
    ok = ok && header != 0 && header <= UINTPTR_MAX && segmentAddress != 0 && segmentAddress <= UINTPTR_MAX;
    ok = ok && MapContextMemory(connection, kGLRMemoryVertexControl, &context->vertexControl,
                                &context->vertexControlSize);
    ok = ok &&
         MapContextMemory(connection, kGLRMemoryFenceSlots, &context->fenceSlots, &context->fenceSlotsSize);
    // The join is the last step that can fail, so the failure path has no join to undo and closing
    // the connection is enough.
    ok = ok && glrJoinSharedGroup(shared, connection) == kIOReturnSuccess;
    if (!ok)
    {
        // Closing the connection also ends its mappings.
        IOServiceClose(connection);
        return kGLDBadConnection;
    }
    // The connection is stored once everything has worked. After an error the caller therefore has
    // just the record to free.
    context->connection = connection;
    context->bufferHeader = PointerFrom<uint8_t>(header);
    context->segment = PointerFrom<uint8_t>(segmentAddress);
    context->segmentId = Load32(segment);
    context->patchCursor = context->segment + kGLRSegmentHeaderBytes;
    // The segment's size is counted in 4-byte words, so 1024 words make 4096 bytes. The limit
    // stays one header length short of that end, and the cursor starts one header length behind
    // the beginning.
    context->patchLimit =
        context->segment + 4ull * Load32(context->segment + kGLRSegmentSize) - kGLRSegmentHeaderBytes;
    return kGLDNoError;
}

// Frees what the record owns and the record, once the context connection has closed.
void FreeContextRecord(GLDContextRec* context)
{
    glrFreeKeptPages(context);
    gfxFreeMem(context->accumBuffer, __FILE__, __LINE__);
    gfxFreeMem(context->fenceBitmap, __FILE__, __LINE__);
    gfxFreeMem(context, __FILE__, __LINE__);
}

} // namespace

static_assert(std::is_same_v<decltype(&gldCreateContext), GLDCreateContextFunc>);
static_assert(std::is_same_v<decltype(&gldDestroyContext), GLDDestroyContextFunc>);
static_assert(std::is_same_v<decltype(&gldReclaimContext), GLDReclaimContextFunc>);

// Adds depth and multisample bits to a mode word and clears none. The stencil bit must already be
// in the word, because the 24-bit depth case reads it.
void glrSetWindowModeBits(uint32_t* modeWord, const GLDPixelFormatRec* format)
{
    uint32_t word = *modeWord;
    switch (format->depthMode)
    {
    case kGLDSize32:
        word |= kGLRModeDepth32;
        break;
    case kGLDSize16:
        word |= kGLRModeDepth16;
        break;
    case kGLDSize0:
        break;
    case kGLDSize24:
        // 24-bit depth with stencil becomes the combined depth-stencil mode; without stencil it is
        // plain 24-bit depth. A depth mode not listed here falls to the combined mode as well.
        word |= (word & kGLRModeStencil) ? kGLRModeDepth24Stencil8 : kGLRModeDepth24;
        break;
    default:
        word |= kGLRModeDepth24Stencil8;
        break;
    }
    // Both the buffer count and the sample count must be above 0, and the colour modes named in
    // the mask do not get the bit.
    if (format->sampleBuffers > 0 && format->samples > 0 &&
        !(format->colorMode & (kGLDColorFloat128 | 0x4000000u)))
        word |= kGLRModeMultisampled;
    *modeWord = word;
}

// Derives the mode word, the buffer mask and the accumulation kind from the format alone, without
// touching a context. The order matters: the stencil bit goes in before glrSetWindowModeBits, and
// the mask is built from the finished word.
GLRPixelFormatWords glrPixelFormatWords(const GLDPixelFormatRec* format)
{
    GLRPixelFormatWords out = {};
    uint32_t word = 0;
    if (format->flags & kGLDFlagAuxDepthStencil)
        word |= kGLRModeAuxDepthStencil;
    // Double buffering wins. A single-buffered format gets the window bit only when it is not
    // full-screen.
    if (format->bufferModes & kGLDBufferDouble)
        word |= kGLRModeDouble;
    else if (!(format->flags & kGLDFlagFullScreen))
        word |= kGLRModeSingleWindow;
    if (format->bufferModes & kGLDBufferStereo)
        word |= kGLRModeStereo;

    const uint32_t color = format->colorMode;
    if (color & 0xFFFFFCu)
    {
        // The masks overlap, so the first match decides. 0xE0000 lies inside 0xFC000: 0x20000
        // gives 0xF, while 0x8000 falls through to 4. Colour bits that match none of the four
        // leave the field 0.
        if (color & 0x3FC0u)
            word |= 3;
        else if (color & 0xE0000u)
            word |= 0xF;
        else if (color & 0xFC000u)
            word |= 4;
        else if (color & 0x3F00000u)
            word |= 0xB;
    }
    else if (color & 0x3F000000u)
    {
        // Reached when the lower colour bits are clear, so of this mask just its top two bits can
        // still match: 0x1000000 gives 0xC, 0x4000000 gives 0xD.
        if (color & 0x3F00000u)
            word |= 0xC;
        else if (color & 0xC000000u)
            word |= 0xD;
    }

    if (format->depthMode != kGLDSize0)
        word |= kGLRModeDepth;
    if (format->stencilMode != kGLDSize0)
        word |= kGLRModeStencil;
    if (format->accumMode == kGLDColor16PerChannel)
        out.accumKind = 2;
    else if (format->accumMode == kGLDColor32A8)
        out.accumKind = 1;
    if (format->auxBuffers == 1)
        word |= kGLRModeAux1;
    else if (format->auxBuffers == 2)
        word |= kGLRModeAux2;
    if (format->sampleBuffers > 0)
        word |= kGLRModeSampleBuffers;
    if (format->flags & kGLDFlagBackingStore)
    {
        word |= kGLRModeBackingStore;
        out.backingStore = 1;
    }
    glrSetWindowModeBits(&word, format);

    // Colour is in the mask for every format; depth, stencil and accumulation join when the format
    // asks for them.
    uint32_t mask = kGLRBufferColor;
    if (word & kGLRModeDepth)
        mask |= kGLRBufferDepth;
    if (word & kGLRModeStencil)
        mask |= kGLRBufferStencil;
    if (out.accumKind != 0)
        mask |= kGLRBufferAccum;
    out.modeWord = word;
    out.bufferMask = mask;
    return out;
}

// Checks the arguments before taking anything, then opens the connection, fills the record and
// starts the hardware state. A failure undoes the steps made so far, and the caller's pointer is
// set as the last step.
GLDError gldCreateContext(GLDContextRec** out, const GLDPixelFormatRec* format, GLDSharedRec* shared,
                          void* configRecord, void* frameworkValueA, void* frameworkValueB)
{
    if (!out)
        return kGLDBadAddress;
    *out = nullptr;
    const GLDError invalid = glrValidatePixelFormat(format);
    if (invalid != kGLDNoError)
        return invalid;
    if (!shared || !shared->device)
        return kGLDBadAddress;
    const uint32_t deviceMask = shared->device->displayMask;
    // The format must name at least one display of the device and none outside it. With a device
    // mask of 3, a format mask of 1 passes, while 0 and 5 are refused.
    if (!(format->displayMask & deviceMask) || (format->displayMask & ~deviceMask))
        return kGLDBadDisplay;

    // The starting value stands for no display found; the loop takes the lowest display the format
    // names.
    uint32_t displayIndex = kGLRMaxDisplays;
    for (uint32_t i = 0; i < glr_io_data.displayCount && i < kGLRMaxDisplays; ++i)
        if (format->displayMask & (1u << i))
        {
            displayIndex = i;
            break;
        }
    if (displayIndex == kGLRMaxDisplays || !glr_io_data.services)
        return kGLDBadDisplay;

    GLDContextRec* context =
        static_cast<GLDContextRec*>(gfxAllocMem(sizeof(GLDContextRec), __FILE__, __LINE__));
    if (!context)
        return kGLDNoMemory;
    // Zeroed because the failure paths below hand a partly filled record to the teardown
    // functions. The display index follows at once, since OpenContextConnection picks its service
    // by it.
    memset(context, 0, sizeof *context);
    context->displayIndex = displayIndex;

    const GLDError opened = OpenContextConnection(context, shared);
    if (opened != kGLDNoError)
    {
        gfxFreeMem(context, __FILE__, __LINE__);
        return opened;
    }

    context->shared = shared;
    context->deviceFlags = shared->deviceFlags;
    context->textureMemory = shared->device->textureMemory;
    context->frameworkValueA = frameworkValueA;
    context->frameworkValueB = frameworkValueB;
    context->cacheLineSize = CacheLineSize();
    context->doubleBuffered = static_cast<uint8_t>((format->bufferModes & kGLDBufferDouble) ? 1 : 0);
    context->logicalFramebufferSwitched = 0;
    context->glError = 0;
    context->aFlag = 1;
    context->allowSwitch = 1;
    context->submittedAllowSwitch = 1;
    context->imageProcessor.defaults = &glg_processor_default_data;
    // Works out to one bit for 16 bytes of the fence mapping, rounded down to whole 32-bit words:
    // 4096 bytes give 32 bytes of bitmap, that is 256 bits.
    context->fenceBitmapBytes = static_cast<uint32_t>((context->fenceSlotsSize / 128) & ~uint64_t(3));
    if (context->fenceBitmapBytes != 0)
    {
        context->fenceBitmap =
            static_cast<uint8_t*>(gfxAllocMem(context->fenceBitmapBytes, __FILE__, __LINE__));
        if (!context->fenceBitmap)
        {
            // The hardware state has not been started yet, so the connection and the record are
            // what there is to undo.
            IOServiceClose(context->connection);
            gfxFreeMem(context, __FILE__, __LINE__);
            return kGLDNoMemory;
        }
        memset(context->fenceBitmap, 0, context->fenceBitmapBytes);
    }

    const GLRPixelFormatWords words = glrPixelFormatWords(format);
    context->drawableModeWord = words.modeWord;
    context->bufferMask = words.bufferMask;
    context->accumKind = words.accumKind;
    context->backingStore = words.backingStore;
    // The submitted copies start equal to the current values, so a new context shows no difference
    // between them.
    context->submittedModeWord = words.modeWord;
    context->submittedBufferMask = words.bufferMask;

    // Without a HAL context nothing can be drawn: the creation fails and takes down what it made.
    if (!glrInitializeHardwareState(context, format))
    {
        // The same order as in gldDestroyContext: hardware state, image processor, connection,
        // record. The record goes last because the steps before it still read it.
        glrDestroyHardwareState(context);
        glgTerminateProcessor(&context->imageProcessor);
        IOServiceClose(context->connection);
        FreeContextRecord(context);
        return kGLDNoMemory;
    }

    if (configRecord)
    {
        // The creation word is in place before glrSetConfigData gets the record. The context keeps
        // the caller's pointer, not a copy.
        const uint32_t word = (context->deviceFlags & 0x2) ? 1 : 3;
        static_cast<GLDConfigRecord*>(configRecord)->creationWord = word;
        glrSetConfigData(context, configRecord, format);
        context->configRecord = configRecord;
    }

    *out = context;
    return kGLDNoError;
}

// Takes the context apart from the shared objects inward: programs, drawable, hardware state,
// fences, then the connection and the record. A null context is accepted and does nothing.
GLDError gldDestroyContext(GLDContextRec* context)
{
    if (!context)
        return kGLDNoError;
    {
        // The program list belongs to the shared group, so it is walked under the list lock. The
        // block ends the lock before the rest of the teardown begins.
        GLRSharedListLock lock(context->shared);
        for (GLDPipelineProgramRec* program = context->shared->pipelinePrograms; program; program = program->next)
            glrCleanContextFromProgram(context, program);
        // The caches the context still binds go with it.
        glrReleaseVendCtxPipeProg(context, context->programs.vertexCache);
        glrReleaseVendCtxPipeProg(context, context->programs.fragmentCache);
        context->programs.vertexCache = nullptr;
        context->programs.fragmentCache = nullptr;
    }
    glrFreeContextConstantVectors(context);
    glrReleaseDrawable(context);
    glrDestroyHardwareState(context);
    glgTerminateProcessor(&context->imageProcessor);
    // Must come before the close, which ends the mapping of the fence slots, and before the record
    // with the fence bitmap is freed.
    glrDetachFences(context);
    IOServiceClose(context->connection);
    FreeContextRecord(context);
    return kGLDNoError;
}

// Gives back the context's resources but keeps the record and its open connection. Unlike in
// gldDestroyContext, a null context is an error here.
GLDError gldReclaimContext(GLDContextRec* context)
{
    if (!context)
        return kGLDBadAddress;
    glrReclaimHardwareContextResources(context);
    const kern_return_t result = IOConnectCallMethod(context->connection, kGLRContextSelectorReclaim, nullptr,
                                                     0, nullptr, 0, nullptr, nullptr, nullptr, nullptr);
    if (result != kIOReturnSuccess)
    {
        // The framework still holds the record: it is kept, and the failure reported.
        fprintf(stderr, "%s %d: reclaim refused\n", "gldReclaimContext", result);
        return kGLDBadConnection;
    }
    // Reached after the driver has agreed to the reclaim. The buffer header and the last token are
    // forgotten so that later code does not follow pointers from before it.
    context->bufferHeader = nullptr;
    context->lastToken = nullptr;
    context->hw.syncWords[0] = 0;
    context->hw.syncWords[1] = 0;
    return kGLDNoError;
}
