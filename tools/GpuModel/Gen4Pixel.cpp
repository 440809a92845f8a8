// Render core 7 windower and colour calculator.
#include "tools/GpuModel/Gen4Pipeline.h"

namespace gpuModel
{

SPixelCounts RunGen4Pixel(SGen4Run& run, const std::vector<SGen4SetupPrimitive>&)
{
    throw CModelFault(run.where + ": the render core 7 windower is not modelled");
}

} // namespace gpuModel
