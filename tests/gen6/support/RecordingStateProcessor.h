// A state processor that records every call of the state-processor interface with its arguments, in
// order, and answers as a test tells it: installed behind the state processor's factory so that a
// GL context's start-up, teardown and draws can be checked call by call. Handles it hands out are
// named "#1", "#2", ... in the record, its default state context "#default", null "0".
#pragma once

#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "GHAL3D/state/StateProcessor.h"

namespace gen6test
{

using namespace GHAL3D;

class CRecordingStateProcessor : public CPrivateStateProcessor
{
public:
    explicit CRecordingStateProcessor(CContext* context);
    ~CRecordingStateProcessor() override;

    // The processor made by the factory most recently (null when none lives).
    static CRecordingStateProcessor* Last();
    // The calls of the last processor that was destroyed, up to its end.
    static std::vector<std::string>& CallsOfDestroyed();

    // "Name(arguments)" of every call since the last ClearCalls.
    const std::vector<std::string>& Calls() const { return m_Calls; }
    void ClearCalls() { m_Calls.clear(); }
    // Adds a call made through another interface of a derived processor.
    void Note(const std::string& call) const { m_Calls.push_back(call); }
    // The calls of one operation, in order.
    std::vector<std::string> CallsOf(const std::string& name) const;

    // Answers: bool operations answer true, counts 0, results 1, unless set here.
    void SetAnswer(const std::string& name, bool answer) { m_Answers[name] = answer; }
    void SetNumber(const std::string& name, unsigned number) { m_Numbers[name] = number; }
    void SetResult(const std::string& name, RETVAL result) { m_Results[name] = result; }
    // Handle-making operations answer null from now on (true) or fresh handles (false).
    void SetNullHandles(const std::string& name, bool null) { m_NullHandles[name] = null; }
    SStateProcessorCaps& Caps() { return m_Caps; }

    HANDLE_TYPE DefaultHandle() const;
    // The record's name of a handle.
    std::string HandleName(const void* handle) const;

    // Forwarded uniformly (RecordingStateProcessorOps.inc).
#define KORVA_RECORDED_OP(R, NAME, PARAMS, ARGS, QUAL) R NAME PARAMS QUAL override;
#include "tests/gen6/support/RecordingStateProcessorOps.inc"
#undef KORVA_RECORDED_OP

    // With behaviour of their own (RecordingStateProcessorCalls.cpp).
    bool SetSWStateContext(HANDLE_TYPE context) override;
    HANDLE_TYPE GetDefaultSWStateHandle() override;
    HANDLE_TYPE GetCurrentSWStateHandle() override;
    DEPTH_BUFFER_RESOLVE_TYPE GetDepthBufferResolveType() override;
    void GetHiZSeparateStencilEnableState(bool& hiz, bool& separateStencil) override;
    CResource* GetStreamVertexBufferIndexResource(CResource* resource) override;
    // The shader stages keep a reference to the shader behind each handle until its Delete*Shader.
    HANDLE_TYPE CreateVertexShader(CVertexShader* shader) override;
    HANDLE_TYPE CreateGeometryShader(CGeometryShader* shader) override;
    HANDLE_TYPE CreatePixelShader(CPixelShader* shader) override;
    void DeleteVertexShader(HANDLE_TYPE shader) override;
    void DeleteGeometryShader(HANDLE_TYPE shader) override;
    void DeletePixelShader(HANDLE_TYPE shader) override;
    // The shader a live handle names (null when none or deleted).
    CShader* ShaderOf(HANDLE_TYPE handle) const;

    RETVAL Initialize() override;

private:
    // Records "name(a, b, ...)".
    template <class... A>
    void Rec(const char* name, const A&... arguments) const
    {
        std::string text;
        ((text += (text.empty() ? "" : ", ") + Arg(arguments)), ...);
        m_Calls.push_back(std::string(name) + "(" + text + ")");
    }
    bool Answer(const char* name) const;
    unsigned Number(const char* name) const;
    RETVAL Result(const char* name) const;
    HANDLE_TYPE NewHandle(const char* name) const;
    HANDLE_TYPE KeepShader(const char* name, CShader* shader);
    void DropShader(const char* name, HANDLE_TYPE handle);
    // The answer of a uniformly forwarded operation, by its result type. RETVAL is an unsigned word
    // too: the operation list's spelling of the result tells a result (success by default) from a count.
    template <class R>
    R Reply(const char* name, bool result) const
    {
        if constexpr (std::is_void_v<R>)
            return;
        else if constexpr (std::is_same_v<R, bool>)
            return Answer(name);
        else if constexpr (std::is_same_v<R, unsigned>)
            return result ? Result(name) : Number(name);
        else
        {
            static_assert(std::is_same_v<R, HANDLE_TYPE>, "no uniform answer for this result type");
            return NewHandle(name);
        }
    }

    std::string Arg(bool v) const;
    std::string Arg(unsigned v) const;
    std::string Arg(int v) const;
    std::string Arg(long v) const;
    std::string Arg(float v) const;
    std::string Arg(const void* v) const;
    std::string Arg(const SColor& v) const;
    std::string Arg(const SVector4<float>& v) const;
    std::string Arg(const SRange<float>& v) const;
    std::string Arg(const SRectangle<float>& v) const;
    std::string Arg(const SRectangle<unsigned>& v) const;
    std::string Arg(const SViewport& v) const;
    std::string Arg(const SVertexElement& v) const;
    std::string Arg(const SStatisticsMode& v) const;
    // "(a, b, ...)" with the given brackets.
    static std::string Tuple(char open, std::initializer_list<std::string> parts, char close);
    template <class E>
    requires std::is_enum_v<E> std::string Arg(E v)
    const { return Arg(static_cast<unsigned>(v)); }

    mutable std::vector<std::string> m_Calls;
    std::map<std::string, bool> m_Answers;
    std::map<std::string, unsigned> m_Numbers;
    std::map<std::string, RETVAL> m_Results;
    std::map<std::string, bool> m_NullHandles;
    mutable std::deque<unsigned char> m_HandleBytes; // one byte per handle handed out, in order
    std::map<HANDLE_TYPE, CShader*> m_Shaders;       // with the reference each one holds
    HANDLE_TYPE m_Current;
    unsigned char m_DefaultContext;
};

// Installs the recording processor behind the state processor's factory for render cores 7 and 8
// and the factory in the HAL context's table, for the lifetime of the object.
class CRecordingStateProcessorFactory
{
public:
    CRecordingStateProcessorFactory();
    ~CRecordingStateProcessorFactory();
    CRecordingStateProcessorFactory(const CRecordingStateProcessorFactory&) = delete;
    CRecordingStateProcessorFactory& operator=(const CRecordingStateProcessorFactory&) = delete;

    // Every new processor starts with the limits of its generation as the interface gives them
    // (StateProcessorInterfaceCaps); a test may adjust them here for the processors it makes.
    static std::function<void(SStateProcessorCaps&)>& CapsAdjustment();

private:
    STATE_PROCESSOR_CONSTRUCTOR m_Saved575;
    STATE_PROCESSOR_CONSTRUCTOR m_Saved6;
    RETVAL (*m_SavedFactory)(CContext*, CStateProcessorInterface*&);
};

} // namespace gen6test
