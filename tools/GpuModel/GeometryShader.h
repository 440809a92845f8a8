// The geometry shader stage. A disabled unit passes the vertex shader's entries on to the clipper
// unchanged; running a geometry kernel is not modelled.
#pragma once

#include <string>

namespace gpuModel
{

struct SContextState;

// Whether the geometry-shader state (dword 6 bit 15) enables the unit: a CModelFault naming its
// kernel when it does. No geometry-shader state is a disabled unit.
void CheckGeometryShader(const SContextState& state, const std::string& where);

} // namespace gpuModel
