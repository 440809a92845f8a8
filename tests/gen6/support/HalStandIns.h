// A HAL context for GL-layer tests, made through its factory table: a stand-in transport, the
// recording state processor behind the state processor's factory and none of the other objects; and
// a transport binder that gives the context a test transport over its GhalInterface; or the real
// core objects and transport with the recording state processor.
// Creation steps can be made to fail.
#pragma once

#include <memory>

#include "GHAL3D/core/Context.h"
#include "Gen6/context/Context.h"
#include "tests/gen6/support/ContextFixture.h"
#include "tests/gen6/support/RecordingStateProcessor.h"

namespace gen6test
{

// The HAL context's creation steps that a test can make fail.
enum class HalStep
{
    None,
    Transport,
    StateProcessor,
};

// How much of the HAL context is real.
enum class HalCore
{
    StandIns, // a stand-in transport and a test transport view, nothing else
    Real,     // the real transport, command, primitive and query processors and resource manager, bound
              // through the plug-in's own transport view; the recording state processor beside them
};

class HalStandIns
{
public:
    explicit HalStandIns(HalCore core = HalCore::StandIns);
    ~HalStandIns();
    HalStandIns(const HalStandIns&) = delete;
    HalStandIns& operator=(const HalStandIns&) = delete;

    static void FailStep(HalStep step);
    // The test transports bound so far and still bound.
    static int LiveTransports();
    // Creates no transport view: start-up then finds no command space.
    static void RefuseBinding(bool refuse);

private:
    GHAL3D::SContextFactories m_Saved;
    GLRTransportBinder m_SavedBinder;
    CRecordingStateProcessorFactory m_State;
};

} // namespace gen6test
