// Small storage classes of the shader IR: a bit set, a byte stream and a string, all allocating
// through GHAL3D::CAllocator. They keep the interface the IR relies on (words and length read
// directly, GetSpace/GetLinearAddress, Set) so they can give way to the kSTD forms unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "GHAL3D/kpal/Allocator.h"
#include "GHAL3D/core/Result.h"
#include "kstd/Object.h"

namespace GHAL3D
{

// Bits in 32-bit words; Create(n) makes the set exactly n bits long.
class CShaderBitSet : public kSTD::CObject<CAllocator>
{
public:
    CShaderBitSet() = default;
    CShaderBitSet(const CShaderBitSet&) = delete;
    CShaderBitSet& operator=(const CShaderBitSet&) = delete;
    ~CShaderBitSet() override { CAllocator::Free(m_pWords); }

    // Changes the length to n bits: added bits are clear, bits at and above n are cleared. On failure
    // the set keeps its old length (callers compare GetLength() with n). n = 0 frees the words.
    bool Create(uint32_t n)
    {
        const uint32_t words = uint32_t((uint64_t(n) + 31) / 32);
        const uint32_t oldWords = uint32_t((uint64_t(m_Length) + 31) / 32);
        if (n == 0)
        {
            CAllocator::Free(m_pWords);
            m_pWords = nullptr;
            m_Length = 0;
            return true;
        }
        if (words != oldWords)
        {
            uint32_t* block = static_cast<uint32_t*>(CAllocator::Allocate(uint64_t(words) * 4));
            if (block == nullptr)
            {
                return false;
            }
            std::memset(block, 0, size_t(words) * 4);
            if (m_pWords != nullptr)
            {
                std::memcpy(block, m_pWords, size_t(words < oldWords ? words : oldWords) * 4);
                CAllocator::Free(m_pWords);
            }
            m_pWords = block;
        }
        m_Length = n;
        if ((n % 32) != 0)
        {
            m_pWords[words - 1] &= (1u << (n % 32)) - 1u;
        }
        return true;
    }

    // Bits at or past the length read as clear; setting them does nothing.
    bool Test(uint32_t bit) const { return bit < m_Length && ((m_pWords[bit / 32] >> (bit % 32)) & 1u); }
    void Set(uint32_t bit)
    {
        if (bit < m_Length)
        {
            m_pWords[bit / 32] |= 1u << (bit % 32);
        }
    }
    void Clear(uint32_t bit)
    {
        if (bit < m_Length)
        {
            m_pWords[bit / 32] &= ~(1u << (bit % 32));
        }
    }
    uint32_t GetLength() const { return m_Length; }
    const uint32_t* GetWords() const { return m_pWords; }

    uint32_t* m_pWords = nullptr;
    uint32_t m_Length = 0;
};

// Bytes appended at the end of one contiguous block (at least 4096 bytes are reserved at a time).
// A growth may move the block: addresses into it are taken after the last append.
class CShaderByteStream : public kSTD::CObject<CAllocator>
{
public:
    CShaderByteStream() = default;
    CShaderByteStream(const CShaderByteStream&) = delete;
    CShaderByteStream& operator=(const CShaderByteStream&) = delete;
    ~CShaderByteStream() override { CAllocator::Free(m_pBytes); }

    // n writable bytes at the end, counted into the stream; null when memory runs out.
    uint8_t* GetSpace(uint32_t n)
    {
        const uint64_t need = uint64_t(m_Count) + n;
        if (need > 0xFFFFFFFFull)
        {
            return nullptr;
        }
        if (need > m_Capacity)
        {
            uint64_t capacity = m_Capacity ? uint64_t(m_Capacity) * 2 : 4096;
            while (capacity < need)
            {
                capacity *= 2;
            }
            if (capacity > 0xFFFFFFFFull)
            {
                capacity = need;
            }
            uint8_t* block = static_cast<uint8_t*>(CAllocator::Allocate(capacity));
            if (block == nullptr)
            {
                return nullptr;
            }
            if (m_pBytes != nullptr)
            {
                std::memcpy(block, m_pBytes, m_Count);
                CAllocator::Free(m_pBytes);
            }
            m_pBytes = block;
            m_Capacity = uint32_t(capacity);
        }
        uint8_t* space = m_pBytes + m_Count;
        m_Count = uint32_t(need);
        return space;
    }

    // The stored bytes as one block, or null when there are none.
    const uint8_t* GetLinearAddress() const { return m_Count ? m_pBytes : nullptr; }
    uint8_t* GetLinearAddress() { return m_Count ? m_pBytes : nullptr; }
    uint32_t GetByteCount() const { return m_Count; }

private:
    uint8_t* m_pBytes = nullptr;
    uint32_t m_Count = 0;
    uint32_t m_Capacity = 0;
};

// A zero-terminated text; empty until Set.
class CShaderString
{
public:
    CShaderString() = default;
    CShaderString(const CShaderString& other) { Set(other.m_pBuffer, other.m_Length); }
    CShaderString& operator=(const CShaderString& other)
    {
        if (this != &other)
        {
            Set(other.m_pBuffer, other.m_Length);
        }
        return *this;
    }
    ~CShaderString() { CAllocator::Free(m_pBuffer); }

    // Replaces the text with a copy (nothing when text is null). False when memory runs out.
    bool Set(const char* text) { return text == nullptr || Set(text, std::strlen(text)); }
    bool Set(const char* text, size_t length)
    {
        if (text == nullptr || length >= 0xFFFFFFFFu)
        {
            return text == nullptr;
        }
        char* block = static_cast<char*>(CAllocator::Allocate(length + 1));
        if (block == nullptr)
        {
            return false;
        }
        std::memcpy(block, text, length);
        block[length] = 0;
        CAllocator::Free(m_pBuffer);
        m_pBuffer = block;
        m_Length = uint32_t(length);
        return true;
    }
    void Clear()
    {
        CAllocator::Free(m_pBuffer);
        m_pBuffer = nullptr;
        m_Length = 0;
    }
    const char* GetBuffer() const { return m_pBuffer ? m_pBuffer : ""; }
    uint32_t GetLength() const { return m_Length; }

private:
    char* m_pBuffer = nullptr;
    uint32_t m_Length = 0;
};

} // namespace GHAL3D

namespace GHAL3D
{
// The Create/Delete protocol: the new object gets its first reference and Initialize runs; on
// failure the reference is dropped again and out is null.
template <class T>
RETVAL ShaderObjectCreate(T* object, T*& out)
{
    out = nullptr;
    if (object == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    object->AddRef();
    const RETVAL r = object->Initialize();
    if (!Succeeded(r))
    {
        object->Release();
        return r;
    }
    out = object;
    return r;
}

// Drops one reference (destroying the object at zero) and nulls the pointer.
template <class T>
void ShaderObjectDelete(T*& object)
{
    if (object != nullptr)
    {
        object->Release();
        object = nullptr;
    }
}
} // namespace GHAL3D
