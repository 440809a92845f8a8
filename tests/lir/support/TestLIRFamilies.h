// Test instruction families beside the ALU-like one: flow control (if, else, endif, loops, break,
// continue, jump, case, with the destination labels of the IP form), functions (call, function start,
// return, function-body call) and a synchronisation instruction. They answer the kind queries the
// graph builder and the passes ask and carry their labels where the real families do: a loop end,
// break, continue, jump or case its target label in immediate 0, a call the callee's number.
#pragma once

#include "GHAL3D/lir/Gen4LIRControlInstructions.h"

#include <stdint.h>
#include <vector>

namespace lirtest
{

enum class EFlowKind
{
    If,       // on its flag source
    Else,
    EndIf,
    Do,       // loop start
    While,    // loop end: back to the label in immediate 0, on a flag when it has one
    Break,    // to the label in immediate 0
    Continue, // to the label in immediate 0
    Jmpi,     // to the label in immediate 0
    Case,     // to the label in immediate 0
    Other,    // a flow-control instruction of no known kind
};

class CTestFlowControlInstruction final : public GHAL3D::CGen4LIRFlowControlInstruction
{
public:
    // One flag source when `conditional`; immediate 0 the target label (0 without one); the IP form's
    // destination labels.
    static GHAL3D::RETVAL Create(EFlowKind kind, bool conditional, uint32_t label,
                                 const std::vector<uint32_t>& destinationLabels, CTestFlowControlInstruction*& out)
    {
        return GHAL3D::FinishCreate(new CTestFlowControlInstruction(kind, destinationLabels),
                                    [&](CTestFlowControlInstruction& i) { return i.Initialize(conditional, label); },
                                    out);
    }

    bool IsFlowControlInstruction() const override { return true; }
    bool IsIfStartInstruction() const override { return m_Kind == EFlowKind::If; }
    bool IsElseInstruction() const override { return m_Kind == EFlowKind::Else; }
    bool IsIfEndInstruction() const override { return m_Kind == EFlowKind::EndIf; }
    bool IsLoopStartInstruction() const override { return m_Kind == EFlowKind::Do; }
    bool IsLoopEndInstruction() const override { return m_Kind == EFlowKind::While; }
    bool IsBreakInstruction() const override { return m_Kind == EFlowKind::Break; }
    bool IsContinueInstruction() const override { return m_Kind == EFlowKind::Continue; }
    bool IsJmpiInstruction() const override { return m_Kind == EFlowKind::Jmpi; }
    bool IsCaseInstruction() const override { return m_Kind == EFlowKind::Case; }
    unsigned int GetNumDestinationLabels() const override
    {
        return static_cast<unsigned int>(m_DestinationLabels.size());
    }
    // The IP form's destination label k; 0 past the last.
    uint32_t GetDestinationLabel(unsigned int k) const override
    {
        return k < m_DestinationLabels.size() ? m_DestinationLabels[k] : 0;
    }
    bool GetPredicateInverse() const override { return m_Inverse; }
    void SetPredicateInverse(bool inverse) { m_Inverse = inverse; }
    EFlowKind Kind() const { return m_Kind; }

private:
    CTestFlowControlInstruction(EFlowKind kind, const std::vector<uint32_t>& destinationLabels)
        : CGen4LIRFlowControlInstruction(GHAL3D::GEN4_LIR_FLOW_CONTROL, 8), m_Kind(kind),
          m_DestinationLabels(destinationLabels)
    {
    }
    using CGen4LIRFlowControlInstruction::Initialize;
    GHAL3D::RETVAL Initialize(bool conditional, uint32_t label)
    {
        m_FlagSourceCount = conditional ? 1 : 0;
        m_ImmediateCount = 1;
        GHAL3D::RETVAL result = AllocateSizeArrays();
        if (GHAL3D::Succeeded(result))
        {
            result = AllocateOperandArrays();
        }
        if (GHAL3D::Succeeded(result))
        {
            m_pImmediates[0] = label;
        }
        return result;
    }

    EFlowKind m_Kind;
    std::vector<uint32_t> m_DestinationLabels;
    bool m_Inverse = false;
};

enum class EFunctionKind
{
    Call,     // the callee's function number in immediate 0 (GetLabel)
    Start,    // function start, its number in immediate 0
    Return,   // immediate 0 the label it returns to (0 without one)
    BodyCall, // a call of function bodies given by SetFunctionBodyTargets
};

class CTestFunctionInstruction final : public GHAL3D::CGen4LIRFunctionInstruction
{
public:
    static GHAL3D::RETVAL Create(EFunctionKind kind, uint32_t label, CTestFunctionInstruction*& out)
    {
        return GHAL3D::FinishCreate(new CTestFunctionInstruction(kind),
                                    [&](CTestFunctionInstruction& i) { return i.Initialize(label); }, out);
    }

    bool IsFunctionInstruction() const override { return true; }
    bool IsFunctionCallInstruction() const override { return m_Kind == EFunctionKind::Call; }
    bool IsFunctionBodyCallInstruction() const override { return m_Kind == EFunctionKind::BodyCall; }
    bool IsFunctionStartInstruction() const override { return m_Kind == EFunctionKind::Start; }
    bool IsFunctionReturnInstruction() const override { return m_Kind == EFunctionKind::Return; }
    uint32_t GetLabel() const override { return m_pImmediates[0]; }
    GHAL3D::RETVAL SetFunctionBodyTargets(unsigned int count, const unsigned int* targets) override
    {
        if (m_Kind != EFunctionKind::BodyCall)
        {
            return GHAL3D::RETVAL_FAILURE;
        }
        m_Targets.assign(targets, targets + count);
        return GHAL3D::RETVAL_SUCCESS;
    }
    GHAL3D::RETVAL GetFunctionBodyTargets(unsigned int& count, const unsigned int*& targets) const override
    {
        if (m_Kind != EFunctionKind::BodyCall)
        {
            return CGen4LIRFunctionInstruction::GetFunctionBodyTargets(count, targets);
        }
        count = static_cast<unsigned int>(m_Targets.size());
        targets = m_Targets.empty() ? nullptr : m_Targets.data();
        return GHAL3D::RETVAL_SUCCESS;
    }
    using CGen4LIRFunctionInstruction::Initialize;
    GHAL3D::RETVAL Initialize(unsigned int label) override
    {
        m_ImmediateCount = 1;
        GHAL3D::RETVAL result = AllocateOperandArrays();
        if (GHAL3D::Succeeded(result))
        {
            m_pImmediates[0] = label;
        }
        return result;
    }
    EFunctionKind Kind() const { return m_Kind; }

private:
    explicit CTestFunctionInstruction(EFunctionKind kind)
        : CGen4LIRFunctionInstruction(GHAL3D::GEN4_LIR_FUNCTION, 8), m_Kind(kind)
    {
    }

    EFunctionKind m_Kind;
    std::vector<unsigned int> m_Targets;
};

// A synchronisation point: no operands; the graph builder gives it a block of its own.
class CTestSyncInstruction final : public GHAL3D::CGen4LIRInstruction
{
public:
    static GHAL3D::RETVAL Create(CTestSyncInstruction*& out)
    {
        return GHAL3D::FinishCreate(new CTestSyncInstruction(),
                                    [](CTestSyncInstruction&) { return GHAL3D::RETVAL_SUCCESS; }, out);
    }
    bool IsSyncInstruction() const override { return true; }

private:
    CTestSyncInstruction() : CGen4LIRInstruction(GHAL3D::GEN4_LIR_DATA_MOVEMENT, 8) {}
};

} // namespace lirtest
