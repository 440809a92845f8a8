// IOKit user-client calls of the host platform: connections to the graphics accelerator's
// user client, numbered method calls, driver memory mapped into the process.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The handle types below are aliases of one 32-bit integer, so the compiler accepts a service
// where a connection is expected, or the reverse.
typedef uint32_t mach_port_t;
typedef mach_port_t io_object_t;
typedef io_object_t io_service_t;
typedef io_object_t io_connect_t;
typedef mach_port_t task_port_t;
// Signed, so the 0xE0000000-range codes below turn negative: 0xE00002BC becomes -536870212.
// Compare with kIOReturnSuccess for equality; a test for values above zero would miss them.
typedef int32_t kern_return_t;
typedef kern_return_t IOReturn;
// Addresses and sizes are 64-bit integers whatever the pointer width, so a mapped address needs a
// cast before it can be dereferenced.
typedef uint64_t mach_vm_address_t;
typedef uint64_t mach_vm_size_t;
typedef uint32_t IOOptionBits;

#define MACH_PORT_NULL ((mach_port_t)0)
#define IO_OBJECT_NULL ((io_object_t)0)

#define kIOReturnSuccess ((kern_return_t)0)
#define kIOReturnError ((kern_return_t)0xE00002BC)
#define kIOReturnNoMemory ((kern_return_t)0xE00002BD)
#define kIOReturnNoResources ((kern_return_t)0xE00002BE)
#define kIOReturnBadArgument ((kern_return_t)0xE00002C0)
#define kIOReturnKillClient ((kern_return_t)0xE00002C2)
#define kIOReturnUnsupported ((kern_return_t)0xE00002C7)
#define kIOReturnNotOpen ((kern_return_t)0xE00002CD)
#define kIOReturnTimeout ((kern_return_t)0xE00002D6)
#define kIOReturnBusy ((kern_return_t)0xE00002D5)

// IOConnectMapMemory options.
#define kIOMapAnywhere ((IOOptionBits)0x00000001)

#ifdef __cplusplus
extern "C"
{
#endif

    // The calling task's port.
    mach_port_t mach_task_self(void);

    kern_return_t IOServiceOpen(io_service_t service, mach_port_t owningTask, uint32_t type,
                                io_connect_t* connect);
    kern_return_t IOServiceClose(io_connect_t connect);
    // outputCnt and outputStructCnt work both ways: the caller puts in the room its buffers have
    // and reads back how much was filled, so they have to be set again before each call.
    kern_return_t IOConnectCallMethod(io_connect_t connection, uint32_t selector, const uint64_t* input,
                                      uint32_t inputCnt, const void* inputStruct, size_t inputStructCnt,
                                      uint64_t* output, uint32_t* outputCnt, void* outputStruct,
                                      size_t* outputStructCnt);
    // atAddress and ofSize are pointers because the call reports through them where the memory
    // landed and how large it is.
    kern_return_t IOConnectMapMemory(io_connect_t connect, uint32_t memoryType, mach_port_t intoTask,
                                     mach_vm_address_t* atAddress, mach_vm_size_t* ofSize,
                                     IOOptionBits options);
    kern_return_t IOConnectAddClient(io_connect_t connect, io_connect_t client);

#ifdef __cplusplus
}
#endif
