// The state processor of a context's HAL context, as every GL path reaches it.
#include "GHAL3D/state/StateProcessor.h"
#include "Gen6/context/Context.h"
#include "Gen6/records/ContextRec.h"

GHAL3D::CPrivateStateProcessor* glrStateProcessor(const GLDContextRec* context)
{
    return GHAL3D::PrivateStateProcessorOf(context->hw.hal);
}
