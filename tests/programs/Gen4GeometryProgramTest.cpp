// The generation 4 family's geometry programs: the leaf per render core, which shader gets built,
// the state queries by input primitive, the payload and URB figures, the binding-table count, the
// register-buffering rule of render core 7 and its second compile after a spill.
#include "tests/programs/support/GeometryProgramFixture.h"
#include "tests/programs/support/PixelProgramFixture.h"

#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/programs/KernelCompileFrame.h"
#include "GHAL3D/programs/StageKernelProgramFactories.h"

#include "tools/EuInterpreter/EUMachine.h"

#include <gtest/gtest.h>


using namespace GHAL3D;
using namespace programstest;

namespace
{

const char* const kOneVertex = "MOV o0, v0@[+0]\nEMIT\nRET\nEND";

// An application shader of `primitive` reading v0 and writing o0 (point list, one vertex).
void DeclareApplicationShader(CGeometryProgramFixture& f, unsigned int primitive)
{
    f.Shader().DeclareInputPrimitive(primitive);
    f.Shader().DeclareOutputTopology(0);
    f.Shader().DeclareMaxOutputVertexCount(1);
    f.Shader().DeclareInput(0, SHADER_USAGE_POSITION, SHADER_MASK_XYZW);
    f.Shader().DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
}

unsigned int EndOfThreadSends(const kerneltest::SKernelListing& listing)
{
    unsigned int count = 0;
    for (const kerneltest::SListedInstruction& instruction : listing.instructions)
    {
        const uint32_t opcode = instruction.Opcode();
        if ((opcode == 0x31 || opcode == 0x32) && instruction.Get(G4HDL::EUField::EndOfThread) != 0)
        {
            ++count;
        }
    }
    return count;
}

TEST(Gen4GeometryProgram, LeafPerRenderCore)
{
    const struct
    {
        uint32_t core;
        RETVAL result;
        int leaf; // 0 4.0, 1 4.5, 2 5.75, -1 none
    } cases[] = {{3, RETVAL_SUCCESS, 0}, {4, RETVAL_SUCCESS, 1}, {6, RETVAL_SUCCESS, 1},
                 {7, RETVAL_SUCCESS, 2}, {8, RETVAL_OUT_OF_MEMORY, -1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.core);
        CGeometryProgramFixture f(c.core);
        DeclareApplicationShader(f, 0);
        ASSERT_TRUE(f.Assemble(kOneVertex));
        EXPECT_EQ(c.result, f.Compile());
        const CGen4GeometryShaderKernelProgram* p = f.Program();
        EXPECT_EQ(c.leaf == 0, dynamic_cast<const CGen4_0GeometryShaderKernelProgram*>(p) != nullptr);
        EXPECT_EQ(c.leaf == 1, dynamic_cast<const CGen4_5GeometryShaderKernelProgram*>(p) != nullptr);
        EXPECT_EQ(c.leaf == 2, dynamic_cast<const CGen5_75GeometryShaderKernelProgram*>(p) != nullptr);
        EXPECT_EQ(c.leaf < 0, p == nullptr);
        if (p != nullptr)
        {
            // A kernel of a few registers takes one granule of 16 GRFs: the allocator's 16-byte units
            // (granule 32) are halved.
            EXPECT_EQ(16u, p->GetGRFRegisterCount());
        }
    }
}

TEST(Gen4GeometryProgram, IsTheDefaultGeometryFactory)
{
    SGen4KernelProgramFactories& factories = Gen4KernelProgramFactories();
    const SGen4KernelProgramFactories saved = factories;
    factories.Geometry = nullptr;
    InstallStageKernelProgramFactories();
    EXPECT_EQ(&CGen4GeometryShaderKernelProgramNew::Create, factories.Geometry);
    factories = saved;
}

// Without an application shader: stream output or the pass-through bit build the pass-through
// shader of the output topology (triangle list: input primitive 2) whatever the input topology;
// otherwise differing topologies build a conversion of the input topology (quad list: primitive 5)
// over the vertex shader's outputs, or the key's elements without one; equal topologies build
// nothing and the program fails with 2.
TEST(Gen4GeometryProgram, TheShaderItBuilds)
{
    const struct
    {
        const char* name;
        bool streamOutput, passThroughBit;
        unsigned int vertexOutputs; // 0: no vertex shader
        uint32_t input, output;
        RETVAL result;
        unsigned int primitive;
        unsigned int highestOutput;
    } cases[] = {
        {"stream output", true, false, 2, 17, 10, RETVAL_SUCCESS, 2, 1},
        {"pass-through bit", false, true, 2, 17, 10, RETVAL_SUCCESS, 2, 1},
        {"pass-through bit without a vertex shader", false, true, 0, 17, 10, RETVAL_SUCCESS, 2, 2},
        {"conversion from the vertex shader", false, false, 2, 17, 10, RETVAL_SUCCESS, 5, 1},
        {"conversion from the vertex elements", false, false, 0, 17, 10, RETVAL_SUCCESS, 5, 2},
        {"line loop to line strip", false, false, 2, 9, 4, RETVAL_SUCCESS, 1, 1},
        {"equal topologies", false, false, 2, 10, 10, RETVAL_FAILURE, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CGeometryProgramFixture f(4, false);
        f.SetTopologies(c.input, c.output);
        if (c.passThroughBit)
        {
            f.SetKeyFlag(2);
        }
        if (c.vertexOutputs != 0)
        {
            f.VertexShader(c.vertexOutputs);
        }
        if (c.streamOutput)
        {
            f.StreamOutput(1, 1);
        }
        // Elements 0-2 enabled (mask 15, usage 0).
        for (unsigned int e = 0; e < 3; ++e)
        {
            f.Key().Elements[e] = 15;
        }
        f.Key().LastElement = 2;
        EXPECT_EQ(c.result, f.Compile());
        if (c.result != RETVAL_SUCCESS)
        {
            EXPECT_EQ(nullptr, f.Program());
            continue;
        }
        ASSERT_NE(nullptr, f.Compiled());
        const CGeometryShader* built = f.Compiled()->GeometryShader();
        ASSERT_NE(nullptr, built);
        EXPECT_TRUE(built->IsPassThrough());
        EXPECT_EQ(c.primitive, built->GetInputPrimitive());
        ASSERT_NE(nullptr, built->GetOutputDeclarations());
        EXPECT_EQ(c.highestOutput, built->GetOutputDeclarations()->GetHighest());
        EXPECT_GT(f.Program()->GetProgram()->GetTotal(), 0u) << "a kernel";
    }
}

// By input primitive 0-6: discard adjacency F T T F F T T and 1 2 3 4 6 4 3 vertices; reorder on.
// An input primitive without a vertex count makes no kernel.
TEST(Gen4GeometryProgram, QueriesByInputPrimitive)
{
    const bool discard[] = {false, true, true, false, false, true, true};
    const uint32_t vertices[] = {1, 2, 3, 4, 6, 4, 3};
    for (unsigned int primitive = 0; primitive < 7; ++primitive)
    {
        SCOPED_TRACE(primitive);
        CGeometryProgramFixture f(4);
        DeclareApplicationShader(f, primitive);
        ASSERT_TRUE(f.Assemble(kOneVertex));
        ASSERT_EQ(RETVAL_SUCCESS, f.Compile());
        EXPECT_EQ(discard[primitive], f.Program()->GetDiscardAdjacency());
        EXPECT_TRUE(f.Program()->GetReorderEnable());
        EXPECT_EQ(vertices[primitive], f.Compiled()->GetVerticesPerInputPrimitive());
        // One unit of v0 per vertex padded to a GRF: ((2 v) / v + 1) / 2 = 1.
        EXPECT_EQ(1u, f.Program()->GetURBEntryReadLength());
    }
    CGeometryProgramFixture f(4);
    DeclareApplicationShader(f, 7);
    ASSERT_TRUE(f.Assemble(kOneVertex));
    EXPECT_EQ(RETVAL_FAILURE, f.Compile());
    EXPECT_EQ(nullptr, f.Program());
}

// Lines with adjacency (key topology 3) drawn by a line shader with workaround 45.3: four blocks of
// one GRF after the two header units, only the middle two recorded (vertex 0 at unit 4, vertex 1
// at unit 6); without the workaround two blocks at units 2 and 4. Discard adjacency is off.
TEST(Gen4GeometryProgram, LinesWithAdjacencyDropTheOuterVertices)
{
    const struct
    {
        bool workaround;
        uint32_t vertices;
        bool discard;
        uint32_t first, second;
    } cases[] = {{true, 4, false, 4, 6}, {false, 2, true, 2, 4}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.workaround);
        CGeometryProgramFixture f(4);
        if (c.workaround)
        {
            f.GlobalData().SetWorkaround(45, 3);
        }
        f.SetTopologies(3, 0);
        DeclareApplicationShader(f, 1);
        ASSERT_TRUE(f.Assemble(kOneVertex));
        ASSERT_EQ(RETVAL_SUCCESS, f.Compile());
        CGen4GeometryShaderKernelProgramNew& p = *f.Compiled();
        EXPECT_EQ(c.vertices, p.GetVerticesPerInputPrimitive());
        EXPECT_EQ(c.discard, p.GetDiscardAdjacency());
        CGen4GeometryShaderSymbolTable* table = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, p.CreateGeometryShaderSymbolTable(table));
        EXPECT_EQ(RETVAL_SUCCESS, p.LoadShaderSymbolTable(table));
        uint32_t reg = 0;
        EXPECT_TRUE(table->GetInputRegister(0, reg));
        EXPECT_EQ(c.first, reg);
        EXPECT_TRUE(table->GetInputRegister(1, reg));
        EXPECT_EQ(c.second, reg);
        EXPECT_EQ(2u + 2u * c.vertices, table->m_PayloadRegisterCount) << "header and the blocks";
        CGen4GeometryShaderSymbolTable::Delete(table);
    }
}

// The streamed-vertex indices in the payload and the constant read without constants: 4.0 never
// has them, 4.5 with stream output unless workaround 19.1 meets line adjacency, 5.75 exactly with
// stream output. The payload starts at GRF 1, 2 after the indices. Without constants the read is
// (0, 0); the maxima row makes it (0, 1) with stream output on 4.0 and 4.5.
TEST(Gen4GeometryProgram, StreamedVertexIndicesAndConstantRead)
{
    const struct
    {
        uint32_t core;
        bool streamOutput, workaround19;
        bool svbi;
        uint32_t payloadStart, readOffset, readLength;
    } cases[] = {
        {3, false, false, false, 1, 0, 0}, {3, true, false, false, 1, 0, 1}, {4, false, false, false, 1, 0, 0},
        {4, true, false, true, 2, 0, 1},   {4, true, true, false, 1, 0, 1},  {7, false, false, false, 1, 0, 0},
        {7, true, false, true, 2, 0, 0},   {7, true, true, true, 2, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "core " << c.core << " stream output " << c.streamOutput << " 19.1 "
                                        << c.workaround19);
        CGeometryProgramFixture f(c.core);
        if (c.workaround19)
        {
            f.GlobalData().SetWorkaround(19, 1);
        }
        f.SetTopologies(3, 0);
        DeclareApplicationShader(f, 1);
        if (c.streamOutput)
        {
            f.StreamOutput(1, 1);
        }
        ASSERT_TRUE(f.Assemble(kOneVertex));
        ASSERT_EQ(RETVAL_SUCCESS, f.Compile());
        EXPECT_EQ(c.svbi, f.Program()->GetSVBIPayloadEnable());
        EXPECT_EQ(c.payloadStart, f.Program()->GetURBPayloadStartRegister());
        EXPECT_EQ(c.readOffset, f.Program()->GetConstantURBEntryReadOffset());
        EXPECT_EQ(c.readLength, f.Program()->GetConstantURBEntryReadLength());
    }
}

// The pass-through of four vertex-shader outputs on triangles: per vertex a two-unit header, the
// four inputs (and the 4D position on 5.75, the primitive ID when the pixel shader reads it), so
// read length ((units per vertex) + 1) / 2 and allocation (outputs + 2, + 3 with the primitive ID,
// + 2 on 5.75) halved: 4.5 3 and 3, 5.75 4 and 4, 4.5 reading the primitive ID 4 and 4.
TEST(Gen4GeometryProgram, PassThroughURBFigures)
{
    const struct
    {
        uint32_t core;
        bool primitiveID;
        uint32_t readLength, allocation;
    } cases[] = {{4, false, 3, 3}, {7, false, 4, 4}, {4, true, 4, 4}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "core " << c.core << " primitive ID " << c.primitiveID);
        CGeometryProgramFixture f(c.core, false);
        f.SetTopologies(10, 10);
        f.SetKeyFlag(2);
        if (c.primitiveID)
        {
            f.SetKeyFlag(3);
        }
        f.VertexShader(4);
        ASSERT_EQ(RETVAL_SUCCESS, f.Compile());
        EXPECT_EQ(c.readLength, f.Program()->GetURBEntryReadLength());
        EXPECT_EQ(c.allocation, f.Program()->GetURBAllocationSize());
        EXPECT_EQ(0u, f.Program()->GetURBEntryReadOffset());
        EXPECT_EQ(3u, f.Compiled()->GetVerticesPerInputPrimitive());
        // The allocator counts 16-byte units; the GRF count is in registers.
        EXPECT_GT(f.Program()->GetGRFRegisterCount(), 0u);
        EXPECT_LE(f.Program()->GetGRFRegisterCount(), f.Caps().GrfCount);
    }
}

// Constant buffers (highest + 2, or 1), resources (highest + 1), stream-output slots and surfaces,
// the system-thread entry and the primitive-ID bit; workaround 45.0 adds count / 16 + 1.
TEST(Gen4GeometryProgram, BindingTableEntryCount)
{
    const struct
    {
        const char* name;
        int highestBuffer, highestResource; // -1 none
        unsigned int streamEntries, slots;
        bool primitiveBit, workaround;
        uint32_t count;
    } cases[] = {
        {"stream output and primitive ID", -1, -1, 2, 2, true, false, 7},
        {"nothing declared", -1, -1, 0, 0, false, false, 2},
        {"15 with the workaround", 9, 1, 0, 0, true, true, 16},
        {"16 with the workaround", 9, 2, 0, 0, true, true, 18},
        {"16 without it", 9, 2, 0, 0, true, false, 16},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CGeometryProgramFixture f(4);
        if (c.workaround)
        {
            f.GlobalData().SetWorkaround(45, 0);
        }
        if (c.primitiveBit)
        {
            f.SetKeyFlag(1);
        }
        DeclareApplicationShader(f, 0);
        for (int b = 0; b <= c.highestBuffer; ++b)
        {
            f.Shader().DeclareConstantBuffer(unsigned(b));
        }
        for (int r = 0; r <= c.highestResource; ++r)
        {
            f.Shader().DeclareResource(unsigned(r), SHADER_RESOURCE_TYPE(3), SHADER_RESOURCE_RETURN_TYPE(0));
        }
        if (c.streamEntries != 0)
        {
            f.StreamOutput(c.streamEntries, c.slots);
        }
        ASSERT_TRUE(f.Assemble(kOneVertex));
        ASSERT_EQ(RETVAL_SUCCESS, f.Compile());
        EXPECT_EQ(c.count, f.Program()->GetBindingTableEntryCount());
    }
}

// Buffered vertices may stay in registers without conditional calls or returns, without a primitive
// ID or render-target index on a triangle strip, and with fewer than 15 inputs.
TEST(Gen4GeometryProgram, ControlFlowRegisterBuffering)
{
    const struct
    {
        const char* name;
        const char* listing;
        unsigned int inputs;
        bool primitiveID;
        unsigned int topology;
        bool enabled;
    } cases[] = {
        {"14 inputs", kOneVertex, 14, false, 5, true},
        {"15 inputs", kOneVertex, 15, false, 5, false},
        {"primitive ID on a triangle strip", kOneVertex, 1, true, 12, false},
        {"primitive ID on a line strip", kOneVertex, 1, true, 4, true},
        {"conditional call", "CALLC.nz r0.x, 3\nMOV o0, v0@[+0]\nEMIT\nRET\nLABEL 3\nRET\nEND", 1, false, 5,
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CGeometryProgramFixture f(7);
        f.Shader().DeclareInputPrimitive(0);
        f.Shader().DeclareOutputTopology(c.topology);
        f.Shader().DeclareMaxOutputVertexCount(1);
        f.Shader().DeclareTemporaryRegisters(1);
        for (unsigned int r = 0; r < c.inputs; ++r)
        {
            f.Shader().DeclareInput(r, SHADER_USAGE_TEXCOORD, SHADER_MASK_XYZW);
        }
        f.Shader().DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
        if (c.primitiveID)
        {
            f.Shader().DeclarePrimitiveID();
        }
        ASSERT_TRUE(f.Assemble(c.listing));
        CGen5_75GeometryShaderKernelProgram program(f.GlobalData().Get(), kerneltest::Platform(7), false, f.Caps(),
                                                    nullptr, &f.Shader(), nullptr, nullptr, &f.Key());
        EXPECT_EQ(c.enabled, program.IsControlFlowGRFsUsageEnabled());
    }
}

// Render core 7 with sixteen multiples of v0 live at once (the reduced controls keep them so)
// against 8 GRFs, at most 8 vertices of two outputs: with the vertices buffered in registers the
// first compile spills and is dropped; the second keeps them in scratch ((2 + 3) x 8 = 40 rows, and
// the spill rows) and is the only kernel in the stream: one thread end.
TEST(Gen4GeometryProgram, Core7CompilesAgainAfterASpill)
{
    CControlsOverride reduced(kReducedControls);
    CGeometryProgramFixture f(7);
    f.Caps().GrfCount = 8;
    f.Caps().GrfAllocationGranule = 2;
    f.Shader().DeclareInputPrimitive(0);
    f.Shader().DeclareOutputTopology(0);
    f.Shader().DeclareMaxOutputVertexCount(8);
    f.Shader().DeclareTemporaryRegisters(16);
    f.Shader().DeclareInput(0, SHADER_USAGE_POSITION, SHADER_MASK_XYZW);
    f.Shader().DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
    f.Shader().DeclareOutput(1, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW);
    std::string listing;
    for (unsigned int k = 0; k < 16; ++k)
    {
        const std::string n = std::to_string(k + 2);
        listing += "MUL r" + std::to_string(k) + ", v0@[+0], l(" + n + ", " + n + ", " + n + ", " + n + ")\n";
    }
    for (unsigned int k = 1; k < 16; ++k)
    {
        listing += "ADD r0, r0, r" + std::to_string(k) + "\n";
    }
    listing += "MOV o0, v0@[+0]\nMOV o1, r0\nEMIT\nRET\nEND";
    ASSERT_TRUE(f.Assemble(listing));
    ASSERT_EQ(RETVAL_SUCCESS, f.Compile());
    EXPECT_GE(f.Compiled()->GetScratchRows(), 40u);
    EXPECT_GE(f.Program()->GetPerThreadScratchSpaceSize(), 40u * 32u);
    EXPECT_LE(f.Program()->GetGRFRegisterCount(), 8u);
    const kerneltest::SKernelListing code = f.Listing();
    EXPECT_EQ(1u, EndOfThreadSends(code)) << code.Text();
}

} // namespace

namespace
{

// Render core 4, one point vertex of o0 = v1 and o1 = v0 on the EU interpreter (v0 and v1 share GRF
// 1 after the header): one URB write ending the thread, the URB header, the two-unit VUE header,
// then o0 and o1 in one register (16 bytes each).
TEST(Gen4GeometryProgram, EmittedVertexReachesTheURB)
{
    CGeometryProgramFixture f(4);
    f.Shader().DeclareInputPrimitive(0);
    f.Shader().DeclareOutputTopology(0);
    f.Shader().DeclareMaxOutputVertexCount(1);
    f.Shader().DeclareInput(0, SHADER_USAGE_POSITION, SHADER_MASK_XYZW);
    f.Shader().DeclareInput(1, SHADER_USAGE_TEXCOORD, SHADER_MASK_XYZW);
    f.Shader().DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
    f.Shader().DeclareOutput(1, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW);
    ASSERT_TRUE(f.Assemble("MOV o0, v1@[+0]\nMOV o1, v0@[+0]\nEMIT\nRET\nEND"));
    ASSERT_EQ(RETVAL_SUCCESS, f.Compile());
    eutest::CEUMachine machine(4);
    machine.SetFaultOnUnwrittenRead(true);
    kSTD::CStream<CAllocator>* stream = f.Program()->GetProgram();
    ASSERT_TRUE(machine.Load(stream->GetLinearAddress(), stream->GetTotal())) << machine.LoadError();
    const float v0[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    const float v1[4] = {5.0f, -6.0f, 0.5f, 8.0f};
    for (unsigned int d = 0; d < 8; ++d)
    {
        machine.SetGrfDword(0, d, 0);
        machine.SetGrfFloat(1, d, d < 4 ? v0[d] : v1[d - 4]);
    }
    const eutest::SEURunResult run = machine.Run();
    ASSERT_EQ(eutest::EEURunStatus::Ended, run.Status) << run.Message << "\n" << f.Listing().Text();
    std::vector<eutest::SEUSend> writes;
    for (const eutest::SEUSend& send : machine.Sends())
    {
        if (send.Sfid == 6)
        {
            writes.push_back(send);
        }
    }
    ASSERT_EQ(1u, writes.size()) << f.Listing().Text();
    EXPECT_TRUE(writes[0].EndOfThread);
    ASSERT_EQ(3u, writes[0].MessageLength) << f.Listing().Text();
    for (unsigned int c = 0; c < 4; ++c)
    {
        EXPECT_EQ(v1[c], writes[0].PayloadFloat(2, c)) << "o0." << c;
        EXPECT_EQ(v0[c], writes[0].PayloadFloat(2, 4 + c)) << "o1." << c;
    }
}

} // namespace
