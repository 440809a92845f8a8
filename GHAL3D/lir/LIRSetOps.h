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

} // namespace GHAL3D
