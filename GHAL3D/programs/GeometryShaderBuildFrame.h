// The frame every geometry shader the driver writes itself goes through: create the IR shader,
// declare its primitive and registers, copy each input vertex's registers to one output vertex per
// EMIT, close it and run the front-end compiler of the generation.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/shader/ShaderTokens.h"

#include <stdint.h>

namespace GHAL3D
{

class CGeometryShader;

enum class EBuiltGeometryGeneration : uint8_t
{
    Gen4, // 4.0-5.75: IR version 1, the generation 4 front end
    Gen6, // IR version 2, the generation 6 front end
};

// One register of a built shader: input r is declared with the input usage and mask; a copied
// register also declares output r (usage index r) and gets one MOV per output vertex with the
// output mask as its write mask.
struct SBuiltGeometryRegister
{
    unsigned Register = 0;
    SHADER_USAGE InputUsage = SHADER_USAGE_NONE;
    SHADER_MASK InputMask = SHADER_MASK(0xF);
    bool Copied = true;
    SHADER_USAGE OutputUsage = SHADER_USAGE_NONE;
    SHADER_MASK OutputMask = SHADER_MASK(0xF);
    // Every output vertex reads it from the provoking vertex (else from its own input vertex).
    bool Flat = false;
};

// What one built shader declares and does. Registers are declared in the order given; the MOVs of
// each vertex follow that order too.
struct SBuiltGeometryShape
{
    unsigned InputPrimitive = 0;
    unsigned OutputTopology = 0;
    unsigned VertexCount = 0;
    unsigned ProvokingVertex = 0;
    bool Cut = true; // CUT after the last vertex
    const SBuiltGeometryRegister* Registers = nullptr;
    unsigned RegisterCount = 0;
};

// Creates the shader into `shader` (deleting the one it held) and builds it. A null shape is an
// unsupported case, as is a register past the shader's input or output set: the shader stays
// created but empty and the result is 2. Otherwise the
// declarations, the MOV/EMIT body (stopping at the first failing append), the optional CUT and the
// closing END, then the shader's Compile and the front-end compiler; its result is the answer.
RETVAL BuildGeometryShader(EBuiltGeometryGeneration generation, const SBuiltGeometryShape* shape,
                           CGeometryShader*& shader);

} // namespace GHAL3D
