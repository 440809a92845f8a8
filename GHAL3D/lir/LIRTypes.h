// The vocabulary of the LIR: instruction family tags, the opcodes of the value-shaping instructions,
// the instruction flag byte, and the value-numbering keys (the common head and the split and join
// layouts) that instructions write for the optimisation passes.
#pragma once

#include "GHAL3D/base/Result.h"

#include <stddef.h>
#include <stdint.h>

namespace GHAL3D
{

// Family tag of an instruction; also the first word of its value-numbering key.
enum GEN4_LIR_INSTRUCTION_TYPE : uint32_t
{
    GEN4_LIR_DATA_MOVEMENT = 0,
    GEN4_LIR_JOIN = 1,
    GEN4_LIR_SPLIT = 2,
    GEN4_LIR_FLOW_CONTROL = 3,
    GEN4_LIR_FUNCTION = 4,
    GEN6_LIR_FLOW_CONTROL = 5,
    GEN6_LIR_FUNCTION = 6,
    GEN4_LIR_CP_ALU = 9,
    GEN4_LIR_CP_COMPARISON = 10,
    GEN4_LIR_CP_SAMPLE = 11,
    GEN6_LIR_CP_LD = 12,
    GEN4_LIR_CS_ALU = 17,
    GEN4_LIR_CS_COMPARISON = 18,
    GEN4_LIR_CS_SAMPLE = 20,
    GEN6_LIR_CS_LD = 24,
    GEN4_LIR_VS_ALU = 27,
    GEN4_LIR_VS_WRITE_URB = 28,
    GEN4_LIR_PS_ALU = 29,
    GEN4_LIR_PS_WRITE_RT = 30,
    GEN4_LIR_INIT = 31,
    GEN4_LIR_LABEL = 32,
    GEN4_LIR_PHI = 34,
    GEN4_LIR_GS_ALU = 35,
    GEN4_LIR_GS_DATA_CONTAINER = 36,
    GEN4_LIR_GS_SVB_WRITE = 37,
    GEN4_LIR_GS_URB = 38,
};

// Phi opcodes.
enum GEN4_SSAIL_OPCODE : uint32_t
{
    GEN4_SSAIL_PHI_REG = 0,
    GEN4_SSAIL_PHI_FLAG = 1,
};

// Opcodes of the common join and split instructions.
enum GEN4_COMMONIL_OPCODE : uint32_t
{
    GEN4_COMMONIL_JOINREG = 30,
    GEN4_COMMONIL_JOINFLAG = 31,
    GEN4_COMMONIL_SPLITREG = 32,
    GEN4_COMMONIL_SPLITREG_FIXED = 33, // parts never pruned, no SIMD-mask code
    GEN4_COMMONIL_COPYREG = 19,        // register copy of one or more registers
    GEN4_COMMONIL_COPYFLAG = 20,       // flag copy
    // Data movement: constant loads, scratch access, flag conversions, ramps, replicates, indexed inputs.
    GEN4_COMMONIL_LOADSCATTEREDCONSTANT_I = 0,
    GEN4_COMMONIL_LOADSCATTEREDCONSTANT = 1,
    GEN4_COMMONIL_LOADDUALCONSTANT_I = 2,
    GEN4_COMMONIL_LOADDUALCONSTANT = 3,
    GEN4_COMMONIL_LOADBLOCKCONSTANT_I = 4,
    GEN4_COMMONIL_LOADBLOCKCONSTANT = 5,
    GEN4_COMMONIL_READSCATTEREDSCRATCHREG_FILL_I = 6,
    GEN4_COMMONIL_READSCATTEREDSCRATCHREG = 7,
    GEN4_COMMONIL_READDUALSCRATCHREG_I = 8,
    GEN4_COMMONIL_READDUALSCRATCHREG = 9,
    GEN4_COMMONIL_READBLOCKSCRATCHREG_FILL_I = 10,
    GEN4_COMMONIL_READBLOCKSCRATCHREG_I = 11,
    GEN4_COMMONIL_READBLOCKSCRATCHREG = 12,
    GEN4_COMMONIL_WRITESCATTEREDSCRATCHREG = 13,
    GEN4_COMMONIL_WRITEDUALSCRATCHREG_I = 14,
    GEN4_COMMONIL_WRITEDUALSCRATCHREG = 15,
    GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_SPILL_I = 16,
    GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_I = 17,
    GEN4_COMMONIL_WRITEBLOCKSCRATCHREG = 18,
    GEN4_COMMONIL_FLAGTOREG = 21,       // one flag to a 0/1 register value (flag spill)
    GEN4_COMMONIL_FLAGTOREG_MULTI = 22, // several flags, one register value each
    GEN4_COMMONIL_REGTOFLAG = 23,       // register value to a flag (flag fill)
    GEN4_COMMONIL_REGTOFLAG_MULTI = 24, // several register values to as many flags
    GEN4_COMMONIL_IRAMP_I = 25,
    GEN4_COMMONIL_REPLICATECOMPONENT = 26,
    GEN4_COMMONIL_REPLICATEVECTOR = 27,
    GEN4_COMMONIL_LOADINDIRECTINPUT = 28,
    GEN4_COMMONIL_LOOKUPTABLE = 29,
    GEN4_COMMONIL_GET_ACTIVE_CHANNEL = 63,
    // Flow control (generation 4 and generation 6 classes) and subroutines.
    GEN4_COMMONIL_IF_F = 34,
    GEN4_COMMONIL_IF_F_CMP_REG = 35, // generation 6: compares two registers as F, D (36) or UD (37)
    GEN4_COMMONIL_IF_D_CMP_REG = 36,
    GEN4_COMMONIL_IF_UD_CMP_REG = 37,
    GEN4_COMMONIL_IF_F_CMP_IMM = 38, // generation 6: a register against immediate 0 as F, D (39) or UD (40)
    GEN4_COMMONIL_IF_D_CMP_IMM = 39,
    GEN4_COMMONIL_IF_UD_CMP_IMM = 40,
    GEN4_COMMONIL_ELSE = 41,
    GEN4_COMMONIL_ENDIF = 42,
    GEN4_COMMONIL_LOOP = 43,
    GEN4_COMMONIL_ENDLOOP = 44,
    GEN4_COMMONIL_CONTINUE = 45,
    GEN4_COMMONIL_CONTINUE_F = 46,
    GEN4_COMMONIL_BREAK = 47,
    GEN4_COMMONIL_BREAK_F = 48,
    GEN4_COMMONIL_ENDLOOP_F = 49,
    GEN4_COMMONIL_ENDLOOP_D_CMP_IMM = 50, // generation 6
    GEN4_COMMONIL_CASE_D_CMP_IMM = 51,    // generation 6
    GEN4_COMMONIL_LOOP_D_CMP_IMM = 52,    // generation 6
    GEN4_COMMONIL_LOOP_F = 53,            // generation 6
    GEN4_COMMONIL_LOOP_D_CMP_REG = 54,    // generation 6
    GEN4_COMMONIL_JMPI = 55,
    GEN4_COMMONIL_SETIPSTACK = 56,
    GEN4_COMMONIL_CALL = 57,
    GEN4_COMMONIL_FUNC = 58,
    GEN4_COMMONIL_RET = 59,
    GEN4_COMMONIL_FORK = 60,   // generation 6
    GEN4_COMMONIL_FORK_F = 61, // generation 6
    GEN4_COMMONIL_ENDFORK = 62, // generation 6
};

// Opcodes of the channel-serial ALU instruction.
enum GEN4_CSIL_OPCODE : uint32_t
{
    GEN4_CSIL_MOV_I = 0, // move of an immediate
    GEN4_CSIL_F2D = 1,
    GEN4_CSIL_D2F = 2,
    GEN4_CSIL_F2UD = 3,
    GEN4_CSIL_UD2F = 4,
    GEN4_CSIL_MOV_D = 5,
    GEN4_CSIL_MOV_F = 6,
    GEN4_CSIL_FCOS = 7,
    GEN4_CSIL_FEXP = 8,
    GEN4_CSIL_FFRC = 9,
    GEN4_CSIL_FLOG = 10,
    GEN4_CSIL_FINV = 11,
    GEN4_CSIL_FRNDE = 12,
    GEN4_CSIL_FRNDD = 13,
    GEN4_CSIL_FRNDU = 14,
    GEN4_CSIL_FRNDZ = 15,
    GEN4_CSIL_FRSQ = 16,
    GEN4_CSIL_FSIN = 17,
    GEN4_CSIL_FSQRT = 18,
    GEN4_CSIL_GRADIENT_X = 19,
    GEN4_CSIL_GRADIENT_Y = 20,
    GEN4_CSIL_NOT_UD = 21,
    GEN4_CSIL_AND_UD = 34,
    GEN4_CSIL_OR_UD = 35,
    GEN4_CSIL_ASR_D = 36,
    GEN4_CSIL_SHL_UD = 37,
    GEN4_CSIL_SHR_UD = 38,
    GEN4_CSIL_XOR_UD = 39,
    GEN4_CSIL_ADD_F = 40,
    GEN4_CSIL_MUL_F = 41,
    GEN4_CSIL_FPOW = 42,
    GEN4_CSIL_ADD_D = 43,
    GEN4_CSIL_INTMUL_D = 44,
    GEN4_CSIL_INTMUL_UD = 45,
    GEN4_CSIL_QUOT_D = 46,
    GEN4_CSIL_REM_D = 47,
    GEN4_CSIL_QUOT_UD = 48,
    GEN4_CSIL_REM_UD = 49,
    GEN4_CSIL_MAD_F = 51,
    GEN4_CSIL_MAD_D = 52,
    GEN4_CSIL_MAD_32_D = 53,
    GEN4_CSIL_MAD_UD = 54,
    GEN4_CSIL_FDP3 = 55,
    GEN4_CSIL_FDP4 = 56,
    GEN4_CSIL_SEL_F = 57,
    GEN4_CSIL_SEL_D = 58,
    GEN4_CSIL_SEL_UD = 59,
    GEN4_CSIL_MAX_F = 60,
    GEN4_CSIL_MAX_D = 61,
    GEN4_CSIL_MAX_UD = 62,
    GEN4_CSIL_MIN_F = 63,
    GEN4_CSIL_MIN_D = 64,
    GEN4_CSIL_MIN_UD = 65,
    GEN4_CSIL_LRP_F = 138,
    GEN4_CSIL_F32TO16 = 287,
    GEN4_CSIL_F16TO32 = 288,
    GEN4_CSIL_FBH_UD = 291,
    GEN4_CSIL_FBL_UD = 292,
    GEN4_CSIL_FBH_D = 293,
    GEN4_CSIL_CBIT_UD = 298,
    GEN4_CSIL_BFREV_UD = 299,
    GEN4_CSIL_BFI = 300,
    GEN4_CSIL_FBARYCENTRICINTERPOLATE_LO = 306,
    GEN4_CSIL_FBARYCENTRICINTERPOLATE_HI = 307,
    // Comparisons and pixel discards (CGen4CSComparisonInstruction).
    GEN4_CSIL_CMP_F = 22,
    GEN4_CSIL_CMPN_F = 23,
    GEN4_CSIL_CMP_D = 24,
    GEN4_CSIL_CMP_UD = 25,
    GEN4_CSIL_DISCARD_CMP_F = 26,
    GEN4_CSIL_DISCARD_CMP_D = 27,
    GEN4_CSIL_DISCARD_CMP_UD = 28,
    GEN4_CSIL_DISCARD_KILLPIX = 29,
    GEN4_CSIL_DISCARD_KILLPIX_PREDICATED = 30,
    GEN4_CSIL_DISCARD_KILLALL = 31,
    GEN4_CSIL_DISCARD_UDALPHATEST = 32,
    GEN4_CSIL_DISCARD_FALPHATEST = 33,
    // Sampler messages of render cores 3 to 7 (CGen4CSSampleInstruction); 95 to 112 take the
    // generation 6 message layout of render core 7.
    GEN4_CSIL_SAMPLE1 = 66,
    GEN4_CSIL_SAMPLE2 = 67,
    GEN4_CSIL_SAMPLE3 = 68,
    GEN4_CSIL_SAMPLE1_B = 69,
    GEN4_CSIL_SAMPLE2_B = 70,
    GEN4_CSIL_SAMPLE3_B = 71,
    GEN4_CSIL_SAMPLE2_G = 72,
    GEN4_CSIL_SAMPLE3_G = 73,
    GEN4_CSIL_SAMPLE1_L = 74,
    GEN4_CSIL_SAMPLE2_L = 75,
    GEN4_CSIL_SAMPLE3_L = 76,
    GEN4_CSIL_SAMPLE1_C = 77,
    GEN4_CSIL_SAMPLE2_C = 78,
    GEN4_CSIL_SAMPLE3_C = 79,
    GEN4_CSIL_SAMPLE1_BC = 80,
    GEN4_CSIL_SAMPLE2_BC = 81,
    GEN4_CSIL_SAMPLE1_LC = 82,
    GEN4_CSIL_SAMPLE2_LC = 83,
    GEN4_CSIL_SAMPLE3_LC = 84,
    GEN4_CSIL_SAMPLE1_KILLPIX = 85,
    GEN4_CSIL_SAMPLE2_KILLPIX = 86,
    GEN4_CSIL_SAMPLE3_KILLPIX = 87,
    GEN4_CSIL_LOAD1 = 88,
    GEN4_CSIL_LOAD2 = 89,
    GEN4_CSIL_LOAD3 = 90,
    GEN4_CSIL_LOAD_BUFFER = 91,
    GEN4_CSIL_RESINFO_F = 92,
    GEN4_CSIL_RESINFO_F_ALT = 93,
    GEN4_CSIL_RESINFO_UD = 94,
    GEN4_CSIL_GEN6_LD = 95,
    GEN4_CSIL_GEN6_LD_BUFFER = 96,
    GEN4_CSIL_GEN6_SAMPLE1 = 97,
    GEN4_CSIL_GEN6_SAMPLE2 = 98,
    GEN4_CSIL_GEN6_SAMPLE3 = 99,
    GEN4_CSIL_GEN6_SAMPLE4 = 100,
    GEN4_CSIL_GEN6_SAMPLE1_G = 101,
    GEN4_CSIL_GEN6_SAMPLE2_G = 102,
    GEN4_CSIL_GEN6_SAMPLE3_G = 103,
    GEN4_CSIL_GEN6_SAMPLE1_KILLPIX = 104,
    GEN4_CSIL_GEN6_SAMPLE2_KILLPIX = 105,
    GEN4_CSIL_GEN6_SAMPLE3_KILLPIX = 106,
    GEN4_CSIL_GEN6_SAMPLE_B = 107,
    GEN4_CSIL_GEN6_SAMPLE_C = 108,
    GEN4_CSIL_GEN6_SAMPLE_L = 109,
    GEN4_CSIL_GEN6_SAMPLE_BC = 110,
    GEN4_CSIL_GEN6_SAMPLE_LC = 111,
    GEN4_CSIL_GEN6_RESINFO = 112,
    // Generation 6 sampler messages (CGen6CSSampleInstruction), with 96 and 112 above.
    GEN4_CSIL_MSG_LD = 113,
    GEN4_CSIL_MSG_LD_MS = 114,
    GEN4_CSIL_MSG_SAMPLE = 115,
    GEN4_CSIL_MSG_SAMPLE_B = 116,
    GEN4_CSIL_MSG_SAMPLE_D = 117,
    GEN4_CSIL_MSG_SAMPLE_L = 118,
    GEN4_CSIL_MSG_SAMPLE_C = 120,
    GEN4_CSIL_MSG_SAMPLE_B_C = 122,
    GEN4_CSIL_MSG_SAMPLE_L_C = 123,
    GEN4_CSIL_MSG_SAMPLE_KILLPIX = 129,
    GEN4_CSIL_MSG_SAMPLEINFO = 133,
    GEN4_CSIL_MSG_SAMPLEINFO_RT = 134,
    GEN4_CSIL_MSG_TYPE8 = 136,
    GEN4_CSIL_MSG_TYPE9 = 137,
    // Generation 6 untyped buffer loads (CGen6CSLdInstruction).
    GEN4_CSIL_LD_RAW = 139,
    GEN4_CSIL_LD_STRUCTURED = 140,
};

// Opcodes of the channel-parallel (Align16, vec4) ALU instruction; the gaps belong to the comparison,
// sampling and load instructions or are reserved.
enum GEN4_CPIL_OPCODE : uint32_t
{
    GEN4_CPIL_MOV_I = 0,
    GEN4_CPIL_VFMOV_I = 1,
    GEN4_CPIL_FTOI = 2,
    GEN4_CPIL_ITOF = 3,
    GEN4_CPIL_FTOU = 4,
    GEN4_CPIL_UTOF = 5,
    GEN4_CPIL_IMOV = 6,
    GEN4_CPIL_FMOV = 7,
    GEN4_CPIL_FCOS = 8,
    GEN4_CPIL_FEXP = 9,
    GEN4_CPIL_FFRC = 10,
    GEN4_CPIL_FLOG = 11,
    GEN4_CPIL_FRCP = 12,
    GEN4_CPIL_FACOS = 13,
    GEN4_CPIL_FATAN = 14,
    GEN4_CPIL_RNDD = 15,
    GEN4_CPIL_RNDE = 16,
    GEN4_CPIL_RNDZ = 17,
    GEN4_CPIL_RNDU = 18,
    GEN4_CPIL_FRSQ = 19,
    GEN4_CPIL_FSIN = 20,
    GEN4_CPIL_FSQRT = 21,
    GEN4_CPIL_NOT = 22,
    GEN4_CPIL_FADD_I = 24,
    GEN4_CPIL_VFADD_I = 25,
    GEN4_CPIL_FMUL_I = 26,
    GEN4_CPIL_VFMUL_I = 27,
    GEN4_CPIL_IADD_I = 30,
    GEN4_CPIL_UADD_I = 31,
    GEN4_CPIL_IMUL_I = 32,
    GEN4_CPIL_UMUL_I = 33,
    GEN4_CPIL_IMUL_32BITRESULT_I = 34,
    GEN4_CPIL_UMUL_32BITRESULT_I = 35,
    GEN4_CPIL_OR_I = 36,
    GEN4_CPIL_AND_I = 37,
    GEN4_CPIL_XOR_I = 38,
    GEN4_CPIL_SHL_I = 39,
    GEN4_CPIL_SHR_I = 40,
    GEN4_CPIL_AND = 45,
    GEN4_CPIL_OR = 46,
    GEN4_CPIL_ASR = 47,
    GEN4_CPIL_SHL = 48,
    GEN4_CPIL_SHR = 49,
    GEN4_CPIL_XOR = 50,
    GEN4_CPIL_FADD = 51,
    GEN4_CPIL_FMUL = 52,
    GEN4_CPIL_FPOW = 53,
    GEN4_CPIL_IADD = 54,
    GEN4_CPIL_FDP2 = 55,
    GEN4_CPIL_FDP3 = 56,
    GEN4_CPIL_FDP4 = 57,
    GEN4_CPIL_IMUL = 58,
    GEN4_CPIL_UMUL = 59,
    GEN4_CPIL_IDIV = 60,
    GEN4_CPIL_IMOD = 61,
    GEN4_CPIL_UDIV = 62,
    GEN4_CPIL_UMOD = 63,
    GEN4_CPIL_UMUL_32BITRESULT = 64,
    GEN4_CPIL_FSINCOS = 65,
    GEN4_CPIL_FMAD_II = 66,
    GEN4_CPIL_IMAD_II = 67,
    GEN4_CPIL_UMAD_II = 68,
    GEN4_CPIL_FMAD_IR = 69,
    GEN4_CPIL_FMAD_RI = 70,
    GEN4_CPIL_IMAD_IR = 71,
    GEN4_CPIL_IMAD_RI = 72,
    GEN4_CPIL_UMAD_IR = 73,
    GEN4_CPIL_UMAD_RI = 74,
    GEN4_CPIL_FSEL_I = 75,
    GEN4_CPIL_ISEL_I = 76,
    GEN4_CPIL_USEL_I = 77,
    GEN4_CPIL_FMAD = 78,
    GEN4_CPIL_IMAD = 79,
    GEN4_CPIL_UMAD = 80,
    GEN4_CPIL_FSEL = 81,
    GEN4_CPIL_ISEL = 82,
    GEN4_CPIL_USEL = 83,
    GEN4_CPIL_FMAX = 84, // 84-89 and 113: generation 6 class only
    GEN4_CPIL_IMAX = 85,
    GEN4_CPIL_UMAX = 86,
    GEN4_CPIL_FMIN = 87,
    GEN4_CPIL_IMIN = 88,
    GEN4_CPIL_UMIN = 89,
    GEN4_CPIL_FLRP = 113,
    // Sampler opcodes of the channel-parallel sample instruction.
    GEN4_CPIL_LD = 90,
    GEN4_CPIL_SAMPLE_L = 91,
    GEN4_CPIL_SAMPLE_C = 93,
    GEN4_CPIL_SAMPLE_D = 94,
    GEN4_CPIL_SAMPLE_C_LZ_SIMD8 = 96,
    GEN4_CPIL_RESINFO = 97,
    GEN4_CPIL_RESINFO_UINT = 98,
    GEN4_CPIL_RESINFO_RCPFLOAT = 99,
    GEN4_CPIL_LD_MERGED_SIMD8 = 100,
    GEN4_CPIL_GEN6_LD = 101,
    GEN4_CPIL_GEN6_SAMPLE_L = 102,
    GEN4_CPIL_GEN6_SAMPLE_D1 = 103,
    GEN4_CPIL_GEN6_SAMPLE_D2 = 104,
    GEN4_CPIL_GEN6_SAMPLE_L_C = 105,
    GEN4_CPIL_GEN6_RESINFO = 106,
    GEN4_CPIL_LD_RAW = 114,
    GEN4_CPIL_LD_STRUCTURED = 115,
    // Further sampler opcodes of generation 6.
    GEN4_CPIL_SAMPLE_L_OPERAND = 92,
    GEN4_CPIL_SAMPLE_C_L = 95,
    GEN4_CPIL_LD_PARAMETER = 108,
    GEN4_CPIL_SAMPLEINFO = 109,
    GEN4_CPIL_SAMPLEINFO_COLOR0 = 110,
    GEN4_CPIL_SAMPLE_C_LW = 111,
    GEN4_CPIL_GATHER4 = 112,
    // The channel-parallel comparison instruction's opcodes.
    GEN4_CPIL_VFCMP_I = 23, // float compare against a packed vector-float immediate (from folding)
    GEN4_CPIL_FCMP = 41,
    GEN4_CPIL_FCMPN = 42, // NaN-aware float compare
    GEN4_CPIL_ICMP = 43,
    GEN4_CPIL_UCMP = 44,
};

// Opcodes of the vertex-stage instructions.
enum GEN4_VSIL_OPCODE : uint32_t
{
    GEN4_VSIL_POINTSIZEFLOATTOFIXED = 0,
    GEN4_VSIL_WRITEURB = 1,
};

// Opcodes of the geometry instructions: URB messages, stream-output writes, counters and flags, bit
// sets and output containers.
enum GEN4_GSIL_OPCODE : uint32_t
{
    GEN4_GSIL_URB_WRITE = 0,
    GEN4_GSIL_FF_SYNC = 1,
    GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE = 2,
    GEN4_GSIL_READ_SVBI = 3,
    GEN4_GSIL_WRITE_SVBI = 4,
    GEN4_GSIL_READ_STATISTICS = 5,
    GEN4_GSIL_WRITE_STATISTICS = 6,
    GEN4_GSIL_READ_PRIMITIVE_ID = 7,
    GEN4_GSIL_WRITE_PRIMITIVE_ID = 8,
    GEN4_GSIL_FLAGTOREG = 9,
    GEN4_GSIL_MOV_IMMEDIATE = 10,
    GEN4_GSIL_OR_IMMEDIATE = 11,
    GEN4_GSIL_AND_IMMEDIATE = 12,
    GEN4_GSIL_MOV = 13,
    GEN4_GSIL_CMP_GE_IMMEDIATE = 14,
    GEN4_GSIL_PREDICATED_ADD_IMMEDIATE = 15,
    GEN4_GSIL_ADD_IMMEDIATE_OVERFLOW = 16,
    GEN4_GSIL_SETBITSET = 17,
    GEN4_GSIL_GETBITSET = 18,
    GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE_WITH_BTP = 19,
    GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE_WITH_BTP_COMMIT = 20,
    GEN4_GSIL_STOREOUTPUTDATA = 21,
    GEN4_GSIL_LOADOUTPUTDATA = 22,
};

// Init opcodes: define a register value or a flag value.
enum GEN4_INITIL_OPCODE : uint32_t
{
    GEN4_INITIL_REG = 0,
    GEN4_INITIL_FLAG = 1,
};

// The instruction flag byte: bit 3 runs without channel mask (NoMask, scalar), bit 2 gives mask
// control NoCMask, bit 1 the second half; families also use bits 0-2 for their own marks (bit 2 on
// while-loop ends, bit 1 on the last render-target write). NoMask goes before NoCMask.
struct SGen4LIRInstructionFlags
{
    enum : uint8_t
    {
        kFamily0 = 0x01,
        kSecondHalf = 0x02,
        kNoCMask = 0x04,
        kNoMask = 0x08,
    };
    uint8_t Value = 0;

    bool NoMask() const { return (Value & kNoMask) != 0; }
    bool NoCMask() const { return (Value & kNoCMask) != 0; }
};
static_assert(sizeof(SGen4LIRInstructionFlags) == 1, "the flag byte is one byte");
// The flag byte the handlers pass to the operand loaders: all clear.
inline constexpr SGen4LIRInstructionFlags g_cInitGen4LIRInstructionFlags = {};

// Value-numbering keys: zeroed plain records compared over their whole size. Word 0 the family tag,
// then the head the base instruction writes, then the family's fields.
#pragma pack(push, 1)
struct SGen4LIRValueNumberingHashKey
{
    uint32_t Type;              // GEN4_LIR_INSTRUCTION_TYPE
    uint32_t ImmediateCount;    // word 1
    uint32_t SourceCount;       // word 2: flag plus register sources
    uint32_t SourceSlotCount;   // word 3
    uint32_t DestSlotCount;     // word 4
    uint32_t AddedSourceCount;  // word 5
    uint32_t PredicateSources;  // word 6
    uint8_t Flags;              // byte 28
    uint8_t QuarterControl;     // byte 29
    uint8_t Reserved[2];

    uint32_t GetType() const { return Type; }
    // Frees a key made by a family's Create and nulls the pointer.
    static void Delete(SGen4LIRValueNumberingHashKey*& key);
};

struct SGen4CommonSplitValueNumberingHashKey : SGen4LIRValueNumberingHashKey
{
    static constexpr unsigned int kSourceSlots = 8;
    static constexpr unsigned int kSizes = 1;
    uint32_t Opcode;
    uint32_t SourceSlots[kSourceSlots];
    uint32_t SourceSizes[kSizes];

    static RETVAL Create(SGen4LIRValueNumberingHashKey*& key);
};

struct SGen4CommonJoinValueNumberingHashKey : SGen4LIRValueNumberingHashKey
{
    static constexpr unsigned int kSourceSlots = 16;
    static constexpr unsigned int kSizes = 8;
    uint32_t Opcode;
    uint32_t SourceSlots[kSourceSlots];
    uint32_t SourceSizes[kSizes];

    static RETVAL Create(SGen4LIRValueNumberingHashKey*& key);
};

// Key of the data-movement instruction: the seven members from the opcode through the spill/fill
// count, the immediates marked as immediate sources, every source slot register and, per register
// source, its size, replicated component, replicate flags and swizzle.
struct SGen4CommonDataMovementValueNumberingHashKey : SGen4LIRValueNumberingHashKey
{
    static constexpr unsigned int kImmediates = 35;
    static constexpr unsigned int kSourceSlots = 71;
    static constexpr unsigned int kRegSources = 36;
    uint32_t Members[7];
    uint32_t Immediates[kImmediates];
    uint32_t SourceSlots[kSourceSlots];
    uint32_t SourceSizes[kRegSources];
    uint32_t ReplicatedComponents[kRegSources];
    uint8_t ReplicateScalar[kRegSources];
    uint8_t ReplicateVector[kRegSources];
    uint32_t Swizzles[kRegSources];

    static RETVAL Create(SGen4LIRValueNumberingHashKey*& key);
};

// Key of the channel-parallel ALU instruction: opcode, predication, the flag-source swizzle, the
// modifiers, written and carried-over channels, the marked immediates, the source slot registers and,
// per register source, its size, replicated component, replicate-vector flag and swizzle.
struct SGen4CPALUValueNumberingHashKey : SGen4LIRValueNumberingHashKey
{
    static constexpr unsigned int kFlagSources = 1;
    static constexpr unsigned int kModifiedSources = 4;
    static constexpr unsigned int kSaturates = 3;
    static constexpr unsigned int kDestinations = 3;
    static constexpr unsigned int kAddedSources = 3;
    static constexpr unsigned int kImmediates = 4;
    static constexpr unsigned int kSourceSlots = 5;
    static constexpr unsigned int kRegSources = 5;
    uint32_t Opcode;
    uint8_t Predicated;
    uint8_t PredicateInverse;
    uint32_t FlagSwizzles[kFlagSources];
    uint8_t Negate[kModifiedSources];
    uint8_t Absolute[kModifiedSources];
    uint8_t Saturate[kSaturates];
    uint32_t WrittenChannels[kDestinations];
    uint32_t CarriedChannels[kAddedSources];
    uint32_t Immediates[kImmediates];
    uint32_t SourceSlots[kSourceSlots];
    uint32_t SourceSizes[kRegSources];
    uint32_t ReplicatedComponents[kRegSources];
    uint8_t ReplicateVector[kRegSources];
    uint32_t Swizzles[kRegSources];

    static RETVAL Create(SGen4LIRValueNumberingHashKey*& key);
};

// Key of the vertex point-size instruction: opcode, source slot registers and, per register source,
// size, replicated component, replicate-vector flag and swizzle.
struct SGen4VSALUValueNumberingHashKey : SGen4LIRValueNumberingHashKey
{
    static constexpr unsigned int kSourceSlots = 2;
    static constexpr unsigned int kRegSources = 2;
    uint32_t Opcode;
    uint32_t SourceSlots[kSourceSlots];
    uint32_t SourceSizes[kRegSources];
    uint32_t ReplicatedComponents[kRegSources];
    uint8_t ReplicateVector[kRegSources];
    uint32_t Swizzles[kRegSources];

    static RETVAL Create(SGen4LIRValueNumberingHashKey*& key);
};

// Key of the channel-parallel sampler instruction: opcode, the four modifiers, resource and sampler
// index, texel offsets, channel mask, the source slot registers and, per register source, its size,
// replicated component, replicate-vector flag and swizzle.
struct SGen4CPSampleValueNumberingHashKey : SGen4LIRValueNumberingHashKey
{
    static constexpr unsigned int kSourceSlots = 12;
    static constexpr unsigned int kRegSources = 4;
    uint32_t Opcode;
    uint8_t AddressNegate;
    uint8_t AddressAbsolute;
    uint8_t ReferenceNegate;
    uint8_t ReferenceAbsolute;
    uint32_t ResourceIndex;
    uint32_t SamplerIndex;
    int64_t Offsets[3];
    uint32_t ChannelMask;
    uint32_t SourceSlots[kSourceSlots];
    uint32_t SourceSizes[kRegSources];
    uint32_t ReplicatedComponents[kRegSources];
    uint8_t ReplicateVector[kRegSources];
    uint32_t Swizzles[kRegSources];

    static RETVAL Create(SGen4LIRValueNumberingHashKey*& key);
};

// Key of the generation 6 buffer load: opcode, resource index, the source slot registers and, per
// register source, its size, replicated component and replicate-vector flag.
struct SGen6CPLdValueNumberingHashKey : SGen4LIRValueNumberingHashKey
{
    static constexpr unsigned int kSourceSlots = 4;
    static constexpr unsigned int kRegSources = 2;
    uint32_t Opcode;
    uint32_t ResourceIndex;
    uint32_t SourceSlots[kSourceSlots];
    uint32_t SourceSizes[kRegSources];
    uint32_t ReplicatedComponents[kRegSources];
    uint8_t ReplicateVector[kRegSources];

    static RETVAL Create(SGen4LIRValueNumberingHashKey*& key);
};

// Key of the geometry URB messages: opcode, the written channels of one destination, the read mask
// of one added source, the source slot registers and every register source's size.
struct CGen4GSURBValueNumberingHashKey : SGen4LIRValueNumberingHashKey
{
    static constexpr unsigned int kDestinations = 1;
    static constexpr unsigned int kAddedSources = 1;
    static constexpr unsigned int kSourceSlots = 60;
    static constexpr unsigned int kSizes = 30;
    uint32_t Opcode;
    uint32_t WrittenChannels[kDestinations];
    uint32_t AddedChannels[kAddedSources];
    uint32_t SourceSlots[kSourceSlots];
    uint32_t SourceSizes[kSizes];

    static RETVAL Create(SGen4LIRValueNumberingHashKey*& key);
};

// Key of the stream-output write: opcode, buffer index, source slot registers and sizes, the three
// control flags and write commit.
struct CGen4GSSvbWriteValueNumberingHashKey : SGen4LIRValueNumberingHashKey
{
    static constexpr unsigned int kSourceSlots = 32;
    static constexpr unsigned int kSizes = 32;
    uint32_t Opcode;
    uint32_t StreamVertexBufferIndex;
    uint32_t SourceSlots[kSourceSlots];
    uint32_t SourceSizes[kSizes];
    uint8_t ControlFlag1;
    uint8_t ControlFlag2;
    uint8_t ControlFlag3;
    uint8_t WriteCommit;

    static RETVAL Create(SGen4LIRValueNumberingHashKey*& key);
};

// The operand items of the geometry counter and container keys: written channels per destination,
// read masks of the added sources, the immediates, the source slot registers, the flag sources'
// swizzles and, per register source that is not added, its size and swizzle.
struct SGen4GSOperandKeyItems
{
    static constexpr unsigned int kFlagSources = 1;
    static constexpr unsigned int kDestinations = 2;
    static constexpr unsigned int kAddedSources = 2;
    static constexpr unsigned int kImmediates = 3;
    static constexpr unsigned int kSourceSlots = 24;
    static constexpr unsigned int kRegSources = 5;
    uint32_t WrittenChannels[kDestinations];
    uint32_t AddedChannels[kAddedSources];
    uint32_t Immediates[kImmediates];
    uint32_t SourceSlots[kSourceSlots];
    uint32_t FlagSwizzles[kFlagSources];
    uint32_t SourceSizes[kRegSources];
    uint32_t Swizzles[kRegSources];
};

struct CGen4GSALUValueNumberingHashKey : SGen4LIRValueNumberingHashKey
{
    uint32_t Opcode;
    uint32_t StreamVertexBufferIndex;
    uint8_t IndexedByThreadId;
    uint32_t DwordCount;
    SGen4GSOperandKeyItems Operands;

    static RETVAL Create(SGen4LIRValueNumberingHashKey*& key);
};

struct CGen4GSDataContainerValueNumberingHashKey : SGen4LIRValueNumberingHashKey
{
    uint32_t Opcode;
    SGen4GSOperandKeyItems Operands;

    static RETVAL Create(SGen4LIRValueNumberingHashKey*& key);
};

// Key of the channel-parallel comparison: opcode, comparison, the flag destination's write mask, the
// first predicate flag source's carried channels, the flag-source swizzles, the modifiers, the
// workaround flag, the marked immediates, the source slot registers and, per register source, its
// size, replicated component, replicate-vector flag and swizzle.
struct SGen4CPComparisonValueNumberingHashKey : SGen4LIRValueNumberingHashKey
{
    static constexpr unsigned int kFlagSources = 1;
    static constexpr unsigned int kModifiedSources = 3;
    static constexpr unsigned int kImmediates = 2;
    static constexpr unsigned int kSourceSlots = 3;
    static constexpr unsigned int kRegSources = 2;
    uint32_t Opcode;
    uint32_t Comparison;
    uint32_t WriteMask;
    uint32_t CarriedChannels;
    uint32_t FlagSwizzles[kFlagSources];
    uint8_t Negate[kModifiedSources];
    uint8_t Absolute[kModifiedSources];
    uint8_t InfinityWorkaround;
    uint32_t Immediates[kImmediates];
    uint32_t SourceSlots[kSourceSlots];
    uint32_t SourceSizes[kRegSources];
    uint32_t ReplicatedComponents[kRegSources];
    uint8_t ReplicateVector[kRegSources];
    uint32_t Swizzles[kRegSources];

    static RETVAL Create(SGen4LIRValueNumberingHashKey*& key);
};

// Key of the channel-serial ALU instruction: opcode, predication, the modifiers, the marked
// immediates, the source slot registers and, per register source, its size, replicated component and
// replicate flag.
struct SGen4CSALUValueNumberingHashKey : SGen4LIRValueNumberingHashKey
{
    static constexpr unsigned int kModifiedSources = 8;
    static constexpr unsigned int kSaturates = 3;
    static constexpr unsigned int kImmediates = 8;
    static constexpr unsigned int kSourceSlots = 17;
    static constexpr unsigned int kRegSources = 9;
    uint32_t Opcode;
    uint8_t Predicated;
    uint8_t PredicateInverse;
    uint8_t Negate[kModifiedSources];
    uint8_t Absolute[kModifiedSources];
    uint8_t Saturate[kSaturates];
    uint32_t Immediates[kImmediates];
    uint32_t SourceSlots[kSourceSlots];
    uint32_t SourceSizes[kRegSources];
    uint32_t ReplicatedComponents[kRegSources];
    uint8_t ReplicateScalar[kRegSources];

    static RETVAL Create(SGen4LIRValueNumberingHashKey*& key);
};

// Key of the channel-serial comparison and discard: opcode, predicate inverse, comparison, the
// modifiers, the workaround flag, the marked immediates, the source slot registers and, per register
// source, its size, replicated component and replicate flag.
struct SGen4CSComparisonValueNumberingHashKey : SGen4LIRValueNumberingHashKey
{
    static constexpr unsigned int kModifiedSources = 3;
    static constexpr unsigned int kImmediates = 3;
    static constexpr unsigned int kSourceSlots = 8;
    static constexpr unsigned int kRegSources = 5;
    uint32_t Opcode;
    uint8_t PredicateInverse;
    uint32_t Comparison;
    uint8_t Negate[kModifiedSources];
    uint8_t Absolute[kModifiedSources];
    uint8_t InfinityWorkaround;
    uint32_t Immediates[kImmediates];
    uint32_t SourceSlots[kSourceSlots];
    uint32_t SourceSizes[kRegSources];
    uint32_t ReplicatedComponents[kRegSources];
    uint8_t ReplicateFlags[kRegSources];

    static RETVAL Create(SGen4LIRValueNumberingHashKey*& key);
};

// Key of the channel-serial sampler instruction: opcode, channel register count, the four modifier
// flags, resource and sampler index, texel offsets, channel mask, the immediates by position, the
// source slot registers and, per register source, its size, replicated component and replicate flag.
struct SGen4CSSampleValueNumberingHashKey : SGen4LIRValueNumberingHashKey
{
    static constexpr unsigned int kImmediates = 11;
    static constexpr unsigned int kSourceSlots = 22;
    static constexpr unsigned int kRegSources = 11;
    uint32_t Opcode;
    uint32_t ChannelRegisterCount;
    uint8_t AddressNegate;
    uint8_t AddressAbsolute;
    uint8_t ReferenceNegate;
    uint8_t ReferenceAbsolute;
    uint32_t ResourceIndex;
    uint32_t SamplerIndex;
    int64_t Offsets[3];
    uint32_t ChannelMask;
    uint32_t Immediates[kImmediates];
    uint32_t SourceSlots[kSourceSlots];
    uint32_t SourceSizes[kRegSources];
    uint32_t ReplicatedComponents[kRegSources];
    uint8_t ReplicateScalar[kRegSources];

    static RETVAL Create(SGen4LIRValueNumberingHashKey*& key);
};

// The generation 6 channel-serial sampler shares the layout and the tag (and so the table).
struct SGen6CSSampleValueNumberingHashKey : SGen4CSSampleValueNumberingHashKey
{
    static RETVAL Create(SGen4LIRValueNumberingHashKey*& key);
};

// Key of the generation 6 channel-serial buffer load: opcode, a word kept 0, resource index, channel
// mask, the source slot registers and, per register source, its size, replicated component and
// replicate flag.
struct SGen6CSLdValueNumberingHashKey : SGen4LIRValueNumberingHashKey
{
    static constexpr unsigned int kSourceSlots = 10;
    static constexpr unsigned int kRegSources = 5;
    uint32_t Opcode;
    uint32_t Reserved;
    uint32_t ResourceIndex;
    uint32_t ChannelMask;
    uint32_t SourceSlots[kSourceSlots];
    uint32_t SourceSizes[kRegSources];
    uint32_t ReplicatedComponents[kRegSources];
    uint8_t ReplicateScalar[kRegSources];

    static RETVAL Create(SGen4LIRValueNumberingHashKey*& key);
};

// Key of the pixel ALU instruction: opcode, fog component, the marked immediates of sources 0 to 2,
// the source slot registers and, per register source, its size, replicated component and flag.
struct SGen4PSALUValueNumberingHashKey : SGen4LIRValueNumberingHashKey
{
    static constexpr unsigned int kImmediates = 3;
    static constexpr unsigned int kSourceSlots = 33;
    static constexpr unsigned int kRegSources = 5;
    uint32_t Opcode;
    uint32_t FogComponent;
    uint32_t Immediates[kImmediates];
    uint32_t SourceSlots[kSourceSlots];
    uint32_t SourceSizes[kRegSources];
    uint32_t ReplicatedComponents[kRegSources];
    uint8_t ReplicateScalar[kRegSources];

    static RETVAL Create(SGen4LIRValueNumberingHashKey*& key);
};
#pragma pack(pop)

static_assert(sizeof(SGen4LIRValueNumberingHashKey) == 32, "key head is 32 bytes");
static_assert(offsetof(SGen4LIRValueNumberingHashKey, Flags) == 28, "flags at byte 28");
static_assert(offsetof(SGen4LIRValueNumberingHashKey, QuarterControl) == 29, "quarter at byte 29");
static_assert(sizeof(SGen4CommonSplitValueNumberingHashKey) == 32 + 4 + 32 + 4, "split key");
static_assert(sizeof(SGen4CommonJoinValueNumberingHashKey) == 32 + 4 + 64 + 32, "join key");

// The byte size of a key of the given family tag; 0 for a tag without a key here.
uint32_t ValueNumberingHashKeySize(uint32_t type);

// The execution mode of channel-parallel code, as the channel-parallel decomposer reports it (3 by
// default); the values are the decomposer's.
enum CP_EXEC_MODE : uint32_t
{
};

// The pixel ALU operations (family tag 29); 24 to 109 belong to the render-target writes.
enum GEN4_PSIL_OPCODE : uint32_t
{
    GEN4_PSIL_SIMD32PAYLOADR0 = 0,
    GEN4_PSIL_SIMD32PAYLOADR1 = 1,
    GEN4_PSIL_UWX = 2,
    GEN4_PSIL_UWY = 3,
    GEN4_PSIL_FX = 4,
    GEN4_PSIL_FY = 5,
    GEN4_PSIL_FDELTAX = 6,
    GEN4_PSIL_FDELTAY = 7,
    GEN4_PSIL_FDELTAXY = 8,
    GEN4_PSIL_FWMULTIPLE = 9,
    GEN4_PSIL_FBARYCENTRICCOORDINATE = 10,
    GEN4_PSIL_FLINEARINTERPOLATE_LO = 11,
    GEN4_PSIL_FLINEARINTERPOLATE_HI = 12,
    GEN4_PSIL_PIXELFOGLINEAR = 13,
    GEN4_PSIL_PIXELFOGEXP = 14,
    GEN4_PSIL_PIXELFOGEXP2 = 15,
    GEN4_PSIL_APPLYFOG = 16,
    GEN4_PSIL_FLRP = 17,
    GEN4_PSIL_FRONTFACING = 18,
    GEN4_PSIL_FANTIALIASALPHA4 = 19,
    GEN4_PSIL_FANTIALIASALPHA8 = 20,
    GEN4_PSIL_FTOUD = 21,
    GEN4_PSIL_CLAMPNAN = 22,
    GEN4_PSIL_COPYPIXELMASK = 23,
    GEN4_PSIL_SAMPLEINDEX = 110,
    // Render-target writes of render cores 3 to 7 (CGen4PSWriteRTInstruction, family tag 30).
    GEN4_PSIL_WRITERT = 24,
    GEN4_PSIL_WRITERT_DD = 25,
    GEN4_PSIL_WRITERT_SD = 26,
    GEN4_PSIL_WRITERT_SD_DD = 27,
    GEN4_PSIL_WRITERT_C = 28,
    GEN4_PSIL_WRITERT_C_IMMALPHA = 29,
    GEN4_PSIL_WRITERT_C_DD = 30,
    GEN4_PSIL_WRITERT_C_SD = 31,
    GEN4_PSIL_WRITERT_C_SD_DD = 32,
    GEN4_PSIL_WRITERT_AA = 33,
    GEN4_PSIL_WRITERT_AA_DD = 34,
    GEN4_PSIL_WRITERT_AA_SD = 35,
    GEN4_PSIL_WRITERT_AA_SD_DD = 36,
    GEN4_PSIL_WRITERT_AA_C = 37,
    GEN4_PSIL_WRITERT_AA_C_DD = 38,
    GEN4_PSIL_WRITERT_AA_C_SD = 39,
    GEN4_PSIL_WRITERT_AA_C_SD_DD = 40,
    GEN4_PSIL_CLEARWRITERT = 41,
    GEN4_PSIL_CLEARWRITERT_SD = 42,
    GEN4_PSIL_CLEARWRITERT_C = 43,
    GEN4_PSIL_CLEARWRITERT_C_SD = 44,
    GEN4_PSIL_CLEARWRITERT_AA = 45,
    GEN4_PSIL_CLEARWRITERT_AA_SD = 46,
    GEN4_PSIL_CLEARWRITERT_AA_C = 47,
    GEN4_PSIL_CLEARWRITERT_AA_C_SD = 48,
    GEN4_PSIL_DUALSRCWRITERT_C = 49,
    GEN4_PSIL_DUALSRCWRITERT_C_DD = 50,
    GEN4_PSIL_DUALSRCWRITERT_C_SD = 51,
    GEN4_PSIL_DUALSRCWRITERT_C_SD_DD = 52,
    GEN4_PSIL_DUALSRCWRITERT_AA_C = 53,
    GEN4_PSIL_DUALSRCWRITERT_AA_C_DD = 54,
    GEN4_PSIL_DUALSRCWRITERT_AA_C_SD = 55,
    GEN4_PSIL_DUALSRCWRITERT_AA_C_SD_DD = 56,
    GEN4_PSIL_WRITERT_C_COMPR = 57,
    GEN4_PSIL_WRITERT_C_IMMALPHA_COMPR = 58,
    GEN4_PSIL_WRITERT_C_DD_COMPR = 59,
    GEN4_PSIL_WRITERT_C_SD_COMPR = 60,
    GEN4_PSIL_WRITERT_C_SD_DD_COMPR = 61,
    GEN4_PSIL_WRITERT_AA_C_COMPR = 62,
    GEN4_PSIL_WRITERT_AA_C_DD_COMPR = 63,
    GEN4_PSIL_WRITERT_AA_C_SD_COMPR = 64,
    GEN4_PSIL_WRITERT_AA_C_SD_DD_COMPR = 65,
    // Render-target writes of render core 8.
    GEN4_PSIL_WRITERT_SIMD16_C = 66,
    GEN4_PSIL_WRITERT_SIMD16_S0A_C = 67,
    GEN4_PSIL_WRITERT_SIMD16_C_SD = 68,
    GEN4_PSIL_WRITERT_SIMD16_S0A_C_SD = 69,
    GEN4_PSIL_WRITERT_SIMD16_OM_C = 70,
    GEN4_PSIL_WRITERT_SIMD16_S0A_OM_C = 71,
    GEN4_PSIL_WRITERT_SIMD16_OM_C_SD = 72,
    GEN4_PSIL_WRITERT_SIMD16_S0A_OM_C_SD = 73,
    GEN4_PSIL_WRITERT_SIMD16_REPDATA_C = 74,
    GEN4_PSIL_WRITERT_SIMD16_REPDATA_OM_C = 75,
    GEN4_PSIL_WRITERT_SIMD8_DUALSRC_LO_C = 76,
    GEN4_PSIL_WRITERT_SIMD8_DUALSRC_LO_C_SD = 77,
    GEN4_PSIL_WRITERT_SIMD8_DUALSRC_LO_OM_C = 78,
    GEN4_PSIL_WRITERT_SIMD8_DUALSRC_LO_OM_C_SD = 79,
    GEN4_PSIL_WRITERT_SIMD8_DUALSRC_HI_C = 80,
    GEN4_PSIL_WRITERT_SIMD8_DUALSRC_HI_C_SD = 81,
    GEN4_PSIL_WRITERT_SIMD8_DUALSRC_HI_OM_C = 82,
    GEN4_PSIL_WRITERT_SIMD8_DUALSRC_HI_OM_C_SD = 83,
    GEN4_PSIL_WRITERT_SIMD8_C = 84,
    GEN4_PSIL_WRITERT_SIMD8_S0A_C = 85,
    GEN4_PSIL_WRITERT_SIMD8_C_SD = 86,
    GEN4_PSIL_WRITERT_SIMD8_S0A_C_SD = 87,
    GEN4_PSIL_WRITERT_SIMD8_OM_C = 88,
    GEN4_PSIL_WRITERT_SIMD8_S0A_OM_C = 89,
    GEN4_PSIL_WRITERT_SIMD8_OM_C_SD = 90,
    GEN4_PSIL_WRITERT_SIMD8_S0A_OM_C_SD = 91,
    GEN4_PSIL_WRITERT_SIMD16 = 92,
    GEN4_PSIL_WRITERT_SIMD16_S0A = 93,
    GEN4_PSIL_WRITERT_SIMD16_SD = 94,
    GEN4_PSIL_WRITERT_SIMD16_S0A_SD = 95,
    GEN4_PSIL_WRITERT_SIMD16_OM = 96,
    GEN4_PSIL_WRITERT_SIMD16_S0A_OM = 97,
    GEN4_PSIL_WRITERT_SIMD16_OM_SD = 98,
    GEN4_PSIL_WRITERT_SIMD16_S0A_OM_SD = 99,
    GEN4_PSIL_WRITERT_SIMD16_REPDATA = 100,
    GEN4_PSIL_WRITERT_SIMD16_REPDATA_OM = 101,
    GEN4_PSIL_WRITERT_SIMD8 = 102,
    GEN4_PSIL_WRITERT_SIMD8_S0A = 103,
    GEN4_PSIL_WRITERT_SIMD8_SD = 104,
    GEN4_PSIL_WRITERT_SIMD8_S0A_SD = 105,
    GEN4_PSIL_WRITERT_SIMD8_OM = 106,
    GEN4_PSIL_WRITERT_SIMD8_S0A_OM = 107,
    GEN4_PSIL_WRITERT_SIMD8_OM_SD = 108,
    GEN4_PSIL_WRITERT_SIMD8_S0A_OM_SD = 109,
};

} // namespace GHAL3D
