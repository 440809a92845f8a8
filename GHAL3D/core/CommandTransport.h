// The command transport: owns the command buffer the HAL context is filling.
// Declared as far as the HAL context calls it; the implementing classes derive from
// CPrivateCommandTransport.
#pragma once

#include "GHAL3D/core/ObjectProtocol.h"
#include "GHAL3D/core/Result.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

namespace GHAL3D
{

class CContext;

class CPublicCommandTransport : public kSTD::CObject<CAllocator>
{
public:
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }
};

class CPrivateCommandTransport : public CPublicCommandTransport
{
public:
    // Chooses the class for the context's render core, takes the first reference and initialises it.
    static RETVAL Create(CContext* context, CPrivateCommandTransport*& out);

    static void Delete(CPrivateCommandTransport*& object) { DeleteObject(object); }
};

} // namespace GHAL3D
