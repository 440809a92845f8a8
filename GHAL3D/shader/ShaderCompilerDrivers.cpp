// The two compiler drivers: the generation 4 chain and the generation 6 chain of passes, each
// stopping at the first step that fails.
#include "GHAL3D/shader/ShaderCompiler.h"

#include "GHAL3D/shader/ShaderConditionalExpressionSimplifier.h"

namespace GHAL3D
{
namespace
{
// A compiled shader, or one without code, is left as it is.
bool NothingToCompile(const CShader* shader)
{
    // The shader must not be null; both drivers test that first. The list is tested before its
    // size is read.
    const CShaderInstructionList* list = shader->GetInstructionList();
    return shader->IsCompiled() || list == nullptr || list->GetByteCount() == 0;
}

// Decides whether the generation 6 chain runs its two interface-call steps; an existing but empty
// declaration object counts as none.
bool HasInterfaces(const CShader* shader)
{
    const CShaderInterfaceDecl* interfaces = shader->GetInterfaceDeclarations();
    return interfaces != nullptr && interfaces->GetCount() >= 1;
}
} // namespace

// Steps 7 to 11 of both chains: the simplifier around trivial-switch removal. The simplifier is
// deleted in every case and never supplies the result.
static RETVAL RunSimplifierSteps(CShaderCompiler& compiler, CShader* shader, uint8_t passes, RETVAL r)
{
    // Stays null when simplification is off or an earlier step has failed, in which case the
    // incoming result passes through unchanged.
    CShaderConditionalExpressionSimplifier* simplifier = nullptr;
    const bool simplify = (passes & SHADER_PASS_CONDITIONAL_SIMPLIFICATION) != 0;
    if (Succeeded(r) && simplify)
    {
        r = CShaderConditionalExpressionSimplifier::Create(simplifier);
    }
    if (Succeeded(r) && simplify)
    {
        r = compiler.ConditionalExpressionSimplification(shader, simplifier);
    }
    if (Succeeded(r) && (passes & SHADER_PASS_TRIVIAL_SWITCH_REMOVAL))
    {
        r = compiler.TrivialSwitchRemoval(shader);
    }
    if (Succeeded(r) && simplify)
    {
        // The same simplifier object serves both runs. The second one sees the code as
        // trivial-switch removal left it.
        r = compiler.ConditionalExpressionSimplification(shader, simplifier);
    }
    CShaderConditionalExpressionSimplifier::Delete(simplifier);
    return r;
}

// Each step is guarded by the result so far, so the first failure skips the rest and is what the
// caller gets. Steps that test no flag run for every shader that has code.
RETVAL CGen4ShaderCompiler::Compile(CShader* shader, const SShaderCompilerControls& controls)
{
    if (shader == nullptr)
    {
        return RETVAL_FAILURE;
    }
    if (NothingToCompile(shader))
    {
        return RETVAL_SUCCESS;
    }
    const uint8_t passes = controls.PassFlags;
    RETVAL r = PreCompile(shader);
    if (Succeeded(r))
        r = FindFunctions(shader);
    if (Succeeded(r))
        r = BuildCallGraph(shader);
    if (Succeeded(r) && (passes & SHADER_PASS_CALL_CONDITION_TRANSLATION))
        r = CallCndTranslation(shader);
    if (Succeeded(r) && (passes & SHADER_PASS_LOOP_UNROLLING))
        r = LoopUnrolling(shader, controls.LoopUnrollingLimit);
    if (Succeeded(r) && (passes & SHADER_PASS_INDIRECT_TEMPORARY_REMOVAL))
        r = IndirectTemporaryRemoval(shader);
    r = RunSimplifierSteps(*this, shader, passes, r);
    // Switches are translated before early returns are removed here, so return removal meets only
    // the switches that translation has left. The generation 6 chain uses the opposite order.
    if (Succeeded(r) && (passes & SHADER_PASS_SWITCH_TRANSLATION))
        r = SwitchTranslation(shader);
    if (Succeeded(r) && (passes & SHADER_PASS_EARLY_RETURN_REMOVAL))
        r = EarlyReturnRemoval(shader);
    if (Succeeded(r))
        r = CallDepthLimiter(shader);
    if (Succeeded(r) && (controls.InlineFlags & SHADER_INLINE_SUBSTITUTION))
        r = InlineSubstitution(shader, 512, 4);
    // The graph from the start of the chain predates passes that can change calls, such as
    // inlining, so it is built again before PostCompile.
    if (Succeeded(r))
        r = BuildCallGraph(shader);
    if (Succeeded(r))
        r = PostCompile(shader);
    return r;
}

RETVAL CGen6ShaderCompiler::Compile(CShader* shader, const SShaderCompilerControls& controls)
{
    if (shader == nullptr)
    {
        return RETVAL_FAILURE;
    }
    if (NothingToCompile(shader))
    {
        return RETVAL_SUCCESS;
    }
    const uint8_t passes = controls.PassFlags;
    RETVAL r = PreCompile(shader);
    if (Succeeded(r))
        r = FindFunctions(shader);
    if (Succeeded(r))
        r = BuildCallGraph(shader);
    // Call-condition translation, early-return removal and inlining do not depend on flags in this
    // chain, unlike in the generation 4 one.
    if (Succeeded(r))
        r = CallCndTranslation(shader);
    if (Succeeded(r) && (passes & SHADER_PASS_LOOP_UNROLLING))
        r = LoopUnrolling(shader, controls.LoopUnrollingLimit);
    if (Succeeded(r) && (passes & SHADER_PASS_PATTERN_MATCHING))
        r = PatternMatch(shader);
    if (Succeeded(r) && (passes & SHADER_PASS_INDIRECT_TEMPORARY_REMOVAL))
        r = IndirectTemporaryRemoval(shader);
    r = RunSimplifierSteps(*this, shader, passes, r);
    // Runs ahead of switch translation, so returns inside a switch are turned into breaks while
    // the switch is still there.
    if (Succeeded(r))
        r = EarlyReturnRemoval(shader);
    if (Succeeded(r) && (passes & SHADER_PASS_SWITCH_TRANSLATION))
        r = SwitchTranslation(shader);
    if (Succeeded(r))
        r = CallDepthLimiter(shader);
    // Both interface steps come before inlining, so calls they change are in their final form when
    // InlineSubstitution looks at them.
    if (Succeeded(r) && HasInterfaces(shader))
    {
        r = RemoveIfcCallTailChains(shader);
        if (Succeeded(r))
            r = OptimizeInterfaceCalls(shader);
    }
    if (Succeeded(r))
        r = InlineSubstitution(shader, 512, 4);
    if (Succeeded(r))
        r = BuildCallGraph(shader);
    if (Succeeded(r))
        r = PostCompile(shader);
    return r;
}

} // namespace GHAL3D
