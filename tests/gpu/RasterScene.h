// The raster tests' scene: a triangle list, strip or fan drawn through the vertex kernel, the
// strips-and-fans and windower states and a pixel kernel into a 32 x 16 B8G8R8A8 target over a depth
// buffer, on hand-made batches.
#pragma once

#include "tests/gpu/GlClip.h"
#include "tests/gpu/HandBatch.h"
#include "tools/EuInterpreter/EUKernelBuilder.h"
#include "tools/GpuModel/GpuModel.h"
#include "tools/GpuModel/RenderTarget.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string.h>

#include <cmath>
#include <functional>

namespace gpuraster
{

using namespace G4HDL;
using eutest::CEUKernelBuilder;
using eutest::M;
using eutest::R;
using gpuModel::CGpuModel;
using gpuModel::EPixelWidth;
using gputest::CHandBatch;
using gputest::FloatBits;
using gputest::SObject;
using ::testing::HasSubstr;

// The render target: 32 x 16 pixels of B8G8R8A8, 128 bytes a row.
constexpr uint32_t kWidth = 32, kHeight = 16, kPitch = 128;
// Kernels in the general-state heap (the instruction base).
constexpr uint32_t kVertexKernel = 0x200, kSimd8Kernel = 0x400, kSimd16Kernel = 0x800;
// Dynamic state: clip viewport (guard band), strips-and-fans viewport, scissor, blend.
constexpr uint32_t kClipViewport = 0x100, kSfViewport = 0x200, kScissor = 0x2C0, kBlend = 0x300,
                   kColorCalculator = 0x340, kDepthStencil = 0x380;
// Surface state: the pixel binding table and the render target's surface state.
constexpr uint32_t kBindingTable = 0x40, kSurfaceState = 0x80;
constexpr uint32_t kVertexFloats = 8; // position x, y, z, w and attribute r, g, b, a

constexpr uint32_t kTriangleList = 4, kTriangleStrip = 5, kTriangleFan = 6;
constexpr uint32_t kPointList = 1, kLineList = 2, kLineStrip = 3, kLineLoop = 0x10;
// Strips-and-fans cull modes.
constexpr uint32_t kCullBoth = 0, kCullNone = 1, kCullFront = 2, kCullBack = 3;

// A vertex in window coordinates (pixels, y down from the first row), its clip w, and its attribute.
struct SVertex
{
    float x, y, z, w;
    std::array<float, 4> attribute;
};

// What a batch sets beyond the defaults.
struct SScene
{
    uint32_t topology = kTriangleList;
    std::vector<SVertex> vertices;
    uint32_t cullMode = kCullNone;
    bool frontCounterClockwise = true;
    bool scissor = false;
    uint32_t scissorLo = 0, scissorHi = 0; // ymin << 16 | xmin, ymax << 16 | xmax
    uint32_t flatMask = 0;                 // constant interpolation of attribute 0
    uint32_t provoking = 0;                // triangle lists and strips: vertex 0, 1 or 2
    uint32_t fanProvoking = 0;             // triangle fans
    uint32_t barycentricModes = 1;         // windower mode bits: 1 perspective pixel, 8 linear pixel
    uint32_t dispatch = 3;                 // windower bit 0 SIMD8, bit 1 SIMD16
    uint32_t wmAttributes = 1;
    uint32_t blend0 = 0, blend1 = 0;
    std::array<float, 4> constant{}; // the colour calculator's blend constant
    uint32_t depthStencil2 = 0;      // depth-stencil dword 2: test 31, function 29:27, write 26
    uint32_t depthFormat = 2;        // D24_UNORM_S8_UINT
    uint32_t depthStencil0 = 0;      // depth-stencil dword 0: stencil test 31, function, operations
    uint32_t depthStencil1 = 0;      // depth-stencil dword 1: test and write masks, front then back
    uint32_t colorCalculator0 = 0;   // colour-calculator dword 0: stencil references 31:24, 23:16
    uint32_t depthOffset = 0;        // strips-and-fans dword 2 bits 9:7: depth offset enables
    float offsetConstant = 0, offsetScale = 0, offsetClamp = 0; // strips-and-fans dwords 5 to 7
    uint32_t wm4 = 1u << 31;         // windower dword 4 bits beyond the start registers: statistics 31
    bool threadDispatch = true;      // windower dword 5 bit 19
    uint32_t wm5 = 0;                // windower dword 5 bits beyond dispatch: kill 22, computed depth 21
    uint32_t wm6 = 0;                // windower dword 6 bits beyond the attributes and modes: point rule 9
    uint32_t depthBufferFlags = 0;   // depth-buffer dword 1: tiled 27
    uint32_t surface0 = (1u << 29) | (0x0C0u << 18), surface3 = (kPitch - 1) << 3;
    uint32_t simd8Start = 4, simd16Start = 6;
    uint32_t origin = 0; // drawing-rectangle origin: y << 16 | x
    uint32_t clip2 = (1u << 31) | (1u << 26); // clipper dword 2: enable 31, viewport z 27, guard band 26
    uint32_t clip3 = (1u << 17) | (2047u << 6); // clipper dword 3: point width minimum 27:17, maximum 16:6
    std::array<uint32_t, 20> sfBits{};          // ORed into the strips-and-fans dwords
};

class GpuModelRaster : public ::testing::Test
{
protected:
    void SetUp() override
    {
        general = device.Object(16384);
        dynamic = device.Object(4096);
        surface = device.Object(4096);
        vertices = device.Object(4096);
        target = device.Object(kPitch * kHeight);
        depth = device.Object(kPitch * kHeight);
        model.Memory().Refresh();
        PutVertexKernel();
        PutPixelKernels(false);
    }

    void Put(const SObject& o, uint32_t offset, uint32_t value) { model.Memory().Write32(o.gpu + offset, value, "test"); }

    void PutKernel(uint32_t offset, const CEUKernelBuilder& b) { gputest::PutCode(model, general.gpu + offset, b.Bytes()); }

    // The vertex kernel: entry slot 0 (the header) and 1 (the position) from the first URB-read
    // register, slot 2 (attribute 0) from the second, one interleaved write.
    void PutVertexKernel()
    {
        CEUKernelBuilder b(8);
        b.Op(EU_OPCODE_MOV, 8, M(1, EU_REGISTER_TYPE_UD), R(0, EU_REGISTER_TYPE_UD));
        b.Op(EU_OPCODE_MOV, 8, M(2), R(1));
        b.Op(EU_OPCODE_MOV, 8, M(3), R(1));
        b.Op(EU_OPCODE_MOV, 8, M(4), R(2));
        b.Send(8, eutest::Null(EU_REGISTER_TYPE_UD), 1, 6,
               (1u << 31) | (4u << 25) | (1u << 19) | (1u << 15) | (1u << 14) | (1u << 10));
        PutKernel(kVertexKernel, b);
    }

    // Pixel kernels of both widths: the colour is attribute 0 through the plane instruction on the
    // first barycentric pair (or, with `constant`, 0.25, 0.5, 0.75 and `alpha`); a render-target write
    // without a header to binding-table entry 0.
    void PutPixelKernels(bool constant, uint32_t attributeRegister8 = 4, uint32_t attributeRegister16 = 6,
                         float alpha = 1.0f)
    {
        const float colour[4] = {0.25f, 0.5f, 0.75f, alpha};
        for (uint32_t width : {8u, 16u})
        {
            CEUKernelBuilder b(8);
            const uint32_t per = width / 8, attribute = width == 8 ? attributeRegister8 : attributeRegister16;
            for (uint32_t c = 0; c < 4; ++c)
            {
                if (constant)
                    b.Op(EU_OPCODE_MOV, width, M(2 + per * c), eutest::ImmF(colour[c]));
                else
                    b.Op(EU_OPCODE_PLANE, width, M(2 + per * c), R(attribute + c / 2, EU_REGISTER_TYPE_F, 4 * (c % 2)).Region(0, 1, 0),
                         R(2));
            }
            const uint32_t descriptor = (1u << 31) | ((4 * per) << 25) | (12u << 13) | (1u << 12) |
                                        ((width == 8 ? 4u : 0u) << 8);
            b.Send(width, eutest::Null(EU_REGISTER_TYPE_UD), 2, 5, descriptor);
            PutKernel(width == 8 ? kSimd8Kernel : kSimd16Kernel, b);
        }
    }

    ksim::SubmittedBuffer Batch(const SScene& scene)
    {
        // Vertices: the position in clip space (window position over the viewport, times w), then the
        // attribute. The viewport maps x from -1 to 1 onto 0 to 32 and y onto 0 to 16.
        for (size_t v = 0; v < scene.vertices.size(); ++v)
        {
            const SVertex& s = scene.vertices[v];
            const float clip[8] = {(s.x / 16 - 1) * s.w, (s.y / 8 - 1) * s.w, s.z * s.w, s.w,
                                   s.attribute[0], s.attribute[1], s.attribute[2], s.attribute[3]};
            for (uint32_t c = 0; c < kVertexFloats; ++c)
                Put(vertices, uint32_t(v) * 4 * kVertexFloats + 4 * c, FloatBits(clip[c]));
        }
        const float guardBand[4] = {-8, 8, -8, 8};
        for (uint32_t i = 0; i < 4; ++i)
            Put(dynamic, kClipViewport + 4 * i, FloatBits(guardBand[i]));
        const float viewport[8] = {16, 8, 1, 16, 8, 0, 0, 0};
        for (uint32_t i = 0; i < 8; ++i)
            Put(dynamic, kSfViewport + 4 * i, FloatBits(viewport[i]));
        Put(dynamic, kScissor, scene.scissorLo);
        Put(dynamic, kScissor + 4, scene.scissorHi);
        Put(dynamic, kBlend, scene.blend0);
        Put(dynamic, kBlend + 4, scene.blend1);
        for (uint32_t c = 0; c < 4; ++c)
            Put(dynamic, kColorCalculator + 8 + 4 * c, FloatBits(scene.constant[c]));
        Put(dynamic, kDepthStencil, scene.depthStencil0);
        Put(dynamic, kDepthStencil + 4, scene.depthStencil1);
        Put(dynamic, kColorCalculator, scene.colorCalculator0);
        Put(dynamic, kDepthStencil + 8, scene.depthStencil2);
        Put(surface, kBindingTable, kSurfaceState);
        const uint32_t surfaceState[6] = {scene.surface0, uint32_t(target.gpu), ((kHeight - 1) << 19) | ((kWidth - 1) << 6),
                                          scene.surface3, 0, 0};
        for (uint32_t i = 0; i < 6; ++i)
            Put(surface, kSurfaceState + 4 * i, surfaceState[i]);

        std::vector<uint32_t> sf(20, 0);
        sf[0] = 0x78130012u;
        sf[1] = (1u << 22) | (1u << 21) | (1u << 11) | (1u << 4);
        sf[2] = 2u | (scene.frontCounterClockwise ? 1u : 0u) | scene.depthOffset;
        sf[5] = FloatBits(scene.offsetConstant);
        sf[6] = FloatBits(scene.offsetScale);
        sf[7] = FloatBits(scene.offsetClamp);
        sf[3] = (scene.cullMode << 29) | (scene.scissor ? 1u << 11 : 0u);
        sf[4] = (scene.provoking << 29) | (scene.fanProvoking << 25);
        for (uint32_t j = 0; j < 8; ++j)
            sf[8 + j] = (2 * j) | ((2 * j + 1) << 16);
        sf[17] = scene.flatMask;
        for (uint32_t i = 1; i < 20; ++i)
            sf[i] |= scene.sfBits[i];
        std::vector<uint32_t> wm = {0x78140007u,
                                    kSimd8Kernel,
                                    0,
                                    0,
                                    scene.wm4 | (scene.simd8Start << 16) | scene.simd16Start,
                                    (scene.threadDispatch ? 1u << 19 : 0u) | scene.dispatch | scene.wm5,
                                    (scene.wmAttributes << 20) | (scene.barycentricModes << 10) | scene.wm6,
                                    0,
                                    kSimd16Kernel};
        return CHandBatch()
            .Token(0x2F, {general.identifier, surface.identifier, dynamic.identifier})
            .Dwords({0x61010008u, 1, 1, 1, 1, 1, 1, 1, 1, 1})
            .Align()
            .Token(0x32, {0x78080003u, 1, vertices.identifier, 0, 3, 4096, 0})
            .Dwords({0x78080003u, 4 * kVertexFloats, 0, 0, 0})
            .Dwords({0x78090003u, (1u << 25), 0x11110000u, (1u << 25) | 16u, 0x11110000u})
            .Dwords({0x78100004u, kVertexKernel, 0, 0, (1u << 20) | (1u << 11), 1})
            .Dwords({0x78120002u, 0, scene.clip2, scene.clip3})
            .Dwords(sf)
            .Dwords(wm)
            .Dwords({0x79000002u, 0, ((kHeight - 1) << 16) | (kWidth - 1), scene.origin})
            .Dwords({0x78011002u, 0, 0, kBindingTable})
            .Dwords({0x780D1C02u, kClipViewport, kSfViewport, 0})
            .Dwords({0x780F0000u, kScissor})
            .Dwords({0x780E0002u, kBlend | 1u, kDepthStencil | 1u, kColorCalculator | 1u})
            .Dwords({0x79050005u, (1u << 29) | scene.depthBufferFlags | (scene.depthFormat << 18) | (kWidth * 4 - 1), uint32_t(depth.gpu),
                     ((kHeight - 1) << 19) | ((kWidth - 1) << 6), 0, 0, 0})
            .Dwords({0x7B000004u | (scene.topology << 10), uint32_t(scene.vertices.size()), 0, 1, 0, 0})
            .End();
    }

    // Runs the scene with the width and reads the target back (first filled with 0x5A bytes).
    gpuModel::SImage Draw(const SScene& scene, EPixelWidth width)
    {
        memset(model.Memory().Bytes(target.gpu, kPitch * kHeight, "target"), 0x5A, kPitch * kHeight);
        model.SetPixelWidth(width);
        const std::string fault = gputest::RunFault(model, Batch(scene));
        EXPECT_EQ(fault, "");
        gpuModel::SSurface s;
        s.base = target.gpu;
        s.width = kWidth;
        s.height = kHeight;
        s.pitch = kPitch;
        s.format = (scene.surface0 >> 18) & 0x1FFu;
        s.bgra = s.format == 0x0C0;
        return gpuModel::ReadImage(model.Memory(), s);
    }

    gputest::CSimDevice device;
    CGpuModel model;
    SObject general, dynamic, surface, vertices, target, depth;
};

const std::vector<std::pair<const char*, EPixelWidth>> kWidths = {{"SIMD8", EPixelWidth::Simd8},
                                                                   {"SIMD16", EPixelWidth::Simd16}};
constexpr std::array<uint8_t, 4> kUntouched = {0x5A, 0x5A, 0x5A, 0x5A};

inline uint8_t Code(float f) { return uint8_t(std::lround(std::min(1.0f, std::max(0.0f, f)) * 255.0f)); }

// The screen-space weights of the vertices at the centre of pixel x, y; whether it lies inside (a centre
// on an edge fails the test: these triangles have none).
inline bool CentreWeights(const SVertex* v, uint32_t x, uint32_t y, double (&l)[3])
{
    const double px = x + 0.5, py = y + 0.5;
    const double area = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[1].y - v[0].y) * (v[2].x - v[0].x);
    bool inside = true;
    for (int k = 0; k < 3; ++k)
    {
        const SVertex &a = v[(k + 1) % 3], &b = v[(k + 2) % 3];
        l[k] = ((b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x)) / area;
        EXPECT_NE(l[k], 0.0) << "pixel " << x << ", " << y << " has its centre on an edge";
        inside = inside && l[k] > 0;
    }
    return inside;
}

inline SVertex At(float x, float y, std::array<float, 4> attribute = {0.25f, 0.5f, 0.75f, 1.0f})
{
    return {x, y, 0.5f, 1.0f, attribute};
}

} // namespace gpuraster
