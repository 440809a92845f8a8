// Mach virtual-memory calls of the host platform: named memory entries, mapping them into a task,
// removing mappings and destroying the entries' ports.
#pragma once

#include "platform/IOKit.h"

typedef int vm_prot_t;
typedef unsigned int vm_inherit_t;
typedef mach_port_t vm_map_t;
typedef mach_port_t ipc_space_t;
typedef mach_port_t mem_entry_name_port_t;
typedef uint64_t memory_object_size_t;
typedef uint64_t memory_object_offset_t;
typedef uint64_t mach_vm_offset_t;
typedef int boolean_t;

#define KERN_SUCCESS ((kern_return_t)0)
#define KERN_INVALID_ADDRESS ((kern_return_t)1)
#define KERN_PROTECTION_FAILURE ((kern_return_t)2)
#define KERN_NO_SPACE ((kern_return_t)3)
#define KERN_INVALID_ARGUMENT ((kern_return_t)4)
#define KERN_FAILURE ((kern_return_t)5)
#define KERN_RESOURCE_SHORTAGE ((kern_return_t)6)
#define KERN_INVALID_NAME ((kern_return_t)15)

#define VM_PROT_NONE ((vm_prot_t)0x0)
#define VM_PROT_READ ((vm_prot_t)0x1)
#define VM_PROT_WRITE ((vm_prot_t)0x2)
#define VM_PROT_EXECUTE ((vm_prot_t)0x4)
#define VM_PROT_DEFAULT (VM_PROT_READ | VM_PROT_WRITE)

#define VM_INHERIT_SHARE ((vm_inherit_t)0)
#define VM_INHERIT_COPY ((vm_inherit_t)1)
#define VM_INHERIT_NONE ((vm_inherit_t)2)

#define VM_FLAGS_FIXED 0x0000
#define VM_FLAGS_ANYWHERE 0x0001

// mach_make_memory_entry_64 permission word: protections in the low bits, MAP_MEM_NAMED_CREATE
// to make a new entry, and a cache mode in bits 24-26 (SET_MAP_MEM).
#define MAP_MEM_NAMED_CREATE 0x00020000
#define MAP_MEM_NOOP 0
#define MAP_MEM_COPYBACK 1
#define MAP_MEM_IO 2
#define MAP_MEM_WTHRU 3
#define MAP_MEM_WCOMB 4
#define MAP_MEM_CACHE_SHIFT 24
#define MAP_MEM_CACHE_MASK (7 << MAP_MEM_CACHE_SHIFT)
#define GET_MAP_MEM(perm) (((perm) >> MAP_MEM_CACHE_SHIFT) & 7)
#define SET_MAP_MEM(mode, perm)                                                                              \
    ((perm) = (((perm) & ~MAP_MEM_CACHE_MASK) | (((mode)&7) << MAP_MEM_CACHE_SHIFT)))

#ifdef __cplusplus
extern "C"
{
#endif

    // With MAP_MEM_NAMED_CREATE: a new entry of *size bytes (rounded up to the page size, written
    // back) in *object_handle. offset and parent_entry must be 0.
    kern_return_t mach_make_memory_entry_64(vm_map_t target_task, memory_object_size_t* size,
                                            memory_object_offset_t offset, vm_prot_t permission,
                                            mach_port_t* object_handle, mem_entry_name_port_t parent_entry);
    // Maps size bytes of the entry object from offset; VM_FLAGS_ANYWHERE picks the address.
    kern_return_t mach_vm_map(vm_map_t target_task, mach_vm_address_t* address, mach_vm_size_t size,
                              mach_vm_offset_t mask, int flags, mem_entry_name_port_t object,
                              memory_object_offset_t offset, boolean_t copy, vm_prot_t cur_protection,
                              vm_prot_t max_protection, vm_inherit_t inheritance);
    kern_return_t mach_vm_deallocate(vm_map_t target, mach_vm_address_t address, mach_vm_size_t size);
    kern_return_t mach_port_destroy(ipc_space_t task, mach_port_t name);

#ifdef __cplusplus
}
#endif
