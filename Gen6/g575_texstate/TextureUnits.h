// Texture units: the textures of the changed units loaded (zero textures for unusable ones), their
// sampler keys and the HAL sampler states shared through the context's key table, the sampler and
// surface states bound per stage, and the per-unit values that program translation reads (integer
// texture codes and constants, depth-texture-mode constants, buffer-texture sizes). The units' own
// state lives in the context record's draw-path area, after the draw state.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Gen6/records/GLDInterface.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/records/DrawState.h"
#include "Gen6/g575_texstate/SamplerTable.h"

struct GLDTextureRec;

enum : uint32_t
{
    kGLRTokenUnitReleased = 0x35,
    kGLRUnitReleaseEntryDwords = 5,
    kGLRNoStage = 11, // target nibbles of 11 and above: the stage does not sample the unit
    kGLRUnitGroups = 3,
    kGLRKeptSurfaces = 4,
};

// A surface registration a unit gave up for another texture, kept to be taken back when the texture
// comes back to the unit unchanged: it holds a reference on the sampling state it names, so the
// handle stays that state's. texture is compared, never read.
struct GLRKeptSurface
{
    GHAL3D::HANDLE_TYPE handle;
    const GLDTextureRec* texture;
    uint32_t unit;
};

struct GLRTextureUnitState
{
    uint32_t uploadCount;                          // sub-image uploads queued
    uint64_t hardwareUnits;                        // bit n: unit n has a hardware texture bound
    uint64_t previousTargets[2][kGLRUnitGroups];   // vertex, pixel: the target words last bound
    uint8_t targetsBound;                          // 0 before the first bind: no unit was sampled
    uint32_t copyCount;                            // copies into textures queued
    GLRKeptSurface keptSurfaces[kGLRKeptSurfaces]; // registrations given up, the oldest replaced first
    uint32_t keptNext;
    const GLDTextureRec* registeredTextures[kGLRTextureUnits]; // whose state the unit's registration is
    uint64_t keptKinds; // bit n: unit n's registration is of a colour texture of one sample (may be kept)
};

constexpr size_t kGLRTextureUnitStateOffset = (sizeof(GLRDrawState) + 7) & ~size_t(7);
static_assert(kGLRTextureUnitStateOffset + sizeof(GLRTextureUnitState) <= sizeof(GLDContextRec::drawPathState),
              "texture-unit state fits the context's draw-path area");

inline GLRTextureUnitState& glrTextureUnits(GLDContextRec* context)
{
    return *reinterpret_cast<GLRTextureUnitState*>(context->drawPathState + kGLRTextureUnitStateOffset);
}

// The registered surface-state handle of a unit (row 0 of the hardware context's table) and the
// sampler entry it holds (row 1; the entries belong to the context's key table).
inline GHAL3D::HANDLE_TYPE& glrUnitSurfaceHandle(GLDContextRec* context, uint32_t unit)
{
    return context->hw.textureSurfaceStates[0][unit];
}
inline GHALSamplerStateInfo* glrUnitSampler(GLDContextRec* context, uint32_t unit)
{
    return static_cast<GHALSamplerStateInfo*>(context->hw.textureSurfaceStates[1][unit]);
}
inline void glrSetUnitSampler(GLDContextRec* context, uint32_t unit, GHALSamplerStateInfo* entry)
{
    context->hw.textureSurfaceStates[1][unit] = entry;
}

void g575GenerateSamplerKey(__GFXSamplerStateKey* key, GLDTextureRec* texture, float lodBias, uint8_t cubeControl,
                            uint32_t convert, uint32_t matrix);
// Deletes the kept registrations of the texture (every one when texture is null).
void glrDropKeptSurfaces(GLDContextRec* context, const GLDTextureRec* texture);
// Tells the kernel driver that the unit holds no texture (token 0x35 {0xFFFFFFFF, unit}).
void glrReleaseCurrentTexture(GLDContextRec* context, uint32_t unit);
// The changed units' textures (unit n when bit n mod 16 is set) into the draw state's bound-texture
// table; targetWords: the vertex words of the three groups, then the pixel words.
void glrLoadCurrentTexturesExtended(GLDContextRec* context, uint32_t changedUnits, const uint64_t* targetWords);
void g575UpdateTextureState(GLDContextRec* context, uint32_t changedUnits);
void g575UpdateTextureStateRemap(GLDContextRec* context);
// update: the dispatch update's change words (word 3 bit 22 a vertex program, 24 a fragment program
// to select again; 25 and 27 vertex and fragment constants changed).
void g575UpdateIntegerTexture(GLDContextRec* context, GLDTextureRec* texture, uint32_t* update, uint32_t unit,
                              uint8_t* vertexChanged, uint8_t* pixelChanged, uint32_t vertexSlot, uint32_t pixelSlot,
                              uint32_t group, uint32_t unitInGroup);
void g575SetDepthTextureModeConstants(GLDContextRec* context, uint32_t mode, uint32_t unit, uint32_t group,
                                      uint32_t unitInGroup);
void g575SetTextureSizeConstants(GLDContextRec* context, uint64_t texels, uint32_t unit);

// Sampler objects are left to the framework.
extern "C" GLD_EXPORT uint32_t gldCreateSampler(GLDContextRec* context, void* sampler, void* state);
extern "C" GLD_EXPORT void gldDestroySampler(GLDContextRec* context, void* sampler);
