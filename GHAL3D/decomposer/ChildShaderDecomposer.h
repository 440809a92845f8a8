// CGen4ChildShaderDecomposer: the ground the channel-serial and channel-parallel decomposers share as
// the decomposers a stage decomposer (their parent) owns: the stage's questions, labels, scratch
// counts and flow depths are the parent's. Without a parent the questions answer false
// (DecomposingMainFunction true), the values 0, the label operations 2, and the additions and depth
// reports do nothing.
#pragma once

#include "GHAL3D/decomposer/Gen4ShaderDecomposer.h"

namespace GHAL3D
{

class CGen4ChildShaderDecomposer : public CGen4ShaderDecomposer
{
public:
    SHADER_RESOURCE_TYPE GetShaderResourceType(unsigned int resource) const override;
    bool IsOutputRegisterIndexed(unsigned int output) const override;
    bool DecomposingMainFunction() const override;
    unsigned int CurrentShaderFunctionNumber() const override;
    RETVAL PushLoopLabels() override;
    RETVAL PopLoopLabels() override;
    RETVAL GetFunctionLabel(unsigned int function, unsigned int& label) override;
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

    CGen4ShaderDecomposer* GetParent() const { return m_pParent; }

protected:
    CGen4ChildShaderDecomposer(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                               const CGen4ShaderSymbolTable* symbolTable, CGen4ShaderDecomposer* parent)
        : CGen4ShaderDecomposer(globalData, platform, executionSize, symbolTable), m_pParent(parent)
    {
    }

    CGen4ShaderDecomposer* m_pParent;
};

} // namespace GHAL3D
