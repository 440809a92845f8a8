// Compiler entry points whose passes are not in this library yet: indirect-temporary removal,
// trivial-loop removal, loop unrolling, conditional-expression simplification, constant-buffer
// promotion and sample-instruction removal. Each succeeds and leaves the shader unchanged, which
// is what the chain would see from a pass that found nothing to do.
#include "GHAL3D/shader/ShaderCompiler.h"

namespace GHAL3D
{

RETVAL CShaderCompiler::IndirectTemporaryRemoval(CShader*)
{
    return RETVAL_SUCCESS;
}

RETVAL CShaderCompiler::TrivialLoopRemoval(CShader*)
{
    return RETVAL_SUCCESS;
}

RETVAL CShaderCompiler::LoopUnrolling(CShader*, unsigned)
{
    return RETVAL_SUCCESS;
}

RETVAL CShaderCompiler::ConditionalExpressionSimplification(CShader*, CShaderConditionalExpressionSimplifier*)
{
    return RETVAL_SUCCESS;
}

RETVAL CShaderCompiler::ConstantBufferToConstantRegister(CShader*, unsigned)
{
    return RETVAL_SUCCESS;
}

RETVAL CShaderCompiler::SampleInstructionRemoval(CShader*)
{
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D
