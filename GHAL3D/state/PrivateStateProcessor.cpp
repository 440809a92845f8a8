// CPrivateStateProcessor: the factory that picks the generation class by render core, the lifecycle links,
// the memory-freeing operations, the compilation and cache registration of shaders as their handles are
// made and given back, and the stream-output statistics buffer of the generation 4 leaves.
#include "GHAL3D/core/Context.h"
#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/SamplerState.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/shader/StageShaders.h"
#include "GHAL3D/state/Gen4LeafStateProcessors.h"
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"
#include "GHAL3D/state/StateProcessor.h"
#include "GHAL3D/state/StateProcessorCache.h"
#include "GHAL3D/state/StateProcessorStream.h"
#include "GHAL3D/shader/ShaderCompiler.h"

#include <cstring>

namespace GHAL3D
{

// A render core is mapped to a class and the class to a constructor; creation then takes one
// reference and initialises the processor, undoing both steps if that fails. The methods
// afterwards share pointers to the compiler, the cache, the stream and the current context record,
// and test them for null before use. Shader creation fails without a compiler or a cache, while
// deletion and memory freeing pass over what is absent. A shader handle goes through the public
// base first when made and last when deleted, with the cache in between. A context record must be
// set before the statistics buffer can be created.
STATE_PROCESSOR_CLASS SelectStateProcessorClass(uint32_t renderCore)
{
    switch (renderCore)
    {
    case GFXCORE_GEN4_0:
        return STATE_PROCESSOR_CLASS::GEN4_0;
    case GFXCORE_GEN4_5:
        return STATE_PROCESSOR_CLASS::GEN4_5;
    case GFXCORE_GEN5:
        return STATE_PROCESSOR_CLASS::GEN5_5;
    case GFXCORE_GEN5_75:
        return STATE_PROCESSOR_CLASS::GEN5_75;
    case GFXCORE_GEN6:
        return STATE_PROCESSOR_CLASS::GEN6_0;
    default:
        return STATE_PROCESSOR_CLASS::NONE;
    }
}

// Computes the limits from the class alone, so no processor or context is needed. NONE and values
// from COUNT upwards get the zero-filled record, in which no stage is supported and each slot
// count is 0.
SStateProcessorCaps StateProcessorInterfaceCaps(STATE_PROCESSOR_CLASS cls)
{
    SStateProcessorCaps caps = {};
    if (cls == STATE_PROCESSOR_CLASS::NONE || cls >= STATE_PROCESSOR_CLASS::COUNT)
    {
        return caps;
    }
    const bool gen6 = cls == STATE_PROCESSOR_CLASS::GEN6_0;
    // Indexed by shader stage: stages 0, 3 and 4 are on, whichever class passed the check above.
    // Should kShaderStageCount grow, the stages without an initialiser here would read as 0,
    // unsupported.
    const uint8_t stages[kShaderStageCount] = {1, 0, 0, 1, 1, 0};
    for (uint32_t i = 0; i < kShaderStageCount; ++i)
    {
        caps.StageSupported[i] = stages[i];
    }
    caps.Features[0] = caps.Features[1] = caps.Features[2] = 1;
    // Features build up by class: GEN5_5 ends with 0 to 2, GEN5_75 adds 3, and GEN6_0 has 0 to 4.
    caps.Features[3] = gen6 || cls == STATE_PROCESSOR_CLASS::GEN5_75 ? 1 : 0;
    caps.Features[4] = gen6 ? 1 : 0;
    caps.ConstantBufferSlots = 16;
    caps.ColorBufferSlots = 8;
    caps.SamplerSlots = 16;
    caps.SurfaceStateSlots = 256;
    caps.VertexBufferSlots = gen6 ? 33 : 17;
    caps.VertexElementSlots = gen6 ? 34 : 18;
    caps.StreamOutputBuffers = 4;
    caps.PointWidthMin = 0.125f;
    caps.PointWidthMax = 255.875f;
    caps.MaxShaderVersion = gen6 ? 2 : 1;
    return caps;
}

STATE_PROCESSOR_CONSTRUCTOR* StateProcessorConstructors()
{
    // The generation classes fill their entries as they are added to the build.
    static STATE_PROCESSOR_CONSTRUCTOR constructors[static_cast<uint32_t>(STATE_PROCESSOR_CLASS::COUNT)] = {};
    // The initialiser of a local static runs once, on the first call, and concurrent first callers
    // wait for it, so the table is complete before it is returned. A class without a line here
    // keeps a null entry, which CreateStateProcessor turns into RETVAL_FAILURE.
    static const bool s_Filled = [] {
        constructors[static_cast<uint32_t>(STATE_PROCESSOR_CLASS::GEN4_0)] = &ConstructGen4_0StateProcessor;
        constructors[static_cast<uint32_t>(STATE_PROCESSOR_CLASS::GEN4_5)] = &ConstructMarlowGAStateProcessor;
        constructors[static_cast<uint32_t>(STATE_PROCESSOR_CLASS::GEN5_5)] = &ConstructGen5_5StateProcessor;
        constructors[static_cast<uint32_t>(STATE_PROCESSOR_CLASS::GEN5_75)] = &ConstructGen5_75StateProcessor;
        constructors[static_cast<uint32_t>(STATE_PROCESSOR_CLASS::GEN6_0)] = &ConstructGen6_0StateProcessor;
        return true;
    }();
    (void)s_Filled;
    return constructors;
}

CPrivateStateProcessor::CPrivateStateProcessor(CContext* context)
    : m_pContext(context), m_pShaderCompiler(nullptr), m_pCache(nullptr), m_pStream(nullptr)
{
}

CPrivateStateProcessor::~CPrivateStateProcessor() {}

namespace
{

// The factory behind both forms of Create; 'out' holds the processor while it initialises.
template <class Out>
RETVAL CreateStateProcessor(CContext* context, Out*& out)
{
    out = nullptr;
    if (context == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const STATE_PROCESSOR_CLASS cls = SelectStateProcessorClass(context->GetRenderCore());
    if (cls == STATE_PROCESSOR_CLASS::NONE)
    {
        return kStateProcessorRefusedCore;
    }
    STATE_PROCESSOR_CONSTRUCTOR construct = StateProcessorConstructors()[static_cast<uint32_t>(cls)];
    if (construct == nullptr)
    {
        return RETVAL_FAILURE;
    }
    CPrivateStateProcessor* processor = construct(context);
    if (processor == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    // Stored before Initialize runs, so code reached from there can already find the processor
    // through the caller's variable. Setting it only after success would hide the processor during
    // its own initialisation.
    out = processor;
    // This reference belongs to the caller once creation succeeds. Taking it before Initialize
    // also means that a balanced AddRef and Release during initialisation cannot bring the count
    // back to zero.
    processor->AddRef();
    const RETVAL result = processor->Initialize();
    if (Failed(result))
    {
        // Finalize has to come before Release, since Release may destroy the object. It therefore
        // also runs on a processor whose initialisation stopped part way, so a generation's
        // Finalize must cope with members that were not yet made.
        processor->Finalize();
        processor->Release();
        out = nullptr;
    }
    return result;
}

} // namespace

RETVAL CPrivateStateProcessor::Create(CContext* context, CPrivateStateProcessor*& out)
{
    return CreateStateProcessor(context, out);
}

RETVAL CPrivateStateProcessor::Create(CContext* context, CStateProcessorInterface*& out)
{
    return CreateStateProcessor(context, out);
}

// The cast is unchecked: it relies on the context's state processor being a
// CPrivateStateProcessor. A context that has no processor yet gives null, as a null context does.
CPrivateStateProcessor* PrivateStateProcessorOf(const CContext* context)
{
    return context != nullptr ? static_cast<CPrivateStateProcessor*>(context->GetStateProcessor()) : nullptr;
}

RETVAL CPrivateStateProcessor::Initialize()
{
    return CPublicStateProcessor::Initialize();
}

void CPrivateStateProcessor::Finalize()
{
    // Cleared ahead of the base's work, so from here on CreateStreamOutputStatisticsBuffer refuses
    // to run and CreateVertexShader no longer asks the context about its workaround.
    m_pContext = nullptr;
    CPublicStateProcessor::Finalize();
}

bool CPrivateStateProcessor::FreeSystemMemory()
{
    // Both results are computed into locals first. Written as one expression, the || would stop at
    // a cache that freed something and the stream would not be asked.
    const bool cache = m_pCache != nullptr && m_pCache->FreeSystemMemory();
    const bool stream = m_pStream != nullptr && m_pStream->FreeSystemMemory();
    return cache || stream;
}

bool CPrivateStateProcessor::FreeVideoMemory()
{
    const bool cache = m_pCache != nullptr && m_pCache->FreeVideoMemory();
    const bool stream = m_pStream != nullptr && m_pStream->FreeVideoMemory();
    return cache || stream;
}

// The record is not copied: it must outlive its use here, and it is written to despite the const
// parameter. Null detaches the current record.
void CPrivateStateProcessor::SetStateProcessorContext(const void* record)
{
    m_pStateContext = static_cast<SStateProcessorContext*>(const_cast<void*>(record));
    if (m_pStateContext != nullptr)
    {
        // Sets all 64 flags, because nothing is known about how a newly attached record differs
        // from the state last processed; everything in it counts as changed.
        m_pStateContext->DirtyFlags = ~0ull;
    }
}

unsigned CPrivateStateProcessor::GetCubeRenderOffset(CSurfaceCubeResource*, SURFACE_CUBE_FACE_ENABLES,
                                                     unsigned, unsigned) const
{
    return 0;
}

// Shaders: compiled and registered with the cache when their handle is made.

RETVAL CPrivateStateProcessor::CompileShader(CShader* shader, const SShaderCompilerControls& controls)
{
    if (m_pShaderCompiler == nullptr)
    {
        return RETVAL_FAILURE;
    }
    return m_pShaderCompiler->Compile(shader, controls);
}

HANDLE_TYPE CPrivateStateProcessor::CreateVertexShader(CVertexShader* shader)
{
    HANDLE_TYPE handle = CPublicStateProcessor::CreateVertexShader(shader);
    if (handle == nullptr)
    {
        return nullptr;
    }
    // A copy, so that the change below affects this shader only and leaves the shared defaults
    // alone.
    SShaderCompilerControls controls = g_cInitShaderCompilerControls;
    if (m_pContext != nullptr && IsWorkaroundSet(m_pContext->GetClient(), 47, 6))
    {
        // Clears bit 1 and keeps the others: flags of 0x03, for instance, become 0x01.
        controls.InlineFlags &= static_cast<uint8_t>(~0x02u);
    }
    RETVAL result = CompileShader(shader, controls);
    if (Succeeded(result))
    {
        result = m_pCache != nullptr ? m_pCache->CreateVertexShader(handle) : RETVAL_FAILURE;
    }
    if (Failed(result))
    {
        // The base's version is named explicitly. This class's own DeleteVertexShader would also
        // ask the cache to delete an entry for a handle whose registration has just failed or was
        // not reached.
        CPublicStateProcessor::DeleteVertexShader(handle);
        return nullptr;
    }
    return handle;
}

HANDLE_TYPE CPrivateStateProcessor::CreatePixelShader(CPixelShader* shader)
{
    HANDLE_TYPE handle = CPublicStateProcessor::CreatePixelShader(shader);
    if (handle == nullptr)
    {
        return nullptr;
    }
    RETVAL result = CompileShader(shader, g_cInitShaderCompilerControls);
    if (Succeeded(result))
    {
        result = m_pCache != nullptr ? m_pCache->CreatePixelShader(handle) : RETVAL_FAILURE;
    }
    if (Failed(result))
    {
        CPublicStateProcessor::DeletePixelShader(handle);
        return nullptr;
    }
    return handle;
}

// What gets registered depends on the shader: one with instructions is registered itself, one
// without them registers its stream output instead, and one with neither succeeds on compilation
// alone. DeleteGeometryShader repeats the same tests, so their answers must not change while the
// handle lives.
HANDLE_TYPE CPrivateStateProcessor::CreateGeometryShader(CGeometryShader* shader)
{
    HANDLE_TYPE handle = CPublicStateProcessor::CreateGeometryShader(shader);
    if (handle == nullptr)
    {
        return nullptr;
    }
    RETVAL result = CompileShader(shader, g_cInitShaderCompilerControls);
    if (Succeeded(result))
    {
        if (m_pCache == nullptr)
        {
            result = RETVAL_FAILURE;
        }
        else if (shader->GetInstructionCount() != 0)
        {
            result = m_pCache->CreateGeometryShader(handle);
        }
        else if (shader->GetStreamOutput() != nullptr)
        {
            result = m_pCache->CreateStreamOutput(static_cast<HANDLE_TYPE>(shader->GetStreamOutput()));
        }
    }
    if (Failed(result))
    {
        // Only the reference taken here is given back; the stream output stays with the shader.
        shader->Release();
        return nullptr;
    }
    return handle;
}

void CPrivateStateProcessor::DeleteVertexShader(HANDLE_TYPE shader)
{
    // The cache goes first, while the handle still names a live shader; the base call afterwards
    // may give up the last reference. A null handle skips the cache but is still passed to the
    // base.
    if (shader != nullptr && m_pCache != nullptr)
    {
        m_pCache->DeleteVertexShader(shader);
    }
    CPublicStateProcessor::DeleteVertexShader(shader);
}

void CPrivateStateProcessor::DeletePixelShader(HANDLE_TYPE shader)
{
    if (shader != nullptr && m_pCache != nullptr)
    {
        m_pCache->DeletePixelShader(shader);
    }
    CPublicStateProcessor::DeletePixelShader(shader);
}

void CPrivateStateProcessor::DeleteGeometryShader(HANDLE_TYPE handle)
{
    CGeometryShader* shader = static_cast<CGeometryShader*>(handle);
    if (shader != nullptr && m_pCache != nullptr)
    {
        // Has to be read before the base call below, which may destroy the shader. The order of
        // the two tests matters: a shader with both instructions and a stream output was
        // registered under its own handle.
        if (shader->GetInstructionCount() != 0)
        {
            m_pCache->DeleteGeometryShader(handle);
        }
        else if (shader->GetStreamOutput() != nullptr)
        {
            m_pCache->DeleteStreamOutput(static_cast<HANDLE_TYPE>(shader->GetStreamOutput()));
        }
    }
    CPublicStateProcessor::DeleteGeometryShader(handle);
}

// A bound sampler that changed is stored again in its slot, so that its stage is marked.
bool CPrivateStateProcessor::SetSamplerState(HANDLE_TYPE handle, SHADER_TYPE stage, unsigned slot)
{
    CSamplerState* sampler = static_cast<CSamplerState*>(handle);
    // The stage and slot limits are tested before the array is indexed, so an out-of-range pair
    // reaches the base without touching the record.
    if (sampler != nullptr && m_pStateContext != nullptr && stage < kShaderStageCount &&
        slot < kSamplerSlotCount && sampler->m_Bound != 0 && sampler->m_Dirty != 0 &&
        m_pStateContext->SamplerStates[stage][slot] == handle)
    {
        // With the slot emptied, the handle set below differs from the stored one. Otherwise
        // setting the same handle again would look like no change, although the sampler's contents
        // are different.
        m_pStateContext->SamplerStates[stage][slot] = nullptr;
    }
    if (sampler != nullptr)
    {
        // These flags may be updated only after the test above, which needs the old m_Dirty to
        // notice the change.
        sampler->m_Bound = 1;
        sampler->m_Dirty = 0;
    }
    return CPublicStateProcessor::SetSamplerState(handle, stage, slot);
}

// The stream-output statistics buffer of the generation 4 leaves.

RETVAL CPrivateStateProcessor::CreateStreamOutputStatisticsBuffer()
{
    if (m_pContext == nullptr || m_pStateContext == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t threads = GetMaxNumOfThreadsWritingToSO();
    // Each thread has 32 bytes, and the buffer state below is given a count of two per thread.
    // With 60 threads that is 1920 bytes and a count of 120, or 16 bytes for each.
    const uint32_t size = 32 * threads;
    RETVAL result =
        CPrivateResource::Create(m_pContext->GetResourceManager(), PRIVATE_RESOURCE_TYPE_GENERAL, size,
                                 0x1003F, m_pStatisticsResource, PRIVATE_RESOURCE_USAGE_GENERAL);
    if (Failed(result))
    {
        return result;
    }
    result = ZeroFill(m_pStatisticsResource, size);
    if (Failed(result))
    {
        return result;
    }
    result = CBufferState::Create(7, 0, 2 * threads, m_pStatisticsResource, m_pStatisticsBuffer);
    if (Failed(result))
    {
        return result;
    }
    m_StatisticsSurface = CreateSurfaceState(m_pStatisticsBuffer);
    m_pStateContext->StreamOutputStatisticsSurface = m_StatisticsSurface;
    if (m_StatisticsSurface == nullptr)
    {
        // The result still holds the success of the step before, so its success bit is removed
        // before the error code is added; otherwise the caller could take the missing surface for
        // success.
        return (result & ~RETVAL_SUCCESS) | RETVAL_OUT_OF_MEMORY;
    }
    m_pStatisticsResource->m_BoundBindings |= RESOURCE_BINDING_SHADER_RESOURCE_TYPES[SHADER_TYPE_GEOMETRY];
    m_pStatisticsResource->m_ChangedBindings &= ~RESOURCE_BINDING_SHADER_RESOURCE_TYPES[SHADER_TYPE_GEOMETRY];
    return result;
}

// Goes in the reverse order of creation: the surface refers to the buffer state and the buffer
// state to the resource. Each step has its own null test, so a partly built set is handled too.
void CPrivateStateProcessor::DeleteStreamOutputStatisticsBuffer()
{
    // The handle kept here, not whatever the current record names.
    if (m_StatisticsSurface != nullptr)
    {
        HANDLE_TYPE surface = m_StatisticsSurface;
        // Forgotten before the delete call, so the member does not name a surface that is being
        // deleted.
        m_StatisticsSurface = nullptr;
        DeleteSurfaceState(surface);
    }
    if (m_pStatisticsBuffer != nullptr)
    {
        CBufferState::Delete(m_pStatisticsBuffer);
    }
    if (m_pStatisticsResource != nullptr)
    {
        CPrivateResource::Delete(m_pStatisticsResource);
    }
}

void CPrivateStateProcessor::SetPrimitiveIdSurface(HANDLE_TYPE surface)
{
    m_PrimitiveIdSurface = surface;
    if (m_pStateContext != nullptr)
    {
        m_pStateContext->PrimitiveIdSurface = surface;
    }
}

// Hands the surface over to the caller: the member is emptied, so a second call returns null until
// SetPrimitiveIdSurface stores another.
HANDLE_TYPE CPrivateStateProcessor::TakePrimitiveIdSurface()
{
    HANDLE_TYPE surface = m_PrimitiveIdSurface;
    m_PrimitiveIdSurface = nullptr;
    return surface;
}

// A lock or unlock that fails is tried again a bounded number of times; then the GPU memory is reported
// as not had.
RETVAL CPrivateStateProcessor::ZeroFill(CPrivateResource* resource, uint32_t size)
{
    constexpr int kAttempts = 16;
    for (int attempt = 0; attempt < kAttempts; ++attempt)
    {
        void* cpu = resource->Lock(SLockFlags{6});
        if (cpu == nullptr)
        {
            continue;
        }
        std::memset(cpu, 0, size);
        // Only the unlock is repeated here, up to 16 times. The resource is still locked and
        // already zeroed, so going back to the outer loop would lock it a second time.
        for (int unlock = 0; unlock < kAttempts; ++unlock)
        {
            if (Succeeded(resource->Unlock()))
            {
                return RETVAL_SUCCESS;
            }
        }
        return RETVAL_GPU_MEMORY;
    }
    return RETVAL_GPU_MEMORY;
}

} // namespace GHAL3D
