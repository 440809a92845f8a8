// The data-movement instruction: which cores and opcodes it is made for, its operand layouts, its
// predicates, its value-numbering key and SIMD8 reduction, and the EU code of its register and flag
// moves, read back through the kernel listing and run in the EU interpreter.
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "tests/lir/support/TestLIRInstruction.h"
#include "tools/EuInterpreter/EUMachine.h"
#include "kstd/GfxMem.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

using namespace GHAL3D;
using kerneltest::Platform;
using lirtest::Drop;

namespace
{

using Move = CGen4CommonDataMovementInstruction;

// Creates a move or records a test failure and returns null, so a caller that goes on to use the
// result should check it first. The caller owns the instruction and releases it with Drop. The
// count and perElement arguments matter for the multi-flag and indexed forms and stay 0 for the
// others.
Move* Make(uint32_t core, GEN4_COMMONIL_OPCODE opcode, unsigned int simd, unsigned int size, unsigned int count = 0,
           unsigned int perElement = 0)
{
    // Starts as null so that a refused creation hands null back to the caller.
    Move* made = nullptr;
    EXPECT_EQ(1u, Move::Create(Platform(core), opcode, simd, size, 0, false, false, count, perElement, made))
        << "opcode " << opcode << " at SIMD" << simd << " size " << size;
    return made;
}

// Collects the size of each register source in operand order. RegSource maps the ordinal among
// register sources to the operand index, which is needed because flag sources share the same size
// array.
std::vector<uint32_t> RegSourceSizes(const Move& m)
{
    std::vector<uint32_t> sizes;
    for (unsigned int i = 0; i < m.m_RegSourceCount; ++i)
    {
        sizes.push_back(m.m_pSourceSize[m.RegSource(i)]);
    }
    return sizes;
}

std::vector<std::string> Lines(lirtest::CContextHolder& holder)
{
    // Uses non-fatal checks, since the fatal ones of the test library work only in functions that
    // return void. With a listing error the result may be incomplete, and callers compare the line
    // count before they index.
    const kerneltest::SKernelListing listing = holder.Listing();
    EXPECT_TRUE(listing.error.empty()) << listing.error;
    std::vector<std::string> lines;
    for (size_t i = 0; i < listing.size(); ++i)
    {
        lines.push_back(listing[i].Line());
    }
    return lines;
}

// Whether the line starts with the text.
::testing::AssertionResult Starts(const std::string& line, const std::string& head)
{
    // Only the head is compared, because the options at the end of a line differ between cores. If
    // the line is shorter than the head, compare works on what there is and the check fails
    // normally.
    if (line.compare(0, head.size(), head) == 0)
    {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "\"" << line << "\" does not start with \"" << head << "\"";
}

// Creation answers 8 for a core outside the supported range and 2 for an opcode or count it does
// not accept. In both cases the output pointer must be null, so there is nothing to drop.
TEST(DataMovementCreate, CoresAndOpcodes)
{
    Move* m = nullptr;
    // 2 and 9 are the neighbours of the range; 3 and 8, its two ends, are accepted below.
    for (uint32_t core : {2u, 9u})
    {
        EXPECT_EQ(8u, Move::Create(Platform(core), GEN4_COMMONIL_COPYREG, 8, 1, m)) << "core " << core;
        EXPECT_EQ(nullptr, m);
    }
    for (uint32_t core : {3u, 8u})
    {
        ASSERT_EQ(1u, Move::Create(Platform(core), GEN4_COMMONIL_COPYREG, 8, 1, m)) << "core " << core;
        EXPECT_EQ(GEN4_LIR_DATA_MOVEMENT, m->m_Type);
        Drop(m);
    }
    // 30 is the first number past the opcodes that can be made, which run from 0 to 29 as the
    // predicate test shows. The other two lie further out.
    for (uint32_t opcode : {30u, 63u, 40u})
    {
        EXPECT_EQ(2u, Move::Create(Platform(6), static_cast<GEN4_COMMONIL_OPCODE>(opcode), 8, 1, m))
            << "opcode " << opcode;
        EXPECT_EQ(nullptr, m);
    }
    // The channel-parallel factory: the same layouts, the mode unused.
    ASSERT_EQ(1u, Move::Create(Platform(7), GEN4_COMMONIL_WRITEDUALSCRATCHREG, 4, 3, static_cast<CP_EXEC_MODE>(3), m));
    // The values agree with the layout table's row for the same opcode at execution size 4 and
    // size 3: payload 6 and scratch size 1. The mode argument changes neither.
    EXPECT_EQ(4u, m->m_ExecutionSize);
    EXPECT_EQ(6u, m->m_MRFCount);
    EXPECT_EQ(1u, m->GetScratchSize());
    Drop(m);
    // The channel-parallel factory has the same core check and must refuse core 9 in the same way.
    EXPECT_EQ(8u, Move::Create(Platform(9), GEN4_COMMONIL_COPYREG, 4, 1, static_cast<CP_EXEC_MODE>(3), m));
    EXPECT_EQ(nullptr, m);
    // The multi-flag forms need a flag count.
    EXPECT_EQ(2u, Move::Create(Platform(6), GEN4_COMMONIL_FLAGTOREG_MULTI, 16, 2, m));
    EXPECT_EQ(nullptr, m);
}

// Pins the operand layout that the conversion code relies on: how many slots each source and
// destination takes, how many message registers the payload needs and how much scratch space a
// write covers.
TEST(DataMovementLayout, ScratchWritesIndexedReadsAndMultiFlagForms)
{
    struct Case
    {
        GEN4_COMMONIL_OPCODE opcode;
        // The arguments for Make: execution size, registers, and for the counted forms the number
        // of flags or inputs and the registers per element.
        unsigned int simd, size, count, perElement;
        // Expected sizes of the register sources in order, where the first one of a scratch or
        // constant message is its header.
        std::vector<uint32_t> sources;
        // Message registers the payload takes, compared with m_MRFCount, and the scratch size the
        // instruction reports, which is 0 for the rows that write no scratch.
        uint32_t payload, scratch;
        // These count flag operands and not flags: the multi forms with two flags still have one
        // flag operand, which holds both slots.
        unsigned int flagSources, flagDests;
        std::vector<uint32_t> dests; // register destination sizes
    };
    // Row 2, a dual write at SIMD8 of size 3, has header, offsets and data of 1, 3 and 3
    // registers, so its payload is 1 + 3 + 3 = 7. The spill in row 3 has two data registers but a
    // payload of 2, because it sends one register per message. An indirect read with two inputs
    // lists index, table and offset first, {1, 2, 1}, and then one entry per input.
    const Case cases[] = {
        {GEN4_COMMONIL_WRITEDUALSCRATCHREG, 4, 3, 0, 0, {2, 1, 1}, 6, 1, 0, 0, {}},
        {GEN4_COMMONIL_WRITEDUALSCRATCHREG, 8, 3, 0, 0, {1, 3, 3}, 7, 3, 0, 0, {}},
        {GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_SPILL_I, 16, 2, 0, 0, {1, 2}, 2, 2, 0, 0, {}},
        {GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_SPILL_I, 4, 2, 0, 0, {2, 2}, 2, 1, 0, 0, {}},
        {GEN4_COMMONIL_WRITEBLOCKSCRATCHREG, 4, 2, 0, 0, {2, 2, 2}, 4, 2, 0, 0, {}},
        {GEN4_COMMONIL_READBLOCKSCRATCHREG_FILL_I, 16, 2, 0, 0, {1}, 1, 0, 0, 0, {2}},
        {GEN4_COMMONIL_LOADSCATTEREDCONSTANT, 16, 2, 0, 0, {1, 2}, 3, 0, 0, 0, {2}},
        {GEN4_COMMONIL_LOADDUALCONSTANT, 4, 1, 0, 0, {2, 1}, 4, 0, 0, 0, {1}},
        {GEN4_COMMONIL_LOADINDIRECTINPUT, 8, 1, 0, 2, {1, 2, 1}, 0, 0, 0, 0, {1}},
        {GEN4_COMMONIL_LOADINDIRECTINPUT, 8, 1, 2, 2, {1, 2, 1, 1, 1}, 0, 0, 0, 0, {1}},
        {GEN4_COMMONIL_LOOKUPTABLE, 8, 1, 3, 2, {1, 1, 1}, 0, 0, 0, 0, {2}},
        {GEN4_COMMONIL_FLAGTOREG, 16, 2, 0, 0, {}, 0, 0, 1, 0, {2}},
        {GEN4_COMMONIL_REGTOFLAG, 16, 2, 0, 0, {2}, 0, 0, 0, 1, {}},
        {GEN4_COMMONIL_FLAGTOREG_MULTI, 16, 2, 2, 0, {}, 0, 0, 1, 0, {2, 2}},
        {GEN4_COMMONIL_REGTOFLAG_MULTI, 16, 2, 2, 0, {2, 2}, 0, 0, 0, 1, {}},
        {GEN4_COMMONIL_COPYFLAG, 16, 1, 0, 0, {}, 0, 0, 1, 1, {}},
        {GEN4_COMMONIL_IRAMP_I, 16, 2, 0, 0, {}, 0, 0, 0, 0, {2}},
    };
    for (const Case& c : cases)
    {
        Move* m = Make(6, c.opcode, c.simd, c.size, c.count, c.perElement);
        // Fatal, because the checks that follow read through the pointer.
        ASSERT_NE(nullptr, m);
        SCOPED_TRACE("opcode " + std::to_string(c.opcode) + " SIMD" + std::to_string(c.simd));
        EXPECT_EQ(c.sources, RegSourceSizes(*m));
        EXPECT_EQ(c.payload, m->m_MRFCount);
        EXPECT_EQ(c.scratch, m->GetScratchSize());
        EXPECT_EQ(c.flagSources, m->m_FlagSourceCount);
        EXPECT_EQ(c.flagDests, m->m_FlagDestCount);
        std::vector<uint32_t> dests;
        // RegDest does for destinations what RegSource does for sources: it skips flag
        // destinations, so rows that produce a flag expect an empty list here.
        for (unsigned int j = 0; j < m->m_RegDestCount; ++j)
        {
            dests.push_back(m->m_pDestSize[m->RegDest(j)]);
        }
        EXPECT_EQ(c.dests, dests);
        Drop(m);
    }
    // Two flags at SIMD16: the flag operand holds both slots.
    Move* multi = Make(6, GEN4_COMMONIL_FLAGTOREG_MULTI, 16, 2, 2);
    ASSERT_NE(nullptr, multi);
    EXPECT_EQ(2u, multi->m_pSourceSize[0]);
    // Two flags make 2 source slots, and two registers for each flag make 4 destination slots.
    EXPECT_EQ(2u + 4u, multi->m_SourceSlotCount + multi->m_DestSlotCount);
    Drop(multi);
}

// Checks each predicate against all 30 opcodes, so a predicate that wrongly includes an opcode
// fails just like one that misses it.
TEST(DataMovementPredicates, OneTableOfOpcodes)
{
    using Pred = bool (Move::*)() const;
    struct Row
    {
        const char* name;
        Pred pred;
        // The opcodes for which the predicate must answer true; for every other opcode below 30 it
        // must answer false. The rows may overlap: 16 is both a register spill and an output, and
        // 3 appears in both constant-load rows.
        std::vector<unsigned int> trueFor;
    };
    const Row rows[] = {
        {"copy", &Move::IsCopyInstruction, {19, 20}},
        {"reg spill/fill", &Move::IsRegSpillFillInstruction, {10, 16}},
        {"flag spill/fill", &Move::IsFlagSpillFillInstruction, {21, 22, 23, 24}},
        {"constant-buffer load", &Move::IsConstantBufferLoadInstruction, {3, 4}},
        {"indirect constant load", &Move::IsIndirectConstantBufferLoadInstruction, {3, 5}},
        {"output", &Move::IsOutputInstruction, {13, 14, 15, 16, 17, 18}},
        {"scratch read", &Move::IsReadScratchRegInstruction, {6, 7, 8, 9, 10, 11, 12}},
        {"reducible", &Move::IsSimdReducible, {19}},
        {"lookup table", &Move::IsIndexedInputLookupTableInstruction, {29}},
        {"indirect input", &Move::IsLoadIndirectInstruction, {28}},
        {"replicate component", &Move::IsReplicateComponentInstruction, {26}},
        {"replicate vector", &Move::IsReplicateVectorInstruction, {27}},
    };
    // Indexed by opcode number, one instruction each, and kept to the end of the test because the
    // checks after the table use them again.
    std::vector<Move*> made(30, nullptr);
    for (unsigned int op = 0; op < 30; ++op)
    {
        // These four opcodes describe several flags or inputs and are given a count and an element
        // size of 1; the others are made with zeros.
        const bool counted = op == 22 || op == 24 || op == 28 || op == 29;
        made[op] = Make(6, static_cast<GEN4_COMMONIL_OPCODE>(op), 8, 1, counted ? 1 : 0, counted ? 1 : 0);
        ASSERT_NE(nullptr, made[op]) << op;
    }
    for (const Row& row : rows)
    {
        for (unsigned int op = 0; op < 30; ++op)
        {
            bool expected = false;
            for (unsigned int t : row.trueFor)
            {
                // Linear search of the short list; the result is true when the opcode appears in
                // it.
                expected = expected || t == op;
            }
            EXPECT_EQ(expected, (made[op]->*row.pred)()) << row.name << " of opcode " << op;
        }
    }
    // Opcodes whose sources have to stay live longer than the usual rule; the two copies below are
    // the counterexamples.
    for (unsigned int op : {1u, 3u, 5u, 6u, 7u, 9u, 26u, 27u})
    {
        EXPECT_TRUE(made[op]->ExtendSourceLiveRanges()) << op;
    }
    for (unsigned int op : {19u, 20u})
    {
        EXPECT_FALSE(made[op]->ExtendSourceLiveRanges()) << op;
    }
    // A constant load refuses a source reduced to SIMD8, while a register copy accepts one as long
    // as its scalar value allows it.
    EXPECT_FALSE(made[3]->IsSimdReducedSourceAcceptable());
    EXPECT_TRUE(made[19]->IsSimdReducedSourceAcceptable());
    // 5 is neither zero nor all ones, so the copy must refuse the reduced source; with all ones,
    // set below, it accepts again.
    made[19]->m_ScalarValue = 5;
    EXPECT_FALSE(made[19]->IsSimdReducedSourceAcceptable()) << "a copy of a value that is not all-or-none";
    made[19]->m_ScalarValue = 0xFFFFFFFFu;
    EXPECT_TRUE(made[19]->IsSimdReducedSourceAcceptable());
    for (Move*& m : made)
    {
        Drop(m);
    }
}

// Reducing a SIMD16 copy of a uniform value gives a new 8-wide instruction in the given list and
// leaves the original to its owner. That is why the test drops the wide copy itself but frees the
// narrow one through the list.
TEST(DataMovementReduction, Simd16CopyBecomesANoMaskSimd8ScalarCopy)
{
    CGen4LIRInstructionList* list = nullptr;
    ASSERT_EQ(1u, CGen4LIRInstructionList::Create(list));
    Move* wide = Make(7, GEN4_COMMONIL_COPYREG, 16, 2);
    wide->m_pSourceSlots[0] = 40;
    wide->m_pSourceSlots[1] = 41;
    wide->m_pDestSlots[0] = 50;
    wide->m_pDestSlots[1] = 51;
    // Sets one mask flag and one unrelated flag, to show that the reduction replaces the first and
    // carries the second over.
    wide->m_Flags.Value = SGen4LIRInstructionFlags::kNoCMask | SGen4LIRInstructionFlags::kFamily0;
    wide->m_ScalarValue = 0xFFFFFFFFu;
    Move* narrow = wide->ReduceInstructionToSimd8(Platform(7), list);
    ASSERT_NE(nullptr, narrow);
    EXPECT_EQ(1u, list->GetInstructionCount());
    EXPECT_EQ(8u, narrow->m_ExecutionSize);
    EXPECT_EQ(GEN4_COMMONIL_COPYREG, narrow->GetOpcode());
    // The source pair g40 and g41 shrinks to g40 alone. With the scalar mark and component 0, all
    // eight channels read dword 0 of it, which is enough because the value is the same in every
    // channel.
    EXPECT_EQ(1u, narrow->m_SourceSlotCount);
    EXPECT_EQ(40u, narrow->m_pSourceSlots[0]);
    EXPECT_EQ(1u, narrow->m_pReplicateScalar[0]);
    EXPECT_EQ(0u, narrow->m_pReplicatedComponent[0]);
    EXPECT_EQ(50u, narrow->m_pDestSlots[0]);
    // Under NoMask the eight channels are written whatever the channel enables are, so the reduced
    // value is complete even where channels are disabled.
    EXPECT_EQ(SGen4LIRInstructionFlags::kNoMask | SGen4LIRInstructionFlags::kFamily0, narrow->m_Flags.Value)
        << "NoCMask gives way to NoMask";
    EXPECT_EQ(4u, narrow->m_SimdReductionState);
    EXPECT_EQ(0xFFFFFFFFu, narrow->m_ScalarValue);

    // A copy that is already 8 wide cannot be reduced: the answer is null and the list keeps its
    // single entry. This copy never entered the list, so the test drops it.
    Move* simd8 = Make(7, GEN4_COMMONIL_COPYREG, 8, 1);
    EXPECT_EQ(nullptr, simd8->ReduceInstructionToSimd8(Platform(7), list));
    EXPECT_EQ(1u, list->GetInstructionCount()) << "nothing added";
    Drop(simd8);
    Drop(wide);
    CGen4LIRInstructionList::Delete(list);
}

// Shows which destinations enter the SIMD mask table and with which value. The three steps share
// one table, so their order matters: the block read comes first, while the used extent is still 0.
TEST(DataMovementSimdMasks, BlockReadsLeaveTheTableAndTwoFlagValuesTakeOneAndTwo)
{
    CSimdMaskTable table;
    Move* read = Make(6, GEN4_COMMONIL_READBLOCKSCRATCHREG_I, 16, 2);
    read->m_pDestSlots[0] = 4;
    read->m_pDestSlots[1] = 5;
    // The first argument is the ordinal of the destination operand and not a register number.
    read->UpdateRegDestinationSimdMaskTable(0, table);
    EXPECT_EQ(0u, table.GetUsedExtent()) << "a block read is not an intermediate destination";
    Drop(read);
    Move* copy = Make(6, GEN4_COMMONIL_COPYREG, 16, 2);
    copy->m_pDestSlots[0] = 4;
    copy->m_pDestSlots[1] = 5;
    copy->UpdateRegDestinationSimdMaskTable(0, table);
    EXPECT_EQ(1u, table.GetElement(4)) << "the base rule: a SIMD16 pair";
    EXPECT_EQ(1u, table.GetElement(5));
    Drop(copy);
    Move* spill = Make(6, GEN4_COMMONIL_FLAGTOREG_MULTI, 16, 2, 2);
    // Registers 30 and 31 take the first flag's value and 32 and 33 the second's.
    for (unsigned int s = 0; s < 4; ++s)
    {
        spill->m_pDestSlots[s] = 30 + s;
    }
    spill->UpdateRegDestinationSimdMaskTable(0, table);
    spill->UpdateRegDestinationSimdMaskTable(1, table);
    // The instruction has two destination operands, so ordinal 2 does not exist and the call must
    // change nothing. The extent check below confirms it: 34 is one past register 33.
    spill->UpdateRegDestinationSimdMaskTable(2, table);
    // Each flag's register pair gets its own number, 1 for the first and 2 for the second, unlike
    // the plain SIMD16 copy above.
    const unsigned char expected[4] = {1, 1, 2, 2};
    for (unsigned int r = 0; r < 4; ++r)
    {
        EXPECT_EQ(expected[r], table.GetElement(30 + r)) << "register " << 30 + r;
    }
    EXPECT_EQ(34u, table.GetUsedExtent()) << "nothing past the last destination";
    Drop(spill);
}

// Two scratch reads may share a value number only when no scratch write lies between them. The
// count of writes seen so far is part of the key for this reason.
TEST(DataMovementKey, ScratchCountsSeparateAndOversizedGetsNone)
{
    SGen4LIRValueNumberingHashKey* keys[3] = {};
    // The first two reads see one write each and the third sees two; in all else the reads are
    // identical.
    const uint32_t counts[3] = {1, 1, 2};
    for (int k = 0; k < 3; ++k)
    {
        Move* read = Make(6, GEN4_COMMONIL_READBLOCKSCRATCHREG_I, 8, 1);
        read->m_pSourceSlots[0] = 3;
        read->m_pImmediates[0] = 16;
        // Marks immediate 0 as a real immediate source, so its value, 16, is taken into the key.
        read->m_ImmediateSources.SetGrowing(0);
        read->SetNumTemporaryScratchSpaceWrites(counts[k]);
        ASSERT_EQ(1u, read->CreateHashKey(keys[k]));
        ASSERT_NE(nullptr, keys[k]);
        // The read is dropped before its key is used: the key holds copies of the members it
        // compares and outlives its instruction.
        Drop(read);
    }
    const uint32_t size = ValueNumberingHashKeySize(GEN4_LIR_DATA_MOVEMENT);
    // The comparison covers every byte of the key, including the parts this opcode does not use,
    // so key creation must fill those identically for equal instructions.
    EXPECT_EQ(0, memcmp(keys[0], keys[1], size)) << "equal reads, equal keys";
    EXPECT_NE(0, memcmp(keys[0], keys[2], size)) << "a scratch write between them parts the keys";
    const auto* key = static_cast<const SGen4CommonDataMovementValueNumberingHashKey*>(keys[0]);
    EXPECT_EQ(GEN4_COMMONIL_READBLOCKSCRATCHREG_I, key->Members[0]);
    EXPECT_EQ(16u, key->Immediates[0]);
    EXPECT_EQ(3u, key->SourceSlots[0]);
    for (auto*& k : keys)
    {
        SGen4LIRValueNumberingHashKey::Delete(k);
    }
    // 34 indexed inputs: 37 register sources, one more than the key holds.
    Move* wide = Make(6, GEN4_COMMONIL_LOADINDIRECTINPUT, 8, 1, 34, 1);
    SGen4LIRValueNumberingHashKey* none = nullptr;
    // 34 inputs plus index, table and offset make 37 sources. The refusal answers 2 and leaves the
    // pointer null, and a caller has to treat such an instruction as one that cannot be numbered.
    EXPECT_EQ(2u, wide->CreateHashKey(none));
    EXPECT_EQ(nullptr, none);
    Drop(wide);
    // 33 inputs: 36 register sources and 36 slots fit; the 36 immediates are not immediate sources.
    Move* fits = Make(6, GEN4_COMMONIL_LOADINDIRECTINPUT, 8, 1, 33, 1);
    // 33 + 3 = 36 sources is the largest count that still fits.
    ASSERT_EQ(1u, fits->CreateHashKey(none));
    SGen4LIRValueNumberingHashKey::Delete(none);
    Drop(fits);
    // A table of 72 source slots.
    Move* table = Make(6, GEN4_COMMONIL_LOOKUPTABLE, 8, 1, 72, 1);
    // The table has one slot per input, so 72 inputs go far past the limit. The pointer was used
    // for the key deleted above and must read null after the refusal.
    EXPECT_EQ(2u, table->CreateHashKey(none));
    EXPECT_EQ(nullptr, none);
    Drop(table);
}

// Runs on cores 3, 7 and 8, as instantiated below.
class DataMovementMoves : public ::testing::TestWithParam<uint32_t>
{
protected:
    uint32_t Core() const { return GetParam(); }
};

// Covers what an 8-wide copy emits for each source region, that a copy onto itself emits nothing,
// and that widths 1 and 2 are refused.
TEST_P(DataMovementMoves, CopyRegRegionsAndRefusedSizes)
{
    {
        lirtest::CContextHolder holder(Core());
        Move* copy = Make(Core(), GEN4_COMMONIL_COPYREG, 8, 1);
        copy->m_pSourceSlots[0] = 12;
        copy->m_pDestSlots[0] = 12;
        // Source and destination are both g12. The conversion still answers 1: having nothing to
        // emit counts as success.
        EXPECT_EQ(1u, copy->Convert(holder.Context()));
        EXPECT_TRUE(Lines(holder).empty()) << "coalesced copy";
        Drop(copy);
    }
    for (unsigned int simd : {1u, 2u})
    {
        lirtest::CContextHolder holder(Core());
        Move* copy = Make(Core(), GEN4_COMMONIL_COPYREG, simd, 1);
        copy->m_pSourceSlots[0] = 12;
        copy->m_pDestSlots[0] = 13;
        // Execution sizes 1 and 2 answer 2, and the stream must stay empty.
        EXPECT_EQ(2u, copy->Convert(holder.Context())) << simd;
        EXPECT_TRUE(Lines(holder).empty());
        Drop(copy);
    }
    struct Case
    {
        // The two replication marks choose the region: scalar repeats one dword (<0;1,0>), vector
        // repeats four (<0;4,1>), and neither reads the register straight through (<8;8,1>).
        bool scalar, vector;
        // The dword at which the region starts. The listing prints it as the subregister, so
        // component 2 shows as r12.2.
        unsigned int component;
        const char* head;
    };
    for (const Case& c : {Case{false, true, 0, "mov (8) r13.0<1>:ud r12.0<0;4,1>:ud"},
                          Case{true, false, 0, "mov (8) r13.0<1>:ud r12.0<0;1,0>:ud"},
                          Case{true, false, 2, "mov (8) r13.0<1>:ud r12.2<0;1,0>:ud"},
                          Case{false, false, 0, "mov (8) r13.0<1>:ud r12.0<8;8,1>:ud"}})
    {
        lirtest::CContextHolder holder(Core());
        Move* copy = Make(Core(), GEN4_COMMONIL_COPYREG, 8, 1);
        copy->m_pSourceSlots[0] = 12;
        copy->m_pDestSlots[0] = 13;
        copy->m_pReplicateScalar[0] = c.scalar;
        copy->m_pReplicateVector[0] = c.vector;
        copy->m_pReplicatedComponent[0] = c.component;
        EXPECT_EQ(1u, copy->Convert(holder.Context()));
        const std::vector<std::string> lines = Lines(holder);
        ASSERT_EQ(1u, lines.size());
        EXPECT_TRUE(Starts(lines[0], c.head));
        // The printed subregister counts dwords, while the encoded field counts bytes: component 2
        // is 2 x 4 = 8. Only this case has a nonzero offset with which to tell the two apart.
        if (c.component == 2)
        {
            const kerneltest::SKernelListing listing = holder.Listing();
            EXPECT_EQ(8u, listing[0].Get(G4HDL::EUField::SrcField(0, G4HDL::EUField::Src::SubReg)))
                << "two dwords further, in bytes";
        }
        Drop(copy);
    }
}

// Checks the moves in two ways: their text and order, and then, by running them, that no source
// register is overwritten before it has been read.
TEST_P(DataMovementMoves, CopyRegMovesEveryRegister)
{
    struct Case
    {
        unsigned int simd, size;
        // First source and first destination register; the runs are consecutive and `size`
        // registers long, so they overlap when the distance is smaller than the size.
        uint32_t src, dst;
        std::vector<std::string> heads;
    };
    // At SIMD16 a pair goes in one 16-wide move and an odd register follows in an 8-wide one. From
    // g10 to g11 with size 2 the pair is split and g11 is copied to g12 first; in the other order
    // g11 would already hold g10's data.
    const Case cases[] = {
        {16, 3, 10, 20,
         {"mov (16) r20.0<1>:ud r10.0<8;8,1>:ud", "mov (8) r22.0<1>:ud r12.0<8;8,1>:ud"}},
        {8, 2, 10, 20, {"mov (8) r20.0<1>:ud r10.0<8;8,1>:ud", "mov (8) r21.0<1>:ud r11.0<8;8,1>:ud"}},
        {4, 2, 10, 20, {"mov (4) r20.0<1>:ud r10.0<4;4,1>:ud", "mov (4) r21.0<1>:ud r11.0<4;4,1>:ud"}},
        // Overlapping from above: last register first.
        {8, 3, 10, 11,
         {"mov (8) r13.0<1>:ud r12.0<8;8,1>:ud", "mov (8) r12.0<1>:ud r11.0<8;8,1>:ud",
          "mov (8) r11.0<1>:ud r10.0<8;8,1>:ud"}},
        {16, 2, 10, 11, {"mov (8) r12.0<1>:ud r11.0<8;8,1>:ud", "mov (8) r11.0<1>:ud r10.0<8;8,1>:ud"}},
        // Overlapping from below: in order.
        {16, 2, 11, 10, {"mov (16) r10.0<1>:ud r11.0<8;8,1>:ud"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("SIMD" + std::to_string(c.simd) + " size " + std::to_string(c.size) + " g" +
                     std::to_string(c.src) + " to g" + std::to_string(c.dst));
        lirtest::CContextHolder holder(Core());
        Move* copy = Make(Core(), GEN4_COMMONIL_COPYREG, c.simd, c.size);
        for (unsigned int r = 0; r < c.size; ++r)
        {
            copy->m_pSourceSlots[r] = c.src + r;
            copy->m_pDestSlots[r] = c.dst + r;
        }
        EXPECT_EQ(1u, copy->Convert(holder.Context()));
        const std::vector<std::string> lines = Lines(holder);
        // Fatal, as the loop below indexes the expected heads by line number.
        ASSERT_EQ(c.heads.size(), lines.size());
        for (size_t k = 0; k < lines.size(); ++k)
        {
            EXPECT_TRUE(Starts(lines[k], c.heads[k]));
        }
        // Run it: every destination register gets its source register's dwords as they were.
        eutest::CEUMachine machine(Core());
        const kerneltest::SKernelListing listing = holder.Listing();
        std::vector<G4HDL::SEUInstruction> program;
        for (size_t k = 0; k < listing.size(); ++k)
        {
            program.push_back(listing[k].native);
        }
        ASSERT_TRUE(machine.Load(program)) << machine.LoadError();
        // The moves contain no message that ends the thread, so the interpreter is told to stop
        // after the last instruction.
        machine.SetEndAtProgramEnd(true);
        // A 4-wide copy also runs with eight channels dispatched; only the 16-wide cases need all
        // sixteen.
        machine.SetDispatchMask(c.simd == 16 ? 0xFFFF : 0xFF);
        for (unsigned int r = 0; r < 8; ++r)
        {
            for (unsigned int d = 0; d < 8; ++d)
            {
                // Each dword names its own place: g10.3 holds 0x100 x 10 + 3 = 0xA03. Registers 8
                // to 15 cover the sources and the overlapping destinations.
                machine.SetGrfDword(8 + r, d, 0x100 * (8 + r) + d);
                // Registers 18 to 25 cover the separate destinations, g20 on, with a pattern no
                // source has, so a register that was not written shows up.
                machine.SetGrfDword(18 + r, d, 0xDEAD0000u + 0x100 * (18 + r) + d);
            }
        }
        const uint32_t past = c.dst + c.size;
        // The register after the destination run gets a marker unless it is itself a source. For
        // g11 to g10 with size 2 it is g12, the second source, and a marker there would destroy
        // the data to be copied.
        const bool pastIsSource = past >= c.src && past < c.src + c.size;
        if (!pastIsSource)
        {
            machine.SetGrfDword(past, 0, 0xDEADBEEFu);
        }
        const eutest::SEURunResult run = machine.Run();
        ASSERT_EQ(eutest::EEURunStatus::Ended, run.Status) << run.Message;
        // A 4-wide move writes dwords 0 to 3 only, so the upper half of each register is left out
        // of the comparison.
        const unsigned int width = c.simd == 4 ? 4 : 8;
        for (unsigned int r = 0; r < c.size; ++r)
        {
            for (unsigned int d = 0; d < width; ++d)
            {
                // The expected value is the pattern loaded before the run. In the overlapping
                // cases this fails if a move read a register that an earlier one had already
                // replaced.
                EXPECT_EQ(0x100 * (c.src + r) + d, machine.GrfDword(c.dst + r, d)) << "r" << c.dst + r << "." << d;
            }
        }
        if (!pastIsSource)
        {
            EXPECT_EQ(0xDEADBEEFu, machine.GrfDword(past, 0)) << "nothing moved past the run";
        }
        Drop(copy);
    }
}

// Covers the three ways a flag moves: flag to flag, flag to registers as 0 or 1 per channel, and
// registers back to a flag through a compare.
TEST_P(DataMovementMoves, FlagCopyAndFlagRegisterConversions)
{
    // The width makes no difference to a flag copy: the 16 flag bits go as one word in a single
    // one-channel move. It runs under NoMask, so the state of channel 0 cannot suppress it.
    for (unsigned int simd : {8u, 16u})
    {
        lirtest::CContextHolder holder(Core());
        Move* copy = Make(Core(), GEN4_COMMONIL_COPYFLAG, simd, 1);
        // A flag slot n stands for f0.n, so this copies f0.1 to f0.0.
        copy->m_pSourceSlots[0] = 1;
        copy->m_pDestSlots[0] = 0;
        EXPECT_EQ(1u, copy->Convert(holder.Context()));
        const std::vector<std::string> lines = Lines(holder);
        ASSERT_EQ(1u, lines.size());
        EXPECT_TRUE(Starts(lines[0], "mov (1) f0.0<1>:uw f0.1<0;1,0>:uw { Align1, NoMask")) << simd;
        Drop(copy);
    }
    {
        lirtest::CContextHolder holder(Core());
        Move* spill = Make(Core(), GEN4_COMMONIL_FLAGTOREG, 16, 2);
        spill->m_pSourceSlots[0] = 1;
        spill->m_pDestSlots[0] = 30;
        spill->m_pDestSlots[1] = 31;
        EXPECT_EQ(1u, spill->Convert(holder.Context()));
        const kerneltest::SKernelListing listing = holder.Listing();
        // The registers are cleared first and then set to 1 where f0.1 holds. In the opposite
        // order the clearing move would erase the ones.
        ASSERT_EQ(2u, listing.size());
        EXPECT_TRUE(Starts(listing[0].Line(), "mov (16) r30.0<1>:ud 0x00000000:ud")) << listing[0].Line();
        EXPECT_TRUE(Starts(listing[1].Line(), "(+f0.1.xyzw ) mov (16) r30.0<1>:ud 0x00000001:ud")) << listing[1].Line();
        for (size_t k = 0; k < 2; ++k)
        {
            EXPECT_EQ(Core() == 8 ? 0u : 2u, listing[k].Get(G4HDL::EUField::CompressionControl))
                << "compressed (quarter 1 on core 8)";
        }
        Drop(spill);
    }
    {
        lirtest::CContextHolder holder(Core());
        Move* fill = Make(Core(), GEN4_COMMONIL_REGTOFLAG, 8, 1);
        fill->m_pSourceSlots[0] = 30;
        fill->m_pDestSlots[0] = 1;
        // The instruction's NoMask flag must reach the compare; with it the flag bits of disabled
        // channels are rebuilt too.
        fill->m_Flags.Value = SGen4LIRInstructionFlags::kNoMask;
        EXPECT_EQ(1u, fill->Convert(holder.Context()));
        const std::vector<std::string> lines = Lines(holder);
        ASSERT_EQ(1u, lines.size());
        // Every channel of g30 that is not zero sets its bit in f0.1, and the register result goes
        // to null.
        EXPECT_TRUE(Starts(lines[0], "cmp.nz.f0.1 (8) null.0<1>:ud r30.0<8;8,1>:ud 0x00000000:ud { Align1,")) << lines[0];
        EXPECT_NE(std::string::npos, lines[0].find("NoMask")) << lines[0];
        Drop(fill);
    }
}

// A spill and a fill of two flags, converted into one holder so that the listing shows all six
// instructions in order: two per flag for the spill and one per flag for the fill.
TEST_P(DataMovementMoves, TwoFlagsSpillAndFillAsPairsPerFlag)
{
    lirtest::CContextHolder holder(Core());
    Move* spill = Make(Core(), GEN4_COMMONIL_FLAGTOREG_MULTI, 16, 2, 2);
    spill->m_pSourceSlots[0] = 0;
    spill->m_pSourceSlots[1] = 1;
    for (unsigned int s = 0; s < 4; ++s)
    {
        // The slots run flag by flag: g30 and g31 for f0.0, g32 and g33 for f0.1.
        spill->m_pDestSlots[s] = 30 + s;
    }
    EXPECT_EQ(1u, spill->Convert(holder.Context()));
    Move* fill = Make(Core(), GEN4_COMMONIL_REGTOFLAG_MULTI, 16, 2, 2);
    for (unsigned int s = 0; s < 4; ++s)
    {
        fill->m_pSourceSlots[s] = 30 + s;
    }
    fill->m_pDestSlots[0] = 0;
    fill->m_pDestSlots[1] = 1;
    EXPECT_EQ(1u, fill->Convert(holder.Context()));
    const kerneltest::SKernelListing listing = holder.Listing();
    ASSERT_EQ(6u, listing.size());
    const char* heads[6] = {"mov (16) r30.0<1>:ud 0x00000000:ud",         "(+f0.0.xyzw ) mov (16) r30.0<1>:ud 0x00000001:ud",
                            "mov (16) r32.0<1>:ud 0x00000000:ud",         "(+f0.1.xyzw ) mov (16) r32.0<1>:ud 0x00000001:ud",
                            "cmp.nz.f0.0 (16) null.0<1>:ud r30.0", "cmp.nz.f0.1 (16) null.0<1>:ud r32.0"};
    // The first flag's instructions carry code 2 and the second flag's code 1, in the spill and in
    // the fill alike.
    const uint32_t controls[6] = {2, 2, 1, 1, 2, 1};
    for (size_t k = 0; k < 6; ++k)
    {
        EXPECT_TRUE(Starts(listing[k].Line(), heads[k]));
        // Core 8 reads this field as quarter control, so these codes are compared on cores 3 and 7
        // only.
        if (Core() != 8)
        {
            EXPECT_EQ(controls[k], listing[k].Get(G4HDL::EUField::CompressionControl)) << listing[k].Line();
        }
    }
    Drop(spill);
    Drop(fill);
}

// Covers the moves that produce a value per channel without a plain register copy: the integer
// ramp, one component for all channels, and one vec4 for both halves.
TEST_P(DataMovementMoves, IntegerRampAndReplicates)
{
    {
        lirtest::CContextHolder holder(Core());
        Move* ramp = Make(Core(), GEN4_COMMONIL_IRAMP_I, 16, 2);
        ramp->m_pDestSlots[0] = 40;
        ramp->m_pDestSlots[1] = 41;
        EXPECT_EQ(1u, ramp->Convert(holder.Context()));
        // One packed-vector move per register (0x76543210:V: element i in bits 4i to 4i + 3), the
        // second under second-half control and raised by 8.
        const kerneltest::SKernelListing listing = holder.Listing();
        ASSERT_EQ(3u, listing.size());
        // The packed vector can count to 7 only, so the second register starts with the same 0 to
        // 7 and a separate add of 8 completes it.
        const uint32_t immediates[3] = {0x76543210u, 0x76543210u, 8};
        for (size_t k = 0; k < 3; ++k)
        {
            // The last dword of an instruction holds its 32-bit immediate.
            EXPECT_EQ(immediates[k], listing[k].native.DW[3]) << k;
            // Size code 3 stands for eight channels; the ramp is built register by register even
            // at SIMD16.
            EXPECT_EQ(3u, listing[k].Get(G4HDL::EUField::ExecSize)) << k;
        }
        EXPECT_EQ(uint32_t(G4HDL::EU_REGISTER_TYPE_V), listing[0].Get(G4HDL::EUField::Src0Type));
        EXPECT_EQ(uint32_t(G4HDL::EU_REGISTER_TYPE_V), listing[1].Get(G4HDL::EUField::Src0Type));
        EXPECT_EQ(uint32_t(G4HDL::EU_OPCODE_ADD), listing[2].Opcode());
        EXPECT_TRUE(Starts(listing[2].Line(), "add (8) r41.0<1>:ud r41.0<8;8,1>:ud 0x00000008:ud"));
        Drop(ramp);

        // Run: channel c of each register gets element c, so the first register holds 0 to 7 and
        // the second 8 to 15.
        eutest::CEUMachine machine(Core());
        std::vector<G4HDL::SEUInstruction> program;
        for (size_t k = 0; k < listing.size(); ++k)
        {
            program.push_back(listing[k].native);
        }
        ASSERT_TRUE(machine.Load(program)) << machine.LoadError();
        machine.SetEndAtProgramEnd(true);
        // All sixteen channels are on: the second register's moves run under channels 8 to 15 and
        // would write nothing with 0xFF.
        machine.SetDispatchMask(0xFFFF);
        const eutest::SEURunResult run = machine.Run();
        ASSERT_EQ(eutest::EEURunStatus::Ended, run.Status) << run.Message;
        for (unsigned int c = 0; c < 16; ++c)
        {
            // Channel 13, for example, is g41.5: the vector gives 5 and the add makes it 13.
            EXPECT_EQ(c, machine.GrfDword(40 + c / 8, c % 8)) << "channel " << c;
        }
        // A single register: one move.
        lirtest::CContextHolder one(Core());
        Move* single = Make(Core(), GEN4_COMMONIL_IRAMP_I, 8, 1);
        single->m_pDestSlots[0] = 40;
        EXPECT_EQ(1u, single->Convert(one.Context()));
        // The add belongs to the second register, so a one-register ramp is complete after its
        // vector move.
        EXPECT_EQ(1u, Lines(one).size());
        Drop(single);
    }
    {
        lirtest::CContextHolder holder(Core());
        Move* ramp = Make(Core(), GEN4_COMMONIL_IRAMP_I, 16, 3);
        // The ramp covers one or two registers; a third is refused before anything is emitted.
        EXPECT_EQ(2u, ramp->Convert(holder.Context()));
        EXPECT_TRUE(Lines(holder).empty());
        Drop(ramp);
    }
    struct Case
    {
        // The two message registers that receive the component; whether they are adjacent decides
        // the number of moves.
        uint32_t first, second;
        std::vector<std::string> heads;
    };
    // m5 and m9 need an 8-wide move each, while m5 and m6 are neighbours and one 16-wide move
    // writes both.
    for (const Case& c : {Case{5, 9, {"mov (8) m5.0<1>:ud r12.1<0;1,0>:ud", "mov (8) m9.0<1>:ud r12.1<0;1,0>:ud"}},
                          Case{5, 6, {"mov (16) m5.0<1>:ud r12.1<0;1,0>:ud"}}})
    {
        lirtest::CContextHolder holder(Core());
        Move* rep = Make(Core(), GEN4_COMMONIL_REPLICATECOMPONENT, 16, 2);
        rep->m_pSourceSlots[0] = 12;
        rep->m_pReplicatedComponent[0] = 1;
        // With direct message-register slots set, the result goes to m_FirstMRF and m_SecondMRF,
        // so no destination slots are filled in here.
        rep->m_DirectMRFSlotCount = 2;
        rep->m_FirstMRF = c.first;
        rep->m_SecondMRF = c.second;
        EXPECT_EQ(1u, rep->Convert(holder.Context()));
        const std::vector<std::string> lines = Lines(holder);
        ASSERT_EQ(c.heads.size(), lines.size());
        for (size_t k = 0; k < lines.size(); ++k)
        {
            EXPECT_TRUE(Starts(lines[k], c.heads[k]));
        }
        Drop(rep);
    }
    {
        lirtest::CContextHolder holder(Core());
        Move* rep = Make(Core(), GEN4_COMMONIL_REPLICATEVECTOR, 8, 1);
        rep->m_pSourceSlots[0] = 12;
        // Component 4 starts the region at the upper half, so dwords 4 to 7 of g12 are repeated in
        // both halves of g14.
        rep->m_pReplicatedComponent[0] = 4;
        rep->m_pDestSlots[0] = 14;
        EXPECT_EQ(1u, rep->Convert(holder.Context()));
        const std::vector<std::string> lines = Lines(holder);
        ASSERT_EQ(1u, lines.size());
        EXPECT_TRUE(Starts(lines[0], "mov (8) r14.0<1>:ud r12.4<0;4,1>:ud"));
        Drop(rep);
    }
}

TEST_P(DataMovementMoves, NoStreamAnswers2AndUnconvertedOpcodesTo)
{
    lirtest::CContextHolder holder(Core(), false);
    Move* copy = Make(Core(), GEN4_COMMONIL_COPYREG, 8, 1);
    // Source and destination differ, so the copy needs an instruction and has to notice the
    // missing stream.
    copy->m_pSourceSlots[0] = 1;
    copy->m_pDestSlots[0] = 2;
    EXPECT_EQ(2u, copy->Convert(holder.Context()));
    Drop(copy);
}

INSTANTIATE_TEST_SUITE_P(Cores, DataMovementMoves, ::testing::Values(3u, 7u, 8u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "Core" + std::to_string(info.param);
                         });

} // namespace

namespace
{

// Runs the holder's listing in the EU interpreter with r0 as the header and registers 8 to 63 as
// 0x1000 x register + dword; the registers named in `unset` are left unwritten.
struct SScratchRun
{
    // The interpreter is built for the core under test, because the encoding and the message
    // descriptors depend on it. The result stays at its initial value until RunListing or the test
    // itself stores one.
    explicit SScratchRun(uint32_t core) : machine(core) {}
    eutest::CEUMachine machine;
    eutest::SEURunResult result;
};

// A failed fatal check in here returns from this helper only, and the calling test goes on.
// Callers therefore test result.Status right afterwards, before they look at the sends or the
// registers.
void RunListing(lirtest::CContextHolder& holder, SScratchRun& run, uint32_t dispatch,
                const std::vector<unsigned int>& unset = {})
{
    const kerneltest::SKernelListing listing = holder.Listing();
    ASSERT_TRUE(listing.error.empty()) << listing.error;
    std::vector<G4HDL::SEUInstruction> program;
    for (size_t k = 0; k < listing.size(); ++k)
    {
        program.push_back(listing[k].native);
    }
    ASSERT_TRUE(run.machine.Load(program)) << run.machine.LoadError();
    run.machine.SetEndAtProgramEnd(true);
    run.machine.SetDispatchMask(dispatch);
    for (unsigned int r = 0; r < 64; ++r)
    {
        // A skipped register has no value before the run, so whatever a test finds there
        // afterwards must come from the program.
        bool skip = false;
        for (unsigned int u : unset)
        {
            skip = skip || u == r;
        }
        for (unsigned int d = 0; d < 8 && !skip; ++d)
        {
            // Dword d of register r holds 0x1000 x r + d, for example 0x14003 in g20.3, so each
            // value tells where it came from. g0 is zero, so header dwords the program does not
            // set read as 0.
            run.machine.SetGrfDword(r, d, r == 0 ? 0 : 0x1000 * r + d);
        }
    }
    run.result = run.machine.Run();
}

// A scratch instruction with header g0, payload from m1, immediate 0 = imm0; source or destination
// registers from `first` on.
Move* Scratch(uint32_t core, GEN4_COMMONIL_OPCODE opcode, unsigned int simd, unsigned int size, uint32_t imm0,
              uint32_t first)
{
    // Make has already recorded the failure; null is passed on for the caller to check.
    Move* m = Make(core, opcode, simd, size);
    if (m == nullptr)
    {
        return nullptr;
    }
    // Message payloads start at m1, which the tests rely on when they read payload register 0 as
    // the header.
    m->m_FirstMRF = 1;
    m->m_pImmediates[0] = imm0;
    // The header (two slots at execution size 4) is register 0; the other sources follow.
    const unsigned int header = m->m_pSourceSize[m->RegSource(0)];
    for (unsigned int s = 0; s < m->m_SourceSlotCount; ++s)
    {
        // Example: a dual write at SIMD8 with `first` 21 gets the slots 0, 21, 22, that is the
        // header, the offsets and the data.
        m->m_pSourceSlots[s] = s < header ? 0 : first + s - header;
    }
    for (unsigned int s = 0; s < m->m_DestSlotCount; ++s)
    {
        // Destinations also start at `first`. A read that has both offset sources and a
        // destination would then use one register for both, so such tests set the slots again
        // afterwards.
        m->m_pDestSlots[s] = first + s;
    }
    return m;
}

uint32_t Control(const eutest::SEUSend& send)
{
    // Bits 8 to 10 of the message descriptor. For block messages they give the size: 2 is one
    // register, 3 is two and 4 is four.
    return (send.Descriptor >> 8) & 7;
}

class DataMovementScratch : public ::testing::TestWithParam<uint32_t>
{
protected:
    uint32_t Core() const { return GetParam(); }
    // Scratch register r in the offset unit of the core: bytes, or owords on core 8.
    uint32_t Offset(uint32_t bytes) const { return Core() == 8 ? bytes / 16 : bytes; }
};

// Runs of scratch writes and reads.
class DataMovementScratchRun : public DataMovementScratch
{
};

TEST_P(DataMovementScratch, BlockWritesGoInChunksOfFourTwoAndOne)
{
    // One entry per message in each list. A message is one register longer than its data because
    // of the header.
    struct Case
    {
        unsigned int registers;
        std::vector<uint32_t> lengths, controls, starts; // per message; starts in registers from imm0
    };
    // The data is cut greedily: 3 registers go as 2 + 1 and 5 as 4 + 1. The second message of 5
    // starts four registers after the first.
    const Case cases[] = {
        {1, {2}, {2}, {0}},
        {2, {3}, {3}, {0}},
        {3, {3, 2}, {3, 2}, {0, 2}},
        {4, {5}, {4}, {0}},
        {5, {5, 2}, {4, 2}, {0, 4}},
        {8, {5, 5}, {4, 4}, {0, 4}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.registers) + " registers");
        lirtest::CContextHolder holder(Core());
        // The write targets scratch register 2 and takes its data from g20 on.
        Move* write = Scratch(Core(), GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_I, 16, c.registers, 2, 20);
        ASSERT_NE(nullptr, write);
        EXPECT_EQ(1u, write->Convert(holder.Context()));
        SScratchRun run(Core());
        RunListing(holder, run, 0xFFFF);
        ASSERT_EQ(eutest::EEURunStatus::Ended, run.result.Status) << run.result.Message;
        const std::vector<eutest::SEUSend>& sends = run.machine.Sends();
        ASSERT_EQ(c.lengths.size(), sends.size());
        for (size_t m = 0; m < sends.size(); ++m)
        {
            EXPECT_EQ(c.lengths[m], sends[m].MessageLength) << m;
            EXPECT_EQ(c.controls[m], Control(sends[m])) << m;
            EXPECT_EQ(0u, sends[m].ResponseLength) << "no commit bit";
            EXPECT_EQ(255u, sends[m].Descriptor & 0xFF);
            // The header's dword 2 holds the offset. For the second message of 5 registers it is
            // (2 + 4) x 32 = 192 bytes, or 12 owords on core 8.
            EXPECT_EQ(Offset((2 + c.starts[m]) * 32), sends[m].PayloadDword(0, 2)) << m;
            // Payload register 1 is the first data register. With a start of 4 it must be g24, so
            // dword 3 reads 0x18003.
            EXPECT_EQ(0x1000u * (20 + c.starts[m]) + 3, sends[m].PayloadDword(1, 3)) << "data of message " << m;
        }
        Drop(write);
    }
    lirtest::CContextHolder holder(Core());
    Move* none = Scratch(Core(), GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_I, 8, 0, 2, 20);
    // With no data registers the write succeeds and emits neither header nor send.
    EXPECT_EQ(1u, none->Convert(holder.Context()));
    EXPECT_TRUE(Lines(holder).empty()) << "no data, no code";
    Drop(none);
}

// Unlike the plain block write, the spill and fill forms copy the header before they look at the
// register count, so one move remains and no message follows.
TEST_P(DataMovementScratch, SpillAndFillOfZeroRegistersCopyOnlyTheHeader)
{
    for (GEN4_COMMONIL_OPCODE opcode : {GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_SPILL_I, GEN4_COMMONIL_READBLOCKSCRATCHREG_FILL_I})
    {
        lirtest::CContextHolder holder(Core());
        Move* m = Scratch(Core(), opcode, 8, 0, 2, 20);
        EXPECT_EQ(1u, m->Convert(holder.Context()));
        const std::vector<std::string> lines = Lines(holder);
        ASSERT_EQ(1u, lines.size()) << opcode;
        EXPECT_TRUE(Starts(lines[0], "mov (8) m1.0<1>:ud r0.0<8;8,1>:ud"));
        Drop(m);
    }
}

// Converts a spill and a fill of the same scratch slot, runs them and compares the registers. It
// also checks each message: offset, lengths and the channels it runs under.
TEST_P(DataMovementScratchRun, SpillThenFillGivesTheRegistersBack)
{
    struct Case
    {
        unsigned int simd, size;
        uint32_t dispatch;
        // Control per message. Each one is 2, a single register, even where two registers are
        // moved, because spills and fills send register by register.
        std::vector<uint32_t> controls;
        // Scratch registers after immediate 0, which is 3 here, at which each message starts.
        std::vector<uint32_t> starts; // message offsets in units from imm0
        unsigned int unit;
    };
    const Case cases[] = {
        {8, 1, 0xFF, {2}, {0}, 32},
        {8, 2, 0xFF, {2, 2}, {0, 1}, 32},
        {16, 2, 0xFFFF, {2, 2}, {0, 1}, 32},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("SIMD" + std::to_string(c.simd) + " of " + std::to_string(c.size));
        lirtest::CContextHolder holder(Core());
        Move* spill = Scratch(Core(), GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_SPILL_I, c.simd, c.size, 3, 20);
        // The same immediate as the spill, so the fill reads the slot just written, and another
        // register range, g40 on, to receive it.
        Move* fill = Scratch(Core(), GEN4_COMMONIL_READBLOCKSCRATCHREG_FILL_I, c.simd, c.size, 3, 40);
        ASSERT_NE(nullptr, spill);
        ASSERT_NE(nullptr, fill);
        EXPECT_EQ(1u, spill->Convert(holder.Context()));
        EXPECT_EQ(1u, fill->Convert(holder.Context()));
        std::vector<unsigned int> unset;
        for (unsigned int r = 0; r < c.size; ++r)
        {
            // Leaves the fill's destinations without a value, so the final comparison cannot pass
            // on data that was there before.
            unset.push_back(40 + r);
        }
        SScratchRun run(Core());
        RunListing(holder, run, c.dispatch, unset);
        ASSERT_EQ(eutest::EEURunStatus::Ended, run.result.Status) << run.result.Message;
        const std::vector<eutest::SEUSend>& sends = run.machine.Sends();
        // The spill's messages come first, followed by as many from the fill; the index pass x
        // half + m below depends on that order.
        ASSERT_EQ(2 * c.controls.size(), sends.size());
        const size_t half = c.controls.size();
        for (size_t m = 0; m < half; ++m)
        {
            for (size_t pass = 0; pass < 2; ++pass)
            {
                const eutest::SEUSend& send = sends[pass * half + m];
                EXPECT_EQ(8u, send.ExecSize);
                EXPECT_EQ(c.controls[m], Control(send)) << "message " << m;
                // For the second register this is (3 + 1) x 32 = 128 bytes, or 8 owords.
                EXPECT_EQ(Offset((3 + c.starts[m]) * c.unit), send.PayloadDword(0, 2)) << "message " << m;
                // A write carries the header and one data register and returns nothing; a read
                // sends the header alone and gets one register back.
                EXPECT_EQ(pass == 0 ? 2u : 1u, send.MessageLength);
                EXPECT_EQ(pass == 0 ? 0u : 1u, send.ResponseLength);
                if (c.simd == 16)
                {
                    // At SIMD16 the second register belongs to channels 8 to 15, so its message
                    // must run under the upper half of the channel mask.
                    EXPECT_EQ(m == 1 ? 0xFF00u : 0x00FFu, send.ChannelMask) << "second half on the odd register";
                }
            }
        }
        const unsigned int width = c.simd == 4 ? 4 : 8;
        for (unsigned int r = 0; r < c.size; ++r)
        {
            for (unsigned int d = 0; d < width; ++d)
            {
                EXPECT_EQ(0x1000u * (20 + r) + d, run.machine.GrfDword(40 + r, d)) << "g" << 40 + r << "." << d;
            }
        }
        Drop(spill);
        Drop(fill);
    }
}

// A spill that keeps the channels off the mask: the payload takes the kept registers (g30 on) for
// every channel, then the data (g20 on) for the enabled ones, so the block write, which stores every
// channel, leaves the disabled channels of the slot as the kept registers had them. A fill of every
// channel reads the slot back into g40 on.
TEST_P(DataMovementScratchRun, ASpillThatKeepsTheChannelsOffTheMaskStoresOnlyTheEnabledOnes)
{
    // The dispatch masks leave some channels off: the lower or upper four, both edges of eight, or
    // parts of both halves at SIMD16.
    struct Case
    {
        unsigned int simd, size;
        uint32_t dispatch;
    };
    for (const Case& c : {Case{8, 1, 0x0F}, Case{8, 1, 0xF0}, Case{8, 2, 0x3C}, Case{16, 2, 0x0FF0}, Case{16, 2, 0x00FF}})
    {
        SCOPED_TRACE("SIMD" + std::to_string(c.simd) + " of " + std::to_string(c.size) + ", channels " +
                     std::to_string(c.dispatch));
        lirtest::CContextHolder holder(Core());
        Move* spill = Make(Core(), GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_SPILL_I, c.simd, c.size);
        ASSERT_NE(nullptr, spill);
        // Adds a further register source that starts at g30 and is as long as the data. An
        // instruction takes one such source, so the second request below answers 2.
        ASSERT_EQ(1u, spill->KeepChannelsOffTheMask(30));
        EXPECT_EQ(2u, spill->KeepChannelsOffTheMask(30)) << "a second kept source";
        spill->m_FirstMRF = 1;
        spill->m_pImmediates[0] = 3;
        spill->m_pSourceSlots[0] = 0;
        for (unsigned int k = 0; k < c.size; ++k)
        {
            spill->m_pSourceSlots[1 + k] = 20 + k;
            // The sources are now the header in slot 0, `size` data slots and then `size` kept
            // slots. With two registers the kept ones are slots 3 and 4.
            EXPECT_EQ(30 + k, spill->m_pSourceSlots[1 + c.size + k]);
        }
        Move* fill = Scratch(Core(), GEN4_COMMONIL_READBLOCKSCRATCHREG_FILL_I, c.simd, c.size, 3, 40);
        ASSERT_NE(nullptr, fill);
        // Without this flag the fill would leave the disabled channels of g40 unwritten, and the
        // test could not see what the slot holds for them.
        fill->m_Flags.Value |= SGen4LIRInstructionFlags::kNoMask;
        EXPECT_EQ(1u, spill->Convert(holder.Context()));
        EXPECT_EQ(1u, fill->Convert(holder.Context()));
        std::vector<unsigned int> unset;
        for (unsigned int r = 0; r < c.size; ++r)
        {
            unset.push_back(40 + r);
        }
        SScratchRun run(Core());
        RunListing(holder, run, c.dispatch, unset);
        ASSERT_EQ(eutest::EEURunStatus::Ended, run.result.Status) << run.result.Message;
        for (unsigned int r = 0; r < c.size; ++r)
        {
            for (unsigned int d = 0; d < 8; ++d)
            {
                // Register r of a 16-wide pair holds channels 8 r to 8 r + 7; an 8-wide value's
                // registers all hold channels 0 to 7.
                const unsigned int channel = (c.simd == 16 ? 8 * r : 0) + d;
                // For SIMD16 with mask 0x0FF0, g41.3 is channel 11, which is on, and comes from
                // g21; g41.4 is channel 12, which is off, and must hold the kept g31.
                const bool enabled = ((c.dispatch >> channel) & 1u) != 0;
                EXPECT_EQ(0x1000u * ((enabled ? 20 : 30) + r) + d, run.machine.GrfDword(40 + r, d))
                    << "g" << 40 + r << "." << d;
            }
        }
        Drop(spill);
        Drop(fill);
    }
}

// In half-register mode a slot number counts vec4 units of 16 bytes, so slots, offsets and message
// sizes all use that unit in place of whole registers.
TEST_P(DataMovementScratchRun, Simd4x2HalvesSpillInSixteenByteUnits)
{
    // Registers are vec4 halves: 20, 21, 22 are g10.0, g10.4 and g11.0; a pair of units is one GRF
    // message, a lone unit the low oword, or the high one under NoMask.
    struct Case
    {
        unsigned int size;
        uint32_t first, fill;
        // One control per message: 2 for a pair of units, 0 for a lone low half and 1 for a lone
        // high half.
        std::vector<uint32_t> controls;
        std::vector<uint32_t> masks;
    };
    // Units 20 to 22 make a pair in g10 and a lone low half in g11. Unit 21 alone is a high half,
    // whose message has to run under NoMask.
    for (const Case& c : {Case{3, 20, 40, {2, 0}, {0, 0}}, Case{1, 21, 41, {1}, {1}}})
    {
        SCOPED_TRACE("units " + std::to_string(c.size) + " from " + std::to_string(c.first));
        lirtest::CContextHolder holder(Core());
        // Must be set before the conversions, as they interpret their slot numbers by it.
        holder.Context().UseHalfRegisters();
        Move* spill = Scratch(Core(), GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_SPILL_I, 4, c.size, 3, c.first);
        Move* fill = Scratch(Core(), GEN4_COMMONIL_READBLOCKSCRATCHREG_FILL_I, 4, c.size, 3, c.fill);
        EXPECT_EQ(1u, spill->Convert(holder.Context()));
        EXPECT_EQ(1u, fill->Convert(holder.Context()));
        SScratchRun run(Core());
        // The list names whole registers: g20 and g21 contain the fill's units 40 to 42.
        RunListing(holder, run, 0xFF, {20, 21});
        ASSERT_EQ(eutest::EEURunStatus::Ended, run.result.Status) << run.result.Message;
        const std::vector<eutest::SEUSend>& sends = run.machine.Sends();
        ASSERT_EQ(2 * c.controls.size(), sends.size());
        for (size_t m = 0; m < sends.size(); ++m)
        {
            EXPECT_EQ(c.controls[m % c.controls.size()], Control(sends[m])) << m;
            // A message covers up to two units, so the second one starts at (3 + 2) x 16 = 80
            // bytes, or oword 5 on core 8.
            EXPECT_EQ(Offset((3 + 2 * (m % c.controls.size())) * 16), sends[m].PayloadDword(0, 2)) << m;
        }
        const kerneltest::SKernelListing listing = holder.Listing();
        // Counts sends only, because the listing also contains the header and data moves.
        size_t sendIndex = 0;
        for (size_t k = 0; k < listing.size(); ++k)
        {
            if (listing[k].Opcode() == G4HDL::EU_OPCODE_SEND)
            {
                const uint32_t mask = c.masks[sendIndex % c.masks.size()];
                EXPECT_EQ(mask, listing[k].Get(G4HDL::EUField::MaskControl)) << listing[k].Line();
                ++sendIndex;
            }
        }
        // Each unit comes back where the fill puts it; a lone unit moves only its half.
        for (unsigned int u = 0; u < c.size; ++u)
        {
            const unsigned int from = c.first + u, to = c.fill + u;
            for (unsigned int d = 0; d < 4; ++d)
            {
                // Unit n is register n / 2 from dword 4 x (n mod 2) on. The sources are not
                // written by the program, so they can be read back after the run as the expected
                // values.
                EXPECT_EQ(run.machine.GrfDword(from / 2, 4 * (from % 2) + d),
                          run.machine.GrfDword(to / 2, 4 * (to % 2) + d))
                    << "unit " << u << " dword " << d;
            }
        }
        Drop(spill);
        Drop(fill);
    }
}

// With the commit workaround on, a block write asks for a reply, and the send needs a real
// destination register to wait on; without it the destination is null.
TEST_P(DataMovementScratch, CommitBitReturnsOneRegisterIntoTheHeader)
{
    for (bool commit : {false, true})
    {
        lirtest::CContextHolder holder(Core());
        if (commit)
        {
            // Byte 13, bit 7 of the workaround data switches the commit on.
            holder.GlobalData().SetWorkaround(13, 7);
        }
        Move* write = Scratch(Core(), GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_I, 8, 1, 0, 20);
        EXPECT_EQ(1u, write->Convert(holder.Context()));
        const kerneltest::SKernelListing listing = holder.Listing();
        ASSERT_EQ(4u, listing.size());
        // The send is the last of four instructions, after the header, the offset and the data.
        const kerneltest::SListedInstruction& send = listing[3];
        EXPECT_EQ(uint32_t(G4HDL::EU_OPCODE_SEND), send.Opcode());
        EXPECT_EQ(commit ? uint32_t(G4HDL::EU_REGISTER_FILE_GRF) : uint32_t(G4HDL::EU_REGISTER_FILE_ARF),
                  send.Get(G4HDL::EUField::DstRegFile));
        // The register number is 0 in both cases; the register file above tells g0, the header,
        // from the null register.
        EXPECT_EQ(0u, send.Get(G4HDL::EUField::DstRegNum));
        SScratchRun run(Core());
        RunListing(holder, run, 0xFF);
        ASSERT_EQ(eutest::EEURunStatus::Ended, run.result.Status) << run.result.Message;
        ASSERT_EQ(1u, run.machine.Sends().size());
        EXPECT_EQ(commit ? 1u : 0u, run.machine.Sends()[0].ResponseLength);
        Drop(write);
    }
}

TEST_P(DataMovementScratch, BlockReadsTakeOneOrTwoRegisters)
{
    for (unsigned int size : {1u, 2u, 3u})
    {
        lirtest::CContextHolder holder(Core());
        Move* read = Scratch(Core(), GEN4_COMMONIL_READBLOCKSCRATCHREG_I, 16, size, 3, 40);
        // Three registers are refused only when the message size is chosen. The header move and
        // the offset are already in the stream by then, hence two instructions and not zero.
        EXPECT_EQ(size == 3 ? 2u : 1u, read->Convert(holder.Context())) << size;
        const kerneltest::SKernelListing listing = holder.Listing();
        ASSERT_EQ(size == 3 ? 2u : 3u, listing.size()) << "header and offset before a refused size";
        EXPECT_EQ(Offset(96), listing[1].native.DW[3]) << "scratch register 3";
        Drop(read);
    }
}

// The opcode of every send of a listing, in order.
std::vector<const kerneltest::SListedInstruction*> SendsOf(const kerneltest::SKernelListing& listing)
{
    std::vector<const kerneltest::SListedInstruction*> sends;
    for (size_t k = 0; k < listing.size(); ++k)
    {
        if (listing[k].Opcode() == G4HDL::EU_OPCODE_SEND)
        {
            // The pointers refer into the caller's listing, which must stay alive and unchanged
            // for as long as the result is used.
            sends.push_back(&listing[k]);
        }
    }
    return sends;
}

TEST_P(DataMovementScratchRun, ScatteredFillReadsWhatTheBlockSpillWrote)
{
    // The block spill writes register k at scratch register imm0 + k; the scattered fill reads each
    // channel's dword of it back, one message per odd register and two per pair, last first. An
    // 8-wide thread (eight channels dispatched) reads every register on its own: a pair's second
    // register would take channels 8 to 15.
    struct Case
    {
        unsigned int simd, size;
        uint32_t dispatch;
        std::vector<uint32_t> lengths; // per fill message, in order
    };
    // Three registers at SIMD16 are read as the odd last one first and then the pair below it. At
    // SIMD8 each register gets a message of its own.
    const Case cases[] = {
        {8, 1, 0xFF, {2}},
        {16, 2, 0xFFFF, {3}},
        {16, 3, 0xFFFF, {2, 3}},
        {8, 2, 0xFF, {2, 2}},
        {8, 3, 0xFF, {2, 2, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("SIMD" + std::to_string(c.simd) + " of " + std::to_string(c.size));
        lirtest::CContextHolder holder(Core());
        Move* spill = Scratch(Core(), GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_SPILL_I, c.simd, c.size, 3, 20);
        Move* fill = Scratch(Core(), GEN4_COMMONIL_READSCATTEREDSCRATCHREG_FILL_I, c.simd, c.size, 3, 40);
        ASSERT_NE(nullptr, spill);
        ASSERT_NE(nullptr, fill);
        EXPECT_EQ(1u, spill->Convert(holder.Context()));
        // Remembers where the spill ends, so that the fill's first instruction can be found in the
        // common listing.
        const size_t spillLength = holder.Listing().size();
        EXPECT_EQ(1u, fill->Convert(holder.Context()));
        const kerneltest::SKernelListing listing = holder.Listing();
        ASSERT_GT(listing.size(), spillLength);
        // The fill builds the channel numbers 0 to 7 in its own first destination and so needs no
        // extra register for them. That register has to be overwritten last, which fits the order
        // from the last register down.
        EXPECT_TRUE(Starts(listing[spillLength].Line(), "mov (8) r40.0<1>:ud 0x76543210:v")) << "the channel indices";
        std::vector<unsigned int> unset;
        for (unsigned int r = 0; r < c.size; ++r)
        {
            unset.push_back(40 + r);
        }
        SScratchRun run(Core());
        RunListing(holder, run, c.dispatch, unset);
        ASSERT_EQ(eutest::EEURunStatus::Ended, run.result.Status) << run.result.Message;
        const std::vector<eutest::SEUSend>& sends = run.machine.Sends();
        // The block spill sends one message per register, so the fill's messages start at index
        // `size`.
        ASSERT_EQ(c.size + c.lengths.size(), sends.size());
        unsigned int read = 0;
        for (size_t m = 0; m < c.lengths.size(); ++m)
        {
            // Adds up the registers read so far. A message holds the header and as many offset
            // registers as it returns data registers, so the length less one is its share.
            read += c.lengths[m] - 1;
            const eutest::SEUSend& send = sends[c.size + m];
            EXPECT_EQ(c.lengths[m], send.MessageLength) << "fill message " << m;
            EXPECT_EQ(c.lengths[m] - 1, send.ResponseLength) << "fill message " << m;
            EXPECT_EQ(c.lengths[m] == 2 ? 8u : 16u, send.ExecSize) << "fill message " << m;
            // Channel 1's offset: its dword of the first register read, in bytes (dwords on core 8).
            const uint32_t first = 3 + c.size - read;
            // With three registers at SIMD16 the first message reads the last one: first = 3 + 3 -
            // 1 = 5, and channel 1 looks at byte 5 x 32 + 4 = 164, or dword 41 on core 8. The
            // second message starts at register 3 and gives 100, or 25.
            EXPECT_EQ(Core() == 8 ? first * 8 + 1 : first * 32 + 4, send.PayloadDword(1, 1)) << "fill message " << m;
        }
        for (unsigned int r = 0; r < c.size; ++r)
        {
            for (unsigned int d = 0; d < 8; ++d)
            {
                EXPECT_EQ(0x1000u * (20 + r) + d, run.machine.GrfDword(40 + r, d)) << "g" << 40 + r << "." << d;
            }
        }
        Drop(spill);
        Drop(fill);
    }
}

TEST_P(DataMovementScratchRun, ScatteredWriteAndReadFollowTheirChannelOffsets)
{
    // Channel c writes its dword of g22 at the offset in its dword of g21 (the channels in reverse
    // order), then reads it back from the offsets in g23 (in order): g40 holds g22 reversed.
    lirtest::CContextHolder holder(Core());
    // The scattered forms take their width from the compiled execution size of the context, which
    // therefore has to be set before converting.
    holder.Context().SetCompiledExecutionSize(8);
    Move* write = Scratch(Core(), GEN4_COMMONIL_WRITESCATTEREDSCRATCHREG, 8, 1, 2, 21);
    Move* read = Scratch(Core(), GEN4_COMMONIL_READSCATTEREDSCRATCHREG, 8, 1, 2, 0);
    ASSERT_NE(nullptr, write);
    ASSERT_NE(nullptr, read);
    // Slot 0 stays the header; the read gets its own offset register and a destination apart from
    // the write's data.
    read->m_pSourceSlots[1] = 23;
    read->m_pDestSlots[0] = 40;
    EXPECT_EQ(1u, write->Convert(holder.Context()));
    EXPECT_EQ(1u, read->Convert(holder.Context()));
    const kerneltest::SKernelListing listing = holder.Listing();
    ASSERT_EQ(Core() == 8 ? 7u : 5u, listing.size())
        << "offsets, data, a header move on core 8, send; offsets, a header move on core 8, send";
    // The base is added to each channel's offset: 2 x 32 = 64 bytes, which is 16 dwords on core 8.
    EXPECT_EQ(Core() == 8 ? 16u : 64u, listing[0].native.DW[3]) << "scratch register 2";
    // The unit of an offset: bytes, dwords on core 8.
    const uint32_t unit = Core() == 8 ? 1 : 4;
    // The program is loaded here and not through RunListing, because g21 and g23 have to hold
    // usable offsets and not the general pattern.
    SScratchRun run(Core());
    const kerneltest::SKernelListing copy = holder.Listing();
    std::vector<G4HDL::SEUInstruction> program;
    for (size_t k = 0; k < copy.size(); ++k)
    {
        program.push_back(copy[k].native);
    }
    ASSERT_TRUE(run.machine.Load(program)) << run.machine.LoadError();
    run.machine.SetEndAtProgramEnd(true);
    run.machine.SetDispatchMask(0xFF);
    for (unsigned int d = 0; d < 8; ++d)
    {
        run.machine.SetGrfDword(0, d, 0);
        // Channel 0 writes at position 7 and channel 7 at position 0, so an implementation that
        // ignored the offsets would return the data in order and fail.
        run.machine.SetGrfDword(21, d, (7 - d) * unit);
        run.machine.SetGrfDword(22, d, 0x500 + d);
        run.machine.SetGrfDword(23, d, d * unit);
    }
    run.result = run.machine.Run();
    ASSERT_EQ(eutest::EEURunStatus::Ended, run.result.Status) << run.result.Message;
    ASSERT_EQ(2u, run.machine.Sends().size());
    // The write sends header, offsets and data and expects no reply; the read sends the header and
    // the offsets only.
    EXPECT_EQ(3u, run.machine.Sends()[0].MessageLength);
    EXPECT_EQ(0u, run.machine.Sends()[0].ResponseLength);
    EXPECT_EQ(2u, run.machine.Sends()[1].MessageLength);
    for (unsigned int d = 0; d < 8; ++d)
    {
        // Position d was written by channel 7 - d, so g40.0 must read 0x507 and g40.7 must read
        // 0x500.
        EXPECT_EQ(0x500u + 7 - d, run.machine.GrfDword(40, d)) << "channel " << d;
    }
    Drop(write);
    Drop(read);
    // A compiled execution size other than 8, 16 and 32: nothing.
    lirtest::CContextHolder other(Core());
    other.Context().SetCompiledExecutionSize(4);
    Move* refused = Scratch(Core(), GEN4_COMMONIL_WRITESCATTEREDSCRATCHREG, 8, 1, 2, 21);
    // An unsupported width is refused before the first instruction, unlike the block read of three
    // registers, which leaves its header behind.
    EXPECT_EQ(2u, refused->Convert(other.Context()));
    EXPECT_TRUE(Lines(other).empty());
    Drop(refused);
}

// A dual message moves two 16-byte blocks with separate offsets, one per register half. The test
// runs the immediate forms with and without the extra move that waits for the read.
TEST_P(DataMovementScratchRun, DualBlockWriteThenReadGivesTheRegisterBack)
{
    for (bool fence : {false, true})
    {
        SCOPED_TRACE(fence ? "response fence" : "no fence");
        lirtest::CContextHolder holder(Core());
        if (fence)
        {
            // Byte 15, bit 1 of the workaround data asks for a fence after the read.
            holder.GlobalData().SetWorkaround(15, 1);
        }
        Move* write = Scratch(Core(), GEN4_COMMONIL_WRITEDUALSCRATCHREG_I, 8, 1, 2, 20);
        Move* read = Scratch(Core(), GEN4_COMMONIL_READDUALSCRATCHREG_I, 8, 1, 2, 40);
        EXPECT_EQ(1u, write->Convert(holder.Context()));
        EXPECT_EQ(1u, read->Convert(holder.Context()));
        const kerneltest::SKernelListing listing = holder.Listing();
        const std::vector<const kerneltest::SListedInstruction*> sends = SendsOf(listing);
        ASSERT_EQ(2u, sends.size());
        const kerneltest::SListedInstruction& last = listing[listing.size() - 1];
        if (fence)
        {
            // The move reads g40, the destination of the read, and writes to null. Its purpose is
            // the dependency: it cannot execute before the reply has arrived.
            EXPECT_TRUE(Starts(last.Line(), "mov (8) null.0<1>:ud r40.0<8;8,1>:ud")) << last.Line();
        }
        else
        {
            EXPECT_EQ(uint32_t(G4HDL::EU_OPCODE_SEND), last.Opcode()) << "nothing after the read";
        }
        SScratchRun run(Core());
        RunListing(holder, run, 0xFF, {40});
        ASSERT_EQ(eutest::EEURunStatus::Ended, run.result.Status) << run.result.Message;
        ASSERT_EQ(2u, run.machine.Sends().size());
        for (const eutest::SEUSend& send : run.machine.Sends())
        {
            // Payload register 1 holds the offsets: dword 0 for the first block and dword 4 for
            // the second. Scratch register 2 is byte 64, and its upper half is byte 80.
            EXPECT_EQ(Offset(64), send.PayloadDword(1, 0)) << "first block at scratch register 2";
            EXPECT_EQ(Offset(80), send.PayloadDword(1, 4)) << "second block 16 bytes further";
        }
        EXPECT_EQ(3u, run.machine.Sends()[0].MessageLength);
        EXPECT_EQ(2u, run.machine.Sends()[1].MessageLength);
        for (unsigned int d = 0; d < 8; ++d)
        {
            EXPECT_EQ(0x1000u * 20 + d, run.machine.GrfDword(40, d)) << "g40." << d;
        }
        Drop(write);
        Drop(read);
    }
}

// Two variants of the dual messages: with offsets from a register, and in half-register mode with
// one vec4 stored for both vertices.
TEST_P(DataMovementScratchRun, DualBlocksAtRegisterOffsetsAndInSimd4x2)
{
    {
        // Per-vertex offsets in dwords 0 and 4 of g21 (scratch registers 2 and 3, 16 bytes on for
        // the second block): the write puts g22's halves there and the read brings them back.
        lirtest::CContextHolder again(Core());
        Move* write = Scratch(Core(), GEN4_COMMONIL_WRITEDUALSCRATCHREG, 8, 1, 0, 21);
        Move* read = Scratch(Core(), GEN4_COMMONIL_READDUALSCRATCHREG, 8, 1, 0, 21);
        // Scratch placed the destination on g21, which holds the offsets; it is moved so that the
        // offsets stay readable after the run.
        read->m_pDestSlots[0] = 40;
        EXPECT_EQ(1u, write->Convert(again.Context()));
        EXPECT_EQ(1u, read->Convert(again.Context()));
        const kerneltest::SKernelListing listing = again.Listing();
        std::vector<G4HDL::SEUInstruction> program;
        for (size_t k = 0; k < listing.size(); ++k)
        {
            program.push_back(listing[k].native);
        }
        SScratchRun second(Core());
        ASSERT_TRUE(second.machine.Load(program)) << second.machine.LoadError();
        second.machine.SetEndAtProgramEnd(true);
        second.machine.SetDispatchMask(0xFF);
        for (unsigned int d = 0; d < 8; ++d)
        {
            second.machine.SetGrfDword(0, d, 0);
            // The vertices use different scratch registers, bytes 64 and 96. The conversion adds
            // 16 for the second block, so it must be sent to byte 112.
            second.machine.SetGrfDword(21, d, d == 0 ? Offset(64) : (d == 4 ? Offset(96) : 0));
            second.machine.SetGrfDword(22, d, 0x2200 + d);
        }
        second.result = second.machine.Run();
        ASSERT_EQ(eutest::EEURunStatus::Ended, second.result.Status) << second.result.Message;
        ASSERT_EQ(2u, second.machine.Sends().size());
        EXPECT_EQ(Offset(64), second.machine.Sends()[0].PayloadDword(1, 0));
        EXPECT_EQ(Offset(96 + 16), second.machine.Sends()[0].PayloadDword(1, 4));
        for (unsigned int d = 0; d < 8; ++d)
        {
            // Dwords 0 to 3 went through the first block and 4 to 7 through the second, so a full
            // match shows that both offsets were used for the write and for the read.
            EXPECT_EQ(0x2200u + d, second.machine.GrfDword(40, d)) << "g40." << d;
        }
        Drop(write);
        Drop(read);
    }
    {
        // SIMD4x2: one vec4 (unit 21, the high half of g10) written to both blocks at scratch unit 2
        // under NoMask; the read returns it in both halves of g20.
        lirtest::CContextHolder holder(Core());
        holder.Context().UseHalfRegisters();
        Move* write = Scratch(Core(), GEN4_COMMONIL_WRITEDUALSCRATCHREG_I, 4, 1, 2, 21);
        Move* read = Scratch(Core(), GEN4_COMMONIL_READDUALSCRATCHREG_I, 4, 1, 2, 40);
        EXPECT_EQ(1u, write->Convert(holder.Context()));
        EXPECT_EQ(1u, read->Convert(holder.Context()));
        const kerneltest::SKernelListing listing = holder.Listing();
        const std::vector<const kerneltest::SListedInstruction*> sends = SendsOf(listing);
        ASSERT_EQ(2u, sends.size());
        for (const kerneltest::SListedInstruction* send : sends)
        {
            // Mask control 1 is NoMask.
            EXPECT_EQ(1u, send->Get(G4HDL::EUField::MaskControl)) << send->Line();
        }
        SScratchRun run(Core());
        RunListing(holder, run, 0xFF, {20});
        ASSERT_EQ(eutest::EEURunStatus::Ended, run.result.Status) << run.result.Message;
        // Scratch unit 2 is 2 x 16 = 32 bytes, and here both blocks use that same offset, since
        // there is one value for both vertices.
        EXPECT_EQ(Offset(32), run.machine.Sends()[0].PayloadDword(1, 0));
        EXPECT_EQ(Offset(32), run.machine.Sends()[0].PayloadDword(1, 4));
        for (unsigned int d = 0; d < 8; ++d)
        {
            // Unit 21 is g10 from dword 4 on, so each half of g20 repeats 0xA004 to 0xA007.
            EXPECT_EQ(0x1000u * 10 + 4 + d % 4, run.machine.GrfDword(20, d)) << "g20." << d;
        }
        Drop(write);
        Drop(read);
    }
}

// Checks the last instruction each workaround leads to, after a scattered read of three registers
// has been refused.
TEST_P(DataMovementScratch, ScatteredSizesAndTheCommitAndFenceMoves)
{
    // A register read of 3 registers is refused before anything is emitted.
    {
        lirtest::CContextHolder holder(Core());
        Move* read = Scratch(Core(), GEN4_COMMONIL_READSCATTEREDSCRATCHREG, 16, 3, 2, 30);
        EXPECT_EQ(2u, read->Convert(holder.Context()));
        EXPECT_TRUE(Lines(holder).empty());
        Drop(read);
    }
    // With the commit bit the reads wait for their last returned register, the dual write commits
    // into the header; the dual read's fence waits on its destination.
    struct Case
    {
        GEN4_COMMONIL_OPCODE opcode;
        unsigned int simd, size;
        // The byte and bit of the workaround data that the case switches on: 13 and 7 for the
        // commit, 15 and 1 for the read fence.
        uint32_t byte, bit;
        // Expected start of the last emitted line: a register moved onto itself, a move to null or
        // a send that returns into g0.
        const char* last;
    };
    // The first case ends on g41 because its three registers are read as g42 first and then the
    // pair g40 and g41, so g41 is the last to come back.
    const Case cases[] = {
        {GEN4_COMMONIL_READSCATTEREDSCRATCHREG_FILL_I, 16, 3, 13, 7, "mov (8) r41.0<1>:ud r41.0<8;8,1>:ud"},
        {GEN4_COMMONIL_READSCATTEREDSCRATCHREG_FILL_I, 8, 1, 13, 7, "mov (8) r40.0<1>:ud r40.0<8;8,1>:ud"},
        {GEN4_COMMONIL_READSCATTEREDSCRATCHREG, 16, 2, 13, 7, "mov (8) r41.0<1>:ud r41.0<8;8,1>:ud"},
        {GEN4_COMMONIL_READDUALSCRATCHREG, 8, 1, 15, 1, "mov (8) null.0<1>:ud r40.0<8;8,1>:ud"},
        {GEN4_COMMONIL_WRITEDUALSCRATCHREG_I, 8, 1, 13, 7, "send (8) r0.0<1>:ud"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("opcode " + std::to_string(c.opcode));
        lirtest::CContextHolder holder(Core());
        holder.GlobalData().SetWorkaround(c.byte, c.bit);
        Move* m = Scratch(Core(), c.opcode, c.simd, c.size, 2, 30);
        for (unsigned int s = 0; s < m->m_DestSlotCount; ++s)
        {
            // Separates the destinations from the offset sources, since Scratch starts both at
            // g30.
            m->m_pDestSlots[s] = 40 + s;
        }
        EXPECT_EQ(1u, m->Convert(holder.Context()));
        const std::vector<std::string> lines = Lines(holder);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(Starts(lines.back(), c.last));
        Drop(m);
    }
}

TEST_P(DataMovementScratch, DualReadTakesItsBaseOnlyWhenMarked)
{
    for (bool marked : {false, true})
    {
        lirtest::CContextHolder holder(Core());
        // Immediate 0 is 3 in both passes; what changes is whether it is marked as an immediate
        // source.
        Move* read = Scratch(Core(), GEN4_COMMONIL_READDUALSCRATCHREG, 8, 1, 3, 30);
        read->m_pDestSlots[0] = 40;
        if (marked)
        {
            read->m_ImmediateSources.SetGrowing(0);
        }
        EXPECT_EQ(1u, read->Convert(holder.Context()));
        const std::vector<std::string> lines = Lines(holder);
        // Two adds for the offsets of the two vertices, the header move and the send.
        ASSERT_EQ(4u, lines.size());
        // Without the mark the stored 3 is ignored and the base is 0; with it the base is scratch
        // register 3, byte 96.
        const uint32_t base = marked ? Offset(96) : 0;
        const kerneltest::SKernelListing listing = holder.Listing();
        EXPECT_TRUE(Starts(lines[0], "add (4) m2.0<1>:d r30.0<4;4,1>:d")) << lines[0];
        EXPECT_EQ(base, listing[0].native.DW[3]);
        EXPECT_TRUE(Starts(lines[1], "add (4) m2.4<1>:d r30.4<4;4,1>:d")) << lines[1];
        // The second vertex adds its 16 bytes in both cases: 16 without the base and 112 with it,
        // or 1 and 7 owords on core 8.
        EXPECT_EQ(base + Offset(16), listing[1].native.DW[3]);
        EXPECT_TRUE(Starts(lines[2], "mov (8) m1.0<1>:d r0.0<8;8,1>:d")) << lines[2];
        Drop(read);
    }
}

TEST_P(DataMovementScratch, ScratchRegisterThreeInTheUnitOfEachMessage)
{
    // Scratch register 3: 96 bytes on cores 3 to 7; 6 owords (block, dual) and 24 dwords
    // (scattered) on core 8.
    struct Case
    {
        GEN4_COMMONIL_OPCODE opcode;
        // Position of the instruction that carries the offset. The block read copies its header
        // first, so its offset is instruction 1; the other two begin with the offset.
        size_t instruction;
        // Expected immediate on core 8; on the other cores it is 96 for all three.
        uint32_t gen6;
    };
    for (const Case& c : {Case{GEN4_COMMONIL_READBLOCKSCRATCHREG_I, 1, 6}, Case{GEN4_COMMONIL_READDUALSCRATCHREG_I, 0, 6},
                          Case{GEN4_COMMONIL_READSCATTEREDSCRATCHREG, 0, 24}})
    {
        lirtest::CContextHolder holder(Core());
        Move* read = Scratch(Core(), c.opcode, 8, 1, 3, 30);
        read->m_pDestSlots[0] = 40;
        EXPECT_EQ(1u, read->Convert(holder.Context())) << c.opcode;
        const kerneltest::SKernelListing listing = holder.Listing();
        ASSERT_GT(listing.size(), c.instruction);
        EXPECT_EQ(Core() == 8 ? c.gen6 : 96u, listing[c.instruction].native.DW[3]) << c.opcode;
        Drop(read);
    }
}

TEST(DataMovementScratchGen6, HeaderMoveWithoutItsEncoderSendsNothing)
{
    // The header move needs a generation 6 encoder of its own; without memory for it the write
    // stops with 8 before its send, which would read a stale header. Each allocation of the
    // conversion fails in turn: a failure never leaves a send, and one of them is the encoder's,
    // after the offsets and the data.
    bool encoderFailed = false;
    // Fails the first allocation, then the second and so on, until a conversion finishes without
    // reaching the chosen one. The loop leaves through the break, and 32 is only an upper bound.
    for (uint64_t n = 1; n < 32; ++n)
    {
        lirtest::CContextHolder holder(8);
        holder.Context().SetCompiledExecutionSize(8);
        Move* write = Scratch(8, GEN4_COMMONIL_WRITESCATTEREDSCRATCHREG, 8, 1, 2, 21);
        ASSERT_NE(nullptr, write);
        const uint64_t before = kSTD::GetAllocationCount();
        // Armed after the holder and the instruction exist, so the failure can only fall into the
        // conversion.
        kSTD::SetAllocationFailure(n);
        const RETVAL result = write->Convert(holder.Context());
        // Compares the number of allocations made with n, which tells a conversion that met the
        // failure from one that needed fewer.
        const bool reached = kSTD::GetAllocationCount() - before >= n;
        // Switched off before anything else runs, so that dropping the write and building the
        // listing cannot meet the failure.
        kSTD::SetAllocationFailure(0);
        Drop(write);
        const kerneltest::SKernelListing listing = holder.Listing();
        if (!reached)
        {
            EXPECT_EQ(1u, result);
            // A complete write at SIMD8 on core 8 is offsets, data, header move and send.
            EXPECT_EQ(4u, listing.size());
            break;
        }
        EXPECT_EQ(8u, result) << "allocation " << n;
        EXPECT_TRUE(SendsOf(listing).empty()) << "allocation " << n;
        // Two instructions mean the offsets and the data were emitted and the header move was not,
        // which is the case the test is after.
        encoderFailed = encoderFailed || listing.size() == 2;
    }
    EXPECT_TRUE(encoderFailed) << "no run failed at the header move's encoder";
}

INSTANTIATE_TEST_SUITE_P(Cores, DataMovementScratch, ::testing::Values(3u, 7u, 8u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "Core" + std::to_string(info.param);
                         });

INSTANTIATE_TEST_SUITE_P(Cores, DataMovementScratchRun, ::testing::Values(3u, 7u, 8u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "Core" + std::to_string(info.param);
                         });

} // namespace

namespace
{

// A constant load with header g0, payload from m1, immediate 0 = imm0 (owords), destination from
// g40 and the offsets (register forms) in g30.
Move* Constant(uint32_t core, GEN4_COMMONIL_OPCODE opcode, unsigned int simd, unsigned int size, uint32_t imm0)
{
    Move* m = Make(core, opcode, simd, size);
    // Make has recorded the failure, and the caller gets null.
    if (m == nullptr)
    {
        return nullptr;
    }
    m->m_FirstMRF = 1;
    m->m_pImmediates[0] = imm0;
    const unsigned int header = m->m_pSourceSize[m->RegSource(0)];
    for (unsigned int s = 0; s < m->m_SourceSlotCount; ++s)
    {
        // The header slots read g0 and the remaining source slots run from g30, matching the
        // registers that RunConstants fills with offsets.
        m->m_pSourceSlots[s] = s < header ? 0 : 30 + s - header;
    }
    for (unsigned int s = 0; s < m->m_DestSlotCount; ++s)
    {
        m->m_pDestSlots[s] = 40 + s;
    }
    return m;
}

// Surface 0 of 64 dwords 0x700 + i; r0 the header, r30 and r31 as `offsets` gives them.
void RunConstants(lirtest::CContextHolder& holder, SScratchRun& run, uint32_t dispatch,
                  const std::vector<uint32_t>& offsets)
{
    const kerneltest::SKernelListing listing = holder.Listing();
    ASSERT_TRUE(listing.error.empty()) << listing.error;
    std::vector<G4HDL::SEUInstruction> program;
    for (size_t k = 0; k < listing.size(); ++k)
    {
        program.push_back(listing[k].native);
    }
    ASSERT_TRUE(run.machine.Load(program)) << run.machine.LoadError();
    run.machine.SetEndAtProgramEnd(true);
    run.machine.SetDispatchMask(dispatch);
    std::vector<uint32_t> surface;
    for (uint32_t i = 0; i < 64; ++i)
    {
        // Each dword holds 0x700 plus its index, so a loaded value shows directly which address
        // was read.
        surface.push_back(0x700 + i);
    }
    run.machine.SetSurface(0, surface);
    for (unsigned int d = 0; d < 8; ++d)
    {
        run.machine.SetGrfDword(0, d, 0);
    }
    for (size_t k = 0; k < offsets.size(); ++k)
    {
        // Offsets run on from g30 into g31 after eight entries. An empty list leaves both
        // unwritten, which suits the immediate forms.
        run.machine.SetGrfDword(30 + unsigned(k / 8), unsigned(k % 8), offsets[k]);
    }
    run.result = run.machine.Run();
}

class DataMovementConstants : public ::testing::TestWithParam<uint32_t>
{
protected:
    uint32_t Core() const { return GetParam(); }
    // Byte offsets in the unit of the core: bytes, owords (block, dual) or dwords (scattered) on 8.
    uint32_t Owords(uint32_t bytes) const { return Core() == 8 ? bytes / 16 : bytes; }
    // Byte 52 becomes dword 13 on core 8 and stays 52 elsewhere.
    uint32_t Dwords(uint32_t bytes) const { return Core() == 8 ? bytes / 4 : bytes; }
};

TEST_P(DataMovementConstants, ScatteredLoadReadsItsChannelOfTheOword)
{
    for (unsigned int simd : {8u, 16u})
    {
        SCOPED_TRACE("SIMD" + std::to_string(simd));
        lirtest::CContextHolder holder(Core());
        Move* load = Constant(Core(), GEN4_COMMONIL_LOADSCATTEREDCONSTANT_I, simd, simd / 8, 3);
        // Selects the dword within the oword, here the second of four.
        load->SetConstantBufferChannel(1);
        EXPECT_EQ(1u, load->Convert(holder.Context()));
        const kerneltest::SKernelListing listing = holder.Listing();
        ASSERT_NE(0u, listing.size());
        // 3 x 16 + 1 x 4 = 52 bytes.
        EXPECT_EQ(Dwords(52), listing[0].native.DW[3]) << "oword 3, dword 1";
        const std::vector<const kerneltest::SListedInstruction*> sends = SendsOf(listing);
        ASSERT_EQ(1u, sends.size());
        // At SIMD16 the send's destination is typed as words, at SIMD8 as dwords.
        EXPECT_EQ(simd == 16 ? uint32_t(G4HDL::EU_REGISTER_TYPE_UW) : uint32_t(G4HDL::EU_REGISTER_TYPE_UD),
                  sends[0]->Get(G4HDL::EUField::DstType));
        SScratchRun run(Core());
        RunConstants(holder, run, simd == 16 ? 0xFFFF : 0xFF, {});
        ASSERT_EQ(eutest::EEURunStatus::Ended, run.result.Status) << run.result.Message;
        ASSERT_EQ(1u, run.machine.Sends().size());
        const eutest::SEUSend& send = run.machine.Sends()[0];
        // The header plus one register of offsets per eight channels.
        EXPECT_EQ(simd == 16 ? 3u : 2u, send.MessageLength);
        EXPECT_EQ(simd / 8, send.ResponseLength);
        EXPECT_EQ(simd == 16 ? 3u : 2u, Control(send));
        for (unsigned int c = 0; c < simd; ++c)
        {
            // Every channel has the same offset in the immediate form, so all of them read dword
            // 13 of the surface.
            EXPECT_EQ(0x700u + 13, run.machine.GrfDword(40 + c / 8, c % 8)) << "channel " << c;
        }
        Drop(load);
    }
    // The register form adds each channel's offset.
    lirtest::CContextHolder holder(Core());
    Move* load = Constant(Core(), GEN4_COMMONIL_LOADSCATTEREDCONSTANT, 8, 1, 1);
    EXPECT_EQ(1u, load->Convert(holder.Context()));
    std::vector<uint32_t> offsets;
    for (uint32_t c = 0; c < 8; ++c)
    {
        // The channels read backwards from the base, so a load that used one offset for all of
        // them would be noticed.
        offsets.push_back(Dwords(4 * (7 - c)));
    }
    SScratchRun run(Core());
    RunConstants(holder, run, 0xFF, offsets);
    ASSERT_EQ(eutest::EEURunStatus::Ended, run.result.Status) << run.result.Message;
    for (unsigned int c = 0; c < 8; ++c)
    {
        // The base, oword 1, is dword 4. Channel 0 adds 7 dwords and gets 0x70B, while channel 7
        // adds none and gets 0x704.
        EXPECT_EQ(0x700u + 4 + 7 - c, run.machine.GrfDword(40, c)) << "channel " << c;
    }
    Drop(load);
}

TEST_P(DataMovementConstants, BlockLoadsOfOneToFourRegisters)
{
    struct Case
    {
        unsigned int size;
        // Message controls and returned registers, one entry per message: three registers are
        // loaded as two and then one.
        std::vector<uint32_t> controls, responses;
        // Expected answer of Convert: 1 for up to four registers and 2 for five.
        uint32_t status;
    };
    const Case cases[] = {
        {1, {2}, {1}, 1}, {2, {3}, {2}, 1}, {3, {3, 2}, {2, 1}, 1}, {4, {4}, {4}, 1}, {5, {}, {}, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.size) + " registers");
        lirtest::CContextHolder holder(Core());
        Move* load = Constant(Core(), GEN4_COMMONIL_LOADBLOCKCONSTANT_I, 8, c.size, 2);
        EXPECT_EQ(c.status, load->Convert(holder.Context()));
        // A refused size has already emitted its header and offset, but there is no send, so
        // running the listing would show nothing; the case ends here.
        if (c.status != 1)
        {
            EXPECT_EQ(2u, Lines(holder).size()) << "the header and the offset only";
            Drop(load);
            continue;
        }
        SScratchRun run(Core());
        RunConstants(holder, run, 0xFF, {});
        ASSERT_EQ(eutest::EEURunStatus::Ended, run.result.Status) << run.result.Message;
        const std::vector<eutest::SEUSend>& sends = run.machine.Sends();
        ASSERT_EQ(c.controls.size(), sends.size());
        for (size_t m = 0; m < sends.size(); ++m)
        {
            EXPECT_EQ(c.controls[m], Control(sends[m])) << m;
            EXPECT_EQ(c.responses[m], sends[m].ResponseLength) << m;
            // Only the three-register load has a second message. Its offset is 32 + 64 = 96 bytes,
            // past the two registers loaded first.
            EXPECT_EQ(Owords(32 + 64 * m), sends[m].PayloadDword(0, 2)) << "oword 2, then 64 bytes further";
        }
        for (unsigned int r = 0; r < c.size; ++r)
        {
            for (unsigned int d = 0; d < 8; ++d)
            {
                // Oword 2 is dword 8 of the surface, and the registers follow one another without
                // gaps, so g41.0 holds 0x710.
                EXPECT_EQ(0x700u + 8 + 8 * r + d, run.machine.GrfDword(40 + r, d)) << "g" << 40 + r << "." << d;
            }
        }
        Drop(load);
    }
}

TEST_P(DataMovementConstants, DualLoadReadsOneOwordPerVertex)
{
    // The offsets of vertex 0 and 1 in dwords 0 and 4 of g30, read through the swizzle xxxx.
    for (unsigned int size : {2u, 4u})
    {
        SCOPED_TRACE(std::to_string(size) + " registers");
        lirtest::CContextHolder holder(Core());
        Move* load = Constant(Core(), GEN4_COMMONIL_LOADDUALCONSTANT, 8, size, 1);
        // Swizzle 0 selects x for all four components, so each vertex's offset comes from the
        // first dword of its half of g30.
        load->m_pSwizzle[load->RegSource(1)] = 0x00;
        EXPECT_EQ(1u, load->Convert(holder.Context()));
        const std::vector<std::string> lines = Lines(holder);
        const kerneltest::SKernelListing listing = holder.Listing();
        // Two registers need two messages of one register each, with a second add to advance the
        // offsets. Four registers come back from a single message.
        if (size == 2)
        {
            ASSERT_EQ(5u, lines.size());
            const uint32_t opcodes[5] = {G4HDL::EU_OPCODE_ADD, G4HDL::EU_OPCODE_MOV, G4HDL::EU_OPCODE_SEND,
                                         G4HDL::EU_OPCODE_ADD, G4HDL::EU_OPCODE_SEND};
            for (size_t k = 0; k < 5; ++k)
            {
                EXPECT_EQ(opcodes[k], listing[k].Opcode()) << lines[k];
            }
            // The base of 16 bytes plus one oword for the second register.
            EXPECT_EQ(Owords(32), listing[3].native.DW[3]) << "16 bytes past the first";
        }
        else
        {
            ASSERT_EQ(3u, lines.size());
        }
        SScratchRun run(Core());
        // Vertex 0 uses offset 0 and vertex 1 offset 64, in the unit of the core.
        RunConstants(holder, run, 0xFF, {Owords(0), 0, 0, 0, Owords(64), 0, 0, 0});
        ASSERT_EQ(eutest::EEURunStatus::Ended, run.result.Status) << run.result.Message;
        ASSERT_EQ(size == 4 ? 1u : 2u, run.machine.Sends().size());
        EXPECT_EQ(size == 4 ? 4u : 1u, run.machine.Sends()[0].ResponseLength);
        // Register k: vertex 0's oword at 16 + 16k bytes, vertex 1's at 64 bytes further.
        for (unsigned int r = 0; r < size; ++r)
        {
            for (unsigned int d = 0; d < 8; ++d)
            {
                // Vertex 1 reads 64 bytes, or 16 dwords, after vertex 0. For g41.5 that gives
                // 0x700 + 4 + 4 + 16 + 1 = 0x719.
                EXPECT_EQ(0x700u + 4 + 4 * r + (d < 4 ? d : 16 + d - 4), run.machine.GrfDword(40 + r, d))
                    << "g" << 40 + r << "." << d;
            }
        }
        Drop(load);
    }
}

// The cache a load reads through depends on the kind of load and on workaround bits, and these
// cases also settle which bit wins when two are set.
TEST_P(DataMovementConstants, ReadCacheByWorkaroundBits)
{
    struct Case
    {
        // Pairs of byte and bit in the workaround data to switch on for the case.
        std::vector<std::pair<uint32_t, uint32_t>> bits;
        DATA_PORT_TARGET_CACHE scatteredAndDual, block;
    };
    // Bit 1 of byte 14 sends all constant loads to the render cache, even with bit 2 of byte 41
    // set. Bit 1 of byte 41 moves only the scattered and dual loads, and bit 2 moves the block
    // loads as well.
    const Case cases[] = {
        {{}, DATA_PORT_TARGET_CONSTANT_CACHE, DATA_PORT_TARGET_CONSTANT_CACHE},
        {{{14, 1}}, DATA_PORT_TARGET_RENDER_CACHE, DATA_PORT_TARGET_RENDER_CACHE},
        {{{14, 1}, {41, 2}}, DATA_PORT_TARGET_RENDER_CACHE, DATA_PORT_TARGET_RENDER_CACHE},
        {{{41, 1}}, DATA_PORT_TARGET_CACHE(2), DATA_PORT_TARGET_CONSTANT_CACHE},
        {{{41, 2}}, DATA_PORT_TARGET_CACHE(2), DATA_PORT_TARGET_CACHE(2)},
    };
    for (const Case& c : cases)
    {
        lirtest::CContextHolder holder(Core());
        for (const auto& bit : c.bits)
        {
            holder.GlobalData().SetWorkaround(bit.first, bit.second);
        }
        for (unsigned int op = 0; op < 30; ++op)
        {
            const bool counted = op == 22 || op == 24 || op == 28 || op == 29;
            Move* m = Make(Core(), static_cast<GEN4_COMMONIL_OPCODE>(op), 8, 1, counted ? 1 : 0, counted ? 1 : 0);
            // Opcodes 0 to 3 are the scattered and dual loads and 4 and 5 the block loads. The
            // scratch reads, 6 to 12, use the render cache under every combination, and the
            // remaining opcodes answer 0.
            const DATA_PORT_TARGET_CACHE expected = op <= 3                ? c.scatteredAndDual
                                                    : op <= 5              ? c.block
                                                    : op >= 6 && op <= 12 ? DATA_PORT_TARGET_RENDER_CACHE
                                                                           : DATA_PORT_TARGET_CACHE(0);
            EXPECT_EQ(expected, m->GetDataPortReadTargetCache(holder.Context())) << "opcode " << op;
            Drop(m);
        }
    }
}

TEST(DataMovementConstantKeys, DirectAndIndirectKeys)
{
    Move* block = Make(6, GEN4_COMMONIL_LOADBLOCKCONSTANT_I, 8, 1);
    // Offset 6 with four channels per block lies in block 6 / 4 = 1, at channel 6 mod 4 = 2, hence
    // mask 0x4 and a mark in entry 2.
    block->m_pImmediates[0] = 6;
    block->SetConstantBufferIndex(2);
    uint32_t marks[4] = {};
    SGen4ConstantBufferLoadKey key;
    key.pChannelMarks = marks;
    // A value the call has to replace: the direct form must write the identity swizzle, 0xE4, over
    // it.
    key.Swizzle = 7;
    block->CreateConstantBufferLoadKey(4, &key);
    EXPECT_EQ(2u, uint32_t(key.BufferIndex));
    EXPECT_EQ(1u, uint32_t(key.BlockIndex));
    EXPECT_EQ(0x4u, uint32_t(key.ChannelMask));
    EXPECT_EQ(1u, marks[2]);
    EXPECT_EQ(0u, uint32_t(key.Indirect));
    EXPECT_EQ(0xE4u, uint32_t(key.Swizzle));
    Drop(block);
    struct Case
    {
        uint32_t offset;
        unsigned int simd, size;
        // The block is compared as a signed number, because an indirect offset may point below its
        // index register.
        int32_t block;
        uint32_t mask;
    };
    // Blocks are rounded down: -1 is block -1, channel 3, and -5 is block -2, channel 3. Offset 5
    // with size 2 covers channels 1 and 2, mask 0x6. From channel 3 only that one is marked,
    // whatever the size: a key does not run on into the next block.
    for (const Case& c : {Case{0xFFFFFFFFu, 8, 1, -1, 0x8}, Case{5, 8, 2, 1, 0x6}, Case{3, 4, 4, 0, 0x8},
                          Case{0xFFFFFFFBu, 8, 3, -2, 0x8}})
    {
        Move* dual = Make(6, GEN4_COMMONIL_LOADDUALCONSTANT, c.simd, c.size);
        dual->m_pImmediates[0] = c.offset;
        uint32_t channels[4] = {};
        SGen4ConstantBufferLoadKey indirect;
        indirect.pChannelMarks = channels;
        // Preset to a wrong value, to show that the call writes the field.
        indirect.Indirect = 7;
        dual->CreateConstantBufferLoadKey(4, 12, SShaderSwizzle{0x55}, &indirect);
        EXPECT_EQ(c.block, int32_t(uint32_t(indirect.BlockIndex))) << int32_t(c.offset);
        EXPECT_EQ(c.mask, uint32_t(indirect.ChannelMask)) << int32_t(c.offset);
        for (unsigned int k = 0; k < 4; ++k)
        {
            // The marks must repeat the mask channel by channel, including zeros for the channels
            // that are not loaded.
            EXPECT_EQ((c.mask >> k) & 1u, channels[k]) << int32_t(c.offset) << " channel " << k;
        }
        EXPECT_EQ(1u, uint32_t(indirect.Indirect));
        EXPECT_EQ(12u, uint32_t(indirect.IndexRegister));
        EXPECT_EQ(0x55u, uint32_t(indirect.Swizzle));
        // The key keeps the offset unsplit as well, with its sign bits as given.
        EXPECT_EQ(c.offset, uint32_t(indirect.Offset));
        Drop(dual);
    }
}

INSTANTIATE_TEST_SUITE_P(Cores, DataMovementConstants, ::testing::Values(3u, 7u, 8u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "Core" + std::to_string(info.param);
                         });

} // namespace

namespace
{

// A lookup table of `registers` registers at g30 over the input registers `sources`.
Move* Table(uint32_t core, const std::vector<uint32_t>& sources, unsigned int registers)
{
    // The number of sources is the input count and each input takes one register; `registers` is
    // the size of the table itself.
    Move* table = Make(core, GEN4_COMMONIL_LOOKUPTABLE, 8, registers, static_cast<unsigned int>(sources.size()), 1);
    if (table == nullptr)
    {
        return nullptr;
    }
    for (size_t s = 0; s < sources.size(); ++s)
    {
        table->m_pSourceSlots[s] = sources[s];
    }
    for (unsigned int r = 0; r < registers; ++r)
    {
        table->m_pDestSlots[r] = 30 + r;
    }
    return table;
}

// The table holds one 16-bit entry per declared input, the byte address of its register, so two
// entries share a dword. All entries are first filled with the address of the first source, then
// dwords that differ are written one at a time.
TEST(DataMovementIndirectInput, TableHoldsTheAddressesOfTheIndexedInputs)
{
    struct Case
    {
        const char* name;
        // The highest declared input number; entries above it are not written.
        uint32_t highest;
        // The inputs declared indexable, matched in order with the source registers.
        std::vector<unsigned int> indexed;
        std::vector<uint32_t> sources;
        unsigned int registers;
        std::vector<std::string> heads;
    };
    std::vector<unsigned int> twenty;
    std::vector<uint32_t> twentySources;
    // g10 lies at byte 10 x 32 = 0x140, and the fill puts that address into both halves of every
    // dword. Twenty entries take ten dwords, so the table needs a second register.
    std::vector<std::string> twentyHeads = {"mov (8) r30.0<1>:ud 0x01400140:ud", "mov (8) r31.0<1>:ud 0x01400140:ud"};
    for (unsigned int i = 0; i < 20; ++i)
    {
        twenty.push_back(i);
        twentySources.push_back(10 + i);
    }
    for (unsigned int j = 0; j < 10; ++j)
    {
        // Entries 2j and 2j + 1: inputs g(10 + 2j) and g(11 + 2j).
        char head[64];
        // For j = 0 the entries are 0x140 in the low and 0x160 in the high half, which gives
        // 0x01600140. From j = 8 on the dwords belong to r31.
        snprintf(head, sizeof(head), "mov (1) r%u.%u<1>:ud 0x%08X:ud", 30 + j / 8, j % 8,
                 ((10 + 2 * j) * 32) | ((11 + 2 * j) * 32) << 16);
        twentyHeads.push_back(head);
    }
    // With inputs 1 and 3 on g10 and g11, entries 0 and 1 both equal the default, so dword 0 needs
    // no move of its own. Entry 3 becomes 0x160 and makes dword 1 0x01600140.
    const Case cases[] = {
        {"inputs 1 and 3", 5, {1, 3}, {10, 11}, 1,
         {"mov (8) r30.0<1>:ud 0x01400140:ud", "mov (1) r30.1<1>:ud 0x01600140:ud"}},
        {"twenty inputs", 19, twenty, twentySources, 2, twentyHeads},
        // Inputs 1, 3 and 4 declared indexable, two sources: input 4 keeps the default.
        {"more inputs than sources", 5, {1, 3, 4}, {10, 11}, 1,
         {"mov (8) r30.0<1>:ud 0x01400140:ud", "mov (1) r30.1<1>:ud 0x01600140:ud"}},
        // Input 6 lies above the highest declared input.
        {"above the highest", 5, {1, 6}, {10, 11}, 1, {"mov (8) r30.0<1>:ud 0x01400140:ud"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        lirtest::CContextHolder holder(7);
        // The table reads the declarations from the context while it converts, so they have to be
        // in place first.
        holder.Context().DeclareInputs(c.highest, c.indexed);
        Move* table = Table(7, c.sources, c.registers);
        ASSERT_NE(nullptr, table);
        EXPECT_EQ(1u, table->Convert(holder.Context()));
        const std::vector<std::string> lines = Lines(holder);
        ASSERT_EQ(c.heads.size(), lines.size());
        for (size_t k = 0; k < lines.size(); ++k)
        {
            EXPECT_TRUE(Starts(lines[k], c.heads[k]));
            // The table is read by every channel and must be complete whatever channels are
            // enabled, so each of its moves is written without the mask.
            EXPECT_NE(std::string::npos, lines[k].find("NoMask")) << lines[k];
        }
        Drop(table);
    }
    lirtest::CContextHolder holder(7);
    Move* wide = Make(7, GEN4_COMMONIL_LOOKUPTABLE, 16, 1, 1, 1);
    // The table is built at execution size 8; 16 is refused with nothing emitted.
    EXPECT_EQ(2u, wide->Convert(holder.Context()));
    EXPECT_TRUE(Lines(holder).empty());
    Drop(wide);
}

class DataMovementIndirectRead : public ::testing::TestWithParam<uint32_t>
{
protected:
    uint32_t Core() const { return GetParam(); }
};

// The read: index g20, table g30, offset g21, inputs g10 to g13; destination g40 or m3.
Move* IndirectRead(uint32_t core, unsigned int simd)
{
    // Four inputs of one register each and a table of one register.
    Move* read = Make(core, GEN4_COMMONIL_LOADINDIRECTINPUT, simd, 1, 4, 1);
    if (read == nullptr)
    {
        return nullptr;
    }
    // The slot order is index, table, offset and then the inputs in turn. The inputs are reached
    // through computed addresses, and listing them as sources keeps them known as operands.
    const uint32_t slots[7] = {20, 30, 21, 10, 11, 12, 13};
    for (unsigned int s = 0; s < 7; ++s)
    {
        read->m_pSourceSlots[s] = slots[s];
    }
    read->m_pDestSlots[0] = 40;
    return read;
}

// Runs table and read together: the index picks a table entry, the entry gives an input's address,
// the channel's offset is added, and the final move reads through the address register.
TEST_P(DataMovementIndirectRead, LooksTheIndexUpAndReadsEachChannelsInput)
{
    lirtest::CContextHolder holder(Core());
    holder.Context().DeclareInputs(3, {0, 1, 2, 3});
    Move* table = Table(Core(), {10, 11, 12, 13}, 1);
    Move* read = IndirectRead(Core(), 8);
    EXPECT_EQ(1u, table->Convert(holder.Context()));
    EXPECT_EQ(1u, read->Convert(holder.Context()));
    const std::vector<std::string> lines = Lines(holder);
    ASSERT_EQ(6u, lines.size()) << "two table moves for four inputs, then add, add, mov";
    // 0x3C0 is 30 x 32, the byte address of the table in g30. The source region takes the low word
    // of each index dword.
    EXPECT_TRUE(Starts(lines[3], "add (8) a0.0<1>:uw r20.0<8;4,2>:uw 0x03C0:uw")) << lines[3];
    SScratchRun run(Core());
    const kerneltest::SKernelListing listing = holder.Listing();
    std::vector<G4HDL::SEUInstruction> program;
    for (size_t k = 0; k < listing.size(); ++k)
    {
        program.push_back(listing[k].native);
    }
    ASSERT_TRUE(run.machine.Load(program)) << run.machine.LoadError();
    run.machine.SetEndAtProgramEnd(true);
    run.machine.SetDispatchMask(0xFF);
    // Channel c reads input (c mod 4), dword c of it: the index is the entry's byte offset.
    for (unsigned int c = 0; c < 8; ++c)
    {
        // Entries are two bytes wide, so input n has index 2n.
        run.machine.SetGrfDword(20, c, 2 * (c % 4));
        // A byte offset within the input's register: channel c reads dword c.
        run.machine.SetGrfDword(21, c, 4 * c);
        for (unsigned int i = 0; i < 4; ++i)
        {
            run.machine.SetGrfDword(10 + i, c, 0x100 * i + c);
        }
    }
    run.result = run.machine.Run();
    ASSERT_EQ(eutest::EEURunStatus::Ended, run.result.Status) << run.result.Message;
    for (unsigned int c = 0; c < 8; ++c)
    {
        // Channel 5 has index 2, finds 0x160 in the table, adds 20 and so reads g11.5, which holds
        // 0x105.
        EXPECT_EQ(0x100 * (c % 4) + c, run.machine.GrfDword(40, c)) << "channel " << c;
    }
    Drop(table);
    Drop(read);
}

TEST_P(DataMovementIndirectRead, WidthFollowsTheExecutionSizeAndTheResultMayGoToTheMrf)
{
    // All three instructions must follow the execution size; SIMD1 is accepted here, although a
    // register copy of that width is refused.
    for (unsigned int simd : {16u, 1u})
    {
        lirtest::CContextHolder holder(Core());
        Move* read = IndirectRead(Core(), simd);
        EXPECT_EQ(1u, read->Convert(holder.Context()));
        const kerneltest::SKernelListing listing = holder.Listing();
        ASSERT_EQ(3u, listing.size());
        for (size_t k = 0; k < 3; ++k)
        {
            EXPECT_EQ(G4HDL::EUExecSizeCode(simd), listing[k].Get(G4HDL::EUField::ExecSize)) << listing[k].Line();
        }
        Drop(read);
    }
    lirtest::CContextHolder holder(Core());
    Move* read = IndirectRead(Core(), 8);
    // A direct message-register slot overrides the destination g40, and the last move writes m3
    // instead.
    read->m_DirectMRFSlotCount = 1;
    read->m_FirstMRF = 3;
    EXPECT_EQ(1u, read->Convert(holder.Context()));
    const kerneltest::SKernelListing listing = holder.Listing();
    ASSERT_EQ(3u, listing.size());
    EXPECT_EQ(uint32_t(G4HDL::EU_REGISTER_FILE_MRF), listing[2].Get(G4HDL::EUField::DstRegFile));
    EXPECT_EQ(3u, listing[2].Get(G4HDL::EUField::DstRegNum));
    Drop(read);
}

INSTANTIATE_TEST_SUITE_P(Cores, DataMovementIndirectRead, ::testing::Values(3u, 7u, 8u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "Core" + std::to_string(info.param);
                         });

} // namespace
