// Channel-parallel operand loading and storing, as golden listings over the test tables: immediates
// and vector-float packing, every source register file with relative, offset and access-register
// addressing, constant buffers inside and outside ifs, destination loads and stores under write masks,
// predicates, the integer-source workaround move, the registers refused outside their maps, and the
// spill and fill messages.
#include "GHAL3D/decomposer/Gen4ChannelParallelShaderDecomposer.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/LIRTypes.h"
#include "GHAL3D/lir/instructions/Gen4LabelInstruction.h"
#include "tests/decomposer/support/IRList.h"
#include "tests/decomposer/support/LIRListing.h"
#include "tests/decomposer/support/TestStage.h"
#include "tests/decomposer/support/TestTables.h"
#include "tests/kernel/support/TestKernelLibrary.h"

#include <gtest/gtest.h>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

// Bit 0 is x and bit 3 is w, so 0xF covers all four components, 0x1 is x alone and 0x3 is x with
// y.
constexpr SShaderWriteMask kXYZW = {0xF};
constexpr SShaderWriteMask kX = {0x1};
constexpr SShaderWriteMask kXY = {0x3};

// One decomposer wired to test tables and a test stage, with a list that collects what it emits. A
// test calls Load, Store or LoadDestination on a line of IR text, then compares Text() with
// Expected(). The list is not cleared between calls, so several calls on one fixture produce one
// listing in call order.
struct SOperands
{
    // Declaration order matters: stage is constructed from tables and global, and members are
    // initialised in the order they are declared, whatever the initialiser list says. Moving stage
    // above them would hand it members not yet constructed.
    CTestTables tables;
    kerneltest::CTestGlobalData global;
    CTestStage stage;
    CGen4ChannelParallelShaderDecomposer* decomposer = nullptr;
    CGen4LIRInstructionList* list = nullptr;

    // Core 7 is the default; tests pass 8 for generation 6. The counts fix the table layout, and
    // the execution size given to both stage and decomposer comes from those same tables, so the
    // three agree.
    explicit SOperands(uint32_t core = 7, STableCounts counts = Counts(false))
        : tables(counts), stage(kerneltest::Platform(core), tables.ExecutionSize(), tables.Table(), global.Get())
    {
        EXPECT_EQ(RETVAL_SUCCESS,
                  CGen4ChannelParallelShaderDecomposer::Create(global.Get(), kerneltest::Platform(core),
                                                               tables.ExecutionSize(), &stage, tables.Table(), decomposer));
        // The stage and the decomposer refer to each other: the decomposer takes the stage's
        // address when it is created, so the stage can only get its pointer back afterwards.
        stage.channel = decomposer;
        EXPECT_EQ(RETVAL_SUCCESS, CGen4LIRInstructionList::Create(list));
    }
    ~SOperands()
    {
        // This body runs before the members are destroyed, so the stage and tables that the
        // decomposer was created with still exist while the list and then the decomposer are
        // deleted.
        CGen4LIRInstructionList::Delete(list);
        CGen4ChannelParallelShaderDecomposer::Delete(decomposer);
    }
    // The expected slot numbers in this file rest on these counts. With arrays of 3 and 5
    // elements, array 0 takes scratch slots 0 to 2 and array 1 slots 3 to 7, so r1[+1] is slot 3 +
    // 1 = 4. Changing a size shifts the literal offsets in the listings.
    static STableCounts Counts(bool geometry)
    {
        STableCounts counts;
        counts.geometry = geometry;
        counts.constants = 4;
        counts.arrays = {3, 5};
        return counts;
    }
    // The source number also picks the slot that is filled: source 0 lands in {S0}, source 1 in
    // {S1}. The mask names the components wanted, which matters for immediates, where unwanted
    // values are not written.
    RETVAL Load(const std::string& line, unsigned int source, SShaderWriteMask mask = kXYZW)
    {
        return decomposer->LoadSourceRegister(g_cInitGen4LIRInstructionFlags, IR(line), source, mask, list);
    }
    RETVAL Store(const std::string& line, SShaderWriteMask mask)
    {
        return decomposer->StoreDestinationRegister(g_cInitGen4LIRInstructionFlags, IR(line), 0, list, mask);
    }
    RETVAL LoadDestination(const std::string& line)
    {
        return decomposer->LoadDestinationRegister(g_cInitGen4LIRInstructionFlags, IR(line), 0, list);
    }
    std::string Text() const { return Listing(*list); }
    // Braced names such as {S0} or {T3} are replaced from this fixture's own tables, so a listing
    // does not depend on the register numbers they assign. Expand with the same fixture that
    // produced the text.
    std::string Expected(const std::string& listing) const { return tables.Expand(listing); }
};

TEST(ChannelParallelOperands, VectorImmediatesPackOrMoveOneValueAtATime)
{
    // A vector that packs becomes one move with x in the low byte: 1.0, 0.5, 0.0, -2.0 give bytes
    // 0x30, 0x20, 0x00, 0xC0, hence 0xC0002030. Otherwise the slot is zeroed, then written once
    // per distinct value under the mask of components sharing it: 0.1, 0.1, 0.2, 0.1 takes one
    // move to xyw and one to z. With mask x, the 0.2 is dropped. A single-value literal needs no
    // zeroing.
    struct
    {
        const char* line;
        SShaderWriteMask mask;
        const char* listing;
    } const cases[] = {
        {"mov r0, l(1.0, 0.5, 0.0, -2.0)", kXYZW, "cp 1 r{S0} #0xC0002030\n"},
        // Bytes 0x6F (15.5), 0x81 (-17/128), 0x80 (-0), 0x10 (0.25).
        {"mov r0, l(15.5, -0.1328125, -0.0, 0.25)", kXYZW, "cp 1 r{S0} #0x1080816F\n"},
        {"mov r0, l(16.0, 16.0, 16.0, 16.0)", kXYZW, "cp 0 r{S0} #0x0\ncp 0 r{S0} #0x41800000\n"},
        // 0.125 has no code of its own (the byte of exponent code 0 and mantissa 0 is zero).
        {"mov r0, l(0.125, 1.0, 1.0, 0.125)", kXYZW, "cp 0 r{S0} #0x0\ncp 0 r{S0}.xw #0x3E000000\ncp 0 r{S0}.yz #0x3F800000\n"},
        {"mov r0, l(0.1, 0.1, 0.2, 0.1)", kX, "cp 0 r{S0} #0x0\ncp 0 r{S0}.x #0x3DCCCCCD\n"},
        {"mov r0, l(0.1, 0.1, 0.2, 0.1)", kXYZW, "cp 0 r{S0} #0x0\ncp 0 r{S0}.xyw #0x3DCCCCCD\ncp 0 r{S0}.z #0x3E4CCCCD\n"},
        {"mov r0, l(2.5)", kXYZW, "cp 0 r{S0} #0x40200000\n"},
        {"iadd r0, r1, l(1)", kX, "cp 0 r{S1} #0x1\n"},
    };
    for (const auto& c : cases)
    {
        SOperands o;
        const CShaderInstruction instruction = IR(c.line);
        // The literal is the second operand of iadd but the only operand of mov, so the source
        // number follows the opcode.
        const unsigned int source = instruction.GetOpcode() == SHADER_OPCODE_IADD ? 1 : 0;
        EXPECT_EQ(RETVAL_SUCCESS, o.Load(c.line, source, c.mask)) << c.line;
        EXPECT_EQ(o.Expected(c.listing), o.Text()) << c.line;
    }
}

TEST(ChannelParallelOperands, MakeRestrictedVec4fRefusesWhatDoesNotPack)
{
    SOperands o;
    // A recognisable starting value shows whether the output was written: a success must replace
    // it, and a refusal must leave it as it was.
    unsigned int packed = 0x1234;
    EXPECT_TRUE(o.decomposer->MakeRestrictedVec4f(1.0f, 0.5f, 0.0f, -2.0f, packed));
    EXPECT_EQ(0xC0002030u, packed);
    packed = 0x1234;
    // The other three values all pack, so each refusal is due to the second argument alone.
    // 1.03125 lies halfway between 1.0 and the next value that four mantissa bits can hold,
    // 1.0625; 16.0 and -20.0 are too large in magnitude; 0.125 would collide with the byte for
    // zero.
    for (float refused : {16.0f, 0.125f, 0.1f, 1.03125f, -20.0f})
    {
        EXPECT_FALSE(o.decomposer->MakeRestrictedVec4f(1.0f, refused, 0.0f, 0.0f, packed)) << refused;
        EXPECT_EQ(0x1234u, packed) << refused;
    }
}

TEST(ChannelParallelOperands, RegisterSourcesAreCopiedReplicatedOrMoved)
{
    // Constants sit two to a register here, so an odd one is read from element 4 and an even one
    // from element 0: c[3] gives ^4 and c[2] gives ^0. prim holds one value, which is replicated
    // from x.
    struct
    {
        const char* line;
        const char* listing;
    } const cases[] = {
        {"mov r0, r3", "dm 19 r{S0} <- r{T3}\n"},
        {"mov r0, v2", "dm 19 r{S0} <- r{V2}\n"},
        {"mov r0, o1", "dm 19 r{S0} <- r{O1}\n"},
        {"mov r0, c[3]", "dm 27 r{S0} <- r{C3}^4\n"},
        {"mov r0, c[2]", "dm 27 r{S0} <- r{C2}^0\n"},
        {"mov r0, prim", "cp 7 r{S0} <- r{Y}.xxxx\n"},
    };
    for (const auto& c : cases)
    {
        SOperands o;
        EXPECT_EQ(RETVAL_SUCCESS, o.Load(c.line, 0)) << c.line;
        EXPECT_EQ(o.Expected(c.listing), o.Text()) << c.line;
    }
    // At execution size 4 a constant register is a copy.
    SOperands g(7, SOperands::Counts(true));
    EXPECT_EQ(RETVAL_SUCCESS, g.Load("mov r0, c[3]", 0));
    EXPECT_EQ(g.Expected("dm 19 r{S0} <- r{C3}\n"), g.Text());
}

TEST(ChannelParallelOperands, ConstantBuffersAreBlockLoadsOutsideIfsAndDualLoadsInside)
{
    // The block load fetches one constant into the slot, and the second instruction then
    // replicates it in place from element 0, so the slot is both source and destination.
    SOperands outside;
    EXPECT_EQ(RETVAL_SUCCESS, outside.Load("mov r0, cb[2][+5]", 0));
    EXPECT_EQ(outside.Expected("dm 4 r{S0} <- r{H} #5 cb=2\ndm 27 r{S0} <- r{S0}^0\n"), outside.Text());

    SOperands inside;
    CIRList ir = AssembleIR("if.nz r0.x");
    // Lowering a real if raises the decomposer's if depth to 1, and that depth is what switches
    // the load to the dual form, which fills the slot in a single instruction.
    inside.decomposer->Decompose(0, ir.get(), inside.list);
    ASSERT_EQ(1u, inside.decomposer->GetIfDepth());
    const unsigned int opened = inside.list->GetInstructionCount(); // the if's own condition and jump
    EXPECT_EQ(RETVAL_SUCCESS, inside.Load("mov r0, cb[2][+5]", 0));
    EXPECT_EQ(inside.Expected("dm 2 r{S0} <- r{H} #5 cb=2\n"), Listing(*inside.list, opened));

    // At this width a value spans two registers. They are joined into one operand for the message
    // and split again afterwards, so later instructions can name each half.
    SOperands g(7, SOperands::Counts(true));
    EXPECT_EQ(RETVAL_SUCCESS, g.Load("mov r0, cb[2][+5]", 0));
    EXPECT_EQ(g.Expected("join 30 r{S0},{S0.1} <- r{S0} r{S0.1}\n"
                         "dm 4 r{S0},{S0.1} <- r{H},{H.1} #5 cb=2\n"
                         "split r{S0} r{S0.1} <- r{S0},{S0.1}\n"),
              g.Text());
}

TEST(ChannelParallelOperands, RelativeConstantBuffersShiftTheIndexToOwordsOrMoveItOnGeneration6)
{
    // The index is shifted left by 4 because a constant takes 16 bytes: r2.y = 2 becomes 32. The
    // fixed part, 3, is not added to the index but travels in the message as #3.
    SOperands o;
    EXPECT_EQ(RETVAL_SUCCESS, o.Load("mov r0, cb[1][r2.y+3]", 0));
    EXPECT_EQ(o.Expected("dm 19 r{I0} <- r{T2}\n"
                         "cp 39 r{S0} <- r{I0}.yyyy #0x4\n"
                         "dm 3 r{S0} <- r{H} r{S0}.yyyy #3 cb=1\n"),
              o.Text());
    // Core 8 takes the index in owords, which is already one per constant, so a plain move
    // replaces the shift.
    SOperands six(8);
    EXPECT_EQ(RETVAL_SUCCESS, six.Load("mov r0, cb[1][r2.y+3]", 0));
    EXPECT_EQ(six.Expected("dm 19 r{I0} <- r{T2}\n"
                           "cp 6 r{S0} <- r{I0}.yyyy\n"
                           "dm 3 r{S0} <- r{H} r{S0}.yyyy #3 cb=1\n"),
              six.Text());
    // At execution size 4 the read goes through the spare slot (after mov's one source).
    SOperands g(7, SOperands::Counts(true));
    EXPECT_EQ(RETVAL_SUCCESS, g.Load("mov r0, cb[1][r2.y+3]", 0));
    EXPECT_EQ(g.Expected("dm 19 r{I0} <- r{T2}\n"
                         "cp 39 r{S0} <- r{I0}.yyyy #0x4\n"
                         "join 30 r{S1},{S1.1} <- r{S1} r{S1.1}\n"
                         "dm 3 r{S1},{S1.1} <- r{H},{H.1} r{S0}.yyyy #3 cb=1\n"
                         "split r{S0} r{S0.1} <- r{S1},{S1.1}\n"),
              g.Text());
}

TEST(ChannelParallelOperands, RelativeTemporariesReadTheirArrayFromScratch)
{
    // Array 1 starts after array 0 (3 units): element 2 is slot 5. The index is shifted into bytes of
    // 32-byte registers before generation 6 and into owords on it.
    for (uint32_t core : {3u, 7u, 8u})
    {
        // A temporary is 32 bytes, so r2.y = 2 becomes 64 with a shift of 5; on core 8 it becomes
        // 4 owords with a shift of 1. Only the shift differs between cores, as the slot offset #5
        // stays in registers.
        SOperands o(core);
        // The read message carries the stage's count of temporary writes so far, printed as tw=4.
        o.stage.temporaryWrites = 4;
        EXPECT_EQ(RETVAL_SUCCESS, o.Load("mov r0, r1[r2.y+2]", 0));
        EXPECT_EQ(o.Expected(std::string("dm 19 r{I0} <- r{T2}\n"
                                         "cp 39 r{S0} <- r{I0}.yyyy #0x") +
                             (core == 8 ? "1" : "5") + "\ndm 9 r{S0} <- r{H} r{S0} #5 tw=4\n"),
                  o.Text())
            << core;
    }
    // An element at a fixed offset is read into the index pool, then copied.
    SOperands fixed;
    // With no index register there is nothing to scale: the slot is known at once, 3 + 2 = 5, and
    // goes straight into the message.
    EXPECT_EQ(RETVAL_SUCCESS, fixed.Load("mov r0, r1[+2]", 0));
    EXPECT_EQ(fixed.Expected("dm 8 r{I0} <- r{H} #5\ndm 19 r{S0} <- r{I0}\n"), fixed.Text());
}

TEST(ChannelParallelOperands, AccessRegisterInputsScaleTheIndexByTheInputRegisterBlock)
{
    // Size 4, largest attribute 5: 16 bytes x 6 attributes = 96 (6 owords on generation 6).
    for (uint32_t core : {7u, 8u})
    {
        SOperands g(core, SOperands::Counts(true));
        // This is the largest attribute number, not a count, so the block for one index step holds
        // 5 + 1 attributes. For r1.z = 2 the scaled index is 2 x 96 = 192 bytes, and the attribute
        // itself, v2, stays in the message as #2.
        g.stage.maxInputAttribute = 5;
        EXPECT_EQ(RETVAL_SUCCESS, g.Load("mov r0, v2@[r1.z]", 0));
        // Generation 6 at size 4 adds the aligned working destination, an intermediate register that
        // the generation 6 kernel programs assign (register 0 until then).
        EXPECT_EQ(g.Expected(std::string("dm 19 r{I0} <- r{T1}\n"
                                         "cp 32 r{I1} r{S0}") +
                             (core == 8 ? " r0,0" : "") + " <- r{I0}.zzzz #0x" + (core == 8 ? "6" : "60") +
                             "\njoin 30 r{S1},{S1.1} <- r{S1} r{S1.1}\n"
                             "dm 9 r{S1},{S1.1} <- r{H},{H.1} r{S0} #2\n"
                             "split r{S0} r{S0.1} <- r{S1},{S1.1}\n"),
                  g.Text())
            << core;
    }
    // An index held in an input register is refused, and the empty text shows that the refusal
    // comes before the index load is emitted.
    SOperands g(7, SOperands::Counts(true));
    EXPECT_EQ(RETVAL_FAILURE, g.Load("mov r0, v2@[v1.x]", 0));
    EXPECT_EQ("", g.Text());
}

TEST(ChannelParallelOperands, IndexedOutputsAreReadFromAfterTheIndexedInputs)
{
    // Two scratch units of indexed inputs push the outputs up by two: o1 is read at 2 + 1 = 3, and
    // o0[r2.x] at 2 + 0 plus the scaled index. o1 goes to scratch because it is in indexedOutputs,
    // o0 because it is addressed relatively.
    STableCounts counts = SOperands::Counts(false);
    counts.indexedInputScratch = 2;
    SOperands o(7, counts);
    o.stage.indexedOutputs.insert(1);
    o.stage.outputWrites = 3;
    EXPECT_EQ(RETVAL_SUCCESS, o.Load("mov r0, o1", 0));
    EXPECT_EQ(RETVAL_SUCCESS, o.Load("mov r0, o0[r2.x]", 0));
    EXPECT_EQ(o.Expected("dm 8 r{S0} <- r{H} #3 ow=3\n"
                         "dm 19 r{I0} <- r{T2}\n"
                         "cp 39 r{S0} <- r{I0}.xxxx #0x5\n"
                         "dm 9 r{S0} <- r{H} r{S0} #2 ow=3\n"),
              o.Text());
}

TEST(ChannelParallelOperands, TheIntegerSourceWorkaroundMovesTheModifierOnItsOwn)
{
    SOperands o;
    // Set after the fixture has built its decomposer, so the setting has to be looked up when the
    // source is loaded, not when the decomposer is created.
    o.global.SetWorkaround(18, 0);
    SGen4LIRInstructionFlags flags;
    flags.Value = 1;
    // The copy brings r2 in unmodified and the second move negates it in place. The caller's flags
    // appear on the copy alone.
    EXPECT_EQ(RETVAL_SUCCESS, o.decomposer->LoadSourceRegister(flags, IR("iadd r0, r1, -r2"), 1, kXYZW, o.list));
    EXPECT_EQ(o.Expected("dm 19 r{S1} <- r{T2} flags=1\ncp 6 r{S1} <- -r{S1}\n"), o.Text());
    // Both modifiers: no move.
    SOperands both;
    both.global.SetWorkaround(18, 0);
    EXPECT_EQ(RETVAL_SUCCESS, both.Load("iadd r0, r1, -|r2|", 1));
    EXPECT_EQ(both.Expected("dm 19 r{S1} <- r{T2}\n"), both.Text());
}

TEST(ChannelParallelOperands, RegistersOutsideTheirMapsAreRefused)
{
    // Register 0 is the header that every scratch and constant message takes: nothing may read or
    // write it in place of an operand that has no register.
    for (const char* line : {"mov r0, r4", "mov r0, v4", "mov r0, o4", "mov r0, r2[r9.x]", "mov r0, r2[+1]",
                             "mov r0, r1[r7.x]", "mov r0, cb[0][r5.x]"})
    {
        // The arrays are numbered 0 and 1, so r2[...] names none. In the last two lines the array
        // or buffer operand is not the problem; its index register is. The empty text proves that
        // no partial sequence is left behind on failure.
        SOperands o;
        EXPECT_EQ(RETVAL_FAILURE, o.Load(line, 0)) << line;
        EXPECT_EQ("", o.Text()) << line;
    }
    for (const char* line : {"mov r4, r0", "mov o4.x, r0", "mov r2[+1], r0"})
    {
        SOperands o;
        EXPECT_EQ(RETVAL_FAILURE, o.Store(line, kXYZW)) << line;
        EXPECT_EQ(RETVAL_FAILURE, o.LoadDestination(line)) << line;
        // Checked once after both calls, so neither the store nor the preload may have emitted
        // anything.
        EXPECT_EQ("", o.Text()) << line;
    }
}

TEST(ChannelParallelOperands, StoresWriteUnderTheMaskOrThroughScratch)
{
    // A full mask allows a raw register copy, while a partial one needs a move that carries the
    // mask. For relative stores the scaled index is built in {S0}, overwriting what source 0 left
    // there, while {D0} holds the value to write. With r2.x = 2 the index becomes 64 bytes at the
    // normal width and 32 at the geometry width, where the shift is 4.
    struct
    {
        const char* line;
        SShaderWriteMask mask;
        bool geometry;
        const char* listing;
    } const cases[] = {
        {"mov r3.xy, r0", kXY, false, "cp 7 r{T3}.xy <- r{D0}\n"},
        {"mov r3, r0", kXYZW, false, "dm 19 r{T3} <- r{D0}\n"},
        {"mov o2.x, r0", kX, false, "cp 7 r{O2}.x <- r{D0}\n"},
        {"setp.gt p0, r1, r2", kXYZW, false, "dm 20 f{P} <- f{F0}\n"},
        {"mov o1[r2.x], r0", kXYZW, true,
         "dm 19 r{I0} <- r{T2}\ncp 39 r{S0} <- r{I0}.xxxx #0x4\ndm 18 <- r{H},{H.1} r{D0} r{S0} #1\n"},
        {"mov o1[r2.x], r0", kXYZW, false,
         "dm 19 r{I0} <- r{T2}\ncp 39 r{S0} <- r{I0}.xxxx #0x5\ndm 15 <- r{H} r{S0} r{D0} #1\n"},
        {"mov r1[r2.w+1], r0", kXYZW, false,
         "dm 19 r{I0} <- r{T2}\ncp 39 r{S0} <- r{I0}.wwww #0x5\ndm 15 <- r{H} r{S0} r{D0} #4\n"},
        {"mov r1[+1], r0", kXYZW, false, "dm 14 <- r{H} r{D0} #4\n"},
    };
    for (const auto& c : cases)
    {
        SOperands o(7, SOperands::Counts(c.geometry));
        EXPECT_EQ(RETVAL_SUCCESS, o.Store(c.line, c.mask)) << c.line;
        EXPECT_EQ(o.Expected(c.listing), o.Text()) << c.line;
    }
    // Every scratch write is counted at the parent first.
    SOperands o;
    // Marking o3 as indexed sends even a direct write to scratch. Outputs and temporaries have
    // separate counters, so one store of each leaves both at 1.
    o.stage.indexedOutputs.insert(3);
    EXPECT_EQ(RETVAL_SUCCESS, o.Store("mov o3, r0", kXYZW));
    EXPECT_EQ(RETVAL_SUCCESS, o.Store("mov r1[+1], r0", kXYZW));
    EXPECT_EQ(o.Expected("dm 17 <- r{H} r{D0} #3\ndm 14 <- r{H} r{D0} #4\n"), o.Text());
    EXPECT_EQ(1u, o.stage.outputWrites);
    EXPECT_EQ(1u, o.stage.temporaryWrites);
}

TEST(ChannelParallelOperands, DestinationLoadsReadTheOldValue)
{
    // The preload ignores the .x mask and reads the full register, so the components the operation
    // does not write keep their old values when the register is stored back. In the relative case
    // {D0} first holds the scaled index and is then overwritten by the value read with it.
    SOperands o;
    o.stage.temporaryWrites = 2;
    EXPECT_EQ(RETVAL_SUCCESS, o.LoadDestination("mov r3.x, r0"));
    EXPECT_EQ(RETVAL_SUCCESS, o.LoadDestination("mov r1[+2].x, r0"));
    EXPECT_EQ(RETVAL_SUCCESS, o.LoadDestination("mov r0[r2.x].x, r0"));
    EXPECT_EQ(o.Expected("dm 19 r{D0} <- r{T3}\n"
                         "dm 8 r{I0} <- r{H} #5 tw=2\n"
                         "dm 19 r{D0} <- r{I0}\n"
                         "dm 19 r{I0} <- r{T2}\n"
                         "cp 39 r{D0} <- r{I0}.xxxx #0x5\n"
                         "dm 9 r{D0} <- r{H} r{D0} #0 tw=2\n"),
              o.Text());
    SOperands p;
    // A predicate destination has no old value to preload, so the request fails.
    EXPECT_EQ(RETVAL_FAILURE, p.LoadDestination("setp.gt p0, r1, r2"));
}

TEST(ChannelParallelOperands, PredicatesCopyTheOnePredicateRegister)
{
    SOperands o;
    const CShaderInstruction predicated = IR("(p0) mov r0, r1");
    // The last argument selects the flag slot that receives the copy: 0 fills {F0} and 2 fills
    // {F2}, both from the same predicate register. Slot 3 is refused and adds nothing to the
    // listing.
    EXPECT_EQ(RETVAL_SUCCESS, o.decomposer->LoadPredicateRegister(g_cInitGen4LIRInstructionFlags, predicated, 0, o.list));
    EXPECT_EQ(RETVAL_SUCCESS, o.decomposer->LoadPredicateRegister(g_cInitGen4LIRInstructionFlags, predicated, 2, o.list));
    EXPECT_EQ(RETVAL_FAILURE, o.decomposer->LoadPredicateRegister(g_cInitGen4LIRInstructionFlags, predicated, 3, o.list));
    EXPECT_EQ(o.Expected("dm 20 f{F0} <- f{P}\ndm 20 f{F2} <- f{P}\n"), o.Text());
}

// The block of a spill test: two labels, the position at the first.
struct SBlock
{
    CGen4ShaderDecomposer::CInstructionList block;
    CGen4LabelInstruction* first = nullptr;
    CGen4LabelInstruction* second = nullptr;
    SBlock()
    {
        EXPECT_EQ(RETVAL_SUCCESS, CGen4LabelInstruction::Create(kerneltest::Platform(7), first));
        EXPECT_EQ(RETVAL_SUCCESS, CGen4LabelInstruction::Create(kerneltest::Platform(7), second));
        first->SetLabelId(1);
        second->SetLabelId(2);
        block.AddTail(first);
        block.AddTail(second);
    }
    ~SBlock()
    {
        // These calls give back the references obtained from Create in the constructor.
        first->Release();
        second->Release();
    }
    std::string Order() const
    {
        std::string text;
        for (auto i = block.Begin(); i != block.End(); ++i)
        {
            text += Line(**i) + "\n";
        }
        return text;
    }
};

TEST(ChannelParallelOperands, SpillsFollowTheDefinitionAndFillsPrecedeTheUse)
{
    for (bool geometry : {false, true})
    {
        SOperands o(7, SOperands::Counts(geometry));
        SBlock b;
        // Both insertions use this iterator, which stays on label 1 throughout. The spill goes
        // right after it and the fill right before it, giving the order fill, label 1, spill,
        // label 2.
        CGen4ShaderDecomposer::CIterator position = b.block.Begin();
        CGen4ShaderSymbolTable& table = *o.tables.Table();
        table.m_LiveRangeCounter = 40;
        // A nonzero start shows that the counter is incremented and not reset: the spill takes it
        // to 6 and the fill to 7. The fill prints sf=7, so it counts itself before recording the
        // number.
        o.stage.spillFills = 5;
        // The last three numbers are first register, register count and scratch offset: 20, 3, 7
        // writes r20 to r22 at #7. The fill below reads two registers from the same offset into
        // r30 and r31.
        EXPECT_EQ(RETVAL_SUCCESS, o.stage.InsertRegSpill(g_cInitGen4LIRInstructionFlags, G4HDL::EU_QTR_CONTROL_Q1,
                                                         o.list, position, b.block, 20, 3, 7, &table));
        EXPECT_EQ(6u, o.stage.spillFills);
        EXPECT_EQ(RETVAL_SUCCESS, o.stage.InsertRegFill(g_cInitGen4LIRInstructionFlags, G4HDL::EU_QTR_CONTROL_Q1,
                                                        o.list, position, b.block, 30, 2, 7, true, &table));
        EXPECT_EQ(7u, o.stage.spillFills);
        // The geometry width takes a header of two registers, and the expected mrf value rises
        // from 1 to 2 with it.
        const std::string header = geometry ? "r{H},{H.1}" : "r{H}";
        const std::string mrf = geometry ? "2" : "1";
        EXPECT_EQ(o.Expected("dm 10 r30,31 <- " + header + " #7 sf=7 mrf=" + mrf +
                             "\nlabel 1\n"
                             "dm 16 <- " + header + " r20,21,22 #7 mrf=" + mrf + "\nlabel 2\n"),
                  b.Order())
            << geometry;
        // Both are the list's too.
        EXPECT_EQ(2u, o.list->GetInstructionCount());
    }
}

} // namespace
