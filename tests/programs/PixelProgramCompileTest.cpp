// The first pixel shaders compiled end to end on render core 7: what the program links (listing and
// raw words) and what its kernels send when they run.
#include "tests/programs/support/PixelProgramFixture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace GHAL3D;
using namespace programstest;

namespace
{

constexpr const char* kConstantColour = "MOV o0, l(1, 0, 0, 1)\nRET\nEND";

// The shader every test here compiles: one colour output written with (1, 0, 0, 1).
void ConstantColour(CPixelProgramFixture& f)
{
    f.Shader().DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
    SetKeyBit(f.Key(), 3, 21);
    ASSERT_TRUE(f.Assemble(kConstantColour));
}

// Reduced controls, 8 pixels: the header register copied into m4 (first MRF 3: this compile may
// spill, which keeps m1 and m2 for spill messages), the colour's immediates moved straight into m5 to
// m8 (1.0 is 0x3F800000; the immediate moves keep their unsigned type), one send from m3 with r0, its
// descriptor: length 6, header, render-target write, control 12 (SIMD8 single source), binding table
// entry 1 (behind the system-thread entry) and the end of thread.
TEST(PixelProgramCompile, ReducedControlsEightPixelWrite)
{
    CControlsOverride reduced(kReducedControls);
    CPixelProgramFixture f(7);
    ConstantColour(f);
    ASSERT_EQ(RETVAL_SUCCESS, f.Compile());
    ASSERT_TRUE(f.Program()->CompiledFor8PixelDispatch());
    const kerneltest::SKernelListing listing = f.Listing();
    ASSERT_TRUE(listing.error.empty());
    EXPECT_TRUE(ListingContains(listing, "mov (8) m4.0<1>:ud r1.0<8;8,1>:ud { Align1, NoMask }")) << listing.Text();
    for (unsigned int c = 0; c < 4; ++c)
    {
        EXPECT_TRUE(ListingContains(listing, ImmediateMoveLine(8, 5 + c, kConstantColourBits[c], "Align1")))
            << "channel " << c << "\n"
            << listing.Text();
    }
    const auto sends = ListedSends(listing);
    ASSERT_FALSE(sends.empty());
    const kerneltest::SListedInstruction& first = sends.front();
    EXPECT_LT(first.offset, f.Program()->GetSIMD16ProgramOffset()) << "the 8-pixel kernel comes first";
    EXPECT_NE(std::string::npos, first.Line().find(" m3 r0.0<8;8,1>:ud ")) << first.text;
    EXPECT_EQ(0x8C084C01u, first.native.DW[3]) << first.text;
}

// Reduced controls, 16 pixels: no spilling, so the message starts at m1; each colour channel's
// immediate moved straight into its two message registers, the lower eight pixels at m3 + c, the
// upper ones four further on; the descriptor 0x94084801: end of thread, length 10 (two header
// registers, eight colour registers), header, render-target write, control 8 (SIMD16 single
// source), binding-table entry 1.
TEST(PixelProgramCompile, ReducedControlsSixteenPixelWrite)
{
    CControlsOverride reduced(kReducedControls);
    CPixelProgramFixture f(7);
    ConstantColour(f);
    ASSERT_EQ(RETVAL_SUCCESS, f.Compile());
    ASSERT_TRUE(f.Program()->CompiledFor16PixelDispatch());
    const kerneltest::SKernelListing listing = f.Listing();
    for (unsigned int c = 0; c < 4; ++c)
    {
        for (const unsigned int upper : {0u, 1u})
        {
            EXPECT_TRUE(ListingContains(listing, ImmediateMoveLine(8, 3 + c + 4 * upper, kConstantColourBits[c],
                                                                   upper != 0 ? "Align1, SecHalf" : "Align1")))
                << "channel " << c << (upper != 0 ? ", upper pixels\n" : "\n") << listing.Text();
        }
    }
    const auto sends = ListedSends(listing);
    ASSERT_EQ(2u, sends.size());
    EXPECT_GE(sends[1].offset, f.Program()->GetSIMD16ProgramOffset());
    EXPECT_NE(std::string::npos, sends[1].Line().find(" m1 r0.0<8;8,1>:uw ")) << sends[1].text;
    EXPECT_EQ(0x94084801u, sends[1].native.DW[3]) << sends[1].text;
}

// The program's kernels run: every pixel of both widths writes (1, 0, 0, 1), once, ending the thread.
TEST(PixelProgramCompile, EveryPixelWritesTheConstantColour)
{
    for (const bool reducedControls : {true, false})
    {
        SCOPED_TRACE(reducedControls ? "reduced controls" : "default controls");
        std::unique_ptr<CControlsOverride> reduced(reducedControls ? new CControlsOverride(kReducedControls) : nullptr);
        CPixelProgramFixture f(7);
        ConstantColour(f);
        ASSERT_EQ(RETVAL_SUCCESS, f.Compile());
        const struct
        {
            uint32_t offset;
            unsigned int pixels;
        } kernels[] = {{f.Program()->GetSIMD8ProgramOffset(), 8}, {f.Program()->GetSIMD16ProgramOffset(), 16}};
        for (const auto& k : kernels)
        {
            SCOPED_TRACE(k.pixels);
            std::vector<eutest::SEUSend> sends;
            ASSERT_EQ("", f.Run(k.offset, k.pixels, sends));
            ASSERT_EQ(1u, sends.size());
            EXPECT_TRUE(sends[0].EndOfThread);
            EXPECT_EQ(k.pixels, sends[0].ExecSize);
            eutest::CEUMachine reader(7);
            const float expected[4] = {1.0f, 0.0f, 0.0f, 1.0f};
            for (unsigned int pixel = 0; pixel < k.pixels; ++pixel)
            {
                for (unsigned int c = 0; c < 4; ++c)
                {
                    float value = -1.0f;
                    ASSERT_TRUE(reader.RenderTargetColor(sends[0], pixel, c, value)) << "pixel " << pixel;
                    EXPECT_EQ(expected[c], value) << "pixel " << pixel << " channel " << c;
                }
            }
        }
    }
}

} // namespace
