// CGen4CommonFlowControlInstruction: structured flow control of render cores 3 to 7 (if, else, endif,
// do, while, break, cont and jmpi). Jump fields hold label ids or 0; the kernel library matches the
// pairs as instructions are appended and turns label ids into distances when labels are resolved.
#pragma once

#include "GHAL3D/lir/Gen4LIRControlInstructions.h"

namespace GHAL3D
{

class CGen4EUInstructionEncoder;

class CGen4CommonFlowControlInstruction final : public CGen4LIRFlowControlInstruction
{
public:
    // Render cores 3 to 7, else 8 and null; an opcode outside the family: 2 and null.
    static RETVAL Create(PLATFORM_STR platform, GEN4_COMMONIL_OPCODE opcode, unsigned int executionSize,
                         unsigned int unused, CGen4CommonFlowControlInstruction*& out);

    ~CGen4CommonFlowControlInstruction() override {}

    bool IsFlowControlInstruction() const override { return true; }
    void PrintCFG(CLIRString&) const override {}
    bool GetPredicateInverse() const override { return m_PredicateInverse != 0; }
    bool IsIfStartInstruction() const override { return m_Opcode == GEN4_COMMONIL_IF_F; }
    bool IsElseInstruction() const override { return m_Opcode == GEN4_COMMONIL_ELSE; }
    bool IsIfEndInstruction() const override { return m_Opcode == GEN4_COMMONIL_ENDIF; }
    bool IsLoopStartInstruction() const override { return m_Opcode == GEN4_COMMONIL_LOOP; }
    bool IsLoopEndInstruction() const override
    {
        return m_Opcode == GEN4_COMMONIL_ENDLOOP || m_Opcode == GEN4_COMMONIL_ENDLOOP_F;
    }
    bool IsBreakInstruction() const override
    {
        return m_Opcode == GEN4_COMMONIL_BREAK || m_Opcode == GEN4_COMMONIL_BREAK_F;
    }
    bool IsContinueInstruction() const override
    {
        return m_Opcode == GEN4_COMMONIL_CONTINUE || m_Opcode == GEN4_COMMONIL_CONTINUE_F;
    }
    bool IsJmpiInstruction() const override { return m_Opcode == GEN4_COMMONIL_JMPI; }
    bool IsCaseInstruction() const override { return false; }
    RETVAL Convert(CGen4CodeGeneratorContext& context) const override;

    using CGen4LIRFlowControlInstruction::Initialize;
    // The operand layout of the opcode; the argument is not read. 2 for an opcode outside the family.
    RETVAL Initialize(unsigned int);

    void SetPredicateInverse(bool inverse) { m_PredicateInverse = inverse ? 1 : 0; }
    GEN4_COMMONIL_OPCODE GetOpcode() const { return m_Opcode; }

    // Whether the opcode belongs to this class.
    static bool IsFamilyOpcode(GEN4_COMMONIL_OPCODE opcode);

private:
    CGen4CommonFlowControlInstruction(GEN4_COMMONIL_OPCODE opcode, unsigned int executionSize)
        : CGen4LIRFlowControlInstruction(GEN4_LIR_FLOW_CONTROL, executionSize), m_Opcode(opcode)
    {
    }

    RETVAL Convert_IF_F(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_ELSE(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_ENDIF(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_LOOP(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_ENDLOOP(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_CONTINUE_F(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_BREAK_F(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_ENDLOOP_F(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_JMPI(CGen4CodeGeneratorContext& context) const;
    // The Align1 jump of ip to the label in immediate 0 (while, cont, break, jmpi) at `executionSize`.
    RETVAL ConvertAlign1Jump(CGen4CodeGeneratorContext& context, uint32_t euOpcode, uint32_t executionSize,
                             bool noMask) const;
    // The predicated Align16 form (if, and with the label in immediate 0 cont, break, while).
    RETVAL ConvertPredicatedAlign16(CGen4CodeGeneratorContext& context, uint32_t euOpcode, bool label) const;
    // Flag register and predicate control (from the flag source's swizzle) and the inverse bit.
    void SetPredicate(CGen4EUInstructionEncoder& encoder) const;

    GEN4_COMMONIL_OPCODE m_Opcode;
    uint8_t m_PredicateInverse = 0;
};

} // namespace GHAL3D
