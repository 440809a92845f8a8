// The clipper of triangles in clip space: the enabled planes (the guard band or the viewport in x and
// y, GL's depth range -w to w in z), the trivial accept and reject of a triangle, and the clipping of
// one that crosses a plane into a convex polygon whose vertices carry the clip-space weights of the
// triangle's vertices (attributes are interpolated linearly in clip space, before the divide).
#pragma once

#include <stdint.h>

#include <array>
#include <string>
#include <vector>

namespace gpuModel
{

// The plane axis = bound x w; inside is axis <= bound x w for an upper plane, >= for a lower one.
struct SClipPlane
{
    const char* name;
    int axis; // 0 x, 1 y, 2 z
    float bound;
    bool upper;
};

// A vertex of a clipped polygon: its clip-space position and its weights of triangle vertices 0 to 2.
struct SClipVertex
{
    std::array<double, 4> position;
    std::array<double, 3> weights;
};

enum class EClip
{
    Accept,
    Reject,
    Clip,
};

// The clip state's decision for a triangle (clipper dwords, guard band x min, x max, y min, y max):
// with clipping disabled or in accept-all mode every triangle is accepted, in reject-all mode none; else
// one with every vertex outside one plane is rejected, one with a vertex outside a plane is clipped. A
// mode the model does not implement is a CModelFault.
EClip ClipTest(const std::vector<uint32_t>& clip, const std::array<std::array<float, 4>, 3>& p,
               const std::array<float, 4>& guardBand, std::vector<SClipPlane>* planes,
               const std::string& where);

// The triangle clipped by each plane in turn (Sutherland-Hodgman): the polygon's vertices in the
// triangle's order, none when nothing is left inside.
std::vector<SClipVertex> ClipTriangle(const std::array<std::array<float, 4>, 3>& p,
                                      const std::vector<SClipPlane>& planes);

} // namespace gpuModel
