// The whole value-numbering key of an instruction, as value numbering compares it; empty when the
// instruction makes none.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"

#include <stdint.h>

#include <vector>

namespace lirtest
{

inline std::vector<uint8_t> KeyBytes(const GHAL3D::CGen4LIRInstruction& instruction)
{
    GHAL3D::SGen4LIRValueNumberingHashKey* key = nullptr;
    if (GHAL3D::Failed(instruction.CreateHashKey(key)) || key == nullptr)
    {
        return {};
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(key);
    std::vector<uint8_t> out(bytes, bytes + GHAL3D::ValueNumberingHashKeySize(key->Type));
    GHAL3D::SGen4LIRValueNumberingHashKey::Delete(key);
    return out;
}

} // namespace lirtest
