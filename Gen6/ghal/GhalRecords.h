// The records behind the handles GhalInterface gives the HAL (heaps, the pipe-control page, the
// separate-stencil and hierarchical-depth buffers) and the records its patch-header writers read
// (render-target patch data, binding-table groups and their surface stream), with the GL layer's
// entry points that the HAL's client declaration does not carry yet.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "GHAL3D/base/GhalInterface.h"

struct sIOClientShared;
struct GLDSharedRec;
class GhalInterface;

struct GLRHeapRecord
{
    uint64_t cpuAddress;
    uint64_t mappedSize;
    uint32_t port;
    uint32_t reserved;
    sIOClientShared* header;
    uint8_t newFlag; // set at allocation (general and vertex heaps), cleared when a header names it
};

struct GLRPipeControlRecord
{
    uint64_t pageAddress;
    uint64_t gpuAddress; // context selector 19 bytes 8-15
    uint64_t handle;     // context selector 19 bytes 0-7
    uint32_t size;
};

struct GLRSeparateStencilRecord
{
    uint32_t pitch;
    sIOClientShared* header;
    uint8_t flag; // 1
    GLDSharedRec* shared;
    uint32_t placement[2];
    uint32_t imageSize;
    uint64_t surfaceRecord; // the driver's surface record
    uint8_t dirty;
};

struct GLRHierDepthRecord
{
    sIOClientShared* header;
    GLDSharedRec* shared;
    uint32_t pitch;
    uint32_t placement[2];
    uint64_t surfaceRecord;
    uint32_t imageSize;
    uint8_t dirty;
};

// Render-target patch data, filled by the framebuffer code for colour and depth targets.
struct RenderTargetPatchHeaderData
{
    uint64_t placement64[3]; // 28 placement bytes: three 64-bit words and one 32-bit word
    uint32_t placement32;
    // 8-aligned so that the layout is the same on ILP32, where u64 aligns to 4.
    union alignas(8)
    {
        sIOClientShared* header; // own kernel object
        uint32_t heapHandle;     // surface inside a heap
        uint64_t objectWord;
    };
    uint8_t ownObject;
    uint8_t dirty;
};
static_assert(offsetof(RenderTargetPatchHeaderData, placement32) == 24, "28 placement bytes");
static_assert(offsetof(RenderTargetPatchHeaderData, objectWord) == 32, "layout");
static_assert(offsetof(RenderTargetPatchHeaderData, ownObject) == 40, "layout");
static_assert(offsetof(RenderTargetPatchHeaderData, dirty) == 41, "layout");

enum : uint32_t
{
    kGLRBindingTableGroups = 7,
    kGLRRenderTargetGroup = 6,
    kGLRPatchHeaderReserve = 76, // two zero dwords, at most 64 bytes of padding, the token
};

// One 16-byte entry of the surface stream, the groups one after the other.
struct GLRSurfaceStreamEntry
{
    uint32_t bindingTableEntry;
    uint32_t unused;
    union
    {
        const void* record; // GLRSurfacePatchRecord (groups 0-5) or RenderTargetPatchHeaderData (group 6)
        uint64_t recordWord;
    };
};
static_assert(sizeof(GLRSurfaceStreamEntry) == 16, "16-byte stream entries");

// The sampled surface's record as the binding-table writer reads it (groups 0 to 5).
struct GLRSurfacePatchRecord
{
    sIOClientShared* header; // the surface's kernel object
    uint64_t word64;
    uint32_t word32; // also the first 32-bit word that groups 1, 3 and 5 send
    uint32_t handle; // sent instead of the object when the slot flag is set
    uint8_t mode;
    uint8_t slotFlag;
};

// One 64-byte-aligned binding-table patch header per group with surfaces (groups 0 to 6); the
// stream gives each group's surfaces in order. Answers the cursor past the last token.
uint8_t* glrWriteBindingTablePatchHeader(GhalInterface* client, uint8_t* cursor, const SSHSlots* slots,
                                         const GLRSurfaceStreamEntry* stream);
// 76 for each of the seven groups with count and base non-zero.
uint32_t glrGetBindingTablePatchHeaderSize(const SSHSlots* slots);
