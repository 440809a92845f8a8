// What loop unrolling knows of one LOOP … ENDLOOP of a function: CShaderLoopInformation with its
// positions, flags, iteration count and written channels, and CShaderLoopInductionVar, one
// induction variable (a counter stepped by a constant, or a copy of one).
#pragma once

#include "GHAL3D/shader/ShaderInstructionList.h"
#include "kstd/BitSet.h"
#include "kstd/LinkedList.h"

namespace GHAL3D
{

constexpr uint32_t kShaderNoIndex = 0xFFFFFFFFu;

enum SHADER_IV_KIND : uint32_t
{
    SHADER_IV_UNSET = 0,
    SHADER_IV_FLOAT = 1,
    SHADER_IV_SIGNED = 2,
    SHADER_IV_UNSIGNED = 3,
};

// Operand forms the loop analysis follows: a temporary written without saturation or indexing,
// and a temporary read as one channel without modifiers or indexing (its channel returned).
bool IsPlainTemporaryDestination(const SShaderDestinationRegisterToken& t);
bool IsPlainTemporarySource(const SShaderSourceRegisterToken& t, unsigned& channel);
// An immediate source's value for channel c (its only value when it holds one); false for other
// sources and for immediates with modifiers.
bool GetImmediateForChannel(const CShaderInstruction& ins, unsigned s, unsigned c, uint32_t& value);

// A start or end value: a source token, its immediate value and its indirect offset.
struct SShaderLoopOperand
{
    SShaderSourceRegisterToken Token = g_cInitShaderSourceRegisterToken;
    uint32_t Value = 0;
    int64_t Offset = 0;

    bool IsImmediate() const { return Token.GetFile() == SHADER_FILE_IMMEDIATE; }
    void SetImmediate(uint32_t v)
    {
        Token.SetFile(SHADER_FILE_IMMEDIATE);
        Token.SetRegister(1);
        Value = v;
    }
};

class CShaderLoopInductionVar : public kSTD::CObject<CAllocator>
{
public:
    static RETVAL Create(unsigned reg, SHADER_CHANNEL channel, CShaderLoopInductionVar*& out)
    {
        return ShaderObjectCreate(new CShaderLoopInductionVar(reg, channel), out);
    }
    static void Delete(CShaderLoopInductionVar*& p) { ShaderObjectDelete(p); }
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }
    virtual void Print() const {}

    // A copy of `origin` takes its kind and step, and the value it leaves the loop with.
    void DeriveBound(CShaderLoopInductionVar* origin);

    uint32_t m_DefinitionIndex = kShaderNoIndex;
    uint32_t m_DefinitionCount = 0;
    bool m_Valid = true;
    uint32_t m_Register;
    SHADER_CHANNEL m_Channel;
    SShaderLoopOperand m_Start;
    SShaderLoopOperand m_End;
    uint32_t m_Step = 0;
    uint32_t m_Kind = SHADER_IV_UNSET;
    // Kind of the instruction that steps the variable (ADD float, IADD signed); unset until stepped.
    uint32_t m_StepKind = SHADER_IV_UNSET;
    CShaderLoopInductionVar* m_pOrigin = nullptr;

protected:
    CShaderLoopInductionVar(unsigned reg, SHADER_CHANNEL channel) : m_Register(reg), m_Channel(channel) {}
};

class CShaderLoopInformation : public kSTD::CObject<CAllocator>
{
public:
    using CVariableList = kSTD::CLinkedList<CShaderLoopInductionVar*, CAllocator>;

    static RETVAL Create(unsigned registerCount, CShaderLoopInformation*& out)
    {
        return ShaderObjectCreate(new CShaderLoopInformation(registerCount), out);
    }
    static void Delete(CShaderLoopInformation*& p) { ShaderObjectDelete(p); }
    ~CShaderLoopInformation() override;
    virtual RETVAL Initialize();
    virtual void Print() const {}

    CShaderLoopInductionVar* GetPrimaryIV() const;
    CShaderLoopInductionVar* FindInductionVariable(unsigned reg, SHADER_CHANNEL channel) const;
    RETVAL CreateInductionVariable(unsigned reg, SHADER_CHANNEL channel, CShaderLoopInductionVar*& out);
    // The variables the instruction defines (register and channels); nothing for most instructions.
    RETVAL CheckForIV(CShaderInstruction* ins, unsigned index, unsigned& reg, SShaderWriteMask& mask);
    RETVAL UpdateLoopDefSet(const CShaderInstruction& ins);
    RETVAL FindStartValueForIV(CShaderLoopInductionVar* iv, const CShaderInstructionList* list);
    RETVAL DeriveIterationCount();
    RETVAL ProcessIVAtLoopEnd(const CShaderInstructionList* list);

    // Invalidates the variables on one channel, or all of them.
    void KillInductionVariable(unsigned reg, unsigned channel);
    void KillAllInductionVariables();
    const CVariableList& GetInductionVariables() const { return m_Variables; }
    unsigned GetInductionVariableCount() const { return m_Variables.GetCount(); }
    bool IsDefined(unsigned reg, unsigned channel) const { return m_DefSet.Test(reg * 4 + channel); }

    uint32_t m_LoopIndex = kShaderNoIndex;
    uint32_t m_EndLoopIndex = kShaderNoIndex;
    uint32_t m_ExitIndex = kShaderNoIndex;
    bool m_HasExitTest = false;
    bool m_HasTopLevelBreak = false;
    bool m_HasNestedLoop = false;
    bool m_HasBreak = false;
    bool m_HasContinue = false;
    bool m_HasInterfaceCall = false;
    bool m_SinglePass = false;
    bool m_Unroll = false;
    bool m_CountKnown = false;
    uint32_t m_IterationCount = 0;
    // Comparison of the recognised exit test's compare (greater-or-equal or less).
    uint32_t m_ExitComparison = 0;

protected:
    explicit CShaderLoopInformation(unsigned registerCount) : m_RegisterCount(registerCount) {}

    unsigned m_RegisterCount;
    CVariableList m_Variables;
    kSTD::CBitSet<CAllocator> m_DefSet;
};

} // namespace GHAL3D
