// Tests of the clipper kernel library's instruction operations: the flag word, the operations that
// ignore it, the conditional modifier bit, the packed vector immediate and the unresolved jump.
// Encodings are read back with the EU codec; values are checked by running in the test EU.
#include "GHAL3D/kernel/ClipperKernelLibrary.h"

#include "tests/kernel/support/KernelListing.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tools/EuInterpreter/EUMachine.h"

#include <gtest/gtest.h>

namespace
{

using GHAL3D::CGen4ClipperKernelLibrary;
using GHAL3D::Grf;
using namespace G4HDL;

class ClipperKernelLibrary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        caps = GHAL3D::MakeKernelHardwareCapabilities(3);
        stream->AddRef(); // the library releases one reference
        ASSERT_EQ(1u, CGen4ClipperKernelLibrary::Create(global.Get(), kerneltest::Platform(3), stream, caps,
                                                        library));
    }
    void TearDown() override
    {
        CGen4ClipperKernelLibrary::Delete(library);
        stream->Release();
    }

    kerneltest::SKernelListing Listing() { return kerneltest::KernelListing(*stream, 3); }
    // Runs what was appended on core 3 with r1 and r2 preset, the flag register given.
    void Run(eutest::CEUMachine& m, uint16_t f0_0, uint16_t f0_1)
    {
        ASSERT_TRUE(m.Load(stream->GetLinearAddress(), stream->GetTotal())) << m.LoadError();
        m.SetEndAtProgramEnd(true);
        for (unsigned d = 0; d < 8; ++d)
        {
            m.SetGrfDword(1, d, 1u << d);
            m.SetGrfDword(2, d, 0x100u << d);
            m.SetGrfDword(3, d, 0xDEADu);
        }
        m.SetFlag(0, f0_0);
        m.SetFlag(1, f0_1);
        const eutest::SEURunResult run = m.Run();
        ASSERT_EQ(eutest::EEURunStatus::Ended, run.Status) << run.Message;
    }

    kerneltest::CTestGlobalData global;
    GHAL3D::S3DKernelHardwareCapabilities caps;
    GHAL3D::CKernelProgramStream* stream = new GHAL3D::CKernelProgramStream();
    CGen4ClipperKernelLibrary* library = nullptr;
};

TEST_F(ClipperKernelLibrary, FlagWordSetsPredicateFlagAndSourceModifiers)
{
    const struct
    {
        unsigned int flags;
        uint32_t predicate, inverse, flagSubRegister, abs, negate;
    } cases[] = {
        {0x0, 0, 0, 0, 0, 0},    {0x1000, 1, 0, 0, 0, 0}, {0x4000, EU_PREDICATE_CONTROL_ALIGN1_ANY4H, 0, 0, 0, 0},
        {0x5000, 1, 0, 0, 0, 0}, {0x2000, 1, 1, 0, 0, 0}, {0x3000, 1, 1, 0, 0, 0},
        {0x6000, 1, 1, 0, 0, 0}, {0x1100, 1, 0, 1, 0, 0}, {0x1, 0, 0, 0, 1, 0},
        {0x4, 0, 0, 0, 0, 1},    {0x5, 0, 0, 0, 1, 1},    {0x80000, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ(1u, library->InsMove<float>(Grf(3), Grf(1), 8, c.flags));
    }
    const kerneltest::SKernelListing listing = Listing();
    ASSERT_EQ(std::size(cases), listing.size());
    for (size_t i = 0; i < listing.size(); ++i)
    {
        const auto& c = cases[i];
        EXPECT_EQ(c.predicate, listing[i].Get(EUField::PredicateControl)) << std::hex << c.flags;
        EXPECT_EQ(c.inverse, listing[i].Get(EUField::PredicateInverse)) << std::hex << c.flags;
        EXPECT_EQ(c.flagSubRegister, listing[i].Get(EUField::FlagSubRegNum)) << std::hex << c.flags;
        EXPECT_EQ(c.abs, listing[i].Get(EUField::SrcField(0, EUField::Src::Abs))) << std::hex << c.flags << listing[i].Line();
        EXPECT_EQ(c.negate, listing[i].Get(EUField::SrcField(0, EUField::Src::Negate))) << std::hex << c.flags;
        EXPECT_EQ(1u, listing[i].Get(EUField::MaskControl));
    }
}

TEST_F(ClipperKernelLibrary, OrIgnoresItsFlagsAndReadsElementZeroOfBothSources)
{
    // The predicate and negate bits would suppress or change the write if they were applied.
    ASSERT_EQ(1u, library->InsOr(Grf(3), Grf(1), Grf(2), 4, 0x100C | 0x1000));
    const kerneltest::SKernelListing listing = Listing();
    ASSERT_EQ(1u, listing.size());
    EXPECT_EQ(0u, listing[0].Get(EUField::PredicateControl)) << listing[0].Line();
    eutest::CEUMachine m(3);
    Run(m, 0, 0);
    for (unsigned d = 0; d < 4; ++d)
    {
        EXPECT_EQ(0x101u, m.GrfDword(3, d)) << d;
    }
    EXPECT_EQ(0xDEADu, m.GrfDword(3, 4));
}

TEST_F(ClipperKernelLibrary, SelectAlwaysPredicatesOnF0_0Normal)
{
    // f0.0 selects source 0, f0.1 (clear) would select source 1; 0x2100 asks for inverted f0.1.
    ASSERT_EQ(1u, library->InsSelect<unsigned short>(Grf(3), Grf(1), Grf(2), 1, 0x2100));
    const kerneltest::SKernelListing listing = Listing();
    ASSERT_EQ(1u, listing.size());
    EXPECT_EQ(1u, listing[0].Get(EUField::PredicateControl));
    EXPECT_EQ(0u, listing[0].Get(EUField::PredicateInverse));
    EXPECT_EQ(0u, listing[0].Get(EUField::FlagSubRegNum));
    // Word 0 of r3 (0xDEAD before): r1.0 with f0.0 set, r2.0 with only f0.1 set.
    eutest::CEUMachine chosen(3), other(3);
    Run(chosen, 1, 0);
    Run(other, 0, 1);
    EXPECT_EQ(0x00000001u, chosen.GrfDword(3, 0)) << std::hex << chosen.GrfDword(3, 0);
    EXPECT_EQ(0x00000100u, other.GrfDword(3, 0)) << std::hex << other.GrfDword(3, 0);
}

TEST_F(ClipperKernelLibrary, AddImmediateWritesItsConditionOnlyWithTheConditionalBit)
{
    // r1.0 = 1: 1 + 0 is not zero, so nz sets the flag; the second add leaves the flag alone.
    ASSERT_EQ(1u, library->InsAddImmediate<int>(Grf(3), Grf(1), 0, 1, 0x100000, EU_CONDITIONAL_MODIFIER_NZ));
    ASSERT_EQ(1u, library->InsAddImmediate<int>(Grf(3, 1), Grf(1, 1), -2, 1, 0, EU_CONDITIONAL_MODIFIER_NZ));
    const kerneltest::SKernelListing listing = Listing();
    ASSERT_EQ(2u, listing.size());
    EXPECT_EQ(uint32_t(EU_CONDITIONAL_MODIFIER_NZ), listing[0].Get(EUField::ConditionalModifier));
    EXPECT_EQ(0u, listing[1].Get(EUField::ConditionalModifier));
    eutest::CEUMachine m(3);
    Run(m, 0, 0);
    EXPECT_EQ(1u, m.GrfDword(3, 0));
    EXPECT_EQ(0u, m.GrfDword(3, 1));
    EXPECT_EQ(1u, m.Flag(0) & 1u);
}

TEST_F(ClipperKernelLibrary, VectorImmediateGivesSignedFloatElements)
{
    ASSERT_EQ(1u, library->InsMoveVectorImmediate(Grf(3), 0xFF01FF01u, 4, EU_REGISTER_TYPE_F, 0));
    ASSERT_EQ(1u, library->InsMoveVectorImmediate(Grf(3, 4), 0x00030000u, 4, EU_REGISTER_TYPE_F, 0));
    eutest::CEUMachine m(3);
    Run(m, 0, 0);
    const float expected[8] = {1.0f, -1.0f, 1.0f, -1.0f, 0.0f, 0.0f, 3.0f, 0.0f};
    for (unsigned d = 0; d < 8; ++d)
    {
        EXPECT_EQ(expected[d], m.GrfFloat(3, d)) << d;
    }
}

TEST_F(ClipperKernelLibrary, JumpCarriesItsLabelUntilResolution)
{
    ASSERT_EQ(1u, library->InsJump(240, 0x1000));
    const kerneltest::SKernelListing listing = Listing();
    ASSERT_EQ(1u, listing.size());
    EXPECT_EQ(uint32_t(EU_OPCODE_JMPI), listing[0].Opcode());
    EXPECT_EQ(1u, listing[0].Get(EUField::PredicateControl));
    EXPECT_EQ(0u, listing[0].Get(EUField::PredicateInverse));
    EXPECT_EQ(0u, listing[0].Get(EUField::MaskControl));
    EXPECT_EQ(240u, listing[0].native.DW[3]);
}

} // namespace
