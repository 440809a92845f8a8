// The recording state processor's operations: the uniform ones expanded from the operation list,
// each recording its call and answering as told, and those with behaviour of their own.
#include "tests/gen6/support/RecordingStateProcessor.h"

#include <string_view>
#include <tuple>

#include "GHAL3D/shader/StageShaders.h"

namespace gen6test
{

// ARGS arrives with its own parentheses, so it completes the forward_as_tuple call, and std::apply
// unpacks the tuple into Rec even when the list is empty. #NAME is both the recorded name and the
// key under which a test sets the answer. #R keeps the spelling from the list, which is what
// separates RETVAL from a plain unsigned count.
#define KORVA_RECORDED_OP(R, NAME, PARAMS, ARGS, QUAL)                                               \
    R CRecordingStateProcessor::NAME PARAMS QUAL                                                     \
    {                                                                                                \
        std::apply([this](const auto&... a) { Rec(#NAME, a...); }, std::forward_as_tuple ARGS);      \
        return Reply<R>(#NAME, std::string_view(#R) == "RETVAL");                                    \
    }
#include "tests/gen6/support/RecordingStateProcessorOps.inc"
#undef KORVA_RECORDED_OP

bool CRecordingStateProcessor::SetSWStateContext(HANDLE_TYPE context)
{
    Rec("SetSWStateContext", context);
    // Stored whatever the answer is: a call told to answer false still changes what
    // GetCurrentSWStateHandle returns.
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
    // Both outputs are written on every call, and no answer set by a test changes them.
    hiz = false;
    separateStencil = false;
}

CResource* CRecordingStateProcessor::GetStreamVertexBufferIndexResource(CResource* resource)
{
    Rec("GetStreamVertexBufferIndexResource", resource);
    return nullptr;
}

HANDLE_TYPE CRecordingStateProcessor::KeepShader(const char* name, CShader* shader)
{
    Rec(name, static_cast<const void*>(shader));
    // The key is the operation's name, so SetNullHandles("CreatePixelShader", true) fails pixel
    // shaders alone.
    HANDLE_TYPE handle = NewHandle(name);
    // A null handle takes no reference, since no later delete could give it back. A null shader
    // still gets its handle, but no entry in the map.
    if (handle && shader)
    {
        shader->AddRef();
        m_Shaders[handle] = shader;
    }
    return handle;
}

// One map serves all three stages: the handle alone picks the shader, and the name goes only into
// the record.
void CRecordingStateProcessor::DropShader(const char* name, HANDLE_TYPE handle)
{
    Rec(name, handle);
    auto it = m_Shaders.find(handle);
    // An unknown or already deleted handle is recorded but releases nothing, so each reference is
    // given back once.
    if (it == m_Shaders.end())
        return;
    it->second->Release();
    m_Shaders.erase(it);
}

HANDLE_TYPE CRecordingStateProcessor::CreateVertexShader(CVertexShader* shader)
{
    return KeepShader("CreateVertexShader", shader);
}
HANDLE_TYPE CRecordingStateProcessor::CreateGeometryShader(CGeometryShader* shader)
{
    return KeepShader("CreateGeometryShader", shader);
}
HANDLE_TYPE CRecordingStateProcessor::CreatePixelShader(CPixelShader* shader)
{
    return KeepShader("CreatePixelShader", shader);
}
void CRecordingStateProcessor::DeleteVertexShader(HANDLE_TYPE shader)
{
    DropShader("DeleteVertexShader", shader);
}
void CRecordingStateProcessor::DeleteGeometryShader(HANDLE_TYPE shader)
{
    DropShader("DeleteGeometryShader", shader);
}
void CRecordingStateProcessor::DeletePixelShader(HANDLE_TYPE shader)
{
    DropShader("DeletePixelShader", shader);
}

CShader* CRecordingStateProcessor::ShaderOf(HANDLE_TYPE handle) const
{
    auto it = m_Shaders.find(handle);
    // No reference is added for the caller; the pointer rests on the one the map holds until the
    // handle is deleted.
    return it == m_Shaders.end() ? nullptr : it->second;
}

} // namespace gen6test
