// CGen6PrivateStateProcessor: construction (interface capability fields, per-format flags, the
// hierarchical-depth switch), initialisation and finalisation, the hooks that construct, fill, copy and
// delete a software state context, and the dirty words of the current context.
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"

#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/hdl/G6SurfaceFormats.h"
#include "GHAL3D/shader/ShaderCompiler.h"
#include "GHAL3D/state/Gen6StateProcessorStream.h"
#include "GHAL3D/state/StateProcessorCache.h"
#include "GHAL3D/state/StateProcessorStream.h"

#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace GHAL3D
{

namespace
{

// The API formats whose fourth and seventh flags are set: the depth and stencil formats.
bool IsDepthStencilApiFormat(uint32_t format)
{
    // The number tested is the API format, not the hardware one: 36 qualifies, 40 does not.
    return format == 27 || (format >= 34 && format <= 39) || format == 64;
}

// Reduces one bit of a capability byte to 0 or 1: for byte 0x20, bit 5 gives 1 and bit 4 gives 0.
uint8_t Flag(uint8_t byte, uint32_t bit)
{
    return static_cast<uint8_t>((byte >> bit) & 1u);
}

float CapsFloat(const G6HDL::S3DHardwareCapabilities& caps, uint32_t word)
{
    float value;
    std::memcpy(&value, &caps.Words[word], sizeof(value));
    return value;
}

// Builds a mask with one bit for each of n items: 0 gives 0 and 33 gives 0x1FFFFFFFF. The test for
// 64 is needed because shifting a 64-bit value by 64 or more is undefined.
uint64_t LowBits(uint32_t n)
{
    return n >= 64 ? ~0ull : ((1ull << n) - 1);
}

} // namespace

// The two build steps read the hardware and surface capability tables, which belong to the base
// class and must be filled by the time its constructor returns.
CGen6PrivateStateProcessor::CGen6PrivateStateProcessor(CContext* context)
    : CGen6PublicStateProcessor(context), m_LastStages{0, 0, 0}, m_LastConstantUrb{0, 0, 0},
      m_LastRasterizationEnabled(0), m_ForceDirty(0), m_DirtyReset(0), m_NullBufferHandle(nullptr),
      m_pNullBuffer(nullptr), m_HiZDisabled(0)
{
    BuildInterfaceCaps();
    BuildFormatFlags();
    const char* value = std::getenv("_DISABLE_HI_Z");
    // Only the first character counts: "1" or "true" turns hierarchical depth off, while "0" or an
    // unset variable leaves it on.
    m_HiZDisabled = (value != nullptr && value[0] != '0') ? 1 : 0;
    // "off" derives every swap's unit states; "check" derives every match again and counts differences.
    const char* pairs = std::getenv("_PAIR_STATE_REUSE");
    // The comparison is exact and case-sensitive. With any other value, or none, the mode stays On
    // from the member's initialiser.
    if (pairs != nullptr && std::strcmp(pairs, "off") == 0)
    {
        m_PairStateMode = EPairStateMode::Off;
    }
    else if (pairs != nullptr && std::strcmp(pairs, "check") == 0)
    {
        m_PairStateMode = EPairStateMode::Verify;
    }
    m_PolygonStippleInUse = 0;
    m_PaletteInUse = 0;
    m_ChromaKeyInUse = 0;
}

CGen6PrivateStateProcessor::~CGen6PrivateStateProcessor() {}

void CGen6PrivateStateProcessor::BuildInterfaceCaps()
{
    SStateProcessorCaps& caps = m_Caps;
    // Clearing first makes each field that is not assigned below read as zero, including the
    // support flags of stages not named here.
    std::memset(&caps, 0, sizeof(caps));
    caps.StageSupported[STAGE_SUPPORT_VERTEX] = 1;
    caps.StageSupported[STAGE_SUPPORT_GEOMETRY] = 1;
    caps.StageSupported[STAGE_SUPPORT_PIXEL] = 1;
    for (uint8_t& feature : caps.Features)
    {
        feature = 1;
    }
    caps.ConstantBufferSlots = kConstantBufferSlotCount;
    caps.ColorBufferSlots = kColorBufferSlotCount;
    caps.SamplerSlots = kSamplerSlotCount;
    caps.SurfaceStateSlots = 256;
    // This limit comes from the hardware words, unlike the fixed slot counts around it. The same
    // word sizes the vertex-buffer dirty mask, so the two agree.
    caps.VertexBufferSlots = m_HwCaps.Words[G6HDL::HWCAPS_VERTEX_BUFFERS];
    caps.VertexElementSlots = kVertexElementSlotCount;
    caps.StreamOutputBuffers = kStreamOutputSlotCount;
    caps.PointWidthMin = CapsFloat(m_HwCaps, G6HDL::HWCAPS_POINT_WIDTH_RANGE);
    caps.PointWidthMax = CapsFloat(m_HwCaps, G6HDL::HWCAPS_POINT_WIDTH_RANGE + 1);
    caps.MaxShaderVersion = 2;
}

void CGen6PrivateStateProcessor::BuildFormatFlags()
{
    for (uint32_t f = 0; f < kSurfaceFormatCount; ++f)
    {
        const uint32_t h = G6HDL::HardwareSurfaceFormat(f);
        // The loop runs over API formats, but the capability table is indexed by hardware format.
        // A number of 512 or more gets zero bytes, which clears the five flags taken from the
        // table, while the two depth flags still follow the API format. A first byte of 0x12 has
        // bits 1 and 4 set and bit 5 clear, so the first three flags become 1, 1, 0.
        const uint8_t b0 = h < 512 ? m_SurfaceCaps.Formats[h][0] : 0;
        const uint8_t b1 = h < 512 ? m_SurfaceCaps.Formats[h][1] : 0;
        const uint8_t depth = IsDepthStencilApiFormat(f) ? 1 : 0;
        const uint8_t flags[kFormatFlagBytes] = {Flag(b0, 1), Flag(b0, 4), Flag(b0, 5), depth,
                                                 Flag(b1, 0), Flag(b1, 1), depth};
        std::memcpy(m_FormatFlags[f], flags, sizeof(flags));
    }
}

// The base must succeed before the compiler is made. If the compiler fails, its error is returned
// with the base already initialised and the member set to null.
RETVAL CGen6PrivateStateProcessor::Initialize()
{
    const RETVAL result = CGen6PublicStateProcessor::Initialize();
    if (Failed(result))
    {
        return result;
    }
    CGen6ShaderCompiler* compiler = nullptr;
    const RETVAL created = CGen6ShaderCompiler::Create(compiler);
    m_pShaderCompiler = Succeeded(created) ? compiler : nullptr;
    return created;
}

// Teardown runs from what this class added down to the base, whose Finalize comes last. The counts
// are printed only in Verify mode.
void CGen6PrivateStateProcessor::Finalize()
{
    if (m_PairStateMode == EPairStateMode::Verify)
    {
        std::fprintf(stderr, "pair state: %llu kept, %llu differed from the derivation\n",
                     static_cast<unsigned long long>(m_KeptPairStates),
                     static_cast<unsigned long long>(m_PairStateMismatches));
    }
    // The qualified call bypasses this class's own DeleteSurfaceState override and goes straight
    // to the base. Clearing the handle afterwards makes a second call skip this block.
    if (m_NullBufferHandle != nullptr)
    {
        // The surface state holds a reference on the buffer of its own; it goes first.
        CGen6PublicStateProcessor::DeleteSurfaceState(m_NullBufferHandle);
        CPrivateResource::Delete(m_pNullBuffer);
        m_NullBufferHandle = nullptr;
    }
    ShaderObjectDelete(m_pShaderCompiler);
    CStateProcessorStream::Delete(m_pStream);
    CStateProcessorCache::Delete(m_pCache);
    CGen6PublicStateProcessor::Finalize();
}

RETVAL CGen6PrivateStateProcessor::ConstructSWState(SGen6StateProcessorContext* record)
{
    // Kept pair states are keyed by the record's address and this generation. A new record can
    // land at the address of a freed one, and without the increment it could match an entry
    // derived for the old contents.
    MovePairInputGeneration(); // a record made, copied or given up
    if (record == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    InitHWState(record);
    InitializeStateContext(&record->Api);
    // The API half points at the dirty words in the hardware half of the same record, so a mark
    // made through the pointer lands in that record's image.
    record->Api.DirectStateDirtyFlagsPointer = record->Hw.DirectStateDirtyFlags;

    // The software state up to its dirty words, which keep what the record held.
    SGen6SoftwareState& s = record->Gen6;
    // The clear depends on the member order of SGen6SoftwareState: whatever is declared from
    // Gen6DirtyFlags onwards is left alone. A new member that must start at zero has to be
    // declared before it or be set explicitly below.
    std::memset(static_cast<void*>(&s), 0, offsetof(SGen6SoftwareState, Gen6DirtyFlags));
    for (uint32_t i = 0; i < kGen6TextureUnitCount; ++i)
    {
        // Starts with the identity mapping, so unit 3 reads coordinate set 3.
        s.TextureCoordinateBinding[i] = i;
    }
    s.PointWidthStateEnable = 1;
    s.StatisticsMode = 1023;
    s.ColorWriteEnable = 1;
    s.DefaultPrimaryColor = {1.0f, 1.0f, 1.0f, 1.0f};
    s.DefaultSecondaryColor = {1.0f, 1.0f, 1.0f, 1.0f};
    const uint32_t* w = m_HwCaps.Words;
    s.VertexShaderThreads = w[G6HDL::HWCAPS_WORD_98];
    s.GeometryShaderThreads = w[G6HDL::HWCAPS_WORD_100];
    s.WindowerThreads = w[G6HDL::HWCAPS_WORD_88];
    for (SRectangle<float>& band : s.GuardBands)
    {
        band = {-1.0f, 1.0f, -1.0f, 1.0f};
    }
    s.DrawingRectangle = {w[G6HDL::HWCAPS_DRAWING_RECTANGLE], w[G6HDL::HWCAPS_DRAWING_RECTANGLE + 1],
                          w[G6HDL::HWCAPS_DRAWING_RECTANGLE + 2], w[G6HDL::HWCAPS_DRAWING_RECTANGLE + 3]};
    // The effective rectangle starts out equal to the full hardware rectangle assigned just above,
    // so the order of the two assignments matters.
    s.EffectiveDrawingRectangle = s.DrawingRectangle;
    s.SampleCount = 1;
    s.SampleMask = 0xFF;

    record->Api.VertexBufferDirtyMask = LowBits(w[G6HDL::HWCAPS_VERTEX_BUFFERS]);
    s.RasterizationEnabled = 0;
    s.BindSucceeded = 0;
    for (uint32_t stage = 0; stage < kShaderStageCount; ++stage)
    {
        // All ones stands for no slot in use. Zero could not, because slot 0 is itself a valid
        // highest slot, and adding one to this value wraps to a count of zero.
        record->Api.HighestSurfaceSlot[stage] = 0xFFFFFFFFu;
        record->Api.HighestConstantBufferSlot[stage] = 0xFFFFFFFFu;
    }
    return RETVAL_SUCCESS;
}

// Without a context this returns quietly, and ConstructSWState still goes on and reports success,
// leaving the hardware half as it was.
void CGen6PrivateStateProcessor::InitHWState(SGen6StateProcessorContext* record)
{
    if (record == nullptr || m_pContext == nullptr)
    {
        return;
    }
    G6HDL::InitializeContext(m_pContext->GetClient(), m_pContext->GetPlatform(),
                             static_cast<uint32_t>(m_pContext->GetDriverModel()), &record->Hw);
}

// The copied record names the same index buffer as its source, so it takes a reference of its own.
// DestructSWState gives that reference back, one release for each record.
void CGen6PrivateStateProcessor::DuplicateSWState(SGen6StateProcessorContext* record)
{
    MovePairInputGeneration(); // a record made, copied or given up
    if (record != nullptr && record->Api.IndexBuffer != nullptr)
    {
        record->Api.IndexBuffer->AddRef();
    }
}

void CGen6PrivateStateProcessor::DestructSWState(SGen6StateProcessorContext* record)
{
    MovePairInputGeneration(); // a record made, copied or given up
    if (record == nullptr || record->Api.IndexBuffer == nullptr)
    {
        return;
    }
    // The record's pointer is cleared before the release, so the record never names a buffer that
    // the release may have destroyed. A repeated call then finds null and returns.
    CBufferResource* buffer = record->Api.IndexBuffer;
    record->Api.IndexBuffer = nullptr;
    buffer->Release();
}

void CGen6PrivateStateProcessor::ResetDirtyFlags()
{
    if (!HasContext())
    {
        return;
    }
    SGen6SoftwareState& s = Soft();
    G6HDL::S3DStateContext& image = Image();
    // This word takes a defined reset value, where the other dirty words are filled with ones.
    s.BindPipelineDirtyFlags = kGen6BindPipelineDirtyReset;
    ApiRecord().DirtyFlags = ~0ull;
    s.Gen6DirtyFlags = ~0u;
    s.Gen6DirtyFlagsHigh = ~0u;
    image.IndirectStateDirtyFlags[0] = ~0ull;
    image.IndirectStateDirtyFlags[1] = ~0ull;
    for (uint64_t& word : image.DirectStateDirtyFlags)
    {
        word = ~0ull;
    }
    // Marks only as many buffers as the hardware has, the same mask a newly constructed record
    // gets.
    ApiRecord().VertexBufferDirtyMask = LowBits(m_HwCaps.Words[G6HDL::HWCAPS_VERTEX_BUFFERS]);
    m_DirtyReset = 1;
}

// The clear's commands replace the clear parameters, depth, drawing rectangle, multisample, sample mask,
// vertex elements, every unit and pointer command from the vertex shader to the URB, the register write
// before strips-and-fans, all vertex buffers and the pipeline setup; its render and depth caches must be
// flushed and the binding tables it used rebuilt.
void CGen6PrivateStateProcessor::ClearSetDirtyFlags()
{
    if (!HasContext())
    {
        return;
    }
    G6HDL::S3DStateContext& image = Image();
    // Covers the bits from the vertex shader up to and including the URB. If those were bits 3 and
    // 6, the result would be 0x7F & ~0x7 = 0x78. It relies on the vertex shader bit not being
    // above the URB bit.
    constexpr uint64_t kUnitsToUrb = ((1ull << (G6_D0_URB + 1)) - 1) & ~((1ull << G6_D0_VERTEX_SHADER) - 1);
    image.DirectStateDirtyFlags[0] |= (1ull << G6_D0_CLEAR_PARAMETERS) | (1ull << G6_D0_DEPTH_BUFFER) |
                                      (1ull << G6_D0_DRAWING_RECTANGLE) | (1ull << G6_D0_MULTISAMPLE) |
                                      (1ull << G6_D0_SAMPLE_MASK) | (1ull << G6_D0_VERTEX_ELEMENTS) | kUnitsToUrb |
                                      (1ull << G6_D0_REGISTER_WRITE_2090);
    // Marks are added with OR here and below, so requests already pending survive. The API and
    // generation 6 dirty words are not touched: the clear overwrote commands, not the settings
    // they come from.
    image.DirectStateDirtyFlags[1] |= 0xFFFFFFFFull;
    image.DirectStateDirtyFlags[2] |=
        (1ull << G6_D2_PIPE_CONTROL) | (1ull << G6_D2_PIPELINE_SELECT) | (1ull << G6_D2_STATE_BASE_ADDRESS);
    Soft().PendingFlush |= (1u << G6_PENDING_FLUSH_RENDER_CACHE) | (1u << G6_PENDING_FLUSH_DEPTH_CACHE);
    // The bits at offsets 0, 3 and 4 from the vertex shader's are marked, and the two in between
    // keep their state.
    Soft().BindPipelineDirtyFlags |= (1ull << G6_BIND_BINDING_TABLE_VS) | (1ull << (G6_BIND_BINDING_TABLE_VS + 3)) |
                                     (1ull << (G6_BIND_BINDING_TABLE_VS + 4));
}

// Only the bit of value 8 has an effect: flags of 12 set the force mark, flags of 7 do nothing. A
// call without the bit does not clear an earlier mark.
void CGen6PrivateStateProcessor::ForceDirtyState(unsigned flags)
{
    if ((flags & 8u) != 0)
    {
        m_ForceDirty = 1;
    }
}

// Without a current context there is nothing to bind, so the answer is false. In direct word 2
// only the pipe-control bit counts, so a pipeline select or base address mark there does not make
// the pipeline dirty by itself.
bool CGen6PrivateStateProcessor::IsPipelineDirty()
{
    if (!HasContext())
    {
        return false;
    }
    const G6HDL::S3DStateContext& image = Image();
    // Vertex-buffer changes (direct word 1) and pipe-control requests (direct word 2 bit 0) need the sync as
    // much as the other words: a step rate or a vertex-cache flush would otherwise miss the next draw.
    return ApiRecord().DirtyFlags != 0 || Soft().Gen6DirtyFlags != 0 || Soft().BindPipelineDirtyFlags != 0 ||
           image.IndirectStateDirtyFlags[0] != 0 || image.IndirectStateDirtyFlags[1] != 0 ||
           image.DirectStateDirtyFlags[0] != 0 || image.DirectStateDirtyFlags[1] != 0 ||
           (image.DirectStateDirtyFlags[2] & (1ull << G6_D2_PIPE_CONTROL)) != 0;
}

// This getter and the next one look the stream up again at each call and keep nothing, since
// Finalize deletes the stream.
CSSHSlotTable* CGen6PrivateStateProcessor::GetStreamedResourceSlots() const
{
    const auto* stream = AsGen6Stream(m_pStream);
    return stream != nullptr ? stream->GetStreamedResourceSlots() : nullptr;
}

CStreamedResourceList* CGen6PrivateStateProcessor::GetStreamedResourceList() const
{
    const auto* stream = AsGen6Stream(m_pStream);
    return stream != nullptr ? stream->GetStreamedResourceList() : nullptr;
}

} // namespace GHAL3D
