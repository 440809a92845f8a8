// CGen6_0StateProcessor, the state processor the factory makes for render core 8: the private
// processor's initialisation and finalisation, with the state cache and indirect-state stream slots that
// this build leaves empty.
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"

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
    // The generation 6 state cache and stream are not part of this build: both slots stay empty.
    m_pCache = nullptr;
    m_pStream = nullptr;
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
