// IR listings assembled through the shader tests' text form.
#include "tests/decomposer/support/IRList.h"

#include "GHAL3D/shader/ShaderFunction.h"
#include "tests/shader/support/IRText.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace GHAL3D;

namespace decomposertest
{

// Turns IR text into the shader objects that the decomposer tests consume. IR assembles and
// compiles one line, and AssembleIR gathers such lines into a list owned by the returned pointer.
// CompileStageShader instead takes a shader through assembly, PreCompile, its functions and
// PostCompile, using AddFunction for each function.
CShaderInstruction IR(const std::string& line)
{
    CShaderInstruction instruction;
    std::string error;
    EXPECT_TRUE(shadertest::AssembleLine(line, instruction, &error)) << line << ": " << error;
    EXPECT_EQ(RETVAL_SUCCESS, instruction.Compile()) << line;
    return instruction;
}

// Blank lines are skipped, so an empty listing gives an empty list. The instruction pointers are
// found after the loop, once the whole list is in place. If creation fails, the result is null.
CIRList AssembleIR(const std::string& listing)
{
    CShaderInstructionList* made = nullptr;
    EXPECT_EQ(RETVAL_SUCCESS, CShaderInstructionList::Create(made));
    CIRList list(made);
    std::istringstream in(listing);
    std::string line;
    while (list && std::getline(in, line))
    {
        if (line.find_first_not_of(" \t") == std::string::npos)
        {
            continue;
        }
        CShaderInstruction instruction = IR(line);
        EXPECT_EQ(RETVAL_SUCCESS, list->AddInstruction(instruction)) << line;
    }
    if (list)
    {
        EXPECT_EQ(RETVAL_SUCCESS, list->FindInstructionPointers());
    }
    return list;
}

namespace
{

bool AddFunction(CShader& shader, bool main, unsigned int index, unsigned int label, const std::string& listing)
{
    CShaderFunction* function = nullptr;
    if (CShaderFunction::Create(main, !main, index, label, function) != RETVAL_SUCCESS || function == nullptr)
    {
        ADD_FAILURE() << "no shader function";
        return false;
    }
    const std::vector<uint8_t> bytes = shadertest::AssembleBytes(listing);
    CShaderInstructionList* list = function->GetInstructionList();
    bool ok = list != nullptr;
    // An empty listing is valid and leaves the function without tokens.
    if (ok && !bytes.empty())
    {
        ok = list->AddToken(bytes.data(), unsigned(bytes.size())) == RETVAL_SUCCESS &&
             list->FindInstructionPointers() == RETVAL_SUCCESS;
    }
    ok = ok && shader.AddFunction(function) == RETVAL_SUCCESS;
    // Runs whether or not the shader took the function, so the pointer must not be used after
    // this.
    CShaderFunction::Delete(function);
    EXPECT_TRUE(ok) << "function " << index << " not added";
    return ok;
}

} // namespace

bool CompileStageShader(CShader& shader, const std::string& main, const std::string& function)
{
    std::string error;
    // The shader's stream holds both listings joined by a line break, while AddFunction assembles
    // each one again for its own function.
    const std::string stream = function.empty() ? main : main + "\n" + function;
    if (!stream.empty() && shadertest::AssembleInto(shader, stream, &error) != RETVAL_SUCCESS)
    {
        ADD_FAILURE() << "listing does not assemble: " << error;
        return false;
    }
    if (shader.PreCompile() != RETVAL_SUCCESS)
    {
        ADD_FAILURE() << "shader does not compile";
        return false;
    }
    // The functions before PostCompile, which drops an empty function list.
    if (!AddFunction(shader, true, 0, 0, main) || (!function.empty() && !AddFunction(shader, false, 1, 7, function)))
    {
        return false;
    }
    if (shader.PostCompile() != RETVAL_SUCCESS)
    {
        ADD_FAILURE() << "shader does not compile";
        return false;
    }
    return true;
}

} // namespace decomposertest
