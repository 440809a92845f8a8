// The register-immediate map of constant folding and the instruction's lookups through it: whole
// register and per-channel entries, the modifiers applied by register type, multi-register sources,
// and the map's allocation failures.
#include "GHAL3D/lir/Gen4RegImmedMap.h"
#include "tests/kstd/AllocTestSupport.h"
#include "tests/lir/support/TestLIRInstruction.h"

#include <gtest/gtest.h>

using namespace GHAL3D;
using namespace G4HDL;
using lirtest::CTestLIRInstruction;
using lirtest::STestLayout;

namespace
{

// A map that deletes itself.
struct SMap
{
    SMap() { EXPECT_EQ(1u, CGen4RegImmedMap::Create(map)); }
    ~SMap() { CGen4RegImmedMap::Delete(map); }
    CGen4RegImmedMap* map = nullptr;
};

// Test instruction with sources of the given register counts; source slot s holds register 100 + s.
struct SInstruction
{
    explicit SInstruction(std::vector<unsigned int> sizes)
    {
        STestLayout layout;
        layout.regSources = std::move(sizes);
        layout.regDests = {1};
        EXPECT_EQ(1u, CTestLIRInstruction::Create(layout, i));
    }
    ~SInstruction() { lirtest::Drop(i); }
    CTestLIRInstruction* i = nullptr;
};

TEST(LIRRegImmedMap, WholeRegisterAndChannelEntriesAreKeptApart)
{
    SMap m;
    ASSERT_NE(nullptr, m.map);
    bool found = true;
    unsigned int bits = 77;
    EXPECT_EQ(1u, m.map->GetRegisterImmedMapping(5, found, bits));
    EXPECT_FALSE(found);
    EXPECT_EQ(77u, bits) << "bits untouched when not found";

    EXPECT_EQ(1u, m.map->SetRegisterImmedMapping(5, 0x3F800000));
    EXPECT_EQ(1u, m.map->SetRegisterChannelImmedMapping(6, EU_CHANNEL_Y, 0x40000000));
    EXPECT_EQ(1u, m.map->SetRegisterChannelImmedMapping(6, EU_CHANNEL_W, 0x40400000));

    EXPECT_EQ(1u, m.map->GetRegisterImmedMapping(5, found, bits));
    EXPECT_TRUE(found);
    EXPECT_EQ(0x3F800000u, bits);
    // An x-channel entry and a whole-register entry of one value share a key.
    EXPECT_EQ(1u, m.map->GetRegisterChannelImmedMapping(5, EU_CHANNEL_X, found, bits));
    EXPECT_TRUE(found);
    EXPECT_EQ(1u, m.map->GetRegisterChannelImmedMapping(5, EU_CHANNEL_Y, found, bits));
    EXPECT_FALSE(found);

    struct Case
    {
        EU_CHANNEL channel;
        bool found;
        unsigned int bits;
    };
    const Case cases[] = {{EU_CHANNEL_X, false, 0},
                          {EU_CHANNEL_Y, true, 0x40000000},
                          {EU_CHANNEL_Z, false, 0},
                          {EU_CHANNEL_W, true, 0x40400000}};
    for (const Case& c : cases)
    {
        bits = 0;
        EXPECT_EQ(1u, m.map->GetRegisterChannelImmedMapping(6, c.channel, found, bits));
        EXPECT_EQ(c.found, found) << c.channel;
        EXPECT_EQ(c.bits, bits) << c.channel;
    }
    EXPECT_EQ(1u, m.map->GetRegisterImmedMapping(6, found, bits));
    EXPECT_FALSE(found);
    // The channel key is (channel << 30) | value.
    EXPECT_EQ(1u, m.map->GetRegisterImmedMapping((1u << 30) | 6, found, bits));
    EXPECT_TRUE(found);
    EXPECT_EQ(0x40000000u, bits);
}

TEST(LIRRegImmedMap, FindImmediateAppliesModifiersByType)
{
    struct Case
    {
        const char* name;
        EU_REGISTER_TYPE type;
        unsigned int constant;
        bool absolute, negate;
        unsigned int result;
        bool found;
        unsigned int bits;
    };
    const Case cases[] = {
        {"F plain", EU_REGISTER_TYPE_F, 0xBF800000, false, false, 1, true, 0xBF800000},
        {"F abs of -1", EU_REGISTER_TYPE_F, 0xBF800000, true, false, 1, true, 0x3F800000},
        {"F neg of 1", EU_REGISTER_TYPE_F, 0x3F800000, false, true, 1, true, 0xBF800000},
        {"F -abs of 2", EU_REGISTER_TYPE_F, 0x40000000, true, true, 1, true, 0xC0000000},
        {"F abs of -0 is +0", EU_REGISTER_TYPE_F, 0x80000000, true, false, 1, true, 0x00000000},
        {"F -abs of -0 is -0", EU_REGISTER_TYPE_F, 0x80000000, true, true, 1, true, 0x80000000},
        {"F neg of -0 is +0", EU_REGISTER_TYPE_F, 0x80000000, false, true, 1, true, 0x00000000},
        {"F abs of -Inf", EU_REGISTER_TYPE_F, 0xFF800000, true, false, 1, true, 0x7F800000},
        {"F abs of a negative NaN clears its sign", EU_REGISTER_TYPE_F, 0xFFC00001, true, false, 1, true, 0x7FC00001},
        {"F neg of a NaN flips its sign", EU_REGISTER_TYPE_F, 0x7FC00001, false, true, 1, true, 0xFFC00001},
        {"F abs of a negative denormal", EU_REGISTER_TYPE_F, 0x80000001, true, false, 1, true, 0x00000001},
        {"D abs and neg of -5", EU_REGISTER_TYPE_D, 0xFFFFFFFB, true, true, 1, true, 0xFFFFFFFB},
        {"D abs of -5", EU_REGISTER_TYPE_D, 0xFFFFFFFB, true, false, 1, true, 5},
        {"D neg of 7", EU_REGISTER_TYPE_D, 7, false, true, 1, true, 0xFFFFFFF9},
        {"D abs of the most negative wraps", EU_REGISTER_TYPE_D, 0x80000000, true, false, 1, true, 0x80000000},
        {"UD abs has no effect", EU_REGISTER_TYPE_UD, 0xFFFFFFFB, true, false, 1, true, 0xFFFFFFFB},
        {"UD negated is not a constant", EU_REGISTER_TYPE_UD, 3, false, true, 1, false, 0},
        {"UD negated with absolute too", EU_REGISTER_TYPE_UD, 3, true, true, 1, false, 0},
        {"W is refused", EU_REGISTER_TYPE_W, 3, false, false, 2, false, 0},
        {"UW is refused", EU_REGISTER_TYPE_UW, 3, false, false, 2, false, 0},
    };
    for (const Case& c : cases)
    {
        SMap m;
        SInstruction s({1});
        ASSERT_NE(nullptr, s.i);
        ASSERT_EQ(1u, m.map->SetRegisterImmedMapping(100, c.constant));
        ASSERT_EQ(1u, m.map->SetRegisterChannelImmedMapping(100, EU_CHANNEL_Z, c.constant));
        bool found = !c.found;
        unsigned int bits = 0xDEAD;
        EXPECT_EQ(c.result, s.i->FindImmediate(0, c.type, c.absolute, c.negate, m.map, found, bits)) << c.name;
        EXPECT_EQ(c.found, found) << c.name;
        EXPECT_EQ(c.bits, bits) << c.name;
        found = !c.found;
        bits = 0xDEAD;
        EXPECT_EQ(c.result,
                  s.i->FindImmediate(0, EU_CHANNEL_Z, c.type, c.absolute, c.negate, m.map, found, bits))
            << c.name;
        EXPECT_EQ(c.found, found) << c.name << " (channel)";
        EXPECT_EQ(c.bits, bits) << c.name << " (channel)";
        // The per-channel form reads only its channel (x would share the whole-register key).
        EXPECT_EQ(1u, s.i->FindImmediate(0, EU_CHANNEL_Y, c.type, c.absolute, c.negate, m.map, found, bits));
        EXPECT_FALSE(found) << c.name;
        EXPECT_EQ(0u, bits) << c.name;
    }
}

TEST(LIRRegImmedMap, FindImmediateReadsEveryRegisterOfTheSource)
{
    SMap m;
    // Source 0: registers 100, 101; source 1: none; source 2: register 102.
    SInstruction s({2, 0, 1});
    ASSERT_NE(nullptr, s.i);
    // The halves of a SIMD16 value hold 1.0 and 2.0: lanes 8-15 are not the first register's constant.
    ASSERT_EQ(1u, m.map->SetRegisterImmedMapping(100, 0x3F800000));
    ASSERT_EQ(1u, m.map->SetRegisterImmedMapping(101, 0x40000000));
    ASSERT_EQ(1u, m.map->SetRegisterImmedMapping(102, 0x33));
    bool found = true;
    unsigned int bits = 7;
    EXPECT_EQ(1u, s.i->FindImmediate(0, EU_REGISTER_TYPE_F, false, false, m.map, found, bits));
    EXPECT_FALSE(found);
    EXPECT_EQ(0u, bits);
    // Both halves 1.0: found.
    SMap same;
    ASSERT_EQ(1u, same.map->SetRegisterImmedMapping(100, 0x3F800000));
    ASSERT_EQ(1u, same.map->SetRegisterImmedMapping(101, 0x3F800000));
    EXPECT_EQ(1u, s.i->FindImmediate(0, EU_REGISTER_TYPE_F, false, true, same.map, found, bits));
    EXPECT_TRUE(found);
    EXPECT_EQ(0xBF800000u, bits);
    // The same per channel: the second register's channel disagrees, or is not known.
    ASSERT_EQ(1u, same.map->SetRegisterChannelImmedMapping(100, EU_CHANNEL_W, 0x3F800000));
    EXPECT_EQ(1u, s.i->FindImmediate(0, EU_CHANNEL_W, EU_REGISTER_TYPE_F, false, false, same.map, found, bits));
    EXPECT_FALSE(found);
    ASSERT_EQ(1u, same.map->SetRegisterChannelImmedMapping(101, EU_CHANNEL_W, 0x3F800000));
    EXPECT_EQ(1u, s.i->FindImmediate(0, EU_CHANNEL_W, EU_REGISTER_TYPE_F, false, false, same.map, found, bits));
    EXPECT_TRUE(found);
    EXPECT_EQ(0x3F800000u, bits);
    EXPECT_EQ(1u, s.i->FindImmediate(1, EU_REGISTER_TYPE_UD, false, false, m.map, found, bits));
    EXPECT_FALSE(found) << "a source without registers";
    EXPECT_EQ(1u, s.i->FindImmediate(2, EU_REGISTER_TYPE_D, false, false, m.map, found, bits));
    EXPECT_TRUE(found);
    EXPECT_EQ(0x33u, bits);
    // The first register unknown, the second known: not found.
    SMap other;
    ASSERT_EQ(1u, other.map->SetRegisterImmedMapping(101, 0x22));
    EXPECT_EQ(1u, s.i->FindImmediate(0, EU_REGISTER_TYPE_UD, false, false, other.map, found, bits));
    EXPECT_FALSE(found);
    // Out of range, or no map: failure, nothing found.
    EXPECT_EQ(2u, s.i->FindImmediate(3, EU_REGISTER_TYPE_UD, false, false, m.map, found, bits));
    EXPECT_FALSE(found);
    EXPECT_EQ(2u, s.i->FindImmediate(0, EU_CHANNEL_X, EU_REGISTER_TYPE_UD, false, false, nullptr, found, bits));
    EXPECT_FALSE(found);
}

// Channel z of value 5 is key 0x80000005; x shares the whole-register key 5. A value at or above
// 2^30 has no channel entries: its key would be another value's.
TEST(LIRRegImmedMap, ChannelKeys)
{
    EXPECT_EQ(0x80000005u, CGen4RegImmedMap::ChannelKey(5, EU_CHANNEL_Z));
    EXPECT_EQ(5u, CGen4RegImmedMap::ChannelKey(5, EU_CHANNEL_X));
    EXPECT_EQ(0xC0000005u, CGen4RegImmedMap::ChannelKey(5, EU_CHANNEL_W));
    SMap m;
    ASSERT_EQ(1u, m.map->SetRegisterChannelImmedMapping(5, EU_CHANNEL_Z, 0x1234));
    bool found = false;
    unsigned int bits = 0;
    EXPECT_EQ(1u, m.map->GetRegisterImmedMapping(0x80000005u, found, bits));
    EXPECT_TRUE(found);
    EXPECT_EQ(0x1234u, bits);
    ASSERT_EQ(1u, m.map->SetRegisterChannelImmedMapping(6, EU_CHANNEL_X, 0x99));
    EXPECT_EQ(1u, m.map->GetRegisterImmedMapping(6, found, bits));
    EXPECT_TRUE(found);
    EXPECT_EQ(0x99u, bits);

    for (unsigned int value : {0x40000000u, 0x80000005u, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(value);
        EXPECT_EQ(2u, m.map->SetRegisterChannelImmedMapping(value, EU_CHANNEL_X, 0x77));
        found = true;
        EXPECT_EQ(2u, m.map->GetRegisterChannelImmedMapping(value, EU_CHANNEL_X, found,
                                                            bits));
        EXPECT_FALSE(found);
    }
    // 0x40000005 in channel x would have been channel y of 5; that entry is not made.
    EXPECT_EQ(2u, m.map->SetRegisterChannelImmedMapping(0x40000005u, EU_CHANNEL_X, 0x55));
    EXPECT_EQ(1u, m.map->GetRegisterChannelImmedMapping(5, EU_CHANNEL_Y, found, bits));
    EXPECT_FALSE(found);
    // A source in such a register: the channel form answers 2, the whole-register form looks it up.
    SInstruction s({1});
    ASSERT_NE(nullptr, s.i);
    s.i->m_pSourceSlots[0] = 0x40000005u;
    ASSERT_EQ(1u, m.map->SetRegisterImmedMapping(0x40000005u, 0x42));
    EXPECT_EQ(2u, s.i->FindImmediate(0, EU_CHANNEL_X, EU_REGISTER_TYPE_UD, false, false, m.map, found, bits));
    EXPECT_FALSE(found);
    EXPECT_EQ(1u, s.i->FindImmediate(0, EU_REGISTER_TYPE_UD, false, false, m.map, found, bits));
    EXPECT_TRUE(found);
    EXPECT_EQ(0x42u, bits);
}

TEST(LIRRegImmedMap, ModifyConstantNegateAbsolute)
{
    SInstruction s({1});
    ASSERT_NE(nullptr, s.i);
    unsigned int out = 0;
    EXPECT_EQ(2u, s.i->ModifyConstantNegateAbsolute(EU_REGISTER_TYPE_UD, false, true, 5u, out));
    EXPECT_EQ(1u, s.i->ModifyConstantNegateAbsolute(EU_REGISTER_TYPE_UD, true, false, 5u, out));
    EXPECT_EQ(5u, out);
    EXPECT_EQ(1u, s.i->ModifyConstantNegateAbsolute(EU_REGISTER_TYPE_F, true, true, 0x3F800000u, out));
    EXPECT_EQ(0xBF800000u, out);
    EXPECT_EQ(2u, s.i->ModifyConstantNegateAbsolute(EU_REGISTER_TYPE_B, false, false, 5u, out));
}

TEST(LIRRegImmedMap, AllocationFailures)
{
    // Each allocation of Create failing in turn: 2 and no map, or (when only an optional part of the
    // table was lost) a map that works; nothing leaked either way.
    int refused = 0;
    kstd_test::ForEachAllocationFailure([&refused](uint64_t n) {
        CGen4RegImmedMap* map = nullptr;
        RETVAL result = 0;
        bool fired = false;
        {
            kstd_test::FailNthAllocation fail(n);
            result = CGen4RegImmedMap::Create(map);
            fired = fail.Fired();
        }
        EXPECT_EQ(map == nullptr ? 2u : 1u, result) << n;
        if (map == nullptr)
        {
            ++refused;
        }
        else
        {
            bool found = false;
            unsigned int bits = 0;
            EXPECT_EQ(1u, map->SetRegisterImmedMapping(4, 0x99)) << n;
            map->GetRegisterImmedMapping(4, found, bits);
            EXPECT_TRUE(found && bits == 0x99) << n;
        }
        CGen4RegImmedMap::Delete(map);
        return fired;
    });
    EXPECT_GT(refused, 0);

    // An entry the table cannot take: 8, and the map stays without it.
    SMap m;
    ASSERT_NE(nullptr, m.map);
    {
        kstd_test::FailNthAllocation fail(1);
        EXPECT_EQ(8u, m.map->SetRegisterChannelImmedMapping(9, EU_CHANNEL_W, 0x12345678));
    }
    bool found = true;
    unsigned int bits = 0;
    m.map->GetRegisterChannelImmedMapping(9, EU_CHANNEL_W, found, bits);
    EXPECT_FALSE(found);
    EXPECT_EQ(1u, m.map->SetRegisterChannelImmedMapping(9, EU_CHANNEL_W, 0x12345678));
    m.map->GetRegisterChannelImmedMapping(9, EU_CHANNEL_W, found, bits);
    EXPECT_TRUE(found);
    EXPECT_EQ(0x12345678u, bits);

    CGen4RegImmedMap* none = nullptr;
    EXPECT_EQ(1u, CGen4RegImmedMap::Delete(none));
}

} // namespace
