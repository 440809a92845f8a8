// The kernel driver's status page and the done test of command-buffer stamps against it.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum : uint32_t
{
    kGLRStatusCompletedStamp = 128, // byte offset of the completed stamp (u32)
};

// The completed stamp of a status page, read at the moment of the call.
extern "C" uint32_t glrCompletedStamp(const volatile void* statusPage);

// 1 when the command buffer with this stamp has completed: (int32)(stamp - completed) <= 0, which
// is what carries the test across the 32-bit wrap; else 0.
extern "C" uint32_t glrStampDone(const volatile void* statusPage, uint32_t stamp);
