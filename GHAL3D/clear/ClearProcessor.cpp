// CPrivateClearProcessor: the factory, construction, initialisation and release of what every generation
// shares, and the vertices and vertex elements of the rectangles the drawn operations render.
#include "GHAL3D/clear/ClearProcessor.h"
#include "GHAL3D/clear/Gen6ClearProcessor.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/base/Platform.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/PrimitiveProcessor.h"
#include "GHAL3D/state/StateProcessor.h"

#include <cstring>

namespace GHAL3D
{

// usage, usage index, format, vertex buffer, offset, valid
const SVertexElement g_cClearVertexElements[kClearVertexElementCount] = {
    {1, 0, 5, 0, 0, 1},
    {12, 0, 5, 0, 16, 1},
    {0, 0, 29, 0, 32, 1},
    {0, 0, 29, 0, 36, 1},
};

// Covers the position at byte 0 and the attribute at byte 16 of SClearVertex. The last two entries
// have valid = 0, so the slice words at bytes 32 and 36 are not described to the GPU.
const SVertexElement g_cCopyVertexElementsA[kClearVertexElementCount] = {
    {1, 0, 5, 0, 0, 1},
    {8, 0, 5, 0, 16, 1},
    {0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0},
};

// Same as layout A, but with the slice words at bytes 32 and 36 valid too. The offsets must stay
// in step with SClearVertex.
const SVertexElement g_cCopyVertexElementsB[kClearVertexElementCount] = {
    {1, 0, 5, 0, 0, 1},
    {8, 0, 5, 0, 16, 1},
    {0, 0, 29, 0, 32, 1},
    {0, 0, 29, 0, 36, 1},
};

// Render core 5 and core 9 fall to NONE along with unknown values, although other selectors in
// Platform.h accept them. The value returned is also the index into the constructor table.
CLEAR_PROCESSOR_CLASS SelectClearProcessorClass(uint32_t renderCore)
{
    switch (renderCore)
    {
    case GFXCORE_GEN4_0:
    case GFXCORE_GEN4_5:
    case GFXCORE_GEN5:
        return CLEAR_PROCESSOR_CLASS::GEN4;
    case GFXCORE_GEN5_75:
        return CLEAR_PROCESSOR_CLASS::GEN5_75;
    case GFXCORE_GEN6:
        return CLEAR_PROCESSOR_CLASS::GEN6;
    default:
        return CLEAR_PROCESSOR_CLASS::NONE;
    }
}

// The entries must stay in the order of CLEAR_PROCESSOR_CLASS, with null at index 0 for NONE. For
// example, render core 7 selects GEN5_75, which is 2, and so the third entry. The table is a
// single static array handed out writable, so a replaced entry affects every later Create.
CLEAR_PROCESSOR_CONSTRUCTOR* ClearProcessorConstructors()
{
    static CLEAR_PROCESSOR_CONSTRUCTOR constructors[static_cast<uint32_t>(CLEAR_PROCESSOR_CLASS::COUNT)] = {
        nullptr,
        &ConstructGen4ClearProcessor,
        &ConstructGen5_75ClearProcessor,
        &ConstructGen6ClearProcessor,
    };
    return constructors;
}

namespace
{

// The factory behind both forms of Create.
template <class Out>
RETVAL CreateClearProcessor(CContext* context, Out*& out)
{
    // Cleared before any check, so the caller holds null on each refusal below.
    out = nullptr;
    if (context == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    const CLEAR_PROCESSOR_CLASS cls = SelectClearProcessorClass(context->GetRenderCore());
    if (cls == CLEAR_PROCESSOR_CLASS::NONE)
    {
        // A render core without a class answers 8, as a null context does; 2 is returned when the
        // class is known but its table entry is null.
        return RETVAL_OUT_OF_MEMORY;
    }
    CLEAR_PROCESSOR_CONSTRUCTOR construct = ClearProcessorConstructors()[static_cast<uint32_t>(cls)];
    if (construct == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // The constructor must hand over an object without a reference: CompleteCreate takes the first
    // one, runs Initialize, and on failure releases the object and nulls 'out'. A null from the
    // constructor becomes 8.
    return CompleteCreate(construct(context), out);
}

} // namespace

RETVAL CPrivateClearProcessor::Create(CContext* context, CPrivateClearProcessor*& out)
{
    return CreateClearProcessor(context, out);
}

RETVAL CPrivateClearProcessor::Create(CContext* context, CClearProcessorInterface*& out)
{
    return CreateClearProcessor(context, out);
}

// Only stores the context. The draw services stay null until Initialize, so a drawn operation
// tried earlier answers RETVAL_FAILURE.
CPrivateClearProcessor::CPrivateClearProcessor(CContext* context)
    : m_pPrimitiveProcessor(nullptr), m_pContext(context), m_StateContexts{nullptr, nullptr},
      m_pClient(nullptr)
{
}

// Also runs for an object whose Initialize failed halfway, so it has to cope with missing state
// contexts. The state contexts are deleted through the HAL context, which must therefore still be
// alive here.
CPrivateClearProcessor::~CPrivateClearProcessor()
{
    DeleteSWStates();
    CPrivatePrimitiveProcessor::Delete(m_pPrimitiveProcessor);
}

CPublicStateProcessor* CPrivateClearProcessor::StateProcessor() const
{
    return m_pContext != nullptr ? static_cast<CPublicStateProcessor*>(m_pContext->GetStateProcessor())
                                 : nullptr;
}

// Stops at the first handle that cannot be made and leaves an earlier one in place for
// DeleteSWStates to free. Both handles should be null on entry, since they are overwritten without
// being deleted.
bool CPrivateClearProcessor::CreateSWStates()
{
    CPublicStateProcessor* state = StateProcessor();
    if (state == nullptr)
    {
        return false;
    }
    for (HANDLE_TYPE& handle : m_StateContexts)
    {
        handle = state->CreateSWStateContext();
        if (handle == nullptr)
        {
            return false;
        }
    }
    return true;
}

void CPrivateClearProcessor::DeleteSWStates()
{
    CPublicStateProcessor* state = StateProcessor();
    for (HANDLE_TYPE& handle : m_StateContexts)
    {
        if (handle != nullptr && state != nullptr)
        {
            state->DeleteSWStateContext(handle);
        }
        // Nulling each handle lets DeleteSWStates run again without deleting a context twice.
        handle = nullptr;
    }
}

// Builds the state contexts first, then the primitive processor from the factory table. A failure
// at any step leaves what was made so far to the destructor, which CompleteCreate triggers by
// dropping its reference.
RETVAL CPrivateClearProcessor::Initialize()
{
    const bool contexts = CreateSWStates();
    m_pClient = m_pContext != nullptr ? m_pContext->GetClient() : nullptr;
    if (!contexts)
    {
        // Zero lacks the success flag, so Failed() holds for it although it names no cause.
        return 0;
    }
    RETVAL(*createPrimitive)
    (CContext*, CPrivatePrimitiveProcessor*&) = ContextFactories().pPrimitiveProcessor;
    if (createPrimitive == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // Replaces whatever SetDrawServices installed before, so substitute services have to be set
    // after Initialize.
    m_pDrawServices = &m_ContextServices;
    return createPrimitive(m_pContext, m_pPrimitiveProcessor);
}

RETVAL CPrivateClearProcessor::SyncState()
{
    if (m_pClient != nullptr)
    {
        m_pClient->glrSyncState();
    }
    return RETVAL_SUCCESS; // the sync's result is not examined here
}

// The upload comes before the synchronisation, so vertex buffer 0 is bound when the state is
// written. The draw command itself only goes into m_CommandStream and reaches the command buffer
// with SendCommandStream. The stream is not reset here, so successive calls add up.
RETVAL CPrivateClearProcessor::SendRectangle(const void* vertices, unsigned stride, unsigned count)
{
    if (m_pDrawServices == nullptr)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = m_pDrawServices->UploadVertices(vertices, stride, count);
    if (Failed(result))
    {
        return result;
    }
    // A failed synchronisation leaves no state for the draw: nothing is collected.
    result = m_pDrawServices->SyncState();
    if (Failed(result))
    {
        return result;
    }
    unsigned char* cursor = m_CommandStream.GetSpace(m_pDrawServices->GetPrimitiveSize());
    if (cursor == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    result = m_pDrawServices->WriteRectangleList(cursor, count);
    // Any successful result is reduced to plain RETVAL_SUCCESS, while a failure keeps its flags
    // and recovery code.
    return Failed(result) ? result : RETVAL_SUCCESS;
}

// Reserves the stream's total size in the transport, copies and commits. The stream is not
// emptied, so a second call without ResetCommandStream would send the same commands again.
RETVAL CPrivateClearProcessor::SendCommandStream()
{
    if (m_pDrawServices == nullptr)
    {
        return RETVAL_FAILURE;
    }
    m_pDrawServices->ActivateTransport();
    const unsigned bytes = m_CommandStream.GetTotal();
    unsigned char* cursor = nullptr;
    const RETVAL result = m_pDrawServices->GetTransportSpace(bytes, cursor);
    if (Failed(result))
    {
        return result;
    }
    // The copy below needs the whole stream as one contiguous block, so its linear address is
    // fetched before anything is written.
    const unsigned char* linear = m_CommandStream.GetLinearAddress();
    if (linear == nullptr || cursor == nullptr)
    {
        // Gives the whole reservation back, so no unwritten bytes are committed as commands.
        m_pDrawServices->PutTransportSpace(bytes);
        return RETVAL_OUT_OF_MEMORY;
    }
    std::memcpy(cursor, linear, bytes);
    m_pDrawServices->PutTransportSpace(0);
    return RETVAL_SUCCESS;
}

RETVAL CPrivateClearProcessor::SendPipelineControl(uint32_t flushType)
{
    if (m_pDrawServices == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // Leaves the pipe control alone in the stream. Rectangles collected but not yet sent are lost
    // here, so SendCommandStream must come first if they are wanted.
    ResetCommandStream();
    RETVAL result = m_pDrawServices->SyncState();
    if (Failed(result))
    {
        return result;
    }
    unsigned char* cursor = m_CommandStream.GetSpace(m_pDrawServices->GetPipelineControlSize());
    if (cursor == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    result = m_pDrawServices->WritePipelineControl(cursor, flushType);
    if (Failed(result))
    {
        return result;
    }
    return SendCommandStream();
}

// The state processor is used unchecked and must not be null, which StateProcessor() can return.
bool CPrivateClearProcessor::SetClearVertexElements(CPublicStateProcessor* stateProcessor)
{
    bool result = false;
    for (uint32_t i = 0; i < kClearVertexElementCount; ++i)
    {
        result = stateProcessor->SetVertexElement(i, g_cClearVertexElements[i]);
    }
    return result;
}

namespace
{

// x and y of the three corners: (right, bottom), (left, bottom), (left, top).
void Corners(const SRectangle<float>& rect, float x[3], float y[3])
{
    // A rectangle list takes three vertices, and the hardware derives the fourth as v0 + v2 - v1,
    // so this order matters. For left 0, right 64, top 0, bottom 32 the corners are (64, 32), (0,
    // 32), (0, 0), which implies (64, 0).
    x[0] = rect.Right;
    y[0] = rect.Bottom;
    x[1] = rect.Left;
    y[1] = rect.Bottom;
    x[2] = rect.Left;
    y[2] = rect.Top;
}

void SetVertex(SClearVertex& v, float x, float y, float z, const float attribute[4])
{
    v.Position[0] = x;
    v.Position[1] = y;
    v.Position[2] = z;
    v.Position[3] = 1.0f;
    for (int i = 0; i < 4; ++i)
    {
        v.Attribute[i] = attribute[i];
    }
    // First and last slice 0 select slice 0 alone, as the last is inclusive. A caller aiming at
    // other slices must set both words after the vertices are built.
    v.FirstSlice = 0;
    v.LastSlice = 0;
}

// Directions from the cube centre through the corners of each face, per vertex.
const float kCubeCorners[6][3][3] = {
    {{0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}},
    {{-0.5f, -0.5f, 0.5f}, {-0.5f, -0.5f, -0.5f}, {-0.5f, 0.5f, -0.5f}},
    {{0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, -0.5f}},
    {{0.5f, -0.5f, -0.5f}, {-0.5f, -0.5f, -0.5f}, {-0.5f, -0.5f, 0.5f}},
    {{0.5f, -0.5f, 0.5f}, {-0.5f, -0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}},
    {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, -0.5f}},
};

} // namespace

// The depth becomes z of all three vertices, and the colour is repeated in each, in red, green,
// blue, alpha order, so it is constant across the rectangle.
void CPrivateClearProcessor::SetupClearVertices(SRectangle<float> rect, SColor color, float depth,
                                                SClearVertex* vertices)
{
    float x[3];
    float y[3];
    Corners(rect, x, y);
    const float attribute[4] = {color.Red, color.Green, color.Blue, color.Alpha};
    for (int k = 0; k < 3; ++k)
    {
        SetVertex(vertices[k], x[k], y[k], depth, attribute);
    }
}

void CPrivateClearProcessor::SetupCopyVertices(SRectangle<float> rect, SClearVertex* vertices,
                                               bool oneDimensional)
{
    float x[3];
    float y[3];
    Corners(rect, x, y);
    for (int k = 0; k < 3; ++k)
    {
        // The coordinate repeats the position without scaling, so a copy reads at the place it
        // writes. The vertex at (64, 32) gets (64, 32, 0, 0), or (64, 0, 0, 0) for a
        // one-dimensional source.
        const float coordinate[4] = {x[k], oneDimensional ? 0.0f : y[k], 0.0f, 0.0f};
        SetVertex(vertices[k], x[k], y[k], 1.0f, coordinate);
    }
}

void CPrivateClearProcessor::SetupCopyVerticesWithCubeCoords(SRectangle<float> rect, SClearVertex* vertices,
                                                             unsigned face)
{
    float x[3];
    float y[3];
    Corners(rect, x, y);
    // Wraps the face so the table is never overrun: face 7 uses row 1. Each row holds one axis
    // fixed, in the order +x, -x, +y, -y, +z, -z; in row 0, x is 0.5 at all three vertices.
    const float(*corners)[3] = kCubeCorners[face % 6];
    for (int k = 0; k < 3; ++k)
    {
        // The directions follow the vertex order of Corners, so the interpolated attribute sweeps
        // the whole face while the position still comes from the rectangle. For face 0 the implied
        // fourth corner is (0.5, 0.5, -0.5).
        const float direction[4] = {corners[k][0], corners[k][1], corners[k][2], 0.0f};
        SetVertex(vertices[k], x[k], y[k], 1.0f, direction);
    }
}

} // namespace GHAL3D
