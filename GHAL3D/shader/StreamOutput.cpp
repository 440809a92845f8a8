// CStreamOutput: construction, entry records and signature declarations.
#include "GHAL3D/shader/StreamOutput.h"

namespace GHAL3D
{

// Holds a stream-output description as separately allocated entry records plus an input and an
// output signature, and gathers summary facts while entries are declared. Construction stores only
// the counts and strides; Initialize then allocates what the declaring methods fill.
// SetStreamOutputDeclaration also updates the slot flags and the surface-state count, which the
// slot queries and the header's getters read later.
CStreamOutput::CStreamOutput(unsigned entries, const unsigned* strides, unsigned strideCount,
                             unsigned rasterizedStream)
    : m_Entries(0), m_NumEntries(entries), m_NumStrides(strideCount), m_RasterizedStream(rasterizedStream)
{
    // Copies at most four strides, and a null pointer leaves them at 0. m_NumStrides keeps the
    // caller's count: with 6 strides, four are copied and the count stays 6.
    for (unsigned b = 0; b < 4 && b < strideCount && strides != nullptr; ++b)
    {
        m_Strides[b] = strides[b];
    }
}

CStreamOutput::~CStreamOutput()
{
    // Walks the array's own count, since m_NumEntries is already set before Initialize has made
    // the array.
    for (unsigned i = 0; i < m_Entries.GetCount(); ++i)
    {
        CAllocator::Free(m_Entries.GetElement(i));
    }
    CShaderInputDecl::Delete(m_pInputSignature);
    CShaderOutputDecl::Delete(m_pOutputSignature);
}

RETVAL CStreamOutput::Initialize()
{
    // With zero entries no array is made, and only the signatures remain to be created.
    if (m_NumEntries != 0 && (!m_Entries.CreateArray(m_NumEntries) || m_Entries.GetCount() != m_NumEntries))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    for (unsigned i = 0; i < m_NumEntries; ++i)
    {
        auto* e =
            static_cast<SStreamOutputDeclaration*>(CAllocator::Allocate(sizeof(SStreamOutputDeclaration)));
        if (e == nullptr)
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        *e = {};
        m_Entries.SetElement(i, e);
    }
    RETVAL r = CShaderInputDecl::Create(204, m_pInputSignature);
    if (Succeeded(r))
    {
        r = CShaderOutputDecl::Create(34, m_pOutputSignature);
    }
    return r;
}

RETVAL CStreamOutput::SetStreamOutputDeclaration(unsigned i, unsigned buffer, unsigned reg, unsigned mask,
                                                 unsigned word)
{
    if (buffer < 4)
    {
        m_SlotDeclared[buffer] = true;
    }
    if (reg != 0xFFFFFFFFu)
    {
        // A register of 0xFFFFFFFF only advances the buffer, so it is not counted: registers 1,
        // 0xFFFFFFFF and 2 give a count of 2.
        ++m_NumSurfaceStates;
    }
    SStreamOutputDeclaration* e = i < m_NumEntries ? m_Entries.GetElement(i) : nullptr;
    if (e == nullptr)
    {
        return RETVAL_FAILURE;
    }
    *e = {buffer, reg, mask, word};
    return buffer < 4 ? RETVAL_SUCCESS : RETVAL_FAILURE;
}

const SStreamOutputDeclaration* CStreamOutput::GetStreamOutputDeclaration(unsigned i) const
{
    return i < m_NumEntries ? m_Entries.GetElement(i) : nullptr;
}

RETVAL CStreamOutput::DeclareShaderInputSignature(unsigned r, SHADER_USAGE u, SHADER_MASK m)
{
    // A primitive ID without a register has no place in the signature, so only the flag records
    // it. One with a real register is declared like any other input.
    if (r == 0xFFFFFFFFu && u == SHADER_USAGE_PRIMITIVE_ID)
    {
        m_DeclaresPrimitiveID = true;
        return RETVAL_SUCCESS;
    }
    if (m_pInputSignature != nullptr)
    {
        m_pInputSignature->Declare(r);
        m_pInputSignature->SetMask(r, m);
        for (unsigned c = 0; c < 4; ++c)
        {
            // One usage per component in the mask: mask 5 sets components 0 and 2.
            if (m & (1u << c))
            {
                m_pInputSignature->SetUsage(r, c, u);
            }
        }
    }
    return RETVAL_SUCCESS;
}

RETVAL CStreamOutput::DeclareShaderOutputSignature(unsigned r, SHADER_USAGE u, SHADER_MASK m)
{
    if (m_pOutputSignature != nullptr)
    {
        m_pOutputSignature->Declare(r);
        m_pOutputSignature->SetMask(r, m);
        for (unsigned c = 0; c < 4; ++c)
        {
            if (m & (1u << c))
            {
                m_pOutputSignature->SetUsage(r, c, u, r);
            }
        }
    }
    return RETVAL_SUCCESS;
}

unsigned CStreamOutput::GetNumDeclaredSlots() const
{
    return unsigned(m_SlotDeclared[0]) + m_SlotDeclared[1] + m_SlotDeclared[2] + m_SlotDeclared[3];
}

bool CStreamOutput::IsMultipleElementBuffer(bool b) const
{
    const bool onlyZero = m_SlotDeclared[0] && !m_SlotDeclared[1] && !m_SlotDeclared[2] && !m_SlotDeclared[3];
    // With slot 0 alone declared the answer is true whatever b is; otherwise it takes both b and
    // more than one stride.
    return onlyZero || (b && m_NumStrides > 1);
}

} // namespace GHAL3D
