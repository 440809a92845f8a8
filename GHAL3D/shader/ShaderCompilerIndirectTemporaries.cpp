// Indirect-temporary removal: elements of indexed temporary arrays that are only ever addressed
// by constant indices get temporaries of their own, shared by every function of the shader, and
// the arrays that no operand indexes through a register are undeclared.
#include "GHAL3D/shader/ShaderCompiler.h"

#include "GHAL3D/shader/ShaderCompilerPass.h"

namespace GHAL3D
{
using namespace ShaderPass;

namespace
{
// The distance between arrays in the element map: element 5 of array 2 has key 2 * 4096 + 5 =
// 8197.
constexpr unsigned kElementsPerArray = 4096;

using CElementMap = kSTD::CArray<unsigned, CAllocator>;
using CBits = kSTD::CBitSet<CAllocator>;

bool IsTemporary(const SShaderSourceRegisterToken& t)
{
    return t.GetFile() == SHADER_FILE_TEMPORARY;
}

// True when the index is known only at run time, be it through an index register or an access
// register.
bool IndexesThroughRegister(const SShaderSourceRegisterToken& t)
{
    return t.HasIndirectRegister() || t.HasAccessRegister();
}

// Carries the maps shared by all functions, so that an element gets the same temporary wherever it
// is used. Only Changed belongs to the list being rewritten.
struct SElementRewriter
{
    CShader* Shader;
    // An entry means something only where the matching bit of Assigned is set.
    CElementMap* Map;
    CBits* Assigned;
    // Arrays that some operand indexes through a register. Their elements must stay together, so
    // they are never split.
    CBits* RegisterIndexed;
    unsigned Limit;
    bool& Changed;

    // Temporary for element (array, k); 2 for an element outside the map. A negative index would
    // alias an element of the array below, so it is refused as well.
    RETVAL Element(unsigned array, int64_t k, unsigned& t)
    {
        if (k < 0 || k >= int64_t(kElementsPerArray))
        {
            return RETVAL_FAILURE;
        }
        const uint64_t key = uint64_t(array & 0x7FFFu) * kElementsPerArray + uint64_t(k);
        // Compared while still 64 bits wide, before the key is narrowed for the map.
        if (key >= Limit)
        {
            return RETVAL_FAILURE;
        }
        if (Assigned->Test(unsigned(key)))
        {
            t = Map->GetElement(unsigned(key));
            return RETVAL_SUCCESS;
        }
        const RETVAL r = AddTemporary(Shader, t);
        if (!Succeeded(r))
        {
            return r;
        }
        // The bit is set only after the temporary has been stored, so a set bit implies a valid
        // entry.
        if (!Map->SetElement(unsigned(key), t) || !Assigned->Set(unsigned(key)))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        return RETVAL_SUCCESS;
    }

    // Rewrites a token in place when it names a constant-indexed element; `r` keeps the first failure.
    template <class Token>
    void Rewrite(Token& t, bool hasOffset, int64_t k, RETVAL& r)
    {
        // Tokens that are not constant-indexed elements pass through unchanged, as do elements of
        // arrays that have to stay whole. An earlier failure also stops the rewrite, so the first
        // error is kept.
        if (!Succeeded(r) || t.GetFile() != SHADER_FILE_TEMPORARY || !hasOffset ||
            RegisterIndexed->Test(t.GetRegister()))
        {
            return;
        }
        unsigned temporary = 0;
        r = Element(t.GetRegister(), k, temporary);
        if (Succeeded(r))
        {
            t.SetRegister(temporary);
            // The token now names a plain temporary; the element index has gone into the choice of
            // register.
            t.SetIndirectOffset(false);
            Changed = true;
        }
    }
};

// Applies the rewrite to every operand position of one instruction.
RETVAL RewriteInstruction(SElementRewriter& w, CShaderInstruction& ins)
{
    RETVAL r = RETVAL_SUCCESS;
    for (unsigned s = 0; s < ins.GetSourceCount() && Succeeded(r); ++s)
    {
        SShaderSourceRegisterToken t = ins.GetSourceRegister(s);
        w.Rewrite(t, t.HasIndirectOffset(), ins.GetSourceIndirectOffset(s), r);
        ins.SetSourceRegister(s, t);
        // An operand indexed through a register keeps its array, but the index may itself be a
        // constant-indexed element and is then rewritten in its own right.
        if (t.HasIndirectRegister())
        {
            SShaderSourceRegisterToken x = ins.GetSourceIndirectRegister(s);
            w.Rewrite(x, x.HasOwnOffset(), ins.GetSourceIndirectRegisterOffset(s), r);
            ins.SetSourceIndirectRegister(s, x);
        }
        if (t.HasAccessRegister())
        {
            SShaderSourceRegisterToken a = ins.GetSourceAccessRegister(s);
            w.Rewrite(a, a.HasOwnOffset(), ins.GetSourceAccessRegisterOffset(s), r);
            ins.SetSourceAccessRegister(s, a);
        }
    }
    for (unsigned d = 0; d < ins.GetDestinationCount() && Succeeded(r); ++d)
    {
        SShaderDestinationRegisterToken t = ins.GetDestinationRegister(d);
        // A destination indexed through a register had its array marked by the scan, so it is not
        // direct and only its index is considered below.
        const bool direct = t.GetFile() == SHADER_FILE_TEMPORARY && t.HasIndirectOffset() &&
                            !w.RegisterIndexed->Test(t.GetRegister());
        if (direct)
        {
            w.Rewrite(t, true, ins.GetDestinationIndirectOffset(d), r);
            ins.SetDestinationRegister(d, t);
        }
        else if (t.HasIndirectRegister())
        {
            SShaderSourceRegisterToken x = ins.GetDestinationIndirectRegister(d);
            w.Rewrite(x, x.HasOwnOffset(), ins.GetDestinationIndirectRegisterOffset(d), r);
            ins.SetDestinationIndirectRegister(d, x);
        }
    }
    return r;
}
} // namespace

// Works in three stages over the whole shader: the scan marks arrays that must stay, the rewrite
// splits the others, and the arrays left without users lose their declarations. A shader that
// indexes no temporaries returns at once.
RETVAL CShaderCompiler::IndirectTemporaryRemoval(CShader* shader)
{
    const SShaderPrivateBlock* block = shader ? shader->GetPrivateBlock() : nullptr;
    if (block == nullptr || (!block->TemporariesIndexedByRegister && !block->TemporariesIndexedWithOffset))
    {
        return RETVAL_SUCCESS;
    }
    CShaderIndexedTemporaryArrayDecl* arrays = shader->GetIndexedTemporaryArrayDeclarations();
    const unsigned n = arrays && arrays->HasDeclarations() ? arrays->GetHighest() : 0;
    // One block of 4096 keys for each array from 0 to n; n = 3 gives 16384. Computed in 64 bits,
    // because n = 1048575 would already reach 2^32.
    const uint64_t limit64 = (uint64_t(n) + 1) * kElementsPerArray;
    if (limit64 > 0xFFFFFFFFull)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    const unsigned limit = unsigned(limit64);
    CElementMap map;
    CBits assigned;
    CBits registerIndexed;
    map.CreateArray(limit);
    assigned.Create(limit);
    registerIndexed.Create(n + 1);
    // The calls above are judged by the resulting sizes; a container of the wrong size means that
    // memory ran out.
    if (map.GetCount() != limit || assigned.GetSize() != limit || registerIndexed.GetSize() != n + 1)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    const unsigned functions = GetFunctionCount(shader);
    RETVAL r = RETVAL_SUCCESS;
    // Every function has to be scanned before any is rewritten. Otherwise an array split in an
    // early function could turn out to be indexed by a register in a later one, and the two would
    // no longer refer to the same storage.
    for (unsigned i = 0; i < functions && Succeeded(r); ++i)
    {
        r = FuncIndirectTemporaryRemovalScan(shader, GetFunction(shader, i), &registerIndexed);
    }
    for (unsigned i = 0; i < functions && Succeeded(r); ++i)
    {
        r = FuncIndirectTemporaryRemoval(shader, GetFunction(shader, i), &map, &assigned, &registerIndexed,
                                         limit);
    }
    // Declarations go only after all functions have been rewritten successfully, since until then
    // some operand may still name the array.
    if (Succeeded(r))
    {
        for (unsigned a = 0; a <= n; ++a)
        {
            if (!registerIndexed.Test(a))
            {
                shader->UndeclareIndexedTemporaryArray(a);
            }
        }
    }
    return r;
}

// Marks the array of each temporary operand that is indexed through a register, including operands
// that themselves serve as an index. A null function or a missing list counts as empty.
RETVAL CShaderCompiler::FuncIndirectTemporaryRemovalScan(CShader*, CShaderFunction* f, CBits* registerIndexed)
{
    const CShaderInstructionList* list = f ? f->GetInstructionList() : nullptr;
    const unsigned count = list ? list->GetInstructionCount() : 0;
    CShaderInstruction ins;
    bool ok = true;
    // The growing set comes first in the expression, so marking continues after a failure while ok
    // remembers it until the end.
    auto mark = [&](unsigned reg) { ok = registerIndexed->SetGrowing(reg) && ok; };
    for (unsigned i = 0; i < count; ++i)
    {
        const RETVAL r = list->ReadInstruction(i, ins);
        if (!Succeeded(r))
        {
            return r;
        }
        for (unsigned s = 0; s < ins.GetSourceCount(); ++s)
        {
            const SShaderSourceRegisterToken& t = ins.GetSourceRegister(s);
            if (IsTemporary(t) && IndexesThroughRegister(t))
            {
                mark(t.GetRegister());
            }
            const SShaderSourceRegisterToken& x = ins.GetSourceIndirectRegister(s);
            // The index operand is inspected as well: in an access whose index comes from another
            // array, that inner array may be register-indexed too.
            if (t.HasIndirectRegister() && IsTemporary(x) && IndexesThroughRegister(x))
            {
                mark(x.GetRegister());
            }
            const SShaderSourceRegisterToken& a = ins.GetSourceAccessRegister(s);
            if (t.HasAccessRegister() && IsTemporary(a) && IndexesThroughRegister(a))
            {
                mark(a.GetRegister());
            }
        }
        for (unsigned d = 0; d < ins.GetDestinationCount(); ++d)
        {
            const SShaderDestinationRegisterToken& t = ins.GetDestinationRegister(d);
            if (t.GetFile() != SHADER_FILE_TEMPORARY || !t.HasIndirectRegister())
            {
                continue;
            }
            mark(t.GetRegister());
            const SShaderSourceRegisterToken& x = ins.GetDestinationIndirectRegister(d);
            if (IsTemporary(x) && x.HasIndirectRegister())
            {
                mark(x.GetRegister());
            }
        }
    }
    return ok ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
}

// Expects registerIndexed to be complete for all functions, and map and assigned to carry over
// from one function to the next.
RETVAL CShaderCompiler::FuncIndirectTemporaryRemoval(CShader* shader, CShaderFunction* f, CElementMap* map,
                                                     CBits* assigned, CBits* registerIndexed, unsigned limit)
{
    if (f == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    return RunFunctionLevel(f,
                            [&](CShaderInstructionList* in, CShaderInstructionList* out, bool& changed) {
                                return ListIndirectTemporaryRemoval(shader, in, out, map, assigned,
                                                                    registerIndexed, limit, changed);
                            });
}

RETVAL CShaderCompiler::ListIndirectTemporaryRemoval(CShader* shader, CShaderInstructionList* in,
                                                     CShaderInstructionList* out, CElementMap* map,
                                                     CBits* assigned, CBits* registerIndexed, unsigned limit,
                                                     bool& changed)
{
    // A new rewriter for each list, bound to this list's changed flag but working on the shared
    // maps.
    SElementRewriter rewriter{shader, map, assigned, registerIndexed, limit, changed};
    SListWriter w(out);
    const unsigned count = in ? in->GetInstructionCount() : 0;
    CShaderInstruction ins;
    for (unsigned i = 0; i < count && w.Ok(); ++i)
    {
        w.Result = in->ReadInstruction(i, ins);
        if (w.Ok())
        {
            w.Result = RewriteInstruction(rewriter, ins);
        }
        w.Put(ins);
    }
    return w.Result;
}

} // namespace GHAL3D
