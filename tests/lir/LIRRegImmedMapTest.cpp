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
        {"F abs of -0 stays -0", EU_REGISTER_TYPE_F, 0x80000000, true, false, 1, true, 0x80000000},
        {"F neg of -0 is +0", EU_REGISTER_TYPE_F, 0x80000000, false, true, 1, true, 0x00000000},
        {"F abs of -Inf", EU_REGISTER_TYPE_F, 0xFF800000, true, false, 1, true, 0x7F800000},
        {"F abs of a negative NaN keeps its sign", EU_REGISTER_TYPE_F, 0xFFC00001, true, false, 1, true, 0xFFC00001},
        {"F abs of a negative denormal", EU_REGISTER_TYPE_F, 0x80000001, true, false, 1, true, 0x00000001},
        {"D abs and neg of -5", EU_REGISTER_TYPE_D, 0xFFFFFFFB, true, true, 1, true, 0xFFFFFFFB},
        {"D abs of -5", EU_REGISTER_TYPE_D, 0xFFFFFFFB, true, false, 1, true, 5},
        {"D neg of 7", EU_REGISTER_TYPE_D, 7, false, true, 1, true, 0xFFFFFFF9},
        {"D abs of the most negative wraps", EU_REGISTER_TYPE_D, 0x80000000, true, false, 1, true, 0x80000000},
        {"UD abs has no effect", EU_REGISTER_TYPE_UD, 0xFFFFFFFB, true, false, 1, true, 0xFFFFFFFB},
        {"UD negated is not a constant", EU_REGISTER_TYPE_UD, 3, false, true, 1, false, 0},
        {"W is refused", EU_REGISTER_TYPE_W, 3, false, false, 2, false, 0},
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

TEST(LIRRegImmedMap, FindImmediateReadsTheSourcesFirstRegister)
{
    SMap m;
    // Source 0: registers 100, 101; source 1: none; source 2: register 102.
    SInstruction s({2, 0, 1});
    ASSERT_NE(nullptr, s.i);
    ASSERT_EQ(1u, m.map->SetRegisterImmedMapping(100, 0x11));
    ASSERT_EQ(1u, m.map->SetRegisterImmedMapping(101, 0x22));
    ASSERT_EQ(1u, m.map->SetRegisterImmedMapping(102, 0x33));
    bool found = false;
    unsigned int bits = 0;
    EXPECT_EQ(1u, s.i->FindImmediate(0, EU_REGISTER_TYPE_UD, false, false, m.map, found, bits));
    EXPECT_TRUE(found);
    EXPECT_EQ(0x11u, bits) << "a SIMD16 value whose registers differ reads as its first register";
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
