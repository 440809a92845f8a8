// The phi, split, join, init and label instructions: factories and layouts, allocation failure,
// pruning, value-numbering keys and support, SIMD-mask codes, and the compression or quarter control
// the base hands to the encoders.
#include "GHAL3D/lir/instructions/Gen4CommonJoinInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonSplitInstruction.h"
#include "GHAL3D/lir/instructions/Gen4InitInstruction.h"
#include "GHAL3D/lir/instructions/Gen4LabelInstruction.h"
#include "GHAL3D/lir/instructions/Gen4PhiInstruction.h"
#include "tests/kstd/AllocTestSupport.h"
#include "tests/lir/support/TestLIRInstruction.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace GHAL3D;
using kerneltest::Platform;
using lirtest::Drop;

namespace
{

// Each factory as one call that stores its instruction as a base pointer.
using Factory = std::function<RETVAL(uint32_t core, CGen4LIRInstruction*& out)>;

// Runs the factory call, then hands its instruction out as a base pointer.
template <class T, class Call>
RETVAL Store(Call call, CGen4LIRInstruction*& out)
{
    // The result is stored in out on failure as well, so a factory that refuses and leaves made
    // null gives a null base pointer, whatever the caller's pointer held before.
    T* made = nullptr;
    const RETVAL result = call(made);
    out = made;
    return result;
}

// One row of the table that the factory tests walk. The name only labels a failure message, and
// the core stays a parameter so that the same row serves accepted and refused cores.
struct SFactory
{
    const char* name;
    Factory make;
};

// The join appears twice because its register and flag opcodes lay out their destinations
// differently. The Gen6 split is not in the table, since it accepts fewer cores and would fail the
// checks made at cores 3 and 9.
const SFactory kFactories[] = {
    {"phi", [](uint32_t core, CGen4LIRInstruction*& out) {
         return Store<CGen4PhiInstruction>([&](CGen4PhiInstruction*& p) { return CGen4PhiInstruction::Create(Platform(core), GEN4_SSAIL_PHI_REG, 3, 7, p); }, out);
     }},
    {"split", [](uint32_t core, CGen4LIRInstruction*& out) {
         return Store<CGen4CommonSplitInstruction>([&](CGen4CommonSplitInstruction*& p) { return CGen4CommonSplitInstruction::Create(Platform(core), GEN4_COMMONIL_SPLITREG, 16, 2, 1, p); }, out);
     }},
    {"join", [](uint32_t core, CGen4LIRInstruction*& out) {
         return Store<CGen4CommonJoinInstruction>([&](CGen4CommonJoinInstruction*& p) { return CGen4CommonJoinInstruction::Create(Platform(core), GEN4_COMMONIL_JOINREG, 16, 1, 2, p); }, out);
     }},
    {"joinflag", [](uint32_t core, CGen4LIRInstruction*& out) {
         return Store<CGen4CommonJoinInstruction>([&](CGen4CommonJoinInstruction*& p) { return CGen4CommonJoinInstruction::Create(Platform(core), GEN4_COMMONIL_JOINFLAG, 16, 1, 2, p); }, out);
     }},
    {"init", [](uint32_t core, CGen4LIRInstruction*& out) {
         return Store<CGen4InitInstruction>([&](CGen4InitInstruction*& p) { return CGen4InitInstruction::Create(Platform(core), GEN4_INITIL_REG, 1, p); }, out);
     }},
    {"label", [](uint32_t core, CGen4LIRInstruction*& out) {
         return Store<CGen4LabelInstruction>([&](CGen4LabelInstruction*& p) { return CGen4LabelInstruction::Create(Platform(core), p); }, out);
     }},
};

// Four registers in two parts of two, the shape in which parts can be pruned. The prune switch is
// passed through so that the pruning test can compare both settings.
RETVAL MakeGen6Split(uint32_t core, bool prune, CGen6CommonSplitInstruction*& out)
{
    return CGen6CommonSplitInstruction::Create(Platform(core), GEN4_COMMONIL_SPLITREG, 16, 4, 2, prune, out);
}

TEST(LIRValueInstructionFactories, EveryAllocationFailureAnswers8WithANullOut)
{
    for (const SFactory& factory : kFactories)
    {
        // The lambda builds the instruction with allocation n set to fail and reports whether that
        // allocation was reached at all. Where it was not, the factory has finished normally and
        // the result and pointer are not checked.
        const int failures = kstd_test::ForEachAllocationFailure([&](uint64_t n) {
            CGen4LIRInstruction* out = nullptr;
            kstd_test::FailNthAllocation fail(n);
            const RETVAL result = factory.make(3, out);
            if (fail.Fired())
            {
                EXPECT_EQ(8u, result) << factory.name << " with allocation " << n << " failing";
                EXPECT_EQ(nullptr, out) << factory.name;
            }
            // Both outcomes end here: a null pointer after a failure, or a complete instruction
            // when allocation n was never reached.
            CGen4LIRInstruction::Delete(out);
            return fail.Fired();
        });
        // At least two allocations must have failed, so the case where the first one succeeded and
        // a later one did not is covered too. There the factory has to release what it already
        // holds.
        EXPECT_GE(failures, 2) << factory.name;
    }
    kstd_test::ForEachAllocationFailure([](uint64_t n) {
        CGen6CommonSplitInstruction* out = nullptr;
        kstd_test::FailNthAllocation fail(n);
        const RETVAL result = MakeGen6Split(8, true, out);
        if (fail.Fired())
        {
            EXPECT_EQ(8u, result);
            EXPECT_EQ(nullptr, out);
        }
        Drop(out);
        return fail.Fired();
    });
}

TEST(LIRValueInstructionFactories, RenderCoresOutsideTheRangeAnswer8WithANullOut)
{
    for (const SFactory& factory : kFactories)
    {
        for (uint32_t core : {2u, 10u})
        {
            // The value 1 is only a marker that is not null and is never dereferenced. A null
            // afterwards proves that the refusing call wrote to out.
            CGen4LIRInstruction* out = reinterpret_cast<CGen4LIRInstruction*>(1);
            EXPECT_EQ(8u, factory.make(core, out)) << factory.name << " on core " << core;
            EXPECT_EQ(nullptr, out);
        }
        CGen4LIRInstruction* out = nullptr;
        // Core 9 is still accepted while core 10 is refused, which fixes the upper end of the
        // range. Core 3, used in the allocation test, passes at the lower end where core 2 does
        // not.
        EXPECT_EQ(1u, factory.make(9, out)) << factory.name;
        CGen4LIRInstruction::Delete(out);
    }
    // The Gen6 split refuses core 7 as well, although the common factories take it. Here the
    // marker pointer goes to the factory itself, so the factory has to clear it.
    for (uint32_t core : {2u, 7u})
    {
        CGen6CommonSplitInstruction* out = reinterpret_cast<CGen6CommonSplitInstruction*>(1);
        EXPECT_EQ(8u, MakeGen6Split(core, true, out)) << "core " << core;
        EXPECT_EQ(nullptr, out);
    }
}

TEST(LIRValueInstructionFactories, ZeroPartSizeOrUnknownOpcodeAnswers2WithANullOut)
{
    CGen4CommonSplitInstruction* split = reinterpret_cast<CGen4CommonSplitInstruction*>(1);
    // A part size of zero would leave the split with no registers to hand out per part. It is
    // answered with 2, the code for a bad argument, and not with the 8 used for a core or an
    // allocation.
    EXPECT_EQ(2u, CGen4CommonSplitInstruction::Create(Platform(3), GEN4_COMMONIL_SPLITREG, 8, 2, 0, split));
    EXPECT_EQ(nullptr, split);
    // Each factory takes only its own opcodes: a join opcode is refused by the split factory even
    // though all the sizes are valid.
    EXPECT_EQ(2u, CGen4CommonSplitInstruction::Create(Platform(3), GEN4_COMMONIL_JOINREG, 8, 2, 1, split));
    CGen4CommonJoinInstruction* join = reinterpret_cast<CGen4CommonJoinInstruction*>(1);
    EXPECT_EQ(2u, CGen4CommonJoinInstruction::Create(Platform(3), GEN4_COMMONIL_JOINREG, 8, 0, 2, join));
    EXPECT_EQ(nullptr, join);
    CGen4PhiInstruction* phi = reinterpret_cast<CGen4PhiInstruction*>(1);
    // The cast makes an opcode value that the phi factory does not know. The init factory gets the
    // same treatment below.
    EXPECT_EQ(2u, CGen4PhiInstruction::Create(Platform(3), static_cast<GEN4_SSAIL_OPCODE>(2), 2, 0, phi));
    EXPECT_EQ(nullptr, phi);
    CGen4InitInstruction* init = reinterpret_cast<CGen4InitInstruction*>(1);
    EXPECT_EQ(2u, CGen4InitInstruction::Create(Platform(3), static_cast<GEN4_INITIL_OPCODE>(2), 1, init));
    EXPECT_EQ(nullptr, init);
}

TEST(PhiInstruction, LayoutsOfTheRegisterAndFlagPhi)
{
    CGen4PhiInstruction* phi = nullptr;
    ASSERT_EQ(1u, CGen4PhiInstruction::Create(Platform(3), GEN4_SSAIL_PHI_REG, 3, 12, phi));
    EXPECT_EQ(3u, phi->m_RegSourceCount);
    EXPECT_EQ(0u, phi->m_FlagSourceCount);
    // Each register source of a phi is one register wide, so three sources give three slots.
    EXPECT_EQ(3u, phi->m_SourceSlotCount);
    EXPECT_GE(phi->m_ImmediateCount, 3u);
    EXPECT_EQ(1u, phi->m_RegDestCount);
    EXPECT_EQ(1u, phi->m_pDestSize[0]);
    // The virtual register is the last argument of Create and is handed back unchanged.
    EXPECT_EQ(12u, phi->GetPhiVirtualRegister());
    EXPECT_EQ(GEN4_LIR_PHI, phi->m_Type);
    EXPECT_TRUE(phi->IsPhiInstruction());
    EXPECT_FALSE(phi->SupportsLocalValueNumbering());
    lirtest::CContextHolder holder(3);
    // A phi cannot be turned into machine instructions. Convert answers 2 and must leave the
    // listing empty, so phis have to be gone before a kernel is encoded.
    EXPECT_EQ(2u, phi->Convert(holder.Context()));
    EXPECT_EQ(0u, holder.Listing().size());
    Drop(phi);

    ASSERT_EQ(1u, CGen4PhiInstruction::Create(Platform(8), GEN4_SSAIL_PHI_FLAG, 3, 0, phi));
    // With the flag opcode the same source count lands on the flag side, and the register counts
    // drop to zero for sources and destination alike.
    EXPECT_EQ(3u, phi->m_FlagSourceCount);
    EXPECT_EQ(0u, phi->m_RegSourceCount);
    EXPECT_EQ(1u, phi->m_FlagDestCount);
    EXPECT_EQ(0u, phi->m_RegDestCount);
    Drop(phi);
}

TEST(InitInstruction, FlagInitHasOneFlagDestinationOnly)
{
    CGen4InitInstruction* init = nullptr;
    ASSERT_EQ(1u, CGen4InitInstruction::Create(Platform(3), GEN4_INITIL_FLAG, 1, init));
    EXPECT_EQ(1u, init->m_FlagDestCount);
    EXPECT_EQ(0u, init->m_RegDestCount);
    EXPECT_EQ(0u, init->SourceCount());
    EXPECT_TRUE(init->IsInitInstruction());
    Drop(init);

    ASSERT_EQ(1u, CGen4InitInstruction::Create(Platform(3), GEN4_INITIL_REG, 2, init));
    EXPECT_EQ(1u, init->m_RegDestCount);
    // The size widens the single destination: one register destination with two slots, not two
    // destinations.
    EXPECT_EQ(2u, init->m_DestSlotCount);
    init->m_pDestSlots[0] = 3;
    CSimdMaskTable table;
    // Register 3 gets a code of 9 beforehand, so both an overwrite and a reset by the init would
    // be noticed.
    table.SetElement(3, 9);
    init->UpdateRegDestinationSimdMaskTable(0, table);
    EXPECT_EQ(9u, table.GetElement(3)) << "an init leaves the table as it was";
    Drop(init);
}

// A split or join with the given destination slot registers and source slot registers.
template <class T>
void Fill(T* instruction, std::initializer_list<uint32_t> sources, std::initializer_list<uint32_t> dests)
{
    // The slot arrays are filled by a running index, so the lists must have exactly as many
    // entries as the instruction has slots. Sources and destinations are flat lists across all
    // parts.
    ASSERT_EQ(sources.size(), instruction->m_SourceSlotCount);
    ASSERT_EQ(dests.size(), instruction->m_DestSlotCount);
    unsigned int k = 0;
    for (uint32_t r : sources)
    {
        instruction->m_pSourceSlots[k++] = r;
    }
    k = 0;
    for (uint32_t r : dests)
    {
        instruction->m_pDestSlots[k++] = r;
    }
}

TEST(SplitPruning, DeadTwoRegisterPartsGoToSizeZeroOneRegisterPartsNever)
{
    CGen4CommonSplitInstruction* split = nullptr;
    // Four registers in two parts of two: r10 and r11 go to r20 and r21, r12 and r13 go to r22 and
    // r23.
    ASSERT_EQ(1u, CGen4CommonSplitInstruction::Create(Platform(3), GEN4_COMMONIL_SPLITREG, 16, 4, 2, split));
    Fill(split, {10, 11, 12, 13}, {20, 21, 22, 23});
    CLIRBitSet live, flags;
    live.Create(64);
    live.Set(20); // part 0 live, part 1 dead
    split->FindPruneableSources(live, flags);
    // The second argument is a slot within the source. Slot 0 feeds part 0, where r20 is live, and
    // slot 2 feeds part 1, where neither r22 nor r23 is. One live register is enough to keep its
    // whole part.
    EXPECT_FALSE(split->IsSourceRegPruneable(0, 0));
    EXPECT_TRUE(split->IsSourceRegPruneable(0, 2));
    // After the dead part is removed its entry stays with size 0, so the destination indexes do
    // not shift. The slots do close up: source and destination each go from four to two, and the
    // source size follows.
    split->Prune(live, flags);
    EXPECT_EQ(2u, split->m_pDestSize[0]);
    EXPECT_EQ(0u, split->m_pDestSize[1]);
    EXPECT_EQ(2u, split->m_SourceSlotCount);
    EXPECT_EQ(2u, split->m_DestSlotCount);
    EXPECT_EQ(2u, split->m_pSourceSize[0]);
    Drop(split);

    // The same opcode with parts of one register. Even with no register live at all, both parts
    // must keep their size of 1.
    ASSERT_EQ(1u, CGen4CommonSplitInstruction::Create(Platform(3), GEN4_COMMONIL_SPLITREG, 16, 2, 1, split));
    Fill(split, {10, 11}, {20, 21});
    CLIRBitSet nothing;
    nothing.Create(64);
    split->FindPruneableSources(nothing, flags);
    split->Prune(nothing, flags);
    EXPECT_EQ(1u, split->m_pDestSize[0]);
    EXPECT_EQ(1u, split->m_pDestSize[1]);
    Drop(split);
}

TEST(SplitPruning, FixedOpcodeAndGen6WithoutPruneEnableNeverPrune)
{
    CLIRBitSet nothing, flags;
    nothing.Create(64);
    CGen4CommonSplitInstruction* fixed = nullptr;
    // The fixed opcode has the same two-register parts that the plain split gives up, and nothing
    // is live here. Only the opcode keeps the parts in place and the slots unmarked.
    ASSERT_EQ(1u, CGen4CommonSplitInstruction::Create(Platform(3), GEN4_COMMONIL_SPLITREG_FIXED, 16, 4, 2, fixed));
    Fill(fixed, {10, 11, 12, 13}, {20, 21, 22, 23});
    fixed->FindPruneableSources(nothing, flags);
    fixed->Prune(nothing, flags);
    EXPECT_EQ(2u, fixed->m_pDestSize[1]);
    EXPECT_FALSE(fixed->IsSourceRegPruneable(0, 2));
    Drop(fixed);

    // On the Gen6 split the creation switch decides. When it is on and nothing is live, both parts
    // go to size 0, the first one included; when it is off, neither changes.
    for (bool enable : {false, true})
    {
        CGen6CommonSplitInstruction* split = nullptr;
        ASSERT_EQ(1u, MakeGen6Split(8, enable, split));
        Fill(split, {10, 11, 12, 13}, {20, 21, 22, 23});
        split->FindPruneableSources(nothing, flags);
        split->Prune(nothing, flags);
        EXPECT_EQ(enable ? 0u : 2u, split->m_pDestSize[1]) << "prune enable " << enable;
        EXPECT_EQ(enable ? 0u : 2u, split->m_pDestSize[0]);
        Drop(split);
    }
}

TEST(JoinValueNumbering, RegisterJoinOnlyOnCores8And9FlagJoinNever)
{
    for (uint32_t core = 3; core <= 9; ++core)
    {
        if (core == 5)
        {
            continue;
        }
        CGen4CommonJoinInstruction* join = nullptr;
        ASSERT_EQ(1u, CGen4CommonJoinInstruction::Create(Platform(core), GEN4_COMMONIL_JOINREG, 16, 1, 2, join));
        // Whether a register join may be numbered depends on the core alone: cores 3 to 7 say no,
        // 8 and 9 say yes.
        EXPECT_EQ(core >= 8, join->SupportsLocalValueNumbering()) << "core " << core;
        EXPECT_TRUE(join->IsJoinInstruction());
        Drop(join);
        ASSERT_EQ(1u, CGen4CommonJoinInstruction::Create(Platform(core), GEN4_COMMONIL_JOINFLAG, 16, 1, 2, join));
        EXPECT_FALSE(join->SupportsLocalValueNumbering()) << "core " << core;
        // A flag join needs a scratch register besides its flag result. It is register destination
        // 0, but in the size array it comes second, after the flag destination. With part 1 and
        // total 2 both sizes are 2.
        EXPECT_TRUE(join->IsDestinationRegIntermediate(0));
        EXPECT_EQ(2u, join->m_pDestSize[0]) << "flag destination of the total size";
        EXPECT_EQ(2u, join->m_pDestSize[1]) << "scratch of twice the part";
        Drop(join);
    }
}

TEST(ValueNumberingKeys, SplitAndJoinKeysAndTheirLimits)
{
    CGen4CommonSplitInstruction* split = nullptr;
    ASSERT_EQ(1u, CGen4CommonSplitInstruction::Create(Platform(3), GEN4_COMMONIL_SPLITREG, 16, 2, 1, split));
    Fill(split, {10, 11}, {20, 21});
    // A quarter other than zero is set so that the check on the key proves the field was copied
    // and not just left at its initial value.
    split->m_QuarterControl = 2;
    SGen4LIRValueNumberingHashKey* key = nullptr;
    ASSERT_EQ(1u, split->CreateHashKey(key));
    const auto* splitKey = static_cast<const SGen4CommonSplitValueNumberingHashKey*>(key);
    EXPECT_EQ(2u, splitKey->Type);
    EXPECT_EQ(1u, splitKey->ImmediateCount);
    // A split has a single source that spans all its registers. That is why the key shows one
    // source of size 2 with two slots, r10 and r11, and two destination slots without their
    // register numbers being checked.
    EXPECT_EQ(1u, splitKey->SourceCount);
    EXPECT_EQ(2u, splitKey->SourceSlotCount);
    EXPECT_EQ(2u, splitKey->DestSlotCount);
    EXPECT_EQ(2u, splitKey->QuarterControl);
    EXPECT_EQ(32u, splitKey->Opcode);
    EXPECT_EQ(10u, splitKey->SourceSlots[0]);
    EXPECT_EQ(11u, splitKey->SourceSlots[1]);
    EXPECT_EQ(2u, splitKey->SourceSizes[0]);
    SGen4LIRValueNumberingHashKey::Delete(key);
    Drop(split);

    // Nine registers in nine parts are more than the split key can hold. CreateHashKey then
    // answers 2 and leaves the key null, although the instruction itself was created without
    // trouble.
    ASSERT_EQ(1u, CGen4CommonSplitInstruction::Create(Platform(3), GEN4_COMMONIL_SPLITREG, 16, 9, 1, split));
    key = nullptr;
    EXPECT_EQ(2u, split->CreateHashKey(key));
    EXPECT_EQ(nullptr, key);
    Drop(split);

    struct Case
    {
        unsigned int part, total;
        RETVAL result;
    };
    // The sources of a join number total divided by part. 2 of 16 gives eight sources in 16 slots
    // and fits, as does 1 of 8. 1 of 9 fails on its nine sources. 3 of 18 has only six sources but
    // needs 18 slots, so sources and slots are limited separately.
    for (const Case& c : {Case{2, 16, 1u}, Case{1, 8, 1u}, Case{1, 9, 2u}, Case{3, 18, 2u}})
    {
        CGen4CommonJoinInstruction* join = nullptr;
        ASSERT_EQ(1u, CGen4CommonJoinInstruction::Create(Platform(8), GEN4_COMMONIL_JOINREG, 16, c.part, c.total, join));
        key = nullptr;
        EXPECT_EQ(c.result, join->CreateHashKey(key)) << c.part << " of " << c.total;
        // On a refusal the key is still null, so its fields may be read only in the accepted
        // cases. The Delete below runs in both.
        if (key != nullptr)
        {
            EXPECT_EQ(1u, key->Type);
            EXPECT_EQ(c.part, static_cast<SGen4CommonJoinValueNumberingHashKey*>(key)->SourceSizes[0]);
        }
        SGen4LIRValueNumberingHashKey::Delete(key);
        Drop(join);
    }
}

struct SMaskCase
{
    uint32_t execSize, size, quarter;
    uint8_t flags;
    uint32_t code; // 0xFF: entry untouched
};

TEST(SimdMaskCodes, CodeByWidthSizeAndQuarter)
{
    // For SIMD16 over two registers, quarter 0 gives 1, quarter 2 gives 2, and an odd quarter
    // gives 0. For SIMD8 in one register the code is 3 plus the quarter. Where width and size do
    // not match, as in SIMD16 in one register or SIMD8 in two, the code is 0. A destination
    // written without mask leaves its entry alone.
    const SMaskCase cases[] = {
        {16, 2, 0, 0, 1}, {16, 2, 2, 0, 2}, {16, 2, 1, 0, 0}, {8, 1, 0, 0, 3}, {8, 1, 1, 0, 4}, {8, 1, 2, 0, 5},
        {8, 1, 3, 0, 6},  {16, 1, 0, 0, 0}, {8, 2, 0, 0, 0},  {16, 2, 0, SGen4LIRInstructionFlags::kNoMask, 0xFF},
    };
    for (const SMaskCase& c : cases)
    {
        lirtest::CTestLIRInstruction* i = nullptr;
        ASSERT_EQ(1u, lirtest::CTestLIRInstruction::Create({0, {}, 0, {c.size}}, i));
        i->m_ExecutionSize = c.execSize;
        i->m_QuarterControl = c.quarter;
        i->m_Flags.Value = c.flags;
        CSimdMaskTable table;
        // Filling the table with 0xFF tells an entry written as 0 from one that was not touched.
        // The bound of 210 covers the test instruction's destination registers, which start at
        // 200.
        for (unsigned int r = 0; r < 210; ++r)
        {
            table.SetElement(r, 0xFF);
        }
        i->UpdateRegDestinationSimdMaskTable(0, table);
        for (unsigned int r = 0; r < c.size; ++r)
        {
            EXPECT_EQ(c.code, table.GetElement(200 + r))
                << "SIMD" << c.execSize << " size " << c.size << " quarter " << c.quarter;
        }
        Drop(i);
    }
    CGen4CommonSplitInstruction* fixed = nullptr;
    // A SIMD8 part of one register would have a code of its own by the cases above, but the fixed
    // split must not record any. An extent of 0 means that no entry of the table was ever set.
    ASSERT_EQ(1u, CGen4CommonSplitInstruction::Create(Platform(3), GEN4_COMMONIL_SPLITREG_FIXED, 8, 2, 1, fixed));
    Fill(fixed, {10, 11}, {20, 21});
    CSimdMaskTable table;
    fixed->UpdateRegDestinationSimdMaskTable(1, table);
    EXPECT_EQ(0u, table.GetUsedExtent()) << "opcode 33 records nothing";
    Drop(fixed);
}

TEST(SetCompressionOrQtrControl, EncodersOfCores3To8GetTheCompressionUnchanged)
{
    lirtest::CTestLIRInstruction* i = nullptr;
    ASSERT_EQ(1u, lirtest::CTestLIRInstruction::Create({}, i));
    // The quarter is set to 3 so that it would show in the results if it were passed on. On these
    // cores the encoder is given the compression and the quarter plays no part.
    i->m_QuarterControl = 3;
    for (uint32_t core : {3u, 8u})
    {
        CGen4EUInstructionEncoder_Align1* encoder = nullptr;
        ASSERT_EQ(1u, CGen4EUInstructionEncoder_Align1::Create(Platform(core), encoder));
        encoder->Init();
        // The field holds the power of two: 3 stands for 8 channels and 4, set further down, for
        // 16.
        encoder->Instruction().Set(G4HDL::EUField::ExecSize, 3);
        i->SetCompressionOrQtrControl(*encoder, G4HDL::EU_COMPRESSION_CONTROL_SECHALF);
        // Core 8's encoder turns the second half of eight channels into quarter 2 (code 1).
        EXPECT_EQ(1u, encoder->Instruction().Get(G4HDL::EUField::CompressionControl)) << "core " << core;
        encoder->Instruction().Set(G4HDL::EUField::ExecSize, 4);
        i->SetCompressionOrQtrControl(*encoder, G4HDL::EU_COMPRESSION_CONTROL_COMPRESSED);
        // Core 3 has a code of its own for a compressed instruction, which is 2. On core 8 sixteen
        // channels simply begin at the first quarter, so the field is 0.
        EXPECT_EQ(core == 3 ? 2u : 0u, encoder->Instruction().Get(G4HDL::EUField::CompressionControl));
        CGen4EUInstructionEncoder_Align1::Delete(encoder);
    }
    Drop(i);
}

TEST(SetCompressionOrQtrControl, Family9EncoderGetsAQuarter)
{
    struct Case
    {
        uint32_t execCode, simd, quarter;
        G4HDL::EU_COMPRESSION_CONTROL compression;
        uint32_t expected;
    };
    // The second half starts from the instruction's own quarter. 16 channels go to quarter 2; 8
    // channels of a SIMD16 instruction in quarter 2 go to 3, and in quarter 0 to 1. With 4
    // channels, or when the instruction is only SIMD8, the quarter stays as it was. A compressed
    // instruction passes its quarter on unchanged.
    const Case cases[] = {
        {4, 16, 0, G4HDL::EU_COMPRESSION_CONTROL_SECHALF, 2},    {3, 16, 2, G4HDL::EU_COMPRESSION_CONTROL_SECHALF, 3},
        {3, 16, 0, G4HDL::EU_COMPRESSION_CONTROL_SECHALF, 1},    {2, 16, 1, G4HDL::EU_COMPRESSION_CONTROL_SECHALF, 1},
        {3, 8, 2, G4HDL::EU_COMPRESSION_CONTROL_SECHALF, 2},     {4, 16, 3, G4HDL::EU_COMPRESSION_CONTROL_COMPRESSED, 3},
    };
    for (const Case& c : cases)
    {
        lirtest::CTestLIRInstruction* i = nullptr;
        ASSERT_EQ(1u, lirtest::CTestLIRInstruction::Create({}, i));
        i->m_ExecutionSize = c.simd;
        i->m_QuarterControl = c.quarter;
        lirtest::CFamily9Encoder* encoder = new lirtest::CFamily9Encoder();
        // The encoder is reference counted, so the test takes a reference right after construction
        // and gives it up with Release in place of a delete.
        encoder->AddRef();
        encoder->Init();
        encoder->Instruction().Set(G4HDL::EUField::ExecSize, c.execCode);
        i->SetCompressionOrQtrControl(*encoder, c.compression);
        EXPECT_EQ(static_cast<int>(c.expected), encoder->quarter)
            << "exec code " << c.execCode << " SIMD" << c.simd << " quarter " << c.quarter;
        // Only the quarter may reach this encoder. A compression of -1 is none of the control
        // values, so it shows that no compression was handed over as well.
        EXPECT_EQ(-1, encoder->compression);
        encoder->Release();
        Drop(i);
    }
}

} // namespace
