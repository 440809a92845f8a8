// Render core 7 clipper.
#include "tools/GpuModel/Gen4Pipeline.h"

namespace gpuModel
{

std::vector<SGen4Primitive> RunGen4Clipper(SGen4Run& run, const std::vector<SGen4Primitive>&)
{
    throw CModelFault(run.where + ": the render core 7 clipper is not modelled");
}

} // namespace gpuModel
