// CGen6_0StateProcessor, the state processor the factory makes for render core 8: the private
// processor's initialisation, then its state cache; the indirect-state stream slot stays empty in this
// build.
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"
#include "GHAL3D/state/Gen6StateProcessorCache.h"

namespace GHAL3D
{

CGen6_0StateProcessor::~CGen6_0StateProcessor() {}

RETVAL CGen6_0StateProcessor::Initialize()
{
    const RETVAL result = CGen6PrivateStateProcessor::Initialize();
    if (Failed(result))
    {
        return result;
    }
    // The indirect-state stream is not part of this build yet.
    m_pStream = nullptr;
    return CreateStateProcessorCache();
}

RETVAL CGen6_0StateProcessor::CreateStateProcessorCache()
{
    CGen6StateProcessorCache* cache = nullptr;
    const RETVAL result = CGen6StateProcessorCache::Create(this, cache);
    m_pCache = cache;
    return result;
}

void CGen6_0StateProcessor::Finalize()
{
    CGen6PrivateStateProcessor::Finalize();
}

CPrivateStateProcessor* ConstructGen6_0StateProcessor(CContext* context)
{
    return new CGen6_0StateProcessor(context);
}

} // namespace GHAL3D
