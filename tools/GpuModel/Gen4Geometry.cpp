// Render core 7 geometry unit. Disabled, it hands the primitives on as they came. Enabled, it runs one
// thread of its kernel per primitive (a quad's four vertices in order about the quad), r0 dword 2 the primitive's
// topology code, then the constant rows and each vertex's URB read; the primitives the thread writes go
// on in its place and the vertices it read are released.
#include "tools/GpuModel/Gen4Pipeline.h"
#include "tools/GpuModel/Gen4Threads.h"

namespace gpuModel
{

namespace
{

constexpr uint32_t kGeometryDwords = 7;

} // namespace

std::vector<SGen4Primitive> RunGen4Geometry(SGen4Run& run, const std::vector<SGen4Primitive>& in)
{
    if (!run.state.geometryEnabled)
    {
        return in;
    }
    const SGen4UnitState unit = ReadGen4UnitState(run, run.state.geometryState, kGeometryDwords, "geometry");
    if (unit.kernel == 0)
    {
        throw CModelFault(unit.name + "an enabled geometry unit without a kernel");
    }
    if (Bits(unit.dwords[5], 2, 0) != 0)
    {
        throw CModelFault(unit.name + "dword 5 " + Hex(unit.dwords[5]) + ": samplers are not modelled");
    }
    std::vector<SGen4Primitive> out;
    for (const SGen4Primitive& p : in)
    {
        for (const SGen4Assembled& a : AssembleGen4(p, unit.name))
        {
            SGen4Payload payload(1);
            payload[0].fill(0);
            payload[0][2] = a.reversed ? uint32_t(kG4TriangleStripReversed) : a.topology;
            if (unit.payloadStart != payload.size())
            {
                throw CModelFault(unit.name + "URB payload start register " + std::to_string(unit.payloadStart) +
                                  ": the geometry thread's payload has one fixed register");
            }
            AppendConstants(run, unit, payload);
            AppendVertices(run, unit, a.handles, payload);
            SGen4ThreadResult thread = RunGen4Thread(run, unit, payload, EUrbUnit::Geometry, "geometry thread");
            out.insert(out.end(), thread.emitted.begin(), thread.emitted.end());
        }
    }
    ReleaseConsumed(run, in, out, unit.name);
    return out;
}

} // namespace gpuModel
