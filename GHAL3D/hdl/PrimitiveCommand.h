// The 3D primitive command of both families: header (opcode 0x7B, access type in bit 15, hardware
// topology in bits 14-10, length in bits 7-0) and the count fields; generation 6 adds one dword.
#pragma once

#include <stdint.h>

namespace G4HDL
{

struct S3DPrimitive
{
    uint32_t Header;
    uint32_t VertexCount; // per instance
    uint32_t StartVertex;
    uint32_t InstanceCount;
    uint32_t StartInstance;
    int32_t BaseVertex;

    static constexpr uint32_t kHeader = 0x7B000004u;
};
static_assert(sizeof(S3DPrimitive) == 24, "six dwords");

} // namespace G4HDL

namespace G6HDL
{

struct S3DPrimitive
{
    uint32_t Header;
    uint32_t VertexCount;
    uint32_t StartVertex;
    uint32_t InstanceCount;
    uint32_t StartInstance;
    int32_t BaseVertex;
    uint32_t Reserved;

    static constexpr uint32_t kHeader = 0x7B000005u;
};
static_assert(sizeof(S3DPrimitive) == 28, "seven dwords");

} // namespace G6HDL

namespace GHAL3D
{

enum : uint32_t
{
    PRIMITIVE_HEADER_ACCESS_INDEXED = 1u << 15,
    PRIMITIVE_HEADER_TOPOLOGY_SHIFT = 10,
    PRIMITIVE_HEADER_TOPOLOGY_MASK = 0x1Fu << 10,
    PRIMITIVE_HEADER_AUTO_COUNT = 1u << 9, // generation 6: the hardware takes the vertex count
};

} // namespace GHAL3D
