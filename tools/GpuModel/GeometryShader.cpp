/*
 * Throws when the context's last geometry-shader command enabled the unit, which ends the draw
 * before triangles are set up from vertices a kernel would have replaced.
 */
#include "tools/GpuModel/GeometryShader.h"

#include "tools/GpuModel/GpuModel.h"

namespace gpuModel
{

void CheckGeometryShader(const SContextState& state, const std::string& where)
{
    auto gs = state.commands.find(StateKey(0x78110000u));
    if (gs == state.commands.end())
    {
        return;
    }
    // The state table takes this command at 7 dwords and no other length, so dword 6 exists.
    const std::vector<uint32_t>& dw = gs->second;
    if ((dw[6] & (1u << 15)) != 0)
    {
        throw CModelFault(where + "geometry shader: the unit is enabled with the kernel at " +
                          Hex(state.instructionBase + (dw[1] & ~0x3Fu)) +
                          "; running a geometry kernel is not modelled");
    }
}

} // namespace gpuModel
