// The channel-parallel sampler instruction of generation 6: every message has a header, and after the
// coordinate register each further parameter (level of detail, shadow reference, gradients, a second
// load parameter) goes into one channel of the following message registers at a position fixed per
// opcode. A payload position p is message register B + 1 + p / 4, channel p mod 4; a source position
// s is register source s / 4, channel s mod 4 of its swizzle.
#pragma once

#include "GHAL3D/lir/instructions/Gen4CPSampleInstruction.h"

namespace GHAL3D
{

class CGen6CPSampleInstruction final : public CGen4CPSampleInstruction
{
public:
    // The parameters with payload and source positions, in this order.
    enum EParameter : unsigned int
    {
        kSecondLoad = 0,
        kLevelOfDetail = 1,
        kReference = 2,
        kGather4Offsets = 3,
        kParameters = 4,
    };

    // Render core 8 only, else 8 and null; `coordinates` components with an array index (1 to 4).
    static RETVAL Create(PLATFORM_STR platform, GEN4_CPIL_OPCODE opcode, unsigned int coordinates, bool array,
                         unsigned int executionSize, unsigned int size, CGen6CPSampleInstruction*& out);
    static void Delete(CGen6CPSampleInstruction*& instruction);

    RETVAL Convert(CGen4CodeGeneratorContext& context) const override;
    using CGen4CPSampleInstruction::Initialize;
    RETVAL Initialize(unsigned int size) override;

    uint32_t GetPayloadParameterRegisters() const { return m_PayloadRegisters; }
    uint32_t GetPayloadPosition(EParameter p) const { return m_PayloadPosition[p]; }
    uint32_t GetSourcePosition(EParameter p) const { return m_SourcePosition[p]; }

private:
    CGen6CPSampleInstruction(GEN4_CPIL_OPCODE opcode, unsigned int executionSize, unsigned int coordinates, bool array)
        : CGen4CPSampleInstruction(opcode, executionSize), m_CoordinateCount(coordinates), m_Array(array)
    {
    }

    // Register sources before the header and the message type of the opcode; false without a row.
    bool Row(unsigned int& parameters, uint32_t& messageType) const;

    bool m_ReplicateLevelOfDetail = false;
    uint32_t m_PayloadPosition[kParameters] = {0, 0, 0, 0};
    uint32_t m_SourcePosition[kParameters] = {0, 0, 0, 0};
    uint32_t m_CoordinateCount;
    uint32_t m_PayloadRegisters = 0;
    bool m_Array;
};

} // namespace GHAL3D
