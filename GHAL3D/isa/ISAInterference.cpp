// Interference tests between a candidate instruction and the instructions of a graph node: register
// overlap of explicit operands, sends through their response and payload registers, and the
// explicit and implicit accumulator. The accumulator bundling rule is their user.
#include "GHAL3D/isa/ISADependenceDAG.h"

namespace GHAL3D
{
namespace ISAScheduler
{

using namespace G4HDL;

namespace
{

// Compares by footprint, for pairs where the node's instruction is not a send and, in IsWAW, the
// candidate is not one either. A hit hands kind back unchanged, so the caller decides which
// dependence an overlap means. m_Used is not looked at here; the callers test it first.
DepType DoInterfere(const COpndInfo& a, const COpndInfo& b, DepType kind)
{
    if (a.m_RegFile != b.m_RegFile)
    {
        return DEP_NONE;
    }
    // Accumulator operands (kind 0x20, as in IsAccOperand) drop out here even when their
    // footprints overlap, as do operands of kind 0x00. Accumulator dependences are reported by the
    // checkAll == false branches of IsRAW and IsWAW and by the implicit tests instead.
    if (a.m_RegFile == EU_REGISTER_FILE_ARF && (a.m_ArfKind == 0x00 || a.m_ArfKind == 0x20))
    {
        return DEP_NONE;
    }
    if (b.m_RegFile == EU_REGISTER_FILE_ARF && (b.m_ArfKind == 0x00 || b.m_ArfKind == 0x20))
    {
        return DEP_NONE;
    }
    // The register behind an indirect operand is not pinned down, so a hit is assumed without
    // consulting the footprints. DoInterfereSend is less strict and goes on when the footprint is
    // valid.
    if (a.m_Indirect || b.m_Indirect)
    {
        return kind;
    }
    if (a.m_RegFile == EU_REGISTER_FILE_ARF && a.m_ArfKind != b.m_ArfKind)
    {
        return DEP_NONE;
    }
    return (a.m_Footprint & b.m_Footprint) != 0 ? kind : DEP_NONE;
}

// sa is a send and a one of its slots; sb the other instruction when it is a send too.
DepType DoInterfereSend(const CInstInfo* sa, const CInstInfo* sb, const COpndInfo& a, const COpndInfo& b,
                        DepType kind)
{
    // Past this test both operands are in the same file, and it is not the ARF. A GRF response
    // against an MRF write ends here, so an MRF overlap is found when the caller passes the
    // payload slot as a.
    if (a.m_RegFile != b.m_RegFile ||
        (a.m_RegFile == EU_REGISTER_FILE_ARF && b.m_RegFile == EU_REGISTER_FILE_ARF))
    {
        return DEP_NONE;
    }
    if (!a.IsIndirResolved() || !b.IsIndirResolved())
    {
        return kind;
    }
    // Without a decoded descriptor the response and payload lengths are unknown, so the register
    // ranges cannot be compared. DEP_UNDECODED differs from DEP_NONE, so callers still treat the
    // pair as dependent.
    if (!sa->IsSendDecoded())
    {
        return DEP_UNDECODED;
    }
    if (sb != nullptr)
    {
        if (!sb->IsSendDecoded())
        {
            return DEP_UNDECODED;
        }
        // For example, a response with first 10, stride 1 and count 4 covers registers 10 to 13:
        // it meets another range starting at 13 but not one starting at 14. An overlap answers
        // DEP_WAW whatever kind was passed; kind is returned for unresolved indirect operands.
        return a.m_RegIterator.CheckInterfere(b.m_RegIterator) ? DEP_WAW : DEP_NONE;
    }
    if (b.m_RegFile == EU_REGISTER_FILE_GRF)
    {
        return a.m_RegIterator.CheckInterfere(b.m_RegIterator) ? DEP_WAW : DEP_NONE;
    }
    const COpndInfo& payload = sa->Opnd(OPND_MSG_PAYLOAD);
    if (b.m_RegFile == EU_REGISTER_FILE_MRF && payload.m_Used)
    {
        return payload.m_RegIterator.CheckInterfere(b.m_RegIterator) ? DEP_WAW : DEP_NONE;
    }
    return DEP_NONE;
}

bool IsAccOperand(const COpndInfo& o)
{
    return o.m_Used && o.m_RegFile == EU_REGISTER_FILE_ARF && o.m_ArfKind == 0x20;
}

// Covers both ways of writing: the accumulator as explicit destination, and the separate slot that
// records an implicit write.
bool WritesAccumulator(const CInstInfo& i)
{
    return IsAccOperand(i.Opnd(OPND_DST)) || i.Opnd(OPND_ACC_WRITE).m_Used;
}

} // namespace

// Pairs each destination in the node with the candidate's sources and returns the first dependence
// found, so the answer depends on list order when several exist. With checkAll clear, just
// explicit accumulator operands with overlapping footprints count.
DepType CDagNode::IsRAW(const CInstInfo* I, bool checkAll) const
{
    for (const auto* e = m_Instructions.First(); !m_Instructions.IsEnd(e); e = e->next)
    {
        const CInstInfo* E = e->value;
        const COpndInfo& dst = E->Opnd(OPND_DST);
        if (!dst.m_Used)
        {
            continue;
        }
        for (unsigned s = OPND_SRC0; s <= OPND_SRC2; ++s)
        {
            const COpndInfo& src = I->Opnd(OpndRegType(s));
            if (!src.m_Used)
            {
                continue;
            }
            DepType r = DEP_NONE;
            if (checkAll)
            {
                r = E->m_IsSend ? DoInterfereSend(E, I->m_IsSend ? I : nullptr, dst, src, DEP_RAW)
                                : DoInterfere(dst, src, DEP_RAW);
            }
            else if (IsAccOperand(dst) && IsAccOperand(src) && (dst.m_Footprint & src.m_Footprint) != 0)
            {
                r = DEP_ACC_RAW;
            }
            if (r != DEP_NONE)
            {
                return r;
            }
        }
    }
    return DEP_NONE;
}

// Besides the destinations, this tests send payloads, so a write into registers that hold a send's
// payload also counts as a dependence. The payload is tried after the destination pair gave
// DEP_NONE.
DepType CDagNode::IsWAW(const CInstInfo* I, bool checkAll) const
{
    const COpndInfo& dI = I->Opnd(OPND_DST);
    const COpndInfo& pI = I->Opnd(OPND_MSG_PAYLOAD);
    for (const auto* e = m_Instructions.First(); !m_Instructions.IsEnd(e); e = e->next)
    {
        const CInstInfo* E = e->value;
        const COpndInfo& dE = E->Opnd(OPND_DST);
        const COpndInfo& pE = E->Opnd(OPND_MSG_PAYLOAD);
        DepType r = DEP_NONE;
        if (!checkAll)
        {
            if (IsAccOperand(dE) && IsAccOperand(dI) && (dE.m_Footprint & dI.m_Footprint) != 0)
            {
                r = DEP_ACC_WAW;
            }
        }
        else if (E->m_IsSend && I->m_IsSend)
        {
            if (dE.m_Used && dI.m_Used)
            {
                r = DoInterfereSend(E, I, dE, dI, DEP_WAW);
            }
            if (r == DEP_NONE && pE.m_Used && pI.m_Used)
            {
                r = DoInterfereSend(E, I, pE, pI, DEP_WAW);
            }
        }
        else if (I->m_IsSend)
        {
            // DoInterfereSend wants the send first, so the candidate takes that place here and the
            // node's instruction becomes the plain operand.
            if (dI.m_Used && dE.m_Used)
            {
                r = DoInterfereSend(I, nullptr, dI, dE, DEP_WAW);
            }
            if (r == DEP_NONE && pI.m_Used && dE.m_Used)
            {
                r = DoInterfereSend(I, nullptr, pI, dE, DEP_WAW);
            }
        }
        else if (E->m_IsSend)
        {
            if (dE.m_Used && dI.m_Used)
            {
                r = DoInterfereSend(E, nullptr, dE, dI, DEP_WAW);
            }
            if (r == DEP_NONE && pE.m_Used && dI.m_Used)
            {
                r = DoInterfereSend(E, nullptr, pE, dI, DEP_WAW);
            }
        }
        else if (dE.m_Used && dI.m_Used)
        {
            r = DoInterfere(dE, dI, DEP_WAW);
        }
        if (r != DEP_NONE)
        {
            return r;
        }
    }
    return DEP_NONE;
}

// No footprints are compared: a read of the accumulator, implicit or through a source, depends on
// whatever accumulator write the node holds, even if the registers differ.
bool CDagNode::IsImplicitAccRAW(const CInstInfo* I) const
{
    bool reads = I->Opnd(OPND_ACC_READ).m_Used;
    for (unsigned s = OPND_SRC0; s <= OPND_SRC2 && !reads; ++s)
    {
        reads = IsAccOperand(I->Opnd(OpndRegType(s)));
    }
    if (!reads)
    {
        return false;
    }
    for (const auto* e = m_Instructions.First(); !m_Instructions.IsEnd(e); e = e->next)
    {
        if (WritesAccumulator(*e->value))
        {
            return true;
        }
    }
    return false;
}

bool CDagNode::IsImplicitAccWAW(const CInstInfo* I) const
{
    if (!WritesAccumulator(*I))
    {
        return false;
    }
    for (const auto* e = m_Instructions.First(); !m_Instructions.IsEnd(e); e = e->next)
    {
        if (WritesAccumulator(*e->value))
        {
            return true;
        }
    }
    return false;
}

// RAW takes precedence: a pair with both dependences is reported as RAW, and IsWAW runs when no
// RAW was found. A candidate that overwrites a register the node merely reads is not tested as
// such, send payloads aside.
DepType CDagNode::CheckCommonDeps(const CInstInfo* I) const
{
    const DepType raw = IsRAW(I, true);
    return raw != DEP_NONE ? raw : IsWAW(I, true);
}

} // namespace ISAScheduler
} // namespace GHAL3D
