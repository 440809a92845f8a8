// Memory plug-ins: the kernel object of a buffer object (kind 6 over the framework's data, kind 9
// for memory handed over as a plug-in), its hand-out and return between buffer records, its test,
// flush and destruction, and the purge and unpurge answers with their tokens (0x05, 0x06).
#include "Gen6/buffers/BufferObject.h"

#include <string.h>

#include <type_traits>

#include "Gen6/buffers/ResourceBufferManager.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/CommandTransport.h"
#include "Gen6/submission/Fence.h"
#include "Gen6/submission/Flush.h"
#include "kstd/GfxMem.h"

// These checks tie each entry point to the framework's function type, so a changed parameter or
// result stops the build instead of breaking the call at run time.
static_assert(std::is_same_v<decltype(&gldGetMemoryPlugin), GLDGetMemoryPluginFunc>);
static_assert(std::is_same_v<decltype(&gldSetMemoryPlugin), GLDSetMemoryPluginFunc>);
static_assert(std::is_same_v<decltype(&gldDestroyMemoryPlugin), GLDDestroyMemoryPluginFunc>);
static_assert(std::is_same_v<decltype(&gldTestMemoryPlugin), GLDTestMemoryPluginFunc>);
static_assert(std::is_same_v<decltype(&gldFlushMemoryPlugin), GLDFlushMemoryPluginFunc>);

namespace
{

constexpr uint32_t kPurgeKeep6 = 16;      // purge payload of a kind-6 object
constexpr uint32_t kPurgeKeep9 = 1;       // ... of a kind-9 object with the flag
constexpr uint32_t kPurgeDiscard9 = 17;   // ... of a kind-9 object without it
constexpr uint8_t kStateContentsLost = 0x22; // header state bits 1 and 5

// Shared selector 5 over the record's descriptor; on success the plug-in holds the new object (one
// user, byte 20 set) and lets go of the one it held before.
uint32_t MakeObject(GLDSharedRec* shared, GLDBufferRec* record, bool keepValue)
{
    GLDMemoryPluginRec* plugin = record->plugin;
    if (!plugin)
    {
        plugin = glrAllocMemoryPlugin();
        if (!plugin)
            return 0;
        // The plug-in is attached before the kernel is asked. If that fails, the record keeps a
        // plug-in without an object, which the other functions here must expect and test for.
        record->plugin = plugin;
    }
    sIOClientShared* header = nullptr;
    uint64_t value = 0;
    if (glrCreateKernelObject(shared, &record->descriptor, &header, &value) != kIOReturnSuccess)
        return 0;
    // The old object is let go only after the new one exists, so a failed call leaves the record
    // with what it had. The plug-in's resource is not touched here and may still describe the old
    // object; LoadSysBufferObject replaces it.
    if (sIOClientShared* previous = plugin->header)
        glrLetGoKernelObject(shared, previous);
    glrAddKernelUser(header);
    header->held = 1;
    plugin->header = header;
    if (keepValue)
        plugin->value = value;
    return 1;
}

// A token naming the object with its payload and one user on it; false (no user) when no command
// space or patch entry could be had.
bool WriteObjectToken(GLDContextRec* context, uint8_t opcode, sIOClientShared* header, const uint32_t* payload,
                      uint32_t count)
{
    // The user list ends with a null entry.
    sIOClientShared* const users[2] = {header, nullptr};
    return glrWriteObjectToken(context, 4, opcode, false, payload, count, users);
}

// The descriptor fields a buffer object's kinds set; the others keep what the record holds.
struct DescriptorFields
{
    uint32_t kind, word8, word16, word20, word40, word44;
    uint64_t word48, word56;
};

void FillDescriptor(GLRKernelObjectDescriptor& d, const DescriptorFields& f)
{
    glrInitKernelObjectDescriptor(&d, f.kind);
    d.word8 = f.word8;
    d.word12 = 1;
    d.word14 = 1;
    d.word16 = f.word16;
    d.word20 = f.word20;
    d.word40 = f.word40;
    d.word44 = f.word44;
    d.word48 = f.word48;
    d.word56 = f.word56;
    d.word64 = 0;
    d.word68 = 0;
    d.word72 = 0;
    d.word104 = 0;
}

void ClearLevelZero(sIOClientShared* header)
{
    header->currentFaces[0] = 0;
    header->gpuFaces[0] = 0;
}

} // namespace

GLDMemoryPluginRec* glrAllocMemoryPlugin()
{
    GLDMemoryPluginRec* plugin =
        static_cast<GLDMemoryPluginRec*>(gfxAllocMem(sizeof(GLDMemoryPluginRec), __FILE__, __LINE__));
    if (plugin)
        memset(static_cast<void*>(plugin), 0, sizeof *plugin);
    return plugin;
}

void glrFreeMemoryPlugin(GLDMemoryPluginRec* plugin)
{
    if (!plugin)
        return;
    // Only the resource record and the plug-in go here. A user on the kernel object must have been
    // dropped before, because the pointer to it is lost with the plug-in.
    ResourceBufferManager::FreeResource(plugin->resource);
    gfxFreeMem(plugin, __FILE__, __LINE__);
}

void glrDescribeVertexObjectAGPRef(GLRKernelObjectDescriptor* descriptor, uint64_t first, uint64_t second,
                                   uint32_t size)
{
    FillDescriptor(*descriptor, {kGLRKernelKindClientMemory, size, 0, size, size, 0, first, second});
}

void glrDescribeVertexObjectOutOfLine(GLRKernelObjectDescriptor* descriptor, uint32_t a, uint32_t b, uint64_t c,
                                      uint32_t d)
{
    // Word 48 holds a 32-bit value for this kind.
    FillDescriptor(*descriptor, {kGLRKernelKindOutOfLine, b < d ? b : d, b, d, a, b, d, c});
}

uint32_t glrGetKernelVertexObjectAGPRef(GLDSharedRec* shared, GLDBufferRec* record, uint64_t first, uint64_t second,
                                        uint32_t size)
{
    // The descriptor is written into the record because MakeObject reads it from there.
    glrDescribeVertexObjectAGPRef(&record->descriptor, first, second, size);
    return MakeObject(shared, record, false);
}

uint32_t glrGetKernelVertexObjectOutOfLine(GLDSharedRec* shared, GLDBufferRec* record, uint32_t a, uint32_t b,
                                           uint64_t c, uint32_t d)
{
    glrDescribeVertexObjectOutOfLine(&record->descriptor, a, b, c, d);
    // Unlike the client-memory kind, this one stores the value that the kernel returns in the
    // plug-in.
    return MakeObject(shared, record, true);
}

GLDError gldGetMemoryPlugin(GLDContextRec*, GLDBufferRec* record, GLDMemoryPluginRec** out)
{
    GLDMemoryPluginRec* plugin = record->plugin;
    *out = plugin;
    // The plug-in now belongs to the caller. Clearing the field keeps the record from using or
    // destroying it as well.
    record->plugin = nullptr;
    sIOClientShared* header = plugin ? plugin->header : nullptr;
    // A use word of exactly one kernel user means that the plug-in's own user is the only one left
    // on the object.
    if (header && header->kind == kGLRKernelKindOutOfLine && header->useWord == static_cast<int32_t>(kGLRKernelUser))
        ClearLevelZero(header);
    return kGLDNoError;
}

GLDError gldSetMemoryPlugin(GLDContextRec*, GLDBufferRec* record, GLDMemoryPluginRec* plugin)
{
    // The old pointer is overwritten without being freed, so a plug-in still in the record must
    // have been taken out with gldGetMemoryPlugin first.
    record->plugin = plugin;
    if (sIOClientShared* header = plugin ? plugin->header : nullptr)
    {
        header->held = 1;
        if (header->kind == kGLRKernelKindOutOfLine)
            ClearLevelZero(header);
    }
    *record->flags &= ~kGLDBufferRemake;
    return kGLDNoError;
}

GLDError gldDestroyMemoryPlugin(GLDSharedRec* shared, GLDMemoryPluginRec* plugin)
{
    if (!plugin)
        return kGLDNoError;
    if (sIOClientShared* header = plugin->header)
    {
        // The lock covers both the wait and the release, and ends with this block, before the
        // plug-in's own memory is freed.
        GLRSharedLock lock(shared);
        // The wait comes before the release, so that the object is not given up while the GPU
        // still uses it.
        glrWaitSharedObject(shared, header);
        glrLetGoKernelObject(shared, header);
        plugin->header = nullptr;
    }
    glrFreeMemoryPlugin(plugin);
    return kGLDNoError;
}

uint32_t gldTestMemoryPlugin(GLDSharedRec* shared, GLDMemoryPluginRec* plugin)
{
    // Without an object nothing can be pending, so the answer is the same as for finished work.
    if (!plugin || !plugin->header)
        return 1;
    return glrCheckSharedObject(shared, plugin->header);
}

GLDError gldFlushMemoryPlugin(GLDContextRec* context, GLDMemoryPluginRec* plugin)
{
    const sIOClientShared* header = plugin ? plugin->header : nullptr;
    // More than the plug-in's own user on the object means that something else still counts on it,
    // such as a token in a command buffer that has not been submitted.
    if (header && header->useWord != static_cast<int32_t>(kGLRKernelUser))
        glrFlushIfNeeded(context);
    return kGLDNoError;
}

uint32_t glrPurgeSysBufferObject(GLDContextRec* context, GLDBufferRec* record, uint32_t option, uint32_t flag)
{
    if (option == kGLRPurgeReleased)
    {
        // The destruction waits for the GPU and copes with a null plug-in. The flags are then set
        // as a whole, which drops their other bits and makes the next load build a new object.
        gldDestroyMemoryPlugin(context->shared, record->plugin);
        record->plugin = nullptr;
        *record->flags = kGLDBufferRemake | kGLDBufferLoadRequest;
        return kGLRPurgeReleased;
    }
    sIOClientShared* header = record->plugin ? record->plugin->header : nullptr;
    if (!header)
        return kGLRPurgeRetained;
    uint32_t payload[2] = {header->identifier, 0};
    // The kind and the flag choose the second payload word. Kind 6 with the flag writes no token
    // and stays retained, and without it sends 16; kind 9 sends 1 with the flag and 17 without.
    if (header->kind == kGLRKernelKindClientMemory)
    {
        if (flag)
            return kGLRPurgeRetained;
        payload[1] = kPurgeKeep6;
    }
    else if (header->kind == kGLRKernelKindOutOfLine)
        payload[1] = flag ? kPurgeKeep9 : kPurgeDiscard9;
    else
        return kGLRPurgeRetained;
    // If the token cannot be written, the kernel hears nothing of the purge, so the contents are
    // reported as retained.
    return WriteObjectToken(context, kGLRTokenPurge, header, payload, 2) ? kGLRPurgeVolatile : kGLRPurgeRetained;
}

uint32_t glrUnpurgeSysBufferObject(GLDContextRec* context, GLDBufferRec* record, uint32_t option)
{
    sIOClientShared* header = record->plugin ? record->plugin->header : nullptr;
    if (!header)
        return kGLRPurgeUndefined;
    const uint32_t payload[1] = {header->identifier};
    WriteObjectToken(context, kGLRTokenUnpurge, header, payload, 1);
    // For other options the contents count as lost whatever the object's state, so there is no
    // need to submit and look.
    if (option != kGLRPurgeRetained)
        return kGLRPurgeUndefined;
    // The token must reach the kernel before the state bits are read, or they would tell nothing
    // about this unpurge. Either of the two bits is enough: 0x02 alone already gives the undefined
    // answer.
    glrSubmitUnlessEmpty(context);
    return (header->stateBits & kStateContentsLost) ? kGLRPurgeUndefined : kGLRPurgeRetained;
}
