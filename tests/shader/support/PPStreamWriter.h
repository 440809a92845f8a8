// Test-only writer of the framework's program token stream: declarations, instructions and
// operand words laid out as the framework lays them out.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "Gen6/g575_shader/PPStreamToken.h"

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
        const uint32_t lo = uint32_t(sources.size() & 7u) | (opcode << 6) | extraLo;
        const uint32_t hi = (dataType << 6) | (target << 14) | extraHi;
        m_Code.push_back(PPWord(lo, hi));
        m_Code.push_back(destination);
        for (uint64_t s : sources)
            m_Code.push_back(s);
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
