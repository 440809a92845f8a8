// Kernel objects through the shared connection: creation from a descriptor (shared selector 5),
// users on the kernel-shared header, release at the last user (shared selector 6), and
// g575CreateTempTexture over a named memory entry mapped into the process.
#include "Gen6/submission/KernelObject.h"

#include <stdio.h>
#include <string.h>

#include "Gen6/records/ContextRec.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/device/LibraryData.h"
#include "platform/Mach.h"
#include "platform/System.h"

// Fills in the part of a descriptor common to kernel objects; callers add the fields of their kind
// and pass it to glrCreateKernelObject, which returns a header shared with the kernel. Users are
// counted atomically in that header's use word, and the release that brings it to zero asks the
// kernel to free the object. Kernel calls on the shared connection run under the shared lock,
// while the counting needs none. g575CreateTempTexture builds on this, backing an object with
// memory it allocates and maps itself.
void glrInitKernelObjectDescriptor(GLRKernelObjectDescriptor* descriptor, uint32_t kind)
{
    descriptor->kind = kind;
    descriptor->flags[0] = 1;
    descriptor->flags[1] = 1;
    descriptor->flags[2] = 0;
    descriptor->flags[3] = 1;
}

kern_return_t glrCreateKernelObject(GLDSharedRec* shared, const GLRKernelObjectDescriptor* descriptor,
                                    sIOClientShared** header, uint64_t* value)
{
    return glrCreateKernelObjectSized(shared, descriptor, header, value, nullptr);
}

kern_return_t glrCreateKernelObjectSized(GLDSharedRec* shared, const GLRKernelObjectDescriptor* descriptor,
                                         sIOClientShared** header, uint64_t* value, uint32_t* sizeWord)
{
    // The reply is packed: size word at byte 0, value at 4, header address at 12. Zeroing it first
    // makes a reply too short to hold an address fail the check below. The 8-byte fields are not
    // all aligned, hence the memcpy calls.
    uint8_t out[kGLRKernelObjectOutputSize] = {};
    size_t outSize = sizeof out;
    kern_return_t result;
    {
        GLRSharedLock lock(shared);
        result =
            IOConnectCallMethod(shared->connection, kGLRSharedSelectorCreateObject, nullptr, 0, descriptor,
                                kGLRKernelObjectDescriptorSize, nullptr, nullptr, out, &outSize);
    }
    if (result != kIOReturnSuccess)
        return result;
    uint64_t headerAddress;
    memcpy(&headerAddress, out + 12, 8);
    // In a 32-bit process an address above 4 GB is refused instead of being cut short. The
    // caller's outputs are written only after this check.
    if (headerAddress == 0 || headerAddress > UINTPTR_MAX)
        return kIOReturnError;
    *header = reinterpret_cast<sIOClientShared*>(static_cast<uintptr_t>(headerAddress));
    if (value)
        memcpy(value, out + 4, 8);
    if (sizeWord)
        memcpy(sizeWord, out, 4);
    return kIOReturnSuccess;
}

int32_t glrAddKernelUser(sIOClientShared* header)
{
    // OSAtomicAdd32 returns the new value, so the caller gets the use word with its own user
    // included.
    return OSAtomicAdd32(kGLRKernelUser, &header->useWord);
}

int glrReleaseKernelObject(GLDSharedRec* shared, sIOClientShared* header)
{
    // The whole word must reach zero. With two users the first release leaves one and returns 1
    // without a kernel call; the second goes on to free the object.
    if (OSAtomicAdd32(-static_cast<int32_t>(kGLRKernelUser), &header->useWord) != 0)
        return 1;
    // Copied to a local because the kernel takes its scalar inputs from a uint64_t array.
    uint64_t identifier = header->identifier;
    kern_return_t result;
    {
        GLRSharedLock lock(shared);
        result = IOConnectCallMethod(shared->connection, kGLRSharedSelectorReleaseObject, &identifier, 1,
                                     nullptr, 0, nullptr, nullptr, nullptr, nullptr);
    }
    if (result == kIOReturnSuccess)
        return 1;
    // The object stays ours: count our user again so that the retry drops exactly one.
    OSAtomicAdd32(kGLRKernelUser, &header->useWord);
    return 0;
}

int glrLetGoKernelObject(GLDSharedRec* shared, sIOClientShared* header)
{
    // The second try runs only if the first failed and restored its user. Running it after a
    // success would drop a user that belongs to someone else.
    return glrReleaseKernelObject(shared, header) || glrReleaseKernelObject(shared, header);
}

// A zero address or port is skipped, so either part can be freed alone.
void glrFreeTempTextureMemory(uint64_t address, uint64_t size, uint32_t port)
{
    if (address)
        mach_vm_deallocate(mach_task_self(), address, size);
    if (port)
        mach_port_destroy(mach_task_self(), port);
}

// Returns 1 on success and 0 on failure. The outputs are cleared first and filled only at the end,
// so a failure leaves them all zero.
int g575CreateTempTexture(GLDContextRec* context, unsigned int size, sIOClientShared** header,
                          unsigned long long* identifier, unsigned int* port, unsigned long long* address,
                          unsigned long long* mappedSize)
{
    *header = nullptr;
    *identifier = 0;
    *port = 0;
    *address = 0;
    *mappedSize = 0;

    // Rounds up to whole pages in 64 bits so that the addition cannot wrap. With 4096-byte pages,
    // 5000 becomes 8192, while 0xFFFFFFFF becomes 0x100000000 and is refused because the
    // descriptor's size word has 32 bits. Size 0 is refused too.
    const uint64_t rounded = (static_cast<uint64_t>(size) + kGLRPageSize - 1) & ~uint64_t(kGLRPageSize - 1);
    if (rounded == 0 || rounded > 0xFFFFFFFFu)
        return 0;

    vm_prot_t permission = MAP_MEM_NAMED_CREATE | VM_PROT_READ | VM_PROT_WRITE;
    // The cache mode travels in the permission word, so it must be set before the entry is made:
    // copy-back on Gen6 devices, write-combined on others.
    SET_MAP_MEM((context->deviceFlags & kGLRDeviceGen6) ? MAP_MEM_COPYBACK : MAP_MEM_WCOMB, permission);
    memory_object_size_t entrySize = rounded;
    mach_port_t entry = 0;
    if (mach_make_memory_entry_64(mach_task_self(), &entrySize, 0, permission, &entry, 0) != KERN_SUCCESS)
        return 0;

    mach_vm_address_t mapping = 0;
    // VM_INHERIT_NONE keeps the mapping out of forked children.
    if (mach_vm_map(mach_task_self(), &mapping, rounded, 0, VM_FLAGS_ANYWHERE, entry, 0, 0,
                    VM_PROT_READ | VM_PROT_WRITE, VM_PROT_READ | VM_PROT_WRITE,
                    VM_INHERIT_NONE) != KERN_SUCCESS)
    {
        // Nothing is mapped yet, so only the entry port has to go.
        mach_port_destroy(mach_task_self(), entry);
        return 0;
    }

    GLRKernelObjectDescriptor descriptor = {};
    glrInitKernelObjectDescriptor(&descriptor, kGLRKernelKindClientMemory);
    descriptor.word40 = static_cast<uint32_t>(rounded);
    descriptor.word48 = mapping;
    descriptor.word56 = mapping;
    sIOClientShared* made = nullptr;
    if (glrCreateKernelObject(context->shared, &descriptor, &made, nullptr) != kIOReturnSuccess)
    {
        printf("%s %d: failed\n", "g575CreateTempTexture", 158);
        // The kernel object was not made, so both the mapping and the port are undone here.
        glrFreeTempTextureMemory(mapping, rounded, entry);
        return 0;
    }

    *header = made;
    *identifier = made->identifier;
    *address = mapping;
    *mappedSize = rounded;
    *port = entry;
    made->held = 1;
    return 1;
}
