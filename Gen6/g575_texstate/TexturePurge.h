// Purgeable textures and buffer objects (answers kGLRPurge*), and the ends of a texture's
// resources: unbinding, reclaiming the kernel object and destruction.
#pragma once

#include <stdint.h>

#include "Gen6/records/GLDInterface.h"
#include "Gen6/records/GLDRecords.h"

struct GLDContextRec;
struct GLDSharedRec;
struct GLDTextureRec;

// objectKind 1 texture, 3 buffer object; other kinds answer retained.
extern "C" GLD_EXPORT uint32_t gldObjectPurgeable(GLDContextRec* context, uint32_t objectKind, void* object,
                                                  uint32_t option, uint32_t flag);
extern "C" GLD_EXPORT uint32_t gldObjectUnpurgeable(GLDContextRec* context, uint32_t objectKind, void* object,
                                                    uint32_t option, uint32_t* reload);
uint32_t glrPurgeSysTexture(GLDContextRec* context, GLDTextureRec* texture, uint32_t option, uint32_t flag);
uint32_t glrUnpurgeSysTexture(GLDContextRec* context, GLDTextureRec* texture, uint32_t option);
// Gives the kernel object up (after the kernel is done with it); the storage is to be made again.
extern "C" GLD_EXPORT void gldReclaimTexture(GLDSharedRec* shared, GLDTextureRec* texture);
// Releases the HAL surfaces (and the depth records' users) and frees the record and its private buffer.
void glrFreeTexture(GLDSharedRec* shared, GLDTextureRec* texture);
extern "C" GLD_EXPORT GLDError gldDestroyTexture(GLDSharedRec* shared, GLDTextureRec* texture);
extern "C" GLD_EXPORT GLDError gldUnbindTexture(GLDContextRec* context, GLDTextureRec* texture);
