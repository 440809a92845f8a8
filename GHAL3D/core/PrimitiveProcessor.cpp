// The primitive processors: class choice, the topology table, the draw commands and the automatic draw.
#include "GHAL3D/core/PrimitiveProcessor.h"

#include "GHAL3D/core/Context.h"
#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/core/StateProcessorServices.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/core/StateProcessorInterface.h"

#include <string.h>

namespace GHAL3D
{

// 0-15 as the hardware numbers them; 16-19 the remaining triangle, quad-list, quad-strip and polygon codes;
// 20 and 21 both the rectangle list.
const uint32_t g_cConvertPrimitiveTopology[kPrimitiveTopologyCount] = {
    1, 17, 2, 9, 3, 18, 19, 20, 10, 16, 4, 11, 5, 12, 13, 6, 21, 7, 8, 14, 15, 15};

// Maps an API topology number to the code that goes in the draw header. For example, topology 4
// reads table entry 4 and yields 3, while 20 and 21 both yield 15. A number past the table returns
// false and leaves the output untouched, so callers must test the result before using it.
bool ConvertPrimitiveTopology(uint32_t topology, uint32_t& hardware)
{
    if (topology >= kPrimitiveTopologyCount)
    {
        return false;
    }
    hardware = g_cConvertPrimitiveTopology[topology];
    return true;
}

// The output is cleared first, so a null context or a render core without a matching class leaves
// the caller with null rather than a stale pointer.
RETVAL CPrivatePrimitiveProcessor::Create(CContext* context, CPrivatePrimitiveProcessor*& out)
{
    out = nullptr;
    if (context == nullptr)
    {
        return RETVAL_FAILURE;
    }
    switch (SelectPrimitiveProcessorClass(context->GetRenderCore()))
    {
    case HAL_CLASS_GENERATION::GEN4:
        return CompleteCreate(static_cast<CPrivatePrimitiveProcessor*>(new CGen4PrimitiveProcessor(context)), out);
    case HAL_CLASS_GENERATION::GEN6:
        return CompleteCreate(static_cast<CPrivatePrimitiveProcessor*>(new CGen6PrimitiveProcessor(context)), out);
    default:
        return RETVAL_FAILURE;
    }
}

RETVAL CPrivatePrimitiveProcessor::Initialize()
{
    m_Spare = 0;
    return CPublicPrimitiveProcessor::Initialize();
}

template <class Image>
CPrimitiveProcessorTemplate<Image>::CPrimitiveProcessorTemplate(CContext* context)
    : CPrivatePrimitiveProcessor(context), m_Image{}, m_LastVertexCount(0), m_pLastVertexCount(nullptr)
{
    // The stored image starts with topology code 1, which is table entry 0, and one instance.
    // SendPrimitiveAuto replaces the topology on each draw but never sets the instance count, so
    // the value given here is what it sends.
    m_Image.Header = Image::kHeader | (1u << PRIMITIVE_HEADER_TOPOLOGY_SHIFT);
    m_Image.InstanceCount = 1;
}

template <class Image>
RETVAL CPrimitiveProcessorTemplate<Image>::Initialize()
{
    const RETVAL result = CPrivatePrimitiveProcessor::Initialize();
    if (Failed(result))
    {
        return result;
    }
    // Both sizes equal the one command image that a single or automatic draw copies to the cursor.
    // They are set only once the base initialization has succeeded.
    m_PrimitiveSize = sizeof(Image);
    m_PrimitiveAutoSize = sizeof(Image);
    return result;
}

// Runs after the draw's bytes are in the buffer. The layout without kGen6 also updates the
// resource manager's dependency list here.
template <class Image>
void CPrimitiveProcessorTemplate<Image>::AdvanceTag()
{
    CPrivateResourceManager* manager = m_pContext != nullptr ? m_pContext->GetResourceManager() : nullptr;
    if (manager == nullptr)
    {
        return;
    }
    manager->AdvanceIssuedTag();
    if (!kGen6)
    {
        manager->UpdateDependencyList();
    }
}

template <class Image>
void CPrimitiveProcessorTemplate<Image>::Write(uint8_t*& cursor, uint32_t header, uint32_t vertexCount,
                                               uint32_t startVertex, uint32_t instanceCount,
                                               uint32_t startInstance, int32_t baseVertex)
{
    // Zero initialization gives fields not assigned below a defined value. The copy goes through
    // memcpy because the byte cursor promises no alignment. The caller must have room for a whole
    // image, since the cursor then moves past it without a bounds check.
    Image command = {};
    command.Header = header;
    command.VertexCount = vertexCount;
    command.StartVertex = startVertex;
    command.InstanceCount = instanceCount;
    command.StartInstance = startInstance;
    command.BaseVertex = baseVertex;
    memcpy(cursor, &command, sizeof(command));
    cursor += sizeof(command);
}

namespace
{

// The topology is shifted and masked so that it cannot spill into neighbouring header bits. Access
// type 1 sets the indexed flag; other values leave the base header's bit as it is.
uint32_t MakeHeader(uint32_t base, uint32_t hardwareTopology, PRIMITIVE_ACCESS_TYPE access)
{
    return base | ((hardwareTopology << PRIMITIVE_HEADER_TOPOLOGY_SHIFT) & PRIMITIVE_HEADER_TOPOLOGY_MASK) |
           (access == 1 ? PRIMITIVE_HEADER_ACCESS_INDEXED : 0u);
}

} // namespace

template <class Image>
uint32_t CPrimitiveProcessorTemplate<Image>::SendPrimitive(uint8_t*& cursor, uint32_t topology,
                                                          PRIMITIVE_ACCESS_TYPE access, uint32_t vertexCount,
                                                          uint32_t startVertex, uint32_t instanceCount,
                                                          uint32_t startInstance, int32_t baseVertex)
{
    if (cursor == nullptr)
    {
        return 0;
    }
    uint32_t hardware = 0;
    if (!ConvertPrimitiveTopology(topology, hardware))
    {
        return RETVAL_FAILURE;
    }
    // Write moves the cursor, so the command's start is kept to locate its vertex count
    // afterwards.
    uint8_t* command = cursor;
    Write(cursor, MakeHeader(Image::kHeader, hardware, access), vertexCount, startVertex, instanceCount,
          startInstance, baseVertex);
    if (kGen6)
    {
        // The count is remembered along with its address, so SendInstanceCountUpdate can patch the
        // written command without reading the buffer back.
        m_LastVertexCount = vertexCount;
        m_pLastVertexCount = command + offsetof(Image, VertexCount);
    }
    AdvanceTag();
    return 1;
}

template <class Image>
uint32_t CPrimitiveProcessorTemplate<Image>::SendPrimitives(uint8_t*& cursor, uint32_t n, uint32_t topology,
                                                           PRIMITIVE_ACCESS_TYPE access, uint32_t vertexCount,
                                                           uint32_t startVertex, uint32_t instanceCount,
                                                           uint32_t startInstance, int32_t baseVertex)
{
    if (cursor == nullptr)
    {
        return 0;
    }
    uint32_t hardware = 0;
    if (!ConvertPrimitiveTopology(topology, hardware))
    {
        return RETVAL_FAILURE;
    }
    const uint32_t header = MakeHeader(Image::kHeader, hardware, access);
    for (uint32_t i = 0; i < n; ++i)
    {
        // Each draw starts where the previous one ended: with n = 3, vertexCount = 4 and
        // startVertex = 10, the starts are 10, 14 and 18.
        Write(cursor, header, vertexCount, startVertex + i * vertexCount, instanceCount, startInstance,
              baseVertex);
    }
    // The tag advances once for the whole batch, and also when n is 0 and nothing was written.
    AdvanceTag();
    return 1;
}

// Changes the stored image, which only SendPrimitiveAuto sends; the explicit draws take their
// access type as an argument. Values other than 0 and 1 change nothing.
template <class Image>
void CPrimitiveProcessorTemplate<Image>::SetAccessType(PRIMITIVE_ACCESS_TYPE access)
{
    if (access == 1)
    {
        m_Image.Header |= PRIMITIVE_HEADER_ACCESS_INDEXED;
    }
    else if (access == 0)
    {
        m_Image.Header &= ~PRIMITIVE_HEADER_ACCESS_INDEXED;
    }
}

template <class Image>
void CPrimitiveProcessorTemplate<Image>::SendInstanceCountUpdate(uint32_t n)
{
    // Only while the last draw is still in the open buffer.
    if (!kGen6 || m_pLastVertexCount == nullptr)
    {
        return;
    }
    // Despite the method's name, n is added to the vertex count. Repeated calls accumulate: a draw
    // of 6 vertices followed by updates of 3 and 3 ends at 12.
    m_LastVertexCount += n;
    memcpy(m_pLastVertexCount, &m_LastVertexCount, sizeof(m_LastVertexCount));
}

template <class Image>
RETVAL CPrimitiveProcessorTemplate<Image>::SendPrimitiveAuto(uint8_t*& cursor)
{
    if (cursor == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    CStateProcessorServices* services = StateServicesOf(m_pContext);
    SAutoDrawSource source = {};
    const bool haveSource = services != nullptr && services->GetAutoDrawSource(source);
    uint32_t hardware = 0;
    // Failing here leaves both the stored image and the cursor unchanged, for either layout.
    if (!haveSource || !ConvertPrimitiveTopology(source.Topology, hardware))
    {
        return RETVAL_FAILURE;
    }
    // Only the topology and automatic-count bits are cleared, so the access type chosen through
    // SetAccessType survives.
    m_Image.Header = (m_Image.Header & ~(PRIMITIVE_HEADER_TOPOLOGY_MASK | PRIMITIVE_HEADER_AUTO_COUNT)) |
                     (hardware << PRIMITIVE_HEADER_TOPOLOGY_SHIFT);
    m_Image.StartVertex = 0;
    if (kGen6)
    {
        // With kGen6 a failed draw is still written below, so a count left from an earlier
        // automatic draw must not remain in it.
        m_Image.VertexCount = 0;
    }
    RETVAL result = RETVAL_SUCCESS;
    CPrivateResourceManager* manager = m_pContext->GetResourceManager();
    if (kGen6 && source.PassThrough)
    {
        // The flag replaces the count computed on the CPU, so the counter buffer is neither waited
        // for nor read, and the vertex count stays 0.
        m_Image.Header |= PRIMITIVE_HEADER_AUTO_COUNT;
    }
    else if (source.Buffer == nullptr || manager == nullptr)
    {
        result = RETVAL_FAILURE;
    }
    else if (m_pContext->GetContextType() != GHAL3D_CONTEXT_NORMAL ||
             manager->IsTagInOpenBuffer(source.Buffer->m_LastUseTag))
    {
        // A tag still in the open buffer belongs to work not yet submitted, so waiting for it here
        // could not finish.
        result = RETVAL_NO_ROOM;
    }
    else
    {
        // The counters may be read only after the buffer's last use has completed; otherwise the
        // values could be out of date.
        manager->WaitOnTagComplete(source.Buffer->m_LastUseTag);
        const uint8_t* counts = static_cast<const uint8_t*>(source.Buffer->Lock(SLockFlags{0}));
        uint64_t m = 0;
        if (counts != nullptr)
        {
            const uint32_t k = m_pContext->GetStateProcessor()->GetMaxNumOfThreadsWritingToSO();
            const uint32_t step = kGen6 && IsWorkaroundSet(m_pContext->GetClient(), 41, 7) ? 4 : 1;
            // The bound admits a counter only if its four bytes lie wholly inside the buffer. With
            // step 4 and a size of 64, the counters at bytes 0, 16, 32 and 48 are read, and i = 4
            // would need 68 bytes.
            for (uint32_t i = 0; i < k && (uint64_t(i) * step + 1) * 4 <= source.Buffer->m_Size; ++i)
            {
                uint32_t value = 0;
                memcpy(&value, counts + uint64_t(i) * step * 4, sizeof(value));
                // The largest counter wins; they are not summed, so 0, 96 and 64 give 96.
                m = value > m ? value : m;
            }
        }
        source.Buffer->Unlock();
        if (source.BufferStateKind != SURFACE_TYPE_STREAM_OUTPUT)
        {
            result = RETVAL_FAILURE;
        }
        else
        {
            const uint64_t bytes = m * source.BufferStride + source.BufferOffset;
            // The comparison keeps the unsigned subtraction from wrapping, and the stride test
            // prevents division by zero. With m = 100, buffer stride 16, buffer offset 64, start
            // offset 0 and vertex stride 32, 1664 bytes give 52 vertices. A partial vertex is
            // dropped.
            m_Image.VertexCount = bytes > source.StartOffset && source.VertexStride != 0
                                      ? static_cast<uint32_t>((bytes - source.StartOffset) / source.VertexStride)
                                      : 0;
        }
    }
    // Without kGen6 a failure writes nothing and leaves the tag alone. With it, the command still
    // goes out with zero vertices and the tag advances, while the caller receives the failure
    // code.
    if (Failed(result) && !kGen6)
    {
        return result;
    }
    memcpy(cursor, &m_Image, sizeof(m_Image));
    cursor += sizeof(m_Image);
    AdvanceTag();
    return result;
}

// The template bodies live in this source file, so both image layouts must be instantiated here
// for other translation units to link against them.
template class CPrimitiveProcessorTemplate<G4HDL::S3DPrimitive>;
template class CPrimitiveProcessorTemplate<G6HDL::S3DPrimitive>;

} // namespace GHAL3D
