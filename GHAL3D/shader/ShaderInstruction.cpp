// CShaderInstruction: setters, operand copies and sign editing, the operand-form checks with the
// packed length (Compile), and the packed form written and read in token-stream order.
#include "GHAL3D/shader/ShaderInstruction.h"

#include <cstring>

namespace GHAL3D
{
namespace
{
bool InRange(unsigned op, unsigned first, unsigned last)
{
    return op >= first && op <= last;
}

// The opcode decides which source slot may hold a sampler: slot 2 for the first group, slot 3 for
// opcodes 200 and 201. A sampler in any other slot fails in CompileSource.
bool SamplerSlotValid(unsigned op, unsigned s)
{
    if (s == 2)
    {
        return InRange(op, 134, 147) || op == 155 || op == 156 || op == 199;
    }
    return s == 3 && (op == 200 || op == 201);
}

// For the opcodes that also take a sampler, the resource sits one slot before it: slot 1 with the
// sampler in 2 for opcode 199, slot 2 with the sampler in 3 for 200 and 201. The two tables must
// stay in step.
bool ResourceSlotValid(unsigned op, unsigned s)
{
    switch (s)
    {
    case 0:
        return InRange(op, 151, 153) || op == 157;
    case 1:
        return InRange(op, 133, 150) || InRange(op, 154, 156) || op == 174 || op == 199;
    case 2:
        return op == 175 || op == 200 || op == 201;
    default:
        return false;
    }
}

// Overlaps with ResourceSlotValid on purpose of form only: opcode 157 in slot 0, 174 in slot 1 and
// 175 in slot 2 accept either file, while 172 accepts a source here but not there.
bool UavSourceSlotValid(unsigned op, unsigned s)
{
    switch (s)
    {
    case 0:
        return op == 157;
    case 1:
        return op == 133 || InRange(op, 148, 150) || op == 154 || op == 172 || op == 174;
    case 2:
        return op == 175;
    default:
        return false;
    }
}

// Opcodes 172 to 186 may write such a target through destination 0 only, opcodes 187 to 198
// through any destination they have.
bool UavDestinationValid(unsigned op, unsigned d)
{
    return (d == 0 && InRange(op, 172, 186)) || InRange(op, 187, 198);
}

// Bits 28..34 of a source token as a mask over the 64-bit value.
constexpr uint64_t kNegate = 1ull << 28;
constexpr uint64_t kAbsolute = 1ull << 29;
constexpr uint64_t kAddress = 1ull << 30;
constexpr uint64_t kIndirectRegister = 1ull << 31;
constexpr uint64_t kIndirectOffset = 1ull << 32;
constexpr uint64_t kAccessRegister = 1ull << 33;
constexpr uint64_t kAccessOffset = 1ull << 34;
constexpr uint64_t kModifiers = kNegate | kAbsolute;
// Each of these bits announces further words after the token, so one mask test shows whether a
// source carries any.
constexpr uint64_t kWords = kAddress | kIndirectRegister | kIndirectOffset | kAccessRegister | kAccessOffset;

// With a null Out it only adds up sizes. Emit can thus measure and write with the same code, and
// the two results cannot drift apart.
struct SWriter
{
    uint8_t* Out;
    size_t Size;
    void Put(const void* p, size_t n)
    {
        if (Out)
        {
            std::memcpy(Out + Size, p, n);
        }
        Size += n;
    }
};

struct SReader
{
    const uint8_t* In;
    size_t Available;
    size_t Used;
    bool Get(void* p, size_t n)
    {
        // Used never exceeds Available, so the subtraction cannot wrap, whereas Used + n could. A
        // refused read copies nothing and leaves Used alone.
        if (Available - Used < n)
        {
            return false;
        }
        std::memcpy(p, In + Used, n);
        Used += n;
        return true;
    }
};
} // namespace

// Null and empty text both count as success and leave the comment empty.
bool CShaderComment::Set(const char* text)
{
    if (text == nullptr || text[0] == '\0')
    {
        Clear();
        return true;
    }
    // Compile adds the text and its zero byte to a 32-bit length, so longer text is refused.
    if (std::strlen(text) >= 0xFFFFFFFFu)
    {
        return false;
    }
    // A successful Set installs a new block; a failed one leaves the old text.
    const char* before = m_Text.GetText();
    m_Text.Set(text);
    return m_Text.GetText() != before;
}

void CShaderComment::Clear()
{
    // The string has no emptying operation of its own: it is made anew.
    using CText = kSTD::CString<CAllocator>;
    // The new string must be built right after the old one is destroyed, because the member's own
    // destructor will run on this storage later.
    m_Text.~CText();
    new (&m_Text) CText();
}

CShaderInstruction::CShaderInstruction() : m_ResourceType(SHADER_RESOURCE_NONE)
{
    Init();
}

// Resets the opcode, the operands and their indexing words, the label, the stream and the length.
// The resource type and the comment keep their values, which is why the constructor sets the type
// itself and ReadFromStream clears the comment.
void CShaderInstruction::Init()
{
    m_Opcode.Value = 0;
    for (unsigned d = 0; d < kShaderMaxDestinations; ++d)
    {
        m_Dst[d] = g_cInitShaderDestinationRegisterToken;
        m_DstIndirectRegister[d] = g_cInitShaderSourceRegisterToken;
        m_DstIndirectRegisterOffset[d] = 0;
        m_DstIndirectOffset[d] = 0;
    }
    m_Predicate = g_cInitShaderSourceRegisterToken;
    for (unsigned s = 0; s < kShaderMaxSources; ++s)
    {
        m_Src[s] = g_cInitShaderSourceRegisterToken;
        std::memset(m_Immediate[s], 0, sizeof(m_Immediate[s]));
        m_SrcIndirectRegister[s] = g_cInitShaderSourceRegisterToken;
        m_SrcIndirectRegisterOffset[s] = 0;
        m_SrcIndirectOffset[s] = 0;
        m_SrcAccessRegister[s] = g_cInitShaderSourceRegisterToken;
        m_SrcAccessRegisterOffset[s] = 0;
        m_SrcAccessOffset[s] = 0;
    }
    m_AddressOffset[0] = m_AddressOffset[1] = m_AddressOffset[2] = 0;
    m_Label = 0;
    // Length 0 means not compiled, and WriteToStream refuses it.
    m_Length = 0;
    m_Stream = 0;
}

// Like the other indexed setters below, it ignores an index out of range without a report. None of
// them updates m_Length, so Compile has to run again before the instruction is written.
void CShaderInstruction::SetDestinationRegister(unsigned i, const SShaderDestinationRegisterToken& t)
{
    if (i < kShaderMaxDestinations)
    {
        m_Dst[i] = t;
    }
}

// Stores the indexing register only. It counts and is emitted only if the destination token itself
// has its indirect-register bit set; the source setters work the same way.
void CShaderInstruction::SetDestinationIndirectRegister(unsigned i, const SShaderSourceRegisterToken& t)
{
    if (i < kShaderMaxDestinations)
    {
        m_DstIndirectRegister[i] = t;
    }
}

// This offset is emitted only when the indexing register's own token announces it, unlike the
// indirect offset below, which the destination token announces.
void CShaderInstruction::SetDestinationIndirectRegisterOffset(unsigned i, long offset)
{
    if (i < kShaderMaxDestinations)
    {
        m_DstIndirectRegisterOffset[i] = offset;
    }
}

void CShaderInstruction::SetDestinationIndirectOffset(unsigned i, long offset)
{
    if (i < kShaderMaxDestinations)
    {
        m_DstIndirectOffset[i] = offset;
    }
}

void CShaderInstruction::SetSourceRegister(unsigned i, const SShaderSourceRegisterToken& t)
{
    if (i < kShaderMaxSources)
    {
        m_Src[i] = t;
    }
}

void CShaderInstruction::SetSourceIndirectRegister(unsigned i, const SShaderSourceRegisterToken& t)
{
    if (i < kShaderMaxSources)
    {
        m_SrcIndirectRegister[i] = t;
    }
}

void CShaderInstruction::SetSourceIndirectRegisterOffset(unsigned i, long offset)
{
    if (i < kShaderMaxSources)
    {
        m_SrcIndirectRegisterOffset[i] = offset;
    }
}

void CShaderInstruction::SetSourceIndirectOffset(unsigned i, long offset)
{
    if (i < kShaderMaxSources)
    {
        m_SrcIndirectOffset[i] = offset;
    }
}

void CShaderInstruction::SetSourceAccessRegister(unsigned i, const SShaderSourceRegisterToken& t)
{
    if (i < kShaderMaxSources)
    {
        m_SrcAccessRegister[i] = t;
    }
}

void CShaderInstruction::SetSourceAccessRegisterOffset(unsigned i, long offset)
{
    if (i < kShaderMaxSources)
    {
        m_SrcAccessRegisterOffset[i] = offset;
    }
}

// On a constant buffer Compile accepts this offset only together with an access register.
void CShaderInstruction::SetSourceAccessOffset(unsigned i, long offset)
{
    if (i < kShaderMaxSources)
    {
        m_SrcAccessOffset[i] = offset;
    }
}

// Copies four raw bytes, so floats and integers both arrive as their bit patterns.
void CShaderInstruction::SetSourceImmediateValue(unsigned i, SHADER_CHANNEL c, const void* value)
{
    if (i < kShaderMaxSources && unsigned(c) < 4 && value != nullptr)
    {
        std::memcpy(&m_Immediate[i][c], value, 4);
    }
}

void CShaderInstruction::SetSourceAddressOffset(long u, long v, long w)
{
    m_AddressOffset[0] = u;
    m_AddressOffset[1] = v;
    m_AddressOffset[2] = w;
    // The instruction has one set of address offsets, and source 0 announces it. Three zeros clear
    // the bit and save 24 bytes in the packed form. SetSourceRegister on source 0 replaces the
    // whole token, this bit included, so it should come before this call.
    m_Src[0].SetAddressOffsets(u != 0 || v != 0 || w != 0);
}

void CShaderInstruction::SetResourceType(SHADER_RESOURCE_TYPE type)
{
    m_ResourceType = type;
    // The typed bit makes Compile count the type word and Emit write it. CompileSource also
    // demands it for a resource with an indexing register.
    m_Opcode.SetTyped(true);
}

// A null or empty comment leaves the present text in place. The opcode's commented bit is not
// touched here, and that bit decides whether Emit writes the text.
void CShaderInstruction::SetComment(const kSTD::CString<CAllocator>& comment)
{
    if (comment.GetText() != nullptr && comment.GetLength() != 0)
    {
        m_Comment.Assign(comment);
    }
}

// Copies slot i of the other instruction into slot j of this one, with the indexing words its
// token may announce, so the token and its words stay consistent.
void CShaderInstruction::CopyDestination(const CShaderInstruction& from, unsigned i, unsigned j)
{
    if (j >= kShaderMaxDestinations || i >= kShaderMaxDestinations)
    {
        return;
    }
    m_Dst[j] = from.m_Dst[i];
    m_DstIndirectRegister[j] = from.m_DstIndirectRegister[i];
    m_DstIndirectRegisterOffset[j] = from.m_DstIndirectRegisterOffset[i];
    m_DstIndirectOffset[j] = from.m_DstIndirectOffset[i];
}

void CShaderInstruction::CopySource(const CShaderInstruction& from, unsigned i, unsigned j)
{
    if (j >= kShaderMaxSources || i >= kShaderMaxSources)
    {
        return;
    }
    m_Src[j] = from.m_Src[i];
    // from may be this instruction with i equal to j. The ranges then overlap, which memcpy does
    // not allow.
    std::memmove(m_Immediate[j], from.m_Immediate[i], sizeof(m_Immediate[j]));
    m_SrcIndirectRegister[j] = from.m_SrcIndirectRegister[i];
    m_SrcIndirectRegisterOffset[j] = from.m_SrcIndirectRegisterOffset[i];
    m_SrcIndirectOffset[j] = from.m_SrcIndirectOffset[i];
    m_SrcAccessRegister[j] = from.m_SrcAccessRegister[i];
    m_SrcAccessRegisterOffset[j] = from.m_SrcAccessRegisterOffset[i];
    m_SrcAccessOffset[j] = from.m_SrcAccessOffset[i];
}

void CShaderInstruction::CopySourceWithSwizzle(const CShaderInstruction& from, unsigned i, unsigned j,
                                               const SShaderSwizzle& swizzle)
{
    if (j >= kShaderMaxSources || i >= kShaderMaxSources)
    {
        return;
    }
    // The old swizzle and values are saved before CopySource, since it may overwrite them when
    // both slots belong to this instruction. The requested swizzle is copied too, in case the
    // reference points into the slot being replaced.
    const SShaderSwizzle old = from.m_Src[i].GetSwizzle();
    uint32_t values[4];
    std::memcpy(values, from.m_Immediate[i], sizeof(values));
    const SShaderSwizzle requested = swizzle;
    CopySource(from, i, j);
    if (m_Src[j].GetFile() == SHADER_FILE_IMMEDIATE)
    {
        for (unsigned c = 0; c < 4; ++c)
        {
            // An immediate takes the swizzle into its values. Values (10, 20, 30, 40) read through
            // .wzyx with .xxyy requested become (40, 40, 30, 30), and the identity swizzle then
            // reads the same result.
            m_Immediate[j][c] = values[old.Get(requested.Get(c))];
        }
        m_Src[j].SetSwizzle(g_cIdentityShaderSwizzle);
        return;
    }
    SShaderSwizzle composed = {0};
    for (unsigned c = 0; c < 4; ++c)
    {
        // The requested swizzle selects from what the old one delivered: old .yzxw with .zzxx
        // requested gives .xxyy.
        composed.Set(c, old.Get(requested.Get(c)));
    }
    m_Src[j].SetSwizzle(composed);
}

// mode 0 negate, 1 force negative, 2 force positive.
void CShaderInstruction::EditImmediateSign(unsigned i, int mode)
{
    // The opcode decides how the stored bits are read, so it must be set before a sign is edited.
    // All four slots are edited, however many values the immediate uses.
    const bool isFloat = ShaderOpcodeHasFloatSources(GetOpcode());
    for (unsigned c = 0; c < 4; ++c)
    {
        uint32_t& v = m_Immediate[i][c];
        if (isFloat)
        {
            // Floats change in the sign bit alone, which also holds for zero and NaN.
            v = mode == 0 ? (v ^ 0x80000000u) : mode == 1 ? (v | 0x80000000u) : (v & 0x7FFFFFFFu);
            continue;
        }
        const bool negative = (v & 0x80000000u) != 0;
        // Unsigned arithmetic avoids signed overflow. 0x80000000 has no positive counterpart and
        // stays as it is.
        const uint32_t magnitude = negative ? 0u - v : v;
        // From -5, mode 0 gives 5, mode 1 takes the magnitude 5 and gives -5, and mode 2 gives 5.
        v = mode == 0 ? 0u - v : mode == 1 ? 0u - magnitude : magnitude;
    }
}

// Immediates change in their values because CompileSource refuses modifier bits on them. Other
// files toggle the negate bit, so two calls cancel out.
void CShaderInstruction::NegateSource(unsigned i)
{
    if (i >= kShaderMaxSources)
    {
        return;
    }
    if (m_Src[i].GetFile() == SHADER_FILE_IMMEDIATE)
    {
        EditImmediateSign(i, 0);
        return;
    }
    m_Src[i].SetNegate(!m_Src[i].GetNegate());
}

void CShaderInstruction::ForceNegativeSource(unsigned i)
{
    if (i >= kShaderMaxSources)
    {
        return;
    }
    if (m_Src[i].GetFile() == SHADER_FILE_IMMEDIATE)
    {
        EditImmediateSign(i, 1);
        return;
    }
    // Negate alone would turn a negative value positive, so absolute has to be set as well.
    m_Src[i].SetNegate(true);
    m_Src[i].SetAbsolute(true);
}

void CShaderInstruction::ForcePositiveSource(unsigned i)
{
    if (i >= kShaderMaxSources)
    {
        return;
    }
    if (m_Src[i].GetFile() == SHADER_FILE_IMMEDIATE)
    {
        EditImmediateSign(i, 2);
        return;
    }
    // A negate bit left over from before would turn the magnitude negative again.
    m_Src[i].SetNegate(false);
    m_Src[i].SetAbsolute(true);
}

// An indexing register: files 1 and 2 (destinations) or 1, 2, 6 and 7 (sources), a replicate
// swizzle, bits 28-31 clear.
bool CShaderInstruction::CheckIndexingRegister(const SShaderSourceRegisterToken& t,
                                               bool allowConstantFiles) const
{
    const unsigned f = t.GetFile();
    const bool fileOk =
        f == SHADER_FILE_TEMPORARY || f == SHADER_FILE_INPUT ||
        (allowConstantFiles && (f == SHADER_FILE_CONSTANT_BUFFER || f == SHADER_FILE_CONSTANT_REGISTER));
    // An index is a single scalar, hence the replicate swizzle. The four top bits are negate,
    // absolute, address offsets and indirect register, so an index takes no modifier and cannot be
    // indexed in turn.
    return fileOk && t.GetSwizzle().IsReplicate() && (t.Word[0] >> 28) == 0;
}

// Checks one destination and adds its packed size to length. A temporary with an indexing register
// that has its own offset, plus an indirect offset, takes 4 + 8 + 8 + 8 = 28 bytes.
bool CShaderInstruction::CompileDestination(unsigned d, uint32_t& length) const
{
    const unsigned op = GetOpcode();
    const SShaderDestinationRegisterToken& t = m_Dst[d];
    const unsigned f = t.GetFile();
    bool ok = true;
    length += 4;
    if (f >= 21)
    {
        return false;
    }
    if (f == SHADER_FILE_TEMPORARY || f == SHADER_FILE_OUTPUT)
    {
        if (t.HasIndirectRegister())
        {
            // Passing false limits the index of a destination to temporaries and inputs; sources
            // may also be indexed from the constant files.
            ok = ok && CheckIndexingRegister(m_DstIndirectRegister[d], false);
            length += 8;
            if (m_DstIndirectRegister[d].HasOwnOffset())
            {
                length += 8;
            }
        }
        if (t.HasIndirectOffset())
        {
            length += 8;
        }
        return ok;
    }
    // Past this point only files that cannot be indexed remain.
    if (t.HasIndirectRegister() || t.HasIndirectOffset())
    {
        return false;
    }
    if (f == SHADER_FILE_PREDICATE || f == SHADER_FILE_11)
    {
        return true;
    }
    if (f == SHADER_FILE_UAV || f == SHADER_FILE_TGSM)
    {
        return UavDestinationValid(op, d);
    }
    return false;
}

// Checks one source against the rule of its file and adds its packed size to length. It is not
// const because a replicate immediate is rewritten into its identity form.
bool CShaderInstruction::CompileSource(unsigned s, uint32_t& length)
{
    const unsigned op = GetOpcode();
    SShaderSourceRegisterToken& t = m_Src[s];
    const unsigned f = t.GetFile();
    const uint64_t bits = t.Bits64();
    length += 8;

    // Words announced by the token and admitted by the rule of its file.
    auto indexingWords = [&](uint64_t admitted) -> bool
    {
        // A word the file does not admit fails the check, yet its size is still counted below.
        bool ok = (bits & kWords & ~admitted) == 0;
        if (bits & kAccessRegister)
        {
            ok = ok && CheckIndexingRegister(m_SrcAccessRegister[s], true);
            // 8 bytes for the register token and 8 more for its own offset.
            length += m_SrcAccessRegister[s].HasOwnOffset() ? 16 : 8;
        }
        if (bits & kAccessOffset)
        {
            length += 8;
        }
        if (bits & kIndirectRegister)
        {
            ok = ok && CheckIndexingRegister(m_SrcIndirectRegister[s], true);
            length += m_SrcIndirectRegister[s].HasOwnOffset() ? 16 : 8;
        }
        if (bits & kIndirectOffset)
        {
            length += 8;
        }
        if (bits & kAddress)
        {
            // Three offsets of 8 bytes each.
            length += 24;
        }
        return ok;
    };
    const bool modifiersOk = (bits & kModifiers) == 0 || ShaderOpcodeAcceptsModifiers(op, s);

    switch (f)
    {
    case SHADER_FILE_TEMPORARY:
    case SHADER_FILE_INPUT:
    case SHADER_FILE_OUTPUT:
    case SHADER_FILE_CONSTANT_BUFFER:
    case SHADER_FILE_TESSELLATION_13:
    case SHADER_FILE_TESSELLATION_14:
    {
        bool ok = modifiersOk && indexingWords(kWords);
        if (f == SHADER_FILE_CONSTANT_BUFFER)
        {
            // With an access register, the token's own register number has to be 0.
            if ((bits & kAccessRegister) && t.GetRegister() != 0)
            {
                ok = false;
            }
            if ((bits & kAccessOffset) && !(bits & kAccessRegister))
            {
                ok = false;
            }
        }
        return ok;
    }
    case SHADER_FILE_SAMPLER:
    case SHADER_FILE_RESOURCE:
    {
        bool ok = f == SHADER_FILE_SAMPLER ? SamplerSlotValid(op, s) : ResourceSlotValid(op, s);
        if (bits & (kModifiers | kAddress | kAccessRegister | kAccessOffset))
        {
            ok = false;
        }
        if (bits & kIndirectRegister)
        {
            // An indexed sampler or resource must have register number 0, and an indirect offset
            // is accepted only beside an indexing register.
            ok = ok && t.GetRegister() == 0;
            if (f == SHADER_FILE_RESOURCE && !m_Opcode.IsTyped())
            {
                ok = false;
            }
        }
        else if (bits & kIndirectOffset)
        {
            ok = false;
        }
        // The call stands on the left so that the words are counted even when ok is already false.
        return indexingWords(kIndirectRegister | kIndirectOffset) && ok;
    }
    case SHADER_FILE_CONSTANT_REGISTER:
        // Admitting 0 means that no extra word may follow the token.
        return modifiersOk && indexingWords(0);
    case SHADER_FILE_PREDICATE:
        return ShaderOpcodeAcceptsPredicateSource(op) && s == 0 && t.GetSwizzle().IsReplicate() &&
               indexingWords(0);
    case SHADER_FILE_IMMEDIATE:
    {
        // For an immediate the register field holds the number of values, 1 or 4, not a register.
        const unsigned count = t.GetRegister();
        bool ok = true;
        if (count == 1)
        {
            length += 4;
        }
        else if (count == 4)
        {
            length += 16;
        }
        else
        {
            ok = false;
        }
        if (bits & (kModifiers | kWords))
        {
            ok = false;
        }
        const SShaderSwizzle sw = t.GetSwizzle();
        if (!sw.IsIdentity() && !sw.IsReplicate())
        {
            ok = false;
        }
        if (ok && sw.IsReplicate())
        {
            // The values move with the swizzle, so the identity reads what the replicate read.
            if (count == 4)
            {
                // Read before the loop overwrites it: values (1, 2, 3, 4) under .yyyy become (2,
                // 2, 2, 2). A one-value immediate needs only its swizzle changed.
                const uint32_t v = m_Immediate[s][sw.Get(0)];
                for (unsigned c = 0; c < 4; ++c)
                {
                    m_Immediate[s][c] = v;
                }
            }
            t.SetSwizzle(g_cIdentityShaderSwizzle);
        }
        return ok;
    }
    case SHADER_FILE_PRIMITIVE_ID:
    case SHADER_FILE_15:
    case SHADER_FILE_16:
    case SHADER_FILE_17:
    case SHADER_FILE_GS_INSTANCE_ID:
        return (bits & (kModifiers | kWords)) == 0;
    case SHADER_FILE_SAMPLE_INFO:
        return s == 0 && InRange(op, 151, 153) && (bits & (kModifiers | kWords)) == 0;
    case SHADER_FILE_18:
        // This file may be negated, but absolute is refused.
        return (bits & (kAbsolute | kWords)) == 0;
    case SHADER_FILE_UAV:
    case SHADER_FILE_TGSM:
        return UavSourceSlotValid(op, s) && (bits & kWords) == 0;
    case SHADER_FILE_21:
    case SHADER_FILE_22:
    case SHADER_FILE_23:
    case SHADER_FILE_24:
        return (bits & kWords) == 0;
    default:
        return false;
    }
}

// Checks the whole instruction and works out its packed length. It must run after the last edit
// and before WriteToStream. Checking goes on after a failure, and m_Length is stored in either
// case, so the return value alone tells whether the form is valid.
RETVAL CShaderInstruction::Compile()
{
    const unsigned op = GetOpcode();
    bool ok = true;
    // Starts with the 4 bytes of the opcode token.
    uint32_t length = 4;
    if (ShaderOpcodeNeedsComparison(op) && m_Opcode.GetComparison() == 0)
    {
        ok = false;
    }
    if (ShaderOpcodeNeedsTest(op) && m_Opcode.GetTest() != SHADER_TEST_ZERO &&
        m_Opcode.GetTest() != SHADER_TEST_NONZERO)
    {
        ok = false;
    }
    const unsigned dstCount = GetDestinationCount();
    for (unsigned d = 0; d < dstCount; ++d)
    {
        // The call comes before ok so that it is not skipped after an earlier failure; the same
        // order is used for the sources.
        ok = CompileDestination(d, length) && ok;
    }
    if (m_Opcode.IsPredicated())
    {
        // The mask covers bits 29 to 32: absolute, address offsets, indirect register and indirect
        // offset. Bit 28 is left out, so a negated predicate passes.
        if (m_Predicate.GetFile() != SHADER_FILE_PREDICATE || (m_Predicate.Bits64() & (0xFull << 29)) != 0)
        {
            ok = false;
        }
        length += 8;
    }
    const unsigned srcCount = GetSourceCount();
    for (unsigned s = 0; s < srcCount; ++s)
    {
        ok = CompileSource(s, length) && ok;
    }
    if (ShaderOpcodeHasLabel(op))
    {
        length += 4;
    }
    if (m_Opcode.IsTyped())
    {
        length += 4;
    }
    if (ShaderOpcodeHasStream(op))
    {
        length += 4;
    }
    if (m_Opcode.IsCommented())
    {
        // The zero byte is part of the packed form, since ReadFromStream finds the end of the text
        // by it.
        length += m_Comment.GetLength() + 1;
        // A set comment bit needs text; an empty comment fails.
        if (m_Comment.GetLength() == 0)
        {
            ok = false;
        }
    }
    m_Length = length;
    return ok ? RETVAL_SUCCESS : RETVAL_FAILURE;
}

// Emits (or, with a null output, measures) the packed form in stream order.
size_t CShaderInstruction::Emit(uint8_t* out) const
{
    SWriter w{out, 0};
    // Copied into a 32-bit variable so that exactly four bytes go out, whatever the size of the
    // enum.
    const uint32_t type = uint32_t(m_ResourceType);
    const unsigned op = m_Opcode.GetOpcode();
    // The order of the writes from here on is the stream format. ReadFromStream takes the fields
    // in the same order, and Compile adds up the same sizes, so a new field has to go into all
    // three.
    w.Put(&m_Opcode, 4);
    for (unsigned d = 0; d < GetShaderOpcodeDestinationCount(op); ++d)
    {
        w.Put(&m_Dst[d], 4);
        // The token's bits alone decide which words follow. An indexing register that was set
        // without its bit is not written.
        if (m_Dst[d].HasIndirectRegister())
        {
            w.Put(&m_DstIndirectRegister[d], 8);
            if (m_DstIndirectRegister[d].HasOwnOffset())
            {
                w.Put(&m_DstIndirectRegisterOffset[d], 8);
            }
        }
        if (m_Dst[d].HasIndirectOffset())
        {
            w.Put(&m_DstIndirectOffset[d], 8);
        }
    }
    if (m_Opcode.IsPredicated())
    {
        w.Put(&m_Predicate, 8);
    }
    for (unsigned s = 0; s < GetShaderOpcodeSourceCount(op); ++s)
    {
        const SShaderSourceRegisterToken& t = m_Src[s];
        w.Put(&t, 8);
        if (t.GetFile() == SHADER_FILE_IMMEDIATE)
        {
            const unsigned count = t.GetRegister();
            // The slot holds four values, so a larger count must not reach the copy. Four values
            // after the token make 8 + 16 = 24 bytes.
            if (count <= 4)
            {
                w.Put(m_Immediate[s], 4 * count);
            }
            else
            {
                w.Size += 4 * size_t(count); // never written: the measure refuses it
            }
            continue;
        }
        // The access words come before the indirect ones, and the address offsets come last.
        if (t.HasAccessRegister())
        {
            w.Put(&m_SrcAccessRegister[s], 8);
            if (m_SrcAccessRegister[s].HasOwnOffset())
            {
                w.Put(&m_SrcAccessRegisterOffset[s], 8);
            }
        }
        if (t.HasAccessOffset())
        {
            w.Put(&m_SrcAccessOffset[s], 8);
        }
        if (t.HasIndirectRegister())
        {
            w.Put(&m_SrcIndirectRegister[s], 8);
            if (m_SrcIndirectRegister[s].HasOwnOffset())
            {
                w.Put(&m_SrcIndirectRegisterOffset[s], 8);
            }
        }
        if (t.HasIndirectOffset())
        {
            w.Put(&m_SrcIndirectOffset[s], 8);
        }
        if (t.HasAddressOffsets())
        {
            w.Put(m_AddressOffset, 24);
        }
    }
    if (ShaderOpcodeHasLabel(op))
    {
        w.Put(&m_Label, 4);
    }
    if (ShaderOpcodeHasStream(op))
    {
        w.Put(&m_Stream, 4);
    }
    if (m_Opcode.IsTyped())
    {
        w.Put(&type, 4);
    }
    if (m_Opcode.IsCommented())
    {
        w.Put(m_Comment.GetBuffer(), size_t(m_Comment.GetLength()) + 1);
    }
    return w.Size;
}

// Measures first and writes only if the size matches, so the buffer is never partly filled. An
// edit after Compile that changes the size is refused: address offsets added late make the form 24
// bytes longer than m_Length.
RETVAL CShaderInstruction::WriteToStream(void* out) const
{
    // Only a form whose size is the compiled length goes out: the caller reserved that many bytes.
    if (out == nullptr || m_Length == 0 || Emit(nullptr) != m_Length)
    {
        return RETVAL_FAILURE;
    }
    Emit(static_cast<uint8_t*>(out));
    return RETVAL_SUCCESS;
}

// Reads one instruction from the front of the buffer, which may hold more bytes after it. On
// success m_Length equals the bytes read, so a caller can step to the next instruction by it. A
// failure partway leaves the fields read so far in place.
RETVAL CShaderInstruction::ReadFromStream(const void* in, size_t available)
{
    Init();
    if (in == nullptr)
    {
        return RETVAL_FAILURE;
    }
    SReader r{static_cast<const uint8_t*>(in), available, 0};
    if (!r.Get(&m_Opcode, 4))
    {
        return RETVAL_FAILURE;
    }
    // The opcode must be read first, because it gives the number of operands and tells which
    // optional fields follow.
    const unsigned op = GetOpcode();
    for (unsigned d = 0; d < GetShaderOpcodeDestinationCount(op); ++d)
    {
        if (!r.Get(&m_Dst[d], 4))
        {
            return RETVAL_FAILURE;
        }
        if (m_Dst[d].HasIndirectRegister())
        {
            // The register token has to be in place before HasOwnOffset is asked. The || ensures
            // this, as its right side runs only after the token was read.
            if (!r.Get(&m_DstIndirectRegister[d], 8) ||
                (m_DstIndirectRegister[d].HasOwnOffset() && !r.Get(&m_DstIndirectRegisterOffset[d], 8)))
            {
                return RETVAL_FAILURE;
            }
        }
        if (m_Dst[d].HasIndirectOffset() && !r.Get(&m_DstIndirectOffset[d], 8))
        {
            return RETVAL_FAILURE;
        }
    }
    if (m_Opcode.IsPredicated() && !r.Get(&m_Predicate, 8))
    {
        return RETVAL_FAILURE;
    }
    for (unsigned s = 0; s < GetShaderOpcodeSourceCount(op); ++s)
    {
        SShaderSourceRegisterToken& t = m_Src[s];
        if (!r.Get(&t, 8))
        {
            return RETVAL_FAILURE;
        }
        if (t.GetFile() == SHADER_FILE_IMMEDIATE)
        {
            const unsigned count = t.GetRegister();
            // Only the counts the slot holds are read; any other is malformed.
            if ((count != 1 && count != 4) || !r.Get(m_Immediate[s], 4 * size_t(count)))
            {
                return RETVAL_FAILURE;
            }
            // Immediates have no indexing words, so the tests below do not apply to them.
            continue;
        }
        if (t.HasAccessRegister())
        {
            if (!r.Get(&m_SrcAccessRegister[s], 8) ||
                (m_SrcAccessRegister[s].HasOwnOffset() && !r.Get(&m_SrcAccessRegisterOffset[s], 8)))
            {
                return RETVAL_FAILURE;
            }
        }
        if (t.HasAccessOffset() && !r.Get(&m_SrcAccessOffset[s], 8))
        {
            return RETVAL_FAILURE;
        }
        if (t.HasIndirectRegister())
        {
            if (!r.Get(&m_SrcIndirectRegister[s], 8) ||
                (m_SrcIndirectRegister[s].HasOwnOffset() && !r.Get(&m_SrcIndirectRegisterOffset[s], 8)))
            {
                return RETVAL_FAILURE;
            }
        }
        if (t.HasIndirectOffset() && !r.Get(&m_SrcIndirectOffset[s], 8))
        {
            return RETVAL_FAILURE;
        }
        if (t.HasAddressOffsets() && !r.Get(m_AddressOffset, 24))
        {
            return RETVAL_FAILURE;
        }
    }
    if (ShaderOpcodeHasLabel(op) && !r.Get(&m_Label, 4))
    {
        return RETVAL_FAILURE;
    }
    if (ShaderOpcodeHasStream(op) && !r.Get(&m_Stream, 4))
    {
        return RETVAL_FAILURE;
    }
    if (m_Opcode.IsTyped())
    {
        uint32_t type;
        if (!r.Get(&type, 4))
        {
            return RETVAL_FAILURE;
        }
        m_ResourceType = SHADER_RESOURCE_TYPE(type);
    }
    // Init keeps the comment, so without this the text of the previous instruction would stay with
    // the new one.
    m_Comment.Clear();
    if (m_Opcode.IsCommented())
    {
        const uint8_t* text = r.In + r.Used;
        const size_t left = r.Available - r.Used;
        // Set measures the text with strlen, so a zero byte must first be found within the bytes
        // that are left.
        const void* end = left ? std::memchr(text, 0, left) : nullptr;
        if (end == nullptr)
        {
            return RETVAL_FAILURE;
        }
        const size_t n = size_t(static_cast<const uint8_t*>(end) - text);
        // text[n] is the zero byte found above.
        if (!m_Comment.Set(reinterpret_cast<const char*>(text)))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        // Counts the zero byte too, to match the length Compile computes.
        r.Used += n + 1;
    }
    // Applies the same operand rules to a read instruction as to a built one. It may turn a
    // replicate immediate into its identity form, which does not change the size.
    const RETVAL result = Compile();
    // A well-formed instruction's length is exactly what was read.
    if (Succeeded(result) && m_Length != r.Used)
    {
        return RETVAL_FAILURE;
    }
    return result;
}

} // namespace GHAL3D
