// Hardware-state start-up and teardown: the context's place in its group's list, the start-up trace
// event and trace identifier, the GhalInterface with its workaround table, the HAL context for the
// device's platform and the GL layer's view of its command transport, the sampler-state table, the
// start values of the draw path and the vertex elements; teardown with its closing tokens, render
// surfaces and HAL objects; the reclaim's submit.
#include <stdio.h>
#include <string.h>

#include <atomic>

#include "GHAL3D/clear/ClearProcessor.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SamplerState.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/StateProcessor.h"
#include "Gen6/records/DrawState.h"
#include "Gen6/g575_state/GLStateToHal.h"
#include "Gen6/g575_state/Submission.h"
#include "Gen6/g575_state/VertexArrays.h"
#include "Gen6/buffers/DataBufferManager.h"
#include "Gen6/context/Context.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/g575_texstate/Framebuffer.h"
#include "Gen6/context/Dispatch.h"
#include "Gen6/context/KillClient.h"
#include "Gen6/g575_texstate/SamplerTable.h"
#include "Gen6/records/TextureRec.h"
#include "Gen6/g575_texstate/TextureSurface.h"
#include "Gen6/g575_texstate/TextureUnits.h"
#include "Gen6/statistics/DriverGroups.h"
#include "Gen6/statistics/Interposer.h"
#include "Gen6/statistics/Statistics.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/CommandTransport.h"
#include "Gen6/submission/KernelObject.h"
#include "Gen6/submission/Query.h"
#include "kstd/GfxMem.h"
#include "platform/IOKit.h"
#include "platform/System.h"

// Brings up the hardware side of a context and takes it down again. glrInitializeHardwareState
// clears the hardware record, links the context into its group and calls glrInitializeGHAL for the
// HAL context and transport; the GL start state and vertex setup come after, because they need the
// state processor. Results are stored in context->hw as soon as they exist, which is where
// teardown looks for them. glrDestroyHardwareState unlinks first, then under the group lock
// submits what is left, finishes, and releases objects before the HAL context they were made with.
GLDContextRec* gCounterHack = nullptr;

namespace
{

constexpr uint32_t kHardwareId = (0x0A16u << 16) | 0x1C4Bu;
constexpr uint32_t kLimitBits = 0x437FFFBE; // 255.99899
constexpr uint32_t kCompareWord = 0x207;
constexpr uint32_t kPresetWord = 0x11;
constexpr uint8_t kTokenFramebufferReleased = 0x39;
constexpr uint8_t kTokenTextureReleased = 0x35;

// One binder serves the whole process. It is read once when a context binds its transport and
// again when that transport is unbound.
GLRTransportBinder g_binder = glrHalTransportBinder();

// The HAL core cannot name the state processors above it: the plug-in hands it their factory once, at load.
struct SProcessorFactoryInstaller
{
    SProcessorFactoryInstaller()
    {
        // A factory that is already registered is kept; only an empty slot is filled.
        if (GHAL3D::ContextFactories().pStateProcessor == nullptr)
            GHAL3D::ContextFactories().pStateProcessor = &GHAL3D::CPrivateStateProcessor::Create;
        if (GHAL3D::ContextFactories().pClearProcessor == nullptr)
            GHAL3D::ContextFactories().pClearProcessor = &GHAL3D::CPrivateClearProcessor::Create;
    }
};
// Its constructor runs during static initialization.
const SProcessorFactoryInstaller g_processorFactoryInstaller;

GHAL3D::SVertexElement PositionElement()
{
    GHAL3D::SVertexElement e = {};
    e.Usage = 1;
    e.UsageIndex = 0;
    e.Format = static_cast<GHAL3D::SURFACE_FORMAT>(5);
    e.BufferIndex = 0;
    e.Offset = 0;
    e.Valid = 1;
    return e;
}

// The group's context list (always under the group mutex).
bool LinkIntoGroup(GLDContextRec* context)
{
    // The node is allocated before the list lock is taken, so a failed allocation returns with the
    // list untouched and the lock is held only for the insertion at the head.
    GLRContextNode* node =
        static_cast<GLRContextNode*>(gfxAllocMem(sizeof(GLRContextNode), __FILE__, __LINE__));
    if (!node)
        return false;
    GLRSharedListLock lock(context->shared);
    node->context = context;
    node->next = context->shared->contexts;
    context->shared->contexts = node;
    return true;
}

void UnlinkFromGroup(GLDContextRec* context)
{
    GLDSharedRec* shared = context->shared;
    if (!shared)
        return;
    GLRContextNode* found = nullptr;
    {
        GLRSharedListLock lock(shared);
        // The walk keeps the address of the link rather than the node, so removing the head and
        // removing a middle node are the same assignment. With A, B, C and B leaving, link is the
        // address of A's next field, which then points to C.
        for (GLRContextNode** link = &shared->contexts; *link; link = &(*link)->next)
            if ((*link)->context == context)
            {
                found = *link;
                *link = found->next;
                break;
            }
    }
    // Freed after the list lock is released. When the context was never linked, found is still
    // null here.
    gfxFreeMem(found, __FILE__, __LINE__);
}

// Something was written since the buffer's start entry.
bool HasPendingWork(GLDContextRec* context)
{
    GLRCommandTransport* transport = context->hw.transport;
    if (!transport)
        return false;
    // The start entry alone is not work: a cursor exactly at the segment header plus one entry
    // head fails this strict comparison. Patch entries beyond it count even when the command
    // buffer itself is empty.
    const bool patchMoved =
        context->segment &&
        context->patchCursor > context->segment + kGLRSegmentHeaderBytes + 4 * kGLRPatchEntryHead;
    return !transport->IsCmdBufEmpty() || patchMoved;
}

// One 4-byte token with its patch entry, committed with PutSpace.
void WriteClosingToken(GLDContextRec* context, uint8_t opcode, uint32_t entryDwords)
{
    GLRCommandTransport* transport = context->hw.transport;
    uint8_t* cursor = nullptr;
    if (!transport->GetSpace(4, &cursor) || !cursor)
    {
        // PutSpace is called on both paths, with 4 when no token was written and with 0 when all 4
        // bytes were used.
        transport->PutSpace(4);
        return;
    }
    uint32_t* entry = nullptr;
    // The closing entries name no object (the release entry's 0xFFFFFFFF is none).
    glrWriteTokenNamingNothing(context, cursor, opcode, entryDwords, &entry);
    // Only the 5-dword entry has words 3 and 4. Writing them for the 3-dword form would run past
    // its end.
    if (entryDwords == 5)
    {
        entry[3] = 0xFFFFFFFFu;
        entry[4] = 0;
    }
    transport->PutSpace(0);
}

// Each distinct kernel-shared record of the render surfaces drops the plug-in's use once and is
// freed; the surface states are deleted.
void ReleaseRenderSurfaces(GLDContextRec* context, GHAL3D::CPrivateStateProcessor* sp)
{
    GLRHardwareContext& hw = context->hw;
    // Several render surfaces can point to one record, so the distinct ones are gathered first.
    // Surfaces holding A, A, B give a count of 2; freeing per surface would let go of A twice.
    GLRKernelSurfaceRec* records[kGLRRenderSurfaces] = {};
    uint32_t count = 0;
    for (GLRRenderSurface& s : hw.renderSurfaces)
    {
        GLRKernelSurfaceRec* record = s.kernel;
        bool seen = false;
        for (uint32_t i = 0; i < count; ++i)
            seen = seen || records[i] == record;
        if (record && !seen)
            records[count++] = record;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        // A record without a header has no kernel object to let go of, but its own memory is still
        // freed.
        if (records[i]->header)
        {
            GLRSharedLock lock(context->shared);
            glrLetGoKernelObject(context->shared, records[i]->header);
        }
        gfxFreeMem(records[i], __FILE__, __LINE__);
    }
    for (GLRRenderSurface& s : hw.renderSurfaces)
    {
        glrReleaseRenderSurface(s, sp);
        s = GLRRenderSurface{};
    }
}

// Entries are separate allocations that hold a sampler handle each, so both are released before
// the table is deleted. Without a state processor the handles are left alone and just the memory
// goes. glrDestroyGHAL calls this while the HAL context still exists.
void DestroySamplerTable(GLDContextRec* context, GHAL3D::CPrivateStateProcessor* sp)
{
    GLRSamplerTable* table = context->hw.samplerTable;
    if (!table)
        return;
    for (auto it = table->Begin(); it != table->End(); ++it)
    {
        GHALSamplerStateInfo* entry = it->GetElement();
        if (!entry)
            continue;
        if (sp && entry->handle)
            sp->DeleteSamplerState(entry->handle);
        gfxFreeMem(entry, __FILE__, __LINE__);
    }
    delete table;
    context->hw.samplerTable = nullptr;
}

} // namespace

// Returns the binder that was in force so that the caller can put it back. Swap it only while no
// transport is bound: glrDestroyGHAL unbinds through the current binder, which must be the one
// that bound the transport.
GLRTransportBinder glrSetTransportBinder(GLRTransportBinder binder)
{
    const GLRTransportBinder previous = g_binder;
    g_binder = binder;
    return previous;
}

void glrInitTrace(GLDContextRec*) {}

uint32_t glrInitializeHardwareState(GLDContextRec* context, const GLDPixelFormatRec* /*format*/)
{
    // Clears hw and every member laid out after it, up to the end of the record. Members used
    // below, such as shared and connection, must therefore sit before hw, and nothing placed after
    // it may be set before this call.
    memset(&context->hw, 0, sizeof(GLDContextRec) - offsetof(GLDContextRec, hw));
    glrInitTrace(context);
    // From here on a failure returns 0 without undoing the earlier steps. The list node and
    // whatever is already stored in hw are what glrDestroyHardwareState releases.
    if (!LinkIntoGroup(context))
        return 0;
    glrDefineInternalFunctions(&glrInitGST);
    gstInstall();

    GLRHardwareContext& hw = context->hw;
    hw.traceValue =
        static_cast<uint32_t>(kernel_trace_call(SYS_kdebug_trace, kGLRTraceHardwareStartup, 0, 0, 0, 0));
    uint64_t traceId = 0;
    uint32_t count = 1;
    // A missing trace identifier does not stop start-up; the tag becomes 0xFFFFFFFF instead.
    if (IOConnectCallMethod(context->connection, kGLRContextSelectorTraceId, nullptr, 0, nullptr, 0, &traceId,
                            &count, nullptr, nullptr) == kIOReturnSuccess)
        hw.traceTag = static_cast<uint32_t>(traceId);
    else
        hw.traceTag = 0xFFFFFFFFu;

    hw.hal = nullptr;
    if (!glrInitializeGHAL(context) || !hw.hal)
        return 0;
    GHAL3D::CPrivateStateProcessor* sp = glrStateProcessor(context);
    if (!sp)
        return 0;

    hw.hardwareId = kHardwareId;
    // The bits are copied rather than assigned from a decimal literal, so the limit is exactly
    // this float, just under 256.
    for (float& limit : hw.limits)
        memcpy(&limit, &kLimitBits, 4);
    hw.compareWords[0] = kCompareWord;
    hw.compareWords[1] = kCompareWord;
    for (uint32_t& word : hw.presetWords)
        word = kPresetWord;
    hw.startFlags[0] = 1;
    hw.startFlags[1] = 1;

    // Needs the state processor and the data buffers made by glrInitializeGHAL. It returns with
    // the default state context selected again, so the vertex elements set further down go there.
    glrKorvaInitState(context);

    const GHAL3D::SStateProcessorCaps& caps = sp->GetCaps();
    const uint32_t slots = caps.VertexBufferSlots;
    // One bit per vertex buffer slot: 33 slots give 0x1FFFFFFFF. Shifting a 64-bit value by 64 is
    // undefined, hence the separate case for 64 or more.
    hw.vertexSlotMask = slots >= 64 ? ~uint64_t(0) : ((uint64_t(1) << slots) - 1);
    hw.vertexElementCount = caps.VertexElementSlots;
    // One 4-byte word per element slot plus one extra, so 34 slots take 140 bytes. The sum is done
    // in 64 bits and cannot wrap.
    const uint64_t arrayBytes = 4ull * (uint64_t(caps.VertexElementSlots) + 1);
    for (uint32_t*& array : hw.vertexElementArrays)
    {
        array = static_cast<uint32_t*>(gfxAllocMem(arrayBytes, __FILE__, __LINE__));
        // Arrays allocated before the failing one stay in hw, where teardown frees them.
        if (!array)
            return 0;
        memset(array, 0, static_cast<size_t>(arrayBytes));
    }
    // Every slot is emptied first, which leaves the position in slot 0 as the one valid element.
    for (uint32_t i = 0; i < caps.VertexElementSlots; ++i)
        sp->SetVertexElement(i, GHAL3D::SVertexElement{});
    sp->SetVertexElement(0, PositionElement());
    hw.elementsInUse = 0;
    hw.vertexStride = 16;
    hw.lastVertexEnd = 0x80000000u;
    memset(&glrDrawState(context), 0, sizeof(GLRDrawState));
    // Has to follow the memset, which would otherwise clear it.
    glrDrawState(context).guardBand = 1;
    hw.services.syncState = &glrSyncStateService;
    hw.services.getVertexBuffer = &glrGetVertexBufferService;

    for (auto& value : hw.vectorDefaults)
        for (float& component : value)
            component = 1.0f;
    for (float& component : hw.scalarDefaults)
        component = 1.0f;
    hw.primitiveGroupId = 0x200;
    for (uint64_t& word : hw.unsetFields)
        word = ~uint64_t(0);

    g575InitPackets(context);
    gstInitInterposer(context);
    return 1;
}

// Builds from the bottom up: the interface, its workaround table, the HAL context, the transport,
// the data buffers and the sampler table. Each step uses earlier ones, and the first failure
// returns 0 with the finished parts left in hw.
uint32_t glrInitializeGHAL(GLDContextRec* context)
{
    // Process-wide, written by every context's creating thread.
    std::atomic_ref<GLDContextRec*>(gCounterHack).store(context, std::memory_order_relaxed);
    GLRHardwareContext& hw = context->hw;

    GhalInterface* ghal = static_cast<GhalInterface*>(gfxAllocMem(sizeof(GhalInterface), __FILE__, __LINE__));
    if (!ghal)
        return 0;
    memset(static_cast<void*>(ghal), 0, sizeof *ghal);
    ghal->m_pContext = context;
    hw.ghal = ghal;

    uint8_t in[kWorkaroundTableSize];
    memset(in, 0xFF, sizeof in);
    uint8_t table[kWorkaroundTableSize] = {};
    // Holds the capacity going in and the returned size coming out. The reply lands in a zeroed
    // local table and is copied on success alone, so a failed call leaves waTable with the zeros
    // from the start-up memset.
    size_t outSize = sizeof table;
    if (IOConnectCallMethod(context->connection, kGLRContextSelectorWorkarounds, nullptr, 0, in, sizeof in,
                            nullptr, nullptr, table, &outSize) == kIOReturnSuccess)
        memcpy(hw.waTable, table, sizeof table);
    // The interface points into the context's own table, so the table has to outlive it. Both are
    // set up before the HAL context is created from the interface.
    ghal->m_pWaTable = hw.waTable;

    GHAL3D::PLATFORM_STR platform;
    // The first flag wins if both are set. With neither, start-up fails before a HAL context
    // exists.
    if (context->deviceFlags & kGLRDeviceGen575)
        platform = {10, 0, 7, GHAL3D::GFXCORE_GEN5_75};
    else if (context->deviceFlags & kGLRDeviceGen6)
        platform = {11, 0, 8, GHAL3D::GFXCORE_GEN6};
    else
        return 0;

    GHAL3D::CContext* hal = nullptr;
    GHAL3D::CContext::Create(ghal, platform, GHAL3D::GHAL3D_CLIENT_GL, GHAL3D::GHAL3D_DRIVER_MODEL_1,
                             GHAL3D::GHAL3D_CONTEXT_NORMAL, GHAL3D::MEMORY_ALLOCATION_HINT_NONE, hal);
    if (!hal)
        return 0;
    hw.hal = hal;

    // Submission goes through the transport's command space.
    hw.transport = g_binder.bind ? g_binder.bind(hal, context) : nullptr;
    // Without a transport nothing could be submitted, so a missing bind function and a failed bind
    // both end start-up.
    if (!hw.transport)
        return 0;

    // This is raw memory without a constructor call; g575InitDataBufferManager gives it its
    // contents. The matching gfxFreeMem is in glrDestroyGHAL.
    hw.dataBuffers = static_cast<DataBufferManager*>(gfxAllocMem(sizeof(DataBufferManager), __FILE__, __LINE__));
    if (!hw.dataBuffers)
        return 0;
    g575InitDataBufferManager(context, hw.dataBuffers, ghal);
    if (!genxInitializeVertexArrayState(context))
        return 0;
    hw.syncWord = 0x80000000u;
    memset(hw.syncWords, 0, sizeof hw.syncWords);

    hw.samplerTable = new GLRSamplerTable;
    // A table that did not come up with the expected number of buckets also fails start-up.
    if (!hw.samplerTable || hw.samplerTable->GetBucketCount() != kGLRSamplerTableBuckets)
        return 0;

    hw.resolveFlags[0] = 0;
    hw.resolveFlags[1] = 0;
    hw.resolveWord = 0xFFFF;
    hw.resolveCompanion = 0;
    // The multisample fields start with no current multisample buffer.
    context->sync.resolve.drawBufferIndex = kGLRBufferNone;
    context->framebuffers.multisampleDepthBuffer = kGLRBufferNone;
    glrTargetFromDrawable(context);
    memset(hw.resolveFields, 0, sizeof hw.resolveFields);
    return 1;
}

namespace
{

// The caller holds the group lock when the context has a group. Commands are dealt with first and
// memory second, since submitted work may still refer to the objects released below.
void DestroyHardwareStateLocked(GLDContextRec* context)
{
    GLRHardwareContext& hw = context->hw;
    GHAL3D::CPrivateStateProcessor* sp = glrStateProcessor(context);

    if (hw.transport && context->bufferHeader)
    {
        // Earlier work is submitted first, so the closing tokens come after it.
        if (HasPendingWork(context))
            g575SubmitPacketsToken(context, kGLRTokenEndInternal);
        WriteClosingToken(context, kTokenFramebufferReleased, 3);
        WriteClosingToken(context, kTokenTextureReleased, 5);
    }
    // Reached through the dispatch table, whose entry may be empty. The finish must come before
    // the releases that follow.
    if (GLRContextResultFunc finish = glrDispatchEntries().finish)
        finish(context);

    glrReleaseStatistics(context);
    gfxFreeMem(hw.statisticsSnapshot, __FILE__, __LINE__);
    hw.statisticsSnapshot = nullptr;
    g575DestroyQueryBuffer(context);
    gfxFreeMem(hw.textureState, __FILE__, __LINE__);
    hw.textureState = nullptr;
    for (GLDTextureRec*& texture : hw.zeroTextures)
    {
        // The surfaces are released while the texture record they hang on still exists.
        if (texture)
        {
            glrReleaseTextureSurfaces(context->shared, texture);
            glrDestroyZeroTexture(context->shared, texture);
        }
        texture = nullptr;
    }
    if (context->pointTexture)
    {
        glrReleaseTextureSurfaces(context->shared, context->pointTexture);
        glrDestroyZeroTexture(context->shared, context->pointTexture);
    }
    context->pointTexture = nullptr;
    for (uint32_t*& array : hw.vertexElementArrays)
    {
        gfxFreeMem(array, __FILE__, __LINE__);
        array = nullptr;
    }

    ReleaseRenderSurfaces(context, sp);

    if (context->drawFramebuffer && sp)
    {
        for (uint32_t i = 0; i < kGLRColorBufferSlots; ++i)
        {
            // Each slot is unbound before its state is deleted, so the state processor is not left
            // with a deleted state bound. The depth state below follows the same order.
            sp->SetColorBufferState(nullptr, i);
            g575ContextDeleteGHALSurfaceState(context, hw.boundColorStates[i]);
            hw.boundColorStates[i] = nullptr;
        }
        sp->SetDepthBufferState(nullptr);
        g575ContextDeleteGHALSurfaceState(context, hw.boundDepthState);
        hw.boundDepthState = nullptr;
    }

    if (sp)
    {
        if (hw.privateSurfaceState)
            sp->DeleteSurfaceState(hw.privateSurfaceState);
        glrDropKeptSurfaces(context, nullptr);
        for (GHAL3D::HANDLE_TYPE& state : hw.textureSurfaceStates[0])
        {
            g575ContextDeleteGHALSurfaceState(context, state);
            state = nullptr;
        }
        for (GHAL3D::HANDLE_TYPE& shader : hw.pixelShaders)
        {
            if (shader)
                sp->DeletePixelShader(shader);
            shader = nullptr;
        }
    }
    hw.privateSurfaceState = nullptr;
    GHAL3D::CSurface2DResource::Delete(hw.privateSurfaceResource);

    if (DataBufferManager* manager = hw.dataBuffers)
    {
        // Only the current buffer's objects go here; the manager itself is taken down in
        // glrDestroyGHAL. Clearing surfaceState keeps that later pass from meeting a deleted
        // handle.
        VertexBuffer* area = manager->currentVertexBuffer;
        GHAL3D::CVertexBufferResource::Delete(area->resource);
        if (sp && area->surfaceState)
            sp->DeleteSurfaceStateWithMask(area->surfaceState, 2);
        area->surfaceState = nullptr;
    }

    // Must precede the release of hw.ghal, because the HAL context was created on that interface.
    glrDestroyGHAL(context);

    gfxFreeMem(hw.ghal, __FILE__, __LINE__);
    hw.ghal = nullptr;
    glrFreeBufferUsers(context);
    glrFreeBufferCopies(context);
}

} // namespace

void glrDestroyHardwareState(GLDContextRec* context)
{
    // Done before the group lock is taken, as it uses the list lock of its own. Afterwards a walk
    // of the group's list no longer finds this context.
    UnlinkFromGroup(context);
    // The context's states and objects hold references on the group's (texture surface states and
    // their kernel objects), dropped below.
    GLDSharedRec* shared = context->shared;
    // The result is handed back to glrUnlockShared, so the pair must stay together. A context
    // without a group is torn down without a lock.
    const bool locked = shared && glrLockShared(shared);
    DestroyHardwareStateLocked(context);
    if (shared)
        glrUnlockShared(shared, locked);
}

// Everything that needs the state processor is deleted first, then the transport is unbound, and
// the HAL context goes last.
uint32_t glrDestroyGHAL(GLDContextRec* context)
{
    genxDestroyVertexArrayState(context);
    glrReleaseUniformBlocks(context);
    GLRHardwareContext& hw = context->hw;
    GHAL3D::CPrivateStateProcessor* sp = glrStateProcessor(context);

    // Releases the manager's contents; the block itself is freed at the end, after the HAL
    // context.
    if (hw.dataBuffers)
        g575FreeDataBufferManager(context, hw.dataBuffers);
    GHAL3D::CBufferState::Delete(hw.bufferState);
    GHAL3D::CBufferResource::Delete(hw.bufferResource);
    for (GHAL3D::HANDLE_TYPE& state : hw.swStateContexts)
    {
        if (state && sp)
            sp->DeleteSWStateContext(state);
        state = nullptr;
    }
    DestroySamplerTable(context, sp);

    // The transport was bound to the HAL context, so it is let go while that context is still
    // alive.
    if (hw.transport && g_binder.unbind)
        g_binder.unbind(hw.transport);
    hw.transport = nullptr;
    GHAL3D::CContext::Delete(hw.hal);
    gfxFreeMem(hw.dataBuffers, __FILE__, __LINE__);
    hw.dataBuffers = nullptr;
    return 1;
}

void glrReclaimHardwareContextResources(GLDContextRec* context)
{
    // Submits what is pending and returns without waiting or freeing anything; with nothing
    // pending it does nothing.
    if (HasPendingWork(context))
        g575SubmitPacketsToken(context, kGLRTokenEndInternal);
}
