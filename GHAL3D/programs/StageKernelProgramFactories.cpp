// The default stage entries of the factory tables.
#include "GHAL3D/programs/StageKernelProgramFactories.h"

#include <mutex>

#include "GHAL3D/kernel/Gen4StageKernelPrograms.h"
#include "GHAL3D/kernel/Gen6StageKernelPrograms.h"
#include "GHAL3D/programs/Gen4GeometryShaderKernelProgram.h"
#include "GHAL3D/programs/Gen4PixelShaderKernelProgram.h"
#include "GHAL3D/programs/Gen4VertexShaderKernelProgram.h"
#include "GHAL3D/programs/Gen6GeometryShaderKernelProgram.h"
#include "GHAL3D/programs/Gen6PixelShaderKernelProgram.h"
#include "GHAL3D/programs/Gen6VertexShaderKernelProgram.h"

namespace GHAL3D
{

void InstallStageKernelProgramFactories()
{
    // Every state cache installs them as its context starts, on that context's thread: the tables
    // are process-wide, so the check and the fill are made under one lock.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    SGen4KernelProgramFactories& gen4 = Gen4KernelProgramFactories();
    if (gen4.Pixel == nullptr)
    {
        gen4.Pixel = &CGen4PixelShaderCompiledProgram::Create;
    }
    if (gen4.Vertex == nullptr)
    {
        gen4.Vertex = &CGen4VertexShaderKernelProgramNew::Create;
    }
    if (gen4.Geometry == nullptr)
    {
        gen4.Geometry = &CGen4GeometryShaderKernelProgramNew::Create;
    }
    SGen6KernelProgramFactories& gen6 = Gen6KernelProgramFactories();
    if (gen6.Vertex == nullptr)
    {
        gen6.Vertex = &CGen6_0VertexShaderKernelProgram::Create;
    }
    if (gen6.Pixel == nullptr)
    {
        gen6.Pixel = &CGen6_0PixelShaderKernelProgram::Create;
    }
    if (gen6.Geometry == nullptr)
    {
        gen6.Geometry = &CGen6_0GeometryShaderKernelProgram::Create;
    }
}

} // namespace GHAL3D
