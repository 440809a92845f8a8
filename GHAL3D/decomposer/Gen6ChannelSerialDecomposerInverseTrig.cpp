// CGen6_0ChannelSerialShaderDecomposer: arc sine, arc cosine and arc tangent as scalar arithmetic per
// channel and dispatch half, the sequence the earlier generations use with the arc sine's final scale
// and offset as a multiply and an add; a saturated instruction clamps on its final move.
#include "GHAL3D/decomposer/Gen6ChannelSerialShaderDecomposer.h"

#include "GHAL3D/decomposer/ChannelSerialDecomposerSteps.h"

namespace GHAL3D
{

RETVAL
CGen6_0ChannelSerialShaderDecomposer::DecomposeInverseSinCosInstruction(const CShaderInstruction& instruction,
                                                                        CGen4LIRInstructionList* list)
{
    return cslowering::LowerInverseTrigonometry(*this, instruction, list,
                                                cslowering::ESequence::ArcSineOrCosine, true);
}

RETVAL
CGen6_0ChannelSerialShaderDecomposer::DecomposeInverseTanInstruction(const CShaderInstruction& instruction,
                                                                     CGen4LIRInstructionList* list)
{
    return cslowering::LowerInverseTrigonometry(*this, instruction, list, cslowering::ESequence::ArcTangent,
                                                true);
}

} // namespace GHAL3D
