// The factories the HAL context creates its objects through. A class that this build does not hold yet has
// a null entry (its creation step answers 2).
#include "GHAL3D/core/ComputeGroupProcessor.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/ResourceManager.h"

namespace GHAL3D
{

const SContextFactories& DefaultContextFactories()
{
    static const SContextFactories factories = {
        nullptr, // command transport
        nullptr, // primitive processor
        &CPrivateResourceManager::Create,
        nullptr, // query processor
        nullptr, // state processor
        nullptr, // vertex-fetch stream
        nullptr, // clear processor
        nullptr, // constant-buffer stream
        &CPrivateComputeGroupProcessor::Create,
    };
    return factories;
}

} // namespace GHAL3D
