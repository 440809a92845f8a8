// Stage shaders, stream output and the constant-buffer map.
#include <gtest/gtest.h>

#include "GHAL3D/shader/StageShaders.h"
#include "tests/shader/support/IRText.h"

using namespace GHAL3D;
using shadertest::AssembleInto;

namespace
{
// Declares three color outputs and checks which of them count as render targets. The queries take
// the output register (the first argument of DeclareOutput), not the usage index (the third), so
// register 3 with usage index 2 gives a maximum of 3, not 2.
TEST(PixelShader, RenderTargets)
{
    CPixelShader* ps = nullptr;
    ASSERT_EQ(CPixelShader::Create(SHADER_VERSION_1, ps), RETVAL_SUCCESS);
    EXPECT_EQ(ps->GetMaxRenderTargetIndex(), 0xFFFFFFFFu); // none yet
    ps->DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
    ps->DeclareOutput(3, SHADER_USAGE_COLOR, 2, SHADER_MASK_XYZW);
    ps->DeclareOutput(5, SHADER_USAGE_COLOR, 9, SHADER_MASK_XYZW); // index 9: no render target
    ps->DeclareInput(0, SHADER_USAGE_TEXCOORD, SHADER_MASK_XYZW);
    ASSERT_EQ(AssembleInto(*ps, "MOV_SAT o0, v0\nMOV o3, v0\nEND"), RETVAL_SUCCESS);
    ASSERT_EQ(ps->PreCompile(), RETVAL_SUCCESS);
    ASSERT_EQ(ps->PostCompile(), RETVAL_SUCCESS);
    // Register 5 is declared as a color output too, but its usage index of 9 keeps it out of the
    // count, the maximum and the active test.
    EXPECT_EQ(ps->GetRenderTargetCount(), 2u);
    EXPECT_EQ(ps->GetMaxRenderTargetIndex(), 3u);
    EXPECT_TRUE(ps->GetRenderTargetActive(0));
    EXPECT_TRUE(ps->GetRenderTargetActive(3));
    EXPECT_FALSE(ps->GetRenderTargetActive(5));
    EXPECT_EQ(ps->GetRenderTargetUsageIndex(3), 2u);
    // Register 10 was never declared, and the answer is the same 0 as for a register whose usage
    // index really is 0. GetRenderTargetActive is what tells the two apart.
    EXPECT_EQ(ps->GetRenderTargetUsageIndex(10), 0u);
    // The flag comes from the assembled instructions, not from the declarations: o0 is written by
    // MOV_SAT and o3 by a plain MOV.
    EXPECT_TRUE(ps->GetOutputSaturate(0));
    EXPECT_FALSE(ps->GetOutputSaturate(3));
    EXPECT_EQ(ps->GetNumInputAttributes(), 1u);
    CPixelShader::Delete(ps);
}

TEST(PixelShader, InputsAndConservativeDepth)
{
    CPixelShader* ps = nullptr;
    ASSERT_EQ(CPixelShader::Create(SHADER_VERSION_1, ps), RETVAL_SUCCESS);
    // A usage of 30 leaves register 1 undeclared, yet the interpolation mode passed with it is
    // still noted, so the centroid flag does not prove that a declared input exists.
    ps->DeclareInput(1, SHADER_USAGE(30), 0, SHADER_MASK_XYZW, SHADER_INTERPOLATION_LINEAR_CENTROID);
    EXPECT_FALSE(ps->GetInputDeclarations()->IsDeclared(1));
    EXPECT_TRUE(ps->UsesCentroidInterpolation());
    // One depth output has several effects: it sets the depth flag, selects the less-or-equal
    // comparison, and adds an input position that the test never declares itself. That input lands
    // in record 0 with only the Z channel.
    ps->DeclareOutput(0, SHADER_USAGE_DEPTH_LESS_EQUAL, 0, SHADER_MASK_X);
    EXPECT_TRUE(ps->ComputesDepth());
    EXPECT_EQ(ps->GetConservativeDepthComparison(), unsigned(SHADER_COMPARISON_LE));
    EXPECT_TRUE(ps->DeclaresInputPosition());
    const SShaderInputDeclType rec = ps->GetInputDeclarations()->GetRecord(0);
    EXPECT_EQ(rec.GetMask(), unsigned(SHADER_MASK_Z));
    EXPECT_EQ(rec.GetUsage(SHADER_CHANNEL_Z), unsigned(SHADER_USAGE_POSITION));
    EXPECT_EQ(rec.GetInterpolationMode(), 6u);
    CPixelShader::Delete(ps);

    CPixelShader* v4 = nullptr;
    // Creation accepts version type 4. The refusal comes from ValidateShader, so a successful
    // Create does not mean that the version is usable for a pixel shader.
    ASSERT_EQ(CPixelShader::Create(SHADER_VERSION_TYPE(4), v4), RETVAL_SUCCESS);
    EXPECT_EQ(v4->ValidateShader(), RETVAL_FAILURE);
    CPixelShader::Delete(v4);
}

// One listing with the two answers expected for it. The flags are not opposites: an EMIT inside
// FOR is neither straight-line nor counted as inside a loop or switch, so both are false in that
// row.
struct EmitCase
{
    const char* Listing;
    bool StraightLine;
    bool InsideLoopOrSwitch;
};

TEST(GeometryShader, EmissionAnalysis)
{
    const EmitCase cases[] = {
        {"EMIT\nEND", true, false},
        {"LOOP\nEMIT\nENDLOOP\nEND", false, true},
        {"FOR r0, l(0), l(4), l(1)\nEMIT\nENDFOR\nEND", false, false},
    };
    for (const EmitCase& c : cases)
    {
        CGeometryShader* gs = nullptr;
        ASSERT_EQ(CGeometryShader::Create(SHADER_VERSION_1, gs), RETVAL_SUCCESS);
        gs->DeclareTemporaryRegisters(1);
        ASSERT_EQ(AssembleInto(*gs, c.Listing), RETVAL_SUCCESS) << c.Listing;
        // The compiler's functions: main holds the whole stream here.
        CShaderFunction* main = nullptr;
        // The shader gets a function list by hand: a main function is created, the assembled
        // tokens are added to it as one block of bytes, and its instruction pointers are found
        // afterwards, since the block arrives as an address and a length.
        ASSERT_EQ(CShaderFunction::Create(true, false, 0, 0, main), RETVAL_SUCCESS);
        CShaderInstructionList* s = gs->GetInstructionList();
        main->GetInstructionList()->AddToken(s->GetLinearAddress(), s->GetByteCount());
        main->GetInstructionList()->FindInstructionPointers();
        gs->AddFunction(main);
        // The test gives up its own hold on main here although the shader goes on to compile with
        // it, so after AddFunction the shader must not depend on the caller's pointer.
        CShaderFunction::Delete(main);
        ASSERT_EQ(gs->PreCompile(), RETVAL_SUCCESS) << c.Listing;
        ASSERT_EQ(gs->PostCompile(), RETVAL_SUCCESS) << c.Listing;
        EXPECT_EQ(gs->HasStraightLineEmission(), c.StraightLine) << c.Listing;
        EXPECT_EQ(gs->EmitsInsideLoopOrSwitch(), c.InsideLoopOrSwitch) << c.Listing;
        CGeometryShader::Delete(gs);
    }
}

// An input whose vertex a register selects marks the shader as indexing its input vertices (the
// kernel then keeps the vertices where a run-time index reaches them); a vertex fixed by an offset,
// or a constant-buffer slot that an input selects, does not.
TEST(GeometryShader, IndirectVertexIndexing)
{
    // The rows differ in what sits in the brackets. In the first two a temporary register picks
    // the vertex, with or without an added offset; in the fourth v1.x picks a constant-buffer
    // slot, which is an input used as an index, not an indexed input.
    const struct
    {
        const char* Listing;
        bool Indirect;
    } cases[] = {
        {"MOV o0, v0@[r0.x]\nEND", true},
        {"MOV o0, v1@[r0.x+1]\nEND", true},
        {"MOV o0, v0@[+2]\nEND", false},
        {"MOV o0, cb[0]@[v1.x][+0]\nEND", false},
        {"MOV o0, v0\nEND", false},
    };
    for (const auto& c : cases)
    {
        CGeometryShader* gs = nullptr;
        ASSERT_EQ(CGeometryShader::Create(SHADER_VERSION_2, gs), RETVAL_SUCCESS);
        // The one temporary is r0, which the first two listings use as the vertex index. The
        // inputs, the output and the constant buffer are declared for all rows, so that only the
        // listing varies.
        gs->DeclareTemporaryRegisters(1);
        gs->DeclareInput(0, SHADER_USAGE_POSITION, SHADER_MASK_XYZW);
        gs->DeclareInput(1, SHADER_USAGE_TEXCOORD, SHADER_MASK_XYZW);
        gs->DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
        gs->DeclareConstantBuffer(0);
        ASSERT_EQ(AssembleInto(*gs, c.Listing), RETVAL_SUCCESS) << c.Listing;
        ASSERT_EQ(gs->PreCompile(), RETVAL_SUCCESS) << c.Listing;
        // PreCompile alone settles this flag; PostCompile is not run in this test.
        EXPECT_EQ(gs->UsesIndirectVertexIndexing(), c.Indirect) << c.Listing;
        CGeometryShader::Delete(gs);
    }
}

TEST(GeometryShader, ViewportIndexAndStreamOutput)
{
    CGeometryShader* gs = nullptr;
    ASSERT_EQ(CGeometryShader::Create(SHADER_VERSION_2, gs), RETVAL_SUCCESS);
    // This is read before any input is declared, so it is the room for declarations and not their
    // number.
    EXPECT_EQ(gs->GetInputDeclarations()->GetCapacity(), 204u);
    gs->DeclareOutputTopology(12);
    gs->DeclareOutput(1, SHADER_USAGE_VIEWPORT_ARRAY_INDEX, 0, SHADER_MASK_X);
    // The program is a lone END, so nothing ever writes o1. The result expected below rests on the
    // declared topology and viewport index output, not on instructions.
    AssembleInto(*gs, "END");
    ASSERT_EQ(gs->PreCompile(), RETVAL_SUCCESS);
    ASSERT_EQ(gs->PostCompile(), RETVAL_SUCCESS);
    EXPECT_TRUE(gs->ViewportArrayIndexVariesWithinTriStrip());

    const unsigned strides[2] = {16, 32};
    CStreamOutput* so = nullptr;
    // Three declaration entries (0 to 2) and two buffer strides.
    ASSERT_EQ(CStreamOutput::Create(3, strides, 2, 0, so), RETVAL_SUCCESS);
    // An all-ones third argument is accepted, but it adds no surface state, so the count stays at
    // 0.
    EXPECT_EQ(so->SetStreamOutputDeclaration(0, 0, 0xFFFFFFFF, 0xF, 0), RETVAL_SUCCESS);
    EXPECT_EQ(so->GetNumSurfaceStates(), 0u);
    EXPECT_TRUE(so->IsMultipleElementBuffer(false));
    // Entry 3 is one past the last, so the call fails, but its side effects stay: slot 1 becomes
    // declared and the surface state count goes up. With that second slot in play, the answer of
    // IsMultipleElementBuffer depends on its argument.
    EXPECT_EQ(so->SetStreamOutputDeclaration(3, 1, 2, 0xF, 0), RETVAL_FAILURE); // past the entries
    EXPECT_EQ(so->GetNumSurfaceStates(), 1u);                                // still counted
    EXPECT_TRUE(so->IsSlotDeclared(1));
    EXPECT_FALSE(so->IsMultipleElementBuffer(false));
    EXPECT_TRUE(so->IsMultipleElementBuffer(true));
    EXPECT_FALSE(so->IsSlotDeclared(4));
    EXPECT_EQ(so->GetStreamOutputDeclaration(3), nullptr);
    // With an all-ones register the primitive ID is remembered only as a flag; no signature record
    // is added, hence the count of 0.
    so->DeclareShaderInputSignature(0xFFFFFFFF, SHADER_USAGE_PRIMITIVE_ID, SHADER_MASK_X);
    EXPECT_TRUE(so->DeclaresPrimitveID());
    EXPECT_EQ(so->GetShaderInputSignatureDeclarations()->GetCount(), 0u);
    gs->SetStreamOutput(so);
    CStreamOutput::Delete(so); // the shader holds its own reference
    EXPECT_EQ(gs->GetStreamOutput()->GetNumEntries(), 3u);
    CGeometryShader::Delete(gs);
}

TEST(ConstantBufferMap, AddAndFind)
{
    CShaderConstantBufferMap* map = nullptr;
    ASSERT_EQ(CShaderConstantBufferMap::Create(map), RETVAL_SUCCESS);
    unsigned reg = 0;
    SShaderSwizzle result = {0};
    EXPECT_FALSE(map->FindMap(0, 0, g_cIdentityShaderSwizzle, SHADER_OPCODE_NONE, reg, result));
    // Two channels starting at W would need channels 3 and 4, and a register ends at channel 3.
    EXPECT_EQ(map->AddMap(0, 0, SHADER_CHANNEL_X, 1, SHADER_CHANNEL_W, 2, SHADER_OPCODE_NONE), RETVAL_FAILURE);
    EXPECT_EQ(map->AddMap(0, 0, SHADER_CHANNEL_X, 32, SHADER_CHANNEL_X, 1, SHADER_OPCODE_NONE), RETVAL_FAILURE);
    // A refused AddMap must leave no trace: register 1 was the target of the first refused call
    // and is still unused.
    EXPECT_FALSE(map->IsUsed(1));
    ASSERT_EQ(map->AddMap(2, 5, SHADER_CHANNEL_X, 4, SHADER_CHANNEL_X, 2, SHADER_OPCODE_NONE),
              RETVAL_SUCCESS);
    // A run counts the mapped channels from the given one to the end of the mapping, so a
    // two-channel map gives 2 at X and 1 at Y.
    EXPECT_EQ(map->GetRun(4, 0), 2u);
    EXPECT_EQ(map->GetRun(4, 1), 1u);
    // The swizzle reads only Y and X, both mapped. Since source X went to destination X, the
    // channels do not shift and the swizzle comes back unchanged.
    ASSERT_TRUE(map->FindMap(2, 5, SShaderSwizzle::Make(1, 0, 1, 0), SHADER_OPCODE_NONE, reg, result));
    EXPECT_EQ(reg, 4u);
    EXPECT_EQ(result.Value, SShaderSwizzle::Make(1, 0, 1, 0).Value);
    // One unmapped channel is enough to fail the lookup: the first component reads channel 2,
    // while the other three read the mapped X.
    EXPECT_FALSE(map->FindMap(2, 5, SShaderSwizzle::Make(2, 0, 0, 0), SHADER_OPCODE_NONE, reg, result));
    CShaderConstantBufferMap::Delete(map);
}
} // namespace
