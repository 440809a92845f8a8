// Send-message descriptors of generations 4.0 and 4.5 (render cores 3, 4 and 6): the shared
// function in bits 24-27 and four-bit lengths.
#include "GHAL3D/kernel/MessageDescriptorPacking.h"

namespace GHAL3D
{

using namespace G4HDL;
using namespace MessageDescriptor;

// Generation 4.0.

uint32_t CGen4_0MessageDescriptorKernelLibrary::Mathbox(uint32_t messageLength, uint32_t responseLength,
                                                        EU_MATHBOX_FUNCTION function,
                                                        EU_MATHBOX_INTEGER_TYPE integerType,
                                                        EU_MATHBOX_PRECISION precision,
                                                        EU_MATHBOX_SATURATE_CONTROL saturate,
                                                        EU_MATHBOX_DATA_TYPE dataType) const
{
    return Envelope4(kSfidMath, messageLength, responseLength,
                     MathControl(function, integerType, precision, saturate, dataType));
}

uint32_t CGen4_0MessageDescriptorKernelLibrary::DataPortRead(uint32_t messageLength, uint32_t responseLength,
                                                             bool, EU_DATA_PORT_READ_MESSAGE_TYPE type,
                                                             uint32_t control, bool,
                                                             DATA_PORT_TARGET_CACHE cache,
                                                             uint32_t bindingTableIndex) const
{
    uint32_t cacheCode = 0;
    if (!Convert(kConvertTargetCache, cache, cacheCode))
    {
        return 0;
    }
    const uint32_t fc =
        (bindingTableIndex & 0xFFu) | ((control & 15u) << 8) | ((type & 3u) << 12) | ((cacheCode & 3u) << 14);
    return Envelope4(kSfidDataPortRead, messageLength, responseLength, fc);
}

uint32_t CGen4_0MessageDescriptorKernelLibrary::DataPortWrite(uint32_t messageLength, uint32_t responseLength,
                                                              bool, bool commit, bool endOfThread,
                                                              EU_DATA_PORT_WRITE_MESSAGE_TYPE type,
                                                              uint32_t control,
                                                              uint32_t bindingTableIndex) const
{
    return Envelope4(kSfidDataPortWrite, messageLength, responseLength,
                     WriteControl4(commit, type, control, bindingTableIndex), endOfThread);
}

uint32_t CGen4_0MessageDescriptorKernelLibrary::Sampler(uint32_t messageLength, uint32_t responseLength,
                                                        EU_SAMPLER_MESSAGE_TYPE type,
                                                        EU_SAMPLER_RETURN_FORMAT format, uint32_t sampler,
                                                        uint32_t bindingTableIndex) const
{
    const uint32_t fc =
        (bindingTableIndex & 0xFFu) | ((sampler & 15u) << 8) | ((format & 3u) << 12) | ((type & 3u) << 14);
    return Envelope4(kSfidSampler, messageLength, responseLength, fc);
}

uint32_t CGen4_0MessageDescriptorKernelLibrary::Sampler(uint32_t, uint32_t, bool, G6HDL::EU_SAMPLER_SIMD_MODE,
                                                        G6HDL::EU_SAMPLER_MESSAGE_TYPE, uint32_t,
                                                        uint32_t) const
{
    return 0;
}

uint32_t CGen4_0MessageDescriptorKernelLibrary::UrbWrite(uint32_t messageLength, uint32_t responseLength,
                                                         uint32_t offset, bool endOfThread, bool complete,
                                                         bool used, bool allocate,
                                                         EU_URB_SWIZZLE_CONTROL swizzle, EU_URB_OPCODE) const
{
    return Envelope4(kSfidUrb, messageLength, responseLength,
                     UrbControl(offset, complete, used, allocate, swizzle, 0), endOfThread);
}

uint32_t CGen4_0MessageDescriptorKernelLibrary::FFSync(uint32_t, uint32_t, bool, EU_URB_OPCODE) const
{
    return 0;
}

// Generation 4.5 (also 5.5): the 4.0 forms except data-port reads and samplers.

uint32_t CGen4_5MessageDescriptorKernelLibrary::DataPortRead(uint32_t messageLength, uint32_t responseLength,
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
    return Envelope4(kSfidDataPortRead, messageLength, responseLength, fc);
}

uint32_t CGen4_5MessageDescriptorKernelLibrary::Sampler(uint32_t messageLength, uint32_t responseLength,
                                                        EU_SAMPLER_MESSAGE_TYPE type,
                                                        EU_SAMPLER_RETURN_FORMAT, uint32_t sampler,
                                                        uint32_t bindingTableIndex) const
{
    const uint32_t fc = (bindingTableIndex & 0xFFu) | ((sampler & 15u) << 8) | ((type & 15u) << 12);
    return Envelope4(kSfidSampler, messageLength, responseLength, fc);
}

} // namespace GHAL3D
