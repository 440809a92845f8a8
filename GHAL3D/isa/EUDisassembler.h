// The buffer a line of disassembly is gathered in, and the number forms the printers append.
#pragma once

#include "GHAL3D/isa/EUInstructionDecoder.h"

#include <string>
#include <string_view>

namespace GHAL3D
{

// The line being printed, gathered in a buffer of its own and handed to the caller's text in one
// append (or whenever the buffer fills). The buffer holds char8_t, which, unlike char, cannot alias
// the fill count or the instruction's words: the printers keep both in registers across the stores.
//
// Each part of a line (the predicate, the mnemonic, an operand, a jump, the options block) first
// asks for Room(), kPartRoom bytes, and then writes its fixed-size pieces (characters, literals,
// padded spellings, reserved digits) without a check of its own; pieces of any length (append)
// always check.
class CDisassemblyLine
{
public:
    explicit CDisassemblyLine(std::string& out) : m_Out(out) {}
    CDisassemblyLine(const CDisassemblyLine&) = delete;
    CDisassemblyLine& operator=(const CDisassemblyLine&) = delete;
    ~CDisassemblyLine() { Flush(); }

    // The most one part writes, the padded copies' tails included. The longest, the options block
    // with every option set, is about 100 bytes; whole lines stay near 200.
    static constexpr size_t kPartRoom = 192;
    __attribute__((always_inline)) void Room()
    {
        if (__builtin_expect(kPartRoom > kCapacity - m_Used, 0))
        {
            FlushFull();
        }
    }

    // n bytes written straight into the line (within the part's room).
    __attribute__((always_inline)) char8_t* Reserve(size_t n)
    {
        char8_t* at = m_Buffer + m_Used;
        m_Used += n;
        return at;
    }
    void Flush()
    {
        m_Out.append(reinterpret_cast<const char*>(m_Buffer), m_Used);
        m_Used = 0;
    }
    __attribute__((always_inline)) void append(const char* p, size_t n)
    {
        if (__builtin_expect(n > kCapacity - m_Used, 0))
        {
            AppendLong(p, n);
            return;
        }
        char8_t* to = m_Buffer + m_Used;
        m_Used += n;
        for (size_t i = 0; i < n; ++i)
        {
            to[i] = char8_t(p[i]);
        }
    }
    __attribute__((always_inline)) CDisassemblyLine& operator+=(char c)
    {
        m_Buffer[m_Used++] = char8_t(c);
        return *this;
    }
    __attribute__((always_inline)) CDisassemblyLine& operator+=(std::string_view s)
    {
        append(s.data(), s.size());
        return *this;
    }
    // A literal: a copy of a size the compiler knows.
    template <size_t N>
    __attribute__((always_inline)) CDisassemblyLine& operator+=(const char (&s)[N])
    {
        static_assert(N >= 1 && N - 1 <= kPartRoom, "a literal piece fits a part's room");
        Copy<N - 1>(m_Buffer + m_Used, s);
        m_Used += N - 1;
        return *this;
    }
    // The first n bytes of a spelling padded to kPadded bytes: one copy of the whole padded width
    // (the bytes past n are overwritten by the next piece).
    static constexpr size_t kPadded = 16;
    __attribute__((always_inline)) void AppendPadded(const char (&padded)[kPadded], size_t n)
    {
        Copy<kPadded>(m_Buffer + m_Used, padded);
        m_Used += n;
    }

private:
    // The rare paths, kept out of the parts' code.
    __attribute__((noinline, cold)) void FlushFull() { Flush(); }
    __attribute__((noinline, cold)) void AppendLong(const char* p, size_t n)
    {
        Flush();
        if (n > kCapacity)
        {
            m_Out.append(p, n);
            return;
        }
        append(p, n);
    }

    template <size_t N>
    __attribute__((always_inline)) static void Copy(char8_t* to, const char* from)
    {
        for (size_t i = 0; i < N; ++i)
        {
            to[i] = char8_t(from[i]);
        }
    }

    static constexpr size_t kCapacity = 1024;
    static_assert(kCapacity >= 2 * kPartRoom, "a part's room fits the buffer");
    std::string& m_Out;
    size_t m_Used = 0;
    char8_t m_Buffer[kCapacity];
};

namespace Disassembler
{

// The pieces of a line are defined in EUDisassemblerParts.h, which only the printers' file includes,
// as templates over the generation's final decoder class.
inline void AppendFormatted(CDisassemblyLine& text, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// A decimal as "%d" prints it; a hexadecimal of at least digits digits as "0x%0<digits>X" prints it.
inline void AppendDecimalLong(CDisassemblyLine& text, int value);
__attribute__((always_inline)) inline void AppendDecimal(CDisassemblyLine& text, int value)
{
    if (value >= 0 && value < 10)
    {
        text += char('0' + value);
        return;
    }
    AppendDecimalLong(text, value);
}
inline void AppendHex(CDisassemblyLine& text, uint32_t value, unsigned digits);

} // namespace Disassembler
} // namespace GHAL3D
