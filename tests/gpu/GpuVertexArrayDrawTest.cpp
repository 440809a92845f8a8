// Vertex-array draws of the plug-in on render core 8 through the framework stand-in, run by the GPU
// model: arrays whose element would read past its vertex or store nothing are left to the framework,
// and a draw the plug-in renders after one it left to the framework in the same context fetches only
// what it binds.
#include "platform/framework/DrawSession.h"
#include "tests/gpu/HandBatch.h"
#include "tests/gpu/LoadedPlugin.h"
#include "tools/GpuModel/GpuModel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace
{

using gputest::Assemble;

constexpr uint16_t kFloat = 0x1406;
constexpr uint32_t kWindowBytes = 1024 * 768 * 4;
constexpr uint32_t kPosition = 0, kPrimaryColour = 2;
constexpr float kPositions[9] = {-0.75f, -0.25f, 0.0f, 0.5f, -0.5f, 0.25f, 0.125f, 0.875f, 0.5f};

const char* const kVertexProgram =
    "input p position\ninput c primary\noutput o position\noutput k color\nMOV.MAIN O[o], I[p]\nMOV O[k], I[c]";
const char* const kFragmentProgram = "input c primary\noutput o color\nMOV.MAIN O[o], I[c]";

using Lanes = std::array<uint32_t, 4>;

uint32_t F(float value) { return gputest::FloatBits(value); }

std::vector<uint8_t> Bytes(const void* data, size_t size)
{
    std::vector<uint8_t> bytes(size);
    memcpy(bytes.data(), data, size);
    return bytes;
}

class GpuVertexArrayDraw : public ::testing::Test, protected gputest::LoadedPlugin
{
protected:
    void SetUp() override
    {
        LoadPlugin(ksim::kDeviceGen6);
        client = std::make_unique<framework::DrawSession>(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
        ASSERT_TRUE(client->Ready());
        const io_connect_t shared = gputest::OpenShared(service);
        target = gputest::MakeObject(shared, kWindowBytes);
        depth = gputest::MakeObject(shared, kWindowBytes);
        ASSERT_EQ(client->SetProgram(framework::Stage::Vertex, Assemble(kVertexProgram)), kGLDNoError);
        ASSERT_EQ(client->SetProgram(framework::Stage::Fragment, Assemble(kFragmentProgram)), kGLDNoError);
        ASSERT_EQ(client->SetArray(kPosition, Bytes(kPositions, sizeof kPositions), kFloat, 3, 12), kGLDNoError);
        SetViewport();
    }

    // The GL viewport 64 x 48 at 8, 4 with the depth range 0 to 1, reported at the next update.
    void SetViewport()
    {
        uint8_t* state = reinterpret_cast<uint8_t*>(client->Records().valueA.data());
        const int32_t rect[4] = {8, 4, 64, 48};
        const float scale[4] = {32, 24, 0.5f, 0.0f};
        const float centre[4] = {40, 28, 0.5f, 0.0f};
        const double range[2] = {0.0, 1.0};
        memcpy(state + kGLDStateViewport, rect, sizeof rect);
        memcpy(state + kGLDStateViewportScale, scale, sizeof scale);
        memcpy(state + kGLDStateViewportCentre, centre, sizeof centre);
        memcpy(state + kGLDStateDepthRange, range, sizeof range);
        client->MarkChanged(2, 1);
    }
    void TearDown() override
    {
        client.reset();
        UnloadPlugin();
    }

    // Draws the triangle with the colour array; the answer of the render entry.
    framework::SessionDraw DrawColours(uint16_t type, uint8_t components, const std::vector<uint8_t>& bytes,
                                       uint32_t stride)
    {
        EXPECT_EQ(client->SetArray(kPrimaryColour, bytes, type, components, stride), kGLDNoError);
        return client->Draw();
    }

    // Runs a draw the plug-in rendered on a new model; the fetched colour (second slot) of each vertex.
    // With `slotZero`, the address the batch gives vertex buffer 0 (0: it names no memory); `instances`
    // of the triangle, their vertices in order.
    void Render(const framework::SessionDraw& draw, std::vector<Lanes>* colours, uint32_t* slotZero = nullptr,
                uint32_t instances = 1)
    {
        ASSERT_EQ(draw.rendered, 1u) << "the plug-in left the draw to the framework";
        gpuModel::CGpuModel model;
        const io_connect_t connection = draw.submitted.at(0).connection;
        gputest::GiveWindow(model, connection, target, depth, kWindowBytes);
        ASSERT_NO_THROW(model.Run(draw.submitted));
        if (slotZero != nullptr)
            *slotZero = model.Context(connection).vertexBuffers[0][1];
        ASSERT_EQ(model.Draws().size(), 1u);
        const std::vector<gpuModel::SFetchedVertex>& fetched = model.Draws()[0].vertices;
        ASSERT_EQ(fetched.size(), 3u * instances);
        for (const gpuModel::SFetchedVertex& v : fetched)
        {
            ASSERT_EQ(v.slots.size(), 2u);
            ASSERT_EQ(v.instance, uint32_t(&v - fetched.data()) / 3);
            colours->push_back(v.slots[1]);
        }
    }

    std::unique_ptr<framework::DrawSession> client;
    gputest::SObject target, depth;
};

// Four normalized unsigned bytes a vertex: GL's colour is each byte over 255.
const uint8_t kRgba[12] = {255, 0, 51, 255, 1, 128, 0, 255, 0, 7, 254, 255};

void ExpectRgbaColours(const std::vector<Lanes>& colours)
{
    ASSERT_EQ(colours.size(), 3u);
    for (uint32_t v = 0; v < 3; ++v)
    {
        const Lanes expected = {F(kRgba[4 * v] / 255.0f), F(kRgba[4 * v + 1] / 255.0f),
                                F(kRgba[4 * v + 2] / 255.0f), F(kRgba[4 * v + 3] / 255.0f)};
        EXPECT_EQ(colours[v], expected) << "vertex " << v;
    }
}

// In one context, a draw the plug-in leaves to the framework (three normalized bytes a vertex have no
// fetchable form; the framework writes the vertices into the immediate-mode vertex area) and then one
// it renders: the second batch fetches its arrays and nothing of the first draw's vertex area.
TEST_F(GpuVertexArrayDraw, ARenderedDrawAfterOneLeftToTheFrameworkFetchesOnlyItsArrays)
{
    const uint8_t rgb[9] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    const framework::SessionDraw left = DrawColours(0x1400, 3, Bytes(rgb, sizeof rgb), 3);
    ASSERT_EQ(left.rendered, 0u);
    ASSERT_EQ(left.written, 3u) << "the framework wrote the triangle into the plug-in's vertex area";

    const framework::SessionDraw drawn = DrawColours(0x9401, 4, Bytes(kRgba, sizeof kRgba), 4);
    std::vector<Lanes> colours;
    uint32_t slotZero = 1;
    ASSERT_NO_FATAL_FAILURE(Render(drawn, &colours, &slotZero));
    ExpectRgbaColours(colours);
    EXPECT_EQ(slotZero, 0u) << "vertex buffer 0, which no element of the arrays reads, names memory";
}

// Arrays with no element form that fetches GL's values, each in a new context: three 8- or 16-bit
// pure integers (the four-component form would read a w past each vertex, past the array at the last,
// where GL gives 1) and one or two doubles (their formats store no component; three and four have no
// fetchable form either). The plug-in leaves each draw to the framework, which writes the triangle into
// the immediate-mode vertex area; a following draw of four floats is rendered with GL's values.
TEST_F(GpuVertexArrayDraw, ArraysWithoutAFetchableFormAreLeftToTheFramework)
{
    struct SCase
    {
        const char* name;
        uint16_t type;
        uint8_t components, bytes;
    };
    const SCase cases[] = {
        {"integer byte x3", 0x5400, 3, 1},   {"integer unsigned byte x3", 0x5401, 3, 1},
        {"integer short x3", 0x5402, 3, 2},  {"integer unsigned short x3", 0x5403, 3, 2},
        {"double x1", 0x140A, 1, 8},         {"double x2", 0x140A, 2, 8},
        {"double x3", 0x140A, 3, 8},         {"double x4", 0x140A, 4, 8},
    };
    const float floats[12] = {0.25f, 0.5f, 0.75f, 1, 0, 0.125f, 1, 0.5f, 1, 1, 0, 0.375f};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(TearDown());
        ASSERT_NO_FATAL_FAILURE(SetUp());
        // Three vertices of the type, the bytes of each component different (small values, so that a
        // double or an integer read in any form is a plain number).
        std::vector<uint8_t> bytes;
        for (uint32_t k = 0; k < 3u * c.components; ++k)
        {
            if (c.type == 0x140A)
            {
                const double value = 0.125 * (k + 1);
                const std::vector<uint8_t> b = Bytes(&value, 8);
                bytes.insert(bytes.end(), b.begin(), b.end());
            }
            else
                for (uint32_t b = 0; b < c.bytes; ++b)
                    bytes.push_back(b == 0 ? uint8_t(k + 1) : 0);
        }
        const framework::SessionDraw left = DrawColours(c.type, c.components, bytes, c.components * c.bytes);
        EXPECT_EQ(left.rendered, 0u) << "the plug-in drew an array it cannot fetch as GL converts it";
        EXPECT_EQ(left.written, 3u);

        const framework::SessionDraw drawn = DrawColours(kFloat, 4, Bytes(floats, sizeof floats), 16);
        std::vector<Lanes> colours;
        ASSERT_NO_FATAL_FAILURE(Render(drawn, &colours));
        for (uint32_t v = 0; v < 3; ++v)
        {
            const Lanes expected = {F(floats[4 * v]), F(floats[4 * v + 1]), F(floats[4 * v + 2]), F(floats[4 * v + 3])};
            EXPECT_EQ(colours[v], expected) << "vertex " << v;
        }
    }
}

// An instanced draw of the triangle whose colour has no array: every vertex of every instance gets the
// current colour (GL's initial (1, 1, 1, 1)), the same for each instance, read from the current-value
// block and nothing past it.
TEST_F(GpuVertexArrayDraw, EveryInstanceReadsTheSameCurrentValues)
{
    for (const int32_t instances : {1, 2, 5})
    {
        SCOPED_TRACE(std::to_string(instances) + " instances");
        const framework::SessionDraw drawn = client->DrawInstanced(instances);
        std::vector<Lanes> colours;
        ASSERT_NO_FATAL_FAILURE(Render(drawn, &colours, nullptr, uint32_t(instances)));
        const Lanes white = {F(1), F(1), F(1), F(1)};
        for (size_t v = 0; v < colours.size(); ++v)
            EXPECT_EQ(colours[v], white) << "instance " << v / 3 << " vertex " << v % 3;
    }
}

} // namespace
