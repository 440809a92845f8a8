// CGen6PublicStateProcessor: the two emission passes that turn the current context's command image into
// command-buffer contents (the sync pass writes what is dirty, the send pass everything), in one fixed
// order with the kernel driver's patch headers and tokens in front of the commands that carry addresses,
// the workaround sequences, the shadow copy of everything written, and the stream-output bookkeeping that
// ends both passes.
#include "GHAL3D/state/Gen6PublicStateProcessor.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/core/CommandProcessor.h"
#include "GHAL3D/core/CommandTransport.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/Gen6StateEmission.h"

#include <cstring>

namespace GHAL3D
{

namespace
{

using G6HDL::S3DStateContext;

// Writes image slots at the cursor and copies each into the shadow at the same slot.
class CImageWriter
{
public:
    // The cursor is held by reference, so advances made here show in the caller's variable, and
    // cursors that the client returns between two writes are picked up. Image and shadow have the
    // same type, which lets one byte offset address both.
    CImageWriter(unsigned char*& cursor, const S3DStateContext& image, S3DStateContext& shadow)
        : m_Cursor(cursor), m_Image(image), m_Shadow(shadow)
    {
    }

    // The slot's dwords, then 'zeros' no-operation dwords.
    template <uint32_t N>
    void Put(const SCommandImage<N>& slot, uint32_t zeros = 0)
    {
        PutDwords(slot.Dw, N);
        // The padding goes to the command buffer only; the shadow receives just the slot's own
        // dwords.
        std::memset(m_Cursor, 0, 4 * zeros);
        m_Cursor += 4 * zeros;
    }
    // Dwords of the image written at the cursor and kept in the shadow.
    void PutDwords(const uint32_t* dwords, uint32_t count)
    {
        std::memcpy(m_Cursor, dwords, 4 * count);
        m_Cursor += 4 * count;
        Keep(dwords, count);
    }
    // Dwords of the image kept in the shadow only (token payloads).
    void Keep(const uint32_t* dwords, uint32_t count)
    {
        const unsigned char* at = reinterpret_cast<const unsigned char*>(dwords);
        // The place in the shadow comes from the distance to the start of the image. The pointer
        // must therefore lie inside the image; a pointer to a local copy would give a meaningless
        // offset and write outside the shadow.
        const ptrdiff_t offset = at - reinterpret_cast<const unsigned char*>(&m_Image);
        std::memcpy(reinterpret_cast<unsigned char*>(&m_Shadow) + offset, dwords, 4 * count);
    }
    // Dwords into a payload the client handed back (null: nothing).
    static void Fill(unsigned char* payload, const uint32_t* dwords, uint32_t count)
    {
        if (payload != nullptr)
        {
            std::memcpy(payload, dwords, 4 * count);
        }
    }

    unsigned char*& Cursor() { return m_Cursor; }

private:
    unsigned char*& m_Cursor;
    const S3DStateContext& m_Image;
    S3DStateContext& m_Shadow;
};

uint32_t Field(uint32_t dword, uint32_t hi, uint32_t lo)
{
    // Both bounds are inclusive: bits 20 to 18 of 0x00080000 give 2. The width must stay below 32,
    // because the mask is built by shifting a 32-bit one.
    return (dword >> lo) & ((1u << (hi - lo + 1)) - 1);
}

} // namespace

void CGen6PublicStateProcessor::SendPipelineControlStep(unsigned char*& cursor)
{
    SGen6SoftwareState& s = Soft();
    const uint64_t d0 = Image().DirectStateDirtyFlags[0];
    // A register write that is about to go out needs the command streamer stalled first. The last
    // three marks count only under the same workaround that guards the matching write in
    // SendStateTemplate, so no stall is added for a write that will not follow.
    if (G6Has(d0, G6_D0_REGISTER_WRITE_1) || (G6Has(d0, G6_D0_REGISTER_WRITE_2) && Workaround(53, 2)) ||
        (G6Has(d0, G6_D0_REGISTER_WRITE_2090) && Workaround(25, 1)) ||
        (G6Has(d0, G6_D0_REGISTER_WRITE_2124) && Workaround(47, 3)))
    {
        s.PendingFlush |= FLUSH_COMMAND_STREAMER_STALL;
    }
    CPrivateResourceManager* resources = m_pContext->GetResourceManager();
    CCommandProcessor* commands = m_pContext->GetCommandTransport()->GetCommandProcessor();
    // The pending bits leave by exactly one of the two routes; SetCommandStreamerStallEnable
    // chooses the dummy tag.
    if (s.DummyTag == 1)
    {
        resources->SendPipelineTagDummy(cursor, s.PendingFlush);
    }
    else
    {
        commands->SendFlush(cursor, s.PendingFlush);
    }
    if (Workaround(24, 6) && s.ReadAfterWriteHazard != 0)
    {
        // The loop aims each store at the same dummy slot of the tag page, with the currently
        // issued tag as data. The address is only passed on as a pointer and is not read here.
        const uintptr_t slot = static_cast<uintptr_t>(resources->GetTagPageAddress() + TAG_PAGE_DUMMY_SLOT);
        for (uint32_t i = 0; i < kGen6HazardStores; ++i)
        {
            commands->SendStoreDataImmediate(cursor, reinterpret_cast<const void*>(slot), resources->GetIssuedTag());
        }
    }
    // The requests are used up once sent. Clearing them earlier would lose them, since both send
    // routes and the hazard test above read these fields; leaving them set would repeat them at
    // the next step.
    s.PendingFlush = 0;
    s.DummyTag = 0;
    s.ReadAfterWriteHazard = 0;
}

template <bool Full>
bool CGen6PublicStateProcessor::SendStateTemplate(unsigned char*& cursor)
{
    // These checks come before the first write, so a false result leaves the cursor and the marks
    // untouched.
    if (cursor == nullptr || !HasContext() || m_pContext == nullptr || m_pContext->GetCommandTransport() == nullptr)
    {
        return false;
    }
    S3DStateContext& image = Image();
    uint64_t* direct = image.DirectStateDirtyFlags;
    // Only the direct words decide whether a sync pass has work. Indirect marks alone do not start
    // one: they stay set, and the stream-output bookkeeping at the end is not run.
    if (!Full && direct[0] == 0 && direct[1] == 0 && direct[2] == 0)
    {
        return true;
    }
    GhalInterface* client = m_pGhalInterface;
    CCommandProcessor* commands = m_pContext->GetCommandTransport()->GetCommandProcessor();
    CPrivateResourceManager* resources = m_pContext->GetResourceManager();
    const SStateProcessorContext& api = ApiRecord();
    const SKernelObjects objects = GetKernelObjects();
    // The writer shares the cursor variable with the client calls below, so commands, headers and
    // tokens land in the order in which they are issued.
    CImageWriter out(cursor, image, GetLastSent().Hw);
    // The marks are copied once, so the choices made from these copies all rest on the same set
    // until the live words are cleared at the end.
    const uint64_t d0 = direct[0];
    const uint64_t d1 = direct[1];
    const uint64_t d2 = direct[2];
    auto on = [d0](uint32_t bit) { return Full || G6Has(d0, bit); };
    // The slot when its bit is set (always in the send pass), with its trailing no-operation dwords.
    auto put = [&](uint32_t bit, const auto& slot, uint32_t zeros = 0)
    {
        if (on(bit))
        {
            out.Put(slot, zeros);
        }
    };

    // Pipeline control, pipeline select and the heap bases.
    if (Full)
    {
        // A send pass stalls the command streamer before anything else, whatever had been
        // requested.
        Soft().PendingFlush |= FLUSH_COMMAND_STREAMER_STALL;
        SendPipelineControlStep(cursor);
    }
    else if ((d2 & (G6Bit(G6_D2_PIPE_CONTROL) | G6Bit(G6_D2_PIPELINE_SELECT))) != 0 &&
             ((Soft().PendingFlush & kGen6PendingFlushMask) != 0 || Soft().DummyTag == 1))
    {
        // Getting here takes both a mark and something to send. A request that was switched on and
        // off again leaves its mark behind with an empty pending word, and then no flush is
        // written.
        SendPipelineControlStep(cursor);
    }
    if (Full || G6Has(d2, G6_D2_PIPELINE_SELECT))
    {
        out.Put(image.PipelineSelect);
    }
    if (Full || G6Has(d2, G6_D2_STATE_BASE_ADDRESS))
    {
        // The payload pointer starts as null, so Fill copies nothing if the client hands none
        // back. The patch header has to come directly before the command whose addresses it
        // describes.
        unsigned char* payload = nullptr;
        cursor = client->writeIndirectStateBaseAddressPatchHeader(cursor, objects.Heaps[0], objects.Heaps[1],
                                                                  objects.Heaps[2], 10, payload);
        CImageWriter::Fill(payload, image.StateBaseAddress.Dw, 10);
        out.Put(image.StateBaseAddress);
    }

    // Group 1: the register write of the hash mode and the fixed-function parameters.
    if (Full || (d0 & kGen6Group1) != 0)
    {
        put(G6_D0_REGISTER_WRITE_1, image.LoadRegisterImmediate[0]);
        put(G6_D0_SYSTEM_INSTRUCTION_POINTER, image.SystemInstructionPointer);
        put(G6_D0_ANTIALIASED_LINE, image.AntiAliasedLineParameters);
        // The in-use flags apply to the send pass as well: chroma keys, polygon stipple and
        // palettes are left out until they have been used, even when everything else is written.
        if (m_ChromaKeyInUse != 0)
        {
            for (uint32_t k = 0; k < ChromaKeyCount(); ++k)
            {
                put(G6_D0_CHROMA_KEY + k, image.ChromaKey[k]);
            }
        }
        put(G6_D0_LINE_STIPPLE, image.LineStipple);
        if (m_PolygonStippleInUse != 0)
        {
            put(G6_D0_POLYGON_STIPPLE_OFFSET, image.PolygonStippleOffset);
            put(G6_D0_POLYGON_STIPPLE_PATTERN, image.PolygonStipplePattern);
        }
        put(G6_D0_MONOCHROME_FILTER, image.MonofilterSize);
        if (m_PaletteInUse != 0)
        {
            put(G6_D0_SAMPLER_PALETTE, image.SamplerPaletteLoad0);
            put(G6_D0_SAMPLER_PALETTE_1, image.SamplerPaletteLoad1);
        }
        put(G6_D0_VERTEX_FETCH_STATISTICS, image.VertexFetchStatistics);
    }
    for (uint32_t k = 0; k < 4; ++k)
    {
        put(G6_D0_STREAM_VERTEX_BUFFER_INDEX + k, image.StreamVertexBufferIndex[k]);
    }

    // Group 2: multisampling.
    if (Full || (d0 & kGen6Group2) != 0)
    {
        // Any mark of this group sends the whole group; there is no test per command. The second
        // register write goes ahead of the multisample state, and only under its workaround.
        if (Workaround(53, 2))
        {
            out.Put(image.LoadRegisterImmediate[1]);
        }
        out.Put(image.MultisampleState, 1);
        out.Put(image.SampleMask);
    }

    // Vertex input.
    if (on(G6_D0_INDEX_BUFFER))
    {
        // The token is left out when the second payload dword is zero, but the index buffer
        // command itself is still written.
        if (image.IndexBufferTokenPayload.Dw[1] != 0)
        {
            unsigned char* payload = nullptr;
            void* buffer = api.IndexBuffer != nullptr ? api.IndexBuffer->GetKernelObject() : nullptr;
            cursor = client->writeIndexBufferToken(cursor, buffer, 5, payload);
            CImageWriter::Fill(payload, image.IndexBufferTokenPayload.Dw, 5);
            out.Keep(image.IndexBufferTokenPayload.Dw, 5);
        }
        out.Put(image.IndexBuffer);
    }
    const uint32_t bufferCount = VertexBufferCount();
    // One bit per slot to be sent. With three buffers the send pass uses 0b111; the sync pass
    // keeps only those of the three that are marked.
    const uint64_t changed = Full ? G6LowMask(bufferCount) : (d1 & G6LowMask(bufferCount));
    if (Full || (d1 & kGen6VertexBufferBits) != 0)
    {
        uint32_t count = 0;
        // Each step clears the lowest set bit, so the loop runs once per buffer: 0b1011 counts 3.
        for (uint64_t m = changed; m != 0; m &= m - 1)
        {
            ++count;
        }
        uint32_t* payloadImage = image.VertexBufferTokenPayload.Dw;
        payloadImage[1] = count;
        // This is a reference into the image, not a copy, because the writer finds the shadow slot
        // from the address.
        uint32_t& header = image.VertexBuffers.Dw[0];
        // The low byte holds the command length in dwords minus 2. Three buffers take 4 + 48 = 52
        // bytes, or 13 dwords, so 11 is stored.
        header = (header & ~0xFFu) | (((4 + 16 * count) / 4 - 2) & 0xFFu);

        unsigned char* payload = nullptr;
        // The token payload has two leading dwords and five per buffer, so three buffers ask for
        // 17.
        cursor = client->writeVertexBufferToken(cursor, 5 * count + 2, payload);
        CImageWriter::Fill(payload, payloadImage, 2);
        out.Keep(payloadImage, 2);
        uint32_t written = 0;
        for (uint32_t k = 0; k < bufferCount; ++k)
        {
            if (((changed >> k) & 1u) == 0)
            {
                continue;
            }
            const uint32_t* entry = &payloadImage[2 + 5 * k];
            // The image is indexed by slot, while the payload is packed without gaps. If slots 0
            // and 3 are sent, slot 3 is read from image dword 17 and written to payload dword 7.
            CImageWriter::Fill(payload != nullptr ? payload + 4 * (2 + 5 * written) : nullptr, entry, 5);
            out.Keep(entry, 5);
            ++written;
            CBufferResource* buffer = k < kVertexBufferSlotCount ? api.VertexBuffers[k] : nullptr;
            // Called once for each buffer sent, in slot order, with null for a slot that holds no
            // buffer.
            client->incrementVertexBufferRefCount(buffer != nullptr ? buffer->GetKernelObject() : nullptr);
        }
        out.PutDwords(&header, 1);
        for (uint32_t k = 0; k < bufferCount; ++k)
        {
            if (((changed >> k) & 1u) != 0)
            {
                // The command is packed in the same way: unchanged slots are skipped in the
                // buffer, while the shadow takes each entry at its own slot. The entries must
                // follow the order of the token payload.
                out.PutDwords(&image.VertexBuffers.Dw[1 + 4 * k], 4);
            }
        }
    }
    const uint32_t elements = api.VertexElementCount < kVertexElementSlotCount ? api.VertexElementCount
                                                                                : kVertexElementSlotCount;
    // With no elements the command is left out; the length below would otherwise wrap below zero.
    if (on(G6_D0_VERTEX_ELEMENTS) && elements != 0)
    {
        uint32_t& header = image.VertexElements.Dw[0];
        // One header and two dwords per element, minus 2 for the length field: three elements make
        // 7 dwords and store 5.
        header = (header & ~0xFFu) | ((2 * elements - 1) & 0xFFu);
        out.PutDwords(image.VertexElements.Dw, 1 + 2 * elements);
    }

    // Shader units.
    put(G6_D0_VERTEX_SHADER, image.VertexShader);
    put(G6_D0_VERTEX_PUSH_CONSTANTS, image.VertexShaderConstants, 2);
    put(G6_D0_GEOMETRY_SHADER, image.GeometryShader);
    put(G6_D0_GEOMETRY_PUSH_CONSTANTS, image.GeometryShaderConstants, 2);
    put(G6_D0_CLIPPER, image.Clipper);
    if (on(G6_D0_STRIPS_FANS))
    {
        // The register value depends on a field of the strips-and-fans command and is loaded just
        // ahead of it. Up to 16 in bits 27 to 22 selects 0x30001, and 17 or more selects 0x30002.
        // The sync pass needs the register's own mark as well as that of the command.
        if (Workaround(25, 1) && (Full || G6Has(d0, G6_D0_REGISTER_WRITE_2090)))
        {
            const uint32_t outputs = Field(image.StripsAndFans.Dw[1], 27, 22);
            commands->SendLoadRegisterImmediate(cursor, kGen6Register2090, outputs < 17 ? 0x30001u : 0x30002u);
        }
        out.Put(image.StripsAndFans);
    }
    // Under this workaround, changed pixel push constants also resend the windower, which goes out
    // before them even if it did not change itself.
    if (on(G6_D0_WINDOWER) || (G6Has(d0, G6_D0_PIXEL_PUSH_CONSTANTS) && Workaround(41, 6)))
    {
        out.Put(image.Windower);
    }
    put(G6_D0_PIXEL_PUSH_CONSTANTS, image.PixelShaderConstants, 2);

    // State pointers.
    put(G6_D0_COLOR_CALCULATOR_POINTERS, image.ColorCalculatorStatePointers);
    put(G6_D0_SAMPLER_POINTERS, image.SamplerStatePointers);
    put(G6_D0_VIEWPORT_POINTERS, image.ViewportStatePointers);
    put(G6_D0_SCISSOR_POINTERS, image.ScissorStatePointers);
    if (on(G6_D0_BINDING_TABLE_POINTERS))
    {
        // The stream owns the streamed-resource slot table; without one the header writes nothing.
        cursor = client->writeBindingTablePatchHeader(cursor, GetStreamedResourceSlots(), GetStreamedResourceList());
        out.Put(image.BindingTablePointers);
    }

    // Group 4: depth, stencil and hierarchical depth.
    if (Full || (d0 & kGen6Group4) != 0)
    {
        // A depth buffer command takes the clear parameters with it, ahead of it, even when those
        // are not marked.
        if (on(G6_D0_CLEAR_PARAMETERS) || on(G6_D0_DEPTH_BUFFER))
        {
            out.Put(image.ClearParameters, 1);
        }
        if (on(G6_D0_DEPTH_BUFFER))
        {
            if (Workaround(47, 3) && (Full || G6Has(d0, G6_D0_REGISTER_WRITE_2124)))
            {
                // The depth format picks the register value, so the load uses the same image dword
                // that the command below will send. Format 2 gives 0x80008, any other 0x80000.
                const uint32_t format = Field(image.DepthBuffer.Dw[1], 20, 18);
                commands->SendLoadRegisterImmediate(cursor, kGen6Register2124, format == 2 ? 0x80008u : 0x80000u);
            }
            const uint32_t size = image.DepthBuffer.Dw[3];
            // The two thirteen-bit size fields are taken from the command itself, so the patch
            // header and the command describe the same surface.
            cursor = client->writeDepthBufferPatchHeader(cursor, objects.Depth, Field(size, 18, 6),
                                                         Field(size, 31, 19));
            out.Put(image.DepthBuffer);
        }
        if (on(G6_D0_STENCIL_BUFFER))
        {
            cursor = client->writeStencilBufferPatchHeader(cursor, objects.Stencil);
            out.Put(image.StencilBuffer);
        }
        if (on(G6_D0_HIER_DEPTH_BUFFER))
        {
            cursor = client->writeHeirDepthBufferPatchHeader(cursor, objects.HierDepth);
            out.Put(image.HierDepthBuffer);
        }
    }

    if (on(G6_D0_DRAWING_RECTANGLE))
    {
        unsigned char* payload = nullptr;
        cursor = client->writeDrawingRectangleToken(cursor, 1, payload);
        CImageWriter::Fill(payload, image.DrawingRectangleTokenPayload.Dw, 1);
        out.Keep(image.DrawingRectangleTokenPayload.Dw, 1);
        out.Put(image.DrawingRectangle);
    }
    if (on(G6_D0_URB))
    {
        // The workaround sequence carries a reduced URB setup, so it has to come before the real
        // URB command, which then replaces it.
        if (Workaround(41, 3))
        {
            WASendURBFencesAndDummyPrimitive(cursor);
        }
        out.Put(image.UrbState);
    }

    // The closing tag: a stall after a register write; otherwise one in sixteen passes that changed units.
    const bool registerWrite = (d0 & kGen6RegisterWriteBits) != 0;
    // In a sync pass a register write is not sufficient by itself; one of the tagged bits must be
    // set too. Without a register write the low four bits of the issued tag decide: 32 sends a
    // tag, 33 does not.
    if (Full || ((d0 & kGen6TaggedBits) != 0 && (registerWrite || (resources->GetIssuedTag() & 0xFu) == 0)))
    {
        resources->SendPipelineTag(cursor, registerWrite ? FLUSH_COMMAND_STREAMER_STALL : FLUSH_NONE);
    }
    // Clearing waits until the commands are out, because SendPipelineControlStep reads the live
    // words and not the copies. Marks made while the pass was running are dropped here too.
    ClearDirtyFlags();
    SetStreamOutputBoundState();
    return true;
}

bool CGen6PublicStateProcessor::SyncState(unsigned char*& cursor)
{
    return SendStateTemplate<false>(cursor);
}

// Marks are ignored in this pass, so it does not depend on what an earlier pass has already
// cleared. It still clears them at its end.
bool CGen6PublicStateProcessor::SendState(unsigned char*& cursor)
{
    return SendStateTemplate<true>(cursor);
}

// The URB with the least vertex entries and no geometry entries, then the dummy primitive; the image keeps
// its own values for the real URB command that follows.
bool CGen6PublicStateProcessor::WASendURBFencesAndDummyPrimitive(unsigned char*& cursor)
{
    if (cursor == nullptr || !HasContext())
    {
        return false;
    }
    S3DStateContext& image = Image();
    CImageWriter out(cursor, image, GetLastSent().Hw);
    uint32_t* urb = image.UrbState.Dw;
    // The image is altered in place and put back afterwards, as the writer accepts only dwords
    // that lie inside the image.
    const uint32_t saved[2] = {urb[1], urb[2]};
    // The low 24 bits of the first dword take the reduced vertex setup; the next line clears bits
    // 17 to 8 and 2 to 0 of the second.
    urb[1] = (urb[1] & ~0xFFFFFFu) | kGen6UrbFenceVertexEntries;
    urb[2] &= ~((0x3FFu << 8) | 0x7u);
    out.Put(image.UrbState);
    // The image is whole again here, but the shadow still holds the reduced values until the
    // caller writes the real URB command. Calling this without that command would leave the two
    // different.
    urb[1] = saved[0];
    urb[2] = saved[1];
    out.Put(image.Primitive, 1);
    return true;
}

void CGen6PublicStateProcessor::ClearDirtyFlags()
{
    if (!HasContext())
    {
        return;
    }
    S3DStateContext& image = Image();
    for (uint64_t& word : image.DirectStateDirtyFlags)
    {
        word = 0;
    }
    // The indirect marks go as well, so IsIndirectStateDirty reports false after a completed pass.
    // Code that depends on it has to ask before the pass runs.
    image.IndirectStateDirtyFlags[0] = 0;
    image.IndirectStateDirtyFlags[1] = 0;
}

bool CGen6PublicStateProcessor::IsIndirectStateDirty() const
{
    // Without a context the answer is false, and the image is not touched.
    return HasContext() && (Image().IndirectStateDirtyFlags[0] != 0 || Image().IndirectStateDirtyFlags[1] != 0);
}

// A stream-output buffer of the current slots is marked bound (its write offset is taken up); one that a
// slot held before and no longer holds is marked unbound and forgotten.
void CGen6PublicStateProcessor::SetStreamOutputBoundState()
{
    if (!HasContext())
    {
        return;
    }
    SStateProcessorContext& r = ApiRecord();
    for (uint32_t slot = 0; slot < kStreamOutputSlotCount; ++slot)
    {
        const CSurfaceState* current = static_cast<const CSurfaceState*>(r.StreamOutputBufferStates[slot]);
        // The surface type and the resource type are both checked before the cast, because the
        // slot holds an untyped surface state and the cast itself verifies nothing.
        if (current != nullptr && current->m_SurfaceType == SURFACE_TYPE_STREAM_OUTPUT &&
            current->m_pResource != nullptr && IsBufferResourceType(current->m_pResource->m_Type))
        {
            CBufferResource* buffer = static_cast<CBufferResource*>(static_cast<CResource*>(current->m_pResource));
            buffer->m_DataPending = 1;
            buffer->m_OffsetValid = 0;
        }
        const CSurfaceState* previous = static_cast<const CSurfaceState*>(r.PreviousStreamOutputBufferStates[slot]);
        // A slot that still holds the same surface state is left alone, so its buffer stays marked
        // as bound.
        if (previous != nullptr && previous != current && previous->m_pResource != nullptr)
        {
            if (IsBufferResourceType(previous->m_pResource->m_Type))
            {
                static_cast<CBufferResource*>(static_cast<CResource*>(previous->m_pResource))->m_DataPending = 0;
            }
            // Forgetting the entry keeps a later pass from unbinding the same buffer again after
            // it may have been bound elsewhere.
            r.PreviousStreamOutputBufferStates[slot] = nullptr;
        }
    }
}

} // namespace GHAL3D
