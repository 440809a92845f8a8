// What the LIR families' opcode tables share: the source register type column and the index that
// finds an opcode's row by number at compile time.
#pragma once

#include "GHAL3D/isa/EUEnumerations.h"

#include <stddef.h>
#include <stdint.h>

namespace GHAL3D
{

// The register type an opcode's sources are read as.
enum class ELIRSourceType : uint8_t
{
    None,
    F,
    D,
    UD,
};

// The EU register type of a source type; false for none.
constexpr bool LIRSourceRegisterType(ELIRSourceType source, G4HDL::EU_REGISTER_TYPE& type)
{
    switch (source)
    {
    case ELIRSourceType::F: type = G4HDL::EU_REGISTER_TYPE_F; return true;
    case ELIRSourceType::D: type = G4HDL::EU_REGISTER_TYPE_D; return true;
    case ELIRSourceType::UD: type = G4HDL::EU_REGISTER_TYPE_UD; return true;
    case ELIRSourceType::None: break;
    }
    return false;
}

// Row position + 1 by opcode number below Numbers, 0 for none. A row whose number is out of range or
// listed twice does not compile.
template <uint32_t Numbers>
struct TLIROpcodeIndex
{
    uint8_t row[Numbers];

    template <class Row, size_t Count>
    static constexpr TLIROpcodeIndex Build(const Row (&rows)[Count])
    {
        static_assert(Count < 255, "the index holds row positions in a byte");
        TLIROpcodeIndex index{};
        for (uint32_t r = 0; r < Count; ++r)
        {
            if (rows[r].opcode >= Numbers || index.row[rows[r].opcode] != 0)
            {
                throw "an opcode out of range or listed twice";
            }
            index.row[rows[r].opcode] = static_cast<uint8_t>(r + 1);
        }
        return index;
    }

    // The row of an opcode, or the default row.
    template <class Row, size_t Count>
    constexpr const Row& Find(const Row (&rows)[Count], const Row& fallback, uint32_t opcode) const
    {
        const uint32_t r = opcode < Numbers ? row[opcode] : 0;
        return r != 0 ? rows[r - 1] : fallback;
    }
};

} // namespace GHAL3D
