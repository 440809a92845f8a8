// Test support for the front-end passes: a shader built from a listing and cut into functions,
// listings of its functions, and a compiler whose construction the tests may call.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "GHAL3D/shader/ShaderCompiler.h"
#include "GHAL3D/shader/StageShaders.h"
#include "tests/shader/support/IRText.h"

namespace shadertest
{

class CTestCompiler : public GHAL3D::CGen4ShaderCompiler
{
public:
    CTestCompiler() = default;
};

// A pixel shader owned by the test.
class CShaderHolder
{
public:
    CShaderHolder() = default;
    CShaderHolder(const CShaderHolder&) = delete;
    CShaderHolder& operator=(const CShaderHolder&) = delete;
    ~CShaderHolder() { GHAL3D::CPixelShader::Delete(m_Shader); }

    // Creates the shader and appends the listing; false (with a test failure) when it does not.
    bool Build(const std::string& listing, GHAL3D::SHADER_VERSION_TYPE version = GHAL3D::SHADER_VERSION_2);
    // PreCompile, FindFunctions and BuildCallGraph on the built shader.
    bool Finish();
    // Build, PreCompile, FindFunctions and BuildCallGraph.
    bool Prepare(const std::string& listing, GHAL3D::SHADER_VERSION_TYPE version = GHAL3D::SHADER_VERSION_2);

    GHAL3D::CPixelShader* Get() const { return m_Shader; }
    GHAL3D::CPixelShader* operator->() const { return m_Shader; }
    GHAL3D::CShaderFunction* Function(unsigned index) const;
    unsigned FunctionCount() const;
    // Canonical listing of function i (empty when there is none).
    std::string Dump(unsigned index) const;

    CTestCompiler Compiler;

private:
    GHAL3D::CPixelShader* m_Shader = nullptr;
};

// Declares every temporary, input, output and constant register that the shader's stream names.
void DeclareUsedRegisters(GHAL3D::CShader& shader);

// Declares temporaries 0 to n - 1.
void DeclareTemporaries(GHAL3D::CShader& shader, unsigned n);

} // namespace shadertest
