// Immediate-mode draws on render core 7, where the render entry leaves every draw to the framework's
// Begin and End: a primitive with more vertices than one room holds continues in the next room and
// leaves GL's image, each pixel drawn once; each vertex the framework writes holds GL's value of
// every array element.
#include "platform/framework/DrawSession.h"
#include "tests/gpu/HandBatch.h"
#include "tests/gpu/LoadedPlugin.h"
#include "tools/GpuModel/GpuModel.h"
#include "tools/GpuModel/RenderTarget.h"

#include <gtest/gtest.h>

#include <string.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{

constexpr uint16_t kFloat = 0x1406;
constexpr uint32_t kWindowWidth = 1024, kWindowHeight = 768, kWindowBytes = kWindowWidth * kWindowHeight * 4;
constexpr uint32_t kTriangleStrip = 5, kTriangleFan = 6;
constexpr uint16_t kOne = 1, kFuncAdd = 0x8006;
// The viewport: window x = 64 (xd + 1), y = 48 (yd + 1).
constexpr uint32_t kViewW = 128, kViewH = 96;
constexpr double kUntouched = 0x5A;

class GpuGen4ImmediateDraw : public ::testing::Test, protected gputest::LoadedPlugin
{
protected:
    void SetUp() override { LoadPlugin(ksim::kDeviceGen575); }
    void TearDown() override { UnloadPlugin(); }
};

struct SPoint
{
    double x, y; // window
};

// Inside the triangle's interior (the test keeps every outer edge off the pixel centres).
bool Inside(const SPoint& p, const SPoint& a, const SPoint& b, const SPoint& c)
{
    auto side = [&](const SPoint& u, const SPoint& v) { return (v.x - u.x) * (p.y - u.y) - (v.y - u.y) * (p.x - u.x); };
    const double d0 = side(a, b), d1 = side(b, c), d2 = side(c, a);
    return (d0 > 0 && d1 > 0 && d2 > 0) || (d0 < 0 && d1 < 0 && d2 < 0);
}

// Each mode drawn over more vertices than the first room holds: a strip of slivers along a rectangle
// and a fan of slivers over a triangle. With additive blending
// of a constant colour, a pixel whose centre is inside the shape holds the window's value plus the
// colour once, every other pixel the window's value: a vertex lost, repeated or carried over wrongly
// where a room ends shows as a gap or a pixel drawn twice.
TEST_F(GpuGen4ImmediateDraw, APrimitiveLongerThanOneRoomContinuesInTheNext)
{
    framework::DrawSession gl(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    ASSERT_TRUE(gl.Ready());
    ASSERT_NO_FATAL_FAILURE(
        gputest::SetPrograms(gl, "input p position\noutput o position\nMOV.MAIN O[o], I[p]",
                             "input c primary\noutput o color\nliteral 0.25 0.25 0.25 0.25\nMOV.MAIN O[o], P[0]"));
    gputest::SetViewport(gl, 0, 0, kViewW, kViewH);
    uint8_t* state = reinterpret_cast<uint8_t*>(gl.Records().valueA.data());
    const uint16_t factors[4] = {kOne, kOne, kOne, kOne};
    const uint16_t equations[2] = {kFuncAdd, kFuncAdd};
    memcpy(state + kGLDStateBlendFactors, factors, sizeof factors);
    memcpy(state + kGLDStateBlendEquations, equations, sizeof equations);
    state[kGLDStateBlendEnables] = 1;
    gl.MarkChanged(0, 1u << 1);

    // The room Begin hands out for this layout (one four-float element a vertex).
    const framework::SessionDraw probe = gl.Draw();
    ASSERT_TRUE(probe.immediate);
    ASSERT_TRUE(probe.beginRoom);
    ASSERT_GT(probe.beginCount, 12);
    const uint32_t room = uint32_t(probe.beginCount);

    // Slivers 1/64 pixel wide between y 10.25 and 50.25, from x 20.25.
    const uint32_t columns = room / 2 + 7;
    auto column = [](uint32_t k) { return 20.25 + k / 64.0; };
    const SPoint left = {column(0), 10.25}, right = {column(columns - 1), 50.25};
    std::vector<SPoint> strip, fan;
    for (uint32_t k = 0; k < columns; ++k)
    {
        strip.push_back({column(k), 10.25});
        strip.push_back({column(k), 50.25});
    }
    // The fan's outer vertices along the line from (20.25, 50.25) to (60.25, 80.25).
    const uint32_t spokes = room + 5;
    fan.push_back({10.25, 10.25});
    for (uint32_t k = 0; k < spokes; ++k)
        fan.push_back({20.25 + 40.0 * k / (spokes - 1), 50.25 + 30.0 * k / (spokes - 1)});

    struct SCase
    {
        const char* name;
        uint32_t mode;
        const std::vector<SPoint>& vertices;
        std::function<bool(const SPoint&)> inside;
    };
    const std::vector<SCase> cases = {
        {"a triangle strip", kTriangleStrip, strip,
         [&](const SPoint& p) { return p.x > left.x && p.x < right.x && p.y > left.y && p.y < right.y; }},
        {"a triangle fan", kTriangleFan, fan,
         [&](const SPoint& p) { return Inside(p, fan.front(), fan[1], fan.back()); }},
    };
    const auto [target, depth] = MakeWindowObjects(kWindowBytes);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<float> positions;
        for (const SPoint& p : c.vertices)
            positions.insert(positions.end(), {float(p.x / (kViewW / 2) - 1), float(p.y / (kViewH / 2) - 1), 0, 1});
        std::vector<uint8_t> bytes(positions.size() * 4);
        memcpy(bytes.data(), positions.data(), bytes.size());
        ASSERT_EQ(gl.SetArray(0, bytes, kFloat, 4, 16), kGLDNoError);
        const framework::SessionDraw draw = gl.DrawArrays(c.mode, uint32_t(c.vertices.size()));
        ASSERT_TRUE(draw.immediate);
        ASSERT_GT(c.vertices.size(), room);
        EXPECT_GE(draw.begins, 2u) << "one room held the whole primitive";

        gpuModel::CGpuModel model(7);
        gputest::GiveWindows(model, draw.submitted, target, depth);
        gputest::FillWindow(model, target, depth, kWindowBytes, uint8_t(kUntouched));
        ASSERT_NO_THROW(model.Run(draw.submitted));
        const uint8_t* image = model.Memory().Bytes(target.gpu, kWindowBytes, "colour buffer");
        const double once = kUntouched + 0.25 * 255;
        uint64_t covered = 0;
        uint64_t wrong = 0;
        for (uint32_t j = 0; j < kViewH; ++j)
            for (uint32_t i = 0; i < kViewW; ++i)
            {
                const bool in = c.inside({i + 0.5, j + 0.5});
                covered += in;
                const double want = in ? once : kUntouched;
                // GL row j is the window's row height - 1 - j in memory; four bytes a pixel, all equal here.
                const uint8_t* p = image + 4 * (size_t(kWindowHeight - 1 - j) * kWindowWidth + i);
                for (int k = 0; k < 4; ++k)
                    if (std::fabs(p[k] - want) > 1.0 && wrong++ < 8)
                        ADD_FAILURE() << "GL pixel " << i << ", " << j << ": " << int(p[k]) << ", not " << want;
            }
        EXPECT_GT(covered, 400u);
        EXPECT_EQ(wrong, 0u);
    }
}

// The triangle drawn with the colour array of each type, count and stride (from vertex 0, or from
// vertex 1 of four), the position four floats: each fetched vertex holds the position and GL's colour
// (components the array leaves out 0, 0, 1; normalized types over their maximum; an element past the
// buffer the current colour).
TEST_F(GpuGen4ImmediateDraw, EachVertexHoldsGlsValueOfItsArrays)
{
    using Lanes = std::array<uint32_t, 4>;
    const auto bits = [](float v) { return gputest::FloatBits(v); };
    const float positions[16] = {-0.5f, -0.5f, 0, 1, 0.5f, -0.5f, 0, 1, 0, 0.5f, 0, 1, 0.25f, 0.75f, 0.5f, 1};
    const float current[4] = {0.5f, 0.25f, 0.125f, 0.75f};
    struct SCase
    {
        const char* name;
        uint16_t type;
        uint8_t components;
        uint32_t stride, vertices, first; // stride in bytes, vertices in the buffer, the draw's first
    };
    const SCase cases[] = {
        {"float x1", kFloat, 1, 4, 3, 0},
        {"float x2, padded", kFloat, 2, 12, 3, 0},
        {"float x3", kFloat, 3, 12, 3, 0},
        {"float x4", kFloat, 4, 16, 3, 0},
        {"float x4 from vertex 1", kFloat, 4, 16, 4, 1},
        {"float x3, the last vertex past the buffer", kFloat, 3, 16, 2, 0},
        {"float x2 from vertex 1, the last past the buffer", kFloat, 2, 8, 3, 1},
        {"normalized unsigned byte x4", 0x9401, 4, 4, 3, 0},
        {"short x2", 0x1402, 2, 4, 3, 0},
    };
    // Component k of array vertex v: distinct small values that each type holds exactly.
    const auto value = [](uint32_t v, uint32_t k) { return int32_t(10 * v + k + 1); };
    const auto [target, depth] = MakeWindowObjects(kWindowBytes);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        framework::DrawSession gl(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
        ASSERT_TRUE(gl.Ready());
        ASSERT_NO_FATAL_FAILURE(gputest::SetPrograms(gl, gputest::kPassPositionAndColour,
                                                     "input c primary\noutput o color\nMOV.MAIN O[o], I[c]"));
        gputest::SetViewport(gl, 0, 0, kViewW, kViewH);
        std::vector<uint8_t> position(sizeof positions);
        memcpy(position.data(), positions, sizeof positions);
        ASSERT_EQ(gl.SetArray(0, position, kFloat, 4, 16), kGLDNoError);
        // The buffer ends after the last component of its last vertex.
        const uint32_t size = c.type == kFloat ? 4 : c.type == 0x1402 ? 2 : 1;
        std::vector<uint8_t> colour((c.vertices - 1) * c.stride + c.components * size, 0xEE);
        for (uint32_t v = 0; v < c.vertices; ++v)
            for (uint32_t k = 0; k < c.components; ++k)
            {
                uint8_t* at = colour.data() + v * c.stride + k * size;
                const float f = float(value(v, k));
                const int16_t h = int16_t(value(v, k));
                const uint8_t b = uint8_t(value(v, k));
                memcpy(at, size == 4 ? static_cast<const void*>(&f) : size == 2 ? static_cast<const void*>(&h) : &b,
                       size);
            }
        ASSERT_EQ(gl.SetArray(2, colour, c.type, c.components, c.stride), kGLDNoError);
        gl.SetCurrentValue(2, current);
        ASSERT_TRUE(gl.Update());
        ksim::ClearSubmittedBuffers();
        const framework::SessionDraw draw = gl.Render(4, int32_t(c.first), 3);
        ASSERT_TRUE(draw.immediate);
        ASSERT_EQ(draw.written, 3u);
        ASSERT_TRUE(gl.Flush());
        const std::vector<ksim::SubmittedBuffer> submitted = ksim::SubmittedBuffers();

        gpuModel::CGpuModel model(7);
        gputest::GiveWindows(model, submitted, target, depth);
        ASSERT_NO_THROW(model.Run(submitted));
        ASSERT_EQ(model.Gen4Draws().size(), 1u);
        const auto& fetched = model.Gen4Draws()[0].vertices;
        ASSERT_EQ(fetched.size(), 3u);
        for (uint32_t i = 0; i < 3; ++i)
        {
            const uint32_t v = c.first + i;
            ASSERT_EQ(fetched[i].size(), 2u);
            const Lanes wantPosition = {bits(positions[4 * v]), bits(positions[4 * v + 1]), bits(positions[4 * v + 2]),
                                        bits(positions[4 * v + 3])};
            EXPECT_EQ(fetched[i][0], wantPosition) << "vertex " << v;
            float want[4] = {0, 0, 0, 1};
            if (v >= c.vertices)
                memcpy(want, current, sizeof want);
            else
                for (uint32_t k = 0; k < c.components; ++k)
                    want[k] = c.type == 0x9401 ? value(v, k) / 255.0f : float(value(v, k));
            const Lanes wantColour = {bits(want[0]), bits(want[1]), bits(want[2]), bits(want[3])};
            EXPECT_EQ(fetched[i][1], wantColour) << "vertex " << v;
        }
    }
}

} // namespace
