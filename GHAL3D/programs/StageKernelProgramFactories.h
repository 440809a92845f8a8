// The compiled stage programs as the default entries of the state caches' factory tables.
#pragma once

namespace GHAL3D
{

// Fills every empty stage entry (pixel, vertex) of the generation 4 and generation 6 factory tables
// with this library's Create; entries a test has set are left as they are.
void InstallStageKernelProgramFactories();

} // namespace GHAL3D
