// The factories the HAL context creates its objects through. The state and clear processors live above the
// core, so their entries start null (the creation step answers 2) until the layer holding them installs
// them: the plug-in does so when it loads.
#include "GHAL3D/core/CommandTransport.h"
#include "GHAL3D/core/ComputeGroupProcessor.h"
#include "GHAL3D/core/ConstantBufferStream.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/PrimitiveProcessor.h"
#include "GHAL3D/core/QueryProcessor.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/core/VertexFetchStream.h"

namespace GHAL3D
{

const SContextFactories& DefaultContextFactories()
{
    static const SContextFactories factories = {
        &CPrivateCommandTransport::Create,
        &CPrivatePrimitiveProcessor::Create,
        &CPrivateResourceManager::Create,
        &CPrivateQueryProcessor::Create,
        nullptr, // state processor: installed from above
        &CPrivateVertexFetchStream::Create,
        nullptr, // clear processor: likewise
        &CPrivateConstantBufferStream::Create,
        &CPrivateComputeGroupProcessor::Create,
    };
    return factories;
}

} // namespace GHAL3D
