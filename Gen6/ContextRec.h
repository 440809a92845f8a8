// The context record GLDContextRec as far as the GL layer's submission uses it: the front part
// (connection, group, device flags, drawable words, the command-buffer and patch-list fields) and
// the hardware part (HAL client and command space, workaround table, trace and profiling words,
// vertex and HiZ words). Context creation fills it; submission and GhalInterface read and write it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "GHAL3D/core/GhalInterface.h"
#include "platform/GLImage.h"

struct GLDSharedRec;
struct GLDFramebufferRec;
class GLRCommandTransport;

enum : uint32_t
{
    kGLRShaderIdSlots = 24,
    kGLRPatchDiscardDwords = 1024,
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

// The hardware part of the context.
struct GLRHardwareContext
{
    GhalInterface* ghal;            // the HAL's client
    GLRCommandTransport* transport; // the HAL context's command space
    GLRContextServices services;
    uint8_t waTable[kWorkaroundTableSize]; // context selector 23
    uint32_t traceStatus;           // result of the last command-buffer trace event
    uint32_t traceTag;              // context selector 27 (0xFFFFFFFF when it failed)
    uint32_t shaderIdCount;
    uint32_t shaderIds[kGLRShaderIdSlots];
    uint32_t reservationMark;       // the mark of the last reservation
    uint32_t syncWord;              // 0x80000000 after each submit
    uint32_t dataBufferWord;        // data-buffer manager's per-buffer word
    uint32_t vertexStride;          // current vertex stride
    uint32_t lastVertexEnd;
    uint8_t hizOn;
    uint8_t depthResolvePending;
    uint8_t frameworkHiZFlag;       // the framework context-state flag byte the HiZ switch tests
    uint8_t patchListLost;          // a patch entry could not be written (no segment)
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
    void* frameworkValueA;
    void* configRecord;
    void* frameworkValueB;
    uint8_t processingFlag;
    uint8_t aFlag;
    uint8_t submittedAllowSwitch;
    uint8_t backingStore;
    uint32_t deviceFlags;   // bit 21: generation 6
    uint32_t textureMemory;
    uint32_t bufferMask;
    uint32_t drawableModeWord;
    void* drawable;
    uint32_t surfaceSelectors[2];
    GLDFramebufferRec* drawFramebuffer;

    // Command buffer and token chain.
    uint8_t* bufferHeader;   // current buffer's header (context selector 16, bytes 8-15)
    uint32_t* lastToken;     // last token written
    // Patch list.
    uint8_t* patchCursor;
    uint8_t* patchLimit;
    uint8_t* segment;        // current segment's address
    uint32_t segmentId;

    uint32_t submitCount;
    GLGProcessorState imageProcessor;

    GLRHardwareContext hw;
    uint32_t patchDiscard[kGLRPatchDiscardDwords]; // payload area handed out when no entry can be had
};
static_assert(offsetof(GLDContextRec, connection) == 4, "the context connection is the second 32-bit field");
