// glrSetConfigData: the framework's configuration record from the device's capability values, the
// pixel format's sizes, the software-vertex switch, the generation and the feature words.
#include "Gen6/context/ConfigData.h"

#include <stdlib.h>
#include <string.h>

#include "GHAL3D/hdl/G4HardwareCapabilities.h"
#include "GHAL3D/hdl/G6HardwareCapabilities.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/device/LibraryData.h"
#include "Gen6/device/PixelFormat.h"
#include "platform/CoreFoundation.h"

namespace
{

// Fills one framework-owned record in a single pass, partly through the named fields of
// GLDConfigRecord and partly through Writer, which pokes values at byte offsets of the same
// memory. The capability numbers are gathered first into a GLRConfigCaps, and most of the record
// is constants that do not depend on them. The generation flag and the sample count then select
// the variants, ending in the feature words. Besides the record, the context itself receives one
// result, integerAttributes.
const char kDriverDomain[] = "com.ostra.driver.OstraKorvaNova700";
const char kNvProgramsKey[] = "enable_nv_programs";

// Stores go through memcpy or single bytes, so an offset needs no alignment and the compiler
// cannot assume that they miss the typed fields. Nothing is bounds-checked: the record must extend
// past the highest offset used. U8 and U16 keep only the low bits, so 0x1FF stored with U8 becomes
// 0xFF.
class Writer
{
public:
    explicit Writer(void* record) : m_bytes(static_cast<uint8_t*>(record)) {}
    void U8(uint32_t at, uint32_t v) { m_bytes[at] = static_cast<uint8_t>(v); }
    void U16(uint32_t at, uint32_t v)
    {
        const uint16_t w = static_cast<uint16_t>(v);
        memcpy(m_bytes + at, &w, 2);
    }
    void U32(uint32_t at, uint32_t v) { memcpy(m_bytes + at, &v, 4); }
    void F32(uint32_t at, float v) { memcpy(m_bytes + at, &v, 4); }

private:
    uint8_t* m_bytes;
};

// The integer preference counts only when the key exists with an integer value that is not 0.
bool NvProgramsEnabled()
{
    // Both strings come from Create calls and are owned here. Each is tested before use and before
    // release, because CFRelease must not be given null.
    CFStringRef key = CFStringCreateWithCString(nullptr, kNvProgramsKey, kCFStringEncodingASCII);
    CFStringRef domain = CFStringCreateWithCString(nullptr, kDriverDomain, kCFStringEncodingASCII);
    Boolean exists = false;
    const CFIndex value = key && domain ? CFPreferencesGetAppIntegerValue(key, domain, &exists) : 0;
    if (key)
        CFRelease(key);
    if (domain)
        CFRelease(domain);
    return exists && value != 0;
}

} // namespace

// Answers false without a HAL context or for a device of neither generation. A missing shared
// group or device is no failure: maxSamples just stays 0. When both generation flags are set, Gen6
// wins.
bool glrReadConfigCaps(const GLDContextRec* context, GLRConfigCaps* caps)
{
    // Clearing comes before the first return, so a caller that ignores the result still reads
    // zeros. c[0] is not filled later and stays 0.
    memset(caps, 0, sizeof *caps);
    if (!context->hw.hal)
        return false;
    // The block the state processor copies at its construction, and the device's sample count.
    if (context->deviceFlags & kGLRDeviceGen6)
    {
        const uint32_t* w = G6HDL::g_cHwCaps.Words;
        caps->c[1] = w[G6HDL::HWCAPS_CONFIG_C1];
        caps->c[2] = w[G6HDL::HWCAPS_CONFIG_C2];
        caps->c[3] = w[G6HDL::HWCAPS_CONFIG_C3];
        caps->c[4] = w[G6HDL::HWCAPS_CONFIG_C4];
        caps->c[5] = w[G6HDL::HWCAPS_CONFIG_C5];
        caps->c[6] = w[G6HDL::HWCAPS_CONFIG_C6];
        caps->c[7] = w[G6HDL::HWCAPS_CONFIG_C7];
    }
    else if (context->deviceFlags & kGLRDeviceGen575)
    {
        const uint32_t* w = G4HDL::g_cGen5_75HwCaps.Words;
        caps->c[1] = w[G4HDL::HWCAPS_CONFIG_C1];
        caps->c[2] = w[G4HDL::HWCAPS_CONFIG_C2];
        caps->c[3] = w[G4HDL::HWCAPS_CONFIG_C3];
        caps->c[4] = w[G4HDL::HWCAPS_CONFIG_C4];
        caps->c[5] = w[G4HDL::HWCAPS_CONFIG_C5];
        caps->c[6] = w[G4HDL::HWCAPS_CONFIG_C6];
        caps->c[7] = w[G4HDL::HWCAPS_CONFIG_C7];
    }
    else
        return false;
    const GLRDeviceRec* device = context->shared ? context->shared->device : nullptr;
    if (device)
    {
        GLDRendererInfoRec info = {};
        glrSanitizeRendererInfo(&info, device);
        caps->maxSamples = info.samples;
    }
    return true;
}

// Serves both generations: the function it forwards to tests the device flags itself, whatever its
// name suggests.
void glrSetConfigData(GLDContextRec* context, void* record, const GLDPixelFormatRec* format)
{
    g575SetConfigData(context, record, format);
}

void g575SetConfigData(GLDContextRec* context, void* record, const GLDPixelFormatRec* format)
{
    // This return precedes every store, so integerAttributes in the context also keeps its old
    // value.
    if (!record || !format)
        return;
    GLRConfigCaps caps;
    // The result can be dropped because the reader clears caps before it can fail; the fields
    // derived from capabilities are then 0.
    glrReadConfigCaps(context, &caps);
    const uint32_t* c = caps.c;
    // A count of 1 is treated as no multisampling: 0 and 1 give 0, while 4 stays 4. The feature
    // words below test m against 0.
    const uint32_t m = caps.maxSamples > 1 ? caps.maxSamples : 0;
    const bool gen6 = (context->deviceFlags & kGLRDeviceGen6) != 0;

    GLDConfigRecord& r = *static_cast<GLDConfigRecord*>(record);
    // The framework's fixed limit values go to their offsets in the spans between the named fields.
    Writer w(record);
    r.modeWord = 10;
    w.U32(0x08, c[1]);
    w.U32(0x0C, c[2]);
    w.U32(0x10, 2);
    w.U32(0x14, 2);
    w.U8(0x18, 8);
    w.U8(0x19, 8);
    w.U8(0x1A, 8);
    // Written for Gen6 only; on the other generation the byte keeps what the caller had there. The
    // same holds for the 16 bits at 0xA2.
    if (gen6)
        w.U8(0x1B, 0);
    w.U8(0x1C, 21);
    w.U16(0x1E, 22);

    const uint32_t color = format->colorMode;
    uint16_t sizes[5] = {};
    glrColorSizes(color, sizes);
    uint16_t accum[5] = {};
    glrColorSizes(format->accumMode, accum);
    // Bits 0, 1, 30 and 31 are masked out of this test. The floatColor mask lies inside this one,
    // so a float color mode sets extendedColor as well.
    r.extendedColor = (color & 0x3FFFFFFCu) ? 1 : 0;
    // Single bits are shifted down to 0 or 1: bufferModes 0x0A has bits 3 and 1 set and gives both
    // doubleBuffer and stereo.
    r.doubleBuffer = (format->bufferModes >> 3) & 1;
    r.stereo = (format->bufferModes >> 1) & 1;
    r.floatColor = (color & 0x3F000000u) ? 1 : 0;
    r.auxDepthStencil = (format->flags >> 11) & 1;
    r.eightBitRed = sizes[0] == 8 ? 1 : 0;
    r.reserved32 = 0;
    r.auxBuffers = static_cast<uint8_t>(format->auxBuffers);
    // The size arrays have five entries, but the record takes only the first four of each.
    for (uint32_t i = 0; i < 4; ++i)
    {
        r.colorSizes[i] = static_cast<uint8_t>(sizes[i]);
        r.accumSizes[i] = static_cast<uint8_t>(accum[i]);
    }
    r.depthSize = static_cast<uint8_t>(glrDepthSize(format->depthMode));
    r.stencilSize = static_cast<uint8_t>(glrDepthSize(format->stencilMode));
    r.sampleBuffers = static_cast<uint8_t>(format->sampleBuffers);
    r.samples = static_cast<uint8_t>(format->samples);

    const float gen575Floats[6] = {0.125f, 64.0f, 0.125f, 0.5f, 7.0f, 0.5f};
    const float gen6Floats[6] = {0.125f, 64.0f, 0.125f, 0.125f, 7.0f, 0.125f};
    // The two sets differ only at indexes 3 and 5, 0.5 against 0.125 on Gen6.
    for (uint32_t i = 0; i < 6; ++i)
        r.generationValues[i] = gen6 ? gen6Floats[i] : gen575Floats[i];
    // Only the variable's presence counts, so setting __GL_SW_TCL to 0 also clears
    // hardwareVertices.
    r.hardwareVertices = getenv("__GL_SW_TCL") ? 0 : 1;
    w.U8(0x59, 1);
    w.U8(0x5A, 1);
    w.U8(0x5F, 1);
    w.U8(0x61, (context->deviceFlags & 0x80) ? 0 : 1);
    w.U32(0x68, 2048);
    w.U32(0x6C, 65535);
    w.U32(0x70, 4);
    w.U32(0x7C, 128);
    w.U32(0x80, 128);
    w.U32(0x84, 64);
    // Converted to a float before its bits are stored, unlike the other capability values, which
    // are copied as integers.
    w.F32(0x90, static_cast<float>(c[3]));
    w.F32(0x94, 16.0f);
    w.U16(0x98, 8);
    w.U16(0x9A, 48);
    w.U16(0x9C, c[4]);
    w.U16(0x9E, 8);
    w.U16(0xA0, c[1]);
    if (gen6)
        w.U16(0xA2, c[5]);
    w.U16(0xA4, c[6]);
    w.U16(0xA6, c[1]);
    w.U16(0xA8, c[7]);
    w.U8(0xAA, m);
    w.U8(0xAB, m);
    w.U8(0xAC, m);
    w.U8(0xAD, 1);
    // The same capability value as at 0x9C, here cut to its low 8 bits.
    w.U8(0xAF, c[4]);
    w.U32(0xB0, c[1]);
    w.U32(0xB4, 0x100000);
    w.U32(0xB8, 16384);
    w.U16(0xBC, 18);
    w.U16(0xBE, 512);
    w.U32(0xC0, 100);
    w.U16(0xC4, 4);
    w.U32(0xC8, 0x10000);
    w.U32(0xE8, 16384);
    w.U16(0xEC, 18);
    w.U16(0xEE, 512);
    w.U32(0xF0, 1024);
    w.U16(0xF4, 4);
    w.U32(0xF8, 0x10000);
    w.U32(0x100, 16384);
    w.U32(0x104, 16384);
    w.U32(0x108, 16384);
    w.U16(0x10C, 48);
    w.U16(0x10E, 32);
    w.U32(0x110, 255);
    w.U16(0x114, 4096);
    w.U16(0x116, 13);
    w.U16(0x11C, 1);
    w.U32(0x120, 4096);
    w.U32(0x124, 64);
    w.U16(0x128, 13);
    w.U32(0x12C, 16);
    w.U32(0x130, 128);
    w.U32(0x134, 4096);
    w.U32(0x138, 1024);
    w.U32(0x13C, 4096);
    w.U16(0x140, 13);
    // Stored in two's complement as 0xFFFFFFF8, which a signed reader sees as -8.
    w.U32(0x148, gen6 ? static_cast<uint32_t>(-8) : 0);
    w.U32(0x14C, gen6 ? 7 : 0);
    w.U32(0x150, 60);
    w.U32(0x154, 0x10000);
    w.U16(0x158, 39);
    w.U32(0x15C, 16);
    w.U32(0x160, 32);
    w.U32(0x164, 64);
    w.U32(0x168, 32);
    w.U32(0x16C, 32);
    w.U16(0x170, 256);
    w.U8(0x172, 39);

    // The feature words are ORed in, so bits the caller set beforehand survive and a reused record
    // keeps its old ones. Starting from 0, Gen6 with m = 4 gives 0x3FFFBFFE here, and 0x3FFFBEFE
    // with m = 0.
    r.featureWords[0] |=
        0x24E00000u | 0x02000000u | (m == 0 ? 0x181FBEFEu : 0x181FBFFEu) | (gen6 ? 0x01000000u : 0);
    r.featureWords[1] |= 0x45DFFFDCu | (m != 0 ? 0x20u : 0) | (gen6 ? 0xB0000000u : 0);
    // Starting from 0, Gen6 gives 0xD8C20EFF, and 0xD8C3EEFF when the preference adds its four
    // bits. The preference is read anew on each call.
    r.featureWords[2] |=
        0x80000000u | 0x18C20EFFu | (gen6 ? 0x40000000u : 0) | (NvProgramsEnabled() ? 0x1E000u : 0);
    r.featureWords[3] |= 0x20CDu | 0x102u | (m == 0 ? 0x1010u : 0x1030u) | (gen6 ? 0x400u : 0);

    context->integerAttributes = gen6 ? 1 : 0;
}
