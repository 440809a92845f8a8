// Loop records and induction variables: definitions, start values, iteration counts and the
// values copies of a counter leave the loop with.
#include "GHAL3D/shader/ShaderLoopInformation.h"

#include <cmath>
#include <cstring>

namespace GHAL3D
{
namespace
{
// Most loop passes a float count is worked out for by stepping; longer loops stay uncounted.
constexpr uint32_t kMaxSteppedFloatCount = 1u << 20;

float AsFloat(uint32_t bits)
{
    float f;
    // Copying the bytes keeps within the aliasing rules a pointer cast would break; 0x3F800000
    // comes out as 1.0f.
    std::memcpy(&f, &bits, 4);
    return f;
}

bool IsImmediateSource(const SShaderSourceRegisterToken& t)
{
    // Modifiers rule a source out because callers read the raw bits: a negated 5 would otherwise
    // be taken as 5.
    return t.GetFile() == SHADER_FILE_IMMEDIATE && !t.GetNegate() && !t.GetAbsolute();
}

unsigned ImmediateValueCount(const SShaderSourceRegisterToken& t)
{
    // An immediate token keeps its value count in the register field, 4 or else one value, which
    // is why SetImmediate writes 1 there.
    return t.GetRegister() == 4 ? 4 : 1;
}

// Iterations of `for (v = s; !(v >= b); v += d)` in single precision, or false when the loop
// does not end within the stepping limit.
bool StepFloatCount(float s, float b, float d, uint32_t& count)
{
    // volatile stores each sum as a float, so no wider intermediate can change the pass on which
    // the bound is met.
    volatile float v = s;
    for (uint32_t k = 0; k <= kMaxSteppedFloatCount; ++k)
    {
        if (v >= b)
        {
            count = k;
            return true;
        }
        // Rounding can stall the sum: 16777216 + 1 stays 16777216 in single precision, so a bound
        // of 16777218 is never met and the limit ends the walk.
        v = v + d;
    }
    return false;
}
} // namespace

bool IsPlainTemporaryDestination(const SShaderDestinationRegisterToken& t)
{
    return t.GetFile() == SHADER_FILE_TEMPORARY && !t.GetSaturate() && !t.HasIndirectRegister() &&
           !t.HasIndirectOffset();
}

bool IsPlainTemporarySource(const SShaderSourceRegisterToken& t, unsigned& channel)
{
    if (t.GetFile() != SHADER_FILE_TEMPORARY || t.GetNegate() || t.GetAbsolute() || t.HasAddressOffsets() ||
        t.HasIndirectRegister() || t.HasIndirectOffset() || t.HasAccessRegister() || t.HasAccessOffset() ||
        !t.GetSwizzle().IsReplicate())
    {
        return false;
    }
    // All four selectors are equal here, so the first names the channel; on false the caller's
    // variable is left as it was.
    channel = t.GetSwizzle().Get(0);
    return true;
}

bool GetImmediateForChannel(const CShaderInstruction& ins, unsigned s, unsigned c, uint32_t& value)
{
    const SShaderSourceRegisterToken& t = ins.GetSourceRegister(s);
    if (!IsImmediateSource(t))
    {
        return false;
    }
    // A single value serves every channel; four values go through the swizzle, so channel 0 under
    // .yyyy reads value 1.
    value = ImmediateValueCount(t) == 1 ? ins.GetSourceImmediateValue(s, 0)
                                        : ins.GetSourceImmediateValue(s, t.GetSwizzle().Get(c & 3));
    return true;
}

void CShaderLoopInductionVar::DeriveBound(CShaderLoopInductionVar* origin)
{
    m_Kind = origin->m_Kind;
    m_Step = origin->m_Step;
    // A copy made after the step sees the stepped value and leaves with the origin's end; one made
    // before it lags a step. With end 4 and step 1 the earlier copy leaves with 3.
    if (m_DefinitionIndex >= origin->m_DefinitionIndex)
    {
        m_End = origin->m_End;
    }
    else if (origin->m_End.IsImmediate() &&
             (origin->m_Kind == SHADER_IV_SIGNED || origin->m_Kind == SHADER_IV_UNSIGNED))
    {
        // Unsigned wrap-around suits signed values too: end 0 less step 1 gives 0xFFFFFFFF, which
        // is -1. Float bits can't be subtracted this way, hence the test on the kind.
        m_End.SetImmediate(origin->m_End.Value - origin->m_Step);
    }
}

CShaderLoopInformation::~CShaderLoopInformation()
{
    for (auto it = m_Variables.Begin(); it != m_Variables.End(); ++it)
    {
        CShaderLoopInductionVar::Delete(*it);
    }
    m_Variables.Clear();
}

RETVAL CShaderLoopInformation::Initialize()
{
    m_DefSet.Create(m_RegisterCount * 4);
    if (m_DefSet.GetSize() != m_RegisterCount * 4)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    CShaderLoopInductionVar* primary = nullptr;
    // The first variable created stays at the list's head, where GetPrimaryIV looks for it, so
    // nothing may be added before this. Its register number is a placeholder.
    const RETVAL r = CreateInductionVariable(0xFFFFFFFFu, SHADER_CHANNEL_X, primary);
    if (Succeeded(r))
    {
        primary->m_Valid = false;
    }
    return r;
}

CShaderLoopInductionVar* CShaderLoopInformation::GetPrimaryIV() const
{
    return m_Variables.IsEmpty() ? nullptr : *m_Variables.Begin();
}

CShaderLoopInductionVar* CShaderLoopInformation::FindInductionVariable(unsigned reg,
                                                                       SHADER_CHANNEL channel) const
{
    // Invalid variables are returned too, so callers test m_Valid; with duplicates the earliest
    // added wins.
    for (auto it = m_Variables.Begin(); it != m_Variables.End(); ++it)
    {
        if ((*it)->m_Register == reg && (*it)->m_Channel == channel)
        {
            return *it;
        }
    }
    return nullptr;
}

RETVAL CShaderLoopInformation::CreateInductionVariable(unsigned reg, SHADER_CHANNEL channel,
                                                       CShaderLoopInductionVar*& out)
{
    // The list ends up owning the variable's reference and out merely borrows it. No search for an
    // existing entry is made, so callers look first where duplicates matter.
    RETVAL r = CShaderLoopInductionVar::Create(reg, channel, out);
    if (!Succeeded(r))
    {
        return r;
    }
    if (!m_Variables.AddTail(out))
    {
        CShaderLoopInductionVar::Delete(out);
        return RETVAL_OUT_OF_MEMORY;
    }
    return RETVAL_SUCCESS;
}

// Only marks the entries, since copies may still point to them through m_pOrigin;
// ProcessIVAtLoopEnd deletes them later, the primary excepted.
void CShaderLoopInformation::KillInductionVariable(unsigned reg, unsigned channel)
{
    for (auto it = m_Variables.Begin(); it != m_Variables.End(); ++it)
    {
        if ((*it)->m_Register == reg && (*it)->m_Channel == channel)
        {
            (*it)->m_Valid = false;
        }
    }
}

void CShaderLoopInformation::KillAllInductionVariables()
{
    for (auto it = m_Variables.Begin(); it != m_Variables.End(); ++it)
    {
        (*it)->m_Valid = false;
    }
}

// Recognises two shapes: a MOV from a known variable makes copies, and an ADD or IADD of an
// immediate to its own register makes a counter. It has to run before UpdateLoopDefSet takes in
// the same instruction, or IsDefined would turn down that instruction's own write.
RETVAL CShaderLoopInformation::CheckForIV(CShaderInstruction* ins, unsigned index, unsigned& reg,
                                          SShaderWriteMask& mask)
{
    reg = 0xFFFFFFFFu;
    mask.Value &= 0xF0;
    const unsigned op = ins->GetOpcode();
    const SShaderDestinationRegisterToken& d = ins->GetDestinationRegister(0);
    unsigned c = 0;
    // A predicated write may be skipped on some passes, so it can't define a value known for each
    // pass.
    if (ins->GetHeader().IsPredicated() || !IsPlainTemporaryDestination(d) ||
        !IsPlainTemporarySource(ins->GetSourceRegister(0), c))
    {
        return RETVAL_SUCCESS;
    }
    const unsigned dr = d.GetRegister();
    const unsigned sr = ins->GetSourceRegister(0).GetRegister();
    if (op == SHADER_OPCODE_MOV)
    {
        CShaderLoopInductionVar* from = FindInductionVariable(sr, SHADER_CHANNEL(c));
        if (from == nullptr || !from->m_Valid)
        {
            return RETVAL_SUCCESS;
        }
        for (unsigned k = 0; k < 4; ++k)
        {
            // A channel written earlier in the loop has another definition, so its value can't be
            // tied to this copy alone.
            if (((d.GetWriteMask() >> k) & 1u) == 0 || IsDefined(dr, k))
            {
                continue;
            }
            CShaderLoopInductionVar* copy = nullptr;
            const RETVAL r = CreateInductionVariable(dr, SHADER_CHANNEL(k), copy);
            if (!Succeeded(r))
            {
                return r;
            }
            copy->m_DefinitionCount = 1;
            copy->m_DefinitionIndex = index;
            copy->m_Kind = (from->m_Kind == SHADER_IV_SIGNED || from->m_Kind == SHADER_IV_UNSIGNED)
                               ? from->m_Kind
                               : SHADER_IV_FLOAT;
            copy->m_pOrigin = from;
            reg = dr;
            mask.Value |= uint8_t(1u << k);
        }
        return RETVAL_SUCCESS;
    }
    if (op != SHADER_OPCODE_ADD && op != SHADER_OPCODE_IADD)
    {
        return RETVAL_SUCCESS;
    }
    uint32_t step = 0;
    // The step must write back the channel it reads: ADD r1.x, r1.x, 1 qualifies, ADD r1.y, r1.x,
    // 1 does not.
    if (sr != dr || ((d.GetWriteMask() >> c) & 1u) == 0 || IsDefined(dr, c) ||
        !GetImmediateForChannel(*ins, 1, c, step))
    {
        return RETVAL_SUCCESS;
    }
    const uint32_t stepKind = op == SHADER_OPCODE_IADD ? SHADER_IV_SIGNED : SHADER_IV_FLOAT;
    CShaderLoopInductionVar* iv = FindInductionVariable(dr, SHADER_CHANNEL(c));
    if (iv != nullptr)
    {
        // An existing variable is accepted only as the valid primary with no step so far; after a
        // second step m_Step would no longer be the change per pass.
        if (iv != GetPrimaryIV() || !iv->m_Valid || iv->m_DefinitionCount != 0)
        {
            return RETVAL_SUCCESS;
        }
    }
    else
    {
        const RETVAL r = CreateInductionVariable(dr, SHADER_CHANNEL(c), iv);
        if (!Succeeded(r))
        {
            return r;
        }
        iv->m_Kind = stepKind;
    }
    iv->m_DefinitionCount = 1;
    iv->m_DefinitionIndex = index;
    iv->m_Step = step;
    // The primary keeps the kind it already had, so the step's own kind is stored apart for
    // DeriveIterationCount to compare.
    iv->m_StepKind = stepKind;
    reg = dr;
    mask.Value |= uint8_t(1u << c);
    return RETVAL_SUCCESS;
}

RETVAL CShaderLoopInformation::UpdateLoopDefSet(const CShaderInstruction& ins)
{
    const unsigned op = ins.GetOpcode();
    if (op == SHADER_OPCODE_CALL || op == SHADER_OPCODE_CALLC)
    {
        // The called code may write any temporary, so each channel in the set counts as written.
        for (unsigned i = 0; i < m_DefSet.GetSize(); ++i)
        {
            m_DefSet.Set(i);
        }
        return RETVAL_SUCCESS;
    }
    for (unsigned k = 0; k < ins.GetDestinationCount(); ++k)
    {
        const SShaderDestinationRegisterToken& d = ins.GetDestinationRegister(k);
        if (d.GetFile() != SHADER_FILE_TEMPORARY)
        {
            continue;
        }
        for (unsigned c = 0; c < 4; ++c)
        {
            // Register 3, channel 2 is bit 14, the same index IsDefined tests. Predicated writes
            // count too, as they may happen.
            if (((d.GetWriteMask() >> c) & 1u) != 0 && !m_DefSet.SetGrowing(d.GetRegister() * 4 + c))
            {
                return RETVAL_OUT_OF_MEMORY;
            }
        }
    }
    return RETVAL_SUCCESS;
}

RETVAL CShaderLoopInformation::FindStartValueForIV(CShaderLoopInductionVar* iv,
                                                   const CShaderInstructionList* list)
{
    CShaderInstruction ins;
    for (unsigned i = m_LoopIndex; i-- > 0;)
    {
        const RETVAL r = list->ReadInstruction(i, ins);
        if (!Succeeded(r))
        {
            return r;
        }
        // Only the unbroken run of MOVs ahead of the loop is searched, as another instruction
        // could write the register or change control flow. The start then stays unset and the call
        // still succeeds.
        if (ins.GetOpcode() != SHADER_OPCODE_MOV)
        {
            return RETVAL_SUCCESS;
        }
        const SShaderDestinationRegisterToken& d = ins.GetDestinationRegister(0);
        if (d.GetFile() != SHADER_FILE_TEMPORARY || d.GetRegister() != iv->m_Register ||
            ((d.GetWriteMask() >> iv->m_Channel) & 1u) == 0)
        {
            continue;
        }
        if (ins.GetHeader().IsPredicated() || !IsPlainTemporaryDestination(d))
        {
            return RETVAL_SUCCESS;
        }
        const SShaderSourceRegisterToken& s = ins.GetSourceRegister(0);
        const bool plain = !s.GetNegate() && !s.GetAbsolute() && s.GetSwizzle().IsReplicate();
        uint32_t value = 0;
        if (s.GetFile() == SHADER_FILE_CONSTANT_BUFFER && plain && s.HasIndirectOffset() &&
            !s.HasIndirectRegister() && !s.HasAccessRegister())
        {
            iv->m_Start.Token = s;
            iv->m_Start.Offset = ins.GetSourceIndirectOffset(0);
        }
        else if (s.GetFile() == SHADER_FILE_CONSTANT_REGISTER && plain && !s.HasIndirectRegister() &&
                 !s.HasAccessRegister())
        {
            iv->m_Start.Token = s;
        }
        else if (GetImmediateForChannel(ins, 0, iv->m_Channel, value))
        {
            iv->m_Start.SetImmediate(value);
        }
        return RETVAL_SUCCESS;
    }
    return RETVAL_SUCCESS;
}

// Counts the passes of the recognised loop shape. Unknown (count not known) when the counter would
// wrap before it reaches the bound, when the step instruction's kind does not match the compare's,
// and when single-precision stepping does not reach the bound within the stepping limit.
RETVAL CShaderLoopInformation::DeriveIterationCount()
{
    const CShaderLoopInductionVar* iv = GetPrimaryIV();
    if (iv == nullptr || !iv->m_Valid || !iv->m_Start.IsImmediate() || !iv->m_End.IsImmediate() ||
        !m_HasExitTest || iv->m_DefinitionCount == 0)
    {
        return RETVAL_SUCCESS;
    }
    const uint32_t s = iv->m_Start.Value;
    const uint32_t b = iv->m_End.Value;
    const uint32_t d = iv->m_Step;
    uint64_t count = 0;
    switch (iv->m_Kind)
    {
    case SHADER_IV_SIGNED:
    case SHADER_IV_UNSIGNED:
    {
        const bool isSigned = iv->m_Kind == SHADER_IV_SIGNED;
        // IADD steps signed and unsigned counters alike, so both expect the signed step kind.
        if (iv->m_StepKind != SHADER_IV_SIGNED || (isSigned ? int32_t(d) <= 0 : d == 0))
        {
            return RETVAL_SUCCESS;
        }
        const int64_t s64 = isSigned ? int64_t(int32_t(s)) : int64_t(s);
        const int64_t b64 = isSigned ? int64_t(int32_t(b)) : int64_t(b);
        if (s64 < b64)
        {
            const uint64_t span = uint64_t(b64 - s64);
            // Rounds up: from 0 to 10 by 3 gives (10 + 2) / 3 = 4 passes, ending at 12. A start at
            // or past the bound leaves the count 0.
            count = (span + d - 1) / d;
            const int64_t last = s64 + int64_t(count * d);
            // From 0 to 2147483647 by 2 the last step would give 2147483648, which wraps in a
            // signed register before the compare can see it.
            if (last > (isSigned ? int64_t(INT32_MAX) : int64_t(UINT32_MAX)))
            {
                return RETVAL_SUCCESS;
            }
        }
        break;
    }
    case SHADER_IV_FLOAT:
    {
        const float fs = AsFloat(s);
        const float fb = AsFloat(b);
        const float fd = AsFloat(d);
        if (iv->m_StepKind != SHADER_IV_FLOAT || !(fd > 0.0f) || std::isnan(fs) || std::isnan(fb))
        {
            return RETVAL_SUCCESS;
        }
        if (!(fs >= fb))
        {
            // The quotient just screens out long loops; the count itself comes from stepping,
            // whose rounding can differ. The negated test below also refuses a NaN estimate.
            const double estimate = std::ceil(double(fb - fs) / double(fd));
            uint32_t stepped = 0;
            if (!(estimate <= double(kMaxSteppedFloatCount)) || !StepFloatCount(fs, fb, fd, stepped))
            {
                return RETVAL_SUCCESS;
            }
            count = stepped;
        }
        break;
    }
    default:
        return RETVAL_SUCCESS;
    }
    m_IterationCount = uint32_t(count);
    m_CountKnown = true;
    return RETVAL_SUCCESS;
}

// Works in three passes: ends for counters, bounds for copies, then removal. DeriveIterationCount
// must come first, or no counter gets an end here.
RETVAL CShaderLoopInformation::ProcessIVAtLoopEnd(const CShaderInstructionList* list)
{
    CShaderLoopInductionVar* primary = GetPrimaryIV();
    for (auto it = m_Variables.Begin(); it != m_Variables.End(); ++it)
    {
        CShaderLoopInductionVar* iv = *it;
        if (iv == primary || !iv->m_Valid || iv->m_pOrigin != nullptr)
        {
            continue;
        }
        const RETVAL r = FindStartValueForIV(iv, list);
        if (!Succeeded(r))
        {
            return r;
        }
        if (iv->m_Start.IsImmediate() && m_CountKnown &&
            (iv->m_Kind == SHADER_IV_SIGNED || iv->m_Kind == SHADER_IV_UNSIGNED))
        {
            // Wraps modulo 2^32 like the register; start 5 and 4 passes of step 2 give 13.
            iv->m_End.SetImmediate(iv->m_Start.Value + m_IterationCount * iv->m_Step);
        }
    }
    for (auto it = m_Variables.Begin(); it != m_Variables.End(); ++it)
    {
        CShaderLoopInductionVar* iv = *it;
        if (iv == primary)
        {
            continue;
        }
        CShaderLoopInductionVar* root = iv;
        // An origin exists before its copies, so the chain has no cycle. The walk stops at an
        // invalid link, which then invalidates the copy.
        while (root->m_Valid && root->m_pOrigin != nullptr)
        {
            root = root->m_pOrigin;
        }
        if (root != iv)
        {
            if (root->m_Valid)
            {
                iv->DeriveBound(root);
            }
            else
            {
                iv->m_Valid = false;
            }
        }
    }
    // By now a copy of an invalid variable is invalid too, so no survivor points to a deleted
    // origin. The primary stays even when invalid, to keep the head of the list in place.
    for (auto it = m_Variables.Begin(); it != m_Variables.End();)
    {
        auto* node = it.GetNode();
        // The iterator moves on first, because the node it stood on may be removed below.
        ++it;
        CShaderLoopInductionVar* iv = node->GetElement();
        if (iv != primary && !iv->m_Valid)
        {
            CShaderLoopInductionVar::Delete(iv);
            m_Variables.Remove(node);
        }
    }
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D
