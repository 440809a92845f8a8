// CGen4LIRDecomposerInterface: what the LIR layer asks of the decomposer that lowers a stage's shader
// IR: the lowering of each function into a kernel function's list, the scratch spill and fill code the
// register allocator inserts, and the questions the passes ask (execution size, global data, resource
// types, flow-control form). The stage decomposers implement it (GHAL3D/decomposer/Gen4ShaderDecomposer.h);
// the LIR passes and the register allocator see only this.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/isa/EUEnumerations.h"
#include "GHAL3D/kpal/Allocator.h"
#include "GHAL3D/lir/LIRArena.h"
#include "GHAL3D/shader/ShaderTokens.h"
#include "kstd/LinkedList.h"
#include "kstd/Object.h"

namespace GHAL3D
{

class CGen4LIRInstruction;
class CGen4LIRInstructionList;
class CGen4ShaderSymbolTable;
class CShaderFunction;
struct SGen4LIRInstructionFlags;

class CGen4LIRDecomposerInterface : public kSTD::CObject<CAllocator>
{
public:
    using CInstructionList = CLIRInstructionNodeList;
    using CIterator = CInstructionList::CIterator;

    virtual unsigned int GetExecutionSize() const = 0;
    virtual const void* GlobalData() const = 0;
    virtual SHADER_RESOURCE_TYPE GetShaderResourceType(unsigned int resource) const = 0;
    virtual bool UsesIPBasedFlowControl() const = 0;

    // Lowers one shader function (or the empty main function) into `list`.
    virtual RETVAL DecomposeFunction(CShaderFunction* function, CGen4LIRInstructionList* list) = 0;
    virtual RETVAL DecomposeNull(CGen4LIRInstructionList* list) = 0;

    // The scratch write of registers firstRegister.. (count) to scratch slot `slot`, and the read back.
    virtual RETVAL InsertRegSpill(const SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter,
                                  CGen4LIRInstructionList* list, CIterator& position, CInstructionList& block,
                                  unsigned int firstRegister, unsigned int count, unsigned int slot,
                                  CGen4ShaderSymbolTable* symbolTable) = 0;
    virtual RETVAL InsertRegFill(const SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter,
                                 CGen4LIRInstructionList* list, CIterator& position, CInstructionList& block,
                                 unsigned int firstRegister, unsigned int count, unsigned int slot, bool blockRead,
                                 CGen4ShaderSymbolTable* symbolTable) = 0;
};

} // namespace GHAL3D
