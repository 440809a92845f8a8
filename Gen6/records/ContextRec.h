// The context record GLDContextRec: the front part that context creation fills (connection, group,
// framework records, pixel-format words, drawable, integers, command-buffer and patch-list fields,
// mapped pages) and the hardware part that hardware start-up builds (HAL client and context, command
// space, workaround table, trace words, vertex elements, software state contexts, sampler table and
// the draw path's start values). The framework holds the record only as a handle.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/base/Types.h"
#include "Gen6/records/ProgramContextState.h"
#include "platform/GLImage.h"

struct GLDSharedRec;
struct GLDFramebufferRec;
struct GLDTextureRec;
struct sIOClientShared;
struct GLRKeptRecord;
class GLRCommandTransport;
struct GLRSamplerTable;
struct DataBufferManager; // Gen6/records/DataBufferRec.h

namespace GHAL3D
{
class CContext;
class CBufferState;
class CBufferResource;
class CVertexBufferResource;
class CSurface2DResource;
class CSurface2DState;
} // namespace GHAL3D

enum : uint32_t
{
    kGLRShaderIdSlots = 24,
    kGLRPatchDiscardDwords = 1024,
    kGLRContextRecordBytes = 15392, // LP64
    kGLRSWStateContexts = 4,
    kGLRTextureUnits = 48,
    kGLRPixelShaderHandles = 256,
    kGLRRenderSurfaces = 19,
    kGLRColorBufferSlots = 8,
    kGLRContextZeroTextures = 3,
    kGLRTextureStateBytes = 76,
    kGLRLimitValues = 5,
    kGLRFourComponentValues = 48,
    kGLRPresetWords = 12, // the fields set to 0x11
    kGLRUnsetFields = 18,
    kGLRDrawableWords = 4,
};

// GL-layer services that submission calls back into and that later parts of the layer provide:
// re-sending the GL state into a new buffer, and vertex room from the data-buffer manager. A null
// entry means the service is not present for this context.
struct GLRContextServices
{
    // full: 1 sends all state (new buffer), 0 only what is dirty.
    void (*syncState)(GLDContextRec* context, uint32_t full);
    // Room for count vertices of the context's current stride: CPU pointer, area handle, offset.
    void* (*getVertexBuffer)(GLDContextRec* context, uint32_t count, uint32_t* areaHandle, uint32_t* offset);
};

// The kernel-shared record of a render surface: the driver's header of the surface's kernel object.
struct GLRKernelSurfaceRec
{
    sIOClientShared* header;
};

// One of the context's render-surface records (window buffers the draw path renders to). A child
// surface uses its parent's kernel-shared record.
struct GLRRenderSurface
{
    GLRKernelSurfaceRec* kernel;      // null: none of its own (the driver's drawable buffers)
    GHAL3D::HANDLE_TYPE surfaceState; // state-processor handle
    // The size and SURFACE_FORMAT the surface was made for, the view (one reference of its own) and
    // its relocation data (a RenderTargetPatchHeaderData, the resource's client data), both released
    // with the surface.
    GHAL3D::CSurface2DState* view;
    uint32_t width;
    uint32_t height;
    uint32_t format;
    void* relocation;
};
// What a render surface takes beyond the three words of its first layout (the context's size is fixed).
constexpr size_t kGLRRenderSurfaceGrowth = sizeof(GLRRenderSurface) - 3 * sizeof(void*);
// The hardware context's list of the open segment's users, taken from the draw path's room.
constexpr size_t kGLRBufferUserBytes = sizeof(void*) + 2 * sizeof(uint32_t);
// The same for the list of the open buffer's copies.
constexpr size_t kGLRBufferCopyBytes = sizeof(void*) + 2 * sizeof(uint32_t);
// The same for the list of pipe-control pages whose unregistration was refused.
constexpr size_t kGLRKeptPageBytes = sizeof(void*);

// A copy into a buffer object's memory that a copy token of the open buffer carries: `size` bytes
// from `from` (a scratch chunk or the source object) to `to`, once both objects are idle.
struct GLRBufferCopy
{
    sIOClientShared* destination;
    sIOClientShared* source; // null for a scratch chunk
    uint8_t* to;
    const uint8_t* from;
    uint32_t size;
};

// The hardware part of the context.
struct GLRHardwareContext
{
    GhalInterface* ghal;            // the HAL's client
    GLRCommandTransport* transport; // the HAL context's command space
    GLRContextServices services;
    uint8_t waTable[kWorkaroundTableSize]; // context selector 23
    uint32_t traceValue;                   // result of the start-up trace event
    uint32_t traceStatus;                  // result of the last command-buffer trace event
    uint32_t traceTag;                     // context selector 27 (0xFFFFFFFF when it failed)
    uint32_t shaderIdCount;
    uint32_t shaderIds[kGLRShaderIdSlots];
    uint32_t reservationMark; // the mark of the last reservation
    uint32_t syncWord;        // 0x80000000 after each submit
    uint32_t syncWords[3];    // cleared with each new buffer's chain
    uint32_t vertexStride;    // current vertex size (16 after start-up: the position alone)
    uint32_t lastVertexEnd;
    uint8_t hizOn;
    uint8_t depthResolvePending;
    uint8_t spare;            // unused: the record keeps its size
    uint8_t patchListLost;    // a patch entry could not be written (no segment)
    uint8_t bufferRefused;    // the driver refused the last selector 16: the buffer was not handed over
    // Users that the entries of the open patch segment hold (one per object an entry names), so that
    // entries the driver never gets can give them back.
    sIOClientShared** bufferUsers;
    uint32_t bufferUserCount;
    uint32_t bufferUserRoom;
    // Buffer copies that tokens of the open buffer carry, made with the processor when the driver
    // refuses the buffer.
    GLRBufferCopy* bufferCopies;
    uint32_t bufferCopyCount;
    uint32_t bufferCopyRoom;
    // Pipe-control pages the driver refused to unregister, freed once the connection has closed.
    GLRKeptRecord* keptPages;

    GHAL3D::CContext* hal; // null when it could not be made
    DataBufferManager* dataBuffers; // null without a HAL context
    void* vertexArrayState;           // generation 6 vertex arrays
    GLRSamplerTable* samplerTable;    // 97 buckets
    uint32_t* vertexElementArrays[2]; // (element count + 1) words each
    uint32_t vertexElementCount;      // the state processor's element count
    uint32_t elementsInUse;
    uint64_t vertexSlotMask; // one bit per vertex-buffer slot
    uint32_t hardwareId;     // device identifier << 16 | vendor identifier
    float limits[kGLRLimitValues];
    float vectorDefaults[kGLRFourComponentValues][4]; // 1.0 after start-up
    float scalarDefaults[4];                          // 1.0 after start-up
    uint32_t compareWords[2];
    uint32_t presetWords[kGLRPresetWords];
    uint8_t startFlags[2];
    uint32_t primitiveGroupId;             // 0x200 after start-up: matches no group
    uint64_t unsetFields[kGLRUnsetFields]; // all ones after start-up
    uint8_t resolveFlags[2];
    uint16_t resolveWord; // 0xFFFF after start-up
    uint16_t resolveCompanion;
    uint64_t resolveFields[8];

    // Initial state.
    int64_t hwContextId; // from the process-wide counter
    uint8_t depthBufferFlag;
    GHAL3D::HANDLE_TYPE swStateContexts[kGLRSWStateContexts];
    GHAL3D::HANDLE_TYPE vertexBufferState; // bound to slot 0 of the third software state context
    GHAL3D::HANDLE_TYPE privateSurfaceState;
    GHAL3D::CSurface2DResource* privateSurfaceResource;
    GLDTextureRec* zeroTextures[kGLRContextZeroTextures];
    uint8_t zeroTextureFlags[kGLRContextZeroTextures];
    void* pixelPath[4];
    uint16_t pixelPathCounter;
    uint8_t* textureState; // 76 bytes
    // Per texture unit: row 0 the registered surface-state handle, row 1 the sampler-table entry held.
    GHAL3D::HANDLE_TYPE textureSurfaceStates[2][kGLRTextureUnits];
    uint8_t drawPathFlags[3];

    // Teardown.
    void* statisticsSnapshot;
    void* queryBuffer;
    GLRRenderSurface renderSurfaces[kGLRRenderSurfaces];
    GHAL3D::HANDLE_TYPE boundColorStates[kGLRColorBufferSlots]; // of the bound draw framebuffer
    GHAL3D::HANDLE_TYPE boundDepthState;
    GHAL3D::HANDLE_TYPE pixelShaders[kGLRPixelShaderHandles];
    GHAL3D::CBufferState* bufferState;
    GHAL3D::CBufferResource* bufferResource;
};

// Flush, swap and synchronisation state shared by the submission entries and the later parts of the
// layer (interposer, multisample resolve, statistics, fences, queries).
typedef void (*GLRInterposerHook)(GLDContextRec* context);
struct GLRInterposerHooks
{
    GLRInterposerHook preSwap;
    GLRInterposerHook postSwap;
    GLRInterposerHook preFinish;
    GLRInterposerHook postFinish;
};

// A draw buffer waits for its multisample resolve when the pending flag is set and its bit is set in
// both masks.
struct GLRMultisampleResolve
{
    uint8_t pending;
    uint32_t resolveMask;  // draw buffers bound to multisample targets
    uint32_t pendingMask;  // draw buffers rendered to since their last resolve
    uint32_t drawBufferIndex;
};

// The current draw and read targets, the drawable's buffer selection and the multisample fields that
// GLRMultisampleResolve and the hardware context do not hold (multisample on is the resolve's pending
// byte, its two masks the multisample buffer mask and the needs-resolve mask, its index the current
// multisample colour buffer).
enum : uint32_t
{
    kGLRDrawBuffers = 8,
    kGLRBufferNone = 17,
};
struct GLRFramebufferContext
{
    GLDFramebufferRec* readFramebuffer;
    // The current target: the drawable's words, or the framebuffer object's.
    uint32_t targetModeWord;
    uint32_t targetBufferMask;
    uint32_t targetWidth;
    uint32_t targetHeight;
    uint32_t targetOrigin[2];
    uint8_t drawableTarget; // 1 while the drawable is the target
    uint8_t samplesChanged;
    uint8_t frontBufferDrawn;
    uint32_t selectedColor[kGLRDrawBuffers]; // drawable buffer numbers
    uint32_t selectedDepth;
    uint32_t multisampleDepthBuffer; // kGLRBufferNone: none
    uint32_t lastSampleCount;
    const uint16_t* drawBuffers; // the current draw-buffer enums, stored by the clear
};

struct GLDFenceRec;
struct GLRQueryRec;
struct GLRQueryState;
struct GLRStatisticsState;

struct GLRSyncState
{
    GLRInterposerHooks hooks;
    uint8_t insideSwapHook;
    uint8_t statisticsActive; // the statistics interface keeps the HAL statistics on
    uint64_t swapCount;
    GLRMultisampleResolve resolve;
    GLDFenceRec* fences;  // fences whose slot lies in this context's area
    GLRQueryState* query; // null until the first query
    char** programTexts;  // statistics: three program-text slots, from its initialize to its shutdown
    GLRStatisticsState* statistics; // the driver's sampling state, from the first statistics initialize
};

struct GLDContextRec
{
    uint32_t displayIndex;
    uint32_t connection; // context connection (type 1)
    uint8_t cacheLineSize;
    uint8_t doubleBuffered;
    uint8_t logicalFramebufferSwitched;
    uint8_t modeByte;
    GLDSharedRec* shared;
    void* frameworkValueA; // its third 32-bit word is the framework's vertex-processing mode
    void* configRecord;    // the framework's configuration record, once filled
    void* frameworkValueB; // texture bindings and the current vertex array
    uint8_t processingFlag;
    uint8_t aFlag;
    uint8_t submittedAllowSwitch;
    uint8_t backingStore;
    uint32_t deviceFlags; // bit 21: generation 6
    uint32_t textureMemory;
    uint32_t bufferMask;
    uint32_t drawableModeWord;

    // Drawable.
    void* drawable;
    uint32_t drawableType;
    uint32_t surfaceUser;         // 1 + the display whose surface connection the drawable uses; 0: none
    uint32_t surfaceSelectors[2]; // A, B
    uint32_t drawableWords[kGLRDrawableWords]; // width, height and two further words of the driver
    uint8_t volatileFlag;
    uint8_t backingSizeFlag;
    uint32_t backingSize[3];
    uint8_t allowSwitch;
    uint8_t accumKind; // 0 none, 1 (0x8000), 2 (0x800000)
    uint8_t accumMayBeNegative; // a value written to the accumulation buffer could be negative
    void* accumBuffer;
    uint32_t accumBytes;
    GLDFramebufferRec* drawFramebuffer;
    uint32_t submittedModeWord;
    uint32_t submittedBufferMask;
    uint32_t submittedDrawableWords[kGLRDrawableWords];

    uint32_t glError;
    uint32_t processingMode;
    uint32_t baseProcessingMode; // 0x20 and 0x100000, kept by the integer interface
    uint32_t disableCode;
    uint32_t pendingResult;

    // Integers.
    int32_t swapRect[4];
    uint8_t rectSwitch;
    uint8_t passThroughA;
    uint8_t passThroughB;
    uint8_t integerAttributes;

    // Command buffer and token chain.
    uint8_t* bufferHeader; // current buffer's header (context selector 16, bytes 8-15)
    uint32_t* lastToken;   // last token written
    // Patch list.
    uint8_t* patchCursor;
    uint8_t* patchLimit;
    uint8_t* segment; // current segment's address
    uint32_t segmentId;

    // Mapped pages.
    uint8_t* vertexControl; // memory type 3
    uint64_t vertexControlSize;
    uint8_t* fenceSlots; // memory type 4
    uint64_t fenceSlotsSize;
    uint8_t* fenceBitmap; // one bit per 16-byte slot
    uint32_t fenceBitmapBytes;

    uint32_t submitCount;
    GLGProcessorState imageProcessor;

    GLRHardwareContext hw;
    uint32_t patchDiscard[kGLRPatchDiscardDwords]; // payload area handed out when no entry can be had
    GLRProgramContextState programs;
    GLRSyncState sync;
    GLDTextureRec* pointTexture; // the antialiased-point texture, made on request
    GLRFramebufferContext framebuffers;
    // State of the draw path's later parts (GL state translation, vertex formats, draws).
    uint8_t drawPathState[5996 - sizeof(GLRProgramContextState) - sizeof(GLRSyncState) - sizeof(GLDTextureRec*) -
                          sizeof(GLRFramebufferContext) - kGLRRenderSurfaces * kGLRRenderSurfaceGrowth -
                          kGLRBufferUserBytes - kGLRBufferCopyBytes - kGLRKeptPageBytes];
};
static_assert(offsetof(GLDContextRec, connection) == 4, "the context connection is the second 32-bit field");
static_assert(sizeof(void*) != 8 || sizeof(GLDContextRec) == kGLRContextRecordBytes,
              "context record size (LP64)");
static_assert(sizeof(GLDContextRec) <= kGLRContextRecordBytes, "context record size");
