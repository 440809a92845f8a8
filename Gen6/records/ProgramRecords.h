// Records of the GL program paths: the variant key and its ordering, a translated variant
// (ShaderInfoRec), a context's variant cache of one program, the constant-table entry, the
// translation context, and the pipeline-program record the shared group keeps per program with its
// per-context list. The GLD program entry points (Program.cpp) manage them; the variant cache and
// the translator fill them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <new>

#include "GHAL3D/base/Types.h"
#include "Gen6/records/GLDRecords.h"
#include "Gen6/records/PPStreamReader.h"
#include "kstd/GfxMem.h"

struct GLDContextRec;
struct GLDSharedRec;
struct GLDPipelineProgramRec;

enum : uint32_t
{
    kGLRKeyWords = 5,
    kGLRProgramUnits = 48,
    kGLRScratchTemporaries = 13,
    kGLRUniformBufferRecords = 13,
    kGLRUniformBufferRecordBytes = 16,
    kGLRClipPlanes = 6,
    kGLRMaxCtxPrograms = 4, // per-context records kept per program
    kGLRSharedReadyMarker = 8,
    kGLRDroppedOutput = 9999,
    kGLRDisabledColorOutput = 0xBAD,
};

// Stage of a program, a cache and a variant.
enum : uint32_t
{
    kGLRStageVertex = 0,
    kGLRStageGeometry = 1,
    kGLRStageFragment = 2,
};

// Variant state byte.
enum : uint8_t
{
    kGLRVariantValid = 1,
    kGLRVariantPending = 2,
};

// Change-flag word of a program (the framework's).
enum : uint32_t
{
    kGLRProgramChanged = 1u << 0,
    kGLRProgramForced = 1u << 2,
    kGLRProgramUniformBuffersChanged = 1u << 3,
};

// The group's counters used here (GLDSharedRec::counters).
enum : uint32_t
{
    kGLRCounterProgram = 3,
    kGLRCounterForced = 4,
    kGLRCounterContext = 5, // the variant serial counter
};

// Key of a translated variant: word 0 the folded GL state, words 1-4 per-unit texture state.
struct g575ShaderKey
{
    uint64_t words[kGLRKeyWords];
};

// A texture-state word as it enters the key: 3 bits for each of units 0-15.
constexpr uint64_t kGLRKeyTextureWordMask = 0x0000FFFFFFFFFFFFull;
inline uint64_t g575KeyTextureWord(uint64_t word)
{
    return word & kGLRKeyTextureWordMask;
}

// Orders keys lexicographically over their five words, word 0 first.
struct classKeyComp
{
    bool operator()(const g575ShaderKey& a, const g575ShaderKey& b) const
    {
        for (uint32_t i = 0; i < kGLRKeyWords; ++i)
            if (a.words[i] != b.words[i])
                return a.words[i] < b.words[i];
        return false;
    }
};

// One constant of a variant's constant table.
struct GLRConstantEntry
{
    uint16_t bufferBase; // position of the entry's array in the stage's constant buffer (kind 1)
    uint32_t index;      // kind 0: constant register; kind 1: position within its array
    uint8_t kind;        // 0 constant register, 1 constant-buffer element, 2 folded literal
    uint8_t stride;      // distance between the four components in the source, in 32-bit words
    uint8_t source;      // 0 GL state, 1 context record, 2 local parameters, 3 literal data, 4 vertex count
    uint8_t valueType;   // 0 float; other: 32-bit integers
    uint32_t offset;     // byte offset of component 0 in the source
};

// One translated variant of a program in one context.
struct ShaderInfoRec
{
    GLDPipelineProgramRec* program;
    g575ShaderKey key;
    GHAL3D::HANDLE_TYPE hardwareShader; // 0: none
    uint64_t inputsRead;
    GLRConstantEntry* constants;
    uint32_t nativeInstructions;
    uint32_t nativeTemporaries;
    uint32_t nativeParameters;
    uint32_t nativeAttributes;
    uint32_t nativeAddressRegisters;
    uint32_t textureInstructions;
    uint32_t opcodeHash;
    uint16_t constantEntries;
    uint16_t constantRegisters;
    uint16_t bufferElements;
    uint16_t fogMode; // 0 none, 1 exp, 2 exp2, 3 linear
    uint16_t textureSets;
    uint8_t writesFrontColor;
    uint8_t writesDepth;
    uint8_t colorBuffersWritten;
    uint8_t discards;
    uint8_t version2;
    uint32_t writtenTemporaryWords;
    uint32_t* writtenTemporaries;
    uint32_t writtenOutputWords;
    uint32_t* writtenOutputs;
    uint8_t state; // kGLRVariantValid / kGLRVariantPending
    uint8_t* shadowUnits;
    uint8_t* integerTextureUnits;
    uint8_t* bufferSizeUnits;
    uint64_t bufferSizeUnitMask;
    uint64_t depthTextureUnitMask;
    uint64_t shadowUnitMask;
    uint32_t rgbSnormUnitMask;
    uint8_t samplerRemap[kGLRProgramUnits];
    uint8_t samplerRemapFlag;
    // Read by the draw path, written by the translation: the vertex program's input declarations
    // (two words each: kind in bits 10-14 of the first, index n in bits 0-6 of the second) and the
    // framework attribute mask of the framework-assisted path.
    const uint32_t* inputDeclarations;
    uint32_t inputDeclarationCount;
    uint16_t attributeMask;      // low 16 bits of inputsRead (vertex variants)
    uint8_t readsTransformState; // a table entry reads the GL state record
};

// The variant map's nodes come from gfxAllocMem (counted, and failed by the tests' switch); a refused
// node throws std::bad_alloc, which the inserting entry catches.
template <class T>
struct GLRVariantAllocator
{
    using value_type = T;
    GLRVariantAllocator() = default;
    template <class U>
    GLRVariantAllocator(const GLRVariantAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t n)
    {
        void* block = n <= SIZE_MAX / sizeof(T) ? gfxAllocMem(uint64_t(n) * sizeof(T), __FILE__, __LINE__) : nullptr;
        if (!block)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t) noexcept { gfxFreeMem(block, __FILE__, __LINE__); }
    template <class U>
    bool operator==(const GLRVariantAllocator<U>&) const noexcept
    {
        return true;
    }
};

using GLRVariantMap = std::map<g575ShaderKey, ShaderInfoRec*, classKeyComp,
                               GLRVariantAllocator<std::pair<const g575ShaderKey, ShaderInfoRec*>>>;

// A context's cache of the translated variants of one program.
struct ShaderInfoCacheRec
{
    ShaderInfoRec* current;
    GLRVariantMap variants;
    uint32_t refCount;
    uint32_t stage;
};

// One clip plane of a translation.
struct GLRClipPlaneRec
{
    uint8_t enabled;
    uint8_t componentMask; // 1, 2, 4, 8
    uint16_t distanceOutput;
    int32_t constantIndex;
};

// State of one translation, handed to every per-instruction call.
struct _GLRKorvaCompiler
{
    int32_t vertexWindowConstant;
    int32_t fragmentWindowConstant;
    uint32_t rectangleUnitCount;
    uint64_t rectangleUnitMask;
    uint32_t shadowCount;
    uint32_t bufferSizeCount;
    uint32_t integerTextureCount;
    uint32_t clipDistanceOutputs[2]; // 15 and 16 with clip planes, else 0xFFFF
    GLRClipPlaneRec clipPlanes[kGLRClipPlanes];
    // Counter temporaries of the open counted loops, innermost last.
    uint16_t loopCounters[kGLRScratchTemporaries];
    uint32_t loopDepth;
    // Counted loops opened so far: loop n owns the two temporaries past the scratch pool at 2n.
    uint32_t loopsOpened;
};

// Per IR temporary: how it belongs to an indexed array.
struct GLRTemporaryInfo
{
    uint8_t kind; // 0 plain, 1 member of an indexed array
    uint16_t arrayFirst;
    uint32_t arrayPosition;
};

// The pipeline-program record's per-program translation state.
struct GLRProgramTranslation
{
    int32_t* inputRegisters;  // per stream input
    int32_t* outputRegisters; // per stream output; kGLRDroppedOutput when dropped
    uint32_t* outputFlags;    // kGLRDisabledColorOutput for a colour output of a disabled draw buffer
    uint8_t outOfMemory;      // the translation failed for lack of memory, not for the program
    int32_t rectangleConstant[kGLRProgramUnits];
    int32_t depthModeConstant[kGLRProgramUnits][3];
    int32_t bufferSizeConstant[kGLRProgramUnits];
    int32_t integerTextureConstant[kGLRProgramUnits][2];
    int32_t addressRegisterBase;
    int32_t temporaryCount;
    uint32_t scratchDeclared;
    uint32_t scratchAllocated;
    uint32_t scratchRelease[kGLRScratchTemporaries];
    uint32_t optionFlags;
    uint8_t hasCalls; // the stream has a CAL (set as the translation starts)
    uint8_t clampFrontColor, clampSecondaryColor;
    uint8_t readsFullMVP, readsFullModelView;
    uint8_t writesPosition;
    uint8_t readsPosition;
    uint8_t fixedFunctionPosition;
    int32_t mvpFirstRow, modelViewFirstRow;
    int32_t positionOutput, positionInput;
    GLRTemporaryInfo* temporaryInfo;
    int32_t clipTemporary;
    int32_t clipVertexOutput;
    int32_t broadcastColorTemporary;
    int32_t clipDistanceOutput;
    int32_t conditionTemporaries;
    int32_t addressStackTemporaries, addressStackPointer;
    int32_t color0Replacement;
    int32_t pointSizeReplacement;
    uint8_t flipWindowY;
    int32_t windowHeight;
    int32_t droppedOutputTemporary;
    int32_t geometryVertexTemporary;
    int32_t geometryFixedVertex;
    uint8_t geometryUseFixedVertex;
    int32_t geometryInputPrimitive;
    uint8_t uniformBufferCount;
    uint8_t uniformBuffers[kGLRUniformBufferRecords][kGLRUniformBufferRecordBytes];
};

// One context's use of a program: its serials and its variant cache.
struct GLRCtxPipelineProgramRec
{
    GLDContextRec* context;
    GLRCtxPipelineProgramRec* next;     // less recently used
    GLRCtxPipelineProgramRec* previous; // more recently used
    uint32_t programSerial;
    uint32_t forcedSerial;
    uint32_t contextSerial;
    ShaderInfoCacheRec* cache;
};

// The group's record of one program.
struct GLDPipelineProgramRec
{
    GLDPipelineProgramObjectRec* object; // the framework's program object
    _PPStreamToken* linearised;          // owned; null when none
    const _PPStreamToken* stream;        // the stream to translate
    GLRProgramTranslation translation;
    uint32_t* changeFlags; // the framework's change-flag word
    uint32_t sharedReady;  // kGLRSharedReadyMarker when the shared preparation succeeded
    GLRCtxPipelineProgramRec* mostRecent;
    GLRCtxPipelineProgramRec* leastRecent;
    uint64_t ctxCount;
    GLDPipelineProgramRec* next;
    GLDPipelineProgramRec* previous;
    uint32_t programSerial;
    uint32_t forcedSerial;
    uint32_t contextSerial;
    // Readers opened over the stream to translate and over the framework's own stream, with the
    // extent worked out from their headers; closed when a stream could not be read.
    PPStreamReader streamReader;
    PPStreamReader objectReader;
};
