// Draws of the plug-in on render core 8, through the framework stand-in, run by the GPU model: the
// state a draw's buffer sets up, as the GPU reads it after the kernel driver's patches, reaches the
// memory the draw names (its vertex array, the window's colour and depth buffers).
#include "platform/framework/DrawSession.h"
#include "tests/gpu/GlClip.h"
#include "tests/gpu/HandBatch.h"
#include "tests/gpu/LoadedPlugin.h"
#include "tests/shader/support/PPStreamText.h"
#include "tools/GpuModel/GpuModel.h"
#include "tools/GpuModel/RenderTarget.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>

namespace
{

using gputest::CoversCentre;

using gputest::Assemble;

constexpr uint16_t kFloat = 0x1406;
// The window's buffers in the kernel driver's numbering: the colour buffer and the depth buffer.
constexpr uint32_t kColourBuffer = 0, kDepthBuffer = 4;
constexpr uint32_t kWindowBytes = 1024 * 768 * 4;

class GpuDraw : public ::testing::Test, protected gputest::LoadedPlugin
{
protected:
    void SetUp() override { LoadPlugin(ksim::kDeviceGen6); }
    void TearDown() override { UnloadPlugin(); }

    static uint32_t Word(uint64_t gpu)
    {
        const std::vector<uint8_t> bytes = ksim::ReadGpuMemory(gpu, 4);
        uint32_t v = 0;
        if (bytes.size() == 4)
            memcpy(&v, bytes.data(), 4);
        return v;
    }

    // The triangle of kPositions drawn with the pass-through vertex program and the fragment program of
    // the text, in a 64 x 48 viewport at x, y.
    void DrawTriangle(framework::DrawSession& session, const char* fragment, int32_t x, int32_t y,
                      framework::SessionDraw& draw);

};

// The triangle's vertices in normalized device coordinates.
constexpr float kPositions[9] = {-0.75f, -0.25f, 0.0f, 0.5f, -0.5f, 0.25f, 0.125f, 0.875f, 0.5f};

// GL's window position of a normalized device coordinate in the viewport.
struct SViewport
{
    double x, y, width, height;
    double X(double ndc) const { return (ndc + 1) * width / 2 + x; }
    double Y(double ndc) const { return (ndc + 1) * height / 2 + y; }
    // The window positions of a triangle's vertices (x, y, z in normalized device coordinates).
    void Window(const float (&ndc)[9], double (&wx)[3], double (&wy)[3]) const
    {
        for (int v = 0; v < 3; ++v)
        {
            wx[v] = X(ndc[3 * v]);
            wy[v] = Y(ndc[3 * v + 1]);
        }
    }
};

void GpuDraw::DrawTriangle(framework::DrawSession& session, const char* fragment, int32_t x, int32_t y,
                           framework::SessionDraw& draw)
{
    ASSERT_TRUE(session.Ready());
    ASSERT_NO_FATAL_FAILURE(
        gputest::SetPrograms(session, "input p position\noutput o position\nMOV.MAIN O[o], I[p]", fragment));
    std::vector<uint8_t> bytes(sizeof kPositions);
    memcpy(bytes.data(), kPositions, sizeof kPositions);
    ASSERT_EQ(session.SetArray(0, bytes, kFloat, 3, 12), kGLDNoError);
    gputest::SetViewport(session, x, y, 64, 48);
    draw = session.Draw();
}

TEST_F(GpuDraw, AProgramDrawsStateReachesItsVertexArrayAndTheWindowsBuffers)
{
    framework::DrawSession session(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    framework::SessionDraw draw;
    ASSERT_NO_FATAL_FAILURE(
        DrawTriangle(session, "input c primary\noutput o color\nliteral 1 0 0 1\nMOV.MAIN O[o], P[0]", 0, 0, draw));
    const float(&positions)[9] = kPositions;
    const std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(positions),
                                     reinterpret_cast<const uint8_t*>(positions) + sizeof positions);
    ASSERT_EQ(draw.rendered, 1u);
    ASSERT_EQ(draw.submitted.size(), 1u);
    const io_connect_t connection = draw.submitted[0].connection;

    const auto [colour, depth] = MakeWindowObjects(kWindowBytes);
    gpuModel::CGpuModel model;
    model.SetDrawableBuffer(connection, kColourBuffer, colour.identifier);
    model.SetDrawableBuffer(connection, kDepthBuffer, depth.identifier);
    ASSERT_NO_THROW(model.Run(draw.submitted));
    const gpuModel::SContextState& s = model.Context(connection);

    // The vertex shader's input holds each vertex's position as GL reads the array: x, y, z and w = 1,
    // in the slot of the element that reads the array (valid elements fill slots in order).
    ASSERT_FALSE(model.Draws().empty());
    const std::vector<gpuModel::SFetchedVertex>& fetched = model.Draws().back().vertices;
    ASSERT_EQ(fetched.size(), 3u);
    size_t positionSlot = 0, arrayElements = 0;
    for (size_t e = 0, slot = 0; e < s.vertexElements.size(); ++e)
    {
        if ((s.vertexElements[e][0] & (1u << 25)) == 0)
            continue;
        const uint32_t controls = s.vertexElements[e][1] >> 16;
        if ((controls & 0x7000u) == 0x1000u) // component 0 stores the source
        {
            positionSlot = slot;
            ++arrayElements;
        }
        ++slot;
    }
    ASSERT_EQ(arrayElements, 1u);
    for (uint32_t v = 0; v < 3; ++v)
    {
        SCOPED_TRACE("vertex " + std::to_string(v));
        ASSERT_GT(fetched[v].slots.size(), positionSlot);
        const std::array<float, 4> expected = {positions[3 * v], positions[3 * v + 1], positions[3 * v + 2], 1.0f};
        std::array<float, 4> got;
        memcpy(got.data(), fetched[v].slots[positionSlot].data(), sizeof got);
        EXPECT_EQ(got, expected);
        // The pass-through program's output position, in slot 1 of its URB entry (after the header).
        const std::vector<gpuModel::SVertexEntry>& entries = model.Draws().back().entries;
        ASSERT_EQ(entries.size(), 3u);
        ASSERT_GT(entries[v].slots.size(), 1u);
        EXPECT_TRUE(entries[v].written[1]);
        memcpy(got.data(), entries[v].slots[1].data(), sizeof got);
        EXPECT_EQ(got, expected) << "output position";
    }

    // The one valid vertex element reads three floats at offset 0 of a buffer whose address range holds
    // the array, 12 bytes a vertex.
    ASSERT_EQ(s.vertexElements.size(), 1u);
    const uint32_t element = s.vertexElements[0][0];
    ASSERT_NE(element & (1u << 25), 0u) << "valid";
    EXPECT_EQ(element & 0x7FFu, 0u) << "source offset";
    const uint32_t buffer = element >> 26;
    ASSERT_TRUE(s.vertexBufferSet[buffer]);
    const std::array<uint32_t, 4>& vb = s.vertexBuffers[buffer];
    EXPECT_EQ(vb[0] & 0xFFFu, 12u) << "pitch";
    ASSERT_NE(vb[1], 0u) << "the vertex buffer has no address";
    EXPECT_GE(vb[2] + 1 - vb[1], sizeof positions);
    EXPECT_EQ(ksim::ReadGpuMemory(vb[1], sizeof positions), bytes);

    // The pixel binding table's entry 0 names the render target's surface state, based at the window's
    // colour buffer; depth-buffer state at its depth buffer.
    const uint64_t entry = Word(s.surfaceBase + s.bindingTables[2]);
    ASSERT_NE(entry, 0u);
    EXPECT_EQ(Word(s.surfaceBase + entry + 4), colour.gpu);
    const std::vector<uint32_t>& depthState = s.commands.at(gpuModel::StateKey(0x79050000u));
    EXPECT_EQ(depthState[2], depth.gpu);
}

// Queries begun and ended with no primitive between them, their buffers run by the model: the plug-in
// reads back what the model's post-sync writes left in the query's slot. The depth count is the model's
// running register, started away from 0: no pixel passed in between, so samples passed is 0. A time-elapsed
// query spans the commands between its two timestamp writes (80 ns a tick), and a time stamp is the
// timestamp written, in nanoseconds; both are above 0. Neither result is available before the model ran.
TEST_F(GpuDraw, QueriesReadBackWhatTheModelsPostSyncWritesLeftInTheirSlot)
{
    constexpr uint32_t kSamplesPassed = 0, kTimeElapsed = 1, kTimeStamp = 5;
    constexpr uint32_t kResult = 0x8866, kResultAvailable = 0x8867;
    constexpr uint64_t kNanosecondsPerTick = 80;
    framework::DrawSession session(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    ASSERT_TRUE(session.Ready());
    const auto [colour, depth] = MakeWindowObjects(kWindowBytes);
    gpuModel::CGpuModel model;
    model.SetDepthCount(0x1234567890ull);
    for (const uint32_t target : {kSamplesPassed, kTimeElapsed, kTimeStamp})
    {
        SCOPED_TRACE("target " + std::to_string(target));
        GLDQueryRec* query = nullptr;
        ASSERT_EQ(plugin->CreateQuery(session.Context(), &query), kGLDNoError);
        ksim::ClearSubmittedBuffers();
        session.SetQuery(target, query);
        ASSERT_TRUE(session.Update());
        session.SetQuery(target, nullptr);
        ASSERT_TRUE(session.Update());
        ASSERT_TRUE(session.Flush());
        const std::vector<ksim::SubmittedBuffer> buffers = ksim::SubmittedBuffers();
        ASSERT_FALSE(buffers.empty());
        uint64_t available = 2;
        ASSERT_EQ(plugin->GetQueryInfo(session.Context(), query, kResultAvailable, &available), kGLDNoError);
        EXPECT_EQ(available, 0u) << "nothing ran the query's writes yet";

        gputest::GiveWindows(model, buffers, colour, depth);
        const uint64_t ticksBefore = model.Timestamp();
        model.Run(buffers);
        const uint64_t ticksAfter = model.Timestamp();
        EXPECT_EQ(model.DepthCount(), 0x1234567890ull);

        ASSERT_EQ(plugin->GetQueryInfo(session.Context(), query, kResultAvailable, &available), kGLDNoError);
        EXPECT_EQ(available, 1u);
        uint64_t result = 0xDEAD;
        ASSERT_EQ(plugin->GetQueryInfo(session.Context(), query, kResult, &result), kGLDNoError);
        if (target == kSamplesPassed)
        {
            EXPECT_EQ(result, 0u);
        }
        else
        {
            EXPECT_EQ(result % kNanosecondsPerTick, 0u);
            const uint64_t ticks = result / kNanosecondsPerTick;
            if (target == kTimeElapsed)
            {
                EXPECT_GT(ticks, 0u);
                EXPECT_LT(ticks, ticksAfter - ticksBefore);
            }
            else
            {
                EXPECT_GT(ticks, ticksBefore);
                EXPECT_LT(ticks, ticksAfter);
            }
        }
        EXPECT_EQ(plugin->DestroyQuery(session.Context(), query), kGLDNoError);
    }
}

// The vertex colour clamp of the GL state (on when the context starts): the vertex shader's
// colour outputs hold the program's values clamped to [0, 1], and the values themselves once the
// client turns the clamp off.
TEST_F(GpuDraw, TheVertexColourClampReachesTheVertexShadersColours)
{
    framework::DrawSession session(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    ASSERT_TRUE(session.Ready());
    ASSERT_NO_FATAL_FAILURE(
        gputest::SetPrograms(session,
                             "input p position\noutput o position\noutput c color\n"
                             "output s secondary\nliteral 2 -0.5 0.25 3\nliteral -1 0.5 1.5 0\n"
                             "MOV.MAIN O[o], I[p]\nMOV O[c], P[0]\nMOV O[s], P[1]",
                             "input c primary\noutput o color\nMOV.MAIN O[o], I[c]"));
    std::vector<uint8_t> bytes(sizeof kPositions);
    memcpy(bytes.data(), kPositions, sizeof kPositions);
    ASSERT_EQ(session.SetArray(0, bytes, kFloat, 3, 12), kGLDNoError);
    gputest::SetViewport(session, 0, 0, 64, 48);
    // Named objects, not bindings: the lambda below refers to them.
    const std::pair<gputest::SObject, gputest::SObject> window = MakeWindowObjects(kWindowBytes);
    const gputest::SObject &colour = window.first, &depth = window.second;
    using Vector = std::array<float, 4>;
    const Vector primary = {2.0f, -0.5f, 0.25f, 3.0f}, secondary = {-1.0f, 0.5f, 1.5f, 0.0f};
    const Vector primaryClamped = {1.0f, 0.0f, 0.25f, 1.0f}, secondaryClamped = {0.0f, 0.5f, 1.0f, 0.0f};
    // The written slots of each vertex's URB entry after a draw.
    const auto drawnSlots = [&](std::vector<std::vector<Vector>>* out)
    {
        const framework::SessionDraw draw = session.Draw();
        ASSERT_EQ(draw.rendered, 1u);
        ASSERT_EQ(draw.submitted.size(), 1u);
        gpuModel::CGpuModel model;
        model.SetDrawableBuffer(draw.submitted[0].connection, kColourBuffer, colour.identifier);
        model.SetDrawableBuffer(draw.submitted[0].connection, kDepthBuffer, depth.identifier);
        ASSERT_NO_THROW(model.Run(draw.submitted));
        ASSERT_FALSE(model.Draws().empty());
        const std::vector<gpuModel::SVertexEntry>& entries = model.Draws().back().entries;
        ASSERT_EQ(entries.size(), 3u);
        for (const gpuModel::SVertexEntry& entry : entries)
        {
            std::vector<Vector> written;
            for (size_t slot = 0; slot < entry.slots.size(); ++slot)
                if (entry.written[slot])
                {
                    Vector v;
                    memcpy(v.data(), entry.slots[slot].data(), sizeof v);
                    written.push_back(v);
                }
            out->push_back(written);
        }
    };
    struct Case
    {
        const char* name;
        bool clamp;
        Vector front, back;
    };
    const Case cases[] = {
        {"clamped at the start", true, primaryClamped, secondaryClamped},
        {"clamp off", false, primary, secondary},
        {"clamp on again", true, primaryClamped, secondaryClamped},
    };
    bool first = true;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (!first)
            session.SetVertexColorClamp(c.clamp);
        first = false;
        std::vector<std::vector<Vector>> vertices;
        drawnSlots(&vertices);
        ASSERT_EQ(vertices.size(), 3u);
        for (const std::vector<Vector>& written : vertices)
        {
            EXPECT_THAT(written, ::testing::Contains(c.front));
            EXPECT_THAT(written, ::testing::Contains(c.back));
            EXPECT_THAT(written, ::testing::Not(::testing::Contains(c.clamp ? primary : primaryClamped)));
            EXPECT_THAT(written, ::testing::Not(::testing::Contains(c.clamp ? secondary : secondaryClamped)));
        }
    }
}

// A flat-coloured triangle drawn through the framework, run by the model with either dispatch width,
// leaves the pixels GL's rules give in the window's colour buffer: those whose centres the triangle
// covers in the viewport's window coordinates are the program's colour, every other pixel keeps its
// value. The window's first row in memory is its top row (GL row height - 1).
TEST_F(GpuDraw, AFlatTriangleLeavesThePixelsWhoseCentresItCovers)
{
    framework::DrawSession session(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    framework::SessionDraw draw;
    ASSERT_NO_FATAL_FAILURE(
        DrawTriangle(session, "input c primary\noutput o color\nliteral 1 0.25 0 1\nMOV.MAIN O[o], P[0]", 8, 4, draw));
    const float(&positions)[9] = kPositions;
    const SViewport viewport = {8, 4, 64, 48};
    ASSERT_EQ(draw.rendered, 1u);

    const uint32_t width = 1024, height = 768;
    double x[3], y[3];
    viewport.Window(positions, x, y);
    // 0.25 in 8 bits: 63.75 rounds to 64.
    const std::array<uint8_t, 4> colour = {255, 64, 0, 255}, untouched = {0x5A, 0x5A, 0x5A, 0x5A};
    uint64_t expectedCovered = 0;
    for (int j = 0; j < int(height); ++j)
        for (int i = 0; i < int(width); ++i)
            expectedCovered += CoversCentre(x, y, i, j);
    ASSERT_GT(expectedCovered, 500u);

    const auto [target, depth] = MakeWindowObjects(kWindowBytes);
    for (const auto& [name, pixelWidth] : gputest::kPixelWidths)
    {
        SCOPED_TRACE(name);
        gpuModel::CGpuModel model;
        gputest::SWindowImage window;
        ASSERT_NO_FATAL_FAILURE(
            gputest::RunOnWindow(model, draw, target, depth, kWindowBytes, &window, pixelWidth));
        ASSERT_EQ(window.surface.base, target.gpu);
        ASSERT_EQ(window.surface.width, width);
        ASSERT_EQ(window.surface.height, height);
        const uint64_t wrong =
            gputest::WrongChannels(window.image, int(width), int(height), 1.0,
                                   [&](int i, int j)
                                   {
                                       const std::array<uint8_t, 4>& want =
                                           CoversCentre(x, y, i, j) ? colour : untouched;
                                       return std::array<double, 4>{double(want[0]), double(want[1]),
                                                                    double(want[2]), double(want[3])};
                                   });
        EXPECT_EQ(wrong, 0u);
        ASSERT_EQ(model.Draws().size(), 1u);
        const gpuModel::SPixelCounts& counts = model.Draws()[0].pixels;
        EXPECT_EQ(counts.covered, expectedCovered);
        EXPECT_EQ(counts.written, expectedCovered);
        EXPECT_NE(pixelWidth == gpuModel::EPixelWidth::Simd8 ? counts.simd8 : counts.simd16, 0u);
        EXPECT_EQ(pixelWidth == gpuModel::EPixelWidth::Simd8 ? counts.simd16 : counts.simd8, 0u);
    }
}

// Without a pixel program the draw binds no render target; its depth buffer is the window's.
TEST_F(GpuDraw, AWindowBufferWithoutMemoryFailsNamingIt)
{
    framework::DrawSession session(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    ASSERT_TRUE(session.Ready());
    // A vertex program: without one the plug-in leaves the array draw to the framework.
    ASSERT_EQ(session.SetProgram(framework::Stage::Vertex,
                                 Assemble("input p position\noutput o position\nMOV.MAIN O[o], I[p]")),
              kGLDNoError);
    const framework::SessionDraw draw = session.Draw();
    ASSERT_FALSE(draw.submitted.empty());
    gpuModel::CGpuModel model;
    try
    {
        model.Run(draw.submitted);
        ADD_FAILURE() << "the batch ran without the window's buffers";
    }
    catch (const gpuModel::CModelFault& fault)
    {
        EXPECT_THAT(fault.what(), ::testing::HasSubstr("offset 0x"));
        EXPECT_THAT(fault.what(), ::testing::HasSubstr("has no memory given to the model"));
        EXPECT_THAT(fault.what(), ::testing::HasSubstr("drawable buffer " + std::to_string(kDepthBuffer)));
    }
}


// A triangle whose vertices are red, green and blue, with clip-space w of 1, 2 and 0.5, drawn through
// the framework with a vertex program passing its colour array on and a fragment program writing the
// interpolated colour: each pixel whose centre the triangle covers holds GL's colour there (the vertex
// colours weighted by the barycentric coordinates of the centre in window space over each vertex's w,
// then normalised), within one unit of 8 bits; every other pixel keeps its value. The program lists
// the position first, then (made current for the next draw of the same arrays) the colour first.
TEST_F(GpuDraw, ATriangleOfVertexColoursLeavesTheirPerspectiveCorrectBlend)
{
    framework::DrawSession session(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    ASSERT_TRUE(session.Ready());
    ASSERT_EQ(session.SetProgram(framework::Stage::Fragment,
                                 Assemble("input c primary\noutput o color\nMOV.MAIN O[o], I[c]")),
              kGLDNoError);
    // kPositions' vertices in clip coordinates: x, y and z of the normalized device coordinate times w.
    const float w[3] = {1.0f, 2.0f, 0.5f};
    float clip[12];
    for (int v = 0; v < 3; ++v)
    {
        for (int c = 0; c < 3; ++c)
            clip[4 * v + c] = kPositions[3 * v + c] * w[v];
        clip[4 * v + 3] = w[v];
    }
    const float colours[12] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1};
    const auto bytesOf = [](const float* f, size_t n)
    { return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(f), reinterpret_cast<const uint8_t*>(f + n)); };
    constexpr uint32_t kPosition = 0, kPrimaryColour = 2;
    ASSERT_EQ(session.SetArray(kPosition, bytesOf(clip, 12), kFloat, 4, 16), kGLDNoError);
    ASSERT_EQ(session.SetArray(kPrimaryColour, bytesOf(colours, 12), kFloat, 4, 16), kGLDNoError);
    const SViewport viewport = {8, 4, 64, 48};
    gputest::SetViewport(session, 8, 4, 64, 48);

    const uint32_t width = 1024, height = 768;
    double x[3], y[3];
    viewport.Window(kPositions, x, y);
    const double area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    // GL's colour at the centre of pixel (i, j), in 8 bits before rounding.
    const auto glColour = [&](int i, int j)
    {
        const double px = i + 0.5, py = j + 0.5;
        double weight[3], sum = 0;
        for (int k = 0; k < 3; ++k)
        {
            const int a = (k + 1) % 3, b = (k + 2) % 3;
            const double screen = ((x[a] - px) * (y[b] - py) - (y[a] - py) * (x[b] - px)) / area;
            weight[k] = screen / w[k];
            sum += weight[k];
        }
        std::array<double, 4> out = {};
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 3; ++k)
                out[c] += 255.0 * colours[4 * k + c] * weight[k] / sum;
        return out;
    };

    const auto [target, depth] = MakeWindowObjects(kWindowBytes);
    const char* const programs[] = {
        gputest::kPassPositionAndColour,
        "input c primary\ninput p position\noutput k color\noutput o position\nMOV.MAIN O[k], I[c]\nMOV "
        "O[o], I[p]",
    };
    for (const char* program : programs)
    {
        SCOPED_TRACE(program);
        ASSERT_EQ(session.SetProgram(framework::Stage::Vertex, Assemble(program)), kGLDNoError);
        const framework::SessionDraw draw = session.Draw();
        ASSERT_EQ(draw.rendered, 1u);
        gpuModel::CGpuModel model;
        gputest::SWindowImage window;
        ASSERT_NO_FATAL_FAILURE(gputest::RunOnWindow(model, draw, target, depth, kWindowBytes, &window));
        ASSERT_EQ(window.surface.base, target.gpu);
        uint64_t covered = 0;
        const uint64_t wrong =
            gputest::WrongChannels(window.image, int(width), int(height), 1.0,
                                   [&](int i, int j)
                                   {
                                       std::array<double, 4> want = {0x5A, 0x5A, 0x5A, 0x5A};
                                       if (CoversCentre(x, y, i, j))
                                       {
                                           want = glColour(i, j);
                                           ++covered;
                                       }
                                       return want;
                                   });
        EXPECT_GT(covered, 500u);
        EXPECT_EQ(wrong, 0u);
    }
}

} // namespace
