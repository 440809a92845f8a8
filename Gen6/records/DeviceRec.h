// The device record: one accelerator that the plug-in drives, as the device table of the library
// record holds it (Gen6/device/LibraryData.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

enum : uint32_t
{
    kGLRMaxDisplays = 32,
    kGLRDeviceGen575 = 1u << 20, // device flags: render-core generation 5.75
    kGLRDeviceGen6 = 1u << 21,   // device flags: render-core generation 6
    kGLRDeviceNameSize = 64,
    kGLRDeviceWordCount = 5,
};

// One accelerator that the plug-in drives; its index in the table is its renderer index.
struct GLRDeviceRec
{
    uint32_t service;       // accelerator service handle
    uint32_t displayMask;   // displays this accelerator drives
    uint32_t deviceFlags;   // device word 0: kGLRDeviceGen575 / kGLRDeviceGen6
    uint32_t deviceWord1;   // kept
    uint32_t textureMemory; // device word 2, bytes
    uint32_t videoMemory;   // device word 3, bytes
    uint32_t deviceWord4;   // kept
    char rendererName[kGLRDeviceNameSize];
    char computeName[kGLRDeviceNameSize];
};
static_assert(sizeof(GLRDeviceRec) == 28 + 2 * kGLRDeviceNameSize, "device record size");
static_assert(offsetof(GLRDeviceRec, rendererName) == 28, "device record layout");
