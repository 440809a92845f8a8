// IR listings assembled through the shader tests' text form.
#include "tests/decomposer/support/IRList.h"

#include "tests/shader/support/IRText.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace GHAL3D;

namespace decomposertest
{

CShaderInstruction IR(const std::string& line)
{
    CShaderInstruction instruction;
    std::string error;
    EXPECT_TRUE(shadertest::AssembleLine(line, instruction, &error)) << line << ": " << error;
    EXPECT_EQ(RETVAL_SUCCESS, instruction.Compile()) << line;
    return instruction;
}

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

} // namespace decomposertest
