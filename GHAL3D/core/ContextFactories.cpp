// The factories the HAL context creates its objects through. A class that this build does not hold yet has
// a null entry (its creation step answers 2): the state and clear processors, whose generation classes come
// with their own folders.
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
        nullptr, // state processor: its generation classes are not in this build
        &CPrivateVertexFetchStream::Create,
        nullptr, // clear processor: likewise
        &CPrivateConstantBufferStream::Create,
        &CPrivateComputeGroupProcessor::Create,
    };
    return factories;
}

} // namespace GHAL3D
