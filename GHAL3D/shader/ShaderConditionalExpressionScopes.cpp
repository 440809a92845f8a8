// Facts of the conditional-expression simplification and the scopes that hold them: allocation,
// decisions of one fact for a query, and invalidation by an instruction's writes.
#include "GHAL3D/shader/ShaderConditionalExpressionSimplifier.h"

#include <cmath>
#include <cstring>
#include <new>

namespace GHAL3D
{
namespace
{
float AsFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

template <class T, class F>
void RemoveIf(kSTD::CLinkedList<T, CAllocator>& list, F dropped)
{
    for (auto it = list.Begin(); it != list.End();)
    {
        auto* node = it.GetNode();
        ++it;
        if (dropped(node->GetElement()))
        {
            list.Remove(node);
        }
    }
}
} // namespace

SSCESExpressionRecord* AllocateExpressionRecord()
{
    void* block = CAllocator::Allocate(sizeof(SSCESExpressionRecord));
    return block ? new (block) SSCESExpressionRecord{0, 0, 0, 0, SCES_VALUE_BITS} : nullptr;
}

void FreeExpressionRecord(SSCESExpressionRecord*& record)
{
    CAllocator::Free(record);
    record = nullptr;
}

// Scope.

CSCESScope::~CSCESScope()
{
    RemoveIf(m_Records,
             [](SSCESExpressionRecord* r)
             {
                 FreeExpressionRecord(r);
                 return true;
             });
}

RETVAL CSCESScope::AddExpression(SSCESExpressionRecord* record)
{
    if (!m_Records.AddTail(record))
    {
        FreeExpressionRecord(record);
        return RETVAL_OUT_OF_MEMORY;
    }
    return RETVAL_SUCCESS;
}

bool CSCESScope::EvaluateExpression(const SSCESExpressionRecord* known, const SSCESExpressionRecord* query,
                                    bool& value)
{
    const auto decides = [](uint32_t c) { return c == SHADER_COMPARISON_EQ || c == SHADER_COMPARISON_NE; };
    if (known->Kind != query->Kind || !decides(known->Comparison) || !decides(query->Comparison))
    {
        return false;
    }
    bool same = known->Value == query->Value;
    if (known->Kind == SCES_VALUE_FLOAT)
    {
        const float a = AsFloat(known->Value);
        const float b = AsFloat(query->Value);
        if (std::isnan(a) || std::isnan(b))
        {
            return false;
        }
        same = a == b;
    }
    if (known->Comparison == SHADER_COMPARISON_EQ)
    {
        value = query->Comparison == SHADER_COMPARISON_EQ ? same : !same;
        return true;
    }
    if (!same)
    {
        return false;
    }
    value = query->Comparison == SHADER_COMPARISON_NE;
    return true;
}

bool CSCESScope::IsExpressionKnown(const SSCESExpressionRecord* query, bool& value) const
{
    if (query->Comparison != SHADER_COMPARISON_EQ && query->Comparison != SHADER_COMPARISON_NE)
    {
        return false;
    }
    for (auto it = m_Records.Begin(); it != m_Records.End(); ++it)
    {
        const SSCESExpressionRecord* r = *it;
        if (r->Register == query->Register && r->Channel == query->Channel &&
            EvaluateExpression(r, query, value))
        {
            return true;
        }
    }
    return false;
}

// Direct writes drop the facts of the channels they write; a call or a write through an index may
// write any temporary and drops every fact.
RETVAL CSCESScope::RemoveExpressions(const CShaderInstruction& ins)
{
    const unsigned op = ins.GetOpcode();
    bool everything =
        op == SHADER_OPCODE_CALL || op == SHADER_OPCODE_CALLC || op == SHADER_OPCODE_INTERFACE_CALL;
    for (unsigned d = ins.GetDestinationCount(); d-- > 0 && !everything;)
    {
        const SShaderDestinationRegisterToken& t = ins.GetDestinationRegister(d);
        if (t.GetFile() != SHADER_FILE_TEMPORARY)
        {
            continue;
        }
        if (t.HasIndirectRegister() || t.HasIndirectOffset())
        {
            everything = true;
            break;
        }
        const unsigned reg = t.GetRegister();
        const unsigned mask = t.GetWriteMask();
        RemoveIf(m_Records,
                 [&](SSCESExpressionRecord* r)
                 {
                     if (r->Register != reg || r->Channel > 3 || ((mask >> r->Channel) & 1u) == 0)
                     {
                         return false;
                     }
                     FreeExpressionRecord(r);
                     return true;
                 });
    }
    if (everything)
    {
        RemoveIf(m_Records,
                 [](SSCESExpressionRecord* r)
                 {
                     FreeExpressionRecord(r);
                     return true;
                 });
    }
    return RETVAL_SUCCESS;
}

// Super scope.

CSCESSuperScope::~CSCESSuperScope()
{
    while (!m_Scopes.IsEmpty())
    {
        PopScope();
    }
}

RETVAL CSCESSuperScope::PushScope()
{
    CSCESScope* scope = nullptr;
    const RETVAL r = CSCESScope::Create(scope);
    if (!Succeeded(r))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    if (!m_Scopes.AddTail(scope))
    {
        CSCESScope::Delete(scope);
        return RETVAL_OUT_OF_MEMORY;
    }
    return RETVAL_SUCCESS;
}

void CSCESSuperScope::PopScope()
{
    if (m_Scopes.IsEmpty())
    {
        return;
    }
    CSCESScope* scope = m_Scopes.GetLast()->GetElement();
    m_Scopes.RemoveTail();
    CSCESScope::Delete(scope);
}

CSCESScope* CSCESSuperScope::TopScope() const
{
    return m_Scopes.IsEmpty() ? nullptr
                              : const_cast<CSCESSuperScope*>(this)->m_Scopes.GetLast()->GetElement();
}

RETVAL CSCESSuperScope::AddExpression(SSCESExpressionRecord* record)
{
    CSCESScope* top = TopScope();
    if (top == nullptr)
    {
        FreeExpressionRecord(record);
        return RETVAL_FAILURE;
    }
    return top->AddExpression(record);
}

bool CSCESSuperScope::IsExpressionKnown(const SSCESExpressionRecord* query, bool& value) const
{
    for (auto it = m_Scopes.Begin(); it != m_Scopes.End(); ++it)
    {
        if ((*it)->IsExpressionKnown(query, value))
        {
            return true;
        }
    }
    return false;
}

RETVAL CSCESSuperScope::RemoveExpressions(const CShaderInstruction& ins)
{
    for (auto it = m_Scopes.Begin(); it != m_Scopes.End(); ++it)
    {
        (*it)->RemoveExpressions(ins);
    }
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D
