/*
 * Decides whether a clip-space triangle is kept, dropped or cut, and does the cutting.
 * ReadClipDistances fetches user distances from the vertex entries, ClipTest turns the clipper
 * state into a plane list and tests the corners against it, and ClipTriangle cuts by that same
 * list when the answer is Clip. Both measure with Distance, where zero counts as inside, so they
 * agree on which side a corner lies. Positions stay homogeneous throughout: nothing here divides
 * by w.
 */
#include "tools/GpuModel/Clip.h"

#include "tools/GpuModel/GpuModel.h"

#include <cmath>

namespace gpuModel
{

namespace
{

// A plane stores only the pointer to its name, so the names are literals that outlive the plane
// list. Entry k belongs to distance k.
constexpr const char* kUserPlanes[8] = {"user clip distance 0", "user clip distance 1", "user clip distance 2",
                                        "user clip distance 3", "user clip distance 4", "user clip distance 5",
                                        "user clip distance 6", "user clip distance 7"};

// The signed distance of a polygon vertex inside a plane: not negative inside. A user clip distance
// is the vertices' distances under the vertex's weights.
double Distance(const SClipPlane& plane, const SClipVertex& v, const SClipDistances& distances)
{
    if (plane.axis < 0)
    {
        double sum = 0;
        // Zero weights are skipped because zero times an infinite distance is NaN, and
        // ReadClipDistances lets infinities through.
        for (int i = 0; i < 3; ++i)
            if (v.weights[i] != 0)
                sum += v.weights[i] * double(distances[i][plane.distance]);
        return sum;
    }
    // Scaling the bound by w replaces the divide: with lower bound -1 and w = 2, x = -3 gives -3 -
    // (-2) = -1, which is outside.
    const double limit = double(plane.bound) * v.position[3];
    return plane.upper ? limit - v.position[plane.axis] : v.position[plane.axis] - limit;
}

// A corner has weight 1 for itself, so Distance returns its own user distance unchanged.
SClipVertex Corner(const std::array<std::array<float, 4>, 3>& p, int i)
{
    SClipVertex v{{p[i][0], p[i][1], p[i][2], p[i][3]}, {0, 0, 0}};
    v.weights[i] = 1;
    return v;
}

bool NormalMode(const std::vector<uint32_t>& clip)
{
    return (clip[2] & (1u << 31)) != 0 && Bits(clip[2], 15, 13) == 0;
}

} // namespace

SClipDistances ReadClipDistances(const std::vector<uint32_t>& clip, const std::array<const SVertexEntry*, 3>& entries,
                                 const std::string& where)
{
    SClipDistances out{};
    // Outside the normal mode ClipTest returns or throws before it looks at a distance, so an
    // entry lacking one must not fault here.
    if (!NormalMode(clip))
    {
        return out;
    }
    // Clip mask 0x03 with cull mask 0x10 names distances 0, 1 and 4.
    const uint32_t named = Bits(clip[2], 23, 16) | Bits(clip[1], 7, 0);
    for (uint32_t k = 0; k < 8; ++k)
    {
        if ((named & (1u << k)) == 0)
            continue;
        // Distance 6, for example, is component 2 of slot 3.
        const size_t slot = 2 + k / 4;
        for (int i = 0; i < 3; ++i)
        {
            const SVertexEntry& e = *entries[i];
            if (slot >= e.slots.size() || !e.written[slot])
            {
                throw CModelFault(where + "clip distance " + std::to_string(k) + " lies in entry slot " +
                                  std::to_string(slot) + ", which the vertex shader did not write");
            }
            const float d = AsFloat(e.slots[slot][k % 4]);
            // NaN fails both comparisons, so ClipTest (< 0) would count the vertex inside while
            // ClipTriangle (>= 0) would count it outside.
            if (std::isnan(d))
            {
                throw CModelFault(where + "clip distance " + std::to_string(k) +
                                  " is not a number, which is not modelled");
            }
            out[i][k] = d;
        }
    }
    return out;
}

EClip ClipTest(const std::vector<uint32_t>& clip, const std::array<std::array<float, 4>, 3>& p,
               const SClipDistances& distances, const std::array<float, 4>& guardBand,
               std::vector<SClipPlane>* planes, const std::string& where)
{
    // Clearing first drops the planes of an earlier triangle. The early returns below leave the
    // list empty or partly filled, so it is complete only once the corner test has been reached.
    planes->clear();
    if ((clip[2] & (1u << 31)) == 0)
    {
        return EClip::Accept;
    }
    const uint32_t mode = Bits(clip[2], 15, 13);
    if (mode == 4)
        return EClip::Accept;
    if (mode == 3)
        return EClip::Reject;
    if (mode != 0)
    {
        throw CModelFault(where + "clip mode " + std::to_string(mode) + " is not modelled");
    }
    const bool guard = (clip[2] & (1u << 26)) != 0, viewportXY = (clip[2] & (1u << 28)) != 0;
    if (guard || viewportXY)
    {
        // With the guard-band test the x and y bounds are the guard band; else the viewport.
        const float xmin = guard ? guardBand[0] : -1.0f, xmax = guard ? guardBand[1] : 1.0f;
        const float ymin = guard ? guardBand[2] : -1.0f, ymax = guard ? guardBand[3] : 1.0f;
        planes->push_back({"left", 0, xmin, false});
        planes->push_back({"right", 0, xmax, true});
        planes->push_back({"bottom", 1, ymin, false});
        planes->push_back({"top", 1, ymax, true});
    }
    if ((clip[2] & (1u << 27)) != 0)
    {
        // The GL depth range of clip space: -w to w.
        planes->push_back({"near", 2, -1.0f, false});
        planes->push_back({"far", 2, 1.0f, true});
    }
    // Each distance of the clip mask is a plane; one of the cull mask culls a triangle whose vertices
    // all lie on its negative side.
    const uint32_t clipMask = Bits(clip[2], 23, 16), cullMask = Bits(clip[1], 7, 0);
    for (int k = 0; k < 8; ++k)
    {
        if ((clipMask & (1u << k)) != 0)
            planes->push_back({kUserPlanes[k], -1, 0, false, k});
        // All three must be strictly negative: -1, -2 and 0 keep the triangle.
        if ((cullMask & (1u << k)) != 0 && distances[0][k] < 0 && distances[1][k] < 0 && distances[2][k] < 0)
            return EClip::Reject;
    }
    bool crossing = false;
    // A crossing does not end the loop, because a later plane may still have all three corners
    // outside and reject the triangle.
    for (const SClipPlane& plane : *planes)
    {
        int outside = 0;
        for (int i = 0; i < 3; ++i)
        {
            if (Distance(plane, Corner(p, i), distances) < 0)
                ++outside;
        }
        if (outside == 3)
            return EClip::Reject;
        crossing = crossing || outside != 0;
    }
    return crossing ? EClip::Clip : EClip::Accept;
}

std::vector<SClipVertex> ClipTriangle(const std::array<std::array<float, 4>, 3>& p, const SClipDistances& distances,
                                      const std::vector<SClipPlane>& planes)
{
    std::vector<SClipVertex> polygon;
    for (int i = 0; i < 3; ++i)
    {
        polygon.push_back(Corner(p, i));
    }
    for (const SClipPlane& plane : planes)
    {
        std::vector<SClipVertex> next;
        for (size_t i = 0; i < polygon.size(); ++i)
        {
            const SClipVertex& a = polygon[i];
            // The modulo closes the polygon, pairing the last vertex with the first.
            const SClipVertex& b = polygon[(i + 1) % polygon.size()];
            const double da = Distance(plane, a, distances), db = Distance(plane, b, distances);
            if (da >= 0)
                next.push_back(a);
            if ((da >= 0) != (db >= 0))
            {
                // Where the edge meets the plane, always measured from its inside end.
                const bool aInside = da >= 0;
                const SClipVertex& in = aInside ? a : b;
                const SClipVertex& out = aInside ? b : a;
                const double dIn = aInside ? da : db, dOut = aInside ? db : da;
                // The inside distance is not negative and the outside one is, so the divisor is
                // positive: 1 and -3 give t = 0.25. An edge shared by two triangles and walked in
                // opposite directions yields the same point.
                const double t = dIn / (dIn - dOut);
                SClipVertex m;
                for (int c = 0; c < 4; ++c)
                    m.position[c] = in.position[c] + t * (out.position[c] - in.position[c]);
                for (int c = 0; c < 3; ++c)
                    m.weights[c] = in.weights[c] + t * (out.weights[c] - in.weights[c]);
                next.push_back(m);
            }
        }
        polygon = std::move(next);
        // A zero-area polygon can still pass: one corner exactly on the plane with the other two
        // outside gives three coincident vertices.
        if (polygon.size() < 3)
            return {};
    }
    return polygon;
}

} // namespace gpuModel
