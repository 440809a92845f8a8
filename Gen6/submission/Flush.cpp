// Flush, finish and swap: when a context's command buffer goes to the kernel driver (submit types 1
// internal, 2 client, 3 swap, 4 swap-drawable flush) and when the plug-in waits for the GPU
// (context selector 6), the framework's surface flush after swap-type submits, and the automatic
// swap-mode switch of a window drawable.
#include "Gen6/submission/Flush.h"

#include "GHAL3D/state/StateProcessor.h"
#include "Gen6/context/Context.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/context/Drawable.h"
#include "Gen6/device/LibraryData.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/CommandTransport.h"
#include "platform/IOKit.h"
#include "platform/System.h"

namespace
{

// Client flushes, swaps and finishes come down to g575SubmitPacketsToken with a token that tells
// the kernel why the buffer ends. The swap entries reach it through g575SwapFlush, which may then
// call the surface flush, and the finish entries follow it with a blocking kernel call. Where a
// multisample resolve is pending, flush and swap run it before the submit. The drawable and
// submitted mode words are shared state: glrSwitchSwapMode sets the switched bit in both, and
// glrSwapSwapRevert clears it and rebinds the surface.
void ResolveDrawBuffer(GLDContextRec* context)
{
    if (!context->sync.resolve.pending)
        return;
    if (auto resolve = glrNeighbourServices().resolveMSAADrawBuffer)
        resolve(context, 0, nullptr, context->sync.resolve.drawBufferIndex);
}

// Callers submit their open commands first, so that the wait covers them. Any kernel failure is
// reported as kGLDBadConnection, whatever its code.
uint32_t FinishSelector(GLDContextRec* context)
{
    return IOConnectCallMethod(context->connection, kGLRContextSelectorFinish, nullptr, 0, nullptr, 0, nullptr,
                               nullptr, nullptr, nullptr) == kIOReturnSuccess
               ? kGLDNoError
               : kGLDBadConnection;
}

uint64_t SignExtend(uint32_t word)
{
    // The cast to int32_t must come first, as it makes the widening copy bit 31: 0x80000000
    // becomes 0xFFFFFFFF80000000, while 5 stays 5.
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(word)));
}

// Tells the kernel which surface and mode the context uses; without a drawable the surface word is
// sent as 0. The mode may have bit 31 set, so it is sign-extended too.
void BindSurfaceMode(GLDContextRec* context, uint32_t mode)
{
    const uint32_t* drawable = static_cast<const uint32_t*>(context->drawable);
    const uint64_t in[4] = {SignExtend(drawable ? drawable[2] : 0), SignExtend(mode),
                            context->surfaceSelectors[0], context->surfaceSelectors[1]};
    IOConnectCallMethod(context->connection, kGLRContextSelectorBind, in, 4, nullptr, 0, nullptr, nullptr, nullptr,
                        nullptr);
}

uint8_t CurrentBufferFlags(const GLDContextRec* context)
{
    return context->bufferHeader ? context->bufferHeader[kGLRBufferFlags] : 0;
}

} // namespace

GLRNeighbourServices& glrNeighbourServices()
{
    static GLRNeighbourServices services = {}; // filled by the wiring when the plug-in loads
    return services;
}

uint32_t gldFlush(GLDContextRec* context)
{
    // Resolving first lets any commands the resolve adds leave with this submit.
    ResolveDrawBuffer(context);
    g575SubmitPacketsToken(context, kGLRTokenEndClient);
    return kGLDNoError;
}

uint32_t gldFinish(GLDContextRec* context)
{
    g575SubmitPacketsToken(context, kGLRTokenEndClient);
    return FinishSelector(context);
}

void glrSwapSwap(GLDContextRec* context)
{
    GLRSyncState& sync = context->sync;
    bool hooked = false;
    // A hook that itself swaps comes back here with insideSwapHook set and skips both hooks, which
    // stops endless recursion. The local hooked lets only the call that set the flag clear it.
    // Without a preSwap hook, postSwap does not run either.
    if (sync.hooks.preSwap && !sync.insideSwapHook)
    {
        sync.insideSwapHook = 1;
        hooked = true;
        sync.hooks.preSwap(context);
    }
    ResolveDrawBuffer(context);
    ++sync.swapCount;
    g575SwapFlush(context, kGLRTokenEndSwap);
    // Without a switched backing, the surface states are marked dirty after the swap so that they
    // are set up again before further drawing.
    if ((context->drawableModeWord & kGLRModeSwitchedBacking) == 0)
    {
        if (GHAL3D::CPrivateStateProcessor* sp = glrStateProcessor(context))
            sp->SetSurfaceStatesDirty();
    }
    if (hooked)
    {
        if (sync.hooks.postSwap)
            sync.hooks.postSwap(context);
        sync.insideSwapHook = 0;
    }
}

void glrSwapFlush(GLDContextRec* context)
{
    ResolveDrawBuffer(context);
    g575SwapFlush(context, kGLRTokenEndSwapFlush);
}

uint32_t glrSwapFinish(GLDContextRec* context)
{
    g575SwapFlush(context, kGLRTokenEndSwapFlush);
    return FinishSelector(context);
}

void glrSwapSwapRevert(GLDContextRec* context)
{
    if ((context->submittedModeWord & kGLRModeSwitched) && context->framebuffers.selectedColor[0] != 1 &&
        context->logicalFramebufferSwitched)
    {
        // Commands already recorded belong to the old mode, so they go out before the rebind. The
        // switched bit is still set here, which keeps glrSwitchSwapMode from acting on this
        // submit.
        glrSubmitUnlessEmpty(context);
        const uint32_t old = context->drawableModeWord;
        context->drawableModeWord &= ~kGLRModeSwitched;
        context->submittedModeWord &= ~kGLRModeSwitched;
        // The mask removes the switched bit along with the bits that are not sent: a mode word of
        // 0x800820 is sent as 0x800000, where the switch had sent 0x800800.
        BindSurfaceMode(context, old & ~kGLRModeRevertCleared);
        context->logicalFramebufferSwitched = 0;
    }
    glrSwapSwap(context);
}

int32_t g575SwapFlush(GLDContextRec* context, uint32_t submitType)
{
    // The flags byte the driver gave the buffer about to be submitted.
    const uint8_t flags = CurrentBufferFlags(context);
    // The submit can replace the current buffer header, so the flags had to be read before it.
    g575SubmitPacketsToken(context, submitType);
    if ((flags & 2) == 0 || !context->drawable)
        return 0;
    GLDSurfaceFlushFunc flush = glr_io_data.surfaceFlush;
    if (!flush)
        return 0;
    const uint32_t* words = static_cast<const uint32_t*>(context->drawable);
    const uint32_t flag = context->passThroughA != 0 ? 1 : 0;
    if (context->drawableType == kGLRDrawableWindow)
    {
        // Only a window with rectSwitch set passes a swap rectangle and its drawable word; other
        // windows and full-screen drawables pass null and 0. Any other drawable type makes no call
        // and answers 0.
        if (context->rectSwitch)
            return flush(words[0], words[1], words[2], context->swapRect, context->drawableWords[1], flag);
        return flush(words[0], words[1], words[2], nullptr, 0, flag);
    }
    if (context->drawableType == kGLRDrawableFullScreen)
        return flush(words[0], words[1], words[2], nullptr, 0, flag);
    return 0;
}

void glrSubmitUnlessEmpty(GLDContextRec* context)
{
    if (!glrCommandBufferEmpty(context))
        g575SubmitPacketsToken(context, kGLRTokenEndInternal);
}

void glrFlushIfNeeded(GLDContextRec* context)
{
    const GLRMultisampleResolve& resolve = context->sync.resolve;
    // Shifting a 32-bit value by 32 or more is undefined, so such an index gives bit 0 and no
    // resolve. Index 3 gives 8, and the resolve runs only when both masks contain 8.
    const uint32_t bit = resolve.drawBufferIndex < 32 ? 1u << resolve.drawBufferIndex : 0;
    if (resolve.pending && (resolve.resolveMask & bit) && (resolve.pendingMask & bit))
        ResolveDrawBuffer(context);
    glrSubmitUnlessEmpty(context);
}

uint32_t glrFinishIfNeeded(GLDContextRec* context)
{
    glrSubmitUnlessEmpty(context);
    if (context->sync.hooks.preFinish)
        context->sync.hooks.preFinish(context);
    // The wait is made even when nothing was submitted just now, since earlier buffers may still
    // be running. The result is kept across postFinish, which is called on failure as well.
    const uint32_t result = FinishSelector(context);
    if (context->sync.hooks.postFinish)
        context->sync.hooks.postFinish(context);
    return result;
}

void g575SendFlush(GLDContextRec* context)
{
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    if (!g575GetCommandBufferSpaceInByte(context, 8, 0, &start, &end, 0))
        return;
    uint32_t* words = reinterpret_cast<uint32_t*>(start);
    words[0] = 0x02000002u;
    words[1] = 0;
    // Gives back what the reservation holds beyond the 8 bytes written: if start and end lie 32
    // bytes apart, 24 are returned.
    context->hw.transport->PutSpace(static_cast<uint32_t>(end - (start + 8)));
}

void glrFlushMemory(void*, void* address, uint64_t length)
{
    sys_dcache_flush(address, static_cast<size_t>(length));
}

void glrSwitchSwapMode(GLDContextRec* context, uint32_t submitType, uint8_t flagsByte)
{
    const uint32_t submitted = context->submittedModeWord;
    // An already switched mode returns here, so the switch happens once until glrSwapSwapRevert
    // clears the bit. Swap submits are excluded, so the swap that ends a revert does not switch
    // straight back.
    if (!context->allowSwitch || !context->drawable || context->drawableType != kGLRDrawableWindow ||
        (submitted & kGLRModeSwitchAllowed) == 0 || (submitted & kGLRModeSwitched) != 0 ||
        submitType == kGLRTokenEndSwap || context->drawFramebuffer || (flagsByte & 2) == 0)
        return;
    uint32_t mode = context->drawableModeWord | kGLRModeSwitched;
    if (context->modeByte < 5)
        mode |= kGLRModeSwitchedBacking;
    context->drawableModeWord = mode;
    // Both words get the same value before the kernel and glrDrawableChanged are told. Starting
    // from 0x20 with modeByte 4, they become 0x800820.
    context->submittedModeWord = mode;
    BindSurfaceMode(context, mode & kGLRModeSwitchSent);
    glrDrawableChanged(context);
}
