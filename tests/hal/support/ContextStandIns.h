// Stand-ins for the objects a HAL context owns, installed behind the context's factory table, so that the
// creation order, failure unwinding and deletion order can be observed. Later HAL tests replace single
// entries with the real classes as they exist.
#pragma once

#include "GHAL3D/clear/ClearProcessor.h"
#include "GHAL3D/core/CommandTransport.h"
#include "GHAL3D/core/ComputeGroupProcessor.h"
#include "GHAL3D/core/ConstantBufferStream.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/PrimitiveProcessor.h"
#include "GHAL3D/core/QueryProcessor.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/core/VertexFetchStream.h"
#include "GHAL3D/state/StateProcessor.h"

#include <string>
#include <vector>

namespace halTest
{

// Creation steps in the context's order.
enum EStep
{
    STEP_TRANSPORT,
    STEP_PRIMITIVE,
    STEP_RESOURCE_MANAGER,
    STEP_QUERY,
    STEP_STATE,
    STEP_VERTEX_FETCH,
    STEP_CLEAR,
    STEP_CONSTANT_BUFFER,
    STEP_COMPUTE,
    STEP_COUNT
};

const char* StepName(int step);

// What the stand-ins did, in order: "create <name>", "delete <name>", "free-video <name>", ...
struct SStandInLog
{
    std::vector<std::string> events;
    int failStep = -1; // the step whose factory fails
    GHAL3D::RETVAL failResult = 0;
    bool freesVideo[STEP_COUNT] = {};
    bool freesSystem[STEP_COUNT] = {};
    GHAL3D::RETVAL stateResetResult = 1;
    // When set, the transport stand-in asks the client for a command buffer after choosing a class.
    bool transportUsesClient = false;
};

SStandInLog& StandInLog();

// The clear-processor stand-in alone, for a context whose other objects are real.
GHAL3D::RETVAL MakeClearStandIn(GHAL3D::CContext* context, GHAL3D::CClearProcessorInterface*& out);

// Installs the stand-ins into the context's factory table for the lifetime of the object.
class CStandInFactories
{
public:
    CStandInFactories();
    ~CStandInFactories();
    CStandInFactories(const CStandInFactories&) = delete;
    CStandInFactories& operator=(const CStandInFactories&) = delete;

private:
    GHAL3D::SContextFactories m_Saved;
};

} // namespace halTest
