// The compute operations of the interface: fixed-value stubs. The gld* ones are exported; the
// glrComp* ones are reached through the framework's compute dispatch and stay hidden.
#pragma once

#include <stdint.h>

// Answer -1 (0xFFFFFFFF).
extern "C" int32_t glrCompOpenDevice(void);
extern "C" int32_t glrCompCloseDevice(void);
extern "C" int32_t glrCompGetDeviceConfig(void);
extern "C" int32_t glrCompCreateFence(void);
extern "C" int32_t glrCompCreateStream(void);
extern "C" int32_t glrCompDeleteStream(void);
extern "C" int32_t glrCompFinishStream(void);
extern "C" int32_t glrCompReadStream(void);
extern "C" int32_t glrCompWriteStream(void);
extern "C" int32_t glrCompCopyStream(void);
extern "C" int32_t glrCompGetImageFormats(void);
extern "C" int32_t glrCompCreateProgram(void);
extern "C" int32_t glrCompDeleteProgram(void);
extern "C" int32_t glrCompBuildProgram(void);
extern "C" int32_t glrCompLoadBinary(void);
extern "C" int32_t glrCompGetKernelArgInfo(void);
extern "C" int32_t glrCompCreateKernel(void);
extern "C" int32_t glrCompGetKernelInfo(void);
extern "C" int32_t glrCompDeleteKernel(void);
extern "C" int32_t glrCompExecuteKernel(void);
extern "C" int32_t glrCompExecuteNativeKernel(void);
extern "C" int32_t glrCompEnqueueMarker(void);
extern "C" int32_t glrCompGetEventStatus(void);
extern "C" int32_t glrCompWaitForEvent(void);
extern "C" int32_t glrCompDeleteEvent(void);
extern "C" int32_t glrCompCreateContext(void);
extern "C" int32_t glrCompFlush(void);
extern "C" int32_t glrCompFinish(void);
extern "C" int32_t glrCompSetContextProperties(void);

// Answer 0.
extern "C" int32_t glrCompCheckTimeStamp(void);
extern "C" int32_t glrCompTestFence(void);
extern "C" int32_t glrCompFinishFence(void);
extern "C" int32_t glrCompGetFenceStatus(void);
extern "C" int32_t glrCompGetFenceProfilingInfo(void);
extern "C" int32_t glrCompGetKernelNames(void);

// No result.
extern "C" void glrCompDestroyFence(void);
extern "C" void glrCompDeleteContext(void);

// Hardware-state hooks of compute contexts; they do nothing.
extern "C" void glrInitializeComputeHardwareState(void);
extern "C" void glrDestroyComputeHardwareState(void);
