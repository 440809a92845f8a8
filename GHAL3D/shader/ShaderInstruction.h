// CShaderInstruction: one IR instruction in its unpacked, editable form, with the checks and the
// length computation (Compile) and the packed stream form (WriteToStream, ReadFromStream).
#pragma once

#include <cstddef>
#include <cstdint>

#include "GHAL3D/base/Result.h"
#include "GHAL3D/shader/ShaderObject.h"
#include "GHAL3D/shader/ShaderTokens.h"
#include "kstd/String.h"

namespace GHAL3D
{

constexpr unsigned kShaderMaxDestinations = 2;
constexpr unsigned kShaderMaxSources = 7;

// An instruction's comment: a kSTD::CString held as a value (a copy owns its own text), with the
// clearing and the failure report the instruction needs.
class CShaderComment
{
public:
    CShaderComment() = default;
    CShaderComment(const CShaderComment& other) { Assign(other.m_Text); }
    CShaderComment& operator=(const CShaderComment& other)
    {
        if (this != &other)
        {
            Assign(other.m_Text);
        }
        return *this;
    }
    ~CShaderComment() = default;

    // Replaces the text with a copy of text; a text without characters empties the comment. False
    // (comment unchanged) when memory runs out or the text is 4 GiB or longer.
    bool Set(const char* text);
    bool Assign(const kSTD::CString<CAllocator>& from) { return Set(from.GetText()); }
    // Frees the text.
    void Clear();

    const char* GetBuffer() const { return m_Text.GetText() ? m_Text.GetText() : ""; }
    uint32_t GetLength() const { return uint32_t(m_Text.GetLength()); }
    const kSTD::CString<CAllocator>& GetString() const { return m_Text; }

private:
    kSTD::CString<CAllocator> m_Text;
};

class CShaderInstruction
{
public:
    CShaderInstruction();
    CShaderInstruction(const CShaderInstruction& other) = default;
    CShaderInstruction& operator=(const CShaderInstruction& other) = default;
    ~CShaderInstruction() = default;

    // Resets every field except the comment and the resource type.
    void Init();

    void SetHeader(const SShaderOpcodeToken& token) { m_Opcode = token; }

    void SetDestinationRegister(unsigned i, const SShaderDestinationRegisterToken& t);
    void SetDestinationIndirectRegister(unsigned i, const SShaderSourceRegisterToken& t);
    void SetDestinationIndirectRegisterOffset(unsigned i, long offset);
    void SetDestinationIndirectOffset(unsigned i, long offset);

    void SetSourceRegister(unsigned i, const SShaderSourceRegisterToken& t);
    void SetSourceIndirectRegister(unsigned i, const SShaderSourceRegisterToken& t);
    void SetSourceIndirectRegisterOffset(unsigned i, long offset);
    void SetSourceIndirectOffset(unsigned i, long offset);
    void SetSourceAccessRegister(unsigned i, const SShaderSourceRegisterToken& t);
    void SetSourceAccessRegisterOffset(unsigned i, long offset);
    void SetSourceAccessOffset(unsigned i, long offset);
    void SetSourceImmediateValue(unsigned i, SHADER_CHANNEL c, const void* value);
    void SetSourceAddressOffset(long u, long v, long w);

    void SetPredicateRegister(const SShaderSourceRegisterToken& t) { m_Predicate = t; }
    void SetLabel(unsigned label) { m_Label = label; }
    void SetAddressableStreamOutNo(unsigned stream) { m_Stream = stream; }
    void SetResourceType(SHADER_RESOURCE_TYPE type);
    // Copies the text when the string holds one; the caller sets the commented flag.
    void SetComment(const kSTD::CString<CAllocator>& comment);

    void CopyDestination(const CShaderInstruction& from, unsigned i, unsigned j);
    void CopySource(const CShaderInstruction& from, unsigned i, unsigned j);
    void CopySourceWithSwizzle(const CShaderInstruction& from, unsigned i, unsigned j,
                               const SShaderSwizzle& swizzle);

    void NegateSource(unsigned i);
    void ForceNegativeSource(unsigned i);
    void ForcePositiveSource(unsigned i);

    // Checks the operand forms, normalises immediate swizzles and computes the packed length.
    RETVAL Compile();
    // Writes the packed form; out must hold GetLength() bytes.
    RETVAL WriteToStream(void* out) const;
    // Decodes one packed instruction of at most `available` bytes; 2 when it is malformed or does
    // not fit (nothing past `available` is read).
    RETVAL ReadFromStream(const void* in, size_t available);
    // For addresses out of an instruction-address table, whose instructions were checked before.
    RETVAL ReadFromStream(const void* in) { return ReadFromStream(in, SIZE_MAX); }

    // Accessors.
    const SShaderOpcodeToken& GetHeader() const { return m_Opcode; }
    unsigned GetOpcode() const { return m_Opcode.GetOpcode(); }
    unsigned GetDestinationCount() const { return GetShaderOpcodeDestinationCount(GetOpcode()); }
    unsigned GetSourceCount() const { return GetShaderOpcodeSourceCount(GetOpcode()); }
    const SShaderDestinationRegisterToken& GetDestinationRegister(unsigned i) const { return m_Dst[Di(i)]; }
    const SShaderSourceRegisterToken& GetDestinationIndirectRegister(unsigned i) const
    {
        return m_DstIndirectRegister[Di(i)];
    }
    int64_t GetDestinationIndirectRegisterOffset(unsigned i) const
    {
        return m_DstIndirectRegisterOffset[Di(i)];
    }
    int64_t GetDestinationIndirectOffset(unsigned i) const { return m_DstIndirectOffset[Di(i)]; }
    const SShaderSourceRegisterToken& GetPredicateRegister() const { return m_Predicate; }
    const SShaderSourceRegisterToken& GetSourceRegister(unsigned i) const { return m_Src[Si(i)]; }
    uint32_t GetSourceImmediateValue(unsigned i, unsigned c) const { return m_Immediate[Si(i)][c & 3]; }
    const SShaderSourceRegisterToken& GetSourceIndirectRegister(unsigned i) const
    {
        return m_SrcIndirectRegister[Si(i)];
    }
    int64_t GetSourceIndirectRegisterOffset(unsigned i) const { return m_SrcIndirectRegisterOffset[Si(i)]; }
    int64_t GetSourceIndirectOffset(unsigned i) const { return m_SrcIndirectOffset[Si(i)]; }
    const SShaderSourceRegisterToken& GetSourceAccessRegister(unsigned i) const
    {
        return m_SrcAccessRegister[Si(i)];
    }
    int64_t GetSourceAccessRegisterOffset(unsigned i) const { return m_SrcAccessRegisterOffset[Si(i)]; }
    int64_t GetSourceAccessOffset(unsigned i) const { return m_SrcAccessOffset[Si(i)]; }
    int64_t GetSourceAddressOffset(unsigned k) const { return m_AddressOffset[k < 3 ? k : 0]; }
    unsigned GetLabel() const { return m_Label; }
    SHADER_RESOURCE_TYPE GetResourceType() const { return m_ResourceType; }
    const kSTD::CString<CAllocator>& GetComment() const { return m_Comment.GetString(); }
    unsigned GetLength() const { return m_Length; }
    unsigned GetAddressableStreamOutNo() const { return m_Stream; }

private:
    static unsigned Di(unsigned i) { return i < kShaderMaxDestinations ? i : 0; }
    static unsigned Si(unsigned i) { return i < kShaderMaxSources ? i : 0; }
    bool CheckIndexingRegister(const SShaderSourceRegisterToken& t, bool allowConstantFiles) const;
    bool CompileDestination(unsigned d, uint32_t& length) const;
    bool CompileSource(unsigned s, uint32_t& length);
    void EditImmediateSign(unsigned i, int mode);
    size_t Emit(uint8_t* out) const;

    SShaderOpcodeToken m_Opcode;
    SShaderDestinationRegisterToken m_Dst[kShaderMaxDestinations];
    SShaderSourceRegisterToken m_DstIndirectRegister[kShaderMaxDestinations];
    int64_t m_DstIndirectRegisterOffset[kShaderMaxDestinations];
    int64_t m_DstIndirectOffset[kShaderMaxDestinations];
    SShaderSourceRegisterToken m_Predicate;
    SShaderSourceRegisterToken m_Src[kShaderMaxSources];
    uint32_t m_Immediate[kShaderMaxSources][4];
    SShaderSourceRegisterToken m_SrcIndirectRegister[kShaderMaxSources];
    int64_t m_SrcIndirectRegisterOffset[kShaderMaxSources];
    int64_t m_SrcIndirectOffset[kShaderMaxSources];
    SShaderSourceRegisterToken m_SrcAccessRegister[kShaderMaxSources];
    int64_t m_SrcAccessRegisterOffset[kShaderMaxSources];
    int64_t m_SrcAccessOffset[kShaderMaxSources];
    int64_t m_AddressOffset[3];
    uint32_t m_Label;
    SHADER_RESOURCE_TYPE m_ResourceType;
    CShaderComment m_Comment;
    uint32_t m_Length;
    uint32_t m_Stream;
};

} // namespace GHAL3D
