// Tests of the setup kernel library: creation by render core, the URB write of each generation class,
// the counted and indexed jumps and the predicated arithmetic.
#include "GHAL3D/kernel/Gen4SetupKernelLibrary.h"
#include "tests/kernel/support/KernelListing.h"
#include "tests/kernel/support/TestKernelLibrary.h"

#include <gtest/gtest.h>

namespace kerneltest
{
namespace
{

using namespace G4HDL;
using GHAL3D::CGen4SetupKernelLibrary;
using GHAL3D::Grf;

// Each test builds a setup kernel library for one render core over a fresh program stream, makes a
// call or a few, and decodes that stream to compare raw words, fields or text. The holder ties the
// pieces together: its constructor creates the stream and then the library that writes to it, and
// its destructor takes them down in reverse order. The result of the creation is kept instead of
// asserted, so a test can expect a failure. The library pointer is null after a failed creation,
// so its calls need a supported core.
class CSetupLibraryHolder
{
public:
    explicit CSetupLibraryHolder(uint32_t core)
        : m_Capabilities(GHAL3D::MakeKernelHardwareCapabilities(core))
    {
        // The holder takes its own reference on the stream and gives it back in the destructor, so
        // the stream can still be decoded for as long as the holder lives.
        m_pStream = new GHAL3D::CKernelProgramStream();
        m_pStream->AddRef();
        m_Result = CGen4SetupKernelLibrary::Create(m_Global.Get(), Platform(core), m_pStream, m_Capabilities,
                                                   m_pLibrary);
    }
    ~CSetupLibraryHolder()
    {
        // The library goes before the stream it writes to. For cores 0, 5, 10 and 12 the pointer
        // passed here is null.
        CGen4SetupKernelLibrary::Delete(m_pLibrary);
        m_pStream->Release();
    }
    // A copy would delete the same library and release the same stream reference a second time.
    CSetupLibraryHolder(const CSetupLibraryHolder&) = delete;
    CSetupLibraryHolder& operator=(const CSetupLibraryHolder&) = delete;

    GHAL3D::RETVAL Result() const { return m_Result; }
    CGen4SetupKernelLibrary* operator->() const { return m_pLibrary; }
    CGen4SetupKernelLibrary* Get() const { return m_pLibrary; }
    GHAL3D::CKernelProgramStream& Stream() { return *m_pStream; }

private:
    GHAL3D::S3DKernelHardwareCapabilities m_Capabilities;
    CTestGlobalData m_Global;
    GHAL3D::CKernelProgramStream* m_pStream = nullptr;
    CGen4SetupKernelLibrary* m_pLibrary = nullptr;
    GHAL3D::RETVAL m_Result = 0;
};

TEST(SetupKernelLibrary, CreateChoosesTheClassOfTheRenderCore)
{
    // These cores have no setup library: creation must report a plain failure and leave the
    // pointer null.
    for (uint32_t core : {0u, 5u, 10u, 12u})
    {
        CSetupLibraryHolder library(core);
        EXPECT_EQ(GHAL3D::RETVAL_FAILURE, library.Result()) << core;
        EXPECT_EQ(nullptr, library.Get()) << core;
    }
    struct Case
    {
        uint32_t core, payload;
        bool gen4_0, gen5_75;
    };
    for (const Case& c : {Case{3, 3, true, false}, Case{4, 3, false, false}, Case{6, 3, false, false},
                          Case{7, 4, false, true}, Case{8, 3, false, false}})
    {
        CSetupLibraryHolder library(c.core);
        ASSERT_EQ(GHAL3D::RETVAL_SUCCESS, library.Result()) << c.core;
        EXPECT_EQ(c.payload, library->GetPayloadRegisterCount()) << c.core;
        EXPECT_EQ(c.gen4_0, dynamic_cast<GHAL3D::CGen4_0SetupKernelLibrary*>(library.Get()) != nullptr) << c.core;
        EXPECT_EQ(c.gen5_75, dynamic_cast<GHAL3D::CGen5_75SetupKernelLibrary*>(library.Get()) != nullptr) << c.core;
        // Core 7 has to pass this cast as well as the one above, so its class derives from the
        // class the other later cores use. Only core 3 stands outside that branch.
        EXPECT_EQ(!c.gen4_0, dynamic_cast<GHAL3D::CGen4_5SetupKernelLibrary*>(library.Get()) != nullptr) << c.core;
        EXPECT_EQ(c.core == 3 ? 4u : 3u, library->UrbWriteStride()) << c.core;
    }
}

TEST(SetupKernelLibrary, UrbWriteCarriesTheHeaderAndDataWithTheClassSwizzle)
{
    struct Case
    {
        uint32_t core, descriptor;
    };
    // The last argument of the write, 6, shows up as 0x60 in each descriptor. Cores 3 and 4 differ
    // by 0x800 alone, while core 7 uses another message layout.
    for (const Case& c : {Case{3, 0x8640C860u}, Case{4, 0x8640C060u}, Case{6, 0x8640C060u}, Case{7, 0x8808C060u}})
    {
        CSetupLibraryHolder library(c.core);
        ASSERT_EQ(GHAL3D::RETVAL_SUCCESS, library->WriteUrb(3, true, true, 6)) << c.core;
        const SKernelListing listing = KernelListing(library.Stream(), c.core);
        ASSERT_EQ(1u, listing.size());
        const SListedInstruction& send = listing[0];
        EXPECT_EQ(uint32_t(EU_OPCODE_SEND), send.Opcode());
        EXPECT_EQ(c.descriptor, send.native.DW[3]) << c.core;
        EXPECT_EQ(1u, send.Get(EUField::MessageRegister)) << c.core;
        // The execution size is stored as a power of two, so 3 means 8 channels.
        EXPECT_EQ(3u, send.Get(EUField::ExecSize));
        EXPECT_EQ(uint32_t(EU_REGISTER_FILE_ARF), send.Get(EUField::DstRegFile));
        EXPECT_EQ(0u, send.Get(EUField::DstRegNum)) << "null destination";
        EXPECT_EQ(0u, send.Get(EUField::SrcField(0, EUField::Src::RegNum))) << "r0 header";
        // Core 7 keeps the shared function id in a field of its own, outside the descriptor. On
        // the other cores the same field must stay 0.
        EXPECT_EQ(c.core == 7 ? 6u : 0u, send.Get(EUField::Gen5_75SharedFunctionId)) << c.core;
    }
}

TEST(SetupKernelLibrary, CountedJumpScalesByTheJumpUnitAndIsRefusedOnGeneration6)
{
    CSetupLibraryHolder core7(7);
    ASSERT_EQ(GHAL3D::RETVAL_SUCCESS, core7->IndexedJump(5u));
    const SKernelListing listing = KernelListing(core7.Stream(), 7);
    ASSERT_EQ(1u, listing.size());
    EXPECT_EQ(uint32_t(EU_OPCODE_JMPI), listing[0].Opcode());
    // On core 7 a full instruction counts as two jump units, so skipping 5 instructions is written
    // as 10. On core 3 the same call writes 5.
    EXPECT_EQ(10u, listing[0].native.DW[3]);
    // 0xA0 is the instruction pointer's register number, listed as ip.
    EXPECT_EQ(0xA0u, listing[0].Get(EUField::DstRegNum));

    CSetupLibraryHolder core3(3);
    ASSERT_EQ(GHAL3D::RETVAL_SUCCESS, core3->IndexedJump(5u));
    EXPECT_EQ(5u, KernelListing(core3.Stream(), 3)[0].native.DW[3]);

    CSetupLibraryHolder core8(8);
    EXPECT_EQ(GHAL3D::RETVAL_FAILURE, core8->IndexedJump(5u));
    // A refused jump must leave nothing behind in the stream. Core 8 does have a library, so the
    // failure comes from the call and not from the creation.
    EXPECT_EQ(0u, core8.Stream().GetTotal());
}

TEST(SetupKernelLibrary, PredicatedSubtractIsAnAddOfTheNegatedSecondSource)
{
    CSetupLibraryHolder library(3);
    ASSERT_EQ(GHAL3D::RETVAL_SUCCESS, library->Subtract(Grf(10), Grf(14), Grf(13), 1));
    ASSERT_EQ(GHAL3D::RETVAL_SUCCESS, library->Subtract(Grf(10), Grf(14), Grf(13), 0));
    const SKernelListing listing = KernelListing(library.Stream(), 3);
    ASSERT_EQ(2u, listing.size());
    // The result is r14 - r13, formed as r14 + (-r13), so the negate bit belongs on the second
    // source only. The last argument selects the predicate: 1 sets it here and 0 leaves it off in
    // the second listing.
    EXPECT_EQ("(+f0.0.xyzw ) add (8) r10.0<1>:f r14.0<8;8,1>:f -r13.0<8;8,1>:f { Align1 }", listing[0].Line());
    EXPECT_EQ(1u, listing[0].Get(EUField::PredicateControl));
    EXPECT_EQ(0u, listing[0].Get(EUField::PredicateInverse));
    EXPECT_EQ(0u, listing[0].Get(EUField::SrcField(0, EUField::Src::Negate)));
    EXPECT_EQ(1u, listing[0].Get(EUField::SrcField(1, EUField::Src::Negate)));
    EXPECT_EQ(0u, listing[1].Get(EUField::PredicateControl));
}

TEST(SetupKernelLibrary, FlagAndMaskOperations)
{
    CSetupLibraryHolder library(3);
    ASSERT_EQ(GHAL3D::RETVAL_SUCCESS, library->SetFlagRegister(0, 0, 0x0F));
    // The AND result goes to the null register, so the flag set by the nonzero condition is all
    // that remains of it.
    ASSERT_EQ(GHAL3D::RETVAL_SUCCESS,
              library->AndRegisterImmediate(GHAL3D::NULL_REGISTER, Grf(1), 0x20000, 4, 0, 1, 0,
                                            EU_CONDITIONAL_MODIFIER_NZ, 0));
    // The final true inverts the predicate: the copy runs in the channels whose flag bit is clear,
    // listed as -f0.0.
    ASSERT_EQ(GHAL3D::RETVAL_SUCCESS, library->Copy(Grf(5, 4), Grf(3, 4), 4, 4, 4, 1, EU_REGISTER_TYPE_F, 1, true));
    ASSERT_EQ(GHAL3D::RETVAL_SUCCESS, library->CopyImmediate(Grf(6, 3), 2.0f, 5));
    const SKernelListing listing = KernelListing(library.Stream(), 3);
    ASSERT_EQ(4u, listing.size());
    EXPECT_EQ("mov (1) f0.0<1>:uw 0x000F:uw { Align1 }", listing[0].Line());
    EXPECT_EQ("and.nz.f0.0 (4) null.0<1>:d r1.0<0;1,0>:d 0x00020000:d { Align1 }", listing[1].Line());
    EXPECT_EQ("(-f0.0.xyzw ) mov (4) r5.4<1>:f r3.4<4;4,1>:f { Align1 }", listing[2].Line());
    EXPECT_EQ(0x40000000u, listing[3].native.DW[3]);
    // The subregister field counts bytes, so dword 5 gives 5 * 4 = 20. The dword 3 in Grf(6, 3)
    // would have given 12, so the argument replaces it.
    EXPECT_EQ(20u, listing[3].Get(EUField::DstSubReg)) << "the third argument is the destination dword";
}

} // namespace
} // namespace kerneltest
