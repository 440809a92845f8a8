// The Create/Delete protocol of the shader IR's reference-counted objects.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

namespace GHAL3D
{
// The new object gets its first reference and Initialize runs; on failure the reference is dropped
// again and out is null.
template <class T>
RETVAL ShaderObjectCreate(T* object, T*& out)
{
    return FinishCreate(object, [](T& made) { return made.Initialize(); }, out);
}

// Drops one reference (destroying the object at zero) and nulls the pointer.
template <class T>
void ShaderObjectDelete(T*& object)
{
    if (object != nullptr)
    {
        object->Release();
        object = nullptr;
    }
}
} // namespace GHAL3D
