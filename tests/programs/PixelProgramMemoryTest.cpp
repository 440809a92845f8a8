// What a pixel program's Create takes of gfxAllocMem on render cores 7 (the generation 4 pixel program)
// and 8 (the generation 6 one). A compile's LIR records, their blocks and list nodes come from an arena
// of the compile's own: an arena the caller has open serves none of them, and on core 7 a shader twice
// as long adds fewer gfxAllocMem calls than it adds LIR instructions (outside an arena each of those is
// at least one heap block). Compile after compile gives back every block and byte it took.
#include "GHAL3D/lir/LIRArena.h"
#include "GHAL3D/programs/Gen6PixelShaderKernelProgram.h"
#include "tests/programs/support/PixelProgramFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace GHAL3D;
using namespace programstest;

namespace
{

const uint32_t kCores[] = {7, 8};

// The two temporaries set from the texture coordinates, then `count` instructions each reading both
// temporaries and writing all four channels of one, then their sum into the colour: every result is
// read and none folds to a constant.
std::string AluChain(unsigned int count)
{
    std::string listing = "mov r0, v0\nmov r1, v1\n";
    for (unsigned int k = 0; k < count; ++k)
    {
        listing += k % 2 == 0 ? "mad r0, r1, v0, r0\n" : "add r1, r0, r1\n";
    }
    return listing + "add o0, r0, r1\nret\nend";
}

// ALU work, samples of two 2D textures and a uniform if/else on a parameter.
const char* const kMixedShader = "mov r0, v0\n"
                                 "mul r1, v1, cb[0][+2]\n"
                                 "sample r0, r0, t0, s0\n"
                                 "if.nz cb[0][+1].x\n"
                                 "mad r1, r0, r1, cb[0][+3]\n"
                                 "sample r1, r1, t1, s1\n"
                                 "else\n"
                                 "dp4 r1.x, r0, v1\n"
                                 "frc r1.yzw, r1\n"
                                 "endif\n"
                                 "add r0, r0, -r1\n"
                                 "max o0, r0, r1.wzyx\n"
                                 "ret\nend";

// A pixel shader of one render core with texture coordinates v0 and v1, two temporaries, constant
// buffer 0 and two 2D textures, and its program's Create as the state processor calls it.
class CPixelCompile
{
public:
    explicit CPixelCompile(uint32_t core) : m_Core(core), m_Caps(MakeKernelHardwareCapabilities(core))
    {
        EXPECT_EQ(RETVAL_SUCCESS, CPixelShader::Create(SHADER_VERSION_3, m_pShader));
    }
    ~CPixelCompile() { CPixelShader::Delete(m_pShader); }
    CPixelCompile(const CPixelCompile&) = delete;
    CPixelCompile& operator=(const CPixelCompile&) = delete;

    bool Assemble(const std::string& listing)
    {
        if (m_pShader == nullptr)
        {
            return false;
        }
        for (unsigned int v = 0; v < 2; ++v)
        {
            m_pShader->DeclareInput(v, SHADER_USAGE_TEXCOORD, v, SHADER_MASK_XYZW, SHADER_INTERPOLATION_LINEAR);
        }
        m_pShader->DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
        m_pShader->DeclareTemporaryRegisters(2);
        m_pShader->DeclareConstantBuffer(0);
        for (unsigned int unit = 0; unit < 2; ++unit)
        {
            m_pShader->DeclareResource(unit, SHADER_RESOURCE_2D, SHADER_RESOURCE_RETURN_TYPE(0));
            m_pShader->DeclareSampler(unit);
        }
        return CompileShader(*m_pShader, listing);
    }

    // Create, then the program deleted; the kernels it compiled in `kernels`.
    RETVAL CreateAndDelete(unsigned int& kernels)
    {
        return m_Core == 8 ? CreateAndDelete<CGen6_0PixelShaderKernelProgram, CGen6PixelShaderKernelProgram>(
                                 &m_Key6, kernels)
                           : CreateAndDelete<CGen4PixelShaderCompiledProgram, CGen4PixelShaderKernelProgram>(
                                 &m_Key4, kernels);
    }

private:
    template <class Factory, class Program, class Key>
    RETVAL CreateAndDelete(const Key* key, unsigned int& kernels)
    {
        Program* program = nullptr;
        const RETVAL result =
            Factory::Create(m_Global.Get(), kerneltest::Platform(m_Core), m_Caps, m_pShader, key, program);
        kernels = program == nullptr ? 0
                                     : unsigned(program->CompiledFor8PixelDispatch()) +
                                           unsigned(program->CompiledFor16PixelDispatch()) +
                                           unsigned(program->CompiledFor32PixelDispatch());
        Program::Delete(program);
        return result;
    }

    uint32_t m_Core;
    kerneltest::CTestGlobalData m_Global;
    S3DKernelHardwareCapabilities m_Caps;
    SGen4PixelShaderKernelProgramCacheKey m_Key4{};
    SGen6PixelShaderKernelProgramCacheKey m_Key6{};
    CPixelShader* m_pShader = nullptr;
};

// Calls of gfxAllocMem in one Create and Delete of the program; the kernels compiled.
uint64_t CreateCalls(CPixelCompile& compile, unsigned int& kernels)
{
    const uint64_t before = kSTD::GetAllocationCount();
    EXPECT_EQ(RETVAL_SUCCESS, compile.CreateAndDelete(kernels));
    return kSTD::GetAllocationCount() - before;
}

// Every LIR record, block and list node of a compile comes from the compile's own arena: an arena the
// caller has open serves none of them, and the Create makes as many gfxAllocMem calls in it as outside
// it.
TEST(PixelProgramMemory, ACompileTakesNoneOfItsLIRFromTheCallersArena)
{
    for (uint32_t core : kCores)
    {
        SCOPED_TRACE("core " + std::to_string(core));
        CPixelCompile compile(core);
        ASSERT_TRUE(compile.Assemble(AluChain(64)));
        unsigned int kernels = 0;
        CreateCalls(compile, kernels);
        ASSERT_EQ(2u, kernels) << "the 8- and the 16-pixel kernel";
        const uint64_t outside = CreateCalls(compile, kernels);
        const uint64_t again = CreateCalls(compile, kernels);
        uint64_t inside = 0;
        const int64_t blocks = kSTD::GetLiveBlockCount();
        {
            CLIRArenaScope caller;
            inside = CreateCalls(compile, kernels);
            EXPECT_EQ(blocks, kSTD::GetLiveBlockCount()) << "nothing left in the caller's arena";
        }
        ASSERT_EQ(outside, again) << "the same Create makes the same calls";
        EXPECT_EQ(outside, inside);
    }
}

// Each of the chain's instructions gives at least one LIR instruction in each kernel: the 256 added
// give at least 512 over the two kernels, each a heap block of its own outside an arena, and the
// added calls stay below that. Core 7 only: on core 8 value numbering and the interference graph take
// heap blocks per value.
TEST(PixelProgramMemory, ALongerShaderAddsFewerHeapBlocksThanLIRInstructions)
{
    constexpr unsigned int kShort = 256;
    uint64_t calls[2] = {};
    unsigned int kernels[2] = {};
    for (unsigned int k = 0; k < 2; ++k)
    {
        CPixelCompile compile(7);
        ASSERT_TRUE(compile.Assemble(AluChain(kShort << k)));
        calls[k] = CreateCalls(compile, kernels[k]);
        ASSERT_EQ(2u, kernels[k]) << (kShort << k) << " instructions: the 8- and the 16-pixel kernel";
    }
    ASSERT_GE(calls[1], calls[0]);
    EXPECT_LT(calls[1] - calls[0], uint64_t(kShort) * kernels[1])
        << calls[0] << " calls for " << kShort << " instructions, " << calls[1] << " for " << 2 * kShort;
}

// Compile after compile of the same shader: after each, the blocks and bytes live are those before the
// first.
TEST(PixelProgramMemory, RepeatedCompilesGiveBackEveryBlockAndByte)
{
    constexpr int kCompiles = 64;
    for (uint32_t core : kCores)
    {
        SCOPED_TRACE("core " + std::to_string(core));
        CPixelCompile compile(core);
        ASSERT_TRUE(compile.Assemble(kMixedShader));
        const int64_t blocks = kSTD::GetLiveBlockCount();
        const uint64_t bytes = kSTD::GetLiveByteCount();
        for (int k = 0; k < kCompiles; ++k)
        {
            unsigned int kernels = 0;
            ASSERT_EQ(RETVAL_SUCCESS, compile.CreateAndDelete(kernels)) << "compile " << k;
            ASSERT_EQ(2u, kernels) << "compile " << k;
            ASSERT_EQ(blocks, kSTD::GetLiveBlockCount()) << "compile " << k;
            ASSERT_EQ(bytes, kSTD::GetLiveByteCount()) << "compile " << k;
        }
    }
}

} // namespace
