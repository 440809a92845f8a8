// The draw path's context state (GL state translation, vertex formats, primitive submission, dispatch
// update), kept in the context record's draw-path area, and typed reads of the framework's GL state.
#pragma once

#include <stdint.h>
#include <string.h>

#include "Gen6/records/GLDRecords.h"
#include "Gen6/records/ContextRec.h"

struct GLRVertexArrayRec;
struct GLDTextureRec;
struct ResourceBufferRec;

namespace GHAL3D
{
class CPublicStateProcessor;
}

enum : uint32_t
{
    kGLRElementTableEntries = kGLRVertexElements, // one entry per element word the descriptor can hold
    kGLRMaxVertexElements = 16,
    kGLRVertexSlots = 33,
    kGLRNoVertexEnd = 0x80000000,
    kGLRSyncAttempts = 4, // bounded retries of the pre-draw synchronisation
};

// One entry of a descriptor's element table.
struct GLRElementEntry
{
    uint32_t usage;
    uint32_t format;
    uint32_t offset;
    uint8_t valid;
    uint8_t elementIndex; // below kGLRElementTableEntries
};
static_assert(sizeof(GLRElementEntry) == 16, "element entries pack into 16 bytes");

struct GLRDrawState
{
    // GL state translation.
    uint32_t clearColor;
    float clearDepth;
    float pointWidth;
    float pointConstants[5];
    float viewportCopy[4];
    float drawableHeight;
    uint32_t scissor[4];
    uint8_t scissorEmpty; // the scissor box covers no pixel: draws write nothing
    uint8_t viewportForm;
    uint8_t pendingMultisample;
    uint8_t pendingUniformBuffers;
    uint8_t guardBand;
    uint8_t syncFailed; // the last synchronisation could not bind the pipeline
    uint8_t viewportFlip; // the viewport was derived for: 0 nothing yet, 1 a framebuffer object, 2 the drawable
    const uint16_t* drawBuffers;
    uint32_t writeFlags;

    // Vertex formats.
    uint32_t vertexSize[2];
    uint16_t attributeMask;
    uint16_t attributeMaskUsed;
    uint8_t fromVertexDescriptor;
    uint8_t fromArrayDescriptor;
    uint8_t descriptorsIdentical;
    uint8_t vertexDescriptorChanged;
    uint8_t arrayDescriptorChanged;
    uint32_t arrayDescriptor[1 + kGLRElementTableEntries];
    GLRElementEntry vertexTable[kGLRElementTableEntries];
    GLRElementEntry arrayTable[kGLRElementTableEntries];

    // Vertex arrays.
    GLRVertexArrayRec* currentVertexArray;
    uint32_t lastArraySerial;
    uint64_t arraySlotMask; // bit n: vertex-buffer slot n in use
    ResourceBufferRec* slotRecords[kGLRVertexSlots];

    // Submission.
    uint8_t slot0Rebind;
    uint8_t bindOnChangeOnly;

    // Dispatch update.
    uint8_t singleTarget;
    uint8_t pointEmulation;
    uint8_t vertexPath; // 0 hardware, 1 framework-assisted, 2 framework-processed
    uint8_t hardwarePath;
    uint8_t groupKinds[4];
    uint16_t drawBufferMask;
    uint32_t* changeWords; // of the update in progress
    GLDTextureRec* boundTextures[kGLRTextureUnits]; // by unit, as the texture load left them (null: none)
    uint64_t boundUnits; // bit u: boundTextures[u] is set (written through glrSetBoundTexture)
    // Texture units of the dispatch update (bit or index u = unit u).
    uint64_t failedUnits;      // the texture load could not make them resident
    uint32_t keyFlagUnits;     // units whose texture has its key flag
    uint64_t lastSnormUnits;   // three-component signed-normalised units last seen
    uint32_t depthCompare[kGLRTextureUnits][2];
    uint32_t depthModeStamp, lastDepthModeStamp; // the depth-mode constants' stamp (texture code)
    uint64_t depthModeKeys[3], lastDepthModeKeys[3];
    uint64_t sizeConstantUnits, lastSizeConstantUnits;
    uint32_t vertexVariantSerial;   // the group's variant serial when a new vertex variant was asked for
    uint32_t fragmentVariantSerial; // ... a new fragment variant
};
static_assert(sizeof(GLRDrawState) <= sizeof(GLDContextRec::drawPathState), "draw state fits the context");

// The bound draw framebuffer object as the draw path reads it.
enum : uint32_t
{
    kGLRTargetDepthAttached = 1u << 8,
    kGLRTargetStencilAttached = 1u << 10,
    kGLRTargetColourWrites = 1u << 14,
    kGLRAttachmentDepthEnabled = 1u << 0,
    kGLRAttachmentStencilEnabled = 1u << 1,
};
struct GLRDrawFramebufferView
{
    uint16_t drawBuffers[9]; // colour attachment 0x8CE0 + n, 0 none
    uint32_t flags;          // kGLRTarget* and the draw target's other flag bits
    uint8_t attachmentFlags; // kGLRAttachment*
    const GLDTextureRec* colour[8]; // by colour attachment
    const GLDTextureRec* depth;
    const GLDTextureRec* stencil;
};
// False (and an empty view) when the window drawable is the target.
bool glrDescribeDrawFramebuffer(GLDContextRec* context, GLRDrawFramebufferView* view);
// Draw-buffer entry i of the draw target: the framebuffer object's (0..8), or the window's (0..7).
uint16_t glrDrawBufferEntry(GLDContextRec* context, uint32_t i);
// The texture at that colour attachment has a format with logical operations.
bool glrAttachmentLogicOp(const GLRDrawFramebufferView& view, uint16_t drawBuffer);
// The framebuffer object's stencil source (its depth attachment when that is enabled, else its
// stencil attachment) is enabled and holds a depth-stencil format.
bool glrFramebufferStencilUsable(const GLRDrawFramebufferView& view);

inline GLRDrawState& glrDrawState(GLDContextRec* context)
{
    return *reinterpret_cast<GLRDrawState*>(context->drawPathState);
}

static_assert(kGLRTextureUnits <= 64, "one word of bound units");

// Unit n's bound texture, and its bit in the mask of bound units.
inline void glrSetBoundTexture(GLRDrawState& d, uint32_t n, GLDTextureRec* texture)
{
    d.boundTextures[n] = texture;
    if (texture)
        d.boundUnits |= uint64_t(1) << n;
    else
        d.boundUnits &= ~(uint64_t(1) << n);
}

// Typed reads of the framework's GL state record (framework value A); zero without one.
template <class T>
T glrGLState(const GLDContextRec* context, uint32_t offset)
{
    T value{};
    if (context->frameworkValueA)
        memcpy(&value, static_cast<const uint8_t*>(context->frameworkValueA) + offset, sizeof(T));
    return value;
}
