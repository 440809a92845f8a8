// The plug-in loaded by the framework stand-in over a simulated device, for the draws the GPU model
// renders, and the stream assembler their programs are written with.
#pragma once

#include "platform/framework/DrawSession.h"
#include "tests/shader/support/PPStreamText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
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

} // namespace gputest
