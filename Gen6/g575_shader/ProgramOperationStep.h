// The working state of one processOperations call, shared by the frame (ProgramOperations.cpp)
// and the operation families (ProgramOperations*.cpp): the decoded header, the destination flags
// and the intermediate temporary, the float/integer opcode choice and the checked append.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "Gen6/g575_shader/ProgramTranslation.h"

// Stream opcodes the frame and the operations name.
enum : uint32_t
{
    kPPOpMOV = 0, kPPOpABS = 2, kPPOpCEI = 3, kPPOpFRC = 4, kPPOpFLR = 5, kPPOpFWD = 6, kPPOpSSG = 7,
    kPPOpANY = 8, kPPOpALL = 9, kPPOpNOT = 10, kPPOpSQT = 12, kPPOpRSQ = 13, kPPOpRCP = 14, kPPOpEX2 = 16,
    kPPOpLEN = 18, kPPOpNRM = 21, kPPOpRAD = 22, kPPOpDEG = 23, kPPOpINVERSESQRT = 134,
};

// Stream opcodes of the expanded functions.
enum : uint32_t
{
    kPPOpLIT = 1, kPPOpEXP = 17, kPPOpLG2 = 19, kPPOpLOG = 20, kPPOpSCS = 24, kPPOpSIN = 25, kPPOpCOS = 26,
    kPPOpTAN = 27, kPPOpASN = 28, kPPOpACS = 29, kPPOpATN = 30, kPPOpROUND = 123, kPPOpTRUNCATE = 124,
    kPPOpAND = 125, kPPOpOR = 126, kPPOpXOR = 127, kPPOpSHL = 128, kPPOpSHR = 129, kPPOpCOMP = 132,
    kPPOpROUNDEVEN = 137, kPPOpISNAN = 138, kPPOpISINF = 139, kPPOpSINH = 146, kPPOpCOSH = 147, kPPOpTANH = 148,
    kPPOpASINH = 149, kPPOpACOSH = 150, kPPOpATANH = 151, kPPOpTO_BITS = 152, kPPOpFROM_BITS = 153,
    kPPOpPK2H = 92, kPPOpPK2US = 93, kPPOpPK4B = 94, kPPOpPK4UB = 95, kPPOpUP2H = 100, kPPOpUP2US = 101,
    kPPOpUP4B = 102, kPPOpUP4UB = 103, kPPOpDP2 = 82, kPPOpDP2A = 83, kPPOpX2D = 104, kPPOpRFR = 105,
    kPPOpEXPE = 112, kPPOpLOGE = 113, kPPOpDISTANCE = 133,
};

// Stream opcodes of the two- and three-operand families.
enum : uint32_t
{
    kPPOpADD = 31, kPPOpSUB = 32, kPPOpMOD = 33, kPPOpMUL = 34, kPPOpMLC = 35, kPPOpANL = 36, kPPOpORL = 37,
    kPPOpXRL = 38, kPPOpDOT = 39, kPPOpDP3 = 40, kPPOpDP4 = 41, kPPOpDPH = 42, kPPOpDST = 43, kPPOpMIN = 44,
    kPPOpMAX = 45, kPPOpXPD = 46, kPPOpRFL = 47, kPPOpSTR = 48, kPPOpSEQ = 49, kPPOpSGE = 50, kPPOpSGT = 51,
    kPPOpSLE = 52, kPPOpSLT = 53, kPPOpSNE = 54, kPPOpSFL = 55, kPPOpPOW = 56, kPPOpSEL = 57, kPPOpDIV = 58,
    kPPOpFFW = 59, kPPOpLRP = 60, kPPOpCLM = 61, kPPOpCMP = 62, kPPOpMAD = 63, kPPOpSMS = 64, kPPOpSWZ = 65,
    kPPOpMTC = 109, kPPOpDSL = 110,
};

// Stream opcodes of flow control, address registers, kill, derivatives, vertex selection and
// uniform-buffer loads.
enum : uint32_t
{
    kPPOpARL = 72, kPPOpARR = 73, kPPOpARA = 74, kPPOpCAL = 76, kPPOpRET = 77, kPPOpKIL = 79, kPPOpDDX = 80,
    kPPOpDDY = 81, kPPOpBRK = 84, kPPOpIF = 85, kPPOpLOOP = 86, kPPOpREP = 87, kPPOpELSE = 88, kPPOpENDIF = 89,
    kPPOpENDLOOP = 90, kPPOpENDREP = 91, kPPOpPOPA = 96, kPPOpPUSHA = 97, kPPOpCONT = 106, kPPOpWHILE = 107,
    kPPOpENDWHILE = 108, kPPOpEMITVERTEX = 119, kPPOpENDPRIMITIVE = 120, kPPOpVRL = 121, kPPOpSWITCH = 142,
    kPPOpCASE = 143, kPPOpDEFAULT = 144, kPPOpENDSWITCH = 145, kPPOpUBO_LOAD = 154, kPPOpFTR = 78,
};

// Stream data types (header hi bits 6-8).
enum : uint32_t
{
    kPPTypeF = 0,
    kPPTypeX = 1,
    kPPTypeI = 2,
    kPPTypeB = 3,
    kPPTypeU = 4,
};

// Destination flags of a step.
enum : uint32_t
{
    kGLRDestinationSwizzled = 1,
    kGLRConditionalWrite = 2,
    kGLRConditionUpdate = 4,
};

struct GLROperationStep
{
    GHAL3D::CShader* shader;
    ShaderInfoRec* variant;
    const _PPStreamToken* instruction;
    uint32_t opcode;
    uint32_t dataType;
    uint32_t destinationFlags;
    uint16_t intermediate; // kShdrNoTemporary when none
    uint32_t sourceType[2]; // declared value types of the registers sources 0 and 1 read
    bool glsl;
    uint32_t& wordsAfterHeader;
    uint32_t& extraInstructions;
    uint64_t& samplerMask;
    GHAL3D::CShaderInstruction ins;
    uint32_t instructionsLeft; // stream instructions from this one to the end, this one included
    _GLRKorvaCompiler* compiler = nullptr;
    uint32_t instructionCount = 0, instructionIndex = 0;
    uint16_t conditionMask = kShdrNoTemporary; // 1.0/0.0 per component under a condition test

    // The float opcode, or in a version-2 program the integer one for I and the unsigned one for U.
    unsigned Pick(unsigned f, unsigned i, unsigned u) const
    {
        if (!variant->version2)
            return f;
        return dataType == kPPTypeI ? i : dataType == kPPTypeU ? u : f;
    }
    // An opcode without integer form: none (0) for I and U in a version-2 program.
    unsigned FloatOnly(unsigned f) const { return Pick(f, 0, 0); }

    // Builds and appends one instruction. Opcode 0 means no instruction: the step fails there.
    bool Emit(unsigned opcode, const shdrDestinationRegister* d, std::initializer_list<const shdrSourceRegister*> s,
              unsigned comparison = 0, bool predicated = false, unsigned test = 0, const uint32_t* label = nullptr);

    // The destination of the instruction that produces the result: the intermediate temporary when
    // the destination flags are set, else the stream destination.
    bool ResultDestination(shdrDestinationRegister* d, int flags = 0);
    // The first (or a later) stream source.
    bool Source(shdrSourceRegister* s, int flags = 0, int swizzle = 0, int word = 2, int indexOffset = 0)
    {
        return initSourceRegister(s, instruction, variant, word, indexOffset, swizzle, flags);
    }
    // A scratch run of extra + 1 temporaries; kShdrNoTemporary when the pool is exhausted.
    uint16_t Scratch(uint8_t extra = 0) { return allocTemporaryRegister(shader, variant, extra); }
    void Release(uint16_t t) { releaseTemporaryRegister(variant, t); }

    // The low word of a source; 0 for a source the instruction does not have (reading it then fails).
    uint32_t SourceLo(unsigned source) const
    {
        return source < (instruction[0].Lo() & 7u) ? instruction[2 + source].Lo() : 0;
    }
    uint32_t SourceComponents(unsigned source = 0) const { return ((SourceLo(source) >> 19) & 3u) + 1; }
    // Matrix and size fields of a source (lo bits 17-18, 19-20) and of the destination (19-20, 21-22).
    uint32_t SourceMatrix(unsigned source) const { return (SourceLo(source) >> 17) & 3u; }
    uint32_t SourceSize(unsigned source) const { return (SourceLo(source) >> 19) & 3u; }
    uint32_t DestinationMatrix() const { return (instruction[1].Lo() >> 19) & 3u; }
    uint32_t DestinationSize() const { return (instruction[1].Lo() >> 21) & 3u; }
    // Integer data of a version-2 program (data type I or U).
    bool IntegerData() const { return variant->version2 && (dataType == kPPTypeI || dataType == kPPTypeU); }
    // The destination register number equals that of source 0 or source 1.
    bool Aliased() const
    {
        const uint32_t d = instruction[1].Hi() >> 16, count = instruction[0].Lo() & 7u;
        return (count > 0 && d == instruction[2].Hi() >> 16) || (count > 1 && d == instruction[3].Hi() >> 16);
    }
};

// Moves a destination on to the register `columns` after it (the next matrix column).
inline void glrAdvanceDestination(shdrDestinationRegister* d, uint32_t columns)
{
    if (d->form == kShdrFormIndirectOffset || d->form == kShdrFormIndirectRegisterAndOffset)
        d->indirectOffset += int32_t(columns);
    else
        d->token.SetRegister(d->token.GetRegister() + columns);
}

// The unsigned vector immediate (0, 1, 2, 3): the component indices.
inline void glrUnsignedIndices(shdrSourceRegister* s)
{
    initSourceRegisterUnsigned(s, 0);
    s->token.SetRegister(4);
    for (uint32_t c = 0; c < 4; ++c)
        s->intValues[c] = c;
}

// Operation families; each returns false on failure.
bool glrTranslateMoveOrUnary(GLROperationStep& step);
bool glrTranslateReduction(GLROperationStep& step);
bool glrTranslateExponential(GLROperationStep& step);
bool glrTranslateTrigonometric(GLROperationStep& step);
bool glrTranslateBits(GLROperationStep& step);
bool glrTranslateHyperbolic(GLROperationStep& step);
bool glrTranslatePack(GLROperationStep& step);
bool glrTranslateVectorFunctions(GLROperationStep& step);
// LG2's power-2.2 form (ProgramOperationsPowerForm.cpp): whether the sequence at this LG2 matches,
// and its replacement, which consumes the sequence's first seven instructions.
bool glrPowerFormMatches(const GLROperationStep& step);
bool glrTranslatePowerForm(GLROperationStep& step);
bool glrTranslateArithmetic(GLROperationStep& step);
bool glrTranslateMatrixProduct(GLROperationStep& step);
bool glrTranslateGeometry(GLROperationStep& step);
bool glrTranslateComparison(GLROperationStep& step);
bool glrTranslateBlend(GLROperationStep& step);
bool glrTranslateConversion(GLROperationStep& step);
// The texture operations (ProgramOperationsTexture.cpp).
bool glrTranslateTexture(GLROperationStep& step);
// Structured flow control, subroutines, switches and the geometry stream operations.
bool glrTranslateFlowControl(GLROperationStep& step);
// Address registers and their stack, kill and derivatives.
bool glrTranslateAddressKillDerivative(GLROperationStep& step);
// Vertex selection of geometry inputs and uniform-buffer loads.
bool glrTranslateVertexAndBufferLoads(GLROperationStep& step);
// A flow-control instruction without destination: sources, comparison, test selector,
// predication on predicate register 0 and a label (ProgramOperationsFlowControl.cpp).
bool glrEmitFlow(GLROperationStep& step, unsigned op, std::initializer_list<const shdrSourceRegister*> sources,
                 unsigned comparison = 0, unsigned test = 0, bool predicated = false, const uint32_t* label = nullptr);
// FTR: the position through the model-view-projection rows of the constant table.
bool glrTranslatePositionTransform(GLROperationStep& step);
