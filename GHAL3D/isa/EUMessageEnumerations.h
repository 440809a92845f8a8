// Enumerations of the send-message fields that the message-descriptor library packs: math-box
// controls, data-port read and write message types, sampler message types, return formats and SIMD
// modes, and the URB opcodes and swizzles. The values are the hardware's codes; codes without a name
// here are passed through as they are.
#pragma once

#include <stdint.h>

namespace G4HDL
{

// Math-box message controls (one bit each in the descriptor).
enum EU_MATHBOX_INTEGER_TYPE : uint32_t
{
    EU_MATHBOX_INTEGER_TYPE_UNSIGNED = 0,
    EU_MATHBOX_INTEGER_TYPE_SIGNED = 1,
};

enum EU_MATHBOX_PRECISION : uint32_t
{
    EU_MATHBOX_PRECISION_FULL = 0,
    EU_MATHBOX_PRECISION_PARTIAL = 1,
};

enum EU_MATHBOX_SATURATE_CONTROL : uint32_t
{
    EU_MATHBOX_SATURATE_CONTROL_NONE = 0,
    EU_MATHBOX_SATURATE_CONTROL_SATURATE = 1,
};

// Data-port read message types 0 to 6; generations 4.5 and later convert them to their own codes.
enum EU_DATA_PORT_READ_MESSAGE_TYPE : uint32_t
{
    EU_DATA_PORT_READ_MESSAGE_TYPE_OWORD_BLOCK = 0,
    EU_DATA_PORT_READ_MESSAGE_TYPE_OWORD_DUAL_BLOCK = 1,
    EU_DATA_PORT_READ_MESSAGE_TYPE_DWORD_SCATTERED = 3,
};

// Data-port write message types 0 to 7.
enum EU_DATA_PORT_WRITE_MESSAGE_TYPE : uint32_t
{
    EU_DATA_PORT_WRITE_MESSAGE_TYPE_OWORD_BLOCK = 0,
    EU_DATA_PORT_WRITE_MESSAGE_TYPE_OWORD_DUAL_BLOCK = 1,
    EU_DATA_PORT_WRITE_MESSAGE_TYPE_DWORD_SCATTERED = 3,
    EU_DATA_PORT_WRITE_MESSAGE_TYPE_RENDER_TARGET = 4,
    EU_DATA_PORT_WRITE_MESSAGE_TYPE_STREAMED_VERTEX_BUFFER = 5,
};

// Sampler message types of generations 4.0 to 5.5.
enum EU_SAMPLER_MESSAGE_TYPE : uint32_t
{
    EU_SAMPLER_MESSAGE_TYPE_SAMPLE = 0,
    EU_SAMPLER_MESSAGE_TYPE_SAMPLE_LOD = 1,
    EU_SAMPLER_MESSAGE_TYPE_SAMPLE_COMPARE = 2,
    EU_SAMPLER_MESSAGE_TYPE_LOAD = 3,
};

// Sampler return formats of generation 4.0; 2 and 3 are the integer formats.
enum EU_SAMPLER_RETURN_FORMAT : uint32_t
{
    EU_SAMPLER_RETURN_FORMAT_FLOAT32 = 0,
    EU_SAMPLER_RETURN_FORMAT_INTEGER_2 = 2,
    EU_SAMPLER_RETURN_FORMAT_INTEGER_3 = 3,
};

// URB message opcodes.
enum EU_URB_OPCODE : uint32_t
{
    EU_URB_OPCODE_WRITE = 0,
    EU_URB_OPCODE_FF_SYNC = 1,
};

enum EU_URB_SWIZZLE_CONTROL : uint32_t
{
    EU_URB_SWIZZLE_CONTROL_NONE = 0,
    EU_URB_SWIZZLE_CONTROL_INTERLEAVE = 1,
    EU_URB_SWIZZLE_CONTROL_TRANSPOSE = 2,
};

// Generation 6 sampler messages of the SamplerGen6 form (0 SIMD4x2, 1 SIMD8) and their types.
enum EU_GEN6_SAMPLER_SIMD_MODE : uint32_t
{
    EU_GEN6_SAMPLER_SIMD_MODE_SIMD4X2 = 0,
    EU_GEN6_SAMPLER_SIMD_MODE_SIMD8 = 1,
};

enum EU_GEN6_SAMPLER_MESSAGE_TYPE : uint32_t
{
};

// Message-gateway and pixel-interpolator messages (no descriptor is built for them).
enum EU_GEN6_MSG_GATEWAY_NOTIFY : uint32_t
{
};

enum EU_MSG_GATEWAY_SUB_FUNCTION : uint32_t
{
};

enum EU_PIXEL_INTERPOLATOR_SIMD_MODE : uint32_t
{
};

enum EU_PIXEL_INTERPOLATOR_MESSAGE_TYPE : uint32_t
{
};

enum EU_PIXEL_INTERPOLATOR_INTERPOLATION_MODE : uint32_t
{
};

} // namespace G4HDL

namespace G6HDL
{

// Sampler message types of generations 5.75 and 6.
enum EU_SAMPLER_MESSAGE_TYPE : uint32_t
{
    EU_SAMPLER_MESSAGE_TYPE_SAMPLE = 0,
    EU_SAMPLER_MESSAGE_TYPE_SAMPLE_BIAS = 1,
    EU_SAMPLER_MESSAGE_TYPE_SAMPLE_LOD = 2,
    EU_SAMPLER_MESSAGE_TYPE_SAMPLE_COMPARE = 3,
    EU_SAMPLER_MESSAGE_TYPE_SAMPLE_GRADIENTS = 4,
    EU_SAMPLER_MESSAGE_TYPE_SAMPLE_COMPARE_BIAS = 5,
    EU_SAMPLER_MESSAGE_TYPE_SAMPLE_COMPARE_LOD = 6,
    EU_SAMPLER_MESSAGE_TYPE_LOAD = 7,
    EU_SAMPLER_MESSAGE_TYPE_RESOURCE_SIZE = 10,
    EU_SAMPLER_MESSAGE_TYPE_SAMPLE_INFO = 11,
    EU_SAMPLER_MESSAGE_TYPE_SAMPLE_KILLPIX = 12,
};

enum EU_SAMPLER_SIMD_MODE : uint32_t
{
    EU_SAMPLER_SIMD_MODE_SIMD8 = 1,
    EU_SAMPLER_SIMD_MODE_SIMD16 = 2,
};

} // namespace G6HDL
