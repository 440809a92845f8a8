// CGen4StageDecomposerCommon: the services every stage decomposer (pixel, vertex, geometry) gives its
// channel decomposer, written once: loop and function labels, the scratch-space counters, the if
// and loop depth maxima, the current shader function and the declaration questions. Each stage class
// holds one and forwards its virtual slots to it; the stages differ only in the traits below.
// Implementation: Gen4StageDecomposerCommon.cpp.
#pragma once

#include "GHAL3D/base/Platform.h"
#include "GHAL3D/base/Result.h"
#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/kpal/Allocator.h"
#include "GHAL3D/shader/ShaderTokens.h"
#include "kstd/HashTable.h"
#include "kstd/Stack.h"

namespace GHAL3D
{

class CGen4LIRInstructionList;
class CGen4ShaderDecomposer;
class CGen4ShaderSymbolTable;
class CShader;
class CShaderFunction;
class CShaderInstruction;
class CShaderInstructionList;

// Where the stages differ.
struct SStageDecomposerTraits
{
    // First number the label counter hands out (pixel 1, vertex and geometry 0).
    unsigned int firstLabel;
    // The counter must stay below kLabelBound (pixel only).
    bool boundedLabels;
    // The if and loop depth maxima are kept (pixel and vertex); else tracking does nothing.
    bool keepsDepthMaxima;
};

class CGen4StageDecomposerCommon
{
public:
    static constexpr unsigned int kLabelBound = 32768;
    static constexpr unsigned int kFunctionLabelBuckets = 53;

    explicit CGen4StageDecomposerCommon(const SStageDecomposerTraits& traits);
    CGen4StageDecomposerCommon(const CGen4StageDecomposerCommon&) = delete;
    CGen4StageDecomposerCommon& operator=(const CGen4StageDecomposerCommon&) = delete;
    ~CGen4StageDecomposerCommon() = default;
    // The function label table got its buckets.
    bool Ready() const { return m_FunctionLabels.HasBuckets(); }

    // Labels. Push takes three numbers (loop, continue, break); 8 when a node cannot be had (the
    // stacks pushed before keep their entry); bounded: 2 once the counter reaches the bound, nothing
    // pushed. Pop: 2 with no loop open.
    RETVAL PushLoopLabels();
    RETVAL PopLoopLabels();
    unsigned int GetLoopLabel() const { return m_LoopLabels.Top(); }
    unsigned int GetContinueLabel() const { return m_ContinueLabels.Top(); }
    unsigned int GetBreakLabel() const { return m_BreakLabels.Top(); }
    // One label per function for the whole compilation; 8 when the table cannot grow; bounded: 2 once
    // the counter reaches the bound (the label written, nothing kept).
    RETVAL GetFunctionLabel(unsigned int function, unsigned int& label);
    unsigned int NextLabel() const { return m_NextLabel; }

    // Function context.
    void SetCurrentFunction(const CShaderFunction* function) { m_pCurrentFunction = function; }
    const CShaderFunction* CurrentFunction() const { return m_pCurrentFunction; }
    unsigned int CurrentShaderFunctionNumber() const;
    // The current function is the first of the shader's list; without a list, no current function.
    bool DecomposingMainFunction(const CShader* shader) const;

    // Scratch counters.
    void AddTemporaryScratchSpaceWrite() { ++m_TemporaryScratchWrites; }
    void AddOutputScratchSpaceWrite() { ++m_OutputScratchWrites; }
    void AddSpillFillScratchSpaceReadWrite() { ++m_SpillFillScratchAccesses; }
    unsigned int GetNumTemporaryScratchSpaceWrites() const { return m_TemporaryScratchWrites; }
    unsigned int GetNumOutputScratchSpaceWrites() const { return m_OutputScratchWrites; }
    unsigned int GetNumSpillFillScratchSpaceReadWrites() const { return m_SpillFillScratchAccesses; }

    // Depth maxima (0 and no tracking when the stage keeps none).
    void TrackMaxIfDepth(unsigned int depth);
    void TrackMaxLoopDepth(unsigned int depth);
    unsigned int GetMaxIfDepth() const { return m_MaxIfDepth; }
    unsigned int GetMaxLoopDepth() const { return m_MaxLoopDepth; }

    // Declaration questions; out of range or no shader: false or 0.
    static bool IsOutputRegisterIndexed(const CShader* shader, unsigned int r);
    static bool IsInputRegisterIndexed(const CShader* shader, unsigned int r);
    static unsigned int GetMaxIndexedInputRegisterNum(const CShader* shader);
    static unsigned int GetNumIndexedInputRegisters(const CShader* shader);
    static SHADER_RESOURCE_TYPE GetShaderResourceType(const CShader* shader, unsigned int i);
    // The shader uses a run-time-indexed constant buffer, resource or sampler.
    static bool UsesIndexedOperands(const CShader* shader);
    // Member of resource `index`'s declaration (register file 5 only, else 0): 1 the structure
    // stride, 3 the return type, any other member 0; 0 when the resource is not declared.
    static unsigned int GetResourceDeclarationMember(const CShader* shader, unsigned int index,
                                                     SHADER_REGISTER_FILE file, unsigned int member);

    // Instruction `index` of the list read into `instruction` (left empty without a token); the
    // reader's result when the token is malformed.
    static RETVAL ReadInstruction(unsigned int index, const CShaderInstructionList* instructions,
                                  CShaderInstruction& instruction);
    // The stage's Decompose of every instruction of the function while the result succeeds.
    static RETVAL DecomposeInstructions(CGen4ShaderDecomposer& stage, CShaderFunction* function,
                                        CGen4LIRInstructionList* list, RETVAL result);
    // One set-IP-stack (56) on the table's first return-stack register when it has any; else nothing.
    static RETVAL AppendIPStackSetup(PLATFORM_STR platform, unsigned int executionSize,
                                     const CGen4ShaderSymbolTable* table, CGen4LIRInstructionList* list);
    // The same on `stackRegister` when `stackRegisters` is not 0 (the generation 6 stages keep their
    // return stack apart from the functions' return-address slots).
    static RETVAL AppendIPStackSetup(PLATFORM_STR platform, unsigned int executionSize, uint32_t stackRegisters,
                                     uint32_t stackRegister, CGen4LIRInstructionList* list);

    // The first step of a stage's Initialize: the base's result when it failed, 8 when the function
    // label table has no buckets, else success.
    RETVAL Prepare(RETVAL baseResult) const
    {
        return !Succeeded(baseResult) ? baseResult : Ready() ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
    }
    // The end of a stage factory: 8 without the object; else its first reference and Initialize, whose
    // failure releases the object (out null) and is the result.
    template <class TStage>
    static RETVAL FinishCreate(TStage* made, TStage*& out)
    {
        return GHAL3D::FinishCreate(made, [](TStage& stage) { return stage.Initialize(); }, out);
    }

    // Single labels of generation 6 flow control, without the bound: the next number from the counter
    // (spent even when the push finds no node, 8), and a break label of its own on the break stack,
    // which GetBreakLabel then answers; its pop gives 2 with the stack empty.
    unsigned int TakeLabel() { return m_NextLabel++; }
    RETVAL PushOneBreakLabel();
    RETVAL PopOneBreakLabel();

private:
    using CLabelStack = kSTD::CStack<unsigned int, CAllocator>;
    // The counter at or past the bound after an advance.
    bool PastBound() const { return m_Traits.boundedLabels && m_NextLabel >= kLabelBound; }

    SStageDecomposerTraits m_Traits;
    const CShaderFunction* m_pCurrentFunction = nullptr;
    unsigned int m_NextLabel;
    CLabelStack m_LoopLabels;
    CLabelStack m_ContinueLabels;
    CLabelStack m_BreakLabels;
    // Destroyed first, then the break, continue and loop stacks.
    kSTD::CHashTable<unsigned int, unsigned int, CAllocator> m_FunctionLabels;
    unsigned int m_TemporaryScratchWrites = 0;
    unsigned int m_OutputScratchWrites = 0;
    unsigned int m_SpillFillScratchAccesses = 0;
    unsigned int m_MaxIfDepth = 0;
    unsigned int m_MaxLoopDepth = 0;
};

} // namespace GHAL3D
