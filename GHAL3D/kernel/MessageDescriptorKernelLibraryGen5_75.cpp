// Send-message descriptors of generations 5.75 and 6 (render cores 7 and 8): the shared function in
// the send instruction, a five-bit response length and the header bit.
#include "GHAL3D/kernel/MessageDescriptorPacking.h"

namespace GHAL3D
{

using namespace G4HDL;
using namespace MessageDescriptor;

// Generation 5.75.

uint32_t CGen5_75MessageDescriptorKernelLibrary::Mathbox(uint32_t messageLength, uint32_t responseLength,
                                                         EU_MATHBOX_FUNCTION function,
                                                         EU_MATHBOX_INTEGER_TYPE integerType,
                                                         EU_MATHBOX_PRECISION precision,
                                                         EU_MATHBOX_SATURATE_CONTROL saturate,
                                                         EU_MATHBOX_DATA_TYPE dataType) const
{
    return Envelope575(messageLength, responseLength, false,
                       MathControl(function, integerType, precision, saturate, dataType));
}

uint32_t CGen5_75MessageDescriptorKernelLibrary::DataPortRead(uint32_t messageLength, uint32_t responseLength,
                                                              bool, EU_DATA_PORT_READ_MESSAGE_TYPE type,
                                                              uint32_t control, bool,
                                                              DATA_PORT_TARGET_CACHE cache,
                                                              uint32_t bindingTableIndex) const
{
    uint32_t fc = 0;
    if (!ReadControl45(type, control, cache, bindingTableIndex, fc))
    {
        return 0;
    }
    return Envelope575(messageLength, responseLength, true, fc);
}

uint32_t CGen5_75MessageDescriptorKernelLibrary::DataPortWrite(
    uint32_t messageLength, uint32_t responseLength, bool, bool commit, bool endOfThread,
    EU_DATA_PORT_WRITE_MESSAGE_TYPE type, uint32_t control, uint32_t bindingTableIndex) const
{
    return Envelope575(messageLength, responseLength, true,
                       WriteControl4(commit, type, control, bindingTableIndex), endOfThread);
}

uint32_t CGen5_75MessageDescriptorKernelLibrary::Sampler(uint32_t, uint32_t, EU_SAMPLER_MESSAGE_TYPE,
                                                         EU_SAMPLER_RETURN_FORMAT, uint32_t, uint32_t) const
{
    return 0;
}

uint32_t CGen5_75MessageDescriptorKernelLibrary::Sampler(uint32_t messageLength, uint32_t responseLength,
                                                         bool header, G6HDL::EU_SAMPLER_SIMD_MODE simdMode,
                                                         G6HDL::EU_SAMPLER_MESSAGE_TYPE type,
                                                         uint32_t sampler, uint32_t bindingTableIndex) const
{
    return Sampler575(messageLength, responseLength, header, simdMode, type, sampler, bindingTableIndex);
}

uint32_t CGen5_75MessageDescriptorKernelLibrary::UrbWrite(uint32_t messageLength, uint32_t responseLength,
                                                          uint32_t offset, bool endOfThread, bool complete,
                                                          bool used, bool allocate,
                                                          EU_URB_SWIZZLE_CONTROL swizzle,
                                                          EU_URB_OPCODE opcode) const
{
    return Envelope575(messageLength, responseLength, true,
                       UrbControl(offset, complete, used, allocate, swizzle, opcode), endOfThread);
}

uint32_t CGen5_75MessageDescriptorKernelLibrary::FFSync(uint32_t messageLength, uint32_t responseLength,
                                                        bool allocate, EU_URB_OPCODE opcode) const
{
    return FFSync575(messageLength, responseLength, allocate, opcode);
}

// Generation 6.

uint32_t CGen6MessageDescriptorKernelLibrary::Mathbox(uint32_t, uint32_t, EU_MATHBOX_FUNCTION,
                                                      EU_MATHBOX_INTEGER_TYPE, EU_MATHBOX_PRECISION,
                                                      EU_MATHBOX_SATURATE_CONTROL, EU_MATHBOX_DATA_TYPE) const
{
    return 0;
}

uint32_t CGen6MessageDescriptorKernelLibrary::DataPortRead(uint32_t messageLength, uint32_t responseLength,
                                                           bool, EU_DATA_PORT_READ_MESSAGE_TYPE type,
                                                           uint32_t control, bool,
                                                           DATA_PORT_TARGET_CACHE cache,
                                                           uint32_t bindingTableIndex) const
{
    if (cache > 3)
    {
        return 0;
    }
    uint32_t code = 0;
    const bool renderCache = cache == DATA_PORT_TARGET_RENDER_CACHE;
    if (!(renderCache ? Convert(kConvertRenderCacheReadMessageType, type, code)
                      : Convert(kConvertDataCacheMessageType, type, code)))
    {
        return 0;
    }
    uint32_t fc = (bindingTableIndex & 0xFFu) | ((control & 31u) << 8) | ((code & 7u) << 13);
    if (renderCache)
    {
        fc |= ((code >> 3) & 1u) << 16;
    }
    return Envelope575(messageLength, responseLength, true, fc);
}

uint32_t CGen6MessageDescriptorKernelLibrary::DataPortWrite(uint32_t messageLength, uint32_t responseLength,
                                                            bool header, bool commit, bool endOfThread,
                                                            EU_DATA_PORT_WRITE_MESSAGE_TYPE type,
                                                            uint32_t control,
                                                            uint32_t bindingTableIndex) const
{
    uint32_t code = 0;
    if (!Convert(kConvertRenderCacheWriteMessageType, type, code))
    {
        return 0;
    }
    const uint32_t fc = (bindingTableIndex & 0xFFu) | ((control & 31u) << 8) | ((code & 7u) << 13) |
                        (((code >> 3) & 1u) << 16) | (commit ? 0x20000u : 0u);
    return Envelope575(messageLength, responseLength, header, fc, endOfThread);
}

uint32_t CGen6MessageDescriptorKernelLibrary::Sampler(uint32_t, uint32_t, EU_SAMPLER_MESSAGE_TYPE,
                                                      EU_SAMPLER_RETURN_FORMAT, uint32_t, uint32_t) const
{
    return 0;
}

uint32_t CGen6MessageDescriptorKernelLibrary::Sampler(uint32_t, uint32_t, bool, G6HDL::EU_SAMPLER_SIMD_MODE,
                                                      G6HDL::EU_SAMPLER_MESSAGE_TYPE, uint32_t,
                                                      uint32_t) const
{
    return 0;
}

uint32_t CGen6MessageDescriptorKernelLibrary::SamplerGen6(uint32_t messageLength, uint32_t responseLength,
                                                          bool header, EU_GEN6_SAMPLER_SIMD_MODE simdMode,
                                                          EU_GEN6_SAMPLER_MESSAGE_TYPE type, uint32_t sampler,
                                                          uint32_t bindingTableIndex) const
{
    return Sampler575(messageLength, responseLength, header, simdMode, type, sampler, bindingTableIndex);
}

uint32_t CGen6MessageDescriptorKernelLibrary::UrbWrite(uint32_t messageLength, uint32_t responseLength,
                                                       uint32_t offset, bool endOfThread, bool complete,
                                                       bool used, bool allocate,
                                                       EU_URB_SWIZZLE_CONTROL swizzle,
                                                       EU_URB_OPCODE opcode) const
{
    return Envelope575(messageLength, responseLength, true,
                       UrbControl(offset, complete, used, allocate, swizzle, opcode), endOfThread);
}

uint32_t CGen6MessageDescriptorKernelLibrary::FFSync(uint32_t messageLength, uint32_t responseLength,
                                                     bool allocate, EU_URB_OPCODE opcode) const
{
    return FFSync575(messageLength, responseLength, allocate, opcode);
}

} // namespace GHAL3D
