// The pixel thread payload the program lays out (registers from r0 up, as the windower dispatches
// them), the constant rows it asks for and the setup data it reads.
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "tests/programs/support/PixelProgramFixture.h"

#include <gtest/gtest.h>

using namespace GHAL3D;
using namespace programstest;

namespace
{

constexpr const char* kConstantColour = "mov o0, l(1, 0, 0, 1)\nret\nend";

void ColourOutput(CPixelProgramFixture& f)
{
    f.Shader().DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
    SetKeyBit(f.Key(), 3, 21);
    // Default interpolation of colours and texture coordinates: perspective (3).
    for (unsigned int bit : {11u, 12u, 15u, 16u})
    {
        SetKeyBit(f.Key(), 3, bit);
    }
}

struct STableDeleter
{
    void operator()(CGen4PixelShaderSymbolTable* t) const { CGen4PixelShaderSymbolTable::Delete(t); }
};
using CTable = std::unique_ptr<CGen4PixelShaderSymbolTable, STableDeleter>;

CTable LoadTable(const CPixelProgramFixture& f, unsigned int halves, unsigned int width)
{
    CGen4PixelShaderSymbolTable* t = nullptr;
    EXPECT_EQ(RETVAL_SUCCESS, CGen4PixelShaderSymbolTable::Create(halves, width, 1, 1, 1, 0, t));
    if (t != nullptr)
    {
        EXPECT_EQ(RETVAL_SUCCESS, f.Program()->LoadShaderSymbolTable(t));
    }
    return CTable(t);
}

// Source depth and W (key bit 0), destination stencil (bit 3) and destination depth (bit 2) behind
// the header and the pixel coordinates: r2-r3, r4, r5-r6; 7 registers raised to 8, the dispatch start
// of one half. Two halves: 1 + 2 x (3 + 1 + 2) = 13, raised to 16, halved: 8 again.
TEST(PixelProgramPayload, DepthStencilAndDestinationDepth)
{
    CPixelProgramFixture f(4);
    ColourOutput(f);
    for (unsigned int bit : {0u, 2u, 3u})
    {
        SetKeyBit(f.Key(), 3, bit);
    }
    ASSERT_TRUE(f.Assemble(kConstantColour));
    ASSERT_EQ(RETVAL_SUCCESS, f.Compile());
    EXPECT_EQ(8u, f.Program()->GetDispatchGRFStartRegister(1));
    EXPECT_EQ(8u, f.Program()->GetDispatchGRFStartRegister(2));
    EXPECT_EQ(0u, f.Program()->GetDispatchGRFStartRegister(3));
    const CTable t = LoadTable(f, 1, 1);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(0u, t->m_HeaderRegister);
    EXPECT_EQ(1u, t->m_DispatchRegisters[0]);
    EXPECT_EQ(2u, t->m_DepthPayload[0][0]);
    EXPECT_EQ(3u, t->m_DepthPayload[0][1]);
    EXPECT_EQ(4u, t->m_AntialiasPayload[0]);
    EXPECT_EQ(5u, t->m_SecondPayload[0][0]);
    EXPECT_EQ(6u, t->m_SecondPayload[0][1]);
    // No constant rows: the position setup register is the first after the payload.
    EXPECT_EQ(8u, t->m_SetupRegisters[3]);
    const CTable two = LoadTable(f, 2, 2);
    ASSERT_NE(nullptr, two);
    EXPECT_EQ(7u, two->m_DispatchRegisters[1]) << "the second half after the first half's six registers";
    EXPECT_EQ(16u, two->m_SetupRegisters[3]);
}

// With workaround 14.4 the 32-pixel kernel needs a dispatch start below 8: this payload's 8 refuses it.
TEST(PixelProgramPayload, LateDispatchStartRefusesThirtyTwoPixels)
{
    for (const bool workaround : {false, true})
    {
        SCOPED_TRACE(workaround);
        CPixelProgramFixture f(4);
        ColourOutput(f);
        for (unsigned int bit : {0u, 2u, 3u})
        {
            SetKeyBit(f.Key(), 3, bit);
        }
        if (workaround)
        {
            f.GlobalData().SetWorkaround(14, 4);
        }
        ASSERT_TRUE(f.Assemble(kConstantColour));
        ASSERT_EQ(RETVAL_SUCCESS, f.Compile());
        EXPECT_TRUE(f.Program()->CompiledFor16PixelDispatch());
        EXPECT_EQ(!workaround, f.Program()->CompiledFor32PixelDispatch());
        EXPECT_EQ(workaround ? 8u : 8u, f.Program()->GetURBPayloadStartRegister());
    }
}

// Constant rows: row 0 the position row, row 1 the fog row, then two constant registers per row;
// rows skipped before the first row read count in the offset.
TEST(PixelProgramPayload, ConstantRows)
{
    const struct
    {
        const char* name;
        std::vector<unsigned int> constants;
        bool position;
        bool fog;
        uint32_t offset, length, mask;
    } cases[] = {
        {"nothing", {}, false, false, 0, 0, 0},
        {"only c4", {4}, false, false, 4, 1, 0x10},
        {"position and c1", {1}, true, false, 0, 3, 0x7},
        {"fog alone", {}, false, true, 1, 1, 0x2},
        {"c0 and c5", {0, 5}, false, false, 2, 3, 0x1C},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CPixelProgramFixture f(7);
        ColourOutput(f);
        for (unsigned int k : c.constants)
        {
            f.Shader().DeclareConstantRegister(k);
        }
        if (c.position)
        {
            f.Shader().DeclareInput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW, SHADER_INTERPOLATION_DEFAULT);
        }
        if (c.fog)
        {
            // Fog on, its coordinate interpolated in perspective (bits 28-31: 3).
            for (unsigned int bit : {6u, 28u, 29u})
            {
                SetKeyBit(f.Key(), 3, bit);
            }
        }
        ASSERT_TRUE(f.Assemble(kConstantColour));
        ASSERT_EQ(RETVAL_SUCCESS, f.Compile());
        EXPECT_EQ(c.offset, f.Program()->GetConstantURBEntryReadOffset());
        EXPECT_EQ(c.length, f.Program()->GetConstantURBEntryReadLength());
        EXPECT_EQ(c.mask, f.Program()->GetConstantURBEntryReadMask());
    }
}

// Setup data from URB row 1: the position's plane register, two barycentric registers when the key
// has a mode, two registers per interpolated input; a position input shares the position register.
TEST(PixelProgramPayload, SetupRead)
{
    const struct
    {
        const char* name;
        bool barycentric;
        bool positionInput;
        uint32_t length;
    } cases[] = {
        {"colour and texture coordinate", false, false, 5},
        {"with a barycentric mode", true, false, 7},
        {"and a position input", false, true, 5},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CPixelProgramFixture f(7);
        ColourOutput(f);
        f.Shader().DeclareInput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW, SHADER_INTERPOLATION_DEFAULT);
        f.Shader().DeclareInput(1, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW, SHADER_INTERPOLATION_DEFAULT);
        if (c.positionInput)
        {
            f.Shader().DeclareInput(2, SHADER_USAGE_POSITION, 0, SHADER_MASK_XYZW, SHADER_INTERPOLATION_DEFAULT);
        }
        if (c.barycentric)
        {
            // Perspective barycentrics: word 9 bit 8 (mode 2).
            SetKeyBit(f.Key(), 9, 8);
        }
        ASSERT_TRUE(f.Assemble(kConstantColour));
        ASSERT_EQ(RETVAL_SUCCESS, f.Compile());
        EXPECT_EQ(1u, f.Program()->GetURBEntryReadOffset());
        EXPECT_EQ(c.length, f.Program()->GetURBEntryReadLength());
    }
}

} // namespace
