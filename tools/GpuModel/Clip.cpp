#include "tools/GpuModel/Clip.h"

#include "tools/GpuModel/GpuModel.h"

namespace gpuModel
{

namespace
{

// The signed distance of a position inside a plane: not negative inside.
double Distance(const SClipPlane& plane, const std::array<double, 4>& p)
{
    const double limit = double(plane.bound) * p[3];
    return plane.upper ? limit - p[plane.axis] : p[plane.axis] - limit;
}

} // namespace

EClip ClipTest(const std::vector<uint32_t>& clip, const std::array<std::array<float, 4>, 3>& p,
               const std::array<float, 4>& guardBand, std::vector<SClipPlane>* planes,
               const std::string& where)
{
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
    bool crossing = false;
    for (const SClipPlane& plane : *planes)
    {
        int outside = 0;
        for (const std::array<float, 4>& v : p)
        {
            if (Distance(plane, {v[0], v[1], v[2], v[3]}) < 0)
                ++outside;
        }
        if (outside == 3)
            return EClip::Reject;
        crossing = crossing || outside != 0;
    }
    return crossing ? EClip::Clip : EClip::Accept;
}

std::vector<SClipVertex> ClipTriangle(const std::array<std::array<float, 4>, 3>& p,
                                      const std::vector<SClipPlane>& planes)
{
    std::vector<SClipVertex> polygon;
    for (int i = 0; i < 3; ++i)
    {
        SClipVertex v{{p[i][0], p[i][1], p[i][2], p[i][3]}, {0, 0, 0}};
        v.weights[i] = 1;
        polygon.push_back(v);
    }
    for (const SClipPlane& plane : planes)
    {
        std::vector<SClipVertex> next;
        for (size_t i = 0; i < polygon.size(); ++i)
        {
            const SClipVertex& a = polygon[i];
            const SClipVertex& b = polygon[(i + 1) % polygon.size()];
            const double da = Distance(plane, a.position), db = Distance(plane, b.position);
            if (da >= 0)
                next.push_back(a);
            if ((da >= 0) != (db >= 0))
            {
                // Where the edge meets the plane, always measured from its inside end.
                const bool aInside = da >= 0;
                const SClipVertex& in = aInside ? a : b;
                const SClipVertex& out = aInside ? b : a;
                const double dIn = aInside ? da : db, dOut = aInside ? db : da;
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
        if (polygon.size() < 3)
            return {};
    }
    return polygon;
}

} // namespace gpuModel
