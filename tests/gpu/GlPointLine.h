// GL's rules for points and lines, computed in the tests: the pixels a thin line covers by the
// diamond-exit rule, a wide line's replicated pixels and a point's square.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace gputest
{

using Pixel = std::pair<int, int>; // x, y

// GL's diamond-exit rule for the segment from a to b, in window pixels: the pixels whose diamond
// |x - cx| + |y - cy| < 1/2 around the centre the segment meets, less the one that holds b (unless the
// last pixel is drawn). The segment's L1 distance from a centre is convex and piecewise linear along
// it, least at an end or where it crosses the centre's row or column. The cases keep clear of the
// ties the rule breaks by moving the ends (an end or the least distance exactly 1/2).
inline std::set<Pixel> GlThinLine(double ax, double ay, double bx, double by, bool lastPixel = false)
{
    std::set<Pixel> out;
    const auto distance = [&](double t, double cx, double cy)
    { return std::fabs(ax + t * (bx - ax) - cx) + std::fabs(ay + t * (by - ay) - cy); };
    for (int py = int(std::floor(std::min(ay, by))) - 1; py <= int(std::floor(std::max(ay, by))) + 1; ++py)
    {
        for (int px = int(std::floor(std::min(ax, bx))) - 1; px <= int(std::floor(std::max(ax, bx))) + 1; ++px)
        {
            const double cx = px + 0.5, cy = py + 0.5;
            double least = std::min(distance(0, cx, cy), distance(1, cx, cy));
            if (bx != ax && (cx - ax) / (bx - ax) > 0 && (cx - ax) / (bx - ax) < 1)
                least = std::min(least, distance((cx - ax) / (bx - ax), cx, cy));
            if (by != ay && (cy - ay) / (by - ay) > 0 && (cy - ay) / (by - ay) < 1)
                least = std::min(least, distance((cy - ay) / (by - ay), cx, cy));
            const double atB = distance(1, cx, cy);
            EXPECT_GT(std::fabs(least - 0.5), 1e-9) << "pixel " << px << ", " << py << " is a tie";
            EXPECT_GT(std::fabs(atB - 0.5), 1e-9) << "the end lies on the diamond of " << px << ", " << py;
            if (least < 0.5 && (lastPixel || atB >= 0.5))
                out.insert({px, py});
        }
    }
    return out;
}

// GL's wide line of whole width w: the thin line of the ends moved by (w - 1) / 2 against the minor
// axis (y for an x-major line, |dx| >= |dy|), each of its pixels repeated w times along it.
inline std::set<Pixel> GlLine(double ax, double ay, double bx, double by, int width, bool lastPixel = false)
{
    const bool xMajor = std::fabs(bx - ax) >= std::fabs(by - ay);
    const double shift = (width - 1) / 2.0;
    const std::set<Pixel> thin = xMajor ? GlThinLine(ax, ay - shift, bx, by - shift, lastPixel)
                                        : GlThinLine(ax - shift, ay, bx - shift, by, lastPixel);
    std::set<Pixel> out;
    for (const Pixel& p : thin)
        for (int k = 0; k < width; ++k)
            out.insert(xMajor ? Pixel{p.first, p.second + k} : Pixel{p.first + k, p.second});
    return out;
}

// The pixels whose centres lie in the point's square of side `size`: its top edge in, its bottom edge
// out, its left edge in and its right edge out, or with the upper-right rule the other way round.
inline std::set<Pixel> GlPoint(double x, double y, double size, bool upperRight = false)
{
    std::set<Pixel> out;
    for (int py = int(std::floor(y - size)) - 1; py <= int(std::ceil(y + size)) + 1; ++py)
        for (int px = int(std::floor(x - size)) - 1; px <= int(std::ceil(x + size)) + 1; ++px)
        {
            const double cx = px + 0.5, left = x - size / 2, right = x + size / 2;
            const bool inX = upperRight ? cx > left && cx <= right : cx >= left && cx < right;
            if (inX && py + 0.5 >= y - size / 2 && py + 0.5 < y + size / 2)
                out.insert({px, py});
        }
    return out;
}

} // namespace gputest
