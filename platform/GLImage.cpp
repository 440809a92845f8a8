// Image-library stand-in: the default pixel-processor data and the end of a processor state,
// which is recorded for tests.
#include "platform/GLImage.h"

#include "platform/sim/State.h"

using namespace ksim::detail;

extern "C"
{

    const GLGProcessorData glg_processor_default_data = {1, 0, {0, 0, 0}};

    void glgTerminateProcessor(GLGProcessorState* state)
    {
        State& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.terminated.push_back(state);
    }

} // extern "C"

namespace ksim
{

std::vector<const void*> TerminatedProcessors()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.terminated;
}

} // namespace ksim
