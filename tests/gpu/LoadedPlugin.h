// The plug-in loaded by the framework stand-in over a simulated device, for the draws the GPU model
// renders, and the stream assembler their programs are written with.
#pragma once

#include "platform/framework/DrawSession.h"
#include "tests/gpu/HandBatch.h"
#include "tests/shader/support/PPStreamText.h"
#include "tools/GpuModel/GpuModel.h"
#include "tools/GpuModel/RenderTarget.h"

#include <gtest/gtest.h>

#include <string.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace gputest
{

struct LoadedPlugin
{
    // Loads the plug-in and gives it display 0 on a device of the given identification word.
    void LoadPlugin(uint32_t device)
    {
        constexpr uint64_t kMiB = 1u << 20;
        ksim::Reset();
        framework::ClearFrameworkCalls();
        std::string error;
        plugin = framework::Plugin::Load(KORVA_PLUGIN_PATH, &error);
        ASSERT_TRUE(plugin) << error;
        ksim::AcceleratorConfig config;
        config.displayMask = 1;
        config.deviceWords[0] = device;
        config.deviceWords[1] = 0x11;
        config.deviceWords[2] = 256 * kMiB;
        config.deviceWords[3] = 64 * kMiB;
        config.deviceWords[4] = 0x44;
        service = ksim::AddAccelerator(config);
        plugin->SetDisplay(0, service);
        plugin->InitializeLibrary(0x1);
    }
    // The window's colour and depth buffers: two objects of `bytes` made on a new shared connection.
    std::pair<SObject, SObject> MakeWindowObjects(uint32_t bytes) const
    {
        const io_connect_t shared = OpenShared(service);
        const SObject colour = MakeObject(shared, bytes);
        return {colour, MakeObject(shared, bytes)};
    }
    void UnloadPlugin()
    {
        if (plugin)
            plugin->TerminateLibrary();
        ksim::Reset();
    }

    std::unique_ptr<framework::Plugin> plugin;
    io_service_t service = 0;
};

inline std::vector<uint64_t> Assemble(const char* text)
{
    std::vector<uint64_t> words;
    std::string error;
    EXPECT_TRUE(shadertest::AssemblePPStream(text, &words, &error)) << error;
    return words;
}

// The dispatch widths a draw is run with, by name.
inline const std::vector<std::pair<const char*, gpuModel::EPixelWidth>> kPixelWidths = {
    {"SIMD8", gpuModel::EPixelWidth::Simd8}, {"SIMD16", gpuModel::EPixelWidth::Simd16}};

// A vertex program that passes the position and the primary colour on.
constexpr const char* kPassPositionAndColour = "input p position\ninput c primary\noutput o position\noutput "
                                               "k color\nMOV.MAIN O[o], I[p]\nMOV O[k], I[c]";

// The context's vertex and fragment programs, assembled from their text.
inline void SetPrograms(framework::DrawSession& gl, const char* vertex, const char* fragment)
{
    ASSERT_EQ(gl.SetProgram(framework::Stage::Vertex, Assemble(vertex)), kGLDNoError);
    ASSERT_EQ(gl.SetProgram(framework::Stage::Fragment, Assemble(fragment)), kGLDNoError);
}

// A square 2D texture of `size` texels, `texel(x, y)` its RGBA bytes, with the filter and wrap modes,
// bound to unit 0.
inline void BindTexture2D(framework::DrawSession& gl, uint32_t size, uint16_t filter, uint16_t wrapS,
                          uint16_t wrapT,
                          const std::function<std::array<uint8_t, 4>(uint32_t, uint32_t)>& texel)
{
    std::vector<uint32_t> words; // BGRA bytes
    for (uint32_t y = 0; y < size; ++y)
    {
        for (uint32_t x = 0; x < size; ++x)
        {
            const std::array<uint8_t, 4> t = texel(x, y);
            words.push_back(uint32_t(t[3]) << 24 | uint32_t(t[0]) << 16 | uint32_t(t[1]) << 8 | t[2]);
        }
    }
    GLDTextureRec* texture = gl.AddTexture2D(size, size, words);
    ASSERT_NE(texture, nullptr);
    GLDTextureStateRec* T = gl.TextureState(texture);
    T->minFilter = T->magFilter = T->effectiveMin = filter;
    T->wrap[0] = wrapS;
    T->wrap[1] = wrapT;
    gl.TextureParametersChanged(texture);
    gl.BindTexture(0, texture);
}

// The GL viewport (x, y, width, height) with the depth range 0 to 1, as the framework reports it: the
// rectangle, its half extents and centre, at the next update.
inline void SetViewport(framework::DrawSession& gl, int32_t x, int32_t y, uint32_t width, uint32_t height)
{
    uint8_t* state = reinterpret_cast<uint8_t*>(gl.Records().valueA.data());
    const int32_t rect[4] = {x, y, int32_t(width), int32_t(height)};
    const float scale[4] = {float(width) / 2, float(height) / 2, 0.5f, 0.0f};
    const float centre[4] = {float(x) + scale[0], float(y) + scale[1], 0.5f, 0.0f};
    const double range[2] = {0.0, 1.0};
    memcpy(state + kGLDStateViewport, rect, sizeof rect);
    memcpy(state + kGLDStateViewportScale, scale, sizeof scale);
    memcpy(state + kGLDStateViewportCentre, centre, sizeof centre);
    memcpy(state + kGLDStateDepthRange, range, sizeof range);
    gl.MarkChanged(2, 1);
}

// The window's render target after a draw: its surface and image.
struct SWindowImage
{
    gpuModel::SSurface surface;
    gpuModel::SImage image;
};

// Gives `model` (at pixel `width`) the window's buffers `colour` and `depth`, runs the draw's
// submitted buffers and reads the window's render target into `window`.
inline void RunOnWindow(gpuModel::CGpuModel& model, const framework::SessionDraw& draw, const SObject& colour,
                        const SObject& depth, uint64_t bytes, SWindowImage* window,
                        gpuModel::EPixelWidth width = gpuModel::EPixelWidth::Automatic)
{
    const io_connect_t connection = draw.submitted.at(0).connection;
    model.SetPixelWidth(width);
    GiveWindow(model, connection, colour, depth, bytes);
    ASSERT_NO_THROW(model.Run(draw.submitted));
    window->surface = gpuModel::RenderTargetSurface(model.Context(connection), model.Memory(), 0, "");
    window->image = gpuModel::ReadImage(model.Memory(), window->surface);
}

// Runs every submitted buffer of `draw` on the window (its buffers filled with 0x5A) at pixel `width`
// and reads the window's colour buffer back: 1024 x 768 linear B8G8R8A8, rows from the top.
inline void RunOnFilledWindow(gpuModel::CGpuModel& model, const framework::SessionDraw& draw, const SObject& colour,
                              const SObject& depth, gpuModel::EPixelWidth width, gpuModel::SImage& window)
{
    constexpr uint32_t kWidth = 1024, kHeight = 768, kBytes = kWidth * kHeight * 4;
    ASSERT_FALSE(draw.submitted.empty());
    model.SetPixelWidth(width);
    GiveWindows(model, draw.submitted, colour, depth);
    FillWindow(model, colour, depth, kBytes, 0x5A);
    ASSERT_NO_THROW(model.Run(draw.submitted));
    const uint8_t* c = model.Memory().Bytes(colour.gpu, kBytes, "colour buffer");
    window.width = kWidth;
    window.height = kHeight;
    window.pixels.resize(size_t(kWidth) * kHeight);
    for (size_t p = 0; p < window.pixels.size(); ++p)
        window.pixels[p] = {c[4 * p + 2], c[4 * p + 1], c[4 * p], c[4 * p + 3]};
}

// The channels of the image's GL pixels (rows from its bottom) in the first `width` x `height` that differ
// from `want(i, j)` by more than `tolerance`; the first 8 reported.
inline uint64_t WrongChannels(const gpuModel::SImage& image, int width, int height, double tolerance,
                              const std::function<std::array<double, 4>(int, int)>& want)
{
    uint64_t wrong = 0;
    for (int j = 0; j < height; ++j)
    {
        for (int i = 0; i < width; ++i)
        {
            const std::array<double, 4> w = want(i, j);
            const std::array<uint8_t, 4>& got = image.At(uint32_t(i), image.height - 1 - uint32_t(j));
            for (int c = 0; c < 4; ++c)
            {
                if (std::fabs(double(got[c]) - w[c]) > tolerance && wrong++ < 8)
                    ADD_FAILURE() << "GL pixel " << i << ", " << j << " channel " << c << ": " << int(got[c])
                                  << ", not " << w[c];
            }
        }
    }
    return wrong;
}

// The GL pixels of the image in the first `width` x `height` that differ from `want(i, j)`; the first 8
// reported.
inline uint64_t WrongPixels(const gpuModel::SImage& image, int width, int height,
                            const std::function<std::array<uint8_t, 4>(int, int)>& want)
{
    uint64_t wrong = 0;
    for (int j = 0; j < height; ++j)
    {
        for (int i = 0; i < width; ++i)
        {
            const std::array<uint8_t, 4> w = want(i, j);
            const std::array<uint8_t, 4>& got = image.At(uint32_t(i), image.height - 1 - uint32_t(j));
            if (got != w && wrong++ < 8)
                ADD_FAILURE() << "GL pixel " << i << ", " << j << ": " << int(got[0]) << " " << int(got[1])
                              << " " << int(got[2]) << " " << int(got[3]) << ", not " << int(w[0]) << " "
                              << int(w[1]) << " " << int(w[2]) << " " << int(w[3]);
        }
    }
    return wrong;
}

} // namespace gputest
