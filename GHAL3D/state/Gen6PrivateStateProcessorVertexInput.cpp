// CGen6PrivateStateProcessor: vertex input of the pipeline binding: vertex-elements state with the
// fixed-function header and position elements and the generated vertex and instance IDs, vertex-buffers
// state with the kernel driver's token payloads, index-buffer state, the vertex size and the null buffer.
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"
#include "GHAL3D/state/Gen6DerivationKey.h"

#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/PrivateResource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/hdl/G6SurfaceFormats.h"
#include "GHAL3D/shader/Shader.h"

#include <algorithm>
#include <cstring>

namespace GHAL3D
{

namespace
{

// Component controls.
constexpr uint32_t kNoStore = 0;
constexpr uint32_t kStoreSource = 1;
constexpr uint32_t kStore0 = 2;
constexpr uint32_t kStore1 = 3;
constexpr uint32_t kStoreVertexId = 5;
constexpr uint32_t kStoreInstanceId = 6;

// The API formats of the header and generated elements.
constexpr SURFACE_FORMAT kFormatFloat4 = 5;
constexpr SURFACE_FORMAT kFormatFloat1 = 27;
constexpr SURFACE_FORMAT kFormatUint1 = 29;

constexpr uint32_t kUsagePosition = 1;
constexpr uint32_t kUsagePointSize = 7;
constexpr uint32_t kUsageTextureCoordinate = 8;
constexpr uint32_t kUsageVertexId = 25;
constexpr uint32_t kUsagePrimitiveId = 26;
constexpr uint32_t kUsageInstanceId = 27;
constexpr uint32_t kUsageViewportIndex = 46;

// The format's element size is taken in bits and divided down to whole bytes, so a 32-bit element
// gives 4.
uint32_t FormatBytes(SURFACE_FORMAT format)
{
    return GetFormatElementSize(format) / 8;
}

// The index formats the hardware reads: 8, 16 and 32 bits.
bool IndexFormatField(SURFACE_FORMAT format, uint32_t& field)
{
    switch (format)
    {
    case 103: field = 0; return true;
    case 63: field = 1; return true;
    case 29: field = 2; return true;
    // The field is not written here, so a caller must test the result before using it.
    default: return false;
    }
}

// The kernel driver's handle of a resource: a vertex heap's object identifier (its graphics offset:
// its kernel object is the client's heap record, a CPU pointer); else the low word of its kernel
// object; without one, the handle the client made it over (its graphics offset, a copy's from its
// source), as the client's buffer objects and vertex areas are.
uint32_t KernelHandle(const CResource* resource)
{
    if (resource->m_MemoryKind == RESOURCE_MEMORY_KIND_VERTEX_HEAP)
    {
        return resource->m_GraphicsOffset;
    }
    if (const void* object = resource->GetKernelObject())
    {
        // Only the low 32 bits are kept, because the payload dword this value goes into is 32 bits
        // wide.
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object));
    }
    const CResource* own = resource;
    // The walk climbs from copy to source and stops at the first resource that is not a copy, or
    // at a copy without a parent, so the loop ends with a non-null resource in either case.
    while (own->IsCopy() && own->GetParent() != nullptr)
    {
        own = own->GetParent();
    }
    return own->m_GraphicsOffset;
}

} // namespace

// Element setters: each compares with the image and marks vertex-elements state on a change.

bool CGen6PrivateStateProcessor::SetVertexElementEnable(unsigned element, bool enable)
{
    // Two limits apply: what the hardware offers and what the image array has room for. Dword 0 is
    // the header and an element takes two dwords after it, so element 3 lies in dwords 7 and 8.
    if (!HasContext() || element >= Caps(G6HDL::HWCAPS_VERTEX_ELEMENTS) || element >= kVertexElementSlotCount)
    {
        return false;
    }
    if (SetField(Image().VertexElements.Dw[1 + 2 * element], 25, 25, enable ? 1u : 0u))
    {
        MarkDirect(0, G6_D0_VERTEX_ELEMENTS);
    }
    return true;
}

bool CGen6PrivateStateProcessor::SetVertexElementFormat(unsigned element, SURFACE_FORMAT format)
{
    if (!HasContext() || element >= Caps(G6HDL::HWCAPS_VERTEX_ELEMENTS) || element >= kVertexElementSlotCount)
    {
        return false;
    }
    const uint32_t hardware = G6HDL::HardwareSurfaceFormat(format);
    // The field in bits 24 to 16 holds nine bits, so 511 is the highest code that fits. The range
    // test must come first because the code then indexes the capability table. A rejected format
    // leaves the previous one in the image.
    if (hardware >= 512 || (m_SurfaceCaps.Formats[hardware][0] & G6HDL::SURFCAPS0_VERTEX_FETCH) == 0)
    {
        return false;
    }
    if (SetField(Image().VertexElements.Dw[1 + 2 * element], 24, 16, hardware))
    {
        MarkDirect(0, G6_D0_VERTEX_ELEMENTS);
    }
    return true;
}

bool CGen6PrivateStateProcessor::SetVertexElementEdgeFlagEnable(unsigned element, bool enable)
{
    // An element out of range is skipped but still answered with true, unlike in the other
    // setters. The callers here pass the same element to SetVertexElementEnable as well, and that
    // call reports the failure.
    if (HasContext() && element < Caps(G6HDL::HWCAPS_VERTEX_ELEMENTS) && element < kVertexElementSlotCount &&
        SetField(Image().VertexElements.Dw[1 + 2 * element], 15, 15, enable ? 1u : 0u))
    {
        MarkDirect(0, G6_D0_VERTEX_ELEMENTS);
    }
    return true;
}

bool CGen6PrivateStateProcessor::SetVertexElementSource(unsigned element, unsigned buffer, unsigned offset)
{
    // The highest offset allowed is one below the maximum pitch, and it must also fit the 11-bit
    // field. The second test also catches 0xFFFFFFFF, for which offset + 1 wraps to 0 and passes
    // the first.
    if (!HasContext() || element >= Caps(G6HDL::HWCAPS_VERTEX_ELEMENTS) || element >= kVertexElementSlotCount ||
        buffer >= VertexBufferCount() || offset + 1 > Caps(G6HDL::HWCAPS_MAX_VERTEX_PITCH) || offset > 0x7FF)
    {
        return false;
    }
    uint32_t& d0 = Image().VertexElements.Dw[1 + 2 * element];
    bool changed = SetField(d0, 31, 26, buffer);
    // SetField stands left of the || so that it runs even when the buffer index has already
    // changed. With the operands swapped, the short circuit would skip writing the offset.
    changed = SetField(d0, 10, 0, offset) || changed;
    if (changed)
    {
        MarkDirect(0, G6_D0_VERTEX_ELEMENTS);
    }
    return true;
}

bool CGen6PrivateStateProcessor::SetVertexElementDestination(unsigned element, uint32_t c0, uint32_t c1, uint32_t c2,
                                                             uint32_t c3)
{
    // A component control has three bits, so 7 is the largest value that does not spill into the
    // neighbouring field.
    if (!HasContext() || element >= Caps(G6HDL::HWCAPS_VERTEX_ELEMENTS) || element >= kVertexElementSlotCount ||
        c0 > 7 || c1 > 7 || c2 > 7 || c3 > 7)
    {
        return false;
    }
    uint32_t& d1 = Image().VertexElements.Dw[2 + 2 * element];
    bool changed = SetField(d1, 30, 28, c0);
    changed = SetField(d1, 26, 24, c1) || changed;
    changed = SetField(d1, 22, 20, c2) || changed;
    changed = SetField(d1, 18, 16, c3) || changed;
    if (changed)
    {
        MarkDirect(0, G6_D0_VERTEX_ELEMENTS);
    }
    return true;
}

// Expands an API element into enable, edge flag, format, source and destination. Components the
// format lacks are filled with 0, 0 and 1: a two-component format gives source, source, 0, 1.
bool CGen6PrivateStateProcessor::SetVertexElementState(unsigned element, const SVertexElement& e)
{
    uint32_t c[4] = {kNoStore, kNoStore, kNoStore, kNoStore};
    // The range test keeps an unknown format from reading past the format table. Such a format
    // counts as zero components and leaves all four controls at no-store.
    switch (e.Format < kSurfaceFormatCount ? g_cFormatInfo[e.Format].ComponentCount : 0)
    {
    case 1: c[0] = kStoreSource; c[1] = kStore0; c[2] = kStore0; c[3] = kStore1; break;
    case 2: c[0] = c[1] = kStoreSource; c[2] = kStore0; c[3] = kStore1; break;
    case 3: c[0] = c[1] = c[2] = kStoreSource; c[3] = kStore1; break;
    case 4: c[0] = c[1] = c[2] = c[3] = kStoreSource; break;
    default: break;
    }
    // Each call stands left of "&& ok", so the remaining setters still run after one fails. A
    // false result can therefore leave an element that is partly updated and already enabled.
    bool ok = SetVertexElementEnable(element, true);
    ok = SetVertexElementEdgeFlagEnable(element, false) && ok;
    ok = SetVertexElementFormat(element, e.Format) && ok;
    ok = SetVertexElementSource(element, e.BufferIndex, e.Offset) && ok;
    ok = SetVertexElementDestination(element, c[0], c[1], c[2], c[3]) && ok;
    return ok;
}

// Every input of the vertex-element step: the vertex shader's inputs, the API elements and the edge-flag
// element, and the element dwords and dirty word its setters compare with.
uint32_t CGen6PrivateStateProcessor::BuildElementKey(uint8_t* key) const
{
    const SStateProcessorContext& api = ApiRecord();
    const CShader* vs = static_cast<const CShader*>(api.VertexShader);
    CDerivationKeyWriter w(key, kElementKeyBytes);
    w.Put(vs);
    w.PutDeclarations(vs != nullptr ? vs->GetInputDeclarations() : nullptr);
    w.Put(api.VertexElements);
    w.Put(api.SpecialVertexElement);
    // The setters mark the state dirty only when a dword changes, so the same shader and API
    // elements can give a different dirty word depending on what the image held before. The prior
    // image is thus an input like the others.
    w.Put(Image().VertexElements.Dw);
    w.Put(Image().DirectStateDirtyFlags[0]);
    // The caller compares this size with the buffer's capacity and treats a larger one as a key
    // that did not fit.
    return w.Size();
}

// Looks the inputs up among earlier derivations and replays the stored results on a match;
// otherwise it derives them and stores them. Answers 1 for success and 2 for failure, as
// DeriveVertexElementState does.
uint32_t CGen6PrivateStateProcessor::SetVertexElementState()
{
    if (!HasContext())
    {
        return 2;
    }
    static_assert(sizeof(SElementMemo::Elements) == sizeof(Image().VertexElements.Dw), "every element dword");
    const uint32_t bytes = BuildElementKey(m_ElementKey);
    // A key that does not fit cannot prove that two sets of inputs are equal, so this case derives
    // afresh and stores nothing.
    if (bytes > kElementKeyBytes)
    {
        return DeriveVertexElementState();
    }
    SStateProcessorContext& api = ApiRecord();
    G6HDL::S3DStateContext& image = Image();
    for (const SElementMemo& m : m_ElementMemo)
    {
        // The length is compared before the bytes, so a shorter key cannot match the beginning of
        // a longer one.
        if (m.Valid != 0 && m.KeyBytes == bytes && std::memcmp(m.Key, m_ElementKey, bytes) == 0)
        {
            std::memcpy(image.VertexElements.Dw, m.Elements, sizeof(m.Elements));
            // Overwriting the whole dirty word loses no marks of other state: the word was part of
            // the key, so it held the same bits before the stored derivation as it holds now.
            image.DirectStateDirtyFlags[0] = m.Direct0;
            api.VertexElementCount = m.VertexElementCount;
            api.HighestVertexElement = m.HighestVertexElement;
            std::memcpy(api.VertexBufferElementSizes, m.VertexBufferElementSizes, sizeof(m.VertexBufferElementSizes));
            api.VertexEntrySize = m.VertexEntrySize;
            api.VertexPointSizeElement = m.VertexPointSizeElement;
            api.VertexUsage8Element = m.VertexUsage8Element;
            api.VertexPrimitiveIdElement = m.VertexPrimitiveIdElement;
            api.VertexUsage46Element = m.VertexUsage46Element;
            // A failed derivation is stored too, so its answer is replayed together with the
            // partial state it left.
            return m.Answer;
        }
    }
    const uint32_t answer = DeriveVertexElementState();
    // Entries are replaced in rotation, in the order they were stored; a hit does not extend an
    // entry's life.
    SElementMemo& m = m_ElementMemo[m_ElementMemoNext];
    m_ElementMemoNext = (m_ElementMemoNext + 1) % kSetupMemoEntries;
    m.Valid = 1;
    m.KeyBytes = bytes;
    m.Shader = api.VertexShader;
    // m_ElementKey was built before the derivation and still describes its inputs, while the
    // dwords copied next are its outputs. Rebuilding the key at this point would record the
    // changed image, and the same inputs would no longer match.
    std::memcpy(m.Key, m_ElementKey, bytes);
    std::memcpy(m.Elements, image.VertexElements.Dw, sizeof(m.Elements));
    m.Direct0 = image.DirectStateDirtyFlags[0];
    m.VertexElementCount = api.VertexElementCount;
    m.HighestVertexElement = api.HighestVertexElement;
    std::memcpy(m.VertexBufferElementSizes, api.VertexBufferElementSizes, sizeof(m.VertexBufferElementSizes));
    m.VertexEntrySize = api.VertexEntrySize;
    m.VertexPointSizeElement = api.VertexPointSizeElement;
    m.VertexUsage8Element = api.VertexUsage8Element;
    m.VertexPrimitiveIdElement = api.VertexPrimitiveIdElement;
    m.VertexUsage46Element = api.VertexUsage46Element;
    m.Answer = answer;
    return answer;
}

// Packs the elements into consecutive hardware slots, with n as the next free one. Without a
// vertex shader, slots 0 and 1 are the header and the position and the valid API elements follow;
// with one, its declared inputs set the order. The edge flag comes after them, and the slots left
// over are disabled.
uint32_t CGen6PrivateStateProcessor::DeriveVertexElementState()
{
    SStateProcessorContext& api = ApiRecord();
    // The flags and sizes below are built up with || and +=, so values left from the previous
    // derivation would leak into this one if they were not cleared.
    api.VertexPrimitiveIdElement = 0;
    api.VertexUsage46Element = 0;
    api.VertexPointSizeElement = 0;
    api.VertexUsage8Element = 0;
    api.HighestVertexElement = 0;
    std::memset(api.VertexBufferElementSizes, 0, sizeof(api.VertexBufferElementSizes));
    const uint32_t maximum = std::min<uint32_t>(Caps(G6HDL::HWCAPS_VERTEX_ELEMENTS), kVertexElementSlotCount);

    bool ok = true;
    uint32_t n = 0; // the next hardware element
    // Writes an element whose component controls are given outright instead of following from the
    // format. It serves the header, the generated IDs and the constant placeholders, and like the
    // other element writers it runs every setter even after a failure.
    const auto fill = [&](unsigned element, SURFACE_FORMAT format, unsigned buffer, unsigned offset, uint32_t c0,
                          uint32_t c1, uint32_t c2, uint32_t c3) {
        bool done = SetVertexElementEnable(element, true);
        done = SetVertexElementEdgeFlagEnable(element, false) && done;
        done = SetVertexElementFormat(element, format) && done;
        done = SetVertexElementSource(element, buffer, offset) && done;
        done = SetVertexElementDestination(element, c0, c1, c2, c3) && done;
        return done;
    };
    const auto fromApi = [&](uint32_t i) {
        const SVertexElement& e = api.VertexElements[i];
        // n advances even when the setters fail, so later elements keep their slots.
        ok = SetVertexElementState(n++, e) && ok;
        if (e.BufferIndex < kVertexBufferSlotCount)
        {
            // Adds up the bytes fetched per vertex from each buffer: elements of 12 and 8 bytes in
            // the same buffer give 20. Gaps between elements are not counted.
            api.VertexBufferElementSizes[e.BufferIndex] += FormatBytes(e.Format);
        }
        api.HighestVertexElement = i;
        api.VertexPointSizeElement = api.VertexPointSizeElement != 0 || e.Usage == kUsagePointSize;
        api.VertexUsage8Element = api.VertexUsage8Element != 0 || e.Usage == kUsageTextureCoordinate;
    };

    const CShader* vs = static_cast<const CShader*>(api.VertexShader);
    if (vs == nullptr)
    {
        // The vertex header and the position the fixed-function path needs.
        const SVertexElement* position = nullptr;
        const SVertexElement* pointSize = nullptr;
        const SVertexElement* viewportIndex = nullptr;
        for (uint32_t i = 0; i < maximum; ++i)
        {
            const SVertexElement& e = api.VertexElements[i];
            if (e.Valid == 0)
            {
                continue;
            }
            // The first valid element of a usage wins; later ones with the same usage do not
            // replace it.
            position = e.Usage == kUsagePosition && position == nullptr ? &e : position;
            pointSize = e.Usage == kUsagePointSize && pointSize == nullptr ? &e : pointSize;
            viewportIndex = e.Usage == kUsageViewportIndex && viewportIndex == nullptr ? &e : viewportIndex;
            api.VertexPrimitiveIdElement = api.VertexPrimitiveIdElement != 0 || e.Usage == kUsagePrimitiveId;
        }
        api.VertexPointSizeElement = pointSize != nullptr;
        api.VertexUsage46Element = viewportIndex != nullptr;
        bool header = true;
        if (pointSize != nullptr)
        {
            // The point size is a single float and goes into the fourth header component, with
            // zeros in the first three. It takes precedence over a viewport index when both are
            // present.
            header = fill(0, kFormatFloat1, pointSize->BufferIndex, pointSize->Offset, kStore0, kStore0, kStore0,
                          kStoreSource);
        }
        else if (viewportIndex != nullptr)
        {
            header = fill(0, kFormatFloat4, viewportIndex->BufferIndex, viewportIndex->Offset, kStoreSource,
                          kStoreSource, kStoreSource, kStoreSource);
        }
        else
        {
            // Slot 0 stays reserved for the header even when nothing feeds it, because the
            // position is expected in slot 1. Buffer 0 and offset 0 merely satisfy the source
            // setter; no component is stored.
            header = fill(0, kFormatFloat4, 0, 0, kNoStore, kNoStore, kNoStore, kNoStore);
        }
        ok = header && ok;
        if (position != nullptr && header)
        {
            ok = SetVertexElementState(1, *position) && ok;
            if (position->BufferIndex < kVertexBufferSlotCount)
            {
                // The element loop further down skips this position, so its bytes have to be
                // counted here.
                api.VertexBufferElementSizes[position->BufferIndex] += FormatBytes(position->Format);
            }
            // The pointer difference turns the element back into its API slot number.
            api.HighestVertexElement = static_cast<uint32_t>(position - api.VertexElements);
        }
        else
        {
            ok = fill(1, kFormatFloat4, 0, 0, kNoStore, kNoStore, kNoStore, kNoStore) && ok;
        }
        n = 2;
    }
    // Remembers how many slots the header took, 2 without a vertex shader and 0 with one, so that
    // the end of the method can tell whether any other element followed.
    const uint32_t header = n;
    // Without a vertex shader the position already went out as element 1.
    const SVertexElement* headerPosition = nullptr;
    for (uint32_t i = 0; vs == nullptr && i < maximum && headerPosition == nullptr; ++i)
    {
        const SVertexElement& e = api.VertexElements[i];
        headerPosition = e.Valid != 0 && e.Usage == kUsagePosition ? &e : nullptr;
    }

    if (vs != nullptr)
    {
        const CShaderInputDecl* inputs = vs->GetInputDeclarations();
        // The declared registers may have gaps, so the loop runs to the highest one instead of
        // counting the declarations.
        const unsigned count = inputs != nullptr && inputs->GetCount() != 0 ? inputs->GetHighest() + 1 : 0;
        for (unsigned i = 0; i < count && n < maximum; ++i)
        {
            // A skipped register takes no hardware slot, so the slots stay packed: with registers
            // 0 and 2 declared, register 2 is fed by element 1.
            if (!inputs->IsDeclared(i) || (i < kVertexElementSlotCount && api.VertexElements[i].Usage == kUsageViewportIndex))
            {
                continue;
            }
            const SShaderInputDeclType rec = inputs->GetRecord(i);
            uint32_t generated = 0;
            // One generated component turns the whole register into a generated one. If several
            // components name an ID, the last of them decides which is stored.
            for (unsigned k = 0; k < 4; ++k)
            {
                const uint32_t usage = rec.GetUsage(k);
                generated = usage == kUsageVertexId ? kStoreVertexId : usage == kUsageInstanceId ? kStoreInstanceId : generated;
            }
            if (generated != 0)
            {
                // The ID is stored in the first component and the other three become 0. No
                // component takes source data, so buffer 0 is only a formal source.
                ok = fill(n++, kFormatUint1, 0, 0, generated, kStore0, kStore0, kStore0) && ok;
            }
            else if (i < kVertexElementSlotCount && api.VertexElements[i].Valid != 0 &&
                     api.VertexElements[i].Usage != kSpecialVertexElementUsage)
            {
                fromApi(i);
            }
            else
            {
                // A declared input without a usable API element still gets a slot, filled with 0,
                // 0, 0, 1. Leaving it out would shift every later input by one element.
                ok = fill(n++, kFormatFloat4, 0, 0, kStore0, kStore0, kStore0, kStore1) && ok;
            }
        }
    }
    else
    {
        for (uint32_t i = 0; i < maximum && n < maximum; ++i)
        {
            const SVertexElement& e = api.VertexElements[i];
            // The position is recognised by its address, not by its usage, so a second position
            // element is still sent as an ordinary one.
            if (e.Valid == 0 || e.Usage == kSpecialVertexElementUsage || e.Usage == kUsageViewportIndex ||
                &e == headerPosition)
            {
                continue;
            }
            fromApi(i);
        }
    }

    // The edge flag comes last.
    if (api.SpecialVertexElement != kNoSlot && api.SpecialVertexElement < kVertexElementSlotCount && n < maximum)
    {
        const uint32_t i = api.SpecialVertexElement;
        // The slot is saved first because fromApi advances n, and the two calls after it must
        // still reach the same element.
        const unsigned element = n;
        fromApi(i);
        ok = SetVertexElementEdgeFlagEnable(element, true) && ok;
        // Replaces the controls that fromApi derived from the format, so only the first component
        // is stored. It must follow fromApi, which would otherwise overwrite both this and the
        // edge-flag bit.
        ok = SetVertexElementDestination(element, kStoreSource, kNoStore, kNoStore, kNoStore) && ok;
    }
    // Keeps at least one element after the header. A vertex shader without inputs ends with one
    // element and an entry size of 16; the path without a shader ends with three and 48.
    if (n == header && n < maximum)
    {
        ok = fill(n++, kFormatFloat4, 0, 0, kStore0, kStore0, kStore0, kStore1) && ok;
    }
    // Slots past the new count may still be enabled from a longer earlier layout and have to be
    // switched off.
    for (uint32_t e = n; e < maximum; ++e)
    {
        SetVertexElementEnable(e, false);
    }
    api.VertexElementCount = n;
    // An element takes 16 bytes in the vertex entry, four 32-bit components, whatever its source
    // format.
    api.VertexEntrySize = 16 * n;
    return ok ? 1u : 2u;
}

// Vertex buffers.

void CGen6PrivateStateProcessor::SetVertexBufferStartAddress(unsigned buffer, uint32_t address)
{
    if (HasContext() && buffer < VertexBufferCount())
    {
        // A buffer entry is four dwords after the header dword, with the start address in its
        // second and the end address in its third. For buffer 2 these are dwords 10 and 11.
        uint32_t& d = Image().VertexBuffers.Dw[1 + 4 * buffer + 1];
        if (d != address)
        {
            d = address;
            // Vertex buffers have a dirty word of their own with one bit per buffer, so a change
            // marks just that entry.
            MarkDirect(1, buffer);
        }
    }
}

void CGen6PrivateStateProcessor::SetVertexBufferEndAddress(unsigned buffer, uint32_t address)
{
    if (HasContext() && buffer < VertexBufferCount())
    {
        uint32_t& d = Image().VertexBuffers.Dw[1 + 4 * buffer + 2];
        if (d != address)
        {
            d = address;
            MarkDirect(1, buffer);
        }
    }
}

// Rewrites the entry and the token payload of each buffer in the dirty mask, then marks those that
// differ from what was last sent.
RETVAL CGen6PrivateStateProcessor::SetVertexBufferState()
{
    if (!HasContext())
    {
        return RETVAL_FAILURE;
    }
    SStateProcessorContext& api = ApiRecord();
    G6HDL::S3DStateContext& image = Image();
    const G6HDL::S3DStateContext* shadow = &GetLastSent().Hw;
    const SGen6StateProcessorContext* hwTemplate = GetHardwareTemplate();
    const uint32_t count = VertexBufferCount();
    // Bits beyond the hardware's buffer count are masked off. The case of 64 or more is separate
    // because shifting a 64-bit value by 64 is undefined.
    uint64_t mask = api.VertexBufferDirtyMask & (count >= 64 ? ~0ull : (1ull << count) - 1);
    if (mask == 0)
    {
        return RETVAL_SUCCESS;
    }
    const bool invalidate = ((Soft().PendingFlush >> G6_PENDING_FLUSH_VERTEX_FETCH_CACHE) & 1u) != 0;
    bool first = true;
    RETVAL result = RETVAL_SUCCESS;
    for (uint32_t k = 0; k < count; ++k)
    {
        if (((mask >> k) & 1u) == 0)
        {
            continue;
        }
        uint32_t* entry = &image.VertexBuffers.Dw[1 + 4 * k];
        // A payload record is five dwords after two leading ones. Buffer 1 has its entry in dwords
        // 5 to 8 and its payload in dwords 7 to 11.
        uint32_t* payload = &image.VertexBufferTokenPayload.Dw[2 + 5 * k];
        const CVertexBufferState* state = k < kVertexBufferSlotCount
                                              ? static_cast<const CVertexBufferState*>(api.VertexBufferStates[k])
                                              : nullptr;
        // A bound vertex-buffer state takes precedence over the plain buffer binding. Indexes
        // beyond the API slots yield null, which also keeps the API arrays read below within
        // bounds.
        const CBufferResource* resource = state != nullptr ? static_cast<const CBufferResource*>(state->m_pResource)
                                                           : (k < kVertexBufferSlotCount ? api.VertexBuffers[k] : nullptr);
        if (resource != nullptr)
        {
            uint32_t pitch = api.VertexBufferPitch[k];
            uint32_t size = resource->m_Size;
            uint32_t offset = api.VertexBufferAddressOffset[k];
            if (state != nullptr)
            {
                pitch = state->m_Stride;
                size = state->m_ElementCount; // a vertex-buffer state's element count is its size in bytes
                // The two offsets add up: a state offset of 256 and an address offset of 64 start
                // the fetch at 320.
                offset = state->m_Offset + api.VertexBufferAddressOffset[k];
            }
            const uint32_t type = resource->m_MemoryKind & 3u;
            const bool pitchOk = pitch <= Caps(G6HDL::HWCAPS_MAX_VERTEX_PITCH);
            // After a failure, and for a pitch the fetcher cannot step, the payload names no memory.
            const bool named = Succeeded(result) && pitchOk;
            const bool usable = named && type >= 1 && type <= 3;
            payload[0] = KernelHandle(resource);
            payload[1] = named ? offset : 0;
            payload[2] = type;
            payload[3] = named ? size : 0;
            payload[4] = k;
            if (!usable)
            {
                // The failure persists for the rest of the loop: later buffers in this pass also
                // get an offset and size of 0 and keep their old entries.
                result = RETVAL_FAILURE;
            }
            else
            {
                // The addresses in the entry stay zero; handle, offset and size travel in the
                // payload instead.
                entry[1] = 0;
                entry[2] = 0;
                SetField(entry[0], 11, 0, pitch);
                SetField(entry[0], 13, 13, size == 0 ? 1u : 0u);
                // One entry per pass carries the invalidate bit, the first usable one. Writing 0
                // to the others also clears a bit left from an earlier pass.
                SetField(entry[0], 12, 12, invalidate && first ? 1u : 0u);
                first = false;
            }
        }
        else
        {
            if (hwTemplate != nullptr)
            {
                // An unbound slot goes back to the template's entry, so nothing of the previous
                // buffer remains in it.
                std::memcpy(entry, &hwTemplate->Hw.VertexBuffers.Dw[1 + 4 * k], 16);
            }
            std::memset(payload, 0, 16);
            payload[4] = k;
        }
        // The comparison is with the last state sent, not with the image before this call, so
        // rebinding what was sent last adds no mark.
        const bool same = shadow != nullptr && std::memcmp(&shadow->VertexBuffers.Dw[1 + 4 * k], entry, 16) == 0 &&
                          std::memcmp(&shadow->VertexBufferTokenPayload.Dw[2 + 5 * k], payload, 20) == 0;
        if (!same)
        {
            MarkDirect(1, k);
        }
    }
    if (Succeeded(result))
    {
        // The mask is cleared only when every buffer succeeded; after a failure the next call goes
        // through all of them again.
        api.VertexBufferDirtyMask = 0;
    }
    return result;
}

RETVAL CGen6PrivateStateProcessor::SetIndexBufferState()
{
    if (!HasContext())
    {
        return RETVAL_FAILURE;
    }
    SStateProcessorContext& api = ApiRecord();
    G6HDL::S3DStateContext& image = Image();
    const CBufferState* state = static_cast<const CBufferState*>(api.IndexBufferState);
    const CBufferResource* resource = api.IndexBuffer;
    uint32_t offset = api.IndexBufferAddressOffset;
    SURFACE_FORMAT format = api.IndexBufferFormat;
    if (state != nullptr)
    {
        resource = static_cast<const CBufferResource*>(state->m_pResource);
        // The state's offset replaces the bound one here, whereas the vertex-buffer path adds the
        // two.
        offset = state->m_Offset;
        format = state->m_Format;
    }
    RETVAL result = RETVAL_SUCCESS;
    uint32_t* payload = image.IndexBufferTokenPayload.Dw;
    if (resource != nullptr)
    {
        const uint32_t type = resource->m_MemoryKind & 3u;
        payload[1] = KernelHandle(resource);
        // The offset is clamped to the buffer's end: an offset of 500 into 400 bytes becomes 400.
        payload[2] = offset < resource->m_Size ? offset : resource->m_Size;
        payload[3] = resource->m_Size;
        payload[4] = type;
        uint32_t field = 0;
        // By this point the payload already describes the new resource; on failure the
        // index-buffer dwords keep their former contents.
        if (type < 1 || !IndexFormatField(format, field))
        {
            result = RETVAL_FAILURE;
        }
        else
        {
            uint32_t* d = image.IndexBuffer.Dw;
            SetField(d[0], 9, 8, field);
            SetField(d[0], 10, 10, api.IndexBufferCutEnable != 0 ? 1u : 0u);
            d[1] = 0;
            d[2] = 0;
        }
    }
    else
    {
        if (GetHardwareTemplate() != nullptr)
        {
            std::memcpy(image.IndexBuffer.Dw, GetHardwareTemplate()->Hw.IndexBuffer.Dw, sizeof(image.IndexBuffer.Dw));
        }
        // The 16 bytes cover payload dwords 1 to 4; dword 0 is left as it is, just as in the bound
        // case.
        std::memset(&payload[1], 0, 16);
    }
    // The state is marked without any comparison, and after a failure too.
    MarkDirect(0, G6_D0_INDEX_BUFFER);
    return result;
}

unsigned CGen6PrivateStateProcessor::GetVertexSize() const
{
    if (m_pStateContext == nullptr)
    {
        return 0;
    }
    // Sums the format sizes of all valid elements across all buffers, so 12 bytes from one buffer
    // and 4 from another give 16. Offsets and padding play no part, so this is not a buffer's
    // stride.
    unsigned size = 0;
    const uint32_t maximum = std::min<uint32_t>(m_HwCaps.Words[G6HDL::HWCAPS_VERTEX_ELEMENTS], kVertexElementSlotCount);
    for (uint32_t i = 0; i < maximum; ++i)
    {
        const SVertexElement& e = m_pStateContext->VertexElements[i];
        size += e.Valid != 0 ? FormatBytes(e.Format) : 0;
    }
    return size;
}

// The null buffer: four zero bytes that stand where no buffer is bound.

HANDLE_TYPE CGen6PrivateStateProcessor::GetNullBufferHandle()
{
    // The buffer is made on first request and its handle is reused afterwards. Without a context
    // there is nothing to create it with, and the answer is null.
    if (m_NullBufferHandle != nullptr || m_pContext == nullptr)
    {
        return m_NullBufferHandle;
    }
    CPrivateResource* resource = nullptr;
    if (Failed(CPrivateResource::Create(m_pContext->GetResourceManager(), PRIVATE_RESOURCE_TYPE_NULL_BUFFER, 4, 63,
                                        resource, PRIVATE_RESOURCE_USAGE_GENERAL)) ||
        resource == nullptr)
    {
        return nullptr;
    }
    resource->m_UsageState = 3;
    void* memory = resource->Lock(SLockFlags{2});
    if (memory != nullptr)
    {
        const uint32_t zero = 0;
        std::memcpy(memory, &zero, sizeof(zero));
    }
    resource->Unlock();
    HANDLE_TYPE handle = nullptr;
    if (Failed(CreateDummyBufferSurfaceState(resource, kFormatFloat1, handle)) || handle == nullptr)
    {
        // The members do not refer to the resource yet, so it has to be released here. As nothing
        // is cached on failure, the next call tries again.
        CPrivateResource::Delete(resource);
        return nullptr;
    }
    // Both members are set only once the surface state exists, so a non-null handle implies that
    // its resource is present.
    m_pNullBuffer = resource;
    m_NullBufferHandle = handle;
    return handle;
}

RETVAL CGen6PrivateStateProcessor::CreateDummyBufferSurfaceState(CPrivateResource* resource, SURFACE_FORMAT format,
                                                                 HANDLE_TYPE& out)
{
    out = nullptr;
    // The private resource is a buffer, so it is described as a one-element buffer view.
    CBufferState* description = nullptr;
    const RETVAL result = CBufferState::Create(format, 0, 1, resource, description);
    if (Failed(result) || description == nullptr)
    {
        // A creation that reports success but yields no object is turned into an out-of-memory
        // result, so the caller never sees success without a handle.
        return Failed(result) ? result : RETVAL_OUT_OF_MEMORY;
    }
    out = CreateSurfaceState(description);
    // The description is needed only while the surface state is being built and is released
    // whether or not that succeeded.
    CBufferState::Delete(description);
    return out != nullptr ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
}

} // namespace GHAL3D
