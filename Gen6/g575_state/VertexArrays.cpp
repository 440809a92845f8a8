// Vertex arrays drawn by the plug-in.
#include "Gen6/g575_state/VertexArrays.h"

#include <new>
#include <type_traits>

#include "GHAL3D/state/StateProcessor.h"
#include "Gen6/buffers/BufferObject.h"
#include "Gen6/context/Context.h"
#include "Gen6/context/Integer.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/device/LibraryData.h"
#include "Gen6/g575_shader/Program.h"
#include "Gen6/records/ProgramRecords.h"
#include "Gen6/records/DrawState.h"
#include "Gen6/g575_state/GLStateToHal.h"
#include "Gen6/g575_state/Submission.h"
#include "Gen6/submission/Fence.h"
#include "Gen6/submission/Flush.h"
#include "Gen6/submission/KernelObject.h"
#include "kstd/GfxMem.h"

namespace
{

// A null base yields a zero value, so a record without arrayState or bindings reads as having
// nothing enabled, bound or changed. The copy goes through memcpy, so the offset needs no
// particular alignment.
template <class T>
T Read(const void* base, uint32_t offset)
{
    T v{};
    if (base)
        memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof v);
    return v;
}

// The offset is in bytes: attribute a's buffer pointer sits at 8 * a, and the element buffer has
// an offset of its own. The result is null when the record has no binding table.
GLDBufferRec* Binding(const GLRVertexArrayRec* r, uint32_t offset)
{
    return Read<GLDBufferRec*>(r->bindings, offset);
}

// Attributes with an enabled buffer-object array (bit a = attribute a).
uint64_t ArrayMask(const GLRVertexArrayRec* r)
{
    const uint64_t enabled = Read<uint64_t>(r->arrayState, kGLDArrayEnabledMask);
    const uint64_t buffers = Read<uint64_t>(r->arrayState, kGLDArrayBufferMask);
    // Attribute a is bit a + 8 in both masks. With enabled 0x300 and buffers 0x100, the AND leaves
    // 0x100 and the shift gives 1, so attribute 0 counts and attribute 1, which has no buffer,
    // does not.
    return ((enabled & buffers) >> 8) & kGLRArrayAttributeMask;
}

// Attributes with an enabled array, with or without a buffer object (bit a = attribute a).
uint64_t EnabledArrays(const GLRVertexArrayRec* r)
{
    return (Read<uint64_t>(r->arrayState, kGLDArrayEnabledMask) >> 8) & kGLRArrayAttributeMask;
}

// True when the plug-in must leave vertex arrays alone. A context without shared state counts as
// integer702 being 0, so that alone does not disable them.
bool Disabled(GLDContextRec* c)
{
    const auto* state = static_cast<const VertexArrayState*>(c->hw.vertexArrayState);
    const uint64_t i702 = c->shared ? c->shared->integer702 : 0;
    return !state || !state->gen6 || i702 == 1 || i702 == 2;
}

// Slot 0 is cleared through its state word and flagged for rebinding, while other slots just lose
// their buffer. The slot number comes from a bit position in a 64-bit mask, so it is checked
// against the table before the record pointer is dropped.
void ReleaseSlot(GHAL3D::CPublicStateProcessor& sp, GLRDrawState& d, uint32_t slot)
{
    if (slot == 0)
    {
        sp.SetVertexBufferState(0, 0);
        d.slot0Rebind = 1;
    }
    else
        sp.SetVertexBuffer(slot, nullptr);
    if (slot < kGLRVertexSlots)
        d.slotRecords[slot] = nullptr;
}

void ClearIndexBuffer(GHAL3D::CPublicStateProcessor& sp)
{
    sp.SetIndexBuffer(nullptr);
    sp.SetIndexBufferAddressOffset(0);
    sp.SetIndexBufferFormat(0);
}

} // namespace

// gen6 starts at 0, so Disabled holds for this state until genxInitializeVertexArrayState has
// looked at the device flags.
VertexArrayState::VertexArrayState()
    : gen6(0), vertexBuffers(kGLRVertexBinding), elementBuffers(kGLRIndexBinding),
      indexData(kGLRIndexBinding, kGLRIndexBlockBytes), currentValues(kGLRVertexBinding, kGLRCurrentValueBlockBytes)
{
}

VertexArrayState::~VertexArrayState() = default;

// Unpacks attribute a's fixed-size record from arrayState. Each field reads as 0 if arrayState is
// null.
GLRArrayAttribute glrArrayAttribute(const GLRVertexArrayRec* r, uint32_t a)
{
    const uint32_t at = kGLDArrayRecordBytes * a;
    return {Read<uint64_t>(r->arrayState, at), Read<uint32_t>(r->arrayState, at + 8),
            Read<uint32_t>(r->arrayState, at + 16), Read<uint16_t>(r->arrayState, at + 20),
            Read<uint8_t>(r->arrayState, at + 22)};
}

// Returns false and leaves *out untouched for an unknown kind or an index out of range, and
// callers rely on that to keep the previous kind. The second value is the first plus 8, except for
// kinds 17 and 18, which both use 63.
bool glrAttributeKind(uint32_t kind, uint32_t n, GLRAttributeKind* out)
{
    switch (kind)
    {
    case 1:
        *out = {0, 8, 1, 0, 0};
        return true;
    case 4:
        *out = {1, 9, 6, 0, 400};
        return true;
    // Just the low bit of n matters here and in kind 3: it selects another usage code, while the
    // attribute and the current-value offset stay the same.
    case 2:
        *out = {2, 10, (n & 1) ? 17u : 12u, 0, 384};
        return true;
    case 3:
        *out = {3, 11, (n & 1) ? 18u : 13u, 0, 416};
        return true;
    case 5:
        *out = {5, 13, 14, 0, 448};
        return true;
    case 14:
        *out = {6, 14, 7, 0, 452};
        return true;
    // Current values are 16 bytes apart. Index 7 starts at 112 and ends at 128, exactly where kind
    // 9 begins, so a larger index would run into the next group.
    case 7:
        if (n >= 8)
            return false;
        *out = {16 + n, 24 + n, 8, n, 16 * n};
        return true;
    // Index 15 gives attribute 39 and offset 368, which ends at 384, where kind 2's value starts.
    case 9:
        if (n >= 16)
            return false;
        *out = {24 + n, 32 + n, 0, 0, 128 + 16 * n};
        return true;
    case 17:
        *out = {53, 63, 25, 0, 0};
        return true;
    case 18:
        *out = {55, 63, 27, 0, 464};
        return true;
    default:
        return false;
    }
}

// Must count the way genxUpdateVertexArrayState numbers elements, or the capacity check in
// glrLoadSysVertexBufferObjects no longer matches what gets set. Declarations of kinds 1, 7 and 9
// give 3: element 0 for the first, then 1 and 2. inputDeclarations must not be null when the count
// is above zero.
uint32_t glrVertexElementsNeeded(const ShaderInfoRec* vertex)
{
    // Element 0 is the position's; the others count up from 1, as genxUpdateVertexArrayState sets them.
    uint32_t next = 1;
    GLRAttributeKind kind = {};
    bool haveKind = false;
    for (uint32_t i = 0; i < vertex->inputDeclarationCount; ++i)
    {
        GLRAttributeKind k;
        // Each declaration is two words: the kind is in bits 10 to 14 of the first, the index in
        // the low seven bits of the second. A first word of 0x1C00 is kind 7.
        if (glrAttributeKind((vertex->inputDeclarations[2 * i] >> 10) & 0x1F, vertex->inputDeclarations[2 * i + 1] & 0x7F,
                             &k))
        {
            kind = k;
            haveKind = true;
        }
        // A declaration of unknown kind repeats the last known one and still takes an element;
        // before the first known kind it takes none.
        if (haveKind && kind.attribute != 0)
            ++next;
    }
    return next;
}

// Returns a reference into the draw state, so a caller can also replace the current record through
// it.
GLRVertexArrayRec*& glrCurrentVertexArray(GLDContextRec* c)
{
    return glrDrawState(c).currentVertexArray;
}

uint32_t genxInitializeVertexArrayState(GLDContextRec* c)
{
    void* memory = gfxAllocMem(sizeof(VertexArrayState), __FILE__, __LINE__);
    if (!memory)
        return 0;
    // The object is constructed inside gfxAllocMem storage, so it must be torn down by an explicit
    // destructor call followed by gfxFreeMem, never by delete.
    auto* state = new (memory) VertexArrayState();
    state->gen6 = (c->deviceFlags & kGLRDeviceGen6) ? 1 : 0;
    c->hw.vertexArrayState = state;
    GLRDrawState& d = glrDrawState(c);
    // The slot table and arraySlotMask start empty together, because the mask later decides which
    // slots are released.
    for (ResourceBufferRec*& r : d.slotRecords)
        r = nullptr;
    d.arraySlotMask = 0;
    return 1;
}

void genxDestroyVertexArrayState(GLDContextRec* c)
{
    auto* state = static_cast<VertexArrayState*>(c->hw.vertexArrayState);
    if (!state)
        return;
    state->~VertexArrayState();
    gfxFreeMem(state, __FILE__, __LINE__);
    c->hw.vertexArrayState = nullptr;
}

// Returns 1 when the hardware can fetch each enabled array, and 0 to leave the draw to the
// framework. Changed bits are cleared only at the very end, so a failure halfway leaves them set
// for the next attempt.
uint32_t glrLoadSysVertexBufferObjects(GLDContextRec* c, GLRVertexArrayRec* r)
{
    if (Disabled(c))
        return 0;
    auto* state = static_cast<VertexArrayState*>(c->hw.vertexArrayState);
    // More inputs than the element set holds cannot be fetched.
    if (const ShaderInfoRec* vertex = c->programs.vertexVariant)
        if (vertex->inputDeclarations && glrVertexElementsNeeded(vertex) > kGLRMaxVertexElements)
            return 0;
    const uint64_t enabled = EnabledArrays(r), withBuffer = ArrayMask(r);
    uint64_t loaded = 0;
    uint32_t arrays = 0;
    // Forty covers attributes 0 to 39, up to the last index of kind 9 (24 + 15).
    for (uint32_t a = 0; a < 40; ++a)
    {
        if (!(enabled & (uint64_t(1) << a)))
            continue;
        // An array in client memory is not fetched by the hardware: the framework draws.
        if (!(withBuffer & (uint64_t(1) << a)))
            return 0;
        // From here on each array counts as one slot, even though genxUpdateVertexArrayState may
        // later let interleaved arrays share one.
        const GLRArrayAttribute attribute = glrArrayAttribute(r, a);
        GLDBufferRec* buffer = Binding(r, 8 * a);
        // More arrays than free slots cannot be fetched.
        if (++arrays > uint32_t(kGLRVertexSlots) - uint32_t(kGLRFirstArraySlot))
            return 0;
        if (attribute.stride > kGLRMaxVertexBufferPitch || !buffer)
            return 0;
        if (!state->vertexBuffers.LoadSysBufferObject(c->shared, buffer))
            return 0;
        loaded |= uint64_t(1) << a;
    }
    if (GLDBufferRec* elements = Binding(r, kGLDBindingElementBuffer))
        if (!state->elementBuffers.LoadSysBufferObject(c->shared, elements))
            return 0; // the index data could not be had: the framework draws
    if (r->bindings)
    {
        uint64_t changed = Read<uint64_t>(r->bindings, kGLDBindingChangedMask);
        // Bits of arrays that were not loaded stay set. While any bit remains,
        // glrLoadCurrentVertexArray skips its early return and loads again.
        changed &= ~loaded;
        memcpy(static_cast<uint8_t*>(const_cast<void*>(r->bindings)) + kGLDBindingChangedMask, &changed, 8);
    }
    return 1;
}

// Picks the record the next state update works from: the framework's current one if its arrays
// could be loaded, otherwise null, which means the plug-in does not draw from it.
void glrLoadCurrentVertexArray(GLDContextRec* c)
{
    GLRDrawState& d = glrDrawState(c);
    GLRVertexArrayRec* r = nullptr;
    if (c->frameworkValueB)
        memcpy(&r, static_cast<const uint8_t*>(c->frameworkValueB) + kGLDFrameworkCurrentVertexArray, sizeof r);
    if (!r || Disabled(c))
    {
        d.currentVertexArray = nullptr;
        return;
    }
    const uint64_t enabled = Read<uint64_t>(r->arrayState, kGLDArrayEnabledMask);
    const uint64_t buffers = Read<uint64_t>(r->arrayState, kGLDArrayBufferMask);
    // With no enabled buffer array there is nothing to load. The record stays current only if no
    // array is enabled and the two other conditions allow it, and its serials are left alone.
    if (!(enabled & buffers))
    {
        // Client arrays: the system load draws none of them, and an enabled one is never fetched.
        if (glrGLState<uint8_t>(c, 0x3A3C) || Read<uint16_t>(r->arrayState, kGLDArrayStorageHint) != 0x85B4 ||
            EnabledArrays(r))
        {
            d.currentVertexArray = nullptr;
            return;
        }
        d.currentVertexArray = r;
        return;
    }
    const uint64_t changed = r->bindings ? Read<uint64_t>(r->bindings, kGLDBindingChangedMask) : 0;
    // Skips the load only if this same record is still current, its serial is the last one loaded
    // and no binding changed. A failed load sets the current record to null, so it is tried again
    // next time.
    if (r->loadSerial != 0 && r->loadSerial == d.lastArraySerial && changed == 0 && d.currentVertexArray == r)
        return;
    // A new serial marks new contents; an unchanged record that was merely switched away from
    // keeps its old one. Without shared state the serial is simply 1.
    if (changed || r->loadSerial == 0)
    {
        uint32_t serial = c->shared ? glrNextSharedSerial(c->shared, kGLRCounterVertexArray) : 1;
        if (serial == 0 && c->shared)
            serial = glrNextSharedSerial(c->shared, kGLRCounterVertexArray); // serial 0 means never loaded
        r->loadSerial = serial;
    }
    d.lastArraySerial = r->loadSerial;
    d.currentVertexArray = glrLoadSysVertexBufferObjects(c, r) ? r : nullptr;
    if (!d.currentVertexArray)
        d.lastArraySerial = 0;
}

// Walks the vertex program's inputs, giving each an element that reads either from an array's slot
// or from the current values in slot 1, then releases what the previous update used and this one
// does not. Relies on glrLoadCurrentVertexArray having chosen the record first.
void genxUpdateVertexArrayState(GLDContextRec* c)
{
    if (Disabled(c))
        return;
    GHAL3D::CPublicStateProcessor* spp = glrStateProcessor(c);
    if (!spp)
        return;
    GHAL3D::CPublicStateProcessor& sp = *spp;
    GLRDrawState& d = glrDrawState(c);
    GLRVertexArrayRec* r = d.currentVertexArray;
    if (!r)
    {
        // Each step clears the lowest set bit, so a mask of binary 10100 releases slot 2 and then
        // slot 4.
        for (uint64_t slots = d.arraySlotMask; slots; slots &= slots - 1)
            ReleaseSlot(sp, d, static_cast<uint32_t>(__builtin_ctzll(slots)));
        d.arraySlotMask = 0;
        ClearIndexBuffer(sp);
        return;
    }
    // Reset on each update and raised again below as soon as one input has to read a current
    // value.
    r->needsCurrentValues = 0;
    const uint64_t M = ArrayMask(r);
    const ShaderInfoRec* vertex = c->programs.vertexVariant;
    const uint64_t U = vertex ? vertex->inputsRead : 0;
    const uint32_t* declarations = vertex ? vertex->inputDeclarations : nullptr;
    const uint32_t count = declarations ? vertex->inputDeclarationCount : 0;

    uint64_t used = 0;
    uint32_t nextSlot = kGLRFirstArraySlot, nextElement = 1, elements = 0;
    // The slot set up last, kept so that a following interleaved array can share it. The null
    // resource keeps the first array from matching.
    struct
    {
        uint64_t base;
        uint32_t stride;
        const GHAL3D::CBufferResource* resource;
        uint32_t divisor;
        uint32_t slot;
    } previous = {0, 0, nullptr, 0, 0};
    GLRAttributeKind kind = {};
    bool haveKind = false;
    for (uint32_t i = 0; i < count; ++i)
    {
        GLRAttributeKind k;
        if (glrAttributeKind((declarations[2 * i] >> 10) & 0x1F, declarations[2 * i + 1] & 0x7F, &k))
        {
            kind = k;
            haveKind = true;
        }
        if (!haveKind)
            continue;
        // The number is taken before the checks below, so an input that ends up skipped still uses
        // one and later inputs keep their places.
        const uint32_t element = kind.attribute == 0 ? 0 : nextElement++;
        if (element >= kGLRMaxVertexElements)
            break; // past the element set: not fetched
        // An input without a buffer array reads its constant from the current-value block,
        // provided the program really uses it.
        if (!(M & (uint64_t(1) << kind.attribute)))
        {
            if (U & (uint64_t(1) << kind.maskBit))
            {
                r->needsCurrentValues = 1;
                // Bit 1 stands for slot 1, which the element below reads; marking it used keeps
                // the release loop at the end from unbinding it.
                used |= 2;
                sp.SetVertexElement(element, {kind.usage, kind.usageIndex, 5, 1, kind.currentOffset, 1});
                elements = element + 1 > elements ? element + 1 : elements;
            }
            continue;
        }
        GLDBufferRec* buffer = Binding(r, 8 * kind.attribute);
        ResourceBufferRec* record = buffer && buffer->plugin ? buffer->plugin->resource : nullptr;
        if (!record || !record->resource)
            continue;
        const GLRArrayAttribute a = glrArrayAttribute(r, kind.attribute);
        const uint64_t o = a.offset;
        const uint32_t s = a.stride;
        // Splits the offset into a slot base that is a multiple of the stride and a remainder for
        // the element. Offset 44 with stride 32 gives base 32 and remainder 12; offset 100 with
        // stride 24 gives 96 and 4. If the stride is 0 or larger than the offset, the base is 0
        // and the remainder is the whole offset.
        uint64_t rem = o;
        if (s != 0 && s <= o)
            rem = (s & (s - 1)) == 0 ? (o & (s - 1)) : o % s;
        uint32_t slot;
        // Shares the slot when the array starts within the same stride of the same resource and
        // steps at the same rate. After base 32 with stride 32, offset 56 reuses the slot with
        // remainder 24, while offset 64 needs a new one. A stride of 0 never matches.
        if (previous.resource && s == previous.stride && o >= previous.base && o < previous.base + s &&
            record->resource == previous.resource && a.divisor == previous.divisor)
        {
            slot = previous.slot;
            rem = o - previous.base;
        }
        else
        {
            if (nextSlot >= kGLRVertexSlots)
                break; // past the slot table
            slot = nextSlot++;
            d.slotRecords[slot] = record;
            sp.SetVertexBuffer(slot, record->resource);
            sp.SetVertexBufferPitch(slot, s);
            sp.SetVertexBufferAddressOffset(slot, static_cast<uint32_t>(o - rem));
            sp.SetVertexBufferAccessMode(slot, a.divisor != 0);
            sp.SetVertexBufferInstanceDataStepRate(slot, a.divisor);
            used |= uint64_t(1) << slot;
            previous = {o - rem, s, record->resource, a.divisor, slot};
        }
        sp.SetVertexElement(element, {kind.usage, kind.usageIndex,
                                      glrAttributeFormat(a.type, a.components, c->integerAttributes != 0), slot,
                                      static_cast<uint32_t>(rem), 1});
        elements = element + 1 > elements ? element + 1 : elements;
    }
    // Blanks elements left from the previous update: if it used six and this one four, elements 4
    // and 5 are reset. This must come before elementsInUse is overwritten.
    for (uint32_t e = elements; e < c->hw.elementsInUse && e < kGLRMaxVertexElements; ++e)
        sp.SetVertexElement(e, {});
    c->hw.elementsInUse = elements;
    // Releases slots held before but not now. An old mask of 11100 and a new one of 01100 in
    // binary release slot 4.
    for (uint64_t slots = d.arraySlotMask & ~used; slots; slots &= slots - 1)
        ReleaseSlot(sp, d, static_cast<uint32_t>(__builtin_ctzll(slots)));
    d.arraySlotMask = used;
    // No index buffer survives this update, so an indexed draw has to bind its own afterwards.
    ClearIndexBuffer(sp);
    d.fromVertexDescriptor = d.fromArrayDescriptor = 0;
}

namespace
{

// The storage hint for which gldModifyVertexArray expects an out-of-line kernel object; any other
// hint means client memory.
constexpr uint16_t kCachedStorage = 0x85BE;
constexpr uint32_t kDeviceCacheFlush = 1u << 7; // the group's device flags: client data is flushed for the GPU

// Lets go of the record's kernel object. A release the driver refused keeps the object (its user is
// counted again), so that a later reclaim drops it once more.
void DropKernelObject(GLDSharedRec* shared, GLRVertexArrayRec* r)
{
    if (r->header && glrReleaseKernelObject(shared, r->header))
    {
        r->header = nullptr;
        r->objectValue = 0;
    }
}

// Shared selector 5 over the descriptor; on success the record holds the new object (one user, byte 20
// set) and lets go of the one it held before.
bool MakeObject(GLDContextRec* c, GLRVertexArrayRec* r, const GLRKernelObjectDescriptor& descriptor, bool keepValue)
{
    // The record takes the descriptor before anything can fail, so after a failed creation it
    // holds the latest request next to the old object.
    memcpy(r->descriptor, &descriptor, sizeof r->descriptor);
    if (!c || !c->shared)
        return false;
    sIOClientShared* header = nullptr;
    uint64_t value = 0;
    if (glrCreateKernelObject(c->shared, &descriptor, &header, &value) != kIOReturnSuccess || !header)
        return false;
    // The old object goes only once the new one exists, so a failed creation leaves the record
    // with what it had.
    if (r->header)
    {
        glrLetGoKernelObject(c->shared, r->header);
        r->header = nullptr;
    }
    glrAddKernelUser(header);
    header->held = 1;
    r->header = header;
    if (keepValue)
        r->objectValue = value;
    return true;
}

} // namespace

// MakeObject copies the descriptor as raw bytes using the size of the record's field, so the two
// sizes must agree.
static_assert(sizeof(GLRKernelObjectDescriptor) == sizeof(GLRVertexArrayRec::descriptor), "descriptor size");
static_assert(std::is_same_v<decltype(&gldReclaimVertexArray), GLDReclaimVertexArrayFunc>);
static_assert(std::is_same_v<decltype(&gldModifyVertexArray), GLDReclaimVertexArrayFunc>);
static_assert(std::is_same_v<decltype(&gldFlushVertexArray), GLDFlushVertexArrayFunc>);

// Waits for the object before dropping it, with the shared lock held from the wait to the return.
// A record without an object is a success with nothing to do.
GLDError gldReclaimVertexArray(GLDSharedRec* shared, GLRVertexArrayRec* record)
{
    if (!record)
        return kGLDBadAddress;
    if (!record->header)
        return kGLDNoError;
    GLRSharedLock lock(shared);
    glrWaitSharedObject(shared, record->header);
    DropKernelObject(shared, record);
    return kGLDNoError;
}

GLDError gldDestroyVertexArray(GLDSharedRec* shared, GLRVertexArrayRec* record)
{
    if (!record)
        return kGLDBadAddress;
    // Reclaiming needs the record's header, so it comes before the free. The draw state's pointer
    // is not cleared here; gldUnbindVertexArray does that and has to run earlier.
    gldReclaimVertexArray(shared, record);
    gfxFreeMem(record, __FILE__, __LINE__);
    return kGLDNoError;
}

GLDError gldModifyVertexArray(GLDSharedRec* shared, GLRVertexArrayRec* record)
{
    if (!record)
        return kGLDBadAddress;
    GLRSharedLock lock(shared);
    if (!record->header)
        return kGLDNoError;
    // Only bit 0 of the changed mask is looked at, and a record without bindings counts as
    // unchanged.
    const bool bindingsChanged = (Read<uint64_t>(record->bindings, kGLDBindingChangedMask) & 1u) != 0;
    const uint32_t kind = Read<uint16_t>(record->arrayState, kGLDArrayStorageHint) == kCachedStorage
                              ? kGLRKernelKindOutOfLine
                              : kGLRKernelKindClientMemory;
    // Drops an object that is out of date or of the wrong kind for the current hint, but creates
    // no replacement; the glrGetKernelVertexArray functions do that.
    if (bindingsChanged || record->header->kind != kind)
        DropKernelObject(shared, record);
    return kGLDNoError;
}

GLDError gldUnbindVertexArray(GLDContextRec* context, GLRVertexArrayRec* record)
{
    if (!context)
        return kGLDBadAddress;
    GLRDrawState& d = glrDrawState(context);
    if (record && d.currentVertexArray == record)
    {
        d.currentVertexArray = nullptr;
        // Clearing the serial with the pointer makes the next bind of this record go through a
        // full load.
        d.lastArraySerial = 0;
    }
    // Someone besides the plug-in uses the storage: the commands naming it go to the driver now.
    if (record && record->header && record->header->useWord != static_cast<int32_t>(kGLRKernelUser))
        glrFlushIfNeeded(context);
    return kGLDNoError;
}

// The result tells whether a flush was asked for, not whether memory was flushed: a nonzero flag
// returns 1 even on a device that needs no cache flush.
int32_t gldFlushVertexArray(GLDSharedRec* shared, GLRVertexArrayRec*, void* address, uint64_t length, uint32_t flag)
{
    if (flag == 0)
        return 0;
    if (shared && (shared->deviceFlags & kDeviceCacheFlush))
        glrFlushMemory(nullptr, address, length);
    return 1;
}

// Returns 1 or 0, not a GLDError. This form stores the new object's value in the record.
uint32_t glrGetKernelVertexArrayOutOfLine(GLDContextRec* context, GLRVertexArrayRec* record, uint32_t a,
                                          uint32_t size, uint64_t address, uint32_t b)
{
    if (!record)
        return 0;
    GLRKernelObjectDescriptor descriptor;
    glrDescribeVertexObjectOutOfLine(&descriptor, a, size, address, b);
    return MakeObject(context, record, descriptor, true) ? 1 : 0;
}

// Unlike the out-of-line form, this one passes false for keepValue, so the value from the creation
// call is not stored in objectValue.
uint32_t glrGetKernelVertexArrayAGPRef(GLDContextRec* context, GLRVertexArrayRec* record, uint64_t a,
                                       uint64_t address, uint32_t size)
{
    if (!record)
        return 0;
    GLRKernelObjectDescriptor descriptor;
    glrDescribeVertexObjectAGPRef(&descriptor, a, address, size);
    return MakeObject(context, record, descriptor, false) ? 1 : 0;
}
