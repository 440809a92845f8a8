// A test decomposer: fills each shader function's LIR list from a listing of the LIR text form split
// into "func <number>:" sections (the lines before the first section belong to the compilation without
// shader functions). The listing is assembled when the decomposer is made, with
// AddUnwrittenDestinationsAsSources on every instruction as the real decomposers do, so that a
// decomposition allocates only where a real one does (the list's growth). It can ask for the
// instruction-pointer form of the graph. A function without a section fails its decomposition with 2.
#pragma once

#include "GHAL3D/decomposer/Gen4ShaderDecomposer.h"
#include "tests/lir/support/LIRText.h"

#include <map>
#include <string>
#include <vector>

namespace lirtest
{

class CTestDecomposer : public GHAL3D::CGen4ShaderDecomposer
{
public:
    // A malformed section header or a section that does not assemble fails the running test.
    CTestDecomposer(const CLIRText& text, const std::string& listing, bool ipBased = false);
    ~CTestDecomposer() override;
    CTestDecomposer(const CTestDecomposer&) = delete;
    CTestDecomposer& operator=(const CTestDecomposer&) = delete;

    bool UsesIPBasedFlowControl() const override { return m_IpBased; }
    GHAL3D::RETVAL DecomposeFunction(GHAL3D::CShaderFunction* function, GHAL3D::CGen4LIRInstructionList* list) override;
    GHAL3D::RETVAL DecomposeNull(GHAL3D::CGen4LIRInstructionList* list) override;

    // Shader function numbers in decomposition order (the null decomposition is not counted).
    std::vector<unsigned int> decomposed;

    // Spill and fill as the decomposers with scratch messages make them (the scattered fill for a
    // channel-serial decomposition whose fill is not a block read).
    GHAL3D::RETVAL InsertRegSpill(const GHAL3D::SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter,
                                  GHAL3D::CGen4LIRInstructionList* list, CIterator& position, CInstructionList& block,
                                  unsigned int value, unsigned int count, unsigned int slot,
                                  GHAL3D::CGen4ShaderSymbolTable* symbols) override;
    GHAL3D::RETVAL InsertRegFill(const GHAL3D::SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter,
                                 GHAL3D::CGen4LIRInstructionList* list, CIterator& position, CInstructionList& block,
                                 unsigned int firstValue, unsigned int count, unsigned int slot, bool notScalar,
                                 GHAL3D::CGen4ShaderSymbolTable* symbols) override;
    using CGen4ShaderDecomposer::SetExecutionSize;
    bool channelSerial = false;

private:
    using CSection = std::vector<GHAL3D::CGen4LIRInstruction*>;
    static GHAL3D::RETVAL Fill(const CSection& section, GHAL3D::CGen4LIRInstructionList* list);

    bool m_IpBased;
    GHAL3D::PLATFORM_STR m_Platform;
    // One reference per instruction, handed on as a new reference at each decomposition.
    CSection m_Null;
    std::map<unsigned int, CSection> m_Sections;
};

} // namespace lirtest
