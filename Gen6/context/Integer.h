// The integer interface of a context (gldSetInteger / gldGetInteger and the private parameters),
// integer settings from the preferences and the environment, the pending GL error, and the
// plug-in's vertex-array record.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Gen6/records/GLDInterface.h"

struct GLDContextRec;
struct GLDSharedRec;
struct sIOClientShared;

// Context connection selectors of the integer parameters.
enum : uint32_t
{
    kGLRContextSelectorSwapRect = 1,
    kGLRContextSelectorPassThrough = 2,
    kGLRContextSelectorInteger500 = 8,
    kGLRContextSelectorKernelObject = 9,
    kGLRContextSelectorVolatile = 10,
    kGLRContextSelectorStereo = 14,
    kGLRContextSelectorInteger984 = 15,
};

// Error of a failed surface-format read (parameter 502).
constexpr GLDError kGLRBadSurfaceFormat = 10018;
constexpr GLDError kGLRPassThroughFailed = 10009;

// Framework value B: texture bindings (88 bytes a unit, 8 a target slot) and the current vertex array.
enum : uint32_t
{
    kGLRBindingUnitStride = 88,
    kGLRBindingSlotStride = 8,
    kGLRBindingVertexArray = 0x10D0,
};

// The plug-in's vertex-array record.
struct GLRVertexArrayRec
{
    const void* arrayState; // the framework's array state
    const void* bindings;   // the framework's bindings
    uint8_t needsCurrentValues;
    sIOClientShared* header; // kernel object of the array's storage
    uint64_t objectValue;
    uint8_t descriptor[108];
    uint32_t loadSerial;
};
static_assert(sizeof(void*) != 8 || sizeof(GLRVertexArrayRec) == 152, "vertex-array record size (LP64)");

extern "C" GLD_EXPORT GLDError gldSetInteger(GLDContextRec* context, int32_t parameter, const int32_t* value);
extern "C" GLD_EXPORT GLDError gldGetInteger(GLDContextRec* context, int32_t parameter, int32_t* value);
extern "C" GLDError glrSetPrivateInteger(GLDContextRec* context, int32_t parameter, const int32_t* value);
extern "C" GLDError glrGetPrivateInteger(GLDContextRec* context, int32_t parameter, int32_t* value);
extern "C" GLD_EXPORT uint32_t gldGetError(GLDContextRec* context);
// Records a GL error; the first one is kept until gldGetError takes it.
extern "C" void glrSetError(GLDContextRec* context, uint32_t error);
// GL_OUT_OF_MEMORY: an operation with no answer of its own (a clear, a draw, a program's variant)
// could not be done for lack of system or GPU memory.
constexpr uint32_t kGLROutOfMemory = 0x0505;
// Records GL_OUT_OF_MEMORY when `result` (a HAL result word) failed for lack of system or GPU memory.
void glrSetErrorForResult(GLDContextRec* context, uint32_t result);
extern "C" GLD_EXPORT GLDError gldCreateVertexArray(GLDSharedRec* shared, GLRVertexArrayRec** out,
                                                    const void* arrayState, const void* bindings);

extern "C" int32_t glpReadControlInt(const char* name, int32_t defaultValue);
// The integer preference of that name in the GL domain alone (no environment variable); the default
// when there is none.
extern "C" int32_t glpReadControlPreference(const char* name, int32_t defaultValue);
extern "C" uint32_t glpIsWindowServer(void);

// The statistics operations behind the private parameters 0xDAD1 to 0xDADB, 0xDAD72 and 0xDAD82;
// null while the build has none (the parameters are then unknown).
typedef GLDError (*GLRStatisticsHandler)(GLDContextRec* context, int32_t parameter, int32_t* arguments);
GLRStatisticsHandler glrSetStatisticsHandler(GLRStatisticsHandler handler);
// The flush command of private parameter 300; null while the build has none.
typedef void (*GLRSendFlush)(GLDContextRec* context);
GLRSendFlush glrSetSendFlush(GLRSendFlush sendFlush);
