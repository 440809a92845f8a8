// CGen4ChildShaderDecomposer: the parent's answers.
#include "GHAL3D/decomposer/ChildShaderDecomposer.h"

namespace GHAL3D
{

// The parent is asked on every call and nothing is kept here, so the answer follows the parent's
// present state. A parent that is itself a child passes the question further up.
SHADER_RESOURCE_TYPE CGen4ChildShaderDecomposer::GetShaderResourceType(unsigned int resource) const
{
    return m_pParent != nullptr ? m_pParent->GetShaderResourceType(resource) : SHADER_RESOURCE_TYPE(0);
}

bool CGen4ChildShaderDecomposer::IsOutputRegisterIndexed(unsigned int output) const
{
    return m_pParent != nullptr && m_pParent->IsOutputRegisterIndexed(output);
}

// The null test is turned round compared with the other questions: without a parent the code
// counts as the main function, which agrees with the function number 0 below.
bool CGen4ChildShaderDecomposer::DecomposingMainFunction() const
{
    return m_pParent == nullptr || m_pParent->DecomposingMainFunction();
}

unsigned int CGen4ChildShaderDecomposer::CurrentShaderFunctionNumber() const
{
    return m_pParent != nullptr ? m_pParent->CurrentShaderFunctionNumber() : 0;
}

// The push changes the parent's labels, not a copy, so children of one parent see the same loop.
// Each successful push needs its PopLoopLabels.
RETVAL CGen4ChildShaderDecomposer::PushLoopLabels()
{
    return m_pParent != nullptr ? m_pParent->PushLoopLabels() : RETVAL_FAILURE;
}

RETVAL CGen4ChildShaderDecomposer::PopLoopLabels()
{
    return m_pParent != nullptr ? m_pParent->PopLoopLabels() : RETVAL_FAILURE;
}

// Without a parent `label` is left unwritten, so callers have to check the result before using it.
RETVAL CGen4ChildShaderDecomposer::GetFunctionLabel(unsigned int function, unsigned int& label)
{
    return m_pParent != nullptr ? m_pParent->GetFunctionLabel(function, label) : RETVAL_FAILURE;
}

unsigned int CGen4ChildShaderDecomposer::GetLoopLabel() const
{
    return m_pParent != nullptr ? m_pParent->GetLoopLabel() : 0;
}

unsigned int CGen4ChildShaderDecomposer::GetContinueLabel() const
{
    return m_pParent != nullptr ? m_pParent->GetContinueLabel() : 0;
}

unsigned int CGen4ChildShaderDecomposer::GetBreakLabel() const
{
    return m_pParent != nullptr ? m_pParent->GetBreakLabel() : 0;
}

// The counts are kept by the parent, so a reading can include additions made through another of
// its children.
unsigned int CGen4ChildShaderDecomposer::GetNumTemporaryScratchSpaceWrites() const
{
    return m_pParent != nullptr ? m_pParent->GetNumTemporaryScratchSpaceWrites() : 0;
}

unsigned int CGen4ChildShaderDecomposer::GetNumOutputScratchSpaceWrites() const
{
    return m_pParent != nullptr ? m_pParent->GetNumOutputScratchSpaceWrites() : 0;
}

unsigned int CGen4ChildShaderDecomposer::GetNumSpillFillScratchSpaceReadWrites() const
{
    return m_pParent != nullptr ? m_pParent->GetNumSpillFillScratchSpaceReadWrites() : 0;
}

void CGen4ChildShaderDecomposer::AddTemporaryScratchSpaceWrite()
{
    if (m_pParent != nullptr)
    {
        m_pParent->AddTemporaryScratchSpaceWrite();
    }
}

void CGen4ChildShaderDecomposer::AddOutputScratchSpaceWrite()
{
    if (m_pParent != nullptr)
    {
        m_pParent->AddOutputScratchSpaceWrite();
    }
}

void CGen4ChildShaderDecomposer::AddSpillFillScratchSpaceReadWrite()
{
    if (m_pParent != nullptr)
    {
        m_pParent->AddSpillFillScratchSpaceReadWrite();
    }
}

unsigned int CGen4ChildShaderDecomposer::GetMaxIfDepth() const
{
    return m_pParent != nullptr ? m_pParent->GetMaxIfDepth() : 0;
}

unsigned int CGen4ChildShaderDecomposer::GetMaxLoopDepth() const
{
    return m_pParent != nullptr ? m_pParent->GetMaxLoopDepth() : 0;
}

// The depth is passed on as it is; no comparison with the current maximum happens here.
void CGen4ChildShaderDecomposer::TrackMaxIfDepth(unsigned int depth)
{
    if (m_pParent != nullptr)
    {
        m_pParent->TrackMaxIfDepth(depth);
    }
}

void CGen4ChildShaderDecomposer::TrackMaxLoopDepth(unsigned int depth)
{
    if (m_pParent != nullptr)
    {
        m_pParent->TrackMaxLoopDepth(depth);
    }
}

} // namespace GHAL3D
