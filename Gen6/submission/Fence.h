// Fences and object synchronisation: fence records over the context's fence slots (memory type 4),
// the done test of stamps against the status page, and the framework's test, flush, finish and
// wait of fences, textures, vertex arrays and buffer objects by their kernel-shared headers.
#pragma once

#include <stdint.h>

#include "Gen6/records/GLDInterface.h"

struct GLDContextRec;
struct GLDSharedRec;
struct sIOClientShared;

enum : uint32_t
{
    kGLRFenceSlotBytes = 16,
    kGLRSharedSelectorWaitStamp = 4,
};

// Object types of the framework's object calls.
enum : uint32_t
{
    kGLRObjectFence = 0,
    kGLRObjectTexture = 1,
    kGLRObjectVertexArray = 2,
    kGLRObjectBufferObject = 3,
    kGLRObjectFenceNoFlush = 6,
};

// One fence slot of the context's area (driver memory).
struct GLRFenceSlot
{
    uint32_t stamp;
    uint32_t pending;
    uint32_t reserved[2];
};
static_assert(sizeof(GLRFenceSlot) == kGLRFenceSlotBytes, "fence slot size");

// A fence: its slot lies in the area of the context that holds it (null once that context is
// destroyed: the fence then tests done).
struct GLDFenceRec
{
    GLDContextRec* context;
    uint32_t slot;
    uint8_t done;
    GLDFenceRec* next; // the holding context's fences
    GLDFenceRec* prev;
};

// The kernel-object head of the framework's vertex-array record as object synchronisation reads
// it. A buffer object's header is its memory plug-in's (Gen6/buffers/BufferObject.h).
struct GLRVertexArrayHead
{
    sIOClientShared* header;
};

extern "C" uint32_t glrCheckTimeStamp(GLDContextRec* context, uint32_t stamp);
extern "C" uint32_t glrCheckTimeStampShared(GLDSharedRec* shared, uint32_t stamp);

extern "C" GLD_EXPORT GLDError gldCreateFence(GLDContextRec* context, GLDFenceRec** fence);
extern "C" GLD_EXPORT GLDError gldDestroyFence(GLDContextRec* context, GLDFenceRec* fence);
extern "C" GLD_EXPORT GLDError gldSetFence(GLDContextRec* context, GLDFenceRec* fence);
extern "C" uint32_t glrTestFence(GLDContextRec* context, GLDFenceRec* fence, uint32_t mayFlush);
extern "C" GLD_EXPORT uint32_t gldTestObject(GLDContextRec* context, uint32_t type, void* object);
extern "C" GLD_EXPORT GLDError gldFlushObject(GLDContextRec* context, uint32_t type, uint32_t mode, void* object);
extern "C" GLD_EXPORT GLDError gldFinishObject(GLDContextRec* context, uint32_t type, uint32_t mode, void* object);
extern "C" GLD_EXPORT GLDError gldWaitObject(GLDSharedRec* shared, uint32_t type, void* object);

extern "C" uint32_t glrTestSysObject(GLDContextRec* context, sIOClientShared* header);
extern "C" uint32_t glrCheckSharedObject(GLDSharedRec* shared, sIOClientShared* header);
extern "C" void glrFlushSysObject(GLDContextRec* context, sIOClientShared* header, uint32_t mode);
extern "C" void glrFinishSysObject(GLDContextRec* context, sIOClientShared* header, uint32_t mode);
extern "C" void glrWaitSharedObject(GLDSharedRec* shared, sIOClientShared* header);

// A context being destroyed lets go of its fences: they test done and their destroy frees only
// the record.
void glrDetachFences(GLDContextRec* context);
