// Vertex formats of immediate-mode vertices, the vertex area, and the draw commands: the render
// entry of vertex arrays (dispatch slot 28), immediate-mode Begin and End (slots 21 and 22), the
// primitive-restart split and the quad conversion.
#pragma once

#include <stdint.h>

#include "GHAL3D/base/Types.h"

struct GLDContextRec;
struct DataBufferManager;
struct VertexBuffer;

enum : uint32_t
{
    kGLRNoIndexData = 0x14FF,
    kGLRPrimitiveModes = 12, // modes past the table draw nothing
    kGLRQuadChunkVertices = 1024,
};

// GL primitive mode to the HAL topology; false for a mode past the table.
bool glrPrimitiveTopology(uint32_t mode, uint32_t* topology);
// GL index type to the index buffer's format and index size; false for another type.
bool glrIndexType(uint32_t type, uint32_t* format, uint32_t* size);
// The HAL format of an attribute array of the framework's type code and component count (0: none).
uint32_t glrAttributeFormat(uint32_t typeCode, uint32_t components, bool integerAttributes);

void SetGHALVertexFormatFromVertexDescriptor(GLDContextRec* context);
void SetGHALVertexFormatFromArrayDescriptor(GLDContextRec* context);
void updateArrayDescriptorFromVertexDescriptor(GLDContextRec* context);
// The pixel paths' fixed layout from the vertex-attribute mask; one four-float element per vertex-program
// input declaration.
void SetGHALVertexFormat(GLDContextRec* context);
void SetGHALVertexFormatFromVertexProgram(GLDContextRec* context);
uint32_t g575GetVertexSizeInBytes(GLDContextRec* context);

void* g575GetVertexBuffer(DataBufferManager* dataBuffers, GLDContextRec* context, uint32_t vertices,
                          uint32_t* offset);
// The context services form: room for count vertices, with the area's handle and the offset.
void* glrGetVertexBufferService(GLDContextRec* context, uint32_t count, uint32_t* areaHandle, uint32_t* offset);
void* g575PrefetchPrimitiveBuffer(DataBufferManager* dataBuffers, GLDContextRec* context, uint32_t minVertices,
                                  uint32_t* capacity, uint32_t* offset);
void g575CompleteFetchPrimitiveBuffer(DataBufferManager* dataBuffers, GLDContextRec* context, uint32_t);
void UpdateVertexLocationOffset(DataBufferManager* dataBuffers, GLDContextRec* context, uint32_t vertexCount);
int32_t GetVertexBufferAvailableSpace(DataBufferManager* dataBuffers);
bool CreateGHALVertexSurface(GLDContextRec* context, VertexBuffer* area, uint32_t stride);

// Writes one primitive command after the pre-draw synchronisation; false when nothing was written.
bool GHALSendPrimitive(GLDContextRec* context, uint32_t access, uint32_t topology, uint32_t vertexCount);
bool GHALSendPrimitiveConverted(GLDContextRec* context, uint32_t vertexCount);

// An indexed draw with primitive restart splits at the restart index itself (no hardware cut) when the
// index is not the all-ones value of the type or the topology has no cut.
bool glrRestartNeedsSplit(uint32_t type, uint32_t restartIndex, uint32_t topology);
// The runs between restart indices: each (start position, vertex count) in order.
template <class Index>
void glrRestartRuns(const Index* indices, uint32_t startIndex, uint32_t count, uint32_t restart,
                    void (*emit)(void* user, uint32_t start, uint32_t vertices), void* user)
{
    uint32_t i = 0;
    while (i < count)
    {
        uint32_t run = 0;
        while (i + run < count && static_cast<uint32_t>(indices[startIndex + i + run]) != restart)
            ++run;
        emit(user, startIndex + i, run);
        i += run + 1;
    }
}

extern "C" uint32_t glrRenderVertexArray(GLDContextRec* context, uint32_t, uint32_t mode, int32_t first,
                                         int32_t count, uint32_t type, const void* indices, void*,
                                         int32_t instanceCount);
extern "C" void* glrKorvaBeginPrimitiveBuffer(GLDContextRec* context, uint32_t mode, int32_t* inOut);
extern "C" void glrKorvaEndPrimitiveBuffer(GLDContextRec* context, uint32_t, uint32_t mode, uint32_t vertexCount);
