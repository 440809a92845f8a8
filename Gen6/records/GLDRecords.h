// The plug-in's interface with the host OpenGL framework: the GLD error numbers, the records the
// framework hands to the plug-in or has the plug-in fill (renderer information, pixel formats), the
// pixel-format attribute numbers and mode-word encodings, the two framework functions given at library
// start, and the signatures of the entry points the framework looks up in the plug-in. The framework
// stand-in includes it. The layouts are the framework's own; both models (LP64 and ILP32) use the same
// offsets.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Error numbers answered by the GLD entry points.
typedef int32_t GLDError;
enum : int32_t
{
    kGLDNoError = 0,
    kGLDBadAttribute = 10000,
    kGLDBadPixelFormat = 10002,
    kGLDBadDrawable = 10005,
    kGLDBadDisplay = 10006,
    kGLDBadValue = 10008,
    kGLDBadEnumeration = 10010,
    kGLDBadAddress = 10014,
    kGLDBadConnection = 10015,
    kGLDNoMemory = 10016,
};

// Pixel-format attribute numbers (one word, some followed by a value word).
enum : uint32_t
{
    kGLDAttrEnd = 0,
    kGLDAttrIgnored = 4,
    kGLDAttrDoubleBuffer = 5,
    kGLDAttrStereo = 6,
    kGLDAttrAuxBuffers = 7,   // value: count
    kGLDAttrColorSize = 8,    // value: bits
    kGLDAttrAlphaSize = 11,   // value: bits
    kGLDAttrDepthSize = 12,   // value: bits
    kGLDAttrStencilSize = 13, // value: bits
    kGLDAttrAccumSize = 14,   // value: bits
    kGLDAttrMinimumPolicy = 51,
    kGLDAttrMaximumPolicy = 52,
    kGLDAttrOffScreen = 53,
    kGLDAttrFullScreen = 54,
    kGLDAttrSampleBuffers = 55, // value: count
    kGLDAttrSamples = 56,       // value: count
    kGLDAttrAuxDepthStencil = 57,
    kGLDAttrColorFloat = 58,
    kGLDAttrMultisample = 59,
    kGLDAttrSupersample = 60,
    kGLDAttrSampleAlpha = 61,
    kGLDAttrBackingStore = 76,
    kGLDAttrWindow = 80,
    kGLDAttrDisplayMask = 84, // value: display mask
    kGLDAttrPixelBuffer = 90,
};

// Pixel-format flags word.
enum : uint32_t
{
    kGLDFlagWindow = 0x1,
    kGLDFlagFullScreen = 0x2,
    kGLDFlagOffScreen = 0x4,
    kGLDFlagBackingStore = 0x8,
    kGLDFlagAlways100 = 0x100,
    kGLDFlagMultiDisplay = 0x200,
    kGLDFlagAlways400 = 0x400,
    kGLDFlagAuxDepthStencil = 0x800,
    kGLDFlagPixelBuffer = 0x2000,
    kGLDFlagOffered = 0x20000,
};

// Buffer modes.
enum : uint32_t
{
    kGLDBufferStereo = 0x2,
    kGLDBufferDouble = 0x8,
};

// Colour-mode encoding: the formats the plug-in offers.
enum : uint32_t
{
    kGLDColor16A1 = 0x400,            // 16-bit colour with 1-bit alpha
    kGLDColor32A8 = 0x8000,           // 32-bit colour with 8-bit alpha
    kGLDColor16PerChannel = 0x800000, // 16 bits per component (accumulation)
    kGLDColorFloat64 = 0x2000000,     // 64-bit floating-point colour
    kGLDColorFloat128 = 0x8000000,    // 128-bit floating-point colour
};

// Size encoding of depth and stencil modes: one bit per size.
enum : uint32_t
{
    kGLDSize0 = 0x1,
    kGLDSize8 = 0x80,
    kGLDSize16 = 0x400,
    kGLDSize24 = 0x800,
    kGLDSize32 = 0x1000,
    kGLDSizeAny = 0x20000, // no size; only in the mask that accepts every size
};

// Renderer-information record, filled by gldGetRendererInfo.
struct GLDRendererInfoRec
{
    uint64_t reserved0;         // 0x00
    uint32_t rendererID;        // 0x08: identifier with ((index + 1) << 24)
    uint32_t propertyFlags;     // 0x0C
    uint32_t bufferModes;       // 0x10
    uint32_t colorModes;        // 0x14
    uint32_t accumModes;        // 0x18
    uint32_t depthModes;        // 0x1C
    uint32_t stencilModes;      // 0x20
    uint32_t displayMask;       // 0x24
    uint16_t auxBuffers;        // 0x28
    uint16_t sampleBuffers;     // 0x2A
    uint16_t samples;           // 0x2C
    uint8_t sampleAlpha;        // 0x2E
    uint8_t pad2F;              // 0x2F
    uint32_t sampleModes;       // 0x30
    uint32_t frameworkOwned[2]; // 0x34: left as the framework gave it
    uint32_t reserved3C[4];     // 0x3C
    uint32_t videoMemoryMB;     // 0x4C
    uint32_t reserved50;        // 0x50
    uint32_t textureMemoryMB;   // 0x54
    uint32_t reserved58[12];    // 0x58
};
static_assert(sizeof(GLDRendererInfoRec) == 0x88, "renderer-information record size");
static_assert(offsetof(GLDRendererInfoRec, rendererID) == 0x08, "layout");
static_assert(offsetof(GLDRendererInfoRec, propertyFlags) == 0x0C, "layout");
static_assert(offsetof(GLDRendererInfoRec, bufferModes) == 0x10, "layout");
static_assert(offsetof(GLDRendererInfoRec, colorModes) == 0x14, "layout");
static_assert(offsetof(GLDRendererInfoRec, accumModes) == 0x18, "layout");
static_assert(offsetof(GLDRendererInfoRec, depthModes) == 0x1C, "layout");
static_assert(offsetof(GLDRendererInfoRec, stencilModes) == 0x20, "layout");
static_assert(offsetof(GLDRendererInfoRec, displayMask) == 0x24, "layout");
static_assert(offsetof(GLDRendererInfoRec, auxBuffers) == 0x28, "layout");
static_assert(offsetof(GLDRendererInfoRec, sampleBuffers) == 0x2A, "layout");
static_assert(offsetof(GLDRendererInfoRec, samples) == 0x2C, "layout");
static_assert(offsetof(GLDRendererInfoRec, sampleAlpha) == 0x2E, "layout");
static_assert(offsetof(GLDRendererInfoRec, sampleModes) == 0x30, "layout");
static_assert(offsetof(GLDRendererInfoRec, frameworkOwned) == 0x34, "layout");
static_assert(offsetof(GLDRendererInfoRec, reserved3C) == 0x3C, "layout");
static_assert(offsetof(GLDRendererInfoRec, videoMemoryMB) == 0x4C, "layout");
static_assert(offsetof(GLDRendererInfoRec, reserved50) == 0x50, "layout");
static_assert(offsetof(GLDRendererInfoRec, textureMemoryMB) == 0x54, "layout");
static_assert(offsetof(GLDRendererInfoRec, reserved58) == 0x58, "layout");

// Pixel-format record: gldChoosePixelFormat answers one array of them chained through `next`.
struct GLDPixelFormatRec
{
    union
    {
        GLDPixelFormatRec* next; // 0x00: next record, null in the last
        uint64_t nextWord;       // keeps the link 8 bytes wide in both models
    };
    uint32_t rendererID;    // 0x08: identifier with ((index + 1) << 24)
    uint32_t flags;         // 0x0C
    uint32_t bufferModes;   // 0x10
    uint32_t colorMode;     // 0x14
    uint32_t accumMode;     // 0x18
    uint32_t depthMode;     // 0x1C
    uint32_t stencilMode;   // 0x20
    uint16_t reserved24;    // 0x24
    uint16_t auxBuffers;    // 0x26
    uint16_t sampleBuffers; // 0x28
    uint16_t samples;       // 0x2A
    uint32_t sampleModes;   // 0x2C
    uint8_t sampleAlpha;    // 0x30
    uint8_t reserved31[3];  // 0x31
    uint32_t displayMask;   // 0x34
};
static_assert(sizeof(GLDPixelFormatRec) == 56, "pixel-format record size");
static_assert(offsetof(GLDPixelFormatRec, rendererID) == 0x08, "layout");
static_assert(offsetof(GLDPixelFormatRec, flags) == 0x0C, "layout");
static_assert(offsetof(GLDPixelFormatRec, bufferModes) == 0x10, "layout");
static_assert(offsetof(GLDPixelFormatRec, colorMode) == 0x14, "layout");
static_assert(offsetof(GLDPixelFormatRec, accumMode) == 0x18, "layout");
static_assert(offsetof(GLDPixelFormatRec, depthMode) == 0x1C, "layout");
static_assert(offsetof(GLDPixelFormatRec, stencilMode) == 0x20, "layout");
static_assert(offsetof(GLDPixelFormatRec, reserved24) == 0x24, "layout");
static_assert(offsetof(GLDPixelFormatRec, auxBuffers) == 0x26, "layout");
static_assert(offsetof(GLDPixelFormatRec, sampleBuffers) == 0x28, "layout");
static_assert(offsetof(GLDPixelFormatRec, samples) == 0x2A, "layout");
static_assert(offsetof(GLDPixelFormatRec, sampleModes) == 0x2C, "layout");
static_assert(offsetof(GLDPixelFormatRec, sampleAlpha) == 0x30, "layout");
static_assert(offsetof(GLDPixelFormatRec, reserved31) == 0x31, "layout");
static_assert(offsetof(GLDPixelFormatRec, displayMask) == 0x34, "layout");

// Framework functions handed to gldInitializeLibrary.
// Surface flush: the drawable's three surface words, the swap rectangle (x, y, width, height) or
// null, the drawable height (or 0) and a flag; called after swap-type submits.
typedef int32_t (*GLDSurfaceFlushFunc)(uint32_t word0, uint32_t word1, uint32_t word2, const int32_t* rect,
                                       uint32_t height, uint32_t flag);
// Drawable: surface words 0 and 1, the address of word 2, mode bits, the display's accelerator
// service and the library record; non-zero means failure.
typedef int32_t (*GLDDrawableFunc)(uint32_t word0, uint32_t word1, uint32_t* word2, uint32_t modeBits,
                                   uint32_t service, void* libraryRecord);

// Entry points the framework looks up by name.
typedef void* (*GLDInitializeLibraryFunc)(const uint32_t* services, const uint8_t* sharedFlags,
                                          uint32_t displayMask, GLDSurfaceFlushFunc surfaceFlush,
                                          GLDDrawableFunc drawable, uint32_t unused);
typedef void (*GLDTerminateLibraryFunc)(void);
typedef uint32_t (*GLDGetVersionFunc)(uint32_t* major, uint32_t* minor, uint32_t* sub, uint32_t* renderer);
typedef GLDError (*GLDGetRendererInfoFunc)(GLDRendererInfoRec* info, uint32_t displayMask);
typedef const char* (*GLDGetStringFunc)(uint32_t displayMask, uint32_t name);
typedef GLDError (*GLDChoosePixelFormatFunc)(GLDPixelFormatRec** formats, const uint32_t* attributes);
typedef GLDError (*GLDDestroyPixelFormatFunc)(GLDPixelFormatRec* formats);
typedef int32_t (*GLDComputeContextFunc)(void);

// Shared groups: the plug-in's group record, opaque to the framework.
struct GLDSharedRec;
typedef GLDError (*GLDCreateSharedFunc)(GLDSharedRec** shared, uint32_t displayMask, uint64_t frameworkValue);
typedef GLDError (*GLDDestroySharedFunc)(GLDSharedRec* shared);

// Contexts: the plug-in's context record, opaque to the framework.
struct GLDContextRec;
typedef GLDError (*GLDCreateContextFunc)(GLDContextRec** context, const GLDPixelFormatRec* format,
                                         GLDSharedRec* shared, void* configRecord, void* frameworkValueA,
                                         void* frameworkValueB);
typedef GLDError (*GLDDestroyContextFunc)(GLDContextRec* context);
typedef GLDError (*GLDReclaimContextFunc)(GLDContextRec* context);
typedef GLDError (*GLDAttachDrawableFunc)(GLDContextRec* context, uint32_t type, uint32_t* drawable,
                                          uint32_t extra);
typedef uint32_t (*GLDInitDispatchFunc)(GLDContextRec* context, uint64_t* dispatch, uint32_t* drawableWords);
typedef GLDError (*GLDSetIntegerFunc)(GLDContextRec* context, int32_t parameter, const int32_t* value);
typedef GLDError (*GLDGetIntegerFunc)(GLDContextRec* context, int32_t parameter, int32_t* value);
typedef uint32_t (*GLDGetErrorFunc)(GLDContextRec* context);

// Programs. The framework's program object of a pipeline program: its GL target (0x8B31, 0x8B30 and
// 0x8DD9 the GLSL vertex, fragment and geometry targets, others assembly programs), its stage
// (0 vertex, 1 geometry, 2 fragment), its program token stream (no length is given) and its local
// parameters, 16 bytes each.
struct GLDPipelineProgramObjectRec
{
    uint16_t target; // 0x00
    uint8_t stage;   // 0x02
    uint8_t reserved03[5];
    union
    {
        const struct _PPStreamToken* stream; // 0x08
        uint64_t streamWord;
    };
    union
    {
        const float* locals; // 0x10
        uint64_t localsWord;
    };
};
static_assert(sizeof(GLDPipelineProgramObjectRec) == 24, "program object size");
static_assert(offsetof(GLDPipelineProgramObjectRec, stage) == 0x02, "layout");
static_assert(offsetof(GLDPipelineProgramObjectRec, stream) == 0x08, "layout");
static_assert(offsetof(GLDPipelineProgramObjectRec, locals) == 0x10, "layout");

// Program information of a GLSL program (the first framework word of a program object).
enum : uint32_t
{
    kGLDProgramHasVertexShader = 0x1,
    kGLDProgramVertexShaderUnused = 0x2, // the vertex stage falls back
    kGLDProgramHasFragmentShader = 0x4,
    kGLDProgramUniformBuffers = 16,
};
struct GLDProgramInfoRec
{
    uint32_t flags;                                   // 0x00
    uint32_t uniformBufferCount;                      // 0x04
    uint32_t uniformBuffers[kGLDProgramUniformBuffers]; // 0x08
    uint32_t uniformBlockWords[2];                    // 0x48
    uint32_t maxOutputVertices;                       // 0x50: geometry programs
    uint32_t inputPrimitive;                          // 0x54
    uint32_t outputPrimitive;                         // 0x58
    uint32_t reserved5C;
};
static_assert(sizeof(GLDProgramInfoRec) == 0x60, "program information size");
static_assert(offsetof(GLDProgramInfoRec, maxOutputVertices) == 0x50, "layout");

// Per-program state of a GLSL program (the second framework word): its vertex and fragment
// pipeline programs and its change-flag word (bit 0 changed, bit 2 forced, bit 3 uniform buffers).
struct GLDPipelineProgramRec;
struct GLDProgramStateRec
{
    union
    {
        GLDPipelineProgramRec* vertexProgram; // 0x00
        uint64_t vertexProgramWord;
    };
    union
    {
        GLDPipelineProgramRec* fragmentProgram; // 0x08
        uint64_t fragmentProgramWord;
    };
    uint32_t changeFlags; // 0x10
    uint32_t reserved14;
};
static_assert(sizeof(GLDProgramStateRec) == 24, "per-program state size");
static_assert(offsetof(GLDProgramStateRec, changeFlags) == 0x10, "layout");

// The plug-in's program object: the two words the framework gives at creation.
struct GLDProgramRec
{
    uint64_t info;  // GLDProgramInfoRec*
    uint64_t state; // GLDProgramStateRec*
};
static_assert(sizeof(GLDProgramRec) == 16, "program object size");

typedef GLDError (*GLDCreateProgramFunc)(GLDContextRec* context, GLDProgramRec** program, uint64_t info,
                                         uint64_t state);
typedef GLDError (*GLDDestroyProgramFunc)(GLDContextRec* context, GLDProgramRec* program);
typedef GLDError (*GLDCreatePipelineProgramFunc)(GLDSharedRec* shared, GLDPipelineProgramRec** record,
                                                 GLDPipelineProgramObjectRec* object, uint32_t* changeFlags);
typedef GLDError (*GLDModifyPipelineProgramFunc)(GLDSharedRec* shared, GLDPipelineProgramRec* record);
typedef GLDError (*GLDDestroyPipelineProgramFunc)(GLDSharedRec* shared, GLDPipelineProgramRec* record);
typedef GLDError (*GLDUnbindPipelineProgramFunc)(GLDContextRec* context, GLDPipelineProgramRec* record);
typedef GLDError (*GLDGetPipelineProgramInfoFunc)(GLDContextRec* context, GLDPipelineProgramRec* record,
                                                  uint32_t name, uint32_t* value);
// Fences and object synchronisation: the plug-in's fence record, opaque to the framework. Object
// types: 0 fence, 1 texture, 2 vertex array, 3 buffer object, 6 fence tested without flushing.
struct GLDFenceRec;
typedef GLDError (*GLDCreateFenceFunc)(GLDContextRec* context, GLDFenceRec** fence);
typedef GLDError (*GLDDestroyFenceFunc)(GLDContextRec* context, GLDFenceRec* fence);
typedef GLDError (*GLDSetFenceFunc)(GLDContextRec* context, GLDFenceRec* fence);
typedef uint32_t (*GLDTestObjectFunc)(GLDContextRec* context, uint32_t type, void* object);
typedef GLDError (*GLDFlushObjectFunc)(GLDContextRec* context, uint32_t type, uint32_t mode, void* object);
typedef GLDError (*GLDFinishObjectFunc)(GLDContextRec* context, uint32_t type, uint32_t mode, void* object);
typedef GLDError (*GLDWaitObjectFunc)(GLDSharedRec* shared, uint32_t type, void* object);

// Buffer objects: the plug-in's buffer record and memory plug-in, opaque to the framework, and the
// framework's data record and flags word that the buffer record names.
struct GLDBufferRec;
struct GLDMemoryPluginRec;
struct GLDBufferDataRec
{
    uint64_t address;         // the data in process memory (0: none)
    uint32_t texelWidth;      // the texels of a buffer texture over the buffer
    uint8_t loadForbidden;
    uint8_t waitWhenPagedOff; // a page-off waits for the GPU's last use
    uint64_t size;            // bytes
};
static_assert(sizeof(GLDBufferDataRec) == 24, "buffer data record size");
static_assert(offsetof(GLDBufferDataRec, texelWidth) == 8, "layout");
static_assert(offsetof(GLDBufferDataRec, loadForbidden) == 12, "layout");
static_assert(offsetof(GLDBufferDataRec, waitWhenPagedOff) == 13, "layout");
static_assert(offsetof(GLDBufferDataRec, size) == 0x10, "layout");
// Flags-word bits.
enum : uint32_t
{
    kGLDBufferRemake = 0x1,      // the kernel object must be made again
    kGLDBufferLoadRequest = 0x4, // cleared by the sub-data and copy entries
};
typedef GLDError (*GLDCreateBufferFunc)(GLDSharedRec* shared, GLDBufferRec** record, GLDBufferDataRec* data,
                                        uint32_t* flags);
typedef GLDError (*GLDSharedBufferFunc)(GLDSharedRec* shared, GLDBufferRec* record); // destroy, reclaim
typedef GLDError (*GLDContextBufferFunc)(GLDContextRec* context, GLDBufferRec* record); // load, unbind, ...
typedef GLDError (*GLDPageoffBufferFunc)(GLDSharedRec* shared, uint32_t unused, GLDBufferRec* record);
// 1 done, 0 when the object must be made again.
typedef uint32_t (*GLDBufferSubDataFunc)(GLDContextRec* context, GLDBufferRec* record, uint32_t offset,
                                         uint32_t size, const void* data);
typedef uint32_t (*GLDCopyBufferSubDataFunc)(GLDContextRec* context, GLDBufferRec* source,
                                             GLDBufferRec* destination, uint32_t sourceOffset,
                                             uint32_t destinationOffset, uint32_t size);
typedef GLDError (*GLDGetMemoryPluginFunc)(GLDContextRec* context, GLDBufferRec* record,
                                           GLDMemoryPluginRec** plugin);
typedef GLDError (*GLDSetMemoryPluginFunc)(GLDContextRec* context, GLDBufferRec* record,
                                           GLDMemoryPluginRec* plugin);
typedef GLDError (*GLDDestroyMemoryPluginFunc)(GLDSharedRec* shared, GLDMemoryPluginRec* plugin);
typedef uint32_t (*GLDTestMemoryPluginFunc)(GLDSharedRec* shared, GLDMemoryPluginRec* plugin);
typedef GLDError (*GLDFlushMemoryPluginFunc)(GLDContextRec* context, GLDMemoryPluginRec* plugin);

// Queries: the plug-in's query record, opaque to the framework.
struct GLDQueryRec;
typedef GLDError (*GLDCreateQueryFunc)(GLDContextRec* context, GLDQueryRec** query);
typedef GLDError (*GLDDestroyQueryFunc)(GLDContextRec* context, GLDQueryRec* query);
typedef GLDError (*GLDGetQueryInfoFunc)(GLDContextRec* context, GLDQueryRec* query, uint32_t pname,
                                        uint64_t* out);
typedef GLDError (*GLDModifyQueryFunc)(GLDContextRec* context, GLDQueryRec* query, uint32_t operation,
                                       uint32_t value);

// The framework's configuration record handed to gldCreateContext: bytes the plug-in fills.
constexpr size_t kGLDConfigRecordBytes = 0x198;

// The configuration record. The fields named here are those the plug-in sets from the context (pixel
// format, environment, dispatch, drawable); the spans between them hold the framework's fixed limit
// values, which glrSetConfigData writes at their offsets.
struct GLDConfigRecord
{
    uint32_t modeWord;               // 0x00: 10 when filled; bit 1 follows the drawable's switch
    uint8_t limits04[0x28];          // 0x04
    uint8_t extendedColor;           // 0x2C: the colour mode has a bit of 0x3FFFFFFC
    uint8_t doubleBuffer;            // 0x2D
    uint8_t stereo;                  // 0x2E
    uint8_t floatColor;              // 0x2F
    uint8_t auxDepthStencil;         // 0x30
    uint8_t eightBitRed;             // 0x31
    uint8_t reserved32;              // 0x32
    uint8_t auxBuffers;              // 0x33
    uint8_t colorSizes[4];           // 0x34: red, green, blue, alpha
    uint8_t accumSizes[4];           // 0x38
    uint8_t depthSize;               // 0x3C
    uint8_t stencilSize;             // 0x3D
    uint8_t sampleBuffers;           // 0x3E
    uint8_t samples;                 // 0x3F
    float generationValues[6];       // 0x40
    uint8_t hardwareVertices;        // 0x58: 0 when the software vertex path is asked for
    uint8_t limits59[0x1B];          // 0x59
    uint32_t creationWord;           // 0x74: set by context creation from the device flags
    uint8_t limits78[0x100];         // 0x78
    uint64_t vertexElementArrays[2]; // 0x178: the context's two element arrays, set with the dispatch
    uint32_t featureWords[4];        // 0x188: ORed into the framework's values
};
static_assert(sizeof(GLDConfigRecord) == kGLDConfigRecordBytes, "configuration record size");
static_assert(offsetof(GLDConfigRecord, extendedColor) == 0x2C, "layout");
static_assert(offsetof(GLDConfigRecord, stereo) == 0x2E, "layout");
static_assert(offsetof(GLDConfigRecord, colorSizes) == 0x34, "layout");
static_assert(offsetof(GLDConfigRecord, accumSizes) == 0x38, "layout");
static_assert(offsetof(GLDConfigRecord, depthSize) == 0x3C, "layout");
static_assert(offsetof(GLDConfigRecord, samples) == 0x3F, "layout");
static_assert(offsetof(GLDConfigRecord, generationValues) == 0x40, "layout");
static_assert(offsetof(GLDConfigRecord, hardwareVertices) == 0x58, "layout");
static_assert(offsetof(GLDConfigRecord, creationWord) == 0x74, "layout");
static_assert(offsetof(GLDConfigRecord, vertexElementArrays) == 0x178, "layout");
static_assert(offsetof(GLDConfigRecord, featureWords) == 0x188, "layout");
// The framework record of the context's sixth creation argument: texture bindings (88 bytes a unit,
// 8 a target slot), the current vertex array at 0x10D0, a deferral pointer at 0x1158.
constexpr size_t kGLDFrameworkStateBytes = 0x1160;
// Slots of the rendering dispatch the plug-in writes.
constexpr size_t kGLDDispatchSlots = 30;

// Textures: the plug-in's texture record, opaque to the framework, and the framework's texture state
// and level-data record that the plug-in is handed at creation. Addresses in these records are 64-bit
// words on both models.
struct GLDTextureRec;

enum : uint32_t
{
    kGLDTextureMaxFaces = 6,
    kGLDTextureLevels = 15,
};

// Texture-state flag bits (offset 0x00).
enum : uint16_t
{
    kGLDTextureTargetMask = 0xF,
    kGLDTextureProxy = 0x100,
    kGLDTextureFixedFormat = 0x200, // the format index is never chosen
    kGLDTextureDrawable = 0x400,    // bound to a drawable buffer
    kGLDTextureIOSurface = 0x800,
    kGLDTextureUnnormalised = 0x2000,
    // Target codes (bits 0..3).
    kGLDTargetCube = 0,
    kGLDTarget3D = 1,
    kGLDTarget2D = 3,
    kGLDTargetBuffer = 7,
};

// Dimension bits (offset 0x91).
enum : uint8_t
{
    kGLDDimensionRectangle = 0x01,
    kGLDDimensionHeight = 0x06,
    kGLDDimensionDepth = 0x18,
    kGLDDimensionArray = 0x20,
};

// One level of one face, 32 bytes.
struct __attribute__((packed, aligned(4))) GLDTextureLevelRec
{
    uint16_t width;       // 0x00
    uint16_t height;      // 0x02
    uint16_t depth;       // 0x04
    uint8_t border;       // 0x06
    uint8_t reserved07;   // 0x07
    uint16_t rowLength;   // 0x08: pixels, 0 for the width
    uint16_t imageHeight; // 0x0A: rows
    uint16_t format;      // 0x0C
    uint16_t type;        // 0x0E
    uint8_t reserved10[8];
    uint64_t data; // 0x18
};
static_assert(sizeof(GLDTextureLevelRec) == 32, "texture level record size");
static_assert(offsetof(GLDTextureLevelRec, border) == 0x06, "layout");
static_assert(offsetof(GLDTextureLevelRec, rowLength) == 0x08, "layout");
static_assert(offsetof(GLDTextureLevelRec, imageHeight) == 0x0A, "layout");
static_assert(offsetof(GLDTextureLevelRec, format) == 0x0C, "layout");
static_assert(offsetof(GLDTextureLevelRec, type) == 0x0E, "layout");
static_assert(offsetof(GLDTextureLevelRec, data) == 0x18, "layout");

// The framework's texture state; the plug-in only reads it.
struct __attribute__((packed, aligned(4))) GLDTextureStateRec
{
    uint16_t flags;            // 0x00
    uint8_t notUsable;         // 0x02: a zero texture replaces it when sampled
    uint8_t reserved03;        // 0x03
    uint16_t baseFormat;       // 0x04
    uint16_t drawableBuffer;   // 0x06: 0x401..0x40C, 0x1100
    uint8_t reserved08[4];     // 0x08
    uint32_t surfaceId;        // 0x0C: the drawable's or IOSurface's
    uint8_t reserved10[8];     // 0x10
    uint16_t storageHint;      // 0x18
    int16_t baseLevel;         // 0x1A
    int16_t maxLevel;          // 0x1C
    uint8_t reserved1E[8];     // 0x1E
    uint16_t depthMode;        // 0x26
    uint8_t reserved28[4];     // 0x28
    uint8_t clientFlags;       // 0x2C: bit 0 generate mipmaps, bit 2 never flush, bit 3 client storage
    uint8_t reserved2D[7];     // 0x2D
    int32_t rangeLength;       // 0x34
    uint64_t rangeBase;        // 0x38
    uint16_t wrap[3];          // 0x40: S, T, R
    uint16_t minFilter;        // 0x46
    uint16_t magFilter;        // 0x48
    uint8_t srgbDecode;        // 0x4A: bit 0
    uint8_t reserved4B;        // 0x4B
    float maxAnisotropy;       // 0x4C
    float minLod;              // 0x50
    float maxLod;              // 0x54
    float lodBias;             // 0x58
    uint16_t compareFunc;      // 0x5C
    uint16_t compareMode;      // 0x5E
    float borderColor[4];      // 0x60
    uint16_t internalFormat;   // 0x70: as requested
    uint16_t reserved72;       // 0x72
    uint16_t format;           // 0x74: of the image data
    uint16_t type;             // 0x76
    uint16_t effectiveMin;     // 0x78: effective minification filter, 0 when not usable
    uint8_t effectiveBase;     // 0x7A
    uint8_t effectiveMax;      // 0x7B
    uint8_t multisampled;      // 0x7C: 4 samples
    uint8_t reserved7D[16];    // 0x7D
    uint8_t firstLevel;        // 0x8D: first stored level
    uint8_t levelCount;        // 0x8E
    uint8_t lastLevel;         // 0x8F
    uint8_t faceCount;         // 0x90
    uint8_t dimensions;        // 0x91
    uint8_t reserved92[2];     // 0x92
    uint16_t levelsPresent[6]; // 0x94: per face, bit L: level L exists
    uint16_t levelsNew[6];     // 0xA0: per face, bit L: level L has new data
    uint16_t surfacePlane;     // 0xAC
    uint16_t surfaceWord;      // 0xAE: the IOSurface's second word
    uint64_t ioSurface;        // 0xB0
    uint8_t reservedB8[0x24];  // 0xB8
    GLDTextureLevelRec levels[kGLDTextureMaxFaces][kGLDTextureLevels]; // 0xDC
};
static_assert(offsetof(GLDTextureStateRec, baseFormat) == 0x04, "layout");
static_assert(offsetof(GLDTextureStateRec, drawableBuffer) == 0x06, "layout");
static_assert(offsetof(GLDTextureStateRec, surfaceId) == 0x0C, "layout");
static_assert(offsetof(GLDTextureStateRec, storageHint) == 0x18, "layout");
static_assert(offsetof(GLDTextureStateRec, baseLevel) == 0x1A, "layout");
static_assert(offsetof(GLDTextureStateRec, maxLevel) == 0x1C, "layout");
static_assert(offsetof(GLDTextureStateRec, depthMode) == 0x26, "layout");
static_assert(offsetof(GLDTextureStateRec, clientFlags) == 0x2C, "layout");
static_assert(offsetof(GLDTextureStateRec, rangeLength) == 0x34, "layout");
static_assert(offsetof(GLDTextureStateRec, rangeBase) == 0x38, "layout");
static_assert(offsetof(GLDTextureStateRec, wrap) == 0x40, "layout");
static_assert(offsetof(GLDTextureStateRec, minFilter) == 0x46, "layout");
static_assert(offsetof(GLDTextureStateRec, magFilter) == 0x48, "layout");
static_assert(offsetof(GLDTextureStateRec, srgbDecode) == 0x4A, "layout");
static_assert(offsetof(GLDTextureStateRec, maxAnisotropy) == 0x4C, "layout");
static_assert(offsetof(GLDTextureStateRec, minLod) == 0x50, "layout");
static_assert(offsetof(GLDTextureStateRec, lodBias) == 0x58, "layout");
static_assert(offsetof(GLDTextureStateRec, compareFunc) == 0x5C, "layout");
static_assert(offsetof(GLDTextureStateRec, compareMode) == 0x5E, "layout");
static_assert(offsetof(GLDTextureStateRec, borderColor) == 0x60, "layout");
static_assert(offsetof(GLDTextureStateRec, internalFormat) == 0x70, "layout");
static_assert(offsetof(GLDTextureStateRec, format) == 0x74, "layout");
static_assert(offsetof(GLDTextureStateRec, type) == 0x76, "layout");
static_assert(offsetof(GLDTextureStateRec, effectiveMin) == 0x78, "layout");
static_assert(offsetof(GLDTextureStateRec, effectiveBase) == 0x7A, "layout");
static_assert(offsetof(GLDTextureStateRec, effectiveMax) == 0x7B, "layout");
static_assert(offsetof(GLDTextureStateRec, multisampled) == 0x7C, "layout");
static_assert(offsetof(GLDTextureStateRec, firstLevel) == 0x8D, "layout");
static_assert(offsetof(GLDTextureStateRec, levelCount) == 0x8E, "layout");
static_assert(offsetof(GLDTextureStateRec, lastLevel) == 0x8F, "layout");
static_assert(offsetof(GLDTextureStateRec, faceCount) == 0x90, "layout");
static_assert(offsetof(GLDTextureStateRec, dimensions) == 0x91, "layout");
static_assert(offsetof(GLDTextureStateRec, levelsPresent) == 0x94, "layout");
static_assert(offsetof(GLDTextureStateRec, levelsNew) == 0xA0, "layout");
static_assert(offsetof(GLDTextureStateRec, surfacePlane) == 0xAC, "layout");
static_assert(offsetof(GLDTextureStateRec, surfaceWord) == 0xAE, "layout");
static_assert(offsetof(GLDTextureStateRec, ioSurface) == 0xB0, "layout");
static_assert(offsetof(GLDTextureStateRec, levels) == 0xDC, "level records at 0xDC");
static_assert(offsetof(GLDTextureStateRec, levels[1][0]) == 0xDC + 480, "480 bytes a face");
static_assert(offsetof(GLDTextureStateRec, levels[0][1]) == 0xDC + 32, "32 bytes a level");

// The framework's level-data record of a texture; the plug-in reads and writes it.
struct __attribute__((packed, aligned(4))) GLDTextureLevelDataRec
{
    uint64_t buffer;            // 0x00: the GLDBufferRec of a buffer texture
    uint16_t levelsToUpload[6]; // 0x08: per face
    uint8_t dirty;              // 0x14: bits 0..1 remake storage, 2 kept by sub-image paths,
                                //       3 buffer contents changed, 7 rebuild the HAL surface
    uint8_t reserved15[3];
};
static_assert(sizeof(GLDTextureLevelDataRec) == 0x18, "level-data record size");
static_assert(offsetof(GLDTextureLevelDataRec, levelsToUpload) == 0x08, "layout");
static_assert(offsetof(GLDTextureLevelDataRec, dirty) == 0x14, "layout");
enum : uint8_t
{
    kGLDTextureNeedsLoad = 0x8F,
};

typedef GLDError (*GLDCreateTextureFunc)(GLDSharedRec* shared, GLDTextureRec** texture, GLDTextureStateRec* state,
                                         GLDTextureLevelDataRec* levelData);
// 1 loaded (resident), 0 not.
typedef int (*GLDLoadTextureFunc)(GLDSharedRec* shared, GLDTextureRec* texture);
// The framework reports a change of the texture (flag bit 0); answers 0.
typedef int (*GLDModifyTextureFunc)(GLDSharedRec* shared, GLDTextureRec* texture, uint32_t flags);
typedef int (*GLDGetTextureLevelInfoFunc)(GLDContextRec* context, GLDTextureRec* texture, uint32_t face, uint32_t level,
                                          uint32_t pname, int32_t* value);
typedef int (*GLDGetTextureLevelImageFunc)(GLDSharedRec* shared, GLDTextureRec* texture, uint32_t face, uint32_t level);
// 0 refused (the framework updates the texture), 1 queued, 2 queued with other storage work pending.
typedef int (*GLDModifyTexSubImageFunc)(GLDContextRec* context, GLDTextureRec* texture, uint32_t face, uint32_t level,
                                        int32_t x, int32_t y, int32_t z, int32_t width, int32_t height, int32_t depth,
                                        uint32_t format, uint32_t type, const void* pixels, uint32_t internalImage,
                                        uint32_t extra);
typedef int (*GLDGenerateTexMipmapsFunc)(GLDContextRec* context, GLDTextureRec* texture, uint32_t face);
// Purgeable objects (kind 1 texture, 3 buffer object): answers 0x8A19 released, 0x8A1A volatile,
// 0x8A1B retained, 0x8A1C undefined.
typedef uint32_t (*GLDObjectPurgeableFunc)(GLDContextRec* context, uint32_t kind, void* object, uint32_t option,
                                           uint32_t flag);
typedef uint32_t (*GLDObjectUnpurgeableFunc)(GLDContextRec* context, uint32_t kind, void* object, uint32_t option,
                                             uint32_t* reload);
typedef GLDError (*GLDUnbindTextureFunc)(GLDContextRec* context, GLDTextureRec* texture);
typedef void (*GLDReclaimTextureFunc)(GLDSharedRec* shared, GLDTextureRec* texture);
typedef GLDError (*GLDDestroyTextureFunc)(GLDSharedRec* shared, GLDTextureRec* texture);
typedef uint32_t (*GLDCreateSamplerFunc)(GLDContextRec* context, void* sampler, void* state);
typedef void (*GLDDestroySamplerFunc)(GLDContextRec* context, void* sampler);

// Pixel reads and copies into a texture (GLDBufferRec: a pack buffer or null).
struct GLDBufferRec;
typedef int (*GLDReadPixelsFunc)(GLDContextRec* context, int32_t x, int32_t y, int32_t width, int32_t height,
                                 uint32_t format, uint32_t type, void* pixels, uint32_t mode, GLDBufferRec* packBuffer);
typedef int (*GLDCopyTexSubImageFunc)(GLDContextRec* context, GLDTextureRec* texture, uint32_t face, uint32_t level,
                                      int32_t xoffset, int32_t yoffset, int32_t zoffset, int32_t x, int32_t y,
                                      int32_t width, int32_t height);

// The framework's GL state record (the context's fifth creation argument, framework value A): byte
// offsets of the fields the plug-in reads. Word 2 is the framework's vertex-processing mode. The
// program-state block from 0x4300 on is the stand-in's own layout (see kGLDStateProgramBlock).
constexpr size_t kGLDGLStateBytes = 0x8100;
enum : uint32_t
{
    kGLDStateProcessingMode = 0x8,       // u32
    kGLDStateViewportScale = 0x19F0,     // f32[4]
    kGLDStateViewportCentre = 0x1A00,    // f32[4]
    kGLDStateDepthRange = 0x1A30,        // f64 near, f64 far
    kGLDStateViewport = 0x1A40,          // i32 x, y; u32 width, height
    kGLDStateAlphaReference = 0x3078,    // f32
    kGLDStateAlphaFunction = 0x307C,     // u16
    kGLDStateAlphaTest = 0x307E,         // u8
    kGLDStateBlendFactors = 0x3080,      // u16 RGB source, destination; alpha source, destination
    kGLDStateBlendColor = 0x3088,        // f32[4]
    kGLDStateBlendEquations = 0x3098,    // u16 RGB, alpha
    kGLDStateBlendEnables = 0x309C,      // u8, a bit per draw buffer
    kGLDStateClearDepth = 0x30A0,        // f64
    kGLDStateClearColor = 0x30B8,        // f32[4]
    kGLDStateFragmentClamp = 0x30D2,     // u8
    kGLDStateDrawBuffers = 0x30D4,       // u16[8], 0 none
    kGLDStateDepthFunction = 0x30E8,     // u16
    kGLDStateDepthTest = 0x30EC,         // u8
    kGLDStateDepthClamp = 0x30ED,        // u8
    kGLDStateDither = 0x3100,            // u8
    kGLDStateFogColor = 0x3104,          // f32[4]
    kGLDStateFogDensity = 0x3114,        // f32
    kGLDStateFogEnd = 0x311C,            // f32 end, f32 linear scale
    kGLDStateLineWidth = 0x3144,         // f32
    kGLDStateLineStippleRepeat = 0x3148, // u32
    kGLDStateLineStipplePattern = 0x314C, // u16
    kGLDStateLineStipple = 0x3150,       // u8 stipple, u8 smoothing
    kGLDStateLogicOp = 0x3154,           // u16
    kGLDStateLogicOpEnable = 0x3157,     // u8
    kGLDStateStencilWriteMasks = 0x315C, // u32 front, back two-sided, back one-sided
    kGLDStateColorMasks = 0x3168,        // u8 red, green, blue, alpha; a bit per draw buffer
    kGLDStateDepthMask = 0x316C,         // u8
    kGLDStatePointSize = 0x3170,         // f32
    kGLDStatePointSmooth = 0x3190,       // u8 smoothing, u8 sprites
    kGLDStatePointOrigin = 0x319C,       // u16
    kGLDStatePolygonStipple = 0x31A0,    // u8[128], bottom row first
    kGLDStatePolygonOffset = 0x3220,     // f32 factor, units
    kGLDStatePolygonModes = 0x3228,      // u16 front, back
    kGLDStateFrontFace = 0x322C,         // u16
    kGLDStateCullFace = 0x322E,          // u16
    kGLDStatePolygonStippleOn = 0x3230,  // u8
    kGLDStateCullEnable = 0x3232,        // u8
    kGLDStatePolygonOffsetOn = 0x3233,   // u8 points, lines, fill
    kGLDStateScissorBox = 0x3238,        // i32[4]
    kGLDStateScissorTest = 0x3248,       // u8
    kGLDStateShadeModel = 0x324C,        // u32
    kGLDStateStencilFaces = 0x3250,      // GLDStencilTestRec
    kGLDStateStencilFlags = 0x3280,      // u32: bit 0 test, bit 2 two-sided
    kGLDStateCoverageValue = 0x3A2C,     // f32
    kGLDStateSampleMaskValue = 0x3A30,   // u32
    kGLDStateMultisampleFlags = 0x3A34,  // u8 each: multisample, alpha to coverage, alpha to one,
                                         // sample coverage, coverage invert, sample mask
    kGLDStateProvokingVertex = 0x3A48,   // u32
    kGLDStatePrimitiveRestart = 0x3A54,  // u8
    kGLDStateRestartIndex = 0x3A58,      // u32
    kGLDStateInstanceCount = 0x3A5C,     // i32 (framework count; the draw takes count + 1 above 0)
    kGLDStatePrimitiveMode = 0x3A60,     // u32: bit of the current primitive mode
    kGLDStateCurrentQueries = 0x3A68,    // GLDQueryRec*[6] (8 bytes each): the current query of each target
    kGLDStateConditionalRenderMode = 0x3A98, // u16: the mode of the current conditional-render query (target 4)
    kGLDStateClipPlaneMask = 0x3A40,     // u32: enabled user clip planes, a bit each
    kGLDStateTwoSidedColor = 0x3A44,     // u8: the vertex program's two-sided colour
    kGLDStateProgramPointSize = 0x3A45,  // u8: the vertex program sets the point size
    kGLDStateHiZResolveAllowed = 0x3A46, // u8: the depth resolve a switch of HiZ on asks for is allowed
    kGLDStateUniformBindings = 0x3BA8,   // per binding b at 16 * b: u32 offset, u32 size at 8
    // The GL state program loading folds into the variant keys.
    kGLDStateVertexColorClamp = 0x3AE0,  // u8 primary, u8 secondary: the vertex colours are clamped
    kGLDStatePointSpriteReplace = 0x3AE2, // u8: point-sprite coordinate replacement, bit u for unit u (0-7)
    // Texture paths.
    kGLDStateCubeControl = 0x3A50,       // u8: the sampler's cube control for non-cube targets
    kGLDStatePixelTransferByte = 0x3FF4, // u8: non-zero while a pixel-transfer operation is on
    kGLDStateUnitLodBias = 0x4100,       // f32[48]: per texture unit, the environment's LOD bias
    kGLDStateUnpack = 0x4200,            // the unpack pixel-store record (eight 32-bit words)
    kGLDStateMipmapHint = 0x4230,        // u16: 0x1102 nicest
    kGLDStatePixelTransferOps = 0x4240,  // u16: bits 0x1FF, pixel-transfer operations on
    kGLDStatePixelTransferWord = 0x4248, // u32: non-zero while a pixel map or scale is on
    // Pixel draws and the accumulation buffer.
    kGLDStateAccumClear = 0x30A8,        // f32[4]: the accumulation clear colour
    kGLDStatePixelTransfer = 0x3FA8,     // the pixel-transfer state; it opens with the zoom f32 x, y
    kGLDStateUnpackSwapBytes = 0x4220,   // u8, after the unpack record
    kGLDStateUnpackLsbFirst = 0x4221,    // u8
    kGLDStateZoomFlags = 0x4249,         // u8: bits 6-7 set while the pixel zoom is not 1
};

// The GL state that program parameters bind, a block of the stand-in's own layout after the fields
// above (byte offsets; four f32 a vector). Each matrix is 16 f32 column-major, then its inverse: row r
// is words r, r + 4, r + 8, r + 12, and a row of its transpose is column r, four consecutive words.
enum : uint32_t
{
    kGLDStateProgramBlock = 0x4300,
    kGLDMatrixBytes = 128, // the matrix, then its inverse
    // Matrix slots: model-view-projection, projection, colour, then per kind its matrices.
    kGLDMatrixSlotMVP = 0,
    kGLDMatrixSlotProjection = 1,
    kGLDMatrixSlotColor = 2,
    kGLDMatrixSlotModelView = 3, // kGLDModelViewMatrices
    kGLDModelViewMatrices = 4,
    kGLDMatrixSlotTexture = kGLDMatrixSlotModelView + kGLDModelViewMatrices, // kGLDTextureMatrices
    kGLDTextureMatrices = 8,
    kGLDMatrixSlotProgram = kGLDMatrixSlotTexture + kGLDTextureMatrices, // kGLDProgramMatrices
    kGLDProgramMatrices = 8,
    kGLDMatrixSlotPalette = kGLDMatrixSlotProgram + kGLDProgramMatrices, // kGLDPaletteMatrices
    kGLDPaletteMatrices = 8,
    kGLDMatrixSlots = kGLDMatrixSlotPalette + kGLDPaletteMatrices,
    kGLDStateMatrices = kGLDStateProgramBlock,
    // Program environment parameters of vertex programs, then of the other stages.
    kGLDEnvParameters = 256,
    kGLDStateVertexEnv = kGLDStateMatrices + kGLDMatrixBytes * kGLDMatrixSlots,
    kGLDStateFragmentEnv = kGLDStateVertexEnv + 16 * kGLDEnvParameters,
    // Per light ten vectors: ambient, diffuse, specular, eye position, spot direction (x, y, z, cos
    // cut-off), attenuation (constant, linear, quadratic, spot exponent), half vector, normalised
    // position, normalised spot direction (w cos cut-off), spot cut-off (degrees, cos, 0, 0).
    kGLDLights = 8,
    kGLDLightVectors = 10,
    kGLDStateLights = kGLDStateFragmentEnv + 16 * kGLDEnvParameters,
    // Per face (front, back) five vectors: ambient, diffuse, specular, emission, shininess (s, 0, 0, 1).
    kGLDMaterialVectors = 5,
    kGLDStateMaterial = kGLDStateLights + 16 * kGLDLightVectors * kGLDLights,
    // Per light and face: ambient, diffuse and specular products with the material.
    kGLDStateLightProducts = kGLDStateMaterial + 16 * 2 * kGLDMaterialVectors,
    kGLDStateSceneColor = kGLDStateLightProducts + 16 * 3 * 2 * kGLDLights, // per face
    kGLDStateLightModelAmbient = kGLDStateSceneColor + 32,
    // Texture generation planes per unit and coordinate s, t, r, q: eye-linear, then object-linear.
    kGLDTexGenUnits = 8,
    kGLDStateEyePlanes = kGLDStateLightModelAmbient + 16,
    kGLDStateObjectPlanes = kGLDStateEyePlanes + 16 * 4 * kGLDTexGenUnits,
    kGLDStateTexEnvColor = kGLDStateObjectPlanes + 16 * 4 * kGLDTexGenUnits, // per unit
    // User clip planes in eye space.
    kGLDClipPlanes = 8,
    kGLDStateClipPlanes = kGLDStateTexEnvColor + 16 * kGLDTexGenUnits,
    kGLDStatePointVector = kGLDStateClipPlanes + 16 * kGLDClipPlanes, // size, min, max, fade threshold
    kGLDStatePointAttenuation = kGLDStatePointVector + 16,            // constant, linear, quadratic, 1
    kGLDStateDepthRangeVector = kGLDStatePointAttenuation + 16,       // near, far, far - near, 1
    kGLDStateNormalScale = kGLDStateDepthRangeVector + 16,            // s, s, s, 1
    kGLDStateProgramBlockEnd = kGLDStateNormalScale + 16,
    // The framework's fog start, between its density and end (fog parameters: density, start, end, scale).
    kGLDStateFogStart = 0x3118,
};
static_assert(kGLDStateProgramBlockEnd <= kGLDGLStateBytes, "the program-state block fits the record");
static_assert(kGLDStateProgramBlockEnd / 4 <= 0xFFFF, "word positions fit a state parameter");

// A raster position of the framework.
struct GLTCoord2
{
    float x, y;
};
static_assert(sizeof(GLTCoord2) == 8, "two floats");

// Framebuffer fields of the framework's GL state record, and its renderer part: a flag byte at 0
// (bit 1: y inverted), the sample count and sRGB-capable bytes and the sample-position pointer
// (64-bit word) that a target bind stores.
enum : uint32_t
{
    kGLDStateRendererFlags = 0x0,          // u8
    kGLDStateRendererSamples = 0x1B0,      // u8
    kGLDStateRendererSRGBCapable = 0x1B1,  // u8
    kGLDStateSamplePositions = 0x1B8,      // const float*, 64-bit word
    kGLDStateDrawFramebuffer = 0x3AA0,     // GLDFramebufferRec*, 64-bit word; 0 the drawable
    kGLDStateReadFramebuffer = 0x3AA8,     // GLDFramebufferRec*, 64-bit word; 0 the drawable
    kGLDStateFramebufferSRGB = 0x3AB0,     // u8: sRGB writes enabled
    kGLDStateClearStencil = 0x30CC,        // u8
};

// Pixel-operation fields of the framework's GL state record.
enum : uint32_t
{
    kGLDStateReadClamp = 0x30D3,          // u8: float reads clamp
    kGLDStateReadBuffer = 0x30E4,         // u16: the drawable read-buffer enum
    kGLDStatePack = 0x3FB0,               // the pack pixel-store record (eight 32-bit words)
    kGLDStatePackSwapBytes = 0x3FD0,      // u8
    kGLDStatePackLsbFirst = 0x3FD1,       // u8
};

// One stencil face of the GL state: three face records, front, back (two-sided), back (one-sided).
struct GLDStencilFaceRec
{
    uint32_t testMask;
    int32_t reference;
    uint16_t function;
    uint16_t failOperation;
    uint16_t depthFailOperation;
    uint16_t depthPassOperation;
};
struct GLDStencilTestRec
{
    GLDStencilFaceRec faces[3];
};
static_assert(sizeof(GLDStencilTestRec) == 48, "three 16-byte face records");

// Framework value B: further fields of the draw path.
enum : uint32_t
{
    kGLDFrameworkCurrentVertexArray = 0x10D0, // the framework's current vertex-array record
    kGLDFrameworkPrimitiveGroups = 0x1140,    // u32[4]: primitive-group descriptors the plug-in writes
    kGLDFrameworkUnitGroups = 0x1080,         // u8: texture-unit groups of 16 in use
    kGLDFrameworkVertexTargets = 0x1088,      // u64[3]: per unit group, 4 bits a unit (11 and above: none)
    kGLDFrameworkFragmentTargets = 0x10A0,    // u64[3]: the same for the fragment stage
    // The framework's current program objects (64-bit pointers, 0 none).
    kGLDFrameworkGLSLProgram = 0x10D8,          // GLDProgramRec*
    kGLDFrameworkVertexProgram = 0x10E0,        // GLDPipelineProgramRec*: the assembly vertex program
    kGLDFrameworkFragmentProgram = 0x10E8,      // GLDPipelineProgramRec*: the assembly fragment program
    kGLDFrameworkDefaultVertexProgram = 0x10F0, // GLDPipelineProgramRec*
    kGLDFrameworkFixedFragmentProgram = 0x10F8, // GLDPipelineProgramRec*
    kGLDFrameworkFixedVertexProgram = 0x1100,   // GLDPipelineProgramRec*: with a falling-back fragment stage
};

// The framework's array state of a vertex array: per attribute a a 24-byte record at 24 * a (u64 offset,
// u32 divisor at 8, u32 stride at 16, u16 type code at 20, u8 component count at 22), the enabled and
// buffer-object masks (attribute a is bit a + 8) and the storage hint. Its bindings: a GLDBufferRec
// pointer per attribute at 8 * a, the element buffer, and the mask of bindings that changed.
enum : uint32_t
{
    kGLDArrayRecordBytes = 24,
    kGLDArrayEnabledMask = 0x3C0,
    kGLDArrayBufferMask = 0x3C8,
    kGLDArrayStorageHint = 0x3D2,
    kGLDArrayStateBytes = 0x3D8,
    kGLDBindingElementBuffer = 0x140,
    kGLDBindingChangedMask = 0x148,
    kGLDBindingBytes = 0x150,
};

// Dispatch entries the framework calls for drawing.
struct GLDContextRec;
typedef uint32_t (*GLDRenderVertexArrayFunc)(GLDContextRec* context, uint32_t, uint32_t mode, int32_t first,
                                             int32_t count, uint32_t type, const void* indices, void*,
                                             int32_t instanceCount);
typedef void* (*GLDBeginPrimitiveBufferFunc)(GLDContextRec* context, uint32_t mode, int32_t* inOut);
typedef void (*GLDEndPrimitiveBufferFunc)(GLDContextRec* context, uint32_t, uint32_t mode, uint32_t vertexCount);
typedef uint32_t (*GLDFlushFunc)(GLDContextRec* context); // the exported gldFlush
// Every entry of the flush slot (26) takes this type, whichever flush the drawable chose.
typedef void (*GLDFlushIfNeededFunc)(GLDContextRec* context);
typedef uint32_t (*GLDUpdateDispatchFunc)(GLDContextRec* context, uint64_t* dispatch, uint32_t* changeWords);
struct GLRVertexArrayRec;
typedef GLDError (*GLDCreateVertexArrayFunc)(GLDSharedRec* shared, GLRVertexArrayRec** record,
                                             const void* arrayState, const void* bindings);
typedef GLDError (*GLDDestroyVertexArrayFunc)(GLDSharedRec* shared, GLRVertexArrayRec* record);
typedef GLDError (*GLDUnbindVertexArrayFunc)(GLDContextRec* context, GLRVertexArrayRec* record);
typedef GLDError (*GLDReclaimVertexArrayFunc)(GLDSharedRec* shared, GLRVertexArrayRec* record); // also modify
typedef int32_t (*GLDFlushVertexArrayFunc)(GLDSharedRec* shared, GLRVertexArrayRec* record, void* address,
                                           uint64_t length, uint32_t flag);

// Framebuffer objects: the framework's framebuffer state (read only) and attachment table, handed
// to gldCreateFramebuffer. Slots 0..7 are colour attachments, 8 depth, 9 stencil.
struct GLDFramebufferRec;
enum : uint32_t
{
    kGLDFramebufferAttachments = 10,
    kGLDAttachmentDepth = 8,
    kGLDAttachmentStencil = 9,
    kGLDColorAttachment0 = 0x8CE0,
    kGLDFramebufferMaxSize = 8192,
};
struct GLDFramebufferPlacementRec
{
    uint32_t reserved0;
    uint32_t face;  // +4
    uint32_t level; // +8: absolute
    uint32_t layer; // +12
};
struct GLDFramebufferStateRec
{
    GLDFramebufferPlacementRec placements[kGLDFramebufferAttachments]; // 0x00
    uint16_t drawBuffers[8]; // 0xA0: 0 or 0x8CE0 + i
    uint16_t readBuffer;     // 0xB0
    uint16_t width;          // 0xB2
    uint16_t height;         // 0xB4
    uint16_t reservedB6;
    uint32_t status;         // 0xB8: non-zero incomplete
    uint32_t wordBC;         // 0xBC: must be 0
    uint32_t attachmentMask; // 0xC0: bits 0..7 colour, 8 depth, 9 stencil
};
static_assert(sizeof(GLDFramebufferStateRec) == 0xC4, "framework framebuffer state size");
static_assert(offsetof(GLDFramebufferStateRec, placements[1]) == 16, "16 bytes a placement");
static_assert(offsetof(GLDFramebufferPlacementRec, face) == 4, "layout");
static_assert(offsetof(GLDFramebufferPlacementRec, level) == 8, "layout");
static_assert(offsetof(GLDFramebufferPlacementRec, layer) == 12, "layout");
static_assert(offsetof(GLDFramebufferStateRec, drawBuffers) == 0xA0, "layout");
static_assert(offsetof(GLDFramebufferStateRec, readBuffer) == 0xB0, "layout");
static_assert(offsetof(GLDFramebufferStateRec, width) == 0xB2, "layout");
static_assert(offsetof(GLDFramebufferStateRec, height) == 0xB4, "layout");
static_assert(offsetof(GLDFramebufferStateRec, status) == 0xB8, "layout");
static_assert(offsetof(GLDFramebufferStateRec, wordBC) == 0xBC, "layout");
static_assert(offsetof(GLDFramebufferStateRec, attachmentMask) == 0xC0, "layout");

struct GLDFramebufferAttachmentsRec
{
    union
    {
        GLDTextureRec* texture;
        uint64_t textureWord;
    } textures[kGLDFramebufferAttachments]; // 0x00
    uint8_t needsLoad;  // 0x50: set by the framework, cleared by every load
    uint8_t loadFailed; // 0x51: the last load refused the framebuffer
    uint8_t srgb;       // 0x52: an attachment has internal format 0x8C41 or 0x8C43
    uint8_t reserved53[5];
};
static_assert(sizeof(GLDFramebufferAttachmentsRec) == 0x58, "attachment table size");
static_assert(offsetof(GLDFramebufferAttachmentsRec, needsLoad) == 0x50, "layout");
static_assert(offsetof(GLDFramebufferAttachmentsRec, loadFailed) == 0x51, "layout");
static_assert(offsetof(GLDFramebufferAttachmentsRec, srgb) == 0x52, "layout");

typedef GLDError (*GLDCreateFramebufferFunc)(GLDSharedRec* shared, GLDFramebufferRec** out,
                                             const GLDFramebufferStateRec* state,
                                             GLDFramebufferAttachmentsRec* attachments);
typedef GLDError (*GLDDestroyFramebufferFunc)(GLDSharedRec* shared, GLDFramebufferRec* fb);
typedef uint32_t (*GLDLoadFramebufferFunc)(GLDSharedRec* shared, GLDFramebufferRec* fb);
typedef uint32_t (*GLDUpdateReadFramebufferFunc)(GLDContextRec* context, uint32_t flags);
typedef GLDError (*GLDUnbindFramebufferFunc)(GLDContextRec* context, GLDFramebufferRec* fb);
