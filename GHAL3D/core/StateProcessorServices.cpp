// Finding the state processor's services.
#include "GHAL3D/core/StateProcessorServices.h"

#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/StateProcessorInterface.h"

namespace GHAL3D
{

CStateProcessorServices* ServicesOf(CStateProcessorInterface* processor)
{
    // Cast from the object base, whose type information every user of the templates carries.
    kSTD::CObject<CAllocator>* object = processor;
    return dynamic_cast<CStateProcessorServices*>(object);
}

CStateProcessorServices* StateServicesOf(const CContext* context)
{
    return context != nullptr ? ServicesOf(context->GetStateProcessor()) : nullptr;
}

} // namespace GHAL3D
