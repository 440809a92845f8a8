// Finding a state processor's depth-clear services.
#include "GHAL3D/state/DepthClearServices.h"

#include "GHAL3D/core/StateProcessorInterface.h"

namespace GHAL3D
{

CDepthClearServices* DepthClearServicesOf(CStateProcessorInterface* processor)
{
    kSTD::CObject<CAllocator>* object = processor;
    return dynamic_cast<CDepthClearServices*>(object);
}

} // namespace GHAL3D
