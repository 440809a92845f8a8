// CGen4CommonJoinInstruction: glues equal parts back into one value, register parts (JOINREG) or the
// two SIMD8 flags of a SIMD16 predicate (JOINFLAG, through a scratch register and a compare). After
// register allocation a part already in place emits nothing.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"

namespace GHAL3D
{

class CGen4CommonJoinInstruction final : public CGen4LIRInstruction
{
public:
    // Render cores 3 to 9, else 8 and null; a zero part size or another opcode: 2 and null. The part
    // size comes before the total, the reverse of the split.
    static RETVAL Create(PLATFORM_STR platform, GEN4_COMMONIL_OPCODE opcode, unsigned int executionSize,
                         unsigned int partSize, unsigned int totalSize, CGen4CommonJoinInstruction*& out);

    bool IsJoinInstruction() const override { return IsJoinOpcode(); }
    bool ExtendSourceLiveRanges() const override
    {
        return IsJoinOpcode() || CGen4LIRInstruction::ExtendSourceLiveRanges();
    }
    bool SupportsLocalValueNumbering() const override { return m_ValueNumberingEnable != 0; }
    void PrintCFG(CLIRString&) const override {}
    bool IsDestinationRegIntermediate(unsigned int) const override { return m_Opcode == GEN4_COMMONIL_JOINFLAG; }
    RETVAL Convert(CGen4CodeGeneratorContext& context) const override;
    // 2 without writing when the sources have more slots or parts than the key holds.
    RETVAL CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const override;
    void UpdateRegDestinationSimdMaskTable(unsigned int destination, CSimdMaskTable& table) const override;

    using CGen4LIRInstruction::Initialize;
    RETVAL Initialize(unsigned int partSize, unsigned int totalSize, PLATFORM_STR platform);

    GEN4_COMMONIL_OPCODE GetOpcode() const { return m_Opcode; }

private:
    CGen4CommonJoinInstruction(GEN4_COMMONIL_OPCODE opcode, unsigned int executionSize)
        : CGen4LIRInstruction(GEN4_LIR_JOIN, executionSize), m_Opcode(opcode)
    {
    }

    bool IsJoinOpcode() const { return m_Opcode == GEN4_COMMONIL_JOINREG || m_Opcode == GEN4_COMMONIL_JOINFLAG; }
    RETVAL ConvertJoinReg(CGen4CodeGeneratorContext& context) const;
    RETVAL ConvertJoinFlag(CGen4CodeGeneratorContext& context) const;

    GEN4_COMMONIL_OPCODE m_Opcode;
    uint8_t m_ValueNumberingEnable = 0;
};

} // namespace GHAL3D
