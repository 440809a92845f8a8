// Value numbering: the keys the instructions build, the scoped table, and the pass over one block and
// over the dominator tree, with before/after runs of the harness.
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/Gen4LIRValueNumberingHashTable.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CPComparisonInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/kstd/AllocTestSupport.h"
#include "tests/lir/support/CSALUTestInstruction.h"
#include "tests/lir/support/PassHarness.h"
#include "tests/lir/support/TestFunctionList.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

using namespace GHAL3D;
using namespace lirtest;

namespace
{

// The listing syntax for core 3, shared by nearly all the block fixtures and harness runs below.
// The test with generated constants makes its own for core 7.
const CLIRText kText(3);

// Makes a key that differs from others of its kind in one source slot only, so two calls with the
// same word give equal keys and different words give different ones. The caller owns the key until
// it is passed to Add.
SGen4LIRValueNumberingHashKey* SplitKey(uint32_t word)
{
    SGen4LIRValueNumberingHashKey* key = nullptr;
    EXPECT_EQ(1u, SGen4CommonSplitValueNumberingHashKey::Create(key));
    if (key != nullptr)
    {
        static_cast<SGen4CommonSplitValueNumberingHashKey*>(key)->SourceSlots[0] = word;
    }
    return key;
}

// Deletes the table on every way out of a test, including the early return of a failed ASSERT.
struct STableDeleter
{
    CGen4LIRValueNumberingHashTable* table = nullptr;
    ~STableDeleter() { CGen4LIRValueNumberingHashTable::Delete(table); }
};

TEST(ValueNumberingKeys, HashOverWholeWordsEqualityOverAllBytes)
{
    // Ten bytes are two whole words and a tail of two bytes. The arrays differ only in the last
    // byte, which lies in the tail.
    const unsigned char a[10] = {0x11, 0, 0, 0, 3, 0, 0, 0, 0xAA, 0xBB};
    const unsigned char b[10] = {0x11, 0, 0, 0, 3, 0, 0, 0, 0xAA, 0xBC};
    EXPECT_EQ(0x21u, kSTD::HashKeyWords(a, sizeof(a)));
    // The tail does not enter the hash, so keys that differ only there land in the same bucket.
    // Telling them apart is left to the comparison of all bytes checked at the end.
    EXPECT_EQ(kSTD::HashKeyWords(a, sizeof(a)), kSTD::HashKeyWords(b, sizeof(b)));
    // 0x21 is 33, already below 53, so the reduction has to return it unchanged.
    EXPECT_EQ(33u, kSTD::ReduceHash(0x21, kSTD::HashBucketReciprocal(53), 53));
    struct STail
    {
        unsigned char bytes[10];
    };
    STail x{}, y{};
    memcpy(x.bytes, a, sizeof(a));
    memcpy(y.bytes, b, sizeof(b));
    EXPECT_FALSE(kSTD::HashKeysEqual(x, y));
}

// Keys of the real channel-parallel ALU: destinations do not count; a source register, a modifier,
// a swizzle and every immediate, marked or not, do.
TEST(ValueNumberingKeys, InstructionKeys)
{
    struct SCase
    {
        const char* other;
        bool equal;
    };
    // The first row below changes just the destination and must give an equal key. Each of the
    // others changes what is computed: an immediate, a source register, a sign, a swizzle, an
    // immediate marked as a source, or the opcode.
    const char* base = "r3 = cp.iadd r1, r2 imm=0,5";
    const SCase cases[] = {
        {"r9 = cp.iadd r1, r2 imm=0,5", true},  {"r3 = cp.iadd r1, r2 imm=0,6", false},
        {"r3 = cp.iadd r1, r4 imm=0,5", false}, {"r3 = cp.iadd -r1, r2 imm=0,5", false},
        {"r3 = cp.iadd r1.yxzw, r2 imm=0,5", false}, {"r3 = cp.iadd r1 imm=0,*5", false},
        {"r3 = cp.fadd r1, r2 imm=0,5", false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.other);
        CBlockFixture f(kText, std::string(base) + "\n" + c.other + "\n");
        ASSERT_NE(nullptr, f.block);
        SGen4LIRValueNumberingHashKey* k0 = nullptr;
        SGen4LIRValueNumberingHashKey* k1 = nullptr;
        ASSERT_EQ(1u, f.At(0)->CreateHashKey(k0));
        ASSERT_EQ(1u, f.At(1)->CreateHashKey(k1));
        ASSERT_EQ(GEN4_LIR_CP_ALU, k0->GetType());
        // The keys are compared as raw bytes over the full size of their type. For the equal row
        // this also requires that the fields an instruction does not use hold the same bytes in
        // both keys.
        const uint32_t size = ValueNumberingHashKeySize(k0->GetType());
        EXPECT_EQ(c.equal, memcmp(k0, k1, size) == 0);
        SGen4LIRValueNumberingHashKey::Delete(k0);
        SGen4LIRValueNumberingHashKey::Delete(k1);
        // Delete takes the pointer by reference and clears it.
        EXPECT_EQ(nullptr, k0);
    }
}

TEST(ValueNumberingTable, TagsWithoutTableAndUnknownTags)
{
    STableDeleter t;
    ASSERT_EQ(1u, CGen4LIRValueNumberingHashTable::Create(t.table));
    ASSERT_EQ(1u, t.table->NewScope());
    // For these tags the table keeps no entries: a lookup finds nothing and Add answers 8. The tag
    // is simply written over a split key, so no key of the real type is needed.
    for (uint32_t tag : {3u, 4u, 5u, 6u, 30u, 32u, 33u, 34u, 37u, 38u, 40u})
    {
        SGen4LIRValueNumberingHashKey* key = SplitKey(1);
        key->Type = tag;
        unsigned int value = 0;
        EXPECT_FALSE(t.table->Get(key, value)) << tag;
        EXPECT_EQ(8u, t.table->Add(key, 4)) << tag;
        // Add takes the key over even when it refuses it. The pointer comes back null, and the
        // caller must not delete the key again.
        EXPECT_EQ(nullptr, key);
    }
    SGen4LIRValueNumberingHashKey* key = SplitKey(1);
    key->Type = 7;
    // An unknown tag is answered with 2, so it can be told from a known tag that has no table. The
    // key is consumed here too.
    EXPECT_EQ(2u, t.table->Add(key, 4));
    EXPECT_EQ(nullptr, key);
}

TEST(ValueNumberingTable, ScopesOwnTheirKeys)
{
    STableDeleter t;
    ASSERT_EQ(1u, CGen4LIRValueNumberingHashTable::Create(t.table));
    ASSERT_EQ(1u, t.table->NewScope());
    SGen4LIRValueNumberingHashKey* outer = SplitKey(1);
    SGen4LIRValueNumberingHashKey* outer2 = SplitKey(2);
    // From here on the key belongs to the scope it was added to, which is why the test deletes
    // only its probe at the end.
    ASSERT_EQ(1u, t.table->Add(outer, 10));
    ASSERT_EQ(1u, t.table->Add(outer2, 11));
    ASSERT_EQ(1u, t.table->NewScope());
    SGen4LIRValueNumberingHashKey* inner = SplitKey(3);
    ASSERT_EQ(1u, t.table->Add(inner, 12));

    // The probe is a separate key with the same content, so a hit shows that the lookup goes by
    // content and not by pointer. Get does not take it over, and it can be changed and used again.
    SGen4LIRValueNumberingHashKey* probe = SplitKey(3);
    unsigned int value = 0;
    EXPECT_TRUE(t.table->Get(probe, value));
    EXPECT_EQ(12u, value);
    // Dropping the inner scope removes key 3 with its value 12. Keys 1 and 2 of the outer scope
    // must still be found.
    t.table->DeleteScope();
    EXPECT_FALSE(t.table->Get(probe, value));
    static_cast<SGen4CommonSplitValueNumberingHashKey*>(probe)->SourceSlots[0] = 1;
    EXPECT_TRUE(t.table->Get(probe, value));
    EXPECT_EQ(10u, value);

    // An outer value withdrawn from an inner scope.
    ASSERT_EQ(1u, t.table->NewScope());
    // Removal by value number reaches through to the outer scope: key 1 is gone even though the
    // current scope never held it. Key 2, with value 11, is not affected.
    t.table->RemoveByValueNumber(10);
    EXPECT_FALSE(t.table->Get(probe, value));
    static_cast<SGen4CommonSplitValueNumberingHashKey*>(probe)->SourceSlots[0] = 2;
    EXPECT_TRUE(t.table->Get(probe, value));
    EXPECT_EQ(11u, value);
    // Remove works by content like Get and leaves the probe with the caller. The first call finds
    // the entry, and the second answers 2 because nothing is left to remove.
    EXPECT_EQ(1u, t.table->Remove(probe));
    EXPECT_EQ(2u, t.table->Remove(probe));
    EXPECT_FALSE(t.table->Get(probe, value));
    SGen4LIRValueNumberingHashKey::Delete(probe);
}

TEST(ValueNumberingTable, OutOfMemory)
{
    kstd_test::ForEachAllocationFailure([](uint64_t n) {
        CGen4LIRValueNumberingHashTable* table = nullptr;
        RETVAL result = 0;
        bool fired = false;
        {
            // The injected failure ends with this inner block, so the checks below can allocate
            // again. That is why the fired state is copied out first.
            kstd_test::FailNthAllocation fail(n);
            result = CGen4LIRValueNumberingHashTable::Create(table);
            fired = fail.Fired();
        }
        // Some allocations are optional to the containers (a free-index queue): the table is whole.
        if (result == 1)
        {
            EXPECT_NE(nullptr, table);
            EXPECT_EQ(1u, table->NewScope());
            SGen4LIRValueNumberingHashKey* key = SplitKey(5);
            EXPECT_EQ(1u, table->Add(key, 3));
            SGen4LIRValueNumberingHashKey* probe = SplitKey(5);
            unsigned int value = 0;
            EXPECT_TRUE(table->Get(probe, value));
            SGen4LIRValueNumberingHashKey::Delete(probe);
        }
        else
        {
            // Creation may fail only because an allocation did, and then with code 8 and no table.
            EXPECT_TRUE(fired);
            EXPECT_EQ(8u, result);
            EXPECT_EQ(nullptr, table);
        }
        CGen4LIRValueNumberingHashTable::Delete(table);
        return fired;
    });
    // Add and NewScope: a refusal deletes the key and leaks nothing.
    kstd_test::ForEachAllocationFailure([](uint64_t n) {
        CGen4LIRValueNumberingHashTable* table = nullptr;
        // The table is created before the failure is armed, so only the allocations of NewScope
        // and Add are counted.
        EXPECT_EQ(1u, CGen4LIRValueNumberingHashTable::Create(table));
        SGen4LIRValueNumberingHashKey* key = SplitKey(5);
        RETVAL scoped = 0, added = 0;
        bool fired = false;
        {
            kstd_test::FailNthAllocation fail(n);
            scoped = table->NewScope();
            // Add is skipped when no scope could be opened. The key then still belongs to the
            // test, which deletes it below; after a failed Add the table has already done so.
            added = Succeeded(scoped) ? table->Add(key, 3) : 0u;
            fired = fail.Fired();
        }
        if (Failed(scoped))
        {
            EXPECT_EQ(8u, scoped);
            SGen4LIRValueNumberingHashKey::Delete(key);
        }
        else if (Failed(added))
        {
            EXPECT_EQ(8u, added);
            EXPECT_EQ(nullptr, key);
        }
        CGen4LIRValueNumberingHashTable::Delete(table);
        return fired;
    });
}

// The block level over one block, with a fresh table scope and map.
struct SNumbered
{
    std::string text;
    RETVAL result = 0;
    CGen4CopyReplacementMap map{53};
};

// Numbers one block in a table of its own, so no values carry over between calls. The text
// argument is switched off by the tests whose blocks hold instructions built by hand. A failed
// ASSERT in here returns with result still 0, which the callers' check for 1 then catches.
void NumberBlock(CBlockFixture& f, bool singleBlock, SNumbered& out, const std::vector<unsigned int>& phis = {},
                 bool text = true)
{
    CGen4LIRValueNumberingHashTable* numbers = nullptr;
    ASSERT_EQ(1u, CGen4LIRValueNumberingHashTable::Create(numbers));
    ASSERT_EQ(1u, numbers->NewScope());
    // The map is owned by the caller and can be read after the table is gone. The listing is taken
    // last so that it shows the block as rewritten.
    out.result = f.block->ValueNumbering(8, numbers, &out.map, f.list, singleBlock, f.table, f.Set(phis));
    CGen4LIRValueNumberingHashTable::Delete(numbers);
    out.text = text ? f.Text() : std::string();
}

TEST(ValueNumbering, OneBlockRepeatReadsTheFirstResult)
{
    // r4 computes what r3 already holds. With the single-block switch on, the second add can go
    // entirely: its readers are changed to r3 and the map records 4 as 3.
    CBlockFixture f(kText, "r3 = cp.iadd r1, r2\nr4 = cp.iadd r1, r2\nr5 = cp.fmul r4, r4\nout r5, r4\n");
    ASSERT_NE(nullptr, f.block);
    SNumbered n;
    NumberBlock(f, true, n);
    EXPECT_EQ(1u, n.result);
    EXPECT_EQ("r3 = cp.iadd r1, r2\nr5 = cp.fmul r3, r3\nout r5, r3\n", n.text);
    unsigned int value = 0;
    EXPECT_TRUE(n.map.Get(4, value));
    EXPECT_EQ(3u, value);
    EXPECT_EQ(1u, f.table->Validate(false));
    // The removed instruction can still be reached through the fixture. It is marked dead and no
    // longer appears in the block's listing.
    EXPECT_NE(0, f.At(1)->m_Dead);
}

TEST(ValueNumbering, DominatedRepeatBecomesCopies)
{
    CBlockFixture f(kText, "r3 = cp.iadd r1, r2\nr4 = cp.iadd r1, r2\nout r4\n");
    ASSERT_NE(nullptr, f.block);
    SNumbered n;
    // With the switch off r4 keeps a definition, now as a copy, so a reader outside this block
    // would still find it. The reader inside the block already takes r3.
    NumberBlock(f, false, n);
    EXPECT_EQ(1u, n.result);
    EXPECT_EQ("r3 = cp.iadd r1, r2\nr4 = copy r3\nout r3\n", n.text);
    EXPECT_EQ(1u, f.table->Validate(false));
}

TEST(ValueNumbering, LocalAndGlobalRules)
{
    struct SCase
    {
        const char* name;
        const char* before;
        const char* after;
        // Registers to put into the phi-register set for this case.
        std::vector<unsigned int> phis;
    };
    // In the chain, r4 falls to r3 first. The second multiply then reads r3 and r1 just like the
    // first, so it becomes a repeat itself and the output reads r5. That works only because
    // sources are replaced before the key is built.
    const SCase cases[] = {
        {"partial writes are not numbered", "r3.x = cp.iadd r1, r2, +r9<yzw>\nr4.x = cp.iadd r1, r2, +r9<yzw>\nout r4\n",
         "r3.x = cp.iadd r1, r2, +r9<yzw>\nr4.x = cp.iadd r1, r2, +r9<yzw>\nout r4\n", {}},
        {"different modifiers stay", "r3 = cp.iadd r1, r2\nr4 = cp.iadd r1, -r2\nout r3, r4\n",
         "r3 = cp.iadd r1, r2\nr4 = cp.iadd r1, -r2\nout r3, r4\n", {}},
        {"a chain collapses", "r3 = cp.iadd r1, r2\nr4 = cp.iadd r1, r2\nr5 = cp.fmul r3, r1\nr6 = cp.fmul r4, r1\nout r6\n",
         "r3 = cp.iadd r1, r2\nr5 = cp.fmul r3, r1\nout r5\n", {}},
        // Readers do not follow the map to a value of the phi-register set: in one block too, a copy
        // carries it.
        {"a first result in the phi-register set", "r3 = cp.iadd r1, r2\nr4 = cp.iadd r1, r2\nout r4\n",
         "r3 = cp.iadd r1, r2\nr4 = copy r3\nout r4\n", {3}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CBlockFixture f(kText, c.before);
        ASSERT_NE(nullptr, f.block);
        SNumbered n;
        NumberBlock(f, true, n, c.phis);
        EXPECT_EQ(1u, n.result);
        EXPECT_EQ(c.after, n.text);
        EXPECT_EQ(1u, f.table->Validate(false));
    }
}

TEST(ValueNumbering, AWideDestinationGetsOneCopyOfAllItsRegisters)
{
    // r10:2 stands for r10 and r11. The repeat is replaced by one SIMD16 copy of both registers,
    // not by one copy for each.
    CBlockFixture f(kText, "r20:2 = cs.iadd r1:2, r2:2 simd=16\nr10:2 = cs.iadd r1:2, r2:2 simd=16\nout r10:2\n");
    ASSERT_NE(nullptr, f.block);
    SNumbered n;
    NumberBlock(f, false, n);
    EXPECT_EQ(1u, n.result);
    EXPECT_EQ("r20:2 = cs.iadd r1:2, r2:2 simd=16\nr10:2 = copy r20:2 simd=16\nout r20:2\n", n.text);
    unsigned int value = 0;
    // The map works register by register and keeps the position within the destination: 10 goes
    // with 20 and 11 with 21.
    EXPECT_TRUE(n.map.Get(11, value));
    EXPECT_EQ(21u, value);
}

// A value an entered block's phi reads is withdrawn from the outer scopes before the block runs.
TEST(ValueNumbering, APhiSourceIsNotHandedOut)
{
    for (bool phi : {false, true})
    {
        SCOPED_TRACE(phi ? "with the phi" : "without");
        // This block only supplies the key of its add and is not numbered itself.
        CBlockFixture outer(kText, "r1 = cp.iadd r5, r6\n");
        CBlockFixture f(kText, std::string(phi ? "r9 = phi r1, r2\n" : "") + "r7 = cp.iadd r5, r6\nout r7\n");
        ASSERT_NE(nullptr, outer.block);
        ASSERT_NE(nullptr, f.block);
        if (phi)
        {
            // The fixture links instructions only; a graph's phis are in the block's phi list too.
            ASSERT_TRUE(f.block->m_Phis.AddTail(f.At(0)));
        }
        CGen4LIRValueNumberingHashTable* numbers = nullptr;
        ASSERT_EQ(1u, CGen4LIRValueNumberingHashTable::Create(numbers));
        ASSERT_EQ(1u, numbers->NewScope());
        SGen4LIRValueNumberingHashKey* key = nullptr;
        // Plays the part of a block above: the add is entered as value 1 in an outer scope, and
        // the tested block then gets a scope of its own.
        ASSERT_EQ(1u, outer.At(0)->CreateHashKey(key));
        ASSERT_EQ(1u, numbers->Add(key, 1));
        ASSERT_EQ(1u, numbers->NewScope());
        CGen4CopyReplacementMap map(53);
        EXPECT_EQ(1u, f.block->ValueNumbering(8, numbers, &map, f.list, false, f.table, f.Set({})));
        CGen4LIRValueNumberingHashTable::Delete(numbers);
        // Without the phi the add becomes a copy of r1. With it, r1 has been withdrawn before the
        // add is looked up, so the add stays as it is.
        EXPECT_EQ(phi ? "r9 = phi r1, r2\nr7 = cp.iadd r5, r6\nout r7\n" : "r7 = copy r1\nout r1\n", f.Text());
    }
}

// Real instructions built here and appended to a fixture's block and list (which then own them).
CGen4CPALUInstruction* MoveImmediate(CBlockFixture& f, uint32_t dest, uint32_t bits)
{
    CGen4CPALUInstruction* i = nullptr;
    // The move is created for core 3 as SIMD8 with one immediate. A null instruction is returned
    // if that fails, and the callers check for it where they use the result.
    EXPECT_EQ(1u, CGen4CPALUInstruction::Create(kerneltest::Platform(3), GEN4_CPIL_MOV_I, 8, 1, false, i));
    if (i == nullptr)
    {
        return nullptr;
    }
    // All four channels are marked as written and live, because a partial write would not be
    // numbered at all.
    for (unsigned int j = 0; j < i->DestCount(); ++j)
    {
        i->m_pLiveChannelMask[j] = 0xF;
        i->m_pWriteMask[j] = 0xF;
    }
    for (unsigned int k = 0; k < i->SourceCount(); ++k)
    {
        i->m_pSwizzle[k] = CGen4LIRInstruction::kIdentitySwizzle;
    }
    i->m_pDestSlots[i->m_pDestFirstSlot[i->RegDest(0)]] = dest;
    i->m_pImmediates[0] = bits;
    // Marks immediate 0 as an operand of the instruction, in addition to storing its bits.
    i->m_ImmediateSources.SetGrowing(0);
    EXPECT_EQ(1u, f.list->AddInstruction(i));
    EXPECT_EQ(1u, f.block->AddInstruction(i));
    return i;
}

TEST(ValueNumbering, MovesOfImmediates)
{
    {
        SCOPED_TRACE("a repeat in the same block");
        CBlockFixture f(kText, "");
        ASSERT_NE(nullptr, f.block);
        CGen4LIRInstruction* a = MoveImmediate(f, 5, 0x3F800000);
        CGen4LIRInstruction* b = MoveImmediate(f, 6, 0x3F800000);
        ASSERT_TRUE(a != nullptr && b != nullptr);
        SNumbered n;
        // The second move writes the same bits to r6 and is dropped, which leaves one instruction
        // in the block.
        NumberBlock(f, true, n, {}, false);
        EXPECT_EQ(1u, n.result);
        EXPECT_EQ(0, a->m_Dead);
        EXPECT_NE(0, b->m_Dead);
        EXPECT_EQ(1u, f.block->GetInstructionCount());
    }
    {
        SCOPED_TRACE("local only: not seen from a dominated block");
        CBlockFixture outer(kText, "");
        CBlockFixture f(kText, "");
        ASSERT_TRUE(outer.block != nullptr && f.block != nullptr);
        MoveImmediate(outer, 5, 0x3F800000);
        CGen4LIRInstruction* b = MoveImmediate(f, 6, 0x3F800000);
        CGen4LIRValueNumberingHashTable* numbers = nullptr;
        ASSERT_EQ(1u, CGen4LIRValueNumberingHashTable::Create(numbers));
        CGen4CopyReplacementMap map(53);
        // The scopes are nested as they would be for a block and one it dominates, and the map is
        // shared. An add would be found across them, but the move of an immediate is not, so b
        // stays alive.
        ASSERT_EQ(1u, numbers->NewScope());
        EXPECT_EQ(1u, outer.block->ValueNumbering(8, numbers, &map, outer.list, false, outer.table, outer.Set({})));
        ASSERT_EQ(1u, numbers->NewScope());
        EXPECT_EQ(1u, f.block->ValueNumbering(8, numbers, &map, f.list, false, f.table, f.Set({})));
        CGen4LIRValueNumberingHashTable::Delete(numbers);
        EXPECT_EQ(0, b->m_Dead);
        EXPECT_EQ(1u, f.block->GetInstructionCount());
    }
}

// A comparison that writes only a flag: one flag copy from the first flag.
TEST(ValueNumbering, AFlagOnlyRepeatBecomesOneFlagCopy)
{
    CBlockFixture f(kText, "");
    ASSERT_NE(nullptr, f.block);
    CGen4CPComparisonInstruction* c[2] = {nullptr, nullptr};
    // Both comparisons test r2 against r3 for less-than and differ only in the flag they write,
    // f40 or f41.
    for (unsigned int k = 0; k < 2; ++k)
    {
        ASSERT_EQ(1u, CGen4CPComparisonInstruction::Create(kerneltest::Platform(3), GEN4_CPIL_FCMP, 8, c[k]));
        c[k]->SetComparison(SHADER_COMPARISON_LT);
        c[k]->m_pSourceSlots[c[k]->m_pSourceFirstSlot[c[k]->RegSource(0)]] = 2;
        c[k]->m_pSourceSlots[c[k]->m_pSourceFirstSlot[c[k]->RegSource(1)]] = 3;
        c[k]->m_pSwizzle[c[k]->RegSource(0)] = CGen4LIRInstruction::kIdentitySwizzle;
        c[k]->m_pSwizzle[c[k]->RegSource(1)] = CGen4LIRInstruction::kIdentitySwizzle;
        // Without register destinations the flag is destination 0, which the assertion on the
        // register count just below confirms.
        c[k]->m_pDestSlots[c[k]->m_pDestFirstSlot[0]] = 40 + k;
        c[k]->m_pWriteMask[0] = 0xF;
        ASSERT_EQ(0u, c[k]->m_RegDestCount);
        ASSERT_EQ(1u, f.list->AddInstruction(c[k]));
        ASSERT_EQ(1u, f.block->AddInstruction(c[k]));
    }
    SNumbered n;
    NumberBlock(f, false, n, {}, false);
    EXPECT_EQ(1u, n.result);
    ASSERT_EQ(2u, f.block->GetInstructionCount());
    // The copy takes the place of the second comparison, so it is the block's second instruction.
    // It reads the first flag and still defines f41.
    const CGen4LIRInstruction* copy = *(++f.block->Begin());
    ASSERT_EQ(GEN4_LIR_DATA_MOVEMENT, copy->m_Type);
    EXPECT_EQ(GEN4_COMMONIL_COPYFLAG, static_cast<const CGen4CommonDataMovementInstruction*>(copy)->GetOpcode());
    EXPECT_EQ(40u, copy->m_pSourceSlots[0]);
    EXPECT_EQ(41u, copy->m_pDestSlots[0]);
    EXPECT_NE(0, c[1]->m_Dead);
}

// A channel-serial instruction of the builder handed to the fixture's block and list, its values in
// the fixture's table.
CGen4LIRInstruction* Hand(CBlockFixture& f, CCSALUBuilder& b)
{
    CGen4LIRInstruction* i = &b.I();
    // The extra reference is the one the list and block take over. The builder keeps its own, so
    // both can let go of the instruction independently.
    i->AddRef();
    EXPECT_EQ(1u, f.list->AddInstruction(i));
    EXPECT_EQ(1u, f.block->AddInstruction(i));
    // Enters the instruction's definitions and uses into the fixture's table, as the pass rewrites
    // readers through it and Validate checks it afterwards.
    EXPECT_EQ(1u, i->RestoreSSAMappings(f.table));
    return i;
}

// Two register destinations of two registers each (an integer multiply's low and high halves): a
// dominated repeat whose key has value number 20 pairs r10, r11 with 20, 21 and r12, r13 with 22, 23,
// one register copy per destination right after it.
TEST(ValueNumbering, EachDestinationGetsItsCopyOfThePairedValues)
{
    CBlockFixture f(kText, "");
    ASSERT_NE(nullptr, f.block);
    CCSALUBuilder first(3, GEN4_CSIL_INTMUL_D, 16), repeat(3, GEN4_CSIL_INTMUL_D, 16);
    ASSERT_TRUE(first.Ok() && repeat.Ok());
    ASSERT_EQ(2u, first.I().m_RegDestCount);
    // Each operand covers two registers: the sources are r1, r2 and r3, r4, and the first multiply
    // writes r20, r21 and r22, r23.
    first.Src(0, 1).Src(1, 3).Dst(0, 20).Dst(1, 22);
    repeat.Src(0, 1).Src(1, 3).Dst(0, 10).Dst(1, 12);
    Hand(f, first);
    CGen4LIRInstruction* dropped = Hand(f, repeat);
    SNumbered n;
    NumberBlock(f, false, n, {}, false);
    EXPECT_EQ(1u, n.result);
    EXPECT_NE(0, dropped->m_Dead);
    // The first multiply stays, and two copies take the place of the repeat.
    ASSERT_EQ(3u, f.block->GetInstructionCount());
    // Indexed by copy, then destination or source, then register. The first entry therefore reads:
    // r10 and r11 are copied from r20 and r21.
    const uint32_t expected[2][2][2] = {{{10, 11}, {20, 21}}, {{12, 13}, {22, 23}}};
    auto it = ++f.block->Begin();
    for (const auto& e : expected)
    {
        const CGen4LIRInstruction* copy = *it;
        ++it;
        ASSERT_EQ(GEN4_LIR_DATA_MOVEMENT, copy->m_Type);
        EXPECT_EQ(GEN4_COMMONIL_COPYREG, static_cast<const CGen4CommonDataMovementInstruction*>(copy)->GetOpcode());
        EXPECT_EQ(16u, copy->m_ExecutionSize);
        ASSERT_EQ(2u, copy->m_DestSlotCount);
        ASSERT_EQ(2u, copy->m_SourceSlotCount);
        for (unsigned int k = 0; k < 2; ++k)
        {
            EXPECT_EQ(e[0][k], copy->m_pDestSlots[k]);
            EXPECT_EQ(e[1][k], copy->m_pSourceSlots[k]);
            unsigned int value = 0;
            EXPECT_TRUE(n.map.Get(e[0][k], value));
            EXPECT_EQ(e[1][k], value);
        }
    }
    EXPECT_EQ(1u, f.table->Validate(false));
}

// r5 = mov_i 1 followed by (f) r7 = mov_i 2 keeping r5 in the other lanes: r5 is not numbered, so a
// later r6 = mov_i 1 is no repeat of it. Without the predicated move it is.
TEST(ValueNumbering, AMoveOfAnImmediateBeforeAPredicatedOneIsNotNumbered)
{
    for (bool predicatedPair : {false, true})
    {
        SCOPED_TRACE(predicatedPair ? "with the predicated move" : "alone");
        CBlockFixture f(kText, "f2 = cmp r0, r1\n");
        ASSERT_NE(nullptr, f.block);
        CCSALUBuilder first(3, GEN4_CSIL_MOV_I), pair(3, GEN4_CSIL_MOV_I, 8, true), repeat(3, GEN4_CSIL_MOV_I);
        ASSERT_TRUE(first.Ok() && pair.Ok() && repeat.Ok());
        for (CCSALUBuilder* b : {&first, &pair, &repeat})
        {
            b->I().m_pImmediates[0] = b == &pair ? 2 : 1;
            b->I().m_ImmediateSources.SetGrowing(0);
        }
        first.Dst(0, 5);
        repeat.Dst(0, 6);
        pair.Dst(0, 7).Flag(2);
        // Adds the value kept in the disabled lanes as one more register source at the end. It has
        // to run before the next lines, which address that source as the last one and connect it
        // to r5.
        pair.I().AddUnwrittenDestinationsAsSources();
        ASSERT_EQ(1u, pair.I().m_AddedSourceCount);
        pair.Src(pair.I().m_RegSourceCount - 1, 5);
        ASSERT_TRUE(pair.I().IsPredicateInstruction());
        Hand(f, first);
        if (predicatedPair)
        {
            Hand(f, pair);
        }
        CGen4LIRInstruction* later = Hand(f, repeat);
        SNumbered n;
        NumberBlock(f, true, n, {}, false);
        EXPECT_EQ(1u, n.result);
        // With the predicated move in between, r6 must stay, as r5 was never entered as a value.
        // On its own, the same r5 makes r6 a repeat that is dropped.
        EXPECT_EQ(predicatedPair ? 0 : 1, later->m_Dead != 0 ? 1 : 0);
        unsigned int value = 0;
        // The map has an entry for r6 only when r6 was replaced.
        EXPECT_EQ(!predicatedPair, n.map.Get(6, value));
    }
}

// A value an entered block's phi reads is not handed out in the blocks below it either.
TEST(ValueNumbering, APhiSourceIsNotHandedOutBelow)
{
    CBlockFixture outer(kText, "r1 = cp.iadd r5, r6\n");
    CBlockFixture entered(kText, "r9 = phi r1, r2\nout r9\n");
    CBlockFixture below(kText, "r7 = cp.iadd r5, r6\nout r7\n");
    ASSERT_TRUE(outer.block != nullptr && entered.block != nullptr && below.block != nullptr);
    ASSERT_TRUE(entered.block->m_Phis.AddTail(entered.At(0)));
    CGen4LIRValueNumberingHashTable* numbers = nullptr;
    ASSERT_EQ(1u, CGen4LIRValueNumberingHashTable::Create(numbers));
    CGen4CopyReplacementMap map(53);
    // No scope is closed between the rounds, so each block is numbered inside the scopes of those
    // before it, as along one path down the dominator tree. The order of the three is therefore
    // essential: entering the middle block withdraws r1 before the last one looks for it.
    for (CBlockFixture* f : {&outer, &entered, &below})
    {
        ASSERT_EQ(1u, numbers->NewScope());
        EXPECT_EQ(1u, f->block->ValueNumbering(8, numbers, &map, f->list, false, f->table, f->Set({})));
    }
    CGen4LIRValueNumberingHashTable::Delete(numbers);
    // The last block computes the same sum as r1 but has no phi itself. It must keep its add, as
    // the value was withdrawn for good and not just for the block with the phi.
    EXPECT_EQ("r7 = cp.iadd r5, r6\nout r7\n", below.Text());
}

// Wraps the pass over a whole function list in the form the harness calls, with the value table
// and phi registers taken from its context.
CPassUnderTest ValueNumberingPass()
{
    return [](SPassContext& c) { return c.list.ValueNumbering(8, &c.table, c.phiRegisters); };
}

TEST(ValueNumbering, AcrossBlocks)
{
    struct SCase
    {
        const char* name;
        const char* listing;
        std::vector<const char*> present;
        std::vector<const char*> absent;
        size_t adds; // cp.iadd lines left
    };
    // In the first program the add before the if dominates the one inside it, so one add and a
    // copy remain. In the second the adds are in the two arms, neither of which dominates the
    // other, so both must stay and no copy may appear.
    const SCase cases[] = {
        {"a repeat in a dominated block",
         "func 0:\nr5 = cp.iadd r1, r2\nf30 = cmp r0, r1\nif f30\nr6 = cp.iadd r1, r2\nout r6\nendif\nout r5\n",
         {"= copy r"}, {}, 1},
        {"a sibling repeat stays",
         "func 0:\nf30 = cmp r0, r1\nif f30\nr6 = cp.iadd r1, r2\nout r6\nelse\nr7 = cp.iadd r1, r2\nout r7\nendif\n",
         {}, {"copy"}, 2},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const SHarnessResult result = RunPassHarness(kText, Program(c.listing, {0}), 1, ValueNumberingPass());
        EXPECT_TRUE(result.ok) << result.failure;
        for (const char* p : c.present)
        {
            EXPECT_NE(std::string::npos, result.after.find(p)) << result.after;
        }
        for (const char* a : c.absent)
        {
            EXPECT_EQ(std::string::npos, result.after.find(a)) << result.after;
        }
        size_t adds = 0;
        // Counts the adds left in the listing. Each search resumes one character after the last
        // hit.
        for (size_t at = result.after.find("cp.iadd"); at != std::string::npos; at = result.after.find("cp.iadd", at + 1))
        {
            ++adds;
        }
        EXPECT_EQ(c.adds, adds) << result.after;
    }
}

class ValueNumberingRuns : public ::testing::TestWithParam<uint32_t>
{
};

TEST_P(ValueNumberingRuns, GeneratedProgramsComputeTheSame)
{
    const uint32_t seed = GetParam();
    SRandomProgramOptions options;
    options.copies = true;
    // The seed determines the program, and its remainder by 3 varies the second argument from 1 to
    // 3. A failing seed can thus be repeated exactly.
    const SRandomProgram program = MakeRandomProgram(seed, 1 + seed % 3, options);
    const SHarnessResult result = RunPassHarness(kText, program, seed, ValueNumberingPass());
    EXPECT_TRUE(result.ok) << result.failure;
}

// The upper bound is exclusive, so the seeds run from 1 to 30.
INSTANTIATE_TEST_SUITE_P(Seeds, ValueNumberingRuns, ::testing::Range(1u, 31u));

// Repeats of channel-serial arithmetic fed by moves of constants in dominating and sibling blocks and
// in loops.
TEST(ValueNumbering, GeneratedConstantRepeats)
{
    SRandomProgramOptions options;
    options.constants = true;
    options.realFlow = true;
    unsigned int changed = 0;
    for (uint32_t seed = 1; seed < 21; ++seed)
    {
        SCOPED_TRACE(seed);
        // These programs run on core 7 and need the listing syntax of that core, so the shared one
        // for core 3 is not used.
        const SHarnessResult result = RunPassHarnessOnCore(7, CLIRText(7), MakeRandomProgram(seed, 1 + seed % 2, options),
                                                           seed, ValueNumberingPass());
        EXPECT_TRUE(result.ok) << result.failure;
        // Counts the programs whose listing the pass altered. Equal results alone would prove
        // little if the pass had found nothing to do, so at least 5 of the 20 must change.
        changed += result.before != result.after ? 1 : 0;
    }
    EXPECT_GE(changed, 5u);
}

// The generated programs give the pass work.
TEST(ValueNumbering, GeneratedProgramsChange)
{
    unsigned int changed = 0;
    SRandomProgramOptions options;
    options.copies = true;
    for (uint32_t seed = 1; seed < 11; ++seed)
    {
        const SHarnessResult result =
            RunPassHarness(kText, MakeRandomProgram(seed, 1, options), seed, ValueNumberingPass());
        EXPECT_TRUE(result.ok) << result.failure;
        changed += result.before != result.after ? 1 : 0;
    }
    // At least 3 of the 10 programs must come out altered, which keeps the equivalence runs above
    // from passing on programs without repeats.
    EXPECT_GE(changed, 3u);
}

} // namespace
