// Enumerations whose values are written into the EU instruction word: opcodes, register files and
// types, execution controls, predicates, conditional modifiers, channels, math functions, and the
// render-core numbers and data-port values the encoders take.
#pragma once

#include "GHAL3D/base/Platform.h"

#include <stdint.h>

using GHAL3D::GFXCORE_FAMILY;

namespace G4HDL
{

// The 7-bit opcode field (bits 0-6).
enum EU_OPCODE : uint32_t
{
    EU_OPCODE_ILLEGAL = 0,
    EU_OPCODE_MOV = 1,
    EU_OPCODE_SEL = 2,
    EU_OPCODE_NOT = 4,
    EU_OPCODE_AND = 5,
    EU_OPCODE_OR = 6,
    EU_OPCODE_XOR = 7,
    EU_OPCODE_SHR = 8,
    EU_OPCODE_SHL = 9,
    EU_OPCODE_RSR = 10,
    EU_OPCODE_RSL = 11,
    EU_OPCODE_ASR = 12,
    EU_OPCODE_CMP = 16,
    EU_OPCODE_CMPN = 17,
    EU_OPCODE_MIN = 18,       // generation 6
    EU_OPCODE_MAX = 19,       // generation 6
    EU_OPCODE_TERNARY24 = 24, // no mnemonic; three-source layout on generation 6
    EU_OPCODE_TERNARY26 = 26, // no mnemonic; three-source layout on generation 6
    EU_OPCODE_JMPI = 32,
    EU_OPCODE_IF = 34,
    EU_OPCODE_IFF = 35, // generations 4 to 5.75
    EU_OPCODE_ELSE = 36,
    EU_OPCODE_ENDIF = 37,
    EU_OPCODE_DO = 38,   // generations 4 to 5.75
    EU_OPCODE_CASE = 38, // generation 6
    EU_OPCODE_WHILE = 39,
    EU_OPCODE_BREAK = 40,
    EU_OPCODE_CONT = 41,
    EU_OPCODE_HALT = 42,
    EU_OPCODE_MSAVE = 44,    // generations 4 to 5.75
    EU_OPCODE_CALL = 44,     // generation 6
    EU_OPCODE_MRESTORE = 45, // generations 4 to 5.75
    EU_OPCODE_RET = 45,      // generation 6
    EU_OPCODE_PUSH = 46,     // generations 4 to 5.75
    EU_OPCODE_FORK = 46,     // generation 6
    EU_OPCODE_POP = 47,      // generations 4 to 5.75
    EU_OPCODE_WAIT = 48,
    EU_OPCODE_SEND = 49,
    EU_OPCODE_SENDC = 50, // generation 6
    EU_OPCODE_MATH = 56,  // generation 6
    EU_OPCODE_ADD = 64,
    EU_OPCODE_MUL = 65,
    EU_OPCODE_AVG = 66,
    EU_OPCODE_FRC = 67,
    EU_OPCODE_RNDU = 68,
    EU_OPCODE_RNDD = 69,
    EU_OPCODE_RNDE = 70,
    EU_OPCODE_RNDZ = 71,
    EU_OPCODE_MAC = 72,
    EU_OPCODE_MACH = 73,
    EU_OPCODE_LZD = 74,
    EU_OPCODE_SAD2 = 80,
    EU_OPCODE_SADA2 = 81,
    EU_OPCODE_DP4 = 84,
    EU_OPCODE_DPH = 85,
    EU_OPCODE_DP3 = 86,
    EU_OPCODE_DP2 = 87,
    EU_OPCODE_DPA2 = 88,
    EU_OPCODE_LINE = 89,
    EU_OPCODE_PLANE = 90,
    EU_OPCODE_MAD = 91, // generation 6
    EU_OPCODE_LRP = 92, // generation 6
    EU_OPCODE_NENOP = 125,
    EU_OPCODE_NOP = 126,
};

enum EU_ACCESS_MODE : uint32_t
{
    EU_ACCESS_MODE_ALIGN1 = 0,
    EU_ACCESS_MODE_ALIGN16 = 1,
};

// 2 bits.
enum EU_REGISTER_FILE : uint32_t
{
    EU_REGISTER_FILE_ARF = 0,
    EU_REGISTER_FILE_GRF = 1,
    EU_REGISTER_FILE_MRF = 2,
    EU_REGISTER_FILE_IMM = 3,
};

// 3 bits. Immediates use 5 for VF and 6 for V; 4 is not an immediate type.
enum EU_REGISTER_TYPE : uint32_t
{
    EU_REGISTER_TYPE_UD = 0,
    EU_REGISTER_TYPE_D = 1,
    EU_REGISTER_TYPE_UW = 2,
    EU_REGISTER_TYPE_W = 3,
    EU_REGISTER_TYPE_UB = 4,
    EU_REGISTER_TYPE_B = 5,
    EU_REGISTER_TYPE_DF = 6,
    EU_REGISTER_TYPE_F = 7,
    EU_REGISTER_TYPE_VF = 5, // immediate only
    EU_REGISTER_TYPE_V = 6,  // immediate only
};

enum EU_MASK_CONTROL : uint32_t
{
    EU_MASK_CONTROL_NORMAL = 0,
    EU_MASK_CONTROL_NOMASK = 1,
    EU_MASK_CONTROL_NOCMASK = 2,
};

enum EU_COMPRESSION_CONTROL : uint32_t
{
    EU_COMPRESSION_CONTROL_NONE = 0,
    EU_COMPRESSION_CONTROL_SECHALF = 1,
    EU_COMPRESSION_CONTROL_COMPRESSED = 2,
};

// Generation 6: quarters Q1 to Q4 with 4 or 8 channels; with 16 channels 0 = H1 and 2 = H2.
enum EU_QTR_CONTROL : uint32_t
{
    EU_QTR_CONTROL_Q1 = 0,
    EU_QTR_CONTROL_Q2 = 1,
    EU_QTR_CONTROL_Q3 = 2,
    EU_QTR_CONTROL_Q4 = 3,
    EU_QTR_CONTROL_H1 = 0,
    EU_QTR_CONTROL_H2 = 2,
};

enum EU_DEPENDENCY_CONTROL : uint32_t
{
    EU_DEPENDENCY_CONTROL_NONE = 0,
    EU_DEPENDENCY_CONTROL_NODDCLR = 1,
    EU_DEPENDENCY_CONTROL_NODDCHK = 2,
    EU_DEPENDENCY_CONTROL_NODDCLR_NODDCHK = 3,
};

enum EU_THREAD_CONTROL : uint32_t
{
    EU_THREAD_CONTROL_NONE = 0,
    EU_THREAD_CONTROL_ATOMIC = 1,
    EU_THREAD_CONTROL_SWITCH = 2,
};

// 4 bits.
enum EU_CONDITIONAL_MODIFIER : uint32_t
{
    EU_CONDITIONAL_MODIFIER_NONE = 0,
    EU_CONDITIONAL_MODIFIER_Z = 1,
    EU_CONDITIONAL_MODIFIER_NZ = 2,
    EU_CONDITIONAL_MODIFIER_G = 3,
    EU_CONDITIONAL_MODIFIER_GE = 4,
    EU_CONDITIONAL_MODIFIER_L = 5,
    EU_CONDITIONAL_MODIFIER_LE = 6,
    EU_CONDITIONAL_MODIFIER_R = 7,
    EU_CONDITIONAL_MODIFIER_O = 8,
    EU_CONDITIONAL_MODIFIER_U = 9,
};

// 4 bits.
enum EU_PREDICATE_CONTROL_ALIGN1 : uint32_t
{
    EU_PREDICATE_CONTROL_ALIGN1_NONE = 0,
    EU_PREDICATE_CONTROL_ALIGN1_NORMAL = 1,
    EU_PREDICATE_CONTROL_ALIGN1_ANYV = 2,
    EU_PREDICATE_CONTROL_ALIGN1_ALLV = 3,
    EU_PREDICATE_CONTROL_ALIGN1_ANY2H = 4,
    EU_PREDICATE_CONTROL_ALIGN1_ALL2H = 5,
    EU_PREDICATE_CONTROL_ALIGN1_ANY4H = 6,
    EU_PREDICATE_CONTROL_ALIGN1_ALL4H = 7,
    EU_PREDICATE_CONTROL_ALIGN1_ANY8H = 8,
    EU_PREDICATE_CONTROL_ALIGN1_ALL8H = 9,
    EU_PREDICATE_CONTROL_ALIGN1_ANY16H = 10,
    EU_PREDICATE_CONTROL_ALIGN1_ALL16H = 11,
};

// 4 bits.
enum EU_PREDICATE_CONTROL_ALIGN16 : uint32_t
{
    EU_PREDICATE_CONTROL_ALIGN16_NONE = 0,
    EU_PREDICATE_CONTROL_ALIGN16_NORMAL = 1,
    EU_PREDICATE_CONTROL_ALIGN16_X = 2,
    EU_PREDICATE_CONTROL_ALIGN16_Y = 3,
    EU_PREDICATE_CONTROL_ALIGN16_Z = 4,
    EU_PREDICATE_CONTROL_ALIGN16_W = 5,
    EU_PREDICATE_CONTROL_ALIGN16_ANY4H = 6,
    EU_PREDICATE_CONTROL_ALIGN16_ALL4H = 7,
};

// High nibble of an architecture-file register number.
enum EU_ARCHITECTURE_REGISTER_TYPE : uint32_t
{
    EU_ARCHITECTURE_REGISTER_NULL = 0,
    EU_ARCHITECTURE_REGISTER_ADDRESS = 1,
    EU_ARCHITECTURE_REGISTER_ACCUMULATOR = 2,
    EU_ARCHITECTURE_REGISTER_FLAG = 3,
    EU_ARCHITECTURE_REGISTER_MASK = 4,
    EU_ARCHITECTURE_REGISTER_MASK_STACK = 5,
    EU_ARCHITECTURE_REGISTER_MASK_STACK_DEPTH = 6,
    EU_ARCHITECTURE_REGISTER_STATE = 7,
    EU_ARCHITECTURE_REGISTER_CONTROL = 8,
    EU_ARCHITECTURE_REGISTER_NOTIFICATION_COUNT = 9,
    EU_ARCHITECTURE_REGISTER_IP = 10,
};

// 2 bits.
enum EU_CHANNEL : uint32_t
{
    EU_CHANNEL_X = 0,
    EU_CHANNEL_Y = 1,
    EU_CHANNEL_Z = 2,
    EU_CHANNEL_W = 3,
};

// 4 bits; codes in use are 1 to 8 and 10 to 13.
enum EU_MATHBOX_FUNCTION : uint32_t
{
    EU_MATHBOX_FUNCTION_NONE = 0,
    EU_MATHBOX_FUNCTION_INV = 1,
    EU_MATHBOX_FUNCTION_LOG = 2,
    EU_MATHBOX_FUNCTION_EXP = 3,
    EU_MATHBOX_FUNCTION_SQRT = 4,
    EU_MATHBOX_FUNCTION_RSQ = 5,
    EU_MATHBOX_FUNCTION_SIN = 6,
    EU_MATHBOX_FUNCTION_COS = 7,
    EU_MATHBOX_FUNCTION_CODE8 = 8,
    EU_MATHBOX_FUNCTION_POW = 10,
    EU_MATHBOX_FUNCTION_INT_DIV_BOTH = 11,
    EU_MATHBOX_FUNCTION_INT_DIV_QUOTIENT = 12,
    EU_MATHBOX_FUNCTION_INT_DIV_REMAINDER = 13,
};

// 1 bit: the three-source replicate control.
enum EU_MATHBOX_DATA_TYPE : uint32_t
{
    EU_MATHBOX_DATA_TYPE_VECTOR = 0,
    EU_MATHBOX_DATA_TYPE_SCALAR = 1,
};

} // namespace G4HDL

namespace G6HDL
{

// Generation 6 write enable (bit 9), printed "NoMask".
enum EU_WREN_CONTROL : uint32_t
{
    EU_WREN_CONTROL_NORMAL = 0,
    EU_WREN_CONTROL_WRITE_ENABLE = 1,
};

// Generation 6 accumulator write enable (bit 28), printed "AccWrEn".
enum EU_ACCWR_CONTROL : uint32_t
{
    EU_ACCWR_CONTROL_OFF = 0,
    EU_ACCWR_CONTROL_ON = 1,
};

} // namespace G6HDL

namespace GHAL3D
{

// Data-port read targets; generation 6 sends them to shared functions 4, 5, 4 and 9.
enum DATA_PORT_TARGET_CACHE : uint32_t
{
    DATA_PORT_TARGET_SAMPLER_CACHE = 0,
    DATA_PORT_TARGET_RENDER_CACHE = 1,
    DATA_PORT_TARGET_DATA_CACHE = 2,
    DATA_PORT_TARGET_CONSTANT_CACHE = 3,
};

// Unit of a data-port message offset.
enum DATA_PORT_MESSAGE_ALIGN : uint32_t
{
    DATA_PORT_MESSAGE_ALIGN_OWORD = 0, // 16 bytes
    DATA_PORT_MESSAGE_ALIGN_DWORD = 1, // 4 bytes
    DATA_PORT_MESSAGE_ALIGN_BYTE = 2,
};

} // namespace GHAL3D
