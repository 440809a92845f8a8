// Pixel formats: gldChoosePixelFormat turns an attribute list into masks of acceptable modes and
// asks each device group for its fixed menu (glrSanitizePixelFormat); glrValidatePixelFormat
// checks every format offered and, later, the format a context is made with.
#include <string.h>

#include <bit>
#include <type_traits>

#include "Gen6/device/PixelFormat.h"
#include "kstd/GfxMem.h"

// Turns an attribute list into a linked array of pixel formats. ReadAttributes fills a Request,
// whose sizes gldChoosePixelFormat widens into masks with one bit per acceptable mode. For each
// accelerator among the requested displays it puts those masks in a candidate record, and
// glrSanitizePixelFormat replaces the candidate with concrete formats. glrValidatePixelFormat then
// accepts or refuses that menu as a whole, and AppendFormats joins the accepted menus. The
// displays and devices come from glr_io_data, so the library must have been started; without a
// device the result is an empty list and no error.
static_assert(std::is_same_v<decltype(&gldChoosePixelFormat), GLDChoosePixelFormatFunc>);
static_assert(std::is_same_v<decltype(&gldDestroyPixelFormat), GLDDestroyPixelFormatFunc>);

namespace
{

// A set bit here is a refused flag, whatever the name suggests; the flags that may pass are the
// complement, 0x22F8B.
constexpr uint32_t kAllowedFlagsMask = 0xFFFDD074; // flag bits that fail validation
// The complement is 0xA008400, so just four colour bits can pass validation.
constexpr uint32_t kRefusedColorMask = 0xF5FF7BFF; // colour bits that fail validation
// Size masks use bit 0 for no buffer and one bit per listed size above it, as glrGLIBitsGE lays
// them out: 16, 24 and 32 are bits 10, 11 and 12.
constexpr uint32_t kDepthWithoutStencil = 0x1C01;  // none, 16, 24, 32 bits
constexpr uint32_t kDepthWithStencil8 = kGLDSize24;
constexpr uint32_t kAllowedAccumModes = kGLDColor32A8 | kGLDColor16PerChannel;
constexpr uint32_t kNoDepthStencil = kGLDSize0;
constexpr uint32_t kAnySizeMask = 0x3FFFF;

// The default base has no bit in common with the float modes below, so only a request with
// kGLDAttrColorFloat can get a float format.
constexpr uint32_t kColorBaseDefault = 0xFFFFFC;
constexpr uint32_t kColorBaseFloat = 0x3F000000;
constexpr uint32_t kColorSmallFormats = 0x40F00003; // dropped when alpha <= 8 and colour <= 32
constexpr uint32_t kFloat64Modes = 0x3000000;
constexpr uint32_t kFloat128Modes = 0xC000000;

// The menu request built from an attribute list.
struct Request
{
    // These two flags go into every candidate, so they must stay outside kAllowedFlagsMask or no
    // format would ever validate.
    uint32_t flags = kGLDFlagAlways100 | kGLDFlagAlways400;
    uint32_t bufferModes = 0;
    uint32_t colorBase = kColorBaseDefault;
    uint32_t colorSize = 0, alphaSize = 0, depthSize = 0, stencilSize = 0, accumSize = 0;
    uint16_t auxBuffers = 0;
    uint16_t sampleBuffers = 0, samples = 0;
    uint32_t sampleModes = 0;
    uint8_t sampleAlpha = 0;
    // The caller must set this to the library's mask before ReadAttributes, which can only take
    // bits away.
    uint32_t displayMask = 0;
};

// A repeated size attribute can only raise the request: 16 followed by 8 stays 16. The value must
// not be negative, as the cast would make it huge; ReadAttributes checks that first.
void KeepLargest(uint32_t& size, int32_t value)
{
    if (static_cast<uint32_t>(value) > size)
        size = static_cast<uint32_t>(value);
}

// Reads the attribute list; kGLDNoError or the error of the first bad word.
GLDError ReadAttributes(const uint32_t* attributes, Request& request)
{
    uint32_t read = 0;
    for (;;)
    {
        const uint32_t attribute = attributes[read++];
        // The end mark is tested before the length, so it may follow a full kGLRMaxAttributeWords
        // words.
        if (attribute == kGLDAttrEnd)
            return kGLDNoError;

        switch (attribute)
        {
        case kGLDAttrAuxBuffers:
        case kGLDAttrColorSize:
        case kGLDAttrAlphaSize:
        case kGLDAttrDepthSize:
        case kGLDAttrStencilSize:
        case kGLDAttrAccumSize:
        case kGLDAttrSampleBuffers:
        case kGLDAttrSamples:
        {
            // The attributes of this group are followed by a value word, which is consumed here so
            // that it is not taken for the next attribute.
            const int32_t value = static_cast<int32_t>(attributes[read++]);
            if (value < 0)
                return kGLDBadValue;
            switch (attribute)
            {
            case kGLDAttrAuxBuffers:
                // Clamped rather than just cut to 16 bits: 0x10000 would wrap to 0 and look like
                // no request, while 0xFFFF is refused by validation as more than 2.
                request.auxBuffers = static_cast<uint16_t>(value > 0xFFFF ? 0xFFFF : value);
                break;
            case kGLDAttrColorSize:
                KeepLargest(request.colorSize, value);
                break;
            case kGLDAttrAlphaSize:
                KeepLargest(request.alphaSize, value);
                break;
            case kGLDAttrDepthSize:
                KeepLargest(request.depthSize, value);
                break;
            case kGLDAttrStencilSize:
                KeepLargest(request.stencilSize, value);
                break;
            case kGLDAttrAccumSize:
                KeepLargest(request.accumSize, value);
                break;
            case kGLDAttrSampleBuffers:
                request.sampleBuffers = static_cast<uint16_t>(value);
                break;
            default:
                // Only kGLDAttrSamples reaches this default, because the outer case list admits no
                // other name. Here the last value given wins, not the largest.
                request.samples = static_cast<uint16_t>(value);
                break;
            }
            break;
        }
        case kGLDAttrDisplayMask:
            // Repeated masks narrow each other, and 0 is possible; no accelerator then matches and
            // the list comes back empty.
            request.displayMask &= attributes[read++];
            break;
        // These take no value word, so the word after them is read as an attribute.
        case kGLDAttrIgnored:
        case kGLDAttrMinimumPolicy:
        case kGLDAttrMaximumPolicy:
            break;
        case kGLDAttrDoubleBuffer:
            request.bufferModes |= kGLDBufferDouble;
            break;
        case kGLDAttrStereo:
            request.bufferModes |= kGLDBufferStereo;
            break;
        case kGLDAttrOffScreen:
            request.flags |= kGLDFlagOffScreen;
            break;
        case kGLDAttrFullScreen:
            request.flags |= kGLDFlagFullScreen;
            break;
        case kGLDAttrAuxDepthStencil:
            request.flags |= kGLDFlagAuxDepthStencil;
            break;
        case kGLDAttrColorFloat:
            // Replaces the default base instead of adding to it, so the integer colour modes leave
            // the mask.
            request.colorBase = kColorBaseFloat;
            break;
        case kGLDAttrMultisample:
            request.sampleModes = 2;
            break;
        case kGLDAttrSupersample:
            request.sampleModes = 1;
            break;
        case kGLDAttrSampleAlpha:
            request.sampleAlpha = 1;
            break;
        case kGLDAttrBackingStore:
            request.flags |= kGLDFlagBackingStore;
            break;
        case kGLDAttrWindow:
            request.flags |= kGLDFlagWindow;
            break;
        case kGLDAttrPixelBuffer:
            request.flags |= kGLDFlagPixelBuffer;
            break;
        default:
            return kGLDBadAttribute;
        }
        // Bounds the walk over a list that has no end mark. The test comes after the value word,
        // so that word counts too.
        if (read > kGLRMaxAttributeWords)
            return kGLDBadAttribute;
    }
}

// Appends count records to the result array (a new array for old and new together) and links
// them; false when no memory could be had (the old array is then freed too).
bool AppendFormats(GLDPixelFormatRec*& array, uint32_t& total, const GLDPixelFormatRec* formats,
                   uint32_t count)
{
    auto* joined = static_cast<GLDPixelFormatRec*>(
        gfxAllocMem((total + count) * sizeof(GLDPixelFormatRec), __FILE__, __LINE__));
    if (!joined)
    {
        // The old array is given up as well, so the caller can return the error without freeing
        // anything.
        gfxFreeMem(array, __FILE__, __LINE__);
        array = nullptr;
        total = 0;
        return false;
    }
    if (total)
        memcpy(joined, array, total * sizeof(GLDPixelFormatRec));
    memcpy(joined + total, formats, count * sizeof(GLDPixelFormatRec));
    gfxFreeMem(array, __FILE__, __LINE__);
    array = joined;
    total += count;
    // All links are rebuilt, since those copied from the old array point into freed memory. The
    // last record keeps the null link it got from the zeroed menu.
    for (uint32_t i = 0; i < total; ++i)
    {
        joined[i].nextWord = 0;
        if (i + 1 < total)
            joined[i].next = &joined[i + 1];
    }
    return true;
}

// Lets gldChoosePixelFormat handle an accelerator only at its first display.
bool ServiceSeenBefore(const uint32_t* services, uint32_t index)
{
    for (uint32_t j = 0; j < index; ++j)
        if (services[j] == services[index])
            return true;
    return false;
}

} // namespace

uint32_t glrGLIBitsGE(uint32_t size)
{
    static const uint32_t kSizes[] = {1, 2, 3, 4, 5, 6, 8, 10, 12, 16, 24, 32, 48, 64, 96, 128};
    if (size == 0)
        return 0x3FFFF;
    uint32_t bit = 1;
    for (uint32_t i = 0; i < sizeof kSizes / sizeof kSizes[0]; ++i)
        if (kSizes[i] <= size)
            bit = i + 1;
    // Drops the bits below the one found, including bit 0 for no buffer. A size of 24 finds bit 11
    // and gives 0x1F800.
    return 0x1FFFF & ~((1u << bit) - 1);
}

uint32_t glrGLIColorsGE(uint32_t size)
{
    // Bit 31 is set only for size 0. For the accumulation buffer it means that none was asked for,
    // and glrSanitizePixelFormat tests it.
    if (size == 0)
        return 0xBFFFFFFC;
    if (size <= 8)
        return 0x3FFFFFFC;
    if (size <= 16)
        return 0x3FFFFFC0;
    if (size <= 32)
        return 0x3FFFC000;
    if (size <= 64)
        return 0x3FF00000;
    if (size <= 128)
        return 0xC000000;
    if (size <= 256)
        return 0x30000000;
    // Nothing is larger than 256 bits, so a bigger request leaves no mode.
    return 0;
}

// Answers the colour modes with enough alpha, in the same bit layout as glrGLIColorsGE, so that
// the two masks can be combined with a bitwise and.
uint32_t glrGLIAlphaGE(uint32_t size)
{
    if (size == 0)
        return 0xBFFFFFFC;
    if (size == 1)
        return 0xAADADA8;
    if (size == 2)
        return 0xAADA9A8;
    if (size <= 4)
        return 0xAA9A9A8;
    if (size <= 8)
        return 0xAA9A928;
    if (size <= 12)
        return 0xAA00000;
    if (size <= 16)
        return 0xA800000;
    if (size <= 32)
        return 0x8000000;
    return 0;
}

// Tests run from small to large, so a mask with several modes answers the smallest alpha among
// them: 0x8400 gives 1, 0x8000 alone gives 8.
uint32_t glrAlphaSize(uint32_t mode)
{
    if (mode & 0x400)
        return 1;
    if (mode & 0x40000)
        return 2;
    if (mode & 0x80)
        return 4;
    if (mode & 0x9A928)
        return 8;
    if (mode & 0x200000)
        return 12;
    if (mode & 0x2800000)
        return 16;
    if (mode & 0x8000000)
        return 32;
    return 0;
}

uint32_t glrColorSizes(uint32_t mode, uint16_t sizes[5])
{
    static const struct
    {
        uint32_t bits;
        uint16_t red, green, blue;
    } kRows[] = {
        {0x3C, 3, 3, 2},        {0x1C0, 4, 4, 4},        {0xE00, 5, 5, 5},
        {0x3000, 5, 6, 5},      {0x1C000, 8, 8, 8},      {0xE0000, 10, 10, 10},
        {0x300000, 12, 12, 12}, {0x2C00000, 16, 16, 16}, {0x8000000, 32, 32, 32},
    };
    // The fifth entry is never filled and stays 0; a mode without a row leaves all five at 0.
    for (int i = 0; i < 5; ++i)
        sizes[i] = 0;
    // The first matching row wins. Mode 0x8000 falls in 0x1C000 and gives 8, 8, 8 with alpha 8.
    for (const auto& row : kRows)
    {
        if (mode & row.bits)
        {
            sizes[0] = row.red;
            sizes[1] = row.green;
            sizes[2] = row.blue;
            sizes[3] = static_cast<uint16_t>(glrAlphaSize(mode));
            return 1;
        }
    }
    return 0;
}

// Looks from large to small, so a mask with several sizes answers the largest, unlike
// glrAlphaSize.
uint32_t glrDepthSize(uint32_t mode)
{
    if (mode & kGLDSize32)
        return 32;
    if (mode & kGLDSize24)
        return 24;
    if (mode & kGLDSize16)
        return 16;
    if (mode & kGLDSize8)
        return 8;
    return 0;
}

GLDError glrValidatePixelFormat(const GLDPixelFormatRec* format)
{
    if (!format)
        return kGLDBadAddress;
    const uint32_t mask = format->displayMask;
    // The mask must lie within the displays given at library start; after gldTerminateLibrary that
    // mask is 0 and no format passes.
    if (mask == 0 || (mask & ~glr_io_data.displayMask) != 0)
        return kGLDBadDisplay;
    // A full-screen format must name exactly one display.
    if ((format->flags & kGLDFlagFullScreen) && std::popcount(mask) != 1)
        return kGLDBadDisplay;
    // Compares the second byte alone, so the device index in the top byte and the generation in
    // the lowest are free: 0x02004301 passes.
    if ((format->rendererID & 0xFF00) != 0x4300)
        return kGLDBadPixelFormat;
    if ((format->bufferModes & kGLDBufferStereo) || format->auxBuffers > 2)
        return kGLDBadPixelFormat;
    if (format->sampleBuffers == 1)
    {
        if (static_cast<int16_t>(format->samples) > 4)
            return kGLDBadPixelFormat;
    }
    else if (format->sampleBuffers == 0)
    {
        // Without a sample buffer the other two sample fields must be 0, which is why they are
        // cleared while the menu is built.
        if (format->samples != 0 || format->sampleModes != 0)
            return kGLDBadPixelFormat;
    }
    else
    {
        return kGLDBadPixelFormat;
    }
    if (format->flags & kAllowedFlagsMask)
        return kGLDBadPixelFormat;
    if (format->colorMode & kRefusedColorMask)
        return kGLDBadPixelFormat;
    if (format->stencilMode == kNoDepthStencil)
    {
        if (format->depthMode & ~kDepthWithoutStencil)
            return kGLDBadPixelFormat;
    }
    else if (format->stencilMode == kGLDSize8)
    {
        // An 8-bit stencil goes only with 24-bit depth; 16 and 32 bits are accepted without
        // stencil only.
        if (format->depthMode & ~kDepthWithStencil8)
            return kGLDBadPixelFormat;
    }
    else
    {
        return kGLDBadPixelFormat;
    }
    // Auxiliary depth and stencil buffers need a depth buffer to accompany.
    if (format->depthMode == kNoDepthStencil && (format->flags & kGLDFlagAuxDepthStencil))
        return kGLDBadPixelFormat;
    // Either no accumulation mode or a single one of the two allowed.
    if ((format->accumMode & ~kAllowedAccumModes) || std::popcount(format->accumMode) > 1)
        return kGLDBadPixelFormat;
    return kGLDNoError;
}

// Takes the candidate in f[0] and overwrites the array with the menu, so f needs room for seven
// records. The answer is the number of records, or 0 when the request is refused.
uint32_t glrSanitizePixelFormat(GLDPixelFormatRec* f, const GLRDeviceRec* device)
{
    f[0].flags |= kGLDFlagOffered;

    // The size masks decide only this: whether both buffers may be absent. If so, the formats get
    // neither; otherwise the fixed depth and stencil combinations below are offered.
    const bool expandDepthStencil = !((f[0].stencilMode & kGLDSize0) && (f[0].depthMode & kGLDSize0));
    if (!expandDepthStencil)
    {
        f[0].depthMode = kNoDepthStencil;
        f[0].stencilMode = kNoDepthStencil;
    }

    const uint32_t accum = f[0].accumMode;
    if (accum & 0x80000000u)
        f[0].accumMode = 0;
    else if (accum & kGLDColor32A8)
        f[0].accumMode = kGLDColor32A8;
    else if (accum & kGLDColor16PerChannel)
        f[0].accumMode = kGLDColor16PerChannel;
    else
        f[0].accumMode = 0xFFFFFFFF;

    if (f[0].sampleBuffers == 0)
    {
        f[0].samples = 0;
        f[0].sampleModes = 0;
    }
    else
    {
        f[0].sampleBuffers = 1;
        // Multisampling that cannot be had is dropped rather than refused, so the caller still
        // gets formats, only without samples.
        if (!(device->deviceFlags & kGLRDeviceGen6) || f[0].colorMode == kFloat128Modes)
        {
            f[0].sampleBuffers = 0;
            f[0].samples = 0;
            f[0].sampleModes = 0;
        }
        else if (f[0].samples != 0)
        {
            // The count is unsigned: any request beyond what the device has gets its 4 samples.
            f[0].samples = 4;
        }
    }

    // Saved first, because the next lines replace the candidate's mask with concrete modes.
    const uint32_t candidateColors = f[0].colorMode;
    f[1] = f[0];
    f[0].colorMode = kGLDColor16A1;
    f[1].colorMode = kGLDColor32A8;
    uint32_t colorRecords = 2;
    // When both float sizes are acceptable, the 64-bit one is offered and the 128-bit one is not.
    if (candidateColors & kFloat64Modes)
    {
        f[2] = f[0];
        f[2].colorMode = kGLDColorFloat64;
        colorRecords = 3;
    }
    else if (candidateColors & kFloat128Modes)
    {
        f[2] = f[0];
        f[2].colorMode = kGLDColorFloat128;
        colorRecords = 3;
    }

    uint32_t count = colorRecords;
    if (expandDepthStencil)
    {
        for (uint32_t i = 0; i < colorRecords; ++i)
        {
            f[i].depthMode = kGLDSize16;
            f[i].stencilMode = kNoDepthStencil;
        }
        // Two colour records grow to four and three grow to seven. The 24-bit depth variants are
        // made for f[1] and for the float format, not for f[0].
        const uint32_t n = colorRecords;
        f[n] = f[1];
        f[n].depthMode = kGLDSize24;
        f[n].stencilMode = kNoDepthStencil;
        f[n + 1] = f[n];
        f[n + 1].stencilMode = kGLDSize8;
        count = n + 2;
        if (n == 3)
        {
            f[5] = f[2];
            f[5].depthMode = kGLDSize24;
            f[5].stencilMode = kNoDepthStencil;
            f[6] = f[2];
            f[6].depthMode = kGLDSize24;
            f[6].stencilMode = kGLDSize8;
            count = 7;
        }
    }

    // The records share the request's flags, displays and buffers, so one refusal discards the
    // whole menu.
    for (uint32_t i = 0; i < count; ++i)
        if (glrValidatePixelFormat(&f[i]) != kGLDNoError)
            return 0;
    return count;
}

GLDError gldChoosePixelFormat(GLDPixelFormatRec** formats, const uint32_t* attributes)
{
    *formats = nullptr;

    Request request;
    request.displayMask = glr_io_data.displayMask;
    const GLDError error = ReadAttributes(attributes, request);
    if (error != kGLDNoError)
        return error;

    // A request naming neither full-screen nor off-screen use is treated as one for a window.
    if (!(request.flags & (kGLDFlagFullScreen | kGLDFlagOffScreen)))
        request.flags |= kGLDFlagWindow;

    uint32_t colorBase = request.colorBase;
    if (request.alphaSize <= 8 && request.colorSize <= 32)
        colorBase &= ~kColorSmallFormats;
    // A float request of colour size 64 without alpha gives 0x3F000000, which includes the 64-bit
    // modes. Only the float bits of this mask affect which colours the menu offers.
    const uint32_t colorModes =
        colorBase & 0x3FFFFFFC & glrGLIColorsGE(request.colorSize) & glrGLIAlphaGE(request.alphaSize);
    const uint32_t accumModes = glrGLIColorsGE(request.accumSize) & 0xBFFFFFFC;
    const uint32_t depthModes = glrGLIBitsGE(request.depthSize) & kAnySizeMask;
    const uint32_t stencilModes = glrGLIBitsGE(request.stencilSize) & kAnySizeMask;
    if (request.sampleBuffers == 0)
    {
        request.samples = 0;
        request.sampleModes = 0;
        // glrSanitizePixelFormat does not clear this field, so it has to be done here.
        request.sampleAlpha = 0;
    }

    GLDPixelFormatRec* array = nullptr;
    uint32_t total = 0;
    const uint32_t* services = glr_io_data.services;
    const uint32_t displayCount = glr_io_data.displayCount;
    for (uint32_t i = 0; i < displayCount; ++i)
    {
        if (services[i] == 0 || ServiceSeenBefore(services, i))
            continue;
        uint32_t groupMask = 0;
        // Gathers the run of neighbouring displays on this accelerator; the request's mask then
        // cuts it down to the wanted ones.
        for (uint32_t j = i; j < displayCount && services[j] == services[i]; ++j)
            groupMask |= 1u << j;
        groupMask &= request.displayMask;
        if (groupMask == 0)
            continue;
        uint32_t index = 0;
        const GLRDeviceRec* device = glrLookupDevice(groupMask, &index);
        if (!device)
            continue;

        GLDPixelFormatRec menu[kGLRMaxFormatsPerDevice];
        // Unset fields, and the link of the last record in the list, rely on these zeros.
        memset(menu, 0, sizeof menu);
        GLDPixelFormatRec& candidate = menu[0];
        candidate.rendererID = glrRendererID(device) | ((index + 1) << 24);
        // A full-screen request that still covers two displays of one accelerator gets this flag
        // and is then refused by validation.
        candidate.flags =
            request.flags | (std::popcount(groupMask) > 1 ? uint32_t{kGLDFlagMultiDisplay} : 0u);
        candidate.bufferModes = request.bufferModes;
        candidate.colorMode = colorModes;
        candidate.accumMode = accumModes;
        candidate.depthMode = depthModes;
        candidate.stencilMode = stencilModes;
        candidate.auxBuffers = request.auxBuffers;
        candidate.sampleBuffers = request.sampleBuffers;
        candidate.samples = request.samples;
        candidate.sampleModes = request.sampleModes;
        candidate.sampleAlpha = request.sampleAlpha;
        candidate.displayMask = groupMask;

        const uint32_t count = glrSanitizePixelFormat(menu, device);
        // An accelerator that refuses the request is passed over without an error, so success may
        // come with a null list.
        if (count && !AppendFormats(array, total, menu, count))
            return kGLDNoMemory;
    }
    *formats = array;
    return kGLDNoError;
}

// The list is one allocation, so this frees all its records at once. It must get the pointer from
// gldChoosePixelFormat, not a record further along the links.
GLDError gldDestroyPixelFormat(GLDPixelFormatRec* formats)
{
    gfxFreeMem(formats, __FILE__, __LINE__);
    return kGLDNoError;
}
