// Contexts: gldCreateContext / gldDestroyContext / gldReclaimContext, the drawable mode word and
// buffer mask derived from the pixel format, hardware-state start-up and teardown with the HAL
// context, the initial GL state, and the hardware-context identifier. These tie every folder
// together and are made in Gen6/wiring; the folders below reach the state processor from here.
#pragma once

#include <stdint.h>

#include "GHAL3D/base/Types.h"
#include "Gen6/records/GLDInterface.h"
#include "Gen6/records/SharedGroup.h"

struct GLDContextRec;
class GLRCommandTransport;

namespace GHAL3D
{
class CContext;
class CPrivateStateProcessor;
} // namespace GHAL3D

// Context connection: selectors of creation, start-up and reclaim; mapped memory types.
enum : uint32_t
{
    kGLRContextSelectorReclaim = 12,
    kGLRContextSelectorWorkarounds = 23,
    kGLRContextSelectorTraceId = 27,
    kGLRMemoryVertexControl = 3,
    kGLRMemoryFenceSlots = 4,
    kGLRTraceHardwareStartup = 0x06129060,
};

// Drawable mode word bits set from the pixel format.
enum : uint32_t
{
    kGLRModeColorMask = 0xF,
    kGLRModeStereo = 0x10,
    kGLRModeSwitchable = 0x20,
    kGLRModeDepth = 0x40,
    kGLRModeStencil = 0x80,
    kGLRModeAux1 = 0x100,
    kGLRModeAux2 = 0x200,
    kGLRModeDouble = 0x400,
    kGLRModeSingleWindow = 0x800,
    kGLRModeSampleBuffers = 0x1000,
    kGLRModeAuxDepthStencil = 0x2000,
    kGLRModeYFlip = 0x700000, // three bits of the driver's attach answer: the window is y-flipped
    kGLRModeBackingStore = 0x800000,
    kGLRModeDepth16 = 0x1000000,
    kGLRModeDepth32 = 0x2000000,
    kGLRModeDepth24Stencil8 = 0x3000000,
    kGLRModeMultisampled = 0x8000000,
    kGLRModeDepth24 = 0x10000000,
};

// GL buffer bits of the buffer mask.
enum : uint32_t
{
    kGLRBufferColor = 0x4000,
    kGLRBufferDepth = 0x100,
    kGLRBufferAccum = 0x200,
    kGLRBufferStencil = 0x400,
};

extern "C" GLD_EXPORT GLDError gldCreateContext(GLDContextRec** context, const GLDPixelFormatRec* format,
                                                GLDSharedRec* shared, void* configRecord,
                                                void* frameworkValueA, void* frameworkValueB);
extern "C" GLD_EXPORT GLDError gldDestroyContext(GLDContextRec* context);
// 0, or kGLDBadConnection when the driver refused the reclaim (the record is kept).
extern "C" GLD_EXPORT GLDError gldReclaimContext(GLDContextRec* context);

// Mode word, accumulation kind and buffer mask of a pixel format.
struct GLRPixelFormatWords
{
    uint32_t modeWord;
    uint32_t bufferMask;
    uint8_t accumKind;
    uint8_t backingStore;
};
GLRPixelFormatWords glrPixelFormatWords(const GLDPixelFormatRec* format);
// Adds the depth-format and multisample bits.
extern "C" void glrSetWindowModeBits(uint32_t* modeWord, const GLDPixelFormatRec* format);

// Hardware state. glrInitializeHardwareState answers 1 when the HAL context and everything the draw
// path needs were made, else 0 (the context is then taken down by its creator).
extern "C" uint32_t glrInitializeHardwareState(GLDContextRec* context, const GLDPixelFormatRec* format);
extern "C" uint32_t glrInitializeGHAL(GLDContextRec* context);
extern "C" void glrDestroyHardwareState(GLDContextRec* context);
extern "C" uint32_t glrDestroyGHAL(GLDContextRec* context);
extern "C" void glrReclaimHardwareContextResources(GLDContextRec* context);
extern "C" void glrInitTrace(GLDContextRec* context);
extern "C" void glrKorvaInitState(GLDContextRec* context);

// The context whose statistics the statistics operations serve.
extern "C" GLDContextRec* gCounterHack;
// Process-wide hardware-context identifier counter.
extern "C" int32_t gUniqueHwContextId;
// Raises the counter (atomically; negative wraps to 1) and answers the new value.
int32_t glrNextHwContextId();

// The state processor of a context's HAL context; null without one.
GHAL3D::CPrivateStateProcessor* glrStateProcessor(const GLDContextRec* context);

// The GL layer's view of a HAL context's command transport. The binder makes it when the HAL
// context has been created and takes it down before the HAL context is deleted; a build without
// one has no command space, and start-up then fails.
struct GLRTransportBinder
{
    GLRCommandTransport* (*bind)(GHAL3D::CContext* hal, GLDContextRec* context);
    void (*unbind)(GLRCommandTransport* transport);
};
// Installs a binder (null members: none); answers the previous one.
GLRTransportBinder glrSetTransportBinder(GLRTransportBinder binder);
// The binder over the HAL context's own command transport (the one installed at start).
GLRTransportBinder glrHalTransportBinder();
