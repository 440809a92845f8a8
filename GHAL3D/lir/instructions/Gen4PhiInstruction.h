// CGen4PhiInstruction: the SSA phi that merges the values reaching a block (one source per
// predecessor, or per call site for a subroutine's entry). Made only by SSA construction; it has no
// code form and must be gone before conversion.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"

namespace GHAL3D
{

class CGen4PhiInstruction : public CGen4LIRInstruction
{
public:
    // Render cores 3 to 9, else 8 and null; 2 and null for an unknown opcode.
    static RETVAL Create(PLATFORM_STR platform, GEN4_SSAIL_OPCODE opcode, unsigned int incoming,
                         unsigned int phiValue, CGen4PhiInstruction*& out);

    ~CGen4PhiInstruction() override {}

    bool IsSimdReducible() const override { return true; }
    bool IsSimdReducedSourceAcceptable() const override { return true; }
    bool IsPhiInstruction() const override { return true; }
    void PrintCFG(CLIRString&) const override {}
    using CGen4LIRInstruction::Initialize;
    RETVAL Initialize(unsigned int incoming);

    uint32_t GetPhiVirtualRegister() const { return m_PhiValue; }
    GEN4_SSAIL_OPCODE GetOpcode() const { return m_Opcode; }

private:
    CGen4PhiInstruction(GEN4_SSAIL_OPCODE opcode, unsigned int phiValue)
        : CGen4LIRInstruction(GEN4_LIR_PHI, 0), m_Opcode(opcode), m_PhiValue(phiValue)
    {
    }

    GEN4_SSAIL_OPCODE m_Opcode;
    uint32_t m_PhiValue;
};

} // namespace GHAL3D
