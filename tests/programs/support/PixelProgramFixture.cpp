// The pixel program fixture.
#include "tests/programs/support/PixelProgramFixture.h"

#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "tests/shader/support/CompilerTestSupport.h"
#include "tests/shader/support/IRText.h"

#include <algorithm>

using namespace GHAL3D;

namespace programstest
{

// Assembles a pixel shader from a listing, compiles it to a kernel and runs that kernel on the EU
// interpreter. Assemble comes before Compile, which stores the program that Listing and Run then
// use. Run works out where the payload registers lie and passes them to RunPixelKernel, which can
// also be given an instruction stream directly. The free helpers build and find exact listing
// lines and pick out the send instructions.
CPixelProgramFixture::CPixelProgramFixture(uint32_t renderCore)
    : m_RenderCore(renderCore), m_Caps(MakeKernelHardwareCapabilities(renderCore))
{
    EXPECT_EQ(RETVAL_SUCCESS, CPixelShader::Create(SHADER_VERSION_3, m_pShader));
}

CPixelProgramFixture::~CPixelProgramFixture()
{
    Release();
    CPixelShader::Delete(m_pShader);
}

void CPixelProgramFixture::Release()
{
    // Deletion goes through a base-class pointer, and the member is cleared by hand so that a
    // repeated Release or a failed Compile leaves no stale program.
    CGen4PixelShaderKernelProgram* program = m_pProgram;
    CGen4PixelShaderKernelProgram::Delete(program);
    m_pProgram = nullptr;
}

bool CPixelProgramFixture::Assemble(const std::string& listing)
{
    return m_pShader != nullptr && CompileShader(*m_pShader, listing);
}

bool CompileShader(CShader& shader, const std::string& listing)
{
    std::string error;
    if (shadertest::AssembleInto(shader, listing, &error) != RETVAL_SUCCESS)
    {
        ADD_FAILURE() << "listing does not assemble: " << error;
        return false;
    }
    shadertest::CTestCompiler compiler;
    // Each stage runs only if the one before succeeded, and a failure is carried down the chain:
    // if FindFunctions fails, graph and post hold its code and neither later stage runs.
    const RETVAL pre = compiler.PreCompile(&shader);
    const RETVAL find = Succeeded(pre) ? compiler.FindFunctions(&shader) : pre;
    const RETVAL graph = Succeeded(find) ? compiler.BuildCallGraph(&shader) : find;
    const RETVAL post = Succeeded(graph) ? compiler.PostCompile(&shader) : graph;
    EXPECT_EQ(RETVAL_SUCCESS, post) << "precompile " << pre << " functions " << find << " call graph " << graph;
    return post == RETVAL_SUCCESS;
}

RETVAL CPixelProgramFixture::Compile()
{
    Release();
    CGen4PixelShaderKernelProgram* program = nullptr;
    const RETVAL result = CGen4PixelShaderCompiledProgram::Create(m_GlobalData.Get(), kerneltest::Platform(m_RenderCore),
                                                                  m_Caps, m_pShader, &m_Key, program);
    m_pProgram = static_cast<CGen4PixelShaderCompiledProgram*>(program);
    return result;
}

kerneltest::SKernelListing CPixelProgramFixture::Listing() const
{
    if (m_pProgram == nullptr || m_pProgram->GetProgram() == nullptr)
    {
        ADD_FAILURE() << "no program was compiled";
        return {};
    }
    return kerneltest::KernelListing(*m_pProgram->GetProgram(), m_RenderCore);
}

const char* const kConstantColourBits[4] = {"0x3F800000", "0x00000000", "0x00000000", "0x3F800000"};

// Width 8, register 2, immediate 0x3F800000 and options "align1" give: mov (8) m2.0<1>:ud
// 0x3F800000:ud { align1 }
std::string ImmediateMoveLine(unsigned int width, unsigned int mrf, const char* immediate, const char* options)
{
    std::string line = "mov (";
    line += std::to_string(width);
    line += ") m";
    line += std::to_string(mrf);
    line += ".0<1>:ud ";
    line += immediate;
    line += ":ud { ";
    line += options;
    line += " }";
    return line;
}

// Whole lines are compared, so spacing and the option list must match exactly.
bool ListingContains(const kerneltest::SKernelListing& listing, const std::string& line)
{
    for (const std::string& l : listing.Lines())
    {
        if (l == line)
        {
            return true;
        }
    }
    return false;
}

std::vector<kerneltest::SListedInstruction> ListedSends(const kerneltest::SKernelListing& listing)
{
    std::vector<kerneltest::SListedInstruction> sends;
    for (const auto& instruction : listing.instructions)
    {
        if (instruction.Opcode() == G4HDL::EU_OPCODE_SEND || instruction.Opcode() == G4HDL::EU_OPCODE_SENDC)
        {
            sends.push_back(instruction);
        }
    }
    return sends;
}

std::string CPixelProgramFixture::Run(uint32_t offset, unsigned int pixels, std::vector<eutest::SEUSend>& sends) const
{
    if (m_pProgram == nullptr)
    {
        return "no program";
    }
    // A 32-pixel kernel is two halves of width 2, a 16-pixel kernel one half of width 2 and an
    // 8-pixel kernel one half of width 1.
    const unsigned int halves = pixels == 32 ? 2 : 1;
    CGen4PixelShaderSymbolTable* table = nullptr;
    if (CGen4PixelShaderSymbolTable::Create(halves, pixels == 8 ? 1 : 2, 1, 1, 1, 0, table) != RETVAL_SUCCESS)
    {
        return "no table";
    }
    m_pProgram->LoadShaderSymbolTable(table);
    // Copied out because the table is deleted before the kernel runs.
    const uint32_t dispatch[2] = {table->m_DispatchRegisters[0], table->m_DispatchRegisters[1]};
    CGen4PixelShaderSymbolTable::Delete(table);
    // The start register counts register pairs for two halves.
    return RunPixelKernel(m_pProgram->GetProgram(), m_RenderCore, offset, pixels, dispatch,
                          halves * m_pProgram->GetDispatchGRFStartRegister(halves), sends);
}

std::string RunPixelKernel(kSTD::CStream<CAllocator>* stream, uint32_t renderCore, uint32_t offset,
                           unsigned int pixels, const uint32_t (&dispatch)[2], uint32_t start,
                           std::vector<eutest::SEUSend>& sends)
{
    eutest::CEUMachine machine(renderCore);
    // Reading a register that was never written faults, so the payload registers below start have
    // to be filled before the run.
    machine.SetFaultOnUnwrittenRead(true);
    const std::string loadError = LoadKernelAt(machine, stream, offset);
    if (!loadError.empty())
    {
        return loadError;
    }
    const unsigned int halves = pixels == 32 ? 2 : 1;
    machine.SetDispatchMask(pixels == 8 ? 0xFFu : 0xFFFFu);
    for (unsigned int reg = 0; reg < start; ++reg)
    {
        for (unsigned int d = 0; d < 8; ++d)
        {
            machine.SetGrfDword(reg, d, 0);
        }
    }
    // Must follow the zeroing loop, which would otherwise wipe the coordinates.
    for (unsigned int h = 0; h < halves; ++h)
    {
        // The low word is x and the high word y: d = 3 in the second half gives x = 6 and y = 12 +
        // 16 = 28.
        for (unsigned int d = 0; d < 8; ++d)
        {
            // Subspan positions (x, y) in the coordinate words.
            machine.SetGrfDword(dispatch[h], d, (d * 4 + 16 * h) << 16 | (d * 2));
        }
    }
    const eutest::SEURunResult result = machine.Run();
    // Taken before the status check, so the caller also gets the sends of a run that did not end
    // normally; after a load error the vector is left untouched.
    sends = machine.Sends();
    if (result.Status != eutest::EEURunStatus::Ended)
    {
        return result.Message;
    }
    return "";
}

} // namespace programstest
