// The system-routine programs: creation by render core and handle, routine sizes and scratch sizes,
// the mask-stack routine's listing, jump immediates and thread control per core, helper lengths, the
// handler's paths for given reason bits followed over the decoded jumps, every path reaching the
// return, and the generation 6 debug routine.
#include "GHAL3D/kernel/SystemRoutineKernelProgram.h"
#include "tests/kernel/support/EveryPathEnds.h"
#include "tests/kernel/support/KernelListing.h"
#include "tests/kernel/support/TestKernelLibrary.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace GHAL3D;
using namespace G4HDL;
using kerneltest::CTestGlobalData;
using kerneltest::EPathEnd;
using kerneltest::Platform;
using kerneltest::SKernelListing;

namespace
{

// The order matters to DebugRoutineOffsetsAndWait, whose flush table is indexed in step with this
// array. Cores 5 and 8 are absent because the Gen4 Create refuses them; core 8 is covered by the
// Gen6 routine further down.
constexpr uint32_t kGen4Cores[] = {3, 4, 6, 7};

// A created routine with its listing; fails the test when Create does.
struct SGen4Routine
{
    // Create answers 1 on success. On failure the test is marked failed but goes on with an empty
    // listing, so tests that index into the listing first assert its size or the program pointer.
    SGen4Routine(uint32_t core, GEN4_SIP_HANDLE handle, CTestGlobalData& global)
        : caps(MakeKernelHardwareCapabilities(core)), core(core)
    {
        result =
            CGen4SystemInstructionKernelProgram::Create(global.Get(), Platform(core), caps, handle, program);
        EXPECT_EQ(1u, result) << "core " << core << " handle " << handle;
        if (program != nullptr)
        {
            listing = kerneltest::KernelListing(*program->GetProgram(), core);
        }
    }
    // The holder owns the program and hands it back to Delete here. Copying is disabled because
    // two holders would delete the same program.
    ~SGen4Routine() { CGen4SystemInstructionKernelProgram::Delete(program); }
    SGen4Routine(const SGen4Routine&) = delete;
    SGen4Routine& operator=(const SGen4Routine&) = delete;

    // Instructions the helper appends to the (re-attached) program stream.
    size_t Count(const std::function<RETVAL(CGen4SystemInstructionKernelProgram&)>& helper)
    {
        // The count is the growth of the stream, not its size, since whatever a helper appends
        // stays there. Several calls in a row on one routine therefore each measure their own
        // helper. The listing taken in the constructor does not follow this growth.
        const uint32_t before = program->GetProgram()->GetTotal();
        // Creation leaves the context detached, and a helper called in that state answers 2
        // without appending anything. The stream is attached for the helper call and detached
        // again afterwards, which restores the state the other tests expect.
        program->AttachContextToProgram(true);
        EXPECT_EQ(1u, helper(*program));
        program->AttachContextToProgram(false);
        return (program->GetProgram()->GetTotal() - before) / EU_INSTRUCTION_SIZE;
    }

    S3DKernelHardwareCapabilities caps;
    uint32_t core;
    RETVAL result = 0;
    CGen4SystemInstructionKernelProgram* program = nullptr;
    SKernelListing listing;
};

// The last of the instruction's four dwords holds the immediate, the jump count or the message
// descriptor, depending on the opcode. A word immediate fills both halves, so a factor of 4 reads
// as 0x00040004.
uint32_t Imm(const SKernelListing& l, size_t i)
{
    return l[i].native.DW[3];
}

TEST(SystemRoutine, CreateRefusesOtherCoresAndHandles)
{
    CTestGlobalData global;
    for (uint32_t core : {5u, 8u})
    {
        const S3DKernelHardwareCapabilities caps = MakeKernelHardwareCapabilities(core);
        // The pointer starts as a non-null dummy that is never dereferenced, so the null check
        // below proves that Create itself clears the output when it refuses a core.
        CGen4SystemInstructionKernelProgram* program =
            reinterpret_cast<CGen4SystemInstructionKernelProgram*>(&global);
        EXPECT_EQ(8u, CGen4SystemInstructionKernelProgram::Create(global.Get(), Platform(core), caps,
                                                                  GEN4_SIP_HANDLE_MASK_STACK, program));
        EXPECT_EQ(nullptr, program) << "core " << core;
    }
    // A bad handle on a supported core gives status 2, where an unsupported core gives 8, so a
    // caller can tell the two refusals apart.
    for (uint32_t handle : {0u, 3u})
    {
        const S3DKernelHardwareCapabilities caps = MakeKernelHardwareCapabilities(3);
        CGen4SystemInstructionKernelProgram* program = nullptr;
        EXPECT_EQ(2u, CGen4SystemInstructionKernelProgram::Create(global.Get(), Platform(3), caps,
                                                                  GEN4_SIP_HANDLE(handle), program));
        EXPECT_EQ(nullptr, program) << "handle " << handle;
    }
}

TEST(SystemRoutine, SizesAndWhatTheCacheReads)
{
    CTestGlobalData global;
    for (uint32_t core : kGen4Cores)
    {
        struct Case
        {
            GEN4_SIP_HANDLE handle;
            size_t instructions;
            uint32_t scratch;
        };
        // The instruction count fixes the byte size at 16 bytes each: 165 give 2640 bytes and 433
        // give 6928. The scratch sizes tie in with the strides in the listings: 480 is the 0x01E0
        // factor of the mask-stack routine, and 13472 is 5280 + 8192, the two factors found in the
        // debug routine.
        for (const Case& c :
             {Case{GEN4_SIP_HANDLE_MASK_STACK, 165, 480}, Case{GEN4_SIP_HANDLE_DEBUG, 433, 13472}})
        {
            SGen4Routine r(core, c.handle, global);
            ASSERT_NE(nullptr, r.program);
            EXPECT_EQ(128u, r.caps.GrfCount);
            EXPECT_EQ(c.instructions, r.listing.size()) << "core " << core << " handle " << c.handle;
            EXPECT_EQ(c.instructions * 16, r.program->GetProgram()->GetTotal());
            EXPECT_EQ(c.scratch, r.program->GetPerThreadScratchSpaceSize());
            EXPECT_EQ(0u, r.program->GetSystemThreadBindingTableIndex());
            // The context is detached again and never reached for the mask-stack invocations.
            EXPECT_EQ(nullptr, r.program->GetContext()->GetProgramStream());
            EXPECT_FALSE(r.program->GetContext()->NeedsSystemThread());
            EXPECT_EQ(c.instructions, r.program->GetContext()->GetInstructionCount());
            // An empty answer means that every path followed ends at the return; otherwise the
            // string describes the path that does not, and the failed comparison prints it.
            EXPECT_EQ(
                "", kerneltest::EveryPathEnds(*r.program->GetProgram(), core, EPathEnd::SystemRoutineReturn));
        }
    }
}

TEST(SystemRoutine, MaskStackListingOnCore3)
{
    CTestGlobalData global;
    SGen4Routine r(3, GEN4_SIP_HANDLE_MASK_STACK, global);
    ASSERT_EQ(165u, r.listing.size());
    // The save offset is built in g0.4, whose low half is word r0.8. For thread 2 on EU 1 this
    // gives 1 x 4 + 2 = 6, then 6 x 480 = 2880. The first send has to come before the two
    // compressed moves: it saves m1-m4 as the thread left them, and the moves then reuse those
    // registers to carry g4-g7. The areas follow each other at 0, 128 and 256.
    const std::vector<std::string> head = {
        "nop { Align1 }",
        "or (1) cr0:ud cr0:ud 0x00000002:ud { Align1, Switch, NoMask }",
        "mul (1) r0.8<1>:uw sr0:ub 0x0004:uw { Align1, NoMask }",
        "add (1) r0.8<1>:uw sr0:ub r0.8<0;1,0>:uw { Align1, NoMask }",
        "mul (1) r0.4<1>:ud r0.8<0;1,0>:uw 0x01E0:uw { Align1, NoMask }",
        "mov (8) m0.0<1>:ud r0.0<8;8,1>:ud { Align1, NoMask }",
        "add (1) m0.2<1>:ud r0.4<0;1,0>:ud 0x00000000:ud { Align1, NoMask }",
        "send (16) null.0<1>:uw m0 null 0x05500400 { Align1, NoMask }",
        "mov (16) m1.0<1>:ud r4.0<8;8,1>:ud { Align1, Compr, NoMask }",
        "mov (16) m3.0<1>:ud r6.0<8;8,1>:ud { Align1, Compr, NoMask }",
        "add (1) m0.2<1>:ud r0.4<0;1,0>:ud 0x00000080:ud { Align1, NoMask }",
        "send (16) null.0<1>:uw m0 null 0x05500400 { Align1, NoMask }",
        "mov (8) m1.0<1>:ud f0.0<8;8,1>:ud { Align1, NoMask }",
        "add (1) m0.2<1>:ud r0.4<0;1,0>:ud 0x00000100:ud { Align1, NoMask }",
        "send (16) null.0<1>:uw m0 null 0x05200200 { Align1, NoMask }",
        "and.z.f0.0 (1) null.0<1>:ud r0.6<0;1,0>:ud 0x06000000:ud { Align1, NoMask }",
        "(+f0.0.x ) jmpi (1) ip:d ip:d 0x00000085:d { Align16, NoMask }",
    };
    // The closing jump is taken when neither stack bit of 0x06000000 is set. Its count is relative
    // to the next instruction, so from 16 it lands on 16 + 1 + 133 = 150, the first line of the
    // tail below.
    EXPECT_EQ(head, r.listing.Lines(0, head.size()));
    // The restores run in the reverse order of need. f0 and m1-m4 both pass through g4-g7, so the
    // thread's own g4-g7 must be read back last, in two halves at 0x80 and 0xC0. After that the
    // reason bits 24 to 27 of g0.6 are cleared, and the final write of cr0 also removes bit 1,
    // which the second instruction of the routine had set.
    const std::vector<std::string> tail = {
        "add (1) m0.2<1>:ud r0.4<0;1,0>:ud 0x00000100:ud { Align1, NoMask }",
        "send (16) r4.0<1>:uw m0 null 0x04114200 { Align1, NoMask }",
        "mov (8) f0.0<1>:ud r4.0<8;8,1>:ud { Align1, NoMask }",
        "add (1) m0.2<1>:ud r0.4<0;1,0>:ud 0x00000000:ud { Align1, NoMask }",
        "send (16) r4.0<1>:uw m0 null 0x04144400 { Align1, NoMask }",
        "mov (16) m1.0<1>:ud r4.0<8;8,1>:ud { Align1, Compr, NoMask }",
        "mov (16) m3.0<1>:ud r6.0<8;8,1>:ud { Align1, Compr, NoMask }",
        "add (1) m0.2<1>:ud r0.4<0;1,0>:ud 0x00000080:ud { Align1, NoMask }",
        "send (16) r4.0<1>:uw m0 null 0x04124300 { Align1, NoMask }",
        "add (1) m0.2<1>:ud r0.4<0;1,0>:ud 0x000000C0:ud { Align1, NoMask }",
        "send (16) r6.0<1>:uw m0 null 0x04124300 { Align1, NoMask }",
        "and (1) r0.6<1>:ud r0.6<0;1,0>:ud 0xF0FFFFFF:ud { Align1, NoMask }",
        "and (1) cr0:ud cr0:ud 0x00FFFFFF:ud { Align1, Switch, NoMask }",
        "or (1) cr0:ud cr0:ud 0x00008000:ud { Align1, Switch, NoMask }",
        "and (1) cr0:ud cr0:ud 0x7FFFFFFD:ud { Align1, Switch, NoMask }",
    };
    EXPECT_EQ(tail, r.listing.Lines(150));
    // The printer leaves out architecture subregisters: sr0.1, sr0.0 and cr0.1.
    EXPECT_EQ(1u, r.listing[2].Get(EUField::SrcField(0, EUField::Src::SubReg)));
    EXPECT_EQ(0u, r.listing[3].Get(EUField::SrcField(0, EUField::Src::SubReg)));
    EXPECT_EQ(4u, r.listing[162].Get(EUField::DstSubReg));
    // These two factors are the threads per EU and the 480-byte stride. The first differs by core:
    // 4 here, 5 on core 6 and 6 on core 7. A wrong value would make the save areas of different
    // threads overlap or leave gaps.
    EXPECT_EQ(0x00040004u, Imm(r.listing, 2));
    EXPECT_EQ(0x01E001E0u, Imm(r.listing, 4));
}

TEST(SystemRoutine, MaskStackMessagesOnCore7)
{
    CTestGlobalData global;
    SGen4Routine r(7, GEN4_SIP_HANDLE_MASK_STACK, global);
    ASSERT_EQ(165u, r.listing.size());
    EXPECT_EQ(0x00060006u, Imm(r.listing, 2));
    struct Case
    {
        size_t at;
        uint32_t descriptor, sharedFunction, destination;
    };
    // On core 3 the leading 5 or 4 of the descriptor names the shared function, while core 7 keeps
    // it in a field of its own, hence the separate check. Function 5 takes the three writes and 4
    // answers the reads. The destinations show the restore order: f0, m1-m4 and the first half of
    // g4-g7 arrive at g4, the second half at g6.
    for (const Case& c : {Case{7, 0x0A080400, 5, 0}, Case{11, 0x0A080400, 5, 0}, Case{14, 0x04080200, 5, 0},
                          Case{151, 0x02184200, 4, 4}, Case{154, 0x02484400, 4, 4},
                          Case{158, 0x02284300, 4, 4}, Case{160, 0x02284300, 4, 6}})
    {
        EXPECT_EQ(uint32_t(EU_OPCODE_SEND), r.listing[c.at].Opcode()) << c.at;
        EXPECT_EQ(c.descriptor, Imm(r.listing, c.at)) << c.at;
        EXPECT_EQ(c.sharedFunction, r.listing[c.at].Get(EUField::Gen5_75SharedFunctionId)) << c.at;
        EXPECT_EQ(0u, r.listing[c.at].Get(EUField::MessageRegister)) << c.at;
        EXPECT_EQ(c.destination, r.listing[c.at].Get(EUField::DstRegNum)) << c.at;
    }
    SGen4Routine on6(6, GEN4_SIP_HANDLE_MASK_STACK, global);
    EXPECT_EQ(0x00050005u, Imm(on6.listing, 2));
}

TEST(SystemRoutine, JumpImmediatesScaleWithTheJumpUnit)
{
    CTestGlobalData global;
    for (uint32_t core : kGen4Cores)
    {
        // Core 7 counts jumps in half instructions, so the same distance has twice the immediate:
        // the skip over the 133 handler instructions is 133 on cores 3, 4 and 6 and 266 on core 7.
        const uint32_t u = core == 7 ? 2 : 1;
        SGen4Routine mask(core, GEN4_SIP_HANDLE_MASK_STACK, global);
        SGen4Routine debug(core, GEN4_SIP_HANDLE_DEBUG, global);
        ASSERT_EQ(165u, mask.listing.size());
        ASSERT_EQ(433u, debug.listing.size());
        struct Case
        {
            const SKernelListing* listing;
            size_t at;
            uint32_t opcode, immediate;
        };
        // The handler is the same code in both routines, 204 instructions later in the debug one,
        // so its jumps at 16 and 19 return at 220 and 223 with equal counts. The loops jump
        // backwards, and their count is a 16-bit two's complement value: -6 is 0xFFFA, or 0xFFF4
        // on core 7 where it becomes -12.
        for (const Case& c : {Case{&mask.listing, 16, EU_OPCODE_JMPI, 133 * u},
                              Case{&mask.listing, 19, EU_OPCODE_JMPI, 54 * u},
                              Case{&debug.listing, 220, EU_OPCODE_JMPI, 133 * u},
                              Case{&debug.listing, 223, EU_OPCODE_JMPI, 54 * u},
                              Case{&debug.listing, 374, EU_OPCODE_JMPI, 1 * u},
                              Case{&debug.listing, 368, EU_OPCODE_WHILE, uint32_t(-6 * int(u)) & 0xFFFFu},
                              Case{&debug.listing, 412, EU_OPCODE_WHILE, uint32_t(-10 * int(u)) & 0xFFFFu}})
        {
            EXPECT_EQ(c.opcode, (*c.listing)[c.at].Opcode()) << "core " << core << " at " << c.at;
            EXPECT_EQ(c.immediate, Imm(*c.listing, c.at)) << "core " << core << " at " << c.at;
        }
    }
}

// Switch on every write of the mask, mask-stack, mask-stack-depth, state, control and notification
// registers; with workaround 17.4 only on the control-register writes.
TEST(SystemRoutine, ThreadControlOfArchitectureWrites)
{
    for (bool workaround : {false, true})
    {
        CTestGlobalData global;
        if (workaround)
        {
            // The workaround has to be set before the routine is constructed, because the
            // constructor generates the code and later changes to the global data would not reach
            // it.
            global.SetWorkaround(17, 4);
        }
        SGen4Routine r(4, GEN4_SIP_HANDLE_DEBUG, global);
        ASSERT_EQ(433u, r.listing.size());
        std::set<uint32_t> switching;
        for (size_t i = 0; i < r.listing.size(); ++i)
        {
            const auto& in = r.listing[i];
            // The upper four bits of an architecture register number give the register type and
            // the lower four its index, so cr0 is 0x80, type 8, and the second notification
            // register 0x91 is type 9.
            const uint32_t type = in.Get(EUField::DstRegNum) >> 4;
            const bool arf = in.Get(EUField::DstRegFile) == EU_REGISTER_FILE_ARF &&
                             in.Opcode() != EU_OPCODE_JMPI && in.Opcode() != EU_OPCODE_WHILE &&
                             in.Opcode() != EU_OPCODE_SEND && in.Opcode() != EU_OPCODE_DO;
            // Types 4 to 9 are the registers listed above the test, in that order. With the
            // workaround the range shrinks to type 8, and the other writes must then carry no
            // thread control at all, which the comparison with 0 checks.
            const bool expected = arf && (workaround ? type == 8 : (type >= 4 && type <= 9));
            EXPECT_EQ(expected ? 2u : 0u, in.Get(EUField::ThreadControl)) << i << ": " << in.Line();
            if (expected)
            {
                // Collecting the types guards against an empty pass: without it the loop would
                // also succeed if the routine contained no such writes. Type 7, the state
                // register, stays out of the expected set because this routine only reads it.
                switching.insert(type);
            }
        }
        // The handler writes mask0, ms0 and msd0; the wait writes the notification register.
        EXPECT_EQ((workaround ? std::set<uint32_t>{8} : std::set<uint32_t>{4, 5, 6, 8, 9}), switching);
    }
}

TEST(SystemRoutine, OnlyTheNopAndTheWaitKeepTheChannelMask)
{
    CTestGlobalData global;
    SGen4Routine r(3, GEN4_SIP_HANDLE_DEBUG, global);
    for (size_t i = 0; i < r.listing.size(); ++i)
    {
        const bool masked = r.listing[i].Opcode() == EU_OPCODE_NOP || r.listing[i].Opcode() == EU_OPCODE_WAIT;
        // A mask control of 1 is what the listing prints as NoMask. The routine interrupts a
        // thread with arbitrary channels enabled, so an instruction that obeyed the channel mask
        // could skip part of a save or restore.
        EXPECT_EQ(masked ? 0u : 1u, r.listing[i].Get(EUField::MaskControl))
            << i << ": " << r.listing[i].Line();
    }
    EXPECT_EQ(uint32_t(EU_OPCODE_NOP), r.listing[0].Opcode());
    EXPECT_EQ(uint32_t(EU_OPCODE_WAIT), r.listing[375].Opcode());
}

TEST(SystemRoutine, HelperLengths)
{
    CTestGlobalData global;
    SGen4Routine r(3, GEN4_SIP_HANDLE_MASK_STACK, global);
    ASSERT_NE(nullptr, r.program);
    using P = CGen4SystemInstructionKernelProgram;
    struct Case
    {
        const char* name;
        std::function<RETVAL(P&)> helper;
        size_t count;
    };
    // The lengths matter beyond this test because jump counts are derived from them. The handler's
    // 133 instructions are the distance of the jump at 16, and 17 + 133 + 15 gives the routine's
    // 165. A direct scratch write is two instructions, an add for the header offset and a send.
    const Case cases[] = {
        {"IncrementSoftwareMaskStackRegister(if)",
         [](P& p) { return p.IncrementSoftwareMaskStackRegister(GEN4_SIP_STACK_IF); }, 3},
        {"IncrementSoftwareMaskStackRegister(loop)",
         [](P& p) { return p.IncrementSoftwareMaskStackRegister(GEN4_SIP_STACK_LOOP); }, 5},
        {"ResetHardwareMaskFromUnderflow(if)",
         [](P& p) { return p.ResetHardwareMaskFromUnderflow(GEN4_SIP_STACK_IF); }, 4},
        {"ResetHardwareMaskFromUnderflow(loop)",
         [](P& p) { return p.ResetHardwareMaskFromUnderflow(GEN4_SIP_STACK_LOOP); }, 7},
        {"PushDepthOntoSoftwareDepthStack",
         [](P& p) { return p.PushDepthOntoSoftwareDepthStack(GEN4_SIP_STACK_LOOP); }, 6},
        {"PopDepthOffSoftwareDepthStack",
         [](P& p) { return p.PopDepthOffSoftwareDepthStack(GEN4_SIP_STACK_IF); }, 10},
        {"FlushRenderCache", [](P& p) { return p.FlushRenderCache(); }, 18},
        {"HandleMaskStackOverflowUnderflow", [](P& p) { return p.HandleMaskStackOverflowUnderflow(); }, 133},
        {"ScratchSpaceWrite(3 OWords)", [](P& p) { return p.ScratchSpaceWrite(3, 0, 16, false); }, 2},
        {"ScratchSpaceRead(8, indirect)",
         [](P& p) { return p.ScratchSpaceRead(8, 0, EU_REGISTER_FILE_GRF, 4, 0, true); }, 6},
        {"Do(256)", [](P& p) { return p.Do(256); }, 4},
        {"Do(0)", [](P& p) { return p.Do(0); }, 3},
        {"InitializeLoopCounter(from state)", [](P& p) { return p.InitializeLoopCounter(true, 0); }, 2},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.count, r.Count(c.helper)) << c.name;
    }
}

TEST(SystemRoutine, ScratchWriteOfAnOddOWordCountHasLengthAndControlZero)
{
    CTestGlobalData global;
    for (uint32_t core : {3u, 7u})
    {
        SGen4Routine r(core, GEN4_SIP_HANDLE_MASK_STACK, global);
        // The two new instructions land behind the routine's 165, at 165 and 166. The stream is
        // decoded again below because the holder's listing was taken before they were appended.
        ASSERT_EQ(2u, r.Count([](CGen4SystemInstructionKernelProgram& p)
                              { return p.ScratchSpaceWrite(3, 0, 16, false); }));
        const SKernelListing l = kerneltest::KernelListing(*r.program->GetProgram(), core);
        ASSERT_EQ(167u, l.size());
        EXPECT_EQ(uint32_t(EU_OPCODE_ADD), l[165].Opcode());
        EXPECT_EQ(16u, Imm(l, 165));
        EXPECT_EQ(uint32_t(EU_OPCODE_SEND), l[166].Opcode());
        // The expected descriptor comes from the program's own descriptor library, so one check
        // serves both cores although their encodings differ.
        const uint32_t expected = r.program->GetContext()->m_pMessageDescriptorLibrary->DataPortWrite(
            0, 0, true, false, false, EU_DATA_PORT_WRITE_MESSAGE_TYPE(0), 0, 0);
        EXPECT_EQ(expected, Imm(l, 166)) << "core " << core;
        // The 8-OWord form differs in length and control only.
        EXPECT_NE(expected, Imm(l, 7));
    }
}

TEST(SystemRoutine, HelpersWithoutAStreamAppendNothing)
{
    CTestGlobalData global;
    SGen4Routine r(3, GEN4_SIP_HANDLE_MASK_STACK, global);
    ASSERT_NE(nullptr, r.program);
    const uint32_t before = r.program->GetProgram()->GetTotal();
    // The constructor has returned with the context detached, so there is no stream to append to.
    // The helpers must report 2, and the byte total taken before must be unchanged, also for
    // helpers that would emit many instructions.
    EXPECT_EQ(2u, r.program->Nop());
    EXPECT_EQ(2u, r.program->ScratchSpaceWrite(8, 0, 0, false));
    EXPECT_EQ(2u, r.program->FlushRenderCache());
    EXPECT_EQ(2u, r.program->HandleMaskStackOverflowUnderflow());
    EXPECT_EQ(before, r.program->GetProgram()->GetTotal());
}

TEST(SystemRoutine, DebugRoutineOffsetsAndWait)
{
    CTestGlobalData global;
    // One value for each entry of kGen4Cores. They are whole multiples of the 5280-byte save
    // stride: 32, 48, 60 and 72 times 5280, so the flush area begins beyond that many save areas.
    const uint32_t flush[] = {168960, 253440, 316800, 380160};
    for (size_t k = 0; k < 4; ++k)
    {
        const uint32_t core = kGen4Cores[k];
        SGen4Routine r(core, GEN4_SIP_HANDLE_DEBUG, global);
        ASSERT_EQ(433u, r.listing.size());
        // The save offset is computed afresh at four places, and all of them must use the same
        // stride, 0x14A0 = 5280, or a restore would read from another place than the save wrote.
        for (size_t at : {5u, 218u, 378u, 415u})
        {
            EXPECT_EQ(uint32_t(EU_OPCODE_MUL), r.listing[at].Opcode()) << at;
            EXPECT_EQ(0x14A014A0u, Imm(r.listing, at)) << "core " << core << " at " << at;
        }
        // The flush area has a stride of its own, 0x2000 = 8192 bytes per thread. Together with
        // the 5280 bytes of saves this makes up the 13472 bytes reported as scratch size.
        EXPECT_EQ(0x20002000u, Imm(r.listing, 356));
        EXPECT_EQ(flush[k], Imm(r.listing, 358)) << "core " << core;
        // 373 tests the exception bit in cr0.1; the inverted jump skips the wait when it is set.
        EXPECT_EQ(0x80u, r.listing[373].Get(EUField::SrcField(0, EUField::Src::RegNum)));
        EXPECT_EQ(4u, r.listing[373].Get(EUField::SrcField(0, EUField::Src::SubReg)));
        EXPECT_EQ(0x20000000u, Imm(r.listing, 373));
        EXPECT_EQ(1u, r.listing[374].Get(EUField::PredicateInverse));
        EXPECT_EQ(0x91u, r.listing[375].Get(EUField::DstRegNum));
        // The GRF restore loop: byte 6 of sr0 shifted by 2, g8's save at 768, a0.0 = 256.
        EXPECT_EQ(6u, r.listing[395].Get(EUField::SrcField(0, EUField::Src::SubReg)));
        EXPECT_EQ(768u, Imm(r.listing, 397));
        EXPECT_EQ(0xFFFEFFFEu, Imm(r.listing, 398));
        EXPECT_EQ(0x01000100u, Imm(r.listing, 399));
        EXPECT_EQ(0x01200120u, Imm(r.listing, 400));
        // Four moves copy g4-g7 to the registers a0.0 points at, with byte displacements 0, 32, 64
        // and 96. With a0.0 starting at 256, and 32 bytes per register, the first pass fills
        // g8-g11. The indirect destination is what lets one loop body restore the whole range.
        for (uint32_t k2 = 0; k2 < 4; ++k2)
        {
            EXPECT_EQ(1u, r.listing[404 + k2].Get(EUField::DstAddrMode));
            EXPECT_EQ(32u * k2, r.listing[404 + k2].Get(EUField::DstIndirectImm));
            EXPECT_EQ(4u + k2, r.listing[404 + k2].Get(EUField::SrcField(0, EUField::Src::RegNum)));
        }
    }
}

// Follows the mask-stack routine from its first test over the decoded jumps for the reason bits in
// g0.6: and.z and and/cmp.nz set f0.0 from the reason bits, a predicated jmpi is taken when f0.0
// (inverted when asked) is set. Returns the positions run, handler-relative (handler at 17).
std::set<int> HandlerPath(const SKernelListing& l, uint32_t reasons, uint32_t unit)
{
    std::set<int> run;
    uint32_t g7 = 0;
    // The flag has three states: 1 and 0 are known results, -1 means that an instruction not
    // modelled here wrote it. Starting as unknown makes sure that no jump is followed on a guess.
    int flag = -1; // unknown
    // The walk starts at 15, the test of the stack bits, which is -2 relative to the handler. The
    // position advances inside the loop because a jump moves it by more than one.
    for (size_t i = 15; i < l.size();)
    {
        const auto& in = l[i];
        run.insert(int(i) - 17);
        // Subregister numbers count bytes, so byte 24 of g0 is dword 6, the reason bits.
        const bool readsReasons = in.Get(EUField::Src0RegFile) == EU_REGISTER_FILE_GRF &&
                                  in.Get(EUField::SrcField(0, EUField::Src::RegNum)) == 0 &&
                                  in.Get(EUField::SrcField(0, EUField::Src::SubReg)) == 24;
        const bool flag0 = in.Get(EUField::FlagSubRegNum) == 0;
        if (in.Opcode() == EU_OPCODE_AND && readsReasons && in.Get(EUField::ConditionalModifier) == 1)
        {
            // This is the and.z form: the flag becomes 1 when none of the tested bits is set. For
            // reasons 0x8000000 the mask 0x06000000 leaves zero, the flag is 1, and the jump at 16
            // goes to 150, handler-relative 133.
            flag = (reasons & Imm(l, i)) == 0;
        }
        else if (in.Opcode() == EU_OPCODE_AND && readsReasons && in.Get(EUField::DstRegNum) == 7)
        {
            // Tests for a combination of bits take two instructions: the masked reasons are kept
            // in g7, and the single-channel compare below sets the flag when they differ from the
            // wanted pattern.
            g7 = reasons & Imm(l, i);
        }
        else if (in.Opcode() == EU_OPCODE_CMP && in.Get(EUField::SrcField(0, EUField::Src::RegNum)) == 7 &&
                 in.Get(EUField::ExecSize) == 0)
        {
            flag = g7 != Imm(l, i);
        }
        else if (in.Get(EUField::ConditionalModifier) != 0 && flag0)
        {
            // Other writes of f0.0 depend on register contents that this walk does not track, so
            // the flag is forgotten. A later test of the reason bits must set it again before the
            // next jump.
            flag = -1;
        }
        if (in.Opcode() == EU_OPCODE_JMPI)
        {
            EXPECT_NE(-1, flag) << "jump at " << i << " reads an unknown flag";
            const bool taken = (flag == 1) != (in.Get(EUField::PredicateInverse) == 1);
            // The count is in the core's jump units and relative to the following instruction,
            // hence the division and the added 1. It is read as unsigned, which suits the forward
            // jumps of this routine.
            i += 1 + (taken ? Imm(l, i) / unit : 0);
            continue;
        }
        ++i;
    }
    return run;
}

// Both ends of a span are included, so {57, 59} stands for 57, 58 and 59. Positions may be
// negative, for the instructions ahead of the handler.
std::set<int> Range(std::initializer_list<std::pair<int, int>> spans)
{
    std::set<int> s;
    for (const auto& span : spans)
    {
        for (int k = span.first; k <= span.second; ++k)
        {
            s.insert(k);
        }
    }
    return s;
}

TEST(SystemRoutine, HandlerPathsForTheReasonBits)
{
    CTestGlobalData global;
    for (uint32_t core : {3u, 7u})
    {
        SGen4Routine r(core, GEN4_SIP_HANDLE_MASK_STACK, global);
        ASSERT_EQ(165u, r.listing.size());
        const uint32_t unit = r.caps.JumpCountUnit;
        // Routine tests (-2, -1), handler, restores and return (133 to 147).
        // If-stack overflow, no function boundary: the if block without its push (15-20), the loop
        // block jumped over, the underflow part left at its test.
        EXPECT_EQ(Range({{-2, 14}, {21, 30}, {57, 59}, {133, 147}}), HandlerPath(r.listing, 0x2000000, unit))
            << "core " << core;
        // Loop-stack underflow at a function boundary: only the loop underflow block, with its pop
        // (111-120) and without the refill (122-126).
        EXPECT_EQ(Range({{-2, 2}, {57, 61}, {95, 121}, {127, 147}}),
                  HandlerPath(r.listing, 0x1000000 | 0x4000000 | 0x8000000, unit))
            << "core " << core;
        // No stack named: straight to the restores.
        EXPECT_EQ(Range({{-2, -1}, {133, 147}}), HandlerPath(r.listing, 0x8000000, unit)) << "core " << core;
        // The blocks the path names: push and pop moves of the software depth stack.
        EXPECT_EQ(uint32_t(EU_OPCODE_MOV), r.listing[17 + 20].Opcode());
        EXPECT_EQ(0x60u, r.listing[17 + 20].Get(EUField::SrcField(0, EUField::Src::RegNum)));
        EXPECT_EQ(uint32_t(EU_OPCODE_CMP), r.listing[17 + 111].Opcode());
        EXPECT_EQ(uint32_t(EU_OPCODE_CMP), r.listing[17 + 122].Opcode());
    }
}

TEST(SystemRoutine, EveryPathEndsReportsARoutineWithoutItsReturn)
{
    CTestGlobalData global;
    SGen4Routine r(3, GEN4_SIP_HANDLE_MASK_STACK, global);
    ASSERT_EQ(165u, r.listing.size());
    // Builds a small kernel from chosen instructions of the good routine and returns the checker's
    // complaint. The instructions are copied unchanged, so jump counts keep the distances of the
    // full routine.
    auto copy = [&](std::vector<size_t> picks)
    {
        CKernelProgramStream* stream = new CKernelProgramStream();
        stream->AddRef();
        for (size_t i : picks)
        {
            EXPECT_EQ(1u, AppendToStream(stream, &r.listing[i].native, EU_INSTRUCTION_SIZE));
        }
        const std::string answer = kerneltest::EveryPathEnds(*stream, 3, EPathEnd::SystemRoutineReturn);
        stream->Release();
        return answer;
    };
    // Stops after the last scratch read at 160, so the reason-bit clear and the three cr0 writes
    // are gone and the path runs out on an instruction that is no return.
    std::vector<size_t> truncated;
    for (size_t i = 0; i < 161; ++i)
    {
        truncated.push_back(i);
    }
    EXPECT_NE(std::string::npos, copy(truncated).find("is not the return"));
    // Leaves out the handler and the restores but keeps the jump at 16. It still aims at 150,
    // while the shortened kernel has 19 instructions, so its taken path leaves the code although
    // the not-taken path reaches the return.
    std::vector<size_t> leaving;
    for (size_t i = 0; i < 17; ++i)
    {
        leaving.push_back(i);
    }
    leaving.push_back(163);
    leaving.push_back(164);
    EXPECT_NE(std::string::npos, copy(leaving).find("outside the kernel"));
}

// Counterpart of SGen4Routine for core 8, with the same ownership rule. Its Create takes no
// handle, as this class has just the one routine.
struct SGen6Routine
{
    explicit SGen6Routine(CTestGlobalData& global) : caps(MakeKernelHardwareCapabilities(8))
    {
        EXPECT_EQ(1u, CGen6SystemInstructionKernelProgram::Create(global.Get(), Platform(8), caps, program));
        if (program != nullptr)
        {
            listing = kerneltest::KernelListing(*program->GetProgram(), 8);
        }
    }
    ~SGen6Routine() { CGen6SystemInstructionKernelProgram::Delete(program); }
    SGen6Routine(const SGen6Routine&) = delete;
    SGen6Routine& operator=(const SGen6Routine&) = delete;

    S3DKernelHardwareCapabilities caps;
    CGen6SystemInstructionKernelProgram* program = nullptr;
    SKernelListing listing;
};

TEST(SystemRoutineGen6, SizesAndWhatTheCacheReads)
{
    CTestGlobalData global;
    SGen6Routine r(global);
    ASSERT_NE(nullptr, r.program);
    EXPECT_EQ(418u, r.listing.size());
    EXPECT_EQ(6688u, r.program->GetProgram()->GetTotal());
    // The size is again the save stride plus 8192 bytes. The stride is 0x0142 = 322 OWords in the
    // listing below, or 5152 bytes, and 5152 + 8192 = 13344.
    EXPECT_EQ(13344u, r.program->GetPerThreadScratchSpaceSize());
    EXPECT_EQ(0u, r.program->GetSystemThreadBindingTableIndex());
    EXPECT_EQ(nullptr, r.program->GetContext()->GetProgramStream());
    EXPECT_EQ("", kerneltest::EveryPathEnds(*r.program->GetProgram(), 8, EPathEnd::SystemRoutineReturn));
}

TEST(SystemRoutineGen6, Listing)
{
    CTestGlobalData global;
    SGen6Routine r(global);
    ASSERT_EQ(418u, r.listing.size());
    const SKernelListing& l = r.listing;
    // Offsets are counted in OWords here, not bytes, and are kept in g0.2, whose low half is word
    // r0.4. Thread 2 on EU 1 gets 1 x 5 + 2 = 7, then 7 x 322 = 2254 OWords.
    const std::vector<std::string> head = {
        "mul (1) r0.4<1>:uw sr0:ub 0x0005:uw { Align1, NoMask }",
        "add (1) r0.4<1>:uw sr0:ub r0.4<0;1,0>:uw { Align1, NoMask }",
        "mul (1) r0.2<1>:ud r0.4<0;1,0>:uw 0x0142:uw { Align1, NoMask }",
        "add (1) m0.2<1>:ud r0.2<0;1,0>:ud 0x00000002:ud { Align1, NoMask }",
        "send (16) null.0<1>:uw m0.0<8;8,1>:uw 0x05 0x0A090400 { Align1, H1, NoMask }",
    };
    EXPECT_EQ(head, l.Lines(3, head.size()));
    EXPECT_EQ(5u, l[7].Get(EUField::Gen6SharedFunctionId));
    // The GRF save of g0-g3 at OWord 48, the flush increment of 25760 OWords.
    EXPECT_EQ(48u, Imm(l, 56));
    // 25760 is 80 x 322, so the flush area starts beyond 80 save areas, the same layout as in the
    // Gen4 debug routine but in OWords.
    EXPECT_EQ(25760u, Imm(l, 185));
    // The last write goes to OWord 504 = 63 x 8 and asks for an answer in g4. Moving g4 onto
    // itself then makes the thread stall until that answer has arrived, so the routine does not go
    // on while the flush is still under way.
    const std::vector<std::string> flushEnd = {
        "add (1) m0.2<1>:ud r0.2<0;1,0>:ud 0x000001F8:ud { Align1, NoMask }",
        "send (16) r4.0<1>:uw m0.0<8;8,1>:uw 0x05 0x0A1B0400 { Align1, H1, NoMask }",
        "mov (8) r4.0<1>:ud r4.0<8;8,1>:ud { Align1, Q1, NoMask }",
    };
    EXPECT_EQ(flushEnd, l.Lines(312, flushEnd.size()));
    // Only the last flush write answers.
    for (size_t i = 186; i < 312; i += 2)
    {
        EXPECT_EQ(0x0A090400u, Imm(l, i + 1)) << i + 1;
        EXPECT_EQ(uint32_t(EU_REGISTER_FILE_ARF), l[i + 1].Get(EUField::DstRegFile)) << i + 1;
    }
    EXPECT_EQ(uint32_t(EU_OPCODE_WAIT), l[315].Opcode());
    // The wait names the same kind of register as on Gen4 but addresses it differently: byte 4
    // within register 0x90 instead of register number 0x91.
    EXPECT_EQ(0x90u, l[315].Get(EUField::DstRegNum));
    EXPECT_EQ(4u, l[315].Get(EUField::DstSubReg));
    EXPECT_EQ(0x02480400u, Imm(l, 320));
    EXPECT_EQ(0x02480400u, Imm(l, 344));
    EXPECT_EQ(8u, l[344].Get(EUField::DstRegNum));
    EXPECT_EQ(5u, l[320].Get(EUField::Gen6SharedFunctionId));
    const std::vector<std::string> tail = {
        "and (1) cr0:ud cr0:ud 0x0FFFFFFF:ud { Align1, Switch, NoMask }",
        "or (1) cr0:ud cr0:ud 0x00008000:ud { Align1, Switch, NoMask }",
        "and (1) cr0:ud cr0:ud 0x7FFFFFFD:ud { Align1, Switch, NoMask }",
    };
    EXPECT_EQ(tail, l.Lines(415));
    EXPECT_EQ(4u, l[415].Get(EUField::DstSubReg));
    // Only the cr0 writes switch threads.
    for (size_t i = 0; i < l.size(); ++i)
    {
        // Includes the sends with a null destination and the wait, which also write to the
        // architecture file but must not switch; comparing the full register number 0x80 separates
        // them from cr0.
        const bool cr0 =
            l[i].Get(EUField::DstRegFile) == EU_REGISTER_FILE_ARF && l[i].Get(EUField::DstRegNum) == 0x80;
        EXPECT_EQ(cr0 ? 2u : 0u, l[i].Get(EUField::ThreadControl)) << i << ": " << l[i].Line();
    }
}

TEST(SystemRoutineGen6, ByteOffsetsBecomeOWords)
{
    CTestGlobalData global;
    SGen6Routine r(global);
    ASSERT_NE(nullptr, r.program);
    r.program->AttachContextToProgram(true);
    // The argument is in bytes and the emitted immediate in OWords of 16 bytes: -128 becomes -8,
    // while -24 is -1.5 OWords and becomes -1.
    EXPECT_EQ(1u, r.program->IncrementByteOffset(-128));
    EXPECT_EQ(1u, r.program->IncrementByteOffset(-24));
    r.program->AttachContextToProgram(false);
    // After detaching, the call must fail with 2 and append nothing, which is why the listing
    // below holds 418 + 2 instructions and not 421.
    EXPECT_EQ(2u, r.program->IncrementByteOffset(16));
    const SKernelListing l = kerneltest::KernelListing(*r.program->GetProgram(), 8);
    ASSERT_EQ(420u, l.size());
    EXPECT_EQ(uint32_t(-8), Imm(l, 418));
    EXPECT_EQ(uint32_t(-1), Imm(l, 419)); // rounded toward zero
}

} // namespace
