// Functions and the call graph: FindFunctions cuts the shader's stream into functions,
// BuildCallGraph links callers and callees, and the analysis measures call depth, finds cycles
// and counts call sites. Nesting counters shared by the passes live here too.
#include "GHAL3D/shader/ShaderCompiler.h"

#include "GHAL3D/shader/ShaderCompilerPass.h"

namespace GHAL3D
{
using namespace ShaderPass;

// Splits the instruction stream at its labels and then works out who calls whom. FindFunctions has
// to run first, since BuildCallGraph works on the functions it adds: it clears old results, links
// callers with callees, walks down from main and last counts call sites in the functions the walk
// reached. The walk is depth-first over an explicit stack; Enter opens a function or answers for
// it at once, Merge folds a callee's answer into its caller's frame, and Finish stores the result
// on the function.
RETVAL CShaderCompiler::TrackConditionNesting(SHADER_OPCODE op, unsigned& loop, unsigned& condition,
                                              unsigned& sw)
{
    switch (op)
    {
    case SHADER_OPCODE_IF_CMP:
    case SHADER_OPCODE_IF_ICMP:
    case SHADER_OPCODE_IF_UCMP:
    case SHADER_OPCODE_IF:
        ++condition;
        break;
    case SHADER_OPCODE_ENDIF:
        --condition;
        break;
    case SHADER_OPCODE_LOOP:
    case SHADER_OPCODE_WHILE:
    case SHADER_OPCODE_DO:
    case SHADER_OPCODE_FOR:
        ++loop;
        break;
    case SHADER_OPCODE_ENDLOOP:
    case SHADER_OPCODE_ENDWHILE:
    case SHADER_OPCODE_ENDDO:
    case SHADER_OPCODE_ENDFOR:
        --loop;
        break;
    case SHADER_OPCODE_SWITCH:
        // A switch counts as a condition as well, so code that tests only the condition counter
        // still sees a switch body as conditional.
        ++condition;
        ++sw;
        break;
    case SHADER_OPCODE_ENDSWITCH:
        --condition;
        --sw;
        break;
    default:
        break;
    }
    return RETVAL_SUCCESS;
}

RETVAL CShaderCompiler::FindFunctions(CShader* shader)
{
    if (shader == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const CShaderInstructionList* stream = shader->GetInstructionList();
    const unsigned n = stream ? stream->GetInstructionCount() : 0;
    CShaderFunction* current = nullptr;
    RETVAL r = CShaderFunction::Create(true, false, 0, 0, current);
    // An empty stream is a success that adds no function, not even main.
    if (n == 0 || !Succeeded(r))
    {
        CShaderFunction::Delete(current);
        return r;
    }
    // Main holds index 0, and the others are numbered in stream order whatever their labels:
    // labels 7 and 3, met in that order, get indices 1 and 2.
    unsigned nextIndex = 1;
    bool inBody = true;
    unsigned loop = 0, condition = 0, sw = 0;
    CShaderInstruction ins;
    for (unsigned i = 0; i < n && Succeeded(r); ++i)
    {
        r = shader->GetInstruction(i, ins);
        if (!Succeeded(r))
        {
            break;
        }
        const unsigned op = ins.GetOpcode();
        TrackConditionNesting(SHADER_OPCODE(op), loop, condition, sw);
        const bool opens = op == SHADER_OPCODE_LABEL || op == SHADER_OPCODE_LABEL_BODY;
        // A label both closes the function before it and opens the next; END only closes.
        if (opens || op == SHADER_OPCODE_END)
        {
            if (current != nullptr)
            {
                if (current->GetInstructionList() != nullptr)
                {
                    // Done here because the list has just received its last instruction and the
                    // shader is about to be given the function.
                    r = current->GetInstructionList()->FindInstructionPointers();
                }
                if (Succeeded(r))
                {
                    r = shader->AddFunction(current);
                }
                CShaderFunction::Delete(current);
            }
            inBody = true;
            // Nesting starts afresh for each function; a count left over from the last one would
            // hide the next function's top-level return.
            loop = condition = sw = 0;
            if (!Succeeded(r))
            {
                break;
            }
        }
        if (opens)
        {
            r = CShaderFunction::Create(false, op == SHADER_OPCODE_LABEL_BODY, nextIndex++, ins.GetLabel(),
                                        current);
            if (!Succeeded(r))
            {
                break;
            }
        }
        // The label itself passes this test and becomes the first instruction of its function,
        // while END is stored in none.
        if (op != SHADER_OPCODE_END && inBody && current != nullptr &&
            current->GetInstructionList() != nullptr)
        {
            r = current->GetInstructionList()->AddInstruction(ins);
        }
        // Only an unconditional top-level return ends the function's code; a predicated one is a
        // conditional return.
        if ((op == SHADER_OPCODE_RET || op == SHADER_OPCODE_RET_BODY) && !IsPredicated(ins) && loop == 0 &&
            condition == 0 && sw == 0)
        {
            // The return has already been stored; what follows it is dropped until the next label
            // sets inBody again.
            inBody = false;
        }
    }
    // A function still open when the stream runs out: the stream lacks its END.
    if (current != nullptr)
    {
        CShaderFunction::Delete(current);
        if (Succeeded(r))
        {
            r = RETVAL_FAILURE;
        }
    }
    return r;
}

RETVAL CShaderCompiler::BuildCallGraph(CShader* shader)
{
    const unsigned m = GetFunctionCount(shader);
    if (m == 0)
    {
        return RETVAL_SUCCESS;
    }
    // Functions keep their marks and links between builds, and passes change the calls, so the old
    // results go first. A stale m_Analysed would make the walk reuse an outdated depth.
    for (unsigned i = m; i-- > 0;)
    {
        CShaderFunction* f = GetFunction(shader, i);
        if (f == nullptr)
        {
            continue;
        }
        f->m_Analysed = f->m_OnCycle = f->m_Recursion = f->m_Reached = false;
        f->m_CallSites = f->m_DepthBelow = f->m_CycleDistance = f->m_PathDepth = 0;
        f->m_Callers.Delete();
        f->m_Callees.Delete();
    }
    RETVAL r = RETVAL_SUCCESS;
    // Links for all functions must be in place before the walk, which follows m_Callees and does
    // not read instructions.
    for (unsigned i = m; i-- > 0 && Succeeded(r);)
    {
        CShaderFunction* f = GetFunction(shader, i);
        if (f != nullptr)
        {
            r = FuncBuildCallGraph(shader, f);
        }
    }
    CShaderFunction* main = GetFunction(shader, 0);
    if (main != nullptr)
    {
        unsigned cycle = 0, deepest = 0;
        bool recursion = false;
        const RETVAL a = main->AnalyzeCallGraph(0, cycle, deepest, recursion);
        // The walk also runs over a graph that was only partly linked; the earlier linking error
        // is the one returned.
        if (Succeeded(r) && !Succeeded(a))
        {
            r = a;
        }
    }
    // Calls made from functions that main cannot reach are left out of the call-site counts.
    for (unsigned i = m; i-- > 0;)
    {
        CShaderFunction* f = GetFunction(shader, i);
        if (f != nullptr && f->m_Reached)
        {
            FuncCountCallSites(shader, f);
        }
    }
    return r;
}

namespace
{
RETVAL Link(CShaderFunction* caller, CShaderFunction* callee)
{
    RETVAL r = CShaderFunction::AddFunction(callee, caller->m_Callees);
    if (Succeeded(r))
    {
        r = CShaderFunction::AddFunction(caller, callee->m_Callers);
    }
    return r;
}

// Every function body an interface call may reach, linked to the caller.
RETVAL LinkInterfaceCall(CShader* shader, CShaderFunction* f, const CShaderInstruction& ins)
{
    const CShaderInterfaceDecl* interfaces = shader->GetInterfaceDeclarations();
    const CShaderFunctionTableDecl* tables = shader->GetFunctionTableDeclarations();
    SShaderInterfaceDeclType rec;
    if (interfaces == nullptr || tables == nullptr || !interfaces->GetInterface(ins.GetLabel(), rec))
    {
        return RETVAL_FAILURE;
    }
    // The slot picks the same entry in each table of the interface. With tables 2 and 5 and slot
    // 1, the caller is linked to body 1 of both, as either may be bound at run time.
    const unsigned slot = ins.GetSourceImmediateValue(1, 0);
    RETVAL r = RETVAL_SUCCESS;
    for (unsigned t = 0; t < rec.NumTables && Succeeded(r); ++t)
    {
        SShaderFunctionTableDeclType table;
        // A table with 2 entries accepts slots 0 and 1; slot 2 fails the whole build instead of
        // reading past the table.
        if (rec.pTables == nullptr || !tables->GetFunctionTable(rec.pTables[t], table) ||
            table.NumEntries <= slot || table.pBodies == nullptr)
        {
            return RETVAL_FAILURE;
        }
        CShaderFunction* callee = FindFunctionByLabel(shader, table.pBodies[slot]);
        if (callee == nullptr)
        {
            return RETVAL_FAILURE;
        }
        r = Link(f, callee);
    }
    return r;
}
} // namespace

RETVAL CShaderCompiler::FuncBuildCallGraph(CShader* shader, CShaderFunction* f)
{
    const CShaderInstructionList* list = f->GetInstructionList();
    const unsigned n = list ? list->GetInstructionCount() : 0;
    CShaderInstruction ins;
    RETVAL r = RETVAL_SUCCESS;
    for (unsigned i = 0; i < n && Succeeded(r); ++i)
    {
        r = list->ReadInstruction(i, ins);
        if (!Succeeded(r))
        {
            break;
        }
        switch (ins.GetOpcode())
        {
        case SHADER_OPCODE_CALL:
        case SHADER_OPCODE_CALLC:
        {
            // A call to a label that names no function cannot be lowered: refuse the shader.
            CShaderFunction* callee = FindFunctionByLabel(shader, ins.GetLabel());
            r = callee ? Link(f, callee) : RETVAL_FAILURE;
            break;
        }
        case SHADER_OPCODE_INTERFACE_CALL:
            r = LinkInterfaceCall(shader, f, ins);
            break;
        default:
            break;
        }
    }
    return r;
}

// Counts instructions, not callers: two CALLs to one function from the same caller add 2.
// Interface calls add nothing, as their target is not a single label.
RETVAL CShaderCompiler::FuncCountCallSites(CShader* shader, CShaderFunction* f)
{
    if (f->m_Callees.GetCount() == 0)
    {
        return RETVAL_SUCCESS;
    }
    const CShaderInstructionList* list = f->GetInstructionList();
    const unsigned n = list ? list->GetInstructionCount() : 0;
    CShaderInstruction ins;
    RETVAL r = RETVAL_SUCCESS;
    for (unsigned i = 0; i < n && Succeeded(r); ++i)
    {
        r = list->ReadInstruction(i, ins);
        const unsigned op = ins.GetOpcode();
        if (Succeeded(r) && (op == SHADER_OPCODE_CALL || op == SHADER_OPCODE_CALLC))
        {
            CShaderFunction* callee = FindFunctionByLabel(shader, ins.GetLabel());
            if (callee != nullptr)
            {
                ++callee->m_CallSites;
            }
        }
    }
    return r;
}

namespace
{
// One open function on the walk's stack. Deepest and Cycle gather the largest values its callees
// have reported so far, and NextCallee is where the walk resumes.
struct SAnalysisFrame
{
    CShaderFunction* Function;
    unsigned Depth;
    unsigned NextCallee;
    unsigned Deepest;
    unsigned Cycle;
    bool Recursion;
};

struct SAnalysisAnswer
{
    unsigned Cycle;
    unsigned Deepest;
    bool Recursion;
};

void Merge(SAnalysisFrame& frame, const SAnalysisAnswer& a)
{
    frame.Recursion = frame.Recursion || a.Recursion;
    frame.Deepest = a.Deepest > frame.Deepest ? a.Deepest : frame.Deepest;
    frame.Cycle = a.Cycle > frame.Cycle ? a.Cycle : frame.Cycle;
}

// Entering f at depth: either an answer at once (f is on the current chain, or already
// analysed), or a new frame to walk.
bool Enter(CShaderFunction* f, unsigned depth, SAnalysisAnswer& answer)
{
    f->m_Reached = true;
    if (f->m_PathDepth != 0)
    {
        // For main, A, B and back to A, A is entered at depth 3 with m_PathDepth 1. The answer is
        // a distance of 2 and a deepest level of 2, which is B's own depth, so the repeated call
        // adds no depth.
        answer = {depth - f->m_PathDepth, depth - 1, true};
        return true;
    }
    if (f->m_Analysed)
    {
        // The cycles through an analysed function are closed; it reports none of its own.
        answer = {0, depth + f->m_DepthBelow, f->m_Recursion};
        return true;
    }
    f->m_PathDepth = depth;
    return false;
}

// A nonzero Cycle puts the function on a cycle and is passed up one smaller, so it runs out at the
// cycle's head. In that example B stores 2 and passes 1, A stores 1 and passes 0, and main is not
// marked.
SAnalysisAnswer Finish(SAnalysisFrame& frame)
{
    CShaderFunction* f = frame.Function;
    SAnalysisAnswer a;
    if (frame.Cycle != 0)
    {
        f->m_OnCycle = true;
        f->m_CycleDistance = frame.Cycle;
        a.Cycle = frame.Cycle - 1;
    }
    else
    {
        f->m_CycleDistance = 0;
        a.Cycle = 0;
    }
    // Stored relative to the function, so a later caller can add its own depth: 3 levels below a
    // function entered at depth 5 give 8.
    f->m_DepthBelow = frame.Deepest - frame.Depth;
    a.Deepest = frame.Deepest;
    // Unlike m_OnCycle, this flag passes up undiminished, so main has it when recursion was found
    // anywhere below.
    f->m_Recursion = a.Recursion = frame.Recursion;
    f->m_PathDepth = 0;
    f->m_Analysed = true;
    return a;
}
} // namespace

RETVAL CShaderFunction::AnalyzeCallGraph(unsigned depth, unsigned& cycleOut, unsigned& deepestOut,
                                         bool& recursionOut)
{
    SAnalysisAnswer answer = {0, depth, false};
    if (Enter(this, depth, answer))
    {
        cycleOut = answer.Cycle;
        deepestOut = answer.Deepest;
        recursionOut = answer.Recursion;
        return RETVAL_SUCCESS;
    }
    CValueStack<SAnalysisFrame> stack;
    if (!stack.Push({this, depth, 0, depth, 0, false}))
    {
        m_PathDepth = 0;
        return RETVAL_OUT_OF_MEMORY;
    }
    RETVAL r = RETVAL_SUCCESS;
    while (!stack.Empty())
    {
        SAnalysisFrame& top = stack.Top();
        CShaderFunction* f = top.Function;
        if (top.NextCallee < f->m_Callees.GetCount())
        {
            // Advanced before the push, so that this frame goes on with its next callee once the
            // pushed one is finished.
            CShaderFunction* c = f->m_Callees.GetElement(top.NextCallee++);
            const unsigned d = top.Depth + 1;
            if (Enter(c, d, answer))
            {
                Merge(top, answer);
            }
            else if (!stack.Push({c, d, 0, d, 0, false}))
            {
                // Enter has marked this function, but it never got a frame, so the cleanup loop
                // below would miss it.
                c->m_PathDepth = 0;
                r = RETVAL_OUT_OF_MEMORY;
                break;
            }
            continue;
        }
        answer = Finish(top);
        stack.Pop();
        if (!stack.Empty())
        {
            Merge(stack.Top(), answer);
        }
    }
    if (!Succeeded(r))
    {
        // Leave no function marked as being on the chain.
        for (unsigned i = 0; i < stack.Size(); ++i)
        {
            stack.At(i).Function->m_PathDepth = 0;
        }
        return r;
    }
    // The root's frame is finished last, so answer now holds the result for the whole walk.
    cycleOut = answer.Cycle;
    deepestOut = answer.Deepest;
    recursionOut = answer.Recursion;
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D
