// Mach virtual-memory stand-in over host shared memory: a named memory entry is a memory file,
// mapping it maps the file, so every mapping of one entry sees the same bytes.
#include "platform/Mach.h"

#include <sys/mman.h>
#include <unistd.h>

#include "platform/sim/State.h"

using namespace ksim::detail;

namespace ksim::detail
{

// Each entry point calls this first, with the state lock held, so calls that are later refused for
// bad arguments are recorded and counted as well. Code is written only when the answer is true.
bool TakeMachFailure(State& s, MachCall call, kern_return_t& code)
{
    s.machCalls.push_back(call);
    for (auto it = s.machFailures.begin(); it != s.machFailures.end(); ++it)
    {
        if (it->call != call)
            continue;
        // Counts down to the chosen call: with remaining 3, two calls pass and leave 1, and the
        // third fails.
        if (it->remaining > 1)
        {
            --it->remaining;
            continue;
        }
        code = it->code;
        // A persistent failure stays in the list with remaining at 1, so later calls of this kind
        // fail too. Erasing invalidates the iterator, which is why the function returns straight
        // after.
        if (!it->persistent)
            s.machFailures.erase(it);
        return true;
    }
    return false;
}

} // namespace ksim::detail

namespace
{

// Upper bound for one entry, 1 GiB; it is tested before the size is rounded up or any file is
// made.
constexpr uint64_t kMaxEntryBytes = 1ull << 30;

// Translates flag by flag, so cache-mode and other bits in the word are dropped; VM_PROT_NONE
// gives 0.
int HostProtection(vm_prot_t p)
{
    return ((p & VM_PROT_READ) ? PROT_READ : 0) | ((p & VM_PROT_WRITE) ? PROT_WRITE : 0) |
           ((p & VM_PROT_EXECUTE) ? PROT_EXEC : 0);
}

// Maps size bytes of fd at an address aligned to mask + 1 (at least a page).
void* MapAligned(int fd, uint64_t size, uint64_t offset, uint64_t mask, int prot, int share)
{
    // mmap answers page-aligned addresses anyway, so a smaller mask needs no extra work.
    if (mask < kPageSize)
        return mmap(nullptr, size, prot, share, fd, static_cast<off_t>(offset));
    // Reserves enough address space to hold an aligned block wherever the system puts it. With
    // size 0x1000 and mask 0xFFFF the span is 0x11000; a base of 0x7001000 aligns up to 0x7010000,
    // leaving 0xF000 bytes before the block and 0x1000 after it.
    uint64_t span = size + mask + 1;
    void* raw = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return MAP_FAILED;
    uintptr_t base = reinterpret_cast<uintptr_t>(raw);
    uintptr_t aligned = (base + mask) & ~static_cast<uintptr_t>(mask);
    // MAP_FIXED replaces whatever lies at the address, which is harmless only because the range is
    // inside the reservation just made.
    void* p =
        mmap(reinterpret_cast<void*>(aligned), size, prot, share | MAP_FIXED, fd, static_cast<off_t>(offset));
    // The unused head and tail go back whether or not the file mapping worked.
    if (aligned > base)
        munmap(raw, aligned - base);
    uintptr_t end = aligned + size, rawEnd = base + span;
    if (rawEnd > end)
        munmap(reinterpret_cast<void*>(end), rawEnd - end);
    // With head and tail gone, only the middle of the reservation can be left to release.
    if (p == MAP_FAILED)
        munmap(reinterpret_cast<void*>(aligned), size);
    return p;
}

} // namespace

namespace ksim
{

void FailMach(MachCall call, unsigned nth, kern_return_t code)
{
    // Calls are counted from 1. Without this test a 0 would act like 1 in TakeMachFailure and fail
    // the next call.
    if (nth == 0)
        return;
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.machFailures.push_back({call, nth, code});
}

void FailMachFrom(MachCall call, unsigned nth, kern_return_t code)
{
    if (nth == 0)
        return;
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The trailing true marks the failure persistent: the nth call and those after it fail, until
    // ResetMach clears the list.
    s.machFailures.push_back({call, nth, code, true});
}

std::vector<MachCall> MachCalls()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.machCalls;
}

// Counts entries whose port has not been destroyed; mappings that outlive their entry appear in
// LiveVmMappings instead.
size_t LiveMemoryEntries()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.memoryEntries.size();
}

size_t LiveVmMappings()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.vmMappings.size();
}

// Answers the three mode bits given at creation (0 to 7), or -1 for a port that names no live
// entry. The mode is only recorded; mapping does not consult it.
int MemoryEntryCacheMode(uint32_t port)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.memoryEntries.find(port);
    return it == s.memoryEntries.end() ? -1 : it->second.cacheMode;
}

} // namespace ksim

namespace ksim::detail
{

// Takes no lock itself. The mappings and descriptors are released before the maps are cleared,
// since the maps hold the only record of them. Addresses handed out earlier become invalid.
void ResetMach(State& s)
{
    for (auto& [address, m] : s.vmMappings)
        munmap(PointerAt<void>(address), m.size);
    s.vmMappings.clear();
    for (auto& [port, e] : s.memoryEntries)
        close(e.fd);
    s.memoryEntries.clear();
    s.machFailures.clear();
    s.machCalls.clear();
}

} // namespace ksim::detail

extern "C"
{

    kern_return_t mach_make_memory_entry_64(vm_map_t target_task, memory_object_size_t* size,
                                            memory_object_offset_t offset, vm_prot_t permission,
                                            mach_port_t* object_handle, mem_entry_name_port_t parent_entry)
    {
        State& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        kern_return_t code;
        if (TakeMachFailure(s, ksim::MachCall::MakeMemoryEntry, code))
            return code;
        // Only new named entries are made here.
        if (!size || !object_handle || target_task != mach_task_self() || offset != 0 || parent_entry != 0 ||
            !(permission & MAP_MEM_NAMED_CREATE) || *size == 0)
            return KERN_INVALID_ARGUMENT;
        if (*size > kMaxEntryBytes)
            return KERN_RESOURCE_SHORTAGE;
        uint64_t rounded = RoundUp(*size, kPageSize);
        int fd = memfd_create("ksim-memory-entry", MFD_CLOEXEC);
        if (fd < 0)
            return KERN_RESOURCE_SHORTAGE;
        // A new memory file is empty; this gives it its length, and the bytes read as zero.
        if (ftruncate(fd, static_cast<off_t>(rounded)) != 0)
        {
            close(fd);
            return KERN_RESOURCE_SHORTAGE;
        }
        uint32_t port = NewPort(s);
        // Only the read and write bits are kept as the entry's protection; mach_vm_map later holds
        // each mapping to them.
        s.memoryEntries[port] = {fd, rounded, permission & VM_PROT_DEFAULT, GET_MAP_MEM(permission)};
        *size = rounded;
        *object_handle = port;
        return KERN_SUCCESS;
    }

    kern_return_t mach_vm_map(vm_map_t target_task, mach_vm_address_t* address, mach_vm_size_t size,
                              mach_vm_offset_t mask, int flags, mem_entry_name_port_t object,
                              memory_object_offset_t offset, boolean_t copy, vm_prot_t cur_protection,
                              vm_prot_t max_protection, vm_inherit_t inheritance)
    {
        State& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        kern_return_t code;
        if (TakeMachFailure(s, ksim::MachCall::VmMap, code))
            return code;
        auto it = s.memoryEntries.find(object);
        // Fixed placement is not offered: the plug-in always lets the system choose.
        if (!address || target_task != mach_task_self() || flags != VM_FLAGS_ANYWHERE || size == 0 ||
            offset % kPageSize != 0 || inheritance > VM_INHERIT_NONE || (mask & (mask + 1)) != 0)
            return KERN_INVALID_ARGUMENT;
        // Looked at after the arguments, so a call with both a bad argument and a bad port answers
        // KERN_INVALID_ARGUMENT.
        if (it == s.memoryEntries.end())
            return KERN_INVALID_NAME;
        const MemoryEntry& e = it->second;
        uint64_t rounded = RoundUp(size, kPageSize);
        // Testing offset first keeps the subtraction from wrapping below zero. For an entry of
        // 0x4000 bytes and offset 0x3000, at most 0x1000 bytes can be mapped.
        if (offset > e.size || rounded > e.size - offset)
            return KERN_INVALID_ARGUMENT;
        // The current protection must lie within the maximum, and the maximum's read and write
        // bits within the entry's. Execute is left out of the second test because entries do not
        // store it.
        if ((cur_protection & ~max_protection) != 0 ||
            (max_protection & ~e.protection & VM_PROT_DEFAULT) != 0)
            return KERN_PROTECTION_FAILURE;
        // A copy mapping is private: its writes stay out of the entry and its other mappings.
        void* p = MapAligned(e.fd, rounded, offset, mask, HostProtection(cur_protection),
                             copy ? MAP_PRIVATE : MAP_SHARED);
        if (p == MAP_FAILED)
            return KERN_NO_SPACE;
        *address = AddressOf(p);
        // Keyed by start address with the rounded size, the pair that mach_vm_deallocate checks
        // against.
        s.vmMappings[*address] = {rounded, object};
        return KERN_SUCCESS;
    }

    kern_return_t mach_vm_deallocate(vm_map_t target, mach_vm_address_t address, mach_vm_size_t size)
    {
        State& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        kern_return_t code;
        if (TakeMachFailure(s, ksim::MachCall::VmDeallocate, code))
            return code;
        if (target != mach_task_self())
            return KERN_INVALID_ARGUMENT;
        // Succeeds before the lookup, so an empty range need not name a known mapping.
        if (size == 0)
            return KERN_SUCCESS;
        // Only whole mappings made by mach_vm_map are removed.
        auto it = s.vmMappings.find(address);
        // The address must be a mapping's start and the rounded size its full length; part of a
        // mapping cannot be removed.
        if (it == s.vmMappings.end() || RoundUp(size, kPageSize) != it->second.size)
            return KERN_INVALID_ADDRESS;
        CheckReuse(s, "unmapped", address, it->second.size);
        munmap(PointerAt<void>(address), it->second.size);
        // Erased last, as the lines above still read the size through the iterator.
        s.vmMappings.erase(it);
        return KERN_SUCCESS;
    }

    kern_return_t mach_port_destroy(ipc_space_t task, mach_port_t name)
    {
        State& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        kern_return_t code;
        if (TakeMachFailure(s, ksim::MachCall::PortDestroy, code))
            return code;
        if (task != mach_task_self())
            return KERN_INVALID_ARGUMENT;
        auto it = s.memoryEntries.find(name);
        if (it == s.memoryEntries.end())
            return KERN_INVALID_NAME;
        close(it->second.fd); // mappings keep the memory
        s.memoryEntries.erase(it);
        return KERN_SUCCESS;
    }

} // extern "C"
