// CGen4ShaderDecomposer: the base of the decomposers that turn shader functions into LIR instruction
// lists. Kernel functions call it to fill their lists and ask it which flow-control form the graph
// takes; the pass driver asks it for the execution size and for spill and fill code.
#pragma once

#include "GHAL3D/decomposer/Gen4ShaderSymbolTable.h"
#include "GHAL3D/isa/EUEnumerations.h"
#include "GHAL3D/lir/Gen4LIRBasicBlock.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/shader/ShaderFunction.h"

namespace GHAL3D
{

class CGen4ShaderDecomposer : public kSTD::CObject<CAllocator>
{
public:
    using CInstructionList = CGen4LIRBasicBlock::CInstructionList;
    using CIterator = CGen4LIRBasicBlock::CIterator;

    explicit CGen4ShaderDecomposer(const void* globalData) : m_pGlobalData(globalData) {}
    ~CGen4ShaderDecomposer() override;

    // The opaque global data handed to graphs and blocks.
    const void* GlobalData() const { return m_pGlobalData; }
    // The execution-size code of the compilation (4 = 16 channels).
    virtual unsigned int GetExecutionSize() const { return 0; }
    // True where the graph is built in the instruction-pointer form.
    virtual bool UsesIPBasedFlowControl() const { return false; }

    // Fill the list with the function's LIR, or with that of a compilation without shader functions.
    virtual RETVAL DecomposeFunction(CShaderFunction* function, CGen4LIRInstructionList* list);
    virtual RETVAL DecomposeNull(CGen4LIRInstructionList* list);

    // Scratch write of a spilled value after the position and scratch read before it; the base form
    // has no scratch messages and answers 2.
    virtual RETVAL InsertRegSpill(const SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter,
                                  CGen4LIRInstructionList* list, CIterator& position, CInstructionList& block,
                                  unsigned int value, unsigned int count, unsigned int slot,
                                  CGen4ShaderSymbolTable* symbols);
    virtual RETVAL InsertRegFill(const SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter,
                                 CGen4LIRInstructionList* list, CIterator& position, CInstructionList& block,
                                 unsigned int firstValue, unsigned int count, unsigned int slot, bool notScalar,
                                 CGen4ShaderSymbolTable* symbols);

protected:
    // The spill and fill instructions of the decomposers that have scratch messages
    // (Gen4ShaderDecomposerSpillFill.cpp): the store of `count` registers from `value` into scratch
    // register `slot` on (header: the symbol table's header register, two at execution size 4;
    // first MRF 2 at execution size 4, else 1) linked after the position, and the load back into
    // `firstValue` on (opcode 10, or 6 with `scattered`) linked before it. Both are added to the list
    // first, which owns them. 8 when out of memory.
    static RETVAL CreateRegSpill(PLATFORM_STR platform, unsigned int executionSize, const SGen4LIRInstructionFlags& flags,
                                 G4HDL::EU_QTR_CONTROL quarter, CGen4LIRInstructionList* list, CIterator& position,
                                 CInstructionList& block, unsigned int value, unsigned int count, unsigned int slot,
                                 const CGen4ShaderSymbolTable* symbols);
    static RETVAL CreateRegFill(PLATFORM_STR platform, unsigned int executionSize, const SGen4LIRInstructionFlags& flags,
                                G4HDL::EU_QTR_CONTROL quarter, CGen4LIRInstructionList* list, CIterator& position,
                                CInstructionList& block, unsigned int firstValue, unsigned int count, unsigned int slot,
                                bool scattered, const CGen4ShaderSymbolTable* symbols);

private:
    const void* m_pGlobalData;
};

} // namespace GHAL3D
