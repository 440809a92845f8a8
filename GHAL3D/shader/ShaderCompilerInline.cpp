// Inline substitution: calls replaced by copies of the called function's code, under the
// process-wide policy (never, every reachable call, or by size budget). Callees are rewritten
// before their callers, so a copied body already holds the code inlined into it.
#include "GHAL3D/shader/ShaderCompiler.h"

#include "GHAL3D/shader/ShaderCompilerPass.h"

namespace GHAL3D
{
using namespace ShaderPass;

namespace
{
// What the copy of a body relies on: no conditional call and no return but the last one. Passes
// switched off by the controls leave such code behind; it is rewritten first.
struct SInlineNeeds
{
    // Set by CALLC and by a predicated CALL. InlineSubstitution then runs CallCndTranslation
    // before the first pass.
    bool CallConditions = false;
    // Set by RETC and by a RET that is predicated or sits inside a loop, a condition or a switch.
    // A plain RET at depth zero does not set it.
    bool EarlyReturns = false;
};

// Only reads the shader. The flags gather over all functions, so one offending instruction in one
// function is enough to have the matching rewrite run on the whole shader.
RETVAL ScanInlineNeeds(const CShader* shader, SInlineNeeds& needs)
{
    CShaderInstruction ins;
    for (unsigned fi = 0; fi < GetFunctionCount(shader); ++fi)
    {
        const CShaderFunction* f = GetFunction(shader, fi);
        const CShaderInstructionList* list = f ? f->GetInstructionList() : nullptr;
        // The list is null when f is null, so the first test also guards the call on f.
        if (list == nullptr || f->IsFunctionBody())
        {
            continue;
        }
        // Nesting is counted from zero for each function, so depth cannot carry over from one list
        // to the next.
        unsigned loop = 0, condition = 0, sw = 0;
        for (unsigned i = 0; i < list->GetInstructionCount(); ++i)
        {
            const RETVAL r = list->ReadInstruction(i, ins);
            if (!Succeeded(r))
            {
                return r;
            }
            const unsigned op = ins.GetOpcode();
            CShaderCompiler::TrackConditionNesting(SHADER_OPCODE(op), loop, condition, sw);
            if (op == SHADER_OPCODE_CALLC || (op == SHADER_OPCODE_CALL && IsPredicated(ins)))
            {
                needs.CallConditions = true;
            }
            if (op == SHADER_OPCODE_RETC ||
                (op == SHADER_OPCODE_RET && (IsPredicated(ins) || loop != 0 || condition != 0 || sw != 0)))
            {
                needs.EarlyReturns = true;
            }
        }
    }
    return RETVAL_SUCCESS;
}

// One level of the depth-first walk: the function and the position in its m_Callees at which the
// walk resumes when it returns to this level.
struct SWalkFrame
{
    unsigned Index;
    unsigned NextCallee;
};

// A callee on a call cycle is never entered, nor is a function body. Functions that can be reached
// only through such a callee are therefore not rewritten.
bool Descends(const CShaderFunction* callee)
{
    return callee != nullptr && !callee->m_OnCycle && !callee->IsFunctionBody();
}
} // namespace

// Works in two rounds. The first needs no budget: it inlines every call under policy 1, otherwise
// only functions with a single call site. The second spends the size budget on what is left. The
// first failing step ends the chain and its result is returned; a shader without a main function
// succeeds untouched. main->m_Recursion is read before BuildCallGraph runs here, so the call graph
// facts must be in place on entry.
RETVAL CShaderCompiler::InlineSubstitution(CShader* shader, unsigned sizeLimit, unsigned callSaving)
{
    const unsigned m = GetFunctionCount(shader);
    CShaderFunction* main = GetFunction(shader, 0);
    if (m == 0 || main == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    const uint32_t policy = g_CompilerInlineFunctionPolicy;
    kSTD::CArray<unsigned, CAllocator> sites(m);
    // The array constructor returns no result, so a failed allocation shows only as a wrong
    // element count.
    if (sites.GetCount() != m)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    // Policy 1 inlines without looking at m_OnCycle, and a recursive call has no finite expansion,
    // so it is refused before anything is changed.
    if (main->m_Recursion && policy == 1)
    {
        return RETVAL_FAILURE;
    }
    if (policy == 0)
    {
        return RETVAL_SUCCESS;
    }
    SInlineNeeds needs;
    RETVAL r = ScanInlineNeeds(shader, needs);
    if (Succeeded(r) && needs.CallConditions)
    {
        r = CShaderCompiler::CallCndTranslation(shader);
    }
    if (Succeeded(r) && needs.EarlyReturns)
    {
        r = CShaderCompiler::EarlyReturnRemoval(shader);
    }
    if (Succeeded(r))
    {
        r = InlineSubstitutionPass(shader, false, sites);
    }
    if (Succeeded(r))
    {
        // The first pass removed calls and copied others along with the bodies around them, so the
        // call site counts and reached marks are stale. The plan depends on both.
        r = BuildCallGraph(shader);
    }
    unsigned total = 0;
    if (Succeeded(r))
    {
        r = PlanInlineBudget(shader, sizeLimit, callSaving, sites, total);
    }
    if (Succeeded(r))
    {
        r = InlineSubstitutionPass(shader, true, sites);
    }
    return r;
}

// Greedy plan: takes the smallest eligible function again and again and decides how many of its
// call sites to inline. The result is one count per function index in sites, which the budgeted
// pass uses up. No code is changed here.
RETVAL CShaderCompiler::PlanInlineBudget(CShader* shader, unsigned sizeLimit, unsigned callSaving,
                                         kSTD::CArray<unsigned, CAllocator>& sites, unsigned& total)
{
    const unsigned m = GetFunctionCount(shader);
    kSTD::CArray<unsigned, CAllocator> size(m);
    kSTD::CBitSet<CAllocator> done;
    done.Create(m);
    if (size.GetCount() != m || sites.GetCount() != m || done.GetSize() != m)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    // The starting sum is main plus every reached function, each counted once. The loop below
    // skips main because it is already in.
    uint64_t sum = CompiledFunctionSizeEstimator(GetFunction(shader, 0));
    for (unsigned i = m; i-- > 0;)
    {
        CShaderFunction* f = GetFunction(shader, i);
        sites.SetElement(i, 0);
        if (f != nullptr && f->m_Reached && !f->IsMain())
        {
            // Sizes are stored only for reached functions other than main. The search below
            // repeats those two tests before it reads a size, so an unset element is never used.
            size.SetElement(i, CompiledFunctionSizeEstimator(f));
            sum += size.GetElement(i);
        }
    }
    // Sizes are counted in 64 bits; the plan only ever spends below the limit.
    while (sum < sizeLimit)
    {
        // The index m means that nothing was found. Since bestSize starts at the limit, a function
        // as large as the limit is never picked. Of two equal sizes the higher index wins, because
        // the search runs downwards and the comparison is strict.
        unsigned best = m, bestSize = sizeLimit;
        for (unsigned i = m; i-- > 0;)
        {
            CShaderFunction* f = GetFunction(shader, i);
            if (f != nullptr && f->m_Reached && !f->IsMain() && !done.Test(i) && f->m_CallSites != 0 &&
                !f->m_OnCycle && !f->IsFunctionBody() && size.GetElement(i) < bestSize)
            {
                best = i;
                bestSize = size.GetElement(i);
            }
        }
        // If the smallest candidate does not fit, no larger one does, so planning ends here.
        if (best == m || sum + bestSize > sizeLimit)
        {
            break;
        }
        const unsigned k = GetFunction(shader, best)->m_CallSites;
        unsigned inlined = 0;
        // While two or more sites remain, a copy adds the whole body and saves one call. Example:
        // main 100, a function of 20 with 3 sites, limit 160, saving 5. The sum goes 120, 135, 150
        // and the last site then brings it to 145, so all 3 are inlined. With limit 150 the second
        // copy would need 155, so only 1 is.
        while (k - inlined >= 2 && sum + bestSize <= sizeLimit)
        {
            // Clamped at zero, since the unsigned sum would wrap if the saving were larger than
            // it.
            sum = sum + bestSize >= callSaving ? sum + bestSize - callSaving : 0;
            ++inlined;
        }
        // The last site adds no size: the function's own body, already in the sum, takes the place
        // of the call, so only the saving is applied.
        if (k - inlined == 1)
        {
            ++inlined;
            sum = sum >= callSaving ? sum - callSaving : 0;
        }
        sites.SetElement(best, inlined);
        // A function is planned once, even if only some of its sites fit. This also makes the
        // outer loop end, as each round removes one candidate.
        done.Set(best);
    }
    total = unsigned(sum);
    return RETVAL_SUCCESS;
}

// With budgeted false the sites array is not consulted. With budgeted true its counts are reduced
// as calls are replaced, so one plan serves one pass.
RETVAL CShaderCompiler::InlineSubstitutionPass(CShader* shader, bool budgeted,
                                               kSTD::CArray<unsigned, CAllocator>& sites)
{
    const unsigned m = GetFunctionCount(shader);
    // Set once a function is pushed: a function being walked (a cycle) or done is not pushed again.
    kSTD::CBitSet<CAllocator> visited;
    visited.Create(m);
    if (visited.GetSize() != m)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    // Depth-first from main, each function once, rewritten after everything below it.
    CValueStack<SWalkFrame> stack;
    if (!stack.Push({0, 0}))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    visited.Set(0);
    RETVAL r = RETVAL_SUCCESS;
    while (!stack.Empty() && Succeeded(r))
    {
        // A reference, so that advancing NextCallee below is kept in the stack. It is not used
        // after the Push.
        SWalkFrame& top = stack.Top();
        CShaderFunction* f = GetFunction(shader, top.Index);
        if (f != nullptr && top.NextCallee < f->m_Callees.GetCount())
        {
            CShaderFunction* c = f->m_Callees.GetElement(top.NextCallee++);
            if (Descends(c) && !visited.Test(c->GetIndex()))
            {
                visited.Set(c->GetIndex());
                if (!stack.Push({c->GetIndex(), 0}))
                {
                    r = RETVAL_OUT_OF_MEMORY;
                }
            }
            // Whether or not the callee was pushed, the walk goes on from the new top. A function
            // gets past this point only when its callee list is used up.
            continue;
        }
        stack.Pop();
        if (f != nullptr && f->m_Callees.GetCount() != 0)
        {
            r = InlineFunctionCallees(f, shader, budgeted, sites);
        }
    }
    return r;
}

// Streams the old list into a new one and replaces chosen calls by bodies. Calls that arrive
// inside a copied body go straight to the output and are not examined again for this caller.
RETVAL CShaderCompiler::InlineFunctionCallees(CShaderFunction* f, CShader* shader, bool budgeted,
                                              kSTD::CArray<unsigned, CAllocator>& sites)
{
    const uint32_t policy = g_CompilerInlineFunctionPolicy;
    return RunFunctionLevel(
        f,
        [&](CShaderInstructionList* in, CShaderInstructionList* out, bool& changed)
        {
            const unsigned n = in ? in->GetInstructionCount() : 0;
            CShaderInstruction ins;
            SListWriter w(out);
            for (unsigned i = 0; i < n && w.Ok(); ++i)
            {
                w.Result = in->ReadInstruction(i, ins);
                if (!w.Ok())
                {
                    break;
                }
                const unsigned op = ins.GetOpcode();
                if (op == SHADER_OPCODE_RET && !IsPredicated(ins))
                {
                    continue;
                }
                // Conditional calls and returns are rewritten before the walk; one left here
                // cannot be copied faithfully.
                if (op == SHADER_OPCODE_CALLC || (op == SHADER_OPCODE_RET && IsPredicated(ins)))
                {
                    w.Result = RETVAL_FAILURE;
                    break;
                }
                if (op != SHADER_OPCODE_CALL || IsPredicated(ins) || policy == 0)
                {
                    w.Put(ins);
                    continue;
                }
                CShaderFunction* callee = FindFunctionByLabel(shader, ins.GetLabel());
                if (callee == nullptr)
                {
                    w.Result = RETVAL_FAILURE;
                    break;
                }
                bool inline_ = false;
                // Calls to main or to a function body stay calls under every policy.
                if (callee->IsMain() || callee->IsFunctionBody())
                {
                    inline_ = false;
                }
                else if (policy == 1)
                {
                    inline_ = true;
                }
                else if (!callee->m_OnCycle)
                {
                    if (!budgeted)
                    {
                        // With one call site the copy takes the place of the function, so the code
                        // does not grow and no budget is needed.
                        inline_ = callee->m_CallSites == 1;
                    }
                    else if (sites.GetElement(callee->GetIndex()) != 0)
                    {
                        inline_ = true;
                        // Sites are used up in the order the walk meets them. With a plan of 1 for
                        // a function called three times, the first call met is replaced and the
                        // other two stay.
                        sites.SetElement(callee->GetIndex(), sites.GetElement(callee->GetIndex()) - 1);
                    }
                }
                if (!inline_)
                {
                    w.Put(ins);
                    continue;
                }
                // Passing w.Count makes copied instructions count towards this caller's size, so
                // the limit applies to the whole list and not to a single copy.
                w.Result = InlineFunctionCall(ins, shader, out, w.Count, changed);
            }
            return w.Result;
        });
}

// Appends the callee's current instructions to out through a second writer on the same list, then
// adds that writer's count to the caller's.
RETVAL CShaderCompiler::InlineFunctionCall(const CShaderInstruction& call, CShader* shader,
                                           CShaderInstructionList* out, unsigned& count, bool& changed)
{
    CShaderFunction* callee = FindFunctionByLabel(shader, call.GetLabel());
    const CShaderInstructionList* body = callee ? callee->GetInstructionList() : nullptr;
    if (body == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const unsigned n = body->GetInstructionCount();
    // Copies of copies grow geometrically on a deep diamond of calls: bound the result.
    if (uint64_t(count) + n > kShaderInlineMaxInstructions)
    {
        return RETVAL_FAILURE;
    }
    changed = true;
    CShaderInstruction ins;
    SListWriter w(out);
    for (unsigned i = 0; i < n && w.Ok(); ++i)
    {
        w.Result = body->ReadInstruction(i, ins);
        const unsigned op = ins.GetOpcode();
        // A copied label would define the callee's label a second time, and a copied return would
        // leave the caller instead of going on after the call.
        if (w.Ok() && op != SHADER_OPCODE_LABEL && !(op == SHADER_OPCODE_RET && !IsPredicated(ins)))
        {
            w.Put(ins);
        }
    }
    count += w.Count;
    return w.Result;
}

} // namespace GHAL3D
