// CGen4ShaderDecomposer: the base forms, which decompose nothing and insert no scratch code.
#include "GHAL3D/decomposer/Gen4ShaderDecomposer.h"

namespace GHAL3D
{

CGen4ShaderDecomposer::~CGen4ShaderDecomposer() {}

RETVAL CGen4ShaderDecomposer::DecomposeFunction(CShaderFunction*, CGen4LIRInstructionList*)
{
    return RETVAL_FAILURE;
}

RETVAL CGen4ShaderDecomposer::DecomposeNull(CGen4LIRInstructionList*)
{
    return RETVAL_FAILURE;
}

RETVAL CGen4ShaderDecomposer::InsertRegSpill(const SGen4LIRInstructionFlags&, G4HDL::EU_QTR_CONTROL,
                                             CGen4LIRInstructionList*, CIterator&, CInstructionList&, unsigned int,
                                             unsigned int, unsigned int, CGen4ShaderSymbolTable*)
{
    return RETVAL_FAILURE;
}

RETVAL CGen4ShaderDecomposer::InsertRegFill(const SGen4LIRInstructionFlags&, G4HDL::EU_QTR_CONTROL,
                                            CGen4LIRInstructionList*, CIterator&, CInstructionList&, unsigned int,
                                            unsigned int, unsigned int, bool, CGen4ShaderSymbolTable*)
{
    return RETVAL_FAILURE;
}

} // namespace GHAL3D
