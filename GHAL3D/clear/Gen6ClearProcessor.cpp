// CGen6ClearProcessor: construction and release, the scratch page with its prebuilt kernels and indirect
// state, the four rings whose slots are reused only once the GPU is done with them, and the fast-clear
// hooks of the inherited drawn paths.
#include "GHAL3D/clear/Gen6ClearProcessor.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/clear/Gen6ClearKernels.h"
#include "GHAL3D/core/CommandTransport.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"

#include <cstring>
#include <unistd.h>

namespace GHAL3D
{

namespace
{

// Default for m_pSleep. The user pointer is ignored, so its type is the only reason for that
// parameter.
void SystemSleep(void*, uint32_t microseconds)
{
    usleep(microseconds);
}

// Offsets are in bytes from the page start and advance by 4 per word; nothing checks them against
// the page size, so the caller must keep the list inside its slot. memcpy avoids casting the byte
// page to a word pointer.
void Store(uint8_t* page, uint32_t offset, std::initializer_list<uint32_t> words)
{
    for (uint32_t w : words)
    {
        std::memcpy(page + offset, &w, 4);
        offset += 4;
    }
}

// Copies the bits instead of converting the value: 1.0f becomes 0x3F800000, the form in which
// float fields are stored in the state words.
uint32_t FloatWord(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Stored in the Right edge of m_FirstHalf and m_SecondHalf to mark them as holding no rectangle.
constexpr float kHalfInvalid = -1.0f;

} // namespace

// Only constructs the object. The scratch page does not exist until Initialize has run, and the
// ring methods write through m_pPageCpu without testing it.
CPrivateClearProcessor* ConstructGen6ClearProcessor(CContext* context)
{
    return new CGen6ClearProcessor(context);
}

// No GPU memory is touched here. The stencil reference and write mask caches start at 255 and
// depth write at false because these are the values InitializeScratchSpace puts into the ring
// slots, so cache and page agree from the first clear on.
CGen6ClearProcessor::CGen6ClearProcessor(CContext* context)
    : CGen5_75ClearProcessor(context), m_ResolveShaders{}, m_pPageCpu(nullptr), m_PageGpuAddress(0),
      m_pPageHandle(nullptr), m_ReplicatedKernelOffset(0), m_PerPixelKernelOffset(0), m_IndirectStateOffset(0),
      m_SurfaceRingIndex(0), m_ColorCalcRingIndex(0), m_DepthStencilRingIndex(0), m_SurfaceGroupTags{},
      m_ColorCalcTags{}, m_DepthStencilTags{}, m_VertexSlotTags{}, m_SurfaceGroupStamps{}, m_ColorCalcStamps{},
      m_DepthStencilStamps{}, m_VertexSlot(0), m_ClearCommandOpen(false),
      m_FirstHalf{0.0f, kHalfInvalid, 0.0f, 0.0f}, m_SecondHalf{0.0f, kHalfInvalid, 0.0f, 0.0f},
      m_CachedColor{0.0f, 0.0f, 0.0f, 0.0f}, m_PackingMode(0), m_PackedColor{},
      m_VertexRect{0.0f, 0.0f, 0.0f, 0.0f}, m_CachedDepth(0.0f), m_CachedFormat(0), m_CachedAllocationType(0),
      m_CachedSampleCount(0), m_CachedAlignment(0), m_HardwareSurfaceFormat(0), m_ChannelMask(0),
      m_ReservationSize(kGen6ClearReservation), m_CachedSurfaceIdentity(kGen6NoSurface), m_BindingTableAddress(0),
      m_VertexBufferHandle(kGen6NoSurface), m_VertexStart(0), m_NewSurfaceStateAddress(0),
      m_ColorCalcStateAddress(0), m_CachedStencilReference(255), m_DepthStencilStateAddress(0),
      m_CachedStencilWriteMask(255), m_CachedDepthWrite(false), m_pCommandBase(nullptr),
      m_pCommandCursor(nullptr), m_DummyWriteAddress(0), m_pSleep(&SystemSleep), m_pSleepUser(nullptr)
{
}

// The state processor must still be reachable through the context at this point, because the
// resolve shaders are deleted through it; without one, the handles are merely dropped.
CGen6ClearProcessor::~CGen6ClearProcessor()
{
    if (m_pPageHandle != nullptr && m_pClient != nullptr)
    {
        // A refused release keeps the page and its record (the GPU may still know the page): asked once
        // more, so that a passing refusal does not lose them.
        if (!m_pClient->deallocatePipeControlPage(&m_pPageHandle))
        {
            m_pClient->deallocatePipeControlPage(&m_pPageHandle);
        }
    }
    m_pPageHandle = nullptr;
    m_pPageCpu = nullptr;
    CPublicStateProcessor* sp = StateProcessor();
    // The sampler resolve shader first, then the others in field order.
    const uint32_t order[GEN6_RESOLVE_PS_COUNT] = {GEN6_RESOLVE_PS_SAMPLER,    GEN6_RESOLVE_PS_DEPTH,
                                                   GEN6_RESOLVE_PS_DEPTH_COPY, GEN6_RESOLVE_PS_SAMPLE_COPY,
                                                   GEN6_RESOLVE_PS_AVERAGE_2,  GEN6_RESOLVE_PS_AVERAGE_4,
                                                   GEN6_RESOLVE_PS_AVERAGE_8};
    for (uint32_t index : order)
    {
        // Resolve shaders are built on demand, so a slot may still be null and is then skipped.
        if (m_ResolveShaders[index] != nullptr && sp != nullptr)
        {
            sp->DeletePixelShader(m_ResolveShaders[index]);
        }
        m_ResolveShaders[index] = nullptr;
    }
}

// Allocates and fills the scratch page, then puts the rings and caches into their starting state.
// The resets below run even when the allocation failed, so the return value is the only sign that
// the page is unusable.
RETVAL CGen6ClearProcessor::Initialize()
{
    const RETVAL base = CGen5_75ClearProcessor::Initialize();
    m_FastClearAlignmentX = 8;
    m_FastClearAlignmentY = 4;
    // Cleared before the request so that, if the allocation fails without setting it, the
    // destructor finds nothing to give back.
    m_pPageHandle = nullptr;
    RETVAL result;
    void* cpu = nullptr;
    if (m_pClient != nullptr &&
        m_pClient->allocatePipeControlPage(GEN6_CLEAR_PAGE_SIZE, &m_PageGpuAddress, &cpu, &m_pPageHandle) &&
        cpu != nullptr)
    {
        m_pPageCpu = static_cast<uint8_t*>(cpu);
        InitializeScratchSpace();
        result = Succeeded(base) ? static_cast<RETVAL>(RETVAL_SUCCESS) : base;
    }
    else
    {
        // Removes the success bit but keeps the other bits of the base result, so a missing page
        // is reported as a failure even when the base class succeeded.
        result = base & ~static_cast<RETVAL>(RETVAL_SUCCESS);
    }
    // All rings restart at slot 0 with tag 0, which IsTagComplete treats as finished, so the first
    // pass through each ring never waits.
    m_SurfaceRingIndex = 0;
    m_ColorCalcRingIndex = 0;
    m_DepthStencilRingIndex = 0;
    m_VertexSlot = 0;
    for (PIPETAG& tag : m_SurfaceGroupTags)
    {
        tag = 0;
    }
    for (PIPETAG& tag : m_ColorCalcTags)
    {
        tag = 0;
    }
    for (PIPETAG& tag : m_DepthStencilTags)
    {
        tag = 0;
    }
    for (PIPETAG& tag : m_VertexSlotTags)
    {
        tag = 0;
    }
    std::memset(m_SurfaceGroupStamps, 0, sizeof(m_SurfaceGroupStamps));
    std::memset(m_ColorCalcStamps, 0, sizeof(m_ColorCalcStamps));
    std::memset(m_DepthStencilStamps, 0, sizeof(m_DepthStencilStamps));
    m_FirstHalf.Right = kHalfInvalid;
    m_SecondHalf.Right = kHalfInvalid;
    // Points at slot 0 of the ring (page start + 2816). Its seeded reference is 255, so a first
    // clear with stencil 255 can use it without SetStencilValue taking a new slot.
    m_ColorCalcStateAddress = StateBase() + (GEN6_CLEAR_PAGE_COLOR_CALC_RING - GEN6_CLEAR_PAGE_STATE_BASE);
    m_CachedStencilReference = 255;
    m_CachedSurfaceIdentity = kGen6NoSurface;
    // Slot 0 again, seeded with write mask 255 and depth write off, matching the two cached values
    // set below.
    m_DepthStencilStateAddress = StateBase() + (GEN6_CLEAR_PAGE_DEPTH_STENCIL_RING - GEN6_CLEAR_PAGE_STATE_BASE);
    m_CachedStencilWriteMask = 255;
    m_CachedDepthWrite = false;
    m_ClearCommandOpen = false;
    return result;
}

// Writes the parts of the page that later clears only read, and seeds the colour-calculator and
// depth-stencil rings. It must run before any clear uses the page and needs m_pPageCpu to be set.
RETVAL CGen6ClearProcessor::InitializeScratchSpace()
{
    uint8_t* page = m_pPageCpu;
    m_ReplicatedKernelOffset = GEN6_CLEAR_PAGE_REPLICATED_KERNEL;
    std::memcpy(page + m_ReplicatedKernelOffset, CLEAR_PROCESSOR_PS_CODE, kClearKernelBlockBytes);
    m_PerPixelKernelOffset = GEN6_CLEAR_PAGE_PER_PIXEL_KERNEL;
    std::memcpy(page + m_PerPixelKernelOffset, CLEAR_PROCESSOR_PS_NOREPDATA_CODE, kClearKernelBlockBytes);
    m_IndirectStateOffset = GEN6_CLEAR_PAGE_STATE_BASE;
    // Fields not stored below rely on this zero fill, for example the strips-and-fans viewport and
    // the dummy write target. The vertex and surface rings lie beyond the cleared range.
    std::memset(page + GEN6_CLEAR_PAGE_STATE_BASE, 0, GEN6_CLEAR_PAGE_STATE_END - GEN6_CLEAR_PAGE_STATE_BASE);
    // Blend state i writes the channels of bits 0 to 3 of i (blue, green, red, alpha); i >= 16 dithers.
    for (uint32_t i = 0; i < 32; ++i)
    {
        // Bits 24 to 27 disable channels, hence the inversion. For i = 5 (blue and red), 15 - 5 =
        // 10 gives 0x0A00000B, which disables green and alpha; i = 21 is the same with dithering,
        // 0x0A00100B.
        const uint32_t word1 = ((15u - (i & 15u)) << 24) | (i >= 16 ? 0x1000u : 0u) | 0x0Bu;
        Store(page, GEN6_CLEAR_PAGE_BLEND_STATES + 64 * i, {0x00108021, word1});
    }
    Store(page, GEN6_CLEAR_PAGE_DEPTH_STENCIL_NONE, {0x00000000, 0x00000000, 0x08000000});
    Store(page, GEN6_CLEAR_PAGE_DEPTH_ONLY, {0x00100000, 0xFFFF0000, 0x0C000000});
    Store(page, GEN6_CLEAR_PAGE_STENCIL_ONLY, {0x80140000, 0xFFFF0000, 0x08000000});
    Store(page, GEN6_CLEAR_PAGE_DEPTH_AND_STENCIL, {0x80140000, 0xFFFF0000, 0x0C000000});
    const uint32_t one = FloatWord(1.0f);
    for (uint32_t k = 0; k < kGen6ClearColorCalcSlots; ++k)
    {
        // Every slot gets the full state here because SetStencilValue later rewrites only the top
        // byte of the first word.
        Store(page, GEN6_CLEAR_PAGE_COLOR_CALC_RING + 64 * k, {0xFFFF0000, 0, one, one, one, one});
    }
    for (uint32_t k = 0; k < kGen6ClearDepthStencilSlots; ++k)
    {
        // Test mask and write mask both start at 0xFF and bit 26 (depth write) at 0;
        // SetStencilWriteMask patches just the write mask and that bit, leaving the rest as
        // seeded.
        Store(page, GEN6_CLEAR_PAGE_DEPTH_STENCIL_RING + 64 * k, {0x80140000, 0xFFFF0000, 0x08000000});
    }
    const uint32_t minusOne = FloatWord(-1.0f);
    Store(page, GEN6_CLEAR_PAGE_CLIPPER_VIEWPORT, {minusOne, one, minusOne, one});
    Store(page, GEN6_CLEAR_PAGE_COLOR_CALC_VIEWPORT, {FloatWord(0.0f), one});
    Store(page, GEN6_CLEAR_PAGE_SCISSOR, {0x00000000, 0x1FFF1FFF});
    m_DummyWriteAddress = PageAddress(GEN6_CLEAR_PAGE_DUMMY_WRITE);
    return RETVAL_SUCCESS;
}

// Forces the next colour clear to write a new surface state. A group's tag is taken when its last
// slot is filled, so reusing a cached slot in a later command buffer would let the GPU read it
// after that tag has completed.
void CGen6ClearProcessor::NotifyFlush()
{
    m_CachedSurfaceIdentity = kGen6NoSurface;
}

// Passing null restores the system sleep and drops the user pointer with it, so m_pSleep can be
// called without a test.
void CGen6ClearProcessor::SetSleepFunction(GEN6_CLEAR_SLEEP sleep, void* user)
{
    m_pSleep = sleep != nullptr ? sleep : &SystemSleep;
    m_pSleepUser = sleep != nullptr ? user : nullptr;
}

// Null when there is no context or its state processor is of another class; callers test the
// result before using it.
CGen6PrivateStateProcessor* CGen6ClearProcessor::Gen6StateProcessor() const
{
    return m_pContext != nullptr ? dynamic_cast<CGen6PrivateStateProcessor*>(m_pContext->GetStateProcessor())
                                 : nullptr;
}

PIPETAG CGen6ClearProcessor::CurrentTag() const
{
    CPrivateResourceManager* manager = m_pContext != nullptr ? m_pContext->GetResourceManager() : nullptr;
    return manager != nullptr ? manager->GetIssuedTag() : 0;
}

uint32_t CGen6ClearProcessor::CurrentStamp() const
{
    CPrivateCommandTransport* transport = m_pContext != nullptr ? m_pContext->GetCommandTransport() : nullptr;
    return transport != nullptr ? transport->GetLastTagValue() : 0;
}

// Without a resource manager there is nothing to ask, so the tag counts as complete and ring waits
// end at once.
bool CGen6ClearProcessor::IsTagComplete(PIPETAG tag) const
{
    if (tag == 0)
    {
        return true;
    }
    CPrivateResourceManager* manager = m_pContext != nullptr ? m_pContext->GetResourceManager() : nullptr;
    return manager == nullptr || manager->IsTagComplete(tag);
}

// A slot may carry the tag of the buffer still being filled, for instance when one buffer uses up
// a whole ring. Such a tag cannot complete by sleeping alone, which is why the wait ends in a
// flush. Before that it sleeps up to 999 times for 100 microseconds, about 0.1 seconds.
bool CGen6ClearProcessor::WaitForTag(PIPETAG tag, uint32_t stamp)
{
    for (uint32_t polls = 0; !IsTagComplete(tag); ++polls)
    {
        if (polls == kGen6ClearFlushPoll)
        {
            // The pending buffer is submitted; an open block goes first, as a flush cannot pass it.
            if (m_ClearCommandOpen)
            {
                EndClearCommand();
            }
            if (m_pClient == nullptr)
            {
                return false;
            }
            m_pClient->FlushCommandBuffer();
            // The rest of the wait is the kernel driver's, which bounds a GPU that stays busy.
            return m_pClient->WaitTimeStamp(stamp) && IsTagComplete(tag);
        }
        m_pSleep(m_pSleepUser, kGen6ClearPollMicroseconds);
    }
    return true;
}

// Does nothing when no block is open, so error paths and WaitForTag may call it freely. The state
// is marked dirty because the block's commands went into the buffer without passing through the
// state processor.
void CGen6ClearProcessor::EndClearCommand()
{
    if (!m_ClearCommandOpen)
    {
        return;
    }
    CPrivateCommandTransport* transport = m_pContext != nullptr ? m_pContext->GetCommandTransport() : nullptr;
    const uint32_t written = static_cast<uint32_t>(m_pCommandCursor - m_pCommandBase);
    if (transport != nullptr)
    {
        // With 1244 bytes reserved and 1000 written, 244 go back to the transport.
        transport->PutSpace(written < m_ReservationSize ? m_ReservationSize - written : 0);
    }
    m_ClearCommandOpen = false;
    if (CGen6PrivateStateProcessor* sp = Gen6StateProcessor())
    {
        sp->ClearSetDirtyFlags();
    }
}

// Picks or writes the surface state and its one-entry binding table. On success,
// m_NewSurfaceStateAddress is nonzero if a new slot was written and 0 if the cached one still
// applies. m_PackingMode and m_HardwareSurfaceFormat must be set beforehand, as they go into the
// state.
bool CGen6ClearProcessor::SetupColorSurfaceState(CSurfaceState* view)
{
    m_NewSurfaceStateAddress = 0;
    CSurfaceResource* resource = view != nullptr ? view->m_pResource : nullptr;
    if (resource == nullptr)
    {
        return false;
    }
    const bool offset = m_pClient != nullptr && m_pClient->HasNonZeroOffset(resource->GetKernelObject());
    if (resource->m_Identity == m_CachedSurfaceIdentity && !offset)
    {
        return true;
    }
    // Eight slots share one tag: slots 0 to 7 are group 0, slot 127 is group 15. Once the group's
    // old tag has completed, the wait costs nothing for its remaining slots.
    const uint32_t group = m_SurfaceRingIndex / (kGen6ClearSurfaceSlots / kGen6ClearSurfaceGroups);
    if (!WaitForTag(m_SurfaceGroupTags[group], m_SurfaceGroupStamps[group]))
    {
        m_CachedSurfaceIdentity = kGen6NoSurface;
        return false;
    }
    // Surfaces with an offset are never cached.
    m_CachedSurfaceIdentity = offset ? kGen6NoSurface : resource->m_Identity;
    uint32_t width = 1;
    uint32_t height = 1;
    // Views outside this type range keep the 1 by 1 size, and a 1D view keeps height 1.
    if (view->m_SurfaceType >= SURFACE_TYPE_1D && view->m_SurfaceType <= SURFACE_TYPE_CUBE)
    {
        width = static_cast<const CSurface1DState*>(view)->m_Width;
        if (view->m_SurfaceType != SURFACE_TYPE_1D)
        {
            height = static_cast<const CSurface2DState*>(view)->m_Height;
        }
    }
    // The 64-byte slot holds the binding table at its start and the surface state 32 bytes in; the
    // table's single entry is the address of that state.
    const uint32_t slot = GEN6_CLEAR_PAGE_SURFACE_RING + 64 * m_SurfaceRingIndex;
    m_BindingTableAddress = PageAddress(slot);
    m_NewSurfaceStateAddress = m_BindingTableAddress + 32;
    // Height minus one goes to bit 19 and width minus one to bit 6. 1920 by 1080 with packing 0
    // gives 1079 << 19 plus 1919 << 6, or 0x21B9DFC0; packing 2 would store a width of 480, since
    // one packed pixel covers four.
    const uint32_t size = ((height - 1) << 19) + ((((width >> m_PackingMode) - 1) & 0x1FFFu) << 6);
    Store(m_pPageCpu, slot + 32, {0x20000000u + (m_HardwareSurfaceFormat << 18), 0, size, 3, 0, 0, 0, 0});
    Store(m_pPageCpu, slot, {m_NewSurfaceStateAddress});
    const uint32_t next = (m_SurfaceRingIndex + 1) % kGen6ClearSurfaceSlots;
    // True when the slot just written was the last of its group, such as 7 going to 8 or 127
    // wrapping to 0. The group is then tagged with the current buffer.
    if (next / (kGen6ClearSurfaceSlots / kGen6ClearSurfaceGroups) != group)
    {
        m_SurfaceGroupTags[group] = CurrentTag();
        m_SurfaceGroupStamps[group] = CurrentStamp();
    }
    m_SurfaceRingIndex = next;
    return true;
}

// A slot the GPU may still read is never changed in place: a new value moves on to the next slot.
// The old slot is tagged on leaving it, as the buffer now being filled is the last that can use
// it.
bool CGen6ClearProcessor::SetStencilValue(unsigned value)
{
    if (value == m_CachedStencilReference)
    {
        return true;
    }
    m_ColorCalcTags[m_ColorCalcRingIndex] = CurrentTag();
    m_ColorCalcStamps[m_ColorCalcRingIndex] = CurrentStamp();
    const uint32_t next = (m_ColorCalcRingIndex + 1) % kGen6ClearColorCalcSlots;
    // On failure neither index, cache nor address has changed, so the previous slot stays current
    // and a later call tries again.
    if (!WaitForTag(m_ColorCalcTags[next], m_ColorCalcStamps[next]))
    {
        return false;
    }
    m_CachedStencilReference = value;
    m_ColorCalcRingIndex = next;
    const uint32_t slot = GEN6_CLEAR_PAGE_COLOR_CALC_RING + 64 * next;
    // Byte 3 is the top byte of the little-endian first word, the stencil reference: 0x80 turns
    // 0xFFFF0000 into 0x80FF0000.
    m_pPageCpu[slot + 3] = static_cast<uint8_t>(value);
    m_ColorCalcStateAddress = PageAddress(slot);
    return true;
}

// Works like SetStencilValue on the depth-stencil ring, with mask and depth write cached as a pair
// because they share a slot.
bool CGen6ClearProcessor::SetStencilWriteMask(unsigned mask, bool depthWrite)
{
    if (mask == m_CachedStencilWriteMask && depthWrite == m_CachedDepthWrite)
    {
        return true;
    }
    m_DepthStencilTags[m_DepthStencilRingIndex] = CurrentTag();
    m_DepthStencilStamps[m_DepthStencilRingIndex] = CurrentStamp();
    const uint32_t next = (m_DepthStencilRingIndex + 1) % kGen6ClearDepthStencilSlots;
    if (!WaitForTag(m_DepthStencilTags[next], m_DepthStencilStamps[next]))
    {
        return false;
    }
    m_CachedStencilWriteMask = mask;
    m_CachedDepthWrite = depthWrite;
    m_DepthStencilRingIndex = next;
    const uint32_t slot = GEN6_CLEAR_PAGE_DEPTH_STENCIL_RING + 64 * next;
    uint32_t word1;
    uint32_t word2;
    std::memcpy(&word1, m_pPageCpu + slot + 4, 4);
    std::memcpy(&word2, m_pPageCpu + slot + 8, 4);
    // For mask 0x0F with depth write, word 1 goes from 0xFFFF0000 to 0xFF0F0000 and word 2 from
    // 0x08000000 to 0x0C000000.
    word1 = (word1 & ~0x00FF0000u) | ((mask & 0xFFu) << 16);
    word2 = (word2 & ~(1u << 26)) | (depthWrite ? 1u << 26 : 0u);
    Store(m_pPageCpu, slot + 4, {word1, word2});
    m_DepthStencilStateAddress = PageAddress(slot);
    return true;
}

// The base block is 8 by 4 pixels. It becomes 4 by 2 with 2 or 4 samples and 2 by 2 with 8; null
// and non-2D resources keep the base values.
void CGen6ClearProcessor::GetFastClearAlignment(const CSurfaceResource* resource, unsigned& x, unsigned& y) const
{
    x = m_FastClearAlignmentX;
    y = m_FastClearAlignmentY;
    if (resource == nullptr || resource->m_Type != RESOURCE_TYPE_SURFACE_2D)
    {
        return;
    }
    const uint32_t samples = static_cast<const CSurface2DResource*>(resource)->m_SampleCount;
    if (samples == 8)
    {
        x /= 4;
        y /= 2;
    }
    else if (samples == 4 || samples == 2)
    {
        x /= 2;
        y /= 2;
    }
}

bool CGen6ClearProcessor::CanEnableFastClear(const SRectangle<float>& rect, bool, bool clearStencil,
                                             unsigned char, unsigned char stencilMask,
                                             const CSurface1DState* depthView,
                                             const SDepthStencilResourceData* record)
{
    // A fast clear works through the hierarchical depth data, so that data must be valid.
    if (record == nullptr || depthView == nullptr || record->HiZValid == 0 || IsWorkaroundSet(m_pClient, 19, 7))
    {
        return false;
    }
    // A partial stencil mask has to preserve some bits, so such a clear is refused here.
    if (clearStencil && (stencilMask < 255 || record->StencilNewer == 0))
    {
        return false;
    }
    const CSurfaceResource* resource = depthView->m_pResource;
    unsigned x = 1;
    unsigned y = 1;
    static_cast<const CGen6ClearProcessor*>(this)->GetFastClearAlignment(resource, x, y);
    if (x > 1 || y > 1)
    {
        const int32_t left = static_cast<int32_t>(rect.Left);
        const int32_t right = static_cast<int32_t>(rect.Right);
        const int32_t top = static_cast<int32_t>(rect.Top);
        const int32_t bottom = static_cast<int32_t>(rect.Bottom);
        const int32_t ax = static_cast<int32_t>(x);
        const int32_t ay = static_cast<int32_t>(y);
        // All four edges must lie on the block grid. With one sample, a right edge of 1920 passes
        // but 1366 leaves 6 modulo 8 and is refused.
        if (left % ax != 0 || right % ax != 0 || top % ay != 0 || bottom % ay != 0)
        {
            return false;
        }
    }
    if (IsWorkaroundSet(m_pClient, 46, 6) && depthView->m_Format == 64 && depthView->m_Width % 16 != 0)
    {
        return false;
    }
    if (IsWorkaroundSet(m_pClient, 20, 7))
    {
        const uint32_t mip = depthView->m_FirstMip;
        if (mip >= 3)
        {
            return false;
        }
        // Mip 0 of slice 0 starts at row 0, so it needs no row check.
        if ((mip | depthView->m_FirstSlice | depthView->m_LastSlice) != 0)
        {
            uint32_t h = 1;
            if (resource != nullptr && resource->m_Type >= 2 && resource->m_Type <= 4)
            {
                h = static_cast<const CSurface2DResource*>(resource)->m_Height;
            }
            // Rows of the first two mips, rounded up to even. For height 1080 they are 1080 and
            // 540, giving a slice pitch of 1642; slice 1 then starts at row 1642, which is not a
            // multiple of 4, and is refused. Mips 1 and 2 share the row below mip 0.
            const uint32_t h0 = (h + 1) & ~1u;
            const uint32_t h1 = h <= 1 ? 2 : ((h / 2 + 1) & ~1u);
            const uint32_t pitch = h0 + h1 + 22;
            for (uint32_t s = depthView->m_FirstSlice; s <= depthView->m_LastSlice; ++s)
            {
                const uint32_t row = s * pitch + (mip != 0 ? h0 : 0);
                if (row % 4 != 0)
                {
                    return false;
                }
            }
        }
    }
    return true;
}

RETVAL CGen6ClearProcessor::GetClearPixelShaderHandle(bool allChannels, bool specialAllocation, HANDLE_TYPE& out)
{
    return GetPixelShaderHandle(allChannels && specialAllocation ? CLEAR_PS_CLEAR : CLEAR_PS_CLEAR_UNMARKED, out);
}

void CGen6ClearProcessor::SetDeviceSpecificClearState(bool fastClear, const SRectangle<float>&, bool setClearValue,
                                                      float depth, bool, HANDLE_TYPE depthView)
{
    CGen6PrivateStateProcessor* sp = Gen6StateProcessor();
    if (sp == nullptr)
    {
        return;
    }
    // The sample mask is opened only for a fast clear, while the enable below is written in both
    // cases, so an ordinary clear also switches off a setting left by an earlier fast one.
    if (fastClear)
    {
        sp->SetSampleMask(0xFFFFFFFFu);
    }
    if (setClearValue)
    {
        sp->SetDepthBufferClearValue(depth, depthView);
    }
    sp->SetWindowerDepthBufferClearEnable(fastClear);
}

void CGen6ClearProcessor::SetDeviceSpecificDepthBufferResolveState(DEPTH_BUFFER_RESOLVE_TYPE type,
                                                                   const SRectangle<float>&)
{
    CGen6PrivateStateProcessor* sp = Gen6StateProcessor();
    if (sp == nullptr)
    {
        return;
    }
    // Both enables are written on each call, so at most one is on and any type other than 1 or 2
    // turns both off.
    sp->SetWindowerHierDepthBufferResolveEnable(type == 2);
    sp->SetWindowerDepthBufferResolveEnable(type == 1);
}

} // namespace GHAL3D
