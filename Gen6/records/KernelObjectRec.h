// The kernel-shared header sIOClientShared that the driver and the plug-in share, and the 108-byte
// descriptor of shared selector 5 that a kernel object is made from (Gen6/submission/KernelObject.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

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
