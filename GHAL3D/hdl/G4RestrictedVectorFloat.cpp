// G4HDL::MakeRestrictedVec4f: the encoder of the EU's packed 8-bit vector-float immediate.
#include "GHAL3D/hdl/G4HardwareCapabilities.h"

#include <string.h>

namespace G4HDL
{

namespace
{

// One channel: sign in bit 7, exponent - 124 in bits 6-4, top four mantissa bits in 3-0.
bool EncodeRestrictedFloat(float value, uint8_t& byte)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    const uint32_t sign = bits >> 31;
    const uint32_t exponent = (bits >> 23) & 0xFF;
    const uint32_t mantissa = bits & 0x7FFFFF;
    if (exponent == 0 && mantissa == 0)
    {
        byte = static_cast<uint8_t>(sign << 7);
        return true;
    }
    if (exponent < 124 || exponent > 130 || (mantissa & 0x7FFFF) != 0)
    {
        return false;
    }
    const uint32_t low = ((exponent - 124) << 4) | (mantissa >> 19);
    // Exponent field 0 with mantissa 0 (+-0.125) would read as zero.
    if (low == 0)
    {
        return false;
    }
    byte = static_cast<uint8_t>((sign << 7) | low);
    return true;
}

} // namespace

bool MakeRestrictedVec4f(float x, float y, float z, float w, uint32_t& packed)
{
    uint8_t bytes[4];
    if (!EncodeRestrictedFloat(x, bytes[0]) || !EncodeRestrictedFloat(y, bytes[1]) ||
        !EncodeRestrictedFloat(z, bytes[2]) || !EncodeRestrictedFloat(w, bytes[3]))
    {
        return false;
    }
    packed =
        uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return true;
}

} // namespace G4HDL
