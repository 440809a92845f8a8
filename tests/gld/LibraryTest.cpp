// Library start through the framework stand-in: the device table built from the displays, the
// probe over the simulated driver and its failures, version, renderer information and strings.
#include <cstring>

#include "tests/gld/GldTest.h"

namespace gldtest
{
namespace
{

using ksim::CallKind;
using ksim::kDeviceGen575;
using ksim::kDeviceGen6;

// Device flag bit 19, 0x80000. A record that carries it ends the probe with no device in the
// table, even when another display's accelerator would be accepted on its own.
constexpr uint32_t kUnsupported = 1u << 19;

// Both displays go to one service, so the probe must make a single device whose mask joins the two
// display bits, 0x1 | 0x2 = 0x3, and answer for any nonempty part of that mask.
TEST_F(GldTest, TwoDisplaysOnOneGen6ServiceMakeOneDevice)
{
    const io_service_t service = ksim::AddAccelerator(Device(kDeviceGen6, 0x3));
    plugin->SetDisplay(0, service);
    // The third argument marks display 1 as sharing the accelerator of a display before it.
    plugin->SetDisplay(1, service, true);
    EXPECT_EQ(plugin->InitializeLibrary(0x3), plugin->LibraryRecord());

    GLDRendererInfoRec info{};
    ASSERT_EQ(plugin->GetRendererInfo(0x3, &info), kGLDNoError);
    // The low part names the generation, 0x4301 here and 0x4300 for Gen575. The bits from 24 up
    // hold the device's place in the table counted from 1, so the first device reads 0x01004301.
    EXPECT_EQ(info.rendererID, 0x4301u | (1u << 24));
    EXPECT_EQ(info.displayMask, 0x3u);
    // Either display alone lies inside the one device.
    for (uint32_t mask : {0x1u, 0x2u})
    {
        ASSERT_EQ(plugin->GetRendererInfo(mask, &info), kGLDNoError) << mask;
        EXPECT_EQ(info.rendererID, 0x4301u | (1u << 24));
    }
    EXPECT_STREQ(plugin->GetString(0x3, 0x1F01), "Korva Nova Graphics 700 OpenGL Engine");
    EXPECT_STREQ(plugin->GetString(0x3, 0x1F05), "Korva Nova Graphics 700 Compute Engine");

    // One probe: open type 4 on the service, selector 1 with five outputs, close.
    const auto calls = ksim::Calls();
    // The count also covers the queries above: renderer information and strings are answered
    // without another driver call. It is asserted because the lines below index all three entries.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, CallKind::Open);
    EXPECT_EQ(calls[0].service, service);
    EXPECT_EQ(calls[0].connectionType, 4u);
    EXPECT_EQ(calls[1].kind, CallKind::Method);
    EXPECT_EQ(calls[1].connection, calls[0].connection);
    EXPECT_EQ(calls[1].selector, 1u);
    EXPECT_TRUE(calls[1].scalarIn.empty());
    EXPECT_EQ(calls[1].scalarOut.size(), 5u);
    EXPECT_EQ(calls[2].kind, CallKind::Close);
    EXPECT_EQ(calls[2].connection, calls[0].connection);
    EXPECT_EQ(ksim::OpenConnectionCount(), 0u);
}

TEST_F(GldTest, Gen575DeviceNamesAndIdentifier)
{
    StartOne(kDeviceGen575);
    GLDRendererInfoRec info{};
    ASSERT_EQ(plugin->GetRendererInfo(0x1, &info), kGLDNoError);
    EXPECT_EQ(info.rendererID, 0x4300u | (1u << 24));
    EXPECT_STREQ(plugin->GetString(0x1, 0x1F01), "Korva Nova Graphics OpenGL Engine");
    EXPECT_STREQ(plugin->GetString(0x1, 0x1F05), "Korva Nova Graphics Compute Engine");
}

// With both generation bits set the Gen6 bit decides, for the identifier as well as for the
// strings.
TEST_F(GldTest, BothGenerationBitsNameGeneration6)
{
    StartOne(kDeviceGen575 | kDeviceGen6);
    GLDRendererInfoRec info{};
    ASSERT_EQ(plugin->GetRendererInfo(0x1, &info), kGLDNoError);
    EXPECT_EQ(info.rendererID, 0x4301u | (1u << 24));
    EXPECT_STREQ(plugin->GetString(0x1, 0x1F01), "Korva Nova Graphics 700 OpenGL Engine");
}

TEST_F(GldTest, TwoAcceleratorsGetTheirOwnIndices)
{
    const io_service_t a = ksim::AddAccelerator(Device(kDeviceGen575, 0x1));
    // Mask 0x6 is displays 1 and 2, which both go to this second service below.
    const io_service_t b = ksim::AddAccelerator(Device(kDeviceGen6, 0x6));
    plugin->SetDisplay(0, a);
    plugin->SetDisplay(1, b);
    plugin->SetDisplay(2, b, true);
    plugin->InitializeLibrary(0x7);

    GLDRendererInfoRec info{};
    ASSERT_EQ(plugin->GetRendererInfo(0x1, &info), kGLDNoError);
    EXPECT_EQ(info.rendererID, 0x4300u | (1u << 24));
    EXPECT_EQ(info.displayMask, 0x1u);
    ASSERT_EQ(plugin->GetRendererInfo(0x4, &info), kGLDNoError);
    // Asking with display 2 alone finds the second device: index 2 gives 0x02004301, and the mask
    // that comes back is the device's whole 0x6, not the 0x4 asked for.
    EXPECT_EQ(info.rendererID, 0x4301u | (2u << 24));
    EXPECT_EQ(info.displayMask, 0x6u);

    // A mask spanning both devices, a display no device drives, and the empty mask name none.
    for (uint32_t mask : {0x3u, 0x5u, 0x8u, 0x9u, 0x0u})
    {
        // A query succeeds only when its mask is nonempty and lies inside one device's mask. 0x3
        // and 0x5 take display 0 from the first device and one display from the second, 0x8 is
        // display 3 that nothing drives, and 0x9 adds that display to a valid one.
        EXPECT_EQ(plugin->GetRendererInfo(mask, &info), kGLDBadDisplay) << mask;
        EXPECT_EQ(plugin->GetString(mask, 0x1F00), nullptr) << mask;
    }
    // One open for each device rather than each display: three displays, two opens.
    EXPECT_EQ(ksim::CallsOf(CallKind::Open).size(), 2u);
    EXPECT_EQ(ksim::OpenConnectionCount(), 0u);
}

TEST_F(GldTest, SharedFlagOnFirstDisplayedIndexStartsADevice)
{
    // The first display handed in claims to share the accelerator of a display before it.
    for (const uint32_t first : {0u, 2u})
    {
        SCOPED_TRACE(first);
        // The plug-in stays loaded across the rounds, so the driver and the display list are both
        // emptied here. Otherwise the second round would still see the first round's accelerator
        // and its open call, and the count of one open would not hold.
        ksim::Reset();
        plugin->ClearDisplays();
        // Two neighbouring displays from the first one on: 0x3 for displays 0 and 1, 0xC for
        // displays 2 and 3.
        const uint32_t mask = 0x3u << first;
        const io_service_t service = ksim::AddAccelerator(Device(kDeviceGen6, mask));
        // There is no earlier display to share with, so the flag cannot attach this one to an
        // existing device; it has to start one, which the next display then joins.
        plugin->SetDisplay(first, service, true);
        plugin->SetDisplay(first + 1, service, true);
        plugin->InitializeLibrary(mask);

        GLDRendererInfoRec info{};
        ASSERT_EQ(plugin->GetRendererInfo(mask, &info), kGLDNoError);
        EXPECT_EQ(info.rendererID, 0x4301u | (1u << 24));
        EXPECT_EQ(info.displayMask, mask);
        const auto opens = ksim::CallsOf(CallKind::Open);
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].service, service);
        plugin->TerminateLibrary();
    }
}

// Probes that leave no device at all.
struct ProbeFailure
{
    const char* name;
    uint64_t firstFlags, secondFlags; // second 0: one accelerator only
    CallKind failKind;                // Close: no injected failure
    unsigned failNth;
};

// GoogleTest finds this overload by argument lookup and prints the case by name; without it the
// parameter would be shown as raw bytes.
void PrintTo(const ProbeFailure& c, std::ostream* os)
{
    *os << c.name;
}

class ProbeFailureTest : public GldTest, public ::testing::WithParamInterface<ProbeFailure>
{
};

// One bad accelerator empties the whole table, whichever place it has: the cases where the other
// one is good expect no device for either display. The library's other queries must then behave as
// if nothing was started.
TEST_P(ProbeFailureTest, LeavesNoDevice)
{
    const ProbeFailure& c = GetParam();
    const io_service_t first = ksim::AddAccelerator(Device(c.firstFlags, 0x1));
    plugin->SetDisplay(0, first);
    uint32_t mask = 0x1;
    if (c.secondFlags)
    {
        plugin->SetDisplay(1, ksim::AddAccelerator(Device(c.secondFlags, 0x2)));
        mask = 0x3;
    }
    // The injected failures aim at the probe's own calls: the open of type 4, or selector 1 on a
    // connection of that type. The count starts at 1, so 2 lets the first accelerator's call
    // through and fails the second's.
    if (c.failKind == CallKind::Open)
        ksim::FailCall(CallKind::Open, 4, 4, c.failNth, kIOReturnError);
    else if (c.failKind == CallKind::Method)
        ksim::FailCall(CallKind::Method, 4, 1, c.failNth, kIOReturnKillClient);
    plugin->InitializeLibrary(mask);

    GLDRendererInfoRec info{};
    for (uint32_t m : {0x1u, 0x2u, 0x3u})
        EXPECT_EQ(plugin->GetRendererInfo(m, &info), kGLDBadDisplay) << m;
    framework::Version version;
    EXPECT_FALSE(plugin->GetVersion(&version));
    EXPECT_EQ(plugin->GetString(0x1, 0x1F00), nullptr);
    std::vector<GLDPixelFormatRec> formats;
    // Having no device is not an error here: the call succeeds and hands back an empty list.
    EXPECT_EQ(plugin->ChoosePixelFormat({}, &formats), kGLDNoError);
    EXPECT_TRUE(formats.empty());

    // Every connection that opened was closed.
    EXPECT_EQ(ksim::OpenConnectionCount(), 0u);
    // An open that failed gave no connection to close, so only the successful ones are counted.
    // When the second of two opens is refused, one close is expected.
    size_t opened = 0;
    for (const auto& call : ksim::CallsOf(CallKind::Open))
        opened += call.result == kIOReturnSuccess;
    EXPECT_EQ(ksim::CallsOf(CallKind::Close).size(), opened);
}

// The flags in each row are in display order, and CallKind::Close stands for no injected failure,
// which leaves the unsupported flag as the cause. The lambda turns the row's name into the test's
// name, so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Probe, ProbeFailureTest,
    ::testing::Values(ProbeFailure{"Unsupported", kUnsupported, 0, CallKind::Close, 0},
                      ProbeFailure{"UnsupportedSecond", kDeviceGen6, kUnsupported, CallKind::Close, 0},
                      ProbeFailure{"UnsupportedFirst", kUnsupported, kDeviceGen575, CallKind::Close, 0},
                      ProbeFailure{"OpenFails", kDeviceGen6, 0, CallKind::Open, 1},
                      ProbeFailure{"SecondOpenFails", kDeviceGen575, kDeviceGen6, CallKind::Open, 2},
                      ProbeFailure{"DeviceInfoFails", kDeviceGen575, 0, CallKind::Method, 1},
                      ProbeFailure{"SecondDeviceInfoFails", kDeviceGen6, kDeviceGen575, CallKind::Method, 2}),
    [](const ::testing::TestParamInfo<ProbeFailure>& info) { return std::string(info.param.name); });

// The probe goes in display order and ends at the first unsupported device, so the second
// accelerator is never opened even though it is a supported one.
TEST_F(GldTest, UnsupportedFirstStopsTheProbe)
{
    plugin->SetDisplay(0, ksim::AddAccelerator(Device(kUnsupported, 0x1)));
    plugin->SetDisplay(1, ksim::AddAccelerator(Device(kDeviceGen6, 0x2)));
    plugin->InitializeLibrary(0x3);
    EXPECT_EQ(ksim::CallsOf(CallKind::Open).size(), 1u);
    EXPECT_EQ(ksim::OpenConnectionCount(), 0u);
}

TEST_F(GldTest, VersionWhileDevicesExist)
{
    StartOne(kDeviceGen6);
    framework::Version version;
    ASSERT_TRUE(plugin->GetVersion(&version));
    EXPECT_EQ(version.major, 3u);
    EXPECT_EQ(version.minor, 1u);
    EXPECT_EQ(version.sub, 4u);
    // This stays 0x4300 on a Gen6 device too, unlike the renderer identifier, whose low part is
    // 0x4301 there.
    EXPECT_EQ(version.renderer, 0x4300u);

    plugin->TerminateLibrary();
    // Filled with sevens so that a write by the refused call would show: after shutdown the record
    // must come back untouched.
    framework::Version after{7, 7, 7, 7};
    EXPECT_FALSE(plugin->GetVersion(&after));
    EXPECT_EQ(after.major, 7u);
    EXPECT_EQ(after.renderer, 7u);
    GLDRendererInfoRec info{};
    EXPECT_EQ(plugin->GetRendererInfo(0x1, &info), kGLDBadDisplay);
}

TEST_F(GldTest, StartingAgainReplacesTheDeviceTable)
{
    StartOne(kDeviceGen575);
    const io_service_t gen6 = ksim::AddAccelerator(Device(kDeviceGen6));
    plugin->SetDisplay(0, gen6);
    plugin->InitializeLibrary(0x1);
    GLDRendererInfoRec info{};
    ASSERT_EQ(plugin->GetRendererInfo(0x1, &info), kGLDNoError);
    // Index 1 again: the table was built anew, as a device added behind the old Gen575 one would
    // have had index 2.
    EXPECT_EQ(info.rendererID, 0x4301u | (1u << 24));
}

// Renderer information per generation; bytes the plug-in does not own keep their value.
struct InfoCase
{
    const char* name;
    uint64_t flags;
    // The sizes the driver reports, in bytes; textureMB and videoMB below are the same sizes as
    // the record must give them, in whole MiB.
    uint64_t textureMemory, videoMemory;
    uint32_t rendererID;
    uint16_t sampleBuffers, samples;
    uint8_t sampleAlpha;
    uint32_t sampleModes;
    uint32_t textureMB, videoMB;
};

void PrintTo(const InfoCase& c, std::ostream* os)
{
    *os << c.name;
}

class RendererInfoTest : public GldTest, public ::testing::WithParamInterface<InfoCase>
{
};

TEST_P(RendererInfoTest, HoldsTheTabledValues)
{
    const InfoCase& c = GetParam();
    plugin->SetDisplay(0, ksim::AddAccelerator(Device(c.flags, 0x1, c.textureMemory, c.videoMemory)));
    plugin->InitializeLibrary(0x1);

    GLDRendererInfoRec info;
    // The pattern tells written fields from untouched ones: the reserved words must be cleared to
    // zero by the plug-in, while the two framework-owned words must still read 0xABABABAB.
    memset(&info, 0xAB, sizeof info);
    ASSERT_EQ(plugin->GetRendererInfo(0x1, &info), kGLDNoError);
    EXPECT_EQ(info.reserved0, 0u);
    EXPECT_EQ(info.rendererID, c.rendererID);
    EXPECT_EQ(info.propertyFlags, 0x2F58Bu);
    EXPECT_EQ(info.bufferModes, 0xDu);
    EXPECT_EQ(info.colorModes, 0xA008000u);
    EXPECT_EQ(info.accumModes, 0x808000u);
    EXPECT_EQ(info.depthModes, 0xC01u);
    EXPECT_EQ(info.stencilModes, 0x81u);
    EXPECT_EQ(info.displayMask, 0x1u);
    EXPECT_EQ(info.auxBuffers, 2u);
    EXPECT_EQ(info.sampleBuffers, c.sampleBuffers);
    EXPECT_EQ(info.samples, c.samples);
    EXPECT_EQ(info.sampleAlpha, c.sampleAlpha);
    EXPECT_EQ(info.sampleModes, c.sampleModes);
    EXPECT_EQ(info.frameworkOwned[0], 0xABABABABu);
    EXPECT_EQ(info.frameworkOwned[1], 0xABABABABu);
    for (uint32_t word : info.reserved3C)
        EXPECT_EQ(word, 0u);
    // Whole MiB, with the rest dropped. In the last case the video word is 0x3FFFFFFFF, its low 32
    // bits are 0xFFFFFFFF, and that gives 0xFFF MiB although it is one byte short of 0x1000.
    EXPECT_EQ(info.videoMemoryMB, c.videoMB);
    EXPECT_EQ(info.reserved50, 0u);
    EXPECT_EQ(info.textureMemoryMB, c.textureMB);
    for (uint32_t word : info.reserved58)
        EXPECT_EQ(word, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Generations, RendererInfoTest,
    ::testing::Values(
        InfoCase{"Gen6", kDeviceGen6, 256 * kMiB, 64 * kMiB, 0x4301u | (1u << 24), 1, 4, 1, 2, 256, 64},
        InfoCase{"Gen575", kDeviceGen575, 128 * kMiB, 32 * kMiB, 0x4300u | (1u << 24), 0, 0, 0, 0, 128, 32},
        // Device words are cut to their low 32 bits before the sizes are taken.
        InfoCase{"WordsCutTo32Bits", kDeviceGen575, (uint64_t{1} << 32) | (512 * kMiB),
                 (uint64_t{3} << 32) | (0xFFFu << 20) | 0xFFFFF, 0x4300u | (1u << 24), 0, 0, 0, 0, 512,
                 0xFFF}),
    [](const ::testing::TestParamInfo<InfoCase>& info) { return std::string(info.param.name); });

// Strings per generation; null where the device answers none.
struct StringCase
{
    uint32_t name;
    const char* gen6;
    const char* gen575;
};

TEST_F(GldTest, StringTable)
{
    const io_service_t a = ksim::AddAccelerator(Device(kDeviceGen6, 0x1));
    const io_service_t b = ksim::AddAccelerator(Device(kDeviceGen575, 0x2));
    plugin->SetDisplay(0, a);
    plugin->SetDisplay(1, b);
    plugin->InitializeLibrary(0x3);

    // Each row is asked of both devices. Name 0x1F32 is the one that Gen6 answers and Gen575 does
    // not.
    const StringCase cases[] = {
        {0x1F00, "Korva Inc.", "Korva Inc."},
        {0x1F01, "Korva Nova Graphics 700 OpenGL Engine", "Korva Nova Graphics OpenGL Engine"},
        {0x1F02, "2.1 OSTRA-7.18.10", "2.1 OSTRA-7.18.10"},
        {0x1F03, nullptr, nullptr},
        {0x1F04, "KorvaNovaxxxxGLDriver", "KorvaNovaGraphicsGLDriver"},
        {0x1F05, "Korva Nova Graphics 700 Compute Engine", "Korva Nova Graphics Compute Engine"},
        {0x1F32, "3.2 KORVA-7.18.10", nullptr},
        {0x1F06, nullptr, nullptr},
        {0x0, nullptr, nullptr},
        {0x8B8C, nullptr, nullptr},
    };
    for (const StringCase& c : cases)
    {
        const char* gen6 = plugin->GetString(0x1, c.name);
        const char* gen575 = plugin->GetString(0x2, c.name);
        if (c.gen6)
            EXPECT_STREQ(gen6, c.gen6) << std::hex << c.name;
        else
            EXPECT_EQ(gen6, nullptr) << std::hex << c.name;
        if (c.gen575)
            EXPECT_STREQ(gen575, c.gen575) << std::hex << c.name;
        else
            EXPECT_EQ(gen575, nullptr) << std::hex << c.name;
        // Null for every name, even where both devices would give the same string, because the
        // mask has to pick out one device.
        EXPECT_EQ(plugin->GetString(0x3, c.name), nullptr) << "spans two devices";
    }
}

// Refused with a working Gen6 device present, so the -1 does not come from an empty device table.
TEST_F(GldTest, ComputeContextsAreRefused)
{
    StartOne(kDeviceGen6);
    EXPECT_EQ(plugin->CreateComputeContext(), -1);
    EXPECT_EQ(plugin->DestroyComputeContext(), -1);
}

} // namespace
} // namespace gldtest
