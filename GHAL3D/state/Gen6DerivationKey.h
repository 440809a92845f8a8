// The key of a kept derivation: the bytes of every input a step reads, appended in a fixed order.
#pragma once

#include "GHAL3D/shader/ShaderDecl.h"

#include <stdint.h>
#include <cstring>

namespace GHAL3D
{

class CDerivationKeyWriter
{
public:
    CDerivationKeyWriter(uint8_t* key, uint32_t capacity) : m_Key(key), m_Capacity(capacity) {}
    template <class T>
    void Put(const T& value)
    {
        if (m_Size + sizeof value <= m_Capacity)
        {
            std::memcpy(m_Key + m_Size, &value, sizeof value);
        }
        m_Size += static_cast<uint32_t>(sizeof value);
    }
    void PutBytes(const void* bytes, uint32_t count)
    {
        if (m_Size + count <= m_Capacity)
        {
            std::memcpy(m_Key + m_Size, bytes, count);
        }
        m_Size += count;
    }
    // The declaration set's identity and extent (none for a null set).
    void PutDeclarations(const CShaderDecl* d)
    {
        Put(d);
        Put(d != nullptr ? d->GetCount() : 0u);
        Put(d != nullptr && d->GetCount() != 0 ? static_cast<uint32_t>(d->GetHighest()) : 0u);
    }
    // The bytes appended; above the capacity when the key did not fit.
    uint32_t Size() const { return m_Size; }

private:
    uint8_t* m_Key;
    uint32_t m_Capacity;
    uint32_t m_Size = 0;
};

} // namespace GHAL3D
