// Kernel objects: the kernel-shared header sIOClientShared that the driver and the plug-in share,
// the 108-byte descriptor of shared selector 5, the use word and its release rule, and
// g575CreateTempTexture, a kernel object over fresh process memory.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/IOKit.h"

struct GLDContextRec;
struct GLDSharedRec;

enum : uint32_t
{
    kGLRKernelUser = 0x10000, // one user in the use word
    kGLRKernelObjectDescriptorSize = 108,
    kGLRKernelObjectOutputSize = 20,
    kGLRPageSize = 4096,
};

// Object kinds (the header's kind byte).
enum : uint32_t
{
    kGLRKernelKindDrawable = 1,     // a drawable's buffer
    kGLRKernelKindIOSurface = 2,    // an IOSurface plane
    kGLRKernelKindClientMemory = 6, // a reference to the application's memory
    kGLRKernelKindStandard = 8,     // driver memory with a layout block the plug-in fills
    kGLRKernelKindOutOfLine = 9,    // the application's memory with a layout block
};

struct sIOClientShared
{
    uint32_t identifier;      // 0
    uint32_t reserved4;       // 4
    uint32_t stampKind6;      // 8: last command buffer using a kind-6 object
    uint32_t stampKind29;     // 12: the same for kinds 2, 8 and 9
    volatile int32_t useWord; // 16: users in the upper 16 bits; atomic adds of +-0x10000 only
    uint8_t held;             // 20: flag byte, 1 once the plug-in holds the object (bit 1: out-of-line data)
    uint8_t stateBits;        // 21
    uint8_t kind;             // 22
    uint8_t reserved23;       // 23
    uint32_t dataSize;        // 24: bytes of texel data (out-of-line objects)
    uint16_t currentFaces[6]; // 28: per level, the copy in process memory is current
    uint16_t gpuFaces[8];     // 40: per level, the object has a GPU copy
    uint32_t writeBackShort;  // 56: non-zero: write-back through shared selector 11
    uint32_t reserved60;
};
static_assert(sizeof(sIOClientShared) == 64, "kernel-shared header size");
static_assert(offsetof(sIOClientShared, stampKind6) == 8, "layout");
static_assert(offsetof(sIOClientShared, stampKind29) == 12, "layout");
static_assert(offsetof(sIOClientShared, useWord) == 16, "layout");
static_assert(offsetof(sIOClientShared, held) == 20, "layout");
static_assert(offsetof(sIOClientShared, stateBits) == 21, "layout");
static_assert(offsetof(sIOClientShared, kind) == 22, "layout");
static_assert(offsetof(sIOClientShared, dataSize) == 24, "layout");
static_assert(offsetof(sIOClientShared, currentFaces) == 28, "layout");
static_assert(offsetof(sIOClientShared, gpuFaces) == 40, "layout");
static_assert(offsetof(sIOClientShared, writeBackShort) == 56, "layout");

// Structure input of shared selector 5; bytes not named are 0.
struct __attribute__((packed, aligned(4))) GLRKernelObjectDescriptor
{
    uint32_t kind;    // 0
    uint8_t flags[4]; // 4: 1, 1, 0, 1
    uint32_t word8;   // 8
    uint16_t word12;  // 12
    uint16_t word14;  // 14
    uint32_t word16;  // 16
    uint32_t word20;  // 20
    uint8_t reserved24[16];
    uint32_t word40; // 40
    uint32_t word44; // 44
    uint64_t word48; // 48
    uint64_t word56; // 56
    uint32_t word64; // 64
    uint32_t word68; // 68
    uint32_t word72; // 72
    uint8_t reserved76[28];
    uint32_t word104; // 104
};
static_assert(sizeof(GLRKernelObjectDescriptor) == kGLRKernelObjectDescriptorSize, "descriptor size");
static_assert(offsetof(GLRKernelObjectDescriptor, word40) == 40, "layout");
static_assert(offsetof(GLRKernelObjectDescriptor, word48) == 48, "layout");
static_assert(offsetof(GLRKernelObjectDescriptor, word56) == 56, "layout");
static_assert(offsetof(GLRKernelObjectDescriptor, word64) == 64, "layout");
static_assert(offsetof(GLRKernelObjectDescriptor, word104) == 104, "layout");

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
