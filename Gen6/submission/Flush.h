// Flush, finish and swap: the client's flush and finish, the three swap entries of the rendering
// dispatch, the flush-if-needed and finish-if-needed helpers of synchronisation and queries, the
// automatic swap-mode switch made after each submit, and the table of services the texture and
// framebuffer code provides to them.
#pragma once

#include <stdint.h>

#include "Gen6/records/GLDInterface.h"

struct GLDContextRec;

// Context connection selectors of flush and finish.
enum : uint32_t
{
    kGLRContextSelectorFinish = 6,
    kGLRContextSelectorWaitStamp = 7,
};

// Drawable mode word bits of the swap-mode switch.
enum : uint32_t
{
    kGLRModeSwitchAllowed = 0x20,
    kGLRModeSwitched = 0x800,
    kGLRModeSwitchedBacking = 0x800000,
    kGLRModeSwitchSent = 0xFF803FC0,
    kGLRModeRevertCleared = 0x7FC83F,
};

// Services of the texture and framebuffer code that flush and swap call. A null entry: the
// service is not part of the build, and nothing is pending for it. The code that provides them
// lives above this folder: the wiring fills the table when the plug-in loads
// (Gen6/wiring/NeighbourServices.cpp).
struct ShaderInfoCacheRec;
struct GLDTextureRec;
struct GLDBufferRec;
struct GLRNeighbourServices
{
    // Resolves the multisample buffer at drawBuffer into its target and clears its pending bit.
    void (*resolveMSAADrawBuffer)(GLDContextRec* context, uint32_t zero, void* none, uint32_t drawBuffer);
    // glrGetIntDD: a count of the program's translation record by index (index 0 answers value).
    uint32_t (*getIntDD)(GLDContextRec* context, uint32_t value, const ShaderInfoCacheRec* record, uint32_t index,
                         uint32_t* out);
    // The draw path's calls into the framebuffer, texture and program code (null: not present).
    void (*bindCurrentDrawFramebuffer)(GLDContextRec* context);  // glrBindCurrentDrawFramebuffer
    void (*bindLogicalFramebuffer)(GLDContextRec* context);      // g575BindLogicalFramebuffer
    void (*updateTextureState)(GLDContextRec* context, uint32_t unitMask); // g575UpdateTextureState
    void (*loadPrograms)(GLDContextRec* context, uint32_t* changeWords);    // g575_LoadAndOptimizePipelinePrograms
    void (*updateVertexDescriptor)(GLDContextRec* context); // glrUpdateVertexDescriptorFromVertexProgram
    // glrLoadCurrentTexturesExtended: the changed units' textures made resident into the context's
    // bound-texture table, the ones that could not be in its failed-unit mask. targetWords: the
    // framework's vertex and fragment target words of each unit group.
    void (*loadCurrentTextures)(GLDContextRec* context, uint32_t unitMask, const uint64_t* targetWords);
    // g575UpdateIntegerTexture: sets the flags when a new vertex or fragment variant is needed.
    void (*updateIntegerTexture)(GLDContextRec* context, GLDTextureRec* texture, uint32_t* changeWords, uint32_t unit,
                                 uint8_t* newVertexVariant, uint8_t* newFragmentVariant, uint32_t vertexSlot,
                                 uint32_t fragmentSlot, uint32_t group, uint32_t bit);
    // g575SetDepthTextureModeConstants and g575SetTextureSizeConstants: they change the draw state's
    // depth-mode stamp and keys and its size-constant mask when their values change.
    void (*setDepthTextureModeConstants)(GLDContextRec* context, uint32_t depthMode, uint32_t unit, uint32_t group,
                                         uint32_t bit);
    void (*setTextureSizeConstants)(GLDContextRec* context, uint64_t sizeWord, uint32_t unit);
    void (*updateTextureStateRemap)(GLDContextRec* context); // g575UpdateTextureStateRemap
    void (*loadCurrentFramebuffer)(GLDContextRec* context); // glrLoadCurrentFramebuffer
    void (*resolveCurrentDepthBuffer)(GLDContextRec* context, bool hizResolve, bool markFirst);
    uint32_t (*isCurrentDrawFramebuffer)(GLDContextRec* context, const GLDTextureRec* texture);
    // gldReadPixels, for the accumulation buffer and the pixel copies: 1 read, 0 refused.
    int (*readPixels)(GLDContextRec* context, int32_t x, int32_t y, int32_t width, int32_t height,
                      uint32_t format, uint32_t type, void* pixels, uint32_t mode, GLDBufferRec* packBuffer);
};
GLRNeighbourServices& glrNeighbourServices();

extern "C" uint32_t gldFlush(GLDContextRec* context);
// 0, or kGLDBadConnection when the driver's finish failed.
extern "C" uint32_t gldFinish(GLDContextRec* context);
extern "C" void glrSwapSwap(GLDContextRec* context);
extern "C" void glrSwapFlush(GLDContextRec* context);
// 0, or kGLDBadConnection when the driver's finish failed.
extern "C" uint32_t glrSwapFinish(GLDContextRec* context);
extern "C" void glrSwapSwapRevert(GLDContextRec* context);
// Answers the surface-flush function's result (0 when none was called).
extern "C" int32_t g575SwapFlush(GLDContextRec* context, uint32_t submitType);
// Submits the open command buffer unless it holds nothing.
void glrSubmitUnlessEmpty(GLDContextRec* context);
extern "C" void glrFlushIfNeeded(GLDContextRec* context);
// 0, or kGLDBadConnection when the driver's finish failed: an entry of the finish slot, like gldFinish.
extern "C" uint32_t glrFinishIfNeeded(GLDContextRec* context);
extern "C" void g575SendFlush(GLDContextRec* context);
extern "C" void glrFlushMemory(void* unused, void* address, uint64_t length);

// The swap-mode switch after a submit of submitType whose buffer header had flagsByte at byte 52.
void glrSwitchSwapMode(GLDContextRec* context, uint32_t submitType, uint8_t flagsByte);
