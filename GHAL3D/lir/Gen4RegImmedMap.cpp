// CGen4RegImmedMap and the instruction's constant lookups through it.
#include "GHAL3D/lir/Gen4RegImmedMap.h"

#include "GHAL3D/lir/Gen4LIRInstruction.h"

namespace GHAL3D
{

using namespace G4HDL;

// The constructor has no way to report that the table's buckets could not be allocated, so this
// asks the table itself and deletes a map without buckets. The caller therefore gets either a
// usable map or null, and the status is simply read off the pointer.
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

// On a miss `bits` keeps whatever the caller had in it, because the table writes to a local first.
// Callers must test `found`, or preset `bits` as LookUpSource does.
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
    // A value with the channel bits in use would key another value's channel entry.
    if (value >= kChannelValueLimit)
    {
        return RETVAL_FAILURE;
    }
    // The mask keeps the channel within the two key bits above the value number: channel 2 of
    // value 5 gets the key 0x80000005.
    return Set(ChannelKey(value, static_cast<EU_CHANNEL>(channel & 3u)), bits);
}

RETVAL CGen4RegImmedMap::GetRegisterChannelImmedMapping(unsigned int value, EU_CHANNEL channel, bool& found,
                                                        unsigned int& bits) const
{
    // The same limit as in the setter. It is a failure and not a plain miss, so LookUpSource stops
    // and FindImmediate returns it to its caller.
    if (value >= kChannelValueLimit)
    {
        found = false;
        return RETVAL_FAILURE;
    }
    Get(ChannelKey(value, static_cast<EU_CHANNEL>(channel & 3u)), found, bits);
    return RETVAL_SUCCESS;
}

namespace
{

constexpr unsigned int kSign = 0x80000000u;

// Looks register source `source` up with `lookup`, every register of it: found only when all of them
// hold one constant (the registers of a SIMD16 value are its lanes 0-7 and 8-15). A lookup failure
// is passed on; 2 for a source index out of range.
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
    // The slots of all sources lie in one flat array; the source's first slot and its size mark
    // out its own registers.
    const uint32_t* slots = &instruction.m_pSourceSlots[instruction.m_pSourceFirstSlot[s]];
    bool first = false;
    unsigned int value = 0;
    for (unsigned int r = 0; r < instruction.m_pSourceSize[s]; ++r)
    {
        bool here = false;
        unsigned int bitsHere = 0;
        const RETVAL result = lookup(slots[r], here, bitsHere);
        if (Failed(result))
        {
            return result;
        }
        // The first register sets what the others must match, including having no constant at all.
        if (r == 0)
        {
            first = here;
            value = bitsHere;
        }
        else if (here != first || (here && bitsHere != value))
        {
            // One register that differs settles the answer: constants 5 and 5 are found as 5,
            // while 5 and 7, or 5 and none, leave `found` false and `bits` 0 from the start of the
            // function.
            return RETVAL_SUCCESS;
        }
    }
    // A source of size 0 never enters the loop and ends here as not found.
    found = first;
    bits = first ? value : 0;
    return RETVAL_SUCCESS;
}

// Turns the constant a register holds into the one the instruction reads through its operand
// modifiers. A constant that was not found passes through untouched with success.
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
    // ModifyConstantNegateAbsolute writes its output even when it fails, so the result is cleared
    // here to keep an unmodified constant from reaching the caller.
    if (Failed(result))
    {
        found = false;
        bits = 0;
    }
    return result;
}

} // namespace

// Absolute is applied before negate, so both together give -|x|: for D, -5 becomes 5 and then -5
// again. The input is copied first, so input and output may be the same variable. UD ignores
// absolute and refuses negate; types other than UD, D and F fail.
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
            // Unsigned subtraction wraps instead of overflowing, so 0x80000000 stays 0x80000000.
            value = 0u - value;
        }
        if (negate)
        {
            value = 0u - value;
        }
        break;
    case EU_REGISTER_TYPE_F:
        // The EU's absolute clears the sign bit, of -0.0 and of NaNs too.
        if (absolute)
        {
            value &= ~kSign;
        }
        if (negate)
        {
            // Flipping the sign bit negates zeros and NaNs as well: 1.0 (0x3F800000) becomes
            // 0xBF800000.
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

// Looks the source up among the whole-register entries and then applies the modifiers. `found` is
// false after each failure, and a source without a known constant is a success with `found` false.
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
        [map](unsigned int reg, bool& here, unsigned int& value)
        { return map->GetRegisterImmedMapping(reg, here, value); },
        found, bits);
    if (Failed(result))
    {
        return result;
    }
    return ApplyModifiers(*this, type, absolute, negate, found, bits);
}

// The per-channel form: each register of the source is looked up under the same channel, so all of
// them must hold one constant in that channel. Other channels are not consulted.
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
        [map, channel](unsigned int reg, bool& here, unsigned int& value)
        { return map->GetRegisterChannelImmedMapping(reg, channel, here, value); },
        found, bits);
    if (Failed(result))
    {
        return result;
    }
    return ApplyModifiers(*this, type, absolute, negate, found, bits);
}

} // namespace GHAL3D
