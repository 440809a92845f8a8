// A test stage decomposer: the parent that the channel-parallel decomposer asks for everything of the
// stage. It keeps label stacks with fresh ids (loop, continue and break pushed together), function
// labels (a new id on first request), resource types and structure strides, indexed outputs, the largest input attribute,
// the three scratch counters, the depth maxima and a main-function switch; a test can make the pop and
// the function-label lookup answer what it chooses. DecomposeFunction passes each IR instruction of the
// function to the channel decomposer, then appends a test out of every output register of the table;
// spill and fill go to it as the stage forms pass them on.
#pragma once

#include "GHAL3D/decomposer/Gen4ChannelParallelShaderDecomposer.h"

#include <map>
#include <set>
#include <vector>

namespace decomposertest
{

struct SLoopLabels
{
    unsigned int loop, continueLabel, breakLabel;
};

class CTestStage : public GHAL3D::CGen4ShaderDecomposer
{
public:
    CTestStage(GHAL3D::PLATFORM_STR platform, unsigned int executionSize,
               const GHAL3D::CGen4ShaderSymbolTable* table, const void* globalData = nullptr)
        : CGen4ShaderDecomposer(globalData, platform, executionSize, table)
    {
    }

    GHAL3D::SHADER_RESOURCE_TYPE GetShaderResourceType(unsigned int resource) const override
    {
        const auto found = resourceTypes.find(resource);
        return found != resourceTypes.end() ? found->second : GHAL3D::SHADER_RESOURCE_TYPE(0);
    }
    // With strides given, a vertex or geometry stage's answer: the declared stride of a resource
    // (file 5; 0 when none is declared), 0x7FFFFFFF for another file; else the base answer.
    unsigned int GetShaderResourceStride(unsigned int index, GHAL3D::SHADER_REGISTER_FILE file) const override
    {
        if (resourceStrides.empty())
        {
            return CGen4ShaderDecomposer::GetShaderResourceStride(index, file);
        }
        if (file != GHAL3D::SHADER_REGISTER_FILE(GHAL3D::SHADER_FILE_RESOURCE))
        {
            return 0x7FFFFFFFu;
        }
        const auto found = resourceStrides.find(index);
        return found != resourceStrides.end() ? found->second : 0;
    }
    bool IsOutputRegisterIndexed(unsigned int output) const override { return indexedOutputs.count(output) != 0; }
    bool DecomposingMainFunction() const override { return mainFunction; }
    unsigned int CurrentShaderFunctionNumber() const override { return functionNumber; }
    GHAL3D::RETVAL PushLoopLabels() override;
    GHAL3D::RETVAL PopLoopLabels() override;
    GHAL3D::RETVAL GetFunctionLabel(unsigned int function, unsigned int& label) override;
    unsigned int GetLoopLabel() const override { return loops.empty() ? 0 : loops.back().loop; }
    unsigned int GetContinueLabel() const override { return loops.empty() ? 0 : loops.back().continueLabel; }
    unsigned int GetBreakLabel() const override { return loops.empty() ? 0 : loops.back().breakLabel; }
    unsigned int GetNumTemporaryScratchSpaceWrites() const override { return temporaryWrites; }
    unsigned int GetNumOutputScratchSpaceWrites() const override { return outputWrites; }
    unsigned int GetNumSpillFillScratchSpaceReadWrites() const override { return spillFills; }
    void AddTemporaryScratchSpaceWrite() override { ++temporaryWrites; }
    void AddOutputScratchSpaceWrite() override { ++outputWrites; }
    void AddSpillFillScratchSpaceReadWrite() override { ++spillFills; }
    unsigned int GetMaxIfDepth() const override { return maxIfDepth; }
    unsigned int GetMaxLoopDepth() const override { return maxLoopDepth; }
    void TrackMaxIfDepth(unsigned int depth) override { maxIfDepth = depth > maxIfDepth ? depth : maxIfDepth; }
    void TrackMaxLoopDepth(unsigned int depth) override
    {
        maxLoopDepth = depth > maxLoopDepth ? depth : maxLoopDepth;
    }
    unsigned int GetMaxInputAttribute() const override { return maxInputAttribute; }
    GHAL3D::RETVAL DecomposeFunction(GHAL3D::CShaderFunction* function, GHAL3D::CGen4LIRInstructionList* list) override;
    GHAL3D::RETVAL InsertRegSpill(const GHAL3D::SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter,
                                  GHAL3D::CGen4LIRInstructionList* list, CIterator& position, CInstructionList& block,
                                  unsigned int firstRegister, unsigned int count, unsigned int slot,
                                  GHAL3D::CGen4ShaderSymbolTable* symbolTable) override;
    GHAL3D::RETVAL InsertRegFill(const GHAL3D::SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter,
                                 GHAL3D::CGen4LIRInstructionList* list, CIterator& position, CInstructionList& block,
                                 unsigned int firstRegister, unsigned int count, unsigned int slot, bool blockRead,
                                 GHAL3D::CGen4ShaderSymbolTable* symbolTable) override;

    // The channel decomposer the stage hands its instructions to (not owned).
    GHAL3D::CGen4ChannelParallelShaderDecomposer* channel = nullptr;
    std::map<unsigned int, GHAL3D::SHADER_RESOURCE_TYPE> resourceTypes;
    std::map<unsigned int, unsigned int> resourceStrides;
    std::set<unsigned int> indexedOutputs;
    bool mainFunction = true;
    unsigned int functionNumber = 0;
    unsigned int maxInputAttribute = 0;
    unsigned int nextLabel = 1;
    std::vector<SLoopLabels> loops;
    std::map<unsigned int, unsigned int> functionLabels;
    // Forced answers: a pop that answers this (1: the real pop), a label lookup that answers this.
    GHAL3D::RETVAL popResult = GHAL3D::RETVAL_SUCCESS;
    GHAL3D::RETVAL functionLabelResult = GHAL3D::RETVAL_SUCCESS;
    unsigned int temporaryWrites = 0;
    unsigned int outputWrites = 0;
    unsigned int spillFills = 0;
    unsigned int maxIfDepth = 0;
    unsigned int maxLoopDepth = 0;
};

} // namespace decomposertest
