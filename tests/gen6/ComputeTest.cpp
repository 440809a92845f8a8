// The compute operations answer their fixed values.
#include <gtest/gtest.h>

#include "Gen6/records/GLDInterface.h"
#include "Gen6/device/Compute.h"

namespace
{

// Calls a table of parameterless compute entry points and compares each result with one fixed
// value per group. The first group has to answer minus one and the second zero, so a function that
// changes its answer has to move from one table to the other. No context or device is set up
// first, and no call depends on an earlier one.
TEST(Compute, FixedAnswers)
{
    // The element type fixes the signature as well: an entry point that gains a parameter or
    // returns another type stops this table from compiling.
    int32_t (*const minusOne[])(void) = {gldCreateComputeContext,
                                         gldDestroyComputeContext,
                                         glrCompOpenDevice,
                                         glrCompCloseDevice,
                                         glrCompGetDeviceConfig,
                                         glrCompCreateFence,
                                         glrCompCreateStream,
                                         glrCompDeleteStream,
                                         glrCompFinishStream,
                                         glrCompReadStream,
                                         glrCompWriteStream,
                                         glrCompCopyStream,
                                         glrCompGetImageFormats,
                                         glrCompCreateProgram,
                                         glrCompDeleteProgram,
                                         glrCompBuildProgram,
                                         glrCompLoadBinary,
                                         glrCompGetKernelArgInfo,
                                         glrCompCreateKernel,
                                         glrCompGetKernelInfo,
                                         glrCompDeleteKernel,
                                         glrCompExecuteKernel,
                                         glrCompExecuteNativeKernel,
                                         glrCompEnqueueMarker,
                                         glrCompGetEventStatus,
                                         glrCompWaitForEvent,
                                         glrCompDeleteEvent,
                                         glrCompCreateContext,
                                         glrCompFlush,
                                         glrCompFinish,
                                         glrCompSetContextProperties};
    // The cast compares bit patterns: an int32_t of -1 becomes 0xFFFFFFFF. EXPECT lets the loop go
    // on after a mismatch, so one wrong answer does not hide later ones.
    for (auto f : minusOne)
        EXPECT_EQ(static_cast<uint32_t>(f()), 0xFFFFFFFFu);
    // These answer zero, although closely related calls in the table above, such as
    // glrCompCreateFence, answer minus one.
    int32_t (*const zero[])(void) = {glrCompCheckTimeStamp,        glrCompTestFence,
                                     glrCompFinishFence,           glrCompGetFenceStatus,
                                     glrCompGetFenceProfilingInfo, glrCompGetKernelNames};
    for (auto f : zero)
        EXPECT_EQ(f(), 0);
}

} // namespace
