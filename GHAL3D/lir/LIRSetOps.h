// Word-wise operations on the bit sets of the dataflow passes: copies, set equality, intersection,
// difference, filling and growing unions. Sets of different sizes compare and combine as the sets of
// numbers they hold; bits a set has no room for read as clear.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"

#include <cstring>

namespace GHAL3D
{

// `to` becomes a copy of `from` (its size too); false when it cannot take the size.
inline bool CopySet(CLIRBitSet& to, const CLIRBitSet& from)
{
    to.Create(from.GetSize());
    if (to.GetSize() != from.GetSize())
    {
        return false;
    }
    if (from.GetWordCount() != 0)
    {
        std::memcpy(to.GetWords(), from.GetWords(), static_cast<size_t>(from.GetWordCount()) * 4);
    }
    return true;
}

// Whether the two sets hold the same numbers.
inline bool SameSet(const CLIRBitSet& a, const CLIRBitSet& b)
{
    const uint32_t common = a.GetWordCount() < b.GetWordCount() ? a.GetWordCount() : b.GetWordCount();
    if (common != 0 && std::memcmp(a.GetWords(), b.GetWords(), static_cast<size_t>(common) * 4) != 0)
    {
        return false;
    }
    const CLIRBitSet& longer = a.GetWordCount() > common ? a : b;
    for (uint32_t w = common; w < longer.GetWordCount(); ++w)
    {
        if (longer.GetWords()[w] != 0)
        {
            return false;
        }
    }
    return true;
}

// a := a AND b.
inline void IntersectWith(CLIRBitSet& a, const CLIRBitSet& b)
{
    for (uint32_t w = 0; w < a.GetWordCount(); ++w)
    {
        a.GetWords()[w] &= w < b.GetWordCount() ? b.GetWords()[w] : 0u;
    }
}

// a := a AND NOT b.
inline void SubtractFrom(CLIRBitSet& a, const CLIRBitSet& b)
{
    const uint32_t words = a.GetWordCount() < b.GetWordCount() ? a.GetWordCount() : b.GetWordCount();
    for (uint32_t w = 0; w < words; ++w)
    {
        a.GetWords()[w] &= ~b.GetWords()[w];
    }
}

// Every bit below the size set.
inline void FillSet(CLIRBitSet& a)
{
    for (uint32_t i = 0; i < a.GetSize(); ++i)
    {
        a.Set(i);
    }
}

// a := a OR b, growing a; `grew` set when a gained a number. False when a cannot grow.
inline bool UniteGrowing(CLIRBitSet& a, const CLIRBitSet& b, bool& grew)
{
    const uint32_t words = b.GetWordCount();
    bool gained = false;
    for (uint32_t w = 0; w < words && !gained; ++w)
    {
        const uint32_t mine = w < a.GetWordCount() ? a.GetWords()[w] : 0u;
        gained = (b.GetWords()[w] & ~mine) != 0;
    }
    const bool ok = a.Or(b);
    grew = grew || gained;
    return ok;
}

// Sizes the set to n bits and empties it; false when it cannot take the size.
inline bool SizeAndClear(CLIRBitSet& a, unsigned int n)
{
    a.Create(n);
    a.ClearAll();
    return a.GetSize() == n;
}

// Word w of the set, without bits at or past its size (0 past its words).
inline uint32_t SetWord(const CLIRBitSet& a, uint32_t w)
{
    if (w >= a.GetWordCount())
    {
        return 0;
    }
    const uint32_t size = a.GetSize();
    return 32 * (w + 1) > size ? a.GetWords()[w] & ((1u << (size % 32)) - 1) : a.GetWords()[w];
}

// step(v, inA) for every number v below `end` that a or b holds, from the highest down, a word at
// a time: the calls a test of every number from end - 1 down to 0 would make.
template <class Step>
void ForEachMemberDescending(const CLIRBitSet& a, const CLIRBitSet& b, uint32_t end, Step step)
{
    for (uint32_t w = (end + 31) / 32; w-- > 0;)
    {
        const uint32_t inA = SetWord(a, w);
        uint32_t either = inA | SetWord(b, w);
        if (32 * (w + 1) > end)
        {
            either &= (1u << (end % 32)) - 1;
        }
        while (either != 0)
        {
            const uint32_t bit = 31 - static_cast<uint32_t>(__builtin_clz(either));
            either &= ~(1u << bit);
            step(32 * w + bit, (inA & (1u << bit)) != 0);
        }
    }
}

} // namespace GHAL3D
