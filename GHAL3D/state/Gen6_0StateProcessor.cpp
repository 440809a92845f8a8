// CGen6_0StateProcessor, the state processor the factory makes for render core 8: the private
// processor's initialisation, then its state cache and, after it, its indirect-state stream.
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"
#include "GHAL3D/state/Gen6StateProcessorCache.h"
#include "GHAL3D/state/Gen6StateProcessorStream.h"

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
    m_pStream = nullptr;
    RETVAL created = CreateStateProcessorCache();
    if (Failed(created))
    {
        return created;
    }
    CGen6StateProcessorStream* stream = nullptr;
    created = CGen6StateProcessorStream::Create(this, stream);
    m_pStream = stream;
    return created;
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
