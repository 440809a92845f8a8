// Draw and read targets: framebuffer objects (load and checks, current target, attachment binding,
// the release and read tokens), the window drawable's buffers and their binding, the multisample
// surfaces and their resolves, and the GL clear entry. The framework calls the gld entries; the
// dispatch update and the state update reach the rest through the neighbour-services table.
#pragma once

#include <stdint.h>

#include "GHAL3D/base/Types.h"
#include "Gen6/records/GLDInterface.h"
#include "Gen6/records/GLDRecords.h"
#include "Gen6/records/GhalRecords.h"

struct GLDContextRec;
struct GLDSharedRec;
struct GLDTextureRec;
struct GLDFramebufferRec;

namespace GHAL3D
{
class CPublicClearProcessor;
class CSurfaceState;
class CSurface2DState;
class CSurface2DResource;
} // namespace GHAL3D

// Drawable buffer numbers.
enum : uint32_t
{
    kGLRBufferBackLeft = 0,
    kGLRBufferFrontLeft = 1,
    kGLRBufferBackRight = 2,
    kGLRBufferFrontRight = 3,
    kGLRBufferDrawableDepth = 4,
    kGLRBufferAux0 = 7,
    kGLRBufferAuxDepth0 = 10,
    kGLRBufferMultisample = 16,
    kGLRBufferSingleSampleDepth = 18,
};

// Drawable attribute-word bits read by the buffer binding.
enum : uint32_t
{
    kGLRAttrColorCode = 0xF,
    kGLRAttrStereo = 0x10,
    kGLRAttrFrontTracking = 0x20,
    kGLRAttrAuxShift = 8,
    kGLRAttrBackBuffer = 0x400,
    kGLRAttrFrontDrawn = 0x800,
    kGLRAttrAuxDepth = 0x2000,
    kGLRAttrYInvertBits = 0x700000,
    kGLRAttrMultisampled = 0x8000000,
    kGLRAttrDepthCode = 0x17000000,
};

extern "C"
{
    GLD_EXPORT extern const float Korva_multisample_positions1X[4];
    GLD_EXPORT extern const float Korva_multisample_positions4X[8];
    GLD_EXPORT extern const float Korva_multisample_positions4X_Y_Invert[8];

    GLD_EXPORT GLDError gldCreateFramebuffer(GLDSharedRec* shared, GLDFramebufferRec** out,
                                             const GLDFramebufferStateRec* state,
                                             GLDFramebufferAttachmentsRec* attachments);
    GLD_EXPORT GLDError gldDestroyFramebuffer(GLDSharedRec* shared, GLDFramebufferRec* fb);
    GLD_EXPORT GLDError gldReclaimFramebuffer(GLDSharedRec* shared, GLDFramebufferRec* fb);
    GLD_EXPORT GLDError gldDiscardFramebuffer(GLDSharedRec* shared, GLDFramebufferRec* fb);
    // 1 loaded, 0 refused (the load-failed byte then set).
    GLD_EXPORT uint32_t gldLoadFramebuffer(GLDSharedRec* shared, GLDFramebufferRec* fb);
    GLD_EXPORT uint32_t gldUpdateReadFramebuffer(GLDContextRec* context, uint32_t flags);
    GLD_EXPORT GLDError gldUnbindFramebuffer(GLDContextRec* context, GLDFramebufferRec* fb);

    void glrUpdateCtxDrawBuffer(GLDContextRec* context);
    void glrUpdateCtxReadBuffer(GLDContextRec* context);
    uint32_t glrLoadShrSysFramebuffer(GLDSharedRec* shared, GLDFramebufferRec* fb);
    void glrLoadCurrentFramebuffer(GLDContextRec* context);
    void glrCheckForFramebufferIOSurfaceChanges(GLDSharedRec* shared, GLDFramebufferRec* fb);
    void glrBindCurrentDrawFramebuffer(GLDContextRec* context);
    void glrBindCurrentReadFramebuffer(GLDContextRec* context);
    void glrReleaseCurrentFramebuffer(GLDContextRec* context);
    void glrReleaseCurrentReadFramebuffer(GLDContextRec* context);
    uint32_t g575IsCurrentDrawFramebuffer(GLDContextRec* context, const GLDTextureRec* texture);

    // Drawable buffers.
    const uint16_t* getCurrentDrawBuffers(GLDContextRec* context);
    void SelectGLColorBuffer(GLDContextRec* context, uint32_t index);
    void SelectGLDepthBuffer(GLDContextRec* context);
    uint32_t glrReadBuffer(uint32_t readBuffer, uint32_t attributeWord);
    void g575BindLogicalFramebuffer(GLDContextRec* context);
}

// Creates the resource (unless info holds one, whose reference it takes) and the single-level view
// of one render target into info->state; data, when given, becomes the resource's client data and is
// freed when no view could be made. info->state stays null on failure.
void CreateGHALRenderTargetSurface(GLDContextRec* context, uint16_t memoryId, uint32_t width, uint32_t height,
                                   uint32_t format, GHALSurfaceStateInfo* info,
                                   RenderTargetPatchHeaderData* data, uint32_t binding, uint32_t samples);

// Writes a 3-dword marker token (0x39 release or resolve, 0x3B read release) and its patch entry.
void glrWriteMarkerToken(GLDContextRec* context, uint8_t opcode);

// Whether a depth surface's resource (or its parent's) has hierarchical depth on.
bool glrSurfaceHasHiZ(const GHAL3D::CSurfaceState* state);

// Stores a sample-position table in the framework's renderer record.
void glrStoreSamplePositions(GLDContextRec* context, const float* positions);

// Deletes a drawable buffer's registered surface, frees its relocation data and drops the view; the
// size and format stay.
struct GLRRenderSurface;
namespace GHAL3D
{
class CPrivateStateProcessor;
}
void glrReleaseRenderSurface(GLRRenderSurface& surface, GHAL3D::CPrivateStateProcessor* sp);

// The colour attachment of draw buffer k (named by its non-zero enum) when present and enabled.
GLDTextureRec* glrDrawBufferAttachment(const GLDFramebufferRec* fb, uint32_t k);

// Copies the drawable's words (attribute word, buffer mask, size, origin) into the current target.
void glrTargetFromDrawable(GLDContextRec* context);

// The HAL context's clear processor, null without one.
GHAL3D::CPublicClearProcessor* glrClearProcessor(const GLDContextRec* context);

// Shared by the framebuffer files: a texture's sample count (4 when multisampled) and base level,
// an attachment's x and y inside its texture (level relative to the base level), the colour slot
// of draw buffer k (kGLDFramebufferAttachments for an enum that names none), and the unbinding of a
// colour slot with the deletion of its handle.
uint32_t glrTextureSamples(const GLDTextureRec* texture);
inline uint32_t glrTextureBaseLevel(const GLDTextureStateRec* T)
{
    return T->baseLevel > 0 && T->baseLevel < static_cast<int>(kGLDTextureLevels) ? uint32_t(T->baseLevel)
                                                                                  : 0;
}
void glrAttachmentPlacement(const GLDFramebufferRec* fb, uint32_t slot, const GLDTextureRec* texture, int* x,
                            int* y);
uint32_t glrFramebufferColorSlot(const GLDFramebufferRec* fb, uint32_t k);
void glrUnbindColorSlot(GLDContextRec* context, GHAL3D::CPrivateStateProcessor* sp, uint32_t slot);
