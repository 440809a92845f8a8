// The two intermediate bases between CGen4LIRInstruction and the flow-control and function families:
// CGen4LIRFlowControlInstruction adds the branch and loop kind queries and the destination-label
// count and labels, CGen4LIRFunctionInstruction the call, return and function-start queries.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"

namespace GHAL3D
{

class CGen4LIRFlowControlInstruction : public CGen4LIRInstruction
{
public:
    ~CGen4LIRFlowControlInstruction() override {}

    virtual bool IsIfStartInstruction() const = 0;
    virtual bool IsElseInstruction() const = 0;
    virtual bool IsIfEndInstruction() const = 0;
    virtual bool IsLoopStartInstruction() const = 0;
    virtual bool IsLoopEndInstruction() const = 0;
    virtual bool IsBreakInstruction() const = 0;
    virtual bool IsContinueInstruction() const = 0;
    virtual bool IsJmpiInstruction() const = 0;
    virtual bool IsCaseInstruction() const = 0;
    virtual unsigned int GetNumDestinationLabels() const { return 0; }
    // Destination label k of the instruction-pointer form (generation 6); 0 where there is none.
    virtual uint32_t GetDestinationLabel(unsigned int) const { return 0; }

protected:
    CGen4LIRFlowControlInstruction(GEN4_LIR_INSTRUCTION_TYPE type, unsigned int executionSize)
        : CGen4LIRInstruction(type, executionSize)
    {
    }
};

class CGen4LIRFunctionInstruction : public CGen4LIRInstruction
{
public:
    ~CGen4LIRFunctionInstruction() override {}

    bool IsFunctionCallInstruction() const override = 0;
    virtual uint32_t GetLabel() const = 0;
    virtual bool IsFunctionStartInstruction() const = 0;
    virtual bool IsFunctionReturnInstruction() const = 0;
    virtual RETVAL Initialize(unsigned int) = 0;
    using CGen4LIRInstruction::Initialize;

protected:
    CGen4LIRFunctionInstruction(GEN4_LIR_INSTRUCTION_TYPE type, unsigned int executionSize)
        : CGen4LIRInstruction(type, executionSize)
    {
    }

    // The return-stack operands of a function instruction: `sources` one-register sources with an
    // immediate each; a call also keeps its label in immediate 0.
    RETVAL InitializeStackOperands(unsigned int sources, bool call, uint32_t label)
    {
        m_RegSourceCount = sources;
        m_ImmediateCount = sources;
        RETVAL result = AllocateSizeArrays();
        for (unsigned int k = 0; Succeeded(result) && k < sources; ++k)
        {
            m_pSourceSize[RegSource(k)] = 1;
        }
        result = Succeeded(result) ? AllocateOperandArrays() : result;
        if (Succeeded(result) && call)
        {
            m_pImmediates[0] = label;
        }
        return result;
    }
};

} // namespace GHAL3D
