// The Create/Delete protocol of the shader IR's reference-counted objects.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

namespace GHAL3D
{
// The new object gets its first reference and Initialize runs; on failure the reference is dropped
// again and out is null.
template <class T>
RETVAL ShaderObjectCreate(T* object, T*& out)
{
    out = nullptr;
    if (object == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    object->AddRef();
    const RETVAL r = object->Initialize();
    if (!Succeeded(r))
    {
        object->Release();
        return r;
    }
    out = object;
    return r;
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
