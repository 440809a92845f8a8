// CGen6_0GeometryShaderDecomposer: stream output (SVBI limits and write-back, the buffer writes of a
// completed primitive, the streamed-primitive count). Until these are written every one refuses (2).
#include "GHAL3D/decomposer/Gen6_0GeometryShaderDecomposer.h"

namespace GHAL3D
{

RETVAL CGen6_0GeometryShaderDecomposer::ReadSVBI(CGen4LIRInstructionList*)
{
    return RETVAL_FAILURE;
}

RETVAL CGen6_0GeometryShaderDecomposer::StreamOutput(CGen4LIRInstructionList*)
{
    return RETVAL_FAILURE;
}

RETVAL CGen6_0GeometryShaderDecomposer::WriteSVBI(bool, CGen4LIRInstructionList*)
{
    return RETVAL_FAILURE;
}

RETVAL CGen6_0GeometryShaderDecomposer::SetNumSOPrimsWritten(CGen4LIRInstructionList*)
{
    return RETVAL_FAILURE;
}

RETVAL CGen6_0GeometryShaderDecomposer::StreamOutputBufferWrite(unsigned int, unsigned int, bool, bool, bool, bool,
                                                                CGen4LIRInstructionList*)
{
    return RETVAL_FAILURE;
}

RETVAL CGen6_0GeometryShaderDecomposer::GenerateCGen4GSSvbWriteInstruction(unsigned int, unsigned int, bool, bool,
                                                                           bool, bool, unsigned int,
                                                                           CGen4LIRInstructionList*)
{
    return RETVAL_FAILURE;
}

} // namespace GHAL3D
