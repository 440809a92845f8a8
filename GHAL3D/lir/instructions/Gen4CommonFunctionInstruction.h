// CGen4CommonFunctionInstruction: subroutines of render cores 3 to 7 over a software return stack in
// general registers (set the stack, call, function start, return). Register source 0 holds the stack
// pointer, the byte address of the next free entry, in its first word. Create is also the factory of
// the generation 6 class (render core 8).
#pragma once

#include "GHAL3D/lir/Gen4LIRControlInstructions.h"

namespace GHAL3D
{

class CGen4EUInstructionEncoder_Align1;

class CGen4CommonFunctionInstruction final : public CGen4LIRFunctionInstruction
{
public:
    // Render core 8: the generation 6 class; 3 to 7: this class; other cores 8 and null. An opcode other
    // than 56 to 59: 2 and null.
    static RETVAL Create(PLATFORM_STR platform, GEN4_COMMONIL_OPCODE opcode, unsigned int executionSize,
                         unsigned int unused, uint32_t label, CGen4LIRFunctionInstruction*& out);

    ~CGen4CommonFunctionInstruction() override {}

    bool IsOutputInstruction() const override { return IsFunctionOpcode(m_Opcode); }
    bool IsFunctionInstruction() const override { return true; }
    bool IsFunctionCallInstruction() const override { return m_Opcode == GEN4_COMMONIL_CALL; }
    bool IsFunctionStartInstruction() const override { return m_Opcode == GEN4_COMMONIL_FUNC; }
    bool IsFunctionReturnInstruction() const override { return m_Opcode == GEN4_COMMONIL_RET; }
    uint32_t GetLabel() const override { return m_Label; }
    void PrintCFG(CLIRString&) const override {}
    RETVAL Convert(CGen4CodeGeneratorContext& context) const override;

    using CGen4LIRFunctionInstruction::Initialize;
    // The operand layout of the opcode; the argument is not read.
    RETVAL Initialize(unsigned int) override;

    GEN4_COMMONIL_OPCODE GetOpcode() const { return m_Opcode; }

    static bool IsFunctionOpcode(GEN4_COMMONIL_OPCODE opcode)
    {
        return opcode >= GEN4_COMMONIL_SETIPSTACK && opcode <= GEN4_COMMONIL_RET;
    }
    // One-register sources (and as many immediates): SETIPSTACK 1, CALL and RET `perChannel`, twice
    // that at execution size 4, FUNC none.
    static unsigned int StackSourceCount(GEN4_COMMONIL_OPCODE opcode, unsigned int executionSize,
                                         unsigned int perChannel);

private:
    CGen4CommonFunctionInstruction(GEN4_COMMONIL_OPCODE opcode, unsigned int executionSize, uint32_t label)
        : CGen4LIRFunctionInstruction(GEN4_LIR_FUNCTION, executionSize), m_Label(label), m_Opcode(opcode)
    {
    }

    RETVAL Convert_SETIPSTACK(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_CALL(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_FUNC(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_RET(CGen4CodeGeneratorContext& context) const;

    uint32_t m_Label;
    GEN4_COMMONIL_OPCODE m_Opcode;
};

} // namespace GHAL3D
