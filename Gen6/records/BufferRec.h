// The buffer record behind the framework's buffer object and the memory plug-in that holds its kernel
// object (Gen6/buffers/BufferObject.h).
#pragma once

#include <stdint.h>

#include "Gen6/records/GLDRecords.h"
#include "Gen6/records/KernelObjectRec.h"

struct ResourceBufferRec;

struct GLDMemoryPluginRec
{
    sIOClientShared* header; // first: object synchronisation reads it
    uint64_t value;          // selector 5 bytes 4-11 (kind 9)
    ResourceBufferRec* resource;
};

struct GLDBufferRec
{
    GLDBufferDataRec* data;
    uint32_t* flags;
    GLDMemoryPluginRec* plugin; // null: none
    GLRKernelObjectDescriptor descriptor;
};
