// Rectangle, 3D and cube-map textures drawn through the plug-in (bound at the framework's target
// slots) and rendered by the GPU model on render cores 7 and 8: each covered pixel holds the value
// GL's texturing rules give at its centre for the target (the rectangle's unnormalised coordinates,
// the 3D texture's r and its filter across slices, the cube map's face by the major axis).
#include "platform/framework/DrawSession.h"
#include "tests/gpu/GpuTextureGl.h"
#include "tests/gpu/HandBatch.h"
#include "tests/gpu/LoadedPlugin.h"
#include "tools/GpuModel/GpuModel.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{

using namespace gputest;
using framework::DrawSession;

constexpr uint16_t kFloat = 0x1406;
constexpr uint32_t kWidth = 1024, kHeight = 768, kWindowBytes = kWidth * kHeight * 4;
constexpr uint32_t kViewWidth = 128, kViewHeight = 96;
constexpr int kUntouched = 0x5A;

const SGlFormat kRgba8 = {"RGBA8", 0x8058, 0x1908, 0x1908, 0x1401, EGlLayout::Rgba8};
const SGlFormat kBgra8 = {"BGRA8", 0x8058, 0x1908, 0x80E1, 0x8367, EGlLayout::Bgra8};
const SGlFormat kL8 = {"LUMINANCE8", 0x8040, 0x1909, 0x1909, 0x1401, EGlLayout::Luminance8};

// A scene: a texture of the target, sampled at coordinates that map the window by a rotation through
// `angle` and a scale of `texels` texels a pixel from (u0, v0) at the window's origin (in texels for
// the rectangle, in [0, 1] units otherwise); r runs from r[0] to r[2] over the vertices.
struct SScene
{
    const char* name;
    uint32_t target;
    SGlFormat format;
    uint32_t width, height, depth;
    SGlSampling sampling;
    double texels, angle, u0, v0;
    std::array<double, 3> r;
    std::array<float, 9> direction{}; // a cube map's coordinates at the three vertices
};

SGlSampling Sampling(uint16_t filter, uint16_t s, uint16_t t, uint16_t r = kGlClampToEdge, SRgba border = {})
{
    SGlSampling k;
    k.minFilter = k.magFilter = filter;
    k.wrapS = s;
    k.wrapT = t;
    k.wrapR = r;
    k.border = border;
    return k;
}

const SScene kScenes[] = {
    // Rectangles: coordinates in texels, clamped (they reach beyond the texture).
    {"RectangleNearest", DrawSession::kTargetRectangle, kRgba8, 12, 10, 1,
     Sampling(kGlNearest, kGlClampToEdge, kGlClampToEdge), 0.17, 0.3, -2.0, -1.5, {0, 0, 0}},
    {"RectangleLinear", DrawSession::kTargetRectangle, kBgra8, 20, 6, 1,
     Sampling(kGlLinear, kGlClampToEdge, kGlClampToEdge), 0.21, -0.4, -1.0, -2.5, {0, 0, 0}},
    {"RectangleBorder", DrawSession::kTargetRectangle, kRgba8, 9, 13, 1,
     Sampling(kGlLinear, kGlClampToBorder, kGlClampToEdge, kGlClampToEdge, {0.25, 0.5, 0.75, 1.0}), 0.13, 0.2,
     -1.5, -0.5, {0, 0, 0}},
    // 3D: r runs across the slices, beyond them at the repeated and clamped edges.
    {"Volume3DNearest", DrawSession::kTarget3D, kRgba8, 8, 8, 4,
     Sampling(kGlNearest, kGlRepeat, kGlRepeat, kGlRepeat), 0.21, 0.3, -0.2, -0.1, {-0.3, 0.6, 1.4}},
    {"Volume3DLinear", DrawSession::kTarget3D, kBgra8, 8, 4, 8,
     Sampling(kGlLinear, kGlMirroredRepeat, kGlRepeat, kGlClampToEdge), 0.19, -0.3, -0.3, -0.2, {-0.2, 1.3, 0.5}},
    {"Volume3DLinearRepeated", DrawSession::kTarget3D, kL8, 4, 8, 4,
     Sampling(kGlLinear, kGlRepeat, kGlClampToEdge, kGlRepeat), 0.23, 0.5, -0.1, -0.3, {1.7, -0.6, 0.2}},
    {"Volume3DBorder", DrawSession::kTarget3D, kRgba8, 8, 8, 4,
     Sampling(kGlLinear, kGlRepeat, kGlClampToBorder, kGlClampToBorder, {0.3, 0.7, 0.2, 0.9}), 0.2, 0.25, -0.2,
     -0.3, {-0.4, 0.5, 1.3}},
    // Cube maps: directions whose major axis crosses faces over the triangle.
    {"CubeNearest", DrawSession::kTargetCube, kRgba8, 8, 8, 1, Sampling(kGlNearest, kGlClampToEdge, kGlClampToEdge),
     0, 0, 0, 0, {0, 0, 0}, {1.0f, 0.3f, -0.4f, -0.6f, 1.0f, 0.7f, 0.2f, -0.8f, 1.0f}},
    {"CubeLinear", DrawSession::kTargetCube, kBgra8, 8, 8, 1, Sampling(kGlLinear, kGlClampToEdge, kGlClampToEdge),
     0, 0, 0, 0, {0, 0, 0}, {-1.0f, -0.4f, 0.5f, 0.7f, -1.0f, -0.6f, -0.3f, 0.5f, -1.0f}},
    // The two above cover +X, +Y, +Z and -X, -Y, -Z; this one the four side faces about +Z.
    {"CubeAcrossFiveFaces", DrawSession::kTargetCube, kRgba8, 4, 4, 1,
     Sampling(kGlLinear, kGlClampToEdge, kGlClampToEdge), 0, 0, 0, 0, {0, 0, 0},
     {-1.6f, -1.2f, 0.25f, 1.7f, -1.0f, 0.3f, -0.2f, 1.8f, 0.2f}},
};

class GpuTextureTarget : public ::testing::TestWithParam<std::tuple<uint32_t, size_t>>, protected LoadedPlugin
{
protected:
    void SetUp() override { LoadPlugin(std::get<0>(GetParam())); }
    void TearDown() override { UnloadPlugin(); }
};

std::vector<uint8_t> FloatBytes(const std::vector<float>& f)
{
    std::vector<uint8_t> b(f.size() * 4);
    memcpy(b.data(), f.data(), b.size());
    return b;
}

const char* TargetName(uint32_t target)
{
    return target == DrawSession::kTargetRectangle ? "RECT" : target == DrawSession::kTarget3D ? "3D" : "CUBE";
}

TEST_P(GpuTextureTarget, TheTexturedTriangleLeavesGlsSampledValues)
{
    const uint32_t device = std::get<0>(GetParam());
    const SScene& k = kScenes[std::get<1>(GetParam())];
    const uint32_t seed = 51 + uint32_t(std::get<1>(GetParam()));
    // The texture's images: one level, a face (or a slice) each from its own pattern.
    const uint32_t faces = k.target == DrawSession::kTargetCube ? 6 : 1;
    std::vector<SGlLevel> images; // face f or slice z
    std::vector<std::vector<std::vector<uint8_t>>> client(faces);
    for (uint32_t f = 0; f < faces; ++f)
    {
        std::vector<uint8_t> bytes;
        for (uint32_t z = 0; z < k.depth; ++z)
        {
            images.push_back(MakeLevel(k.format.layout, seed + 17 * (f + z), 0, k.width, k.height));
            bytes.insert(bytes.end(), images.back().bytes.begin(), images.back().bytes.end());
        }
        client[f].push_back(bytes);
    }
    const double wx[3] = {6.25, 121.75, 30.25}, wy[3] = {5.75, 14.25, 90.75};
    // Normalised coordinates scale by the level-0 size; the rectangle's are texels.
    const bool rectangle = k.target == DrawSession::kTargetRectangle;
    const double su = rectangle ? 1.0 : 1.0 / k.width, sv = rectangle ? 1.0 : 1.0 / k.height;
    float coordinates[9];
    for (int e = 0; e < 3; ++e)
    {
        const double c = std::cos(k.angle), s = std::sin(k.angle);
        coordinates[3 * e] = float(k.u0 + k.texels * su * (c * wx[e] - s * wy[e]));
        coordinates[3 * e + 1] = float(k.v0 + k.texels * sv * (s * wx[e] + c * wy[e]));
        coordinates[3 * e + 2] = float(k.r[size_t(e)]);
    }
    if (k.target == DrawSession::kTargetCube)
        std::copy(k.direction.begin(), k.direction.end(), coordinates);

    DrawSession gl(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    ASSERT_TRUE(gl.Ready());
    ASSERT_NO_FATAL_FAILURE(SetPrograms(gl,
                                        "input p position\ninput t texcoord 0\noutput o position\noutput u "
                                        "texcoord 0\nMOV.MAIN O[o], I[p]\nMOV O[u], I[t]",
                                        (std::string("input t texcoord 0\noutput o color\nTEX.MAIN O[o], I[t], "
                                                     "texture[0], ") +
                                         TargetName(k.target))
                                            .c_str()));
    GLDTextureRec* texture = gl.AddTargetTexture(k.target, k.width, k.height, k.depth, k.format.base,
                                                 k.format.internal, k.format.format, k.format.type, client);
    ASSERT_NE(texture, nullptr);
    GLDTextureStateRec* T = gl.TextureState(texture);
    T->minFilter = T->effectiveMin = k.sampling.minFilter;
    T->magFilter = k.sampling.magFilter;
    T->wrap[0] = k.sampling.wrapS;
    T->wrap[1] = k.sampling.wrapT;
    T->wrap[2] = k.sampling.wrapR;
    for (int c = 0; c < 4; ++c)
        T->borderColor[c] = float(k.sampling.border[c]);
    gl.TextureParametersChanged(texture);
    gl.BindTexture(0, texture, k.target);
    const std::vector<float> positions = gputest::WindowTrianglePositions(wx, wy, kViewWidth, kViewHeight);
    ASSERT_EQ(gl.SetArray(0, FloatBytes(positions), kFloat, 4, 16), kGLDNoError);
    ASSERT_EQ(gl.SetArray(16, FloatBytes(std::vector<float>(coordinates, coordinates + 9)), kFloat, 3, 12),
              kGLDNoError);
    SetViewport(gl, 0, 0, kViewWidth, kViewHeight);
    const framework::SessionDraw draw = gl.Draw();
    if (device == ksim::kDeviceGen575)
        ASSERT_TRUE(draw.immediate);
    else
        ASSERT_EQ(draw.rendered, 1u);

    const auto [target, depth] = MakeWindowObjects(kWindowBytes);
    gpuModel::CGpuModel model(device == ksim::kDeviceGen575 ? 7 : 8);
    GiveWindows(model, draw.submitted, target, depth);
    FillWindow(model, target, depth, kWindowBytes, uint8_t(kUntouched));
    ASSERT_NO_THROW(model.Run(draw.submitted));
    const uint8_t* image = model.Memory().Bytes(target.gpu, kWindowBytes, "colour buffer");

    const double area = (wx[1] - wx[0]) * (wy[2] - wy[0]) - (wy[1] - wy[0]) * (wx[2] - wx[0]);
    uint64_t wrong = 0, covered = 0;
    for (uint32_t j = 0; j < kViewHeight; ++j)
        for (uint32_t i = 0; i < kViewWidth; ++i)
        {
            const double px = i + 0.5, py = j + 0.5;
            double b[3];
            const bool inside = gputest::WindowBarycentric(wx, wy, area, px, py, b);
            std::vector<SRgba> wants;
            if (!inside)
                wants.push_back({kUntouched / 255.0, kUntouched / 255.0, kUntouched / 255.0, kUntouched / 255.0});
            else
            {
                ++covered;
                double t[3];
                for (int c = 0; c < 3; ++c)
                    t[c] = b[0] * coordinates[c] + b[1] * coordinates[3 + c] + b[2] * coordinates[6 + c];
                if (rectangle)
                    wants = GlSample({images[0]}, k.sampling, t[0] / k.width, t[1] / k.height, 0.0);
                else if (k.target == DrawSession::kTarget3D)
                    wants = GlSample3D(images, k.sampling, t[0], t[1], t[2]);
                else
                    wants = GlSampleCube(images, k.sampling, t[0], t[1], t[2]);
            }
            const uint8_t* p = image + 4 * (size_t(kHeight - 1 - j) * kWidth + i);
            const int got[4] = {p[2], p[1], p[0], p[3]};
            bool matches = false;
            for (const SRgba& want : wants)
            {
                bool all = true;
                for (int c = 0; c < 4; ++c)
                    all = all && std::abs(got[c] - std::lround(std::clamp(want[c], 0.0, 1.0) * 255)) <= 1;
                matches = matches || all;
            }
            if (!matches && wrong++ < 8)
                ADD_FAILURE() << "GL pixel " << i << ", " << j << ": " << got[0] << " " << got[1] << " " << got[2]
                              << " " << got[3] << ", not " << wants[0][0] * 255 << " " << wants[0][1] * 255 << " "
                              << wants[0][2] * 255 << " " << wants[0][3] * 255;
        }
    EXPECT_GT(covered, 2000u);
    EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(Targets, GpuTextureTarget,
                         ::testing::Combine(::testing::Values(ksim::kDeviceGen575, ksim::kDeviceGen6),
                                            ::testing::Range<size_t>(0, std::size(kScenes))),
                         [](const ::testing::TestParamInfo<std::tuple<uint32_t, size_t>>& info)
                         {
                             return std::string(kScenes[std::get<1>(info.param)].name) +
                                    (std::get<0>(info.param) == ksim::kDeviceGen575 ? "Core7" : "Core8");
                         });

} // namespace
