// Compiled programs run on the EU interpreter where the back end once went wrong: products of one
// input by different literals, ALU results written to the geometry URB, reduced compiler controls.
#include "tests/programs/support/GeometryProgramFixture.h"
#include "tests/programs/support/PixelProgramFixture.h"
#include "tests/programs/support/VertexProgramFixture.h"

#include "tools/EuInterpreter/EUMachine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace GHAL3D;
using namespace programstest;

namespace
{

constexpr unsigned int kURBSharedFunction = 6;

std::vector<eutest::SEUSend> URBWrites(const eutest::CEUMachine& machine)
{
    std::vector<eutest::SEUSend> writes;
    for (const eutest::SEUSend& send : machine.Sends())
    {
        if (send.Sfid == kURBSharedFunction)
        {
            writes.push_back(send);
        }
    }
    return writes;
}

// Loads a compiled stream without the zero fill that compaction leaves after the last instruction.
template <class Fixture>
bool LoadProgram(eutest::CEUMachine& machine, const Fixture& f)
{
    kSTD::CStream<CAllocator>* stream = f.Program()->GetProgram();
    const kerneltest::SKernelListing listing = f.Listing();
    EXPECT_EQ("", listing.error);
    EXPECT_TRUE(machine.Load(stream->GetLinearAddress(), stream->GetTotal() - listing.padding))
        << machine.LoadError() << "\n" << listing.Text();
    return machine.LoadError().empty();
}

} // namespace

// A vertex program of o0 = v0 * a and o1 = v0 * b on render cores 4 and 7 (also under the reduced
// controls), v0 = (1, 2, 3, 4) in both vertices: o0 and o1 are the last two registers of the one
// URB write.
TEST(CompileFaults, VertexProductsByDifferentLiterals)
{
    const float v0[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    struct SCase
    {
        uint32_t core;
        float a, b;
        bool reduced;
    };
    const SCase cases[] = {{4, 2.0f, 3.0f, false}, {7, 2.0f, 3.0f, false}, {4, 0.5f, -0.5f, false},
                           {7, 3.0f, 2.0f, false},  {4, 2.0f, 3.0f, true},  {7, 2.0f, 3.0f, true}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "core " << c.core << " a " << c.a << " b " << c.b
                                        << (c.reduced ? " reduced" : ""));
        std::unique_ptr<CControlsOverride> controls;
        if (c.reduced)
        {
            controls = std::make_unique<CControlsOverride>(kReducedControls);
        }
        CVertexProgramFixture f(c.core);
        f.Shader().DeclareInput(0, SHADER_USAGE_POSITION, SHADER_MASK_XYZW);
        f.Shader().DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
        f.Shader().DeclareOutput(1, SHADER_USAGE_TEXCOORD, 1, SHADER_MASK_XYZW);
        const std::string a = std::to_string(c.a);
        const std::string b = std::to_string(c.b);
        std::string listing = "mul o0, v0, l(" + a + ", " + a + ", " + a + ", " + a + ")\n";
        listing += "mul o1, v0, l(" + b + ", " + b + ", " + b + ", " + b + ")\nret\nend";
        ASSERT_TRUE(f.Assemble(listing));
        ASSERT_EQ(RETVAL_SUCCESS, f.Compile());
        eutest::CEUMachine machine(c.core);
        machine.SetFaultOnUnwrittenRead(true);
        ASSERT_TRUE(LoadProgram(machine, f));
        for (unsigned int d = 0; d < 8; ++d)
        {
            machine.SetGrfDword(0, d, 0);
            machine.SetGrfFloat(1, d, v0[d % 4]);
        }
        const eutest::SEURunResult run = machine.Run();
        ASSERT_EQ(eutest::EEURunStatus::Ended, run.Status) << run.Message << "\n" << f.Listing().Text();
        const std::vector<eutest::SEUSend> writes = URBWrites(machine);
        ASSERT_EQ(1u, writes.size()) << f.Listing().Text();
        const unsigned int length = writes[0].MessageLength;
        ASSERT_GE(length, 3u);
        for (unsigned int d = 0; d < 8; ++d)
        {
            SCOPED_TRACE(d);
            EXPECT_EQ(v0[d % 4] * c.a, writes[0].PayloadFloat(length - 2, d)) << "o0\n" << f.Listing().Text();
            EXPECT_EQ(v0[d % 4] * c.b, writes[0].PayloadFloat(length - 1, d)) << "o1";
        }
    }
}

namespace
{

// A point-list geometry shader of one position input and outputs o0 (position) and o1 (texture
// coordinate), at most `vertices` vertices.
void DeclarePointShader(CGeometryProgramFixture& f, unsigned int vertices)
{
    f.Shader().DeclareInputPrimitive(0);
    f.Shader().DeclareOutputTopology(0);
    f.Shader().DeclareMaxOutputVertexCount(vertices);
    f.Shader().DeclareInput(0, SHADER_USAGE_POSITION, SHADER_MASK_XYZW);
    f.Shader().DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
    f.Shader().DeclareOutput(1, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW);
}

// Runs the compiled geometry program with v0 in dwords 0 to 3 of GRF 1 and answers its URB writes
// that carry a vertex (header, VUE header, ..., o0 and o1 in the last register); the one-register
// writes carry no vertex.
std::vector<eutest::SEUSend> RunGeometry(CGeometryProgramFixture& f, uint32_t core, const float (&v0)[4])
{
    eutest::CEUMachine machine(core);
    machine.SetFaultOnUnwrittenRead(true);
    if (!LoadProgram(machine, f))
    {
        return {};
    }
    for (unsigned int d = 0; d < 8; ++d)
    {
        machine.SetGrfDword(0, d, 0);
        machine.SetGrfFloat(1, d, v0[d % 4]);
    }
    const eutest::SEURunResult run = machine.Run();
    EXPECT_EQ(eutest::EEURunStatus::Ended, run.Status) << run.Message << "\n" << f.Listing().Text();
    std::vector<eutest::SEUSend> vertices;
    for (const eutest::SEUSend& send : URBWrites(machine))
    {
        if (send.MessageLength >= 3)
        {
            vertices.push_back(send);
        }
    }
    return vertices;
}

} // namespace

// Two vertices of o0 = v0 * a and o1 = v0 + b, then o0 = v0 * b and o1 = v0 + a, on render cores 4
// and 7 under the default and the reduced controls: each emitted vertex carries its own products and
// sums.
TEST(CompileFaults, GeometryVerticesOfDifferentLiterals)
{
    const float v0[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    struct SCase
    {
        uint32_t core;
        bool reduced;
    };
    for (const SCase& c : {SCase{4, false}, SCase{7, false}, SCase{4, true}, SCase{7, true}})
    {
        const uint32_t core = c.core;
        SCOPED_TRACE(testing::Message() << "core " << core << (c.reduced ? " reduced" : ""));
        std::unique_ptr<CControlsOverride> controls;
        if (c.reduced)
        {
            controls = std::make_unique<CControlsOverride>(kReducedControls);
        }
        CGeometryProgramFixture f(core);
        DeclarePointShader(f, 2);
        ASSERT_TRUE(f.Assemble("MUL o0, v0@[+0], l(2, 2, 2, 2)\nADD o1, v0@[+0], l(3, 3, 3, 3)\nEMIT\n"
                               "MUL o0, v0@[+0], l(3, 3, 3, 3)\nADD o1, v0@[+0], l(2, 2, 2, 2)\nEMIT\nRET\nEND"));
        ASSERT_EQ(RETVAL_SUCCESS, f.Compile());
        const std::vector<eutest::SEUSend> vertices = RunGeometry(f, core, v0);
        ASSERT_EQ(2u, vertices.size()) << f.Listing().Text();
        const float o0[2][4] = {{2, 4, 6, 8}, {3, 6, 9, 12}};
        const float o1[2][4] = {{4, 5, 6, 7}, {3, 4, 5, 6}};
        for (unsigned int v = 0; v < 2; ++v)
        {
            for (unsigned int c = 0; c < 4; ++c)
            {
                SCOPED_TRACE(testing::Message() << "vertex " << v << " ." << c);
                const unsigned int last = vertices[v].MessageLength - 1;
                EXPECT_EQ(o0[v][c], vertices[v].PayloadFloat(last, c)) << f.Listing().Text();
                EXPECT_EQ(o1[v][c], vertices[v].PayloadFloat(last, 4 + c));
            }
        }
    }
}

// Seeded vertex programs of four outputs o_k = v0 * a_k + b_k, each literal a vector of small whole
// numbers drawn per component (so products and sums are exact), on render cores 4 and 7.
TEST(CompileFaults, SeededVertexProgramsOfDistinctLiterals)
{
    const float v0[4] = {1.0f, -2.0f, 3.0f, 0.5f};
    constexpr unsigned int kOutputs = 4;
    for (const uint32_t core : {4u, 7u})
    {
        for (uint32_t seed = 1; seed <= 6; ++seed)
        {
            SCOPED_TRACE(testing::Message() << "core " << core << " seed " << seed);
            uint32_t state = seed * 2654435761u;
            const auto draw = [&state]() {
                state = state * 1664525u + 1013904223u;
                return float(int((state >> 16) % 9) - 4);
            };
            float a[kOutputs][4], b[kOutputs][4];
            CVertexProgramFixture f(core);
            f.Shader().DeclareInput(0, SHADER_USAGE_POSITION, SHADER_MASK_XYZW);
            f.Shader().DeclareTemporaryRegisters(1);
            std::string listing;
            const auto literal = [](const float (&v)[4]) {
                std::string text = "l(";
                for (unsigned int c = 0; c < 4; ++c)
                {
                    text += std::to_string(int(v[c]));
                    text += c < 3 ? ", " : ")";
                }
                return text;
            };
            for (unsigned int k = 0; k < kOutputs; ++k)
            {
                f.Shader().DeclareOutput(k, k == 0 ? SHADER_USAGE_POSITION : SHADER_USAGE_TEXCOORD, k,
                                         SHADER_MASK_XYZW);
                for (unsigned int c = 0; c < 4; ++c)
                {
                    a[k][c] = draw();
                    b[k][c] = draw();
                }
                listing += "mul r0, v0, ";
                listing += literal(a[k]);
                listing += "\nadd o" + std::to_string(k);
                listing += ", r0, ";
                listing += literal(b[k]);
                listing += "\n";
            }
            listing += "ret\nend";
            ASSERT_TRUE(f.Assemble(listing));
            ASSERT_EQ(RETVAL_SUCCESS, f.Compile());
            eutest::CEUMachine machine(core);
            machine.SetFaultOnUnwrittenRead(true);
            ASSERT_TRUE(LoadProgram(machine, f));
            for (unsigned int d = 0; d < 8; ++d)
            {
                machine.SetGrfDword(0, d, 0);
                machine.SetGrfFloat(1, d, v0[d % 4]);
            }
            const eutest::SEURunResult run = machine.Run();
            ASSERT_EQ(eutest::EEURunStatus::Ended, run.Status) << run.Message << "\n" << f.Listing().Text();
            const std::vector<eutest::SEUSend> writes = URBWrites(machine);
            ASSERT_EQ(1u, writes.size()) << f.Listing().Text();
            const unsigned int length = writes[0].MessageLength;
            ASSERT_GE(length, kOutputs + 1);
            for (unsigned int k = 0; k < kOutputs; ++k)
            {
                for (unsigned int d = 0; d < 8; ++d)
                {
                    SCOPED_TRACE(testing::Message() << "o" << k << " dword " << d);
                    EXPECT_EQ(v0[d % 4] * a[k][d % 4] + b[k][d % 4],
                              writes[0].PayloadFloat(length - kOutputs + k, d))
                        << listing << "\n" << f.Listing().Text();
                }
            }
        }
    }
}
