// Test support for the front-end passes.
#include "tests/shader/support/CompilerTestSupport.h"

using namespace GHAL3D;

namespace shadertest
{

// Turns a text listing into a pixel shader that the front-end passes can work on. Build assembles
// the listing and declares the registers it uses, and Finish runs the passes that cut it into
// functions and link them; Prepare does both in that order. Function, FunctionCount and Dump then
// read the result, giving null, zero or an empty string when there is nothing to show. Failures
// are recorded with gtest and also returned as false.
bool CShaderHolder::Build(const std::string& listing, SHADER_VERSION_TYPE version)
{
    CPixelShader::Delete(m_Shader);
    if (CPixelShader::Create(version, m_Shader) != RETVAL_SUCCESS)
    {
        ADD_FAILURE() << "shader creation";
        return false;
    }
    std::string error;
    if (AssembleInto(*m_Shader, listing, &error) != RETVAL_SUCCESS)
    {
        ADD_FAILURE() << "assembly: " << error;
        return false;
    }
    // Must follow assembly, because the registers are found by decoding the assembled stream.
    DeclareUsedRegisters(*m_Shader);
    return true;
}

void DeclareUsedRegisters(CShader& shader)
{
    CShaderInstructionList* list = shader.GetInstructionList();
    const uint8_t* p = list->GetLinearAddress();
    size_t left = list->GetByteCount();
    CShaderInstruction ins;
    auto declare = [&](unsigned file, unsigned r)
    {
        if (file == SHADER_FILE_TEMPORARY)
            shader.DeclareTemporaryRegister(r);
        else if (file == SHADER_FILE_INPUT)
            shader.DeclareInput(r, SHADER_USAGE_TEXCOORD, SHADER_MASK_XYZW);
        else if (file == SHADER_FILE_OUTPUT)
            shader.DeclareOutput(r, SHADER_USAGE_COLOR, r, SHADER_MASK_XYZW);
        else if (file == SHADER_FILE_CONSTANT_REGISTER)
            shader.DeclareConstantRegister(r);
    };
    // Stops quietly at the first instruction that does not decode; the zero-length test keeps the
    // loop from standing still on one.
    while (p != nullptr && left != 0 && Succeeded(ins.ReadFromStream(p, left)) && ins.GetLength() != 0)
    {
        for (unsigned d = 0; d < ins.GetDestinationCount(); ++d)
            declare(ins.GetDestinationRegister(d).GetFile(), ins.GetDestinationRegister(d).GetRegister());
        for (unsigned k = 0; k < ins.GetSourceCount(); ++k)
            declare(ins.GetSourceRegister(k).GetFile(), ins.GetSourceRegister(k).GetRegister());
        p += ins.GetLength();
        left -= ins.GetLength();
    }
}

bool CShaderHolder::Prepare(const std::string& listing, SHADER_VERSION_TYPE version)
{
    return Build(listing, version) && Finish();
}

bool CShaderHolder::Finish()
{
    const RETVAL pre = Compiler.PreCompile(m_Shader);
    // Each pass runs only if the one before succeeded, otherwise its error is carried along. If
    // PreCompile fails, find and graph both equal pre, so the check on graph covers all three.
    const RETVAL find = Succeeded(pre) ? Compiler.FindFunctions(m_Shader) : pre;
    const RETVAL graph = Succeeded(find) ? Compiler.BuildCallGraph(m_Shader) : find;
    EXPECT_EQ(graph, RETVAL_SUCCESS) << "precompile " << pre << " find " << find;
    return graph == RETVAL_SUCCESS;
}

CShaderFunction* CShaderHolder::Function(unsigned index) const
{
    return m_Shader && m_Shader->GetFunctions() ? m_Shader->GetFunctions()->GetElement(index) : nullptr;
}

unsigned CShaderHolder::FunctionCount() const
{
    return m_Shader && m_Shader->GetFunctions() ? m_Shader->GetFunctions()->GetCount() : 0;
}

std::string CShaderHolder::Dump(unsigned index) const
{
    const CShaderFunction* f = Function(index);
    return f && f->GetInstructionList() ? DumpList(*f->GetInstructionList()) : std::string();
}

void DeclareTemporaries(CShader& shader, unsigned n)
{
    shader.DeclareTemporaryRegisters(n);
}

} // namespace shadertest
