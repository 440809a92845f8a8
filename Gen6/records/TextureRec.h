// The plug-in's texture record: the kernel texture descriptor, the framework records it is attached
// to, the format index into the texture-format table and the HAL states; and the parts of the
// framebuffer record that the shared group, the kernel objects and GhalInterface read. Created by
// gldCreateTexture, filled by the loader, read by the sampling, framebuffer and pixel paths.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Gen6/records/GLDInterface.h"
#include "Gen6/records/GLDRecords.h"

struct sIOClientShared;
struct GLDSharedRec;

namespace GHAL3D
{
class CSurfaceState;
}

// Descriptor kinds.
enum : uint32_t
{
    kGLRTextureKindDrawable = 1,
    kGLRTextureKindIOSurface = 2,
    kGLRTextureKindClientMemory = 6,
    kGLRTextureKindStandard = 8,
    kGLRTextureKindOutOfLine = 9,
};

// The descriptor sent to the kernel driver when a texture's kernel object is made (shared selector
// 5). Bytes not written stay zero.
struct __attribute__((packed, aligned(4))) GLRTextureDescriptor
{
    uint32_t kind;             // 0x00
    uint8_t faceCount;         // 0x04
    uint8_t levelCount;        // 0x05
    uint8_t firstLevel;        // 0x06
    uint8_t bytesPerPixel;     // 0x07: per 4x4 block for compressed rows
    uint32_t width;            // 0x08
    uint16_t height;           // 0x0C
    uint16_t depth;            // 0x0E
    uint32_t rowPitch;         // 0x10
    uint32_t pitch2;           // 0x14: row pitch, or the client row bytes
    uint32_t zero18;           // 0x18
    uint8_t reserved1C[12];    // 0x1C
    uint32_t wordA;            // 0x28: surface id, object size, 8 or referenced length
    uint32_t wordB;            // 0x2C: buffer code, plane, or data bytes
    uint32_t word30;           // 0x30: IOSurface word, client length, or the low half of an address
    uint32_t word34;           // 0x34: 9 for IOSurfaces, or the high half of an address
    uint64_t address;          // 0x38: range base or client address
    uint32_t tilesPerRow;      // 0x40
    uint32_t tiling;           // 0x44: 0 linear, 2 X, 3 Y
    uint32_t hardwareFormat;   // 0x48
    uint32_t samples;          // 0x4C
    uint32_t array;            // 0x50
    uint32_t hasHeight;        // 0x54
    uint32_t hasDepth;         // 0x58
    uint32_t reserved5C;       // 0x5C
    uint32_t tiledClientStore; // 0x60
    uint32_t noMipmap;         // 0x64
    uint32_t reserved68;       // 0x68
};
static_assert(sizeof(GLRTextureDescriptor) == 108, "kernel texture descriptor size");
static_assert(offsetof(GLRTextureDescriptor, kind) == 0x00, "layout");
static_assert(offsetof(GLRTextureDescriptor, faceCount) == 0x04, "layout");
static_assert(offsetof(GLRTextureDescriptor, levelCount) == 0x05, "layout");
static_assert(offsetof(GLRTextureDescriptor, firstLevel) == 0x06, "layout");
static_assert(offsetof(GLRTextureDescriptor, bytesPerPixel) == 0x07, "layout");
static_assert(offsetof(GLRTextureDescriptor, width) == 0x08, "layout");
static_assert(offsetof(GLRTextureDescriptor, height) == 0x0C, "layout");
static_assert(offsetof(GLRTextureDescriptor, depth) == 0x0E, "layout");
static_assert(offsetof(GLRTextureDescriptor, rowPitch) == 0x10, "layout");
static_assert(offsetof(GLRTextureDescriptor, pitch2) == 0x14, "layout");
static_assert(offsetof(GLRTextureDescriptor, zero18) == 0x18, "layout");
static_assert(offsetof(GLRTextureDescriptor, reserved1C) == 0x1C, "layout");
static_assert(offsetof(GLRTextureDescriptor, wordA) == 0x28, "layout");
static_assert(offsetof(GLRTextureDescriptor, wordB) == 0x2C, "layout");
static_assert(offsetof(GLRTextureDescriptor, word30) == 0x30, "layout");
static_assert(offsetof(GLRTextureDescriptor, word34) == 0x34, "layout");
static_assert(offsetof(GLRTextureDescriptor, address) == 0x38, "layout");
static_assert(offsetof(GLRTextureDescriptor, tilesPerRow) == 0x40, "layout");
static_assert(offsetof(GLRTextureDescriptor, tiling) == 0x44, "layout");
static_assert(offsetof(GLRTextureDescriptor, hardwareFormat) == 0x48, "layout");
static_assert(offsetof(GLRTextureDescriptor, samples) == 0x4C, "layout");
static_assert(offsetof(GLRTextureDescriptor, array) == 0x50, "layout");
static_assert(offsetof(GLRTextureDescriptor, hasHeight) == 0x54, "layout");
static_assert(offsetof(GLRTextureDescriptor, hasDepth) == 0x58, "layout");
static_assert(offsetof(GLRTextureDescriptor, reserved5C) == 0x5C, "layout");
static_assert(offsetof(GLRTextureDescriptor, tiledClientStore) == 0x60, "layout");
static_assert(offsetof(GLRTextureDescriptor, noMipmap) == 0x64, "layout");
static_assert(offsetof(GLRTextureDescriptor, reserved68) == 0x68, "layout");

// The 64-bit client data address of a kind-6 descriptor spans words 0x30 and 0x34.
inline void glrSetDescriptorClientAddress(GLRTextureDescriptor* d, uint64_t address)
{
    d->word30 = static_cast<uint32_t>(address);
    d->word34 = static_cast<uint32_t>(address >> 32);
}

struct GLDTextureRec
{
    void* layoutBlock;                 // 1: kernel-mapped block of kinds 8 and 9
    GLRTextureDescriptor descriptor;   // 2
    const GLDTextureStateRec* state;   // 3: the framework's, read only
    GLDTextureLevelDataRec* levelData; // 4
    void* privateBuffer;               // 5: a zero texture's own framework state, freed after the record
    sIOClientShared* header;           // 6: null while the texture has no kernel object
    uint8_t formatIndex;               // 7: 1..133, 0 none
    uint32_t kernelSize;               // 8
    uint32_t auxiliaryDepth;           // 9
    uint32_t clientRowBytes;           // 10
    uint8_t uploaded;                  // 11
    uint8_t rectangle;                 // 12: carries the constant pair, 14
    uint8_t clampRectangle;            // 13: the clamp flag, a key flag of the units it is bound to
    float reciprocalWidth;             // 14
    float reciprocalHeight;
    uint32_t physicalWidth; // 15
    uint32_t physicalHeight;
    uint64_t uniqueId;                    // 16
    uint8_t renderTarget;                 // 17: set when attached to a draw framebuffer; the hazard checks clear it
    GHAL3D::CSurfaceState* samplingState; // 18
    GHAL3D::CSurfaceState* renderView;    // 19
    uint8_t companionValid;               // 20
    uint64_t bufferTexels;                // 21
};

// The plug-in's framebuffer record: the framework's framebuffer state (read only) and attachment
// table, and the buffer mask of the last accepted load (0x4000 colour, 0x100 depth, 0x400 stencil).
struct GLDFramebufferRec
{
    const GLDFramebufferStateRec* state;
    GLDFramebufferAttachmentsRec* attachments;
    uint32_t bufferMask;
};

// The attachment of slot i (0..7 colour, 8 depth, 9 stencil) when present and enabled by the mask.
inline GLDTextureRec* glrFramebufferAttachment(const GLDFramebufferRec* fb, uint32_t slot)
{
    if (!fb || !fb->state || !fb->attachments || slot >= kGLDFramebufferAttachments)
        return nullptr;
    if (!(fb->state->attachmentMask & (1u << slot)))
        return nullptr;
    return fb->attachments->textures[slot].texture;
}
// The depth attachment when enabled, else the stencil attachment when enabled, else null; *slot gets
// the slot taken.
inline GLDTextureRec* glrFramebufferDepthAttachment(const GLDFramebufferRec* fb, uint32_t* slot = nullptr)
{
    uint32_t s = kGLDAttachmentDepth;
    GLDTextureRec* texture = glrFramebufferAttachment(fb, s);
    if (!texture)
        texture = glrFramebufferAttachment(fb, s = kGLDAttachmentStencil);
    if (slot)
        *slot = s;
    return texture;
}

// Destroys a zero texture: takes its private buffer, drops the texture's kernel object (released
// through the shared connection when no command buffer holds it), frees the record, then the
// buffer.
extern "C" void glrDestroyZeroTexture(GLDSharedRec* shared, GLDTextureRec* texture);

extern "C" GLD_EXPORT GLDError gldCreateTexture(GLDSharedRec* shared, GLDTextureRec** out, GLDTextureStateRec* state,
                                            GLDTextureLevelDataRec* levelData);
// Zero-filled allocation of one record: 0, or kGLDNoMemory.
GLDError glrAllocTexture(GLDTextureRec** out);
// Stamps the texture with the next process-wide identifier (taken under the shared group's lock).
void glrStampTextureId(GLDSharedRec* shared, GLDTextureRec* texture);
// The counter itself; a test may set it.
extern int64_t gUniqueTextureId; // 8-aligned
bool IsTextureABig3D(const GLDTextureRec* texture);
