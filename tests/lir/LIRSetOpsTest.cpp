// The word-wise walk over the members of two bit sets: the numbers and the order a test of every
// number below the end, from the highest down, would give.
#include "GHAL3D/lir/LIRSetOps.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <utility>
#include <vector>

using namespace GHAL3D;

namespace
{

void Fill(CLIRBitSet& set, uint32_t size, const std::vector<uint32_t>& members)
{
    set.Create(size);
    set.ClearAll();
    for (uint32_t v : members)
    {
        set.Set(v);
    }
}

using Calls = std::vector<std::pair<uint32_t, bool>>;

Calls Walk(const CLIRBitSet& a, const CLIRBitSet& b, uint32_t end)
{
    Calls calls;
    ForEachMemberDescending(a, b, end, [&](uint32_t v, bool inA) { calls.emplace_back(v, inA); });
    return calls;
}

// Every number from end - 1 down to 0, tested in a and then in b.
Calls TestEveryNumber(const CLIRBitSet& a, const CLIRBitSet& b, uint32_t end)
{
    Calls calls;
    for (uint32_t v = end; v-- > 0;)
    {
        if (a.Test(v))
        {
            calls.emplace_back(v, true);
        }
        else if (b.Test(v))
        {
            calls.emplace_back(v, false);
        }
    }
    return calls;
}

TEST(SetOps, TheMembersOfEitherSetComeFromTheHighestDownBelowTheEnd)
{
    const struct
    {
        const char* name;
        uint32_t aSize;
        std::vector<uint32_t> a;
        uint32_t bSize;
        std::vector<uint32_t> b;
        uint32_t end;
        Calls calls;
    } cases[] = {
        {"empty sets", 0, {}, 0, {}, 64, {}},
        {"one word each", 32, {0, 5, 31}, 32, {3, 5}, 32, {{31, true}, {5, true}, {3, false}, {0, true}}},
        {"the end inside a word drops what lies at and past it", 64, {2, 40, 41}, 64, {39}, 41,
         {{40, true}, {39, false}, {2, true}}},
        {"an end on a word boundary", 96, {31, 32, 63, 64}, 0, {}, 64, {{63, true}, {32, true}, {31, true}}},
        {"sets of different sizes, the end past both", 33, {32}, 70, {0, 69}, 200, {{69, false}, {32, true}, {0, false}}},
        {"an end of zero", 64, {0, 1}, 64, {2}, 0, {}},
    };
    for (const auto& c : cases)
    {
        CLIRBitSet a;
        CLIRBitSet b;
        Fill(a, c.aSize, c.a);
        Fill(b, c.bSize, c.b);
        EXPECT_EQ(c.calls, Walk(a, b, c.end)) << c.name;
        EXPECT_EQ(TestEveryNumber(a, b, c.end), Walk(a, b, c.end)) << c.name;
    }
}

// Sets grown and shrunk through their sizes keep no members at or past the size; the walk agrees
// with the test of every number at every size and end around the word boundaries.
TEST(SetOps, TheWalkAgreesWithATestOfEveryNumberAtEverySizeAndEnd)
{
    for (uint32_t size = 0; size <= 70; ++size)
    {
        CLIRBitSet a;
        a.Create(70);
        a.ClearAll();
        for (uint32_t v = 0; v < 70; v += 3)
        {
            a.Set(v);
        }
        a.Create(size); // shrinks: what lay past the size is gone
        CLIRBitSet b;
        Fill(b, size, size > 4 ? std::vector<uint32_t>{1, size - 2, size - 1} : std::vector<uint32_t>{});
        for (uint32_t end = 0; end <= 72; ++end)
        {
            EXPECT_EQ(TestEveryNumber(a, b, end), Walk(a, b, end)) << "size " << size << ", end " << end;
        }
    }
}

} // namespace
