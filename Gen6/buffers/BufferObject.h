// Buffer objects and memory plug-ins: the buffer record behind the framework's buffer object, the
// memory plug-in that holds its kernel object (kind 6 over the framework's data, or kind 9 for
// memory handed over as a plug-in) and its HAL resource record; the buffer-object and memory-plug-in
// GLD entries, sub-range copies by processor or by the driver's copy token, and the purgeable-object
// answers.
#pragma once

#include <stdint.h>

#include "Gen6/records/BufferRec.h"
#include "Gen6/records/GLDInterface.h"
#include "Gen6/submission/KernelObject.h"

struct GLDContextRec;
struct GLDSharedRec;
struct ResourceBufferRec;

enum : uint32_t
{
    kGLRTokenPurge = 0x05,
    kGLRTokenUnpurge = 0x06,
    kGLRTokenBufferCopy = 0x25,
    kGLRBufferCopyChunk = 16384, // bytes a processor copy may take, and per copy token of sub-data
    kGLRSharedSelectorWriteBack = 7,
};

// Purgeable-object answers and options.
enum : uint32_t
{
    kGLRPurgeReleased = 0x8A19,
    kGLRPurgeVolatile = 0x8A1A,
    kGLRPurgeRetained = 0x8A1B,
    kGLRPurgeUndefined = 0x8A1C,
};

extern "C" GLD_EXPORT GLDError gldCreateBuffer(GLDSharedRec* shared, GLDBufferRec** record, GLDBufferDataRec* data,
                                               uint32_t* flags);
extern "C" GLD_EXPORT GLDError gldDestroyBuffer(GLDSharedRec* shared, GLDBufferRec* record);
extern "C" GLD_EXPORT GLDError gldReclaimBuffer(GLDSharedRec* shared, GLDBufferRec* record);
extern "C" GLD_EXPORT GLDError gldLoadBuffer(GLDContextRec* context, GLDBufferRec* record);
extern "C" GLD_EXPORT GLDError gldLoadHostBuffer(GLDContextRec* context, GLDBufferRec* record);
extern "C" GLD_EXPORT GLDError gldSyncBufferObject(GLDContextRec* context, GLDBufferRec* record);
extern "C" GLD_EXPORT GLDError gldUnbindBuffer(GLDContextRec* context, GLDBufferRec* record);
extern "C" GLD_EXPORT GLDError gldPageoffBuffer(GLDSharedRec* shared, uint32_t unused, GLDBufferRec* record);
extern "C" GLD_EXPORT uint32_t gldBufferSubData(GLDContextRec* context, GLDBufferRec* record, uint32_t offset,
                                                uint32_t size, const void* data);
extern "C" GLD_EXPORT uint32_t gldCopyBufferSubData(GLDContextRec* context, GLDBufferRec* source,
                                                    GLDBufferRec* destination, uint32_t sourceOffset,
                                                    uint32_t destinationOffset, uint32_t size);

extern "C" GLD_EXPORT GLDError gldGetMemoryPlugin(GLDContextRec* context, GLDBufferRec* record,
                                                  GLDMemoryPluginRec** plugin);
extern "C" GLD_EXPORT GLDError gldSetMemoryPlugin(GLDContextRec* context, GLDBufferRec* record,
                                                  GLDMemoryPluginRec* plugin);
extern "C" GLD_EXPORT GLDError gldDestroyMemoryPlugin(GLDSharedRec* shared, GLDMemoryPluginRec* plugin);
extern "C" GLD_EXPORT uint32_t gldTestMemoryPlugin(GLDSharedRec* shared, GLDMemoryPluginRec* plugin);
extern "C" GLD_EXPORT GLDError gldFlushMemoryPlugin(GLDContextRec* context, GLDMemoryPluginRec* plugin);

// A zeroed memory plug-in; null when there is no memory.
GLDMemoryPluginRec* glrAllocMemoryPlugin();
// Frees the plug-in's resource record through its manager, then the plug-in.
void glrFreeMemoryPlugin(GLDMemoryPluginRec* plugin);
// The record's kernel object made anew over process memory (kind 6) or over memory handed over as a
// plug-in (kind 9); the plug-in lets go of the object it held before. 1 made, 0 failed.
// The descriptors of those two kinds with the arguments of the two entries below; a vertex array's
// storage object is described the same way.
void glrDescribeVertexObjectAGPRef(GLRKernelObjectDescriptor* descriptor, uint64_t first, uint64_t second,
                                   uint32_t size);
void glrDescribeVertexObjectOutOfLine(GLRKernelObjectDescriptor* descriptor, uint32_t a, uint32_t b, uint64_t c,
                                      uint32_t d);
uint32_t glrGetKernelVertexObjectAGPRef(GLDSharedRec* shared, GLDBufferRec* record, uint64_t first,
                                        uint64_t second, uint32_t size);
uint32_t glrGetKernelVertexObjectOutOfLine(GLDSharedRec* shared, GLDBufferRec* record, uint32_t a, uint32_t b,
                                           uint64_t c, uint32_t d);

// The buffer object made resident for a draw (kernel object and resource record).
extern "C" uint32_t glrLoadSysBufferObject(GLDSharedRec* shared, GLDBufferRec* record);
// The purgeable-object answers (kGLRPurge*).
extern "C" uint32_t glrPurgeSysBufferObject(GLDContextRec* context, GLDBufferRec* record, uint32_t option,
                                            uint32_t flag);
extern "C" uint32_t glrUnpurgeSysBufferObject(GLDContextRec* context, GLDBufferRec* record, uint32_t option);
