// The vertex-stage instructions: the point size converted to the fixed-point point-width field of the
// vertex header (CGen4VSALUInstruction), and the URB write of the vertex's output registers, the last
// of which ends the thread (CGen4VSWriteURBInstruction). Both convert to Align16 code at SIMD4x2.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"

namespace GHAL3D
{

class CGen4VSALUInstruction final : public CGen4LIRInstruction
{
public:
    // Render cores 3 to 9, else 8 and null; an opcode other than the point-size conversion: 2 and null.
    static RETVAL Create(PLATFORM_STR platform, GEN4_VSIL_OPCODE opcode, unsigned int executionSize,
                         CGen4VSALUInstruction*& out);
    static void Delete(CGen4VSALUInstruction*& instruction);

    void PrintCFG(CLIRString&) const override {}
    RETVAL Convert(CGen4CodeGeneratorContext& context) const override;
    RETVAL CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const override;
    // One register source (the size, channel x after swizzling), one register destination.
    RETVAL Initialize() override;

    GEN4_VSIL_OPCODE GetOpcode() const { return m_Opcode; }

private:
    CGen4VSALUInstruction(GEN4_VSIL_OPCODE opcode, unsigned int executionSize)
        : CGen4LIRInstruction(GEN4_LIR_VS_ALU, executionSize), m_Opcode(opcode)
    {
    }

    RETVAL Convert_POINTSIZEFLOATTOFIXED(CGen4CodeGeneratorContext& context) const;

    GEN4_VSIL_OPCODE m_Opcode;
};

class CGen4VSWriteURBInstruction final : public CGen4LIRInstruction
{
public:
    static constexpr unsigned int kMaxDataRegisters = 14;

    // Render cores 3 to 9, else 8 and null; `size` data registers (at most 14) plus the header.
    static RETVAL Create(PLATFORM_STR platform, GEN4_VSIL_OPCODE opcode, unsigned int executionSize,
                         unsigned int size, CGen4VSWriteURBInstruction*& out);
    static void Delete(CGen4VSWriteURBInstruction*& instruction);

    bool IsOutputInstruction() const override { return true; }
    bool IsEndOfThreadInstruction() const override { return m_LastWrite; }
    void PrintCFG(CLIRString&) const override {}
    RETVAL Convert(CGen4CodeGeneratorContext& context) const override;

    using CGen4LIRInstruction::Initialize;
    // Register sources 0 to size - 1 are the data in URB order, source `size` the message header.
    virtual RETVAL Initialize(unsigned int size);

    void SetLastWrite(bool last) { m_LastWrite = last; }
    void SetURBOffset(unsigned int offset) { m_URBOffset = offset; }
    GEN4_VSIL_OPCODE GetOpcode() const { return m_Opcode; }
    bool GetLastWrite() const { return m_LastWrite; }
    uint32_t GetURBOffset() const { return m_URBOffset; }

private:
    CGen4VSWriteURBInstruction(GEN4_VSIL_OPCODE opcode, unsigned int executionSize)
        : CGen4LIRInstruction(GEN4_LIR_VS_WRITE_URB, executionSize), m_Opcode(opcode)
    {
    }

    RETVAL Convert_WRITEURB(CGen4CodeGeneratorContext& context) const;

    GEN4_VSIL_OPCODE m_Opcode;
    bool m_LastWrite = false;
    uint32_t m_URBOffset = 0;
};

} // namespace GHAL3D
