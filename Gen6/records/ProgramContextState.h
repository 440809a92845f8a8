// The program paths' part of the context record: current pipeline programs, variant caches and
// variants of each stage, the serials the caches are checked against, the vertex descriptor and
// element table built from the vertex program's inputs, and the GL state words the paths read.
#pragma once

#include <stdint.h>

struct GLDPipelineProgramRec;
struct GLDProgramRec;
struct GLDBufferRec;
struct ShaderInfoCacheRec;
struct ShaderInfoRec;
namespace GHAL3D
{
class CConstantBufferResource;
}

enum : uint32_t
{
    kGLRVertexElements = 32, // elements the descriptor and the element table hold
    kGLRContextConstantUnits = 48,
    kGLRUniformBufferBindings = 16,
};

// Vectors of the context record that generated constants read (source 1): byte offsets of this
// block's members.
struct GLRContextConstantVectors
{
    float rectangleScale[kGLRContextConstantUnits][4];
    float depthTextureMode[kGLRContextConstantUnits][3][4];
    uint32_t bufferSize[kGLRContextConstantUnits][4];
    uint32_t integerTexture[kGLRContextConstantUnits][2][4];
    float vertexPointSmooth[2][4];
    float fragmentPointSmooth[2][4];
};

// The framework's context and GL state that program loading reads, set by the dispatch update
// before it loads the programs (zero until then).
struct GLRProgramFrameworkState
{
    GLDProgramRec* glslProgram;                  // current GLSL program, null when none
    GLDPipelineProgramRec* vertexProgram;        // current assembly vertex program
    GLDPipelineProgramRec* fragmentProgram;      // current assembly fragment program
    GLDPipelineProgramRec* defaultVertexProgram; // used when the vertex stage has no program
    GLDPipelineProgramRec* fixedFragmentProgram; // fixed-function fragment program
    GLDPipelineProgramRec* fixedVertexProgram;   // vertex program used while the fragment stage falls back
    GLDBufferRec* uniformBuffers[kGLRUniformBufferBindings]; // bound at the uniform-buffer bindings
    const uint8_t* stateRecord; // the GL state record: source 0 of the constant tables
    uint8_t clampVertexColor;     // key bit 7
    uint8_t clampSecondaryColor;  // key bit 8
    uint8_t programPointSize;     // key bit 10 with bit 9
    uint8_t pointSprite;          // point sprites enabled
    uint8_t pointSpriteReplace;   // coordinate replacement, bit u for texture unit u (0-7)
    uint8_t positionOnlyBlocks[2]; // alpha test, alpha to coverage: no position-only vertex program
    uint8_t bufferMasks[4];       // colour write masks (red, green, blue, alpha), a bit per draw buffer
};

// A uniform block of a stage's program as the translation lists it, with the constant buffer the GL
// state update binds for it.
enum : uint32_t
{
    kGLRUniformBlocks = 12,
};
struct GLRUniformBlockRec
{
    uint32_t block; // the GLSL program's block index: its binding selects the framework's buffer binding
    uint32_t slot;  // the stage's block slot; the constant buffer goes to slot + 3
    void* surfaceState;                         // the state processor's handle, null before the first bind
    GHAL3D::CConstantBufferResource* resource; // its owner record in client word 0
};
struct GLRUniformBlockList
{
    uint32_t count;
    GLRUniformBlockRec blocks[kGLRUniformBlocks];
};

// One element of the vertex layout the vertex program reads.
struct GLRVertexElementRec
{
    uint32_t usage;  // GHAL3D::SHADER_USAGE
    uint32_t format; // 5: four 32-bit floats
    uint32_t offset; // bytes from the start of the vertex
    uint8_t enabled;
    uint32_t usageIndex;
};

struct GLRProgramContextState
{
    GLDPipelineProgramRec* vertexProgram;
    GLDPipelineProgramRec* fragmentProgram;
    ShaderInfoCacheRec* vertexCache;
    ShaderInfoCacheRec* fragmentCache;
    ShaderInfoRec* vertexVariant;
    ShaderInfoRec* geometryVariant;
    ShaderInfoRec* fragmentVariant;
    // The framework's GL state words read here (null until the dispatch owner sets them; null reads
    // as 0): the enabled user clip planes and the depth-clamp flag that turns the Z clip test off.
    const uint32_t* glClipPlaneMask;
    const uint8_t* glDepthClamp;
    // Change words of the update in progress (null outside one); the binds set word 3 bit 22.
    uint32_t* updateWords;
    uint32_t vertexIdentity[3];
    uint32_t fragmentIdentity[3];
    uint32_t contextSerial;
    uint32_t clipPlaneMask; // last seen
    uint32_t drawBufferMask; // 9 bits; 0 becomes 1
    uint8_t vertexVariantState;
    uint8_t geometryVariantState;
    uint8_t fragmentVariantState;
    uint8_t version2;
    // Vertex descriptor: header (byte 0 element count, byte 2 total components), one word per element.
    uint32_t vertexDescriptor[1 + kGLRVertexElements];
    GLRVertexElementRec vertexElements[kGLRVertexElements];

    // Program loading (ProgramLoading*.cpp): the framework state it reads, the key inputs it keeps,
    // the texture code's per-unit words and masks, and the constant sources of the uploads.
    GLRProgramFrameworkState framework;
    uint8_t pointSmoothing; // key bit 9
    uint8_t positionOnly;   // key bit 60
    uint8_t primaryColor;   // key bit 61
    uint16_t fragmentReadSets; // key bits 44-59
    uint16_t clampEmulationMask; // key bits 11-26, one bit per texture unit
    uint64_t vertexTextureWords[4];   // key words 1-4 of vertex and geometry keys
    uint64_t fragmentTextureWords[4]; // key words 1-4 of fragment keys
    uint32_t rgbSnormUnitMask;
    uint64_t depthTextureUnitMask;
    uint64_t shadowUnitMask; // of the current fragment variant
    uint8_t samplerRemapFlag;
    uint8_t vertexSamplerRemap[kGLRContextConstantUnits];   // resource slot per unit, 255 for none
    uint8_t fragmentSamplerRemap[kGLRContextConstantUnits];
    uint8_t uniformBuffersLoaded;
    // Made on first use (glrContextConstantVectors), freed with the context; null reads as zeros.
    GLRContextConstantVectors* constantVectors;
    // By stage (vertex, geometry, fragment): the blocks of the current program's translation.
    GLRUniformBlockList uniformBlocks[3];
};
