// CGen4CSALUInstruction: the channel-serial (Align1) arithmetic instruction, one scalar operation for
// every pixel of the dispatch. The move of an immediate (MOV_I) is in place: SSA construction makes it
// for a value that a call needs before the caller has given it one. The other opcodes and the
// conversions are still to come and are refused.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"

namespace GHAL3D
{

class CGen4CSALUInstruction final : public CGen4LIRInstruction
{
public:
    // Render cores 3 to 8 (8 keeps this class until its generation 6 form exists), else 8 and null;
    // an opcode without a layout here: 2 and null. `size` is the operand size in registers.
    static RETVAL Create(PLATFORM_STR platform, GEN4_CSIL_OPCODE opcode, unsigned int executionSize, unsigned int size,
                         bool predicated, CGen4CSALUInstruction*& out);

    bool IsMoveImmediateInstruction() const override { return m_Opcode == GEN4_CSIL_MOV_I; }
    bool IsPredicateInstruction() const override { return m_Predicated; }
    bool GetPredicateInverse() const override { return m_PredicateInverse; }
    void SetPredicateInverse(bool inverse) { m_PredicateInverse = inverse; }
    void PrintCFG(CLIRString&) const override {}

    using CGen4LIRInstruction::Initialize;
    // MOV_I: one immediate, no register source, one destination of `size` registers; a predicated
    // instruction also has its predicate as flag source 0.
    RETVAL Initialize(unsigned int size);

    GEN4_CSIL_OPCODE GetOpcode() const { return m_Opcode; }

private:
    CGen4CSALUInstruction(GEN4_CSIL_OPCODE opcode, unsigned int executionSize, bool predicated)
        : CGen4LIRInstruction(GEN4_LIR_CS_ALU, executionSize), m_Opcode(opcode), m_Predicated(predicated)
    {
    }

    GEN4_CSIL_OPCODE m_Opcode;
    bool m_Predicated;
    bool m_PredicateInverse = false;
};

} // namespace GHAL3D
