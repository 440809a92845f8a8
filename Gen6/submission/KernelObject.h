// Kernel objects: made from the 108-byte descriptor of shared selector 5 with their kernel-shared header
// sIOClientShared (both in Gen6/records/KernelObjectRec.h), the use word and its release rule, and
// g575CreateTempTexture, a kernel object over fresh process memory.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Gen6/records/KernelObjectRec.h"
#include "platform/IOKit.h"

struct GLDContextRec;
struct GLDSharedRec;

// Fills the kind and the four flag bytes of a cleared descriptor.
void glrInitKernelObjectDescriptor(GLRKernelObjectDescriptor* descriptor, uint32_t kind);

// Shared selector 5 under the group-mutex rule. On success the header and the kind-dependent value
// (output bytes 4-11); the driver's code otherwise.
kern_return_t glrCreateKernelObject(GLDSharedRec* shared, const GLRKernelObjectDescriptor* descriptor,
                                    sIOClientShared** header, uint64_t* value);

// The same with the answer's size word (output bytes 0-3) as well.
kern_return_t glrCreateKernelObjectSized(GLDSharedRec* shared, const GLRKernelObjectDescriptor* descriptor,
                                         sIOClientShared** header, uint64_t* value, uint32_t* sizeWord);

// Adds one user (atomic +0x10000); answers the new use word.
int32_t glrAddKernelUser(sIOClientShared* header);

// Drops the plug-in's user. When that leaves no user the object is released (shared selector 6).
// 1: the user is gone (the object released, or still held by command buffers, which the driver ends);
// 0: selector 6 refused. The user is then counted again so that a later retry drops it once more
// and the use word stays right.
int glrReleaseKernelObject(GLDSharedRec* shared, sIOClientShared* header);

// The same for a caller that keeps nothing of the object afterwards: a refused release is asked once
// more, so that a passing refusal does not leave the object with the driver for good. 1 or 0 as above.
int glrLetGoKernelObject(GLDSharedRec* shared, sIOClientShared* header);

// A kernel object of kind 6 over fresh process memory of size bytes rounded up to the page size,
// copy-back cached on generation 6, write-combined otherwise. 1 made, 0 failed (all outputs zeroed
// first; nothing is left behind on failure). The caller adds its own user.
extern "C" int g575CreateTempTexture(GLDContextRec* context, unsigned int size, sIOClientShared** header,
                                     unsigned long long* identifier, unsigned int* port,
                                     unsigned long long* address, unsigned long long* mappedSize);

// Unmaps the process memory of a kind-6 object and destroys its memory entry.
void glrFreeTempTextureMemory(uint64_t address, uint64_t size, uint32_t port);
