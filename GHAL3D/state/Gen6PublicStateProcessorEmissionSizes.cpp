// CGen6PublicStateProcessor: the checks that run before a pass (the stall that non-pipelined state needs,
// the state-base-address re-send the kernel driver can do without), the bytes the caller reserves for each
// pass, and the kernel objects that the passes' patch headers name.
#include "GHAL3D/state/Gen6PublicStateProcessor.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/core/CommandProcessor.h"
#include "GHAL3D/core/CommandTransport.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/IndirectState.h"
#include "GHAL3D/core/IndirectStateMemoryManager.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/Gen6StateEmission.h"
#include "GHAL3D/state/StateProcessorCache.h"

#include <cstring>

namespace GHAL3D
{

namespace
{

using G6HDL::S3DStateContext;

// Bytes of an image slot as written: its dwords and the no-operation dwords after it.
constexpr uint32_t Written(size_t slotBytes, uint32_t zeros = 0)
{
    // The second argument counts dwords, not bytes, so each one adds four: the two multisample
    // slots hold 20 bytes together, and the one no-operation dword brings kMultisample to 24.
    return static_cast<uint32_t>(slotBytes) + 4 * zeros;
}

// The fixed parts of the passes (register writes and patch headers are counted apart).
constexpr uint32_t kSelectAndBaseAddress =
    Written(sizeof(S3DStateContext::PipelineSelect)) + Written(sizeof(S3DStateContext::StateBaseAddress));
constexpr uint32_t kGroup1Fixed = Written(sizeof(S3DStateContext::SystemInstructionPointer)) +
                                  Written(sizeof(S3DStateContext::AntiAliasedLineParameters)) +
                                  Written(sizeof(S3DStateContext::LineStipple)) +
                                  Written(sizeof(S3DStateContext::MonofilterSize)) +
                                  Written(sizeof(S3DStateContext::VertexFetchStatistics));
// Size of a single key. Callers multiply it by ChromaKeyCount() or add it once per dirty key.
constexpr uint32_t kChromaKey = Written(sizeof(S3DStateContext::ChromaKey[0]));
constexpr uint32_t kPolygonStipple = Written(sizeof(S3DStateContext::PolygonStippleOffset)) +
                                     Written(sizeof(S3DStateContext::PolygonStipplePattern));
constexpr uint32_t kPalette = Written(sizeof(S3DStateContext::SamplerPaletteLoad0));
constexpr uint32_t kMultisample =
    Written(sizeof(S3DStateContext::MultisampleState), 1) + Written(sizeof(S3DStateContext::SampleMask));
constexpr uint32_t kListHeader = 4; // vertex-buffers and vertex-elements headers
constexpr uint32_t kVertexBuffer = 16;
constexpr uint32_t kVertexElement = 8;
constexpr uint32_t kStreamIndicesAndUnits =
    4 * Written(sizeof(S3DStateContext::StreamVertexBufferIndex[0])) +
    Written(sizeof(S3DStateContext::VertexShader)) + Written(sizeof(S3DStateContext::VertexShaderConstants), 2) +
    Written(sizeof(S3DStateContext::GeometryShader)) + Written(sizeof(S3DStateContext::GeometryShaderConstants), 2);
// The fence part pairs a URB state with a primitive command and one no-operation dword.
// kIndexClipperToUrb adds a further URB state after it, so that slot's size is counted twice there
// on purpose of the sum, not once.
constexpr uint32_t kUrbFence = Written(sizeof(S3DStateContext::UrbState)) + Written(sizeof(S3DStateContext::Primitive), 1);
constexpr uint32_t kIndexClipperToUrb =
    Written(sizeof(S3DStateContext::IndexBuffer)) + Written(sizeof(S3DStateContext::Clipper)) +
    Written(sizeof(S3DStateContext::StripsAndFans)) + Written(sizeof(S3DStateContext::Windower)) +
    Written(sizeof(S3DStateContext::PixelShaderConstants), 2) + kUrbFence + Written(sizeof(S3DStateContext::UrbState));
constexpr uint32_t kPointersAndRectangle =
    Written(sizeof(S3DStateContext::ColorCalculatorStatePointers)) +
    Written(sizeof(S3DStateContext::SamplerStatePointers)) + Written(sizeof(S3DStateContext::ViewportStatePointers)) +
    Written(sizeof(S3DStateContext::ScissorStatePointers)) + Written(sizeof(S3DStateContext::BindingTablePointers)) +
    Written(sizeof(S3DStateContext::DrawingRectangle));
constexpr uint32_t kDepthGroup = Written(sizeof(S3DStateContext::ClearParameters), 1) +
                                 Written(sizeof(S3DStateContext::DepthBuffer)) +
                                 Written(sizeof(S3DStateContext::StencilBuffer)) +
                                 Written(sizeof(S3DStateContext::HierDepthBuffer));

// These checks tie the sums to the layout of S3DStateContext. A slot that grows or shrinks stops
// the build here, so the reserved bytes cannot drift silently from the image that the passes copy.
static_assert(kSelectAndBaseAddress == 44 && kGroup1Fixed == 44 && kPolygonStipple == 140 && kPalette == 1028,
              "group 1 and the heap bases");
static_assert(kMultisample == 24 && kStreamIndicesAndUnits == 172 && kIndexClipperToUrb == 224 &&
                  kPointersAndRectangle == 88 && kDepthGroup == 64,
              "the other groups");

// Each step clears the lowest set bit, so the loop runs once per set bit: 0b1011 becomes 0b1010,
// then 0b1000, then 0, and the result is 3. Zero gives 0.
uint32_t CountBits(uint64_t word)
{
    uint32_t n = 0;
    for (; word != 0; word &= word - 1)
    {
        ++n;
    }
    return n;
}

} // namespace

// Only ever turns the stall on; a pass without non-pipelined state leaves the setting as it was.
// The mask for word 0 covers bits 0 to 17, 19, 20, 37 and 38, so bit 18 alone asks for no stall.
// The result is true on every path, with or without a context.
bool CGen6PublicStateProcessor::ValidateState()
{
    if (!HasContext())
    {
        return true;
    }
    const uint64_t* direct = Image().DirectStateDirtyFlags;
    if ((direct[2] & (G6Bit(G6_D2_PIPELINE_SELECT) | G6Bit(G6_D2_STATE_BASE_ADDRESS))) != 0 ||
        (direct[0] & kGen6NonPipelined) != 0)
    {
        SetCommandStreamerStallEnable(true);
    }
    return true;
}

// Works on the dirty words that the API record points to and may clear one bit in them, so a size
// computed from those words afterwards no longer counts a base-address command dropped here.
bool CGen6PublicStateProcessor::ValidateTokenState()
{
    if (!HasContext() || ApiRecord().DirectStateDirtyFlagsPointer == nullptr)
    {
        return true;
    }
    uint64_t* direct = ApiRecord().DirectStateDirtyFlagsPointer;
    if (direct[0] == 0 && direct[1] == 0 && direct[2] == 0)
    {
        return true;
    }
    // Two conditions must hold before the re-send is dropped: the image equals what was last sent,
    // dword for dword, and the kernel interface reports the three heaps as not dirty. An equal
    // image is not enough alone, because the interface keeps its own view of the heap objects. The
    // cheap comparison comes first, so the kernel objects are gathered only when it succeeds.
    if (G6Has(direct[2], G6_D2_STATE_BASE_ADDRESS) && m_pGhalInterface != nullptr &&
        std::memcmp(Image().StateBaseAddress.Dw, GetLastSent().Hw.StateBaseAddress.Dw,
                    sizeof(Image().StateBaseAddress.Dw)) == 0)
    {
        const SKernelObjects objects = GetKernelObjects();
        if (!m_pGhalInterface->isIndirectStateBaseAddressDirty(objects.Heaps[0], objects.Heaps[1], objects.Heaps[2]))
        {
            direct[2] &= ~G6Bit(G6_D2_STATE_BASE_ADDRESS);
        }
    }
    return true;
}

// Starts with every object null and fills in what it can reach. The early returns therefore hand
// back a usable result in which null means that there is no such object, and the size queries
// receive those nulls as they are.
CGen6PublicStateProcessor::SKernelObjects CGen6PublicStateProcessor::GetKernelObjects() const
{
    SKernelObjects objects = {};
    CIndirectStateMemoryManager* memory =
        m_pCache != nullptr ? AsIndirectStateMemoryManager(m_pCache->GetIndirectStateMemory()) : nullptr;
    // The null test sits in the loop condition, so a missing cache or memory manager skips the
    // loop and leaves the three heap objects null.
    for (uint32_t type = 0; memory != nullptr && type < 3; ++type)
    {
        const CIndirectStateHeap* heap = memory->GetHeap(type);
        objects.Heaps[type] = heap != nullptr ? heap->GetKernelObject() : nullptr;
    }
    // Checked after the heaps, which do not depend on the context; only the depth objects need the
    // API record.
    if (!HasContext())
    {
        return objects;
    }
    // The depth surface and, for its level, the companion stencil and hierarchical-depth buffers.
    const CSurfaceState* depth = static_cast<const CSurfaceState*>(ApiRecord().DepthBufferState);
    // The range test relies on the order of the surface type values from 1D to cube. It must stay
    // ahead of the cast to CSurface1DState below, which reads the first mip level.
    if (depth == nullptr || depth->m_SurfaceType < SURFACE_TYPE_1D || depth->m_SurfaceType > SURFACE_TYPE_CUBE ||
        depth->m_pResource == nullptr)
    {
        return objects;
    }
    const CResource* resource = depth->m_pResource;
    objects.Depth = resource->GetKernelObject();
    const SGen6DepthCompanion* table = static_cast<const SGen6DepthCompanion*>(resource->GetDepthStencilData());
    if (table != nullptr)
    {
        // The table is indexed by the view's first mip level, so a view of level 3 reads the entry
        // 192 bytes in. The table must have an entry for that level.
        const SGen6DepthCompanion& entry = table[static_cast<const CSurface1DState*>(depth)->m_FirstMip];
        // The presence flag and the pointer must both be set; otherwise the object stays null, as
        // it does for a resource without a table.
        if (entry.StencilPresent != 0 && entry.Stencil != nullptr)
        {
            objects.Stencil = entry.Stencil->GetKernelObject();
        }
        if (entry.HierDepthPresent != 0 && entry.HierDepth != nullptr)
        {
            objects.HierDepth = entry.HierDepth->GetKernelObject();
        }
    }
    return objects;
}

// The sums count every command a pass may write; the pipe-control, store and register-write sizes are the
// command processor's own.
template <bool Full>
unsigned CGen6PublicStateProcessor::GetSendStateSizeTemplate()
{
    // Zero means that nothing can be emitted: without a transport there is no command processor to
    // give the command sizes.
    if (!HasContext() || m_pGhalInterface == nullptr || m_pContext == nullptr ||
        m_pContext->GetCommandTransport() == nullptr)
    {
        return 0;
    }
    GhalInterface* client = m_pGhalInterface;
    const SCommandSizes& sizes = m_pContext->GetCommandTransport()->GetCommandProcessor()->GetSizes();
    const SKernelObjects o = GetKernelObjects();
    const uint64_t* direct = Image().DirectStateDirtyFlags;
    const uint32_t registerWrite = sizes.LoadRegisterImmediate;
    const uint32_t n = VertexBufferCount();
    // Clamped to the number of element slots, so a larger count in the record cannot inflate the
    // sum.
    const uint32_t elements = ApiRecord().VertexElementCount < kVertexElementSlotCount
                                  ? ApiRecord().VertexElementCount
                                  : kVertexElementSlotCount;
    const uint32_t depthHeaders = client->getDepthBufferPatchHeaderSize(o.Depth) +
                                  client->getStencilBufferPatchHeaderSize(o.Stencil) +
                                  client->getHeirDepthBufferPatchHeaderSize(o.HierDepth);
    void* indexBuffer = ApiRecord().IndexBuffer != nullptr ? ApiRecord().IndexBuffer->GetKernelObject() : nullptr;
    // The opening pipe control, the stores after a hazard and the closing tag.
    uint32_t size = sizes.Flush + kGen6HazardStores * sizes.StoreDataImmediate + sizes.PipeControl;

    // The full pass ignores the dirty words and adds every part. Each part of the incremental sum
    // below is also in this one, so with the same state and interface answers the sync size does
    // not exceed the full size.
    if (Full)
    {
        size += client->getIndirectStateBaseAddressPatchHeaderSize(o.Heaps[0], o.Heaps[1], o.Heaps[2]) +
                client->getVertexBufferPatchHeaderSize() + depthHeaders +
                client->getIndexBufferPatchHeaderSize(indexBuffer) + client->getBindingTablePatchHeaderSize(GetStreamedResourceSlots()) +
                client->getDrawingRectanglePatchHeaderSize();
        size += kSelectAndBaseAddress + registerWrite + kGroup1Fixed + kChromaKey * ChromaKeyCount() +
                kPolygonStipple + 2 * kPalette + kStreamIndicesAndUnits + registerWrite + kMultisample +
                kListHeader + kVertexBuffer * n + kListHeader + kVertexElement * elements + kIndexClipperToUrb +
                (Workaround(25, 1) ? registerWrite : 0) + kPointersAndRectangle + kDepthGroup + registerWrite;
        return size;
    }

    const uint64_t d0 = direct[0];
    // Either bit reserves the whole pair of commands and the patch header. The sum is an upper
    // bound for the pass, not an exact length.
    if ((direct[2] & (G6Bit(G6_D2_PIPELINE_SELECT) | G6Bit(G6_D2_STATE_BASE_ADDRESS))) != 0)
    {
        size += kSelectAndBaseAddress +
                client->getIndirectStateBaseAddressPatchHeaderSize(o.Heaps[0], o.Heaps[1], o.Heaps[2]);
    }
    if ((direct[1] & kGen6VertexBufferBits) != 0)
    {
        // Dirty bits at or above the bound buffer count are masked off. With four buffers and
        // dirty bits 0b10110, the mask 0b1111 leaves 0b0110: two buffers, so 32 bytes plus the
        // 4-byte list header.
        size += client->getVertexBufferPatchHeaderSize() + kListHeader +
                kVertexBuffer * CountBits(direct[1] & G6LowMask(n));
    }
    if ((d0 & kGen6Group4) != 0)
    {
        size += depthHeaders + kDepthGroup + registerWrite;
    }
    // Bit 22 shares this part with the multisampling bits, so any one of the four reserves both.
    // Five elements take 40 + 4 + 24 = 68 bytes plus a register write.
    if ((d0 & (G6Bit(13) | G6Bit(18) | G6Bit(22) | G6Bit(41))) != 0)
    {
        size += kVertexElement * elements + kListHeader + kMultisample + registerWrite;
    }
    if ((d0 & (G6Bit(9) | G6Bit(10) | G6Bit(11) | G6Bit(12) | G6Bit(24) | G6Bit(25) | G6Bit(26) | G6Bit(27))) != 0)
    {
        size += kStreamIndicesAndUnits;
    }
    if ((d0 & (G6Bit(21) | G6Bit(28) | G6Bit(29) | G6Bit(30) | G6Bit(31) | G6Bit(39))) != 0)
    {
        size += client->getIndexBufferPatchHeaderSize(indexBuffer) + kIndexClipperToUrb;
        // The extra write is counted only when the strips-and-fans state and the register bit are
        // both dirty and the workaround applies, unlike the full pass, which needs the workaround
        // alone.
        if (G6Has(d0, G6_D0_STRIPS_FANS) && G6Has(d0, G6_D0_REGISTER_WRITE_2090) && Workaround(25, 1))
        {
            size += registerWrite;
        }
    }
    if ((d0 & (G6Bit(8) | G6Bit(32) | G6Bit(33) | G6Bit(34) | G6Bit(35) | G6Bit(36))) != 0)
    {
        size += client->getBindingTablePatchHeaderSize(GetStreamedResourceSlots()) + client->getDrawingRectanglePatchHeaderSize() +
                kPointersAndRectangle;
    }
    if ((d0 & kGen6Group1) != 0)
    {
        size += kGroup1Fixed + (G6Has(d0, G6_D0_REGISTER_WRITE_1) ? registerWrite : 0);
        // Keys have consecutive bits from G6_D0_CHROMA_KEY, so each dirty key adds its own size
        // and clean ones add nothing.
        for (uint32_t k = 0; k < ChromaKeyCount(); ++k)
        {
            size += G6Has(d0, G6_D0_CHROMA_KEY + k) ? kChromaKey : 0;
        }
        // Offset and pattern are reserved together: one dirty bit or both cost the same 140 bytes.
        if (G6Has(d0, G6_D0_POLYGON_STIPPLE_OFFSET) || G6Has(d0, G6_D0_POLYGON_STIPPLE_PATTERN))
        {
            size += kPolygonStipple;
        }
        // At 1028 bytes each, the palettes are by far the largest fixed items, so each is counted
        // by its own bit.
        size += (G6Has(d0, G6_D0_SAMPLER_PALETTE) ? kPalette : 0) + (G6Has(d0, G6_D0_SAMPLER_PALETTE_1) ? kPalette : 0);
    }
    return size;
}

unsigned CGen6PublicStateProcessor::GetSyncStateSize()
{
    return GetSendStateSizeTemplate<false>();
}

unsigned CGen6PublicStateProcessor::GetSendStateSize()
{
    return GetSendStateSizeTemplate<true>();
}

} // namespace GHAL3D
