// The texture operations of processOperations: the decoded texture instruction shared by the
// sampling forms (ProgramOperationsTexture.cpp), the coordinate and result fixes with the
// shader-side shadow comparison (ProgramOperationsTextureFixes.cpp) and the integer-texture
// expansion (ProgramOperationsIntegerTexture.cpp).
#pragma once

#include <cstdint>

#include "Gen6/g575_shader/ProgramOperationStep.h"

// Stream texture targets (texture operand lo bits 0-4).
enum : uint32_t
{
    kPPTargetCube = 0,
    kPPTarget3D = 1,
    kPPTargetRect = 2,
    kPPTarget2D = 3,
    kPPTarget1D = 4,
    kPPTargetShadowRect = 5,
    kPPTargetShadow2D = 6,
    kPPTargetShadow1D = 7,
    kPPTargetShadowCube = 8,
    kPPTargetArray1D = 9,
    kPPTargetArray2D = 10,
    kPPTargetShadowArray1D = 11,
    kPPTargetShadowArray2D = 12,
    kPPTargetBuffer = 13,
    kPPTargetMultisample2D = 14,
    kPPTargetMultisampleArray2D = 15,
    kPPTargetArrayCube = 16,
    kPPTargetShadowArrayCube = 17,
};

// IR opcode 148 (resource information as floats) has no name in the opcode enumeration.
constexpr unsigned kIRResinfoFloat = 148;

// One texture instruction as the operation decoded it.
struct GLRTextureInstruction
{
    uint32_t target;
    uint32_t unit;
    uint32_t slot;    // resource and sampler slot (the unit, or its remapped slot)
    uint32_t kind;    // integer swizzle kind of the slot (0: not an integer format)
    int32_t offsets[3];
    uint16_t coordinate, auxiliary, reference; // scratch temporaries
    bool projective, copy, explicitLOD, bias, lodZero, gradients, normalised, samplerForm, integer, shadow;
    bool cube, rectangle, buffer, multisample, wReference;
    bool sampleOperand; // a multisample fetch names its sample
};

// The source of a per-unit constant-table row (the record's rectangle, depth-mode, buffer-size and
// integer-texture rows), with a swizzle; false when the row was not reserved for the unit.
bool glrUnitConstant(const GLROperationStep& step, int32_t entry, shdrSourceRegister* s, uint8_t swizzle = 0xE4);

// The resource (file 5) or sampler (file 4) operand of a slot, identity swizzle.
shdrSourceRegister glrSlotOperand(uint32_t slot, unsigned file);

// Rectangle coordinates scaled by the unit's rectangle constant; the coordinate source becomes the
// scaled copy.
bool scaleRectTexCoord(GLROperationStep& step, uint32_t unit, shdrSourceRegister* coordinate);
// The GL_CLAMP emulation of units 0-15 that the key names; the coordinate source becomes the
// clamped copy.
bool checkTexClampWorkAround(GLROperationStep& step, uint32_t unit, shdrSourceRegister* coordinate, bool projective);
// Alpha 1.0 after sampling an RGB signed-normalised texture.
bool checkRGBSNORMWorkAround(GLROperationStep& step, uint32_t unit);
// The shadow result: the optional comparison of the texel in temporary `texel` with the reference,
// then the unit's depth-mode scale and bias into the result destination.
bool addMADInstruction(GLROperationStep& step, uint32_t unit, uint16_t texel, bool compare,
                       const shdrSourceRegister* reference);
// The integer-format expansion of a sampling or fetch of the decoded instruction.
bool doIntSampling(GLROperationStep& step, const GLRTextureInstruction& tex);

// Builds and appends one instruction with a fixed opcode (texture code does not follow the data
// type), optionally with texel offsets on source 0.
bool glrEmitTexture(GLROperationStep& step, unsigned opcode, const shdrDestinationRegister* d,
                    std::initializer_list<const shdrSourceRegister*> s, unsigned comparison = 0,
                    const int32_t* offsets = nullptr);
