// Conversion fixture of the instruction tests: a code-generator context of one render core, one
// Convert of an instruction whose registers a test wrote as allocation would, the listing of what it
// emitted (blank-squeezed lines), and a run of that code in the EU interpreter with the thread ended
// after it.
#pragma once

#include "tests/eu/EUTestSupport.h"
#include "tests/lir/support/StreamRun.h"
#include "tests/lir/support/TestLIRInstruction.h"
#include "tools/EuInterpreter/EUMachine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace lirtest
{

class CConversionRun
{
public:
    explicit CConversionRun(uint32_t renderCore, bool withStream = true) : m_Holder(renderCore, withStream) {}

    uint32_t Core() const { return m_Holder.Core(); }
    CTestCodeGeneratorContext& Context() { return m_Holder.Context(); }
    CContextHolder& Holder() { return m_Holder; }

    // The status of one Convert.
    template <class T>
    GHAL3D::RETVAL Convert(const T& instruction)
    {
        return instruction.Convert(m_Holder.Context());
    }
    std::vector<std::string> Lines() { return m_Holder.Listing().Lines(); }
    std::string Text() { return m_Holder.Listing().Text(); }

    // Runs what was converted on a machine the test prepared (payload, registers), with an end of
    // thread appended unless the code ends its thread itself; the machine is left for the test to read.
    ::testing::AssertionResult Run(eutest::CEUMachine& machine, bool appendEndOfThread = true)
    {
        return RunStream(m_Holder.Context(), Core(), m_Ended, machine, appendEndOfThread);
    }

private:
    CContextHolder m_Holder;
    bool m_Ended = false;
};

} // namespace lirtest
