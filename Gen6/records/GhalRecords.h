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

namespace GHAL3D
{
class CSurface2DState;
class CSurface2DResource;
} // namespace GHAL3D

// The link by which a record whose release the driver refused stays reachable: on the group's list
// for kernel objects (shared selector 6), on the context's for pipe-control pages (context selector
// 20), until the group or the context ends. Each record GhalInterface makes carries one after it.
struct GLRKeptRecord
{
    GLRKeptRecord* next;
    uint32_t kind;
    uint32_t kept; // on its owner's list
};

// At the group's end, before its connection closes: each kept kernel object is released once more;
// the records go, and the process memory of an object the driver still holds stays mapped.
void glrEndKeptRecords(GLDSharedRec* shared);
// Once the context connection has closed (its page registrations end with it): the kept pages and
// their records are freed.
void glrFreeKeptPages(GLDContextRec* context);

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
    uint32_t imageSize;
    uint64_t surfaceRecord; // the driver's surface record
    uint8_t dirty;
};

// Whether the record is a live separate-stencil record: the HAL streams a sampled view of the
// buffer with it as the view's record, in place of a GLRSurfacePatchRecord.
bool glrIsSeparateStencilRecord(const void* record);

struct GLRHierDepthRecord
{
    sIOClientShared* header;
    GLDSharedRec* shared;
    uint32_t pitch;
    uint64_t surfaceRecord;
    uint32_t imageSize;
    uint8_t dirty;
};

// The GL layer's description of one HAL 2D surface to be made: a texture's render view, a render
// target of a framebuffer object or of the drawable.
enum : uint32_t
{
    kGLRBindingColor = 0x1000,
    kGLRBindingDepth = 0x2000,
};
struct GHALSurfaceStateInfo
{
    uint32_t memoryId; // drawable buffer number or kernel object id
    uint32_t resourceWidth;
    uint32_t resourceHeight;
    uint32_t viewWidth;
    uint32_t viewHeight;
    uint32_t arraySize;
    uint32_t faceCount;
    uint32_t firstLevel;
    uint32_t lastLevel;
    uint32_t levelCount;
    uint8_t array;
    uint8_t hasHeight;
    uint8_t hasDepth;
    uint32_t samples;
    uint32_t format;                      // GHAL3D::SURFACE_FORMAT
    uint32_t binding;                     // GHAL3D::RESOURCE_BINDING: 0x3F sampling, 0 a texture's render view
    GHAL3D::CSurface2DState* state;       // the result
    GHAL3D::CSurface2DResource* resource; // an existing resource to use; null: make one
};

// Render-target patch data, zero-filled and carried by the HAL resource as its client data: the
// framebuffer code fills it for drawable buffers and texture attachments, the patch-header writers
// copy face .. y into patch entries and clear the dirty byte.
struct RenderTargetPatchHeaderData
{
    uint64_t memoryId; // drawable buffer number, or the texture's kernel-shared header pointer
    uint8_t drawable;  // 1 for a drawable buffer
    uint8_t depth;     // 1 for a depth buffer or the depth or stencil slot
    // The 28 placement bytes of patch entries.
    uint32_t face;
    uint32_t level; // attachment level minus the texture's base level
    uint32_t layer;
    uint32_t width;
    uint32_t height;
    uint32_t x; // the layer's placement
    uint32_t y;
    // 8-aligned so that the layout is the same on ILP32, where u64 aligns to 4.
    union alignas(8)
    {
        sIOClientShared* header; // a texture's kernel object
        uint32_t bufferNumber;   // a drawable buffer
        uint64_t objectWord;
    };
    uint64_t layoutBlock; // the kernel-mapped layout block of a multisample surface, else 0
    uint8_t ownObject;    // 1: a kernel object (texture attachment)
    uint8_t dirty;        // set on every bind; the patch-header writers clear it
};
static_assert(offsetof(RenderTargetPatchHeaderData, drawable) == 8, "layout");
static_assert(offsetof(RenderTargetPatchHeaderData, depth) == 9, "layout");
static_assert(offsetof(RenderTargetPatchHeaderData, face) == 12, "layout");
static_assert(offsetof(RenderTargetPatchHeaderData, y) - offsetof(RenderTargetPatchHeaderData, face) == 24,
              "28 placement bytes");
static_assert(offsetof(RenderTargetPatchHeaderData, objectWord) == 40, "layout");
static_assert(offsetof(RenderTargetPatchHeaderData, layoutBlock) == 48, "layout");
static_assert(offsetof(RenderTargetPatchHeaderData, ownObject) == 56, "layout");
static_assert(offsetof(RenderTargetPatchHeaderData, dirty) == 57, "layout");
static_assert(sizeof(RenderTargetPatchHeaderData) == 64, "layout");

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
// The HAL's streamed-resource record, read with the allocation handle as the record.
static_assert(sizeof(GLRSurfaceStreamEntry) == sizeof(SStreamedResourceRecord), "16-byte stream entries");
static_assert(offsetof(GLRSurfaceStreamEntry, bindingTableEntry) ==
                  offsetof(SStreamedResourceRecord, bindingTableEntry), "layout");
static_assert(offsetof(GLRSurfaceStreamEntry, recordWord) == offsetof(SStreamedResourceRecord, allocationHandle),
              "layout");

// The sampled surface's client record, carried by its HAL resource as client data and read by the
// binding-table writer (groups 0 to 5). A texture's record is zero-filled but for the kernel-shared
// header and, for a buffer texture, the client row bytes; the unit is written when it is bound.
struct GLRSurfacePatchRecord
{
    uint32_t zero00;         // 0x00: stays 0 (every group sends 0 for it)
    uint32_t clientRowBytes; // 0x04: buffer textures
    uint32_t unit;           // 0x08: the texture unit it was last bound to
    uint32_t zero0C;         // 0x0C: stays 0
    // 8-aligned so that the layout is the same on ILP32.
    union alignas(8)
    {
        sIOClientShared* header; // 0x10: the surface's kernel object
        uint64_t headerWord;
    };
    uint64_t word64; // 0x18
    uint8_t mode;    // 0x20
};
static_assert(offsetof(GLRSurfacePatchRecord, clientRowBytes) == 4, "layout");
static_assert(offsetof(GLRSurfacePatchRecord, unit) == 8, "layout");
static_assert(offsetof(GLRSurfacePatchRecord, header) == 16, "layout");
static_assert(offsetof(GLRSurfacePatchRecord, word64) == 24, "layout");
static_assert(offsetof(GLRSurfacePatchRecord, mode) == 32, "layout");
static_assert(sizeof(GLRSurfacePatchRecord) == 40, "layout");

// One 64-byte-aligned binding-table patch header per group with surfaces (groups 0 to 6); the
// stream gives each group's surfaces in order. Answers the cursor past the last token.
uint8_t* glrWriteBindingTablePatchHeader(GhalInterface* client, uint8_t* cursor, const SSHSlots* slots,
                                         const GLRSurfaceStreamEntry* stream);
// 76 for each of the seven groups with count and base non-zero.
uint32_t glrGetBindingTablePatchHeaderSize(const SSHSlots* slots);
