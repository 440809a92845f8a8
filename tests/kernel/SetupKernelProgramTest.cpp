// Tests of the setup kernel program: golden listings of the strips-and-fans thread, its dispatch
// figures, the flat-shading jump table, and that every generated kernel ends its thread.
#include "tests/kernel/support/EveryPathEnds.h"
#include "tests/kernel/support/KernelListing.h"
#include "tests/kernel/support/SetupKernelKeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kerneltest
{
namespace
{

using GHAL3D::RETVAL_SUCCESS;

CSetupKey PositionAndColor(uint32_t colorMode)
{
    CSetupKey key;
    key.Class(2).Output(0, 1).Output(1, 12).Input(1, 12, colorMode);
    return key;
}

[[maybe_unused]] std::vector<std::string> Lines(const SKernelListing& listing)
{
    std::vector<std::string> lines;
    for (size_t i = 0; i < listing.size(); ++i)
    {
        lines.push_back(listing[i].Line());
    }
    return lines;
}

TEST(SetupKernelProgram, DumpProbe)
{
    CSetupProgramHolder program(7, PositionAndColor(3));
    ASSERT_EQ(RETVAL_SUCCESS, program.Result());
    const SKernelListing listing = KernelListing(*program->GetProgram(), 7);
    std::string all;
    for (size_t i = 0; i < listing.size(); ++i) all += std::to_string(listing[i].offset) + (listing[i].compacted ? " c " : " ") + listing[i].Line() + "\n";
    all += std::to_string(program->GetProgram()->GetTotal());
    ADD_FAILURE() << all;
}

} // namespace
} // namespace kerneltest
