// Texture units before a draw: the changed units' textures made resident (zero textures for unusable
// ones), the sampler key of each and the HAL sampler state shared through the context's key table,
// sampler and surface states bound per stage (at consecutive slots while unit groups are remapped),
// the unit-release token, and the per-unit values program translation reads.
#include "Gen6/g575_texstate/TextureUnits.h"

#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <type_traits>

#include "GHAL3D/core/SamplerState.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/StateProcessor.h"
#include "Gen6/buffers/BufferObject.h"
#include "Gen6/context/Context.h"
#include "Gen6/context/Integer.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/g575_shader/ProgramLoading.h"
#include "Gen6/g575_texstate/Multisample.h"
#include "Gen6/g575_texstate/TextureFormat.h"
#include "Gen6/g575_texstate/TextureLevels.h"
#include "Gen6/g575_texstate/TextureLoad.h"
#include "Gen6/g575_texstate/TextureSurface.h"
#include "Gen6/records/TextureRec.h"
#include "Gen6/g575_texstate/ZeroTexture.h"
#include "Gen6/records/GhalRecords.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/KernelObject.h"
#include "kstd/GfxMem.h"
#include "platform/GLImage.h"
#include "platform/IOSurface.h"

using namespace GHAL3D;

// A change to either entry point's signature stops the build here, rather than showing up as a
// call through a function pointer of the wrong type.
static_assert(std::is_same_v<decltype(&gldCreateSampler), GLDCreateSamplerFunc>);
static_assert(std::is_same_v<decltype(&gldDestroySampler), GLDDestroySamplerFunc>);

namespace
{

// One unit's row in the framework's binding table is eleven 8-byte pointers, one a target, which
// gives the 88 bytes.
constexpr uint32_t kBindingBytes = 88, kBindingTargets = 11;
constexpr uint32_t kFrameworkTargets = 11;

// Reads a value at a byte offset of the framework's state. The copy through memcpy puts no
// alignment demand on the offset, and a context without that state reads as zero instead of
// faulting.
template <class T>
T FrameworkB(const GLDContextRec* c, uint32_t offset)
{
    T v{};
    if (c->frameworkValueB)
        memcpy(&v, static_cast<const uint8_t*>(c->frameworkValueB) + offset, sizeof v);
    return v;
}

// Each unit has four bits in a group's target word, so unitInGroup must stay below 16. With the
// word 0xB2, unit 0 reads 2 and unit 1 reads 0xB.
uint32_t Nibble(uint64_t word, uint32_t unitInGroup)
{
    return static_cast<uint32_t>((word >> (4 * unitInGroup)) & 0xF);
}

// Each stage has an array of 64-bit words, one for a group of 16 units, so group 2 lies 16 bytes
// past the stage's first word.
uint64_t TargetWord(const GLDContextRec* c, bool pixel, uint32_t group)
{
    return FrameworkB<uint64_t>(c, (pixel ? kGLDFrameworkFragmentTargets : kGLDFrameworkVertexTargets) + 8 * group);
}

// The two base formats are GL_DEPTH_COMPONENT and GL_DEPTH_STENCIL.
bool IsDepthBase(uint32_t format)
{
    return format == 0x1902 || format == 0x84F9;
}

// The first test is written negated so that a NaN, which fails every ordered comparison, comes out
// as lo and not as itself.
float Clamp(float v, float lo, float hi)
{
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

uint32_t FloatBits(float f)
{
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

// Repeat gives 0, mirrored repeat 1 and clamp to border 3. The other wraps, clamp to edge and the
// old GL_CLAMP among them, share 2, the value the sampler key also forces on coordinates it
// overrides.
uint32_t AddressMode(uint16_t wrap)
{
    switch (wrap)
    {
    case 0x2901:
        return 0;
    case 0x8370:
        return 1;
    case 0x812D:
        return 3;
    default:
        return 2;
    }
}

// The framework's binding of (unit, target).
GLDTextureRec* Binding(const GLDContextRec* c, uint32_t unit, uint32_t target)
{
    // The range check has to come before the offset is formed: a target of 11 or more would land
    // in the next unit's row. Unit 2 with target 3 reads at 2 * 88 + 24 = 200.
    if (target >= kBindingTargets || unit >= kGLRTextureUnits)
        return nullptr;
    const uint64_t word = FrameworkB<uint64_t>(c, unit * kBindingBytes + 8 * target);
    return reinterpret_cast<GLDTextureRec*>(static_cast<uintptr_t>(word));
}

// True when nothing had to be loaded or the load succeeded; false means a load was needed and
// failed.
bool LoadWhenDirty(GLDSharedRec* shared, GLDTextureRec* t)
{
    return !(t->levelData->dirty & kGLDTextureNeedsLoad) || glrLoadShrSysTexture(shared, t);
}

// The unit's texture made resident; null (and the failed bit) when it cannot be.
GLDTextureRec* LoadUnit(GLDContextRec* c, uint32_t unit, uint32_t target, uint64_t& failed)
{
    GLDSharedRec* shared = c->shared;
    GLDTextureRec* t = Binding(c, unit, target);
    // An empty binding is no failure: the unit gets null and its failed bit stays clear.
    if (!t || !t->state || !t->levelData)
        return nullptr;
    const uint64_t bit = uint64_t(1) << unit;
    if (target == kGLDTargetBuffer)
    {
        // A buffer texture has its buffer's memory loaded first and its own record second. It
        // never falls back to a zero texture, and without a buffer it yields null with no failed
        // bit.
        auto* buffer = reinterpret_cast<GLDBufferRec*>(static_cast<uintptr_t>(t->levelData->buffer));
        bool ok = buffer != nullptr;
        if (ok && (t->levelData->dirty & 0x08) && buffer->flags && *buffer->flags != 0 &&
            !glrLoadSysBufferObject(shared, buffer))
        {
            failed |= bit;
            ok = false;
        }
        if (ok && !LoadWhenDirty(shared, t))
        {
            failed |= bit;
            ok = false;
        }
        return ok ? t : nullptr;
    }
    // A texture that cannot be sampled as it stands is replaced by the shared group's zero texture
    // for the same target, with row 1 for depth bases and row 0 for the rest. Everything below
    // then acts on the replacement.
    if (t->state->effectiveMin == 0 || t->state->notUsable)
    {
        const uint32_t row = IsDepthBase(t->state->baseFormat) ? 1 : 0;
        // A reference into the shared table, so the first unit that needs this zero texture fills
        // the slot for all later ones. When creation fails the slot stays null, and the next load
        // tries again.
        GLDTextureRec*& zero = shared->zeroTextures[row][target];
        if (!zero)
            zero = glrCreateZeroTexture(shared, row, target);
        t = zero;
        if (!t)
        {
            failed |= bit;
            return nullptr;
        }
    }
    if (!LoadWhenDirty(shared, t))
    {
        failed |= bit;
        return nullptr;
    }
    // A texture whose sampling surface its load could not make (memory was not had then) gets it
    // now; without it the unit is not resident.
    const GLDTextureLevelRec& level0 = t->state->levels[0][0];
    if (!t->samplingState && level0.width != 0 && level0.height != 0)
    {
        CreateGHALTextureSurface(shared, t);
        if (!t->samplingState)
        {
            failed |= bit;
            return nullptr;
        }
    }
    // The bind is repeated each time the unit is loaded, whether or not the texture was dirty.
    // Without a device the accelerator passed is 0.
    if (t->header && t->header->kind == kGLRKernelKindIOSurface)
    {
        IOSurfaceRef surface = reinterpret_cast<IOSurfaceRef>(static_cast<uintptr_t>(t->state->ioSurface));
        const uint32_t accelerator = shared->device ? shared->device->service : 0;
        IOSurfaceBindAccel(surface, accelerator, t->state->surfaceWord);
    }
    return t;
}

// Packs what the sampler key depends on into one byte block, so that an unchanged texture is
// recognised without generating its key. A field that g575GenerateSamplerKey comes to read must be
// packed here too, or textures differing only in it would be given each other's sampler.
GLRSamplerInputs SamplerInputsOf(const GLDTextureRec* t, float lodBias, uint8_t cubeControl, uint32_t convert)
{
    const GLDTextureStateRec* T = t->state;
    GLRSamplerInputs in;
    // The unused tail must hold fixed bytes because SameInputs compares the whole block.
    memset(&in, 0, sizeof in);
    uint8_t* p = in.bytes;
    auto put = [&p](const void* from, size_t n)
    {
        memcpy(p, from, n);
        p += n;
    };
    // The fields from wrap through effectiveMax are copied as one run, the + 1 taking in
    // effectiveMax's single byte. Moving a field out of that stretch of the record silently drops
    // it from the comparison.
    constexpr size_t kRunFirst = offsetof(GLDTextureStateRec, wrap);
    constexpr size_t kRunEnd = offsetof(GLDTextureStateRec, effectiveMax) + 1;
    put(reinterpret_cast<const uint8_t*>(T) + kRunFirst, kRunEnd - kRunFirst);
    put(&T->flags, sizeof T->flags);
    put(&T->baseFormat, sizeof T->baseFormat);
    put(&T->depthMode, sizeof T->depthMode);
    put(&T->firstLevel, sizeof T->firstLevel);
    put(&T->lastLevel, sizeof T->lastLevel);
    put(&t->descriptor.noMipmap, sizeof t->descriptor.noMipmap);
    put(&t->clampRectangle, sizeof t->clampRectangle);
    put(&lodBias, sizeof lodBias);
    put(&cubeControl, sizeof cubeControl);
    put(&convert, sizeof convert);
    static_assert(kRunEnd - kRunFirst + 3 * sizeof(uint16_t) + 2 + sizeof(t->descriptor.noMipmap) +
                          sizeof(t->clampRectangle) + sizeof(float) + 1 + sizeof(uint32_t) <=
                      kGLRSamplerInputBytes,
                  "the inputs fit");
    return in;
}

// Compares bits, not values, so 0.0 and -0.0 count as different. That costs only a regenerated
// key, never a wrong match.
bool SameInputs(const GLRSamplerInputs& a, const GLRSamplerInputs& b)
{
    static_assert(kGLRSamplerInputBytes % 8 == 0, "whole words");
    uint64_t differ = 0;
    for (uint32_t i = 0; i < kGLRSamplerInputBytes; i += 8)
    {
        uint64_t x, y;
        memcpy(&x, a.bytes + i, 8);
        memcpy(&y, b.bytes + i, 8);
        differ |= x ^ y;
    }
    return differ == 0;
}

// The unit's entry in the key table: found, or made from the key (a HAL description registered,
// then released).
GHALSamplerStateInfo* FindOrCreateSampler(GLDContextRec* c, GLDTextureRec* t, uint32_t unit)
{
    // The lookup goes from cheapest to dearest: the recent derivations, then the last key used,
    // then the table, and last a newly registered HAL sampler. Null means that the context lacks
    // its state or that creation failed.
    GLRSamplerTable* table = c->hw.samplerTable;
    CPrivateStateProcessor* sp = glrStateProcessor(c);
    if (!table || !sp || !c->hw.textureState)
        return nullptr;
    // The key is built in storage of the context that every unit's lookup overwrites, so whatever
    // must outlast this call copies it.
    __GFXSamplerStateKey* key = reinterpret_cast<__GFXSamplerStateKey*>(c->hw.textureState);
    // GL adds the unit's bias to the texture's own. The sum is clamped only when the key is made,
    // so the inputs compared below hold the unclamped value.
    const float unitBias = unit < kGLRTextureUnits ? glrGLState<float>(c, kGLDStateUnitLodBias + 4 * unit) : 0.0f;
    const KorvaTextureInfo* row = g575GetKorvaTextureInfoEntry(t->formatIndex);
    const float lodBias = t->state->lodBias + unitBias;
    const uint8_t cubeControl = glrGLState<uint8_t>(c, kGLDStateCubeControl);
    const uint32_t convert = row ? row->yuv : 0;
    const GLRSamplerInputs inputs = SamplerInputsOf(t, lodBias, cubeControl, convert);
    for (const GLRSamplerTable::Derivation& d : table->derived)
        if (d.entry && SameInputs(d.inputs, inputs))
        {
            // The key made from these inputs, and what its lookup answered (one entry a key: the last
            // entry is this one exactly when the last key is this key).
            *key = d.key;
            if (table->lastEntry != d.entry)
            {
                table->lastKey = *key;
                table->lastEntry = d.entry;
            }
            return d.entry;
        }
    g575GenerateSamplerKey(key, t, lodBias, cubeControl, convert, 0);
    // Records the answer in a ring of kGLRSamplerDerivations places, overwriting the oldest. It is
    // called only with a real entry, since a null entry marks an empty place in the search above.
    auto keep = [&](GHALSamplerStateInfo* found)
    {
        GLRSamplerTable::Derivation& d = table->derived[table->derivedNext];
        table->derivedNext = (table->derivedNext + 1) % kGLRSamplerDerivations;
        d = {inputs, *key, found};
    };
    // Different inputs can yield the same key, for example two biases that both clamp to 16, so
    // the last key is worth comparing before the table is searched.
    if (table->lastEntry && memcmp(&table->lastKey, key, sizeof *key) == 0)
    {
        keep(table->lastEntry);
        return table->lastEntry;
    }
    GHALSamplerStateInfo* entry = nullptr;
    if (table->Get(*key, entry) && entry)
    {
        table->lastKey = *key;
        table->lastEntry = entry;
        keep(entry);
        return entry;
    }
    CSamplerState* state = nullptr;
    if (Failed(CSamplerState::Create(static_cast<SAMPLER_STATE_TYPE>(0), state)) || !state)
        return nullptr;
    // The word positions must match those g575GenerateSamplerKey writes: filters in 0 to 2,
    // address modes in 3 to 5, cube control in 6, border in 7 to 10, level values in 11 to 14.
    // Words 7 to 13 carry float bit patterns. Word 18, the matrix, tells keys apart but is not
    // passed on to the HAL.
    const uint32_t* w = key->words;
    auto f = [&](uint32_t i) { float v; memcpy(&v, &w[i], 4); return v; };
    state->m_MinFilter = w[0];
    state->m_MagFilter = w[1];
    state->m_MipFilter = w[2];
    state->m_AddressModeU = w[3];
    state->m_AddressModeV = w[4];
    state->m_AddressModeW = w[5];
    state->m_CubeControl = w[6];
    for (uint32_t i = 0; i < 4; ++i)
        state->m_BorderColor[i] = f(7 + i);
    state->m_LodBias = f(11);
    state->m_MinLod = f(12);
    state->m_MaxLod = f(13);
    state->m_BaseMipLevel = w[14];
    state->m_MaxAnisotropy = w[15];
    state->m_ShadowFunction = static_cast<int32_t>(w[16]);
    state->m_ColorSpaceConversionEnable = w[17] ? 1 : 0;
    state->m_ChromaKeyEnable = 0;
    state->m_ChromaKeyMode = state->m_ChromaKeyIndex = state->m_ColorSpaceConversionMode = 0;
    state->m_Dirty = 1;
    // Registration yields its own handle, so the description is deleted whether or not it
    // succeeded.
    const HANDLE_TYPE handle = sp->CreateSamplerState(state);
    CSamplerState::Delete(state);
    if (!handle)
        return nullptr;
    entry = static_cast<GHALSamplerStateInfo*>(gfxAllocMem(sizeof(GHALSamplerStateInfo), __FILE__, __LINE__));
    if (!entry)
    {
        sp->DeleteSamplerState(handle);
        return nullptr;
    }
    *entry = {handle, 0, 0};
    // Each failure from here back undoes what was made before it: the registration, then the
    // entry. The last-used fields are set only after the table has accepted the entry, so they
    // cannot name one that was freed.
    if (!table->Add(*key, entry))
    {
        sp->DeleteSamplerState(handle);
        gfxFreeMem(entry, __FILE__, __LINE__);
        return nullptr;
    }
    table->lastKey = *key;
    table->lastEntry = entry;
    keep(entry);
    return entry;
}

// A registration a unit gives up is kept when it is of a colour texture of one sample whose state has
// no depth record or single-sample view (those follow the registrations' users); the oldest kept one
// is deleted to make room.
void KeepSurface(GLDContextRec* c, const GLDTextureRec* previous, const GLDTextureRec* next, HANDLE_TYPE handle,
                 uint32_t unit)
{
    const CResource* resource = static_cast<CSurfaceState*>(handle)->m_pResource;
    // The kind comes from the bit stored at registration because previous may be gone by now. That
    // pointer is only compared and stored here, never followed.
    const bool kind = (glrTextureUnits(c).keptKinds >> unit) & 1;
    // The texture made again drops its old registration.
    if (!previous || previous == next || !kind ||
        (resource && (resource->m_pDepthStencilData || resource->m_pSingleSampleView)))
    {
        g575ContextDeleteGHALSurfaceState(c, handle);
        return;
    }
    GLRTextureUnitState& u = glrTextureUnits(c);
    // The kept slots form a ring, so keptNext points at the oldest one. Its handle has to be
    // deleted before the slot is overwritten, or nothing would name that registration any more.
    GLRKeptSurface& slot = u.keptSurfaces[u.keptNext];
    u.keptNext = (u.keptNext + 1) % kGLRKeptSurfaces;
    if (slot.handle)
        g575ContextDeleteGHALSurfaceState(c, slot.handle);
    slot = {handle, previous, unit};
}

// The kept registration of the texture's sampling state on the unit, taken out of the table; a kept
// one of the texture naming another state (the texture was made again) is deleted.
HANDLE_TYPE TakeKeptSurface(GLDContextRec* c, const GLDTextureRec* t, uint32_t unit)
{
    GLRTextureUnitState& u = glrTextureUnits(c);
    HANDLE_TYPE found = nullptr;
    for (GLRKeptSurface& k : u.keptSurfaces)
    {
        if (!k.handle || k.texture != t)
            continue;
        // Suppose the texture has kept registrations for units 2 and 5, both of its current state.
        // A call for unit 5 takes the second and leaves the first for unit 2. One that names an
        // earlier state is deleted whatever its unit.
        if (k.handle == static_cast<HANDLE_TYPE>(t->samplingState) && k.unit == unit && !found)
            found = k.handle;
        else if (k.handle != static_cast<HANDLE_TYPE>(t->samplingState))
            g575ContextDeleteGHALSurfaceState(c, k.handle);
        else
            continue;
        k = {};
    }
    return found;
}

// The unit's registered surface handle follows the texture's sampling state.
HANDLE_TYPE RegisterSurface(GLDContextRec* c, GLDTextureRec* t, uint32_t unit)
{
    CPrivateStateProcessor* sp = glrStateProcessor(c);
    HANDLE_TYPE& handle = glrUnitSurfaceHandle(c, unit);
    const GLDTextureRec*& owner = glrTextureUnits(c).registeredTextures[unit];
    // A registration's handle compares equal to the surface state it was made from, so a mismatch
    // means that another texture is bound or that this one had its state rebuilt.
    if (handle && handle != static_cast<HANDLE_TYPE>(t->samplingState))
    {
        // This must run before the owner and the kind bit are overwritten below, since both still
        // describe the texture being given up.
        KeepSurface(c, owner, t, handle, unit);
        handle = nullptr;
    }
    owner = t;
    // Read while the texture lives: what it is when its registration is given up.
    const uint64_t bit = uint64_t(1) << unit;
    const bool colour = !IsDepthBase(t->state->baseFormat) && !t->state->multisampled;
    glrTextureUnits(c).keptKinds = colour ? glrTextureUnits(c).keptKinds | bit : glrTextureUnits(c).keptKinds & ~bit;
    // A kept registration is tried first; the state processor is asked for a new one only when the
    // unit has none. A texture without a sampling state leaves the handle null and raises no
    // error.
    if (!handle && t->samplingState)
        handle = TakeKeptSurface(c, t, unit);
    if (!handle && sp && t->samplingState)
    {
        handle = sp->CreateSurfaceState(t->samplingState);
        // The unit samples nothing: its draws cannot be what GL asks.
        if (!handle)
            glrSetError(c, kGLROutOfMemory);
    }
    return handle;
}

void BindSurface(GLDContextRec* c, GLDTextureRec* t, HANDLE_TYPE handle, SHADER_TYPE stage, uint32_t slot)
{
    CPrivateStateProcessor* sp = glrStateProcessor(c);
    sp->SetSurfaceState(handle, stage, slot);
    const KorvaTextureInfo* row = g575GetKorvaTextureInfoEntry(t->formatIndex);
    // For sRGB rows the format is chosen at bind time from the decode bit, so one registration
    // serves both ways of reading. It is set after the surface because it applies to the surface
    // on that stage.
    if (row && row->srgb)
        sp->SetSurfaceFormat(handle, stage,
                             static_cast<SURFACE_FORMAT>((t->state->srgbDecode & 1) ? row->sfmt : row->sfmt2));
}

void ResolveIfOwed(GLDContextRec* c, GLDTextureRec* t)
{
    // Only a depth texture can owe a resolve. Both update paths call this before binding the
    // surface, and the hazard is raised after the resolve so that the draw reads what it has
    // written.
    if (IsDepthBase(t->state->baseFormat) && glrTextureOwesDepthResolve(t))
    {
        resolveDepthBuffer(c, true, t, 0, false, false);
        glrStateProcessor(c)->SetReadAfterWriteHazard();
    }
}

void StoreBoundUnit(GLDTextureRec* t, uint32_t unit)
{
    const CSurfaceState* state = t->samplingState;
    if (!state || !state->m_pResource)
        return;
    // The record belongs to the resource and holds one unit. A texture updated on units 2 and 5 in
    // the same pass ends with 5, as units are visited in ascending order.
    if (auto* record = static_cast<GLRSurfacePatchRecord*>(state->m_pResource->GetClientDataPointer()))
        record->unit = unit;
}

void Unbind(GLDContextRec* c, SHADER_TYPE stage, uint32_t slot)
{
    CPrivateStateProcessor* sp = glrStateProcessor(c);
    sp->SetSamplerState(nullptr, stage, slot);
    sp->SetSurfaceState(nullptr, stage, slot);
}

void HoldSampler(GLDContextRec* c, uint32_t unit, GHALSamplerStateInfo* entry)
{
    // The old entry is released before the new one is marked. In the other order, a unit that
    // keeps its sampler would end up with an entry marked unused.
    if (GHALSamplerStateInfo* old = glrUnitSampler(c, unit))
        old->inUse = 0;
    if (entry)
    {
        entry->inUse = 1;
        ++entry->count;
    }
    glrSetUnitSampler(c, unit, entry);
}

// The sampler returns the border colour as given, whatever channels the format has: the components a
// base format lacks take GL's values here (luminance and intensity read red, an alpha texture no
// colour, a format without alpha an alpha of one).
void BorderForBaseFormat(uint16_t base, float border[4])
{
    // A luminance texture with the border (0.25, 0.5, 0.75, 0.3) gets (0.25, 0.25, 0.25, 1).
    // Formats not listed keep all four components.
    switch (base)
    {
    case 0x1907: // RGB
        border[3] = 1.0f;
        break;
    case 0x1909: // LUMINANCE
        border[1] = border[2] = border[0];
        border[3] = 1.0f;
        break;
    case 0x190A: // LUMINANCE_ALPHA
        border[1] = border[2] = border[0];
        break;
    case 0x8049: // INTENSITY
        border[1] = border[2] = border[3] = border[0];
        break;
    case 0x1906: // ALPHA
        border[0] = border[1] = border[2] = 0.0f;
        break;
    default:
        break;
    }
}


} // namespace

// Translates the texture's GL sampling state into the words of a sampler key. Later steps
// deliberately override earlier ones, as anisotropy does the filters and the target the address
// modes, so their order matters.
void g575GenerateSamplerKey(__GFXSamplerStateKey* key, GLDTextureRec* t, float lodBias, uint8_t cubeControl,
                            uint32_t convert, uint32_t matrix)
{
    const GLDTextureStateRec* T = t->state;
    uint32_t* w = key->words;
    // Keys are compared as raw bytes, so words and padding that are not written below must have a
    // fixed value.
    memset(key, 0, sizeof *key);
    // Splits GL's combined minification filter into a texel filter (0 nearest, 1 linear) and a mip
    // filter (0 none, 1 nearest, 2 linear). GL_LINEAR_MIPMAP_LINEAR becomes 1 and 2; plain
    // GL_NEAREST keeps the zeros.
    switch (T->effectiveMin)
    {
    case 0x2601: w[0] = 1; w[2] = 0; break;
    case 0x2700: w[0] = 0; w[2] = 1; break;
    case 0x2701: w[0] = 1; w[2] = 1; break;
    case 0x2702: w[0] = 0; w[2] = 2; break;
    case 0x2703: w[0] = 1; w[2] = 2; break;
    default: break;
    }
    w[1] = T->magFilter == 0x2601 ? 1 : 0;
    // Anisotropy above one replaces both texel filters with a third value, whatever the switch and
    // the magnification filter chose.
    if (T->maxAnisotropy > 1.0f)
        w[0] = w[1] = 2;
    if (t->descriptor.noMipmap)
        w[2] = 0;

    const uint32_t target = T->flags & kGLDTextureTargetMask;
    for (uint32_t i = 0; i < 3; ++i)
        w[3 + i] = t->clampRectangle ? 3 : AddressMode(T->wrap[i]);
    // For these targets the later coordinates get a fixed mode in place of the texture's wraps, so
    // textures that differ only there share one sampler.
    if (target == 2)
        w[5] = 2;
    if (target == 4 || target == 6)
        w[4] = w[5] = 2;
    // Looks at the final address modes, so it has to follow the overrides above. A cube texture
    // with any mode other than 2 gets 1; every other case takes the context's cube control.
    w[6] = target == kGLDTargetCube && (w[3] != 2 || w[4] != 2 || w[5] != 2) ? 1 : cubeControl;

    float border[4] = {T->borderColor[0], T->borderColor[1], T->borderColor[2], T->borderColor[3]};
    if (IsDepthBase(T->baseFormat))
    {
        // The depth is red; the depth mode spreads it as the luminance, intensity and alpha formats.
        border[1] = border[2] = border[3] = border[0];
        BorderForBaseFormat(T->depthMode, border);
    }
    else if (T->internalFormat >= 0x8C44 && T->internalFormat <= 0x8C47)
        border[1] = border[2] = border[0];
    else
        BorderForBaseFormat(T->baseFormat, border);
    // Converting textures hold Cr, Y and Cb in the red, green and blue places, so the RGB border
    // is brought into that form. With matrix 0, white gives Y = 0.8588 + 0.0627 = 0.9216 and both
    // chroma values 0.502. Alpha stays as it was.
    if (convert && (matrix == 0 || matrix == 1))
    {
        const float R = border[0], G = border[1], B = border[2];
        float cb, cr, y;
        if (matrix == 1)
        {
            cb = -0.10064373f * R - 0.33857197f * G + 0.4392157f * B;
            cr = 0.4392157f * R - 0.39894217f * G - 0.040273525f * B;
            y = 0.18258588f * R + 0.6142306f * G + 0.06200706f * B;
        }
        else
        {
            cb = -0.1482229f * R - 0.2909928f * G + 0.4392157f * B;
            cr = 0.4392157f * R - 0.3677883f * G - 0.071427375f * B;
            y = 0.25678822f * R + 0.5041294f * G + 0.09790588f * B;
        }
        border[0] = cr + 0.5019608f;
        border[1] = y + 0.0627451f;
        border[2] = cb + 0.5019608f;
    }
    for (uint32_t i = 0; i < 4; ++i)
        w[7 + i] = FloatBits(border[i]);
    w[11] = FloatBits(Clamp(lodBias, -16.0f, 16.0f));

    // Levels are counted from firstLevel here. Take firstLevel 2, lastLevel 9, effectiveMax 7,
    // effectiveBase 3 and GL's default LOD range of -1000 to 1000: levels is 5 and off is 1, so
    // the maximum is min(5, 999) = 5, the minimum 1 + 0 = 1, and word 14 gets 2.
    const float first = T->firstLevel;
    // The outer max keeps the range at zero when the last usable level lies before firstLevel.
    const float levels = std::max(0.0f, float(std::min<uint32_t>(T->lastLevel, T->effectiveMax)) - first);
    const float A = T->minLod - first, B = T->maxLod - first, off = float(T->effectiveBase) - first;
    w[13] = FloatBits(Clamp(std::min(levels, std::max(0.0f, B) + off), 0.0f, 13.0f));
    w[12] = FloatBits(Clamp(std::min(levels, off + std::max(0.0f, std::min(B, std::min(levels, A)))), 0.0f, 13.0f));
    w[14] = static_cast<uint32_t>(2.0f * std::max(0.0f, off));
    w[15] = T->maxAnisotropy > 0.0f ? static_cast<uint32_t>(T->maxAnisotropy) : 0;
    w[16] = 1;
    // With comparison on, GL_LESS to GL_GEQUAL become 2 to 7 and GL_ALWAYS becomes 0; the
    // remaining cases keep the 1 set above.
    if (T->compareMode == 0x884E)
    {
        if (T->compareFunc >= 0x201 && T->compareFunc <= 0x206)
            w[16] = T->compareFunc - 0x201 + 2;
        else if (T->compareFunc == 0x207)
            w[16] = 0;
    }
    // The raw value is stored although the HAL state takes only on or off, so two different
    // non-zero values make two samplers.
    w[17] = convert;
    w[18] = matrix;
}

// Deletes the kept registrations of one texture, or all of them when texture is null. The slots
// name a texture by address alone, so its registrations have to go before that address can mean
// another texture.
void glrDropKeptSurfaces(GLDContextRec* context, const GLDTextureRec* texture)
{
    GLRTextureUnitState& u = glrTextureUnits(context);
    for (GLRKeptSurface& k : u.keptSurfaces)
        if (k.handle && (!texture || k.texture == texture))
        {
            g575ContextDeleteGHALSurfaceState(context, k.handle);
            k = {};
        }
}

void glrReleaseCurrentTexture(GLDContextRec* context, uint32_t unit)
{
    const uint32_t payload[2] = {0xFFFFFFFFu, unit};
    // The token refers to no object, only to the unit number in its payload, so both user slots
    // are empty.
    sIOClientShared* const users[2] = {nullptr, nullptr};
    glrWriteObjectToken(context, 4, kGLRTokenUnitReleased, false, payload, 2, users);
}

// Must run before the update functions, which take their textures from the bound textures set
// here. The targets array holds the vertex words of all groups first and the pixel words after
// them.
void glrLoadCurrentTexturesExtended(GLDContextRec* context, uint32_t changedUnits, const uint64_t* targets)
{
    // Held over the whole loop because loading a unit may create zero textures in the shared
    // group.
    GLRSharedLock lock(context->shared);
    GLRDrawState& d = glrDrawState(context);
    // Unit n is loaded when bit n % 16 of the changed units is set; the set bits in ascending order.
    static_assert(kGLRTextureUnits <= 64, "one word of units");
    const uint64_t changed = changedUnits & 0xFFFFu;
    uint64_t units = 0;
    for (uint32_t group = 0; 16 * group < kGLRTextureUnits; ++group)
        units |= changed << (16 * group);
    // Whole groups of 16 were filled in, so bits past the last unit are trimmed. The test avoids a
    // shift by 64, which is undefined.
    if (kGLRTextureUnits < 64)
        units &= (uint64_t(1) << kGLRTextureUnits) - 1;
    for (; units; units &= units - 1)
    {
        const uint32_t n = static_cast<uint32_t>(__builtin_ctzll(units));
        const uint32_t group = n / 16, bit = n % 16;
        const uint32_t vertex = Nibble(targets[group], bit), pixel = Nibble(targets[kGLRUnitGroups + group], bit);
        // The unit's target whichever stage samples it.
        const uint32_t target = vertex < kGLRNoStage ? vertex : pixel;
        // A unit that neither stage samples is set to null, which makes the next update unbind it.
        // The failed bits are only added to here, never cleared.
        glrSetBoundTexture(d, n, target < kFrameworkTargets ? LoadUnit(context, n, target, d.failedUnits) : nullptr);
    }
}

// Serves the first 16 units, where the slot is the unit number itself. For each changed unit it
// binds the sampler, registers the surface, resolves owed depth, and only then binds the surface
// on the stages that sample it.
void g575UpdateTextureState(GLDContextRec* context, uint32_t changedUnits)
{
    CPrivateStateProcessor* sp = glrStateProcessor(context);
    if (!sp)
        return;
    GLRDrawState& d = glrDrawState(context);
    GLRTextureUnitState& u = glrTextureUnits(context);
    const uint64_t vertexWord = TargetWord(context, false, 0), pixelWord = TargetWord(context, true, 0);
    // On the first pass every target reads as unused, so no stage counts as bound before and
    // nothing is unbound needlessly.
    if (!u.targetsBound)
        memset(u.previousTargets, 0xFF, sizeof u.previousTargets);
    u.targetsBound = 1;
    for (uint32_t units = changedUnits & 0xFFFFu; units; units &= units - 1)
    {
        const uint32_t n = static_cast<uint32_t>(__builtin_ctz(units));
        const bool vertexNow = Nibble(vertexWord, n) < kGLRNoStage, pixelNow = Nibble(pixelWord, n) < kGLRNoStage;
        const bool vertexBefore = Nibble(u.previousTargets[0][0], n) < kGLRNoStage;
        const bool pixelBefore = Nibble(u.previousTargets[1][0], n) < kGLRNoStage;
        const uint64_t bit = uint64_t(1) << n;
        GLDTextureRec* t = d.boundTextures[n];
        if (!t)
        {
            // The release token goes out only for a unit that still had a texture from an earlier
            // update, and the bit is cleared below so that it is not sent twice.
            if (u.hardwareUnits & bit)
                glrReleaseCurrentTexture(context, n);
            if (vertexBefore)
                Unbind(context, SHADER_TYPE_VERTEX, n);
            if (pixelBefore)
                Unbind(context, SHADER_TYPE_PIXEL, n);
            u.hardwareUnits &= ~bit;
            continue;
        }
        GHALSamplerStateInfo* entry = FindOrCreateSampler(context, t, n);
        const HANDLE_TYPE sampler = entry ? entry->handle : nullptr;
        if (vertexNow)
            sp->SetSamplerState(sampler, SHADER_TYPE_VERTEX, n);
        if (pixelNow)
            sp->SetSamplerState(sampler, SHADER_TYPE_PIXEL, n);
        HoldSampler(context, n, entry);
        const HANDLE_TYPE surface = RegisterSurface(context, t, n);
        ResolveIfOwed(context, t);
        if (vertexNow)
            BindSurface(context, t, surface, SHADER_TYPE_VERTEX, n);
        if (pixelNow)
            BindSurface(context, t, surface, SHADER_TYPE_PIXEL, n);
        StoreBoundUnit(t, n);
        // Covers a unit that keeps its texture while one stage stops sampling it: that stage's
        // slot would otherwise still hold the old binding.
        if (vertexBefore && !vertexNow)
            Unbind(context, SHADER_TYPE_VERTEX, n);
        if (pixelBefore && !pixelNow)
            Unbind(context, SHADER_TYPE_PIXEL, n);
        u.hardwareUnits |= bit;
    }
    // The whole words are saved, including units that were not visited. A unit whose target
    // changed must therefore be in changedUnits, or its earlier binding is forgotten without being
    // unbound.
    u.previousTargets[0][0] = vertexWord;
    u.previousTargets[1][0] = pixelWord;
}

// Binds the textures of all groups at consecutive slots, counted separately for each stage. If the
// vertex stage samples units 1 and 20 and the pixel stage only unit 20, unit 20 goes to vertex
// slot 1 and pixel slot 0.
void g575UpdateTextureStateRemap(GLDContextRec* context)
{
    CPrivateStateProcessor* sp = glrStateProcessor(context);
    if (!sp)
        return;
    // A slot's unit can differ from one pass to the next, so all slots are emptied first and none
    // keeps a texture that has moved.
    for (uint32_t slot = 0; slot < 16; ++slot)
    {
        Unbind(context, SHADER_TYPE_VERTEX, slot);
        Unbind(context, SHADER_TYPE_PIXEL, slot);
    }
    // The framework's count is capped at the number of groups the per-group arrays have room for.
    const uint32_t groups = std::min<uint32_t>(FrameworkB<uint8_t>(context, kGLDFrameworkUnitGroups), kGLRUnitGroups);
    GLRDrawState& d = glrDrawState(context);
    GLRTextureUnitState& u = glrTextureUnits(context);
    uint32_t vertexSlot = 0, pixelSlot = 0;
    for (uint32_t g = 0; g < groups; ++g)
    {
        const uint64_t vertexWord = TargetWord(context, false, g), pixelWord = TargetWord(context, true, g);
        for (uint32_t bit = 0; bit < 16; ++bit)
        {
            const uint32_t n = 16 * g + bit;
            GLDTextureRec* t = d.boundTextures[n];
            if (!t)
                continue;
            const bool vertexUses = Nibble(vertexWord, bit) < kGLRNoStage;
            const bool pixelUses = Nibble(pixelWord, bit) < kGLRNoStage;
            // The unit gives up its sampler and registration even when its texture is the same, so
            // RegisterSurface below finds the handle empty. The registration is deleted directly
            // and does not pass through the kept slots.
            HoldSampler(context, n, nullptr);
            HANDLE_TYPE& registered = glrUnitSurfaceHandle(context, n);
            if (registered)
            {
                g575ContextDeleteGHALSurfaceState(context, registered);
                registered = nullptr;
            }
            u.registeredTextures[n] = nullptr;
            GHALSamplerStateInfo* entry = FindOrCreateSampler(context, t, n);
            HoldSampler(context, n, entry);
            const HANDLE_TYPE sampler = entry ? entry->handle : nullptr;
            if (vertexUses)
                sp->SetSamplerState(sampler, SHADER_TYPE_VERTEX, vertexSlot);
            if (pixelUses)
                sp->SetSamplerState(sampler, SHADER_TYPE_PIXEL, pixelSlot);
            const HANDLE_TYPE surface = RegisterSurface(context, t, n);
            ResolveIfOwed(context, t);
            if (vertexUses)
                BindSurface(context, t, surface, SHADER_TYPE_VERTEX, vertexSlot);
            if (pixelUses)
                BindSurface(context, t, surface, SHADER_TYPE_PIXEL, pixelSlot);
            StoreBoundUnit(t, n);
            u.hardwareUnits |= uint64_t(1) << n;
            // A slot is used up only by a stage that samples the unit; units without a texture
            // were skipped above and leave no gap.
            vertexSlot += vertexUses ? 1 : 0;
            pixelSlot += pixelUses ? 1 : 0;
        }
        u.previousTargets[0][g] = vertexWord;
        u.previousTargets[1][g] = pixelWord;
        u.targetsBound = 1;
    }
}

// Maintains the integer-texture codes, three bits a slot in four words for each stage: the format
// class, then the three wraps. It also stores the unit's LOD and border constants, and reports
// what changed through bits of update[3] and the two optional flags.
void g575UpdateIntegerTexture(GLDContextRec* context, GLDTextureRec* t, uint32_t* update, uint32_t unit,
                              uint8_t* vertexChanged, uint8_t* pixelChanged, uint32_t vertexSlot, uint32_t pixelSlot,
                              uint32_t group, uint32_t unitInGroup)
{
    GLRProgramContextState& p = context->programs;
    const bool vertexUses = Nibble(TargetWord(context, false, group), unitInGroup) < kGLRNoStage;
    const bool pixelUses = Nibble(TargetWord(context, true, group), unitInGroup) < kGLRNoStage;
    if (!vertexUses && !pixelUses)
        return;
    // Without remapped groups the slot is the unit itself.
    if (!p.samplerRemapFlag)
        vertexSlot = pixelSlot = unit;
    // Sixteen slots of three bits fill 48 bits of a word. A slot past 15 gets an empty mask, so
    // nothing is cleared or stored for it.
    const uint64_t vMask = vertexSlot < 16 ? uint64_t(7) << (3 * vertexSlot) : 0;
    const uint64_t pMask = pixelSlot < 16 ? uint64_t(7) << (3 * pixelSlot) : 0;
    const KorvaTextureInfo* row = g575GetKorvaTextureInfoEntry(t->formatIndex);
    if (!row || !(row->flags & kGLGFlagInteger))
    {
        // Not an integer texture: the slots' codes are cleared, and with none set nothing changes.
        uint64_t held = 0;
        for (uint32_t i = 0; i < 4; ++i)
            held |= (p.vertexTextureWords[i] & vMask) | (p.fragmentTextureWords[i] & pMask);
        if (held == 0)
            return;
    }
    // The new codes are built in copies, so the comparison at the end can tell a real change from
    // a rewrite of the same values.
    uint64_t vertexWords[4], pixelWords[4];
    memcpy(vertexWords, p.vertexTextureWords, sizeof vertexWords);
    memcpy(pixelWords, p.fragmentTextureWords, sizeof pixelWords);
    for (uint32_t i = 0; i < 4; ++i)
    {
        vertexWords[i] &= ~vMask;
        pixelWords[i] &= ~pMask;
    }
    if (row && (row->flags & kGLGFlagInteger))
    {
        const uint32_t internal = row->internal;
        // The classes follow the channels of the integer formats: alpha is 2, luminance 3,
        // luminance-alpha 4 and intensity 5. All the others, such as RGBA, stay at 1.
        uint32_t cls = 1;
        auto in = [internal](std::initializer_list<uint32_t> list)
        { return std::find(list.begin(), list.end(), internal) != list.end(); };
        if (in({0x8D72, 0x8D78, 0x8D7E, 0x8D84, 0x8D8A, 0x8D90}))
            cls = 2;
        else if (in({0x8D73, 0x8D79, 0x8D7F, 0x8D85, 0x8D8B, 0x8D91}))
            cls = 5;
        else if (in({0x8D74, 0x8D7A, 0x8D80, 0x8D86, 0x8D8C, 0x8D92}))
            cls = 3;
        else if (in({0x8D75, 0x8D7B, 0x8D81, 0x8D87, 0x8D8D, 0x8D93}))
            cls = 4;
        // These codes are separate from the sampler's address modes and tell GL_CLAMP (2) from
        // clamp to edge (3), which AddressMode merges.
        auto wrapCode = [](uint16_t wrap) -> uint64_t
        {
            switch (wrap)
            {
            case 0x2900: return 2;
            case 0x2901: return 1;
            case 0x812D: return 4;
            case 0x812F: return 3;
            case 0x8370: return 5;
            default: return 0;
            }
        };
        // For an alpha format that repeats in its first coordinate, at slot 2, the shift is 6:
        // word 0 gains 2 << 6 = 0x80 and word 1 gains 1 << 6 = 0x40.
        const uint64_t codes[4] = {cls, wrapCode(t->state->wrap[0]), wrapCode(t->state->wrap[1]),
                                   wrapCode(t->state->wrap[2])};
        for (uint32_t i = 0; i < 4; ++i)
        {
            if (vertexUses && vMask)
                vertexWords[i] |= codes[i] << (3 * vertexSlot);
            if (pixelUses && pMask)
                pixelWords[i] |= codes[i] << (3 * pixelSlot);
        }
        GLRContextConstantVectors* v = glrContextConstantVectors(context);
        if (v && unit < kGLRContextConstantUnits)
        {
            const KorvaTextureInfo& r = *row;
            const float bias = t->state->lodBias + glrGLState<float>(context, kGLDStateUnitLodBias + 4 * unit);
            // The first three components are float bit patterns, but the fourth is the base level
            // as a plain integer, which is why differs compares it by bits.
            const uint32_t lod[4] = {FloatBits(t->state->minLod), FloatBits(t->state->maxLod), FloatBits(bias),
                                     static_cast<uint32_t>(t->state->baseLevel)};
            uint32_t border[4];
            for (uint32_t i = 0; i < 4; ++i)
                border[i] = FloatBits(t->state->borderColor[i]);
            // One-channel integer formats (GL_R8I to GL_R32UI) lose green and blue from the
            // border. The two-channel ones that follow, up to GL_RG32UI, lose only blue.
            if (r.internal >= 0x8231 && r.internal <= 0x8236)
                border[1] = 0;
            if (r.internal >= 0x8231 && r.internal <= 0x823C)
                border[2] = 0;
            const uint32_t (*stored)[4] = v->integerTexture[unit];
            // Bit patterns differ for changed values and for NaNs: a NaN counts as different.
            auto differs = [](const uint32_t* a, const uint32_t* b, bool floats)
            {
                for (uint32_t i = 0; i < 4; ++i)
                {
                    float fa, fb;
                    memcpy(&fa, &a[i], 4);
                    memcpy(&fb, &b[i], 4);
                    if (floats && i < 3 ? !(fa == fb) : a[i] != b[i])
                        return true;
                }
                return false;
            };
            const bool lodChanged = differs(stored[0], lod, true), borderChanged = differs(stored[1], border, false);
            // The constants are stored once for the unit, while the update bits are raised
            // separately for each stage that samples it.
            if (lodChanged || borderChanged)
            {
                memcpy(v->integerTexture[unit][0], lod, sizeof lod);
                memcpy(v->integerTexture[unit][1], border, sizeof border);
                if (vertexUses)
                    update[3] |= 1u << 25;
                if (pixelUses)
                    update[3] |= 1u << 27;
            }
        }
    }
    // Change bits and flags are only ever set here, so results gather over several units and the
    // caller has to clear them beforehand.
    if (memcmp(vertexWords, p.vertexTextureWords, sizeof vertexWords) != 0)
    {
        memcpy(p.vertexTextureWords, vertexWords, sizeof vertexWords);
        update[3] |= 1u << 22;
        if (vertexChanged)
            *vertexChanged = 1;
    }
    if (memcmp(pixelWords, p.fragmentTextureWords, sizeof pixelWords) != 0)
    {
        memcpy(p.fragmentTextureWords, pixelWords, sizeof pixelWords);
        update[3] |= 1u << 24;
        if (pixelChanged)
            *pixelChanged = 1;
    }
}

void g575SetDepthTextureModeConstants(GLDContextRec* context, uint32_t mode, uint32_t unit, uint32_t group,
                                      uint32_t unitInGroup)
{
    struct Mode
    {
        uint32_t mode, code;
        float multiplier[4], addend[4];
    };
    // Each row gives the mode's code and the vectors that spread a depth value over the channels.
    // For GL_LUMINANCE a depth of 0.5 becomes (0.5, 0.5, 0.5, 1), for GL_ALPHA (0, 0, 0, 0.5).
    static const Mode kModes[] = {
        {0x1903, 4, {1, 0, 0, 0}, {0, 0, 0, 1}},
        {0x1906, 2, {0, 0, 0, 1}, {0, 0, 0, 0}},
        {0x1909, 1, {1, 1, 1, 0}, {0, 0, 0, 1}},
        {0x8049, 3, {1, 1, 1, 1}, {0, 0, 0, 0}},
    };
    const Mode* m = nullptr;
    for (const Mode& k : kModes)
        if (k.mode == mode)
            m = &k;
    GLRDrawState& d = glrDrawState(context);
    uint32_t code = 0;
    // An unknown mode is reported and its code stays 0, which still replaces the unit's old code
    // below; the stored vectors are left alone.
    if (!m)
        fprintf(stderr, "Unsupported depth texture mode: %x\n", mode);
    else
    {
        code = m->code;
        // Units beyond the constant vectors skip the upload but still get their code in the mode
        // keys.
        GLRContextConstantVectors* v = unit < kGLRContextConstantUnits ? glrContextConstantVectors(context) : nullptr;
        if (v && (memcmp(v->depthTextureMode[unit][0], m->multiplier, 16) != 0 ||
                  memcmp(v->depthTextureMode[unit][1], m->addend, 16) != 0))
        {
            memcpy(v->depthTextureMode[unit][0], m->multiplier, 16);
            memcpy(v->depthTextureMode[unit][1], m->addend, 16);
            // The stamp moves only when a vector really changed, so setting the same mode again
            // looks like no change.
            ++d.depthModeStamp;
        }
    }
    if (group < kGLRUnitGroups && unitInGroup < 16)
    {
        // Each unit has three bits in its group's word, cleared before the new code goes in. Unit
        // 5 with code 3 sets 3 << 15 = 0x18000.
        const uint64_t mask = uint64_t(7) << (3 * unitInGroup);
        d.depthModeKeys[group] = (d.depthModeKeys[group] & ~mask) | (uint64_t(code) << (3 * unitInGroup));
    }
}

void g575SetTextureSizeConstants(GLDContextRec* context, uint64_t texels, uint32_t unit)
{
    if (unit >= kGLRContextConstantUnits)
        return;
    GLRContextConstantVectors* v = glrContextConstantVectors(context);
    if (!v)
        return;
    GLRDrawState& d = glrDrawState(context);
    // Every unit 0..47 has its own bit, so a changed size on any unit invalidates the stored sizes.
    const uint64_t bit = uint64_t(1) << unit;
    const uint32_t count = static_cast<uint32_t>(texels);
    // Only a unit whose size was stored before and now differs resets the record. A unit stored
    // for the first time shows up by its new bit in sizeConstantUnits instead.
    if ((d.sizeConstantUnits & bit) && v->bufferSize[unit][0] != count)
        d.lastSizeConstantUnits = 0;
    v->bufferSize[unit][0] = count;
    v->bufferSize[unit][1] = v->bufferSize[unit][2] = v->bufferSize[unit][3] = 0;
    d.sizeConstantUnits |= bit;
}

uint32_t gldCreateSampler(GLDContextRec*, void*, void*)
{
    return 0;
}

void gldDestroySampler(GLDContextRec*, void*) {}
