// The compute-group processor's factory.
#include "GHAL3D/core/ComputeGroupProcessor.h"

#include "GHAL3D/core/Context.h"

namespace GHAL3D
{

// Only decides whether context creation may go on: it makes no object, fails just for a compute
// client on a render core outside the listed ones, and lets a null context succeed.
RETVAL CPrivateComputeGroupProcessor::Create(CContext* context, CPrivateComputeGroupProcessor*& out)
{
    out = nullptr;
    if (context == nullptr || context->GetClientType() != GHAL3D_CLIENT_COMPUTE)
    {
        return RETVAL_SUCCESS;
    }
    switch (context->GetRenderCore())
    {
    case 1:
    case 2:
    case GFXCORE_GEN4_0:
    case GFXCORE_GEN4_5:
    case GFXCORE_GEN5:
    case GFXCORE_GEN5_75:
    case GFXCORE_GEN6:
        return RETVAL_SUCCESS;
    default:
        return RETVAL_FAILURE;
    }
}

} // namespace GHAL3D
