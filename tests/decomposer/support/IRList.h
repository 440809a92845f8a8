// IR for the decomposer tests: an instruction list or one instruction from the IR text form. A line
// that does not assemble fails the running test, naming it.
#pragma once

#include "GHAL3D/shader/Shader.h"
#include "GHAL3D/shader/ShaderInstructionList.h"

#include <memory>
#include <string>

namespace decomposertest
{

struct SIRListDeleter
{
    void operator()(GHAL3D::CShaderInstructionList* list) const { GHAL3D::CShaderInstructionList::Delete(list); }
};
using CIRList = std::unique_ptr<GHAL3D::CShaderInstructionList, SIRListDeleter>;

CIRList AssembleIR(const std::string& listing);
GHAL3D::CShaderInstruction IR(const std::string& line);

// A stage shader from its listing: the stream, PreCompile, the main function (and a second one with
// label 7 when `function` is not empty) and PostCompile; false with a test failure when a step fails.
bool CompileStageShader(GHAL3D::CShader& shader, const std::string& main, const std::string& function = "");

} // namespace decomposertest
