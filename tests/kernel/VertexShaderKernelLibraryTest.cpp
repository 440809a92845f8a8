// Tests of the vertex-shader kernel library: the Align16 words of its helpers read back with the EU
// codec, the message descriptors of its sends, the send-operand reads of the write-back workaround and
// the refusal of GRFs the flags cannot name; a few helpers run on the test EU.
#include "GHAL3D/kernel/Gen4VertexShaderKernelLibrary.h"

#include "tests/kernel/support/KernelListing.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tools/EuInterpreter/EUMachine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

using GHAL3D::CGen4VertexShaderKernelLibrary;
using GHAL3D::Grf;
using GHAL3D::Mrf;
using GHAL3D::SSIMD4InstructionData;
using namespace G4HDL;

using Library = CGen4VertexShaderKernelLibrary;

// A library on its own stream for one render core; the workaround table starts clear.
class CLibrary
{
public:
    // EXPECT is used because gtest's ASSERT macros return from the function and so can't stand in
    // a constructor. If Create fails, the test is marked as failed but still goes on with whatever
    // pointer Create left behind. Throughout these tests 1 is the result of a call that succeeded
    // and 2 of one that was refused.
    explicit CLibrary(uint32_t core, bool sendWorkaround = false) : m_Core(core)
    {
        if (sendWorkaround)
        {
            // Set before Create, so the entry is already in the table whenever the library looks
            // it up.
            m_Global.SetWorkaround(13, 6);
        }
        m_Caps = GHAL3D::MakeKernelHardwareCapabilities(core);
        // There are two releases to pay for: the library's own and the one in the destructor.
        // Without this extra reference the stream could be gone while Listing or the destructor
        // still uses it.
        m_pStream->AddRef(); // the library releases one reference
        EXPECT_EQ(1u, Library::Create(m_Global.Get(), kerneltest::Platform(core), m_pStream, m_Caps, m_pLibrary));
    }
    ~CLibrary()
    {
        // The library goes first because it still holds its reference to the stream; the fixture's
        // own reference is dropped after that.
        Library::Delete(m_pLibrary);
        m_pStream->Release();
    }
    // A copy would share both raw pointers, and the second destructor would delete the library and
    // release the stream again.
    CLibrary(const CLibrary&) = delete;
    CLibrary& operator=(const CLibrary&) = delete;

    // Gives the tests the library->Add(d) form. The case tables take a Library&, so their loops
    // dereference the result of operator->() by hand.
    Library* operator->() { return m_pLibrary; }
    // Decodes what the stream holds at the moment of the call, with the field layout of m_Core.
    // Tests therefore call it after the last helper they want to see.
    kerneltest::SKernelListing Listing() { return kerneltest::KernelListing(*m_pStream, m_Core); }
    GHAL3D::CKernelProgramStream& Stream() { return *m_pStream; }

private:
    // Picks the platform, the capabilities and the decoding alike, so the words are read back for
    // the core they were emitted for. The tests use 3 for 4.0, 4 for 4.5, 7 for 5.75 and 8 for
    // generation 6.
    uint32_t m_Core;
    kerneltest::CTestGlobalData m_Global;
    GHAL3D::S3DKernelHardwareCapabilities m_Caps;
    GHAL3D::CKernelProgramStream* m_pStream = new GHAL3D::CKernelProgramStream();
    Library* m_pLibrary = nullptr;
};

// dst.mask = op src0, src1 on GRFs.
SSIMD4InstructionData Data(uint32_t dst, uint32_t src0, uint32_t src1 = 0)
{
    // Whatever is not set here keeps the structure's defaults, and the tests lean on them: float
    // operands, the identity swizzle and message register 1. Source 1 is always filled in, with r0
    // when the caller names none, even for helpers that take one operand.
    SSIMD4InstructionData d;
    d.dst = Grf(dst);
    d.src[0].reg = Grf(src0);
    d.src[1].reg = Grf(src1);
    return d;
}

// Compares whole words instead of single fields, so a stray bit in a field nobody thought to check
// fails too. Mask, swizzle, negate and absolute are all moved off their plain values, each on one
// operand, which shows up a modifier that lands on the wrong source.
TEST(VertexShaderKernelLibrary, AddWritesTheWholeAlign16Word)
{
    // add (8) r5.xy:f -r2.yzxw:f (abs)r3.xyzw:f
    CLibrary library(4);
    SSIMD4InstructionData d = Data(5, 2, 3);
    d.writeMask = GHAL3D::DST_WRITE_MASK_XY;
    d.src[0].swizzle = GHAL3D::SRC_SWIZZLE_YZXW;
    d.src[0].negate = true;
    d.src[1].absolute = true;
    ASSERT_EQ(1u, library->Add(d));
    const kerneltest::SKernelListing listing = library.Listing();
    ASSERT_EQ(1u, listing.size());
    // Word 0: opcode 0x40, Align16 (bit 8), eight channels (code 3 in bits 21-23).
    EXPECT_EQ(0x00600140u, listing[0].native.DW[0]) << listing[0].Line();
    // Word 1: GRF float destination, sources GRF float, mask xy, register 5, horizontal stride 1.
    EXPECT_EQ(0x20A377BDu, listing[0].native.DW[1]) << listing[0].Line();
    // Word 2: swizzle y z x w, register 2, negate, vertical stride 4.
    EXPECT_EQ(0x006C4049u, listing[0].native.DW[2]) << listing[0].Line();
    // Word 3: identity swizzle, register 3, absolute, vertical stride 4.
    EXPECT_EQ(0x006E2064u, listing[0].native.DW[3]) << listing[0].Line();
}

// An immediate helper shares the opcode of its register form (Add and AddImmF are both 64), so
// this table can't tell the two apart; ImmediatesCarryTheirTypeAndBits looks at the immediate
// itself for some of them.
TEST(VertexShaderKernelLibrary, EachHelperEmitsItsOpcode)
{
    using Emit = std::function<GHAL3D::RETVAL(Library&, const SSIMD4InstructionData&)>;
    const struct
    {
        const char* name;
        Emit emit;
        uint32_t opcode;
    } cases[] = {
        {"Mov", [](Library& l, const SSIMD4InstructionData& d) { return l.Mov(d); }, 1},
        {"Not", [](Library& l, const SSIMD4InstructionData& d) { return l.Not(d); }, 4},
        {"Frc", [](Library& l, const SSIMD4InstructionData& d) { return l.Frc(d); }, 67},
        {"Rndu", [](Library& l, const SSIMD4InstructionData& d) { return l.Rndu(d); }, 68},
        {"Rndd", [](Library& l, const SSIMD4InstructionData& d) { return l.Rndd(d); }, 69},
        {"Rnde", [](Library& l, const SSIMD4InstructionData& d) { return l.Rnde(d); }, 70},
        {"Rndz", [](Library& l, const SSIMD4InstructionData& d) { return l.Rndz(d); }, 71},
        {"Sel", [](Library& l, const SSIMD4InstructionData& d) { return l.Sel(d); }, 2},
        {"And", [](Library& l, const SSIMD4InstructionData& d) { return l.And(d); }, 5},
        {"Or", [](Library& l, const SSIMD4InstructionData& d) { return l.Or(d); }, 6},
        {"Xor", [](Library& l, const SSIMD4InstructionData& d) { return l.Xor(d); }, 7},
        {"Cmp", [](Library& l, const SSIMD4InstructionData& d) { return l.Cmp(d); }, 16},
        {"Add", [](Library& l, const SSIMD4InstructionData& d) { return l.Add(d); }, 64},
        {"Mul", [](Library& l, const SSIMD4InstructionData& d) { return l.Mul(d); }, 65},
        {"Mac", [](Library& l, const SSIMD4InstructionData& d) { return l.Mac(d); }, 72},
        {"MacH", [](Library& l, const SSIMD4InstructionData& d) { return l.MacH(d); }, 73},
        {"Dp4", [](Library& l, const SSIMD4InstructionData& d) { return l.Dp4(d); }, 84},
        {"Dph", [](Library& l, const SSIMD4InstructionData& d) { return l.Dph(d); }, 85},
        {"Dp3", [](Library& l, const SSIMD4InstructionData& d) { return l.Dp3(d); }, 86},
        {"Dp2", [](Library& l, const SSIMD4InstructionData& d) { return l.Dp2(d); }, 87},
        {"SelImmF", [](Library& l, const SSIMD4InstructionData& d) { return l.SelImmF(d, 1.0f); }, 2},
        {"CmpImmF", [](Library& l, const SSIMD4InstructionData& d) { return l.CmpImmF(d, 1.0f); }, 16},
        {"AddImmF", [](Library& l, const SSIMD4InstructionData& d) { return l.AddImmF(d, 1.0f); }, 64},
        {"MulImmF", [](Library& l, const SSIMD4InstructionData& d) { return l.MulImmF(d, 1.0f); }, 65},
        {"MacImmF", [](Library& l, const SSIMD4InstructionData& d) { return l.MacImmF(d, 1.0f); }, 72},
        {"AndImmUD", [](Library& l, const SSIMD4InstructionData& d) { return l.AndImmUD(d, 1); }, 5},
        {"OrImmUD", [](Library& l, const SSIMD4InstructionData& d) { return l.OrImmUD(d, 1); }, 6},
        {"ShrImmUD", [](Library& l, const SSIMD4InstructionData& d) { return l.ShrImmUD(d, 1, 0); }, 8},
        {"ShlImmUD", [](Library& l, const SSIMD4InstructionData& d) { return l.ShlImmUD(d, 1); }, 9},
        {"CmpImmUD", [](Library& l, const SSIMD4InstructionData& d) { return l.CmpImmUD(d, 1); }, 16},
        {"AddImmUD", [](Library& l, const SSIMD4InstructionData& d) { return l.AddImmUD(d, 1); }, 64},
        {"CmpImmD", [](Library& l, const SSIMD4InstructionData& d) { return l.CmpImmD(d, -1); }, 16},
        {"AddImmD", [](Library& l, const SSIMD4InstructionData& d) { return l.AddImmD(d, -1); }, 64},
        {"MovImmUD", [](Library& l, const SSIMD4InstructionData& d) { return l.MovImmUD(d, 1); }, 1},
        {"MovImmF", [](Library& l, const SSIMD4InstructionData& d) { return l.MovImmF(d, 1.0f); }, 1},
        {"MovImmD", [](Library& l, const SSIMD4InstructionData& d) { return l.MovImmD(d, -1); }, 1},
    };
    // Each case gets a library and stream of its own, so listing[0] is the instruction of that
    // case and a size of 1 proves the helper added nothing else.
    for (const auto& c : cases)
    {
        CLibrary library(3);
        ASSERT_EQ(1u, c.emit(*library.operator->(), Data(5, 2, 3))) << c.name;
        const kerneltest::SKernelListing listing = library.Listing();
        ASSERT_EQ(1u, listing.size()) << c.name;
        EXPECT_EQ(c.opcode, listing[0].Opcode()) << c.name << ": " << listing[0].Line();
        // Access mode 1 is Align16, and execution size code 3 stands for 2^3 = 8 channels, two
        // rows of four.
        EXPECT_EQ(1u, listing[0].Get(EUField::AccessMode)) << c.name;
        EXPECT_EQ(3u, listing[0].Get(EUField::ExecSize)) << c.name;
        EXPECT_EQ(5u, listing[0].Get(EUField::DstRegNum)) << c.name;
    }
}

// An immediate takes the last word of the instruction whether it is source 0 or source 1, which is
// why the bits are compared with DW[3] in both cases while the file and type come from the fields
// of the source in question.
TEST(VertexShaderKernelLibrary, ImmediatesCarryTheirTypeAndBits)
{
    const struct
    {
        const char* name;
        std::function<GHAL3D::RETVAL(Library&, const SSIMD4InstructionData&)> emit;
        // 0 for the moves, whose single operand is the immediate, and 1 for the two-operand
        // helpers, whose source 0 stays a register.
        unsigned source; // the immediate's source
        // The type codes seen here are 0 for unsigned, 1 for signed, 5 for the restricted float
        // vector and 7 for float. source0Type is kept apart because the helpers differ: AddImmD
        // leaves the float type of source 0 alone beside its signed immediate, while the last
        // argument of ShrImmUD sets the type of both.
        uint32_t type, bits, source0Type;
    } cases[] = {
        // 1.5 = 0x3FC00000; -3 = 0xFFFFFFFD.
        {"AddImmF", [](Library& l, const SSIMD4InstructionData& d) { return l.AddImmF(d, 1.5f); }, 1, 7,
         0x3FC00000u, 7},
        {"AddImmD", [](Library& l, const SSIMD4InstructionData& d) { return l.AddImmD(d, -3); }, 1, 1, 0xFFFFFFFDu,
         7},
        {"ShrImmUD UD", [](Library& l, const SSIMD4InstructionData& d) { return l.ShrImmUD(d, 4, 0); }, 1, 0, 4u,
         0},
        {"ShrImmUD D", [](Library& l, const SSIMD4InstructionData& d) { return l.ShrImmUD(d, 4, 1); }, 1, 1, 4u, 1},
        {"MovImmF", [](Library& l, const SSIMD4InstructionData& d) { return l.MovImmF(d, -2.0f); }, 0, 7,
         0xC0000000u, 7},
        // Restricted floats 1.0 (0x30), 2.0 (0x40), 0.5 (0x20), 0 (0x00), x in the low byte.
        {"MoveImmVF", [](Library& l, const SSIMD4InstructionData& d) { return l.MoveImmVF(d, 0x00204030u); }, 0, 5,
         0x00204030u, 5},
    };
    for (const auto& c : cases)
    {
        CLibrary library(3);
        // Source 1 is r0 here, so a helper that failed to replace it with the immediate would show
        // a register file instead of code 3.
        ASSERT_EQ(1u, c.emit(*library.operator->(), Data(5, 2))) << c.name;
        const kerneltest::SKernelListing listing = library.Listing();
        ASSERT_EQ(1u, listing.size()) << c.name;
        const auto& in = listing[0];
        EXPECT_EQ(3u, in.Get(c.source == 0 ? EUField::Src0RegFile : EUField::Src1RegFile)) << c.name;
        EXPECT_EQ(c.type, in.Get(c.source == 0 ? EUField::Src0Type : EUField::Src1Type)) << c.name;
        EXPECT_EQ(c.bits, in.native.DW[3]) << c.name << ": " << in.Line();
        EXPECT_EQ(c.source0Type, in.Get(EUField::Src0Type)) << c.name;
    }
}

TEST(VertexShaderKernelLibrary, ShiftRejectsOperandTypesOtherThanUnsignedAndSigned)
{
    // Types 0 and 1 are accepted in the test above. The refusal has to leave the stream empty as
    // well as return 2, since a caller that ignored the result would otherwise run a shift on the
    // wrong type.
    for (uint32_t type : {2u, 3u, 7u})
    {
        CLibrary library(4);
        EXPECT_EQ(2u, library->ShrImmUD(Data(5, 2), 1, type)) << type;
        EXPECT_EQ(0u, library.Listing().size()) << type;
    }
}

TEST(VertexShaderKernelLibrary, SendDescriptorsFollowTheGeneration)
{
    // The arguments can be traced into the descriptor. SendDataToURB(3, 0, 2, true, d) asks for
    // length 3, no response, offset 2 and end of thread. On core 4 that is bit 31, function 6 <<
    // 24, 3 << 20 and 2 << 4, or 0x86300020. On core 7 the length moves to 3 << 25, the header bit
    // 19 is set and the function leaves the descriptor, which gives 0x86080020.
    const struct
    {
        const char* name;
        uint32_t core;
        std::function<GHAL3D::RETVAL(Library&, const SSIMD4InstructionData&)> emit;
        // For SendSample_l(1, 2, 3, 4, d) the arguments are sampler 1, binding 2, message length 3
        // and response length 4. On 4.0 they add up as 2 << 24, 3 << 20, 4 << 16, type 1 << 14, 1
        // << 8 and 2, or 0x02344102. On 5.75 they are 3 << 25, 4 << 20, header bit 19, type 2 <<
        // 12, 1 << 8 and 2, or 0x06482102.
        uint32_t descriptor;
        // Compared on core 7 alone; the 0 in the other rows is a filler that nothing reads.
        uint32_t sharedFunction575; // word 2 bits 28-31 on render core 7
    } cases[] = {
        // Envelope 4.x: function id 24-27, message length 20-23, response length 16-19.
        {"URB 5.75", 7, [](Library& l, const SSIMD4InstructionData& d) { return l.SendDataToURB(3, 0, 2, true, d); },
         0x86080020u, 6},
        {"URB 4.5", 4, [](Library& l, const SSIMD4InstructionData& d) { return l.SendDataToURB(3, 0, 2, true, d); },
         0x86300020u, 0},
        // Math, 4.0: function 0-3, shared function 1.
        {"Rsq 4.0", 3, [](Library& l, const SSIMD4InstructionData& d) { return l.SendRsq(d); }, 0x01110005u, 0},
        // 5.75: message length 25-28, response 20-24, function in the low byte.
        {"Sqrt 5.75", 7, [](Library& l, const SSIMD4InstructionData& d) { return l.SendSqrt(d); }, 0x02100004u, 1},
        // Sine and cosine give two rows.
        {"SinCos 4.5", 4, [](Library& l, const SSIMD4InstructionData& d) { return l.SendSinCos(d); }, 0x01120008u,
         0},
        // Signed quotient: integer type bit 4.
        {"IntDiv 4.5", 4,
         [](Library& l, SSIMD4InstructionData d) {
             // The lambda takes its data by value so that it can change the type, which the shared
             // const reference would forbid. The signed type adds bit 4 to the function code: 0xC
             // + 0x10 = 0x1C in the low byte.
             d.src[0].type = EU_REGISTER_TYPE_D;
             return l.SendIntDivQuotient(d);
         },
         0x0121001Cu, 0},
        // Data port read 4.5: binding 0-7, read type 11-13 (dual block 1 converts to 2), cache 14-15
        // (render 1, constant 3 converts to 0), shared function 4, one row each way.
        {"Constant dual block 4.5", 4,
         [](Library& l, const SSIMD4InstructionData& d) { return l.SendConstantBufferReadOWordDualBlock(3, 0, d); },
         0x04111003u, 0},
        {"Scratch dual block 4.5", 4,
         [](Library& l, const SSIMD4InstructionData& d) { return l.SendScratchSpaceReadOWordDualBlock(0, d); },
         0x041150FFu, 0},
        // Block read: read type 0 stays 0; control 2 in bits 8-10.
        {"Constant block 4.5", 4,
         [](Library& l, const SSIMD4InstructionData& d) { return l.SendConstantBufferReadOWordBlock(7, 2, d); },
         0x04110207u, 0},
        // 5.75 read: header bit 19, shared function 4 in the instruction.
        {"Constant dual block 5.75", 7,
         [](Library& l, const SSIMD4InstructionData& d) { return l.SendConstantBufferReadOWordDualBlock(3, 0, d); },
         0x02181003u, 4},
        // Sampler 4.0: binding 0-7, sampler 8-11, format 12-13, type 14-15 (1 with level of detail).
        {"Sample_l 4.0", 3,
         [](Library& l, const SSIMD4InstructionData& d) { return l.SendSample_l(1, 2, 3, 4, d); }, 0x02344102u, 0},
        // 5.75: type 12-15 (2 lod, 6 lod compare), SIMD mode 16-17 (0 SIMD4x2, 1 SIMD8), header 19.
        {"Sample_l 5.75", 7,
         [](Library& l, const SSIMD4InstructionData& d) { return l.SendSample_l(1, 2, 3, 4, d); }, 0x06482102u, 2},
        {"SIMD4x2 l_c 5.75", 7,
         [](Library& l, const SSIMD4InstructionData& d) { return l.SendSampleSIMD4x2_l_c(1, 2, 3, 4, d); },
         0x06486102u, 2},
        {"SIMD8 l_c 5.75", 7,
         [](Library& l, const SSIMD4InstructionData& d) { return l.SendSampleSIMD8_l_c(1, 2, 3, 4, d); },
         0x06496102u, 2},
    };
    for (const auto& c : cases)
    {
        CLibrary library(c.core);
        ASSERT_EQ(1u, c.emit(*library.operator->(), Data(10, 2, 3))) << c.name;
        const kerneltest::SKernelListing listing = library.Listing();
        ASSERT_FALSE(listing.instructions.empty()) << c.name;
        // A helper with two operands, such as the integer division, puts a move before its send,
        // so the send is looked up as the last instruction and not as the first.
        const auto& send = listing.instructions.back();
        EXPECT_EQ(49u, send.Opcode()) << c.name;
        EXPECT_EQ(c.descriptor, send.native.DW[3]) << c.name << std::hex << " got 0x" << send.native.DW[3];
        // Data leaves the message register at its default, which is 1.
        EXPECT_EQ(1u, send.Get(EUField::MessageRegister)) << c.name;
        if (c.core == 7)
        {
            EXPECT_EQ(c.sharedFunction575, send.Get(EUField::Gen5_75SharedFunctionId)) << c.name;
        }
    }
}

TEST(VertexShaderKernelLibrary, TwoOperandMessagesMoveTheSecondIntoTheNextMessageRegister)
{
    CLibrary library(3);
    SSIMD4InstructionData d = Data(10, 2, 3);
    // Any value other than the default of 1 would do; it shows that the second operand's register
    // is derived from this one and not fixed.
    d.messageRegister = 4;
    ASSERT_EQ(1u, library->SendPow(d));
    const kerneltest::SKernelListing listing = library.Listing();
    ASSERT_EQ(2u, listing.size());
    // The move has to come before the send, which consumes m4 and m5 together. Source 0 needs no
    // move of its own on this core, because the send carries it along; hence two instructions and
    // not three.
    EXPECT_EQ(1u, listing[0].Opcode()) << listing[0].Line();
    EXPECT_EQ(uint32_t(EU_REGISTER_FILE_MRF), listing[0].Get(EUField::DstRegFile));
    // Message register 4 plus one: r3 travels in m5, right behind the first operand in m4.
    EXPECT_EQ(5u, listing[0].Get(EUField::DstRegNum));
    EXPECT_EQ(3u, listing[0].Get(EUField::SrcField(0, EUField::Src::RegNum)));
    EXPECT_EQ(49u, listing[1].Opcode());
    EXPECT_EQ(4u, listing[1].Get(EUField::MessageRegister));
    // Power, message length 2, response 1, shared function 1.
    EXPECT_EQ(0x0121000Au, listing[1].native.DW[3]);
}

TEST(VertexShaderKernelLibrary, Generation6SendsReadTheirPayloadFromTheMessageRegister)
{
    // No implied move on render core 8: the header GRF is moved into m1, which the send reads.
    CLibrary library(8);
    ASSERT_EQ(1u, library->SendDataToURB(1, 0, 2, true, Data(0, 20)));
    const kerneltest::SKernelListing listing = library.Listing();
    // The same URB call gives a single send on core 4. Here the count of two is the explicit
    // header move followed by the send.
    ASSERT_EQ(2u, listing.size()) << listing.Text();
    EXPECT_EQ(1u, listing[0].Opcode());
    EXPECT_EQ(uint32_t(EU_REGISTER_FILE_MRF), listing[0].Get(EUField::DstRegFile));
    EXPECT_EQ(1u, listing[0].Get(EUField::DstRegNum));
    EXPECT_EQ(20u, listing[0].Get(EUField::SrcField(0, EUField::Src::RegNum)));
    EXPECT_EQ(49u, listing[1].Opcode());
    // The send names m1 as its source, not r20. If it still named the GRF, the preceding move
    // would serve nothing.
    EXPECT_EQ(uint32_t(EU_REGISTER_FILE_MRF), listing[1].Get(EUField::Src0RegFile));
    EXPECT_EQ(1u, listing[1].Get(EUField::SrcField(0, EUField::Src::RegNum)));
    // The URB in bits 24-27 of word 0; descriptor: end of thread, length 1 (25-28), header (19), offset 2.
    EXPECT_EQ(6u, listing[1].Get(EUField::Gen6SharedFunctionId));
    // 0x80000000 for end of thread, 1 << 25 for the length, 1 << 19 for the header and 2 << 4 for
    // the offset. The function sits in word 0 on this core, so bits 24-27 hold no function id
    // here.
    EXPECT_EQ(0x82080020u, listing[1].native.DW[3]);
}

TEST(VertexShaderKernelLibrary, MathOnACoreWithoutTheMathBoxEmitsNothing)
{
    CLibrary library(8);
    EXPECT_EQ(2u, library->SendInv(Data(10, 2)));
    // Worth its own check beside SendInv: this helper places a move for its second operand before
    // the send, and a refusal that came after that move would leave it in the stream.
    EXPECT_EQ(2u, library->SendPow(Data(10, 2, 3)));
    EXPECT_EQ(0u, library.Listing().size());
}

// What each step appends, and the opcodes and source registers that reach the stream.
struct SStep
{
    const char* name;
    std::function<GHAL3D::RETVAL(Library&)> emit;
};

// Boils a listing down to one word per instruction, so that an expected sequence can be written as
// a short list of strings. The exception is a read inserted for the workaround, which also names
// its register.
std::vector<std::string> Trace(kerneltest::SKernelListing listing)
{
    std::vector<std::string> trace;
    for (const auto& in : listing.instructions)
    {
        std::string line = in.Opcode() == 49 ? "send" : in.Opcode() == 1 ? "mov" : "op";
        // Architecture register 0 is the null register. A move into it throws the value away, so
        // its sole effect is to read the source; that tells an inserted read from a move the test
        // asked for, which stays "mov".
        if (in.Opcode() == 1 && in.Get(EUField::DstRegFile) == EU_REGISTER_FILE_ARF && in.Get(EUField::DstRegNum) == 0)
        {
            line = "read";
            line += " r";
            line += std::to_string(in.Get(EUField::SrcField(0, EUField::Src::RegNum)));
        }
        trace.push_back(line);
    }
    return trace;
}

// The rule under test: a GRF that a send names, as response or as header, stays pending until
// something reads it. If a later send wants it as its response while it is pending, the library
// first emits a move from it to the null register. In the first case inv(10, 2) leaves r10
// pending, so inv(10, 3) yields "read r10" ahead of its own send.
TEST(VertexShaderKernelLibrary, SendWorkaroundReadsGrfsAnEarlierSendNamedFirst)
{
    // The inner lambda captures by value because it runs long after the outer call has returned
    // and its parameters are gone.
    auto inv = [](uint32_t dst, uint32_t src) {
        return [dst, src](Library& l) { return l.SendInv(Data(dst, src)); };
    };
    auto move = [](uint32_t dst, uint32_t src) {
        return [dst, src](Library& l) { return l.Mov(Data(dst, src)); };
    };
    const struct
    {
        const char* name;
        bool workaround;
        // The steps of one case run on the same library, in this order, since the pending
        // registers carry over from one call to the next.
        std::vector<std::function<GHAL3D::RETVAL(Library&)>> steps;
        std::vector<std::string> trace;
    } cases[] = {
        {"same response register", true, {inv(10, 2), inv(10, 3)}, {"send", "read r10", "send"}},
        {"without the workaround", false, {inv(10, 2), inv(10, 3)}, {"send", "send"}},
        {"read in between", true, {inv(10, 2), move(11, 10), inv(10, 3)}, {"send", "mov", "send"}},
        // A write is not a read: the pending response still needs its read.
        {"written in between", true, {inv(10, 2), move(10, 4), inv(10, 3)}, {"send", "mov", "read r10", "send"}},
        // The earlier send's header register, named again as a response.
        {"header register", true, {inv(10, 2), inv(2, 3)}, {"send", "read r2", "send"}},
        // The send's own header read counts as the read.
        {"header read by the send", true, {inv(10, 2), inv(11, 10)}, {"send", "send"}},
        {"other registers", true, {inv(10, 2), inv(11, 3)}, {"send", "send"}},
        // Both registers of a two-row response.
        {"second response row", true,
         {[](Library& l) { return l.SendSinCos(Data(10, 2)); }, inv(11, 3)},
         {"send", "read r11", "send"}},
        // URB write from r20 as header, then a response into r20.
        {"URB header", true,
         {[](Library& l) { return l.SendDataToURB(1, 0, 0, false, Data(0, 20)); }, inv(20, 3)},
         {"send", "read r20", "send"}},
    };
    for (const auto& c : cases)
    {
        // A new library per case keeps registers left pending by one case from causing reads in
        // the next.
        CLibrary library(4, c.workaround);
        for (const auto& step : c.steps)
        {
            ASSERT_EQ(1u, step(*library.operator->())) << c.name;
        }
        // The whole sequence is compared, so a needless read fails the test just as an absent one
        // does.
        EXPECT_EQ(c.trace, Trace(library.Listing())) << c.name;
    }
}

// The last register accepted is r127. The limit applies to each row an instruction touches, not
// just to the register named: MoveDataToMRFRegisters(1, 126, 3) covers r126, r127 and r128 and is
// refused for its third row.
TEST(VertexShaderKernelLibrary, GrfsBeyondTheFlagsAreRefusedAndEmitNothing)
{
    const struct
    {
        const char* name;
        // The limit holds either way; the row without the workaround shows that the check doesn't
        // depend on it.
        bool workaround;
        std::function<GHAL3D::RETVAL(Library&)> emit;
        uint32_t result;
    } cases[] = {
        {"destination 127", true, [](Library& l) { return l.Mov(Data(127, 2)); }, 1},
        {"destination 128", true, [](Library& l) { return l.Mov(Data(128, 2)); }, 2},
        {"destination 128 without the workaround", false, [](Library& l) { return l.Mov(Data(128, 2)); }, 2},
        {"source 0 200", true, [](Library& l) { return l.Add(Data(5, 200, 3)); }, 2},
        {"source 1 255", true, [](Library& l) { return l.Add(Data(5, 2, 255)); }, 2},
        {"send response 128", true, [](Library& l) { return l.SendInv(Data(128, 2)); }, 2},
        // The second row would be r128; the second operand's move must not be left behind either.
        {"second response row 128", true, [](Library& l) { return l.SendSinCos(Data(127, 2)); }, 2},
        {"second operand 130", true, [](Library& l) { return l.SendPow(Data(10, 2, 130)); }, 2},
        // A one-operand message does not read source 1.
        {"unread source 1 of 200", true, [](Library& l) { return l.SendInv(Data(10, 2, 200)); }, 1},
        {"header 128", true, [](Library& l) { return l.SendDataToURB(1, 0, 0, false, Data(0, 128)); }, 2},
        {"address of r128", true, [](Library& l) { return l.SetAddressRegisterToIndexableRegister(0, Grf(128)); },
         2},
        {"rows to r128", true, [](Library& l) { return l.MoveDataToMRFRegisters(1, 126, 3); }, 2},
    };
    for (const auto& c : cases)
    {
        CLibrary library(4, c.workaround);
        EXPECT_EQ(c.result, c.emit(*library.operator->())) << c.name;
        // An accepted case emits instructions, so the empty stream is asked for after a refusal
        // alone. It catches helpers that check their registers after they have already written a
        // move.
        if (c.result != 1)
        {
            EXPECT_EQ(0u, library.Listing().size()) << c.name;
        }
    }
}

TEST(VertexShaderKernelLibrary, FlowControlCarriesPredicateFlagAndJump)
{
    CLibrary library(4);
    // The arguments are predicate control, inversion and flag sub-register. They are chosen to be
    // nonzero so that a dropped one is seen in the fields of listing[0].
    ASSERT_EQ(1u, library->If(EU_PREDICATE_CONTROL_ALIGN16_ANY4H, true, 1));
    ASSERT_EQ(1u, library->Else());
    ASSERT_EQ(1u, library->Endif());
    ASSERT_EQ(1u, library->Do());
    ASSERT_EQ(1u, library->Break(0, EU_PREDICATE_CONTROL_ALIGN16_X, false, 0));
    ASSERT_EQ(1u, library->While(0, EU_PREDICATE_CONTROL_ALIGN16_NORMAL, false, 0));
    ASSERT_EQ(1u, library->Nop());
    const kerneltest::SKernelListing listing = library.Listing();
    // In the order of the calls above, which is why Break (40) stands before While (39).
    const uint32_t opcodes[] = {34, 36, 37, 38, 40, 39, 126};
    // ASSERT, because the loop and the fixed indexes 0 and 4 below would run past the end of a
    // shorter listing.
    ASSERT_EQ(std::size(opcodes), listing.size()) << listing.Text();
    for (size_t i = 0; i < listing.size(); ++i)
    {
        EXPECT_EQ(opcodes[i], listing[i].Opcode()) << listing[i].Line();
    }
    EXPECT_EQ(6u, listing[0].Get(EUField::PredicateControl));
    EXPECT_EQ(1u, listing[0].Get(EUField::PredicateInverse));
    EXPECT_EQ(1u, listing[0].Get(EUField::FlagSubRegNum));
    EXPECT_EQ(1u, listing[0].Get(EUField::AccessMode));
    // Code 2 selects the x channel in Align16. Break is the fifth call, hence index 4.
    EXPECT_EQ(2u, listing[4].Get(EUField::PredicateControl));
    EXPECT_EQ(0u, listing[4].Get(EUField::PredicateInverse));
}

TEST(VertexShaderKernelLibrary, HelpersComputeOnTheTestEU)
{
    // r1 = (1, 2, 3, 4 | 5, 6, 7, 8), r2 = (2, 0.5, 4, 0.25 | ...).
    CLibrary library(4);
    SSIMD4InstructionData dot = Data(5, 1, 2);
    // Just x is written in each half. The dot product is formed separately for each row of four,
    // so the two results land in dwords 0 and 4 and the other dwords keep what they held.
    dot.writeMask = {0x1};
    ASSERT_EQ(1u, library->Dp4(dot)); // r5.x = 2 + 1 + 12 + 1 = 16; 10 + 3 + 28 + 2 = 43
    SSIMD4InstructionData swizzled = Data(6, 1);
    swizzled.src[0].swizzle = GHAL3D::SRC_SWIZZLE_WWWW;
    swizzled.src[0].negate = true;
    swizzled.writeMask = GHAL3D::DST_WRITE_MASK_XYZ;
    ASSERT_EQ(1u, library->Mov(swizzled)); // r6.xyz = -w
    ASSERT_EQ(1u, library->SendInv(Data(7, 2))); // r7 = 1 / r2
    SSIMD4InstructionData shift = Data(8, 3);
    ASSERT_EQ(1u, library->ShrImmUD(shift, 4, 0)); // r8 = r3 >> 4
    // Grf(9, 5) is dword 5 of r9, in the half that the next helper leaves alone, so neither move
    // overwrites the other and the remaining dwords show whether one wrote too much.
    ASSERT_EQ(1u, library->MoveImmUDOneChannel(Grf(9, 5), 0x1234u));
    ASSERT_EQ(1u, library->MovImmUDExecutionSize4(Data(9, 0), 7u)); // dwords 0-3 of r9
    eutest::CEUMachine m(4);
    ASSERT_TRUE(m.Load(library.Stream().GetLinearAddress(), library.Stream().GetTotal())) << m.LoadError();
    // The kernel has no send with end of thread, so the machine is told to treat running off the
    // last instruction as the end.
    m.SetEndAtProgramEnd(true);
    const float a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8] = {2, 0.5f, 4, 0.25f, 2, 0.5f, 4, 0.25f};
    for (unsigned i = 0; i < 8; ++i)
    {
        m.SetGrfFloat(1, i, a[i]);
        m.SetGrfFloat(2, i, b[i]);
        m.SetGrfDword(3, i, 0x100u * (i + 1));
        // The -1 in r5 and r6 and the 0xEE in r9 are backgrounds no helper produces. A channel
        // that still holds them after the run was masked out or outside the execution size.
        m.SetGrfFloat(5, i, -1.0f);
        m.SetGrfFloat(6, i, -1.0f);
        m.SetGrfDword(9, i, 0xEEu);
    }
    const eutest::SEURunResult run = m.Run();
    ASSERT_EQ(eutest::EEURunStatus::Ended, run.Status) << run.Message;
    const float dotExpected[8] = {16, -1, -1, -1, 43, -1, -1, -1};
    // The w swizzle takes the last channel of its own row, so the first half gets -4 and the
    // second -8, while w itself is masked out and keeps -1.
    const float swizzleExpected[8] = {-4, -4, -4, -1, -8, -8, -8, -1};
    const uint32_t r9Expected[8] = {7, 7, 7, 7, 0xEE, 0x1234, 0xEE, 0xEE};
    for (unsigned i = 0; i < 8; ++i)
    {
        EXPECT_FLOAT_EQ(dotExpected[i], m.GrfFloat(5, i)) << i;
        EXPECT_FLOAT_EQ(swizzleExpected[i], m.GrfFloat(6, i)) << i;
        EXPECT_FLOAT_EQ(1.0f / b[i], m.GrfFloat(7, i)) << i;
        // Dword 0 goes from 0x100 to 0x10 and dword 7 from 0x800 to 0x80.
        EXPECT_EQ((0x100u * (i + 1)) >> 4, m.GrfDword(8, i)) << i;
        EXPECT_EQ(r9Expected[i], m.GrfDword(9, i)) << i;
    }
}

TEST(VertexShaderKernelLibrary, IndirectAndArchitectureMoves)
{
    CLibrary library(4);
    ASSERT_EQ(1u, library->SetAddressRegisterToIndexableRegister(1, Grf(12, 4)));
    // The offset is given in bytes but encoded in units of sixteen, as Align16 addressing
    // requires: 32 becomes 2 here, and 16 becomes 1 in the next call.
    ASSERT_EQ(1u, library->MoveToIndirectDst(1, 32, Data(0, 3)));
    ASSERT_EQ(1u, library->MoveFromIndirectSrc(1, 16, Data(6, 0)));
    // The sub-register counts in units that depend on the helper. Here 2 is a word index, byte 4,
    // whereas the 4 in Grf(12, 4) above counts dwords and means byte 16.
    ASSERT_EQ(1u, library->MoveToFlagRegister(1, Grf(4, 2)));
    const kerneltest::SKernelListing listing = library.Listing();
    ASSERT_EQ(4u, listing.size());
    // mov (1) a0.1:uw 0x190 (r12 second half = 12 x 32 + 16), in both words of the immediate.
    EXPECT_EQ(uint32_t(EU_REGISTER_FILE_ARF), listing[0].Get(EUField::DstRegFile));
    // The upper four bits of an architecture register number choose the kind of register: 0x10 is
    // a0 here and 0x30 is f0 in the last instruction. The sub-register field counts bytes, so word
    // 1 reads back as 2.
    EXPECT_EQ(0x10u, listing[0].Get(EUField::DstRegNum));
    EXPECT_EQ(2u, listing[0].Get(EUField::DstSubReg));
    EXPECT_EQ(0x01900190u, listing[0].native.DW[3]) << listing[0].Line();
    // g[a0.1 + 32]: address mode bit, 2 sixteen-byte units.
    EXPECT_EQ(1u, listing[1].Get(EUField::DstAddrMode)) << listing[1].Line();
    EXPECT_EQ(2u, listing[1].Get(EUField::DstIndirectImm16));
    EXPECT_EQ(1u, listing[1].Get(EUField::DstIndirectAddrSubReg));
    EXPECT_EQ(1u, listing[2].Get(EUField::SrcField(0, EUField::Src::AddrMode))) << listing[2].Line();
    EXPECT_EQ(1u, listing[2].Get(EUField::SrcField(0, EUField::Src::IndirectImm16)));
    EXPECT_EQ(1u, listing[2].Get(EUField::SrcField(0, EUField::Src::IndirectAddrSubReg)));
    // mov (1) f0.1:uw r4.2:uw - the flag sub-register in bytes, the source word 2 at byte 4.
    EXPECT_EQ(0x30u, listing[3].Get(EUField::DstRegNum));
    EXPECT_EQ(2u, listing[3].Get(EUField::DstSubReg));
    EXPECT_EQ(4u, listing[3].Get(EUField::SrcField(0, EUField::Src::SubReg)));
    // Sub-registers 0 and 1 are the two words of f0, so 2 names a word beyond the flag and is
    // refused.
    EXPECT_EQ(2u, library->MoveToFlagRegister(2, Grf(4)));
}

} // namespace
