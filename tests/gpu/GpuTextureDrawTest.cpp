// Textured draws of the plug-in on render core 8, through the framework stand-in, run by the GPU
// model: a triangle whose texture coordinates reach beyond the texture, sampled by the fragment
// program's TEX, leaves GL's filtered texels in the window's colour buffer.
#include "platform/framework/DrawSession.h"
#include "tests/gpu/HandBatch.h"
#include "tests/gpu/LoadedPlugin.h"
#include "tests/shader/support/PPStreamText.h"
#include "tools/GpuModel/GpuModel.h"
#include "tools/GpuModel/RenderTarget.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string.h>

#include <cmath>
#include <memory>
#include <string>

namespace
{

using gputest::Assemble;

constexpr uint16_t kFloat = 0x1406;
constexpr uint32_t kWidth = 1024, kHeight = 768, kWindowBytes = kWidth * kHeight * 4;
constexpr uint16_t kNearest = 0x2600, kLinear = 0x2601;
constexpr uint16_t kRepeat = 0x2901, kMirroredRepeat = 0x8370, kClampToEdge = 0x812F;

// The viewport and the triangle: positions in normalized device coordinates, texture coordinates.
constexpr int32_t kViewX = 8, kViewY = 4, kViewW = 64, kViewH = 48;
constexpr float kPositions[9] = {-0.75f, -0.25f, 0.0f, 0.5f, -0.5f, 0.25f, 0.125f, 0.875f, 0.5f};
constexpr float kCoordinates[6] = {-0.6313f, -0.4177f, 1.3729f, 0.1361f, 0.2947f, 1.7123f};

class GpuTextureDraw : public ::testing::Test, protected gputest::LoadedPlugin
{
protected:
    void SetUp() override { LoadPlugin(ksim::kDeviceGen6); }
    void TearDown() override { UnloadPlugin(); }

};

// GL's texel index of i on an axis of n texels.
int GlWrap(int i, int n, uint16_t wrap)
{
    if (wrap == kRepeat)
        return ((i % n) + n) % n;
    if (wrap == kMirroredRepeat)
    {
        const int m = ((i % (2 * n)) + 2 * n) % (2 * n) - n;
        return (n - 1) - (m >= 0 ? m : -(1 + m));
    }
    return std::min(std::max(i, 0), n - 1);
}

// The texture's texels as RGBA bytes.
std::array<uint8_t, 4> Texel(uint32_t size, uint32_t x, uint32_t y)
{
    if (size == 2)
    {
        static const uint8_t t[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 200}, {0, 0, 255, 100}, {255, 255, 255, 0}};
        return {t[2 * y + x][0], t[2 * y + x][1], t[2 * y + x][2], t[2 * y + x][3]};
    }
    return {uint8_t(4 * x + 1), uint8_t(4 * y + 2), uint8_t((x * 7 + y * 13) & 0xFF), uint8_t(255 - 3 * x - y)};
}

struct SCase
{
    uint32_t size;
    uint16_t filter, wrapS, wrapT;
    const char* op = "TEX"; // TXB and TXL read a bias or LOD from w (1: the array has two components)
};

// Pixel by pixel against GL: each covered pixel's centre interpolates the texture coordinates (the
// vertices' w are 1), filtered by GL's rule with the texture's filter and wrap modes; uncovered pixels
// keep the buffer's fill. SIMD8 and SIMD16 dispatch; 2 x 2 and 64 x 64 textures.
TEST_F(GpuTextureDraw, ATexturedTriangleLeavesGlsFilteredTexels)
{
    const SCase cases[] = {
        {2, kNearest, kClampToEdge, kClampToEdge}, {2, kLinear, kClampToEdge, kClampToEdge},
        {2, kNearest, kRepeat, kMirroredRepeat},   {2, kLinear, kMirroredRepeat, kRepeat},
        {64, kNearest, kRepeat, kClampToEdge},     {64, kLinear, kRepeat, kMirroredRepeat},
        {2, kLinear, kRepeat, kRepeat, "TXB"},     {64, kNearest, kMirroredRepeat, kRepeat, "TXL"},
    };
    const double wx[3] = {(kPositions[0] + 1) * kViewW / 2 + kViewX, (kPositions[3] + 1) * kViewW / 2 + kViewX,
                          (kPositions[6] + 1) * kViewW / 2 + kViewX};
    const double wy[3] = {(kPositions[1] + 1) * kViewH / 2 + kViewY, (kPositions[4] + 1) * kViewH / 2 + kViewY,
                          (kPositions[7] + 1) * kViewH / 2 + kViewY};
    const double area = (wx[1] - wx[0]) * (wy[2] - wy[0]) - (wy[1] - wy[0]) * (wx[2] - wx[0]);
    for (const SCase& k : cases)
    {
        SCOPED_TRACE("texture " + std::to_string(k.size) + ", filter " + std::to_string(k.filter) + ", wrap " +
                     std::to_string(k.wrapS) + " " + std::to_string(k.wrapT) + ", " + k.op);
        framework::DrawSession gl(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
        ASSERT_TRUE(gl.Ready());
        ASSERT_NO_FATAL_FAILURE(gputest::SetPrograms(
            gl,
            "input p position\ninput t texcoord 0\noutput o position\n"
            "output u texcoord 0\nMOV.MAIN O[o], I[p]\nMOV O[u], I[t]",
            ("input t texcoord 0\noutput o color\n" + std::string(k.op) + ".MAIN O[o], I[t], texture[0], 2D")
                .c_str()));
        ASSERT_NO_FATAL_FAILURE(gputest::BindTexture2D(gl, k.size, k.filter, k.wrapS, k.wrapT,
                                                       [&](uint32_t x, uint32_t y)
                                                       { return Texel(k.size, x, y); }));
        std::vector<uint8_t> bytes(sizeof kPositions), coordinates(sizeof kCoordinates);
        memcpy(bytes.data(), kPositions, sizeof kPositions);
        memcpy(coordinates.data(), kCoordinates, sizeof kCoordinates);
        ASSERT_EQ(gl.SetArray(0, bytes, kFloat, 3, 12), kGLDNoError);
        ASSERT_EQ(gl.SetArray(16, coordinates, kFloat, 2, 8), kGLDNoError);
        gputest::SetViewport(gl, kViewX, kViewY, kViewW, kViewH);
        const framework::SessionDraw draw = gl.Draw();
        ASSERT_EQ(draw.rendered, 1u);
        const io_connect_t connection = draw.submitted.at(0).connection;

        const auto [target, depth] = MakeWindowObjects(kWindowBytes);
        for (gpuModel::EPixelWidth width : {gpuModel::EPixelWidth::Simd8, gpuModel::EPixelWidth::Simd16})
        {
            SCOPED_TRACE(width == gpuModel::EPixelWidth::Simd8 ? "SIMD8" : "SIMD16");
            gpuModel::CGpuModel model;
            model.SetPixelWidth(width);
            gputest::GiveWindow(model, connection, target, depth, kWindowBytes);
            ASSERT_NO_THROW(model.Run(draw.submitted));
            const gpuModel::SContextState& s = model.Context(connection);
            // The render target: the binding-table entry based at the colour buffer.
            gpuModel::SSurface surface;
            for (uint32_t entry = 0; entry < 4 && surface.base != target.gpu; ++entry)
            {
                try
                {
                    surface = gpuModel::RenderTargetSurface(s, model.Memory(), entry, "");
                }
                catch (const gpuModel::CModelFault&)
                {
                }
            }
            ASSERT_EQ(surface.base, target.gpu);
            ASSERT_EQ(surface.width, kWidth);
            ASSERT_EQ(surface.height, kHeight);
            const gpuModel::SImage image = gpuModel::ReadImage(model.Memory(), surface);
            uint64_t wrong = 0, covered = 0;
            for (int j = 0; j < int(kHeight); ++j)
            {
                for (int i = 0; i < int(kWidth); ++i)
                {
                    const double px = i + 0.5, py = j + 0.5;
                    double b[3];
                    bool inside = true;
                    for (int e = 0; e < 3; ++e)
                    {
                        const int a0 = (e + 1) % 3, a1 = (e + 2) % 3;
                        b[e] = ((wx[a1] - wx[a0]) * (py - wy[a0]) - (wy[a1] - wy[a0]) * (px - wx[a0])) / area;
                        inside = inside && b[e] > 0;
                    }
                    // What GL may leave: the fill, or the filtered texel; a nearest centre within a hair of a
                    // texel edge may take either side.
                    std::array<std::array<uint8_t, 4>, 4> wants;
                    size_t count = 0;
                    if (!inside)
                        wants[count++] = {0x5A, 0x5A, 0x5A, 0x5A};
                    else
                    {
                        ++covered;
                        const double u = b[0] * kCoordinates[0] + b[1] * kCoordinates[2] + b[2] * kCoordinates[4];
                        const double v = b[0] * kCoordinates[1] + b[1] * kCoordinates[3] + b[2] * kCoordinates[5];
                        const int n = int(k.size);
                        auto texel = [&](int x, int y)
                        { return Texel(k.size, uint32_t(GlWrap(x, n, k.wrapS)), uint32_t(GlWrap(y, n, k.wrapT))); };
                        if (k.filter == kNearest)
                        {
                            for (double du : {-1e-4, 1e-4})
                                for (double dv : {-1e-4, 1e-4})
                                    wants[count++] =
                                        texel(int(std::floor(u * n + du)), int(std::floor(v * n + dv)));
                        }
                        else
                        {
                            const double x = u * n - 0.5, y = v * n - 0.5;
                            const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
                            const double a = x - x0, bb = y - y0;
                            std::array<double, 4> c{};
                            const double weights[4] = {(1 - a) * (1 - bb), a * (1 - bb), (1 - a) * bb, a * bb};
                            for (int t = 0; t < 4; ++t)
                            {
                                const std::array<uint8_t, 4> value = texel(x0 + t % 2, y0 + t / 2);
                                for (int ch = 0; ch < 4; ++ch)
                                    c[ch] += weights[t] * value[ch];
                            }
                            std::array<uint8_t, 4> w;
                            for (int ch = 0; ch < 4; ++ch)
                                w[ch] = uint8_t(std::lround(c[ch]));
                            wants[count++] = w;
                        }
                    }
                    const std::array<uint8_t, 4>& got = image.At(uint32_t(i), kHeight - 1 - uint32_t(j));
                    bool matches = false;
                    for (size_t w = 0; w < count; ++w)
                    {
                        const std::array<uint8_t, 4>& want = wants[w];
                        bool all = true;
                        for (int ch = 0; ch < 4; ++ch)
                            all = all && std::abs(int(got[ch]) - int(want[ch])) <= 1;
                        matches = matches || all;
                    }
                    if (!matches && wrong++ < 8)
                    {
                        ADD_FAILURE() << "GL pixel " << i << ", " << j << ": " << int(got[0]) << " " << int(got[1])
                                      << " " << int(got[2]) << " " << int(got[3]) << ", not " << int(wants[0][0])
                                      << " " << int(wants[0][1]) << " " << int(wants[0][2]) << " "
                                      << int(wants[0][3]);
                    }
                }
            }
            EXPECT_EQ(wrong, 0u);
            EXPECT_GT(covered, 500u);
        }
    }
}

} // namespace
