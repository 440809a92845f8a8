// Which dispatch widths a pixel program compiles: the 8-pixel kernel always, the 16-pixel kernel
// unless the main function calls, takes gradients inside flow control, samples a keyed sampler inside
// flow control or reads indexed inputs through the address register, and (render cores 3, 4, 6 only)
// the 32-pixel kernel on top of a 16-pixel one without flow control or cube gradients.
#include "tests/programs/support/PixelProgramFixture.h"

#include <gtest/gtest.h>

using namespace GHAL3D;
using namespace programstest;

namespace
{

struct SWidthCase
{
    const char* name;
    uint32_t core;
    const char* listing;
    // 0 none; 1 a 2D resource 0 with sampler 0; 2 a cube resource 0 with sampler 0; 3 a 2D resource
    // 0 with sampler 2.
    int sampling;
    bool keyedSampler2; // key word 6 bit 18
    bool indexedInputs; // inputs v0-v15 declared indexed
    bool w8, w16, w32;
};

const SWidthCase kWidthCases[] = {
    {"constant colour, core 4", 4, "mov o0, l(1, 0, 0, 1)\nret\nend", 0, false, false, true, true, true},
    {"constant colour, core 7", 7, "mov o0, l(1, 0, 0, 1)\nret\nend", 0, false, false, true, true, false},
    {"a call", 7, "call 1\nret\nlabel 1\nmov o0, l(1, 0, 0, 1)\nret\nend", 0, false, false, true, false, false},
    {"gradients inside an if", 7,
     "if_cmp.lt v0.x, l(0.5)\nsample_d o0, v0, t0, s0, v1, v1\nendif\nret\nend", 1, false, false, true, false, false},
    {"gradients outside flow control, core 7", 7, "sample_d o0, v0, t0, s0, v1, v1\nret\nend", 1, false, false,
     true, true, false},
    {"gradients outside flow control, core 4", 4, "sample_d o0, v0, t0, s0, v1, v1\nret\nend", 1, false, false,
     true, true, true},
    {"cube gradients, core 4", 4, "sample_d o0, v0, t0, s0, v1, v1\nret\nend", 2, false, false, true, true, false},
    {"keyed sampler 2 in a loop", 7, "loop\nsample o0, v0, t0, s2\nbreak\nendloop\nret\nend", 3, true, false, true,
     false, false},
    {"unkeyed sampler 2 in a loop", 7, "loop\nsample o0, v0, t0, s2\nbreak\nendloop\nret\nend", 3, false, false,
     true, true, false},
    {"flow control on core 4", 4, "if_cmp.lt v0.x, l(0.5)\nmov o0, l(1, 0, 0, 1)\nendif\nret\nend", 0, false, false,
     true, true, false},
    {"indexed inputs up to v15", 7, "mov o0, v0[r0.x]\nret\nend", 0, false, true, true, false, false},
};

TEST(PixelProgramWidths, ByShaderAndCore)
{
    for (const SWidthCase& c : kWidthCases)
    {
        SCOPED_TRACE(c.name);
        CPixelProgramFixture f(c.core);
        f.Shader().DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
        f.Shader().DeclareInput(0, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW, SHADER_INTERPOLATION_DEFAULT);
        f.Shader().DeclareInput(1, SHADER_USAGE_TEXCOORD, 1, SHADER_MASK_XYZW, SHADER_INTERPOLATION_DEFAULT);
        f.Shader().DeclareTemporaryRegisters(1);
        if (c.sampling != 0)
        {
            f.Shader().DeclareResource(0, c.sampling == 2 ? SHADER_RESOURCE_CUBE : SHADER_RESOURCE_2D,
                                       SHADER_RESOURCE_RETURN_TYPE(0));
            f.Shader().DeclareSampler(c.sampling == 3 ? 2 : 0);
        }
        if (c.indexedInputs)
        {
            for (unsigned int r = 2; r < 16; ++r)
            {
                f.Shader().DeclareInput(r, SHADER_USAGE_TEXCOORD, r, SHADER_MASK_XYZW, SHADER_INTERPOLATION_DEFAULT);
            }
            f.Shader().DeclareIndexedInput(0, 15);
        }
        if (c.keyedSampler2)
        {
            SetKeyBit(f.Key(), 6, 18);
        }
        SetKeyBit(f.Key(), 3, 21);
        // Default interpolation of texture coordinates: perspective (3, bits 15-18 of word 3).
        SetKeyBit(f.Key(), 3, 15);
        SetKeyBit(f.Key(), 3, 16);
        if (!f.Assemble(c.listing))
        {
            continue;
        }
        const RETVAL compiled = f.Compile();
        EXPECT_EQ(RETVAL_SUCCESS, compiled);
        if (compiled != RETVAL_SUCCESS)
        {
            continue;
        }
        EXPECT_EQ(c.w8, f.Program()->CompiledFor8PixelDispatch());
        EXPECT_EQ(c.w16, f.Program()->CompiledFor16PixelDispatch());
        EXPECT_EQ(c.w32, f.Program()->CompiledFor32PixelDispatch());
    }
}

// The factory: the 4.0 form on render cores 3, 4 and 6, the 5.75 form on 7, none (10) elsewhere.
TEST(PixelProgramWidths, FormPerRenderCore)
{
    const struct
    {
        uint32_t core;
        RETVAL result;
        int form; // 0 the 4.0 form, 1 the 5.75 form, -1 none
    } cases[] = {{3, RETVAL_SUCCESS, 0}, {4, RETVAL_SUCCESS, 0}, {6, RETVAL_SUCCESS, 0},
                 {7, RETVAL_SUCCESS, 1}, {5, RETVAL(10), -1},      {8, RETVAL(10), -1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.core);
        CPixelProgramFixture f(c.core);
        f.Shader().DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
        SetKeyBit(f.Key(), 3, 21);
        ASSERT_TRUE(f.Assemble("mov o0, l(1, 0, 0, 1)\nret\nend"));
        EXPECT_EQ(c.result, f.Compile());
        EXPECT_EQ(c.form == 0, dynamic_cast<const CGen4_0PixelShaderKernelProgram*>(f.Program()) != nullptr);
        EXPECT_EQ(c.form == 1, dynamic_cast<const CGen5_75PixelShaderKernelProgram*>(f.Program()) != nullptr);
        EXPECT_EQ(c.form < 0, f.Program() == nullptr);
    }
}

} // namespace
