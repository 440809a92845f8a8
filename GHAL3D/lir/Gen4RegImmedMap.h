// CGen4RegImmedMap: the constants that constant folding has seen moved into values, one map per graph
// run. A whole-register entry (one scalar per register) is keyed by the value number; a per-channel
// entry (vec4 values) by (channel << 30) | value number. Entries are only ever added. The
// instruction-side lookups (CGen4LIRInstruction::FindImmediate) live in Gen4RegImmedMap.cpp.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/isa/EUEnumerations.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/HashTable.h"
#include "kstd/Object.h"

#include <stdint.h>

namespace GHAL3D
{

class CGen4RegImmedMap : public kSTD::CObject<CAllocator>
{
public:
    static constexpr unsigned int kBuckets = 53;
    static constexpr unsigned int kChannelShift = 30;
    // Values from here on have no per-channel entries: the channel forms answer 2 for them.
    static constexpr unsigned int kChannelValueLimit = 1u << kChannelShift;

    // 1 with a new map, or 2 with `map` null when the map or its table cannot be made.
    static RETVAL Create(CGen4RegImmedMap*& map);
    // Deletes the map and nulls the pointer; 1, also for null.
    static RETVAL Delete(CGen4RegImmedMap*& map);

    // 1, or 8 when the table cannot take the entry.
    RETVAL SetRegisterImmedMapping(unsigned int value, unsigned int bits);
    // Always 1; `bits` is written only when found.
    RETVAL GetRegisterImmedMapping(unsigned int value, bool& found, unsigned int& bits) const;
    // 2 (and nothing found) for a value at or above 2^30.
    RETVAL SetRegisterChannelImmedMapping(unsigned int value, G4HDL::EU_CHANNEL channel, unsigned int bits);
    RETVAL GetRegisterChannelImmedMapping(unsigned int value, G4HDL::EU_CHANNEL channel, bool& found,
                                          unsigned int& bits) const;

    static unsigned int ChannelKey(unsigned int value, G4HDL::EU_CHANNEL channel)
    {
        return (static_cast<unsigned int>(channel) << kChannelShift) | value;
    }

    ~CGen4RegImmedMap() override = default;

private:
    CGen4RegImmedMap() : m_Table(kBuckets) {}

    RETVAL Set(unsigned int key, unsigned int bits);
    void Get(unsigned int key, bool& found, unsigned int& bits) const;

    kSTD::CHashTable<unsigned int, unsigned int, CAllocator> m_Table;
};

} // namespace GHAL3D
