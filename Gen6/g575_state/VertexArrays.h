// Vertex arrays drawn by the plug-in (generation 6): the context's vertex-array state with its four
// buffer managers, the choice of the current vertex array, the load of its buffer objects, and the
// vertex buffers and elements set for it.
#pragma once

#include <stdint.h>

#include "Gen6/records/GLDInterface.h"
#include "Gen6/buffers/ResourceBufferManager.h"

struct GLDContextRec;
struct GLDSharedRec;
struct GLRVertexArrayRec;

enum : uint32_t
{
    kGLRCounterVertexArray = 6, // the group's vertex-array serial counter
    kGLRCurrentValueBytes = 480,
    kGLRFirstArraySlot = 2,
};
constexpr uint64_t kGLRArrayAttributeMask = 0xFFFFFF01FF00ull >> 8; // attributes 0-8 and 16-39

struct VertexArrayState
{
    VertexArrayState();
    ~VertexArrayState();
    uint8_t gen6;
    SysResourceBufferManager vertexBuffers;
    SysResourceBufferManager elementBuffers;
    UserResourceBufferManager indexData;
    UserResourceBufferManager currentValues;
};

// One attribute of the framework's array state.
struct GLRArrayAttribute
{
    uint64_t offset;
    uint32_t divisor;
    uint32_t stride;
    uint16_t type;
    uint8_t components;
};
GLRArrayAttribute glrArrayAttribute(const GLRVertexArrayRec* record, uint32_t attribute);

// An input declaration's attribute: framework attribute, mask bit, usage, usage index and offset in
// the current-value block; false for a kind that repeats the previous declaration.
struct GLRAttributeKind
{
    uint32_t attribute, maskBit, usage, usageIndex, currentOffset;
};
bool glrAttributeKind(uint32_t kind, uint32_t n, GLRAttributeKind* out);

struct ShaderInfoRec;
// The elements the vertex program's input declarations take (position's element 0 included).
uint32_t glrVertexElementsNeeded(const ShaderInfoRec* vertex);

extern "C" uint32_t genxInitializeVertexArrayState(GLDContextRec* context);
extern "C" void genxDestroyVertexArrayState(GLDContextRec* context);
extern "C" void glrLoadCurrentVertexArray(GLDContextRec* context);
extern "C" uint32_t glrLoadSysVertexBufferObjects(GLDContextRec* context, GLRVertexArrayRec* record);
extern "C" void genxUpdateVertexArrayState(GLDContextRec* context);
// The context's current vertex array (null: the framework draws).
GLRVertexArrayRec*& glrCurrentVertexArray(GLDContextRec* context);

// Exported: the record's end, and its unbinding from a context.
extern "C" GLD_EXPORT GLDError gldDestroyVertexArray(GLDSharedRec* shared, GLRVertexArrayRec* record);
extern "C" GLD_EXPORT GLDError gldUnbindVertexArray(GLDContextRec* context, GLRVertexArrayRec* record);
// Exported: the storage object let go of once the GPU is done with it; kept over a modification only
// while the bindings stand and its kind still matches the storage hint; the CPU cache flushed over a
// range the client wrote (1; 0 when flag is 0).
extern "C" GLD_EXPORT GLDError gldReclaimVertexArray(GLDSharedRec* shared, GLRVertexArrayRec* record);
extern "C" GLD_EXPORT GLDError gldModifyVertexArray(GLDSharedRec* shared, GLRVertexArrayRec* record);
extern "C" GLD_EXPORT int32_t gldFlushVertexArray(GLDSharedRec* shared, GLRVertexArrayRec* record, void* address,
                                                  uint64_t length, uint32_t flag);
// The record's storage object made anew, out of line (kind 9) or over referenced memory (kind 6); the
// previous one is let go of. 1 made, 0 failed (the record keeps what it held).
extern "C" uint32_t glrGetKernelVertexArrayOutOfLine(GLDContextRec* context, GLRVertexArrayRec* record, uint32_t a,
                                                     uint32_t size, uint64_t address, uint32_t b);
extern "C" uint32_t glrGetKernelVertexArrayAGPRef(GLDContextRec* context, GLRVertexArrayRec* record, uint64_t a,
                                                  uint64_t address, uint32_t size);
