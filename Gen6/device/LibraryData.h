// The library record glr_io_data and the device table built at library start: one device record
// per accelerator (Gen6/records/DeviceRec.h), the renderer identifiers and strings, and the device
// lookup by display mask that every later entry point starts from.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Gen6/records/DeviceRec.h"
#include "Gen6/records/GLDInterface.h"
#include "platform/IOKit.h"

// Device connection: connection type and the selector of the device information.
enum : uint32_t
{
    kGLRConnectionDevice = 4,
    kGLRDeviceSelectorInfo = 1,
};

// GL string names answered by glrGetString.
enum : uint32_t
{
    kGLRStringVendor = 0x1F00,
    kGLRStringRenderer = 0x1F01,
    kGLRStringVersion = 0x1F02,
    kGLRStringDriver = 0x1F04,
    kGLRStringCompute = 0x1F05,
    kGLRStringVersion32 = 0x1F32,
};

// The process-wide library record, returned to the framework by gldInitializeLibrary.
struct GLRIOData
{
    uint32_t displayMask;                         // displays handed in, one bit per index
    uint32_t displayCount;                        // highest index with its bit set, plus one
    const uint32_t* services;                     // per display: accelerator service (framework's)
    const uint8_t* sharedFlags;                   // per display: same accelerator as the one before
    GLDSurfaceFlushFunc surfaceFlush;             // framework function for swap-type submits
    GLDDrawableFunc drawable;                     // framework function for drawable attach
    uint32_t surfaceConnections[kGLRMaxDisplays]; // per display: surface connection
    uint8_t surfaceUsers[kGLRMaxDisplays];        // per display: users of that connection
    uint32_t deviceCount;
    GLRDeviceRec* devices;
};

extern "C" GLD_EXPORT GLRIOData glr_io_data;

// Strings answered by glrGetString.
extern "C" const char glr_vendor[];
extern "C" const char glr_version_21[];
extern "C" const char glr_version_32[];
extern "C" const char glr_driver_gen6[];
extern "C" const char glr_driver_575[];

// Fills a device record from the five device words and names it; kIOReturnError for a device
// that is neither generation 5.75 nor 6 (the record is then left as it was).
extern "C" kern_return_t glrPopulateDevice(GLRDeviceRec* device, const uint64_t words[kGLRDeviceWordCount]);

// 0x4300 for generation 5.75, 0x4301 for generation 6.
extern "C" uint32_t glrRendererID(const GLRDeviceRec* device);

// The device that drives the whole display mask: the first device sharing a bit with it, which
// must hold all of it. Null when there is none; index (may be null) gets the renderer index.
extern "C" const GLRDeviceRec* glrLookupDevice(uint32_t displayMask, uint32_t* index);

// The string for a device, or null for a name it does not answer.
extern "C" const char* glrGetString(const GLRDeviceRec* device, uint32_t name);
extern "C" const char* glrGetConformString(void);

// Final values of the renderer-information record for a device.
extern "C" void glrSanitizeRendererInfo(GLDRendererInfoRec* info, const GLRDeviceRec* device);
