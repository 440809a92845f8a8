// The GPU model on hand-made batches with the kernel objects the kernel driver resolves for a depth
// buffer's companions (hierarchical depth, separate stencil) and for render targets and depth buffers
// of their own kernel objects, and the depth clear with hierarchical depth: the clear value lands in
// the depth buffer, where a later depth test reads it.
#include "tests/gpu/RasterScene.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{

using namespace gpuraster;
using ::testing::HasSubstr;

// The driver's surface record at the start of a kind-8 companion object: data offset at 0xD20, rows
// in the u16 at 30.
constexpr uint32_t kCompanionData = 0xD40, kCompanionPitch = 128, kCompanionRows = 16;

class GpuModelCompanions : public GpuModelRaster
{
protected:
    void SetUp() override
    {
        GpuModelRaster::SetUp();
        hiz = device.Object(kCompanionData + kCompanionPitch * kCompanionRows);
        model.Memory().Refresh();
        Put(hiz, 0xD20, kCompanionData);
        Put(hiz, 28, (kCompanionRows << 16) | kCompanionPitch);
    }

    // The hierarchical depth buffer's header and state, and clear parameters with `clear` (bit 15 the
    // value valid).
    ksim::SubmittedBuffer Companions(uint32_t clear, uint32_t value, std::vector<uint32_t> placement = {0, 0})
    {
        std::vector<uint32_t> payload = {hiz.identifier, kCompanionPitch};
        payload.insert(payload.end(), placement.begin(), placement.end());
        return CHandBatch()
            .Align()
            .Token(0x3F, payload)
            .Dwords({0x790F0001u, 0, 0})
            .Dwords({0x79100000u | clear, value})
            .End();
    }

    uint32_t DepthWord(uint32_t x, uint32_t y) { return model.Memory().Read32(depth.gpu + 4 * (y * kWidth + x), "depth"); }

    SObject hiz;
};

TEST_F(GpuModelCompanions, TheHierarchicalDepthHeaderGivesItsStateTheObjectsDataAndPitch)
{
    model.Run(Companions(0x8000u, 0));
    const std::vector<uint32_t>& state = model.Context(1).commands.at(gpuModel::StateKey(0x790F0000u));
    EXPECT_EQ(state[1], kCompanionPitch - 1);
    EXPECT_EQ(state[2], uint32_t(hiz.gpu + kCompanionData));
}

// A depth clear (windower dword 4 bit 30, no thread dispatch) over hierarchical depth writes the clear
// value into every pixel its triangle covers, the stencil bytes kept; a later draw at depth 0.5 with
// the depth test less passes only where the cleared value (0.25) does not stand.
TEST_F(GpuModelCompanions, ADepthClearWithHierarchicalDepthWritesTheValueALaterTestReads)
{
    const uint32_t quarter = uint32_t(std::lround(0.25 * 16777215.0)), one = 0xFFFFFFu;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            Put(depth, 4 * (y * kWidth + x), ((x * 7 + y) & 0xFFu) << 24 | one);
    model.Run(Companions(0x8000u, quarter));
    SScene clear;
    clear.vertices = {At(1.2f, 1.1f), At(20.7f, 3.3f), At(6.4f, 14.9f)};
    clear.wm4 = 1u << 30;
    clear.threadDispatch = false;
    clear.depthBufferFlags = 1u << 22;
    ASSERT_EQ(gputest::RunFault(model, Batch(clear)), "");
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            double l[3];
            const uint32_t stencil = ((x * 7 + y) & 0xFFu) << 24;
            EXPECT_EQ(DepthWord(x, y), stencil | (CentreWeights(clear.vertices.data(), x, y, l) ? quarter : one))
                << "pixel " << x << ", " << y;
        }

    SScene draw;
    draw.vertices = {At(0.0f, 0.0f), At(32.0f, 0.0f), At(0.0f, 16.0f)};
    draw.depthStencil2 = (1u << 31) | (2u << 27); // less, no write
    draw.depthBufferFlags = 1u << 22;
    const gpuModel::SImage image = Draw(draw, EPixelWidth::Simd8);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            double l[3];
            const bool drawn = CentreWeights(draw.vertices.data(), x, y, l) && !CentreWeights(clear.vertices.data(), x, y, l);
            const std::array<uint8_t, 4> want = drawn ? std::array<uint8_t, 4>{Code(0.25f), Code(0.5f), Code(0.75f), 255}
                                                      : kUntouched;
            EXPECT_EQ(image.At(x, y), want) << "pixel " << x << ", " << y;
        }
}

// What the model does not take is a fault naming it.
TEST_F(GpuModelCompanions, WhatItDoesNotModelIsAFault)
{
    struct SCase
    {
        const char* name;
        uint32_t clear;
        std::vector<uint32_t> placement;
        bool companions;
        std::function<void(SScene&)> change;
        const char* fault;
    };
    const std::vector<SCase> cases = {
        {"a placed companion", 0x8000u, {0, 64}, true, [](SScene&) {}, "placement"},
        {"hierarchical depth without its buffer", 0x8000u, {0, 0}, false, [](SScene&) {},
         "hierarchical depth without a hierarchical depth buffer"},
        {"a clear value not valid", 0, {0, 0}, true, [](SScene&) {}, "no valid depth clear value"},
        {"a depth clear without hierarchical depth", 0x8000u, {0, 0}, true, [](SScene& s) { s.depthBufferFlags = 0; },
         "without hierarchical depth"},
        {"a depth clear with thread dispatch", 0x8000u, {0, 0}, true, [](SScene& s) { s.threadDispatch = true; },
         "with thread dispatch"},
        {"a stencil test on the separate stencil buffer", 0x8000u, {0, 0}, true,
         [](SScene& s)
         {
             s.wm4 = 0;
             s.threadDispatch = true;
             s.depthBufferFlags |= 1u << 21;
             s.depthStencil0 = 1u << 31;
         },
         "separate stencil buffer is not modelled"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        gpuModel::CGpuModel fresh;
        std::string fault;
        if (c.companions)
            fault = gputest::RunFault(fresh, Companions(c.clear, 0, c.placement));
        if (fault.empty())
        {
            SScene s;
            s.vertices = {At(1.2f, 1.1f), At(20.7f, 3.3f), At(6.4f, 14.9f)};
            s.wm4 = 1u << 30;
            s.threadDispatch = false;
            s.depthBufferFlags = 1u << 22;
            c.change(s);
            fault = gputest::RunFault(fresh, Batch(s));
        }
        EXPECT_THAT(fault, HasSubstr(c.fault));
    }
}

// A texture's own kernel object as the kernel driver lays it out: level records of 40 bytes a level
// (slice-table offset at 8, pitch at 0x18, width | height << 16 at 0x1C, slices | bytes a pixel << 16 at
// 0x20), the data offset at 0xD20 and the slice table at 0xD24.
struct STexture
{
    SObject object;
    uint32_t data = 0x1000, pitch = 256, width = 32, height = 16, level = 1, x = 8, y = 4;
};

class GpuModelOwnObjects : public GpuModelRaster
{
protected:
    STexture Texture()
    {
        STexture t;
        t.object = device.Object(t.data + t.pitch * 64);
        model.Memory().Refresh();
        const uint32_t record = t.level * 40;
        Put(t.object, record + 8, 16);
        Put(t.object, record + 0x18, t.pitch);
        Put(t.object, record + 0x1C, t.width | t.height << 16);
        Put(t.object, record + 0x20, 1u | 4u << 16);
        Put(t.object, 0xD20, t.data);
        Put(t.object, 0xD24 + 16, t.x);
        Put(t.object, 0xD24 + 16 + 4, t.y);
        return t;
    }
    // Placement words: face, level, layer, width, height, x, y.
    static std::vector<uint32_t> Placement(const STexture& t) { return {0, t.level, 0, t.width, t.height, t.x, t.y}; }
    uint32_t Read(const SObject& o, uint32_t offset) { return model.Memory().Read32(o.gpu + offset, "test"); }
};

// The render-target header (0x37) gives the surface state the level's address (its slice's x, y
// within the data) and pitch, its tiling cleared; the depth-buffer header (0x38) the same to
// depth-buffer state.
TEST_F(GpuModelOwnObjects, RenderTargetAndDepthHeadersTakeTheLevelsAddressAndPitch)
{
    const STexture colourTexture = Texture(), depthTexture = Texture();
    model.Memory().Refresh();
    Put(surface, 0xA0, (1u << 29) | (0x0C0u << 18));
    Put(surface, 0xA8, (colourTexture.height - 1) << 19 | (colourTexture.width - 1) << 6);
    Put(surface, 0xAC, 3u);
    std::vector<uint32_t> target = {0x10001u, 9, colourTexture.object.identifier, 0xA0u};
    for (uint32_t w : Placement(colourTexture))
        target.push_back(w);
    std::vector<uint32_t> depthHeader = {0x10001u, 9, depthTexture.object.identifier, 0};
    for (uint32_t w : Placement(depthTexture))
        depthHeader.push_back(w);
    depthHeader.push_back(depthTexture.width - 1);
    depthHeader.push_back(depthTexture.height - 1);
    model.Run(CHandBatch()
                  .Token(0x2F, {general.identifier, surface.identifier, dynamic.identifier})
                  .Dwords({0x61010008u, 1, 1, 1, 1, 1, 1, 1, 1, 1})
                  .Token(0x37, target)
                  .Dwords({0x78011002u, 0, 0, 0x60u})
                  .Token(0x38, depthHeader)
                  .Dwords({0x79050005u, (1u << 29) | (1u << 27) | (2u << 18), 0, 0, 0, 0, 0})
                  .End());
    const uint32_t offset = colourTexture.data + colourTexture.y * colourTexture.pitch + 4 * colourTexture.x;
    EXPECT_EQ(Read(surface, 0xA4), uint32_t(colourTexture.object.gpu + offset));
    EXPECT_EQ(Read(surface, 0xAC), (colourTexture.pitch - 1) << 3);
    const std::vector<uint32_t>& db = model.Context(1).commands.at(gpuModel::StateKey(0x79050000u));
    EXPECT_EQ(db[2], uint32_t(depthTexture.object.gpu + offset));
    EXPECT_EQ(db[1], (1u << 29) | (2u << 18) | (depthTexture.pitch - 1));
}

// Placement words the layout block does not hold are a fault, as is a surface wider than the level.
TEST_F(GpuModelOwnObjects, APlacementTheLayoutDoesNotHoldIsAFault)
{
    const STexture t = Texture();
    struct SCase
    {
        const char* name;
        uint32_t word, value;
        const char* fault;
    };
    const SCase cases[] = {{"another x", 5, t.x + 4, "the slice table's"},
                           {"another width", 3, t.width * 2, "laid out as"},
                           {"a level without a record", 1, 14, "no such level record"}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        model.Memory().Refresh();
        Put(surface, 0xA0, (1u << 29) | (0x0C0u << 18));
        Put(surface, 0xA8, (t.height - 1) << 19 | (t.width - 1) << 6);
        std::vector<uint32_t> place = Placement(t);
        place[c.word] = c.value;
        std::vector<uint32_t> target = {0x10001u, 9, t.object.identifier, 0xA0u};
        target.insert(target.end(), place.begin(), place.end());
        const std::string fault = gputest::RunFault(model, CHandBatch()
                                                               .Token(0x2F, {general.identifier, surface.identifier,
                                                                             dynamic.identifier})
                                                               .Dwords({0x61010008u, 1, 1, 1, 1, 1, 1, 1, 1, 1})
                                                               .Token(0x37, target)
                                                               .Dwords({0x78011002u, 0, 0, 0x60u})
                                                               .End());
        EXPECT_THAT(fault, HasSubstr(c.fault));
    }
    model.Memory().Refresh();
    Put(surface, 0xA8, (t.height - 1) << 19 | (2 * t.width - 1) << 6);
    std::vector<uint32_t> target = {0x10001u, 9, t.object.identifier, 0xA0u};
    for (uint32_t w : Placement(t))
        target.push_back(w);
    EXPECT_THAT(gputest::RunFault(model, CHandBatch()
                                             .Token(0x2F, {general.identifier, surface.identifier, dynamic.identifier})
                                             .Dwords({0x61010008u, 1, 1, 1, 1, 1, 1, 1, 1, 1})
                                             .Token(0x37, target)
                                             .Dwords({0x78011002u, 0, 0, 0x60u})
                                             .End()),
                HasSubstr("over a level of"));
}

} // namespace
