// CShaderConditionalExpressionSimplifier: the nesting state of one function walk and the
// decisions on IF forms, switch labels and switch-level BREAKs.
#include "GHAL3D/shader/ShaderConditionalExpressionSimplifier.h"

namespace GHAL3D
{
namespace
{
constexpr uint32_t kNoDepth = 65536;

bool IsIfForm(unsigned op)
{
    return op >= SHADER_OPCODE_IF_CMP && op <= SHADER_OPCODE_IF;
}

bool OpensLoop(unsigned op)
{
    return op == SHADER_OPCODE_LOOP || op == SHADER_OPCODE_WHILE || op == SHADER_OPCODE_DO ||
           op == SHADER_OPCODE_FOR;
}

bool ClosesLoop(unsigned op)
{
    return op == SHADER_OPCODE_ENDLOOP || op == SHADER_OPCODE_ENDWHILE || op == SHADER_OPCODE_ENDDO ||
           op == SHADER_OPCODE_ENDFOR;
}

// A temporary read as one channel, without indexing or modifiers: its value is the register's.
bool IsPlainScalarTemporary(const SShaderSourceRegisterToken& t)
{
    return t.GetFile() == SHADER_FILE_TEMPORARY && t.GetSwizzle().IsReplicate() && !t.HasIndirectRegister() &&
           !t.HasIndirectOffset() && !t.HasAccessRegister() && !t.GetNegate() && !t.GetAbsolute();
}

// The one value an immediate source compares with; false when its selected values differ.
bool SingleImmediate(const CShaderInstruction& ins, unsigned s, uint32_t& value)
{
    const SShaderSourceRegisterToken& t = ins.GetSourceRegister(s);
    if (t.GetFile() != SHADER_FILE_IMMEDIATE || t.GetNegate() || t.GetAbsolute())
    {
        return false;
    }
    if (t.GetRegister() != 4)
    {
        value = ins.GetSourceImmediateValue(s, 0);
        return true;
    }
    value = ins.GetSourceImmediateValue(s, t.GetSwizzle().Get(0));
    for (unsigned c = 1; c < 4; ++c)
    {
        if (ins.GetSourceImmediateValue(s, t.GetSwizzle().Get(c)) != value)
        {
            return false;
        }
    }
    return true;
}
} // namespace

CShaderConditionalExpressionSimplifier::~CShaderConditionalExpressionSimplifier()
{
    ClearStacks();
    while (!m_SuperScopes.IsEmpty())
    {
        PopSuperScope();
    }
}

void CShaderConditionalExpressionSimplifier::ClearStacks()
{
    while (!m_Selectors.IsEmpty())
    {
        SSCESExpressionRecord* r = m_Selectors.Top();
        FreeExpressionRecord(r);
        m_Selectors.Pop();
    }
    m_DecidedIfs.Clear();
    m_TrackedSwitches.Clear();
    m_SwitchIfDepths.Clear();
    m_SwitchLoopDepths.Clear();
    m_CaseOpen.Clear();
}

RETVAL CShaderConditionalExpressionSimplifier::Reset()
{
    m_IfDepth = m_LoopDepth = m_SwitchDepth = 0;
    ClearStacks();
    while (!m_SuperScopes.IsEmpty())
    {
        PopSuperScope();
    }
    m_SkipBranch = m_SkipCase = false;
    if (!m_DecidedIfs.Push(kNoDepth) || !m_TrackedSwitches.Push(kNoDepth))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return PushSuperScope();
}

RETVAL CShaderConditionalExpressionSimplifier::PushSuperScope()
{
    CSCESSuperScope* s = nullptr;
    if (!Succeeded(CSCESSuperScope::Create(s)))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    if (!m_SuperScopes.AddTail(s))
    {
        CSCESSuperScope::Delete(s);
        return RETVAL_OUT_OF_MEMORY;
    }
    return RETVAL_SUCCESS;
}

void CShaderConditionalExpressionSimplifier::PopSuperScope()
{
    if (m_SuperScopes.IsEmpty())
    {
        return;
    }
    CSCESSuperScope* s = m_SuperScopes.GetLast()->GetElement();
    m_SuperScopes.RemoveTail();
    CSCESSuperScope::Delete(s);
}

CSCESSuperScope* CShaderConditionalExpressionSimplifier::TopSuperScope() const
{
    auto& list = const_cast<kSTD::CLinkedList<CSCESSuperScope*, CAllocator>&>(m_SuperScopes);
    return list.IsEmpty() ? nullptr : list.GetLast()->GetElement();
}

RETVAL CShaderConditionalExpressionSimplifier::PushScope()
{
    CSCESSuperScope* s = TopSuperScope();
    return s ? s->PushScope() : RETVAL_FAILURE;
}

void CShaderConditionalExpressionSimplifier::PopScope()
{
    if (CSCESSuperScope* s = TopSuperScope())
    {
        s->PopScope();
    }
}

CSCESScope* CShaderConditionalExpressionSimplifier::TopScope() const
{
    CSCESSuperScope* s = TopSuperScope();
    return s ? s->TopScope() : nullptr;
}

RETVAL CShaderConditionalExpressionSimplifier::AddExpressionRecord(SSCESExpressionRecord*& record)
{
    CSCESSuperScope* s = TopSuperScope();
    SSCESExpressionRecord* r = record;
    record = nullptr;
    if (s == nullptr)
    {
        FreeExpressionRecord(r);
        return RETVAL_FAILURE;
    }
    return s->AddExpression(r);
}

bool CShaderConditionalExpressionSimplifier::IsExpressionKnown(const SSCESExpressionRecord* query,
                                                               bool& value) const
{
    CSCESSuperScope* s = TopSuperScope();
    return s != nullptr && s->IsExpressionKnown(query, value);
}

RETVAL CShaderConditionalExpressionSimplifier::CreateExpressionRecord(const CShaderInstruction& ins,
                                                                      SSCESExpressionRecord*& out)
{
    out = nullptr;
    const unsigned op = ins.GetOpcode();
    const SShaderSourceRegisterToken& s0 = ins.GetSourceRegister(0);
    SSCESExpressionRecord fact{s0.GetRegister(), s0.GetSwizzle().Get(0), 0, 0, SCES_VALUE_BITS};
    switch (op)
    {
    case SHADER_OPCODE_IF_CMP:
    case SHADER_OPCODE_IF_ICMP:
    case SHADER_OPCODE_IF_UCMP:
        fact.Comparison = ins.GetHeader().GetComparison();
        if (!IsPlainScalarTemporary(s0) || !SingleImmediate(ins, 1, fact.Value) ||
            (fact.Comparison != SHADER_COMPARISON_EQ && fact.Comparison != SHADER_COMPARISON_NE))
        {
            return RETVAL_FAILURE;
        }
        fact.Kind = op == SHADER_OPCODE_IF_CMP ? SCES_VALUE_FLOAT : SCES_VALUE_BITS;
        break;
    case SHADER_OPCODE_IF:
        if (!IsPlainScalarTemporary(s0) || (ins.GetHeader().GetTest() != SHADER_TEST_ZERO &&
                                            ins.GetHeader().GetTest() != SHADER_TEST_NONZERO))
        {
            return RETVAL_FAILURE;
        }
        fact.Comparison =
            ins.GetHeader().GetTest() == SHADER_TEST_ZERO ? SHADER_COMPARISON_EQ : SHADER_COMPARISON_NE;
        break;
    case SHADER_OPCODE_SWITCH:
        if (!IsPlainScalarTemporary(s0))
        {
            return RETVAL_FAILURE;
        }
        break;
    case SHADER_OPCODE_CASE:
    {
        const SSCESExpressionRecord* selector = m_Selectors.Top();
        if (selector == nullptr || !SingleImmediate(ins, 0, fact.Value))
        {
            return RETVAL_FAILURE;
        }
        fact.Register = selector->Register;
        fact.Channel = selector->Channel;
        fact.Comparison = SHADER_COMPARISON_EQ;
        break;
    }
    default:
        return RETVAL_FAILURE;
    }
    out = AllocateExpressionRecord();
    if (out == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    *out = fact;
    return RETVAL_SUCCESS;
}

RETVAL CShaderConditionalExpressionSimplifier::Evaluate(const CShaderInstruction& ins, bool& remove)
{
    remove = false;
    if (m_SkipBranch || m_SkipCase)
    {
        remove = true;
    }
    else
    {
        if (m_SuperScopes.IsEmpty())
        {
            return RETVAL_FAILURE;
        }
        // A write reaches the facts of every enclosing loop level, not only the innermost.
        for (auto it = m_SuperScopes.Begin(); it != m_SuperScopes.End(); ++it)
        {
            (*it)->RemoveExpressions(ins);
        }
    }
    const unsigned op = ins.GetOpcode();
    const RETVAL r = Structure(op);
    if (!Succeeded(r))
    {
        return r;
    }
    return op >= SHADER_OPCODE_IF_CMP && op <= SHADER_OPCODE_ENDSWITCH ? Decide(ins, remove) : RETVAL_SUCCESS;
}

RETVAL CShaderConditionalExpressionSimplifier::Structure(unsigned op)
{
    RETVAL r = RETVAL_SUCCESS;
    if (IsIfForm(op))
    {
        r = PushScope();
        m_IfDepth += Succeeded(r) ? 1 : 0;
    }
    else if (op == SHADER_OPCODE_ELSE)
    {
        r = RenewTopScope();
    }
    else if (op == SHADER_OPCODE_ENDIF)
    {
        PopScope();
        --m_IfDepth;
    }
    else if (OpensLoop(op))
    {
        r = PushSuperScope();
        m_LoopDepth += Succeeded(r) ? 1 : 0;
    }
    else if (ClosesLoop(op))
    {
        PopSuperScope();
        --m_LoopDepth;
    }
    else if (op == SHADER_OPCODE_SWITCH)
    {
        r = PushScope();
        m_SwitchDepth += Succeeded(r) ? 1 : 0;
    }
    else if (op == SHADER_OPCODE_ENDSWITCH)
    {
        PopScope();
        --m_SwitchDepth;
    }
    return r;
}

RETVAL CShaderConditionalExpressionSimplifier::RenewTopScope()
{
    if (TopSuperScope() == nullptr)
    {
        return RETVAL_FAILURE;
    }
    PopScope();
    return PushScope();
}

void CShaderConditionalExpressionSimplifier::SetTop(kSTD::CStack<bool, CAllocator>& stack, bool value)
{
    if (!stack.IsEmpty())
    {
        stack.GetFirst()->GetElement() = value;
    }
}

RETVAL CShaderConditionalExpressionSimplifier::LabelStep()
{
    if (m_CaseOpen.Top())
    {
        return RenewTopScope();
    }
    SetTop(m_CaseOpen, true);
    return RETVAL_SUCCESS;
}

RETVAL CShaderConditionalExpressionSimplifier::Decide(const CShaderInstruction& ins, bool& remove)
{
    const unsigned op = ins.GetOpcode();
    const bool inTrackedSwitch = m_TrackedSwitches.Top() == m_SwitchDepth - 1;
    SSCESExpressionRecord* record = nullptr;
    bool value = false;
    switch (op)
    {
    case SHADER_OPCODE_ELSE:
        if (m_DecidedIfs.Top() == m_IfDepth - 1)
        {
            remove = true;
            m_SkipBranch = !m_SkipBranch;
        }
        return RETVAL_SUCCESS;
    case SHADER_OPCODE_ENDIF:
        if (m_DecidedIfs.Top() == m_IfDepth)
        {
            remove = true;
            m_SkipBranch = false;
            m_DecidedIfs.Pop();
        }
        return RETVAL_SUCCESS;
    case SHADER_OPCODE_SWITCH:
    {
        if (remove || !Succeeded(CreateExpressionRecord(ins, record)))
        {
            return RETVAL_SUCCESS;
        }
        if (!m_Selectors.Push(record))
        {
            FreeExpressionRecord(record);
            return RETVAL_OUT_OF_MEMORY;
        }
        if (!m_TrackedSwitches.Push(m_SwitchDepth - 1) || !m_SwitchIfDepths.Push(m_IfDepth) ||
            !m_SwitchLoopDepths.Push(m_LoopDepth) || !m_CaseOpen.Push(false))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        m_SkipCase = true;
        return RETVAL_SUCCESS;
    }
    case SHADER_OPCODE_CASE:
    {
        if (!inTrackedSwitch)
        {
            return RETVAL_SUCCESS;
        }
        const RETVAL made = CreateExpressionRecord(ins, record);
        if (made == RETVAL_OUT_OF_MEMORY)
        {
            return made;
        }
        if (Succeeded(made) && IsExpressionKnown(record, value))
        {
            FreeExpressionRecord(record);
            if (value)
            {
                remove = false;
                m_SkipCase = false;
            }
            return remove ? RETVAL_SUCCESS : LabelStep();
        }
        // Undecided, or a label whose value is not known: it stays and may be reached.
        remove = false;
        m_SkipCase = false;
        if (record != nullptr)
        {
            const RETVAL added = AddExpressionRecord(record);
            if (!Succeeded(added))
            {
                return added;
            }
        }
        return LabelStep();
    }
    case SHADER_OPCODE_DEFAULT:
        if (!inTrackedSwitch)
        {
            return RETVAL_SUCCESS;
        }
        remove = false;
        m_SkipCase = false;
        return LabelStep();
    case SHADER_OPCODE_BREAK:
        // A predicated BREAK may fall through to the code after it.
        if (!remove && inTrackedSwitch && m_CaseOpen.Top() && m_SwitchIfDepths.Top() == m_IfDepth &&
            m_SwitchLoopDepths.Top() == m_LoopDepth && !ins.GetHeader().IsPredicated())
        {
            m_SkipCase = true;
            SetTop(m_CaseOpen, false);
            return RenewTopScope();
        }
        return RETVAL_SUCCESS;
    case SHADER_OPCODE_ENDSWITCH:
        if (m_TrackedSwitches.Top() == m_SwitchDepth)
        {
            remove = false;
            m_SkipCase = false;
            record = m_Selectors.Top();
            FreeExpressionRecord(record);
            m_Selectors.Pop();
            m_TrackedSwitches.Pop();
            m_SwitchIfDepths.Pop();
            m_SwitchLoopDepths.Pop();
            m_CaseOpen.Pop();
        }
        return RETVAL_SUCCESS;
    default:
        break;
    }
    if (!IsIfForm(op) || remove)
    {
        return RETVAL_SUCCESS;
    }
    const RETVAL made = CreateExpressionRecord(ins, record);
    if (made == RETVAL_OUT_OF_MEMORY || !Succeeded(made))
    {
        return made == RETVAL_OUT_OF_MEMORY ? made : RETVAL_SUCCESS;
    }
    if (IsExpressionKnown(record, value))
    {
        FreeExpressionRecord(record);
        remove = true;
        m_SkipBranch = !value;
        return m_DecidedIfs.Push(m_IfDepth - 1) ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
    }
    return AddExpressionRecord(record);
}

} // namespace GHAL3D
