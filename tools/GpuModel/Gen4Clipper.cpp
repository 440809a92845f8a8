// Render core 7 clipper. The unit tests each vertex against the planes its state enables (the guard band
// or viewport rectangle of clipper viewport 0 for x and y, -w <= z <= w for z), in clip space rebuilt
// from the vertex header's divided position and 1/w. By the clip mode a primitive is then handed on as it
// came (trivially accepted, or every primitive with accept all), dropped (trivially rejected, or every
// primitive with reject all), or given to a kernel thread, whose r0 dword 2 carries the topology code and
// the OR of the vertex outcodes; the primitives the thread writes go on in its place.
#include "tools/GpuModel/Gen4Pipeline.h"
#include "tools/GpuModel/Gen4Threads.h"

#include <math.h>
#include <string.h>

namespace gpuModel
{

namespace
{

constexpr uint32_t kClipDwords = 11;

enum EClipMode : uint32_t
{
    kClipNormal = 0,
    kClipAll = 1,
    kClipNotRejected = 2,
    kRejectAll = 3,
    kAcceptAll = 4,
};

// Outcode bit k: the vertex lies outside plane k (0 x min, 1 x max, 2 y min, 3 y max, 4 near, 5 far).
uint32_t Outcodes(const std::array<float, 4>& p, const std::array<float, 4>& band, bool xy, bool z)
{
    uint32_t o = 0;
    const float x = p[0], y = p[1], zz = p[2], w = p[3];
    if (xy)
    {
        o |= (band[0] * w - x > 0 ? 1u : 0u) | (x - band[1] * w > 0 ? 2u : 0u);
        o |= (band[2] * w - y > 0 ? 4u : 0u) | (y - band[3] * w > 0 ? 8u : 0u);
    }
    if (z)
    {
        o |= (-w - zz > 0 ? 16u : 0u) | (zz - w > 0 ? 32u : 0u);
    }
    return o;
}

// The clip-space position of a vertex from its header row: x/w, y/w, z/w and 1/w in dwords 4 to 7.
std::array<float, 4> HeaderPosition(const SGen4Run& run, uint32_t handle, const std::string& fail)
{
    const std::vector<uint32_t> header = run.urb.Read(handle, 0, 1, fail + "vertex header");
    const float inverseW = AsFloat(header[7]);
    const float w = 1.0f / inverseW;
    if (!isfinite(inverseW) || inverseW == 0.0f || !isfinite(w))
    {
        throw CModelFault(fail + "a vertex header with 1/w " + std::to_string(inverseW) +
                          ": a vertex at w 0 or infinite w is not modelled");
    }
    return {AsFloat(header[4]) * w, AsFloat(header[5]) * w, AsFloat(header[6]) * w, w};
}

} // namespace

std::vector<SGen4Primitive> RunGen4Clipper(SGen4Run& run, const std::vector<SGen4Primitive>& in)
{
    if (!run.state.clipperEnabled)
    {
        return in;
    }
    const SGen4UnitState unit = ReadGen4UnitState(run, run.state.clipperState, kClipDwords, "clipper");
    const std::vector<uint32_t>& d = unit.dwords;
    const uint32_t mode = Bits(d[5], 15, 13);
    if (mode > kAcceptAll)
    {
        throw CModelFault(unit.name + "clip mode " + std::to_string(mode) + " is not modelled");
    }
    const bool guardBand = (d[5] & (1u << 26)) != 0, zTest = (d[5] & (1u << 27)) != 0;
    const bool xyTest = (d[5] & (1u << 28)) != 0;
    if ((d[5] & (1u << 29)) != 0)
    {
        throw CModelFault(unit.name + "dword 5 " + Hex(d[5]) + ": screen-space vertex positions are not modelled");
    }
    std::array<float, 4> band = {-1, 1, -1, 1};
    if (guardBand || xyTest)
    {
        const uint64_t at = run.state.generalBase + Gen4Pointer(d[6]);
        const uint8_t* bytes = run.memory.Bytes(at, 16, unit.name + "clipper viewport");
        for (int i = 0; i < 4; ++i)
        {
            uint32_t u;
            memcpy(&u, bytes + 4 * i, 4);
            band[i] = AsFloat(u);
        }
    }

    std::vector<SGen4Primitive> out;
    for (const SGen4Primitive& run0 : in)
    {
        for (const SGen4Assembled& a : AssembleGen4(run0, unit.name))
        {
            uint32_t andCodes = 0x3F, orCodes = 0;
            for (uint32_t h : a.handles)
            {
                const uint32_t o = Outcodes(HeaderPosition(run, h, unit.name), band, guardBand || xyTest, zTest);
                andCodes &= o;
                orCodes |= o;
            }
            const bool rejected = andCodes != 0, accepted = orCodes == 0;
            bool toKernel = false;
            switch (mode)
            {
            case kClipNormal:
                toKernel = !rejected && !accepted;
                break;
            case kClipAll:
                toKernel = true;
                break;
            case kClipNotRejected:
                toKernel = !rejected;
                break;
            default:
                break;
            }
            const bool pass = mode == kAcceptAll || (!toKernel && accepted && mode != kRejectAll);
            if (pass)
            {
                SGen4Primitive p;
                p.topology = a.reversed ? uint32_t(kG4TriangleStripReversed) : a.topology;
                p.handles = a.handles;
                out.push_back(p);
                continue;
            }
            if (!toKernel)
            {
                continue;
            }
            if (a.topology == kG4RectangleList)
            {
                throw CModelFault(unit.name + "clip mode " + std::to_string(mode) +
                                  ": a rectangle that is not trivially accepted or rejected is not modelled");
            }
            // r0 dword 2: the topology code, the polygon's edge flags, the outcodes of planes 3 to 0 in
            // bits 22 to 25 and of planes 5 and 4 in bits 26 and 27.
            uint32_t r0dword2 = a.reversed ? uint32_t(kG4TriangleStripReversed) : a.topology;
            r0dword2 |= ((a.edgeFlags & 1u) << 8) | ((a.edgeFlags & 2u) << 8);
            for (uint32_t k = 0; k < 4; ++k)
            {
                if ((orCodes & (1u << k)) != 0)
                {
                    r0dword2 |= 1u << (25 - k);
                }
            }
            r0dword2 |= ((orCodes & 16u) != 0 ? 1u << 27 : 0u) | ((orCodes & 32u) != 0 ? 1u << 26 : 0u);
            SGen4Payload payload(1);
            payload[0].fill(0);
            payload[0][2] = r0dword2;
            if (unit.payloadStart != payload.size())
            {
                throw CModelFault(unit.name + "URB payload start register " + std::to_string(unit.payloadStart) +
                                  ": the clipper's thread payload has one fixed register");
            }
            AppendConstants(run, unit, payload);
            AppendVertices(run, unit, a.handles, payload);
            // The clipper kernel reads back the clip-state register after a one-channel math send
            // answered into it; its reads are not checked.
            SGen4ThreadResult thread =
                RunGen4Thread(run, unit, payload, EUrbUnit::Clipper, "clipper thread", true, false);
            out.insert(out.end(), thread.emitted.begin(), thread.emitted.end());
        }
    }
    ReleaseConsumed(run, in, out, unit.name);
    return out;
}

} // namespace gpuModel
