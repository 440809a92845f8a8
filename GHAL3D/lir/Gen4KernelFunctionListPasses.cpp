// The list-level entry points of the optimisation passes: each walks the kernel functions in its
// order and hands each one to the pass's graph or function level.
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/Gen4KernelFunctionWalk.h"

namespace GHAL3D
{

namespace
{

// `pass(function)` for every function with a graph, in the given order; the recorder hears of every
// visit and its answer stands as the result.
template <class Pass>
RETVAL VisitFunctions(const CGen4KernelFunctionList& list, GEN4_LIR_PASS id, bool lastFirst, Pass pass)
{
    // Read once before the walk, as ForEachKernelFunction does for itself, and used below only to
    // bound the search for a function's position. The passes must not append functions to the
    // array while it is walked, since neither count would take them in.
    const unsigned int count = list.m_Functions.GetUsedExtent();
    return ForEachKernelFunction(list, lastFirst,
                                 [&](CGen4KernelFunction& f) -> RETVAL
                                 {
                                     // A function without a graph counts as a success, so the walk
                                     // goes on to the next one. It is left before the recorder is
                                     // reached, which therefore hears only of functions the pass
                                     // really ran on.
                                     if (f.m_pGraph == nullptr)
                                     {
                                         return RETVAL_SUCCESS;
                                     }
                                     RETVAL result = pass(f);
                                     // The recorder is told after the pass has run, so it receives
                                     // the pass's own result and can replace it. Without a
                                     // recorder that result goes to the walk unchanged.
                                     if (list.m_pStepRecorder != nullptr)
                                     {
                                         unsigned int index = 0;
                                         // The walk hands over the function but not its position,
                                         // so the position is found again by comparing pointers.
                                         // Empty positions are counted: in an array of main, null,
                                         // f, the function f is reported as index 2, whichever
                                         // direction the walk takes.
                                         while (index < count && list.m_Functions.GetElement(index) != &f)
                                         {
                                             ++index;
                                         }
                                         // The value returned here decides whether the walk
                                         // continues: an answer without the success bit stops it
                                         // even when the pass succeeded, and a successful answer
                                         // lets it go on after a pass that failed.
                                         result = list.m_pStepRecorder->Visit(id, index, result);
                                     }
                                     return result;
                                 });
}

} // namespace

RETVAL CGen4KernelFunctionList::SSACopyPropagation(CGen4SSAMappingTable* table, CLIRBitSet& phiRegisters)
{
    // One phi register set serves the whole list; it is not rebuilt between functions, so it has
    // to cover the phis of all of them before the call.
    return VisitFunctions(*this, GEN4_LIR_PASS_COPY_PROPAGATION, false,
                          [&](CGen4KernelFunction& f)
                          { return f.m_pGraph->SSACopyPropagation(f.m_pInstructions, table, phiRegisters); });
}

RETVAL CGen4KernelFunctionList::OptimizeIndirectConstantBufferLoads(CGen4ShaderSymbolTable* symbols,
                                                                    CGen4SSAMappingTable* table,
                                                                    INDIRECTCBOPTIMIZATION_MODE mode)
{
    // The mode is checked ahead of the walk, so a bad one fails even for a list with no functions
    // and leaves every function as it was. Mode 5 is the last one let through.
    if (mode >= INDIRECTCBOPTIMIZATION_INVALID_6)
    {
        return RETVAL_FAILURE;
    }
    // This pass is entered through the function, not its graph, yet VisitFunctions still skips a
    // function that has no graph.
    return VisitFunctions(*this, GEN4_LIR_PASS_INDIRECT_CB_LOADS, false,
                          [&](CGen4KernelFunction& f)
                          { return f.OptimizeIndirectConstantBufferLoads(symbols, table, mode); });
}

RETVAL CGen4KernelFunctionList::PatternMatchReplace(CGen4SSAMappingTable* table, CGen4ShaderSymbolTable* symbols)
{
    // Last to first: with three filled positions the visits go 2, 1, 0, so the main program at
    // index 0 is handled after the functions behind it. A failure at index 2 leaves main
    // untouched.
    return VisitFunctions(*this, GEN4_LIR_PASS_PATTERN_REPLACE, true,
                          [&](CGen4KernelFunction& f)
                          { return f.m_pGraph->PatternMatchReplace(f.m_pInstructions, table, symbols); });
}

RETVAL CGen4KernelFunctionList::ConstantFolding(CGen4SSAMappingTable* table)
{
    return VisitFunctions(*this, GEN4_LIR_PASS_CONSTANT_FOLDING, true,
                          [&](CGen4KernelFunction& f) { return f.m_pGraph->ConstantFolding(f.m_pInstructions, table); });
}

RETVAL CGen4KernelFunctionList::ValueNumbering(unsigned int executionSize, CGen4SSAMappingTable* table,
                                               CLIRBitSet& phiRegisters)
{
    // Takes the instruction list along with the graph, as the other graph passes do; both must
    // belong to the same function, which is why each is read from f and not captured outside.
    return VisitFunctions(
        *this, GEN4_LIR_PASS_VALUE_NUMBERING, false, [&](CGen4KernelFunction& f)
        { return f.m_pGraph->ValueNumbering(executionSize, f.m_pInstructions, table, phiRegisters); });
}

RETVAL CGen4KernelFunctionList::OptimizeFmov(unsigned int valueCount)
{
    return VisitFunctions(*this, GEN4_LIR_PASS_FLOAT_MOVES, false,
                          [&](CGen4KernelFunction& f) { return f.m_pGraph->OptimizeFmov(valueCount, f.m_pInstructions); });
}

RETVAL CGen4KernelFunctionList::Peephole(CGen4SSAMappingTable* table, CGen4ShaderSymbolTable* symbols)
{
    return VisitFunctions(*this, GEN4_LIR_PASS_PEEPHOLE, true,
                          [&](CGen4KernelFunction& f)
                          { return f.m_pGraph->Peephole(f.m_pInstructions, table, symbols); });
}

RETVAL CGen4KernelFunctionList::MergeLoadBufferInstruction(CGen4LIRDecomposerInterface* decomposer,
                                                           CGen4ShaderSymbolTable* symbols)
{
    return VisitFunctions(*this, GEN4_LIR_PASS_LOAD_BUFFER_MERGING, false,
                          [&](CGen4KernelFunction& f)
                          { return f.m_pGraph->MergeLoadBufferInstruction(decomposer, symbols, f.m_pInstructions); });
}

RETVAL CGen4KernelFunctionList::ReorderInstructions(unsigned int valueCount, unsigned int executionSize,
                                                    unsigned int maxGrfCount, CGen4ShaderSymbolTable* symbols,
                                                    bool keepAtomicGroups)
{
    // The GRF limit and the atomic group switch are the same for every function; nothing is scaled
    // to the size of a single one.
    return VisitFunctions(*this, GEN4_LIR_PASS_REORDERING, false,
                          [&](CGen4KernelFunction& f)
                          {
                              return f.m_pGraph->ReorderInstructions(valueCount, executionSize, maxGrfCount, symbols,
                                                                     f.m_pInstructions, keepAtomicGroups);
                          });
}

bool CGen4KernelFunctionList::MainFunctionHasLoops() const
{
    // The extent is tested before position 0 is read, so an empty list gives null here and the
    // answer is false, as it is for an empty position 0.
    const CGen4KernelFunction* main = m_Functions.GetUsedExtent() != 0 ? m_Functions.GetElement(0) : nullptr;
    return main != nullptr && main->m_pGraph != nullptr && main->m_pGraph->m_HasLoops != 0;
}

RETVAL CGen4KernelFunctionList::LoopInvariantCodeMotion(CGen4ShaderSymbolTable* symbols, CGen4SSAMappingTable* table,
                                                        unsigned int grfGranule, unsigned int maxGrfCount)
{
    // Only function 0 decides. Loops found solely in a subroutine do not start the pass, while one
    // loop in main sends every function with a graph through it, including those without loops of
    // their own.
    if (!MainFunctionHasLoops())
    {
        return RETVAL_SUCCESS;
    }
    return VisitFunctions(*this, GEN4_LIR_PASS_LOOP_INVARIANT_MOTION, false,
                          [&](CGen4KernelFunction& f)
                          {
                              return f.m_pGraph->LoopInvariantCodeMotion(f.m_pInstructions, symbols, table, grfGranule,
                                                                         maxGrfCount);
                          });
}

RETVAL CGen4KernelFunctionList::MarkAtomics()
{
    // Uses the plain walk instead of VisitFunctions, so a step recorder is not told of these
    // visits. The walk's result can be dropped because the step below returns success on every
    // path.
    ForEachKernelFunction(*this, false,
                          [](CGen4KernelFunction& f) -> RETVAL
                          {
                              // The graph test sits in the loop condition, so a function without a
                              // graph runs no iteration and GetBlockCount is not called on null.
                              for (unsigned int b = 0; f.m_pGraph != nullptr && b < f.m_pGraph->GetBlockCount(); ++b)
                              {
                                  CGen4LIRBasicBlock* block = f.m_pGraph->GetBlock(b);
                                  // A graph can have empty block positions below its block count,
                                  // so each block is tested before use.
                                  if (block != nullptr)
                                  {
                                      block->MarkAtomics();
                                  }
                              }
                              return RETVAL_SUCCESS;
                          });
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D
