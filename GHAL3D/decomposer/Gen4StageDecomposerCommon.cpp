// CGen4StageDecomposerCommon: labels, counters, depth maxima and declaration questions of the stage
// decomposers.
#include "GHAL3D/decomposer/Gen4StageDecomposerCommon.h"

#include "GHAL3D/decomposer/Gen4ShaderDecomposer.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CommonFunctionInstruction.h"
#include "GHAL3D/shader/Shader.h"
#include "GHAL3D/shader/ShaderInstruction.h"
#include "GHAL3D/shader/ShaderInstructionList.h"

namespace GHAL3D
{

// A constructor cannot report that the hash table got no buckets. The stage has to ask through
// Ready or Prepare before it requests function labels.
CGen4StageDecomposerCommon::CGen4StageDecomposerCommon(const SStageDecomposerTraits& traits)
    : m_Traits(traits), m_NextLabel(traits.firstLabel), m_FunctionLabels(kFunctionLabelBuckets)
{
}

// Reserves three consecutive numbers, one for each stack. From counter 4 the loop gets 4, continue
// 5 and break 6, and the counter moves on to 7.
RETVAL CGen4StageDecomposerCommon::PushLoopLabels()
{
    const unsigned int first = m_NextLabel;
    m_NextLabel += 3;
    // The test runs on the advanced counter, before any push. A bounded stage at 32764 still gets
    // 32764 to 32766; at 32765 the counter reaches 32768 and the call fails. The counter is not
    // set back.
    if (PastBound())
    {
        return RETVAL_FAILURE;
    }
    if (!m_LoopLabels.Push(first) || !m_ContinueLabels.Push(first + 1) || !m_BreakLabels.Push(first + 2))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4StageDecomposerCommon::PopLoopLabels()
{
    // All three stacks are checked before the first pop, so a failure leaves them as they were.
    if (m_LoopLabels.IsEmpty() || m_ContinueLabels.IsEmpty() || m_BreakLabels.IsEmpty())
    {
        return RETVAL_FAILURE;
    }
    m_LoopLabels.Pop();
    m_ContinueLabels.Pop();
    // The break stack also holds the labels of PushOneBreakLabel. Those must be popped before the
    // enclosing loop closes, or this removes the wrong entry.
    m_BreakLabels.Pop();
    return RETVAL_SUCCESS;
}

// Looks the function up first and takes a new number only on a miss, so calls and the function's
// start agree on one label in whatever order they are met.
RETVAL CGen4StageDecomposerCommon::GetFunctionLabel(unsigned int function, unsigned int& label)
{
    unsigned int kept = 0;
    if (m_FunctionLabels.Get(function, kept))
    {
        label = kept;
        return RETVAL_SUCCESS;
    }
    // Function labels come from the same counter as loop labels, so the two kinds never share a
    // number.
    label = m_NextLabel;
    ++m_NextLabel;
    if (PastBound())
    {
        return RETVAL_FAILURE;
    }
    return m_FunctionLabels.Add(function, label) ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
}

RETVAL CGen4StageDecomposerCommon::PushOneBreakLabel()
{
    // The number comes from TakeLabel, so the bound is not tested here even for a bounded stage; a
    // later PushLoopLabels or GetFunctionLabel sees the advanced counter.
    return m_BreakLabels.Push(TakeLabel()) ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
}

RETVAL CGen4StageDecomposerCommon::PopOneBreakLabel()
{
    if (m_BreakLabels.IsEmpty())
    {
        return RETVAL_FAILURE;
    }
    m_BreakLabels.Pop();
    return RETVAL_SUCCESS;
}

unsigned int CGen4StageDecomposerCommon::CurrentShaderFunctionNumber() const
{
    // The answer is 0 while no current function is set.
    return m_pCurrentFunction != nullptr ? m_pCurrentFunction->GetLabel() : 0;
}

// Compares pointers, so the result depends on SetCurrentFunction having been called with the
// object from the shader's own list. Calls to it must keep pace with the function being lowered,
// as function starts and returns are dropped or kept by this answer.
bool CGen4StageDecomposerCommon::DecomposingMainFunction(const CShader* shader) const
{
    const kSTD::CArray<CShaderFunction*, CAllocator>* functions = shader != nullptr ? shader->GetFunctions() : nullptr;
    if (functions == nullptr || functions->GetCount() == 0)
    {
        return m_pCurrentFunction == nullptr;
    }
    return functions->GetElement(0) == m_pCurrentFunction;
}

void CGen4StageDecomposerCommon::TrackMaxIfDepth(unsigned int depth)
{
    // Keeps the largest depth seen: depths 1, 2, 1 leave 2. Leaving an inner block therefore never
    // lowers the maximum.
    if (m_Traits.keepsDepthMaxima && depth > m_MaxIfDepth)
    {
        m_MaxIfDepth = depth;
    }
}

void CGen4StageDecomposerCommon::TrackMaxLoopDepth(unsigned int depth)
{
    if (m_Traits.keepsDepthMaxima && depth > m_MaxLoopDepth)
    {
        m_MaxLoopDepth = depth;
    }
}

bool CGen4StageDecomposerCommon::IsOutputRegisterIndexed(const CShader* shader, unsigned int r)
{
    // The register must lie within both the highest declared number and the record capacity before
    // its record is read. The tests run left to right, so GetRecord is reached only with a valid
    // index.
    const CShaderOutputDecl* outputs = shader != nullptr ? shader->GetOutputDeclarations() : nullptr;
    return outputs != nullptr && outputs->HasDeclarations() && r <= outputs->GetHighest() &&
           r < outputs->GetCapacity() && outputs->GetRecord(r).GetIndexed();
}

bool CGen4StageDecomposerCommon::IsInputRegisterIndexed(const CShader* shader, unsigned int r)
{
    const CShaderInputDecl* inputs = shader != nullptr ? shader->GetInputDeclarations() : nullptr;
    return inputs != nullptr && inputs->HasDeclarations() && r <= inputs->GetHighest() && r < inputs->GetCapacity() &&
           inputs->GetRecord(r).GetIndexed();
}

unsigned int CGen4StageDecomposerCommon::GetMaxIndexedInputRegisterNum(const CShader* shader)
{
    const CShaderInputDecl* inputs = shader != nullptr ? shader->GetInputDeclarations() : nullptr;
    return inputs != nullptr ? inputs->GetMaxIndexedInputRegisterNum() : 0;
}

unsigned int CGen4StageDecomposerCommon::GetNumIndexedInputRegisters(const CShader* shader)
{
    const CShaderInputDecl* inputs = shader != nullptr ? shader->GetInputDeclarations() : nullptr;
    return inputs != nullptr ? inputs->GetNumIndexedInputRegisters() : 0;
}

SHADER_RESOURCE_TYPE CGen4StageDecomposerCommon::GetShaderResourceType(const CShader* shader, unsigned int i)
{
    // Only the capacity is tested, not whether the resource is declared. Within the capacity the
    // answer is whatever type the record holds; beyond it, type 0.
    const CShaderResourceDecl* resources = shader != nullptr ? shader->GetResourceDeclarations() : nullptr;
    if (resources == nullptr || i >= resources->GetCapacity())
    {
        return SHADER_RESOURCE_TYPE(0);
    }
    return SHADER_RESOURCE_TYPE(resources->GetRecord(i).GetResourceType());
}

bool CGen4StageDecomposerCommon::UsesIndexedOperands(const CShader* shader)
{
    // One flag is enough, whichever of the three kinds is indexed.
    const SShaderPrivateBlock* block = shader != nullptr ? shader->GetPrivateBlock() : nullptr;
    return block != nullptr && (block->HasIndexedConstantBuffer || block->HasIndexedResource || block->HasIndexedSampler);
}

unsigned int CGen4StageDecomposerCommon::GetResourceDeclarationMember(const CShader* shader, unsigned int index,
                                                                      SHADER_REGISTER_FILE file, unsigned int member)
{
    // Another register file leaves the pointer null, so it takes the same exit as a shader without
    // resource declarations.
    const CShaderResourceDecl* resources =
        file == SHADER_FILE_RESOURCE && shader != nullptr ? shader->GetResourceDeclarations() : nullptr;
    // IsDeclared is asked last, once the index is known not to exceed the highest declared
    // resource.
    if (resources == nullptr || !resources->HasDeclarations() || index > resources->GetHighest() ||
        !resources->IsDeclared(index))
    {
        return 0;
    }
    const SShaderResourceDeclType record = resources->GetRecord(index);
    switch (member)
    {
    case 1: return record.GetStride();
    case 3: return record.GetReturnType();
    default: return 0;
    }
}

RETVAL CGen4StageDecomposerCommon::ReadInstruction(unsigned int index, const CShaderInstructionList* instructions,
                                                   CShaderInstruction& instruction)
{
    const uint8_t* token = instructions != nullptr && index < instructions->GetInstructionCount()
                               ? instructions->GetInstructionPointer(index)
                               : nullptr;
    // An index past the end gives success with the instruction untouched. The caller cannot tell
    // this from the result and must pass in an instruction whose empty state it recognizes.
    return token != nullptr ? instruction.ReadFromStream(token) : RETVAL_SUCCESS;
}

// Takes the result of the caller's preceding step: if that failed, no instruction is decomposed
// and the failure is returned unchanged. A missing function or instruction list counts as zero
// instructions, which also hands the incoming result back.
RETVAL CGen4StageDecomposerCommon::DecomposeInstructions(CGen4ShaderDecomposer& stage, CShaderFunction* function,
                                                         CGen4LIRInstructionList* list, RETVAL result)
{
    CShaderInstructionList* instructions = function != nullptr ? function->GetInstructionList() : nullptr;
    const unsigned int count = instructions != nullptr ? instructions->GetInstructionCount() : 0;
    for (unsigned int i = 0; i < count && Succeeded(result); ++i)
    {
        // The first failing instruction ends the loop; what earlier ones appended remains in the
        // list.
        result = stage.Decompose(i, instructions, list);
    }
    return result;
}

// A stage without a symbol table needs no stack setup, which counts as success.
RETVAL CGen4StageDecomposerCommon::AppendIPStackSetup(PLATFORM_STR platform, unsigned int executionSize,
                                                      const CGen4ShaderSymbolTable* table,
                                                      CGen4LIRInstructionList* list)
{
    return table == nullptr ? RETVAL_SUCCESS
                            : AppendIPStackSetup(platform, executionSize, table->m_FunctionIPRegisterCount,
                                                 table->m_FirstFunctionIPRegister, list);
}

RETVAL CGen4StageDecomposerCommon::AppendIPStackSetup(PLATFORM_STR platform, unsigned int executionSize,
                                                      uint32_t stackRegisters, uint32_t stackRegister,
                                                      CGen4LIRInstructionList* list)
{
    // This comes before the list is looked at, so a null list is no failure when there is no stack
    // to set up.
    if (stackRegisters == 0)
    {
        return RETVAL_SUCCESS;
    }
    CGen4LIRFunctionInstruction* stack = nullptr;
    const RETVAL result = CGen4CommonFunctionInstruction::Create(platform, GEN4_COMMONIL_SETIPSTACK, executionSize, 1,
                                                                 0, stack);
    if (!Succeeded(result))
    {
        return result;
    }
    // The same register number is stored twice, as the slot of source 0 and as immediate 0.
    stack->m_pSourceSlots[stack->m_pSourceFirstSlot[stack->RegSource(0)]] = stackRegister;
    stack->m_pImmediates[0] = stackRegister;
    // Index 0 is entered in the immediate-source set, which may have to grow. The instruction is
    // not in the list yet, so both failures release it; a null list decides the result even if the
    // set could not grow either.
    if (!stack->m_ImmediateSources.SetGrowing(0) || list == nullptr)
    {
        stack->Release();
        return list == nullptr ? RETVAL_FAILURE : RETVAL_OUT_OF_MEMORY;
    }
    return list->AddInstruction(stack);
}

} // namespace GHAL3D
