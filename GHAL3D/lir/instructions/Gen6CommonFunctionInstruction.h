// CGen6CommonFunctionInstruction: subroutines of render core 8 with the native call and ret, either
// over the software return stack (8-byte entries) or through a register; made by
// CGen4CommonFunctionInstruction::Create.
#pragma once

#include "GHAL3D/lir/Gen4LIRControlInstructions.h"

namespace GHAL3D
{

class CGen6CommonFunctionInstruction final : public CGen4LIRFunctionInstruction
{
public:
    // Made by CGen4CommonFunctionInstruction::Create for render core 8.
    static RETVAL Create(GEN4_COMMONIL_OPCODE opcode, unsigned int executionSize, uint32_t label,
                         CGen4LIRFunctionInstruction*& out);

    ~CGen6CommonFunctionInstruction() override {}

    bool IsOutputInstruction() const override
    {
        return m_Opcode >= GEN4_COMMONIL_SETIPSTACK && m_Opcode <= GEN4_COMMONIL_RET;
    }
    bool IsFunctionInstruction() const override { return true; }
    bool IsFunctionCallInstruction() const override { return m_Opcode == GEN4_COMMONIL_CALL; }
    bool IsFunctionStartInstruction() const override { return m_Opcode == GEN4_COMMONIL_FUNC; }
    bool IsFunctionReturnInstruction() const override { return m_Opcode == GEN4_COMMONIL_RET; }
    uint32_t GetLabel() const override { return m_Label; }
    RETVAL Convert(CGen4CodeGeneratorContext& context) const override;

    using CGen4LIRFunctionInstruction::Initialize;
    RETVAL Initialize(unsigned int) override;

    GEN4_COMMONIL_OPCODE GetOpcode() const { return m_Opcode; }

    // Immediate value that selects the stack form of CALL (immediate 1) and RET (immediate 0).
    static constexpr uint32_t kStackForm = 0xFFFFFFFF;

private:
    CGen6CommonFunctionInstruction(GEN4_COMMONIL_OPCODE opcode, unsigned int executionSize, uint32_t label)
        : CGen4LIRFunctionInstruction(GEN6_LIR_FUNCTION, executionSize), m_Label(label), m_Opcode(opcode)
    {
    }

    RETVAL Convert_SETIPSTACK(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_CALL(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_RET(CGen4CodeGeneratorContext& context) const;

    uint32_t m_Label;
    GEN4_COMMONIL_OPCODE m_Opcode;
};

} // namespace GHAL3D
