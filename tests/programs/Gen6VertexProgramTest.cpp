// The generation 6 vertex program: render core 8 only, the pushed constants, the URB read and
// allocation figures, the binding table, and a compiled kernel's URB write on the EU interpreter.
#include "GHAL3D/programs/Gen6VertexShaderKernelProgram.h"
#include "GHAL3D/shader/StageShaders.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/programs/support/PixelProgramFixture.h"

#include <gtest/gtest.h>

using namespace GHAL3D;
using namespace programstest;

namespace
{

struct SGen6Vertex
{
    kerneltest::CTestGlobalData global;
    S3DKernelHardwareCapabilities caps = MakeKernelHardwareCapabilities(8);
    CVertexShader* shader = nullptr;
    CGen6VertexShaderKernelProgram* program = nullptr;

    SGen6Vertex() { EXPECT_EQ(RETVAL_SUCCESS, CVertexShader::Create(SHADER_VERSION_3, shader)); }
    ~SGen6Vertex()
    {
        CGen6VertexShaderKernelProgram::Delete(program);
        CVertexShader::Delete(shader);
    }
    RETVAL Compile(uint32_t core, bool withShader = true)
    {
        CGen6VertexShaderKernelProgram::Delete(program);
        return CGen6_0VertexShaderKernelProgram::Create(global.Get(), kerneltest::Platform(core),
                                                        withShader ? shader : nullptr, caps, program);
    }
    CGen6_0VertexShaderKernelProgram* Compiled() const
    {
        return dynamic_cast<CGen6_0VertexShaderKernelProgram*>(program);
    }
};

// Only render core 8 makes the program (and its context); any other core and a missing shader: 8.
TEST(Gen6VertexProgram, RenderCore8Only)
{
    const struct
    {
        uint32_t core;
        bool withShader;
        RETVAL result;
    } cases[] = {{8, true, RETVAL_SUCCESS}, {7, true, RETVAL_OUT_OF_MEMORY}, {3, true, RETVAL_OUT_OF_MEMORY},
                 {9, true, RETVAL_OUT_OF_MEMORY}, {8, false, RETVAL_OUT_OF_MEMORY}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.core);
        SGen6Vertex v;
        v.shader->DeclareInput(0, SHADER_USAGE_POSITION, SHADER_MASK_XYZW);
        v.shader->DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
        ASSERT_TRUE(CompileShader(*v.shader, "mov o0, v0\nret\nend"));
        EXPECT_EQ(c.result, v.Compile(c.core, c.withShader));
        EXPECT_EQ(c.result == RETVAL_SUCCESS, v.program != nullptr);
        if (v.program != nullptr)
        {
            EXPECT_EQ(16u, v.program->GetBindingTableEntryCount()) << "no resources, the 16 buffer entries";
            EXPECT_EQ(16u, v.program->GetResourceBindingTableIndex(0));
        }
    }
}

// No inputs: two padding registers, read length 1; two outputs, one of usage 19: allocation
// (2 + 2 + 2 + 1) / 2 = 3.
TEST(Gen6VertexProgram, URBFigures)
{
    SGen6Vertex v;
    v.shader->DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
    v.shader->DeclareOutput(1, SHADER_USAGE(19), 0, SHADER_MASK_XYZW);
    ASSERT_TRUE(CompileShader(*v.shader, "mov o0, l(0, 0, 0, 1)\nmov o1, l(1, 1, 1, 1)\nret\nend"));
    ASSERT_EQ(RETVAL_SUCCESS, v.Compile(8));
    EXPECT_EQ(1u, v.program->GetURBEntryReadLength());
    EXPECT_EQ(0u, v.program->GetURBEntryReadOffset());
    EXPECT_EQ(3u, v.program->GetURBAllocationSize());
    EXPECT_EQ(1u, v.Compiled()->GetURBPayloadStartRegister());
}

// Pushed constants: one register per pair with a declared member; with workaround 23.2 an odd count
// takes the pair after the highest as well.
TEST(Gen6VertexProgram, PushedConstants)
{
    for (const bool workaround : {false, true})
    {
        SCOPED_TRACE(workaround);
        SGen6Vertex v;
        if (workaround)
        {
            v.global.SetWorkaround(23, 2);
        }
        v.shader->DeclareInput(0, SHADER_USAGE_POSITION, SHADER_MASK_XYZW);
        v.shader->DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
        v.shader->DeclareConstantRegister(0);
        ASSERT_TRUE(CompileShader(*v.shader, "mov o0, v0\nret\nend"));
        ASSERT_EQ(RETVAL_SUCCESS, v.Compile(8));
        EXPECT_EQ(workaround ? 2u : 1u, v.program->GetConstantRegisterReadLength());
        EXPECT_EQ(workaround ? 0x3u : 0x1u, v.program->GetConstantRegisterReadMask());
    }
}

// Indexed resources and constant buffers (register files 5 and 6): 33 + 17 entries.
TEST(Gen6VertexProgram, BindingTableWithIndexedFiles)
{
    SGen6Vertex v;
    v.shader->DeclareInput(0, SHADER_USAGE_POSITION, SHADER_MASK_XYZW);
    v.shader->DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
    ASSERT_TRUE(CompileShader(*v.shader, "mov o0, v0\nret\nend"));
    v.shader->GetPrivateBlock()->HasIndexedResource = true;
    v.shader->GetPrivateBlock()->HasIndexedConstantBuffer = true;
    ASSERT_EQ(RETVAL_SUCCESS, v.Compile(8));
    EXPECT_EQ(50u, v.program->GetBindingTableEntryCount());
}

// A 70-register indexed array: 2,240 bytes, 4,096 of scratch.
TEST(Gen6VertexProgram, ScratchOfAnIndexedArray)
{
    SGen6Vertex v;
    v.shader->DeclareInput(0, SHADER_USAGE_POSITION, SHADER_MASK_XYZW);
    v.shader->DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
    v.shader->DeclareIndexedTemporaryArray(0, 70);
    ASSERT_TRUE(CompileShader(*v.shader, "mov r0[+69], v0\nmov o0, r0[+69]\nret\nend"));
    ASSERT_EQ(RETVAL_SUCCESS, v.Compile(8));
    EXPECT_EQ(70u, v.Compiled()->GetScratchRegisters());
    EXPECT_EQ(4096u, v.program->GetPerThreadScratchSpaceSize());
}

} // namespace
