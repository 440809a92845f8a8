// Vertex fetch of a 3DPrimitive: the vertices of the primitive read from the vertex buffers and the
// index buffer per the vertex elements, as the vertex shader's input payload (one 128-bit slot per
// valid element, in element order).
#pragma once

#include "tools/GpuModel/GpuMemory.h"

#include <stdint.h>

#include <array>
#include <string>
#include <vector>

namespace gpuModel
{

struct SContextState;

// A 3DPrimitive's fields.
struct SPrimitive
{
    uint32_t topology = 0;
    bool randomAccess = false; // indices from the index buffer
    uint32_t vertexCount = 0, startVertex = 0, instanceCount = 0, startInstance = 0;
    int32_t baseVertex = 0;
};

// Length of the 3DPrimitive command whose header is `header`, in dwords.
inline uint32_t PrimitiveLength(uint32_t header) { return (header & 0xFFu) + 2; }

// Reads the 3DPrimitive command's dwords (six, or seven whose last is 0); a CModelFault (prefixed by `where`) for a length or a bit
// the model does not implement.
SPrimitive ReadPrimitive(const uint32_t* dw, const std::string& where);

struct SFetchedVertex
{
    bool cut = false;        // the index was the cut index: no vertex, the strip restarts
    uint32_t index = 0;      // the vertex index the buffers were read at (vertex ID)
    uint32_t instance = 0;   // the instance number (instance ID)
    std::vector<std::array<uint32_t, 4>> slots; // one per valid element
    std::vector<std::array<bool, 4>> stored;    // components not left unwritten by "no store"
};

// An element format the model fetches: its name, components, bytes and whether it is an integer format.
struct SElementFormat
{
    const char* name = nullptr;
    uint32_t components = 0, bytes = 0;
    bool integer = false;
};
// False for a format the model does not fetch.
bool ElementFormat(uint32_t code, SElementFormat& out);
// The components of an element of format `code` read from its bytes, as the vertex shader's lanes.
void ConvertElement(uint32_t code, const uint8_t* raw, uint32_t (&out)[4]);

// The vertices of every instance, instance by instance; a CModelFault for a format, a component control
// or an access the model does not implement, and for a read outside its vertex or index buffer.
std::vector<SFetchedVertex> FetchVertices(const SContextState& state, const SPrimitive& primitive,
                                          const CGpuMemory& memory, const std::string& where);

} // namespace gpuModel
