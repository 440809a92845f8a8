// Draws of the plug-in on render core 8 through the framework stand-in, run by the GPU model, whose
// colour array has a GL type other than float: the vertex shader's input holds GL's conversion of the
// array (the element format the plug-in writes for the type, fetched as that format defines), and the
// pixels the colour reaches are GL's.
#include "platform/framework/DrawSession.h"
#include "tests/gpu/GlClip.h"
#include "tests/gpu/HandBatch.h"
#include "tests/gpu/ImageBand.h"
#include "tests/gpu/LoadedPlugin.h"
#include "tools/GpuModel/GpuModel.h"
#include "tools/GpuModel/RenderTarget.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace
{

using gputest::Assemble;
using gputest::CoversCentre;

constexpr uint16_t kFloat = 0x1406;
constexpr uint32_t kWindowBytes = 1024 * 768 * 4, kWidth = 1024, kHeight = 768;
constexpr uint32_t kPosition = 0, kPrimaryColour = 2;
// The triangle's vertices in normalized device coordinates, drawn in a 64 x 48 viewport at 8, 4.
constexpr float kPositions[9] = {-0.75f, -0.25f, 0.0f, 0.5f, -0.5f, 0.25f, 0.125f, 0.875f, 0.5f};
constexpr double kViewport[4] = {8, 4, 64, 48};

const char* const kVertexProgram = gputest::kPassPositionAndColour;
const char* const kFragmentProgram = "input c primary\noutput o color\nMOV.MAIN O[o], I[c]";

using Lanes = std::array<uint32_t, 4>;

class GpuVertexFormatDraw : public ::testing::Test, protected gputest::LoadedPlugin
{
protected:
    void SetUp() override
    {
        LoadPlugin(ksim::kDeviceGen6);
        ASSERT_NO_FATAL_FAILURE(Begin());
        std::tie(target, depth) = MakeWindowObjects(kWindowBytes);
    }
    void TearDown() override
    {
        client.reset();
        UnloadPlugin();
    }

    // A new context with the programs, the position array and the viewport.
    void Begin()
    {
        client.reset();
        client = std::make_unique<framework::DrawSession>(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
        ASSERT_TRUE(client->Ready());
        ASSERT_NO_FATAL_FAILURE(gputest::SetPrograms(*client, kVertexProgram, kFragmentProgram));
        std::vector<uint8_t> bytes(sizeof kPositions);
        memcpy(bytes.data(), kPositions, sizeof kPositions);
        ASSERT_EQ(client->SetArray(kPosition, bytes, kFloat, 3, 12), kGLDNoError);
        SetViewport();
    }

    // The GL viewport with the depth range 0 to 1, as the framework reports it at the next update.
    void SetViewport()
    {
        gputest::SetViewport(*client, int32_t(kViewport[0]), int32_t(kViewport[1]), uint32_t(kViewport[2]),
                             uint32_t(kViewport[3]));
    }

    // Draws the triangle with the colour array and runs the buffers on the model; the fetched colour of
    // each vertex (the second input of the program, in the second slot) into `colours`.
    // With `leftToFramework`, a draw the plug-in does not render only sets it.
    void DrawColours(uint16_t type, uint8_t components, const std::vector<uint8_t>& bytes, uint32_t stride,
                     gpuModel::CGpuModel& model, std::vector<Lanes>* colours, bool* leftToFramework = nullptr)
    {
        ASSERT_EQ(client->SetArray(kPrimaryColour, bytes, type, components, stride), kGLDNoError);
        const framework::SessionDraw draw = client->Draw();
        if (leftToFramework != nullptr)
        {
            *leftToFramework = draw.rendered == 0;
            if (*leftToFramework)
                return;
        }
        ASSERT_EQ(draw.rendered, 1u) << "the plug-in left the draw to the framework";
        connection = draw.submitted.at(0).connection;
        gputest::GiveWindow(model, connection, target, depth, kWindowBytes);
        ASSERT_NO_THROW(model.Run(draw.submitted));
        ASSERT_EQ(model.Draws().size(), 1u);
        const std::vector<gpuModel::SFetchedVertex>& fetched = model.Draws()[0].vertices;
        ASSERT_EQ(fetched.size(), 3u);
        for (uint32_t v = 0; v < 3; ++v)
        {
            ASSERT_EQ(fetched[v].slots.size(), 2u);
            const Lanes position = {gputest::FloatBits(kPositions[3 * v]), gputest::FloatBits(kPositions[3 * v + 1]),
                                    gputest::FloatBits(kPositions[3 * v + 2]), gputest::FloatBits(1.0f)};
            ASSERT_EQ(fetched[v].slots[0], position) << "the position is the first slot";
            colours->push_back(fetched[v].slots[1]);
        }
    }

    std::unique_ptr<framework::DrawSession> client; // the GL client drawing
    gputest::SObject target, depth;
    io_connect_t connection = 0; // of the last draw
};

uint32_t F(double value) { return gputest::FloatBits(float(value)); }

// A normalized unsigned-byte colour array, in RGBA and in BGRA order (GL's four-byte BGRA colour):
// each vertex's colour is its bytes over 255, red first, and each pixel whose centre the triangle covers
// holds the colours weighted by the centre's barycentric coordinates (w is 1) within one unit of 8
// bits; alpha, 255 at every vertex, exactly 255. Every other pixel keeps its value.
TEST_F(GpuVertexFormatDraw, UnsignedByteColoursAreTheirBytesOver255)
{
    constexpr uint16_t kNormalizedUnsignedByte = 0x9401;
    // Red, green, blue and alpha of each vertex.
    const uint8_t rgba[3][4] = {{255, 0, 51, 255}, {1, 128, 0, 255}, {0, 7, 254, 255}};
    struct SCase
    {
        const char* name;
        uint8_t components;
        uint32_t red, green, blue, alpha; // each channel's byte in the vertex's four
    };
    const SCase cases[] = {{"RGBA", 4, 0, 1, 2, 3}, {"BGRA", 5, 2, 1, 0, 3}};

    double x[3], y[3];
    for (int v = 0; v < 3; ++v)
    {
        x[v] = (kPositions[3 * v] + 1) * kViewport[2] / 2 + kViewport[0];
        y[v] = (kPositions[3 * v + 1] + 1) * kViewport[3] / 2 + kViewport[1];
    }
    const double area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes(12);
        for (int v = 0; v < 3; ++v)
        {
            bytes[4 * v + c.red] = rgba[v][0];
            bytes[4 * v + c.green] = rgba[v][1];
            bytes[4 * v + c.blue] = rgba[v][2];
            bytes[4 * v + c.alpha] = rgba[v][3];
        }
        gpuModel::CGpuModel model;
        std::vector<Lanes> colours;
        ASSERT_NO_FATAL_FAILURE(DrawColours(kNormalizedUnsignedByte, c.components, bytes, 4, model, &colours));
        for (int v = 0; v < 3; ++v)
        {
            const Lanes expected = {F(rgba[v][0] / 255.0), F(rgba[v][1] / 255.0), F(rgba[v][2] / 255.0),
                                    F(rgba[v][3] / 255.0)};
            EXPECT_EQ(colours[v], expected) << "vertex " << v;
        }

        const gpuModel::SSurface surface =
            gpuModel::RenderTargetSurface(model.Context(connection), model.Memory(), 0, "");
        ASSERT_EQ(surface.base, target.gpu);
        const gpuModel::SImage image = gpuModel::ReadImage(model.Memory(), surface);
        uint64_t covered = 0, wrong = 0;
        std::vector<std::pair<gputest::Rgba8, gputest::Rgba8>> bands(size_t(kWidth) * kHeight);
        for (int j = 0; j < int(kHeight); ++j)
        {
            for (int i = 0; i < int(kWidth); ++i)
            {
                const std::array<uint8_t, 4>& got = image.At(uint32_t(i), kHeight - 1 - uint32_t(j));
                std::array<double, 4> want = {0x5A, 0x5A, 0x5A, 0x5A};
                bool exact = true;
                if (CoversCentre(x, y, i, j))
                {
                    ++covered;
                    const double px = i + 0.5, py = j + 0.5;
                    want = {};
                    for (int k = 0; k < 3; ++k)
                    {
                        const int a = (k + 1) % 3, b = (k + 2) % 3;
                        const double weight = ((x[a] - px) * (y[b] - py) - (y[a] - py) * (x[b] - px)) / area;
                        for (int ch = 0; ch < 4; ++ch)
                            want[ch] += weight * rgba[k][ch];
                    }
                    exact = false;
                }
                std::array<double, 4> millionths, tolerances;
                for (int ch = 0; ch < 4; ++ch)
                {
                    const double tolerance = exact || ch == 3 ? 0.0 : 1.0;
                    millionths[size_t(ch)] = std::round(want[ch] * 1e6) / 1e6;
                    tolerances[size_t(ch)] = tolerance;
                    if (std::abs(double(got[ch]) - std::round(want[ch] * 1e6) / 1e6) > tolerance && wrong++ < 8)
                        ADD_FAILURE() << "GL pixel " << i << ", " << j << " channel " << ch << ": " << int(got[ch])
                                      << ", not " << want[ch];
                }
                bands[size_t(j) * kWidth + size_t(i)] = gputest::BandAround(millionths, tolerances);
            }
        }
        EXPECT_GT(covered, 500u);
        EXPECT_EQ(wrong, 0u);
        const ::testing::AssertionResult window = gputest::ImageWithinBand(
            kWidth, kHeight, [&](int i, int j) { return image.At(uint32_t(i), kHeight - 1 - uint32_t(j)); },
            [&](int i, int j) { return bands[size_t(j) * kWidth + size_t(i)]; }, c.name);
        EXPECT_TRUE(window);
    }
}

// The half float of a value a half holds exactly (0, or a normal half).
uint16_t Half(double value)
{
    if (value == 0)
        return std::signbit(value) ? 0x8000 : 0;
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(value), &exponent); // in [0.5, 1)
    const uint32_t mantissa = uint32_t(std::ldexp(fraction, 11)) & 0x3FFu;
    EXPECT_EQ(std::ldexp(double(0x400 | mantissa), exponent - 11), std::fabs(value)) << "not a half";
    return uint16_t((value < 0 ? 0x8000u : 0u) | uint32_t(exponent - 1 + 15) << 10 | mantissa);
}

// GL's attribute type codes as the framework gives them: the GL type, 0x8000 added for a normalized
// fixed-point array, 0x4000 for a pure-integer array.
struct SGlType
{
    uint16_t code;
    const char* name;
    uint32_t bytes;
    bool isSigned, isFloat;
};

// Each GL array type in each component count (and GL's BGRA colour): the colour each vertex's shader input
// receives is GL's conversion of the array's components, red first, and the missing ones 0, 0 and 1.
// Integer types convert to their value as a float, normalized ones by GL's rule (unsigned c / (2^b - 1),
// signed c / (2^(b-1) - 1) and at least -1), pure-integer ones keep their value as the integer (and the
// missing 1 is the integer 1); halves and floats are their values.
TEST_F(GpuVertexFormatDraw, EachGlArrayTypeReachesTheShaderAsGlConvertsIt)
{
    const SGlType types[] = {
        {0x1400, "byte", 1, true, false},          {0x1401, "unsigned byte", 1, false, false},
        {0x1402, "short", 2, true, false},         {0x1403, "unsigned short", 2, false, false},
        {0x1404, "int", 4, true, false},           {0x1405, "unsigned int", 4, false, false},
        {0x1406, "float", 4, true, true},          {0x140B, "half float", 2, true, true},
        {0x9400, "normalized byte", 1, true, false}, {0x9401, "normalized unsigned byte", 1, false, false},
        {0x9402, "normalized short", 2, true, false}, {0x9403, "normalized unsigned short", 2, false, false},
        {0x9404, "normalized int", 4, true, false}, {0x9405, "normalized unsigned int", 4, false, false},
        {0x5400, "integer byte", 1, true, false},  {0x5401, "integer unsigned byte", 1, false, false},
        {0x5402, "integer short", 2, true, false}, {0x5403, "integer unsigned short", 2, false, false},
        {0x5404, "integer int", 4, true, false},   {0x5405, "integer unsigned int", 4, false, false},
    };
    for (const SGlType& t : types)
    {
        const bool normalized = (t.code & 0x8000u) != 0, integer = (t.code & 0xF000u) == 0x5000u;
        const uint32_t bits = 8 * t.bytes;
        for (uint8_t count = 1; count <= 5; ++count)
        {
            if (count == 5 && t.code != 0x9401)
                continue;
            const uint32_t n = count == 5 ? 4 : count;
            SCOPED_TRACE(std::string(t.name) + " x" + std::to_string(count));
            // Component c of vertex v: the type's extremes and values between, different in each.
            std::vector<uint8_t> bytes;
            std::vector<std::array<double, 4>> values(3);
            for (uint32_t v = 0; v < 3; ++v)
            {
                for (uint32_t c = 0; c < n; ++c)
                {
                    const uint32_t k = 4 * v + c;
                    double value;
                    uint64_t raw;
                    if (t.isFloat)
                    {
                        const double kValues[12] = {1.5, -2, 0.25, 1024, -0.125, 3, 65504, 0.75, -1, 6, 0.5, -32};
                        value = kValues[k];
                        raw = t.bytes == 2 ? Half(value) : gputest::FloatBits(float(value));
                    }
                    else
                    {
                        const int64_t lowest = t.isSigned ? -(int64_t(1) << (bits - 1)) : 0;
                        const int64_t highest = t.isSigned ? (int64_t(1) << (bits - 1)) - 1 : (int64_t(1) << bits) - 1;
                        const int64_t kValues[12] = {highest, lowest, 1, lowest + 1, 0, highest - 2, 5, t.isSigned ? -1 : 2,
                                                     highest / 2, t.isSigned ? -3 : 3, 100, t.isSigned ? -100 : 200};
                        const int64_t i = kValues[k];
                        raw = uint64_t(i);
                        value = double(i);
                    }
                    values[v][c] = value;
                    for (uint32_t b = 0; b < t.bytes; ++b)
                        bytes.push_back(uint8_t(raw >> (8 * b)));
                }
                if (count == 5) // GL's BGRA: blue in the first byte, red in the third
                    std::swap(bytes[bytes.size() - 4], bytes[bytes.size() - 2]);
            }
            const uint32_t stride = n * t.bytes;

            gpuModel::CGpuModel model;
            std::vector<Lanes> colours;
            // The three-component 8- and 16-bit forms (pure integers too) have no format the vertex fetch
            // reads: the plug-in leaves those draws to the framework.
            const bool unfetchable = count == 3 && t.bytes < 4;
            bool left = false;
            ASSERT_NO_FATAL_FAILURE(Begin());
            ASSERT_NO_FATAL_FAILURE(DrawColours(t.code, count, bytes, stride, model, &colours, &left));
            EXPECT_EQ(left, unfetchable);
            if (left)
                continue;
            for (uint32_t v = 0; v < 3; ++v)
            {
                Lanes expected = {0, 0, 0, integer ? 1u : F(1.0)};
                for (uint32_t c = 0; c < n; ++c)
                {
                    const double x = values[v][c];
                    if (integer)
                        expected[c] = uint32_t(int64_t(x));
                    else if (normalized && t.isSigned)
                        expected[c] = F(std::max(-1.0, x / double((int64_t(1) << (bits - 1)) - 1)));
                    else if (normalized)
                        expected[c] = F(x / double((int64_t(1) << bits) - 1));
                    else
                        expected[c] = F(x);
                }
                EXPECT_EQ(colours[v], expected) << "vertex " << v;
            }
        }
    }
}

} // namespace
