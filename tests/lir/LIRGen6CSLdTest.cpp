// The generation 6 channel-serial buffer load: layout and setters, the header and dword offsets in
// the payload with the byte offsets left untouched, the dword scattered read (listed and run in the
// EU interpreter), offsets a producer already wrote into the payload, the key and the indirect form.
#include "GHAL3D/lir/instructions/Gen6CSLdInstruction.h"
#include "tests/lir/support/KeyBytes.h"
#include "tests/lir/support/LIRConversionRun.h"

#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

using namespace GHAL3D;
using lirtest::CConversionRun;

namespace
{

using Lines = std::vector<std::string>;

// Byte offsets from r2 (r2, r3 in SIMD16), header r1, destination from r6, payload from m1,
// resource 3 in the resource file.
class CLd
{
public:
    // Width 8 gets one register of offsets and any other width gets two. That includes the odd
    // widths 4 and 32 that some tests pass.
    explicit CLd(unsigned int width, GEN4_CSIL_OPCODE opcode = GEN4_CSIL_LD_RAW, bool indirect = false)
    {
        status = CGen6CSLdInstruction::Create(opcode, width, width == 8 ? 1 : 2, 7, indirect, i);
        if (i == nullptr)
        {
            return;
        }
        for (unsigned int s = 0; s < i->m_RegSourceCount; ++s)
        {
            const unsigned int operand = i->RegSource(s);
            for (unsigned int r = 0; r < i->m_pSourceSize[operand]; ++r)
            {
                // Source 0 gets consecutive registers from r2 and every other source gets r1. In
                // the indirect form this puts the resource indices and the selector in r1 too, so
                // a test of that form has to set their slots itself.
                i->m_pSourceSlots[i->m_pSourceFirstSlot[operand] + r] = s == 0 ? 2 + r : 1;
            }
        }
        for (unsigned int r = 0; r < i->m_pDestSize[i->RegDest(0)]; ++r)
        {
            i->m_pDestSlots[i->m_pDestFirstSlot[i->RegDest(0)] + r] = 6 + r;
        }
        i->m_FirstMRF = 1;
        // A new instruction has no register file, and without the resource file the direct form
        // does not get as far as its send.
        i->SetRegFile(SHADER_FILE_RESOURCE);
        i->SetResourceIndex(3);
    }
    ~CLd() { CGen6CSLdInstruction::Delete(i); }
    // The instruction is owned by this object and deleted with it, so copies are ruled out.
    CLd(const CLd&) = delete;
    CLd& operator=(const CLd&) = delete;

    RETVAL status = 0;
    CGen6CSLdInstruction* i = nullptr;
};

TEST(LIRGen6CSLd, LayoutAndSetters)
{
    struct Case
    {
        GEN4_CSIL_OPCODE opcode;
        unsigned int width;
        unsigned int offsetSize;
    };
    for (const Case& c : {Case{GEN4_CSIL_LD_RAW, 8, 1}, Case{GEN4_CSIL_LD_STRUCTURED, 16, 2}})
    {
        CGen6CSLdInstruction* i = nullptr;
        ASSERT_EQ(1u, CGen6CSLdInstruction::Create(c.opcode, c.width, c.offsetSize, 0, false, i));
        ASSERT_NE(nullptr, i);
        EXPECT_EQ(GEN6_LIR_CS_LD, i->m_Type);
        EXPECT_EQ(c.width, i->m_ExecutionSize);
        ASSERT_EQ(2u, i->m_RegSourceCount);
        EXPECT_EQ(c.offsetSize, i->m_pSourceSize[i->RegSource(0)]);
        EXPECT_EQ(1u, i->m_pSourceSize[i->RegSource(1)]);
        ASSERT_EQ(1u, i->m_RegDestCount);
        // The destination is as wide as the offsets: one register holds the dwords of eight
        // channels.
        EXPECT_EQ(c.offsetSize, i->m_pDestSize[i->RegDest(0)]);
        // The payload is the header plus the offset registers, so 2 message registers at width 8
        // and 3 at width 16.
        EXPECT_EQ(c.offsetSize + 1, i->m_MRFCount);
        EXPECT_GE(i->m_ImmediateCount, 2u);
        EXPECT_TRUE(i->SupportsLocalValueNumbering());
        EXPECT_TRUE(i->ExtendSourceLiveRanges());
        EXPECT_FALSE(i->IsDestinationRegIntermediate(0));
        EXPECT_TRUE(i->IsDestinationRegIntermediate(1));
        EXPECT_FALSE(i->GetIndirectResourceEnable());
        EXPECT_FALSE(i->IsDynamicDescriptorNeeded());
        EXPECT_EQ(SHADER_TYPE_PIXEL, i->GetShaderType());
        EXPECT_EQ(c.opcode, i->GetOpcode());

        // Only the resource file is taken; indices up to 127.
        EXPECT_EQ(SHADER_FILE_NONE, i->GetRegFile());
        // A file the setter does not take is ignored without an error, and the old value stays.
        i->SetRegFile(SHADER_FILE_SAMPLER);
        EXPECT_EQ(SHADER_FILE_NONE, i->GetRegFile());
        i->SetRegFile(SHADER_FILE_RESOURCE);
        EXPECT_EQ(SHADER_FILE_RESOURCE, i->GetRegFile());
        // An index above 127 is dropped, not clamped: the field stays 0 here, and after 127 has
        // been stored a second attempt with 128 leaves 127.
        i->SetResourceIndex(128);
        EXPECT_EQ(0u, i->GetResourceIndex());
        i->SetResourceIndex(127);
        EXPECT_EQ(127u, i->GetResourceIndex());
        i->SetResourceIndex(128);
        EXPECT_EQ(127u, i->GetResourceIndex());
        CGen6CSLdInstruction::Delete(i);
        // Delete also clears the pointer it is given.
        EXPECT_EQ(nullptr, i);
    }

    // Another opcode is refused.
    CGen6CSLdInstruction* none = nullptr;
    EXPECT_EQ(2u, CGen6CSLdInstruction::Create(GEN4_CSIL_LRP_F, 8, 1, 0, false, none));
    EXPECT_EQ(nullptr, none);

    // The indirect form: resource indices and selector before the header.
    CGen6CSLdInstruction* indirect = nullptr;
    ASSERT_EQ(1u, CGen6CSLdInstruction::Create(GEN4_CSIL_LD_RAW, 16, 2, 0, true, indirect));
    ASSERT_EQ(4u, indirect->m_RegSourceCount);
    // In source order: two registers of offsets, then one each for the resource indices, the
    // selector and the header.
    const unsigned int sizes[] = {2, 1, 1, 1};
    for (unsigned int s = 0; s < 4; ++s)
    {
        EXPECT_EQ(sizes[s], indirect->m_pSourceSize[indirect->RegSource(s)]) << s;
    }
    // The count stays at 3, as in the direct form at width 16. Indices and selector only help to
    // compute the descriptor and are not sent.
    EXPECT_EQ(3u, indirect->m_MRFCount);
    EXPECT_TRUE(indirect->IsDynamicDescriptorNeeded());
    CGen6CSLdInstruction::Delete(indirect);
}

TEST(LIRGen6CSLd, ReadsTheDwordsTheByteOffsetsName)
{
    // DataPortRead(mlen, rlen, header, dword scattered, 8 or 16 dwords, render cache, table 3):
    // mlen in bits 25-28, rlen 20-24, header bit 19, block control 8-12, the read code 0xC000.
    struct Case
    {
        unsigned int width;
        Lines lines;
    };
    // Read with the fields above, 0x0418C203 is length 2, response 1, block control 2 and table
    // entry 3. At width 16, 0x0628C303 is length 3, response 2 and block control 3. One shr of
    // width 16 fills m2 and m3 together, while the header move stays at 8 because the header is a
    // single register.
    const Case cases[] = {
        {8,
         {"mov (8) m1.0<1>:ud r1.0<8;8,1>:ud { Align1, Q1, NoMask }",
          "shr (8) m2.0<1>:ud r2.0<8;8,1>:ud 0x00000002:ud { Align1, Q1, NoMask }",
          "send (8) r6.0<1>:ud m1.0<8;8,1>:ud 0x05 0x0418C203 { Align1, Q1 }"}},
        {16,
         {"mov (8) m1.0<1>:ud r1.0<8;8,1>:ud { Align1, Q1, NoMask }",
          "shr (16) m2.0<1>:ud r2.0<8;8,1>:ud 0x00000002:ud { Align1, H1, NoMask }",
          "send (16) r6.0<1>:ud m1.0<8;8,1>:ud 0x05 0x0628C303 { Align1, H1 }"}},
    };
    for (const Case& c : cases)
    {
        CLd ld(c.width);
        ASSERT_EQ(1u, ld.status);
        CConversionRun run(8);
        run.Context().DeclareResources(0, 0);
        ASSERT_EQ(1u, run.Convert(*ld.i));
        EXPECT_EQ(c.lines, run.Lines()) << c.width;

        // Channel k reads dword (5k mod 16) at byte offset 4 (5k mod 16); the offsets stay bytes.
        eutest::CEUMachine m(8);
        std::vector<uint32_t> buffer;
        for (uint32_t k = 0; k < 16; ++k)
        {
            // Each dword holds 0x100 plus its own position, so a loaded value tells which dword
            // was read.
            buffer.push_back(0x100 + k);
        }
        m.SetSurface(3, buffer);
        for (unsigned int d = 0; d < 8; ++d)
        {
            m.SetGrfDword(1, d, 0);
        }
        for (unsigned int k = 0; k < c.width; ++k)
        {
            // Channel 3 asks for dword 15 at byte 60, and channel 4 wraps to dword 20 mod 16 = 4
            // at byte 16. Since 5 and 16 share no factor, sixteen channels read sixteen different
            // dwords.
            m.SetGrfDword(2 + k / 8, k % 8, 4 * ((5 * k) % 16));
        }
        // The mask enables one bit per channel, so width 16 needs 0xFFFF for the upper eight
        // channels to run at all.
        m.SetDispatchMask(c.width == 8 ? 0xFF : 0xFFFF);
        ASSERT_TRUE(run.Run(m));
        for (unsigned int k = 0; k < c.width; ++k)
        {
            EXPECT_EQ(0x100 + (5 * k) % 16, m.GrfDword(6 + k / 8, k % 8)) << c.width << " channel " << k;
            // The shift writes to the message register, so r2 and r3 keep their byte offsets for
            // later readers.
            EXPECT_EQ(4 * ((5 * k) % 16), m.GrfDword(2 + k / 8, k % 8)) << c.width << " channel " << k;
        }
        // The read, then the appended end of thread.
        ASSERT_EQ(2u, m.Sends().size());
        EXPECT_EQ(c.width == 8 ? 2u : 3u, m.Sends()[0].MessageLength);
        EXPECT_EQ(c.width == 8 ? 1u : 2u, m.Sends()[0].ResponseLength);
    }
}

TEST(LIRGen6CSLd, OneOffsetForEveryChannel)
{
    // The offsets reduced to dword 3 of r2: every channel reads the dword that byte offset names.
    CLd ld(16);
    // Source 0 becomes the scalar at dword 3 of r2. The listing shows this as the region
    // r2.3<0;1,0>, which repeats one dword for all channels.
    ASSERT_EQ(1u, ld.i->ConvertSourceToReplicateScalar(0, 2, 3));
    CConversionRun run(8);
    run.Context().DeclareResources(0, 0);
    ASSERT_EQ(1u, run.Convert(*ld.i));
    const Lines lines = run.Lines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("shr (16) m2.0<1>:ud r2.3<0;1,0>:ud 0x00000002:ud { Align1, H1, NoMask }", lines[1]);
    eutest::CEUMachine m(8);
    // Byte offset 28 shifted right by 2 is dword 7, where 0x77 lies.
    m.SetSurface(3, {0, 1, 2, 3, 4, 5, 6, 0x77, 8});
    for (unsigned int d = 0; d < 8; ++d)
    {
        m.SetGrfDword(1, d, 0);
        // The other dwords are 0, so a conversion that still read an offset per channel would load
        // dword 0 and return 0 instead of 0x77.
        m.SetGrfDword(2, d, d == 3 ? 28 : 0);
    }
    m.SetDispatchMask(0xFFFF);
    ASSERT_TRUE(run.Run(m));
    for (unsigned int k = 0; k < 16; ++k)
    {
        EXPECT_EQ(0x77u, m.GrfDword(6 + k / 8, k % 8)) << "channel " << k;
    }
}

// At width 32 the shift and the send are still 16 wide, with the same descriptor as at width 16,
// so one converted instruction loads sixteen channels only.
TEST(LIRGen6CSLd, ThirtyTwoChannelsSendSixteen)
{
    CLd ld(32);
    ASSERT_EQ(1u, ld.status);
    CConversionRun run(8);
    run.Context().DeclareResources(0, 0);
    ASSERT_EQ(1u, run.Convert(*ld.i));
    const Lines lines = run.Lines();
    ASSERT_EQ(3u, lines.size());
    // Finding the text at position 0 with rfind(..., 0) means the line starts with it, so the
    // options at the end are not compared.
    EXPECT_EQ(0u, lines[1].rfind("shr (16) m2.0", 0)) << lines[1];
    EXPECT_EQ(0u, lines[2].rfind("send (16) r6.0<1>:ud m1.0<8;8,1>:ud 0x05 0x0628C303", 0)) << lines[2];

    // Width 4 can be created, but the conversion refuses it with 2 and emits nothing.
    CLd odd(4);
    CConversionRun none(8);
    EXPECT_EQ(2u, none.Convert(*odd.i));
    EXPECT_TRUE(none.Lines().empty());
}

TEST(LIRGen6CSLd, OffsetsAProducerWroteAreShiftedInThePayload)
{
    // With bit 0 of the in-place mask the byte offsets already lie in m2 (m2, m3): they are shifted
    // there, and the read fetches the dwords they name.
    for (unsigned int width : {8u, 16u})
    {
        CLd ld(width);
        // The mask is set before the conversion, which then shifts m2 in place instead of reading
        // r2.
        ld.i->m_DirectMRFSlotMask[0] = 0x1;
        CConversionRun run(8);
        run.Context().DeclareResources(0, 0);
        eutest::CEUKernelBuilder b(8);
        for (unsigned int r = 0; r < width / 8; ++r)
        {
            b.Op16(G4HDL::EU_OPCODE_MOV, 8, eutest::M(2 + r, G4HDL::EU_REGISTER_TYPE_UD),
                   eutest::R(10 + r, G4HDL::EU_REGISTER_TYPE_UD));
        }
        for (const G4HDL::SEUInstruction& word : b.Program())
        {
            // The producer has to be added before the load is converted, since instructions run in
            // the order they were added and the shift needs its values in place.
            ASSERT_EQ(1u, run.Context().AddInstruction(&word, G4HDL::EU_INSTRUCTION_SIZE));
        }
        ASSERT_EQ(1u, run.Convert(*ld.i));
        const Lines lines = run.Lines();
        // The listing holds the producer's moves, then header move, shift and send: 1 + 3 = 4
        // lines at width 8 and 2 + 3 = 5 at width 16. The shift therefore sits at index width / 8
        // + 1.
        ASSERT_EQ(width / 8 + 3, lines.size());
        const std::string shift = "shr (" + std::to_string(width) + ") m2.0<1>:ud m2.0<8;8,1>:ud 0x00000002:ud";
        EXPECT_EQ(0u, lines[width / 8 + 1].rfind(shift, 0)) << lines[width / 8 + 1];

        eutest::CEUMachine m(8);
        std::vector<uint32_t> buffer;
        for (uint32_t k = 0; k < 16; ++k)
        {
            buffer.push_back(0x200 + k);
        }
        m.SetSurface(3, buffer);
        for (unsigned int d = 0; d < 8; ++d)
        {
            m.SetGrfDword(1, d, 0);
        }
        for (unsigned int k = 0; k < width; ++k)
        {
            // Offsets run backwards: channel 0 names byte 60, which is dword 15, and must load
            // 0x20F.
            m.SetGrfDword(10 + k / 8, k % 8, 4 * (15 - k));
            // The registers the instruction names as its source get unusable offsets, so the test
            // fails if the conversion reads them instead of the payload.
            m.SetGrfDword(2 + k / 8, k % 8, 0xDEAD0000);
        }
        m.SetDispatchMask(width == 8 ? 0xFF : 0xFFFF);
        ASSERT_TRUE(run.Run(m));
        for (unsigned int k = 0; k < width; ++k)
        {
            EXPECT_EQ(0x200 + 15 - k, m.GrfDword(6 + k / 8, k % 8)) << width << " channel " << k;
        }
    }
}

// The failure is noticed only when the send is due, so the context already holds two instructions
// when 2 is returned. A caller must go by the return value and not by an empty listing.
TEST(LIRGen6CSLd, AnotherRegisterFileStopsAfterTheMoves)
{
    CGen6CSLdInstruction* i = nullptr;
    ASSERT_EQ(1u, CGen6CSLdInstruction::Create(GEN4_CSIL_LD_RAW, 16, 2, 0, false, i));
    i->SetRegFile(static_cast<SHADER_REGISTER_FILE>(4));
    CConversionRun run(8);
    EXPECT_EQ(2u, run.Convert(*i));
    const Lines lines = run.Lines();
    ASSERT_EQ(2u, lines.size());
    // The first message register was not set here, so the payload starts at m0 with the header and
    // goes on at m1 with the offsets.
    EXPECT_EQ(0u, lines[0].rfind("mov (8) m0.0", 0)) << lines[0];
    EXPECT_EQ(0u, lines[1].rfind("shr (16) m1.0", 0)) << lines[1];
    CGen6CSLdInstruction::Delete(i);
}

// Two loads may share a result only if their keys are equal byte for byte, so everything that
// changes the loaded value has to be part of the key.
TEST(LIRGen6CSLd, KeyFields)
{
    using Key = SGen6CSLdValueNumberingHashKey;
    CLd a(16);
    CLd b(16);
    const std::vector<uint8_t> ka = lirtest::KeyBytes(*a.i);
    // The size must match before the bytes are copied into the struct below.
    ASSERT_EQ(sizeof(Key), ka.size());
    // Equal instructions must give identical bytes, which also means no byte of the key may be
    // left unset.
    EXPECT_EQ(ka, lirtest::KeyBytes(*b.i));
    Key key;
    memcpy(&key, ka.data(), sizeof(key));
    EXPECT_EQ(GEN6_LIR_CS_LD, key.Type);
    EXPECT_EQ(139u, key.Opcode);
    EXPECT_EQ(0u, key.Reserved);
    EXPECT_EQ(3u, key.ResourceIndex);
    EXPECT_EQ(15u, key.ChannelMask);
    // Slots: r2, r3 of the offsets, r1 of the header.
    EXPECT_EQ(2u, key.SourceSlots[0]);
    // Slots are listed register by register across all sources, while the sizes are listed per
    // source. The header's slot is therefore at index 2, but its size is at index 1.
    EXPECT_EQ(3u, key.SourceSlots[1]);
    EXPECT_EQ(1u, key.SourceSlots[2]);
    EXPECT_EQ(2u, key.SourceSizes[0]);
    EXPECT_EQ(1u, key.SourceSizes[1]);

    b.i->SetResourceIndex(4);
    EXPECT_NE(ka, lirtest::KeyBytes(*b.i));
    CLd structured(16, GEN4_CSIL_LD_STRUCTURED);
    EXPECT_NE(ka, lirtest::KeyBytes(*structured.i));
    // The register is still r2, but one repeated dword is not the same as an offset per channel,
    // so the key has to tell them apart.
    CLd replicated(16);
    ASSERT_EQ(1u, replicated.i->ConvertSourceToReplicateScalar(0, 2, 1));
    EXPECT_NE(ka, lirtest::KeyBytes(*replicated.i));
}

TEST(LIRGen6CSLd, IndirectResourceClampsTheSelectedIndex)
{
    // Sources: offsets r2, r3; resource indices in r4 (or r20, beyond the indirect offset field);
    // selector r5; header r1. Dword 2 of the index register is selected.
    struct Case
    {
        uint32_t indices;
        uint32_t index;
        Lines descriptorLines;
    };
    // The selector is shifted left by 2 to turn a dword number into bytes, so 2 becomes 8. A
    // register's byte address is its number times 32: r4 gives 128, which fits the offset field of
    // the indirect operand, while r20 gives 640 (0x280) and has to be added to a0.2 by an extra
    // instruction. The select then takes the smaller of index and 127, so 9 stays and 200 becomes
    // 127, and the add puts the result into the descriptor.
    const Case cases[] = {
        {4,
         9,
         {"shl (1) a0.2<1>:uw r5.0<0;1,0>:uw 0x0002:uw", "sel.l.f0.0 (1) acc0.0<1>:ud r[a0.2,128]<0;1,0>:ud 0x0000007F:ud",
          "add (1) a0.0<1>:ud acc0.0<0;1,0>:ud 0x0628C300:ud"}},
        {20,
         200,
         {"shl (1) a0.2<1>:uw r5.0<0;1,0>:uw 0x0002:uw", "add (1) a0.2<1>:uw a0.2<0;1,0>:uw 0x0280:uw",
          "sel.l.f0.0 (1) acc0.0<1>:ud r[a0.2,0]<0;1,0>:ud 0x0000007F:ud",
          "add (1) a0.0<1>:ud acc0.0<0;1,0>:ud 0x0628C300:ud"}},
    };
    for (const Case& c : cases)
    {
        CLd ld(16, GEN4_CSIL_LD_RAW, true);
        ASSERT_EQ(1u, ld.status);
        // The constructor gave these two sources r1, the header's register, so they get registers
        // of their own before the conversion.
        ld.i->m_pSourceSlots[ld.i->m_pSourceFirstSlot[ld.i->RegSource(1)]] = c.indices;
        ld.i->m_pSourceSlots[ld.i->m_pSourceFirstSlot[ld.i->RegSource(2)]] = 5;
        CConversionRun run(8);
        ASSERT_EQ(1u, run.Convert(*ld.i));
        const Lines lines = run.Lines();
        // Header move and offset shift come first, then the descriptor, then the send. That makes
        // 6 lines for r4 and 7 for r20, with the descriptor starting at index 2.
        ASSERT_EQ(3 + c.descriptorLines.size(), lines.size()) << run.Text();
        for (unsigned int k = 0; k < c.descriptorLines.size(); ++k)
        {
            EXPECT_EQ(0u, lines[2 + k].rfind(c.descriptorLines[k], 0)) << lines[2 + k];
        }
        // The send takes its descriptor from a0.0 here and not from a constant, so a0.0 must be
        // written before it.
        EXPECT_EQ(0u, lines.back().rfind("send (16) r6.0<1>:ud m1.0<8;8,1>:ud 0x05 a0.0<0;1,0>:ud", 0))
            << lines.back();

        // The descriptor part alone, run: a0.0 copied to r30 to be read back.
        CConversionRun descriptorRun(8);
        // The base descriptor has 0 in its table entry, so adding the clamped index fills in just
        // that field.
        ASSERT_EQ(1u, ld.i->ConvertDynamicDescriptor(descriptorRun.Context(), 0x0628C300, 127));
        eutest::CEUKernelBuilder b(8);
        eutest::SEUOperand a0 = eutest::Address(0);
        a0.Type = G4HDL::EU_REGISTER_TYPE_UD;
        // Ordinary registers can be read back from the machine, so the address register is copied
        // to r30 as a dword.
        b.Op(G4HDL::EU_OPCODE_MOV, 1, eutest::R(30, G4HDL::EU_REGISTER_TYPE_UD), a0);
        for (const G4HDL::SEUInstruction& word : b.Program())
        {
            ASSERT_EQ(1u, descriptorRun.Context().AddInstruction(&word, G4HDL::EU_INSTRUCTION_SIZE));
        }
        eutest::CEUMachine m(8);
        m.SetGrfDword(5, 0, 2);
        for (unsigned int d = 0; d < 8; ++d)
        {
            // The unselected dwords hold 50 to 57, all below the limit, so picking the wrong one
            // would pass the clamp and show up in the result.
            m.SetGrfDword(c.indices, d, d == 2 ? c.index : 50 + d);
        }
        ASSERT_TRUE(descriptorRun.Run(m));
        // The interpreter keeps the address register as 16-bit words: the low word of the sum.
        EXPECT_EQ((0x0628C300u + (c.index < 127 ? c.index : 127)) & 0xFFFF, m.GrfDword(30, 0) & 0xFFFF) << c.index;
    }

    // The direct form has no run-time descriptor.
    CLd direct(16);
    CConversionRun run(8);
    // Without index and selector sources there is nothing to compute, so the call returns 2.
    EXPECT_EQ(2u, direct.i->ConvertDynamicDescriptor(run.Context(), 0, 127));
}

} // namespace
