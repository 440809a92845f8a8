// The geometry kernel's buffered outputs: a bit set of per-vertex marks and containers of output
// vec4s kept in GRFs, reached with register-indirect addressing through a0.0 and a0.1.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"

namespace GHAL3D
{

class CGen4GSDataContainerInstruction final : public CGen4LIRInstruction
{
public:
    // Opcodes 17, 18, 21 and 22 with size S, else 2 and null.
    static RETVAL Create(PLATFORM_STR platform, GEN4_GSIL_OPCODE opcode, unsigned int executionSize,
                         unsigned int size, CGen4GSDataContainerInstruction*& out);
    static void Delete(CGen4GSDataContainerInstruction*& instruction);

    bool IsIndexedStoreLoadInstruction() const override
    {
        return m_Opcode == GEN4_GSIL_STOREOUTPUTDATA || m_Opcode == GEN4_GSIL_LOADOUTPUTDATA;
    }
    RETVAL Convert(CGen4CodeGeneratorContext& context) const override;
    RETVAL CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const override;

    using CGen4LIRInstruction::Initialize;
    virtual RETVAL Initialize(unsigned int size);

    GEN4_GSIL_OPCODE GetOpcode() const { return m_Opcode; }

private:
    CGen4GSDataContainerInstruction(GEN4_GSIL_OPCODE opcode, unsigned int executionSize)
        : CGen4LIRInstruction(GEN4_LIR_GS_DATA_CONTAINER, executionSize), m_Opcode(opcode)
    {
    }

    RETVAL ConvertBitSet(CGen4CodeGeneratorContext& context) const;
    RETVAL ConvertOutputData(CGen4CodeGeneratorContext& context) const;

    GEN4_GSIL_OPCODE m_Opcode;
};

} // namespace GHAL3D
