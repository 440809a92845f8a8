// The geometry kernel's counters and flags: data-port reads and writes of the stream-output buffer
// index, the stream-output statistics and the primitive id (by thread id when asked), a flag copied
// into a register, and the few integer moves, ors, ands, compares and adds the geometry decomposers
// do on those values. Registers are vec4 halves of GRFs.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"

namespace GHAL3D
{

class CGen4GeometryShaderCodeGeneratorContext;

class CGen4GSALUInstruction final : public CGen4LIRInstruction
{
public:
    // Render cores 3 to 9, else 8 and null; opcodes 3 to 16 with size S, else 2 and null.
    static RETVAL Create(PLATFORM_STR platform, GEN4_GSIL_OPCODE opcode, unsigned int executionSize,
                         unsigned int size, CGen4GSALUInstruction*& out);
    static RETVAL Create(PLATFORM_STR platform, GEN4_GSIL_OPCODE opcode, unsigned int executionSize,
                         unsigned int size, bool endOfThread, CGen4GSALUInstruction*& out);
    static void Delete(CGen4GSALUInstruction*& instruction);

    bool IsOutputInstruction() const override { return IsWrite(m_Opcode); }
    bool IsEndOfThreadInstruction() const override { return m_EndOfThread; }
    bool SupportsWriteMasks() const override
    {
        return m_Opcode >= GEN4_GSIL_MOV_IMMEDIATE && m_Opcode <= GEN4_GSIL_ADD_IMMEDIATE_OVERFLOW;
    }
    bool IsSIMD() const override { return m_Opcode >= GEN4_GSIL_MOV_IMMEDIATE && m_Opcode <= GEN4_GSIL_CMP_GE_IMMEDIATE; }
    void PrintCFG(CLIRString&) const override {}
    // The data-port forms need a geometry context (else 2).
    RETVAL Convert(CGen4CodeGeneratorContext& context) const override;
    RETVAL CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const override;

    using CGen4LIRInstruction::Initialize;
    virtual RETVAL Initialize(unsigned int size);

    GEN4_GSIL_OPCODE GetOpcode() const { return m_Opcode; }
    void SetStreamVertexBufferIndex(unsigned int index) { m_StreamVertexBufferIndex = index; }
    void SetDataPortIndexedByThreadid(bool on) { m_IndexedByThreadId = on; }
    // The dwords a read or write moves (4 by default). A write's payload follows it: three message
    // registers for the scattered form (a count that is not a multiple of 4), else two.
    void SetDataPortDwordCount(unsigned int count);
    unsigned int GetDataPortDwordCount() const { return m_DwordCount; }
    unsigned int GetStreamVertexBufferIndex() const { return m_StreamVertexBufferIndex; }
    bool GetDataPortIndexedByThreadid() const { return m_IndexedByThreadId; }

private:
    CGen4GSALUInstruction(GEN4_GSIL_OPCODE opcode, unsigned int executionSize, bool endOfThread)
        : CGen4LIRInstruction(GEN4_LIR_GS_ALU, executionSize), m_Opcode(opcode), m_EndOfThread(endOfThread)
    {
    }

    static bool IsWrite(GEN4_GSIL_OPCODE opcode)
    {
        return opcode == GEN4_GSIL_WRITE_SVBI || opcode == GEN4_GSIL_WRITE_STATISTICS ||
               opcode == GEN4_GSIL_WRITE_PRIMITIVE_ID;
    }
    void SetWritePayloadLength();
    uint32_t BindingTableIndex(const CGen4GeometryShaderCodeGeneratorContext& context) const;

    RETVAL Convert_DATAPORT_WRITE(CGen4GeometryShaderCodeGeneratorContext& context) const;
    RETVAL Convert_DATAPORT_READ(CGen4GeometryShaderCodeGeneratorContext& context) const;
    RETVAL Convert_FLAGTOREG(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_SimpleUnaryInstruction(CGen4CodeGeneratorContext& context, G4HDL::EU_OPCODE op,
                                          G4HDL::EU_REGISTER_TYPE type, bool immediate) const;
    RETVAL Convert_SimpleBinaryInstruction(CGen4CodeGeneratorContext& context, G4HDL::EU_OPCODE op,
                                           G4HDL::EU_REGISTER_TYPE type, bool immediate) const;
    RETVAL Convert_SimpleBinaryInstructionConditional(CGen4CodeGeneratorContext& context, G4HDL::EU_OPCODE op,
                                                      G4HDL::EU_REGISTER_TYPE type,
                                                      G4HDL::EU_CONDITIONAL_MODIFIER modifier, bool immediate,
                                                      bool predicated) const;

    GEN4_GSIL_OPCODE m_Opcode;
    uint32_t m_StreamVertexBufferIndex = 0;
    bool m_IndexedByThreadId = false;
    uint32_t m_DwordCount = 4;
    bool m_EndOfThread;
};

} // namespace GHAL3D
