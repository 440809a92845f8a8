// kSTD::CString: growable NUL-terminated text (disassembly, instruction comments, validator and
// scheduler dumps). A reallocating append leaves the growth increment (128 bytes) spare. A string
// changes only once its new text is in place: a failed allocation leaves it as it was.
#pragma once

#include "kstd/MemCopy.h"
#include "kstd/Object.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdint.h>

namespace kSTD
{

template <class Alloc>
class CString : public CObject<Alloc>
{
public:
    static constexpr uint64_t kGrowthIncrement = 128;

    CString() : m_pText(nullptr), m_Length(0), m_Capacity(0), m_Increment(kGrowthIncrement) {}
    CString(const CString&) = delete;
    CString& operator=(const CString&) = delete;
    ~CString() override
    {
        Alloc::Free(m_pText);
        m_pText = nullptr;
        m_Capacity = 0;
    }

    // Replaces the text with a copy of s (which may be the string's own text or part of it). Null
    // changes nothing.
    void Set(const char* s)
    {
        if (s == nullptr)
        {
            return;
        }
        const uint64_t n = std::strlen(s);
        char* block = static_cast<char*>(Alloc::Allocate(n + 1));
        if (block == nullptr)
        {
            return;
        }
        std::memcpy(block, s, static_cast<size_t>(n) + 1);
        Install(block, n, n + 1);
    }

    // Appends s (which may be a part of the string's own text). Null changes nothing; without text
    // this is Set.
    void Append(const char* s)
    {
        if (s == nullptr)
        {
            return;
        }
        if (m_pText == nullptr)
        {
            Set(s);
            return;
        }
        const uint64_t n = std::strlen(s);
        const uint64_t needed = m_Length + n + 1;
        if (m_Capacity >= needed)
        {
            std::memmove(m_pText + m_Length, s, static_cast<size_t>(n));
            m_Length += n;
            m_pText[m_Length] = '\0';
            return;
        }
        const uint64_t capacity = needed + m_Increment;
        char* block = static_cast<char*>(Alloc::Allocate(capacity));
        if (block == nullptr)
        {
            return;
        }
        std::memcpy(block, m_pText, static_cast<size_t>(m_Length));
        std::memcpy(block + m_Length, s, static_cast<size_t>(n));
        block[m_Length + n] = '\0';
        Install(block, m_Length + n, capacity);
    }

    // Replaces the text with the formatted text (printf rules). A null format, a formatting error or a
    // failed allocation changes nothing.
    [[gnu::format(printf, 2, 3)]] void SetFormatted(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        SetFormattedV(format, args);
        va_end(args);
    }

    // Appends the formatted text; without text this is SetFormatted. A null format, a formatting error
    // or a failed allocation changes nothing.
    [[gnu::format(printf, 2, 3)]] void AppendFormatted(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        AppendFormattedV(format, args);
        va_end(args);
    }

    void SetFormattedV(const char* format, va_list args)
    {
        if (format == nullptr)
        {
            return;
        }
        const int64_t m = MeasureFormatted(format, args);
        if (m < 0)
        {
            return;
        }
        char* block = static_cast<char*>(Alloc::Allocate(static_cast<uint64_t>(m) + 1));
        if (block == nullptr)
        {
            return;
        }
        va_list copy;
        va_copy(copy, args);
        const int written = std::vsnprintf(block, static_cast<size_t>(m) + 1, format, copy);
        va_end(copy);
        if (written < 0)
        {
            Alloc::Free(block);
            return;
        }
        Install(block, std::strlen(block), static_cast<uint64_t>(m) + 1);
    }

    void AppendFormattedV(const char* format, va_list args)
    {
        if (format == nullptr)
        {
            return;
        }
        if (m_pText == nullptr)
        {
            SetFormattedV(format, args);
            return;
        }
        const int64_t m = MeasureFormatted(format, args);
        if (m < 0)
        {
            return;
        }
        const uint64_t need = static_cast<uint64_t>(m) + 1;
        va_list copy;
        if (m_Length + need <= m_Capacity)
        {
            va_copy(copy, args);
            const int written = std::vsnprintf(m_pText + m_Length, static_cast<size_t>(need), format, copy);
            va_end(copy);
            if (written < 0)
            {
                m_pText[m_Length] = '\0';
                return;
            }
            m_Length += std::strlen(m_pText + m_Length);
            return;
        }
        const uint64_t capacity = m_Length + m_Increment + need;
        char* block = static_cast<char*>(Alloc::Allocate(capacity));
        if (block == nullptr)
        {
            return;
        }
        FastMemCopy(block, m_pText, m_Length);
        va_copy(copy, args);
        const int written = std::vsnprintf(block + m_Length, static_cast<size_t>(need), format, copy);
        va_end(copy);
        if (written < 0)
        {
            Alloc::Free(block);
            return;
        }
        Install(block, m_Length + std::strlen(block + m_Length), capacity);
    }

    const char* GetText() const { return m_pText; }
    uint64_t GetLength() const { return m_Length; }
    uint64_t GetCapacity() const { return m_Capacity; }
    uint64_t GetIncrement() const { return m_Increment; }

private:
    // Length of the formatted text, or negative on an encoding error; args are left unconsumed.
    static int64_t MeasureFormatted(const char* format, va_list args)
    {
        va_list copy;
        va_copy(copy, args);
        const int m = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        return m;
    }

    // Makes block the text and frees the old one.
    void Install(char* block, uint64_t length, uint64_t capacity)
    {
        char* old = m_pText;
        m_pText = block;
        m_Length = length;
        m_Capacity = capacity;
        Alloc::Free(old);
    }

    char* m_pText;
    uint64_t m_Length;
    uint64_t m_Capacity;
    uint64_t m_Increment;
};

} // namespace kSTD
