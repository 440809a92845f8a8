// kSTD::CLinearAllocator: bump allocator over an address range (base, size); hands out consecutive,
// optionally aligned pieces and never takes single pieces back. A result of 0 means failure.
#pragma once

#include "kstd/Object.h"

#include <stdint.h>

namespace kSTD
{

template <class Alloc>
class CLinearAllocator : public CObject<Alloc>
{
public:
    explicit CLinearAllocator(uint64_t base = 0, uint32_t size = 0)
        : m_Base(base), m_Size(size), m_Used(0), m_Reserved(0)
    {
    }
    // The range is not memory that this class owns: nothing to release.
    ~CLinearAllocator() override {}

    // Sets the size to n. Refused (false, nothing changed) below what is in use or held back.
    virtual bool Resize(unsigned int n)
    {
        if (static_cast<uint64_t>(n) < static_cast<uint64_t>(m_Used) + m_Reserved)
        {
            return false;
        }
        m_Size = n;
        return true;
    }

    // The address of size free bytes, raised to a multiple of alignment (0: none), or 0 with nothing
    // changed when they do not fit.
    uint64_t Allocate(uint32_t size, uint32_t alignment)
    {
        const uint64_t space = GetFreeSpace();
        if (space < size)
        {
            return 0;
        }
        const uint64_t address = m_Base + m_Used;
        const uint64_t remainder = alignment == 0 ? 0 : address % alignment;
        const uint64_t pad = remainder == 0 ? 0 : alignment - remainder;
        if (pad + size > space)
        {
            return 0;
        }
        m_Used = static_cast<uint32_t>(m_Used + pad + size);
        return address + pad;
    }

    // Starts over: nothing in use, nothing held back.
    void Reset()
    {
        m_Used = 0;
        m_Reserved = 0;
    }

    // size - used - reserved (0 when more is in use than the size holds).
    uint64_t GetFreeSpace() const
    {
        const uint64_t taken = static_cast<uint64_t>(m_Used) + m_Reserved;
        return taken >= m_Size ? 0 : m_Size - taken;
    }

    uint64_t GetBase() const { return m_Base; }
    uint32_t GetSize() const { return m_Size; }
    uint32_t GetUsed() const { return m_Used; }
    uint32_t GetReserved() const { return m_Reserved; }

protected:
    uint64_t m_Base;
    uint32_t m_Size;
    uint32_t m_Used;
    uint32_t m_Reserved;
};

} // namespace kSTD
