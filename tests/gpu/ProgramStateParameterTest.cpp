// GL state that programs bind, through the framework stand-in on both render cores: the stand-in's GL
// calls fill the GL state record with distinct values, a program binds each kind of state, and the
// constants the draw's batch pushes to its stage hold what GL's rules give for that binding (a matrix
// row and its transposed, inverted and inverse-transposed forms, environment parameters, lights,
// material and their products, texture generation, clip planes, fog, points, the depth range). A
// position-invariant program that binds the model-view-projection matrix places its vertices where
// one without it does, where GL puts them.
#include "platform/framework/DrawSession.h"
#include "platform/framework/ProgramState.h"
#include "tests/gpu/HandBatch.h"
#include "tests/gpu/LoadedPlugin.h"
#include "tests/shader/support/PPStreamText.h"
#include "tools/CommandDecoder/CommandDecoder.h"
#include "tools/GpuModel/GpuModel.h"
#include "tools/GpuModel/Kernel.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using framework::ProgramState;
using Vec4 = std::array<double, 4>;
using Mat4 = std::array<double, 16>; // column-major

constexpr uint16_t kFloat = 0x1406;
constexpr uint32_t kWindowBytes = 1024 * 768 * 4;
constexpr uint32_t kBatchHeaderBytes = 64;

struct Core
{
    const char* name;
    uint64_t device;
    uint32_t renderer;
};
const Core kCores[] = {
    {"RenderCore7", ksim::kDeviceGen575, 0x4300},
    {"RenderCore8", ksim::kDeviceGen6, 0x4301},
};
void PrintTo(const Core& core, std::ostream* os)
{
    *os << core.name;
}
bool IsCore8(const Core& core)
{
    return core.device == ksim::kDeviceGen6;
}

// GL's rules on matrices, worked out here in double precision.
Mat4 Product(const Mat4& a, const Mat4& b)
{
    Mat4 c{};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k)
                c[4 * col + row] += a[4 * k + row] * b[4 * col + k];
    return c;
}
Mat4 Transpose(const Mat4& m)
{
    Mat4 t{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t[4 * c + r] = m[4 * r + c];
    return t;
}
double At(const Mat4& m, int row, int col)
{
    return m[4 * col + row];
}
// The determinant of the 3 x 3 minor of m without `row` and `col`.
double Minor(const Mat4& m, int row, int col)
{
    int rs[3], cs[3];
    for (int i = 0, n = 0; i < 4; ++i)
        if (i != row)
            rs[n++] = i;
    for (int i = 0, n = 0; i < 4; ++i)
        if (i != col)
            cs[n++] = i;
    const auto e = [&](int r, int c) { return At(m, rs[r], cs[c]); };
    return e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) - e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
           e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
}
// The inverse by the adjugate: inverse(r, c) = (-1)^(r+c) minor(c, r) / det.
Mat4 Inverse(const Mat4& m)
{
    double det = 0;
    for (int c = 0; c < 4; ++c)
        det += ((c & 1) ? -1 : 1) * At(m, 0, c) * Minor(m, 0, c);
    Mat4 inv{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            inv[4 * c + r] = (((r + c) & 1) ? -1 : 1) * Minor(m, c, r) / det;
    return inv;
}
Vec4 Row(const Mat4& m, int r)
{
    return {At(m, r, 0), At(m, r, 1), At(m, r, 2), At(m, r, 3)};
}
// m x v.
Vec4 Apply(const Mat4& m, const Vec4& v)
{
    Vec4 out{};
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            out[r] += At(m, r, k) * v[k];
    return out;
}
// v (a row vector, a plane) x m.
Vec4 PlaneTimes(const Vec4& p, const Mat4& m)
{
    Vec4 out{};
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k)
            out[c] += p[k] * At(m, k, c);
    return out;
}
Vec4 Normalised3(const Vec4& v, double w)
{
    const double n = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / n, v[1] / n, v[2] / n, w};
}

// A matrix of distinct entries, invertible, different for every seed.
Mat4 Distinct(int seed)
{
    Mat4 m{};
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0 ? 2.0 + 0.25 * seed : 0.0) + 0.0625 * ((i * 7 + seed * 3) % 13) - 0.375;
    return m;
}
void Load(ProgramState& state, ProgramState::Matrix kind, uint32_t index, const Mat4& m)
{
    float f[16];
    for (int i = 0; i < 16; ++i)
        f[i] = float(m[i]);
    state.MatrixMode(kind, index);
    state.LoadMatrix(f);
}
// The matrix as the stand-in holds it (its floats), for the products and inverses GL derives.
Mat4 AsFloats(const Mat4& m)
{
    Mat4 r;
    for (int i = 0; i < 16; ++i)
        r[i] = double(float(m[i]));
    return r;
}
// What a parameter binding's row is under its modifier (0 none, 1 transpose, 2 inverse, 3 inverse
// transpose).
Vec4 ModifiedRow(const Mat4& m, uint32_t modifier, int row)
{
    Mat4 f = modifier & 2 ? Inverse(m) : m;
    if (modifier & 1)
        f = Transpose(f);
    return Row(f, row);
}

struct Binding
{
    std::string name;
    uint32_t kind, data;
    Vec4 expected;
};

// A vertex (or fragment) program that reads every parameter into one sum that it writes out.
std::string ProgramText(bool vertex, const std::vector<Binding>& bindings, const char* header = "")
{
    std::ostringstream t;
    t << header;
    if (vertex)
        t << "input p position\noutput o position\noutput c color\n";
    else
        t << "input c primary\noutput o color\n";
    t << "temps 1\n";
    for (const Binding& b : bindings)
        t << "param " << b.kind << " " << b.data << "\n";
    if (vertex)
        t << "MOV.MAIN O[o], I[p]\nMOV T0, P[0]\n";
    else
        t << "MOV.MAIN T0, P[0]\n";
    for (size_t i = 1; i < bindings.size(); ++i)
        t << "ADD T0, T0, P[" << i << "]\n";
    t << (vertex ? "MOV O[c], T0\n" : "MOV O[o], T0\n");
    return t.str();
}

class ProgramStateParameters : public ::testing::TestWithParam<Core>, protected gputest::LoadedPlugin
{
protected:
    void SetUp() override
    {
        LoadPlugin(GetParam().device);
        if (HasFatalFailure())
            return;
        session = std::make_unique<framework::DrawSession>(
            *plugin, framework::WindowPixelFormat(GetParam().renderer | (1u << 24)));
        ASSERT_TRUE(session->Ready());
        state = std::make_unique<ProgramState>(session->Records());
        FillState();
    }
    void TearDown() override
    {
        state.reset();
        if (session)
            session->End();
        session.reset();
        UnloadPlugin();
    }

    static std::vector<uint64_t> Assemble(const std::string& text)
    {
        std::vector<uint64_t> words;
        std::string error;
        EXPECT_TRUE(shadertest::AssemblePPStream(text, &words, &error)) << error;
        return words;
    }

    // Distinct values in every piece of GL state programs bind, through the stand-in's GL calls.
    void FillState();
    // The draw with the programs current, run on the model on render core 8 (with user clip planes,
    // up to the primitive).
    framework::SessionDraw DrawWith(const std::string& vertex, const std::string& fragment, bool userClip = false);
    // The 4-float constants the batch pushes to the vertex (or pixel) stage.
    std::vector<std::array<float, 4>> PushedConstants(const framework::SessionDraw& draw, bool vertex);
    // Whether the pushed constants hold the bindings' values, in order and consecutive.
    void ExpectPushed(const framework::SessionDraw& draw, bool vertex, const std::vector<Binding>& bindings);

    std::unique_ptr<framework::DrawSession> session;
    std::unique_ptr<ProgramState> state;
    std::unique_ptr<gpuModel::CGpuModel> model;

    Mat4 modelView, modelView1, projection, color, texture1, program2, palette3;
    Vec4 vertexEnv[3], fragmentEnv0;
    Vec4 lightAmbient, lightDiffuse, lightSpecular, lightPosition, spotDirection;
    double spotExponent = 0, spotCutoff = 0, attenuation[3] = {};
    Vec4 material[2][4]; // per face: ambient, diffuse, specular, emission
    double shininess[2] = {};
    Vec4 modelAmbient, eyePlane[4], objectPlane[4], envColor, clipPlane[2], fogColor;
    double fog[3] = {}; // density, start, end
    double point[4] = {}, pointAttenuation[3] = {}, depthRange[2] = {};
};

INSTANTIATE_TEST_SUITE_P(Cores, ProgramStateParameters, ::testing::ValuesIn(kCores),
                         [](const ::testing::TestParamInfo<Core>& info) { return std::string(info.param.name); });

Vec4 V(double a, double b, double c, double d)
{
    return {a, b, c, d};
}
std::array<float, 4> F4(const Vec4& v)
{
    return {float(v[0]), float(v[1]), float(v[2]), float(v[3])};
}

void ProgramStateParameters::FillState()
{
    ProgramState& s = *state;
    modelView = Distinct(1);
    modelView1 = Distinct(2);
    projection = Distinct(3);
    color = Distinct(4);
    texture1 = Distinct(5);
    program2 = Distinct(6);
    palette3 = Distinct(7);
    Load(s, ProgramState::Matrix::Projection, 0, projection);
    Load(s, ProgramState::Matrix::Color, 0, color);
    Load(s, ProgramState::Matrix::Texture, 1, texture1);
    Load(s, ProgramState::Matrix::Program, 2, program2);
    Load(s, ProgramState::Matrix::Palette, 3, palette3);
    Load(s, ProgramState::Matrix::ModelView, 1, modelView1);
    Load(s, ProgramState::Matrix::ModelView, 0, modelView);
    for (int i = 0; i < 3; ++i)
    {
        vertexEnv[i] = V(1.5 + i, -2.25 - i, 3.125 * (i + 1), 0.5 - i);
        const std::array<float, 4> v = F4(vertexEnv[i]);
        s.ProgramEnvParameter(true, i == 2 ? 255 : uint32_t(7 * i), {v[0], v[1], v[2], v[3]});
    }
    fragmentEnv0 = V(-7.5, 8.25, -9.125, 10.0);
    {
        const std::array<float, 4> v = F4(fragmentEnv0);
        s.ProgramEnvParameter(false, 0, {v[0], v[1], v[2], v[3]});
    }
    // Light 3, set while the model-view above is current (position and direction go to eye space).
    lightAmbient = V(0.125, 0.25, 0.375, 0.5);
    lightDiffuse = V(0.625, 0.75, 0.875, 0.9375);
    lightSpecular = V(1.125, 1.25, 1.375, 1.5);
    lightPosition = V(2.0, -3.0, 4.0, 1.0);
    spotDirection = V(-0.5, 0.25, -1.0, 0);
    spotExponent = 12.5;
    spotCutoff = 30.0;
    attenuation[0] = 0.75, attenuation[1] = 0.0625, attenuation[2] = 0.03125;
    const auto light = [&](uint32_t pname, const Vec4& v)
    {
        const std::array<float, 4> f = F4(v);
        s.Light(3, pname, f.data());
    };
    light(0x1200, lightAmbient);
    light(0x1201, lightDiffuse);
    light(0x1202, lightSpecular);
    light(0x1203, lightPosition);
    light(0x1204, spotDirection);
    light(0x1205, V(spotExponent, 0, 0, 0));
    light(0x1206, V(spotCutoff, 0, 0, 0));
    for (uint32_t k = 0; k < 3; ++k)
        light(0x1207 + k, V(attenuation[k], 0, 0, 0));
    for (int f = 0; f < 2; ++f)
    {
        for (int p = 0; p < 4; ++p)
        {
            material[f][p] = V(0.1 * (p + 1) + 0.5 * f, 0.2 + 0.05 * p, 0.3 - 0.0625 * f, 0.4 + 0.125 * p + 0.25 * f);
            const std::array<float, 4> v = F4(material[f][p]);
            s.Material(f == 0 ? 0x404 : 0x405, p < 3 ? 0x1200 + p : 0x1600, v.data());
        }
        shininess[f] = 20.0 + 7 * f;
        const float sh = float(shininess[f]);
        s.Material(f == 0 ? 0x404 : 0x405, 0x1601, &sh);
    }
    modelAmbient = V(0.3125, 0.4375, 0.5625, 0.6875);
    {
        const std::array<float, 4> v = F4(modelAmbient);
        s.LightModelAmbient({v[0], v[1], v[2], v[3]});
    }
    for (int c = 0; c < 4; ++c)
    {
        eyePlane[c] = V(1.0 + c, -0.5 * c, 0.25 + c, 2.0 - c);
        objectPlane[c] = V(-1.5 - c, 0.75 * c, 3.0, 0.125 * c);
        const std::array<float, 4> e = F4(eyePlane[c]), o = F4(objectPlane[c]);
        s.TexGenPlane(2, uint32_t(c), true, {e[0], e[1], e[2], e[3]});
        s.TexGenPlane(5, uint32_t(c), false, {o[0], o[1], o[2], o[3]});
    }
    envColor = V(0.15625, 0.28125, 0.40625, 0.53125);
    {
        const std::array<float, 4> v = F4(envColor);
        s.TexEnvColor(3, {v[0], v[1], v[2], v[3]});
    }
    clipPlane[0] = V(1.0, 2.0, -3.0, 4.0);
    clipPlane[1] = V(-0.5, 0.75, 1.25, -2.0);
    s.ClipPlane(0, {clipPlane[0][0], clipPlane[0][1], clipPlane[0][2], clipPlane[0][3]});
    s.ClipPlane(5, {clipPlane[1][0], clipPlane[1][1], clipPlane[1][2], clipPlane[1][3]});
    fogColor = V(0.0625, 0.1875, 0.3125, 0.4375);
    fog[0] = 0.375, fog[1] = 2.5, fog[2] = 10.5;
    {
        const std::array<float, 4> v = F4(fogColor);
        s.Fog({v[0], v[1], v[2], v[3]}, float(fog[0]), float(fog[1]), float(fog[2]));
    }
    point[0] = 3.5, point[1] = 1.25, point[2] = 48.0, point[3] = 0.75;
    pointAttenuation[0] = 0.5, pointAttenuation[1] = 0.25, pointAttenuation[2] = 0.125;
    s.Point(float(point[0]), float(point[1]), float(point[2]), float(point[3]),
            {float(pointAttenuation[0]), float(pointAttenuation[1]), float(pointAttenuation[2])});
    depthRange[0] = 0.25, depthRange[1] = 0.875;
    s.DepthRange(depthRange[0], depthRange[1]);
}

framework::SessionDraw ProgramStateParameters::DrawWith(const std::string& vertex, const std::string& fragment,
                                                        bool userClip)
{
    EXPECT_EQ(session->SetProgram(framework::Stage::Vertex, Assemble(vertex)), kGLDNoError);
    EXPECT_EQ(session->SetProgram(framework::Stage::Fragment, Assemble(fragment)), kGLDNoError);
    const float positions[9] = {-0.75f, -0.25f, 0.0f, 0.5f, -0.5f, 0.25f, 0.125f, 0.875f, 0.5f};
    std::vector<uint8_t> bytes(sizeof positions);
    memcpy(bytes.data(), positions, sizeof positions);
    EXPECT_EQ(session->SetArray(0, bytes, kFloat, 3, 12), kGLDNoError);
    // A 64 x 48 viewport at the origin over the depth range of the GL state, as the framework reports it.
    uint8_t* record = reinterpret_cast<uint8_t*>(session->Records().valueA.data());
    double range[2];
    memcpy(range, record + kGLDStateDepthRange, sizeof range);
    const int32_t rect[4] = {0, 0, 64, 48};
    const float scale[4] = {32, 24, float((range[1] - range[0]) / 2), 0};
    const float centre[4] = {32, 24, float((range[1] + range[0]) / 2), 0};
    memcpy(record + kGLDStateViewport, rect, sizeof rect);
    memcpy(record + kGLDStateViewportScale, scale, sizeof scale);
    memcpy(record + kGLDStateViewportCentre, centre, sizeof centre);
    session->MarkChanged(2, 1);
    framework::SessionDraw draw = session->Draw();
    model.reset();
    if (IsCore8(GetParam()) && !draw.submitted.empty())
    {
        const auto [colour, depth] = MakeWindowObjects(kWindowBytes);
        model = std::make_unique<gpuModel::CGpuModel>();
        gputest::GiveWindows(*model, draw.submitted, colour, depth);
        try
        {
            model->Run(draw.submitted);
        }
        catch (const gpuModel::CModelFault& fault)
        {
            // The draw runs whole, its user clip distances clipped by.
            ADD_FAILURE() << (userClip ? "with user clip planes: " : "") << fault.what();
        }
    }
    return draw;
}

std::vector<std::array<float, 4>> ProgramStateParameters::PushedConstants(const framework::SessionDraw& draw,
                                                                          bool vertex)
{
    std::vector<std::array<float, 4>> out;
    const auto add = [&](const uint8_t* bytes, size_t size)
    {
        for (size_t at = 0; at + 16 <= size; at += 16)
        {
            std::array<float, 4> v;
            memcpy(v.data(), bytes + at, 16);
            out.push_back(v);
        }
    };
    if (IsCore8(GetParam()))
    {
        // The push-constant command of the stage, as the GPU reads it from the resolved batch.
        if (!model || draw.submitted.empty())
            return out;
        const gpuModel::SContextState& s = model->Context(draw.submitted.back().connection);
        for (const std::array<uint32_t, 8>& row : gpuModel::PushConstants(s, vertex ? 0x78150000u : 0x78170000u,
                                                                          model->Memory(), "push constants: "))
            add(reinterpret_cast<const uint8_t*>(row.data()), 32);
        return out;
    }
    // Render core 7: the constant buffer that the last valid constant-buffer command names, in the
    // general-state heap that the state-base-address patch entry (0x2F) of its buffer names.
    gpuModel::CGpuMemory memory;
    memory.Refresh();
    for (const ksim::SubmittedBuffer& b : draw.submitted)
    {
        uint64_t generalBase = 0;
        const std::vector<uint32_t>& list = b.patchList;
        for (size_t i = 0; i + 3 <= list.size();)
        {
            const size_t step = list[i + 1] == 0 ? 3 : list[i + 1];
            if ((list[i] >> 24) == 0x2F && i + 6 <= list.size())
                generalBase = memory.Object(list[i + 3], "general-state heap: ").gpu;
            if (list[i + 1] == 0 || step < 3)
                break;
            i += step;
        }
        std::vector<cmdDecode::SCommand> commands;
        EXPECT_TRUE(cmdDecode::DecodeClientBuffer(b.bytes, cmdDecode::EGeneration::Gen4, commands));
        for (const cmdDecode::SCommand& c : commands)
        {
            if (c.name != "ConstantBuffer" || c.Get("valid") == 0)
                continue;
            uint32_t d1 = 0;
            memcpy(&d1, b.bytes.data() + kBatchHeaderBytes + c.offset + 4, 4);
            const uint32_t size = 64 * ((d1 & 0x3Fu) + 1);
            out.clear();
            add(memory.Bytes(generalBase + (d1 & ~0x3Fu), size, "constant buffer: "), size);
        }
    }
    return out;
}

void ProgramStateParameters::ExpectPushed(const framework::SessionDraw& draw, bool vertex,
                                          const std::vector<Binding>& bindings)
{
    const std::vector<std::array<float, 4>> pushed = PushedConstants(draw, vertex);
    ASSERT_GE(pushed.size(), bindings.size()) << "the batch pushes too few constants";
    const auto close = [](float got, double want) { return fabs(double(got) - want) <= 1e-4 * (1 + fabs(want)); };
    // The bindings' values start where the first one is (a stage may push its own rows before them).
    size_t best = 0, bestAt = 0;
    for (size_t at = 0; at + bindings.size() <= pushed.size(); ++at)
    {
        size_t n = 0;
        for (size_t i = 0; i < bindings.size(); ++i)
        {
            bool same = true;
            for (int k = 0; k < 4; ++k)
                same = same && close(pushed[at + i][k], bindings[i].expected[k]);
            n += same;
        }
        if (n > best)
            best = n, bestAt = at;
    }
    for (size_t i = 0; i < bindings.size(); ++i)
    {
        SCOPED_TRACE(bindings[i].name);
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(close(pushed[bestAt + i][k], bindings[i].expected[k]))
                << "component " << k << ": pushed " << pushed[bestAt + i][k] << ", GL gives "
                << bindings[i].expected[k];
    }
}

constexpr const char* kFragmentCopy = "input c primary\noutput o color\nMOV.MAIN O[o], I[c]";

uint32_t MatrixData(uint32_t matrix, uint32_t index, uint32_t row, uint32_t modifier)
{
    return (matrix << 12) | (row << 10) | (modifier << 8) | index;
}

// Every row of the model-view-projection matrix under each modifier, of the model-view and the
// projection matrices, and a row of each further matrix under each modifier: GL's product P x MV and
// the inverses, transposes and inverse transposes of the matrices the client loaded.
TEST_P(ProgramStateParameters, MatrixRowsUploadTheRowsOfTheirForms)
{
    const Mat4 mv = AsFloats(modelView), p = AsFloats(projection);
    const Mat4 mvp = Product(p, mv);
    std::vector<Binding> first;
    const char* modifiers[] = {"", ".transpose", ".inverse", ".invtrans"};
    for (uint32_t m = 0; m < 4; ++m)
        for (uint32_t r = 0; r < 4; ++r)
            first.push_back({"state.matrix.mvp" + std::string(modifiers[m]) + ".row[" + std::to_string(r) + "]", 17,
                             MatrixData(0, 0, r, m), ModifiedRow(mvp, m, int(r))});
    for (uint32_t r = 0; r < 4; ++r)
        first.push_back({"state.matrix.modelview.row[" + std::to_string(r) + "]", 17, MatrixData(3, 0, r, 0),
                         Row(mv, int(r))});
    for (uint32_t r = 0; r < 4; ++r)
        first.push_back({"state.matrix.projection.invtrans.row[" + std::to_string(r) + "]", 17, MatrixData(1, 0, r, 3),
                         ModifiedRow(p, 3, int(r))});
    {
        SCOPED_TRACE("model-view-projection, model-view, projection");
        const framework::SessionDraw draw = DrawWith(ProgramText(true, first), kFragmentCopy);
        ExpectPushed(draw, true, first);
    }

    struct Other
    {
        const char* name;
        uint32_t matrix, index;
        Mat4 m;
    };
    const Other others[] = {
        {"color", 2, 0, AsFloats(color)},          {"modelview[1]", 3, 1, AsFloats(modelView1)},
        {"texture[1]", 4, 1, AsFloats(texture1)}, {"program[2]", 5, 2, AsFloats(program2)},
        {"palette[3]", 6, 3, AsFloats(palette3)},
    };
    std::vector<Binding> second;
    for (uint32_t o = 0; o < 5; ++o)
        for (uint32_t m = 0; m < 4; ++m)
        {
            const uint32_t r = (m + o) % 4;
            second.push_back({std::string("state.matrix.") + others[o].name + modifiers[m] + ".row[" +
                                  std::to_string(r) + "]",
                              17, MatrixData(others[o].matrix, others[o].index, r, m),
                              ModifiedRow(others[o].m, m, int(r))});
        }
    SCOPED_TRACE("colour, vertex-blend, texture, program and palette matrices");
    const framework::SessionDraw draw = DrawWith(ProgramText(true, second), kFragmentCopy);
    ExpectPushed(draw, true, second);
}

// Environment parameters of each target, light 3's properties in eye space, the material of both
// faces, the light products, scene colours and the light model's ambient colour.
TEST_P(ProgramStateParameters, EnvironmentLightAndMaterialUploadTheirValues)
{
    const Mat4 mv = AsFloats(modelView);
    const auto floats = [](const Vec4& v)
    {
        const std::array<float, 4> f = F4(v);
        return V(f[0], f[1], f[2], f[3]);
    };
    const Vec4 position = Apply(mv, floats(lightPosition));
    Vec4 direction = Apply(mv, floats(spotDirection)); // w 0: the upper 3 x 3
    const double cosCutoff = cos(spotCutoff * M_PI / 180.0);
    direction[3] = cosCutoff;
    const Vec4 towards = Normalised3(position, 1);
    const Vec4 half = Normalised3(V(towards[0], towards[1], towards[2] + 1, 0), 1);
    std::vector<Binding> vertex = {
        {"program.env[0]", 3, 0, floats(vertexEnv[0])},
        {"program.env[7]", 3, 7, floats(vertexEnv[1])},
        {"program.env[255]", 3, 255, floats(vertexEnv[2])},
        {"light[3].ambient", 4, 3 | (0 << 8), floats(lightAmbient)},
        {"light[3].diffuse", 4, 3 | (1 << 8), floats(lightDiffuse)},
        {"light[3].specular", 4, 3 | (2 << 8), floats(lightSpecular)},
        {"light[3].position", 4, 3 | (3 << 8), position},
        {"light[3].spot.direction", 4, 3 | (4 << 8), direction},
        {"light[3].attenuation", 4, 3 | (5 << 8), V(attenuation[0], attenuation[1], attenuation[2], spotExponent)},
        {"light[3].half", 4, 3 | (6 << 8), half},
        {"light[3] normalised position", 4, 3 | (7 << 8), Normalised3(position, position[3])},
        {"light[3] normalised direction", 4, 3 | (8 << 8), Normalised3(direction, cosCutoff)},
        {"light[3] spot cut-off", 4, 3 | (9 << 8), V(spotCutoff, cosCutoff, 0, 0)},
    };
    const char* properties[] = {"ambient", "diffuse", "specular", "emission"};
    for (uint32_t f = 0; f < 2; ++f)
    {
        const std::string face = f ? "back" : "front";
        for (uint32_t p = 0; p < 4; ++p)
            vertex.push_back({"material." + face + "." + properties[p], 5, (f << 8) | (p << 9), floats(material[f][p])});
        vertex.push_back({"material." + face + ".shininess", 5, (f << 8) | (4 << 9), V(shininess[f], 0, 0, 1)});
    }
    const Vec4 lightColours[3] = {floats(lightAmbient), floats(lightDiffuse), floats(lightSpecular)};
    for (uint32_t f = 0; f < 2; ++f)
        for (uint32_t p = 0; p < 3; ++p)
        {
            Vec4 product;
            for (int k = 0; k < 4; ++k)
                product[k] = lightColours[p][k] * floats(material[f][p])[k];
            vertex.push_back({std::string("lightprod[3].") + (f ? "back." : "front.") + properties[p], 5,
                              3 | (f << 8) | (p << 9) | (1u << 16), product});
        }
    for (uint32_t f = 0; f < 2; ++f)
    {
        Vec4 scene;
        for (int k = 0; k < 3; ++k)
            scene[k] = floats(material[f][3])[k] + floats(modelAmbient)[k] * floats(material[f][0])[k];
        scene[3] = floats(material[f][1])[3];
        vertex.push_back({std::string("lightmodel.") + (f ? "back" : "front") + ".scenecolor", 6, f << 8, scene});
    }
    vertex.push_back({"lightmodel.ambient", 7, 0, floats(modelAmbient)});
    ASSERT_LE(vertex.size(), 32u);
    const std::vector<Binding> fragment = {{"fragment program.env[0]", 3, 0, floats(fragmentEnv0)},
                                           {"fragment program.env[7] (never set)", 3, 7, V(0, 0, 0, 0)}};
    const framework::SessionDraw draw = DrawWith(ProgramText(true, vertex), ProgramText(false, fragment));
    {
        SCOPED_TRACE("vertex program");
        ExpectPushed(draw, true, vertex);
    }
    SCOPED_TRACE("fragment program");
    ExpectPushed(draw, false, fragment);
}

// Texture generation planes (eye planes in eye space by the inverse model-view), the texture
// environment colour, clip planes in eye space, fog, point and depth-range vectors, the normal scale,
// and a generic state value beside them.
TEST_P(ProgramStateParameters, TexGenClipFogPointAndDepthUploadTheirValues)
{
    const Mat4 mv = AsFloats(modelView);
    const Mat4 inverse = Inverse(mv);
    const auto floats = [](const Vec4& v)
    {
        const std::array<float, 4> f = F4(v);
        return V(f[0], f[1], f[2], f[3]);
    };
    std::vector<Binding> bindings;
    const char* coordinates = "strq";
    for (uint32_t c = 0; c < 4; ++c)
        bindings.push_back({std::string("texgen[2].eye.") + coordinates[c], 8, 2 | (c << 7),
                            PlaneTimes(floats(eyePlane[c]), inverse)});
    for (uint32_t c = 0; c < 4; ++c)
        bindings.push_back({std::string("texgen[5].object.") + coordinates[c], 9, 5 | (c << 7), floats(objectPlane[c])});
    bindings.push_back({"texenv[3].color", 10, 3, floats(envColor)});
    bindings.push_back({"clip[0].plane", 11, 0, PlaneTimes(clipPlane[0], inverse)});
    bindings.push_back({"clip[5].plane", 11, 5, PlaneTimes(clipPlane[1], inverse)});
    bindings.push_back({"fog.color", 12, 0, floats(fogColor)});
    const double start = double(float(fog[1])), end = double(float(fog[2]));
    bindings.push_back({"fog.params", 13, 0, V(fog[0], start, end, 1 / (end - start))});
    bindings.push_back({"point.size", 14, 0, V(point[0], point[1], point[2], point[3])});
    bindings.push_back(
        {"point.attenuation", 15, 0, V(pointAttenuation[0], pointAttenuation[1], pointAttenuation[2], 1)});
    bindings.push_back({"depth.range", 16, 0, V(depthRange[0], depthRange[1], depthRange[1] - depthRange[0], 1)});
    // GL's normal rescale factor: 1 / |third row of the inverse of the model-view's upper 3 x 3|.
    Mat4 upper{};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            upper[4 * c + r] = mv[4 * c + r];
    upper[15] = 1;
    const Vec4 third = Row(Inverse(upper), 2);
    const double scale = 1 / sqrt(third[0] * third[0] + third[1] * third[1] + third[2] * third[2]);
    bindings.push_back({"normal scale", 19, 0, V(scale, scale, scale, 1)});
    // A generic GL state value: the fog colour by its word position, as the framework passes it.
    bindings.push_back({"generic value at the fog colour", 21, 0, floats(fogColor)});
    std::string text = ProgramText(true, bindings);
    const std::string generic = "param 21 0\n";
    text.replace(text.find(generic), generic.size(),
                 "state " + std::to_string(kGLDStateFogColor / 4) + " 1\n");
    const framework::SessionDraw draw = DrawWith(text, kFragmentCopy);
    ExpectPushed(draw, true, bindings);
}

// ARB_position_invariant with the model-view-projection matrix bound: the position GL's fixed
// function gives (P x MV x v), the same as without the matrix bound; the bound rows are pushed whole.
TEST_P(ProgramStateParameters, APositionInvariantProgramWithTheMatrixBoundDrawsWhereGLDoes)
{
    // Matrices that keep the triangle inside the clip volume (the model does not clip).
    projection = {0.75, 0.03125, 0, 0.015625, 0.0625, 0.875, 0, -0.03125,
                  0, 0.046875, -0.5, 0.0625, 0.03125, 0.0625, 0.125, 1};
    modelView = {0.5, 0.0625, 0, 0, -0.125, 0.625, 0.03125, 0, 0.0625, -0.0625, 0.5, 0, 0.125, -0.0625, 0.25, 1};
    Load(*state, ProgramState::Matrix::Projection, 0, projection);
    Load(*state, ProgramState::Matrix::ModelView, 0, modelView);
    const Mat4 mvp = Product(AsFloats(projection), AsFloats(modelView));
    std::vector<Binding> rows;
    for (uint32_t r = 0; r < 4; ++r)
        rows.push_back({"state.matrix.mvp.row[" + std::to_string(r) + "]", 17, MatrixData(0, 0, r, 0), Row(mvp, int(r))});
    const std::string invariant = "option ARB_position_invariant\ninput p position\noutput c color\n";
    const auto text = [&](bool bound)
    {
        std::string t = invariant + "temps 1\n";
        if (bound)
        {
            for (uint32_t r = 0; r < 4; ++r)
                t += "matrix 0 " + std::to_string(r) + "\n";
            t += "ADD.MAIN T0, P[0], P[1]\nADD T0, T0, P[2]\nADD T0, T0, P[3]\nMOV O[c], T0\n";
        }
        else
            t += "MOV.MAIN O[c], I[p]\n";
        return t;
    };
    const float positions[3][3] = {{-0.75f, -0.25f, 0.0f}, {0.5f, -0.5f, 0.25f}, {0.125f, 0.875f, 0.5f}};
    std::vector<std::vector<std::array<float, 4>>> drawn;
    for (bool bound : {false, true})
    {
        SCOPED_TRACE(bound ? "matrix bound" : "matrix not bound");
        const framework::SessionDraw draw = DrawWith(text(bound), kFragmentCopy);
        // Bound: the program's rows; not bound: the rows the translation appends.
        ExpectPushed(draw, true, rows);
        if (!IsCore8(GetParam()))
            continue;
        ASSERT_TRUE(model);
        ASSERT_FALSE(model->Draws().empty());
        const std::vector<gpuModel::SVertexEntry>& entries = model->Draws().back().entries;
        ASSERT_EQ(entries.size(), 3u);
        std::vector<std::array<float, 4>> clip;
        for (size_t v = 0; v < 3; ++v)
        {
            ASSERT_GT(entries[v].slots.size(), 1u);
            std::array<float, 4> got;
            memcpy(got.data(), entries[v].slots[1].data(), sizeof got);
            const Vec4 want = Apply(mvp, V(positions[v][0], positions[v][1], positions[v][2], 1));
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(got[k], want[k], 1e-4 * (1 + fabs(want[k]))) << "vertex " << v << " component " << k;
            clip.push_back(got);
        }
        drawn.push_back(clip);
    }
    if (drawn.size() == 2)
    {
        EXPECT_EQ(drawn[0], drawn[1]);
    }
}

// A position-invariant program drawn with user clip planes 0 and 5 enabled: the translation appends
// the model-view-projection rows, the model-view rows that give the eye position, and the two planes
// in eye space (set while the model-view was the identity, so the equations themselves).
TEST_P(ProgramStateParameters, ClipPlanesOfAPositionInvariantProgramReadTheModelViewAndTheEyePlanes)
{
    const Mat4 identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Load(*state, ProgramState::Matrix::ModelView, 0, identity);
    const double planes[2][4] = {{0.125, -0.25, 0.0625, 4.0}, {-0.0625, 0.125, 0.25, 3.0}};
    state->ClipPlane(0, planes[0]);
    state->ClipPlane(5, planes[1]);
    state->EnableClipPlane(0, true);
    state->EnableClipPlane(5, true);
    session->MarkChanged(2, 1u << 24);
    projection = {0.75, 0.03125, 0, 0.015625, 0.0625, 0.875, 0, -0.03125,
                  0, 0.046875, -0.5, 0.0625, 0.03125, 0.0625, 0.125, 1};
    modelView = {0.5, 0.0625, 0, 0, -0.125, 0.625, 0.03125, 0, 0.0625, -0.0625, 0.5, 0, 0.125, -0.0625, 0.25, 1};
    Load(*state, ProgramState::Matrix::Projection, 0, projection);
    Load(*state, ProgramState::Matrix::ModelView, 0, modelView);
    const Mat4 mv = AsFloats(modelView), mvp = Product(AsFloats(projection), mv);
    std::vector<Binding> expected;
    for (int r = 0; r < 4; ++r)
        expected.push_back({"model-view-projection row " + std::to_string(r), 0, 0, Row(mvp, r)});
    for (int r = 0; r < 4; ++r)
        expected.push_back({"model-view row " + std::to_string(r), 0, 0, Row(mv, r)});
    expected.push_back({"clip plane 0", 0, 0, V(planes[0][0], planes[0][1], planes[0][2], planes[0][3])});
    expected.push_back({"clip plane 5", 0, 0, V(planes[1][0], planes[1][1], planes[1][2], planes[1][3])});
    const framework::SessionDraw draw =
        DrawWith("option ARB_position_invariant\ninput p position\noutput c color\nMOV.MAIN O[c], I[p]\n",
                 kFragmentCopy, true);
    ExpectPushed(draw, true, expected);
}

} // namespace
