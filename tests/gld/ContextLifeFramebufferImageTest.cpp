// The image the context life's clean run leaves in its framebuffer object, rendered by the GPU model
// at each hand-over, against GL's image of the script's draw there: the texture's sub-image is not
// among the texels that draw samples.
#include "tests/gld/GldTest.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/framework/ContextLife.h"
#include "tests/gld/support/LifeImages.h"
#include "tests/gld/support/LifeScript.h"

namespace gldtest
{
namespace
{

struct Core
{
    const char* name;
    uint64_t device;
    uint32_t renderer;
};

const Core kCores[] = {{"RenderCore7", ksim::kDeviceGen575, 0x4300}, {"RenderCore8", ksim::kDeviceGen6, 0x4301}};

void PrintTo(const Core& core, std::ostream* os)
{
    *os << core.name;
}

// The window and the framebuffer object: 64 x 64; the script's viewport is the whole window.
constexpr uint32_t kSide = 64;

// The script's texture: 4 x 4 texels 0xFF336699 (A, R, G, B) with the sub-image's 2 x 2 at (1, 1),
// point-sampled and clamped to its edge (the framework stand-in's texture parameters).
uint32_t ScriptTexel(uint32_t x, uint32_t y)
{
    static const uint32_t kPatch[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    return x >= 1 && x <= 2 && y >= 1 && y <= 2 ? kPatch[(y - 1) * 2 + (x - 1)] : 0xFF336699u;
}

// GL's image of "draw into the framebuffer": cleared to the clear colour (0, 0, 0, 0), then the
// triangle (-0.5, -0.5), (0.5, -0.5), (0, 0.5) with texture coordinate = position, sampling the texture
// nearest and clamped. Pixel (i, j) from the bottom; `patch` counts the covered pixels whose texel is
// one of the sub-image's. No pixel centre lies on an edge (asserted).
uint32_t GlPixel(uint32_t i, uint32_t j, uint32_t* patch)
{
    const double wx[3] = {16, 48, 32}, wy[3] = {16, 16, 48};
    const double px = i + 0.5, py = j + 0.5;
    double e[3];
    for (int k = 0; k < 3; ++k)
    {
        const int n = (k + 1) % 3;
        e[k] = (wx[n] - wx[k]) * (py - wy[k]) - (wy[n] - wy[k]) * (px - wx[k]);
        EXPECT_NE(e[k], 0.0) << "pixel centre " << i << ", " << j << " on an edge";
    }
    if (!(e[0] > 0 && e[1] > 0 && e[2] > 0))
        return 0;
    const double s = px / 32 - 1, t = py / 32 - 1;
    const auto index = [](double c) { return uint32_t(std::clamp(std::floor(4 * c), 0.0, 3.0)); };
    const uint32_t x = index(s), y = index(t);
    if (x >= 1 && x <= 2 && y >= 1 && y <= 2)
        ++*patch;
    return ScriptTexel(x, y);
}

class ContextLifeFramebufferImage : public GldTest, public ::testing::WithParamInterface<Core>
{
};

// The colour attachment after "draw into the framebuffer" holds GL's image of it, texel for texel:
// a Y-tiled RGBA8 level of 64 texels has rows of 256 bytes (two tiles of 128), GL's row 0 first,
// B, G, R, A bytes. None of its pixels samples the sub-image.
TEST_P(ContextLifeFramebufferImage, TheCleanRunsFramebufferHoldsGlsImage)
{
    const Core& core = GetParam();
    const io_service_t service = ksim::AddAccelerator(Device(core.device));
    plugin->SetDisplay(0, service);
    ksim::SurfaceConfig window;
    window.info[0] = 3; // the format code the plug-in gives for the window
    window.width = window.height = kSide;
    ksim::SetSurface(0x500, window);
    size_t steps = 0;
    CLifeRenderer renderer(core.device == ksim::kDeviceGen6 ? 8 : 7, kSide, kSide);
    ASSERT_TRUE(renderer.Start(service, [&steps] { return steps; }));
    framework::LifeScript script;
    ASSERT_TRUE(MakeLifeScript(core.renderer, &script, kSide, kSide));
    script.driverCalls = [&steps] { ++steps; return uint64_t(ksim::CallCount()); };
    framework::LifeRun run;
    {
        CHandOverLog log(core.device == ksim::kDeviceGen6, [&steps] { return steps; },
                         [&renderer](const ksim::SubmittedBuffer& buffer) { renderer.Render(buffer); });
        run = framework::RunContextLife(*plugin, script);
    }
    const SLifeImages images = renderer.Finish();
    ASSERT_EQ(images.fault, "");
    ASSERT_EQ(run.FirstFailure(), "");

    std::vector<uint32_t> want(kSide * kSide);
    uint32_t patch = 0;
    for (uint32_t j = 0; j < kSide; ++j)
        for (uint32_t i = 0; i < kSide; ++i)
            want[j * kSide + i] = GlPixel(i, j, &patch);
    EXPECT_EQ(patch, 0u) << "GL's image samples the sub-image";

    const SStepImages by = ByStep(images, run);
    const auto step = by.objects.find("draw into the framebuffer");
    ASSERT_NE(step, by.objects.end()) << "nothing written during the framebuffer's draw";
    std::string differences;
    size_t matching = 0;
    for (const auto& [name, bytes] : step->second)
    {
        if (name.rfind("render target", 0) != 0)
            continue;
        if (bytes->size() < size_t(kSide) * kSide * 4)
        {
            differences += "\n" + name + ": " + std::to_string(bytes->size()) + " bytes";
            continue;
        }
        std::string first;
        for (uint32_t p = 0; p < kSide * kSide && first.empty(); ++p)
        {
            const uint8_t* b = bytes->data() + 4 * p;
            const uint32_t got = uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
            if (got != want[p])
            {
                char text[96];
                snprintf(text, sizeof text, ": pixel %u, %u is %08x, not %08x", p % kSide, p / kSide, got, want[p]);
                first = name + text;
            }
        }
        if (first.empty())
            ++matching;
        else
            differences += "\n" + first;
    }
    EXPECT_EQ(matching, 1u) << "render targets written during the framebuffer's draw:" << differences;
}

INSTANTIATE_TEST_SUITE_P(Cores, ContextLifeFramebufferImage, ::testing::ValuesIn(kCores),
                         [](const ::testing::TestParamInfo<Core>& info) { return std::string(info.param.name); });

} // namespace
} // namespace gldtest
