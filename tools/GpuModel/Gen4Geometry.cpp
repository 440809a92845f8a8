// Render core 7 geometry unit.
#include "tools/GpuModel/Gen4Pipeline.h"

namespace gpuModel
{

std::vector<SGen4Primitive> RunGen4Geometry(SGen4Run& run, const std::vector<SGen4Primitive>&)
{
    throw CModelFault(run.where + ": the render core 7 geometry unit is not modelled");
}

} // namespace gpuModel
