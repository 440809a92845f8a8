// The primitive processor: writes the draw commands.
// Declared as far as the HAL context calls it; the implementing classes derive from
// CPrivatePrimitiveProcessor.
#pragma once

#include "GHAL3D/core/ObjectProtocol.h"
#include "GHAL3D/core/Result.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

namespace GHAL3D
{

class CContext;

class CPublicPrimitiveProcessor : public kSTD::CObject<CAllocator>
{
public:
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }
};

class CPrivatePrimitiveProcessor : public CPublicPrimitiveProcessor
{
public:
    // Chooses the class for the context's render core, takes the first reference and initialises it.
    static RETVAL Create(CContext* context, CPrivatePrimitiveProcessor*& out);

    static void Delete(CPrivatePrimitiveProcessor*& object) { DeleteObject(object); }
};

} // namespace GHAL3D
