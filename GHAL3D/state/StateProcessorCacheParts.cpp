// The shared cache plumbing that is not a template: the indirect-state memory and the activation of
// the system thread's scratch buffer.
#include "GHAL3D/state/StateProcessorCacheParts.h"

#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/IndirectStateMemoryManager.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/state/KernelProgramCacheData.h"

namespace GHAL3D
{

namespace StateProcessorCacheParts
{

RETVAL CreateIndirectStateMemory(CContext* context, CStateCacheMemory*& memory)
{
    CIndirectStateMemoryManager* manager = nullptr;
    const RETVAL result = CIndirectStateMemoryManager::Create(context, manager);
    memory = manager;
    return result;
}

void SetIndirectStateInactive(CStateCacheMemory* memory)
{
    if (auto* manager = AsIndirectStateMemoryManager(memory))
    {
        manager->SetIndirectStateInactive();
    }
}

void SetActiveSystemThreadBuffer(CContext* context, const CResourceStateCacheData* scratch)
{
    CPrivateResourceManager* manager = context != nullptr ? context->GetResourceManager() : nullptr;
    CGen4PrivateResourceManager* resources = manager != nullptr ? manager->AsGen4ResourceManager() : nullptr;
    if (resources != nullptr)
    {
        resources->SetActiveSystemThreadBuffer(scratch != nullptr ? scratch->GetResource() : nullptr);
    }
}

} // namespace StateProcessorCacheParts

} // namespace GHAL3D
