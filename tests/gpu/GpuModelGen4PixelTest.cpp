// The render core 7 windower and colour calculator: the plug-in's pixel kernels (compiled for a key)
// dispatched on set-up primitives whose setup entries the test writes into the URB as the setup kernel
// lays them out (the plane coefficients from GL's interpolation rule), 8 and 16 pixels a thread; the
// covered pixels by the top-left rule, interpolated colours, a texture sample, depth, stencil and
// blending as the unit states say, and what the model does not implement failing loudly.
#include "platform/framework/DrawSession.h"
#include "tests/gpu/HandBatch.h"
#include "tests/gpu/LoadedPlugin.h"
#include "tests/programs/support/PixelProgramFixture.h"
#include "tools/GpuModel/Gen4Pipeline.h"
#include "tools/GpuModel/Gen4Streamer.h"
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
        state.commands[gpuModel::StateKey(0x79000000u)] = {0x79000002u, 0, ((kSize - 1) << 16) | (kSize - 1),
                                                           0};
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
    // The constant URB entry as a ConstantBuffer command loads it: `rows` rows from kConstants.
    void LoadConstantEntry(uint32_t rows)
    {
        state.constantBufferValid = true;
        state.constantBuffer = object.gpu + kConstants;
        state.constantData.resize(8ull * rows);
        for (uint32_t i = 0; i < 8 * rows; ++i)
            state.constantData[i] = memory.Read32(object.gpu + kConstants + 4 * i, "test");
    }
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
        state.commands[gpuModel::StateKey(0x79050000u)] = {0x79050004u,
                                                           (1u << 29) | (kD24S8 << 18) | (kPitch - 1),
                                                           uint32_t(object.gpu + kDepth),
                                                           ((kSize - 1) << 19) | ((kSize - 1) << 6),
                                                           0,
                                                           0};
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
        Put(kWindower + 36,
            (kKernel + p->GetSIMD16ProgramOffset()) | (code(p->GetSIMD16GRFRegisterCount()) << 1));
        Put(kWindower + 4, (std::min(p->GetBindingTableEntryCount(), 16u) << 18) |
                               (p->GetDepthCoefficientURBReadOffset() << 8));
        Put(kWindower + 12, p->GetURBPayloadStartRegister() | (p->GetURBEntryReadOffset() << 4) |
                                (p->GetURBEntryReadLength() << 11) |
                                (p->GetConstantURBEntryReadOffset() << 18) |
                                (p->GetConstantURBEntryReadLength() << 25));
        Put(kWindower + 20, 3u | (1u << 19) | (p->UsesSourceDepth() ? 1u << 20 : 0u) |
                                (p->ComputesDepth(&shader) ? 1u << 21 : 0u) |
                                (p->KillsPixel(&shader) ? 1u << 22 : 0u));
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

    // The setup entry of a triangle as the setup kernel writes it in its barycentric mode: pair 0 the
    // planes of the position (x, y, z and 1/w) and of the barycentric element, which carries (0, 0, 0, 0)
    // at vertex 0, (1/w1, 0, 1, 0) at vertex 1 and (0, 1/w2, 0, 1) at vertex 2; pair 1 the attributes
    // `a` (element 2, dwords 0-3) and `second` (element 3, dwords 4-7), each as its change towards
    // vertex 1 (row 3), towards vertex 2 (row 4) and its value at vertex 0 (row 5).
    SGen4SetupPrimitive BarycentricTriangle(const std::array<SVertex, 3>& v,
                                            const std::array<std::array<float, 4>, 3>& second)
    {
        SGen4SetupPrimitive p;
        for (int k = 0; k < 3; ++k)
        {
            p.triangle.vertices[k].x = int64_t(std::lround(v[k].x * gpuModel::kSubpixel));
            p.triangle.vertices[k].y = int64_t(std::lround(v[k].y * gpuModel::kSubpixel));
            p.triangle.vertices[k].z = v[k].z;
            p.triangle.vertices[k].inverseW = 1.0f / v[k].w;
        }
        p.setupHandle = urb.Allocate(EUrbUnit::StripsFans, "test");
        const double x1 = v[1].x - v[0].x, y1 = v[1].y - v[0].y, x2 = v[2].x - v[0].x, y2 = v[2].y - v[0].y;
        const double det = x1 * y2 - x2 * y1;
        std::vector<uint32_t> rows(48);
        for (int e = 0; e < 2; ++e)
        {
            for (int c = 0; c < 4; ++c)
            {
                double a[3];
                for (int k = 0; k < 3; ++k)
                {
                    const double position[4] = {v[k].x, v[k].y, v[k].z, 1.0 / v[k].w};
                    const double barycentric[3][4] = {
                        {0, 0, 0, 0}, {1.0 / v[1].w, 0, 1, 0}, {0, 1.0 / v[2].w, 0, 1}};
                    a[k] = e == 0 ? position[c] : barycentric[k][c];
                }
                rows[4 * e + c] = gpuModel::AsBits(float(((a[1] - a[0]) * y2 - (a[2] - a[0]) * y1) / det));
                rows[8 + 4 * e + c] =
                    gpuModel::AsBits(float(((a[2] - a[0]) * x1 - (a[1] - a[0]) * x2) / det));
                rows[16 + 4 * e + c] = gpuModel::AsBits(float(a[0]));
            }
        }
        for (int c = 0; c < 4; ++c)
        {
            rows[24 + c] = gpuModel::AsBits(v[1].a[c] - v[0].a[c]);
            rows[32 + c] = gpuModel::AsBits(v[2].a[c] - v[0].a[c]);
            rows[40 + c] = gpuModel::AsBits(v[0].a[c]);
            rows[28 + c] = gpuModel::AsBits(second[1][c] - second[0][c]);
            rows[36 + c] = gpuModel::AsBits(second[2][c] - second[0][c]);
            rows[44 + c] = gpuModel::AsBits(second[0][c]);
        }
        urb.Write(p.setupHandle, 0, rows, "test");
        return p;
    }

    // A triangle over the whole target, its attribute `a` at every vertex and depth z = x / 16 (the
    // window x of the point).
    SGen4SetupPrimitive Cover(const std::array<float, 4>& a, bool backFacing = false)
    {
        return Triangle({{{0, 0, 0.0f, 1, a}, {32, 0, 2.0f, 1, a}, {0, 32, 0.0f, 1, a}}}, false, backFacing);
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
    std::string FaultOf(const std::vector<SGen4SetupPrimitive>& primitives,
                        EPixelWidth width = EPixelWidth::Simd8)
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
                    close =
                        close && std::abs(int(got >> (8 * c) & 0xFF) - int(expected >> (8 * c) & 0xFF)) <= 1;
                EXPECT_TRUE(close) << "pixel " << x << ", " << y << ": " << std::hex << got << " for "
                                   << expected;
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
        {"top-left edges",
         {{{2.5, 1.5, 0.5f, 1, red}, {10.5, 1.5, 0.5f, 1, green}, {2.5, 9.5, 0.5f, 1, blue}}},
         SHADER_INTERPOLATION_LINEAR_NOPERSPECTIVE},
        // The other winding, bottom edge y = 12.5 and right edge x = 12.5 (out), the long edge (in).
        {"bottom-right edges",
         {{{12.5, 12.5, 0.5f, 1, red}, {12.5, 4.5, 0.5f, 1, green}, {4.5, 12.5, 0.5f, 1, blue}}},
         SHADER_INTERPOLATION_LINEAR_NOPERSPECTIVE},
        {"perspective",
         {{{0.25, 0.75, 0.2f, 1, red}, {15.5, 3.0, 0.5f, 4, green}, {5.0, 15.75, 0.8f, 2, blue}}},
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

// A line and a point through the windower: the pixels GL's rules give (a horizontal line by the
// diamond-exit rule: from the pixel of its start up to the one before its end; a 2 x 2 point square),
// coloured as GL interpolates along the line, t = ((p - p0) . d) / |d|^2, from the setup entry of the
// setup kernel's line form (vertex 0 the origin) and, for the point, a constant colour.
TEST(GpuModelGen4Pixel, LineAndPoint)
{
    const std::array<float, 4> red{1, 0, 0, 1}, blue{0, 0, 1, 0};
    for (const auto& [widthName, width] : kWidths)
    {
        SCOPED_TRACE(widthName);
        {
            CScene s;
            s.ColourShader(SHADER_INTERPOLATION_LINEAR_NOPERSPECTIVE);
            const std::array<SVertex, 3> v = {
                {{2.5, 4.5, 0.5f, 1, red}, {12.5, 4.5, 0.5f, 1, blue}, {2.5, 4.5, 0.5f, 1, red}}};
            SGen4SetupPrimitive p = s.Triangle({{v[0], v[1], {2.5, 5.5, 0.5f, 1, red}}}, false);
            p.triangle.kind = gpuModel::EPrimitiveKind::Line;
            p.triangle.vertices[2] = p.triangle.vertices[0];
            // The line form: Cx = dA dx / |d|^2, Cy = dA dy / |d|^2 (here dy = 0), the value at vertex 0.
            std::vector<uint32_t> rows(24);
            for (int c = 0; c < 4; ++c)
            {
                const double position[2][4] = {{2.5, 4.5, 0.5, 1}, {12.5, 4.5, 0.5, 1}};
                rows[c] = gpuModel::AsBits(float((position[1][c] - position[0][c]) * 10 / 100.0));
                rows[16 + c] = gpuModel::AsBits(float(position[0][c]));
                rows[4 + c] = gpuModel::AsBits(float((v[1].a[c] - v[0].a[c]) * 10 / 100.0));
                rows[20 + c] = gpuModel::AsBits(v[0].a[c]);
            }
            s.urb.Release(p.setupHandle, "test");
            p.setupHandle = s.urb.Allocate(EUrbUnit::StripsFans, "test");
            s.urb.Write(p.setupHandle, 0, rows, "test");
            const gpuModel::SPixelCounts counts = s.Run({p}, width);
            EXPECT_EQ(10u, counts.written);
            s.ExpectImage(
                [&](int x, int y, uint32_t& want)
                {
                    if (y != 4 || x < 2 || x > 11)
                        return false;
                    const double t = (x + 0.5 - 2.5) / 10.0;
                    want = Rgba({1 - t, 0, t, 1 - t});
                    return true;
                });
        }
        {
            CScene s;
            s.ColourShader(SHADER_INTERPOLATION_LINEAR_NOPERSPECTIVE);
            // A point of size 2 at 6, 6: its square's corners top left, top right, bottom left.
            SGen4SetupPrimitive p =
                s.Triangle({{{5, 5, 0.5f, 1, red}, {7, 5, 0.5f, 1, red}, {5, 7, 0.5f, 1, red}}}, false);
            p.triangle.kind = gpuModel::EPrimitiveKind::Point;
            const gpuModel::SPixelCounts counts = s.Run({p}, width);
            EXPECT_EQ(4u, counts.written);
            s.ExpectImage(
                [&](int x, int y, uint32_t& want)
                {
                    if (x < 5 || x > 6 || y < 5 || y > 6)
                        return false;
                    want = 0xFF0000FFu;
                    return true;
                });
        }
    }
}

// Only pixels inside the drawing rectangle and, where the strips-and-fans state enables it, the scissor
// rectangle of its viewport 0 are drawn (both inclusive).
TEST(GpuModelGen4Pixel, DrawingRectangleAndScissor)
{
    for (const bool scissor : {true, false})
    {
        SCOPED_TRACE(scissor ? "scissor on" : "scissor off");
        CScene s;
        s.ColourShader(SHADER_INTERPOLATION_LINEAR_NOPERSPECTIVE);
        s.state.commands[gpuModel::StateKey(0x79000000u)] = {0x79000002u, (1u << 16) | 2u, (14u << 16) | 11u,
                                                             0};
        s.Scissor(3, 2, 13, 9);
        if (!scissor)
            s.Put(kStripsFans + 24, 0);
        const gpuModel::SPixelCounts counts = s.Run({s.Cover({1, 0, 0, 1})}, EPixelWidth::Simd16);
        uint64_t inside = 0;
        s.ExpectImage(
            [&](int x, int y, uint32_t& want)
            {
                const bool in =
                    x >= (scissor ? 3 : 2) && x <= 11 && y >= (scissor ? 2 : 1) && y <= (scissor ? 9 : 14);
                if (!in)
                    return false;
                ++inside;
                want = 0xFF0000FFu;
                return true;
            });
        EXPECT_EQ(inside, counts.covered);
    }
}

// Nearest samples of a 4 x 4 texture at u = x / 16, v = y / 16: pixel (i, j) takes texel (i / 4, j / 4).
TEST(GpuModelGen4Pixel, TextureSample)
{
    for (const auto& [widthName, width] : kWidths)
    {
        SCOPED_TRACE(widthName);
        CScene s;
        s.Compile(
            [](CPixelShader& shader)
            {
                shader.DeclareInput(0, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW,
                                    SHADER_INTERPOLATION_LINEAR_NOPERSPECTIVE);
                shader.DeclareResource(0, SHADER_RESOURCE_2D, SHADER_RESOURCE_RETURN_TYPE(0));
                shader.DeclareSampler(0);
            },
            "sample o0, v0, t0, s0\nret\nend");
        auto texel = [](uint32_t x, uint32_t y)
        { return 0xFF000000u | (40 * x + 10) | (60 * y + 5) << 8 | (x * y) << 16; };
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                s.Put(kTexels + 16 * y + 4 * x, texel(x, y));
        s.Put(kTextureState, (1u << 29) | (kRGBA << 18));
        s.Put(kTextureState + 4, uint32_t(s.object.gpu + kTexels));
        s.Put(kTextureState + 8, (3u << 19) | (3u << 6));
        s.Put(kTextureState + 12, 15u << 3);
        s.Put(kBindingTable + 4 * s.program.Program()->GetResourceBindingTableIndex(0), kTextureState);
        // Nearest filters, clamp in s, t and r (2), the cube control bit the plug-in sets; one sampler.
        s.Put(kSamplers + 4, (2u << 6) | (2u << 3) | 2u | (1u << 9));
        s.Put(kWindower + 16, kSamplers | (1u << 2));
        const std::array<SVertex, 3> v = {
            {{0, 0, 0.5f, 1, {0, 0, 0, 1}}, {32, 0, 0.5f, 1, {2, 0, 0, 1}}, {0, 32, 0.5f, 1, {0, 2, 0, 1}}}};
        s.Run({s.Triangle(v, false)}, width);
        s.ExpectImage(
            [&](int x, int y, uint32_t& want)
            {
                want = texel(uint32_t(x) / 4, uint32_t(y) / 4);
                return true;
            });
    }
}

// GL's depth test of the 24-bit code of z = (x + 0.5) / 16 against a buffer of 0.5, with and without
// the depth write; the depth count of the windower's statistics counts the pixels that pass.
TEST(GpuModelGen4Pixel, DepthTestAndWrite)
{
    const uint32_t stored = 0x800000u;
    const struct
    {
        uint32_t function;
        bool write;
        bool dispatch = true; // windower dword 5 bit 19: without it the tests and writes of depth alone
    } cases[] = {{2, true}, {5, true},  {4, false}, {0, true},
                 {1, true}, {7, false}, {6, true},  {2, true, false}};
    auto compare = [](uint32_t f, uint32_t a, uint32_t b)
    {
        switch (f)
        {
        case 0:
            return true;
        case 1:
            return false;
        case 2:
            return a < b;
        case 3:
            return a == b;
        case 4:
            return a <= b;
        case 5:
            return a > b;
        case 6:
            return a != b;
        default:
            return a >= b;
        }
    };
    const std::array<float, 4> colour{0.2f, 0.4f, 0.6f, 0.8f};
    for (const auto& c : cases)
    {
        for (const auto& [widthName, width] : kWidths)
        {
            SCOPED_TRACE("function " + std::to_string(c.function) + (c.write ? " with write" : "") +
                         (c.dispatch ? ", " : " without thread dispatch, ") + widthName);
            CScene s;
            s.ColourShader(SHADER_INTERPOLATION_LINEAR_NOPERSPECTIVE);
            s.DepthBuffer(stored);
            s.Put(kColorCalculator + 8, (1u << 15) | (c.function << 12) | (c.write ? 1u << 11 : 0u));
            s.Or(kWindower + 16, 1u); // statistics
            if (!c.dispatch)
                s.Put(kWindower + 20, s.Get(kWindower + 20) & ~(1u << 19));
            const gpuModel::SPixelCounts counts = s.Run({s.Cover(colour)}, width);
            uint64_t passed = 0;
            for (uint32_t y = 0; y < kSize; ++y)
            {
                for (uint32_t x = 0; x < kSize; ++x)
                {
                    const double z = std::min((x + 0.5) / 16.0, 1.0);
                    const uint32_t code = uint32_t(std::lround(z * 0xFFFFFF));
                    const bool pass = compare(c.function, code, stored);
                    passed += pass ? 1 : 0;
                    EXPECT_EQ(pass && c.dispatch ? Rgba({0.2, 0.4, 0.6, 0.8}) : kBackground, s.Pixel(x, y))
                        << x << ", " << y;
                    EXPECT_EQ(pass && c.write ? code : stored, s.DepthAt(x, y)) << x << ", " << y;
                }
            }
            EXPECT_EQ(passed, counts.passed);
            EXPECT_EQ(passed, s.depthCount);
        }
    }
}

// A kernel that computes depth, its red ((x + 0.5) / 16): the depth test (greater than 0.5) and write
// take the depth its writes carry, not the interpolated 0.25.
TEST(GpuModelGen4Pixel, ComputedDepth)
{
    for (const auto& [widthName, width] : kWidths)
    {
        SCOPED_TRACE(widthName);
        CScene s;
        // Key bit 1 of the first flag word: the render-target write carries the source depth.
        programstest::SetKeyBit(s.program.Key(), 3, 1);
        s.Compile(
            [](CPixelShader& shader)
            {
                shader.DeclareInput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW,
                                    SHADER_INTERPOLATION_LINEAR_NOPERSPECTIVE);
                shader.DeclareOutput(1, SHADER_USAGE_DEPTH, 0, SHADER_MASK_X);
            },
            "mov o0, v0\nmov o1.x, v0.x\nret\nend");
        ASSERT_NE(0u, s.Get(kWindower + 20) & (1u << 21)) << "the kernel computes depth";
        s.DepthBuffer(0x800000u);
        s.Put(kColorCalculator + 8, (1u << 15) | (5u << 12) | (1u << 11)); // greater, with write
        const std::array<SVertex, 3> v = {{{0, 0, 0.25f, 1, {0, 0, 0, 1}},
                                           {32, 0, 0.25f, 1, {2, 0, 0, 1}},
                                           {0, 32, 0.25f, 1, {0, 0, 0, 1}}}};
        const gpuModel::SPixelCounts counts = s.Run({s.Triangle(v, false)}, width);
        EXPECT_EQ(kSize * kSize / 2, counts.passed);
        for (uint32_t y = 0; y < kSize; ++y)
        {
            for (uint32_t x = 0; x < kSize; ++x)
            {
                const double red = (x + 0.5) / 16;
                const bool pass = x >= 8;
                EXPECT_EQ(pass ? Rgba({red, 0, 0, 1}) : kBackground, s.Pixel(x, y)) << x << ", " << y;
                EXPECT_EQ(pass ? uint32_t(std::lround(red * 0xFFFFFF)) : 0x800000u, s.DepthAt(x, y))
                    << x << ", " << y;
            }
        }
    }
}

// A null render target (surface type 7, as a depth clear binds it): the kernel's writes store no colour,
// the depth test and write still happen.
TEST(GpuModelGen4Pixel, NullTargetTakesDepthOnly)
{
    CScene s;
    s.ColourShader(SHADER_INTERPOLATION_LINEAR_NOPERSPECTIVE);
    s.Put(kTargetState, (7u << 29) | (kRGBA << 18));
    s.DepthBuffer(0x800000u);
    s.Put(kColorCalculator + 8, (1u << 15) | (0u << 12) | (1u << 11));
    const gpuModel::SPixelCounts counts = s.Run({s.Cover({1, 0, 0, 1})}, EPixelWidth::Simd16);
    EXPECT_EQ(0u, counts.written);
    EXPECT_EQ(kSize * kSize, counts.passed);
    for (uint32_t y = 0; y < kSize; ++y)
    {
        for (uint32_t x = 0; x < kSize; ++x)
        {
            EXPECT_EQ(kBackground, s.Pixel(x, y));
            EXPECT_EQ(uint32_t(std::lround(std::min((x + 0.5) / 16.0, 1.0) * 0xFFFFFF)), s.DepthAt(x, y));
        }
    }
}

// GL's stencil test and operations, the front face's and, two-sided, the back face's fields.
TEST(GpuModelGen4Pixel, Stencil)
{
    constexpr uint32_t kKeep = 0, kReplace = 2, kIncrement = 3, kInvert = 7;
    constexpr uint32_t kNever = 1, kLess = 2, kEqual = 3, kNotEqual = 6;
    const struct
    {
        const char* name;
        bool back, twoSided;
        uint32_t function, reference, testMask, writeMask, fail, depthFail, pass;
        uint32_t depthFunction; // the depth test of z against 0.5 (never: every pixel fails it)
        uint32_t stored;        // stencil of every pixel
        bool drawn;
        uint32_t after; // stencil afterwards
    } cases[] = {
        {"equal passes, replace", false, false, kEqual, 0x35, 0xFF, 0xFF, kKeep, kKeep, kReplace, 0, 0x35,
         true, 0x35},
        {"masked equal", false, false, kEqual, 0x0F, 0x0F, 0xF0, kKeep, kKeep, kReplace, 0, 0x3F, true, 0x0F},
        {"not equal fails, increment", false, false, kNotEqual, 0x35, 0xFF, 0xFF, kIncrement, kKeep, kKeep, 0,
         0x35, false, 0x36},
        {"depth fails, invert under the write mask", false, false, kEqual, 0x35, 0xFF, 0x0F, kKeep, kInvert,
         kKeep, kNever, 0x35, false, 0x3A},
        {"reference less than stored", false, false, kLess, 0x10, 0xFF, 0xFF, kKeep, kKeep, kInvert, 0, 0x20,
         true, 0xDF},
        {"back face, two-sided", true, true, kEqual, 0x35, 0xFF, 0xFF, kKeep, kKeep, kReplace, 0, 0x35, true,
         0x35},
        {"back face, one-sided, front fields", true, false, kEqual, 0x35, 0xFF, 0xFF, kKeep, kKeep, kReplace,
         0, 0x35, true, 0x35},
    };
    const std::array<float, 4> colour{1, 0, 0, 1};
    for (const auto& c : cases)
    {
        for (const auto& [widthName, width] : kWidths)
        {
            SCOPED_TRACE(std::string(c.name) + ", " + widthName);
            CScene s;
            s.ColourShader(SHADER_INTERPOLATION_LINEAR_NOPERSPECTIVE);
            s.DepthBuffer(c.stored << 24 | 0xFFFFFFu);
            const uint32_t face = c.function << 12 | c.fail << 9 | c.depthFail << 6 | c.pass << 3;
            // Two-sided: the front face's fields hold a test that always fails, so that reading them for a
            // back face shows.
            const uint32_t front = c.twoSided
                                       ? kNever << 28
                                       : c.function << 28 | c.fail << 25 | c.depthFail << 22 | c.pass << 19;
            s.Put(kColorCalculator, 1u << 31 | 1u << 18 | front | (c.twoSided ? 1u << 15 | face : 0u));
            const uint32_t masks = c.testMask << 16 | c.writeMask << 8;
            s.Put(kColorCalculator + 4,
                  (c.twoSided ? 0x77u << 24 : c.reference << 24 | masks) | (c.twoSided ? c.reference : 0u));
            s.Put(kColorCalculator + 8, (c.twoSided ? c.testMask << 24 | c.writeMask << 16 : 0u) |
                                            (c.depthFunction != 0 ? 1u << 15 | c.depthFunction << 12 : 0u));
            s.Run({s.Cover(colour, c.back)}, width);
            for (uint32_t y = 0; y < kSize; ++y)
            {
                for (uint32_t x = 0; x < kSize; ++x)
                {
                    EXPECT_EQ(c.drawn ? 0xFF0000FFu : kBackground, s.Pixel(x, y)) << x << ", " << y;
                    EXPECT_EQ(c.after, s.DepthAt(x, y) >> 24) << x << ", " << y;
                }
            }
        }
    }
}

// GL's blend equation on the colour the kernel writes and the target's, with the factors and functions
// of the colour calculator and the target's blend enable; the channel write disables of the surface.
TEST(GpuModelGen4Pixel, BlendAndWriteDisables)
{
    const double dst = double(0x5A) / 255.0;
    const struct
    {
        const char* name;
        uint32_t function, source, destination;
        bool independent;
        uint32_t alphaFunction, alphaSource, alphaDestination;
        uint32_t disables; // surface state dword 0 bits 17:14
        std::array<double, 4> want;
        bool targetBlend = true; // surface state dword 0 bit 13
    } cases[] = {
        {"source alpha, one minus source alpha",
         kAdd,
         kSrcAlpha,
         kInvSrcAlpha,
         false,
         0,
         0,
         0,
         0,
         {0.8 * 0.6 + dst * 0.4, 0.4 * 0.6 + dst * 0.4, 0.2 * 0.6 + dst * 0.4, 0.6 * 0.6 + dst * 0.4}},
        {"reverse subtract, independent alpha maximum",
         kReverseSubtract,
         kOne,
         kOne,
         true,
         kMax,
         kOne,
         kOne,
         0,
         {dst - 0.8, dst - 0.4, dst - 0.2, std::max(0.6, dst)}},
        {"destination colour times zero",
         kAdd,
         kDstColour,
         kZero,
         false,
         0,
         0,
         0,
         0,
         {0.8 * dst, 0.4 * dst, 0.2 * dst, 0.6 * dst}},
        {"green and alpha writes disabled",
         kAdd,
         kOne,
         kZero,
         false,
         0,
         0,
         0,
         (1u << 15) | (1u << 17),
         {0.8, dst, 0.2, dst}},
        {"independent alpha keeps the target's",
         kAdd,
         kOne,
         kZero,
         true,
         kAdd,
         kZero,
         kOne,
         0,
         {0.8, 0.4, 0.2, dst}},
        {"the target's blend enable off",
         kAdd,
         kSrcAlpha,
         kInvSrcAlpha,
         false,
         0,
         0,
         0,
         0,
         {0.8, 0.4, 0.2, 0.6},
         false},
    };
    for (const auto& c : cases)
    {
        for (const auto& [widthName, width] : kWidths)
        {
            SCOPED_TRACE(std::string(c.name) + ", " + widthName);
            CScene s;
            s.ColourShader(SHADER_INTERPOLATION_LINEAR_NOPERSPECTIVE);
            s.TargetState((c.targetBlend ? 1u << 13 : 0u) | c.disables);
            s.Put(kColorCalculator + 12, (1u << 12) | (c.independent ? 1u << 13 : 0u));
            s.Put(kColorCalculator + 20,
                  c.alphaFunction << 12 | c.alphaSource << 7 | c.alphaDestination << 2);
            s.Put(kColorCalculator + 24, c.function << 29 | c.source << 24 | c.destination << 19);
            s.Run({s.Cover({0.8f, 0.4f, 0.2f, 0.6f})}, width);
            s.ExpectImage(
                [&](int, int, uint32_t& want)
                {
                    want = Rgba(c.want);
                    return true;
                });
        }
    }
}

// The alpha test of the colour calculator on the alpha the kernel writes, a = (x + 0.5) / 16, against the
// float or the 8-bit reference: a pixel that fails it neither takes the colour nor writes its depth.
TEST(GpuModelGen4Pixel, AlphaTestBeforeTheDepthWrite)
{
    constexpr uint32_t kGreater = 5, kLessEqual = 4;
    const struct
    {
        uint32_t function;
        bool floatReference;
        uint32_t reference;      // float bits or an 8-bit code
        int firstPass, lastPass; // the columns that pass
    } cases[] = {
        {kGreater, true, gpuModel::AsBits(0.5f), 8, 15},
        {kLessEqual, true, gpuModel::AsBits(0.25f), 0, 3},
        // 8 bits: the nearest code of 255 a is at most 64 for a = (x + 0.5) / 16 up to x = 3 (63.75); x = 4
        // gives 71.7.
        {kLessEqual, false, 64, 0, 3},
    };
    for (const auto& c : cases)
    {
        for (const auto& [widthName, width] : kWidths)
        {
            SCOPED_TRACE("function " + std::to_string(c.function) +
                         (c.floatReference ? " float, " : " 8-bit, ") + widthName);
            CScene s;
            s.ColourShader(SHADER_INTERPOLATION_LINEAR_NOPERSPECTIVE);
            s.DepthBuffer(0xFFFFFFu);
            s.Put(kColorCalculator + 8, (1u << 15) | (0u << 12) | (1u << 11));
            s.Put(kColorCalculator + 12, (1u << 11) | (c.function << 8) | (c.floatReference ? 1u << 15 : 0u));
            s.Put(kColorCalculator + 28, c.reference);
            const std::array<SVertex, 3> v = {{{0, 0, 0.25f, 1, {1, 0, 0, 0}},
                                               {32, 0, 0.25f, 1, {1, 0, 0, 2}},
                                               {0, 32, 0.25f, 1, {1, 0, 0, 0}}}};
            s.Run({s.Triangle(v, false)}, width);
            for (uint32_t y = 0; y < kSize; ++y)
            {
                for (uint32_t x = 0; x < kSize; ++x)
                {
                    const bool pass = int(x) >= c.firstPass && int(x) <= c.lastPass;
                    const double a = (x + 0.5) / 16.0;
                    EXPECT_EQ(pass ? Rgba({1, 0, 0, a}) : kBackground, s.Pixel(x, y)) << x << ", " << y;
                    EXPECT_EQ(pass ? uint32_t(std::lround(0.25 * 0xFFFFFF)) : 0xFFFFFFu, s.DepthAt(x, y))
                        << x << ", " << y;
                }
            }
        }
    }
}

// A kernel that reads the fragment's position: x and y its centre, z the source depth the windower
// interpolates at the centre, w (GL's 1 / w of the clip coordinates) the 1 / w plane at the centre.
TEST(GpuModelGen4Pixel, PositionAndSourceDepth)
{
    for (const auto& [widthName, width] : kWidths)
    {
        SCOPED_TRACE(widthName);
        CScene s;
        s.Compile(
            [](CPixelShader& shader) {
                shader.DeclareInput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW,
                                    SHADER_INTERPOLATION_LINEAR);
            },
            "mul o0, v0, l(0.0625, 0.0625, 1, 0.25)\nret\nend");
        ASSERT_NE(0u, s.Get(kWindower + 20) & (1u << 20)) << "the kernel uses the source depth";
        // The position and fog rows (zero: no y flip).
        s.LoadConstantEntry(8);
        const std::array<float, 4> none{0, 0, 0, 0};
        // z = (x + y) / 32, w 1 at the top and 5 at the bottom vertex (1 / w planar in the window).
        const std::array<SVertex, 3> v = {
            {{0, 0, 0.0f, 1, none}, {32, 0, 1.0f, 1, none}, {0, 32, 1.0f, 1.0f / (1.0f / 5.0f), none}}};
        s.Run({s.Triangle(v, true)}, width);
        s.ExpectImage(
            [&](int x, int y, uint32_t& want)
            {
                const double px = x + 0.5, py = y + 0.5;
                const double inverseW = 1 + (1.0 / 5.0 - 1) * py / 32;
                want = Rgba({px / 16, py / 16, (px + py) / 32, 0.25 * inverseW});
                return true;
            });
    }
}

// The plug-in's kernel for a key with barycentric modes interpolates its inputs itself from the setup
// kernel's barycentric element: an input of mode 3 (a colour, or a texture coordinate by the key's
// default mode 3) takes GL's perspective-correct weights, one of mode 5 the weights in the window; with
// w 1, 4 and 2 at the vertices the two differ by far more than a unit of 8 bits. Both widths.
TEST(GpuModelGen4Pixel, BarycentricModesInterpolateAsGlDoes)
{
    const std::array<float, 4> red{0.5f, 0, 0, 0.5f}, green{0, 0.5f, 0, 0.25f}, blue{0, 0, 0.5f, 0};
    const std::array<std::array<float, 4>, 3> second = {
        {{0, 0.5f, 0.25f, 0.5f}, {0.5f, 0, 0.5f, 0}, {0.25f, 0.25f, 0, 0.5f}}};
    const std::array<SVertex, 3> v = {
        {{0.25, 0.75, 0.2f, 1, red}, {15.5, 3.0, 0.5f, 4, green}, {5.0, 15.75, 0.8f, 2, blue}}};
    // Key word 9: bit 7 linear, bit 8 perspective barycentrics; word 3 bits 15-18 the texture
    // coordinates' default mode.
    constexpr unsigned kLinear = 7, kPerspective = 8;
    const struct
    {
        const char* name;
        std::vector<unsigned> modeBits;
        SHADER_USAGE usage;
        SHADER_INTERPOLATION_MODE first;
        bool perspective; // the first input
        bool secondInput; // a second input, mode 5, added to the first
    } cases[] = {
        {"a perspective-correct colour",
         {kPerspective},
         SHADER_USAGE_COLOR,
         SHADER_INTERPOLATION_LINEAR,
         true,
         false},
        {"a colour without perspective",
         {kLinear},
         SHADER_USAGE_COLOR,
         SHADER_INTERPOLATION_LINEAR_NOPERSPECTIVE,
         false,
         false},
        {"a texture coordinate of the default mode",
         {kPerspective},
         SHADER_USAGE_TEXCOORD,
         SHADER_INTERPOLATION_DEFAULT,
         true,
         false},
        {"both kinds in one kernel",
         {kLinear, kPerspective},
         SHADER_USAGE_COLOR,
         SHADER_INTERPOLATION_LINEAR,
         true,
         true},
    };
    for (const auto& c : cases)
    {
        for (const auto& [widthName, width] : kWidths)
        {
            SCOPED_TRACE(std::string(c.name) + ", " + widthName);
            CScene s;
            for (unsigned bit : c.modeBits)
                programstest::SetKeyBit(s.program.Key(), 9, bit);
            if (c.usage == SHADER_USAGE_TEXCOORD)
            {
                programstest::SetKeyBit(s.program.Key(), 3, 15);
                programstest::SetKeyBit(s.program.Key(), 3, 16);
            }
            s.Compile(
                [&](CPixelShader& shader)
                {
                    shader.DeclareInput(0, c.usage, 0, SHADER_MASK_XYZW, c.first);
                    if (c.secondInput)
                        shader.DeclareInput(1, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW,
                                            SHADER_INTERPOLATION_LINEAR_NOPERSPECTIVE);
                },
                c.secondInput ? "add o0, v0, v1\nret\nend" : "mov o0, v0\nret\nend");
            ASSERT_EQ(c.secondInput ? 7u : 5u, s.program.Program()->GetURBEntryReadLength());
            const gpuModel::SPixelCounts counts = s.Run({s.BarycentricTriangle(v, second)}, width);
            uint64_t covered = 0;
            s.ExpectImage(
                [&](int x, int y, uint32_t& want)
                {
                    if (!CoversTopLeft(v, x, y))
                        return false;
                    ++covered;
                    const std::array<double, 3> b = Weights(v, x + 0.5, y + 0.5, c.perspective);
                    const std::array<double, 3> linear = Weights(v, x + 0.5, y + 0.5, false);
                    std::array<double, 4> colour{};
                    for (int k = 0; k < 3; ++k)
                        for (int i = 0; i < 4; ++i)
                            colour[i] += b[k] * v[k].a[i] + (c.secondInput ? linear[k] * second[k][i] : 0.0);
                    want = Rgba(colour);
                    return true;
                });
            EXPECT_EQ(covered, counts.written);
            EXPECT_EQ(0u, s.urb.LiveCount(EUrbUnit::StripsFans));
        }
    }
}

// The face input: all bits set on a front-facing primitive, zero on a back-facing one.
TEST(GpuModelGen4Pixel, FrontFacing)
{
    for (const bool back : {false, true})
    {
        for (const auto& [widthName, width] : kWidths)
        {
            SCOPED_TRACE(std::string(back ? "back, " : "front, ") + widthName);
            CScene s;
            s.Compile(
                [](CPixelShader& shader) {
                    shader.DeclareInput(0, SHADER_USAGE_FRONT_FACE, 0, SHADER_MASK_X,
                                        SHADER_INTERPOLATION_CONSTANT);
                },
                // The bits of 1, 0.5, 0.25 and 1.
                "and o0, v0.xxxx, l(0x3f800000, 0x3f000000, 0x3e800000, 0x3f800000)\nret\nend");
            s.Run({s.Cover({0, 0, 0, 0}, back)}, width);
            s.ExpectImage(
                [&](int, int, uint32_t& want)
                {
                    want = back ? 0u : Rgba({1, 0.5, 0.25, 1});
                    return true;
                });
        }
    }
}

// A constant register the kernel reads from its constant rows (two registers a row, the rows before its
// first pair skipped), read from the constant buffer at the windower's constant read offset.
TEST(GpuModelGen4Pixel, ConstantRows)
{
    for (const auto& [widthName, width] : kWidths)
    {
        SCOPED_TRACE(widthName);
        CScene s;
        s.Compile([](CPixelShader& shader) { shader.DeclareConstantRegister(3); }, "mov o0, c[3]\nret\nend");
        const uint32_t offset = s.program.Program()->GetConstantURBEntryReadOffset();
        ASSERT_EQ(1u, s.program.Program()->GetConstantURBEntryReadLength());
        // Every row of the buffer a different colour: c3 is dwords 4-7 of the row read.
        for (uint32_t row = 0; row < 8; ++row)
        {
            for (uint32_t d = 0; d < 8; ++d)
                s.Put(kConstants + 32 * row + 4 * d,
                      gpuModel::AsBits(float(row + 1) / 16.0f + float(d) / 64.0f));
        }
        s.LoadConstantEntry(8);
        s.Run({s.Cover({0, 0, 0, 0})}, width);
        const double base = (offset + 1) / 16.0;
        s.ExpectImage(
            [&](int, int, uint32_t& want)
            {
                want = Rgba({base + 4 / 64.0, base + 5 / 64.0, base + 6 / 64.0, base + 7 / 64.0});
                return true;
            });
    }
}

// A kernel that discards the pixels whose red is below one half (red = (x + 0.5) / 16): they take
// neither the colour nor, with the depth test after the kernel, their depth.
TEST(GpuModelGen4Pixel, DiscardedPixelsKeepColourAndDepth)
{
    for (const auto& [widthName, width] : kWidths)
    {
        SCOPED_TRACE(widthName);
        CScene s;
        s.Compile(
            [](CPixelShader& shader)
            {
                shader.DeclareInput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW,
                                    SHADER_INTERPOLATION_LINEAR_NOPERSPECTIVE);
            },
            "discard_cmp.lt v0.x, l(0.5)\nmov o0, v0\nret\nend");
        ASSERT_NE(0u, s.Get(kWindower + 20) & (1u << 22)) << "the kernel kills pixels";
        s.DepthBuffer(0xFFFFFFu);
        s.Put(kColorCalculator + 8, (1u << 15) | (0u << 12) | (1u << 11));
        const std::array<SVertex, 3> v = {{{0, 0, 0.25f, 1, {0, 0, 1, 1}},
                                           {32, 0, 0.25f, 1, {2, 0, 1, 1}},
                                           {0, 32, 0.25f, 1, {0, 0, 1, 1}}}};
        const gpuModel::SPixelCounts counts = s.Run({s.Triangle(v, false)}, width);
        EXPECT_EQ(kSize * kSize / 2, counts.written);
        EXPECT_EQ(kSize * kSize / 2, counts.passed);
        for (uint32_t y = 0; y < kSize; ++y)
        {
            for (uint32_t x = 0; x < kSize; ++x)
            {
                const bool kept = x >= 8;
                EXPECT_EQ(kept ? Rgba({(x + 0.5) / 16.0, 0, 1, 1}) : kBackground, s.Pixel(x, y))
                    << x << ", " << y;
                EXPECT_EQ(kept ? uint32_t(std::lround(0.25 * 0xFFFFFF)) : 0xFFFFFFu, s.DepthAt(x, y))
                    << x << ", " << y;
            }
        }
    }
}

// The plug-in's own states of a draw on render core 7 (the streamer run up to the vertex stage leaves
// them): its windower and colour-calculator unit states, binding table, render target and pixel
// kernel, with a setup entry the test writes for a triangle of its choice (position, then the colour
// input) as the setup kernel lays it out; the pixels GL covers take the colour GL interpolates.
class GpuModelGen4PixelPlugin : public ::testing::Test, protected gputest::LoadedPlugin
{
protected:
    void SetUp() override { LoadPlugin(ksim::kDeviceGen575); }
    void TearDown() override { UnloadPlugin(); }
};

TEST_F(GpuModelGen4PixelPlugin, TheWindowerRunsThePluginsPixelKernelOnItsStates)
{
    constexpr uint32_t kWindowBytes = 1024 * 768 * 4;
    framework::DrawSession gl(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    ASSERT_TRUE(gl.Ready());
    ASSERT_NO_FATAL_FAILURE(gputest::SetPrograms(gl, gputest::kPassPositionAndColour,
                                                 "input c primary\noutput o color\nMOV.MAIN O[o], I[c]"));
    gputest::SetViewport(gl, 0, 0, 64, 48);
    const framework::SessionDraw draw = gl.Draw();
    for (const auto& [widthName, width] : kWidths)
    {
        SCOPED_TRACE(widthName);
        const auto [colour, depth] = MakeWindowObjects(kWindowBytes);
        gpuModel::CGpuModel model(7);
        model.SetGen4LastStage(gpuModel::EGen4Stage::Vertex);
        gputest::GiveWindow(model, draw.submitted.at(0).connection, colour, depth, kWindowBytes);
        ASSERT_NO_THROW(model.Run(draw.submitted));
        const gpuModel::SGen4State& state = model.Gen4Context(draw.submitted.at(0).connection);
        const gpuModel::CGpuMemory& memory = model.Memory();
        // The plug-in's pixel key asks for the barycentric mode: the windower reads the position's z and
        // 1/w, the barycentric element and the colour (5 registers).
        const uint32_t wm3 = memory.Read32(state.generalBase + state.windowerState + 12, "test");
        ASSERT_EQ(5u, gpuModel::Bits(wm3, 16, 11)) << "setup read length";
        CUrb urb;
        gpuModel::PartitionUrb(state, memory, urb, "test");
        const std::array<float, 4> red{1, 0, 0, 1}, green{0, 1, 0, 0.5f}, blue{0, 0, 1, 0.25f};
        // The viewport is the window's bottom 48 rows (GL's y up): surface rows 720 to 767.
        constexpr int kTop = 768 - 48;
        const std::array<SVertex, 3> v = {{{4.5, kTop + 3.5, 0.5f, 1, red},
                                           {40.25, kTop + 8.0, 0.5f, 1, green},
                                           {10.0, kTop + 30.5, 0.5f, 1, blue}}};
        SGen4SetupPrimitive p;
        for (int k = 0; k < 3; ++k)
        {
            p.triangle.vertices[k].x = int64_t(std::lround(v[k].x * gpuModel::kSubpixel));
            p.triangle.vertices[k].y = int64_t(std::lround(v[k].y * gpuModel::kSubpixel));
            p.triangle.vertices[k].z = v[k].z;
        }
        p.setupHandle = urb.Allocate(EUrbUnit::StripsFans, "test");
        const double x1 = v[1].x - v[0].x, y1 = v[1].y - v[0].y, x2 = v[2].x - v[0].x, y2 = v[2].y - v[0].y;
        const double det = x1 * y2 - x2 * y1;
        // The setup kernel's barycentric mode: pair 0 (the position and the barycentric element, vertex k
        // carrying (1/w1, 0, 1, 0) at vertex 1 and (0, 1/w2, 0, 1) at vertex 2) as planes; every later
        // element as its changes towards vertices 1 and 2 and its value at vertex 0.
        std::vector<uint32_t> rows(48);
        for (uint32_t c = 0; c < 4; ++c)
        {
            for (uint32_t e = 0; e < 2; ++e)
            {
                const double position[3][4] = {
                    {v[0].x, v[0].y, v[0].z, 1}, {v[1].x, v[1].y, v[1].z, 1}, {v[2].x, v[2].y, v[2].z, 1}};
                const double barycentric[3][4] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}};
                double a[3];
                for (int k = 0; k < 3; ++k)
                    a[k] = e == 0 ? position[k][c] : barycentric[k][c];
                rows[4 * e + c] = gpuModel::AsBits(float(((a[1] - a[0]) * y2 - (a[2] - a[0]) * y1) / det));
                rows[8 + 4 * e + c] =
                    gpuModel::AsBits(float(((a[2] - a[0]) * x1 - (a[1] - a[0]) * x2) / det));
                rows[16 + 4 * e + c] = gpuModel::AsBits(float(a[0]));
            }
            rows[24 + c] = gpuModel::AsBits(v[1].a[c] - v[0].a[c]);
            rows[32 + c] = gpuModel::AsBits(v[2].a[c] - v[0].a[c]);
            rows[40 + c] = gpuModel::AsBits(v[0].a[c]);
        }
        urb.Write(p.setupHandle, 0, rows, "test");
        gpuModel::SGen4Run run{const_cast<gpuModel::CGpuMemory&>(memory), state, urb, "test draw"};
        run.pixelWidth = width;
        const gpuModel::SPixelCounts counts = gpuModel::RunGen4Pixel(run, {p});
        EXPECT_GT(run.threads, 0u);
        urb.CheckNothingLive("test");
        // The window: the render target of the pixel binding table whose surface is the colour buffer.
        gpuModel::SSurface surface;
        for (uint32_t i = 0; i < 4 && surface.base != colour.gpu; ++i)
        {
            const uint32_t entry = memory.Read32(state.surfaceBase + state.bindingTables[4] + 4 * i, "test");
            if (entry != 0 && memory.Read32(state.surfaceBase + entry + 4, "test") == colour.gpu)
                surface = gpuModel::ReadSurfaceState(memory, state.surfaceBase + entry, "test");
        }
        ASSERT_EQ(surface.base, colour.gpu);
        const gpuModel::SImage image = gpuModel::ReadImage(memory, surface);
        uint64_t covered = 0, wrong = 0;
        for (int y = kTop; y < 768; ++y)
        {
            for (int x = 0; x < 64; ++x)
            {
                std::array<int, 4> want{-1, -1, -1, -1};
                if (CoversTopLeft(v, x, y))
                {
                    ++covered;
                    const std::array<double, 3> b = Weights(v, x + 0.5, y + 0.5, false);
                    for (int i = 0; i < 4; ++i)
                        want[i] = Unorm8(b[0] * v[0].a[i] + b[1] * v[1].a[i] + b[2] * v[2].a[i]);
                }
                const std::array<uint8_t, 4>& got = image.At(uint32_t(x), uint32_t(y));
                for (int i = 0; i < 4; ++i)
                {
                    // Untouched pixels keep the window's fill, 0x5A.
                    const bool ok = want[i] < 0 ? got[i] == 0x5A : std::abs(int(got[i]) - want[i]) <= 1;
                    if (!ok && ++wrong <= 8)
                        ADD_FAILURE() << "pixel " << x << ", " << y << " channel " << i << ": " << int(got[i])
                                      << " for " << want[i];
                }
            }
        }
        EXPECT_EQ(0u, wrong);
        EXPECT_EQ(covered, counts.written);
    }
}

// What the model does not implement, or a state that contradicts itself, fails naming it.
TEST(GpuModelGen4Pixel, UnmodelledFieldsFailLoudly)
{
    const struct
    {
        const char* name;
        std::function<void(CScene&)> change;
        EPixelWidth width;
        const char* fault;
    } cases[] = {
        {"polygon stipple", [](CScene& s) { s.Or(kWindower + 20, 1u << 13); }, EPixelWidth::Simd8,
         "line and polygon stipple"},
        {"32-pixel dispatch", [](CScene& s) { s.Or(kWindower + 20, 1u << 2); }, EPixelWidth::Simd8,
         "32-pixel dispatch"},
        {"blend constant colour without its command",
         [](CScene& s)
         {
             s.TargetState(1u << 13);
             s.Put(kColorCalculator + 12, 1u << 12);
             s.Put(kColorCalculator + 24, 7u << 24 | kZero << 19);
         },
         EPixelWidth::Simd8, "a constant-colour blend factor without the constant-colour command"},
        {"a width not enabled", [](CScene& s) { s.Put(kWindower + 20, 1u | (1u << 19)); },
         EPixelWidth::Simd16, "16-pixel dispatch is not enabled"},
        {"vertical line stride", [](CScene& s) { s.TargetState(1u << 12); }, EPixelWidth::Simd8,
         "vertical line strides"},
        {"start register over the payload",
         [](CScene& s) { s.Put(kWindower + 12, (s.Get(kWindower + 12) & ~0xFu) | 1u); }, EPixelWidth::Simd8,
         "overlaps"},
        {"no drawing rectangle", [](CScene& s) { s.state.commands.erase(gpuModel::StateKey(0x79000000u)); },
         EPixelWidth::Simd8, "no drawing rectangle"},
        {"depth test without a depth buffer",
         [](CScene& s) { s.Put(kColorCalculator + 8, 1u << 15 | 2u << 12); }, EPixelWidth::Simd8,
         "without depth-buffer state"},
    };
    const std::array<float, 4> colour{1, 0, 0, 1};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CScene s;
        s.ColourShader(SHADER_INTERPOLATION_LINEAR_NOPERSPECTIVE);
        c.change(s);
        EXPECT_THAT(s.FaultOf({s.Cover(colour)}, c.width), HasSubstr(c.fault));
    }
}

// The 8-pixel kernel with the end-of-thread bit of its sends cleared: the thread runs past its last
// write and the model says it did not end.
TEST(GpuModelGen4Pixel, AThreadThatDoesNotEndFails)
{
    CScene s;
    s.ColourShader(SHADER_INTERPOLATION_LINEAR_NOPERSPECTIVE);
    const uint32_t end = kKernel + s.program.Program()->GetSIMD16ProgramOffset();
    uint32_t cleared = 0;
    for (uint32_t at = kKernel + s.program.Program()->GetSIMD8ProgramOffset(); at < end;)
    {
        const uint32_t d0 = s.Get(at);
        if ((d0 & (1u << 29)) != 0)
        {
            at += 8; // compacted
            continue;
        }
        // A send (opcode 0x31) with an immediate descriptor in dword 3, bit 31 the end of thread.
        if ((d0 & 0x7Fu) == 0x31 && (s.Get(at + 12) & (1u << 31)) != 0)
        {
            s.Put(at + 12, s.Get(at + 12) & ~(1u << 31));
            ++cleared;
        }
        at += 16;
    }
    ASSERT_EQ(1u, cleared);
    EXPECT_THAT(s.FaultOf({s.Cover({1, 0, 0, 1})}, EPixelWidth::Simd8),
                HasSubstr("does not reach its end of thread"));
}

// A setup entry whose rows the setup kernel never wrote is a fault of the URB read, not a colour.
TEST(GpuModelGen4Pixel, SetupEntryNeverWrittenFails)
{
    CScene s;
    s.ColourShader(SHADER_INTERPOLATION_LINEAR_NOPERSPECTIVE);
    SGen4SetupPrimitive p = s.Cover({1, 0, 0, 1});
    s.urb.Release(p.setupHandle, "test");
    p.setupHandle = s.urb.Allocate(EUrbUnit::StripsFans, "test");
    EXPECT_THAT(s.FaultOf({p}), HasSubstr("never written"));
}

} // namespace
