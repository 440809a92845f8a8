// The per-instruction compaction rules of both table sets: refusals, first-match index searches, the
// 8-byte words built, and UnCompact(DoCompact(x)) == x for one instruction per table entry.
#include "tests/isa/CompactionTestSupport.h"

#include <gtest/gtest.h>

using namespace G4HDL;
using namespace GHAL3D;
using isatest::Platform;
using isatest::SameWords;
using isatest::SmallMove;
using isatest::WideAdd;
using isatest::Words;

namespace
{

// One item over a copy of the instruction; released at scope end.
struct Item
{
    // The pointer's default initializer runs before this body, so item is null until Create fills
    // it in.
    Item(uint32_t renderCore, const SEUInstruction& inst)
    {
        EXPECT_EQ(1u, CBasicInstCompaction::Create(Platform(renderCore),
                                                   reinterpret_cast<const unsigned char*>(&inst), item));
    }
    ~Item() { CBasicInstCompaction::Delete(item); }
    CBasicInstCompaction* operator->() const { return item; }
    CBasicInstCompaction* item = nullptr;
};

// The instruction comes in by value, so the caller's words stay unchanged and calls can be written
// inline in the case tables.
SEUInstruction WithBit(SEUInstruction inst, unsigned bit)
{
    inst.SetBit(bit, true);
    return inst;
}

// Replaces just the opcode field. Operands and regions stay those of a compactable move, so a
// refusal in the cases below comes from the opcode alone.
SEUInstruction WithOpcode(SEUInstruction inst, unsigned opcode)
{
    inst.Set(EUField::Opcode, opcode);
    return inst;
}

// mov (1) r2<1>:ud imm:ud (generation 6 data type 9: source 0 immediate).
SEUInstruction ImmediateMove(uint32_t value)
{
    // In word 1, bits 5-6 (instruction bits 37-38) hold 3, the immediate register file for source
    // 0, and 2 << 21 puts r2 at bit 53. The value fills word 3, so its top bit is instruction bit
    // 127.
    return Words(0x00000001, 0x20000061u | (2u << 21), 0, value);
}

TEST(InstCompactItem, FactoryByRenderCore)
{
    const SEUInstruction inst = SmallMove(1, 2);
    for (uint32_t core : {3u, 4u, 9u, 0u})
    {
        // Starts from a non-null dummy so that the null check below proves Create overwrites the
        // pointer when it fails.
        CBasicInstCompaction* item = reinterpret_cast<CBasicInstCompaction*>(1);
        EXPECT_EQ(10u, CBasicInstCompaction::Create(Platform(core),
                                                    reinterpret_cast<const unsigned char*>(&inst), item));
        EXPECT_EQ(nullptr, item);
    }
}

TEST(InstCompactItem, RefusalsPerGeneration)
{
    // Most rows alter one thing in a move that compacts unaltered on the same core, which ties the
    // refusal to that change. The immediate rows mark the upper limit: 4095 is accepted and 4096
    // refused, although the short form stores bits 0-12.
    const struct
    {
        const char* name;
        uint32_t core;
        SEUInstruction inst;
        bool compacts;
    } cases[] = {
        {"gen4 plain move", 6, SmallMove(1, 2), true},
        {"gen4 already compacted", 6, WithBit(SmallMove(1, 2), 29), false},
        {"gen4 bit 127", 6, WithBit(SmallMove(1, 2), 127), false},
        {"gen4 bit 28", 6, WithBit(SmallMove(1, 2), 28), false},
        {"gen4 region outside the tables", 7, WideAdd(1, 2, 3), false},
        {"gen4 has no immediate entries", 7, ImmediateMove(100), false},
        {"gen6 plain move", 8, SmallMove(1, 2), true},
        {"gen6 bit 28 is kept, not refused", 8, WithBit(SmallMove(1, 2), 28), true},
        {"gen6 already compacted", 8, WithBit(SmallMove(1, 2), 29), false},
        {"gen6 bit 127", 8, WithBit(SmallMove(1, 2), 127), false},
        {"gen6 mad", 8, WithOpcode(SmallMove(1, 2), 91), false},
        {"gen6 lrp", 8, WithOpcode(SmallMove(1, 2), 92), false},
        {"gen6 if", 8, WithOpcode(SmallMove(1, 2), 34), false},
        {"gen6 else", 8, WithOpcode(SmallMove(1, 2), 36), false},
        {"gen6 endif", 8, WithOpcode(SmallMove(1, 2), 37), false},
        {"gen6 case", 8, WithOpcode(SmallMove(1, 2), 38), false},
        {"gen6 while", 8, WithOpcode(SmallMove(1, 2), 39), false},
        {"gen6 break", 8, WithOpcode(SmallMove(1, 2), 40), false},
        {"gen6 cont", 8, WithOpcode(SmallMove(1, 2), 41), false},
        {"gen6 halt", 8, WithOpcode(SmallMove(1, 2), 42), false},
        {"gen6 fork carries a JIP", 8, WithOpcode(SmallMove(1, 2), 46), false},
        {"gen6 immediate 100", 8, ImmediateMove(100), true},
        {"gen6 immediate 4095", 8, ImmediateMove(4095), true},
        {"gen6 immediate 4096", 8, ImmediateMove(4096), false},
        {"gen6 float 1.0", 8, ImmediateMove(0x3F800000), false},
        {"gen6 negative immediate has bit 127", 8, ImmediateMove(0xFFFFFFFFu), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Item item(c.core, c.inst);
        EXPECT_EQ(c.compacts, item->DoCompact());
        // IsCompacted follows bit 29, not the outcome of DoCompact. An instruction that arrives
        // with the bit set is refused but still reports itself as compacted.
        EXPECT_EQ(c.compacts || c.inst.GetBit(29), item->IsCompacted());
        if (!c.compacts)
        {
            EXPECT_TRUE(SameWords(c.inst, item->Instruction())); // a refusal changes nothing
        }
    }
}

TEST(InstCompactItem, Gen6NenopIsMarkedButDoesNotCount)
{
    Item item(8, Words(EU_OPCODE_NENOP, 0, 0, 0));
    // DoCompact sets the mark and returns false, so true alone does not tell whether the words
    // changed. The pass tests rely on this: a kernel where only a nenop could shrink stays as it
    // was.
    EXPECT_FALSE(item->DoCompact());
    EXPECT_TRUE(item->IsCompacted());
    EXPECT_EQ(8u, item->Size());
    // Bit 29 (0x20000000) is added to opcode 0x7D and nothing else changes; UnCompact takes it
    // away again.
    EXPECT_TRUE(SameWords(Words(0x2000007D, 0, 0, 0), item->Instruction()));
    EXPECT_TRUE(SameWords(Words(EU_OPCODE_NENOP, 0, 0, 0), item->UnCompact()));
}

TEST(InstCompactItem, CompactedWords)
{
    // Generation 4, render core 7: every index 0; destination r2, source 0 r3.
    Item gen4(7, SmallMove(2, 3));
    ASSERT_TRUE(gen4->DoCompact());
    // The second word holds the destination in its second byte (0x02) and source 0 in its third
    // (0x03). The first is opcode 1 plus the compaction bit.
    EXPECT_TRUE(SameWords(Words(0x20000001, 0x00030200, 0, 0), gen4->Instruction()));
    // Generation 6: data type 28.
    Item gen6(8, SmallMove(2, 3));
    ASSERT_TRUE(gen6->DoCompact());
    // The data type index starts at bit 13: 28 << 13 is 0x38000, the only difference from the
    // generation 4 words.
    EXPECT_TRUE(SameWords(Words(0x20038001, 0x00030200, 0, 0), gen6->Instruction()));
    // Generation 6 immediate 100: data type 9, immediate bits 0-7 in 56-63 and 8-12 in 35-39.
    Item imm(8, ImmediateMove(100));
    ASSERT_TRUE(imm->DoCompact());
    EXPECT_TRUE(SameWords(Words(0x20012001, 0x64000200, 0, 0), imm->Instruction()));
    // 100 fits in the low eight bits, so this value, 0x234, exercises the split: 0x34 goes to bits
    // 56-63 and 2 to bits 35-39. UnCompact must join them as (2 << 8) | 0x34.
    Item imm2(8, ImmediateMove(0x1234 & 0xFFF));
    ASSERT_TRUE(imm2->DoCompact());
    EXPECT_EQ(0x234u & 0xFF, imm2->Instruction().Get(56, 63));
    EXPECT_EQ(0x2u, imm2->Instruction().Get(35, 39));
    EXPECT_EQ(0x234u, imm2->UnCompact().DW[3]);
}

TEST(InstCompactItem, FirstMatchWins)
{
    // Generation 6 data-type entries 23 and 25 are both 0x0F7BD; the search stops at 23.
    const SEUInstruction add = Words(0x00000040, 0x200077BDu | (1u << 21), 2u << 5, 3u << 5);
    // The add's data type value is gathered from two places: 0x77BD in bits 32-46 and 1 in bits
    // 61-63, giving (1 << 15) | 0x77BD = 0x0F7BD.
    Item item(8, add);
    ASSERT_TRUE(item->DoCompact());
    EXPECT_EQ(23u, item->Instruction().Get(EUField::Compact::DataTypeIndex));
    // Confirms that entry 25 really is a duplicate; without it, index 23 would say nothing about
    // search order.
    EXPECT_EQ(0x0F7BDu, g_cGen6CompactTables.dataType[25]);
    EXPECT_TRUE(SameWords(add, item->UnCompact()));
    EXPECT_EQ(0u, EUCompactFind(g_cGen4CompactTables.source, 0, 0xFFF));
    EXPECT_EQ(EU_COMPACT_NO_INDEX, EUCompactFind(g_cGen4CompactTables.source, 0x8D0, 0xFFF));
}

// Round trip: one instruction per table entry, the other indices at a neutral entry.
class CompactRoundTrip : public ::testing::TestWithParam<uint32_t>
{
protected:
    // Spreads table entries over the native bit positions, the reverse of the gathering done
    // before an index search. Both sources draw on the one source table.
    static SEUInstruction Native(const SEUCompactTables& t, uint32_t c, uint32_t d, uint32_t s, uint32_t s0,
                                 uint32_t s1)
    {
        SEUInstruction n = {};
        n.Set(0, 6, EU_OPCODE_MOV);
        n.Set(8, 23, t.control[c] & 0xFFFF);
        n.Set(31, 31, t.control[c] >> 16);
        n.Set(32, 46, t.dataType[d] & 0x7FFF);
        n.Set(61, 63, t.dataType[d] >> 15);
        // A subregister entry packs three 5-bit values: destination lowest, then source 0, then
        // source 1.
        n.Set(48, 52, t.subReg[s] & 0x1F);
        n.Set(64, 68, (t.subReg[s] >> 5) & 0x1F);
        n.Set(96, 100, (t.subReg[s] >> 10) & 0x1F);
        n.Set(77, 88, t.source[s0]);
        n.Set(109, 120, t.source[s1]);
        // The three register numbers differ, so a mix-up between operands would show in the round
        // trip.
        n.Set(53, 60, 5);
        n.Set(69, 76, 6);
        n.Set(101, 108, 7);
        // This bit and bits 24-27 come from no table entry. They are nonzero so that the round
        // trip fails if compaction loses them.
        n.Set(89, 89, 1);
        n.Set(24, 27, 4);
        return n;
    }
};

TEST_P(CompactRoundTrip, EveryEntryOfEveryTable)
{
    const uint32_t core = GetParam();
    const SEUCompactTables& t = core == 8 ? g_cGen6CompactTables : g_cGen4CompactTables;
    // Data type entries can make a source immediate, which would overwrite fields under test in
    // the other tables.
    const uint32_t neutralDataType = core == 8 ? 28 : 0; // a non-immediate entry
    for (unsigned table = 0; table < 4; ++table)
    {
        for (uint32_t e = 0; e < EU_COMPACT_TABLE_SIZE; ++e)
        {
            SCOPED_TRACE(testing::Message() << "table " << table << " entry " << e);
            uint32_t idx[5] = {0, neutralDataType, 0, 0, 0};
            const uint32_t* tables[4] = {t.control, t.dataType, t.subReg, t.source};
            idx[table] = e;
            // When the source table is walked, source 1 takes a different entry from source 0, so
            // swapped indices are caught: entry 0 pairs with 7, entry 28 with (28 + 7) % 32 = 3.
            SEUInstruction x = Native(t, idx[0], idx[1], idx[2], idx[3], table == 3 ? (e + 7) % 32 : 0);
            const bool src0Imm = x.Get(EUField::Src0RegFile) == 3, src1Imm = x.Get(EUField::Src1RegFile) == 3;
            if (src0Imm || src1Imm)
            {
                x.Set(77, 88, 0); // an immediate source has no region
                // The immediate takes all of bits 96-127, replacing the subregister, register and
                // region that Native wrote for source 1.
                x.DW[3] = 0x123;  // within the 13-bit range
            }
            Item item(core, x);
            ASSERT_TRUE(item->DoCompact());
            const SEUInstruction& c = item->Instruction();
            EXPECT_EQ(0u, c.DW[2] | c.DW[3]);
            // The index found is the first entry holding the value.
            const uint32_t fields[4] = {
                c.Get(EUField::Compact::ControlIndex), c.Get(EUField::Compact::DataTypeIndex),
                c.Get(EUField::Compact::SubRegIndex),
                c.Get(EUField::Compact::Src0IndexLow) | (c.Get(EUField::Compact::Src0IndexHigh) << 2)};
            if (!(table == 2 && (src0Imm || src1Imm)))
            {
                // The expected index comes from a search, not from e, because of duplicates:
                // generation 6 data type entry 25 must give 23.
                EXPECT_EQ(EUCompactFind(tables[table], tables[table][e], 0xFFFFFFFF), fields[table]);
            }
            SEUInstruction expected = x;
            // Bit 8 is the lowest bit of the control entry, so the chosen control entry decides
            // whether the stride is lost.
            if (core == 8 && x.GetBit(8))
            {
                expected.Set(EUField::DstHorzStride, 0); // dropped for Align16 on generation 6
            }
            EXPECT_TRUE(SameWords(expected, item->UnCompact()));
        }
    }
}

// One core per table set is enough here: any core but 8 selects the generation 4 tables in this
// test.
INSTANTIATE_TEST_SUITE_P(BothSets, CompactRoundTrip, ::testing::Values(6u, 8u));

TEST(InstCompactItem, UnCompactOfNativeAndNenop)
{
    Item native(6, SmallMove(1, 2));
    // UnCompact on an instruction without the compaction bit gives all zeros, not a copy, so
    // callers need to check IsCompacted first.
    EXPECT_TRUE(SameWords(Words(0, 0, 0, 0), native->UnCompact()));
    Item nenop(6, Words(0x2000007D, 0, 0, 0));
    // The marked nenop expands on render core 6 too, where the pass uses it as 8-byte padding.
    EXPECT_TRUE(SameWords(Words(EU_OPCODE_NENOP, 0, 0, 0), nenop->UnCompact()));
}

} // namespace
