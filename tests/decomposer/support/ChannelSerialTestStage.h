// A test stage decomposer for the channel-serial decomposer: the parent it asks for everything of the
// stage. Every operation the channel-serial form forwards answers from a settable value and is logged
// (slot, arguments) in call order, slots numbered from 0 with the destructor pair as the interface
// numbers them. It keeps the pixel stage's label machinery (labels from 1; loop, continue and break
// labels pushed and popped together; a function keeps its label; the counter must stay below 32768),
// the three scratch counters and the depth maxima; a forced result makes a label operation or
// SetKillsPixel answer it and change nothing. DecomposeFunction (logged as 49 with the function's
// number) runs the child's Decompose over the function's list as the pixel stage does, without prolog
// and epilog: it stops at the first result without the success bit, and after a full run adds every
// instruction's unwritten destinations as sources. Spill and fill go to the child.
#pragma once

#include "GHAL3D/decomposer/ChannelSerialDecomposer.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace decomposertest
{

struct SStageCall
{
    unsigned int slot;
    std::vector<unsigned int> args;
    bool operator==(const SStageCall& other) const { return slot == other.slot && args == other.args; }
};
std::string ToString(const SStageCall& call);
std::string ToString(const std::vector<SStageCall>& calls);

struct SStageLoopLabels
{
    unsigned int loop, continueLabel, breakLabel;
};

class CChannelSerialTestStage : public GHAL3D::CGen4ShaderDecomposer
{
public:
    static constexpr unsigned int kLabelBound = 32768;

    CChannelSerialTestStage(GHAL3D::PLATFORM_STR platform, unsigned int executionSize,
                            const GHAL3D::CGen4ShaderSymbolTable* table, const void* globalData = nullptr)
        : CGen4ShaderDecomposer(globalData, platform, executionSize, table)
    {
    }

    bool GetSamplerColorSpaceConversionEnable(unsigned int sampler) const override;
    unsigned int GetSamplerColorSpaceConversionMode(unsigned int sampler) const override;
    bool GetSamplerChromaKeyEnable(unsigned int sampler) const override;
    unsigned int GetSamplerChromaKeyMode(unsigned int sampler) const override;
    bool GetForceSampleInstruction(unsigned int sampler) const override;
    GHAL3D::SHADER_RESOURCE_TYPE GetShaderResourceType(unsigned int resource) const override;
    bool IsOutputRegisterIndexed(unsigned int output) const override;
    bool IsInputRegisterIndexed(unsigned int input) const override;
    unsigned int GetMaxIndexedInputRegisterNum() const override;
    unsigned int GetNumIndexedInputRegisters() const override;
    bool UsesScratchSpaceIndirectInputs() const override;
    bool DecomposingMainFunction() const override;
    unsigned int CurrentShaderFunctionNumber() const override;
    GHAL3D::RETVAL PushLoopLabels() override;
    GHAL3D::RETVAL PopLoopLabels() override;
    GHAL3D::RETVAL GetFunctionLabel(unsigned int function, unsigned int& label) override;
    unsigned int GetLoopLabel() const override;
    unsigned int GetContinueLabel() const override;
    unsigned int GetBreakLabel() const override;
    unsigned int GetNumTemporaryScratchSpaceWrites() const override;
    unsigned int GetNumOutputScratchSpaceWrites() const override;
    unsigned int GetNumSpillFillScratchSpaceReadWrites() const override;
    void AddTemporaryScratchSpaceWrite() override;
    void AddOutputScratchSpaceWrite() override;
    void AddSpillFillScratchSpaceReadWrite() override;
    unsigned int GetMaxIfDepth() const override;
    unsigned int GetMaxLoopDepth() const override;
    void TrackMaxIfDepth(unsigned int depth) override;
    void TrackMaxLoopDepth(unsigned int depth) override;
    GHAL3D::RETVAL DecomposeFunction(GHAL3D::CShaderFunction* function, GHAL3D::CGen4LIRInstructionList* list) override;
    GHAL3D::RETVAL SetKillsPixel() override;
    // The stride of a resource (file 5) from `resourceStrides`, 0x7FFFFFFF for another file.
    unsigned int GetShaderResourceStride(unsigned int index, GHAL3D::SHADER_REGISTER_FILE file) const override;
    GHAL3D::RETVAL InsertRegSpill(const GHAL3D::SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter,
                                  GHAL3D::CGen4LIRInstructionList* list, CIterator& position, CInstructionList& block,
                                  unsigned int firstRegister, unsigned int count, unsigned int slot,
                                  GHAL3D::CGen4ShaderSymbolTable* symbolTable) override;
    GHAL3D::RETVAL InsertRegFill(const GHAL3D::SGen4LIRInstructionFlags& flags, G4HDL::EU_QTR_CONTROL quarter,
                                 GHAL3D::CGen4LIRInstructionList* list, CIterator& position, CInstructionList& block,
                                 unsigned int firstRegister, unsigned int count, unsigned int slot, bool blockRead,
                                 GHAL3D::CGen4ShaderSymbolTable* symbolTable) override;

    // The channel decomposer the stage hands its instructions to (not owned).
    GHAL3D::CGen4ChannelSerialShaderDecomposer* channel = nullptr;

    // Answers. A sampler, resource or register not in a map answers false or 0.
    std::map<unsigned int, bool> colorSpaceConversionEnable;
    std::map<unsigned int, unsigned int> colorSpaceConversionMode;
    std::map<unsigned int, bool> chromaKeyEnable;
    std::map<unsigned int, unsigned int> chromaKeyMode;
    std::set<unsigned int> forceSample;
    std::map<unsigned int, GHAL3D::SHADER_RESOURCE_TYPE> resourceTypes;
    std::map<unsigned int, unsigned int> resourceStrides;
    std::set<unsigned int> indexedOutputs;
    std::set<unsigned int> indexedInputs;
    unsigned int maxIndexedInputRegister = 0;
    unsigned int indexedInputRegisterCount = 0;
    bool scratchIndirectInputs = false;
    bool mainFunction = true;
    // The function being decomposed: set by DecomposeFunction to the function's label.
    unsigned int functionNumber = 0;

    // Label machinery.
    unsigned int nextLabel = 1;
    std::vector<SStageLoopLabels> loops;
    std::map<unsigned int, unsigned int> functionLabels;
    // Forced answers (0: the operation itself).
    GHAL3D::RETVAL pushResult = 0;
    GHAL3D::RETVAL popResult = 0;
    GHAL3D::RETVAL functionLabelResult = 0;
    GHAL3D::RETVAL killsPixelResult = 0;
    bool killsPixel = false;

    unsigned int temporaryWrites = 0;
    unsigned int outputWrites = 0;
    unsigned int spillFills = 0;
    unsigned int maxIfDepth = 0;
    unsigned int maxLoopDepth = 0;

    // Every logged call, in order.
    mutable std::vector<SStageCall> calls;

private:
    void Log(unsigned int slot, std::vector<unsigned int> args = {}) const { calls.push_back({slot, std::move(args)}); }
};

} // namespace decomposertest
