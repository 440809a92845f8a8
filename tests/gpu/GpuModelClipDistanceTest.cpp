// The clipper's user clip and cull distances and its vertices behind the eye, on hand-made batches of
// the raster scene: a vertex kernel writes distances 0 to 3 (the position plus 0.5) and 4 to 7 (0.25
// less the position) into the entry slots after the header and the position, and the clipper state's
// clip mask makes planes of them, its cull mask culls by them. GL's image is computed here from the
// plane equations: the triangle clipped where the distance, linear in clip space, is 0. A triangle
// with a vertex behind the eye is drawn as its planes leave it.
#include "tests/gpu/RasterScene.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{

using namespace gpuraster;

constexpr float kAbove = 0.5f, kBelow = 0.25f; // distance k < 4: p[k] + kAbove; k >= 4: kBelow - p[k - 4]

// Distance k of a clip-space position as the vertex kernel computes it.
double UserDistance(int k, const std::array<double, 4>& clip)
{
    return k < 4 ? clip[size_t(k)] + kAbove : kBelow - clip[size_t(k - 4)];
}

using gputest::GlClipBy;

std::array<gputest::SGlVertex, 3> ClipSpace(const std::array<SVertex, 3>& vertices)
{
    std::array<gputest::SGlVertex, 3> triangle;
    for (int v = 0; v < 3; ++v)
    {
        const SVertex& s = vertices[v];
        triangle[v].clip = {(s.x / 16.0 - 1) * s.w, (s.y / 8.0 - 1) * s.w, double(s.z) * s.w, s.w};
        for (int c = 0; c < 4; ++c)
            triangle[v].attribute[c] = s.attribute[c];
    }
    return triangle;
}

// What the image should be: per pixel whether it is covered and its attribute.
struct SExpected
{
    std::vector<bool> inside = std::vector<bool>(kWidth * kHeight);
    std::vector<std::array<double, 4>> value = std::vector<std::array<double, 4>>(kWidth * kHeight);
    uint64_t covered = 0;
};

SExpected Cover(const std::vector<gputest::SGlVertex>& polygon)
{
    SExpected e;
    if (polygon.size() < 3)
        return e;
    const gputest::SGlPolygon window(polygon, [](double nx, double ny, double& wx, double& wy)
                                     { wx = (nx + 1) * 16; wy = (ny + 1) * 8; });
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            if (window.Covers(x + 0.5, y + 0.5, &e.value[y * kWidth + x]))
            {
                e.inside[y * kWidth + x] = true;
                ++e.covered;
            }
    return e;
}

class GpuModelClipDistance : public GpuModelRaster
{
protected:
    // The vertex kernel: slot 0 (the header) and 1 the position, slot 2 distances 0 to 3, slot 3
    // distances 4 to 7, slot 4 the attribute; one interleaved write.
    void PutDistanceKernel()
    {
        CEUKernelBuilder b(8);
        b.Op(EU_OPCODE_MOV, 8, M(1, EU_REGISTER_TYPE_UD), R(0, EU_REGISTER_TYPE_UD));
        b.Op(EU_OPCODE_MOV, 8, M(2), R(1));
        b.Op(EU_OPCODE_MOV, 8, M(3), R(1));
        b.Op(EU_OPCODE_ADD, 8, M(4), R(1), eutest::ImmF(kAbove));
        b.Op(EU_OPCODE_ADD, 8, M(5), -R(1), eutest::ImmF(kBelow));
        b.Op(EU_OPCODE_MOV, 8, M(6), R(2));
        b.Send(8, eutest::Null(EU_REGISTER_TYPE_UD), 1, 6,
               (1u << 31) | (6u << 25) | (1u << 19) | (1u << 15) | (1u << 14) | (1u << 10));
        PutKernel(kVertexKernel, b);
    }

    // The scene's batch with the clipper's dword 1 (the cull mask) and the setup's URB read offset
    // given: 2 reads the attribute from slot 4, past the header, the position and the distances.
    ksim::SubmittedBuffer DistanceBatch(const SScene& scene, uint32_t clip1, uint32_t readOffset)
    {
        ksim::SubmittedBuffer b = Batch(scene);
        int clipper = 0, setup = 0;
        for (size_t at = 64; at + 8 <= b.bytes.size(); at += 4)
        {
            uint32_t header;
            memcpy(&header, &b.bytes[at], 4);
            uint32_t next;
            memcpy(&next, &b.bytes[at + 4], 4);
            if (header == 0x78120002u)
            {
                next = clip1;
                ++clipper;
            }
            else if (header == 0x78130012u)
            {
                next = (next & ~(0x3Fu << 4)) | (readOffset << 4);
                ++setup;
            }
            else
            {
                continue;
            }
            memcpy(&b.bytes[at + 4], &next, 4);
        }
        EXPECT_EQ(clipper, 1);
        EXPECT_EQ(setup, 1);
        return b;
    }

    gpuModel::SImage DrawDistances(const SScene& scene, uint32_t clip1, EPixelWidth width)
    {
        memset(model.Memory().Bytes(target.gpu, kPitch * kHeight, "target"), 0x5A, kPitch * kHeight);
        model.SetPixelWidth(width);
        EXPECT_EQ(gputest::RunFault(model, DistanceBatch(scene, clip1, 2)), "");
        return ReadTarget();
    }

    gpuModel::SImage ReadTarget()
    {
        gpuModel::SSurface s;
        s.base = target.gpu;
        s.width = kWidth;
        s.height = kHeight;
        s.pitch = kPitch;
        s.format = 0x0C0;
        s.bgra = true;
        return gpuModel::ReadImage(model.Memory(), s);
    }

    // The image holds the expected pixels within one unit of 8 bits and keeps every other one.
    void ExpectImage(const gpuModel::SImage& image, const SExpected& e)
    {
        uint64_t wrong = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                for (int ch = 0; ch < 4; ++ch)
                {
                    const size_t at = y * kWidth + x;
                    const double want =
                        e.inside[at] ? 255.0 * std::min(1.0, std::max(0.0, e.value[at][size_t(ch)])) : 0x5A;
                    const int got = image.At(x, y)[size_t(ch)];
                    if (std::fabs(got - want) > 1.0 && wrong++ < 8)
                        ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << ch << ": " << got << ", not "
                                      << want;
                }
        EXPECT_EQ(wrong, 0u);
    }
};

const std::array<float, 4> kRed = {1, 0, 0, 1}, kGreen = {0, 1, 0, 0.5f}, kBlue = {0, 0, 1, 0};

// Each distance of the clip mask clips the triangle where it turns negative, the attribute
// perspective-correct in what is left (interpolated linearly in clip space along the cut); one wholly
// negative rejects it. A distance of the cull mask never clips: it culls the triangle whose three
// distances are negative and leaves any other whole. The fan has the polygon's vertex count less two
// triangles.
TEST_F(GpuModelClipDistance, UserDistancesClipAndCullTheTriangleAsGLsPlanesDo)
{
    PutDistanceKernel();
    const std::array<SVertex, 3> wide = {SVertex{2, 2, 0.5f, 1, kRed}, SVertex{30, 3.5f, 0.5f, 2, kGreen},
                                         SVertex{6, 15, 0.25f, 0.5f, kBlue}};
    // x of clip space above 0.25 at every vertex: wholly negative in distance 4.
    const std::array<SVertex, 3> right = {SVertex{22, 2, 0.5f, 1, kRed}, SVertex{30, 3.5f, 0.5f, 2, kGreen},
                                          SVertex{24, 15, 0.25f, 1, kBlue}};
    struct SCase
    {
        const char* name;
        std::array<SVertex, 3> vertices;
        uint32_t clipMask, cullMask;
        uint32_t clip2 = (1u << 31) | (1u << 26);
    };
    const std::vector<SCase> cases = {
        {"distance 0: x at least -0.5", wide, 0x01, 0},
        {"distance 4: x at most 0.25", wide, 0x10, 0},
        {"distance 5: y at most 0.25", wide, 0x20, 0},
        {"distances 0, 1 and 4 at once", wide, 0x13, 0},
        {"distance 4 with the near plane", {SVertex{2, 2, -3, 1, kRed}, wide[1], wide[2]}, 0x10, 0,
         (1u << 31) | (1u << 27) | (1u << 26)},
        {"every vertex negative in distance 4", right, 0x10, 0},
        {"culled by distance 4", right, 0, 0x10},
        {"a cull distance the triangle crosses", wide, 0, 0x10},
        {"a cull distance all vertices pass, another clips", wide, 0x01, 0x08},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::array<gputest::SGlVertex, 3> triangle = ClipSpace(c.vertices);
        std::vector<gputest::SGlVertex> polygon = gputest::GlClip(triangle);
        bool culled = false;
        for (int k = 0; k < 8; ++k)
        {
            if ((c.clipMask & (1u << k)) != 0 && polygon.size() >= 3)
                polygon = GlClipBy(polygon, [k](const std::array<double, 4>& p) { return UserDistance(k, p); });
            if ((c.cullMask & (1u << k)) != 0)
                culled = culled || (UserDistance(k, triangle[0].clip) < 0 && UserDistance(k, triangle[1].clip) < 0 &&
                                    UserDistance(k, triangle[2].clip) < 0);
        }
        if (culled)
            polygon.clear();
        const SExpected e = Cover(polygon);
        for (const auto& [name, width] : kWidths)
        {
            SCOPED_TRACE(name);
            SScene s;
            s.clip2 = c.clip2 | (c.clipMask << 16);
            s.vertices.assign(c.vertices.begin(), c.vertices.end());
            const gpuModel::SImage image = DrawDistances(s, c.cullMask, width);
            ASSERT_FALSE(model.Draws().empty());
            EXPECT_EQ(model.Draws().back().triangles.size(), polygon.empty() ? 0u : polygon.size() - 2);
            EXPECT_EQ(model.Draws().back().pixels.covered, e.covered);
            ExpectImage(image, e);
        }
    }
}

// A vertex behind the eye (w below 0): the guard band's planes (x and y within their bounds times w)
// hold only w at or above 0, so they cut it off as GL's view volume would; with no plane enabled the
// clipper accepts the triangle and the divide places the vertex at its position over w, so the
// triangle drawn is the one the three divided positions span, each pixel's attribute perspective-
// correct by the weights over w (a constant one stays itself).
TEST_F(GpuModelClipDistance, AVertexBehindTheEyeIsDrawnAsThePlanesLeaveIt)
{
    const std::array<float, 4> grey = {0.25f, 0.5f, 0.75f, 1.0f};
    // Window positions: after the divide the vertex behind the eye lies where its x and y say.
    const std::array<SVertex, 3> band = {SVertex{4, 2, 0.5f, 1, kRed}, SVertex{28, 4, 0.5f, 2, kGreen},
                                         SVertex{6, 14, 0.25f, -1, kBlue}};
    const std::array<SVertex, 3> behind = {SVertex{4.25f, 2.125f, 0.5f, 1, kRed}, SVertex{28.375f, 4.25f, 0.5f, 2, kGreen},
                                           SVertex{6.125f, 14.375f, 0.25f, -1, kBlue}};
    const std::array<SVertex, 3> constant = {SVertex{4.25f, 2.125f, 0.5f, 1, grey}, SVertex{28.375f, 4.25f, 0.5f, 2, grey},
                                             SVertex{6.125f, 14.375f, 0.25f, -1, grey}};
    // The guard band's planes, from the definition: -8 w <= x, y <= 8 w.
    const auto guardBand = [](std::vector<gputest::SGlVertex> polygon)
    {
        for (int plane = 0; plane < 4 && polygon.size() >= 3; ++plane)
            polygon = GlClipBy(polygon,
                             [plane](const std::array<double, 4>& p)
                             {
                                 const double bound = 8 * p[3];
                                 return plane % 2 == 0 ? p[size_t(plane / 2)] + bound : bound - p[size_t(plane / 2)];
                             });
        return polygon;
    };
    {
        SCOPED_TRACE("the guard band");
        const std::array<gputest::SGlVertex, 3> triangle = ClipSpace(band);
        const std::vector<gputest::SGlVertex> polygon =
            guardBand(std::vector<gputest::SGlVertex>(triangle.begin(), triangle.end()));
        ASSERT_GE(polygon.size(), 3u);
        for (const gputest::SGlVertex& v : polygon)
            ASSERT_GE(v.clip[3], 0.0);
        const SExpected e = Cover(polygon);
        ASSERT_GT(e.covered, 10u);
        for (const auto& [name, width] : kWidths)
        {
            SCOPED_TRACE(name);
            SScene s;
            s.vertices.assign(band.begin(), band.end());
            const gpuModel::SImage image = Draw(s, width);
            ASSERT_FALSE(model.Draws().empty());
            EXPECT_EQ(model.Draws().back().triangles.size(), polygon.size() - 2);
            EXPECT_EQ(model.Draws().back().pixels.covered, e.covered);
            ExpectImage(image, e);
        }
    }
    {
        SCOPED_TRACE("no plane");
        SExpected e;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
            {
                double l[3];
                if (CentreWeights(constant.data(), x, y, l))
                {
                    e.inside[y * kWidth + x] = true;
                    ++e.covered;
                    for (int c = 0; c < 4; ++c)
                        e.value[y * kWidth + x][size_t(c)] = grey[size_t(c)];
                }
            }
        ASSERT_GT(e.covered, 100u);
        for (const auto& [name, width] : kWidths)
        {
            SCOPED_TRACE(name);
            SScene s;
            s.clip2 = 1u << 31;
            s.vertices.assign(constant.begin(), constant.end());
            const gpuModel::SImage image = Draw(s, width);
            ASSERT_FALSE(model.Draws().empty());
            ASSERT_EQ(model.Draws().back().triangles.size(), 1u);
            EXPECT_LT(model.Draws().back().triangles[0].vertices[2].inverseW, 0.0f);
            EXPECT_EQ(model.Draws().back().pixels.covered, e.covered);
            ExpectImage(image, e);
        }
        // The weights over w: where they sum to more than 0 the attribute is the weighted mean of the
        // vertices' (vertex 2 behind the eye pulls it the other way).
        SExpected weighted;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
            {
                double l[3];
                if (!CentreWeights(behind.data(), x, y, l))
                    continue;
                double q[3], sum = 0;
                for (int i = 0; i < 3; ++i)
                    sum += q[i] = l[i] / double(behind[size_t(i)].w);
                if (std::fabs(sum) < 0.05)
                    continue; // too near the line where the weights vanish for 8 bits to say
                weighted.inside[y * kWidth + x] = true;
                for (int c = 0; c < 4; ++c)
                    for (int i = 0; i < 3; ++i)
                        weighted.value[y * kWidth + x][size_t(c)] += behind[size_t(i)].attribute[size_t(c)] * q[i] / sum;
            }
        SScene s;
        s.clip2 = 1u << 31;
        s.vertices.assign(behind.begin(), behind.end());
        const gpuModel::SImage image = Draw(s, EPixelWidth::Simd8);
        uint64_t wrong = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                for (int ch = 0; ch < 4 && weighted.inside[y * kWidth + x]; ++ch)
                {
                    const double want =
                        255.0 * std::min(1.0, std::max(0.0, weighted.value[y * kWidth + x][size_t(ch)]));
                    const int got = image.At(x, y)[size_t(ch)];
                    if (std::fabs(got - want) > 1.0 && wrong++ < 8)
                        ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << ch << ": " << got << ", not "
                                      << want;
                }
        EXPECT_EQ(wrong, 0u);
    }
}

// What the clipper cannot read fails loudly, naming it: a distance the masks name outside what the
// vertex kernel wrote, one that is not a number, a vertex left at w 0; an enabled geometry shader is
// not run.
TEST_F(GpuModelClipDistance, FailsLoudlyOnDistancesItCannotRead)
{
    const SScene base = []
    {
        SScene s;
        s.vertices = {At(4, 2), At(20, 2), At(4, 12)};
        return s;
    }();
    auto with = [&](std::function<void(SScene&)> change, uint32_t clip1 = 0)
    {
        return [this, base, change, clip1]
        {
            SScene s = base;
            change(s);
            return DistanceBatch(s, clip1, 1);
        };
    };
    // The fixture's vertex kernel writes slots 0 to 2 (its attribute in slot 2).
    const std::vector<gputest::SFaultCase> cases = {
        {"a clip distance in an unwritten slot", with([](SScene& s) { s.clip2 |= 0x10u << 16; }),
         {"clipper: clip distance 4 lies in entry slot 3, which the vertex shader did not write"}},
        {"a cull distance in an unwritten slot", with([](SScene&) {}, 0x80),
         {"clipper: clip distance 7 lies in entry slot 3"}},
        {"a distance that is not a number",
         with([](SScene& s)
              {
                  s.clip2 |= 0x02u << 16;
                  s.vertices[2].attribute[1] = std::nanf("");
              }),
         {"clipper: clip distance 1 is not a number"}},
        {"a vertex at w 0", with([](SScene& s) { s.clip2 = 1u << 31; s.vertices[1].w = 0.0f; }),
         {"clipper: a vertex with w 0 is left after clipping: it has no window position"}},
    };
    gputest::ExpectFaults(model, cases, "offset 0x");

    // A second batch on the same context enables the geometry shader; with the unit disabled the same
    // draw runs.
    ASSERT_EQ(gputest::RunFault(model, Batch(base)), "");
    const uint64_t covered = model.Draws().back().pixels.covered;
    ASSERT_GT(covered, 0u);
    const auto second = [&](uint32_t gs6)
    {
        return gputest::CHandBatch(1, 2)
            .Dwords({0x78110005u, 0x1000u, 0, 0, 0, 0, gs6})
            .Dwords({0x7B000004u | (kTriangleList << 10), 3, 0, 1, 0, 0})
            .End();
    };
    EXPECT_THAT(gputest::RunFault(model, second(1u << 15)),
                HasSubstr("geometry shader: the unit is enabled with the kernel at 0x"));
    EXPECT_EQ(gputest::RunFault(model, second(0)), "");
    EXPECT_EQ(model.Draws().back().pixels.covered, covered);
}

} // namespace

// Points and lines meet the same distances: a line is cut where distance 4 (x at most 0.25 of clip
// space, window x 20) turns negative and a point whose distance is negative is dropped. The lines run
// along a row's pixel centres; their columns are the diamond-exit rule's for the ends moved by minus
// epsilon in x, the last pixel left out.
TEST_F(GpuModelClipDistance, UserDistancesCutLinesAndDropPoints)
{
    PutDistanceKernel();
    struct SCase
    {
        const char* name;
        uint32_t topology;
        std::vector<SVertex> vertices;
        uint32_t clipMask;
        int lowest, highest; // the columns the covered pixels span; -1 none
    };
    const std::vector<SCase> cases = {
        {"a line, no distance", kLineList, {SVertex{2, 5.5f, 0.5f, 1, kRed}, SVertex{30, 5.5f, 0.5f, 1, kRed}}, 0, 1, 28},
        {"a line cut by distance 4", kLineList, {SVertex{2, 5.5f, 0.5f, 1, kRed}, SVertex{30, 5.5f, 0.5f, 1, kRed}}, 0x10,
         1, 18},
        {"a line cut by distance 4 from its other end", kLineList,
         {SVertex{30, 5.5f, 0.5f, 1, kRed}, SVertex{2, 5.5f, 0.5f, 1, kRed}}, 0x10, 2, 19},
        {"a point inside distance 4", kPointList, {SVertex{10, 5, 0.5f, 1, kRed}}, 0x10, 8, 11},
        {"a point outside distance 4", kPointList, {SVertex{24, 5, 0.5f, 1, kRed}}, 0x10, -1, -1},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SScene s;
        s.topology = c.topology;
        s.clip2 = (1u << 31) | (1u << 26) | (c.clipMask << 16);
        s.vertices = c.vertices;
        s.sfBits[4] = (1u << 11) | (4u * 8);
        const gpuModel::SImage image = DrawDistances(s, 0, EPixelWidth::Automatic);
        int lowest = -1, highest = -1;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                if (image.At(x, y)[0] != 0x5A)
                {
                    lowest = lowest < 0 ? int(x) : std::min(lowest, int(x));
                    highest = std::max(highest, int(x));
                }
        EXPECT_EQ(lowest, c.lowest);
        EXPECT_EQ(highest, c.highest);
    }
}
