// Declaration sets and the validation of instructions against them.
#include <gtest/gtest.h>

#include "GHAL3D/shader/StageShaders.h"
#include "tests/shader/support/IRText.h"

using namespace GHAL3D;
using shadertest::AssembleInto;

namespace
{
// Checks the sets that record what a shader declares, and how instructions are validated against
// them. The first tests use the sets directly and through a pixel shader, covering capacity,
// growth, compression, record lookup and the layout of interface calls. The validation tests
// follow one order: create a shader for a version, declare its registers, assemble a listing, then
// call PreCompile. Depending on version and declarations, the same listing may pass or fail. The
// last tests also read back the facts that these steps leave in the shader.
TEST(ShaderDecl, DeclareUndeclareHighestLowest)
{
    CShaderDecl* d = nullptr;
    ASSERT_EQ(CShaderDecl::Create(32768, d), RETVAL_SUCCESS);
    d->Declare(40000); // past the capacity: ignored
    EXPECT_EQ(d->GetCount(), 0u);
    d->Declare(5);
    d->Declare(3);
    // A repeated declaration changes nothing, so the count below is 2 and not 3.
    d->Declare(5);
    EXPECT_EQ(d->GetHighest(), 5u);
    EXPECT_EQ(d->GetLowest(), 3u);
    EXPECT_EQ(d->GetCount(), 2u);
    d->UnDeclare(5);
    EXPECT_EQ(d->GetHighest(), 3u);
    d->UnDeclare(3);
    // An empty set reports 0 as its highest, just like a set that holds only register 0, so the
    // count is needed to tell them apart. The lowest falls back to the capacity, 32768, which is
    // no valid index.
    EXPECT_EQ(d->GetHighest(), 0u);
    EXPECT_EQ(d->GetLowest(), 32768u);
    EXPECT_EQ(d->GetCount(), 0u);
    d->Declare(0);
    d->Declare(1);
    d->Declare(3);
    // 0 and 1 are taken, so the first gap is 2, even though 3 is declared beyond it.
    EXPECT_EQ(d->GetNextUndeclared(0), 2u);
    EXPECT_FALSE(d->IsDeclared(1u << 20)); // bit tests past the set read as clear
    CShaderDecl::Delete(d);
    EXPECT_EQ(d, nullptr);
}

TEST(ShaderDecl, GrowableAndCompressed)
{
    CShaderFunctionBodyDecl* bodies = nullptr;
    ASSERT_EQ(CShaderFunctionBodyDecl::Create(512, bodies), RETVAL_SUCCESS);
    // Unlike the plain set above, this one grows for an index past its capacity instead of
    // ignoring it: 600 does not fit 512, so the capacity becomes 1024.
    bodies->Declare(600);
    EXPECT_EQ(bodies->GetCapacity(), 1024u);
    EXPECT_TRUE(bodies->IsDeclared(600));
    CShaderFunctionBodyDecl::Delete(bodies);

    CShaderInputDecl* in = nullptr;
    ASSERT_EQ(CShaderInputDecl::Create(32, in), RETVAL_SUCCESS);
    in->Declare(7);
    ASSERT_EQ(in->Compress(), RETVAL_SUCCESS);
    // Compression trims to the highest declared index plus one, for the bits and the records
    // alike: 7 gives 8 entries.
    EXPECT_EQ(in->GetDeclared()->GetSize(), 8u);
    EXPECT_EQ(in->GetRecords()->GetCount(), 8u);
    CShaderInputDecl::Delete(in);

    CShaderDecl* empty = nullptr;
    ASSERT_EQ(CShaderDecl::Create(16, empty), RETVAL_SUCCESS);
    // With nothing declared there is nothing to keep, so compression drops the bit set and
    // GetDeclared returns null.
    empty->Compress();
    EXPECT_EQ(empty->GetDeclared(), nullptr);
    empty->Declare(2); // the bit set is gone: nothing happens
    EXPECT_EQ(empty->GetCount(), 0u);
    CShaderDecl::Delete(empty);
}

TEST(ShaderDecl, ResourceTablesAndInterfaces)
{
    CPixelShader* ps = nullptr;
    ASSERT_EQ(CPixelShader::Create(SHADER_VERSION_3, ps), RETVAL_SUCCESS);
    ps->DeclareResourceStructured(2, 16);
    const SShaderResourceDeclType r = ps->GetResourceDeclarations()->GetRecord(2);
    EXPECT_EQ(r.GetResourceType(), 1u);
    EXPECT_EQ(r.GetReturnType(), 6u);
    EXPECT_EQ(r.GetStride(), 16u);

    SShaderFunctionTableDeclType table;
    ps->GetFunctionTableDeclarations()->Declare(4);
    // A table declared without bodies is still found, with zero entries; only an undeclared index
    // such as 5 makes the lookup return false.
    EXPECT_TRUE(ps->GetFunctionTableDeclarations()->GetFunctionTable(4, table));
    EXPECT_EQ(table.NumEntries, 0u);
    EXPECT_FALSE(ps->GetFunctionTableDeclarations()->GetFunctionTable(5, table));

    const unsigned bodies[3] = {7, 8, 9};
    ASSERT_TRUE(ps->DeclareFunctionTable(1, 3, bodies));
    const unsigned tables[1] = {1};
    EXPECT_EQ(ps->DeclareInterface(0, 2, 3, 1, tables), RETVAL_SUCCESS);
    EXPECT_EQ(ps->GetNumInterfaceInstances(), 2u);
    // 6 is 2 x 3, from the second and third arguments of DeclareInterface. The same 6, added to
    // the 2 instances, gives the call buffer size of 8 checked below.
    EXPECT_EQ(ps->GetPrivateBlock()->FunctionTableBase, 6u);
    SShaderInterfaceDeclType itf;
    ASSERT_TRUE(ps->GetInterfaceDeclarations()->GetInterface(0, itf));
    // The call matrix holds the bodies of table 1 in their declared order, from 7 to 9.
    EXPECT_EQ(itf.pCallMatrix[0], 7u);
    EXPECT_EQ(itf.pCallMatrix[2], 9u);
    unsigned offset = 0;
    ASSERT_TRUE(ps->GetInterfaceCallBufferOffset(0, 1, offset));
    // The sum is 4, which lies inside the buffer of 8.
    EXPECT_EQ(offset, 2u * 1 + 2 + 0);
    EXPECT_EQ(ps->CalculateVFuncCBSize(), 2u + 6u);
    CPixelShader::Delete(ps);
}

// Returns the result of the first step that fails. PreCompile runs only after a successful
// assembly, so an expected failure may come from either step. The declare argument is a plain
// function pointer, so a lambda passed here must not capture anything.
RETVAL PreCompileListing(SHADER_VERSION_TYPE version, const char* listing, void (*declare)(CShader&))
{
    CVertexShader* vs = nullptr;
    EXPECT_EQ(CVertexShader::Create(version, vs), RETVAL_SUCCESS);
    declare(*vs);
    RETVAL r = AssembleInto(*vs, listing);
    if (Succeeded(r))
        r = vs->PreCompile();
    CVertexShader::Delete(vs);
    return r;
}

// Covers r0 to r3, which is why r9 counts as undeclared in the table below.
void DeclareFour(CShader& s)
{
    s.DeclareTemporaryRegisters(4);
}

struct VCase
{
    SHADER_VERSION_TYPE Version;
    const char* Listing;
    RETVAL Expected;
};

TEST(ShaderValidation, VersionsAndDeclarations)
{
    // Several rows come in pairs that differ in one point. The IF listing fails in version 0 and
    // passes in version 1, while MOVC passes with .ge and fails with .eq in the same version.
    const VCase cases[] = {
        {SHADER_VERSION_0, "MOVC.ge r0, r1, r2, r3, r1", RETVAL_SUCCESS},
        {SHADER_VERSION_0, "MOVC.eq r0, r1, r2, r3, r1", RETVAL_FAILURE},
        {SHADER_VERSION_0, "IF.nz r0.x\nENDIF", RETVAL_FAILURE},
        {SHADER_VERSION_1, "IF.nz r0.x\nENDIF", RETVAL_SUCCESS},
        {SHADER_VERSION_0, "DISCARD_CMP.lt r0, r1", RETVAL_SUCCESS},
        {SHADER_VERSION_0, "DISCARD_CMP.gt r0, r1", RETVAL_FAILURE},
        {SHADER_VERSION_1, "OP7 r0, r1", RETVAL_FAILURE}, // needs version 3
        {SHADER_VERSION_3, "OP7 r0, r1", RETVAL_SUCCESS},
        {SHADER_VERSION_1, "MOV r0, r9", RETVAL_FAILURE}, // undeclared temporary
        {SHADER_VERSION_1, "MOV r9, r0", RETVAL_FAILURE},
        {SHADER_VERSION_1, "MOV r0, cb[0]", RETVAL_FAILURE}, // constant buffer not declared
        {SHADER_VERSION_1, "MOV r0, c[1]", RETVAL_FAILURE},
        {SHADER_VERSION_1, "MOV r0, prim", RETVAL_FAILURE},
    };
    for (const VCase& c : cases)
    {
        EXPECT_EQ(PreCompileListing(c.Version, c.Listing, DeclareFour), c.Expected)
            << c.Version << ": " << c.Listing;
    }
    // The listing that failed above passes once r9 is declared by itself; the undeclared registers
    // between r0 and r9 do no harm.
    EXPECT_EQ(PreCompileListing(SHADER_VERSION_1, "MOV r0, r9",
                                [](CShader& s)
                                {
                                    s.DeclareTemporaryRegisters(1);
                                    s.DeclareTemporaryRegister(9);
                                }),
              RETVAL_SUCCESS);
    // Constant buffers: never in version 0; declared in version 1.
    auto declareCb = [](CShader& s)
    {
        s.DeclareTemporaryRegisters(1);
        s.DeclareConstantBuffer(0);
    };
    EXPECT_EQ(PreCompileListing(SHADER_VERSION_0, "MOV r0, cb[0]", declareCb), RETVAL_FAILURE);
    EXPECT_EQ(PreCompileListing(SHADER_VERSION_1, "MOV r0, cb[0]", declareCb), RETVAL_SUCCESS);
    // An indexed temporary needs version 1 and a declared array.
    auto declareArray = [](CShader& s)
    {
        // r0 is the target of both listings and r1 supplies the index in the second, so two plain
        // registers are needed besides the array.
        s.DeclareTemporaryRegisters(2);
        s.DeclareIndexedTemporaryArray(5, 8);
    };
    EXPECT_EQ(PreCompileListing(SHADER_VERSION_0, "MOV r0, r5[+2]", declareArray), RETVAL_FAILURE);
    EXPECT_EQ(PreCompileListing(SHADER_VERSION_1, "MOV r0, r5[r1.x+2]", declareArray), RETVAL_SUCCESS);
}

TEST(ShaderValidation, ParsingRecordsFacts)
{
    CPixelShader* ps = nullptr;
    ASSERT_EQ(CPixelShader::Create(SHADER_VERSION_1, ps), RETVAL_SUCCESS);
    ps->DeclareTemporaryRegisters(2);
    ps->DeclareInput(0, SHADER_USAGE_TEXCOORD, SHADER_MASK_XYZW);
    ps->DeclareResource(0, SHADER_RESOURCE_CUBE, SHADER_RETURN_TYPE_0);
    ps->DeclareSampler(3);
    // The first sample pairs the cube resource t0 with s3 in a comparison, so sampler 3 ends up in
    // both the cube and the comparison set. The second picks its sampler through r1.x, which is
    // not known until run time.
    ASSERT_EQ(AssembleInto(*ps, "SAMPLE_C r0, v0, t0, s3, r1.x\n"
                                "SAMPLE r0, v0, t0, s0[r1.x]\n"
                                "IF.nz r0.x\nELSE\nENDIF\nRET\nEND"),
              RETVAL_SUCCESS);
    ASSERT_EQ(ps->PreCompile(), RETVAL_SUCCESS);
    const SShaderPrivateBlock& b = *ps->GetPrivateBlock();
    EXPECT_TRUE(b.pCubeSamplers->Test(3));
    EXPECT_TRUE(b.pComparisonSamplers->Test(3));
    EXPECT_TRUE(b.HasIndexedSampler);
    EXPECT_EQ(ps->GetSamplerDeclarations()->GetCount(), 16u); // the indexed sampler declares all sixteen
    // ENDIF brings the depth back to zero, while the flow-control flag stays set after the block
    // has closed.
    EXPECT_EQ(b.IfDepth, 0u);
    EXPECT_TRUE(b.HasFlowControl);
    // Counts the two samples, IF, ELSE, ENDIF, RET and END, so the closing markers are included.
    EXPECT_EQ(ps->GetInstructionCount(), 7u);
    CPixelShader::Delete(ps);

    ASSERT_EQ(CPixelShader::Create(SHADER_VERSION_1, ps), RETVAL_SUCCESS);
    ASSERT_EQ(AssembleInto(*ps, "RET\nEND"), RETVAL_SUCCESS);
    ASSERT_EQ(ps->PreCompile(), RETVAL_SUCCESS);
    // RET and END alone do not count as flow control.
    EXPECT_FALSE(ps->GetPrivateBlock()->HasFlowControl);
    CPixelShader::Delete(ps);
}

TEST(ShaderValidation, VertexRegisterLimits)
{
    CVertexShader* v1 = nullptr;
    CVertexShader* v2 = nullptr;
    ASSERT_EQ(CVertexShader::Create(SHADER_VERSION_1, v1), RETVAL_SUCCESS);
    ASSERT_EQ(CVertexShader::Create(SHADER_VERSION_2, v2), RETVAL_SUCCESS);
    v1->DeclareInput(18, SHADER_USAGE_NONE, SHADER_MASK_XYZW); // ignored: 18 registers
    // Index 18 is the first one past the 18 registers of version 1, and version 2 accepts it.
    v2->DeclareInput(18, SHADER_USAGE_NONE, SHADER_MASK_XYZW);
    EXPECT_FALSE(v1->GetInputDeclarations()->IsDeclared(18));
    EXPECT_TRUE(v2->GetInputDeclarations()->IsDeclared(18));
    AssembleInto(*v1, "END");
    AssembleInto(*v2, "END");
    // The ignored declaration leaves no error behind, so this shader still passes.
    EXPECT_EQ(v1->PreCompile(), RETVAL_SUCCESS);
    EXPECT_EQ(v2->PreCompile(), RETVAL_SUCCESS);
    CVertexShader::Delete(v1);
    CVertexShader::Delete(v2);
}
} // namespace
