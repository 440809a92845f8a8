// The context stand-ins and their factories.
#include "tests/hal/support/ContextStandIns.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/base/Platform.h"
#include "tests/state/support/TestStateProcessor.h"

namespace halTest
{

using namespace GHAL3D;

// Gives the word that ends each event text. The table is indexed by the STEP_ value, so its
// entries must stay in the order of those constants; a step added without a name would leave a
// null pointer here, which Log cannot turn into a string. An index below 0 or from STEP_COUNT up
// gives "?".
const char* StepName(int step)
{
    static const char* names[STEP_COUNT] = {"transport", "primitive",       "resource-manager",
                                            "query",     "state",           "vertex-fetch",
                                            "clear",     "constant-buffer", "compute"};
    return step >= 0 && step < STEP_COUNT ? names[step] : "?";
}

// One log shared by the factories and the objects they make. It is handed out by reference, so a
// test changes the settings and reads the events in the same object.
SStandInLog& StandInLog()
{
    static SStandInLog log;
    return log;
}

namespace
{

// Appends the action, a space and the step's name: Log("delete", STEP_CLEAR) adds "delete clear".
// Tests comparing events depend on this exact form.
void Log(const char* what, int step)
{
    StandInLog().events.push_back(std::string(what) + " " + StepName(step));
}

// Notes the request, then answers with the setting for that step. With freesVideo[STEP_STATE]
// true, the state processor adds "free-video state" and returns true. The step is used as an index
// unchecked, so pass a STEP_ constant.
bool FreeVideo(int step)
{
    Log("free-video", step);
    return StandInLog().freesVideo[step];
}

bool FreeSystem(int step)
{
    Log("free-system", step);
    return StandInLog().freesSystem[step];
}

struct CTransport : CPrivateCommandTransport
{
    ~CTransport() override { Log("delete", STEP_TRANSPORT); }
    RETVAL Initialize() override { return RETVAL_SUCCESS; }
};
struct CPrimitive : CPrivatePrimitiveProcessor
{
    ~CPrimitive() override { Log("delete", STEP_PRIMITIVE); }
    RETVAL Initialize() override { return RETVAL_SUCCESS; }
};
struct CManager : CPrivateResourceManager
{
    explicit CManager(CContext* c) : CPrivateResourceManager(c) {}
    ~CManager() override { Log("delete", STEP_RESOURCE_MANAGER); }
    // No tag page: the stand-in only marks its place in the order.
    RETVAL Initialize() override { return RETVAL_SUCCESS; }
};
struct CQuery : CPrivateQueryProcessor
{
    ~CQuery() override { Log("delete", STEP_QUERY); }
    RETVAL Initialize() override { return RETVAL_SUCCESS; }
};
// The state helper's test processor supplies working bodies for the whole interface.
struct CState : stateTest::CTestStateProcessor
{
    ~CState() override { Log("delete", STEP_STATE); }
    RETVAL Initialize() override
    {
        // The first call on an object is its normal set-up and leaves no event; each later one
        // counts as a reset and returns the result the test chose.
        if (++m_Initialized > 1)
        {
            Log("reset", STEP_STATE);
            // Follows the latest reset, so a successful one after a failure clears the flag and
            // Finalize is silent again.
            m_ResetFailed = Failed(StandInLog().stateResetResult);
            return StandInLog().stateResetResult;
        }
        return RETVAL_SUCCESS;
    }
    // Every deletion finalises; only the one after a failed reset is of interest.
    void Finalize() override
    {
        if (m_ResetFailed)
        {
            // The flag is not cleared here, so a second Finalize after the same failed reset adds
            // a second event.
            Log("finalize", STEP_STATE);
        }
    }
    RETVAL Present() override { return RETVAL_SUCCESS; }
    bool FreeVideoMemory() override { return FreeVideo(STEP_STATE); }
    bool FreeSystemMemory() override { return FreeSystem(STEP_STATE); }
    void ResetIndirectState() override {}
    // Counted per object: a newly made state processor starts again with its unlogged first call.
    int m_Initialized = 0;
    bool m_ResetFailed = false;
};
struct CVertexFetch : CPrivateVertexFetchStream
{
    ~CVertexFetch() override { Log("delete", STEP_VERTEX_FETCH); }
    RETVAL Initialize() override { return RETVAL_SUCCESS; }
    bool FreeVideoMemory() override { return FreeVideo(STEP_VERTEX_FETCH); }
    bool FreeSystemMemory() override { return FreeSystem(STEP_VERTEX_FETCH); }
};
// Only the place in the order and the flush notice matter; every drawn operation is refused.
struct CClear : CPrivateClearProcessor
{
    ~CClear() override { Log("delete", STEP_CLEAR); }
    RETVAL Initialize() override { return RETVAL_SUCCESS; }
    void NotifyFlush() override { Log("notify-flush", STEP_CLEAR); }
    // The refusals in this class are not logged. A caller sees only RETVAL_FAILURE, and the event
    // list does not show that a clear, copy or resolve was tried.
    RETVAL ClearRenderTarget(HANDLE_TYPE, const float*) override { return RETVAL_FAILURE; }
    RETVAL ClearRenderTarget(HANDLE_TYPE, const SRectangle<float>&, const SColor&, bool, bool, bool, bool,
                             bool) override
    {
        return RETVAL_FAILURE;
    }
    RETVAL ClearRenderTarget(HANDLE_TYPE, const SRectangle<float>&, const SColor&, float, unsigned) override
    {
        return RETVAL_FAILURE;
    }
    RETVAL HizResolveSubresource(CSurfaceResource*, unsigned, unsigned) override { return RETVAL_FAILURE; }
    RETVAL ClearDepthBuffer(HANDLE_TYPE, float, unsigned char, unsigned char, bool, bool) override
    {
        return RETVAL_FAILURE;
    }
    RETVAL ClearDepthBuffer(HANDLE_TYPE, const SRectangle<float>&, float, unsigned char, unsigned char, bool,
                            bool) override
    {
        return RETVAL_FAILURE;
    }
    RETVAL ClearUnorderAccessView(HANDLE_TYPE, const unsigned*) override { return RETVAL_FAILURE; }
    RETVAL ClearUnorderAccessView(HANDLE_TYPE, const float*) override { return RETVAL_FAILURE; }
    RETVAL DepthBufferResolve(const CResource*, DEPTH_BUFFER_RESOLVE_TYPE) override { return RETVAL_FAILURE; }
    RETVAL DepthBufferResolve(HANDLE_TYPE, DEPTH_BUFFER_RESOLVE_TYPE) override { return RETVAL_FAILURE; }
    // Returns nothing, so it cannot refuse as the others do; the request is simply dropped.
    void DepthBufferResolveRequired(HANDLE_TYPE, DEPTH_BUFFER_RESOLVE_TYPE) override {}
    RETVAL MultisampleResolve(CSurface2DResource*, unsigned, unsigned, CSurface2DResource*, unsigned, unsigned,
                              SURFACE_FORMAT) override
    {
        return RETVAL_FAILURE;
    }
    RETVAL NonMSAAtoMSAACopy(CSurface2DResource*, unsigned, SURFACE_FORMAT, unsigned, _RECTL*,
                             CSurface2DResource*, unsigned, SURFACE_FORMAT, unsigned, _RECTL*) override
    {
        return RETVAL_FAILURE;
    }
    RETVAL MSAAtoNonMSAACopy(CSurface2DResource*, unsigned, SURFACE_FORMAT, unsigned, _RECTL*,
                             CSurface2DResource*, unsigned, SURFACE_FORMAT, unsigned, _RECTL*) override
    {
        return RETVAL_FAILURE;
    }
    RETVAL MSAAtoMSAACopy(CSurface2DResource*, unsigned, SURFACE_FORMAT, unsigned, _RECTL*, CSurface2DResource*,
                          unsigned, SURFACE_FORMAT, unsigned, _RECTL*) override
    {
        return RETVAL_FAILURE;
    }
    RETVAL MultisampleDepthResolve(CSurface2DResource*, CSurface2DResource*, SURFACE_FORMAT) override
    {
        return RETVAL_FAILURE;
    }
    RETVAL MultisampleDepthResolve(CSurface2DResource*, _RECTL*, SURFACE_FORMAT, CSurface2DResource*, _RECTL*,
                                   SURFACE_FORMAT) override
    {
        return RETVAL_FAILURE;
    }
    RETVAL DepthStencilCopy(CSurfaceResource*, unsigned, unsigned, CSurfaceResource*) override
    {
        return RETVAL_FAILURE;
    }
    RETVAL DepthStencilCopySubresource(CSurfaceResource*, unsigned, unsigned, CSurfaceResource*, unsigned,
                                       unsigned, unsigned) override
    {
        return RETVAL_FAILURE;
    }
    void SetPredicationEnable(bool) override {}
    RETVAL DepthBufferResolve(const CResource*, unsigned, DEPTH_BUFFER_RESOLVE_TYPE) override
    {
        return RETVAL_FAILURE;
    }
};
struct CConstant : CPrivateConstantBufferStream
{
    ~CConstant() override { Log("delete", STEP_CONSTANT_BUFFER); }
    RETVAL Initialize() override { return RETVAL_SUCCESS; }
    bool FreeVideoMemory() override { return FreeVideo(STEP_CONSTANT_BUFFER); }
    bool FreeSystemMemory() override { return FreeSystem(STEP_CONSTANT_BUFFER); }
};

// A failing factory allocates nothing.
template <int Step, class Object, class Base>
RETVAL Make(CContext* context, Base*& out)
{
    // Logged before the failure check, so a refused step still shows its "create" but never a
    // matching "delete".
    Log("create", Step);
    if (StandInLog().failStep == Step)
    {
        // Cleared so that the caller is not left with an old pointer beside the failure result.
        out = nullptr;
        return StandInLog().failResult;
    }
    if constexpr (Step == STEP_RESOURCE_MANAGER)
    {
        return CompleteCreate(static_cast<Base*>(new Object(context)), out);
    }
    else
    {
        return CompleteCreate(static_cast<Base*>(new Object), out);
    }
}

RETVAL MakeTransport(CContext* context, CPrivateCommandTransport*& out)
{
    // On this path failStep is not consulted; the failure comes from the render core having no
    // command processor class.
    if (StandInLog().transportUsesClient)
    {
        // As the real transport does: the command processor's class first, then the first buffer.
        Log("create", STEP_TRANSPORT);
        // Checked before the client is called, so an unsupported core fails without a buffer being
        // requested.
        if (SelectCommandProcessorClass(context->GetRenderCore()) == HAL_CLASS_GENERATION::NONE)
        {
            out = nullptr;
            return RETVAL_FAILURE;
        }
        uint8_t* commands = nullptr;
        uint8_t* token = nullptr;
        uint32_t stamp = 0;
        uint32_t size = 0;
        context->GetClient()->getCommandBuffer(&commands, &token, &stamp, &size);
        return CompleteCreate(static_cast<CPrivateCommandTransport*>(new CTransport), out);
    }
    return Make<STEP_TRANSPORT, CTransport>(context, out);
}
RETVAL MakePrimitive(CContext* c, CPrivatePrimitiveProcessor*& out)
{
    return Make<STEP_PRIMITIVE, CPrimitive>(c, out);
}
RETVAL MakeManager(CContext* c, CPrivateResourceManager*& out)
{
    return Make<STEP_RESOURCE_MANAGER, CManager>(c, out);
}
RETVAL MakeQuery(CContext* c, CPrivateQueryProcessor*& out)
{
    return Make<STEP_QUERY, CQuery>(c, out);
}
RETVAL MakeState(CContext* c, CStateProcessorInterface*& out)
{
    return Make<STEP_STATE, CState>(c, out);
}
RETVAL MakeVertexFetch(CContext* c, CPrivateVertexFetchStream*& out)
{
    return Make<STEP_VERTEX_FETCH, CVertexFetch>(c, out);
}
RETVAL MakeClear(CContext* c, CClearProcessorInterface*& out)
{
    return Make<STEP_CLEAR, CClear>(c, out);
}
RETVAL MakeConstant(CContext* c, CPrivateConstantBufferStream*& out)
{
    return Make<STEP_CONSTANT_BUFFER, CConstant>(c, out);
}
// The real compute-group factory, made to fail on request.
RETVAL MakeCompute(CContext* c, CPrivateComputeGroupProcessor*& out)
{
    Log("create", STEP_COMPUTE);
    if (StandInLog().failStep == STEP_COMPUTE)
    {
        out = nullptr;
        return StandInLog().failResult;
    }
    return CPrivateComputeGroupProcessor::Create(c, out);
}

} // namespace

RETVAL MakeClearStandIn(CContext* context, CClearProcessorInterface*& out)
{
    return MakeClear(context, out);
}

CStandInFactories::CStandInFactories() : m_Saved(ContextFactories())
{
    // Starts from default settings and no events, so a test must set failStep and the rest after
    // constructing this object; anything set earlier is lost.
    StandInLog() = SStandInLog();
    // Filled by position, so the order here must match the members of the factory table.
    ContextFactories() = {&MakeTransport,   &MakePrimitive, &MakeManager,  &MakeQuery,  &MakeState,
                          &MakeVertexFetch, &MakeClear,     &MakeConstant, &MakeCompute};
}

CStandInFactories::~CStandInFactories()
{
    ContextFactories() = m_Saved;
}

} // namespace halTest
