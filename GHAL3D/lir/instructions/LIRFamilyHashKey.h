// The first steps of a family's value-numbering key: allocate the zeroed key of the family and let
// the base write its head; on failure the key is freed and null.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"

namespace GHAL3D
{

template <class Key>
RETVAL CreateFamilyHashKey(const CGen4LIRInstruction& instruction, SGen4LIRValueNumberingHashKey*& key, Key*& family)
{
    family = nullptr;
    RETVAL result = Key::Create(key);
    if (Failed(result))
    {
        return result;
    }
    result = instruction.CGen4LIRInstruction::CreateHashKey(key);
    if (Failed(result))
    {
        SGen4LIRValueNumberingHashKey::Delete(key);
        return result;
    }
    family = static_cast<Key*>(key);
    return result;
}

} // namespace GHAL3D
