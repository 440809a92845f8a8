// The render core 7 geometry, clipper and strips-and-fans units on their own: the plug-in's clipper and
// setup kernels (built for a key as the state cache builds them) placed in GPU memory, unit states written
// field by field as the unit-state setters lay them out, and vertex entries in the URB as the vertex
// kernel lays them out on this core (row 0 the header with x/w, y/w, z/w and 1/w in dwords 4 to 7, row 1
// the second header row, then the attributes two a row). Expected values come from GL's clipping and
// interpolation rules, computed here.
#include "GHAL3D/kernel/ClipperKernelProgram.h"
#include "tests/gpu/Gen4GeometryKernel.h"
#include "tests/gpu/HandBatch.h"
#include "tests/gpu/LoadedPlugin.h"
#include "tests/kernel/support/SetupKernelKeys.h"
#include "tools/EuInterpreter/EUKernelBuilder.h"
#include "tools/GpuModel/Gen4Pipeline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

namespace
{

using gpuModel::CModelFault;
using gpuModel::EUrbUnit;
using gpuModel::SGen4Primitive;
using gpuModel::SGen4Run;
using gpuModel::SGen4SetupPrimitive;
using Vec4 = std::array<float, 4>;

// Hardware topology codes.
constexpr uint32_t kPointList = 1, kLineList = 2, kLineStrip = 3, kTriangleList = 4, kTriangleFan = 6,
                   kQuadList = 7, kPolygon = 14;

// Usage codes of the kernel keys.
constexpr uint32_t kPositionUsage = 1, kColorUsage = 12;

uint32_t Bits(float f)
{
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}
float Float(uint32_t u)
{
    float f;
    memcpy(&f, &u, 4);
    return f;
}

struct SVertex
{
    Vec4 clip;  // clip-space position
    Vec4 color; // the attribute after the position
    Vec4 back{}; // the next one (a back colour, a texture coordinate)
};

// GL's clip rule against one plane: Sutherland-Hodgman, the new vertex at t = dA / (dA - dB) from the
// inside vertex A towards the outside vertex B, every attribute interpolated by the same t.
std::vector<SVertex> ClipPolygon(const std::vector<SVertex>& in, float (*distance)(const Vec4&))
{
    std::vector<SVertex> out;
    const auto lerp = [](const SVertex& a, const SVertex& b, float t) {
        SVertex r;
        for (int k = 0; k < 4; ++k)
        {
            r.clip[k] = a.clip[k] + t * (b.clip[k] - a.clip[k]);
            r.color[k] = a.color[k] + t * (b.color[k] - a.color[k]);
        }
        return r;
    };
    for (size_t i = 0; i < in.size(); ++i)
    {
        const SVertex& a = in[i];
        const SVertex& b = in[(i + 1) % in.size()];
        const float da = distance(a.clip), db = distance(b.clip);
        if (da <= 0)
        {
            out.push_back(a);
            if (db > 0)
            {
                out.push_back(lerp(a, b, da / (da - db)));
            }
        }
        else if (db <= 0)
        {
            out.push_back(lerp(b, a, db / (db - da)));
        }
    }
    return out;
}
float NearDistance(const Vec4& p)
{
    return -p[3] - p[2];
}

// The message of the CModelFault `f` throws; empty when it throws none.
template <typename F>
std::string FaultOf(F f)
{
    try
    {
        f();
    }
    catch (const CModelFault& fault)
    {
        return fault.what();
    }
    return "";
}

// A plane a(x, y) = c0 + cx (x - x0) + cy (y - y0) through three points (x, y, a).
struct SPlane
{
    double cx = 0, cy = 0, c0 = 0;
};
SPlane PlaneThrough(const std::array<std::array<double, 3>, 3>& p)
{
    const double x1 = p[1][0] - p[0][0], y1 = p[1][1] - p[0][1], x2 = p[2][0] - p[0][0], y2 = p[2][1] - p[0][1];
    const double a1 = p[1][2] - p[0][2], a2 = p[2][2] - p[0][2];
    const double det = x1 * y2 - x2 * y1;
    return {(a1 * y2 - a2 * y1) / det, (a2 * x1 - a1 * x2) / det, p[0][2]};
}

class GpuModelGen4ClipSetup : public ::testing::Test
{
protected:
    static constexpr uint32_t kVertexRows = 4; // header, second header, position and colour, back colour
    static constexpr uint32_t kEntryRows = 4;

    void SetUp() override
    {
        heap = device.Object(1u << 18);
        memory.Refresh();
        memset(memory.Bytes(heap.gpu, 1u << 18, "heap"), 0, 1u << 18);
        state.pipelineSelected = state.stateBaseSet = true;
        state.generalBase = state.instructionBase = heap.gpu;
        urb.SetPartition(EUrbUnit::Vertex, {0, kEntryRows, 32});
        urb.SetPartition(EUrbUnit::Geometry, {128, kEntryRows, 16});
        urb.SetPartition(EUrbUnit::Clipper, {192, kEntryRows, 32});
        urb.SetPartition(EUrbUnit::StripsFans, {320, 6, 16});
    }

    // Bytes placed in the heap, aligned; their offset from the heap's start.
    uint32_t Place(const void* bytes, size_t size, uint32_t align = 64)
    {
        m_Next = (m_Next + align - 1) & ~(align - 1);
        const uint32_t at = m_Next;
        memcpy(memory.Bytes(heap.gpu + at, size, "placed"), bytes, size);
        m_Next += uint32_t(size);
        return at;
    }
    uint32_t PlaceFloats(std::initializer_list<float> values, uint32_t align = 32)
    {
        std::vector<float> v(values);
        return Place(v.data(), 4 * v.size(), align);
    }

    // A vertex entry as the vertex kernel writes it, completed.
    uint32_t VertexEntry(const SVertex& v)
    {
        const uint32_t h = urb.Allocate(EUrbUnit::Vertex, "test vertex");
        std::vector<uint32_t> rows(8 * kVertexRows, 0);
        const float inverseW = 1.0f / v.clip[3];
        for (int k = 0; k < 3; ++k)
        {
            rows[4 + k] = Bits(v.clip[k] * inverseW);
        }
        rows[7] = Bits(inverseW);
        for (int k = 0; k < 4; ++k)
        {
            rows[16 + k] = Bits(v.clip[k]);
            rows[20 + k] = Bits(v.color[k]);
            rows[24 + k] = Bits(v.back[k]);
        }
        urb.Write(h, 0, rows, "test vertex");
        urb.Complete(h, "test vertex");
        return h;
    }
    SGen4Primitive Primitive(uint32_t topology, const std::vector<SVertex>& vertices)
    {
        SGen4Primitive p;
        p.topology = topology;
        for (const SVertex& v : vertices)
        {
            p.handles.push_back(VertexEntry(v));
        }
        return p;
    }

    static uint32_t KernelDword0(uint32_t kernel, uint32_t grfCount)
    {
        return kernel | (((grfCount + 15) / 16 - 1) << 1);
    }
    static uint32_t ReadDword3(const GHAL3D::CGen4KernelProgram& p, uint32_t readOffset)
    {
        return p.GetURBPayloadStartRegister() | (readOffset << 4) | (p.GetURBEntryReadLength() << 11) |
               (p.GetConstantURBEntryReadOffset() << 18) | (p.GetConstantURBEntryReadLength() << 25);
    }
    uint32_t PlaceKernel(const GHAL3D::CGen4KernelProgram& p)
    {
        kSTD::CStream<GHAL3D::CAllocator>& stream = *p.GetProgram();
        return Place(stream.GetLinearAddress(), stream.GetTotal(), 64);
    }

    // The clipper of `key`: its kernel, its unit state (the clip mode the kernel asks for unless `mode`
    // says otherwise), its constants (viewport 0 the identity, guard band +-10, no depth offset) and a
    // clipper viewport of the same guard band.
    void SetClipper(const GHAL3D::SGen4ClipperKernelProgramCacheKey& key, int mode = -1)
    {
        kerneltest::CTestGlobalData global;
        GHAL3D::CGen4ClipperKernelProgram* program = nullptr;
        ASSERT_EQ(1u, GHAL3D::CGen4ClipperKernelProgram::Create(global.Get(), kerneltest::Platform(7),
                                                                GHAL3D::MakeKernelHardwareCapabilities(7), &key,
                                                                program));
        const uint32_t kernel = PlaceKernel(*program);
        const uint32_t clipMode = mode < 0 ? program->GetClipStateMode() : uint32_t(mode);
        const uint32_t viewport = PlaceFloats({-10, 10, -10, 10});
        const float curbe[24] = {1, 1, 1, 0, 0, 0, 0, 0, -10, 10, -10, 10, 0, 0, 0, 0, 0, 0, 0, 0, -1, 1, 0, 0};
        state.constantBufferValid = true;
        state.constantBufferLength = sizeof curbe;
        state.constantData.resize(24);
        memcpy(state.constantData.data(), curbe, sizeof curbe);
        std::array<uint32_t, 11> unit{};
        unit[0] = KernelDword0(kernel, program->GetGRFRegisterCount());
        unit[3] = ReadDword3(*program, 0);
        unit[4] = (32u << 11) | ((kEntryRows - 1) << 19) | (0u << 25);
        unit[5] = (clipMode << 13) | (1u << 26) | (1u << 27);
        unit[6] = viewport;
        state.clipperState = Place(unit.data(), sizeof unit, 32);
        state.clipperEnabled = true;
        GHAL3D::CGen4ClipperKernelProgram::Delete(program);
    }

    // The setup unit of `key`: x and y scale 32, -32 and offset 32 (a 64 x 64 window, y down), z scale and
    // offset 0.5; no culling unless `cull` says otherwise; dword 7 as given (provoking vertices, point
    // width), dword 6's line width field as given.
    void SetSetup(const kerneltest::CSetupKey& key, uint32_t dword7 = 0, uint32_t lineWidthField = 2,
                  uint32_t cull = 1, bool frontCounterClockwise = true)
    {
        kerneltest::CSetupProgramHolder program(7, key);
        ASSERT_EQ(1u, program.Result());
        const uint32_t kernel = PlaceKernel(*program.Get());
        const uint32_t viewport = PlaceFloats({32, -32, 0.5f, 32, 32, 0.5f, 0, 0});
        std::array<uint32_t, 8> unit{};
        unit[0] = KernelDword0(kernel, program->GetGRFRegisterCount());
        // The kernel's read offset is past the header row; the vertex entries here have two.
        unit[3] = ReadDword3(*program.Get(), program->GetURBEntryReadOffset() + 1);
        unit[4] = (16u << 11) | (5u << 19);
        unit[5] = viewport | 2u | (frontCounterClockwise ? 1u : 0u);
        unit[6] = (cull << 29) | (lineWidthField << 24);
        unit[7] = dword7;
        state.stripsFansState = Place(unit.data(), sizeof unit, 32);
        setupRows = program->GetURBAllocationSize();
    }

    SGen4Run Run()
    {
        return SGen4Run{memory, state, urb, "batch offset 0x40: 3DPrimitive"};
    }

    // The window position GL's viewport transform gives the test's viewport.
    static double WindowX(const Vec4& clip) { return 32.0 * clip[0] / clip[3] + 32.0; }
    static double WindowY(const Vec4& clip) { return -32.0 * clip[1] / clip[3] + 32.0; }
    static double WindowZ(const Vec4& clip) { return 0.5 * clip[2] / clip[3] + 0.5; }

    // Row r of an entry.
    std::vector<uint32_t> Row(uint32_t handle, uint32_t r) { return urb.Read(handle, r, 1, "test read"); }

    gputest::CSimDevice device;
    gputest::SObject heap;
    gpuModel::CGpuMemory memory;
    gpuModel::SGen4State state;
    gpuModel::CUrb urb;
    uint32_t setupRows = 0;

private:
    uint32_t m_Next = 0x100;
};

GHAL3D::SGen4ClipperKernelProgramCacheKey ClipKey(uint32_t apiTopology, uint32_t raster)
{
    GHAL3D::SGen4ClipperKernelProgramCacheKey key;
    memset(&key, 0, sizeof key);
    key.attributes[0] = kerneltest::PackUsages(kPositionUsage, kPositionUsage, kPositionUsage, kPositionUsage) << 1;
    key.attributes[1] = 1u | (kerneltest::PackUsages(kColorUsage, kColorUsage, kColorUsage, kColorUsage) << 1);
    key.attributeCount = 2;
    key.topology = uint8_t(apiTopology);
    key.rasterState = uint8_t(raster);
    key.clipFlags = 1 | 2 | 8; // guard band, viewport z, two header rows
    return key;
}
constexpr uint32_t kApiTriangleList = 10;
constexpr uint32_t kCullNone = 1u << 4;

// The clipper hands on a triangle that crosses a plane (the near plane, a side of the guard band) as
// the fan of GL's clipped polygon, in entries of its own, and releases the vertex entries it read.
float XMaxDistance(const Vec4& p)
{
    return p[0] - 10 * p[3];
}
float YMinDistance(const Vec4& p)
{
    return -10 * p[3] - p[1];
}
TEST_F(GpuModelGen4ClipSetup, TriangleCrossingAPlaneBecomesTheClippedFan)
{
    const struct
    {
        const char* what;
        float (*distance)(const Vec4&);
        std::vector<SVertex> triangle;
    } cases[] = {
        {"near plane", NearDistance,
         {{{0.0f, 0.0f, 0.5f, 1.0f}, {1, 0, 0, 1}},
          {{1.0f, 0.0f, -2.0f, 1.0f}, {0, 1, 0, 1}},
          {{0.0f, 1.0f, 0.5f, 2.0f}, {0, 0, 1, 1}}}},
        {"guard band x max", XMaxDistance,
         {{{0.0f, 0.0f, 0.5f, 1.0f}, {1, 0, 0, 1}},
          {{14.0f, 1.0f, 0.0f, 1.0f}, {0, 1, 0, 1}},
          {{12.0f, 3.0f, 0.5f, 1.0f}, {0, 0, 1, 1}}}},
        {"guard band y min", YMinDistance,
         {{{0.0f, -15.0f, 0.5f, 1.0f}, {1, 0, 0, 1}},
          {{1.0f, 0.0f, 0.0f, 1.0f}, {0, 1, 0, 1}},
          {{0.0f, 1.0f, 0.5f, 2.0f}, {0, 0, 1, 1}}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SetClipper(ClipKey(kApiTriangleList, kCullNone));
        const SGen4Primitive in = Primitive(kTriangleList, c.triangle);
        SGen4Run run = Run();
        const std::vector<SGen4Primitive> out = gpuModel::RunGen4Clipper(run, {in});

        const std::vector<SVertex> expected = ClipPolygon(c.triangle, c.distance);
        ASSERT_EQ(1u, out.size());
        EXPECT_EQ(kTriangleFan, out[0].topology);
        ASSERT_EQ(expected.size(), out[0].handles.size());
        EXPECT_EQ(1u, run.threads);
        for (size_t i = 0; i < expected.size(); ++i)
        {
            SCOPED_TRACE("fan vertex " + std::to_string(i));
            const uint32_t h = out[0].handles[i];
            EXPECT_EQ(EUrbUnit::Clipper, urb.UnitOf(h, "test"));
            const std::vector<uint32_t> header = Row(h, 0), data = Row(h, 2);
            const float w = expected[i].clip[3];
            for (int k = 0; k < 3; ++k)
            {
                EXPECT_NEAR(expected[i].clip[k] / w, Float(header[4 + k]), 1e-5);
            }
            EXPECT_NEAR(1.0f / w, Float(header[7]), 1e-5);
            for (int k = 0; k < 4; ++k)
            {
                EXPECT_NEAR(expected[i].clip[k], Float(data[k]), 1e-5);
                EXPECT_NEAR(expected[i].color[k], Float(data[4 + k]), 1e-5) << "colour " << k;
            }
            urb.Release(h, "test");
        }
        for (uint32_t h : in.handles)
        {
            EXPECT_FALSE(urb.Live(h)) << "vertex entry " << h << " was not released";
        }
        urb.CheckNothingLive("after the clipper");
    }
}

// A line crossing the near plane comes out as the line strip from its inside end to where GL's clip rule
// cuts it, the attribute interpolated by the same t.
TEST_F(GpuModelGen4ClipSetup, LineCrossingTheNearPlaneIsCutWhereGlCutsIt)
{
    constexpr uint32_t kApiLineList = 2;
    SetClipper(ClipKey(kApiLineList, kCullNone));
    const SVertex inside = {{0.25f, 0.5f, 0.0f, 1.0f}, {1, 0, 0, 1}};
    const SVertex outside = {{-0.5f, 0.0f, -3.0f, 2.0f}, {0, 1, 1, 0}};
    SGen4Run run = Run();
    const std::vector<SGen4Primitive> out = gpuModel::RunGen4Clipper(run, {Primitive(kLineList, {inside, outside})});
    EXPECT_EQ(1u, run.threads);
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(kLineStrip, out[0].topology);
    ASSERT_EQ(2u, out[0].handles.size());
    const float t = NearDistance(inside.clip) / (NearDistance(inside.clip) - NearDistance(outside.clip));
    for (size_t i = 0; i < 2; ++i)
    {
        const std::vector<uint32_t> header = Row(out[0].handles[i], 0), data = Row(out[0].handles[i], 2);
        for (int k = 0; k < 4; ++k)
        {
            const float clip = i == 0 ? inside.clip[k] : inside.clip[k] + t * (outside.clip[k] - inside.clip[k]);
            const float color = i == 0 ? inside.color[k] : inside.color[k] + t * (outside.color[k] - inside.color[k]);
            EXPECT_NEAR(clip, Float(data[k]), 1e-5) << "vertex " << i << " position " << k;
            EXPECT_NEAR(color, Float(data[4 + k]), 1e-5) << "vertex " << i << " colour " << k;
        }
        const float w = i == 0 ? inside.clip[3] : inside.clip[3] + t * (outside.clip[3] - inside.clip[3]);
        EXPECT_NEAR(1.0f / w, Float(header[7]), 1e-5) << "vertex " << i;
        urb.Release(out[0].handles[i], "test");
    }
    urb.CheckNothingLive("after the clipper");
}

// The unit's own test: a triangle inside every plane goes on as it came, one outside a plane is dropped,
// without a thread either way; reject all and accept all override the test.
TEST_F(GpuModelGen4ClipSetup, TrivialAcceptAndRejectNeedNoThread)
{
    const struct
    {
        const char* what;
        std::array<Vec4, 3> clip;
        int mode; // -1: the kernel's
        bool kept;
    } cases[] = {
        {"inside", {Vec4{0, 0, 0, 1}, Vec4{0.5f, 0, 0, 1}, Vec4{0, 0.5f, 0, 1}}, -1, true},
        {"behind the near plane", {Vec4{0, 0, -2, 1}, Vec4{0.5f, 0, -3, 1}, Vec4{0, 0.5f, -1.5f, 1}}, -1, false},
        {"past the far plane", {Vec4{0, 0, 2, 1}, Vec4{0.5f, 0, 3, 1}, Vec4{0, 0.5f, 1.5f, 1}}, -1, false},
        {"right of the guard band", {Vec4{11, 0, 0, 1}, Vec4{12, 1, 0, 1}, Vec4{22, 0, 0, 2}}, -1, false},
        {"below the guard band", {Vec4{0, -11, 0, 1}, Vec4{1, -12, 0, 1}, Vec4{0, -21, 0, 2}}, -1, false},
        {"inside, reject all", {Vec4{0, 0, 0, 1}, Vec4{0.5f, 0, 0, 1}, Vec4{0, 0.5f, 0, 1}}, 3, false},
        {"behind the near plane, accept all", {Vec4{0, 0, -2, 1}, Vec4{0.5f, 0, -3, 1}, Vec4{0, 0.5f, -1.5f, 1}},
         4, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SetClipper(ClipKey(kApiTriangleList, kCullNone), c.mode);
        std::vector<SVertex> vertices;
        for (const Vec4& p : c.clip)
        {
            vertices.push_back({p, {1, 1, 1, 1}});
        }
        const SGen4Primitive in = Primitive(kTriangleList, vertices);
        SGen4Run run = Run();
        const std::vector<SGen4Primitive> out = gpuModel::RunGen4Clipper(run, {in});
        EXPECT_EQ(0u, run.threads);
        if (c.kept)
        {
            ASSERT_EQ(1u, out.size());
            EXPECT_EQ(kTriangleList, out[0].topology);
            EXPECT_EQ(in.handles, out[0].handles);
        }
        else
        {
            EXPECT_TRUE(out.empty());
        }
        for (uint32_t h : in.handles)
        {
            EXPECT_EQ(c.kept, urb.Live(h)) << "vertex entry " << h;
            if (urb.Live(h))
            {
                urb.Release(h, "test");
            }
        }
        urb.CheckNothingLive("after the clipper");
    }
}

// Unfilled triangles go to the kernel (clip all), which writes one line strip per edge or one point per
// vertex, marked back-facing when the triangle winds counter-clockwise (GL's default back face with the
// key's front winding clear).
TEST_F(GpuModelGen4ClipSetup, PolygonModesLineAndPointComeOutAsEdgesAndVertices)
{
    const std::array<Vec4, 3> clockwise = {Vec4{0, 0, 0, 1}, Vec4{0, 0.5f, 0, 1}, Vec4{0.5f, 0, 0, 1}};
    const std::array<Vec4, 3> counterClockwise = {Vec4{0, 0, 0, 1}, Vec4{0.5f, 0, 0, 1}, Vec4{0, 0.5f, 0, 1}};
    const struct
    {
        uint32_t fill;
        bool ccw;
        uint32_t topology; // of each primitive written
    } cases[] = {
        {1, false, kLineStrip},
        {1, true, 0x13},
        {2, false, kPointList},
        {2, true, 0x11},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("fill " + std::to_string(c.fill) + (c.ccw ? ", counter-clockwise" : ", clockwise"));
        SetClipper(ClipKey(kApiTriangleList, c.fill | kCullNone));
        const std::array<Vec4, 3>& p = c.ccw ? counterClockwise : clockwise;
        std::vector<SVertex> vertices;
        for (int i = 0; i < 3; ++i)
        {
            vertices.push_back({p[i], {float(i), 0, 0, 1}});
        }
        SGen4Run run = Run();
        const std::vector<SGen4Primitive> out = gpuModel::RunGen4Clipper(run, {Primitive(kTriangleList, vertices)});
        EXPECT_EQ(1u, run.threads);
        ASSERT_EQ(3u, out.size());
        for (size_t e = 0; e < 3; ++e)
        {
            EXPECT_EQ(c.topology, out[e].topology) << e;
            const size_t n = c.fill == 1 ? 2 : 1;
            ASSERT_EQ(n, out[e].handles.size()) << e;
            for (size_t k = 0; k < n; ++k)
            {
                // Edge e runs from vertex e to vertex e + 1; point e is vertex e.
                const size_t v = (e + k) % 3;
                const std::vector<uint32_t> data = Row(out[e].handles[k], 2);
                EXPECT_FLOAT_EQ(p[v][0], Float(data[0])) << "primitive " << e << " vertex " << k;
                EXPECT_FLOAT_EQ(p[v][1], Float(data[1])) << "primitive " << e << " vertex " << k;
                EXPECT_FLOAT_EQ(float(v), Float(data[4])) << "primitive " << e << " vertex " << k;
            }
        }
    }
}

// An unfilled triangle's face is its winding as the window shows it (y down) against the key's front
// winding (bit 6 set: counter-clockwise in front), and the cull mode drops a face before the fill mode
// draws it: the kept ones come out as three line strips or points, marked back-facing for the back
// face. (A strip's kernel turns the normal of its odd triangles with an iff, which the EU interpreter
// does not run.)
TEST_F(GpuModelGen4ClipSetup, UnfilledTrianglesAreCulledByTheirFaceBeforeTheirMode)
{
    // Counter-clockwise as shown (clip-space y up is the window's y down flipped), then clockwise.
    const std::array<Vec4, 3> ccw = {Vec4{0, 0, 0, 1}, Vec4{0.5f, 0, 0, 1}, Vec4{0, 0.5f, 0, 1}};
    const std::array<Vec4, 3> cw = {Vec4{0, 0, 0, 1}, Vec4{0, 0.5f, 0, 1}, Vec4{0.5f, 0, 0, 1}};
    constexpr uint32_t kFrontCcw = 1u << 6;
    for (uint32_t fill : {1u, 2u})
        for (uint32_t cull = 0; cull < 4; ++cull)
            for (bool frontCcw : {false, true})
                for (bool counterClockwise : {true, false})
                {
                    SCOPED_TRACE("fill " + std::to_string(fill) + ", cull " + std::to_string(cull) +
                                 (frontCcw ? ", front ccw" : ", front cw") + (counterClockwise ? ", ccw" : ", cw"));
                    const bool front = counterClockwise == frontCcw;
                    const bool kept = cull == 1 || (cull == 2 && !front) || (cull == 3 && front);
                    const uint32_t topology = fill == 1 ? (front ? kLineStrip : 0x13u) : (front ? kPointList : 0x11u);
                    SetClipper(ClipKey(kApiTriangleList, fill | (cull << 4) | (frontCcw ? kFrontCcw : 0u)));
                    std::vector<SVertex> vertices;
                    for (size_t i = 0; i < 3; ++i)
                        vertices.push_back({counterClockwise ? ccw[i] : cw[i], {float(i), 0, 0, 1}});
                    SGen4Run run = Run();
                    const std::vector<SGen4Primitive> out =
                        gpuModel::RunGen4Clipper(run, {Primitive(kTriangleList, vertices)});
                    ASSERT_EQ(kept ? 3u : 0u, out.size());
                    for (const SGen4Primitive& p : out)
                    {
                        EXPECT_EQ(topology, p.topology);
                        for (uint32_t h : p.handles)
                            urb.Release(h, "test");
                    }
                    urb.CheckNothingLive("after the clipper");
                }
}

// With clip all every point goes to the kernel, which writes it unchanged into an entry of its own; the
// entry its last write allocated is completed unused and released, so nothing is left behind.
TEST_F(GpuModelGen4ClipSetup, PointThroughTheKernelLeavesNoEntryBehind)
{
    constexpr uint32_t kApiPointList = 0, kClipAllMode = 1;
    SetClipper(ClipKey(kApiPointList, kCullNone), kClipAllMode);
    const SVertex point = {{0.25f, -0.5f, 0.5f, 1.0f}, {0.1f, 0.2f, 0.3f, 0.4f}};
    const SGen4Primitive in = Primitive(kPointList, {point});
    constexpr uint32_t kClipperRows = 3; // the clipper kernel's vertex read length
    const std::vector<uint32_t> written = urb.Read(in.handles[0], 0, kClipperRows, "test");
    SGen4Run run = Run();
    const std::vector<SGen4Primitive> out = gpuModel::RunGen4Clipper(run, {in});
    EXPECT_EQ(1u, run.threads);
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(kPointList, out[0].topology);
    ASSERT_EQ(1u, out[0].handles.size());
    EXPECT_EQ(EUrbUnit::Clipper, urb.UnitOf(out[0].handles[0], "test"));
    EXPECT_EQ(written, urb.Read(out[0].handles[0], 0, kClipperRows, "test"));
    EXPECT_FALSE(urb.Live(in.handles[0]));
    urb.Release(out[0].handles[0], "test");
    urb.CheckNothingLive("after the clipper");
}

// An unfilled polygon draws its own edges only, not the fan's inner ones: as a whole run, and handed on
// one triangle at a time (the edges from and to vertex 0 where the run starts and ends).
TEST_F(GpuModelGen4ClipSetup, UnfilledPolygonDrawsItsOutlineOnly)
{
    constexpr uint32_t kApiPolygon = 19, kLineFill = 1;
    const std::vector<SVertex> polygon = {{{0, 0, 0, 1}, {0, 0, 0, 1}},
                                          {{0.5f, 0, 0, 1}, {1, 0, 0, 1}},
                                          {{0.5f, 0.5f, 0, 1}, {2, 0, 0, 1}},
                                          {{0, 0.5f, 0, 1}, {3, 0, 0, 1}}};
    for (bool alone : {false, true})
    {
        SCOPED_TRACE(alone ? "one triangle at a time" : "a whole run");
        SetClipper(ClipKey(kApiPolygon, kLineFill | kCullNone));
        const SGen4Primitive whole = Primitive(kPolygon, polygon);
        std::vector<SGen4Primitive> in = {whole};
        if (alone)
        {
            SGen4Primitive first = whole, second = whole;
            first.handles = {whole.handles[0], whole.handles[1], whole.handles[2]};
            first.end = false;
            second.handles = {whole.handles[0], whole.handles[2], whole.handles[3]};
            second.start = false;
            in = {first, second};
        }
        SGen4Run run = Run();
        const std::vector<SGen4Primitive> out = gpuModel::RunGen4Clipper(run, in);
        EXPECT_EQ(2u, run.threads);
        // The outline's edges, by the colours of their ends.
        std::set<std::pair<int, int>> edges;
        for (const SGen4Primitive& p : out)
        {
            ASSERT_EQ(2u, p.handles.size());
            const int a = int(Float(Row(p.handles[0], 2)[4])), b = int(Float(Row(p.handles[1], 2)[4]));
            edges.insert({std::min(a, b), std::max(a, b)});
            for (uint32_t h : p.handles)
            {
                urb.Release(h, "test");
            }
        }
        EXPECT_EQ(4u, out.size());
        EXPECT_EQ((std::set<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 3}, {0, 3}}), edges);
        urb.CheckNothingLive("after the clipper");
    }
}

kerneltest::CSetupKey ColorKey(uint32_t primitiveClass, uint32_t mode)
{
    kerneltest::CSetupKey key;
    key.Output(0, kPositionUsage).Output(1, kColorUsage).Input(1, kColorUsage, mode).Class(primitiveClass);
    return key;
}

// The setup entry of a triangle holds, for the position element (z and 1/w in its channels 2 and 3) and
// the colour, the plane coefficients GL's interpolation gives over the window: linear in the window for
// a mode-5 (no perspective) colour, of colour / w for a perspective-correct one (mode 3), and the
// provoking vertex's value everywhere for a flat one (first or last vertex as the state selects).
TEST_F(GpuModelGen4ClipSetup, TriangleSetupDataArePlaneCoefficients)
{
    const std::vector<SVertex> triangle = {{{-0.5f, -0.5f, 0.25f, 1.0f}, {0.25f, 0.5f, 1.0f, 1.0f}},
                                           {{1.0f, -0.5f, 0.5f, 2.0f}, {1.0f, 0.0f, 0.5f, 0.5f}},
                                           {{-0.25f, 0.75f, -0.5f, 1.0f}, {0.0f, 1.0f, 0.0f, 0.25f}}};
    const struct
    {
        uint32_t mode;
        uint32_t provoking; // strips-and-fans dword 7 bits 30:29
    } cases[] = {{5, 0}, {3, 0}, {2, 0}, {2, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + ", provoking vertex " + std::to_string(c.provoking));
        SetSetup(ColorKey(2, c.mode), c.provoking << 29);
        SGen4Run run = Run();
        const std::vector<SGen4SetupPrimitive> out =
            gpuModel::RunGen4Setup(run, {Primitive(kTriangleList, triangle)});
        ASSERT_EQ(1u, out.size());
        EXPECT_EQ(1u, run.threads);
        const SGen4SetupPrimitive& s = out[0];
        EXPECT_EQ(gpuModel::EPrimitiveKind::Triangle, s.triangle.kind);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(int64_t(llround(WindowX(triangle[i].clip) * 256)), s.triangle.vertices[i].x) << i;
            EXPECT_EQ(int64_t(llround(WindowY(triangle[i].clip) * 256)), s.triangle.vertices[i].y) << i;
        }
        ASSERT_GE(setupRows, 3u);
        const std::vector<uint32_t> cx = Row(s.setupHandle, 0), cy = Row(s.setupHandle, 1), c0 = Row(s.setupHandle, 2);
        const auto check = [&](unsigned channel, const SPlane& plane, const char* what) {
            const double scale = std::max({1.0, fabs(plane.cx) * 64, fabs(plane.cy) * 64, fabs(plane.c0)});
            EXPECT_NEAR(plane.cx, Float(cx[channel]), 1e-5 * scale) << what << " x slope";
            EXPECT_NEAR(plane.cy, Float(cy[channel]), 1e-5 * scale) << what << " y slope";
            EXPECT_NEAR(plane.c0, Float(c0[channel]), 1e-5 * scale) << what << " at vertex 0";
        };
        const auto plane = [&](auto value) {
            std::array<std::array<double, 3>, 3> p;
            for (int i = 0; i < 3; ++i)
            {
                p[i] = {WindowX(triangle[i].clip), WindowY(triangle[i].clip), value(i)};
            }
            return PlaneThrough(p);
        };
        check(2, plane([&](int i) { return WindowZ(triangle[i].clip); }), "depth");
        check(3, plane([&](int i) { return 1.0 / triangle[i].clip[3]; }), "1/w");
        for (unsigned k = 0; k < 4; ++k)
        {
            const std::string what = "colour " + std::to_string(k);
            if (c.mode == 2)
            {
                check(4 + k, SPlane{0, 0, triangle[c.provoking].color[k]}, what.c_str());
            }
            else if (c.mode == 3)
            {
                check(4 + k, plane([&](int i) { return triangle[i].color[k] / triangle[i].clip[3]; }), what.c_str());
            }
            else
            {
                check(4 + k, plane([&](int i) { return double(triangle[i].color[k]); }), what.c_str());
            }
        }
        urb.Release(s.setupHandle, "test");
        urb.CheckNothingLive("after setup");
    }
}

// In the barycentric mode the setup entry of a triangle holds, beside the position's z and 1/w planes,
// the barycentric element: in its channels 0 and 1 the planes of the weights of vertices 1 and 2 over w
// (the values 1/w1 and 1/w2 at those vertices, 0 elsewhere), in 2 and 3 the planes of the plain weights;
// every later element as its changes from vertex 0 to vertices 1 and 2 and its value at vertex 0, as
// given (a mode-3 colour is not divided by w here: the pixel kernel weights it itself).
TEST_F(GpuModelGen4ClipSetup, BarycentricSetupCarriesTheWeightsOverW)
{
    const std::vector<SVertex> triangle = {{{-0.5f, -0.5f, 0.25f, 1.0f}, {0.25f, 0.5f, 1.0f, 1.0f}},
                                           {{1.0f, -0.5f, 0.5f, 2.0f}, {1.0f, 0.0f, 0.5f, 0.5f}},
                                           {{-0.25f, 1.0f, -0.5f, 4.0f}, {0.0f, 1.0f, 0.0f, 0.25f}}};
    for (const uint32_t mode : {3u, 5u})
    {
        SCOPED_TRACE("colour mode " + std::to_string(mode));
        kerneltest::CSetupKey key = ColorKey(2, mode);
        key.Barycentric(2);
        SetSetup(key);
        ASSERT_EQ(6u, setupRows) << "two pairs of three rows";
        SGen4Run run = Run();
        const std::vector<SGen4SetupPrimitive> out =
            gpuModel::RunGen4Setup(run, {Primitive(kTriangleList, triangle)});
        ASSERT_EQ(1u, out.size());
        const uint32_t h = out[0].setupHandle;
        const std::vector<uint32_t> cx = Row(h, 0), cy = Row(h, 1), c0 = Row(h, 2);
        const auto check = [&](unsigned channel, const SPlane& plane, const char* what)
        {
            const double scale = std::max({1.0, fabs(plane.cx) * 64, fabs(plane.cy) * 64, fabs(plane.c0)});
            EXPECT_NEAR(plane.cx, Float(cx[channel]), 1e-5 * scale) << what << " x slope";
            EXPECT_NEAR(plane.cy, Float(cy[channel]), 1e-5 * scale) << what << " y slope";
            EXPECT_NEAR(plane.c0, Float(c0[channel]), 1e-5 * scale) << what << " at vertex 0";
        };
        const auto plane = [&](auto value)
        {
            std::array<std::array<double, 3>, 3> p;
            for (int i = 0; i < 3; ++i)
            {
                p[i] = {WindowX(triangle[i].clip), WindowY(triangle[i].clip), value(i)};
            }
            return PlaneThrough(p);
        };
        const auto w = [&](int i) { return double(triangle[i].clip[3]); };
        check(2, plane([&](int i) { return WindowZ(triangle[i].clip); }), "depth");
        check(3, plane([&](int i) { return 1.0 / w(i); }), "1/w");
        check(4, plane([&](int i) { return i == 1 ? 1.0 / w(1) : 0.0; }), "weight of vertex 1 over w");
        check(5, plane([&](int i) { return i == 2 ? 1.0 / w(2) : 0.0; }), "weight of vertex 2 over w");
        check(6, plane([&](int i) { return i == 1 ? 1.0 : 0.0; }), "weight of vertex 1");
        check(7, plane([&](int i) { return i == 2 ? 1.0 : 0.0; }), "weight of vertex 2");
        const std::vector<uint32_t> d1 = Row(h, 3), d2 = Row(h, 4), a0 = Row(h, 5);
        for (unsigned k = 0; k < 4; ++k)
        {
            EXPECT_FLOAT_EQ(triangle[1].color[k] - triangle[0].color[k], Float(d1[k])) << "colour " << k;
            EXPECT_FLOAT_EQ(triangle[2].color[k] - triangle[0].color[k], Float(d2[k])) << "colour " << k;
            EXPECT_FLOAT_EQ(triangle[0].color[k], Float(a0[k])) << "colour " << k;
        }
        urb.Release(h, "test");
        urb.CheckNothingLive("after setup");
    }
}

// Culling by the state's mode and front winding, and the facing the setup thread is told: with two-sided
// colour a back-facing triangle takes the back colour.
TEST_F(GpuModelGen4ClipSetup, CullModesDropTheFacesTheyName)
{
    // Counter-clockwise on the window (y down: the clip-space y is flipped).
    const Vec4 front = {0.25f, 0.5f, 0.75f, 1.0f}, back = {1.0f, 0.0f, 0.5f, 0.0f};
    const std::vector<SVertex> ccw = {{{0, 0, 0, 1}, front, back},
                                      {{0.5f, 0, 0, 1}, front, back},
                                      {{0, 0.5f, 0, 1}, front, back}};
    const struct
    {
        uint32_t cull; // 0 both, 1 none, 2 front, 3 back
        bool frontCcw;
        bool kept, back;
    } cases[] = {
        {1, true, true, false}, {1, false, true, true}, {2, true, false, false},
        {3, true, true, false}, {3, false, false, true}, {0, true, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("cull " + std::to_string(c.cull) + (c.frontCcw ? ", front ccw" : ", front cw"));
        kerneltest::CSetupKey key = ColorKey(2, 5);
        key.Output(2, 17).TwoSided();
        SetSetup(key, 0, 2, c.cull, c.frontCcw);
        SGen4Run run = Run();
        const std::vector<SGen4SetupPrimitive> out = gpuModel::RunGen4Setup(run, {Primitive(kTriangleList, ccw)});
        ASSERT_EQ(c.kept ? 1u : 0u, out.size());
        if (c.kept)
        {
            EXPECT_EQ(c.back, out[0].triangle.backFacing);
            const std::vector<uint32_t> c0 = Row(out[0].setupHandle, 2);
            for (unsigned k = 0; k < 4; ++k)
            {
                EXPECT_FLOAT_EQ(c.back ? back[k] : front[k], Float(c0[4 + k])) << "colour " << k;
            }
            urb.Release(out[0].setupHandle, "test");
        }
        urb.CheckNothingLive("after setup");
    }
}

// A strip's odd triangles wind the other way: culling keeps a strip whose triangles all face
// front in GL's sense, also where an odd one is clipped into a fan; a flat attribute takes GL's provoking
// vertex of each triangle (the first: vertex i, the last: vertex i + 2).
TEST_F(GpuModelGen4ClipSetup, TriangleStripKeepsItsWindingAndProvokingVertices)
{
    constexpr uint32_t kTriangleStrip = 5, kCullBack = 3;
    const std::vector<SVertex> strip = {{{0, 0, 0, 1}, {0, 0, 0, 1}},
                                        {{0.5f, 0, 0, 1}, {1, 0, 0, 1}},
                                        {{0, 0.5f, 0, 1}, {2, 0, 0, 1}},
                                        {{0.5f, 0.5f, 0, 1}, {3, 0, 0, 1}}};
    for (uint32_t provoking : {0u, 2u})
    {
        SCOPED_TRACE("provoking vertex " + std::to_string(provoking));
        SetSetup(ColorKey(2, 2), provoking << 29, 2, kCullBack);
        SGen4Run run = Run();
        const std::vector<SGen4SetupPrimitive> out = gpuModel::RunGen4Setup(run, {Primitive(kTriangleStrip, strip)});
        ASSERT_EQ(2u, out.size());
        for (size_t t = 0; t < 2; ++t)
        {
            EXPECT_FALSE(out[t].triangle.backFacing) << t;
            EXPECT_FLOAT_EQ(float(t + provoking), Float(Row(out[t].setupHandle, 2)[4])) << "triangle " << t;
            urb.Release(out[t].setupHandle, "test");
        }
        urb.CheckNothingLive("after setup");
    }
    // The same strip handed on one triangle at a time, the odd one marked.
    {
        SetSetup(ColorKey(2, 2), 2u << 29, 2, kCullBack);
        const SGen4Primitive whole = Primitive(kTriangleStrip, strip);
        SGen4Primitive first = whole, second = whole;
        first.handles = {whole.handles[0], whole.handles[1], whole.handles[2]};
        first.end = false;
        second.handles = {whole.handles[1], whole.handles[2], whole.handles[3]};
        second.start = false;
        second.reversed = true;
        SGen4Run run = Run();
        const std::vector<SGen4SetupPrimitive> out = gpuModel::RunGen4Setup(run, {first, second});
        ASSERT_EQ(2u, out.size());
        for (size_t t = 0; t < 2; ++t)
        {
            EXPECT_FALSE(out[t].triangle.backFacing) << t;
            EXPECT_FLOAT_EQ(float(t + 2), Float(Row(out[t].setupHandle, 2)[4])) << "triangle " << t;
            urb.Release(out[t].setupHandle, "test");
        }
        urb.CheckNothingLive("after setup");
    }
    // The last vertex behind the near plane: the odd triangle goes through the clipper kernel.
    std::vector<SVertex> crossing = strip;
    crossing[3].clip = {0.5f, 0.5f, -2.0f, 1.0f};
    SetClipper(ClipKey(12, kCullNone));
    SetSetup(ColorKey(2, 5), 0, 2, kCullBack);
    SGen4Run run = Run();
    const std::vector<SGen4Primitive> clipped = gpuModel::RunGen4Clipper(run, {Primitive(kTriangleStrip, crossing)});
    EXPECT_EQ(1u, run.threads);
    const std::vector<SVertex> odd = {crossing[1], crossing[3], crossing[2]}; // GL's order of triangle 1
    const size_t pieces = 1 + ClipPolygon(odd, NearDistance).size() - 2;
    const std::vector<SGen4SetupPrimitive> out = gpuModel::RunGen4Setup(run, clipped);
    EXPECT_EQ(pieces, out.size());
    for (const SGen4SetupPrimitive& p : out)
    {
        EXPECT_FALSE(p.triangle.backFacing);
        urb.Release(p.setupHandle, "test");
    }
    urb.CheckNothingLive("after setup");
}

// A kernel that does not reach its end of thread is a fault, not a primitive.
TEST_F(GpuModelGen4ClipSetup, ThreadWithoutItsEndOfThreadFails)
{
    kerneltest::CSetupProgramHolder program(7, ColorKey(2, 5));
    ASSERT_EQ(1u, program.Result());
    SetSetup(ColorKey(2, 5));
    // The same kernel with a jump to itself in place of its last instruction, the write that ends the
    // thread.
    kSTD::CStream<GHAL3D::CAllocator>& stream = *program->GetProgram();
    std::vector<uint8_t> code(static_cast<const uint8_t*>(stream.GetLinearAddress()),
                              static_cast<const uint8_t*>(stream.GetLinearAddress()) + stream.GetTotal() - 16);
    eutest::CEUKernelBuilder loop(7);
    loop.Jmpi(-2); // one instruction back from the next: itself
    const std::vector<unsigned char> jump = loop.Bytes();
    code.insert(code.end(), jump.begin(), jump.end());
    std::array<uint32_t, 8> unit;
    memcpy(unit.data(), memory.Bytes(heap.gpu + state.stripsFansState, 32, "test"), 32);
    unit[0] = (unit[0] & 0x3Fu) | Place(code.data(), code.size());
    state.stripsFansState = Place(unit.data(), sizeof unit, 32);
    const SGen4Primitive in =
        Primitive(kTriangleList, {{{0, 0, 0, 1}, {1, 1, 1, 1}}, {{0.5f, 0, 0, 1}, {1, 1, 1, 1}}, {{0, 0.5f, 0, 1}, {1, 1, 1, 1}}});
    SGen4Run run = Run();
    EXPECT_THAT(FaultOf([&] { gpuModel::RunGen4Setup(run, {in}); }), ::testing::HasSubstr("setup thread: the kernel at"));
    EXPECT_THAT(FaultOf([&] { gpuModel::RunGen4Setup(run, {in}); }),
                ::testing::HasSubstr("did not reach its end of thread"));
}

// A setup thread whose last write ends the thread without completing the primitive's entry (descriptor
// bit 15 clear) leaves the windower nothing to read: a fault, not a primitive.
TEST_F(GpuModelGen4ClipSetup, SetupThreadThatDoesNotCompleteItsEntryFails)
{
    for (const uint32_t topology : {kPointList, kLineList, kTriangleList})
    {
        SCOPED_TRACE(topology);
        const uint32_t front = topology == kPointList ? 0 : topology == kLineList ? 1 : 2;
        kerneltest::CSetupProgramHolder program(7, ColorKey(front, 5));
        ASSERT_EQ(1u, program.Result());
        SetSetup(ColorKey(front, 5), topology == kPointList ? (1u << 11) | 32u : 0u);
        kSTD::CStream<GHAL3D::CAllocator>& stream = *program->GetProgram();
        std::vector<uint8_t> code(static_cast<const uint8_t*>(stream.GetLinearAddress()),
                                  static_cast<const uint8_t*>(stream.GetLinearAddress()) + stream.GetTotal());
        // The last instruction is the URB write; its immediate descriptor is the instruction's dword 3.
        uint32_t descriptor;
        memcpy(&descriptor, code.data() + code.size() - 4, 4);
        ASSERT_NE(descriptor & (1u << 15), 0u) << "the last write completes the entry";
        descriptor &= ~(1u << 15);
        memcpy(code.data() + code.size() - 4, &descriptor, 4);
        std::array<uint32_t, 8> unit;
        memcpy(unit.data(), memory.Bytes(heap.gpu + state.stripsFansState, 32, "test"), 32);
        unit[0] = (unit[0] & 0x3Fu) | Place(code.data(), code.size());
        state.stripsFansState = Place(unit.data(), sizeof unit, 32);
        std::vector<SVertex> vertices = {{{0, 0, 0, 1}, {1, 1, 1, 1}}, {{0.5f, 0, 0, 1}, {1, 1, 1, 1}},
                                         {{0, 0.5f, 0, 1}, {1, 1, 1, 1}}};
        vertices.resize(front + 1);
        SGen4Run run = Run();
        EXPECT_THAT(FaultOf([&] { gpuModel::RunGen4Setup(run, {Primitive(topology, vertices)}); }),
                    ::testing::HasSubstr("the setup thread ended without completing its entry"));
    }
}

// Points become the square of the state's width about their centre, constant attributes; lines keep their
// ends, the attribute along them by GL's t (the projection on the line), wide ones the width the state
// gives.
TEST_F(GpuModelGen4ClipSetup, PointsAndLinesSetUpByGlRules)
{
    const SVertex a = {{-0.5f, 0.25f, 0.0f, 1.0f}, {0.2f, 0.4f, 0.6f, 0.8f}};
    const SVertex b = {{0.5f, -0.25f, 0.5f, 1.0f}, {1.0f, 0.0f, 0.5f, 0.0f}};
    const struct
    {
        const char* what;
        uint32_t topology;
        uint32_t dword7;
        uint32_t lineWidthField;
        uint32_t lineWidth;
    } cases[] = {
        {"point of width 4", kPointList, (1u << 11) | (4u * 8), 2, 1},
        {"point sprite of width 4", kPointList, (1u << 11) | (4u * 8), 2, 1},
        {"thin line", kLineList, 0, 2, 1},
        {"line of width 3", kLineList, 0, 6, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const bool point = c.topology == kPointList;
        const bool sprite = strstr(c.what, "sprite") != nullptr;
        kerneltest::CSetupKey key = ColorKey(point ? 0 : 1, 5);
        if (sprite)
        {
            key.Output(2, 8).Input(2, 8, 5).Sprites(1, 0); // texture coordinate set 0 replaced, origin lower left
        }
        SetSetup(key, c.dword7, c.lineWidthField);
        SGen4Run run = Run();
        const std::vector<SGen4SetupPrimitive> out =
            gpuModel::RunGen4Setup(run, {Primitive(c.topology, point ? std::vector<SVertex>{a} : std::vector<SVertex>{a, b})});
        ASSERT_EQ(1u, out.size());
        const gpuModel::SSetupTriangle& t = out[0].triangle;
        const int64_t ax = llround(WindowX(a.clip) * 256), ay = llround(WindowY(a.clip) * 256);
        const std::vector<uint32_t> cx = Row(out[0].setupHandle, 0), cy = Row(out[0].setupHandle, 1),
                                    c0 = Row(out[0].setupHandle, 2);
        if (point)
        {
            EXPECT_EQ(gpuModel::EPrimitiveKind::Point, t.kind);
            // Bottom left, top right, top left (y down).
            EXPECT_EQ(ax - 2 * 256, t.vertices[0].x);
            EXPECT_EQ(ay + 2 * 256, t.vertices[0].y);
            EXPECT_EQ(ax + 2 * 256, t.vertices[1].x);
            EXPECT_EQ(ay - 2 * 256, t.vertices[1].y);
            EXPECT_EQ(ax - 2 * 256, t.vertices[2].x);
            EXPECT_EQ(ay - 2 * 256, t.vertices[2].y);
            for (unsigned k = 0; k < 4; ++k)
            {
                EXPECT_FLOAT_EQ(0.0f, Float(cx[4 + k])) << k;
                EXPECT_FLOAT_EQ(0.0f, Float(cy[4 + k])) << k;
                EXPECT_FLOAT_EQ(a.color[k], Float(c0[4 + k])) << k;
            }
            if (sprite)
            {
                // GL's point sprite coordinates with the lower-left origin: s from 0 at the left edge to 1
                // at the right, t from 0 at the bottom to 1 at the top (y down), across the 4-pixel
                // square, both 0 at vertex 0.
                ASSERT_GE(setupRows, 6u);
                const std::vector<uint32_t> sx = Row(out[0].setupHandle, 3), sy = Row(out[0].setupHandle, 4),
                                            s0 = Row(out[0].setupHandle, 5);
                EXPECT_FLOAT_EQ(0.25f, Float(sx[0]));
                EXPECT_FLOAT_EQ(0.0f, Float(sy[0]));
                EXPECT_FLOAT_EQ(0.0f, Float(s0[0]));
                EXPECT_FLOAT_EQ(0.0f, Float(sx[1]));
                EXPECT_FLOAT_EQ(-0.25f, Float(sy[1]));
                EXPECT_FLOAT_EQ(0.0f, Float(s0[1]));
            }
        }
        else
        {
            EXPECT_EQ(gpuModel::EPrimitiveKind::Line, t.kind);
            EXPECT_EQ(c.lineWidth, t.lineWidth);
            EXPECT_EQ(ax, t.vertices[0].x);
            EXPECT_EQ(ay, t.vertices[0].y);
            EXPECT_EQ(llround(WindowX(b.clip) * 256), t.vertices[1].x);
            EXPECT_EQ(llround(WindowY(b.clip) * 256), t.vertices[1].y);
            const double dx = WindowX(b.clip) - WindowX(a.clip), dy = WindowY(b.clip) - WindowY(a.clip);
            const double length2 = dx * dx + dy * dy;
            for (unsigned k = 0; k < 4; ++k)
            {
                const double delta = double(b.color[k]) - a.color[k];
                EXPECT_NEAR(delta * dx / length2, Float(cx[4 + k]), 1e-6) << k;
                EXPECT_NEAR(delta * dy / length2, Float(cy[4 + k]), 1e-6) << k;
                EXPECT_FLOAT_EQ(a.color[k], Float(c0[4 + k])) << k;
            }
        }
        urb.Release(out[0].setupHandle, "test");
        urb.CheckNothingLive("after setup");
    }
}

// The clipper's fan goes through setup as triangles (0, k, k + 1) that together cover the clipped polygon.
TEST_F(GpuModelGen4ClipSetup, ClippedFanSetsUpAsItsTriangles)
{
    SetClipper(ClipKey(kApiTriangleList, kCullNone));
    SetSetup(ColorKey(2, 5));
    const std::vector<SVertex> triangle = {{{0.0f, 0.0f, 0.5f, 1.0f}, {1, 0, 0, 1}},
                                           {{1.0f, 0.0f, -2.0f, 1.0f}, {0, 1, 0, 1}},
                                           {{0.0f, 1.0f, 0.5f, 2.0f}, {0, 0, 1, 1}}};
    SGen4Run run = Run();
    const std::vector<SGen4Primitive> clipped = gpuModel::RunGen4Clipper(run, {Primitive(kTriangleList, triangle)});
    const std::vector<SGen4SetupPrimitive> out = gpuModel::RunGen4Setup(run, clipped);
    const std::vector<SVertex> polygon = ClipPolygon(triangle, NearDistance);
    ASSERT_EQ(polygon.size() - 2, out.size());
    for (size_t k = 0; k < out.size(); ++k)
    {
        const size_t corner[3] = {0, k + 1, k + 2};
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(WindowX(polygon[corner[i]].clip) * 256, double(out[k].triangle.vertices[i].x), 1.0)
                << "triangle " << k << " vertex " << i;
            EXPECT_NEAR(WindowY(polygon[corner[i]].clip) * 256, double(out[k].triangle.vertices[i].y), 1.0)
                << "triangle " << k << " vertex " << i;
        }
        urb.Release(out[k].setupHandle, "test");
    }
    urb.CheckNothingLive("after setup");
}

// Quads go through the geometry kernel the plug-in builds for them (a conversion from the vertex elements
// into polygons): each quad comes out as one primitive of its four vertices in order, which setup draws
// as the two triangles (0, 1, 2) and (0, 2, 3).
TEST_F(GpuModelGen4ClipSetup, QuadsThroughTheGeometryKernelBecomeTwoTrianglesEach)
{
    gputest::SGen4GeometryKernel kernel;
    ASSERT_TRUE(gputest::BuildQuadGeometryKernel(kernel));
    std::array<uint32_t, 7> unit{};
    unit[0] = KernelDword0(Place(kernel.code.data(), kernel.code.size()), kernel.grfCount);
    unit[3] = kernel.payloadStart | (kernel.readOffset << 4) | (kernel.readLength << 11) |
              (kernel.constantOffset << 18) | (kernel.constantLength << 25);
    state.geometryState = Place(unit.data(), sizeof unit, 32);
    state.geometryEnabled = true;

    // Two quads, counter-clockwise on the window, each vertex its own colour.
    std::vector<SVertex> vertices;
    const float corners[4][2] = {{0, 0}, {0.5f, 0}, {0.5f, 0.5f}, {0, 0.5f}};
    for (int q = 0; q < 2; ++q)
    {
        for (int k = 0; k < 4; ++k)
        {
            vertices.push_back({{corners[k][0] - 0.75f * float(q), corners[k][1], 0.0f, 1.0f},
                                {float(q), float(k), 0.0f, 1.0f}});
        }
    }
    const SGen4Primitive in = Primitive(kQuadList, vertices);
    SGen4Run run = Run();
    const std::vector<SGen4Primitive> geometry = gpuModel::RunGen4Geometry(run, {in});
    EXPECT_EQ(2u, run.threads);
    ASSERT_EQ(2u, geometry.size());
    for (int q = 0; q < 2; ++q)
    {
        ASSERT_EQ(4u, geometry[q].handles.size()) << q;
        EXPECT_EQ(kPolygon, geometry[q].topology) << q;
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(EUrbUnit::Geometry, urb.UnitOf(geometry[q].handles[k], "test"));
            const std::vector<uint32_t> data = Row(geometry[q].handles[k], 2);
            EXPECT_FLOAT_EQ(vertices[4 * q + k].clip[0], Float(data[0])) << q << " " << k;
            EXPECT_FLOAT_EQ(float(k), Float(data[5])) << q << " " << k;
        }
    }
    SetSetup(ColorKey(2, 5));
    const std::vector<SGen4SetupPrimitive> out = gpuModel::RunGen4Setup(run, geometry);
    ASSERT_EQ(4u, out.size());
    for (size_t t = 0; t < out.size(); ++t)
    {
        const size_t q = t / 2, corner[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (int i = 0; i < 3; ++i)
        {
            const Vec4& p = vertices[4 * q + corner[t % 2][i]].clip;
            EXPECT_EQ(llround(WindowX(p) * 256), out[t].triangle.vertices[i].x) << "triangle " << t << " vertex " << i;
            EXPECT_EQ(llround(WindowY(p) * 256), out[t].triangle.vertices[i].y) << "triangle " << t << " vertex " << i;
        }
        urb.Release(out[t].setupHandle, "test");
    }
    urb.CheckNothingLive("after setup");
}

// With the dummy primitive asked for, a triangle clipped to nothing still writes one primitive: a point
// whose header carries a NaN 1/w. Setup draws nothing of it and every entry is released.
TEST_F(GpuModelGen4ClipSetup, DummyPrimitiveOfAClippedAwayTriangleDrawsNothing)
{
    constexpr uint32_t kClipAllMode = 1;
    GHAL3D::SGen4ClipperKernelProgramCacheKey key = ClipKey(kApiTriangleList, kCullNone);
    key.clipFlags |= 4; // the dummy primitive
    SetClipper(key, kClipAllMode);
    SetSetup(ColorKey(2, 5));
    const std::vector<SVertex> behind = {{{0, 0, -2, 1}, {1, 1, 1, 1}},
                                         {{0.5f, 0, -3, 1}, {1, 1, 1, 1}},
                                         {{0, 0.5f, -1.5f, 1}, {1, 1, 1, 1}}};
    SGen4Run run = Run();
    const std::vector<SGen4Primitive> clipped = gpuModel::RunGen4Clipper(run, {Primitive(kTriangleList, behind)});
    EXPECT_EQ(1u, run.threads);
    ASSERT_EQ(1u, clipped.size());
    EXPECT_EQ(kPointList, clipped[0].topology);
    ASSERT_EQ(1u, clipped[0].handles.size());
    EXPECT_TRUE(isnan(Float(Row(clipped[0].handles[0], 0)[7])));
    EXPECT_TRUE(gpuModel::RunGen4Setup(run, clipped).empty());
    urb.CheckNothingLive("after setup");
}

// The drawing-rectangle origin moves the window positions, not the coefficients (taken from deltas).
TEST_F(GpuModelGen4ClipSetup, DrawingRectangleOriginMovesTheWindowPositions)
{
    const std::vector<SVertex> triangle = {{{0, 0, 0, 1}, {0, 0, 0, 1}},
                                           {{0.5f, 0, 0, 1}, {1, 0, 0, 1}},
                                           {{0, 0.5f, 0, 1}, {0, 1, 0, 1}}};
    std::vector<std::vector<uint32_t>> coefficients;
    std::vector<gpuModel::SSetupTriangle> triangles;
    for (uint32_t origin : {0u, (7u << 16) | 20u})
    {
        state.commands[gpuModel::StateKey(0x79000000u)] = {0x79000002u, 0, 0, origin};
        SetSetup(ColorKey(2, 5));
        SGen4Run run = Run();
        const std::vector<SGen4SetupPrimitive> out = gpuModel::RunGen4Setup(run, {Primitive(kTriangleList, triangle)});
        ASSERT_EQ(1u, out.size());
        triangles.push_back(out[0].triangle);
        coefficients.push_back(urb.Read(out[0].setupHandle, 0, 3, "test"));
        urb.Release(out[0].setupHandle, "test");
    }
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(triangles[0].vertices[i].x + 20 * 256, triangles[1].vertices[i].x) << i;
        EXPECT_EQ(triangles[0].vertices[i].y + 7 * 256, triangles[1].vertices[i].y) << i;
    }
    EXPECT_EQ(coefficients[0], coefficients[1]);
}

// A rectangle (v0, v1, v2) passes the clipper whole when it is inside and is set up as the triangles
// (v0, v1, v2) and (v0, v2, v3), v3 = v0 - v1 + v2: one plane over both, the rectangle's. One the
// clipper would have to cut fails loudly.
TEST_F(GpuModelGen4ClipSetup, RectangleListSetsUpAsTwoTrianglesOfOnePlane)
{
    constexpr uint32_t kRectangleList = 15;
    const std::vector<SVertex> rectangle = {{{0.5f, -0.5f, 0.25f, 1}, {1, 0, 0, 1}},
                                            {{-0.5f, -0.5f, 0.25f, 1}, {0, 1, 0, 1}},
                                            {{-0.5f, 0.5f, 0.25f, 1}, {0, 0, 1, 1}}};
    SetClipper(ClipKey(kApiTriangleList, kCullNone));
    SetSetup(ColorKey(2, 5));
    SGen4Run run = Run();
    const std::vector<SGen4Primitive> clipped = gpuModel::RunGen4Clipper(run, {Primitive(kRectangleList, rectangle)});
    EXPECT_EQ(0u, run.threads);
    const std::vector<SGen4SetupPrimitive> out = gpuModel::RunGen4Setup(run, clipped);
    ASSERT_EQ(2u, out.size());
    Vec4 fourth;
    for (int k = 0; k < 4; ++k)
    {
        fourth[k] = rectangle[0].clip[k] - rectangle[1].clip[k] + rectangle[2].clip[k];
    }
    const Vec4 corners[2][3] = {{rectangle[0].clip, rectangle[1].clip, rectangle[2].clip},
                                {rectangle[0].clip, rectangle[2].clip, fourth}};
    std::array<std::array<double, 3>, 3> red;
    for (int i = 0; i < 3; ++i)
    {
        red[i] = {WindowX(rectangle[i].clip), WindowY(rectangle[i].clip), rectangle[i].color[0]};
    }
    const SPlane plane = PlaneThrough(red);
    for (size_t t = 0; t < 2; ++t)
    {
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(llround(WindowX(corners[t][i]) * 256), out[t].triangle.vertices[i].x) << t << " " << i;
            EXPECT_EQ(llround(WindowY(corners[t][i]) * 256), out[t].triangle.vertices[i].y) << t << " " << i;
        }
        EXPECT_NEAR(plane.cx, Float(Row(out[t].setupHandle, 0)[4]), 1e-6) << t;
        EXPECT_NEAR(plane.cy, Float(Row(out[t].setupHandle, 1)[4]), 1e-6) << t;
        EXPECT_NEAR(plane.c0, Float(Row(out[t].setupHandle, 2)[4]), 1e-6) << t;
        urb.Release(out[t].setupHandle, "test");
    }
    urb.CheckNothingLive("after setup");

    std::vector<SVertex> crossing = rectangle;
    crossing[0].clip[2] = -3;
    SGen4Run again = Run();
    EXPECT_THAT(FaultOf([&] { gpuModel::RunGen4Clipper(again, {Primitive(kRectangleList, crossing)}); }),
                ::testing::HasSubstr("a rectangle that is not trivially accepted or rejected is not modelled"));
}

// A disabled geometry unit hands the primitives on untouched; a disabled clipper too.
TEST_F(GpuModelGen4ClipSetup, DisabledUnitsPassPrimitivesOn)
{
    const SGen4Primitive in = Primitive(kLineList, {{{0, 0, 0, 1}, {1, 1, 1, 1}}, {{0.5f, 0, 0, 1}, {1, 1, 1, 1}}});
    SGen4Run run = Run();
    const std::vector<SGen4Primitive> geometry = gpuModel::RunGen4Geometry(run, {in});
    ASSERT_EQ(1u, geometry.size());
    EXPECT_EQ(in.handles, geometry[0].handles);
    const std::vector<SGen4Primitive> clipped = gpuModel::RunGen4Clipper(run, geometry);
    ASSERT_EQ(1u, clipped.size());
    EXPECT_EQ(in.handles, clipped[0].handles);
    EXPECT_EQ(0u, run.threads);
}

// Fields and payloads the model does not implement fail loudly, naming them.
TEST_F(GpuModelGen4ClipSetup, UnmodelledStateFailsLoudly)
{
    const SGen4Primitive in =
        Primitive(kTriangleList, {{{0, 0, 0, 1}, {1, 1, 1, 1}}, {{0.5f, 0, 0, 1}, {1, 1, 1, 1}}, {{0, 0.5f, 0, 1}, {1, 1, 1, 1}}});
    {
        SetClipper(ClipKey(kApiTriangleList, kCullNone), 5);
        SGen4Run run = Run();
        EXPECT_THAT(FaultOf([&] { gpuModel::RunGen4Clipper(run, {in}); }), ::testing::HasSubstr("clip mode 5"));
    }
    {
        SetSetup(ColorKey(2, 5));
        std::array<uint32_t, 8> unit;
        memcpy(unit.data(), memory.Bytes(heap.gpu + state.stripsFansState, 32, "test"), 32);
        unit[3] = (unit[3] & ~0xFu) | 3u; // a payload start register one short of the fixed payload
        state.stripsFansState = Place(unit.data(), sizeof unit, 32);
        SGen4Run run = Run();
        EXPECT_THAT(FaultOf([&] { gpuModel::RunGen4Setup(run, {in}); }),
                    ::testing::HasSubstr("URB payload start register 3"));
    }
}

// The plug-in's own draw on render core 7, run by the model through the clipper or setup with the unit
// states, constants and kernels the plug-in wrote: the framework's triangle with its second vertex
// beyond the near plane is clipped by one clipper thread into GL's quadrilateral, which setup takes as
// two triangles, one thread each; with the whole triangle in view no clipper thread runs. Every entry is
// released (the model checks it after each draw).
class GpuModelGen4ClipSetupDraw : public ::testing::Test, protected gputest::LoadedPlugin
{
protected:
    void SetUp() override { LoadPlugin(ksim::kDeviceGen575); }
    void TearDown() override { UnloadPlugin(); }
};

TEST_F(GpuModelGen4ClipSetupDraw, PluginDrawIsClippedAndSetUpThreadByThread)
{
    // The framework's immediate-mode triangle (w = 1).
    const std::vector<SVertex> framework = {{{-0.5f, -0.5f, 0.0f, 1.0f}, {}},
                                            {{0.5f, -0.5f, 0.0f, 1.0f}, {}},
                                            {{0.0f, 0.5f, 0.0f, 1.0f}, {}}};
    // Row 2 of the vertex program's matrix: z = -2x + 2y - 0.5 puts the second vertex at z = -2.5.
    const float kInView[4] = {0, 0, 0, 0}, kNear[4] = {-2, 2, 0, -0.5f};
    constexpr uint32_t kVertexThreads = 2; // a pair and a lone vertex
    const struct
    {
        const char* what;
        const float* zRow;
        gpuModel::EGen4Stage last;
        uint32_t threads;
    } cases[] = {
        {"in view, to the clipper", kInView, gpuModel::EGen4Stage::Clipper, kVertexThreads},
        {"in view, to setup", kInView, gpuModel::EGen4Stage::Setup, kVertexThreads + 1},
        {"crossing the near plane, to the clipper", kNear, gpuModel::EGen4Stage::Clipper, kVertexThreads + 1},
        {"crossing the near plane, to setup", kNear, gpuModel::EGen4Stage::Setup, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        uint32_t threads = c.threads;
        if (threads == 0)
        {
            std::vector<SVertex> transformed = framework;
            for (SVertex& v : transformed)
            {
                v.clip[2] = c.zRow[0] * v.clip[0] + c.zRow[1] * v.clip[1] + c.zRow[2] * v.clip[2] + c.zRow[3];
            }
            threads = kVertexThreads + 1 + uint32_t(ClipPolygon(transformed, NearDistance).size() - 2);
        }
        framework::DrawSession gl(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
        ASSERT_TRUE(gl.Ready());
        ASSERT_NO_FATAL_FAILURE(gputest::SetPrograms(
            gl,
            "input p position\noutput o position\noutput k color\nlocal 0\nlocal 1\nlocal 2\nlocal 3\nlocal 4\n"
            "DP4.MAIN O[o].x, P[0], I[p]\nDP4 O[o].y, P[1], I[p]\nDP4 O[o].z, P[2], I[p]\nDP4 O[o].w, P[3], I[p]\n"
            "MOV O[k], P[4]",
            "input c primary\noutput o color\nMOV.MAIN O[o], I[c]"));
        const int program = gl.CurrentProgram(framework::Stage::Vertex);
        const float x[4] = {1, 0, 0, 0}, y[4] = {0, 1, 0, 0}, w[4] = {0, 0, 0, 1}, colour[4] = {0.25f, 0.5f, 0.75f, 1};
        gl.SetParameter(program, 0, x);
        gl.SetParameter(program, 1, y);
        gl.SetParameter(program, 2, c.zRow);
        gl.SetParameter(program, 3, w);
        gl.SetParameter(program, 4, colour);
        gputest::SetViewport(gl, 0, 0, 64, 48);
        const framework::SessionDraw draw = gl.Draw();
        const auto [colourBuffer, depthBuffer] = MakeWindowObjects(1024 * 768 * 4);
        gpuModel::CGpuModel model(7);
        model.SetGen4LastStage(c.last);
        gputest::GiveWindow(model, draw.submitted.at(0).connection, colourBuffer, depthBuffer, 1024 * 768 * 4);
        model.SetDrawableSize(draw.submitted.at(0).connection, 1024, 768);
        std::string fault;
        try
        {
            model.Run(draw.submitted);
        }
        catch (const CModelFault& f)
        {
            fault = f.what();
        }
        EXPECT_EQ("", fault);
        ASSERT_EQ(1u, model.Gen4Draws().size());
        EXPECT_EQ(threads, model.Gen4Draws()[0].threads);
    }
}

// The plug-in's clears on render core 7 (rectangle lists of three vertices), drawn after a draw in the
// same buffer with their own state, pass the clipper whole and are set up as two triangles, one setup
// thread each.
TEST_F(GpuModelGen4ClipSetupDraw, PluginClearsAreSetUpAsTwoTrianglesARectangle)
{
    framework::DrawSession gl(*plugin, framework::WindowPixelFormat(0x4301 | (1u << 24)));
    ASSERT_TRUE(gl.Ready());
    ASSERT_NO_FATAL_FAILURE(gputest::SetPrograms(gl, "input p position\noutput o position\nMOV.MAIN O[o], I[p]",
                                                 "input c primary\noutput o color\nMOV.MAIN O[o], I[c]"));
    gputest::SetViewport(gl, 0, 0, 64, 48);
    ksim::ClearSubmittedBuffers();
    gl.Draw(false);
    uint32_t answer = 0;
    ASSERT_TRUE(gl.Clear(0x4000 | 0x100, &answer));
    ASSERT_TRUE(gl.Flush());
    const std::vector<ksim::SubmittedBuffer> buffers = ksim::SubmittedBuffers();
    const auto [colourBuffer, depthBuffer] = MakeWindowObjects(1024 * 768 * 4);
    gpuModel::CGpuModel model(7);
    model.SetGen4LastStage(gpuModel::EGen4Stage::Setup);
    gputest::GiveWindow(model, buffers.at(0).connection, colourBuffer, depthBuffer, 1024 * 768 * 4);
    model.SetDrawableSize(buffers.at(0).connection, 1024, 768);
    std::string fault;
    try
    {
        model.Run(buffers);
    }
    catch (const CModelFault& f)
    {
        fault = f.what();
    }
    EXPECT_EQ("", fault);
    // The clear's own state runs no vertex kernel (its unit passes the window positions through).
    constexpr uint32_t kRectangleList = 15, kVertexThreads = 0;
    size_t rectangles = 0;
    for (const gpuModel::SGen4Draw& d : model.Gen4Draws())
    {
        if (d.topology == kRectangleList)
        {
            ++rectangles;
            EXPECT_EQ(kVertexThreads + 2, d.threads);
        }
    }
    EXPECT_EQ(2u, rectangles); // the colour clear and the depth clear
}

} // namespace
