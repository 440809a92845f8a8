// CGen6_0ChannelParallelShaderDecomposer: the instruction factories of render core 8, whose moves are
// real.
#include "GHAL3D/decomposer/Gen6ChannelParallelShaderDecomposer.h"

#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"

namespace GHAL3D
{

RETVAL CGen6_0ChannelParallelShaderDecomposer::CreateMoveInstruction(GEN4_CPIL_OPCODE opcode,
                                                                     unsigned int executionSize,
                                                                     unsigned int destinationSize,
                                                                     CGen4CPALUInstruction*& out)
{
    return CGen4CPALUInstruction::Create(GetPlatform(), opcode, executionSize, destinationSize, false, out);
}

RETVAL CGen6_0ChannelParallelShaderDecomposer::CreateFMADInstruction(unsigned int executionSize,
                                                                     unsigned int destinationSize, bool predicated,
                                                                     CGen4CPALUInstruction*& out)
{
    return CGen4CPALUInstruction::Create(GetPlatform(), GEN4_CPIL_FMAD, executionSize, destinationSize, predicated,
                                         out);
}

} // namespace GHAL3D
