// Translation of one program-token-stream instruction into IR: the operand descriptions and the
// routines that build them from stream words (ProgramOperands.cpp), the scratch-temporary pool,
// instruction assembly, and processOperations, the per-instruction frame (ProgramOperations.cpp)
// with its operation families (ProgramOperations*.cpp). The translation driver calls
// processOperations once per stream instruction, on a stream that PPStreamReader has accepted.
#pragma once

#include <cstdint>

#include "GHAL3D/shader/ShaderInstruction.h"
#include "Gen6/records/ProgramRecords.h"

namespace GHAL3D
{
class CShader;
}

// Operand forms.
enum : uint16_t
{
    kShdrFormPlain = 0,
    kShdrFormIndirectRegister = 1,
    kShdrFormIndirectRegisterAndOffset = 2,
    kShdrFormIndirectOffset = 3,
    kShdrFormFloatImmediate = 4,
    kShdrFormUnsignedImmediate = 5,
};

// initSourceRegister flags.
enum : int
{
    kShdrSourceAbsolute = 1,        // the value's absolute value (any negation is dropped)
    kShdrSourceInvertNegate = 2,    // toggles the source's negation
    kShdrSourceComposeSwizzle = 8,  // composes with the swizzle argument
    kShdrSourceDestinationSwizzle = 16,
    kShdrSourceReplicate = 64,      // replicates component (swizzle & 3) of the source swizzle
};

// initDestinationRegister flags.
enum : int
{
    kShdrDestinationSaturate = 4,
    kShdrDestinationOneComponent = 32,
};

constexpr uint16_t kShdrNoTemporary = 0xFFFF;

struct shdrSourceRegister
{
    uint16_t form;
    int32_t indirectOffset;
    int32_t accessOffset;
    GHAL3D::SShaderSourceRegisterToken token;
    GHAL3D::SShaderSourceRegisterToken indirectRegister;
    GHAL3D::SShaderSourceRegisterToken accessRegister;
    float floatValues[4];
    uint32_t intValues[4];
};

struct shdrDestinationRegister
{
    uint16_t form;
    int32_t indirectOffset;
    GHAL3D::SShaderDestinationRegisterToken token;
    GHAL3D::SShaderSourceRegisterToken indirectRegister;
};

// Scratch pool: the first of extra + 1 consecutive free scratch temporaries, declared in the
// shader, or kShdrNoTemporary. Release gives back the whole run allocated at t.
uint16_t allocTemporaryRegister(GHAL3D::CShader* shader, ShaderInfoRec* variant, uint8_t extra);
void releaseTemporaryRegister(ShaderInfoRec* variant, uint16_t temporary);

// The variant's written-register maps (kept when an NV option asks for them): a stream temporary
// (an array member counts as its array) and a stream output.
bool glrTemporaryWritten(const ShaderInfoRec* variant, uint32_t temporary);
bool glrOutputWritten(const ShaderInfoRec* variant, uint32_t output);

// The stream write mask of an instruction's destination, x in bit 0 (stream bits 18 x, 17 y, 16 z, 15 w).
uint32_t glrStreamWriteMask(const _PPStreamToken* instruction);

// The destination swizzle of an instruction (destination lo bits 23-30). The field is filled for
// GLSL targets only: for other streams it reads as the identity.
uint8_t glrDestinationSwizzle(const _PPStreamToken* instruction, const ShaderInfoRec* variant);

// Source operands. `word` is the position of the source word in the instruction (2 = first
// source). The stream-reading forms return false for an operand they cannot build: a word past the
// instruction's source count, or a register past its declaration list or map.
bool initSourceRegister(shdrSourceRegister* s, const _PPStreamToken* instruction, ShaderInfoRec* variant, int word,
                        int indexOffset, int swizzle, int flags);
void initSourceRegisterUsingDestination(shdrSourceRegister* s, const _PPStreamToken* instruction,
                                        ShaderInfoRec* variant);
void initSourceRegisterUsingTemporary(shdrSourceRegister* s, int temporary, int swizzle, int flags);
void initSourceRegisterUsingPredicate(shdrSourceRegister* s);
// Immediates: a scalar (one value) or a vector of four.
void initSourceRegisterFloat(shdrSourceRegister* s, float value);
void initSourceRegisterFloat4(shdrSourceRegister* s, float x, float y, float z, float w);
void initSourceRegisterUnsigned(shdrSourceRegister* s, uint32_t value);

// The instruction's destination as the translation writes it.
bool initDestinationRegister(shdrDestinationRegister* d, const _PPStreamToken* instruction, ShaderInfoRec* variant,
                             int component, int flags);
// A whole temporary (mask xyzw), optionally saturated.
void initDestinationRegisterUsingTemporary(shdrDestinationRegister* d, int temporary, bool saturate = false);

void setupDestination(GHAL3D::CShaderInstruction& ins, const shdrDestinationRegister* d, unsigned slot);
void setupSource(GHAL3D::CShaderInstruction& ins, const shdrSourceRegister* s, unsigned short slot);

void initInstruction1(GHAL3D::CShaderInstruction& ins, const GHAL3D::SShaderOpcodeToken& op,
                      const shdrDestinationRegister* d, const shdrSourceRegister* s0);
void initInstruction2(GHAL3D::CShaderInstruction& ins, const GHAL3D::SShaderOpcodeToken& op,
                      const shdrDestinationRegister* d, const shdrSourceRegister* s0, const shdrSourceRegister* s1);
void initInstruction3(GHAL3D::CShaderInstruction& ins, const GHAL3D::SShaderOpcodeToken& op,
                      const shdrDestinationRegister* d, const shdrSourceRegister* s0, const shdrSourceRegister* s1,
                      const shdrSourceRegister* s2);
void initInstruction4(GHAL3D::CShaderInstruction& ins, const GHAL3D::SShaderOpcodeToken& op,
                      const shdrDestinationRegister* d, const shdrSourceRegister* s0, const shdrSourceRegister* s1,
                      const shdrSourceRegister* s2, const shdrSourceRegister* s3);

// Translates one instruction (see ProgramOperations.cpp); false on failure.
bool processOperations(_GLRKorvaCompiler* compiler, GHAL3D::CShader* shader, ShaderInfoRec* variant,
                       const _PPStreamToken* instruction, uint32_t instructionCount, uint32_t instructionIndex,
                       uint64_t& samplerMask, uint32_t& wordsAfterHeader, uint32_t& extraInstructions);

struct GLDContextRec;
struct GLDProgramRec;

// The translation driver (ProgramDriver*.cpp): the stage shader of one GL program for one variant,
// or null when the program cannot be translated. The variant carries its pipeline-program record,
// key and version flag; the caller owns the shader.
GHAL3D::CShader* PPStreamToGHAL(GLDContextRec* context, GLDProgramRec* program, ShaderInfoRec* variant);

// Offset (bytes) and component distance (times four) of a GL-state parameter in the framework's
// GL state record; only kind 21 names a position. The stride word is 4 otherwise.
void glrPPParameterOffset(_PPStreamToken parameter, uint32_t* offset, uint32_t* strideTimesFour, bool vertex);

// The user clip-plane distances of a vertex or geometry program; false when an instruction cannot
// be added.
bool addUserClipPlanesVertexGeometryShader(_GLRKorvaCompiler* compiler, GHAL3D::CShader* shader,
                                           ShaderInfoRec* variant, bool geometry);
