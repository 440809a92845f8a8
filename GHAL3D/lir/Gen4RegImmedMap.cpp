// CGen4RegImmedMap and the instruction's constant lookups through it.
#include "GHAL3D/lir/Gen4RegImmedMap.h"

#include "GHAL3D/lir/Gen4LIRInstruction.h"

namespace GHAL3D
{

using namespace G4HDL;

RETVAL CGen4RegImmedMap::Create(CGen4RegImmedMap*& map)
{
    map = new CGen4RegImmedMap();
    if (map != nullptr && !map->m_Table.HasBuckets())
    {
        delete map;
        map = nullptr;
    }
    return map != nullptr ? RETVAL_SUCCESS : RETVAL_FAILURE;
}

RETVAL CGen4RegImmedMap::Delete(CGen4RegImmedMap*& map)
{
    delete map;
    map = nullptr;
    return RETVAL_SUCCESS;
}

RETVAL CGen4RegImmedMap::Set(unsigned int key, unsigned int bits)
{
    return m_Table.Add(key, bits) ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
}

void CGen4RegImmedMap::Get(unsigned int key, bool& found, unsigned int& bits) const
{
    unsigned int value = 0;
    found = m_Table.Get(key, value);
    if (found)
    {
        bits = value;
    }
}

RETVAL CGen4RegImmedMap::SetRegisterImmedMapping(unsigned int value, unsigned int bits)
{
    return Set(value, bits);
}

RETVAL CGen4RegImmedMap::GetRegisterImmedMapping(unsigned int value, bool& found, unsigned int& bits) const
{
    Get(value, found, bits);
    return RETVAL_SUCCESS;
}

RETVAL CGen4RegImmedMap::SetRegisterChannelImmedMapping(unsigned int value, EU_CHANNEL channel, unsigned int bits)
{
    return Set(ChannelKey(value, static_cast<EU_CHANNEL>(channel & 3u)), bits);
}

RETVAL CGen4RegImmedMap::GetRegisterChannelImmedMapping(unsigned int value, EU_CHANNEL channel, bool& found,
                                                        unsigned int& bits) const
{
    Get(ChannelKey(value, static_cast<EU_CHANNEL>(channel & 3u)), found, bits);
    return RETVAL_SUCCESS;
}

namespace
{

constexpr unsigned int kSign = 0x80000000u;

// Whether the pattern compares below 0.0 as a float (not -0, not a NaN).
bool FloatBelowZero(unsigned int bits)
{
    const unsigned int magnitude = bits & ~kSign;
    return (bits & kSign) != 0 && magnitude != 0 && magnitude <= 0x7F800000u;
}

// Looks register source `source` up with `lookup`: the answer of its first register (a value's
// registers all hold the same constant when one was moved in). 2 for a source index out of range.
template <class Lookup>
RETVAL LookUpSource(const CGen4LIRInstruction& instruction, unsigned int source, Lookup lookup, bool& found,
                    unsigned int& bits)
{
    found = false;
    bits = 0;
    if (source >= instruction.m_RegSourceCount)
    {
        return RETVAL_FAILURE;
    }
    const unsigned int s = instruction.RegSource(source);
    if (instruction.m_pSourceSize[s] == 0)
    {
        return RETVAL_SUCCESS;
    }
    unsigned int value = 0;
    lookup(instruction.m_pSourceSlots[instruction.m_pSourceFirstSlot[s]], found, value);
    bits = found ? value : 0;
    return RETVAL_SUCCESS;
}

RETVAL ApplyModifiers(const CGen4LIRInstruction& instruction, EU_REGISTER_TYPE type, bool absolute, bool negate,
                      bool& found, unsigned int& bits)
{
    if (!found)
    {
        return RETVAL_SUCCESS;
    }
    if (type == EU_REGISTER_TYPE_UD && negate)
    {
        // Negate is an ordinary modifier of a UD operand; such a source is just not folded.
        found = false;
        bits = 0;
        return RETVAL_SUCCESS;
    }
    const unsigned int input = bits;
    const RETVAL result = instruction.ModifyConstantNegateAbsolute(type, absolute, negate, input, bits);
    if (Failed(result))
    {
        found = false;
        bits = 0;
    }
    return result;
}

} // namespace

RETVAL CGen4LIRInstruction::ModifyConstantNegateAbsolute(EU_REGISTER_TYPE type, bool absolute, bool negate,
                                                         const unsigned int& input, unsigned int& output) const
{
    unsigned int value = input;
    RETVAL result = RETVAL_SUCCESS;
    switch (type)
    {
    case EU_REGISTER_TYPE_UD:
        result = negate ? RETVAL_FAILURE : RETVAL_SUCCESS;
        break;
    case EU_REGISTER_TYPE_D:
        if (absolute && (value & kSign) != 0)
        {
            value = 0u - value;
        }
        if (negate)
        {
            value = 0u - value;
        }
        break;
    case EU_REGISTER_TYPE_F:
        if (absolute && FloatBelowZero(value))
        {
            value ^= kSign;
        }
        if (negate)
        {
            value ^= kSign;
        }
        break;
    default:
        result = RETVAL_FAILURE;
        break;
    }
    output = value;
    return result;
}

RETVAL CGen4LIRInstruction::FindImmediate(unsigned int source, EU_REGISTER_TYPE type, bool absolute, bool negate,
                                          const CGen4RegImmedMap* map, bool& found, unsigned int& bits) const
{
    found = false;
    bits = 0;
    if (map == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const RETVAL result = LookUpSource(
        *this, source,
        [map](unsigned int reg, bool& here, unsigned int& value) { map->GetRegisterImmedMapping(reg, here, value); },
        found, bits);
    if (Failed(result))
    {
        return result;
    }
    return ApplyModifiers(*this, type, absolute, negate, found, bits);
}

RETVAL CGen4LIRInstruction::FindImmediate(unsigned int source, EU_CHANNEL channel, EU_REGISTER_TYPE type,
                                          bool absolute, bool negate, const CGen4RegImmedMap* map, bool& found,
                                          unsigned int& bits) const
{
    found = false;
    bits = 0;
    if (map == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const RETVAL result = LookUpSource(
        *this, source,
        [map, channel](unsigned int reg, bool& here, unsigned int& value) {
            map->GetRegisterChannelImmedMapping(reg, channel, here, value);
        },
        found, bits);
    if (Failed(result))
    {
        return result;
    }
    return ApplyModifiers(*this, type, absolute, negate, found, bits);
}

} // namespace GHAL3D
