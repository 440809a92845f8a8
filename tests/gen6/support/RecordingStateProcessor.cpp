// The recording state processor: the argument formatting, the answers, the handles it hands out,
// and the factory that installs it.
#include "tests/gen6/support/RecordingStateProcessor.h"

#include <sstream>

#include "GHAL3D/core/Context.h"
#include "GHAL3D/shader/Shader.h"

namespace gen6test
{

namespace
{

// Replaces the state processor of a context with one that keeps its calls as text and answers from
// tables the test fills. The factory object swaps the constructor table entries while it lives; a
// context made in that time gets a recorder, found through Last(). Arg and Tuple turn arguments
// into text, Answer, Number, Result and NewHandle supply return values by call name, and
// HandleName maps a handle back to a stable label. The last calls survive destruction in
// CallsOfDestroyed().
CRecordingStateProcessor* g_last = nullptr;

CPrivateStateProcessor* Construct(CContext* context)
{
    return new CRecordingStateProcessor(context);
}

} // namespace

CRecordingStateProcessor::CRecordingStateProcessor(CContext* context)
    : CPrivateStateProcessor(context), m_Current(nullptr), m_DefaultContext(0)
{
    // The limits of the generation it stands in for, as the interface gives them.
    m_Caps = StateProcessorInterfaceCaps(SelectStateProcessorClass(context->GetRenderCore()));
    // Runs after the generation's limits are filled in, so it can override single values. It has
    // to be set before the context is made; later changes do not reach this processor.
    if (CRecordingStateProcessorFactory::CapsAdjustment())
        CRecordingStateProcessorFactory::CapsAdjustment()(m_Caps);
    m_Current = DefaultHandle();
    g_last = this;
}

CRecordingStateProcessor::~CRecordingStateProcessor()
{
    // A shader whose handle was never deleted goes with the processor.
    for (auto& [handle, shader] : m_Shaders)
        shader->Release();
    m_Shaders.clear();
    // m_Calls dies with the object, so a copy is kept for checks on what happened during teardown.
    // Each destruction replaces the previous copy.
    CallsOfDestroyed() = m_Calls;
    if (g_last == this)
        g_last = nullptr;
}

std::vector<std::string>& CRecordingStateProcessor::CallsOfDestroyed()
{
    static std::vector<std::string> calls;
    return calls;
}

CRecordingStateProcessor* CRecordingStateProcessor::Last()
{
    return g_last;
}

RETVAL CRecordingStateProcessor::Initialize()
{
    return RETVAL_SUCCESS;
}

std::vector<std::string> CRecordingStateProcessor::CallsOf(const std::string& name) const
{
    std::vector<std::string> out;
    // The parenthesis is part of the comparison, so a name that is merely the start of a longer
    // one does not match.
    for (const std::string& call : m_Calls)
        if (call.compare(0, name.size() + 1, name + "(") == 0)
            out.push_back(call);
    return out;
}

HANDLE_TYPE CRecordingStateProcessor::DefaultHandle() const
{
    // The address of a member byte serves as the handle, unique to this processor. The cast is
    // needed because the method is const while the handle type is not.
    return const_cast<unsigned char*>(&m_DefaultContext);
}

std::string CRecordingStateProcessor::HandleName(const void* handle) const
{
    if (handle == nullptr)
        return "0";
    if (handle == &m_DefaultContext)
        return "#default";
    // Labels count from 1 in order of creation: the byte at index 0 is "#1". This lets tests name
    // handles without knowing addresses.
    for (size_t i = 0; i < m_HandleBytes.size(); ++i)
        if (&m_HandleBytes[i] == handle)
            return std::string(1, '#').append(std::to_string(i + 1));
    std::ostringstream s;
    s << handle;
    return s.str();
}

bool CRecordingStateProcessor::Answer(const char* name) const
{
    auto it = m_Answers.find(name);
    // Calls the test has not configured answer true; Number defaults to 0 and Result to success in
    // the same way.
    return it == m_Answers.end() ? true : it->second;
}

unsigned CRecordingStateProcessor::Number(const char* name) const
{
    auto it = m_Numbers.find(name);
    return it == m_Numbers.end() ? 0 : it->second;
}

RETVAL CRecordingStateProcessor::Result(const char* name) const
{
    auto it = m_Results.find(name);
    return it == m_Results.end() ? RETVAL_SUCCESS : it->second;
}

HANDLE_TYPE CRecordingStateProcessor::NewHandle(const char* name) const
{
    auto it = m_NullHandles.find(name);
    // A refused handle adds no byte, so the next one granted still takes the next number.
    if (it != m_NullHandles.end() && it->second)
        return nullptr;
    // Distinct, stable addresses that nobody dereferences.
    m_HandleBytes.push_back(0);
    // The container must not move its elements as it grows, or earlier handles would lose their
    // labels.
    return &m_HandleBytes.back();
}

std::string CRecordingStateProcessor::Arg(bool v) const
{
    return v ? "true" : "false";
}
std::string CRecordingStateProcessor::Arg(unsigned v) const
{
    return std::to_string(v);
}
std::string CRecordingStateProcessor::Arg(int v) const
{
    return std::to_string(v);
}
std::string CRecordingStateProcessor::Arg(long v) const
{
    return std::to_string(v);
}
std::string CRecordingStateProcessor::Arg(float v) const
{
    // Default stream formatting: six significant digits, no trailing zeros, so 1.0f reads "1".
    std::ostringstream s;
    s << v;
    return s.str();
}
std::string CRecordingStateProcessor::Arg(const void* v) const
{
    // Typed pointers also arrive here, since conversion to void* is preferred over conversion to
    // bool.
    return HandleName(v);
}
std::string CRecordingStateProcessor::Arg(const SColor& v) const
{
    return Tuple('(', {Arg(v.Red), Arg(v.Green), Arg(v.Blue), Arg(v.Alpha)}, ')');
}
std::string CRecordingStateProcessor::Arg(const SVector4<float>& v) const
{
    return Tuple('(', {Arg(v.X), Arg(v.Y), Arg(v.Z), Arg(v.W)}, ')');
}
std::string CRecordingStateProcessor::Arg(const SRange<float>& v) const
{
    return Tuple('(', {Arg(v.Minimum), Arg(v.Maximum)}, ')');
}
std::string CRecordingStateProcessor::Arg(const SRectangle<float>& v) const
{
    return Tuple('(', {Arg(v.Left), Arg(v.Right), Arg(v.Top), Arg(v.Bottom)}, ')');
}
std::string CRecordingStateProcessor::Arg(const SRectangle<unsigned>& v) const
{
    return Tuple('(', {Arg(v.Left), Arg(v.Right), Arg(v.Top), Arg(v.Bottom)}, ')');
}
std::string CRecordingStateProcessor::Arg(const SViewport& v) const
{
    // Width and height are written as whole numbers, and Flip as its numeric value.
    return Tuple('(', {std::to_string(v.X), std::to_string(v.Y), Arg(static_cast<int>(v.Width)),
                       Arg(static_cast<int>(v.Height)), Arg(static_cast<unsigned>(v.Flip)), Arg(v.MinDepth),
                       Arg(v.MaxDepth)},
                 ')');
}
std::string CRecordingStateProcessor::Arg(const SVertexElement& v) const
{
    return Tuple('{', {Arg(v.Usage), Arg(v.UsageIndex), Arg(static_cast<unsigned>(v.Format)), Arg(v.BufferIndex),
                       Arg(v.Offset), Arg(static_cast<unsigned>(v.Valid))},
                 '}');
}
std::string CRecordingStateProcessor::Arg(const SStatisticsMode& v) const
{
    return Arg(v.Value);
}

std::string CRecordingStateProcessor::Tuple(char open, std::initializer_list<std::string> parts, char close)
{
    std::string s(1, open);
    for (const std::string& p : parts)
    {
        // Only the opening bracket is present before the first part, so a longer string means a
        // separator is due: "1" and "2" give "(1, 2)".
        if (s.size() > 1)
            s.append(", ");
        s.append(p);
    }
    s.push_back(close);
    return s;
}

std::function<void(SStateProcessorCaps&)>& CRecordingStateProcessorFactory::CapsAdjustment()
{
    // Empty until a test assigns it, which is why the constructor checks before calling. It stays
    // set until it is reset.
    static std::function<void(SStateProcessorCaps&)> adjust;
    return adjust;
}

CRecordingStateProcessorFactory::CRecordingStateProcessorFactory()
{
    STATE_PROCESSOR_CONSTRUCTOR* table = StateProcessorConstructors();
    // The old entries must be read before they are overwritten, or the destructor would have
    // nothing genuine to put back.
    m_Saved575 = table[static_cast<uint32_t>(STATE_PROCESSOR_CLASS::GEN5_75)];
    m_Saved6 = table[static_cast<uint32_t>(STATE_PROCESSOR_CLASS::GEN6_0)];
    table[static_cast<uint32_t>(STATE_PROCESSOR_CLASS::GEN5_75)] = &Construct;
    table[static_cast<uint32_t>(STATE_PROCESSOR_CLASS::GEN6_0)] = &Construct;
    m_SavedFactory = ContextFactories().pStateProcessor;
    ContextFactories().pStateProcessor = &CPrivateStateProcessor::Create;
}

CRecordingStateProcessorFactory::~CRecordingStateProcessorFactory()
{
    // Puts back what this object found, so nested factories must be destroyed in reverse order of
    // creation.
    STATE_PROCESSOR_CONSTRUCTOR* table = StateProcessorConstructors();
    table[static_cast<uint32_t>(STATE_PROCESSOR_CLASS::GEN5_75)] = m_Saved575;
    table[static_cast<uint32_t>(STATE_PROCESSOR_CLASS::GEN6_0)] = m_Saved6;
    ContextFactories().pStateProcessor = m_SavedFactory;
}

} // namespace gen6test
