// The geometry shaders the programs write themselves: the common build frame, the generation 4
// family's pass-through and primitive conversions, the flat-attribute rule, and a built shader run
// on the IR interpreter.
#include "GHAL3D/programs/GeometryShaderBuildFrame.h"
#include "GHAL3D/shader/ShaderDecl.h"
#include "GHAL3D/shader/ShaderInstructionList.h"
#include "GHAL3D/shader/StageShaders.h"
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
    unsigned vertex, reg, mask, source;
    bool operator==(const SCopy& o) const
    {
        return vertex == o.vertex && reg == o.reg && mask == o.mask && source == o.source;
    }
};

[[maybe_unused]] std::ostream& operator<<(std::ostream& os, const SCopy& c)
{
    return os << "{vertex " << c.vertex << ", o" << c.reg << " mask " << c.mask << " <- v" << c.reg << "@"
              << c.source << "}";
}

struct SShaderShape
{
    std::vector<SCopy> copies;
    unsigned emits = 0, cuts = 0;
    bool endsWithEnd = false;
};

// Reads a built shader back; any instruction a built shader does not contain fails the test.
[[maybe_unused]] SShaderShape ReadBack(const CGeometryShader& shader)
{
    SShaderShape s;
    const CShaderInstructionList* list = shader.GetInstructionList();
    if (list == nullptr)
    {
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
            EXPECT_EQ(SHADER_FILE_OUTPUT, d.GetFile()) << "instruction " << i;
            EXPECT_EQ(SHADER_FILE_INPUT, src.GetFile()) << "instruction " << i;
            EXPECT_EQ(d.GetRegister(), src.GetRegister()) << "instruction " << i;
            EXPECT_TRUE(src.HasAccessOffset()) << "instruction " << i;
            s.copies.push_back({s.emits, d.GetRegister(), d.GetWriteMask(), unsigned(ins.GetSourceAccessOffset(0))});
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
    SBuiltGeometryRegister regs[3];
    regs[0].Register = 0;
    regs[0].InputUsage = regs[0].OutputUsage = SHADER_USAGE_POSITION;
    regs[1].Register = 2;
    regs[1].InputUsage = regs[1].OutputUsage = SHADER_USAGE_COLOR;
    regs[1].InputMask = regs[1].OutputMask = SHADER_MASK(0x3);
    regs[1].Flat = true;
    regs[2].Register = 1;
    regs[2].Copied = false;
    SBuiltGeometryShape shape;
    shape.InputPrimitive = 1;
    shape.OutputTopology = 2;
    shape.VertexCount = 2;
    shape.ProvokingVertex = 1;
    shape.Registers = regs;
    shape.RegisterCount = 3;

    struct SCase
    {
        EBuiltGeometryGeneration generation;
        SHADER_VERSION_TYPE version;
    };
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
        EXPECT_EQ(unsigned(SHADER_USAGE_COLOR), in->GetRecord(2).GetUsage(1));
        EXPECT_TRUE(out->IsDeclared(0));
        EXPECT_FALSE(out->IsDeclared(1));
        EXPECT_TRUE(out->IsDeclared(2));
        EXPECT_EQ(3u, out->GetRecord(2).GetMask());
        EXPECT_EQ(unsigned(SHADER_USAGE_COLOR), out->GetRecord(2).GetUsage(0));
        EXPECT_EQ(2u, out->GetRecord(2).GetUsageIndex(0));
        EXPECT_EQ(unsigned(SHADER_USAGE_POSITION), out->GetRecord(0).GetUsage(3));
        CGeometryShader::Delete(shader);
    }
}

TEST(GeometryShaderBuildFrame, UnsupportedShapeLeavesAnEmptyCreatedShader)
{
    CGeometryShader* shader = nullptr;
    EXPECT_EQ(RETVAL_FAILURE, BuildGeometryShader(EBuiltGeometryGeneration::Gen4, nullptr, shader));
    ASSERT_NE(nullptr, shader);
    EXPECT_TRUE(shader->IsPassThrough());
    EXPECT_EQ(0u, shader->GetInstructionCount());
    CGeometryShader::Delete(shader);
}

TEST(GeometryShaderBuildFrame, WithoutCutTheLastEmitIsFollowedByEnd)
{
    SBuiltGeometryRegister reg;
    reg.Register = 3;
    SBuiltGeometryShape shape;
    shape.InputPrimitive = 0;
    shape.VertexCount = 1;
    shape.Cut = false;
    shape.Registers = &reg;
    shape.RegisterCount = 1;
    CGeometryShader* shader = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, BuildGeometryShader(EBuiltGeometryGeneration::Gen4, &shape, shader));
    EXPECT_EQ(shadertest::Canonical("MOV o3, v3@[+0]\nEMIT\nEND\n"), shadertest::DumpShader(*shader));
    CGeometryShader::Delete(shader);
}

} // namespace
