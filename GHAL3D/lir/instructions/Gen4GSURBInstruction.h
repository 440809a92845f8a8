// The geometry kernel's URB messages: the URB write of its data vec4s (two per message register) and
// header, and the FF sync that requests the URB handle. Registers are vec4 halves of GRFs in geometry
// code; both convert to Align1 code.
#pragma once

#include "GHAL3D/isa/EUMessageEnumerations.h"
#include "GHAL3D/lir/Gen4LIRInstruction.h"

namespace GHAL3D
{

class CGen4GSURBInstruction final : public CGen4LIRInstruction
{
public:
    // Render cores 3 to 8, else 8 and null; `sources` register sources with the header (last).
    static RETVAL Create(PLATFORM_STR platform, GEN4_GSIL_OPCODE opcode, unsigned int executionSize,
                         unsigned int sources, unsigned int destinations, unsigned int urbOffset, bool endOfThread,
                         bool complete, bool used, bool allocate, G4HDL::EU_URB_SWIZZLE_CONTROL swizzle,
                         CGen4GSURBInstruction*& out);
    static void Delete(CGen4GSURBInstruction*& instruction);

    bool IsOutputInstruction() const override { return true; }
    bool IsEndOfThreadInstruction() const override { return m_EndOfThread; }
    bool SupportsWriteMasks() const override { return m_Opcode == GEN4_GSIL_URB_WRITE; }
    void PrintCFG(CLIRString&) const override {}
    RETVAL Convert(CGen4CodeGeneratorContext& context) const override;
    // 2 (no key) for more than one destination or added source, or more slots than the key holds.
    RETVAL CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const override;

    using CGen4LIRInstruction::Initialize;
    // Data sources of one vec4 each, the header a whole GRF; destinations of a whole GRF each.
    virtual RETVAL Initialize(unsigned int sources, unsigned int destinations);

    GEN4_GSIL_OPCODE GetOpcode() const { return m_Opcode; }
    uint32_t GetURBOffset() const { return m_URBOffset; }
    bool GetComplete() const { return m_Complete; }
    bool GetUsed() const { return m_Used; }
    bool GetAllocate() const { return m_Allocate; }

private:
    CGen4GSURBInstruction(GEN4_GSIL_OPCODE opcode, unsigned int executionSize)
        : CGen4LIRInstruction(GEN4_LIR_GS_URB, executionSize), m_Opcode(opcode)
    {
    }

    RETVAL Convert_URB_WRITE(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_FF_SYNC(CGen4CodeGeneratorContext& context) const;
    RETVAL Send(CGen4CodeGeneratorContext& context, uint32_t p, uint32_t descriptor) const;

    GEN4_GSIL_OPCODE m_Opcode;
    uint32_t m_SourceCountAtCreation = 0;
    uint32_t m_DestCountAtCreation = 0;
    uint32_t m_URBOffset = 0;
    bool m_EndOfThread = false;
    bool m_Complete = false;
    bool m_Used = false;
    bool m_Allocate = false;
    G4HDL::EU_URB_SWIZZLE_CONTROL m_Swizzle = G4HDL::EU_URB_SWIZZLE_CONTROL_NONE;
};

} // namespace GHAL3D
