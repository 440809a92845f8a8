// The rendering dispatch: the slots the plug-in writes into the framework's table, the choice of the
// finish, flush and swap entries, the processing-mode word, the process-wide statistics operation
// table glrInternal with its defaults, and the do-nothing entries.
#pragma once

#include <stdint.h>

#include "Gen6/records/GLDInterface.h"

struct GLDContextRec;

// Slots of the framework's dispatch (64-bit function pointers).
enum : uint32_t
{
    kGLRSlotAccum = 0,
    kGLRSlotClear = 1,
    kGLRSlotDrawPixels = 2,
    kGLRSlotCopyPixels = 3,
    kGLRSlotBeginPrimitiveBuffer = 21,
    kGLRSlotEndPrimitiveBuffer = 22,
    kGLRSlotFinish = 25,
    kGLRSlotFlush = 26,
    kGLRSlotSwap = 27,
    kGLRSlotRenderVertexArray = 28,
    kGLRSlotBlitFramebuffer = 29,
    kGLRDispatchSlots = 30,
};

// Processing-mode word bits owned here.
enum : uint32_t
{
    kGLRProcessingFramework = 0x10,
    kGLRProcessingSoftware = 0x20,
    kGLRProcessingFrameworkOther = 0x40000,
    kGLRProcessingBase2 = 0x100000,
    kGLRProcessingChangeBits = 0x140030,
};

typedef void (*GLRDispatchFunc)(void);
typedef void (*GLRContextFunc)(GLDContextRec* context);
// The finish entries answer the framework's error number.
typedef uint32_t (*GLRContextResultFunc)(GLDContextRec* context);

// The entries the dispatch is filled from. Each is the GL layer's function of that name where the
// build holds it; an entry whose function is not part of the build is null, and its slot is then
// written as 0 (the framework's own path). The functions live above this folder: the wiring fills the
// table when the plug-in loads (Gen6/wiring/DispatchEntries.cpp).
struct GLRDispatchEntries
{
    GLRDispatchFunc accum;                // g575Accum
    GLRDispatchFunc clear;                // glrClear
    GLRDispatchFunc drawPixels;           // glrDrawPixels
    GLRDispatchFunc copyPixels;           // g575CopyPixels
    GLRDispatchFunc beginPrimitiveBuffer; // glrKorvaBeginPrimitiveBuffer
    GLRDispatchFunc endPrimitiveBuffer;   // glrKorvaEndPrimitiveBuffer
    GLRDispatchFunc renderVertexArray;    // glrRenderVertexArray
    GLRDispatchFunc blitFramebuffer;      // glrBlitFramebuffer
    GLRContextResultFunc finish;          // gldFinish
    GLRContextFunc flush;                 // gldFlush in the flush slot's form (a flush reports no error)
    GLRContextResultFunc swapFinish;      // glrSwapFinish
    GLRContextFunc swapFlush;             // glrSwapFlush
    GLRContextFunc swapSwap;              // glrSwapSwap
    GLRContextFunc swapSwapRevert;        // glrSwapSwapRevert
    GLRContextResultFunc finishIfNeeded;  // glrFinishIfNeeded
    GLRContextFunc flushIfNeeded;         // glrFlushIfNeeded
    GLRContextFunc noop;                  // glrNoop
    // Primitive-group choice of the draw path: whether the groups changed, and the choice.
    uint32_t (*updatePrimitiveGroups)(GLDContextRec* context); // g575UpdatePrimitiveGroups
    void (*choosePrimitiveGroup)(GLDContextRec* context);      // g575ChoosePrimitiveGroup
};
GLRDispatchEntries& glrDispatchEntries();

// Answers 5 (processing flag set), 0 or 4.
extern "C" GLD_EXPORT uint32_t gldInitDispatch(GLDContextRec* context, uint64_t* dispatch, uint32_t* out);
extern "C" void glrUpdateSwapFlushFinishFuncs(GLDContextRec* context, int32_t drawBuffer, uint64_t* dispatch);
extern "C" uint32_t glrHandleProcessingModeChange(GLDContextRec* context);
extern "C" void glrUpdateForDisableCodeChange(GLDContextRec* context);
// Whether a change of the disable-code word re-evaluates the primitive groups.
bool glrDisableCodeReevaluates(uint32_t disableCode, uint32_t processingMode);

extern "C" void glrNoop(GLDContextRec* context);
extern "C" void glrDebugPoint(void);
// The render entry of slot 28 while the context has no current vertex array: draws nothing, answers 0.
extern "C" uint32_t glrNoopRenderVertexArray(GLDContextRec* context, uint32_t, uint32_t mode, int32_t first,
                                             int32_t count, uint32_t type, const void* indices, void*,
                                             int32_t instanceCount);

// The statistics operation table.
struct GLRInternalDispatchRec
{
    uint32_t (*initialize)(GLDContextRec*, uint32_t argument);
    uint32_t (*shutdown)(GLDContextRec*, uint32_t argument);
    uint32_t (*getInfo)(GLDContextRec*, uint32_t selector, uint32_t size, void* buffer, uint32_t* length);
    uint32_t (*getGroupInfo)(GLDContextRec*, uint32_t group, uint32_t selector, uint32_t size, void* buffer,
                             uint32_t* length);
    uint32_t (*getCtrInfo)(GLDContextRec*, uint32_t group, uint32_t counter, uint32_t selector, uint32_t size,
                           void* buffer, uint32_t* length);
    uint32_t (*getCtrState)(GLDContextRec*, uint32_t group, uint32_t counter, uint32_t* status);
    uint32_t (*setCtrState)(GLDContextRec*, uint32_t group, uint32_t counter, uint32_t bits,
                            uint32_t* status);
    uint32_t (*clearCtrState)(GLDContextRec*, uint32_t group, uint32_t counter, uint32_t bits,
                              uint32_t* status);
    uint32_t (*allOp)(GLDContextRec*, uint32_t operation, void* argument);
    uint32_t (*groupOp)(GLDContextRec*, uint32_t group, uint32_t operation, void* argument);
    uint32_t (*getCtrData)(GLDContextRec*, uint32_t group, uint32_t flags, uint32_t reserved, uint32_t sample,
                           uint32_t count, const uint32_t* indices, uint32_t stride, uint32_t reserved2,
                           uint64_t* output);
    uint32_t (*getCtrDataPtr)(GLDContextRec*, uint32_t group, uint32_t flags, uint32_t reserved,
                              uint32_t sample, uint64_t* output);
};
extern "C" GLRInternalDispatchRec glrInternal;

typedef void* (*GLRInternalInit)(GLRInternalDispatchRec* table);
// Fills the empty slots of glrInternal with the defaults, then runs init on it (when given) and
// answers its result; null without one.
extern "C" void* glrDefineInternalFunctions(GLRInternalInit init);

// The default operations.
extern "C" uint32_t nopctxInitialize(GLDContextRec*, uint32_t);
extern "C" uint32_t nopctxShutdown(GLDContextRec*, uint32_t);
extern "C" uint32_t nopctxGetInfo(GLDContextRec*, uint32_t selector, uint32_t, void*, uint32_t*);
extern "C" uint32_t nopctxGetGroupInfo(GLDContextRec*, uint32_t, uint32_t, uint32_t, void*, uint32_t*);
extern "C" uint32_t nopctxGetCtrInfo(GLDContextRec*, uint32_t, uint32_t, uint32_t, uint32_t, void*,
                                     uint32_t*);
extern "C" uint32_t nopctxGetCtrState(GLDContextRec*, uint32_t, uint32_t, uint32_t*);
extern "C" uint32_t nopctxSetCtrState(GLDContextRec*, uint32_t, uint32_t, uint32_t, uint32_t*);
extern "C" uint32_t nopctxClearCtrState(GLDContextRec*, uint32_t, uint32_t, uint32_t, uint32_t*);
extern "C" uint32_t nopctxAllOp(GLDContextRec*, uint32_t operation, void*);
extern "C" uint32_t nopctxGroupOp(GLDContextRec*, uint32_t, uint32_t operation, void*);
extern "C" uint32_t nopctxGetCtrData(GLDContextRec*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                     const uint32_t*, uint32_t, uint32_t, uint64_t*);
extern "C" uint32_t nopctxGetCtrDataPtr(GLDContextRec*, uint32_t, uint32_t, uint32_t, uint32_t, uint64_t*);
