// The generation 6 channel-serial load of a raw or structured buffer: one 32-bit value per pixel,
// read through the render cache's dword scattered message at the pixel's byte offset.
//
// Sources: the byte offsets (the operand size in registers), then the header (one register). An
// indirect-resource load carries two more one-register sources before the header: the resource
// indices (one dword each) and the selector, whose first word names the dword that holds the
// resource index; the run-time descriptor then clamps that index and adds it to the descriptor.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"
#include "GHAL3D/shader/ShaderTokens.h"

namespace GHAL3D
{

class CGen6CSLdInstruction final : public CGen4LIRInstruction
{
public:
    // The largest resource index a load names.
    static constexpr unsigned int kLastResourceIndex = 127;

    // No platform check; 8 when out of memory, 2 for an opcode other than 139 or 140.
    static RETVAL Create(GEN4_CSIL_OPCODE opcode, unsigned int executionSize, unsigned int operandSize,
                         unsigned int value, bool indirectResource, CGen6CSLdInstruction*& out);
    static void Delete(CGen6CSLdInstruction*& instruction);

    CGen6CSLdInstruction(GEN4_CSIL_OPCODE opcode, unsigned int executionSize, unsigned int value,
                         bool indirectResource, SHADER_TYPE shaderType);
    ~CGen6CSLdInstruction() override = default;

    bool ExtendSourceLiveRanges() const override { return true; }
    bool SupportsLocalValueNumbering() const override { return m_LocalValueNumbering; }
    bool IsDestinationRegIntermediate(unsigned int destination) const override { return destination == 1; }
    bool IsDynamicDescriptorNeeded() const override { return m_IndirectResource; }
    // a0.0 = `descriptor` + the resource index the selector names, clamped to `lastIndex`.
    RETVAL ConvertDynamicDescriptor(CGen4CodeGeneratorContext& context, unsigned int descriptor,
                                    unsigned int lastIndex) const override;
    RETVAL Convert(CGen4CodeGeneratorContext& context) const override;
    RETVAL CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const override;
    void Print(CLIRDisjointSet*, unsigned int, CLIRString*) const override {}

    bool GetIndirectResourceEnable() const { return m_IndirectResource; }
    using CGen4LIRInstruction::Initialize;
    virtual RETVAL Initialize(unsigned int size);

    GEN4_CSIL_OPCODE GetOpcode() const { return m_Opcode; }
    // Only the resource file (5) is taken.
    void SetRegFile(SHADER_REGISTER_FILE file)
    {
        if (file == SHADER_FILE_RESOURCE)
        {
            m_RegFile = file;
        }
    }
    SHADER_REGISTER_FILE GetRegFile() const { return m_RegFile; }
    // 0 to 127 for the loads; another opcode keeps only 0.
    void SetResourceIndex(unsigned int index);
    unsigned int GetResourceIndex() const { return m_ResourceIndex; }
    SHADER_TYPE GetShaderType() const { return m_ShaderType; }
    unsigned int GetValue() const { return m_Value; }

    RETVAL Convert_LD_RAW_OR_STRUCTURED_UNTYPED(CGen4CodeGeneratorContext& context) const;

private:
    bool IsLoadOpcode() const { return m_Opcode == GEN4_CSIL_LD_RAW || m_Opcode == GEN4_CSIL_LD_STRUCTURED; }

    GEN4_CSIL_OPCODE m_Opcode;
    uint32_t m_ResourceIndex = 0;
    uint32_t m_ChannelMask = kAllChannels;
    SHADER_REGISTER_FILE m_RegFile = SHADER_FILE_NONE;
    bool m_LocalValueNumbering = false;
    SHADER_TYPE m_ShaderType;
    bool m_IndirectResource;
    uint32_t m_Value;
};

} // namespace GHAL3D
