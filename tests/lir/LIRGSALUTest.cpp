// The geometry counters, flags, bit sets and output containers in the geometry mapping (allocated
// register r is GRF r / 2 at dword 4 x (r mod 2); the first message register, 2, is m1). Data-port
// messages are checked as descriptors and as the payload the interpreter captured; with
// binding-table base 255 the statistics and primitive-id entries are the thread's scratch space,
// which the interpreter keeps, so a write can be read back.
#include "GHAL3D/lir/instructions/Gen4GSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4GSDataContainerInstruction.h"
#include "tests/lir/support/GeometryConversionRun.h"
#include "tests/lir/support/KeyBytes.h"
#include "tests/lir/support/LIRConversionRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace GHAL3D;
using lirtest::CGeometryConversionRun;

namespace
{

using Lines = std::vector<std::string>;

constexpr unsigned kDataPortWrite = 5;
constexpr uint32_t kScratch = 255;

// Slot registers as allocation writes them: register source s from regs[s] on, register destination
// j from dests[j] on (written and live channels xyzw), flag sources and destinations as given.
void Place(CGen4LIRInstruction& i, const std::vector<uint32_t>& regs, const std::vector<uint32_t>& dests,
           const std::vector<uint32_t>& flagSources = {}, const std::vector<uint32_t>& flagDests = {})
{
    ASSERT_EQ(regs.size(), i.m_RegSourceCount);
    ASSERT_EQ(dests.size(), i.m_RegDestCount);
    ASSERT_EQ(flagSources.size(), i.m_FlagSourceCount);
    ASSERT_EQ(flagDests.size(), i.m_FlagDestCount);
    for (unsigned int f = 0; f < flagSources.size(); ++f)
    {
        i.m_pSourceSlots[i.m_pSourceFirstSlot[f]] = flagSources[f];
    }
    for (unsigned int s = 0; s < regs.size(); ++s)
    {
        const unsigned int r = i.RegSource(s);
        for (unsigned int k = 0; k < i.m_pSourceSize[r]; ++k)
        {
            i.m_pSourceSlots[i.m_pSourceFirstSlot[r] + k] = regs[s] + k;
        }
        i.m_pSwizzle[r] = CGen4LIRInstruction::kIdentitySwizzle;
    }
    for (unsigned int f = 0; f < flagDests.size(); ++f)
    {
        i.m_pDestSlots[i.m_pDestFirstSlot[f]] = flagDests[f];
    }
    for (unsigned int j = 0; j < dests.size(); ++j)
    {
        const unsigned int d = i.RegDest(j);
        for (unsigned int k = 0; k < i.m_pDestSize[d]; ++k)
        {
            i.m_pDestSlots[i.m_pDestFirstSlot[d] + k] = dests[j] + k;
        }
        i.m_pWriteMask[d] = 0xF;
        i.m_pLiveChannelMask[d] = 0xF;
    }
    i.m_FirstMRF = 2;
}

// One ALU instruction, deleted at the end of the scope.
struct SAlu
{
    SAlu(uint32_t core, GEN4_GSIL_OPCODE opcode, unsigned int executionSize, unsigned int size)
    {
        status = CGen4GSALUInstruction::Create(kerneltest::Platform(core), opcode, executionSize, size, i);
    }
    ~SAlu() { CGen4GSALUInstruction::Delete(i); }
    SAlu(const SAlu&) = delete;
    SAlu& operator=(const SAlu&) = delete;
    RETVAL status = 0;
    CGen4GSALUInstruction* i = nullptr;
};

struct SContainer
{
    SContainer(GEN4_GSIL_OPCODE opcode, unsigned int size)
    {
        status = CGen4GSDataContainerInstruction::Create(kerneltest::Platform(7), opcode, 1, size, i);
    }
    ~SContainer() { CGen4GSDataContainerInstruction::Delete(i); }
    SContainer(const SContainer&) = delete;
    SContainer& operator=(const SContainer&) = delete;
    RETVAL status = 0;
    CGen4GSDataContainerInstruction* i = nullptr;
};

// Accepts every data-port write (the interpreter captures the payload).
void AcceptWrites(eutest::CEUMachine& m)
{
    m.SetResponder(kDataPortWrite,
                   [](const eutest::SEUSend&, std::vector<uint32_t>&, std::string&) { return true; });
}

// The thread id in byte 20 of the header GRF, the other header dwords zero.
void Header(eutest::CEUMachine& m, unsigned int g, uint32_t threadId)
{
    for (unsigned int d = 0; d < 8; ++d)
    {
        m.SetGrfDword(g, d, d == 5 ? threadId : 0);
    }
}

TEST(LIRGSALU, CreateAndLayout)
{
    struct Case
    {
        GEN4_GSIL_OPCODE opcode;
        std::vector<uint32_t> sourceSizes;
        unsigned int flagSources, flagDests, regDests, immediates, payload;
        bool output, writeMasks, simd;
    };
    const Case cases[] = {
        {GEN4_GSIL_READ_SVBI, {2}, 0, 0, 1, 1, 2, false, false, false},
        {GEN4_GSIL_WRITE_STATISTICS, {2, 2}, 0, 0, 1, 2, 4, true, false, false},
        {GEN4_GSIL_FLAGTOREG, {}, 1, 0, 1, 0, 0, false, false, false},
        {GEN4_GSIL_MOV_IMMEDIATE, {}, 0, 0, 1, 1, 0, false, true, true},
        {GEN4_GSIL_AND_IMMEDIATE, {2}, 0, 0, 1, 1, 0, false, true, true},
        {GEN4_GSIL_CMP_GE_IMMEDIATE, {2}, 0, 1, 0, 1, 0, false, true, true},
        {GEN4_GSIL_PREDICATED_ADD_IMMEDIATE, {2}, 1, 0, 1, 1, 0, false, true, false},
        {GEN4_GSIL_ADD_IMMEDIATE_OVERFLOW, {2}, 0, 1, 1, 1, 0, false, true, false},
    };
    for (const Case& c : cases)
    {
        SAlu a(7, c.opcode, 4, 2);
        ASSERT_EQ(1u, a.status) << c.opcode;
        EXPECT_EQ(GEN4_LIR_GS_ALU, a.i->m_Type);
        ASSERT_EQ(c.sourceSizes.size(), a.i->m_RegSourceCount) << c.opcode;
        for (unsigned int s = 0; s < c.sourceSizes.size(); ++s)
        {
            EXPECT_EQ(c.sourceSizes[s], a.i->m_pSourceSize[a.i->RegSource(s)]) << c.opcode;
        }
        EXPECT_EQ(c.flagSources, a.i->m_FlagSourceCount) << c.opcode;
        EXPECT_EQ(c.flagDests, a.i->m_FlagDestCount) << c.opcode;
        EXPECT_EQ(c.regDests, a.i->m_RegDestCount) << c.opcode;
        EXPECT_EQ(c.immediates, a.i->m_ImmediateCount) << c.opcode;
        EXPECT_EQ(c.payload, a.i->m_MRFCount) << c.opcode;
        EXPECT_EQ(c.output, a.i->IsOutputInstruction()) << c.opcode;
        EXPECT_EQ(c.writeMasks, a.i->SupportsWriteMasks()) << c.opcode;
        EXPECT_EQ(c.simd, a.i->IsSIMD()) << c.opcode;
        EXPECT_FALSE(a.i->IsEndOfThreadInstruction());
    }
    {
        // A write without a reply register when the size is 0; a scattered count makes the payload
        // three message registers (six halves).
        SAlu w(8, GEN4_GSIL_WRITE_SVBI, 1, 0);
        EXPECT_EQ(0u, w.i->m_RegDestCount);
        EXPECT_EQ(4u, w.i->m_MRFCount);
        w.i->SetDataPortDwordCount(1);
        EXPECT_EQ(6u, w.i->m_MRFCount);
    }
    CGen4GSALUInstruction* out = nullptr;
    EXPECT_EQ(1u, CGen4GSALUInstruction::Create(kerneltest::Platform(7), GEN4_GSIL_WRITE_SVBI, 1, 0, true, out));
    ASSERT_NE(nullptr, out);
    EXPECT_TRUE(out->IsEndOfThreadInstruction());
    CGen4GSALUInstruction::Delete(out);
    EXPECT_EQ(2u, CGen4GSALUInstruction::Create(kerneltest::Platform(7), GEN4_GSIL_SETBITSET, 4, 2, out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(8u, CGen4GSALUInstruction::Create(kerneltest::Platform(10), GEN4_GSIL_MOV, 4, 2, out));
    EXPECT_EQ(nullptr, out);
}

TEST(LIRGSALU, ScatteredWriteOfOneDwordPerThread)
{
    // Opcode 4 with one dword, by thread id: header 2 (r1), data 4 (r2), no reply; buffer 0's index
    // entry is 5 behind base 4. Every channel offset is thread id x 4 bytes (thread id x 1 dword on
    // generation 6), the data dword is replicated, and the send covers one channel.
    struct Case
    {
        uint32_t core;
        uint32_t step;
        uint32_t descriptor;
    };
    for (const Case& c : {Case{3, 4, 0x05303205}, Case{8, 1, 0x06096205}})
    {
        SAlu a(c.core, GEN4_GSIL_WRITE_SVBI, 1, 0);
        Place(*a.i, {2, 4}, {});
        a.i->SetDataPortDwordCount(1);
        a.i->SetDataPortIndexedByThreadid(true);
        CGeometryConversionRun run(c.core);
        ASSERT_EQ(1u, run.Convert(*a.i));
        const kerneltest::SKernelListing listing = run.Listing();
        ASSERT_EQ(4u, listing.size()) << listing.Text();
        EXPECT_EQ(G4HDL::EU_OPCODE_MUL, listing[1].Opcode());
        EXPECT_EQ(G4HDL::EUExecSizeCode(1), listing[3].Get(G4HDL::EUField::ExecSize));
        EXPECT_EQ(c.descriptor, listing[3].Get(G4HDL::EUField::MessageDescriptor)) << listing[3].Line();

        eutest::CEUMachine m(c.core);
        AcceptWrites(m);
        Header(m, 1, 3);
        for (unsigned int d = 0; d < 8; ++d)
        {
            m.SetGrfDword(2, d, d == 0 ? 0xABC : 0xDEAD);
        }
        ASSERT_TRUE(run.Run(m));
        const eutest::SEUSend& send = m.Sends()[0];
        EXPECT_EQ(3u, send.MessageLength);
        EXPECT_EQ(1u, send.ExecSize);
        for (unsigned int d = 0; d < 8; ++d)
        {
            EXPECT_EQ(3 * c.step, send.PayloadDword(1, d)) << c.core << " offset " << d;
            EXPECT_EQ(0xABCu, send.PayloadDword(2, d)) << c.core << " data " << d;
        }
    }
}

TEST(LIRGSALU, BlockWriteThenReadBackByThreadId)
{
    // Opcode 6 writes eight dwords of thread 3 into the statistics entry, opcode 5 reads them back
    // into r10 (reply 20). On generations 4 to 5.75 header dword 2 is thread id x 32 bytes; on
    // generation 6 both count owords (x 2), so the read finds what the write left.
    struct Case
    {
        uint32_t core;
        uint32_t offset;     // header dword 2 of both messages
        uint32_t writeDescriptor;
    };
    for (const Case& c : {Case{3, 96, 0x052002FF}, Case{7, 96, 0x040802FF}, Case{8, 6, 0x040902FF}})
    {
        SAlu write(c.core, GEN4_GSIL_WRITE_STATISTICS, 8, 0);
        Place(*write.i, {2, 4}, {});
        write.i->SetDataPortDwordCount(8);
        write.i->SetDataPortIndexedByThreadid(true);
        SAlu read(c.core, GEN4_GSIL_READ_STATISTICS, 8, 2);
        Place(*read.i, {2}, {20});
        read.i->SetDataPortDwordCount(8);
        read.i->SetDataPortIndexedByThreadid(true);
        CGeometryConversionRun run(c.core, kScratch);
        ASSERT_EQ(1u, run.Convert(*write.i));
        ASSERT_EQ(1u, run.Convert(*read.i));
        const kerneltest::SKernelListing listing = run.Listing();
        ASSERT_EQ(7u, listing.size()) << listing.Text();
        EXPECT_EQ(c.writeDescriptor, listing[3].Get(G4HDL::EUField::MessageDescriptor)) << listing[3].Line();

        eutest::CEUMachine m(c.core);
        Header(m, 1, 3);
        for (unsigned int d = 0; d < 8; ++d)
        {
            m.SetGrfDword(2, d, 0x100 + d);
        }
        ASSERT_TRUE(run.Run(m));
        ASSERT_EQ(3u, m.Sends().size());
        EXPECT_EQ(2u, m.Sends()[0].MessageLength);
        EXPECT_EQ(c.offset, m.Sends()[0].PayloadDword(0, 2) & 0xFFFF);
        EXPECT_EQ(c.offset, m.Sends()[1].PayloadDword(0, 2) & 0xFFFF);
        for (unsigned int d = 0; d < 8; ++d)
        {
            EXPECT_EQ(0x100 + d, m.GrfDword(10, d)) << c.core << " dword " << d;
        }
        ASSERT_GE(m.Scratch().size(), 32u);
        EXPECT_EQ(0x100u, m.Scratch()[24]) << "thread 3's eight dwords start at byte 96";
    }
}

TEST(LIRGSALU, ReadStepAndRefusedCounts)
{
    {
        // Generation 6 reads count owords: eight dwords are a step of 2.
        SAlu read(8, GEN4_GSIL_READ_STATISTICS, 8, 2);
        Place(*read.i, {2}, {20});
        read.i->SetDataPortDwordCount(8);
        read.i->SetDataPortIndexedByThreadid(true);
        CGeometryConversionRun run(8);
        ASSERT_EQ(1u, run.Convert(*read.i));
        const kerneltest::SKernelListing listing = run.Listing();
        ASSERT_EQ(3u, listing.size());
        EXPECT_EQ(0x00020002u, listing[1].Get(G4HDL::EUField::Immediate)) << listing[1].Line();
        // One register of two owords from the statistics entry (the base, 4) of the render cache.
        EXPECT_EQ(0x02180204u, listing[2].Get(G4HDL::EUField::MessageDescriptor)) << listing[2].Line();
    }
    {
        // Stream buffer 2's index entry is 4 + 1 + 2.
        SAlu read(8, GEN4_GSIL_READ_SVBI, 8, 2);
        Place(*read.i, {2}, {20});
        read.i->SetStreamVertexBufferIndex(2);
        CGeometryConversionRun run(8);
        ASSERT_EQ(1u, run.Convert(*read.i));
        const kerneltest::SKernelListing listing = run.Listing();
        ASSERT_EQ(2u, listing.size()) << "header and send: no thread-id offset";
        EXPECT_EQ(0x02180207u, listing[1].Get(G4HDL::EUField::MessageDescriptor)) << listing[1].Line();
    }
    for (unsigned int count : {12u, 16u, 9u})
    {
        SAlu write(7, GEN4_GSIL_WRITE_STATISTICS, 8, 0);
        Place(*write.i, {2, 4}, {});
        write.i->SetDataPortDwordCount(count);
        CGeometryConversionRun run(7);
        EXPECT_EQ(2u, run.Convert(*write.i)) << count;
        EXPECT_TRUE(run.Lines().empty()) << count;
    }
    {
        // Without scattered writes in geometry code twelve dwords go as one oword block.
        SAlu write(7, GEN4_GSIL_WRITE_STATISTICS, 8, 0);
        Place(*write.i, {2, 4}, {});
        write.i->SetDataPortDwordCount(1);
        CGeometryConversionRun run(7);
        run.GlobalData().SetWorkaround(41, 7);
        ASSERT_EQ(1u, run.Convert(*write.i));
        const kerneltest::SKernelListing listing = run.Listing();
        ASSERT_EQ(3u, listing.size()) << "header, data, send: no offsets register";
        EXPECT_EQ(0u, (listing[2].Get(G4HDL::EUField::MessageDescriptor) >> 12) & 7) << "oword block";
    }
    {
        // A data-port form needs the geometry context's binding table.
        SAlu read(7, GEN4_GSIL_READ_SVBI, 8, 2);
        Place(*read.i, {2}, {20});
        lirtest::CConversionRun run(7);
        EXPECT_EQ(2u, run.Convert(*read.i));
    }
}

TEST(LIRGSALU, WriteWithAReplyWaitsForTheCommit)
{
    SAlu write(7, GEN4_GSIL_WRITE_PRIMITIVE_ID, 4, 2);
    Place(*write.i, {2, 4}, {20});
    CGeometryConversionRun run(7, kScratch);
    ASSERT_EQ(1u, run.Convert(*write.i));
    const kerneltest::SKernelListing listing = run.Listing();
    ASSERT_EQ(4u, listing.size()) << listing.Text();
    // Commit (bit 15) and a response register into r10, then r10 onto itself.
    EXPECT_EQ(0x041880FFu, listing[2].Get(G4HDL::EUField::MessageDescriptor));
    EXPECT_EQ("mov (8) r10.0<1>:ud r10.0<8;8,1>:ud { Align1, NoMask }", listing[3].Line());
}

TEST(LIRGSALU, SimpleOperationsRun)
{
    // Execution size 4, one vec4: the high half of r4 (register 9), results into the low half of
    // r6 (register 12) unless said.
    struct Case
    {
        const char* name;
        GEN4_GSIL_OPCODE opcode;
        uint32_t immediate;
        uint32_t in[4];
        uint32_t out[4];
    };
    const Case cases[] = {
        {"move an immediate", GEN4_GSIL_MOV_IMMEDIATE, 7, {0, 0, 0, 0}, {7, 7, 7, 7}},
        {"or", GEN4_GSIL_OR_IMMEDIATE, 0x10, {1, 2, 0x13, 4}, {0x11, 0x12, 0x13, 0x14}},
        {"and", GEN4_GSIL_AND_IMMEDIATE, 0x6, {1, 2, 0xF, 4}, {0, 2, 6, 4}},
        {"move", GEN4_GSIL_MOV, 0, {5, 6, 7, 8}, {5, 6, 7, 8}},
    };
    for (const Case& c : cases)
    {
        SAlu a(7, c.opcode, 4, 1);
        const bool source = c.opcode != GEN4_GSIL_MOV_IMMEDIATE;
        Place(*a.i, source ? std::vector<uint32_t>{9} : std::vector<uint32_t>{}, {12});
        a.i->m_pImmediates[0] = c.immediate;
        CGeometryConversionRun run(7);
        ASSERT_EQ(1u, run.Convert(*a.i)) << c.name;
        ASSERT_EQ(1u, run.Listing().size()) << c.name << "\n" << run.Listing().Text();
        eutest::CEUMachine m(7);
        for (unsigned int d = 0; d < 4; ++d)
        {
            m.SetGrfDword(4, 4 + d, c.in[d]);
            m.SetGrfDword(6, 4 + d, 0xEE);
        }
        ASSERT_TRUE(run.Run(m)) << c.name;
        for (unsigned int d = 0; d < 4; ++d)
        {
            EXPECT_EQ(c.out[d], m.GrfDword(6, d)) << c.name << " channel " << d;
            EXPECT_EQ(0xEEu, m.GrfDword(6, 4 + d)) << c.name << ": the other half stays";
        }
    }
}

TEST(LIRGSALU, UnwrittenChannelsCarryOverFromTheAddedSource)
{
    // An immediate into x and y of register 12 (r6 low); z and w come from the old value in 13 (r6
    // high), the added source.
    SAlu a(7, GEN4_GSIL_MOV_IMMEDIATE, 4, 1);
    Place(*a.i, {}, {12});
    a.i->m_pWriteMask[a.i->RegDest(0)] = 0x3;
    a.i->AddUnwrittenDestinationsAsSources();
    ASSERT_EQ(1u, a.i->m_AddedSourceCount);
    a.i->m_pSourceSlots[a.i->m_pSourceFirstSlot[a.i->RegSource(0)]] = 13;
    a.i->m_pImmediates[0] = 9;
    CGeometryConversionRun run(7);
    ASSERT_EQ(1u, run.Convert(*a.i));
    ASSERT_EQ(2u, run.Listing().size()) << run.Listing().Text();
    eutest::CEUMachine m(7);
    for (unsigned int d = 0; d < 8; ++d)
    {
        m.SetGrfDword(6, d, 0x60 + d);
    }
    ASSERT_TRUE(run.Run(m));
    const uint32_t want[4] = {9, 9, 0x66, 0x67};
    for (unsigned int d = 0; d < 4; ++d)
    {
        EXPECT_EQ(want[d], m.GrfDword(6, d)) << d;
    }
}

TEST(LIRGSALU, AMoveOntoItselfIsLeftOut)
{
    SAlu a(7, GEN4_GSIL_MOV, 4, 1);
    Place(*a.i, {12}, {12});
    CGeometryConversionRun run(7);
    ASSERT_EQ(1u, run.Convert(*a.i));
    EXPECT_TRUE(run.Lines().empty());
    // A swizzle that moves a written channel is a real move.
    a.i->m_pSwizzle[a.i->RegSource(0)] = 0x1B;
    ASSERT_EQ(1u, run.Convert(*a.i));
    EXPECT_EQ(1u, run.Lines().size());
}

TEST(LIRGSALU, FlagsComparesAndPredicatedAdds)
{
    // cmpn.ge of register 9 (r4 high) against 2.0 into f0.1; then f0.1 into the low word of r6
    // (register 12); then a predicated add of 5 to register 9 into register 13 (r6 high) where f0.1
    // holds; then an add of 0xFFFFFFFF to register 8 (r4 low) into register 10 (r5 low) whose carry-out
    // sets f0.0.
    SAlu cmp(7, GEN4_GSIL_CMP_GE_IMMEDIATE, 4, 1);
    Place(*cmp.i, {9}, {}, {}, {1});
    cmp.i->m_pImmediates[0] = 0x40000000; // 2.0
    SAlu toReg(7, GEN4_GSIL_FLAGTOREG, 4, 1);
    Place(*toReg.i, {}, {12}, {1});
    SAlu add(7, GEN4_GSIL_PREDICATED_ADD_IMMEDIATE, 4, 1);
    Place(*add.i, {9}, {13}, {1});
    add.i->m_pImmediates[0] = 5;
    SAlu carry(7, GEN4_GSIL_ADD_IMMEDIATE_OVERFLOW, 4, 1);
    Place(*carry.i, {8}, {10}, {}, {0});
    carry.i->m_pImmediates[0] = 0xFFFFFFFF;
    CGeometryConversionRun run(7);
    for (CGen4GSALUInstruction* i : {cmp.i, toReg.i, add.i, carry.i})
    {
        ASSERT_EQ(1u, run.Convert(*i));
    }
    const kerneltest::SKernelListing listing = run.Listing();
    ASSERT_EQ(4u, listing.size()) << listing.Text();

    eutest::CEUMachine m(7);
    const float in[4] = {1.0f, 2.0f, 3.0f, -1.0f};
    for (unsigned int d = 0; d < 4; ++d)
    {
        m.SetGrfFloat(4, 4 + d, in[d]);
        m.SetGrfDword(4, d, d); // 0, 1, 2, 3
        m.SetGrfDword(6, d, 0);
        m.SetGrfDword(6, 4 + d, 0x70);
        m.SetGrfDword(5, d, 0);
    }
    ASSERT_TRUE(run.Run(m));
    // Channels y and z are at least 2.0: flag bits 1 and 2 of f0.1 (the four channels of the
    // instruction).
    EXPECT_EQ(0x6u, m.GrfDword(6, 0) & 0xF) << "f0.1 in the low word of r6";
    EXPECT_EQ(0x70u, m.GrfDword(6, 4)) << "x not predicated: left";
    EXPECT_EQ(0x40000000u + 5, m.GrfDword(6, 5)) << "y: 2.0's bits plus 5";
    EXPECT_EQ(0x40400000u + 5, m.GrfDword(6, 6)) << "z: 3.0's bits plus 5";
    EXPECT_EQ(0x70u, m.GrfDword(6, 7)) << "w not predicated: left";
    // 0 + 0xFFFFFFFF carries nothing; 1, 2, 3 do.
    const uint32_t sums[4] = {0xFFFFFFFF, 0, 1, 2};
    for (unsigned int d = 0; d < 4; ++d)
    {
        EXPECT_EQ(sums[d], m.GrfDword(5, d)) << d;
    }
    EXPECT_EQ(0xEu, m.Flag(0) & 0xF) << "overflow flags";
}

TEST(LIRGSDataContainer, BitSetSetThenGet)
{
    // Index register 9 (r4 high, dword 4), the set in 16 to 23 (r8 to r11), the mask table in 24 (r12
    // low: bytes 1, 2, 4, ... 0x80), results in 26 (r13 low) and 27 (r13 high).
    SContainer set(GEN4_GSIL_SETBITSET, 1);
    ASSERT_EQ(1u, set.status);
    Place(*set.i, {9, 16, 24}, {16});
    SContainer get13(GEN4_GSIL_GETBITSET, 1);
    Place(*get13.i, {9, 16, 24}, {26});
    SContainer get14(GEN4_GSIL_GETBITSET, 1);
    Place(*get14.i, {8, 16, 24}, {27});
    CGeometryConversionRun run(7);
    for (CGen4GSDataContainerInstruction* i : {set.i, get13.i, get14.i})
    {
        ASSERT_EQ(1u, run.Convert(*i));
    }
    const kerneltest::SKernelListing listing = run.Listing();
    ASSERT_EQ(15u, listing.size()) << listing.Text();
    EXPECT_EQ("shr (1) a0.0<1>:uw r4.8<0;1,0>:uw 0x0003:uw { Align1, NoMask }", listing[0].Line());
    EXPECT_EQ("add (1) a0.0<1>:uw a0.0<0;1,0>:uw 0x0100:uw { Align1, NoMask }", listing[2].Line());
    EXPECT_EQ("add (1) a0.1<1>:uw a0.1<0;1,0>:uw 0x0180:uw { Align1, NoMask }", listing[3].Line());

    eutest::CEUMachine m(7);
    m.SetGrfDword(4, 4, 13); // bit 13: byte 1 of the set, mask entry 5
    m.SetGrfDword(4, 0, 14); // bit 14: clear
    for (unsigned int g = 8; g < 12; ++g)
    {
        for (unsigned int d = 0; d < 8; ++d)
        {
            m.SetGrfDword(g, d, 0);
        }
    }
    m.SetGrfDword(12, 0, 0x08040201);
    m.SetGrfDword(12, 1, 0x80402010);
    m.SetGrfDword(13, 0, 0xEE);
    m.SetGrfDword(13, 4, 0xEE);
    ASSERT_TRUE(run.Run(m));
    EXPECT_EQ(0x2000u, m.GrfDword(8, 0)) << "bit 13 of the set";
    EXPECT_EQ(0x20u, m.GrfDword(13, 0)) << "a set bit reads as its mask byte";
    EXPECT_EQ(0u, m.GrfDword(13, 4)) << "a clear bit reads 0";
}

TEST(LIRGSDataContainer, ANewSetStartsAsACopyOfTheOld)
{
    // The set in 16 (r8 to r11) and the result in 32 (r16 to r19): the old set stays as it was.
    SContainer set(GEN4_GSIL_SETBITSET, 1);
    Place(*set.i, {9, 16, 24}, {32});
    CGeometryConversionRun run(7);
    ASSERT_EQ(1u, run.Convert(*set.i));
    eutest::CEUMachine m(7);
    m.SetGrfDword(4, 4, 3);
    for (unsigned int g = 8; g < 12; ++g)
    {
        for (unsigned int d = 0; d < 8; ++d)
        {
            m.SetGrfDword(g, d, g == 8 && d == 2 ? 0x55 : 0);
        }
    }
    m.SetGrfDword(12, 0, 0x08040201);
    m.SetGrfDword(12, 1, 0x80402010);
    ASSERT_TRUE(run.Run(m));
    EXPECT_EQ(0u, m.GrfDword(8, 0)) << "the old set";
    EXPECT_EQ(0x8u, m.GrfDword(16, 0)) << "the new set has bit 3";
    EXPECT_EQ(0x55u, m.GrfDword(16, 2)) << "and the old set's bits";
}

TEST(LIRGSDataContainer, StoreThenLoadAtOneOffset)
{
    // The value in 9 (r4 high), the byte offset in 10 (r5 low), a container of 8 from 33 (r16 high
    // on: it starts 16 bytes into r16), the load into 12 (r6 low). Offset 32 plus immediate 1 (16
    // bytes) is byte 48 of the container, 16 + 48 bytes from r16: r18 low.
    SContainer store(GEN4_GSIL_STOREOUTPUTDATA, 8);
    Place(*store.i, {9, 10, 33}, {});
    store.i->m_pImmediates[0] = 1;
    SContainer load(GEN4_GSIL_LOADOUTPUTDATA, 8);
    Place(*load.i, {33, 10}, {12});
    load.i->m_pImmediates[0] = 1;
    EXPECT_TRUE(store.i->IsIndexedStoreLoadInstruction());
    CGeometryConversionRun run(7);
    ASSERT_EQ(1u, run.Convert(*store.i));
    ASSERT_EQ(1u, run.Convert(*load.i));
    eutest::CEUMachine m(7);
    for (unsigned int d = 0; d < 4; ++d)
    {
        m.SetGrfDword(4, 4 + d, 0xA0 + d);
        m.SetGrfDword(6, d, 0);
    }
    m.SetGrfDword(5, 0, 32);
    for (unsigned int g = 16; g < 21; ++g)
    {
        for (unsigned int d = 0; d < 8; ++d)
        {
            m.SetGrfDword(g, d, 0);
        }
    }
    ASSERT_TRUE(run.Run(m));
    for (unsigned int d = 0; d < 4; ++d)
    {
        EXPECT_EQ(0xA0 + d, m.GrfDword(18, d)) << "stored " << d;
        EXPECT_EQ(0xA0 + d, m.GrfDword(6, d)) << "loaded " << d;
    }
}

TEST(LIRGSALU, KeysNameTheFieldsButNotTheEndOfThread)
{
    const auto key = [](bool threadId, uint32_t count, uint32_t immediate, bool eot) {
        CGen4GSALUInstruction* i = nullptr;
        EXPECT_EQ(1u, CGen4GSALUInstruction::Create(kerneltest::Platform(7), GEN4_GSIL_OR_IMMEDIATE, 4, 1, eot, i));
        std::vector<uint8_t> bytes;
        if (i == nullptr)
        {
            return bytes;
        }
        Place(*i, {9}, {12});
        i->SetDataPortIndexedByThreadid(threadId);
        i->SetDataPortDwordCount(count);
        i->m_pImmediates[0] = immediate;
        bytes = lirtest::KeyBytes(*i);
        CGen4GSALUInstruction::Delete(i);
        return bytes;
    };
    const std::vector<uint8_t> base = key(false, 4, 1, false);
    ASSERT_FALSE(base.empty());
    EXPECT_EQ(base, key(false, 4, 1, true));
    EXPECT_NE(base, key(true, 4, 1, false));
    EXPECT_NE(base, key(false, 8, 1, false));
    EXPECT_NE(base, key(false, 4, 2, false)) << "two ors of different immediates are different values";

    {
        // Two predicated adds on different channels of one flag.
        const auto predicated = [](uint32_t swizzle) {
            SAlu a(7, GEN4_GSIL_PREDICATED_ADD_IMMEDIATE, 4, 1);
            Place(*a.i, {9}, {13}, {1});
            a.i->m_pSwizzle[0] = swizzle;
            return lirtest::KeyBytes(*a.i);
        };
        EXPECT_FALSE(predicated(0x00).empty());
        EXPECT_NE(predicated(0x00), predicated(0x55));
    }

    SContainer a(GEN4_GSIL_GETBITSET, 1);
    Place(*a.i, {9, 16, 24}, {26});
    SContainer b(GEN4_GSIL_GETBITSET, 1);
    Place(*b.i, {8, 16, 24}, {26});
    const std::vector<uint8_t> ka = lirtest::KeyBytes(*a.i);
    ASSERT_GE(ka.size(), 4u);
    EXPECT_EQ(uint8_t(GEN4_LIR_GS_DATA_CONTAINER), ka[0]);
    EXPECT_NE(ka, lirtest::KeyBytes(*b.i));
}

} // namespace
