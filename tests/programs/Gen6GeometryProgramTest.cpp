// The generation 6 geometry program: the factory, the state queries by input primitive, the
// pass-through shader of each list kernel, the payload and URB figures, the binding table, and the
// kernels and variants the program holds.
#include "GHAL3D/programs/Gen6GeometryShaderKernelProgram.h"

#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/programs/StageKernelProgramFactories.h"
#include "GHAL3D/shader/ShaderDecl.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/shader/StreamOutput.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/programs/support/PixelProgramFixture.h"
#include "tests/shader/support/IRInterpreter.h"
#include "tools/EuInterpreter/EUMachine.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

using namespace GHAL3D;
using namespace programstest;

namespace
{

struct SGen6Geometry
{
    kerneltest::CTestGlobalData global;
    S3DKernelHardwareCapabilities caps = MakeKernelHardwareCapabilities(8);
    SGen6GeometryShaderKernelProgramCacheKey key{};
    CVertexShader* vertexShader = nullptr;
    CGeometryShader* geometryShader = nullptr;
    CStreamOutput* streamOutput = nullptr;
    CGen6GeometryShaderKernelProgram* program = nullptr;
    CGen4GeometryShaderSymbolTable* table = nullptr;

    SGen6Geometry()
    {
        EXPECT_EQ(RETVAL_SUCCESS, CVertexShader::Create(SHADER_VERSION_3, vertexShader));
        EXPECT_EQ(RETVAL_SUCCESS, CGeometryShader::Create(SHADER_VERSION_2, geometryShader));
    }
    ~SGen6Geometry()
    {
        CGen4GeometryShaderSymbolTable::Delete(table);
        CGen6GeometryShaderKernelProgram::Delete(program);
        CStreamOutput::Delete(streamOutput);
        CGeometryShader::Delete(geometryShader);
        CVertexShader::Delete(vertexShader);
    }
    // A stream output of `slots` declared buffer slots, one declaration per slot.
    void MakeStreamOutput(unsigned slots)
    {
        const unsigned strides[4] = {16, 16, 16, 16};
        ASSERT_EQ(RETVAL_SUCCESS, CStreamOutput::Create(slots, strides, 4, 0, streamOutput));
        for (unsigned s = 0; s < slots; ++s)
        {
            ASSERT_EQ(RETVAL_SUCCESS, streamOutput->SetStreamOutputDeclaration(s, s, 0, SHADER_MASK_XYZW, 0));
        }
    }
    RETVAL Create(uint32_t core, bool withShader, bool withVertexShader = true)
    {
        CGen6GeometryShaderKernelProgram::Delete(program);
        return CGen6_0GeometryShaderKernelProgram::Create(global.Get(), kerneltest::Platform(core), caps,
                                                          withVertexShader ? vertexShader : nullptr,
                                                          withShader ? geometryShader : nullptr, streamOutput,
                                                          nullptr, &key, program);
    }
    // The program object without its Initialize, for the steps the tests call one by one.
    CGen6_0GeometryShaderKernelProgram Uninitialised(bool withShader, bool withVertexShader = true)
    {
        return CGen6_0GeometryShaderKernelProgram(global.Get(), kerneltest::Platform(8), caps,
                                                  withVertexShader ? vertexShader : nullptr,
                                                  withShader ? geometryShader : nullptr, streamOutput, nullptr, &key);
    }
    // The table the program's compile makes for its current shader, filled by the program.
    void Load(CGen6_0GeometryShaderKernelProgram& p)
    {
        p.SetGeometryShaderStateDescriptorQueries();
        const CGeometryShader* s = p.GeometryShader();
        ASSERT_NE(nullptr, s);
        const auto extent = [](const CShaderDecl* d) { return d != nullptr && d->HasDeclarations() ? d->GetHighest() + 1 : 0u; };
        CGen4GeometryShaderSymbolTable::Delete(table);
        ASSERT_EQ(RETVAL_SUCCESS,
                  CGen4GeometryShaderSymbolTable::Create(2, extent(s->GetTemporaryDeclarations()),
                                                         extent(s->GetInputDeclarations()) *
                                                             p.GetVerticesPerInputPrimitive(),
                                                         extent(s->GetOutputDeclarations()), 0, 0, 0, 34, table));
        EXPECT_EQ(RETVAL_SUCCESS, p.LoadShaderSymbolTable(table));
    }
};

uint32_t InputUnit(const CGen4GeometryShaderSymbolTable& t, unsigned index)
{
    uint32_t unit = ~0u;
    EXPECT_TRUE(t.GetInputRegister(index, unit)) << "input entry " << index;
    return unit;
}

// Only render core 8 makes the program; a program with neither a shader nor stream output has
// nothing to compile.
TEST(Gen6GeometryProgram, FactoryAndNothingToCompile)
{
    const struct
    {
        uint32_t core;
        RETVAL result;
    } cases[] = {{7, RETVAL(10)}, {3, RETVAL(10)}, {9, RETVAL(10)}, {8, RETVAL_FAILURE}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.core);
        SGen6Geometry g;
        EXPECT_EQ(c.result, g.Create(c.core, false));
        EXPECT_EQ(nullptr, g.program);
    }
}

// The factory table's generation 6 geometry entry is this program.
TEST(Gen6GeometryProgram, DefaultFactoryEntry)
{
    SGen6KernelProgramFactories& table = Gen6KernelProgramFactories();
    const auto saved = table.Geometry;
    table.Geometry = nullptr;
    InstallStageKernelProgramFactories();
    EXPECT_EQ(&CGen6_0GeometryShaderKernelProgram::Create, table.Geometry);
    table.Geometry = saved;
}

// Discard adjacency and vertices per primitive by the shader's input primitive; reorder always;
// SVBI exactly with stream output.
TEST(Gen6GeometryProgram, QueriesByInputPrimitive)
{
    const bool discard[] = {false, true, true, false, false, true, true};
    const uint32_t vertices[] = {1, 2, 3, 4, 6, 4, 3};
    for (unsigned primitive = 0; primitive < 7; ++primitive)
    {
        for (bool withStreamOutput : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "primitive " << primitive << " stream output " << withStreamOutput);
            SGen6Geometry g;
            if (withStreamOutput)
            {
                g.MakeStreamOutput(1);
            }
            g.geometryShader->DeclareInputPrimitive(primitive);
            CGen6_0GeometryShaderKernelProgram p = g.Uninitialised(true);
            p.SetGeometryShaderStateDescriptorQueries();
            EXPECT_EQ(discard[primitive], p.GetDiscardAdjacency());
            EXPECT_EQ(vertices[primitive], p.GetVerticesPerInputPrimitive());
            EXPECT_TRUE(p.GetReorderEnable());
            EXPECT_EQ(withStreamOutput, p.GetSVBIPayloadEnable());
        }
    }
}

// An input primitive the queries do not know leaves no vertex count: Initialize answers 2 and
// there is no program (the URB read length would divide by zero).
TEST(Gen6GeometryProgram, UnknownInputPrimitiveMakesNoKernel)
{
    SGen6Geometry g;
    g.geometryShader->DeclareInputPrimitive(7);
    g.geometryShader->DeclareMaxOutputVertexCount(1);
    g.geometryShader->DeclareInput(0, SHADER_USAGE_POSITION, SHADER_MASK_XYZW);
    g.geometryShader->DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
    ASSERT_TRUE(CompileShader(*g.geometryShader, "emit\nend"));
    EXPECT_EQ(RETVAL_FAILURE, g.Create(8, true));
    EXPECT_EQ(nullptr, g.program);
}

// The pass-through shader of each list kernel: input primitive, output topology and vertices.
TEST(Gen6GeometryProgram, PassThroughListTypes)
{
    const struct
    {
        unsigned count;
        RETVAL result;
        unsigned primitive, topology;
    } cases[] = {{1, RETVAL_SUCCESS, 0, 0}, {2, RETVAL_SUCCESS, 1, 2}, {3, RETVAL_SUCCESS, 2, 10},
                 {0, RETVAL_FAILURE, 0, 0},  {4, RETVAL_FAILURE, 0, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.count);
        SGen6Geometry g;
        g.MakeStreamOutput(1);
        g.streamOutput->DeclareShaderOutputSignature(0, SHADER_USAGE_POSITION, SHADER_MASK_XYZW);
        g.streamOutput->DeclareShaderInputSignature(0, SHADER_USAGE_POSITION, SHADER_MASK_XYZW);
        CGen6_0GeometryShaderKernelProgram p = g.Uninitialised(false);
        EXPECT_EQ(c.result, p.CreatePassThroughGeometryShader(c.count));
        const CGeometryShader* s = p.GeometryShader();
        ASSERT_NE(nullptr, s);
        EXPECT_TRUE(s->IsPassThrough());
        if (c.result == RETVAL_SUCCESS)
        {
            EXPECT_EQ(c.primitive, s->GetInputPrimitive());
            EXPECT_EQ(c.topology, s->GetOutputTopology());
            EXPECT_EQ(c.count, s->GetMaxOutputVertexCount());
            EXPECT_EQ(c.count, p.GetVerticesPerInputPrimitive());
        }
    }
}

// Without an output signature there is nothing to copy: 2.
TEST(Gen6GeometryProgram, PassThroughNeedsAnOutputSignature)
{
    SGen6Geometry g;
    g.MakeStreamOutput(1);
    CGen6_0GeometryShaderKernelProgram p = g.Uninitialised(false);
    EXPECT_EQ(RETVAL_FAILURE, p.CreatePassThroughGeometryShader(2));
}

// Output register 3 of mask xy whose components carry different usages: declared once with the
// usage of x (the input with the input signature's mask), copied with mask xy from vertex 0, then
// vertex 1, each followed by its EMIT, then CUT.
TEST(Gen6GeometryProgram, PassThroughCopiesTheOutputSignature)
{
    SGen6Geometry g;
    g.MakeStreamOutput(1);
    g.streamOutput->DeclareShaderOutputSignature(3, SHADER_USAGE_TEXCOORD, SHADER_MASK_X);
    g.streamOutput->DeclareShaderOutputSignature(3, SHADER_USAGE_COLOR, SHADER_MASK_Y);
    g.streamOutput->DeclareShaderInputSignature(3, SHADER_USAGE_TEXCOORD, SHADER_MASK_XYZW);
    const CShaderOutputDecl* signature = g.streamOutput->GetShaderOutputSignatureDeclarations();
    ASSERT_NE(nullptr, signature);
    ASSERT_EQ(3u, signature->GetRecord(3).GetMask());
    ASSERT_EQ(unsigned(SHADER_USAGE_COLOR), signature->GetRecord(3).GetUsage(1));
    CGen6_0GeometryShaderKernelProgram p = g.Uninitialised(false);
    ASSERT_EQ(RETVAL_SUCCESS, p.CreatePassThroughGeometryShader(2));
    const CGeometryShader* s = p.GeometryShader();
    ASSERT_NE(nullptr, s);
    const CShaderOutputDecl* outputs = s->GetOutputDeclarations();
    const CShaderInputDecl* inputs = s->GetInputDeclarations();
    ASSERT_NE(nullptr, outputs);
    ASSERT_NE(nullptr, inputs);
    EXPECT_EQ(1u, outputs->GetCount());
    EXPECT_TRUE(outputs->IsDeclared(3));
    EXPECT_EQ(3u, outputs->GetRecord(3).GetMask());
    EXPECT_EQ(unsigned(SHADER_USAGE_TEXCOORD), outputs->GetRecord(3).GetUsage(0));
    EXPECT_EQ(1u, inputs->GetCount());
    EXPECT_EQ(15u, inputs->GetRecord(3).GetMask());
    EXPECT_EQ(unsigned(SHADER_USAGE_TEXCOORD), inputs->GetRecord(3).GetUsage(0));

    shadertest::CIRInterpreter run(*s);
    run.SetVertexInput(0, 3, shadertest::SIRVec4::Ints(10, 11, 12, 13));
    run.SetVertexInput(1, 3, shadertest::SIRVec4::Ints(20, 21, 22, 23));
    ASSERT_TRUE(run.Run());
    const auto& events = run.StreamEvents();
    ASSERT_EQ(3u, events.size());
    const uint32_t expected[2][2] = {{10, 11}, {20, 21}};
    for (unsigned v = 0; v < 2; ++v)
    {
        SCOPED_TRACE(v);
        EXPECT_FALSE(events[v].cut);
        ASSERT_EQ(1u, events[v].outputs.count(3));
        EXPECT_EQ(3u, events[v].written.at(3));
        EXPECT_EQ(expected[v][0], events[v].outputs.at(3).w[0]);
        EXPECT_EQ(expected[v][1], events[v].outputs.at(3).w[1]);
    }
    EXPECT_TRUE(events[2].cut);
}

// The triangle kernel over outputs 0-2 with a vertex shader: header and SVBI before the payload
// start (2), three inputs padded to four units per vertex (read length 2) after the skipped header
// row (offset 1), outputs + header = 5 units (allocation 3).
TEST(Gen6GeometryProgram, TriangleKernelFigures)
{
    SGen6Geometry g;
    g.MakeStreamOutput(1);
    for (unsigned r = 0; r < 3; ++r)
    {
        g.streamOutput->DeclareShaderOutputSignature(r, SHADER_USAGE_TEXCOORD, SHADER_MASK_XYZW);
        g.streamOutput->DeclareShaderInputSignature(r, SHADER_USAGE_TEXCOORD, SHADER_MASK_XYZW);
    }
    CGen6_0GeometryShaderKernelProgram p = g.Uninitialised(false);
    ASSERT_EQ(RETVAL_SUCCESS, p.CreatePassThroughGeometryShader(3));
    g.Load(p);
    ASSERT_NE(nullptr, g.table);
    EXPECT_EQ(2u, p.GetURBPayloadStartRegister());
    EXPECT_EQ(1u, p.GetURBEntryReadOffset());
    EXPECT_EQ(2u, p.GetURBEntryReadLength());
    EXPECT_EQ(3u, p.GetURBAllocationSize());
    // Units: header 0-1, SVBI 2-3, vertex v's inputs from 4 + 4v.
    EXPECT_EQ(2u, g.table->m_SVBIRegister);
    const uint32_t units[3][3] = {{4, 5, 6}, {8, 9, 10}, {12, 13, 14}};
    for (unsigned v = 0; v < 3; ++v)
    {
        for (unsigned r = 0; r < 3; ++r)
        {
            EXPECT_EQ(units[v][r], InputUnit(*g.table, v * 3 + r)) << "vertex " << v << " input " << r;
        }
    }
    // The payload ends after the last vertex; every working register lies above it.
    EXPECT_EQ(16u, g.table->m_FixedRegisterCount);
    EXPECT_GE(g.table->m_URBWriteHeaderRegister, 16u);
    EXPECT_GE(g.table->m_PredicateRegister, 16u);
}

// Inputs 0 and 2 of a line: a block of two units needs no padding and the map places vertex 1's
// input r at 1 * 3 + r; without stream output there is no SVBI register.
TEST(Gen6GeometryProgram, InputBlocksPerVertex)
{
    SGen6Geometry g;
    g.geometryShader->DeclareInputPrimitive(1);
    g.geometryShader->DeclareMaxOutputVertexCount(2);
    g.geometryShader->DeclareInput(0, SHADER_USAGE_POSITION, SHADER_MASK_XYZW);
    g.geometryShader->DeclareInput(2, SHADER_USAGE_TEXCOORD, SHADER_MASK_XYZW);
    g.geometryShader->DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
    CGen6_0GeometryShaderKernelProgram p = g.Uninitialised(true);
    g.Load(p);
    ASSERT_NE(nullptr, g.table);
    EXPECT_EQ(1u, p.GetURBPayloadStartRegister());
    EXPECT_EQ(1u, p.GetURBEntryReadLength());
    EXPECT_EQ(2u, InputUnit(*g.table, 0));
    EXPECT_EQ(3u, InputUnit(*g.table, 2));
    EXPECT_EQ(4u, InputUnit(*g.table, 3));
    EXPECT_EQ(5u, InputUnit(*g.table, 5));
    // One output + header = 3 units: 2 rows.
    EXPECT_EQ(2u, p.GetURBAllocationSize());
}

// An output of usage 19 adds two units to the vertex and moves the read past one more row; without
// a vertex shader the read starts at 0.
TEST(Gen6GeometryProgram, ClipDistanceOutput)
{
    const struct
    {
        bool clip;
        bool vertexShader;
        uint32_t offset;
        uint32_t allocation;
    } cases[] = {{false, true, 1, 2}, {true, true, 2, 3}, {true, false, 0, 3}, {false, false, 0, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "clip " << c.clip << " vertex shader " << c.vertexShader);
        SGen6Geometry g;
        g.geometryShader->DeclareInputPrimitive(0);
        g.geometryShader->DeclareMaxOutputVertexCount(1);
        g.geometryShader->DeclareInput(0, SHADER_USAGE_POSITION, SHADER_MASK_XYZW);
        g.geometryShader->DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
        g.geometryShader->DeclareOutput(1, c.clip ? SHADER_USAGE_CLIP_DISTANCE : SHADER_USAGE_TEXCOORD, 0,
                                        SHADER_MASK_XYZW);
        CGen6_0GeometryShaderKernelProgram p = g.Uninitialised(true, c.vertexShader);
        g.Load(p);
        EXPECT_EQ(c.offset, p.GetURBEntryReadOffset());
        // Two outputs + header = 4 units, 6 with the distances.
        EXPECT_EQ(c.allocation, p.GetURBAllocationSize());
    }
}

// Pushed constant rows: every row holding a declared register; with workaround 23.2 an odd count
// reads the row after the highest as well. The inputs follow the rows read.
TEST(Gen6GeometryProgram, PushedConstantRows)
{
    const struct
    {
        std::vector<unsigned> constants;
        bool workaround;
        uint32_t length;
        uint32_t mask;
    } cases[] = {
        {{0, 2, 4}, false, 3, 0x7},
        {{0, 2, 4}, true, 4, 0xF},
        {{1, 5}, true, 2, 0x5},
        {{5}, true, 2, 0xC},
        {{}, true, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "constants " << c.constants.size() << " workaround " << c.workaround);
        SGen6Geometry g;
        if (c.workaround)
        {
            g.global.SetWorkaround(23, 2);
        }
        g.geometryShader->DeclareInputPrimitive(0);
        g.geometryShader->DeclareMaxOutputVertexCount(1);
        g.geometryShader->DeclareInput(0, SHADER_USAGE_POSITION, SHADER_MASK_XYZW);
        g.geometryShader->DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
        for (unsigned r : c.constants)
        {
            g.geometryShader->DeclareConstantRegister(r);
        }
        CGen6_0GeometryShaderKernelProgram p = g.Uninitialised(true);
        g.Load(p);
        ASSERT_NE(nullptr, g.table);
        EXPECT_EQ(c.length, p.GetConstantRegisterReadLength());
        EXPECT_EQ(c.mask, p.GetConstantRegisterReadMask());
        // Header (2 units), then two units per row read, then vertex 0's input.
        EXPECT_EQ(2 + 2 * c.length, InputUnit(*g.table, 0));
    }
}

// Binding table: constant buffers (highest + 2, or 1), resources (highest + 1), the declared
// stream-output slots and the surface states.
TEST(Gen6GeometryProgram, BindingTableEntryCount)
{
    const struct
    {
        unsigned buffers, resources, slots;
        uint32_t count;
    } cases[] = {{0, 0, 2, 1 + 2 + 2}, {2, 3, 0, 3 + 3}, {1, 0, 1, 2 + 1 + 1}, {0, 0, 0, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.buffers << " buffers " << c.resources << " resources " << c.slots
                                        << " slots");
        SGen6Geometry g;
        if (c.slots != 0)
        {
            g.MakeStreamOutput(c.slots);
            ASSERT_EQ(c.slots, g.streamOutput->GetNumDeclaredSlots());
            ASSERT_EQ(c.slots, g.streamOutput->GetNumSurfaceStates());
        }
        for (unsigned b = 0; b < c.buffers; ++b)
        {
            g.geometryShader->DeclareConstantBuffer(b);
        }
        for (unsigned r = 0; r < c.resources; ++r)
        {
            g.geometryShader->DeclareResource(r, SHADER_RESOURCE_2D, SHADER_RETURN_TYPE_0);
        }
        CGen6_0GeometryShaderKernelProgram p = g.Uninitialised(true);
        EXPECT_EQ(c.count, p.SetBindingTableEntryCount());
    }
}

// Without an application shader there are no functions and every function counts as recursive.
TEST(Gen6GeometryProgram, FunctionsOfThePassThroughKernels)
{
    SGen6Geometry g;
    g.MakeStreamOutput(1);
    CGen6_0GeometryShaderKernelProgram p = g.Uninitialised(false);
    unsigned label = 7;
    EXPECT_TRUE(p.FunctionIsRecursive(0, label));
    EXPECT_EQ(0u, label);
    EXPECT_EQ(0u, p.GetFunctionCount());
}

} // namespace

namespace
{

// Bytes [first, end) of the program as one listing, the zero padding behind the code cut off
// (in 8-byte steps, the size of a compacted instruction); `codeEnd` gets the offset the code ends at.
kerneltest::SKernelListing ListRange(const CGen6GeometryShaderKernelProgram& program, uint32_t first, uint32_t end,
                                     uint32_t& codeEnd)
{
    kSTD::CStream<CAllocator>* stream = program.GetProgram();
    const unsigned char* bytes = stream != nullptr ? stream->GetLinearAddress() : nullptr;
    codeEnd = first;
    if (bytes == nullptr || end > stream->GetTotal() || first >= end)
    {
        ADD_FAILURE() << "no code in [" << first << ", " << end << ")";
        return {};
    }
    for (uint32_t at = first; at < end; ++at)
    {
        if (bytes[at] != 0)
        {
            codeEnd = (at - first) / 8 * 8 + first + 8;
        }
    }
    kSTD::CStream<CAllocator> slice;
    unsigned char* space = slice.GetSpace(codeEnd - first);
    if (space == nullptr)
    {
        ADD_FAILURE() << "no memory";
        return {};
    }
    memcpy(space, bytes + first, codeEnd - first);
    return kerneltest::KernelListing(slice, 8);
}

// The sends of one variant; the last instruction must end the thread.
std::vector<kerneltest::SListedInstruction> VariantSends(const CGen6GeometryShaderKernelProgram& program,
                                                         uint32_t first, uint32_t end)
{
    uint32_t codeEnd = 0;
    const kerneltest::SKernelListing listing = ListRange(program, first, end, codeEnd);
    EXPECT_TRUE(listing.error.empty()) << listing.error;
    if (listing.size() == 0)
    {
        ADD_FAILURE() << "an empty variant at " << first;
        return {};
    }
    EXPECT_EQ(1u, listing[listing.size() - 1].Get(G4HDL::EUField::EndOfThread)) << listing.Text();
    return ListedSends(listing);
}

// Where the variant after the one at `from` starts: the first aligned offset behind the first
// instruction from there on that ends the thread where code stands again (the compaction's zero fill
// and the alignment padding lie between); the program's size behind the last variant. 0 when no
// instruction ends the thread.
uint32_t NextVariantStart(const CGen6GeometryShaderKernelProgram& program, uint32_t from, uint32_t alignment)
{
    const uint32_t total = program.GetProgram()->GetTotal();
    uint32_t codeEnd = 0;
    const kerneltest::SKernelListing listing = ListRange(program, from, total, codeEnd);
    const unsigned char* bytes = program.GetProgram()->GetLinearAddress();
    for (const auto& instruction : listing.instructions)
    {
        if (instruction.Get(G4HDL::EUField::EndOfThread) == 0)
        {
            continue;
        }
        uint32_t at = from + instruction.offset + (instruction.compacted ? 8 : 16);
        while (at < total && bytes[at] == 0)
        {
            ++at;
        }
        EXPECT_EQ(0u, at % alignment) << "code at " << at << " off the alignment";
        return at;
    }
    return 0;
}

// A shader copying input 0 of each triangle vertex to one output vertex.
void DeclareTriangleCopy(SGen6Geometry& g)
{
    g.geometryShader->DeclareInputPrimitive(2);
    g.geometryShader->DeclareOutputTopology(12);
    g.geometryShader->DeclareMaxOutputVertexCount(3);
    g.geometryShader->DeclareInput(0, SHADER_USAGE_POSITION, SHADER_MASK_XYZW);
    g.geometryShader->DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
    ASSERT_TRUE(CompileShader(*g.geometryShader,
                              "mov o0, v0@[+0]\nemit\nmov o0, v0@[+1]\nemit\nmov o0, v0@[+2]\nemit\nend"));
}

// The application's shader is one kernel of two variants: rasterisation disabled at 0, enabled at
// the first variant's size padded to the kernel alignment, whatever the topology. Without stream
// output the first variant writes nothing and only ends the thread; the second writes the vertices.
TEST(Gen6GeometryProgram, ApplicationShaderVariants)
{
    SGen6Geometry g;
    DeclareTriangleCopy(g);
    ASSERT_EQ(RETVAL_SUCCESS, g.Create(8, true));
    auto* p = dynamic_cast<CGen6_0GeometryShaderKernelProgram*>(g.program);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(1u, p->GetKernelCount());
    const uint32_t total = p->GetProgram()->GetTotal();
    ASSERT_EQ(0u, total % g.caps.KernelAlignment);
    const uint32_t second = NextVariantStart(*p, 0, g.caps.KernelAlignment);
    ASSERT_NE(0u, second);
    for (uint32_t topology = 0; topology <= 21; ++topology)
    {
        EXPECT_EQ(0u, p->GetGSKernelProgramOffset(topology, false)) << topology;
        EXPECT_EQ(second, p->GetGSKernelProgramOffset(topology, true)) << topology;
    }
    EXPECT_EQ(second, p->GetVariantOffset());
    EXPECT_EQ(1u, VariantSends(*p, 0, second).size());
    EXPECT_LT(1u, VariantSends(*p, second, total).size());
    // The three buffered vertices of one output and the header live in scratch: 3 x 3 rows.
    EXPECT_EQ(9u, p->GetScratchRows());
    EXPECT_NE(0u, p->GetPerThreadScratchSpaceSize());
}

// The highest GRF number a listing names, plus one (0 when it names none).
unsigned RegistersNamed(const kerneltest::SKernelListing& listing)
{
    unsigned count = 0;
    for (const auto& instruction : listing.instructions)
    {
        const std::string& text = instruction.text;
        for (size_t at = text.find('r'); at != std::string::npos; at = text.find('r', at + 1))
        {
            const bool starts = at == 0 || text[at - 1] == ' ' || text[at - 1] == '(' || text[at - 1] == '-';
            size_t end = at + 1;
            while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
            {
                ++end;
            }
            if (starts && end > at + 1 && end < text.size() && text[end] == '.')
            {
                const unsigned reg = unsigned(std::stoul(text.substr(at + 1, end - at - 1)));
                count = reg + 1 > count ? reg + 1 : count;
            }
        }
    }
    return count;
}

// With a granule of one register the GRF count is what the kernel uses: it covers every register
// either variant names (the larger of the two variants' counts).
TEST(Gen6GeometryProgram, GRFCountCoversBothVariants)
{
    SGen6Geometry g;
    g.caps.GrfAllocationGranule = 1;
    DeclareTriangleCopy(g);
    ASSERT_EQ(RETVAL_SUCCESS, g.Create(8, true));
    auto* p = dynamic_cast<CGen6_0GeometryShaderKernelProgram*>(g.program);
    ASSERT_NE(nullptr, p);
    const uint32_t second = p->GetVariantOffset();
    uint32_t end = 0;
    const unsigned first = RegistersNamed(ListRange(*p, 0, second, end));
    const unsigned rasterized = RegistersNamed(ListRange(*p, second, p->GetProgram()->GetTotal(), end));
    ASSERT_LT(first, rasterized) << "the variant writing vertices needs more registers";
    EXPECT_LE(rasterized, p->GetGRFRegisterCount());
    EXPECT_GE(g.caps.GrfCount, p->GetGRFRegisterCount());
}

// The rasterisation variant of the triangle copy on the EU interpreter: the payload holds the
// header in r0 and, from the payload start register 1, one GRF per input vertex (one unit of
// input 0, padded). Each emitted vertex goes to the URB with output 0 in the unit after the two
// header units, that is dwords 0-3 of the write's second data register.
TEST(Gen6GeometryProgram, ApplicationKernelWritesEachVertex)
{
    SGen6Geometry g;
    DeclareTriangleCopy(g);
    ASSERT_EQ(RETVAL_SUCCESS, g.Create(8, true));
    auto* p = dynamic_cast<CGen6_0GeometryShaderKernelProgram*>(g.program);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(1u, p->GetURBPayloadStartRegister());
    const uint32_t second = p->GetGSKernelProgramOffset(12, true);
    uint32_t codeEnd = 0;
    const kerneltest::SKernelListing listing = ListRange(*p, second, p->GetProgram()->GetTotal(), codeEnd);
    eutest::CEUMachine machine(8);
    const unsigned char* bytes = p->GetProgram()->GetLinearAddress();
    ASSERT_TRUE(machine.Load(bytes + second, codeEnd - second)) << machine.LoadError();
    for (unsigned d = 0; d < 8; ++d)
    {
        machine.SetGrfDword(0, d, 0);
    }
    for (unsigned v = 0; v < 3; ++v)
    {
        for (unsigned d = 0; d < 8; ++d)
        {
            machine.SetGrfDword(1 + v, d, d < 4 ? 100 * (v + 1) + d : 0);
        }
    }
    const eutest::SEURunResult run = machine.Run();
    ASSERT_EQ(eutest::EEURunStatus::Ended, run.Status) << run.Message << "\n" << listing.Text();
    std::vector<eutest::SEUSend> writes;
    for (const eutest::SEUSend& send : machine.Sends())
    {
        if (send.Sfid == 6 && send.MessageLength >= 3)
        {
            writes.push_back(send);
        }
    }
    ASSERT_EQ(3u, writes.size()) << listing.Text();
    for (unsigned v = 0; v < 3; ++v)
    {
        for (unsigned c = 0; c < 4; ++c)
        {
            EXPECT_EQ(100 * (v + 1) + c, writes[v].PayloadDword(2, c)) << "vertex " << v << " component " << c;
        }
    }
    EXPECT_TRUE(writes.back().EndOfThread);
}

// Stream output without a shader: three kernels (points, lines, triangles), two variants each,
// back to back and each padded to the kernel alignment. The draw's topology picks the kernel of its
// list type (none for 9, 17, 18 and above 20) and rasterisation its second variant. Every kernel
// reads three inputs of one unit per vertex padded to two GRF halves: offset 1, length 2.
TEST(Gen6GeometryProgram, StreamOutputKernelsAndOffsets)
{
    SGen6Geometry g;
    g.MakeStreamOutput(1);
    for (unsigned r = 0; r < 3; ++r)
    {
        g.streamOutput->DeclareShaderOutputSignature(r, SHADER_USAGE_TEXCOORD, SHADER_MASK_XYZW);
        g.streamOutput->DeclareShaderInputSignature(r, SHADER_USAGE_TEXCOORD, SHADER_MASK_XYZW);
    }
    ASSERT_EQ(RETVAL_SUCCESS, g.Create(8, false));
    auto* p = dynamic_cast<CGen6_0GeometryShaderKernelProgram*>(g.program);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(3u, p->GetKernelCount());
    const uint32_t a = g.caps.KernelAlignment;
    // Variant starts: point first, point second, line first, line second, triangle first, triangle
    // second, then the end of the program.
    uint32_t starts[7] = {0};
    for (unsigned k = 1; k < 7; ++k)
    {
        starts[k] = NextVariantStart(*p, starts[k - 1], a);
        ASSERT_NE(0u, starts[k]) << "variant " << k - 1;
    }
    EXPECT_EQ(p->GetProgram()->GetTotal(), starts[6]);
    struct Case
    {
        uint32_t topology;
        int kernel; // -1: none
    };
    const Case cases[] = {{0, 0},  {1, 0},  {2, 1},  {3, 1},  {4, 1},  {5, 1},  {6, 1},  {7, 1},
                          {8, 1},  {9, -1}, {10, 2}, {11, 2}, {12, 2}, {13, 2}, {14, 2}, {15, 2},
                          {16, 2}, {17, -1}, {18, -1}, {19, 2}, {20, 2}, {21, -1}, {40, -1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.topology);
        EXPECT_EQ(c.kernel < 0 ? 0u : starts[2 * c.kernel], p->GetGSKernelProgramOffset(c.topology, false));
        EXPECT_EQ(c.kernel < 0 ? 0u : starts[2 * c.kernel + 1], p->GetGSKernelProgramOffset(c.topology, true));
    }
    EXPECT_EQ(1u, p->GetPointListStreamOutputURBEntryReadOffset());
    EXPECT_EQ(1u, p->GetLineListStreamOutputURBEntryReadOffset());
    EXPECT_EQ(1u, p->GetTriangleListStreamOutputURBEntryReadOffset());
    EXPECT_EQ(2u, p->GetPointListStreamOutputURBEntryReadLength());
    EXPECT_EQ(2u, p->GetLineListStreamOutputURBEntryReadLength());
    EXPECT_EQ(2u, p->GetTriangleListStreamOutputURBEntryReadLength());
    // Header, SVBI and the three outputs + header of the output vertex.
    EXPECT_EQ(2u, p->GetURBPayloadStartRegister());
    EXPECT_EQ(3u, p->GetURBAllocationSize());
    EXPECT_TRUE(p->GetSVBIPayloadEnable());
    // Statistics, one declared slot, one surface.
    EXPECT_EQ(3u, p->GetBindingTableEntryCount());
}

} // namespace
