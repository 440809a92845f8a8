// The compute operations: the interface carries them, the plug-in offers no compute device.
#include "Gen6/device/Compute.h"

#include <type_traits>

#include "Gen6/records/GLDInterface.h"

// Answers compute calls with constants: -1 from operations such as opening a device, building a
// program or running a kernel, 0 from the time-stamp, fence-status and kernel-name calls, and
// nothing from the void functions. No function here reads or writes state, so the calls depend on
// no order. The two assertions stop the build if the exported pair drifts from the function type
// in the interface.
static_assert(std::is_same_v<decltype(&gldCreateComputeContext), GLDComputeContextFunc>);
static_assert(std::is_same_v<decltype(&gldDestroyComputeContext), GLDComputeContextFunc>);

// The macro gives no linkage of its own: C linkage comes from the earlier declaration in a header.
// A stub added here without such a declaration would get a C++ name, and callers using the C name
// would not link to it.
#define GLR_COMPUTE_STUB(name, value)                                                                        \
    int32_t name(void)                                                                                       \
    {                                                                                                        \
        return value;                                                                                        \
    }

GLR_COMPUTE_STUB(gldCreateComputeContext, -1)
GLR_COMPUTE_STUB(gldDestroyComputeContext, -1)

GLR_COMPUTE_STUB(glrCompOpenDevice, -1)
GLR_COMPUTE_STUB(glrCompCloseDevice, -1)
GLR_COMPUTE_STUB(glrCompGetDeviceConfig, -1)
GLR_COMPUTE_STUB(glrCompCreateFence, -1)
GLR_COMPUTE_STUB(glrCompCreateStream, -1)
GLR_COMPUTE_STUB(glrCompDeleteStream, -1)
GLR_COMPUTE_STUB(glrCompFinishStream, -1)
GLR_COMPUTE_STUB(glrCompReadStream, -1)
GLR_COMPUTE_STUB(glrCompWriteStream, -1)
GLR_COMPUTE_STUB(glrCompCopyStream, -1)
GLR_COMPUTE_STUB(glrCompGetImageFormats, -1)
GLR_COMPUTE_STUB(glrCompCreateProgram, -1)
GLR_COMPUTE_STUB(glrCompDeleteProgram, -1)
GLR_COMPUTE_STUB(glrCompBuildProgram, -1)
GLR_COMPUTE_STUB(glrCompLoadBinary, -1)
GLR_COMPUTE_STUB(glrCompGetKernelArgInfo, -1)
GLR_COMPUTE_STUB(glrCompCreateKernel, -1)
GLR_COMPUTE_STUB(glrCompGetKernelInfo, -1)
GLR_COMPUTE_STUB(glrCompDeleteKernel, -1)
GLR_COMPUTE_STUB(glrCompExecuteKernel, -1)
GLR_COMPUTE_STUB(glrCompExecuteNativeKernel, -1)
GLR_COMPUTE_STUB(glrCompEnqueueMarker, -1)
GLR_COMPUTE_STUB(glrCompGetEventStatus, -1)
GLR_COMPUTE_STUB(glrCompWaitForEvent, -1)
GLR_COMPUTE_STUB(glrCompDeleteEvent, -1)
GLR_COMPUTE_STUB(glrCompCreateContext, -1)
GLR_COMPUTE_STUB(glrCompFlush, -1)
GLR_COMPUTE_STUB(glrCompFinish, -1)
GLR_COMPUTE_STUB(glrCompSetContextProperties, -1)

GLR_COMPUTE_STUB(glrCompCheckTimeStamp, 0)
GLR_COMPUTE_STUB(glrCompTestFence, 0)
GLR_COMPUTE_STUB(glrCompFinishFence, 0)
GLR_COMPUTE_STUB(glrCompGetFenceStatus, 0)
GLR_COMPUTE_STUB(glrCompGetFenceProfilingInfo, 0)
GLR_COMPUTE_STUB(glrCompGetKernelNames, 0)

void glrCompDestroyFence(void) {}

// glrCompCreateContext answers -1 and makes nothing, so there is nothing to release.
void glrCompDeleteContext(void) {}

// Sets nothing up, so the destroy function below has nothing to undo.
void glrInitializeComputeHardwareState(void) {}

void glrDestroyComputeHardwareState(void) {}
