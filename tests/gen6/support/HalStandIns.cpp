// The HAL stand-ins and the test transport binder.
#include "tests/gen6/support/HalStandIns.h"

#include "GHAL3D/core/CommandTransport.h"
#include "GHAL3D/core/ComputeGroupProcessor.h"
#include "GHAL3D/core/ConstantBufferStream.h"
#include "GHAL3D/core/PrimitiveProcessor.h"
#include "GHAL3D/core/QueryProcessor.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/core/VertexFetchStream.h"

namespace gen6test
{

using namespace GHAL3D;

namespace
{

// These are globals because the factories and binder are plain function pointers with no fixture
// to reach. Only one HalStandIns can sensibly be alive at a time.
HalStep g_failStep = HalStep::None;
int g_liveTransports = 0;
bool g_refuseBinding = false;

struct CTransport : CPrivateCommandTransport
{
    explicit CTransport(CContext* context) : CPrivateCommandTransport(context) {}
};
// The GL layer's start-up touches only the transport's view and the state processor: the other
// objects of the context are left out (their steps succeed without one).
template <class T>
RETVAL MakeNone(CContext*, T*& out)
{
    // Null together with success lets context creation carry on without the object.
    out = nullptr;
    return RETVAL_SUCCESS;
}

RETVAL MakeTransport(CContext* context, CPrivateCommandTransport*& out)
{
    // Checked when the factory runs, so a test must choose the failing step before it creates the
    // context.
    if (g_failStep == HalStep::Transport)
    {
        out = nullptr;
        return RETVAL_FAILURE;
    }
    // Cast to the base pointer so that its type agrees with that of out.
    return CompleteCreate(static_cast<CPrivateCommandTransport*>(new CTransport(context)), out);
}
RETVAL MakeState(CContext* context, CStateProcessorInterface*& out)
{
    if (g_failStep == HalStep::StateProcessor)
    {
        out = nullptr;
        return RETVAL_FAILURE;
    }
    return CPrivateStateProcessor::Create(context, out);
}
GLRCommandTransport* Bind(CContext* hal, GLDContextRec*)
{
    // Refused before counting, so the live count covers only transports that exist.
    if (g_refuseBinding)
        return nullptr;
    ++g_liveTransports;
    return new TestTransport(hal->GetClient());
}

// The counterpart of Bind: each transport made there is deleted here, which brings the live count
// back to 0 once all are unbound.
void Unbind(GLRCommandTransport* transport)
{
    --g_liveTransports;
    delete transport;
}

} // namespace

// The current factories are copied before the body replaces them, for the destructor to restore.
HalStandIns::HalStandIns(HalCore core) : m_Saved(ContextFactories())
{
    // Clears what an earlier test left behind; FailStep and RefuseBinding therefore work only when
    // called after construction.
    g_failStep = HalStep::None;
    g_liveTransports = 0;
    g_refuseBinding = false;
    if (core == HalCore::Real)
    {
        // Starts from the defaults and replaces two entries. MakeTransport is not among them, so
        // failing the Transport step has no effect with the real core, while failing
        // StateProcessor still does.
        ContextFactories() = DefaultContextFactories();
        ContextFactories().pStateProcessor = &MakeState;
        ContextFactories().pClearProcessor = &MakeNone<CClearProcessorInterface>;
        m_SavedBinder = glrSetTransportBinder(glrHalTransportBinder());
        return;
    }
    // Filled by position, so the order must follow the members of SContextFactories.
    ContextFactories() = {&MakeTransport,
                          &MakeNone<CPrivatePrimitiveProcessor>,
                          &MakeNone<CPrivateResourceManager>,
                          &MakeNone<CPrivateQueryProcessor>,
                          &MakeState,
                          &MakeNone<CPrivateVertexFetchStream>,
                          &MakeNone<CClearProcessorInterface>,
                          &MakeNone<CPrivateConstantBufferStream>,
                          &MakeNone<CPrivateComputeGroupProcessor>};
    m_SavedBinder = glrSetTransportBinder({&Bind, &Unbind});
}

HalStandIns::~HalStandIns()
{
    glrSetTransportBinder(m_SavedBinder);
    ContextFactories() = m_Saved;
    g_failStep = HalStep::None;
}

void HalStandIns::FailStep(HalStep step)
{
    g_failStep = step;
}

int HalStandIns::LiveTransports()
{
    return g_liveTransports;
}

void HalStandIns::RefuseBinding(bool refuse)
{
    // Affects later binds only; a transport already bound stays in use.
    g_refuseBinding = refuse;
}

} // namespace gen6test
