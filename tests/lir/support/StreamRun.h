// A run of converted code in the EU interpreter: the context's stream, with an end of thread
// appended once unless the code ends its thread itself; the machine is left for the test to read.
#pragma once

#include "GHAL3D/kernel/Gen4KernelLibrary.h"
#include "tests/eu/EUTestSupport.h"
#include "tests/kernel/support/KernelListing.h"
#include "tools/EuInterpreter/EUMachine.h"

#include <gtest/gtest.h>

namespace lirtest
{

inline ::testing::AssertionResult RunStream(GHAL3D::CGen4KernelLibrary& context, uint32_t core, bool& ended,
                                            eutest::CEUMachine& machine, bool appendEndOfThread)
{
    GHAL3D::CKernelProgramStream* stream = context.GetProgramStream();
    if (stream == nullptr)
    {
        return ::testing::AssertionFailure() << "no program stream";
    }
    if (appendEndOfThread && !ended)
    {
        eutest::CEUKernelBuilder b(core);
        eutest::EndThread(b, core);
        for (const G4HDL::SEUInstruction& word : b.Program())
        {
            if (GHAL3D::Failed(context.AddInstruction(&word, G4HDL::EU_INSTRUCTION_SIZE)))
            {
                return ::testing::AssertionFailure() << "end of thread not appended";
            }
        }
        ended = true;
    }
    if (!machine.Load(stream->GetLinearAddress(), stream->GetTotal()))
    {
        return ::testing::AssertionFailure() << "load: " << machine.LoadError();
    }
    const eutest::SEURunResult result = machine.Run();
    if (result.Status != eutest::EEURunStatus::Ended)
    {
        return ::testing::AssertionFailure() << result.Message << "\n"
                                             << kerneltest::KernelListing(*stream, core).Text();
    }
    return ::testing::AssertionSuccess();
}

} // namespace lirtest
