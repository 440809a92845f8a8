// A whole pixel compile with each of its allocations failing in turn: the factory either answers
// out of memory (8) with no program, or (where a structure or an optional pass can do without the
// allocation) makes a program with both widths whose kernels still write (1, 0, 0, 1) for every
// pixel; an allocation that fails never leaves a program short of its 16-pixel kernel. Nothing the
// compile made is left behind. The sweep runs some two thousand compiles.
#include "tests/kstd/AllocTestSupport.h"
#include "tests/programs/support/PixelProgramFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace GHAL3D;
using namespace programstest;

namespace
{

// "" when the 8-pixel and the 16-pixel kernel write (1, 0, 0, 1) to every pixel, once.
std::string WritesTheColour(const CPixelProgramFixture& f)
{
    const auto* p = f.Program();
    const struct
    {
        bool compiled;
        uint32_t offset;
        unsigned int pixels;
    } kernels[] = {{p->CompiledFor8PixelDispatch(), p->GetSIMD8ProgramOffset(), 8},
                   {p->CompiledFor16PixelDispatch(), p->GetSIMD16ProgramOffset(), 16}};
    for (const auto& k : kernels)
    {
        if (!k.compiled)
        {
            return std::to_string(k.pixels) + "-pixel kernel missing";
        }
        std::vector<eutest::SEUSend> sends;
        const std::string ran = f.Run(k.offset, k.pixels, sends);
        if (!ran.empty() || sends.size() != 1)
        {
            return std::to_string(k.pixels) + " pixels: " + (ran.empty() ? std::string("not one send") : ran);
        }
        eutest::CEUMachine reader(7);
        const float expected[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        for (unsigned int pixel = 0; pixel < k.pixels; ++pixel)
        {
            for (unsigned int c = 0; c < 4; ++c)
            {
                float value = -1.0f;
                if (!reader.RenderTargetColor(sends[0], pixel, c, value) || value != expected[c])
                {
                    return std::to_string(k.pixels) + " pixels: pixel " + std::to_string(pixel) + " channel " +
                           std::to_string(c);
                }
            }
        }
    }
    return "";
}

TEST(PixelProgramAllocation, EveryFailureIsOutOfMemoryOrAWorkingProgram)
{
    CPixelProgramFixture f(7);
    f.Shader().DeclareOutput(0, SHADER_USAGE_COLOR, 0, SHADER_MASK_XYZW);
    SetKeyBit(f.Key(), 3, 21);
    ASSERT_TRUE(f.Assemble("mov o0, l(1, 0, 0, 1)\nret\nend"));
    int outOfMemory = 0;
    const int failures = kstd_test::ForEachAllocationFailure(
        [&](uint64_t n) {
            RETVAL result = RETVAL_FAILURE;
            bool fired = false;
            {
                kstd_test::FailNthAllocation fail(n);
                result = f.Compile();
                fired = fail.Fired();
            }
            if (result == RETVAL_SUCCESS)
            {
                EXPECT_NE(nullptr, f.Program()) << "allocation " << n;
                if (f.Program() != nullptr)
                {
                    EXPECT_EQ("", WritesTheColour(f)) << "allocation " << n;
                }
            }
            else
            {
                ++outOfMemory;
                EXPECT_EQ(RETVAL_OUT_OF_MEMORY, result) << "allocation " << n;
                EXPECT_EQ(nullptr, f.Program()) << "allocation " << n;
            }
            f.Release();
            return fired;
        },
        100000);
    EXPECT_GT(failures, 0);
    EXPECT_GT(outOfMemory, 0);
}

} // namespace
