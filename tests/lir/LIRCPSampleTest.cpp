// The channel-parallel sampler instruction: payload moves, header dword 2, descriptors and the
// dependency read, in the identity mapping of a vertex kernel and the vec4-half mapping of a geometry
// kernel (register r is GRF r / 2 at dword 4 x (r mod 2)).
#include "GHAL3D/lir/instructions/Gen4CPSampleInstruction.h"
#include "tests/lir/support/CPALUTestInstruction.h"
#include "tests/lir/support/LIRConversionRun.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

using namespace GHAL3D;
using lirtest::CConversionRun;
using lirtest::Swizzle;

namespace
{

using Lines = std::vector<std::string>;

// One sample instruction with its registers written as allocation would: register source i at
// regs[i] (a header of several registers at consecutive ones), the destination at `dest`, the first
// message register at `mrf`.
class CSample
{
public:
    // Builds the instruction through the factory with an execution size of 8, then writes the
    // slots, swizzles and masks that allocation would supply, so Convert can run on it directly.
    // Registers are given in source order with the header last: {2, 3, 1} for a shadow compare
    // puts the coordinate in r2, the reference in r3 and the header in r1.
    CSample(uint32_t core, GEN4_CPIL_OPCODE opcode, std::vector<uint32_t> regs, uint32_t dest, uint32_t mrf = 1,
            unsigned int size = 1)
    {
        status = CGen4CPSampleInstruction::Create(kerneltest::Platform(core), opcode, 8, size, i);
        // A refused creation leaves the pointer null and its code in status, and the writes below
        // would dereference that pointer. A test has to look at status before it uses i.
        if (i == nullptr)
        {
            return;
        }
        // A failed EXPECT does not leave the constructor, so the loop is bounded by both counts: a
        // list that is too short must not be read past its end.
        EXPECT_EQ(regs.size(), i->m_RegSourceCount);
        for (unsigned int s = 0; s < i->m_RegSourceCount && s < regs.size(); ++s)
        {
            // RegSource turns the ordinal of a register source into its index in the per-source
            // arrays. The two numberings are kept apart here, and sizes, first slots and swizzles
            // are all looked up with r, not s.
            const unsigned int r = i->RegSource(s);
            for (unsigned int k = 0; k < i->m_pSourceSize[r]; ++k)
            {
                // Slots of all sources lie in one flat array, and the first-slot entry says where
                // those of source r begin. A header of two registers given as 1 thus gets
                // registers 1 and 2.
                i->m_pSourceSlots[i->m_pSourceFirstSlot[r] + k] = regs[s] + k;
            }
            i->m_pSwizzle[r] = CGen4LIRInstruction::kIdentitySwizzle;
        }
        const unsigned int d = i->RegDest(0);
        // The destination is filled the same way. A SIMD8 form with four destination slots and
        // dest 6 gets 6, 7, 8 and 9, one register for each component of the result.
        for (unsigned int k = 0; k < i->m_pDestSize[d]; ++k)
        {
            i->m_pDestSlots[i->m_pDestFirstSlot[d] + k] = dest + k;
        }
        i->m_pWriteMask[d] = 0xF;
        i->m_pLiveChannelMask[d] = 0xF;
        i->m_FirstMRF = mrf;
    }
    ~CSample() { CGen4CPSampleInstruction::Delete(i); }
    // The destructor hands the instruction to Delete, so a copy would release the same instruction
    // twice.
    CSample(const CSample&) = delete;
    CSample& operator=(const CSample&) = delete;

    // Create overwrites this with its own code; the tests treat 1 as success and other values as
    // refusals.
    RETVAL status = 0;
    CGen4CPSampleInstruction* i = nullptr;
};

// Conversion on a core whose resources sit at binding-table entry r (return type `type`).
struct SRun
{
    explicit SRun(uint32_t core, uint32_t returnType = 0) : run(core)
    {
        // Resources have to be declared before Convert is called, because the return type given
        // here ends up in the descriptor of a load.
        run.Context().DeclareResources(0, returnType);
    }
    CConversionRun run;
};

// Checks what Create alone fixes, before any register is assigned: source count, destination size
// and payload length. In the SIMD8 shadow form the payload of 6 is one header, four registers for
// the spread coordinate channels and one for the reference, although the instruction has just
// three register sources.
TEST(LIRCPSample, CreateAndLayout)
{
    struct Case
    {
        GEN4_CPIL_OPCODE opcode;
        unsigned int sources; // register sources with the header
        unsigned int destSize;
        unsigned int payload;
    };
    // Size 1: coordinates and parameters one slot each, the header one; SIMD8 forms four destinations.
    for (const Case& c : {Case{GEN4_CPIL_LD, 2, 1, 2}, Case{GEN4_CPIL_SAMPLE_C, 3, 1, 3},
                          Case{GEN4_CPIL_SAMPLE_D, 4, 1, 4}, Case{GEN4_CPIL_SAMPLE_C_LZ_SIMD8, 3, 4, 6},
                          Case{GEN4_CPIL_RESINFO_UINT, 2, 1, 2}, Case{GEN4_CPIL_GEN6_SAMPLE_D2, 4, 1, 4}})
    {
        CGen4CPSampleInstruction* i = nullptr;
        ASSERT_EQ(1u, CGen4CPSampleInstruction::Create(kerneltest::Platform(7), c.opcode, 8, 1, i)) << c.opcode;
        EXPECT_EQ(c.sources, i->m_RegSourceCount) << c.opcode;
        EXPECT_EQ(c.destSize, i->m_pDestSize[i->RegDest(0)]) << c.opcode;
        EXPECT_EQ(c.payload, i->m_MRFCount) << c.opcode;
        EXPECT_EQ(GEN4_LIR_CP_SAMPLE, i->m_Type);
        // Of the opcodes in the table, GEN4_CPIL_LD is the one expected to report itself as a
        // buffer load; the comparison checks the negative answer for the others too.
        EXPECT_EQ(c.opcode == GEN4_CPIL_LD, i->IsCPLoadBufferInstruction());
        CGen4CPSampleInstruction::Delete(i);
    }
    {
        // A header of two registers counts both in the payload.
        CGen4CPSampleInstruction* i = nullptr;
        // The size argument of 2 widens header and destination together: two header registers and
        // one coordinate make 3, and the destination takes 2 slots.
        ASSERT_EQ(1u, CGen4CPSampleInstruction::Create(kerneltest::Platform(3), GEN4_CPIL_SAMPLE_L, 8, 2, i));
        EXPECT_EQ(3u, i->m_MRFCount);
        EXPECT_EQ(2u, i->m_pDestSize[i->RegDest(0)]);
        CGen4CPSampleInstruction::Delete(i);
    }
    // These opcode numbers are refused with status 2 and leave the pointer null, so there is
    // nothing to delete afterwards.
    for (uint32_t opcode : {92u, 95u, 89u, 107u})
    {
        CGen4CPSampleInstruction* i = nullptr;
        EXPECT_EQ(2u, CGen4CPSampleInstruction::Create(kerneltest::Platform(3), GEN4_CPIL_OPCODE(opcode), 8, 1, i));
        EXPECT_EQ(nullptr, i);
    }
    CGen4CPSampleInstruction* none = nullptr;
    // The core is refused with a code of its own, 8, for an opcode that core 3 accepts a few lines
    // above.
    EXPECT_EQ(8u, CGen4CPSampleInstruction::Create(kerneltest::Platform(2), GEN4_CPIL_SAMPLE_L, 8, 1, none));
    EXPECT_EQ(nullptr, none);
}

TEST(LIRCPSample, IndicesOutOfRangeAreIgnored)
{
    CSample s(3, GEN4_CPIL_SAMPLE_L, {2, 1}, 6);
    // Valid indices go in first, so that an ignored call can be told from one that stored
    // something. 16 is the first value that no longer fits bits 8-11 of the descriptor, and 256
    // the first that no longer fits its low byte. Had either been kept, it would spill into the
    // neighbouring field.
    s.i->SetSamplerIndex(1);
    s.i->SetResourceIndex(3);
    s.i->SetSamplerIndex(16);
    s.i->SetResourceIndex(256);
    EXPECT_EQ(1u, s.i->GetSamplerIndex());
    EXPECT_EQ(3u, s.i->GetResourceIndex());
    SRun r(3);
    ASSERT_EQ(1u, r.run.Convert(*s.i));
    // Sampler 1 at bits 8-11, table entry 3, message type 1 at bits 14-15 (core 3).
    EXPECT_EQ("send (8) r6.0.xyzw:ud m1 null 0x02214103 { Align16 }", r.run.Lines().back());
}

// Compares whole listings, so the order of the moves is tested as well as their text: coordinate,
// further parameters, header copy, header dword 2, send. The header dword must follow the header
// copy, which writes all of m1 and would otherwise wipe it out.
TEST(LIRCPSample, SampleFormMovesAndDescriptors)
{
    struct Case
    {
        const char* name;
        uint32_t core;
        GEN4_CPIL_OPCODE opcode;
        std::vector<uint32_t> regs;
        bool negate;
        // Bit s says that source s already sits in its message register, so its move is dropped:
        // 0x1 drops the coordinate, 0x2 the second source, 0x3 both.
        uint32_t direct;
        int64_t u, v, r;
        Lines lines;
    };
    // Offsets are packed as four-bit two's complement values, u at bits 8-11, v at 4-7 and r at
    // 0-3: u 1 and v -1 give 0x1F0, and shadow compare adds bit 16 for 0x101F0. On core 4 the
    // reference shares m2 with the coordinate. Its move into w has to come after the full
    // coordinate move, which also writes w. In the descriptor, bits 20-23 count message registers
    // and bits 16-19 reply registers, so 0x0241 in the upper half means four out and one back.
    const Case cases[] = {
        {"the level of detail in w is never negated",
         3,
         GEN4_CPIL_SAMPLE_L,
         {2, 1},
         true,
         0,
         0,
         0,
         0,
         {"mov (8) m2.0.xyz:f -r2.0<4>.xyzw:f { Align16 }", "mov (8) m2.0.w:ud r2.0<4>.xyzw:ud { Align16 }",
          "mov (8) m1.0.xyzw:ud r1.0<4>.xyzw:ud { Align16, NoMask }",
          "send (8) r6.0.xyzw:ud m1 null 0x02214000 { Align16 }"}},
        {"a coordinate the producer wrote is not moved; header copy and send stay",
         3,
         GEN4_CPIL_SAMPLE_L,
         {2, 1},
         false,
         0x1,
         0,
         0,
         0,
         {"mov (8) m1.0.xyzw:ud r1.0<4>.xyzw:ud { Align16, NoMask }",
          "send (8) r6.0.xyzw:ud m1 null 0x02214000 { Align16 }"}},
        {"shadow compare without offsets still writes bit 16 of header dword 2",
         4,
         GEN4_CPIL_SAMPLE_C,
         {2, 3, 1},
         false,
         0,
         0,
         0,
         0,
         {"mov (8) m2.0.xyzw:ud r2.0<4>.xyzw:ud { Align16 }", "mov (8) m2.0.w:ud r3.0<4>.xyzw:ud { Align16 }",
          "mov (8) m1.0.xyzw:ud r1.0<4>.xyzw:ud { Align16, NoMask }",
          "mov (4) m1.0.z:ud 0x00010000:ud { Align16, NoMask }",
          "send (8) r6.0.xyzw:ud m1 null 0x02210000 { Align16 }"}},
        {"offsets u 1, v -1, r 0",
         4,
         GEN4_CPIL_SAMPLE_L,
         {2, 1},
         false,
         0,
         1,
         -1,
         0,
         {"mov (8) m2.0.xyzw:ud r2.0<4>.xyzw:ud { Align16 }",
          "mov (8) m1.0.xyzw:ud r1.0<4>.xyzw:ud { Align16, NoMask }",
          "mov (4) m1.0.z:ud 0x000001F0:ud { Align16, NoMask }",
          "send (8) r6.0.xyzw:ud m1 null 0x02211000 { Align16 }"}},
        {"shadow compare with the same offsets",
         4,
         GEN4_CPIL_SAMPLE_C,
         {2, 3, 1},
         false,
         0x3,
         1,
         -1,
         0,
         {"mov (8) m1.0.xyzw:ud r1.0<4>.xyzw:ud { Align16, NoMask }",
          "mov (4) m1.0.z:ud 0x000101F0:ud { Align16, NoMask }",
          "send (8) r6.0.xyzw:ud m1 null 0x02210000 { Align16 }"}},
        {"gradients: four registers, message type 2",
         3,
         GEN4_CPIL_SAMPLE_D,
         {2, 3, 4, 1},
         false,
         0x2,
         0,
         0,
         0,
         {"mov (8) m2.0.xyzw:ud r2.0<4>.xyzw:ud { Align16 }", "mov (8) m4.0.xyzw:ud r4.0<4>.xyzw:ud { Align16 }",
          "mov (8) m1.0.xyzw:ud r1.0<4>.xyzw:ud { Align16, NoMask }",
          "send (8) r6.0.xyzw:ud m1 null 0x02418000 { Align16 }"}},
    };
    for (const Case& c : cases)
    {
        CSample s(c.core, c.opcode, c.regs, 6);
        ASSERT_EQ(1u, s.status) << c.name;
        s.i->SetAddressNegate(c.negate);
        // The mask must be in place before Convert, which decides then which moves to emit.
        s.i->m_DirectMRFSlotMask[0] = c.direct;
        s.i->SetAddressOffsetImmediate(c.u, c.v, c.r);
        SRun r(c.core);
        ASSERT_EQ(1u, r.run.Convert(*s.i)) << c.name;
        EXPECT_EQ(c.lines, r.run.Lines()) << c.name;
    }
}

// Return types 0 and 2 give format 0, 3 gives 2 and 4 gives 3. Format 3 at bits 12-13 adds 0x3000
// to 0x0221C000, hence 0x0221F000. Type 5 is refused.
TEST(LIRCPSample, LoadReturnFormatFollowsTheResource)
{
    struct Case
    {
        uint32_t returnType;
        RETVAL status;
        uint32_t descriptor; // core 3: format at bits 12-13, message type 3 at bits 14-15
    };
    for (const Case& c : {Case{0, 1, 0x0221C000}, Case{2, 1, 0x0221C000}, Case{3, 1, 0x0221E000},
                          Case{4, 1, 0x0221F000}, Case{5, 2, 0}})
    {
        CSample s(3, GEN4_CPIL_LD, {2, 1}, 6);
        SRun r(3, c.returnType);
        ASSERT_EQ(c.status, r.run.Convert(*s.i)) << c.returnType;
        const kerneltest::SKernelListing listing = r.run.Holder().Listing();
        if (c.status != 1)
        {
            // The refusal has to come before the first emission, since payload moves left without
            // their send would stay in the program.
            EXPECT_EQ(0u, listing.size()) << "nothing emitted for return type " << c.returnType;
            continue;
        }
        // Coordinate move, header copy and send, in that order. The descriptor is the last dword
        // of the third instruction, and the count is asserted first because that entry is indexed
        // next.
        ASSERT_EQ(3u, listing.size());
        EXPECT_EQ(c.descriptor, listing[2].native.DW[3]) << c.returnType;
    }
}

// The interpreter's sampler answers SIMD8 messages only: a SIMD4x2 sample stops the run at its send,
// after the payload moves, and the message registers are read there.
::testing::AssertionResult RunToTheSend(CConversionRun& run, eutest::CEUMachine& m)
{
    CKernelProgramStream* stream = run.Context().GetProgramStream();
    // A missing stream is tested first, as its address and size are needed for the load.
    if (stream == nullptr || !m.Load(stream->GetLinearAddress(), stream->GetTotal()))
    {
        return ::testing::AssertionFailure() << "not loaded";
    }
    const eutest::SEURunResult result = m.Run();
    // Both conditions are needed. A fault at an earlier instruction would leave some message
    // registers unwritten, and a run that ended normally would mean the send was not where it
    // stopped.
    if (result.Status != eutest::EEURunStatus::Fault || result.Message.find("send") == std::string::npos)
    {
        return ::testing::AssertionFailure() << "expected to stop at the send: " << result.Message;
    }
    return ::testing::AssertionSuccess();
}

TEST(LIRCPSample, NegatedCoordinatesArriveNegatedInTheirOwnType)
{
    // A negated float coordinate 1.0 arrives as -1.0 (not as the integer negation 0xC0800000), a
    // negated integer load coordinate 3 as -3; the level of detail in w is copied as it is.
    struct Case
    {
        GEN4_CPIL_OPCODE opcode;
        uint32_t in;
        uint32_t out;
    };
    // Float negation flips the sign bit alone, 0x3F800000 to 0xBF800000, while integer negation of
    // 3 gives 0xFFFFFFFD. Either case would fail if its move used the other's type.
    for (const Case& c : {Case{GEN4_CPIL_SAMPLE_L, 0x3F800000, 0xBF800000}, Case{GEN4_CPIL_LD, 3, 0xFFFFFFFD}})
    {
        CSample s(3, c.opcode, {2, 1}, 6);
        s.i->SetAddressNegate(true);
        SRun r(3);
        ASSERT_EQ(1u, r.run.Convert(*s.i));
        eutest::CEUMachine m(3);
        for (unsigned int d = 0; d < 8; ++d)
        {
            // Coordinate dwords are all equal, so w differs from x, y and z in the result purely
            // by not being negated. The header dwords differ from each other, which makes a
            // shifted or swizzled header copy visible.
            m.SetGrfDword(2, d, c.in);
            m.SetGrfDword(1, d, 0x100 + d);
        }
        ASSERT_TRUE(RunToTheSend(r.run, m)) << c.opcode;
        // Dwords 3 and 7 are left out here because they hold w of the two vertices, checked
        // separately below.
        for (unsigned int d : {0u, 1u, 2u, 4u, 5u, 6u})
        {
            EXPECT_EQ(c.out, m.MrfDword(2, d)) << c.opcode << " dword " << d;
        }
        EXPECT_EQ(c.in, m.MrfDword(2, 3)) << "w of the first vertex";
        EXPECT_EQ(c.in, m.MrfDword(2, 7)) << "w of the second vertex";
        EXPECT_EQ(0x105u, m.MrfDword(1, 5)) << "the header copy";
    }
}

TEST(LIRCPSample, Simd8FormSpreadsTheCoordinatesAndSamples)
{
    // Each coordinate channel is replicated over a whole message register. The swizzle acts within
    // each vec4, so m2 holds u of vertex 0 in channels 0-3 and u of vertex 1 in channels 4-7. The
    // reference is copied unspread into m6, and the header comes last, ready for header dword 2 to
    // be written over it.
    const Lines spread = {"mov (8) m2.0.xyzw:ud r2.0<4>.xxxx:ud { Align16, NoMask }",
                          "mov (8) m3.0.xyzw:ud r2.0<4>.yyyy:ud { Align16, NoMask }",
                          "mov (8) m4.0.xyzw:ud r2.0<4>.zzzz:ud { Align16, NoMask }",
                          "mov (8) m5.0.xyzw:ud r2.0<4>.wwww:ud { Align16, NoMask }",
                          "mov (8) m6.0.xyzw:ud r3.0<4>.xyzw:ud { Align16, NoMask }",
                          "mov (8) m1.0.xyzw:ud r1.0<4>.xyzw:ud { Align16, NoMask }"};
    {
        // Default mask, no offsets: no header dword, four response registers.
        CSample s(3, GEN4_CPIL_SAMPLE_C_LZ_SIMD8, {2, 3, 1}, 6);
        SRun r(3);
        ASSERT_EQ(1u, r.run.Convert(*s.i));
        Lines want = spread;
        // 0x0264 in the upper half is six message registers, m1 to m6, and four reply registers.
        want.push_back("send (8) r6.0.xyzw:ud m1 null 0x02644000 { Align16 }");
        EXPECT_EQ(want, r.run.Lines());

        // Vertex 0 at (0.25, 0.25), vertex 1 at (0.75, 0.75) of a 2 x 2 texture: texels (0, 0) and
        // (1, 1), each vertex's value in its four channels.
        eutest::CEUMachine m(3);
        eutest::SEUTexture t;
        t.Width = 2;
        t.Height = 2;
        // Four floats per texel, row by row: texel (0, 0) holds 1 to 4 and texel (1, 1) holds 13
        // to 16.
        t.Texels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        m.SetTexture(0, t);
        for (unsigned int d = 0; d < 8; ++d)
        {
            // Multiplied by the width of 2, 0.25 gives 0.5 and 0.75 gives 1.5, the centres of
            // texels 0 and 1. The w dwords are zero and travel in m5.
            m.SetGrfFloat(2, d, (d % 4) == 3 ? 0.0f : (d < 4 ? 0.25f : 0.75f));
            m.SetGrfDword(1, d, 0);
            m.SetGrfDword(3, d, 0);
        }
        ASSERT_TRUE(r.run.Run(m));
        ASSERT_EQ(2u, m.Sends().size()) << "the sample and the appended end of thread";
        EXPECT_EQ(6u, m.Sends()[0].MessageLength);
        // Payload register 0 is the header, so u is register 1 and v register 2. Channel 4 is the
        // first that belongs to vertex 1 and channel 3 the last of vertex 0, which checks the
        // border between the two from both sides.
        EXPECT_FLOAT_EQ(0.75f, m.Sends()[0].PayloadFloat(1, 4)) << "u of vertex 1 in channel 4";
        EXPECT_FLOAT_EQ(0.25f, m.Sends()[0].PayloadFloat(2, 3)) << "v of vertex 0 in channel 3";
        for (unsigned int c = 0; c < 4; ++c)
        {
            // The reply has one register per component, r6 for x up to r9 for w. Channel 0 reads
            // vertex 0 and channel 7 vertex 1.
            EXPECT_FLOAT_EQ(float(1 + c), m.GrfFloat(6 + c, 0)) << "vertex 0, component " << c;
            EXPECT_FLOAT_EQ(float(13 + c), m.GrfFloat(6 + c, 7)) << "vertex 1, component " << c;
        }
    }
    {
        // Channels x and z: y and w left out (bits 13 and 15), two response registers, and the
        // dependency read names the last of them.
        CSample s(3, GEN4_CPIL_SAMPLE_C_LZ_SIMD8, {2, 3, 1}, 6);
        // Mask bit c set keeps component c, and a cleared one sets bit 12 + c of header dword 2.
        // With 0x5, y gives bit 13 and w bit 15, together 0xA000. The reply shrinks to r6 and r7.
        s.i->SetChannelMask(0x5);
        SRun r(3);
        r.run.Holder().GlobalData().SetWorkaround(15, 1);
        ASSERT_EQ(1u, r.run.Convert(*s.i));
        Lines want = spread;
        want.push_back("mov (8) m1.0.z:ud 0x0000A000:ud { Align16, NoMask }");
        want.push_back("send (8) r6.0.xyzw:ud m1 null 0x02624000 { Align16 }");
        want.push_back("mov (8) null.0:ud r7.0<4>.xyzw:ud { Align16 }");
        EXPECT_EQ(want, r.run.Lines());
    }
}

// The extra instruction reads the reply register into null, so no register changes value. It comes
// after the send and is emitted just when workaround 15 is set before the conversion.
TEST(LIRCPSample, DependencyReadOnlyWithTheWorkaround)
{
    for (bool on : {false, true})
    {
        CSample s(3, GEN4_CPIL_SAMPLE_L, {2, 1}, 6);
        SRun r(3);
        if (on)
        {
            r.run.Holder().GlobalData().SetWorkaround(15, 1);
        }
        ASSERT_EQ(1u, r.run.Convert(*s.i));
        const Lines lines = r.run.Lines();
        ASSERT_EQ(on ? 4u : 3u, lines.size());
        if (on)
        {
            EXPECT_EQ("mov (8) null.0:ud r6.0<4>.xyzw:ud { Align16 }", lines.back());
        }
    }
}

// On core 7 bits 25-28 count message registers and bit 19 says that a header is present. Without
// offsets the send starts at m2 with one register, 0x02107000. With u 1 it starts at m1 with two
// and sets bit 19, 0x04187000. The header copy into m1 is expected in both listings.
TEST(LIRCPSample, Generation575FormDropsTheHeaderWithoutOffsets)
{
    struct Case
    {
        int64_t u;
        Lines lines;
    };
    const Case cases[] = {
        {0,
         {"mov (8) m2.0.xyzw:ud r2.0<4>.xyzw:ud { Align16 }",
          "mov (8) m1.0.xyzw:ud r1.0<4>.xyzw:ud { Align16, NoMask }",
          "send (8) r6.0.xyzw:ud m2 null 0x02 0x02107000 { Align16 }"}},
        {1,
         {"mov (8) m2.0.xyzw:ud r2.0<4>.xyzw:ud { Align16 }",
          "mov (8) m1.0.xyzw:ud r1.0<4>.xyzw:ud { Align16, NoMask }",
          "mov (4) m1.0.z:ud 0x00000100:ud { Align16, NoMask }",
          "send (8) r6.0.xyzw:ud m1 null 0x02 0x04187000 { Align16 }"}},
    };
    for (const Case& c : cases)
    {
        CSample s(7, GEN4_CPIL_GEN6_LD, {2, 1}, 6);
        s.i->SetAddressOffsetImmediate(c.u, 0, 0);
        SRun r(7);
        ASSERT_EQ(1u, r.run.Convert(*s.i));
        EXPECT_EQ(c.lines, r.run.Lines()) << c.u;
    }
    {
        // Level of detail and reference in the second register, message type 6.
        CSample s(7, GEN4_CPIL_GEN6_SAMPLE_L_C, {2, 3, 1}, 6);
        // Bit 0 drops the move into m2, yet the message still starts there and counts two
        // registers, m2 and m3. The reference has m3 to itself instead of sharing m2.w as on core
        // 4.
        s.i->m_DirectMRFSlotMask[0] = 0x1;
        SRun r(7);
        ASSERT_EQ(1u, r.run.Convert(*s.i));
        EXPECT_EQ((Lines{"mov (8) m3.0.xyzw:ud r3.0<4>.xyzw:ud { Align16 }",
                         "mov (8) m1.0.xyzw:ud r1.0<4>.xyzw:ud { Align16, NoMask }",
                         "send (8) r6.0.xyzw:ud m2 null 0x02 0x04106000 { Align16 }"}),
                  r.run.Lines());
    }
}

TEST(LIRCPSample, GeometryRegistersAreMappedToVec4Halves)
{
    // Allocated coordinates 9 are r4 at dword 4, the header 2 is r1, the destination 12 is r6 and the
    // first message register 2 is m1.
    struct Case
    {
        uint32_t core;
        GEN4_CPIL_OPCODE opcode;
        Lines lines;
    };
    const Case cases[] = {
        {3,
         GEN4_CPIL_SAMPLE_L,
         {"mov (8) m2.0.xyzw:ud r4.4<4>.xyzw:ud { Align16 }", "mov (8) m1.0.xyzw:ud r1.0<4>.xyzw:ud { Align16, NoMask }",
          "send (8) r6.0.xyzw:ud m1 null 0x02214000 { Align16 }"}},
        {7,
         GEN4_CPIL_GEN6_LD,
         {"mov (8) m2.0.xyzw:ud r4.4<4>.xyzw:ud { Align16 }", "mov (8) m1.0.xyzw:ud r1.0<4>.xyzw:ud { Align16, NoMask }",
          "send (8) r6.0.xyzw:ud m2 null 0x02 0x02107000 { Align16 }"}},
    };
    for (const Case& c : cases)
    {
        CSample s(c.core, c.opcode, {9, 2}, 12, 2);
        SRun r(c.core);
        // Selects the mapping that halves register numbers: 9 is 9 / 2 = 4 with dword 4 x 1 = 4,
        // hence r4.4. Payload registers still advance by whole message registers, so the
        // coordinate follows the header in m2 and not in the upper half of m1.
        r.run.Context().UseHalfRegisters();
        ASSERT_EQ(1u, r.run.Convert(*s.i));
        EXPECT_EQ(c.lines, r.run.Lines()) << c.core;
    }
}

TEST(LIRCPSample, MergedLoadWritesAddressPlusOffsetPerChannel)
{
    // Address 9 (r4 at dword 4 in the geometry mapping), header 2 (r1), destination 12 (r6 to r9),
    // offsets 0, 4, 8, 12; the direct-MRF mask does not drop the adds.
    const auto adds = [](const std::string& tail) {
        Lines l;
        const char* channels[] = {"x", "y", "z", "w"};
        const char* offsets[] = {"0x00000000", "0x00000004", "0x00000008", "0x0000000C"};
        // Each add replicates x of the address and writes a single channel, so after four of them
        // m2 holds address + 0, + 4, + 8 and + 12 for each vertex.
        for (unsigned int c = 0; c < 4; ++c)
        {
            l.push_back(std::string("add (8) m2.0.") + channels[c] + ":ud r4.4<4>.xxxx:ud " + offsets[c] + ":ud { Align16" +
                        tail + ", NoMask }");
        }
        return l;
    };
    struct Case
    {
        uint32_t core;
        RETVAL status;
        Lines tail;
    };
    // Core 6 names the header register r1 as a source of the send and fills m3 and m4 with zero,
    // four message registers in all. Core 7 copies the header into m1 and sends two. Core 4 can
    // create the instruction but its conversion is refused.
    const Case cases[] = {
        {6,
         1,
         {"mov (8) m3.0.xyzw:ud 0x00000000:ud { Align16, NoMask }",
          "mov (8) m4.0.xyzw:ud 0x00000000:ud { Align16, NoMask }",
          // Four registers out, four back, message type 3.
          "send (8) r6.0.xyzw:ud m1 r1.0<4>.xyzw:ud 0x02443000 { Align16 }",
          // The last of the four reply GRFs r6 to r9 (destination slot 3, allocated 15, is only
          // the high half of r7).
          "mov (8) null.0:ud r9.0<4>.xyzw:ud { Align16 }"}},
        {7,
         1,
         {"mov (8) m1.0.xyzw:ud r1.0<4>.xyzw:ud { Align16, NoMask }",
          // Header and addresses, four back, SIMD8 load (type 7).
          "send (8) r6.0.xyzw:ud m1 null 0x02 0x04497000 { Align16 }"}},
        {4, 2, {}},
    };
    for (const Case& c : cases)
    {
        CSample s(c.core, GEN4_CPIL_LD_MERGED_SIMD8, {9, 2}, 12, 2);
        ASSERT_EQ(1u, s.status);
        EXPECT_EQ(4u, s.i->m_ImmediateCount);
        // The count covers the longest form, the four registers of core 6, even though core 7
        // sends just two.
        EXPECT_EQ(4u, s.i->m_MRFCount);
        for (unsigned int k = 0; k < 4; ++k)
        {
            s.i->m_pImmediates[k] = 4 * k;
        }
        // For other samples this bit drops the coordinate move. Here the message needs the sum and
        // not the address itself, so the adds must remain.
        s.i->m_DirectMRFSlotMask[0] = 0x1;
        SRun r(c.core);
        r.run.Context().UseHalfRegisters();
        // Set for all three cores, but the dependency read is expected for core 6 alone; core 7's
        // listing ends at its send.
        r.run.Holder().GlobalData().SetWorkaround(15, 1);
        ASSERT_EQ(c.status, r.run.Convert(*s.i)) << c.core;
        if (c.status != 1)
        {
            EXPECT_TRUE(r.run.Lines().empty());
            continue;
        }
        Lines want = adds("");
        want.insert(want.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(want, r.run.Lines()) << c.core;
    }
}

// The keys are compared as raw bytes, so a field left out of the key would let two different
// samples pass as the same value, and a byte left unset would make equal samples look different.
TEST(LIRCPSample, ValueNumberingKeyNamesEveryField)
{
    // Two samples equal but for one field have different keys; equal ones have equal keys.
    using Edit = void (*)(CGen4CPSampleInstruction&);
    // Each edit changes one property of a fresh copy of the base instruction, so a failure names
    // the field that is missing from the key. A new field that affects the result needs an entry
    // here.
    const Edit edits[] = {
        [](CGen4CPSampleInstruction& i) { i.SetSamplerIndex(2); },
        [](CGen4CPSampleInstruction& i) { i.SetResourceIndex(5); },
        [](CGen4CPSampleInstruction& i) { i.SetAddressOffsetImmediate(0, 0, 1); },
        [](CGen4CPSampleInstruction& i) { i.SetReferenceAbsolute(true); },
        [](CGen4CPSampleInstruction& i) { i.SetChannelMask(0x3); },
        [](CGen4CPSampleInstruction& i) { i.m_pSwizzle[i.RegSource(0)] = Swizzle(1, 1, 1, 1); },
        [](CGen4CPSampleInstruction& i) { i.m_pSourceSlots[0] = 7; },
    };
    const uint32_t size = ValueNumberingHashKeySize(GEN4_LIR_CP_SAMPLE);
    // With a size of zero, memcmp would report the keys as equal whatever they hold.
    ASSERT_NE(0u, size);
    CSample base(3, GEN4_CPIL_SAMPLE_C, {2, 3, 1}, 6);
    SGen4LIRValueNumberingHashKey* a = nullptr;
    // CreateHashKey hands over a key that the caller releases through Delete. This one serves
    // every comparison below and is released last.
    ASSERT_EQ(1u, base.i->CreateHashKey(a));
    {
        CSample same(3, GEN4_CPIL_SAMPLE_C, {2, 3, 1}, 6);
        SGen4LIRValueNumberingHashKey* b = nullptr;
        ASSERT_EQ(1u, same.i->CreateHashKey(b));
        EXPECT_EQ(0, memcmp(a, b, size));
        SGen4LIRValueNumberingHashKey::Delete(b);
    }
    for (unsigned int k = 0; k < sizeof(edits) / sizeof(edits[0]); ++k)
    {
        CSample other(3, GEN4_CPIL_SAMPLE_C, {2, 3, 1}, 6);
        edits[k](*other.i);
        SGen4LIRValueNumberingHashKey* b = nullptr;
        ASSERT_EQ(1u, other.i->CreateHashKey(b));
        EXPECT_NE(0, memcmp(a, b, size)) << "edit " << k;
        SGen4LIRValueNumberingHashKey::Delete(b);
    }
    SGen4LIRValueNumberingHashKey::Delete(a);
}

} // namespace
