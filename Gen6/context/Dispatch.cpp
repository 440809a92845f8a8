// The rendering dispatch: gldInitDispatch writes the plug-in's slots, glrUpdateSwapFlushFinishFuncs
// chooses the finish, flush and swap entries from the drawable and the draw framebuffer, the
// processing-mode change rewrites the framework-mode bits; glrInternal and its defaults.
#include "Gen6/context/Dispatch.h"

#include <string.h>

#include <mutex>
#include <type_traits>

#include "Gen6/context/Context.h"
#include "Gen6/records/ContextRec.h"

namespace
{

// Connects the framework to entry points that are held in one shared table and written into the
// caller's dispatch array as 64-bit integers. The table must be filled before a context's dispatch
// is initialised, since slots receive copies of its values and do not follow later changes.
// Finish, flush and swap are chosen separately from the context's state, so they can be rewritten
// alone when that state changes. Processing-mode and disable-code changes update the context and,
// where needed, its primitive groups. A second table, for statistics, starts with stubs that an
// initialiser may replace.
constexpr uint32_t kStatusUnsupported = 0x10040;

// A null entry becomes 0, the same value that gldInitDispatch gives to slots it leaves empty.
template <typename F>
uint64_t SlotValue(F function)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(function));
}

void CallIfPresent(GLRContextFunc function, GLDContextRec* context)
{
    if (function)
        function(context);
}

} // namespace

// Stops the build if this definition drifts from the function type declared for it.
static_assert(std::is_same_v<decltype(&gldInitDispatch), GLDInitDispatchFunc>);

// A function-local static is constructed on first use, so code that runs while the plug-in loads
// can fill it whatever the order of static initialisation. The reference is writable, and entries
// stay null until they are set.
GLRDispatchEntries& glrDispatchEntries()
{
    static GLRDispatchEntries entries = {}; // filled by the wiring when the plug-in loads
    return entries;
}

void glrNoop(GLDContextRec*) {}

void glrDebugPoint(void) {}

uint32_t glrNoopRenderVertexArray(GLDContextRec*, uint32_t, uint32_t, int32_t, int32_t, uint32_t, const void*, void*, int32_t)
{
    return 0;
}

// Expects room for kGLRDrawableWords words in out and for at least 25 slots in dispatch. The
// answer depends on the low 24 bits of processingMode: 0x01000000 has none of them and gives 5,
// 0x010000 gives 0, and 0x0400 gives 4.
uint32_t gldInitDispatch(GLDContextRec* context, uint64_t* dispatch, uint32_t* out)
{
    for (uint32_t i = 0; i < kGLRDrawableWords; ++i)
        out[i] = context->drawableWords[i];

    const GLRDispatchEntries& e = glrDispatchEntries();
    // Slots 0 to 24 are cleared before the entries are stored, so one that gets no entry reads as
    // 0 and not as stale memory.
    for (uint32_t slot = 0; slot <= 24; ++slot)
        dispatch[slot] = 0;
    dispatch[kGLRSlotAccum] = SlotValue(e.accum);
    dispatch[kGLRSlotClear] = SlotValue(e.clear);
    dispatch[kGLRSlotDrawPixels] = SlotValue(e.drawPixels);
    dispatch[kGLRSlotCopyPixels] = SlotValue(e.copyPixels);
    dispatch[kGLRSlotBeginPrimitiveBuffer] = SlotValue(e.beginPrimitiveBuffer);
    dispatch[kGLRSlotEndPrimitiveBuffer] = SlotValue(e.endPrimitiveBuffer);
    dispatch[kGLRSlotRenderVertexArray] = SlotValue(e.renderVertexArray);
    dispatch[kGLRSlotBlitFramebuffer] = SlotValue(e.blitFramebuffer);

    uint32_t result;
    if ((context->processingMode & 0xFFFFFFu) == 0)
    {
        context->processingFlag = 1;
        result = 5;
    }
    else
    {
        context->processingFlag = 0;
        result = (context->processingMode & 0xFF0000u) ? 0 : 4;
    }

    glrUpdateSwapFlushFinishFuncs(context, static_cast<int32_t>(context->framebuffers.selectedColor[0]), dispatch);

    // The record receives the addresses of the context's vertex element arrays, not their
    // contents, so hw.vertexElementArrays must be set before this call and a later change there
    // does not reach the record.
    if (GLDConfigRecord* config = static_cast<GLDConfigRecord*>(context->configRecord))
    {
        for (uint32_t i = 0; i < 2; ++i)
            config->vertexElementArrays[i] =
                static_cast<uint64_t>(reinterpret_cast<uintptr_t>(context->hw.vertexElementArrays[i]));
    }
    return result;
}

// A draw framebuffer overrides everything else. Without one, a drawable that is not switchable
// keeps the plain finish and flush, and bit 0x400 (kGLRModeDouble) decides whether swap does
// anything. For a switchable drawable the draw buffer matters too. The mode is taken from
// submittedModeWord, so a change made to another mode word has no effect here.
void glrUpdateSwapFlushFinishFuncs(GLDContextRec* context, int32_t drawBuffer, uint64_t* dispatch)
{
    const GLRDispatchEntries& e = glrDispatchEntries();
    uint64_t finish = SlotValue(e.finish), flush = SlotValue(e.flush), swap = SlotValue(e.noop);
    const uint32_t m = context->submittedModeWord;

    if (context->drawFramebuffer)
    {
        finish = SlotValue(e.finishIfNeeded);
        flush = SlotValue(e.flushIfNeeded);
        swap = SlotValue(e.noop);
    }
    else if (m & kGLRModeSwitchable)
    {
        // Values other than 0 to 3 belong to neither group. They skip both special cases below
        // and, without bit 0x400, end at the plain finish and flush.
        const bool w = drawBuffer == 1 || drawBuffer == 3;
        const bool frontOrBack = drawBuffer == 0 || drawBuffer == 2;
        bool chosen = false;
        // Both kGLRModeDouble and kGLRModeSingleWindow are needed for the special cases. If
        // neither case applies, chosen stays false and the general choice below decides: draw
        // buffer 0 with logicalFramebufferSwitched clear gets finishIfNeeded, flushIfNeeded and
        // swapSwap.
        if ((m & 0x400) && (m & 0x800))
        {
            if (!frontOrBack && w)
            {
                finish = SlotValue(e.swapFinish);
                flush = SlotValue(e.swapFlush);
                swap = SlotValue(e.swapSwap);
                chosen = true;
            }
            else if (frontOrBack && context->logicalFramebufferSwitched)
            {
                // The flush runs at once, not just when the framework next calls a slot, so
                // choosing entries has a side effect here. The dispatch array still holds the
                // previous entries while it runs, because the slots are stored at the end.
                CallIfPresent(e.swapFlush, context);
                finish = SlotValue(e.finishIfNeeded);
                flush = SlotValue(e.flushIfNeeded);
                swap = SlotValue(e.swapSwapRevert);
                chosen = true;
            }
        }
        if (!chosen)
        {
            if (m & 0x400)
            {
                finish = SlotValue(e.finishIfNeeded);
                flush = SlotValue(e.flushIfNeeded);
                swap = SlotValue(e.swapSwap);
            }
            else if (w)
            {
                finish = SlotValue(e.swapFinish);
                flush = SlotValue(e.swapFlush);
                swap = SlotValue(e.swapFlush);
            }
            else
            {
                finish = SlotValue(e.finish);
                flush = SlotValue(e.flush);
                swap = SlotValue(e.swapFlush);
            }
        }
    }
    else
    {
        swap = (m & 0x400) ? SlotValue(e.swapSwap) : SlotValue(e.noop);
    }

    // All three slots are stored on every path and no others are touched, so an entry from an
    // earlier choice cannot linger beside new ones.
    dispatch[kGLRSlotFinish] = finish;
    dispatch[kGLRSlotFlush] = flush;
    dispatch[kGLRSlotSwap] = swap;
}

// Rebuilds the change bits from the base mode and the framework's current word, and answers 1 only
// if they differ from those in processingMode. Framework word 0 adds nothing, 1 adds
// kGLRProcessingFramework, and a larger value such as 2 adds kGLRProcessingFrameworkOther too. The
// dispatch slots are not updated here.
uint32_t glrHandleProcessingModeChange(GLDContextRec* context)
{
    uint32_t frameworkMode = 0;
    if (context->frameworkValueA)
        memcpy(&frameworkMode, static_cast<const uint8_t*>(context->frameworkValueA) + 8, 4);
    uint32_t bits = context->baseProcessingMode & (kGLRProcessingSoftware | kGLRProcessingBase2);
    if (frameworkMode == 1)
        bits |= kGLRProcessingFramework;
    else if (frameworkMode != 0)
        bits |= kGLRProcessingFramework | kGLRProcessingFrameworkOther;
    if ((context->processingMode & kGLRProcessingChangeBits) == bits)
        return 0;
    // Only the change bits are replaced; the rest of processingMode passes through.
    context->processingMode = (context->processingMode & ~kGLRProcessingChangeBits) | bits;
    return 1;
}

// True when no disable bit that matters in this mode is set. The high mode bits are tested first:
// mode 0x010000 looks only at bit 0x1, so code 0xE still answers true. Mode 0x0001 looks at 0xE
// and code 0x2 answers false. Modes 0x0400 and 0x080000 are in neither mask and look at 0x1F0.
bool glrDisableCodeReevaluates(uint32_t disableCode, uint32_t processingMode)
{
    uint32_t matters;
    if (processingMode & 0xF70000u)
        matters = 0x1;
    else
        matters = (processingMode & 0xFBFFu) ? 0xEu : 0x1F0u;
    return (disableCode & matters) == 0;
}

void glrUpdateForDisableCodeChange(GLDContextRec* context)
{
    if (!glrDisableCodeReevaluates(context->disableCode, context->processingMode))
        return;
    const GLRDispatchEntries& e = glrDispatchEntries();
    // Without an update entry, or when it answers 0, the context is left as it is. A missing
    // choose entry does not prevent pendingResult from being set, and that store replaces the
    // earlier value.
    if (e.updatePrimitiveGroups && e.updatePrimitiveGroups(context))
    {
        if (e.choosePrimitiveGroup)
            e.choosePrimitiveGroup(context);
        context->pendingResult = 0x20;
    }
}

// Statistics operation table.

GLRInternalDispatchRec glrInternal;

uint32_t nopctxInitialize(GLDContextRec*, uint32_t)
{
    return 0;
}

uint32_t nopctxShutdown(GLDContextRec*, uint32_t)
{
    return 0;
}

// Selector 0x1001 succeeds without writing through either pointer, so the caller must have
// initialised its buffer.
uint32_t nopctxGetInfo(GLDContextRec*, uint32_t selector, uint32_t, void*, uint32_t*)
{
    return selector == 0x1001 ? 0 : kStatusUnsupported;
}

uint32_t nopctxGetGroupInfo(GLDContextRec*, uint32_t, uint32_t, uint32_t, void*, uint32_t*)
{
    return kStatusUnsupported;
}

uint32_t nopctxGetCtrInfo(GLDContextRec*, uint32_t, uint32_t, uint32_t, uint32_t, void*, uint32_t*)
{
    return kStatusUnsupported;
}

uint32_t nopctxGetCtrState(GLDContextRec*, uint32_t, uint32_t, uint32_t*)
{
    return kStatusUnsupported;
}

uint32_t nopctxSetCtrState(GLDContextRec*, uint32_t, uint32_t, uint32_t, uint32_t*)
{
    return kStatusUnsupported;
}

uint32_t nopctxClearCtrState(GLDContextRec*, uint32_t, uint32_t, uint32_t, uint32_t*)
{
    return kStatusUnsupported;
}

// Operations 0x1002, 0x1003 and 0x1004 are accepted and do nothing; 0x1001 and 0x1005 are refused.
// The group variant below accepts the same range whatever the group.
uint32_t nopctxAllOp(GLDContextRec*, uint32_t operation, void*)
{
    return operation >= 0x1002 && operation <= 0x1004 ? 0 : kStatusUnsupported;
}

uint32_t nopctxGroupOp(GLDContextRec*, uint32_t, uint32_t operation, void*)
{
    return operation >= 0x1002 && operation <= 0x1004 ? 0 : kStatusUnsupported;
}

// The output is not written, so the status must be checked before the data is read.
uint32_t nopctxGetCtrData(GLDContextRec*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const uint32_t*,
                          uint32_t, uint32_t, uint64_t*)
{
    return kStatusUnsupported;
}

uint32_t nopctxGetCtrDataPtr(GLDContextRec*, uint32_t, uint32_t, uint32_t, uint32_t, uint64_t*)
{
    return kStatusUnsupported;
}

// Gives each null slot its stub, then hands the table to init and returns its answer, or null when
// init is null. Slots that init replaced are no longer null and survive later calls.
void* glrDefineInternalFunctions(GLRInternalInit init)
{
    // Contexts start on any thread: the table is filled under one lock, and once filled the
    // initialiser finds every slot as it would write it, so that later calls only read it.
    static std::mutex lock;
    // Held until init returns. std::mutex is not recursive, so init must not call this function
    // again.
    std::lock_guard<std::mutex> guard(lock);
    GLRInternalDispatchRec& t = glrInternal;
    if (!t.initialize)
        t.initialize = &nopctxInitialize;
    if (!t.shutdown)
        t.shutdown = &nopctxShutdown;
    if (!t.getInfo)
        t.getInfo = &nopctxGetInfo;
    if (!t.getGroupInfo)
        t.getGroupInfo = &nopctxGetGroupInfo;
    if (!t.getCtrInfo)
        t.getCtrInfo = &nopctxGetCtrInfo;
    if (!t.getCtrState)
        t.getCtrState = &nopctxGetCtrState;
    if (!t.setCtrState)
        t.setCtrState = &nopctxSetCtrState;
    if (!t.clearCtrState)
        t.clearCtrState = &nopctxClearCtrState;
    if (!t.allOp)
        t.allOp = &nopctxAllOp;
    if (!t.groupOp)
        t.groupOp = &nopctxGroupOp;
    if (!t.getCtrData)
        t.getCtrData = &nopctxGetCtrData;
    if (!t.getCtrDataPtr)
        t.getCtrDataPtr = &nopctxGetCtrDataPtr;
    // Runs after the defaults, so init finds all twelve slots callable and needs to set only those
    // it implements.
    return init ? init(&t) : nullptr;
}
