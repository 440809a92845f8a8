// Textures and instances where render core 7's render entry leaves every draw to the framework's Begin
// and End: a textured triangle samples the texture the kernel driver placed behind its surface state,
// and an instanced draw is drawn instance by instance, each array with a divisor advancing once every
// `divisor` instances. Expected images come from GL's rules, computed here.
#include "platform/framework/DrawSession.h"
#include "tests/gpu/HandBatch.h"
#include "tests/gpu/LoadedPlugin.h"
#include "tools/GpuModel/GpuModel.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace
{

// Both tests follow one path: a session gets programs, arrays and a viewport, one draw yields
// submitted command buffers, and a GPU model replays those buffers into window memory that was
// first filled with a known byte. Every pixel of the viewport is then read back through Pixel and
// compared, within 1 a channel, with a colour worked out on the CPU. Weights decides coverage in
// both; Wrap and Texel supply the texture's expected values, while the instance test sums colours
// over the fill. The fill must come before the replay, since uncovered pixels are expected to keep
// it.
constexpr uint16_t kFloat = 0x1406;
// Four bytes a pixel; the same size serves the colour and the depth object, and Pixel relies on
// rows of exactly kWindowWidth pixels.
constexpr uint32_t kWindowWidth = 1024, kWindowHeight = 768, kWindowBytes = kWindowWidth * kWindowHeight * 4;
constexpr uint16_t kNearest = 0x2600, kLinear = 0x2601;
constexpr uint16_t kRepeat = 0x2901, kMirroredRepeat = 0x8370, kClampToEdge = 0x812F;
constexpr uint16_t kOne = 1, kFuncAdd = 0x8006;
// Both sizes must stay even: the position code divides by kViewW / 2 and kViewH / 2 in integers,
// here exactly 64 and 48.
constexpr uint32_t kViewW = 128, kViewH = 96; // the viewport, at the window's origin
// An int, because expected channels are summed and compared as ints; it is narrowed to a byte only
// where the window is filled.
constexpr int kUntouched = 0x5A;

// Kept in double so that expected coverage is computed more finely than the floats handed to the
// plugin.
struct SPoint
{
    double x, y; // window
};

// The normalized device coordinates of a window position in the viewport.
std::array<float, 2> Ndc(const SPoint& p)
{
    // Inverts the viewport transform for w 1: x 64 gives 0 and x 9.25 gives -0.85546875. The
    // viewport must start at the window's origin for this to hold.
    return {float(p.x / (kViewW / 2) - 1), float(p.y / (kViewH / 2) - 1)};
}

// Barycentric weights of p in the triangle; all positive inside.
std::array<double, 3> Weights(const SPoint& p, const SPoint (&t)[3])
{
    // Twice the signed area. Dividing by it cancels the winding's sign, so the weights are
    // positive inside for either vertex order; the triangle must not be degenerate, or this is
    // zero.
    const double area = (t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[1].y - t[0].y) * (t[2].x - t[0].x);
    std::array<double, 3> b;
    for (int e = 0; e < 3; ++e)
    {
        // Weight e is measured against the edge opposite vertex e (for e 0, the edge from vertex 1
        // to vertex 2), so it is 1 at vertex e and 0 on that edge. Callers can therefore
        // interpolate a vertex value by multiplying it with the weight of the same index.
        const SPoint& a0 = t[(e + 1) % 3];
        const SPoint& a1 = t[(e + 2) % 3];
        b[size_t(e)] = ((a1.x - a0.x) * (p.y - a0.y) - (a1.y - a0.y) * (p.x - a0.x)) / area;
    }
    return b;
}

// Pixel i, j (GL rows from the bottom) of the window's colour buffer as RGBA (B8G8R8A8 in memory).
std::array<int, 4> Pixel(const uint8_t* image, uint32_t i, uint32_t j)
{
    // GL's row 0 is the last row in memory, so j 0 reads memory row 767.
    const uint8_t* p = image + 4 * (size_t(kWindowHeight - 1 - j) * kWindowWidth + i);
    return {p[2], p[1], p[0], p[3]};
}

// Makes a draw add its colour and alpha to what the window holds: both factors are one and the
// equation is add, for colour and alpha alike.
void AdditiveBlending(framework::DrawSession& gl)
{
    // These writes go straight into the session's state record, past its setters, which is why the
    // change is marked by hand at the end.
    uint8_t* state = reinterpret_cast<uint8_t*>(gl.Records().valueA.data());
    const uint16_t factors[4] = {kOne, kOne, kOne, kOne};
    const uint16_t equations[2] = {kFuncAdd, kFuncAdd};
    memcpy(state + kGLDStateBlendFactors, factors, sizeof factors);
    memcpy(state + kGLDStateBlendEquations, equations, sizeof equations);
    state[kGLDStateBlendEnables] = 1;
    gl.MarkChanged(0, 1u << 1);
}

// SetArray is given raw bytes, so the floats are copied bit for bit in the host's byte order;
// nothing is converted.
std::vector<uint8_t> Bytes(const std::vector<float>& f)
{
    std::vector<uint8_t> b(f.size() * 4);
    memcpy(b.data(), f.data(), b.size());
    return b;
}

// Sessions are built from the loaded plugin, so they are locals of the test body: created after
// SetUp and gone before TearDown unloads it.
class GpuGen4Texture : public ::testing::Test, protected gputest::LoadedPlugin
{
protected:
    void SetUp() override { LoadPlugin(ksim::kDeviceGen575); }
    void TearDown() override { UnloadPlugin(); }
};

// GL's texel index of i on an axis of n texels.
int Wrap(int i, int n, uint16_t wrap)
{
    // C++'s remainder takes the dividend's sign, so n is added before the second remainder: for n
    // 2, i -1 goes to -1, then 1, and gives texel 1.
    if (wrap == kRepeat)
        return ((i % n) + n) % n;
    if (wrap == kMirroredRepeat)
    {
        // The pattern repeats every 2n texels and its second half runs backwards. For n 2, i -1
        // becomes 3 and then 4 - 1 - 3 = 0; i 2 becomes 1.
        const int m = ((i % (2 * n)) + 2 * n) % (2 * n);
        return m < n ? m : 2 * n - 1 - m;
    }
    // Any wrap value other than the two above ends here and is treated as clamp to edge.
    return std::clamp(i, 0, n - 1);
}

// Serves as both the uploaded image and the source of the expected colours, so the two cannot
// drift apart. x and y must already be wrapped into the texture.
std::array<uint8_t, 4> Texel(uint32_t size, uint32_t x, uint32_t y)
{
    if (size == 2)
    {
        static const uint8_t t[4][4] = {{250, 10, 40, 255}, {20, 230, 60, 180}, {30, 70, 240, 90}, {200, 190, 20, 10}};
        return {t[2 * y + x][0], t[2 * y + x][1], t[2 * y + x][2], t[2 * y + x][3]};
    }
    // For size 64 only the third channel passes 255 and needs the mask: texel 63, 63 gives 196, 3,
    // 1008 & 255 = 240, and 249.
    return {uint8_t(3 * x + 7), uint8_t(255 - 4 * y), uint8_t((x * 11 + y * 5) & 0xFF), uint8_t(60 + 2 * x + y)};
}

// A triangle whose texture coordinates reach past the texture on both axes, drawn through Begin and End
// with each filter and wrap mode: every covered pixel holds GL's filtered texel of its centre's
// coordinates (w 1: interpolated linearly), every other pixel the window's fill, at both dispatch
// widths. The texture's surface state names its kernel object until the kernel driver places it.
TEST_F(GpuGen4Texture, ATexturedTriangleLeavesGlsFilteredTexels)
{
    struct SCase
    {
        uint32_t size;
        uint16_t filter, wrapS, wrapT;
    };
    // Together the cases use each filter at both sizes and each wrap mode at least once, not every
    // combination.
    const SCase cases[] = {
        {2, kNearest, kClampToEdge, kRepeat},
        {2, kLinear, kMirroredRepeat, kClampToEdge},
        {64, kNearest, kRepeat, kMirroredRepeat},
        {64, kLinear, kRepeat, kRepeat},
    };
    const SPoint triangle[3] = {{9.25, 6.75}, {118.75, 20.25}, {40.25, 90.75}};
    // One s, t pair for each vertex. s runs from -0.4375 to 1.4063 and t from -0.3125 to 1.6094,
    // so both wrap at the low and the high end.
    const float coordinates[6] = {-0.4375f, -0.3125f, 1.4063f, 0.1719f, 0.2656f, 1.6094f};
    const auto [target, depth] = MakeWindowObjects(kWindowBytes);
    for (const SCase& k : cases)
    {
        SCOPED_TRACE("texture " + std::to_string(k.size) + ", filter " + std::to_string(k.filter) + ", wrap " +
                     std::to_string(k.wrapS) + " " + std::to_string(k.wrapT));
        // A new session for each case keeps the texture and state of one case out of the next.
        framework::DrawSession gl(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
        ASSERT_TRUE(gl.Ready());
        ASSERT_NO_FATAL_FAILURE(gputest::SetPrograms(
            gl,
            "input p position\ninput t texcoord 0\noutput o position\noutput u texcoord 0\n"
            "MOV.MAIN O[o], I[p]\nMOV O[u], I[t]",
            "input t texcoord 0\noutput o color\nTEX.MAIN O[o], I[t], texture[0], 2D"));
        ASSERT_NO_FATAL_FAILURE(gputest::BindTexture2D(gl, k.size, k.filter, k.wrapS, k.wrapT,
                                                       [&](uint32_t x, uint32_t y) { return Texel(k.size, x, y); }));
        std::vector<float> positions;
        for (const SPoint& p : triangle)
        {
            const std::array<float, 2> d = Ndc(p);
            positions.insert(positions.end(), {d[0], d[1], 0, 1});
        }
        ASSERT_EQ(gl.SetArray(0, Bytes(positions), kFloat, 4, 16), kGLDNoError);
        ASSERT_EQ(gl.SetArray(16, Bytes(std::vector<float>(coordinates, coordinates + 6)), kFloat, 2, 8),
                  kGLDNoError);
        gputest::SetViewport(gl, 0, 0, kViewW, kViewH);
        // The draw is made once; its submitted buffers are replayed below at each dispatch width.
        const framework::SessionDraw draw = gl.Draw();
        ASSERT_TRUE(draw.immediate);
        ASSERT_EQ(draw.written, 3u);

        for (gpuModel::EPixelWidth width : {gpuModel::EPixelWidth::Simd8, gpuModel::EPixelWidth::Simd16})
        {
            SCOPED_TRACE(width == gpuModel::EPixelWidth::Simd8 ? "SIMD8" : "SIMD16");
            // A new model and a new fill for each width, so the second pass cannot succeed on
            // pixels the first one left.
            gpuModel::CGpuModel model(7);
            model.SetPixelWidth(width);
            gputest::GiveWindows(model, draw.submitted, target, depth);
            gputest::FillWindow(model, target, depth, kWindowBytes, uint8_t(kUntouched));
            ASSERT_NO_THROW(model.Run(draw.submitted));
            const uint8_t* image = model.Memory().Bytes(target.gpu, kWindowBytes, "colour buffer");
            uint64_t wrong = 0, covered = 0;
            for (uint32_t j = 0; j < kViewH; ++j)
                for (uint32_t i = 0; i < kViewW; ++i)
                {
                    const std::array<double, 3> b = Weights({i + 0.5, j + 0.5}, triangle);
                    // Holds each colour the pixel may have: one for an uncovered pixel or a linear
                    // filter, four for nearest.
                    std::vector<std::array<int, 4>> wants;
                    if (!(b[0] > 0 && b[1] > 0 && b[2] > 0))
                        wants.push_back({kUntouched, kUntouched, kUntouched, kUntouched});
                    else
                    {
                        ++covered;
                        const double u = b[0] * coordinates[0] + b[1] * coordinates[2] + b[2] * coordinates[4];
                        const double v = b[0] * coordinates[1] + b[1] * coordinates[3] + b[2] * coordinates[5];
                        const int n = int(k.size);
                        auto texel = [&](int x, int y)
                        { return Texel(k.size, uint32_t(Wrap(x, n, k.wrapS)), uint32_t(Wrap(y, n, k.wrapT))); };
                        if (k.filter == kNearest)
                        {
                            // A centre within a hair of a texel edge may take either side.
                            for (double du : {-1e-4, 1e-4})
                                for (double dv : {-1e-4, 1e-4})
                                {
                                    const std::array<uint8_t, 4> t =
                                        texel(int(std::floor(u * n + du)), int(std::floor(v * n + dv)));
                                    wants.push_back({t[0], t[1], t[2], t[3]});
                                }
                        }
                        else
                        {
                            // Texel centres lie at half-integers, so 0.5 is taken off first: u * n
                            // of 1.25 gives x 0.75, which is texel 0 at weight 0.25 and texel 1 at
                            // 0.75.
                            const double x = u * n - 0.5, y = v * n - 0.5;
                            // Floor, not truncation, keeps the fractions in 0 to 1 for negative
                            // coordinates: x -1.375 gives x0 -2 and a 0.625.
                            const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
                            const double a = x - x0, c = y - y0;
                            // The order must match the t % 2 and t / 2 steps below: x varies
                            // first, then y. The four weights add up to 1.
                            const double w[4] = {(1 - a) * (1 - c), a * (1 - c), (1 - a) * c, a * c};
                            std::array<double, 4> sum{};
                            for (int t = 0; t < 4; ++t)
                            {
                                // Each neighbour is wrapped by itself, so the filter blends across
                                // the texture's edge as the wrap mode demands.
                                const std::array<uint8_t, 4> value = texel(x0 + t % 2, y0 + t / 2);
                                for (int ch = 0; ch < 4; ++ch)
                                    sum[size_t(ch)] += w[t] * value[size_t(ch)];
                            }
                            std::array<int, 4> want;
                            for (int ch = 0; ch < 4; ++ch)
                                want[size_t(ch)] = int(std::lround(sum[size_t(ch)]));
                            wants.push_back(want);
                        }
                    }
                    const std::array<int, 4> got = Pixel(image, i, j);
                    // One candidate has to match in all four channels; channels matched from
                    // different candidates do not count.
                    const bool matches = std::any_of(wants.begin(), wants.end(),
                                                     [&](const std::array<int, 4>& want)
                                                     {
                                                         for (int ch = 0; ch < 4; ++ch)
                                                             if (std::abs(got[size_t(ch)] - want[size_t(ch)]) > 1)
                                                                 return false;
                                                         return true;
                                                     });
                    // The count rises only on a mismatch and covers all of them, but just the
                    // first eight are printed. For nearest, the message names only the first
                    // candidate.
                    if (!matches && wrong++ < 8)
                        ADD_FAILURE() << "GL pixel " << i << ", " << j << ": " << got[0] << " " << got[1] << " "
                                      << got[2] << " " << got[3] << ", not " << wants[0][0] << " " << wants[0][1]
                                      << " " << wants[0][2] << " " << wants[0][3];
                }
            // Guards against a pass where nothing was tested: the triangle's area is about 4390
            // pixels.
            EXPECT_GT(covered, 2000u);
            EXPECT_EQ(wrong, 0u);
        }
    }
}

// The parameter is the device to load, so the same body runs on both render cores; where they
// differ, the test asks GetParam().
class GpuInstances : public ::testing::TestWithParam<uint32_t>, protected gputest::LoadedPlugin
{
protected:
    void SetUp() override { LoadPlugin(GetParam()); }
    void TearDown() override { UnloadPlugin(); }
};

// One triangle drawn with a per-vertex position array, an offset array and a colour array, each of the
// last two with its own divisor, with additive blending over the window's fill: instance n is moved by
// offset element floor(n / offset divisor) and coloured by colour element floor(n / colour divisor)
// (GL's instanced arrays), so each pixel holds the fill plus the colours of the instances that cover
// it; a draw without an instance count is instance 0 alone. Render core 7 draws through Begin and End,
// render core 8 through its render entry.
TEST_P(GpuInstances, EachInstanceTakesItsArraysElementsByDivisor)
{
    struct SCase
    {
        const char* name;
        int32_t instances; // 0: not instanced
        // Both must be at least 1, because the expected image divides by them.
        uint32_t offsetDivisor, colourDivisor;
    };
    // With five instances and divisors 1 and 2, offsets take elements 0, 1, 2, 3, 4 and colours 0,
    // 0, 1, 1, 2. With four and divisors 2 and 3, offsets take 0, 0, 1, 1 and colours 0, 0, 0, 1.
    const SCase cases[] = {
        {"four instances, both arrays once an instance", 4, 1, 1},
        {"five instances, colours once every two", 5, 1, 2},
        {"four instances, offsets once every two, colours once every three", 4, 2, 3},
        {"no instance count", 0, 1, 1},
    };
    const SPoint triangle[3] = {{10.25, 8.25}, {50.25, 12.25}, {22.25, 40.25}};
    // Elements: whole-pixel offsets (edges stay off the pixel centres) and colours in units of 1/255.
    const SPoint offsets[5] = {{0, 0}, {14, 9}, {27, 3}, {41, 20}, {55, 31}};
    // Kept small so that no channel saturates even where all instances overlap: the highest sum is
    // blue in the second case, 90 + 20 + 20 + 30 + 30 + 45 = 235. Each value is at least 10, far
    // above the tolerance, so a lost or repeated instance shows.
    const int colours[5][4] = {{40, 10, 20, 30}, {10, 50, 30, 20}, {25, 15, 45, 10}, {30, 40, 10, 35}, {15, 20, 25, 40}};
    const auto [target, depth] = MakeWindowObjects(kWindowBytes);
    for (const SCase& k : cases)
    {
        SCOPED_TRACE(k.name);
        framework::DrawSession gl(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
        ASSERT_TRUE(gl.Ready());
        ASSERT_NO_FATAL_FAILURE(gputest::SetPrograms(
            gl,
            "input p position\ninput c primary\ninput t texcoord 1\noutput o position\noutput k color\n"
            "ADD.MAIN O[o], I[p], I[t]\nMOV O[k], I[c]",
            "input c primary\noutput o color\nMOV.MAIN O[o], I[c]"));
        std::vector<float> positions, offsetArray, colourArray;
        for (const SPoint& p : triangle)
        {
            const std::array<float, 2> d = Ndc(p);
            positions.insert(positions.end(), {d[0], d[1], 0, 1});
        }
        for (int e = 0; e < 5; ++e)
        {
            // An offset is a difference, so it is scaled without the - 1 that positions need: 14
            // pixels become 14 / 64 = 0.21875. Its w is 0, which keeps the sum's w at 1.
            offsetArray.insert(offsetArray.end(),
                               {float(offsets[e].x / (kViewW / 2)), float(offsets[e].y / (kViewH / 2)), 0, 0});
            for (int ch = 0; ch < 4; ++ch)
                colourArray.push_back(float(colours[e][ch] / 255.0));
        }
        ASSERT_EQ(gl.SetArray(0, Bytes(positions), kFloat, 4, 16), kGLDNoError);
        ASSERT_EQ(gl.SetArray(17, Bytes(offsetArray), kFloat, 4, 16), kGLDNoError);
        ASSERT_EQ(gl.SetArray(2, Bytes(colourArray), kFloat, 4, 16), kGLDNoError);
        // Only the offset and colour arrays get a divisor; the position array has none and so runs
        // through its three vertices again for each instance.
        gl.SetArrayDivisor(17, k.offsetDivisor);
        gl.SetArrayDivisor(2, k.colourDivisor);
        gputest::SetViewport(gl, 0, 0, kViewW, kViewH);
        AdditiveBlending(gl);
        const framework::SessionDraw draw = k.instances ? gl.DrawInstanced(k.instances) : gl.Draw();
        // A draw without an instance count still draws once, so the expected image and vertex
        // count use 1 for it.
        const int32_t drawn = std::max(k.instances, 1);
        // On core 7 the framework writes each instance's vertices itself, 15 for five instances;
        // on core 8 a single rendered draw has to cover all the instances.
        if (GetParam() == ksim::kDeviceGen575)
        {
            ASSERT_TRUE(draw.immediate);
            EXPECT_EQ(draw.written, uint32_t(3 * drawn)) << "three vertices an instance";
        }
        else
            ASSERT_EQ(draw.rendered, 1u);

        // The model's core must match the device whose plugin produced the commands.
        gpuModel::CGpuModel model(GetParam() == ksim::kDeviceGen575 ? 7 : 8);
        gputest::GiveWindows(model, draw.submitted, target, depth);
        gputest::FillWindow(model, target, depth, kWindowBytes, uint8_t(kUntouched));
        ASSERT_NO_THROW(model.Run(draw.submitted));
        const uint8_t* image = model.Memory().Bytes(target.gpu, kWindowBytes, "colour buffer");
        uint64_t wrong = 0, overlapped = 0;
        for (uint32_t j = 0; j < kViewH; ++j)
            for (uint32_t i = 0; i < kViewW; ++i)
            {
                // Starts from the fill, not zero, because blending adds to what the window already
                // holds.
                std::array<int, 4> want = {kUntouched, kUntouched, kUntouched, kUntouched};
                int covering = 0;
                for (int32_t n = 0; n < drawn; ++n)
                {
                    // Stays inside the five elements: the largest instance is 4 and the smallest
                    // divisor 1.
                    const SPoint& o = offsets[uint32_t(n) / k.offsetDivisor];
                    const SPoint moved[3] = {{triangle[0].x + o.x, triangle[0].y + o.y},
                                             {triangle[1].x + o.x, triangle[1].y + o.y},
                                             {triangle[2].x + o.x, triangle[2].y + o.y}};
                    const std::array<double, 3> b = Weights({i + 0.5, j + 0.5}, moved);
                    if (b[0] > 0 && b[1] > 0 && b[2] > 0)
                    {
                        ++covering;
                        for (int ch = 0; ch < 4; ++ch)
                            want[size_t(ch)] += colours[uint32_t(n) / k.colourDivisor][ch];
                    }
                }
                overlapped += covering > 1;
                const std::array<int, 4> got = Pixel(image, i, j);
                bool ok = true;
                for (int ch = 0; ch < 4; ++ch)
                    ok = ok && std::abs(got[size_t(ch)] - std::min(want[size_t(ch)], 255)) <= 1;
                if (!ok && wrong++ < 8)
                    ADD_FAILURE() << "GL pixel " << i << ", " << j << ": " << got[0] << " " << got[1] << " "
                                  << got[2] << " " << got[3] << ", not " << want[0] << " " << want[1] << " "
                                  << want[2] << " " << want[3];
            }
        EXPECT_EQ(wrong, 0u);
        // Checks the scene itself: several instances must share some pixels, or the sums would
        // never be tested, and a single instance must share none.
        EXPECT_EQ(overlapped > 0, drawn > 1) << "later instances cover part of earlier ones";
    }
}

// The generator gives the two runs readable names in place of an index; GoogleTest requires such
// names to be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Cores, GpuInstances, ::testing::Values(ksim::kDeviceGen575, ksim::kDeviceGen6),
                         [](const ::testing::TestParamInfo<uint32_t>& info)
                         { return std::string(info.param == ksim::kDeviceGen575 ? "Core7" : "Core8"); });

} // namespace
