// The recording state processor's operations: the uniform ones expanded from the operation list,
// each recording its call and answering as told, and those with behaviour of their own.
#include "tests/gen6/support/RecordingStateProcessor.h"

#include <tuple>

namespace gen6test
{

#define KORVA_RECORDED_OP(R, NAME, PARAMS, ARGS, QUAL)                                               \
    R CRecordingStateProcessor::NAME PARAMS QUAL                                                     \
    {                                                                                                \
        std::apply([this](const auto&... a) { Rec(#NAME, a...); }, std::forward_as_tuple ARGS);      \
        return Reply<R>(#NAME);                                                                      \
    }
#include "tests/gen6/support/RecordingStateProcessorOps.inc"
#undef KORVA_RECORDED_OP

bool CRecordingStateProcessor::SetSWStateContext(HANDLE_TYPE context)
{
    Rec("SetSWStateContext", context);
    m_Current = context;
    return Answer("SetSWStateContext");
}

HANDLE_TYPE CRecordingStateProcessor::GetDefaultSWStateHandle()
{
    Rec("GetDefaultSWStateHandle");
    return DefaultHandle();
}

HANDLE_TYPE CRecordingStateProcessor::GetCurrentSWStateHandle()
{
    Rec("GetCurrentSWStateHandle");
    return m_Current;
}

DEPTH_BUFFER_RESOLVE_TYPE CRecordingStateProcessor::GetDepthBufferResolveType()
{
    Rec("GetDepthBufferResolveType");
    return Number("GetDepthBufferResolveType");
}

void CRecordingStateProcessor::GetHiZSeparateStencilEnableState(bool& hiz, bool& separateStencil)
{
    Rec("GetHiZSeparateStencilEnableState");
    hiz = false;
    separateStencil = false;
}

CResource* CRecordingStateProcessor::GetStreamVertexBufferIndexResource(CResource* resource)
{
    Rec("GetStreamVertexBufferIndexResource", resource);
    return nullptr;
}

} // namespace gen6test
