// The pixel program fixture.
#include "tests/programs/support/PixelProgramFixture.h"

#include "GHAL3D/decomposer/Gen4ShaderSymbolTable.h"
#include "tests/shader/support/CompilerTestSupport.h"
#include "tests/shader/support/IRText.h"

using namespace GHAL3D;

namespace programstest
{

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

std::string CPixelProgramFixture::Run(uint32_t offset, unsigned int pixels, std::vector<eutest::SEUSend>& sends) const
{
    kSTD::CStream<CAllocator>* stream = m_pProgram != nullptr ? m_pProgram->GetProgram() : nullptr;
    if (stream == nullptr || offset >= stream->GetTotal())
    {
        return "no kernel at byte " + std::to_string(offset);
    }
    eutest::CEUMachine machine(m_RenderCore);
    machine.SetFaultOnUnwrittenRead(true);
    if (!machine.Load(stream->GetLinearAddress() + offset, stream->GetTotal() - offset))
    {
        return "load: " + machine.LoadError();
    }
    const unsigned int halves = pixels == 32 ? 2 : 1;
    machine.SetDispatchMask(pixels == 8 ? 0xFFu : 0xFFFFu);
    // The payload below the first constant register is zero but for the header and the coordinates
    // (the start register counts register pairs for two halves).
    CGen4PixelShaderSymbolTable* table = nullptr;
    if (CGen4PixelShaderSymbolTable::Create(halves, pixels == 8 ? 1 : 2, 1, 1, 1, 0, table) != RETVAL_SUCCESS)
    {
        return "no table";
    }
    m_pProgram->LoadShaderSymbolTable(table);
    const uint32_t dispatch[2] = {table->m_DispatchRegisters[0], table->m_DispatchRegisters[1]};
    CGen4PixelShaderSymbolTable::Delete(table);
    const uint32_t start = halves * m_pProgram->GetDispatchGRFStartRegister(halves);
    for (unsigned int reg = 0; reg < start; ++reg)
    {
        for (unsigned int d = 0; d < 8; ++d)
        {
            machine.SetGrfDword(reg, d, 0);
        }
    }
    for (unsigned int h = 0; h < halves; ++h)
    {
        for (unsigned int d = 0; d < 8; ++d)
        {
            // Subspan positions (x, y) in the coordinate words.
            machine.SetGrfDword(dispatch[h], d, (d * 4 + 16 * h) << 16 | (d * 2));
        }
    }
    const eutest::SEURunResult result = machine.Run();
    sends = machine.Sends();
    if (result.Status != eutest::EEURunStatus::Ended)
    {
        return result.Message;
    }
    return "";
}

} // namespace programstest
