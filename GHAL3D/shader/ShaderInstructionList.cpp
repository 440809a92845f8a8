// CShaderInstructionList: appending instructions and building the instruction-address table.
#include "GHAL3D/shader/ShaderInstructionList.h"

#include <cstring>

namespace GHAL3D
{

RETVAL CShaderInstructionList::AddInstruction(CShaderInstruction& ins)
{
    const RETVAL r = ins.Compile();
    if (!Succeeded(r))
    {
        return r;
    }
    uint8_t* space = m_Stream.GetSpace(ins.GetLength());
    if (space == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return ins.WriteToStream(space);
}

RETVAL CShaderInstructionList::AddToken(const void* data, unsigned bytes)
{
    if (bytes == 0)
    {
        return RETVAL_SUCCESS;
    }
    uint8_t* space = m_Stream.GetSpace(bytes);
    if (space == nullptr || data == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    std::memcpy(space, data, bytes);
    return RETVAL_SUCCESS;
}

RETVAL CShaderInstructionList::FindInstructionPointers()
{
    m_Addresses.Delete();
    const uint8_t* p = m_Stream.GetLinearAddress();
    if (p == nullptr)
    {
        // An empty list has an empty table.
        return RETVAL_SUCCESS;
    }
    size_t remaining = m_Stream.GetByteCount();
    CShaderInstruction ins;
    RETVAL r = RETVAL_SUCCESS;
    unsigned n = 0;
    while (remaining != 0)
    {
        r = ins.ReadFromStream(p, remaining);
        if (!Succeeded(r))
        {
            break;
        }
        // The decode is bounded, so the length never exceeds what remains.
        if (ins.GetLength() == 0 || ins.GetLength() > remaining)
        {
            r = RETVAL_FAILURE;
            break;
        }
        if (!m_Addresses.SetElement(n, p))
        {
            r = RETVAL_OUT_OF_MEMORY;
            break;
        }
        ++n;
        remaining -= ins.GetLength();
        p += ins.GetLength();
    }
    return r;
}

RETVAL CShaderInstructionList::ReadInstruction(unsigned i, CShaderInstruction& out) const
{
    const uint8_t* p = GetInstructionPointer(i);
    const uint8_t* base = m_Stream.GetLinearAddress();
    if (p == nullptr || base == nullptr || p < base || p >= base + m_Stream.GetByteCount())
    {
        return RETVAL_FAILURE;
    }
    return out.ReadFromStream(p, size_t(base + m_Stream.GetByteCount() - p));
}

} // namespace GHAL3D
