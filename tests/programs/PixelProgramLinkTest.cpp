// Linking the pixel kernels: the generation 4.0 form's jump table in front of [16] [32] [8] and the
// 5.75 form's aligned kernels; the binding-table size and the scratch size the program reports.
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
}

// Core 4, all three widths: jmpi (n32 + 1 + n16) at entry 0, jmpi n16 at entry 1, then the 16-, 32-
// and 8-pixel kernels; jump distances count instructions after the jump. Run from each entry, the
// kernels end in their own width's writes: entry 0 in one 8-pixel write, entry 1 in the 32-pixel
// kernel's two 16-pixel writes, the fall-through in one 16-pixel write.
TEST(PixelProgramLink, JumpTableOnCore4)
{
    CPixelProgramFixture f(4);
    ColourOutput(f);
    ASSERT_TRUE(f.Assemble(kConstantColour));
    ASSERT_EQ(RETVAL_SUCCESS, f.Compile());
    ASSERT_TRUE(f.Program()->CompiledFor8PixelDispatch());
    ASSERT_TRUE(f.Program()->CompiledFor16PixelDispatch());
    ASSERT_TRUE(f.Program()->CompiledFor32PixelDispatch());
    const uint32_t n8 = f.Program()->GetSIMD8Size() / 16, n16 = f.Program()->GetSIMD16Size() / 16,
                   n32 = f.Program()->GetSIMD32Size() / 16;
    ASSERT_NE(0u, n8 * n16 * n32);
    const kerneltest::SKernelListing listing = f.Listing();
    ASSERT_EQ(2 + n8 + n16 + n32, listing.size()) << listing.Text();
    EXPECT_EQ(uint32_t(G4HDL::EU_OPCODE_JMPI), listing[0].Opcode());
    EXPECT_EQ(n32 + 1 + n16, listing[0].native.DW[3]);
    EXPECT_EQ(uint32_t(G4HDL::EU_OPCODE_JMPI), listing[1].Opcode());
    EXPECT_EQ(n16, listing[1].native.DW[3]);
    EXPECT_EQ(f.Program()->GetSIMD8GRFRegisterCount() > f.Program()->GetSIMD16GRFRegisterCount()
                  ? std::max(f.Program()->GetSIMD8GRFRegisterCount(), f.Program()->GetSIMD32GRFRegisterCount())
                  : std::max(f.Program()->GetSIMD16GRFRegisterCount(), f.Program()->GetSIMD32GRFRegisterCount()),
              f.Program()->GetGRFRegisterCount());
    const struct
    {
        uint32_t entry;
        unsigned int pixels;
        std::vector<unsigned int> writes;
    } entries[] = {{0, 8, {8}}, {16, 32, {16, 16}}, {32, 16, {16}}};
    for (const auto& e : entries)
    {
        SCOPED_TRACE(e.entry);
        std::vector<eutest::SEUSend> sends;
        ASSERT_EQ("", f.Run(e.entry, e.pixels, sends));
        ASSERT_EQ(e.writes.size(), sends.size());
        for (size_t k = 0; k < sends.size(); ++k)
        {
            EXPECT_EQ(e.writes[k], sends[k].ExecSize);
            EXPECT_EQ(k + 1 == sends.size(), sends[k].EndOfThread);
        }
    }
}

// Without a 32-pixel kernel (flow control): entry 0 jumps 1 + n16, entry 1 is a nop.
TEST(PixelProgramLink, NoThirtyTwoPixelKernel)
{
    CPixelProgramFixture f(4);
    ColourOutput(f);
    f.Shader().DeclareInput(0, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW, SHADER_INTERPOLATION_LINEAR);
    ASSERT_TRUE(f.Assemble("if_cmp.lt v0.x, l(0.5)\nmov o0, l(1, 0, 0, 1)\nendif\nret\nend"));
    ASSERT_EQ(RETVAL_SUCCESS, f.Compile());
    ASSERT_TRUE(f.Program()->CompiledFor16PixelDispatch());
    ASSERT_FALSE(f.Program()->CompiledFor32PixelDispatch());
    const uint32_t n16 = f.Program()->GetSIMD16Size() / 16;
    const kerneltest::SKernelListing listing = f.Listing();
    ASSERT_GE(listing.size(), 2u);
    EXPECT_EQ(uint32_t(G4HDL::EU_OPCODE_JMPI), listing[0].Opcode());
    EXPECT_EQ(1 + n16, listing[0].native.DW[3]);
    EXPECT_EQ(uint32_t(G4HDL::EU_OPCODE_NOP), listing[1].Opcode());
    EXPECT_EQ(0u, f.Program()->GetSIMD32Size());
}

// Only an 8-pixel kernel (a call): no table, the program is that kernel and its GRF count.
TEST(PixelProgramLink, EightPixelsAloneHasNoTable)
{
    CPixelProgramFixture f(4);
    ColourOutput(f);
    ASSERT_TRUE(f.Assemble("call 1\nret\nlabel 1\nmov o0, l(1, 0, 0, 1)\nret\nend"));
    ASSERT_EQ(RETVAL_SUCCESS, f.Compile());
    ASSERT_FALSE(f.Program()->CompiledFor16PixelDispatch());
    EXPECT_EQ(f.Program()->GetSIMD8Size(), f.Program()->GetProgram()->GetTotal());
    const kerneltest::SKernelListing listing = f.Listing();
    ASSERT_FALSE(listing.instructions.empty());
    EXPECT_NE(uint32_t(G4HDL::EU_OPCODE_JMPI), listing[0].Opcode());
    EXPECT_EQ(f.Program()->GetSIMD8GRFRegisterCount(), f.Program()->GetGRFRegisterCount());
    std::vector<eutest::SEUSend> sends;
    ASSERT_EQ("", f.Run(0, 8, sends));
    ASSERT_EQ(1u, sends.size());
    EXPECT_TRUE(sends[0].EndOfThread);
}

// Core 7: the 16-pixel kernel starts at the 8-pixel kernel's size padded to 64 bytes with zeros; the
// GRF count stays 0 (the state takes the per-width counts).
TEST(PixelProgramLink, AlignedKernelsOnCore7)
{
    CPixelProgramFixture f(7);
    ColourOutput(f);
    ASSERT_TRUE(f.Assemble(kConstantColour));
    ASSERT_EQ(RETVAL_SUCCESS, f.Compile());
    const uint32_t offset = f.Program()->GetSIMD16ProgramOffset();
    EXPECT_EQ(0u, offset % 64);
    EXPECT_NE(0u, offset);
    EXPECT_EQ(offset, f.Program()->GetSIMD8Size());
    EXPECT_EQ(0u, f.Program()->GetGRFRegisterCount());
    EXPECT_NE(0u, f.Program()->GetSIMD8GRFRegisterCount());
    EXPECT_EQ(0u, f.Program()->GetProgram()->GetTotal() % 64);
    // The padding of the 8-pixel kernel: zeros from its last instruction to the 16-pixel kernel.
    const kerneltest::SKernelListing listing = f.Listing();
    const unsigned char* bytes = f.Program()->GetProgram()->GetLinearAddress();
    uint32_t end = 0;
    for (const auto& instruction : listing.instructions)
    {
        if (instruction.offset < offset && instruction.native.DW[0] != 0)
        {
            end = instruction.offset + (instruction.compacted ? 8 : 16);
        }
    }
    EXPECT_EQ((end + 63) / 64 * 64, offset) << "the 8-pixel kernel ends at byte " << end;
    for (uint32_t b = end; b < offset; ++b)
    {
        EXPECT_EQ(0, bytes[b]) << "byte " << b;
    }
}

// Binding-table entries: the system-thread entry, resources up to the highest declared, constant
// buffers up to the highest declared, one per colour output (at least one).
TEST(PixelProgramLink, BindingTableEntryCount)
{
    const struct
    {
        const char* name;
        bool resources;
        unsigned int colours;
        uint32_t entries;
    } cases[] = {
        {"t0, t3, cb1 and two colour outputs", true, 2, 1 + 4 + 2 + 2},
        {"no colour output", false, 0, 1 + 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CPixelProgramFixture f(7);
        for (unsigned int r = 0; r < c.colours; ++r)
        {
            f.Shader().DeclareOutput(r, SHADER_USAGE_COLOR, r, SHADER_MASK_XYZW);
        }
        if (c.colours == 0)
        {
            f.Shader().DeclareOutput(0, SHADER_USAGE_NONE, 0, SHADER_MASK_X);
        }
        if (c.resources)
        {
            f.Shader().DeclareResource(0, SHADER_RESOURCE_2D, SHADER_RESOURCE_RETURN_TYPE(0));
            f.Shader().DeclareResource(3, SHADER_RESOURCE_2D, SHADER_RESOURCE_RETURN_TYPE(0));
            f.Shader().DeclareConstantBuffer(1);
        }
        SetKeyBit(f.Key(), 3, 21);
        ASSERT_TRUE(f.Assemble("mov o0, l(1, 0, 0, 1)\nret\nend"));
        ASSERT_EQ(RETVAL_SUCCESS, f.Compile());
        EXPECT_EQ(c.entries, f.Program()->GetBindingTableEntryCount());
        EXPECT_EQ(1u, f.Program()->GetResourceBindingTableIndex(0));
        EXPECT_EQ(c.resources ? 5u : 1u, f.Program()->GetConstantBufferBindingTableIndex(0));
    }
}

} // namespace

namespace
{

// A 70-element indexed array: four components per element in each half and register of a channel
// (the decomposer's addressing), 280 scratch registers in the 8-pixel kernel and 560 in the
// 16-pixel one; the size takes the largest: 560 x 32 = 17,920 bytes, the 1 KB base doubled to
// 32 KB, or with workaround 12.4 the next multiple of 1 KB, 18 KB.
TEST(PixelProgramLink, ScratchOfAnIndexedArray)
{
    for (const bool workaround : {false, true})
    {
        SCOPED_TRACE(workaround);
        CPixelProgramFixture f(7);
        if (workaround)
        {
            f.GlobalData().SetWorkaround(12, 4);
        }
        ColourOutput(f);
        f.Shader().DeclareIndexedTemporaryArray(0, 70);
        ASSERT_TRUE(f.Assemble("mov r0[+69], l(1, 0, 0, 1)\nmov o0, r0[+69]\nret\nend"));
        ASSERT_EQ(RETVAL_SUCCESS, f.Compile());
        EXPECT_EQ(280u, f.Program()->GetScratchRegisters(0));
        ASSERT_TRUE(f.Program()->CompiledFor16PixelDispatch());
        EXPECT_EQ(560u, f.Program()->GetScratchRegisters(1));
        EXPECT_EQ(workaround ? 18432u : 32768u, f.Program()->GetPerThreadScratchSpaceSize());
    }
}

} // namespace
