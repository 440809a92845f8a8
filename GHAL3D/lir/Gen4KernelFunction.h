// CGen4KernelFunction: the LIR of one function of a shader (main program, subroutine or inlined
// function body): its instruction list, its control-flow graph and the function-wide dataflow sets.
// The kernel-function list makes one per shader function. Implementation: Gen4KernelFunction.cpp
// (life, queries, kill sets); Gen4KernelFunctionCreate.cpp (Create and Initialize, which run the
// decomposer through CGen4LIRDecomposerInterface).
#pragma once

#include "GHAL3D/lir/Gen4KernelCompilerControls.h"
#include "GHAL3D/lir/Gen4LIRControlFlowGraph.h"
#include "GHAL3D/shader/ShaderFunction.h"

namespace GHAL3D
{

class CGen4KernelFunctionList;
class CGen4LIRDecomposerInterface;

class CGen4KernelFunction : public kSTD::CObject<CAllocator>
{
public:
    // Makes the function, decomposes it and builds its graph: 8 when out of memory, else Initialize's
    // result; out null on failure.
    static RETVAL Create(PLATFORM_STR platform, CGen4KernelFunctionList* list, CShaderFunction* function,
                         CGen4LIRDecomposerInterface* decomposer, CGen4KernelFunction*& out);
    static void Delete(CGen4KernelFunction*& function);

    ~CGen4KernelFunction() override { FreeMembers(); }
    virtual RETVAL Initialize(CGen4LIRDecomposerInterface* decomposer);

    bool IsMainFunction() const { return m_pShaderFunction == nullptr || m_pShaderFunction->IsMain(); }
    bool IsRecursive() const { return m_pShaderFunction != nullptr && m_pShaderFunction->m_Recursion; }
    unsigned int GetNumCallSites() const { return m_pShaderFunction != nullptr ? m_pShaderFunction->m_CallSites : 0; }

    // 1 when the kill set has (or now has) count bits, 8 when it cannot take them.
    RETVAL ResizeKillSets(unsigned int count);
    // Empties the function's kill set, then those of the blocks, last block first; the last block
    // result (1 without blocks).
    RETVAL ClearKillSets();
    void SetInstructionIndexes(unsigned int* indexes)
    {
        if (m_pGraph != nullptr)
        {
            m_pGraph->SetInstructionIndexes(indexes);
        }
    }
    void Print() const {}
    void PrintCFG() const {}

    // Dataflow (Gen4LIRBasicBlockDataflow.cpp).
    // The blocks' def and use sets, their union as the static sets, copied into the with-callee sets.
    RETVAL ComputeStaticDefUseSets(unsigned int count);
    // The with-callee sets of every called function that is not a body, ORed into this one's.
    RETVAL AddCalleeDefUseSets();
    RETVAL UpdateBlockDefUseSets(unsigned int count);
    // The four entry- and exit-live sets get room for `count` bits (a larger set keeps its size); 8
    // when one cannot.
    RETVAL ResizeLivenessSets(unsigned int count);
    // Empties the four function liveness sets and the blocks' sets. 1.
    RETVAL ClearLivenessSets();

    // SSA construction.
    // The canonical exit-name map of `count` entries, each 0xFFFFFFFF; 8 when it cannot be made.
    RETVAL CreateCanonicalExitNameMap(unsigned int count);
    void DeleteCanonicalExitNameMap();
    // The canonical exit name of the register, 0xFFFFFFFF without one.
    uint32_t GetCanonicalExitName(unsigned int reg) const;
    // The graph's phis and renaming, then the nine function sets emptied
    // (GHAL3D/lir/Gen4LIRValueRenaming.cpp).
    RETVAL VirtualRegistersToValues(unsigned int executionSize, unsigned int count, CGen4ShaderSymbolTable* symbols,
                                    CGen4SSAMappingTable* table, bool singleBlock);
    RETVAL ValidateRegisterDependency(CGen4SSAMappingTable* table, bool annotate) const
    {
        return m_pGraph != nullptr ? m_pGraph->ValidateRegisterDependency(table, annotate) : RETVAL_SUCCESS;
    }

    CGen4KernelFunctionList* m_pList;
    CShaderFunction* m_pShaderFunction;
    CGen4LIRInstructionList* m_pInstructions = nullptr;
    CGen4LIRControlFlowGraph* m_pGraph = nullptr;
    CLIRBitSet m_KillSet;
    CLIRBitSet m_StaticDefSet;
    CLIRBitSet m_StaticUseSet;
    CLIRBitSet m_DefSet;
    CLIRBitSet m_UseSet;
    CLIRBitSet m_LiveInRegisterSet;
    CLIRBitSet m_LiveInFlagSet;
    CLIRBitSet m_LiveOutRegisterSet;
    CLIRBitSet m_LiveOutFlagSet;
    kSTD::CArray<unsigned int, CAllocator>* m_pCanonicalExitNameMap = nullptr;
    uint32_t m_CallSiteCounter = 0;
    PLATFORM_STR m_Platform;

    // Register allocation (GHAL3D/lir/regalloc/Gen4LIRLiveRanges.cpp): the graph's renaming, then the
    // nine function sets.
    RETVAL RenameWithLiveRanges(unsigned int liveRangeCount, CLIRDisjointSet* sets, CLIRBitSet& scratch,
                                kSTD::CArray<unsigned int, CAllocator>& payloadList,
                                unsigned int valueCount = 0xFFFFFFFFu);
    // The set rewritten to the live-range numbers of its members; an empty set stays as it is.
    static void RenameSetWithLiveRanges(CLIRDisjointSet* sets, CLIRBitSet& set, CLIRBitSet& scratch,
                                        unsigned int valueCount = 0xFFFFFFFFu);
    // The graph's renaming to registers, then the nine function sets shrunk to 0 bits
    // (regalloc/Gen4LIRSpillCosts.cpp).
    RETVAL RenameWithRegisters(const kSTD::CArray<unsigned int, CAllocator>& colours);

    // Optimisation passes over one function, called by the pass driver. Scalar detection (GHAL3D/lir/Gen4LIRScalarDetection.cpp) answers 1 when
    // it settled, 0 when not; SIMD reduction is in Gen4LIRSimdReduction.cpp.
    RETVAL DetectScalars(CGen4SSAMappingTable* table, CGen4ShaderSymbolTable* symbols);
    RETVAL DoSimdReduction(CGen4SSAMappingTable* table);
    RETVAL OptimizeIndirectConstantBufferLoads(CGen4ShaderSymbolTable* symbols, CGen4SSAMappingTable* table,
                                               INDIRECTCBOPTIMIZATION_MODE mode);

private:
    CGen4KernelFunction(PLATFORM_STR platform, CGen4KernelFunctionList* list, CShaderFunction* function)
        : m_pList(list), m_pShaderFunction(function), m_Platform(platform)
    {
    }
    // The destructor's work: the list and the graph released, the sets freed last first.
    void FreeMembers();
};

} // namespace GHAL3D
