// kSTD::CBitSet: resizable set of small integers as an array of 32-bit words (bit i in word i / 32 at
// bit i % 32). Bits at and above the size are always 0; a failed resize leaves the set unchanged,
// which callers see by reading the size back.
#pragma once

#include "kstd/Object.h"

#include <cstring>
#include <stdint.h>

namespace kSTD
{

template <class Alloc>
class CBitSet : public CObject<Alloc>
{
public:
    CBitSet() : m_pWords(nullptr), m_Size(0) {}
    CBitSet(const CBitSet&) = delete;
    CBitSet& operator=(const CBitSet&) = delete;
    ~CBitSet() override
    {
        Alloc::Free(m_pWords);
        m_pWords = nullptr;
        m_Size = 0;
    }

    static uint32_t WordCount(uint32_t bits)
    {
        return static_cast<uint32_t>((static_cast<uint64_t>(bits) + 31) / 32);
    }

    // Resizes to n bits: bits below both sizes keep their values, added bits are 0, bits at and above n
    // are cleared; n = 0 frees the storage. Only a change of word count allocates.
    void Create(unsigned int n)
    {
        const uint32_t newWords = WordCount(n);
        const uint32_t oldWords = WordCount(m_Size);
        const uint32_t mask = LastWordMask(n);
        if (newWords == oldWords)
        {
            m_Size = n;
            if (newWords != 0)
            {
                m_pWords[newWords - 1] &= mask;
            }
            return;
        }
        if (newWords == 0)
        {
            Alloc::Free(m_pWords);
            m_pWords = nullptr;
            m_Size = 0;
            return;
        }
        uint32_t* words = static_cast<uint32_t*>(Alloc::Allocate(static_cast<uint64_t>(newWords) * 4));
        if (words == nullptr)
        {
            return;
        }
        const uint32_t keep = m_pWords == nullptr ? 0 : (oldWords < newWords ? oldWords : newWords);
        if (keep != 0)
        {
            std::memcpy(words, m_pWords, static_cast<size_t>(keep) * 4);
        }
        std::memset(words + keep, 0, static_cast<size_t>(newWords - keep) * 4);
        words[newWords - 1] &= mask;
        Alloc::Free(m_pWords);
        m_pWords = words;
        m_Size = n;
    }

    // Setting and clearing need i below the size (false, nothing written, otherwise).
    bool Set(unsigned int i)
    {
        if (i >= m_Size)
        {
            return false;
        }
        m_pWords[i / 32] |= 1u << (i % 32);
        return true;
    }
    bool Clear(unsigned int i)
    {
        if (i >= m_Size)
        {
            return false;
        }
        m_pWords[i / 32] &= ~(1u << (i % 32));
        return true;
    }
    // Grows the set to i + 1 bits first when i is at or beyond the size; false when it cannot.
    bool SetGrowing(unsigned int i)
    {
        if (i >= m_Size)
        {
            if (i == 0xFFFFFFFFu)
            {
                return false;
            }
            Create(i + 1);
        }
        return Set(i);
    }
    // A bit at or beyond the size tests as clear.
    bool Test(unsigned int i) const { return i < m_Size && (m_pWords[i / 32] & (1u << (i % 32))) != 0; }

    // Zeroes the first (size + 7) / 8 bytes of the words.
    void ClearAll()
    {
        if (m_pWords != nullptr)
        {
            std::memset(m_pWords, 0, static_cast<size_t>((static_cast<uint64_t>(m_Size) + 7) / 8));
        }
    }

    // Grows this set to the other's size when it is smaller, then ORs in the other's words. When the
    // growth fails only the words present are ORed (bits beyond this size dropped) and false is returned.
    bool Or(const CBitSet& other)
    {
        if (m_Size < other.m_Size)
        {
            Create(other.m_Size);
        }
        const uint32_t mine = WordCount(m_Size);
        const uint32_t theirs = WordCount(other.m_Size);
        const uint32_t words = mine < theirs ? mine : theirs;
        for (uint32_t w = 0; w < words; ++w)
        {
            m_pWords[w] |= other.m_pWords[w];
        }
        if (words != 0 && words == mine)
        {
            m_pWords[words - 1] &= LastWordMask(m_Size);
        }
        return m_Size >= other.m_Size;
    }

    uint32_t* GetWords() { return m_pWords; }
    const uint32_t* GetWords() const { return m_pWords; }
    uint32_t GetSize() const { return m_Size; }
    uint32_t GetWordCount() const { return WordCount(m_Size); }

private:
    static uint32_t LastWordMask(uint32_t n) { return n % 32 == 0 ? 0xFFFFFFFFu : (1u << (n % 32)) - 1; }

    uint32_t* m_pWords;
    uint32_t m_Size;
};

} // namespace kSTD
