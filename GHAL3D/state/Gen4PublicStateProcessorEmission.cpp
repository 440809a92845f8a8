// CGen4PublicStateProcessor, command emission: the direct-state command images written into the command
// buffer in their fixed order, every one (the full send that opens a command buffer) or the dirty ones (a
// sync), each copied into the shadow as it is written; the patch headers and tokens that the kernel driver
// relocates go through the client. One walk writes and, without a cursor, counts what it would write, so
// that the sizes the caller reserves follow the commands exactly.
#include "GHAL3D/state/Gen4PublicStateProcessor.h"

#include "GHAL3D/core/CommandProcessor.h"
#include "GHAL3D/core/CommandTransport.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/core/SurfaceState.h"

#include <stdint.h>
#include <string.h>

namespace GHAL3D
{

namespace
{

// The fence is aligned and padded in units of this many bytes.
constexpr uint32_t kFenceAlignment = 64;
// Bits 8-13 of the fence's first dword. Emit sets all six for a full send and clears them after
// each written fence.
constexpr uint32_t kFenceUpdateBits = 0x3Fu << 8;
// Upper bound on the slots walked, whatever the capability reports; it also sizes the local list
// in EmitVertexBuffers.
constexpr uint32_t kVertexBufferSlots = 17;
constexpr uint32_t kVertexBufferRecordDwords = 4;
constexpr uint32_t kVertexBufferPatchDwords = 5;
constexpr uint32_t kVertexElementSlots = 18;

} // namespace

// Copies the dwords to the command buffer and into the shadow, which thus records what was last
// sent. The byte count grows with or without a cursor, and that is what lets the counting walk and
// the writing walk share this code.
void SGen4Emission::PutDwords(const uint32_t* dw, uint32_t* shadow, uint32_t count)
{
    if (Writing())
    {
        memcpy(cursor, dw, 4 * count);
        cursor += 4 * count;
        // The source may be the shadow itself, and memcpy must not be given overlapping ranges.
        if (shadow != dw)
        {
            memcpy(shadow, dw, 4 * count);
        }
    }
    bytes += 4 * count;
}

// Takes a count of bytes, whereas PutDwords takes dwords.
void SGen4Emission::Zeros(uint32_t count)
{
    if (Writing())
    {
        memset(cursor, 0, count);
        cursor += count;
    }
    bytes += count;
}

void* CGen4PublicStateProcessor::ResourceHandle(const CResource* resource)
{
    return resource != nullptr ? resource->GetKernelObject() : nullptr;
}

void* CGen4PublicStateProcessor::GetHeapHandle(bool) const
{
    return nullptr;
}

// Yields the API's depth surface only when its type lies between 1D and cube. With no context, no
// surface or a type outside that range the result is null, and the depth buffer command is then
// sent with a null handle.
const CSurfaceState* CGen4PublicStateProcessor::GetBoundDepthBuffer() const
{
    const SGen4StateProcessorContext* c = m_pGen4Context;
    const CSurfaceState* s =
        c != nullptr ? static_cast<const CSurfaceState*>(c->Api.DepthBufferState) : nullptr;
    if (s == nullptr || s->m_SurfaceType < SURFACE_TYPE_1D || s->m_SurfaceType > SURFACE_TYPE_CUBE)
    {
        return nullptr;
    }
    return s;
}

void* CGen4PublicStateProcessor::GetDepthBufferHandle() const
{
    const CSurfaceState* s = GetBoundDepthBuffer();
    return s != nullptr ? ResourceHandle(s->m_pResource) : nullptr;
}

// Without a context the answer is false and the fence is written bare.
bool CGen4PublicStateProcessor::DriverModelPadsFence() const
{
    return m_pContext != nullptr && IsPatchedDriverModel(m_pContext->GetDriverModel());
}

// Padded models start the fence on a 64-byte boundary and follow it with the rest of 64 bytes: 76 in all.
void CGen4PublicStateProcessor::EmitUrbFence(SGen4Emission& e)
{
    G4HDL::S3DStateContext& hw = m_pGen4Context->Hw;
    if (!DriverModelPadsFence())
    {
        e.Put(hw.UrbFence, Shadow().UrbFence);
        return;
    }
    // There is no address to align in the counting walk, so the total must not depend on it. Lead
    // and tail padding always add up to 64 bytes, and with the 12 bytes of the command that makes
    // the fixed size.
    if (!e.Writing())
    {
        e.bytes += kFenceAlignment + sizeof(hw.UrbFence.Dw);
        return;
    }
    // The outer remainder turns a lead of 64 into 0 when the cursor is already aligned. A cursor
    // 16 bytes past a boundary gets 48 bytes of lead, the fence and 16 bytes of tail; an aligned
    // one gets no lead and 64 bytes of tail.
    const uint32_t lead =
        (kFenceAlignment - (reinterpret_cast<uintptr_t>(e.cursor) % kFenceAlignment)) % kFenceAlignment;
    e.Zeros(lead);
    e.Put(hw.UrbFence, Shadow().UrbFence);
    e.Zeros(kFenceAlignment - lead);
}

// A sync writes the tag for the pointer and constant commands or a pending request, and then only with a
// request or on every sixteenth issued tag.
void CGen4PublicStateProcessor::EmitPipelineTag(SGen4Emission& e)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    CPrivateResourceManager* manager = m_pContext != nullptr ? m_pContext->GetResourceManager() : nullptr;
    if (manager == nullptr)
    {
        return;
    }
    // The three requests are read before anything is written, since they are both arguments of the
    // tag and a reason to send it.
    const bool colorCalculator = c->Sw.ColorCalculatorFlushRequest != 0;
    const bool vertexCache = c->Api.VertexCacheInvalidate != 0;
    const bool depthClear = c->Sw.DepthClearFlushRequest != 0;
    const bool requested = colorCalculator || vertexCache || depthClear;
    // A full send skips this filter and always writes the tag. In a sync the issued tag number
    // decides the unrequested case, so it must not move between the size query and the sync that
    // follows it.
    if (!e.all)
    {
        const bool wanted = requested || IsWordBitSet(e.dirty, S_BINDING_TABLE_POINTERS) ||
                            IsWordBitSet(e.dirty, S_PIPELINED_STATE_POINTERS) ||
                            IsWordBitSet(e.dirty, S_CONSTANT_BUFFER);
        if (!wanted || (!requested && manager->GetIssuedTag() % 16 != 0))
        {
            return;
        }
    }
    // Only the size is added here, 0 when there is no transport or no command processor. The
    // requests stay pending so that the writing walk finds them again.
    if (!e.Writing())
    {
        const CPrivateCommandTransport* transport = m_pContext->GetCommandTransport();
        const CCommandProcessor* processor =
            transport != nullptr ? transport->GetCommandProcessor() : nullptr;
        e.bytes += processor != nullptr ? processor->GetPipelineControlSize_MAC() : 0;
        return;
    }
    // The requests are handed over with the tag and cleared only afterwards, so each one is served
    // by a single tag.
    manager->SendPipelineTag(e.cursor, colorCalculator, vertexCache, depthClear);
    c->Sw.ColorCalculatorFlushRequest = 0;
    c->Api.VertexCacheInvalidate = 0;
    c->Sw.DepthClearFlushRequest = 0;
}

// Walks the commands in one fixed order for both sizing and writing. Every test that decides
// whether a command is present must give the same answer in both walks, otherwise the reserved
// size is wrong; changes to images and flags are therefore confined to the writing walk.
void CGen4PublicStateProcessor::Emit(SGen4Emission& e)
{
    using Ctx = G4HDL::S3DStateContext;
    SGen4StateProcessorContext* c = m_pGen4Context;
    GhalInterface* client = m_pClient;
    Ctx& hw = c->Hw;
    Ctx& last = Shadow();
    const SGen4StateProcessorContext* pristine = GetHardwareTemplate();
    const bool writing = e.Writing();
    // The walk works from this copy of the flags. The originals are cleared at the end, and only
    // after writing, so a size query leaves the dirty set intact for the sync.
    memcpy(e.dirty, hw.DirectStateDirtyFlags, sizeof(e.dirty));

    // The flush comes before the pipeline select and accompanies it even when only the select is
    // dirty.
    if (e.all || IsWordBitSet(e.dirty, S_PIPELINE_SELECT) || IsWordBitSet(e.dirty, S_PIPELINE_FLUSH))
    {
        // The extra bit does not change the length of the command, so the counting walk can pass
        // it by.
        if (e.all && writing && Workaround(12, 7))
        {
            hw.Flush.Dw[0] |= kFlushStateCacheInvalidate;
        }
        e.Put(hw.Flush, last.Flush);
        // Flush bits are meant for one send. Restoring the image from the template keeps them from
        // being repeated by the next flush.
        if (writing && pristine != nullptr)
        {
            hw.Flush = pristine->Hw.Flush;
        }
    }
    EmitImage(e, S_PIPELINE_SELECT, &Ctx::PipelineSelect);
    EmitImage(e, S_CS_URB_STATE, &Ctx::UrbState);
    // Workaround 17.0 sends the URB state twice in a row. The test does not depend on writing, so
    // both copies are counted as well.
    if (Workaround(17, 0))
    {
        EmitImage(e, S_CS_URB_STATE, &Ctx::UrbState);
    }
    if (e.On(S_STATE_BASE_ADDRESS))
    {
        void* general = GetHeapHandle(false);
        void* surface = GetHeapHandle(true);
        // The first callback gives the size of the patch header, the second writes it at the given
        // position and returns the position after it. The header has to come directly before its
        // command; the same pairing is used for the other relocated commands below.
        e.Header([&] { return client->getIndirectStateBaseAddressPatchHeaderSize(general, surface); },
                 [&](uint8_t* at)
                 {
                     uint8_t* payload = nullptr;
                     at = client->writeIndirectStateBaseAddressPatchHeader(at, general, surface, 8, payload);
                     if (payload != nullptr)
                     {
                         memcpy(payload, hw.StateBaseAddress.Dw, sizeof(hw.StateBaseAddress.Dw));
                     }
                     return at;
                 });
        e.Put(hw.StateBaseAddress, last.StateBaseAddress);
    }
    EmitImage(e, S_SYSTEM_INSTRUCTION_POINTER, &Ctx::SystemInstructionPointer);
    EmitImages(e, S_CHROMA_KEY, Caps(G4HDL::HWCAPS_CHROMA_KEY_COUNT), &Ctx::ChromaKey);
    EmitImage(e, S_CONSTANT_COLOR, &Ctx::ConstantColor);
    if (e.On(S_DEPTH_BUFFER))
    {
        void* depth = GetDepthBufferHandle();
        // Width and height are read back from the command's own fields, bits 6-18 and 19-31, so
        // the header describes the same extent as the command that follows.
        const uint32_t width = GetField(hw.DepthBuffer.Dw[3], 6, 18);
        const uint32_t height = GetField(hw.DepthBuffer.Dw[3], 19, 31);
        e.Header([&] { return client->getDepthBufferPatchHeaderSize(depth); },
                 [&](uint8_t* at) { return client->writeDepthBufferPatchHeader(at, depth, width, height); });
        e.Put(hw.DepthBuffer, last.DepthBuffer);
    }
    EmitImage(e, S_DEPTH_OFFSET_CLAMP, &Ctx::GlobalDepthOffsetClamp);
    EmitImage(e, S_LINE_STIPPLE, &Ctx::LineStipple);
    EmitImage(e, S_POLYGON_STIPPLE_OFFSET, &Ctx::PolygonStippleOffset);
    EmitImage(e, S_POLYGON_STIPPLE_PATTERN, &Ctx::PolygonStipplePattern);
    EmitImage(e, S_SAMPLER_PALETTE, &Ctx::SamplerPaletteLoad);
    if (e.On(S_INDEX_BUFFER))
    {
        void* index = ResourceHandle(c->Api.IndexBuffer);
        e.Header([&] { return client->getIndexBufferPatchHeaderSize(index); },
                 [&](uint8_t* at)
                 {
                     uint8_t* payload = nullptr;
                     at = client->writeIndexBufferToken(at, index, 5, payload);
                     if (payload != nullptr)
                     {
                         memcpy(payload, hw.IndexBufferPatch.Dw, sizeof(hw.IndexBufferPatch.Dw));
                     }
                     // The shadow is updated whether or not the client handed out a payload to
                     // fill.
                     last.IndexBufferPatch = hw.IndexBufferPatch;
                     return at;
                 });
        e.Put(hw.IndexBuffer, last.IndexBuffer);
    }
    EmitVertexBuffers(e);
    if (e.On(S_VERTEX_ELEMENTS))
    {
        // A full send writes the whole image, so the header dword is taken from the template
        // again: an earlier sync may have left a shorter length in it.
        if (e.all)
        {
            if (writing && pristine != nullptr)
            {
                hw.VertexElements.Dw[0] = pristine->Hw.VertexElements.Dw[0];
            }
            e.Put(hw.VertexElements, last.VertexElements);
        }
        else
        {
            // No element leaves no valid length: such a command is not written.
            const uint32_t count = c->Api.VertexElementCount < kVertexElementSlots ? c->Api.VertexElementCount
                                                                                   : kVertexElementSlots;
            if (count != 0)
            {
                if (writing)
                {
                    // The length field is the command's dword count less 2. Three elements make 1
                    // + 6 = 7 dwords and a length of 5, which is 2 * 3 - 1.
                    PutField(hw.VertexElements.Dw[0], 0, 7, 2 * count - 1);
                }
                e.Put(hw.VertexElements, last.VertexElements, 1 + 2 * count);
            }
        }
    }
    EmitImage(e, S_VERTEX_FETCH_STATISTICS, &Ctx::VertexFetchStatistics);
    if (e.On(S_BINDING_TABLE_POINTERS))
    {
        CSSHSlotTable* slots = GetStreamedResourceSlots();
        CStreamedResourceList* list = GetStreamedResourceList();
        e.Header([&] { return client->getBindingTablePatchHeaderSize(slots); },
                 [&](uint8_t* at) { return client->writeBindingTablePatchHeader(at, slots, list); });
        e.Put(hw.BindingTablePointers, last.BindingTablePointers);
    }
    if (e.On(S_DRAWING_RECTANGLE))
    {
        e.Header([&] { return client->getDrawingRectanglePatchHeaderSize(); },
                 [&](uint8_t* at)
                 {
                     uint8_t* payload = nullptr;
                     at = client->writeDrawingRectangleToken(at, 1, payload);
                     if (payload != nullptr)
                     {
                         memset(payload, 0, 4);
                     }
                     return at;
                 });
        // With a getup kernel the template's rectangle is sent in place of the one set through the
        // API. The API image keeps its value, while the shadow receives what was really sent.
        const bool getup = c->Sw.HasGetupKernel != 0 && pristine != nullptr;
        e.Put(getup ? pristine->Hw.DrawingRectangle : hw.DrawingRectangle, last.DrawingRectangle);
    }
    EmitImage(e, S_PIPELINED_STATE_POINTERS, &Ctx::PipelinedStatePointers);
    if (e.On(S_URB_FENCE))
    {
        // A full send must establish every fence, so all six update bits are set, whatever the
        // setters marked.
        if (e.all && writing)
        {
            hw.UrbFence.Dw[0] |= kFenceUpdateBits;
        }
        EmitUrbFence(e);
        // Workaround 41.3 follows the fence with a primitive command and then the same fence
        // again. The update bits are cleared only after this, so the repeated fence carries them
        // too.
        if (Workaround(41, 3))
        {
            e.Put(hw.Primitive, last.Primitive);
            EmitUrbFence(e);
        }
        if (writing)
        {
            hw.UrbFence.Dw[0] &= ~kFenceUpdateBits;
        }
    }
    EmitImage(e, S_CONSTANT_BUFFER, &Ctx::ConstantBuffer);
    EmitPipelineTag(e);
    EmitLaterGenerationState(e);
    // Nothing is dirty any more once the commands are in the buffer. Clearing in the counting walk
    // would make the following sync believe there was nothing to send.
    if (writing)
    {
        memset(hw.DirectStateDirtyFlags, 0, sizeof(hw.DirectStateDirtyFlags));
        c->Sw.ClipperFlushRequest = 0;
    }
}

// The token carries the two leading dwords and the patch record of each written buffer; the command, its
// header and each written buffer's record.
void CGen4PublicStateProcessor::EmitVertexBuffers(SGen4Emission& e)
{
    SGen4StateProcessorContext* c = m_pGen4Context;
    GhalInterface* client = m_pClient;
    G4HDL::S3DStateContext& hw = c->Hw;
    G4HDL::S3DStateContext& last = Shadow();
    const uint32_t slots = Caps(G4HDL::HWCAPS_VERTEX_BUFFER_COUNT) < kVertexBufferSlots
                               ? Caps(G4HDL::HWCAPS_VERTEX_BUFFER_COUNT)
                               : kVertexBufferSlots;
    uint32_t written[kVertexBufferSlots];
    uint32_t count = 0;
    // Takes the set bits from the lowest up: ctz gives the slot and on & (on - 1) removes it. Bits
    // 1 and 4 set give written = {1, 4} and a count of 2.
    for (uint64_t on = e.OnBits(S_VERTEX_BUFFER, slots); on != 0; on &= on - 1)
    {
        written[count++] = static_cast<uint32_t>(__builtin_ctzll(on));
    }
    // With no buffer the length below would become 4 * 0 - 1, so neither token nor command is
    // written.
    if (count == 0)
    {
        return;
    }
    if (e.Writing())
    {
        // The command is 1 + 4 * count dwords and its length field is 2 less: two buffers make 9
        // dwords and a length of 7.
        PutField(hw.VertexBuffers.Dw[0], 0, 7, kVertexBufferRecordDwords * count - 1);
        hw.VertexBufferPatch.Dw[1] = count;
    }
    // Whether the vertex-buffer entry reached the patch list: the users of its heaps come off with it.
    bool named = false;
    e.Header([&] { return client->getVertexBufferPatchHeaderSize(); },
             [&](uint8_t* at)
             {
                 uint8_t* payload = nullptr;
                 at = client->writeVertexBufferToken(at, 2 + kVertexBufferPatchDwords * count, payload);
                 named = client->isPatchPayloadWritten(payload);
                 memcpy(last.VertexBufferPatch.Dw, hw.VertexBufferPatch.Dw, 8);
                 if (payload != nullptr)
                 {
                     memcpy(payload, hw.VertexBufferPatch.Dw, 8);
                 }
                 // Records sit at their slot in the image and the shadow but are packed together
                 // in the payload. With slots 1 and 4 written, the record of slot 4 is read from
                 // dword 22 and lands at payload dword 7.
                 for (uint32_t k = 0; k < count; ++k)
                 {
                     const uint32_t* record =
                         &hw.VertexBufferPatch.Dw[2 + kVertexBufferPatchDwords * written[k]];
                     memcpy(&last.VertexBufferPatch.Dw[2 + kVertexBufferPatchDwords * written[k]], record,
                            4 * kVertexBufferPatchDwords);
                     if (payload != nullptr)
                     {
                         memcpy(payload + 4 * (2 + kVertexBufferPatchDwords * k), record,
                                4 * kVertexBufferPatchDwords);
                     }
                 }
                 return at;
             });
    // Only the header dword goes out here; the written records follow one by one, so clean slots
    // between them are left out.
    e.PutDwords(hw.VertexBuffers.Dw, last.VertexBuffers.Dw, 1);
    for (uint32_t k = 0; k < count; ++k)
    {
        const uint32_t first = 1 + kVertexBufferRecordDwords * written[k];
        e.PutDwords(&hw.VertexBuffers.Dw[first], &last.VertexBuffers.Dw[first], kVertexBufferRecordDwords);
        void* buffer = ResourceHandle(c->Api.VertexBuffers[written[k]]);
        // A reference is taken only when the token reached the patch list, once for each written
        // slot that has a resource. Counting without that entry would leave references that
        // nothing takes back.
        if (e.Writing() && named && buffer != nullptr)
        {
            client->incrementVertexBufferRefCount(buffer);
        }
    }
}

// Runs the full walk without a cursor. The result fits the next SendState only if no state is set
// in between.
unsigned CGen4PublicStateProcessor::GetSendStateSize()
{
    if (m_pGen4Context == nullptr || m_pClient == nullptr)
    {
        return 0;
    }
    SGen4Emission e{nullptr, 0, true, {}};
    Emit(e);
    return e.bytes;
}

// Writes every command, dirty or not, and moves the caller's cursor past them. The space must
// already be reserved, since the walk checks no limit. On false the cursor is unchanged.
bool CGen4PublicStateProcessor::SendState(unsigned char*& cursor)
{
    if (cursor == nullptr || m_pGen4Context == nullptr || m_pClient == nullptr)
    {
        return false;
    }
    SGen4Emission e{cursor, 0, true, {}};
    Emit(e);
    cursor = e.cursor;
    return true;
}

// Counts only the dirty commands and gives 0 when none is. The flags stay set, so SyncState can
// follow with the same set.
unsigned CGen4PublicStateProcessor::GetSyncStateSize()
{
    if (!IsDirectStateDirty() || m_pClient == nullptr)
    {
        return 0;
    }
    SGen4Emission e{nullptr, 0, false, {}};
    Emit(e);
    return e.bytes;
}

// Returns false when there is nothing to send as well as for a null cursor or client, so false
// need not mean an error. After a successful sync the flags are clear and a second call returns
// false.
bool CGen4PublicStateProcessor::SyncState(unsigned char*& cursor)
{
    if (cursor == nullptr || !IsDirectStateDirty() || m_pClient == nullptr)
    {
        return false;
    }
    SGen4Emission e{cursor, 0, false, {}};
    Emit(e);
    cursor = e.cursor;
    return true;
}

} // namespace GHAL3D
