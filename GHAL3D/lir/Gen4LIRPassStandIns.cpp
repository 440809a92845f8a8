// The optimisation passes of the pass driver that are not written yet. Each leaves the LIR as it is
// and answers success, so that the driver's order, gates and allocation run over unchanged code; a
// pass's own file replaces its entry here.
#include "GHAL3D/lir/Gen4KernelFunctionList.h"

namespace GHAL3D
{

RETVAL CGen4LIRControlFlowGraph::PatternMatchReplace(CGen4LIRInstructionList*, CGen4SSAMappingTable*,
                                                     CGen4ShaderSymbolTable*)
{
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D
