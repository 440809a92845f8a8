// The default stage entries of the factory tables.
#include "GHAL3D/programs/StageKernelProgramFactories.h"

#include "GHAL3D/kernel/Gen4StageKernelPrograms.h"
#include "GHAL3D/programs/Gen4PixelShaderKernelProgram.h"
#include "GHAL3D/programs/Gen4VertexShaderKernelProgram.h"

namespace GHAL3D
{

void InstallStageKernelProgramFactories()
{
    SGen4KernelProgramFactories& gen4 = Gen4KernelProgramFactories();
    if (gen4.Pixel == nullptr)
    {
        gen4.Pixel = &CGen4PixelShaderCompiledProgram::Create;
    }
    if (gen4.Vertex == nullptr)
    {
        gen4.Vertex = &CGen4VertexShaderKernelProgramNew::Create;
    }
}

} // namespace GHAL3D
