// The dispatch update.
#include "Gen6/g575_state/DispatchUpdate.h"

#include <string.h>

#include <type_traits>

#include "Gen6/records/ContextRec.h"
#include "Gen6/context/Context.h"
#include "Gen6/context/Dispatch.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/device/LibraryData.h"
#include "GHAL3D/state/StateProcessor.h"
#include "Gen6/g575_shader/ProgramLoading.h"
#include "Gen6/records/ProgramContextState.h"
#include "Gen6/records/ProgramRecords.h"
#include "Gen6/records/DrawState.h"
#include "Gen6/records/TextureRec.h"
#include "Gen6/g575_state/GLStateToHal.h"
#include "Gen6/g575_state/Submission.h"
#include "Gen6/g575_state/VertexArrays.h"
#include "Gen6/submission/Flush.h"
#include "Gen6/submission/Query.h"

namespace
{

// Set in processingMode while any texture unit has failed to load. It lies within 0xFF0000, so it
// forces vertex path 2, and within 0xF70000, so it selects primitive group set 1.
constexpr uint32_t kNotResident = 0x200000;

bool Bit(uint32_t word, uint32_t bit)
{
    return (word >> bit) & 1u;
}

// Builds a mask with one bit per primitive mode, both ends included: Modes(1, 3) is 0xE. The last
// mode must be below 32.
uint32_t Modes(uint32_t first, uint32_t last)
{
    uint32_t m = 0;
    for (uint32_t i = first; i <= last; ++i)
        m |= 1u << i;
    return m;
}

// The program loading compares its serials; the change bit asks it to choose again.
uint32_t NextVariantSerial(GLDContextRec* c)
{
    // The counter belongs to the shared group, so contexts of one group draw from the same
    // sequence. gldUpdateDispatch takes the group's lock before the steps that come here.
    return c->shared ? ++c->shared->counters[kGLRCounterContext] : 0;
}

// The change bit and the new serial go together: the bit makes the program load run, and the
// serial tells it that the earlier choice is out of date. Repeated calls in one update only raise
// the serial further.
void NewVertexVariant(GLDContextRec* c, uint32_t* w)
{
    w[3] |= 1u << 22;
    glrDrawState(c).vertexVariantSerial = NextVariantSerial(c);
}

void NewFragmentVariant(GLDContextRec* c, uint32_t* w)
{
    w[3] |= 1u << 24;
    glrDrawState(c).fragmentVariantSerial = NextVariantSerial(c);
}

constexpr uint32_t kProgramLoadBits = (1u << 22) | (1u << 23) | (1u << 24) | (1u << 28) | (1u << 31);

// Declared ahead of its definition because TakeFrameworkPrograms already uses it.
template <class T>
T FrameworkB(const GLDContextRec* c, uint32_t offset);

// The framework's current program objects, taken before the programs are loaded.
void TakeFrameworkPrograms(GLDContextRec* c)
{
    // FrameworkB would answer zeros here and wipe the pointers, so the earlier ones are kept
    // instead.
    if (!c->frameworkValueB)
        return;
    GLRProgramFrameworkState& fw = c->programs.framework;
    const auto pipeline = [c](uint32_t offset)
    { return reinterpret_cast<GLDPipelineProgramRec*>(uintptr_t(FrameworkB<uint64_t>(c, offset))); };
    fw.glslProgram = reinterpret_cast<GLDProgramRec*>(uintptr_t(FrameworkB<uint64_t>(c, kGLDFrameworkGLSLProgram)));
    fw.vertexProgram = pipeline(kGLDFrameworkVertexProgram);
    fw.fragmentProgram = pipeline(kGLDFrameworkFragmentProgram);
    fw.defaultVertexProgram = pipeline(kGLDFrameworkDefaultVertexProgram);
    fw.fixedFragmentProgram = pipeline(kGLDFrameworkFixedFragmentProgram);
    fw.fixedVertexProgram = pipeline(kGLDFrameworkFixedVertexProgram);
}

// The GL state that program loading folds into the variant keys.
void TakeFrameworkProgramState(GLDContextRec* c, const uint8_t* state)
{
    GLRProgramFrameworkState& fw = c->programs.framework;
    fw.clampVertexColor = state[kGLDStateVertexColorClamp];
    fw.clampSecondaryColor = state[kGLDStateVertexColorClamp + 1];
    fw.programPointSize = state[kGLDStateProgramPointSize];
    fw.pointSprite = state[kGLDStatePointSmooth + 1];
    fw.pointSpriteReplace = state[kGLDStatePointSpriteReplace];
    // The fragment colour matters without a colour write under the alpha test and alpha to coverage;
    // a buffer with any channel written needs the vertex outputs.
    fw.positionOnlyBlocks[0] = state[kGLDStateAlphaTest];
    fw.positionOnlyBlocks[1] = state[kGLDStateMultisampleFlags + 1];
    memcpy(fw.bufferMasks, state + kGLDStateColorMasks, sizeof fw.bufferMasks);
}

// Points at the four group descriptors in the framework's own memory. g575UpdatePrimitiveGroups
// writes them and g575ChoosePrimitiveGroup reads them back; null without that memory.
uint32_t* FrameworkGroups(GLDContextRec* c)
{
    if (!c->frameworkValueB)
        return nullptr;
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(c->frameworkValueB) + kGLDFrameworkPrimitiveGroups);
}

template <class F>
uint64_t SlotValue(F f)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(f));
}

// Copies a value out of the framework's memory by byte offset, so neither alignment nor the type
// stored there matters. Without that memory the answer is a zero value.
template <class T>
T FrameworkB(const GLDContextRec* c, uint32_t offset)
{
    T v{};
    if (c->frameworkValueB)
        memcpy(&v, static_cast<const uint8_t*>(c->frameworkValueB) + offset, sizeof v);
    return v;
}

constexpr uint32_t kMaxUnitGroups = 3; // the unit tables hold 48 units
constexpr uint16_t kDepthComponent = 0x1902, kDepthStencil = 0x84F9;
constexpr uint16_t kRGB8Snorm = 0x8F96, kRGB16Snorm = 0x8F9A;

// The changed texture units: loaded, their texture-dependent key and constant state taken over, the
// remapped sampler slots given out; answers whether the not-resident bit changed.
bool UpdateTextureUnits(GLDContextRec* c, uint32_t* w)
{
    GLRDrawState& d = glrDrawState(c);
    GLRProgramContextState& p = c->programs;
    const GLRNeighbourServices& n = glrNeighbourServices();
    // One bit per unit within a group, and the same mask is applied to every group. It must not be
    // zero, because __builtin_clz below has no defined result for zero; the caller tests this.
    const uint32_t mask = w[1] & 0xFFFFu;
    // The framework's group count is a byte; only three groups of 16 units exist.
    const uint32_t frameworkGroups = FrameworkB<uint8_t>(c, kGLDFrameworkUnitGroups);
    // Brings the count into 1 to 3, the size of the tables: 0 becomes 1 and 5 becomes 3.
    const uint32_t groups = frameworkGroups == 0 ? 1 : (frameworkGroups > kMaxUnitGroups ? kMaxUnitGroups : frameworkGroups);
    // Three vertex words followed by three fragment words. Each word serves one group, with four
    // bits for each of its 16 units.
    uint64_t targets[2 * kMaxUnitGroups] = {};
    for (uint32_t g = 0; g < kMaxUnitGroups; ++g)
    {
        targets[g] = FrameworkB<uint64_t>(c, kGLDFrameworkVertexTargets + 8 * g);
        targets[kMaxUnitGroups + g] = FrameworkB<uint64_t>(c, kGLDFrameworkFragmentTargets + 8 * g);
    }
    // Repeats the mask for each group: mask 0x5 with two groups gives 0x50005.
    uint64_t unitsOfMask = 0;
    for (uint32_t g = 0; g < groups; ++g)
        unitsOfMask |= uint64_t(mask) << (16 * g);
    // Only the units being reloaded lose their old failure mark. A unit outside the mask that
    // failed earlier still counts in the residency test below.
    d.failedUnits &= ~unitsOfMask;
    if (n.loadCurrentTextures)
        n.loadCurrentTextures(c, mask, targets);
    else
        d.failedUnits |= unitsOfMask; // no texture code: nothing can be made resident

    bool modeChange = false;
    // The bit is flipped only when it disagrees with failedUnits, so the exclusive or always
    // brings the two into agreement. The answer lets the caller choose the primitive groups again.
    if (((c->processingMode & kNotResident) != 0) != (d.failedUnits != 0))
    {
        c->processingMode ^= kNotResident;
        w[3] |= 1u << 24;
        modeChange = true;
    }

    p.samplerRemapFlag = frameworkGroups > 1;
    // The loop runs up to the highest changed unit and also passes unchanged ones, which may need
    // sampler slots: mask 0x12 gives 4, so units 0 to 4 of each group are visited.
    const uint32_t highest = 31 - static_cast<uint32_t>(__builtin_clz(mask));
    // This value and the next are kept so that the tests after the loop can see what the whole
    // pass changed.
    const uint64_t depthBefore = p.depthTextureUnitMask;
    const uint32_t keyFlagsBefore = d.keyFlagUnits;
    uint8_t newVertex = 0, newFragment = 0;
    uint32_t vertexSlot = 0, fragmentSlot = 0;
    // Starts from the last result so that units outside the mask keep their bit.
    uint64_t snorm = d.lastSnormUnits;
    for (uint32_t g = 0; g < groups; ++g)
        for (uint32_t bit = 0; bit <= highest; ++bit)
        {
            const uint32_t unit = 16 * g + bit;
            const uint64_t unitBit = uint64_t(1) << unit;
            // 255 marks a unit without a slot, and it stays so when remapping is off.
            p.vertexSamplerRemap[unit] = p.fragmentSamplerRemap[unit] = 255;
            // A value below 11 means the stage uses the unit. In a word ending in 0xB3, unit 0
            // holds 3 and is used, while unit 1 holds 11 and is not.
            const bool vertexUses = ((targets[g] >> (4 * bit)) & 0xF) < 11;
            const bool fragmentUses = ((targets[kMaxUnitGroups + g] >> (4 * bit)) & 0xF) < 11;
            if (mask & (1u << bit))
            {
                // For units 32 to 47 the bit is 0, so the clear and the set below both do nothing.
                const uint32_t keyBit = unit < 32 ? 1u << unit : 0u; // the key holds units 0-31
                d.keyFlagUnits &= ~keyBit;
                if (GLDTextureRec* t = d.boundTextures[unit])
                {
                    // The key flag is the clamp flag the texture load keeps (GL_CLAMP emulated).
                    if (t->clampRectangle)
                        d.keyFlagUnits |= keyBit;
                    // A rectangle texture's constant pair, 1/width and 1/height: the unit's rectangle
                    // scale, whose z and w stay 1 so that a projective or depth coordinate keeps them.
                    GLRContextConstantVectors* v =
                        t->rectangle && unit < kGLRContextConstantUnits ? glrContextConstantVectors(c) : nullptr;
                    // Compared first so that the constants are marked as changed only when the
                    // scale really differs.
                    if (v && (v->rectangleScale[unit][0] != t->reciprocalWidth ||
                              v->rectangleScale[unit][1] != t->reciprocalHeight))
                    {
                        v->rectangleScale[unit][0] = t->reciprocalWidth;
                        v->rectangleScale[unit][1] = t->reciprocalHeight;
                        v->rectangleScale[unit][2] = v->rectangleScale[unit][3] = 1.0f;
                        w[3] |= 1u << 27;
                    }
                    // The two slot counters are passed before this unit takes its own slots, so
                    // under remapping they hold the numbers it will get if a stage uses it.
                    if (n.updateIntegerTexture)
                        n.updateIntegerTexture(c, t, w, unit, &newVertex, &newFragment, vertexSlot, fragmentSlot, g, bit);
                    const GLDTextureStateRec* state = t->state;
                    const uint16_t format = state ? state->baseFormat : 0;
                    if (format == kDepthComponent || format == kDepthStencil)
                    {
                        p.depthTextureUnitMask |= unitBit;
                        if (n.setDepthTextureModeConstants)
                            n.setDepthTextureModeConstants(c, state->depthMode, unit, g, bit);
                        // The compare mode fills the low half and the function the high half: mode
                        // 0x884E with function 0x0203 gives 0x0203884E.
                        d.depthCompare[unit][0] = uint32_t(state->compareMode) | uint32_t(state->compareFunc) << 16;
                        d.depthCompare[unit][1] = 0;
                        // When the stamp and all three key words match the last ones, no constants
                        // are marked.
                        bool changed = d.depthModeStamp != d.lastDepthModeStamp;
                        for (uint32_t k = 0; k < kMaxUnitGroups; ++k)
                            changed = changed || d.depthModeKeys[k] != d.lastDepthModeKeys[k];
                        if (changed)
                        {
                            d.lastDepthModeStamp = d.depthModeStamp;
                            memcpy(d.lastDepthModeKeys, d.depthModeKeys, sizeof d.lastDepthModeKeys);
                            // Bit 25 is raised for the vertex variant and bit 27 for the fragment
                            // variant, and only if the bound variant has depth texture units. A
                            // newly loaded depth mode is of no interest to the others.
                            if (p.vertexVariant && p.vertexVariant->depthTextureUnitMask)
                                w[3] |= 1u << 25;
                            if (p.fragmentVariant && p.fragmentVariant->depthTextureUnitMask)
                                w[3] |= 1u << 27;
                        }
                    }
                    else
                        p.depthTextureUnitMask &= ~unitBit;
                    // Only a buffer texture that has a buffer behind it gets a size constant,
                    // counted in texels.
                    if (state && (state->flags & kGLDTextureTargetMask) == kGLDTargetBuffer && t->levelData &&
                        t->levelData->buffer)
                    {
                        if (n.setTextureSizeConstants)
                            n.setTextureSizeConstants(c, t->bufferTexels, unit);
                        if (d.sizeConstantUnits != d.lastSizeConstantUnits)
                        {
                            d.lastSizeConstantUnits = d.sizeConstantUnits;
                            if (p.vertexVariant && p.vertexVariant->bufferSizeUnitMask)
                                w[3] |= 1u << 25;
                            if (p.fragmentVariant && p.fragmentVariant->bufferSizeUnitMask)
                                w[3] |= 1u << 27;
                        }
                    }
                    const uint16_t internal = state ? state->internalFormat : 0;
                    if (internal == kRGB8Snorm || internal == kRGB16Snorm)
                        snorm |= unitBit;
                    else
                        snorm &= ~unitBit;
                }
            }
            // Slots are handed out without gaps across the groups, to unchanged units too. If the
            // vertex stage uses just units 0, 3 and 16 and the loop reaches bit 3, they get slots
            // 0, 1 and 2.
            if (p.samplerRemapFlag)
            {
                if (vertexUses)
                    p.vertexSamplerRemap[unit] = static_cast<uint8_t>(vertexSlot++);
                if (fragmentUses)
                    p.fragmentSamplerRemap[unit] = static_cast<uint8_t>(fragmentSlot++);
            }
        }

    if (snorm != d.lastSnormUnits)
    {
        d.lastSnormUnits = snorm;
        p.rgbSnormUnitMask = static_cast<uint32_t>(snorm);
        for (uint32_t g = 0; g < groups; ++g)
        {
            // A group whose target word is zero asks for nothing.
            if (targets[g])
                NewVertexVariant(c, w);
            if (targets[kMaxUnitGroups + g])
                NewFragmentVariant(c, w);
        }
    }
    // The exclusive or finds units that turned into or out of depth textures, and shadowUnitMask
    // keeps those that matter. Before 0x3 and after 0x6 differ in 0x5, so a shadow mask of 0x4
    // asks for a new variant. If bit 24 is already set, this test adds nothing.
    if (!Bit(w[3], 24) && ((depthBefore ^ p.depthTextureUnitMask) & p.shadowUnitMask))
        NewFragmentVariant(c, w);
    if (d.keyFlagUnits != keyFlagsBefore)
    {
        p.clampEmulationMask = static_cast<uint16_t>(d.keyFlagUnits);
        NewFragmentVariant(c, w);
        NewVertexVariant(c, w);
    }
    // The flags gather requests from all units, so each stage is asked at most once here.
    if (newVertex)
        NewVertexVariant(c, w);
    if (newFragment)
        NewFragmentVariant(c, w);
    return modeChange;
}

} // namespace

// Sorts the 14 primitive modes into up to four descriptors, each with a kind that
// g575ChoosePrimitiveGroup acts on: 2 is point emulation, 3 sets mode bit 0x400, 4 sets 0x80000
// and 1 sets neither. The tests run in order of priority. With mode 0, P set and both faces
// filled, the set is 0x40: points get kind 2, modes 1 to 9 kind 1 and modes 10 to 13 kind 3.
GLRPrimitiveGroups glrChoosePrimitiveGroups(uint32_t mode, bool P, bool anyFacePoint, bool bothFacesFill, bool gen575)
{
    const uint32_t A = kGLRGroupTagA, B = kGLRGroupTagB;
    // Rows that a set does not fill stay zero, and a zero descriptor matches no primitive.
    GLRPrimitiveGroups g = {};
    auto set = [&g](uint32_t id, std::initializer_list<std::pair<uint32_t, uint8_t>> rows)
    {
        g.id = id;
        uint32_t i = 0;
        for (const auto& r : rows)
        {
            g.descriptors[i] = r.first;
            g.kinds[i] = r.second;
            ++i;
        }
    };
    // The masks 0xF70000 and 0xFBFF leave out 0x80000 and 0x400, the two bits that
    // g575ChoosePrimitiveGroup sets from the result. Counting them would let one choice change the
    // next.
    if (mode & 0xF70000u)
        set(1, {{A | Modes(0, 13), 1}});
    else if ((mode & 0xFBFFu) && !P)
        set(2, {{A | Modes(0, 13), 1}});
    else if ((mode & 0xFBFFu) && anyFacePoint)
        set(8, {{A | Modes(1, 3) | Modes(10, 11), 1}, {B | 1u | Modes(4, 9) | Modes(12, 13), 4}});
    else if (mode & 0xFBFFu)
        set(4, {{A | Modes(1, 13), 1}, {B | 1u, 4}});
    else if (!P && (!gen575 || bothFacesFill))
        set(0x10, {{A | Modes(0, 9), 1}, {A | Modes(10, 13), 3}});
    else if (!P)
        set(0x20, {{A | Modes(0, 3), 1}, {A | Modes(4, 13), 3}});
    else if (anyFacePoint)
        set(0x100, {{A | Modes(1, 3), 1}, {B | 1u, 2}, {A | Modes(10, 11), 3}, {B | Modes(4, 9) | Modes(12, 13), 4}});
    else if (bothFacesFill)
        set(0x40, {{A | Modes(1, 9), 1}, {B | 1u, 2}, {A | Modes(10, 13), 3}});
    else
        set(0x80, {{A | Modes(1, 3), 1}, {B | 1u, 2}, {A | Modes(4, 13), 3}});
    return g;
}

void glrLoadCurrentQueries(GLDContextRec* c)
{
    GLRQueryState* q = c->sync.query;
    if (!q)
        return; // no query was ever made
    // A conditional-render query begun below takes the framework's current mode.
    q->conditionalMode = glrGLState<uint16_t>(c, kGLDStateConditionalRenderMode);
    for (uint32_t t = 0; t < kGLRQueryKinds; ++t)
    {
        GLDQueryRec* n = glrGLState<GLDQueryRec*>(c, kGLDStateCurrentQueries + 8 * t);
        // The same query is still current, so it keeps running without a break.
        if (n == q->active[t])
            continue;
        // While a query runs, its state holds the kind it runs on. A query moving from kind 1 to
        // kind 0 is ended on 1 and then begun on 0 in the same pass.
        if (n && n->state < kGLRQueryKinds && n->state != t)
        {
            // Current on another target: it ends there first.
            const uint32_t other = n->state;
            glrEndQuery(c, n, other);
            n->state = kGLRQueryIdle;
            // Without this the loop would find the moved query in its old slot when it gets there,
            // and would end it again.
            if (q->active[other] == n)
                q->active[other] = nullptr;
        }
        // The outgoing query ends before the incoming one begins, so a kind has one running query
        // at a time.
        if (GLDQueryRec* o = q->active[t])
        {
            glrEndQuery(c, o, t);
            o->state = kGLRQueryIdle;
            q->active[t] = nullptr;
        }
        if (n)
        {
            glrBeginQuery(c, n, t);
            n->state = t;
            q->active[t] = n;
        }
    }
}

// Answers 1 when a different group set was chosen. The caller then reports it in the result and
// has the current primitive's kind chosen again.
uint32_t g575UpdatePrimitiveGroups(GLDContextRec* c)
{
    GLRDrawState& d = glrDrawState(c);
    // True for smooth points that are not point sprites.
    const bool P = glrGLState<uint8_t>(c, kGLDStatePointSmooth) && !glrGLState<uint8_t>(c, kGLDStatePointSmooth + 1);
    const uint16_t front = glrGLState<uint16_t>(c, kGLDStatePolygonModes);
    const uint16_t back = glrGLState<uint16_t>(c, kGLDStatePolygonModes + 2);
    // 0x1B00 is GL_POINT and 0x1B02 is GL_FILL. One face in point mode is enough for the third
    // argument, but the fourth needs both faces filled.
    const GLRPrimitiveGroups g =
        glrChoosePrimitiveGroups(c->processingMode, P, front == 0x1B00 || back == 0x1B00,
                                 front == 0x1B02 && back == 0x1B02, (c->deviceFlags & kGLRDeviceGen6) == 0);
    // Each id stands for one fixed list of descriptors and kinds, so an equal id means there is
    // nothing to write.
    if (g.id == c->hw.primitiveGroupId)
        return 0;
    c->hw.primitiveGroupId = g.id;
    uint32_t* out = FrameworkGroups(c);
    for (uint32_t i = 0; i < 4; ++i)
    {
        if (out)
            out[i] = g.descriptors[i];
        // Kinds and descriptors share an index, which is how the later lookup gets from a matching
        // descriptor to its kind.
        d.groupKinds[i] = g.kinds[i];
    }
    return 1;
}

void g575ChoosePrimitiveGroup(GLDContextRec* c)
{
    GLRDrawState& d = glrDrawState(c);
    uint32_t* w = d.changeWords;
    // The primitive mode is held as a single bit and not as a number, so it can be tested directly
    // against the descriptors.
    const uint32_t bit = glrGLState<uint32_t>(c, kGLDStatePrimitiveMode);
    const uint32_t* groups = FrameworkGroups(c);
    uint8_t kind = 0;
    // The mask 0x3FFF limits the match to the 14 mode bits and so keeps the group tag out of it.
    // The first match wins; with none, kind stays 0 and both processing bits keep their values.
    for (uint32_t i = 0; groups && i < 4; ++i)
        if (groups[i] & bit & 0x3FFFu)
        {
            kind = d.groupKinds[i];
            break;
        }
    // Raises the change bit only when the mode bit really flips, so drawing the same kind again
    // causes no program load. The words may be null, as changeWords is set only during an update.
    auto setMode = [c, w](uint32_t modeBit, bool on, uint32_t changeBit)
    {
        const bool was = (c->processingMode & modeBit) != 0;
        if (was == on)
            return;
        c->processingMode = on ? c->processingMode | modeBit : c->processingMode & ~modeBit;
        if (w)
            w[3] |= 1u << changeBit;
    };
    uint8_t emulation = 0;
    if (kind == 1 || kind == 2)
    {
        setMode(0x400, false, 22);
        setMode(0x80000, false, 24);
        // Kind 2 differs from kind 1 only in this flag.
        emulation = kind == 2;
    }
    else if (kind == 3)
    {
        setMode(0x400, true, 22);
        setMode(0x80000, false, 24);
    }
    else if (kind == 4)
    {
        setMode(0x400, false, 22);
        setMode(0x80000, true, 24);
    }
    // The flag is part of the variant keys, so a flip needs new variants for both stages.
    if (emulation != d.pointEmulation)
    {
        d.pointEmulation = emulation;
        c->programs.pointSmoothing = emulation; // key bit 9 of the program variants
        if (w)
        {
            NewVertexVariant(c, w);
            NewFragmentVariant(c, w);
            w[0] |= 1u << 22;
        }
    }
}

// Stops the build if the signature drifts from the declared function type.
static_assert(std::is_same_v<decltype(&gldUpdateDispatch), GLDUpdateDispatchFunc>);

// Brings textures, queries, framebuffer, primitive groups, programs, vertex arrays and hardware
// state up to date, in that order. Earlier steps raise bits in w that later steps test, so moving
// a step ahead of one that feeds it would lose the change for this update. The return value
// collects result bits for the caller; without change words nothing is done and it is 0.
uint32_t gldUpdateDispatch(GLDContextRec* c, uint64_t* dispatch, uint32_t* w)
{
    GLRDrawState& d = glrDrawState(c);
    if (!w)
        return 0;
    // Lent to helpers that do not receive w, such as MarkVertexProgramToLoad. The words belong to
    // the caller, so both pointers are cleared again before the return.
    d.changeWords = w;
    c->programs.updateWords = w;
    // The framework's words the program paths read.
    if (c->frameworkValueA)
    {
        const uint8_t* state = static_cast<const uint8_t*>(c->frameworkValueA);
        // The clip plane mask and depth clamp are kept as pointers and read when needed, while
        // TakeFrameworkProgramState copies its values now.
        c->programs.glClipPlaneMask = reinterpret_cast<const uint32_t*>(state + kGLDStateClipPlaneMask);
        c->programs.glDepthClamp = state + kGLDStateDepthClamp;
        c->programs.framework.stateRecord = state;
        TakeFrameworkProgramState(c, state);
    }
    if (w[3] & kProgramLoadBits)
        TakeFrameworkPrograms(c);
    // Held through the hardware update, since the variant serials come from the shared group. The
    // answer is handed back to glrUnlockShared at the end.
    const bool locked = c->shared && glrLockShared(c->shared);
    uint32_t result = 0;
    bool modeChange = false;
    const GLRNeighbourServices& n = glrNeighbourServices();

    if ((w[1] & 0xFFFFu) && UpdateTextureUnits(c, w))
        modeChange = true;
    if (w[3] & ((1u << 12) | (1u << 15) | (1u << 29) | (1u << 31)))
    {
        // Runs before the primitive group step because a mode change must lead to a new group
        // choice in the same update.
        if (Bit(w[3], 31) && glrHandleProcessingModeChange(c))
            modeChange = true;
        if (Bit(w[3], 15))
            glrLoadCurrentQueries(c);
        if (Bit(w[3], 29))
        {
            if (GHAL3D::CPublicStateProcessor* sp = glrStateProcessor(c))
            {
                sp->SetTwoSidedColorEnable(glrGLState<uint8_t>(c, kGLDStateTwoSidedColor) != 0);
                sp->SetUsePointWidthState(glrGLState<uint8_t>(c, kGLDStateProgramPointSize) == 0);
            }
            // Point emulation is part of the variant keys, and this state change asks both stages
            // to choose again while it is on.
            if (d.pointEmulation)
            {
                NewFragmentVariant(c, w);
                NewVertexVariant(c, w);
            }
        }
        if (Bit(w[3], 12))
            NewVertexVariant(c, w);
    }
    if ((w[0] & ((1u << 7) | (1u << 22) | (1u << 23) | (1u << 30))) || modeChange)
    {
        // The framebuffer code chooses the current draw target.
        if (Bit(w[0], 30) && n.loadCurrentFramebuffer)
        {
            // Only gaining or losing a framebuffer matters here; going from one to another asks
            // for nothing at this point.
            const bool hadFramebuffer = c->drawFramebuffer != nullptr;
            n.loadCurrentFramebuffer(c);
            if (hadFramebuffer != (c->drawFramebuffer != nullptr))
                NewFragmentVariant(c, w);
        }
        if (Bit(w[0], 30) || Bit(w[0], 7))
        {
            // One bit per draw buffer that has an entry: buffers 0 and 2 give 0x5.
            uint16_t mask = 0;
            for (uint32_t i = 0; i < 8; ++i)
                if (glrDrawBufferEntry(c, i))
                    mask |= 1u << i;
            d.singleTarget = 0;
            // Without a colour buffer the mask becomes 1 with singleTarget set if a listed
            // drawable code or an enabled depth or stencil attachment is found. Otherwise it
            // becomes 0x100, which no set of eight buffers can produce.
            if (mask == 0)
            {
                const uint32_t code = c->drawableModeWord & 0x17000000u;
                GLRDrawFramebufferView v;
                // The view is read only after glrDescribeDrawFramebuffer has answered true, so the
                // order of this condition matters.
                const bool framebufferDepth =
                    glrDescribeDrawFramebuffer(c, &v) &&
                    ((v.depth && (v.attachmentFlags & kGLRAttachmentDepthEnabled)) ||
                     (v.stencil && (v.attachmentFlags & kGLRAttachmentStencilEnabled)));
                if (code == 0x01000000u || code == 0x02000000u || code == 0x03000000u || code == 0x04000000u ||
                    code == 0x07000000u || code == 0x10000000u || framebufferDepth)
                {
                    mask = 1;
                    d.singleTarget = 1;
                }
                else
                    mask = 0x100;
            }
            if (mask != d.drawBufferMask)
            {
                d.drawBufferMask = mask;
                NewFragmentVariant(c, w);
            }
        }
        if (Bit(w[0], 22))
            NewFragmentVariant(c, w);
        if (Bit(w[0], 22) || Bit(w[0], 23) || modeChange)
            if (g575UpdatePrimitiveGroups(c))
            {
                // The kind of the current primitive came from the old descriptors, and this bit
                // has it looked up again below.
                w[1] |= 1u << 31;
                result |= 0x20;
            }
    }
    // The compare keeps an unchanged mask from costing a new variant.
    if ((w[2] & 0xFF000000u) && c->programs.clipPlaneMask != glrGLState<uint32_t>(c, kGLDStateClipPlaneMask))
    {
        c->programs.clipPlaneMask = glrGLState<uint32_t>(c, kGLDStateClipPlaneMask);
        NewVertexVariant(c, w);
    }
    if (Bit(w[1], 31))
        g575ChoosePrimitiveGroup(c);
    if ((c->programs.positionOnly != 0) != g575_CanUsePosOnlyVS(c))
        NewVertexVariant(c, w); // the program load takes the flag
    {
        GLDProgramRec* glsl = c->programs.framework.glslProgram;
        const GLDProgramInfoRec* info = glrProgramInfo(glsl);
        const GLDProgramStateRec* state = glrProgramState(glsl);
        // The buffers are made ready ahead of the program load. On success the program's change
        // flag is cleared; on failure it stays set, so the next update tries again.
        if (info && info->uniformBlockWords[0] &&
            ((state && (state->changeFlags & kGLRProgramUniformBuffersChanged)) || Bit(w[1], 17)))
            glrLoadSysUniformBufferObjects(c, glsl);
    }
    bool descriptorUpdate = false;
    // Tested only now, so that every variant request made above is served in this same update.
    if (w[3] & kProgramLoadBits)
    {
        if (n.loadPrograms)
            n.loadPrograms(c, w);
        if (c->programs.vertexVariant)
            SetGHALVertexShaderOutputSpace(c, (c->processingMode & 0xFFFFFFu) == 0, d.guardBand);
        if (n.updateVertexDescriptor)
            n.updateVertexDescriptor(c);
        d.vertexDescriptorChanged = 1;
        d.arrayDescriptorChanged = 1;
        descriptorUpdate = true;
        // Result bits left pending are handed over once and then cleared.
        result |= c->pendingResult | 2;
        c->pendingResult = 0;
    }
    // The array descriptor is derived from the vertex descriptor, so it must follow any change
    // made to that one by the program load.
    if (Bit(w[3], 20) || descriptorUpdate)
    {
        updateArrayDescriptorFromVertexDescriptor(c);
        result |= 2;
    }
    // Bit 22 may have been set as late as the program load, when a variant was bound.
    if (Bit(w[3], 20) || Bit(w[3], 22) || Bit(w[3], 28))
    {
        glrLoadCurrentVertexArray(c);
        // The table gets a function that does nothing when there is no current vertex array.
        if (dispatch)
            dispatch[kGLRSlotRenderVertexArray] = glrCurrentVertexArray(c) ? SlotValue(&glrRenderVertexArray)
                                                                           : SlotValue(&glrNoopRenderVertexArray);
    }

    // The low 24 bits choose the vertex path: none set gives 0, bits only in the low 16 give 1,
    // and any of bits 16 to 23 gives 2. So 0x400 leads to path 1 and 0x200000 to path 2.
    const uint32_t mode = c->processingMode & 0xFFFFFFu;
    const uint8_t previous = d.vertexPath;
    if (mode == 0)
    {
        d.hardwarePath = 1;
        d.attributeMask = 0;
        result |= 5;
        // Entering or leaving path 2 raises three change bits, while a switch between paths 0 and
        // 1 needs only bit 23. Staying on the same path raises none.
        if (previous == 2)
            w[0] |= (1u << 0) | (1u << 22) | (1u << 23);
        else if (previous == 1)
            w[0] |= 1u << 23;
        d.vertexPath = 0;
    }
    else if ((mode & 0xFF0000u) == 0)
    {
        d.hardwarePath = 0;
        d.attributeMask = c->programs.vertexVariant
                              ? c->programs.vertexVariant->attributeMask
                              : 0;
        d.fromVertexDescriptor = d.fromArrayDescriptor = 0;
        // Result bits 0 and 2 follow the path: both set on path 0, only bit 2 on path 1 and
        // neither on path 2.
        result = (result | 4) & ~1u;
        if (previous == 2)
            w[0] |= (1u << 0) | (1u << 22) | (1u << 23);
        else if (previous == 0)
            w[0] |= 1u << 23;
        d.vertexPath = 1;
    }
    else
    {
        d.hardwarePath = 0;
        d.attributeMask = 0;
        result &= ~5u;
        if (previous != 2)
            w[0] |= (1u << 0) | (1u << 22) | (1u << 23);
        d.vertexPath = 2;
    }
    if (d.fromVertexDescriptor)
        d.attributeMaskUsed = d.attributeMask;

    // Comes after the path choice because that step still adds bits to w[0].
    glrUpdateHardwareState(c, w, 1);
    if (Bit(w[0], 7) && dispatch)
        glrUpdateSwapFlushFinishFuncs(c, static_cast<int32_t>(c->framebuffers.selectedColor[0]), dispatch);
    if (c->shared)
        glrUnlockShared(c->shared, locked);
    d.changeWords = nullptr;
    c->programs.updateWords = nullptr;
    return result;
}
