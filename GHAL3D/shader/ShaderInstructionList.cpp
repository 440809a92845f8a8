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

uint8_t* CShaderInstructionList::GetLinearAddress()
{
    const kSTD::CBuffer<CAllocator>* before = m_Stream.GetLinear();
    const uintptr_t oldBase = before != nullptr ? uintptr_t(before->GetBaseAddress()) : 0;
    const uintptr_t oldUsed = before != nullptr ? before->GetUsed() : 0;
    uint8_t* base = m_Stream.GetLinearAddress();
    if (base == nullptr || oldBase == 0 || uintptr_t(base) == oldBase)
    {
        return base;
    }
    // The earlier block was copied to the start of the new one and freed.
    const uint8_t** table = m_Addresses.GetData();
    for (unsigned i = 0; i < m_Addresses.GetCount(); ++i)
    {
        const uintptr_t a = uintptr_t(table[i]);
        if (table[i] != nullptr && a >= oldBase && a - oldBase < oldUsed)
        {
            table[i] = base + (a - oldBase);
        }
    }
    return base;
}

RETVAL CShaderInstructionList::FindInstructionPointers()
{
    m_Addresses.Delete();
    if (m_Stream.GetTotal() == 0)
    {
        // An empty list has an empty table.
        return RETVAL_SUCCESS;
    }
    // Addresses are taken in the joined block, after the last append.
    const uint8_t* p = GetLinearAddress();
    if (p == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    size_t remaining = m_Stream.GetTotal();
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
    // Table addresses lie in the joined block (FindInstructionPointers, GetLinearAddress).
    const uint8_t* p = GetInstructionPointer(i);
    const kSTD::CBuffer<CAllocator>* joined = m_Stream.GetLinear();
    if (p == nullptr || joined == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const uintptr_t base = uintptr_t(joined->GetBaseAddress());
    const uintptr_t at = uintptr_t(p);
    if (at < base || at - base >= joined->GetUsed())
    {
        return RETVAL_FAILURE;
    }
    return out.ReadFromStream(p, size_t(joined->GetUsed() - (at - base)));
}

} // namespace GHAL3D
