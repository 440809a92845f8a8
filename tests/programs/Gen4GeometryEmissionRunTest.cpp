// The geometry shaders the generation 4 family's programs build (pass-through and primitive
// conversion), compiled through the program's factory and run on the EU interpreter: the URB
// writes give the input vertices back in order, the flat register from the provoking vertex, and
// agree with the IR interpreter's EMIT record of the same built shader.
#include "tests/programs/support/GeometryProgramFixture.h"

#include "tests/shader/support/IRInterpreter.h"
#include "tools/EuInterpreter/EUMachine.h"

#include <gtest/gtest.h>

#include <vector>

using namespace GHAL3D;
using namespace programstest;

namespace
{

constexpr unsigned int kRegisters = 3;   // vertex-shader outputs 0 position, 1 and 2 texture coordinates
constexpr unsigned int kFlatRegister = 1; // read flat by the pixel shader

// The value of component c of input register r of input vertex v (distinct, exact in float).
float InputValue(unsigned int v, unsigned int r, unsigned int c)
{
    return float(1 + 100 * v + 10 * r + c);
}

// A distinct value for the rows of a vertex block that are not shader inputs.
uint32_t FillerValue(unsigned int v, unsigned int unit, unsigned int d)
{
    return 0xF0000000u | v << 16 | unit << 8 | d;
}

struct SCase
{
    const char* name;
    uint32_t core;
    bool passThrough;
    uint32_t inputTopology, outputTopology;
    unsigned int vertices;  // emitted, one per input vertex
    unsigned int provoking; // the vertex the flat register comes from (conversions)
    uint32_t hardwareType;  // of the output topology: 3 line strip, 4 triangle list, 5 triangle strip
    bool flatByDefaultColourMode; // a default-mode colour input and the key's flat colour mode
};

// Lays out the payload of a built shader's thread: GRF 0 the thread header, then one GRF-aligned
// block per input vertex from the payload start register: two units of vertex header, two more of
// 4D position on render core 7, then one unit per input register, padded to a whole GRF.
void LayOutPayload(eutest::CEUMachine& machine, const SCase& c, uint32_t payloadStart)
{
    for (unsigned int d = 0; d < 8; ++d)
    {
        machine.SetGrfDword(0, d, 0);
    }
    const unsigned int headerUnits = c.core == 7 ? 4 : 2;
    const unsigned int units = (headerUnits + kRegisters + 1) / 2 * 2;
    for (unsigned int v = 0; v < c.vertices; ++v)
    {
        for (unsigned int unit = 0; unit < units; ++unit)
        {
            const unsigned int grf = payloadStart + (v * units + unit) / 2;
            const unsigned int base = unit % 2 * 4;
            for (unsigned int d = 0; d < 4; ++d)
            {
                const unsigned int r = unit - headerUnits;
                if (unit >= headerUnits && r < kRegisters)
                {
                    machine.SetGrfFloat(grf, base + d, InputValue(v, r, d));
                }
                else
                {
                    machine.SetGrfDword(grf, base + d, FillerValue(v, unit, d));
                }
            }
        }
    }
}

TEST(Gen4GeometryEmissionRun, BuiltShadersGiveTheVerticesBack)
{
    const SCase cases[] = {
        {"core 7 quad strip to triangle strip", 7, false, 18, 12, 4, 2, 5, false},
        {"core 7 quad list to triangle list", 7, false, 17, 10, 4, 3, 4, false},
        {"core 7 quad strip, flat by the default colour mode", 7, false, 18, 12, 4, 2, 5, true},
        {"core 7 line loop to line strip", 7, false, 9, 4, 2, 1, 3, false},
        {"core 7 pass-through triangles", 7, true, 10, 10, 3, 0, 4, false},
        {"core 4 quad strip to triangle strip", 4, false, 18, 12, 4, 2, 5, false},
        {"core 4 line loop to line strip", 4, false, 9, 4, 2, 1, 3, false},
        {"core 4 pass-through triangles", 4, true, 10, 10, 3, 0, 4, false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CGeometryProgramFixture f(c.core, false);
        f.SetTopologies(c.inputTopology, c.outputTopology);
        if (c.passThrough)
        {
            f.SetKeyFlag(2);
        }
        f.VertexShader(kRegisters);
        if (c.flatByDefaultColourMode)
        {
            f.Key().Flags = uint8_t(f.Key().Flags | 2u << 4);
            f.PixelInput(kFlatRegister, SHADER_USAGE_COLOR, SHADER_INTERPOLATION_DEFAULT);
        }
        else
        {
            f.PixelInput(kFlatRegister, SHADER_USAGE_TEXCOORD, SHADER_INTERPOLATION_CONSTANT);
        }
        f.PixelInput(2, SHADER_USAGE_TEXCOORD, SHADER_INTERPOLATION_DEFAULT);
        ASSERT_EQ(RETVAL_SUCCESS, f.Compile());
        ASSERT_NE(nullptr, f.Compiled());
        const CGeometryShader* built = f.Compiled()->GeometryShader();
        ASSERT_NE(nullptr, built);
        ASSERT_EQ(c.vertices, f.Compiled()->GetVerticesPerInputPrimitive());
        // The payload blocks below: 8 units a vertex on render core 7, 6 on render core 4.
        ASSERT_EQ(c.core == 7 ? 4u : 3u, f.Program()->GetURBEntryReadLength());

        // Expected by hand: output vertex v carries input vertex v, the flat register of a
        // conversion the provoking vertex's.
        auto expected = [&](unsigned int v, unsigned int r, unsigned int k)
        { return InputValue(!c.passThrough && r == kFlatRegister ? c.provoking : v, r, k); };

        // The IR interpreter's record of the built shader.
        shadertest::CIRInterpreter irRun(*built);
        for (unsigned int v = 0; v < c.vertices; ++v)
        {
            for (unsigned int r = 0; r < kRegisters; ++r)
            {
                irRun.SetVertexInput(v, r,
                                  shadertest::SIRVec4::Floats(InputValue(v, r, 0), InputValue(v, r, 1),
                                                              InputValue(v, r, 2), InputValue(v, r, 3)));
            }
        }
        ASSERT_TRUE(irRun.Run());
        std::vector<const shadertest::CIRInterpreter::SStreamEvent*> emitted;
        for (const auto& event : irRun.StreamEvents())
        {
            if (!event.cut)
            {
                emitted.push_back(&event);
            }
        }
        ASSERT_EQ(c.vertices, emitted.size());

        // The kernel on the EU interpreter.
        eutest::CEUMachine machine(c.core);
        machine.SetFaultOnUnwrittenRead(true);
        kSTD::CStream<CAllocator>* stream = f.Program()->GetProgram();
        ASSERT_TRUE(machine.Load(stream->GetLinearAddress(), stream->GetTotal())) << machine.LoadError();
        LayOutPayload(machine, c, f.Program()->GetURBPayloadStartRegister());
        const eutest::SEURunResult run = machine.Run();
        ASSERT_EQ(eutest::EEURunStatus::Ended, run.Status) << run.Message << "\n" << f.Listing().Text();
        // The vertex writes (the FF sync of render core 7 carries the header alone).
        std::vector<eutest::SEUSend> writes;
        for (const eutest::SEUSend& send : machine.Sends())
        {
            if (send.Sfid == 6 && send.MessageLength > 1)
            {
                writes.push_back(send);
            }
        }
        ASSERT_EQ(c.vertices, writes.size()) << f.Listing().Text();
        // Header, two units of vertex header (and two of 4D position on render core 7), then the
        // outputs, two to a register.
        const unsigned int firstOutput = c.core == 7 ? 3 : 2;
        for (unsigned int v = 0; v < c.vertices; ++v)
        {
            SCOPED_TRACE(testing::Message() << "vertex " << v);
            const eutest::SEUSend& write = writes[v];
            ASSERT_EQ(firstOutput + (kRegisters + 1) / 2, write.MessageLength);
            EXPECT_EQ(v + 1 == c.vertices, write.EndOfThread);
            // Primitive type in bits 2-6, start of the primitive in bit 1, its end in bit 0.
            const uint32_t control = c.hardwareType << 2 | (v == 0 ? 2u : 0u) | (v + 1 == c.vertices ? 1u : 0u);
            EXPECT_EQ(control, write.PayloadDword(0, 2));
            for (unsigned int r = 0; r < kRegisters; ++r)
            {
                const auto record = emitted[v]->outputs.find(r);
                ASSERT_NE(emitted[v]->outputs.end(), record) << "o" << r;
                for (unsigned int k = 0; k < 4; ++k)
                {
                    const float value = write.PayloadFloat(firstOutput + r / 2, r % 2 * 4 + k);
                    EXPECT_EQ(expected(v, r, k), value) << "o" << r << "." << k;
                    EXPECT_EQ(record->second.w[k], write.PayloadDword(firstOutput + r / 2, r % 2 * 4 + k))
                        << "o" << r << "." << k << " against the IR record";
                }
            }
        }
    }
}

} // namespace
