// The generation 4 family's vertex programs: the leaf per render core, the URB read and allocation
// figures of the pass-through kernel and of shaders, the binding table and the scratch size, and a
// compiled kernel run on the EU interpreter.
#include "tests/programs/support/VertexProgramFixture.h"

#include <gtest/gtest.h>

using namespace GHAL3D;
using namespace programstest;

namespace
{

constexpr unsigned int kURBSharedFunction = 6;

void DeclareInputs(CVertexShader& shader, unsigned int count)
{
    for (unsigned int r = 0; r < count; ++r)
    {
        shader.DeclareInput(r, r == 0 ? SHADER_USAGE_POSITION : SHADER_USAGE_TEXCOORD, SHADER_MASK_XYZW);
    }
}

void DeclareOutputs(CVertexShader& shader, unsigned int count)
{
    for (unsigned int r = 0; r < count; ++r)
    {
        shader.DeclareOutput(r, r == 0 ? SHADER_USAGE_POSITION : SHADER_USAGE_TEXCOORD, r, SHADER_MASK_XYZW);
    }
}

TEST(VertexProgram, LeafPerRenderCore)
{
    const struct
    {
        uint32_t core;
        RETVAL result;
        int leaf; // 0 4.0, 1 4.5, 2 5.75, -1 none
    } cases[] = {{3, RETVAL_SUCCESS, 0}, {4, RETVAL_SUCCESS, 1}, {6, RETVAL_SUCCESS, 1},
                 {7, RETVAL_SUCCESS, 2}, {5, RETVAL_OUT_OF_MEMORY, -1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.core);
        CVertexProgramFixture f(c.core);
        DeclareInputs(f.Shader(), 1);
        DeclareOutputs(f.Shader(), 1);
        ASSERT_TRUE(f.Assemble("mov o0, v0\nret\nend"));
        EXPECT_EQ(c.result, f.Compile());
        const CGen4VertexShaderKernelProgram* p = f.Program();
        EXPECT_EQ(c.leaf == 0, dynamic_cast<const CGen4_0VertexShaderKernelProgramNew*>(p) != nullptr);
        EXPECT_EQ(c.leaf == 1, dynamic_cast<const CGen4_5VertexShaderKernelProgramNew*>(p) != nullptr);
        EXPECT_EQ(c.leaf == 2, dynamic_cast<const CGen5_75VertexShaderKernelProgramNew*>(p) != nullptr);
        EXPECT_EQ(c.leaf < 0, p == nullptr);
    }
}

// The pass-through kernel with flag bits 0 and 1 clear and 5 elements: no input registers, read
// length 1, allocation (5 + 3) / 2 = 4, the constant row skipped (offset 1).
TEST(VertexProgram, PassThroughFigures)
{
    CVertexProgramFixture f(7, false);
    f.Key().Elements = 5;
    ASSERT_EQ(RETVAL_SUCCESS, f.Compile());
    EXPECT_EQ(1u, f.Program()->GetURBEntryReadLength());
    EXPECT_EQ(4u, f.Program()->GetURBAllocationSize());
    EXPECT_EQ(1u, f.Program()->GetConstantURBEntryReadOffset());
    EXPECT_EQ(0u, f.Program()->GetConstantURBEntryReadLength());
    EXPECT_EQ(1u, f.Program()->GetBindingTableEntryCount()) << "the system-thread entry alone";
}

// Shaders: read length (n + 1) / 2 after padding n to even; allocation max((m + 1) / 2, read), m
// raised by one when m mod 14 is 1; flag bit 5 adds two outputs (four on 5.75).
TEST(VertexProgram, URBFigures)
{
    const struct
    {
        const char* name;
        uint32_t core;
        unsigned int inputs, outputs;
        bool headerBit;
        uint32_t read, allocation;
    } cases[] = {
        {"3 inputs, 4 outputs", 7, 3, 4, false, 2, 2},
        {"15 outputs", 7, 1, 15, false, 1, 8},
        {"14 outputs", 7, 1, 14, false, 1, 7},
        {"bit 5 with 4 outputs on 4.5", 4, 1, 4, true, 1, 3},
        {"bit 5 with 4 outputs on 5.75", 7, 1, 4, true, 1, 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CVertexProgramFixture f(c.core);
        DeclareInputs(f.Shader(), c.inputs);
        DeclareOutputs(f.Shader(), c.outputs);
        if (c.headerBit)
        {
            f.Key().Flags = 1u << 5;
        }
        ASSERT_TRUE(f.Assemble("mov o0, v0\nret\nend"));
        ASSERT_EQ(RETVAL_SUCCESS, f.Compile());
        EXPECT_EQ(c.read, f.Program()->GetURBEntryReadLength());
        EXPECT_EQ(c.allocation, f.Program()->GetURBAllocationSize());
        EXPECT_EQ(0u, f.Program()->GetURBEntryReadOffset());
        EXPECT_EQ(1u, f.Program()->GetURBPayloadStartRegister());
    }
}

// A 70-register indexed array: 70 x 32 = 2,240 bytes of scratch, aligned to the 1 KB base doubled:
// 4,096 (the vertex program has no workaround switch).
TEST(VertexProgram, ScratchOfAnIndexedArray)
{
    for (const bool workaround : {false, true})
    {
        SCOPED_TRACE(workaround);
        CVertexProgramFixture f(7);
        if (workaround)
        {
            f.GlobalData().SetWorkaround(12, 4);
        }
        DeclareInputs(f.Shader(), 2);
        DeclareOutputs(f.Shader(), 1);
        f.Shader().DeclareIndexedTemporaryArray(0, 70);
        ASSERT_TRUE(f.Assemble("mov r0[+69], v0\nmov o0, r0[+69]\nret\nend"));
        ASSERT_EQ(RETVAL_SUCCESS, f.Compile());
        EXPECT_EQ(70u, f.Compiled()->GetScratchRegisters());
        EXPECT_EQ(4096u, f.Program()->GetPerThreadScratchSpaceSize());
    }
}

// Core 7, MOV o0, v0 with v0 the position and flag bit 5: one URB write of the header and five
// registers, ending the thread: the vertex header (0 then the 4D position (x/w, y/w, z/w, 1/w)),
// the position twice, then o0.
TEST(VertexProgram, PositionPassesThroughOnCore7)
{
    CVertexProgramFixture f(7);
    DeclareInputs(f.Shader(), 1);
    f.Shader().DeclareOutput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW);
    f.Key().Flags = 1u << 5;
    ASSERT_TRUE(f.Assemble("mov o0, v0\nret\nend"));
    ASSERT_EQ(RETVAL_SUCCESS, f.Compile());
    eutest::CEUMachine machine(7);
    machine.SetFaultOnUnwrittenRead(true);
    kSTD::CStream<CAllocator>* stream = f.Program()->GetProgram();
    ASSERT_TRUE(machine.Load(stream->GetLinearAddress(), stream->GetTotal())) << machine.LoadError();
    for (unsigned int d = 0; d < 8; ++d)
    {
        machine.SetGrfDword(0, d, 0);
    }
    const float position[4] = {2.0f, 4.0f, 0.0f, 2.0f};
    for (unsigned int d = 0; d < 8; ++d)
    {
        machine.SetGrfFloat(1, d, position[d % 4]);
    }
    const eutest::SEURunResult run = machine.Run();
    ASSERT_EQ(eutest::EEURunStatus::Ended, run.Status) << run.Message << "\n" << f.Listing().Text();
    std::vector<eutest::SEUSend> sends;
    for (const eutest::SEUSend& send : machine.Sends())
    {
        if (send.Sfid == kURBSharedFunction)
        {
            sends.push_back(send);
        }
    }
    ASSERT_EQ(1u, sends.size()) << f.Listing().Text();
    EXPECT_TRUE(sends[0].EndOfThread);
    EXPECT_TRUE(machine.Sends().back().EndOfThread) << "the URB write is the last send";
    EXPECT_EQ(6u, sends[0].MessageLength);
    const float ndc[4] = {1.0f, 2.0f, 0.0f, 0.5f};
    for (unsigned int vertex = 0; vertex < 2; ++vertex)
    {
        for (unsigned int c = 0; c < 4; ++c)
        {
            SCOPED_TRACE(4 * vertex + c);
            EXPECT_EQ(ndc[c], sends[0].PayloadFloat(2, 4 * vertex + c)) << "the 4D position";
            EXPECT_EQ(position[c], sends[0].PayloadFloat(3, 4 * vertex + c));
            EXPECT_EQ(position[c], sends[0].PayloadFloat(4, 4 * vertex + c));
            EXPECT_EQ(position[c], sends[0].PayloadFloat(5, 4 * vertex + c)) << "o0";
        }
    }
}

} // namespace
