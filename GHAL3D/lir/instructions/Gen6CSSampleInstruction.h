// CGen6CSSampleInstruction: the channel-serial sampler message of render core 8. Two 18-entry maps
// describe the payload: the shader-source map names the parameter each register source carries, the
// message map the parameter each message position receives (the first 0 ends it). Convert walks the
// message map, finds the source of each position and writes the payload, so one converter serves
// every message; register allocation reads both maps to compute sources straight into their message
// registers. The header source (last) exists only when the message needs a header.
#pragma once

#include "GHAL3D/lir/instructions/Gen4CSSampleInstruction.h"
#include "GHAL3D/shader/ShaderTokens.h"

namespace GHAL3D
{

class CGen6CSSampleInstruction final : public CGen4CSSampleInstruction
{
public:
    static constexpr unsigned int kMapEntries = 18;

    // The parameter codes of the maps.
    enum EParameter : uint32_t
    {
        kNone = 0,
        kU = 1,
        kV = 2,
        kR = 3,
        kArrayIndex = 4,
        kSampleIndex = 5,
        kBiasOrLevel = 6,        // of the sample-with-bias and sample-with-level messages
        kCompareBiasOrLevel = 7, // of the compare forms
        kReference = 8,
        kDuDx = 9,
        kDuDy = 10,
        kDvDx = 11,
        kDvDy = 12,
        kDrDx = 13,
        kDrDy = 14,
        kLoadLevel = 16, // of the texel-load and resource-size messages
    };

    // Render core 8 only, else 8 and null. The unnamed arguments are taken and not kept.
    static RETVAL Create(PLATFORM_STR platform, GEN4_CSIL_OPCODE opcode, unsigned int coordinateCount, bool arrayFlag,
                         unsigned int executionSize, unsigned int operandSize, unsigned int, bool, bool, long offsetU,
                         long offsetV, long offsetR, unsigned int requestedChannelMask, bool, SHADER_CHANNEL,
                         CGen6CSSampleInstruction*& out);
    static void Delete(CGen6CSSampleInstruction*& instruction);

    CGen6CSSampleInstruction(PLATFORM_STR platform, GEN4_CSIL_OPCODE opcode, unsigned int coordinateCount,
                             bool arrayFlag, unsigned int executionSize, long offsetU, long offsetV, long offsetR,
                             unsigned int requestedChannelMask);
    ~CGen6CSSampleInstruction() override = default;

    // Only a message with a header can disable channels.
    void Prune(const CLIRBitSet& liveRegisters, const CLIRBitSet& liveFlags) override;
    RETVAL Convert(CGen4CodeGeneratorContext& context) const override;
    RETVAL CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const override;
    // Known parameters become immediates in their positions with the modifiers of the parameter
    // applied (the reference's for the reference, the address ones otherwise; as integers for the
    // texel-load and resource-size messages).
    RETVAL ConstantFolding(CGen4LIRInstruction*& replacement, CGen4SSAMappingTable* ssa,
                           CGen4RegImmedMap* constants) override;
    void UpdateRegDestinationSimdMaskTable(unsigned int destination, CSimdMaskTable& table) const override;
    // A texel offset, a requested mask other than 15, the sample-information messages or a source
    // channel select.
    bool IsHeaderRequired() const override;
    using CGen4CSSampleInstruction::Initialize;
    RETVAL Initialize(unsigned int size) override;

    virtual bool GetIndirectResourceEnable() const { return false; }
    virtual bool GetIndirectSamplerEnable() const { return false; }
    virtual bool IsUAVResource() const { return false; }
    virtual void SetIsUAVResource(bool) {}
    virtual bool IsSourceChannelSelectEnabled() const { return false; }
    virtual SHADER_CHANNEL GetSourceChannel() const { return SHADER_CHANNEL_X; }

    // Entry `index` (below 18) of the shader-source map and of the message map.
    void SetShaderSrc(unsigned int index, unsigned int code);
    void SetSendMrfSrc(unsigned int index, unsigned int code);
    unsigned int GetShaderSrc(unsigned int index) const { return index < kMapEntries ? m_ShaderSrc[index] : 0; }
    unsigned int GetSendMrfSrc(unsigned int index) const { return index < kMapEntries ? m_SendMrfSrc[index] : 0; }

    unsigned int GetCoordinateCount() const { return m_CoordinateCount; }
    bool GetArrayFlag() const { return m_ArrayFlag; }
    unsigned int GetRequestedChannelMask() const { return m_RequestedChannelMask; }
    // The offsets come from Create: they decide whether the layout has a header.
    void SetAddressOffsetImmediate(int64_t, int64_t, int64_t) = delete;
    // Register sources before the header.
    unsigned int ParameterSourceCount() const;
    // Whether the message's parameters are integers (texel loads, resource sizes).
    bool HasIntegerParameters() const;

private:
    // The source whose shader-source code is `code`, or false.
    bool SourceOf(uint32_t code, unsigned int& source) const;

    bool m_ArrayFlag;
    // The header decision Initialize took; the layout has the header source only with it.
    bool m_HasHeader = false;
    uint32_t m_RequestedChannelMask;
    uint32_t m_ShaderSrc[kMapEntries] = {};
    uint32_t m_SendMrfSrc[kMapEntries] = {};
    uint32_t m_CoordinateCount;
};

} // namespace GHAL3D
