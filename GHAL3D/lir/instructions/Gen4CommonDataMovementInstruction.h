// CGen4CommonDataMovementInstruction: the instruction that moves data without computing on it. The
// register copy (COPYREG) is in place: SSA construction makes it for the values that cross function
// boundaries and the copy merging widens runs of it; the other data-movement opcodes (constant and
// scratch access, flag moves, replicates) and the conversions are still to come and are refused.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"

namespace GHAL3D
{

class CGen4CommonDataMovementInstruction final : public CGen4LIRInstruction
{
public:
    // Render cores 3 to 8, else 8 and null; an opcode without a layout here: 2 and null.
    static RETVAL Create(PLATFORM_STR platform, GEN4_COMMONIL_OPCODE opcode, unsigned int executionSize,
                         unsigned int size, CGen4CommonDataMovementInstruction*& out);

    bool IsSimdReducible() const override { return m_Opcode == GEN4_COMMONIL_COPYREG; }
    bool IsCopyInstruction() const override
    {
        return m_Opcode == GEN4_COMMONIL_COPYREG || m_Opcode == GEN4_COMMONIL_COPYFLAG;
    }
    bool ExtendSourceLiveRanges() const override { return !IsCopyInstruction() && CGen4LIRInstruction::ExtendSourceLiveRanges(); }
    void PrintCFG(CLIRString&) const override {}

    using CGen4LIRInstruction::Initialize;
    // COPYREG: one register source and one register destination of `size` registers, one immediate.
    RETVAL Initialize(unsigned int size, unsigned int count, unsigned int perElement);

    GEN4_COMMONIL_OPCODE GetOpcode() const { return m_Opcode; }

private:
    CGen4CommonDataMovementInstruction(GEN4_COMMONIL_OPCODE opcode, unsigned int executionSize)
        : CGen4LIRInstruction(GEN4_LIR_DATA_MOVEMENT, executionSize), m_Opcode(opcode)
    {
    }

    GEN4_COMMONIL_OPCODE m_Opcode;
};

} // namespace GHAL3D
