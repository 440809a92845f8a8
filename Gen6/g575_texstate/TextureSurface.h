// The HAL surfaces over a texture's kernel object: the sampling surface state of the texture's
// dimensionality, the single-level 2D render view, their client records, and the user lists of a
// depth texture's hierarchical-depth records that both must keep consistent.
#pragma once

#include <stdint.h>

#include "GHAL3D/base/Types.h"
#include "Gen6/records/GhalRecords.h"

struct GLDSharedRec;
struct GLDTextureRec;
struct GLDContextRec;
struct KorvaTextureInfo;
struct GLDTextureStateRec;

namespace GHAL3D
{
class CSurfaceState;
class CResource;
} // namespace GHAL3D

// Binding word of the sampling surfaces (every shader stage).
enum : uint32_t
{
    kGLRSamplingBinding = 0x3F,
};

// (Re)builds the sampling surface state (null when it cannot be made).
void CreateGHALTextureSurface(GLDSharedRec* shared, GLDTextureRec* texture);
// A 2D resource (unless info supplies one) and a 2D state over it into info->state; the client record,
// when given, becomes the resource's client data.
void CreateGHAL2DSurface(GHALSurfaceStateInfo* info, void* clientRecord);
// (Re)builds the render view.
void CreateGHALRenderTextureResource(GLDSharedRec* shared, GLDTextureRec* texture);
// Drops the texture's reference to its sampling state or render view, freeing client records and HiZ
// users when it held the last references. The field is left for the caller to replace.
void g575SafeReleaseGHALSurface(GLDSharedRec* shared, GLDTextureRec* texture, bool renderView);
// Releases both HAL surfaces of a texture and clears the fields (before a zero or point texture's record
// is freed).
void glrReleaseTextureSurfaces(GLDSharedRec* shared, GLDTextureRec* texture);
// Clears the kernel object that the client records of both HAL surfaces name, when the object goes:
// a surface still bound (its record may sit in a streamed list) is then left out of the patch headers
// until the texture's next load builds its surfaces again.
void glrDetachSurfaceRecords(GLDTextureRec* texture);
// The render view's depth record (its resource's or its parent's) lists the sampling state as a user.
bool glrHiZUsersHold(const GLDTextureRec* texture);
// Adds or removes the sampling state on the depth record's user list; the list's count, 0 without one.
uint32_t g575AddRemoveHiZResources(GLDTextureRec* texture, bool companion, bool remove);
// Takes the state off its resource's depth record and frees the record when one user remains.
void g575ForceReleaseHiZResources(GHAL3D::CSurfaceState* state);

// The sampling format of a depth or depth-stencil texture, or the row's own when the mode or the
// internal format has none (reported on the standard error stream).
uint32_t glrDepthTextureFormat(const GLDTextureStateRec* state, const KorvaTextureInfo* row);

// Client records are zero-filled allocations freed with the resource's last user.
GLRSurfacePatchRecord* glrAllocSamplingRecord(sIOClientShared* header);
void glrFreeClientRecord(void* record);

// The patch data of a HAL resource the GL layer made (a render target's RenderTargetPatchHeaderData,
// a texture's sampling record): the resource's own, null when it has none. It is held in the first
// client-data word and in the kernel-object field, which the streamed-resource records hand to the
// patch-header writers; the two are set, moved and cleared together (a kernel object of the client's
// memory that the resource was made over is left in place), and the record is not freed here.
void* glrPatchDataOf(const GHAL3D::CResource* resource);
void glrSetPatchData(GHAL3D::CResource* resource, void* data);
// Moves the patch data from one resource to another (the first then has none).
void glrMovePatchData(GHAL3D::CResource* to, GHAL3D::CResource* from);

// Deletes a surface state of the context through the state processor (mask 1); null is ignored.
extern "C" void g575ContextDeleteGHALSurfaceState(GLDContextRec* context, GHAL3D::HANDLE_TYPE state);
