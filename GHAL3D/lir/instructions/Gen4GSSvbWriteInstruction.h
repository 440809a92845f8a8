// The geometry kernel's stream-output write: one streamed-vertex-buffer write message per output
// vec4, its index in the message header. Sources go in pairs (index vec4, data vec4), one pair per
// stream-output declaration; pairs are batched below the message-register limit.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"

namespace GHAL3D
{

class CGen4GeometryShaderCodeGeneratorContext;

class CGen4GSSvbWriteInstruction final : public CGen4LIRInstruction
{
public:
    // Render cores 3 to 9, else 8 and null; `size` one-vec4 sources.
    static RETVAL Create(PLATFORM_STR platform, GEN4_GSIL_OPCODE opcode, unsigned int executionSize,
                         unsigned int size, bool flag1, bool flag2, bool flag3, CGen4GSSvbWriteInstruction*& out);
    static void Delete(CGen4GSSvbWriteInstruction*& instruction);

    bool IsOutputInstruction() const override { return IsWriteOpcode(m_Opcode); }
    void PrintCFG(CLIRString&) const override {}
    // 2 unless the context is a geometry context.
    RETVAL Convert(CGen4CodeGeneratorContext& context) const override;
    RETVAL CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const override;

    using CGen4LIRInstruction::Initialize;
    // Opcodes 2 and 19: `size` sources; 20 also one destination of a whole GRF (the commit reply).
    virtual RETVAL Initialize(unsigned int size);

    GEN4_GSIL_OPCODE GetOpcode() const { return m_Opcode; }
    void SetStreamVertexBufferIndex(unsigned int index) { m_StreamVertexBufferIndex = index; }
    void SetWriteCommit(bool on) { m_WriteCommit = on; }
    // The three message-control flags in creation order.
    bool GetControlFlag(unsigned int k) const
    {
        return k == 0 ? m_ControlFlag1 : k == 1 ? m_ControlFlag2 : k == 2 && m_ControlFlag3;
    }

private:
    CGen4GSSvbWriteInstruction(GEN4_GSIL_OPCODE opcode, unsigned int executionSize, bool flag1, bool flag2,
                               bool flag3)
        : CGen4LIRInstruction(GEN4_LIR_GS_SVB_WRITE, executionSize), m_Opcode(opcode), m_ControlFlag1(flag1),
          m_ControlFlag2(flag2), m_ControlFlag3(flag3)
    {
    }

    static bool IsWriteOpcode(GEN4_GSIL_OPCODE opcode)
    {
        return opcode == GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE ||
               opcode == GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE_WITH_BTP ||
               opcode == GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE_WITH_BTP_COMMIT;
    }

    RETVAL Convert_STREAMED_VERTEX_BUFFER_WRITE(CGen4GeometryShaderCodeGeneratorContext& context) const;
    RETVAL Convert_STREAMED_VERTEX_BUFFER_WRITE_WITH_BTP(CGen4GeometryShaderCodeGeneratorContext& context) const;
    // Both forms: `withBTP` puts the whole index vec4 into the high half, else its first dword into
    // dword 5; only that form honours write commit.
    RETVAL ConvertWrites(CGen4GeometryShaderCodeGeneratorContext& context, bool withBTP) const;

    GEN4_GSIL_OPCODE m_Opcode;
    uint32_t m_StreamVertexBufferIndex = 0;
    bool m_ControlFlag1;
    bool m_ControlFlag2;
    bool m_ControlFlag3;
    bool m_WriteCommit = false;
};

} // namespace GHAL3D
