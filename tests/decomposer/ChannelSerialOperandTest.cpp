// The channel-serial operands: source loads of every register file into the source slots, the
// destination stores and loads, the refusal of registers outside their maps, and the spill and fill
// messages of the register allocator. Expected registers are named through the fixture's table.
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "tests/decomposer/support/ChannelSerialFixture.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/shader/support/IRText.h"
#include "kstd/GfxMem.h"

#include <gtest/gtest.h>

using namespace GHAL3D;
using namespace decomposertest;

namespace
{

// Turns one line of listing into an instruction. The check is not fatal, because a fatal gtest
// assertion cannot be used in a function that returns a value; after a bad line the test goes on
// with whatever was parsed.
CShaderInstruction Assemble(const std::string& line)
{
    CShaderInstruction instruction;
    std::string error;
    EXPECT_TRUE(shadertest::AssembleLine(line, instruction, &error)) << line << ": " << error;
    return instruction;
}

// Gives the k-th instruction of the function's list, which keeps the order of creation. A missing
// one is reported but still returned as null, so tests that ASSERT the count first stop before
// dereferencing it.
CGen4LIRInstruction* At(CChannelSerialFixture& f, unsigned int k)
{
    CGen4LIRInstruction* instruction = f.List()->GetInstruction(k);
    EXPECT_NE(nullptr, instruction) << "no instruction " << k;
    return instruction;
}

// An unchecked cast: the caller must know that the instruction is a data movement one. ALU
// instructions are reached through At with a cast of their own.
CGen4CommonDataMovementInstruction* Movement(CChannelSerialFixture& f, unsigned int k)
{
    return static_cast<CGen4CommonDataMovementInstruction*>(At(f, k));
}

// Finds a register in two steps. RegSource turns the number of a register source into an index
// over the sources, flags included; that entry's first slot plus r then gives the register. Src(i,
// 1, 1) is the second register of the second register source.
uint32_t Src(const CGen4LIRInstruction* i, unsigned int source, unsigned int r = 0)
{
    return i->m_pSourceSlots[i->m_pSourceFirstSlot[i->RegSource(source)] + r];
}

// The same lookup for the first register destination, where r picks a register within a
// destination wider than one.
uint32_t Dst(const CGen4LIRInstruction* i, unsigned int r = 0)
{
    return i->m_pDestSlots[i->m_pDestFirstSlot[i->RegDest(0)] + r];
}

const SGen4LIRInstructionFlags kFlags = g_cInitGen4LIRInstructionFlags;

// An immediate becomes one move per component. With .wzyx encoded as 0x1B, component 1 computes
// (0x1B >> 2) & 3 = 2 and so takes the third value, 3.
TEST(ChannelSerialOperands, ImmediatesGiveOneValueOrTheSwizzledOne)
{
    const struct
    {
        const char* line;
        uint32_t values[4];
    } cases[] = {
        {"mov r0, l(0x7)", {7, 7, 7, 7}},
        // .wzyx: component c reads value (swizzle >> 2c) & 3, so x reads w.
        {"mov r0, l(0x1, 0x2, 0x3, 0x4).wzyx", {4, 3, 2, 1}},
    };
    for (const auto& t : cases)
    {
        for (unsigned int c = 0; c < 4; ++c)
        {
            // A new fixture for each component keeps the list at a single instruction, so index 0
            // is always the move under test.
            CChannelSerialFixture f;
            ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->LoadSourceRegister(kFlags, Assemble(t.line), 0, c, f.List()))
                << t.line;
            ASSERT_EQ(1u, f.List()->GetInstructionCount()) << t.line;
            const auto* move = static_cast<CGen4CSALUInstruction*>(At(f, 0));
            ASSERT_EQ(GEN4_LIR_CS_ALU, move->m_Type);
            EXPECT_EQ(GEN4_CSIL_MOV_I, move->GetOpcode());
            EXPECT_EQ(t.values[c], move->m_pImmediates[0]) << t.line << " component " << c;
            // The component chooses the slot's letter while the swizzle chooses the value: the
            // destination stays S0.c whatever was selected.
            EXPECT_EQ(f.Name(Dst(move)), std::string("S0.") + "xyzw"[c] + "/p0");
        }
    }
}

// A payload register holds two constants of four dwords each. The replicated dword is the swizzled
// component, plus 4 for an odd constant: c[5] at component 1 gives 5, and c[4].wzyx at component 0
// gives 3.
TEST(ChannelSerialOperands, PayloadConstantsReplicateTheirHalfOfTheRegister)
{
    const struct
    {
        const char* line;
        unsigned int component;
        const char* source;
        unsigned int replicated;
    } cases[] = {
        {"mov r0, c[5]", 1, "c5", 5}, // odd: the upper four dwords
        {"mov r0, c[4]", 1, "c4", 1},
        {"mov r0, c[4].wzyx", 0, "c4", 3},
    };
    for (const auto& t : cases)
    {
        CChannelSerialFixture f;
        ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->LoadSourceRegister(kFlags, Assemble(t.line), 0, t.component, f.List()));
        ASSERT_EQ(1u, f.List()->GetInstructionCount());
        const auto* replicate = Movement(f, 0);
        EXPECT_EQ(GEN4_COMMONIL_REPLICATECOMPONENT, replicate->GetOpcode());
        EXPECT_EQ(t.source, f.Name(Src(replicate, 0))) << t.line;
        EXPECT_EQ(t.replicated, replicate->m_pReplicatedComponent[replicate->RegSource(0)]) << t.line;
    }
}

TEST(ChannelSerialOperands, FilesWithoutASourceFormAndRegistersPastTheirMapsEmitNothing)
{
    // Outputs, samplers, resources, predicates and the primitive ID are not sources here; a temporary
    // or input at or above its count would read the payload header.
    for (const char* line : {"mov r0, o0", "mov r0, p0", "mov r0, prim", "mov r0, r4", "mov r0, v4", "mov r0, r9"})
    {
        // The fixture has four temporaries and four inputs by default, so r4 and v4 are the first
        // numbers past the end. The refusal must leave the list empty.
        CChannelSerialFixture f;
        EXPECT_EQ(RETVAL_FAILURE, f.Channel()->LoadSourceRegister(kFlags, Assemble(line), 0, 0, f.List())) << line;
        EXPECT_EQ(0u, f.List()->GetInstructionCount()) << line;
    }
    CChannelSerialFixture none;
    // With no passes there is nothing to copy. A valid operand then succeeds with an empty list,
    // so an empty list by itself is no sign of failure.
    none.Table()->m_PassCount = 0;
    EXPECT_EQ(RETVAL_SUCCESS, none.Channel()->LoadSourceRegister(kFlags, Assemble("mov r0, r1"), 0, 0, none.List()));
    EXPECT_EQ(0u, none.List()->GetInstructionCount());
}

// A register that is not indexed needs one copy per pass and no scratch access. The swizzle
// applies to the source only, while the slot keeps the requested component.
TEST(ChannelSerialOperands, PlainTemporariesAndInputsCopyTheSwizzledComponentPerPass)
{
    SChannelSerialOptions options;
    options.passes = 2;
    CChannelSerialFixture f(options);
    // Component 0 through .yzwx reads y, which is why the expected source is r2.y and the target
    // S0.x.
    ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->LoadSourceRegister(kFlags, Assemble("mov r0, r2.yzwx"), 0, 0, f.List()));
    // Input 1 with an offset of 2 is input 3.
    ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->LoadSourceRegister(kFlags, Assemble("add r0, r1, v1[+2].wwww"), 1, 1, f.List()));
    ASSERT_EQ(4u, f.List()->GetInstructionCount());
    // The passes of one load are adjacent: rows 0 and 1 belong to the temporary, rows 2 and 3 to
    // the input.
    const char* expected[4][2] = {
        {"r2.y/p0", "S0.x/p0"}, {"r2.y/p1", "S0.x/p1"}, {"v3.w/p0", "S1.y/p0"}, {"v3.w/p1", "S1.y/p1"}};
    for (unsigned int k = 0; k < 4; ++k)
    {
        const auto* copy = Movement(f, k);
        EXPECT_EQ(GEN4_COMMONIL_COPYREG, copy->GetOpcode());
        EXPECT_EQ(expected[k][0], f.Name(Src(copy, 0))) << k;
        EXPECT_EQ(expected[k][1], f.Name(Dst(copy))) << k;
        // Even rows are pass 0 and odd rows pass 1. The second pass carries quarter control 2, so
        // that it acts on its own channels and not on those of the first.
        EXPECT_EQ(k % 2 == 0 ? 0u : 2u, copy->m_QuarterControl) << k;
    }
}

// An indexed temporary lives in scratch memory, so even a constant element takes a message. The
// eight instructions come in pairs, one per pass: ramp 0-1, shift 2-3, read 4-5, copy 6-7.
TEST(ChannelSerialOperands, AConstantElementOfAnIndexedTemporaryIsReadAtItsScratchOffset)
{
    SChannelSerialOptions options;
    options.passes = 2;
    options.width = 2;
    options.arrays = {4, 8};
    CChannelSerialFixture f(options);
    ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->LoadSourceRegister(kFlags, Assemble("mov r0, r1[+2].zzzz"), 0, 0, f.List()));
    // Ramp, shift, read per pass, then the copy per pass.
    ASSERT_EQ(8u, f.List()->GetInstructionCount());
    // The base comes from the table, so the expectations below test the offset within the array
    // and not the table's own layout.
    const uint32_t base = f.Table()->GetTemporaryScratchBase(1);
    // Element 2, component z: (2 + 4 * 2) * 2 passes * 2 registers = 40; pass 1 two registers on.
    EXPECT_EQ(GEN4_COMMONIL_READSCATTEREDSCRATCHREG, Movement(f, 4)->GetOpcode());
    EXPECT_EQ(base + 40, Movement(f, 4)->m_pImmediates[0]);
    EXPECT_EQ(base + 42, Movement(f, 5)->m_pImmediates[0]);
    EXPECT_EQ("H", f.Name(Src(Movement(f, 4), 0)));
    EXPECT_EQ("H/p1", f.Name(Src(Movement(f, 5), 0)));
    // The value is read into the address temporary A0 first, and only the final copy moves it into
    // the source slot.
    EXPECT_EQ("A0/p0[0]", f.Name(Dst(Movement(f, 4))));
    EXPECT_EQ(GEN4_COMMONIL_COPYREG, Movement(f, 7)->GetOpcode());
    EXPECT_EQ("S0.x/p1[0]", f.Name(Dst(Movement(f, 7))));
}

// Outside an if, one block load fetches the constant with its four components, and a second
// instruction spreads the selected one. The slot serves as the load's target and then as the
// replicate's source, so the two must stay in this order.
TEST(ChannelSerialOperands, ConstantBuffersOutsideAnIfLoadABlockAndReplicate)
{
    CChannelSerialFixture f;
    ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->LoadSourceRegister(kFlags, Assemble("mov r0, cb[2][+3].xzzw"), 0, 1, f.List()));
    ASSERT_EQ(2u, f.List()->GetInstructionCount());
    const auto* load = Movement(f, 0);
    EXPECT_EQ(GEN4_COMMONIL_LOADBLOCKCONSTANT_I, load->GetOpcode());
    EXPECT_EQ(2u, load->GetConstantBufferIndex());
    EXPECT_EQ(3u, load->m_pImmediates[0]);
    EXPECT_EQ("S0.y/p0", f.Name(Dst(load)));
    const auto* replicate = Movement(f, 1);
    EXPECT_EQ(GEN4_COMMONIL_REPLICATECOMPONENT, replicate->GetOpcode());
    EXPECT_EQ("S0.y/p0", f.Name(Src(replicate, 0)));
    // Component 1 of .xzzw is z, hence 2.
    EXPECT_EQ(2u, replicate->m_pReplicatedComponent[replicate->RegSource(0)]);
}

// With the workaround set, the negation of an integer source is not left to the consumer: a second
// move negates the slot in place after the load. A source that also takes the absolute value gets
// no such move.
TEST(ChannelSerialOperands, TheIntegerSourceWorkaroundNegatesAfterTheLoad)
{
    for (const bool absolute : {false, true})
    {
        // Declared before the fixture, so it is destroyed after the decomposer that holds its
        // pointer.
        kerneltest::CTestGlobalData global;
        global.SetWorkaround(18, 0);
        SChannelSerialOptions options;
        options.globalData = global.Get();
        CChannelSerialFixture f(options);
        const char* line = absolute ? "iadd r0, -|r1|, r2" : "iadd r0, -r1, r2";
        ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->LoadSourceRegister(kFlags, Assemble(line), 0, 0, f.List()));
        // For -|r1| only the copy is emitted; for -r1 the negating move follows it.
        ASSERT_EQ(absolute ? 1u : 2u, f.List()->GetInstructionCount()) << line;
        if (!absolute)
        {
            const auto* move = static_cast<CGen4CSALUInstruction*>(At(f, 1));
            EXPECT_EQ(GEN4_CSIL_MOV_D, move->GetOpcode());
            EXPECT_TRUE(move->GetSourceNegate(0));
            EXPECT_FALSE(move->GetSourceAbsolute(0));
            EXPECT_EQ("S0.x/p0", f.Name(Src(move, 0)));
            EXPECT_EQ("S0.x/p0", f.Name(Dst(move)));
        }
    }
}

// Covers the three destination files that live in registers or flags, then the refusals. The
// number before the last names the component of the D slot, the last one that of the register.
TEST(ChannelSerialOperands, StoresReachTemporariesOutputsAndPredicates)
{
    {
        CChannelSerialFixture f;
        // The two components differ on purpose: slot component 0 goes to register component 2, so
        // D0.x lands in r1.z.
        ASSERT_EQ(RETVAL_SUCCESS,
                  f.Channel()->StoreDestinationRegister(kFlags, Assemble("mov r1.z, r0"), 0, 0, 2, f.List()));
        ASSERT_EQ(1u, f.List()->GetInstructionCount());
        EXPECT_EQ("D0.x/p0", f.Name(Src(Movement(f, 0), 0)));
        EXPECT_EQ("r1.z/p0", f.Name(Dst(Movement(f, 0))));
    }
    {
        // A non-indexed output with an offset is the register plus the offset, for stores and loads.
        CChannelSerialFixture f;
        const CShaderInstruction mov = Assemble("mov o0[+1].x, r0");
        ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->StoreDestinationRegister(kFlags, mov, 0, 0, 0, f.List()));
        // Loading the destination is the mirror of the store: the same register is the source and
        // D0.x the target.
        ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->LoadDestinationRegister(kFlags, mov, 0, 0, f.List()));
        ASSERT_EQ(2u, f.List()->GetInstructionCount());
        EXPECT_EQ("o1.x/p0", f.Name(Dst(Movement(f, 0))));
        EXPECT_EQ("o1.x/p0", f.Name(Src(Movement(f, 1), 0)));
        EXPECT_EQ("D0.x/p0", f.Name(Dst(Movement(f, 1))));
    }
    {
        SChannelSerialOptions options;
        options.passes = 2;
        CChannelSerialFixture f(options);
        ASSERT_EQ(RETVAL_SUCCESS,
                  f.Channel()->StoreDestinationRegister(kFlags, Assemble("mov p0.w, r0"), 0, 3, 3, f.List()));
        ASSERT_EQ(2u, f.List()->GetInstructionCount());
        for (unsigned int p = 0; p < 2; ++p)
        {
            // A predicate store copies flags, one per pass. Its operands are flag slots, so entry
            // 0 is read directly and not through Src and Dst, which look up register operands.
            const auto* copy = Movement(f, p);
            EXPECT_EQ(GEN4_COMMONIL_COPYFLAG, copy->GetOpcode());
            EXPECT_EQ(f.Reg(p == 0 ? "F/p0" : "F/p1"), copy->m_pSourceSlots[copy->m_pSourceFirstSlot[0]]);
            EXPECT_EQ(f.Reg(p == 0 ? "P.w/p0" : "P.w/p1"), copy->m_pDestSlots[copy->m_pDestFirstSlot[0]]);
        }
        // Predicates can be stored but not loaded as a destination. The count stays at 2, so the
        // refusal added nothing.
        EXPECT_EQ(RETVAL_FAILURE, f.Channel()->LoadDestinationRegister(kFlags, Assemble("mov p0.w, r0"), 0, 3, f.List()));
        EXPECT_EQ(2u, f.List()->GetInstructionCount());
    }
    // The fixture has four temporaries and two outputs by default. In the last line o1 itself is
    // valid, but 1 + 1 = 2 is past the end, so the limit has to be tested after the offset is
    // added.
    for (const char* line : {"mov r4.x, r0", "mov o2.x, r0", "mov o1[+1].x, r0"})
    {
        // Register 0 is the payload header: a store past the map must not reach it.
        CChannelSerialFixture f;
        EXPECT_EQ(RETVAL_FAILURE, f.Channel()->StoreDestinationRegister(kFlags, Assemble(line), 0, 0, 0, f.List()))
            << line;
        EXPECT_EQ(RETVAL_FAILURE, f.Channel()->LoadDestinationRegister(kFlags, Assemble(line), 0, 0, f.List()))
            << line;
        EXPECT_EQ(0u, f.List()->GetInstructionCount()) << line;
    }
}

// An indexed output is kept in scratch, behind the space reserved for indexed inputs. Every write
// message raises the stage's counter, and later reads carry the count as it stood when they were
// made.
TEST(ChannelSerialOperands, IndexedOutputsAreWrittenToScratchAndCounted)
{
    SChannelSerialOptions options;
    options.width = 2;
    options.outputs = 4;
    CChannelSerialFixture f(options);
    f.Stage().indexedOutputs = {3};
    // Reserves 10 registers ahead of the outputs, so an offset that left out the reservation would
    // show up as 28 instead of 38.
    f.Table()->m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedInputScratch] = 10;
    ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->StoreDestinationRegister(kFlags, Assemble("mov o3.z, r0"), 0, 2, 2, f.List()));
    // Ramp, shift, write.
    ASSERT_EQ(3u, f.List()->GetInstructionCount());
    const auto* write = Movement(f, 2);
    EXPECT_EQ(GEN4_COMMONIL_WRITESCATTEREDSCRATCHREG, write->GetOpcode());
    // 10 + (2 + 4 * 3) * 1 pass * 2 registers.
    EXPECT_EQ(38u, write->m_pImmediates[0]);
    // Source 1 of the write is the per-channel address and source 2 the data. The address is built
    // in slot S3, which keeps it apart from the D0 slot holding the value to be stored.
    EXPECT_EQ("S3.z/p0[0]", f.Name(Src(write, 1)));
    EXPECT_EQ("D0.z/p0[0]", f.Name(Src(write, 2)));
    EXPECT_EQ(1u, f.Stage().outputWrites);

    SChannelSerialOptions two;
    two.passes = 2;
    two.arrays = {4};
    CChannelSerialFixture g(two);
    ASSERT_EQ(RETVAL_SUCCESS, g.Channel()->StoreDestinationRegister(kFlags, Assemble("mov r0[+1].x, r1"), 0, 0, 0, g.List()));
    // One store in two passes makes two write messages, and the counter follows messages, not
    // stores.
    EXPECT_EQ(2u, g.Stage().temporaryWrites);
    // A read made after the writes carries their count.
    ASSERT_EQ(RETVAL_SUCCESS, g.Channel()->LoadSourceRegister(kFlags, Assemble("mov r1, r0[+1]"), 0, 0, g.List()));
    // The load ends with two reads and two copies, so the third instruction from the end is the
    // read of pass 1.
    const auto* read = Movement(g, g.List()->GetInstructionCount() - 3);
    EXPECT_EQ(GEN4_COMMONIL_READSCATTEREDSCRATCHREG, read->GetOpcode());
    EXPECT_EQ(2u, read->GetNumTemporaryScratchSpaceWrites());
}

// The allocator's position is the defining instruction for a spill and the using one for a fill: the
// spill must follow it (before it, it would store the register's old value), the fill precede it.
TEST(ChannelSerialOperands, SpillsFollowThePositionAndFillsPrecedeItWithTheirCounts)
{
    SChannelSerialOptions options;
    CChannelSerialFixture f(options);
    // A block of one instruction: the spill behind its only instruction becomes the last.
    ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->LoadSourceRegister(kFlags, Assemble("mov r0, r1"), 0, 0, f.List()));
    CGen4LIRInstruction* first = At(f, 0);
    // The allocator works on a block list beside the function's list. An inserted message must
    // enter both, and the test checks each.
    CGen4ShaderDecomposer::CInstructionList block;
    ASSERT_TRUE(block.AddTail(first));
    CGen4ShaderDecomposer::CIterator position = block.Begin();
    CGen4ShaderSymbolTable ranges;
    // Spills two registers starting at 40 to scratch offset 7. The source and immediate checks
    // below trace these three numbers into the message.
    ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->InsertRegSpill(kFlags, G4HDL::EU_QTR_CONTROL(0), f.List(), position, block,
                                                          40, 2, 7, &ranges));
    ASSERT_EQ(2u, f.List()->GetInstructionCount());
    const auto* spill = Movement(f, 1);
    EXPECT_EQ(GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_SPILL_I, spill->GetOpcode());
    // Source 0 is the header and source 1 the spilled data. Both registers are checked, since a
    // spill that took only the first would lose half the value.
    EXPECT_EQ(40u, Src(spill, 1, 0));
    EXPECT_EQ(41u, Src(spill, 1, 1));
    EXPECT_EQ("H", f.Name(Src(spill, 0)));
    EXPECT_EQ(7u, spill->m_pImmediates[0]);
    EXPECT_EQ(1u, spill->GetSendPayloadFirstRegIndex());
    EXPECT_EQ(first, *block.Begin());
    CGen4ShaderDecomposer::CIterator next = block.Begin();
    ++next;
    ASSERT_TRUE(next != block.End());
    EXPECT_EQ(spill, *next);
    // The iterator still stands on the defining instruction, so the allocator can go on from the
    // same place after the insertion.
    EXPECT_EQ(first, *position);
    EXPECT_EQ(1u, f.Stage().spillFills);

    // Both fills are placed at the same position. Each goes directly before the using instruction,
    // so the second ends up behind the first and the order of the calls is kept.
    for (const bool blockRead : {true, false})
    {
        ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->InsertRegFill(kFlags, G4HDL::EU_QTR_CONTROL(0), f.List(), position,
                                                             block, 50, 1, 9, blockRead, &ranges));
    }
    // The function's list is in creation order (load, spill, two fills), so the fills are entries
    // 2 and 3 here although they come first in the block.
    const auto* blockFill = Movement(f, 2);
    const auto* scatteredFill = Movement(f, 3);
    EXPECT_EQ(GEN4_COMMONIL_READBLOCKSCRATCHREG_FILL_I, blockFill->GetOpcode());
    EXPECT_EQ(GEN4_COMMONIL_READSCATTEREDSCRATCHREG_FILL_I, scatteredFill->GetOpcode());
    EXPECT_EQ(50u, Dst(blockFill));
    EXPECT_EQ(9u, blockFill->m_pImmediates[0]);
    // The count includes the fill itself.
    EXPECT_EQ(2u, blockFill->GetNumSpillFillScratchSpaceReadWrites());
    // The earlier spill counted 1 and the block fill 2, so the scattered fill carries 3. The
    // counter is shared by spills and fills.
    EXPECT_EQ(3u, scatteredFill->GetNumSpillFillScratchSpaceReadWrites());
    EXPECT_EQ(first, *position);
    // Block order: the fills, the using instruction, the spill.
    const CGen4LIRInstruction* order[4] = {blockFill, scatteredFill, first, spill};
    unsigned int k = 0;
    for (auto it = block.Begin(); it != block.End(); ++it, ++k)
    {
        // Stops before the four-entry array is read past its end; the check after the loop catches
        // a block that is too short.
        ASSERT_LT(k, 4u);
        EXPECT_EQ(order[k], *it) << k;
    }
    EXPECT_EQ(4u, k);
}

TEST(ChannelSerialOperands, SpillAndFillMessagesStartTheirPayloadAfterTheHeaderRegisters)
{
    // The message payload starts at register 1, at execution size 4 at register 2.
    const struct
    {
        unsigned int executionSize;
        unsigned int width;
        uint32_t first;
    } cases[] = {{4, 1, 2}, {8, 1, 1}, {16, 2, 1}};
    for (const auto& t : cases)
    {
        SChannelSerialOptions options;
        options.executionSize = t.executionSize;
        options.width = t.width;
        CChannelSerialFixture f(options);
        ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->LoadSourceRegister(kFlags, Assemble("mov r0, r1"), 0, 0, f.List()));
        CGen4ShaderDecomposer::CInstructionList block;
        ASSERT_TRUE(block.AddTail(At(f, 0)));
        CGen4ShaderDecomposer::CIterator position = block.Begin();
        ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->InsertRegSpill(kFlags, G4HDL::EU_QTR_CONTROL(0), f.List(), position,
                                                              block, 40, t.width, 3, nullptr));
        // Both kinds of fill are made, so the list ends as the load, the spill, the block fill and
        // the scattered fill.
        for (const bool blockRead : {true, false})
        {
            ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->InsertRegFill(kFlags, G4HDL::EU_QTR_CONTROL(0), f.List(), position,
                                                                 block, 50, t.width, 3, blockRead, nullptr));
        }
        ASSERT_EQ(4u, f.List()->GetInstructionCount());
        // Starts at 1 to skip the ordinary register copy, which is not a message and has no
        // payload.
        for (unsigned int k = 1; k < 4; ++k)
        {
            EXPECT_EQ(t.executionSize, At(f, k)->m_ExecutionSize) << t.executionSize << " message " << k;
            EXPECT_EQ(t.first, At(f, k)->GetSendPayloadFirstRegIndex()) << t.executionSize << " message " << k;
        }
    }
}

TEST(ChannelSerialOperands, RegisterIndexedTemporariesScaleTheIndexByTheElementStride)
{
    // The rows differ by the offset unit, 1 on core 7 and 4 on core 8. The stride is 2 * 128 * 2 =
    // 512 on the first and 2 * 32 * 2 = 128 on the second; the shift is log2(4) = 2 and log2(1) =
    // 0.
    const struct
    {
        uint32_t core;
        uint32_t shift;  // log2(4 / unit)
        uint32_t stride; // 2 passes * (128 / unit) * 2 registers
    } cases[] = {{7, 2, 512}, {8, 0, 128}};
    for (const auto& t : cases)
    {
        SChannelSerialOptions options = OnCore(t.core);
        options.passes = 2;
        options.width = 2;
        options.arrays = {4, 8};
        CChannelSerialFixture f(options);
        // Component y of the operand, element r2.z for every component.
        ASSERT_EQ(RETVAL_SUCCESS,
                  f.Channel()->LoadSourceRegister(kFlags, Assemble("mov r0, r1[r2.z].xwzy"), 0, 1, f.List()));
        // Five steps for each of two passes: ramp 0-1, shift 2-3, index copy 4-5, multiply-add
        // 6-7, read 8-9. The indices used below rest on this order.
        ASSERT_EQ(10u, f.List()->GetInstructionCount()) << t.core;
        EXPECT_EQ(GEN4_COMMONIL_IRAMP_I, Movement(f, 0)->GetOpcode());
        const auto* shift = static_cast<CGen4CSALUInstruction*>(At(f, 2));
        EXPECT_EQ(GEN4_CSIL_SHL_UD, shift->GetOpcode());
        EXPECT_EQ(t.shift, shift->m_pImmediates[1]) << t.core;
        EXPECT_EQ("r2.z/p0[0]", f.Name(Src(Movement(f, 4), 0))) << t.core;
        EXPECT_EQ("A0/p0[0]", f.Name(Dst(Movement(f, 4))));
        // The address is the index in A0 times the element stride plus the per-channel offset that
        // the ramp and shift left in S0.y.
        const auto* mad = static_cast<CGen4CSALUInstruction*>(At(f, 6));
        EXPECT_EQ(GEN4_CSIL_MAD_D, mad->GetOpcode());
        EXPECT_EQ(t.stride, mad->m_pImmediates[1]) << t.core;
        EXPECT_EQ("A0/p0[0]", f.Name(Src(mad, 0)));
        EXPECT_EQ("S0.y/p0[0]", f.Name(Src(mad, 1)));
        // Component w (k = 3) of element 0: 3 * 2 * 2 = 12 past the array's base, pass 1 two more.
        const uint32_t base = f.Table()->GetTemporaryScratchBase(1);
        EXPECT_EQ(GEN4_COMMONIL_READSCATTEREDSCRATCHREG, Movement(f, 8)->GetOpcode());
        // The constant part of the address travels in the message's immediate, so the multiply-add
        // handles only the variable index.
        EXPECT_EQ(base + 12, Movement(f, 8)->m_pImmediates[0]);
        EXPECT_EQ(base + 14, Movement(f, 9)->m_pImmediates[0]);
        EXPECT_EQ("S0.y/p1[0]", f.Name(Src(Movement(f, 9), 1)));
    }
    // An index that is not a temporary fails after the ramp and the shift.
    SChannelSerialOptions one;
    one.arrays = {4, 4};
    CChannelSerialFixture g(one);
    // The index operand is examined only when it is loaded, so this refusal comes late. Unlike the
    // register checks above, it leaves instructions in the list, and a caller cannot count on an
    // unchanged list after a failure.
    EXPECT_EQ(RETVAL_FAILURE, g.Channel()->LoadSourceRegister(kFlags, Assemble("mov r0, r1[v0.x]"), 0, 0, g.List()));
    EXPECT_EQ(2u, g.List()->GetInstructionCount());
}

// The index of an indexed operand: an index register without an offset is the temporary, read in its
// x-selected component whatever the operand's component; with its own offset it is that element of the
// indexed temporary array of its number, read in the component its swizzle selects for the operand's.
TEST(ChannelSerialOperands, AnIndexRegisterWithItsOwnOffsetIsAnElementOfItsArray)
{
    // Each form is tried with two operand components. The plain index must give the same register
    // both times, while the index with an offset must follow the component: 2 for y and 1 for z.
    const struct
    {
        const char* line;
        unsigned int component;
        const char* index; // where the index comes from
        unsigned int selected;
    } cases[] = {
        // The index register's swizzle is made wzyx below: x selects w, y selects z.
        {"mov r0, r1[r2.x]", 1, "r2.w/p0", 3},
        {"mov r0, r1[r2.x]", 2, "r2.w/p0", 3},
        {"mov r0, r1[r2.x(+3)]", 1, "", 2},
        {"mov r0, r1[r2.x(+3)]", 2, "", 1},
    };
    for (const auto& t : cases)
    {
        SChannelSerialOptions options;
        options.arrays = {8, 16, 24};
        CChannelSerialFixture f(options);
        CShaderInstruction ins = Assemble(t.line);
        // A copy of the token, so the changed swizzle takes effect only once it is written back
        // into the instruction.
        SShaderSourceRegisterToken index = ins.GetSourceIndirectRegister(0);
        // A reversed swizzle makes the selected component differ from the requested one, so using
        // the wrong one of the two cannot pass unnoticed.
        index.SetSwizzle(SShaderSwizzle::Make(3, 2, 1, 0));
        ins.SetSourceIndirectRegister(0, index);
        ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->LoadSourceRegister(kFlags, ins, 0, t.component, f.List())) << t.line;
        // Ramp and shift of the slot, then the index into A0.
        const auto* load = Movement(f, 2);
        if (*t.index != 0)
        {
            EXPECT_EQ(GEN4_COMMONIL_COPYREG, load->GetOpcode()) << t.line;
            EXPECT_EQ(t.index, f.Name(Src(load, 0))) << t.line << " component " << t.component;
            EXPECT_EQ("A0/p0", f.Name(Dst(load)));
            continue;
        }
        // Element 3 of array 2, component `selected`: (selected + 4 * 3) past the array's base.
        EXPECT_EQ(GEN4_COMMONIL_IRAMP_I, load->GetOpcode()) << t.line;
        EXPECT_EQ("A0/p0", f.Name(Dst(load)));
        // The nested element needs its own ramp and shift at 2 and 3, which puts its read at 4. A0
        // holds the address and is then overwritten with the index read through it.
        const auto* read = Movement(f, 4);
        ASSERT_EQ(GEN4_COMMONIL_READSCATTEREDSCRATCHREG, read->GetOpcode()) << t.line;
        EXPECT_EQ("A0/p0", f.Name(Src(read, 1)));
        EXPECT_EQ("A0/p0", f.Name(Dst(read)));
        // One pass and one register per value, so nothing is scaled: selected component 2 gives 2
        // + 4 * 3 = 14 past the base of array 2.
        EXPECT_EQ(f.Table()->GetTemporaryScratchBase(2) + t.selected + 12, read->m_pImmediates[0])
            << t.line << " component " << t.component;
    }
}

// Entries 4 and 5 are the scratch reads of pass 0 and pass 1, after two ramps and two shifts. Pass
// 1 normally reads its own header H/p1; with the table's flag set, both passes use H.
TEST(ChannelSerialOperands, TheSecondPassTakesItsOwnHeaderUnlessControlFlowRunsSIMD32)
{
    for (const bool simd32 : {false, true})
    {
        SChannelSerialOptions options;
        options.passes = 2;
        options.arrays = {4};
        CChannelSerialFixture f(options);
        f.Table()->m_Gen6SIMD32WithControlFlow = simd32 ? 1 : 0;
        ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->LoadSourceRegister(kFlags, Assemble("mov r1, r0[+1]"), 0, 0, f.List()));
        EXPECT_EQ("H", f.Name(Src(Movement(f, 4), 0)));
        EXPECT_EQ(simd32 ? "H" : "H/p1", f.Name(Src(Movement(f, 5), 0)));
    }
}

// Gives the test direct control of the protected if depth, so the code for loads inside an if can
// be reached without lowering an if instruction first.
class CIfDepthDecomposer : public CGen5_75ChannelSerialShaderDecomposer
{
public:
    using CGen5_75ChannelSerialShaderDecomposer::CGen5_75ChannelSerialShaderDecomposer;
    void SetIfDepth(unsigned int depth) { m_IfDepth = depth; }
};

TEST(ChannelSerialOperands, ConstantBuffersInsideAnIfOrIndexedLoadPerChannel)
{
    {
        CChannelSerialFixture f;
        // Shares the fixture's stage and table but is a stack object, destroyed by its scope. It
        // must not be passed to Delete.
        CIfDepthDecomposer inside(nullptr, f.Platform(), f.ExecutionSize(), &f.Stage(), f.Table());
        inside.SetIfDepth(1);
        ASSERT_EQ(RETVAL_SUCCESS, inside.LoadSourceRegister(kFlags, Assemble("mov r0, cb[2][+3].wwww"), 0, 0, f.List()));
        // One instruction is enough here: the scattered load picks the channel itself (w, so 3)
        // and needs no replicate after it.
        ASSERT_EQ(1u, f.List()->GetInstructionCount());
        const auto* load = Movement(f, 0);
        EXPECT_EQ(GEN4_COMMONIL_LOADSCATTEREDCONSTANT_I, load->GetOpcode());
        EXPECT_EQ(2u, load->GetConstantBufferIndex());
        EXPECT_EQ(3u, load->GetConstantBufferChannel());
        EXPECT_EQ(3u, load->m_pImmediates[0]);
        EXPECT_EQ("S0.x/p0", f.Name(Dst(load)));
    }
    // A constant takes 16 bytes, so the index is scaled by 16 divided by the offset unit: 16 / 1
    // gives a shift of 4 on core 7, and 16 / 4 gives 2 on core 8.
    const struct
    {
        uint32_t core;
        uint32_t shift; // log2(16 / unit)
    } cases[] = {{7, 4}, {8, 2}};
    for (const auto& t : cases)
    {
        CChannelSerialFixture f(OnCore(t.core));
        ASSERT_EQ(RETVAL_SUCCESS,
                  f.Channel()->LoadSourceRegister(kFlags, Assemble("mov r0, cb[1][r2.x+4].yyyy"), 0, 2, f.List()));
        // Index copy into A0, shift into the slot, load. The slot first holds the scaled index and
        // is then overwritten with the loaded value.
        ASSERT_EQ(3u, f.List()->GetInstructionCount()) << t.core;
        EXPECT_EQ("r2.x/p0", f.Name(Src(Movement(f, 0), 0)));
        const auto* shift = static_cast<CGen4CSALUInstruction*>(At(f, 1));
        EXPECT_EQ(t.shift, shift->m_pImmediates[1]) << t.core;
        EXPECT_EQ("A0/p0", f.Name(Src(shift, 0)));
        EXPECT_EQ("S0.z/p0", f.Name(Dst(shift)));
        const auto* load = Movement(f, 2);
        EXPECT_EQ(GEN4_COMMONIL_LOADSCATTEREDCONSTANT, load->GetOpcode());
        EXPECT_EQ(1u, load->GetConstantBufferIndex());
        EXPECT_EQ(1u, load->GetConstantBufferChannel());
        // The +4 stays an immediate of the load, in whole constants, and is not added to the
        // scaled index.
        EXPECT_EQ(4u, load->m_pImmediates[0]);
        EXPECT_EQ("S0.z/p0", f.Name(Dst(load)));
    }
}

// The stage decides the route. If it reports inputs in scratch, the load becomes a scattered read;
// otherwise the registers are addressed indirectly through a table of the indexed inputs.
TEST(ChannelSerialOperands, IndexedInputsComeFromScratchOrTheRegisterLookup)
{
    {
        // SIMD16: scratch from offset 0, component z of input 1: (2 + 4) * 1 pass * 2 registers.
        SChannelSerialOptions options;
        options.width = 2;
        CChannelSerialFixture f(options);
        f.Stage().scratchIndirectInputs = true;
        ASSERT_EQ(RETVAL_SUCCESS,
                  f.Channel()->LoadSourceRegister(kFlags, Assemble("mov r0, v0[r2.x+1].zzzz"), 0, 0, f.List()));
        ASSERT_EQ(5u, f.List()->GetInstructionCount());
        // The element stride for one pass: 128 * 2 registers = 256. The constant +1 is not part of
        // it, but goes into the read's immediate below.
        EXPECT_EQ(256u, static_cast<CGen4CSALUInstruction*>(At(f, 3))->m_pImmediates[1]);
        EXPECT_EQ(GEN4_COMMONIL_READSCATTEREDSCRATCHREG, Movement(f, 4)->GetOpcode());
        EXPECT_EQ(12u, Movement(f, 4)->m_pImmediates[0]);
    }
    SChannelSerialOptions options;
    options.inputs = 6;
    CChannelSerialFixture f(options);
    // The set, the highest number and the count are separate fields of the test stage and must be
    // kept in agreement by hand: {1, 3, 5} has maximum 5 and count 3.
    f.Stage().indexedInputs = {1, 3, 5};
    f.Stage().maxIndexedInputRegister = 5;
    f.Stage().indexedInputRegisterCount = 3;
    ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->LoadSourceRegister(kFlags, Assemble("mov r0, v0[r2.x+1].y"), 0, 0, f.List()));
    // Ramp, shift by 2, index copy, add of the offset, shift by 1, lookup, indirect read.
    ASSERT_EQ(7u, f.List()->GetInstructionCount());
    EXPECT_EQ(2u, static_cast<CGen4CSALUInstruction*>(At(f, 1))->m_pImmediates[1]);
    const auto* add = static_cast<CGen4CSALUInstruction*>(At(f, 3));
    EXPECT_EQ(GEN4_CSIL_ADD_D, add->GetOpcode());
    // On this route the offset is added to the index itself, because the lookup needs the final
    // input number.
    EXPECT_EQ(1u, add->m_pImmediates[1]);
    const auto* lookup = Movement(f, 5);
    EXPECT_EQ(GEN4_COMMONIL_LOOKUPTABLE, lookup->GetOpcode());
    ASSERT_EQ(3u, lookup->m_RegSourceCount);
    // Only the indexed inputs become rows, in ascending order and in the selected component y. The
    // gaps at 0, 2 and 4 have no row.
    const char* rows[3] = {"v1.y/p0", "v3.y/p0", "v5.y/p0"};
    for (unsigned int k = 0; k < 3; ++k)
    {
        EXPECT_EQ(rows[k], f.Name(Src(lookup, k))) << k;
    }
    EXPECT_EQ(1u, lookup->m_pDestSize[lookup->RegDest(0)]);
    EXPECT_EQ("L0/p0", f.Name(Dst(lookup)));
    const auto* read = Movement(f, 6);
    EXPECT_EQ(GEN4_COMMONIL_LOADINDIRECTINPUT, read->GetOpcode());
    // The read takes the index, the lookup result and the per-channel offset as sources 0 to 2.
    // The input rows follow, so the last of the three is source 3 + 2 = 5.
    EXPECT_EQ("A0/p0", f.Name(Src(read, 0)));
    EXPECT_EQ("L0/p0", f.Name(Src(read, 1)));
    EXPECT_EQ("S0.x/p0", f.Name(Src(read, 2)));
    EXPECT_EQ("v5.y/p0", f.Name(Src(read, 5)));
    EXPECT_EQ("S0.x/p0", f.Name(Dst(read)));
}

TEST(ChannelSerialOperands, ASpillWithoutMemoryIsCountedAndNeverHalfPlaced)
{
    // Every allocation of the spill fails in turn: the factory's failure leaves the list as it was,
    // a missing block node leaves the spill in the function's list only; both answer 8 without
    // success, and the spill/fill counter rises every time.
    bool nodeFailed = false;
    // Each round starts from a new fixture and fails one later allocation, until n lies past the
    // last one and the spill succeeds. The bound only keeps the loop finite.
    for (uint64_t n = 1; n < 40; ++n)
    {
        CChannelSerialFixture f;
        ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->LoadSourceRegister(kFlags, Assemble("mov r0, r1"), 0, 0, f.List()));
        CGen4ShaderDecomposer::CInstructionList block;
        ASSERT_TRUE(block.AddTail(At(f, 0)));
        CGen4ShaderDecomposer::CIterator position = block.Begin();
        // Armed right around the call, so allocations of the setup are not counted, and disarmed
        // before the expectations run.
        kSTD::SetAllocationFailure(n);
        const RETVAL result = f.Channel()->InsertRegSpill(kFlags, G4HDL::EU_QTR_CONTROL(0), f.List(), position,
                                                          block, 40, 1, 3, nullptr);
        kSTD::SetAllocationFailure(0);
        // The counter rises even when the spill fails, so it counts attempts and not placed
        // messages.
        EXPECT_EQ(1u, f.Stage().spillFills) << n;
        unsigned int inBlock = 0;
        for (auto it = block.Begin(); it != block.End(); ++it)
        {
            ++inBlock;
        }
        if (result == RETVAL_SUCCESS)
        {
            EXPECT_EQ(2u, inBlock) << n;
            break;
        }
        // Tested as bits and not by equality, because the result may carry other bits beside the
        // memory code.
        EXPECT_EQ(0u, result & RETVAL_SUCCESS) << n;
        EXPECT_NE(0u, result & RETVAL_OUT_OF_MEMORY) << n;
        EXPECT_EQ(1u, inBlock) << n;
        // Remembers whether a round reached the state where the spill is in the function's list
        // but not in the block. The final check needs this, or the test could pass without ever
        // covering that case.
        nodeFailed = nodeFailed || f.List()->GetInstructionCount() == 2;
    }
    EXPECT_TRUE(nodeFailed);
}

// Predicates are copied into flag slots, one copy per pass. The instruction's own predicate goes
// to F1 here and the source operand to F.
TEST(ChannelSerialOperands, PredicatesCopyTheSelectedFlagIntoAFlagSlot)
{
    SChannelSerialOptions options;
    options.passes = 2;
    CChannelSerialFixture f(options);
    // An instruction predicate names a single component, so p0.y is read although the load asks
    // for component 2.
    ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->LoadPredicateRegister(kFlags, Assemble("(p0.y) mov r0, r1"), 1, 2, f.List()));
    ASSERT_EQ(RETVAL_SUCCESS,
              f.Channel()->LoadPredicateSourceRegister(kFlags, Assemble("mov r0, p0.wzyx"), 0, 1, f.List()));
    ASSERT_EQ(4u, f.List()->GetInstructionCount());
    const char* expected[4][2] = {{"P.y/p0", "F1/p0"}, {"P.y/p1", "F1/p1"}, {"P.z/p0", "F/p0"}, {"P.z/p1", "F/p1"}};
    for (unsigned int k = 0; k < 4; ++k)
    {
        const auto* copy = Movement(f, k);
        EXPECT_EQ(GEN4_COMMONIL_COPYFLAG, copy->GetOpcode());
        EXPECT_EQ(f.Reg(expected[k][0]), copy->m_pSourceSlots[copy->m_pSourceFirstSlot[0]]) << k;
        EXPECT_EQ(f.Reg(expected[k][1]), copy->m_pDestSlots[copy->m_pDestFirstSlot[0]]) << k;
    }
}

// Reading an indexed output back must use the very offset it was written to, and must carry the
// number of output writes made before it.
TEST(ChannelSerialOperands, AnIndexedOutputIsReadBackWithTheWritesBeforeIt)
{
    SChannelSerialOptions options;
    options.outputs = 4;
    CChannelSerialFixture f(options);
    f.Stage().indexedOutputs = {2};
    f.Table()->m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedInputScratch] = 6;
    const CShaderInstruction mov = Assemble("mov o2.y, r0");
    ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->StoreDestinationRegister(kFlags, mov, 0, 1, 1, f.List()));
    ASSERT_EQ(RETVAL_SUCCESS, f.Channel()->LoadDestinationRegister(kFlags, mov, 0, 1, f.List()));
    // Three instructions for the store and three for the load, each a ramp, a shift and a message,
    // so the write is entry 2 and the read entry 5.
    ASSERT_EQ(6u, f.List()->GetInstructionCount());
    const auto* read = Movement(f, 5);
    EXPECT_EQ(GEN4_COMMONIL_READSCATTEREDSCRATCHREG, read->GetOpcode());
    // 6 + (1 + 4 * 2) * 1 pass * 1 register, where the write went.
    EXPECT_EQ(15u, read->m_pImmediates[0]);
    EXPECT_EQ(15u, Movement(f, 2)->m_pImmediates[0]);
    // The store came first and counted one write. In the opposite order the read would carry 0.
    EXPECT_EQ(1u, read->GetNumOutputScratchSpaceWrites());
    // The read goes straight into the destination slot, without the extra copy through A0 that an
    // indexed temporary source with a constant element takes.
    EXPECT_EQ("D0.y/p0", f.Name(Dst(read)));
}

} // namespace
