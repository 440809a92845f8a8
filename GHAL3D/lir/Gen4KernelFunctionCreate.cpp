// Creation of kernel functions and of the kernel-function list: the steps that run the decomposer
// over every shader function and build each function's control-flow graph. Function bodies are made
// first, each after the bodies it calls, so that a body call finds its callees' graphs.
#include "GHAL3D/lir/Gen4LIRDecomposerInterface.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"

namespace GHAL3D
{

// Builds kernel functions and the list that holds them. Each function gets an instruction list and
// a graph, is filled by the decomposer, and then has its graph built from those instructions. The
// list first makes the function bodies in callee-first order, keyed by function index, and then
// the remaining reached functions, stored by their position in the shader. A failing step ends the
// work and its result is passed up.
RETVAL CGen4KernelFunction::Create(PLATFORM_STR platform, CGen4KernelFunctionList* list, CShaderFunction* function,
                                   CGen4LIRDecomposerInterface* decomposer, CGen4KernelFunction*& out)
{
    return FinishCreate(new CGen4KernelFunction(platform, list, function),
                        [&](CGen4KernelFunction& made) { return made.Initialize(decomposer); }, out);
}

// The order matters: the decomposer writes into m_pInstructions, and Build then reads that list. A
// null shader function takes the DecomposeNull path. Nothing is released here on failure;
// FreeMembers does that when the object is destroyed.
RETVAL CGen4KernelFunction::Initialize(CGen4LIRDecomposerInterface* decomposer)
{
    if (decomposer == nullptr)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = CGen4LIRInstructionList::Create(m_pInstructions);
    if (Succeeded(result))
    {
        result = CGen4LIRControlFlowGraph::Create(m_Platform, decomposer->GlobalData(), this, m_pGraph);
    }
    if (Succeeded(result))
    {
        result = m_pShaderFunction != nullptr ? decomposer->DecomposeFunction(m_pShaderFunction, m_pInstructions)
                                              : decomposer->DecomposeNull(m_pInstructions);
    }
    return Succeeded(result) ? m_pGraph->Build(m_pInstructions, decomposer->UsesIPBasedFlowControl()) : result;
}

RETVAL CGen4KernelFunctionList::Create(PLATFORM_STR platform, const CShader* shader,
                                       const SKernelCompilerControls& controls, CGen4LIRDecomposerInterface* decomposer,
                                       CGen4KernelFunctionList*& out)
{
    return FinishCreate(new CGen4KernelFunctionList(platform, controls),
                        [&](CGen4KernelFunctionList& made) {
                            // Recorded before Initialize runs, and also when the shader is null, a
                            // case in which Initialize does not set it.
                            made.m_pShader = shader;
                            return made.Initialize(shader, decomposer);
                        },
                        out);
}

namespace
{

// A null entry counts as not reached, so callers can skip it without a separate check.
bool Reachable(const CShaderFunction* f)
{
    return f != nullptr && f->m_Reached;
}

// A function body waits while one of its callees is a body not yet made; a null callee is 2.
RETVAL Waits(const CShaderFunction& f, const CLIRBitSet& finished, bool& waits)
{
    waits = false;
    for (unsigned int k = 0; k < f.m_Callees.GetUsedExtent(); ++k)
    {
        const CShaderFunction* callee = f.m_Callees.GetElement(k);
        if (callee == nullptr)
        {
            return RETVAL_FAILURE;
        }
        // Only callees that are bodies hold a function back. The scan continues after the first
        // match, so a null callee later in the list is still reported as a failure.
        if (callee->IsFunctionBody() && !finished.Test(callee->GetIndex()))
        {
            waits = true;
        }
    }
    return RETVAL_SUCCESS;
}

} // namespace

RETVAL CGen4KernelFunctionList::Initialize(const CShader* shader, CGen4LIRDecomposerInterface* decomposer)
{
    // Without a shader the list gets a single function, made with a null shader function and
    // stored at index 0.
    if (shader == nullptr)
    {
        CGen4KernelFunction* main = nullptr;
        const RETVAL result = CGen4KernelFunction::Create(m_Platform, this, nullptr, decomposer, main);
        if (Succeeded(result) && !m_Functions.SetElement(0, main))
        {
            CGen4KernelFunction::Delete(main);
            return RETVAL_OUT_OF_MEMORY;
        }
        return result;
    }
    m_pShader = shader;
    const auto* functions = shader->GetFunctions();
    const unsigned int count = functions != nullptr ? functions->GetUsedExtent() : 0;
    const CShaderFunctionBodyDecl* bodies = shader->GetFunctionBodyDeclarations();
    if (bodies != nullptr && bodies->HasDeclarations())
    {
        CLIRBitSet finished;
        // The extra bit makes room for an index equal to the body count.
        finished.Create(bodies->GetCount() + 1);
        if (finished.GetSize() != bodies->GetCount() + 1)
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        // Repeats passes over all functions until none is waiting. If A calls B, B calls C and
        // they are listed in that order, the first pass makes C, the second B and the third A.
        for (bool waiting = true; waiting;)
        {
            waiting = false;
            bool made = false;
            for (unsigned int i = 0; i < count; ++i)
            {
                CShaderFunction* f = functions->GetElement(i);
                if (!Reachable(f) || !f->IsFunctionBody() || f->m_Excluded || finished.Test(f->GetIndex()))
                {
                    continue;
                }
                bool waits = false;
                RETVAL result = Waits(*f, finished, waits);
                if (Failed(result))
                {
                    return result;
                }
                if (waits)
                {
                    // Another pass is needed, but the current one goes on, since later entries may
                    // be ready now.
                    waiting = true;
                    continue;
                }
                CGen4KernelFunction* body = nullptr;
                result = CGen4KernelFunction::Create(m_Platform, this, f, decomposer, body);
                if (Failed(result))
                {
                    return result;
                }
                if (!m_FunctionBodies.Add(f->GetIndex(), body))
                {
                    // The list has not taken the body, so it is deleted here. Once Add succeeds,
                    // the body belongs to the list, and the failure path below must not delete it.
                    CGen4KernelFunction::Delete(body);
                    return RETVAL_OUT_OF_MEMORY;
                }
                if (!finished.SetGrowing(f->GetIndex()))
                {
                    return RETVAL_OUT_OF_MEMORY;
                }
                made = true;
            }
            // Bodies waiting on each other in a cycle never become ready.
            if (waiting && !made)
            {
                // A body that calls itself ends here too, as does one that calls a body skipped
                // above as excluded or unreached, because such a callee never enters the finished
                // set.
                return RETVAL_FAILURE;
            }
        }
    }
    // Runs after the bodies so that their graphs already exist when a main program or subroutine
    // calls them.
    for (unsigned int i = 0; i < count; ++i)
    {
        CShaderFunction* f = functions->GetElement(i);
        if (!Reachable(f) || f->IsFunctionBody())
        {
            continue;
        }
        CGen4KernelFunction* function = nullptr;
        const RETVAL result = CGen4KernelFunction::Create(m_Platform, this, f, decomposer, function);
        if (Failed(result))
        {
            return result;
        }
        // The function keeps its shader position i, so positions skipped above are not filled.
        if (!m_Functions.SetElement(i, function))
        {
            CGen4KernelFunction::Delete(function);
            return RETVAL_OUT_OF_MEMORY;
        }
    }
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D
