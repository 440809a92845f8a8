// The Create/Initialize/reference/Delete protocol shared by every HAL object: helpers for the static
// Create and Delete operations of the classes.
#pragma once

#include "GHAL3D/base/Result.h"

namespace GHAL3D
{

// The tail of a static Create: 'object' is the freshly allocated and constructed object (null when
// the allocation failed). Stores it in 'out', takes the first reference and runs Initialize; when
// that fails the reference is dropped (destroying the object) and 'out' is nulled.
template <class T, class Out>
RETVAL CompleteCreate(T* object, Out*& out)
{
    out = object;
    if (object == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    object->AddRef();
    const RETVAL result = object->Initialize();
    if (Failed(result))
    {
        object->Release();
        out = nullptr;
    }
    return result;
}

// The same tail with the object's own first step 'init' (its Initialize with the factory's arguments);
// 'out' is set only once that step succeeded.
template <class T, class Init>
RETVAL FinishCreate(T* object, Init init, T*& out)
{
    out = nullptr;
    if (object == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    object->AddRef();
    const RETVAL result = init(*object);
    if (Failed(result))
    {
        object->Release();
        return result;
    }
    out = object;
    return result;
}

// The same for classes without an Initialize step: 1 or 8.
template <class T, class Out>
RETVAL CompleteCreateNoInit(T* object, Out*& out)
{
    out = object;
    if (object == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    object->AddRef();
    return RETVAL_SUCCESS;
}

// The static Create of a class built on its owner (the HAL context): a null owner is refused with 2,
// else the object is made and completed as above.
template <class T, class Owner, class Out>
RETVAL CreateWithOwner(Owner* owner, Out*& out)
{
    out = nullptr;
    if (owner == nullptr)
    {
        return RETVAL_FAILURE;
    }
    return CompleteCreate(new T(owner), out);
}

// A static Delete: drops one reference (destroying the object at zero) and nulls the pointer; a null
// pointer is left as it is.
template <class T>
void DeleteObject(T*& object)
{
    if (object != nullptr)
    {
        object->Release();
    }
    object = nullptr;
}

// Replaces a held reference: nothing when equal, else references the new object and releases the old.
template <class T>
void ReplaceReference(T*& held, T* object)
{
    if (held == object)
    {
        return;
    }
    if (object != nullptr)
    {
        object->AddRef();
    }
    T* old = held;
    held = object;
    if (old != nullptr)
    {
        old->Release();
    }
}

} // namespace GHAL3D
