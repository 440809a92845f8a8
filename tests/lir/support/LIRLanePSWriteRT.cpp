// The lane model's render-target write of render core 8 (a colour write, not a clear primitive): the
// message carries per pixel its red, green, blue and alpha words, after the source-0 alpha and the
// output mask when the write has them. The run records, for every pixel the write covers (lane j of
// quarter q: pixel 8q + j), one output record of those four words. Writes without per-pixel colour
// fail the run, naming the write.
#include "GHAL3D/lir/instructions/Gen6PSWriteRTInstruction.h"
#include "tests/lir/support/LIRInterpreterLanes.h"

#include <string>
#include <vector>

namespace lirtest
{
namespace
{

bool RunColourWrite(const GHAL3D::CGen4LIRInstruction& i, ILIRLaneMachine& machine)
{
    const auto* write = dynamic_cast<const GHAL3D::CGen6PSWriteRTInstruction*>(&i);
    if (write == nullptr || !write->HasColor() || write->IsClearPrimitive() || write->DualSourceBlending())
    {
        machine.FailRun("the render-target write " + LaneName(i) + " carries no single per-pixel colour");
    }
    const unsigned int first = (write->HasSource0Alpha() ? 1u : 0u) + (write->HasOMask() ? 1u : 0u);
    for (unsigned int lane = 0; lane < i.m_ExecutionSize; ++lane)
    {
        if (!machine.LaneActive(i, lane))
        {
            continue;
        }
        std::vector<SLIRWord> colour;
        for (unsigned int c = 0; c < 4; ++c)
        {
            colour.push_back(machine.Source(i, first + c, lane));
        }
        machine.Outputs(8 * i.m_QuarterControl + lane).push_back(colour);
    }
    return true;
}

const bool kAdded = AddLaneHandler(GHAL3D::GEN4_LIR_PS_WRITE_RT, kAnyLaneOpcode, &RunColourWrite);

} // namespace
} // namespace lirtest
