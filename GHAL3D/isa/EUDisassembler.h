// The pieces of one disassembly line (predicate, mnemonic, modifiers, operands, options) and the
// printer table indexed by opcode kind, used by the decoders' Print.
#pragma once

#include "GHAL3D/isa/EUInstructionDecoder.h"

#include <cstring>
#include <string>
#include <string_view>

namespace GHAL3D
{

// The line being printed, gathered in a buffer of its own and handed to the caller's text in one
// append (or whenever the buffer fills).
class CDisassemblyLine
{
public:
    explicit CDisassemblyLine(std::string& out) : m_Out(out) {}
    CDisassemblyLine(const CDisassemblyLine&) = delete;
    CDisassemblyLine& operator=(const CDisassemblyLine&) = delete;
    ~CDisassemblyLine() { Flush(); }

    // Room for n bytes written straight into the line (n at most the buffer's capacity).
    char* Reserve(size_t n)
    {
        if (n > kCapacity - m_Used)
        {
            Flush();
        }
        char* at = m_Buffer + m_Used;
        m_Used += n;
        return at;
    }
    void Flush()
    {
        m_Out.append(m_Buffer, m_Used);
        m_Used = 0;
    }
    __attribute__((always_inline)) void append(const char* p, size_t n)
    {
        if (n > kCapacity - m_Used)
        {
            Flush();
            if (n > kCapacity)
            {
                m_Out.append(p, n);
                return;
            }
        }
        char* to = m_Buffer + m_Used;
        m_Used += n;
        // Pieces are a few bytes long: copy short ones in place instead of calling the library.
        if (n <= 8)
        {
            for (size_t i = 0; i < n; ++i)
            {
                to[i] = p[i];
            }
            return;
        }
        std::memcpy(to, p, n);
    }
    void append(size_t n, char c)
    {
        while (n-- > 0)
        {
            *this += c;
        }
    }
    __attribute__((always_inline)) CDisassemblyLine& operator+=(char c)
    {
        if (m_Used == kCapacity)
        {
            Flush();
        }
        m_Buffer[m_Used++] = c;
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
        static_assert(N >= 1 && N - 1 <= kCapacity, "a literal piece fits the line buffer");
        if (N - 1 > kCapacity - m_Used)
        {
            Flush();
        }
        std::memcpy(m_Buffer + m_Used, s, N - 1);
        m_Used += N - 1;
        return *this;
    }
    // The first n bytes of a spelling padded to kPadded bytes: one copy of the whole padded width
    // (the bytes past n are overwritten by the next piece).
    static constexpr size_t kPadded = 16;
    __attribute__((always_inline)) void AppendPadded(const char (&padded)[kPadded], size_t n)
    {
        if (kPadded > kCapacity - m_Used)
        {
            Flush();
        }
        std::memcpy(m_Buffer + m_Used, padded, kPadded);
        m_Used += n;
    }

private:
    static constexpr size_t kCapacity = 256;
    std::string& m_Out;
    size_t m_Used = 0;
    char m_Buffer[kCapacity];
};

typedef void (*DisassemblerFunc)(const CGen4EUInstructionDecoder& decoder, const DisassemblerOpcodeInfo* info,
                                 CDisassemblyLine& text);

// One printer per DISASSEMBLER_KIND.
extern const DisassemblerFunc disassemblerFuncs[DISASSEMBLER_KIND_COUNT];

namespace Disassembler
{

// The pieces, defined inline in EUDisassemblerParts.h, which only the printers' file includes.
inline void AppendFormatted(CDisassemblyLine& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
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

inline void Predicate(const CGen4EUInstructionDecoder& decoder, CDisassemblyLine& text);
inline void Name(const DisassemblerOpcodeInfo* info, CDisassemblyLine& text);
inline void ConditionalModifier(const CGen4EUInstructionDecoder& decoder, CDisassemblyLine& text);
inline void FlowConditionalModifier(const CGen4EUInstructionDecoder& decoder, CDisassemblyLine& text);
inline void Saturate(const CGen4EUInstructionDecoder& decoder, CDisassemblyLine& text);
inline void ExecSize(const CGen4EUInstructionDecoder& decoder, CDisassemblyLine& text);
inline void Destination(const CGen4EUInstructionDecoder& decoder, CDisassemblyLine& text);
// isSend: the immediate is a message descriptor (no type printed; bit 31 cleared when the generation
// has an extended descriptor).
inline void Source(const CGen4EUInstructionDecoder& decoder, unsigned index, bool isSend, CDisassemblyLine& text);
inline void MathFunction(const CGen4EUInstructionDecoder& decoder, CDisassemblyLine& text);
inline void TernaryDestination(const CGen4EUInstructionDecoder& decoder, CDisassemblyLine& text);
inline void TernarySource(const CGen4EUInstructionDecoder& decoder, unsigned src, CDisassemblyLine& text);
inline void Options(const CGen4EUInstructionDecoder& decoder, CDisassemblyLine& text);

} // namespace Disassembler
} // namespace GHAL3D
