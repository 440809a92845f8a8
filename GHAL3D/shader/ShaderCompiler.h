// The front-end compiler: CShaderCompiler with its pass entry points, the generation 4 and
// generation 6 drivers that chain the passes, and the controls that select them. The compiler
// rewrites a finished CShader in place, function by function, before the back end lowers it.
#pragma once

#include <cstdint>

#include "GHAL3D/shader/Shader.h"
#include "kstd/BitSet.h"
#include "kstd/String.h"

namespace GHAL3D
{

class CShaderConditionalExpressionSimplifier;
class CShaderLoopInformation;
class CShaderDirectConstantBufferAccessList;
using CShaderLoopInformationArray = kSTD::CArray<CShaderLoopInformation*, CAllocator>;

// Which passes a compilation runs. Exchanged by value with every state processor.
struct SShaderCompilerControls
{
    uint8_t PassFlags;   // bit table below
    uint8_t InlineFlags; // bit 0 runs inline substitution (generation 4 only); bit 1 carried
    uint8_t Reserved[2];
    uint32_t LoopUnrollingLimit;
    uint32_t FurtherLimit; // carried, not read
};
static_assert(sizeof(SShaderCompilerControls) == 12);

enum : uint8_t
{
    SHADER_PASS_INDIRECT_TEMPORARY_REMOVAL = 1u << 0,
    SHADER_PASS_CALL_CONDITION_TRANSLATION = 1u << 1,
    SHADER_PASS_LOOP_UNROLLING = 1u << 2,
    SHADER_PASS_PATTERN_MATCHING = 1u << 3,
    SHADER_PASS_CONDITIONAL_SIMPLIFICATION = 1u << 4,
    SHADER_PASS_TRIVIAL_SWITCH_REMOVAL = 1u << 5,
    SHADER_PASS_SWITCH_TRANSLATION = 1u << 6,
    SHADER_PASS_EARLY_RETURN_REMOVAL = 1u << 7,
    SHADER_INLINE_SUBSTITUTION = 1u << 0,
};

inline constexpr SShaderCompilerControls g_cInitShaderCompilerControls = {0xFF, 0x03, {0, 0}, 200, 16};

// Inlining policy: 0 never, 1 every reachable call, any other value by size budget.
extern uint32_t g_CompilerInlineFunctionPolicy;

// Largest instruction count that inlining lets one function grow to; beyond it the pass fails with 2.
constexpr unsigned kShaderInlineMaxInstructions = 65536;

class CShaderCompiler : public kSTD::CObject<CAllocator>
{
public:
    ~CShaderCompiler() override = default;

    virtual RETVAL Compile(CShader* shader, const SShaderCompilerControls& controls);
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }
    virtual RETVAL PreCompile(CShader* shader);
    virtual RETVAL PostCompile(CShader* shader);
    virtual RETVAL FindFunctions(CShader* shader);
    virtual RETVAL IndirectTemporaryRemoval(CShader* shader);
    virtual RETVAL TrivialLoopRemoval(CShader* shader);
    virtual RETVAL LoopUnrolling(CShader* shader, unsigned limit);
    virtual RETVAL PatternMatch(CShader* shader) const;
    virtual RETVAL ConditionalExpressionSimplification(CShader* shader,
                                                       CShaderConditionalExpressionSimplifier* simplifier);
    virtual RETVAL TrivialSwitchRemoval(CShader* shader);
    virtual RETVAL SwitchTranslation(CShader* shader);
    virtual RETVAL EarlyReturnRemoval(CShader* shader);
    virtual RETVAL CallCndTranslation(CShader* shader);
    virtual RETVAL CallDepthLimiter(CShader* shader);
    virtual RETVAL InlineSubstitution(CShader* shader, unsigned sizeLimit, unsigned callSaving);
    virtual RETVAL ConstantBufferToConstantRegister(CShader* shader, unsigned limit);
    virtual RETVAL BuildCallGraph(CShader* shader);
    virtual RETVAL SampleInstructionRemoval(CShader* shader);
    virtual unsigned CompiledFunctionSizeEstimator(CShaderFunction* f) const;

    // Loop, condition and switch nesting, updated by one opcode. Always 1.
    static RETVAL TrackConditionNesting(SHADER_OPCODE op, unsigned& loop, unsigned& condition, unsigned& sw);

    // Call graph.
    RETVAL FuncBuildCallGraph(CShader* shader, CShaderFunction* f);
    RETVAL FuncCountCallSites(CShader* shader, CShaderFunction* f);

    // Call-condition translation.
    RETVAL FuncCallCndTranslation(CShader* shader, CShaderFunction* f);
    RETVAL ListCallCndTranslation(CShaderInstructionList* in, CShader* shader, CShaderInstructionList* out,
                                  bool& changed);

    // Early-return removal.
    RETVAL FuncEarlyReturnRemoval(CShader* shader, CShaderFunction* f);
    RETVAL ListEarlyReturnRemoval(bool isMain, CShaderInstructionList* in, CShader* shader,
                                  CShaderInstructionList* out, bool& changed);

    // Call-depth limiting.
    RETVAL FuncCallDepthLimiter(unsigned counter, CShader* shader, CShaderFunction* f);
    RETVAL ListCallDepthLimiter(bool isMain, unsigned counter, CShaderInstructionList* in, CShader* shader,
                                CShaderInstructionList* out, bool& changed);

    // Inline substitution.
    RETVAL InlineSubstitutionPass(CShader* shader, bool budgeted, kSTD::CArray<unsigned, CAllocator>& sites);
    RETVAL InlineFunctionCallees(CShaderFunction* f, CShader* shader, bool budgeted,
                                 kSTD::CArray<unsigned, CAllocator>& sites);
    // Appends the callee's body; `count` is the number of instructions in `out` so far.
    RETVAL InlineFunctionCall(const CShaderInstruction& call, CShader* shader, CShaderInstructionList* out,
                              unsigned& count, bool& changed);
    // Plans the budgeted walk over the current call graph: per function index the number of call
    // sites to inline; `total` is the planned size of the shader afterwards.
    RETVAL PlanInlineBudget(CShader* shader, unsigned sizeLimit, unsigned callSaving,
                            kSTD::CArray<unsigned, CAllocator>& sites, unsigned& total);

    // Switch translation.
    RETVAL FuncSwitchTranslation(CShader* shader, CShaderFunction* f);
    RETVAL ListSwitchTranslation(CShaderInstructionList* in, CShader* shader, unsigned& index,
                                 CShaderInstructionList* out, bool& changed);
    RETVAL EmptyIfDeletion(CShaderInstructionList* in, CShaderInstructionList* out);

    // Trivial-switch removal.
    RETVAL FuncTrivialSwitchRemoval(CShaderFunction* f, CShader* shader);
    RETVAL ListTrivialSwitchRemoval(CShaderInstructionList* in, CShaderInstructionList* out, bool& changed,
                                    CShader* shader);

    // Pattern matching.
    RETVAL FuncPatternMatch(CShaderFunction* f, CShader* shader) const;
    RETVAL ListPatternMatch(CShaderInstructionList* in, CShaderInstructionList* out, CShader* shader) const;

    // Indirect-temporary removal.
    RETVAL FuncIndirectTemporaryRemovalScan(CShader* shader, CShaderFunction* f,
                                            kSTD::CBitSet<CAllocator>* registerIndexed);
    RETVAL FuncIndirectTemporaryRemoval(CShader* shader, CShaderFunction* f,
                                        kSTD::CArray<unsigned, CAllocator>* map,
                                        kSTD::CBitSet<CAllocator>* assigned,
                                        kSTD::CBitSet<CAllocator>* registerIndexed, unsigned limit);
    RETVAL ListIndirectTemporaryRemoval(CShader* shader, CShaderInstructionList* in,
                                        CShaderInstructionList* out, kSTD::CArray<unsigned, CAllocator>* map,
                                        kSTD::CBitSet<CAllocator>* assigned,
                                        kSTD::CBitSet<CAllocator>* registerIndexed, unsigned limit,
                                        bool& changed);

    // Trivial-loop removal.
    RETVAL FuncTrivialLoopRemoval(CShaderFunction* f);
    RETVAL ListTrivialLoopRemoval(CShaderInstructionList* in, CShaderInstructionList* out, bool& changed);

    // Loop information and unrolling.
    RETVAL ListGatherLoopInformation(unsigned registerCount, CShaderInstructionList* list,
                                     CShaderLoopInformationArray* loops);
    RETVAL FuncLoopUnrolling(CShaderFunction* f, CShader* shader, unsigned limit);
    RETVAL ListLoopUnrolling(CShaderInstructionList* in, CShaderInstructionList* out,
                             CShaderLoopInformationArray* loops);

    // Conditional-expression simplification.
    RETVAL FuncConditionalExpressionSimplification(CShaderFunction* f,
                                                   CShaderConditionalExpressionSimplifier* simplifier);
    RETVAL ListConditionalExpressionSimplification(CShaderInstructionList* in, CShaderInstructionList* out,
                                                   CShaderConditionalExpressionSimplifier* simplifier,
                                                   bool& changed);

    // Constant-buffer promotion.
    RETVAL FuncConstantBufferToConstantRegisterWeights(CShaderDirectConstantBufferAccessList* total,
                                                       CShaderFunction* f);
    RETVAL FuncConstantBufferToConstantRegisterRemap(CShader* shader, CShaderFunction* f);
    RETVAL ListConstantBufferToConstantRegisterRemap(CShader* shader, CShaderInstructionList* in,
                                                     CShaderInstructionList* out, bool& changed);

protected:
    CShaderCompiler() = default;

private:
    RETVAL TranslateSwitch(CShaderInstructionList* in, CShader* shader, unsigned& index,
                           CShaderInstructionList* out);

    // Unused text member; kept for the object's layout.
    kSTD::CString<CAllocator> m_Text;
};

class CGen4ShaderCompiler : public CShaderCompiler
{
public:
    static RETVAL Create(CGen4ShaderCompiler*& out);
    static void Delete(CGen4ShaderCompiler*& p) { ShaderObjectDelete(p); }

    RETVAL Compile(CShader* shader, const SShaderCompilerControls& controls) override;
    RETVAL Initialize() override { return CShaderCompiler::Initialize(); }

protected:
    CGen4ShaderCompiler() = default;
};

class CGen6ShaderCompiler : public CGen4ShaderCompiler
{
public:
    static RETVAL Create(CGen6ShaderCompiler*& out);
    static void Delete(CGen6ShaderCompiler*& p) { ShaderObjectDelete(p); }

    RETVAL Compile(CShader* shader, const SShaderCompilerControls& controls) override;
    RETVAL Initialize() override { return CGen4ShaderCompiler::Initialize(); }
    // Switches reach the generation 6 back end unchanged.
    RETVAL SwitchTranslation(CShader*) override { return RETVAL_SUCCESS; }

    virtual RETVAL RemoveIfcCallTailChains(CShader*) { return RETVAL_FAILURE; }
    virtual RETVAL OptimizeInterfaceCalls(CShader*) { return RETVAL_FAILURE; }
    virtual unsigned AlignMaxConstantRegisters(CShader*) { return 32; }

protected:
    CGen6ShaderCompiler() = default;
};

} // namespace GHAL3D
