// CGen4PrivateStateProcessor: the interface capabilities and format flags, Initialize and Finalize (the
// compiler, the cache and stream slots, the primitive-ID buffer), the hooks that build, copy and release
// whole software contexts, the dirty words, and the services the HAL core calls.
#include "GHAL3D/state/Gen4PrivateStateProcessor.h"

#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/IndirectStateMemoryManager.h"
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/QueryProcessor.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/shader/ShaderCompiler.h"
#include "GHAL3D/state/Gen4StateProcessorCache.h"
#include "GHAL3D/state/StateProcessorCache.h"
#include "GHAL3D/state/StateProcessorStream.h"

#include <cstdlib>
#include <cstring>

namespace GHAL3D
{

namespace
{

// Unset or "0": the steps keep their derivations with the program pairs.
bool KeepsDerivations()
{
    // Only the first character decides, so "0" and "01" both keep the derivations and "1" turns
    // keeping off. The constructor stores the answer, so a later change of the variable does not
    // reach an existing processor.
    const char* value = std::getenv("_DISABLE_UNIT_STATE_REUSE");
    return value == nullptr || value[0] == '0';
}

// The API formats whose fourth flag is set: the depth formats.
bool IsDepthFormat(uint32_t format)
{
    return format == 27 || (format >= 34 && format <= 39) || format == 64;
}

constexpr uint64_t LowBits(uint32_t n)
{
    // A shift by the full width of the type is undefined, so 64 and above are answered directly.
    // LowBits(3) is 7.
    return n >= 64 ? ~0ull : (1ull << n) - 1;
}

} // namespace

CGen4PrivateStateProcessor::CGen4PrivateStateProcessor(CContext* context)
    : CGen4PublicStateProcessor(context), m_pPrimitiveIdResource(nullptr), m_pPrimitiveIdBuffer(nullptr),
      m_pGeneralStateHeap(nullptr), m_pSurfaceStateHeap(nullptr), m_KeepsDerivations(KeepsDerivations())
{
    // Capability fields not assigned below stay zero.
    std::memset(&m_Caps, 0, sizeof(m_Caps));
    m_Caps.StageSupported[STAGE_SUPPORT_VERTEX] = 1;
    m_Caps.StageSupported[STAGE_SUPPORT_GEOMETRY] = 1;
    m_Caps.StageSupported[STAGE_SUPPORT_PIXEL] = 1;
    const uint8_t features[5] = {1, 1, 1, 0, 0};
    std::memcpy(m_Caps.Features, features, sizeof(features));
    m_Caps.ConstantBufferSlots = 16;
    // Caps and CapsF are already read here, so the hardware capability block has to be in place
    // once the base constructor returns; Initialize would be too late.
    m_Caps.ColorBufferSlots = Caps(G4HDL::HWCAPS_COLOR_BUFFER_SLOTS);
    m_Caps.SamplerSlots = Caps(G4HDL::HWCAPS_SAMPLER_SLOTS);
    m_Caps.SurfaceStateSlots = Caps(G4HDL::HWCAPS_SURFACE_STATE_SLOTS);
    m_Caps.VertexBufferSlots = Caps(G4HDL::HWCAPS_VERTEX_BUFFER_COUNT);
    m_Caps.VertexElementSlots = Caps(G4HDL::HWCAPS_VERTEX_ELEMENT_COUNT);
    m_Caps.StreamOutputBuffers = Caps(G4HDL::HWCAPS_SO_BUFFERS);
    m_Caps.PointWidthMin = CapsF(G4HDL::HWCAPS_POINT_WIDTH_MIN);
    m_Caps.PointWidthMax = CapsF(G4HDL::HWCAPS_POINT_WIDTH_MAX);
    m_Caps.MaxShaderVersion = 1;

    // Derived from m_SurfaceCaps, so the table must be rebuilt whenever those capabilities are
    // replaced, as ReplaceSurfaceCaps does.
    BuildFormatFlags();
}

// Per API format: bits 1, 4 and 5 of its hardware format's first capability byte, then the depth flag.
void CGen4PrivateStateProcessor::BuildFormatFlags()
{
    std::memset(m_FormatFlags, 0, sizeof(m_FormatFlags));
    // The loop stops at the shorter of the two tables; formats beyond it keep the zero flags of
    // the memset.
    for (uint32_t format = 0; format < kSurfaceFormatCount && format < G4HDL::kApiSurfaceFormatCount;
         ++format)
    {
        const uint32_t hardware = G4HDL::g_cConvertSurfaceFormat[format];
        // A hardware format number of 416 or more has no capability row and reads as 0, which
        // clears the first three flags. A row byte of 0x12 has bits 1 and 4 set and gives 1, 1, 0.
        const uint8_t row = hardware < 416 ? m_SurfaceCaps.Formats[hardware][0] : 0;
        m_FormatFlags[format][0] = (row >> 1) & 1;
        m_FormatFlags[format][1] = (row >> 4) & 1;
        m_FormatFlags[format][2] = (row >> 5) & 1;
        // Depends on the API format alone, so a depth format keeps this flag even without a
        // capability row.
        m_FormatFlags[format][3] = IsDepthFormat(format) ? 1 : 0;
    }
}

void CGen4PrivateStateProcessor::ReplaceSurfaceCaps(const G4HDL::S3DSurfaceCapabilities& caps)
{
    // The order matters: the flags are rebuilt from the new capabilities, then whatever was
    // derived under the old ones is dropped.
    m_SurfaceCaps = caps;
    BuildFormatFlags();
    ForgetKeptDerivations();
}

// Changes that do not move the input generation by themselves: the three shaders and the vertex
// elements. MoveInputGenerationFor masks them out of the API dirty word.
uint64_t CGen4PrivateStateProcessor::PairDirtyBits()
{
    return Bit64(DIRTY_VERTEX_SHADER) | Bit64(DIRTY_GEOMETRY_SHADER) | Bit64(DIRTY_PIXEL_SHADER) |
           Bit64(DIRTY_VERTEX_ELEMENTS);
}

void CGen4PrivateStateProcessor::MoveInputGenerationFor(const SGen4StateProcessorContext* c)
{
    if (c == nullptr)
    {
        return;
    }
    const G4HDL::S3DStateContext& hw = c->Hw;
    // The words are merged only to ask whether anything is pending; their bits have different
    // meanings and overlap. With just DIRTY_PIXEL_SHADER set in the API word and the other words
    // clear, the result is 0, while one dirty vertex buffer makes it nonzero.
    const uint64_t pending = (c->Api.DirtyFlags & ~PairDirtyBits()) | c->Api.VertexBufferDirtyMask |
                             c->Sw.Gen4DirtyFlags | hw.IndirectStateDirtyFlags | hw.DirectStateDirtyFlags[0] |
                             hw.DirectStateDirtyFlags[1] | hw.DirectStateDirtyFlags[2];
    // A different context moves the generation even when nothing is pending. Only the address is
    // compared, which cannot tell a new record at a reused address from the old one; the hooks
    // that construct, duplicate and destruct contexts move the generation themselves.
    if (pending != 0 || c != m_GenerationContext)
    {
        ++m_InputGeneration;
        m_GenerationContext = c;
    }
}

void CGen4PrivateStateProcessor::ForgetKeptDerivations()
{
    // Two mechanisms are reset together: the generation counter, and the memos, which carry a
    // Valid flag of their own.
    ++m_InputGeneration;
    for (SElementMemo& m : m_ElementMemo)
    {
        m.Valid = false;
    }
    for (SColorCalculatorMemo& m : m_ColorCalculatorMemo)
    {
        m.Valid = false;
    }
}

// The body releases nothing; the compiler, stream, cache and primitive-ID buffer are given back by
// Finalize.
CGen4PrivateStateProcessor::~CGen4PrivateStateProcessor() {}

// A second Initialize gives back what the first one made before it makes them again.
RETVAL CGen4PrivateStateProcessor::Initialize()
{
    // On the first call the slots are still empty and both deletions have nothing to give back.
    // The primitive-ID surface goes first, while the cache and stream still exist, as in Finalize.
    DeletePrimitiveIdBuffer();
    DeleteOwnedObjects();
    RETVAL result = CGen4PublicStateProcessor::Initialize();
    if (Failed(result))
    {
        return result;
    }
    CGen4ShaderCompiler* compiler = nullptr;
    result = CGen4ShaderCompiler::Create(compiler);
    // Stored before the result is checked, so whatever Create handed back is in the slot that
    // DeleteOwnedObjects clears. Each failing step below returns at once and leaves the earlier
    // objects for Finalize or the next Initialize.
    m_pShaderCompiler = compiler;
    if (Failed(result))
    {
        return result;
    }
    result = CreateStateProcessorCache();
    if (Failed(result))
    {
        return result;
    }
    result = CreateStateProcessorStream();
    if (Failed(result))
    {
        return result;
    }
    // Last, because it creates a surface state through this processor, which by now has its cache
    // and stream.
    return CreatePrimitiveIdBuffer();
}

void CGen4PrivateStateProcessor::Finalize()
{
    DeletePrimitiveIdBuffer();
    DeleteOwnedObjects();
    CGen4PublicStateProcessor::Finalize();
}

RETVAL CGen4PrivateStateProcessor::CreateStateProcessorCache()
{
    CGen4StateProcessorCache* cache = nullptr;
    const RETVAL result = CGen4StateProcessorCache::Create(this, cache);
    // Kept even when the result is a failure, so that DeleteOwnedObjects can release it.
    m_pCache = cache;
    return result;
}

void CGen4PrivateStateProcessor::DeleteOwnedObjects()
{
    // Also runs at the start of the first Initialize and after a partly failed one, so each of
    // these deletions has to accept an empty slot.
    DeleteObject(m_pShaderCompiler);
    CStateProcessorStream::Delete(m_pStream);
    CStateProcessorCache::Delete(m_pCache);
}

// A zeroed 16-byte buffer the geometry stage reads the primitive ID from, named by the current context.
RETVAL CGen4PrivateStateProcessor::CreatePrimitiveIdBuffer()
{
    // Three objects build on each other: the resource, a buffer state over it, and a surface state
    // over that. Each is stored in its member as it is made, so after a failure
    // DeletePrimitiveIdBuffer finds the part that exists. The size of 16 must stay the same in the
    // creation, the zero fill and the buffer state.
    RETVAL result = CPrivateResource::Create(
        m_pContext != nullptr ? m_pContext->GetResourceManager() : nullptr, PRIVATE_RESOURCE_TYPE_GENERAL, 16,
        0x1003F, m_pPrimitiveIdResource, PRIVATE_RESOURCE_USAGE_GENERAL);
    if (Failed(result))
    {
        return result;
    }
    result = ZeroFill(m_pPrimitiveIdResource, 16);
    if (Failed(result))
    {
        return result;
    }
    result = CBufferState::Create(7, 0, 16, m_pPrimitiveIdResource, m_pPrimitiveIdBuffer);
    if (Failed(result))
    {
        return result;
    }
    const HANDLE_TYPE surface = CreateSurfaceState(m_pPrimitiveIdBuffer);
    // Registered before the null check, so a failed creation leaves a null surface in the slot.
    SetPrimitiveIdSurface(surface);
    if (surface == nullptr)
    {
        // The result still holds the success of the step before, so its success bits are taken out
        // before the out-of-memory code is put in.
        return (result & ~RETVAL_SUCCESS) | RETVAL_OUT_OF_MEMORY;
    }
    const uint32_t geometry = RESOURCE_BINDING_SHADER_RESOURCE_TYPES[SHADER_TYPE_GEOMETRY];
    // The resource is recorded as bound to the geometry stage's shader resources with no change
    // outstanding, because it is attached here directly and not through a binding call.
    m_pPrimitiveIdResource->m_BoundBindings |= geometry;
    m_pPrimitiveIdResource->m_ChangedBindings &= ~geometry;
    return result;
}

void CGen4PrivateStateProcessor::DeletePrimitiveIdBuffer()
{
    // Goes from the user to the used: surface state, buffer state, then the memory under both.
    // Each part is tested separately, so a creation that stopped halfway is undone as well.
    const HANDLE_TYPE surface = TakePrimitiveIdSurface();
    if (surface != nullptr)
    {
        DeleteSurfaceState(surface);
    }
    if (m_pPrimitiveIdBuffer != nullptr)
    {
        CBufferState::Delete(m_pPrimitiveIdBuffer);
    }
    if (m_pPrimitiveIdResource != nullptr)
    {
        CPrivateResource::Delete(m_pPrimitiveIdResource);
    }
}

// Software contexts.

void CGen4PrivateStateProcessor::InitHWState(SGen4StateProcessorContext* record)
{
    if (record == nullptr)
    {
        return;
    }
    // Runs inside the template's Initialize, before the client is kept: read it from the HAL context.
    const GhalInterface* client = m_pContext != nullptr ? m_pContext->GetClient() : nullptr;
    // Without a HAL context the image is initialised with a null client, an empty platform and
    // driver model 0.
    const PLATFORM_STR platform = m_pContext != nullptr ? m_pContext->GetPlatform() : PLATFORM_STR{};
    const uint32_t driverModel =
        m_pContext != nullptr ? static_cast<uint32_t>(m_pContext->GetDriverModel()) : 0;
    G4HDL::InitializeContext(client, platform, driverModel, &record->Hw);
}

RETVAL CGen4PrivateStateProcessor::ConstructSWState(SGen4StateProcessorContext* record)
{
    ++m_InputGeneration;
    if (record == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    // The hardware image and the API state get their defaults first; the assignments further down
    // adjust them and would be lost if these calls came later.
    InitHWState(record);
    InitializeStateContext(&record->Api);
    // Points at the dirty words inside this same record, so the API state and the hardware image
    // share one set of direct-state bits.
    record->Api.DirectStateDirtyFlagsPointer = record->Hw.DirectStateDirtyFlags;

    SGen4SoftwareState& s = record->Sw;
    // Every software field not named below starts at zero. The cast to void* tells the compiler
    // that overwriting the structure byte by byte is intended.
    std::memset(static_cast<void*>(&s), 0, sizeof(s));
    s.DefaultFogInterpolationMode = 3;
    s.DefaultPointWidth = 1.0f;
    s.DefaultPrimaryColor = SColor{1.0f, 1.0f, 1.0f, 1.0f};
    s.DefaultSecondaryColor = SColor{1.0f, 1.0f, 1.0f, 1.0f};
    s.ColorBlendDestinationFactor = 1;
    s.AlphaBlendSourceFactor = 1;
    s.ColorWriteEnable = 1;
    for (uint32_t i = 0; i < kGen4TextureUnitCount; ++i)
    {
        // Identity mapping: unit 5 starts with coordinate set 5.
        s.TextureCoordinateBinding[i] = i;
    }
    std::memset(s.RenderTargetWriteEnables, 1, sizeof(s.RenderTargetWriteEnables));
    // Both sides of the monochrome filter start at the smallest size in the hardware capabilities.
    s.MonochromeFilterWidth = Caps(G4HDL::HWCAPS_MONOCHROME_FILTER_MIN);
    s.MonochromeFilterHeight = Caps(G4HDL::HWCAPS_MONOCHROME_FILTER_MIN);
    s.ConstantUrbMinimum = 0;
    s.ConstantUrbMaximum = 1280;
    for (uint32_t i = 0; i < kGen4ViewportCount; ++i)
    {
        s.GuardBands[i] = SVector4<float>{-1.0f, 1.0f, -1.0f, 1.0f};
        s.NormalizedGuardBands[i] = SVector4<float>{-1.0f, 1.0f, -1.0f, 1.0f};
    }
    s.VertexPositionSpace = 1;
    s.AlphaReferenceFormat = 0;
    s.StatisticsMode = 1023;
    s.PointWidthStateEnable = 1;
    s.FinalWord = 1;
    // The same value ResetDirtyFlags writes, so a new context starts with the same pipeline bits
    // pending as a reset one.
    s.BindPipelineDirtyFlags = kGen4BindPipelineResetFlags;

    record->DepthBufferResolveType = 1;
    record->DepthBufferResolveEnable = 0;
    record->ColorClearBpp = 0;
    // Each vertex buffer the hardware has starts out pending. This has to follow
    // InitializeStateContext, which sets up the API state holding the mask.
    record->Api.VertexBufferDirtyMask = LowBits(Caps(G4HDL::HWCAPS_VERTEX_BUFFER_COUNT));
    return RETVAL_SUCCESS;
}

void CGen4PrivateStateProcessor::DuplicateSWState(SGen4StateProcessorContext* source)
{
    ++m_InputGeneration;
    if (source != nullptr && source->Api.IndexBuffer != nullptr)
    {
        // The duplicate holds the same index-buffer pointer, so it needs a reference of its own;
        // DestructSWState releases one for each record. Without this the first record destroyed
        // could free a buffer the other still names.
        source->Api.IndexBuffer->AddRef();
    }
}

void CGen4PrivateStateProcessor::DestructSWState(SGen4StateProcessorContext* record)
{
    ++m_InputGeneration;
    if (record == nullptr)
    {
        return;
    }
    CBufferResource* buffer = record->Api.IndexBuffer;
    // The record lets go of the pointer before Release, which may destroy the buffer, so it does
    // not name a freed object even for a moment.
    record->Api.IndexBuffer = nullptr;
    if (buffer != nullptr)
    {
        buffer->Release();
    }
}

// Everything of the current context is marked; with a cache, its memory manager announces the heaps again.
void CGen4PrivateStateProcessor::ResetDirtyFlags()
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return;
    }
    c->Sw.BindPipelineDirtyFlags = kGen4BindPipelineResetFlags;
    c->Api.DirtyFlags = ~0ull;
    c->Sw.Gen4DirtyFlags = ~0ull;
    c->Hw.DirectStateDirtyFlags[0] = ~0ull;
    // Only the first direct-state word is filled; the other two are set to zero. IsPipelineDirty
    // likewise looks at the first word alone.
    c->Hw.DirectStateDirtyFlags[1] = 0;
    c->Hw.DirectStateDirtyFlags[2] = 0;
    c->Hw.IndirectStateDirtyFlags = ~0ull;
    c->Api.VertexBufferDirtyMask = LowBits(Caps(G4HDL::HWCAPS_VERTEX_BUFFER_COUNT));
    if (m_pCache != nullptr)
    {
        // A cache whose memory is managed in another way gives null here and is skipped. The call
        // comes after the assignments above, so dirty bits it sets are not overwritten.
        if (auto* manager = AsIndirectStateMemoryManager(m_pCache->GetIndirectStateMemory()))
        {
            manager->SetHeapState();
        }
    }
}

void CGen4PrivateStateProcessor::ForceDirtyState(unsigned mask)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    if (c == nullptr)
    {
        return;
    }
    // The mask bits are independent and add up: 5 marks the constant buffer and the binding-table
    // pointers. Marking the constant buffer twice does no harm, since it only sets a bit.
    if ((mask & 1) != 0)
    {
        MarkDirect(c, S_CONSTANT_BUFFER);
    }
    if ((mask & 2) != 0)
    {
        MarkDirect(c, S_DRAWING_RECTANGLE);
    }
    if ((mask & 4) != 0)
    {
        MarkDirect(c, S_BINDING_TABLE_POINTERS);
        MarkDirect(c, S_CONSTANT_BUFFER);
    }
    if ((mask & 8) != 0)
    {
        MarkDirect(c, S_PIPELINED_STATE_POINTERS);
        MarkDirect(c, S_CONSTANT_BUFFER);
        MarkDirect(c, S_URB_FENCE);
        // Kept on the processor and not in the context, in addition to the dirty bit set just
        // above.
        m_ForceUrbFence = 1;
    }
}

bool CGen4PrivateStateProcessor::IsPipelineDirty()
{
    const SGen4StateProcessorContext* c = m_pGen4Context;
    // One nonzero word is enough. A vertex-cache invalidation counts on its own, so a request for
    // it makes the pipeline dirty even with all the dirty words clear. Without a current context
    // the answer is false.
    return c != nullptr &&
           (c->Api.DirtyFlags != 0 || c->Sw.Gen4DirtyFlags != 0 || c->Sw.BindPipelineDirtyFlags != 0 ||
            c->Hw.IndirectStateDirtyFlags != 0 || c->Hw.DirectStateDirtyFlags[0] != 0 ||
            c->Api.VertexCacheInvalidate != 0);
}

// Services of the HAL core.

// The query buffers bound in the current state context: the completion query stores its value (8 bytes),
// the occlusion and timer queries write a count or timestamp and the value after it (16 bytes).
bool CGen4PrivateStateProcessor::GetCompletionQueryResource(SQueryResource& out)
{
    return GetQueryBufferResource(QUERY_TYPE_COMPLETION, 8, out);
}

bool CGen4PrivateStateProcessor::GetOcclusionQueryResource(SQueryResource& out)
{
    return GetQueryBufferResource(QUERY_TYPE_OCCLUSION, 16, out);
}

bool CGen4PrivateStateProcessor::GetAutoDrawSource(SAutoDrawSource& out)
{
    // The caller's structure is reset before false is returned, so it holds no stale source.
    out = SAutoDrawSource{};
    return false;
}

// The kernel driver patches the base addresses; the image keeps only the low 12 bits of each.
RETVAL CGen4PrivateStateProcessor::SetGeneralStateHeap(CPrivateResource* heap)
{
    // Remembered even without a current context, since GetHeapHandle reads it from here; only the
    // image update and the mark need a context.
    m_pGeneralStateHeap = heap;
    if (SGen4StateProcessorContext* c = m_pGen4Context)
    {
        // A word of 0x12345001 becomes 0x001: the old address goes and the low control bits stay.
        // The command is marked without comparing, so setting the same heap again also resends it.
        c->Hw.StateBaseAddress.Dw[1] &= 0xFFFu;
        MarkDirect(c, S_STATE_BASE_ADDRESS);
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4PrivateStateProcessor::SetSurfaceStateHeap(CPrivateResource* heap)
{
    m_pSurfaceStateHeap = heap;
    if (SGen4StateProcessorContext* c = m_pGen4Context)
    {
        // The surface heap's base is the next word of the same command, so either setter resends
        // both addresses.
        c->Hw.StateBaseAddress.Dw[2] &= 0xFFFu;
        MarkDirect(c, S_STATE_BASE_ADDRESS);
    }
    return RETVAL_SUCCESS;
}

void* CGen4PrivateStateProcessor::GetHeapHandle(bool surface) const
{
    return ResourceHandle(surface ? m_pSurfaceStateHeap : m_pGeneralStateHeap);
}

// The manager's masks name unit bits: 0-22 state in the general-state heap, 23-27 binding tables.
void CGen4PrivateStateProcessor::MarkIndirectStateDirty(uint32_t mask)
{
    if (m_pGen4Context != nullptr)
    {
        // The mask is widened before the shift; in 32 bits its upper unit bits would be pushed
        // out. Manager bit 23 lands on bit B_UNIT + 23, and bits already pending stay set.
        m_pGen4Context->Sw.BindPipelineDirtyFlags |= static_cast<uint64_t>(mask) << B_UNIT;
    }
}

// The next flush command invalidates the state cache.
void CGen4PrivateStateProcessor::RequestPendingPipeControlStateCacheFlush()
{
    if (SGen4StateProcessorContext* c = m_pGen4Context)
    {
        // Added to whatever the flush image already asks for; marking the flush is what gets the
        // command emitted.
        c->Hw.Flush.Dw[0] |= kFlushStateCacheInvalidate;
        MarkDirect(c, S_PIPELINE_FLUSH);
    }
}

bool CGen4PrivateStateProcessor::GetDepthBufferWriteEnable() const
{
    // Answers from the software state, and false without a context. The 5.75 core overrides this
    // and the stencil query below.
    return m_pGen4Context != nullptr && m_pGen4Context->Sw.DepthWriteEnable != 0;
}

bool CGen4PrivateStateProcessor::GetStencilBufferWriteEnable() const
{
    return m_pGen4Context != nullptr && m_pGen4Context->Sw.StencilWriteEnable != 0;
}

void CGen4PrivateStateProcessor::GetDefaultColor(const SColor& colour, void* out) const
{
    if (out != nullptr)
    {
        // The colour is copied unconverted, so out needs room for sizeof(SColor) bytes; a null out
        // is ignored.
        std::memcpy(out, &colour, sizeof(SColor));
    }
}

} // namespace GHAL3D
