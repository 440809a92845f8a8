// Bit packing shared by the message-descriptor generation classes: the two descriptor envelopes, the
// conversion tables and the function-control fields that several generations lay out alike.
#pragma once

#include "GHAL3D/kernel/MessageDescriptorKernelLibrary.h"

#include <stddef.h>
#include <stdint.h>

namespace GHAL3D
{
namespace MessageDescriptor
{

using namespace G4HDL;

// Shared-function ids of the generation 4.x descriptors (bits 24-27).
inline constexpr uint32_t kSfidMath = 1;
inline constexpr uint32_t kSfidSampler = 2;
inline constexpr uint32_t kSfidDataPortRead = 4;
inline constexpr uint32_t kSfidDataPortWrite = 5;
inline constexpr uint32_t kSfidUrb = 6;

// Generations 4.0 and 4.5: end of thread 31, shared function 24-27, lengths 20-23 and 16-19.
inline uint32_t Envelope4(uint32_t sfid, uint32_t messageLength, uint32_t responseLength, uint32_t control,
                          bool endOfThread = false)
{
    return (endOfThread ? 0x80000000u : 0u) | ((sfid & 15u) << 24) | ((messageLength & 15u) << 20) |
           ((responseLength & 15u) << 16) | (control & 0xFFFFu);
}

// Generations 5.75 and 6: end of thread 31, message length 25-28, response length 20-24, header 19.
inline uint32_t Envelope575(uint32_t messageLength, uint32_t responseLength, bool header, uint32_t control,
                            bool endOfThread = false)
{
    return (endOfThread ? 0x80000000u : 0u) | ((messageLength & 15u) << 25) | ((responseLength & 31u) << 20) |
           (header ? 0x80000u : 0u) | (control & 0x7FFFFu);
}

// Conversion tables, indexed by the enum value. A value past a table has no code: the descriptor
// is then 0, as for an operation the generation does not have.
inline constexpr uint32_t kConvertTargetCache[] = {0, 1, 2, 0};
inline constexpr uint32_t kConvertReadMessageType[] = {0, 2, 4, 6, 1, 3};
inline constexpr uint32_t kConvertDataCacheMessageType[] = {0, 2, 4, 6, 1, 3, 5};
inline constexpr uint32_t kConvertRenderCacheReadMessageType[] = {0, 2, 4, 6, 1, 17, 5};
inline constexpr uint32_t kConvertRenderCacheWriteMessageType[] = {8, 9, 10, 11, 12, 13, 14, 15};

template <size_t N>
inline bool Convert(const uint32_t (&table)[N], uint32_t value, uint32_t& code)
{
    if (value >= N)
    {
        return false;
    }
    code = table[value];
    return true;
}

// Math-box function control, bits 0-7 (M4, M5).
inline uint32_t MathControl(EU_MATHBOX_FUNCTION function, EU_MATHBOX_INTEGER_TYPE integerType,
                            EU_MATHBOX_PRECISION precision, EU_MATHBOX_SATURATE_CONTROL saturate,
                            EU_MATHBOX_DATA_TYPE dataType)
{
    return (function & 15u) | ((integerType & 1u) << 4) | ((precision & 1u) << 5) | ((saturate & 1u) << 6) |
           ((dataType & 1u) << 7);
}

// Data-port read of generations 4.5 and 5.75 (R45, R575): control 8-10, converted type 11-13,
// converted cache 14-15. False when the type or cache has no code.
inline bool ReadControl45(EU_DATA_PORT_READ_MESSAGE_TYPE type, uint32_t control, DATA_PORT_TARGET_CACHE cache,
                          uint32_t bindingTableIndex, uint32_t& out)
{
    uint32_t typeCode = 0, cacheCode = 0;
    if (!Convert(kConvertReadMessageType, type, typeCode) || !Convert(kConvertTargetCache, cache, cacheCode))
    {
        return false;
    }
    out = (bindingTableIndex & 0xFFu) | ((control & 7u) << 8) | ((typeCode & 7u) << 11) |
          ((cacheCode & 3u) << 14);
    return true;
}

// Data-port write of generations 4.x and 5.75 (W4, W575): control 8-11, type 12-14, commit 15.
inline uint32_t WriteControl4(bool commit, EU_DATA_PORT_WRITE_MESSAGE_TYPE type, uint32_t control,
                              uint32_t bindingTableIndex)
{
    return (bindingTableIndex & 0xFFu) | ((control & 15u) << 8) | ((type & 7u) << 12) |
           (commit ? 0x8000u : 0u);
}

// URB write (U4 without the opcode, U575 with it).
inline uint32_t UrbControl(uint32_t offset, bool complete, bool used, bool allocate,
                           EU_URB_SWIZZLE_CONTROL swizzle, uint32_t opcode)
{
    return (opcode & 15u) | ((offset & 63u) << 4) | ((swizzle & 3u) << 10) | (allocate ? 0x2000u : 0u) |
           (used ? 0x4000u : 0u) | (complete ? 0x8000u : 0u);
}

// Sampler of generations 5.75 and 6 (S575).
inline uint32_t Sampler575(uint32_t messageLength, uint32_t responseLength, bool header, uint32_t simdMode,
                           uint32_t type, uint32_t sampler, uint32_t bindingTableIndex)
{
    const uint32_t control =
        (bindingTableIndex & 0xFFu) | ((sampler & 15u) << 8) | ((type & 15u) << 12) | ((simdMode & 3u) << 16);
    return Envelope575(messageLength, responseLength, header, control);
}

// FF sync of generations 5.75 and 6 (F575).
inline uint32_t FFSync575(uint32_t messageLength, uint32_t responseLength, bool allocate,
                          EU_URB_OPCODE opcode)
{
    return Envelope575(messageLength, responseLength, true, (opcode & 15u) | (allocate ? 0x2000u : 0u));
}

} // namespace MessageDescriptor
} // namespace GHAL3D
