// The generation 6 pixel program: which payload the input declarations and the key ask for, where
// the program lays it out, the pushed rows and constants, the factory's answers and the first
// shader compiled end to end.
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/programs/Gen6PixelShaderKernelProgram.h"
#include "tests/kstd/AllocTestSupport.h"
#include "tests/programs/support/PixelProgramFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace GHAL3D;
using namespace programstest;

namespace
{

constexpr uint32_t kCore = 8;

// One pixel shader, its key and the program compiled through the factory.
struct SGen6Pixel
{
    kerneltest::CTestGlobalData global;
    S3DKernelHardwareCapabilities caps = MakeKernelHardwareCapabilities(kCore);
    SGen6PixelShaderKernelProgramCacheKey key{};
    CPixelShader* shader = nullptr;
    CGen6PixelShaderKernelProgram* program = nullptr;

    SGen6Pixel() { EXPECT_EQ(RETVAL_SUCCESS, CPixelShader::Create(SHADER_VERSION_3, shader)); }
    ~SGen6Pixel()
    {
        CGen6PixelShaderKernelProgram::Delete(program);
        CPixelShader::Delete(shader);
    }
    SGen6Pixel(const SGen6Pixel&) = delete;
    SGen6Pixel& operator=(const SGen6Pixel&) = delete;

    void SetKeyByte(unsigned int byte, uint8_t value)
    {
        ASSERT_LT(byte, sizeof(key));
        reinterpret_cast<unsigned char*>(&key)[byte] = value;
    }
    RETVAL Compile(uint32_t core = kCore)
    {
        CGen6PixelShaderKernelProgram::Delete(program);
        return CGen6_0PixelShaderKernelProgram::Create(global.Get(), kerneltest::Platform(core), caps, shader, &key,
                                                       program);
    }
    CGen6_0PixelShaderKernelProgram* Program() const
    {
        return static_cast<CGen6_0PixelShaderKernelProgram*>(program);
    }
};

struct STableDeleter
{
    void operator()(CGen4PixelShaderSymbolTable* t) const { CGen4PixelShaderSymbolTable::Delete(t); }
};
using CTable = std::unique_ptr<CGen4PixelShaderSymbolTable, STableDeleter>;

CTable LoadTable(SGen6Pixel& p, unsigned int registersPerChannel)
{
    CGen4PixelShaderSymbolTable* t = nullptr;
    EXPECT_EQ(RETVAL_SUCCESS, CGen4PixelShaderSymbolTable::Create(1, registersPerChannel, 1, 2, 1, 0, t));
    if (t != nullptr && p.program != nullptr)
    {
        EXPECT_EQ(RETVAL_SUCCESS, p.Program()->LoadShaderSymbolTable(t));
    }
    return CTable(t);
}

constexpr const char* kCopyColour = "MOV o0, v0\nRET\nEND";
constexpr const char* kConstantColour = "MOV o0, l(1, 0, 0, 1)\nRET\nEND";

// A colour input at default interpolation takes the mode of key byte 10's low nibble: 4 is the
// perspective centroid, the only set the payload carries. 8 pixels: r0, the pixel mask r1, the two
// centroid registers r2-r3, start 4; 16 pixels: four centroid registers r2-r5, start 6. The input's
// two coefficient registers follow at the start register (no pushed rows or constants).
TEST(Gen6PixelProgramPayload, DefaultColourTakesTheKeyMode)
{
    SGen6Pixel p;
    p.shader->DeclareInput(0, SHADER_USAGE_COLOR, SHADER_MASK_XYZW);
    p.shader->DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
    p.SetKeyByte(10, 0x04);
    ASSERT_TRUE(CompileShader(*p.shader, kCopyColour));
    ASSERT_EQ(RETVAL_SUCCESS, p.Compile());
    const CGen6PixelShaderKernelProgram& program = *p.program;
    const bool expected[6] = {false, true, false, false, false, false};
    const bool actual[6] = {program.RequiresBarycentricPerspectivePixelLocation(),
                            program.RequiresBarycentricPerspectiveCentroid(),
                            program.RequiresBarycentricPerspectiveSample(),
                            program.RequiresBarycentricNonPerspectivePixelLocation(),
                            program.RequiresBarycentricNonPerspectiveCentroid(),
                            program.RequiresBarycentricNonPerspectiveSample()};
    for (unsigned int k = 0; k < 6; ++k)
    {
        EXPECT_EQ(expected[k], actual[k]) << "mode set " << k;
    }
    EXPECT_FALSE(program.IsPerSample());
    EXPECT_EQ(1u, p.Program()->GetSfInputVertexAttributeCount());
    const struct
    {
        unsigned int registersPerChannel;
        uint32_t centroid[4];
        uint32_t start;
    } cases[] = {{1, {2, 3, 0, 0}, 4}, {2, {2, 3, 4, 5}, 6}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.registersPerChannel);
        const CTable t = LoadTable(p, c.registersPerChannel);
        ASSERT_NE(nullptr, t);
        EXPECT_EQ(0u, t->m_HeaderRegister);
        EXPECT_EQ(1u, t->m_DispatchRegisters[0]);
        for (unsigned int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(c.centroid[k], t->m_Gen6BarycentricRegisters[1][0][k]) << k;
            EXPECT_EQ(0u, t->m_Gen6BarycentricRegisters[0][0][k]) << "no pixel-location set";
        }
        EXPECT_EQ(c.start, c.registersPerChannel == 1 ? program.GetSIMD8URBPayloadStartRegister()
                                                      : program.GetSIMD16URBPayloadStartRegister());
        EXPECT_EQ(c.start, t->m_AttributeCoefficientRegisters[0][0]);
        EXPECT_EQ(c.start + 1, t->m_AttributeCoefficientRegisters[0][1]);
    }
}

// Position z and w read source depth and W; a position input at default interpolation is a
// non-perspective pixel-location input and not an attribute. With a per-sample input beside it the
// ZW mode is per sample (2); with a non-perspective centroid position and no per-sample input it is
// centroid (1).
TEST(Gen6PixelProgramPayload, PositionZWModes)
{
    const struct
    {
        SHADER_INTERPOLATION_MODE positionMode;
        bool perSampleInput;
        uint32_t zwMode;
        bool perspectiveSample, nonPerspectivePixel, nonPerspectiveCentroid;
    } cases[] = {
        {SHADER_INTERPOLATION_DEFAULT, true, 2, true, true, false},
        {SHADER_INTERPOLATION_LINEAR_NOPERSPECTIVE_CENTROID, false, 1, false, false, true},
        {SHADER_INTERPOLATION_DEFAULT, false, 0, false, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "position mode " << c.positionMode << " per sample " << c.perSampleInput);
        SGen6Pixel p;
        p.shader->DeclareInput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK(SHADER_MASK_Z | SHADER_MASK_W), c.positionMode);
        if (c.perSampleInput)
        {
            p.shader->DeclareInput(1, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW, SHADER_INTERPOLATION_LINEAR_SAMPLE);
        }
        p.shader->DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
        ASSERT_TRUE(CompileShader(*p.shader, kConstantColour));
        ASSERT_EQ(RETVAL_SUCCESS, p.Compile());
        const CGen6PixelShaderKernelProgram& program = *p.program;
        EXPECT_TRUE(program.UsesSourceDepth());
        EXPECT_TRUE(program.UsesSourceW());
        EXPECT_EQ(c.zwMode, program.GetPositionZWInterpolationMode());
        EXPECT_EQ(0u, program.GetPositionXYOffset());
        EXPECT_EQ(c.perSampleInput, program.IsPerSample());
        EXPECT_EQ(c.perspectiveSample, program.RequiresBarycentricPerspectiveSample());
        EXPECT_EQ(c.nonPerspectivePixel, program.RequiresBarycentricNonPerspectivePixelLocation());
        EXPECT_EQ(c.nonPerspectiveCentroid, program.RequiresBarycentricNonPerspectiveCentroid());
        EXPECT_EQ(c.perSampleInput ? 1u : 0u, p.Program()->GetSfInputVertexAttributeCount());
    }
}

// Source depth and W sit behind the barycentric sets: one non-perspective pixel set (r2-r3), depth
// r4, W r5; the window-position row r6 (mask bit 2), the start register 6.
TEST(Gen6PixelProgramPayload, DepthAndWFollowTheBarycentrics)
{
    SGen6Pixel p;
    p.shader->DeclareInput(0, SHADER_USAGE_POSITION, 0, SHADER_MASK(SHADER_MASK_Z | SHADER_MASK_W),
                           SHADER_INTERPOLATION_DEFAULT);
    p.shader->DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
    ASSERT_TRUE(CompileShader(*p.shader, kConstantColour));
    ASSERT_EQ(RETVAL_SUCCESS, p.Compile());
    const CTable t = LoadTable(p, 1);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(2u, t->m_Gen6BarycentricRegisters[3][0][0]);
    EXPECT_EQ(3u, t->m_Gen6BarycentricRegisters[3][0][1]);
    EXPECT_EQ(4u, t->m_DepthPayload[0][0]);
    EXPECT_EQ(5u, t->m_InterpolationRegisters[3][0][0]);
    EXPECT_EQ(6u, p.program->GetSIMD8URBPayloadStartRegister());
    EXPECT_EQ(6u, t->m_PositionRegister);
    EXPECT_EQ(0b100u, p.program->GetConstantNonOrthogonalStateReadMask());
    EXPECT_EQ(1u, p.program->GetConstantNonOrthogonalStateReadLength());
}

// Pushed constants (declared c0): with workaround 23.2 an odd count of pushed rows and pairs gets one more pair
// (the one after the highest declared constant); an even count does not.
TEST(Gen6PixelProgramPayload, PushedConstantPairs)
{
    const struct
    {
        bool workaround, fog;
        uint32_t pairs, pairMask, rows;
    } cases[] = {
        {false, false, 1, 0b1, 0},
        {true, false, 2, 0b11, 0},
        {true, true, 1, 0b1, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "workaround " << c.workaround << " fog " << c.fog);
        SGen6Pixel p;
        if (c.workaround)
        {
            p.global.SetWorkaround(23, 2);
        }
        if (c.fog)
        {
            p.SetKeyByte(20, 0x01);
        }
        p.shader->DeclareConstantRegister(0);
        p.shader->DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
        ASSERT_TRUE(CompileShader(*p.shader, kConstantColour));
        ASSERT_EQ(RETVAL_SUCCESS, p.Compile());
        EXPECT_EQ(c.pairs, p.program->GetConstantRegisterReadLength());
        EXPECT_EQ(c.pairMask, p.program->GetConstantRegisterReadMask());
        EXPECT_EQ(c.rows, p.program->GetConstantNonOrthogonalStateReadLength());
        EXPECT_EQ(c.fog ? 0b10u : 0u, p.program->GetConstantNonOrthogonalStateReadMask());
    }
}

// The factory: a declared mode outside 1-8 is refused (2, null); another render core or a missing
// shader gets no program.
TEST(Gen6PixelProgramFactory, Refusals)
{
    {
        SGen6Pixel p;
        p.shader->DeclareInput(0, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW, SHADER_INTERPOLATION_MODE(9));
        p.shader->DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
        ASSERT_TRUE(CompileShader(*p.shader, kCopyColour));
        EXPECT_EQ(RETVAL_FAILURE, p.Compile());
        EXPECT_EQ(nullptr, p.program);
    }
    SGen6Pixel p;
    p.shader->DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
    ASSERT_TRUE(CompileShader(*p.shader, kConstantColour));
    EXPECT_EQ(RETVAL_OUT_OF_MEMORY, p.Compile(7));
    EXPECT_EQ(nullptr, p.program);
    CGen6PixelShaderKernelProgram* none = nullptr;
    EXPECT_EQ(RETVAL_FAILURE, CGen6_0PixelShaderKernelProgram::Create(p.global.Get(), kerneltest::Platform(kCore),
                                                                      p.caps, nullptr, &p.key, none));
    EXPECT_EQ(nullptr, none);
    ASSERT_EQ(RETVAL_SUCCESS, p.Compile());
    EXPECT_EQ(0x7FFFFFFFu, p.Program()->GetUAViewBindingTableIndex(0));
    EXPECT_EQ(0x7FFFFFFFu, p.Program()->GetUAViewCounterBindingTableIndex(3));
    EXPECT_FALSE(p.program->HasPrimitiveIdInput());
}

// The first shader on render core 8: both widths linked, each padded to 64 bytes; with reduced
// controls the 8-pixel kernel moves the colour's immediates straight into m3 to m6 (no header) and
// writes from m3 with sendc, descriptor 0x88019400 (end of thread, length 4, render-target write,
// SIMD8 single source, entry 0); the 16-pixel one moves each channel into two registers from m1 and
// sends 0x90019000 (length 8, SIMD16 single source).
TEST(Gen6PixelProgramCompile, FirstCompile)
{
    CControlsOverride reduced(kReducedControls);
    SGen6Pixel p;
    p.shader->DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
    ASSERT_TRUE(CompileShader(*p.shader, kConstantColour));
    ASSERT_EQ(RETVAL_SUCCESS, p.Compile());
    const CGen6PixelShaderKernelProgram& program = *p.program;
    ASSERT_TRUE(program.CompiledFor8PixelDispatch());
    ASSERT_TRUE(program.CompiledFor16PixelDispatch());
    EXPECT_FALSE(program.CompiledFor32PixelDispatch());
    EXPECT_EQ(0u, program.GetSIMD8ProgramOffset());
    EXPECT_EQ(0u, program.GetSIMD16ProgramOffset() % 64);
    EXPECT_EQ(program.GetSIMD16ProgramOffset(), p.Program()->GetSIMD8Size());
    ASSERT_EQ(program.GetSIMD16ProgramOffset() + p.Program()->GetSIMD16Size(), program.GetProgram()->GetTotal());
    const kerneltest::SKernelListing listing = kerneltest::KernelListing(*program.GetProgram(), kCore);
    ASSERT_TRUE(listing.error.empty()) << listing.error;
    for (unsigned int c = 0; c < 4; ++c)
    {
        EXPECT_TRUE(ListingContains(listing, ImmediateMoveLine(8, 3 + c, kConstantColourBits[c], "Align1, Q1")))
            << "8 pixels, channel " << c << "\n"
            << listing.Text();
        EXPECT_TRUE(ListingContains(listing, ImmediateMoveLine(16, 1 + 2 * c, kConstantColourBits[c], "Align1, H1")))
            << "16 pixels, channel " << c << "\n"
            << listing.Text();
    }
    const auto sends = ListedSends(listing);
    ASSERT_EQ(2u, sends.size()) << listing.Text();
    EXPECT_EQ(G4HDL::EU_OPCODE_SENDC, sends[0].Opcode()) << sends[0].text;
    EXPECT_LT(sends[0].offset, program.GetSIMD16ProgramOffset());
    EXPECT_NE(std::string::npos, sends[0].Line().find(" m3.0<")) << sends[0].text;
    EXPECT_EQ(0x88019400u, sends[0].native.DW[3]) << sends[0].text;
    EXPECT_GE(sends[1].offset, program.GetSIMD16ProgramOffset());
    EXPECT_EQ(0x90019000u, sends[1].native.DW[3]) << sends[1].text;
}

// "" when the 8-pixel kernel and, where it was kept (or `both`: where it must be), the 16-pixel
// kernel write (1, 0, 0, 1) to every pixel in one send that ends the thread.
std::string WritesTheColour(const CGen6PixelShaderKernelProgram& program, bool both = false)
{
    const struct
    {
        bool compiled;
        uint32_t offset;
        unsigned int pixels;
        uint32_t start;
    } kernels[] = {{program.CompiledFor8PixelDispatch(), program.GetSIMD8ProgramOffset(), 8,
                    program.GetSIMD8URBPayloadStartRegister()},
                   {program.CompiledFor16PixelDispatch(), program.GetSIMD16ProgramOffset(), 16,
                    program.GetSIMD16URBPayloadStartRegister()}};
    for (const auto& k : kernels)
    {
        if (!k.compiled)
        {
            if (k.pixels == 8 || both)
            {
                return std::to_string(k.pixels) + "-pixel kernel missing";
            }
            continue;
        }
        const std::string width = std::to_string(k.pixels) + " pixels: ";
        std::vector<eutest::SEUSend> sends;
        // The pixel mask in r1 (the coordinate words the runner writes there are not read).
        const uint32_t pixelMask[2] = {1, 0};
        const std::string ran =
            RunPixelKernel(program.GetProgram(), kCore, k.offset, k.pixels, pixelMask, k.start, sends);
        if (!ran.empty())
        {
            return width + ran;
        }
        if (sends.size() != 1 || !sends[0].EndOfThread || sends[0].ExecSize != k.pixels)
        {
            return width + "not one end-of-thread send of the width";
        }
        eutest::CEUMachine reader(kCore);
        const float expected[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        for (unsigned int pixel = 0; pixel < k.pixels; ++pixel)
        {
            for (unsigned int c = 0; c < 4; ++c)
            {
                float value = -1.0f;
                if (!reader.RenderTargetColor(sends[0], pixel, c, value) || value != expected[c])
                {
                    return width + "pixel " + std::to_string(pixel) + " channel " + std::to_string(c) + " is " +
                           std::to_string(value);
                }
            }
        }
    }
    return "";
}

// Both kernels run, with reduced and default controls: every pixel of each width writes (1, 0, 0, 1).
TEST(Gen6PixelProgramCompile, EveryPixelWritesTheConstantColour)
{
    for (const bool reducedControls : {true, false})
    {
        SCOPED_TRACE(reducedControls ? "reduced controls" : "default controls");
        std::unique_ptr<CControlsOverride> reduced(reducedControls ? new CControlsOverride(kReducedControls) : nullptr);
        SGen6Pixel p;
        p.shader->DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
        ASSERT_TRUE(CompileShader(*p.shader, kConstantColour));
        ASSERT_EQ(RETVAL_SUCCESS, p.Compile());
        ASSERT_TRUE(p.program->CompiledFor16PixelDispatch());
        EXPECT_EQ("", WritesTheColour(*p.program));
    }
}

// Each allocation of a whole compile failing in turn: out of memory (8) and no program, or a program
// with both widths whose kernels still write the colour; nothing left behind (the leak checker of
// the build).
TEST(Gen6PixelProgramCompile, EveryAllocationFailure)
{
    SGen6Pixel p;
    p.shader->DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
    ASSERT_TRUE(CompileShader(*p.shader, kConstantColour));
    int outOfMemory = 0;
    const int failures = kstd_test::ForEachAllocationFailure(
        [&](uint64_t n) {
            RETVAL result = RETVAL_FAILURE;
            bool fired = false;
            {
                kstd_test::FailNthAllocation fail(n);
                result = p.Compile();
                fired = fail.Fired();
            }
            if (result == RETVAL_SUCCESS)
            {
                EXPECT_NE(nullptr, p.program) << "allocation " << n;
                if (p.program != nullptr)
                {
                    EXPECT_EQ("", WritesTheColour(*p.program, true)) << "allocation " << n;
                }
            }
            else
            {
                ++outOfMemory;
                EXPECT_EQ(RETVAL_OUT_OF_MEMORY, result) << "allocation " << n;
                EXPECT_EQ(nullptr, p.program) << "allocation " << n;
            }
            CGen6PixelShaderKernelProgram::Delete(p.program);
            return fired;
        },
        100000);
    EXPECT_GT(failures, 0);
    EXPECT_GT(outOfMemory, 0);
}

// Widths: a CALL keeps the program to 8 pixels.
TEST(Gen6PixelProgramCompile, CallKeepsEightPixels)
{
    SGen6Pixel p;
    p.shader->DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
    ASSERT_TRUE(CompileShader(*p.shader, "call 1\nret\nlabel 1\nmov o0, l(1, 0, 0, 1)\nret\nend"));
    ASSERT_EQ(RETVAL_SUCCESS, p.Compile());
    EXPECT_TRUE(p.program->CompiledFor8PixelDispatch());
    EXPECT_FALSE(p.program->CompiledFor16PixelDispatch());
    EXPECT_EQ(0u, p.program->GetSIMD16URBPayloadStartRegister());
}

// Calls on render core 8: no input, so the payload is r0 and the pixel mask r1 (start 2); a call
// depth of 1 or 2 takes one return-stack register (four 8-byte entries), r2, and the f functions
// ceil(2f / 4) return-address registers from r3, each function not recursing one 8-byte slot in
// function order (main first): main r3.0, the next r3.2, then r3.4. Run on the EU interpreter, the
// callee at the bottom writes the colour and every return comes back to its caller.
TEST(Gen6PixelProgramCompile, CallsReturnThroughTheirOwnSlots)
{
    const struct
    {
        const char* name;
        const char* listing;
        unsigned int functions;
        uint32_t stackRegisters;
        uint32_t slots[3][2]; // label, then register * 8 + subregister
    } cases[] = {
        {"one call", "call 1\nret\nlabel 1\nmov o0, l(1, 0, 0, 1)\nret\nend", 2, 1, {{0, 3 * 8 + 0}, {1, 3 * 8 + 2}}},
        {"nested calls", "call 1\nret\nlabel 1\ncall 2\nret\nlabel 2\nmov o0, l(1, 0, 0, 1)\nret\nend", 3, 1,
         {{0, 3 * 8 + 0}, {1, 3 * 8 + 2}, {2, 3 * 8 + 4}}},
        {"two calls of one function",
         "call 1\ncall 1\nret\nlabel 1\nmov o0, l(1, 0, 0, 1)\nret\nend", 2, 1, {{0, 3 * 8 + 0}, {1, 3 * 8 + 2}}},
    };
    for (const bool reducedControls : {true, false})
    {
        std::unique_ptr<CControlsOverride> reduced(reducedControls ? new CControlsOverride(kReducedControls) : nullptr);
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.name << (reducedControls ? ", reduced controls" : ""));
            SGen6Pixel p;
            p.shader->DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
            ASSERT_TRUE(CompileShader(*p.shader, c.listing));
            ASSERT_EQ(RETVAL_SUCCESS, p.Compile());
            EXPECT_EQ(c.functions, p.program->GetFunctionCount());
            EXPECT_FALSE(p.program->CompiledFor16PixelDispatch());
            const CTable t = LoadTable(p, 1);
            ASSERT_NE(nullptr, t);
            EXPECT_EQ(c.stackRegisters, t->m_CallRegisterCount);
            EXPECT_EQ(2u, t->m_FirstCallRegister);
            EXPECT_EQ((2 * c.functions + 3) / 4, t->m_FunctionIPRegisterCount);
            EXPECT_EQ(3u, t->m_FirstFunctionIPRegister);
            for (unsigned int f = 0; f < c.functions; ++f)
            {
                unsigned int grf = 0, sub = 0;
                ASSERT_EQ(RETVAL_SUCCESS, t->GetFunctionIPRegister(c.slots[f][0], grf, sub));
                EXPECT_EQ(c.slots[f][1], grf * 8 + sub) << "label " << c.slots[f][0];
            }
            EXPECT_EQ("", WritesTheColour(*p.program));
        }
    }
}

// Widths on render core 8: the 8-pixel kernel always; the 16-pixel kernel unless the main function
// calls, takes gradients inside an if or loop, reads indexed inputs through the address register
// (inputs up to v15, one half, one register per channel) or its 8-pixel kernel uses scratch (a
// 70-element indexed array: 70 x 4 scratch registers). There is no per-sampler rule: a sample in a
// loop keeps 16 pixels. No 32-pixel kernel: the build does not ask for one.
TEST(Gen6PixelProgramCompile, WidthsByShader)
{
    const struct
    {
        const char* name;
        const char* listing;
        int sampling; // 0 none; 1 a 2D resource 0 with sampler 0; 2 the same with sampler 2
        bool indexedInputs, indexedArray;
        bool w16;
        uint32_t scratch8;
    } cases[] = {
        {"constant colour", "mov o0, l(1, 0, 0, 1)\nret\nend", 0, false, false, true, 0},
        {"a call", "call 1\nret\nlabel 1\nmov o0, l(1, 0, 0, 1)\nret\nend", 0, false, false, false, 0},
        {"gradients inside an if", "if_cmp.lt v0.x, l(0.5)\nsample_d o0, v0, t0, s0, v1, v1\nendif\nret\nend", 1,
         false, false, false, 0},
        {"gradients inside a loop", "loop\nsample_d o0, v0, t0, s0, v1, v1\nbreak\nendloop\nret\nend", 1, false,
         false, false, 0},
        {"gradients outside flow control", "sample_d o0, v0, t0, s0, v1, v1\nret\nend", 1, false, false, true, 0},
        {"sampler 2 in a loop", "loop\nsample o0, v0, t0, s2\nbreak\nendloop\nret\nend", 2, false, false, true, 0},
        {"indexed inputs up to v15", "mov o0, v0[r0.x]\nret\nend", 0, true, false, false, 0},
        {"a scratch-using 8-pixel kernel", "mov r0[+69], l(1, 0, 0, 1)\nmov o0, r0[+69]\nret\nend", 0, false, true,
         false, 280},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SGen6Pixel p;
        p.shader->DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
        p.shader->DeclareInput(0, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW, SHADER_INTERPOLATION_DEFAULT);
        p.shader->DeclareInput(1, SHADER_USAGE_TEXCOORD, 1, SHADER_MASK_XYZW, SHADER_INTERPOLATION_DEFAULT);
        if (!c.indexedArray)
        {
            p.shader->DeclareTemporaryRegisters(1);
        }
        // Texture coordinates at default interpolation take key byte 11's low nibble: perspective.
        p.SetKeyByte(11, 0x03);
        if (c.sampling != 0)
        {
            p.shader->DeclareResource(0, SHADER_RESOURCE_2D, SHADER_RESOURCE_RETURN_TYPE(0));
            p.shader->DeclareSampler(c.sampling == 2 ? 2 : 0);
        }
        if (c.indexedInputs)
        {
            for (unsigned int r = 2; r < 16; ++r)
            {
                p.shader->DeclareInput(r, SHADER_USAGE_TEXCOORD, r, SHADER_MASK_XYZW, SHADER_INTERPOLATION_DEFAULT);
            }
            p.shader->DeclareIndexedInput(0, 15);
        }
        if (c.indexedArray)
        {
            p.shader->DeclareIndexedTemporaryArray(0, 70);
        }
        if (!CompileShader(*p.shader, c.listing))
        {
            continue;
        }
        const RETVAL compiled = p.Compile();
        EXPECT_EQ(RETVAL_SUCCESS, compiled);
        if (compiled != RETVAL_SUCCESS)
        {
            continue;
        }
        EXPECT_TRUE(p.program->CompiledFor8PixelDispatch());
        EXPECT_EQ(c.w16, p.program->CompiledFor16PixelDispatch());
        EXPECT_FALSE(p.program->CompiledFor32PixelDispatch());
        EXPECT_EQ(c.scratch8, p.Program()->GetScratchRegisters(0));
    }
}

// The program made and prepared but not built, so that a test runs the width compiles itself.
struct SPreparedGen6Pixel : SGen6Pixel
{
    CGen6_0PixelShaderKernelProgram* prepared = nullptr;

    RETVAL Prepare()
    {
        CGen6PixelShaderKernelProgram::Delete(program);
        prepared = new CGen6_0PixelShaderKernelProgram(global.Get(), kerneltest::Platform(kCore), caps, shader, key);
        prepared->AddRef();
        program = prepared;
        const RETVAL result = prepared->Prepare();
        return Succeeded(result) ? prepared->AnalyseInputDecl() : result;
    }
};

// The first instruction of the listing's main function, read back from a shader.
CShaderInstruction FirstInstruction(const char* listing, SHADER_RESOURCE_TYPE resource, SGen6Pixel& p)
{
    p.shader->DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
    p.shader->DeclareInput(0, SHADER_USAGE_TEXCOORD, 0, SHADER_MASK_XYZW, SHADER_INTERPOLATION_DEFAULT);
    p.shader->DeclareInput(1, SHADER_USAGE_TEXCOORD, 1, SHADER_MASK_XYZW, SHADER_INTERPOLATION_DEFAULT);
    p.shader->DeclareResource(0, resource, SHADER_RESOURCE_RETURN_TYPE(0));
    p.shader->DeclareSampler(0);
    p.SetKeyByte(11, 0x03);
    CShaderInstruction instruction;
    EXPECT_TRUE(CompileShader(*p.shader, listing));
    const CShaderInstructionList* list = p.shader->GetFunctions() != nullptr && p.shader->GetFunctions()->GetCount() != 0
                                             ? p.shader->GetFunctions()->GetElement(0)->GetInstructionList()
                                             : nullptr;
    EXPECT_NE(nullptr, list);
    if (list != nullptr)
    {
        EXPECT_EQ(RETVAL_SUCCESS, list->ReadInstruction(0, instruction));
    }
    return instruction;
}

// The 32-pixel check of one instruction: only a gradient sample of a cube (7) or cube array (8)
// resource rules the width out; a plain sample of a cube, or gradients of a 2D or 3D resource, do
// not. An eligibility already cleared stays cleared.
TEST(Gen6PixelProgramWidths, ThirtyTwoPixelInstructionCheck)
{
    const struct
    {
        const char* listing;
        SHADER_RESOURCE_TYPE resource;
        bool eligible;
    } cases[] = {
        {"sample_d o0, v0, t0, s0, v1, v1\nret\nend", SHADER_RESOURCE_CUBE, false},
        {"sample_d o0, v0, t0, s0, v1, v1\nret\nend", SHADER_RESOURCE_CUBE_ARRAY, false},
        {"sample_d o0, v0, t0, s0, v1, v1\nret\nend", SHADER_RESOURCE_2D, true},
        {"sample_d o0, v0, t0, s0, v1, v1\nret\nend", SHADER_RESOURCE_3D, true},
        {"sample o0, v0, t0, s0\nret\nend", SHADER_RESOURCE_CUBE, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.listing << " on resource type " << c.resource);
        SPreparedGen6Pixel p;
        const CShaderInstruction instruction = FirstInstruction(c.listing, c.resource, p);
        ASSERT_EQ(RETVAL_SUCCESS, p.Prepare());
        bool eligible = true;
        EXPECT_EQ(RETVAL_SUCCESS, p.prepared->CheckInstructionFor32PixelDispatch(instruction, eligible));
        EXPECT_EQ(c.eligible, eligible);
        eligible = false;
        p.prepared->CheckInstructionFor32PixelDispatch(instruction, eligible);
        EXPECT_FALSE(eligible);
    }
}

// Compile32 on top of the build's widths: a 16-pixel kernel without scratch whose doubled GRF count
// fits the capability's GRF count gets the 32-pixel kernel (two halves: r0, the pixel masks r1 and
// r2, start 3), linked after the other two at offset SIMD8 size + SIMD16 size. Render core 8
// allocates GRFs in granules of 128, its whole file, so the doubled count fits only a capability
// raised to twice that; one register less refuses it, as does a missing 16-pixel kernel.
TEST(Gen6PixelProgramWidths, ThirtyTwoPixelCompile)
{
    SPreparedGen6Pixel p;
    p.shader->DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
    ASSERT_TRUE(CompileShader(*p.shader, kConstantColour));
    ASSERT_EQ(RETVAL_SUCCESS, p.Prepare());
    CGen6_0PixelShaderKernelProgram& program = *p.prepared;
    ASSERT_EQ(RETVAL_SUCCESS, program.Compile8(true));
    // No 16-pixel kernel yet.
    EXPECT_EQ(RETVAL_SUCCESS, program.Compile32(false, false));
    EXPECT_FALSE(program.CompiledFor32PixelDispatch());
    ASSERT_EQ(RETVAL_SUCCESS, program.Compile16(false, false));
    ASSERT_TRUE(program.CompiledFor16PixelDispatch());
    const uint32_t grf16 = program.GetWidthGRFCount(1);
    EXPECT_EQ(128u, grf16);
    for (const uint32_t grfCount : {128u, 2 * grf16 - 1})
    {
        p.caps.GrfCount = grfCount;
        EXPECT_EQ(RETVAL_SUCCESS, program.Compile32(false, false));
        EXPECT_FALSE(program.CompiledFor32PixelDispatch()) << grfCount;
    }
    p.caps.GrfCount = 2 * grf16;
    ASSERT_EQ(RETVAL_SUCCESS, program.Compile32(false, false));
    ASSERT_TRUE(program.CompiledFor32PixelDispatch());
    EXPECT_EQ(3u, program.GetSIMD32URBPayloadStartRegister());
    EXPECT_LE(program.GetWidthGRFCount(2), 2 * grf16);
    EXPECT_EQ(0u, program.GetScratchRegisters(2));
    ASSERT_EQ(RETVAL_SUCCESS, program.Link());
    EXPECT_EQ(0u, program.GetSIMD32Size() % 64);
    EXPECT_NE(0u, program.GetSIMD32Size());
    EXPECT_EQ(program.GetSIMD8Size() + program.GetSIMD16Size(), program.GetSIMD32ProgramOffset());
    EXPECT_EQ(program.GetSIMD32ProgramOffset() + program.GetSIMD32Size(), program.GetProgram()->GetTotal());
    // Run: each 16-pixel half writes (1, 0, 0, 1) for its pixels, the second half's write ending
    // the thread.
    std::vector<eutest::SEUSend> sends;
    const uint32_t pixelMasks[2] = {1, 2};
    EXPECT_EQ("", RunPixelKernel(program.GetProgram(), kCore, program.GetSIMD32ProgramOffset(), 32, pixelMasks, 3,
                                 sends));
    ASSERT_EQ(2u, sends.size());
    eutest::CEUMachine reader(kCore);
    const float expected[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    for (unsigned int half = 0; half < 2; ++half)
    {
        EXPECT_EQ(half == 1, sends[half].EndOfThread) << half;
        EXPECT_EQ(16u, sends[half].ExecSize) << half;
        for (unsigned int pixel = 0; pixel < 16; ++pixel)
        {
            for (unsigned int c = 0; c < 4; ++c)
            {
                float value = -1.0f;
                EXPECT_TRUE(reader.RenderTargetColor(sends[half], pixel, c, value) && value == expected[c])
                    << "half " << half << " pixel " << pixel << " channel " << c << ": " << value;
            }
        }
    }
    // Once linked the width streams are gone: a further compile is refused.
    EXPECT_EQ(RETVAL_FAILURE, program.Compile32(false, true));
}

// Cube gradients: the 16-pixel kernel is built, the 32-pixel one refused even where the GRF count
// fits; forced, it is compiled.
TEST(Gen6PixelProgramWidths, CubeGradientsRefuseThirtyTwoPixels)
{
    SPreparedGen6Pixel p;
    p.caps.GrfCount = 256;
    FirstInstruction("sample_d o0, v0, t0, s0, v1, v1\nret\nend", SHADER_RESOURCE_CUBE, p);
    ASSERT_EQ(RETVAL_SUCCESS, p.Prepare());
    CGen6_0PixelShaderKernelProgram& program = *p.prepared;
    ASSERT_EQ(RETVAL_SUCCESS, program.Compile8(true));
    ASSERT_EQ(RETVAL_SUCCESS, program.Compile16(false, false));
    ASSERT_TRUE(program.CompiledFor16PixelDispatch());
    EXPECT_EQ(RETVAL_SUCCESS, program.Compile32(false, false));
    EXPECT_FALSE(program.CompiledFor32PixelDispatch());
    EXPECT_EQ(RETVAL_SUCCESS, program.Compile32(false, true));
    EXPECT_TRUE(program.CompiledFor32PixelDispatch());
}

} // namespace
