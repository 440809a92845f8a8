// The program paths' part of the context record: current pipeline programs, variant caches and
// variants of each stage, the serials the caches are checked against, the vertex descriptor and
// element table built from the vertex program's inputs, and the GL state words the paths read.
#pragma once

#include <stdint.h>

struct GLDPipelineProgramRec;
struct ShaderInfoCacheRec;
struct ShaderInfoRec;

enum : uint32_t
{
    kGLRVertexElements = 32, // elements the descriptor and the element table hold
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
    GLDPipelineProgramRec* geometryProgram;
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
};
