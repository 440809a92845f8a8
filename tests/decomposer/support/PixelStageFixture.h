// The pixel stage fixture: a pixel shader the test declares and fills from an IR listing, a pixel
// symbol table whose every role (payload, setup, interpolation, operand slots, register arrays) holds
// distinct register numbers with a name, a pixel cache key, the pixel stage decomposer of a render
// core over them, a LIR list and a named listing of what the stage appended:
//
//   line  := family '.' opcode [' ' dests] [' <- ' sources] {' ' attr}
//   family: dm (data movement) join split fn (function) init cs (channel-serial ALU) cmp (its
//           comparisons and discards) ps (pixel ALU) rt (render-target write) fc (flow control, its
//           immediates as imm=a,b) label (label N)
//   operand := name {',' name} | '#' hex (an immediate source); '-' negates, '^N' replicates component N
//   attr  := q=N (quarter) flags=N imm=V (immediate 0 of a source-less move or a scratch message)
//            sat (saturated destination 0) fog=C cmp=N (comparison) cb=N sb (scoreboard clear) last
//            csat dsat s2 (the second half of a SIMD32 write)
//
// Names: H header, H/p1 second-half header, X/p0 pixel position, SD/p0 and DD/p0 source and
// destination depth, AA/p0 coverage, PC position constant, KC pixel constant, SU0-SU3 setup (SU3 the
// 1/w setup), B0S B1S LBS barycentric setup, CL1.x clip setup, A3.y attribute setup, DX DY IW W FOG
// (per pass), DXY LB PB (per pass, two values), S1.z/p0 D0.x/p0 F/p0 operand slots, r2.x/p0 v1.y/p0
// o0.w/p0 arrays, IP the return stack; generation 6: BPP BPC BPS BLP BLC BLS/p0 the barycentric sets
// (perspective and non-perspective; pixel, centroid, sample), AC3 the two coefficient registers of
// input 3, SI the sample-index register. A name stands for all registers of its value; a single one of
// them prints as name[k]; an unnamed register prints as its number. A family the listing does not
// know fails the test, naming the instruction.
#pragma once

#include "GHAL3D/decomposer/Gen4PixelShaderDecomposer.h"
#include "GHAL3D/kernel/KernelProgramCacheKeys.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/shader/StageShaders.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/decomposer/support/PixelTableSupport.h"

#include <map>
#include <string>
#include <vector>

namespace decomposertest
{

struct SPixelStageOptions : SPixelTableOptions
{
    unsigned int outputs = 4;
    // Claims a return stack.
    bool ipStack = false;
    // The first generation 6 barycentric register is odd (else even).
    bool oddBarycentrics = false;
};

class CPixelStageFixture
{
public:
    explicit CPixelStageFixture(const SPixelStageOptions& options = {});
    ~CPixelStageFixture();
    CPixelStageFixture(const CPixelStageFixture&) = delete;
    CPixelStageFixture& operator=(const CPixelStageFixture&) = delete;

    // Declare before Build.
    GHAL3D::CPixelShader& Shader() { return *m_pShader; }
    GHAL3D::SGen4PixelShaderKernelProgramCacheKey& Key() { return m_Key; }
    // The key of render core 8, whose stage Build makes with it.
    GHAL3D::SGen6PixelShaderKernelProgramCacheKey& Gen6Key() { return m_Gen6Key; }
    kerneltest::CTestGlobalData& GlobalData() { return m_GlobalData; }

    // Assembles the listing into the shader (its main function, and a second function when
    // `function` is not empty), compiles it, fills the table and creates the stage; false with a test
    // failure when a step fails.
    bool Build(const std::string& main, const std::string& function = "", bool makeStage = true);
    // Takes over a stage the test made (one reference).
    void Adopt(GHAL3D::CGen4PixelShaderDecomposer* stage) { m_pStage = stage; }
    // The table alone (for tests that build their own stage); Build calls it.
    bool MakeTable();

    GHAL3D::CGen4PixelShaderDecomposer* Stage() const { return m_pStage; }
    GHAL3D::CGen4PixelShaderSymbolTable* Table() const { return m_pTable; }
    GHAL3D::CGen4LIRInstructionList* List() const { return m_pList; }
    GHAL3D::PLATFORM_STR Platform() const { return kerneltest::Platform(m_Options.renderCore); }
    unsigned int ExecutionSize() const { return m_ExecutionSize; }
    GHAL3D::CShaderFunction* Function(unsigned int k) const;

    // DecomposeFunction of function k (0 the main one).
    GHAL3D::RETVAL Run(unsigned int k = 0);
    // The list from instruction `first`, one line each ending in a line break.
    std::string Dump(unsigned int first = 0) const;
    std::string Line(const GHAL3D::CGen4LIRInstruction& instruction) const;
    uint32_t Reg(const std::string& name) const;
    std::string Name(uint32_t reg) const;

private:
    struct SName
    {
        std::string name;
        unsigned int half;
        unsigned int count;
    };
    void Claim(const std::string& name, unsigned int count, uint32_t* registers);
    void Fill();
    std::string Operand(const uint32_t* registers, unsigned int size) const;

    SPixelStageOptions m_Options;
    unsigned int m_ExecutionSize;
    kerneltest::CTestGlobalData m_GlobalData;
    GHAL3D::SGen4PixelShaderKernelProgramCacheKey m_Key{};
    GHAL3D::SGen6PixelShaderKernelProgramCacheKey m_Gen6Key{};
    GHAL3D::CPixelShader* m_pShader = nullptr;
    GHAL3D::CGen4PixelShaderSymbolTable* m_pTable = nullptr;
    GHAL3D::CGen4PixelShaderDecomposer* m_pStage = nullptr;
    GHAL3D::CGen4LIRInstructionList* m_pList = nullptr;
    uint32_t m_Next = 1;
    std::map<uint32_t, SName> m_Names;
    std::map<std::string, uint32_t> m_Registers;
};

// The lines of a listing that start with `prefix`.
std::vector<std::string> LinesStarting(const std::string& listing, const std::string& prefix);

} // namespace decomposertest
