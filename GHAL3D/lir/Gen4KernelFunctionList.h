// CGen4KernelFunctionList: the LIR of one shader being compiled, one kernel function per reachable
// shader function (at the function's index; 0 is the main program) and one per function body (in the
// function-body table, keyed by the body's number). A kernel program creates it, the pass driver
// transforms it and emission writes it out. Implementation: Gen4KernelFunctionList.cpp (life and
// look-ups); Gen4KernelFunctionCreate.cpp (Create and Initialize, which run the decomposer through
// CGen4LIRDecomposerInterface).
#pragma once

#include "GHAL3D/hdl/KernelHardwareCapabilities.h"
#include "GHAL3D/kernel/KernelCompilerControls.h"
#include "GHAL3D/lir/Gen4KernelFunction.h"
#include "GHAL3D/lir/Gen4PassDriverSteps.h"
#include "GHAL3D/shader/Shader.h"
#include "kstd/HashTable.h"

namespace GHAL3D
{

class CGen4LIRInterferenceGraph;

class CGen4KernelFunctionList : public kSTD::CObject<CAllocator>
{
public:
    using CFunctionArray = kSTD::CArray<CGen4KernelFunction*, CAllocator>;
    using CBodyTable = kSTD::CHashTable<unsigned int, CGen4KernelFunction*, CAllocator>;

    // Makes the list and a kernel function for every function of the shader (one main function
    // without shader): 8 when out of memory, else Initialize's result; out null on failure.
    static RETVAL Create(PLATFORM_STR platform, const CShader* shader, const SKernelCompilerControls& controls,
                         CGen4LIRDecomposerInterface* decomposer, CGen4KernelFunctionList*& out);
    static void Delete(CGen4KernelFunctionList*& list);

    ~CGen4KernelFunctionList() override { FreeMembers(); }
    // Function bodies first, each after the bodies it calls (2 for a null callee and for bodies that
    // wait on each other in a cycle), then every other reachable function at its index.
    virtual RETVAL Initialize(const CShader* shader, CGen4LIRDecomposerInterface* decomposer);

    // The first function at index 1 or above made for shader function `number`; null when none.
    CGen4KernelFunction* GetFunctionByNumber(unsigned int number) const;
    // The function a call names by its label (through the shader's label map; else the label is
    // the function's number); null when none.
    CGen4KernelFunction* GetFunctionByLabel(unsigned int label) const;
    // The kernel function of function body `number`; null when absent.
    CGen4KernelFunction* GetFunctionBodyByNumber(unsigned int number) const;
    void Print() const {}
    void PrintCFG() const {}

    // Dataflow over every function of the array (empty positions skipped); Gen4LIRBasicBlockDataflow.cpp.
    // Static def and use sets, then the callees' sets added in until nothing changes, then the blocks'
    // sets again.
    RETVAL ComputeDefUseSets(unsigned int count);
    // Kill sets of the functions other than main, swept until no function's kill set grows.
    RETVAL ComputeKillSets(unsigned int count);
    // Sweeps until no function changes, then one final sweep with pruning and the parallel sets.
    RETVAL ComputeLivenessSets(unsigned int count, bool channelMasks, bool parallel);
    RETVAL RemoveDeadInstructions();
    // On the first function.
    RETVAL InsertInitInstructions(unsigned int registerLimit, unsigned int flagLimit);

    // SSA construction. Entry phis and exit copies for the registers shared between functions, then
    // every function's phis and renaming (GHAL3D/lir/Gen4LIRValueRenaming.cpp).
    RETVAL VirtualRegistersToValues(unsigned int executionSize, unsigned int count, CGen4ShaderSymbolTable* symbols,
                                    CGen4SSAMappingTable* table);
    // Empties the set (its size kept) and adds every phi's values; Gen4LIRControlFlowGraphSSA.cpp.
    RETVAL FindPhiFunctionRegs(CLIRBitSet& set) const;
    // Every definition and use recorded again, functions last first.
    void RefreshSSAMappingTable(CGen4SSAMappingTable* table) const;
    // The definition map made anew for `count` values with every definition, position and block.
    RETVAL RefreshSSARegDefMappingTable(unsigned int count, CGen4SSAMappingTable* table) const;

    CFunctionArray m_Functions;
    CBodyTable m_FunctionBodies{53};
    CLIRBitSet m_FlagSourceValues;
    const CShader* m_pShader = nullptr;
    SKernelCompilerControls m_Controls;
    PLATFORM_STR m_Platform;

    // Register allocation (GHAL3D/lir/regalloc/Gen4LIRLiveRanges.cpp). One live-range number per value,
    // phi webs united, fixed registers first and keeping their numbers, the registers of every
    // multi-register operand on consecutive numbers (see SeparateValueBlocks); the symbol table's
    // live-range counter ends as the node count. `sets` holds one element per value. 8 when a set
    // cannot be sized.
    RETVAL Renumber(CGen4ShaderSymbolTable* symbols, CLIRDisjointSet* sets);
    // Before the value forest is made, so that renumbering can give the registers of every operand
    // consecutive live ranges: every slot of a multi-register source that its instruction does not
    // read gets a value of its own (placed by renumbering where the operand needs it), and a register
    // operand whose values cannot be consecutive (the phi webs put them after other values) takes new
    // values with one-register copies, in front of the instruction for a source and behind it for a
    // destination. New values come from the symbol table's counter. 8 when storage is missing.
    RETVAL SeparateValueBlocks(CGen4ShaderSymbolTable* symbols, unsigned int executionSize);
    // Every operand and liveness set from values to live ranges; end-of-thread payload registers
    // appended to the list. 8 when a set or the list cannot grow.
    RETVAL RenameWithLiveRanges(unsigned int liveRangeCount, CLIRDisjointSet* sets,
                                kSTD::CArray<unsigned int, CAllocator>& payloadList,
                                unsigned int valueCount = 0xFFFFFFFFu);
    // Graph building alternated with coalescing passes (GHAL3D/lir/regalloc/Gen4LIRCoalescing.cpp), in
    // the modes of the compiler controls' byte 1 bits 0-2: copies and predicated writes, then splits, then joins and
    // coalescable sends, each repeated with a fresh build until a pass unites nothing. 2 when no
    // end-of-thread instruction is met (shader type other than 3), 8 when storage is missing.
    RETVAL BuildCoalesce(CGen4ShaderSymbolTable* symbols, CLIRDisjointSet* sets, CGen4LIRInterferenceGraph* graph,
                         bool divergent, bool flagQuarterAlignment);
    // Every block's Build, functions in order and blocks last first; the end-of-thread count summed.
    RETVAL BuildBlocks(CGen4ShaderSymbolTable* symbols, CLIRDisjointSet* sets, CGen4LIRInterferenceGraph* graph,
                       bool firstPass, bool divergent, bool flagQuarterAlignment, void* storage,
                       unsigned int& endOfThreadCount);
    // Every block's Coalesce with the given switches (joins also switch the coalescable sends).
    RETVAL CoalesceBlocks(bool copies, bool splits, bool joins, bool endOfThread, CGen4ShaderSymbolTable* symbols,
                          CLIRDisjointSet* sets, CGen4LIRInterferenceGraph* graph, bool& changed);
    // The one-register exit copies of every subroutine merged into whole-value copies by the sizes its
    // callers read (through phis), repeated while a merge raises sizes (Gen4LIRCoalescing.cpp). The
    // main function is never changed. 8 when the size table cannot be had.
    RETVAL MergeRegisterCopies(unsigned int valueCount, unsigned int executionSize);
    // The generation gate of the alignment classes (Gen4LIRAlignment.cpp), first function only: on
    // render core 8 the block pass when its graph has exactly one block, above it every block (last
    // first), below it nothing. `sets` maps operands to live ranges (first `setCount` elements; the
    // list itself does not keep the forest). 1.
    RETVAL SetupGrfAlignmentRestrictions(CGen4LIRInterferenceGraph* graph, CLIRDisjointSet* sets, unsigned int setCount,
                                         unsigned int executionSize);

    // The pass driver (GHAL3D/lir/Gen4PassDriver.cpp): dominance, dataflow and SSA construction,
    // the optimisation passes the controls switch on, message registers, then rounds of GRF colouring
    // with spilling. Outs: whether the maximum budget was reached, the GRF count, the flag registers
    // colouring may use and the register pressure. The rounds end with 2 when the spill set holds
    // only ranges that must not spill, or after kGen4MaxAllocationRounds rounds.
    RETVAL VirtualRegistersToRegisters(CGen4EURegisterAllocator* allocator, bool spillingAllowed,
                                       CGen4LIRDecomposerInterface* decomposer, CGen4ShaderSymbolTable* symbols,
                                       const S3DKernelHardwareCapabilities& capabilities, unsigned int maxGrfCount,
                                       unsigned int granule, unsigned int flagRegisterCount, bool& spillFlag,
                                       unsigned int& grfCount, unsigned int& usedFlagRegisterCount,
                                       unsigned int& pressure, SHADER_TYPE shaderType);

    // Emission (Gen4LIREmission.cpp): empties the context's current block-end array, then every
    // function's graph in array order (empty positions skipped); the first failure stops it.
    RETVAL Convert(CGen4CodeGeneratorContext& context) const;

    // Optimisation passes over all functions, called by the pass driver.
    RETVAL OptimizeConstantBufferLoads(unsigned int valueCount, unsigned int executionSize,
                                       CGen4ShaderSymbolTable* symbols, const S3DKernelHardwareCapabilities& capabilities,
                                       bool firstPass, bool secondPass);
    RETVAL OptimizeReplicateInstructions(unsigned int valueCount);

    // The list-level entry points of the optimisation passes (Gen4KernelFunctionListPasses.cpp). Each
    // hands every function (empty positions and functions without a graph skipped) to its graph or
    // function level, first to last unless said, and returns the first result without the success
    // bit, visiting no further function; 1 when there is none.
    RETVAL SSACopyPropagation(CGen4SSAMappingTable* table, CLIRBitSet& phiRegisters);
    // A mode of 6 or more: 2 before any function.
    RETVAL OptimizeIndirectConstantBufferLoads(CGen4ShaderSymbolTable* symbols, CGen4SSAMappingTable* table,
                                               INDIRECTCBOPTIMIZATION_MODE mode);
    // Last to first.
    RETVAL PatternMatchReplace(CGen4SSAMappingTable* table, CGen4ShaderSymbolTable* symbols);
    // Last to first.
    RETVAL ConstantFolding(CGen4SSAMappingTable* table);
    RETVAL ValueNumbering(unsigned int executionSize, CGen4SSAMappingTable* table, CLIRBitSet& phiRegisters);
    RETVAL OptimizeFmov(unsigned int valueCount);
    // Last to first.
    RETVAL Peephole(CGen4SSAMappingTable* table, CGen4ShaderSymbolTable* symbols);
    RETVAL MergeLoadBufferInstruction(CGen4LIRDecomposerInterface* decomposer, CGen4ShaderSymbolTable* symbols);
    RETVAL ReorderInstructions(unsigned int valueCount, unsigned int executionSize, unsigned int maxGrfCount,
                               CGen4ShaderSymbolTable* symbols, bool keepAtomicGroups);
    // Only when function 0's graph has loops (1 at once otherwise).
    RETVAL LoopInvariantCodeMotion(CGen4ShaderSymbolTable* symbols, CGen4SSAMappingTable* table,
                                   unsigned int grfGranule, unsigned int maxGrfCount);
    // Every block of every function, in array order; block results are not looked at. 1.
    RETVAL MarkAtomics();
    // Whether function 0 has a graph with loops.
    bool MainFunctionHasLoops() const;

    // Told of every step the pass driver runs when set (tests set it; null in the plug-in).
    CGen4PassDriverStepRecorder* m_pStepRecorder = nullptr;
    void ReportStep(GEN4_PASS_DRIVER_STEP step, uint32_t detail = 0) const
    {
        if (m_pStepRecorder != nullptr)
        {
            m_pStepRecorder->Step(step, detail);
        }
    }

    // Allocation rounds (regalloc/): spill costs (Gen4LIRSpillCosts.cpp), colouring
    // (Gen4LIRSimplifySelect.cpp), renaming to registers, spill code and its clean-up
    // (Gen4LIRSpilling.cpp), MRF allocation (Gen4LIRMrfAllocation.cpp).
    // Every function's graph, while the status holds.
    RETVAL SpillCosts(kSTD::CArray<float, CAllocator>& costs, kSTD::CArray<bool, CAllocator>& noSpill,
                      unsigned int* pressure);
    // Simplify and select within the GRF and flag budgets: colours of every live range (fixed
    // registers on themselves, end-of-thread payloads at the top), the uncoloured ones in the spilled
    // set with their class's flag raised; the register end raised to colour + size. 2 for a node of
    // neither class, 8 when out of memory.
    RETVAL SimplifySelect(CGen4ShaderSymbolTable* symbols, unsigned int grfBudget, unsigned int flagBudget,
                          const kSTD::CArray<float, CAllocator>& costs, const kSTD::CArray<bool, CAllocator>& noSpill,
                          const kSTD::CArray<unsigned int, CAllocator>& payloads,
                          kSTD::CArray<unsigned int, CAllocator>& colours, kSTD::CSparseSet<CAllocator>& spilled,
                          bool& grfSpill, bool& flagSpill, CGen4LIRInterferenceGraph* graph, unsigned int& registerEnd,
                          bool rotateStart, unsigned int reserved);
    RETVAL RenameWithRegisters(const kSTD::CArray<unsigned int, CAllocator>& colours);
    // Scratch slots for the spilled GRF values and GRF homes for the spilled flags, then every
    // function's spill code. With the no-spill marks given, values all of whose registers are no-spill
    // are left out, and a set with nothing else answers 2 with nothing inserted.
    RETVAL SpillCode(CGen4LIRDecomposerInterface* decomposer, CGen4ShaderSymbolTable* symbols,
                     CGen4LIRInterferenceGraph* graph, kSTD::CSparseSet<CAllocator>& spillSet,
                     const kSTD::CArray<bool, CAllocator>* noSpill = nullptr);
    RETVAL SpillCodeCleanup(CGen4LIRDecomposerInterface* decomposer, unsigned int flagCount, unsigned int grfCount);
    RETVAL AllocateMrfRegisters(bool spillingAllowed, bool spilled, CGen4EURegisterAllocator* allocator,
                                unsigned int valueCount, unsigned int executionSize,
                                const S3DKernelHardwareCapabilities& caps);

private:
    CGen4KernelFunctionList(PLATFORM_STR platform, const SKernelCompilerControls& controls)
        : m_Controls(controls), m_Platform(platform)
    {
    }
    // The destructor's work: functions released last index first, then the bodies, then the storage.
    void FreeMembers();
};

} // namespace GHAL3D
