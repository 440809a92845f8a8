// GL's clipping and polygon rasterization, computed in the tests: a triangle in clip coordinates clipped
// to the view volume -w <= x, y, z <= w (Sutherland-Hodgman, the attribute interpolated linearly in
// clip space), divided and mapped to window coordinates, the pixels whose centres the polygon covers and
// their perspective-correct attribute.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace gputest
{

// Whether the centre of GL window pixel (i, j) (rows from the bottom) lies inside the triangle of window
// positions x, y: on the inner side of its three edges. A centre exactly on an edge fails the test (the
// scenes have none).
inline bool CoversCentre(const double (&x)[3], const double (&y)[3], int i, int j)
{
    const double px = i + 0.5, py = j + 0.5;
    const double area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    for (int k = 0; k < 3; ++k)
    {
        const int a = (k + 1) % 3, b = (k + 2) % 3;
        const double e = (x[b] - x[a]) * (py - y[a]) - (y[b] - y[a]) * (px - x[a]);
        EXPECT_NE(e, 0.0) << "pixel " << i << ", " << j << " has its centre on an edge";
        if (e * area <= 0)
            return false;
    }
    return true;
}

struct SGlVertex
{
    std::array<double, 4> clip;      // x, y, z, w
    std::array<double, 4> attribute; // r, g, b, a
};

// The polygon clipped where `distance`, a function of the clip-space position linear in it, is
// negative (GL's user clip plane: the attribute interpolated linearly in clip space); empty when
// nothing is left.
inline std::vector<SGlVertex> GlClipBy(const std::vector<SGlVertex>& polygon,
                                       const std::function<double(const std::array<double, 4>&)>& distance)
{
    std::vector<SGlVertex> next;
    for (size_t i = 0; i < polygon.size(); ++i)
    {
        const SGlVertex &a = polygon[i], &b = polygon[(i + 1) % polygon.size()];
        const double da = distance(a.clip), db = distance(b.clip);
        if (da >= 0)
            next.push_back(a);
        if ((da >= 0) != (db >= 0))
        {
            const double t = da / (da - db);
            SGlVertex m;
            for (int c = 0; c < 4; ++c)
            {
                m.clip[c] = a.clip[c] + t * (b.clip[c] - a.clip[c]);
                m.attribute[c] = a.attribute[c] + t * (b.attribute[c] - a.attribute[c]);
            }
            next.push_back(m);
        }
    }
    if (next.size() < 3)
        return {};
    return next;
}

// The triangle clipped by the six planes of the view volume; empty when nothing is left.
inline std::vector<SGlVertex> GlClip(const std::array<SGlVertex, 3>& triangle)
{
    std::vector<SGlVertex> polygon(triangle.begin(), triangle.end());
    for (int plane = 0; plane < 6; ++plane)
    {
        const int axis = plane / 2;
        const double sign = plane % 2 == 0 ? 1.0 : -1.0; // inside: w + x >= 0, then w - x >= 0
        polygon =
            GlClipBy(polygon, [&](const std::array<double, 4>& clip) { return clip[3] + sign * clip[axis]; });
        if (polygon.empty())
            return {};
    }
    return polygon;
}

// A clipped polygon in window coordinates.
struct SGlPolygon
{
    std::vector<double> x, y, inverseW;
    std::vector<std::array<double, 4>> attribute;

    // `window` maps normalized device x and y to window x and y.
    SGlPolygon(const std::vector<SGlVertex>& clipped,
               const std::function<void(double, double, double&, double&)>& window)
    {
        for (const SGlVertex& v : clipped)
        {
            double wx, wy;
            window(v.clip[0] / v.clip[3], v.clip[1] / v.clip[3], wx, wy);
            x.push_back(wx);
            y.push_back(wy);
            inverseW.push_back(1.0 / v.clip[3]);
            attribute.push_back(v.attribute);
        }
    }

    // Whether the centre (px, py) lies inside (a centre within 1/128 pixel of an edge fails the test:
    // the scenes have none, so the top-left rule does not decide any), and the attribute there:
    // perspective-correct in the fan triangle that holds it.
    bool Covers(double px, double py, std::array<double, 4>* value) const
    {
        const size_t n = x.size();
        if (n < 3)
            return false;
        double area = 0;
        for (size_t i = 0; i < n; ++i)
            area += x[i] * y[(i + 1) % n] - x[(i + 1) % n] * y[i];
        for (size_t i = 0; i < n; ++i)
        {
            const size_t j = (i + 1) % n;
            const double ex = x[j] - x[i], ey = y[j] - y[i];
            const double e = (ex * (py - y[i]) - ey * (px - x[i])) / std::hypot(ex, ey);
            EXPECT_GT(std::fabs(e), 1.0 / 128) << "centre " << px << ", " << py << " lies on an edge";
            if (e * area <= 0)
                return false;
        }
        for (size_t k = 1; k + 1 < n; ++k)
        {
            const size_t v[3] = {0, k, k + 1};
            const double t =
                (x[v[1]] - x[v[0]]) * (y[v[2]] - y[v[0]]) - (y[v[1]] - y[v[0]]) * (x[v[2]] - x[v[0]]);
            double l[3], sum = 0;
            bool inside = true;
            for (int i = 0; i < 3; ++i)
            {
                const size_t a = v[(i + 1) % 3], b = v[(i + 2) % 3];
                l[i] = ((x[a] - px) * (y[b] - py) - (y[a] - py) * (x[b] - px)) / t;
                inside = inside && l[i] >= -1e-9;
            }
            if (!inside)
                continue;
            for (int i = 0; i < 3; ++i)
            {
                l[i] *= inverseW[v[i]];
                sum += l[i];
            }
            *value = {};
            for (int c = 0; c < 4; ++c)
                for (int i = 0; i < 3; ++i)
                    (*value)[c] += attribute[v[i]][c] * l[i] / sum;
            return true;
        }
        ADD_FAILURE() << "centre " << px << ", " << py << " lies in no fan triangle";
        return false;
    }
};

} // namespace gputest
