// The fixture of the GLD-level tests: a fresh simulated driver, the plug-in loaded through the
// framework stand-in, and helpers that set up accelerators and displays.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/framework/Framework.h"
#include "platform/sim/Driver.h"

namespace gldtest
{

constexpr uint64_t kMiB = 1u << 20;

// A device record as the driver answers it: flags and the two memory sizes.
inline ksim::AcceleratorConfig Device(uint64_t flags, uint32_t displayMask = 1,
                                      uint64_t textureMemory = 256 * kMiB, uint64_t videoMemory = 64 * kMiB)
{
    ksim::AcceleratorConfig config;
    config.displayMask = displayMask;
    config.deviceWords[0] = flags;
    config.deviceWords[1] = 0x11;
    config.deviceWords[2] = textureMemory;
    config.deviceWords[3] = videoMemory;
    config.deviceWords[4] = 0x44;
    return config;
}

class GldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ksim::Reset();
        framework::ClearFrameworkCalls();
        std::string error;
        plugin = framework::Plugin::Load(PluginPath(), &error);
        ASSERT_TRUE(plugin) << error;
    }

    void TearDown() override
    {
        if (plugin)
            plugin->TerminateLibrary();
        ksim::Reset();
    }

    // The bundle the test loads: the shipped one, or (tests reaching inside it) its test build.
    virtual const char* PluginPath() const { return KORVA_PLUGIN_PATH; }

    // One accelerator on display 0.
    io_service_t StartOne(uint64_t flags)
    {
        const io_service_t service = ksim::AddAccelerator(Device(flags));
        plugin->SetDisplay(0, service);
        plugin->InitializeLibrary(0x1);
        return service;
    }

    std::unique_ptr<framework::Plugin> plugin;
};

} // namespace gldtest
