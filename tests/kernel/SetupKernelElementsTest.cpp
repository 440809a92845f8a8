// Tests of the setup kernel program's attribute rules: vertex output slots, the element records, the
// default register and constant colours, fog without a carrier, back colours, perspective masks and the
// registers per vertex.
#include "tests/kernel/support/KernelListing.h"
#include "tests/kernel/support/SetupKernelKeys.h"

#include <gtest/gtest.h>

namespace kerneltest
{
namespace
{

using GHAL3D::CGen4SetupKernelProgram;
using GHAL3D::RETVAL_SUCCESS;

TEST(SetupKernelElements, SlotsFollowThePresentOutputsAndMakeRoomForAPointCoordinate)
{
    struct Case
    {
        const char* name;
        bool pointCoordinate;
        uint32_t slots[4];
        uint32_t readLength;
    };
    const Case cases[] = {
        {"plain", false, {0, 1, 0xFFFFFFFF, 2}, 2},
        {"point coordinate not carried", true, {1, 2, 0xFFFFFFFF, 3}, 2},
    };
    for (const Case& c : cases)
    {
        CSetupKey key;
        key.Class(2).Output(0, 1).Output(1, 12).Output(3, 8).Input(1, 12, 3).Input(3, 8, 3);
        if (c.pointCoordinate)
        {
            key.Input(4, 26, 5);
        }
        CSetupProgramHolder program(3, key);
        ASSERT_EQ(RETVAL_SUCCESS, program.Result()) << c.name;
        for (uint32_t v = 0; v < 4; ++v)
        {
            EXPECT_EQ(c.slots[v], program->Slot(v)) << c.name << " output " << v;
        }
        EXPECT_EQ(c.readLength, program->GetURBEntryReadLength()) << c.name; // N = 3 or 4
        // Records: position, colour, texture (and the point coordinate).
        ASSERT_EQ(c.pointCoordinate ? 4u : 3u, program->ElementCount()) << c.name;
        const uint32_t shift = c.pointCoordinate ? 1 : 0;
        EXPECT_EQ((1 + shift) / 2, program->Element(1).RegisterOffset) << c.name;
        EXPECT_EQ((1 + shift) % 2 != 0 ? 4u : 0u, program->Element(1).SubRegister) << c.name;
        EXPECT_EQ((2 + shift) / 2, program->Element(2).RegisterOffset) << c.name;
        EXPECT_EQ((2 + shift) % 2 != 0 ? 4u : 0u, program->Element(2).SubRegister) << c.name;
        if (c.pointCoordinate)
        {
            EXPECT_EQ(1u, program->Element(3).PointCoordinate);
        }
    }
}

TEST(SetupKernelElements, PositionInputTakesRecordZero)
{
    CSetupKey key;
    key.Class(2).Output(0, 1).Output(1, 12).Input(0, 1, 5).Input(1, 12, 3);
    CSetupProgramHolder program(3, key);
    ASSERT_EQ(RETVAL_SUCCESS, program.Result());
    ASSERT_EQ(2u, program->ElementCount());
    EXPECT_EQ(0u, program->Element(0).PixelInputIndex);
    EXPECT_EQ(1u, program->Element(1).PixelInputIndex);
}

TEST(SetupKernelElements, AbsentOutputsReadTheDefaultRegisterOrTheConstantColours)
{
    struct Case
    {
        const char* name;
        uint32_t usage;
        bool curbe;         // read from the constant register
        uint32_t subRegister;
    };
    const Case cases[] = {
        {"texture coordinate", 8, false, 0},
        {"colour", 12, true, 0},
        {"secondary colour", 13, true, 4},
    };
    for (const Case& c : cases)
    {
        CSetupKey key;
        key.Class(2).Output(0, 1).Input(2, c.usage, 3);
        CSetupProgramHolder program(3, key);
        ASSERT_EQ(RETVAL_SUCCESS, program.Result()) << c.name;
        ASSERT_EQ(2u, program->ElementCount()) << c.name;
        const GHAL3D::SGen4SetupVertexElement& element = program->Element(1);
        EXPECT_EQ(1u, element.Default) << c.name;
        EXPECT_EQ(1u, element.ConstantSource) << c.name;
        EXPECT_EQ(0u, element.PerVertexConstant) << c.name;
        EXPECT_EQ(c.subRegister, element.SubRegister) << c.name;
        EXPECT_EQ(c.curbe ? 1u : 0u, program->CurbeVectorCount()) << c.name;
        EXPECT_EQ(c.curbe ? 1u : 0u, program->GetConstantURBEntryReadLength()) << c.name;
        EXPECT_EQ(c.curbe ? 1u : 0u, program->GetConstantURBEntryReadMask()) << c.name;
        if (c.curbe)
        {
            // The constant register sits right after the payload, the vertex data after it.
            EXPECT_EQ(3u, element.RegisterOffset) << c.name;
            EXPECT_EQ(4u, program->FirstVertexRegister()) << c.name;
        }
        else
        {
            // N = 1, R = 1: vertices r3-r5, D r6, the default register r7 filled with (0, 0, 0, 1).
            EXPECT_EQ(7u, element.RegisterOffset) << c.name;
            const SKernelListing listing = KernelListing(*program->GetProgram(), 3);
            ASSERT_GT(listing.size(), 1u);
            EXPECT_EQ(0u, listing[1].Line().find("mov (4) r7.0<1>:f 0x30000000:vf")) << listing[1].Line();
        }
    }
}

TEST(SetupKernelElements, FogWithoutACarrierReadsTheSecondaryConstant)
{
    CSetupKey key;
    key.Class(2).Output(0, 1).Output(1, 12).Input(1, 12, 3).Fog(5);
    CSetupProgramHolder program(3, key);
    ASSERT_EQ(RETVAL_SUCCESS, program.Result());
    ASSERT_EQ(3u, program->ElementCount());
    const GHAL3D::SGen4SetupVertexElement& fog = program->Element(2);
    EXPECT_EQ(1u, fog.FogSource);
    EXPECT_EQ(5u, fog.PixelInputIndex);
    EXPECT_EQ(0u, fog.VertexOutputIndex);
    EXPECT_EQ(1u, fog.ConstantSource);
    EXPECT_EQ(3u, fog.RegisterOffset);
    EXPECT_EQ(4u, fog.SubRegister);
    EXPECT_EQ(1u, program->CurbeVectorCount());
}

TEST(SetupKernelElements, ConstantColourReplacesOnlyTheColourComponentsOfEachVertex)
{
    CSetupKey key;
    key.Class(2).Output(0, 1).Output(1, 12).Input(1, 12, 3).ConstantColor();
    CSetupProgramHolder program(3, key);
    ASSERT_EQ(RETVAL_SUCCESS, program.Result());
    EXPECT_EQ(1u, program->Element(1).Default);
    EXPECT_EQ(0u, program->Element(1).ConstantSource) << "the vertex data is overwritten in place";
    const SKernelListing listing = KernelListing(*program->GetProgram(), 3);
    // Constant register r3, vertices r4-r6: f0.0 = the colour components, then one copy per vertex.
    EXPECT_EQ("mov (1) f0.0<1>:uw 0x000F:uw { Align1 }", listing[2].Line());
    for (uint32_t k = 0; k < 3; ++k)
    {
        EXPECT_EQ(0u, listing[3 + k].Line().find("(+f0.0.xyzw ) mov (4) r" + std::to_string(4 + k) +
                                                 ".4<1>:f r3.0<4;4,1>:f"))
            << listing[3 + k].Line();
    }
}

TEST(SetupKernelElements, TwoSidedColourWithoutABackOutputKeepsTheFront)
{
    CSetupKey key;
    key.Class(2).Output(0, 1).Output(1, 12).Input(1, 12, 3).TwoSided();
    CSetupProgramHolder program(3, key);
    ASSERT_EQ(RETVAL_SUCCESS, program.Result());
    const GHAL3D::SGen4SetupVertexElement& color = program->Element(1);
    EXPECT_EQ(1u, color.FrontColor);
    EXPECT_EQ(color.RegisterOffset, color.BackColorRegister);
    EXPECT_EQ(color.SubRegister, color.BackColorSubRegister);
}

TEST(SetupKernelElements, PerspectiveMaskFollowsTheResolvedModes)
{
    struct Case
    {
        const char* name;
        uint32_t usage, mode, textureDefault;
        uint32_t mask;
    };
    const Case cases[] = {
        {"texture, default mode resolved to 3", 8, 1, 3, 0x0F},
        {"texture, default mode resolved to 5", 8, 1, 5, 0x00},
        {"texture, centroid perspective", 8, 4, 0, 0x0F},
        {"texture, flat", 8, 2, 0, 0x00},
        {"position never", 1, 3, 0, 0x00},
    };
    for (const Case& c : cases)
    {
        CSetupKey key;
        key.Class(2).Output(0, 1).Output(1, c.usage).Input(1, c.usage, c.mode).TextureDefault(c.textureDefault);
        CSetupProgramHolder program(3, key);
        ASSERT_EQ(RETVAL_SUCCESS, program.Result()) << c.name;
        EXPECT_EQ(c.mask, program->PerspectiveCorrectionMask(1, 1, 0, CGen4SetupKernelProgram::kNoPixelInput, 0x0F))
            << c.name;
    }
}

TEST(SetupKernelElements, NineOutputsNeedFiveRegistersPerVertex)
{
    CSetupKey key;
    key.Class(2).Output(0, 1);
    for (uint32_t v = 1; v < 9; ++v)
    {
        key.Output(v, 8, v).Input(v, 8, 3, v);
    }
    CSetupProgramHolder program(3, key);
    ASSERT_EQ(RETVAL_SUCCESS, program.Result());
    EXPECT_EQ(5u, program->GetURBEntryReadLength());
    EXPECT_EQ(3u, program->FirstVertexRegister());
    // 15 vertex registers r3-r17, D r18, barycentric r19-r21, six working registers r22-r27.
    EXPECT_EQ(28u, program->GetGRFRegisterCount());
    EXPECT_EQ(5u * 4u, program->GetURBAllocationSize());
}

} // namespace
} // namespace kerneltest
