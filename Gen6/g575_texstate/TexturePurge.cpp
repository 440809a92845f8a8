// Purgeable textures and buffer objects, and the ends of a texture's resources: purge and unpurge
// tokens that the kernel driver applies in order with the queued GPU work, the release token that
// hands the record's own user to the driver, unbinding (pending work flushed), reclaiming (the kernel
// object given up, the storage to be made again) and destruction.
#include "Gen6/g575_texstate/TexturePurge.h"

#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "Gen6/buffers/BufferObject.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/records/TextureRec.h"
#include "Gen6/g575_texstate/TextureSurface.h"
#include "Gen6/g575_texstate/TextureUnits.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/Fence.h"
#include "Gen6/submission/Flush.h"
#include "Gen6/submission/KernelObject.h"
#include "kstd/GfxMem.h"

#include <type_traits>

// Purging and unpurging work by queuing tokens that name a kernel object by its identifier, and
// the answer depends on the object's kind, the option passed in and whether the token could be
// written. The dirty byte in the level data is the shared memory between these calls: whenever an
// object is given up or its contents are gone, the make bits are set there, and the purge and
// unpurge entries test that byte. Destruction runs in a fixed order, kernel object first through
// gldReclaimTexture, then surfaces and record through glrFreeTexture. Unbinding leaves the object
// with its record and only empties the units and flushes.
static_assert(std::is_same_v<decltype(&gldObjectPurgeable), GLDObjectPurgeableFunc>);
static_assert(std::is_same_v<decltype(&gldObjectUnpurgeable), GLDObjectUnpurgeableFunc>);
static_assert(std::is_same_v<decltype(&gldUnbindTexture), GLDUnbindTextureFunc>);
static_assert(std::is_same_v<decltype(&gldReclaimTexture), GLDReclaimTextureFunc>);
static_assert(std::is_same_v<decltype(&gldDestroyTexture), GLDDestroyTextureFunc>);

namespace
{

// The make bits lie inside the storage mask (0x03 & 0x0F is nonzero), so a texture marked for
// making also passes every kDirtyStorage test below.
constexpr uint8_t kDirtyStorage = 0x0F, kDirtyMake = 0x03;
constexpr uint8_t kStateLost = 0x02, kStateDiscarded = 0x20;
constexpr uint32_t kModeClientMemory = 0x10, kModeStandard = 0x11, kModeKeep = 1;
constexpr uint32_t kKindTexture = 1, kKindBuffer = 3;

// Returns false when the token was not written. Callers must handle that, because the driver then
// learns nothing of the request: purge answers retained, release drops the user itself and unpurge
// answers undefined.
bool WriteToken(GLDContextRec* c, uint8_t opcode, const uint32_t* payload, uint32_t count, sIOClientShared* user)
{
    sIOClientShared* const users[2] = {user, nullptr};
    return glrWriteObjectToken(c, 4, opcode, false, payload, count, users);
}

// Every unit whose current texture this is tells the driver it holds none, and is emptied.
void ReleaseUnitsOf(GLDContextRec* c, const GLDTextureRec* texture)
{
    // A texture can be bound to several units at once, so the loop runs through all of them
    // instead of stopping at the first match.
    GLRDrawState& d = glrDrawState(c);
    GLRTextureUnitState& u = glrTextureUnits(c);
    for (uint32_t n = 0; n < kGLRTextureUnits; ++n)
        if (d.boundTextures[n] == texture)
        {
            glrReleaseCurrentTexture(c, n);
            glrSetBoundTexture(d, n, nullptr);
            // The unit's bit goes together with its binding, so the mask does not go on naming a
            // unit that has just been emptied. The 64-bit one keeps the shift valid for units
            // above 31.
            u.hardwareUnits &= ~(uint64_t(1) << n);
        }
}

// Submits the command buffer unless it holds nothing.
void SubmitNow(GLDContextRec* c)
{
    if (!glrCommandBufferEmpty(c))
        g575SubmitPacketsToken(c, kGLRTokenEndClient);
}

} // namespace

// Two separate paths: the released option gives the object up for good, whatever its kind, while
// other options keep the header and only mark the object purgeable. Without a header there is
// nothing to mark.
uint32_t glrPurgeSysTexture(GLDContextRec* c, GLDTextureRec* t, uint32_t option, uint32_t flag)
{
    sIOClientShared* h = t->header;
    if (!h)
        return kGLRPurgeRetained;
    if (option == kGLRPurgeReleased)
    {
        if (h->useWord > static_cast<int32_t>(kGLRKernelUser))
            ReleaseUnitsOf(c, t);
        // The identifier is copied into the payload before the user is given away, since h must
        // not be relied on after that.
        const uint32_t payload[2] = {h->identifier, 0};
        // The token carries the record's own user to the driver; without it the user is dropped here.
        if (!WriteToken(c, kGLRTokenUnitReleased, payload, 2, nullptr))
            glrLetGoKernelObject(c->shared, h);
        else
            glrGiveBufferUser(c, h);
        // Both outcomes of the token have ended this record's hold on the object, so the pointer
        // has to go. The make bits replace the whole dirty byte and cause new storage to be made
        // before the texture is used again.
        t->header = nullptr;
        t->levelData->dirty = kDirtyMake;
        return kGLRPurgeReleased;
    }
    uint32_t mode;
    // The flag changes the result by kind. With a nonzero flag, client memory is refused without a
    // token and an out-of-line object is sent mode 1; with zero they get 0x10 and 0x11. A standard
    // object gets 0x11 either way, and other kinds are refused.
    switch (h->kind)
    {
    case kGLRKernelKindClientMemory:
        if (flag)
            return kGLRPurgeRetained;
        mode = kModeClientMemory;
        break;
    case kGLRKernelKindOutOfLine:
        mode = flag ? kModeKeep : kModeStandard;
        break;
    case kGLRKernelKindStandard:
        mode = kModeStandard;
        break;
    default:
        return kGLRPurgeRetained;
    }
    const uint32_t payload[2] = {h->identifier, mode};
    // Volatile is answered only once the token is in the command buffer; if it could not be
    // written, the contents still count as retained.
    return WriteToken(c, kGLRTokenPurge, payload, 2, h) ? kGLRPurgeVolatile : kGLRPurgeRetained;
}

uint32_t gldObjectPurgeable(GLDContextRec* c, uint32_t kind, void* object, uint32_t option, uint32_t flag)
{
    if (kind == kKindTexture && object)
    {
        auto* t = static_cast<GLDTextureRec*>(object);
        if (!t->header)
            return (t->levelData->dirty & kDirtyStorage) ? kGLRPurgeRetained : kGLRPurgeReleased;
        const uint32_t answer = glrPurgeSysTexture(c, t, option, flag);
        return (t->levelData->dirty & kDirtyStorage) ? kGLRPurgeRetained : answer;
    }
    if (kind == kKindBuffer && object)
    {
        auto* b = static_cast<GLDBufferRec*>(object);
        // A buffer record without data, or whose data address is null, has no client copy. That
        // decides the answer for buffers that have no kernel object or carry one of the flag bits
        // in 0x5, and neither case writes a token.
        const bool noData = !b->data || b->data->address == 0;
        if (b->plugin && b->plugin->header)
        {
            if (b->flags && (*b->flags & 0x5))
                return noData ? kGLRPurgeUndefined : kGLRPurgeRetained;
            return glrPurgeSysBufferObject(c, b, option, flag);
        }
        return noData ? kGLRPurgeReleased : kGLRPurgeRetained;
    }
    return kGLRPurgeRetained;
}

// Retained is a promise that the old contents are still there, so it takes a written token, a
// caller that asked for retention and state bits that show no loss. Failing one of these gives
// undefined.
uint32_t glrUnpurgeSysTexture(GLDContextRec* c, GLDTextureRec* t, uint32_t option)
{
    sIOClientShared* h = t->header;
    if (!h)
        return kGLRPurgeRetained;
    const uint8_t kind = h->kind;
    if (kind != kGLRKernelKindClientMemory && kind != kGLRKernelKindOutOfLine && kind != kGLRKernelKindStandard)
        return kGLRPurgeRetained;
    const uint32_t payload[1] = {h->identifier};
    if (!WriteToken(c, kGLRTokenUnpurge, payload, 1, h))
    {
        // Without the token the contents cannot be vouched for: a standard object is made again.
        if (kind == kGLRKernelKindStandard)
            t->levelData->dirty |= kDirtyMake;
        return kGLRPurgeUndefined;
    }
    // A caller that does not ask for the contents gets undefined at once. Nothing is submitted and
    // the state bits are not read, which spares the cost of a flush.
    if (option != kGLRPurgeRetained)
    {
        if (kind == kGLRKernelKindStandard)
            t->levelData->dirty |= kDirtyMake;
        return kGLRPurgeUndefined;
    }
    // The token must reach the driver before stateBits is read; read earlier, the bits would
    // describe the object before the unpurge was applied.
    SubmitNow(c);
    const uint8_t state = h->stateBits;
    // Only a discarded standard object is marked for making. State 0x20 on a standard object sets
    // the make bits and answers undefined, 0x02 answers undefined with the dirty byte unchanged,
    // and on the other two kinds either bit answers undefined without marking.
    if (kind == kGLRKernelKindStandard && (state & kStateDiscarded))
    {
        t->levelData->dirty |= kDirtyMake;
        return kGLRPurgeUndefined;
    }
    if (kind == kGLRKernelKindStandard)
        return (state & kStateLost) ? kGLRPurgeUndefined : kGLRPurgeRetained;
    return (state & (kStateLost | kStateDiscarded)) ? kGLRPurgeUndefined : kGLRPurgeRetained;
}

// Takes the token path only for an object whose storage is current. Other textures and buffers
// fall through to the end, where the answer is undefined and *reload is 1. On the token path
// *reload depends on the kind alone, so a standard object reports 1 even when the answer is
// retained.
uint32_t gldObjectUnpurgeable(GLDContextRec* c, uint32_t kind, void* object, uint32_t option, uint32_t* reload)
{
    uint32_t ignored = 0;
    // The caller may pass null for reload; pointing it at a local lets the later writes go
    // unchecked.
    if (!reload)
        reload = &ignored;
    sIOClientShared* header = nullptr;
    if (kind == kKindTexture && object)
    {
        auto* t = static_cast<GLDTextureRec*>(object);
        header = t->header;
        if (header && !(t->levelData->dirty & kDirtyStorage))
        {
            *reload = header->kind == kGLRKernelKindStandard ? 1 : 0;
            return glrUnpurgeSysTexture(c, t, option);
        }
    }
    else if (kind == kKindBuffer && object)
    {
        auto* b = static_cast<GLDBufferRec*>(object);
        if (!b->plugin)
        {
            *reload = 1;
            return kGLRPurgeUndefined;
        }
        header = b->plugin->header;
        if (!(b->flags && (*b->flags & 0x5)))
        {
            *reload = header && header->kind == kGLRKernelKindStandard ? 1 : 0;
            return glrUnpurgeSysBufferObject(c, b, option);
        }
    }
    else
        return kGLRPurgeRetained;
    // No token is sent on this path, so old lost or discarded bits are cleared here and cannot
    // affect a later unpurge.
    if (header)
        header->stateBits = 0;
    *reload = 1;
    return kGLRPurgeUndefined;
}

void gldReclaimTexture(GLDSharedRec* shared, GLDTextureRec* t)
{
    if (sIOClientShared* h = t->header)
    {
        // The wait comes before the let-go, and the lock covers both along with clearing the
        // header, so other holders of the group's lock do not see a header whose object is already
        // given up.
        GLRSharedLock lock(shared);
        glrWaitSharedObject(shared, h);
        glrLetGoKernelObject(shared, h);
        t->header = nullptr;
    }
    // Runs even when there was no kernel object, so a reclaimed texture with level data always
    // ends up marked for making.
    if (t->levelData)
        t->levelData->dirty = kDirtyMake;
}

// Does not touch t->header: the kernel object must have been given up already, as
// gldDestroyTexture does, or the record would be freed while still holding it.
void glrFreeTexture(GLDSharedRec* shared, GLDTextureRec* t)
{
    if (!t)
        return;
    if (glrHiZUsersHold(t))
    {
        // The single-sample companion is handled before the main view, while renderView and its
        // resource are still alive. A result of 1 from g575AddRemoveHiZResources is what leads to
        // the forced release in both cases.
        GHAL3D::CResource* resource = t->renderView->m_pResource;
        if (GHAL3D::CSurface2DState* companion = resource->GetSingleSampleView())
            if (g575AddRemoveHiZResources(t, true, true) == 1)
                g575ForceReleaseHiZResources(companion);
        if (g575AddRemoveHiZResources(t, false, true) == 1)
            g575ForceReleaseHiZResources(t->renderView);
    }
    g575SafeReleaseGHALSurface(shared, t, true);
    t->renderView = nullptr;
    g575SafeReleaseGHALSurface(shared, t, false);
    t->samplingState = nullptr;
    // The pointer is read out before the record that holds it is freed.
    void* buffer = t->privateBuffer;
    gfxFreeMem(t, __FILE__, __LINE__);
    gfxFreeMem(buffer, __FILE__, __LINE__);
}

GLDError gldDestroyTexture(GLDSharedRec* shared, GLDTextureRec* t)
{
    if (!t)
        return kGLDNoError;
    gldReclaimTexture(shared, t);
    glrFreeTexture(shared, t);
    return kGLDNoError;
}

GLDError gldUnbindTexture(GLDContextRec* c, GLDTextureRec* t)
{
    glrDropKeptSurfaces(c, t);
    sIOClientShared* h = t->header;
    // A buffer texture draws its texels from a buffer object, so that buffer's kernel object, when
    // it has one, is the one whose pending use matters here.
    if (t->state && (t->state->flags & kGLDTextureTargetMask) == kGLDTargetBuffer && t->levelData)
    {
        auto* buffer = reinterpret_cast<GLDBufferRec*>(static_cast<uintptr_t>(t->levelData->buffer));
        if (buffer && buffer->plugin && buffer->plugin->header)
            h = buffer->plugin->header;
    }
    // With neither object there is no queued work to push out, and the units are left as they are.
    if (!h)
        return kGLDNoError;
    ReleaseUnitsOf(c, t);
    // Queued GPU work still uses the object: it goes to the GPU now.
    if (h->useWord != static_cast<int32_t>(kGLRKernelUser))
        glrFlushIfNeeded(c);
    return kGLDNoError;
}
