// SGen4ConstantBufferLoadKey: what the constant-buffer merging knows of one load it may combine with
// others: the buffer, the offset in owords, the block of the merge's block size and the channels of
// that block the load reads, and for an indirect load its index register and swizzle.
#pragma once

#include <stdint.h>

namespace GHAL3D
{

#pragma pack(push, 1)
struct SGen4ConstantBufferLoadKey
{
    uint32_t BufferIndex = 0;
    uint32_t Offset = 0;      // immediate 0; signed for an indirect load
    uint32_t BlockIndex = 0;  // signed for an indirect load
    uint32_t ChannelMask = 0; // bit c for channel c of the block
    uint32_t Reserved[2] = {0, 0};
    uint32_t* pChannelMarks = nullptr; // the caller's array, one word per channel of the block
    uint8_t ReservedByte = 0;
    uint8_t Indirect = 0;
    uint32_t IndexRegister = 0;
    uint32_t Swizzle = 0;
};
#pragma pack(pop)

} // namespace GHAL3D
