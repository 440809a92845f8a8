// What the pixel-table fixtures share: the table's shape in their options, and the claiming of the
// temporary, input and output maps under their names ("r3.y/p0" temporary 3, component y, pass 0;
// "v1.x/p1" input; "o0.w/p0" output). What every stage fixture shares: its shader built from listings.
#pragma once

#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/shader/Shader.h"

#include <cstdint>
#include <functional>
#include <string>

namespace decomposertest
{

struct SPixelTableOptions
{
    uint32_t renderCore = 7;
    unsigned int passes = 1;
    unsigned int width = 1;
    // 0: 16 with two registers per value, else 8.
    unsigned int executionSize = 0;
    unsigned int temporaries = 4;
    unsigned int inputs = 4;
};

unsigned int ExecutionSizeOf(const SPixelTableOptions& options);

// "H/p1" for ("H", 1).
std::string Passed(const std::string& prefix, unsigned int pass);

// "r3.y/p0" for ("r", 3, 1, 0).
std::string MapEntryName(const char* prefix, unsigned int index, unsigned int component, unsigned int pass);

// Calls `claim` with the name and the first register (half 0) of every entry of the temporary, input
// and output maps, in that order, each by register, component and pass.
void ClaimRegisterMaps(GHAL3D::CGen4PixelShaderSymbolTable& t,
                       const std::function<void(const std::string& name, uint32_t* registers)>& claim);

// Function k of the shader's list (0 the main one), or null.
GHAL3D::CShaderFunction* StageShaderFunction(const GHAL3D::CShader* shader, unsigned int k);

} // namespace decomposertest
