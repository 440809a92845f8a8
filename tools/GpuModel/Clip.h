// The clipper of triangles in clip space: the enabled planes (the guard band or the viewport in x and
// y, GL's depth range -w to w in z, and the user clip distances the clip mask names), the trivial
// accept and reject of a triangle (and its cull by a cull distance), and the clipping of one that
// crosses a plane into a convex polygon whose vertices carry the clip-space weights of the triangle's
// vertices (attributes and clip distances are interpolated linearly in clip space, before the divide).
#pragma once

#include <stdint.h>

#include <array>
#include <string>
#include <vector>

namespace gpuModel
{

struct SVertexEntry;

// A frustum plane: axis = bound x w; inside is axis <= bound x w for an upper plane, >= for a lower one.
// A user plane (axis -1): inside where user clip distance `distance` is not negative.
struct SClipPlane
{
    const char* name;
    int axis; // 0 x, 1 y, 2 z, -1 a user clip distance
    float bound;
    bool upper;
    int distance = -1;
};

// The user clip and cull distances 0 to 7 of a triangle's vertices: [vertex][distance].
using SClipDistances = std::array<std::array<float, 8>, 3>;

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

// The distances the clipper state's clip mask (dword 2 bits 23:16) and cull mask (dword 1 bits 7:0) name,
// with clipping enabled in the normal mode: distance k of a vertex is component k % 4 of its entry
// slot 2 + k / 4 (the header slots after the header and the position). The others are 0. A named
// distance the vertex's entry does not hold, or one that is not a number, is a CModelFault.
SClipDistances ReadClipDistances(const std::vector<uint32_t>& clip, const std::array<const SVertexEntry*, 3>& entries,
                                 const std::string& where);

// The clip state's decision for a triangle (clipper dwords, guard band x min, x max, y min, y max):
// with clipping disabled or in accept-all mode every triangle is accepted, in reject-all mode none; else
// one with every vertex outside one plane, or with every vertex's distance negative for one distance
// of the cull mask, is rejected, one with a vertex outside a plane is clipped. A mode the model does not
// implement is a CModelFault.
EClip ClipTest(const std::vector<uint32_t>& clip, const std::array<std::array<float, 4>, 3>& p,
               const SClipDistances& distances, const std::array<float, 4>& guardBand,
               std::vector<SClipPlane>* planes, const std::string& where);

// The triangle clipped by each plane in turn (Sutherland-Hodgman): the polygon's vertices in the
// triangle's order, none when nothing is left inside.
std::vector<SClipVertex> ClipTriangle(const std::array<std::array<float, 4>, 3>& p, const SClipDistances& distances,
                                      const std::vector<SClipPlane>& planes);

} // namespace gpuModel
