// Writer of the framework's program token stream: declarations, instructions and
// operand words laid out as the framework lays them out.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "Gen6/records/PPStreamToken.h"

namespace shadertest
{

inline uint64_t PPWord(uint32_t lo, uint32_t hi)
{
    return uint64_t(lo) | (uint64_t(hi) << 32);
}

// Source operand word: kind (0 input, 1 temporary, 2 parameter, 3 output, 4 address), index,
// swizzle selectors x..w.
inline uint64_t PPSource(uint32_t kind, uint32_t index, unsigned x = 0, unsigned y = 1, unsigned z = 2,
                         unsigned w = 3, bool negate = false)
{
    uint32_t lo = (kind << 6) | (x << 9) | (y << 11) | (z << 13) | (w << 15) | (negate ? 16u : 0u);
    return PPWord(lo, index << 16);
}

// Destination word: kind (1 temporary, 3 output, 4 address), index, write mask bit 0 x .. bit 3 w.
inline uint64_t PPDestination(uint32_t kind, uint32_t index, unsigned mask = 0xF)
{
    const uint32_t m = ((mask & 1u) << 3) | ((mask & 2u) << 1) | ((mask & 4u) >> 1) | ((mask & 8u) >> 3);
    return PPWord((kind << 12) | (m << 15), index << 16);
}

inline uint64_t PPTexture(uint32_t target, uint32_t unit)
{
    return PPWord(target, unit);
}

// A field value that does not fit its bits is the test's mistake: refuse it, naming the field.
inline uint32_t PPField(uint32_t value, unsigned bits, const char* field)
{
    if (bits < 32 && (value >> bits) != 0)
    {
        throw std::out_of_range(std::string("PPStreamWriter: ") + field + " = " + std::to_string(value) +
                                " does not fit " + std::to_string(bits) + " bits");
    }
    return value;
}

inline uint32_t PPSignedField(int32_t value, unsigned bits, const char* field)
{
    const int32_t low = -(1 << (bits - 1)), high = (1 << (bits - 1)) - 1;
    if (value < low || value > high)
    {
        throw std::out_of_range(std::string("PPStreamWriter: ") + field + " = " + std::to_string(value) +
                                " does not fit " + std::to_string(bits) + " signed bits");
    }
    return uint32_t(value) & ((1u << bits) - 1u);
}

// Source operand modifiers: relative addressing through address register 0 or 1 and its
// component, with a signed 8-bit offset; absolute value; size and columns fields (GLSL).
inline uint64_t PPRelativeSource(uint64_t source, uint32_t addressRegister, uint32_t component, int32_t offset)
{
    const uint32_t lo = 1u | (PPField(addressRegister, 1, "address register") << 1) |
                        (PPField(component, 2, "address component") << 2) |
                        (PPSignedField(offset, 8, "relative offset") << 24);
    return source | lo;
}

inline uint64_t PPAbsoluteSource(uint64_t source)
{
    return source | 32u;
}

inline uint64_t PPSourceShape(uint64_t source, uint32_t size, uint32_t columns = 0)
{
    return source | (PPField(columns, 2, "source columns") << 17) | (PPField(size, 2, "source size") << 19);
}

// Destination modifiers: relative addressing as for sources (offset in hi bits 4-11); size and
// columns fields and the selectors of the written components (GLSL).
inline uint64_t PPRelativeDestination(uint64_t destination, uint32_t addressRegister, uint32_t component,
                                      int32_t offset)
{
    const uint32_t hi = 1u | (PPField(addressRegister, 1, "address register") << 1) |
                        (PPField(component, 2, "address component") << 2) |
                        (PPSignedField(offset, 8, "relative offset") << 4);
    return destination | (uint64_t(hi) << 32);
}

inline uint64_t PPDestinationShape(uint64_t destination, uint32_t size, uint32_t columns = 0, unsigned x = 0,
                                   unsigned y = 1, unsigned z = 2, unsigned w = 3)
{
    const uint32_t selectors = PPField(x, 2, "selector x") | (PPField(y, 2, "selector y") << 2) |
                               (PPField(z, 2, "selector z") << 4) | (PPField(w, 2, "selector w") << 6);
    return destination | (PPField(columns, 2, "destination columns") << 19) |
           (PPField(size, 2, "destination size") << 21) | (selectors << 23);
}

// Condition part (destination lo bits 0-11, or the second unit of a flow instruction): test
// 0 TR .. 7 FL, condition register 0 or 1, swizzle selectors.
inline uint64_t PPCondition(uint32_t test, uint32_t conditionRegister = 0, unsigned x = 0, unsigned y = 1,
                            unsigned z = 2, unsigned w = 3)
{
    return PPField(conditionRegister, 1, "condition register") | (PPField(test, 3, "condition test") << 1) |
           (PPField(x, 2, "selector x") << 4) | (PPField(y, 2, "selector y") << 6) |
           (PPField(z, 2, "selector z") << 8) | (PPField(w, 2, "selector w") << 10);
}

// The SWZ selector unit: 0-3 x..w, 4-7 negated, 8 one, 9 zero, 10 minus one.
inline uint64_t PPSwizzleSelectors(uint32_t x, uint32_t y, uint32_t z, uint32_t w)
{
    return PPWord((PPField(x, 4, "selector x") << 16) | (PPField(y, 4, "selector y") << 20) |
                      (PPField(z, 4, "selector z") << 24) | (PPField(w, 4, "selector w") << 28),
                  0);
}

// Declaration descriptors. Shared low bits: precision 0-2, type 3-5, size 6-7.
inline uint32_t PPFormat(uint32_t precision, uint32_t type = 0, uint32_t size = 0)
{
    return PPField(precision, 3, "precision") | (PPField(type, 3, "type") << 3) | (PPField(size, 2, "size") << 6);
}

enum : uint32_t
{
    kPPAttributeNonPerspective = 1u << 8,
    kPPAttributeCentroid = 1u << 9,
    kPPAttributeFlat = 1u << 15,
    kPPOutputInvariant = 1u << 12,
};

// A temporary (its precision keyword and format).
inline uint64_t PPTemporary(uint32_t precision = 0, uint32_t type = 0, uint32_t size = 0)
{
    return PPWord(PPFormat(precision, type, size), 0);
}

// An attribute: binding (lo bits 10-14), detail word, flags and format bits.
inline uint64_t PPAttribute(uint32_t binding, uint32_t detail = 0, uint32_t flags = 0)
{
    return PPWord((PPField(binding, 5, "attribute binding") << 10) | flags, detail);
}

// A parameter: binding (lo bits 8-12), detail word, constant type (lo bits 3-5), generic index
// (lo bits 16-31), and format bits (precision, size).
inline uint64_t PPParameter(uint32_t binding, uint32_t detail = 0, uint32_t type = 0, uint32_t generic = 0,
                            uint32_t format = 0)
{
    return PPWord((PPField(binding, 5, "parameter binding") << 8) | (PPField(type, 3, "constant type") << 3) |
                      (PPField(generic, 16, "generic index") << 16) | format,
                  detail);
}

// An output: binding (lo bits 8-11), detail word, flags and format bits.
inline uint64_t PPOutput(uint32_t binding, uint32_t detail = 0, uint32_t flags = 0)
{
    return PPWord((PPField(binding, 4, "output binding") << 8) | flags, detail);
}

// An option of the given kind (lo bits 24-31).
inline uint64_t PPOption(uint32_t kind)
{
    return PPWord(PPField(kind, 8, "option kind") << 24, 0);
}

// A parameter or temporary array from first to last member (inclusive).
inline uint64_t PPArray(uint32_t first, uint32_t last)
{
    return PPWord(PPField(first, 16, "array first") << 16, PPField(last, 16, "array last") << 16);
}

// Opcode word fields beyond opcode and source count.
enum : uint32_t
{
    // lo
    kPPBeginsMain = 1u << 14,
    kPPSamplerParameter = 1u << 17,
    kPPOffsetForm = 1u << 18,
    // hi
    kPPUpdatesCondition = 1u << 9,
    kPPSecondCondition = 1u << 10,
    kPPSaturate = 1u << 11,
};

// lo bits 19-21: 1 R, 2 H, 3 X.
inline uint32_t PPPrecisionLetter(uint32_t precision)
{
    return PPField(precision, 3, "precision letter") << 19;
}

// hi bits 2-3 columns, 4-5 size (GLSL).
inline uint32_t PPInstructionShape(uint32_t size, uint32_t columns = 0)
{
    return (PPField(columns, 2, "instruction columns") << 2) | (PPField(size, 2, "instruction size") << 4);
}

class PPStreamWriter
{
public:
    uint32_t Target = 0x8620; // an assembly vertex program
    uint32_t Flags = 0;
    std::vector<uint64_t> Temporaries, Addresses, Inputs, Parameters, Outputs, ParameterArrays,
        TemporaryArrays, Options;
    std::vector<uint32_t> Literals; // four values per literal

    // Header word: opcode, source count, data type, target; further lo and hi bits as given.
    void Instruction(uint32_t opcode, uint64_t destination, const std::vector<uint64_t>& sources,
                     uint32_t dataType = 0, uint32_t target = 0, uint32_t extraLo = 0, uint32_t extraHi = 0)
    {
        if (sources.size() > 7)
        {
            throw std::out_of_range("PPStreamWriter: " + std::to_string(sources.size()) +
                                    " sources do not fit the 3-bit count");
        }
        const uint32_t lo = uint32_t(sources.size()) | (PPField(opcode, 8, "opcode") << 6) | extraLo;
        const uint32_t hi = (PPField(dataType, 3, "data type") << 6) | (PPField(target, 18, "target") << 14) | extraHi;
        m_Code.push_back(PPWord(lo, hi));
        m_Code.push_back(destination);
        for (uint64_t s : sources)
            m_Code.push_back(s);
        ++m_Count;
    }

    // An instruction given as its raw units (for malformed streams); counts as one instruction.
    void Units(const std::vector<uint64_t>& units)
    {
        m_Code.insert(m_Code.end(), units.begin(), units.end());
        ++m_Count;
    }

    std::vector<uint64_t> Build() const
    {
        std::vector<uint64_t> w(kPPStreamHeaderBytes / 8, 0);
        auto list = [&](const std::vector<uint64_t>& items, uint32_t countAt)
        {
            Put(w, countAt, uint32_t(items.size()));
            Put(w, countAt + 4, uint32_t(w.size()));
            w.insert(w.end(), items.begin(), items.end());
        };
        Put(w, kPPStreamHeaderTarget, Target);
        Put(w, kPPStreamHeaderFlags, Flags);
        list(Temporaries, kPPStreamHeaderTemporaryCount);
        list(Addresses, kPPStreamHeaderAddressCount);
        list(Inputs, kPPStreamHeaderInputCount);
        list(Parameters, kPPStreamHeaderParameterCount);
        list(Outputs, kPPStreamHeaderOutputCount);
        list(ParameterArrays, kPPStreamHeaderParameterArrayCount);
        list(TemporaryArrays, kPPStreamHeaderTemporaryArrayCount);
        list(Options, kPPStreamHeaderOptionCount);
        Put(w, kPPStreamHeaderLiteralOffset, uint32_t(w.size()));
        for (size_t i = 0; i < Literals.size(); i += 2)
        {
            w.push_back(PPWord(Literals[i], i + 1 < Literals.size() ? Literals[i + 1] : 0));
        }
        Put(w, kPPStreamHeaderInstructionCount, m_Count);
        Put(w, kPPStreamHeaderInstructionOffset, uint32_t(w.size()));
        w.insert(w.end(), m_Code.begin(), m_Code.end());
        return w;
    }

private:
    static void Put(std::vector<uint64_t>& w, uint32_t byteOffset, uint32_t v)
    {
        std::memcpy(reinterpret_cast<uint8_t*>(w.data()) + byteOffset, &v, 4);
    }

    std::vector<uint64_t> m_Code;
    uint32_t m_Count = 0;
};

} // namespace shadertest
