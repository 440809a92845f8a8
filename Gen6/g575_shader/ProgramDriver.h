// Working state of the translation driver, shared by its parts: the flow and the constant table
// (ProgramDriver.cpp), the stage input and output declarations (ProgramDriverDeclarations.cpp)
// and the code the GL state adds around the program (ProgramDriverCode.cpp). Also the layout of the
// context's constant vectors that generated table entries of source 1 name.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Gen6/records/GLDRecords.h"
#include "Gen6/records/ProgramContextState.h"
#include "Gen6/g575_shader/ProgramTranslation.h"

// The context's constant vectors that generated constants of source 1 name by byte offset
// (GLRContextConstantVectors) live in the context record, ProgramContextState.h.
static_assert(uint32_t(kGLRContextConstantUnits) == uint32_t(kGLRProgramUnits), "one constant vector per program unit");

// Positions (bytes) in the framework's GL state record of the matrices and planes that generated
// constants read (source 0), those the parameters that bind them read; each matrix is four
// column-major rows of stride 4.
enum : uint32_t
{
    kGLRStateModelViewProjection = kGLDStateMatrices + kGLDMatrixBytes * kGLDMatrixSlotMVP,
    kGLRStateModelView = kGLDStateMatrices + kGLDMatrixBytes * kGLDMatrixSlotModelView,
    kGLRStateEyeClipPlanes = kGLDStateClipPlanes, // 16 bytes per plane
};

enum : uint32_t
{
    kGLRMaxBufferElements = 512,
    kGLRMaxConstantRegisters = 32,
    kGLRKeyTextureUnits = 16, // units with integer-texture state in key word 1
};

// Option flag bits (from the option words).
enum : uint32_t
{
    kGLROptionPositionInvariant = 1u << 0,
    kGLROptionNVFragment = 1u << 8,
    kGLROptionNVFragment2 = 1u << 9,
    kGLROptionNVVertex2 = 1u << 10,
    kGLROptionNVVertex3 = 1u << 11,
    kGLROptionDrawBuffers = 1u << 12,
};

inline bool glrKeyBit(const ShaderInfoRec* variant, unsigned bit)
{
    return ((variant->key.words[0] >> bit) & 1u) != 0;
}
inline uint32_t glrClipPlaneBits(const ShaderInfoRec* variant)
{
    return uint32_t(variant->key.words[0] & 0x3Fu);
}

struct GLRDriver
{
    _GLRKorvaCompiler* compiler;
    GHAL3D::CShader* shader;
    ShaderInfoRec* variant;
    GLDPipelineProgramRec* program;
    const PPStreamReader* reader;
    uint32_t stage;
    bool hasPositionInput;
    bool hasPositionOutput;
    // Declared IR registers (bit r) of the input and output files.
    uint64_t declaredInputs;
    uint64_t declaredOutputs;
};

// Marks the translation as failed for lack of memory; false.
inline bool glrTranslationOutOfMemory(GLRDriver& d)
{
    d.program->translation.outOfMemory = 1;
    return false;
}

// The stage shader of a program stage (version 2 or 1); null when it cannot be made.
GHAL3D::CShader* glrCreateStageShader(uint32_t stage, bool version2);

// The translation fields and the compiler record as every translation starts them: no register,
// output or per-unit constant row chosen yet (-1), neither colour clamped. The drawable's window
// orientation, set by the caller beforehand, is kept. Frees nothing.
void glrStartTranslationFields(GLRProgramTranslation& f, _GLRKorvaCompiler& compiler);

// The translation fields' starting state, the colour clamping of the key (bits 7 and 8), options,
// matrix rows, sampler scan and the variant's constant table (registers and buffer positions
// assigned). False when the program cannot be translated; glrReleaseTranslation then frees what
// was built.
bool glrPrepareTranslation(GLRDriver& d);
void glrReleaseTranslation(ShaderInfoRec* variant);

// The stage's input and output declarations; false when the program cannot be declared.
bool glrDeclareStageInputsOutputs(GLRDriver& d);

// Code the GL state adds: fixed-function position, eye position, closing code. False when an
// instruction cannot be added.
bool glrEmitFixedFunctionPosition(GLRDriver& d);
bool glrEmitEyePosition(GLRDriver& d);
bool glrEmitClosingCode(GLRDriver& d);

// The table entry's value as a source: its constant register or its constant-buffer element.
void glrConstantSource(const ShaderInfoRec* variant, uint32_t entry, shdrSourceRegister* s);
