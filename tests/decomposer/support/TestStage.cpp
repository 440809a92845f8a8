// The test stage decomposer's label stacks, function labels and forwarding to its channel decomposer.
#include "tests/decomposer/support/TestStage.h"

#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/shader/ShaderFunction.h"
#include "tests/lir/support/TestLIRInstruction.h"

using namespace GHAL3D;

namespace decomposertest
{

// Runs a function's instructions through the channel decomposer and answers that decomposer's
// requests for labels. Loops and functions draw their ids from one counter, so their labels do not
// collide. DecomposeFunction stops at the first failure; once all instructions are through, it
// appends one test instruction per output register, so that each output is still read at the end
// of the list. `channel` must be set before a function is decomposed or a register spilled or
// filled, or the call fails.
RETVAL CTestStage::PushLoopLabels()
{
    loops.push_back({nextLabel, nextLabel + 1, nextLabel + 2});
    nextLabel += 3;
    return RETVAL_SUCCESS;
}

RETVAL CTestStage::PopLoopLabels()
{
    // The forced answer comes before the stack is touched, so the open loop's labels stay current
    // after it.
    if (popResult != RETVAL_SUCCESS)
    {
        return popResult;
    }
    // Popping an empty vector is undefined, so an unmatched pop is answered with a failure
    // instead.
    if (loops.empty())
    {
        return RETVAL_FAILURE;
    }
    loops.pop_back();
    return RETVAL_SUCCESS;
}

RETVAL CTestStage::GetFunctionLabel(unsigned int function, unsigned int& label)
{
    // A forced answer leaves `label` unwritten and uses up no id.
    if (functionLabelResult != RETVAL_SUCCESS)
    {
        return functionLabelResult;
    }
    const auto found = functionLabels.find(function);
    if (found == functionLabels.end())
    {
        // The id is stored as it is handed out, so later requests repeat it. With the counter at
        // 1, a loop takes 1, 2 and 3, the first function asked for gets 4, and asking for it again
        // gives 4 and leaves the counter at 5.
        label = functionLabels[function] = nextLabel++;
        return RETVAL_SUCCESS;
    }
    label = found->second;
    return RETVAL_SUCCESS;
}

RETVAL CTestStage::DecomposeFunction(CShaderFunction* function, CGen4LIRInstructionList* list)
{
    if (function == nullptr || channel == nullptr)
    {
        return RETVAL_FAILURE;
    }
    CShaderInstructionList* instructions = function->GetInstructionList();
    // A function without an instruction list counts as empty: nothing is decomposed, but the
    // outputs below are still read.
    const unsigned int count = instructions != nullptr ? instructions->GetInstructionCount() : 0;
    for (unsigned int k = 0; k < count; ++k)
    {
        const RETVAL result = channel->Decompose(k, instructions, list);
        if (!Succeeded(result))
        {
            return result;
        }
    }
    // Every output leaves the kernel through a test out of its register.
    const CGen4ShaderSymbolTable* table = GetSymbolTable();
    for (unsigned int r = 0; table != nullptr && r < table->m_OutputRegisterCount; ++r)
    {
        uint32_t reg = 0;
        if (IsOutputRegisterIndexed(r))
        {
            // A scratch-resident output is read back into operand slot 0 first.
            CShaderInstruction read;
            read.SetHeader(SShaderOpcodeToken{SHADER_OPCODE_MOV});
            SShaderSourceRegisterToken source = g_cInitShaderSourceRegisterToken;
            source.SetFile(SHADER_FILE_OUTPUT);
            source.SetRegister(r);
            read.SetSourceRegister(0, source);
            // The mov is never added to the list; it only carries the source token, so that the
            // channel decomposer's own load path appends the read to the list.
            const RETVAL loaded =
                channel->LoadSourceRegister(g_cInitGen4LIRInstructionFlags, read, 0, g_cInitShaderWriteMask, list);
            if (!Succeeded(loaded))
            {
                return loaded;
            }
            // The cast is unchecked, so a stage with indexed outputs must have been given a
            // channel-parallel table.
            const auto* cp = static_cast<const CGen4ChannelParallelShaderSymbolTable*>(table);
            reg = cp->OperandRegister(0, 0);
        }
        else if (!table->GetOutputRegister(r, reg))
        {
            return RETVAL_FAILURE;
        }
        lirtest::STestLayout layout;
        layout.regSources = {1};
        layout.op = lirtest::ETestOp::Out;
        layout.executionSize = GetExecutionSize();
        lirtest::CTestLIRInstruction* out = nullptr;
        RETVAL result = lirtest::CTestLIRInstruction::Create(layout, out);
        if (!Succeeded(result))
        {
            return result;
        }
        // The register goes into the first slot of the instruction's only register source, the one
        // the layout declared with size 1.
        out->m_pSourceSlots[out->m_pSourceFirstSlot[out->RegSource(0)]] = reg;
        result = list != nullptr ? list->AddInstruction(out) : RETVAL_FAILURE;
        if (!Succeeded(result))
        {
            // Without a list AddInstruction was never called, so the new instruction is still held
            // here and has to be released.
            if (list == nullptr)
            {
                out->Release();
            }
            return result;
        }
    }
    return RETVAL_SUCCESS;
}

RETVAL CTestStage::InsertRegSpill(const SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter,
                                  CGen4LIRInstructionList* list, CIterator& position, CInstructionList& block,
                                  unsigned int firstRegister, unsigned int count, unsigned int slot,
                                  CGen4ShaderSymbolTable* symbolTable)
{
    // The channel decomposer does the work and moves `position` itself; without one the call fails
    // and leaves block and position as they were.
    return channel != nullptr ? channel->InsertRegSpill(flags, quarter, list, position, block, firstRegister, count,
                                                        slot, symbolTable)
                              : RETVAL_FAILURE;
}

RETVAL CTestStage::InsertRegFill(const SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter,
                                 CGen4LIRInstructionList* list, CIterator& position, CInstructionList& block,
                                 unsigned int firstRegister, unsigned int count, unsigned int slot, bool blockRead,
                                 CGen4ShaderSymbolTable* symbolTable)
{
    return channel != nullptr ? channel->InsertRegFill(flags, quarter, list, position, block, firstRegister, count,
                                                       slot, blockRead, symbolTable)
                              : RETVAL_FAILURE;
}

} // namespace decomposertest
