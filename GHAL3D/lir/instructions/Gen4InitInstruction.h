// CGen4InitInstruction: gives a value read before any write a definition at the function entry, so
// that every SSA value has exactly one; it emits no code.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"

namespace GHAL3D
{

class CGen4InitInstruction final : public CGen4LIRInstruction
{
public:
    // Render cores 3 to 9, else 8 and null; another opcode: 2 and null.
    static RETVAL Create(PLATFORM_STR platform, GEN4_INITIL_OPCODE opcode, unsigned int size,
                         CGen4InitInstruction*& out);

    bool IsInitInstruction() const override { return true; }
    void PrintCFG(CLIRString&) const override {}
    RETVAL Convert(CGen4CodeGeneratorContext&) const override { return RETVAL_SUCCESS; }
    void UpdateRegDestinationSimdMaskTable(unsigned int, CSimdMaskTable&) const override {}

    using CGen4LIRInstruction::Initialize;
    // Opcode 0: one register destination of `size` registers; opcode 1: one flag destination.
    RETVAL Initialize(unsigned int size);

    GEN4_INITIL_OPCODE GetOpcode() const { return m_Opcode; }

private:
    explicit CGen4InitInstruction(GEN4_INITIL_OPCODE opcode) : CGen4LIRInstruction(GEN4_LIR_INIT, 0), m_Opcode(opcode) {}

    GEN4_INITIL_OPCODE m_Opcode;
};

} // namespace GHAL3D
