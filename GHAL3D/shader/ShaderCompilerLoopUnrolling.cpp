// Loop unrolling: counted LOOP … ENDLOOP loops become copies of their body with the loop counter's
// value substituted into indexed operands, and loops whose body runs once lose the loop around it.
#include "GHAL3D/shader/ShaderCompiler.h"

#include "GHAL3D/shader/ShaderCompilerPass.h"
#include "GHAL3D/shader/ShaderLoopInformation.h"

namespace GHAL3D
{
using namespace ShaderPass;

namespace
{
// Frees the loop records gathered for one function. Each slot is set to null after its delete, so
// the array keeps no pointer to a freed record. FuncLoopUnrolling calls this after a failure as
// well as after success.
void ReleaseLoops(CShaderLoopInformationArray& loops)
{
    for (unsigned k = 0; k < loops.GetCount(); ++k)
    {
        CShaderLoopInformation* info = loops.GetElement(k);
        CShaderLoopInformation::Delete(info);
        loops.SetElement(k, nullptr);
    }
}

// The record whose LOOP stands at `index` (records are in list order).
CShaderLoopInformation* FindLoop(CShaderLoopInformationArray& loops, unsigned index)
{
    // Binary search over the half-open range [lo, hi). With LOOPs at 3, 10 and 20, a search for 10
    // hits at mid = 1, while a search for 12 narrows to lo = hi = 2 and gives null, which
    // ListLoopUnrolling reports as a failure.
    unsigned lo = 0;
    unsigned hi = loops.GetCount();
    while (lo < hi)
    {
        const unsigned mid = lo + (hi - lo) / 2;
        CShaderLoopInformation* info = loops.GetElement(mid);
        if (info == nullptr)
        {
            return nullptr;
        }
        if (info->m_LoopIndex == index)
        {
            return info;
        }
        if (info->m_LoopIndex < index)
        {
            lo = mid + 1;
        }
        else
        {
            hi = mid;
        }
    }
    return nullptr;
}

// The counter register and channel, read plainly as an index.
bool IsCounterIndex(const SShaderSourceRegisterToken& x, const CShaderLoopInductionVar* iv)
{
    // A negated, absolute, offset or mixed-channel read would differ from the counter's plain
    // value, so substituting that value would address another element.
    const SShaderSwizzle sw = x.GetSwizzle();
    return x.GetFile() == SHADER_FILE_TEMPORARY && x.GetRegister() == (iv->m_Register & 0x7FFFu) &&
           !x.HasOwnOffset() && !x.HasAccessRegister() && sw.IsReplicate() && sw.Get(0) == iv->m_Channel &&
           !x.GetNegate() && !x.GetAbsolute();
}

// Replaces indexing through the counter by the counter's value in copy `copy` of the body.
void SubstituteCounter(CShaderInstruction& ins, unsigned index, unsigned copy,
                       const CShaderLoopInductionVar* iv)
{
    // A signed counter has its start and step sign-extended from 32 bits, so a step of 0xFFFFFFFF
    // counts as -1.
    const bool isSigned = iv->m_Kind == SHADER_IV_SIGNED;
    const int64_t s = isSigned ? int64_t(int32_t(iv->m_Start.Value)) : int64_t(iv->m_Start.Value);
    const int64_t d = isSigned ? int64_t(int32_t(iv->m_Step)) : int64_t(iv->m_Step);
    // Instructions behind the counter's definition see the value already advanced. With start 0,
    // step 2 and the definition at index 8, copy 3 gives 6 to an instruction at 5 and 8 to one at
    // 9; the definition itself still reads 6.
    const int64_t v = s + d * int64_t(iv->m_DefinitionIndex < index ? copy + 1 : copy);
    for (unsigned k = 0; k < ins.GetSourceCount(); ++k)
    {
        SShaderSourceRegisterToken t = ins.GetSourceRegister(k);
        const unsigned file = t.GetFile();
        if ((file == SHADER_FILE_TEMPORARY || file == SHADER_FILE_INPUT ||
             file == SHADER_FILE_CONSTANT_BUFFER) &&
            t.HasIndirectRegister() && IsCounterIndex(ins.GetSourceIndirectRegister(k), iv))
        {
            // The value is folded into any constant offset already present: an index of counter +
            // 4 with the counter at 2 becomes the fixed offset 6. The two flags must change
            // together with it, or the counter would be added again.
            const int64_t base = t.HasIndirectOffset() ? ins.GetSourceIndirectOffset(k) : 0;
            ins.SetSourceIndirectOffset(k, long(base + v));
            t.SetIndirectRegister(false);
            t.SetIndirectOffset(true);
        }
        if (file == SHADER_FILE_INPUT && t.HasAccessRegister() &&
            IsCounterIndex(ins.GetSourceAccessRegister(k), iv))
        {
            const int64_t base = t.HasAccessOffset() ? ins.GetSourceAccessOffset(k) : 0;
            ins.SetSourceAccessOffset(k, long(base + v));
            t.SetAccessRegister(false);
            t.SetAccessOffset(true);
        }
        ins.SetSourceRegister(k, t);
    }
}

// State of the innermost open loop while its body is emitted. Iteration counts the ENDLOOPs
// reached so far, which is also the number of the current copy; ExitReached tells the next ENDLOOP
// to stop copying.
struct SOpenCopy
{
    CShaderLoopInformation* Loop;
    unsigned Iteration;
    bool ExitReached;
};
} // namespace

RETVAL CShaderCompiler::LoopUnrolling(CShader* shader, unsigned limit)
{
    return ForEachFunctionDown(shader,
                               [&](CShaderFunction* f) { return FuncLoopUnrolling(f, shader, limit); });
}

RETVAL CShaderCompiler::FuncLoopUnrolling(CShaderFunction* f, CShader* shader, unsigned limit)
{
    const CShaderDecl* temporaries = shader ? shader->GetTemporaryDeclarations() : nullptr;
    const unsigned registers = (temporaries ? temporaries->GetHighest() : 0) + 1;
    CShaderLoopInformationArray loops;
    // The records hold positions in this list, so it must stay unchanged until ListLoopUnrolling
    // has read it with them.
    RETVAL r = ListGatherLoopInformation(registers, f->GetInstructionList(), &loops);
    bool rewrite = false;
    for (unsigned k = 0; k < loops.GetCount() && Succeeded(r); ++k)
    {
        CShaderLoopInformation* info = loops.GetElement(k);
        const CShaderLoopInductionVar* iv = info->GetPrimaryIV();
        const uint64_t body = uint64_t(info->m_EndLoopIndex - info->m_LoopIndex - 1);
        // The exit test is required because only the BREAKC at m_ExitIndex ends the copying. The
        // size is computed in 64 bits so that a large iteration count cannot wrap below the limit:
        // LOOP at 10 and ENDLOOP at 16 give a body of 5, and 8 iterations cost 40.
        info->m_Unroll = info->m_CountKnown && iv != nullptr && iv->m_Valid && !info->m_HasNestedLoop &&
                         info->m_HasExitTest && !info->m_HasInterfaceCall &&
                         uint64_t(info->m_IterationCount) * body <= limit;
        rewrite = rewrite || info->m_Unroll || info->m_SinglePass;
    }
    if (Succeeded(r) && rewrite)
    {
        r = RunFunctionLevel(f,
                             [&](CShaderInstructionList* in, CShaderInstructionList* out, bool& changed)
                             {
                                 changed = true;
                                 return ListLoopUnrolling(in, out, &loops);
                             });
    }
    ReleaseLoops(loops);
    return r;
}

RETVAL CShaderCompiler::ListLoopUnrolling(CShaderInstructionList* in, CShaderInstructionList* out,
                                          CShaderLoopInformationArray* loops)
{
    const unsigned n = in ? in->GetInstructionCount() : 0;
    SListWriter w(out);
    CValueStack<SOpenCopy> enclosing;
    SOpenCopy cur = {nullptr, 0, false};
    CShaderInstruction ins;
    // The position can jump backwards as well as forwards: an unrolled body is read again from the
    // input for each copy, so substitutions made for one copy do not carry into the next.
    for (unsigned i = 0; i < n && w.Ok();)
    {
        w.Result = in->ReadInstruction(i, ins);
        if (!w.Ok())
        {
            break;
        }
        unsigned next = i + 1;
        const unsigned op = ins.GetOpcode();
        CShaderLoopInformation* loop = cur.Loop;
        const bool removed = loop != nullptr && (loop->m_Unroll || loop->m_SinglePass);
        if (op == SHADER_OPCODE_LOOP)
        {
            // The stack holds only the loops around the current one; an outermost loop pushes
            // nothing, which is why an empty stack at ENDLOOP means that no loop is open.
            if (loop != nullptr && !enclosing.Push(cur))
            {
                return RETVAL_OUT_OF_MEMORY;
            }
            cur = {FindLoop(*loops, i), 0, false};
            if (cur.Loop == nullptr)
            {
                return RETVAL_FAILURE;
            }
            if (!cur.Loop->m_Unroll && !cur.Loop->m_SinglePass)
            {
                w.Put(ins);
            }
        }
        else if (op == SHADER_OPCODE_ENDLOOP)
        {
            if (loop == nullptr)
            {
                return RETVAL_FAILURE;
            }
            ++cur.Iteration;
            if (loop->m_Unroll && !cur.ExitReached)
            {
                next = loop->m_LoopIndex + 1;
            }
            else
            {
                if (!removed)
                {
                    w.Put(ins);
                }
                cur = {nullptr, 0, false};
                if (!enclosing.Empty())
                {
                    cur = enclosing.Top();
                    enclosing.Pop();
                }
            }
        }
        else if (op == SHADER_OPCODE_BREAK && loop != nullptr && loop->m_SinglePass && loop->m_ExitIndex == i)
        {
            // Jumps to the ENDLOOP, not past it, so that its branch restores the enclosing loop's
            // state. The BREAK and whatever stands between it and the ENDLOOP are dropped.
            next = loop->m_EndLoopIndex;
        }
        else if (op == SHADER_OPCODE_BREAKC && loop != nullptr && loop->m_Unroll && loop->m_ExitIndex == i)
        {
            // With 3 iterations the test is dropped in copies 0, 1 and 2 and taken in copy 3. The
            // code ahead of the test is therefore emitted a fourth time, as the loop would have
            // run it before leaving.
            if (loop->m_IterationCount <= cur.Iteration)
            {
                next = loop->m_EndLoopIndex;
                cur.ExitReached = true;
            }
        }
        else
        {
            const CShaderLoopInductionVar* iv = loop ? loop->GetPrimaryIV() : nullptr;
            // The start-plus-step formula holds for a single definition. Otherwise the copies keep
            // indexing through the register, which stays correct because the counter's own updates
            // are copied too.
            if (loop != nullptr && loop->m_Unroll && iv->m_DefinitionCount == 1 &&
                (iv->m_Kind == SHADER_IV_SIGNED || iv->m_Kind == SHADER_IV_UNSIGNED))
            {
                SubstituteCounter(ins, i, cur.Iteration, iv);
            }
            w.Put(ins);
        }
        i = next;
    }
    return w.Result;
}

} // namespace GHAL3D
