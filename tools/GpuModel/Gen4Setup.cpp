// Render core 7 strips-and-fans unit.
#include "tools/GpuModel/Gen4Pipeline.h"

namespace gpuModel
{

std::vector<SGen4SetupPrimitive> RunGen4Setup(SGen4Run& run, const std::vector<SGen4Primitive>&)
{
    throw CModelFault(run.where + ": the render core 7 strips-and-fans unit is not modelled");
}

} // namespace gpuModel
