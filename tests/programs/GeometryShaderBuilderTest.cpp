// The geometry shaders the programs write themselves: the common build frame, the generation 4
// family's pass-through and primitive conversions, the flat-attribute rule, and a built shader run
// on the IR interpreter.
#include "GHAL3D/hdl/KernelHardwareCapabilities.h"
#include "GHAL3D/programs/Gen4GeometryShaderKernelProgram.h"
#include "GHAL3D/programs/GeometryShaderBuildFrame.h"
#include "GHAL3D/shader/ShaderDecl.h"
#include "GHAL3D/shader/ShaderInstructionList.h"
#include "GHAL3D/shader/StageShaders.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/shader/support/IRInterpreter.h"
#include "tests/shader/support/IRText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace GHAL3D;

namespace
{

// One MOV of a built shader: the output vertex it belongs to (EMITs before it), the register and
// write mask, and the input vertex it reads.
struct SCopy
{
    // One reg serves both sides of the copy because ReadBack insists that the input and output
    // register numbers match. The mask has bit 0 for x up to bit 3 for w, so 15 is the whole
    // register and 3 is xy.
    unsigned vertex, reg, mask, source;
    // EXPECT_EQ on two vectors of copies compares them element by element with this operator, so
    // the order of the MOVs is checked as well as their content.
    bool operator==(const SCopy& o) const
    {
        return vertex == o.vertex && reg == o.reg && mask == o.mask && source == o.source;
    }
};

// GoogleTest finds this by argument-dependent lookup and prints a mismatch as, for example,
// {vertex 1, o2 mask 3 <- v2@1} instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const SCopy& c)
{
    return os << "{vertex " << c.vertex << ", o" << c.reg << " mask " << c.mask << " <- v" << c.reg << "@"
              << c.source << "}";
}

// The result of one pass over the instructions. The running EMIT count doubles as the vertex
// number of the next copy, and the copies stay in program order.
struct SShaderShape
{
    std::vector<SCopy> copies;
    unsigned emits = 0, cuts = 0;
    bool endsWithEnd = false;
};

// Reads a built shader back; any instruction a built shader does not contain fails the test.
SShaderShape ReadBack(const CGeometryShader& shader)
{
    SShaderShape s;
    const CShaderInstructionList* list = shader.GetInstructionList();
    if (list == nullptr)
    {
        // ASSERT macros need a function returning void, so the failure is recorded by hand and the
        // shape gathered so far is returned. The caller's own checks still run on it.
        ADD_FAILURE() << "the shader has no instruction list";
        return s;
    }
    const unsigned n = list->GetInstructionCount();
    for (unsigned i = 0; i < n; ++i)
    {
        CShaderInstruction ins;
        if (Failed(list->ReadInstruction(i, ins)))
        {
            ADD_FAILURE() << "instruction " << i << " does not read back";
            return s;
        }
        const unsigned op = ins.GetOpcode();
        if (op == SHADER_OPCODE_MOV)
        {
            const SShaderDestinationRegisterToken d = ins.GetDestinationRegister(0);
            const SShaderSourceRegisterToken src = ins.GetSourceRegister(0);
            // The one accepted form of MOV is an output register written from the input register
            // of the same number, with a vertex offset. These checks do not stop the pass, so a
            // wrong MOV is still recorded and shows up in the comparison too.
            EXPECT_EQ(SHADER_FILE_OUTPUT, d.GetFile()) << "instruction " << i;
            EXPECT_EQ(SHADER_FILE_INPUT, src.GetFile()) << "instruction " << i;
            EXPECT_EQ(d.GetRegister(), src.GetRegister()) << "instruction " << i;
            EXPECT_TRUE(src.HasAccessOffset()) << "instruction " << i;
            // The EMIT count is read before the vertex is closed: in MOV, EMIT, MOV the first copy
            // belongs to vertex 0 and the second to vertex 1.
            s.copies.push_back(
                {s.emits, d.GetRegister(), d.GetWriteMask(), unsigned(ins.GetSourceAccessOffset(0))});
        }
        else if (op == SHADER_OPCODE_EMIT)
        {
            ++s.emits;
        }
        else if (op == SHADER_OPCODE_CUT)
        {
            ++s.cuts;
        }
        else if (op == SHADER_OPCODE_END && i + 1 == n)
        {
            // This is reached only for an END in the last position. An earlier END falls through
            // to the branch below and fails the test.
            s.endsWithEnd = true;
        }
        else
        {
            ADD_FAILURE() << "unexpected instruction " << i << ": " << shadertest::DumpInstruction(ins);
        }
    }
    return s;
}

// ---------------------------------------------------------------------------------------------
// The frame.

TEST(GeometryShaderBuildFrame, DeclaresCopiesEmitsCutsAndCloses)
{
    // Three registers with different roles, given in the order 0, 2, 1: a whole one, a flat one
    // limited to x and y, and one that is not copied. The MOVs are expected in this array's order,
    // not sorted by number.
    SBuiltGeometryRegister regs[3];
    regs[0].Register = 0;
    regs[0].InputUsage = regs[0].OutputUsage = SHADER_USAGE_POSITION;
    regs[1].Register = 2;
    regs[1].InputUsage = regs[1].OutputUsage = SHADER_USAGE_COLOR;
    regs[1].InputMask = regs[1].OutputMask = SHADER_MASK(0x3);
    regs[1].Flat = true;
    regs[2].Register = 1;
    // An uncopied register becomes an input only. Its mask and usage keep their defaults, which
    // the declaration checks below expect to be 15 and 0, and it gets neither a MOV nor an output.
    regs[2].Copied = false;
    SBuiltGeometryShape shape;
    shape.InputPrimitive = 1;
    shape.OutputTopology = 2;
    shape.VertexCount = 2;
    shape.ProvokingVertex = 1;
    // The shape refers to the caller's array and carries its length separately, so the array has
    // to stay alive until the build is done and the count has to match it.
    shape.Registers = regs;
    shape.RegisterCount = 3;

    struct SCase
    {
        EBuiltGeometryGeneration generation;
        SHADER_VERSION_TYPE version;
    };
    // Both generations must give the same instructions and declarations from one shape; only the
    // IR version differs, 1 for Gen4 and 2 for Gen6.
    for (const SCase c : {SCase{EBuiltGeometryGeneration::Gen4, SHADER_VERSION_1},
                          SCase{EBuiltGeometryGeneration::Gen6, SHADER_VERSION_2}})
    {
        SCOPED_TRACE(int(c.version));
        CGeometryShader* shader = nullptr;
        // A shader already in the field is replaced (the leak check sees it deleted).
        ASSERT_EQ(RETVAL_SUCCESS, CGeometryShader::Create(SHADER_VERSION_1, shader));
        ASSERT_EQ(RETVAL_SUCCESS, BuildGeometryShader(c.generation, &shape, shader));
        ASSERT_NE(nullptr, shader);
        EXPECT_EQ(c.version, shader->GetVersion());
        EXPECT_TRUE(shader->IsPassThrough());
        EXPECT_EQ(1u, shader->GetInputPrimitive());
        EXPECT_EQ(2u, shader->GetOutputTopology());
        EXPECT_EQ(2u, shader->GetMaxOutputVertexCount());
        // Two vertices with two MOVs each. Register 0 follows its own vertex, offsets 0 and 1,
        // while flat register 2 reads provoking vertex 1 both times. The single CUT comes after
        // the last EMIT, not after each one.
        EXPECT_EQ(shadertest::Canonical("MOV o0, v0@[+0]\n"
                                        "MOV o2.xy, v2@[+1]\n"
                                        "EMIT\n"
                                        "MOV o0, v0@[+1]\n"
                                        "MOV o2.xy, v2@[+1]\n"
                                        "EMIT\n"
                                        "CUT\n"
                                        "END\n"),
                  shadertest::DumpShader(*shader));

        const CShaderInputDecl* in = shader->GetInputDeclarations();
        const CShaderOutputDecl* out = shader->GetOutputDeclarations();
        ASSERT_NE(nullptr, in);
        ASSERT_NE(nullptr, out);
        for (unsigned r = 0; r < 3; ++r)
        {
            EXPECT_TRUE(in->IsDeclared(r)) << r;
        }
        EXPECT_EQ(15u, in->GetRecord(1).GetMask());
        EXPECT_EQ(0u, in->GetRecord(1).GetUsage(0));
        EXPECT_EQ(3u, in->GetRecord(2).GetMask());
        // Usages are stored per component. Component 1 is y, the last one inside mask 3, so this
        // shows that the usage reaches beyond x.
        EXPECT_EQ(unsigned(SHADER_USAGE_COLOR), in->GetRecord(2).GetUsage(1));
        EXPECT_TRUE(out->IsDeclared(0));
        EXPECT_FALSE(out->IsDeclared(1));
        EXPECT_TRUE(out->IsDeclared(2));
        EXPECT_EQ(3u, out->GetRecord(2).GetMask());
        EXPECT_EQ(unsigned(SHADER_USAGE_COLOR), out->GetRecord(2).GetUsage(0));
        // The output's usage index is its register number, hence 2 for register 2, although the
        // shape sets no index.
        EXPECT_EQ(2u, out->GetRecord(2).GetUsageIndex(0));
        EXPECT_EQ(unsigned(SHADER_USAGE_POSITION), out->GetRecord(0).GetUsage(3));
        CGeometryShader::Delete(shader);
    }
}

TEST(GeometryShaderBuildFrame, UnsupportedShapeLeavesAnEmptyCreatedShader)
{
    // Starting from null shows that the builder creates the shader before it looks at the shape. A
    // caller therefore owns a shader to delete even when the build returns failure.
    CGeometryShader* shader = nullptr;
    EXPECT_EQ(RETVAL_FAILURE, BuildGeometryShader(EBuiltGeometryGeneration::Gen4, nullptr, shader));
    ASSERT_NE(nullptr, shader);
    EXPECT_TRUE(shader->IsPassThrough());
    EXPECT_EQ(0u, shader->GetInstructionCount());
    CGeometryShader::Delete(shader);
}

// Version 1 holds 108 input registers, version 2 204; both 32 outputs. A register past them is
// refused before anything is declared.
TEST(GeometryShaderBuildFrame, RegistersPastTheDeclarationSetsAreRefused)
{
    struct SCase
    {
        EBuiltGeometryGeneration generation;
        unsigned reg;
        bool copied, fits;
    };
    // The input limits are probed with uncopied registers, so that the much lower output limit
    // does not interfere. The output limit is probed with copied registers 31 and 32, which are
    // well inside the 108 inputs. Each pair is the last index that fits and the first that does
    // not.
    const SCase cases[] = {
        {EBuiltGeometryGeneration::Gen4, 107, false, true},
        {EBuiltGeometryGeneration::Gen4, 108, false, false},
        {EBuiltGeometryGeneration::Gen6, 203, false, true},
        {EBuiltGeometryGeneration::Gen6, 204, false, false},
        {EBuiltGeometryGeneration::Gen4, 31, true, true},
        {EBuiltGeometryGeneration::Gen4, 32, true, false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.reg);
        SBuiltGeometryRegister reg;
        reg.Register = c.reg;
        reg.Copied = c.copied;
        SBuiltGeometryShape shape;
        shape.VertexCount = 1;
        shape.Registers = &reg;
        shape.RegisterCount = 1;
        CGeometryShader* shader = nullptr;
        EXPECT_EQ(c.fits ? RETVAL_SUCCESS : RETVAL_FAILURE,
                  BuildGeometryShader(c.generation, &shape, shader));
        // A refused register still leaves a created shader behind, with no instructions in it, so
        // the deletion below is needed on both paths.
        ASSERT_NE(nullptr, shader);
        // The MOV of a copied register, EMIT, CUT, END.
        EXPECT_EQ(c.fits ? (c.copied ? 4u : 3u) : 0u, shader->GetInstructionCount());
        CGeometryShader::Delete(shader);
    }
}

TEST(GeometryShaderBuildFrame, WithoutCutTheLastEmitIsFollowedByEnd)
{
    SBuiltGeometryRegister reg;
    reg.Register = 3;
    SBuiltGeometryShape shape;
    shape.InputPrimitive = 0;
    shape.VertexCount = 1;
    // The shapes that leave this field alone end in CUT, END, so a CUT is the default and has to
    // be switched off explicitly.
    shape.Cut = false;
    shape.Registers = &reg;
    shape.RegisterCount = 1;
    CGeometryShader* shader = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, BuildGeometryShader(EBuiltGeometryGeneration::Gen4, &shape, shader));
    EXPECT_EQ(shadertest::Canonical("MOV o3, v3@[+0]\nEMIT\nEND\n"), shadertest::DumpShader(*shader));
    CGeometryShader::Delete(shader);
}

// ---------------------------------------------------------------------------------------------
// The generation 4 family's builders.

// A vertex shader, a pixel shader and the key as the builders read them, and the program built on
// them (constructed on first use, after the test has set everything).
class CBuilderFixture
{
public:
    // The capabilities are made for the same number, 4, that Program() later passes as the
    // platform's core.
    CBuilderFixture() : m_Caps(MakeKernelHardwareCapabilities(4)) {}
    ~CBuilderFixture()
    {
        if (m_pProgram != nullptr)
        {
            // The program goes first because it was constructed with pointers to both shaders.
            // Delete belongs to the base class, so it is given a pointer of that type.
            CGen4GeometryShaderKernelProgram* p = m_pProgram;
            CGen4GeometryShaderKernelProgram::Delete(p);
        }
        CVertexShader::Delete(m_pVertexShader);
        CPixelShader::Delete(m_pPixelShader);
    }
    // The fixture owns its program and shaders through raw pointers; a copy would delete them a
    // second time.
    CBuilderFixture(const CBuilderFixture&) = delete;
    CBuilderFixture& operator=(const CBuilderFixture&) = delete;

    // A vertex-shader output register.
    void Output(unsigned r, SHADER_USAGE usage, unsigned mask = 0xF)
    {
        // The shader is created by the first declared output. A test that declares none passes a
        // null vertex shader to the program, and that is how the vertex-element path is selected.
        if (m_pVertexShader == nullptr)
        {
            EXPECT_EQ(RETVAL_SUCCESS, CVertexShader::Create(SHADER_VERSION_3, m_pVertexShader));
        }
        // The register number is passed a second time as the third argument; the pass-through test
        // expects the built output's usage index to equal its register.
        m_pVertexShader->DeclareOutput(r, usage, r, SHADER_MASK(mask));
    }
    // A pixel-shader input register.
    void PixelInput(unsigned r, SHADER_USAGE usage, SHADER_INTERPOLATION_MODE mode, unsigned mask = 0xF)
    {
        // Calls add up on one shader, so a register can be declared in parts, such as mask 0x3
        // with one usage and then 0xC with another.
        MakePixelShader();
        m_pPixelShader->DeclareInput(r, usage, 0, SHADER_MASK(mask), mode);
    }
    void MakePixelShader()
    {
        if (m_pPixelShader == nullptr)
        {
            EXPECT_EQ(RETVAL_SUCCESS, CPixelShader::Create(SHADER_VERSION_3, m_pPixelShader));
        }
    }
    // Vertex element e enabled with its mask and four usages.
    void Element(unsigned e, SHADER_USAGE x, SHADER_USAGE y, SHADER_USAGE z, SHADER_USAGE w,
                 unsigned mask = 1)
    {
        // The mask takes bits 0-3 and the usages follow in steps of six bits, at 4, 10, 16 and 22.
        // Mask 1 with usages 1, 2, 3, 4 gives 0x1 + 0x10 + 0x800 + 0x30000 + 0x1000000 =
        // 0x1030811. A usage above 63 would run into the next field.
        m_Key.Elements[e] =
            mask | uint32_t(x) << 4 | uint32_t(y) << 10 | uint32_t(z) << 16 | uint32_t(w) << 22;
    }
    void Element(unsigned e, SHADER_USAGE u) { Element(e, u, u, u, u); }
    // This is the index of the last element, not a count: a value of 2 covers elements 0, 1 and 2.
    void LastElement(unsigned e) { m_Key.LastElement = uint8_t(e); }
    // Draw (input) topology: byte 173 bits 4-7 and byte 174 bits 0-1.
    void InputTopology(unsigned t)
    {
        // Topology 18 is 0x12: the low four bits, 2, become 0x20 in byte 173 and the remaining 1
        // goes into byte 174. The masks keep the texture mode and the output topology that share
        // these bytes, so the setters can be called in any order.
        m_Key.Byte173 = uint8_t((m_Key.Byte173 & 0x0F) | (t & 0xF) << 4);
        m_Key.Byte174 = uint8_t((m_Key.Byte174 & ~3u) | (t >> 4 & 3));
    }
    // Output topology: byte 174 bits 2-7.
    void OutputTopology(unsigned t) { m_Key.Byte174 = uint8_t((m_Key.Byte174 & 3u) | (t & 0x3F) << 2); }
    // The mode sits in the upper four bits of the flags, so mode 2 is stored as 0x20 and the lower
    // four bits are left as they were.
    void DefaultColorMode(unsigned m) { m_Key.Flags = uint8_t((m_Key.Flags & 0x0F) | (m & 0xF) << 4); }
    // Only the low half of byte 173 is replaced, because the upper half holds part of the input
    // topology.
    void DefaultTextureMode(unsigned m) { m_Key.Byte173 = uint8_t((m_Key.Byte173 & 0xF0) | (m & 0xF)); }

    CGen4GeometryShaderKernelProgramNew& Program()
    {
        // The first call fixes the shader pointers the program gets. A shader created by a later
        // Output or PixelInput call would not reach it, so all setup has to come before this.
        if (m_pProgram == nullptr)
        {
            m_pProgram = new CGen4_5GeometryShaderKernelProgram(m_GlobalData.Get(), kerneltest::Platform(4),
                                                                false, m_Caps, m_pVertexShader, nullptr,
                                                                nullptr, m_pPixelShader, &m_Key);
        }
        return *m_pProgram;
    }
    const CShaderInputDecl* PixelInputs() const
    {
        // Null stands for "no pixel shader" and is passed on as it is; the flat-attribute rule has
        // a case for it.
        return m_pPixelShader != nullptr ? m_pPixelShader->GetInputDeclarations() : nullptr;
    }

private:
    // Members are destroyed after the destructor's body has run, so the global data and the
    // capabilities outlive the program that was constructed with them.
    kerneltest::CTestGlobalData m_GlobalData;
    S3DKernelHardwareCapabilities m_Caps;
    // Zeroed, so that each element starts disabled and both topologies, both default modes and the
    // last element index are 0 until a test sets them.
    SGen4GeometryShaderKernelProgramCacheKey m_Key{};
    CVertexShader* m_pVertexShader = nullptr;
    CPixelShader* m_pPixelShader = nullptr;
    CGen4GeometryShaderKernelProgramNew* m_pProgram = nullptr;
};

// Copies of every register of `regs` (mask 15) from each vertex's own input vertex, except the flat
// ones, which every vertex reads from `provoking`.
std::vector<SCopy> OwnVertexCopies(unsigned vertices, std::vector<unsigned> regs,
                                   std::vector<unsigned> flat = {}, unsigned provoking = 0,
                                   std::vector<unsigned> masks = {})
{
    // Vertices form the outer loop and registers the inner one, matching the order of the built
    // MOVs. With 4 vertices, registers {0, 1}, flat {1}, provoking vertex 2 and masks {15, 7},
    // vertex 3 gives o0 mask 15 from vertex 3 and o1 mask 7 from vertex 2.
    std::vector<SCopy> out;
    for (unsigned v = 0; v < vertices; ++v)
    {
        for (size_t i = 0; i < regs.size(); ++i)
        {
            // Flat registers are matched by number, not by position: with registers {0, 3} the
            // flat list names 3, not 1.
            bool isFlat = false;
            for (unsigned f : flat)
                isFlat |= f == regs[i];
            // The masks go by position, so the list is either empty or at least as long as the
            // register list.
            out.push_back({v, regs[i], masks.empty() ? 15u : masks[i], isFlat ? provoking : v});
        }
    }
    return out;
}

// The last three fields are compared only when the build is supported; unsupported cases fill them
// with zeros.
struct SExpectedBuild
{
    bool supported;
    unsigned primitive, topology, vertices;
};

// A build's result and shader: 2 and an empty shader when unsupported, else success and a
// pass-through shader of IR version 1 with the primitive, topology and vertex count. The shader
// read back when it was built, null otherwise.
const CGeometryShader* ExpectBuilt(CBuilderFixture& f, RETVAL result, const SExpectedBuild& e)
{
    // The pointer is borrowed from the program and must not be used after the fixture is gone. The
    // tests delete the program and not this shader.
    const CGeometryShader* shader = f.Program().GeometryShader();
    if (shader == nullptr)
    {
        // This counts as a failure for unsupported shapes too, because the builder is expected to
        // create the shader before refusing the shape.
        ADD_FAILURE() << "no shader was created";
        return nullptr;
    }
    if (!e.supported)
    {
        EXPECT_EQ(RETVAL_FAILURE, result);
        EXPECT_EQ(0u, shader->GetInstructionCount());
        // Null tells the caller that there is no code to read back, so the test loops move on to
        // their next case.
        return nullptr;
    }
    EXPECT_EQ(RETVAL_SUCCESS, result);
    EXPECT_TRUE(shader->IsPassThrough());
    EXPECT_EQ(SHADER_VERSION_1, shader->GetVersion());
    EXPECT_EQ(e.primitive, shader->GetInputPrimitive());
    EXPECT_EQ(e.topology, shader->GetOutputTopology());
    EXPECT_EQ(e.vertices, shader->GetMaxOutputVertexCount());
    // The checks above do not stop on a mismatch, so the result is tested once more to keep the
    // caller from examining a build that failed.
    return Succeeded(result) ? shader : nullptr;
}

TEST(Gen4GeometryShaderBuilders, PassThroughPrimitiveByOutputTopology)
{
    struct SCase
    {
        unsigned topology;
        bool supported;
        unsigned primitive, vertices;
    };
    // Primitives 0, 1 and 2 take one, two and three vertices; topology 20 maps to primitive 6 but
    // still copies three. Topologies 9, 17 and 18 are refused here and appear as inputs of the
    // conversion test instead. 63 is the largest value that the key's six-bit field can hold.
    const SCase cases[] = {
        {0, true, 0, 1},   {1, true, 0, 1},   {2, true, 1, 2},  {3, true, 1, 2},   {4, true, 1, 2},
        {8, true, 1, 2},   {10, true, 2, 3},  {11, true, 2, 3}, {12, true, 2, 3},  {16, true, 2, 3},
        {19, true, 2, 3},  {20, true, 6, 3},  {9, false, 0, 0}, {17, false, 0, 0}, {18, false, 0, 0},
        {21, false, 0, 0}, {63, false, 0, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.topology);
        // Each case needs its own fixture, since the program is constructed once per fixture and
        // keeps its geometry shader.
        CBuilderFixture f;
        f.Output(0, SHADER_USAGE_POSITION);
        f.OutputTopology(c.topology);
        const RETVAL r = f.Program().CreatePassThroughGeometryShader();
        const CGeometryShader* shader = ExpectBuilt(f, r, {c.supported, c.primitive, c.topology, c.vertices});
        if (shader == nullptr)
        {
            continue;
        }
        const SShaderShape s = ReadBack(*shader);
        EXPECT_EQ(OwnVertexCopies(c.vertices, {0}), s.copies);
        EXPECT_EQ(c.vertices, s.emits);
        // The pass-through closes its primitive with one CUT, whereas the conversions below are
        // expected to have none.
        EXPECT_EQ(1u, s.cuts);
        EXPECT_TRUE(s.endsWithEnd);
    }
}

TEST(Gen4GeometryShaderBuilders, PassThroughFillsTheInputHolesAndCopiesOnlyDeclaredOutputs)
{
    CBuilderFixture f;
    // Outputs 0, 1 and 5 leave a gap at 2 to 4, and output 5 writes only x and y, so one shader
    // shows both the filling and the mask being carried over.
    f.Output(0, SHADER_USAGE_POSITION);
    f.Output(1, SHADER_USAGE_COLOR);
    f.Output(5, SHADER_USAGE_TEXCOORD, 0x3);
    f.OutputTopology(10);
    ASSERT_EQ(RETVAL_SUCCESS, f.Program().CreatePassThroughGeometryShader());
    ASSERT_NE(nullptr, f.Program().GeometryShader());
    const CGeometryShader& shader = *f.Program().GeometryShader();
    EXPECT_EQ(shadertest::Canonical("MOV o0, v0@[+0]\nMOV o1, v1@[+0]\nMOV o5.xy, v5@[+0]\nEMIT\n"
                                    "MOV o0, v0@[+1]\nMOV o1, v1@[+1]\nMOV o5.xy, v5@[+1]\nEMIT\n"
                                    "MOV o0, v0@[+2]\nMOV o1, v1@[+2]\nMOV o5.xy, v5@[+2]\nEMIT\n"
                                    "CUT\nEND\n"),
              shadertest::DumpShader(shader));

    const CShaderInputDecl* in = shader.GetInputDeclarations();
    const CShaderOutputDecl* out = shader.GetOutputDeclarations();
    ASSERT_NE(nullptr, in);
    ASSERT_NE(nullptr, out);
    struct SReg
    {
        unsigned reg;
        bool output;
        unsigned mask, usage;
    };
    // The gap registers 2 to 4 are expected as whole inputs of usage 0 with no output beside them.
    // The declared ones keep the vertex shader's mask and usage on both sides.
    const SReg regs[] = {
        {0, true, 15, SHADER_USAGE_POSITION},
        {1, true, 15, SHADER_USAGE_COLOR},
        {2, false, 15, 0},
        {3, false, 15, 0},
        {4, false, 15, 0},
        {5, true, 3, SHADER_USAGE_TEXCOORD},
    };
    for (const SReg& r : regs)
    {
        SCOPED_TRACE(r.reg);
        EXPECT_TRUE(in->IsDeclared(r.reg));
        EXPECT_EQ(r.mask, in->GetRecord(r.reg).GetMask());
        EXPECT_EQ(r.usage, in->GetRecord(r.reg).GetUsage(0));
        EXPECT_EQ(r.output, out->IsDeclared(r.reg));
        if (r.output)
        {
            EXPECT_EQ(r.mask, out->GetRecord(r.reg).GetMask());
            EXPECT_EQ(r.usage, out->GetRecord(r.reg).GetUsage(0));
            EXPECT_EQ(r.reg, out->GetRecord(r.reg).GetUsageIndex(0));
        }
    }
    // The filling ends at the highest declared output, 5.
    EXPECT_FALSE(in->IsDeclared(6));
}

// Without a vertex shader the pass-through copies the key's vertex elements: whole registers with
// the element's first usage, disabled elements left out.
TEST(Gen4GeometryShaderBuilders, PassThroughWithoutVertexShaderCopiesTheVertexElements)
{
    CBuilderFixture f;
    f.Element(0, SHADER_USAGE_POSITION);
    // The usages differ between x and the other components, so the checks below can tell that the
    // first usage was spread over all four.
    f.Element(2, SHADER_USAGE_TEXCOORD, SHADER_USAGE_COLOR, SHADER_USAGE_COLOR, SHADER_USAGE_COLOR);
    f.LastElement(2);
    f.OutputTopology(2);
    ASSERT_EQ(RETVAL_SUCCESS, f.Program().CreatePassThroughGeometryShader());
    ASSERT_NE(nullptr, f.Program().GeometryShader());
    const CGeometryShader& shader = *f.Program().GeometryShader();
    EXPECT_EQ(1u, shader.GetInputPrimitive());
    const SShaderShape s = ReadBack(shader);
    EXPECT_EQ(OwnVertexCopies(2, {0, 2}), s.copies);
    EXPECT_EQ(2u, s.emits);
    EXPECT_EQ(1u, s.cuts);
    EXPECT_TRUE(s.endsWithEnd);
    const CShaderInputDecl* in = shader.GetInputDeclarations();
    const CShaderOutputDecl* out = shader.GetOutputDeclarations();
    ASSERT_NE(nullptr, in);
    ASSERT_NE(nullptr, out);
    // Unlike a gap between vertex-shader outputs, a disabled element is not declared even as an
    // input.
    EXPECT_FALSE(in->IsDeclared(1));
    EXPECT_FALSE(out->IsDeclared(1));
    for (unsigned c = 0; c < 4; ++c)
    {
        EXPECT_EQ(unsigned(SHADER_USAGE_POSITION), in->GetRecord(0).GetUsage(c));
        EXPECT_EQ(unsigned(SHADER_USAGE_TEXCOORD), in->GetRecord(2).GetUsage(c));
        EXPECT_EQ(unsigned(SHADER_USAGE_TEXCOORD), out->GetRecord(2).GetUsage(c));
    }
    // The element's own mask is 1, yet the register is declared and copied whole.
    EXPECT_EQ(15u, in->GetRecord(2).GetMask());
    EXPECT_EQ(15u, out->GetRecord(2).GetMask());
}

TEST(Gen4GeometryShaderBuilders, ElementIndexPastTheKeyIsRefused)
{
    CBuilderFixture f;
    f.Element(0, SHADER_USAGE_POSITION);
    f.LastElement(40); // the key holds 34 elements
    // Topology 0 is one the pass-through accepts and element 0 is enabled, so the refusal can only
    // come from the element index.
    f.OutputTopology(0);
    EXPECT_EQ(RETVAL_FAILURE, f.Program().CreatePassThroughGeometryShader());
    ASSERT_NE(nullptr, f.Program().GeometryShader());
    EXPECT_EQ(0u, f.Program().GeometryShader()->GetInstructionCount());
}

// Conversions from the vertex shader: output 1 is read flat by the pixel shader (mode 2), output 2
// interpolated by default while texture coordinates are not flat by default.
TEST(Gen4GeometryShaderBuilders, ConversionTakesFlatRegistersFromTheProvokingVertex)
{
    struct SCase
    {
        unsigned inputTopology, outputTopology;
        bool supported;
        unsigned primitive, vertices, provoking;
    };
    // Both quad inputs give primitive 5 with four vertices and differ only in the provoking
    // vertex, 2 for the strip and 3 for the list. The line loop gives two-vertex lines that take
    // flat values from vertex 1. The last two inputs have no conversion.
    const SCase cases[] = {
        {18, 12, true, 5, 4, 2}, // quad strip
        {17, 12, true, 5, 4, 3}, // quad list
        {9, 4, true, 1, 2, 1},   // line loop
        {10, 10, false, 0, 0, 0}, {4, 4, false, 0, 0, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.inputTopology);
        CBuilderFixture f;
        f.Output(0, SHADER_USAGE_POSITION);
        f.Output(1, SHADER_USAGE_COLOR);
        f.Output(2, SHADER_USAGE_TEXCOORD);
        f.PixelInput(1, SHADER_USAGE_COLOR, SHADER_INTERPOLATION_CONSTANT);
        f.PixelInput(2, SHADER_USAGE_TEXCOORD, SHADER_INTERPOLATION_DEFAULT);
        // Register 2 is declared with the default mode, so the key decides for it; linear keeps it
        // with its own vertex. Register 1 is constant by its own declaration and needs no default.
        f.DefaultTextureMode(SHADER_INTERPOLATION_LINEAR);
        f.InputTopology(c.inputTopology);
        f.OutputTopology(c.outputTopology);
        const RETVAL r = f.Program().CreatePrimitiveConversionGeometryShaderFromVertexShader();
        const CGeometryShader* shader =
            ExpectBuilt(f, r, {c.supported, c.primitive, c.outputTopology, c.vertices});
        if (shader == nullptr)
        {
            continue;
        }
        const SShaderShape s = ReadBack(*shader);
        // For the quad list all four vertices take o1 from input vertex 3, while o0 and o2 come
        // from vertices 0 to 3 in turn.
        EXPECT_EQ(OwnVertexCopies(c.vertices, {0, 1, 2}, {1}, c.provoking), s.copies);
        EXPECT_EQ(c.vertices, s.emits);
        EXPECT_EQ(0u, s.cuts);
        EXPECT_TRUE(s.endsWithEnd);
    }
}

// The chooser: the vertex shader's outputs when there is one, else the key's vertex elements.
TEST(Gen4GeometryShaderBuilders, ConversionChoosesVertexShaderOrVertexElements)
{
    for (const bool withVertexShader : {true, false})
    {
        SCOPED_TRACE(withVertexShader);
        CBuilderFixture f;
        if (withVertexShader)
        {
            f.Output(0, SHADER_USAGE_POSITION);
            f.Output(1, SHADER_USAGE_COLOR, 0x7);
        }
        // The elements are set in both runs, so the first run shows that the vertex shader wins
        // when both sources exist. Element 3 has no counterpart among its outputs, which makes a
        // wrong choice visible.
        f.Element(0, SHADER_USAGE_POSITION);
        f.Element(3, SHADER_USAGE_COLOR);
        f.LastElement(3);
        // Registers 1 and 3 are both constant, so whichever source is chosen has exactly one flat
        // register.
        f.PixelInput(1, SHADER_USAGE_COLOR, SHADER_INTERPOLATION_CONSTANT);
        f.PixelInput(3, SHADER_USAGE_COLOR, SHADER_INTERPOLATION_CONSTANT);
        f.InputTopology(18);
        f.OutputTopology(12);
        ASSERT_EQ(RETVAL_SUCCESS, f.Program().CreatePrimitiveConversionGeometryShader());
        ASSERT_NE(nullptr, f.Program().GeometryShader());
        const SShaderShape s = ReadBack(*f.Program().GeometryShader());
        if (withVertexShader)
        {
            // Output 1 keeps its mask of 7, x to z, whereas the element path below copies whole
            // registers.
            EXPECT_EQ(OwnVertexCopies(4, {0, 1}, {1}, 2, {15, 7}), s.copies);
        }
        else
        {
            EXPECT_EQ(OwnVertexCopies(4, {0, 3}, {3}, 2), s.copies);
        }
        EXPECT_EQ(0u, s.cuts);
    }
}

TEST(Gen4GeometryShaderBuilders, FlatAttributeRule)
{
    constexpr unsigned kNoPixelShader = 0xFFFFFFFFu;
    struct SCase
    {
        const char* name;
        unsigned mode; // kNoPixelShader: no pixel shader
        SHADER_USAGE usage;
        unsigned colorMode, textureMode;
        bool expected;
    };
    // A constant register is flat whatever the defaults are, and a linear one is not flat even
    // when both defaults are. Only the default mode consults the key: the colour mode for both
    // colour usages, the texture mode for texture coordinates, neither for fog. Several cases set
    // the other mode the opposite way, to show which one is read.
    const SCase cases[] = {
        {"constant", SHADER_INTERPOLATION_CONSTANT, SHADER_USAGE_POSITION, 1, 1, true},
        {"default colour, flat colours", SHADER_INTERPOLATION_DEFAULT, SHADER_USAGE_COLOR, 2, 1, true},
        {"default secondary colour, flat colours", SHADER_INTERPOLATION_DEFAULT, SHADER_USAGE_SECONDARY_COLOR,
         2, 1, true},
        {"default colour, smooth colours", SHADER_INTERPOLATION_DEFAULT, SHADER_USAGE_COLOR, 1, 2, false},
        {"default texture, flat textures", SHADER_INTERPOLATION_DEFAULT, SHADER_USAGE_TEXCOORD, 1, 2, true},
        {"default texture, flat colours only", SHADER_INTERPOLATION_DEFAULT, SHADER_USAGE_TEXCOORD, 2, 1,
         false},
        {"default fog, both flat", SHADER_INTERPOLATION_DEFAULT, SHADER_USAGE_FOG, 2, 2, false},
        {"linear colour, flat colours", SHADER_INTERPOLATION_LINEAR, SHADER_USAGE_COLOR, 2, 2, false},
        {"no pixel shader", kNoPixelShader, SHADER_USAGE_COLOR, 2, 2, false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CBuilderFixture f;
        if (c.mode != kNoPixelShader)
        {
            f.PixelInput(3, c.usage, SHADER_INTERPOLATION_MODE(c.mode));
        }
        f.DefaultColorMode(c.colorMode);
        f.DefaultTextureMode(c.textureMode);
        // Without a pixel shader the declarations passed here are null, and the rule answers false
        // even though both defaults are flat.
        EXPECT_EQ(c.expected, f.Program().IsInterpolationModeConstant(3, f.PixelInputs()));
    }
}

TEST(Gen4GeometryShaderBuilders, FlatRuleLooksAtEveryComponentAndOnlyAtRecordsThatExist)
{
    CBuilderFixture f;
    // A texture coordinate in x, y and a colour in z, w of one register: the colour component
    // decides with flat default colours.
    f.PixelInput(4, SHADER_USAGE_TEXCOORD, SHADER_INTERPOLATION_DEFAULT, 0x3);
    f.PixelInput(4, SHADER_USAGE_COLOR, SHADER_INTERPOLATION_DEFAULT, 0xC);
    f.DefaultColorMode(2);
    // Textures are not flat here, so a rule that stopped at the x component would answer false.
    f.DefaultTextureMode(1);
    EXPECT_TRUE(f.Program().IsInterpolationModeConstant(4, f.PixelInputs()));
    // A register the pixel shader does not declare, and registers past its records.
    EXPECT_FALSE(f.Program().IsInterpolationModeConstant(5, f.PixelInputs()));
    const CShaderInputDecl* in = f.PixelInputs();
    ASSERT_NE(nullptr, in);
    ASSERT_NE(nullptr, in->GetRecords());
    // The record count is the first index past the end, where an off-by-one in the bounds check
    // would show; 0x7FFF lies far beyond it.
    EXPECT_FALSE(f.Program().IsInterpolationModeConstant(in->GetRecords()->GetCount(), in));
    EXPECT_FALSE(f.Program().IsInterpolationModeConstant(0x7FFF, in));
}

// A built shader run on the IR interpreter: each emitted vertex carries its own input vertex's
// registers, the flat ones the provoking vertex's.
TEST(Gen4GeometryShaderBuilders, BuiltShadersRunOnTheIRInterpreter)
{
    // Each value names its origin: vertex 2, register 1 gives 201, 0x12, 0x21, 0x32. A copy from
    // the wrong vertex or register therefore differs in at least two components.
    auto value = [](unsigned vertex, unsigned reg)
    { return shadertest::SIRVec4::Ints(100 * vertex + reg, 0x10 + vertex, 0x20 + reg, 0x30 + vertex); };
    struct SCase
    {
        const char* name;
        bool passThrough;
        unsigned inputTopology, outputTopology, vertices, provoking;
    };
    // The provoking vertex of the pass-through case is not used, since the expected source below
    // looks at it only for conversions.
    const SCase cases[] = {
        {"pass-through triangles", true, 10, 10, 3, 0},
        {"quad strip", false, 18, 12, 4, 2},
        {"line loop", false, 9, 4, 2, 1},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CBuilderFixture f;
        f.Output(0, SHADER_USAGE_POSITION);
        f.Output(1, SHADER_USAGE_COLOR);
        f.Output(2, SHADER_USAGE_TEXCOORD);
        // The constant register is declared for the pass-through case as well, which has to ignore
        // it and copy from each vertex itself. Register 2 has no pixel input and so is not flat.
        f.PixelInput(1, SHADER_USAGE_COLOR, SHADER_INTERPOLATION_CONSTANT);
        f.InputTopology(c.inputTopology);
        f.OutputTopology(c.outputTopology);
        ASSERT_EQ(RETVAL_SUCCESS, c.passThrough ? f.Program().CreatePassThroughGeometryShader()
                                                : f.Program().CreatePrimitiveConversionGeometryShader());
        ASSERT_NE(nullptr, f.Program().GeometryShader());
        shadertest::CIRInterpreter run(*f.Program().GeometryShader());
        for (unsigned v = 0; v < c.vertices; ++v)
        {
            for (unsigned r = 0; r < 3; ++r)
            {
                run.SetVertexInput(v, r, value(v, r));
            }
        }
        ASSERT_TRUE(run.Run());
        const auto& events = run.StreamEvents();
        // One event per EMIT, plus one for the pass-through's CUT: 4 for the triangle, 4 for the
        // quad strip, 2 for the line loop. The count is asserted because the loop below indexes
        // the events.
        ASSERT_EQ(c.vertices + (c.passThrough ? 1u : 0u), events.size());
        for (unsigned v = 0; v < c.vertices; ++v)
        {
            SCOPED_TRACE(v);
            ASSERT_FALSE(events[v].cut);
            for (unsigned r = 0; r < 3; ++r)
            {
                // In the quad strip, vertex 0 must carry register 1 of input vertex 2, so its
                // first component is 201 and not 1.
                const unsigned from = !c.passThrough && r == 1 ? c.provoking : v;
                const auto it = events[v].outputs.find(r);
                // A register that was never written is missing from the map, so this has to stop
                // the test before the iterator is dereferenced.
                ASSERT_NE(events[v].outputs.end(), it) << "o" << r;
                for (unsigned k = 0; k < 4; ++k)
                {
                    EXPECT_EQ(value(from, r).w[k], it->second.w[k]) << "o" << r << " component " << k;
                }
            }
        }
        if (c.passThrough)
        {
            // The loop has already shown that the events before this one are vertices, so the CUT
            // comes after the last of them.
            EXPECT_TRUE(events.back().cut);
        }
    }
}

} // namespace
