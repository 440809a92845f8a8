// The render core 7 windower and colour calculator: the plug-in's pixel kernels (compiled for a key)
// dispatched on set-up primitives whose setup entries the test writes into the URB as the setup kernel
// lays them out (the plane coefficients from GL's interpolation rule), 8 and 16 pixels a thread; the
// covered pixels by the top-left rule, interpolated colours, a texture sample, depth, stencil and
// blending as the unit states say, and what the model does not implement failing loudly.
#include "tests/gpu/HandBatch.h"
#include "tests/programs/support/PixelProgramFixture.h"
#include "tools/GpuModel/Gen4Pipeline.h"
#include "tools/GpuModel/GpuModel.h"
#include "tools/GpuModel/RenderTarget.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{

using namespace GHAL3D;
using gpuModel::CModelFault;
using gpuModel::CUrb;
using gpuModel::EPixelWidth;
using gpuModel::EUrbUnit;
using gpuModel::SGen4SetupPrimitive;
using ::testing::HasSubstr;

// One object: unit states and viewports (general-state base), the binding table and surface states
// (surface-state base), the kernels (instruction base), the constants, the colour and depth buffers
// (16 x 16, 64 bytes a row) and a texture.
constexpr uint32_t kWindower = 0x000, kColorCalculator = 0x040, kStripsFans = 0x080, kSfViewport = 0x0C0,
                   kCcViewport = 0x0E0, kSamplers = 0x100, kBindingTable = 0x200, kTargetState = 0x240,
                   kTextureState = 0x280, kKernel = 0x1000, kKernelEnd = 0x8000, kConstants = 0x8000,
                   kColour = 0x9000, kDepth = 0xA000, kTexels = 0xB000;
constexpr uint32_t kSize = 16, kPitch = 64;
constexpr uint32_t kRGBA = 0x0C7, kD24S8 = 2;
constexpr uint32_t kBackground = 0x5A5A5A5Au;

// Blend factors and functions of the colour calculator.
constexpr uint32_t kOne = 1, kSrcAlpha = 3, kDstColour = 5, kZero = 0x11, kInvSrcAlpha = 0x13;
constexpr uint32_t kAdd = 0, kReverseSubtract = 2, kMax = 4;

// A vertex of a set-up primitive: window position (pixels, y down), depth, w and its attribute.
struct SVertex
{
    double x, y;
    float z, w;
    std::array<float, 4> a;
};

uint8_t Unorm8(double v)
{
    v = std::min(std::max(v, 0.0), 1.0);
    return uint8_t(std::lround(v * 255.0));
}

// GL's perspective-correct barycentric weights of the point in the triangle of window positions.
std::array<double, 3> Weights(const std::array<SVertex, 3>& v, double px, double py, bool perspective)
{
    const double area = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (v[1].y - v[0].y);
    std::array<double, 3> b{};
    for (int k = 0; k < 3; ++k)
    {
        const SVertex &p = v[(k + 1) % 3], &q = v[(k + 2) % 3];
        b[k] = ((p.x - px) * (q.y - py) - (q.x - px) * (p.y - py)) / area;
    }
    if (perspective)
    {
        const double sum = b[0] / v[0].w + b[1] / v[1].w + b[2] / v[2].w;
        for (int k = 0; k < 3; ++k)
            b[k] = b[k] / v[k].w / sum;
    }
    return b;
}

// Whether the centre of pixel (i, j) lies inside the triangle by the top-left rule (y down): inside
// every edge, or on an edge that is a top edge (horizontal, the inside below it) or a left edge.
bool CoversTopLeft(std::array<SVertex, 3> v, int i, int j)
{
    const double area = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[1].y - v[0].y) * (v[2].x - v[0].x);
    if (area < 0)
        std::swap(v[1], v[2]);
    const double px = i + 0.5, py = j + 0.5;
    for (int k = 0; k < 3; ++k)
    {
        const SVertex &a = v[k], &b = v[(k + 1) % 3];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double e = dx * (py - a.y) - dy * (px - a.x);
        const bool topOrLeft = dy < 0 || (dy == 0 && dx > 0);
        if (e < 0 || (e == 0 && !topOrLeft))
            return false;
    }
    return true;
}

// A scene: the object with the states, a URB with setup entries and the pixel program.
class CScene
{
public:
    CScene()
    {
        object = device.Object(0x10000);
        memory.Refresh();
        memset(memory.Bytes(object.gpu, 0x10000, "test"), 0, 0x10000);
        state.generalBase = state.surfaceBase = state.instructionBase = object.gpu;
        state.windowerState = kWindower;
        state.colorCalculatorState = kColorCalculator;
        state.stripsFansState = kStripsFans;
        state.bindingTables[4] = kBindingTable;
        state.commands[gpuModel::StateKey(0x79000000u)] = {0x79000002u, 0, ((kSize - 1) << 16) | (kSize - 1), 0};
        urb.SetPartition(EUrbUnit::StripsFans, {0, 6, 8});
        // Strips-and-fans: viewport 0 with its scissor rectangle, the scissor on; colour calculator:
        // the depth range 0 to 1.
        Put(kStripsFans + 20, kSfViewport);
        Put(kStripsFans + 24, 1u << 17);
        Scissor(0, 0, kSize - 1, kSize - 1);
        Put(kColorCalculator + 16, kCcViewport);
        Put(kCcViewport, gpuModel::AsBits(0.0f));
        Put(kCcViewport + 4, gpuModel::AsBits(1.0f));
        // The render target: a 2D R8G8B8A8 surface filled with the background.
        TargetState(0);
        for (uint32_t i = 0; i < kSize * kSize; ++i)
            Put(kColour + 4 * i, kBackground);
    }

    void Put(uint32_t offset, uint32_t value) { memory.Write32(object.gpu + offset, value, "test"); }
    uint32_t Get(uint32_t offset) const { return memory.Read32(object.gpu + offset, "test"); }
    void Or(uint32_t offset, uint32_t bits) { Put(offset, Get(offset) | bits); }

    void Scissor(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
    {
        Put(kSfViewport + 24, x0 | (y0 << 16));
        Put(kSfViewport + 28, x1 | (y1 << 16));
    }
    // Dword 0 of the target's surface state: 2D, R8G8B8A8, and `extra` (blend enable, write disables).
    void TargetState(uint32_t extra)
    {
        Put(kTargetState, (1u << 29) | (kRGBA << 18) | extra);
        Put(kTargetState + 4, uint32_t(object.gpu + kColour));
        Put(kTargetState + 8, ((kSize - 1) << 19) | ((kSize - 1) << 6));
        Put(kTargetState + 12, (kPitch - 1) << 3);
    }
    // A D24S8 depth buffer of `value` (depth in 23:0, stencil in 31:24).
    void DepthBuffer(uint32_t value)
    {
        state.commands[gpuModel::StateKey(0x79050000u)] = {
            0x79050004u, (1u << 29) | (kD24S8 << 18) | (kPitch - 1), uint32_t(object.gpu + kDepth),
            ((kSize - 1) << 19) | ((kSize - 1) << 6), 0, 0};
        for (uint32_t i = 0; i < kSize * kSize; ++i)
            Put(kDepth + 4 * i, value);
    }
    uint32_t Pixel(uint32_t x, uint32_t y) const { return Get(kColour + y * kPitch + 4 * x); }
    uint32_t DepthAt(uint32_t x, uint32_t y) const { return Get(kDepth + y * kPitch + 4 * x); }

    // The pixel shader compiled for the key; the windower state set from the program as the unit-state
    // builder sets it: kernel 0 the 8-pixel and kernel 2 the 16-pixel kernel, their register counts, the
    // payload start, the setup and constant read locations, the depth coefficient offset, the
    // binding-table entry count, the dispatch enables and thread dispatch.
    void Compile(const std::function<void(CPixelShader&)>& declare, const char* listing)
    {
        CPixelShader& shader = program.Shader();
        shader.DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
        declare(shader);
        programstest::SetKeyBit(program.Key(), 3, 21);
        ASSERT_TRUE(program.Assemble(listing));
        ASSERT_EQ(RETVAL_SUCCESS, program.Compile());
        CGen4PixelShaderCompiledProgram* p = program.Program();
        ASSERT_TRUE(p->CompiledFor8PixelDispatch());
        ASSERT_TRUE(p->CompiledFor16PixelDispatch());
        kSTD::CStream<CAllocator>* stream = p->GetProgram();
        ASSERT_LE(stream->GetTotal(), kKernelEnd - kKernel);
        memcpy(memory.Bytes(object.gpu + kKernel, stream->GetTotal(), "test"), stream->GetLinearAddress(),
               stream->GetTotal());
        auto code = [](uint32_t count) { return (count + 15) / 16 - 1; };
        Put(kWindower, (kKernel + p->GetSIMD8ProgramOffset()) | (code(p->GetSIMD8GRFRegisterCount()) << 1));
        Put(kWindower + 36, (kKernel + p->GetSIMD16ProgramOffset()) | (code(p->GetSIMD16GRFRegisterCount()) << 1));
        Put(kWindower + 4, (std::min(p->GetBindingTableEntryCount(), 16u) << 18) |
                               (p->GetDepthCoefficientURBReadOffset() << 8));
        Put(kWindower + 12, p->GetURBPayloadStartRegister() | (p->GetURBEntryReadOffset() << 4) |
                                (p->GetURBEntryReadLength() << 11) | (p->GetConstantURBEntryReadOffset() << 18) |
                                (p->GetConstantURBEntryReadLength() << 25));
        Put(kWindower + 20, 3u | (1u << 19) | (p->UsesSourceDepth() ? 1u << 20 : 0u));
        Put(kBindingTable + 4 * p->GetColorBufferBindingTableIndex(0), kTargetState);
    }
    void ColourShader(SHADER_INTERPOLATION_MODE mode)
    {
        Compile([mode](CPixelShader& s) { s.DeclareInput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW, mode); },
                "mov o0, v0\nret\nend");
    }

    // The setup entry of a triangle as the setup kernel writes it: element 0 the position (x, y, z and
    // 1/w), element 1 the attribute (divided by w when it is perspective-corrected); each element's
    // plane through the three vertices, with vertex 0 as the origin, in rows 0 (x coefficient), 1 (y
    // coefficient) and 2 (value at vertex 0), element 0 in dwords 0-3 and element 1 in dwords 4-7.
    SGen4SetupPrimitive Triangle(const std::array<SVertex, 3>& v, bool perspective, bool backFacing = false)
    {
        SGen4SetupPrimitive p;
        for (int k = 0; k < 3; ++k)
        {
            p.triangle.vertices[k].x = int64_t(std::lround(v[k].x * gpuModel::kSubpixel));
            p.triangle.vertices[k].y = int64_t(std::lround(v[k].y * gpuModel::kSubpixel));
            p.triangle.vertices[k].z = v[k].z;
            p.triangle.vertices[k].inverseW = 1.0f / v[k].w;
        }
        p.triangle.backFacing = backFacing;
        p.setupHandle = urb.Allocate(EUrbUnit::StripsFans, "test");
        const double x1 = v[1].x - v[0].x, y1 = v[1].y - v[0].y, x2 = v[2].x - v[0].x, y2 = v[2].y - v[0].y;
        const double det = x1 * y2 - x2 * y1;
        std::vector<uint32_t> rows(24);
        for (int e = 0; e < 2; ++e)
        {
            for (int c = 0; c < 4; ++c)
            {
                double a[3];
                for (int k = 0; k < 3; ++k)
                {
                    const double position[4] = {v[k].x, v[k].y, v[k].z, 1.0 / v[k].w};
                    a[k] = e == 0 ? position[c] : v[k].a[c] / (perspective ? v[k].w : 1.0f);
                }
                const double cx = ((a[1] - a[0]) * y2 - (a[2] - a[0]) * y1) / det;
                const double cy = ((a[2] - a[0]) * x1 - (a[1] - a[0]) * x2) / det;
                rows[4 * e + c] = gpuModel::AsBits(float(cx));
                rows[8 + 4 * e + c] = gpuModel::AsBits(float(cy));
                rows[16 + 4 * e + c] = gpuModel::AsBits(float(a[0]));
            }
        }
        urb.Write(p.setupHandle, 0, rows, "test");
        return p;
    }

    gpuModel::SPixelCounts Run(const std::vector<SGen4SetupPrimitive>& primitives, EPixelWidth width)
    {
        gpuModel::SGen4Run run{memory, state, urb, "batch offset 0x40: 3DPrimitive"};
        run.pixelWidth = width;
        const gpuModel::SPixelCounts counts = gpuModel::RunGen4Pixel(run, primitives);
        threads = run.threads;
        depthCount = run.depthCount;
        return counts;
    }
    std::string FaultOf(const std::vector<SGen4SetupPrimitive>& primitives, EPixelWidth width = EPixelWidth::Simd8)
    {
        try
        {
            Run(primitives, width);
        }
        catch (const CModelFault& fault)
        {
            return fault.what();
        }
        return "no fault";
    }

    // Expects every pixel: `want` where it gives a value, else the background.
    void ExpectImage(const std::function<bool(int, int, uint32_t&)>& want)
    {
        for (int y = 0; y < int(kSize); ++y)
        {
            for (int x = 0; x < int(kSize); ++x)
            {
                uint32_t expected = kBackground;
                want(x, y, expected);
                const uint32_t got = Pixel(uint32_t(x), uint32_t(y));
                bool close = true;
                for (int c = 0; c < 4; ++c)
                    close = close && std::abs(int(got >> (8 * c) & 0xFF) - int(expected >> (8 * c) & 0xFF)) <= 1;
                EXPECT_TRUE(close) << "pixel " << x << ", " << y << ": " << std::hex << got << " for " << expected;
            }
        }
    }

    gputest::CSimDevice device;
    gputest::SObject object;
    gpuModel::CGpuMemory memory;
    gpuModel::SGen4State state;
    CUrb urb;
    programstest::CPixelProgramFixture program{7};
    uint32_t threads = 0;
    uint64_t depthCount = 0;
};

const std::vector<std::pair<const char*, EPixelWidth>> kWidths = {{"8 pixels", EPixelWidth::Simd8},
                                                                   {"16 pixels", EPixelWidth::Simd16}};

uint32_t Rgba(const std::array<double, 4>& c)
{
    return uint32_t(Unorm8(c[0])) | uint32_t(Unorm8(c[1])) << 8 | uint32_t(Unorm8(c[2])) << 16 |
           uint32_t(Unorm8(c[3])) << 24;
}

// The covered pixels of triangles with edges through pixel centres, both windings, take the colour GL
// interpolates at their centres (perspective-correct, and without perspective), on both widths.
TEST(GpuModelGen4Pixel, CoverageByTheTopLeftRuleAndInterpolatedColour)
{
    const std::array<float, 4> red{1, 0, 0, 1}, green{0, 1, 0, 0.5f}, blue{0, 0, 1, 0};
    const struct
    {
        const char* name;
        std::array<SVertex, 3> v;
        SHADER_INTERPOLATION_MODE mode;
    } cases[] = {
        // Top edge y = 1.5 and left edge x = 2.5 through centres (in), the long edge x + y = 12 (out).
        {"top-left edges", {{{2.5, 1.5, 0.5f, 1, red}, {10.5, 1.5, 0.5f, 1, green}, {2.5, 9.5, 0.5f, 1, blue}}},
         SHADER_INTERPOLATION_LINEAR_NOPERSPECTIVE},
        // The other winding, bottom edge y = 12.5 and right edge x = 12.5 (out), the long edge (in).
        {"bottom-right edges", {{{12.5, 12.5, 0.5f, 1, red}, {12.5, 4.5, 0.5f, 1, green}, {4.5, 12.5, 0.5f, 1, blue}}},
         SHADER_INTERPOLATION_LINEAR_NOPERSPECTIVE},
        {"perspective", {{{0.25, 0.75, 0.2f, 1, red}, {15.5, 3.0, 0.5f, 4, green}, {5.0, 15.75, 0.8f, 2, blue}}},
         SHADER_INTERPOLATION_LINEAR},
    };
    for (const auto& c : cases)
    {
        for (const auto& [widthName, width] : kWidths)
        {
            SCOPED_TRACE(std::string(c.name) + ", " + widthName);
            CScene s;
            s.ColourShader(c.mode);
            const bool perspective = c.mode == SHADER_INTERPOLATION_LINEAR;
            const gpuModel::SPixelCounts counts = s.Run({s.Triangle(c.v, perspective)}, width);
            uint64_t covered = 0;
            s.ExpectImage(
                [&](int x, int y, uint32_t& want)
                {
                    if (!CoversTopLeft(c.v, x, y))
                        return false;
                    ++covered;
                    const std::array<double, 3> b = Weights(c.v, x + 0.5, y + 0.5, perspective);
                    std::array<double, 4> colour{};
                    for (int k = 0; k < 3; ++k)
                        for (int i = 0; i < 4; ++i)
                            colour[i] += b[k] * c.v[k].a[i];
                    want = Rgba(colour);
                    return true;
                });
            EXPECT_EQ(covered, counts.covered);
            EXPECT_EQ(covered, counts.written);
            EXPECT_GT(s.threads, 0u);
            EXPECT_EQ(s.threads, width == EPixelWidth::Simd8 ? counts.simd8 : counts.simd16);
            EXPECT_EQ(0u, width == EPixelWidth::Simd8 ? counts.simd16 : counts.simd8);
            EXPECT_EQ(0u, s.urb.LiveCount(EUrbUnit::StripsFans)) << "the setup entry is released";
        }
    }
}

} // namespace
