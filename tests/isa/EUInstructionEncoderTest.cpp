// The encoders: the class chosen per render core, the refusals and the allocation failure, the
// reference protocol, the initial words per form and generation, source operands and regions, the
// send-source forms, the generation 6 payload move and the three-source initial word.
#include "tests/isa/IsaTestSupport.h"

#include "kstd/GfxMem.h"

#include <gtest/gtest.h>

using namespace G4HDL;
using namespace GHAL3D;
using G4HDL::EUField::SrcField;
using isatest::Codec;
using isatest::Platform;
using isatest::SameWords;
using isatest::Words;

namespace
{

TEST(EncoderCreate, ChoosesTheGenerationByRenderCore)
{
    for (uint32_t core : {3u, 4u, 6u, 7u, 8u})
    {
        CGen4EUInstructionEncoder_Align1* a1 = nullptr;
        CGen4EUInstructionEncoder_Align16* a16 = nullptr;
        // Create returns 1 on success and hands over one reference through its second argument.
        // ASSERT ends the test on any other result, before the pointers are dereferenced below.
        ASSERT_EQ(1u, CGen4EUInstructionEncoder_Align1::Create(Platform(core), a1));
        ASSERT_EQ(1u, CGen4EUInstructionEncoder_Align16::Create(Platform(core), a16));
        EXPECT_EQ(1u, a1->GetRefCount());
        // Render cores 3, 4 and 6 share the 4.0 classes, 7 has the 5.75 classes and 8 the
        // generation 6 ones.
        const bool g4 = core != 7 && core != 8;
        // dynamic_cast also succeeds for a derived class, so the expected nulls hold only while
        // the 4.0, 5.75 and 6 encoders do not derive from one another. Making one generation a
        // subclass of another would fail here.
        EXPECT_EQ(g4, dynamic_cast<CGen4_0EUInstructionEncoder_Align1*>(a1) != nullptr) << core;
        EXPECT_EQ(g4, dynamic_cast<CGen4_0EUInstructionEncoder_Align16*>(a16) != nullptr) << core;
        EXPECT_EQ(core == 7, dynamic_cast<CGen5_75EUInstructionEncoder_Align1*>(a1) != nullptr) << core;
        EXPECT_EQ(core == 7, dynamic_cast<CGen5_75EUInstructionEncoder_Align16*>(a16) != nullptr) << core;
        EXPECT_EQ(core == 8, dynamic_cast<CGen6EUInstructionEncoder_Align1*>(a1) != nullptr) << core;
        EXPECT_EQ(core == 8, dynamic_cast<CGen6EUInstructionEncoder_Align16*>(a16) != nullptr) << core;
        // Create leaves the encoder initialised.
        EXPECT_EQ(EU_OPCODE_NOP, a1->Instruction().Get(EUField::Opcode));
        // Bit 8 tells the two forms apart: the Align16 initial word 0x80017E has it set, the
        // Align1 word 0x7E does not.
        EXPECT_EQ(1u, a16->Instruction().Get(EUField::AccessMode));
        // Delete takes the pointer by reference and sets it to null after giving up the reference.
        CGen4EUInstructionEncoder_Align1::Delete(a1);
        CGen4EUInstructionEncoder_Align16::Delete(a16);
        EXPECT_EQ(nullptr, a1);
        EXPECT_EQ(nullptr, a16);
    }
}

TEST(EncoderCreate, RefusesCoresWithoutCodec)
{
    // 5 lies between supported cores and 9 just past the last one, so Create has to choose by
    // exact value; a range check from 3 to 8 would let 5 through.
    for (uint32_t core : {0u, 1u, 2u, 5u, 9u, 10u, 0xFFFFFFFFu})
    {
        // The out pointers start at a non-null address that is never dereferenced. Starting from
        // null would hide a Create that refuses without writing the pointer.
        auto* a1 = reinterpret_cast<CGen4EUInstructionEncoder_Align1*>(uintptr_t(16));
        auto* a16 = reinterpret_cast<CGen4EUInstructionEncoder_Align16*>(uintptr_t(16));
        auto* dec = reinterpret_cast<CGen4EUInstructionDecoder*>(uintptr_t(16));
        // The refusal code 10 differs from the 8 of a failed allocation, so a caller can tell an
        // unsupported core from a lack of memory.
        EXPECT_EQ(10u, CGen4EUInstructionEncoder_Align1::Create(Platform(core), a1)) << core;
        EXPECT_EQ(10u, CGen4EUInstructionEncoder_Align16::Create(Platform(core), a16)) << core;
        EXPECT_EQ(10u, CGen4EUInstructionDecoder::Create(Platform(core), dec)) << core;
        EXPECT_EQ(nullptr, a1);
        EXPECT_EQ(nullptr, a16);
        EXPECT_EQ(nullptr, dec);
    }
}

TEST(EncoderCreate, AllocationFailureGivesEightAndNull)
{
    // Taken before the first Create, so that the comparison at the end catches a block left behind
    // by any of the failed calls.
    const int64_t live = kSTD::GetLiveBlockCount();
    for (uint32_t core : {3u, 7u, 8u})
    {
        CGen4EUInstructionEncoder_Align1* a1 = nullptr;
        CGen4EUInstructionEncoder_Align16* a16 = nullptr;
        CGen4EUInstructionDecoder* dec = nullptr;
        // The failure is armed again before each Create, so each call starts from the same setting
        // whether or not the one before used it up.
        kSTD::SetAllocationFailure(1);
        EXPECT_EQ(8u, CGen4EUInstructionEncoder_Align1::Create(Platform(core), a1));
        kSTD::SetAllocationFailure(1);
        EXPECT_EQ(8u, CGen4EUInstructionEncoder_Align16::Create(Platform(core), a16));
        kSTD::SetAllocationFailure(1);
        EXPECT_EQ(8u, CGen4EUInstructionDecoder::Create(Platform(core), dec));
        // The setting is reached through a static call and outlives this test, so it is turned off
        // before anything else allocates.
        kSTD::SetAllocationFailure(0);
        EXPECT_EQ(nullptr, a1);
        EXPECT_EQ(nullptr, a16);
        EXPECT_EQ(nullptr, dec);
    }
    EXPECT_EQ(live, kSTD::GetLiveBlockCount());
}

TEST(EncoderCreate, DeleteDropsOneReference)
{
    const int64_t live = kSTD::GetLiveBlockCount();
    CGen4EUInstructionEncoder_Align1* a1 = nullptr;
    ASSERT_EQ(1u, CGen4EUInstructionEncoder_Align1::Create(Platform(8), a1));
    // The count goes from 1 to 2, so the first Delete below only brings it back to 1. Without this
    // call the object would be gone and second would dangle.
    a1->AddRef();
    CGen4EUInstructionEncoder_Align1* second = a1;
    // Only the variable passed in becomes null. The copy in second keeps its value and now stands
    // for the one remaining reference.
    CGen4EUInstructionEncoder_Align1::Delete(a1);
    EXPECT_EQ(nullptr, a1);
    EXPECT_EQ(1u, second->GetRefCount());
    // This drops the last reference and frees the object, which the live block count confirms.
    CGen4EUInstructionEncoder_Align1::Delete(second);
    EXPECT_EQ(live, kSTD::GetLiveBlockCount());
    CGen4EUInstructionEncoder_Align1::Delete(second); // null: nothing
}

struct InitCase
{
    uint32_t core;
    // In 0x80017E the low seven bits are the nop opcode, bit 8 is Align16 and 4 in bits 21-23
    // means 16 channels. 0xE0004 is the swizzle xyzw: y = 1 at bit 2, z = 2 at bit 16, w = 3 at
    // bit 18. The send words set register file GRF for the destination and both sources (0x421),
    // and word 3 stays 0 because the message descriptor goes there. The generation 6 bit 61 is a
    // destination horizontal stride of 1.
    SEUInstruction align1Init, align16Init, align1Send, align16Send;
};

// Initial words per form and generation; generation 6 Align16 adds bit 61 (word 1 bit 29).
const InitCase kInitCases[] = {
    {3, Words(0x7E, 0, 0, 0), Words(0x80017E, 0xF0000, 0xE0004, 0xE0004), Words(0x31, 0x421, 0, 0),
     Words(0x131, 0xF0421, 0xE0004, 0)},
    {4, Words(0x7E, 0, 0, 0), Words(0x80017E, 0xF0000, 0xE0004, 0xE0004), Words(0x31, 0x421, 0, 0),
     Words(0x131, 0xF0421, 0xE0004, 0)},
    {6, Words(0x7E, 0, 0, 0), Words(0x80017E, 0xF0000, 0xE0004, 0xE0004), Words(0x31, 0x421, 0, 0),
     Words(0x131, 0xF0421, 0xE0004, 0)},
    {7, Words(0x7E, 0, 0, 0), Words(0x80017E, 0xF0000, 0xE0004, 0xE0004), Words(0x31, 0x421, 0, 0),
     Words(0x131, 0xF0421, 0xE0004, 0)},
    {8, Words(0x7E, 0, 0, 0), Words(0x80017E, 0x200F0000, 0xE0004, 0xE0004), Words(0x31, 0x421, 0, 0),
     Words(0x131, 0x200F0421, 0xE0004, 0)},
};

TEST(EncoderInit, InitialWordsPerFormAndGeneration)
{
    for (const InitCase& c : kInitCases)
    {
        SCOPED_TRACE(c.core);
        Codec codec(c.core);
        // Filling the instruction with ones first shows that Init assigns all four words: a bit it
        // failed to write would stay set. The same is done before each of the calls below.
        codec.align1->Instruction() = Words(~0u, ~0u, ~0u, ~0u);
        codec.align1->Init();
        EXPECT_TRUE(SameWords(c.align1Init, codec.align1->Instruction()));
        codec.align1->Instruction() = Words(~0u, ~0u, ~0u, ~0u);
        codec.align1->InitSend();
        EXPECT_TRUE(SameWords(c.align1Send, codec.align1->Instruction()));
        codec.align16->Instruction() = Words(~0u, ~0u, ~0u, ~0u);
        codec.align16->Init();
        EXPECT_TRUE(SameWords(c.align16Init, codec.align16->Instruction()));
        codec.align16->Instruction() = Words(~0u, ~0u, ~0u, ~0u);
        codec.align16->InitSend();
        EXPECT_TRUE(SameWords(c.align16Send, codec.align16->Instruction()));
    }
}

TEST(EncoderInit, TernaryInitialWord)
{
    Codec codec(8);
    // InitTernary is reached through the generation 6 Align16 class, so the base pointer has to be
    // cast, and the null check guards the calls that follow.
    auto* gen6 = dynamic_cast<CGen6EUInstructionEncoder_Align16*>(codec.align16);
    ASSERT_NE(nullptr, gen6);
    gen6->Instruction() = Words(~0u, ~0u, ~0u, ~0u);
    gen6->InitTernary();
    // The three-source layout keeps its write mask in bits 17-20 of word 1, so xyzw is 0x1E0000
    // here and not the 0xF0000 of the two-source form. Word 0 is zero: this call sets neither the
    // opcode nor the Align16 bit.
    EXPECT_TRUE(SameWords(Words(0, 0x1E0000, 0, 0), gen6->Instruction()));
}

// Align1 default regions by execution-size code: <vstride;width,hstride> as codes.
TEST(EncoderSource, Align1DefaultRegionFollowsExecutionSize)
{
    const struct
    {
        uint32_t execCode;
        // These are field codes, not element counts. Four channels give <4;4,1>, which is vertical
        // stride code 3, width code 2 and horizontal stride code 1. From 8 channels up the region
        // stays <8;8,1>, so 16 and 32 channels repeat the row of 8.
        uint32_t vs, w, hs; // region codes
    } cases[] = {
        {0, 0, 0, 0},                             // 1 channel: <0;1,0>
        {1, 2, 1, 1},                             // <2;2,1>
        {2, 3, 2, 1},                             // <4;4,1>
        {3, 4, 3, 1},                             // <8;8,1>
        {4, 4, 3, 1}, {5, 4, 3, 1}, {6, 0, 0, 0}, // invalid codes: one channel
        {7, 0, 0, 0},
    };
    for (uint32_t core : {3u, 7u, 8u})
    {
        Codec codec(core);
        for (const auto& c : cases)
        {
            SEUInstruction& inst = codec.align1->Instruction();
            codec.align1->Init();
            // SetSrc derives the region from the execution size already in the instruction, so the
            // size has to be set first. Setting it afterwards would leave the <0;1,0> that belongs
            // to the single channel of Init.
            inst.Set(EUField::ExecSize, c.execCode);
            // Both sources use the same field layout, source 0 in word 2 and source 1 in word 3,
            // so one loop covers them.
            for (unsigned index = 0; index < 2; ++index)
            {
                codec.align1->SetSrc(index, EU_REGISTER_FILE_GRF, 10, 0, EU_REGISTER_TYPE_F);
                EXPECT_EQ(c.vs, inst.Get(SrcField(index, EUField::Src::VertStride))) << c.execCode;
                EXPECT_EQ(c.w, inst.Get(SrcField(index, EUField::Src::Width))) << c.execCode;
                EXPECT_EQ(c.hs, inst.Get(SrcField(index, EUField::Src::HorzStride))) << c.execCode;
            }
        }
    }
}

TEST(EncoderSource, Align1SetSrcWritesFileTypeRegisterAndByteSubRegister)
{
    Codec codec(7);
    SEUInstruction& inst = codec.align1->Instruction();
    codec.align1->Init();
    inst.Set(EUField::ExecSize, 3);
    // The fields set from here on share word 2 with source 0. SetSrc has to keep the modifiers,
    // the flag bit and the function id, but must clear the addressing mode, since it describes a
    // direct register.
    inst.Set(SrcField(0, EUField::Src::Abs), 1);
    inst.Set(SrcField(0, EUField::Src::Negate), 1);
    inst.Set(SrcField(0, EUField::Src::AddrMode), 1);
    inst.Set(EUField::FlagSubRegNum, 1);
    inst.Set(EUField::Gen5_75SharedFunctionId, 0xA);
    // The sub-register is given in elements and stored in bytes: element 3 of a 4-byte UD becomes
    // 12. The low half of word 2 is then 0x6000 for abs and negate, plus 4 << 5 = 0x80, plus 0xC,
    // which makes 0x608C.
    codec.align1->SetSrc(0, EU_REGISTER_FILE_GRF, 4, 3, EU_REGISTER_TYPE_UD);
    // word 1: source 0 GRF UD; word 2: byte 12, r4, <8;8,1>, abs and negate kept, direct; bits 89 and 92-95
    // kept
    EXPECT_TRUE(SameWords(Words(0x0060007E, 0x20, 0xA28D608C, 0), inst));

    // Register 255 fills the 8-bit register field, so a spill into the neighbouring modifier bits
    // would show.
    codec.align1->SetSrc(1, EU_REGISTER_FILE_MRF, 255, 1, EU_REGISTER_TYPE_DF);
    EXPECT_EQ(EU_REGISTER_FILE_MRF, inst.Get(EUField::Src1RegFile));
    EXPECT_EQ(EU_REGISTER_TYPE_DF, inst.Get(EUField::Src1Type));
    EXPECT_EQ(4u, inst.Get(SrcField(1, EUField::Src::SubReg))); // a DF element counts 4 bytes
    EXPECT_EQ(255u, inst.Get(SrcField(1, EUField::Src::RegNum)));

    codec.align1->SetSrc(1, EU_REGISTER_FILE_GRF, 1, 8, EU_REGISTER_TYPE_UD); // 32 bytes kept to 5 bits
    EXPECT_EQ(0u, inst.Get(SrcField(1, EUField::Src::SubReg)));
    codec.align1->SetSrc(1, EU_REGISTER_FILE_GRF, 1, 3, EU_REGISTER_TYPE_UB);
    EXPECT_EQ(3u, inst.Get(SrcField(1, EUField::Src::SubReg)));
    codec.align1->SetSrc(1, EU_REGISTER_FILE_GRF, 1, 3, EU_REGISTER_TYPE_W);
    EXPECT_EQ(6u, inst.Get(SrcField(1, EUField::Src::SubReg)));

    // Only indices 0 and 1 name a source in this layout. With index 2 both setters must return
    // without touching the instruction, as there is no third operand word to write.
    const SEUInstruction before = inst;
    codec.align1->SetSrc(2, EU_REGISTER_FILE_GRF, 9, 1, EU_REGISTER_TYPE_F);
    codec.align1->SetSrcRegion(2, 1, 1, 1);
    EXPECT_TRUE(SameWords(before, inst));
}

TEST(EncoderSource, Align1SetSrcRegionLeavesFieldsWithoutCode)
{
    Codec codec(8);
    SEUInstruction& inst = codec.align1->Instruction();
    codec.align1->Init(); // one channel: <0;1,0>
    codec.align1->SetSrc(0, EU_REGISTER_FILE_GRF, 2, 0, EU_REGISTER_TYPE_F);
    // Each of the three values is encoded on its own. The 3 leaves the vertical stride at the 0
    // written by SetSrc, while width 8 and stride 1 still become codes 3 and 1.
    codec.align1->SetSrcRegion(0, 3, 8, 1); // 3 has no code
    EXPECT_EQ(0u, inst.Get(SrcField(0, EUField::Src::VertStride)));
    EXPECT_EQ(3u, inst.Get(SrcField(0, EUField::Src::Width)));
    EXPECT_EQ(1u, inst.Get(SrcField(0, EUField::Src::HorzStride)));
    // 256 is the largest vertical stride with a code, 9. Width 32 and horizontal stride 3 have
    // none, so those fields keep the 3 and 1 of the call before.
    codec.align1->SetSrcRegion(0, 256, 32, 3); // only the vertical stride has a code
    EXPECT_EQ(9u, inst.Get(SrcField(0, EUField::Src::VertStride)));
    EXPECT_EQ(3u, inst.Get(SrcField(0, EUField::Src::Width)));
    EXPECT_EQ(1u, inst.Get(SrcField(0, EUField::Src::HorzStride)));

    // The indirect form writes the same region and leaves the addressing fields alone.
    inst.Set(SrcField(1, EUField::Src::AddrMode), 1);
    // Non-zero addressing values are placed first, so that a region write reaching beyond its own
    // fields would change them.
    inst.Set(SrcField(1, EUField::Src::IndirectImm), 0x3FF);
    inst.Set(SrcField(1, EUField::Src::IndirectAddrSubReg), 5);
    // 16, 16 and 4 become the codes 5, 4 and 3: a vertical stride code is one higher than the
    // width code for the same count.
    codec.align1->SetIndirectSrcRegion(1, 16, 16, 4);
    EXPECT_EQ(5u, inst.Get(SrcField(1, EUField::Src::VertStride)));
    EXPECT_EQ(4u, inst.Get(SrcField(1, EUField::Src::Width)));
    EXPECT_EQ(3u, inst.Get(SrcField(1, EUField::Src::HorzStride)));
    EXPECT_EQ(1u, inst.Get(SrcField(1, EUField::Src::AddrMode)));
    EXPECT_EQ(0x3FFu, inst.Get(SrcField(1, EUField::Src::IndirectImm)));
    EXPECT_EQ(5u, inst.Get(SrcField(1, EUField::Src::IndirectAddrSubReg)));
}

TEST(EncoderSource, Align16SetSrcKeepsChannelSelects)
{
    Codec codec(3);
    SEUInstruction& inst = codec.align16->Instruction();
    codec.align16->Init();
    // Init selects x and y here. Choosing w and z instead makes it visible whether SetSrc keeps
    // the selects or resets them.
    inst.Set(SrcField(0, EUField::Src::ChanX), EU_CHANNEL_W);
    inst.Set(SrcField(0, EUField::Src::ChanY), EU_CHANNEL_Z);
    // Align16 stores only which 16-byte half of the register is meant, in bit 4. Word 2 adds up
    // from 0xB for the selects w and z, 0x10 for the half, 7 << 5 = 0xE0, 0xE0000 for z and w, and
    // 3 << 21 = 0x600000 for the stride.
    codec.align16->SetSrc(0, EU_REGISTER_FILE_GRF, 7, 4, EU_REGISTER_TYPE_F); // 16 bytes: upper half
    // x = w, y = z kept, half bit set, r7, z and w selects of Init kept, vertical stride 4
    EXPECT_EQ(0x006E00FBu, inst.DW[2]);
    EXPECT_EQ(EU_REGISTER_FILE_GRF, inst.Get(EUField::Src0RegFile));
    EXPECT_EQ(EU_REGISTER_TYPE_F, inst.Get(EUField::Src0Type));
    codec.align16->SetSrc(0, EU_REGISTER_FILE_GRF, 7, 2, EU_REGISTER_TYPE_F); // 8 bytes: lower half
    EXPECT_EQ(0u, inst.Get(SrcField(0, EUField::Src::SubRegHalf)));
    // The Align16 region is a vertical stride alone. 0 replaces the code 3 set by SetSrc, and the
    // 3 in the next call has no code, so the 0 stays.
    codec.align16->SetSrcRegion(0, 0);
    EXPECT_EQ(0u, inst.Get(SrcField(0, EUField::Src::VertStride)));
    codec.align16->SetSrcRegion(0, 3); // no code
    EXPECT_EQ(0u, inst.Get(SrcField(0, EUField::Src::VertStride)));
    const SEUInstruction before = inst;
    codec.align16->SetSrc(2, EU_REGISTER_FILE_GRF, 1, 0, EU_REGISTER_TYPE_F);
    codec.align16->SetSrcRegion(2, 4);
    EXPECT_TRUE(SameWords(before, inst));
}

// Source 0 of a send without a payload move.
TEST(EncoderSend, SendSrc0NoMovePerGeneration)
{
    for (uint32_t core : {3u, 7u, 8u})
    {
        SCOPED_TRACE(core);
        Codec codec(core);
        const bool gen6 = core == 8;
        SEUInstruction& a1 = codec.align1->Instruction();
        codec.align1->InitSend();
        a1.Set(EUField::ExecSize, 3);
        // A left-over sub-register offset must be cleared by the call below, since the payload
        // starts at the beginning of its register.
        a1.Set(SrcField(0, EUField::Src::SubReg), 8);
        // Generation 6 names the message register in source 0, here m5. The older generations put
        // the null register there, ARF number 0, and the 5 leaves no trace in the source 0 fields.
        // The operand type is written in either case.
        codec.align1->SetSendSrc0NoMove(5, EU_REGISTER_TYPE_UW);
        EXPECT_EQ(gen6 ? EU_REGISTER_FILE_MRF : EU_REGISTER_FILE_ARF, a1.Get(EUField::Src0RegFile));
        EXPECT_EQ(gen6 ? 5u : 0u, a1.Get(SrcField(0, EUField::Src::RegNum)));
        EXPECT_EQ(0u, a1.Get(SrcField(0, EUField::Src::SubReg)));
        EXPECT_EQ(EU_REGISTER_TYPE_UW, a1.Get(EUField::Src0Type));
        // The region follows the execution size as in SetSrc: code 3 gives 0x008D0000, and on
        // generation 6 the register adds 5 << 5 = 0xA0.
        EXPECT_EQ(0x008D0000u | (gen6 ? 5u << 5 : 0u), a1.DW[2]); // <8;8,1>

        SEUInstruction& a16 = codec.align16->Instruction();
        codec.align16->InitSend();
        a16.Set(SrcField(0, EUField::Src::SubRegHalf), 1);
        codec.align16->SetSendSrc0NoMove(6, EU_REGISTER_TYPE_F);
        EXPECT_EQ(gen6 ? EU_REGISTER_FILE_MRF : EU_REGISTER_FILE_ARF, a16.Get(EUField::Src0RegFile));
        EXPECT_EQ(EU_REGISTER_TYPE_F, a16.Get(EUField::Src0Type));
        // swizzle x, y kept, half cleared, vertical stride 4, z and w of InitSend kept
        EXPECT_EQ(0x006E0004u | (gen6 ? 6u << 5 : 0u), a16.DW[2]);
        EXPECT_EQ(EU_REGISTER_FILE_MRF, codec.align1->GetSendPayloadRegisterFile());
        EXPECT_EQ(EU_REGISTER_FILE_MRF, codec.align16->GetSendPayloadRegisterFile());
    }
}

TEST(EncoderSend, Gen6PayloadMoveAlign1)
{
    Codec codec(8);
    // The region is given as vertical stride, width and horizontal stride in elements. 8, 2 and 4
    // become codes 4, 1 and 3, which is the 0x0087 in the upper half of word 2.
    unsigned region[3] = {8, 2, 4};
    codec.align1->EncodeGen6SendMove(3, 4, 3, 4, EU_REGISTER_TYPE_UD, false, false, region);
    // mov (4) m3.0<1>:ud r4.3<8;2,4>:ud with write enable
    EXPECT_TRUE(SameWords(Words(0x00400201, 0x20600022, 0x0087008C, 0), codec.align1->Instruction()));

    // A null region selects the default for the execution size. The two flags are negate and then
    // abs, giving 0x6000, and element 1 of a 2-byte type becomes byte 2. Nothing of the first move
    // remains, as each call builds the instruction afresh.
    codec.align1->EncodeGen6SendMove(2, 9, 1, 16, EU_REGISTER_TYPE_W, true, true, nullptr);
    // mov (16) m2.0<1>:w -(abs)r9.1<8;8,1>:w: word 1 = dst MRF W, src0 GRF W, m2, stride 1
    EXPECT_TRUE(SameWords(Words(0x00800201, 0x204001AE, 0x008D6122, 0), codec.align1->Instruction()));

    // The size field falls back to 0, which means one channel, and the default region then follows
    // that field and not the count passed in.
    codec.align1->EncodeGen6SendMove(1, 2, 0, 3, EU_REGISTER_TYPE_F, false, false,
                                     nullptr); // 3 channels: no code
    EXPECT_EQ(0u, codec.align1->Instruction().Get(EUField::ExecSize));
    EXPECT_EQ(0u, codec.align1->Instruction().Get(SrcField(0, EUField::Src::VertStride))); // <0;1,0>
}

TEST(EncoderSend, Gen6PayloadMoveAlign16)
{
    Codec codec(8);
    EU_CHANNEL swizzle[4] = {EU_CHANNEL_W, EU_CHANNEL_Z, EU_CHANNEL_Y, EU_CHANNEL_X};
    // Element 4 of F is byte 16, so the half bit is set. Word 2 holds 0xB for w and z, 0x10 for
    // the half, 6 << 5 = 0xC0, 0x4000 for negate and 1 << 16 for y; the final select x is 0.
    codec.align16->EncodeGen6SendMove(4, 6, 4, 8, EU_REGISTER_TYPE_F, true, false, 0, swizzle);
    // mov (8) m4.xyzw:f -r6.4<0>.wzyx:f, Align16, write enable
    EXPECT_TRUE(SameWords(Words(0x00600301, 0x208F03BE, 0x000140DB, 0xE0004), codec.align16->Instruction()));

    // Type 9 has no element size, so sub-register 4 gives byte offset 0 and the lower half, where
    // F gave the upper one. The null swizzle leaves the selects as Init wrote them.
    codec.align16->EncodeGen6SendMove(4, 6, 4, 8, static_cast<EU_REGISTER_TYPE>(9), false, false, 4, nullptr);
    EXPECT_EQ(0u, codec.align16->Instruction().Get(SrcField(0, EUField::Src::SubRegHalf))); // type above 7
    EXPECT_EQ(3u, codec.align16->Instruction().Get(SrcField(0, EUField::Src::VertStride)));
    EXPECT_EQ(0x000E0004u, codec.align16->Instruction().DW[2] & 0xF000Fu); // Init's swizzle
}

TEST(EncoderSend, OlderGenerationsBuildNoPayloadMove)
{
    for (uint32_t core : {3u, 7u})
    {
        Codec codec(core);
        unsigned region[3] = {8, 8, 1};
        // Arbitrary words stand in the instruction, so that even a plain Init inside the call
        // would be noticed.
        codec.align1->Instruction() = Words(1, 2, 3, 4);
        codec.align1->EncodeGen6SendMove(3, 4, 3, 8, EU_REGISTER_TYPE_UD, false, false, region);
        EXPECT_TRUE(SameWords(Words(1, 2, 3, 4), codec.align1->Instruction()));
        codec.align16->Instruction() = Words(1, 2, 3, 4);
        codec.align16->EncodeGen6SendMove(3, 4, 3, 8, EU_REGISTER_TYPE_UD, false, false, 4, nullptr);
        EXPECT_TRUE(SameWords(Words(1, 2, 3, 4), codec.align16->Instruction()));
    }
}

TEST(EncoderQueries, OffsetsAndPlatforms)
{
    for (uint32_t core : {3u, 7u, 8u})
    {
        Codec codec(core);
        const bool gen6 = core == 8;
        for (CGen4EUInstructionEncoder* e : {static_cast<CGen4EUInstructionEncoder*>(codec.align1),
                                             static_cast<CGen4EUInstructionEncoder*>(codec.align16)})
        {
            // Generation 6 counts the offset in units of the alignment: 100 / 16 gives 6 with the
            // remainder dropped, and 100 / 4 gives 25. The other generations keep bytes.
            EXPECT_EQ(gen6 ? 6u : 100u, e->AdjustDataPortMessageOffset(100, DATA_PORT_MESSAGE_ALIGN_OWORD));
            EXPECT_EQ(gen6 ? 25u : 100u, e->AdjustDataPortMessageOffset(100, DATA_PORT_MESSAGE_ALIGN_DWORD));
            // A negative byte offset (an element below its address) stays negative in owords or dwords.
            EXPECT_EQ(gen6 ? uint32_t(-3) : uint32_t(-48),
                      e->AdjustDataPortMessageOffset(uint32_t(-48), DATA_PORT_MESSAGE_ALIGN_OWORD));
            // The division has to be signed. An unsigned shift of 0xFFFFFFD0 by 2 would give
            // 0x3FFFFFF4, a huge positive offset, in place of -12.
            EXPECT_EQ(gen6 ? uint32_t(-12) : uint32_t(-48),
                      e->AdjustDataPortMessageOffset(uint32_t(-48), DATA_PORT_MESSAGE_ALIGN_DWORD));
            // Byte alignment and a value outside those used above leave the offset as it is on
            // each generation tested.
            EXPECT_EQ(100u, e->AdjustDataPortMessageOffset(100, DATA_PORT_MESSAGE_ALIGN_BYTE));
            EXPECT_EQ(100u, e->AdjustDataPortMessageOffset(100, static_cast<DATA_PORT_MESSAGE_ALIGN>(7)));
            for (uint32_t family = 0; family <= 10; ++family)
            {
                // The encoders for cores 3 and 7 both accept families 1 to 7, so this query does
                // not tell 4.0 from 5.75. Family 8 belongs to generation 6 alone, and 0, 9 and 10
                // to none of them.
                const bool expected = gen6 ? family == 8 : family >= 1 && family <= 7;
                EXPECT_EQ(expected, e->SupportsPlatform(static_cast<GFXCORE_FAMILY>(family))) << family;
            }
            EXPECT_TRUE(e->Validate());
        }
    }
}

} // namespace
