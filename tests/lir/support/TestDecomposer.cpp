// The test decomposer: "func <number>" sections of a listing, each assembled once and appended to the
// function's list at its decomposition.
#include "tests/lir/support/TestDecomposer.h"

#include "tests/kernel/support/TestKernelLibrary.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace GHAL3D;

namespace lirtest
{

// Splits the listing into text per section number, then assembles each section once into
// instructions that the object owns until its destructor releases them. DecomposeFunction and
// DecomposeNull only look up a section and pass it through Fill, so no text is parsed after
// construction. Errors are reported with EXPECT, so construction carries on after a bad header or
// section.
CTestDecomposer::CTestDecomposer(const CLIRText& text, const std::string& listing, bool ipBased)
    : CGen4ShaderDecomposer(nullptr, kerneltest::Platform(text.RenderCore()), 8, nullptr), m_IpBased(ipBased),
      m_Platform(kerneltest::Platform(text.RenderCore()))
{
    std::map<long, std::string> sources; // -1: the null decomposition
    std::map<long, unsigned int> firstLines;
    std::istringstream in(listing);
    std::string line;
    long section = -1;
    unsigned int lineNumber = 0;
    while (std::getline(in, line))
    {
        ++lineNumber;
        // "func <number>:" opens a section; "func <number>" without the colon is the function-start
        // instruction.
        if (line.rfind("func ", 0) == 0 && !line.empty() && line.back() == ':')
        {
            // Takes the text between "func " and the colon: "func 12:" has 8 characters, so
            // substr(5, 2) gives "12". The shortest line that gets here is "func :", so size() - 6
            // can't wrap below zero.
            std::istringstream header(line.substr(5, line.size() - 6));
            unsigned int number = 0;
            std::string rest;
            // The second extraction must fail, which rejects trailing text such as "func 3 x:".
            const bool read = static_cast<bool>(header >> number) && !(header >> rest);
            EXPECT_TRUE(read) << "line " << lineNumber << ": not a section header: " << line;
            section = static_cast<long>(number);
            EXPECT_EQ(0u, firstLines.count(section)) << "line " << lineNumber << ": func " << number << " twice";
            firstLines[section] = lineNumber;
            // Creates the entry even when no lines follow, so an empty section still counts as
            // present and DecomposeFunction finds it.
            sources[section];
            continue;
        }
        sources[section] += line + "\n";
    }
    for (const auto& [number, source] : sources)
    {
        CSection instructions;
        std::string error;
        EXPECT_TRUE(text.Assemble(source, instructions, error))
            << "section after line " << firstLines[number] << ": " << error;
        for (CGen4LIRInstruction* instruction : instructions)
        {
            instruction->AddUnwrittenDestinationsAsSources();
        }
        (number < 0 ? m_Null : m_Sections[static_cast<unsigned int>(number)]) = std::move(instructions);
    }
}

CTestDecomposer::~CTestDecomposer()
{
    const auto drop = [](CSection& section) {
        for (CGen4LIRInstruction* instruction : section)
        {
            instruction->Release();
        }
    };
    drop(m_Null);
    for (auto& entry : m_Sections)
    {
        drop(entry.second);
    }
}

RETVAL CTestDecomposer::Fill(const CSection& section, CGen4LIRInstructionList* list)
{
    if (list == nullptr)
    {
        return RETVAL_FAILURE;
    }
    for (CGen4LIRInstruction* instruction : section)
    {
        // This reference goes to the list; the section keeps its own, which the destructor
        // releases. Repeated decompositions therefore share the same instruction objects.
        instruction->AddRef();
        const RETVAL result = list->AddInstruction(instruction);
        if (Failed(result))
        {
            // Instructions added before the failure are not taken out again.
            return result;
        }
    }
    return RETVAL_SUCCESS;
}

RETVAL CTestDecomposer::DecomposeFunction(CShaderFunction* function, CGen4LIRInstructionList* list)
{
    if (function == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // Uses find because operator[] would add an empty section for an unknown number and turn the
    // failure into success.
    const auto found = m_Sections.find(function->GetIndex());
    if (found == m_Sections.end())
    {
        return RETVAL_FAILURE;
    }
    // Logged before filling, so a function whose Fill fails is still listed, while one without a
    // section is not.
    decomposed.push_back(function->GetIndex());
    return Fill(found->second, list);
}

RETVAL CTestDecomposer::DecomposeNull(CGen4LIRInstructionList* list)
{
    return Fill(m_Null, list);
}

RETVAL CTestDecomposer::InsertRegSpill(const SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter,
                                       CGen4LIRInstructionList* list, CIterator& position, CInstructionList& block,
                                       unsigned int value, unsigned int count, unsigned int slot,
                                       CGen4ShaderSymbolTable* symbols)
{
    return CreateRegSpill(m_Platform, GetExecutionSize(), flags, quarter, list, position, block, value, count, slot, symbols);
}

RETVAL CTestDecomposer::InsertRegFill(const SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter,
                                      CGen4LIRInstructionList* list, CIterator& position, CInstructionList& block,
                                      unsigned int firstValue, unsigned int count, unsigned int slot, bool notScalar,
                                      CGen4ShaderSymbolTable* symbols)
{
    // channelSerial is read at each call, so a test can change it between fills.
    return CreateRegFill(m_Platform, GetExecutionSize(), flags, quarter, list, position, block, firstValue, count, slot,
                         channelSerial && !notScalar, symbols);
}

} // namespace lirtest
