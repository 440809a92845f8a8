// The vertex stage fixture: a vertex shader the test declares and fills from an IR listing, a vertex
// symbol table of the test tables (golden listings name its registers as CTestTables::Expand does:
// {S0} staging register 0, {D0} the first work register, {F0} the first flag, {U0} {U1} the vertex
// header, {N} the 4D position, {K} the point-size and depth constant, {Q} the primitive ID, {H} the
// payload header, {T1} {V2} {O3} the register maps), a vertex cache key, the global data with its
// workaround table, the vertex stage decomposer of a render core over them and a LIR list in the
// listing form of LIRListing.h.
//
// RunOnEU converts what the stage appended as register allocation would (every register of the
// list its own GRF, from r2 on, in order of first use; the table's flag registers f0.0 and f0.1) and
// runs it in the EU interpreter with the registers the test sets, reading the ones it names.
#pragma once

#include "GHAL3D/decomposer/Gen4VertexShaderDecomposer.h"
#include "GHAL3D/decomposer/Gen6_0VertexShaderDecomposer.h"
#include "GHAL3D/kernel/KernelProgramCacheKeys.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/shader/StageShaders.h"
#include "tests/decomposer/support/TestTables.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tools/EuInterpreter/EUMachine.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace decomposertest
{

// Four 32-bit channels of one vertex.
using SVec4Words = std::array<uint32_t, 4>;

class CVertexStageFixture
{
public:
    explicit CVertexStageFixture(uint32_t renderCore = 7, const STableCounts& counts = {});
    ~CVertexStageFixture();
    CVertexStageFixture(const CVertexStageFixture&) = delete;
    CVertexStageFixture& operator=(const CVertexStageFixture&) = delete;

    // Declare before Build.
    GHAL3D::CVertexShader& Shader() { return *m_pShader; }
    GHAL3D::SGen4VertexShaderKernelProgramCacheKey& Key() { return m_Key; }
    kerneltest::CTestGlobalData& GlobalData() { return m_GlobalData; }

    // Builds the shader from the listings (main function, and a second function when `function` is
    // not empty) and creates the stage; false with a test failure when a step fails.
    bool Build(const std::string& main, const std::string& function = "");
    // The stage without a shader (the pass-through kernel).
    bool BuildNull();
    // The generation 6 stage (render core 8) with a distance table of `capacity` entries.
    bool BuildGen6(const std::string& main, uint32_t capacity = 8, const std::string& function = "");
    GHAL3D::CGen6_0VertexShaderDecomposer* Gen6() const { return m_pGen6; }

    GHAL3D::CGen4VertexShaderDecomposer* Stage() const { return m_pStage; }
    GHAL3D::CGen4VertexShaderSymbolTable& Table() const { return *m_Tables.Vertex(); }
    GHAL3D::CGen4LIRInstructionList* List() const { return m_pList; }
    GHAL3D::PLATFORM_STR Platform() const { return kerneltest::Platform(m_RenderCore); }
    GHAL3D::CShaderFunction* Function(unsigned int k) const;

    // DecomposeFunction of function k (0 the main one).
    GHAL3D::RETVAL Run(unsigned int k = 0);
    // The listing from instruction `first`, and a golden listing with its register names expanded.
    std::string Dump(unsigned int first = 0) const;
    std::string Expand(const std::string& golden) const { return m_Tables.Expand(golden); }
    // The table register of a name ("{U1}").
    uint32_t Reg(const std::string& name) const;

    // Both vertices of the registers in `in` set, instructions `first` to `end` - 1 of the list run
    // (`end` past the count: to the end), the registers `out` read; false with a test failure when a
    // register is not in the code or a step fails.
    // A range with the write that ends the thread runs without an appended end, and every path of
    // its code must reach that end (EveryPathEnds); `sends` (when
    // given) receives the messages the run sent. URB writes take m1 on as their message registers.
    bool RunOnEU(unsigned int first, unsigned int end, const std::map<uint32_t, std::array<SVec4Words, 2>>& in,
                 const std::vector<uint32_t>& out, std::map<uint32_t, std::array<SVec4Words, 2>>& values,
                 std::vector<eutest::SEUSend>* sends = nullptr) const;

private:
    uint32_t m_RenderCore;
    kerneltest::CTestGlobalData m_GlobalData;
    CTestTables m_Tables;
    GHAL3D::SGen4VertexShaderKernelProgramCacheKey m_Key{};
    GHAL3D::CVertexShader* m_pShader = nullptr;
    GHAL3D::CGen4VertexShaderDecomposer* m_pStage = nullptr;
    GHAL3D::CGen6_0VertexShaderDecomposer* m_pGen6 = nullptr;
    GHAL3D::SGen6VertexShaderKernelProgramCacheKey m_Gen6Key{};
    GHAL3D::CGen4LIRInstructionList* m_pList = nullptr;
};

// The words of four floats.
SVec4Words Floats(float x, float y, float z, float w);
// The words of payload register r of a send, both vertices.
std::array<SVec4Words, 2> PayloadRegister(const eutest::SEUSend& send, unsigned int r);
// The URB offset of a URB write's descriptor.
uint32_t URBOffset(const eutest::SEUSend& send);
// The URB writes among the sends (the math box answers by message too).
std::vector<eutest::SEUSend> URBWrites(const std::vector<eutest::SEUSend>& sends);

} // namespace decomposertest
