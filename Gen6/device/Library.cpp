// Library start and end: gldInitializeLibrary probes every accelerator the framework found and
// keeps the device table in glr_io_data; gldGetVersion, gldGetRendererInfo and gldGetString
// answer from that table.
#include <stdio.h>
#include <string.h>

#include <type_traits>

#include "Gen6/device/LibraryData.h"
#include "kstd/GfxMem.h"

// Builds one table of accelerators at library start and answers version, renderer and string
// queries from it. gldInitializeLibrary groups the displays by accelerator, probes each group
// through glrProbeDevice and glrPopulateDevice, and stores the table in glr_io_data only when all
// probes worked. Renderer and string queries turn a display mask into a device record with
// glrLookupDevice, so they find nothing before a start, after a failed one or after
// gldTerminateLibrary. Start and end must not run beside a query, because both free the table.
static_assert(std::is_same_v<decltype(&gldInitializeLibrary), GLDInitializeLibraryFunc>);
static_assert(std::is_same_v<decltype(&gldTerminateLibrary), GLDTerminateLibraryFunc>);
static_assert(std::is_same_v<decltype(&gldGetVersion), GLDGetVersionFunc>);
static_assert(std::is_same_v<decltype(&gldGetRendererInfo), GLDGetRendererInfoFunc>);
static_assert(std::is_same_v<decltype(&gldGetString), GLDGetStringFunc>);

// Static storage starts zeroed, so the table counts as empty before the first start.
GLRIOData glr_io_data;

const char glr_vendor[] = "Korva Inc.";
const char glr_version_21[] = "2.1 OSTRA-7.18.10";
const char glr_version_32[] = "3.2 KORVA-7.18.10";
const char glr_driver_gen6[] = "KorvaNovaxxxxGLDriver";
const char glr_driver_575[] = "KorvaNovaGraphicsGLDriver";

namespace
{

// Renderer-information values.
constexpr uint32_t kInfoPropertyFlags = 0x2F58B;
constexpr uint32_t kInfoBufferModes = 0xD;
constexpr uint32_t kInfoColorModes = 0xA008000;
constexpr uint32_t kInfoAccumModes = 0x808000;
constexpr uint32_t kInfoDepthModes = 0xC01;  // 0, 16 and 24 bits
constexpr uint32_t kInfoStencilModes = 0x81; // 0 and 8 bits
constexpr uint16_t kInfoAuxBuffers = 2;

// Count and pointer are cleared together, so a later lookup sees an empty table. Device pointers
// and name strings handed out earlier are dead from here on.
void glrFreeDeviceTable()
{
    gfxFreeMem(glr_io_data.devices, __FILE__, __LINE__);
    glr_io_data.devices = nullptr;
    glr_io_data.deviceCount = 0;
}

// Opens the device connection of one device, reads its device words and names it.
kern_return_t glrProbeDevice(GLRDeviceRec* device)
{
    io_connect_t connection = 0;
    kern_return_t result =
        IOServiceOpen(device->service, mach_task_self(), kGLRConnectionDevice, &connection);
    if (result != kIOReturnSuccess)
        return result;

    // Zeroed so that a word the driver leaves out reads as 0; a first word without a generation
    // flag then makes glrPopulateDevice refuse the device.
    uint64_t words[kGLRDeviceWordCount] = {};
    uint32_t wordCount = kGLRDeviceWordCount;
    result = IOConnectCallMethod(connection, kGLRDeviceSelectorInfo, nullptr, 0, nullptr, 0, words,
                                 &wordCount, nullptr, nullptr);
    if (result == kIOReturnSuccess)
        result = glrPopulateDevice(device, words);
    // The connection serves this one query and is closed whether or not the query worked; result
    // still holds the earlier answer.
    IOServiceClose(connection);
    return result;
}

void glrNameDevice(char (&name)[kGLRDeviceNameSize], const char* model, const char* engine)
{
    // snprintf cuts a long name to the field and still ends it with a zero byte.
    snprintf(name, sizeof name, "Korva %s %s Engine", model, engine);
}

} // namespace

kern_return_t glrPopulateDevice(GLRDeviceRec* device, const uint64_t words[kGLRDeviceWordCount])
{
    const uint32_t flags = static_cast<uint32_t>(words[0]);
    const char* model;
    // Generation 6 is tested first, so a device with both flags counts as 6. The choice is made
    // before the first write to the record.
    if (flags & kGLRDeviceGen6)
        model = "Nova Graphics 700";
    else if (flags & kGLRDeviceGen575)
        model = "Nova Graphics";
    else
        return kIOReturnError;

    device->deviceFlags = flags;
    device->deviceWord1 = static_cast<uint32_t>(words[1]);
    device->textureMemory = static_cast<uint32_t>(words[2]);
    device->videoMemory = static_cast<uint32_t>(words[3]);
    device->deviceWord4 = static_cast<uint32_t>(words[4]);
    glrNameDevice(device->rendererName, model, "OpenGL");
    glrNameDevice(device->computeName, model, "Compute");
    return kIOReturnSuccess;
}

uint32_t glrRendererID(const GLRDeviceRec* device)
{
    // Only bit 21 of the flags matters. Both answers keep 0x43 in the second byte, which
    // glrValidatePixelFormat checks.
    return 0x4300 + ((device->deviceFlags >> 21) & 1);
}

const GLRDeviceRec* glrLookupDevice(uint32_t displayMask, uint32_t* index)
{
    for (uint32_t i = 0; i < glr_io_data.deviceCount; ++i)
    {
        const GLRDeviceRec* device = &glr_io_data.devices[i];
        if ((device->displayMask & displayMask) == 0)
            continue;
        // The table gives a display to one device only, so once a device shares a bit, no later
        // one can hold the whole mask. With device masks 0b011 and 0b100, a request for 0b010
        // finds the first and 0b110 finds none. A request of 0 overlaps nothing and leaves the
        // loop.
        if ((displayMask & ~device->displayMask) != 0)
            return nullptr;
        if (index)
            *index = i;
        return device;
    }
    return nullptr;
}

const char* glrGetString(const GLRDeviceRec* device, uint32_t name)
{
    const uint32_t flags = device->deviceFlags;
    switch (name)
    {
    case kGLRStringVendor:
        return glr_vendor;
    case kGLRStringRenderer:
        // This string and the compute name lie inside the device record, so they last only as long
        // as the table; the other answers are static.
        return device->rendererName;
    case kGLRStringVersion:
        return (flags & (kGLRDeviceGen575 | kGLRDeviceGen6)) ? glr_version_21 : nullptr;
    case kGLRStringDriver:
        if (flags & kGLRDeviceGen6)
            return glr_driver_gen6;
        return (flags & kGLRDeviceGen575) ? glr_driver_575 : nullptr;
    case kGLRStringCompute:
        return device->computeName;
    case kGLRStringVersion32:
        return (flags & kGLRDeviceGen6) ? glr_version_32 : nullptr;
    default:
        return nullptr;
    }
}

const char* glrGetConformString(void)
{
    return "Gen575";
}

void glrSanitizeRendererInfo(GLDRendererInfoRec* info, const GLRDeviceRec* device)
{
    info->auxBuffers = kInfoAuxBuffers;
    info->propertyFlags = kInfoPropertyFlags;
    info->colorModes = kInfoColorModes;
    info->depthModes = kInfoDepthModes;
    info->stencilModes = kInfoStencilModes;
    // For other devices the sample fields stay as the caller left them, so gldGetRendererInfo must
    // zero them before this call.
    if (device->deviceFlags & kGLRDeviceGen6)
    {
        info->sampleBuffers = 1;
        info->samples = 4;
        info->sampleAlpha = 1;
        info->sampleModes = 2;
    }
}

void* gldInitializeLibrary(const uint32_t* services, const uint8_t* sharedFlags, uint32_t displayMask,
                           GLDSurfaceFlushFunc surfaceFlush, GLDDrawableFunc drawable, uint32_t /*unused*/)
{
    // A second start without an end would lose the old table.
    glrFreeDeviceTable();

    glr_io_data.displayMask = displayMask;
    // Only the pointers are kept, so both arrays must stay alive while the library runs;
    // gldChoosePixelFormat reads services again later.
    glr_io_data.services = services;
    glr_io_data.sharedFlags = sharedFlags;
    glr_io_data.surfaceFlush = surfaceFlush;
    glr_io_data.drawable = drawable;
    glr_io_data.displayCount = 0;

    // One device per accelerator: a display joins the device started last when it shares that
    // accelerator, and starts its own device otherwise (also when no device is started yet).
    uint32_t deviceServices[kGLRMaxDisplays];
    uint32_t deviceMasks[kGLRMaxDisplays];
    uint32_t count = 0;
    for (uint32_t i = 0; i < kGLRMaxDisplays; ++i)
    {
        // Cleared ahead of the mask test, so displays outside the mask start from zero too.
        glr_io_data.surfaceConnections[i] = 0;
        glr_io_data.surfaceUsers[i] = 0;
        const uint32_t bit = 1u << i;
        if ((displayMask & bit) == 0)
            continue;
        // Mask 0b111 with shared flags 0, 1, 0 gives two devices with masks 0b011 and 0b100.
        if (sharedFlags[i] == 0 || count == 0)
        {
            deviceServices[count] = services[i];
            deviceMasks[count] = bit;
            ++count;
        }
        else
        {
            deviceMasks[count - 1] |= bit;
        }
        // Gaps count: mask 0b101 leaves 3 here, so a loop up to displayCount must expect indices
        // without a display.
        glr_io_data.displayCount = i + 1;
    }
    // The same pointer comes back on success and on failure; an empty device table is the sign
    // that the start failed.
    if (count == 0)
        return &glr_io_data;

    GLRDeviceRec* devices =
        static_cast<GLRDeviceRec*>(gfxAllocMem(count * sizeof(GLRDeviceRec), __FILE__, __LINE__));
    if (!devices)
        return &glr_io_data;
    memset(devices, 0, count * sizeof(GLRDeviceRec));

    for (uint32_t d = 0; d < count; ++d)
    {
        devices[d].service = deviceServices[d];
        devices[d].displayMask = deviceMasks[d];
        if (glrProbeDevice(&devices[d]) != kIOReturnSuccess)
        {
            // One refused or failed accelerator leaves no device at all.
            gfxFreeMem(devices, __FILE__, __LINE__);
            return &glr_io_data;
        }
    }
    // Stored only after the last probe, so glr_io_data never shows a half-filled table.
    glr_io_data.devices = devices;
    glr_io_data.deviceCount = count;
    return &glr_io_data;
}

void gldTerminateLibrary(void)
{
    glr_io_data.displayMask = 0;
    glr_io_data.displayCount = 0;
    glr_io_data.services = nullptr;
    glr_io_data.sharedFlags = nullptr;
    glr_io_data.surfaceFlush = nullptr;
    glr_io_data.drawable = nullptr;
    glrFreeDeviceTable();
}

uint32_t gldGetVersion(uint32_t* major, uint32_t* minor, uint32_t* sub, uint32_t* renderer)
{
    // Without a device the four outputs stay unwritten, so the result must be checked first.
    if (glr_io_data.deviceCount == 0 || !glr_io_data.devices)
        return 0;
    *major = 3;
    *minor = 1;
    *sub = 4;
    *renderer = 0x4300;
    return 1;
}

GLDError gldGetRendererInfo(GLDRendererInfoRec* info, uint32_t displayMask)
{
    uint32_t index = 0;
    const GLRDeviceRec* device = glrLookupDevice(displayMask, &index);
    if (!device)
        return kGLDBadDisplay;

    // Everything but the framework's own words at 0x34 (and the pad byte) is written.
    info->reserved0 = 0;
    // The top byte is the table index plus one: a first device of generation 5.75 gets 0x01004300,
    // a second one of generation 6 gets 0x02004301. gldChoosePixelFormat builds the same value, so
    // the two must change together.
    info->rendererID = glrRendererID(device) | ((index + 1) << 24);
    info->bufferModes = kInfoBufferModes;
    info->accumModes = kInfoAccumModes;
    info->displayMask = device->displayMask;
    info->sampleBuffers = 0;
    info->samples = 0;
    info->sampleAlpha = 0;
    info->sampleModes = 0;
    memset(info->reserved3C, 0, sizeof info->reserved3C);
    // Bytes become whole megabytes, rounded down: 0x10000000 gives 256.
    info->videoMemoryMB = device->videoMemory >> 20;
    info->reserved50 = 0;
    info->textureMemoryMB = device->textureMemory >> 20;
    memset(info->reserved58, 0, sizeof info->reserved58);
    glrSanitizeRendererInfo(info, device);
    return kGLDNoError;
}

const char* gldGetString(uint32_t displayMask, uint32_t name)
{
    const GLRDeviceRec* device = glrLookupDevice(displayMask, nullptr);
    return device ? glrGetString(device, name) : nullptr;
}
