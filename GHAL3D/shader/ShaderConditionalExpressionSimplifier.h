// Conditional-expression simplification: facts about temporary channels (SSCESExpressionRecord)
// held in scopes (CSCESScope) that follow IF and SWITCH nesting, scope stacks per loop level
// (CSCESSuperScope), and CShaderConditionalExpressionSimplifier, which decides IF forms and switch
// labels from those facts, instruction by instruction, while the compiler copies a function.
#pragma once

#include "GHAL3D/shader/ShaderInstruction.h"
#include "kstd/LinkedList.h"
#include "kstd/Stack.h"

namespace GHAL3D
{

// How a fact's value compares: as raw bits (integer tests, zero tests, switches) or as a float.
enum : uint32_t
{
    SCES_VALUE_BITS = 0,
    SCES_VALUE_FLOAT = 1,
};

// One fact: channel `Channel` of temporary `Register` compares by `Comparison` (equal or not
// equal; 0 in a switch's selector record) to `Value`. Facts of different kinds never decide each other.
struct SSCESExpressionRecord
{
    uint32_t Register;
    uint32_t Channel;
    uint32_t Comparison;
    uint32_t Value;
    uint32_t Kind;
};

SSCESExpressionRecord* AllocateExpressionRecord();
void FreeExpressionRecord(SSCESExpressionRecord*& record);

// Facts learnt in one IF branch or switch; owns its records.
class CSCESScope : public kSTD::CObject<CAllocator>
{
public:
    static RETVAL Create(CSCESScope*& out) { return ShaderObjectCreate(new CSCESScope(), out); }
    static void Delete(CSCESScope*& p) { ShaderObjectDelete(p); }
    ~CSCESScope() override;
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }

    // Takes the record; 8 (record freed) when no list node can be had.
    RETVAL AddExpression(SSCESExpressionRecord* record);
    // True when some fact decides the query; `value` is then its outcome.
    bool IsExpressionKnown(const SSCESExpressionRecord* query, bool& value) const;
    // The outcome of one fact for a query of the same channel; false when it decides nothing.
    static bool EvaluateExpression(const SSCESExpressionRecord* known, const SSCESExpressionRecord* query,
                                   bool& value);
    // Drops every fact that the instruction's writes may reach.
    RETVAL RemoveExpressions(const CShaderInstruction& ins);
    unsigned GetCount() const { return m_Records.GetCount(); }

protected:
    CSCESScope() = default;
    kSTD::CLinkedList<SSCESExpressionRecord*, CAllocator> m_Records;
};

// The scopes of one loop level, oldest first.
class CSCESSuperScope : public kSTD::CObject<CAllocator>
{
public:
    static RETVAL Create(CSCESSuperScope*& out) { return ShaderObjectCreate(new CSCESSuperScope(), out); }
    static void Delete(CSCESSuperScope*& p) { ShaderObjectDelete(p); }
    ~CSCESSuperScope() override;
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }

    RETVAL PushScope();
    void PopScope();
    CSCESScope* TopScope() const;
    // Adds to the top scope; 2 (record freed) without one.
    RETVAL AddExpression(SSCESExpressionRecord* record);
    bool IsExpressionKnown(const SSCESExpressionRecord* query, bool& value) const;
    RETVAL RemoveExpressions(const CShaderInstruction& ins);
    unsigned GetScopeCount() const { return m_Scopes.GetCount(); }

protected:
    CSCESSuperScope() = default;
    kSTD::CLinkedList<CSCESScope*, CAllocator> m_Scopes;
};

class CShaderConditionalExpressionSimplifier : public kSTD::CObject<CAllocator>
{
public:
    static RETVAL Create(CShaderConditionalExpressionSimplifier*& out)
    {
        return ShaderObjectCreate(new CShaderConditionalExpressionSimplifier(), out);
    }
    static void Delete(CShaderConditionalExpressionSimplifier*& p) { ShaderObjectDelete(p); }
    ~CShaderConditionalExpressionSimplifier() override;

    virtual RETVAL Initialize() { return Reset(); }
    // Forgets everything learnt so far and opens one empty loop level.
    RETVAL Reset();
    // Decides whether the instruction, read in stream order, is removed.
    RETVAL Evaluate(const CShaderInstruction& ins, bool& remove);
    // The fact an IF form, SWITCH or CASE tests; 2 (and no record) when it tests none.
    RETVAL CreateExpressionRecord(const CShaderInstruction& ins, SSCESExpressionRecord*& out);

    RETVAL PushSuperScope();
    void PopSuperScope();
    CSCESSuperScope* TopSuperScope() const;
    RETVAL PushScope();
    void PopScope();
    CSCESScope* TopScope() const;
    RETVAL AddExpressionRecord(SSCESExpressionRecord*& record);
    bool IsExpressionKnown(const SSCESExpressionRecord* query, bool& value) const;

    unsigned GetIfDepth() const { return m_IfDepth; }
    unsigned GetLoopDepth() const { return m_LoopDepth; }
    unsigned GetSwitchDepth() const { return m_SwitchDepth; }
    unsigned GetSuperScopeCount() const { return m_SuperScopes.GetCount(); }

protected:
    CShaderConditionalExpressionSimplifier() = default;

private:
    RETVAL Structure(unsigned op);
    RETVAL Decide(const CShaderInstruction& ins, bool& remove);
    RETVAL LabelStep();
    RETVAL RenewTopScope();
    static void SetTop(kSTD::CStack<bool, CAllocator>& stack, bool value);
    void ClearStacks();

    uint32_t m_IfDepth = 0;
    uint32_t m_LoopDepth = 0;
    uint32_t m_SwitchDepth = 0;
    kSTD::CStack<uint32_t, CAllocator> m_DecidedIfs;
    kSTD::CStack<uint32_t, CAllocator> m_TrackedSwitches;
    kSTD::CStack<SSCESExpressionRecord*, CAllocator> m_Selectors;
    kSTD::CStack<uint32_t, CAllocator> m_SwitchIfDepths;
    kSTD::CStack<uint32_t, CAllocator> m_SwitchLoopDepths;
    kSTD::CStack<bool, CAllocator> m_CaseOpen;
    bool m_SkipBranch = false;
    bool m_SkipCase = false;
    kSTD::CLinkedList<CSCESSuperScope*, CAllocator> m_SuperScopes;
};

} // namespace GHAL3D
