// Grouping of a block's instructions into graph nodes: dependency-check chains, address-register
// sends, atomic sends and accumulator chains become one node each and move as a whole.
#include "GHAL3D/isa/ISADependenceDAG.h"

namespace GHAL3D
{
namespace ISAScheduler
{

using namespace G4HDL;

namespace
{

bool IsSendOpcode(const SEUInstruction& i)
{
    const uint32_t op = i.Get(EUField::Opcode);
    return op == EU_OPCODE_SEND || op == EU_OPCODE_SENDC;
}

bool IsAllowedA0SourceType(uint32_t type)
{
    return type == 0 || type == 1 || type == 6 || type == 7;
}

} // namespace

// Takes the instruction at index into the node and steps index past it. On failure index, m_Placed
// and extended keep their values, so the instruction still counts as not taken.
RETVAL CDependenceDAG::AddInstruction(CDagNode* node, uint32_t& index, BundleType type, bool& extended)
{
    const RETVAL result = node->AddToBundle(m_InstInfo[index], type);
    if (Failed(result))
    {
        return result;
    }
    m_Placed[index] = 1;
    ++index;
    extended = true;
    return result;
}

// Starts a node at index and grows it by the first rule that applies; index comes back at the
// first instruction left for the next node. An accumulator writer goes only to BundleAcc;
// otherwise the other rules are tried in turn until one sets extended.
RETVAL CDependenceDAG::Bundle(uint32_t& index, CDagNode*& node)
{
    RETVAL result = CDagNode::Create(Pool(), index, m_InstInfo[index], *this, node);
    if (Failed(result))
    {
        return result;
    }
    m_Placed[index] = 1;
    ++index;
    // The end test must come before m_Placed[index], since index may now equal m_InstCount, one
    // past the table.
    if (node->IsUnanalysable() || index == m_InstCount || m_Placed[index])
    {
        return result;
    }
    if (m_InstInfo[index - 1]->WritesAcc())
    {
        return BundleAcc(node, index);
    }
    const SEUInstruction* current = node->m_Instructions.First()->value->m_pInstruction;
    const SEUInstruction* next = m_InstInfo[index]->m_pInstruction;
    bool extended = false;
    result = BundleNoDDClkChk(node, index, current, next, extended);
    if (Succeeded(result) && !extended)
    {
        result = BundleSendWithA0(node, index, current, next, extended);
    }
    if (Succeeded(result) && !extended)
    {
        result = BundleAtomicSend(node, index, current, next, extended);
    }
    return result;
}

RETVAL CDependenceDAG::BundleNoDDClkChk(CDagNode* node, uint32_t& index, const SEUInstruction* current,
                                        const SEUInstruction* next, bool& extended)
{
    // Each link needs bit 10 on the earlier and bit 11 on the later instruction. With bit 10 on 3
    // and 4 and bit 11 on 4 and 5, a node started at 3 takes 4 and 5, then ends if 5 lacks bit 10.
    while (current->GetBit(10) && next->GetBit(11))
    {
        const RETVAL result = AddInstruction(node, index, WAW_BUNDLE, extended);
        if (Failed(result))
        {
            return result;
        }
        if (index >= m_InstCount)
        {
            break;
        }
        current = next;
        next = m_InstInfo[index]->m_pInstruction;
    }
    return RETVAL_SUCCESS;
}

RETVAL CDependenceDAG::BundleSendWithA0(CDagNode* node, uint32_t& index, const SEUInstruction* current,
                                        const SEUInstruction* next, bool& extended)
{
    uint32_t descriptor = 0;
    // In the first pass the add is already in the node and index stands on the send; in later
    // passes index stands on the add. With an add at 4 and its send at 5, the call comes in with
    // index 5, takes the send, and tests 6 and 7 as the next pair.
    for (uint32_t iteration = 0;; ++iteration)
    {
        // next: a send whose descriptor is a0.0.
        if (!IsSendOpcode(*next) || next->Get(EUField::Src1RegFile) != EU_REGISTER_FILE_ARF ||
            next->Get(101, 108) != 0x10)
        {
            break;
        }
        // current: add (1) a0.0, source 0, immediate.
        if (current->Get(EUField::Opcode) != EU_OPCODE_ADD || current->Get(EUField::ExecSize) != 0 ||
            current->Get(EUField::DstRegFile) != EU_REGISTER_FILE_ARF || current->Get(53, 60) != 0x10 ||
            current->Get(EUField::Src1RegFile) != EU_REGISTER_FILE_IMM)
        {
            break;
        }
        const uint32_t file = current->Get(EUField::Src0RegFile);
        const uint32_t type = current->Get(EUField::Src0Type);
        // An indirect source 0 is compared by its field value as stored.
        const uint32_t reg = current->GetBit(79) ? current->Get(64, 76) : current->Get(69, 76);
        const bool fromA0 = file == EU_REGISTER_FILE_ARF && reg == 0x10 && IsAllowedA0SourceType(type);
        // Only the add that opens the chain may take source 0 from somewhere other than a0.0;
        // later adds must build on a0.0 itself.
        const bool first = iteration == 0 &&
                           ((file == EU_REGISTER_FILE_GRF && (type == 4 || type == 5)) ||
                            (file == EU_REGISTER_FILE_ARF && (reg >> 4) == 2 && IsAllowedA0SourceType(type)));
        if (!fromA0 && !first)
        {
            break;
        }
        RETVAL result = RETVAL_SUCCESS;
        if (iteration == 0)
        {
            descriptor = current->DW[3];
        }
        else
        {
            result = AddInstruction(node, index, SEND_WITH_A0_INDIRECT, extended);
            if (Failed(result))
            {
                return result;
            }
        }
        // Fetched before the call, which moves index past the send.
        CInstInfo* send = m_InstInfo[index];
        result = AddInstruction(node, index, SEND_WITH_A0_INDIRECT, extended);
        if (Failed(result))
        {
            return result;
        }
        send->ResolveSendA0Indirect(descriptor);
        // Another pair needs two instructions: with m_InstCount 8 and index 7 only one is left.
        if (index + 1 >= m_InstCount)
        {
            break;
        }
        current = m_InstInfo[index]->m_pInstruction;
        next = m_InstInfo[index + 1]->m_pInstruction;
    }
    return RETVAL_SUCCESS;
}

RETVAL CDependenceDAG::BundleAtomicSend(CDagNode* node, uint32_t& index, const SEUInstruction* current,
                                        const SEUInstruction*, bool& extended)
{
    // A send with ThreadControl 1 pulls in the instruction after it, whatever that is. The test
    // then moves to the one just added, so the chain ends after the first that is not such a send.
    while (IsSendOpcode(*current) && current->Get(EUField::ThreadControl) == 1)
    {
        const RETVAL result = AddInstruction(node, index, ATOMIC_SEND, extended);
        if (Failed(result))
        {
            return result;
        }
        if (index >= m_InstCount)
        {
            break;
        }
        current = m_InstInfo[index - 1]->m_pInstruction;
    }
    return RETVAL_SUCCESS;
}

// Grows the node from an accumulator writer to the last instruction that depends on its
// accumulator value. Unrelated instructions in between join only once a later reader shows that
// they lie inside the chain. With a writer at 0, unrelated 1 and 2, a reader at 3, unrelated 4 and
// a pure writer at 5, the node takes 0 to 3 and index returns as 4.
RETVAL CDependenceDAG::BundleAcc(CDagNode* node, uint32_t& index)
{
    const CISPlatform& p = GetPlatform();
    const uint32_t noGap = 0xFFFFFFFFu;
    uint32_t gapStart = noGap;
    RETVAL result = RETVAL_SUCCESS;
    while (Succeeded(result) && index < m_InstCount)
    {
        CInstInfo* I = m_InstInfo[index];
        const bool W = node->IsImplicitAccWAW(I) || node->IsWAW(I, false) == DEP_ACC_WAW;
        const bool R = node->IsImplicitAccRAW(I) || node->IsRAW(I, false) == DEP_ACC_RAW;
        if (!R && !W)
        {
            if (gapStart == noGap)
            {
                gapStart = index;
            }
        }
        else if (W && !R)
        {
            // A write without a read starts a new accumulator value, which belongs to a later
            // node.
            break;
        }
        else
        {
            const bool C = node->CheckCommonDeps(I) != DEP_NONE;
            if (gapStart != noGap)
            {
                for (uint32_t j = gapStart; j < index && Succeeded(result); ++j)
                {
                    result = node->AddToBundle(m_InstInfo[j], ACC_BUNDLE);
                    node->m_Latency += p.DefaultLatency;
                    m_Placed[j] = 1;
                }
                gapStart = noGap;
                if (Failed(result))
                {
                    break;
                }
            }
            const uint32_t before = node->m_Latency;
            result = node->AddToBundle(I, ACC_BUNDLE);
            m_Placed[index] = 1;
            if (C)
            {
                // Replaces the issue cycles AddToBundle has just added: with 10 before and an
                // AccChainLatency of 4, the node ends at 14.
                node->m_Latency = before + p.AccChainLatency;
            }
        }
        ++index;
    }
    if (gapStart != noGap)
    {
        // A trailing gap never joined the node, so the next node starts at its first instruction.
        index = gapStart;
    }
    return result;
}

} // namespace ISAScheduler
} // namespace GHAL3D
