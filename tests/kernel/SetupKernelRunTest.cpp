// Runs generated setup kernels in the EU interpreter on one triangle: the coefficients written to the
// URB must give planes through the (perspective-divided) vertex values, the flat element the
// provoking vertex's value, and a back-facing triangle its back colour.
#include "tests/kernel/support/SetupKernelKeys.h"
#include "tools/EuInterpreter/EUMachine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace kerneltest
{
namespace
{

using GHAL3D::RETVAL_SUCCESS;

// One triangle in screen space with its 1/w and four-float attributes per element.
struct STriangle
{
    float x[3] = {10.0f, 50.0f, 20.0f};
    float y[3] = {5.0f, 15.0f, 45.0f};
    float z[3] = {0.25f, 0.5f, 0.75f};
    float invW[3] = {1.0f, 0.5f, 0.25f};
    uint32_t provoking = 0;
    bool backFacing = false;
    float Determinant() const { return (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]); }
};

// The payload the setup unit hands over: r0 header, r1 and r2 fields, then R registers per vertex.
void LoadPayload(eutest::CEUMachine& machine, const STriangle& t, uint32_t payloadCount,
                 const std::vector<std::vector<float>>& vertexData)
{
    for (unsigned d = 0; d < 8; ++d)
    {
        machine.SetGrfDword(0, d, 0x100 + d);
        machine.SetGrfFloat(1, d, 1.0f);
        machine.SetGrfFloat(2, d, 1.0f);
        for (unsigned r = 3; r < payloadCount; ++r)
        {
            machine.SetGrfDword(r, d, 0);
        }
    }
    machine.SetGrfDword(1, 0, t.backFacing ? 0x20000u : 0u);
    machine.SetGrfDword(1, 1, t.provoking);
    machine.SetGrfFloat(1, 2, t.Determinant());
    machine.SetGrfFloat(1, 3, t.x[1] - t.x[0]);
    machine.SetGrfFloat(1, 4, t.x[2] - t.x[0]);
    machine.SetGrfFloat(1, 5, t.y[1] - t.y[0]);
    machine.SetGrfFloat(1, 6, t.y[2] - t.y[0]);
    for (unsigned k = 0; k < 3; ++k)
    {
        machine.SetGrfFloat(2, 2 * k, t.z[k]);
        machine.SetGrfFloat(2, 2 * k + 1, t.invW[k]);
    }
    const unsigned registers = unsigned(vertexData[0].size() / 8);
    for (unsigned k = 0; k < 3; ++k)
    {
        for (unsigned i = 0; i < vertexData[k].size(); ++i)
        {
            machine.SetGrfFloat(payloadCount + k * registers + i / 8, i % 8, vertexData[k][i]);
        }
    }
}

// Runs the program's kernel; the URB as the writes left it.
std::vector<uint32_t> RunSetup(const CSetupProgramHolder& program, const STriangle& t,
                               const std::vector<std::vector<float>>& vertexData, std::set<uint32_t>* visited = nullptr)
{
    eutest::CEUMachine machine(program.Core());
    kSTD::CStream<GHAL3D::CAllocator>& stream = *program->GetProgram();
    const unsigned char* bytes = stream.GetLinearAddress();
    EXPECT_TRUE(machine.Load(bytes, stream.GetTotal())) << machine.LoadError();
    LoadPayload(machine, t, program->GetURBPayloadStartRegister(), vertexData);
    machine.SetDispatchMask(0xFF);
    const eutest::SEURunResult result = machine.Run();
    EXPECT_EQ(eutest::EEURunStatus::Ended, result.Status) << result.Message;
    if (visited != nullptr)
    {
        visited->insert(machine.VisitedAddresses().begin(), machine.VisitedAddresses().end());
    }
    return machine.Urb();
}

float UrbFloat(const std::vector<uint32_t>& urb, uint32_t index)
{
    float f = 0;
    const uint32_t bits = index < urb.size() ? urb[index] : 0;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

// The value the plane (Cx, Cy, C0) of channel c of the pair at register offset gives at vertex k.
float PlaneAt(const std::vector<uint32_t>& urb, uint32_t offset, uint32_t c, const STriangle& t, unsigned k)
{
    const float cx = UrbFloat(urb, offset * 8 + c), cy = UrbFloat(urb, offset * 8 + 8 + c),
                c0 = UrbFloat(urb, offset * 8 + 16 + c);
    return c0 + cx * (t.x[k] - t.x[0]) + cy * (t.y[k] - t.y[0]);
}

// Vertex data of one register per vertex: position (x, y, 0, 1) and a colour.
std::vector<std::vector<float>> PositionAndColorData(const STriangle& t, const float (&color)[3][4])
{
    std::vector<std::vector<float>> data(3);
    for (unsigned k = 0; k < 3; ++k)
    {
        data[k] = {t.x[k], t.y[k], 0.0f, 1.0f, color[k][0], color[k][1], color[k][2], color[k][3]};
    }
    return data;
}

const float kColors[3][4] = {{0.1f, 0.2f, 0.3f, 0.4f}, {0.9f, 0.5f, 0.7f, 1.0f}, {0.3f, 0.8f, 0.0f, 0.6f}};

class SetupKernelRun : public ::testing::TestWithParam<uint32_t>
{
};

TEST_P(SetupKernelRun, PerspectiveColorPlanePassesThroughTheDividedVertexValues)
{
    CSetupKey key;
    key.Class(2).Output(0, 1).Output(1, 12).Input(1, 12, 3);
    CSetupProgramHolder program(GetParam(), key);
    ASSERT_EQ(RETVAL_SUCCESS, program.Result());
    const STriangle t;
    const std::vector<uint32_t> urb = RunSetup(program, t, PositionAndColorData(t, kColors));
    ASSERT_GE(urb.size(), 24u);
    for (unsigned k = 0; k < 3; ++k)
    {
        // Position: x and y as delivered, z and 1/w from the payload, none divided by w.
        EXPECT_NEAR(t.x[k], PlaneAt(urb, 0, 0, t, k), 1e-3) << "vertex " << k;
        EXPECT_NEAR(t.y[k], PlaneAt(urb, 0, 1, t, k), 1e-3) << "vertex " << k;
        EXPECT_NEAR(t.z[k], PlaneAt(urb, 0, 2, t, k), 1e-4) << "vertex " << k;
        EXPECT_NEAR(t.invW[k], PlaneAt(urb, 0, 3, t, k), 1e-4) << "vertex " << k;
        for (unsigned c = 0; c < 4; ++c)
        {
            EXPECT_NEAR(kColors[k][c] * t.invW[k], PlaneAt(urb, 0, 4 + c, t, k), 1e-4)
                << "vertex " << k << " colour channel " << c;
        }
    }
    // C0 is the value at vertex 0 itself.
    EXPECT_FLOAT_EQ(kColors[0][1] * t.invW[0], UrbFloat(urb, 16 + 5));
}

TEST_P(SetupKernelRun, LinearElementIsNotDividedAndTheOddPairIsWrittenSecond)
{
    // Position, a colour with mode 5 (no perspective) and a texture coordinate with mode 3: two pairs.
    CSetupKey key;
    key.Class(2).Output(0, 1).Output(1, 12).Output(2, 8).Input(1, 12, 5).Input(2, 8, 3);
    CSetupProgramHolder program(GetParam(), key);
    ASSERT_EQ(RETVAL_SUCCESS, program.Result());
    const STriangle t;
    const float texture[3][4] = {{0.0f, 0.0f, 0.5f, 1.0f}, {1.0f, 0.0f, 0.5f, 1.0f}, {0.0f, 1.0f, 0.5f, 1.0f}};
    std::vector<std::vector<float>> data = PositionAndColorData(t, kColors);
    for (unsigned k = 0; k < 3; ++k)
    {
        data[k].insert(data[k].end(), {texture[k][0], texture[k][1], texture[k][2], texture[k][3], 0, 0, 0, 0});
    }
    const std::vector<uint32_t> urb = RunSetup(program, t, data);
    const uint32_t second = program->GetURBAllocationSize() / 2; // offset of the second pair
    ASSERT_GE(urb.size(), (second + 3) * 8u);
    for (unsigned k = 0; k < 3; ++k)
    {
        for (unsigned c = 0; c < 4; ++c)
        {
            EXPECT_NEAR(kColors[k][c], PlaneAt(urb, 0, 4 + c, t, k), 1e-4) << "vertex " << k << " channel " << c;
            EXPECT_NEAR(texture[k][c] * t.invW[k], PlaneAt(urb, second, c, t, k), 1e-4)
                << "vertex " << k << " channel " << c;
        }
    }
}

TEST_P(SetupKernelRun, FlatColorTakesTheProvokingVertexInEveryCase)
{
    CSetupKey key;
    key.Class(2).Output(0, 1).Output(1, 12).Input(1, 12, 2);
    CSetupProgramHolder program(GetParam(), key);
    ASSERT_EQ(RETVAL_SUCCESS, program.Result());
    std::set<uint32_t> visited;
    for (uint32_t provoking = 0; provoking < 3; ++provoking)
    {
        STriangle t;
        t.provoking = provoking;
        const std::vector<uint32_t> urb = RunSetup(program, t, PositionAndColorData(t, kColors), &visited);
        ASSERT_GE(urb.size(), 24u);
        for (unsigned c = 0; c < 4; ++c)
        {
            EXPECT_FLOAT_EQ(0.0f, UrbFloat(urb, 4 + c)) << "Cx, provoking " << provoking;
            EXPECT_FLOAT_EQ(0.0f, UrbFloat(urb, 12 + c)) << "Cy, provoking " << provoking;
            EXPECT_FLOAT_EQ(kColors[provoking][c], UrbFloat(urb, 20 + c)) << "C0, provoking " << provoking;
        }
        // The position is still interpolated.
        EXPECT_NEAR(t.x[2], PlaneAt(urb, 0, 0, t, 2), 1e-3);
    }
    eutest::CEUMachine machine(GetParam());
    ASSERT_TRUE(machine.Load(program->GetProgram()->GetLinearAddress(), program->GetProgram()->GetTotal()));
    EXPECT_TRUE(machine.Unvisited(visited).empty()) << "a case of the jump table never ran";
}

TEST_P(SetupKernelRun, TwoSidedColorSelectsTheBackColorOnBackFacingTriangles)
{
    // Output 2 carries the back colour (usage 17); the pixel stage reads the front colour.
    CSetupKey key;
    key.Class(2).Output(0, 1).Output(1, 12).Output(2, 17).Input(1, 12, 5).TwoSided();
    CSetupProgramHolder program(GetParam(), key);
    ASSERT_EQ(RETVAL_SUCCESS, program.Result());
    const float back[3][4] = {{0.5f, 0.5f, 0.5f, 0.5f}, {0.25f, 0.75f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.5f, 0.0f}};
    for (bool backFacing : {false, true})
    {
        STriangle t;
        t.backFacing = backFacing;
        std::vector<std::vector<float>> data = PositionAndColorData(t, kColors);
        for (unsigned k = 0; k < 3; ++k)
        {
            data[k].insert(data[k].end(), {back[k][0], back[k][1], back[k][2], back[k][3], 0, 0, 0, 0});
        }
        const std::vector<uint32_t> urb = RunSetup(program, t, data);
        ASSERT_GE(urb.size(), 24u);
        for (unsigned k = 0; k < 3; ++k)
        {
            for (unsigned c = 0; c < 4; ++c)
            {
                EXPECT_NEAR(backFacing ? back[k][c] : kColors[k][c], PlaneAt(urb, 0, 4 + c, t, k), 1e-4)
                    << (backFacing ? "back" : "front") << " facing, vertex " << k << " channel " << c;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cores, SetupKernelRun, ::testing::Values(3u, 4u, 6u, 7u));

} // namespace
} // namespace kerneltest
