// What the channel-serial flow-control and loop lowerings share: labels and structured flow
// instructions, made once per IR instruction (never per pass) at the decomposer's execution size, the
// comparisons that feed them (first pass only), and a chain of steps that stops at the first result
// without the success bit.
#pragma once

#include "GHAL3D/decomposer/ChannelSerialDecomposerSteps.h"
#include "GHAL3D/lir/LIRTypes.h"

namespace GHAL3D
{
namespace cslowering
{

// The flag byte of the loop-end steps that must run for pixels that continued: NoCMask only.
constexpr uint8_t kLoopEndFlagByte = SGen4LIRInstructionFlags::kNoCMask;

inline SGen4LIRInstructionFlags LoopEndFlags()
{
    SGen4LIRInstructionFlags flags = g_cInitGen4LIRInstructionFlags;
    flags.Value = kLoopEndFlagByte;
    return flags;
}

// A label instruction carrying `label` as its marked immediate 0.
RETVAL EmitLabel(CGen4ChannelSerialShaderDecomposer& decomposer, unsigned int label,
                   CGen4LIRInstructionList* list);
// A flow instruction of `opcode`: `target` in its marked immediate 0 where the opcode has one; on a flag,
// flag slot 0 of the first pass as its flag source, inverted with `inverse`.
RETVAL EmitFlow(CGen4ChannelSerialShaderDecomposer& decomposer, GEN4_COMMONIL_OPCODE opcode, unsigned int target,
                  bool inverse, CGen4LIRInstructionList* list);
// One step of `instruction`'s operands in pass `pass` only.
RETVAL EmitInPass(CGen4ChannelSerialShaderDecomposer& decomposer, const CShaderInstruction& instruction,
                  const SStep& step, unsigned int pass, CGen4LIRInstructionList* list);
// A signed comparison into F: `left` against the immediate 0 by `comparison`.
SStep CompareWithZero(const SOperand& left, uint32_t comparison, uint8_t flagByte);

class CChain
{
public:
    template <class Step>
    CChain& Then(Step step)
    {
        if (Succeeded(m_Result))
        {
            m_Result = step();
        }
        return *this;
    }
    RETVAL Result() const { return m_Result; }

private:
    RETVAL m_Result = RETVAL_SUCCESS;
};

} // namespace cslowering
} // namespace GHAL3D
