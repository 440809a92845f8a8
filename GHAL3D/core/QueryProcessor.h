// The query processor: writes query commands and reads their results.
// Declared as far as the HAL context calls it; the implementing classes derive from
// CPrivateQueryProcessor.
#pragma once

#include "GHAL3D/core/ObjectProtocol.h"
#include "GHAL3D/core/Result.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

namespace GHAL3D
{

class CContext;

class CPublicQueryProcessor : public kSTD::CObject<CAllocator>
{
public:
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }
};

class CPrivateQueryProcessor : public CPublicQueryProcessor
{
public:
    // Chooses the class for the context's render core, takes the first reference and initialises it.
    static RETVAL Create(CContext* context, CPrivateQueryProcessor*& out);

    static void Delete(CPrivateQueryProcessor*& object) { DeleteObject(object); }
};

} // namespace GHAL3D
